// How the codec's internal stages report failure: the first failure of a call
// is kept as a status of the public interface, a line in plain words for the
// people using the library, and for faults in a file the detail and numbers
// that let a program word its own line. Nothing in the codec prints.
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

// The same with the fault's detail and its numbers (zqtx_detail).
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 6, 7)))
#elif defined(__GNUC__)
__attribute__((format(printf, 6, 7)))
#endif
inline bool ZQTX_FailDetail(zqtx_error *err, zqtx_status status, zqtx_detail detail, uint64_t v0,
                            uint64_t v1, const char *fmt, ...) {
  if (!err || err->status != ZQTX_OK) return false;
  err->status = status;
  err->detail = uint32_t(detail);
  err->value[0] = uint32_t(v0 > UINT32_MAX ? UINT32_MAX : v0);
  err->value[1] = uint32_t(v1 > UINT32_MAX ? UINT32_MAX : v1);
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
