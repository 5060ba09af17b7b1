/*
 * Checks the byte histogram, the pair sorts and the Adler-32 sum against hand-counted results, a
 * standard-library reference sort and known checksums. The histogram fills a count array and a
 * symbol array in parallel, and the sorts then move both together, so a symbol stays beside its
 * count. Ties must keep their input order, which the symbol or value array makes visible. Buffers
 * are often prefilled with odd values so that an entry left unwritten, or written past the count,
 * shows up.
 */
#include "extra/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Ints = std::vector<int32_t>;

// Reference: a stable sort of the pairs by key, largest first.
void ReferenceSort(Ints *keys, Ints *vals) {
  // Indices are sorted instead of pairs, so one permutation serves both arrays. The comparator
  // reads *keys, which must therefore stay unchanged until the sort is over.
  std::vector<size_t> order(keys->size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*keys)[a] > (*keys)[b]; });
  // The results are gathered in fresh vectors because order still refers to positions in the old
  // arrays.
  Ints k, v;
  for (size_t i : order) {
    k.push_back((*keys)[i]);
    v.push_back((*vals)[i]);
  }
  *keys = k;
  *vals = v;
}

TEST(StatBufferTest, CountsBytesAndNumbersSymbols) {
  const std::string text = "abracadabra";
  // The fill values 77 and -3 must all be overwritten: counts start from zero inside the call, and
  // symbols become 0 to 255.
  Ints counts(256, 77), symbols(256, -3);
  ZQRLELZ_StatBuffer(counts.data(), symbols.data(),
                     reinterpret_cast<const uint8_t *>(text.data()), int(text.size()));
  Ints expect(256, 0);
  expect['a'] = 5;
  expect['b'] = 2;
  expect['r'] = 2;
  expect['c'] = 1;
  expect['d'] = 1;
  EXPECT_EQ(counts, expect);
  for (int i = 0; i < 256; i++) EXPECT_EQ(symbols[i], i);

  // 768 bytes wrap through the byte range three times. The counts from the first text are still in
  // the array, so a result of exactly 3 also shows that the call clears them.
  std::vector<uint8_t> all(256 * 3);
  for (size_t i = 0; i < all.size(); i++) all[i] = uint8_t(i);
  ZQRLELZ_StatBuffer(counts.data(), symbols.data(), all.data(), int(all.size()));
  EXPECT_EQ(counts, Ints(256, 3));
}

TEST(StatBufferTest, NoBytesGivesZeroCountsThatSortLeavesAlone) {
  // A negative length counts as no bytes, just like 0. With 256 equal keys the stable sort has
  // nothing to move.
  for (int len : {0, -5}) {
    Ints counts(256, 9), symbols(256, 9);
    uint8_t byte = 1;
    ZQRLELZ_StatBuffer(counts.data(), symbols.data(), &byte, len);
    Ints identity(256);
    std::iota(identity.begin(), identity.end(), 0);
    EXPECT_EQ(counts, Ints(256, 0));
    EXPECT_EQ(symbols, identity);
    ZQRLELZ_SortStats(counts.data(), symbols.data());
    EXPECT_EQ(counts, Ints(256, 0));
    EXPECT_EQ(symbols, identity);
  }
}

TEST(SortStatsTest, HistogramSortsByCountThenByteValue) {
  const std::string text = "abracadabra, abracadabra!";
  Ints counts(256), symbols(256);
  ZQRLELZ_StatBuffer(counts.data(), symbols.data(),
                     reinterpret_cast<const uint8_t *>(text.data()), int(text.size()));
  ZQRLELZ_SortStats(counts.data(), symbols.data());
  Ints head_counts(counts.begin(), counts.begin() + 9);
  Ints head_symbols(symbols.begin(), symbols.begin() + 9);
  // The 25 characters give 10 a, 4 b, 4 r, 2 c, 2 d and one each of space, '!' and ','. Equal
  // counts stay in byte order, as symbols start out ascending and the sort is stable. The ninth
  // pair is the first zero count, byte value 0.
  EXPECT_EQ(head_counts, (Ints{10, 4, 4, 2, 2, 1, 1, 1, 0}));
  EXPECT_EQ(head_symbols, (Ints{'a', 'b', 'r', 'c', 'd', ' ', '!', ',', 0}));
  // The zero counts follow in ascending byte value.
  for (int i = 9; i < 255; i++) EXPECT_LT(symbols[i], symbols[i + 1]);
}

