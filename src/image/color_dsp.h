// Colour conversion kernels behind one door: Image_SplitYUVA and
// Image_MergeYUVA run through these pointers, which the first call aims at the
// fastest variant this processor runs. The plain _C variants convert pixel by
// pixel (Image_RGB2YUV, Image_YUV2RGB) and are the reference; the others give
// the same bytes for every input. Setting the environment variable
// ZQTX_SCALAR=1 keeps the plain variants.
//
// Every conversion is defined in extended precision (below), which is slow to
// evaluate where the processor has no x87. So each one first computes its
// result in double precision, the same IEEE operations in the same order on
// every platform, and keeps it unless it lies too close to an integer.
//
// Why the double result can be trusted. Every byte of the result is
// clamp(floor(x), 0, 255) of a value x of at most three products and three
// sums (truncation and flooring differ only for x in (-1, 0), where the clamp
// gives 0 either way). Let X be the exact value of the expression on the
// double constants. Every intermediate lies below 256 in magnitude in the
// forward conversion and below 512 in the inverse, so each double rounding
// errs by at most 2^-46 (forward) or 2^-45 (inverse); the forward conversion
// rounds at most five times, the inverse at most four (green), so the double
// result lies within 2^-43 of X. The extended-precision value forms each
// product of an 8-bit integer and a double exactly (61 significant bits at
// most), and its sums too: they are multiples of 2^-56 (forward) or 2^-54
// (inverse) below 2^8 or 2^9 in magnitude, so they fit 64 bits. It is X
// itself. When the double result lies farther than IMAGE_MARGIN = 2^-40 from
// every integer, no integer lies between the two, so both floor to the same
// value. The clamp to 0.5..255.5 before the test only moves values whose
// result is 0 or 255 whichever way they round. The inverse needs no decision
// where its result is exact in any precision: R = Y when V' = 0, B = Y when
// U' = 0, G = Y when both are 0 (the products are zero), which covers grey
// areas. The tests compare the screened conversions with the exact values
// for all 2^24 inputs each way.
#ifndef ZQTX_IMAGE_COLOR_DSP_H
#define ZQTX_IMAGE_COLOR_DSP_H

#include <cfloat>
#include <cstdint>

#include "support/cpu.h"
#include "support/xfloat.h"

// The conversion constants, each the double nearest its decimal. Forward:
//   Y = (R * Y_FROM_R + G * Y_FROM_G) + B * Y_FROM_B
//   U = ((R * U_FROM_R - G * U_FROM_G) + B * U_FROM_B) + 128
//   V = ((R * V_FROM_R - G * V_FROM_G) - B * V_FROM_B) + 128
// Inverse, with U' = U - 128 and V' = V - 128:
//   R = V' * R_FROM_V + Y
//   G = (Y - U' * G_FROM_U) - V' * G_FROM_V
//   B = Y + U' * B_FROM_U
// G_FROM_U inverts the forward conversion, kept to three decimals like the
// other inverse coefficients.
constexpr double IMAGE_Y_FROM_R = 0.299, IMAGE_Y_FROM_G = 0.587, IMAGE_Y_FROM_B = 0.114;
constexpr double IMAGE_U_FROM_R = -0.169, IMAGE_U_FROM_G = 0.331, IMAGE_U_FROM_B = 0.5;
constexpr double IMAGE_V_FROM_R = 0.5, IMAGE_V_FROM_G = 0.419, IMAGE_V_FROM_B = 0.081;
constexpr double IMAGE_R_FROM_V = 1.403, IMAGE_G_FROM_U = 0.344, IMAGE_G_FROM_V = 0.714;
constexpr double IMAGE_B_FROM_U = 1.77;

constexpr double IMAGE_MARGIN = 1.0 / 1099511627776.0;  // 2^-40

