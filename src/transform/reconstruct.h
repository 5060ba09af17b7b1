// Reconstruction: bases added back, dequantisation with a running DC and a
// small upward noise on every non-zero value, inverse transform into planes.
#ifndef ZQTX_TRANSFORM_RECONSTRUCT_H
#define ZQTX_TRANSFORM_RECONSTRUCT_H

#include <cstdint>

#include "image/image.h"

void DCT_AddBaseBlocks(int16_t *coefs, int n, const int16_t *bases);
void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps);
void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps);
void ZQTX_FilterImageIDCT(ZQTX_Image *img);

#endif
