// Fixed-point 8x8 DCT-II (orthonormal) evaluated as a 64x64 matrix product.
//
// Coefficient layout, shared by the whole codec: a plane of W x H bytes
// (multiples of 8) is cut into (W/8)*(H/8) blocks in raster order; within a
// block the sample in row y, column x has index y*8+x, and the coefficient of
// vertical frequency u, horizontal frequency v has position u*8+v. A
// coefficient array holds 64 int16 per block, block b at entries 64b..64b+63.
// Every per-position table (steps, bases, depths, coder contexts) is indexed
// by this position.
#ifndef ZQTX_TRANSFORM_DCT_H
#define ZQTX_TRANSFORM_DCT_H

#include <cstdint>

#include "transform/dsp.h"  // the tables, DCT_Init and the kernels

// One block each way, through the kernels of transform/dsp.h.
void DCT_Trans(const uint8_t *block, int16_t *coefs);
void IDCT_Trans(const int16_t *coefs, uint8_t *block);
void DCT_GetImgBlk(uint8_t *block, int x, int y, const uint8_t *plane, int stride);
void DCT_PutImgBlk(const uint8_t *block, int x, int y, uint8_t *plane, int stride);
// Forward-transforms every block of a width x height plane into coefs, in
// raster order (a dimension below 8 gives no blocks).
void DCT_TransformPlane(const uint8_t *plane, int16_t *coefs, int width, int height);

#endif
