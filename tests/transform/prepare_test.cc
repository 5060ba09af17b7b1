/*
 * Checks the stage that turns transformed planes into quantised coefficients, with a base and a
 * bit depth for each coefficient position. The early tests take the steps one at a time:
 * quantising with DC differencing, finding the range over all blocks, and subtracting the base.
 * The later ones run ZQTX_FilterImageDCT on small images and read qtab, cbt (bases) and bbt
 * (depths), where entries 0 to 63 serve luma and 64 to 127 serve U and V together. The order
 * matters, because the ranges are taken over DC differences, not over the DC values themselves.
 */
#include "transform/prepare.h"

#include <gtest/gtest.h>

#include <vector>

#include "extra/dct_routines.h"
#include "extra/whole_plane.h"
#include "transform/dct.h"

namespace {

// The argument is a count of distinct values and the result is the bits needed to number them, so
// 4 gives 2 but 5 gives 3. A count of 1 or less needs none; -65534 is what an empty range gives,
// -32768 - 32767 + 1.
TEST(Prepare, DepthOfACount) {
  struct Case {
    int v, d;
  } cases[] = {{-65534, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3},
               {9, 4},      {2049, 12}, {4096, 12}, {4097, 13}, {32768, 15}, {32769, 16},
               {65536, 16}};
  for (const Case &c : cases) EXPECT_EQ(DCT_Depth(c.v), c.d) << c.v;
}

TEST(Prepare, QuantiseTruncatesAndDifferencesDcAcrossRows) {
  int32_t steps[64];
  for (int k = 0; k < 64; k++) steps[k] = 4;
  std::vector<int16_t> c(64 * 3, 0);
  c[1] = -7;
  c[2] = 7;
  c[3] = -3;
  c[0] = 40;
  c[64] = 32;
  c[128] = -9;
  DCT_QuantizeBlocks(c.data(), 3, steps);
  // Division cuts toward zero: -7 / 4 is -1, where an arithmetic shift would give -2.
  EXPECT_EQ(c[1], -1);
  EXPECT_EQ(c[2], 1);
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[0], 10);       // 10 - 0
  EXPECT_EQ(c[64], -2);      // 8 - 10
  EXPECT_EQ(c[128], -10);    // -2 - 8: the predictor holds quotients, not differences
  // The predictor is left holding the last block's quotient, -9 / 4 = -2.
  EXPECT_EQ(dct_m, -2);
  // A fresh call starts the predictor from 0 again.
  std::vector<int16_t> d(64, 0);
  d[0] = 40;
  DCT_QuantizeBlocks(d.data(), 1, steps);
  EXPECT_EQ(d[0], 10);
}

// A plane quantised a block row at a time, each row's predictor started
// from the quotient of the DC the previous row's last block had before
// quantising, gives the whole plane's values: the steps cover both
// quantisers (multiply-and-shift, and plain division for a step beyond
// 65535).
TEST(Prepare, QuantiseInRowsContinuesThePredictor) {
  constexpr int kBlocks = 5, kRows = 4;
  for (int32_t dc_step : {3, 70000}) {
    int32_t steps[64];
    for (int k = 0; k < 64; k++) steps[k] = k == 0 ? dc_step : 1 + k % 7;
    std::vector<int16_t> raw(64 * kBlocks * kRows);
    uint32_t s = 7;
    for (int16_t &v : raw) {
      s = s * 1664525u + 1013904223u;
      v = int16_t(int32_t(s >> 16) % 2041 - 1020);
    }
    // Row starts need a DC that differs from block to block, or a wrong predictor would go
    // unnoticed.
    for (int b = 0; b < kBlocks * kRows; b++) raw[64 * size_t(b)] = int16_t(b * 97 % 2041);
    std::vector<int16_t> whole = raw, rows = raw;
    DCT_QuantizeBlocks(whole.data(), kBlocks * kRows, steps);
    for (int r = kRows - 1; r >= 0; r--) {  // in any order
      // The predictor is taken from raw, because the rows buffer is overwritten as it is
      // quantised. This is what makes the rows independent of their order.
      int32_t dc = r ? int32_t(raw[64 * size_t(r * kBlocks - 1)]) / steps[0] : 0;
      DCT_QuantizeBlocks(rows.data() + 64 * size_t(r * kBlocks), kBlocks, steps, &dc);
      // The argument works both ways: it enters with the previous row's last quotient and leaves
      // with this row's.
      EXPECT_EQ(dc, int32_t(raw[64 * size_t((r + 1) * kBlocks - 1)]) / steps[0]);
    }
    EXPECT_EQ(rows, whole) << dc_step;
  }
}

