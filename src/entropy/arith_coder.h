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
// coders above keep it in a ZQTX_CoderContext (coder_context.h). The names
// (WHUFF_, HUFF_) are the ones the format's description gives these
// routines; the coder is arithmetic throughout.
#ifndef ZQTX_ENTROPY_ARITH_CODER_H
#define ZQTX_ENTROPY_ARITH_CODER_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define ZQTX_LIKELY(x) __builtin_expect(!!(x), 1)
#define ZQTX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define ZQTX_LIKELY(x) (x)
#define ZQTX_UNLIKELY(x) (x)
#endif

// Constant tables, fixed when the program is built:
//   p16[c0 + 256 * c1]: p0 = floor((c0+1) * 65536 / (c0+c1+2)), never 0
//   p32[c0 + 256 * c1]: the same p0 shifted left by 16
struct WArith2_ProbTables {
  uint16_t p16[65536];
  uint32_t p32[65536];
};
extern const WArith2_ProbTables warith2_tables;
// The tables by their own names. Bound at compile time to the object
// itself, so a read is one load from its address, not a load of a
// reference first.
inline constexpr const uint16_t (&warith2_divtab)[65536] = warith2_tables.p16;
inline constexpr const uint32_t (&warith2_divtab2)[65536] = warith2_tables.p32;

// The state of one stream. The interval is kept as its low end and its
// width minus one (hi - lo): the width feeds the next split at once, which
// shortens the chain from one bit to the next.
//
// The decoder keeps the 32 stream bits that line up with the ends as their
// distance above lo (code), so that a bit is one comparison with the split
// and lo stays off the chain from one bit to the next; it still tracks lo,
// whose bytes decide when the ends agree. Those stream bits never leave the
// interval, whatever the bytes: a bit keeps the part that holds them, and a
// byte moves out only when the ends, and so the bits between them, agree in
// it. So code <= range always, and it gives the same bits as comparing the
// stream bits with lo + split.
struct WHUFF_Coder {
  uint32_t lo;     // low end of the interval, inclusive
  uint32_t range;  // high end (inclusive) minus low end; top bytes of the ends differ between bits
  uint32_t code;   // decoder: the stream bits aligned with the ends, minus lo; <= range
  uint8_t *cur;    // next byte to write or read; never passes end
  uint8_t *end;    // end of the buffer the stream lives in
  size_t over;     // bytes written or read beyond end
};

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

// The normalising shifts. While the top bytes of both ends agree, that
// byte is final: the encoder writes it (counted in over past the buffer's
// end), the decoder takes the next byte of the stream into its code, and
// both shift the interval by a byte. The forms with the ends (and code)
// apart from c, which gives the cursor, serve the loops that hold them in
// registers.
inline void WHUFF_EncodeShifts(WHUFF_Coder &c, uint32_t &lo, uint32_t &range) {
  while (((lo ^ (lo + range)) & 0xFF000000u) == 0) {
    HUFF_OutputByte(c, int(lo >> 24));
    lo <<= 8;
    range = (range << 8) | 0xFF;
  }
}

inline void WHUFF_DecodeShifts(WHUFF_Coder &c, uint32_t &lo, uint32_t &range, uint32_t &code) {
  while (((lo ^ (lo + range)) & 0xFF000000u) == 0) {
    lo <<= 8;
    range = (range << 8) | 0xFF;
    code = (code << 8) | uint32_t(HUFF_InputByte(c));
  }
}

inline void WHUFF_DecodeShifts(WHUFF_Coder &c) { WHUFF_DecodeShifts(c, c.lo, c.range, c.code); }

// While only zeros are coded lo stays, and the ends' top bytes come to
// agree (a byte moves) once the width is at most this room above lo.
inline uint32_t WHUFF_ShiftRoom(uint32_t lo) { return 0xFFFFFFu - (lo & 0xFFFFFFu); }

// Narrows the interval to the part of the bit, without a branch: a zero
// keeps [lo, lo + r0], a one takes [lo + r0 + 1, lo + range].
inline void WHUFF_Narrow(WHUFF_Coder &c, int bit, uint32_t r0) {
  uint32_t one = 0u - uint32_t(bit);
  c.lo += (r0 + 1) & one;
  c.range = r0 ^ ((r0 ^ (c.range - r0 - 1)) & one);
}

