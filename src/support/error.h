// How the codec's internal stages report failure: the first failure of a call
// is kept as a status of the public interface and the one line the reference
// program prints for it. Nothing in the codec prints.
#ifndef ZQTX_SUPPORT_ERROR_H
#define ZQTX_SUPPORT_ERROR_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "zqtx/zqtx.h"

// Records status and the formatted line in err (which may be null) unless a
// failure is already recorded there. Returns false, so a stage can end with
// `return ZQTX_Fail(err, ...);`.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 3, 4)))  // MinGW's own printf, not msvcrt's
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline bool ZQTX_Fail(zqtx_error *err, zqtx_status status, const char *fmt, ...) {
  if (!err || err->status != ZQTX_OK) return false;
  err->status = status;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err->message, sizeof err->message, fmt, ap);
  va_end(ap);
  return false;
}

// What the entropy coder reports for one picture, in either direction.
struct ZQTX_CoderStats {
  int32_t coded_bytes = 0;  // the stream's length (encode), or the bytes the decoder consumed
  double seconds = 0;       // processor time of the coder stage
};

#endif
