// Builds ZQTX container bytes tag by tag, for tests of the reader.
#ifndef ZQTX_TESTS_FORMATS_CONTAINER_BUILDER_H
#define ZQTX_TESTS_FORMATS_CONTAINER_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace zqtx_test {

// Methods append to b and return the same object for chaining. Nothing checks the order or
// completeness of the tags, so malformed files can be built too.
struct Container {
  std::vector<uint8_t> b;
  // Reads exactly four characters, so shorter names must be padded with spaces, as in "Y   ".
  Container &Tag(const char *t) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(t[i]));
    return *this;
  }
  Container &U8(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  // Keeps the low 16 bits, low byte first on any host: 0x11E6 becomes E6 11.
  Container &U16(int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
    return *this;
  }
  Container &U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Container &Table16(int value) {
    for (int k = 0; k < 64; k++) U16(value);
    return *this;
  }
  Container &Table8(int value) {
    for (int k = 0; k < 64; k++) U8(value);
    return *this;
  }
  // The length written is always the true size of d.
  Container &Data(const std::vector<uint8_t> &d) {
    Tag("data").U32(uint32_t(d.size()));
    for (uint8_t v : d) b.push_back(v);
    return *this;
  }
  // "ZQTX", "IMG ", then a picture's usual tags up to (not including) "data".
  static Container Header(const char *cs, int w, int h, uint32_t flags, int step, int depth) {
    // Comes to 372 bytes for a luma-only picture and 704 with the chroma tables, which is where
    // "data" then starts.
    Container c;
    c.Tag("ZQTX").Tag("IMG ").Tag("enc ").Tag("DCTA").Tag("clrs").Tag(cs);
    c.Tag("flag").U32(flags).Tag("size").U16(w).U16(h);
    c.Tag("qtab").Table16(step).Tag("cbty").Table16(0).Tag("bbty").Table8(depth);
    if (std::string(cs) == "YUVA" || std::string(cs) == "YUV ")
      c.Tag("qtuv").Table16(step).Tag("cbtc").Table16(0).Tag("bbtc").Table8(depth);
    return c;
  }
};

}  // namespace zqtx_test

#endif
