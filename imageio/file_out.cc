#include "imageio/file_out.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "formats/zqtx_file.h"

namespace {

void Report(FileOut *out, const char *what, const std::string &path, int err) {
  if (out->message) {
    *out->message = std::string(what) + " " + path + ": " + strerror(err);
  } else {
    printf("%s %s: %s\n", what, path.c_str(), strerror(err));
  }
}

}  // namespace

FileOut::~FileOut() { FileOut_Abort(this); }

bool FileOut_Open(FileOut *out, const char *path) {
  namespace fs = std::filesystem;
  out->path = path;
  out->temp_path.clear();
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  bool in_place = fs::exists(st) && !fs::is_regular_file(st);
  // A link to a file is followed, so that the file is replaced, not the link.
  out->final_path = out->path;
  if (!in_place && fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path real = fs::canonical(path, ec);
    if (!ec) out->final_path = real.string();
  }
  if (in_place) {
    out->fd = fopen(path, "wb");
  } else {
    // "x" refuses an existing file, so a name held by someone else is skipped.
    for (int i = 0; i < 100 && !out->fd; i++) {
      out->temp_path = out->final_path + ".tmp" + std::to_string(i);
      out->fd = fopen(out->temp_path.c_str(), "wbx");
      if (!out->fd && errno != EEXIST) break;
    }
  }
  if (!out->fd) {
    Report(out, "cannot create", path, errno);
    out->temp_path.clear();
    return false;
  }
  // A replaced file keeps its permissions.
  if (!out->temp_path.empty() && fs::is_regular_file(st))
    fs::permissions(out->temp_path, st.permissions(), ec);
  return true;
}

bool FileOut_Commit(FileOut *out) {
  if (!out->fd) return false;
  errno = 0;
  bool ok = !ferror(out->fd);
  if (fflush(out->fd) != 0) ok = false;
  int err = errno;
  if (fclose(out->fd) != 0) {
    ok = false;
    if (err == 0) err = errno;
  }
  out->fd = nullptr;
  if (!ok) {
    Report(out, "cannot write", out->path, err ? err : EIO);
    FileOut_Abort(out);
    return false;
  }
  if (!out->temp_path.empty()) {
    if (rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) {
      Report(out, "cannot write", out->path, errno);
      FileOut_Abort(out);
      return false;
    }
    out->temp_path.clear();
  }
  return true;
}

void FileOut_Abort(FileOut *out) {
  if (out->fd) {
    fclose(out->fd);
    out->fd = nullptr;
  }
  if (!out->temp_path.empty()) {
    remove(out->temp_path.c_str());
    out->temp_path.clear();
  }
}

bool ZQTX_WriteEncodedImage(const ZQTX_Image *img, const char *path) {
  FileOut out;
  if (!FileOut_Open(&out, path)) return false;
  ZQTX_WriteEncodedStream(img, out.fd);
  return FileOut_Commit(&out);
}
