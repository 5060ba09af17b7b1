#include "entropy/coef_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "entropy/alpha_coder.h"
#include "entropy/arith_coder.h"
#include "extra/coder_families.h"
#include "extra/current_coder.h"
#include "extra/whole_plane.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Count of zeros (bit 0) or ones (bit 1) the current coder's encoder has
// seen in a coefficient or alpha context.
int CoefCount(int context, int bit) { return ZQTX_CurrentCoder()->model[2 * context + bit]; }
int AlphaCount(int context, int bit) { return ZQTX_CurrentCoder()->amodel[2 * context + bit]; }

// A record holding only what the coefficient coder reads.
ZQTX_Image CoderImage(int w, int h, uint32_t cs, uint8_t depth) {
  ZQTX_Image img;
  img.width = w;
  img.height = h;
  img.colorspace = cs;
  img.flags = 0;
  ZQTX_UpdateImageSizes(&img);
  EXPECT_TRUE(ZQTX_SetupImageBuffers(&img));
  for (int k = 0; k < 128; k++) img.bbt[k] = depth;
  return img;
}

// Encodes the record's planes; the coder must print nothing and report the
// stream's length.
Bytes Encode(ZQTX_Image *img) {
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ZQTX_EncodeImageArith(img, &stats, &err)) << err.message;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err.status, ZQTX_OK);
  EXPECT_EQ(stats.coded_bytes, img->data_size);
  EXPECT_GE(stats.seconds, 0.0);
  return Bytes(img->data.get(), img->data.get() + img->data_size);
}

// Gives a record the stream to decode (one spare byte, so an empty stream
// still has a buffer).
void SetStream(ZQTX_Image *img, const Bytes &stream) {
  img->data.reset(new uint8_t[stream.size() + 1]);
  std::copy(stream.begin(), stream.end(), img->data.get());
  img->data_size = int32_t(stream.size());
}

// Decodes into a second record of the same geometry, printing nothing;
// returns the bytes consumed.
int Decode(ZQTX_Image *img) {
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ZQTX_DecodeImageArith(img, &stats, &err)) << err.message;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(err.status, ZQTX_OK);
  EXPECT_GE(stats.seconds, 0.0);
  return stats.coded_bytes;
}

TEST(CoefCoder, ContextIndices) {
  // 0xB7 at position 9, depth 8: bits 1,0,1,1,0,1,1,1 in these contexts.
  const int expect[8] = {151, 1174, 2197, 5268, 11411, 22674, 46225, 27792};
  DCTArith_SetupContexts();
  uint8_t buf[64];
  WHUFF_SetupEncode(buf, sizeof buf);
  DCTArith_EncodeSymbol2(0xB7, 9, 8);
  int seen = 0;
  for (int c = 0; c < 65536; c++) {
    int n = CoefCount(c, 0) + CoefCount(c, 1);
    if (!n) continue;
    bool listed = false;
    for (int i = 0; i < 8; i++) listed |= expect[i] == c;
    EXPECT_TRUE(listed) << c;
    seen++;
  }
  EXPECT_EQ(seen, 8);
  for (int i = 0; i < 8; i++) {
    int bit = (0xB7 >> (7 - i)) & 1;
    EXPECT_EQ(CoefCount(expect[i], bit), 1) << i;
  }
  // Value 5 at position 0, depth 3: contexts 2, 1025, 2048.
  DCTArith_SetupContexts();
  DCTArith_EncodeSymbol2(5, 0, 3);
  EXPECT_EQ(CoefCount(2, 1), 1);
  EXPECT_EQ(CoefCount(1025, 0), 1);
  EXPECT_EQ(CoefCount(2048, 1), 1);
}

TEST(CoefCoder, TwoBlockStreamIsExact) {
  ZQTX_Image img = CoderImage(16, 8, ZQTX_CS_Y, 1);
  for (int b = 0; b < 2; b++)
    for (int p = 0; p < 64; p++) img.y_coefs[64 * b + p] = int16_t(p % 2);
  const Bytes expect = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55,
                        0x66, 0x65, 0x70, 0xA3, 0x7F, 0x12, 0x3E, 0x18};
  EXPECT_EQ(Encode(&img), expect);

  ZQTX_Image dec = CoderImage(16, 8, ZQTX_CS_Y, 1);
  SetStream(&dec, expect);
  EXPECT_EQ(Decode(&dec), 16);
  for (int b = 0; b < 2; b++)
    for (int p = 0; p < 64; p++) ASSERT_EQ(dec.y_coefs[64 * b + p], p % 2);
}

TEST(CoefCoder, SingleByteAndEmptyStreams) {
  ZQTX_Image img = CoderImage(8, 8, ZQTX_CS_Y, 0);
  img.bbt[0] = 3;
  img.y_coefs[0] = 5;
  EXPECT_EQ(Encode(&img), Bytes{0xA0});

  for (uint32_t cs : {ZQTX_CS_Y, ZQTX_CS_YUV}) {
    ZQTX_Image zero = CoderImage(24, 24, cs, 0);
    zero.y_coefs[3] = 9;  // depth 0: never looked at
    EXPECT_EQ(Encode(&zero), Bytes{});
    EXPECT_EQ(zero.data_size, 0);
    ZQTX_Image dec = CoderImage(24, 24, cs, 0);
    dec.data.reset(new uint8_t[1]);
    dec.y_coefs[0] = 77;
    Decode(&dec);
    EXPECT_EQ(dec.y_coefs[0], 0);
  }
}

