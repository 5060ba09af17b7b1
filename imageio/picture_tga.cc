// TGA of every kind people meet for photographs: true colour of 24 or 32
// bits and 8-bit grey, uncompressed (types 2, 3) or run-length (10, 11), rows
// in either vertical order and either horizontal direction. A colour map that
// comes with a true-colour picture is skipped. Colour-mapped pictures and
// 15/16-bit pixels are refused.
//
// Header (18 bytes, two-byte fields little-endian):
//   0 ID length | 1 colour-map type | 2 image type | 3 first map entry (2)
//   5 map length (2) | 7 map entry bits | 8..11 origin | 12 width | 14 height
//   16 pixel depth | 17 descriptor (bits 0-3 alpha bits, 4 right to left,
//   5 top row first). Then the ID, the colour map, the pixels B, G, R[, A].
#include <cstring>

#include "imageio/picture.h"

namespace {

// Unpacks the run-length packets of n pixels of bpp bytes into out; false
// when the data ends first.
bool Unpack(const uint8_t *s, const uint8_t *end, size_t n, size_t bpp, uint8_t *out) {
  size_t done = 0;
  while (done < n) {
    if (s >= end) return false;
    uint8_t head = *s++;
    size_t count = size_t(head & 0x7F) + 1;
    if (count > n - done) count = n - done;  // a packet may not cross the picture's end
    if (head & 0x80) {
      if (size_t(end - s) < bpp) return false;
      for (size_t i = 0; i < count; i++) memcpy(out + (done + i) * bpp, s, bpp);
      s += bpp;
    } else {
      if (size_t(end - s) < count * bpp) return false;
      memcpy(out + done * bpp, s, count * bpp);
      s += count * bpp;
    }
    done += count;
  }
  return true;
}

}  // namespace

bool Picture_ReadTGA(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels) {
  if (size < 18) {
    *error = "TGA header is incomplete";
    return false;
  }
  const uint8_t *h = data;
  int id_length = h[0], cmap_type = h[1], type = h[2];
  size_t cmap_length = size_t(h[5] | h[6] << 8);
  int cmap_bits = h[7];
  uint32_t width = uint32_t(h[12] | h[13] << 8), height = uint32_t(h[14] | h[15] << 8);
  int depth = h[16], descriptor = h[17];
  if (type == 1 || type == 9 || cmap_type > 1) {
    *error = "colour-mapped TGA files are not supported";
    return false;
  }
  bool rle = type == 10 || type == 11;
  bool grey = type == 3 || type == 11;
  if (!(type == 2 || type == 3 || type == 10 || type == 11)) {
    *error = "TGA image type " + std::to_string(type) + " is not supported";
    return false;
  }
  if (grey ? depth != 8 : (depth != 24 && depth != 32)) {
    *error = "TGA of " + std::to_string(depth) + " bits per pixel is not supported (" +
             (grey ? "grey takes 8" : "true colour takes 24 or 32") + ")";
    return false;
  }
  if (!Picture_SizeAllowed(width, height, max_pixels, error)) return false;
  size_t bpp = size_t(depth / 8);
  size_t pos = 18 + size_t(id_length);
  if (cmap_type == 1) pos += cmap_length * size_t((cmap_bits + 7) / 8);
  if (pos > size) {
    *error = "file ends inside its image ID or colour map";
    return false;
  }
  size_t n = size_t(width) * height;
  std::vector<uint8_t> raw;
  const uint8_t *px = data + pos;
  if (rle) {
    // A packet of 1 + bpp bytes gives at most 128 pixels: a short file that
    // declares a huge picture is refused before the buffers exist.
    if (uint64_t(size - pos) * 128 < uint64_t(n) * (1 + bpp)) {
      *error = "file ends inside its run-length data";
      return false;
    }
    raw.resize(n * bpp);
    if (!Unpack(data + pos, data + size, n, bpp, raw.data())) {
      *error = "file ends inside its run-length data";
      return false;
    }
    px = raw.data();
  } else if (size - pos < n * bpp) {
    *error = "file ends inside its pixel data (" + std::to_string(size - pos) + " of " +
             std::to_string(n * bpp) + " bytes)";
    return false;
  }
  pic->width = width;
  pic->height = height;
  pic->grey = grey;
  pic->has_alpha = bpp == 4;
  pic->rgba.resize(n * 4);
  bool top_first = descriptor & 0x20;
  bool right_to_left = descriptor & 0x10;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t *s = px + size_t(top_first ? y : height - 1 - y) * width * bpp;
    uint8_t *d = pic->rgba.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; x++) {
      const uint8_t *p = s + size_t(right_to_left ? width - 1 - x : x) * bpp;
      uint8_t *q = d + size_t(x) * 4;
      if (grey) {
        q[0] = q[1] = q[2] = p[0];
        q[3] = 255;
      } else {
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = bpp == 4 ? p[3] : 255;
      }
    }
  }
  return true;
}
