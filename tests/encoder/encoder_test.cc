// The encoder's own choices (exact = 0), through the public calls: its files
// decode with the library and with `zqtx -d` to the same pixels, the pictures
// come back with their true colours, clean edges and tiny pictures intact,
// opaque pictures carry no alpha plane, and damaged streams are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

uint8_t *At(TopFirst &p, uint32_t x, uint32_t y) { return &p.rgba[(size_t(y) * p.w + x) * 4]; }
const uint8_t *At(const TopFirst &p, uint32_t x, uint32_t y) {
  return &p.rgba[(size_t(y) * p.w + x) * 4];
}

TopFirst Flat(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  for (size_t k = 0; k < p.rgba.size(); k += 4) {
    p.rgba[k] = r;
    p.rgba[k + 1] = g;
    p.rgba[k + 2] = b;
    p.rgba[k + 3] = a;
  }
  return p;
}

// Smooth colour waves along the diagonals with a fine texture: every row and
// every column runs through all their phases, so none is harder than another.
TopFirst Waves(uint32_t w, uint32_t h) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      seed = seed * 1103515245u + 12345u;
      int n = int((seed >> 16) % 9) - 4;
      uint8_t *q = At(p, x, y);
      q[0] = uint8_t(128 + 70 * std::sin((x + y) * 0.21) + n);
      q[1] = uint8_t(120 + 60 * std::cos((double(x) - y) * 0.17) + n);
      q[2] = uint8_t(110 + 80 * std::sin((x + y) * 0.11 + 1.0) - n);
      q[3] = 255;
    }
  return p;
}

// The waves with fine texture in brightness (noise and thin stripes) in the
// outer three rows and columns: the picture's edge lines are harder than the
// rest, as they often are in photos.
TopFirst HardRim(uint32_t w, uint32_t h) {
  TopFirst p = Waves(w, h);
  uint32_t seed = 777;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t d = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      if (d >= 3) continue;
      uint8_t *q = At(p, x, y);
      seed = seed * 1103515245u + 12345u;
      int n = int((seed >> 16) % 25) - 12 + (((x + 2 * y) / 2) % 2 ? 10 : -10);
      for (int c = 0; c < 3; c++) q[c] = uint8_t(std::max(0, std::min(255, q[c] + n)));
    }
  return p;
}

// Text-like strokes one to three pixels wide, black on white or white on
// black: every channel at its clamps, where ringing past 0 and 255 is cut on
// one side.
TopFirst Strokes(uint32_t w, uint32_t h, bool dark_ground) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t cx = x % 7, cy = y % 11;
      bool ink = cx == 1 || (cx == 2 && y % 3) || cy == 4 || (cy == 5 && x % 2) || (x + y) % 13 == 0;
      uint8_t v = (ink != dark_ground) ? 0 : 255;
      uint8_t *q = At(p, x, y);
      q[0] = q[1] = q[2] = v;
      q[3] = 255;
    }
  return p;
}

// Smooth ramps in every channel, most blocks nearly flat.
TopFirst Ramps(uint32_t w, uint32_t h) {
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = At(p, x, y);
      q[0] = uint8_t(x * 255 / (w - 1));
      q[1] = uint8_t(y * 255 / (h - 1));
      q[2] = uint8_t(255 - (x + y) * 255 / (w + h - 2));
      q[3] = 255;
    }
  return p;
}

// A console: light text on a dark ground whose colour, (20, 20, 24), no
// bytes decode exactly; the text keeps off the picture's edges.
TopFirst Console(uint32_t w, uint32_t h) {
  TopFirst p = Flat(w, h, 20, 20, 24);
  for (uint32_t y = 6; y + 6 < h; y++)
    for (uint32_t x = 6; x + 6 < w; x++)
      if (y % 24 < 6 && x % 40 < 24 && (x % 5 == 1 || (y % 24 == 2 && x % 5 < 4))) {
        uint8_t *q = At(p, x, y);
        q[0] = q[1] = q[2] = 200;
      }
  return p;
}

