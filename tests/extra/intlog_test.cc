#include "extra/intlog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

struct LogCase {
  int v;
  int up, upe, upq, l256, l256b;  // log2up, log2upe, log2upq, log256up, log256up2
};

// Worked values, then the extremes of the int range.
const LogCase kCases[] = {
    {0, 0, 0, 0, 0, 0},
    {1, 0, 0, 0, 0, 1},
    {2, 1, 2, 4, 0, 1},
    {3, 2, 2, 4, 0, 1},
    {4, 2, 2, 4, 0, 1},
    {5, 3, 4, 4, 0, 1},
    {16, 4, 4, 4, 0, 1},
    {17, 5, 6, 8, 0, 1},
    {255, 8, 8, 8, 0, 1},
    {256, 8, 8, 8, 1, 2},
    {257, 9, 10, 12, 1, 2},
    {65280, 16, 16, 16, 1, 2},
    {65281, 16, 16, 16, 2, 2},
    {65535, 16, 16, 16, 2, 2},
    {65536, 16, 16, 16, 2, 3},
    {16711680, 24, 24, 24, 2, 3},
    {16711681, 24, 24, 24, 3, 3},
    {(1 << 24) - 1, 24, 24, 24, 3, 3},
    {1 << 24, 24, 24, 24, 3, 4},
    {(1 << 28) + 1, 29, 30, 32, 3, 4},
    {(1 << 29) + 1, 30, 30, 32, 3, 4},
    {1 << 30, 30, 30, 32, 3, 4},
    {(1 << 30) + 1, 31, 32, 32, 3, 4},
    {INT_MAX - 254, 31, 32, 32, 3, 4},
    {INT_MAX - 2, 31, 32, 32, 3, 4},
    {INT_MAX, 31, 32, 32, 3, 4},
    {-1, 0, 0, 0, 0, 4},
    {-256, 0, 0, 0, 0, 4},
    {INT_MIN, 0, 0, 0, 0, 4},
};

TEST(IntLogTest, Table) {
  for (const LogCase &c : kCases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(log2up(c.v), c.up);
    EXPECT_EQ(log2upe(c.v), c.upe);
    EXPECT_EQ(log2upq(c.v), c.upq);
    EXPECT_EQ(log256up(c.v), c.l256);
    EXPECT_EQ(log256up2(c.v), c.l256b);
  }
}

// Each routine against its closed-form definition, on every small value and
// around every power of two up to the top of the range.
TEST(IntLogTest, AgreesWithDefinitions) {
  std::vector<int64_t> values;
  for (int v = -300; v <= 70000; v++) values.push_back(v);
  for (int b = 17; b <= 31; b++)
    for (int d = -2; d <= 2; d++) values.push_back((int64_t(1) << b) + d);
  for (int64_t k = 1; k <= 3; k++) {
    int64_t t = 255;
    for (int64_t i = 0; i < k; i++) t *= 256;
    for (int d = -1; d <= 1; d++) values.push_back(t + d);
  }
  for (int64_t v : values) {
    if (v > INT_MAX) continue;
    int iv = int(v);
    int k2 = 0;
    while ((int64_t(1) << k2) < v) k2++;  // smallest k with 2^k >= v
    int k256 = 0;
    for (int64_t t = 255; t < v; t *= 256) k256++;  // smallest k with v <= 255 * 256^k
    int bytes = 0;
    for (int64_t t = 1; t <= v; t *= 256) bytes++;  // smallest k with v < 256^k
    ASSERT_EQ(log2up(iv), k2) << v;
    ASSERT_EQ(log2upe(iv), (k2 + 1) / 2 * 2) << v;
    ASSERT_EQ(log2upq(iv), (k2 + 3) / 4 * 4) << v;
    ASSERT_EQ(log256up(iv), k256) << v;
    if (v >= 0) {
      ASSERT_EQ(log256up2(iv), bytes) << v;
    }
  }
}

}  // namespace