TEST(CoefCoder, DepthSixteenKeepsEveryPattern) {
  ZQTX_Image img = CoderImage(8, 16, ZQTX_CS_YUV, 16);
  const int16_t vals[4] = {0, -1, int16_t(0x8000), 0x1234};
  for (int i = 0; i < 128; i++) {
    img.y_coefs[i] = vals[i % 4];
    img.u_coefs[i] = vals[(i + 1) % 4];
    img.v_coefs[i] = vals[(i + 2) % 4];
  }
  Bytes stream = Encode(&img);
  ZQTX_Image dec = CoderImage(8, 16, ZQTX_CS_YUV, 16);
  SetStream(&dec, stream);
  Decode(&dec);
  for (int i = 0; i < 128; i++) {
    ASSERT_EQ(dec.y_coefs[i], vals[i % 4]);
    ASSERT_EQ(dec.u_coefs[i], vals[(i + 1) % 4]);
    ASSERT_EQ(dec.v_coefs[i], vals[(i + 2) % 4]);
  }
}

TEST(CoefCoder, StreamOrderFollowsThePlaneSet) {
  // Distinct content per plane; decoding with the tag given must restore
  // exactly the planes it carries and leave the others alone.
  for (uint32_t cs : {ZQTX_CS_YUVA, ZQTX_CS_YA, ZQTX_CS_YUV, ZQTX_CS_Y}) {
    ZQTX_Image img = CoderImage(16, 16, cs, 4);
    for (int i = 0; i < 256; i++) {
      img.y_coefs[i] = int16_t(i % 16);
      img.u_coefs[i] = int16_t((i / 3) % 16);
      img.v_coefs[i] = int16_t((i * 7) % 16);
      img.a_plane[i] = uint8_t(i);
    }
    Bytes stream = Encode(&img);
    ZQTX_Image dec = CoderImage(16, 16, cs, 4);
    SetStream(&dec, stream);
    std::fill(dec.u_coefs.get(), dec.u_coefs.get() + 256, int16_t(-5));
    Decode(&dec);
    bool chroma = ZQTX_HasChroma(cs), alpha = ZQTX_HasAlpha(cs);
    for (int i = 0; i < 256; i++) {
      ASSERT_EQ(dec.y_coefs[i], i % 16);
      ASSERT_EQ(dec.u_coefs[i], chroma ? (i / 3) % 16 : -5);
      if (chroma) {
        ASSERT_EQ(dec.v_coefs[i], (i * 7) % 16);
      }
      ASSERT_EQ(dec.a_plane[i], alpha ? 17 * (i / 17) : 255);
    }
  }
}

TEST(CoefCoder, FullDepthNoiseWithAlphaRoundTrips) {
  // One block of noise at depth 16 in every plane, alpha included: the
  // densest stream one block can give.
  ZQTX_Image img = CoderImage(8, 8, ZQTX_CS_YUVA, 16);
  uint32_t s = 1;
  for (int i = 0; i < 64; i++) {
    s = s * 1664525u + 1013904223u;
    img.y_coefs[i] = int16_t(s >> 16);
    img.u_coefs[i] = int16_t(s >> 8);
    img.v_coefs[i] = int16_t(s);
    img.a_plane[i] = uint8_t(s >> 24);
  }
  Bytes stream = Encode(&img);
  EXPECT_LE(stream.size(), 512u);
  ZQTX_Image dec = CoderImage(8, 8, ZQTX_CS_YUVA, 16);
  SetStream(&dec, stream);
  Decode(&dec);
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(dec.y_coefs[i], img.y_coefs[i]);
    ASSERT_EQ(dec.v_coefs[i], img.v_coefs[i]);
    ASSERT_EQ(dec.a_plane[i], 17 * (img.a_plane[i] / 17));
  }
}

TEST(CoefCoder, DepthAboveSixteenIsRefused) {
  for (int pos : {0, 63, 64, 127}) {
    ZQTX_Image dec = CoderImage(8, 8, ZQTX_CS_YUV, 2);
    dec.bbt[pos] = pos < 64 ? 17 : 255;
    dec.data.reset(new uint8_t[1]);
    zqtx_error err = {};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ZQTX_DecodeImageArith(&dec, nullptr, &err));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.status, ZQTX_ERROR_CORRUPT);
    EXPECT_EQ(std::string(err.message),
              "the file is damaged: a bit depth of " + std::to_string(dec.bbt[pos]) + " (at " +
                  (pos < 64 ? "luma" : "chroma") + " position " + std::to_string(pos % 64) +
                  ") is beyond the coder's 16");
    EXPECT_EQ(err.detail, uint32_t(ZQTX_DETAIL_DEPTH));
    EXPECT_EQ(err.value[0], uint32_t(dec.bbt[pos]));
    EXPECT_EQ(err.value[1], uint32_t(pos));
  }
  // Called directly, the block routines code a deeper value as depth 16 and
  // never index past the model.
  uint8_t deep[64], sixteen[64];
  std::fill(deep, deep + 64, uint8_t(255));
  std::fill(sixteen, sixteen + 64, uint8_t(16));
  std::vector<int16_t> vals(64), a(64);
  for (int i = 0; i < 64; i++) vals[i] = int16_t(i * 1031);
  std::vector<uint8_t> s1(4096), s2(4096);
  DCTArith_SetupEncode(s1.data(), s1.size());
  DCTArith_EncodeBlocks2(vals.data(), 1, deep);
  int n1 = DCTArith_FinishEncode(s1.data());
  DCTArith_SetupEncode(s2.data(), s2.size());
  DCTArith_EncodeBlocks2(vals.data(), 1, sixteen);
  int n2 = DCTArith_FinishEncode(s2.data());
  ASSERT_EQ(n1, n2);
  EXPECT_TRUE(std::equal(s1.begin(), s1.begin() + n1, s2.begin()));
  DCTArith_SetupDecode(s1.data(), size_t(n1));
  DCTArith_DecodeBlocks2(a.data(), 1, deep);
  EXPECT_EQ(a, vals);

  // Chroma depths are not read for a plane set without chroma.
  ZQTX_Image dec = CoderImage(8, 8, ZQTX_CS_Y, 0);
  dec.bbt[100] = 200;
  dec.data.reset(new uint8_t[1]);
  Decode(&dec);
}

