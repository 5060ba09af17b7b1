// The calls the JavaScript package makes into zqtx.wasm: thin wrappers of the
// public interface (zqtx/zqtx.h) that take plain numbers instead of option
// structs and leave every result in one zw_result the caller allocated, so
// the JavaScript side reads fixed offsets and never the library's structs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zqtx/zqtx.h"

namespace {

struct zw_result {
  uint8_t *data;       // 0: decode: the pixels; encode: the file (zqtx_free them)
  uint32_t size;       // 4: bytes at data
  uint32_t width;      // 8
  uint32_t height;     // 12
  int32_t has_alpha;   // 16 (info)
  int32_t has_chroma;  // 20 (info)
  int32_t downsampled; // 24 (info)
  int32_t status;      // 28: the zqtx_status
  char message[256];   // 32: the library's message, NUL-terminated
};
static_assert(offsetof(zw_result, size) == 4, "offsets read by js/core.js");
static_assert(offsetof(zw_result, width) == 8, "offsets read by js/core.js");
static_assert(offsetof(zw_result, has_alpha) == 16, "offsets read by js/core.js");
static_assert(offsetof(zw_result, status) == 28, "offsets read by js/core.js");
static_assert(offsetof(zw_result, message) == 32, "offsets read by js/core.js");
static_assert(sizeof(zw_result) == 288, "size read by js/core.js");

zqtx_status Finish(zw_result *r, const zqtx_error &err) {
  r->status = int32_t(err.status);
  std::memcpy(r->message, err.message, sizeof r->message);
  r->message[sizeof r->message - 1] = '\0';
  return err.status;
}

zqtx_status Fail(zw_result *r, zqtx_status status, const char *message) {
  r->status = int32_t(status);
  std::strncpy(r->message, message, sizeof r->message - 1);
  return status;
}

}  // namespace

extern "C" {

__attribute__((used)) uint32_t zw_result_size(void) { return sizeof(zw_result); }

__attribute__((used)) uint32_t zw_version(void) { return zqtx_version(); }

__attribute__((used)) int32_t zw_info(const uint8_t *data, uint32_t size, zw_result *r) {
  std::memset(r, 0, sizeof *r);
  zqtx_info info;
  zqtx_error err;
  err.status = zqtx_get_info_ex(data, size, nullptr, &info, &err);
  if (err.status == ZQTX_OK) {
    r->width = info.width;
    r->height = info.height;
    r->has_alpha = info.has_alpha;
    r->has_chroma = info.has_chroma;
    r->downsampled = info.downsampled_chroma;
  }
  return Finish(r, err);
}

// The decoded pixels stay in JavaScript too: js/core.js makes the picture's
// array when the first band comes (zw_begin, non-zero when it cannot) and
// copies each band into it (zw_band), so the module holds only the
// decoder's own memory (imports, declared for the linker in src/imports.js).
int32_t zw_begin(uint32_t width, uint32_t height);
void zw_band(uint32_t y, uint32_t count, const uint8_t *rgba, uint32_t stride);

namespace {

struct Bands {
  const zqtx_info *info;  // null when the header could not be read
  bool begun;
};

int GiveBand(void *user, uint32_t y, uint32_t count, const uint8_t *rgba, size_t stride) {
  Bands *b = static_cast<Bands *>(user);
  if (!b->begun) {
    if (!b->info || zw_begin(b->info->width, b->info->height) != 0) return 1;
    b->begun = true;
  }
  zw_band(y, count, rgba, uint32_t(stride));
  return 0;
}

}  // namespace

__attribute__((used)) int32_t zw_decode(const uint8_t *data, uint32_t size, zw_result *r) {
  std::memset(r, 0, sizeof *r);
  zqtx_error err;
  zqtx_decode_options o;
  err.status = zqtx_decode_options_init(&o);
  if (err.status != ZQTX_OK) return Fail(r, err.status, "decode: the library refused its options");
  o.threads = 1;
  zqtx_info info;
  zqtx_error info_err;
  bool known = zqtx_get_info_ex(data, size, nullptr, &info, &info_err) == ZQTX_OK;
  Bands bands = {known ? &info : nullptr, false};
  err.status = zqtx_decode_rgba_rows(data, size, &o, GiveBand, &bands, nullptr, nullptr, &err);
  if (err.status == ZQTX_ERROR_CANCELLED && !known) return Finish(r, info_err);
  if (err.status == ZQTX_ERROR_CANCELLED)  // no room for the picture in JavaScript
    return Fail(r, ZQTX_ERROR_OUT_OF_MEMORY, "decode: out of memory for the picture's pixels");
  if (err.status == ZQTX_OK) {
    r->width = info.width;
    r->height = info.height;
  }
  return Finish(r, err);
}

#ifndef ZQTX_WEB_DECODE_ONLY
// The package's pixels stay in JavaScript: the library asks for the bands
// of rows it needs, and js/core.js copies only those into rows (an import,
// declared for the linker in src/imports.js).
void zw_rows(uint32_t first, uint32_t count, uint8_t *rows, uint32_t stride);

static void AskRows(void *, uint32_t first, uint32_t count, uint8_t *rows, size_t stride) {
  zw_rows(first, count, rows, uint32_t(stride));
}

// quality 0..100; subsample 1 halved, 0 full, -1
// the library's choice; the flags 0 or 1; tune a zqtx_tune. The pixels
// come from zw_rows.
__attribute__((used)) int32_t zw_encode(uint32_t width, uint32_t height,
                                        double quality, int32_t subsample, int32_t keep_alpha,
                                        int32_t keep_chroma, int32_t exact, int32_t tune,
                                        zw_result *r) {
  std::memset(r, 0, sizeof *r);
  zqtx_error err;
  zqtx_encode_options o;
  err.status = zqtx_encode_options_init(&o);
  if (err.status != ZQTX_OK) return Fail(r, err.status, "encode: the library refused its options");
  o.quality = quality;
  o.downsample_chroma = subsample;
  o.keep_alpha = keep_alpha;
  o.keep_chroma = keep_chroma;
  o.exact = exact;
  o.tune = tune;
  o.threads = 1;
  uint8_t *out = nullptr;
  size_t out_size = 0;
  err.status = zqtx_encode_source(AskRows, nullptr, width, height, &o, &out, &out_size, nullptr,
                                  &err);
  if (err.status == ZQTX_OK) {
    r->data = out;
    r->size = uint32_t(out_size);
  }
  return Finish(r, err);
}
#endif

}  // extern "C"
