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
      st = DCTArith_Step();
      st.context = uint16_t(16 * p + b);
      st.slot = uint32_t(DCTArith_CoefSlot(16 * p + b));
      int before = depth - 1 - b;  // bits of the value before this one
      st.one = before ? 1 : 0;
      // The decoder picks the pair of slots of this bit while it decodes the
      // bit before, from the prefix of that bit: the newest before - 1 bits,
      // of which the context keeps five.
      st.amask = before ? (1u << std::min(before - 1, 5)) - 1 : 0;
      st.vmask = (2u << before) - 1;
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

void DCTArith_EncodeBlocks2(ZQTX_CoderContext *ctx, const int16_t *coefs, int n,
                            const uint8_t *depths) {
  int bits;
  const DCTArith_Step *plan = PlanFor(ctx, depths, &bits);
  WHUFF_Coder c = ctx->coder;
  uint8_t *model = ctx->model;
  // Model steps of the next block run beside the coding of this one: the
  // model never waits on the coder, whose chain from one bit to the next
  // is a product, and the coder's bits were modelled a block before.
  uint64_t m[2][DCTARITH_PLAN_MAX];
  auto model_step = [&](const int16_t *block, int t) {
    const DCTArith_Step &st = plan[t];
    uint32_t v = uint32_t(uint16_t(block[st.pos])) >> st.bit;
    uint32_t context = st.context + 1024 * ((v >> 1) & 63);
    return WArith2_ModelBit(model + 2 * context, v & 1);
  };
  if (n > 0)
    for (int t = 0; t < bits; t++) m[0][t] = model_step(coefs, t);
  for (int blk = 0; blk < n; blk++, coefs += 64) {
    const uint64_t *cur = m[blk & 1];
    if (blk + 1 == n) {
      WHUFF_EncodeRun(c, cur, size_t(bits));
      break;
    }
    uint64_t *next = m[(blk + 1) & 1];
    uint32_t lo = c.lo, range = c.range;
    for (int t = 0; t < bits; t++) {
      next[t] = model_step(coefs + 64, t);
      WHUFF_EncodeStep(c, lo, range, cur[t]);
    }
    c.lo = lo;
    c.range = range;
  }
  ctx->coder = c;
}

