#include "api/pipeline.h"

#include <ctime>

#include "entropy/alpha_coder.h"
#include "entropy/arith_coder.h"
#include "entropy/coef_coder.h"
#include "image/color.h"
#include "transform/noise.h"
#include "transform/prepare.h"
#include "transform/reconstruct.h"

namespace {

double Seconds(clock_t start, clock_t end) {
  return double(uint32_t(end) - uint32_t(start)) / double(CLOCKS_PER_SEC);
}

int BlockCount(int w, int h) { return (w / 8) * (h / 8); }

void CodePlanes(ZQTX_Image *img, uint8_t *buf, size_t size) {
  DCTArith_SetupEncode(buf, size);
  DCTArith_EncodeBlocks2(img->y_coefs.get(), BlockCount(img->luma_width, img->luma_height),
                         img->bbt);
  int nC = BlockCount(img->chroma_width, img->chroma_height);
  if (ZQTX_HasChroma(img->colorspace)) {
    DCTArith_EncodeBlocks2(img->u_coefs.get(), nC, img->bbt + 64);
    DCTArith_EncodeBlocks2(img->v_coefs.get(), nC, img->bbt + 64);
  }
  if (ZQTX_HasAlpha(img->colorspace))
    DCTArith_EncodeAlpha(img->a_plane.get(), img->luma_width, img->luma_height);
  WHUFF_FlushWBits();
}

// The coder stage of compression: the record's planes into a new data buffer.
bool EncodeStream(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  size_t size = size_t(BlockCount(img->luma_width, img->luma_height)) * 512;
  img->data = ZQTX_Alloc<uint8_t>(size);
  if (!img->data)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for a coded stream of %zu bytes",
                     size);
  clock_t start = clock();
  CodePlanes(img, img->data.get(), size);
  size_t need = WHUFF_Position(img->data.get());
  if (need > size) {
    // The stream outgrew its first buffer (small pictures with alpha can):
    // code it again into one of the size it needs. Coding is deterministic.
    size = need;
    img->data = ZQTX_Alloc<uint8_t>(size);
    if (!img->data || size > size_t(INT32_MAX))
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                       "out of memory for a coded stream of %zu bytes", size);
    CodePlanes(img, img->data.get(), size);
  }
  img->data_size = int32_t(need);
  stats->coded_bytes = img->data_size;
  stats->seconds = Seconds(start, clock());
  return true;
}

// The coder stage of decompression: data into the coefficients and alpha.
bool DecodeStream(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  bool chroma = ZQTX_HasChroma(img->colorspace);
  for (int k = 0; k < (chroma ? 128 : 64); k++)
    if (img->bbt[k] > DCTARITH_MAX_DEPTH)
      return ZQTX_Fail(err, ZQTX_ERROR_CORRUPT, "decode: bad bit depth %d at position %d",
                       img->bbt[k], k);
  int nC = BlockCount(img->chroma_width, img->chroma_height);
  DCTArith_SetupDecode(img->data.get(), size_t(img->data_size));
  clock_t start = clock();
  DCTArith_DecodeBlocks2(img->y_coefs.get(), BlockCount(img->luma_width, img->luma_height),
                         img->bbt);
  if (chroma) {
    DCTArith_DecodeBlocks2(img->u_coefs.get(), nC, img->bbt + 64);
    DCTArith_DecodeBlocks2(img->v_coefs.get(), nC, img->bbt + 64);
  }
  if (ZQTX_HasAlpha(img->colorspace))
    DCTArith_DecodeAlpha(img->a_plane.get(), img->luma_width, img->luma_height);
  stats->coded_bytes = DCTArith_FinishDecode(img->data.get());
  stats->seconds = Seconds(start, clock());
  return true;
}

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
  return EncodeStream(img, stats, err);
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
  if (!ZQTX_SetupImageBuffers(img, err)) return false;
  if (!DecodeStream(img, stats, err)) return false;
  img->data.reset();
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
