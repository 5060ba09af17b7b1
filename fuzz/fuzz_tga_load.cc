// Fuzz target: the TGA loader.
//
// The loader's answer is checked against a direct reading of the same bytes:
// it must accept exactly the uncompressed true-colour files of 24 or 32 bits
// whose image ID and pixels are all present, and return their pixels as
// R, G, B, A with the bottom row first.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imageio/tga.h"
#include "fuzz_common.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Header bytes beyond the end of the input read as 255.
  uint8_t h[18];
  for (size_t i = 0; i < 18; i++) h[i] = i < size ? data[i] : 255;
  int64_t w = h[12] | h[13] << 8;
  int64_t ht = h[14] | h[15] << 8;
  if (w * ht > kMaxPixels) return 0;

  int depth = h[16];
  bool header_ok = h[1] == 0 && h[2] == 2 && (depth == 24 || depth == 32);
  size_t bpp = size_t(depth / 8);
  size_t id_length = h[0];
  size_t body = size > 18 ? size - 18 : 0;
  size_t n = size_t(w * ht);
  bool complete = header_ok && id_length + n * bpp <= body;

  const int kUnset = -12345;
  int width = kUnset, height = kUnset;
  std::unique_ptr<uint8_t[]> pixels;
  {
    Fuzz_MemFile in(data, size);
    pixels = Img_LoadTGA(in.fd, &width, &height, "fuzz-input");
  }
  FUZZ_CHECK((pixels != nullptr) == complete);
  if (!pixels) {
    FUZZ_CHECK(width == kUnset && height == kUnset);
    return 0;
  }
  FUZZ_CHECK(width == w && height == ht);

  const uint8_t *src = data + 18 + id_length;
  bool top_first = (h[17] & 0x20) != 0;
  for (int64_t r = 0; r < ht; r++) {
    int64_t file_row = top_first ? ht - 1 - r : r;
    for (int64_t x = 0; x < w; x++) {
      const uint8_t *s = src + (size_t(file_row * w + x)) * bpp;
      const uint8_t *p = pixels.get() + size_t(r * w + x) * 4;
      FUZZ_CHECK(p[0] == s[2] && p[1] == s[1] && p[2] == s[0]);
      FUZZ_CHECK(p[3] == (bpp == 4 ? s[3] : 255));
    }
  }
  return 0;
}