TEST(CoefCoder, FixedDepthFamily) {
  std::vector<uint8_t> buf(4096);
  DCTArith_SetupEncode(buf.data(), buf.size());
  const int vals[6] = {-1, 4095, 2047, 0x800, -2048, 5};
  for (int v : vals) DCTArith_EncodeSymbol(v, 3);
  std::vector<int16_t> block(64);
  for (int i = 0; i < 64; i++) block[i] = int16_t(i * 61 - 2000);
  DCTArith_EncodeBlock2(block.data());
  int len = DCTArith_FinishEncode(buf.data());

  DCTArith_SetupDecode(buf.data(), size_t(len));
  const int expect[6] = {-1, -1, 2047, -2048, -2048, 5};
  for (int e : expect) EXPECT_EQ(DCTArith_DecodeSymbol(3), e);
  std::vector<int16_t> back(64);
  DCTArith_DecodeBlock2(back.data());
  EXPECT_EQ(back, block);

  // A whole raster plane: blocks coded with row + column as position.
  std::vector<int16_t> plane(16 * 8), out(16 * 8);
  for (size_t i = 0; i < plane.size(); i++) plane[i] = int16_t(int(i) - 64);
  int n = DCTArith_EncodeImage(plane.data(), buf.data(), buf.size(), 16, 8);
  ASSERT_GT(n, 0);
  ASSERT_LE(size_t(n), buf.size());
  DCTArith_SetupDecode(buf.data(), size_t(n));
  DCTArith_DecodeBlock(out.data(), 16);
  DCTArith_DecodeBlock(out.data() + 8, 16);
  EXPECT_EQ(out, plane);
}

TEST(AlphaCoder, ContextsAndHistory) {
  DCTArith_SetupContexts();
  uint8_t buf[64];
  WHUFF_SetupEncode(buf, sizeof buf);
  DCTArith_EncodeAlphaSymbol(15);
  EXPECT_EQ(ZQTX_CurrentCoder()->alpha_history, 15);
  DCTArith_EncodeAlphaSymbol(0);
  EXPECT_EQ(ZQTX_CurrentCoder()->alpha_history, 240);
  const int used[8] = {3, 6, 13, 28, 63, 122, 241, 480};
  int seen = 0;
  for (int c = 0; c < 1024; c++)
    if (AlphaCount(c, 0) + AlphaCount(c, 1)) {
      seen++;
      EXPECT_NE(std::find(used, used + 8, c), used + 8) << c;
    }
  EXPECT_EQ(seen, 8);
}

TEST(AlphaCoder, EightByEightOpaqueStreamIsExact) {
  ZQTX_Image img = CoderImage(8, 8, ZQTX_CS_YA, 0);
  const Bytes expect = {0xFF, 0xFF, 0xEF, 0xFF, 0x87, 0xB4, 0x8F, 0x10,
                        0xFE, 0x56, 0x14, 0xC3, 0x73, 0x9B, 0x6A, 0x30};
  EXPECT_EQ(Encode(&img), expect);
  ZQTX_Image dec = CoderImage(8, 8, ZQTX_CS_YA, 0);
  std::fill(dec.a_plane.get(), dec.a_plane.get() + 64, uint8_t(1));
  SetStream(&dec, expect);
  Decode(&dec);
  for (int i = 0; i < 64; i++) ASSERT_EQ(dec.a_plane[i], 255);
}

