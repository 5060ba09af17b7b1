// The own encoder prices a coded bit by how busy its block is (masking):
// smooth parts of a picture keep their detail, busy ones spend less. The
// quantiser's own view (the bytes it expects the decoder to rebuild, the
// values it stores) with and without, and whole pictures through the public
// calls: a near-flat sky beside texture stays flat, a ramp beside texture
// does not band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/api_test_util.h"
#include "encoder/quantise.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

uint32_t Next(uint32_t *seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

// A plane of w x h samples: texture (noise of +-amp around 128) where
// busy(x, y), elsewhere a ramp rising by slope a sample to the right with
// ripples of 3 levels, whose values lie near the quantiser's thresholds.
template <typename Busy>
std::vector<float> Plane(int w, int h, int amp, double slope, Busy busy) {
  std::vector<float> p(size_t(w) * h);
  uint32_t seed = 99;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int n = int(Next(&seed) % uint32_t(2 * amp + 1)) - amp;
      p[size_t(y) * w + x] = busy(x, y) ? float(128 + n) + 0.5f
                  : float(60 + slope * x + 3.0 * std::sin(0.9 * x + 0.4 * y)) + 0.5f;
    }
  return p;
}

struct Quantised {
  std::vector<int16_t> coefs;
  std::vector<uint8_t> recon;
};

Quantised Quantise(const std::vector<float> &plane, int w, int h, const ENC_PlaneSteps &st) {
  Quantised q{std::vector<int16_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w) * h)};
  ENC_QuantizePlane(plane.data(), w, h, w, h, st, q.coefs.data(), q.recon.data(), 1);
  return q;
}

TEST(Masking, SmoothBlocksKeepMoreAndBusyBlocksSpendLess) {
  // Left half texture, right half a rippled ramp: with masking the ramp
  // comes back closer (never further, closer over all cases) and the
  // texture holds fewer non-zero values than with every block priced alike.
  const int w = 128, h = 64;
  const std::vector<float> plane = Plane(w, h, 40, 0.6, [](int x, int) { return x < 64; });
  double total_with = 0, total_without = 0;
  for (float quality : {0.5f, 0.7f, 0.85f})
    for (bool luma : {true, false}) {
      ENC_PlaneSteps st;
      ENC_MakePlaneSteps(quality, luma, true, &st);
      ASSERT_GT(st.masking, 0.0);
      ENC_PlaneSteps flat = st;
      flat.masking = 0.0;
      const Quantised with = Quantise(plane, w, h, st), without = Quantise(plane, w, h, flat);
      auto ramp_sse = [&](const Quantised &q) {
        double sse = 0;
        for (int y = 0; y < h; y++)
          for (int x = 64; x < w; x++) {
            const double d = q.recon[size_t(y) * w + x] - (plane[size_t(y) * w + x] - 0.5);
            sse += d * d;
          }
        return sse;
      };
      auto busy_values = [&](const Quantised &q) {
        long n = 0;
        for (int by = 0; by < h / 8; by++)
          for (int bx = 0; bx < 8; bx++)
            for (int p = 1; p < 64; p++) n += q.coefs[(size_t(by) * (w / 8) + bx) * 64 + p] != 0;
        return n;
      };
      const char *what = luma ? "luma" : "chroma";
      EXPECT_LE(ramp_sse(with), ramp_sse(without)) << what << " quality " << quality;
      EXPECT_LT(busy_values(with), busy_values(without)) << what << " quality " << quality;
      total_with += ramp_sse(with);
      total_without += ramp_sse(without);
    }
  EXPECT_LT(total_with, 0.97 * total_without);
}

TEST(Masking, SamePlaneGivesTheSameValuesOnAnyThreadCount) {
  // The blocks' weights depend on the plane's mean, summed in block order.
  const int w = 96, h = 80;
  const std::vector<float> plane =
      Plane(w, h, 30, 0.8, [](int x, int y) { return (x / 24 + y / 16) % 3 == 0; });
  ENC_PlaneSteps st;
  ENC_MakePlaneSteps(0.8f, true, false, &st);
  const Quantised one = Quantise(plane, w, h, st);
  for (int threads : {2, 3, 7}) {
    std::vector<int16_t> coefs(size_t(w) * h);
    ENC_QuantizePlane(plane.data(), w, h, w, h, st, coefs.data(), nullptr, threads);
    EXPECT_EQ(coefs, one.coefs) << threads << " threads";
  }
}

// --- whole pictures ---------------------------------------------------------

using zqtx_test::Own;

TopFirst RoundTrip(const TopFirst &p, const zqtx_encode_options &o) {
  TopFirst d = zqtx_test::ApiDecode(zqtx_test::ApiEncode(p, &o));
  EXPECT_EQ(d.w, p.w);
  EXPECT_EQ(d.h, p.h);
  return d;
}

