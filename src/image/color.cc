#include "image/color.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "image/color_dsp.h"

namespace {

// Every constant is the double nearest to its decimal (image/color_dsp.h),
// and every product and sum is rounded to a 64-bit significand in the order
// written. Grey (v, v, v) thus gives v - 1.
template <typename T>
struct ColorConstants {
  T y_r, y_g, y_b, u_r, u_g, u_b, v_r, v_g, v_b, r_v, g_u, g_v, b_u, c128;
};

const ColorConstants<XFloat> kSoft = {
    XFloat_FromDouble(IMAGE_Y_FROM_R), XFloat_FromDouble(IMAGE_Y_FROM_G),
    XFloat_FromDouble(IMAGE_Y_FROM_B), XFloat_FromDouble(IMAGE_U_FROM_R),
    XFloat_FromDouble(IMAGE_U_FROM_G), XFloat_FromDouble(IMAGE_U_FROM_B),
    XFloat_FromDouble(IMAGE_V_FROM_R), XFloat_FromDouble(IMAGE_V_FROM_G),
    XFloat_FromDouble(IMAGE_V_FROM_B), XFloat_FromDouble(IMAGE_R_FROM_V),
    XFloat_FromDouble(IMAGE_G_FROM_U), XFloat_FromDouble(IMAGE_G_FROM_V),
    XFloat_FromDouble(IMAGE_B_FROM_U), XFloat_FromInt(128)};

inline XFloat FromInt(int v, const XFloat *) { return XFloat_FromInt(v); }
inline const ColorConstants<XFloat> &Constants(const XFloat *) { return kSoft; }

#if ZQTX_COLOR_HAVE_X87
constexpr ColorConstants<long double> kX87 = {
    IMAGE_Y_FROM_R, IMAGE_Y_FROM_G, IMAGE_Y_FROM_B, IMAGE_U_FROM_R, IMAGE_U_FROM_G,
    IMAGE_U_FROM_B, IMAGE_V_FROM_R, IMAGE_V_FROM_G, IMAGE_V_FROM_B, IMAGE_R_FROM_V,
    IMAGE_G_FROM_U, IMAGE_G_FROM_V, IMAGE_B_FROM_U, 128.0L};

inline long double FromInt(int v, const long double *) { return (long double)v; }
inline const ColorConstants<long double> &Constants(const long double *) { return kX87; }
#endif

// The conversions before truncation, one template for both evaluations, so
// that they cannot differ in the order of the operations. Inlined into the
// per-pixel reference, so that the x87 keeps the values in its registers.
template <typename T>
inline void ForwardValues(int r, int g, int b, T &Y, T &U, T &V) {
  const T *tag = nullptr;
  const ColorConstants<T> &k = Constants(tag);
  T R = FromInt(r, tag), G = FromInt(g, tag), B = FromInt(b, tag);
  Y = (R * k.y_r + G * k.y_g) + B * k.y_b;
  U = ((R * k.u_r - G * k.u_g) + B * k.u_b) + k.c128;
  V = ((R * k.v_r - G * k.v_g) - B * k.v_b) + k.c128;
}

template <typename T>
inline void InverseValues(int y, int u, int v, T &R, T &G, T &B) {
  const T *tag = nullptr;
  const ColorConstants<T> &k = Constants(tag);
  T Y = FromInt(y, tag), U = FromInt(u - 128, tag), V = FromInt(v - 128, tag);
  R = V * k.r_v + Y;
  G = (Y - U * k.g_u) - V * k.g_v;
  B = Y + U * k.b_u;
}

}  // namespace

int Image_TruncClamp(const XFloat &x) {
  if (x.cls == XFLOAT_NAN) return 0;
  if (x.neg) return 0;  // truncates to 0 or below
  uint64_t m = XFloat_TruncMagnitude(x);
  return m > 255 ? 255 : int(m);
}

#if ZQTX_COLOR_HAVE_X87
int Image_TruncClamp(long double x) {
  // Truncate toward zero, then clamp. Values stay far inside int range.
  if (x <= -1.0L) return 0;
  if (x >= 256.0L) return 255;
  int i = int(x);
  return i < 0 ? 0 : (i > 255 ? 255 : i);
}

void Image_RGB2YUVX87(int r, int g, int b, long double yuv[3]) {
  ForwardValues(r, g, b, yuv[0], yuv[1], yuv[2]);
}

void Image_YUV2RGBX87(int y, int u, int v, long double rgb[3]) {
  InverseValues(y, u, v, rgb[0], rgb[1], rgb[2]);
}
#endif

void Image_RGB2YUVSoft(int r, int g, int b, XFloat yuv[3]) {
  ForwardValues(r, g, b, yuv[0], yuv[1], yuv[2]);
}

void Image_YUV2RGBSoft(int y, int u, int v, XFloat rgb[3]) {
  InverseValues(y, u, v, rgb[0], rgb[1], rgb[2]);
}

void Image_RGB2YUVValues(int r, int g, int b, Image_Ext yuv[3]) {
  ForwardValues(r, g, b, yuv[0], yuv[1], yuv[2]);
}

