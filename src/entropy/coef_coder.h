// Coefficient coder: every rebased coefficient is coded as exactly its
// position's depth in bits, most significant first, through the binary
// arithmetic coder.
//
// The coded stream, one coder run from setup to flush, with no header:
//   1. Y: the luma blocks in raster order; positions 0..63 in each block;
//      bbt[pos] bits per position, most significant first.
//   2. For "YUV " and "YUVA" only: all U blocks, then all V blocks, with the
//      chroma depths bbt[64 + pos].
//   3. For "YUVA" and "YA  " only: the alpha plane (alpha_coder.h).
//   4. The flush.
// Context of a coefficient bit: 1024 * (prefix mod 64) + 16 * pos + b, where
// prefix holds the bits of the same value coded before it and b is the bit
// number (depth - 1 down to 0). One model serves Y, U and V.
#ifndef ZQTX_ENTROPY_COEF_CODER_H
#define ZQTX_ENTROPY_COEF_CODER_H

#include <cstddef>
#include <cstdint>

#include "entropy/coder_context.h"
#include "image/image.h"
#include "support/error.h"

constexpr int DCTARITH_MAX_DEPTH = 16;  // deeper values would leave the model

inline int DCTArith_Context(int prefix, int pos, int b) { return 1024 * (prefix & 63) + 16 * pos + b; }

// Deeper values would leave the model; the decode stage refuses them before
// coding, and the routines themselves never index past the model.
inline int DCTArith_SafeDepth(int depth) { return depth > DCTARITH_MAX_DEPTH ? DCTARITH_MAX_DEPTH : depth; }

// One value at a time: the contexts the block coders run from their bit
// plans (coef_coder.cc), for a value of the given depth at position pos.
inline void DCTArith_EncodeValue(WHUFF_Coder &c, uint8_t *model, int value, int pos, int depth) {
  int prefix = 0;
  for (int b = depth - 1; b >= 0; b--) {
    int bit = (value >> b) & 1;
    WHUFF_EncodeModelBit(c, model + 2 * DCTArith_Context(prefix, pos, b), bit);
    prefix = prefix * 2 + bit;
  }
}

inline int DCTArith_DecodeValue(WHUFF_Coder &c, uint32_t *states, int pos, int depth) {
  int value = 0;
  for (int b = depth - 1; b >= 0; b--) {
    uint32_t slot = uint32_t(DCTArith_CoefSlot(DCTArith_Context(value, pos, b)));
    uint32_t s = states[slot];
    int bit = WHUFF_DecodePick(c, WArith2_StateP0(s), s, s);
    states[slot] = WArith2_NextState(s, bit);
    value = value * 2 + bit;
  }
  return value;
}


// False with err set (ZQTX_ERROR_CORRUPT) when one of the count depths, as a
// file gives them, is deeper than the model holds.
bool DCTArith_CheckDepths(const uint8_t *depths, int count, zqtx_error *err);
// False with err set (ZQTX_ERROR_CORRUPT) once a decoder of a stream of
// data_size bytes has read further past its end than an intact stream ever
// needs: the stream is damaged or cut short, and decoding on would only make
// up pixels. A plane decoded in pieces is checked after each.
bool DCTArith_CheckLookAhead(const ZQTX_CoderContext *ctx, int32_t data_size, zqtx_error *err);

// The operations on the context given. A setup clears the context's models
// and alpha history and starts its coder on the buffer.
void DCTArith_SetupContexts(ZQTX_CoderContext *ctx);
void DCTArith_SetupEncode(ZQTX_CoderContext *ctx, uint8_t *buf, size_t size);
void DCTArith_SetupDecode(ZQTX_CoderContext *ctx, uint8_t *buf, size_t len);
int DCTArith_FinishEncode(ZQTX_CoderContext *ctx, uint8_t *buf);
int DCTArith_FinishDecode(ZQTX_CoderContext *ctx, uint8_t *buf);
void DCTArith_EncodeBlocks2(ZQTX_CoderContext *ctx, const int16_t *coefs, int n,
                            const uint8_t *depths);
void DCTArith_DecodeBlocks2(ZQTX_CoderContext *ctx, int16_t *coefs, int n, const uint8_t *depths);

// The modelled bits a stream of the record's planes holds: each block's
// depths summed, over every block of each plane, and four bits an alpha
// sample. The coder's work in either direction grows with this number.
uint64_t DCTArith_ModelBits(const ZQTX_Image *img);
// The same over the picture's own pixels (its margin's blocks included); 0
// for a picture of no pixels.
inline float ZQTX_ModelBitsPerPixel(const ZQTX_Image *img) {
  double pixels = double(img->width) * double(img->height);
  return pixels > 0 ? float(double(DCTArith_ModelBits(img)) / pixels) : 0.0f;
}

// Codes the record's planes into a new data buffer (data, data_size), with a
// context of its own. stats (may be null) gets the stream's length and the
// processor time of the coding. Prints nothing; returns false with err set
// (ZQTX_ERROR_OUT_OF_MEMORY) when memory runs out.
bool ZQTX_EncodeImageArith(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err);
#endif
