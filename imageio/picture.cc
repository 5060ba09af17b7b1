/*
 * Recognises a picture by its first bytes, hands it to the matching reader, and turns a finished
 * RGBA picture into the bytes of an output file. The size check and the growing row buffer here
 * serve readers, which check a declared size before they allocate for it. On the way out a
 * PictureLayout is settled first, and the byte count, the header and the pixel conversion all
 * follow from it, so these three must agree for each format. PNG output goes to its own writer;
 * the other formats are a header followed by packed samples.
 */
#include "imageio/picture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

// The signatures are tried before TGA, which has none and would otherwise claim files by a chance
// match of header bytes. Each test checks n before it reads, so short or empty input falls through
// to kUnknown.
PictureKind Picture_Sniff(const uint8_t *d, size_t n) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n >= 8 && !memcmp(d, kPng, 8)) return PictureKind::kPNG;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return PictureKind::kJPEG;
  // P1..P7: the reader refuses the kinds it does not take with a line of its own.
  // A comment may follow the magic at once ("P6#...").
  if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7' && (isspace(d[2]) || d[2] == '#'))
    return PictureKind::kPNM;
  if (n >= 18) {
    int cmap_type = d[1], type = d[2], depth = d[16], cmap_depth = d[7];
    // Types 1, 2 and 3 are colour-mapped, true colour and grey; 9, 10 and 11 are the same three
    // run-length coded.
    bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    bool cmap_ok = cmap_type == 0 || (cmap_type == 1 && (cmap_depth == 15 || cmap_depth == 16 ||
                                                          cmap_depth == 24 || cmap_depth == 32));
    // Reserved descriptor bits (6, 7) are zero in every TGA writer's output.
    if (known_type && known_depth && cmap_ok && !(d[17] & 0xC0)) return PictureKind::kTGA;
  }
  return PictureKind::kUnknown;
}

namespace {

bool ReadAny(const uint8_t *data, size_t size, Picture *pic, std::string *error,
             uint64_t max_pixels) {
  switch (Picture_Sniff(data, size)) {
    case PictureKind::kPNG: return Picture_ReadPNG(data, size, pic, error, max_pixels);
    case PictureKind::kJPEG: return Picture_ReadJPEG(data, size, pic, error, max_pixels);
    case PictureKind::kPNM: return Picture_ReadPNM(data, size, pic, error, max_pixels);
    case PictureKind::kTGA: return Picture_ReadTGA(data, size, pic, error, max_pixels);
    case PictureKind::kUnknown: break;
  }
  *error = size == 0 ? "empty file" : "not a PNG, JPEG, PNM or TGA file";
  return false;
}

}  // namespace

bool Picture_Read(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                  uint64_t max_pixels) {
  // The PNG and JPEG readers catch bad_alloc around their decoding and put their own prefix on the
  // line; this handler takes what escapes a reader.
  try {
    return ReadAny(data, size, pic, error, max_pixels);
  } catch (const std::bad_alloc &) {
    *error = "out of memory";
    return false;
  }
}

bool Picture_SizeAllowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string *error) {
  // Rounding up to whole blocks can refuse a picture whose own pixel count fits: 16384 x 65535 is
  // below 2^30, but its height rounds to 65536 and the product is exactly 2^30.
  uint64_t blocks_w = (width + 7) & ~uint64_t(7), blocks_h = (height + 7) & ~uint64_t(7);
  // The sides are tested first, so neither product can overflow by the time it is compared. A side
  // of zero passes, so a caller that minds it must check for itself.
  if (width > kPictureMaxSide || height > kPictureMaxSide || width * height > max_pixels ||
      blocks_w * blocks_h >= kPictureMaxPixels) {
    *error = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels is too large";
    return false;
  }
  return true;
}

// Growing may move the buffer, so callers must fetch data() again after each call. The vector
// never shrinks here, and new bytes are zero until the caller fills them.
void Picture_GrowRows(std::vector<uint8_t> *rgba, size_t need, size_t total) {
  const size_t kStep = size_t(64) << 20;
  if (need > rgba->capacity()) {
    // For a total of 100 MB and small rows the capacity goes 1, 2, 4, 8, 16, 32 MB; the next
    // doubling reaches kStep and takes all 100 MB. The min with total keeps a small picture from
    // reserving the 1 MB floor.
    size_t cap = std::max(rgba->capacity() * 2, std::max(need, size_t(1) << 20));
    if (cap >= kStep) cap = total;
    rgba->reserve(std::max(need, std::min(cap, total)));
  }
  if (need > rgba->size()) rgba->resize(need);
}

namespace {

struct FormatName {
  const char *name;
  PictureFormat format;
};
// Names must be lower case, since Picture_ParseFormat lowers its input before comparing. The table
// is also read backwards, to give a format its extension.
const FormatName kFormats[] = {{"png", PictureFormat::kPNG},
                               {"pam", PictureFormat::kPAM},
                               {"ppm", PictureFormat::kPPM},
                               {"pgm", PictureFormat::kPGM},
                               {"tga", PictureFormat::kTGA}};

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

void Append(std::vector<uint8_t> *out, const std::string &s) {
  out->insert(out->end(), s.begin(), s.end());
}

}  // namespace

