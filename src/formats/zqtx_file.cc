/*
 * Turns an image record into the container's bytes and parses such bytes back into a record.
 * Writing goes head, stream, tail, and the head and tail can be written separately, so the size
 * functions must agree byte for byte with what the Put functions write. Parsing loops over tags,
 * filling the record as they come, and settles the checksums at the first end tag. The parsed
 * stream is a pointer into the caller's file buffer, which must therefore stay alive while it is
 * used.
 */
#include "formats/zqtx_file.h"

#include <cstring>

#include "formats/checksum.h"
#include "support/error.h"

namespace {

constexpr uint32_t kMagic = ZQTX_FourCC('Z', 'Q', 'T', 'X');
constexpr uint32_t kLayout = ZQTX_FourCC('I', 'M', 'G', ' ');
constexpr uint32_t kTagEnc = ZQTX_FourCC('e', 'n', 'c', ' ');
constexpr uint32_t kEncDCTA = ZQTX_FourCC('D', 'C', 'T', 'A');
constexpr uint32_t kTagClrs = ZQTX_FourCC('c', 'l', 'r', 's');
constexpr uint32_t kTagFlag = ZQTX_FourCC('f', 'l', 'a', 'g');
constexpr uint32_t kTagSize = ZQTX_FourCC('s', 'i', 'z', 'e');
constexpr uint32_t kTagQtab = ZQTX_FourCC('q', 't', 'a', 'b');
constexpr uint32_t kTagQtuv = ZQTX_FourCC('q', 't', 'u', 'v');
constexpr uint32_t kTagCbty = ZQTX_FourCC('c', 'b', 't', 'y');
constexpr uint32_t kTagCbtc = ZQTX_FourCC('c', 'b', 't', 'c');
constexpr uint32_t kTagBbty = ZQTX_FourCC('b', 'b', 't', 'y');
constexpr uint32_t kTagBbtc = ZQTX_FourCC('b', 'b', 't', 'c');
constexpr uint32_t kTagData = ZQTX_FourCC('d', 'a', 't', 'a');
constexpr uint32_t kTagEnd = ZQTX_FourCC('E', 'N', 'D', ' ');

// The bytes that follow each tag the container defines: the table the
// reader checks a tag's room against, and that zqtx_tag_payload gives out.
// The stream's own bytes follow the length that "data" carries.
struct TagPayload {
  uint32_t tag;
  int payload;
};
constexpr TagPayload kTagTable[] = {
    {kTagEnd, 0},    {kTagEnc, 4},    {kTagClrs, 4},   {kTagSize, 4},
    {kTagFlag, 4},   {kTagQtab, 128}, {kTagQtuv, 128}, {kTagCbty, 128},
    {kTagCbtc, 128}, {kTagBbty, 64},  {kTagBbtc, 64},  {kTagData, 4}};

// The fixed part before the tables, one table trio, and the stream's tag
// and length: 40 + 332 (+ 332) + 8, then the stream and the tail.
constexpr size_t kHeadBytes = 40;
// Three 4-byte tags, two tables of 64 two-byte entries and one of 64 single bytes.
constexpr size_t kTrioBytes = 4 + 128 + 4 + 128 + 4 + 64;
constexpr size_t kDataHeadBytes = 8;
// 40 + 664 + 8 = 712. ZQTX_PutEncodedTail builds a head in a local array of this maximum size, so
// a longer layout must raise the constant too.
static_assert(kHeadBytes + 2 * kTrioBytes + kDataHeadBytes == ZQTX_ENCODED_HEAD_MAX, "head");

// Writes one trio and returns the position just past it. Signed entries of c go out as their
// 16-bit pattern, -3 as 0xFFFD, which S16Table turns back into -3.
uint8_t *PutTrio(uint8_t *p, uint32_t qtag, uint32_t ctag, uint32_t btag, const int32_t *q,
                 const int16_t *c, const uint8_t *b) {
  ZQTX_PutU32(p, qtag);
  p += 4;
  for (int k = 0; k < 64; k++, p += 2) ZQTX_PutU16(p, uint32_t(q[k]));
  ZQTX_PutU32(p, ctag);
  p += 4;
  for (int k = 0; k < 64; k++, p += 2) ZQTX_PutU16(p, uint16_t(c[k]));
  ZQTX_PutU32(p, btag);
  p += 4;
  memcpy(p, b, 64);
  return p + 64;
}

}  // namespace

