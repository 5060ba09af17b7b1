// Encode and decode drivers: one conversion, stage by stage, on one record.
#ifndef ZQTX_PROGRAMS_ZQTX_DRIVERS_H
#define ZQTX_PROGRAMS_ZQTX_DRIVERS_H

#include <cstdint>

#include "image/image.h"

// Both return the process status: 0 on success, 1 after a failure whose one
// line has been printed; a failed run leaves no output file behind.
int ZQTX_EncodeFile(const char *input, const char *output, int32_t flags, float quality);
int ZQTX_DecodeFile(const char *input, const char *output);

// The in-memory part of compression, on a record that holds rgba, width,
// height, quality, flags and colorspace. The pixels are released once split
// into planes. Returns false after printing a line.
bool ZQTX_EncodeImage(ZQTX_Image *img);
// The in-memory part of decompression, on a record read from a container:
// afterwards it holds rgba and the planes; the stream and the coefficients
// are released once used. Returns false after printing a line.
bool ZQTX_DecodeImage(ZQTX_Image *img);

#endif
