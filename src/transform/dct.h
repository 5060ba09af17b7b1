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
extern int clc;                  // 0 until DCT_Init has run
extern float dct_c[64];          // c(u)*c(v), single precision
extern int32_t dct_ci[64];       // c(u)*c(v) with 16 fractional bits
extern int32_t dct_cvi2[4096];   // forward basis, [p*64 + k]; cosine product only
extern int32_t dct_icvi2[4096];  // inverse basis, [k*64 + p]; scale included
extern float dct_cv[64];         // 1-D cosines, built and never read
extern int32_t dct_cvi[64];
extern int32_t sorttab[64];      // zig-zag rank of each position
extern int32_t rsorttab[64];     // position of each zig-zag rank
extern thread_local int32_t dct_m;  // one-block routines: running DC value, one per thread

// On its first call builds the kernels' copies of the tables and aims the hot
// kernels of transform/dsp.h at the fastest variant this processor runs;
// later calls return at once. Safe to call from several threads at once.
void DCT_Init();
// One block each way, through the kernels of transform/dsp.h.
void DCT_Trans(const uint8_t *block, int16_t *coefs);
void IDCT_Trans(const int16_t *coefs, uint8_t *block);
void DCT_GetImgBlk(uint8_t *block, int x, int y, const uint8_t *plane, int stride);
void DCT_PutImgBlk(const uint8_t *block, int x, int y, uint8_t *plane, int stride);
void DCT_FilterImage(const uint8_t *plane, int16_t *coefs, int width, int height);
void DCT_MakeSortTab();
void DCT_MakeQuantTab(int32_t *table, float scale, float linear, float quadratic);

#endif
