// Whole input files in memory. A regular file is read at once, its size
// known; anything else (a pipe, /dev/stdin, a terminal) is read in pieces
// that grow with what actually arrives, so a few bytes that declare a huge
// length never make the reader allocate that length.
#ifndef ZQTX_IMAGEIO_FILE_IN_H
#define ZQTX_IMAGEIO_FILE_IN_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct FileIn {
  std::unique_ptr<uint8_t[]> bytes;  // never null once read, even for an empty input
  size_t size = 0;
};

// Reads from the stream's position to its end. A read error ends the input
// where it happened, as the end of the file does. False only when memory
// runs out.
bool FileIn_ReadStream(FILE *fd, FileIn *in);

// Opens the path and reads it whole. Prints one line and returns false when
// it cannot be opened or memory runs out.
bool FileIn_ReadPath(const char *path, FileIn *in);

#endif
