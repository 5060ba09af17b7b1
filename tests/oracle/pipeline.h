// The whole-plane pipeline on one record: the exact encoder and the decoder
// as the format describes them, each stage over whole planes. The library
// runs the same conversions block row by block row (api/pipeline.h); the
// tests and fuzzers hold the two against each other, byte for byte.
#ifndef ZQTX_ORACLE_PIPELINE_H
#define ZQTX_ORACLE_PIPELINE_H

#include "image/image.h"
#include "support/error.h"
#include "zqtx/zqtx.h"

// What an encode leaves in the record besides the tables and the stream.
enum ZQTX_Leave {
  ZQTX_LEAVE_ALL,     // the planes and coefficients too, as the record drivers promise
  ZQTX_LEAVE_STREAM,  // nothing else: each plane goes once used, for the least memory
};

// Encodes the pixels with the record's width, height, quality, flags and
// colorspace, exactly as `zqtx -c` does: planes, coefficients, tables, then
// the coded stream in data and data_size; the bytes never depend on leave.
// When the pixels are the record's own rgba, it is released once split, so
// pixels and coefficients never coexist.
bool ZQTX_EncodePicture(ZQTX_Image *img, ZQTX_Rows px, ZQTX_Leave leave, ZQTX_CoderStats *stats,
                        zqtx_error *err);

// Decodes a record read from a container (sizes, tables, data) into its
// planes, chroma back at full size: afterwards the planes hold the picture
// and the stream and coefficients are released. The reconstruction noise
// starts from its fixed state for every call.
bool ZQTX_DecodePlanes(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err);

// Converts the decoded planes to pixels at out.
void ZQTX_PutPixels(const ZQTX_Image *img, ZQTX_OutRows out);

#endif
