// The own encoder's narrowing of each position's range: outlying values
// that cost every block a model bit are moved in when the error they add is
// worth less than the bits, and nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/quantise.h"

namespace {

// Steps of file step 1 everywhere, one squared step worth `lambda` per bit,
// stored values multiples of 2^shift at position `at`, of 1 elsewhere.
ENC_PlaneSteps Steps(int at, int shift, double lambda) {
  ENC_PlaneSteps st = {};
  for (int p = 0; p < 64; p++) {
    st.pos[p] = {1.0, 1, 0, 0.0, 0.0};
    st.lambda[p] = lambda;
  }
  st.pos[at].shift = shift;
  st.pos[at].e = double(1 << shift);
  return st;
}

struct Range {
  int lo, hi;
};

Range RangeAt(const std::vector<std::vector<int16_t>> &planes, int p) {
  Range r{0, 0};
  for (const auto &pl : planes)
    for (size_t b = 0; b < pl.size() / 64; b++) {
      r.lo = std::min<int>(r.lo, pl[b * 64 + p]);
      r.hi = std::max<int>(r.hi, pl[b * 64 + p]);
    }
  return r;
}

TEST(NarrowRanges, OutliersMoveOnlyWhereTheBitsPayForTheirError) {
  // 40 blocks across, 25 rows: the picture is 315 x 193, so its last block
  // column and row are cut by the margin.
  const int n = 1000, across = 40, pw = 315, ph = 193;
  const int kInside = 5 * across + 7;
  // The outer lines of the picture weigh more than the rest: a value moved
  // in a block on them, on any side, counts four times.
  const int kEdges[] = {7, 5 * across, 5 * across + 39, 24 * across + 3};
  struct Case {
    const char *what;
    int planes, pos, shift;
    int outlier_plane, block, outlier;  // one block of one plane holds it
    double weight;
    // Worked out by hand from the costs: squared grid steps moved times the
    // squared unit, against depth saved times blocks times weight.
    int want_lo, want_hi, want_outlier;
    int64_t want_saved;
  } cases[] = {
      // Inliers -3..3, one 40: depth 6. Window [-3, 4] (depth 3) moves it 36
      // steps for 1296, saving 3000; depth 4 gains only 2000 - 784, depth 2
      // would move hundreds of inliers.
      {"one outlier, paid for", 1, 5, 0, 0, kInside, 40, 1.0, -3, 4, 4, 3 * n},
      // At a tenth of the weight no window pays: depth 5 saves 100 for 144.
      {"one outlier, too dear", 1, 5, 0, 0, kInside, 40, 0.1, -3, 40, 40, 0},
      // Low outlier: window [-4, 3] is the mirror of the first.
      {"low outlier", 1, 12, 0, 0, kInside, -40, 1.0, -4, 3, -4, 3 * n},
      // Multiples of 4 (grid -2..2) and 60 (grid 15): depth 7. Depth 6 holds
      // grid [-2, 13] for 2 x 2 grid steps of 4, 64 against 1000; depth 5
      // ([-2, 5]) costs 1600 against 2000.
      {"grid of 4", 1, 9, 2, 0, kInside, 60, 1.0, -8, 52, 52, 1 * n},
      // Chroma's two planes share the depths: the outlier in the second
      // narrows both, and the saving counts both planes' blocks (at half
      // the weight, twice the blocks weigh as one plane's did).
      {"two planes", 2, 20, 0, 1, kInside, 40, 0.5, -3, 4, 4, 3 * 2 * n},
      // No outlier: halving -3..3 to depth 2 would move 6 x 143 squared
      // steps for 500.
      {"nothing to narrow", 1, 33, 0, 0, kInside, 0, 0.5, -3, 3, 0, 0},
      // The first case's outlier in an edge block of each side: its move
      // counts four times, so [-3, 4] (4 x 1296 for 3000) and [-3, 12]
      // (4 x 784 for 2000) no longer pay, and only [-3, 28] does (4 x 144
      // for 1000).
      {"edge: bottom row", 1, 5, 0, 0, kEdges[0], 40, 1.0, -3, 28, 28, 1 * n},
      {"edge: first column", 1, 5, 0, 0, kEdges[1], 40, 1.0, -3, 28, 28, 1 * n},
      {"edge: last column", 1, 5, 0, 0, kEdges[2], 40, 1.0, -3, 28, 28, 1 * n},
      {"edge: top row", 1, 5, 0, 0, kEdges[3], 40, 1.0, -3, 28, 28, 1 * n},
  };
  for (const Case &c : cases) {
    std::vector<std::vector<int16_t>> planes(size_t(c.planes), std::vector<int16_t>(64 * n, 0));
    const int mult = 1 << c.shift;
    for (auto &pl : planes)
      for (int b = 0; b < n; b++) {
        pl[size_t(b) * 64 + c.pos] = int16_t(c.shift ? mult * ((b % 5) - 2) : (b % 7) - 3);
        // The DC (position 0) is left alone whatever its spread.
        pl[size_t(b) * 64] = int16_t(b % 3 ? 2000 : -2000);
      }
    planes[size_t(c.outlier_plane)][size_t(c.block) * 64 + size_t(c.pos)] = int16_t(c.outlier);
    const auto before = planes;
    std::vector<int16_t *> ptrs;
    for (auto &pl : planes) ptrs.push_back(pl.data());
    int64_t saved =
        ENC_NarrowRanges(ptrs.data(), c.planes, n, across, pw, ph, Steps(c.pos, c.shift, 1.0),
                         c.weight);
    EXPECT_EQ(saved, c.want_saved) << c.what;
    Range r = RangeAt(planes, c.pos);
    EXPECT_EQ(r.lo, c.want_lo) << c.what;
    EXPECT_EQ(r.hi, c.want_hi) << c.what;
    EXPECT_EQ(planes[size_t(c.outlier_plane)][size_t(c.block) * 64 + size_t(c.pos)], c.want_outlier) << c.what;
    // Every other value is as it was, and the grid holds.
    for (size_t k = 0; k < planes.size(); k++)
      for (int b = 0; b < n; b++)
        for (int p = 0; p < 64; p++) {
          if (k == size_t(c.outlier_plane) && b == c.block && p == c.pos) continue;
          ASSERT_EQ(planes[k][size_t(b) * 64 + p], before[k][size_t(b) * 64 + p])
              << c.what << ": plane " << k << " block " << b << " position " << p;
        }
    EXPECT_EQ(planes[size_t(c.outlier_plane)][size_t(c.block) * 64 + size_t(c.pos)] % mult, 0) << c.what;
  }
}

// Weight 0 is the encoder without narrowing: nothing moves, even an outlier
// inside the picture.
TEST(NarrowRanges, ZeroWeightLeavesEveryValue) {
  std::vector<int16_t> pl(64 * 50);
  for (size_t i = 0; i < pl.size(); i++) pl[i] = int16_t((i * 37) % 401) - 200;
  pl[64 * 23 + 10] = 30000;
  const auto before = pl;
  int16_t *p = pl.data();
  EXPECT_EQ(ENC_NarrowRanges(&p, 1, 50, 10, 80, 40, Steps(10, 0, 1.0), 0.0), 0);
  EXPECT_EQ(pl, before);
}

// The blocks are shared among threads in parts, each counting on its own:
// planes large enough to be split (with outliers in parts of either plane,
// edge blocks on every side, a grid of 4 at one position) move the same
// values and save the same bits on any number of threads.
TEST(NarrowRanges, AnyThreadCountMovesTheSameValues) {
  const int across = 160, rows = 100, n = across * rows;  // 16000 blocks a plane
  uint32_t seed = 5;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::vector<std::vector<int16_t>> start(2, std::vector<int16_t>(size_t(n) * 64));
  for (auto &pl : start)
    for (size_t i = 0; i < pl.size(); i++) {
      const int p = int(i % 64);
      const int spread = p < 8 ? 40 : 6;
      int v = next() % 7 == 0 ? int(next() % uint32_t(2 * spread + 1)) - spread : 0;
      if (next() % 20000 == 0) v = (next() % 2 ? 1 : -1) * int(100 + next() % 400);  // outliers
      if (p == 10) v *= 4;  // multiples of 4 there
      pl[i] = int16_t(v);
    }
  ENC_PlaneSteps st = Steps(10, 2, 50.0);
  std::vector<std::vector<int16_t>> one;
  int64_t saved_one = 0;
  for (int threads : {1, 2, 3, 7}) {
    SCOPED_TRACE(threads);
    auto planes = start;
    int16_t *ptrs[2] = {planes[0].data(), planes[1].data()};
    const int64_t saved =
        ENC_NarrowRanges(ptrs, 2, n, across, across * 8 - 3, rows * 8 - 5, st, 0.08, threads);
    if (threads == 1) {
      one = planes;
      saved_one = saved;
      EXPECT_GT(saved, 0);     // something was narrowed
      EXPECT_NE(planes, start);
    } else {
      EXPECT_EQ(saved, saved_one);
      EXPECT_EQ(planes, one);
    }
  }
}

}  // namespace
