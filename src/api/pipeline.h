// The conversions on one record, without files or printing: what the public
// calls run. Each stage records its failure in err (support/error.h) and
// what the coder measured in stats.
//
// Pixels come and go as rows anywhere in memory (ZQTX_Rows, image/image.h);
// the encoders may read theirs from a caller's bands (image/pixel_source.h).
#ifndef ZQTX_API_PIPELINE_H
#define ZQTX_API_PIPELINE_H

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "image/pixel_source.h"
#include "support/error.h"
#include "support/progress.h"
#include "zqtx/zqtx.h"

// Encodes the pixels with the record's width, height, quality, flags and
// colorspace with the format's reference choices, block row by block row on
// `threads` threads (ZQTX_ThreadCount: 0 is automatic), with the same bytes
// for every thread count: the split, transform, sums, quantisation and ranges in parallel,
// then the coder on the calling thread while the others rebase the rows it
// comes to. The pixels stay the caller's and are read until the end; the
// record keeps only the tables and the stream. stats get the coder's own
// time (processor time on one thread, else the elapsed time of its calls).
// progress, if given, hears how far the call has come (from the calling
// thread) and may cancel it (ZQTX_ERROR_CANCELLED).
bool ZQTX_EncodeRows(ZQTX_Image *img, const ZQTX_PixelSource &px, int threads,
                     ZQTX_CoderStats *stats, zqtx_error *err, ZQTX_Progress *progress = nullptr);

// The encoder behind exact = 0: the same contract, with the caller's options
// to weigh; it may choose its own tables, and the record's colorspace and
// flags, as long as the file decodes. It lives in encode_tuned.cc.
bool ZQTX_EncodePictureTuned(ZQTX_Image *img, const ZQTX_PixelSource &px,
                             const zqtx_encode_options *options,
                             ZQTX_CoderStats *stats, zqtx_error *err,
                             ZQTX_Progress *progress = nullptr);

// The checks of a record's coded stream before decoding: depths the coder
// can hold (ZQTX_ERROR_CORRUPT otherwise).
bool ZQTX_CheckStream(const ZQTX_Image *img, zqtx_error *err);

// Decodes a record read from a container, with its size stream bytes left
// where they are: the coder on the calling thread, the reconstruction and
// the colour merge of finished rows on `threads` - 1 others
// (ZQTX_ThreadCount: 0 is automatic). The coefficients pass through a few
// block rows at a time, so only the rebuilt planes coexist with the output.
// A damaged stream fails with ZQTX_ERROR_CORRUPT; out is then left
// untouched, unless own_output says that it belongs to the call (its rows
// are then written as soon as they are ready). The pixels
// are the same for every thread count; stats get the coder's own time
// (processor time on one thread, else the elapsed time of its calls).
// progress, if given, hears how far the call has come and may cancel it
// while the stream is decoded (ZQTX_ERROR_CANCELLED, out left untouched).
//
// With a sink, out is not used: each band of finished pixel rows is merged
// into one of a few band buffers and handed to the sink's callback, from
// the bottom of the picture up, one band at a time (its rows top first), by
// whichever thread is free when its turn comes; a non-zero return stops the
// call (ZQTX_ERROR_CANCELLED). The last plane of the stream is then kept as
// a window of block rows, not whole.
struct ZQTX_RowSink {
  zqtx_rows_fn fn;
  void *user;
};
bool ZQTX_DecodeRows(ZQTX_Image *img, const uint8_t *stream, size_t size, ZQTX_OutRows out,
                     bool own_output, int threads, ZQTX_CoderStats *stats, zqtx_error *err,
                     ZQTX_Progress *progress = nullptr, const ZQTX_RowSink *sink = nullptr);

// Checks before anything is allocated for a record read from a container:
// a stream is present (has_stream) and the picture obeys the size rule and
// max_pixels (0: no limit of the caller's).
bool ZQTX_CheckDecodable(const ZQTX_Image *img, bool has_stream, uint64_t max_pixels,
                         const char *name, zqtx_error *err);

#endif
