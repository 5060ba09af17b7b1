// Tiny files that declare huge pictures (fuzz/bombs/, written by
// fuzz/make_bombs.py), and endless inputs: czqtx, dzqtx and zqtxinfo refuse
// each with status 1 and one line that names it, by the --max-pixels
// default and, with the limit lifted to the codec's own rule, by what the
// file holds; a batch goes on past them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/common/run_program.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using programs_test::Czqtx;
using programs_test::Dzqtx;
using programs_test::Result;
using zqtx_test::TempDir;

const std::string kBombs = std::string(ZQTX_SAMPLES) + "/../fuzz/bombs/";

// The line names the file and the status is 1; nothing was written.
void ExpectRefused(const Result &r, const std::string &file, const std::string &out,
                   const std::string &says) {
  EXPECT_EQ(r.status, 1) << file << ": " << r.err;
  EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << file << ": " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(zqtx_test::FileExists(out)) << file;
}

TEST(Bombs, RefusedByTheDefaultLimitAndByWhatTheyHold) {
  struct Case {
    std::string file;
    std::string by_default, at_the_codec_rule;  // what the line says
  };
  const Case cases[] = {
      {"baseline_65500x16384.jpg", "too large", "cannot hold 65500 x 16384"},
      {"grey_65500x16384.jpg", "too large", "cannot hold 65500 x 16384"},
      {"progressive_65500x16384.jpg", "too large", "cannot hold 65500 x 16384"},
      // Arithmetic coding can hold a flat picture in a few bytes: only the limit stops it.
      {"arithmetic_65500x16384.jpg", "too large", ""},
      // Beyond the codec's rule once its sides are rounded up to whole blocks.
      {"grey_65497x16393.jpg", "too large", "too large"},
      {"rgba16_65528x16384_empty_idat.png", "too large", "PNG: "},
      {"zqtx_65528x16384.zqtx", "too large", "damaged"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    bool zqtx = c.file.size() > 5 && c.file.substr(c.file.size() - 5) == ".zqtx";
    std::string out = dir.File(zqtx ? "out.png" : "out.zqtx");
    auto run = zqtx ? Dzqtx : Czqtx;
    ExpectRefused(run({kBombs + c.file, "-o", out}, nullptr), c.file, out, c.by_default);
    if (c.at_the_codec_rule.empty()) continue;
    ExpectRefused(run({"--max-pixels", "0", kBombs + c.file, "-o", out}, nullptr), c.file, out,
                  c.at_the_codec_rule);
  }
}

// The ZQTX bomb has no checksum (the bytes zqtx -c writes): zqtxinfo finds
// it damaged by decoding it, which costs the library little.
TEST(Bombs, ZqtxinfoFindsTheZqtxBombDamaged) {
  Result r = programs_test::Zqtxinfo({kBombs + "zqtx_65528x16384.zqtx"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the picture does not decode"), std::string::npos) << r.err;
}

TEST(Bombs, ABatchGoesOnPastThem) {
  TempDir dir;
  std::string good = dir.File("good.pgm");
  zqtx_test::Bytes pgm = {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4};
  zqtx_test::WriteFile(good, pgm);
  std::string png = kBombs + "rgba16_65528x16384_empty_idat.png";
  std::filesystem::create_directory(dir.File("out"));
  Result r = Czqtx({"--max-pixels", "0", "-j", "3", png, good, kBombs + "grey_65500x16384.jpg",
                    "-o", dir.File("out")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(zqtx_test::FileExists(dir.File("out/good.zqtx"))) << r.err;
  EXPECT_NE(r.err.find("2 of 3 files failed"), std::string::npos) << r.err;
}

TEST(Bombs, MaxPixelsIsTheLargestPictureTaken) {
  TempDir dir;
  // 3 x 2 = 6 pixels.
  zqtx_test::Bytes pgm = {'P', '5', ' ', '3', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6};
  zqtx_test::WriteFile(dir.File("a.pgm"), pgm);
  EXPECT_EQ(Czqtx({"--max-pixels", "5", dir.File("a.pgm"), "-o", dir.File("a.zqtx")}).status, 1);
  EXPECT_FALSE(zqtx_test::FileExists(dir.File("a.zqtx")));
  ASSERT_EQ(Czqtx({"--max-pixels=6", dir.File("a.pgm"), "-o", dir.File("a.zqtx")}).status, 0);
  EXPECT_EQ(Dzqtx({"--max-pixels", "5", dir.File("a.zqtx"), "-o", dir.File("b.pgm")}).status, 1);
  EXPECT_FALSE(zqtx_test::FileExists(dir.File("b.pgm")));
  EXPECT_EQ(Dzqtx({"--max-pixels", "6", dir.File("a.zqtx"), "-o", dir.File("b.pgm")}).status, 0);
  for (const char *bad : {"", "-1", "1e9", "12x", "99999999999999999"}) {
    EXPECT_EQ(Czqtx({"--max-pixels", bad, dir.File("a.pgm"), "-o", dir.File("c.zqtx")}).status, 2)
        << bad;
    EXPECT_EQ(Dzqtx({"--max-pixels", bad, dir.File("a.zqtx"), "-o", dir.File("c.pgm")}).status, 2)
        << bad;
  }
}

// Standard input from a device or a shell command, the program's status and
// standard error.
Result RunShell(const std::string &cmd) {
  TempDir io;
  Result r;
  int st = system((cmd + " > /dev/null 2> " + io.File("err")).c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  zqtx_test::Bytes e = zqtx_test::ReadFile(io.File("err"));
  r.err.assign(e.begin(), e.end());
  return r;
}

TEST(Bombs, EndlessInputsAreRefusedWithALine) {
  TempDir dir;
  std::string c = zqtx_test::Quote(CZQTX_PROGRAM), d = zqtx_test::Quote(DZQTX_PROGRAM),
              i = zqtx_test::Quote(ZQTXINFO_PROGRAM), o = zqtx_test::Quote(dir.File("o"));
  struct Case {
    std::string cmd, says;
  } cases[] = {
      {c + " /dev/zero -o " + o + ".zqtx", "not a PNG"},
      {c + " - -o " + o + ".zqtx < /dev/zero", "not a PNG"},
      {d + " /dev/zero -o " + o + ".png", "not a ZQTX file"},
      {d + " - -o " + o + ".png < /dev/zero", "not a ZQTX file"},
      {i + " - < /dev/zero", "not a ZQTX file"},
      // A picture's header, then no end: read up to the most such a picture takes.
      {"{ printf 'P5 4 4 255\\n'; cat /dev/zero; } | " + c + " --max-pixels 16 - -o " + o +
           ".zqtx",
       "longer than"},
  };
  for (const Case &k : cases) {
    Result r = RunShell("timeout 60 sh -c " + zqtx_test::Quote(k.cmd));
    EXPECT_EQ(r.status, 1) << k.cmd << ": " << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << k.cmd << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << k.cmd << ": " << r.err;
  }
  EXPECT_TRUE(programs_test::Names(dir.path.string()).empty());
}

}  // namespace

namespace {

// A picture of no pixels is no picture: czqtx refuses it (it made files that
// dzqtx could not write), dzqtx refuses a file that declares one.
TEST(EmptyPictures, AreRefusedByBothPrograms) {
  TempDir dir;
  zqtx_test::Bytes tga(18, 0);
  tga[2] = 2, tga[16] = 24;  // 0 x 0, 24-bit
  const std::pair<const char *, zqtx_test::Bytes> inputs[] = {
      {"P6 0 x 5", {'P', '6', ' ', '0', ' ', '5', ' ', '2', '5', '5', '\n'}},
      {"P5 5 x 0", {'P', '5', ' ', '5', ' ', '0', ' ', '2', '5', '5', '\n'}},
      {"TGA 0 x 0", tga},
  };
  for (const auto &in : inputs) {
    zqtx_test::WriteFile(dir.File("in"), in.second);
    Result r = Czqtx({dir.File("in"), "-o", dir.File("out.zqtx")});
    EXPECT_EQ(r.status, 1) << in.first << ": " << r.err;
    EXPECT_NE(r.err.find("the picture has no pixels"), std::string::npos) << in.first << r.err;
    EXPECT_FALSE(zqtx_test::FileExists(dir.File("out.zqtx"))) << in.first;
  }
  for (int exact : {0, 1}) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = exact;
    uint8_t *file = nullptr;
    size_t size = 0;
    ASSERT_EQ(zqtx_encode_rgba(nullptr, 7, 0, 28, &o, &file, &size), ZQTX_OK);
    zqtx_test::WriteFile(dir.File("e.zqtx"), zqtx_test::Bytes(file, file + size));
    zqtx_free(file);
    Result r = Dzqtx({dir.File("e.zqtx"), "-o", dir.File("e.png")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(zqtx_test::FileExists(dir.File("e.png")));
  }
}

}  // namespace
