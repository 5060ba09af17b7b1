#include "entropy/arith_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "extra/coder_families.h"
#include "extra/current_coder.h"

namespace {

// The ends of the current coder's interval.
uint32_t Low() { return WHUFF_Current().lo; }
uint32_t High() { return WHUFF_Current().lo + WHUFF_Current().range; }

class ArithCoder : public ::testing::Test {
 protected:
  void SetUp() override { WArith2_SetupDivTab(); }
};

TEST_F(ArithCoder, ProbabilityTableTellingValues) {
  struct Case {
    int c0, c1;
    uint16_t p0;
  } cases[] = {{0, 0, 32768}, {1, 0, 43690}, {0, 1, 21845}, {255, 0, 65280}, {0, 255, 255}};
  for (const Case &c : cases) {
    EXPECT_EQ(warith2_divtab[c.c0 + 256 * c.c1], c.p0) << c.c0 << "," << c.c1;
    EXPECT_EQ(warith2_divtab2[c.c0 + 256 * c.c1], uint32_t(c.p0) << 16);
  }
  for (int i = 0; i < 65536; i++) ASSERT_GT(warith2_divtab[i], 0);
}

TEST_F(ArithCoder, CountUpdateHalvesOnOverflow) {
  struct Case {
    uint8_t c0, c1;
    int bit;
    uint8_t e0, e1;
  } cases[] = {{37, 255, 1, 18, 128}, {255, 9, 0, 128, 4}, {255, 255, 1, 127, 128},
               {3, 4, 1, 3, 5},       {3, 4, 0, 4, 4}};
  for (const Case &c : cases) {
    uint8_t m[2] = {c.c0, c.c1};
    WArith2_Update(m, 0, c.bit);
    EXPECT_EQ(m[0], c.e0);
    EXPECT_EQ(m[1], c.e1);
  }
}

TEST_F(ArithCoder, FirstBitFromInitialState) {
  uint8_t buf[8];
  WHUFF_SetupEncode(buf, sizeof buf);
  WHUFF_OutputBit(0, 32768);
  EXPECT_EQ(Low(), 0u);
  EXPECT_EQ(High(), 0x7FFFFFFFu);
  WHUFF_SetupEncode(buf, sizeof buf);
  WHUFF_OutputBit(1, 32768);
  EXPECT_EQ(Low(), 0x80000000u);
  EXPECT_EQ(High(), 0xFFFFFFFFu);
  EXPECT_EQ(WHUFF_Position(buf), 0u);
}

TEST_F(ArithCoder, SixteenBitWorkedExample) {
  const int bits[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
  const uint16_t p0s[16] = {32768, 21845, 16384, 13107, 10922, 18724, 24576, 29127,
                            32768, 29789, 27306, 25206, 23405, 26214, 28672, 30840};
  uint8_t model[2] = {0, 0};
  uint8_t buf[16] = {};
  WHUFF_SetupEncode(buf, sizeof buf);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(WArith2_Predict(model, 0), p0s[i]) << "bit " << i;
    WHUFF_OutputModelBit(model, 0, bits[i]);
    if (i == 8) {
      EXPECT_EQ(WHUFF_Position(buf), 1u);
    }
  }
  EXPECT_EQ(Low(), 0x7BA49300u);
  EXPECT_EQ(High(), 0xC850BDFFu);
  WHUFF_FlushWBits();
  ASSERT_EQ(WHUFF_Position(buf), 5u);
  const uint8_t expect[5] = {0xCD, 0x2A, 0x7B, 0xA4, 0x93};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), std::vector<uint8_t>(expect, expect + 5));
  EXPECT_EQ(model[0], 8);
  EXPECT_EQ(model[1], 8);
  // A second flush writes nothing.
  WHUFF_FlushWBits();
  EXPECT_EQ(WHUFF_Position(buf), 5u);

  // Decoding from exactly five bytes: the look-ahead reads zeros past them,
  // and whatever follows in memory must not matter.
  for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
    uint8_t in[9] = {0xCD, 0x2A, 0x7B, 0xA4, 0x93, fill, fill, fill, fill};
    uint8_t dm[2] = {0, 0};
    WHUFF_SetupDecode(in, 5);
    for (int i = 0; i < 16; i++) EXPECT_EQ(WHUFF_InputModelBit(dm, 0), bits[i]) << i;
    EXPECT_EQ(WHUFF_Position(in), 6u);  // one byte of look-ahead past the stream
    EXPECT_EQ(dm[0], 8);
    EXPECT_EQ(dm[1], 8);
  }
}

