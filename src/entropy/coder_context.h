// The state of one coded stream, from its setup to its flush or last bit:
// the arithmetic coder, the coefficient and alpha models and the alpha
// history. Whoever codes a stream owns one context for it; two contexts
// share nothing, so any number of streams can be coded at once.
//
// The coder operations without a context argument (WHUFF_OutputModelBit,
// DCTArith_SetupEncode, ...) run on the calling thread's current context:
// the one bound by a ZQTX_CoderBinding, else a context the thread makes for
// itself on first use and keeps until it ends.
#ifndef ZQTX_ENTROPY_CODER_CONTEXT_H
#define ZQTX_ENTROPY_CODER_CONTEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "entropy/arith_coder.h"

constexpr size_t DCTARITH_MODEL_PAIRS = 65536;   // coefficient contexts
constexpr size_t DCTARITH_AMODEL_PAIRS = 1024;   // alpha contexts
constexpr int DCTARITH_PLAN_MAX = 64 * 16 + 1;   // bits of a block at depth 16, and one more

// The bits of one block in coding order for one set of 64 depths
// (coef_coder.cc makes and reads it).
struct DCTArith_Plan {
  uint8_t depths[64] = {};            // the depths it was made for
  int bits = -1;                      // entries in use; -1: none made yet
  uint32_t entry[DCTARITH_PLAN_MAX];  // entry[bits] repeats entry[0]
};

struct ZQTX_CoderContext {
  WHUFF_Coder coder = {};                              // interval and stream cursor
  uint8_t model[2 * DCTARITH_MODEL_PAIRS] = {};        // coefficient count pairs; cleared by every setup
  uint8_t amodel[2 * DCTARITH_AMODEL_PAIRS] = {};      // alpha count pairs; cleared by every setup
  int alpha_history = 0;                               // the last eight alpha bits, newest lowest
  DCTArith_Plan plan;  // of the depths last coded, so that a plane can be coded a block row at a time
};

// A new context on the heap, or null when memory runs out.
std::unique_ptr<ZQTX_CoderContext> ZQTX_NewCoderContext();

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

#endif
