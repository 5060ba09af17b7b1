/*
 * Allocates zeroed coder contexts without throwing; a setup must precede any coding.
 */
#include "entropy/coder_context.h"

#include <new>

std::unique_ptr<ZQTX_CoderContext> ZQTX_NewCoderContext() {
  return std::unique_ptr<ZQTX_CoderContext>(new (std::nothrow) ZQTX_CoderContext());
}
