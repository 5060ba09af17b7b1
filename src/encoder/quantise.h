// The encoder's quantiser: it chooses the values the decoder multiplies by
// its step, knowing how the decoder rebuilds a coefficient.
//
// The decoder turns a stored value c at a position with file step s into
// c * s and adds a draw from 0..s-1 whenever that is not 0. So a non-zero
// value comes back, on average, (s - 1) / 2 above c * s, with a spread of
// variance (s^2 - 1) / 12; a zero comes back as exactly 0. The quantiser
// aims at the average, and it is free to use only every 2^j-th value: the
// effective step is then s * 2^j, while the spread stays that of s. The low
// j bits of every value at that position are 0, which the coder's contexts
// learn to code almost for free.
#ifndef ZQTX_ENCODER_QUANTISE_H
#define ZQTX_ENCODER_QUANTISE_H

#include <cstdint>

#include "zqtx/zqtx.h"

struct ENC_Step {
  double e;       // effective step s * 2^shift
  int32_t s;      // the step written to the file, 1..32767
  int shift;      // stored values are multiples of 2^shift
  double offset;  // average of the decoder's draw on a non-zero value, (s - 1) / 2
  double spread;  // its variance, (s^2 - 1) / 12
};

// The (s, shift) pair that serves an effective step near e best: the one that
// minimises the expected error plus its rate at the slope that e implies,
// each always-zero low bit weighed as low_bit coded bits.
ENC_Step ENC_ChooseStep(double e, double low_bit);

struct ENC_PlaneSteps {
  ENC_Step pos[64];
  double lambda[64];  // squared-error units one coded bit is worth, per position
  double bits_nonzero;  // rough extra bits of a non-zero value over a zero
  double edge_weight;   // weight of the picture's outer lines in its edge blocks
  double masking = 0.0;  // strength of the busy blocks' dearer bits (0: none)
};

// Steps of a plane group at a quality in 0..1. luma selects the luma table;
// halved says chroma planes are coded at half size (each value then covers
// four pixels). fine, 0..1, makes halved chroma's steps finer than usual, up
// to 0.3 of luma's instead of 0.7 (ENC_ChromaFineness). tune says what they
// weigh: squared error alone (ZQTX_TUNE_PSNR), or error as the eye sees it.
void ENC_MakePlaneSteps(float quality, bool luma, bool halved, ENC_PlaneSteps *out,
                        double fine = 0.0, zqtx_tune tune = ZQTX_TUNE_PERCEPTUAL);

// True when a plane quantised with these steps gives back any flat byte
// exactly: some DC value then decodes to that byte whatever the decoder's draw.
bool ENC_FlatBytesExact(const ENC_PlaneSteps &steps);

// Forward transform (orthonormal, floating point) of every block of a
// w x h target plane whose first pw x ph samples are the picture's own,
// quantised with the steps: coefs receives the stored values in units of the
// file step, the DC as differences from the previous block's. When recon is
// not null it receives the bytes the decoder is expected to rebuild (its
// draws taken at their average). The block rows are shared among `threads`
// threads (1: the calling thread alone); the values never depend on it.
// With even_grounds, a block that holds a sharp stroke on an even ground
// (text, a thin line) weighs the ground's samples more, so that the error
// the stroke leaves shows less as dots and ripples around it.
void ENC_QuantizePlane(const float *plane, int w, int h, int pw, int ph,
                       const ENC_PlaneSteps &steps, int16_t *coefs, uint8_t *recon, int threads,
                       bool even_grounds = true);
// The same for targets that fall in the middle of a byte, b + 1/2, held as
// the bytes b: a quarter of the memory, the same values.
void ENC_QuantizePlane(const uint8_t *plane, int w, int h, int pw, int ph,
                       const ENC_PlaneSteps &steps, int16_t *coefs, uint8_t *recon, int threads,
                       bool even_grounds = true);

// Narrows the range of values each position other than the DC takes over
// the planes (count arrays of n blocks, across to a row, sharing one set of
// depths): a position costs the coder its depth in every block whatever the
// value, so a few outlying values that widen it by a bit cost n model bits.
// Where pulling them in to a window of half the width (or less) adds less
// squared error than model_bit_weight times the position's lambda for each
// model bit saved, they are moved to the window's nearest end. The window
// always holds 0 and keeps the position's grid of multiples; a value moved
// in a block on the picture's edge (one holding an outer line of its first
// pw x ph samples, or past them) counts four times, as the outer lines weigh
// more. Returns the model bits saved over all the planes. The blocks are
// shared among `threads` threads; the values never depend on it.
int64_t ENC_NarrowRanges(int16_t *const *planes, int count, int n, int across, int pw, int ph,
                         const ENC_PlaneSteps &steps, double model_bit_weight, int threads = 1);

// The transform's basis, c(u) cos((2x + 1) u pi / 16) rounded to float,
// from constants: the same on every platform.
float ENC_BasisValue(int u, int x);

// The transform pair on one block: samples in row-major order, coefficients
// at position u * 8 + v.
void ENC_ForwardDCT(const float *in, float *out);
void ENC_InverseDCT(const float *in, float *out);

#endif
