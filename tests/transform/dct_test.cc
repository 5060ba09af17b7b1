/*
 * Checks the 8x8 block transform with exact integers: its fixed-point tables, the forward and
 * inverse passes, copies between planes and blocks, the zigzag order and a quantiser table built
 * from a formula. Each test runs on one fixture that calls DCT_Init first, since the transforms
 * read tables held in globals. Those globals outlive a test, so one that alters a table has to put
 * it back. The table tests pin scale and rounding, and the later expectations follow from them,
 * such as a flat block of v giving a DC of 8 * v.
 */
#include "transform/dct.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "extra/dct_routines.h"
#include "transform/dsp.h"

namespace {

class Dct : public ::testing::Test {
 protected:
  // Only the first call builds anything, so running this before each test does not undo a change
  // that an earlier test made to a table.
  void SetUp() override { DCT_Init(); }
};

TEST_F(Dct, TellingTableEntries) {
  // These are cos((2x + 1) * pi / 16) scaled by 65536, with 0.5 added and then cut toward zero.
  // For x = 0, 64276.7 becomes 64277, but for x = 7, -64276.7 becomes -64276, so mirrored entries
  // differ by one in magnitude.
  const int32_t row[8] = {64277, 54491, 36410, 12785, -12784, -36409, -54490, -64276};
  for (int x = 0; x < 8; x++) {
    EXPECT_EQ(dct_cvi2[1 * 64 + x], row[x]) << x;      // position 1 along sample row 0
    EXPECT_EQ(dct_cvi2[8 * 64 + x * 8], row[x]) << x;  // position 8 down sample column 0
  }
  for (int k = 0; k < 64; k++) EXPECT_EQ(dct_cvi2[k], 65536);
  EXPECT_EQ(dct_cvi2[36 * 64], 32768);
  EXPECT_EQ(dct_cvi2[63 * 64], 2494);
  // The inverse table is indexed by sample first and coefficient second, the reverse of dct_cvi2,
  // and already includes the normalising factors: 8192 is 65536 / 8.
  EXPECT_EQ(dct_icvi2[0], 8192);
  EXPECT_EQ(dct_icvi2[1], 11363);
  EXPECT_EQ(dct_icvi2[9], 15760);
  EXPECT_EQ(dct_icvi2[63], 624);
  EXPECT_EQ(dct_icvi2[7 * 64 + 1], -11362);
  for (int p = 1; p < 64; p++) {
    int32_t sum = 0;
    // Each positive entry pairs with a negative one that is smaller by one in magnitude, so the 32
    // pairs leave 32 rather than 0.
    for (int k = 0; k < 64; k++) sum += dct_cvi2[p * 64 + k];
    EXPECT_EQ(sum, 32) << "position " << p;
  }
  for (int p = 0; p < 64; p++) {
    int u = p / 8, v = p % 8;
    EXPECT_EQ(dct_ci[p], u == 0 && v == 0 ? 8192 : (u == 0 || v == 0) ? 11585 : 16384) << p;
  }
  EXPECT_FLOAT_EQ(dct_c[0], 0.35355338f * 0.35355338f);
}

TEST_F(Dct, SecondInitLeavesTablesUnchanged) {
  // The pair tables are what DCT_Init builds; the bases are constants.
  DCT_Init();
  int32_t before = dct_icvi2p[5];
  ASSERT_NE(before, 0);
  dct_icvi2p[5] = 0;  // a rebuild would restore it; Init must not run twice
  DCT_Init();
  EXPECT_EQ(dct_icvi2p[5], 0);
  // Later tests in this process share the table and no further Init would rebuild it, so the entry
  // is restored by hand.
  dct_icvi2p[5] = before;
  EXPECT_EQ(clc, 1);
}

TEST_F(Dct, FlatBlocksForwardAndBack) {
  for (int v = 0; v < 256; v++) {
    uint8_t block[64], back[64];
    int16_t coefs[64];
    std::fill(block, block + 64, uint8_t(v));
    DCT_Trans(block, coefs);
    ASSERT_EQ(coefs[0], 8 * v) << v;
    // The leftover 32 of an AC row times 255 is 8160, less than one unit at a scale of 65536, so
    // it truncates to 0.
    for (int p = 1; p < 64; p++) ASSERT_EQ(coefs[p], 0) << v << " at " << p;
    IDCT_Trans(coefs, back);
    for (int k = 0; k < 64; k++) ASSERT_EQ(back[k], v) << v;
  }
}

TEST_F(Dct, ForwardRangeOnExtremeBlocks) {
  uint8_t block[64];
  int16_t coefs[64];
  for (int pattern = 0; pattern < 4; pattern++) {
    for (int k = 0; k < 64; k++) {
      int y = k / 8, x = k % 8;
      // The patterns are a checkerboard, a vertical edge, horizontal stripes and a checkerboard of
      // 2x2 cells.
      bool on = pattern == 0 ? ((x + y) & 1) : pattern == 1 ? (x < 4) : pattern == 2 ? (y & 1) : ((x ^ y) & 2);
      block[k] = on ? 255 : 0;
    }
    DCT_Trans(block, coefs);
    for (int p = 1; p < 64; p++) {
      // A DC of 2040 is 8 * 255; an AC term can use only half the samples with one sign, which
      // limits it to 1020 either way.
      ASSERT_GE(coefs[p], -1020);
      ASSERT_LE(coefs[p], 1020);
    }
    ASSERT_GE(coefs[0], 0);
    ASSERT_LE(coefs[0], 2040);
  }
}

TEST_F(Dct, InverseClampsAndTruncates) {
  struct Case {
    int16_t dc;
    uint8_t sample;
  } cases[] = {{3000, 255}, {-8, 0}, {1, 0}, {8, 1}, {7, 0}, {2040, 255}, {-32768, 0}};
  // With only a DC, each sample is dc * 8192 >> 16, clamped to 0..255. So 7 gives 57344 and sample
  // 0, 8 gives 65536 and sample 1, and 3000 would give 375 but clamps to 255.
  for (const Case &c : cases) {
    int16_t coefs[64] = {c.dc};
    uint8_t out[64];
    IDCT_Trans(coefs, out);
    for (int k = 0; k < 64; k++) ASSERT_EQ(out[k], c.sample) << c.dc;
  }
  // Sums that wrap in 32 bits: the sample is what the wrapped sum gives.
  int16_t big[64];
  for (int p = 0; p < 64; p++) big[p] = int16_t(p & 1 ? -32768 : 32767);
  uint8_t out[64];
  IDCT_Trans(big, out);
  for (int k = 0; k < 64; k++) {
    int64_t sum = 0;
    for (int p = 0; p < 64; p++) sum += int64_t(big[p]) * dct_icvi2[k * 64 + p];
    // The exact 64-bit sum is reduced modulo 2^32 before clamping, so a large positive sum may
    // turn negative and give 0. Clamping the exact sum instead would give other samples.
    int32_t s = int32_t(uint32_t(uint64_t(sum)));
    int expect = s < 0 ? 0 : s > 16777215 ? 255 : s >> 16;
    ASSERT_EQ(out[k], expect) << k;
  }
}

TEST_F(Dct, BlockCopiesAndPlaneTransform) {
  // A 16x8 plane: left block 10, right block 200; a 4x8 plane has no block.
  std::vector<uint8_t> plane(16 * 8);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 16; c++) plane[r * 16 + c] = c < 8 ? 10 : 200;
  uint8_t block[64];
  DCT_GetImgBlk(block, 8, 0, plane.data(), 16);
  for (int k = 0; k < 64; k++) EXPECT_EQ(block[k], 200);
  std::vector<int16_t> coefs(128 + 64, 77);
  // A stale DC predictor, which the plane transform has to clear.
  dct_m = 5;
  DCT_FilterImage(plane.data(), coefs.data(), 16, 8);
  EXPECT_EQ(dct_m, 0);
  EXPECT_EQ(coefs[0], 80);
  EXPECT_EQ(coefs[64], 1600);
  EXPECT_EQ(coefs[128], 77);  // nothing past the two blocks
  std::vector<int16_t> none(64, 77);
  // A width of 4 holds no whole 8x8 block, so the output must keep its marker value.
  DCT_FilterImage(plane.data(), none.data(), 4, 8);
  DCT_FilterImage(plane.data(), none.data(), 0, 0);
  EXPECT_EQ(none[0], 77);

