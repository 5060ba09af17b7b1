// zqtx_encode_rgba and its advanced form: pixels in memory to a ZQTX file in
// memory.
#include <cstdlib>
#include <cstring>

#include "api/api_util.h"
#include "api/pipeline.h"
#include "entropy/coef_coder.h"
#include "formats/metadata.h"
#include "formats/zqtx_file.h"
#include "image/image.h"
#include "image/pixel_source.h"
#include "support/progress.h"
#include "support/threads.h"
#include "zqtx/zqtx.h"

namespace {

// The options are plain ints, so a value such as 2 is refused here rather than taken as true.
bool IsFlag(int v) { return v == 0 || v == 1; }

// Above this quality the encoder's own choices keep chroma at full size
// when the caller leaves the choice to it: at fine steps full-size chroma
// costs fewer bits than halving loses in colour detail, which halving takes
// most from edges and fine coloured lines (docs/benchmarks.md).
const float kHalveUpTo = 0.85f;

// An explicit 0 or 1 from the caller wins. With -1, exact encoding halves at any quality, while
// the tuned path halves only up to and including kHalveUpTo on the stage scale, not on the
// caller's 0 to 100 scale.
bool Halved(const zqtx_encode_options *o) {
  if (o->downsample_chroma != -1) return o->downsample_chroma != 0;
  return o->exact || ZQTX_StageQuality(o->quality) <= kHalveUpTo;
}

// Stops at the first option that fails and leaves its message in err. Encode calls it before it
// allocates or reads pixels, and the code after it relies on these ranges without testing them
// again.
bool CheckOptions(const zqtx_encode_options *o, zqtx_error *err) {
  // Written as a negated range so that NaN is refused too: both comparisons are false for NaN,
  // while a test for below 0 or above 100 would let it through.
  if (!(o->quality >= 0.0 && o->quality <= 100.0))
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "encode options: quality %g is not between 0 and 100", o->quality);
  if (!(IsFlag(o->downsample_chroma) || o->downsample_chroma == -1))
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "encode options: downsample_chroma is -1 (automatic), 0 or 1");
  if (!IsFlag(o->keep_chroma) || !IsFlag(o->keep_alpha) || !IsFlag(o->exact))
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "encode options: keep_chroma, keep_alpha and exact are 0 or 1");
  if (o->tune != ZQTX_TUNE_PERCEPTUAL && o->tune != ZQTX_TUNE_PSNR)
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "encode options: tune %d is neither ZQTX_TUNE_PERCEPTUAL (0) nor "
                     "ZQTX_TUNE_PSNR (1)", o->tune);
  if (o->threads < 0)
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "encode options: threads %d is negative",
                     o->threads);
  const struct {
    const char *name;
    const uint8_t *data;
    size_t size;
  } meta[3] = {{"icc", o->icc, o->icc_size}, {"exif", o->exif, o->exif_size},
               {"xmp", o->xmp, o->xmp_size}};
  // A size of 0 means the chunk is absent, whatever its pointer holds. A pointer is required only
  // once the size is above 0.
  for (const auto &m : meta) {
    if (m.size > ZQTX_METADATA_MAX)
      return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                       "encode options: %s_size %zu is over the %zu bytes a file takes", m.name,
                       m.size, ZQTX_METADATA_MAX);
    if (m.size > 0 && !m.data)
      return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                       "encode options: %s_size is %zu but %s is NULL", m.name, m.size, m.name);
  }
  // A caller that fills the struct by hand without clearing it first is likely to be stopped here.
  if (!ZQTX_AllZero(o->reserved))
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "encode options: the reserved fields are not zero (use "
                     "zqtx_encode_options_init)");
  return true;
}

// The option word `zqtx -c` stores for these options.
int32_t FlagsOf(const zqtx_encode_options *o) {
  // The two keep options are stored inverted, as flags for what is dropped. Keeping both planes
  // with halving on gives FLAG_DOWNSAMPLE_UV alone; keep_chroma 0 adds FLAG_NO_UV and leaves the
  // halving bit as it is.
  return (Halved(o) ? FLAG_DOWNSAMPLE_UV : 0) | (o->keep_chroma ? 0 : FLAG_NO_UV) |
         (o->keep_alpha ? 0 : FLAG_NO_ALPHA);
}

}  // namespace

