// The encode options' tune, through the public calls: the perceptual tune
// (the default) keeps smooth areas closer and lets texture go, the PSNR
// tune prices every block alike; the exact path ignores the tune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "api/api_test_util.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

uint32_t Next(uint32_t *seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

// Coloured texture in the left half, a rippled grey-blue ramp in the right.
TopFirst TextureBesideRamp(uint32_t w, uint32_t h) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  uint32_t seed = 11;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p.rgba[(size_t(y) * w + x) * 4];
      if (x < w / 2) {
        for (int c = 0; c < 3; c++) q[c] = uint8_t(60 + Next(&seed) % 140);
      } else {
        const double v = 50 + 0.5 * (x - w / 2) + 3.0 * std::sin(0.9 * x + 0.4 * y);
        q[0] = uint8_t(v);
        q[1] = uint8_t(v + 10);
        q[2] = uint8_t(v + 30);
      }
      q[3] = 255;
    }
  return p;
}

zqtx_encode_options Tuned(float quality, int tune, int halve = -1) {
  zqtx_encode_options o = zqtx_test::Own(quality);
  o.downsample_chroma = halve;
  o.tune = tune;
  return o;
}

// Squared error of RGB over the columns x0 .. x1 - 1.
double Sse(const TopFirst &a, const TopFirst &b, uint32_t x0, uint32_t x1) {
  double s = 0;
  for (uint32_t y = 0; y < a.h; y++)
    for (uint32_t x = x0; x < x1; x++)
      for (int c = 0; c < 3; c++) {
        const size_t k = (size_t(y) * a.w + x) * 4 + c;
        const double d = double(a.rgba[k]) - b.rgba[k];
        s += d * d;
      }
  return s;
}

TEST(Tune, PerceptualKeepsSmoothAreasAndPsnrTheTexture) {
  // At the same quality the perceptual tune brings the smooth ramp back
  // closer than the PSNR tune and leaves more error in the texture, where
  // the eye misses it; the PSNR tune prices every block alike.
  const uint32_t w = 128, h = 64;
  const TopFirst p = TextureBesideRamp(w, h);
  for (float quality : {0.7f, 0.85f, 0.95f})
    for (int halve : {1, 0}) {
      const zqtx_encode_options op = Tuned(quality, ZQTX_TUNE_PERCEPTUAL, halve),
                                os = Tuned(quality, ZQTX_TUNE_PSNR, halve);
      const Bytes fp = zqtx_test::ApiEncode(p, &op), fs = zqtx_test::ApiEncode(p, &os);
      ASSERT_FALSE(fp.empty());
      ASSERT_FALSE(fs.empty());
      const TopFirst dp = zqtx_test::ApiDecode(fp), ds = zqtx_test::ApiDecode(fs);
      ASSERT_EQ(dp.w, w);
      ASSERT_EQ(ds.w, w);
      const char *how = halve ? " halved" : " full chroma";
      EXPECT_LT(Sse(dp, p, w / 2, w), Sse(ds, p, w / 2, w)) << "ramp, quality " << quality << how;
      EXPECT_GT(Sse(dp, p, 0, w / 2), Sse(ds, p, 0, w / 2)) << "texture, quality " << quality << how;
    }
}

TEST(Tune, ExactPathIgnoresTheTune) {
  const TopFirst p = TextureBesideRamp(48, 40);
  for (float quality : {0.3f, 0.85f}) {
    zqtx_encode_options a = Tuned(quality, ZQTX_TUNE_PERCEPTUAL), b = Tuned(quality, ZQTX_TUNE_PSNR);
    a.exact = b.exact = 1;
    const Bytes fa = zqtx_test::ApiEncode(p, &a);
    ASSERT_FALSE(fa.empty());
    EXPECT_EQ(fa, zqtx_test::ApiEncode(p, &b)) << quality;
  }
}

}  // namespace
