// JPEG through libjpeg-turbo's libjpeg interface: baseline and progressive,
// colour, grey and CMYK. libjpeg turns YCCK into CMYK; CMYK becomes RGB
// here, without colour management, as (255 - C)(255 - K) / 255 for red and
// likewise for green (M) and blue (Y), the values of files with an Adobe
// marker taken as stored inverted, as Photoshop writes them. A file whose
// data ends early or is damaged (libjpeg would make up the missing pixels
// and only warn) is refused; what does not touch the pixels (stray bytes
// between segments, an unknown JFIF revision) is kept as the picture's
// warning.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
// The message codes, for the warnings that leave the pixels alone.
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imageio/picture.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char warning[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo) {
  ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Warnings that leave every pixel as coded.
bool Harmless(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
         code == JWRN_BOGUS_ICC;
}

void OnMessage(j_common_ptr cinfo, int level) {
  ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  // Level -1 is a warning about damaged data; higher levels are trace lines.
  if (level >= 0) return;
  if (!Harmless(cinfo->err->msg_code)) OnError(cinfo);
  if (err->warning[0] == 0) (*cinfo->err->format_message)(cinfo, err->warning);
}

void TakeMeta(const jpeg_decompress_struct &cinfo, PictureMeta *meta);

// Holds nothing with a destructor, so the jump out of libjpeg is safe.
bool Decode(jpeg_decompress_struct *cinfo, ErrorManager *err, const uint8_t *data, size_t size,
            uint64_t max_pixels, Picture *pic, std::vector<uint8_t> *row, std::string *error) {
  if (setjmp(err->jump)) {
    *error = std::string("JPEG: ") + err->message;
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF, XMP
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's parts
  jpeg_read_header(cinfo, TRUE);
  // The saved markers live until the decompression ends. TakeMeta calls
  // nothing that can jump, so its own objects are gone before any jump.
  TakeMeta(*cinfo, &pic->meta);
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // No ink is 255 where the values are stored inverted, 0 otherwise.
  const int no_ink = cinfo->saw_Adobe_marker ? 255 : 0;
  bool grey = cinfo->num_components == 1;
  cinfo->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  if (!Picture_SizeAllowed(cinfo->image_width, cinfo->image_height, max_pixels, error)) return false;
  // Huffman coding spends at least one bit on every 8 x 8 block of the
  // full-size component (its DC code, in any scan order), so a file too
  // short for that is cut short, whatever it declares: refused before
  // libjpeg sets up a picture of that size.
  uint64_t blocks = (uint64_t(cinfo->image_width) + 7) / 8 * ((uint64_t(cinfo->image_height) + 7) / 8);
  if (!cinfo->arith_code && blocks > 8 * uint64_t(size)) {
    *error = "JPEG: " + std::to_string(size) + " bytes cannot hold " +
             std::to_string(cinfo->image_width) + " x " + std::to_string(cinfo->image_height) +
             " pixels; the file is cut short or damaged";
    return false;
  }
  jpeg_start_decompress(cinfo);
  uint32_t width = cinfo->output_width, height = cinfo->output_height;
  int channels = cinfo->output_components;
  pic->width = width;
  pic->height = height;
  pic->grey = grey;
  pic->has_alpha = false;
  pic->rgba.clear();
  row->resize(size_t(width) * size_t(channels));
  while (cinfo->output_scanline < height) {
    JSAMPROW rows[1] = {row->data()};
    uint32_t y = cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, rows, 1);
    // The picture grows with the rows that decode.
    Picture_GrowRows(&pic->rgba, size_t(y + 1) * width * 4, size_t(width) * height * 4);
    uint8_t *d = pic->rgba.data() + size_t(y) * width * 4;
    const uint8_t *s = row->data();
    for (uint32_t x = 0; x < width; x++, d += 4, s += channels) {
      if (channels == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else if (cmyk) {
        // What is left of each colour: 255 less its ink, times 255 less black.
        int paper_k = 255 - std::abs(no_ink - s[3]);
        for (int c = 0; c < 3; c++)
          d[c] = uint8_t(((255 - std::abs(no_ink - s[c])) * paper_k + 127) / 255);
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
      d[3] = 255;
    }
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

bool Starts(const jpeg_saved_marker_ptr m, const char *sig, size_t n) {
  return m->data_length >= n && !memcmp(m->data, sig, n);
}

// The profile (APP2 "ICC_PROFILE\0", seq, count, bytes: joined in order),
// EXIF (the first APP1 "Exif\0\0") and XMP (the first APP1 with the XMP
// namespace) from the saved markers.
void TakeMeta(const jpeg_decompress_struct &cinfo, PictureMeta *meta) {
  static const char kIcc[] = "ICC_PROFILE";  // and its NUL: 12 bytes
  static const char kExif[] = "Exif\0";      // and the NUL: 6 bytes
  static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // and the NUL: 29 bytes
  std::vector<jpeg_saved_marker_ptr> parts;
  int count = 0;
  bool bad_parts = false;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 2 && Starts(m, kIcc, 12) && m->data_length >= 14) {
      int seq = m->data[12], n = m->data[13];
      if (count == 0) count = n;
      if (n != count || seq < 1 || seq > n) bad_parts = true;
      parts.push_back(m);
    } else if (m->marker == JPEG_APP0 + 1 && Starts(m, kExif, 6) && meta->exif.empty()) {
      meta->exif.assign(m->data + 6, m->data + m->data_length);
    } else if (m->marker == JPEG_APP0 + 1 && Starts(m, kXmp, 29) && meta->xmp.empty()) {
      meta->xmp.assign(m->data + 29, m->data + m->data_length);
    }
  }
  if (parts.empty()) return;
  std::vector<jpeg_saved_marker_ptr> in_order(size_t(count > 0 ? count : 0), nullptr);
  for (jpeg_saved_marker_ptr m : parts) {
    size_t seq = m->data[12];
    if (seq < 1 || seq > in_order.size() || in_order[seq - 1]) {
      bad_parts = true;
      continue;
    }
    in_order[seq - 1] = m;
  }
  size_t have = 0;
  for (jpeg_saved_marker_ptr m : in_order) have += m != nullptr;
  if (bad_parts || have != in_order.size() || in_order.empty()) {
    meta->dropped.push_back("the colour profile's APP2 parts are incomplete (" +
                            std::to_string(have) + " of " + std::to_string(in_order.size()) +
                            (bad_parts ? ", numbered wrongly" : "") + ")");
    return;
  }
  size_t total = 0;
  for (jpeg_saved_marker_ptr m : in_order) total += m->data_length - 14;
  if (total > kMetaMaxBytes) {
    meta->dropped.push_back("the colour profile of " + std::to_string(total) +
                            " bytes is over the 16 MB limit");
    return;
  }
  for (jpeg_saved_marker_ptr m : in_order)
    meta->icc.insert(meta->icc.end(), m->data + 14, m->data + m->data_length);
}

}  // namespace

bool Picture_ReadJPEG(const uint8_t *data, size_t size, Picture *pic, std::string *error,
                      uint64_t max_pixels) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.message[0] = 0;
  err.warning[0] = 0;
  std::vector<uint8_t> row;
  bool ok = false;
  try {
    ok = Decode(&cinfo, &err, data, size, max_pixels, pic, &row, error);
  } catch (const std::bad_alloc &) {
    *error = "JPEG: out of memory";
  }
  jpeg_destroy_decompress(&cinfo);
  if (ok && err.warning[0]) pic->warning = std::string("JPEG: ") + err.warning;
  return ok;
}
