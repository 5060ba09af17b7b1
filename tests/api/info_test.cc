// zqtx_get_info reads the header alone: the first bytes of a file, as far as
// the start of its stream, answer as the whole file does, and say how many
// bytes the whole file needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "formats/container_builder.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;

struct Kind {
  const char *what;
  int keep_chroma, keep_alpha, exact;
  size_t data_tag;  // where the "data" tag stands
};

const Kind kKinds[] = {
    {"own encoder, colour and alpha (checksum tags)", 1, 1, 0, 704},
    {"own encoder, grey", 0, 0, 0, 372},
    {"reference choices, colour (no checksum)", 1, 1, 1, 704},
};

Bytes EncodeKind(const Kind &k) {
  zqtx_test::TopFirst p = zqtx_test::SyntheticPicture(96, 72, true);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.keep_chroma = k.keep_chroma;
  o.keep_alpha = k.keep_alpha;
  o.exact = k.exact;
  return zqtx_test::ApiEncode(p, &o);
}

bool SameHeader(const zqtx_info &a, const zqtx_info &b) {
  return a.width == b.width && a.height == b.height && a.has_chroma == b.has_chroma &&
         a.has_alpha == b.has_alpha && a.downsampled_chroma == b.downsampled_chroma &&
         a.coded_bytes == b.coded_bytes;
}

// Every prefix from the stream's first byte on answers as the whole file;
// every shorter one is refused; the bytes it asks for only grow, never pass
// the file's end, and are exact once the file is complete.
TEST(Info, EveryPrefixFromTheStreamOnAnswersAsTheWholeFile) {
  for (const Kind &k : kKinds) {
    const Bytes file = EncodeKind(k);
    ASSERT_FALSE(file.empty()) << k.what;
    ASSERT_EQ(std::string(file.begin() + long(k.data_tag), file.begin() + long(k.data_tag) + 4),
              "data")
        << k.what;
    const size_t head = k.data_tag + 8;
    const size_t end = file.size() - 4;  // up to the first of the two end tags
    zqtx_info whole;
    ASSERT_EQ(zqtx_get_info(file.data(), file.size(), &whole), ZQTX_OK) << k.what;
    EXPECT_EQ(whole.complete, 1) << k.what;
    EXPECT_EQ(whole.file_bytes, end) << k.what;
    EXPECT_EQ(whole.coded_bytes, end - head - 4 - (k.exact ? 0 : 16)) << k.what;
    EXPECT_EQ(whole.checksums, k.exact ? 0 : ZQTX_CHECKSUM_STREAM | ZQTX_CHECKSUM_FILE) << k.what;

    uint64_t asked = 0;
    for (size_t n = 0; n <= file.size(); n++) {
      zqtx_info info;
      zqtx_error err;
      zqtx_status s = zqtx_get_info_ex(file.data(), n, "pic.zqtx", &info, &err);
      if (n < head) {
        zqtx_status want = n < 4 ? ZQTX_ERROR_NOT_ZQTX
                                 : n < 8 ? ZQTX_ERROR_UNSUPPORTED : ZQTX_ERROR_TRUNCATED;
        ASSERT_EQ(s, want) << k.what << ": " << n << " bytes";
        continue;
      }
      ASSERT_EQ(s, ZQTX_OK) << k.what << ": " << n << " bytes: " << err.message;
      EXPECT_TRUE(SameHeader(info, whole)) << k.what << ": " << n << " bytes";
      EXPECT_EQ(info.complete, n >= end ? 1 : 0) << k.what << ": " << n << " bytes";
      if (!info.complete) {
        EXPECT_GT(info.file_bytes, n) << k.what << ": " << n << " bytes";
      }
      EXPECT_LE(info.file_bytes, end) << k.what << ": " << n << " bytes";
      EXPECT_GE(info.file_bytes, asked) << k.what << ": " << n << " bytes";
      asked = info.file_bytes;
    }
  }
}

// An incremental loader holds the first kilobyte, asks, and holds as many
// bytes as it is told until the file is complete: it gets there in a few
// rounds (one for the stream, one for each tag after it: four checksum
// halves and the end tag) and then decodes.
TEST(Info, ALoaderThatHoldsWhatItIsToldReachesTheWholeFile) {
  for (const Kind &k : kKinds) {
    const Bytes file = EncodeKind(k);
    ASSERT_FALSE(file.empty());
    ASSERT_GT(file.size(), 1024u + 16) << k.what;
    size_t have = 1024;
    int rounds = 0;
    zqtx_info info;
    for (;; rounds++) {
      ASSERT_LT(rounds, 7) << k.what;
      ASSERT_EQ(zqtx_get_info(file.data(), have, &info), ZQTX_OK) << k.what;
      if (info.complete) break;
      ASSERT_LE(info.file_bytes, file.size()) << k.what;
      have = size_t(info.file_bytes);
    }
    EXPECT_EQ(have, file.size() - 4) << k.what;
    EXPECT_EQ(info.file_bytes, have) << k.what;
    EXPECT_GE(rounds, 1) << k.what;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(zqtx_decode_rgba(file.data(), have, nullptr, &px, &w, &h), ZQTX_OK) << k.what;
    zqtx_free(px);
    EXPECT_EQ(w, 96u);
  }
}

// What the header alone cannot see is left to decoding: damage to the
// stream or its checksum, a file cut short of its end tag.
TEST(Info, StreamDamageIsDecodingsToFind) {
  const Bytes good = EncodeKind(kKinds[0]);
  ASSERT_FALSE(good.empty());
  Bytes flipped = good;
  flipped[good.size() - 30] ^= 0x40;  // inside the stream
  Bytes checksum = good;
  checksum[good.size() - 14] ^= 0x01;  // the checksum's high half
  struct Case {
    const char *what;
    Bytes file;
    int complete;
    zqtx_status decoded;
  } cases[] = {
      {"a stream byte changed", flipped, 1, ZQTX_ERROR_CHECKSUM},
      {"a checksum byte changed", checksum, 1, ZQTX_ERROR_CHECKSUM},
      {"cut inside the stream", Bytes(good.begin(), good.end() - 17), 0, ZQTX_ERROR_TRUNCATED},
      {"cut before the end tag", Bytes(good.begin(), good.end() - 8), 0, ZQTX_ERROR_TRUNCATED},
  };
  zqtx_info whole;
  ASSERT_EQ(zqtx_get_info(good.data(), good.size(), &whole), ZQTX_OK);
  for (const Case &c : cases) {
    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(c.file.data(), c.file.size(), &info), ZQTX_OK) << c.what;
    EXPECT_TRUE(SameHeader(info, whole)) << c.what;
    EXPECT_EQ(info.complete, c.complete) << c.what;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    EXPECT_EQ(zqtx_decode_rgba(c.file.data(), c.file.size(), nullptr, &px, &w, &h), c.decoded)
        << c.what;
    EXPECT_EQ(px, nullptr) << c.what;
  }
  // Tags after the stream that the bytes reach are read as a decoder reads
  // them: a later size overrides the first.
  Container y = Container::Header("Y   ", 8, 8, 0, 1, 1);
  Bytes later = Container(y).Data({1, 2, 3}).Tag("size").U32(9 | 5u << 16).Tag("END ").b;
  zqtx_info info;
  ASSERT_EQ(zqtx_get_info(later.data(), later.size(), &info), ZQTX_OK);
  EXPECT_EQ(info.width, 9u);
  EXPECT_EQ(info.height, 5u);
  EXPECT_EQ(info.complete, 1);
  EXPECT_EQ(info.file_bytes, later.size());
}

}  // namespace
