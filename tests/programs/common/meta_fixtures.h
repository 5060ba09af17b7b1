// Pictures that carry metadata, put together chunk by chunk (PNG) and
// segment by segment (JPEG) around the plain fixtures, so that what the
// readers find is checked against bytes they did not write.
#ifndef ZQTX_TESTS_PROGRAMS_COMMON_META_FIXTURES_H
#define ZQTX_TESTS_PROGRAMS_COMMON_META_FIXTURES_H

#include <zlib.h>

#include <string>
#include <vector>

#include "imageio/pictures/picture_fixtures.h"

namespace meta_test {

using fixtures::Bytes;

inline void Be32(Bytes *b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(uint8_t(v >> s));
}
inline void Put(Bytes *b, const std::string &s) { b->insert(b->end(), s.begin(), s.end()); }
inline void PutZ(Bytes *b, const std::string &s) {
  Put(b, s);
  b->push_back(0);
}

// A small ICC v2 RGB display profile: its description, a white point, and
// `pad` bytes of a private tag to make it as large as a test needs.
inline Bytes Icc(const std::string &description, size_t pad = 0) {
  Bytes desc;
  Put(&desc, "desc");
  Be32(&desc, 0);
  Be32(&desc, uint32_t(description.size() + 1));
  PutZ(&desc, description);
  desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67, 0);  // no Unicode, no ScriptCode
  while (desc.size() % 4) desc.push_back(0);
  Bytes wtpt;
  Put(&wtpt, "XYZ ");
  Be32(&wtpt, 0);
  Be32(&wtpt, 0xF6D6);
  Be32(&wtpt, 0x10000);
  Be32(&wtpt, 0xD32D);
  Bytes priv;
  Put(&priv, "data");
  Be32(&priv, 0);
  for (size_t i = 0; i < pad; i++) priv.push_back(uint8_t(i * 31 + (i >> 9)));
  while (priv.size() % 4) priv.push_back(0);
  const Bytes *tags[] = {&desc, &wtpt, &priv};
  const char *names[] = {"desc", "wtpt", "zqpd"};
  size_t head = 128 + 4 + 12 * 3;
  size_t total = head + desc.size() + wtpt.size() + priv.size();
  Bytes p;
  Be32(&p, uint32_t(total));
  Be32(&p, 0);           // CMM
  Be32(&p, 0x02100000);  // version 2.1
  Put(&p, "mntrRGB XYZ ");
  p.resize(p.size() + 12, 0);  // date
  Put(&p, "acsp");
  p.resize(64, 0);       // platform, flags, maker, model, attributes
  Be32(&p, 0);           // rendering intent
  Be32(&p, 0xF6D6);      // D50
  Be32(&p, 0x10000);
  Be32(&p, 0xD32D);
  p.resize(128, 0);
  Be32(&p, 3);
  size_t at = head;
  for (int i = 0; i < 3; i++) {
    Put(&p, names[i]);
    Be32(&p, uint32_t(at));
    Be32(&p, uint32_t(tags[i]->size()));
    at += tags[i]->size();
  }
  for (const Bytes *t : tags) p.insert(p.end(), t->begin(), t->end());
  return p;
}

