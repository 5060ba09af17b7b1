// Pictures in the files people have: PNG and JPEG (through libpng and
// libjpeg-turbo), PNM (P5, P6, P7) and TGA (true colour and grey, plain and
// run-length), read from memory into one 8-bit RGBA picture, and written back
// as PNG, PAM, PPM, PGM or TGA. The codec's own programs build on these; the
// reference program keeps its own TGA reader (tga.h).
#ifndef ZQTX_IMAGEIO_PICTURE_H
#define ZQTX_IMAGEIO_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imageio/metadata.h"

struct FileOut;  // imageio/file_out.h

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // R, G, B, A; rows top first, 4 * width bytes each
  bool has_alpha = false;     // the source has an alpha channel or a transparent colour
  bool grey = false;          // the source holds grey samples only
  std::string warning;        // what the reader let pass (a damaged JPEG tail), or empty
  PictureMeta meta;           // PNG and JPEG: the profile, EXIF and XMP the file carries
};

// Largest side and pixel count a reader accepts; they are checked before any
// allocation. The codec's own size rule is stricter and checked by it.
constexpr uint32_t kPictureMaxSide = 65535;
constexpr uint64_t kPictureMaxPixels = uint64_t(1) << 30;

enum class PictureKind { kUnknown, kPNG, kJPEG, kPNM, kTGA };

// The kind of file by its first bytes. A TGA has no signature: a header that
// no other kind matches and that describes a picture is taken for one.
PictureKind Picture_Sniff(const uint8_t *data, size_t size);

// Each reader fills pic and returns true, or returns false with one line in
// *error (no file name, no newline) and pic in an unspecified state. A
// picture of more than max_pixels pixels is refused before any allocation.
bool Picture_ReadPNG(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels = kPictureMaxPixels);
bool Picture_ReadJPEG(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                      uint64_t max_pixels = kPictureMaxPixels);
bool Picture_ReadPNM(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels = kPictureMaxPixels);
bool Picture_ReadTGA(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels = kPictureMaxPixels);
// Sniffs, then runs the matching reader; memory that runs out is the line
// "out of memory".
bool Picture_Read(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                  uint64_t max_pixels = kPictureMaxPixels);

enum class PictureFormat { kPNG, kPAM, kPPM, kPGM, kTGA };

// "png", "pam", "ppm", "pgm", "tga" (any case); false for anything else.
bool Picture_ParseFormat(const std::string &name, PictureFormat *format);
// The format a file name's extension names; false when it names none.
bool Picture_FormatFromName(const std::string &path, PictureFormat *format);
const char *Picture_FormatExtension(PictureFormat format);  // "png", ...

// True when every alpha byte is 255.
bool Picture_IsOpaque(const Picture &pic);

// Writes the picture in the format. The channels follow the picture: PNG and
// PAM are grey when pic.grey, with alpha when pic.has_alpha; PPM is RGB and
// PGM grey whatever the picture (a colour picture gives its luma, alpha is
// dropped); TGA is 24-bit, or 32-bit with alpha, rows top first.
// PNG also carries pic.meta (iCCP, eXIf, iTXt XML:com.adobe.xmp); a chunk
// that libpng refuses to write is left out with a phrase in *dropped.
bool Picture_Write(const Picture &pic, PictureFormat format, std::vector<uint8_t> *out,
                   std::string *error, std::vector<std::string> *dropped = nullptr);
bool Picture_WritePNG(const Picture &pic, std::vector<uint8_t> *out, std::string *error,
                      std::vector<std::string> *dropped = nullptr);
void Picture_WritePAM(const Picture &pic, std::vector<uint8_t> *out);
void Picture_WritePPM(const Picture &pic, std::vector<uint8_t> *out);
void Picture_WritePGM(const Picture &pic, std::vector<uint8_t> *out);
void Picture_WriteTGA(const Picture &pic, std::vector<uint8_t> *out);

// The samples of a picture as a file of the format holds them, for writers
// that convert rows as they come (the ones above are built on these): PNG
// and PAM grey (luma) or RGB, with alpha when has_alpha; PPM RGB and PGM
// luma whatever the picture; TGA BGR, or BGRA with alpha.
struct PictureLayout {
  PictureFormat format = PictureFormat::kPNG;
  bool grey = false;
  bool has_alpha = false;
};
PictureLayout Picture_LayoutOf(const Picture &pic, PictureFormat format);
// Bytes a pixel takes: 1 to 4.
int Picture_PixelBytes(const PictureLayout &layout);
// Converts n RGBA pixels into the layout; out may be rgba itself (each
// pixel is read whole before its bytes are written, and they never lie
// after it).
void Picture_ConvertPixels(const PictureLayout &layout, const uint8_t *rgba, size_t n,
                           uint8_t *out);
// What precedes the samples in a PAM, PPM, PGM or TGA file (rows top first);
// empty for PNG.
std::string Picture_Header(const PictureLayout &layout, uint32_t width, uint32_t height);
// A PNG of samples already in the layout, rows top first and packed, with
// the metadata; as Picture_WritePNG.
bool Picture_WritePNGSamples(const PictureLayout &layout, uint32_t width, uint32_t height,
                             const PictureMeta &meta, const uint8_t *samples,
                             std::vector<uint8_t> *out, std::string *error,
                             std::vector<std::string> *dropped = nullptr);
// The same written to the file as libpng makes it, without holding the
// PNG; *written gets its length. A failure leaves what was written (the
// caller abandons the file).
bool Picture_WritePNGSamplesTo(const PictureLayout &layout, uint32_t width, uint32_t height,
                               const PictureMeta &meta, const uint8_t *samples, FileOut *file,
                               size_t *written, std::string *error,
                               std::vector<std::string> *dropped = nullptr);

// Grey value of one RGB pixel (ITU-R BT.601 weights, rounded); R when R = G = B.
inline uint8_t Picture_Luma(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}

// Checks a declared size against the side cap, the codec's size rule (the
// sides rounded up to whole 8 x 8 blocks hold at most 2^30 - 1 pixels) and
// max_pixels; sets *error when refused.
bool Picture_SizeAllowed(uint64_t width, uint64_t height, uint64_t max_pixels, std::string *error);

// Makes *rgba `need` bytes long, on the way to a picture of `total` bytes:
// readers grow the picture with the rows that arrive, so that a small file
// that declares a large picture costs memory for what it holds. The buffer
// doubles up to 64 MB, then takes its whole size at once.
void Picture_GrowRows(std::vector<uint8_t> *rgba, size_t need, size_t total);

#endif
