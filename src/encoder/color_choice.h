// Colour choices of the encoder: which Y, U, V to give each pixel so that the
// decoder's truncating inverse (image/color.h) gives back the pixel's own
// colour, and the targets the planes are coded towards.
//
// The decoder's inverse, per pixel, with Y, U, V the bytes of its planes, is
// R = Y + dR[V], G = Y + dG[U][V], B = Y + dB[U], each clamped to 0..255,
// where the offsets are the truncated chroma terms (an integer Y adds exactly
// to them). The tables below are built from the decoder's own inverse, so the
// choices stay exact whatever way it evaluates the terms.
#ifndef ZQTX_ENCODER_COLOR_CHOICE_H
#define ZQTX_ENCODER_COLOR_CHOICE_H

#include <cstdint>

#include "image/color_dsp.h"

struct ENC_ColorTables {
  int16_t dr[256];         // by V
  int16_t db[256];         // by U
  int16_t dg[256 * 256];   // by U * 256 + V
};

// Built once, on first use; never changed afterwards.
const ENC_ColorTables &ENC_GetColorTables();

// The continuous Y, U - 128, V - 128 whose exact (untruncated) inverse is the
// colour (r, g, b). Inline: it runs once for every chroma sample.
inline void ENC_SolveYUV(double r, double g, double b, double *y, double *u, double *v) {
  // R = Y + a V', G = Y - p U' - q V', B = Y + d U'.
  const double a = IMAGE_R_FROM_V, p = IMAGE_G_FROM_U, q = IMAGE_G_FROM_V, d = IMAGE_B_FROM_U;
  double Y = (g + (p / d) * b + (q / a) * r) / (1.0 + p / d + q / a);
  *y = Y;
  *u = (b - Y) / d;
  *v = (r - Y) / a;
}

// The decoded pixel (y, u, v) minus (r, g, b), channel by channel.
inline void ENC_DecodedError(const ENC_ColorTables &t, int y, int u, int v, int r, int g, int b,
                             int err[3]) {
  auto clamp = [](int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
  err[0] = clamp(y + t.dr[v]) - r;
  err[1] = clamp(y + t.dg[u * 256 + v]) - g;
  err[2] = clamp(y + t.db[u]) - b;
}

// Squared RGB error of the decoded pixel (y, u, v) against (r, g, b).
inline int ENC_PixelError(const ENC_ColorTables &t, int y, int u, int v, int r, int g, int b) {
  int e[3];
  ENC_DecodedError(t, y, u, v, r, g, b, e);
  return e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
}

// The luma byte that, with the chroma bytes (u, v) the decoder will hold,
// decodes nearest (r, g, b); *err gets the squared error. Inline: it runs
// once for every pixel.
inline int ENC_BestLuma(const ENC_ColorTables &t, int u, int v, int r, int g, int b, int *err) {
  // Unclamped, the error is a parabola in y with its vertex at the mean of
  // the three channel targets, so the nearest integer to that mean is best.
  // Where a clamp may act on it or a neighbour, the neighbours are tried too.
  int dr = t.dr[v], dg = t.dg[u * 256 + v], db = t.db[u];
  int sum = (r - dr) + (g - dg) + (b - db);
  int num = 2 * sum + 3;  // y0 = round(sum / 3) = floor((2 sum + 3) / 6)
  int y0 = num >= 0 ? num / 6 : -((-num + 5) / 6);
  int lo = dr < dg ? (dr < db ? dr : db) : (dg < db ? dg : db);
  int hi = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
  if (y0 >= 0 && y0 <= 255 && y0 - 1 + lo >= 0 && y0 + 1 + hi <= 255) {
    int er = y0 + dr - r, eg = y0 + dg - g, eb = y0 + db - b;
    *err = er * er + eg * eg + eb * eb;
    return y0;
  }
  int best = -1, best_err = 1 << 30;
  for (int y = y0 - 1; y <= y0 + 1; y++) {
    int yy = y < 0 ? 0 : (y > 255 ? 255 : y);
    int e = ENC_PixelError(t, yy, u, v, r, g, b);
    if (e < best_err) {
      best_err = e;
      best = yy;
    }
  }
  *err = best_err;
  return best;
}

#endif
