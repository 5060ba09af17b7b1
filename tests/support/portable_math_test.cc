#include "support/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "encoder/quantise.h"

namespace {

// Relative distance, in units of 2^-52.
double Ulps(double got, double want) {
  if (got == want) return 0;
  return std::fabs(got - want) / std::fabs(want) / 0x1p-52;
}

TEST(PortableMath, Log2AgreesWithTheLibraryEverywhereItIsUsed) {
  // Powers of two, integers the coder's rate model meets, steps, and a
  // pseudo-random spread over many decades.
  for (int k = -60; k <= 60; k++) EXPECT_EQ(ZQTX_Log2(std::ldexp(1.0, k)), double(k)) << k;
  for (int m = 1; m < 70000; m++) ASSERT_LE(Ulps(ZQTX_Log2(m), std::log2(double(m))), 64) << m;
  uint64_t s = 12345;
  for (int i = 0; i < 200000; i++) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    double x = std::ldexp(1.0 + double(s >> 11) * 0x1p-53, int(s % 80) - 40);
    double want = std::log2(x);
    // Near 1 the result is near 0: compare absolutely there.
    if (std::fabs(want) < 1e-3)
      ASSERT_NEAR(ZQTX_Log2(x), want, 1e-18) << x;
    else
      ASSERT_LE(Ulps(ZQTX_Log2(x), want), 64) << x;
  }
  EXPECT_EQ(ZQTX_Log2(0.0), 0.0);
  EXPECT_EQ(ZQTX_Log2(-3.0), 0.0);
}

TEST(PortableMath, Exp2AndPowAgreeWithTheLibrary) {
  for (int k = -60; k <= 60; k++) EXPECT_EQ(ZQTX_Exp2(double(k)), std::ldexp(1.0, k)) << k;
  for (int i = -4000; i <= 4000; i++) {
    double x = i / 397.0;
    ASSERT_LE(Ulps(ZQTX_Exp2(x), std::exp2(x)), 64) << x;
  }
  // The quality scale: (1 - q)^0.55 for q in [0, 1].
  for (int i = 0; i < 1000; i++) {
    double b = 1.0 - i / 1000.0;
    ASSERT_LE(Ulps(ZQTX_Pow(b, 0.55), std::pow(b, 0.55)), 128) << b;
  }
  EXPECT_EQ(ZQTX_Pow(0.0, 0.55), 0.0);
}

// The encoder's transform basis is kept as constants: they are the formula's
// values rounded to float, as this machine's cos gives them.
TEST(PortableMath, TransformBasisIsTheFormula) {
  const double pi = 3.141592653589793;
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++) {
      double c = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16);
      EXPECT_EQ(ENC_BasisValue(u, x), float(c)) << u << " " << x;
    }
}

}  // namespace
