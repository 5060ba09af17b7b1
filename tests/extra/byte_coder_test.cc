#include "extra/byte_coder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "entropy/arith_coder.h"
#include "extra/current_coder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SelfTestRun {
  int result;
  std::string out;
  Bytes work;
};

// Runs the self-test with a work buffer of work_size bytes filled with fill,
// followed by a guard area of the same fill that must stay untouched.
SelfTestRun RunSelfTest(const Bytes &in, size_t work_size, uint8_t fill = 0xA5) {
  const size_t guard = 64;
  SelfTestRun run;
  run.work.assign(work_size + guard, fill);
  testing::internal::CaptureStdout();
  run.result = WArith2_EncodeData(in.data(), run.work.data(), unsigned(in.size()), work_size);
  run.out = testing::internal::GetCapturedStdout();
  for (size_t i = work_size; i < run.work.size(); i++)
    EXPECT_EQ(run.work[i], fill) << "written past the work buffer at " << i;
  run.work.resize(work_size);
  EXPECT_EQ(warith2_model, nullptr);
  return run;
}

SelfTestRun RunSelfTest(const Bytes &in) {
  return RunSelfTest(in, WArith2_CodedSizeBound(in.size()));
}

// Bytes the encoder wrote: where two runs on differently filled buffers part.
size_t StreamLength(const Bytes &in) {
  SelfTestRun a = RunSelfTest(in, WArith2_CodedSizeBound(in.size()), 0x00);
  SelfTestRun b = RunSelfTest(in, WArith2_CodedSizeBound(in.size()), 0xFF);
  size_t len = 0;
  while (len < a.work.size() && a.work[len] == b.work[len]) len++;
  return len;
}

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &v : b) v = uint8_t(rng());
  return b;
}

// Picks every bit as the less likely one under the coder's own model, so
// each bit costs at least one bit of output.
Bytes AdversarialBytes(size_t n) {
  std::vector<uint8_t> model(size_t(2) << 16, 0);
  int ctx = 0;
  Bytes b(n);
  for (auto &v : b) {
    int sym = 0;
    for (int j = 0; j < 8; j++) {
      int bit = WArith2_Predict(model.data(), ctx) >= 32768;
      WArith2_Update(model.data(), ctx, bit);
      ctx = ((ctx << 1) | bit) & 0xffff;
      sym = sym << 1 | bit;
    }
    v = uint8_t(sym);
  }
  return b;
}

class ByteCoderTest : public testing::Test {
 protected:
  // Some tests give the decoder a damaged table on purpose.
  void TearDown() override { warith2_dectab = nullptr; }
  // The decoder's table with the entry of pair index i changed to p0 << 16.
  const uint32_t *DamagedTable(int i, uint32_t p0) {
    damaged_.assign(warith2_divtab2, warith2_divtab2 + 65536);
    damaged_[size_t(i)] = p0 << 16;
    return damaged_.data();
  }
  std::vector<uint32_t> damaged_;
};

TEST_F(ByteCoderTest, EmptyInputDoesNothing) {
  SelfTestRun run = RunSelfTest({}, 16);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.work, Bytes(16, 0xA5));
}

TEST_F(ByteCoderTest, PrintsUpToSixteenBytesPerLine) {
  Bytes ramp17(17), spread(1000);
  for (size_t i = 0; i < ramp17.size(); i++) ramp17[i] = uint8_t(i);
  for (size_t i = 0; i < spread.size(); i++) spread[i] = uint8_t(i * 17);
  const std::string ramp_line = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n";
  const std::string spread_line = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF \n";
  struct Case {
    Bytes in;
    std::string out;
  } cases[] = {
      {{0x00}, "00 \n00 \n"},
      {{0x00, 0xAB, 0x7F}, "00 AB 7F \n00 AB 7F \n"},
      {Bytes(ramp17.begin(), ramp17.begin() + 16), ramp_line + ramp_line},
      {ramp17, ramp_line + ramp_line},
      {spread, spread_line + spread_line},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in.size());
    SelfTestRun run = RunSelfTest(c.in);
    EXPECT_EQ(run.out, c.out);
    EXPECT_GE(run.result, 4);
  }
}

TEST_F(ByteCoderTest, RoundTripsAssortedInputs) {
  Bytes zeros(5000, 0x00), ones(5000, 0xFF), alt(5000), random = RandomBytes(20000, 7);
  for (size_t i = 0; i < alt.size(); i++) alt[i] = i & 1 ? 0x55 : 0xAA;
  for (const Bytes *in : {&zeros, &ones, &alt, &random}) {
    SelfTestRun run = RunSelfTest(*in);
    EXPECT_EQ(run.out.find("break"), std::string::npos) << run.out;
    EXPECT_GE(run.result, 4);
  }
}

