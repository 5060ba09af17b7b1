#include "api/pipeline.h"

#include "entropy/coef_coder.h"
#include "image/color.h"
#include "transform/noise.h"
#include "transform/prepare.h"
#include "transform/reconstruct.h"

namespace {

// Pixels to planes, the rows one at a time unless they lie bottom first
// without gaps, as the record's own rgba does.
void SplitRows(ZQTX_Image *img, ZQTX_Rows px) {
  int w = img->width, lw = img->luma_width;
  if (px.step == ptrdiff_t(w) * 4) {
    Image_SplitYUVA(px.bottom, w, img->height, img->y_plane.get(), img->u_plane.get(),
                    img->v_plane.get(), img->a_plane.get(), lw);
    return;
  }
  for (int k = 0; k < img->height; k++) {
    size_t o = size_t(k) * size_t(lw);
    Image_SplitYUVA(px.bottom + ptrdiff_t(k) * px.step, w, 1, img->y_plane.get() + o,
                    img->u_plane.get() + o, img->v_plane.get() + o, img->a_plane.get() + o, lw);
  }
}

}  // namespace

bool ZQTX_EncodePicture(ZQTX_Image *img, ZQTX_Rows px, ZQTX_CoderStats *stats, zqtx_error *err) {
  ZQTX_UpdateImageSizes(img);
  if (!ZQTX_SetupPlaneBuffers(img, err)) return false;
  SplitRows(img, px);
  if (img->flags & FLAG_DOWNSAMPLE_UV) {
    Image_DownSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_DownSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
  // Nothing reads the interleaved pixels once split: the coefficients take
  // their place, so the two never coexist.
  img->rgba.reset();
  if (!ZQTX_SetupCoefBuffers(img, err)) return false;
  ZQTX_FilterImageDCT(img);
  return ZQTX_EncodeImageArith(img, stats, err);
}

bool ZQTX_CheckDecodable(const ZQTX_Image *img, bool has_stream, uint64_t max_pixels,
                         const char *name, zqtx_error *err) {
  if (!has_stream)
    return ZQTX_Fail(err, ZQTX_ERROR_NO_DATA, "decode: %s: the file holds no coded data", name);
  // A few bytes can declare 65535 x 65535 pixels: refuse before allocating.
  if (!ZQTX_ImageSizeFits(img->width, img->height) ||
      (max_pixels && uint64_t(img->width) * uint64_t(img->height) > max_pixels))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "decode: %s: picture of %d x %d pixels is too large",
                     name, img->width, img->height);
  return true;
}

bool ZQTX_DecodePlanes(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  // Every decode draws its noise from the generator's starting state, as a
  // fresh run of the program does, so one file always gives one picture.
  ZQTX_Noise noise = ZQTX_NOISE_START;
  ZQTX_UpdateImageSizes(img);
  // The coder comes first and makes the arrays it fills, so that a damaged
  // stream is refused before the planes of a made-up picture are set up.
  if (!ZQTX_DecodeImageArith(img, stats, err)) return false;
  img->data.reset();
  if (!ZQTX_SetupPlaneBuffers(img, err)) return false;
  ZQTX_FilterImageIDCT(img, &noise);
  // The planes are rebuilt: the coefficients make room for the pixels.
  ZQTX_ReleaseCoefBuffers(img);
  if (ZQTX_HasChroma(img->colorspace) && (img->flags & FLAG_DOWNSAMPLE_UV)) {
    Image_UpSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_UpSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
  return true;
}

void ZQTX_PutPixels(const ZQTX_Image *img, ZQTX_OutRows out) {
  int w = img->width, lw = img->luma_width;
  if (out.step == ptrdiff_t(w) * 4) {
    Image_MergeYUVA(out.bottom, w, img->height, img->y_plane.get(), img->u_plane.get(),
                    img->v_plane.get(), img->a_plane.get(), lw);
    return;
  }
  for (int k = 0; k < img->height; k++) {
    size_t o = size_t(k) * size_t(lw);
    Image_MergeYUVA(out.bottom + ptrdiff_t(k) * out.step, w, 1, img->y_plane.get() + o,
                    img->u_plane.get() + o, img->v_plane.get() + o, img->a_plane.get() + o, lw);
  }
}