TEST(Prepare, RangeBaseAndDepth) {
  // Values at position 0 across blocks, and the base and depth they give.
  struct Case {
    std::vector<int16_t> u, v;
    int16_t base;
    uint8_t depth;
  } cases[] = {
      {{5, 5, 5}, {}, 5, 0},       {{0, 1}, {}, 0, 1},          {{-1, 0, 1}, {}, -1, 2},
      {{0, 4, 2}, {}, 0, 3},       {{0, 4095}, {}, 0, 12},      {{-2048, 2048}, {}, -2048, 13},
      {{0, 3}, {-4, 0}, -4, 3},    {{-32768, 32767}, {}, -32768, 16},
  };
  // Depth comes from max - min + 1. The values 0 and 4 span 5 values and need 3 bits; with two
  // planes, 0..3 and -4..0 join into -4..3, which is 8 values and also 3 bits.
  for (const Case &c : cases) {
    std::vector<int16_t> a(64 * c.u.size(), 0), b(64 * c.u.size(), 0);
    for (size_t i = 0; i < c.u.size(); i++) a[64 * i] = c.u[i];
    for (size_t i = 0; i < c.v.size(); i++) b[64 * i] = c.v[i];
    int16_t bases[64];
    uint8_t depths[64];
    if (c.v.empty())
      DCT_MakeBaseDepthBlocks(a.data(), int(c.u.size()), bases, depths);
    else
      DCT_MakeBaseDepthBlocks2(a.data(), b.data(), int(c.u.size()), bases, depths);
    EXPECT_EQ(bases[0], c.base);
    EXPECT_EQ(depths[0], c.depth);
    // Rebased, every value fits its depth, the maximum included.
    DCT_SubBaseBlocks(a.data(), int(c.u.size()), bases);
    // The unsigned cast matters at full range: 32767 minus -32768 is 65535, which an int16 holds
    // as -1.
    for (size_t i = 0; i < c.u.size(); i++)
      EXPECT_LT(uint32_t(uint16_t(a[64 * i])), 1u << c.depth) << c.u[i];
  }
  int16_t bases[64];
  uint8_t depths[64];
  DCT_MakeBaseDepthBlocks(nullptr, 0, bases, depths);
  // With no blocks the minimum keeps its starting value and the depth is 0.
  EXPECT_EQ(bases[7], 32767);
  EXPECT_EQ(depths[7], 0);
}

ZQTX_Image FlatImage(int w, int h, uint8_t value, uint32_t cs) {
  ZQTX_Image img;
  img.width = w;
  img.height = h;
  img.flags = FLAG_DOWNSAMPLE_UV;
  img.colorspace = cs;
  img.quality = 0.85f;
  // The padded sizes have to be known before the buffers are allocated, and the fill below relies
  // on them too. Only the Y plane is filled; the others keep what setup gave them.
  ZQTX_UpdateImageSizes(&img);
  EXPECT_TRUE(ZQTX_SetupImageBuffers(&img));
  size_t n = size_t(img.luma_width) * img.luma_height;
  std::fill(img.y_plane.get(), img.y_plane.get() + n, value);
  return img;
}

