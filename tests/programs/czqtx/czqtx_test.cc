// czqtx on small pictures of every kind it reads: the file it writes is the
// library's for the same pixels; --exact is zqtx -c's; pipes, batches,
// refusals and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "imageio/picture.h"
#include "imageio/pictures/picture_fixtures.h"
#include "programs/common/codec.h"
#include "programs/common/run_program.h"
#include "test_util.h"

namespace {

using programs_test::Czqtx;
using programs_test::LibraryEncode;
using programs_test::Result;
using programs_test::Settings;
using zqtx_test::Bytes;
using zqtx_test::TempDir;

// Checks czqtx from outside, as a process started with real arguments, against files worked out in
// this process. A test takes RGBA from fixtures::TestRgba, top row first, and Png, Pnm or Tga
// wraps it as an input file, with Channels picking the samples the format stores. Opaque and Grey
// bring the same RGBA to what such a file can still hold, and LibraryEncode turns that into the
// expected bytes under a Settings that mirrors the options. Exit status 0 means success, 1 a file
// that failed and 2 a bad command line. Both sides of the picture are odd, so halved chroma does
// not divide evenly.
const uint32_t kW = 21, kH = 13;

// Top-first RGBA to a TGA with rows top first or bottom first.
Bytes Tga(const Bytes &rgba, uint32_t w, uint32_t h, int bpp, bool top_first) {
  // bpp counts bytes per pixel, 3 or 4. Type 2 is uncompressed true colour; in the descriptor 0x20
  // says the top row comes first and the low bits give the alpha depth, so a 32-bit file with the
  // top row first has 0x28.
  Bytes f = fixtures::TgaHeader(2, int(w), int(h), 8 * bpp, (top_first ? 0x20 : 0) | (bpp == 4 ? 8 : 0));
  for (uint32_t r = 0; r < h; r++) {
    // With h = 13 and the bottom row first, file row 0 is taken from picture row 12.
    uint32_t y = top_first ? r : h - 1 - r;
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t *p = &rgba[(size_t(y) * w + x) * 4];
      // TGA stores blue, green, red and then alpha.
      f.insert(f.end(), {p[2], p[1], p[0]});
      if (bpp == 4) f.push_back(p[3]);
    }
  }
  return f;
}

// Picks the samples a format with that many channels stores. The pixel 10, 20, 30, 40 gives 10 for
// one channel, 10 40 for two, 10 20 30 for three and all four for four. One and two channels take
// red as the grey value, which loses nothing only when the pixels went through Grey first.
Bytes Channels(const Bytes &rgba, int channels) {
  Bytes out;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (channels <= 2) out.push_back(rgba[i]);
    else out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    if (channels == 2 || channels == 4) out.push_back(rgba[i + 3]);
  }
  return out;
}

