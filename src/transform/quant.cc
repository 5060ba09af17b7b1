#include "transform/quant.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

// Every step below is an IEEE basic operation on doubles, in the order written
// (the build turns contraction into fused multiply-adds off), so every
// platform picks the same steps; a compiler that kept doubles in wider
// registers (the x87 without SSE2) would not.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double precision");

void DCT_SumMagnitudes(const int16_t *coefs, int n, int64_t *sum) {
  for (int b = 0; b < n; b++, coefs += 64)
    for (int k = 0; k < 64; k++) sum[k] += std::abs(int(coefs[k]));
}

void DCT_QuantTabFromSums(const int64_t *sum, int n, int32_t *steps, float q) {
  // Evaluated in double, in exactly this order, so that two builds of the
  // codec pick the same steps. Each position's magnitudes add up block by
  // block; every partial sum is an integer far below 2^53, so the int64 sum
  // gives exactly the double the double sum gives.
  double mean[64];
  for (int k = 0; k < 64; k++) mean[k] = n > 0 ? double(sum[k]) / n : 0.0;
  double S = 0.0;
  for (int k = 0; k < 64; k++) S += mean[k];
  double t = 1.0 - double(q);
  double base = 10.0 * t * t * t;
  // An all-zero plane (or none at all) has no distribution: every position
  // then gets the largest step of this quality, as an all-zero position does.
  bool flat = !(S > 0.0);
  for (int k = 0; k < 64; k++) {
    double share = flat ? 0.00001 : mean[k] / S;
    if (share < 0.00001) share = 0.00001;
    double v = base / share;
    if (!(v >= 1.0)) v = 1.0;  // also catches a quality that is not a number
    if (v > 32767.0) v = 32767.0;
    steps[k] = int32_t(v);
  }
}

void DCT_AverageQuantTabs(const int32_t *step_u, const int32_t *step_v, int32_t *steps) {
  for (int k = 0; k < 64; k++) steps[k] = (step_u[k] + step_v[k]) / 2;
}
