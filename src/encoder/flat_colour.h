// Flat areas of a colour the decoder cannot give back exactly.
//
// Not every colour is a decodable one: (20, 20, 24), say, comes back at best
// as (21, 20, 24), and a background of it would come back a level too red
// all over. Where a chroma block covers pixels of one colour alone, the
// block may take any of the few chroma byte pairs that, with their best
// luma, decode near that colour; choosing among them block by block so that
// the errors of each colour's blocks add up to as little as they can (an
// error diffusion over the blocks of that colour) leaves the colour's mean
// true, for an error of a level or two in each block. Blocks on the
// picture's edge take the nearest pair, so that the edge lines come back as
// close as the colour allows; the blocks inside keep the mean.
#ifndef ZQTX_ENCODER_FLAT_COLOUR_H
#define ZQTX_ENCODER_FLAT_COLOUR_H

#include "image/image.h"
#include "image/pixel_source.h"

// Over the chroma targets ut, vt of img's coded geometry (one sample per
// pixel, or per 2 x 2 pixels when halved) made from the pixels px: every
// chroma block whose pixels all share one colour with no exactly decodable
// form gets the centres of one such pair of bytes, chosen in block order.
// Runs on the calling thread; depends on the pixels alone.
void ENC_MixFlatColours(const ZQTX_Image *img, const ZQTX_PixelSource &px, bool halved,
                        float *ut, float *vt);

#endif
