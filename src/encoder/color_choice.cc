#include "encoder/color_choice.h"

#include <cmath>

#include "image/color.h"
#include "image/color_dsp.h"

namespace {

// The luma that keeps a term away from the clamps, so that the decoded
// channel minus the luma is the term itself.
int Unclamped(double term) {
  int y = int(std::lround(128.0 - term));
  return y < 0 ? 0 : (y > 255 ? 255 : y);
}

bool FillTables(ENC_ColorTables *t) {
  for (int c = 0; c < 256; c++) {
    int r, g, b;
    int y = Unclamped((c - 128) * IMAGE_R_FROM_V);
    Image_YUV2RGB(y, 128, c, &r, &g, &b);
    t->dr[c] = int16_t(r - y);
    y = Unclamped((c - 128) * IMAGE_B_FROM_U);
    Image_YUV2RGB(y, c, 128, &r, &g, &b);
    t->db[c] = int16_t(b - y);
  }
  for (int u = 0; u < 256; u++) {
    for (int v = 0; v < 256; v++) {
      int r, g, b;
      int y = Unclamped(-(u - 128) * IMAGE_G_FROM_U - (v - 128) * IMAGE_G_FROM_V);
      Image_YUV2RGB(y, u, v, &r, &g, &b);
      t->dg[u * 256 + v] = int16_t(g - y);
    }
  }
  return true;
}

}  // namespace

const ENC_ColorTables &ENC_GetColorTables() {
  // Filled under the guard of the local static's initialisation, then only read.
  static ENC_ColorTables tables;
  static const bool filled = FillTables(&tables);
  (void)filled;
  return tables;
}