void DCTArith_DecodeBlocks2(ZQTX_CoderContext *ctx, int16_t *coefs, int n, const uint8_t *depths) {
  int bits;
  const DCTArith_Step *plan = PlanFor(ctx, depths, &bits);
  if (bits <= 1) {
    // One bit per block: consecutive bits share their context, so the
    // look-ahead below would read a state before its update.
    for (int blk = 0; blk < n; blk++, coefs += 64) {
      memset(coefs, 0, 64 * sizeof(int16_t));
      for (int p = 0; p < 64; p++)
        if (depths[p])
          coefs[p] = int16_t(DCTArith_DecodeValue(ctx->coder, ctx->states, p, DCTArith_SafeDepth(depths[p])));
    }
    return;
  }
  WHUFF_Coder c = ctx->coder;
  uint32_t lo = c.lo, range = c.range, code = c.code;
  uint32_t *states = ctx->states;
  const uint32_t *steps = warith2_nextstate;
  // The plan with the slots made addresses in this context's states, one
  // register fewer in the loop.
  struct Step {
    uint32_t *at;     // the slot of a zero prefix
    uint32_t amask;   // as DCTArith_Step's
    uint32_t one;
    uint32_t vmask;
    uint32_t pos;
  };
  Step dplan[DCTARITH_PLAN_MAX];
  for (int t = 0; t <= bits; t++)
    dplan[t] = Step{states + plan[t].slot, plan[t].amask, plan[t].one, plan[t].vmask, plan[t].pos};
  const Step *last = dplan + bits;
  uint32_t *at_slot = dplan[0].at;  // the state the next bit reads, and updates
  uint32_t s = *at_slot;
  // The bits decoded so far, newest lowest: the prefix of a bit is in its
  // low bits, so it is appended to the moment the bit is known, by an add
  // with carry, and the next slot needs one mask of it.
  uint32_t history = 0;
  for (int blk = 0; blk < n; blk++, coefs += 64) {
    memset(coefs, 0, 64 * sizeof(int16_t));
    bool fast = c.cur < c.end && size_t(c.end - c.cur) > 4 * size_t(bits) + 4;
    for (const Step *st = dplan; st != last; st++) {
      // Both candidates for the next bit's context, side by side, read
      // ahead of the bit; a bit that starts a value has one candidate.
      const Step &ns = st[1];
      uint32_t *next = ns.at + 2 * (history & ns.amask);
      uint32_t *next1 = next + ns.one;
      uint32_t s1 = *next1;
      uint32_t was = s;
      s = *next;
      uint32_t r0 = WHUFF_Split(range, WArith2_StateP0(was));
      uint32_t at = was & 0xFFFF;  // becomes 2 * counts + bit
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
      // The carry of the comparison is the bit: the conditional moves take
      // the sides of a one, and adc appends the bit to the history and to
      // the counts.
      uint32_t lo1, width = range - 1, code1 = code - 1;
      __asm__("leal 1(%[lo],%[r0]), %[lo1]\n\t"
              "subl %[r0], %[width]\n\t"
              "subl %[r0], %[code1]\n\t"
              "cmpl %[code], %[r0]\n\t"
              "cmovbl %[lo1], %[lo]\n\t"
              "cmovbq %[next1], %[next]\n\t"
              "cmovbl %[code1], %[code]\n\t"
              "cmovael %[r0], %[width]\n\t"
              "cmovbl %[s1], %[s]\n\t"
              "adcl %[history], %[history]"
              : [lo] "+r"(lo), [next] "+r"(next), [history] "+r"(history), [lo1] "=&r"(lo1),
                [code] "+r"(code), [width] "+r"(width), [code1] "+r"(code1), [s] "+r"(s)
              : [r0] "r"(r0), [next1] "r"(next1), [s1] "r"(s1)
              : "cc");
      range = width;
      at = 2 * at + (history & 1);
#else
      // The sides of a one, made while the comparison runs.
      uint32_t code1 = (code - 1) - r0, range1 = (range - 1) - r0, lo1 = lo + r0 + 1;
      uint32_t bit = code > r0;
      uint32_t pick = 0u - bit;
      code ^= (code ^ code1) & pick;
      range = r0 ^ ((r0 ^ range1) & pick);
      lo ^= (lo ^ lo1) & pick;
      s ^= (s ^ s1) & pick;
      next = bit ? next1 : next;
      history = 2 * history + bit;
      at = 2 * at + bit;
#endif
      *at_slot = steps[at];
      at_slot = next;
      coefs[st->pos] = int16_t(uint16_t(history & st->vmask));
      if (fast) {
        // One byte moves by conditional moves: the stream has bytes enough
        // for this block (at most four a bit), so the next one is read
        // whether it moves or not. A second byte is rare.
        uint32_t x = lo ^ (lo + range);
        uint32_t lo8 = lo << 8, range8 = (range << 8) | 0xFF, code8 = (code << 8) | *c.cur;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(ZQTX_NO_ASM)
        uint8_t *cur1 = c.cur + 1;
        __asm__("testl $0xFF000000, %[x]\n\t"
                "cmovzl %[lo8], %[lo]\n\t"
                "cmovzl %[range8], %[range]\n\t"
                "cmovzl %[code8], %[code]\n\t"
                "cmovzq %[cur1], %[cur]"
                : [lo] "+r"(lo), [range] "+r"(range), [code] "+r"(code), [cur] "+r"(c.cur)
                : [x] "r"(x), [lo8] "r"(lo8), [range8] "r"(range8), [code8] "r"(code8), [cur1] "r"(cur1)
                : "cc");
#else
        uint32_t shift = 0u - uint32_t((x & 0xFF000000u) == 0);
        lo ^= (lo ^ lo8) & shift;
        range ^= (range ^ range8) & shift;
        code ^= (code ^ code8) & shift;
        c.cur += shift & 1;
#endif
      }
      if (ZQTX_UNLIKELY(((lo ^ (lo + range)) & 0xFF000000u) == 0)) WHUFF_DecodeShifts(c, lo, range, code);
    }
  }
  c.lo = lo;
  c.range = range;
  c.code = code;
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
