// Metadata through czqtx, dzqtx and zqtxinfo: the profile, EXIF and XMP of
// PNG and JPEG inputs come out of dzqtx's PNG byte for byte; the EXIF
// orientation turns the pixels upright and is stored as 1; a bad chunk or a
// damaged trailer costs that metadata and one warning line, never the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/picture.h"
#include "programs/common/meta_fixtures.h"
#include "programs/common/run_program.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using fixtures::Bytes;
using programs_test::Czqtx;
using programs_test::Dzqtx;
using programs_test::Result;
using programs_test::Zqtxinfo;
using zqtx_test::TempDir;

const uint32_t kW = 36, kH = 20;  // not square: a quarter turn shows in the size

// Counts newline characters, so a last line without one is not counted. The tests that expect 1
// need a single, terminated warning line.
int Lines(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// A failed read is recorded with EXPECT and the picture is returned all the same: the ASSERT
// macros return without a value and cannot be used in a function that returns one.
Picture ReadPicture(const Bytes &file) {
  Picture p;
  std::string error;
  EXPECT_TRUE(Picture_Read(file.data(), file.size(), &p, &error)) << error;
  return p;
}

// czqtx IN -o OUT.zqtx, then dzqtx to PNG; the PNG read back.
struct Trip {
  // c is the result of czqtx and d that of dzqtx; zqtx holds the bytes of the file between them.
  Result c, d;
  Bytes zqtx;
  Picture out;
};
// The flags reach czqtx only. The three paths are built from name, so runs that share a folder
// need different names or they overwrite each other. Neither exit status is checked here; that is
// left to the caller.
Trip RoundTrip(const TempDir &dir, const std::string &name, const Bytes &input,
               const std::vector<std::string> &flags = {}) {
  Trip t;
  std::string in = dir.File(name), z = dir.File(name + ".zqtx"), png = dir.File(name + ".png");
  zqtx_test::WriteFile(in, input);
  std::vector<std::string> args = flags;
  args.insert(args.end(), {in, "-o", z});
  t.c = Czqtx(args);
  t.zqtx = zqtx_test::ReadFile(z);
  t.d = Dzqtx({z, "-o", png});
  // When dzqtx wrote no PNG, out stays a default picture, and the caller's check of the status can
  // report the real cause.
  if (zqtx_test::FileExists(png)) t.out = ReadPicture(zqtx_test::ReadFile(png));
  return t;
}

// Each case pairs a file with the metadata that must come out of it. The profile is checked at
// three points: in the input as read, in dzqtx's PNG and, by its size, in the file between them.
TEST(ProgramMetadata, ProfileExifAndXmpSurviveByteForByte) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  const Bytes small_icc = meta_test::Icc("Display P3 (test)");
  // With 150000 bytes of padding the profile is larger than two parts of 60000 bytes and smaller
  // than three, so the JPEG case has to join three segments.
  const Bytes big_icc = meta_test::Icc("A profile in three APP2 parts", 150000);
  const Bytes exif_le = meta_test::Exif(1, false), exif_be = meta_test::Exif(-1, true);
  const std::string xmp = meta_test::Xmp(1);
  // sRGB, gAMA and cHRM describe colour without a profile: none is made up.
  Bytes srgb = meta_test::PngWith(px, kW, kH, {}, exif_le, "");
  // Offset 33 is the end of the 8 signature bytes and the 25 of IHDR. Each insertion goes in front
  // of the one before, so the file has sRGB, gAMA, cHRM and then the eXIf already there.
  for (const Bytes &c : {meta_test::PngChunk("cHRM", Bytes(32, 1)),
                         meta_test::PngChunk("gAMA", {0, 0, 0xB1, 0x8F}),
                         meta_test::PngChunk("sRGB", {0})})
    srgb.insert(srgb.begin() + 33, c.begin(), c.end());
  // EXIF and XMP may also come after the pixels, just before IEND.
  Bytes late = meta_test::PngWith(px, kW, kH, small_icc, {}, "");
  // The length 22 is the 17 characters of the keyword, its null and four zero bytes. It has to be
  // given, since a string built from the bare literal would stop at the first null.
  const std::string text = std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp;
  const Bytes itxt(text.begin(), text.end());
  // IEND has no data, so it takes 12 bytes: length, type and CRC. Inserting there keeps it the
  // last chunk, with iTXt ahead of eXIf.
  for (const Bytes &c : {meta_test::PngChunk("iTXt", itxt), meta_test::PngChunk("eXIf", exif_be)})
    late.insert(late.end() - 12, c.begin(), c.end());
  const struct {
    const char *name;
    Bytes file;
    Bytes icc, exif;
    std::string xmp;
  } cases[] = {
      {"srgb.png", srgb, {}, exif_le, ""},
      {"late.png", late, small_icc, exif_be, xmp},
      {"all.png", meta_test::PngWith(px, kW, kH, small_icc, exif_le, xmp), small_icc, exif_le, xmp},
      {"icc.png", meta_test::PngWith(px, kW, kH, big_icc, {}, ""), big_icc, {}, ""},
      {"all.jpg", meta_test::JpegWith(px, kW, kH, big_icc, exif_be, xmp), big_icc, exif_be, xmp},
      {"exif.jpg", meta_test::JpegWith(px, kW, kH, {}, exif_le, ""), {}, exif_le, ""},
  };
  for (const auto &c : cases) {
    // The fixture is what it claims to be, read by the same reader czqtx uses.
    Picture src = ReadPicture(c.file);
    // A fixture whose profile does not read back would make the later comparisons meaningless, so
    // the test stops here.
    ASSERT_EQ(src.meta.icc, c.icc) << c.name;
    Trip t = RoundTrip(dir, c.name, c.file);
    ASSERT_EQ(t.c.status, 0) << c.name << ": " << t.c.err;
    ASSERT_EQ(t.d.status, 0) << c.name << ": " << t.d.err;
    // Joining both error outputs means a warning from either program fails the case.
    EXPECT_EQ(t.c.err + t.d.err, "") << c.name;
    EXPECT_EQ(t.out.width, kW) << c.name;
    EXPECT_EQ(t.out.meta.icc, c.icc) << c.name;
    EXPECT_EQ(t.out.meta.exif, c.exif) << c.name;
    EXPECT_EQ(std::string(t.out.meta.xmp.begin(), t.out.meta.xmp.end()), c.xmp) << c.name;
    // And the library reads the very bytes from the file czqtx wrote.
    const uint8_t *p = nullptr;
    size_t n = 0;
    // A file without a profile is no error: the call still returns ZQTX_OK, and the size is 0, as
    // the srgb.png and exif.jpg rows expect.
    ASSERT_EQ(zqtx_get_metadata(t.zqtx.data(), t.zqtx.size(), ZQTX_METADATA_ICC, &p, &n), ZQTX_OK);
    EXPECT_EQ(n, c.icc.size()) << c.name;
  }
}

