// What the programs do with a picture's metadata beside carrying it: the
// EXIF orientation (found, set, applied to the pixels), the same in XMP,
// and an ICC profile's description. Readers of PNG and JPEG fill a
// PictureMeta; the codec stores it in its trailer (formats/metadata.h).
#ifndef ZQTX_IMAGEIO_METADATA_H
#define ZQTX_IMAGEIO_METADATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest profile, EXIF block or XMP packet the readers keep.
constexpr size_t kMetaMaxBytes = size_t(16) << 20;

struct PictureMeta {
  std::vector<uint8_t> icc;   // an ICC profile
  std::vector<uint8_t> exif;  // from the TIFF header on, no "Exif\0\0"
  std::vector<uint8_t> xmp;   // the XMP packet
  std::vector<std::string> dropped;  // one phrase for each chunk left out, and why
  bool empty() const { return icc.empty() && exif.empty() && xmp.empty(); }
};

// Where the orientation tag (0x0112) of EXIF's first IFD keeps its value.
struct ExifOrientation {
  bool found = false;
  int value = 0;      // as stored; 1..8 are meaningful
  size_t offset = 0;  // of the value's two bytes in the EXIF block
  bool big_endian = false;
};

// Finds the orientation in an EXIF block (TIFF header first). False when the
// block is not TIFF-shaped at all; true with found = false when it is but
// holds no orientation.
bool Meta_FindOrientation(const std::vector<uint8_t> &exif, ExifOrientation *o);
// Rewrites the orientation's value in place (found must be true).
void Meta_SetOrientation(std::vector<uint8_t> *exif, const ExifOrientation &o, int value);

// The orientation in an XMP packet (tiff:Orientation as an attribute or an
// element), 0 when there is none; *at and *len give the digits' place.
int Meta_FindXmpOrientation(const std::vector<uint8_t> &xmp, size_t *at, size_t *len);

// Turns rows top first, 4 bytes a pixel, from their stored order into the
// upright picture that EXIF orientation `value` (2..8) describes; the sides
// swap for 5..8.
void Meta_Orient(int value, uint32_t *width, uint32_t *height, std::vector<uint8_t> *rgba);

// The profile's description ('desc' tag, ICC v2 text or v4 'mluc' first
// record), printable ASCII; empty when there is none.
std::string Meta_IccDescription(const std::vector<uint8_t> &icc);

#endif
