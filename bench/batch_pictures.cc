// Makes a folder of many pictures for timing batches: crops and halvings of
// the reference pictures, of many sizes, written as PNG (most), PAM and TGA.
//
//   batch_pictures COUNT OUT_DIR PICTURE...
//
// The same arguments always give the same files. Built by bench/batch.sh
// against imageio's picture readers and writers.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/picture.h"

namespace {

bool Load(const char *path, Picture *pic) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string error;
  if (!Picture_Read(data.data(), data.size(), pic, &error)) {
    fprintf(stderr, "batch_pictures: %s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}

// Every pixel the mean of a 2 x 2 square.
Picture Halve(const Picture &p) {
  Picture h;
  h.width = p.width / 2;
  h.height = p.height / 2;
  h.has_alpha = p.has_alpha;
  h.rgba.resize(size_t(h.width) * h.height * 4);
  for (uint32_t y = 0; y < h.height; y++)
    for (uint32_t x = 0; x < h.width; x++)
      for (int c = 0; c < 4; c++) {
        const uint8_t *s = &p.rgba[(size_t(2 * y) * p.width + 2 * x) * 4 + size_t(c)];
        size_t row = size_t(p.width) * 4;
        h.rgba[(size_t(y) * h.width + x) * 4 + size_t(c)] = uint8_t((s[0] + s[4] + s[row] + s[row + 4] + 2) / 4);
      }
  return h;
}

Picture Crop(const Picture &p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  Picture c;
  c.width = w;
  c.height = h;
  c.has_alpha = p.has_alpha;
  c.rgba.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++)
    for (size_t i = 0; i < size_t(w) * 4; i++)
      c.rgba[size_t(y) * w * 4 + i] = p.rgba[(size_t(y0 + y) * p.width + x0) * 4 + i];
  return c;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: batch_pictures COUNT OUT_DIR PICTURE...\n");
    return 2;
  }
  int count = atoi(argv[1]);
  std::string dir = argv[2];
  std::vector<Picture> sources;
  for (int i = 3; i < argc; i++) {
    Picture p;
    if (!Load(argv[i], &p)) return 1;
    sources.push_back(p);
    // Halvings give more content per pixel, as smaller photographs have.
    while (sources.back().width >= 1000) sources.push_back(Halve(sources.back()));
  }
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int k = 0; k < count; k++) {
    const Picture &src = sources[size_t(k) % sources.size()];
    uint32_t w = std::min(src.width, 160 + next(900)), h = std::min(src.height, 120 + next(700));
    Picture c = Crop(src, next(src.width - w + 1), next(src.height - h + 1), w, h);
    PictureFormat format = k % 10 == 7 ? PictureFormat::kPAM : k % 10 == 9 ? PictureFormat::kTGA
                                                                              : PictureFormat::kPNG;
    std::vector<uint8_t> out;
    std::string error;
    if (!Picture_Write(c, format, &out, &error)) {
      fprintf(stderr, "batch_pictures: %s\n", error.c_str());
      return 1;
    }
    char name[64];
    snprintf(name, sizeof name, "/pic%03d.%s", k, Picture_FormatExtension(format));
    std::ofstream(dir + name, std::ios::binary).write(reinterpret_cast<const char *>(out.data()),
                                                       std::streamsize(out.size()));
  }
  return 0;
}