bool Picture_ParseFormat(const std::string &name, PictureFormat *format) {
  std::string l = Lower(name);
  for (const FormatName &f : kFormats) {
    if (l == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

bool Picture_FormatFromName(const std::string &path, PictureFormat *format) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension, while
  // "a.b/c.PNG" gives "PNG".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return Picture_ParseFormat(path.substr(dot + 1), format);
}

const char *Picture_FormatExtension(PictureFormat format) {
  for (const FormatName &f : kFormats)
    if (f.format == format) return f.name;
  return "";
}

bool Picture_IsOpaque(const Picture &pic) {
  const uint8_t *p = pic.rgba.data();
  size_t n = size_t(pic.width) * pic.height;
  // A picture without pixels counts as opaque.
  for (size_t i = 0; i < n; i++)
    if (p[4 * i + 3] != 255) return false;
  return true;
}

bool Picture_Write(const Picture &pic, PictureFormat format, std::vector<uint8_t> *out,
                   std::string *error, std::vector<std::string> *dropped) {
  out->clear();
  switch (format) {
    case PictureFormat::kPNG: return Picture_WritePNG(pic, out, error, dropped);
    case PictureFormat::kPAM: Picture_WritePAM(pic, out); return true;
    case PictureFormat::kPPM: Picture_WritePPM(pic, out); return true;
    case PictureFormat::kPGM: Picture_WritePGM(pic, out); return true;
    case PictureFormat::kTGA: Picture_WriteTGA(pic, out); return true;
  }
  *error = "unknown output format";
  return false;
}

PictureLayout Picture_LayoutOf(const Picture &pic, PictureFormat format) {
  PictureLayout l;
  l.format = format;
  l.grey = pic.grey;
  l.has_alpha = pic.has_alpha;
  return l;
}

// Must equal the number of bytes Picture_ConvertPixels writes for a pixel, because WriteSamples
// sizes its buffer from it.
int Picture_PixelBytes(const PictureLayout &l) {
  switch (l.format) {
    case PictureFormat::kPPM: return 3;
    case PictureFormat::kPGM: return 1;
    case PictureFormat::kTGA: return l.has_alpha ? 4 : 3;
    case PictureFormat::kPNG:
    case PictureFormat::kPAM: break;
  }
  return (l.grey ? 1 : 3) + (l.has_alpha ? 1 : 0);
}

void Picture_ConvertPixels(const PictureLayout &l, const uint8_t *s, size_t n, uint8_t *d) {
  bool grey = l.grey, alpha = l.has_alpha, bgr = false;
  switch (l.format) {
    case PictureFormat::kPPM: grey = alpha = false; break;
    case PictureFormat::kPGM: grey = true; alpha = false; break;
    // Grey is switched off because the TGA header declares true colour; a grey picture is stored
    // as three equal bytes.
    case PictureFormat::kTGA: grey = false; bgr = true; break;
    case PictureFormat::kPNG:
    case PictureFormat::kPAM: break;
  }
  for (size_t i = 0; i < n; i++, s += 4) {
    // With R, G, B, A of 10, 20, 30, 40, TGA with alpha gets 30, 20, 10, 40. Pure red, 255, 0, 0,
    // becomes 76 in a PGM.
    uint8_t r = s[0], g = s[1], b = s[2], a = s[3];
    if (grey) {
      *d++ = Picture_Luma(r, g, b);
    } else {
      *d++ = bgr ? b : r;
      *d++ = g;
      *d++ = bgr ? r : b;
    }
    if (alpha) *d++ = a;
  }
}

std::string Picture_Header(const PictureLayout &l, uint32_t width, uint32_t height) {
  std::string w = std::to_string(width), h = std::to_string(height);
  switch (l.format) {
    case PictureFormat::kPAM: {
      int depth = Picture_PixelBytes(l);
      // Indexed by depth, which alone settles the tuple type: 2 can only be grey with alpha, 3
      // only RGB. Depth is never 0, so the first entry just fills the place.
      static const char *const kTuple[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
      return "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH " + std::to_string(depth) +
             "\nMAXVAL 255\nTUPLTYPE " + kTuple[depth] + "\nENDHDR\n";
    }
    case PictureFormat::kPPM: return "P6\n" + w + " " + h + "\n255\n";
    case PictureFormat::kPGM: return "P5\n" + w + " " + h + "\n255\n";
    case PictureFormat::kTGA: {
      std::string t(18, '\0');
      t[2] = 2;  // uncompressed true colour
      // Sides are 16 bits, low byte first: a width of 800 (0x320) is stored as 0x20, 0x03. Higher
      // bits would be lost, so sides must stay within 65535.
      t[12] = char(uint8_t(width));
      t[13] = char(uint8_t(width >> 8));
      t[14] = char(uint8_t(height));
      t[15] = char(uint8_t(height >> 8));
      t[16] = char(8 * Picture_PixelBytes(l));
      t[17] = char(0x20 | (l.has_alpha ? 8 : 0));  // top row first; alpha bits
      return t;
    }
    case PictureFormat::kPNG: break;
  }
  return std::string();
}

namespace {

void WriteSamples(const Picture &pic, PictureFormat format, std::vector<uint8_t> *out) {
  PictureLayout l = Picture_LayoutOf(pic, format);
  out->clear();
  Append(out, Picture_Header(l, pic.width, pic.height));
  size_t n = size_t(pic.width) * pic.height;
  size_t start = out->size();
  // The buffer takes its full size before data() is called, as resizing may move it; the samples
  // then start right after the header.
  out->resize(start + n * size_t(Picture_PixelBytes(l)));
  Picture_ConvertPixels(l, pic.rgba.data(), n, out->data() + start);
}

}  // namespace

void Picture_WritePAM(const Picture &pic, std::vector<uint8_t> *out) {
  WriteSamples(pic, PictureFormat::kPAM, out);
}

void Picture_WritePPM(const Picture &pic, std::vector<uint8_t> *out) {
  WriteSamples(pic, PictureFormat::kPPM, out);
}

void Picture_WritePGM(const Picture &pic, std::vector<uint8_t> *out) {
  WriteSamples(pic, PictureFormat::kPGM, out);
}

void Picture_WriteTGA(const Picture &pic, std::vector<uint8_t> *out) {
  WriteSamples(pic, PictureFormat::kTGA, out);
}
