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
//   D+8+n   4      "END "  (written twice; reading stops at the first)
//
// D is 372 without chroma and 704 with it: files are 388+n or 720+n bytes.
// The reader takes tags in any order, a later one overwriting an earlier; an
// unknown tag is passed over by its own four bytes. Missing tables read as
// bases 0 and depths 12.
#ifndef ZQTX_FORMATS_ZQTX_FILE_H
#define ZQTX_FORMATS_ZQTX_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/image.h"

// Field routines. A byte past the end of the file reads as EOF (-1) at its place.
int ReadInt16(FILE *fd);
int ReadSInt16(FILE *fd);
uint32_t ReadInt32(FILE *fd);
int WriteInt16(FILE *fd, int value);
int WriteInt32(FILE *fd, uint32_t value);

// Writes the container onto an open binary stream; the caller checks for errors.
void ZQTX_WriteEncodedStream(const ZQTX_Image *img, FILE *fd);

// Reads a container into a new record, or prints one line and returns null.
std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedImage(const char *path);
// The same from an open binary stream positioned at the magic; name is used
// in messages.
std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedStream(FILE *fd, const char *name);

#endif
