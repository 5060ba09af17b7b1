#include "entropy/alpha_coder.h"

#include "entropy/arith_coder.h"

namespace {

// Level of every byte, x / 17.
struct LevelTable {
  uint8_t of[256];
  constexpr LevelTable() : of() {
    for (int x = 0; x < 256; x++) of[x] = uint8_t(x / 17);
  }
};
constexpr LevelTable kLevel;

inline int Predict(const uint8_t *cur, const uint8_t *up, int i, int j) {
  if (i == 0 || j == 0) return 0;
  return (kLevel.of[cur[j - 1]] + kLevel.of[up[j]] + kLevel.of[up[j - 1]]) / 3;
}

inline void EncodeCode(WHUFF_Coder &c, uint8_t *model, int &history, int code) {
#pragma GCC unroll 4
  for (int b = 3; b >= 0; b--) {
    int bit = (code >> b) & 1;
    WHUFF_EncodeModelBit(c, model + 2 * (4 * history + b), bit);
    history = ((history << 1) | bit) & 0xFF;
  }
}

// The decoder's slot of the context of bit b after the history.
inline uint32_t Slot(int history, int b) { return uint32_t(DCTArith_AlphaSlot(4 * history + b)); }

// As for coefficients, both candidate contexts of the next bit (side by
// side) are read before the current bit is known; slot and s carry the
// first bit's context from one code to the next.
inline int DecodeCode(WHUFF_Coder &c, uint32_t *states, int &history, uint32_t &slot,
                      uint32_t &s) {
  int code = 0;
#pragma GCC unroll 4
  for (int b = 3; b >= 0; b--) {
    uint32_t next = Slot((history << 1) & 0xFF, b ? b - 1 : 3);
    uint32_t s1 = states[next + 1];
    uint32_t was = s;
    s = states[next];
    int bit = WHUFF_DecodePick(c, WArith2_StateP0(was), s, s1);
    states[slot] = WArith2_NextState(was, bit);
    slot = next + uint32_t(bit);
    history = ((history << 1) | bit) & 0xFF;
    code = code * 2 + bit;
  }
  return code;
}

}  // namespace

void DCTArith_EncodeAlphaSymbol(int code) {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  EncodeCode(ctx->coder, ctx->amodel, ctx->alpha_history, code);
}

int DCTArith_DecodeAlphaSymbol() {
  ZQTX_CoderContext *ctx = ZQTX_CurrentCoder();
  uint32_t slot = Slot(ctx->alpha_history, 3), s = ctx->astates[slot];
  return DecodeCode(ctx->coder, ctx->astates, ctx->alpha_history, slot, s);
}

int DCTArith_EncodeAlpha(const uint8_t *plane, int width, int height) {
  return DCTArith_EncodeAlpha(ZQTX_CurrentCoder(), plane, width, height);
}

int DCTArith_DecodeAlpha(uint8_t *plane, int width, int height) {
  return DCTArith_DecodeAlpha(ZQTX_CurrentCoder(), plane, width, height);
}

int DCTArith_EncodeAlpha(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int height) {
  return DCTArith_EncodeAlphaRows(ctx, plane, width, 0, height);
}

int DCTArith_DecodeAlpha(ZQTX_CoderContext *ctx, uint8_t *plane, int width, int height) {
  return DCTArith_DecodeAlphaRows(ctx, plane, width, 0, height);
}

int DCTArith_EncodeAlphaRows(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int first,
                             int count) {
  WHUFF_Coder c = ctx->coder;
  uint8_t *model = ctx->amodel;
  int history = ctx->alpha_history;
  for (int i = first; i < first + count; i++) {
    const uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;
    for (int j = 0; j < width; j++)
      EncodeCode(c, model, history, (kLevel.of[cur[j]] - Predict(cur, up, i, j)) & 15);
  }
  ctx->alpha_history = history;
  ctx->coder = c;
  return count;
}

int DCTArith_DecodeAlphaRows(ZQTX_CoderContext *ctx, uint8_t *plane, int width, int first,
                             int count) {
  WHUFF_Coder c = ctx->coder;
  uint32_t *states = ctx->astates;
  int history = ctx->alpha_history;
  uint32_t slot = Slot(history, 3), s = states[slot];
  for (int i = first; i < first + count; i++) {
    uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = cur - width;
    if (i == 0) {
      for (int j = 0; j < width; j++) cur[j] = uint8_t(17 * DecodeCode(c, states, history, slot, s));
      continue;
    }
    // The level to the left stays in a register: the next prediction waits
    // on it, not on the byte just stored.
    int left = 0;
    for (int j = 0; j < width; j++) {
      int pred = j ? (left + kLevel.of[up[j]] + kLevel.of[up[j - 1]]) / 3 : 0;
      left = (pred + DecodeCode(c, states, history, slot, s)) & 15;
      cur[j] = uint8_t(17 * left);
    }
  }
  ctx->alpha_history = history;
  ctx->coder = c;
  return count;
}