TEST(AlphaCoder, LevelsAndPredictionCodes) {
  // Rows of an 8-wide plane (row 0 first) and the codes each pixel must get.
  struct Case {
    std::vector<uint8_t> row0, row1;
    std::vector<int> codes0, codes1;
    std::vector<uint8_t> dec0, dec1;
  } cases[] = {
      // Levels of a row 0 (code = level there); a zero row under it.
      {{255, 254, 128, 17, 16, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
       {15, 14, 7, 1, 0, 0, 0, 0}, {0, 7, 9, 14, 0, 0, 0, 0},
       {255, 238, 119, 17, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      // Level 12 under a prediction of 2 is code 10.
      {{51, 51, 0, 0, 0, 0, 0, 0}, {0, 204, 0, 0, 0, 0, 0, 0},
       {3, 3, 0, 0, 0, 0, 0, 0}, {0, 10, 11, 0, 0, 0, 0, 0},
       {51, 51, 0, 0, 0, 0, 0, 0}, {0, 204, 0, 0, 0, 0, 0, 0}},
      // Level 0 under a prediction of 15 is code 1.
      {{255, 255, 255, 255, 255, 255, 255, 255}, {255, 0, 0, 0, 0, 0, 0, 0},
       {15, 15, 15, 15, 15, 15, 15, 15}, {15, 1, 6, 6, 6, 6, 6, 6},
       {255, 255, 255, 255, 255, 255, 255, 255}, {255, 0, 0, 0, 0, 0, 0, 0}},
      // The corner 255, 0 / 0, 128: 128 is predicted 5 and has level 7.
      {{255, 0, 0, 0, 0, 0, 0, 0}, {0, 128, 0, 0, 0, 0, 0, 0},
       {15, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 14, 0, 0, 0, 0, 0},
       {255, 0, 0, 0, 0, 0, 0, 0}, {0, 119, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> plane(c.row0);
    plane.insert(plane.end(), c.row1.begin(), c.row1.end());
    std::vector<uint8_t> buf(256);
    DCTArith_SetupEncode(buf.data(), buf.size());
    EXPECT_EQ(DCTArith_EncodeAlpha(plane.data(), 8, 2), 2);
    int len = DCTArith_FinishEncode(buf.data());
    // Decode the codes one by one to see what was coded.
    DCTArith_SetupDecode(buf.data(), size_t(len));
    for (int i = 0; i < 16; i++)
      EXPECT_EQ(DCTArith_DecodeAlphaSymbol(), i < 8 ? c.codes0[i] : c.codes1[i - 8]) << i;
    std::vector<uint8_t> out(16, 9);
    DCTArith_SetupDecode(buf.data(), size_t(len));
    EXPECT_EQ(DCTArith_DecodeAlpha(out.data(), 8, 2), 2);
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i], i < 8 ? c.dec0[i] : c.dec1[i - 8]) << i;
  }
}

// Two records of the same geometry with different content and depths.
ZQTX_Image ThreadImage(int seed) {
  ZQTX_Image img = CoderImage(64, 48, ZQTX_CS_YUVA, 0);
  for (int k = 0; k < 128; k++) img.bbt[k] = uint8_t((k * 7 + seed) % 9);
  uint32_t s = uint32_t(seed);
  size_t n = size_t(img.luma_width) * img.luma_height;
  for (size_t i = 0; i < n; i++) {
    s = s * 1664525u + 1013904223u;
    img.y_coefs[i] = int16_t((s >> 8) & ((1 << img.bbt[i % 64]) - 1));
    img.a_plane[i] = uint8_t(s >> 24);
  }
  size_t nc = size_t(img.chroma_width) * img.chroma_height;
  for (size_t i = 0; i < nc; i++) {
    s = s * 1664525u + 1013904223u;
    img.u_coefs[i] = int16_t((s >> 4) & ((1 << img.bbt[64 + i % 64]) - 1));
    img.v_coefs[i] = int16_t((s >> 12) & ((1 << img.bbt[64 + i % 64]) - 1));
  }
  return img;
}

// What one thread codes: the record through the entry points, and a stream
// of its luma blocks through the operations on the thread's own context.
struct ThreadResult {
  Bytes stream, luma_stream;
  bool decoded_back = false;
};

ThreadResult CodeOnce(ZQTX_Image *img) {
  ThreadResult r;
  zqtx_error err = {};
  if (!ZQTX_EncodeImageArith(img, nullptr, &err)) return r;
  r.stream.assign(img->data.get(), img->data.get() + img->data_size);
  ZQTX_Image dec = ThreadImage(0);
  memcpy(dec.bbt, img->bbt, sizeof dec.bbt);
  dec.data = ZQTX_Alloc<uint8_t>(r.stream.size());
  std::copy(r.stream.begin(), r.stream.end(), dec.data.get());
  dec.data_size = img->data_size;
  if (!ZQTX_DecodeImageArith(&dec, nullptr, &err)) return r;
  size_t n = size_t(img->luma_width) * img->luma_height;
  size_t nc = size_t(img->chroma_width) * img->chroma_height;
  r.decoded_back = std::equal(dec.y_coefs.get(), dec.y_coefs.get() + n, img->y_coefs.get()) &&
                   std::equal(dec.u_coefs.get(), dec.u_coefs.get() + nc, img->u_coefs.get()) &&
                   std::equal(dec.v_coefs.get(), dec.v_coefs.get() + nc, img->v_coefs.get());
  for (size_t i = 0; i < n; i++) r.decoded_back &= dec.a_plane[i] == 17 * (img->a_plane[i] / 17);

  Bytes buf(n * 2 + 64);
  DCTArith_SetupEncode(buf.data(), buf.size());
  DCTArith_EncodeBlocks2(img->y_coefs.get(), int(n / 64), img->bbt);
  buf.resize(size_t(DCTArith_FinishEncode(buf.data())));
  r.luma_stream = buf;
  return r;
}

TEST(CoefCoder, TwoThreadsCodingAtOnceGiveTheSerialBytes) {
  ZQTX_Image a = ThreadImage(1), b = ThreadImage(2);
  ThreadResult serial_a = CodeOnce(&a), serial_b = CodeOnce(&b);
  ASSERT_TRUE(serial_a.decoded_back);
  ASSERT_TRUE(serial_b.decoded_back);
  ASSERT_NE(serial_a.stream, serial_b.stream);

  constexpr int kRounds = 40;
  std::atomic<int> ready{0};
  std::vector<ThreadResult> got_a(kRounds), got_b(kRounds);
  auto run = [&ready](ZQTX_Image *img, std::vector<ThreadResult> *got) {
    // Both threads start coding together, so their streams overlap in time.
    ready++;
    while (ready.load() < 2) std::this_thread::yield();
    for (ThreadResult &r : *got) r = CodeOnce(img);
  };
  std::thread ta(run, &a, &got_a), tb(run, &b, &got_b);
  ta.join();
  tb.join();
  for (int i = 0; i < kRounds; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got_a[i].stream, serial_a.stream);
    EXPECT_EQ(got_b[i].stream, serial_b.stream);
    EXPECT_EQ(got_a[i].luma_stream, serial_a.luma_stream);
    EXPECT_EQ(got_b[i].luma_stream, serial_b.luma_stream);
    EXPECT_TRUE(got_a[i].decoded_back);
    EXPECT_TRUE(got_b[i].decoded_back);
  }
}

// A record of random rebased coefficients and alpha under random depths.
ZQTX_Image RandomImage(uint32_t seed, uint32_t cs, int w, int h, int max_depth) {
  ZQTX_Image img = CoderImage(w, h, cs, 0);
  uint32_t s = seed;
  auto next = [&s]() { return s = s * 1664525u + 1013904223u; };
  for (int k = 0; k < 128; k++) img.bbt[k] = uint8_t(next() >> 8) % (max_depth + 1);
  size_t n = size_t(img.luma_width) * img.luma_height;
  size_t nc = size_t(img.chroma_width) * img.chroma_height;
  for (size_t i = 0; i < n; i++) {
    // Mostly small values, as prepared coefficients are.
    uint32_t r = next();
    img.y_coefs[i] = int16_t((r >> 8) & ((1u << img.bbt[i % 64]) - 1) & (r & 1 ? 3 : 0xFFFF));
    img.a_plane[i] = uint8_t(next() >> 24 < 200 ? 255 : next() >> 24);
  }
  for (size_t i = 0; i < nc; i++) {
    img.u_coefs[i] = int16_t((next() >> 8) & ((1u << img.bbt[64 + i % 64]) - 1));
    img.v_coefs[i] = int16_t((next() >> 8) & ((1u << img.bbt[64 + i % 64]) - 1));
  }
  return img;
}

// Bytes the flush of the record's stream writes.
int FlushBytes(ZQTX_Image *img) {
  std::vector<uint8_t> buf(size_t(img->data_size) + 64);
  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  int nC = (img->chroma_width / 8) * (img->chroma_height / 8);
  DCTArith_SetupEncode(buf.data(), buf.size());
  DCTArith_EncodeBlocks2(img->y_coefs.get(), nY, img->bbt);
  if (ZQTX_HasChroma(img->colorspace)) {
    DCTArith_EncodeBlocks2(img->u_coefs.get(), nC, img->bbt + 64);
    DCTArith_EncodeBlocks2(img->v_coefs.get(), nC, img->bbt + 64);
  }
  if (ZQTX_HasAlpha(img->colorspace))
    DCTArith_EncodeAlpha(img->a_plane.get(), img->luma_width, img->luma_height);
  int before = int(WHUFF_Position(buf.data()));
  return DCTArith_FinishEncode(buf.data()) - before;
}

// The decoder of an intact stream reads exactly 4 - k bytes past its end,
// k being the bytes of the flush (0 to 4): never more than four, the bound
// beyond which a stream counts as damaged.
TEST(CoefCoder, LookAheadPastTheEndIsFourLessTheFlush) {
  std::vector<int> seen(5, 0);
  uint32_t sets[] = {ZQTX_CS_Y, ZQTX_CS_YUV, ZQTX_CS_YA, ZQTX_CS_YUVA};
  for (uint32_t seed = 1; seed <= 120; seed++) {
    SCOPED_TRACE(seed);
    uint32_t cs = sets[seed % 4];
    int w = 8 + int(seed * 7 % 40), h = 8 + int(seed * 13 % 24);
    ZQTX_Image img = RandomImage(seed, cs, w, h, seed % 3 == 0 ? 1 : int(seed % 9));
    Bytes stream = Encode(&img);
    int k = FlushBytes(&img);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, 4);
    seen[size_t(k)]++;
    ZQTX_Image dec = CoderImage(w, h, cs, 0);
    memcpy(dec.bbt, img.bbt, sizeof dec.bbt);
    SetStream(&dec, stream);
    EXPECT_EQ(Decode(&dec), int(stream.size()) + 4 - k);
  }
  // The empty stream, whose flush writes nothing: all four bytes past it.
  ZQTX_Image empty = CoderImage(8, 8, ZQTX_CS_Y, 0);
  EXPECT_EQ(Encode(&empty), Bytes{});
  EXPECT_EQ(FlushBytes(&empty), 0);
  ZQTX_Image dec = CoderImage(8, 8, ZQTX_CS_Y, 0);
  SetStream(&dec, {});
  EXPECT_EQ(Decode(&dec), 4);
  // Streams of many kinds, so that more than one flush length was seen.
  int kinds = 0;
  for (int n : seen) kinds += n > 0;
  EXPECT_GE(kinds, 3);
}

// A stream cut short, or decoded as a larger picture than it codes, needs
// more than the four bytes past its end: the decoder stops and says so.
TEST(CoefCoder, CodedDataThatEndsEarlyIsRefused) {
  ZQTX_Image img = RandomImage(7, ZQTX_CS_YUVA, 64, 64, 6);
  Bytes stream = Encode(&img);
  ASSERT_GT(stream.size(), 200u);
  struct Case {
    const char *what;
    size_t keep;  // bytes of the stream given to the decoder
    int w, h;
  } cases[] = {
      {"no bytes", 0, 64, 64},
      {"half", stream.size() / 2, 64, 64},
      {"all but eight", stream.size() - 8, 64, 64},
      {"the whole stream for four times the picture", stream.size(), 128, 128},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZQTX_Image dec = CoderImage(c.w, c.h, ZQTX_CS_YUVA, 0);
    memcpy(dec.bbt, img.bbt, sizeof dec.bbt);
    SetStream(&dec, Bytes(stream.begin(), stream.begin() + long(c.keep)));
    zqtx_error err = {};
    ZQTX_CoderStats stats;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ZQTX_DecodeImageArith(&dec, &stats, &err));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err.status, ZQTX_ERROR_CORRUPT);
    EXPECT_EQ(std::string(err.message), "the file is damaged: its coded stream of " +
                                            std::to_string(c.keep) +
                                            " bytes ends before the picture does");
    EXPECT_EQ(err.detail, uint32_t(ZQTX_DETAIL_STREAM_ENDS));
    EXPECT_EQ(err.value[0], uint32_t(c.keep));
  }
}

