// Small pictures made in the tests: PNG files of every colour type and depth
// through libpng's writer, JPEG files through libjpeg's compressor, PNM and
// TGA files byte by byte, and an independent libjpeg decode to compare with.
#ifndef ZQTX_TESTS_IMAGEIO_PICTURES_PICTURE_FIXTURES_H
#define ZQTX_TESTS_IMAGEIO_PICTURES_PICTURE_FIXTURES_H

#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

typedef std::vector<uint8_t> Bytes;

// A PNG of the given type and depth; samples holds width * height *
// channels values at that depth (palette indices for palette pictures),
// rows top first. palette is RGB triples, trns the raw tRNS values
// (alpha per palette entry, or one grey / RGB value at the bit depth).
struct PngSpec {
  uint32_t width, height;
  int color_type;  // PNG_COLOR_TYPE_*
  int depth;
  bool interlace = false;
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;
  std::vector<uint16_t> trns;
};

inline void PngWriteBytes(png_structp png, png_bytep p, png_size_t n) {
  Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), p, p + n);
}
inline void PngFlush(png_structp) {}

inline int PngChannels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGBA: return 4;
    default: return 1;  // palette
  }
}

inline Bytes MakePng(const PngSpec &s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, PngWriteBytes, PngFlush);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
    pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
  std::vector<png_byte> trns_alpha;
  png_color_16 trns_colour = {};
  if (!s.trns.empty()) {
    if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
      for (uint16_t v : s.trns) trns_alpha.push_back(png_byte(v));
      png_set_tRNS(png, info, trns_alpha.data(), int(trns_alpha.size()), nullptr);
    } else if (s.color_type == PNG_COLOR_TYPE_GRAY) {
      trns_colour.gray = s.trns[0];
      png_set_tRNS(png, info, nullptr, 0, &trns_colour);
    } else {
      trns_colour.red = s.trns[0];
      trns_colour.green = s.trns[1];
      trns_colour.blue = s.trns[2];
      png_set_tRNS(png, info, nullptr, 0, &trns_colour);
    }
  }
  png_write_info(png, info);
  // Pack each row at the bit depth, high bits first, 16-bit values high byte first.
  int ch = PngChannels(s.color_type);
  size_t row_bytes = (size_t(s.width) * size_t(ch) * size_t(s.depth) + 7) / 8;
  std::vector<Bytes> rows(s.height, Bytes(row_bytes, 0));
  std::vector<png_bytep> pointers;
  for (uint32_t y = 0; y < s.height; y++) {
    for (size_t i = 0; i < size_t(s.width) * size_t(ch); i++) {
      uint16_t v = s.samples[y * s.width * size_t(ch) + i];
      if (s.depth == 16) {
        rows[y][2 * i] = uint8_t(v >> 8);
        rows[y][2 * i + 1] = uint8_t(v);
      } else if (s.depth == 8) {
        rows[y][i] = uint8_t(v);
      } else {
        size_t bit = i * size_t(s.depth);
        rows[y][bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
      }
    }
    pointers.push_back(rows[y].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegErr {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
inline void JpegFail(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr *>(c->err)->jump, 1); }
inline void JpegQuiet(j_common_ptr, int) {}

// A JPEG of width x height samples of `components` (1 grey, 3 RGB, 4 CMYK,
// which libjpeg stores as YCCK unless `stored` says JCS_CMYK; both with an
// Adobe marker, the samples as given).
inline Bytes MakeJpeg(uint32_t width, uint32_t height, int components, const Bytes &samples,
                      bool progressive = false, int quality = 95,
                      J_COLOR_SPACE stored = JCS_UNKNOWN) {
  jpeg_compress_struct c;
  JpegErr err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegFail;
  unsigned char *mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    free(mem);
    return Bytes();
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(c.next_scanline) * width * size_t(components));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  return out;
}

// libjpeg's own RGBA of a JPEG (grey spread to R = G = B), for comparison.
inline Bytes DecodeJpegRgba(const Bytes &file) {
  jpeg_decompress_struct d;
  JpegErr err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegFail;
  err.pub.emit_message = JpegQuiet;
  Bytes out;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return Bytes();
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  int ch = d.output_components;
  Bytes row(size_t(d.output_width) * size_t(ch));
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&d, &r, 1);
    for (uint32_t x = 0; x < d.output_width; x++) {
      const uint8_t *s = row.data() + size_t(x) * size_t(ch);
      out.push_back(s[0]);
      out.push_back(ch == 1 ? s[0] : s[1]);
      out.push_back(ch == 1 ? s[0] : s[2]);
      out.push_back(255);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// A picture with something in every channel: a colour ramp, a soft alpha
// edge and a few hard edges.
inline Bytes TestRgba(uint32_t w, uint32_t h, bool alpha = true) {
  Bytes p(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      q[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
      q[2] = uint8_t(((x / 4 + y / 4) & 1) ? 200 : 40);
      q[3] = alpha ? uint8_t(x < w / 3 ? 255 : x < 2 * w / 3 ? (x * 7 + y * 3) & 255 : 0) : 255;
    }
  }
  return p;
}

inline void Append(Bytes *b, const std::string &s) { b->insert(b->end(), s.begin(), s.end()); }

// A TGA: 18-byte header then the given bytes (ID, map, pixels or packets).
inline Bytes TgaHeader(int type, int width, int height, int depth, int descriptor,
                       int id_length = 0, int cmap_type = 0, int cmap_length = 0,
                       int cmap_bits = 0) {
  Bytes h(18, 0);
  h[0] = uint8_t(id_length);
  h[1] = uint8_t(cmap_type);
  h[2] = uint8_t(type);
  h[5] = uint8_t(cmap_length);
  h[6] = uint8_t(cmap_length >> 8);
  h[7] = uint8_t(cmap_bits);
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = uint8_t(depth);
  h[17] = uint8_t(descriptor);
  return h;
}

}  // namespace fixtures

#endif
