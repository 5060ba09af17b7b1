#include "formats/zqtx_file.h"

#include <cerrno>
#include <cstring>

#include "formats/checksum.h"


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

void WriteTables(FILE *fd, uint32_t qtag, uint32_t ctag, uint32_t btag, const int32_t *q,
                 const int16_t *c, const uint8_t *b) {
  WriteInt32(fd, qtag);
  for (int k = 0; k < 64; k++) WriteInt16(fd, q[k]);
  WriteInt32(fd, ctag);
  for (int k = 0; k < 64; k++) WriteInt16(fd, c[k]);
  WriteInt32(fd, btag);
  fwrite(b, 1, 64, fd);
}

}  // namespace

int ReadInt16(FILE *fd) {
  int lo = getc(fd);
  int hi = getc(fd);
  return (lo & 0xFF) | (hi & 0xFF) << 8;
}

int ReadSInt16(FILE *fd) { return int16_t(uint16_t(ReadInt16(fd))); }

uint32_t ReadInt32(FILE *fd) {
  // Each byte counts at its place value, EOF (-1) included, so an empty
  // file reads as 0xFEFEFEFF.
  int64_t v = 0, place = 1;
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
  return putc(int(value >> 24), fd);
}

void ZQTX_WriteEncodedStream(const ZQTX_Image *img, FILE *fd) {
  WriteInt32(fd, kMagic);
  WriteInt32(fd, kLayout);
  WriteInt32(fd, kTagEnc);
  WriteInt32(fd, kEncDCTA);
  WriteInt32(fd, kTagClrs);
  WriteInt32(fd, img->colorspace);
  WriteInt32(fd, kTagFlag);
  WriteInt32(fd, uint32_t(img->flags));
  WriteInt32(fd, kTagSize);
  WriteInt16(fd, img->width);
  WriteInt16(fd, img->height);
  WriteTables(fd, kTagQtab, kTagCbty, kTagBbty, img->qtab, img->cbt, img->bbt);
  if (ZQTX_HasChroma(img->colorspace))
    WriteTables(fd, kTagQtuv, kTagCbtc, kTagBbtc, img->qtab + 64, img->cbt + 64, img->bbt + 64);
  WriteInt32(fd, kTagData);
  WriteInt32(fd, uint32_t(img->data_size));
  if (img->data_size > 0) fwrite(img->data.get(), 1, size_t(img->data_size), fd);
  if (img->stream_checksum) {
    uint32_t tags[2];
    ZQTX_ChecksumTags(ZQTX_StreamChecksum(img->data.get(), size_t(img->data_size)), tags);
    WriteInt32(fd, tags[0]);
    WriteInt32(fd, tags[1]);
  }
  WriteInt32(fd, kTagEnd);
  WriteInt32(fd, kTagEnd);
}

