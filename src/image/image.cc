/*
 * Rounds picture sizes up to whole 8-pixel blocks, bounds them, and manages the coefficient arrays
 * sized from them. ZQTX_UpdateImageSizes must run before either setup call, since the setups read
 * the padded sizes, not width and height. Luma and chroma share one allocation routine but are set
 * up separately, so a caller can hold one without the other.
 */
#include "image/image.h"

#include <cstring>

#include "support/error.h"

bool ZQTX_IsColorspace(uint32_t cs) {
  return cs == ZQTX_CS_YUVA || cs == ZQTX_CS_YA || cs == ZQTX_CS_YUV || cs == ZQTX_CS_Y;
}

uint32_t ZQTX_ColorspaceFromFlags(int32_t flags) {
  static const uint32_t tags[4] = {ZQTX_CS_YUVA, ZQTX_CS_YA, ZQTX_CS_YUV, ZQTX_CS_Y};
  // Bit 16 drops chroma and bit 17 drops alpha, so 0x20000 gives index 2, YUV.
  return tags[(flags >> 16) & 3];
}

bool ZQTX_ImageSizeFits(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return false;
  // With int32 sizes the product stays below 2^63, so the comparison cannot overflow.
  int64_t lw = (width + 7) & ~int64_t(7);
  int64_t lh = (height + 7) & ~int64_t(7);
  return lw * lh <= ZQTX_MAX_PLANE_BYTES;
}

void ZQTX_UpdateImageSizes(ZQTX_Image *img) {
  img->luma_width = (img->width + 7) & ~7;
  img->luma_height = (img->height + 7) & ~7;
  if (img->flags & FLAG_DOWNSAMPLE_UV) {
    // Half the padded width may not be a multiple of 8: width 20 pads to 24, halves to 12 and
    // becomes 16.
    img->chroma_width = (img->luma_width / 2 + 7) & ~7;
    img->chroma_height = (img->luma_height / 2 + 7) & ~7;
  } else {
    img->chroma_width = img->luma_width;
    img->chroma_height = img->luma_height;
  }
}

namespace {

bool CheckSize(const ZQTX_Image *img, zqtx_error *err) {
  if (ZQTX_ImageSizeFits(img->luma_width, img->luma_height)) return true;
  return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE,
                   "image too large: %d x %d pixels (at most %lld padded pixels)", img->width,
                   img->height, (long long)ZQTX_MAX_PLANE_BYTES);
}

bool SetupCoefs(ZQTX_Image *img, bool luma, bool chroma, bool zeroed, zqtx_error *err) {
  if (!CheckSize(img, err)) return false;
  // The chroma arrays hold only the chroma blocks; chroma_width and
  // chroma_height never exceed the luma sizes.
  size_t n = luma ? size_t(img->luma_width) * size_t(img->luma_height) : 0;
  size_t nc = chroma ? size_t(img->chroma_width) * size_t(img->chroma_height) : 0;
  if (luma) img->y_coefs = ZQTX_Alloc<int16_t>(n);
  if (chroma) {
    img->u_coefs = ZQTX_Alloc<int16_t>(nc);
    img->v_coefs = ZQTX_Alloc<int16_t>(nc);
  }
  // After a partial failure, the arrays that were obtained stay in the record until released or
  // replaced.
  if ((luma && !img->y_coefs) || (chroma && (!img->u_coefs || !img->v_coefs)))
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of coefficients", img->width,
                     img->height, 2 * (n + 2 * nc));
  // ZQTX_Alloc leaves elements uninitialised, so without zeroing none may be read before it is
  // written.
  if (!zeroed) return true;
  if (luma) memset(img->y_coefs.get(), 0, n * sizeof(int16_t));
  if (chroma) {
    memset(img->u_coefs.get(), 0, nc * sizeof(int16_t));
    memset(img->v_coefs.get(), 0, nc * sizeof(int16_t));
  }
  return true;
}

}  // namespace

bool ZQTX_SetupLumaCoefs(ZQTX_Image *img, zqtx_error *err, bool zeroed) {
  return SetupCoefs(img, true, false, zeroed, err);
}

bool ZQTX_SetupChromaCoefs(ZQTX_Image *img, zqtx_error *err, bool zeroed) {
  return SetupCoefs(img, false, true, zeroed, err);
}

void ZQTX_ReleaseCoefBuffers(ZQTX_Image *img) {
  img->y_coefs.reset();
  img->u_coefs.reset();
  img->v_coefs.reset();
}