// Gives the pixels a reader must report for a format without alpha. The argument is a copy, so the
// caller keeps its transparent version.
Bytes Opaque(Bytes rgba) {
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

// Spreads red over green and blue and leaves alpha alone, so the red that Channels picks later
// stands for the whole colour.
Bytes Grey(Bytes rgba) {
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = rgba[i + 2] = rgba[i];
  return rgba;
}

// The size is fixed, so rgba must hold kW x kH pixels. Samples the colour type lacks are dropped
// here: an RGB file made from transparent pixels has to be compared with Opaque of them.
fixtures::PngSpec Png(const Bytes &rgba, int type, int depth = 8) {
  fixtures::PngSpec s{kW, kH, type, depth, false, {}, {}, {}};
  Bytes c = Channels(rgba, fixtures::PngChannels(type));
  // At 16 bits every sample v becomes v * 257, which reads back as v.
  for (uint8_t v : c) s.samples.push_back(depth == 16 ? uint16_t(v * 257) : v);
  return s;
}

// Serves PGM, PPM and PAM alike, since each is a text header with raw samples after it. The header
// must agree with the samples: its maximum has to be 65535 when wide is set and 255 otherwise.
Bytes Pnm(const std::string &header, const Bytes &samples, bool wide = false) {
  Bytes f(header.begin(), header.end());
  for (uint8_t v : samples) {
    if (wide) f.insert(f.end(), {v, v});  // v * 257 of 65535
    else f.push_back(v);
  }
  return f;
}

// Every kind of input czqtx reads, with the pixels it must see in it.
struct Input {
  std::string name;
  Bytes file;
  // RGBA with the top row first and four bytes a pixel, whatever the file itself stores.
  Bytes pixels;
  bool grey = false;  // a grey source: coded as luma only
};

std::vector<Input> EveryKind() {
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  // Grey(opaque) is for grey kinds without alpha, Grey(rgba) for those that carry it.
  Bytes opaque = Opaque(rgba), grey = Grey(opaque), grey_alpha = Grey(rgba);
  std::string wh = std::to_string(kW) + " " + std::to_string(kH);
  std::string pam = "P7\nWIDTH " + std::to_string(kW) + "\nHEIGHT " + std::to_string(kH);
  // Entries without alpha are paired with opaque or grey even where the file was built from rgba,
  // because the reader has to fill in 255 for alpha.
  std::vector<Input> v = {
      {"png_rgba8", fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)), rgba},
      {"png_rgba16", fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA, 16)), rgba},
      {"png_rgb8", fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGB)), opaque},
      // Colour by its format, grey in every pixel: coded as grey.
      {"png_rgb8_grey_pixels", fixtures::MakePng(Png(grey, PNG_COLOR_TYPE_RGB)), grey, true},
      {"png_grey8", fixtures::MakePng(Png(grey, PNG_COLOR_TYPE_GRAY)), grey, true},
      {"png_grey_alpha16", fixtures::MakePng(Png(grey_alpha, PNG_COLOR_TYPE_GRAY_ALPHA, 16)), grey_alpha, true},
      {"pgm", Pnm("P5\n" + wh + "\n255\n", Channels(grey, 1)), grey, true},
      {"ppm16", Pnm("P6\n" + wh + "\n65535\n", Channels(opaque, 3), true), opaque},
      {"pam_rgba", Pnm(pam + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", Channels(rgba, 4)), rgba},
      {"pam_rgb", Pnm(pam + "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", Channels(rgba, 3)), opaque},
      {"tga32_bottom_first", Tga(rgba, kW, kH, 4, false), rgba},
      {"tga32_top_first", Tga(rgba, kW, kH, 4, true), rgba},
      {"tga24", Tga(rgba, kW, kH, 3, false), opaque},
  };
  // An interlaced palette PNG with transparency.
  fixtures::PngSpec pal{kW, kH, PNG_COLOR_TYPE_PALETTE, 4, true, {}, {}, {0, 90}};
  Bytes pal_px;
  // The formulas stay within a byte: the last entry, 15, is 240, 65, 75.
  for (int i = 0; i < 16; i++) pal.palette.insert(pal.palette.end(), {uint8_t(i * 16), uint8_t(200 - i * 9), uint8_t(i * 5)});
  for (uint32_t i = 0; i < kW * kH; i++) {
    // 7 has no common factor with 16, so any 16 neighbouring pixels use every index: 0, 7, 14, 5,
    // 12 and so on.
    uint16_t k = uint16_t((i * 7) % 16);
    pal.samples.push_back(k);
    // Works out the expected pixel without the reader, by the palette formulas. The transparency
    // list is shorter than the palette: index 0 gets 0, index 1 gets 90, and the entries beyond
    // the list are opaque.
    pal_px.insert(pal_px.end(), {uint8_t(k * 16), uint8_t(200 - k * 9), uint8_t(k * 5), uint8_t(k == 0 ? 0 : k == 1 ? 90 : 255)});
  }
  v.push_back({"png_palette_interlaced", fixtures::MakePng(pal), pal_px});
  // JPEG pixels are what libjpeg decodes.
  Bytes rgb = Channels(opaque, 3);
  // JPEG is lossy, so the samples put in cannot serve as the expectation; the finished file is
  // decoded instead.
  for (bool progressive : {false, true}) {
    Bytes j = fixtures::MakeJpeg(kW, kH, 3, rgb, progressive);
    v.push_back({progressive ? "jpeg_progressive" : "jpeg_baseline", j, fixtures::DecodeJpegRgba(j)});
  }
  Bytes jg = fixtures::MakeJpeg(kW, kH, 1, Channels(grey, 1));
  v.push_back({"jpeg_grey", jg, fixtures::DecodeJpegRgba(jg), true});
  // Type 3 is uncompressed grey, and 0x20 puts the top row first, so the samples can be appended
  // in the order they have.
  Bytes tg = fixtures::TgaHeader(3, int(kW), int(kH), 8, 0x20);
  Bytes grey_samples = Channels(grey, 1);
  tg.insert(tg.end(), grey_samples.begin(), grey_samples.end());
  v.push_back({"tga_grey", tg, grey, true});
  return v;
}

