// The quantiser takes a plane of targets as floats or, where every target is
// the middle of a byte, as the bytes themselves (a quarter of the memory).
// Both must give the same stored values and the same expected rebuild: the
// byte form has its own integer measure of how busy a block is (masking),
// its own loads and its own bounds, any of which could drift from the float
// form on some picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encoder/quantise.h"

namespace {

uint32_t Next(uint32_t *seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

// Bytes of a w x h plane: noise, flat patches, both clamps (so that the
// rebuilt samples reach past 0 and 255 and the clamp passes run), steps
// and a ramp.
std::vector<uint8_t> Bytes(int w, int h, uint32_t seed) {
  std::vector<uint8_t> p(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int v;
      switch ((x / 11 + y / 7) % 5) {
        case 0: v = int(Next(&seed) % 256); break;                  // noise
        case 1: v = 0; break;                                       // black
        case 2: v = 255; break;                                     // white
        case 3: v = (x + y) % 16 < 8 ? 3 : 250; break;              // hard steps
        default: v = 40 + (3 * x + y) % 150 + int(Next(&seed) % 3);  // ramp
      }
      p[size_t(y) * w + x] = uint8_t(v);
    }
  return p;
}

TEST(ByteTargets, SameValuesAsTheFloatTargetsTheyStandFor) {
  struct Case {
    int w, h, pw, ph;  // plane, and the picture's own part of it
    float quality;
    bool luma, halved;
    double masking;  // -1: the steps' own
    int threads;
  } cases[] = {
      {64, 48, 64, 48, 0.85f, true, true, -1, 1},    // luma with masking
      {64, 48, 64, 48, 0.85f, true, true, 0.0, 1},   // no masking
      {72, 40, 67, 33, 0.5f, true, true, -1, 3},     // margins past the picture, threads
      {40, 56, 37, 50, 0.95f, false, false, -1, 2},  // full-size chroma steps
      {24, 24, 17, 20, 0.3f, false, true, 1.0, 1},   // halved chroma, coarse
      {8, 8, 1, 1, 0.85f, true, true, -1, 1},        // one pixel
      {16, 8, 9, 8, 0.05f, true, true, -1, 1},       // lowest qualities weigh edges most
  };
  uint32_t seed = 7;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q " << c.quality << " luma "
                                    << c.luma << " threads " << c.threads);
    ENC_PlaneSteps st;
    ENC_MakePlaneSteps(c.quality, c.luma, c.halved, &st);
    if (c.masking >= 0) st.masking = c.masking;
    const std::vector<uint8_t> bytes = Bytes(c.w, c.h, seed++);
    std::vector<float> floats(bytes.size());
    for (size_t i = 0; i < bytes.size(); i++) floats[i] = float(bytes[i]) + 0.5f;
    const size_t n = bytes.size();
    std::vector<int16_t> cf(n, 1), cb(n, 2);
    std::vector<uint8_t> rf(n, 1), rb(n, 2);
    ENC_QuantizePlane(floats.data(), c.w, c.h, c.pw, c.ph, st, cf.data(), rf.data(), c.threads);
    ENC_QuantizePlane(bytes.data(), c.w, c.h, c.pw, c.ph, st, cb.data(), rb.data(), c.threads);
    EXPECT_EQ(cf, cb);
    EXPECT_EQ(rf, rb);
    // Not a trivial plane: some values other than the DC are coded.
    size_t ac = 0;
    for (size_t i = 0; i < n; i++) ac += i % 64 != 0 && cf[i] != 0;
    if (c.w * c.h > 64) {
      EXPECT_GT(ac, 0u);
    }
  }
}

}  // namespace
