/*
 * Writes and reads the metadata trailer. Writing sizes the buffer with ZQTX_TrailerSize, then
 * fills it with ZQTX_PutTrailer. Reading goes through ZQTX_FindTrailer, which validates the whole
 * trailer once; ZQTX_NextChunk and ZQTX_FindChunk then walk the chunks on the strength of that
 * check. Nothing is copied on reading, so the file's bytes must outlive the trailer and its
 * chunks.
 */
#include "formats/metadata.h"

#include <array>
#include <cstring>

#include "formats/zqtx_file.h"

namespace {

constexpr uint8_t kMarker[8] = {'z', 'q', 't', 'x', 'm', 'e', 't', 'a'};
constexpr uint32_t kTagEnd = uint32_t('E') | uint32_t('N') << 8 | uint32_t('D') << 16 |
                             uint32_t(' ') << 24;

// Each entry is its index after eight shift steps: 128 shifts down to 1 in seven steps, and the
// eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

bool Known(uint32_t kind) {
  return kind == ZQTX_METADATA_ICC || kind == ZQTX_METADATA_EXIF || kind == ZQTX_METADATA_XMP;
}

// The chunk pointer stays null here, and ZQTX_NextChunk refuses this state.
ZQTX_Trailer Damaged(size_t offset, const char *problem) {
  ZQTX_Trailer t;
  t.state = ZQTX_TrailerState::kDamaged;
  t.offset = offset;
  t.problem = problem;
  return t;
}

}  // namespace

uint32_t ZQTX_Crc32(const uint8_t *data, size_t n, uint32_t crc) {
  // This undoes the final complement of an earlier call, which is what lets calls be chained.
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

size_t ZQTX_TrailerSize(const ZQTX_MetaChunk *chunks, size_t count) {
  size_t body = 0;
  for (size_t i = 0; i < count; i++)
    if (chunks[i].size > 0) body += ZQTX_CHUNK_HEAD + chunks[i].size;
  // One chunk of 5 bytes gives 16 + 8 + 5 = 29.
  return body ? ZQTX_TRAILER_OVERHEAD + body : 0;
}

void ZQTX_PutTrailer(const ZQTX_MetaChunk *chunks, size_t count, uint8_t *out) {
  size_t total = ZQTX_TrailerSize(chunks, count);
  if (!total) return;
  uint8_t *p = out;
  memcpy(p, kMarker, 8);
  ZQTX_PutU32(p + 8, uint32_t(total - ZQTX_TRAILER_OVERHEAD));
  p += 12;
  for (size_t i = 0; i < count; i++) {
    if (chunks[i].size == 0) continue;
    ZQTX_PutU32(p, chunks[i].kind);
    ZQTX_PutU32(p + 4, uint32_t(chunks[i].size));
    memcpy(p + 8, chunks[i].data, chunks[i].size);
    p += ZQTX_CHUNK_HEAD + chunks[i].size;
  }
  // p now stands 12 + L bytes in, so the CRC covers marker, length and chunks but not itself.
  ZQTX_PutU32(p, ZQTX_Crc32(out, size_t(p - out)));
}

ZQTX_Trailer ZQTX_FindTrailer(const uint8_t *rest, size_t size) {
  size_t at = 0;
  if (size >= 4 && ZQTX_GetU32(rest) == kTagEnd) at = 4;
  if (size - at < sizeof kMarker || memcmp(rest + at, kMarker, sizeof kMarker) != 0)
    return ZQTX_Trailer();
  size_t left = size - at;
  if (left < 12) return Damaged(at, "it ends inside its length");
  const uint8_t *t = rest + at;
  uint32_t body = ZQTX_GetU32(t + 8);
  // The sum is taken in 64 bits because a length near 2^32 would wrap where size_t has 32:
  // 0xFFFFFFF8 + 16 would become 8.
  if (uint64_t(body) + ZQTX_TRAILER_OVERHEAD > left)
    return Damaged(at, "it is cut short");
  // Tested before the CRC, so an oversized body costs no pass over its bytes.
  if (body > ZQTX_TRAILER_MAX_BODY) return Damaged(at, "it is larger than a trailer may be");
  uint32_t crc = ZQTX_GetU32(t + 12 + body);
  if (ZQTX_Crc32(t, 12 + size_t(body)) != crc) return Damaged(at, "its CRC does not match");
  // The chunks must fill the body exactly, each known kind once.
  const uint8_t *c = t + 12;
  size_t pos = 0;
  // One slot for each kind Known accepts; 0 marks a free slot, which works because kind 0 is
  // refused before the search.
  uint32_t seen[3] = {0, 0, 0};
  for (size_t count = 0; pos < body; count++) {
    if (count == ZQTX_TRAILER_MAX_CHUNKS) return Damaged(at, "it holds more chunks than a trailer may");
    // This must precede the length test below, whose subtraction would otherwise wrap.
    if (body - pos < ZQTX_CHUNK_HEAD) return Damaged(at, "a chunk's head is cut short");
    uint32_t kind = ZQTX_GetU32(c + pos), n = ZQTX_GetU32(c + pos + 4);
    if (n > body - pos - ZQTX_CHUNK_HEAD) return Damaged(at, "a chunk runs past the trailer");
    // Kind 0 ends the public listing, so no chunk may have it.
    if (kind == 0) return Damaged(at, "a chunk has no kind");
    if (Known(kind)) {
      for (uint32_t &k : seen) {
        if (k == kind) return Damaged(at, "a kind of chunk comes twice");
        if (k == 0) {
          k = kind;
          break;
        }
      }
    }
    pos += ZQTX_CHUNK_HEAD + n;
  }
  ZQTX_Trailer found;
  found.state = ZQTX_TrailerState::kIntact;
  found.chunks = c;
  found.chunks_size = body;
  found.offset = at;
  return found;
}

// Lengths are not checked again here, so *pos must be 0 or a value this function left.
bool ZQTX_NextChunk(const ZQTX_Trailer &t, size_t *pos, ZQTX_MetaChunk *chunk) {
  if (t.state != ZQTX_TrailerState::kIntact || *pos >= t.chunks_size) return false;
  const uint8_t *c = t.chunks + *pos;
  chunk->kind = ZQTX_GetU32(c);
  chunk->size = ZQTX_GetU32(c + 4);
  chunk->data = c + ZQTX_CHUNK_HEAD;
  *pos += ZQTX_CHUNK_HEAD + chunk->size;
  return true;
}

// The walk starts afresh on each call; *chunk is untouched when the kind is absent.
bool ZQTX_FindChunk(const ZQTX_Trailer &t, uint32_t kind, ZQTX_MetaChunk *chunk) {
  size_t pos = 0;
  ZQTX_MetaChunk c;
  while (ZQTX_NextChunk(t, &pos, &c)) {
    if (c.kind == kind) {
      *chunk = c;
      return true;
    }
  }
  return false;
}
