// Coding a plane in pieces: the block rows one call at a time, the alpha
// rows a few at a time, on one context, give exactly the stream and the
// values of coding the plane in one call. The decoders that hand rows to
// other threads rely on it.
#include <gtest/gtest.h>

#include <vector>

#include "entropy/alpha_coder.h"
#include "entropy/coef_coder.h"
#include "extra/coder_families.h"

namespace {

typedef std::vector<uint8_t> Bytes;

std::vector<int16_t> Values(size_t n, const uint8_t *depths, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1664525u + 1013904223u;
    int d = depths[i % 64];
    v[i] = int16_t(d ? (seed >> 8) & ((1u << d) - 1) : 0);
  }
  return v;
}

// Piece lengths in blocks, uneven, covering n.
std::vector<int> Pieces(int n) {
  std::vector<int> p;
  for (int at = 0, k = 0; at < n; k++) {
    int len = 1 + (k * 5) % 7;
    if (len > n - at) len = n - at;
    p.push_back(len);
    at += len;
  }
  return p;
}

TEST(CoderPieces, BlockRowsOneCallAtATime) {
  // Depth plans: mixed, a single bit per block (the decoder's short path),
  // one deep position, and none at all.
  std::vector<std::vector<uint8_t>> plans(4, std::vector<uint8_t>(64, 0));
  for (int k = 0; k < 64; k++) plans[0][k] = uint8_t((k * 5 + 3) % 9);
  plans[1][17] = 1;
  plans[2][0] = 16;
  for (const std::vector<uint8_t> &depths : plans) {
    constexpr int kBlocks = 40;
    std::vector<int16_t> coefs = Values(64 * kBlocks, depths.data(), 3);
    auto ctx = ZQTX_NewCoderContext();
    Bytes whole(1 << 16), pieces(1 << 16);
    DCTArith_SetupEncode(ctx.get(), whole.data(), whole.size());
    DCTArith_EncodeBlocks2(ctx.get(), coefs.data(), kBlocks, depths.data());
    whole.resize(size_t(DCTArith_FinishEncode(ctx.get(), whole.data())));
    DCTArith_SetupEncode(ctx.get(), pieces.data(), pieces.size());
    int at = 0;
    for (int len : Pieces(kBlocks)) {
      DCTArith_EncodeBlocks2(ctx.get(), coefs.data() + 64 * at, len, depths.data());
      at += len;
    }
    pieces.resize(size_t(DCTArith_FinishEncode(ctx.get(), pieces.data())));
    EXPECT_EQ(pieces, whole);

    std::vector<int16_t> once(coefs.size(), 7), split(coefs.size(), 7);
    DCTArith_SetupDecode(ctx.get(), whole.data(), whole.size());
    DCTArith_DecodeBlocks2(ctx.get(), once.data(), kBlocks, depths.data());
    int consumed_once = DCTArith_FinishDecode(ctx.get(), whole.data());
    DCTArith_SetupDecode(ctx.get(), whole.data(), whole.size());
    at = 0;
    for (int len : Pieces(kBlocks)) {
      DCTArith_DecodeBlocks2(ctx.get(), split.data() + 64 * at, len, depths.data());
      at += len;
    }
    EXPECT_EQ(DCTArith_FinishDecode(ctx.get(), whole.data()), consumed_once);
    EXPECT_EQ(once, coefs);
    EXPECT_EQ(split, coefs);
  }
}

TEST(CoderPieces, AlphaRowsAFewAtATime) {
  constexpr int kW = 13, kH = 11;
  Bytes plane(kW * kH);
  uint32_t s = 5;
  for (size_t i = 0; i < plane.size(); i++) {
    s = s * 1664525u + 1013904223u;
    plane[i] = uint8_t(i % 29 < 20 ? 255 : s >> 24);  // runs of opaque, patches of noise
  }
  auto ctx = ZQTX_NewCoderContext();
  Bytes whole(1 << 14), pieces(1 << 14);
  DCTArith_SetupEncode(ctx.get(), whole.data(), whole.size());
  DCTArith_EncodeAlpha(ctx.get(), plane.data(), kW, kH);
  whole.resize(size_t(DCTArith_FinishEncode(ctx.get(), whole.data())));
  const int kRows[] = {1, 3, 2, 5};  // 11 rows
  DCTArith_SetupEncode(ctx.get(), pieces.data(), pieces.size());
  for (int r = 0, k = 0; r < kH; r += kRows[k++])
    DCTArith_EncodeAlphaRows(ctx.get(), plane.data(), kW, r, kRows[k]);
  pieces.resize(size_t(DCTArith_FinishEncode(ctx.get(), pieces.data())));
  EXPECT_EQ(pieces, whole);

  Bytes once(plane.size(), 1), split(plane.size(), 2);
  DCTArith_SetupDecode(ctx.get(), whole.data(), whole.size());
  DCTArith_DecodeAlpha(ctx.get(), once.data(), kW, kH);
  int consumed_once = DCTArith_FinishDecode(ctx.get(), whole.data());
  DCTArith_SetupDecode(ctx.get(), whole.data(), whole.size());
  for (int r = 0, k = 0; r < kH; r += kRows[k++])
    DCTArith_DecodeAlphaRows(ctx.get(), split.data(), kW, r, kRows[k]);
  EXPECT_EQ(DCTArith_FinishDecode(ctx.get(), whole.data()), consumed_once);
  EXPECT_EQ(split, once);
  for (size_t i = 0; i < plane.size(); i++) ASSERT_EQ(once[i], 17 * (plane[i] / 17)) << i;
}

}  // namespace
