/*
 * Runs the coefficient and alpha coders on the calling thread's current context. Many of the
 * functions just fetch that context and forward to the overload that takes one, while the
 * fixed-depth family builds blocks and planes out of single-value calls. A setup comes before the
 * first value and a finish after the last. Decoding must repeat the order, positions and depths
 * used for encoding, since all values share one adaptive stream.
 */
#include "extra/coder_families.h"

#include "entropy/alpha_bits.h"
#include "entropy/alpha_coder.h"
#include "entropy/coef_coder.h"
#include "extra/current_coder.h"

void WArith2_SetupDivTab() {}

// The context argument selects a different overload, so this and the similar forwards below do not
// call themselves.
void DCTArith_SetupContexts() { DCTArith_SetupContexts(ZQTX_CurrentCoder()); }
void DCTArith_SetupEncode(uint8_t *buf, size_t size) {
  DCTArith_SetupEncode(ZQTX_CurrentCoder(), buf, size);
}
void DCTArith_SetupDecode(uint8_t *buf, size_t len) {
  DCTArith_SetupDecode(ZQTX_CurrentCoder(), buf, len);
}
int DCTArith_FinishEncode(uint8_t *buf) { return DCTArith_FinishEncode(ZQTX_CurrentCoder(), buf); }
int DCTArith_FinishDecode(uint8_t *buf) { return DCTArith_FinishDecode(ZQTX_CurrentCoder(), buf); }

void DCTArith_EncodeSymbol2(int value, int pos, int depth) {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  DCTArith_EncodeValue(ctx->coder, ctx->model, value, pos, DCTArith_SafeDepth(depth));
}

int DCTArith_DecodeSymbol2(int pos, int depth) {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  // Decoding is handed ctx->states, whereas encoding above works on ctx->model.
  return DCTArith_DecodeValue(ctx->coder, ctx->states, pos, DCTArith_SafeDepth(depth));
}

void DCTArith_EncodeBlock3(const int16_t *block, const uint8_t *depths) {
  DCTArith_EncodeBlocks2(block, 1, depths);
}

void DCTArith_DecodeBlock3(int16_t *block, const uint8_t *depths) {
  DCTArith_DecodeBlocks2(block, 1, depths);
}

void DCTArith_EncodeBlocks2(const int16_t *coefs, int n, const uint8_t *depths) {
  DCTArith_EncodeBlocks2(ZQTX_CurrentCoder(), coefs, n, depths);
}

void DCTArith_DecodeBlocks2(int16_t *coefs, int n, const uint8_t *depths) {
  DCTArith_DecodeBlocks2(ZQTX_CurrentCoder(), coefs, n, depths);
}

// The mask keeps the low twelve bits in two's complement, so -1 is sent as 0xFFF. Values outside
// -2048..2047 do not survive: 2048 comes back as -2048.
void DCTArith_EncodeSymbol(int value, int pos) { DCTArith_EncodeSymbol2(value & 0xFFF, pos, 12); }

int DCTArith_DecodeSymbol(int pos) {
  int v = DCTArith_DecodeSymbol2(pos, 12);
  // Bit 11 is the sign: 0xFFF becomes 4095 - 4096 = -1, while 0x7FF stays 2047.
  return v & 0x800 ? v - 0x1000 : v;
}

// The position is the anti-diagonal r + c, 0..14, so coefficients on one diagonal share it. A
// block written this way has to be read by DCTArith_DecodeBlock with the same positions, not by
// DCTArith_DecodeBlock2.
void DCTArith_EncodeBlock(const int16_t *block, int stride) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) DCTArith_EncodeSymbol(block[size_t(r) * stride + c], r + c);
}

void DCTArith_DecodeBlock(int16_t *block, int stride) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) block[size_t(r) * stride + c] = int16_t(DCTArith_DecodeSymbol(r + c));
}

// Here the position is the index itself, 0..63, and the 64 values lie next to each other.
void DCTArith_EncodeBlock2(const int16_t *block) {
  for (int p = 0; p < 64; p++) DCTArith_EncodeSymbol(block[p], p);
}

void DCTArith_DecodeBlock2(int16_t *block) {
  for (int p = 0; p < 64; p++) block[p] = int16_t(DCTArith_DecodeSymbol(p));
}

void DCTArith_EncodeBlocks(const int16_t *coefs, int n) {
  for (int b = 0; b < n; b++, coefs += 64) DCTArith_EncodeBlock2(coefs);
}

// Returns the block count it was given, not a number of bytes.
int DCTArith_DecodeBlocks(int16_t *coefs, int n) {
  for (int b = 0; b < n; b++, coefs += 64) DCTArith_DecodeBlock2(coefs);
  return n;
}

// A result above size means the buffer was too small: the stream was cut
// there, and the result is the size it needs.
int DCTArith_EncodeImage(const int16_t *plane, uint8_t *buf, size_t size, int width,
                         int height) {
  DCTArith_SetupEncode(buf, size);
  // Only whole 8 x 8 blocks are coded: a width of 20 gives two blocks a row, and the last four
  // columns are left out.
  for (int by = 0; by < height / 8; by++)
    for (int bx = 0; bx < width / 8; bx++)
      DCTArith_EncodeBlock(plane + size_t(8 * by) * width + 8 * bx, width);
  return DCTArith_FinishEncode(buf);
}

void DCTArith_EncodeAlphaSymbol(int code) {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  DCTArith_AlphaEncodeCode(ctx->coder, ctx->amodel, ctx->alpha_history, code);
}

int DCTArith_DecodeAlphaSymbol() {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  // DCTArith_AlphaDecodeBits expects its caller to have looked up the first slot and the state
  // stored there.
  uint32_t slot = DCTArith_AlphaStateSlot(ctx->alpha_history, 3), s = ctx->astates[slot];
  return DCTArith_AlphaDecodeBits(ctx->coder, ctx->astates, ctx->alpha_history, slot, s);
}

int DCTArith_EncodeAlpha(const uint8_t *plane, int width, int height) {
  return DCTArith_EncodeAlpha(ZQTX_CurrentCoder(), plane, width, height);
}

int DCTArith_DecodeAlpha(uint8_t *plane, int width, int height) {
  return DCTArith_DecodeAlpha(ZQTX_CurrentCoder(), plane, width, height);
}

int DCTArith_DecodeAlpha(ZQTX_CoderContext *ctx, uint8_t *plane, int width, int height) {
  // No setup happens here, so decoding continues from wherever the context's coder stands.
  return DCTArith_DecodeAlphaRows(ctx, plane, width, 0, height);
}