// Coloured text on white: strokes two pixels wide in a few ink colours, a
// stroke every few pixels over the whole picture, white between them, as a
// page or a screenshot has.
TopFirst ColourText(uint32_t w, uint32_t h) {
  static const uint8_t inks[3][3] = {{48, 72, 120}, {180, 0, 24}, {0, 0, 120}};
  TopFirst p{w, h, Bytes(size_t(w) * h * 4)};
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t cx = x / 2 % 8, cy = y / 2 % 9;
      bool ink = cx == 1 || (cy == 3 && x / 2 % 3 != 0);
      const uint8_t *c = inks[(x / 23 + y / 19) % 3];
      uint8_t *q = At(p, x, y);
      for (int k = 0; k < 3; k++) q[k] = ink ? c[k] : 255;
      q[3] = 255;
    }
  return p;
}

using zqtx_test::Own;

Bytes Encode(const TopFirst &p, const zqtx_encode_options &o) {
  Bytes f = zqtx_test::ApiEncode(p, &o);
  EXPECT_FALSE(f.empty()) << p.w << "x" << p.h;
  return f;
}

TopFirst RoundTrip(const TopFirst &p, const zqtx_encode_options &o) {
  TopFirst d = zqtx_test::ApiDecode(Encode(p, o));
  EXPECT_EQ(d.w, p.w);
  EXPECT_EQ(d.h, p.h);
  return d;
}

zqtx_info Info(const Bytes &f) {
  zqtx_info info{};
  EXPECT_EQ(zqtx_get_info(f.data(), f.size(), &info), ZQTX_OK);
  return info;
}

double Psnr(const TopFirst &a, const TopFirst &b, uint32_t x0, uint32_t y0, uint32_t x1,
            uint32_t y1) {
  double sse = 0, n = 0;
  for (uint32_t y = y0; y < y1; y++)
    for (uint32_t x = x0; x < x1; x++)
      for (int c = 0; c < 3; c++, n++) {
        double d = double(At(a, x, y)[c]) - At(b, x, y)[c];
        sse += d * d;
      }
  return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sse);
}

// Adler-32 as zlib defines it, kept apart from the codec's.
uint32_t Adler32(const uint8_t *p, size_t n) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < n; i++) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

TEST(OwnEncoder, LibraryAndProgramDecodeTheSamePixels) {
  TopFirst translucent = Waves(37, 29);
  for (uint32_t k = 0; k < translucent.rgba.size(); k += 4) translucent.rgba[k + 3] = uint8_t(k);
  struct Case {
    const char *what;
    TopFirst picture;
    zqtx_encode_options options;
    int has_chroma, has_alpha;
  } cases[] = {
      {"halved chroma", Waves(75, 53), Own(0.85f), 1, 0},
      {"full chroma", Waves(75, 53), Own(0.6f, false), 1, 0},
      {"alpha", translucent, Own(0.9f), 1, 1},
      {"1 x 1", Flat(1, 1, 200, 30, 90), Own(0.85f), 1, 0},
      {"grey", Waves(20, 11), [] { auto o = Own(0.85f); o.keep_chroma = 0; return o; }(), 0, 0},
      {"grey with alpha", translucent,
       [] { auto o = Own(0.3f); o.keep_chroma = 0; return o; }(), 0, 1},
  };
  zqtx_test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = Encode(c.picture, c.options);
    zqtx_info info = Info(f);
    EXPECT_EQ(info.width, c.picture.w);
    EXPECT_EQ(info.height, c.picture.h);
    EXPECT_EQ(info.has_chroma, c.has_chroma);
    EXPECT_EQ(info.has_alpha, c.has_alpha);
    EXPECT_EQ(info.downsampled_chroma, c.has_chroma && c.options.downsample_chroma);
    TopFirst lib = zqtx_test::ApiDecode(f);
    ASSERT_EQ(lib.w, c.picture.w);
    if (!c.has_chroma) {
      for (size_t k = 0; k < lib.rgba.size(); k += 4)
        ASSERT_TRUE(lib.rgba[k] == lib.rgba[k + 1] && lib.rgba[k] == lib.rgba[k + 2]) << k;
    }

    std::string in = dir.File("own.zqtx"), out = dir.File("own.tga");
    zqtx_test::WriteFile(in, f);
    zqtx_test::RunResult r = zqtx_test::RunZqtx({"-d", in, out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(zqtx_test::LoadTgaTopFirst(out), lib);
  }
}

TEST(OwnEncoder, StridesAndRowOrdersGiveTheSameFile) {
  TopFirst p = Waves(23, 17);
  p.rgba[3] = 0;  // keep the alpha plane
  zqtx_encode_options o = Own(0.85f);
  Bytes packed = Encode(p, o);
  const size_t row = size_t(p.w) * 4;
  for (size_t pad : {size_t(0), size_t(12)}) {
    size_t stride = row + pad;
    Bytes spread(stride * p.h, 0xAB);
    for (uint32_t y = 0; y < p.h; y++)
      std::copy(p.rgba.begin() + y * row, p.rgba.begin() + (y + 1) * row,
                spread.begin() + y * stride);
    for (bool bottom_first : {false, true}) {
      const uint8_t *start = spread.data();
      ptrdiff_t step = ptrdiff_t(stride);
      Bytes flipped;
      if (bottom_first) {
        flipped.assign(spread.size(), 0xAB);
        for (uint32_t y = 0; y < p.h; y++)
          std::copy(spread.begin() + y * stride, spread.begin() + y * stride + row,
                    flipped.begin() + (p.h - 1 - y) * stride);
        start = flipped.data();  // the bottom row; the top row is the last in memory
        step = -step;
      }
      uint8_t *out = nullptr;
      size_t size = 0;
      ASSERT_EQ(zqtx_encode_rgba_ex(start, p.w, p.h, step, &o, &out, &size, nullptr, nullptr),
                ZQTX_OK);
      EXPECT_EQ(Bytes(out, out + size), packed) << "padding " << pad
                                                << (bottom_first ? " bottom first" : "");
      zqtx_free(out);
    }
  }
}

Bytes EncodeOnThreads(const TopFirst &p, zqtx_encode_options o, int threads) {
  o.threads = threads;
  uint8_t *out = nullptr;
  size_t size = 0;
  zqtx_error err;
  if (zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out, &size, nullptr,
                          &err) != ZQTX_OK) {
    ADD_FAILURE() << "encode: " << err.message;
    return Bytes();
  }
  Bytes f(out, out + size);
  zqtx_free(out);
  return f;
}

