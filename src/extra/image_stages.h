// The colour stages on a whole record as the format describes them. The
// codec converts rows as they come (image/color.h); these run the same
// kernels over the record's whole planes.
#ifndef ZQTX_EXTRA_IMAGE_STAGES_H
#define ZQTX_EXTRA_IMAGE_STAGES_H

#include "image/image.h"

// Doubles a halved plane (cw bytes a row, the first lh / 2 rows) in place
// into lw x lh, each sample to a 2 x 2 square.
void Image_UpSample(uint8_t *plane, int lw, int lh, int cw);

// Encoder stage: pixels to planes, U and V halved when FLAG_DOWNSAMPLE_UV.
void ZQTX_SplitImageBuffers(ZQTX_Image *img);
// Decoder stage: chroma doubled when halved, then planes to pixels in a new
// rgba buffer. Prints one line and returns false when memory runs out.
bool ZQTX_MergeImageBuffers(ZQTX_Image *img);

#endif
