#include "entropy/coef_coder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "entropy/alpha_coder.h"
#include "entropy/arith_coder.h"
#include "support/threads.h"

namespace {

void ClearEncoderModels(ZQTX_CoderContext *ctx) {
  memset(ctx->model, 0, sizeof ctx->model);
  memset(ctx->amodel, 0, sizeof ctx->amodel);
  ctx->alpha_history = 0;
}

void ClearDecoderModels(ZQTX_CoderContext *ctx) {
  std::fill(ctx->states, ctx->states + DCTARITH_MODEL_SLOTS, WARITH2_FRESH_STATE);
  std::fill(ctx->astates, ctx->astates + DCTARITH_AMODEL_PAIRS, WARITH2_FRESH_STATE);
  ctx->alpha_history = 0;
}

}  // namespace

bool DCTArith_CheckDepths(const uint8_t *depths, int count, zqtx_error *err) {
  for (int k = 0; k < count; k++)
    if (depths[k] > DCTARITH_MAX_DEPTH)
      return ZQTX_FailDetail(err, ZQTX_ERROR_CORRUPT, ZQTX_DETAIL_DEPTH, depths[k], uint32_t(k),
                             "the file is damaged: a bit depth of %d (at %s position %d) is "
                             "beyond the coder's 16",
                             depths[k], k < 64 ? "luma" : "chroma", k & 63);
  return true;
}

void DCTArith_SetupContexts(ZQTX_CoderContext *ctx) {
  ClearEncoderModels(ctx);
  ClearDecoderModels(ctx);
}

void DCTArith_SetupEncode(ZQTX_CoderContext *ctx, uint8_t *buf, size_t size) {
  WHUFF_SetupEncode(ctx->coder, buf, size);
  ClearEncoderModels(ctx);
}

void DCTArith_SetupDecode(ZQTX_CoderContext *ctx, uint8_t *buf, size_t len) {
  WHUFF_SetupDecode(ctx->coder, buf, len);
  ClearDecoderModels(ctx);
}

int DCTArith_FinishEncode(ZQTX_CoderContext *ctx, uint8_t *buf) {
  WHUFF_FlushWBits(ctx->coder);
  return int(WHUFF_Position(ctx->coder, buf));
}

int DCTArith_FinishDecode(ZQTX_CoderContext *ctx, uint8_t *buf) {
  // A damaged stream can make the decoder read far past its end.
  size_t n = WHUFF_Position(ctx->coder, buf);
  return n > size_t(INT32_MAX) ? INT32_MAX : int(n);
}

namespace {

// The bits of one block in coding order: a block is one run over this plan,
// so no loop of the hot path ends on a coefficient's depth. The prefix of
// bit b of a value v is v >> (b + 1), so each step needs only its position
// and bit number.
int MakePlan(const uint8_t *depths, DCTArith_Step *plan) {
  static_assert(DCTARITH_PLAN_MAX == 64 * DCTARITH_MAX_DEPTH + 1, "a block's bits and one more");
  int n = 0;
  for (int p = 0; p < 64; p++) {
    int depth = DCTArith_SafeDepth(depths[p]);
    for (int b = depth - 1; b >= 0; b--) {
      DCTArith_Step &st = plan[n++];
      st.context = uint16_t(16 * p + b);
      st.pos = uint8_t(p);
      st.bit = uint8_t(b);
    }
  }
  // The step after the last is the next block's first.
  plan[n] = n ? plan[0] : DCTArith_Step();
  return n;
}

// The context's plan, remade only when the depths change.
const DCTArith_Step *PlanFor(ZQTX_CoderContext *ctx, const uint8_t *depths, int *bits) {
  DCTArith_Plan &plan = ctx->plan;
  if (plan.bits < 0 || memcmp(plan.depths, depths, 64) != 0) {
    memcpy(plan.depths, depths, 64);
    plan.bits = MakePlan(depths, plan.step);
  }
  *bits = plan.bits;
  return plan.step;
}

}  // namespace

