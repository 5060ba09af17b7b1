// Extended precision in integer arithmetic: numbers with a 64-bit
// significand, and addition, subtraction and multiplication that round each
// result to nearest (ties to even) exactly as the x87 does at its full
// precision. The colour conversion is defined on this arithmetic; where long
// double is some other format (a plain double on 32-bit ARM and under MSVC,
// 113 bits on AArch64 and s390x), these routines give the same results.
//
// The exponent is an int32 without the x87's limits: results equal the x87's
// while their magnitude stays within 2^-16382 .. 2^16384, where the x87
// neither overflows nor leaves its normal range. Operands built from ints,
// floats and doubles through a handful of operations, as the codec's are,
// stay within 2^-4000 .. 2^4000. Zeros are signed as IEEE 754 says for
// round to nearest; infinities and NaNs propagate; an invalid operation
// (inf - inf, 0 * inf) gives a NaN.
#ifndef ZQTX_SUPPORT_XFLOAT_H
#define ZQTX_SUPPORT_XFLOAT_H

#include <cstdint>
#include <cstring>
#include <limits>

enum XFloat_Class : uint8_t { XFLOAT_FINITE = 0, XFLOAT_INF = 1, XFLOAT_NAN = 2 };

struct XFloat {
  uint64_t sig;  // finite: 0 for zero, else bit 63 set; 0 for inf and NaN
  int32_t exp;   // finite non-zero: the value is sig * 2^exp (in magnitude)
  bool neg;      // the sign, of zeros and infinities too
  XFloat_Class cls;
};

static_assert(std::numeric_limits<double>::is_iec559, "doubles must be IEEE 754 binary64");

namespace xfloat_detail {

inline int Clz64(uint64_t v) {  // v != 0
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(v);
#else
  int n = 0;
  while (!(v >> 63)) v <<= 1, n++;
  return n;
#endif
}

// The full 128-bit product of two 64-bit numbers, in 32-bit halves so that
// every target computes it the same way.
inline void Mul64(uint64_t a, uint64_t b, uint64_t *hi, uint64_t *lo) {
  uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  *lo = (mid << 32) | (p00 & 0xFFFFFFFFu);
  *hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

// Rounds hi:lo (hi's top bit set), plus a sticky bit for anything below lo,
// to the 64 bits of hi; the value is hi:lo * 2^(exp - 64).
inline XFloat Round(uint64_t hi, uint64_t lo, bool sticky, int32_t exp, bool neg) {
  bool round = lo >> 63;
  bool rest = (lo << 1) != 0 || sticky;
  if (round && (rest || (hi & 1))) {
    if (++hi == 0) {  // 2^64: one bit more
      hi = uint64_t(1) << 63;
      exp++;
    }
  }
  return XFloat{hi, exp, neg, XFLOAT_FINITE};
}

}  // namespace xfloat_detail

inline XFloat XFloat_Zero(bool neg) { return XFloat{0, 0, neg, XFLOAT_FINITE}; }
inline XFloat XFloat_NaN() { return XFloat{0, 0, false, XFLOAT_NAN}; }
inline XFloat XFloat_Inf(bool neg) { return XFloat{0, 0, neg, XFLOAT_INF}; }
inline bool XFloat_IsZero(const XFloat &a) { return a.cls == XFLOAT_FINITE && a.sig == 0; }

// Exact: every int64 has at most 64 significant bits.
inline XFloat XFloat_FromInt(int64_t v) {
  if (v == 0) return XFloat_Zero(false);
  uint64_t m = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  int s = xfloat_detail::Clz64(m);
  return XFloat{m << s, -s, v < 0, XFLOAT_FINITE};
}

// Exact, subnormal doubles included.
inline XFloat XFloat_FromDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  bool neg = bits >> 63;
  int e = int((bits >> 52) & 0x7FF);
  uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
  if (e == 0x7FF) return frac ? XFloat_NaN() : XFloat_Inf(neg);
  if (e == 0) {
    if (!frac) return XFloat_Zero(neg);
    int s = xfloat_detail::Clz64(frac);
    return XFloat{frac << s, -1074 - s, neg, XFLOAT_FINITE};
  }
  return XFloat{(frac | uint64_t(1) << 52) << 11, e - 1075 - 11, neg, XFLOAT_FINITE};
}

// Exact: a float widens to a double without loss.
inline XFloat XFloat_FromFloat(float f) { return XFloat_FromDouble(double(f)); }

inline XFloat XFloat_Neg(XFloat a) {
  if (a.cls != XFLOAT_NAN) a.neg = !a.neg;
  return a;
}

inline XFloat XFloat_Mul(const XFloat &a, const XFloat &b) {
  bool neg = a.neg != b.neg;
  if (a.cls == XFLOAT_NAN || b.cls == XFLOAT_NAN) return XFloat_NaN();
  if (a.cls == XFLOAT_INF || b.cls == XFLOAT_INF) {
    if (XFloat_IsZero(a) || XFloat_IsZero(b)) return XFloat_NaN();
    return XFloat_Inf(neg);
  }
  if (!a.sig || !b.sig) return XFloat_Zero(neg);
  uint64_t hi, lo;
  xfloat_detail::Mul64(a.sig, b.sig, &hi, &lo);
  int32_t exp = a.exp + b.exp + 64;
  if (!(hi >> 63)) {  // the product of two numbers in [1, 2) lies in [1, 4)
    hi = hi << 1 | lo >> 63;
    lo <<= 1;
    exp--;
  }
  return xfloat_detail::Round(hi, lo, false, exp, neg);
}

