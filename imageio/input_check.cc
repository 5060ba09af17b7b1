#include "imageio/input_check.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

// ---- POSIX: the identity of a file is its device and inode ----------------

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool directory;
};

bool IdentityOfStream(FILE *fd, FileIdentity *id) {
  struct stat st;
  if (fstat(fileno(fd), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino, S_ISDIR(st.st_mode)};
  return true;
}

bool IdentityOfPath(const char *path, FileIdentity *id) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *id = {st.st_dev, st.st_ino, S_ISDIR(st.st_mode)};
  return true;
}

// ---------------------------------------------------------------------------

}  // namespace

FILE *Input_Open(const char *path) {
  FILE *fd = fopen(path, "rb");
  if (!fd) {
    printf("cannot open %s: %s\n", path, strerror(errno));
    return nullptr;
  }
  // A directory opens for reading, but every read fails: say so now rather
  // than let the reader take it for an empty file.
  FileIdentity id;
  if (IdentityOfStream(fd, &id) && id.directory) {
    fclose(fd);
    printf("cannot open %s: %s\n", path, strerror(EISDIR));
    return nullptr;
  }
  return fd;
}

bool Input_IsSameFile(FILE *fd, const char *path) {
  FileIdentity a, b;
  return IdentityOfStream(fd, &a) && IdentityOfPath(path, &b) && a.device == b.device &&
         a.inode == b.inode;
}

FILE *Input_OpenApartFrom(const char *input, const char *output) {
  FILE *fd = Input_Open(input);
  if (fd && Input_IsSameFile(fd, output)) {
    fclose(fd);
    printf("%s and %s are the same file\n", input, output);
    return nullptr;
  }
  return fd;
}
