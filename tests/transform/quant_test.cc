/*
 * Checks the quantiser steps computed from a plane's coefficients. Most tests go through one
 * helper that turns coefficients and a quality into 64 steps, then compare these with fixed
 * numbers or with another plane's table; the last averages two ready tables.
 */
#include "transform/quant.h"

#include <gtest/gtest.h>

#include <vector>

#include "extra/whole_plane.h"

namespace {

std::vector<int32_t> Steps(const std::vector<int16_t> &coefs, float q) {
  // The -1 fill makes an entry the call leaves unwritten fail the comparisons.
  std::vector<int32_t> steps(64, -1);
  DCT_MakeQuantTabInput(coefs.data(), int(coefs.size() / 64), steps.data(), q);
  return steps;
}

TEST(QuantTable, StepsFromTheShareOfEachPosition) {
  std::vector<int16_t> one(64, 0);
  one[0] = 700;
  one[1] = -300;  // the magnitude counts
  struct Case {
    float q;
    // Magnitudes 700 and 300 give shares 0.7 and 0.3; at q 0 the steps match 10/0.7 = 14.28 and
    // 10/0.3 = 33.3, cut to 14 and 33.
    int32_t s0, s1, rest;
  } cases[] = {{0.0f, 14, 33, 32767}, {0.85f, 1, 1, 3374}, {0.8f, 1, 1, 7999},
               {0.9f, 1, 1, 1000},    {0.95f, 1, 1, 125},  {1.0f, 1, 1, 1},
               {0.68f, 1, 1, 32767}};
  for (const Case &c : cases) {
    std::vector<int32_t> s = Steps(one, c.q);
    EXPECT_EQ(s[0], c.s0) << c.q;
    EXPECT_EQ(s[1], c.s1) << c.q;
    for (int k = 2; k < 64; k++) ASSERT_EQ(s[k], c.rest) << c.q << " at " << k;
  }
}

TEST(QuantTable, OnlyDcCarriesMagnitude) {
  std::vector<int16_t> coefs(64 * 3, 0);
  coefs[0] = 100;
  coefs[64] = 50;
  coefs[128] = 25;
  struct Case {
    float q;
    int32_t dc;
  } cases[] = {{0.0f, 10}, {0.3f, 3}, {0.41f, 2}, {0.42f, 1}, {0.85f, 1}};
  for (const Case &c : cases) EXPECT_EQ(Steps(coefs, c.q)[0], c.dc) << c.q;
}

TEST(QuantTable, ScaledOrRepeatedPlanesGiveTheSameTable) {
  std::vector<int16_t> a(64 * 4), b, c;
  for (size_t i = 0; i < a.size(); i++) a[i] = int16_t((i * 37 % 101) - 50);
  // Values stay within -50..50, so four times them still fits int16_t and every share is
  // unchanged.
  for (int16_t v : a) b.push_back(int16_t(v * 4));
  c = a;
  c.insert(c.end(), a.begin(), a.end());
  EXPECT_EQ(Steps(a, 0.85f), Steps(b, 0.85f));
  EXPECT_EQ(Steps(a, 0.85f), Steps(c, 0.85f));
}

TEST(QuantTable, EmptyOrAllZeroPlanesTakeTheLargestStep) {
  std::vector<int16_t> zeros(64 * 2, 0), none;
  for (float q : {0.0f, 0.85f, 1.0f}) {
    // The same limits as for the empty positions of the first test.
    int32_t largest = q == 0.0f ? 32767 : q == 1.0f ? 1 : 3374;
    for (int32_t s : Steps(zeros, q)) ASSERT_EQ(s, largest) << q;
    std::vector<int32_t> steps(64, -1);
    DCT_MakeQuantTabInput(nullptr, 0, steps.data(), q);
    for (int32_t s : steps) ASSERT_EQ(s, largest) << q;
  }
}

TEST(QuantTable, ChromaAverage) {
  int32_t u[64], v[64], out[64];
  for (int k = 0; k < 64; k++) {
    u[k] = 14;
    v[k] = 33;
  }
  u[5] = 32767;
  v[5] = 32767;
  DCT_AverageQuantTabs(u, v, out);
  // (14 + 33) / 2 = 23.5 rounds down.
  EXPECT_EQ(out[0], 23);
  EXPECT_EQ(out[5], 32767);
}

}  // namespace