TEST_F(ByteCoderTest, LongRunCodesSmall) {
  SelfTestRun run = RunSelfTest(Bytes(10000, 0x41));
  std::string line;
  for (int i = 0; i < 16; i++) line += "41 ";
  line += "\n";
  EXPECT_EQ(run.out, line + line);
  EXPECT_GE(run.result, 4);
  EXPECT_LT(run.result, 100);
}

// The decoder's look-ahead past the stream reads zeros, never the buffer.
// It stops before the trailing symbol, so it may consume less than the
// stream, but never more than four bytes beyond it.
TEST_F(ByteCoderTest, BytesBeyondTheStreamDoNotMatter) {
  Bytes one{0x5A}, run(3000, 0x00), random = RandomBytes(3000, 11);
  for (const Bytes *in : {&one, &run, &random}) {
    size_t bound = WArith2_CodedSizeBound(in->size());
    SelfTestRun zero_fill = RunSelfTest(*in, bound, 0x00);
    SelfTestRun ones_fill = RunSelfTest(*in, bound, 0xFF);
    EXPECT_EQ(zero_fill.out, ones_fill.out);
    EXPECT_EQ(zero_fill.out.find("break"), std::string::npos);
    EXPECT_EQ(zero_fill.result, ones_fill.result);
    EXPECT_GE(zero_fill.result, 4);
    EXPECT_LE(size_t(zero_fill.result), StreamLength(*in) + 4);
  }
}

TEST_F(ByteCoderTest, StreamNeverExceedsTheBound) {
  Bytes adversarial = AdversarialBytes(4000);
  Bytes random = RandomBytes(4000, 3);
  Bytes ones(4000, 0xFF);
  for (const Bytes *in : {&adversarial, &random, &ones}) {
    size_t len = StreamLength(*in);
    EXPECT_LE(len, WArith2_CodedSizeBound(in->size()));
    SelfTestRun run = RunSelfTest(*in);
    EXPECT_EQ(run.out.find("break"), std::string::npos);
  }
  // The adversary must really beat plain data, or the check above is weak.
  EXPECT_GT(StreamLength(adversarial), StreamLength(random));
  for (size_t n = 1; n <= 40; n++) {
    SCOPED_TRACE(n);
    Bytes in = AdversarialBytes(n);
    EXPECT_LE(StreamLength(in), WArith2_CodedSizeBound(n));
  }
}

// The bound must also cover a bit coded at the most skewed count pair with
// the least likely value, where a bit can cost up to four bytes of output
// when the interval straddles a byte boundary.
TEST_F(ByteCoderTest, BoundCoversTheMostSkewedBits) {
  std::vector<uint8_t> model(4, 0);
  std::vector<uint8_t> buf(4096, 0);
  std::mt19937 rng(5);
  const size_t bits = 2000;
  WHUFF_SetupEncode(buf.data(), buf.size());
  for (size_t i = 0; i < bits; i++) {
    // Pair (0, 255) wants a one and pair (255, 0) a zero; code the other.
    int bit = int(rng() & 1);
    model[0] = bit ? 255 : 0;
    model[1] = bit ? 0 : 255;
    WHUFF_OutputModelBit(model.data(), 0, bit);
  }
  WHUFF_FlushWBits();
  size_t len = WHUFF_Position(buf.data());
  EXPECT_EQ(WHUFF_Current().over, 0u);
  EXPECT_GT(len, bits - bits / 8);  // close to a byte per bit
  // WArith2_CodedSizeBound(n) covers 8 * (n + 1) such bits.
  EXPECT_LE(len, WArith2_CodedSizeBound(bits / 8 - 1));
}

TEST_F(ByteCoderTest, TooSmallBufferIsNeverOverrunAndNotDecoded) {
  Bytes in = RandomBytes(500, 9);
  size_t len = StreamLength(in);
  ASSERT_GT(len, 400u);
  SelfTestRun roomy = RunSelfTest(in);
  std::string first_line = roomy.out.substr(0, 16 * 3 + 1);
  for (size_t size : {size_t(0), size_t(1), size_t(4), len / 2, len - 1}) {
    SCOPED_TRACE(size);
    SelfTestRun run = RunSelfTest(in, size);
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.out, first_line);
  }
  // Exactly the stream's length is enough: the look-ahead is never read.
  SelfTestRun exact = RunSelfTest(in, len);
  EXPECT_EQ(exact.result, roomy.result);
  EXPECT_EQ(exact.out, roomy.out);
  EXPECT_EQ(exact.out, first_line + first_line);
}