// Without arrays of its own the record gets them from the decoder, which
// writes every value of them: coefficients and alpha come back whatever the
// fresh memory held.
TEST(CoefCoder, DecoderMakesTheArraysItFills) {
  for (uint32_t cs : {ZQTX_CS_YUVA, ZQTX_CS_Y}) {
    ZQTX_Image img = RandomImage(3, cs, 40, 24, 5);
    Bytes stream = Encode(&img);
    ZQTX_Image dec;
    dec.width = 40;
    dec.height = 24;
    dec.colorspace = cs;
    ZQTX_UpdateImageSizes(&dec);
    memcpy(dec.bbt, img.bbt, sizeof dec.bbt);
    SetStream(&dec, stream);
    Decode(&dec);
    size_t n = size_t(dec.luma_width) * dec.luma_height;
    size_t nc = size_t(dec.chroma_width) * dec.chroma_height;
    ASSERT_TRUE(dec.y_coefs);
    EXPECT_TRUE(std::equal(dec.y_coefs.get(), dec.y_coefs.get() + n, img.y_coefs.get()));
    if (ZQTX_HasChroma(cs)) {
      ASSERT_TRUE(dec.u_coefs && dec.v_coefs);
      EXPECT_TRUE(std::equal(dec.u_coefs.get(), dec.u_coefs.get() + nc, img.u_coefs.get()));
      EXPECT_TRUE(std::equal(dec.v_coefs.get(), dec.v_coefs.get() + nc, img.v_coefs.get()));
    }
    EXPECT_EQ(dec.a_plane != nullptr, ZQTX_HasAlpha(cs));
    if (dec.a_plane) {
      for (size_t i = 0; i < n; i++) ASSERT_EQ(dec.a_plane[i], 17 * (img.a_plane[i] / 17)) << i;
    }
  }
}

