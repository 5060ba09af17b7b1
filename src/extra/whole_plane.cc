/*
 * Runs the transform stages over whole planes and decodes a coded stream back into a record's
 * coefficients and alpha. Going forward, a plane is transformed, its step table is derived from
 * the result, the coefficients are quantised in place, and a base per position is subtracted. The
 * inverse adds the bases back before it rebuilds samples block by block. In qtab, cbt and bbt,
 * entries 0..63 serve luma and 64..127 serve U and V together. ZQTX_DecodeImageArith stops at
 * coefficients, so ZQTX_FilterImageIDCT has to follow it, with the sample planes allocated by
 * then.
 */
#include "extra/whole_plane.h"

#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>

#include "entropy/alpha_coder.h"
#include "entropy/coder_context.h"
#include "entropy/coef_coder.h"
#include "transform/dct.h"
#include "transform/prepare.h"
#include "transform/quant.h"
#include "transform/reconstruct.h"

void ZQTX_FilterLumaDCT(ZQTX_Image *img) {
  // Resets the chroma half too, so a record without chroma still has defined entries there. For
  // the same reason luma must run before chroma: the other order would wipe the chroma bases and
  // depths.
  for (int k = 0; k < 128; k++) {
    img->cbt[k] = 0;
    img->bbt[k] = 12;
  }
  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  DCT_Init();
  DCT_TransformPlane(img->y_plane.get(), img->y_coefs.get(), img->luma_width, img->luma_height);
  // The steps are derived from unquantised coefficients, so this has to sit between the transform
  // and the quantiser.
  DCT_MakeQuantTabInput(img->y_coefs.get(), nY, img->qtab, img->quality);
  int32_t dc = 0;
  DCT_QuantizeBlocks(img->y_coefs.get(), nY, img->qtab, &dc);
  // Bases and depths are measured on the quantised values and must be final before the bases are
  // subtracted in place.
  DCT_MakeBaseDepthBlocks(img->y_coefs.get(), nY, img->cbt, img->bbt);
  DCT_SubBaseBlocks(img->y_coefs.get(), nY, img->cbt);
}

void ZQTX_FilterChromaDCT(ZQTX_Image *img) {
  int nC = (img->chroma_width / 8) * (img->chroma_height / 8);
  DCT_Init();
  DCT_TransformPlane(img->u_plane.get(), img->u_coefs.get(), img->chroma_width,
                     img->chroma_height);
  DCT_TransformPlane(img->v_plane.get(), img->v_coefs.get(), img->chroma_width,
                     img->chroma_height);
  // U and V share one step table: the mean of what each would choose.
  int32_t step_u[64], step_v[64];
  DCT_MakeQuantTabInput(img->u_coefs.get(), nC, step_u, img->quality);
  DCT_MakeQuantTabInput(img->v_coefs.get(), nC, step_v, img->quality);
  DCT_AverageQuantTabs(step_u, step_v, img->qtab + 64);
  // Each plane's predictor starts from 0.
  int32_t dc_u = 0, dc_v = 0;
  DCT_QuantizeBlocks(img->u_coefs.get(), nC, img->qtab + 64, &dc_u);
  DCT_QuantizeBlocks(img->v_coefs.get(), nC, img->qtab + 64, &dc_v);
  // Measures both planes together, because one set of bases and depths has to serve U and V.
  DCT_MakeBaseDepthBlocks2(img->u_coefs.get(), img->v_coefs.get(), nC, img->cbt + 64,
                           img->bbt + 64);
  DCT_SubBaseBlocks(img->u_coefs.get(), nC, img->cbt + 64);
  DCT_SubBaseBlocks(img->v_coefs.get(), nC, img->cbt + 64);
}

void ZQTX_FilterImageDCT(ZQTX_Image *img) {
  ZQTX_FilterLumaDCT(img);
  if (ZQTX_HasChroma(img->colorspace)) ZQTX_FilterChromaDCT(img);
}

void DCT_MakeQuantTabInput(const int16_t *coefs, int n, int32_t *steps, float q) {
  // The sums are 64-bit because 65536 blocks with a magnitude of 32768 at one position already
  // reach 2^31.
  int64_t sum[64] = {};
  DCT_SumMagnitudes(coefs, n, sum);
  DCT_QuantTabFromSums(sum, n, steps, q);
}

