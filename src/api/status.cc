// Version, status texts, the one-time setup, the allocator every result
// comes from, and the container's size rule, tags and checksum.
#include <cstdlib>
#include <mutex>

#include "api/api_util.h"
#include "formats/checksum.h"
#include "formats/zqtx_file.h"
#include "image/color_dsp.h"
#include "image/image.h"
#include "transform/dct.h"
#include "zqtx/zqtx.h"

void ZQTX_LibraryInit() {
  // The tables and the kernels' choice, once for the process; every call
  // after this one only reads them.
  static std::once_flag once;
  std::call_once(once, [] {
    DCT_Init();
    Image_InitColorKernels();
  });
}

uint32_t zqtx_version(void) { return ZQTX_VERSION; }

const char *zqtx_status_string(zqtx_status status) {
  switch (status) {
    case ZQTX_OK:
      return "success";
    case ZQTX_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case ZQTX_ERROR_TOO_LARGE:
      return "picture too large";
    case ZQTX_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case ZQTX_ERROR_NOT_ZQTX:
      return "not a ZQTX file";
    case ZQTX_ERROR_UNSUPPORTED:
      return "unsupported layout, encoding or colour space";
    case ZQTX_ERROR_TRUNCATED:
      return "truncated file";
    case ZQTX_ERROR_NO_DATA:
      return "the file holds no coded data";
    case ZQTX_ERROR_CORRUPT:
      return "damaged coded stream";
    case ZQTX_ERROR_CHECKSUM:
      return "checksum mismatch";
    case ZQTX_ERROR_METADATA:
      return "damaged metadata trailer (the picture is intact)";
    case ZQTX_ERROR_CANCELLED:
      return "cancelled by the progress callback";
  }
  return "unknown status";
}

void zqtx_free(void *p) { free(p); }

int zqtx_size_fits(uint32_t width, uint32_t height) { return ZQTX_ImageSizeFits(width, height) ? 1 : 0; }

int zqtx_tag_payload(const uint8_t *tag) { return tag ? ZQTX_TagPayload(ZQTX_GetU32(tag)) : -1; }

uint32_t zqtx_stream_checksum(const uint8_t *stream, size_t size) {
  return stream && size ? ZQTX_StreamChecksum(stream, size) : 1;
}
