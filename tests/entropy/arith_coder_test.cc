#include "entropy/arith_coder.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
