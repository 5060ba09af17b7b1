// The formulas behind the DCT tables of transform/dct.h. The codec does not
// evaluate them: the tables are constants in transform/dct_tables.cc, because
// the last bit of std::cos depends on the platform's maths library. The
// program tools/make_dct_tables.cc prints that file from these formulas, and
// a test recomputes them on the machine it runs on and compares.
//
//   c(0) = sqrt(0.125) in single precision, c(1..7) = 0.5
//   dct_c[u*8+v]   = c(u)*c(v) in single precision
//   dct_ci[u*8+v]  = R(65536 * c(u)*c(v))
//   dct_cv[u*8+x]  = cos((2x+1)*u*pi/16) in single precision; dct_cvi = R(256 * dct_cv)
//   dct_cvi2[p*64+k]  = R(65536 * float(cos((2y+1)u pi/16) * cos((2x+1)v pi/16)))
//   dct_icvi2[k*64+p] = R(65536 * float(dct_c[p] * cos((2y+1)u pi/16) * cos((2x+1)v pi/16)))
// with p = u*8+v, k = y*8+x, products and cosines in double precision, pi =
// 3.141592653589793, and R(x) = x + 0.5 truncated toward zero (negative values
// end one unit nearer zero than their mirror).
#ifndef ZQTX_TRANSFORM_DCT_FORMULA_H
#define ZQTX_TRANSFORM_DCT_FORMULA_H

#include <cmath>
#include <cstdint>

struct DCT_FormulaTables {
  float c[64];
  int32_t ci[64];
  int32_t cvi2[4096];
  int32_t icvi2[4096];
  float cv[64];
  int32_t cvi[64];
};

inline double DCT_FormulaCosine(int i, int f) {
  return std::cos(double(2 * i + 1) * f * 3.141592653589793 * 0.0625);
}

// The value R rounds for entry p*64+k of each 4096-entry table.
inline double DCT_FormulaForward(int p, int k) {
  double f = DCT_FormulaCosine(k / 8, p / 8) * DCT_FormulaCosine(k % 8, p % 8);
  return 65536.0 * double(float(f));
}

inline double DCT_FormulaInverse(const float *c, int p, int k) {
  double g = double(c[p]) * DCT_FormulaCosine(k / 8, p / 8) * DCT_FormulaCosine(k % 8, p % 8);
  return 65536.0 * double(float(g));
}

inline int32_t DCT_FormulaRound(double x) { return int32_t(x + 0.5); }

inline void DCT_ComputeFormulaTables(DCT_FormulaTables *t) {
  float c[8];
  c[0] = float(std::sqrt(0.125));
  for (int i = 1; i < 8; i++) c[i] = 0.5f;
  for (int u = 0; u < 8; u++) {
    for (int v = 0; v < 8; v++) {
      t->c[u * 8 + v] = float(double(c[u]) * double(c[v]));
      t->ci[u * 8 + v] = DCT_FormulaRound(65536.0 * double(c[u]) * double(c[v]));
    }
    for (int x = 0; x < 8; x++) {
      t->cv[u * 8 + x] = float(DCT_FormulaCosine(x, u));
      t->cvi[u * 8 + x] = DCT_FormulaRound(256.0 * double(t->cv[u * 8 + x]));
    }
  }
  for (int p = 0; p < 64; p++) {
    for (int k = 0; k < 64; k++) {
      t->cvi2[p * 64 + k] = DCT_FormulaRound(DCT_FormulaForward(p, k));
      t->icvi2[k * 64 + p] = DCT_FormulaRound(DCT_FormulaInverse(t->c, p, k));
    }
  }
}

#endif
