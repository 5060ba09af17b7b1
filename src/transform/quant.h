// Adaptive quantiser table: each position's step comes from its share of the
// plane's total coefficient magnitude, scaled by the quality.
#ifndef ZQTX_TRANSFORM_QUANT_H
#define ZQTX_TRANSFORM_QUANT_H

#include <cstdint>

// Steps in 1..32767 for a plane's blocks at quality q, in two halves, so
// that a plane's blocks can be summed in pieces: adds each position's
// magnitudes over n blocks to sum (exact integers, so pieces may be summed
// in any order and added up), then derives the steps from the sums of a
// plane of n blocks.
void DCT_SumMagnitudes(const int16_t *coefs, int n, int64_t *sum);
void DCT_QuantTabFromSums(const int64_t *sum, int n, int32_t *steps, float q);

// The chroma table: U and V each build their own, the two are averaged.
void DCT_AverageQuantTabs(const int32_t *step_u, const int32_t *step_v, int32_t *steps);

#endif