TEST(SortStatsTest, SortsPairsLargestFirstKeepingTies) {
  struct Case {
    Ints keys, vals, sorted_keys, sorted_vals;
  } cases[] = {
      {{5, 7, 5, 7}, {0, 1, 2, 3}, {7, 7, 5, 5}, {1, 3, 0, 2}},
      {{3, 3, 3}, {9, 8, 7}, {3, 3, 3}, {9, 8, 7}},
      {{1, 2}, {0, 1}, {2, 1}, {1, 0}},
      {{0, 1, 0, 1, 0}, {0, 1, 2, 3, 4}, {1, 1, 0, 0, 0}, {1, 3, 0, 2, 4}},
      {{4}, {6}, {4}, {6}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    ZQRLELZ_SortStatsCnt(c.keys.data(), c.vals.data(), int(c.keys.size()));
    EXPECT_EQ(c.keys, c.sorted_keys);
    EXPECT_EQ(c.vals, c.sorted_vals);
  }
}

TEST(QuickSortStatsTest, SmallCountsCopyOrWriteNothing) {
  // The -1 in the outputs must survive a count of 0, while a count of 1 has to copy the pair
  // across even though there is nothing to sort.
  Ints in_k{42}, in_v{7}, out_k{-1}, out_v{-1};
  EXPECT_EQ(ZQRLELZ_QuickSortStats(in_k.data(), in_v.data(), out_k.data(), out_v.data(), 0), 0);
  EXPECT_EQ(out_k, Ints{-1});
  EXPECT_EQ(out_v, Ints{-1});
  EXPECT_EQ(ZQRLELZ_QuickSortStats(in_k.data(), in_v.data(), out_k.data(), out_v.data(), 1), 0);
  EXPECT_EQ(out_k, Ints{42});
  EXPECT_EQ(out_v, Ints{7});
}

// Against a reference stable sort: both the output and the input arrays end
// up sorted, and nothing past count is touched.
TEST(QuickSortStatsTest, MatchesStableSortOnBothArrays) {
  std::mt19937 rng(1);
  struct Case {
    const char *name;
    Ints keys;
  };
  std::vector<Case> cases;
  Ints few(2000), wide(2000), extreme(500), powers;
  // Only the keys 0 to 3 occur among 2000 entries, which gives long ties.
  for (auto &k : few) k = int32_t(rng() % 4);
  for (auto &k : wide) k = int32_t(rng() & 0x7FFFFFFF);
  // Keys across the whole int range: max - min does not fit in an int.
  const int32_t picks[] = {INT_MIN, INT_MIN + 1, -1, 0, 1, INT_MAX - 1, INT_MAX};
  for (auto &k : extreme) k = picks[rng() % 7];
  // Powers up to 1 << 30 and their predecessors put keys on both sides of the bit boundaries.
  for (int b = 0; b < 31; b++) powers.push_back(int32_t(1) << b);
  for (int b = 0; b < 31; b++) powers.push_back((int32_t(1) << b) - 1);
  cases.push_back({"few distinct", few});
  cases.push_back({"wide", wide});
  cases.push_back({"extreme", extreme});
  cases.push_back({"powers of two", powers});
  cases.push_back({"all equal", Ints(300, 12)});

  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t n = c.keys.size();
    Ints in_k = c.keys, in_v(n);
    // The values are the original positions, so a swapped tie shows in them although the keys look
    // right.
    std::iota(in_v.begin(), in_v.end(), 0);
    Ints expect_k = in_k, expect_v = in_v;
    ReferenceSort(&expect_k, &expect_v);
    // One extra pair lies behind both arrays while only n is passed. The guard keys must keep -77
    // and -99, and the extra pairs come off before the n sorted entries are compared.
    in_k.push_back(-77);
    in_v.push_back(-77);
    Ints out_k(n + 1, -99), out_v(n + 1, -99);
    EXPECT_EQ(ZQRLELZ_QuickSortStats(in_k.data(), in_v.data(), out_k.data(), out_v.data(), int(n)), 0);
    EXPECT_EQ(out_k.back(), -99);
    EXPECT_EQ(in_k.back(), -77);
    out_k.pop_back();
    out_v.pop_back();
    in_k.pop_back();
    in_v.pop_back();
    EXPECT_EQ(out_k, expect_k);
    EXPECT_EQ(out_v, expect_v);
    EXPECT_EQ(in_k, expect_k);
    EXPECT_EQ(in_v, expect_v);
  }
}

// The default start of 1 is Adler-32's initial value; passing an earlier result continues that
// sum.
uint32_t Adler(const std::string &s, uint32_t start = 1) {
  return ZQRLELZ_DataAdler32(reinterpret_cast<const uint8_t *>(s.data()), int(s.size()), start);
}

TEST(Adler32Test, MatchesPublishedValues) {
  EXPECT_EQ(Adler("Wikipedia"), 0x11E60398u);
  // By hand: the low sum is 1 + 97 + 98 + 99 = 295 (0x127), the high sum 98 + 196 + 295 = 589
  // (0x24D).
  EXPECT_EQ(Adler("abc"), 0x024D0127u);
  EXPECT_EQ(Adler("The quick brown fox jumps over the lazy dog"), 0x5BDC0FDAu);
  EXPECT_EQ(Adler(""), 1u);
  // Long enough for both sums to wrap many times (value from zlib's adler32).
  EXPECT_EQ(Adler(std::string(100000, '\xFF')), 0x149A302Cu);
}

TEST(Adler32Test, NoBytesKeepTheRunningValue) {
  for (uint32_t v : {0u, 1u, 0x11E60398u, 0xFFF0FFF0u})
    for (int len : {0, -1}) EXPECT_EQ(ZQRLELZ_DataAdler32(nullptr, len, v), v);
}

TEST(Adler32Test, ContinuesFromARunningValue) {
  std::mt19937 rng(2);
  std::string data(20000, '\0');
  for (auto &c : data) c = char(rng());
  uint32_t whole = Adler(data);
  // The first part's sum is the start value for the second. Cuts at 0 and at data.size() leave one
  // part empty, which must not change the result.
  for (size_t cut : {size_t(0), size_t(1), size_t(5551), size_t(5552), size_t(12345), data.size()}) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Adler(data.substr(cut), Adler(data.substr(0, cut))), whole);
  }
}

}  // namespace
