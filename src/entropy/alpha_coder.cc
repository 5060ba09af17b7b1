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

// As for coefficients, both candidate contexts of the next bit (4 apart)
// are loaded before the current bit is known; pair and p carry the first
// bit's context from one code to the next.
inline int DecodeCode(WHUFF_Coder &c, uint8_t *model, int &history, uint8_t *&pair,
                      uint32_t &p) {
  int code = 0;
#pragma GCC unroll 4
  for (int b = 3; b >= 0; b--) {
    uint8_t *next0 = model + 2 * (4 * ((history << 1) & 0xFF) + (b ? b - 1 : 3));
    uint32_t p0 = WArith2_Prob(next0), p1 = WArith2_Prob(next0 + 8);
    int bit = WHUFF_DecodeBit(c, p);
    WArith2_UpdatePair(pair, bit);
    history = ((history << 1) | bit) & 0xFF;
    code = code * 2 + bit;
    uint32_t one = 0u - uint32_t(bit);
    pair = next0 + (8 & one);
    p = p0 ^ ((p0 ^ p1) & one);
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
  uint8_t *pair = ctx->amodel + 2 * (4 * ctx->alpha_history + 3);
  uint32_t p = WArith2_Prob(pair);
  return DecodeCode(ctx->coder, ctx->amodel, ctx->alpha_history, pair, p);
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
  uint8_t *model = ctx->amodel;
  int history = ctx->alpha_history;
  uint8_t *pair = model + 2 * (4 * history + 3);
  uint32_t p = WArith2_Prob(pair);
  for (int i = first; i < first + count; i++) {
    uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;
    for (int j = 0; j < width; j++) {
      int level = (Predict(cur, up, i, j) + DecodeCode(c, model, history, pair, p)) & 15;
      cur[j] = uint8_t(17 * level);
    }
  }
  ctx->alpha_history = history;
  ctx->coder = c;
  return count;
}
