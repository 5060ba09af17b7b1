// PNG through libpng: every bit depth and colour type, interlaced or not, a
// palette or tRNS transparency becoming alpha. 16-bit samples are reduced to
// 8 bits with rounding, v * 255 / 65535 to nearest.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "imageio/file_out.h"
#include "imageio/picture.h"

namespace {

struct PngState {
  const uint8_t *data;
  size_t size;
  size_t pos;
  std::vector<uint8_t> *out;
  char message[200];
  std::vector<std::string> *warnings;  // libpng's warnings, when kept
};

// libpng requires that an error handler not return, so this one jumps to the setjmp in ReadRows or
// WriteRows. The text is copied first, cut to 199 characters if longer.
void OnError(png_structp png, png_const_charp msg) {
  PngState *st = static_cast<PngState *>(png_get_error_ptr(png));
  snprintf(st->message, sizeof st->message, "%s", msg);
  png_longjmp(png, 1);
}

// A warning is something libpng let pass; the metadata chunks it drops are
// told by their warnings ("iCCP: ...").
void OnWarning(png_structp png, png_const_charp msg) {
  PngState *st = static_cast<PngState *>(png_get_error_ptr(png));
  if (st->warnings && st->warnings->size() < 16) st->warnings->push_back(msg);
}

bool IsMetaWarning(const std::string &w) {
  for (const char *chunk : {"iCCP", "eXIf", "iTXt", "zTXt", "tEXt", "profile", "ICC"})
    if (w.find(chunk) != std::string::npos) return true;
  return false;
}

const char kXmpKey[] = "XML:com.adobe.xmp";

// The profile, EXIF and XMP that libpng kept; the chunks it dropped from
// its warnings.
void TakeMeta(png_structp png, png_infop info, const std::vector<std::string> &warnings,
              PictureMeta *meta) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) && profile)
    meta->icc.assign(profile, profile + profile_size);
  png_bytep exif = nullptr;
  png_uint_32 exif_size = 0;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) && exif) {
    if (exif_size > kMetaMaxBytes)
      meta->dropped.push_back("the EXIF block of " + std::to_string(exif_size) + " bytes is over the 16 MB limit");
    else
      meta->exif.assign(exif, exif + exif_size);
  }
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; i++) {
    if (strcmp(text[i].key, kXmpKey) != 0 || !text[i].text) continue;
    size_t n = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length
                                                               : text[i].text_length;
    if (n > kMetaMaxBytes)
      meta->dropped.push_back("the XMP packet of " + std::to_string(n) + " bytes is over the 16 MB limit");
    else
      meta->xmp.assign(text[i].text, text[i].text + n);
    break;
  }
  for (const std::string &w : warnings)
    if (IsMetaWarning(w)) meta->dropped.push_back("a PNG chunk is left out (libpng: " + w + ")");
}

void ReadData(png_structp png, png_bytep out, png_size_t n) {
  PngState *st = static_cast<PngState *>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap, whereas pos + n might. png_error does
  // not return, so the copy below runs with enough bytes left.
  if (st->size - st->pos < n) png_error(png, "file ends inside its image data");
  memcpy(out, st->data + st->pos, n);
  st->pos += n;
}

void WriteData(png_structp png, png_bytep in, png_size_t n) {
  PngState *st = static_cast<PngState *>(png_get_io_ptr(png));
  st->out->insert(st->out->end(), in, in + n);
}

// Where a PNG goes as libpng makes it: a file.
struct PngFile {
  PngState st;
  FileOut *file;
  size_t written;
};

void WriteToFile(png_structp png, png_bytep in, png_size_t n) {
  PngFile *f = static_cast<PngFile *>(png_get_io_ptr(png));
  FileOut_Write(f->file, in, n);
  f->written += n;
}

// The output goes straight to a vector, so there is nothing to flush. Passing no function would
// select libpng's default, which treats the I/O pointer as a FILE.
void Flush(png_structp) {}

// Samples are big-endian. Rounding differs from dropping the low byte: 0x00FF gives (65025 +
// 32767) / 65535 = 1, not 0, and 0xFFFF gives 255.
inline uint8_t Reduce16(const uint8_t *s) {
  uint32_t v = uint32_t(s[0]) << 8 | s[1];
  return uint8_t((v * 255 + 32767) / 65535);
}