// A picture whose top rows (y < split) are coloured texture and whose rest
// is fill(x, y, rgb).
template <typename Fill>
TopFirst TextureOver(uint32_t w, uint32_t h, uint32_t split, Fill fill) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  uint32_t seed = 7;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p.rgba[(size_t(y) * w + x) * 4];
      if (y < split) {
        for (int c = 0; c < 3; c++) q[c] = uint8_t(60 + Next(&seed) % 140);
      } else {
        fill(x, y, q);
      }
      q[3] = 255;
    }
  return p;
}

TEST(Masking, NearFlatSkyBesideTextureStaysFlat) {
  // A sky of one colour with noise of one level, under texture: smooth
  // blocks' cheaper bits must not go to the noise, whose values the
  // decoder's draw would turn into blotches. Below the first two block rows
  // of sky each channel's spread about its mean stays within the input's
  // (2/3 of a level squared), and its mean within a level of the colour's.
  const uint8_t skies[][3] = {{120, 160, 220}, {200, 200, 205}, {30, 40, 90}};
  for (const auto &sky : skies) {
    uint32_t seed = 3;
    const TopFirst p = TextureOver(96, 96, 32, [&](uint32_t, uint32_t, uint8_t *q) {
      const int n = int(Next(&seed) % 3) - 1;
      for (int c = 0; c < 3; c++) q[c] = uint8_t(sky[c] + n);
    });
    for (float quality : {0.7f, 0.85f, 0.95f})
      for (bool halve : {true, false}) {
        const TopFirst d = RoundTrip(p, Own(quality, halve));
        for (int c = 0; c < 3; c++) {
          double sum = 0, sum2 = 0, in2 = 0, n = 0;
          for (uint32_t y = 48; y < 96; y++)
            for (uint32_t x = 0; x < 96; x++) {
              const size_t k = (size_t(y) * 96 + x) * 4 + c;
              sum += d.rgba[k];
              sum2 += double(d.rgba[k]) * d.rgba[k];
              in2 += (p.rgba[k] - sky[c]) * (p.rgba[k] - sky[c]);
              n++;
            }
          const double mean = sum / n, spread = sum2 / n - mean * mean;
          const char *how = halve ? " halved" : " full chroma";
          EXPECT_LE(spread, in2 / n + 0.1) << "sky " << int(sky[0]) << " channel " << c << " quality " << quality << how;
          EXPECT_NEAR(mean, sky[c], 2.0) << "sky " << int(sky[0]) << " channel " << c << " quality " << quality << how;
        }
      }
  }
}

TEST(Masking, RampBesideTextureDoesNotBand) {
  // A grey ramp of half a level a pixel under texture. Banding is a step
  // where the ramp has none: it comes back no worse than the same ramp coded
  // alone (where no block is busier than another), and from quality 0.85 on,
  // along every row, it never falls by more than a level and never jumps by
  // more than 3 (DC-only blocks would step by 4).
  auto ramp = [](uint32_t x, uint32_t, uint8_t *q) {
    for (int c = 0; c < 3; c++) q[c] = uint8_t(40 + x / 2);
  };
  const TopFirst mixed = TextureOver(320, 96, 40, ramp);
  const TopFirst alone = TextureOver(320, 96, 0, ramp);
  for (float quality : {0.7f, 0.85f, 0.95f})
    for (bool halve : {true, false}) {
      const TopFirst dm = RoundTrip(mixed, Own(quality, halve));
      const TopFirst da = RoundTrip(alone, Own(quality, halve));
      int fall = 0, jump = 0;
      double sse_mixed = 0, sse_alone = 0;
      for (uint32_t y = 56; y < 96; y++)
        for (uint32_t x = 0; x < 320; x++) {
          const size_t k = (size_t(y) * 320 + x) * 4 + 1;  // green, nearly luma
          const double e = dm.rgba[k] - mixed.rgba[k], ea = da.rgba[k] - alone.rgba[k];
          sse_mixed += e * e;
          sse_alone += ea * ea;
          if (x == 0) continue;
          const int step = dm.rgba[k] - dm.rgba[k - 4];
          fall = std::max(fall, -step);
          jump = std::max(jump, step);
        }
      const char *how = halve ? " halved" : " full chroma";
      EXPECT_LE(sse_mixed, sse_alone * 1.02) << "quality " << quality << how;
      if (quality < 0.8f) continue;
      EXPECT_LE(fall, 1) << "quality " << quality << how;
      EXPECT_LE(jump, 3) << "quality " << quality << how;
    }
}

}  // namespace