TEST(OwnEncoder, ThreadCountsGiveTheSameFile) {
  // Sizes no multiple of 8 or 16, so that the last bands and block rows are
  // partial, and enough rows for every thread to take some. Strokes at the
  // clamps cross the middle rows (the chroma and DC chosen for the clamps);
  // translucent pixels lie in the top row only, the last band of alpha (the
  // planes count rows from the bottom).
  // The floors are about 3 dB below what the files give (the grey one
  // against the colour picture); block rows whose first DC does not follow
  // the previous row's last give 5 to 10 dB.
  const struct {
    uint32_t w, h;
    int halve, chroma, alpha;
    double floor_db;
  } cases[] = {
      {203, 129, 1, 1, 1, 30.0}, {203, 129, 0, 1, 1, 34.0}, {203, 129, 1, 1, 0, 30.0},
      {203, 129, 0, 1, 0, 34.0}, {97, 61, 1, 1, 1, 28.0},   {64, 300, 0, 1, 1, 34.0},
      {301, 13, 1, 1, 1, 24.0},  {131, 75, 1, 0, 1, 14.0},
      // Large enough that the range narrowing and the rebasing split the
      // blocks into parts among the threads (luma, and full-size chroma).
      {1030, 540, 1, 1, 1, 30.0}, {1030, 540, 0, 1, 0, 34.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) +
                 (c.halve ? " halved" : " full") + (c.chroma ? "" : " grey") +
                 (c.alpha ? " alpha" : " no alpha"));
    TopFirst p = Waves(c.w, c.h);
    TopFirst ink = Strokes(c.w, c.h, false);
    for (uint32_t y = c.h / 3; y < c.h / 2; y++)
      std::copy(At(ink, 0, y), At(ink, 0, y) + size_t(c.w) * 4, At(p, 0, y));
    for (uint32_t x = 0; x < c.w; x++) At(p, x, 0)[3] = uint8_t(x * 255 / c.w);
    zqtx_encode_options o = Own(0.85f, c.halve);
    o.keep_chroma = c.chroma;
    o.keep_alpha = c.alpha;
    Bytes one = EncodeOnThreads(p, o, 1);
    ASSERT_FALSE(one.empty());
    for (int t : {2, 3, 8, 0}) EXPECT_TRUE(EncodeOnThreads(p, o, t) == one) << t << " threads";
    EXPECT_EQ(Info(one).has_alpha, c.alpha);
    TopFirst d = zqtx_test::ApiDecode(one);
    ASSERT_EQ(d.w, p.w);
    EXPECT_GE(Psnr(p, d, 0, 0, p.w, p.h), c.floor_db);
  }
}

