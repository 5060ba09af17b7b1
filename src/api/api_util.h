// Argument handling shared by the public calls.
#ifndef ZQTX_API_API_UTIL_H
#define ZQTX_API_API_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zqtx/zqtx.h"

// Builds the codec's tables and picks its kernels, once for the process, from
// whichever thread comes first; every public call that codes runs it first.
void ZQTX_LibraryInit();

// Where a call keeps its failure: the caller's record, or a local one when
// the caller passed none. Starts clear.
struct ZQTX_ErrorSink {
  zqtx_error local;
  zqtx_error *err;
  explicit ZQTX_ErrorSink(zqtx_error *caller) : local(), err(caller ? caller : &local) {
    *err = zqtx_error();
  }
};

// Runs a public call's body; memory that runs out inside it (a container
// that cannot grow, a thread the system cannot start) becomes the status
// ZQTX_ERROR_OUT_OF_MEMORY, so no C++ exception leaves the C interface.
template <typename Body>
zqtx_status ZQTX_Guarded(zqtx_error *err, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    // The first failure stands; a later one only when none was recorded.
    if (err->status == ZQTX_OK) {
      err->status = ZQTX_ERROR_OUT_OF_MEMORY;
      snprintf(err->message, sizeof err->message, "out of memory");
    }
    return ZQTX_ERROR_OUT_OF_MEMORY;
  }
}

// Whether a program built against a header of this ABI version may use the
// library's structs: the same major.
inline bool ZQTX_AbiMatches(int abi_version) {
  return (abi_version >> 8) == (ZQTX_ABI_VERSION >> 8);
}

template <size_t N>
bool ZQTX_AllZero(const int (&v)[N]) {
  for (size_t i = 0; i < N; i++)
    if (v[i]) return false;
  return true;
}

// The quality the stages take, a fraction of one in single precision, from
// the option's 0..100: quality / 100, rounded once. A double holds 100 times
// every float exactly, so every fraction a stage can take has an option value
// that gives exactly it: 100 * double(f) (the reference program's -q f).
inline float ZQTX_StageQuality(double quality) { return float(quality / 100.0); }

// |stride| without overflow.
inline size_t ZQTX_StrideBytes(ptrdiff_t stride) {
  return stride < 0 ? size_t(0) - size_t(stride) : size_t(stride);
}

// Bytes that rows of width pixels, stride bytes apart, span: 0 when there
// are none; SIZE_MAX when the span does not fit.
inline size_t ZQTX_RowsSpan(uint32_t width, uint32_t height, size_t stride_bytes) {
  if (width == 0 || height == 0) return 0;
  size_t row = size_t(width) * 4;
  size_t gaps = size_t(height) - 1;
  if (gaps && stride_bytes > (SIZE_MAX - row) / gaps) return SIZE_MAX;
  return gaps * stride_bytes + row;
}

#endif
