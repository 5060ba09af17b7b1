// zqtx_get_info and the decoding calls: a ZQTX file in memory to pixels.
#include <cstdlib>
#include <cstring>

#include "api/api_util.h"
#include "api/pipeline.h"
#include "entropy/coef_coder.h"
#include "formats/zqtx_file.h"
#include "image/image.h"
#include "support/progress.h"
#include "support/threads.h"
#include "zqtx/zqtx.h"

namespace {

// Messages below print the name with %s, so a null name must be replaced before it gets that far.
const char *NameOr(const char *name) { return name ? name : "input"; }

// Stops at the first bad option with err filled in, so a caller can return err->status at once.
// max_pixels has no bad value: 0 means no limit in ZQTX_CheckDecodable.
bool CheckOptions(const zqtx_decode_options *o, zqtx_error *err) {
  if (o->threads < 0)
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "decode options: threads %d is negative",
                     o->threads);
  if (o->empty_ok != 0 && o->empty_ok != 1)
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "decode options: empty_ok is 0 or 1");
  if (!ZQTX_AllZero(o->reserved))
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                     "decode options: the reserved fields are not zero (use "
                     "zqtx_decode_options_init)");
  return true;
}

// Reads the container and checks what can be checked before allocating.
bool ReadHeader(const uint8_t *data, size_t size, const char *name, uint64_t max_pixels,
                ZQTX_Image *img, ZQTX_Parsed *parsed, zqtx_error *err) {
  if (!data) return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "decode: no data given");
  // The order matters: the size checks read fields of img that count only once parsing has
  // succeeded.
  return ZQTX_ParseEncodedImage(data, size, name, img, parsed, err) &&
         ZQTX_CheckDecodable(img, parsed->stream != nullptr, max_pixels, name, err);
}

// Where the pixels go: the caller's buffer, one allocated once the planes
// are decoded (rows top first, packed), or the caller's row callback.
struct Target {
  // With allocate set, Decode fills in buf, size and stride itself, and whoever made the Target
  // must free buf if the call then fails. With sink set, these three stay empty.
  uint8_t *buf = nullptr;
  size_t size = 0;
  ptrdiff_t stride = 0;
  bool allocate = false;
  const ZQTX_RowSink *sink = nullptr;
};

