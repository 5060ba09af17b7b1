// Colour conversion between RGBA pixels and Y, U, V, alpha planes, and the
// in-place halving and doubling of the chroma planes.
#ifndef ZQTX_IMAGE_COLOR_H
#define ZQTX_IMAGE_COLOR_H

#include <cstdint>

#include "image/image.h"

// One pixel each way, every argument 0..255 (image/color_dsp.h has the
// arithmetic).
void Image_RGB2YUV(int r, int g, int b, int *y, int *u, int *v);
void Image_YUV2RGB(int y, int u, int v, int *r, int *g, int *b);

void Image_SplitYUVA(const uint8_t *pixels, int width, int height, uint8_t *y, uint8_t *u,
                     uint8_t *v, uint8_t *a, int stride);
void Image_MergeYUVA(uint8_t *pixels, int width, int height, const uint8_t *y, const uint8_t *u,
                     const uint8_t *v, const uint8_t *a, int stride);

void Image_DownSample(uint8_t *plane, int lw, int lh, int cw);
// One row of a halved plane doubled: the first width bytes of full-size row
// r, from row r / 2 of the halved plane.
void Image_UpSampleRow(const uint8_t *half_row, int width, uint8_t *row);

#endif
