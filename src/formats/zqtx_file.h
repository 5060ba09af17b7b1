// The ZQTX container. All integers little-endian; tags are four ASCII bytes.
//
//   offset  bytes  content                          field
//   0       4      "ZQTX"  file magic
//   4       4      "IMG "  layout word
//   8       4      "enc "  + 4 bytes "DCTA"         encoding
//   16      4      "clrs"  + 4 bytes tag            colorspace ("YUVA", "YA  ", "YUV ", "Y   ")
//   24      4      "flag"  + u32                    flags (the decoder reads bit 0 only)
//   32      4      "size"  + u16 width, u16 height  width, height
//   40      4      "qtab"  + 64 x u16               qtab[0..63] (the reader also fills 64..127)
//   172     4      "cbty"  + 64 x s16               cbt[0..63]
//   304     4      "bbty"  + 64 x u8                bbt[0..63]
//   -- only for "YUV " and "YUVA":
//   372     4      "qtuv"  + 64 x u16               qtab[64..127]
//   504     4      "cbtc"  + 64 x s16               cbt[64..127]
//   636     4      "bbtc"  + 64 x u8                bbt[64..127]
//   D       4      "data"  + u32 n + n bytes        data, data_size
//   -- only when the writer adds the checksums (stream_checksum):
//   D+8+n   4      'z' 'h' + u16                    the stream's checksum, high half
//   D+12+n  4      'z' 'l' + u16                    its low half (formats/checksum.h)
//   D+16+n  4      'z' 'H' + u16                    the checksum of bytes 0 .. D+15+n,
//   D+20+n  4      'z' 'L' + u16                    high and low halves
//   E       4      "END "  (written twice; reading stops at the first)
//
// D is 372 without chroma and 704 with it; E is D+8+n, or D+24+n after the
// checksums: files are 388+n or 720+n bytes, 16 more with the checksums.
// The reader takes tags in any order, a later one overwriting an earlier; an
// unknown tag is passed over by its own four bytes. Missing tables read as
// bases 0 and depths 12. With both halves of a checksum present, a file that
// does not match it is refused; with one or none it is read as before.
//
// The codec reads and writes the container in memory only; files and
// streams are the programs' business.
#ifndef ZQTX_FORMATS_ZQTX_FILE_H
#define ZQTX_FORMATS_ZQTX_FILE_H

#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "zqtx/zqtx.h"

// Little-endian fields at p.
inline uint32_t ZQTX_GetU16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ZQTX_GetU32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void ZQTX_PutU16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void ZQTX_PutU32(uint8_t *p, uint32_t v) {
  ZQTX_PutU16(p, v);
  ZQTX_PutU16(p + 2, v >> 16);
}

// The bytes that follow a tag the container defines ("data": its length
// word; the stream follows it), or -1 for a tag it does not define, which a
// reader passes over by its own four bytes.
int ZQTX_TagPayload(uint32_t tag);

// Length of the container for a record whose colorspace and data_size are final.
size_t ZQTX_EncodedSize(const ZQTX_Image *img);
// Writes exactly ZQTX_EncodedSize(img) bytes to out.
void ZQTX_PutEncodedImage(const ZQTX_Image *img, uint8_t *out);

// The same in three parts around the stream: the head is everything up to
// the stream's first byte (D + 8 bytes), the tail the checksum tags when the
// record asks for them, then the two end tags.
constexpr size_t ZQTX_ENCODED_HEAD_MAX = 712;
constexpr size_t ZQTX_ENCODED_TAIL_MAX = 24;
size_t ZQTX_EncodedHeadSize(const ZQTX_Image *img);
size_t ZQTX_EncodedTailSize(const ZQTX_Image *img);
void ZQTX_PutEncodedHead(const ZQTX_Image *img, uint8_t *out);
void ZQTX_PutEncodedTail(const ZQTX_Image *img, uint8_t *out);

// What the reader found beside the record's fields.
struct ZQTX_Parsed {
  const uint8_t *stream = nullptr;  // the last "data" chunk's bytes inside the file; null when none
  size_t end = 0;                   // bytes up to and including the first "END "
  bool has_data = false;            // a "data" tag's length was read
  bool complete = false;            // the first "END " lies within the bytes given
  size_t need = 0;  // complete: end; otherwise the least the whole file can be
  int checksums = 0;  // complete: the sums present whole, ZQTX_CHECKSUM_STREAM | _FILE
};

// Reads a container of size bytes into img, which starts as a fresh record:
// width, height, colorspace, flags, qtab, cbt, bbt and data_size; the
// stream stays in the file (parsed->stream). On failure records the status
// and the line the program prints in err, and returns false. name stands
// for the file in messages.
//
// With header_only, the stream is neither required nor checked: once a
// "data" tag's length is read, bytes that end (inside the stream or after
// it) end the header's reading with success, parsed->complete false and
// parsed->stream null when the stream is not all there.
bool ZQTX_ParseEncodedImage(const uint8_t *file, size_t size, const char *name, ZQTX_Image *img,
                            ZQTX_Parsed *parsed, zqtx_error *err, bool header_only = false);

#endif
