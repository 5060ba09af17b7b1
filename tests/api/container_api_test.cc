// The container's public helpers: the size rule, the tag table and the
// stream checksum, held against what encoding and decoding do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "formats/container_builder.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Container;

std::vector<uint8_t> Encode(uint32_t w, uint32_t h, int exact) {
  zqtx_test::TopFirst p;
  p.w = w;
  p.h = h;
  p.rgba.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < p.rgba.size(); i++) p.rgba[i] = uint8_t(i * 7 + i / 13);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = exact;
  std::vector<uint8_t> file = zqtx_test::ApiEncode(p, &o);
  EXPECT_FALSE(file.empty());
  return file;
}

TEST(SizeFits, TheEdgeOfTheRuleIsWhereTheHeaderIsRefused) {
  // Planes padded to whole blocks hold at most 2^30 - 1 samples.
  struct Case {
    uint32_t w, h;
    int fits;
  } cases[] = {{1, 1, 1},          {65535, 16376, 1}, {65535, 16377, 0}, {32768, 32760, 1},
               {32761, 32761, 0},  {32768, 32768, 0}, {65535, 65535, 0}, {0, 0, 1},
               {131064, 8184, 1},  {8, 134217720, 1}, {8, 134217721, 0}, {4294967295u, 1, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(zqtx_size_fits(c.w, c.h), c.fits) << c.w << " x " << c.h;
    if (c.w > 65535 || c.h > 65535 || c.w == 0 || c.h == 0) continue;
    // The header alone declares the size; the reader refuses by the same rule.
    Container f = Container::Header("Y   ", int(c.w), int(c.h), 0, 1, 0);
    f.Data({0, 0, 0, 0}).Tag("END ");
    zqtx_info info;
    zqtx_status s = zqtx_get_info(f.b.data(), f.b.size(), &info);
    EXPECT_EQ(s, c.fits ? ZQTX_OK : ZQTX_ERROR_TOO_LARGE) << c.w << " x " << c.h;
  }
}

TEST(TagPayload, WalksAWrittenFileTagByTagToItsEnd) {
  for (int exact : {1, 0}) {
    std::vector<uint8_t> f = Encode(40, 24, exact);
    size_t pos = 8;  // past the magic and the layout word
    int tags = 0;
    bool ended = false;
    while (pos + 4 <= f.size()) {
      const uint8_t *t = f.data() + pos;
      int payload = zqtx_tag_payload(t);
      tags++;
      if (!memcmp(t, "END ", 4)) {
        EXPECT_EQ(payload, 0);
        ended = true;
        break;
      }
      if (payload < 0) {  // a tag the format leaves open: the checksum halves
        EXPECT_EQ(t[0], 'z') << "exact " << exact << " at " << pos;
        pos += 4;
        continue;
      }
      size_t step = 4 + size_t(payload);
      if (!memcmp(t, "data", 4)) {
        uint32_t n = uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
        step += n;
      }
      pos += step;
    }
    ASSERT_TRUE(ended) << "exact " << exact;
    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(f.data(), f.size(), &info), ZQTX_OK);
    EXPECT_EQ(pos + 4, info.file_bytes) << "exact " << exact;
    EXPECT_GE(tags, 10);
  }
}

TEST(TagPayload, KnowsTheFormatsTagsAndNoOthers) {
  struct Case {
    const char *tag;
    int payload;
  } cases[] = {{"END ", 0},   {"enc ", 4},   {"clrs", 4},   {"size", 4},   {"flag", 4},
               {"qtab", 128}, {"qtuv", 128}, {"cbty", 128}, {"cbtc", 128}, {"bbty", 64},
               {"bbtc", 64},  {"data", 4},   {"ZQTX", -1},  {"IMG ", -1},  {"END\0", -1},
               {"Data", -1},  {"zh\1\2", -1}, {"qtav", -1}};
  for (const Case &c : cases)
    EXPECT_EQ(zqtx_tag_payload(reinterpret_cast<const uint8_t *>(c.tag)), c.payload) << c.tag;
  EXPECT_EQ(zqtx_tag_payload(nullptr), -1);
}

TEST(PublicStreamChecksum, IsWhatTheFilesChecksumTagsCarry) {
  // Published Adler-32 values.
  auto sum = [](const std::string &s) {
    return zqtx_stream_checksum(reinterpret_cast<const uint8_t *>(s.data()), s.size());
  };
  EXPECT_EQ(sum("Wikipedia"), 0x11E60398u);
  EXPECT_EQ(sum(std::string(100000, '\xFF')), 0x149A302Cu);
  EXPECT_EQ(zqtx_stream_checksum(nullptr, 0), 1u);
  // The own encoder writes the tags; their halves are the stream's sum.
  std::vector<uint8_t> f = Encode(48, 40, 0);
  size_t data = 0, hi = 0, lo = 0;
  for (size_t pos = 8; pos + 4 <= f.size();) {
    const uint8_t *t = f.data() + pos;
    if (!memcmp(t, "END ", 4)) break;
    if (!memcmp(t, "data", 4)) data = pos;
    if (t[0] == 'z' && t[1] == 'h') hi = pos;
    if (t[0] == 'z' && t[1] == 'l') lo = pos;
    int payload = zqtx_tag_payload(t);
    size_t step = 4 + size_t(payload > 0 ? payload : 0);
    if (!memcmp(t, "data", 4)) step += size_t(t[4] | t[5] << 8 | t[6] << 16) | size_t(t[7]) << 24;
    pos += step;
  }
  ASSERT_TRUE(data && hi && lo);
  size_t n = size_t(f[data + 4] | f[data + 5] << 8 | f[data + 6] << 16) | size_t(f[data + 7]) << 24;
  uint32_t want = uint32_t(f[hi + 2] | f[hi + 3] << 8) << 16 | uint32_t(f[lo + 2] | f[lo + 3] << 8);
  EXPECT_EQ(zqtx_stream_checksum(f.data() + data + 8, n), want);
  // A flipped stream byte changes it, as the decoder's refusal does.
  f[data + 8 + n / 2] ^= 0x10;
  EXPECT_NE(zqtx_stream_checksum(f.data() + data + 8, n), want);
  uint8_t *px = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(zqtx_decode_rgba(f.data(), f.size(), nullptr, &px, &w, &h), ZQTX_ERROR_CHECKSUM);
}

}  // namespace

