// The stream checksum in the container: the writer's two tags, and which
// files the reader accepts with them.
#include "formats/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/container_builder.h"
#include "formats/zqtx_file.h"
#include "oracle/record_io.h"
#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;

TEST(StreamChecksum, IsAdler32) {
  const std::string wiki = "Wikipedia";
  EXPECT_EQ(ZQTX_StreamChecksum(reinterpret_cast<const uint8_t *>(wiki.data()), wiki.size()),
            0x11E60398u);
  EXPECT_EQ(ZQTX_StreamChecksum(nullptr, 0), 1u);
  // Long enough for both sums to wrap past the modulus many times.
  Bytes ff(100000, 0xFF);
  // The definition, reduced after each byte: a sums the bytes from 1, b sums the successive values
  // of a. Both stay below 65521, so b fits the upper 16 bits of the result.
  uint32_t a = 1, b = 0;
  for (uint8_t v : ff) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(ZQTX_StreamChecksum(ff.data(), ff.size()), b << 16 | a);
}

// Builds a small record that owns a copy of the stream. The tests use plain text as the stream,
// since they check the container around it and never decode a picture.
ZQTX_Image Record(uint32_t cs, const Bytes &stream, bool checksum) {
  ZQTX_Image img;
  img.colorspace = cs;
  img.width = 8;
  img.height = 8;
  img.data = ZQTX_Alloc<uint8_t>(stream.size());
  std::copy(stream.begin(), stream.end(), img.data.get());
  img.data_size = int32_t(stream.size());
  img.stream_checksum = checksum;
  return img;
}

TEST(StreamChecksum, WriterPutsBothSumsBeforeTheEndTags) {
  const Bytes stream = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
  for (uint32_t cs : {ZQTX_CS_Y, ZQTX_CS_YUVA})
    for (bool checksum : {false, true}) {
      ZQTX_Image img = Record(cs, stream, checksum);
      // The data tag starts at 704 when the chroma tables are present and at 372 otherwise; 8
      // bytes of tag and length come before the stream. With checksums, 24 bytes follow it: 8 for
      // the stream's halves, 8 for the file's halves and 8 for the end tags. For nine bytes of
      // luma-only stream that makes 372 + 8 + 9 + 24 = 413.
      size_t d = ZQTX_HasChroma(cs) ? 704 : 372, n = stream.size();
      size_t size = ZQTX_EncodedSize(&img);
      ASSERT_EQ(size, d + 8 + n + (checksum ? 24 : 8));
      Bytes f(size);
      ZQTX_PutEncodedImage(&img, f.data());
      size_t t = d + 8 + n;
      if (checksum) {
        // The high half comes first, and each half is stored low byte first: 0x11E6 as E6 11,
        // 0x0398 as 98 03.
        const Bytes tags = {'z', 'h', 0xE6, 0x11, 'z', 'l', 0x98, 0x03};  // 0x11E60398
        EXPECT_EQ(Bytes(f.begin() + t, f.begin() + t + 8), tags);
        // Moving t past the stream's own tags brings them into the file sum below.
        t += 8;
        // Then the sum of every byte before them, summed here by the book.
        uint32_t a = 1, b = 0;
        for (size_t i = 0; i < t; i++) {
          a = (a + f[i]) % 65521;
          b = (b + a) % 65521;
        }
        const Bytes file_tags = {'z', 'H', uint8_t(b), uint8_t(b >> 8),
                                 'z', 'L', uint8_t(a), uint8_t(a >> 8)};
        EXPECT_EQ(Bytes(f.begin() + t, f.begin() + t + 8), file_tags);
        t += 8;
      }
      EXPECT_EQ(std::string(f.begin() + t, f.end()), "END END ");

      // The stream writer of the programs gives the same bytes.
      char *buf = nullptr;
      size_t len = 0;
      // The buffer and length are only certain to be up to date after a flush or close, hence
      // fclose before the comparison. The buffer then belongs to the caller and is released with
      // free.
      FILE *mem = open_memstream(&buf, &len);
      ZQTX_WriteEncodedStream(&img, mem);
      fclose(mem);
      EXPECT_EQ(Bytes(buf, buf + len), f);
      free(buf);
    }
}