int ZQTX_TagPayload(uint32_t tag) {
  for (const TagPayload &t : kTagTable)
    if (t.tag == tag) return t.payload;
  // Unknown tags need a value apart from 0, which is the end tag's real payload.
  return -1;
}

// Gives 380 bytes without chroma and 712 with it; ZQTX_PutEncodedHead makes the same choice from
// the colour space.
size_t ZQTX_EncodedHeadSize(const ZQTX_Image *img) {
  size_t trios = ZQTX_HasChroma(img->colorspace) ? 2 : 1;
  return kHeadBytes + trios * kTrioBytes + kDataHeadBytes;
}

size_t ZQTX_EncodedTailSize(const ZQTX_Image *img) {
  // The 8 bytes are the two end tags; checksums put four more tags of 4 bytes in front of them.
  return img->stream_checksum ? ZQTX_ENCODED_TAIL_MAX : 8;
}

size_t ZQTX_EncodedSize(const ZQTX_Image *img) {
  // A negative data_size counts as an empty stream here and in the writers, so size and output
  // agree.
  size_t n = img->data_size > 0 ? size_t(img->data_size) : 0;
  return ZQTX_EncodedHeadSize(img) + n + ZQTX_EncodedTailSize(img);
}

// Writes exactly ZQTX_EncodedHeadSize(img) bytes. The stream itself is not touched, only its
// length.
void ZQTX_PutEncodedHead(const ZQTX_Image *img, uint8_t *out) {
  uint8_t *p = out;
  // These nine words take 36 bytes. The size tag comes last because its payload is two 16-bit
  // values rather than one word.
  const uint32_t head[9] = {kMagic,   kLayout,         kTagEnc,  kEncDCTA,           kTagClrs,
                            img->colorspace, kTagFlag, uint32_t(img->flags), kTagSize};
  for (uint32_t w : head) {
    ZQTX_PutU32(p, w);
    p += 4;
  }
  // Width takes the low half of the word the parser reads: 640 by 480 becomes 0x01E00280. Neither
  // side may exceed 65535.
  ZQTX_PutU16(p, uint32_t(img->width));
  ZQTX_PutU16(p + 2, uint32_t(img->height));
  p += 4;
  p = PutTrio(p, kTagQtab, kTagCbty, kTagBbty, img->qtab, img->cbt, img->bbt);
  if (ZQTX_HasChroma(img->colorspace))
    p = PutTrio(p, kTagQtuv, kTagCbtc, kTagBbtc, img->qtab + 64, img->cbt + 64, img->bbt + 64);
  ZQTX_PutU32(p, kTagData);
  ZQTX_PutU32(p + 4, uint32_t(img->data_size > 0 ? img->data_size : 0));
}

