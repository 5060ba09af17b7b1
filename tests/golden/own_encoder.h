// The own encoder's golden rows: which pictures under which settings, and
// how a row's two sums are made, shared by the test that checks the table
// (golden_test.cc) and the program that prints it (tools/own_sums.cc).
#ifndef ZQTX_TESTS_GOLDEN_OWN_ENCODER_H
#define ZQTX_TESTS_GOLDEN_OWN_ENCODER_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/tga.h"
#include "support/sha256.h"
#include "zqtx/zqtx.h"

namespace zqtx_own {

// The pictures, in the repository: the sample and the project's own.
struct Picture {
  const char *folder;  // under the source tree
  const char *name;
};
const Picture kPictures[] = {
    {"samples", "rose_crop.tga"},
    {"tests/pictures", "dune.tga"},
    {"tests/pictures", "bark.tga"},
    {"tests/pictures", "slate.tga"},
};

// The settings, as words: qN the quality; halved, full (chroma; else the
// library's automatic choice); opaque (no alpha); grey (no chroma); psnr
// (tune ZQTX_TUNE_PSNR).
const char *const kSettings[] = {
    "q85", "q50 halved", "q92 full", "q20", "q100 full", "q70 opaque", "q85 grey",
    "q85 psnr", "q60 full psnr",
};

// The options for a settings line; false for a word it does not know.
inline bool Options(const std::string &line, zqtx_encode_options *o) {
  zqtx_encode_options_init(o);
  std::istringstream in(line);
  for (std::string w; in >> w;) {
    if (w.size() > 1 && w[0] == 'q')
      o->quality = atof(w.c_str() + 1);
    else if (w == "halved")
      o->downsample_chroma = 1;
    else if (w == "full")
      o->downsample_chroma = 0;
    else if (w == "opaque")
      o->keep_alpha = 0;
    else if (w == "grey")
      o->keep_chroma = 0;
    else if (w == "psnr")
      o->tune = ZQTX_TUNE_PSNR;
    else
      return false;
  }
  return true;
}

// A TGA's pixels, rows top first; empty when it does not load.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

inline Pixels Load(const std::string &path) {
  Pixels p;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return p;
  int w = 0, h = 0;
  std::unique_ptr<uint8_t[]> px = Img_LoadTGA(f, &w, &h, path.c_str(), 1);
  fclose(f);
  if (!px) return p;
  p.w = w;
  p.h = h;
  p.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)  // the reader gives the bottom row first
    memcpy(&p.rgba[size_t(y) * w * 4], px.get() + size_t(h - 1 - y) * w * 4, size_t(w) * 4);
  return p;
}

// The SHA-256 of the file the library's default encoder writes for these
// pixels and settings, and of the pixels it decodes back; an error text
// instead of the first when a call fails.
struct Sums {
  std::string coded, decoded, error;
};

inline Sums Make(const Pixels &p, const std::string &settings) {
  Sums s;
  zqtx_encode_options o;
  if (!Options(settings, &o)) {
    s.error = "unknown settings: " + settings;
    return s;
  }
  uint8_t *file = nullptr;
  size_t size = 0;
  zqtx_status st = zqtx_encode_rgba(p.rgba.data(), uint32_t(p.w), uint32_t(p.h),
                                    size_t(p.w) * 4, &o, &file, &size);
  if (st != ZQTX_OK) {
    s.error = std::string("encode: ") + zqtx_status_string(st);
    return s;
  }
  s.coded = zqtx_test::Sha256Hex(file, size);
  uint8_t *px = nullptr;
  uint32_t w = 0, h = 0;
  st = zqtx_decode_rgba(file, size, nullptr, &px, &w, &h);
  zqtx_free(file);
  if (st != ZQTX_OK) {
    s.error = std::string("decode: ") + zqtx_status_string(st);
    return s;
  }
  s.decoded = zqtx_test::Sha256Hex(px, size_t(w) * h * 4);
  zqtx_free(px);
  return s;
}

}  // namespace zqtx_own

#endif
