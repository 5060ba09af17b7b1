// Runs the library's simple C calls on raw pixel files, so that the Python
// tests can hold the module's results against the C interface's own.
//
//   zqtx_capi_probe encode IN.rgba WIDTH HEIGHT OUT.zqtx [-q Q] [-nds] [-nuv] [-na] [-exact] [-t N]
//   zqtx_capi_probe decode IN.zqtx OUT.rgba      (prints "WIDTH HEIGHT")
//
// Raw pixel files hold R, G, B, A bytes, rows top first, tightly packed.
// Exit status 0 on success; otherwise the status is printed and the exit
// status is 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zqtx/zqtx.h"

namespace {

bool ReadAll(const char *path, std::vector<uint8_t> *out) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteAll(const char *path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

int Fail(const char *what, zqtx_status st) {
  std::printf("%s: status %d: %s\n", what, int(st), zqtx_status_string(st));
  return 1;
}

int Usage() {
  std::printf("usage: zqtx_capi_probe encode IN.rgba W H OUT.zqtx [options] | decode IN.zqtx OUT.rgba\n");
  return 2;
}

int Encode(int argc, char **argv) {
  if (argc < 6) return Usage();
  std::vector<uint8_t> pixels;
  if (!ReadAll(argv[2], &pixels)) return Usage();
  uint32_t w = uint32_t(std::strtoul(argv[3], nullptr, 10));
  uint32_t h = uint32_t(std::strtoul(argv[4], nullptr, 10));
  if (pixels.size() != size_t(w) * h * 4) {
    std::printf("encode: %zu bytes is not %u x %u pixels\n", pixels.size(), w, h);
    return 1;
  }
  zqtx_encode_options opts;
  zqtx_encode_options_init(&opts);
  for (int i = 6; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-q" && i + 1 < argc) opts.quality = std::atof(argv[++i]);
    else if (a == "-t" && i + 1 < argc) opts.threads = std::atoi(argv[++i]);
    else if (a == "-nds") opts.downsample_chroma = 0;
    else if (a == "-ds") opts.downsample_chroma = 1;
    else if (a == "-nuv") opts.keep_chroma = 0;
    else if (a == "-na") opts.keep_alpha = 0;
    else if (a == "-exact") opts.exact = 1;
    else if (a == "-psnr") opts.tune = ZQTX_TUNE_PSNR;
    else return Usage();
  }
  uint8_t *file = nullptr;
  size_t size = 0;
  zqtx_status st = zqtx_encode_rgba(pixels.data(), w, h, size_t(w) * 4, &opts, &file, &size);
  if (st != ZQTX_OK) return Fail("encode", st);
  bool ok = WriteAll(argv[5], file, size);
  zqtx_free(file);
  return ok ? 0 : 1;
}

int Decode(int argc, char **argv) {
  if (argc != 4) return Usage();
  std::vector<uint8_t> data;
  if (!ReadAll(argv[2], &data)) return Usage();
  uint8_t *rgba = nullptr;
  uint32_t w = 0, h = 0;
  zqtx_status st = zqtx_decode_rgba(data.data(), data.size(), nullptr, &rgba, &w, &h);
  if (st != ZQTX_OK) return Fail("decode", st);
  bool ok = WriteAll(argv[3], rgba, size_t(w) * h * 4);
  zqtx_free(rgba);
  std::printf("%u %u\n", w, h);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "encode") == 0) return Encode(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return Decode(argc, argv);
  return Usage();
}
