// The state of one coded stream, from its setup to its flush or last bit:
// the arithmetic coder, the coefficient and alpha models and the alpha
// history. Whoever codes a stream owns one context for it; two contexts
// share nothing, so any number of streams can be coded at once.
#ifndef ZQTX_ENTROPY_CODER_CONTEXT_H
#define ZQTX_ENTROPY_CODER_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "entropy/arith_coder.h"

constexpr size_t DCTARITH_MODEL_PAIRS = 65536;   // coefficient contexts
constexpr size_t DCTARITH_AMODEL_PAIRS = 1024;   // alpha contexts
constexpr int DCTARITH_PLAN_MAX = 64 * 16 + 1;   // bits of a block at depth 16, and one more

// One bit of a block, as the block encoder reads it (coef_coder.cc).
struct DCTArith_Step {
  uint16_t context;  // its context with an empty prefix, 16 * pos + b
  uint8_t pos;       // position in the block
  uint8_t bit;       // bit number, depth - 1 down to 0
};

// The bits of one block in coding order for one set of 64 depths.
struct DCTArith_Plan {
  uint8_t depths[64] = {};                 // the depths it was made for
  int bits = -1;                           // steps in use; -1: none made yet
  DCTArith_Step step[DCTARITH_PLAN_MAX];   // step[bits] repeats step[0]
};

// An encoder keeps its contexts as count pairs at 2 * context, as the model
// operations of arith_coder.h do. A decoder keeps one state word per context
// (arith_coder.h), laid out so that a plane's contexts take few cache lines
// and the two contexts that can follow a bit lie side by side: coefficient
// context 1024 * prefix + 16 * pos + b at slot DCTARITH_REGION * (16 * pos +
// b) + prefix, alpha context 4 * history + b at slot 256 * b + history. A
// region holds the 64 prefixes of one position and bit number, and two words
// more: regions a power of two apart would put their first lines in a
// quarter of the first-level cache's sets, to evict each other.
constexpr int DCTARITH_REGION = 66;
constexpr size_t DCTARITH_MODEL_SLOTS = 1024 * DCTARITH_REGION;
inline int DCTArith_CoefSlot(int context) { return (context & 1023) * DCTARITH_REGION + (context >> 10); }
inline int DCTArith_AlphaSlot(int context) { return (context & 3) << 8 | context >> 2; }

struct ZQTX_CoderContext {
  WHUFF_Coder coder = {};  // interval and stream cursor
  // Encoding: the count pairs; cleared by every encoder setup.
  uint8_t model[2 * DCTARITH_MODEL_PAIRS] = {};
  uint8_t amodel[2 * DCTARITH_AMODEL_PAIRS] = {};
  // Decoding: the states by slot; fresh after every decoder setup.
  alignas(64) uint32_t states[DCTARITH_MODEL_SLOTS] = {};
  alignas(64) uint32_t astates[DCTARITH_AMODEL_PAIRS] = {};
  int alpha_history = 0;  // the last eight alpha bits, newest lowest
  DCTArith_Plan plan;     // of the depths last coded, so that a plane can be coded a block row at a time
};

// A new context on the heap, or null when memory runs out.
std::unique_ptr<ZQTX_CoderContext> ZQTX_NewCoderContext();

#endif