// The record must be unchanged since its head was written, because the file's sum is computed from
// the record and not from the bytes already output.
void ZQTX_PutEncodedTail(const ZQTX_Image *img, uint8_t *out) {
  if (img->stream_checksum) {
    size_t n = img->data_size > 0 ? size_t(img->data_size) : 0;
    const uint8_t *stream = n ? img->data.get() : nullptr;
    uint32_t tags[2];
    ZQTX_ChecksumTags(ZQTX_StreamChecksum(stream, n), tags);
    ZQTX_PutU32(out, tags[0]);
    ZQTX_PutU32(out + 4, tags[1]);
    // The whole file's sum: the head, the stream and the stream's sum.
    uint8_t head[ZQTX_ENCODED_HEAD_MAX];
    // The head is built again because out points at the tail alone; the real head may be in
    // another buffer or already gone.
    ZQTX_PutEncodedHead(img, head);
    uint32_t sum = ZQTX_Adler32(head, ZQTX_EncodedHeadSize(img), 1);
    // The inner call runs first, so the sum continues in file order: head, stream, then the 8
    // bytes of stream checksum just written to out.
    sum = ZQTX_Adler32(out, 8, ZQTX_Adler32(stream, n, sum));
    ZQTX_FileChecksumTags(sum, tags);
    ZQTX_PutU32(out + 8, tags[0]);
    ZQTX_PutU32(out + 12, tags[1]);
    out += 16;
  }
  // The parser stops at the first of these, and ZQTX_FindTrailer passes over the second.
  ZQTX_PutU32(out, kTagEnd);
  ZQTX_PutU32(out + 4, kTagEnd);
}

// Needs room for ZQTX_EncodedSize(img) bytes at out.
void ZQTX_PutEncodedImage(const ZQTX_Image *img, uint8_t *out) {
  size_t head = ZQTX_EncodedHeadSize(img);
  size_t n = img->data_size > 0 ? size_t(img->data_size) : 0;
  ZQTX_PutEncodedHead(img, out);
  if (n > 0) memcpy(out + head, img->data.get(), n);
  ZQTX_PutEncodedTail(img, out + head + n);
}

namespace {

// Reading position in the file. Every read that runs out of bytes consumes
// what is left and fails.
struct Reader {
  const uint8_t *file;
  size_t size;
  size_t pos = 0;

  // pos never passes size, so this cannot wrap.
  size_t Left() const { return size - pos; }

  // n bytes at the position, or null when fewer are left.
  const uint8_t *Take(size_t n) {
    if (Left() < n) {
      // Moving to the end makes later reads of one or more bytes fail as well, so a failed read is
      // never followed by one from the middle of a field.
      pos = size;
      return nullptr;
    }
    const uint8_t *p = file + pos;
    pos += n;
    return p;
  }

  // On failure *w keeps its old value.
  bool Word(uint32_t *w) {
    const uint8_t *p = Take(4);
    if (p) *w = ZQTX_GetU32(p);
    return p != nullptr;
  }

  // A leading word as a byte stream reads it: each byte at its place value,
  // a missing byte counting as -1 (EOF), so an empty file gives 0xFEFEFEFF.
  uint32_t LeadingWord() {
    // The sum is signed so that missing bytes can borrow from higher places: four of them give
    // -16843009, which is 0xFEFEFEFF as 32 bits.
    int64_t v = 0, place = 1;
    for (int i = 0; i < 4; i++, place *= 256) v += (pos < size ? int64_t(file[pos++]) : -1) * place;
    return uint32_t(v);
  }

  bool U16Table(int32_t *dst) {
    const uint8_t *p = Take(128);
    if (p)
      for (int k = 0; k < 64; k++) dst[k] = int32_t(ZQTX_GetU16(p + 2 * k));
    return p != nullptr;
  }

  // The step through uint16_t keeps the bit pattern, and the cast to int16_t restores the sign.
  bool S16Table(int16_t *dst) {
    const uint8_t *p = Take(128);
    if (p)
      for (int k = 0; k < 64; k++) dst[k] = int16_t(uint16_t(ZQTX_GetU16(p + 2 * k)));
    return p != nullptr;
  }

  bool Bytes(uint8_t *dst, size_t n) {
    const uint8_t *p = Take(n);
    if (p) memcpy(dst, p, n);
    return p != nullptr;
  }
};

}  // namespace