TEST(Czqtx, EveryInputKindGivesTheLibrarysFileForItsPixels) {
  TempDir dir;
  for (const Input &in : EveryKind()) {
    // An empty file or a wrong pixel count would be a fault of the fixtures, so the test stops
    // here before it blames czqtx.
    ASSERT_FALSE(in.file.empty()) << in.name;
    ASSERT_EQ(in.pixels.size(), size_t(kW) * kH * 4) << in.name;
    // A name that says nothing: the kind is told by the content.
    std::string src = dir.File(in.name + ".input"), out = dir.File(in.name + ".zqtx");
    zqtx_test::WriteFile(src, in.file);
    Result r = Czqtx({src, "-o", out});
    EXPECT_EQ(r.status, 0) << in.name << ": " << r.err;
    // No kind may cause a warning, the 16-bit and interlaced ones included.
    EXPECT_EQ(r.err, "") << in.name;
    EXPECT_TRUE(r.out.empty()) << in.name;
    // Chroma 0 asks the library for luma only, which czqtx must choose by itself for a grey
    // source.
    Settings grey_source;
    grey_source.chroma = 0;
    Bytes want = LibraryEncode(in.pixels, kW, kH, in.grey ? grey_source : Settings());
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(zqtx_test::ReadFile(out), want) << in.name;
    // --exact codes what zqtx -c would: chroma planes for grey sources too.
    if (in.grey) {
      // Chroma keeps its default here. The same output is written again, so the comparison below
      // sees the bytes of the second run.
      Settings exact;
      exact.exact = 1;
      ASSERT_EQ(Czqtx({"--exact", src, "-o", out}).status, 0);
      EXPECT_EQ(zqtx_test::ReadFile(out), LibraryEncode(in.pixels, kW, kH, exact)) << in.name;
    }
  }
}

// The bytes of zqtx -c for the TGA of the same pixels, under each setting.
TEST(Czqtx, ExactGivesZqtxBytesForTheSamePixels) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  zqtx_test::WriteFile(dir.File("p.tga"), Tga(rgba, kW, kH, 4, false));
  // The left options go to czqtx and the right ones to zqtx, whose quality runs from 0 to 1: 85 on
  // the left is 0.85 on the right. zqtx's single -nuva stands against the pair --grey --no-alpha.
  struct Case {
    std::vector<std::string> czqtx, zqtx;
  } cases[] = {
      {{}, {}},
      {{"-q", "50"}, {"-q", "0.5"}},
      {{"-q", "0"}, {"-q", "0"}},
      {{"-q", "100"}, {"-q", "1"}},
      {{"-q", "85"}, {"-q", "0.85"}},
      {{"--no-subsample"}, {"-nds"}},
      {{"--subsample"}, {}},
      {{"-q", "95"}, {"-q", "0.95"}},  // halved, as zqtx -c halves
      {{"--grey"}, {"-nuv"}},
      {{"--no-alpha"}, {"-na"}},
      {{"--grey", "--no-alpha", "-q", "30"}, {"-nuva", "-q", "0.3"}},
  };
  for (const Case &c : cases) {
    // The options under test come after the input and the output, so this also needs czqtx to
    // accept options behind file names.
    std::vector<std::string> a = {dir.File("p.png"), "--exact", "-o", dir.File("c.zqtx")};
    a.insert(a.end(), c.czqtx.begin(), c.czqtx.end());
    Result r = Czqtx(a);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> z = {"-c", dir.File("p.tga"), dir.File("z.zqtx")};
    z.insert(z.end(), c.zqtx.begin(), c.zqtx.end());
    ASSERT_EQ(zqtx_test::RunZqtx(z).status, 0);
    Bytes mine = zqtx_test::ReadFile(dir.File("c.zqtx"));
    // Two failed reads might compare equal, so an empty file is ruled out first.
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine, zqtx_test::ReadFile(dir.File("z.zqtx"))) << c.czqtx.size();
  }
}

// Quality is on the 0..100 scale; a fraction below one is coded as given
// (a hundredth of zqtx's -q) with a warning that says so, unless --quiet.
TEST(Czqtx, AFractionOfOneIsCodedAsGivenWithAWarning) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  const std::string kLine = "czqtx: quality 0.85 is on the 0\u2013100 scale: very low\n";
  // The whole of standard error is compared. 0 and 1 are the edges of the warned range and stay
  // silent, and --quiet removes the warning without changing the quality that is coded.
  const struct {
    std::vector<std::string> args;
    double quality;
    std::string err;
  } cases[] = {
      {{"-q", "0.85"}, 0.85, kLine},
      {{"--quality=0.85"}, 0.85, kLine},
      {{"-q", "0.85", "--quiet"}, 0.85, ""},
      {{"-q", "85"}, 85, ""},
      {{"-q", "1"}, 1, ""},
      {{"-q", "0"}, 0, ""},
  };
  for (const auto &c : cases) {
    std::vector<std::string> a = {dir.File("p.png"), "-o", dir.File("c.zqtx")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    Result r = Czqtx(a);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err) << c.args[0];
    Settings s;
    s.quality = c.quality;
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("c.zqtx")), LibraryEncode(rgba, kW, kH, s)) << c.args[0];
  }
}

