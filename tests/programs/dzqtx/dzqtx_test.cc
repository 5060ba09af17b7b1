// dzqtx: the pictures it writes hold exactly what the library decodes, with
// the channels the file calls for; formats by name or --format, pipes,
// batches and the command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include "imageio/picture.h"
#include "imageio/pictures/picture_fixtures.h"
#include "programs/common/codec.h"
#include "programs/common/run_program.h"
#include "test_util.h"

namespace {

using programs_test::Dzqtx;
using programs_test::LibraryDecode;
using programs_test::LibraryEncode;
using programs_test::Result;
using programs_test::Settings;
using zqtx_test::Bytes;
using zqtx_test::TempDir;

// A 23 by 10 picture is 230 pixels, 920 bytes of RGBA. The damaged-file test cuts the encoded form
// at 500 bytes, so a smaller picture here could leave nothing to cut.
const uint32_t kW = 23, kH = 10;

// A failed read is recorded but does not stop the caller, as ASSERT cannot be used in a function
// that returns a value. The picture then comes back as the reader left it.
Picture ReadBack(const Bytes &file) {
  Picture p;
  std::string error;
  EXPECT_TRUE(Picture_Read(file.data(), file.size(), &p, &error)) << error;
  return p;
}

// Each plane set: what the library decodes must come back exactly from PNG,
// PAM and TGA, with the channels the picture needs.
TEST(Dzqtx, PngPamAndTgaKeepTheDecodedPixelsExactly) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  // The expected grey and alpha are stated by hand for each row. Read against the labels, the
  // third setting keeps the colour planes and the fourth the alpha plane: {85, 1, 0, 1, 0} is grey
  // with alpha, {50, 0, 0, 0, 0} grey and opaque.
  struct Case {
    const char *what;
    Settings s;
    bool grey, alpha;
  } cases[] = {
      {"colour and alpha", Settings(), false, true},
      {"colour, opaque", Settings{85, 1, 1, 0, 0}, false, false},
      {"grey and alpha", Settings{85, 1, 0, 1, 0}, true, true},
      {"grey, opaque", Settings{50, 0, 0, 0, 0}, true, false},
  };
  for (const Case &c : cases) {
    Bytes file = LibraryEncode(rgba, kW, kH, c.s);
    ASSERT_FALSE(file.empty());
    uint32_t w = 0, h = 0;
    // The coding is lossy, so the source pixels cannot be the expected value; the library's own
    // decode of the same file is.
    Bytes want = LibraryDecode(file, &w, &h);
    ASSERT_EQ(w, kW);
    zqtx_test::WriteFile(dir.File("in.zqtx"), file);
    for (const char *ext : {"png", "pam", "tga"}) {
      std::string out = dir.File(std::string("out.") + ext);
      Result r = Dzqtx({dir.File("in.zqtx"), "-o", out});
      ASSERT_EQ(r.status, 0) << c.what << " " << ext << ": " << r.err;
      EXPECT_EQ(r.err, "");
      Bytes bytes = zqtx_test::ReadFile(out);
      Picture p = ReadBack(bytes);
      EXPECT_EQ(p.rgba, want) << c.what << " " << ext;
      EXPECT_EQ(p.has_alpha, c.alpha) << c.what << " " << ext;
      // TGA is expected at 24 or 32 bits a pixel even for a grey picture, so its greyness is not
      // checked. Header byte 16 holds the bits per pixel, and bit 0x20 of byte 17 says that the
      // top row is stored first.
      if (std::string(ext) != "tga") {
        EXPECT_EQ(p.grey, c.grey) << c.what << " " << ext;
      } else {
        EXPECT_EQ(bytes[16], c.alpha ? 32 : 24);
        EXPECT_EQ(bytes[17] & 0x20, 0x20) << "rows top first";
      }
      if (std::string(ext) == "png") {
        // The colour type comes after the signature, the chunk length and name, the width, the
        // height and the bit depth: 8 + 4 + 4 + 4 + 4 + 1 = 25. Its values combine flags, so grey
        // with alpha is 0 | 4 = 4 and colour with alpha 2 | 4 = 6.
        int type = bytes[25];  // IHDR colour type
        int want_type = (c.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB) | (c.alpha ? PNG_COLOR_MASK_ALPHA : 0);
        EXPECT_EQ(type, want_type) << c.what;
      }
    }
  }
}

