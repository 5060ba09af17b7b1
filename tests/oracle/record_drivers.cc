/*
 * Runs the encoder or decoder over one record in memory, then prints the coder's byte count and
 * seconds, or one failure line.
 */
#include "oracle/record_drivers.h"

#include <cstdio>

#include "oracle/pipeline.h"
#include "programs/zqtx/lines.h"

bool ZQTX_EncodeImage(ZQTX_Image *img) {
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  // A step of exactly width * 4 lets SplitRows convert the picture in one call.
  if (!ZQTX_EncodePicture(img, ZQTX_Rows{img->rgba.get(), ptrdiff_t(img->width) * 4},
                          ZQTX_LEAVE_ALL, &stats, &err)) {
    ZQTX_PrintFailure(err, "input");
    return false;
  }
  printf("encode %d %f\n", stats.coded_bytes, stats.seconds);
  return true;
}

bool ZQTX_DecodeImage(ZQTX_Image *img) {
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  if (!ZQTX_DecodePlanes(img, &stats, &err)) {
    ZQTX_PrintFailure(err, "input");
    return false;
  }
  printf("decode %d %fs\n", stats.coded_bytes, stats.seconds);
  // Widened before multiplying: 65528 x 16384 pixels take 4294443008 bytes, beyond a 32-bit int.
  size_t n = size_t(img->width) * size_t(img->height) * 4;
  img->rgba = ZQTX_Alloc<uint8_t>(n);
  if (!img->rgba) {
    printf("out of memory: %d x %d pixels need %zu bytes\n", img->width, img->height, n);
    return false;
  }
  ZQTX_PutPixels(img, ZQTX_OutRows{img->rgba.get(), ptrdiff_t(img->width) * 4});
  return true;
}
