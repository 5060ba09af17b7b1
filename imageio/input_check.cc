#include "imageio/input_check.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

#ifdef _WIN32

// ---- Windows: the identity of a file is its volume and file index ---------
// (stat gives every file the inode 0 there).

struct FileIdentity {
  DWORD volume;
  DWORD index_high, index_low;
  bool directory;
};

bool IdentityOfHandle(HANDLE h, FileIdentity *id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
  return true;
}

bool IdentityOfStream(FILE *fd, FileIdentity *id) {
  return IdentityOfHandle(HANDLE(_get_osfhandle(_fileno(fd))), id);
}

bool IdentityOfPath(const char *path, FileIdentity *id) {
  // No access asked, every sharing allowed; backup semantics open folders too.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool ok = IdentityOfHandle(h, id);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return ok;
}

bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

#else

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

bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.device == b.device && a.inode == b.inode;
}

#endif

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
  return IdentityOfStream(fd, &a) && IdentityOfPath(path, &b) && SameFile(a, b);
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