  for (int k = 0; k < 64; k++) block[k] = uint8_t(k);
  DCT_PutImgBlk(block, 0, 0, plane.data(), 16);
  EXPECT_EQ(plane[1 * 16 + 2], 10);
  // Row 7, column 7 takes sample 7 * 8 + 7 = 63, while column 8 belongs to the right block and
  // keeps 200.
  EXPECT_EQ(plane[7 * 16 + 7], 63);
  EXPECT_EQ(plane[7 * 16 + 8], 200);
}

TEST_F(Dct, ZigZagOrder) {
  DCT_MakeSortTab();
  const int head[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
  for (int r = 0; r < 10; r++) EXPECT_EQ(rsorttab[r], head[r]) << r;
  EXPECT_EQ(rsorttab[61], 55);
  EXPECT_EQ(rsorttab[62], 62);
  EXPECT_EQ(rsorttab[63], 63);
  // The two tables are inverse permutations: sorttab maps a position to its rank and rsorttab maps
  // a rank back to its position.
  for (int p = 0; p < 64; p++) EXPECT_EQ(rsorttab[sorttab[p]], p);
}

TEST_F(Dct, ParametricQuantTablePrintsEightAlignedRows) {
  int32_t table[64];
  testing::internal::CaptureStdout();
  DCT_MakeQuantTab(table, 1.0f, 1.0f, 0.0f);
  std::string out = testing::internal::GetCapturedStdout();
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) EXPECT_EQ(table[i * 8 + j], i + j + 1);
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "   1    2    3    4    5    6    7    8\n");
  // Eight rows and one blank line after them.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
  EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
  DCT_MakeQuantTab(table, 2.0f, 0.5f, 0.25f);  // 2 * (0.5 * 14 + 0.25 * 98 + 1) at 7,7
  EXPECT_EQ(table[63], 65);
}

