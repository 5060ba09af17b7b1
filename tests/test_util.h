// Helpers shared by the tests: temporary folders, files, running the program.
#ifndef ZQTX_TESTS_TEST_UTIL_H
#define ZQTX_TESTS_TEST_UTIL_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zqtx_test {

typedef std::vector<uint8_t> Bytes;

// A fresh folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/zqtx_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string File(const std::string &name) const { return (path / name).string(); }
};

inline void WriteFile(const std::string &path, const Bytes &data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

inline Bytes ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

inline std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct RunResult {
  int status;          // exit status 0..255
  std::string output;  // standard output
};

// Runs the built program with the arguments; standard error is not captured,
// so anything the program wrote there would be lost from the comparison.
inline RunResult RunZqtx(const std::vector<std::string> &args) {
  std::string cmd = Quote(ZQTX_PROGRAM);
  for (const std::string &a : args) cmd += " " + Quote(a);
  RunResult r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string FirstLine(const std::string &s) { return s.substr(0, s.find('\n')); }

// A TGA file: 18-byte header, an optional ID, then the pixel bytes as given.
inline Bytes MakeTga(int width, int height, int depth, const Bytes &pixel_bytes,
                     int descriptor = 0, int image_type = 2, int cmap_type = 0,
                     const Bytes &id = Bytes()) {
  Bytes f(18 + id.size() + pixel_bytes.size(), 0);
  f[0] = uint8_t(id.size());
  f[1] = uint8_t(cmap_type);
  f[2] = uint8_t(image_type);
  f[12] = uint8_t(width);
  f[13] = uint8_t(width >> 8);
  f[14] = uint8_t(height);
  f[15] = uint8_t(height >> 8);
  f[16] = uint8_t(depth);
  f[17] = uint8_t(descriptor);
  for (size_t i = 0; i < id.size(); i++) f[18 + i] = id[i];
  for (size_t i = 0; i < pixel_bytes.size(); i++) f[18 + id.size() + i] = pixel_bytes[i];
  return f;
}

// A deterministic picture of R, G, B, A pixels with some structure.
inline Bytes MakePicture(int width, int height, bool varied_alpha) {
  Bytes px(size_t(width) * height * 4);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t *p = &px[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = uint8_t(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = uint8_t((x * 7 + y * 13) & 0xFF);
      p[3] = varied_alpha ? uint8_t((x + y) * 8) : 255;
    }
  return px;
}

// Memory pixels (R, G, B, A) to 32-bit TGA file bytes (B, G, R, A), bottom row first.
inline Bytes TgaFromPixels(int width, int height, const Bytes &rgba) {
  Bytes body(rgba.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    body[i] = rgba[i + 2];
    body[i + 1] = rgba[i + 1];
    body[i + 2] = rgba[i];
    body[i + 3] = rgba[i + 3];
  }
  return MakeTga(width, height, 32, body, 8);
}

inline std::string SharedImage(const std::string &name) {
  return std::string(ZQTX_SHARED_IMAGES) + "/" + name;
}

// What a test that skips without the reference pictures says; the line
// ctest prints after the run counts the tests that said it.
constexpr const char *kNeedsSharedImages = "needs the reference pictures in ../shared/images";

}  // namespace zqtx_test

#endif