// The format's coefficient coder written with the one-bit model operations
// on count pairs: context 1024 * prefix + 16 * pos + b, blocks in turn, each
// position's bits most significant first. The block coders must give the
// same bytes, and decode any bytes, damaged or not, to the same values.
Bytes ReferenceEncode(const std::vector<int16_t> &coefs, const uint8_t *depths) {
  std::vector<uint8_t> model(2 * 65536, 0);
  Bytes buf(coefs.size() * 4 + 64);
  WHUFF_SetupEncode(buf.data(), buf.size());
  for (size_t blk = 0; blk < coefs.size() / 64; blk++)
    for (int p = 0; p < 64; p++) {
      int v = uint16_t(coefs[blk * 64 + size_t(p)]), prefix = 0;
      for (int b = depths[p] - 1; b >= 0; b--) {
        int bit = (v >> b) & 1;
        WHUFF_OutputModelBit(model.data(), 1024 * (prefix & 63) + 16 * p + b, bit);
        prefix = prefix * 2 + bit;
      }
    }
  WHUFF_FlushWBits();
  buf.resize(WHUFF_Position(buf.data()));
  return buf;
}

std::vector<int16_t> ReferenceDecode(Bytes stream, size_t blocks, const uint8_t *depths,
                                     size_t *consumed) {
  std::vector<uint8_t> model(2 * 65536, 0);
  std::vector<int16_t> out(blocks * 64, 0);
  stream.push_back(0);
  WHUFF_SetupDecode(stream.data(), stream.size() - 1);
  for (size_t blk = 0; blk < blocks; blk++)
    for (int p = 0; p < 64; p++) {
      int v = 0;
      for (int b = depths[p] - 1; b >= 0; b--)
        v = v * 2 + WHUFF_InputModelBit(model.data(), 1024 * (v & 63) + 16 * p + b);
      out[blk * 64 + size_t(p)] = int16_t(uint16_t(v));
    }
  *consumed = WHUFF_Position(stream.data());
  return out;
}

