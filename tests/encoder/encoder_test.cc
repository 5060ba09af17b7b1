// The encoder's own choices: its files decode with the format's decoder, and
// the pictures come back with their true colours, clean edges and tiny
// pictures intact; opaque pictures carry no alpha plane; damaged streams are
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/encoder.h"
#include "formats/zqtx_file.h"
#include "programs/zqtx/drivers.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Pixels in memory order (bottom row first), four bytes each.
struct Picture {
  int w = 0, h = 0;
  Bytes rgba;
  uint8_t *At(int x, int y) { return &rgba[(size_t(y) * w + x) * 4]; }
  const uint8_t *At(int x, int y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Picture Flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Picture p{w, h, Bytes(size_t(w) * h * 4)};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *q = p.At(x, y);
      q[0] = r, q[1] = g, q[2] = b, q[3] = a;
    }
  return p;
}

// Smooth colour waves along the diagonals with a fine texture: every row and
// every column runs through all their phases, so none is harder than another.
Picture Waves(int w, int h) {
  Picture p{w, h, Bytes(size_t(w) * h * 4)};
  uint32_t seed = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      seed = seed * 1103515245u + 12345u;
      int n = int((seed >> 16) % 9) - 4;
      uint8_t *q = p.At(x, y);
      q[0] = uint8_t(128 + 70 * std::sin((x + y) * 0.21) + n);
      q[1] = uint8_t(120 + 60 * std::cos((x - y) * 0.17) + n);
      q[2] = uint8_t(110 + 80 * std::sin((x + y) * 0.11 + 1.0) - n);
      q[3] = 255;
    }
  return p;
}

struct Coded {
  Bytes file;
  uint32_t colorspace = 0;
};

Coded EncodeOwn(const Picture &p, float quality, bool halve) {
  ZQTX_Image img;
  img.width = p.w;
  img.height = p.h;
  img.quality = quality;
  img.flags = halve ? FLAG_DOWNSAMPLE_UV : 0;
  img.rgba = ZQTX_Alloc<uint8_t>(p.rgba.size());
  memcpy(img.rgba.get(), p.rgba.data(), p.rgba.size());
  zqtx_error err{};
  Coded c;
  EXPECT_TRUE(ZQTX_EncodeOwnChoices(&img, &err)) << err.message;
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  ZQTX_WriteEncodedStream(&img, mem);
  fclose(mem);
  c.file.assign(buf, buf + len);
  free(buf);
  c.colorspace = img.colorspace;
  return c;
}

// Decodes through the format's reader and decoder; false when refused.
bool Decode(Bytes file, Picture *out) {
  FILE *mem = fmemopen(file.data(), file.size(), "rb");
  auto img = ZQTX_ReadEncodedStream(mem, "test");
  fclose(mem);
  if (!img || !ZQTX_DecodeImage(img.get())) return false;
  out->w = img->width;
  out->h = img->height;
  out->rgba.assign(img->rgba.get(), img->rgba.get() + size_t(out->w) * out->h * 4);
  return true;
}

Picture RoundTrip(const Picture &p, float quality, bool halve) {
  Picture d;
  EXPECT_TRUE(Decode(EncodeOwn(p, quality, halve).file, &d));
  EXPECT_EQ(d.w, p.w);
  EXPECT_EQ(d.h, p.h);
  return d;
}

double Psnr(const Picture &a, const Picture &b, int x0, int y0, int x1, int y1) {
  double sse = 0, n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      for (int c = 0; c < 3; c++, n++) {
        double d = double(a.At(x, y)[c]) - b.At(x, y)[c];
        sse += d * d;
      }
  return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sse);
}

TEST(OwnEncoder, TinyFlatPicturesKeepTheirColour) {
  const int sizes[] = {1, 2, 9, 17};
  const uint8_t colours[][3] = {{10, 200, 30}, {0, 160, 0}, {128, 128, 128}, {255, 255, 255},
                                {0, 0, 0},     {250, 20, 200}, {30, 40, 250}};
  for (bool halve : {true, false})
    for (int n : sizes)
      for (const auto &c : colours) {
        Picture d = RoundTrip(Flat(n, n, c[0], c[1], c[2]), 0.85f, halve);
        int worst = 0;
        for (size_t k = 0; k < d.rgba.size(); k += 4)
          for (int ch = 0; ch < 3; ch++) worst = std::max(worst, std::abs(d.rgba[k + ch] - c[ch]));
        EXPECT_LE(worst, 4) << n << "x" << n << " colour " << int(c[0]) << "," << int(c[1]) << ","
                            << int(c[2]) << (halve ? " halved" : " full chroma");
      }
}

TEST(OwnEncoder, GreyAndWhiteComeBackExactlyAtTheTop) {
  for (int v : {1, 64, 127, 128, 200, 254, 255}) {
    Picture d = RoundTrip(Flat(16, 16, uint8_t(v), uint8_t(v), uint8_t(v)), 1.0f, false);
    for (size_t k = 0; k < d.rgba.size(); k++)
      ASSERT_EQ(d.rgba[k], k % 4 == 3 ? 255 : v) << "grey " << v << " byte " << k;
  }
}

