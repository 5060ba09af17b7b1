#include "transform/dct.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "transform/dsp.h"

int clc;
float dct_c[64];
int32_t dct_ci[64];
int32_t dct_cvi2[4096];
int32_t dct_icvi2[4096];
float dct_cv[64];
int32_t dct_cvi[64];
int32_t sorttab[64];
int32_t rsorttab[64];
thread_local int32_t dct_m;

namespace {

constexpr double kPi = 3.141592653589793;

// Add one half and truncate toward zero: negative values end one unit nearer
// zero than their mirror, and both sides of the codec share that asymmetry.
inline int32_t RoundHalfUp(double x) { return int32_t(x + 0.5); }

inline double Cosine(int i, int f) { return std::cos(double(2 * i + 1) * f * kPi * 0.0625); }

}  // namespace

namespace {

void BuildTables() {
  float c[8];
  c[0] = float(std::sqrt(0.125));
  for (int i = 1; i < 8; i++) c[i] = 0.5f;

  for (int u = 0; u < 8; u++) {
    for (int v = 0; v < 8; v++) {
      dct_c[u * 8 + v] = float(double(c[u]) * double(c[v]));
      dct_ci[u * 8 + v] = RoundHalfUp(65536.0 * double(c[u]) * double(c[v]));
    }
    for (int x = 0; x < 8; x++) {
      dct_cv[u * 8 + x] = float(Cosine(x, u));
      dct_cvi[u * 8 + x] = RoundHalfUp(256.0 * double(dct_cv[u * 8 + x]));
    }
  }
  for (int u = 0; u < 8; u++) {
    for (int v = 0; v < 8; v++) {
      int p = u * 8 + v;
      for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
          int k = y * 8 + x;
          double f = Cosine(y, u) * Cosine(x, v);
          dct_cvi2[p * 64 + k] = RoundHalfUp(65536.0 * double(float(f)));
          double g = double(dct_c[p]) * Cosine(y, u) * Cosine(x, v);
          dct_icvi2[k * 64 + p] = RoundHalfUp(65536.0 * double(float(g)));
        }
      }
    }
  }
  DCT_BuildPairTables();
  DCT_AimKernels(CPU_KernelLevel());
  clc = 1;
}

}  // namespace

// Threads that encode or decode at once all come here first: one builds the
// tables and the others wait until they are complete.
void DCT_Init() {
  static std::once_flag once;
  std::call_once(once, BuildTables);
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
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) {
      long double v = (long double)scale *
                      ((long double)linear * (i + j) + (long double)quadratic * (i * i + j * j) + 1);
      table[i * 8 + j] = int32_t(v);
    }
  }
  for (int i = 0; i < 8; i++) {
    for (int j = 0; j < 8; j++) printf(j ? " %4d" : "%4d", table[i * 8 + j]);
    printf("\n");
  }
  printf("\n");
}