TEST(CoefCoder, BlockCodersMatchTheOneBitCoder) {
  std::mt19937 rng(77);
  struct Profile {
    const char *what;
    std::function<int(int)> depth;  // of position p
  } profiles[] = {
      {"every depth 8", [](int) { return 8; }},
      {"falling with the frequency", [](int p) { return std::max(0, 8 - p / 8 - p % 8); }},
      {"one bit at position 0", [](int p) { return p == 0 ? 1 : 0; }},
      {"one bit at position 63", [](int p) { return p == 63 ? 1 : 0; }},
      {"every depth 1", [](int) { return 1; }},
      {"two bits in all", [](int p) { return p == 5 || p == 40 ? 1 : 0; }},
      {"depth 16 at the ends", [](int p) { return p == 0 || p == 63 ? 16 : 0; }},
      {"every depth 16", [](int) { return 16; }},
      {"nothing coded", [](int) { return 0; }},
      {"random depths", [&rng](int) { return int(rng() % 17); }},
  };
  for (const Profile &pr : profiles) {
    SCOPED_TRACE(pr.what);
    uint8_t depths[64];
    for (int p = 0; p < 64; p++) depths[p] = uint8_t(pr.depth(p));
    const size_t blocks = 9;
    std::vector<int16_t> coefs(blocks * 64);
    for (size_t i = 0; i < coefs.size(); i++) {
      int d = depths[i % 64];
      // Mostly the middle of the range, as rebased coefficients are.
      uint32_t r = rng();
      uint32_t v = d == 0 ? 0 : (r & 3) ? (1u << (d - 1)) + (r >> 28) - 8 : r >> 8;
      coefs[i] = int16_t(uint16_t(d == 0 ? 0 : v & ((1u << d) - 1)));
    }
    Bytes expect = ReferenceEncode(coefs, depths);
    Bytes got(expect.size() + 64);
    DCTArith_SetupEncode(got.data(), got.size());
    DCTArith_EncodeBlocks2(coefs.data(), int(blocks), depths);
    got.resize(size_t(DCTArith_FinishEncode(got.data())));
    EXPECT_EQ(got, expect);

    // The encoder's stream, the same cut short, and bytes of noise.
    Bytes noise(40);
    for (uint8_t &b : noise) b = uint8_t(rng());
    for (const Bytes &stream : {expect, Bytes(expect.begin(), expect.begin() + long(expect.size() / 2)), noise}) {
      size_t want_used = 0;
      std::vector<int16_t> want = ReferenceDecode(stream, blocks, depths, &want_used);
      Bytes in = stream;
      in.push_back(0);
      std::vector<int16_t> back(blocks * 64, 7);
      DCTArith_SetupDecode(in.data(), stream.size());
      // In pieces, as the image decoder goes a block row at a time.
      DCTArith_DecodeBlocks2(back.data(), 4, depths);
      DCTArith_DecodeBlocks2(back.data() + 4 * 64, int(blocks) - 4, depths);
      EXPECT_EQ(back, want);
      EXPECT_EQ(size_t(DCTArith_FinishDecode(in.data())), want_used);
    }
    size_t used = 0;
    EXPECT_EQ(ReferenceDecode(expect, blocks, depths, &used), coefs);
  }
}

// The alpha codes the same way: context 4 * history + b with the history of
// the last eight bits, over any bytes.
TEST(AlphaCoder, CodesMatchTheOneBitCoder) {
  std::mt19937 rng(5);
  for (size_t len : {size_t(0), size_t(3), size_t(200)}) {
    Bytes stream(len + 1);
    for (uint8_t &b : stream) b = uint8_t(rng() % 5 ? 0xFF : rng());
    std::vector<uint8_t> model(2 * 1024, 0);
    WHUFF_SetupDecode(stream.data(), len);
    std::vector<int> want;
    int history = 0;
    for (int i = 0; i < 3000; i++) {
      int code = 0;
      for (int b = 3; b >= 0; b--) {
        int bit = WHUFF_InputModelBit(model.data(), 4 * history + b);
        history = ((history << 1) | bit) & 0xFF;
        code = code * 2 + bit;
      }
      want.push_back(code);
    }
    size_t want_used = WHUFF_Position(stream.data());
    DCTArith_SetupDecode(stream.data(), len);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(DCTArith_DecodeAlphaSymbol(), want[size_t(i)]) << i;
    EXPECT_EQ(size_t(DCTArith_FinishDecode(stream.data())), want_used);
  }
}

