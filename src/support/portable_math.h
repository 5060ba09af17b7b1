// Logarithm and power of two from IEEE basic operations in a fixed order,
// for the encoder's choices whose results reach the file: the C library's
// log2, exp2 and pow may differ in their last bit from one platform to the
// next, these never do (contraction into fused operations is off for the
// library). Accurate to a few units in the last place.
#ifndef ZQTX_SUPPORT_PORTABLE_MATH_H
#define ZQTX_SUPPORT_PORTABLE_MATH_H

#include <cmath>

constexpr double ZQTX_LN2 = 0.6931471805599453094;

// log2(x) for finite x > 0; 0 for anything else.
inline double ZQTX_Log2(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return 0.0;
  int e = 0;
  double m = std::frexp(x, &e);  // exact: x = m 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752) {
    m *= 2.0;  // exact
    e -= 1;
  }
  // m in [sqrt(1/2), sqrt(2)): ln m = 2 atanh(t), t = (m - 1) / (m + 1), |t| < 0.172.
  double t = (m - 1.0) / (m + 1.0);
  double t2 = t * t;
  double sum = 0.0;
  for (int k = 23; k >= 1; k -= 2) sum = sum * t2 + 1.0 / double(k);
  return double(e) + 2.0 * t * sum / ZQTX_LN2;
}

// 2^x for finite x; overflows to infinity and underflows to 0 as ldexp does.
inline double ZQTX_Exp2(double x) {
  if (std::isnan(x)) return x;
  if (x > 1100.0) return HUGE_VAL;
  if (x < -1100.0) return 0.0;
  double n = std::floor(x + 0.5);  // exact
  double r = (x - n) * ZQTX_LN2;   // |r| <= 0.347
  double sum = 1.0;
  for (int k = 20; k >= 1; k--) sum = 1.0 + sum * r / double(k);
  return std::ldexp(sum, int(n));  // exact
}

// base^power for base >= 0, as 2^(power log2 base); 0 for base 0.
inline double ZQTX_Pow(double base, double power) {
  if (!(base > 0.0)) return 0.0;
  return ZQTX_Exp2(power * ZQTX_Log2(base));
}

#endif
