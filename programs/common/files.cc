/*
 * Reads whole inputs into memory and writes whole outputs, with "-" standing for the standard
 * streams. Outputs are compared with the run's inputs by device and inode, so an input is
 * recognized under another name or through a link. A named output goes through Files_Open,
 * FileOut_Write and FileOut_Commit in that order, while standard output is written directly.
 */
#include "programs/common/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "imageio/file_out.h"

// A failed stat leaves found false, and such an id equals no other, so an output that does not
// exist yet matches no input.
FileId Files_Id(const std::string &path) {
  FileId id;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    id.found = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

FileId Files_IdOfStream(FILE *fd) {
  FileId id;
  struct stat st;
  // Only a regular file can be overwritten; pipes and terminals are apart.
  if (fstat(fileno(fd), &st) == 0 && S_ISREG(st.st_mode)) {
    id.found = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

bool Files_Read(const std::string &path, std::vector<uint8_t> *data, std::string *error,
                const ReadLimits &limits) {
  data->clear();
  bool is_stdin = path == "-";
  FILE *fd = is_stdin ? stdin : fopen(path.c_str(), "rb");
  if (!fd) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  struct stat st;
  bool failed = false, too_long = false, no_memory = false;
  int err = 0;
  // On some systems a directory opens for reading and fails only at the first read; asking here
  // gives a clear line.
  if (fstat(fileno(fd), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!is_stdin) fclose(fd);
    *error = "is a directory";
    return false;
  }
  try {
    const size_t kPiece = size_t(1) << 16;
    // Room for the whole file and the piece that finds its end, so that the
    // bytes are never moved.
    if (S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= limits.max_bytes)
      data->reserve(size_t(st.st_size) + kPiece);
    bool asked = !limits.worth_reading;
    for (;;) {
      // Grow by a piece, fill it, cut back to what arrived. A regular file of 100000 bytes yields
      // 65536, 34464 and then 0 bytes, and the last resize needs exactly the 165536 bytes
      // reserved.
      size_t at = data->size();
      data->resize(at + kPiece);
      size_t n = fread(data->data() + at, 1, kPiece, fd);
      data->resize(at + n);
      // A short read alone does not settle the question; it waits for a full piece or the end of
      // the input. An empty input is asked about with size 0.
      if (!asked && (data->size() >= kPiece || n == 0)) {
        asked = true;
        // Not a failure in itself: without a read error the function returns true with the bytes
        // read so far.
        if (!limits.worth_reading(data->data(), data->size())) break;
      }
      // Checked after each piece, so *data exceeds the limit by at most one piece; an input of
      // exactly max_bytes passes.
      if (data->size() > limits.max_bytes) {
        too_long = true;
        break;
      }
      if (n == 0) break;
    }
    failed = ferror(fd);
    // Saved before fclose, which may change errno.
    err = errno;
  } catch (const std::bad_alloc &) {
    no_memory = true;
  }
  if (!is_stdin) fclose(fd);
  if (no_memory || too_long) {
    // The swap gives the memory back; clear() would keep it allocated.
    std::vector<uint8_t>().swap(*data);
    *error = no_memory ? "out of memory" : "the input is longer than " +
                                             std::to_string(limits.max_bytes) +
                                             " bytes, more than any file it can be";
    return false;
  }
  if (failed) {
    *error = std::string("cannot read: ") + strerror(err);
    return false;
  }
  return true;
}

bool Files_Write(const std::string &path, const std::vector<uint8_t> &data,
                 const std::vector<FileId> &inputs, std::string *error, bool no_replace) {
  return Files_Write(path, data.data(), data.size(), inputs, error, no_replace);
}

bool Files_Write(const std::string &path, const uint8_t *data, size_t size,
                 const std::vector<FileId> &inputs, std::string *error, bool no_replace) {
  if (path == "-") {
    // Standard output may be one of the inputs (1<>input, >>input): it
    // would overwrite it.
    FileId out = Files_IdOfStream(stdout);
    for (const FileId &in : inputs) {
      if (out == in) {
        *error = "standard output is one of the inputs; it is not written";
        return false;
      }
    }
    if (size > 0 && fwrite(data, 1, size, stdout) != size) {
      *error = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    // fwrite may only have filled the buffer, so an error such as a full disk can first show here.
    if (fflush(stdout) != 0) {
      *error = std::string("cannot write to standard output: ") + strerror(errno);
      return false;
    }
    return true;
  }
  FileOut out;
  if (!Files_Open(path, inputs, &out, error, no_replace)) return false;
  FileOut_Write(&out, data, size);
  return FileOut_Commit(&out);
}

bool Files_Open(const std::string &path, const std::vector<FileId> &inputs, FileOut *out,
                std::string *error, bool no_replace) {
  FileId target = Files_Id(path);
  for (const FileId &in : inputs) {
    if (target == in) {
      *error = "the output " + path + " is one of the inputs; it is not replaced";
      return false;
    }
  }
  // Set before the open so that its failure can be reported too. out keeps the pointer, so *error
  // must live until the commit.
  out->message = error;
  out->no_replace = no_replace;
  return FileOut_Open(out, path.c_str());
}

bool Files_IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Files_Exists(const std::string &path) {
  struct stat st;
  return path != "-" && lstat(path.c_str(), &st) == 0;
}

uint64_t Files_Size(const std::string &path) {
  struct stat st;
  // stat follows links, so a link to a regular file gives the size of that file.
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint64_t(st.st_size);
}

std::string Files_Stem(const std::string &path) {
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  // A dot at the start is part of the name: ".profile" stays whole. Dots in directory names do not
  // count, as only the last component is searched.
  if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  return base;
}

std::string Files_Join(const std::string &dir, const std::string &name) {
  // An empty dir must not produce "/name", which would point at the root.
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}