void Image_YUV2RGBValues(int y, int u, int v, Image_Ext rgb[3]) {
  InverseValues(y, u, v, rgb[0], rgb[1], rgb[2]);
}

// The screen's bound on its error assumes double arithmetic in double precision.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double precision");

namespace {

// The screen of image/color_dsp.h: clamp(floor(x), 0, 255) when x lies
// farther than the margin from every integer, else -1. After the clamp x is
// positive, so truncation is the floor, and x - f and its offset from one
// half are exact. Written without branches: the clamps are taken often, in
// no pattern a predictor could learn.
inline int Screen(double x) {
  x = std::min(std::max(x, 0.5), 255.5);
  int f = int(x);
  double off = std::fabs((x - double(f)) - 0.5);
  return off > 0.5 - IMAGE_MARGIN ? -1 : f;
}

}  // namespace

void Image_RGB2YUV(int r, int g, int b, int *y, int *u, int *v) {
  double R = r, G = g, B = b;
  int Y = Screen((R * IMAGE_Y_FROM_R + G * IMAGE_Y_FROM_G) + B * IMAGE_Y_FROM_B);
  int U = Screen(((R * IMAGE_U_FROM_R - G * IMAGE_U_FROM_G) + B * IMAGE_U_FROM_B) + 128.0);
  int V = Screen(((R * IMAGE_V_FROM_R - G * IMAGE_V_FROM_G) - B * IMAGE_V_FROM_B) + 128.0);
  if ((Y | U | V) < 0) {
    Image_Ext x[3];
    ForwardValues(r, g, b, x[0], x[1], x[2]);
    if (Y < 0) Y = Image_TruncClamp(x[0]);
    if (U < 0) U = Image_TruncClamp(x[1]);
    if (V < 0) V = Image_TruncClamp(x[2]);
  }
  *y = Y;
  *u = U;
  *v = V;
}

void Image_YUV2RGB(int y, int u, int v, int *r, int *g, int *b) {
  // With U' or V' zero the products vanish and the result is Y, exactly.
  double Y = y, U = u - 128, V = v - 128;
  int exact = std::min(std::max(y, 0), 255);
  int R = Screen(V * IMAGE_R_FROM_V + Y);
  int G = Screen((Y - U * IMAGE_G_FROM_U) - V * IMAGE_G_FROM_V);
  int B = Screen(Y + U * IMAGE_B_FROM_U);
  R = v == 128 ? exact : R;
  G = u == 128 && v == 128 ? exact : G;
  B = u == 128 ? exact : B;
  if ((R | G | B) < 0) {
    Image_Ext x[3];
    InverseValues(y, u, v, x[0], x[1], x[2]);
    if (R < 0) R = Image_TruncClamp(x[0]);
    if (G < 0) G = Image_TruncClamp(x[1]);
    if (B < 0) B = Image_TruncClamp(x[2]);
  }
  *r = R;
  *g = G;
  *b = B;
}

void (*Image_SplitPixels)(const uint8_t *, int, int, uint8_t *, uint8_t *, uint8_t *, uint8_t *,
                          int) = Image_SplitPixels_C;
void (*Image_MergePixels)(uint8_t *, int, int, const uint8_t *, const uint8_t *, const uint8_t *,
                          const uint8_t *, int) = Image_MergePixels_C;

namespace {

CPU_Level color_kernel_level = CPU_LEVEL_C;  // what the pointers run

CPU_Level InstallColorKernels(CPU_Level level) {
  Image_SplitPixels = Image_SplitPixels_C;
  Image_MergePixels = Image_MergePixels_C;
  color_kernel_level = CPU_LEVEL_C;
#if ZQTX_X86_AVX2
  if (level == CPU_LEVEL_AVX2 && CPU_HasAVX2()) {
    Image_SplitPixels = Image_SplitPixels_AVX2;
    Image_MergePixels = Image_MergePixels_AVX2;
    color_kernel_level = CPU_LEVEL_AVX2;
  }
#else
  (void)level;
#endif
#if ZQTX_WASM_SIMD_COLOR
  // Compiled for SIMD, so there is no processor to check; the plain kernel
  // stays the reference the golden table holds the build to.
  Image_MergePixels = Image_MergePixels_WasmSIMD;
#endif
  return color_kernel_level;
}

}  // namespace

void Image_InitColorKernels() {
  // A function-local static: the first caller installs, any other thread
  // that arrives meanwhile waits for it, later calls only test the guard.
  static const CPU_Level installed = InstallColorKernels(CPU_KernelLevel());
  (void)installed;
}

CPU_Level Image_SetColorKernels(CPU_Level level) {
  Image_InitColorKernels();  // so that a later first use cannot undo this choice
  return InstallColorKernels(level);
}

CPU_Level Image_ColorKernelLevel() { return color_kernel_level; }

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

void Image_UpSampleRow(const uint8_t *half_row, int width, uint8_t *row) {
  // Pairs first, which the compiler turns into byte unpacking.
  int pairs = width / 2;
  for (int j = 0; j < pairs; j++) {
    row[2 * j] = half_row[j];
    row[2 * j + 1] = half_row[j];
  }
  if (width & 1) row[width - 1] = half_row[pairs];
}
