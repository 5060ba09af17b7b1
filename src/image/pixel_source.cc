#include "image/pixel_source.h"

ZQTX_Band ZQTX_PixelSource::Band(int first, int end, ZQTX_BandBuffer *buf) const {
  ZQTX_Band band;
  band.first = first;
  if (!fn_) {
    band.first_row = rows_.bottom + ptrdiff_t(first) * rows_.step;
    band.step = rows_.step;
    return band;
  }
  size_t stride = size_t(width_) * 4, need = stride * size_t(end - first);
  if (buf->size < need) {
    buf->bytes = ZQTX_Alloc<uint8_t>(need);
    buf->size = buf->bytes ? need : 0;
    if (!buf->bytes) {
      failed_.store(true);
      return band;
    }
  }
  // The caller counts rows from the top: rows first .. end - 1 from the
  // bottom are its height - end .. height - first - 1, top first in buf.
  {
    std::lock_guard<std::mutex> lock(m_);
    fn_(user_, uint32_t(height_ - end), uint32_t(end - first), buf->bytes.get(), stride);
  }
  band.first_row = buf->bytes.get() + ptrdiff_t(end - 1 - first) * ptrdiff_t(stride);
  band.step = -ptrdiff_t(stride);
  return band;
}

bool ZQTX_PixelSource::Check(zqtx_error *err) const {
  if (!failed_.load()) return true;
  return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                   "out of memory for a band of the picture's rows, %d pixels wide", width_);
}