TEST(Prepare, OneBlockOfGrey) {
  ZQTX_Image img = FlatImage(8, 8, 128, ZQTX_CS_Y);
  ZQTX_FilterImageDCT(&img);
  EXPECT_EQ(img.qtab[0], 1);
  // The DC is 8 * 128 = 1024 with a step of 1. A single block has equal minimum and maximum, so
  // the whole value moves into the base and the coefficient becomes 0 at depth 0.
  EXPECT_EQ(img.cbt[0], 1024);
  EXPECT_EQ(img.bbt[0], 0);
  for (int k = 1; k < 64; k++) {
    EXPECT_EQ(img.qtab[k], 3374);
    EXPECT_EQ(img.cbt[k], 0);
    EXPECT_EQ(img.bbt[k], 0);
  }
  for (int k = 0; k < 64; k++) EXPECT_EQ(img.y_coefs[k], 0);
  // No chroma: the chroma halves keep their defaults.
  for (int k = 64; k < 128; k++) {
    EXPECT_EQ(img.qtab[k], 0);
    EXPECT_EQ(img.cbt[k], 0);
    EXPECT_EQ(img.bbt[k], 12);
  }
  EXPECT_EQ(img.u_coefs[0], 0);
}

TEST(Prepare, SeveralBlocksOfGrey) {
  ZQTX_Image img = FlatImage(24, 16, 128, ZQTX_CS_YUV);
  ZQTX_FilterImageDCT(&img);
  EXPECT_EQ(img.cbt[0], 0);
  // The differences are 1024 for the first block and 0 for the other five, so the range 0..1024
  // has 1025 values, one too many for 10 bits.
  EXPECT_EQ(img.bbt[0], 11);
  EXPECT_EQ(img.y_coefs[0], 1024);
  for (int b = 1; b < 6; b++) EXPECT_EQ(img.y_coefs[64 * b], 0) << b;
  // Chroma planes are 128 throughout after setup: the same shape, over U and V together.
  EXPECT_EQ(img.cbt[64], 0);
  EXPECT_EQ(img.bbt[64], 11);
  int nC = (img.chroma_width / 8) * (img.chroma_height / 8);
  ASSERT_EQ(nC, 2);
  EXPECT_EQ(img.u_coefs[0], 1024);
  // V starts again at 1024, so its predictor does not carry on from U.
  EXPECT_EQ(img.v_coefs[0], 1024);
  EXPECT_EQ(img.u_coefs[64], 0);
}

TEST(Prepare, RebasedValuesFitTheirDepths) {
  ZQTX_Image img = FlatImage(40, 24, 0, ZQTX_CS_YUVA);
  size_t n = size_t(img.luma_width) * img.luma_height;
  for (size_t i = 0; i < n; i++) {
    // Patterned samples that vary within and between blocks, so that many positions get a range
    // wider than one value.
    img.y_plane[i] = uint8_t((i * 97) ^ (i >> 3));
    img.u_plane[i] = uint8_t(i * 13);
    img.v_plane[i] = uint8_t(255 - i * 7);
  }
  img.quality = 0.97f;
  ZQTX_FilterImageDCT(&img);
  int nY = (img.luma_width / 8) * (img.luma_height / 8);
  int nC = (img.chroma_width / 8) * (img.chroma_height / 8);
  for (int b = 0; b < nY; b++)
    for (int k = 0; k < 64; k++)
      ASSERT_LT(uint32_t(uint16_t(img.y_coefs[64 * b + k])), 1u << img.bbt[k]);
  for (int b = 0; b < nC; b++)
    for (int k = 0; k < 64; k++) {
      ASSERT_LT(uint32_t(uint16_t(img.u_coefs[64 * b + k])), 1u << img.bbt[64 + k]);
      ASSERT_LT(uint32_t(uint16_t(img.v_coefs[64 * b + k])), 1u << img.bbt[64 + k]);
    }
  for (int k = 0; k < 128; k++) {
    EXPECT_GE(img.qtab[k], 1);
    EXPECT_LE(img.qtab[k], 32767);
    // The widest case is DC: quotients of 0 to 2040 give differences from -2040 to 2040, which is
    // 4081 values and fits 12 bits.
    EXPECT_LE(img.bbt[k], 12);
  }
}

}  // namespace