// Pictures of many bands, which the library hands over from the bottom up
// and dzqtx converts as they come: every format's bytes are those of the
// whole-picture writer, in each plane set (an alpha plane that turns out
// all opaque among them), on one thread and on several.
TEST(Dzqtx, TallPicturesAreWrittenByteForByte) {
  TempDir dir;
  const uint32_t w = 37, h = 150;
  // alpha_pixels says what the source holds, alpha what must be written. They differ in the third
  // row, where translucent pixels lose their alpha because the settings drop that plane.
  struct Case {
    const char *what;
    bool alpha_pixels;
    Settings s;
    bool grey, alpha;
  } cases[] = {
      {"colour and alpha", true, Settings(), false, true},
      {"colour, alpha plane all opaque", false, Settings(), false, false},
      {"colour, no alpha plane, full chroma", true, Settings{90, 0, 1, 0, 0}, false, false},
      {"grey and alpha", true, Settings{85, 1, 0, 1, 0}, true, true},
      {"grey, opaque", false, Settings{50, 0, 0, 0, 0}, true, false},
  };
  for (const Case &c : cases) {
    Bytes file = LibraryEncode(fixtures::TestRgba(w, h, c.alpha_pixels), w, h, c.s);
    ASSERT_FALSE(file.empty());
    uint32_t dw = 0, dh = 0;
    // The reference picture takes its channel flags from the row, while dzqtx has to find them
    // from the file. A wrong choice of channels therefore shows up as different bytes.
    Picture pic;
    pic.rgba = LibraryDecode(file, &dw, &dh);
    pic.width = dw;
    pic.height = dh;
    pic.grey = c.grey;
    pic.has_alpha = c.alpha;
    zqtx_test::WriteFile(dir.File("in.zqtx"), file);
    for (PictureFormat f : {PictureFormat::kPNG, PictureFormat::kPAM, PictureFormat::kPPM,
                            PictureFormat::kPGM, PictureFormat::kTGA}) {
      std::string ext = Picture_FormatExtension(f), out = dir.File("o." + ext);
      Bytes expect;
      std::string error;
      ASSERT_TRUE(Picture_Write(pic, f, &expect, &error)) << error;
      for (const char *threads : {"1", "4"}) {
        Result r = Dzqtx({dir.File("in.zqtx"), "-j", threads, "-o", out});
        ASSERT_EQ(r.status, 0) << c.what << " " << ext << ": " << r.err;
        EXPECT_TRUE(zqtx_test::ReadFile(out) == expect) << c.what << " " << ext << " -j" << threads;
      }
    }
  }
}

// A file with an alpha plane whose every value is 255 is written opaque.
TEST(Dzqtx, AnAlphaPlaneThatIsAllOpaqueGivesRgb) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, false);
  zqtx_test::WriteFile(dir.File("in.zqtx"), LibraryEncode(rgba, kW, kH));
  ASSERT_EQ(Dzqtx({dir.File("in.zqtx"), "-o", dir.File("o.png")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("o.png"))[25], PNG_COLOR_TYPE_RGB);
}

TEST(Dzqtx, FormatByNameOrOptionAndPipes) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  Bytes file = LibraryEncode(rgba, kW, kH);
  uint32_t w, h;
  Bytes want = LibraryDecode(file, &w, &h);
  zqtx_test::WriteFile(dir.File("in.zqtx"), file);

  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgba = want;
  pic.has_alpha = true;
  // The rows cover an extension in capitals, a name that agrees with --format, an extension that
  // names no format and a name without one. In the last two the option alone decides, written
  // either as two arguments or with an equals sign.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    PictureFormat format;
  } cases[] = {
      {{"-o", dir.File("a.PPM")}, dir.File("a.PPM"), PictureFormat::kPPM},
      {{"-o", dir.File("a.pgm")}, dir.File("a.pgm"), PictureFormat::kPGM},
      {{"-o", dir.File("a.tga"), "--format", "tga"}, dir.File("a.tga"), PictureFormat::kTGA},
      {{"-o", dir.File("a.img"), "--format", "tga"}, dir.File("a.img"), PictureFormat::kTGA},
      {{"-o", dir.File("noext"), "--format=pam"}, dir.File("noext"), PictureFormat::kPAM},
  };
  for (const Case &c : cases) {
    std::vector<std::string> a = {dir.File("in.zqtx")};
    a.insert(a.end(), c.args.begin(), c.args.end());
    Result r = Dzqtx(a);
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes expect;
    std::string error;
    ASSERT_TRUE(Picture_Write(pic, c.format, &expect, &error));
    EXPECT_EQ(zqtx_test::ReadFile(c.out), expect) << c.out;
  }
  // Standard input to standard output.
  Result r = Dzqtx({"-", "-o", "-", "--format", "png"}, &file);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBack(r.out).rgba, want);
  EXPECT_EQ(r.err, "");
}

