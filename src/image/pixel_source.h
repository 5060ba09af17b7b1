// Where an encoder reads the picture's pixels: rows in memory, read where
// they are, or a caller's function (zqtx_source_fn) that writes the rows asked
// for into a buffer of the encoder's, a band at a time. The encoders take
// bands of rows and read them through ZQTX_Band, so that neither needs the
// whole picture in memory when the caller's function supplies it.
#ifndef ZQTX_IMAGE_PIXEL_SOURCE_H
#define ZQTX_IMAGE_PIXEL_SOURCE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "image/image.h"
#include "support/error.h"
#include "zqtx/zqtx.h"

// Some rows of a picture: row y, counted from the bottom, starts at Row(y)
// for the rows the band was made for. Empty (false) when the rows could not
// be had.
struct ZQTX_Band {
  const uint8_t *first_row = nullptr;  // row `first`
  ptrdiff_t step = 0;                  // from one row to the one above it
  int first = 0;
  const uint8_t *Row(int y) const { return first_row + ptrdiff_t(y - first) * step; }
  const uint8_t *Pixel(int x, int y) const { return Row(y) + ptrdiff_t(x) * 4; }
  explicit operator bool() const { return first_row != nullptr; }
};

// The room a caller's rows are written to, kept from one band to the next.
struct ZQTX_BandBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

class ZQTX_PixelSource {
 public:
  ZQTX_PixelSource(ZQTX_Rows rows) : rows_(rows) {}  // NOLINT: rows in memory are a source
  ZQTX_PixelSource(zqtx_source_fn fn, void *user, int width, int height)
      : fn_(fn), user_(user), width_(width), height_(height) {}
  ZQTX_PixelSource(const ZQTX_PixelSource &) = delete;
  ZQTX_PixelSource &operator=(const ZQTX_PixelSource &) = delete;

  // Rows first .. end - 1 of the picture (0 <= first < end <= its height),
  // from any thread: in memory, where they are (buf is not touched); else
  // asked of the caller's function into buf. An empty band when buf cannot
  // grow to hold them, and Check() fails from then on.
  ZQTX_Band Band(int first, int end, ZQTX_BandBuffer *buf) const;

  bool HasPixels() const { return rows_.bottom != nullptr || fn_ != nullptr; }
  // False, with err filled, once a band could not be had.
  bool Check(zqtx_error *err) const;

 private:
  ZQTX_Rows rows_{nullptr, 0};
  zqtx_source_fn fn_ = nullptr;
  void *user_ = nullptr;
  int width_ = 0, height_ = 0;
  mutable std::mutex m_;  // the caller's function is never called twice at once
  mutable std::atomic<bool> failed_{false};
};

#endif