namespace {

struct InFile {
  FILE *fd = nullptr;
  ~InFile() {
    if (fd) fclose(fd);
  }
};

// Reads n bytes, false when the file ends first.
bool ReadBytes(FILE *fd, uint8_t *dst, size_t n) { return fread(dst, 1, n, fd) == n; }

bool ReadU16Table(FILE *fd, int32_t *dst) {
  uint8_t b[128];
  if (!ReadBytes(fd, b, 128)) return false;
  for (int k = 0; k < 64; k++) dst[k] = b[2 * k] | b[2 * k + 1] << 8;
  return true;
}

bool ReadS16Table(FILE *fd, int16_t *dst) {
  uint8_t b[128];
  if (!ReadBytes(fd, b, 128)) return false;
  for (int k = 0; k < 64; k++) dst[k] = int16_t(uint16_t(b[2 * k] | b[2 * k + 1] << 8));
  return true;
}

bool ReadTag(FILE *fd, uint32_t *tag) {
  uint8_t b[4];
  if (!ReadBytes(fd, b, 4)) return false;
  *tag = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

}  // namespace

std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedImage(const char *path) {
  InFile in;
  in.fd = fopen(path, "rb");
  if (!in.fd) {
    printf("cannot open %s: %s\n", path, strerror(errno));
    return nullptr;
  }
  return ZQTX_ReadEncodedStream(in.fd, path);
}

std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedStream(FILE *fd, const char *path) {
  auto img = std::unique_ptr<ZQTX_Image>(new (std::nothrow) ZQTX_Image());
  if (!img) {
    printf("out of memory reading %s\n", path);
    return nullptr;
  }
  // What is left of the file bounds every length read from it.
  int64_t file_size = -1;
  long start = ftell(fd);
  if (start >= 0 && fseek(fd, 0, SEEK_END) == 0) {
    file_size = ftell(fd);
    if (fseek(fd, start, SEEK_SET) != 0) {
      printf("decode: %s: cannot seek\n", path);
      return nullptr;
    }
  }

  uint32_t magic = ReadInt32(fd);
  if (magic != kMagic) {
    printf("decode: bad file %X\n", magic);
    return nullptr;
  }
  if (ReadInt32(fd) != kLayout) {
    printf("decode: unrecognized layout\n");
    return nullptr;
  }
  for (int k = 0; k < 128; k++) {
    img->cbt[k] = 0;
    img->bbt[k] = 12;
  }
  ZQTX_ChecksumSeen checksum;
  for (;;) {
    uint32_t tag = 0, word = 0;
    bool ok = ReadTag(fd, &tag);
    if (ok && tag == kTagEnd) {
      uint32_t want = 0, got = 0;
      if (!ZQTX_ChecksumHolds(checksum, img->data.get(), size_t(img->data_size), &want, &got)) {
        printf("decode: %s: the coded stream is damaged (checksum %08X, the file says %08X)\n",
               path, got, want);
        return nullptr;
      }
      return img;
    }
    if (!ok) {
    } else if (ZQTX_ReadChecksumTag(tag, &checksum)) {
    } else if (tag == kTagEnc) {
      ok = ReadTag(fd, &word);
      if (ok && word != kEncDCTA) {
        printf("unknown encoding\n");
        return nullptr;
      }
    } else if (tag == kTagClrs) {
      ok = ReadTag(fd, &word);
      if (ok && !ZQTX_IsColorspace(word)) {
        printf("unknown colorspace\n");
        return nullptr;
      }
      img->colorspace = word;
    } else if (tag == kTagSize) {
      uint8_t b[4];
      ok = ReadBytes(fd, b, 4);
      img->width = b[0] | b[1] << 8;
      img->height = b[2] | b[3] << 8;
    } else if (tag == kTagFlag) {
      ok = ReadTag(fd, &word);
      img->flags = int32_t(word);
    } else if (tag == kTagQtab) {
      ok = ReadU16Table(fd, img->qtab);
      memcpy(img->qtab + 64, img->qtab, 64 * sizeof(int32_t));
    } else if (tag == kTagQtuv) {
      ok = ReadU16Table(fd, img->qtab + 64);
    } else if (tag == kTagCbty) {
      ok = ReadS16Table(fd, img->cbt);
    } else if (tag == kTagCbtc) {
      ok = ReadS16Table(fd, img->cbt + 64);
    } else if (tag == kTagBbty) {
      ok = ReadBytes(fd, img->bbt, 64);
    } else if (tag == kTagBbtc) {
      ok = ReadBytes(fd, img->bbt + 64, 64);
    } else if (tag == kTagData) {
      ok = ReadTag(fd, &word);
      if (ok) {
        int64_t left = file_size >= 0 ? file_size - int64_t(ftell(fd)) : INT32_MAX;
        if (int64_t(word) > left || word > uint32_t(INT32_MAX)) {
          printf("decode: %s: data length %u exceeds the %lld bytes left in the file\n", path,
                 word, (long long)(left > 0 ? left : 0));
          return nullptr;
        }
        img->data = ZQTX_Alloc<uint8_t>(word);
        if (!img->data) {
          printf("decode: %s: out of memory for %u bytes of data\n", path, word);
          return nullptr;
        }
        img->data_size = int32_t(word);
        ok = ReadBytes(fd, img->data.get(), word);
      }
    }
    // Any other tag: only its own four bytes are consumed.
    if (!ok) {
      printf("decode: %s: file ends before its END tag\n", path);
      return nullptr;
    }
  }
}