TEST(OwnEncoder, DamagedStreamIsRefusedByTheLibraryAndTheProgram) {
  Bytes file = Encode(Waves(48, 40), Own(0.85f));
  const size_t n = size_t(Info(file).coded_bytes);
  // The stream is followed by the four checksum tags and the two end tags.
  ASSERT_GT(file.size(), n + 24);
  const size_t start = file.size() - 24 - n, tail = file.size() - 24;
  ASSERT_EQ(file[tail], 'z');
  ASSERT_EQ(file[tail + 1], 'h');
  ASSERT_EQ(file[tail + 4], 'z');
  ASSERT_EQ(file[tail + 5], 'l');
  const uint32_t want = uint32_t(file[tail + 2] | file[tail + 3] << 8) << 16 |
                        uint32_t(file[tail + 6] | file[tail + 7] << 8);
  ASSERT_EQ(want, Adler32(file.data() + start, n));

  zqtx_test::TempDir dir;
  const std::string in = dir.File("bad.zqtx"), out = dir.File("bad.tga");
  for (size_t at : {start, start + n / 2, start + n - 1})
    for (int bit : {0, 7}) {
      SCOPED_TRACE("bit " + std::to_string(bit) + " of stream byte " + std::to_string(at - start));
      Bytes bad = file;
      bad[at] ^= uint8_t(1 << bit);
      // The program's pinned line, and the library's plain one with the
      // numbers the program words its line from.
      const uint32_t got = Adler32(bad.data() + start, n);
      char line[160], lib_line[200];
      snprintf(line, sizeof line,
               "decode: %s: the coded stream is damaged (checksum %08X, the file says %08X)",
               in.c_str(), got, want);
      snprintf(lib_line, sizeof lib_line,
               "%s: the file is damaged: its coded stream's checksum is %08X, the file says %08X",
               in.c_str(), got, want);

      uint8_t *px = reinterpret_cast<uint8_t *>(1);
      uint32_t w = 7, h = 7;
      EXPECT_EQ(zqtx_decode_rgba(bad.data(), bad.size(), nullptr, &px, &w, &h),
                ZQTX_ERROR_CHECKSUM);
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(w, 0u);
      zqtx_error err;
      EXPECT_EQ(zqtx_decode_rgba_ex(bad.data(), bad.size(), nullptr, &px, &w, &h, in.c_str(),
                                    nullptr, &err),
                ZQTX_ERROR_CHECKSUM);
      EXPECT_STREQ(err.message, lib_line);
      EXPECT_EQ(err.detail, uint32_t(ZQTX_DETAIL_CHECKSUM));
      EXPECT_EQ(err.value[0], got);
      EXPECT_EQ(err.value[1], want);

      zqtx_test::WriteFile(in, bad);
      zqtx_test::RunResult r = zqtx_test::RunZqtx({"-d", in, out});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.output, std::string(line) + "\n");
      EXPECT_FALSE(zqtx_test::FileExists(out));
    }
  // A damaged checksum tag is refused as well; the intact file is not.
  Bytes bad = file;
  bad[tail + 2] ^= 1;
  uint8_t *px = nullptr;
  uint32_t w = 0, h = 0;
  EXPECT_EQ(zqtx_decode_rgba(bad.data(), bad.size(), nullptr, &px, &w, &h), ZQTX_ERROR_CHECKSUM);
  ASSERT_EQ(zqtx_decode_rgba(file.data(), file.size(), nullptr, &px, &w, &h), ZQTX_OK);
  zqtx_free(px);
}

TEST(OwnEncoder, TinyFlatPicturesKeepTheirColour) {
  const uint32_t sizes[] = {1, 2, 9, 17};
  const uint8_t colours[][3] = {{10, 200, 30}, {0, 160, 0},    {128, 128, 128}, {255, 255, 255},
                                {0, 0, 0},     {250, 20, 200}, {30, 40, 250}};
  for (bool halve : {true, false})
    for (uint32_t n : sizes)
      for (const auto &c : colours) {
        TopFirst d = RoundTrip(Flat(n, n, c[0], c[1], c[2]), Own(0.85f, halve));
        int worst = 0;
        for (size_t k = 0; k < d.rgba.size(); k += 4)
          for (int ch = 0; ch < 3; ch++) worst = std::max(worst, std::abs(d.rgba[k + ch] - c[ch]));
        EXPECT_LE(worst, 4) << n << "x" << n << " colour " << int(c[0]) << "," << int(c[1]) << ","
                            << int(c[2]) << (halve ? " halved" : " full chroma");
      }
}