// Runs the eight orientations twice, once applied and once kept by --keep-orientation, and checks
// the size and the metadata of the result.
TEST(ProgramMetadata, OrientationIsAppliedAndStoredAsOne) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  for (int v = 1; v <= 8; v++) {
    for (bool keep : {false, true}) {
      // Even values are written big-endian and odd ones little-endian, so both byte orders go
      // through the rewriting of the tag.
      const Bytes exif = meta_test::Exif(v, v % 2 == 0);
      const std::string xmp = meta_test::Xmp(v);
      std::string name = "o" + std::to_string(v) + (keep ? "k" : "") + ".jpg";
      Trip t = RoundTrip(dir, name, meta_test::JpegWith(px, kW, kH, {}, exif, xmp),
                         keep ? std::vector<std::string>{"--keep-orientation"}
                              : std::vector<std::string>{});
      ASSERT_EQ(t.c.status, 0) << name << ": " << t.c.err;
      // Orientations 5 to 8 swap the sides. For v = 6 the 36x20 picture comes out as 20x36, but
      // with --keep-orientation it stays 36x20.
      bool turned = !keep && v >= 5;
      EXPECT_EQ(t.out.width, turned ? kH : kW) << name;
      EXPECT_EQ(t.out.height, turned ? kW : kH) << name;
      // Only the orientation's value changes, in EXIF and in XMP.
      Bytes want_exif = keep ? exif : meta_test::Exif(1, v % 2 == 0);
      // The fixtures built again with orientation 1, in the same byte order for EXIF, are the
      // expected bytes, so a change anywhere else in the block fails too.
      std::string want_xmp = keep ? xmp : meta_test::Xmp(1);
      EXPECT_EQ(t.out.meta.exif, want_exif) << name;
      EXPECT_EQ(std::string(t.out.meta.xmp.begin(), t.out.meta.xmp.end()), want_xmp) << name;
    }
  }
}

