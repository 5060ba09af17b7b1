// The transform's routines and tables as the format describes them, with
// the running DC in a variable of the thread's (dct_m) and the thread's
// reconstruction noise (zqtx_noise), and the tables no stage reads. The
// codec passes its own predictor and generator to the routines of
// transform/prepare.h and transform/reconstruct.h; these forms wrap them.
#ifndef ZQTX_EXTRA_DCT_ROUTINES_H
#define ZQTX_EXTRA_DCT_ROUTINES_H

#include <cstdint>

#include "image/image.h"
#include "transform/noise.h"

extern const float dct_c[64];      // c(u)*c(v), single precision
extern const float dct_cv[64];     // 1-D cosines cos((2x+1)u pi/16) at u*8+x
extern const int32_t dct_cvi[64];  // R(256 * dct_cv)
extern int32_t sorttab[64];        // zig-zag rank of each position (DCT_MakeSortTab)
extern int32_t rsorttab[64];       // position of each zig-zag rank (DCT_MakeSortTab)

extern thread_local int32_t dct_m;         // the running DC value, one per thread
extern thread_local ZQTX_Noise zqtx_noise;  // starts at ZQTX_NOISE_START in every thread

// Restarts this thread's noise sequence as srand(seed) would.
void ZQTX_NoiseSeed(uint32_t seed);
// The next number of this thread's noise sequence.
inline int ZQTX_NoiseDraw() { return ZQTX_NoiseNext(zqtx_noise); }

// Sets dct_m to 0, then transforms the plane (DCT_TransformPlane).
void DCT_FilterImage(const uint8_t *plane, int16_t *coefs, int width, int height);
// One block, the DC continuing from dct_m.
void DCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps);
// Sets dct_m to 0, then quantises the n blocks in place; dct_m is left at
// the last block's DC quotient.
void DCT_QuantizeBlocks(int16_t *coefs, int n, const int32_t *steps);
// One block with the thread's noise, the running DC continuing from dct_m.
void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps);
// One plane with the thread's noise; dct_m is left where the plane ends.
void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps);
// The record's planes with the thread's noise.
void ZQTX_FilterImageIDCT(ZQTX_Image *img);

// Fills sorttab and rsorttab.
void DCT_MakeSortTab();
// table[i*8+j] = scale * (linear * (i+j) + quadratic * (i*i + j*j) + 1) in
// extended precision, truncated; prints the table, eight numbers a line.
void DCT_MakeQuantTab(int32_t *table, float scale, float linear, float quadratic);

#endif