TEST_F(Dct, ParametricQuantTableRoundsInExtendedPrecision) {
  // Each entry is trunc(scale * ((linear * (i + j) + quadratic * (i^2 + j^2)) + 1)),
  // every step rounded to a 64-bit significand, and a result beyond int32
  // (or a NaN) stored as INT32_MIN, as the x87 stores it.
  const float e = std::ldexp(1.0f, -20);
  struct Case {
    const char *what;
    float scale, linear, quadratic;
    int32_t want[4];  // at (0,0), (0,1), (1,1), (7,7)
  } cases[] = {
      // 7(1 - 2^-20)(1 + 2^-20 + 2^-40) = 7 - 7 * 2^-60: double precision
      // would round it up to 7.
      {"just below an integer", 7.0f * (1.0f - e), e, e * e, {6, 6, 7, 7}},
      {"negative scale", -1.0f, 0.5f, 0.0f, {-1, -1, -2, -8}},
      {"beyond int32", 1073741824.0f, 1.0f, 0.0f, {1073741824, INT32_MIN, INT32_MIN, INT32_MIN}},
      {"far beyond", -1e20f, 1.0f, 0.0f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
      {"infinite", HUGE_VALF, 1.0f, 1.0f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
      {"not a number", 1.0f, std::nanf(""), 1.0f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
      {"infinity times zero", HUGE_VALF, -1.0f, 0.0f, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
  };
  // In the last case, entry (0,1) multiplies infinity by -1 + 1 = 0, which is a NaN, while its
  // neighbours are infinite; all of them must store INT32_MIN.
  for (const Case &c : cases) {
    int32_t table[64];
    testing::internal::CaptureStdout();
    DCT_MakeQuantTab(table, c.scale, c.linear, c.quadratic);
    testing::internal::GetCapturedStdout();
    const int at[4] = {0, 1, 9, 63};
    for (int k = 0; k < 4; k++) EXPECT_EQ(table[at[k]], c.want[k]) << c.what << " at " << at[k];
  }
}

#if LDBL_MANT_DIG == 64 && defined(__x86_64__)
TEST_F(Dct, ParametricQuantTableMatchesTheX87) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mag(-30.0f, 30.0f);
  for (int it = 0; it < 3000; it++) {
    float f[3];
    for (float &x : f) {
      // A 24-bit integer over 2^24 is exact in a float, and the exponent then spreads the
      // magnitudes from tiny to far beyond int32.
      x = std::ldexp(float(rng() % 16777216) / 16777216.0f, int(mag(rng)));
      if (rng() % 2) x = -x;
    }
    int32_t table[64];
    testing::internal::CaptureStdout();
    DCT_MakeQuantTab(table, f[0], f[1], f[2]);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 8; i++) {
      for (int j = 0; j < 8; j++) {
        long double v = (long double)f[0] * ((long double)f[1] * (i + j) +
                                             (long double)f[2] * (i * i + j * j) + 1);
        // The open bounds admit every value whose truncation fits: -2147483648.5 still becomes
        // INT32_MIN by cutting toward zero.
        int32_t want = v > -2147483649.0L && v < 2147483648.0L ? int32_t(v) : INT32_MIN;
        ASSERT_EQ(table[i * 8 + j], want) << f[0] << " " << f[1] << " " << f[2] << " at " << i
                                          << "," << j;
      }
    }
  }
}
#endif

}  // namespace
