/*
 * Picks the thread's coder context: a bound one wins, otherwise one the thread owns is made.
 */
#include "extra/current_coder.h"

#include <memory>

namespace {

thread_local ZQTX_CoderContext *t_bound = nullptr;      // set by a binding
thread_local std::unique_ptr<ZQTX_CoderContext> t_own;  // made on first unbound use

}  // namespace

ZQTX_CoderContext *ZQTX_CurrentCoder() {
  if (t_bound) return t_bound;
  if (!t_own) t_own.reset(new ZQTX_CoderContext());
  return t_own.get();
}

WHUFF_Coder &WHUFF_Current() { return ZQTX_CurrentCoder()->coder; }

// Bindings must end in reverse order, since each restores the pointer it saw.
ZQTX_CoderBinding::ZQTX_CoderBinding(ZQTX_CoderContext *ctx) : previous_(t_bound) { t_bound = ctx; }

ZQTX_CoderBinding::~ZQTX_CoderBinding() { t_bound = previous_; }
