#include "api/pipeline.h"

// Until the encoder learns choices of its own, exact = 0 gives the bytes
// exact = 1 gives.
bool ZQTX_EncodePictureTuned(ZQTX_Image *img, ZQTX_Rows px, const zqtx_encode_options *options,
                             ZQTX_CoderStats *stats, zqtx_error *err) {
  (void)options;
  return ZQTX_EncodePicture(img, px, stats, err);
}