namespace {

// One bit as the block encoder's coder takes it: the probability of a zero
// in the bit's context and the bit.
struct CodedBit {
  uint16_t p0;
  uint16_t bit;
};

// A plan's step as the encoder's model reads it: the pair of the bit's
// context with an empty prefix in this context's model, the position and
// the bit number.
struct ModelStep {
  uint8_t *pair;
  uint8_t pos;
  uint8_t bit;
};

// The model step: the bit of the block's value, its probability, and its
// pair updated as WArith2_UpdatePair does (a seen count that passes 255
// wraps to 0, the rare case). A prefix moves the pair 2048 bytes a unit.
inline CodedBit ModelBitOf(const ModelStep &st, const int16_t *block) {
  uint32_t v = uint32_t(uint16_t(block[st.pos])) >> st.bit;
  uint8_t *pair = st.pair + ((v << 10) & (63u << 11));
  uint32_t bit = v & 1;
  CodedBit cb{warith2_divtab[WArith2_PairIndex(pair)], uint16_t(bit)};
  uint8_t *seen = pair + bit;
  if (ZQTX_UNLIKELY(++*seen == 0)) {
    *seen = 128;
    pair[bit ^ 1] >>= 1;
  }
  return cb;
}

// Codes one modelled bit, the ends held apart from the coder: the bytes of
// WHUFF_EncodeBit with the probability p0 << 16.
inline void EncodeCodedBit(WHUFF_Coder &c, uint32_t &lo, uint32_t &range, CodedBit cb) {
  uint32_t r0 = WHUFF_Split(range, cb.p0);
  uint32_t lo1 = lo + r0 + 1, range1 = (range - 1) - r0;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
  uint32_t bit = cb.bit;
  __asm__("testl %[bit], %[bit]\n\t"
          "cmovnzl %[lo1], %[lo]\n\t"
          "cmovnzl %[range1], %[r0]"
          : [lo] "+r"(lo), [r0] "+r"(r0)
          : [bit] "r"(bit), [lo1] "r"(lo1), [range1] "r"(range1)
          : "cc");
  range = r0;
#else
  uint32_t pick = 0u - uint32_t(cb.bit);
  lo ^= (lo ^ lo1) & pick;
  range = r0 ^ ((r0 ^ range1) & pick);
#endif
  WHUFF_EncodeShifts(c, lo, range);
}

}  // namespace

void DCTArith_EncodeBlocks2(ZQTX_CoderContext *ctx, const int16_t *coefs, int n,
                            const uint8_t *depths) {
  int bits;
  const DCTArith_Step *plan = PlanFor(ctx, depths, &bits);
  WHUFF_Coder c = ctx->coder;
  uint8_t *model = ctx->model;
  // Model steps of the next block run beside the coding of this one: the
  // model never waits on the coder, whose chain from one bit to the next
  // is a product, and the coder's bits were modelled a block before, so a
  // mispredicted byte shift costs the coder's short loop only its refill.
  ModelStep steps[DCTARITH_PLAN_MAX];
  for (int t = 0; t < bits; t++) steps[t] = ModelStep{model + 2 * plan[t].context, plan[t].pos, plan[t].bit};
  CodedBit m[2][DCTARITH_PLAN_MAX];
  if (n > 0)
    for (int t = 0; t < bits; t++) m[0][t] = ModelBitOf(steps[t], coefs);
  uint32_t lo = c.lo, range = c.range;
  for (int blk = 0; blk < n; blk++, coefs += 64) {
    const CodedBit *cur = m[blk & 1];
    if (blk + 1 == n) {
      for (int t = 0; t < bits; t++) EncodeCodedBit(c, lo, range, cur[t]);
      break;
    }
    CodedBit *next = m[(blk + 1) & 1];
    for (int t = 0; t < bits; t++) {
      next[t] = ModelBitOf(steps[t], coefs + 64);
      EncodeCodedBit(c, lo, range, cur[t]);
    }
  }
  c.lo = lo;
  c.range = range;
  ctx->coder = c;
}

