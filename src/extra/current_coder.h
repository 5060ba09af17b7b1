// The calling thread's current coder context, and the coder operations that
// run on it: the forms without a context argument of the format's routines
// (WHUFF_OutputModelBit, DCTArith_SetupEncode, ...). The codec itself gives
// every stream a context of its own (entropy/coder_context.h) and never
// uses these; they serve the byte coder's self-test and the tests that run
// the routines as the format describes them, one thread's state at a time.
//
// The current context is the one bound by a ZQTX_CoderBinding, else one the
// thread makes for itself on first use and keeps until it ends.
#ifndef ZQTX_EXTRA_CURRENT_CODER_H
#define ZQTX_EXTRA_CURRENT_CODER_H

#include <cstddef>
#include <cstdint>

#include "entropy/arith_coder.h"
#include "entropy/coder_context.h"

// The calling thread's current context (see above); never null.
ZQTX_CoderContext *ZQTX_CurrentCoder();

// Makes ctx the calling thread's current context for the binding's life;
// the previous one is current again afterwards. Bindings nest.
class ZQTX_CoderBinding {
 public:
  explicit ZQTX_CoderBinding(ZQTX_CoderContext *ctx);
  ~ZQTX_CoderBinding();
  ZQTX_CoderBinding(const ZQTX_CoderBinding &) = delete;
  ZQTX_CoderBinding &operator=(const ZQTX_CoderBinding &) = delete;

 private:
  ZQTX_CoderContext *previous_;
};

// The current context's coder.
WHUFF_Coder &WHUFF_Current();

// The coder's operations on the current coder, one bit at a time. They run
// the code of entropy/arith_coder.h; p0 is the probability of a zero in
// units of 1/65536.

inline void WHUFF_SetupEncode(uint8_t *buf, size_t size) { WHUFF_SetupEncode(WHUFF_Current(), buf, size); }
inline void WHUFF_SetupDecode(uint8_t *buf, size_t len) { WHUFF_SetupDecode(WHUFF_Current(), buf, len); }
inline void WHUFF_FlushWBits() { WHUFF_FlushWBits(WHUFF_Current()); }
inline size_t WHUFF_Position(const uint8_t *buf) { return WHUFF_Position(WHUFF_Current(), buf); }

inline void HUFF_OutputByte(int b) { HUFF_OutputByte(WHUFF_Current(), b); }
inline int HUFF_InputByte() { return HUFF_InputByte(WHUFF_Current()); }

inline uint16_t WArith2_Predict(const uint8_t *model, int ctx) {
  return warith2_divtab[WArith2_PairIndex(model + 2 * ctx)];
}

inline void WArith2_Update(uint8_t *model, int ctx, int bit) {
  WArith2_UpdatePair(model + 2 * ctx, bit ? 1 : 0);
}

inline void WHUFF_OutputBit(int bit, uint16_t p0) {
  WHUFF_EncodeBit(WHUFF_Current(), bit ? 1 : 0, uint32_t(p0) << 16);
}

inline int WHUFF_InputBit(uint16_t p0) { return WHUFF_DecodeBit(WHUFF_Current(), uint32_t(p0) << 16); }

inline void WHUFF_OutputModelBit(uint8_t *model, int ctx, int bit) {
  WHUFF_EncodeModelBit(WHUFF_Current(), model + 2 * ctx, bit ? 1 : 0);
}

inline int WHUFF_InputModelBit(uint8_t *model, int ctx) {
  return WHUFF_DecodeModelBit(WHUFF_Current(), model + 2 * ctx);
}

#endif
