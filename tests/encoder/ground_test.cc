// Strokes on an even ground (text, thin lines): the quantiser weighs the
// ground's samples more in the blocks that hold both, so that the error the
// stroke leaves shows less as dots around it. The quantiser's own view of
// the rebuilt samples with and without, and a whole picture of text on a
// grey bar through the public calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/api_test_util.h"
#include "encoder/quantise.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

// Glyph-like strokes: one- and two-sample bars of a 5 x 7 cell grid, set
// from a fixed pattern, on the ground.
bool Stroke(int x, int y) {
  static const char *const kGlyphs[7] = {
      "###.#...#.####..###.", "#...#...#.#...#.#...", "#...##..#.#...#.#...",
      "###.#.#.#.####..#.##", "#...#..##.#.#...#..#", "#...#...#.#..#..#..#",
      "###.#...#.#...#..###"};
  const int cy = y % 10, cx = x % 24;
  if (cy < 1 || cy > 7 || cx < 2 || cx > 21) return false;
  return kGlyphs[cy - 1][cx - 2] == '#';
}

// The samples of the ground: no stroke within one sample.
bool Ground(int x, int y, int w, int h) {
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      const int xx = x + dx, yy = y + dy;
      if (xx >= 0 && yy >= 0 && xx < w && yy < h && Stroke(xx, yy)) return false;
    }
  return true;
}

struct Errors {
  double ground = 0;  // summed absolute error of the ground's samples
  int ground_off2 = 0;  // ground samples off by 2 levels or more
  double all = 0;       // squared error of every sample
};

Errors Measure(const std::vector<float> &plane, const std::vector<uint8_t> &recon, int w, int h) {
  Errors e;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double d = recon[size_t(y) * w + x] - (plane[size_t(y) * w + x] - 0.5);
      e.all += d * d;
      if (!Ground(x, y, w, h)) continue;
      e.ground += std::fabs(d);
      e.ground_off2 += std::fabs(d) >= 2.0;
    }
  return e;
}

TEST(EvenGround, StrokesLeaveLessRingingOnTheGround) {
  // Dark and light strokes on mid grounds, luma and chroma steps, three
  // qualities: the ground comes back closer (never further by more than a
  // level in all, closer by a fifth over all cases), and the whole block's
  // error grows by no more than 30%, so the strokes are not given up.
  const int w = 96, h = 40;
  const struct {
    float ground, ink;
  } kCases[] = {{230, 20}, {180, 60}, {70, 200}};
  double with_ground = 0, without_ground = 0;
  int with_off = 0, without_off = 0;
  for (const auto &c : kCases)
    for (float quality : {0.7f, 0.85f, 0.95f})
      for (bool luma : {true, false}) {
        std::vector<float> plane(size_t(w) * h);
        for (int y = 0; y < h; y++)
          for (int x = 0; x < w; x++) plane[size_t(y) * w + x] = (Stroke(x, y) ? c.ink : c.ground) + 0.5f;
        ENC_PlaneSteps st;
        ENC_MakePlaneSteps(quality, luma, true, &st);
        std::vector<int16_t> coefs(plane.size());
        std::vector<uint8_t> on(plane.size()), off(plane.size());
        ENC_QuantizePlane(plane.data(), w, h, w, h, st, coefs.data(), on.data(), 1, true);
        ENC_QuantizePlane(plane.data(), w, h, w, h, st, coefs.data(), off.data(), 1, false);
        const Errors a = Measure(plane, on, w, h), b = Measure(plane, off, w, h);
        SCOPED_TRACE(testing::Message() << "ground " << c.ground << " ink " << c.ink << " quality "
                                        << quality << (luma ? " luma" : " chroma"));
        EXPECT_LE(a.ground, b.ground + 1.0);
        EXPECT_LE(a.all, 1.3 * b.all + 1.0);
        with_ground += a.ground;
        without_ground += b.ground;
        with_off += a.ground_off2;
        without_off += b.ground_off2;
      }
  EXPECT_LT(with_ground, 0.8 * without_ground);
  EXPECT_LT(with_off, without_off);
}

TEST(EvenGround, BlocksWithoutAStrokeAreLeftAlone) {
  // A near-flat ground, texture and a soft ramp hold no stroke on an even
  // ground: the values are those of the quantiser without the weighing.
  const int w = 64, h = 32;
  uint32_t seed = 5;
  std::vector<float> plane(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1103515245u + 12345u;
      const float noise = float((seed >> 16) % 41) - 20.0f;
      plane[size_t(y) * w + x] =
          (x < 16 ? 140.0f + float((x + y) % 2) : x < 40 ? 128.0f + noise : 40.0f + 1.5f * x) + 0.5f;
    }
  for (float quality : {0.5f, 0.85f}) {
    ENC_PlaneSteps st;
    ENC_MakePlaneSteps(quality, true, true, &st);
    std::vector<int16_t> on(plane.size()), off(plane.size());
    ENC_QuantizePlane(plane.data(), w, h, w, h, st, on.data(), nullptr, 1, true);
    ENC_QuantizePlane(plane.data(), w, h, w, h, st, off.data(), nullptr, 1, false);
    EXPECT_EQ(on, off) << quality;
  }
}

TEST(EvenGround, TextOnAGreyBarThroughTheLibrary) {
  // Dark text on a grey bar, as a menu bar is drawn, at the default quality:
  // the decoded bar keeps within 4 levels of its grey on all but one in 20 of
  // its samples beside the letters, and within 1 level of it in its mean.
  const uint32_t w = 120, h = 40;
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p.rgba[(size_t(y) * w + x) * 4];
      const uint8_t v = Stroke(int(x), int(y)) ? 0 : 230;
      q[0] = q[1] = q[2] = v;
      q[3] = 255;
    }
  zqtx_encode_options o = zqtx_test::Own(0.85f);
  TopFirst d = zqtx_test::ApiDecode(zqtx_test::ApiEncode(p, &o));
  ASSERT_EQ(d.w, w);
  ASSERT_EQ(d.h, h);
  int ground = 0, far = 0;
  double sum = 0;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      if (!Ground(int(x), int(y), int(w), int(h))) continue;
      for (int c = 0; c < 3; c++) {
        const int v = d.rgba[(size_t(y) * w + x) * 4 + c];
        ground++;
        sum += v;
        far += std::abs(v - 230) > 4;
      }
    }
  ASSERT_GT(ground, 0);
  EXPECT_NEAR(sum / ground, 230.0, 1.0);
  EXPECT_LT(far, ground / 20);
}

}  // namespace