// On failure the record may already hold values from the tags read so far. With header_only set, a
// prefix of a file is enough once the stream's length has been read: the call then succeeds with
// complete still false and need telling how many bytes to supply at least. Checksums are noted in
// that mode but not compared.
bool ZQTX_ParseEncodedImage(const uint8_t *file, size_t size, const char *name, ZQTX_Image *img,
                            ZQTX_Parsed *parsed, zqtx_error *err, bool header_only) {
  *parsed = ZQTX_Parsed();
  Reader in{file, size};
  uint32_t magic = in.LeadingWord();
  // A file under four bytes cannot match, since its missing last byte leaves 0xFE or 0xFF at the
  // top of the word.
  if (magic != kMagic) {
    if (size < 4)
      return ZQTX_FailDetail(err, ZQTX_ERROR_NOT_ZQTX, ZQTX_DETAIL_MAGIC, magic, 0,
                             "%s: not a ZQTX file (only %zu bytes long)", name, size);
    return ZQTX_FailDetail(err, ZQTX_ERROR_NOT_ZQTX, ZQTX_DETAIL_MAGIC, magic, 0,
                           "%s: not a ZQTX file", name);
  }
  uint32_t layout = in.LeadingWord();
  if (layout != kLayout)
    return ZQTX_FailDetail(err, ZQTX_ERROR_UNSUPPORTED, ZQTX_DETAIL_LAYOUT, layout, 0,
                           "%s: a ZQTX layout this library does not read (not IMG)", name);
  // Defaults for both halves of the tables, since a file may leave these tags out; tables found
  // later overwrite them.
  for (int k = 0; k < 128; k++) {
    img->cbt[k] = 0;
    img->bbt[k] = 12;
  }
  ZQTX_ChecksumSeen checksum;
  ZQTX_FileChecksumSeen file_checksum;
  for (;;) {
    uint32_t tag = 0, word = 0;
    // Kept because the file's sum ends where its first tag starts, not where reading stands after
    // it.
    const size_t tag_at = in.pos;
    bool ok = in.Word(&tag);
    int payload = ok ? ZQTX_TagPayload(tag) : -1;
    // Tested before any branch stores a value, so the branches below find their whole payload
    // present. The size branch relies on this: it sets width and height without looking at ok.
    // Unknown tags give -1 and skip the test.
    if (payload > 0 && in.Left() < size_t(payload)) {
      // No room for the tag's payload: the file ends inside it.
      in.pos = in.size;
      ok = false;
    }
    // Checksums are settled here because their tags may stand anywhere before the end tag.
    if (ok && tag == kTagEnd) {
      uint32_t want = 0, got = 0;
      // Without a data tag data_size may be left from earlier use, so the length is taken as 0.
      size_t n = parsed->stream ? size_t(img->data_size) : 0;
      // Records which sums are present with both halves, even when header_only leaves them
      // uncompared.
      parsed->checksums = (checksum.have_hi && checksum.have_lo ? ZQTX_CHECKSUM_STREAM : 0) |
                          (file_checksum.halves.have_hi && file_checksum.halves.have_lo
                               ? ZQTX_CHECKSUM_FILE
                               : 0);
      if (!header_only && !ZQTX_ChecksumHolds(checksum, parsed->stream, n, &want, &got))
        return ZQTX_FailDetail(err, ZQTX_ERROR_CHECKSUM, ZQTX_DETAIL_CHECKSUM, got, want,
                               "%s: the file is damaged: its coded stream's checksum is %08X, "
                               "the file says %08X",
                               name, got, want);
      // The stream first, for the more telling line; then the header.
      if (!header_only && !ZQTX_FileChecksumHolds(file_checksum, file, &want, &got))
        return ZQTX_FailDetail(err, ZQTX_ERROR_CHECKSUM, ZQTX_DETAIL_FILE_CHECKSUM, got, want,
                               "%s: the file is damaged: its checksum is %08X, the file says "
                               "%08X",
                               name, got, want);
      // This is the offset just past the first end tag, where a search for a metadata trailer can
      // begin.
      parsed->end = parsed->need = in.pos;
      parsed->complete = true;
      return true;
    }
    // A failed read takes this empty branch, leaving the record alone, and is dealt with after the
    // chain.
    if (!ok) {
    } else if (ZQTX_ReadChecksumTag(tag, &checksum) ||
               ZQTX_ReadFileChecksumTag(tag, tag_at, &file_checksum)) {
      // A checksum half: its four bytes, like any tag the format leaves open.
    } else if (tag == kTagEnc) {
      ok = in.Word(&word);
      if (ok && word != kEncDCTA)
        return ZQTX_FailDetail(err, ZQTX_ERROR_UNSUPPORTED, ZQTX_DETAIL_ENCODING, word, 0,
                               "%s: an encoding this library does not read (not DCTA)", name);
    } else if (tag == kTagClrs) {
      ok = in.Word(&word);
      // Tested before the assignment below, so an unsupported value never reaches the record.
      if (ok && !ZQTX_IsColorspace(word))
        return ZQTX_FailDetail(err, ZQTX_ERROR_UNSUPPORTED, ZQTX_DETAIL_COLORSPACE, word, 0,
                               "%s: a colour space this library does not read", name);
      img->colorspace = word;
    } else if (tag == kTagSize) {
      ok = in.Word(&word);
      img->width = int32_t(word & 0xFFFF);
      img->height = int32_t(word >> 16);
    } else if (tag == kTagFlag) {
      ok = in.Word(&word);
      img->flags = int32_t(word);
    } else if (tag == kTagQtab) {
      ok = in.U16Table(img->qtab);
      // The chroma half starts as a copy, so a file without its own chroma steps uses the luma
      // ones. A qtuv tag must come after this one to have its steps kept.
      memcpy(img->qtab + 64, img->qtab, 64 * sizeof(int32_t));
    } else if (tag == kTagQtuv) {
      ok = in.U16Table(img->qtab + 64);
    } else if (tag == kTagCbty) {
      ok = in.S16Table(img->cbt);
    } else if (tag == kTagCbtc) {
      ok = in.S16Table(img->cbt + 64);
    } else if (tag == kTagBbty) {
      ok = in.Bytes(img->bbt, 64);
    } else if (tag == kTagBbtc) {
      ok = in.Bytes(img->bbt + 64, 64);
    } else if (tag == kTagData) {
      ok = in.Word(&word);
      if (ok) {
        size_t left = in.Left();
        // A prefix may stop inside the stream. Lengths above INT32_MAX are left to the failure
        // below, because data_size is a signed 32-bit field.
        if (header_only && word > left && word <= uint32_t(INT32_MAX)) {
          // The header ends here: the stream and an end tag at least follow.
          img->data_size = int32_t(word);
          parsed->has_data = true;
          parsed->stream = nullptr;
          // With a 380-byte head and a stream of 1000 bytes, need becomes 380 + 1000 + 4 = 1384.
          parsed->need = in.pos + word + 4;
          return true;
        }
        if (word > left || word > uint32_t(INT32_MAX))
          return ZQTX_FailDetail(err, ZQTX_ERROR_TRUNCATED, ZQTX_DETAIL_DATA_LENGTH, word, left,
                                 "%s: the file is cut short: its coded stream of %u bytes has "
                                 "only %zu left",
                                 name, word, left);
        // The stream is not copied into the record; taking it also moves the position to the tag
        // that follows.
        parsed->stream = in.Take(word);
        img->data_size = int32_t(word);
        parsed->has_data = true;
      }
    }
    // Any other tag: only its own four bytes are consumed.
    if (!ok && header_only && parsed->has_data) {
      // Past the stream the bytes end: one more tag at least follows.
      parsed->need = tag_at + 4;
      return true;
    }
    // Running out of bytes ends here in a full parse, and in a header_only one that has not yet
    // met the stream's length.
    if (!ok)
      return ZQTX_FailDetail(err, ZQTX_ERROR_TRUNCATED, ZQTX_DETAIL_NO_END, 0, 0,
                             "%s: the file is cut short: it ends before its end tag", name);
  }
}
