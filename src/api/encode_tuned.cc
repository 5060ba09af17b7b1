#include "api/pipeline.h"
#include "encoder/encoder.h"

// exact = 0: the encoder's own choices (encoder/encoder.h) for the quality
// and planes the caller asked for, which the record already holds; its file
// carries the stream's checksum.
bool ZQTX_EncodePictureTuned(ZQTX_Image *img, const ZQTX_PixelSource &px,
                             const zqtx_encode_options *options,
                             ZQTX_CoderStats *stats, zqtx_error *err,
                             ZQTX_Progress *progress) {
  return ZQTX_EncodeOwnChoices(img, px, options->threads, stats, err, progress,
                               zqtx_tune(options->tune));
}