// Planes of long runs of one level (opaque, and transparent in row 0), with
// the counts of the run's contexts saturating, broken by single pixels whose
// codes have their first one at each bit: the plane coder's stream and its
// decoding are those of the one-bit operations over the predicted codes.
TEST(AlphaCoder, RunsAndBreaksMatchTheOneBitCoder) {
  const int kW = 301, kH = 23;
  const int break_levels[] = {0, 1, 3, 7, 14, 12};  // codes 1, 2, 4, 8, 15, 13 after a run of 15
  for (int spacing : {3, 37, 1000}) {
    Bytes plane(size_t(kW) * kH);
    int n = 0;
    for (int i = 0; i < kH; i++)
      for (int j = 0; j < kW; j++) {
        uint8_t v = i == 0 && j < 200 ? 0 : 255;
        if ((i * kW + j) % spacing == spacing - 1) v = uint8_t(17 * break_levels[n++ % 6]);
        plane[size_t(i) * kW + j] = v;
      }
    // The codes, predicted from the left, upper and upper-left levels.
    std::vector<int> codes;
    for (int i = 0; i < kH; i++)
      for (int j = 0; j < kW; j++) {
        auto level = [&](int y, int x) { return plane[size_t(y) * kW + x] / 17; };
        int pred = i && j ? (level(i, j - 1) + level(i - 1, j) + level(i - 1, j - 1)) / 3 : 0;
        codes.push_back((level(i, j) - pred) & 15);
      }
    Bytes want(1 << 16), got(1 << 16);
    std::vector<uint8_t> model(2 * 1024, 0);
    WHUFF_SetupEncode(want.data(), want.size());
    int history = 0;
    for (int code : codes)
      for (int b = 3; b >= 0; b--) {
        int bit = (code >> b) & 1;
        WHUFF_OutputModelBit(model.data(), 4 * history + b, bit);
        history = ((history << 1) | bit) & 0xFF;
      }
    WHUFF_FlushWBits();
    want.resize(WHUFF_Position(want.data()));
    DCTArith_SetupEncode(got.data(), got.size());
    DCTArith_EncodeAlpha(plane.data(), kW, kH);
    got.resize(size_t(DCTArith_FinishEncode(got.data())));
    EXPECT_EQ(got, want) << "spacing " << spacing;

    Bytes back(plane.size(), 7);
    DCTArith_SetupDecode(want.data(), want.size());
    DCTArith_DecodeAlpha(back.data(), kW, kH);
    size_t used = size_t(DCTArith_FinishDecode(want.data()));
    for (size_t k = 0; k < plane.size(); k++)
      ASSERT_EQ(back[k], 17 * (plane[k] / 17)) << "spacing " << spacing << " pixel " << k;
    std::fill(model.begin(), model.end(), 0);
    WHUFF_SetupDecode(want.data(), want.size());
    history = 0;
    for (size_t k = 0; k < codes.size() * 4; k++) {
      int bit = WHUFF_InputModelBit(model.data(), 4 * history + 3 - int(k % 4));
      history = ((history << 1) | bit) & 0xFF;
    }
    EXPECT_EQ(used, WHUFF_Position(want.data())) << "spacing " << spacing;
  }
}

// Long runs of blocks, long enough for the counts of the busiest contexts
// to reach 255 and halve several times, coded in calls of uneven lengths
// (one block, two, many), into buffers large enough and too small: the
// block encoder's bytes and needed size are those of the one-bit coder.
TEST(CoefCoder, LongSkewedRunsMatchTheOneBitCoder) {
  std::mt19937 rng(2024);
  uint8_t depths[64];
  for (int p = 0; p < 64; p++) depths[p] = uint8_t(std::max(0, 9 - p / 8 - p % 8));
  const size_t blocks = 900;
  std::vector<int16_t> coefs(blocks * 64);
  for (size_t i = 0; i < coefs.size(); i++) {
    int d = depths[i % 64];
    if (d == 0) continue;
    // Nearly always the zero point: its top bit is a one, the rest zeros.
    uint32_t r = rng();
    uint32_t v = (1u << (d - 1)) + (r % 64 == 0 ? (r >> 8) % 5 - 2 : 0);
    coefs[i] = int16_t(uint16_t(v & ((1u << d) - 1)));
  }
  Bytes expect = ReferenceEncode(coefs, depths);
  ASSERT_GT(expect.size(), 8u);
  const int calls[] = {1, 2, 1, 300, 3, 593};  // 900 blocks in all
  for (size_t size : {expect.size() + 16, expect.size(), expect.size() - 1, expect.size() / 2,
                      size_t(0)}) {
    SCOPED_TRACE(size);
    Bytes got(expect.size() + 16, 0xC3);
    DCTArith_SetupEncode(got.data(), size);
    const int16_t *at = coefs.data();
    for (int n : calls) {
      DCTArith_EncodeBlocks2(at, n, depths);
      at += 64 * n;
    }
    ASSERT_EQ(at, coefs.data() + coefs.size());
    EXPECT_EQ(size_t(DCTArith_FinishEncode(got.data())), expect.size());
    size_t kept = std::min(size, expect.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + long(kept)),
              Bytes(expect.begin(), expect.begin() + long(kept)));
    for (size_t i = kept; i < got.size(); i++) ASSERT_EQ(got[i], 0xC3) << i;
  }
  // The busiest context, the top bit at position 0 (context 8), left with
  // the counts of its bits replayed one at a time, halvings included.
  uint8_t pair[2] = {0, 0};
  int halvings = 0;
  for (size_t blk = 0; blk < blocks; blk++) {
    int bit = (uint16_t(coefs[64 * blk]) >> 8) & 1;
    halvings += pair[bit] == 255;
    WArith2_Update(pair, 0, bit);
  }
  ASSERT_GE(halvings, 2);
  EXPECT_EQ(CoefCount(8, 0), pair[0]);
  EXPECT_EQ(CoefCount(8, 1), pair[1]);
  std::vector<int16_t> back(coefs.size(), 7);
  Bytes in = expect;
  in.push_back(0);
  DCTArith_SetupDecode(in.data(), expect.size());
  DCTArith_DecodeBlocks2(back.data(), int(blocks), depths);
  EXPECT_EQ(back, coefs);
}

}  // namespace