TEST(Dzqtx, DamagedFilesFailAndTheBatchGoesOn) {
  TempDir dir;
  Bytes rgba = fixtures::TestRgba(kW, kH, true);
  Bytes good = LibraryEncode(rgba, kW, kH);
  zqtx_test::WriteFile(dir.File("a.zqtx"), good);
  // This input has a good start and no end, while c.zqtx is wrong from its first bytes. The
  // encoded file must be at least 500 bytes long, or the range would run past its end.
  zqtx_test::WriteFile(dir.File("b.zqtx"), Bytes(good.begin(), good.begin() + 500));
  zqtx_test::WriteFile(dir.File("c.zqtx"), Bytes{'R', 'I', 'F', 'F'});
  zqtx_test::WriteFile(dir.File("d.zqtx"), good);
  mkdir(dir.File("out").c_str(), 0755);
  Result r = Dzqtx({dir.File("a.zqtx"), dir.File("b.zqtx"), dir.File("c.zqtx"), dir.File("d.zqtx"),
                 "-o", dir.File("out"), "--format", "pam", "-j", "2"});
  EXPECT_EQ(r.status, 1);
  // Each message is searched for on its own, so the order in which two threads report their
  // failures does not matter.
  EXPECT_NE(r.err.find("dzqtx: " + dir.File("b.zqtx") + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dzqtx: " + dir.File("c.zqtx") + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dzqtx: 2 of 4 files failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(programs_test::Names(dir.File("out")), (std::vector<std::string>{"a.pam", "d.pam"}));
  // One damaged file alone: status 1, nothing written.
  r = Dzqtx({dir.File("b.zqtx"), "-o", dir.File("b.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(zqtx_test::FileExists(dir.File("b.png")));
}

// The test creates none of the inputs it names, so these messages show that the command line is
// judged before an input is opened. Standard error is compared whole: one complaint, then the
// pointer to --help.
TEST(Dzqtx, UsageErrors) {
  // In the bundle -vz the v is accepted and the complaint names z alone. As a batch output, b.png
  // and /dev/null get different messages, one for a path that does not exist and one for a path
  // that is no directory. The capitals of b.PGM are reported as pgm.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "no input file"},
      {{"a.zqtx"}, "no output given (-o FILE, -o - or -o DIRECTORY)"},
      {{"a.zqtx", "-o", "-"}, "writing to standard output needs --format"},
      {{"a.zqtx", "-o", "b.bmp"}, "cannot tell the format from the name b.bmp; end it in .png, .pam, .ppm, .pgm or .tga, or give --format"},
      {{"a.zqtx", "-o", "b.png", "--format", "jpeg"}, "format 'jpeg' is not png, pam, ppm, pgm or tga"},
      {{"a.zqtx", "-o", "b.png", "--format"}, "option '--format' needs a value"},
      {{"a.zqtx", "b.zqtx", "-o", "b.png"}, "several inputs need -o DIRECTORY, and b.png does not exist (mkdir it first)"},
      {{"a.zqtx", "b.zqtx", "-o", "/dev/null"}, "several inputs need -o DIRECTORY, and /dev/null is not a directory"},
      {{"a.zqtx", "-o", "b.png", "--format", "ppm"}, "the output b.png is named as png but --format is ppm; drop one or make them agree"},
      {{"a.zqtx", "-o", "b.PGM", "--format=tga"}, "the output b.PGM is named as pgm but --format is tga; drop one or make them agree"},
      {{"a.zqtx", "-vz", "-o", "b.png"}, "unknown option '-z'"},
      {{"a.zqtx", "-o", "b.png", "-q", "5"}, "unknown option '-q'"},
  };
  for (const Case &c : cases) {
    Result r = Dzqtx(c.args);
    EXPECT_EQ(r.status, 2) << c.line;
    EXPECT_EQ(r.err, "dzqtx: " + c.line + "\nTry 'dzqtx --help' for more information.\n");
  }
  Result h = Dzqtx({"--help"});
  EXPECT_EQ(h.status, 0);
  // With position 0, rfind can match only at the very start, so this tests a prefix: 0 if the text
  // begins so, npos otherwise.
  EXPECT_EQ(h.Out().rfind("Usage: dzqtx [options] INPUT.zqtx -o OUTPUT\n", 0), 0u);
  EXPECT_EQ(Dzqtx({"--version"}).Out().rfind("dzqtx 1.0.0 (zqtx library ", 0), 0u);
}

TEST(Dzqtx, NeverReplacesItsInput) {
  TempDir dir;
  Bytes good = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  zqtx_test::WriteFile(dir.File("a.png"), good);  // a ZQTX file under a picture's name
  // The name ends in .png so that it gives a valid format and the run gets past the command-line
  // checks. The refusal is then a failed file, status 1, not a usage error, status 2.
  Result r = Dzqtx({dir.File("a.png"), "-o", dir.File("a.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("a.png")), good);
}

}  // namespace

namespace {

// The picture dzqtx writes for a file, by the library's decode.
Bytes Expected(const Bytes &file, PictureFormat format) {
  uint32_t w = 0, h = 0;
  Picture pic;
  pic.rgba = LibraryDecode(file, &w, &h);
  pic.width = w;
  pic.height = h;
  // Alpha is judged from the decoded pixels, so a plane full of 255 counts as none; the pixels and
  // size must be filled in first. grey keeps its default, which fits the colour files used below.
  pic.has_alpha = !Picture_IsOpaque(pic);
  Bytes out;
  std::string error;
  EXPECT_TRUE(Picture_Write(pic, format, &out, &error)) << error;
  return out;
}

TEST(Dzqtx, ShortOptionsBundleAndTakeAttachedValues) {
  TempDir dir;
  Bytes file = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  zqtx_test::WriteFile(dir.File("in.zqtx"), file);
  const std::string out = dir.File("o.pam");
  const Bytes expected = Expected(file, PictureFormat::kPAM);
  // A letter that takes a value ends its bundle: -vj1 is -v and -j 1, and -nvo followed by a path
  // is -n, -v and -o with that path. When nothing follows the letter, as in -vj or -vo, the next
  // argument is the value.
  const std::vector<std::vector<std::string>> lines = {
      {"-v", "-j", "1", "-o", out},
      {"-vj1", "-o" + out},
      {"-vj", "1", "--output=" + out},
      {"-nvo" + out},
      {"-vo", out, "--format", "pam"},
  };
  for (const auto &line : lines) {
    // One of the lines carries -n, which would refuse the file left by the line before. Removing
    // it also makes sure that the bytes compared below come from this run.
    std::remove(out.c_str());
    std::vector<std::string> a = {dir.File("in.zqtx")};
    a.insert(a.end(), line.begin(), line.end());
    Result r = Dzqtx(a);
    ASSERT_EQ(r.status, 0) << line[0] << ": " << r.err;
    EXPECT_EQ(zqtx_test::ReadFile(out), expected) << line[0];
    EXPECT_NE(r.err.find("(pam, "), std::string::npos) << line[0] << ": " << r.err;
  }
}

TEST(Dzqtx, NoClobberRefusesAnExistingOutput) {
  TempDir dir;
  Bytes file = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  zqtx_test::WriteFile(dir.File("a.zqtx"), file);
  zqtx_test::WriteFile(dir.File("b.zqtx"), file);
  const Bytes old = {'o', 'l', 'd'};
  zqtx_test::WriteFile(dir.File("a.png"), old);
  Result r = Dzqtx({"--no-clobber", dir.File("a.zqtx"), "-o", dir.File("a.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dzqtx: " + dir.File("a.zqtx") + ": " + dir.File("a.png") +
                       " exists; not replaced (--no-clobber)\n");
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("a.png")), old);
  // A batch: the existing one stays, the other is written, status 1.
  ASSERT_EQ(mkdir(dir.File("back").c_str(), 0755), 0);
  zqtx_test::WriteFile(dir.File("back/b.png"), old);
  // Without --format a directory output gets PNG files named after the inputs: a.zqtx becomes
  // back/a.png and b.zqtx back/b.png.
  r = Dzqtx({"-n", dir.File("a.zqtx"), dir.File("b.zqtx"), "-o", dir.File("back")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("back/b.png")), old);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("back/a.png")), Expected(file, PictureFormat::kPNG));
  // Without -n it is replaced.
  EXPECT_EQ(Dzqtx({dir.File("a.zqtx"), "-o", dir.File("a.png")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("a.png")), Expected(file, PictureFormat::kPNG));
}

TEST(Dzqtx, BinaryGoesToATerminalOnlyWhenForced) {
  TempDir dir;
  Bytes file = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  zqtx_test::WriteFile(dir.File("a.zqtx"), file);
  Result r = programs_test::RunOnTerminal(DZQTX_PROGRAM,
                                          {dir.File("a.zqtx"), "-o", "-", "--format", "ppm"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes reached the terminal";
  EXPECT_EQ(r.err, "dzqtx: not writing a picture to a terminal; redirect standard output, or use "
                   "-f to force it\n");
  r = programs_test::RunOnTerminal(DZQTX_PROGRAM,
                                   {"-f", dir.File("a.zqtx"), "-o", "-", "--format", "ppm"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.out.size(), 2u);
  // P6 opens a binary PPM. A terminal may change line ends on their way out, so just these two
  // bytes are checked here; the full picture is compared in the next run, which has no terminal.
  EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + 2), "P6");
  r = Dzqtx({dir.File("a.zqtx"), "-o", "-", "--format", "ppm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Expected(file, PictureFormat::kPPM));
}

}  // namespace
