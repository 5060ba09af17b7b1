// Slow gradients, as a clear sky is: most of their blocks hold no value but
// the DC, so how the DCs are chosen decides whether the ramp comes back as
// a ramp or as a staircase of blocks. Through the public calls: the blocks'
// means follow the original's, and neighbouring blocks step by about what
// the original steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "api/api_test_util.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

struct Ramp {
  const char *name;
  double base[3];   // colour at the top left
  double slope[3];  // rise a pixel along x + y, each channel
  // From quality 0.85 up, the luma's worst block mean and worst step: a
  // grey ramp's blocks miss by the half level a flat block may, coloured
  // ones by more, as their chroma bytes leave their luma to make up.
  double worst_mean, worst_step;
};

// The mean over block (bx, by) of an RGBA picture's channel c (0..2), or
// with c = 3 of its luma, 0.299 R + 0.587 G + 0.114 B.
double BlockMean(const TopFirst &p, int bx, int by, int c) {
  double sum = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      const uint8_t *q = &p.rgba[(size_t(by * 8 + y) * p.w + bx * 8 + x) * 4];
      sum += c < 3 ? q[c] : 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
    }
  return sum / 64.0;
}

TEST(Gradient, BlockMeansFollowASlowRamp) {
  // Diagonal ramps of a fortieth to a seventh of a level a pixel in each
  // direction (a block's mean steps by 0.2 to 1.2 levels from its
  // neighbour's, the first AC values below their thresholds at the usual
  // qualities), grey, sky-coloured and a dusk of channels rising and falling.
  const Ramp kRamps[] = {
      {"grey", {100, 100, 100}, {0.12, 0.12, 0.12}, 0.6, 0.6},
      {"sky", {150, 185, 230}, {0.1, 0.08, 0.05}, 1.5, 1.6},
      {"dusk", {200, 120, 60}, {-0.2, 0.15, 0.3}, 1.0, 1.5},
  };
  const uint32_t w = 192, h = 128;
  for (const Ramp &r : kRamps)
    for (float quality : {0.7f, 0.85f, 0.95f}) {
      SCOPED_TRACE(testing::Message() << r.name << " at " << quality);
      TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
          for (int c = 0; c < 4; c++)
            p.rgba[(size_t(y) * w + x) * 4 + c] =
                c == 3 ? 255 : uint8_t(std::lround(r.base[c] + r.slope[c] * (x + y) * 0.5));
      zqtx_encode_options o = zqtx_test::Own(quality);
      const TopFirst d = zqtx_test::ApiDecode(zqtx_test::ApiEncode(p, &o));
      ASSERT_EQ(d.w, w);
      ASSERT_EQ(d.h, h);
      // Over the inner blocks (the outer ones hold the picture's edges,
      // which the encoder weighs apart): each block's mean against the
      // original's, and each step to the right or down against the
      // original's step, worst and on average. c = 3 is the luma, 0..2 the
      // channels, whose means the 8-bit chroma bytes leave further off (a
      // step of U moves blue by 1.77 levels). A block of the DC alone comes
      // back flat, in whole levels, so its mean can miss by up to half a
      // level however well the DC is chosen.
      double worst_mean[4] = {0, 0, 0, 0}, worst_step[4] = {0, 0, 0, 0}, sum_step = 0, sum_mean = 0;
      int steps = 0, means = 0;
      for (int by = 1; by + 1 < int(h / 8); by++)
        for (int bx = 1; bx + 1 < int(w / 8); bx++)
          for (int c = 0; c < 4; c++) {
            const double e = BlockMean(d, bx, by, c) - BlockMean(p, bx, by, c);
            worst_mean[c] = std::max(worst_mean[c], std::fabs(e));
            if (c == 3) {
              sum_mean += std::fabs(e);
              means++;
            }
            for (int k = 0; k < 2; k++) {
              const int nx = bx + (k == 0), ny = by + (k == 1);
              if (nx + 1 >= int(w / 8) || ny + 1 >= int(h / 8)) continue;
              const double step = std::fabs((BlockMean(d, nx, ny, c) - BlockMean(d, bx, by, c)) -
                                            (BlockMean(p, nx, ny, c) - BlockMean(p, bx, by, c)));
              worst_step[c] = std::max(worst_step[c], step);
              if (c == 3) {
                sum_step += step;
                steps++;
              }
            }
          }
      // At 0.7 the steps are coarse enough for the DC grid itself to show.
      const bool coarse = quality < 0.8f;
      EXPECT_LE(worst_mean[3], coarse ? 2.0 : r.worst_mean);
      EXPECT_LE(worst_step[3], coarse ? 2.5 : r.worst_step);
      EXPECT_LE(sum_mean / means, coarse ? 0.65 : 0.4);
      EXPECT_LE(sum_step / steps, coarse ? 0.8 : 0.5);
      for (int c = 0; c < 3; c++) {
        EXPECT_LE(worst_mean[c], coarse ? 4.0 : 2.5) << "channel " << c;
        EXPECT_LE(worst_step[c], coarse ? 5.0 : 2.75) << "channel " << c;
      }
    }
}

}  // namespace
