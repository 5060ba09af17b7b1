#include "transform/prepare.h"

#include "transform/dct.h"
#include "transform/dsp.h"

int DCT_Depth(int v) {
  int d = 0;
  while (v > 1) {
    d++;
    v = (v + 1) >> 1;
  }
  return d;
}

namespace {

// The predictor holds the previous block's full DC quotient and runs on
// across the ends of block rows.
inline int16_t DifferenceDC(int32_t qv, int32_t *dc) {
  int16_t d = int16_t(qv - *dc);
  *dc = qv;
  return d;
}

}  // namespace

void DCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps, int32_t *dc) {
  dst[0] = DifferenceDC(int32_t(src[0]) / steps[0], dc);
  for (int k = 1; k < 64; k++) dst[k] = int16_t(int32_t(src[k]) / steps[k]);
}

void DCT_QuantizeBlocks(int16_t *coefs, int n, const int32_t *steps, int32_t *dc) {
  // Division by multiply-and-shift, except for a step outside 1..65535.
  DCT_Divisors div;
  if (!DCT_MakeDivisors(steps, &div)) {
    for (int b = 0; b < n; b++, coefs += 64) DCT_QuantizeBlock(coefs, coefs, steps, dc);
  } else {
    DCT_Init();  // aims DCT_DivideBlock at the fastest variant
    for (int b = 0; b < n; b++, coefs += 64) {
      DCT_DivideBlock(coefs, &div);
      // The DC quotient fits 16 bits, so it reads back whole.
      coefs[0] = DifferenceDC(coefs[0], dc);
    }
  }
}

void DCT_RangeBlocks(const int16_t *coefs, int n, int32_t *mins, int32_t *maxs) {
  for (int k = 0; k < 64; k++) {
    mins[k] = 32767;
    maxs[k] = -32768;
  }
  DCT_RangeBlocks2(coefs, n, mins, maxs);
}

void DCT_RangeBlocks2(const int16_t *coefs, int n, int32_t *mins, int32_t *maxs) {
  if (n <= 0) return;
  // The values are 16-bit, so the running bounds can be too (a bound beyond
  // 16 bits gives way to the first value folded in): 64 lanes of 16 bits
  // that the compiler keeps in vector registers.
  int16_t lo[64], hi[64];
  for (int k = 0; k < 64; k++) {
    lo[k] = int16_t(mins[k] < 32767 ? mins[k] : 32767);
    hi[k] = int16_t(maxs[k] > -32768 ? maxs[k] : -32768);
  }
  for (int b = 0; b < n; b++, coefs += 64) {
    for (int k = 0; k < 64; k++) {
      lo[k] = coefs[k] < lo[k] ? coefs[k] : lo[k];
      hi[k] = coefs[k] > hi[k] ? coefs[k] : hi[k];
    }
  }
  for (int k = 0; k < 64; k++) {
    if (lo[k] < mins[k]) mins[k] = lo[k];
    if (hi[k] > maxs[k]) maxs[k] = hi[k];
  }
}

void DCT_BaseDepthFromRange(const int32_t *mins, const int32_t *maxs, int16_t *bases,
                            uint8_t *depths) {
  for (int k = 0; k < 64; k++) {
    bases[k] = int16_t(mins[k]);
    depths[k] = uint8_t(DCT_Depth(maxs[k] - mins[k] + 1));
  }
}

void DCT_MakeBaseDepthBlocks(const int16_t *coefs, int n, int16_t *bases, uint8_t *depths) {
  int32_t mins[64], maxs[64];
  DCT_RangeBlocks(coefs, n, mins, maxs);
  DCT_BaseDepthFromRange(mins, maxs, bases, depths);
}

void DCT_MakeBaseDepthBlocks2(const int16_t *coefs1, const int16_t *coefs2, int n,
                              int16_t *bases, uint8_t *depths) {
  int32_t mins[64], maxs[64];
  DCT_RangeBlocks(coefs1, n, mins, maxs);
  DCT_RangeBlocks2(coefs2, n, mins, maxs);
  DCT_BaseDepthFromRange(mins, maxs, bases, depths);
}

void DCT_SubBaseBlocks(int16_t *coefs, int n, const int16_t *bases) {
  for (int b = 0; b < n; b++, coefs += 64)
    for (int k = 0; k < 64; k++) coefs[k] = int16_t(uint16_t(coefs[k]) - uint16_t(bases[k]));
}