namespace {

// The block decoder runs value by value: a value of depth D is D bits whose
// contexts differ only in their bit number and prefix, so the slots of its
// bits lie at fixed distances (one region a bit) from that of its first, at
// an offset the bits before make; the code for each depth is made once, and
// only the values' first slots come from a table.

// The decoder's registers from one bit to the next.
struct BitState {
  uint32_t lo, range, code;
  uint32_t s;  // the state of the bit now
};

// Decodes one bit with the state b.s (read from slot), appends it to v,
// updates the state at slot, and makes the state at next (a zero now) or
// next + 1 (a one now) the next bit's. Single: the next bit has one context
// whatever this one is (it starts a value), at next. The next states are
// read before this bit is known, off the chain from one bit to the next.
template <bool Single>
inline void DecodeBit(WHUFF_Coder &c, BitState &b, uint32_t *slot, const uint32_t *next, uint32_t &v) {
  uint32_t s1 = Single ? next[0] : next[1];
  uint32_t was = b.s;
  uint32_t s = Single ? s1 : next[0];
  uint32_t lo = b.lo, range = b.range, code = b.code;
  uint32_t r0 = WHUFF_Split(range, WArith2_StateP0(was));
  uint32_t at = was & 0xFFFF;  // becomes 2 * counts + bit
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
  // The carry of the comparison is the bit: the conditional moves take the
  // sides of a one, made before it, and adc appends the bit to the value.
  // A bit that starts a value has one candidate.
  uint32_t lo1, width = range - 1, code1 = code - 1;
  if (Single) {
    __asm__("leal 1(%[lo],%[r0]), %[lo1]\n\t"
            "subl %[r0], %[width]\n\t"
            "subl %[r0], %[code1]\n\t"
            "cmpl %[code], %[r0]\n\t"
            "cmovbl %[lo1], %[lo]\n\t"
            "cmovbl %[code1], %[code]\n\t"
            "cmovael %[r0], %[width]\n\t"
            "adcl %[v], %[v]"
            : [lo] "+r"(lo), [v] "+r"(v), [lo1] "=&r"(lo1), [code] "+r"(code),
              [width] "+r"(width), [code1] "+r"(code1)
            : [r0] "r"(r0)
            : "cc");
  } else {
    __asm__("leal 1(%[lo],%[r0]), %[lo1]\n\t"
            "subl %[r0], %[width]\n\t"
            "subl %[r0], %[code1]\n\t"
            "cmpl %[code], %[r0]\n\t"
            "cmovbl %[lo1], %[lo]\n\t"
            "cmovbl %[code1], %[code]\n\t"
            "cmovael %[r0], %[width]\n\t"
            "cmovbl %[s1], %[s]\n\t"
            "adcl %[v], %[v]"
            : [lo] "+r"(lo), [v] "+r"(v), [lo1] "=&r"(lo1), [code] "+r"(code),
              [width] "+r"(width), [code1] "+r"(code1), [s] "+r"(s)
            : [r0] "r"(r0), [s1] "r"(s1)
            : "cc");
  }
  range = width;
  uint32_t bit = v & 1;
#else
  uint32_t code1 = (code - 1) - r0, range1 = (range - 1) - r0, lo1 = lo + r0 + 1;
  uint32_t bit = code > r0;
  uint32_t pick = 0u - bit;
  code ^= (code ^ code1) & pick;
  range = r0 ^ ((r0 ^ range1) & pick);
  lo ^= (lo ^ lo1) & pick;
  s ^= (s ^ s1) & pick;
  v = 2 * v + bit;
#endif
  *slot = warith2_nextstate[2 * at + bit];
  b.s = s;
  // A byte moves after one bit in many: the branch is taken rarely.
  if (ZQTX_UNLIKELY(((lo ^ (lo + range)) & 0xFF000000u) == 0)) WHUFF_DecodeShifts(c, lo, range, code);
  b.lo = lo;
  b.range = range;
  b.code = code;
}

// A value of depth D, the slot of its first bit (an empty prefix) at top:
// bit k's context lies k regions below, at the prefix of the k bits before
// it, which the context keeps six of. Every bit but the last reads the two
// candidates of the bit after it; the last reads the first slot of the next
// value, first.
template <int D>
inline uint32_t DecodeValueOf(WHUFF_Coder &c, BitState &b, uint32_t *top, const uint32_t *first) {
  uint32_t v = 0;
#if defined(__clang__)
#pragma unroll
#elif defined(__GNUC__)
#pragma GCC unroll 16
#endif
  for (int k = 0; k + 1 < D; k++) {
    uint32_t *slot = top - DCTARITH_REGION * k + (v & 63);
    const uint32_t *next = top - DCTARITH_REGION * (k + 1) + ((2 * v) & 63);
    DecodeBit<false>(c, b, slot, next, v);
  }
  DecodeBit<true>(c, b, top - DCTARITH_REGION * (D - 1) + (v & 63), first, v);
  return v;
}

// One coded position of a block: the slot of its first bit, that of the
// next coded position (the next block's first after the last), the
// position and its depth.
struct ValueStep {
  uint32_t *top;
  const uint32_t *first;
  uint8_t pos;
  uint8_t depth;
};

}  // namespace