inline XFloat XFloat_Add(const XFloat &a, const XFloat &b) {
  using namespace xfloat_detail;
  if (a.cls == XFLOAT_NAN || b.cls == XFLOAT_NAN) return XFloat_NaN();
  if (a.cls == XFLOAT_INF || b.cls == XFLOAT_INF) {
    if (a.cls == XFLOAT_INF && b.cls == XFLOAT_INF && a.neg != b.neg) return XFloat_NaN();
    return a.cls == XFLOAT_INF ? a : b;
  }
  if (!b.sig) return a.sig ? a : XFloat_Zero(a.neg && b.neg);  // -0 + -0 = -0, else +0
  if (!a.sig) return b;
  // x is the operand of larger magnitude, y the other, shifted right by d
  // into the 128 bits below x's top; bits that fall off make the sticky bit.
  bool a_larger = a.exp > b.exp || (a.exp == b.exp && a.sig >= b.sig);
  const XFloat &x = a_larger ? a : b;
  const XFloat &y = a_larger ? b : a;
  int64_t gap = int64_t(x.exp) - int64_t(y.exp);
  uint32_t d = gap > 200 ? 200 : uint32_t(gap);
  uint64_t yhi, ylo;
  bool sticky;
  if (d == 0) {
    yhi = y.sig, ylo = 0, sticky = false;
  } else if (d < 64) {
    yhi = y.sig >> d, ylo = y.sig << (64 - d), sticky = false;
  } else if (d < 128) {
    yhi = 0, ylo = d == 64 ? y.sig : y.sig >> (d - 64);
    sticky = d > 64 && (y.sig << (128 - d)) != 0;
  } else {
    yhi = 0, ylo = 0, sticky = true;
  }
  int32_t exp = x.exp;
  uint64_t hi, lo;
  if (x.neg == y.neg) {
    lo = ylo;  // x's low word is zero
    hi = x.sig + yhi;
    if (hi < x.sig) {  // carry out: shift in the carry (the bit dropped is 0: d < 64 here)
      sticky = sticky || (lo & 1);
      lo = lo >> 1 | hi << 63;
      hi = hi >> 1 | uint64_t(1) << 63;
      exp++;
    }
  } else {
    // x - (y's window + a fraction f in (0, 1) when sticky) = (x - window - 1) + (1 - f):
    // the borrowed unit keeps the sticky bit meaning "and a fraction more".
    uint64_t sub_lo = ylo + (sticky ? 1 : 0);
    uint64_t carry = sub_lo < ylo ? 1 : 0;
    lo = 0 - sub_lo;
    hi = x.sig - yhi - carry - (lo != 0 ? 1 : 0);
    if (!hi && !lo) return XFloat_Zero(false);  // exact cancellation gives +0
    // Normalise. With a sticky bit, d > 64, so at most one bit moves up, and
    // the unknown bit it brings in lies far below the rounding position.
    int s = hi ? Clz64(hi) : 64 + Clz64(lo);
    if (s >= 64) {
      hi = lo << (s - 64);
      lo = 0;
    } else if (s > 0) {
      hi = hi << s | lo >> (64 - s);
      lo <<= s;
    }
    exp -= s;
  }
  return Round(hi, lo, sticky, exp, x.neg);
}

inline XFloat XFloat_Sub(const XFloat &a, const XFloat &b) { return XFloat_Add(a, XFloat_Neg(b)); }

// a < b as IEEE comparisons do: false when either is a NaN; -0 equals +0.
inline bool XFloat_Less(const XFloat &a, const XFloat &b) {
  if (a.cls == XFLOAT_NAN || b.cls == XFLOAT_NAN) return false;
  bool az = XFloat_IsZero(a), bz = XFloat_IsZero(b);
  if (az && bz) return false;
  if (a.neg != b.neg) return a.neg;
  if (az) return !b.neg;
  if (bz) return a.neg;
  // Same sign, both non-zero: compare magnitudes, an infinity above everything.
  auto below = [](const XFloat &p, const XFloat &q) {  // |p| < |q|
    if (p.cls == XFLOAT_INF) return false;
    if (q.cls == XFLOAT_INF) return true;
    return p.exp < q.exp || (p.exp == q.exp && p.sig < q.sig);
  };
  return a.neg ? below(b, a) : below(a, b);
}

// Truncation toward zero of |a| as an unsigned number, saturating at 2^64 - 1.
inline uint64_t XFloat_TruncMagnitude(const XFloat &a) {
  if (a.cls != XFLOAT_FINITE) return ~uint64_t(0);
  if (!a.sig || a.exp <= -64) return 0;
  if (a.exp >= 0) return ~uint64_t(0);
  return a.sig >> -a.exp;
}

// Truncation toward zero to int32 as the x87 stores it: a NaN, an infinity
// or a value whose truncation lies outside the int32 range gives INT32_MIN
// (the x87's "integer indefinite").
inline int32_t XFloat_ToInt32(const XFloat &a) {
  if (a.cls != XFLOAT_FINITE) return INT32_MIN;
  uint64_t m = XFloat_TruncMagnitude(a);
  if (a.neg) return m <= uint64_t(1) << 31 ? int32_t(-int64_t(m)) : INT32_MIN;
  return m < uint64_t(1) << 31 ? int32_t(m) : INT32_MIN;
}

inline XFloat operator+(const XFloat &a, const XFloat &b) { return XFloat_Add(a, b); }
inline XFloat operator-(const XFloat &a, const XFloat &b) { return XFloat_Sub(a, b); }
inline XFloat operator*(const XFloat &a, const XFloat &b) { return XFloat_Mul(a, b); }

#endif
