// Helpers for the tests of the public interface: pictures top first, as the
// simple API takes them, and the program's files.
#ifndef ZQTX_TESTS_API_API_TEST_UTIL_H
#define ZQTX_TESTS_API_API_TEST_UTIL_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/tga.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace zqtx_test {

// Pixels R, G, B, A, rows top first, packed.
struct TopFirst {
  uint32_t w = 0, h = 0;
  Bytes rgba;
  bool operator==(const TopFirst &o) const { return w == o.w && h == o.h && rgba == o.rgba; }
};

// Rows in the other order (bottom first <-> top first).
inline Bytes FlipRows(const Bytes &px, uint32_t w, uint32_t h) {
  Bytes out(px.size());
  size_t row = size_t(w) * 4;
  for (uint32_t r = 0; r < h; r++)
    std::memcpy(out.data() + r * row, px.data() + (h - 1 - r) * row, row);
  return out;
}

// A TGA as the program reads it, top first; empty when it does not load.
inline TopFirst LoadTgaTopFirst(const std::string &path) {
  TopFirst p;
  FILE *fd = fopen(path.c_str(), "rb");
  if (!fd) return p;
  int w = 0, h = 0;
  std::unique_ptr<uint8_t[]> px = Img_LoadTGA(fd, &w, &h, path.c_str());
  fclose(fd);
  if (!px) return p;
  p.w = uint32_t(w);
  p.h = uint32_t(h);
  p.rgba = FlipRows(Bytes(px.get(), px.get() + size_t(w) * h * 4), p.w, p.h);
  return p;
}

// The same picture top first from MakePicture's bottom-first pixels.
inline TopFirst SyntheticPicture(uint32_t w, uint32_t h, bool varied_alpha) {
  TopFirst p;
  p.w = w;
  p.h = h;
  p.rgba = FlipRows(MakePicture(int(w), int(h), varied_alpha), w, h);
  return p;
}

// Encodes through the simple API; empty on failure.
inline Bytes ApiEncode(const TopFirst &p, const zqtx_encode_options *o) {
  uint8_t *out = nullptr;
  size_t size = 0;
  if (zqtx_encode_rgba(p.rgba.data(), p.w, p.h, size_t(p.w) * 4, o, &out, &size) != ZQTX_OK)
    return Bytes();
  Bytes f(out, out + size);
  zqtx_free(out);
  return f;
}

// The encoder's own choices at a quality given as a fraction of one (the
// library's quality / 100), chroma halved or not.
inline zqtx_encode_options Own(float quality, bool halve = true) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.quality = 100.0 * double(quality);
  o.downsample_chroma = halve;
  o.exact = 0;
  return o;
}

inline TopFirst ApiDecode(const Bytes &file) {
  TopFirst p;
  uint8_t *px = nullptr;
  if (zqtx_decode_rgba(file.data(), file.size(), nullptr, &px, &p.w, &p.h) != ZQTX_OK) return p;
  p.rgba.assign(px, px + size_t(p.w) * p.h * 4);
  zqtx_free(px);
  return p;
}

}  // namespace zqtx_test

#endif
