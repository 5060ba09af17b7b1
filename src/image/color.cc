#include "image/color.h"

#include <cstdio>

namespace {

// Extended precision, evaluated exactly in the order written; each constant
// is the double nearest to its decimal. Grey (v, v, v) thus gives v - 1.
typedef long double xfloat;

inline int TruncClamp(xfloat x) {
  // Truncate toward zero, then clamp. Values stay far inside int range.
  if (x <= -1.0L) return 0;
  if (x >= 256.0L) return 255;
  int i = int(x);
  return i < 0 ? 0 : (i > 255 ? 255 : i);
}

// Green-from-U, kept to three decimals like the other inverse coefficients.
constexpr double kGreenFromU = 0.344;

}  // namespace

void Image_RGB2YUV(int r, int g, int b, int *y, int *u, int *v) {
  xfloat R = r, G = g, B = b;
  xfloat Y = (R * xfloat(0.299) + G * xfloat(0.587)) + B * xfloat(0.114);
  xfloat U = ((R * xfloat(-0.169) - G * xfloat(0.331)) + B * xfloat(0.5)) + xfloat(128);
  xfloat V = ((R * xfloat(0.5) - G * xfloat(0.419)) - B * xfloat(0.081)) + xfloat(128);
  *y = TruncClamp(Y);
  *u = TruncClamp(U);
  *v = TruncClamp(V);
}

void Image_YUV2RGB(int y, int u, int v, int *r, int *g, int *b) {
  xfloat Y = y, U = u - 128, V = v - 128;
  xfloat R = V * xfloat(1.403) + Y;
  xfloat G = (Y - U * xfloat(kGreenFromU)) - V * xfloat(0.714);
  xfloat B = Y + U * xfloat(1.77);
  *r = TruncClamp(R);
  *g = TruncClamp(G);
  *b = TruncClamp(B);
}

void Image_SplitYUVA(const uint8_t *pixels, int width, int height, uint8_t *y, uint8_t *u,
                     uint8_t *v, uint8_t *a, int stride) {
  for (int r = 0; r < height; r++) {
    const uint8_t *p = pixels + size_t(r) * size_t(width) * 4;
    size_t o = size_t(r) * size_t(stride);
    for (int k = 0; k < width; k++, p += 4, o++) {
      int Y, U, V;
      Image_RGB2YUV(p[0], p[1], p[2], &Y, &U, &V);
      y[o] = uint8_t(Y);
      u[o] = uint8_t(U);
      v[o] = uint8_t(V);
      a[o] = p[3];
    }
  }
}

void Image_MergeYUVA(uint8_t *pixels, int width, int height, const uint8_t *y, const uint8_t *u,
                     const uint8_t *v, const uint8_t *a, int stride) {
  for (int r = 0; r < height; r++) {
    uint8_t *p = pixels + size_t(r) * size_t(width) * 4;
    size_t o = size_t(r) * size_t(stride);
    for (int k = 0; k < width; k++, p += 4, o++) {
      int R, G, B;
      Image_YUV2RGB(y[o], u[o], v[o], &R, &G, &B);
      p[0] = uint8_t(R);
      p[1] = uint8_t(G);
      p[2] = uint8_t(B);
      p[3] = a[o];
    }
  }
}

void Image_DownSample(uint8_t *plane, int lw, int lh, int cw) {
  // Each store lands at or before the first byte read for it, so the
  // halving can share the buffer when rows and columns run forwards.
  for (int r = 0; r < lh / 2; r++) {
    const uint8_t *top = plane + size_t(2 * r) * lw;
    const uint8_t *bot = top + lw;
    uint8_t *out = plane + size_t(r) * cw;
    for (int k = 0; k < lw / 2; k++) {
      int s = top[2 * k] + bot[2 * k] + top[2 * k + 1] + bot[2 * k + 1];
      out[k] = uint8_t(s >> 2);
    }
  }
}

void Image_UpSample(uint8_t *plane, int lw, int lh, int cw) {
  // Backwards, so every source byte is read before a store reaches it.
  for (int r = lh / 2 - 1; r >= 0; r--) {
    uint8_t *top = plane + size_t(2 * r) * lw;
    uint8_t *bot = top + lw;
    const uint8_t *in = plane + size_t(r) * cw;
    for (int k = lw / 2 - 1; k >= 0; k--) {
      uint8_t b = in[k];
      top[2 * k] = b;
      bot[2 * k] = b;
      top[2 * k + 1] = b;
      bot[2 * k + 1] = b;
    }
  }
}

void ZQTX_SplitImageBuffers(ZQTX_Image *img) {
  Image_SplitYUVA(img->rgba.get(), img->width, img->height, img->y_plane.get(),
                  img->u_plane.get(), img->v_plane.get(), img->a_plane.get(), img->luma_width);
  if (img->flags & FLAG_DOWNSAMPLE_UV) {
    Image_DownSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_DownSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
}

bool ZQTX_MergeImageBuffers(ZQTX_Image *img) {
  if (ZQTX_HasChroma(img->colorspace) && (img->flags & FLAG_DOWNSAMPLE_UV)) {
    Image_UpSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_UpSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
  size_t n = size_t(img->width) * size_t(img->height) * 4;
  img->rgba = ZQTX_Alloc<uint8_t>(n);
  if (!img->rgba) {
    printf("out of memory: %d x %d pixels need %zu bytes\n", img->width, img->height, n);
    return false;
  }
  Image_MergeYUVA(img->rgba.get(), img->width, img->height, img->y_plane.get(),
                  img->u_plane.get(), img->v_plane.get(), img->a_plane.get(), img->luma_width);
  return true;
}
