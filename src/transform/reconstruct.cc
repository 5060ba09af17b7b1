#include "transform/reconstruct.h"

#include "transform/dct.h"

void DCT_AddBaseBlocks(int16_t *coefs, int n, const int16_t *bases) {
  for (int b = 0; b < n; b++, coefs += 64)
    for (int k = 0; k < 64; k++) coefs[k] = int16_t(uint16_t(coefs[k]) + uint16_t(bases[k]));
}

void IDCT_QuantizeBlock(const int16_t *src, int16_t *dst, const int32_t *steps, int32_t *dc,
                        ZQTX_Noise *noise) {
  // Values from a file are trusted, so everything wraps in 32 bits (unsigned,
  // to stay defined) and the working block keeps the low 16 bits.
  for (int k = 0; k < 64; k++) {
    uint32_t step = uint32_t(steps[k]);
    uint32_t value = uint32_t(int32_t(src[k])) * step;
    if (k == 0) {
      value += uint32_t(*dc);
      *dc = int32_t(value);  // the running DC carries no noise
    }
    if (value != 0) value += uint32_t(ZQTX_NoiseNext(*noise)) % (step ? step : 1);
    dst[k] = int16_t(uint16_t(value));
  }
}

namespace {

// The remainder of a draw (0..2^31-1) by a step s in 1..65535 without a
// divide: with l = ceil(log2 s), shift = 31 + l and mul = ceil(2^shift / s),
// the quotient is (r * mul) >> shift. mul * s exceeds 2^shift by e < s <=
// 2^l, so r * e < 2^shift and the error stays below the next multiple.
struct DrawSteps {
  uint64_t mul[64];
  uint32_t shift[64];
  uint32_t step[64];  // 0 read as 1, as the remainder of the plain routine
};

bool MakeDrawSteps(const int32_t *steps, DrawSteps *d) {
  for (int k = 0; k < 64; k++) {
    if (steps[k] < 0 || steps[k] > 65535) return false;
    uint32_t s = steps[k] ? uint32_t(steps[k]) : 1u, l = 0;
    while ((uint32_t(1) << l) < s) l++;
    d->step[k] = s;
    d->shift[k] = 31 + l;
    d->mul[k] = ((uint64_t(1) << (31 + l)) + s - 1) / s;
  }
  return true;
}

}  // namespace

void IDCT_DequantizeBlocks(int16_t *coefs, int n, const int16_t *bases, const int32_t *steps,
                           int32_t *dc, ZQTX_Noise *noise) {
  DrawSteps d;
  if (!MakeDrawSteps(steps, &d)) {
    DCT_AddBaseBlocks(coefs, n, bases);
    for (int b = 0; b < n; b++, coefs += 64) IDCT_QuantizeBlock(coefs, coefs, steps, dc, noise);
    return;
  }
  // IDCT_QuantizeBlock with the bases added on the way in.
  uint32_t running = uint32_t(*dc);
  for (int b = 0; b < n; b++, coefs += 64) {
    for (int k = 0; k < 64; k++) {
      int16_t c = int16_t(uint16_t(coefs[k]) + uint16_t(bases[k]));
      uint32_t value = uint32_t(int32_t(c)) * uint32_t(steps[k]);
      if (k == 0) {
        value += running;
        running = value;
      }
      if (value != 0) {
        uint64_t r = uint32_t(ZQTX_NoiseNext(*noise));
        value += uint32_t(r - ((r * d.mul[k]) >> d.shift[k]) * d.step[k]);
      }
      coefs[k] = int16_t(uint16_t(value));
    }
  }
  *dc = int32_t(running);
}

void IDCT_PutBlockRow(const int16_t *coefs, int n, uint8_t *rows, int stride) {
  uint8_t block[64];
  for (int bx = 0; bx < n; bx++, coefs += 64) {
    IDCT_Trans(coefs, block);
    DCT_PutImgBlk(block, 8 * bx, 0, rows, stride);
  }
}