zqtx_status zqtx_encode_options_init_version(zqtx_encode_options *options, int abi_version) {
  // The version is compared before anything is written, because the memset below covers the struct
  // size this library was built with, which has to match the caller's.
  if (!ZQTX_AbiMatches(abi_version)) return ZQTX_ERROR_UNSUPPORTED;
  if (!options) return ZQTX_ERROR_INVALID_ARGUMENT;
  // Zero is the default for the fields not set below: no metadata, no progress callback, exact
  // off, threads 0 and the perceptual tuning. It also clears the reserved fields, as CheckOptions
  // demands.
  memset(options, 0, sizeof *options);
  options->quality = 85.0;
  options->downsample_chroma = -1;
  options->keep_chroma = 1;
  options->keep_alpha = 1;
  return ZQTX_OK;
}

zqtx_status zqtx_encode_rgba(const uint8_t *rgba, uint32_t width, uint32_t height, size_t stride,
                             const zqtx_encode_options *options, uint8_t **out,
                             size_t *out_size) {
  // Converted to ptrdiff_t, a larger stride would turn negative and be read as rows stored bottom
  // first. This return bypasses Encode, so the results are cleared here as well.
  if (stride > size_t(PTRDIFF_MAX)) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    return ZQTX_ERROR_INVALID_ARGUMENT;
  }
  return zqtx_encode_rgba_ex(rgba, width, height, ptrdiff_t(stride), options, out, out_size,
                             nullptr, nullptr);
}

namespace {

// The pixels are rgba, rows stride bytes apart, or from_source those that
// source writes (rgba and stride are then not used).
zqtx_status Encode(const uint8_t *rgba, uint32_t width, uint32_t height, ptrdiff_t stride,
                   bool from_source, zqtx_source_fn source, void *user,
                   const zqtx_encode_options *options, uint8_t **out, size_t *out_size,
                   zqtx_stats *stats, zqtx_error *err) {
  // Constructed before any other work, so the times read at the end cover the checks and the file
  // assembly as well as the coding.
  ZQTX_CallTimes times;
  // The outputs are cleared ahead of every check, so a refused call leaves zeros instead of the
  // caller's old values. Guard also depends on *out being null until a file is stored there.
  if (stats) *stats = zqtx_stats();
  if (out) *out = nullptr;
  if (out_size) *out_size = 0;
  if (!out || !out_size) {
    ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "encode: no place given for the result");
    return err->status;
  }
  // Declared at function scope because options may point to it until the end of the call.
  zqtx_encode_options defaults;
  if (!options) {
    zqtx_encode_options_init(&defaults);
    options = &defaults;
  }
  if (!CheckOptions(options, err)) return err->status;
  // The file holds each side in 16 bits, and the planes obey the size rule.
  if (width > 65535 || height > 65535 || !ZQTX_ImageSizeFits(width, height)) {
    ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "encode: picture of %u x %u pixels is too large", width,
              height);
    return err->status;
  }
  size_t stride_bytes = ZQTX_StrideBytes(stride);
  // A picture with a zero side has no pixels to read, so neither a missing source nor a null rgba
  // is an error for it.
  if (width > 0 && height > 0 && from_source && !source) {
    ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "encode: no source of pixels given");
    return err->status;
  }
  if (width > 0 && height > 0 && !from_source) {
    if (!rgba) {
      ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "encode: no pixels given");
      return err->status;
    }
    // The rows must lie in the address space, reachable by pointer steps.
    size_t span = ZQTX_RowsSpan(width, height, stride_bytes);
    // PTRDIFF_MIN is refused because the stride is negated below and that value has no positive
    // counterpart. A row needs 4 bytes per pixel, so 100 pixels need a stride of at least 400
    // bytes. The last test subtracts span from the top address, since adding it to rgba could
    // wrap.
    if (stride == PTRDIFF_MIN || stride_bytes < size_t(width) * 4 ||
        span > size_t(PTRDIFF_MAX) || uintptr_t(rgba) > UINTPTR_MAX - span) {
      ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                "encode: rows %zu bytes apart cannot hold %u pixels each", stride_bytes, width);
      return err->status;
    }
  }

  ZQTX_LibraryInit();
  ZQTX_Image img;
  img.width = int32_t(width);
  img.height = int32_t(height);
  img.quality = ZQTX_StageQuality(options->quality);
  img.flags = FlagsOf(options);
  img.colorspace = ZQTX_ColorspaceFromFlags(img.flags);
  // The codec counts rows from the bottom of the picture.
  ZQTX_Rows rows{rgba, -stride};
  // For either sign of stride, rgba is the lowest address of the rows. With height 3 and stride
  // 400, the bottom row is at rgba + 800 and each row up is 400 bytes lower; with stride -400,
  // rgba is itself the bottom row and the steps go up.
  if (!from_source && stride > 0 && height > 0)
    rows.bottom = rgba + ptrdiff_t(height - 1) * stride;
  const ZQTX_PixelSource memory(rows), asked(source, user, int(width), int(height));
  const ZQTX_PixelSource &px = from_source ? asked : memory;
  ZQTX_CoderStats coder;
  ZQTX_Progress progress(options->progress, options->progress_user);
  // Reporting 0 lets the caller stop the call before any coding starts.
  if (!progress.Report(0, err)) return err->status;
  bool ok = options->exact ? ZQTX_EncodeRows(&img, px, options->threads, &coder, err, &progress)
                           : ZQTX_EncodePictureTuned(&img, px, options, &coder, err, &progress);
  if (!ok) return err->status;
  // These fields are filled as soon as coding succeeds, so they stay set if the allocation of the
  // file then fails.
  if (stats) {
    stats->coder_done = 1;
    stats->coded_bytes = uint64_t(coder.coded_bytes);
    stats->coder_seconds = coder.seconds;
    stats->model_bits_per_pixel = ZQTX_ModelBitsPerPixel(&img);
  }

  // The metadata goes after the end tags, so readers of the picture never see it.
  const ZQTX_MetaChunk chunks[3] = {{ZQTX_METADATA_ICC, options->icc, options->icc_size},
                                    {ZQTX_METADATA_EXIF, options->exif, options->exif_size},
                                    {ZQTX_METADATA_XMP, options->xmp, options->xmp_size}};
  // The file is the picture followed directly by the trailer: with a picture of 1000 bytes and a
  // trailer of 50, malloc gets 1050 and the trailer starts at file + 1000.
  size_t picture = ZQTX_EncodedSize(&img);
  size_t size = picture + ZQTX_TrailerSize(chunks, 3);
  // Allocated with malloc because the block outlives the call as the caller's result, and Guard
  // releases it with free on failure.
  uint8_t *file = static_cast<uint8_t *>(malloc(size));
  if (!file) {
    ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for a file of %zu bytes", size);
    return err->status;
  }
  ZQTX_PutEncodedImage(&img, file);
  ZQTX_PutTrailer(chunks, 3, file + picture);
  progress.Report(1);  // done: its answer no longer matters
  *out = file;
  *out_size = size;
  if (stats) {
    stats->file_bytes = size;
    stats->elapsed_seconds = times.ElapsedSeconds();
    stats->cpu_seconds = times.CpuSeconds();
  }
  return ZQTX_OK;
}

