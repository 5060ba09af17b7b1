#include "oracle/pipeline.h"

#include <cstring>
#include <initializer_list>

#include "entropy/coef_coder.h"
#include "extra/image_stages.h"
#include "extra/whole_plane.h"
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

// From the split on, the encoder reads only what the stream codes: the
// halved chroma layout (the first chroma_width * chroma_height bytes of its
// plane, margins included), and no plane the colourspace leaves out. The rest
// is released before the coefficients are allocated, since the caller's
// pixels may still be alive beside them.
bool KeepCodedPlanes(ZQTX_Image *img, zqtx_error *err) {
  if (!ZQTX_HasChroma(img->colorspace)) {
    img->u_plane.reset();
    img->v_plane.reset();
  } else if (img->flags & FLAG_DOWNSAMPLE_UV) {
    size_t n = size_t(img->chroma_width) * size_t(img->chroma_height);
    for (std::unique_ptr<uint8_t[]> *plane : {&img->u_plane, &img->v_plane}) {
      std::unique_ptr<uint8_t[]> halved = ZQTX_Alloc<uint8_t>(n);
      if (!halved)
        return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                         "out of memory: %d x %d pixels need %zu bytes of planes", img->width,
                         img->height, n);
      memcpy(halved.get(), plane->get(), n);
      *plane = std::move(halved);
    }
  }
  if (!ZQTX_HasAlpha(img->colorspace)) img->a_plane.reset();
  return true;
}

}  // namespace

bool ZQTX_EncodePicture(ZQTX_Image *img, ZQTX_Rows px, ZQTX_Leave leave, ZQTX_CoderStats *stats,
                        zqtx_error *err) {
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
  if (leave == ZQTX_LEAVE_ALL) {
    if (!ZQTX_SetupCoefBuffers(img, err)) return false;
    ZQTX_FilterImageDCT(img);
    return ZQTX_EncodeImageArith(img, stats, err);
  }
  if (!KeepCodedPlanes(img, err)) return false;
  // One plane set at a time, each released once transformed, so that luma's
  // plane and chroma's coefficients never coexist.
  if (!ZQTX_SetupLumaCoefs(img, err)) return false;
  ZQTX_FilterLumaDCT(img);
  img->y_plane.reset();
  if (ZQTX_HasChroma(img->colorspace)) {
    if (!ZQTX_SetupChromaCoefs(img, err)) return false;
    ZQTX_FilterChromaDCT(img);
    img->u_plane.reset();
    img->v_plane.reset();
  }
  return ZQTX_EncodeImageArith(img, stats, err);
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
