// The metadata steps of czqtx, dzqtx and zqtxinfo: what czqtx does with the
// profile, EXIF and XMP a picture carries before it stores them, and how the
// programs read them back out of a ZQTX file.
#ifndef ZQTX_PROGRAMS_COMMON_META_H
#define ZQTX_PROGRAMS_COMMON_META_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/picture.h"
#include "zqtx/zqtx.h"

// czqtx's step: an EXIF block that is not TIFF-shaped, or whose orientation
// is out of 1..8, is dropped (a phrase in *dropped). Unless keep_orientation,
// the pixels are turned upright as the orientation says (EXIF's, else
// XMP's) and the stored orientation becomes 1. Returns the orientation
// applied (1 when none).
int Meta_Prepare(Picture *pic, bool keep_orientation, std::vector<std::string> *dropped);

// Points the encode options at pic.meta's bytes (which must outlive them).
void Meta_SetOptions(const PictureMeta &meta, zqtx_encode_options *options);

// "ICC profile 3144 bytes, EXIF 212 bytes, XMP 1018 bytes", or "none".
std::string Meta_Summary(const PictureMeta &meta);

// The metadata of a ZQTX file into *meta. A damaged trailer leaves *meta
// empty and puts the library's line in *damage.
void Meta_FromZqtx(const uint8_t *data, size_t size, const std::string &name, PictureMeta *meta,
                   std::string *damage);

// zqtxinfo's view of a file's trailer: each chunk with where it starts, its
// kind, its size and a few words on what it holds (the profile's
// description, the EXIF orientation).
struct MetaChunkInfo {
  size_t offset = 0;  // of the chunk's payload in the file
  std::string kind;   // the four bytes, unprintable ones as '?'
  size_t bytes = 0;
  std::string content;
  std::string description;  // ICC: the profile's description
  int orientation = 0;      // EXIF: 1..8 as stored, -1 out of range, 0 none
};
struct MetaReport {
  enum State { kNone, kIntact, kDamaged } state = kNone;
  std::string problem;  // the library's line for a damaged trailer
  std::vector<MetaChunkInfo> chunks;
};
MetaReport Meta_Report(const uint8_t *data, size_t size, const std::string &name);

#endif
