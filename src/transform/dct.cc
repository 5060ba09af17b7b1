#include "transform/dct.h"

#include <cstddef>

#include "transform/dsp.h"

int clc;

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

void DCT_TransformPlane(const uint8_t *plane, int16_t *coefs, int width, int height) {
  uint8_t block[64];
  for (int by = 0; by < height / 8; by++) {
    for (int bx = 0; bx < width / 8; bx++) {
      DCT_GetImgBlk(block, 8 * bx, 8 * by, plane, width);
      DCT_TransBlock(block, coefs);
      coefs += 64;
    }
  }
}
