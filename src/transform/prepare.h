// Coefficient preparation: transform, quantise with DC differencing, and
// rebase each position on its smallest value so that it needs a known,
// small number of bits.
#ifndef ZQTX_TRANSFORM_PREPARE_H
#define ZQTX_TRANSFORM_PREPARE_H

#include <cstdint>

#include "image/image.h"

// Bits needed for v distinct values: the smallest d with 2^d >= v, 0 for v <= 1.
int DCT_Depth(int v);

// Steps must be at least 1. The DC is coded as its difference from the
// previous block's quotient, held in *dc.
void DCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps, int32_t *dc);
// A run of a plane's blocks, the predictor continuing from *dc (the DC
// quotient of the block before the run, 0 for a plane's first) and left at
// the run's last DC quotient.
void DCT_QuantizeBlocks(int16_t *coefs, int n, const int32_t *steps, int32_t *dc);
void DCT_RangeBlocks(const int16_t *coefs, int n, int32_t *mins, int32_t *maxs);
void DCT_RangeBlocks2(const int16_t *coefs, int n, int32_t *mins, int32_t *maxs);
void DCT_MakeBaseDepthBlocks(const int16_t *coefs, int n, int16_t *bases, uint8_t *depths);
void DCT_MakeBaseDepthBlocks2(const int16_t *coefs1, const int16_t *coefs2, int n,
                              int16_t *bases, uint8_t *depths);
// Bases (the minima) and depths of a plane group from its folded ranges.
void DCT_BaseDepthFromRange(const int32_t *mins, const int32_t *maxs, int16_t *bases,
                            uint8_t *depths);
void DCT_SubBaseBlocks(int16_t *coefs, int n, const int16_t *bases);

#endif
