// Binary arithmetic coder with an adaptive count-pair bit model.
//
// The interval lives in two unsigned 32-bit ends; whole bytes leave the
// encoder only once the top bytes of both ends agree, so no carry is ever
// needed and no byte once written changes. A context is a count pair (c0, c1)
// of two bytes; its probability of a zero comes from a table indexed by
// c0 + 256 * c1, so coding a bit costs one table read and one 32x32->64-bit
// multiplication.
//
// The coder's state is a value (WHUFF_Coder) that belongs to one stream; the
// coders above keep it in a ZQTX_CoderContext (coder_context.h). The
// operations without a coder argument run on the calling thread's current
// context.
#ifndef ZQTX_ENTROPY_ARITH_CODER_H
#define ZQTX_ENTROPY_ARITH_CODER_H

#include <cstddef>
#include <cstdint>

// Constant tables, fixed when the program is built:
extern const uint16_t (&warith2_divtab)[65536];   // p0 = floor((c0+1) * 65536 / (c0+c1+2)), never 0
extern const uint32_t (&warith2_divtab2)[65536];  // the same p0 shifted left by 16

// The tables are constants; kept for callers written to build them first.
void WArith2_SetupDivTab();

// The state of one stream. The interval is kept as its low end and its
// width minus one (hi - lo): the width feeds the next split at once, which
// shortens the chain from one bit to the next.
struct WHUFF_Coder {
  uint32_t lo;     // low end of the interval, inclusive
  uint32_t range;  // high end (inclusive) minus low end; top bytes of the ends differ between bits
  uint32_t val;    // decoder: the 32 stream bits aligned with lo's end
  uint8_t *cur;    // next byte to write or read; never passes end
  uint8_t *end;    // end of the buffer the stream lives in
  size_t over;     // bytes written or read beyond end
};

// Encoding into buf[0..size): bytes that do not fit are counted in over and
// dropped, so the caller learns the size the stream needs.
void WHUFF_SetupEncode(WHUFF_Coder &c, uint8_t *buf, size_t size);
// Decoding from buf[0..len): every byte at or beyond len reads as 0.
void WHUFF_SetupDecode(WHUFF_Coder &c, uint8_t *buf, size_t len);
void WHUFF_FlushWBits(WHUFF_Coder &c);
// Bytes written (encoder) or consumed, look-ahead included (decoder), since buf.
inline size_t WHUFF_Position(const WHUFF_Coder &c, const uint8_t *buf) {
  return size_t(c.cur - buf) + c.over;
}

// A count pair read as a little-endian 16-bit number: its index in the tables.
inline int WArith2_PairIndex(const uint8_t *pair) { return pair[0] | pair[1] << 8; }

// p is the probability of a zero shifted left by 16. Decoding reads the
// 32-bit table; encoding reads the 16-bit one and shifts it itself.
inline uint32_t WArith2_Prob(const uint8_t *pair) { return warith2_divtab2[WArith2_PairIndex(pair)]; }
inline uint32_t WArith2_Prob16(const uint8_t *pair) {
  return uint32_t(warith2_divtab[WArith2_PairIndex(pair)]) << 16;
}

inline void WArith2_UpdatePair(uint8_t *pair, int bit) {
  uint8_t *seen = pair + bit, *other = pair + (bit ^ 1);
  if (*seen == 255) {
    *seen = 128;
    *other >>= 1;
  } else {
    (*seen)++;
  }
}

// Narrows the interval to the part of the bit, without a branch: a zero
// keeps [lo, lo + r0], a one takes [lo + r0 + 1, lo + range].
inline void WHUFF_Narrow(WHUFF_Coder &c, int bit, uint32_t r0) {
  uint32_t one = 0u - uint32_t(bit);
  c.lo += (r0 + 1) & one;
  c.range = r0 ^ ((r0 ^ (c.range - r0 - 1)) & one);
}

inline void WHUFF_EncodeBit(WHUFF_Coder &c, int bit, uint32_t p) {
  uint32_t r0 = uint32_t((uint64_t(c.range) * p) >> 32);
  WHUFF_Narrow(c, bit, r0);
  // The top bytes of both ends agree: that byte is final.
  while (((c.lo ^ (c.lo + c.range)) & 0xFF000000u) == 0) {
    if (c.cur < c.end)
      *c.cur++ = uint8_t(c.lo >> 24);
    else
      c.over++;
    c.lo <<= 8;
    c.range = (c.range << 8) | 0xFF;
  }
}

inline int WHUFF_DecodeBit(WHUFF_Coder &c, uint32_t p) {
  uint32_t r0 = uint32_t((uint64_t(c.range) * p) >> 32);
  int bit = c.val > c.lo + r0;
  WHUFF_Narrow(c, bit, r0);
  while (((c.lo ^ (c.lo + c.range)) & 0xFF000000u) == 0) {
    c.lo <<= 8;
    c.range = (c.range << 8) | 0xFF;
    uint32_t next = 0;
    if (c.cur < c.end)
      next = *c.cur++;
    else
      c.over++;
    c.val = (c.val << 8) | next;
  }
  return bit;
}

inline void WHUFF_EncodeModelBit(WHUFF_Coder &c, uint8_t *pair, int bit) {
  uint32_t p = WArith2_Prob16(pair);
  WArith2_UpdatePair(pair, bit);
  WHUFF_EncodeBit(c, bit, p);
}

inline int WHUFF_DecodeModelBit(WHUFF_Coder &c, uint8_t *pair) {
  int bit = WHUFF_DecodeBit(c, WArith2_Prob(pair));
  WArith2_UpdatePair(pair, bit);
  return bit;
}

// ------------------------------------------------------------------------
// The operations on the calling thread's current coder (coder_context.h),
// one bit at a time. They run the same code as above; p0 is the probability
// of a zero in units of 1/65536.
WHUFF_Coder &WHUFF_Current();

inline void WHUFF_SetupEncode(uint8_t *buf, size_t size) { WHUFF_SetupEncode(WHUFF_Current(), buf, size); }
inline void WHUFF_SetupDecode(uint8_t *buf, size_t len) { WHUFF_SetupDecode(WHUFF_Current(), buf, len); }
inline void WHUFF_FlushWBits() { WHUFF_FlushWBits(WHUFF_Current()); }
inline size_t WHUFF_Position(const uint8_t *buf) { return WHUFF_Position(WHUFF_Current(), buf); }

inline void HUFF_OutputByte(WHUFF_Coder &c, int b) {
  if (c.cur < c.end)
    *c.cur++ = uint8_t(b);
  else
    c.over++;
}

inline int HUFF_InputByte(WHUFF_Coder &c) {
  if (c.cur < c.end) return *c.cur++;
  c.over++;
  return 0;
}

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
