// Adaptive quantiser table: each position's step comes from its share of the
// plane's total coefficient magnitude, scaled by the quality.
#ifndef ZQTX_TRANSFORM_QUANT_H
#define ZQTX_TRANSFORM_QUANT_H

#include <cstdint>

// Steps in 1..32767 for the n blocks of coefs at quality q.
void DCT_MakeQuantTabInput(const int16_t *coefs, int n, int32_t *steps, float q);

// The chroma table: U and V each build their own, the two are averaged.
void DCT_AverageQuantTabs(const int32_t *step_u, const int32_t *step_v, int32_t *steps);

#endif
