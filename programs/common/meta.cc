/*
 * Carries a picture's ICC profile, EXIF and XMP to the encoder and reads them back out of a ZQTX
 * file. Meta_Prepare has to run before Meta_SetOptions, because the options point into the
 * metadata vectors that preparing may change. For reading, Meta_FromZqtx copies out the three
 * known kinds, while Meta_Report walks through the chunks and describes each one. Both report a
 * damaged trailer with the library's reason and take any other error as the absence of further
 * metadata.
 */
#include "programs/common/meta.h"

#include <cstring>
#include <utility>

namespace {

// The library's line without its "metadata: NAME: ", which the programs'
// own prefix already says.
std::string Reason(const char *message, const std::string &name) {
  std::string m = message, prefix = "metadata: " + name + ": ";
  // A message that does not begin with the prefix is returned whole.
  return m.compare(0, prefix.size(), prefix) == 0 ? m.substr(prefix.size()) : m;
}

}  // namespace

int Meta_Prepare(Picture *pic, bool keep_orientation, std::vector<std::string> *dropped) {
  PictureMeta &m = pic->meta;
  ExifOrientation o;
  if (!m.exif.empty()) {
    if (!Meta_FindOrientation(m.exif, &o)) {
      dropped->push_back("the EXIF block is not TIFF-shaped; it is left out");
      m.exif.clear();
    } else if (o.found && (o.value < 1 || o.value > 8)) {
      dropped->push_back("the EXIF orientation " + std::to_string(o.value) +
                         " is out of range (1-8); the EXIF block is left out");
      m.exif.clear();
      // Without this reset o.found would stay true, and the bad value would be applied below
      // instead of the XMP one.
      o = ExifOrientation();
    }
  }
  size_t xmp_at = 0, xmp_len = 0;
  int xmp_value = m.xmp.empty() ? 0 : Meta_FindXmpOrientation(m.xmp, &xmp_at, &xmp_len);
  // EXIF wins when it has an orientation: EXIF 6 with XMP 3 gives 6. XMP alone counts only within
  // 1..8, so an XMP value of 9 gives 1, nothing to turn.
  int value = o.found ? o.value : (xmp_value >= 1 && xmp_value <= 8 ? xmp_value : 1);
  // With keep_orientation the result is 1 whatever is stored, because no turn was applied.
  if (keep_orientation || value == 1) return 1;
  Meta_Orient(value, &pic->width, &pic->height, &pic->rgba);
  // The pixels are upright now, so both stored orientations must say 1, or a viewer would turn the
  // picture a second time.
  if (o.found) Meta_SetOrientation(&m.exif, o, 1);
  // This holds for any nonzero XMP value, also one that lost to EXIF or is out of range.
  if (xmp_value) {
    // The old value may be longer than one character, so it is cut out and "1" put in its place; a
    // two-character value makes the packet one byte shorter.
    m.xmp.erase(m.xmp.begin() + long(xmp_at), m.xmp.begin() + long(xmp_at + xmp_len));
    m.xmp.insert(m.xmp.begin() + long(xmp_at), uint8_t('1'));
  }
  return value;
}

// An absent block is a null pointer with size 0; data() of an empty vector need not be null.
// Changing the vectors afterwards can leave the options pointing at freed memory.
void Meta_SetOptions(const PictureMeta &meta, zqtx_encode_options *o) {
  o->icc = meta.icc.empty() ? nullptr : meta.icc.data();
  o->icc_size = meta.icc.size();
  o->exif = meta.exif.empty() ? nullptr : meta.exif.data();
  o->exif_size = meta.exif.size();
  o->xmp = meta.xmp.empty() ? nullptr : meta.xmp.data();
  o->xmp_size = meta.xmp.size();
}