// EXIF from its TIFF header: a camera maker and, when orientation >= 0, the
// orientation tag, in either byte order.
inline Bytes Exif(int orientation, bool big_endian) {
  Bytes b;
  auto u16 = [&](uint32_t v) {
    if (big_endian) {
      b.push_back(uint8_t(v >> 8));
      b.push_back(uint8_t(v));
    } else {
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(v >> 8));
    }
  };
  auto u32 = [&](uint32_t v) {
    if (big_endian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  Put(&b, big_endian ? "MM" : "II");
  u16(42);
  u32(8);
  int n = orientation >= 0 ? 2 : 1;
  u16(uint32_t(n));
  uint32_t text_at = uint32_t(8 + 2 + 12 * n + 4);
  u16(0x010F);  // Make, ASCII, 9 bytes, elsewhere
  u16(2);
  u32(9);
  u32(text_at);
  if (orientation >= 0) {
    u16(0x0112);
    u16(3);
    u32(1);
    u16(uint32_t(orientation));
    u16(0);
  }
  u32(0);  // no next IFD
  PutZ(&b, "ZQTX cam");
  return b;
}

inline std::string Xmp(int orientation) {
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
         "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='" +
         std::to_string(orientation) +
         "'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

inline Bytes PngChunk(const char *type, const Bytes &data) {
  Bytes c;
  Be32(&c, uint32_t(data.size()));
  Put(&c, type);
  c.insert(c.end(), data.begin(), data.end());
  Be32(&c, uint32_t(crc32(crc32(0, reinterpret_cast<const Bytes::value_type *>(type), 4),
                          data.data(), uInt(data.size()))));
  return c;
}

// An RGB PNG of the pixels with the chunks asked for placed after IHDR.
inline Bytes PngWith(const Bytes &rgba, uint32_t w, uint32_t h, const Bytes &icc,
                     const Bytes &exif, const std::string &xmp) {
  fixtures::PngSpec s;
  s.width = w;
  s.height = h;
  s.color_type = PNG_COLOR_TYPE_RGB;
  s.depth = 8;
  for (size_t i = 0; i < rgba.size(); i += 4)
    s.samples.insert(s.samples.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  Bytes png = fixtures::MakePng(s);
  Bytes extra;
  if (!icc.empty()) {
    Bytes d;
    PutZ(&d, "test profile");
    d.push_back(0);
    uLongf n = compressBound(uLong(icc.size()));
    Bytes z(n);
    compress(z.data(), &n, icc.data(), uLong(icc.size()));
    d.insert(d.end(), z.begin(), z.begin() + long(n));
    Bytes c = PngChunk("iCCP", d);
    extra.insert(extra.end(), c.begin(), c.end());
  }
  if (!exif.empty()) {
    Bytes c = PngChunk("eXIf", exif);
    extra.insert(extra.end(), c.begin(), c.end());
  }
  if (!xmp.empty()) {
    Bytes d;
    PutZ(&d, "XML:com.adobe.xmp");
    d.insert(d.end(), {0, 0, 0, 0});  // not compressed, no language, no translated key
    Put(&d, xmp);
    Bytes c = PngChunk("iTXt", d);
    extra.insert(extra.end(), c.begin(), c.end());
  }
  png.insert(png.begin() + 33, extra.begin(), extra.end());  // after the signature and IHDR
  return png;
}

inline Bytes JpegSegment(int marker, const std::string &signature, const Bytes &payload) {
  Bytes s = {0xFF, uint8_t(marker)};
  size_t n = 2 + signature.size() + payload.size();
  s.push_back(uint8_t(n >> 8));
  s.push_back(uint8_t(n));
  Put(&s, signature);
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// A JPEG of the pixels with APP1 EXIF and XMP and the profile in APP2 parts
// of at most part bytes; `parts` lists which numbered parts to keep (1..N),
// empty for all of them.
inline Bytes JpegWith(const Bytes &rgba, uint32_t w, uint32_t h, const Bytes &icc,
                      const Bytes &exif, const std::string &xmp, size_t part = 60000,
                      const std::vector<int> &parts = {}) {
  Bytes rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  Bytes jpg = fixtures::MakeJpeg(w, h, 3, rgb, false, 98);
  Bytes extra;
  if (!exif.empty()) {
    Bytes s = JpegSegment(0xE1, std::string("Exif\0\0", 6), exif);
    extra.insert(extra.end(), s.begin(), s.end());
  }
  if (!xmp.empty()) {
    Bytes s = JpegSegment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), Bytes(xmp.begin(), xmp.end()));
    extra.insert(extra.end(), s.begin(), s.end());
  }
  if (!icc.empty()) {
    int count = int((icc.size() + part - 1) / part);
    for (int k = 1; k <= count; k++) {
      bool keep = parts.empty();
      for (int p : parts) keep |= p == k;
      if (!keep) continue;
      size_t from = size_t(k - 1) * part, to = std::min(icc.size(), from + part);
      Bytes d = {uint8_t(k), uint8_t(count)};
      d.insert(d.end(), icc.begin() + long(from), icc.begin() + long(to));
      Bytes s = JpegSegment(0xE2, std::string("ICC_PROFILE\0", 12), d);
      extra.insert(extra.end(), s.begin(), s.end());
    }
  }
  jpg.insert(jpg.begin() + 2, extra.begin(), extra.end());  // after SOI
  return jpg;
}

}  // namespace meta_test

#endif