struct Parse {
  bool ok;
  zqtx_error err;
  ZQTX_Image img;
};

Parse ParseBytes(const Bytes &f) {
  Parse p;
  // The error starts out value-initialised because its message is printed even when a parse
  // succeeds against expectation.
  p.err = zqtx_error();
  ZQTX_Parsed parsed;
  p.ok = ZQTX_ParseEncodedImage(f.data(), f.size(), "in.zqtx", &p.img, &parsed, &p.err);
  return p;
}

TEST(StreamChecksum, ReaderRefusesOnlyAStreamThatDoesNotMatchBothHalves) {
  const Bytes stream = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};  // 0x11E60398
  Bytes damaged = stream;
  // Flipping this bit turns the 'p' at index 4 (0x70) into 'P' (0x50). The stream keeps its
  // length, so only the checksum can tell the two apart.
  damaged[4] ^= 0x20;  // "Wikiwedia"
  uint32_t damaged_sum = ZQTX_StreamChecksum(damaged.data(), damaged.size());
  // Both helpers return the container, so lo(hi(c, x), y) appends the high half first and then the
  // low one.
  auto hi = [](Container &c, uint32_t v) -> Container & { return c.U8('z').U8('h').U16(int(v)); };
  auto lo = [](Container &c, uint32_t v) -> Container & { return c.U8('z').U8('l').U16(int(v)); };
  struct Case {
    const char *what;
    Bytes file;
    bool ok;
  };
  // Builds a whole file around data, with hooks that add tags on either side of the stream. Halves
  // are accepted in both places, so the comparison cannot depend on the stream having been read
  // first.
  auto file = [&](const Bytes &data, auto &&tags_before, auto &&tags_after) {
    Container c = Container::Header("Y   ", 8, 8, 0, 1, 1);
    tags_before(c);
    c.Data(data);
    tags_after(c);
    return c.Tag("END ").Tag("END ").b;
  };
  auto none = [](Container &) {};
  auto both = [&](Container &c) { lo(hi(c, 0x11E6), 0x0398); };
  const Case cases[] = {
      {"intact, halves after the stream", file(stream, none, both), true},
      {"intact, halves before the stream", file(stream, both, none), true},
      {"damaged stream", file(damaged, none, both), false},
      {"damaged stream, halves before it", file(damaged, both, none), false},
      {"damaged stream, no halves", file(damaged, none, none), true},
      {"damaged stream, high half alone", file(damaged, none, [&](Container &c) { hi(c, 0x11E6); }),
       true},
      {"damaged stream, low half alone", file(damaged, none, [&](Container &c) { lo(c, 0x0398); }),
       true},
      {"wrong high half", file(stream, none, [&](Container &c) { lo(hi(c, 0x11E7), 0x0398); }),
       false},
      {"a later half replaces an earlier one",
       file(stream, [&](Container &c) { hi(c, 0x1234); },
            [&](Container &c) { lo(hi(c, 0x11E6), 0x0398); }),
       true},
      {"the halves after the first end tag are not read",
       [&] {
         // Built by hand because file() puts its tags before the first end tag; here the halves
         // stand between the two end tags, where reading has already stopped.
         Container c = Container::Header("Y   ", 8, 8, 0, 1, 1).Data(damaged).Tag("END ");
         return lo(hi(c, 0x11E6), 0x0398).Tag("END ").b;
       }(),
       true},
      {"other tags beginning with z are passed over",
       file(damaged, none, [&](Container &c) { c.Tag("zzzz").Tag("zQ12").Tag("zR34"); }), true},
      {"an empty stream sums to 1", file(Bytes(), none, [&](Container &c) { lo(hi(c, 0), 1); }),
       true},
  };
  for (const Case &c : cases) {
    Parse p = ParseBytes(c.file);
    EXPECT_EQ(p.ok, c.ok) << c.what << ": " << p.err.message;
    if (c.ok) continue;
    EXPECT_EQ(p.err.status, ZQTX_ERROR_CHECKSUM) << c.what;
    // Two kinds of mismatch are refused. With the wrong high half the stream is intact, so the
    // computed sum is 0x11E60398 and the stored one 0x11E70398; in the other cases the stream is
    // damaged and the stored sum is right.
    const bool high = std::string(c.what) == "wrong high half";
    const uint32_t got = high ? 0x11E60398u : damaged_sum, want = high ? 0x11E70398u : 0x11E60398u;
    char line[160];
    snprintf(line, sizeof line,
             "in.zqtx: the file is damaged: its coded stream's checksum is %08X, the file says %08X",
             got, want);
    EXPECT_STREQ(p.err.message, line) << c.what;
    EXPECT_EQ(p.err.detail, uint32_t(ZQTX_DETAIL_CHECKSUM)) << c.what;
    // value[0] holds the sum computed from the stream, value[1] the one stored in the file, in the
    // same order as the message.
    EXPECT_EQ(p.err.value[0], got) << c.what;
    EXPECT_EQ(p.err.value[1], want) << c.what;
  }
}

