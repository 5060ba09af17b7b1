// The coefficient and alpha coders' routines on the calling thread's current
// context (extra/current_coder.h), as the format describes them: the setups
// and finishes, the one-value and one-block forms of the coefficient coder,
// its fixed-depth family and the alpha plane and symbol forms. The codec
// codes whole planes on contexts of its own (entropy/coef_coder.h,
// entropy/alpha_coder.h); these run the same code one piece at a time.
#ifndef ZQTX_EXTRA_CODER_FAMILIES_H
#define ZQTX_EXTRA_CODER_FAMILIES_H

#include <cstddef>
#include <cstdint>

#include "entropy/coder_context.h"

// The probability tables are constants (entropy/arith_coder.h): there is
// nothing left to build, and this returns at once.
void WArith2_SetupDivTab();

// A setup clears the current context's models and alpha history and starts
// its coder on the buffer; a finish returns the bytes written (encoder) or
// consumed, look-ahead included (decoder).
void DCTArith_SetupContexts();
void DCTArith_SetupEncode(uint8_t *buf, size_t size);
void DCTArith_SetupDecode(uint8_t *buf, size_t len);
int DCTArith_FinishEncode(uint8_t *buf);
int DCTArith_FinishDecode(uint8_t *buf);

// One rebased value of the given depth at position pos (depths beyond the
// model's are cut to DCTARITH_MAX_DEPTH), and one block or n blocks with the
// 64 depths.
void DCTArith_EncodeSymbol2(int value, int pos, int depth);
int DCTArith_DecodeSymbol2(int pos, int depth);
void DCTArith_EncodeBlock3(const int16_t *block, const uint8_t *depths);
void DCTArith_DecodeBlock3(int16_t *block, const uint8_t *depths);
void DCTArith_EncodeBlocks2(const int16_t *coefs, int n, const uint8_t *depths);
void DCTArith_DecodeBlocks2(int16_t *coefs, int n, const uint8_t *depths);

// Fixed-depth family: 12 signed bits per coefficient, same model and contexts.
void DCTArith_EncodeSymbol(int value, int pos);
int DCTArith_DecodeSymbol(int pos);
void DCTArith_EncodeBlock(const int16_t *block, int stride);
void DCTArith_DecodeBlock(int16_t *block, int stride);
void DCTArith_EncodeBlock2(const int16_t *block);
void DCTArith_DecodeBlock2(int16_t *block);
void DCTArith_EncodeBlocks(const int16_t *coefs, int n);
int DCTArith_DecodeBlocks(int16_t *coefs, int n);
// A result above size means the buffer was too small: the stream was cut
// there, and the result is the size it needs.
int DCTArith_EncodeImage(const int16_t *plane, uint8_t *buf, size_t size, int width,
                         int height);

// One alpha code (four bits) with the current history, and a whole plane.
void DCTArith_EncodeAlphaSymbol(int code);
int DCTArith_DecodeAlphaSymbol();
int DCTArith_EncodeAlpha(const uint8_t *plane, int width, int height);
int DCTArith_DecodeAlpha(uint8_t *plane, int width, int height);
// A whole alpha plane decoded on the context given.
int DCTArith_DecodeAlpha(ZQTX_CoderContext *ctx, uint8_t *plane, int width, int height);

#endif
