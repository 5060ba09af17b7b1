// The integer extended precision: hand-made cases whose rounding is known on
// every platform (ties, the sticky bit, carries, cancellation, signed zeros,
// infinities and NaNs, conversions), and where long double is the x87's own,
// millions of random operations compared with it bit for bit.
#include "support/xfloat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <random>
#include <string>

namespace {

constexpr uint64_t kTop = uint64_t(1) << 63;

XFloat Raw(uint64_t sig, int32_t exp, bool neg = false) {
  return XFloat{sig, exp, neg, XFLOAT_FINITE};
}

std::string Show(const XFloat &a) {
  if (a.cls == XFLOAT_NAN) return "nan";
  if (a.cls == XFLOAT_INF) return a.neg ? "-inf" : "+inf";
  char buf[64];
  snprintf(buf, sizeof buf, "%c0x%016llx*2^%d", a.neg ? '-' : '+', (unsigned long long)a.sig,
           int(a.exp));
  return buf;
}

// Equal as values and in the sign of zero; every NaN equals every NaN.
bool Same(const XFloat &a, const XFloat &b) {
  if (a.cls != b.cls) return false;
  if (a.cls == XFLOAT_NAN) return true;
  if (a.cls == XFLOAT_INF) return a.neg == b.neg;
  return a.neg == b.neg && a.sig == b.sig && (a.sig == 0 || a.exp == b.exp);
}

TEST(XFloat, RoundingOfSumsAndDifferences) {
  const XFloat half = Raw(kTop, -64), quarter = Raw(kTop, -65);
  const XFloat big = Raw(kTop, 0);  // 2^63: its ulp is 1, the ulp below it 1/2
  struct Case {
    const char *what;
    XFloat a, b;
    bool subtract;
    XFloat want;
  } cases[] = {
      {"tie to even stays", big, half, false, big},
      {"tie to even rounds up", Raw(kTop | 1, 0), half, false, Raw(kTop | 2, 0)},
      {"below half drops", big, quarter, false, big},
      {"above half rounds up", big, Raw(0xC000000000000000u, -64), false, Raw(kTop | 1, 0)},
      {"carry out of the top", Raw(~uint64_t(0), 0), Raw(kTop, -63), false, Raw(kTop, 1)},
      {"tie at the carry", Raw(~uint64_t(0), 0), half, false, Raw(kTop, 1)},
      {"far below: sticky only", big, Raw(kTop, -300), false, big},
      {"same exponent", Raw(kTop | 1, 0), Raw(kTop | 3, 0), false, Raw(kTop | 2, 1)},
      // Subtraction across a power of two: the result lands in the binade below.
      {"tiny below 2^63", big, Raw(kTop, -300), true, big},
      {"tie below 2^63 to even", big, quarter, true, big},
      {"past the tie below 2^63", big, Raw(0xC000000000000000u, -65), true,
       Raw(~uint64_t(0), -1)},
      // 1/4 + 2^-65: one bit past the tie, shifted out of the window, where
      // only the sticky bit remembers it.
      {"sticky decides below 2^63", big, Raw(kTop | 1, -65), true, Raw(~uint64_t(0), -1)},
      {"exact cancellation", Raw(kTop | 5, -3), Raw(kTop | 5, -3), true, XFloat_Zero(false)},
      {"deep cancellation is exact", Raw(kTop | 5, 0), Raw(kTop | 4, 0), true, Raw(kTop, -63)},
      {"minus a larger one", Raw(kTop, 0), Raw(kTop, 1), true, Raw(kTop, 0, true)},
      {"negative plus positive", Raw(kTop, 2, true), Raw(kTop, 0), false, Raw(0xC000000000000000u, 1, true)},
  };
  for (const Case &c : cases) {
    XFloat got = c.subtract ? XFloat_Sub(c.a, c.b) : XFloat_Add(c.a, c.b);
    EXPECT_TRUE(Same(got, c.want)) << c.what << ": " << Show(got) << ", want " << Show(c.want);
  }
}

TEST(XFloat, RoundingOfProducts) {
  struct Case {
    const char *what;
    XFloat a, b, want;
  } cases[] = {
      // (2^32 + 1)^2 = 2^64 + 2^33 + 1: one bit too many, a tie, kept even.
      {"tie kept even", XFloat_FromInt(4294967297LL), XFloat_FromInt(4294967297LL),
       Raw(0x8000000100000000u, 1)},
      // (2^32 + 1)(2^32 + 3) = 2^64 + 2^34 + 3: a tie rounded up to even.
      {"tie rounded up", XFloat_FromInt(4294967297LL), XFloat_FromInt(4294967299LL),
       Raw(0x8000000200000002u, 1)},
      // (2^64 - 1)^2 = 2^128 - 2^65 + 1: the low half is only just above zero.
      {"low half below the tie", Raw(~uint64_t(0), 0), Raw(~uint64_t(0), 0),
       Raw(0xFFFFFFFFFFFFFFFEu, 64)},
      // (2^63 + 1)^2 = 2^126 + 2^64 + 1: the top bit of the product lies one
      // place lower, and the 1 falls below the last kept bit.
      {"product below 2^127", Raw(kTop | 1, 0), Raw(kTop | 1, 0), Raw(kTop | 2, 63)},
      {"signs", XFloat_FromInt(-3), XFloat_FromInt(5), XFloat_FromInt(-15)},
      {"negative zero", XFloat_FromInt(-3), XFloat_Zero(false), XFloat_Zero(true)},
      {"exact small", XFloat_FromDouble(0.5), XFloat_FromDouble(0.25), XFloat_FromDouble(0.125)},
  };
  for (const Case &c : cases) {
    XFloat got = XFloat_Mul(c.a, c.b);
    EXPECT_TRUE(Same(got, c.want)) << c.what << ": " << Show(got) << ", want " << Show(c.want);
  }
}

TEST(XFloat, ZerosInfinitiesAndNaNs) {
  const XFloat pz = XFloat_Zero(false), nz = XFloat_Zero(true), one = XFloat_FromInt(1);
  const XFloat pinf = XFloat_FromDouble(HUGE_VAL), ninf = XFloat_FromDouble(-HUGE_VAL);
  const XFloat nan = XFloat_FromDouble(std::nan(""));
  struct Case {
    const char *what;
    XFloat got, want;
  } cases[] = {
      {"+0 + -0", XFloat_Add(pz, nz), pz},
      {"-0 + -0", XFloat_Add(nz, nz), nz},
      {"-0 + +0", XFloat_Add(nz, pz), pz},
      {"-0 - +0", XFloat_Sub(nz, pz), nz},
      {"+0 - +0", XFloat_Sub(pz, pz), pz},
      {"1 - 1", XFloat_Sub(one, one), pz},
      {"-1 + 1", XFloat_Add(XFloat_FromInt(-1), one), pz},
      {"-0 + 1", XFloat_Add(nz, one), one},
      {"1 + -0", XFloat_Add(one, nz), one},
      {"-0 * -1", XFloat_Mul(nz, XFloat_FromInt(-1)), pz},
      {"inf + 1", XFloat_Add(pinf, one), pinf},
      {"1 - inf", XFloat_Sub(one, pinf), ninf},
      {"inf - inf", XFloat_Sub(pinf, pinf), nan},
      {"-inf + inf", XFloat_Add(ninf, pinf), nan},
      {"inf + inf", XFloat_Add(pinf, pinf), pinf},
      {"inf * -2", XFloat_Mul(pinf, XFloat_FromInt(-2)), ninf},
      {"0 * inf", XFloat_Mul(pz, pinf), nan},
      {"nan + 1", XFloat_Add(nan, one), nan},
      {"1 * nan", XFloat_Mul(one, nan), nan},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(Same(c.got, c.want)) << c.what << ": " << Show(c.got) << ", want " << Show(c.want);
}

TEST(XFloat, ConversionsInAndOut) {
  EXPECT_TRUE(Same(XFloat_FromDouble(1.0), Raw(kTop, -63)));
  EXPECT_TRUE(Same(XFloat_FromDouble(-0.75), Raw(0xC000000000000000u, -64, true)));
  EXPECT_TRUE(Same(XFloat_FromDouble(-0.0), XFloat_Zero(true)));
  EXPECT_TRUE(Same(XFloat_FromDouble(4.9406564584124654e-324), Raw(kTop, -1137)));  // 2^-1074
  EXPECT_TRUE(Same(XFloat_FromDouble(DBL_MIN), Raw(kTop, -1085)));                  // 2^-1022
  EXPECT_TRUE(Same(XFloat_FromDouble(DBL_MAX), Raw(~uint64_t(0) << 11, 1024 - 64)));
  EXPECT_TRUE(Same(XFloat_FromFloat(0.1f), Raw(uint64_t(13421773) << 40, -27 - 40)));
  EXPECT_TRUE(Same(XFloat_FromInt(INT64_MIN), Raw(kTop, 0, true)));
  EXPECT_TRUE(Same(XFloat_FromInt(-5), Raw(0xA000000000000000u, -61, true)));

  struct Case {
    XFloat x;
    int32_t want;
  } cases[] = {
      {XFloat_FromDouble(2147483647.9), INT32_MAX},
      {XFloat_FromDouble(2147483648.0), INT32_MIN},  // out of range: the x87's indefinite
      {XFloat_FromDouble(-2147483648.9), INT32_MIN},
      {XFloat_FromDouble(-2147483647.9), -2147483647},
      {XFloat_FromDouble(-2147483649.0), INT32_MIN},
      {XFloat_FromDouble(-0.7), 0},
      {XFloat_FromDouble(0.999), 0},
      {XFloat_FromDouble(-5.5), -5},
      {XFloat_FromDouble(1e30), INT32_MIN},
      {XFloat_FromDouble(HUGE_VAL), INT32_MIN},
      {XFloat_FromDouble(std::nan("")), INT32_MIN},
      {XFloat_FromDouble(1e-300), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(XFloat_ToInt32(c.x), c.want) << Show(c.x);
}

TEST(XFloat, Ordering) {
  const XFloat pz = XFloat_Zero(false), nz = XFloat_Zero(true);
  const XFloat pinf = XFloat_FromDouble(HUGE_VAL), ninf = XFloat_FromDouble(-HUGE_VAL);
  const XFloat nan = XFloat_FromDouble(std::nan(""));
  auto d = [](double v) { return XFloat_FromDouble(v); };
  struct Case {
    XFloat a, b;
    bool less;
  } cases[] = {
      {nz, pz, false},       {pz, nz, false},     {d(-1), nz, true},   {nz, d(1), true},
      {d(1), pz, false},     {d(2), d(3), true},  {d(3), d(2), false}, {d(-3), d(-2), true},
      {d(-2), d(-3), false}, {d(2), d(2), false}, {ninf, d(-1e300), true},
      {d(1e300), pinf, true}, {pinf, pinf, false}, {ninf, pinf, true}, {nan, d(1), false},
      {d(1), nan, false},    {d(0.5), d(0.75), true}, {d(-0.75), d(0.5), true},
  };
  for (const Case &c : cases) EXPECT_EQ(XFloat_Less(c.a, c.b), c.less) << Show(c.a) << " < " << Show(c.b);
}

#if LDBL_MANT_DIG == 64 && defined(__x86_64__)

// On the x87, long double is the arithmetic itself: every result must match.
XFloat FromLong(long double v) {
  if (std::isnan(v)) return XFloat_NaN();
  if (std::isinf(v)) return XFloat_Inf(std::signbit(v));
  if (v == 0) return XFloat_Zero(std::signbit(v));
  int e;
  long double m = std::frexp(std::fabs(v), &e);  // in [0.5, 1)
  return Raw(uint64_t(std::ldexp(m, 64)), e - 64, v < 0);
}

long double ToLong(const XFloat &a) {
  if (a.cls == XFLOAT_NAN) return NAN;
  if (a.cls == XFLOAT_INF) return a.neg ? -HUGE_VALL : HUGE_VALL;
  long double m = std::ldexp((long double)a.sig, a.exp);
  return a.neg ? -m : m;
}

// A random number with a full 64-bit significand, an exponent in a narrow
// band (so that sums meet every alignment) and a random sign; one in eight
// has its low bits cleared, which makes ties common.
XFloat RandomOperand(std::mt19937_64 &rng, int32_t exp_lo, int32_t exp_hi) {
  uint64_t sig = rng() | kTop;
  if (rng() % 8 == 0) sig &= ~uint64_t(0) << (rng() % 64);
  int32_t exp = exp_lo + int32_t(rng() % uint64_t(exp_hi - exp_lo + 1));
  return Raw(sig, exp, rng() & 1);
}

TEST(XFloat, MatchesTheX87OnRandomOperations) {
  std::mt19937_64 rng(20240611);
#ifdef ZQTX_SANITIZE_BUILD
  const int n = 200000;
#else
  const int n = 3000000;
#endif
  int bad = 0;
  for (int i = 0; i < n && bad < 10; i++) {
    XFloat a = RandomOperand(rng, -20, 20);
    // b near a's exponent most of the time, sometimes far below or above.
    int32_t gap = int32_t(rng() % 4 == 0 ? rng() % 200 : rng() % 70) - 8;
    XFloat b = RandomOperand(rng, a.exp - gap, a.exp - gap);
    if (rng() % 16 == 0) b = XFloat_Neg(a);  // exact cancellation
    long double la = ToLong(a), lb = ToLong(b);
    ASSERT_TRUE(Same(FromLong(la), a));
    struct {
      const char *op;
      XFloat got;
      long double want;
    } r[3] = {{"+", XFloat_Add(a, b), la + lb},
              {"-", XFloat_Sub(a, b), la - lb},
              {"*", XFloat_Mul(a, b), la * lb}};
    for (auto &c : r) {
      if (Same(c.got, FromLong(c.want))) continue;
      bad++;
      ADD_FAILURE() << Show(a) << " " << c.op << " " << Show(b) << " = " << Show(c.got)
                    << ", the x87 gives " << Show(FromLong(c.want));
    }
    bool less = XFloat_Less(a, b);
    if (less != (la < lb)) {
      bad++;
      ADD_FAILURE() << Show(a) << " < " << Show(b) << " gives " << less;
    }
  }
}

TEST(XFloat, ConversionsMatchTheX87) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; i++) {
    uint64_t bits = rng();
    double d;
    memcpy(&d, &bits, sizeof d);
    if (std::isnan(d)) continue;
    XFloat x = XFloat_FromDouble(d);
    ASSERT_TRUE(Same(x, FromLong((long double)d))) << d;
    // Truncation as the x87 stores an int32, out-of-range values included.
    long double scaled = (long double)d;
    if (i % 2) scaled = std::ldexp((long double)(int64_t(bits) >> (bits % 64)), -int(bits % 20));
    XFloat s = FromLong(scaled);
    int32_t want = scaled > -2147483649.0L && scaled < 2147483648.0L ? int32_t(scaled) : INT32_MIN;
    ASSERT_EQ(XFloat_ToInt32(s), want) << Show(s);
    int64_t k = int64_t(rng());
    ASSERT_TRUE(Same(XFloat_FromInt(k), FromLong((long double)k))) << k;
  }
}

#endif  // the x87

}  // namespace
