#include "image/color.h"

#include <cstdio>
#include <mutex>

#include "image/color_dsp.h"

namespace {

// Extended precision, evaluated exactly in the order written; each constant
// is the double nearest to its decimal (image/color_dsp.h). Grey (v, v, v)
// thus gives v - 1.
typedef long double xfloat;

inline int TruncClamp(xfloat x) {
  // Truncate toward zero, then clamp. Values stay far inside int range.
  if (x <= -1.0L) return 0;
  if (x >= 256.0L) return 255;
  int i = int(x);
  return i < 0 ? 0 : (i > 255 ? 255 : i);
}

bool color_kernels_ready = false;
CPU_Level color_kernel_level = CPU_LEVEL_C;  // what the pointers run

}  // namespace

void (*Image_SplitPixels)(const uint8_t *, int, int, uint8_t *, uint8_t *, uint8_t *, uint8_t *,
                          int) = Image_SplitPixels_C;
void (*Image_MergePixels)(uint8_t *, int, int, const uint8_t *, const uint8_t *, const uint8_t *,
                          const uint8_t *, int) = Image_MergePixels_C;

CPU_Level Image_SetColorKernels(CPU_Level level) {
  color_kernels_ready = true;
  Image_SplitPixels = Image_SplitPixels_C;
  Image_MergePixels = Image_MergePixels_C;
  color_kernel_level = CPU_LEVEL_C;
#if defined(__x86_64__)
  if (level == CPU_LEVEL_AVX2 && CPU_HasAVX2()) {
    Image_SplitPixels = Image_SplitPixels_AVX2;
    Image_MergePixels = Image_MergePixels_AVX2;
    color_kernel_level = CPU_LEVEL_AVX2;
  }
#else
  (void)level;
#endif
  return color_kernel_level;
}

void Image_InitColorKernels() {
  // Once per process, even when several threads start converting at once.
  static std::once_flag once;
  std::call_once(once, [] {
    if (!color_kernels_ready) Image_SetColorKernels(CPU_KernelLevel());
  });
}

CPU_Level Image_ColorKernelLevel() { return color_kernel_level; }

namespace {

// The conversions before truncation, inlined into the per-pixel reference so
// that the values stay in the FPU's registers.
inline void ForwardValues(int r, int g, int b, xfloat &Y, xfloat &U, xfloat &V) {
  xfloat R = r, G = g, B = b;
  Y = (R * xfloat(IMAGE_Y_FROM_R) + G * xfloat(IMAGE_Y_FROM_G)) + B * xfloat(IMAGE_Y_FROM_B);
  U = ((R * xfloat(IMAGE_U_FROM_R) - G * xfloat(IMAGE_U_FROM_G)) + B * xfloat(IMAGE_U_FROM_B)) +
      xfloat(128);
  V = ((R * xfloat(IMAGE_V_FROM_R) - G * xfloat(IMAGE_V_FROM_G)) - B * xfloat(IMAGE_V_FROM_B)) +
      xfloat(128);
}

inline void InverseValues(int y, int u, int v, xfloat &R, xfloat &G, xfloat &B) {
  xfloat Y = y, U = u - 128, V = v - 128;
  R = V * xfloat(IMAGE_R_FROM_V) + Y;
  G = (Y - U * xfloat(IMAGE_G_FROM_U)) - V * xfloat(IMAGE_G_FROM_V);
  B = Y + U * xfloat(IMAGE_B_FROM_U);
}

}  // namespace

void Image_RGB2YUVValues(int r, int g, int b, long double yuv[3]) {
  ForwardValues(r, g, b, yuv[0], yuv[1], yuv[2]);
}

void Image_YUV2RGBValues(int y, int u, int v, long double rgb[3]) {
  InverseValues(y, u, v, rgb[0], rgb[1], rgb[2]);
}

void Image_RGB2YUV(int r, int g, int b, int *y, int *u, int *v) {
  xfloat Y, U, V;
  ForwardValues(r, g, b, Y, U, V);
  *y = TruncClamp(Y);
  *u = TruncClamp(U);
  *v = TruncClamp(V);
}

void Image_YUV2RGB(int y, int u, int v, int *r, int *g, int *b) {
  xfloat R, G, B;
  InverseValues(y, u, v, R, G, B);
  *r = TruncClamp(R);
  *g = TruncClamp(G);
  *b = TruncClamp(B);
}

void Image_SplitYUVA(const uint8_t *pixels, int width, int height, uint8_t *y, uint8_t *u,
                     uint8_t *v, uint8_t *a, int stride) {
  Image_InitColorKernels();
  Image_SplitPixels(pixels, width, height, y, u, v, a, stride);
}

void Image_MergeYUVA(uint8_t *pixels, int width, int height, const uint8_t *y, const uint8_t *u,
                     const uint8_t *v, const uint8_t *a, int stride) {
  Image_InitColorKernels();
  Image_MergePixels(pixels, width, height, y, u, v, a, stride);
}

void Image_SplitPixels_C(const uint8_t *pixels, int width, int height, uint8_t *y, uint8_t *u,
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

void Image_MergePixels_C(uint8_t *pixels, int width, int height, const uint8_t *y,
                         const uint8_t *u, const uint8_t *v, const uint8_t *a, int stride) {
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