// The whole file's sum: any byte before its first tag that differs is
// refused, wherever it is (header, stream, the stream's own sum); the sum is
// not checked with one half alone, and the bytes after its tags are not in it.
TEST(FileChecksum, EveryByteBeforeItsTagsIsCovered) {
  const Bytes stream = {'W', 'i', 'k', 'i', 'p', 'e', 'd', 'i', 'a'};
  // YUVA is chosen so that the file has chroma tables for one of the flips below to hit.
  ZQTX_Image img = Record(ZQTX_CS_YUVA, stream, true);
  Bytes good(ZQTX_EncodedSize(&img));
  ZQTX_PutEncodedImage(&img, good.data());
  const size_t tags = good.size() - 16;  // 'zH', 'zL', then the end tags
  ASSERT_EQ(good[tags], 'z');
  ASSERT_EQ(good[tags + 1], 'H');
  // The untouched file must parse, otherwise the refusals below would prove nothing about the
  // flips.
  ASSERT_TRUE(ParseBytes(good).ok);
  // Works on a fresh copy, so flips never add up; bit is an XOR mask, not a bit number.
  auto flipped = [&](size_t at, uint8_t bit) {
    Bytes f = good;
    f[at] ^= bit;
    return f;
  };
  struct Case {
    const char *what;
    Bytes file;
    bool ok;
  } cases[] = {
      {"a quantiser step", flipped(44, 0x01), false},
      {"the width", flipped(36, 0x80), false},
      {"the height", flipped(38, 0x40), false},
      {"the option word", flipped(28, 0x01), false},
      {"a chroma base", flipped(510, 0x10), false},
      {"the file's own sum, high half", flipped(tags + 2, 0x01), false},
      {"the file's own sum, low half", flipped(tags + 7, 0x80), false},
      {"the high half's tag ('zI'): the sum is not checked", flipped(tags + 1, 0x01), true},
      {"the second end tag, never read", flipped(good.size() - 1, 0x01), true},
  };
  for (const Case &c : cases) {
    Parse p = ParseBytes(c.file);
    EXPECT_EQ(p.ok, c.ok) << c.what << ": " << p.err.message;
    if (c.ok) continue;
    EXPECT_EQ(p.err.status, ZQTX_ERROR_CHECKSUM) << c.what;
    EXPECT_NE(std::string(p.err.message).find("in.zqtx: the file is damaged"), std::string::npos)
        << c.what << ": " << p.err.message;
  }
}

}  // namespace
