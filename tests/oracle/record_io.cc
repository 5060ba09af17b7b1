/*
 * Moves a record between its container bytes and streams or paths, least significant byte first in
 * the integer fields. Both readers load the whole input into memory, then share one parse that
 * fills a new record; the path writer sends its output through the stream writer and then commits
 * it.
 */
#include "oracle/record_io.h"

#include <cstring>

#include "formats/zqtx_file.h"
#include "imageio/file_in.h"
#include "imageio/file_out.h"
#include "programs/zqtx/lines.h"
#include "support/error.h"

int ReadInt16(FILE *fd) {
  int lo = getc(fd);
  int hi = getc(fd);
  // The mask turns EOF into 0xFF, so an empty file reads as 65535, which ReadSInt16 returns as -1.
  // Separate getc statements fix the byte order.
  return (lo & 0xFF) | (hi & 0xFF) << 8;
}

int ReadSInt16(FILE *fd) { return int16_t(uint16_t(ReadInt16(fd))); }

uint32_t ReadInt32(FILE *fd) {
  // Each byte counts at its place value, EOF (-1) included, so an empty
  // file reads as 0xFEFEFEFF.
  int64_t v = 0, place = 1;
  // A lone byte 5 gives 5 - 256 - 65536 - 16777216, returned as 0xFEFEFF05.
  for (int i = 0; i < 4; i++, place *= 256) v += int64_t(getc(fd)) * place;
  return uint32_t(v);
}

int WriteInt16(FILE *fd, int value) {
  putc(value & 0xFF, fd);
  return putc((value >> 8) & 0xFF, fd);
}

int WriteInt32(FILE *fd, uint32_t value) {
  putc(int(value & 0xFF), fd);
  putc(int((value >> 8) & 0xFF), fd);
  putc(int((value >> 16) & 0xFF), fd);
  // Only the last putc is reported; an earlier failure shows in the stream's error indicator.
  return putc(int(value >> 24), fd);
}

void ZQTX_WriteEncodedStream(const ZQTX_Image *img, FILE *fd) {
  uint8_t head[ZQTX_ENCODED_HEAD_MAX], tail[ZQTX_ENCODED_TAIL_MAX];
  ZQTX_PutEncodedHead(img, head);
  ZQTX_PutEncodedTail(img, tail);
  fwrite(head, 1, ZQTX_EncodedHeadSize(img), fd);
  if (img->data_size > 0) fwrite(img->data.get(), 1, size_t(img->data_size), fd);
  fwrite(tail, 1, ZQTX_EncodedTailSize(img), fd);
}

bool ZQTX_ReadEncodedMemory(const uint8_t *file, size_t size, const char *name, ZQTX_Image *img,
                            zqtx_error *err) {
  ZQTX_Parsed parsed;
  if (!ZQTX_ParseEncodedImage(file, size, name, img, &parsed, err)) return false;
  if (!parsed.stream) return true;
  img->data = ZQTX_Alloc<uint8_t>(size_t(img->data_size));
  if (!img->data)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "decode: %s: out of memory for %d bytes of data",
                     name, img->data_size);
  // The record needs its own copy, because the FileIn holding the file's bytes is a local of the
  // calling reader.
  if (img->data_size > 0) memcpy(img->data.get(), parsed.stream, size_t(img->data_size));
  return true;
}

namespace {

std::unique_ptr<ZQTX_Image> FromMemory(const FileIn &in, const char *name) {
  auto img = std::unique_ptr<ZQTX_Image>(new (std::nothrow) ZQTX_Image());
  if (!img) {
    printf("out of memory reading %s\n", name);
    return nullptr;
  }
  zqtx_error err = {};
  if (!ZQTX_ReadEncodedMemory(in.bytes.get(), in.size, name, img.get(), &err)) {
    ZQTX_PrintFailure(err, name);
    return nullptr;
  }
  return img;
}

}  // namespace

std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedImage(const char *path) {
  FileIn in;
  if (!FileIn_ReadPath(path, &in)) return nullptr;
  return FromMemory(in, path);
}

std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedStream(FILE *fd, const char *name) {
  FileIn in;
  if (!FileIn_ReadStream(fd, &in)) {
    printf("out of memory reading %s\n", name);
    return nullptr;
  }
  return FromMemory(in, name);
}

bool ZQTX_WriteEncodedImage(const ZQTX_Image *img, const char *path) {
  FileOut out;
  if (!FileOut_Open(&out, path)) return false;
  ZQTX_WriteEncodedStream(img, out.fd);
  // The fwrite results are dropped above, so success rests on the commit alone.
  return FileOut_Commit(&out);
}
