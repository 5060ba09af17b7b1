/*
 * Prints one line on stdout for a library failure, choosing the wording by the error's detail code
 * and filling in the numbers the error carries. Each case returns after its line, and a detail
 * without a case falls back on the library's message.
 */
#include "programs/zqtx/lines.h"

#include <cstdio>

void ZQTX_PrintFailure(const zqtx_error &e, const char *input) {
  // What the numbers mean depends on the detail: for a data length v[0] is the length stated and
  // v[1] the bytes left, for a checksum v[0] is the sum found and v[1] the one in the file.
  const uint32_t *v = e.value;
  switch (e.detail) {
    case ZQTX_DETAIL_MAGIC:
      // The casts give printf the unsigned int that %X and %u expect, whatever type uint32_t is.
      printf("decode: bad file %X\n", unsigned(v[0]));
      return;
    case ZQTX_DETAIL_LAYOUT:
      printf("decode: unrecognized layout\n");
      return;
    case ZQTX_DETAIL_ENCODING:
      printf("unknown encoding\n");
      return;
    case ZQTX_DETAIL_COLORSPACE:
      printf("unknown colorspace\n");
      return;
    case ZQTX_DETAIL_NO_END:
      printf("decode: %s: file ends before its END tag\n", input);
      return;
    case ZQTX_DETAIL_DATA_LENGTH:
      printf("decode: %s: data length %u exceeds the %u bytes left in the file\n", input,
             unsigned(v[0]), unsigned(v[1]));
      return;
    case ZQTX_DETAIL_CHECKSUM:
      printf("decode: %s: the coded stream is damaged (checksum %08X, the file says %08X)\n", input,
             unsigned(v[0]), unsigned(v[1]));
      return;
    case ZQTX_DETAIL_FILE_CHECKSUM:
      printf("decode: %s: the file is damaged (checksum %08X, the file says %08X)\n", input,
             unsigned(v[0]), unsigned(v[1]));
      return;
    case ZQTX_DETAIL_NO_DATA:
      printf("decode: %s: the file holds no coded data\n", input);
      return;
    case ZQTX_DETAIL_SIZE:
      printf("decode: %s: picture of %u x %u pixels is too large\n", input, unsigned(v[0]),
             unsigned(v[1]));
      return;
    case ZQTX_DETAIL_DEPTH:
      printf("decode: bad bit depth %u at position %u\n", unsigned(v[0]), unsigned(v[1]));
      return;
    case ZQTX_DETAIL_STREAM_ENDS:
      printf("decode: coded data ends early (data length %u)\n", unsigned(v[0]));
      return;
    default:
      printf("%s\n", e.message);
  }
}