// Each case damages one kind of metadata. The picture must still convert with status 0, and intact
// metadata of the other kind must survive.
TEST(ProgramMetadata, BadChunksAreDroppedWithOneWarningNamingTheFile) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  const Bytes icc = meta_test::Icc("three parts", 150000);
  const Bytes exif = meta_test::Exif(1, false);
  // A profile over 16 MB: libpng inflates it only to the programs' cap.
  const Bytes huge_icc = meta_test::Icc("huge", (size_t(16) << 20) + 100);
  const struct {
    const char *name;
    Bytes file;
    const char *phrase;  // in the warning
    // These say what must be left in the final PNG. o0.png has no profile to begin with, so false
    // there does not mean one was dropped.
    bool icc_kept, exif_kept;
  } cases[] = {
      {"gap.jpg", meta_test::JpegWith(px, kW, kH, icc, exif, "", 60000, {1, 3}), "APP2", false, true},
      {"cut.jpg", meta_test::JpegWith(px, kW, kH, icc, exif, "", 60000, {1, 2}), "2 of 3", false, true},
      {"o9.jpg", meta_test::JpegWith(px, kW, kH, icc, meta_test::Exif(9, true), ""), "orientation 9", true, false},
      {"o0.png", meta_test::PngWith(px, kW, kH, {}, meta_test::Exif(0, false), ""), "out of range", false, false},
      {"huge.png", meta_test::PngWith(px, kW, kH, huge_icc, exif, ""), "iCCP", false, true},
  };
  for (const auto &c : cases) {
    Trip t = RoundTrip(dir, c.name, c.file);
    EXPECT_EQ(t.c.status, 0) << c.name << ": " << t.c.err;
    // dzqtx's output is not counted here; the one line has to come from czqtx, which meets the bad
    // chunk first.
    EXPECT_EQ(Lines(t.c.err), 1) << c.name << ": " << t.c.err;
    EXPECT_NE(t.c.err.find(std::string("czqtx: ") + dir.File(c.name) + ": warning: "),
              std::string::npos) << t.c.err;
    EXPECT_NE(t.c.err.find(c.phrase), std::string::npos) << c.name << ": " << t.c.err;
    // The width also shows that an invalid orientation such as 9 turns nothing.
    EXPECT_EQ(t.out.width, kW) << c.name;
    EXPECT_EQ(!t.out.meta.icc.empty(), c.icc_kept) << c.name;
    EXPECT_EQ(!t.out.meta.exif.empty(), c.exif_kept) << c.name;
  }
}

// The file made from the plain picture is the baseline. Stripped input must give exactly that
// file, and tagged input must give it with more bytes after it, so metadata never alters the coded
// picture.
TEST(ProgramMetadata, StripExactAndInputsWithoutMetadataWriteNoTrailer) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  const Bytes tagged = meta_test::PngWith(px, kW, kH, meta_test::Icc("p"), meta_test::Exif(1, false),
                                          meta_test::Xmp(1));
  const Bytes plain = meta_test::PngWith(px, kW, kH, {}, {}, "");
  zqtx_test::WriteFile(dir.File("tagged.png"), tagged);
  zqtx_test::WriteFile(dir.File("plain.png"), plain);
  for (const char *mode : {"--quality=85", "--exact"}) {
    ASSERT_EQ(Czqtx({mode, dir.File("plain.png"), "-o", dir.File("plain.zqtx")}).status, 0);
    ASSERT_EQ(Czqtx({mode, dir.File("tagged.png"), "-o", dir.File("tagged.zqtx")}).status, 0);
    ASSERT_EQ(Czqtx({mode, "--strip", dir.File("tagged.png"), "-o", dir.File("strip.zqtx")}).status, 0);
    Bytes a = zqtx_test::ReadFile(dir.File("plain.zqtx"));
    Bytes b = zqtx_test::ReadFile(dir.File("tagged.zqtx"));
    EXPECT_EQ(zqtx_test::ReadFile(dir.File("strip.zqtx")), a) << mode;
    // This has to stop the test on failure, because the next line reads a.size() bytes from b.
    ASSERT_GT(b.size(), a.size()) << mode;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + long(a.size())), a) << mode;
  }
  // A TGA carries nothing, so --exact is zqtx -c's file.
  zqtx_test::WriteFile(dir.File("in.tga"), zqtx_test::TgaFromPixels(int(kW), int(kH), zqtx_test::MakePicture(int(kW), int(kH), true)));
  ASSERT_EQ(Czqtx({"--exact", dir.File("in.tga"), "-o", dir.File("c.zqtx")}).status, 0);
  // zqtx is a separate command from czqtx, and the two files must agree byte for byte.
  ASSERT_EQ(zqtx_test::RunZqtx({"-c", dir.File("in.tga"), dir.File("r.zqtx")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("c.zqtx")), zqtx_test::ReadFile(dir.File("r.zqtx")));
}

