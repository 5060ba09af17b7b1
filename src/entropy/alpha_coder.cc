#include "entropy/alpha_coder.h"

#include "entropy/alpha_bits.h"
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

// ------------------------------------------------------------------------
// Runs of zero codes. An opaque picture, or any area of one level, codes 0
// at every pixel, and once the history is all zeros every code's four bits
// have the same four contexts, 4 * 0 + b: such a run is coded with those
// contexts' states held in registers, and each bit, known (encoder) or
// expected (decoder) to be 0, keeps the low part of the interval, so lo
// stays and only the width narrows. The bits and the bytes are those of the
// general operations.

// The four contexts of a zero history, by bit number.
constexpr int kZeroSlot[4] = {0 << 8, 1 << 8, 2 << 8, 3 << 8};

// A run is taken up only when its first bit is this likely to be 0 (in
// units of 1/65536): where zero codes come in short runs among others, going
// into the run and out again costs more than it saves.
constexpr uint32_t kRunOdds = 60000;

// Decodes the codes of pixels j, j + 1, ... of a row while they are 0, with
// the history all zeros; writes each pixel as 17 times its prediction (pred
// gives it from the level to the left). Returns the pixel it stopped at
// (width at the row's end) and in *stop the bit of that pixel that is a 1;
// the bits above it were zeros and are decoded.
template <typename Pred>
inline int DecodeZeroRun(WHUFF_Coder &c, uint32_t *states, uint8_t *cur, int j, int width,
                         int &left, int *stop, Pred pred) {
  // Each state as its counts and its p0, apart: a zero moves the counts,
  // and the p0 that the same bit of the next pixel needs is read from the
  // table four bits ahead of its use.
  uint32_t n[4], p[4];
  for (int b = 0; b < 4; b++) {
    n[b] = states[kZeroSlot[b]] & 0xFFFF;
    p[b] = WArith2_StateP0(states[kZeroSlot[b]]);
  }
  uint32_t lo = c.lo, range = c.range, code = c.code;
  uint32_t room = WHUFF_ShiftRoom(lo);
  *stop = -1;
  for (; j < width; j++) {
    int b = 3;
ZQTX_UNROLL4
    for (; b >= 0; b--) {
      uint32_t r0 = WHUFF_Split(range, p[b]);
      if (code > r0) break;
      range = r0;
      if (range <= room) {
        WHUFF_DecodeShifts(c, lo, range, code);
        room = WHUFF_ShiftRoom(lo);
      }
      n[b] = WArith2_NextCounts(n[b], 0);
      p[b] = warith2_divtab[n[b]];
    }
    if (b >= 0) {
      *stop = b;
      break;
    }
    left = pred(j, left);
    cur[j] = uint8_t(17 * left);
  }
  c.lo = lo;
  c.range = range;
  c.code = code;
  for (int b = 0; b < 4; b++) states[kZeroSlot[b]] = n[b] | p[b] << 16;
  return j;
}

// Encodes zero codes from pixel j on while the pixels' codes are 0, with
// the history all zeros. Returns the first pixel whose code is not 0, or
// width.
template <typename Code>
inline int EncodeZeroRun(WHUFF_Coder &c, uint8_t *model, int j, int width, Code code) {
  // As in the decoder's run: counts and p0 apart, and the bytes tested
  // against the room above lo.
  uint32_t n[4], p[4];
  for (int b = 0; b < 4; b++) {
    n[b] = uint32_t(WArith2_PairIndex(model + 2 * b));
    p[b] = warith2_divtab[n[b]];
  }
  uint32_t lo = c.lo, range = c.range;
  uint32_t room = WHUFF_ShiftRoom(lo);
  for (; j < width && code(j) == 0; j++) {
ZQTX_UNROLL4
    for (int b = 3; b >= 0; b--) {
      range = WHUFF_Split(range, p[b]);
      n[b] = WArith2_NextCounts(n[b], 0);
      p[b] = warith2_divtab[n[b]];
      if (range <= room) {
        WHUFF_EncodeShifts(c, lo, range);
        room = WHUFF_ShiftRoom(lo);
      }
    }
  }
  c.lo = lo;
  c.range = range;
  for (int b = 0; b < 4; b++) {
    model[2 * b] = uint8_t(n[b]);
    model[2 * b + 1] = uint8_t(n[b] >> 8);
  }
  return j;
}

}  // namespace

int DCTArith_EncodeAlpha(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int height) {
  return DCTArith_EncodeAlphaRows(ctx, plane, width, 0, height);
}

int DCTArith_EncodeAlphaRows(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int first,
                             int count) {
  WHUFF_Coder c = ctx->coder;
  uint8_t *model = ctx->amodel;
  int history = ctx->alpha_history;
  for (int i = first; i < first + count; i++) {
    const uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;
    auto code = [&](int j) { return (kLevel.of[cur[j]] - Predict(cur, up, i, j)) & 15; };
    for (int j = 0; j < width; j++) {
      if (history == 0 && warith2_divtab[WArith2_PairIndex(model + 2 * 3)] >= kRunOdds) {
        j = EncodeZeroRun(c, model, j, width, code);
        if (j == width) break;
      }
      DCTArith_AlphaEncodeCode(c, model, history, code(j));
    }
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
  uint32_t slot = DCTArith_AlphaStateSlot(history, 3), s = states[slot];
  for (int i = first; i < first + count; i++) {
    uint8_t *cur = plane + size_t(i) * width;
    const uint8_t *up = i ? cur - width : cur;  // row 0 reads no row above
    // The level to the left stays in a register: the next prediction waits
    // on it, not on the byte just stored. Row 0 predicts 0 throughout.
    auto pred = [&](int j, int left) {
      return i && j ? (left + kLevel.of[up[j]] + kLevel.of[up[j - 1]]) / 3 : 0;
    };
    int left = 0;
    for (int j = 0; j < width; j++) {
      int code;
      if (history == 0 && WArith2_StateP0(s) >= kRunOdds) {
        int stop;
        j = DecodeZeroRun(c, states, cur, j, width, left, &stop, pred);
        if (j == width) {
          s = states[slot];
          break;
        }
        slot = DCTArith_AlphaStateSlot(history, stop);
        s = states[slot];
        code = DCTArith_AlphaDecodeBits(c, states, history, slot, s, stop);
      } else {
        code = DCTArith_AlphaDecodeBits(c, states, history, slot, s);
      }
      left = (pred(j, left) + code) & 15;
      cur[j] = uint8_t(17 * left);
    }
  }
  ctx->alpha_history = history;
  ctx->coder = c;
  return count;
}
