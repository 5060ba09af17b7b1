// Reconstruction: bases added back, dequantisation with a running DC and a
// small upward noise on every non-zero value, inverse transform into planes.
//
// The running DC and the noise generator are the caller's. The routines keep
// the names the format's description gives them: IDCT_QuantizeBlock is the
// dequantiser of one block (steps times values, the running DC added, the
// noise drawn), the inverse of DCT_QuantizeBlock.
#ifndef ZQTX_TRANSFORM_RECONSTRUCT_H
#define ZQTX_TRANSFORM_RECONSTRUCT_H

#include <cstdint>

#include "image/image.h"
#include "transform/noise.h"

// Adds the position's base back to each of the n blocks' values.
void DCT_AddBaseBlocks(int16_t *coefs, int n, const int16_t *bases);
// Dequantises one block from src into dst: value times step, the DC with the
// running *dc added (and left there), and a draw of the noise below the step
// added to every value that is not zero; everything wraps as 16-bit values.
void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps, int32_t *dc,
                        ZQTX_Noise *noise);
// The plane rebuild in two halves, for a plane that arrives block row by
// block row. The first is serial: it adds the bases back and dequantises n
// blocks in place, the running DC continuing from *dc (0 at a plane's start)
// and the noise drawn in block order, exactly as IDCT_QuantizeBlock does for
// each of those blocks in turn. The second inverse-transforms n such blocks side by side into
// the eight plane rows from rows on, stride bytes apart, and may run on any
// thread once the first is done.
void IDCT_DequantizeBlocks(int16_t *coefs, int n, const int16_t *bases, const int32_t *steps,
                           int32_t *dc, ZQTX_Noise *noise);
void IDCT_PutBlockRow(const int16_t *coefs, int n, uint8_t *rows, int stride);

#endif
