#include "imageio/tga.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::MakeTga;

struct Loaded {
  std::unique_ptr<uint8_t[]> px;
  int w = -1, h = -1;
  std::string output;
};

Loaded Load(const Bytes &file, int threads = 0) {
  Loaded l;
  FILE *fd = fmemopen(const_cast<uint8_t *>(file.data()), file.size() ? file.size() : 1, "rb");
  if (file.empty()) fgetc(fd);  // fmemopen needs a size: consume the one byte
  testing::internal::CaptureStdout();
  l.px = Img_LoadTGA(fd, &l.w, &l.h, "t.tga", threads);
  l.output = testing::internal::GetCapturedStdout();
  fclose(fd);
  return l;
}

// Two rows of two pixels, file order B, G, R.
const Bytes k24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(Tga, LoadsBottomFirstWhateverTheFileOrder) {
  Loaded up = Load(MakeTga(2, 2, 24, k24, 0));
  ASSERT_TRUE(up.px);
  EXPECT_EQ(up.w, 2);
  EXPECT_EQ(up.h, 2);
  const uint8_t expect[16] = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255};
  EXPECT_EQ(Bytes(up.px.get(), up.px.get() + 16), Bytes(expect, expect + 16));

  // The same picture stored top row first.
  Bytes flipped = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  Loaded down = Load(MakeTga(2, 2, 24, flipped, 0x20 | 0x10));
  ASSERT_TRUE(down.px);
  EXPECT_EQ(Bytes(down.px.get(), down.px.get() + 16), Bytes(expect, expect + 16));

  // 32 bits keep their alpha whatever the descriptor's alpha count says; an
  // ID of 255 bytes is skipped.
  Bytes px32 = {1, 2, 3, 0, 4, 5, 6, 77};
  Loaded a = Load(MakeTga(2, 1, 32, px32, 0, 2, 0, Bytes(255, 0xAB)));
  ASSERT_TRUE(a.px);
  const uint8_t e32[8] = {3, 2, 1, 0, 6, 5, 4, 77};
  EXPECT_EQ(Bytes(a.px.get(), a.px.get() + 8), Bytes(e32, e32 + 8));
  EXPECT_EQ(a.output, "");
}

TEST(Tga, EmptyPictureAndWriteReadRoundTrip) {
  Loaded e = Load(MakeTga(0, 5, 32, {}));
  ASSERT_TRUE(e.px);
  EXPECT_EQ(e.w, 0);
  EXPECT_EQ(e.h, 5);
  // Zero width with rows top first: nothing to reorder (found by fuzzing).
  Loaded z = Load(MakeTga(0, 2, 24, {}, 0x20));
  ASSERT_TRUE(z.px);
  EXPECT_EQ(z.h, 2);

  zqtx_test::TempDir dir;
  Bytes rgba = zqtx_test::MakePicture(5, 3, true);
  std::string path = dir.File("w.tga");
  FILE *fd = fopen(path.c_str(), "wb");
  EXPECT_EQ(Img_StoreTGA(fd, rgba.data(), 5, 3), 0);
  fclose(fd);
  Bytes file = zqtx_test::ReadFile(path);
  ASSERT_EQ(file.size(), 18u + 4 * 15);
  const uint8_t head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 32, 8};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Bytes(head, head + 18));
  Loaded back = Load(file);
  ASSERT_TRUE(back.px);
  EXPECT_EQ(Bytes(back.px.get(), back.px.get() + rgba.size()), rgba);

  fd = fopen(path.c_str(), "wb");
  Img_StoreTGA(fd, nullptr, 0, 0);
  fclose(fd);
  EXPECT_EQ(zqtx_test::ReadFile(path).size(), 18u);
}

