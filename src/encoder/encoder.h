// The encoder's own choices for the same format: every value it writes is
// one the decoder already understands, chosen for smaller files and truer
// pictures than the reference choices of transform/prepare.h:
//   - the margin past the picture repeats its edge, and chroma is averaged
//     over the picture's own pixels only;
//   - Y, U, V are chosen for how the decoder's truncating inverse treats
//     them, luma last, against the chroma the decoder will rebuild; a halved
//     chroma sample over differing pixels that reach 0 or 255 takes the
//     bytes that suit its pixels best with their lumas, clamps included;
//   - values are quantised towards the decoder's reconstruction, draw
//     included, with a rate-aware choice between neighbouring values and 0;
//   - where the decoder's clamp at 0 or 255 may cut a block's samples, its
//     DC is chosen on the clamped samples, and a block that holds its DC
//     alone takes the DC whose every draw gives back the target's byte;
//   - a flat colour that no bytes decode exactly takes, block by block, the
//     nearest forms in a mix that keeps its mean (encoder/flat_colour.h);
//   - in the blocks on the picture's edges the outer line weighs more and
//     the margin past the picture nothing;
//   - alpha levels are rounded to the nearest, and a picture that decodes
//     opaque anyway carries no alpha plane.
#ifndef ZQTX_ENCODER_ENCODER_H
#define ZQTX_ENCODER_ENCODER_H

#include "image/image.h"
#include "image/pixel_source.h"
#include "support/error.h"
#include "support/progress.h"
#include "zqtx/zqtx.h"

// On a record that holds width, height, quality and flags (the option word
// `zqtx -c` would store), codes the pixels px: sets colorspace (and
// FLAG_NO_ALPHA in flags when the alpha plane is left out), the plane sizes,
// qtab, cbt, bbt, data and data_size, and asks the container writer for the
// stream's checksum (stream_checksum). The pixels are only read, a band of
// rows at a time, each band of them several times. stats gets
// what the coder measured. The colour choices and the quantisation run on
// `threads` threads (ZQTX_ThreadCount: 0 is automatic, 1 the calling thread
// alone), the coder on the calling thread; the bytes are the same for every
// count. Prints nothing; returns false with err filled on failure.
// progress, if given, hears at the end of each stage how far the call has
// come, and may cancel it there (ZQTX_ERROR_CANCELLED). tune says what the
// steps and the rate choices weigh (ENC_MakePlaneSteps).
bool ZQTX_EncodeOwnChoices(ZQTX_Image *img, const ZQTX_PixelSource &px, int threads,
                           ZQTX_CoderStats *stats, zqtx_error *err,
                           ZQTX_Progress *progress = nullptr,
                           zqtx_tune tune = ZQTX_TUNE_PERCEPTUAL);

#endif
