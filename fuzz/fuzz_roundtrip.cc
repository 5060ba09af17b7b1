// Fuzz target: compression then decompression of small pictures, through a
// real container file.
//
// Input bytes:
//   0      width - 1  (1..256)
//   1      height - 1 (1..256)
//   2      bit 0 halve chroma, bit 1 no chroma, bit 2 no alpha,
//          bits 3-4 how the pixels are made from the rest (see MakePixels)
//   3      quality * 255
//   4..    pixel material
//
// What must hold: the planes coded are the picture's (split, margins,
// halving); the container reads back as written; the stream decodes to every
// rebased coefficient exactly and alpha at sixteen levels; halved chroma
// comes back doubled; the pixels are the decoded planes converted; a picture
// without chroma decodes grey and one without alpha opaque; at quality 1
// (every step 1, no noise) each plane comes back close to the one coded.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "entropy/coef_coder.h"
#include "extra/whole_plane.h"
#include "formats/zqtx_file.h"
#include "fuzz_common.h"
#include "image/color.h"
#include "image/image.h"
#include "imageio/file_out.h"
#include "oracle/record_drivers.h"
#include "oracle/record_io.h"

namespace {

std::string g_path;

// At quality 1 the only loss in a plane is the rounding of the fixed-point
// transforms: the forward one leaves each coefficient at most about 1.4 low,
// which the inverse spreads to at most about 21 on one sample (the sum of
// its basis magnitudes, 14.85, times 1.4) and, the transform being
// orthonormal, to an RMS of at most 1.4; the inverse's own rounding adds
// about 2. Random and smooth pictures stay near 6 and 0.7.
constexpr int kMaxPlaneError = 24;
constexpr double kMeanPlaneError = 3.0;

// Pixel material, repeated as often as the picture needs.
struct Source {
  const uint8_t *p;
  size_t n;
  size_t i = 0;
  uint8_t Next() {
    if (n == 0) return 0;
    uint8_t b = p[i];
    i = i + 1 == n ? 0 : i + 1;
    return b;
  }
};

void MakePixels(uint8_t *rgba, int w, int h, int mode, Source src) {
  size_t n = size_t(w) * size_t(h);
  switch (mode) {
    case 0:  // raw bytes
      for (size_t i = 0; i < 4 * n; i++) rgba[i] = src.Next();
      break;
    case 1: {  // running sums: ramps and smooth areas
      uint8_t acc[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < n; i++)
        for (int c = 0; c < 4; c++) rgba[4 * i + c] = acc[c] = uint8_t(acc[c] + src.Next());
      break;
    }
    case 2: {  // one flat colour per 8x8 block: edges on block borders
      int bw = (w + 7) / 8, bh = (h + 7) / 8;
      std::unique_ptr<uint8_t[]> colours(new uint8_t[size_t(bw) * bh * 4]);
      for (size_t i = 0; i < size_t(bw) * bh * 4; i++) colours[i] = src.Next();
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          memcpy(rgba + (size_t(y) * w + x) * 4, &colours[(size_t(y / 8) * bw + x / 8) * 4], 4);
      break;
    }
    default:  // raw colour, alpha either 0 or 255
      for (size_t i = 0; i < n; i++) {
        for (int c = 0; c < 3; c++) rgba[4 * i + c] = src.Next();
        rgba[4 * i + 3] = (src.Next() & 0x80) ? 255 : 0;
      }
      break;
  }
}

// Largest and mean distance between two planes.
void PlaneDistance(const uint8_t *a, const uint8_t *b, size_t n, int *max_d, double *mean_d) {
  int64_t sum = 0;
  int m = 0;
  for (size_t i = 0; i < n; i++) {
    int d = abs(int(a[i]) - int(b[i]));
    sum += d;
    if (d > m) m = d;
  }
  *max_d = m;
  *mean_d = n ? double(sum) / double(n) : 0.0;
}

// The planes the encoder transformed hold the picture: Y, U, V and alpha of
// pixel (r, k) at r * luma_width + k, bottom row first, and the fill values
// 128 and 255 in the margin; halved chroma holds at r * chroma_width + k the
// rounded-down mean of its 2x2 group.
void CheckSplit(const ZQTX_Image &enc, const uint8_t *input, bool chroma, bool halved) {
  const int w = enc.width, h = enc.height;
  const int lw = enc.luma_width, lh = enc.luma_height, cw = enc.chroma_width;
  const size_t ln = size_t(lw) * size_t(lh);
  std::unique_ptr<uint8_t[]> ref_u(new uint8_t[ln]), ref_v(new uint8_t[ln]);
  for (int r = 0; r < lh; r++) {
    for (int k = 0; k < lw; k++) {
      const size_t i = size_t(r) * lw + k;
      int y = 128, u = 128, v = 128, a = 255;
      if (r < h && k < w) {
        const uint8_t *p = input + (size_t(r) * w + k) * 4;
        Image_RGB2YUV(p[0], p[1], p[2], &y, &u, &v);
        a = p[3];
      }
      FUZZ_CHECK(enc.y_plane[i] == y);
      FUZZ_CHECK(enc.a_plane[i] == a);
      ref_u[i] = uint8_t(u);
      ref_v[i] = uint8_t(v);
    }
  }
  if (!chroma) return;
  if (!halved) {
    FUZZ_CHECK(memcmp(enc.u_plane.get(), ref_u.get(), ln) == 0);
    FUZZ_CHECK(memcmp(enc.v_plane.get(), ref_v.get(), ln) == 0);
    return;
  }
  for (int r = 0; r < lh / 2; r++) {
    for (int k = 0; k < lw / 2; k++) {
      const size_t a = size_t(2 * r) * lw + 2 * k, b = a + lw;
      const size_t o = size_t(r) * cw + k;
      FUZZ_CHECK(enc.u_plane[o] == (ref_u[a] + ref_u[a + 1] + ref_u[b] + ref_u[b + 1]) >> 2);
      FUZZ_CHECK(enc.v_plane[o] == (ref_v[a] + ref_v[a + 1] + ref_v[b] + ref_v[b + 1]) >> 2);
    }
  }
}

// The decoder's pixels are its planes converted, pixel (r, k) from offset
// r * luma_width + k; chroma that was not coded stays neutral.
void CheckMerge(const ZQTX_Image &dec, bool chroma) {
  const int w = dec.width, h = dec.height, lw = dec.luma_width;
  for (int r = 0; r < h; r++) {
    for (int k = 0; k < w; k++) {
      const size_t i = size_t(r) * lw + k;
      const uint8_t *p = dec.rgba.get() + (size_t(r) * w + k) * 4;
      if (!chroma) FUZZ_CHECK(dec.u_plane[i] == 128 && dec.v_plane[i] == 128);
      int R, G, B;
      Image_YUV2RGB(dec.y_plane[i], dec.u_plane[i], dec.v_plane[i], &R, &G, &B);
      FUZZ_CHECK(p[0] == R && p[1] == G && p[2] == B);
      FUZZ_CHECK(p[3] == dec.a_plane[i]);
    }
  }
}

// The entropy coder is lossless: decoding the stream that was read back
// gives every rebased coefficient the encoder coded, never reading more than
// four bytes past the stream.
void CheckStream(const ZQTX_Image &enc, const ZQTX_Image &read) {
  ZQTX_Image probe;
  probe.width = read.width;
  probe.height = read.height;
  probe.flags = read.flags;
  probe.colorspace = read.colorspace;
  memcpy(probe.qtab, read.qtab, sizeof probe.qtab);
  memcpy(probe.cbt, read.cbt, sizeof probe.cbt);
  memcpy(probe.bbt, read.bbt, sizeof probe.bbt);
  probe.data = ZQTX_Alloc<uint8_t>(size_t(read.data_size));
  FUZZ_CHECK(probe.data != nullptr);
  if (read.data_size) memcpy(probe.data.get(), read.data.get(), size_t(read.data_size));
  probe.data_size = read.data_size;
  ZQTX_UpdateImageSizes(&probe);
  FUZZ_CHECK(ZQTX_SetupImageBuffers(&probe));
  ZQTX_CoderStats stats;
  FUZZ_CHECK(ZQTX_DecodeImageArith(&probe, &stats, nullptr));
  // The decoder of the encoder's stream reads 4 - k bytes past its end, k
  // (0 to 4) being the bytes of the flush.
  FUZZ_CHECK(stats.coded_bytes >= read.data_size && stats.coded_bytes <= read.data_size + 4);
  const size_t nY = size_t(enc.luma_width / 8) * size_t(enc.luma_height / 8);
  const size_t nC = size_t(enc.chroma_width / 8) * size_t(enc.chroma_height / 8);
  FUZZ_CHECK(memcmp(probe.y_coefs.get(), enc.y_coefs.get(), nY * 64 * sizeof(int16_t)) == 0);
  if (ZQTX_HasChroma(enc.colorspace)) {
    FUZZ_CHECK(memcmp(probe.u_coefs.get(), enc.u_coefs.get(), nC * 64 * sizeof(int16_t)) == 0);
    FUZZ_CHECK(memcmp(probe.v_coefs.get(), enc.v_coefs.get(), nC * 64 * sizeof(int16_t)) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_QuietStdout();
  const char *dir = getenv("ZQTX_FUZZ_TMPDIR");
  if (!dir) dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/zqtx-roundtrip-" + std::to_string(getpid()) + ".zqtx";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int w = 1 + data[0];
  const int h = 1 + data[1];
  int32_t flags = 0;
  if (data[2] & 1) flags |= FLAG_DOWNSAMPLE_UV;
  if (data[2] & 2) flags |= FLAG_NO_UV;
  if (data[2] & 4) flags |= FLAG_NO_ALPHA;
  const int mode = (data[2] >> 3) & 3;
  const float quality = float(data[3]) / 255.0f;
  const size_t n = size_t(w) * size_t(h);

  ZQTX_Image enc;
  enc.rgba = ZQTX_Alloc<uint8_t>(n * 4);
  FUZZ_CHECK(enc.rgba != nullptr);
  MakePixels(enc.rgba.get(), w, h, mode, Source{data + 4, size - 4});
  std::unique_ptr<uint8_t[]> input(new uint8_t[n * 4]);
  memcpy(input.get(), enc.rgba.get(), n * 4);
  enc.width = w;
  enc.height = h;
  enc.quality = quality;
  enc.flags = flags;
  enc.colorspace = ZQTX_ColorspaceFromFlags(flags);
  const bool chroma = !(flags & FLAG_NO_UV);
  const bool alpha = !(flags & FLAG_NO_ALPHA);
  FUZZ_CHECK(ZQTX_HasChroma(enc.colorspace) == chroma);
  FUZZ_CHECK(ZQTX_HasAlpha(enc.colorspace) == alpha);

  FUZZ_CHECK(ZQTX_EncodeImage(&enc));
  FUZZ_CHECK(enc.data != nullptr && enc.data_size >= 0);
  const int used = chroma ? 128 : 64;
  for (int k = 0; k < used; k++) {
    FUZZ_CHECK(enc.qtab[k] >= 1 && enc.qtab[k] <= 65535);
    FUZZ_CHECK(enc.bbt[k] <= DCTARITH_MAX_DEPTH);
  }

  CheckSplit(enc, input.get(), chroma, flags & FLAG_DOWNSAMPLE_UV);

  // Through the container.
  FUZZ_CHECK(ZQTX_WriteEncodedImage(&enc, g_path.c_str()));
  {
    FILE *fd = fopen(g_path.c_str(), "rb");
    FUZZ_CHECK(fd != nullptr);
    FUZZ_CHECK(fseek(fd, 0, SEEK_END) == 0);
    long file_size = ftell(fd);
    fclose(fd);
    FUZZ_CHECK(file_size == (chroma ? 720 : 388) + long(enc.data_size));
  }
  std::unique_ptr<ZQTX_Image> dec = ZQTX_ReadEncodedImage(g_path.c_str());
  unlink(g_path.c_str());
  FUZZ_CHECK(dec != nullptr);
  FUZZ_CHECK(dec->colorspace == enc.colorspace);
  FUZZ_CHECK(dec->flags == enc.flags);
  FUZZ_CHECK(dec->width == w && dec->height == h);
  FUZZ_CHECK(dec->data_size == enc.data_size);
  FUZZ_CHECK(dec->data != nullptr);
  FUZZ_CHECK(enc.data_size == 0 ||
             memcmp(dec->data.get(), enc.data.get(), size_t(enc.data_size)) == 0);
  FUZZ_CHECK(memcmp(dec->qtab, enc.qtab, size_t(used) * sizeof(int32_t)) == 0);
  FUZZ_CHECK(memcmp(dec->cbt, enc.cbt, sizeof enc.cbt) == 0);
  FUZZ_CHECK(memcmp(dec->bbt, enc.bbt, sizeof enc.bbt) == 0);

  CheckStream(enc, *dec);

  FUZZ_CHECK(ZQTX_DecodeImage(dec.get()));
  FUZZ_CHECK(dec->width == w && dec->height == h);
  FUZZ_CHECK(dec->luma_width == enc.luma_width && dec->luma_height == enc.luma_height);
  FUZZ_CHECK(dec->chroma_width == enc.chroma_width && dec->chroma_height == enc.chroma_height);
  FUZZ_CHECK(dec->rgba != nullptr);

  // Alpha is lossless at sixteen levels, padding included.
  const size_t luma_n = size_t(enc.luma_width) * size_t(enc.luma_height);
  if (alpha)
    for (size_t i = 0; i < luma_n; i++)
      FUZZ_CHECK(dec->a_plane[i] == 17 * (enc.a_plane[i] / 17));

  CheckMerge(*dec, chroma);
  const uint8_t *in = input.get();
  const uint8_t *out = dec->rgba.get();
  for (size_t i = 0; i < n; i++, in += 4, out += 4) {
    FUZZ_CHECK(out[3] % 17 == 0);
    if (alpha)
      FUZZ_CHECK(out[3] == 17 * (in[3] / 17));
    else
      FUZZ_CHECK(out[3] == 255);
    if (!chroma) FUZZ_CHECK(out[0] == out[1] && out[1] == out[2]);
  }

  // Halved chroma comes back doubled: four equal bytes per 2x2 group, each
  // the decoded value of the byte coded for the group.
  const bool halved = chroma && (flags & FLAG_DOWNSAMPLE_UV);
  const size_t half_n = size_t(enc.luma_width / 2) * size_t(enc.luma_height / 2);
  std::unique_ptr<uint8_t[]> coded_half, back_half;
  if (halved) {
    const int lw = enc.luma_width, cw = enc.chroma_width;
    coded_half.reset(new uint8_t[2 * half_n]);
    back_half.reset(new uint8_t[2 * half_n]);
    const uint8_t *planes[2] = {dec->u_plane.get(), dec->v_plane.get()};
    const uint8_t *coded[2] = {enc.u_plane.get(), enc.v_plane.get()};
    size_t j = 0;
    for (int r = 0; r < enc.luma_height / 2; r++) {
      for (int k = 0; k < lw / 2; k++, j++) {
        const size_t o = size_t(r) * cw + k, a = size_t(2 * r) * lw + 2 * k, b = a + lw;
        for (int c = 0; c < 2; c++) {
          const uint8_t *q = planes[c];
          FUZZ_CHECK(q[a] == q[a + 1] && q[a] == q[b] && q[a] == q[b + 1]);
          back_half[2 * j + c] = q[a];
          coded_half[2 * j + c] = coded[c][o];
        }
      }
    }
  }

  // At quality 1 every step is 1 and no noise is added: what is left is the
  // rounding of the fixed-point transforms.
  if (data[3] == 255) {
    for (int k = 0; k < used; k++) FUZZ_CHECK(enc.qtab[k] == 1);
    int max_d;
    double mean_d;
    PlaneDistance(enc.y_plane.get(), dec->y_plane.get(), luma_n, &max_d, &mean_d);
    FUZZ_CHECK(max_d <= kMaxPlaneError && mean_d <= kMeanPlaneError);
    if (halved) {
      PlaneDistance(coded_half.get(), back_half.get(), 2 * half_n, &max_d, &mean_d);
      FUZZ_CHECK(max_d <= kMaxPlaneError && mean_d <= kMeanPlaneError);
    } else if (chroma) {
      PlaneDistance(enc.u_plane.get(), dec->u_plane.get(), luma_n, &max_d, &mean_d);
      FUZZ_CHECK(max_d <= kMaxPlaneError && mean_d <= kMeanPlaneError);
      PlaneDistance(enc.v_plane.get(), dec->v_plane.get(), luma_n, &max_d, &mean_d);
      FUZZ_CHECK(max_d <= kMaxPlaneError && mean_d <= kMeanPlaneError);
    }
  }
  return 0;
}
