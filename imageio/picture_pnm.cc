// PNM: P5 (grey), P6 (RGB) and P7 (PAM: GRAYSCALE, GRAYSCALE_ALPHA, RGB,
// RGB_ALPHA), binary samples of one byte, or two bytes high first when the
// maximum value exceeds 255. Samples are scaled to 0..255 with rounding.
#include <cctype>
#include <cstring>

#include "imageio/picture.h"

namespace {

// Turns a whole PNM file held in memory into the RGBA buffer of a Picture. Picture_ReadPNM picks
// the header parser by the second byte: ReadNumber three times for P5 and P6, or ReadPamLine with
// ParseDecimal up to ENDHDR for P7. Both advance one Cursor, which must stand on the first sample
// byte when the header is done, because the remaining data is measured and read from there. The
// Picture is touched only once header, size and data length have passed, but a sample above the
// maximum fails later, with the picture partly filled.
struct Cursor {
  const uint8_t *p;
  const uint8_t *end;
};

void SkipSpaceAndComments(Cursor *c) {
  while (c->p < c->end) {
    if (*c->p == '#') {
      while (c->p < c->end && *c->p != '\n') c->p++;
    } else if (isspace(*c->p)) {
      c->p++;
    } else {
      break;
    }
  }
}

// A decimal number in a P5/P6 header, at most 10 digits.
bool ReadNumber(Cursor *c, uint64_t *value) {
  SkipSpaceAndComments(c);
  int digits = 0;
  uint64_t v = 0;
  // The loop takes up to 11 digits so that the test below can tell a number that is too long from
  // one of exactly 10; neither can overflow 64 bits.
  while (c->p < c->end && isdigit(*c->p) && digits < 11) {
    v = v * 10 + uint64_t(*c->p - '0');
    c->p++;
    digits++;
  }
  if (digits == 0 || digits > 10) return false;
  *value = v;
  return true;
}

// One header line of a PAM: a keyword and the rest of the line.
bool ReadPamLine(Cursor *c, std::string *key, std::string *rest) {
  while (true) {
    while (c->p < c->end && isspace(*c->p)) c->p++;
    if (c->p >= c->end) return false;
    // The cursor is on a byte that is not white space, so the line has at least one character and
    // s[0] is valid.
    const uint8_t *line = c->p;
    while (c->p < c->end && *c->p != '\n') c->p++;
    std::string s(reinterpret_cast<const char *>(line), size_t(c->p - line));
    if (c->p < c->end) c->p++;  // the newline
    if (s[0] == '#') continue;
    size_t sp = s.find_first_of(" \t\r");
    *key = s.substr(0, sp);
    *rest = sp == std::string::npos ? "" : s.substr(sp);
    // Trims both ends: "WIDTH  640\r" gives the key WIDTH and the rest "640". A blank rest finds
    // no position and becomes empty.
    size_t a = rest->find_first_not_of(" \t\r");
    size_t b = rest->find_last_not_of(" \t\r");
    *rest = a == std::string::npos ? "" : rest->substr(a, b - a + 1);
    return true;
  }
}

// Every character must be a digit, so "-1" and "12 3" fail, and the target is written only on
// success.
bool ParseDecimal(const std::string &s, uint64_t *v) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t x = 0;
  for (char ch : s) {
    if (!isdigit(static_cast<unsigned char>(ch))) return false;
    x = x * 10 + uint64_t(ch - '0');
  }
  *v = x;
  return true;
}

}  // namespace

