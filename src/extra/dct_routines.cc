/*
 * Wraps the transform routines so that they use the thread's own running DC and noise generator.
 * Calls on one thread therefore affect each other: the block forms continue from the DC the
 * previous call left behind. The scan and step table builders do not touch that state. The scan
 * tables are ordinary globals shared by all threads, zero until built, so build them before other
 * threads read them.
 */
#include "extra/dct_routines.h"

#include <cstdio>

#include "extra/whole_plane.h"
#include "support/xfloat.h"
#include "transform/dct.h"
#include "transform/prepare.h"
#include "transform/reconstruct.h"

int32_t sorttab[64];
int32_t rsorttab[64];
thread_local int32_t dct_m;
thread_local ZQTX_Noise zqtx_noise = ZQTX_NOISE_START;

void ZQTX_NoiseSeed(uint32_t seed) { zqtx_noise = ZQTX_NoiseStart(seed); }

void DCT_FilterImage(const uint8_t *plane, int16_t *coefs, int width, int height) {
  dct_m = 0;
  DCT_TransformPlane(plane, coefs, width, height);
}

void DCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps) {
  DCT_QuantizeBlock(src, dst, steps, &dct_m);
}

void DCT_QuantizeBlocks(int16_t *coefs, int n, const int32_t *steps) {
  dct_m = 0;
  DCT_QuantizeBlocks(coefs, n, steps, &dct_m);
}

void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps) {
  IDCT_QuantizeBlock(src, dst, steps, &dct_m, &zqtx_noise);
}

void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps) {
  // The overload starts its DC at 0 itself and only stores the final value in dct_m.
  IDCT_FilterImage(coefs, plane, width, height, steps, &zqtx_noise, &dct_m);
}

void ZQTX_FilterImageIDCT(ZQTX_Image *img) { ZQTX_FilterImageIDCT(img, &zqtx_noise); }

void DCT_MakeSortTab() {
  // Walk the anti-diagonals, alternately up-right and down-left.
  int r = 0;
  for (int d = 0; d < 15; d++) {
    // Keeps row and column within 0..7: diagonal 9 runs over 2..7.
    int lo = d < 8 ? 0 : d - 7;
    int hi = d < 8 ? d : 7;
    for (int i = lo; i <= hi; i++) {
      // Diagonal 1 gives positions 1, 8 and diagonal 2 gives 16, 9, 2.
      int row = (d & 1) ? i : d - i;
      int col = d - row;
      rsorttab[r++] = row * 8 + col;
    }
  }
  // Inverts the permutation: rank 3 is position 16, so sorttab[16] is 3.
  for (int i = 0; i < 64; i++) sorttab[rsorttab[i]] = i;
}

void DCT_MakeQuantTab(int32_t *table, float scale, float linear, float quadratic) {
  // Extended precision, each step rounded as the x87 rounds long double, in
  // integer arithmetic so that every platform prints the same table.
  XFloat s = XFloat_FromFloat(scale), l = XFloat_FromFloat(linear),
         q = XFloat_FromFloat(quadratic), one = XFloat_FromInt(1);
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) {
      // Each operation rounds, so regrouping the terms could change a truncated step.
      XFloat v = s * ((l * XFloat_FromInt(i + j) + q * XFloat_FromInt(i * i + j * j)) + one);
      table[i * 8 + j] = XFloat_ToInt32(v);
    }
  }
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) printf(j ? " %4d" : "%4d", table[i * 8 + j]);
    printf("\n");
  }
  printf("\n");
}