zqtx_status Decode(const uint8_t *data, size_t size, const zqtx_decode_options *options,
                   const char *name, Target *target, uint32_t *width, uint32_t *height,
                   zqtx_stats *stats, zqtx_error *err) {
  ZQTX_CallTimes times;
  name = NameOr(name);
  // Cleared before the first check and filled only after the rows are decoded, so an early failure
  // leaves no stale numbers.
  if (stats) *stats = zqtx_stats();
  // Declared at function level because options may point to it until the call ends.
  zqtx_decode_options defaults;
  if (!options) {
    zqtx_decode_options_init(&defaults);
    options = &defaults;
  }
  if (!CheckOptions(options, err)) return err->status;
  ZQTX_Image img;
  ZQTX_Parsed parsed;
  if (!ReadHeader(data, size, name, options->max_pixels, &img, &parsed, err)) return err->status;
  uint32_t w = uint32_t(img.width), h = uint32_t(img.height);
  // A picture of no pixels is no picture: a damaged size (a height read as
  // 0) would otherwise decode as one.
  if ((w == 0 || h == 0) && !options->empty_ok) {
    ZQTX_Fail(err, ZQTX_ERROR_CORRUPT, "decode: %s: the picture has no pixels (%u x %u)", name, w,
              h);
    return err->status;
  }
  if (!target->allocate && !target->sink) {
    size_t stride_bytes = ZQTX_StrideBytes(target->stride);
    size_t need = ZQTX_RowsSpan(w, h, stride_bytes);
    // The last row needs no padding: 3 x 2 pixels with a stride of 16 need 16 + 12 = 28 bytes. A
    // stride shorter than a row would make rows overlap, and PTRDIFF_MIN cannot be negated for the
    // row step below. An empty picture needs 0 bytes, so even a null buffer passes.
    if (need > 0 && (stride_bytes < size_t(w) * 4 || !target->buf || target->size < need ||
                     target->stride == PTRDIFF_MIN)) {
      ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT,
                "decode: %s: %u x %u pixels do not fit %zu bytes in rows %zu bytes apart", name, w,
                h, target->buf ? target->size : 0, stride_bytes);
      return err->status;
    }
  }

  ZQTX_LibraryInit();
  // A stream the coder cannot hold is refused before the output exists.
  if (!ZQTX_CheckStream(&img, err)) return err->status;
  ZQTX_Progress progress(options->progress, options->progress_user);
  // The first report comes before the output is allocated, so a call stopped here has no pixels to
  // give back.
  if (!progress.Report(0, err)) return err->status;
  if (target->allocate) {
    size_t n = size_t(w) * size_t(h) * 4;
    // An empty picture still asks for one byte, so that a null result can only mean that memory
    // ran out.
    target->buf = static_cast<uint8_t *>(malloc(n ? n : 1));
    if (!target->buf) {
      ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory: %u x %u pixels need %zu bytes", w,
                h, n);
      return err->status;
    }
    target->size = n;
    target->stride = ptrdiff_t(w) * 4;
  }
  // Rows are written from the bottom of the picture up, so the step is the stride negated. For
  // three rows with stride 8, bottom is buf + 16 and the rows land at 16, 8 and 0. With stride -8,
  // bottom is buf itself and they land at 0, 8 and 16, so buf is the lowest address either way.
  ZQTX_OutRows rows{target->buf, -target->stride};
  // Without the test of h, h - 1 would wrap to 4294967295 for an empty picture.
  if (target->stride > 0 && h > 0) rows.bottom += ptrdiff_t(h - 1) * target->stride;
  ZQTX_CoderStats coder;
  // Passing allocate as own_output lets merging start before the stream is known to be intact. A
  // caller's buffer is written only after that.
  if (!ZQTX_DecodeRows(&img, parsed.stream, size_t(img.data_size), rows, target->allocate,
                       options->threads, &coder, err, &progress, target->sink))
    return err->status;
  progress.Report(1);  // done: its answer no longer matters
  if (stats) {
    stats->coder_done = 1;
    stats->coded_bytes = uint64_t(coder.coded_bytes);
    stats->coder_seconds = coder.seconds;
    stats->model_bits_per_pixel = ZQTX_ModelBitsPerPixel(&img);
  }
  // Null for the calls that do not return a size.
  if (width) *width = w;
  if (height) *height = h;
  if (stats) {
    stats->file_bytes = parsed.end;
    stats->elapsed_seconds = times.ElapsedSeconds();
    stats->cpu_seconds = times.CpuSeconds();
  }
  return ZQTX_OK;
}

}  // namespace

zqtx_status zqtx_decode_options_init_version(zqtx_decode_options *options, int abi_version) {
  // Checked before options is touched: under another major version the caller's struct may have a
  // different size, and the memset could overrun it.
  if (!ZQTX_AbiMatches(abi_version)) return ZQTX_ERROR_UNSUPPORTED;
  if (!options) return ZQTX_ERROR_INVALID_ARGUMENT;
  // Zero is a valid default throughout: no pixel limit, empty pictures refused, and reserved
  // fields that pass CheckOptions.
  memset(options, 0, sizeof *options);
  return ZQTX_OK;
}

zqtx_status zqtx_get_info_ex(const uint8_t *data, size_t size, const char *name, zqtx_info *info,
                             zqtx_error *error) {
  ZQTX_ErrorSink sink(error);
  // Done first, so a failed call leaves zeros in info rather than old values.
  if (info) memset(info, 0, sizeof *info);
  if (!info) {
    ZQTX_Fail(sink.err, ZQTX_ERROR_INVALID_ARGUMENT, "info: no place given for the result");
    return sink.err->status;
  }
  ZQTX_Image img;
  ZQTX_Parsed parsed;
  name = NameOr(name);
  if (!data) {
    ZQTX_Fail(sink.err, ZQTX_ERROR_INVALID_ARGUMENT, "decode: no data given");
    return sink.err->status;
  }
  zqtx_status s = ZQTX_Guarded(sink.err, [&] {
    // Both helpers return a bool and leave the reason in the error record, which is turned into a
    // status here. The 0 means no max_pixels limit, so a picture can be described here that a
    // decode with a limit refuses.
    return ZQTX_ParseEncodedImage(data, size, name, &img, &parsed, sink.err, true) &&
                   ZQTX_CheckDecodable(&img, parsed.has_data, 0, name, sink.err)
               ? ZQTX_OK
               : sink.err->status;
  });
  if (s != ZQTX_OK) return s;
  info->width = uint32_t(img.width);
  info->height = uint32_t(img.height);
  info->has_chroma = ZQTX_HasChroma(img.colorspace);
  info->has_alpha = ZQTX_HasAlpha(img.colorspace);
  // The flag counts only when there is chroma, the same rule RowDecoder::Setup uses.
  info->downsampled_chroma = info->has_chroma && (img.flags & FLAG_DOWNSAMPLE_UV);
  info->coded_bytes = uint64_t(img.data_size);
  info->complete = parsed.complete;
  info->file_bytes = uint64_t(parsed.need);
  info->checksums = parsed.checksums;
  return ZQTX_OK;
}