bool Picture_ReadPNM(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels) {
  if (size < 3 || data[0] != 'P') {
    *error = "not a PNM file";
    return false;
  }
  char kind = char(data[1]);
  if (kind != '5' && kind != '6' && kind != '7') {
    *error = std::string("PNM type P") + kind + " is not supported (P5, P6 and P7 are)";
    return false;
  }
  Cursor c{data + 2, data + size};
  uint64_t width = 0, height = 0, maxval = 0, depth = 0;
  bool has_alpha = false, grey = false;
  if (kind == '7') {
    bool have_w = false, have_h = false, have_d = false, have_m = false, ended = false;
    std::string tupltype, key, rest;
    while (ReadPamLine(&c, &key, &rest)) {
      if (key == "ENDHDR") {
        ended = true;
        break;
      }
      // Both pointers are set together or stay null. A repeated keyword replaces the earlier
      // value.
      uint64_t *target = nullptr;
      bool *seen = nullptr;
      if (key == "WIDTH") target = &width, seen = &have_w;
      else if (key == "HEIGHT") target = &height, seen = &have_h;
      else if (key == "DEPTH") target = &depth, seen = &have_d;
      else if (key == "MAXVAL") target = &maxval, seen = &have_m;
      if (target) {
        if (!ParseDecimal(rest, target)) {
          *error = "PAM header: " + key + " is not a number";
          return false;
        }
        *seen = true;
      } else if (key == "TUPLTYPE") {
        tupltype += tupltype.empty() ? rest : " " + rest;
      } else {
        *error = "PAM header: unknown line '" + key + "'";
        return false;
      }
    }
    if (!ended) {
      *error = "PAM header has no ENDHDR line";
      return false;
    }
    // Flags, not zero values, show what is absent: "WIDTH 0" counts as given and goes on to the
    // size check.
    if (!have_w || !have_h || !have_d || !have_m) {
      *error = "PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
      return false;
    }
    // This range also keeps the kTuple index below in bounds.
    if (depth < 1 || depth > 4) {
      *error = "PAM depth " + std::to_string(depth) + " is not supported (1 to 4 are)";
      return false;
    }
    // The depth decides; a tuple type that contradicts it is refused.
    static const char *const kTuple[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    if (!tupltype.empty() && tupltype != kTuple[depth] &&
        !(depth == 1 && tupltype == "BLACKANDWHITE")) {
      *error = "PAM tuple type " + tupltype + " does not fit depth " + std::to_string(depth);
      return false;
    }
    grey = depth <= 2;
    has_alpha = depth == 2 || depth == 4;
  } else {
    if (!ReadNumber(&c, &width) || !ReadNumber(&c, &height) || !ReadNumber(&c, &maxval)) {
      *error = "PNM header is damaged";
      return false;
    }
    // Exactly one white-space byte ends the header, or a comment right
    // after the maximum value, up to its newline (as netpbm reads it).
    if (c.p < c.end && *c.p == '#') {
      while (c.p < c.end && *c.p != '\n') c.p++;
    } else if (c.p >= c.end || !isspace(*c.p)) {
      *error = "PNM header is damaged";
      return false;
    }
    // Only a comment without a newline gets here at the end of the data.
    if (c.p >= c.end) {
      *error = "PNM header is damaged";
      return false;
    }
    // Skip one byte only: a first sample of 10 or 32 looks like white space but belongs to the
    // pixels.
    c.p++;
    depth = kind == '5' ? 1 : 3;
    grey = kind == '5';
  }
  // Zero would divide by zero in the scaling, and a larger value would not fit two-byte samples.
  if (maxval < 1 || maxval > 65535) {
    *error = "PNM maximum value " + std::to_string(maxval) + " is out of range (1 to 65535)";
    return false;
  }
  if (!Picture_SizeAllowed(width, height, max_pixels, error)) return false;
  size_t bytes_per_sample = maxval > 255 ? 2 : 1;
  size_t n = size_t(width) * size_t(height);
  // A 4 x 2 RGB picture with maximum 1023 needs 8 * 3 * 2 = 48 bytes; bytes beyond that are
  // ignored.
  size_t need = n * size_t(depth) * bytes_per_sample;
  size_t have = size_t(c.end - c.p);
  if (have < need) {
    *error = "file ends inside its pixel data (" + std::to_string(have) + " of " +
             std::to_string(need) + " bytes)";
    return false;
  }
  pic->width = uint32_t(width);
  pic->height = uint32_t(height);
  pic->has_alpha = has_alpha;
  pic->grey = grey;
  // Filling with 255 makes each pixel opaque, so the loops below write alpha only when the file
  // has it.
  pic->rgba.assign(n * 4, 255);
  const uint8_t *s = c.p;
  uint8_t *d = pic->rgba.data();
  uint32_t m = uint32_t(maxval);
  // The usual kinds, bytes of 0..255 with no sample to check: copied.
  if (bytes_per_sample == 1 && m == 255 && !has_alpha && (depth == 3 || depth == 1) &&
      grey == (depth == 1)) {
    if (depth == 3) {
      for (size_t i = 0; i < n; i++, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    } else {
      for (size_t i = 0; i < n; i++, d += 4) d[0] = d[1] = d[2] = s[i];
    }
    return true;
  }
  for (size_t i = 0; i < n; i++, d += 4) {
    uint8_t v[4];
    for (uint64_t k = 0; k < depth; k++) {
      uint32_t x = bytes_per_sample == 2 ? uint32_t(s[0] << 8 | s[1]) : s[0];
      s += bytes_per_sample;
      if (x > m) {
        *error = "a sample exceeds the maximum value " + std::to_string(m);
        return false;
      }
      // Adding m / 2 rounds to nearest: x = 512 with m = 1023 gives 131071 / 1023 = 128. The
      // largest sum, 65535 * 255 + 32767, fits 32 bits, and x <= m keeps the result within 255.
      v[k] = m == 255 ? uint8_t(x) : uint8_t((x * 255 + m / 2) / m);
    }
    if (grey) {
      d[0] = d[1] = d[2] = v[0];
      if (has_alpha) d[3] = v[1];
    } else {
      d[0] = v[0];
      d[1] = v[1];
      d[2] = v[2];
      if (has_alpha) d[3] = v[3];
    }
  }
  return true;
}
