#include "transform/dct.h"

#include <cstdio>

#include "support/xfloat.h"
#include "transform/dsp.h"

int clc;
int32_t sorttab[64];
int32_t rsorttab[64];
thread_local int32_t dct_m;

// The tables themselves are constants (transform/dct_tables.cc); what is left
// to build are the kernels' copies of them. A function-local static: the first
// caller builds, a thread that arrives meanwhile waits, clc is set once.
void DCT_Init() {
  static const bool built = [] {
    DCT_BuildPairTables();
    DCT_InstallKernels(CPU_KernelLevel());
    clc = 1;
    return true;
  }();
  (void)built;
}

void DCT_Trans(const uint8_t *block, int16_t *coefs) { DCT_TransBlock(block, coefs); }

void IDCT_Trans(const int16_t *coefs, uint8_t *block) { IDCT_TransBlock(coefs, block); }

void DCT_TransBlock_C(const uint8_t *block, int16_t *coefs) {
  for (int p = 0; p < 64; p++) {
    const int32_t *basis = dct_cvi2 + p * 64;
    int32_t s = 0;  // at most 255 * 64 * 65536 in magnitude: exact in 32 bits
    for (int k = 0; k < 64; k++) s += int32_t(block[k]) * basis[k];
    coefs[p] = int16_t(((s >> 16) * dct_ci[p]) >> 16);
  }
}

void IDCT_TransBlock_C(const int16_t *coefs, uint8_t *block) {
  for (int k = 0; k < 64; k++) {
    const int32_t *basis = dct_icvi2 + k * 64;
    uint32_t s = 0;  // wraps on overflow, as only damaged data can make it
    for (int p = 0; p < 64; p++) s += uint32_t(int32_t(coefs[p])) * uint32_t(basis[p]);
    int32_t v = int32_t(s);
    if (v < 0) v = 0;
    if (v > 16777215) v = 16777215;
    block[k] = uint8_t(v >> 16);
  }
}

void DCT_GetImgBlk(uint8_t *block, int x, int y, const uint8_t *plane, int stride) {
  for (int r = 0; r < 8; r++)
    for (int s = 0; s < 8; s++) block[r * 8 + s] = plane[size_t(y + r) * stride + x + s];
}

void DCT_PutImgBlk(const uint8_t *block, int x, int y, uint8_t *plane, int stride) {
  for (int r = 0; r < 8; r++)
    for (int s = 0; s < 8; s++) plane[size_t(y + r) * stride + x + s] = block[r * 8 + s];
}

void DCT_FilterImage(const uint8_t *plane, int16_t *coefs, int width, int height) {
  dct_m = 0;
  uint8_t block[64];
  for (int by = 0; by < height / 8; by++) {
    for (int bx = 0; bx < width / 8; bx++) {
      DCT_GetImgBlk(block, 8 * bx, 8 * by, plane, width);
      DCT_TransBlock(block, coefs);
      coefs += 64;
    }
  }
}

void DCT_MakeSortTab() {
  // Walk the anti-diagonals, alternately up-right and down-left.
  int r = 0;
  for (int d = 0; d < 15; d++) {
    int lo = d < 8 ? 0 : d - 7;
    int hi = d < 8 ? d : 7;
    for (int i = lo; i <= hi; i++) {
      int row = (d & 1) ? i : d - i;
      int col = d - row;
      rsorttab[r++] = row * 8 + col;
    }
  }
  for (int i = 0; i < 64; i++) sorttab[rsorttab[i]] = i;
}

void DCT_MakeQuantTab(int32_t *table, float scale, float linear, float quadratic) {
  // Extended precision, each step rounded as the x87 rounds long double, in
  // integer arithmetic so that every platform prints the same table.
  XFloat s = XFloat_FromFloat(scale), l = XFloat_FromFloat(linear),
         q = XFloat_FromFloat(quadratic), one = XFloat_FromInt(1);
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) {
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