// One decoded row of `channels` samples at `step` bytes each into RGBA.
void ToRgba(const uint8_t *s, uint32_t width, int channels, size_t step, uint8_t *d) {
  for (png_uint_32 x = 0; x < width; x++, d += 4) {
    uint8_t v[4];
    for (int k = 0; k < channels; k++, s += step) v[k] = step == 2 ? Reduce16(s) : *s;
    switch (channels) {
      case 1: d[0] = d[1] = d[2] = v[0]; d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = v[0]; d[3] = v[1]; break;
      case 3: d[0] = v[0]; d[1] = v[1]; d[2] = v[2]; d[3] = 255; break;
      default: d[0] = v[0]; d[1] = v[1]; d[2] = v[2]; d[3] = v[3]; break;
    }
  }
}

// Everything that setjmp may return through lives in the caller's frame;
// this function holds no object with a destructor. The rows are read one at
// a time as the data arrives, the picture growing with them, so that a file
// whose data ends early costs memory for the rows it holds. An interlaced
// file comes as its seven reduced pictures, one after the other, kept in
// *passes (RGBA, as they arrive) and spread into the picture at the end.
bool ReadRows(png_structp png, png_infop info, PngState *st, uint64_t max_pixels, Picture *pic,
              std::vector<uint8_t> *row, std::vector<uint8_t> *passes, std::string *error) {
  if (setjmp(png_jmpbuf(png))) {
    *error = std::string("PNG: ") + st->message;
    return false;
  }
  png_set_user_limits(png, kPictureMaxSide, kPictureMaxSide);
  // Room for a profile or an EXIF block of up to 16 MB (libpng's own cap is 8).
  png_set_chunk_malloc_max(png, kMetaMaxBytes + 1);
  png_set_read_fn(png, st, ReadData);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  int color_type = png_get_color_type(png, info);
  bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (!Picture_SizeAllowed(width, height, max_pixels, error)) return false;
  pic->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  pic->grey = !(color_type & PNG_COLOR_MASK_COLOR);
  // Palette to RGB, grey below 8 bits to 8 bits, tRNS to an alpha channel.
  png_set_expand(png);
  png_read_update_info(png, info);
  int channels = png_get_channels(png, info);
  size_t step = png_get_bit_depth(png, info) == 16 ? 2 : 1;
  row->resize(png_get_rowbytes(png, info));
  size_t total = size_t(width) * height * 4;
  std::vector<uint8_t> *into = interlaced ? passes : &pic->rgba;
  into->clear();
  size_t filled = 0;
  for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
    uint32_t pw = interlaced ? PNG_PASS_COLS(width, pass) : width;
    uint32_t ph = interlaced ? PNG_PASS_ROWS(height, pass) : height;
    if (pw == 0) continue;  // libpng skips a pass without columns
    for (uint32_t y = 0; y < ph; y++) {
      png_read_row(png, row->data(), nullptr);
      Picture_GrowRows(into, filled + size_t(pw) * 4, total);
      ToRgba(row->data(), pw, channels, step, into->data() + filled);
      filled += size_t(pw) * 4;
    }
  }
  png_read_end(png, info);  // the chunks after the pixels too (eXIf, iTXt)
  TakeMeta(png, info, *st->warnings, &pic->meta);
  pic->width = width;
  pic->height = height;
  if (interlaced) {
    pic->rgba.resize(total);
    const uint8_t *s = passes->data();
    for (int pass = 0; pass < 7; pass++) {
      uint32_t pw = PNG_PASS_COLS(width, pass), ph = PNG_PASS_ROWS(height, pass);
      if (pw == 0) continue;
      for (uint32_t y = 0; y < ph; y++) {
        uint8_t *d = pic->rgba.data() + size_t(PNG_ROW_FROM_PASS_ROW(y, pass)) * width * 4;
        for (uint32_t x = 0; x < pw; x++, s += 4)
          memcpy(d + size_t(PNG_COL_FROM_PASS_COL(x, pass)) * 4, s, 4);
      }
    }
  }
  return true;
}

