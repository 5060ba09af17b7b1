// The whole-plane stages as the format describes them: a plane transformed,
// quantised and rebased whole, the coded stream decoded whole into the
// record's coefficient arrays, and the planes rebuilt whole. The codec runs
// the same work block row by block row (api/encode_rows.cc,
// api/decode_rows.cc); these serve the tests as the reference the row
// pipelines must match byte for byte.
#ifndef ZQTX_EXTRA_WHOLE_PLANE_H
#define ZQTX_EXTRA_WHOLE_PLANE_H

#include <cstdint>

#include "image/image.h"
#include "support/error.h"
#include "transform/noise.h"

void ZQTX_FilterImageDCT(ZQTX_Image *img);
// Its two halves; neither reads what the other writes. The luma half comes
// first: it also starts every table afresh (bases 0, depths 12), so a
// picture without chroma keeps those in the chroma entries. The chroma half
// runs only for a colourspace that carries chroma.
void ZQTX_FilterLumaDCT(ZQTX_Image *img);
void ZQTX_FilterChromaDCT(ZQTX_Image *img);

// Steps in 1..32767 for the n blocks of coefs at quality q.
void DCT_MakeQuantTabInput(const int16_t *coefs, int n, int32_t *steps, float q);

// One plane, its running DC starting from 0 and left in *dc_end (when not
// null) where the plane ends.
void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps, ZQTX_Noise *noise, int32_t *dc_end = nullptr);
// Allocates and fills the planes (Y, U, V at 128, alpha at 255) and the
// coefficient arrays (zero). Records the failure in err (which may be null)
// and returns false when the picture is too large or memory runs out.
bool ZQTX_SetupImageBuffers(ZQTX_Image *img, zqtx_error *err = nullptr);
// The two halves of that, for drivers that keep fewer buffers alive at once.
// An alpha plane the record already holds (decoded before the planes were
// set up) is kept as it is.
bool ZQTX_SetupPlaneBuffers(ZQTX_Image *img, zqtx_error *err = nullptr);
bool ZQTX_SetupCoefBuffers(ZQTX_Image *img, zqtx_error *err = nullptr);

// Adds the bases back, then rebuilds the record's planes with the noise
// generator given.
void ZQTX_FilterImageIDCT(ZQTX_Image *img, ZQTX_Noise *noise);

// Decodes data into the coefficient arrays and the alpha plane of the planes
// the stream carries, with a context of its own; arrays the record lacks are
// made first (the record's sizes must be set). stats (may be null) gets the
// bytes consumed, look-ahead included, and the processor time of the
// decoding, setup excluded. Prints nothing; returns false with err set when
// a depth is too large for the model or the coded data ends early
// (ZQTX_ERROR_CORRUPT), or memory runs out. The stream ends early when the
// decoder needs more bytes past its end than an intact stream ever does:
// such a stream is damaged or cut short, or belongs to other sizes or depths.
bool ZQTX_DecodeImageArith(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err);

#endif