zqtx_status zqtx_get_info(const uint8_t *data, size_t size, zqtx_info *info) {
  // With no error record given, the message goes to the sink's local one and only the status comes
  // back.
  return zqtx_get_info_ex(data, size, nullptr, info, nullptr);
}

zqtx_status zqtx_decode_rgba_ex(const uint8_t *data, size_t size,
                                const zqtx_decode_options *options, uint8_t **rgba,
                                uint32_t *width, uint32_t *height, const char *name,
                                zqtx_stats *stats, zqtx_error *error) {
  ZQTX_ErrorSink sink(error);
  // The results are cleared before anything can fail, and rgba is set only on success, when the
  // buffer passes to the caller.
  if (rgba) *rgba = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!rgba || !width || !height) {
    // Decode normally clears the stats, but this path never reaches it.
    if (stats) *stats = zqtx_stats();
    ZQTX_Fail(sink.err, ZQTX_ERROR_INVALID_ARGUMENT, "decode: no place given for the result");
    return sink.err->status;
  }
  Target target;
  target.allocate = true;
  zqtx_status s = ZQTX_Guarded(sink.err, [&] {
    return Decode(data, size, options, name, &target, width, height, stats, sink.err);
  });
  if (s != ZQTX_OK) {
    // Decode may fail after allocating, for instance on a damaged stream. If it failed earlier,
    // buf is still null and free does nothing.
    free(target.buf);
    *width = *height = 0;
    return s;
  }
  *rgba = target.buf;
  return ZQTX_OK;
}

zqtx_status zqtx_decode_rgba(const uint8_t *data, size_t size, const zqtx_decode_options *options,
                             uint8_t **rgba, uint32_t *width, uint32_t *height) {
  return zqtx_decode_rgba_ex(data, size, options, rgba, width, height, nullptr, nullptr, nullptr);
}

// The size is not returned, so the caller must already know it, for example from zqtx_get_info, to
// provide a large enough buffer.
zqtx_status zqtx_decode_rgba_into(const uint8_t *data, size_t size,
                                  const zqtx_decode_options *options, uint8_t *rgba,
                                  size_t rgba_size, ptrdiff_t stride, const char *name,
                                  zqtx_stats *stats, zqtx_error *error) {
  ZQTX_ErrorSink sink(error);
  Target target;
  target.buf = rgba;
  target.size = rgba_size;
  target.stride = stride;
  return ZQTX_Guarded(sink.err, [&] {
    return Decode(data, size, options, name, &target, nullptr, nullptr, stats, sink.err);
  });
}

// Bands may reach the callback before the end of the stream has been checked, so rows already
// delivered count only if the call returns ZQTX_OK. A nonzero answer from the callback stops the
// decode with ZQTX_ERROR_CANCELLED.
zqtx_status zqtx_decode_rgba_rows(const uint8_t *data, size_t size,
                                  const zqtx_decode_options *options, zqtx_rows_fn rows,
                                  void *user, const char *name, zqtx_stats *stats,
                                  zqtx_error *error) {
  ZQTX_ErrorSink sink(error);
  if (!rows) {
    if (stats) *stats = zqtx_stats();
    ZQTX_Fail(sink.err, ZQTX_ERROR_INVALID_ARGUMENT, "decode: no row callback given");
    return sink.err->status;
  }
  // Target keeps only a pointer to this, so it must outlive the Decode call.
  ZQTX_RowSink to{rows, user};
  Target target;
  target.sink = &to;
  return ZQTX_Guarded(sink.err, [&] {
    return Decode(data, size, options, name, &target, nullptr, nullptr, stats, sink.err);
  });
}
