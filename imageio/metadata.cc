/*
 * Finds the orientation stored in Exif and XMP bytes, rearranges RGBA pixels to suit such a value,
 * and pulls a printable description out of an ICC profile. Both finders report where the value
 * sits as well as what it is, so a caller can overwrite it in place. Offsets and lengths read from
 * the data are checked against the buffer before they are followed, and no state is kept between
 * calls.
 */
#include "imageio/metadata.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t Get16(const uint8_t *p, bool be) {
  return be ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
}
uint32_t Get32(const uint8_t *p, bool be) {
  return be ? Get16(p, true) << 16 | Get16(p + 2, true) : Get16(p + 2, false) << 16 | Get16(p, false);
}
uint32_t GetBE32(const uint8_t *p) { return Get32(p, true); }

}  // namespace

// True with o->found unset means the directory was read through without a usable tag; false means
// a bad header or an entry cut off by the end. The value is not range-checked.
bool Meta_FindOrientation(const std::vector<uint8_t> &exif, ExifOrientation *o) {
  *o = ExifOrientation();
  const uint8_t *d = exif.data();
  size_t n = exif.size();
  if (n < 8) return false;
  bool be;
  if (d[0] == 'I' && d[1] == 'I') be = false;
  else if (d[0] == 'M' && d[1] == 'M') be = true;
  else return false;
  if (Get16(d + 2, be) != 42) return false;
  uint32_t ifd = Get32(d + 4, be);
  // n is at least 8 here, so n - 2 cannot wrap, and the two count bytes are sure to lie inside.
  if (ifd < 8 || ifd > n - 2) return false;
  uint32_t count = Get16(d + ifd, be);
  for (uint32_t i = 0; i < count; i++) {
    size_t e = size_t(ifd) + 2 + size_t(i) * 12;
    if (e + 12 > n) return false;
    // SHORT (3), one value, held in the entry's first two value bytes.
    if (Get16(d + e, be) == 0x0112 && Get16(d + e + 2, be) == 3 && Get32(d + e + 4, be) == 1) {
      o->found = true;
      o->big_endian = be;
      o->offset = e + 8;
      o->value = int(Get16(d + e + 8, be));
      return true;
    }
  }
  return true;
}

// Needs an o found in this same buffer, since the offset is not checked again. Value 6 is stored
// as 00 06 big-endian and 06 00 little-endian.
void Meta_SetOrientation(std::vector<uint8_t> *exif, const ExifOrientation &o, int value) {
  uint8_t *p = exif->data() + o.offset;
  p[o.big_endian ? 0 : 1] = uint8_t(value >> 8);
  p[o.big_endian ? 1 : 0] = uint8_t(value);
}

// When nothing matches, returns 0 and leaves at and len unset. At most three digits are taken, so
// 1234 reads as 123.
int Meta_FindXmpOrientation(const std::vector<uint8_t> &xmp, size_t *at, size_t *len) {
  const std::string s(xmp.begin(), xmp.end());
  const std::string name = "tiff:Orientation";
  for (size_t p = s.find(name); p != std::string::npos; p = s.find(name, p + 1)) {
    size_t q = p + name.size();
    // tiff:Orientation="6" or <tiff:Orientation>6</tiff:Orientation>
    if (q < s.size() && s[q] == '=') {
      q++;
      if (q >= s.size() || (s[q] != '"' && s[q] != '\'')) continue;
      q++;
    } else if (q < s.size() && s[q] == '>' && p > 0 && s[p - 1] == '<') {
      q++;
    } else {
      continue;
    }
    size_t e = q;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9' && e - q < 3) e++;
    if (e == q) continue;
    *at = q;
    *len = e - q;
    return atoi(s.substr(q, e - q).c_str());
  }
  return 0;
}

// Values outside 2 to 8 change nothing. The buffer must hold width * height * 4 bytes.
void Meta_Orient(int value, uint32_t *width, uint32_t *height, std::vector<uint8_t> *rgba) {
  if (value < 2 || value > 8) return;
  const uint32_t w = *width, h = *height;
  const bool swap = value >= 5;
  const uint32_t ow = swap ? h : w, oh = swap ? w : h;
  std::vector<uint8_t> out(rgba->size());
  const uint8_t *src = rgba->data();
  for (uint32_t y = 0; y < oh; y++) {
    for (uint32_t x = 0; x < ow; x++) {
      uint32_t sx = 0, sy = 0;
      switch (value) {
        case 2: sx = w - 1 - x; sy = y; break;          // mirrored left to right
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;  // turned half round
        case 4: sx = x; sy = h - 1 - y; break;          // mirrored top to bottom
        case 5: sx = y; sy = x; break;                  // transposed
        case 6: sx = y; sy = h - 1 - x; break;          // to be turned a quarter clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // transversed
        default: sx = w - 1 - y; sy = x; break;         // 8: a quarter anticlockwise
      }
      // With value 6 and a 3x2 image the output is 2x3, and its pixel (0,0) comes from source
      // (0,1), byte 12.
      memcpy(&out[(size_t(y) * ow + x) * 4], src + (size_t(sy) * w + sx) * 4, 4);
    }
  }
  rgba->swap(out);
  *width = ow;
  *height = oh;
}

std::string Meta_IccDescription(const std::vector<uint8_t> &icc) {
  const uint8_t *d = icc.data();
  size_t n = icc.size();
  if (n < 132) return "";
  uint32_t count = GetBE32(d + 128);
  for (uint32_t i = 0; i < count && 132 + size_t(i) * 12 + 12 <= n; i++) {
    const uint8_t *e = d + 132 + size_t(i) * 12;
    if (memcmp(e, "desc", 4) != 0) continue;
    size_t off = GetBE32(e + 4), len = GetBE32(e + 8);
    // Testing off first keeps n - off from wrapping.
    if (off > n || len > n - off || len < 12) return "";
    const uint8_t *t = d + off;
    std::string text;
    if (!memcmp(t, "desc", 4)) {
      // textDescriptionType: u32 count of ASCII bytes (with the NUL), then them.
      size_t k = GetBE32(t + 8);
      for (size_t j = 0; j < k && 12 + j < len && t[12 + j]; j++) text += char(t[12 + j]);
    } else if (!memcmp(t, "mluc", 4) && len >= 28) {
      // multiLocalizedUnicodeType: the first record's UTF-16BE text.
      size_t rlen = GetBE32(t + 20), roff = GetBE32(t + 24);
      // The text offset counts from the tag's start, and roff < len must come before len - roff.
      for (size_t j = 0; j + 1 < rlen && roff < len && j + 1 < len - roff; j += 2) {
        uint32_t c = uint32_t(t[roff + j]) << 8 | t[roff + j + 1];
        if (c == 0) break;
        text += c < 128 ? char(c) : '?';
      }
    }
    std::string clean;
    for (char c : text) clean += (c >= 32 && c < 127) ? c : '?';
    return clean;
  }
  return "";
}