void DCTArith_DecodeBlocks2(ZQTX_CoderContext *ctx, int16_t *coefs, int n, const uint8_t *depths) {
  ValueStep values[64];
  int count = 0, bits = 0;
  for (int p = 0; p < 64; p++) {
    int depth = DCTArith_SafeDepth(depths[p]);
    if (!depth) continue;
    values[count++] = ValueStep{ctx->states + DCTArith_CoefSlot(16 * p + depth - 1), nullptr,
                                uint8_t(p), uint8_t(depth)};
    bits += depth;
  }
  if (bits <= 1) {
    // One bit per block: consecutive bits share their context, so the
    // look-ahead below would read a state before its update.
    for (int blk = 0; blk < n; blk++, coefs += 64) {
      memset(coefs, 0, 64 * sizeof(int16_t));
      for (int k = 0; k < count; k++)
        coefs[values[k].pos] = int16_t(DCTArith_DecodeValue(ctx->coder, ctx->states, values[k].pos, 1));
    }
    return;
  }
  for (int k = 0; k < count; k++) values[k].first = values[(k + 1) % count].top;
  WHUFF_Coder c = ctx->coder;
  BitState b{c.lo, c.range, c.code, *values[0].top};
  for (int blk = 0; blk < n; blk++, coefs += 64) {
    memset(coefs, 0, 64 * sizeof(int16_t));
    for (const ValueStep *vs = values; vs != values + count; vs++) {
      uint32_t v;
      switch (vs->depth) {
#define ZQTX_DEPTH_CASE(D) \
  case D:                  \
    v = DecodeValueOf<D>(c, b, vs->top, vs->first); \
    break;
        ZQTX_DEPTH_CASE(1) ZQTX_DEPTH_CASE(2) ZQTX_DEPTH_CASE(3) ZQTX_DEPTH_CASE(4)
        ZQTX_DEPTH_CASE(5) ZQTX_DEPTH_CASE(6) ZQTX_DEPTH_CASE(7) ZQTX_DEPTH_CASE(8)
        ZQTX_DEPTH_CASE(9) ZQTX_DEPTH_CASE(10) ZQTX_DEPTH_CASE(11) ZQTX_DEPTH_CASE(12)
        ZQTX_DEPTH_CASE(13) ZQTX_DEPTH_CASE(14) ZQTX_DEPTH_CASE(15)
#undef ZQTX_DEPTH_CASE
        default:
          v = DecodeValueOf<16>(c, b, vs->top, vs->first);
          break;
      }
      coefs[vs->pos] = int16_t(uint16_t(v));
    }
  }
  c.lo = b.lo;
  c.range = b.range;
  c.code = b.code;
  ctx->coder = c;
}

