// Every single-bit flip of a small file of the own encoder, anywhere before
// its end tag: none decodes silently into other pixels. The file's checksum
// covers the header and the stream; what lies past it (the second end tag)
// or names it is either refused or leaves the pixels as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zqtx/zqtx.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Encode(uint32_t w, uint32_t h, bool alpha) {
  Bytes px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 11 + y * 3);
      p[1] = uint8_t(128 + int(x) - int(y) * 5);
      p[2] = uint8_t((x * y) & 255);
      p[3] = alpha ? uint8_t(255 - x * 9) : 255;
    }
  uint8_t *file = nullptr;
  size_t size = 0;
  EXPECT_EQ(zqtx_encode_rgba(px.data(), w, h, 4 * w, nullptr, &file, &size), ZQTX_OK);
  Bytes f(file, file + size);
  zqtx_free(file);
  return f;
}

struct Decoded {
  zqtx_status status;
  uint32_t w = 0, h = 0;
  Bytes rgba;
};

Decoded Decode(const Bytes &f) {
  Decoded d;
  uint8_t *rgba = nullptr;
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = 1;
  d.status = zqtx_decode_rgba(f.data(), f.size(), &o, &rgba, &d.w, &d.h);
  if (d.status == ZQTX_OK) d.rgba.assign(rgba, rgba + size_t(d.w) * d.h * 4);
  zqtx_free(rgba);
  return d;
}

TEST(BitFlips, NoneDecodesSilentlyIntoOtherPixels) {
  struct Case {
    const char *what;
    uint32_t w, h;
    bool alpha;
  } cases[] = {{"colour and alpha", 24, 16, true}, {"colour, opaque", 17, 9, false}};
  for (const Case &c : cases) {
    const Bytes file = Encode(c.w, c.h, c.alpha);
    ASSERT_FALSE(file.empty());
    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(file.data(), file.size(), &info), ZQTX_OK);
    ASSERT_EQ(info.checksums, ZQTX_CHECKSUM_STREAM | ZQTX_CHECKSUM_FILE) << c.what;
    const Decoded good = Decode(file);
    ASSERT_EQ(good.status, ZQTX_OK);
    size_t silent = 0, refused = 0;
    std::string first_silent;
    for (size_t at = 0; at < file.size(); at++)
      for (int bit = 0; bit < 8; bit++) {
        Bytes bad = file;
        bad[at] ^= uint8_t(1 << bit);
        Decoded d = Decode(bad);
        if (d.status != ZQTX_OK) {
          refused++;
          continue;
        }
        if (d.w != good.w || d.h != good.h || d.rgba != good.rgba) {
          if (!silent++)
            first_silent = "byte " + std::to_string(at) + " bit " + std::to_string(bit);
        }
      }
    EXPECT_EQ(silent, 0u) << c.what << ": first at " << first_silent << " of " << file.size();
    // Nearly every flip is refused: those that are not leave the pixels.
    EXPECT_GT(refused, file.size() * 8 * 9 / 10) << c.what;
  }
}

}  // namespace