TEST(OwnEncoder, NoColourCast) {
  Picture p = Waves(83, 61);
  for (float q : {0.85f, 0.9f, 0.95f, 1.0f})
    for (bool halve : {true, false}) {
      Picture d = RoundTrip(p, q, halve);
      for (int c = 0; c < 3; c++) {
        double sum = 0;
        for (size_t k = 0; k < d.rgba.size(); k += 4) sum += double(d.rgba[k + c]) - p.rgba[k + c];
        EXPECT_NEAR(sum / (p.w * p.h), 0.0, 0.5) << "channel " << c << " quality " << q
                                                 << (halve ? " halved" : "");
      }
    }
}

TEST(OwnEncoder, EdgesAsGoodAsTheWhole) {
  // 75 x 53: both sizes leave a margin in the last blocks, halved or not.
  Picture p = Waves(75, 53);
  for (float q : {0.85f, 0.95f})
    for (bool halve : {true, false}) {
      Picture d = RoundTrip(p, q, halve);
      double whole = Psnr(p, d, 0, 0, p.w, p.h);
      double edges[4] = {Psnr(p, d, 0, 0, p.w, 1), Psnr(p, d, 0, p.h - 1, p.w, p.h),
                         Psnr(p, d, 0, 0, 1, p.h), Psnr(p, d, p.w - 1, 0, p.w, p.h)};
      for (int e = 0; e < 4; e++)
        EXPECT_GE(edges[e], whole - 1.5) << "edge " << e << " quality " << q
                                         << (halve ? " halved" : "") << " whole " << whole;
    }
}

TEST(OwnEncoder, QualityScaleGrowsToItsTop) {
  Picture p = Waves(64, 48);
  const float qs[] = {0.0f, 0.3f, 0.6f, 0.8f, 0.85f, 0.9f, 0.95f, 0.98f, 1.0f};
  size_t last_size = 0;
  double last_psnr = 0;
  for (float q : qs) {
    Coded c = EncodeOwn(p, q, true);
    Picture d;
    ASSERT_TRUE(Decode(c.file, &d));
    double psnr = Psnr(p, d, 0, 0, p.w, p.h);
    EXPECT_GT(c.file.size(), last_size) << "quality " << q;
    EXPECT_GT(psnr, last_psnr) << "quality " << q;
    last_size = c.file.size();
    last_psnr = psnr;
  }
}

TEST(OwnEncoder, OpaquePicturesCarryNoAlphaPlane) {
  Picture opaque = Waves(40, 24);
  // 247 and above round to the top level, which decodes as 255 too.
  opaque.At(5, 5)[3] = 247;
  Coded c = EncodeOwn(opaque, 0.85f, true);
  EXPECT_EQ(c.colorspace, ZQTX_CS_YUV);
  Picture d;
  ASSERT_TRUE(Decode(c.file, &d));
  for (size_t k = 3; k < d.rgba.size(); k += 4) ASSERT_EQ(d.rgba[k], 255);

  // The same colours with one translucent pixel keep the plane, and their
  // colours decode exactly as without it.
  Picture translucent = opaque;
  translucent.At(7, 3)[3] = 100;
  Coded ct = EncodeOwn(translucent, 0.85f, true);
  EXPECT_EQ(ct.colorspace, ZQTX_CS_YUVA);
  Picture dt;
  ASSERT_TRUE(Decode(ct.file, &dt));
  for (size_t k = 0; k < d.rgba.size(); k++) {
    if (k % 4 == 3) continue;
    ASSERT_EQ(dt.rgba[k], d.rgba[k]) << "byte " << k;
  }
  EXPECT_EQ(dt.At(7, 3)[3], 102);
}

TEST(OwnEncoder, AlphaLevelsRoundToTheNearest) {
  const int cases[][2] = {{255, 255}, {254, 255}, {247, 255}, {246, 238}, {128, 136},
                          {26, 34},   {25, 17},   {16, 17},   {9, 17},    {8, 0},   {0, 0}};
  Picture p = Flat(11, 1, 90, 100, 110);
  for (int i = 0; i < 11; i++) p.At(i, 0)[3] = uint8_t(cases[i][0]);
  Picture d = RoundTrip(p, 0.85f, true);
  for (int i = 0; i < 11; i++) EXPECT_EQ(d.At(i, 0)[3], cases[i][1]) << "alpha " << cases[i][0];
}

TEST(OwnEncoder, DamagedStreamIsRefusedIntactOneRead) {
  Coded c = EncodeOwn(Waves(48, 40), 0.85f, true);
  Picture d;
  ASSERT_TRUE(Decode(c.file, &d));
  // The stream begins after the header and tables (704 bytes with chroma)
  // and the "data" tag with its length; the two checksum tags and two END
  // tags follow it.
  size_t start = 712, end = c.file.size() - 16;
  ASSERT_GT(end, start);
  for (size_t at : {start, (start + end) / 2, end - 1})
    for (int bit : {0, 7}) {
      Bytes bad = c.file;
      bad[at] ^= uint8_t(1 << bit);
      EXPECT_FALSE(Decode(bad, &d)) << "flipped bit " << bit << " of stream byte " << at;
    }
  // A damaged checksum tag is refused as well.
  Bytes bad = c.file;
  bad[end + 2] ^= 1;
  EXPECT_FALSE(Decode(bad, &d));
}

}  // namespace
