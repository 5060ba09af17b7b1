#include "imageio/file_in.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr size_t kFirstPiece = size_t(1) << 16;

// Bytes left from the position of a regular file, 0 when unknown.
size_t KnownSize(FILE *fd) {
  struct stat st;
  int no = fileno(fd);
  if (no < 0 || fstat(no, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  long here = ftell(fd);
  if (here < 0 || st.st_size < here) return 0;
  return size_t(st.st_size - here);
}

}  // namespace

bool FileIn_ReadStream(FILE *fd, FileIn *in) {
  // One byte more than a regular file holds, so that its end is seen by
  // the first read; a file that grows meanwhile takes the growing path.
  size_t cap = KnownSize(fd);
  cap = cap ? cap + 1 : kFirstPiece;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[cap]);
  if (!buf) return false;
  size_t size = 0;
  for (;;) {
    size_t got = fread(buf.get() + size, 1, cap - size, fd);
    size += got;
    if (size < cap) break;  // end of file or a read error
    size_t bigger = cap * 2;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[bigger]);
    if (!grown) return false;
    memcpy(grown.get(), buf.get(), size);
    buf = std::move(grown);
    cap = bigger;
  }
  in->bytes = std::move(buf);
  in->size = size;
  return true;
}

bool FileIn_ReadPath(const char *path, FileIn *in) {
  FILE *fd = fopen(path, "rb");
  if (!fd) {
    printf("cannot open %s: %s\n", path, strerror(errno));
    return false;
  }
  bool ok = FileIn_ReadStream(fd, in);
  fclose(fd);
  if (!ok) printf("out of memory reading %s\n", path);
  return ok;
}
