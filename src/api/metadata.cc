// zqtx_get_metadata and zqtx_get_metadata_chunk: the trailer after a file's
// end tags (formats/metadata.h).
#include "api/api_util.h"
#include "formats/metadata.h"
#include "formats/zqtx_file.h"
#include "image/image.h"
#include "support/error.h"
#include "zqtx/zqtx.h"

namespace {

// The file's trailer, or false with the failure in err: the container's own,
// or ZQTX_ERROR_METADATA for a damaged trailer.
bool ReadTrailer(const uint8_t *data, size_t size, const char *name, ZQTX_Trailer *t,
                 zqtx_error *err) {
  if (!data) return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "metadata: no data given");
  // The parser needs a record to fill, but only parsed is used afterwards; img is dropped on
  // return.
  ZQTX_Image img;
  ZQTX_Parsed parsed;
  // The tags alone: the stream is neither decoded nor checked.
  if (!ZQTX_ParseEncodedImage(data, size, name, &img, &parsed, err, true)) return false;
  // This must come before parsed.end is used below, as the trailer is sought from that offset to
  // the end of the data.
  if (!parsed.complete)
    return ZQTX_Fail(err, ZQTX_ERROR_TRUNCATED,
                     "metadata: %s: the bytes end before the file's end tag, which the metadata "
                     "follows",
                     name);
  *t = ZQTX_FindTrailer(data + parsed.end, size - parsed.end);
  // Only kDamaged fails here; any other state returns true. The offset counts from parsed.end, so
  // an end of 1000 and an offset of 12 are reported as byte 1012.
  if (t->state == ZQTX_TrailerState::kDamaged)
    return ZQTX_Fail(err, ZQTX_ERROR_METADATA,
                     "metadata: %s: the trailer at byte %zu is damaged (%s); its metadata is "
                     "dropped, the picture is intact",
                     name, parsed.end + t->offset, t->problem.c_str());
  return true;
}

}  // namespace

zqtx_status zqtx_get_metadata_chunk(const uint8_t *data, size_t size, const char *name,
                                    size_t index, uint32_t *kind, const uint8_t **chunk,
                                    size_t *chunk_size, zqtx_error *error) {
  ZQTX_ErrorSink sink(error);
  // Cleared before any check, so a failing call still leaves null and zero in whichever places
  // were given.
  if (kind) *kind = 0;
  if (chunk) *chunk = nullptr;
  if (chunk_size) *chunk_size = 0;
  if (!kind || !chunk || !chunk_size) {
    ZQTX_Fail(sink.err, ZQTX_ERROR_INVALID_ARGUMENT, "metadata: no place given for the result");
    return sink.err->status;
  }
  ZQTX_Trailer t;
  if (!ReadTrailer(data, size, name ? name : "input", &t, sink.err)) return sink.err->status;
  size_t pos = 0;
  ZQTX_MetaChunk c;
  // Walks from the first chunk on every call. With two chunks, index 2 matches nothing: the result
  // is ZQTX_OK with the outputs still cleared.
  for (size_t i = 0; ZQTX_NextChunk(t, &pos, &c); i++) {
    if (i == index) {
      *kind = c.kind;
      *chunk = c.data;
      *chunk_size = c.size;
      break;
    }
  }
  return ZQTX_OK;
}

zqtx_status zqtx_get_metadata(const uint8_t *data, size_t size, uint32_t kind,
                              const uint8_t **chunk, size_t *chunk_size) {
  // The caller gives no error record, yet the status is read back through sink.err below.
  ZQTX_ErrorSink sink(nullptr);
  if (chunk) *chunk = nullptr;
  if (chunk_size) *chunk_size = 0;
  if (!chunk || !chunk_size) return ZQTX_ERROR_INVALID_ARGUMENT;
  ZQTX_Trailer t;
  if (!ReadTrailer(data, size, "input", &t, sink.err)) return sink.err->status;
  ZQTX_MetaChunk c;
  // An empty chunk gives the same result as a missing kind: ZQTX_OK, null and size 0.
  if (ZQTX_FindChunk(t, kind, &c) && c.size > 0) {
    *chunk = c.data;
    *chunk_size = c.size;
  }
  return ZQTX_OK;
}
