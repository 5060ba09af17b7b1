// The four bits of one alpha code, as the plane coders of alpha_coder.cc run
// them outside their runs of zero codes (alpha_coder.h gives the contexts).
#ifndef ZQTX_ENTROPY_ALPHA_BITS_H
#define ZQTX_ENTROPY_ALPHA_BITS_H

#include <cstdint>

#include "entropy/arith_coder.h"
#include "entropy/coder_context.h"

// Asks for the four bits of a code to be unrolled where the compiler takes
// the request; elsewhere the loop stays as written.
#if defined(__clang__)
#define ZQTX_UNROLL4 _Pragma("unroll 4")
#elif defined(__GNUC__) && __GNUC__ >= 8
#define ZQTX_UNROLL4 _Pragma("GCC unroll 4")
#else
#define ZQTX_UNROLL4
#endif

inline void DCTArith_AlphaEncodeCode(WHUFF_Coder &c, uint8_t *model, int &history, int code) {
ZQTX_UNROLL4
  for (int b = 3; b >= 0; b--) {
    int bit = (code >> b) & 1;
    WHUFF_EncodeModelBit(c, model + 2 * (4 * history + b), bit);
    history = ((history << 1) | bit) & 0xFF;
  }
}

// The decoder's slot of the context of bit b after the history.
inline uint32_t DCTArith_AlphaStateSlot(int history, int b) { return uint32_t(DCTArith_AlphaSlot(4 * history + b)); }

// As for coefficients, both candidate contexts of the next bit (side by
// side) are read before the current bit is known; slot and s carry the
// context of bit top from one code to the next, and are left as those of
// the next code's first bit. The bits above top are already in code: a run
// of zero codes (below) may stop inside a code.
inline int DCTArith_AlphaDecodeBits(WHUFF_Coder &c, uint32_t *states, int &history, uint32_t &slot,
                      uint32_t &s, int top = 3, int code = 0) {
ZQTX_UNROLL4
  for (int b = top; b >= 0; b--) {
    uint32_t next = DCTArith_AlphaStateSlot((history << 1) & 0xFF, b ? b - 1 : 3);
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

#endif