TEST(ProgramMetadata, ADamagedTrailerDecodesWithAWarning) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, true);
  // This intact trip supplies both the file to damage and, in t.out, the pixels to compare with.
  Trip t = RoundTrip(dir, "a.png", meta_test::PngWith(px, kW, kH, meta_test::Icc("p"), {}, ""));
  ASSERT_EQ(t.c.status, 0) << t.c.err;
  Bytes bad = t.zqtx;
  // The profile is the only metadata and sits at the end of the file, so counting back from the
  // end reaches it. One bit flips and no length changes, which leaves the mismatch to the CRC.
  bad[bad.size() - 40] ^= 0x04;  // inside the profile
  std::string in = dir.File("bad.zqtx");
  zqtx_test::WriteFile(in, bad);
  Result d = Dzqtx({in, "-o", dir.File("bad.png")});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(Lines(d.err), 1) << d.err;
  EXPECT_NE(d.err.find("dzqtx: " + in + ": warning: "), std::string::npos) << d.err;
  EXPECT_NE(d.err.find("CRC"), std::string::npos) << d.err;
  Picture back = ReadPicture(zqtx_test::ReadFile(dir.File("bad.png")));
  EXPECT_EQ(back.rgba, t.out.rgba);
  EXPECT_TRUE(back.meta.empty());
  // The undamaged trip did carry metadata, so the empty result above comes from the damage.
  EXPECT_FALSE(t.out.meta.empty());

  // zqtxinfo also ends with status 0: the report on standard output says the metadata is dropped,
  // and the warning goes to standard error.
  Result i = Zqtxinfo({in});
  EXPECT_EQ(i.status, 0) << i.err;
  EXPECT_NE(i.Out().find("Metadata:      dropped: "), std::string::npos) << i.Out();
  EXPECT_NE(i.err.find("warning"), std::string::npos) << i.err;
}

TEST(ProgramMetadata, AProfileLibpngRefusesIsLeftOutOfThePngWithAWarning) {
  TempDir dir;
  // An RGB profile on a picture coded grey: a grey PNG cannot take it.
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  const Bytes icc = meta_test::Icc("RGB only");
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  // Dropping chroma makes the coded picture grey while the options still attach the RGB profile.
  // The options hold a bare pointer, so icc must outlive the encode call.
  o.keep_chroma = 0;
  o.icc = icc.data();
  o.icc_size = icc.size();
  uint8_t *file = nullptr;
  size_t size = 0;
  ASSERT_EQ(zqtx_encode_rgba(px.data(), kW, kH, kW * 4, &o, &file, &size), ZQTX_OK);
  std::string in = dir.File("grey.zqtx");
  zqtx_test::WriteFile(in, Bytes(file, file + size));
  // The library allocated the buffer, so it goes back through zqtx_free, and only after its bytes
  // have been copied to disk.
  zqtx_free(file);
  Result d = Dzqtx({in, "-o", dir.File("grey.png")});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(Lines(d.err), 1) << d.err;
  EXPECT_NE(d.err.find("dzqtx: " + in + ": warning: a PNG chunk is not written"), std::string::npos)
      << d.err;
  Picture back = ReadPicture(zqtx_test::ReadFile(dir.File("grey.png")));
  EXPECT_EQ(back.width, kW);
  // A grey result confirms that dzqtx chose a grey PNG, the condition that makes the profile
  // unusable.
  EXPECT_TRUE(back.grey);
  EXPECT_TRUE(back.meta.icc.empty());
}

TEST(ProgramMetadata, ZqtxinfoListsTheChunksAndDzqtxSaysWhatPpmLosesOut) {
  TempDir dir;
  const Bytes px = fixtures::TestRgba(kW, kH, false);
  // The input says orientation 6, yet the reports below must say 1, because czqtx has already
  // turned the pixels.
  Trip t = RoundTrip(dir, "t.jpg", meta_test::JpegWith(px, kW, kH, meta_test::Icc("Camera RGB"),
                                                       meta_test::Exif(6, true), meta_test::Xmp(6)));
  ASSERT_EQ(t.c.status, 0) << t.c.err;
  std::string z = dir.File("t.jpg.zqtx");
  Result i = Zqtxinfo({z});
  ASSERT_EQ(i.status, 0) << i.err;
  // The kinds are four characters wide, so 'ICC ' and 'XMP ' are matched with their trailing
  // space.
  const std::string text = i.Out();
  for (const char *want : {"3 chunks in the trailer", "'ICC '", "ICC profile: \"Camera RGB\"",
                           "'EXIF'", "EXIF (big-endian), orientation 1", "'XMP '"})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  Result j = Zqtxinfo({"--json", z});
  for (const char *want : {"\"trailer\":\"intact\"", "\"kind\":\"ICC \"", "\"description\":\"Camera RGB\"",
                           "\"orientation\":1", "\"kind\":\"XMP \""})
    EXPECT_NE(j.Out().find(want), std::string::npos) << want << "\n" << j.Out();

  // PPM has no place for the metadata. With -v dzqtx says so on standard error; the second run,
  // without the flag, must print nothing there.
  Result v = Dzqtx({"-v", z, "-o", dir.File("t.ppm")});
  ASSERT_EQ(v.status, 0);
  EXPECT_NE(v.err.find("ppm cannot hold a colour profile, EXIF or XMP"), std::string::npos) << v.err;
  Result quiet = Dzqtx({z, "-o", dir.File("t2.ppm")});
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