// Runs encode(err) with the library's guard; a failure leaves no result.
template <typename Call>
zqtx_status Guard(zqtx_error *error, uint8_t **out, size_t *out_size, Call encode) {
  // Encode reads err->status on its failure paths, so it is given the sink's err instead of the
  // caller's error, which may be null.
  ZQTX_ErrorSink sink(error);
  zqtx_status s = ZQTX_Guarded(sink.err, [&] { return encode(sink.err); });
  // Encode nulls *out at its start, so a pointer found here is the file it allocated and not one
  // the caller left there.
  if (s != ZQTX_OK && out && *out) {
    free(*out);
    *out = nullptr;
    if (out_size) *out_size = 0;
  }
  return s;
}

}  // namespace

zqtx_status zqtx_encode_rgba_ex(const uint8_t *rgba, uint32_t width, uint32_t height,
                                ptrdiff_t stride, const zqtx_encode_options *options,
                                uint8_t **out, size_t *out_size, zqtx_stats *stats,
                                zqtx_error *error) {
  return Guard(error, out, out_size, [&](zqtx_error *err) {
    return Encode(rgba, width, height, stride, false, nullptr, nullptr, options, out, out_size,
                  stats, err);
  });
}

zqtx_status zqtx_encode_source(zqtx_source_fn source, void *user, uint32_t width, uint32_t height,
                               const zqtx_encode_options *options, uint8_t **out,
                               size_t *out_size, zqtx_stats *stats, zqtx_error *error) {
  return Guard(error, out, out_size, [&](zqtx_error *err) {
    return Encode(nullptr, width, height, ptrdiff_t(4) * ptrdiff_t(width), true, source, user,
                  options, out, out_size, stats, err);
  });
}