TEST(OwnEncoder, GreysComeBackExactlyAtTheTop) {
  for (int v : {1, 64, 127, 128, 200, 254, 255}) {
    TopFirst d = RoundTrip(Flat(16, 16, uint8_t(v), uint8_t(v), uint8_t(v)), Own(1.0f, false));
    for (size_t k = 0; k < d.rgba.size(); k++)
      ASSERT_EQ(d.rgba[k], k % 4 == 3 ? 255 : v) << "grey " << v << " byte " << k;
  }
}

TEST(OwnEncoder, FlatGreysComeBackFlat) {
  // A block of one grey holds its DC alone, and the decoder adds a draw to
  // it: the DC must be one whose every draw gives the grey's own byte, not
  // merely the one nearest on average (grey 21 at 0.85 came back 22 in a
  // third of its blocks).
  for (float q : {0.85f, 0.9f, 0.95f})
    for (bool halve : {true, false})
      for (int v : {0, 1, 21, 77, 128, 200, 254, 255}) {
        TopFirst d = RoundTrip(Flat(64, 40, uint8_t(v), uint8_t(v), uint8_t(v)), Own(q, halve));
        size_t off = 0;
        for (size_t k = 0; k < d.rgba.size(); k++)
          if (k % 4 != 3 && d.rgba[k] != v) off++;
        EXPECT_EQ(off, 0u) << "grey " << v << " quality " << q << (halve ? " halved" : "");
      }
}

TEST(OwnEncoder, FlatColoursWithoutAnExactFormKeepTheirMean) {
  // No chroma and luma bytes decode to (20, 20, 24) or (200, 30, 90): the
  // nearest come back a level off in one channel (a console's background
  // came back a level too red all over). The blocks mix neighbouring forms
  // so that the mean stays true, none far from the colour.
  const uint8_t colours[][3] = {{20, 20, 24}, {200, 30, 90}};
  for (const auto &c : colours)
    for (float q : {0.85f, 0.9f, 0.95f, 1.0f})
      for (bool halve : {true, false}) {
        TopFirst d = RoundTrip(Flat(128, 64, c[0], c[1], c[2]), Own(q, halve));
        double sum[3] = {0, 0, 0};
        int worst = 0;
        for (size_t k = 0; k < d.rgba.size(); k += 4)
          for (int ch = 0; ch < 3; ch++) {
            int e = d.rgba[k + ch] - c[ch];
            sum[ch] += e;
            worst = std::max(worst, std::abs(e));
          }
        for (int ch = 0; ch < 3; ch++)
          EXPECT_NEAR(sum[ch] / (128 * 64), 0.0, 0.5)
              << "colour " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]) << " channel "
              << ch << " quality " << q << (halve ? " halved" : "");
        EXPECT_LE(worst, 3) << "quality " << q;
      }
}

TEST(OwnEncoder, NoColourCast) {
  // Smooth colours within half a level; grey strokes, whose ringing the
  // clamps cut on one side, closer still: without a colour to miss, only a
  // choice blind to the clamps leaves them off by a quarter of a level.
  const struct {
    const char *what;
    TopFirst picture;
    double tolerance;
  } pictures[] = {{"waves", Waves(83, 61), 0.5},
                  {"black on white", Strokes(96, 64, false), 0.15},
                  {"white on black", Strokes(96, 64, true), 0.15}};
  for (const auto &pic : pictures) {
    const TopFirst &p = pic.picture;
    for (float q : {0.85f, 0.9f, 0.95f, 1.0f})
      for (bool halve : {true, false}) {
        TopFirst d = RoundTrip(p, Own(q, halve));
        for (int c = 0; c < 3; c++) {
          double sum = 0;
          for (size_t k = 0; k < d.rgba.size(); k += 4) sum += double(d.rgba[k + c]) - p.rgba[k + c];
          EXPECT_NEAR(sum / (p.w * p.h), 0.0, pic.tolerance)
              << pic.what << " channel " << c << " quality " << q << (halve ? " halved" : "");
        }
      }
  }
}