namespace {

void EncodePlanes(ZQTX_CoderContext *ctx, ZQTX_Image *img, uint8_t *buf, size_t size) {
  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  int nC = (img->chroma_width / 8) * (img->chroma_height / 8);
  DCTArith_SetupEncode(ctx, buf, size);
  DCTArith_EncodeBlocks2(ctx, img->y_coefs.get(), nY, img->bbt);
  if (ZQTX_HasChroma(img->colorspace)) {
    DCTArith_EncodeBlocks2(ctx, img->u_coefs.get(), nC, img->bbt + 64);
    DCTArith_EncodeBlocks2(ctx, img->v_coefs.get(), nC, img->bbt + 64);
  }
  if (ZQTX_HasAlpha(img->colorspace))
    DCTArith_EncodeAlpha(ctx, img->a_plane.get(), img->luma_width, img->luma_height);
  WHUFF_FlushWBits(ctx->coder);
}

uint64_t DepthSum(const uint8_t *depths) {
  uint64_t sum = 0;
  for (int p = 0; p < 64; p++) sum += uint64_t(DCTArith_SafeDepth(depths[p]));
  return sum;
}

bool NoContext(zqtx_error *err) {
  return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for the coder's models (%zu bytes)",
                   sizeof(ZQTX_CoderContext));
}

}  // namespace

bool ZQTX_EncodeImageArith(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  std::unique_ptr<ZQTX_CoderContext> ctx = ZQTX_NewCoderContext();
  if (!ctx) return NoContext(err);
  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  size_t size = size_t(nY) * 512;
  img->data = ZQTX_Alloc<uint8_t>(size);
  if (!img->data)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for a coded stream of %zu bytes",
                     size);
  double start = ZQTX_ThreadCpuSeconds();
  EncodePlanes(ctx.get(), img, img->data.get(), size);
  size_t need = WHUFF_Position(ctx->coder, img->data.get());
  if (need > size) {
    // The stream outgrew its first buffer (small pictures with alpha can):
    // code it again into one of the size it needs. Coding is deterministic.
    size = need;
    img->data = ZQTX_Alloc<uint8_t>(size);
    if (!img->data || size > size_t(INT32_MAX))
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                       "out of memory for a coded stream of %zu bytes", size);
    EncodePlanes(ctx.get(), img, img->data.get(), size);
  }
  img->data_size = int32_t(need);
  double end = ZQTX_ThreadCpuSeconds();
  if (stats) {
    stats->coded_bytes = img->data_size;
    stats->seconds = end - start;  // the calling thread's processor time
  }
  return true;
}

namespace {

// The most bytes past its end that the decoder of an intact stream ever
// reads. The encoder writes one byte for each normalising shift and then
// the flush, k >= 0 bytes, so a stream of len bytes had len - k shifts.
// The decoder reads four bytes at its setup and one for each shift; coding
// the encoder's bits, it makes the encoder's shifts, the same ones after
// every bit. At any point it has therefore read at most 4 + (len - k) <=
// len + 4 bytes, and at the end exactly len + 4 - k: at most four past the
// end, four when the flush wrote nothing. More means the stream is not one
// the encoder wrote for this picture and these depths: it is damaged or
// cut short, and decoding on would only make up pixels.
constexpr size_t kMaxLookAhead = 4;

}  // namespace

bool DCTArith_CheckLookAhead(const ZQTX_CoderContext *ctx, int32_t data_size, zqtx_error *err) {
  if (ctx->coder.over <= kMaxLookAhead) return true;
  return ZQTX_FailDetail(err, ZQTX_ERROR_CORRUPT, ZQTX_DETAIL_STREAM_ENDS, uint32_t(data_size), 0,
                         "the file is damaged: its coded stream of %d bytes ends before the "
                         "picture does",
                         data_size);
}

uint64_t DCTArith_ModelBits(const ZQTX_Image *img) {
  // The sizes as the coder sees them, whatever the record holds so far.
  ZQTX_Image sizes;
  sizes.width = img->width;
  sizes.height = img->height;
  sizes.flags = img->flags;
  ZQTX_UpdateImageSizes(&sizes);
  uint64_t luma = uint64_t(sizes.luma_width / 8) * uint64_t(sizes.luma_height / 8);
  uint64_t chroma = uint64_t(sizes.chroma_width / 8) * uint64_t(sizes.chroma_height / 8);
  uint64_t bits = luma * DepthSum(img->bbt);
  if (ZQTX_HasChroma(img->colorspace)) bits += 2 * chroma * DepthSum(img->bbt + 64);
  if (ZQTX_HasAlpha(img->colorspace))
    bits += 4 * uint64_t(sizes.luma_width) * uint64_t(sizes.luma_height);
  return bits;
}