void IDCT_FilterImage(const int16_t *coefs, uint8_t *plane, int width, int height,
                      const int32_t *steps, ZQTX_Noise *noise, int32_t *dc_end) {
  // Starts at 0 for each plane, as the quantiser's predictor does, then carries from block to
  // block in raster order, across row ends as well.
  int32_t dc = 0;
  int16_t work[64];
  uint8_t block[64];
  for (int by = 0; by < height / 8; by++) {
    for (int bx = 0; bx < width / 8; bx++, coefs += 64) {
      // The result goes to work, so the caller's coefficients stay unchanged.
      IDCT_QuantizeBlock(coefs, work, steps, &dc, noise);
      IDCT_Trans(work, block);
      DCT_PutImgBlk(block, 8 * bx, 8 * by, plane, width);
    }
  }
  if (dc_end) *dc_end = dc;
}

void ZQTX_FilterImageIDCT(ZQTX_Image *img, ZQTX_Noise *noise) {
  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  int nC = (img->chroma_width / 8) * (img->chroma_height / 8);
  bool chroma = ZQTX_HasChroma(img->colorspace);
  DCT_Init();
  // Changes the coefficients in place, so a second call on the same record would add the bases
  // again.
  DCT_AddBaseBlocks(img->y_coefs.get(), nY, img->cbt);
  if (chroma) {
    DCT_AddBaseBlocks(img->u_coefs.get(), nC, img->cbt + 64);
    DCT_AddBaseBlocks(img->v_coefs.get(), nC, img->cbt + 64);
  }
  // One generator is passed through Y, U and V in turn, so the order of the planes is part of the
  // result.
  IDCT_FilterImage(img->y_coefs.get(), img->y_plane.get(), img->luma_width, img->luma_height,
                   img->qtab, noise);
  if (chroma) {
    IDCT_FilterImage(img->u_coefs.get(), img->u_plane.get(), img->chroma_width,
                     img->chroma_height, img->qtab + 64, noise);
    IDCT_FilterImage(img->v_coefs.get(), img->v_plane.get(), img->chroma_width,
                     img->chroma_height, img->qtab + 64, noise);
  }
}

bool ZQTX_SetupImageBuffers(ZQTX_Image *img, zqtx_error *err) {
  return ZQTX_SetupPlaneBuffers(img, err) && ZQTX_SetupCoefBuffers(img, err);
}

bool ZQTX_SetupPlaneBuffers(ZQTX_Image *img, zqtx_error *err) {
  if (!ZQTX_ImageSizeFits(img->luma_width, img->luma_height))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE,
                     "image too large: %d x %d pixels (at most %lld padded pixels)", img->width,
                     img->height, (long long)ZQTX_MAX_PLANE_BYTES);
  size_t n = size_t(img->luma_width) * size_t(img->luma_height);
  // An alpha plane that already exists keeps its contents and must hold n bytes; the other three
  // planes are replaced.
  bool keep_alpha = img->a_plane != nullptr;
  img->y_plane = ZQTX_Alloc<uint8_t>(n);
  // Chroma gets the full luma size even when it is to be halved, because halving and doubling work
  // inside this buffer.
  img->u_plane = ZQTX_Alloc<uint8_t>(n);
  img->v_plane = ZQTX_Alloc<uint8_t>(n);
  if (!keep_alpha) img->a_plane = ZQTX_Alloc<uint8_t>(n);
  if (!img->y_plane || !img->u_plane || !img->v_plane || !img->a_plane) {
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of planes", img->width,
                     img->height, 4 * n);
  }
  memset(img->y_plane.get(), 128, n);
  memset(img->u_plane.get(), 128, n);
  memset(img->v_plane.get(), 128, n);
  if (!keep_alpha) memset(img->a_plane.get(), 255, n);
  return true;
}

bool ZQTX_SetupCoefBuffers(ZQTX_Image *img, zqtx_error *err) {
  return ZQTX_SetupLumaCoefs(img, err) && ZQTX_SetupChromaCoefs(img, err);
}

namespace {

double Seconds(clock_t start, clock_t end) {
  // Unsigned 32-bit subtraction gives the right span across one wrap of the counter: from
  // 0xFFFFFFF0 to 0x10 is 32 ticks. Spans of 2^32 ticks or more are not representable.
  return double(uint32_t(end) - uint32_t(start)) / double(CLOCKS_PER_SEC);
}

bool NoContext(zqtx_error *err) {
  return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for the coder's models (%zu bytes)",
                   sizeof(ZQTX_CoderContext));
}

// Turns the check's sense round: true here means that decoding must stop, with err already passed
// to the check.
bool EndsEarly(const ZQTX_CoderContext &ctx, const ZQTX_Image *img, zqtx_error *err) {
  return !DCTArith_CheckLookAhead(&ctx, img->data_size, err);
}