// Pictures large enough for the loader's helper threads: every pixel in its
// place for both depths and both row orders, whatever the thread count, and
// a file cut short that only a read finds out (a pipe cannot be measured
// first).
TEST(Tga, LargePicturesLoadOnHelperThreads) {
  const int w = 601, h = 500;
  for (int depth : {24, 32}) {
    for (int descriptor : {0, 0x20}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, descriptor " + std::to_string(descriptor));
      size_t bpp = size_t(depth / 8);
      Bytes body(size_t(w) * h * bpp);
      for (size_t i = 0; i < body.size(); i++) body[i] = uint8_t(i * 7 + i / 4093);
      Bytes file = MakeTga(w, h, depth, body, descriptor);
      Loaded l = Load(file);
      ASSERT_TRUE(l.px);
      // The calling thread alone, and three threads, give the same pixels.
      for (int threads : {1, 3}) {
        Loaded o = Load(file, threads);
        ASSERT_TRUE(o.px);
        EXPECT_EQ(memcmp(o.px.get(), l.px.get(), size_t(w) * h * 4), 0) << threads << " threads";
      }
      for (int r = 0; r < h; r++) {
        // Memory row r (from the bottom) is file row r, or h - 1 - r for top first.
        size_t fr = descriptor ? size_t(h - 1 - r) : size_t(r);
        for (int k = 0; k < w; k++) {
          const uint8_t *f = &body[(fr * w + size_t(k)) * bpp];
          const uint8_t *m = &l.px[(size_t(r) * w + size_t(k)) * 4];
          uint8_t want[4] = {f[2], f[1], f[0], depth == 32 ? f[3] : uint8_t(255)};
          ASSERT_EQ(Bytes(m, m + 4), Bytes(want, want + 4)) << r << ", " << k;
        }
      }
    }
  }
  Bytes cut = MakeTga(w, h, 24, Bytes(size_t(w) * h * 3 / 2, 9));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    size_t at = 0;
    while (at < cut.size()) {
      ssize_t n = write(fds[1], cut.data() + at, cut.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fds[1]);
  });
  FILE *fd = fdopen(fds[0], "rb");
  int lw = -1, lh = -1;
  testing::internal::CaptureStdout();
  std::unique_ptr<uint8_t[]> px = Img_LoadTGA(fd, &lw, &lh, "t.tga");
  std::string out = testing::internal::GetCapturedStdout();
  writer.join();
  fclose(fd);
  EXPECT_FALSE(px);
  EXPECT_EQ(lw, -1);
  EXPECT_EQ(out, "Img_LoadTGA: t.tga: file ends inside its pixel data (" +
                     std::to_string(cut.size() - 18) + " of " + std::to_string(size_t(w) * h * 3) +
                     " bytes)\n");
}

TEST(Tga, RejectedFiles) {
  const std::string kOnly = "Img_LoadTGA: only RGB(24)/RGBA(32) uncompressed images supported.\n";
  struct Case {
    const char *what;
    Bytes file;
    std::string output;
  } cases[] = {
      {"run-length", MakeTga(2, 2, 24, k24, 0, 10), kOnly + "   bpp: 24, type: 0\n"},
      {"colour-mapped", MakeTga(2, 2, 8, k24, 0, 1, 1), kOnly + "   bpp: 8, type: 1\n"},
      {"greyscale", MakeTga(2, 2, 8, k24, 0, 3), kOnly + "   bpp: 8, type: 0\n"},
      {"16-bit", MakeTga(2, 2, 16, k24), kOnly + "   bpp: 16, type: 0\n"},
      {"15-bit", MakeTga(2, 2, 15, k24), kOnly + "   bpp: 15, type: 0\n"},
      {"map type set", MakeTga(2, 2, 24, k24, 0, 2, 1), kOnly + "   bpp: 24, type: 1\n"},
      {"empty file", {}, kOnly + "   bpp: 255, type: 255\n"},
      {"16-byte file", Bytes(16, 0), kOnly + "   bpp: 255, type: 0\n"},
      {"17-byte header", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24},
       "Img_LoadTGA: t.tga: file ends inside its pixel data (0 of 3 bytes)\n"},
      {"short ID", Bytes{5, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2},
       "Img_LoadTGA: t.tga: file ends inside its image ID\n"},
      {"short pixels", MakeTga(2, 2, 24, Bytes(k24.begin(), k24.end() - 1)),
       "Img_LoadTGA: t.tga: file ends inside its pixel data (11 of 12 bytes)\n"},
      {"largest header", MakeTga(65535, 65535, 32, {}),
       "Img_LoadTGA: t.tga: picture of 65535 x 65535 pixels is too large\n"},
  };
  for (const Case &c : cases) {
    Loaded l = Load(c.file);
    EXPECT_FALSE(l.px) << c.what;
    EXPECT_EQ(l.output, c.output) << c.what;
    EXPECT_EQ(l.w, -1) << c.what;  // size left untouched
  }
}

}  // namespace
