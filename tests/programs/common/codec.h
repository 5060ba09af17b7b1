// The library's own answers for comparison: the file it writes for pixels
// and options, and the pixels it decodes from a file.
#ifndef ZQTX_TESTS_PROGRAMS_COMMON_CODEC_H
#define ZQTX_TESTS_PROGRAMS_COMMON_CODEC_H

#include <cstdint>
#include <vector>

#include "zqtx/zqtx.h"

namespace programs_test {

struct Settings {
  double quality = 85;
  int downsample = -1, chroma = 1, alpha = 1, exact = 0;  // the library's defaults
  int tune = ZQTX_TUNE_PERCEPTUAL;
};

inline std::vector<uint8_t> LibraryEncode(const std::vector<uint8_t> &rgba, uint32_t w, uint32_t h,
                                          const Settings &s = Settings()) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.quality = s.quality;
  o.downsample_chroma = s.downsample;
  o.keep_chroma = s.chroma;
  o.keep_alpha = s.alpha;
  o.exact = s.exact;
  o.tune = s.tune;
  uint8_t *out = nullptr;
  size_t n = 0;
  if (zqtx_encode_rgba(rgba.data(), w, h, size_t(w) * 4, &o, &out, &n) != ZQTX_OK) return {};
  std::vector<uint8_t> file(out, out + n);
  zqtx_free(out);
  return file;
}

inline std::vector<uint8_t> LibraryDecode(const std::vector<uint8_t> &file, uint32_t *w,
                                          uint32_t *h) {
  uint8_t *px = nullptr;
  if (zqtx_decode_rgba(file.data(), file.size(), nullptr, &px, w, h) != ZQTX_OK) return {};
  std::vector<uint8_t> v(px, px + size_t(*w) * *h * 4);
  zqtx_free(px);
  return v;
}

}  // namespace programs_test

#endif
