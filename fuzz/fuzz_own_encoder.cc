// Fuzz target: the encoder's own choices (exact = 0) through the public calls.
//
// Input bytes:
//   0      width - 1  (1..128)
//   1      height - 1 (1..128)
//   2      bit 0 halve chroma, bit 1 no chroma, bit 2 no alpha
//   3      quality * 255 / 100
//   4, 5   which byte of the coded stream to damage, and the bit
//   6..    the pixels, R, G, B, A, rows top first, repeated as far as needed
//
// What must hold: the file decodes to a picture of the size coded, with the
// stream's checksum accepted; its header tells the planes asked for, an
// opaque picture carrying no alpha plane; alpha comes back at the nearest of
// sixteen levels; a picture without chroma decodes grey; and the same file
// with one bit of its stream flipped is refused as damaged. The same pixels
// given a band at a time (zqtx_encode_source) make the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "zqtx/zqtx.h"

namespace {

// The pixels of zqtx_encode_source: rows of the picture, asked for within it.
struct Source {
  const std::vector<uint8_t> *rgba;
  uint32_t w, h;
  static void Rows(void *user, uint32_t y, uint32_t count, uint8_t *rows, size_t stride) {
    const Source *s = static_cast<const Source *>(user);
    FUZZ_CHECK(count > 0 && y < s->h && count <= s->h - y && stride >= size_t(s->w) * 4);
    for (uint32_t r = 0; r < count; r++)
      memcpy(rows + r * stride, s->rgba->data() + size_t(y + r) * s->w * 4, size_t(s->w) * 4);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 7) return 0;
  const uint32_t w = 1 + (data[0] & 127), h = 1 + (data[1] & 127);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = 0;
  o.downsample_chroma = (data[2] & 8) ? -1 : (data[2] & 1);  // -1: the library's choice
  o.keep_chroma = !(data[2] & 2);
  o.keep_alpha = !(data[2] & 4);
  o.quality = 100.0 * data[3] / 255.0;
  const size_t n = size_t(w) * h;
  const uint8_t *material = data + 6;
  const size_t nm = size - 6;

  std::vector<uint8_t> rgba(n * 4);
  bool opaque = true;
  for (size_t i = 0; i < n * 4; i++) {
    rgba[i] = material[i % nm];
    if (i % 4 == 3 && rgba[i] < 247) opaque = false;
  }
  uint8_t *file = nullptr;
  size_t file_size = 0;
  FUZZ_CHECK(zqtx_encode_rgba(rgba.data(), w, h, size_t(w) * 4, &o, &file, &file_size) ==
             ZQTX_OK);
  // The same pixels asked for a band at a time: the same bytes.
  {
    Source src{&rgba, w, h};
    uint8_t *again = nullptr;
    size_t again_size = 0;
    FUZZ_CHECK(zqtx_encode_source(&Source::Rows, &src, w, h, &o, &again, &again_size, nullptr,
                                  nullptr) == ZQTX_OK);
    FUZZ_CHECK(again_size == file_size && memcmp(again, file, file_size) == 0);
    zqtx_free(again);
  }

  zqtx_info info;
  FUZZ_CHECK(zqtx_get_info(file, file_size, &info) == ZQTX_OK);
  FUZZ_CHECK(info.width == w && info.height == h);
  FUZZ_CHECK(info.has_chroma == o.keep_chroma);
  FUZZ_CHECK(info.has_alpha == (o.keep_alpha && !opaque));
  const bool halved = o.downsample_chroma == -1 ? o.quality <= 85.0 : o.downsample_chroma == 1;
  FUZZ_CHECK(info.downsampled_chroma == (o.keep_chroma && halved));

  // Intact: checksum accepted, decoded.
  uint8_t *px = nullptr;
  uint32_t dw = 0, dh = 0;
  FUZZ_CHECK(zqtx_decode_rgba(file, file_size, nullptr, &px, &dw, &dh) == ZQTX_OK);
  FUZZ_CHECK(dw == w && dh == h);
  for (size_t i = 0; i < n; i++) {
    const uint8_t *p = px + i * 4;
    int want = o.keep_alpha ? 17 * ((rgba[i * 4 + 3] + 8) / 17) : 255;
    FUZZ_CHECK(p[3] == want);
    if (!o.keep_chroma) FUZZ_CHECK(p[0] == p[1] && p[1] == p[2]);
  }
  zqtx_free(px);

  // One flipped bit of the stream: refused. The stream ends before the two
  // tags of its checksum, the two of the file's and the two end tags; a flat
  // grey picture can code to none.
  const size_t coded = size_t(info.coded_bytes);
  FUZZ_CHECK(file_size > coded + 24);
  const size_t start = file_size - 24 - coded;
  FUZZ_CHECK(file[start - 8] == 'd' && file[file_size - 24] == 'z' && file[file_size - 16] == 'z');
  if (coded > 0) {
    size_t at = start + (size_t(data[4]) * 257 + data[5]) % coded;
    file[at] ^= uint8_t(1 << (data[5] & 7));
    px = reinterpret_cast<uint8_t *>(&dw);
    FUZZ_CHECK(zqtx_decode_rgba(file, file_size, nullptr, &px, &dw, &dh) == ZQTX_ERROR_CHECKSUM);
    FUZZ_CHECK(px == nullptr && dw == 0 && dh == 0);
  }
  zqtx_free(file);
  return 0;
}