// The arithmetic of the conversions: every product and sum in the order
// written above, each rounded to a 64-bit significand (to nearest, ties to
// even), as the x87 computes long double. Two evaluations give the same
// values: the x87 itself, on x86-64 outside Windows (whose runtime may leave
// the x87 at 53-bit precision), and the integer arithmetic of
// support/xfloat.h, everywhere. The x87 is the faster of the two there and
// is used unless ZQTX_SOFT_EXTENDED is defined; elsewhere the integer one.
#if defined(__x86_64__) && !defined(_WIN32) && LDBL_MANT_DIG == 64
#define ZQTX_COLOR_HAVE_X87 1
#else
#define ZQTX_COLOR_HAVE_X87 0
#endif
#if ZQTX_COLOR_HAVE_X87 && !defined(ZQTX_SOFT_EXTENDED)
#define ZQTX_COLOR_EXT_IS_X87 1
typedef long double Image_Ext;
#else
#define ZQTX_COLOR_EXT_IS_X87 0
typedef XFloat Image_Ext;
#endif

// The three results of each conversion before truncation, in the evaluation
// the codec uses: what Image_RGB2YUV and Image_YUV2RGB truncate and clamp.
void Image_RGB2YUVValues(int r, int g, int b, Image_Ext yuv[3]);
void Image_YUV2RGBValues(int y, int u, int v, Image_Ext rgb[3]);

// Each evaluation on its own (tests compare them).
void Image_RGB2YUVSoft(int r, int g, int b, XFloat yuv[3]);
void Image_YUV2RGBSoft(int y, int u, int v, XFloat rgb[3]);
#if ZQTX_COLOR_HAVE_X87
void Image_RGB2YUVX87(int r, int g, int b, long double yuv[3]);
void Image_YUV2RGBX87(int y, int u, int v, long double rgb[3]);
#endif

// clamp(trunc(x), 0, 255), the last step of every conversion.
int Image_TruncClamp(const XFloat &x);
#if ZQTX_COLOR_HAVE_X87
int Image_TruncClamp(long double x);
#endif

// Same arguments as Image_SplitYUVA and Image_MergeYUVA.
extern void (*Image_SplitPixels)(const uint8_t *pixels, int width, int height, uint8_t *y,
                                 uint8_t *u, uint8_t *v, uint8_t *a, int stride);
extern void (*Image_MergePixels)(uint8_t *pixels, int width, int height, const uint8_t *y,
                                 const uint8_t *u, const uint8_t *v, const uint8_t *a,
                                 int stride);

// The variants, callable directly (tests compare them).
void Image_SplitPixels_C(const uint8_t *pixels, int width, int height, uint8_t *y, uint8_t *u,
                         uint8_t *v, uint8_t *a, int stride);
void Image_MergePixels_C(uint8_t *pixels, int width, int height, const uint8_t *y,
                         const uint8_t *u, const uint8_t *v, const uint8_t *a, int stride);
// 1 where the WebAssembly SIMD variant is built: a build for WebAssembly
// with its 128-bit SIMD, which every engine running such a build has.
#if defined(__wasm_simd128__)
#define ZQTX_WASM_SIMD_COLOR 1
#else
#define ZQTX_WASM_SIMD_COLOR 0
#endif
#if ZQTX_WASM_SIMD_COLOR
void Image_MergePixels_WasmSIMD(uint8_t *pixels, int width, int height, const uint8_t *y,
                                const uint8_t *u, const uint8_t *v, const uint8_t *a,
                                int stride);
#endif
#if ZQTX_X86_AVX2
void Image_SplitPixels_AVX2(const uint8_t *pixels, int width, int height, uint8_t *y,
                            uint8_t *u, uint8_t *v, uint8_t *a, int stride);
void Image_MergePixels_AVX2(uint8_t *pixels, int width, int height, const uint8_t *y,
                            const uint8_t *u, const uint8_t *v, const uint8_t *a, int stride);
#endif

// On the first call, aims the kernels at CPU_KernelLevel(); later calls
// return at once. Safe to call from several threads at once.
void Image_InitColorKernels();
// Aims the kernels at one level (at most what the processor runs) and
// returns the level installed. For tests and benchmarks: not to be called
// while another thread converts.
CPU_Level Image_SetColorKernels(CPU_Level level);
// The level of the kernels installed now.
CPU_Level Image_ColorKernelLevel();

#endif
