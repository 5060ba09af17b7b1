// Fuzz target: the encoder's own choices, through a real container file.
//
// Input bytes:
//   0      width - 1  (1..128)
//   1      height - 1 (1..128)
//   2      bit 0 halve chroma, bit 1 no chroma, bit 2 no alpha
//   3      quality * 255
//   4, 5   which byte of the coded stream to damage, and the bit
//   6..    the pixels, R, G, B, A, repeated as far as needed
//
// What must hold: the file reads back and decodes to a picture of the size
// coded, with the stream's checksum accepted; an opaque picture carries no
// alpha plane; alpha comes back at the nearest of sixteen levels; and the
// same file with one bit of its stream flipped is refused by the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "encoder/encoder.h"
#include "formats/zqtx_file.h"
#include "fuzz_common.h"
#include "programs/zqtx/drivers.h"

namespace {

std::unique_ptr<ZQTX_Image> Read(uint8_t *file, size_t size) {
  Fuzz_MemFile in(file, size);
  return ZQTX_ReadEncodedStream(in.fd, "fuzz-file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 7) return 0;
  const int w = 1 + (data[0] & 127), h = 1 + (data[1] & 127);
  int32_t flags = 0;
  if (data[2] & 1) flags |= FLAG_DOWNSAMPLE_UV;
  if (data[2] & 2) flags |= FLAG_NO_UV;
  if (data[2] & 4) flags |= FLAG_NO_ALPHA;
  const size_t n = size_t(w) * size_t(h);
  const uint8_t *px = data + 6;
  const size_t npx = size - 6;

  ZQTX_Image enc;
  enc.width = w;
  enc.height = h;
  enc.quality = float(data[3]) / 255.0f;
  enc.flags = flags;
  enc.rgba = ZQTX_Alloc<uint8_t>(n * 4);
  FUZZ_CHECK(enc.rgba != nullptr);
  bool opaque = true;
  for (size_t i = 0; i < n * 4; i++) {
    enc.rgba[i] = px[i % npx];
    if (i % 4 == 3 && enc.rgba[i] < 247) opaque = false;
  }
  zqtx_error err{};
  FUZZ_CHECK(ZQTX_EncodeOwnChoices(&enc, &err));
  const bool alpha = !(flags & FLAG_NO_ALPHA) && !opaque;
  FUZZ_CHECK(ZQTX_HasAlpha(enc.colorspace) == alpha);

  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  FUZZ_CHECK(mem != nullptr);
  ZQTX_WriteEncodedStream(&enc, mem);
  fclose(mem);

  // Intact: read, checksum accepted, decoded.
  auto dec = Read(reinterpret_cast<uint8_t *>(buf), len);
  FUZZ_CHECK(dec != nullptr);
  FUZZ_CHECK(dec->data_size == enc.data_size);
  FUZZ_CHECK(ZQTX_DecodeImage(dec.get()));
  FUZZ_CHECK(dec->width == w && dec->height == h);
  for (size_t i = 0; i < n; i++) {
    int a = dec->rgba[i * 4 + 3];
    int want = (flags & FLAG_NO_ALPHA) ? 255 : 17 * ((enc.rgba[i * 4 + 3] + 8) / 17);
    FUZZ_CHECK(a == want);
  }

  // One flipped bit of the stream: refused.
  if (enc.data_size > 0) {
    size_t start = len - 16 - size_t(enc.data_size);  // the stream ends before 2 checksum + 2 END tags
    FUZZ_CHECK(memcmp(buf + start, enc.data.get(), size_t(enc.data_size)) == 0);
    size_t at = start + (size_t(data[4]) * 257 + data[5]) % size_t(enc.data_size);
    buf[at] ^= char(1 << (data[5] & 7));
    FUZZ_CHECK(Read(reinterpret_cast<uint8_t *>(buf), len) == nullptr);
  }
  free(buf);
  return 0;
}