TEST_F(ArithCoder, ThirtyTwoZerosFlushFourZeroBytes) {
  uint8_t model[2] = {0, 0};
  uint8_t buf[8];
  WHUFF_SetupEncode(buf, sizeof buf);
  for (int i = 0; i < 32; i++) WHUFF_OutputModelBit(model, 0, 0);
  EXPECT_EQ(WHUFF_Position(buf), 0u);
  EXPECT_EQ(Low(), 0u);
  EXPECT_EQ(High(), 0x07C17CE2u);
  WHUFF_FlushWBits();
  ASSERT_EQ(WHUFF_Position(buf), 4u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(buf[i], 0);
}

TEST_F(ArithCoder, EmptyStreamAndBoundedBuffers) {
  uint8_t buf[4] = {1, 2, 3, 4};
  WHUFF_SetupEncode(buf, sizeof buf);
  WHUFF_FlushWBits();
  EXPECT_EQ(WHUFF_Position(buf), 0u);
  EXPECT_EQ(buf[0], 1);

  // A buffer too small: nothing is written past it, the needed size is known.
  uint8_t small[3] = {0, 0, 0};
  uint8_t model[2] = {0, 0};
  WHUFF_SetupEncode(small, 2);
  for (int i = 0; i < 16; i++) WHUFF_OutputModelBit(model, 0, (i / 4) & 1 ? 0 : 1);
  WHUFF_FlushWBits();
  EXPECT_EQ(WHUFF_Position(small), 5u);
  EXPECT_EQ(small[2], 0);
}

TEST_F(ArithCoder, RandomRoundTripWithExplicitAndModelBits) {
  std::vector<uint8_t> buf(1 << 16);
  std::vector<int> bits;
  uint32_t seed = 12345;
  for (int i = 0; i < 50000; i++) {
    seed = seed * 1103515245u + 12345u;
    bits.push_back((seed >> 16) % 7 == 0);
  }
  std::vector<uint8_t> model(64, 0);
  WHUFF_SetupEncode(buf.data(), buf.size());
  for (size_t i = 0; i < bits.size(); i++) {
    if (i % 3 == 0)
      WHUFF_OutputBit(bits[i], uint16_t(1000 + i % 60000));
    else
      WHUFF_OutputModelBit(model.data(), int(i % 32), bits[i]);
  }
  WHUFF_FlushWBits();
  size_t len = WHUFF_Position(buf.data());
  ASSERT_LT(len, buf.size());
  std::fill(model.begin(), model.end(), 0);
  WHUFF_SetupDecode(buf.data(), len);
  for (size_t i = 0; i < bits.size(); i++) {
    int b = i % 3 == 0 ? WHUFF_InputBit(uint16_t(1000 + i % 60000))
                       : WHUFF_InputModelBit(model.data(), int(i % 32));
    ASSERT_EQ(b, bits[i]) << i;
  }
  EXPECT_LE(WHUFF_Position(buf.data()), len + 4);
}


// The multiplier form: a multiplier per bit (WHUFF_BitMultiplier) and a
// run coded from them. Every probability the model can give, with either
// bit, narrows to exactly the widths of WHUFF_EncodeBit, at every width the
// coder can hold between bits.
TEST_F(ArithCoder, MultiplierNarrowsAsTheProduct) {
  std::mt19937 rng(3);
  std::vector<uint32_t> ranges = {1, 2, 255, 256, 0xFFFFu, 0x10000u, 0xFFFFFFu, 0x1000000u,
                                  0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (int i = 0; i < 200; i++) ranges.push_back(rng() | 1u);
  for (int i = 0; i < 200; i++) ranges.push_back(rng() >> (rng() % 32));
  for (uint32_t range : ranges) {
    if (range == 0) continue;
    for (int i = 0; i < 65536; i += 1 + int(rng() % 97)) {
      uint32_t p0 = warith2_divtab[i];
      uint32_t r0 = uint32_t((uint64_t(range) * (p0 << 16)) >> 32);
      ASSERT_EQ(WHUFF_NarrowBy(range, WHUFF_BitMultiplier(p0, 0)), r0) << range << " " << p0;
      ASSERT_EQ(WHUFF_NarrowBy(range, WHUFF_BitMultiplier(p0, 1)), range - 1 - r0)
          << range << " " << p0;
      ASSERT_EQ(uint32_t(WHUFF_BitMultiplier(p0, 1)), 0xFFFFFFFFu);
      ASSERT_EQ(uint32_t(WHUFF_BitMultiplier(p0, 0)), 0u);
    }
  }
}

// Runs give the bytes, the ends and the needed size of the one-bit
// operations: over random and skewed bits and probabilities, into buffers
// large enough and buffers that end anywhere in the stream, and with the
// run cut into pieces.
TEST_F(ArithCoder, RunsGiveTheBytesOfOneBitAtATime) {
  std::mt19937 rng(11);
  struct Source {
    const char *what;
    int one_in;  // a bit is one with odds 1 / one_in, 0: half
    bool extreme;  // probabilities near the table's ends only
  } sources[] = {{"even", 0, false}, {"skewed", 20, false}, {"ones", 1, true},
                 {"rare ones at extreme odds", 50, true}};
  for (const Source &src : sources) {
    SCOPED_TRACE(src.what);
    const size_t n = 20000;
    std::vector<uint32_t> bits(n), p0s(n);
    for (size_t i = 0; i < n; i++) {
      bits[i] = src.one_in == 0 ? rng() & 1 : src.one_in == 1 ? 1 : rng() % uint32_t(src.one_in) == 0;
      p0s[i] = src.extreme ? (rng() & 1 ? warith2_divtab[255] : warith2_divtab[255 * 256])
                           : warith2_divtab[rng() & 0xFFFF];
    }
    std::vector<uint8_t> want(n + 64, 0xAA);  // a bit costs at most about a byte
    WHUFF_Coder ref;
    WHUFF_SetupEncode(ref, want.data(), want.size());
    for (size_t i = 0; i < n; i++) WHUFF_EncodeBit(ref, int(bits[i]), p0s[i] << 16);
    WHUFF_FlushWBits(ref);
    size_t len = WHUFF_Position(ref, want.data());
    ASSERT_LT(len, want.size());
    std::vector<uint64_t> m(n);
    for (size_t i = 0; i < n; i++) m[i] = WHUFF_BitMultiplier(p0s[i], bits[i]);
    for (size_t size : {want.size(), len, len - 1, size_t(3), size_t(0)}) {
      SCOPED_TRACE(size);
      std::vector<uint8_t> got(want.size(), 0xAA);
      WHUFF_Coder c;
      WHUFF_SetupEncode(c, got.data(), size);
      for (size_t i = 0; i < n;) {
        size_t piece = std::min(n - i, size_t(1 + rng() % 700));
        WHUFF_EncodeRun(c, m.data() + i, piece);
        i += piece;
      }
      WHUFF_FlushWBits(c);
      EXPECT_EQ(WHUFF_Position(c, got.data()), len);
      size_t kept = std::min(size, len);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(kept), want.begin()));
      // Nothing past the buffer's end is written.
      EXPECT_TRUE(std::all_of(got.begin() + long(std::min(size, got.size())), got.end(),
                              [](uint8_t b) { return b == 0xAA; }));
    }
  }
}

