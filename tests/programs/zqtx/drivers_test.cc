
/*
 * Runs the zqtx program on picture files and checks its exit status, the lines it prints and the
 * files it leaves. RoundTrip is the common path: it compresses a TGA, decompresses the result,
 * checks the printed lines of both runs and loads the final picture with LoadTga. CheckPlaneSet
 * then compares alpha exactly and checks for grey where colour was left out, while Psnr measures
 * how much colour was lost. Tests about failures, repeatability and threads call RunZqtx directly
 * and compare files byte for byte or by name. Tests on the shared images are skipped when those
 * are absent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imageio/tga.h"
#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::RunResult;
using zqtx_test::RunZqtx;

// Four bytes a pixel, red, green, blue, alpha; an empty rgba means that the picture could not be
// loaded.
struct Picture {
  int w = 0, h = 0;
  Bytes rgba;
};

Picture LoadTga(const std::string &path) {
  Picture p;
  FILE *fd = fopen(path.c_str(), "rb");
  if (!fd) return p;
  // The capture keeps the loader's messages out of the test's own output. Only one capture can be
  // open at a time, so it is closed again before anything else runs.
  testing::internal::CaptureStdout();
  std::unique_ptr<uint8_t[]> px = Img_LoadTGA(fd, &p.w, &p.h, path.c_str());
  testing::internal::GetCapturedStdout();
  fclose(fd);
  if (px) p.rgba.assign(px.get(), px.get() + size_t(p.w) * p.h * 4);
  return p;
}

// Gives the colour difference in decibels, higher being closer. Both pictures must have the same
// size and at least one pixel, as b is read at the indexes of a and the sum is divided by their
// number.
double Psnr(const Picture &a, const Picture &b) {
  double se = 0;
  for (size_t i = 0; i < a.rgba.size(); i++) {
    if (i % 4 == 3) continue;
    double d = double(a.rgba[i]) - double(b.rgba[i]);
    se += d * d;
  }
  // Alpha is skipped above, so three of each four bytes count: 8 bytes hold 6 colour samples.
  // Equal pictures would divide by zero, and 99 stands in for that.
  double mse = se / (double(a.rgba.size()) * 3 / 4);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// True when text is "<word> <digits> <digits>.<six digits><suffix>\n", as the
// stream lines print.
bool IsStreamLine(const std::string &text, const std::string &word, const std::string &suffix) {
  unsigned long n = 0;
  double t = 0;
  char tail[8] = {};
  std::string fmt = word + " %lu %lf%7s";
  // Two conversions are enough because the tail is absent when the suffix is empty. Empty text
  // ends here too, before back() is called on it below.
  if (sscanf(text.c_str(), fmt.c_str(), &n, &t, tail) < 2) return false;
  size_t dot = text.find('.');
  // After the dot come six digits, the suffix and the newline, so the size is dot + 1 + 6 + suffix
  // + 1. In "decode 720 0.001234s\n" the dot is at 12 and the size is 12 + 8 + 1 = 21. sscanf
  // alone would accept any number of digits.
  return text.back() == '\n' && dot != std::string::npos && text.size() == dot + 8 + suffix.size() &&
         text.compare(dot + 7, suffix.size(), suffix) == 0 && text.find('\n') == text.size() - 1;
}

// Splits output into its lines, each with its newline.
std::vector<std::string> Lines(const std::string &s) {
  std::vector<std::string> v;
  for (size_t i = 0; i < s.size();) {
    size_t e = s.find('\n', i);
    e = e == std::string::npos ? s.size() : e + 1;
    v.push_back(s.substr(i, e - i));
    i = e;
  }
  return v;
}

bool IsRunOutput(const std::string &out, const char *stream_word, const char *total) {
  std::vector<std::string> l = Lines(out);
  // Of the two stream lines just the decode one ends in s; the encode one stops at the digits.
  // Both total lines end in s.
  return l.size() == 2 && IsStreamLine(l[0], stream_word, std::string(stream_word) == "decode" ? "s" : "") &&
         IsStreamLine(l[1], total, "s");
}

// Compresses then decompresses through the program; checks the lines printed.
Picture RoundTrip(const std::string &in, const std::vector<std::string> &opts,
                  const zqtx_test::TempDir &dir) {
  // The names are fixed, so a later call in the same directory overwrites these files; a caller
  // that wants to look at rt.tga must do so before the next round trip.
  std::string z = dir.File("rt.zqtx"), out = dir.File("rt.tga");
  std::vector<std::string> args = opts;
  args.insert(args.end(), {"-c", in, z});
  RunResult c = RunZqtx(args);
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_TRUE(IsRunOutput(c.output, "encode", "total encode time")) << c.output;
  RunResult d = RunZqtx({"-d", z, out});
  EXPECT_EQ(d.status, 0) << d.output;
  EXPECT_TRUE(IsRunOutput(d.output, "decode", "total decode time")) << d.output;
  return LoadTga(out);
}

void CheckPlaneSet(const Picture &in, const Picture &out, const std::vector<std::string> &opts) {
  ASSERT_EQ(out.w, in.w);
  ASSERT_EQ(out.h, in.h);
  bool no_uv = false, no_a = false;
  for (const std::string &o : opts) {
    no_uv |= o == "-nuv" || o == "-nuva";
    no_a |= o == "-na" || o == "-nuva";
  }
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    const uint8_t *p = &out.rgba[i];
    ASSERT_EQ(p[3] % 17, 0) << i;
    // Alpha survives in 16 levels, 17 apart and rounded down: 200 / 17 is 11, which comes back as
    // 17 * 11 = 187, while 255 stays 255. Without an alpha plane each pixel comes back opaque.
    int alpha = no_a ? 255 : 17 * (in.rgba[i + 3] / 17);
    ASSERT_EQ(p[3], alpha) << i;
    ASSERT_TRUE(!no_uv || (p[0] == p[1] && p[1] == p[2])) << i;
  }
}

TEST(Drivers, SmallPicturesEveryPlaneSet) {
  zqtx_test::TempDir dir;
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-nds"}, {"-nuv"}, {"-na"}, {"-nuva"}, {"-nds", "-na"}, {"-q", "1"}, {"-q", "0"}};
  for (auto [w, h] : {std::pair<int, int>{1, 1}, {17, 9}, {33, 40}}) {
    Picture in;
    in.w = w;
    in.h = h;
    in.rgba = zqtx_test::MakePicture(w, h, true);
    std::string src = dir.File("in.tga");
    zqtx_test::WriteFile(src, zqtx_test::TgaFromPixels(w, h, in.rgba));
    for (const auto &opts : option_sets) {
      Picture out = RoundTrip(src, opts, dir);
      // An 18-byte header and four bytes a pixel, whatever planes were kept: 17 by 9 gives 18 +
      // 612 = 630 bytes.
      ASSERT_EQ(zqtx_test::ReadFile(dir.File("rt.tga")).size(), 18u + 4u * w * h);
      CheckPlaneSet(in, out, opts);
    }
  }
}

TEST(Drivers, DecodingFollowsTheFileNotTheCommandLine) {
  zqtx_test::TempDir dir;
  Bytes rgba = zqtx_test::MakePicture(24, 24, false);
  std::string src = dir.File("in.tga"), z = dir.File("a.zqtx");
  zqtx_test::WriteFile(src, zqtx_test::TgaFromPixels(24, 24, rgba));
  ASSERT_EQ(RunZqtx({"-nds", "-c", src, z}).status, 0);
  ASSERT_EQ(RunZqtx({"-d", z, dir.File("1.tga")}).status, 0);
  // These options contradict the way the file was made; the decoder must ignore them and write the
  // same picture.
  ASSERT_EQ(RunZqtx({"-ds", "-nuva", "-q", "0", "-d", z, dir.File("2.tga")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("1.tga")), zqtx_test::ReadFile(dir.File("2.tga")));
  // And compressing is repeatable byte for byte.
  ASSERT_EQ(RunZqtx({"-nds", "-c", src, dir.File("b.zqtx")}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(z), zqtx_test::ReadFile(dir.File("b.zqtx")));
}

TEST(Drivers, FailedRunsLeaveNoOutput) {
  zqtx_test::TempDir dir;
  std::string good = dir.File("in.tga");
  zqtx_test::WriteFile(good, zqtx_test::TgaFromPixels(8, 8, zqtx_test::MakePicture(8, 8, true)));
  std::string bad = dir.File("bad.tga");
  // A 4 by 4 picture of 24 bits needs 48 bytes of pixels and gets 10, the numbers in the expected
  // message.
  zqtx_test::WriteFile(bad, zqtx_test::MakeTga(4, 4, 24, Bytes(10, 1)));
  std::string existing = dir.File("existing");
  zqtx_test::WriteFile(existing, Bytes{'k', 'e', 'e', 'p'});

  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-c", dir.File("missing.tga"), existing},
       "cannot open " + dir.File("missing.tga") + ": No such file or directory"},
      {{"-c", bad, existing},
       "Img_LoadTGA: " + bad + ": file ends inside its pixel data (10 of 48 bytes)"},
      {{"-d", good, existing}, "decode: bad file 20000"},
      {{"-d", dir.File("missing.zqtx"), existing},
       "cannot open " + dir.File("missing.zqtx") + ": No such file or directory"},
      {{"-c", dir.path.string(), existing}, "cannot open " + dir.path.string() + ": Is a directory"},
      {{"-d", dir.path.string(), existing}, "cannot open " + dir.path.string() + ": Is a directory"},
      {{"-c", good, dir.File("no/such/dir/out")},
       "cannot create " + dir.File("no/such/dir/out") + ": No such file or directory"},
      {{"-c", good, "/dev/full"}, "cannot write /dev/full: No space left on device"},
  };
  for (const Case &c : cases) {
    RunResult r = RunZqtx(c.args);
    EXPECT_EQ(r.status, 1) << c.line;
    // One line says what failed; only a write that fails at the very end
    // follows the stage's own stream line.
    std::vector<std::string> l = Lines(r.output);
    EXPECT_TRUE(!l.empty() && l.back() == c.line + "\n" &&
                (l.size() == 1 || (l.size() == 2 && IsStreamLine(l[0], "encode", ""))))
        << r.output;
    EXPECT_EQ(zqtx_test::ReadFile(existing), (Bytes{'k', 'e', 'e', 'p'}));
  }
  // Nothing but the two inputs and the untouched file remain: no temporaries.
  size_t n = 0;
  // The three are in.tga, bad.tga and existing. The count has to come before the link and the
  // successful runs below.
  for (auto &e : std::filesystem::directory_iterator(dir.path)) n += e.is_regular_file();
  EXPECT_EQ(n, 3u);

  // A successful run replaces the file whole; a device is written in place;
  // through a link, the linked file is replaced and the link stays.
  std::string link = dir.File("link");
  std::filesystem::create_symlink(existing, link);
  EXPECT_EQ(RunZqtx({"-c", good, link}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_GT(zqtx_test::ReadFile(existing).size(), 4u);
  std::filesystem::remove(link);
  namespace fs = std::filesystem;
  // Replacing a file with a new one would give it the default permissions, so the mode is narrowed
  // to the owner first and must still be so after the run.
  fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RunZqtx({"-c", good, existing}).status, 0);
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  Bytes written = zqtx_test::ReadFile(existing);
  ASSERT_GE(written.size(), 4u);
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), (Bytes{'Z', 'Q', 'T', 'X'}));
  EXPECT_EQ(RunZqtx({"-d", existing, "/dev/null"}).status, 0);
}

TEST(Drivers, ReferenceImages) {
  // rose.tga stands for the whole set: without it the test is skipped, while any other missing
  // picture is just passed over in the loop.
  if (!zqtx_test::FileExists(zqtx_test::SharedImage("rose.tga")))
    GTEST_SKIP() << zqtx_test::kNeedsSharedImages;
  zqtx_test::TempDir dir;
  struct Case {
    const char *name;
    std::vector<std::vector<std::string>> option_sets;
  } cases[] = {
      {"rose.tga", {{}, {"-nds"}, {"-nuv"}, {"-na"}, {"-nuva"}, {"-nds", "-nuva"}}},
      {"keong.tga", {{}, {"-nds"}, {"-nuv"}, {"-na"}, {"-nuva"}}},
      {"bliznaca.tga", {{}, {"-na", "-nds"}}},
      {"bars_alpha.tga", {{}, {"-nds"}, {"-nuv"}, {"-na"}}},
      {"licorice.tga", {{}}},
  };
  for (const Case &c : cases) {
    std::string src = zqtx_test::SharedImage(c.name);
    if (!zqtx_test::FileExists(src)) continue;
    Picture in = LoadTga(src);
    ASSERT_GT(in.w, 0) << c.name;
    for (const auto &opts : c.option_sets) {
      Picture out = RoundTrip(src, opts, dir);
      CheckPlaneSet(in, out, opts);
      bool grey = false;
      for (const std::string &o : opts) grey |= o == "-nuv" || o == "-nuva";
      if (!grey) {
        // Pictures stripped of colour are left out, as the loss would be meant. 25 dB allows a
        // mean squared error of about 206, or some 14 steps of 255 per sample.
        EXPECT_GT(Psnr(in, out), 25.0) << c.name;
      }
    }
  }
}

TEST(Drivers, QualityOrdersFidelity) {
  std::string src = zqtx_test::SharedImage("keong.tga");
  if (!zqtx_test::FileExists(src)) GTEST_SKIP() << zqtx_test::kNeedsSharedImages;
  zqtx_test::TempDir dir;
  Picture in = LoadTga(src);
  // The middle run uses the default quality, 0.85 in the argument tests, and so lies between 1 and
  // 0.5.
  double fine = Psnr(in, RoundTrip(src, {"-q", "1", "-nds"}, dir));
  double normal = Psnr(in, RoundTrip(src, {}, dir));
  double coarse = Psnr(in, RoundTrip(src, {"-q", "0.5"}, dir));
  EXPECT_GT(fine, normal);
  EXPECT_GT(normal, coarse);
}

}  // namespace

// ZQTX_THREADS sets the threads of a run for measurements; the files and
// the stage lines are those of the automatic count whatever it holds.
TEST(Drivers, ThreadsFromTheEnvironmentChangeNoByte) {
  zqtx_test::TempDir dir;
  std::string src = dir.File("in.tga");
  const int w = 203, h = 131;
  zqtx_test::WriteFile(src, zqtx_test::TgaFromPixels(w, h, zqtx_test::MakePicture(w, h, true)));
  auto run = [&](const char *threads, Bytes *coded, Bytes *decoded) {
    if (threads)
      setenv("ZQTX_THREADS", threads, 1);
    else
      unsetenv("ZQTX_THREADS");
    std::string z = dir.File("t.zqtx"), out = dir.File("t.tga");
    // The two are initialised from left to right, so the compressed file exists before the second
    // run reads it.
    RunResult c = RunZqtx({"-c", src, z}), d = RunZqtx({"-d", z, out});
    // Cleared at once, so the setting does not reach the tests that run after this one.
    unsetenv("ZQTX_THREADS");
    const char *shown = threads ? threads : "unset";
    EXPECT_TRUE(IsRunOutput(c.output, "encode", "total encode time")) << shown << c.output;
    EXPECT_TRUE(IsRunOutput(d.output, "decode", "total decode time")) << shown << d.output;
    *coded = zqtx_test::ReadFile(z);
    *decoded = zqtx_test::ReadFile(out);
  };
  Bytes coded, decoded;
  run(nullptr, &coded, &decoded);
  ASSERT_GT(coded.size(), 720u);
  ASSERT_EQ(decoded.size(), 18u + size_t(w) * h * 4);
  // The last three are not usable thread counts, yet they must neither fail the run nor change a
  // byte.
  for (const char *t : {"1", "2", "3", "8", "0", "many", "-4"}) {
    Bytes c, d;
    run(t, &c, &d);
    EXPECT_TRUE(c == coded) << "ZQTX_THREADS=" << t;
    EXPECT_TRUE(d == decoded) << "ZQTX_THREADS=" << t;
  }
}