// Without an option the library chooses the chroma size (halved up to
// quality 85); --subsample and --no-subsample choose it at any quality.
TEST(Czqtx, ChromaSizeOptions) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  // downsample mirrors the options: -1 leaves the choice to the library, 1 halves and 0 keeps full
  // size. Quality 85 is the last that is halved by default, while 90 is above it, so the last two
  // rows each turn the default round.
  const struct {
    std::vector<std::string> args;
    double quality;
    int downsample;
    bool halved;
  } cases[] = {
      {{}, 85, -1, true},
      {{"-q", "90"}, 90, -1, false},
      {{"-q", "90", "--subsample"}, 90, 1, true},
      {{"-q", "40", "--no-subsample"}, 40, 0, false},
  };
  for (const auto &c : cases) {
    std::vector<std::string> a = {dir.File("p.png"), "-o", dir.File("c.zqtx")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    Result r = Czqtx(a);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes mine = zqtx_test::ReadFile(dir.File("c.zqtx"));
    Settings s;
    s.quality = c.quality;
    s.downsample = c.downsample;
    EXPECT_EQ(mine, LibraryEncode(rgba, kW, kH, s)) << c.args.size();
    // The size is read back from the file as well; equal bytes alone would show that czqtx and the
    // library agree, not that they chose the size in the table.
    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(mine.data(), mine.size(), &info), ZQTX_OK);
    EXPECT_EQ(info.downsampled_chroma, c.halved ? 1 : 0) << c.args.size();
  }
}

// --tune takes what the library's tune does: perceptual by default, psnr
// another file; --exact leaves it aside.
TEST(Czqtx, TuneOption) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  // In the last row psnr is given, yet the perceptual tune is expected, because --exact makes the
  // option count for nothing.
  const struct {
    std::vector<std::string> args;
    int tune, exact;
    double quality;
  } cases[] = {
      {{}, ZQTX_TUNE_PERCEPTUAL, 0, 85},
      {{"--tune", "perceptual"}, ZQTX_TUNE_PERCEPTUAL, 0, 85},
      {{"--tune", "psnr"}, ZQTX_TUNE_PSNR, 0, 85},
      {{"--tune=psnr", "-q", "60"}, ZQTX_TUNE_PSNR, 0, 60},
      {{"--tune", "psnr", "--exact"}, ZQTX_TUNE_PERCEPTUAL, 1, 85},
  };
  Bytes perceptual, psnr;
  for (const auto &c : cases) {
    std::vector<std::string> a = {dir.File("p.png"), "-o", dir.File("c.zqtx")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    Result r = Czqtx(a);
    ASSERT_EQ(r.status, 0) << r.err;
    Settings s;
    s.tune = c.tune;
    s.exact = c.exact;
    s.quality = c.quality;
    Bytes mine = zqtx_test::ReadFile(dir.File("c.zqtx"));
    EXPECT_EQ(mine, LibraryEncode(rgba, kW, kH, s)) << c.args.size();
    // The rows with exactly two arguments are the plain --tune perceptual and --tune psnr, both at
    // quality 85, so the two files kept here differ in the tune alone.
    if (c.args.size() == 2) (c.tune == ZQTX_TUNE_PSNR ? psnr : perceptual) = mine;
  }
  // Without this the test would also pass if the library ignored the tune, since both sides of the
  // earlier comparison would ignore it alike.
  EXPECT_NE(perceptual, psnr);
}

TEST(Czqtx, ExactOnAReferencePictureMatchesZqtx) {
  std::string png = zqtx_test::SharedImage("rose.png"), tga = zqtx_test::SharedImage("rose.tga");
  // The shared pictures may be absent; the test is then skipped and not failed.
  if (!zqtx_test::FileExists(png) || !zqtx_test::FileExists(tga)) GTEST_SKIP() << zqtx_test::kNeedsSharedImages;
  TempDir dir;
  ASSERT_EQ(Czqtx({"--exact", png, "-o", dir.File("c.zqtx")}).status, 0);
  ASSERT_EQ(zqtx_test::RunZqtx({"-c", tga, dir.File("z.zqtx")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("c.zqtx")), zqtx_test::ReadFile(dir.File("z.zqtx")));
}

TEST(Czqtx, PipesBothWays) {
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  Bytes png = fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA));
  Result r = Czqtx({"-", "-o", "-"}, &png);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, LibraryEncode(rgba, kW, kH));
  // Standard input to a file, and a file to standard output.
  TempDir dir;
  // This run and the one from a file below share quality 40, so their bytes can be compared
  // directly: where the data comes from and goes to must not matter.
  r = Czqtx({"-", "-o", dir.File("a.zqtx"), "-q", "40"}, &png);
  EXPECT_EQ(r.status, 0) << r.err;
  zqtx_test::WriteFile(dir.File("in.png"), png);
  Result s = Czqtx({dir.File("in.png"), "-q", "40", "-o", "-"});
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, zqtx_test::ReadFile(dir.File("a.zqtx")));
}

