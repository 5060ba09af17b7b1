// The picture readers under memory pressure: a file that declares a large
// picture and holds little costs memory for what it holds, and a reader
// whose every allocation fails in turn says "out of memory" and never throws.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "alloc/counting_new.h"
#include "imageio/picture.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Chunk(Bytes *f, const char *type, const Bytes &body) {
  uint32_t n = uint32_t(body.size());
  f->insert(f->end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  f->insert(f->end(), typed.begin(), typed.end());
  uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
  f->insert(f->end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
}

// A PNG header for w x h RGBA at 16 bits, then an IDAT of `rows` whole rows
// of zeros (filter 0), compressed, and the end chunk.
Bytes PngWithRows(uint32_t w, uint32_t h, bool interlaced, uint32_t rows) {
  Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                16, 6, 0, 0, uint8_t(interlaced ? 1 : 0)};
  Chunk(&f, "IHDR", ihdr);
  size_t bytes = size_t(rows) * (1 + size_t(w) * 8);
  if (interlaced && rows == h) {  // the seven reduced pictures, whole
    bytes = 0;
    for (int pass = 0; pass < 7; pass++)
      if (PNG_PASS_COLS(w, pass) > 0)
        bytes += size_t(PNG_PASS_ROWS(h, pass)) * (1 + size_t(PNG_PASS_COLS(w, pass)) * 8);
  }
  Bytes raw(bytes, 0);
  uLongf n = compressBound(uLong(raw.size()));
  Bytes z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  z.resize(n);
  Chunk(&f, "IDAT", rows ? z : Bytes());
  Chunk(&f, "IEND", {});
  return f;
}

TEST(ReaderMemory, APngWhoseDataEndsEarlyCostsWhatItHolds) {
  // 8192 x 8192 pixels at 8 bytes: 512 MB of rows if they were made first,
  // 256 MB of RGBA.
  struct Case {
    const char *what;
    Bytes file;
  } cases[] = {
      {"no rows", PngWithRows(8192, 8192, false, 0)},
      {"10 rows", PngWithRows(8192, 8192, false, 10)},
      {"interlaced, no rows", PngWithRows(8192, 8192, true, 0)},
      {"interlaced, 10 rows", PngWithRows(8192, 8192, true, 10)},
  };
  for (const Case &c : cases) {
    alloc_test::ResetPeak();
    Picture pic;
    std::string error;
    EXPECT_FALSE(Picture_Read(c.file.data(), c.file.size(), &pic, &error)) << c.what;
    EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << c.what << ": " << error;
    EXPECT_LT(alloc_test::PeakBytes(), size_t(8) << 20) << c.what;
  }
}

TEST(ReaderMemory, EveryAllocationOfEveryReaderFailsAsALine) {
  // One small picture of each kind, interlaced PNG included.
  Bytes pnm = {'P', '6', ' ', '3', ' ', '2', ' ', '2', '5', '5', '\n'};
  for (int i = 0; i < 18; i++) pnm.push_back(uint8_t(i * 13));
  Bytes tga(18, 0);
  tga[2] = 2, tga[12] = 3, tga[14] = 2, tga[16] = 24;
  for (int i = 0; i < 18; i++) tga.push_back(uint8_t(i * 7));
  const Bytes files[] = {pnm, tga, PngWithRows(5, 4, false, 4), PngWithRows(5, 4, true, 4)};
  for (const Bytes &f : files) {
    Picture pic;
    std::string error;
    uint64_t before = alloc_test::Count();
    ASSERT_TRUE(Picture_Read(f.data(), f.size(), &pic, &error)) << error;
    uint64_t allocations = alloc_test::Count() - before;
    ASSERT_GT(allocations, 0u);
    int refused = 0;
    for (uint64_t n = 1; n <= allocations; n++) {
      Picture p;
      alloc_test::FailNth(n);
      bool ok = true;
      try {
        ok = Picture_Read(f.data(), f.size(), &p, &error);
      } catch (...) {
        ADD_FAILURE() << "an exception left the reader at allocation " << n;
      }
      alloc_test::FailNth(0);
      if (!ok) {
        EXPECT_NE(error.find("out of memory"), std::string::npos) << n << ": " << error;
        refused++;
      }
    }
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