// The encoder's form of the narrowing: the width is on the chain from one
// bit to the next, and the bit is known before the split, so the width of a
// one is made beside the split and picked by a conditional move, two steps
// after the product where the masks of WHUFF_Narrow take four.
inline void WHUFF_EncodeNarrow(WHUFF_Coder &c, int bit, uint32_t r0) {
  uint32_t one = 0u - uint32_t(bit);
  uint32_t range1 = (c.range - 1) - r0;
  c.lo += (r0 + 1) & one;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
  uint32_t range = r0;
  __asm__("testl %[one], %[one]\n\t"
          "cmovnel %[range1], %[range]"
          : [range] "+r"(range)
          : [one] "r"(one), [range1] "r"(range1)
          : "cc");
  c.range = range;
#else
  c.range = r0 ^ ((r0 ^ range1) & one);
#endif
}

inline void WHUFF_EncodeBit(WHUFF_Coder &c, int bit, uint32_t p) {
  uint32_t r0 = uint32_t((uint64_t(c.range) * p) >> 32);
  WHUFF_EncodeNarrow(c, bit, r0);
  WHUFF_EncodeShifts(c, c.lo, c.range);
}

inline int WHUFF_DecodeBit(WHUFF_Coder &c, uint32_t p) {
  uint32_t r0 = uint32_t((uint64_t(c.range) * p) >> 32);
  int bit = c.code > r0;
  c.code -= (r0 + 1) & (0u - uint32_t(bit));
  WHUFF_Narrow(c, bit, r0);
  WHUFF_DecodeShifts(c);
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
// The narrowing from a list of multipliers, one a bit, for a coder that
// finds a run's probabilities first (the block encoder of coef_coder.cc
// hands its coder the probability and the bit instead, which costs its
// model pass fewer steps). A multiplier makes the narrowing one product, the
// upper 64 bits of the width times it:
//   a zero: p0 << 48, and (range * p0) >> 16 is the width r0 of its part;
//   a one:  ((65536 - p0) << 48) - 1, which gives range - 1 - r0, the width
//           of the other part. With q = 2^32 - (p0 << 16) the product is
//           range * q * 2^32 - range, and since 1 <= range < 2^32 its upper
//           half is floor((range * q - 1) / 2^32) = range - 1 - r0.
// Nothing but the product stands between one width and the next; the low
// end moves up by the width lost, when the bit is a one, which the low 32
// bits of its multiplier (all ones, else zero) select.
inline uint64_t WHUFF_BitMultiplier(uint32_t p0, uint32_t bit) {
  uint64_t one = 0 - uint64_t(bit);
  // 65536 - p0 is the low 16 bits of -p0; the shift drops the rest.
  return (((uint64_t(p0) ^ one) + bit) << 48) - bit;
}

// The upper 64 bits of range * m, range >= 1: the width after a bit.
inline uint32_t WHUFF_NarrowBy(uint32_t range, uint64_t m) {
#if defined(__SIZEOF_INT128__)
  return uint32_t((unsigned __int128)range * m >> 64);
#else
  // m's low half is 0 or all ones, and range * (2^32 - 1) >> 32 = range - 1.
  uint32_t low = uint32_t(m);
  return uint32_t((uint64_t(range) * (m >> 32) + ((range - 1) & low)) >> 32);
#endif
}

// Codes one bit from its multiplier, the ends held apart from the coder
// (c gives the stream cursor): the bytes of WHUFF_EncodeBit.
inline void WHUFF_EncodeStep(WHUFF_Coder &c, uint32_t &lo, uint32_t &range, uint64_t m) {
  uint32_t next = WHUFF_NarrowBy(range, m);
  lo += (range - next) & uint32_t(m);
  range = next;
  WHUFF_EncodeShifts(c, lo, range);
}

// Codes n bits from their multipliers.
inline void WHUFF_EncodeRun(WHUFF_Coder &c, const uint64_t *m, size_t n) {
  uint32_t lo = c.lo, range = c.range;
  for (size_t i = 0; i < n; i++) WHUFF_EncodeStep(c, lo, range, m[i]);
  c.lo = lo;
  c.range = range;
}

// The model step of that form: the pair's multiplier for bit, and the pair
// updated as WArith2_UpdatePair does.
inline uint64_t WArith2_ModelBit(uint8_t *pair, uint32_t bit) {
  uint64_t m = WHUFF_BitMultiplier(warith2_divtab[WArith2_PairIndex(pair)], bit);
  WArith2_UpdatePair(pair, int(bit));
  return m;
}

// ------------------------------------------------------------------------
// The block decoders' form of the model: the bytes are those of the
// operations above, bit for bit.
//
// A decoder wants the probability of the next bit ready the moment the
// current bit is known; with a count pair it would first read the pair,
// then the table. So a decoding context is one word, its state: the pair as
// the table index c0 + 256 * c1 in bits 0-15, and its p0 in bits 16-31. The
// encoder, which knows its bits in advance, keeps plain pairs.
constexpr uint32_t WARITH2_FRESH_STATE = 32768u << 16;  // counts (0, 0)

inline uint32_t WArith2_StateP0(uint32_t state) { return state >> 16; }

// The state after decoding bit in it: the counts as WArith2_UpdatePair
// leaves them (WArith2_NextCounts, on the counts in the low 16 bits of any
// word), and their p0. A count of 255 is rare; otherwise the seen count
// goes up by one without touching the other.
constexpr uint32_t WArith2_NextCounts(uint32_t state, int bit) {
  uint32_t shift = 8 * uint32_t(bit);
  uint32_t full = 0xFFu << shift;  // the seen count at 255
  if (ZQTX_LIKELY((state & full) != full)) return (state + (1u << shift)) & 0xFFFF;
  uint32_t c0 = state & 0xFF, c1 = (state >> 8) & 0xFF;
  return bit ? (128u << 8 | c0 >> 1) : (128u | (c1 >> 1) << 8);
}

inline uint32_t WArith2_NextState(uint32_t state, int bit) {
  uint32_t counts = WArith2_NextCounts(state, bit);
  return counts | uint32_t(warith2_divtab[counts]) << 16;
}

// The same step as one table read, for the block decoders, which have no
// time for the arithmetic: next[2 * counts + bit] is WArith2_NextState of
// any state with those counts. Its index takes the bit in the lowest place,
// where an add with carry puts it, and the two steps of a context share a
// cache line.
struct WArith2_StepTable {
  uint32_t next[2 * 65536];
};
extern const WArith2_StepTable warith2_steps;
inline constexpr const uint32_t (&warith2_nextstate)[2 * 65536] = warith2_steps.next;

// The split from p0 itself: (range * p0) >> 16 is the upper half of range
// times p0 << 16, the product the operations above take, since
// (x << 16) >> 32 = x >> 16 for every x < 2^48.
inline uint32_t WHUFF_Split(uint32_t range, uint32_t p0) {
  return uint32_t((uint64_t(range) * p0) >> 16);
}

// Decodes a bit with probability p0 of a zero, as WHUFF_DecodeBit does, and
// with the same comparison replaces state by state1 when the bit is a one:
// the block decoders choose the next bit's context so. The bit is on the
// chain from one bit to the next, so what the next bit needs at once (code,
// range, the next probability) is chosen by conditional moves: a branch on
// the bit would be mispredicted as often as the bit surprises the model, and
// compilers do not always keep such a choice branch-free.
inline int WHUFF_DecodePick(WHUFF_Coder &c, uint32_t p0, uint32_t &state, uint32_t state1) {
  uint32_t r0 = WHUFF_Split(c.range, p0);
  // The sides of a one, made while the comparison runs.
  uint32_t code1 = (c.code - 1) - r0, range1 = (c.range - 1) - r0;
  int bit;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
  uint32_t code = c.code, range = r0;
  uint8_t one;
  __asm__("cmpl %[r0], %[code]\n\t"
          "seta %[one]\n\t"
          "cmoval %[code1], %[code]\n\t"
          "cmoval %[range1], %[range]\n\t"
          "cmoval %[state1], %[state]"
          : [code] "+&r"(code), [range] "+&r"(range), [state] "+&r"(state), [one] "=&q"(one)
          : [r0] "r"(r0), [code1] "r"(code1), [range1] "r"(range1), [state1] "r"(state1)
          : "cc");
  c.code = code;
  c.range = range;
  bit = one;
#else
  bit = c.code > r0;
  uint32_t pick = 0u - uint32_t(bit);
  c.code ^= (c.code ^ code1) & pick;
  c.range = r0 ^ ((r0 ^ range1) & pick);
  state ^= (state ^ state1) & pick;
#endif
  c.lo += (r0 + 1) & (0u - uint32_t(bit));
  WHUFF_DecodeShifts(c);
  return bit;
}

#endif