// The model step gives the multiplier of the pair's counts and updates
// them as WArith2_UpdatePair does, halving at 255.
TEST_F(ArithCoder, ModelStepCountsAndHalves) {
  struct Case {
    uint8_t c0, c1;
    uint32_t bit;
    uint8_t e0, e1;
  } cases[] = {{0, 0, 0, 1, 0}, {0, 0, 1, 0, 1}, {254, 3, 0, 255, 3}, {255, 9, 0, 128, 4},
               {37, 255, 1, 18, 128}, {255, 255, 0, 128, 127}, {255, 255, 1, 127, 128}};
  for (const Case &c : cases) {
    uint8_t pair[2] = {c.c0, c.c1};
    uint64_t m = WArith2_ModelBit(pair, c.bit);
    EXPECT_EQ(m, WHUFF_BitMultiplier(warith2_divtab[c.c0 + 256 * c.c1], c.bit));
    EXPECT_EQ(pair[0], c.e0);
    EXPECT_EQ(pair[1], c.e1);
  }
}

TEST_F(ArithCoder, StepTableIsTheDecoderUpdate) {
  // Telling pairs, halvings among them, against the counts written out.
  struct Case {
    uint8_t c0, c1;
    int bit;
    uint8_t e0, e1;
  } cases[] = {{0, 0, 0, 1, 0},       {0, 0, 1, 0, 1},       {254, 3, 0, 255, 3},
               {255, 9, 0, 128, 4},   {37, 255, 1, 18, 128}, {255, 255, 0, 128, 127},
               {255, 255, 1, 127, 128}};
  for (const Case &c : cases) {
    uint32_t got = warith2_nextstate[2 * (c.c0 + 256 * c.c1) + c.bit];
    uint32_t counts = c.e0 + 256u * c.e1;
    EXPECT_EQ(got, counts | uint32_t(warith2_divtab[counts]) << 16)
        << int(c.c0) << "," << int(c.c1) << " bit " << c.bit;
  }
  // Every entry, with any p0 in the state's upper half.
  for (uint32_t counts = 0; counts < 65536; counts++)
    for (int bit = 0; bit < 2; bit++)
      ASSERT_EQ(warith2_nextstate[2 * counts + bit],
                WArith2_NextState(counts | uint32_t(warith2_divtab[counts ^ 0x5A5A]) << 16, bit))
          << counts << " bit " << bit;
}

}  // namespace
