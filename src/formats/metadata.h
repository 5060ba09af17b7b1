// The metadata trailer: a colour profile, EXIF and XMP carried after the
// container's end tags, where a reader of the picture never looks (it stops
// at the first "END "). All integers little-endian.
//
//   offset  bytes  content
//   0       8      "zqtxmeta"            marker
//   8       4      u32 L                 bytes of the chunks that follow
//   12      L      chunks, one after the other, each:
//                    4  kind             four ASCII bytes: "ICC ", "EXIF", "XMP ", ...
//                    4  u32 n            payload bytes
//                    n  payload
//   12+L    4      u32 CRC-32            of bytes 0 .. 12+L-1 (the zlib/PNG CRC)
//
// The trailer follows the end tags as the writer puts them ("END " twice);
// a reader also finds it after a single "END ". Bytes after the end tags that
// do not begin with the marker are no trailer (and no fault). Any fault of a
// trailer that does begin with it (too short, a wrong CRC, chunks that do not
// fill L exactly, a known kind twice, a kind of four zero bytes) makes the whole trailer damaged: the
// picture reads as ever, and the metadata is dropped.
//
// Payloads: "ICC " an ICC profile as a file holds it; "EXIF" the EXIF block
// from its TIFF header on ("II*\0" or "MM\0*", no "Exif\0\0" in front); "XMP "
// the XMP packet's UTF-8 text. Kinds a reader does not know are passed over.
#ifndef ZQTX_FORMATS_METADATA_H
#define ZQTX_FORMATS_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "zqtx/zqtx.h"  // the kinds: ZQTX_METADATA_ICC, _EXIF, _XMP

constexpr size_t ZQTX_TRAILER_OVERHEAD = 16;  // marker, length and CRC
constexpr size_t ZQTX_CHUNK_HEAD = 8;         // kind and length
// The most chunks and body bytes a trailer holds; more is damage. They bound
// the work of a listing that asks for the chunks one at a time, each ask
// checking the whole trailer again.
constexpr size_t ZQTX_TRAILER_MAX_CHUNKS = 16;
constexpr size_t ZQTX_TRAILER_MAX_BODY = size_t(64) << 20;

// The CRC-32 of n bytes (polynomial 0xEDB88320, started and finished with all
// ones, as zlib's crc32), continued from crc (0 to start).
uint32_t ZQTX_Crc32(const uint8_t *data, size_t n, uint32_t crc = 0);

struct ZQTX_MetaChunk {
  uint32_t kind = 0;  // the four bytes as a little-endian word
  const uint8_t *data = nullptr;
  size_t size = 0;
};

// Bytes of a trailer holding these chunks (those of size 0 are left out);
// 0 when there are none.
size_t ZQTX_TrailerSize(const ZQTX_MetaChunk *chunks, size_t count);
// Writes exactly ZQTX_TrailerSize(chunks, count) bytes to out.
void ZQTX_PutTrailer(const ZQTX_MetaChunk *chunks, size_t count, uint8_t *out);

enum class ZQTX_TrailerState { kNone, kIntact, kDamaged };

// A trailer as found in a file: its chunks stay in the caller's buffer.
struct ZQTX_Trailer {
  ZQTX_TrailerState state = ZQTX_TrailerState::kNone;
  const uint8_t *chunks = nullptr;  // the L bytes of chunks, when intact
  size_t chunks_size = 0;
  size_t offset = 0;    // where the trailer starts, from the bytes given
  std::string problem;  // when damaged: what is wrong, as a phrase
};

// Looks for a trailer in the rest of a file, the bytes after its first end
// tag (a second "END " first is passed over).
ZQTX_Trailer ZQTX_FindTrailer(const uint8_t *rest, size_t size);

// The chunk after *pos in an intact trailer's chunks (start with *pos = 0);
// false at the end.
bool ZQTX_NextChunk(const ZQTX_Trailer &t, size_t *pos, ZQTX_MetaChunk *chunk);
// The chunk of this kind, or false when the trailer has none.
bool ZQTX_FindChunk(const ZQTX_Trailer &t, uint32_t kind, ZQTX_MetaChunk *chunk);

#endif