std::string Meta_Summary(const PictureMeta &meta) {
  std::string s;
  auto add = [&s](const char *what, size_t n) {
    if (!n) return;
    s += (s.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(n) + " bytes";
  };
  add("ICC profile", meta.icc.size());
  add("EXIF", meta.exif.size());
  add("XMP", meta.xmp.size());
  return s.empty() ? "none" : s;
}

void Meta_FromZqtx(const uint8_t *data, size_t size, const std::string &name, PictureMeta *meta,
                   std::string *damage) {
  *meta = PictureMeta();
  damage->clear();
  // One listing call tells a damaged trailer with its reason; then each kind
  // by its own call. Listing every chunk by index would cost the whole
  // trailer once per chunk, quadratic in a trailer of many small chunks.
  uint32_t kind = 0;
  const uint8_t *p = nullptr;
  size_t n = 0;
  zqtx_error err;
  zqtx_status st = zqtx_get_metadata_chunk(data, size, name.c_str(), 0, &kind, &p, &n, &err);
  if (st == ZQTX_ERROR_METADATA) {
    *damage = Reason(err.message, name);
    return;
  }
  // No chunk, or an error other than a damaged trailer: *meta and *damage both stay empty.
  if (st != ZQTX_OK || kind == 0) return;
  const std::pair<uint32_t, std::vector<uint8_t> *> kinds[] = {
      {ZQTX_METADATA_ICC, &meta->icc},
      {ZQTX_METADATA_EXIF, &meta->exif},
      {ZQTX_METADATA_XMP, &meta->xmp}};
  // The bytes are copied, so *meta stays valid after data is gone. A kind the file lacks leaves
  // its vector empty.
  for (const auto &k : kinds)
    if (zqtx_get_metadata(data, size, k.first, &p, &n) == ZQTX_OK && p) k.second->assign(p, p + n);
}

MetaReport Meta_Report(const uint8_t *data, size_t size, const std::string &name) {
  MetaReport r;
  // The number of chunks is not known beforehand; the walk ends at the first index that gives kind
  // 0 or an error.
  for (size_t i = 0;; i++) {
    uint32_t kind = 0;
    const uint8_t *p = nullptr;
    size_t n = 0;
    zqtx_error err;
    zqtx_status st = zqtx_get_metadata_chunk(data, size, name.c_str(), i, &kind, &p, &n, &err);
    if (st == ZQTX_ERROR_METADATA) {
      r.state = MetaReport::kDamaged;
      r.problem = Reason(err.message, name);
      // Damage can show after some chunks were listed; they are dropped, so a damaged report
      // carries only its problem.
      r.chunks.clear();
      return r;
    }
    if (st != ZQTX_OK || kind == 0) return r;
    // Set only once a chunk is found, so a file without metadata stays kNone.
    r.state = MetaReport::kIntact;
    MetaChunkInfo c;
    // p points into data itself, so the difference is the payload's offset in the file.
    c.offset = size_t(p - data);
    c.bytes = n;
    // The lowest byte is the first character: 0x00434241 reads "ABC?", its zero byte being
    // unprintable.
    for (int k = 0; k < 4; k++) {
      char ch = char(kind >> (8 * k));
      c.kind += (ch >= 32 && ch < 127) ? ch : '?';
    }
    std::vector<uint8_t> bytes(p, p + n);
    if (kind == ZQTX_METADATA_ICC) {
      c.description = Meta_IccDescription(bytes);
      c.content = "ICC profile" + (c.description.empty() ? std::string(", no description")
                                                          : ": \"" + c.description + "\"");
    } else if (kind == ZQTX_METADATA_EXIF) {
      ExifOrientation o;
      if (!Meta_FindOrientation(bytes, &o)) {
        c.content = "EXIF, not TIFF-shaped";
      } else {
        // A stored 9 becomes -1 here, while the text below still shows the 9 as out of range.
        c.orientation = !o.found ? 0 : (o.value >= 1 && o.value <= 8) ? o.value : -1;
        c.content = std::string("EXIF (") + (o.big_endian ? "big" : "little") + "-endian), " +
                    (!o.found ? std::string("no orientation")
                              : "orientation " + std::to_string(o.value) +
                                    (c.orientation < 0 ? " (out of range)" : ""));
      }
    } else if (kind == ZQTX_METADATA_XMP) {
      c.content = "XMP packet";
    } else {
      c.content = "a kind this program does not know";
    }
    r.chunks.push_back(c);
  }
}
