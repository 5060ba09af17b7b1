#include "encoder/flat_colour.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "encoder/color_choice.h"

namespace {

// A pair of chroma bytes, its best luma, and what the colour comes back as.
struct Candidate {
  int u, v;
  int err[3];  // decoded minus wanted, per channel
  int sq;      // squared error
};

// Candidates that cost at most this much more squared error than the best
// pair: enough to hold the wanted colour within their mix, few enough that
// no block strays far.
const int kExtraError = 5;

// Pairs up to this far from the solve's bytes are tried.
const int kReach = 2;

struct ColourMix {
  std::vector<Candidate> candidates;  // empty: the colour decodes exactly, or no pair is near
  long acc[3] = {0, 0, 0};            // errors of the colour's blocks so far, summed over pixels
};

ColourMix MakeMix(int r, int g, int b) {
  const ENC_ColorTables &t = ENC_GetColorTables();
  double Y, U, V;
  ENC_SolveYUV(r + 0.5, g + 0.5, b + 0.5, &Y, &U, &V);
  int u0 = int(std::floor(U + 128.5)), v0 = int(std::floor(V + 128.5));
  std::vector<Candidate> all;
  int best = 1 << 30;
  for (int u = u0 - kReach; u <= u0 + kReach; u++)
    for (int v = v0 - kReach; v <= v0 + kReach; v++) {
      if (u < 0 || u > 255 || v < 0 || v > 255) continue;
      Candidate c{u, v, {0, 0, 0}, 0};
      ENC_DecodedError(t, ENC_BestLuma(t, u, v, r, g, b, &c.sq), u, v, r, g, b, c.err);
      all.push_back(c);
      best = std::min(best, c.sq);
    }
  ColourMix mix;
  if (best == 0 || all.empty()) return mix;
  for (const Candidate &c : all)
    if (c.sq <= best + kExtraError) mix.candidates.push_back(c);
  return mix;
}

// The candidate that keeps the colour's summed error smallest after n more
// pixels; of equals, the one nearer the colour.
const Candidate &Choose(const ColourMix &mix, long n) {
  const Candidate *pick = &mix.candidates[0];
  double pick_norm = -1;
  for (const Candidate &c : mix.candidates) {
    double norm = 0;
    for (int k = 0; k < 3; k++) {
      double a = double(mix.acc[k]) + double(n) * c.err[k];
      norm += a * a;
    }
    if (pick_norm < 0 || norm < pick_norm || (norm == pick_norm && c.sq < pick->sq)) {
      pick = &c;
      pick_norm = norm;
    }
  }
  return *pick;
}

// The candidate with the least squared error.
const Candidate &Nearest(const ColourMix &mix) {
  const Candidate *pick = &mix.candidates[0];
  for (const Candidate &c : mix.candidates)
    if (c.sq < pick->sq) pick = &c;
  return *pick;
}

}  // namespace

void ENC_MixFlatColours(const ZQTX_Image *img, const ZQTX_PixelSource &px, bool halved,
                        float *ut, float *vt) {
  const int f = halved ? 2 : 1;
  const int cw = img->chroma_width, ch = img->chroma_height;
  std::map<uint32_t, ColourMix> mixes;
  ZQTX_BandBuffer buf;
  for (int by = 0; by < ch / 8 && 8 * f * by < img->height; by++) {
    // The pixel rows of this row of blocks.
    const ZQTX_Band band = px.Band(8 * f * by, std::min(8 * f * (by + 1), img->height), &buf);
    if (!band) return;
    for (int bx = 0; bx < cw / 8; bx++) {
      // The block's own pixels; the margin past the picture repeats them.
      const int x0 = 8 * f * bx, y0 = 8 * f * by;
      const int x1 = std::min(x0 + 8 * f, img->width), y1 = std::min(y0 + 8 * f, img->height);
      if (x0 >= x1 || y0 >= y1) continue;
      const uint8_t *first = band.Pixel(x0, y0);
      bool flat = true;
      for (int y = y0; y < y1 && flat; y++) {
        const uint8_t *row = band.Row(y);
        for (int x = x0; x < x1 && flat; x++)
          flat = row[4 * x] == first[0] && row[4 * x + 1] == first[1] && row[4 * x + 2] == first[2];
      }
      if (!flat) continue;
      const uint32_t key = uint32_t(first[0]) << 16 | uint32_t(first[1]) << 8 | first[2];
      auto it = mixes.find(key);
      if (it == mixes.end()) it = mixes.emplace(key, MakeMix(first[0], first[1], first[2])).first;
      ColourMix &mix = it->second;
      if (mix.candidates.empty()) continue;
      const long n = long(x1 - x0) * long(y1 - y0);
      // A block on the picture's edge takes the nearest form: the edge
      // lines are few, and the blocks inside keep the colour's mean.
      const bool edge = x0 == 0 || y0 == 0 || x1 == img->width || y1 == img->height;
      const Candidate &c = edge ? Nearest(mix) : Choose(mix, n);
      for (int k = 0; k < 3; k++) mix.acc[k] += n * c.err[k];
      for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
          size_t o = size_t(8 * by + r) * cw + size_t(8 * bx + k);
          ut[o] = float(c.u + 0.5);
          vt[o] = float(c.v + 0.5);
        }
    }
  }
}
