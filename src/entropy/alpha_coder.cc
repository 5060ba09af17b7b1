#include "entropy/alpha_coder.h"

#include "entropy/arith_coder.h"
#include "entropy/coef_coder.h"

void DCTArith_EncodeAlphaSymbol(int code) {
  for (int b = 3; b >= 0; b--) {
    int bit = (code >> b) & 1;
    WHUFF_OutputModelBit(dctarith_amodel, 4 * dctarith_ctx + b, bit);
    dctarith_ctx = ((dctarith_ctx << 1) | bit) & 0xFF;
  }
}

int DCTArith_DecodeAlphaSymbol() {
  int code = 0;
  for (int b = 3; b >= 0; b--) {
    int bit = WHUFF_InputModelBit(dctarith_amodel, 4 * dctarith_ctx + b);
    dctarith_ctx = ((dctarith_ctx << 1) | bit) & 0xFF;
    code = (code << 1) | bit;
  }
  return code;
}

namespace {

inline int Predict(const uint8_t *cur, const uint8_t *up, int i, int j) {
  if (i == 0 || j == 0) return 0;
  return (cur[j - 1] / 17 + up[j] / 17 + up[j - 1] / 17) / 3;
}

}  // namespace

int DCTArith_EncodeAlpha(const uint8_t *plane, int width, int height) {
  for (int i = 0; i < height; i++) {
    const uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;
    for (int j = 0; j < width; j++)
      DCTArith_EncodeAlphaSymbol((cur[j] / 17 - Predict(cur, up, i, j)) & 15);
  }
  return height;
}

int DCTArith_DecodeAlpha(uint8_t *plane, int width, int height) {
  for (int i = 0; i < height; i++) {
    uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;
    for (int j = 0; j < width; j++) {
      int level = (Predict(cur, up, i, j) + DCTArith_DecodeAlphaSymbol()) & 15;
      cur[j] = uint8_t(17 * level);
    }
  }
  return height;
}