TEST(Czqtx, BatchGoesOnPastAFailedFileAndSaysSo) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("a.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  // These twelve bytes are just the start of a WebP file, enough for its content to match none of
  // the kinds czqtx reads.
  zqtx_test::WriteFile(dir.File("b.webp"), Bytes{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P'});
  zqtx_test::WriteFile(dir.File("c.tga"), Tga(rgba, kW, kH, 3, false));
  // The size in the header is written out and must follow kW and kH: 21 * 13 = 273 samples.
  zqtx_test::WriteFile(dir.File("d.pgm"), Pnm("P5\n21 13\n255\n", Bytes(kW * kH, 77)));
  mkdir(dir.File("out").c_str(), 0755);
  // One job runs the files in turn and three run them side by side; messages and results must be
  // the same. The second round writes over the outputs of the first.
  for (const char *jobs : {"1", "3"}) {
    Result r = Czqtx({"-j", jobs, dir.File("a.png"), dir.File("b.webp"), dir.File("missing.png"),
                   dir.File("c.tga"), dir.File("d.pgm"), "-o", dir.File("out")});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_NE(r.err.find("czqtx: " + dir.File("b.webp") + ": not a PNG, JPEG, PNM or TGA file\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("czqtx: " + dir.File("missing.png") + ": cannot open: No such file or directory\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("czqtx: 2 of 5 files failed\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // The two inputs that failed leave nothing in the folder, not even an empty file.
    EXPECT_EQ(programs_test::Names(dir.File("out")),
              (std::vector<std::string>{"a.zqtx", "c.zqtx", "d.zqtx"})) << jobs;
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/a.zqtx")), LibraryEncode(rgba, kW, kH));
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/c.zqtx")), LibraryEncode(Opaque(rgba), kW, kH));
  }
  // Two inputs of one name and different suffixes keep their suffix, as the
  // Dask example names them: a.png.zqtx and a.tga.zqtx.
  mkdir(dir.File("sub").c_str(), 0755);
  mkdir(dir.File("twins").c_str(), 0755);
  zqtx_test::WriteFile(dir.File("sub/a.tga"), Tga(rgba, kW, kH, 3, false));
  Result r = Czqtx({dir.File("a.png"), dir.File("sub/a.tga"), "-o", dir.File("twins")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(programs_test::Names(dir.File("twins")),
            (std::vector<std::string>{"a.png.zqtx", "a.tga.zqtx"}));
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("twins/a.png.zqtx")), LibraryEncode(rgba, kW, kH));
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("twins/a.tga.zqtx")), LibraryEncode(Opaque(rgba), kW, kH));
  // The same whole name twice: the second is refused, not written over the first.
  zqtx_test::WriteFile(dir.File("sub/a.png"), Tga(rgba, kW, kH, 3, false));
  // sub/a.png holds TGA data without alpha despite its name, so if it were written over the first
  // result the comparison below would notice. --quiet does not silence the error.
  r = Czqtx({dir.File("a.png"), dir.File("sub/a.png"), "-o", dir.File("out"), "--quiet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir.File("sub/a.png") + ": " + dir.File("out/a.png.zqtx") + " is written from " +
                       dir.File("a.png") + " already; skipped"), std::string::npos) << r.err;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/a.png.zqtx")), LibraryEncode(rgba, kW, kH));
  // Different base names need no suffix, and results left from the earlier runs are replaced
  // without complaint.
  r = Czqtx({dir.File("a.png"), dir.File("c.tga"), "-o", dir.File("out")});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Results never depend on the thread count: the first files of a process,
// compressed at once on many threads, get the bytes of one at a time.
TEST(Czqtx, ParallelBatchWritesTheBytesOfOneAtATime) {
  TempDir dir;
  // The options are put first and the loop appends the inputs. The folder out is made before the
  // first run, as several inputs need an existing one.
  std::vector<std::string> args = {"-j", "8", "--quiet", "-o", dir.File("out")};
  std::vector<Bytes> want;
  for (int k = 0; k < 8; k++) {
    // Sizes run from 40 x 30 to 96 x 37, so the files differ in the work they take and a mix-up
    // between threads would show in the bytes.
    uint32_t w = 40 + 8 * uint32_t(k), h = 30 + uint32_t(k);
    Bytes rgba = fixtures::TestRgba(w, h, k % 2 == 0);
    Settings settings;
    // Files 2 and 5 are grey, so luma-only and colour coding run next to each other in one
    // process.
    if (k % 3 == 2) {
      rgba = Grey(Opaque(rgba));
      settings.chroma = 0;  // grey pixels are coded as luma only
    }
    std::string name = dir.File("p" + std::to_string(k) + ".tga");
    zqtx_test::WriteFile(name, Tga(rgba, w, h, 4, true));
    args.push_back(name);
    want.push_back(LibraryEncode(rgba, w, h, settings));
  }
  mkdir(dir.File("out").c_str(), 0755);
  // A race need not show in a single run. Each round starts a new process, so whatever is set up
  // on first use is set up again under eight threads.
  for (int round = 0; round < 6; round++) {
    Result r = Czqtx(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 8; k++)
      EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/p" + std::to_string(k) + ".zqtx")), want[size_t(k)])
          << "round " << round << ", file " << k;
  }
}

TEST(Czqtx, NeverReplacesAnInput) {
  TempDir dir;
  Bytes png = fixtures::MakePng(Png(fixtures::TestRgba(kW, kH, true), PNG_COLOR_TYPE_RGBA));
  zqtx_test::WriteFile(dir.File("a.png"), png);
  // The symbolic and the hard link lead to the input under other names, so comparing path strings
  // would not find them.
  ASSERT_EQ(symlink(dir.File("a.png").c_str(), dir.File("link.zqtx").c_str()), 0);
  ASSERT_EQ(link(dir.File("a.png").c_str(), dir.File("hard.zqtx").c_str()), 0);
  for (const char *out : {"a.png", "link.zqtx", "hard.zqtx"}) {
    Result r = Czqtx({dir.File("a.png"), "-o", dir.File(out)});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_EQ(r.err, "czqtx: " + dir.File("a.png") + ": the output " + dir.File(out) +
                         " is one of the inputs; it is not replaced\n");
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("a.png")), png) << out;
  }
  // The folder listing also shows that the refused runs left no temporary file behind.
  EXPECT_EQ(programs_test::Names(dir.path), (std::vector<std::string>{"a.png", "hard.zqtx", "link.zqtx"}));
  // In a batch, an output that is another input is refused too.
  Result r = Czqtx({dir.File("a.png"), dir.File("hard.zqtx"), "-o", dir.path});
  // hard.zqtx holds PNG data, and its output in the same folder would be hard.zqtx again, which is
  // one file with a.png.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("a.png")), png);
}

// A CMYK JPEG is converted to RGB, as the Dask example (through Pillow)
// converts it: the file is the library's for the reader's RGB pixels.
TEST(Czqtx, CmykJpegIsConvertedToRgb) {
  TempDir dir;
  Bytes samples;
  // 4 * i passes 255 at i = 64 and starts again from 0, so magenta climbs twice over the 128
  // pixels while the other inks stay constant.
  for (int i = 0; i < 16 * 8; i++) samples.insert(samples.end(), {0, uint8_t(4 * i), 255, 200});
  Bytes cmyk = fixtures::MakeJpeg(16, 8, 4, samples);
  zqtx_test::WriteFile(dir.File("cmyk.jpg"), cmyk);
  Result r = Czqtx({dir.File("cmyk.jpg"), "-o", dir.File("x.zqtx")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  Picture pic;
  std::string error;
  // The expected pixels come from the same reader on the same bytes, since the JPEG coding has
  // already changed the samples.
  ASSERT_TRUE(Picture_ReadJPEG(cmyk.data(), cmyk.size(), &pic, &error)) << error;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("x.zqtx")), LibraryEncode(pic.rgba, 16, 8));
}

TEST(Czqtx, RefusedInputsSayWhatIsWrong) {
  TempDir dir;
  zqtx_test::WriteFile(dir.File("photo.webp"), Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
  zqtx_test::WriteFile(dir.File("empty.png"), Bytes());
  struct Case {
    std::string file, line;
  } cases[] = {
      {"photo.webp", "not a PNG, JPEG, PNM or TGA file"},
      {"empty.png", "empty file"},
  };
  for (const Case &c : cases) {
    Result r = Czqtx({dir.File(c.file), "-o", dir.File("x.zqtx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "czqtx: " + dir.File(c.file) + ": " + c.line + "\n");
    // A refused input must not leave an output, not even an empty one.
    EXPECT_FALSE(zqtx_test::FileExists(dir.File("x.zqtx")));
  }
}

TEST(Czqtx, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "no input file"},
      {{"a.png"}, "no output given (-o FILE, -o - or -o DIRECTORY)"},
      {{"a.png", "-o"}, "option '-o' needs a file name"},
      {{"a.png", "-o", "b", "-o", "c"}, "only one -o may be given"},
      {{"a.png", "b.png", "-o", "/nonexistent/c.zqtx"}, "several inputs need -o DIRECTORY, and /nonexistent/c.zqtx does not exist (mkdir it first)"},
      {{"a.png", "-o", "b", "-q"}, "option '-q' needs a value"},
      {{"a.png", "-o", "b", "-q", "abc"}, "quality 'abc' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "-q", "101"}, "quality '101' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "-q", "-1"}, "quality '-1' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "-q", "0.85x"}, "quality '0.85x' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "-q", "nan"}, "quality 'nan' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "--quality="}, "quality '' is not a number from 0 to 100"},
      {{"a.png", "-o", "b", "-j", "x"}, "thread count 'x' is not a number from 0 to 256"},
      {{"a.png", "-o", "b", "-j", "-2"}, "thread count '-2' is not a number from 0 to 256"},
      {{"a.png", "-o", "b", "-x"}, "unknown option '-x'"},
      {{"a.png", "-o", "b", "--sharp-yuv"}, "unknown option '--sharp-yuv'"},
      {{"a.png", "-o", "b", "--tune"}, "option '--tune' needs a value"},
      {{"a.png", "-o", "b", "--tune", "ssim"}, "tune 'ssim' is neither 'perceptual' nor 'psnr'"},
      {{"a.png", "-o", "b", "--tune=PSNR"}, "tune 'PSNR' is neither 'perceptual' nor 'psnr'"},
  };
  for (const Case &c : cases) {
    Result r = Czqtx(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, "czqtx: " + c.line + "\nTry 'czqtx --help' for more information.\n");
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Czqtx, HelpVersionVerboseAndQuiet) {
  Result h = Czqtx({"--help"});
  EXPECT_EQ(h.status, 0);
  // rfind with position 0 can match at the start alone, so this tests how the text begins.
  EXPECT_EQ(h.Out().rfind("Usage: czqtx [options] INPUT -o OUTPUT.zqtx\n", 0), 0u);
  EXPECT_NE(h.Out().find("(default 85)"), std::string::npos);
  EXPECT_EQ(Czqtx({"-h"}).out, h.out);
  Result v = Czqtx({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.Out().rfind("czqtx 1.0.0 (zqtx library ", 0), 0u) << v.Out();

  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("a.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  Result r = Czqtx({"-v", dir.File("a.png"), "-o", dir.File("a.zqtx")});
  EXPECT_EQ(r.status, 0);
  size_t bytes = zqtx_test::ReadFile(dir.File("a.zqtx")).size();
  // The name, size and byte count are fixed by the test; the figures that follow are not compared,
  // just the label after them.
  std::string head = "czqtx: " + dir.File("a.png") + ": 21 x 13 -> " + dir.File("a.zqtx") + ": " +
                     std::to_string(bytes) + " bytes, ";
  EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" bits per pixel, "), std::string::npos) << r.err;
  // --quiet wins over -v when both are given.
  r = Czqtx({"-v", "--quiet", dir.File("a.png"), "-o", dir.File("a.zqtx")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// Short options as getopt takes them: attached values and bundled flags give
// the very run the spelled-out options give.
TEST(Czqtx, ShortOptionsBundleAndTakeAttachedValues) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  Settings s;
  s.quality = 70;
  const Bytes expected = LibraryEncode(rgba, kW, kH, s);
  const std::string out = dir.File("c.zqtx");
  // The lines mean the same run, quality 70 to out with -v. In a bundle the first letter that
  // takes a value ends it, so -vq70 is -v and -q 70, and -vq takes the next argument.
  const std::vector<std::vector<std::string>> lines = {
      {"-q", "70", "-v", "-o", out},
      {"-q70", "-v", "-o" + out},
      {"-vq", "70", "-o", out},
      {"-vq70", "--output=" + out},
      {"--quality=70", "--verbose", "--output", out},
      {"-vj1", "-q70", "-o", out},
      {"-nvq70", "-o", out},  // -n: the file was removed before this run
  };
  for (const auto &line : lines) {
    // A file left by the previous line would make the -n line fail, and could hide a run that
    // wrote nothing.
    std::remove(out.c_str());
    std::vector<std::string> a = {dir.File("p.png")};
    a.insert(a.end(), line.begin(), line.end());
    Result r = Czqtx(a);
    std::string shown = line[0] + " " + line[1];
    ASSERT_EQ(r.status, 0) << shown << ": " << r.err;
    EXPECT_EQ(zqtx_test::ReadFile(out), expected) << shown;
    EXPECT_NE(r.err.find("bits per pixel"), std::string::npos) << shown << ": " << r.err;
  }
  // What getopt refuses, so does czqtx, by the letter it did not know.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } refused[] = {
      {{"-vz", "-o", out}, "unknown option '-z'"},
      {{"-q101", "-o", out}, "quality '101' is not a number from 0 to 100"},
      {{"-o", out, "-vj"}, "option '-j' needs a value"},
  };
  for (const auto &c : refused) {
    std::vector<std::string> a = {dir.File("p.png")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    Result r = Czqtx(a);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, "czqtx: " + c.line + "\nTry 'czqtx --help' for more information.\n");
  }
}

// -n refuses an output that exists, whatever it is, with status 1 and the
// file left as it was; in a batch the others are written.
TEST(Czqtx, NoClobberRefusesAnExistingOutput) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  Bytes png = fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA));
  zqtx_test::WriteFile(dir.File("a.png"), png);
  zqtx_test::WriteFile(dir.File("b.png"), png);
  // Three bytes that no encoder run could produce, so a replaced file is plain to see.
  const Bytes old = {'o', 'l', 'd'};
  zqtx_test::WriteFile(dir.File("c.zqtx"), old);
  for (const char *flag : {"-n", "--no-clobber"}) {
    Result r = Czqtx({flag, dir.File("a.png"), "-o", dir.File("c.zqtx")});
    EXPECT_EQ(r.status, 1) << flag;
    EXPECT_EQ(r.err, "czqtx: " + dir.File("a.png") + ": " + dir.File("c.zqtx") +
                         " exists; not replaced (--no-clobber)\n");
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("c.zqtx")), old) << flag;
  }
  // A symbolic link to nothing is there all the same.
  ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("link.zqtx").c_str()), 0);
  EXPECT_EQ(Czqtx({"-n", dir.File("a.png"), "-o", dir.File("link.zqtx")}).status, 1);
  EXPECT_FALSE(zqtx_test::FileExists(dir.File("nowhere")));
  // Without -n the file is replaced; with it, a new name is written.
  EXPECT_EQ(Czqtx({"-n", dir.File("a.png"), "-o", dir.File("new.zqtx")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("new.zqtx")), LibraryEncode(rgba, kW, kH));
  EXPECT_EQ(Czqtx({dir.File("a.png"), "-o", dir.File("c.zqtx")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("c.zqtx")), LibraryEncode(rgba, kW, kH));
  // A batch: a.zqtx is there, b.zqtx is written.
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  zqtx_test::WriteFile(dir.File("out/a.zqtx"), old);
  // a.zqtx is refused and b.zqtx is still written, while the status tells of the one that failed.
  Result r = Czqtx({"-n", dir.File("a.png"), dir.File("b.png"), "-o", dir.File("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out/a.zqtx exists; not replaced (--no-clobber)"), std::string::npos) << r.err;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/a.zqtx")), old);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("out/b.zqtx")), LibraryEncode(rgba, kW, kH));
}

// Standard output on a terminal takes no ZQTX data unless forced, as gzip.
TEST(Czqtx, BinaryGoesToATerminalOnlyWhenForced) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  zqtx_test::WriteFile(dir.File("p.png"), fixtures::MakePng(Png(rgba, PNG_COLOR_TYPE_RGBA)));
  // The refusal is status 1, not the 2 of a usage error: the command line is valid, and it is the
  // terminal behind standard output that rules it out.
  Result r = programs_test::RunOnTerminal(CZQTX_PROGRAM, {dir.File("p.png"), "-o", "-"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes reached the terminal";
  EXPECT_EQ(r.err, "czqtx: not writing ZQTX data to a terminal; redirect standard output, or use "
                   "-f to force it\n");
  for (const char *force : {"-f", "--force"}) {
    r = programs_test::RunOnTerminal(CZQTX_PROGRAM, {force, dir.File("p.png"), "-o", "-"});
    EXPECT_EQ(r.status, 0) << force << ": " << r.err;
    // The start of the data is compared and not the whole, because a terminal may change bytes on
    // their way, such as a newline into a carriage return and newline.
    ASSERT_GE(r.out.size(), 4u) << force;
    EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + 4), "ZQTX") << force;
  }
  // Not a terminal: written without -f.
  r = Czqtx({dir.File("p.png"), "-o", "-"});
  // RunProgram sends standard output to a regular file, so here the bytes arrive unchanged and can
  // be compared in full.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, LibraryEncode(rgba, kW, kH));
}

}  // namespace
