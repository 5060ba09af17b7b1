// Reconstruction: bases added back, dequantisation with a running DC and a
// small upward noise on every non-zero value, inverse transform into planes.
//
// The running DC and the noise are the caller's: a decode passes its own
// generator; without one, the routines use the thread's (dct_m, zqtx_noise).
#ifndef ZQTX_TRANSFORM_RECONSTRUCT_H
#define ZQTX_TRANSFORM_RECONSTRUCT_H

#include <cstdint>

#include "image/image.h"
#include "transform/noise.h"

void DCT_AddBaseBlocks(int16_t *coefs, int n, const int16_t *bases);
void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps, int32_t *dc,
                        ZQTX_Noise *noise);
void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps);
// One plane, its running DC starting from 0 (the thread's dct_m is left
// where the plane ends).
void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps, ZQTX_Noise *noise);
void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps);
void ZQTX_FilterImageIDCT(ZQTX_Image *img, ZQTX_Noise *noise);
void ZQTX_FilterImageIDCT(ZQTX_Image *img);

#endif