// A decoder table that disagrees with the encoder's forces a mismatch.
TEST_F(ByteCoderTest, MismatchIsReportedWithItsIndex) {
  // A fresh context codes the very first bit: its decoder-side p0 becomes 1.
  warith2_dectab = DamagedTable(0, 1);
  SelfTestRun early = RunSelfTest({0x00, 0x11, 0x22});
  const std::string first = "00 11 22 \n";
  ASSERT_EQ(early.out.substr(0, first.size()), first);
  std::string second = early.out.substr(first.size());
  ASSERT_EQ(second.size(), std::string("XX break at 0\n\n").size()) << second;
  EXPECT_NE(second.substr(0, 3), "00 ");
  EXPECT_EQ(second.substr(2), " break at 0\n\n");

  // A run of zeros codes every bit in context 0, whose pair first stands at
  // (200, 0) for bit 200 (from 0), the top bit of byte 25: past the printed bytes.
  warith2_dectab = DamagedTable(200, 1);
  SelfTestRun late = RunSelfTest(Bytes(100, 0x00));
  std::string zeros;
  for (int i = 0; i < 16; i++) zeros += "00 ";
  zeros += "\n";
  ASSERT_EQ(late.out.substr(0, 2 * zeros.size() - 1), zeros + zeros.substr(0, 48));
  std::string tail = late.out.substr(2 * zeros.size() - 1);
  int at = -1;
  ASSERT_EQ(sscanf(tail.c_str(), "break at %d\n", &at), 1) << tail;
  EXPECT_EQ(at, 25);
  EXPECT_EQ(tail, "break at " + std::to_string(at) + "\n\n");
}

struct SymbolStream {
  Bytes stream;
  int ctx;
};

SymbolStream EncodeSymbols(const std::vector<int> &syms, std::vector<uint8_t> *model) {
  SymbolStream s;
  s.stream.assign(WArith2_CodedSizeBound(syms.size()), 0);
  model->assign(size_t(2) << warith2_ctxbits, 0);
  warith2_model = model->data();
  warith2_ctx = 0;
  WHUFF_SetupEncode(s.stream.data(), s.stream.size());
  for (int v : syms) WArith2_EncodeSymbol(v);
  WHUFF_FlushWBits();
  EXPECT_EQ(WHUFF_Current().over, 0u);
  s.stream.resize(WHUFF_Position(s.stream.data()));
  s.ctx = warith2_ctx;
  warith2_model = nullptr;
  return s;
}

TEST_F(ByteCoderTest, SymbolBitsAboveSevenAreIgnored) {
  std::vector<int> wide = {0x141, -1, 258, 0x7FFFFF00, INT_MIN | 0x5A, 0x1FF80, 0x7F};
  std::vector<int> low;
  for (int v : wide) low.push_back(v & 0xFF);
  std::vector<uint8_t> model;
  SymbolStream a = EncodeSymbols(wide, &model);
  SymbolStream b = EncodeSymbols(low, &model);
  EXPECT_EQ(a.stream, b.stream);

  model.assign(size_t(2) << warith2_ctxbits, 0);
  warith2_model = model.data();
  warith2_ctx = 0;
  WHUFF_SetupDecode(a.stream.data(), a.stream.size());
  for (int v : low) EXPECT_EQ(WArith2_DecodeSymbol(), v);
  EXPECT_EQ(warith2_ctx, a.ctx);
  warith2_model = nullptr;
}

// Bits are coded most significant first, and the context slides across the
// byte boundary: 0x80 then 0x01 touch these pairs and no others.
TEST_F(ByteCoderTest, ContextIsASlidingBitWindow) {
  std::vector<uint8_t> model;
  SymbolStream s = EncodeSymbols({0x80, 0x01}, &model);
  const int ones[] = {0x00, 0x4000};
  const int zeros[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40,
                       0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000};
  std::vector<uint8_t> expect(model.size(), 0);
  for (int c : ones) expect[2 * c + 1] = 1;
  for (int c : zeros) expect[2 * c] = 1;
  EXPECT_EQ(model, expect);
  EXPECT_EQ(s.ctx, 0x8001);
}

}  // namespace