TEST(OwnEncoder, LessColourCastOnColouredTextWithHalvedChroma) {
  // White decodes exactly only with neutral chroma, so the tint that halved
  // chroma leaves next to coloured ink takes from white on one side only:
  // such pictures get finer chroma. These lines in saturated inks, denser
  // than text, came out up to 1.4 levels too low at 0.85 and up to 0.9 at
  // 0.9; they are within half a level from 0.9 up now, and at 0.85 still up
  // to 0.65 low (finer chroma yet would cost text some 10% more bytes).
  const TopFirst p = ColourText(160, 96);
  for (float q : {0.85f, 0.9f, 0.95f, 1.0f}) {
    TopFirst d = RoundTrip(p, Own(q, true));
    for (int c = 0; c < 3; c++) {
      double sum = 0;
      for (size_t k = 0; k < d.rgba.size(); k += 4) sum += double(d.rgba[k + c]) - p.rgba[k + c];
      EXPECT_NEAR(sum / (p.w * p.h), 0.0, q < 0.9f ? 0.75 : 0.5)
          << "channel " << c << " quality " << q;
    }
  }
}

TEST(OwnEncoder, EdgesAsGoodAsTheWhole) {
  // 75 x 53 and 203 x 149: both sizes leave a margin in the last blocks,
  // halved or not. The waves are alike everywhere; the hard rim makes the
  // edge blocks the hardest of the picture; the ramps leave many edge blocks
  // with a DC alone, whose choice must weigh the edge lines too; the
  // console's ground is a colour the blocks can only give back as a mix of
  // near forms, and its edge lines must not take the farther ones.
  const struct {
    const char *what;
    TopFirst picture;
  } pictures[] = {{"waves", Waves(75, 53)}, {"hard rim", HardRim(75, 53)},
                  {"ramps", Ramps(203, 149)}, {"console", Console(164, 100)}};
  for (const auto &pic : pictures) {
    for (float q : {0.0f, 0.05f, 0.2f, 0.35f, 0.6f, 0.7f, 0.85f, 0.95f, 1.0f})
      for (bool halve : {true, false}) {
        SCOPED_TRACE(pic.what);
        const TopFirst &p = pic.picture;
        TopFirst d = RoundTrip(p, Own(q, halve));
        double whole = Psnr(p, d, 0, 0, p.w, p.h);
        double edges[4] = {Psnr(p, d, 0, 0, p.w, 1), Psnr(p, d, 0, p.h - 1, p.w, p.h),
                           Psnr(p, d, 0, 0, 1, p.h), Psnr(p, d, p.w - 1, 0, p.w, p.h)};
        for (int e = 0; e < 4; e++)
          EXPECT_GE(edges[e], whole - 1.5) << "edge " << e << " quality " << q
                                           << (halve ? " halved" : "") << " whole " << whole;
      }
  }
}

TEST(OwnEncoder, HalvedChromaOfMixedPixelsAtTheClamps) {
  // One-pixel lines of white and of a saturated colour: every chroma sample
  // of halved chroma covers both, and white takes no luma above 255 to make
  // up for a tint. The mean colour's chroma tints the white lines and comes
  // out 1.2 to 1.4 dB below these floors (21.0, 17.1 and 26.3 dB); chroma
  // chosen for what the clamps forgive clears them by half a dB.
  const struct {
    uint8_t ink[3];
    double floor_db;
  } cases[] = {{{0, 0, 120}, 21.9}, {{195, 0, 16}, 17.9}, {{48, 72, 120}, 27.0}};
  for (const auto &c : cases) {
    TopFirst p = Flat(48, 32, 255, 255, 255);
    for (uint32_t y = 0; y < p.h; y++)
      for (uint32_t x = 1; x < p.w; x += 2) std::copy(c.ink, c.ink + 3, At(p, x, y));
    TopFirst d = RoundTrip(p, Own(0.95f));
    EXPECT_GE(Psnr(p, d, 0, 0, p.w, p.h), c.floor_db)
        << "ink " << int(c.ink[0]) << "," << int(c.ink[1]) << "," << int(c.ink[2]);
  }
}