namespace {

// Model bits per pixel as the decoder reports them, for a file of uniform
// depths: each coefficient costs its depth whatever its value (the stream
// of zeros decodes to some values or other), every block of the padded
// planes counts, and alpha costs four bits a sample of the padded plane.
TEST(ModelBits, DecoderCountsEveryBlocksDepthsAndFourBitsAnAlphaSample) {
  struct Case {
    const char *cs;
    int w, h;
    uint32_t flags;
    int depth;
    uint64_t bits;  // counted by hand below
  } cases[] = {
      // 6 luma blocks of 64 x 3 bits.
      {"Y   ", 21, 13, 0, 3, 6 * 192},
      // The same and a 24 x 16 alpha plane.
      {"YA  ", 21, 13, 0, 3, 6 * 192 + 4 * 384},
      // Chroma at full size: three planes of 6 blocks.
      {"YUV ", 21, 13, 0, 3, 3 * 6 * 192},
      // Halved chroma, 12 x 8 rounded up to 16 x 8: 2 blocks a plane.
      {"YUVA", 21, 13, 1, 3, 6 * 192 + 2 * 2 * 192 + 4 * 384},
      // Depth 0 everywhere: only the alpha samples cost anything.
      {"YUVA", 8, 8, 0, 0, 4 * 64},
      {"YUV ", 16, 8, 1, 0, 0},
      // One block of 64 x 16 bits for one pixel.
      {"Y   ", 1, 1, 0, 16, 1024},
  };
  for (const Case &c : cases) {
    Container f = Container::Header(c.cs, c.w, c.h, c.flags, 1, c.depth);
    f.Data(std::vector<uint8_t>(16384, 0)).Tag("END ");
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    zqtx_stats st;
    std::string what = std::string(c.cs) + " " + std::to_string(c.w) + " x " +
                       std::to_string(c.h) + " depth " + std::to_string(c.depth);
    ASSERT_EQ(zqtx_decode_rgba_ex(f.b.data(), f.b.size(), nullptr, &px, &w, &h, nullptr, &st,
                                  nullptr),
              ZQTX_OK)
        << what;
    zqtx_free(px);
    EXPECT_FLOAT_EQ(st.model_bits_per_pixel, float(double(c.bits) / (c.w * c.h))) << what;
  }
}

// The encoder reports what the decoder of its file counts, on both paths
// and with every plane set, and a picture with more detail costs more.
TEST(ModelBits, EncoderAndDecoderOfOneFileAgree) {
  const uint32_t w = 37, h = 29;
  struct Case {
    int exact, downsample, chroma, alpha;
  } cases[] = {{1, 1, 1, 1}, {1, 0, 1, 0}, {0, -1, 1, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 1, 0, 0}};
  for (const Case &c : cases) {
    float per_amplitude[2] = {0, 0};
    for (int rough : {0, 1}) {
      std::vector<uint8_t> px(size_t(w) * h * 4);
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
          for (int k = 0; k < 4; k++)
            px[(size_t(y) * w + x) * 4 + k] =
                uint8_t(rough ? (x * 97 + y * 61 + k * 31) ^ (x * y) : 4 * x + 2 * y + 40 * k);
      zqtx_encode_options o;
      zqtx_encode_options_init(&o);
      o.exact = c.exact;
      o.downsample_chroma = c.downsample;
      o.keep_chroma = c.chroma;
      o.keep_alpha = c.alpha;
      uint8_t *out = nullptr;
      size_t n = 0;
      zqtx_stats est, dst;
      ASSERT_EQ(zqtx_encode_rgba_ex(px.data(), w, h, 4 * w, &o, &out, &n, &est, nullptr), ZQTX_OK);
      std::vector<uint8_t> file(out, out + n);
      zqtx_free(out);
      uint8_t *back = nullptr;
      uint32_t bw = 0, bh = 0;
      ASSERT_EQ(zqtx_decode_rgba_ex(file.data(), file.size(), nullptr, &back, &bw, &bh, nullptr,
                                    &dst, nullptr),
                ZQTX_OK);
      zqtx_free(back);
      std::string what = "exact " + std::to_string(c.exact) + " downsample " +
                         std::to_string(c.downsample) + " chroma " + std::to_string(c.chroma) +
                         " alpha " + std::to_string(c.alpha) + " rough " + std::to_string(rough);
      EXPECT_GT(est.model_bits_per_pixel, 0.0f) << what;
      EXPECT_EQ(est.model_bits_per_pixel, dst.model_bits_per_pixel) << what;
      per_amplitude[rough] = est.model_bits_per_pixel;
    }
    EXPECT_LT(per_amplitude[0], per_amplitude[1]) << "exact " << c.exact;
  }
}

}  // namespace
