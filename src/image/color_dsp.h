// Colour conversion kernels behind one door: Image_SplitYUVA and
// Image_MergeYUVA run through these pointers, which the first call aims at the
// fastest variant this processor runs. The plain _C variants evaluate every
// pixel in extended precision (Image_RGB2YUV, Image_YUV2RGB) and are the
// reference; the others give the same bytes for every input. Setting the
// environment variable ZQTX_SCALAR=1 keeps the plain variants.
#ifndef ZQTX_IMAGE_COLOR_DSP_H
#define ZQTX_IMAGE_COLOR_DSP_H

#include <cstdint>

#include "support/cpu.h"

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

// The three results of each conversion before truncation, in extended
// precision (64-bit significand), every product and sum in the order
// written above: what Image_RGB2YUV and Image_YUV2RGB truncate and clamp.
void Image_RGB2YUVValues(int r, int g, int b, long double yuv[3]);
void Image_YUV2RGBValues(int y, int u, int v, long double rgb[3]);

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
#if defined(__x86_64__)
void Image_SplitPixels_AVX2(const uint8_t *pixels, int width, int height, uint8_t *y,
                            uint8_t *u, uint8_t *v, uint8_t *a, int stride);
void Image_MergePixels_AVX2(uint8_t *pixels, int width, int height, const uint8_t *y,
                            const uint8_t *u, const uint8_t *v, const uint8_t *a, int stride);
#endif

// On the first call, aims the kernels at CPU_KernelLevel(); later calls
// return at once.
void Image_InitColorKernels();
// Aims the kernels at one level (at most what the processor runs) and
// returns the level installed.
CPU_Level Image_SetColorKernels(CPU_Level level);
// The level of the kernels installed now.
CPU_Level Image_ColorKernelLevel();

#endif
