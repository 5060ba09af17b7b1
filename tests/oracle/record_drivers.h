// The in-memory part of `zqtx -c` and `zqtx -d` on one record, over the
// whole-plane pipeline (oracle/pipeline.h), printing the coder's line or the
// failure's as the program does.
#ifndef ZQTX_ORACLE_RECORD_DRIVERS_H
#define ZQTX_ORACLE_RECORD_DRIVERS_H

#include "image/image.h"

// The in-memory part of compression, on a record that holds rgba, width,
// height, quality, flags and colorspace. The pixels are released once split
// into planes. Returns false after printing a line.
bool ZQTX_EncodeImage(ZQTX_Image *img);
// The in-memory part of decompression, on a record read from a container:
// afterwards it holds rgba and the planes; the stream and the coefficients
// are released once used. Returns false after printing a line.
bool ZQTX_DecodeImage(ZQTX_Image *img);

#endif