// xmp_text is pic.meta.xmp ending in a NUL, as libpng measures the text.
bool WriteRows(png_structp png, png_infop info, PngState *st, void *io, png_rw_ptr write,
               const PictureLayout &l, uint32_t width, uint32_t height, const PictureMeta &m,
               const uint8_t *rows, int channels, std::vector<char> *xmp_text,
               std::string *error) {
  if (setjmp(png_jmpbuf(png))) {
    *error = std::string("PNG: ") + st->message;
    return false;
  }
  png_set_write_fn(png, io, write, Flush);
  // A profile libpng finds fault with is left out with a warning, not an
  // error that would lose the picture.
  png_set_benign_errors(png, 1);
  int color_type = l.grey ? (l.has_alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                          : (l.has_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // zlib's level 3 writes a large picture in half the time of its default
  // level 6, for some 8% more bytes: decoding is mostly writing the PNG.
  png_set_compression_level(png, 3);
  if (!m.icc.empty())
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.icc.data(),
                 png_uint_32(m.icc.size()));
  if (!m.exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
  png_text xmp;
  memset(&xmp, 0, sizeof xmp);
  if (!m.xmp.empty()) {
    xmp.compression = PNG_ITXT_COMPRESSION_NONE;
    xmp.key = const_cast<png_charp>(kXmpKey);
    xmp.text = xmp_text->data();
    xmp.itxt_length = m.xmp.size();
    xmp.lang = const_cast<png_charp>("");
    xmp.lang_key = const_cast<png_charp>("");
    png_set_text(png, info, &xmp, 1);
  }
  png_write_info(png, info);
  size_t row_bytes = size_t(width) * size_t(channels);
  for (uint32_t y = 0; y < height; y++)
    png_write_row(png, const_cast<png_bytep>(rows + y * row_bytes));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool Picture_ReadPNG(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                     uint64_t max_pixels) {
  // The size first, from the IHDR chunk that follows the signature, so that
  // a picture beyond the cap gets a line that says so.
  if (size >= 24 && !memcmp(data + 12, "IHDR", 4)) {
    uint64_t w = uint64_t(data[16]) << 24 | uint32_t(data[17]) << 16 | uint32_t(data[18]) << 8 | data[19];
    uint64_t h = uint64_t(data[20]) << 24 | uint32_t(data[21]) << 16 | uint32_t(data[22]) << 8 | data[23];
    if (!Picture_SizeAllowed(w, h, max_pixels, error)) return false;
  }
  std::vector<std::string> warnings;
  PngState st{data, size, 0, nullptr, {0}, &warnings};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (!png) {
    *error = "PNG: out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *error = "PNG: out of memory";
    return false;
  }
  std::vector<uint8_t> row, passes;
  bool ok = false;
  try {
    ok = ReadRows(png, info, &st, max_pixels, pic, &row, &passes, error);
  } catch (const std::bad_alloc &) {
    *error = "PNG: out of memory";
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

bool Picture_WritePNG(const Picture &pic, std::vector<uint8_t> *out, std::string *error,
                      std::vector<std::string> *dropped) {
  out->clear();
  PictureLayout l = Picture_LayoutOf(pic, PictureFormat::kPNG);
  size_t n = size_t(pic.width) * pic.height;
  std::vector<uint8_t> rows(n * size_t(Picture_PixelBytes(l)));
  Picture_ConvertPixels(l, pic.rgba.data(), n, rows.data());
  return Picture_WritePNGSamples(l, pic.width, pic.height, pic.meta, rows.data(), out, error,
                                 dropped);
}

namespace {

// Picture_WritePNGSamples into out, or as it goes into file (out null).
bool WritePNG(const PictureLayout &l, uint32_t width, uint32_t height, const PictureMeta &meta,
              const uint8_t *rows, std::vector<uint8_t> *out, FileOut *file, size_t *written,
              std::string *error, std::vector<std::string> *dropped) {
  int channels = Picture_PixelBytes(l);
  std::vector<std::string> warnings;
  PngFile to{PngState{nullptr, 0, 0, out, {0}, &warnings}, file, 0};
  PngState &st = to.st;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (!png) {
    *error = "PNG: out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *error = "PNG: out of memory";
    return false;
  }
  std::vector<char> xmp_text(meta.xmp.begin(), meta.xmp.end());
  xmp_text.push_back('\0');
  bool ok = out ? WriteRows(png, info, &st, &st, WriteData, l, width, height, meta, rows,
                            channels, &xmp_text, error)
                : WriteRows(png, info, &st, &to, WriteToFile, l, width, height, meta, rows,
                            channels, &xmp_text, error);
  png_destroy_write_struct(&png, &info);
  if (!ok && out) out->clear();
  if (written) *written = to.written;
  if (dropped)
    for (const std::string &w : warnings)
      if (IsMetaWarning(w)) dropped->push_back("a PNG chunk is not written (libpng: " + w + ")");
  return ok;
}

}  // namespace

bool Picture_WritePNGSamples(const PictureLayout &l, uint32_t width, uint32_t height,
                             const PictureMeta &meta, const uint8_t *rows,
                             std::vector<uint8_t> *out, std::string *error,
                             std::vector<std::string> *dropped) {
  out->clear();
  return WritePNG(l, width, height, meta, rows, out, nullptr, nullptr, error, dropped);
}

bool Picture_WritePNGSamplesTo(const PictureLayout &l, uint32_t width, uint32_t height,
                               const PictureMeta &meta, const uint8_t *rows, FileOut *file,
                               size_t *written, std::string *error,
                               std::vector<std::string> *dropped) {
  return WritePNG(l, width, height, meta, rows, nullptr, file, written, error, dropped);
}
