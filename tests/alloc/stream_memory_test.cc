// The memory a streaming decode (zqtx_decode_rgba_rows) holds, counted by
// this binary's operator new: a grey picture is decoded in a window of a
// few block rows whatever its height, and a colour picture keeps only the
// planes coded before the last, never the RGBA picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "alloc/counting_new.h"
#include "zqtx/zqtx.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Encode(uint32_t w, uint32_t h, int keep_chroma) {
  Bytes px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &px[(size_t(y) * w + x) * 4];
      q[0] = uint8_t((x + y) / 32);
      q[1] = uint8_t(x / 16);
      q[2] = uint8_t(255 - y / 16);
      q[3] = 255;
    }
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = 1;
  o.keep_chroma = keep_chroma;
  o.keep_alpha = 0;  // opaque: no alpha plane, which would come last
  uint8_t *file = nullptr;
  size_t size = 0;
  EXPECT_EQ(zqtx_encode_rgba(px.data(), w, h, 4 * w, &o, &file, &size), ZQTX_OK);
  Bytes f(file, file + size);
  zqtx_free(file);
  return f;
}

// The most bytes the library held at once during a streaming decode of the
// file on the given threads (the file itself is the caller's).
size_t StreamPeak(const Bytes &file, int threads, uint32_t *rows) {
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = threads;
  *rows = 0;
  auto take = [](void *user, uint32_t, uint32_t count, const uint8_t *, size_t) {
    *static_cast<uint32_t *>(user) += count;
    return 0;
  };
  alloc_test::ResetPeak();
  EXPECT_EQ(zqtx_decode_rgba_rows(file.data(), file.size(), &o, take, rows, nullptr, nullptr,
                                  nullptr),
            ZQTX_OK);
  return alloc_test::PeakBytes();
}

TEST(StreamMemory, GreyPictureInAWindowWhateverItsHeight) {
  const uint32_t w = 4096;
  const size_t band = size_t(w) * 8 * 4;  // one block row of RGBA
  Bytes tall = Encode(w, 4096, 0), short_one = Encode(w, 256, 0);
  ASSERT_FALSE(tall.empty());
  ASSERT_FALSE(short_one.empty());
  for (int threads : {1, 4}) {
    uint32_t rows_tall = 0, rows_short = 0;
    size_t peak_tall = StreamPeak(tall, threads, &rows_tall);
    size_t peak_short = StreamPeak(short_one, threads, &rows_short);
    EXPECT_EQ(rows_tall, 4096u);
    EXPECT_EQ(rows_short, 256u);
    printf("threads %d: peak %zu bytes at 4096 x 4096, %zu at 4096 x 256 (%.1f block rows of RGBA)\n",
           threads, peak_tall, peak_short, double(peak_tall) / double(band));
    // Sixteen times the rows cost no more (a byte a block row of
    // bookkeeping aside): nothing grows with the picture.
    EXPECT_LE(peak_tall, peak_short + 4096) << "threads " << threads;
    // A small multiple of a block row of RGBA: the coefficient ring (16
    // block rows at 2 bytes a sample: 8 of RGBA), a band buffer of two
    // block rows for each thread merging (up to 4), the coder's models
    // (about 3) and the window of 4 block rows of luma (1); the luma plane
    // alone would be 16 MB, 128 of them.
    EXPECT_LT(peak_tall, 24 * band) << "threads " << threads;
  }
}

TEST(StreamMemory, ColourPictureKeepsPlanesNotThePicture) {
  const uint32_t w = 4096, h = 4096;
  Bytes file = Encode(w, h, 1);  // chroma halved, as exact encoding always does
  ASSERT_FALSE(file.empty());
  uint32_t rows = 0;
  size_t peak = StreamPeak(file, 4, &rows);
  EXPECT_EQ(rows, h);
  size_t pixels = size_t(w) * h;
  printf("peak %zu bytes, %.2f a pixel\n", peak, double(peak) / double(pixels));
  // The luma plane and the first chroma plane whole (1 + 1/4 bytes a
  // pixel), the second in a window, a megabyte or two of rings and models.
  EXPECT_LT(peak, pixels + pixels / 4 + (size_t(4) << 20));
  EXPECT_GE(peak, pixels + pixels / 4);
}

}  // namespace
