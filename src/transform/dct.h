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

// The tables are constants (transform/dct_tables.cc, from the formulas of
// transform/dct_formula.h), the same on every platform.
extern int clc;                        // 0 until DCT_Init has run
extern const int32_t dct_ci[64];       // c(u)*c(v) with 16 fractional bits
extern const int32_t dct_cvi2[4096];   // forward basis, [p*64 + k]; cosine product only
extern const int32_t dct_icvi2[4096];  // inverse basis, [k*64 + p]; scale included

// On its first call builds the kernels' copies of the tables and aims the hot
// kernels of transform/dsp.h at the fastest variant this processor runs;
// later calls return at once. Safe to call from several threads at once.
void DCT_Init();
// One block each way, through the kernels of transform/dsp.h.
void DCT_Trans(const uint8_t *block, int16_t *coefs);
void IDCT_Trans(const int16_t *coefs, uint8_t *block);
void DCT_GetImgBlk(uint8_t *block, int x, int y, const uint8_t *plane, int stride);
void DCT_PutImgBlk(const uint8_t *block, int x, int y, uint8_t *plane, int stride);
// Forward-transforms every block of a width x height plane into coefs, in
// raster order (a dimension below 8 gives no blocks).
void DCT_TransformPlane(const uint8_t *plane, int16_t *coefs, int width, int height);

#endif
