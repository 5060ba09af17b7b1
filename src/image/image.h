// The image record: one per conversion, carried through every stage.
#ifndef ZQTX_IMAGE_IMAGE_H
#define ZQTX_IMAGE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zqtx/zqtx.h"

// Plane-set tags: four ASCII bytes packed lowest first.
constexpr uint32_t ZQTX_FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t ZQTX_CS_YUVA = ZQTX_FourCC('Y', 'U', 'V', 'A');  // 0x41565559
constexpr uint32_t ZQTX_CS_YA = ZQTX_FourCC('Y', 'A', ' ', ' ');    // 0x20204159
constexpr uint32_t ZQTX_CS_YUV = ZQTX_FourCC('Y', 'U', 'V', ' ');   // 0x20565559
constexpr uint32_t ZQTX_CS_Y = ZQTX_FourCC('Y', ' ', ' ', ' ');     // 0x20202059

// Option word bits.
constexpr int32_t FLAG_DOWNSAMPLE_UV = 0x1;
constexpr int32_t FLAG_NO_UV = 0x10000;
constexpr int32_t FLAG_NO_ALPHA = 0x20000;

inline bool ZQTX_HasChroma(uint32_t cs) { return cs == ZQTX_CS_YUVA || cs == ZQTX_CS_YUV; }
inline bool ZQTX_HasAlpha(uint32_t cs) { return cs == ZQTX_CS_YUVA || cs == ZQTX_CS_YA; }
bool ZQTX_IsColorspace(uint32_t cs);
// Plane set chosen by the encoder from bits 16-17 of the option word.
uint32_t ZQTX_ColorspaceFromFlags(int32_t flags);

// Row 0 of every plane and of rgba is the bottom row of the picture; the
// rounding margin lies to the right and above. The record owns every buffer.
struct ZQTX_Image {
  std::unique_ptr<uint8_t[]> y_plane;   // luma_height rows of luma_width bytes
  std::unique_ptr<uint8_t[]> u_plane;   // full size; halved layout from its start
  std::unique_ptr<uint8_t[]> v_plane;   // laid out like u_plane
  std::unique_ptr<uint8_t[]> a_plane;   // luma_height rows of luma_width bytes
  std::unique_ptr<int16_t[]> y_coefs;   // 64 per block, blocks in raster order
  std::unique_ptr<int16_t[]> u_coefs;   // chroma_width * chroma_height values
  std::unique_ptr<int16_t[]> v_coefs;
  int32_t width = 0;
  int32_t height = 0;
  int32_t luma_width = 0;     // width rounded up to a multiple of 8
  int32_t luma_height = 0;    // height rounded up to a multiple of 8
  int32_t chroma_width = 0;   // stride of the U and V planes as coded
  int32_t chroma_height = 0;
  float quality = 0.0f;       // encoder only, never stored
  uint32_t colorspace = 0;    // one of the ZQTX_CS_ tags
  int32_t flags = 0;          // option word
  int32_t qtab[128] = {};     // steps: 0..63 luma, 64..127 chroma (U and V)
  int16_t cbt[128] = {};      // per-position bases
  uint8_t bbt[128] = {};      // per-position bit depths
  std::unique_ptr<uint8_t[]> rgba;  // width * height pixels R, G, B, A
  std::unique_ptr<uint8_t[]> data;  // the coded stream
  int32_t data_size = 0;
  bool stream_checksum = false;     // the writer adds the stream's checksum tags
};

// Pixels as rows of width R, G, B, A pixels anywhere in memory: row k counted
// from the bottom of the picture starts at bottom + k * step, so step is
// negative for rows stored top first.
struct ZQTX_Rows {
  const uint8_t *bottom;  // the picture's bottom row
  ptrdiff_t step;         // from one row to the one above it
};

struct ZQTX_OutRows {
  uint8_t *bottom;
  ptrdiff_t step;
};

// Largest number of bytes the codec lets one plane buffer or one set of
// pixels hold: 2 * luma_width * luma_height must fit a signed 32-bit int.
constexpr int64_t ZQTX_MAX_PLANE_BYTES = INT32_MAX / 2;

// Allocates n elements without throwing; null when the allocator refuses.
template <typename T>
std::unique_ptr<T[]> ZQTX_Alloc(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n > 0 ? n : 1]);
}

// True when a picture of this size can be held: its padded planes obey the
// plane-size bound. Works in 64 bits, so any int32 sizes may be passed.
bool ZQTX_ImageSizeFits(int64_t width, int64_t height);

void ZQTX_UpdateImageSizes(ZQTX_Image *img);
// Allocates the luma coefficient array alone, or the two chroma arrays
// alone (zeroed, unless a caller that writes every value says otherwise).
// Records the failure in err (which may be null) and returns false when the
// picture is too large or memory runs out.
bool ZQTX_SetupLumaCoefs(ZQTX_Image *img, zqtx_error *err = nullptr, bool zeroed = true);
bool ZQTX_SetupChromaCoefs(ZQTX_Image *img, zqtx_error *err = nullptr, bool zeroed = true);
void ZQTX_ReleaseCoefBuffers(ZQTX_Image *img);

#endif