// One plane of blocks, a block row at a time, so that a damaged stream is
// caught within a row of where it ran out.
bool DecodePlane(ZQTX_CoderContext *ctx, const ZQTX_Image *img, int16_t *coefs, int width,
                 int height, const uint8_t *depths, zqtx_error *err) {
  int per_row = width / 8;
  for (int row = 0; row < height / 8; row++) {
    // Blocks are stored 64 values apiece, so at a width of 64 row 1 starts at value 512.
    DCTArith_DecodeBlocks2(ctx, coefs + size_t(row) * per_row * 64, per_row, depths);
    if (EndsEarly(*ctx, img, err)) return false;
  }
  return true;
}

bool DecodeAlphaPlane(ZQTX_CoderContext *ctx, ZQTX_Image *img, zqtx_error *err) {
  // Each call asks for eight rows, so luma_height must be a multiple of 8 for the last call to
  // stay inside the plane.
  for (int row = 0; row < img->luma_height; row += 8) {
    DCTArith_DecodeAlphaRows(ctx, img->a_plane.get(), img->luma_width, row, 8);
    if (EndsEarly(*ctx, img, err)) return false;
  }
  return true;
}

// Makes the arrays that the decoder fills and the record lacks. The decoder
// writes every value of them, so they are not cleared first: their memory
// is touched only as the block rows are decoded, and a damaged stream is
// refused before a made-up picture can take much of it.
bool MakeOutputs(ZQTX_Image *img, bool chroma, bool alpha, zqtx_error *err) {
  if (!ZQTX_ImageSizeFits(img->luma_width, img->luma_height))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "decode: picture of %d x %d pixels is too large",
                     img->width, img->height);
  size_t n = size_t(img->luma_width) * size_t(img->luma_height);
  size_t nc = size_t(img->chroma_width) * size_t(img->chroma_height);
  // An array the record already has is reused without a size check, so it must fit the current
  // dimensions.
  if (!img->y_coefs) img->y_coefs = ZQTX_Alloc<int16_t>(n);
  if (chroma && !img->u_coefs) img->u_coefs = ZQTX_Alloc<int16_t>(nc);
  if (chroma && !img->v_coefs) img->v_coefs = ZQTX_Alloc<int16_t>(nc);
  if (alpha && !img->a_plane) img->a_plane = ZQTX_Alloc<uint8_t>(n);
  // The size in the message counts the full set, including arrays that were already there: 4096
  // luma and 1024 chroma values per plane give 2 * (4096 + 2048) + 4096 = 16384 bytes.
  if (!img->y_coefs || (chroma && (!img->u_coefs || !img->v_coefs)) || (alpha && !img->a_plane))
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of coefficients", img->width,
                     img->height, 2 * (n + 2 * nc) + n);
  return true;
}

}  // namespace

bool ZQTX_DecodeImageArith(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  bool chroma = ZQTX_HasChroma(img->colorspace);
  // The depths are checked before any memory is taken or any value decoded with them. Without
  // chroma only the first 64 are used, so only those are checked.
  if (!DCTArith_CheckDepths(img->bbt, chroma ? 128 : 64, err)) return false;
  if (!MakeOutputs(img, chroma, ZQTX_HasAlpha(img->colorspace), err)) return false;
  std::unique_ptr<ZQTX_CoderContext> ctx = ZQTX_NewCoderContext();
  if (!ctx) return NoContext(err);
  DCTArith_SetupDecode(ctx.get(), img->data.get(), size_t(img->data_size));
  clock_t start = clock();
  // One context runs through the whole stream, so the planes must be read in the order Y, U, V,
  // alpha, with no new setup between them.
  if (!DecodePlane(ctx.get(), img, img->y_coefs.get(), img->luma_width, img->luma_height, img->bbt,
                   err))
    return false;
  if (chroma) {
    for (int16_t *coefs : {img->u_coefs.get(), img->v_coefs.get()}) {
      if (!DecodePlane(ctx.get(), img, coefs, img->chroma_width, img->chroma_height,
                       img->bbt + 64, err))
        return false;
    }
  }
  if (ZQTX_HasAlpha(img->colorspace) && !DecodeAlphaPlane(ctx.get(), img, err)) return false;
  int consumed = DCTArith_FinishDecode(ctx.get(), img->data.get());
  clock_t end = clock();
  // Filled only on success; a caller that passes null simply gets no figures.
  if (stats) {
    stats->coded_bytes = consumed;
    stats->seconds = Seconds(start, end);
  }
  return true;
}
