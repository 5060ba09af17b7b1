// Reading whole inputs and writing whole outputs for the programs: "-" is
// standard input or output; a file is written through a temporary file and
// renamed into place (FileOut), and never over one of the run's inputs.
#ifndef ZQTX_PROGRAMS_COMMON_FILES_H
#define ZQTX_PROGRAMS_COMMON_FILES_H

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "imageio/file_out.h"

// Device and inode of a file; found is false when it cannot be looked at.
struct FileId {
  bool found = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId &o) const {
    return found && o.found && dev == o.dev && ino == o.ino;
  }
};
// Follows symbolic links: a link to the input is the input.
FileId Files_Id(const std::string &path);
// The regular file an open stream reads or writes (not found for a pipe, a
// terminal or a device).
FileId Files_IdOfStream(FILE *fd);

// Bounds on reading an input, so that an endless one (/dev/zero, a pipe
// that never ends) is refused with a line instead of exhausting memory.
struct ReadLimits {
  uint64_t max_bytes = UINT64_MAX;  // a longer input is refused
  // Asked once about the first bytes (64 kB, or the whole input when it is
  // shorter): false stops the reading there, *data then holding those
  // bytes, for the caller to refuse them as what they are not.
  std::function<bool(const uint8_t *data, size_t size)> worth_reading;
};

// Reads the whole file, or standard input for "-". Returns false with one
// line in *error (memory that runs out is "out of memory").
bool Files_Read(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                const ReadLimits &limits = ReadLimits());

// Writes the bytes to path, or standard output for "-". Refuses a path that
// names one of the inputs; with no_replace, also anything at the path, up to
// the moment the file takes its name (see FileOut::no_replace). Returns false
// with one line in *error, and nothing is left at the path then.
bool Files_Write(const std::string &path, const std::vector<uint8_t> &data,
                 const std::vector<FileId> &inputs, std::string *error,
                 bool no_replace = false);
// Opens path for writing as Files_Write does, for a writer that writes
// as it goes and then commits (FileOut_Commit, whose line goes to *error);
// false with *error set when refused. Not for "-".
bool Files_Open(const std::string &path, const std::vector<FileId> &inputs, FileOut *out,
                std::string *error, bool no_replace = false);
// The same for size bytes at data.
bool Files_Write(const std::string &path, const uint8_t *data, size_t size,
                 const std::vector<FileId> &inputs, std::string *error,
                 bool no_replace = false);

bool Files_IsDirectory(const std::string &path);
// Whether anything is at the path: a file, a directory, a device, a symbolic
// link (even one to nothing). "-" is never there.
bool Files_Exists(const std::string &path);
// The size in bytes of a regular file; 0 for anything else ("-", a pipe, a
// missing file).
uint64_t Files_Size(const std::string &path);
// "dir/photo.png" -> "photo"; "archive.tar.gz" -> "archive.tar".
std::string Files_Stem(const std::string &path);
// "dir" + "name.zqtx" with one slash between.
std::string Files_Join(const std::string &dir, const std::string &name);

#endif