TEST(OwnEncoder, QualityScaleGrowsToItsTop) {
  TopFirst p = Waves(64, 48);
  const float qs[] = {0.0f, 0.3f, 0.6f, 0.8f, 0.85f, 0.9f, 0.95f, 0.98f, 1.0f};
  size_t last_size = 0;
  double last_psnr = 0;
  for (float q : qs) {
    Bytes f = Encode(p, Own(q));
    TopFirst d = zqtx_test::ApiDecode(f);
    ASSERT_EQ(d.w, p.w);
    double psnr = Psnr(p, d, 0, 0, p.w, p.h);
    EXPECT_GT(f.size(), last_size) << "quality " << q;
    EXPECT_GT(psnr, last_psnr) << "quality " << q;
    last_size = f.size();
    last_psnr = psnr;
  }
}

TEST(OwnEncoder, OpaquePicturesCarryNoAlphaPlane) {
  TopFirst opaque = Waves(40, 24);
  // 247 and above round to the top level, which decodes as 255 too.
  At(opaque, 5, 5)[3] = 247;
  Bytes f = Encode(opaque, Own(0.85f));
  EXPECT_EQ(Info(f).has_alpha, 0);
  TopFirst d = zqtx_test::ApiDecode(f);
  ASSERT_EQ(d.w, opaque.w);
  for (size_t k = 3; k < d.rgba.size(); k += 4) ASSERT_EQ(d.rgba[k], 255);
  // Asking for no alpha plane gives the same pixels.
  zqtx_encode_options no_alpha = Own(0.85f);
  no_alpha.keep_alpha = 0;
  EXPECT_EQ(zqtx_test::ApiDecode(Encode(opaque, no_alpha)), d);

  // The same colours with one translucent pixel keep the plane, and their
  // colours decode exactly as without it.
  TopFirst translucent = opaque;
  At(translucent, 7, 3)[3] = 100;
  Bytes ft = Encode(translucent, Own(0.85f));
  EXPECT_EQ(Info(ft).has_alpha, 1);
  TopFirst dt = zqtx_test::ApiDecode(ft);
  ASSERT_EQ(dt.rgba.size(), d.rgba.size());
  for (size_t k = 0; k < d.rgba.size(); k++) {
    if (k % 4 == 3) continue;
    ASSERT_EQ(dt.rgba[k], d.rgba[k]) << "byte " << k;
  }
  EXPECT_EQ(At(dt, 7, 3)[3], 102);
  // keep_alpha = 0 drops even a translucent picture's plane.
  zqtx_encode_options drop = Own(0.85f);
  drop.keep_alpha = 0;
  Bytes fd = Encode(translucent, drop);
  EXPECT_EQ(Info(fd).has_alpha, 0);
  EXPECT_EQ(zqtx_test::ApiDecode(fd), d);
}

// One pixel just below the top level keeps the plane wherever it lies in
// its row: among the pixels read four at a time or in a row's last few.
TEST(OwnEncoder, OneTranslucentPixelAnywhereKeepsThePlane) {
  const struct {
    uint32_t w, x;
    uint8_t alpha;
    int has_alpha;
  } cases[] = {
      {39, 38, 246, 1}, {39, 38, 247, 0}, {41, 40, 246, 1}, {41, 36, 246, 1},
      {41, 3, 246, 1},  {41, 0, 247, 0},  {3, 2, 246, 1},   {3, 1, 255, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " wide, alpha " + std::to_string(c.alpha) + " at " +
                 std::to_string(c.x));
    TopFirst p = Waves(c.w, 9);
    At(p, c.x, 4)[3] = c.alpha;
    EXPECT_EQ(Info(Encode(p, Own(0.85f))).has_alpha, c.has_alpha);
  }
}

TEST(OwnEncoder, AlphaLevelsRoundToTheNearest) {
  const int cases[][2] = {{255, 255}, {254, 255}, {247, 255}, {246, 238}, {128, 136},
                          {26, 34},   {25, 17},   {16, 17},   {9, 17},    {8, 0},   {0, 0}};
  TopFirst p = Flat(11, 1, 90, 100, 110);
  for (uint32_t i = 0; i < 11; i++) At(p, i, 0)[3] = uint8_t(cases[i][0]);
  TopFirst d = RoundTrip(p, Own(0.85f));
  for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(At(d, i, 0)[3], cases[i][1]) << "alpha " << cases[i][0];
}

}  // namespace
