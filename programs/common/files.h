// Reading whole inputs and writing whole outputs for the programs: "-" is
// standard input or output; a file is written through a temporary file and
// renamed into place (FileOut), and never over one of the run's inputs.
#ifndef ZQTX_PROGRAMS_COMMON_FILES_H
#define ZQTX_PROGRAMS_COMMON_FILES_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Reads the whole file, or standard input for "-". Returns false with one
// line in *error.
bool Files_Read(const std::string &path, std::vector<uint8_t> *data, std::string *error);

// Writes the bytes to path, or standard output for "-". Refuses a path that
// names one of the inputs. Returns false with one line in *error, and
// nothing is left at the path then.
bool Files_Write(const std::string &path, const std::vector<uint8_t> &data,
                 const std::vector<FileId> &inputs, std::string *error);

bool Files_IsDirectory(const std::string &path);
// The size in bytes of a regular file; 0 for anything else ("-", a pipe, a
// missing file).
uint64_t Files_Size(const std::string &path);
// "dir/photo.png" -> "photo"; "archive.tar.gz" -> "archive.tar".
std::string Files_Stem(const std::string &path);
// "dir" + "name.zqtx" with one slash between.
std::string Files_Join(const std::string &dir, const std::string &name);

#endif
