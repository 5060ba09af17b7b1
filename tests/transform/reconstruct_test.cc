#include "transform/reconstruct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "extra/dct_routines.h"
#include "extra/whole_plane.h"
#include "transform/dct.h"
#include "transform/noise.h"

namespace {

class Reconstruct : public ::testing::Test {
 protected:
  void SetUp() override { DCT_Init(); }
};

TEST_F(Reconstruct, DcChainCarriesNoNoise) {
  int32_t steps[64];
  for (int k = 0; k < 64; k++) steps[k] = 4;
  const int16_t diffs[4] = {10, -2, 0, 5};
  const int32_t running[4] = {40, 32, 32, 52};
  dct_m = 0;
  for (int b = 0; b < 4; b++) {
    int16_t src[64] = {diffs[b]}, dst[64];
    src[1] = -2;  // -8 with step 4 becomes one of -8..-5
    IDCT_QuantizeBlock(src, dst, steps);
    EXPECT_EQ(dct_m, running[b]) << b;
    EXPECT_GE(dst[0], running[b]);
    EXPECT_LE(dst[0], running[b] + 3);
    EXPECT_GE(dst[1], -8);
    EXPECT_LE(dst[1], -5);
    for (int k = 2; k < 64; k++) EXPECT_EQ(dst[k], 0);
  }
}

TEST_F(Reconstruct, OneDrawPerNonZeroValueAndNoneForStepZero) {
  int32_t steps[64];
  for (int k = 0; k < 64; k++) steps[k] = k == 3 ? 0 : 7;
  int16_t src[64] = {0}, dst[64];
  src[3] = 100;  // step 0: the value becomes 0 and draws nothing
  src[5] = 2;
  src[9] = -1;
  // Replay the generator to know what the two draws must be.
  ZQTX_NoiseSeed(12345);
  int r1 = ZQTX_NoiseDraw(), r2 = ZQTX_NoiseDraw(), r3 = ZQTX_NoiseDraw();
  ZQTX_NoiseSeed(12345);
  dct_m = 0;
  IDCT_QuantizeBlock(src, dst, steps);
  EXPECT_EQ(dst[3], 0);
  EXPECT_EQ(dst[5], 14 + r1 % 7);
  EXPECT_EQ(dst[9], -7 + r2 % 7);
  EXPECT_EQ(ZQTX_NoiseDraw(), r3);  // exactly two draws were taken
  ZQTX_NoiseSeed(1);
}

TEST_F(Reconstruct, WrapsInsteadOfOverflowing) {
  int32_t steps[64];
  for (int k = 0; k < 64; k++) steps[k] = 65535;
  int16_t src[64], dst[64];
  for (int k = 0; k < 64; k++) src[k] = int16_t(k & 1 ? -32768 : 32767);
  dct_m = 2147483000;
  IDCT_QuantizeBlock(src, dst, steps);
  int32_t expect_dc = int32_t(uint32_t(2147483000) + uint32_t(32767) * 65535u);
  EXPECT_EQ(dct_m, expect_dc);
  // Bases add modulo 2^16.
  std::vector<int16_t> c(64, 0);
  c[0] = -1;  // 65535 as rebased
  int16_t bases[64] = {1};
  DCT_AddBaseBlocks(c.data(), 1, bases);
  EXPECT_EQ(c[0], 0);
}

// A plane rebuilt a block row at a time (dequantised in order, then
// transformed in any order) is the plane IDCT_FilterImage rebuilds, and the
// generator ends in the same state: for small steps, the largest a file can
// hold, powers of two, zero steps, and values that wrap.
TEST_F(Reconstruct, RowByRowRebuildGivesThePlane) {
  constexpr int kW = 40, kH = 24, kBlocks = kW / 8, kRows = kH / 8;
  struct Case {
    const char *what;
    int32_t (*step)(int k);
    int value_range;  // rebased values 0..value_range-1; 0: any 16 bits
  } cases[] = {
      {"small steps", [](int k) { return k == 0 ? 9 : 2 + k % 5; }, 4},
      {"largest steps", [](int k) { return 65535 - (k % 3) * 32767; }, 3},
      {"powers of two", [](int k) { return 1 << (k % 16); }, 5},
      {"zero and one", [](int k) { return k % 2; }, 6},
      {"primes, wrapping values", [](int k) { return 65521 - 2 * k; }, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int32_t steps[64];
    int16_t bases[64];
    for (int k = 0; k < 64; k++) {
      steps[k] = c.step(k);
      bases[k] = int16_t(k == 0 ? -40 : -(k % 3));
    }
    std::vector<int16_t> coefs(size_t(kW) * kH);
    uint32_t s = 11;
    for (size_t i = 0; i < coefs.size(); i++) {
      s = s * 1664525u + 1013904223u;
      int range = c.value_range ? (i % 64 == 0 ? 90 : c.value_range) : 65536;
      coefs[i] = int16_t((s >> 12) % uint32_t(range));
    }
    std::vector<int16_t> whole = coefs, rows = coefs;
    std::vector<uint8_t> expect(size_t(kW) * kH, 1), got(size_t(kW) * kH, 2);
    ZQTX_Noise a = ZQTX_NOISE_START, b = ZQTX_NOISE_START;
    DCT_AddBaseBlocks(whole.data(), kBlocks * kRows, bases);
    IDCT_FilterImage(whole.data(), expect.data(), kW, kH, steps, &a);
    int32_t dc = 0;
    for (int r = 0; r < kRows; r++)
      IDCT_DequantizeBlocks(rows.data() + size_t(r) * kBlocks * 64, kBlocks, bases, steps, &dc,
                            &b);
    for (int r = kRows - 1; r >= 0; r--)
      IDCT_PutBlockRow(rows.data() + size_t(r) * kBlocks * 64, kBlocks,
                       got.data() + size_t(8 * r) * kW, kW);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << "the generators differ";
    ZQTX_Noise start = ZQTX_NOISE_START;
    EXPECT_NE(memcmp(&a, &start, sizeof a), 0) << "the plane drew no noise";
  }
}

// The remainders of the row routine against the plain division, for every
// step a file can hold and draws across the generator's range.
TEST_F(Reconstruct, NoiseRemaindersMatchPlainDivision) {
  const int16_t bases[64] = {};
  for (int32_t step = 1; step <= 65535; step += step < 300 ? 1 : 97) {
    int32_t steps[64];
    for (int k = 0; k < 64; k++) steps[k] = step;
    int16_t plain[64], fast[64];
    for (int k = 0; k < 64; k++) plain[k] = fast[k] = int16_t(1 + k % 2);
    ZQTX_Noise a = ZQTX_NoiseStart(uint32_t(step)), b = a;
    int32_t dc_a = 0, dc_b = 0;
    IDCT_QuantizeBlock(plain, plain, steps, &dc_a, &a);
    IDCT_DequantizeBlocks(fast, 1, bases, steps, &dc_b, &b);
    ASSERT_EQ(memcmp(plain, fast, sizeof plain), 0) << "step " << step;
    ASSERT_EQ(dc_a, dc_b);
  }
}

TEST_F(Reconstruct, GreyBlockAndAllZeroPlane) {
  ZQTX_Image img;
  img.width = img.height = 8;
  img.flags = FLAG_DOWNSAMPLE_UV;
  img.colorspace = ZQTX_CS_Y;
  ZQTX_UpdateImageSizes(&img);
  ASSERT_TRUE(ZQTX_SetupImageBuffers(&img));
  for (int k = 0; k < 128; k++) img.qtab[k] = k == 0 ? 1 : 3374;
  img.cbt[0] = 1024;
  img.u_plane[0] = 7;
  ZQTX_FilterImageIDCT(&img);
  for (int i = 0; i < 64; i++) ASSERT_EQ(img.y_plane[i], 128);
  EXPECT_EQ(img.y_coefs[0], 1024);  // bases stay added
  EXPECT_EQ(img.u_plane[0], 7);     // no chroma carried: untouched
  EXPECT_EQ(img.u_coefs[0], 0);

  img.cbt[0] = 0;
  img.y_coefs[0] = 0;
  ZQTX_NoiseSeed(99);
  int first = ZQTX_NoiseDraw();
  ZQTX_NoiseSeed(99);
  ZQTX_FilterImageIDCT(&img);
  for (int i = 0; i < 64; i++) ASSERT_EQ(img.y_plane[i], 0);
  EXPECT_EQ(ZQTX_NoiseDraw(), first);  // zeros draw nothing
  ZQTX_NoiseSeed(1);
}

}  // namespace
