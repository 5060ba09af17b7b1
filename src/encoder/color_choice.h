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

struct ENC_ColorTables {
  int16_t dr[256];         // by V
  int16_t db[256];         // by U
  int16_t dg[256 * 256];   // by U * 256 + V
};

// Built once, on first use; never changed afterwards.
const ENC_ColorTables &ENC_GetColorTables();

// The continuous Y, U - 128, V - 128 whose exact (untruncated) inverse is the
// colour (r, g, b).
void ENC_SolveYUV(double r, double g, double b, double *y, double *u, double *v);

// Squared RGB error of the decoded pixel (y, u, v) against (r, g, b).
inline int ENC_PixelError(const ENC_ColorTables &t, int y, int u, int v, int r, int g, int b) {
  auto clamp = [](int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
  int er = clamp(y + t.dr[v]) - r;
  int eg = clamp(y + t.dg[u * 256 + v]) - g;
  int eb = clamp(y + t.db[u]) - b;
  return er * er + eg * eg + eb * eb;
}

// The luma byte that, with the chroma bytes (u, v) the decoder will hold,
// decodes nearest (r, g, b); *err gets the squared error.
int ENC_BestLuma(const ENC_ColorTables &t, int u, int v, int r, int g, int b, int *err);

#endif
