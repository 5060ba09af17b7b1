// The public interface against the program: for every reference picture,
// exact = 1 writes the bytes `zqtx -c` writes and decoding gives the pixels
// `zqtx -d` writes; and the ways of passing pixels (strides, row orders,
// caller buffers) agree with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "api/api_test_util.h"
#include "api/api_util.h"
#include "extra/dct_routines.h"
#include "transform/dct.h"
#include "transform/noise.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

// The options a command line of `zqtx -c` stands for.
zqtx_encode_options OptionsFor(const std::vector<std::string> &args) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = 1;
  for (size_t i = 0; i < args.size(); i++) {
    if (args[i] == "-nds") o.downsample_chroma = 0;
    if (args[i] == "-nuv" || args[i] == "-nuva") o.keep_chroma = 0;
    if (args[i] == "-na" || args[i] == "-nuva") o.keep_alpha = 0;
    if (args[i] == "-q") o.quality = double(float(atof(args[++i].c_str()))) * 100.0;
  }
  return o;
}

struct ProgramRun {
  Bytes coded;
  TopFirst decoded;
};

ProgramRun RunProgram(const std::string &tga, const std::vector<std::string> &opts,
                      const zqtx_test::TempDir &dir) {
  ProgramRun r;
  std::string z = dir.File("p.zqtx"), out = dir.File("p.tga");
  std::vector<std::string> args = opts;
  args.insert(args.end(), {"-c", tga, z});
  EXPECT_EQ(zqtx_test::RunZqtx(args).status, 0);
  EXPECT_EQ(zqtx_test::RunZqtx({"-d", z, out}).status, 0);
  r.coded = zqtx_test::ReadFile(z);
  r.decoded = zqtx_test::LoadTgaTopFirst(out);
  return r;
}

// The sample, the project's own pictures, and every reference picture that
// is there; the smaller ones under several option sets.
std::vector<std::string> ReferencePictures() {
  std::vector<std::string> v = {std::string(ZQTX_SAMPLES) + "/rose_crop.tga"};
  for (const char *name : {"dune.tga", "bark.tga", "slate.tga"})
    v.push_back(std::string(ZQTX_SOURCE_DIR) + "/tests/pictures/" + name);
  for (const char *name : {"rose.tga", "keong.tga", "bliznaca.tga", "bars_alpha.tga", "licorice.tga"}) {
    std::string p = zqtx_test::SharedImage(name);
    if (zqtx_test::FileExists(p)) v.push_back(p);
  }
  return v;
}

TEST(Api, ReferencePicturesGiveTheProgramsBytesAndPixels) {
  const std::vector<std::vector<std::string>> all_sets = {
      {}, {"-nds"}, {"-nuv"}, {"-na"}, {"-nuva"}, {"-q", "0.3"}, {"-q", "1", "-nds"}};
  zqtx_test::TempDir dir;
  for (const std::string &tga : ReferencePictures()) {
    SCOPED_TRACE(tga);
    TopFirst in = zqtx_test::LoadTgaTopFirst(tga);
    ASSERT_GT(in.w, 0u);
    bool big = uint64_t(in.w) * in.h > 4000000;
    for (const auto &opts : big ? std::vector<std::vector<std::string>>{{}} : all_sets) {
      std::string what;
      for (const std::string &o : opts) what += o + " ";
      SCOPED_TRACE("options: " + what);
      ProgramRun prog = RunProgram(tga, opts, dir);
      zqtx_encode_options o = OptionsFor(opts);
      Bytes coded = zqtx_test::ApiEncode(in, &o);
      ASSERT_FALSE(coded.empty());
      EXPECT_TRUE(coded == prog.coded) << "coded bytes differ from zqtx -c";
      TopFirst decoded = zqtx_test::ApiDecode(prog.coded);
      EXPECT_TRUE(decoded == prog.decoded) << "decoded pixels differ from zqtx -d";
    }
  }
}

// One picture passed every way the advanced calls allow: rows top first with
// gaps between them, rows bottom first (negative stride), decoded into the
// caller's buffer either way. All give the simple API's bytes and pixels.
TEST(Api, StridesAndRowOrdersAgree) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1, 1}, {17, 9}, {40, 33}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TopFirst p = zqtx_test::SyntheticPicture(w, h, true);
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = 1;
    Bytes want = zqtx_test::ApiEncode(p, &o);
    ASSERT_FALSE(want.empty());
    TopFirst decoded = zqtx_test::ApiDecode(want);
    ASSERT_EQ(decoded.w, w);
    ASSERT_EQ(decoded.h, h);

    const size_t row = size_t(w) * 4, gap = 12;
    Bytes padded(h * (row + gap), 0xEE);
    for (uint32_t r = 0; r < h; r++) std::memcpy(&padded[r * (row + gap)], &p.rgba[r * row], row);
    Bytes bottom_first = zqtx_test::FlipRows(p.rgba, w, h);
    struct Layout {
      const char *name;
      const uint8_t *start;
      ptrdiff_t stride;
    } layouts[] = {{"padded, top first", padded.data(), ptrdiff_t(row + gap)},
                   {"bottom first", bottom_first.data(), -ptrdiff_t(row)}};
    for (const Layout &l : layouts) {
      uint8_t *out = nullptr;
      size_t size = 0;
      zqtx_stats st;
      zqtx_error err;
      ASSERT_EQ(zqtx_encode_rgba_ex(l.start, w, h, l.stride, &o, &out, &size, &st, &err), ZQTX_OK)
          << l.name << ": " << err.message;
      EXPECT_TRUE(Bytes(out, out + size) == want) << l.name;
      EXPECT_EQ(st.file_bytes, size);
      EXPECT_EQ(st.coder_done, 1);
      zqtx_free(out);
    }

    // Into a buffer with gaps, top first, then bottom first; the gaps stay
    // untouched.
    Bytes buf(h * (row + gap), 0x5A);
    ASSERT_EQ(zqtx_decode_rgba_into(want.data(), want.size(), nullptr, buf.data(), buf.size(),
                                    ptrdiff_t(row + gap), nullptr, nullptr, nullptr),
              ZQTX_OK);
    for (uint32_t r = 0; r < h; r++) {
      ASSERT_TRUE(std::equal(&decoded.rgba[r * row], &decoded.rgba[r * row] + row,
                             &buf[r * (row + gap)]))
          << "row " << r;
      for (size_t k = 0; k < gap; k++) ASSERT_EQ(buf[r * (row + gap) + row + k], 0x5A);
    }
    // The smallest buffer that holds the rows: no gap after the last one.
    Bytes tight((h - 1) * (row + gap) + row, 0);
    ASSERT_EQ(zqtx_decode_rgba_into(want.data(), want.size(), nullptr, tight.data(), tight.size(),
                                    -ptrdiff_t(row + gap), "t", nullptr, nullptr),
              ZQTX_OK);
    for (uint32_t r = 0; r < h; r++)
      ASSERT_TRUE(std::equal(&decoded.rgba[r * row], &decoded.rgba[r * row] + row,
                             &tight[(h - 1 - r) * (row + gap)]))
          << "row " << r;
  }
}

// The header says what the file holds, and the calls' measurements agree
// with the file and with each other.
TEST(Api, InfoAndStatsDescribeTheFile) {
  TopFirst p = zqtx_test::SyntheticPicture(21, 13, true);
  struct Case {
    int downsample, chroma, alpha, exact;
  } cases[] = {{1, 1, 1, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {0, 0, 0, 0},
               {1, 1, 1, 1}, {0, 0, 0, 1}};
  for (const Case &c : cases) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.downsample_chroma = c.downsample;
    o.keep_chroma = c.chroma;
    o.keep_alpha = c.alpha;
    o.exact = c.exact;
    uint8_t *out = nullptr;
    size_t size = 0;
    zqtx_stats st;
    ASSERT_EQ(zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out, &size,
                                  &st, nullptr),
              ZQTX_OK);
    Bytes file(out, out + size);
    zqtx_free(out);
    EXPECT_EQ(st.file_bytes, size);
    // The encoder's own files carry the stream's checksum in 8 more bytes.
    EXPECT_EQ(size, (c.chroma ? 720u : 388u) + (c.exact ? 0u : 16u) + st.coded_bytes);

    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(file.data(), file.size(), &info), ZQTX_OK);
    EXPECT_EQ(info.width, 21u);
    EXPECT_EQ(info.height, 13u);
    EXPECT_EQ(info.has_chroma, c.chroma);
    EXPECT_EQ(info.has_alpha, c.alpha);
    EXPECT_EQ(info.downsampled_chroma, c.chroma && c.downsample);
    EXPECT_EQ(info.coded_bytes, st.coded_bytes);

    // Bytes after the end tag are no part of the file.
    file.insert(file.end(), {1, 2, 3});
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    zqtx_stats dst;
    ASSERT_EQ(zqtx_decode_rgba_ex(file.data(), file.size(), nullptr, &px, &w, &h, nullptr, &dst,
                                  nullptr),
              ZQTX_OK);
    zqtx_free(px);
    EXPECT_EQ(dst.file_bytes, size - 4);  // up to the first of the two end tags
    EXPECT_EQ(dst.coder_done, 1);
    // The decoder's look-ahead reads four bytes ahead of what it needed.
    EXPECT_GE(dst.coded_bytes, 4u);
    EXPECT_LE(dst.coded_bytes, st.coded_bytes + 4);
  }
}

// Null options are the defaults; the defaults are the documented ones; and
// a picture without pixels is a picture all the same, as for the program.
TEST(Api, DefaultsAndEmptyPictures) {
  zqtx_encode_options o;
  memset(&o, 0x7F, sizeof o);
  zqtx_encode_options_init(&o);
  EXPECT_EQ(o.quality, 85.0);
  EXPECT_EQ(o.downsample_chroma, -1);
  EXPECT_EQ(o.keep_chroma, 1);
  EXPECT_EQ(o.keep_alpha, 1);
  EXPECT_EQ(o.exact, 0);
  EXPECT_EQ(o.threads, 0);
  for (int r : o.reserved) EXPECT_EQ(r, 0);
  zqtx_decode_options d;
  memset(&d, 0x7F, sizeof d);
  zqtx_decode_options_init(&d);
  EXPECT_EQ(d.max_pixels, 0u);
  EXPECT_EQ(d.threads, 0);
  for (int r : d.reserved) EXPECT_EQ(r, 0);

  TopFirst p = zqtx_test::SyntheticPicture(30, 20, false);
  Bytes with_null = zqtx_test::ApiEncode(p, nullptr);
  ASSERT_FALSE(with_null.empty());
  EXPECT_TRUE(with_null == zqtx_test::ApiEncode(p, &o));
  o.exact = 1;
  o.quality = 20;
  EXPECT_FALSE(with_null == zqtx_test::ApiEncode(p, &o));  // the options are read

  // 0 x 0, 5 x 0 and 0 x 3: no rows, no pixel pointer needed. Decoding
  // refuses a picture of no pixels (a damaged size looks so) unless asked
  // to take it, as zqtx -d does; exact and own files alike.
  for (auto [w, h, exact] : {std::tuple<uint32_t, uint32_t, int>{0, 0, 1}, {5, 0, 0}, {0, 3, 1}}) {
    uint8_t *out = nullptr;
    size_t size = 0;
    zqtx_encode_options eo;
    zqtx_encode_options_init(&eo);
    eo.exact = exact;
    ASSERT_EQ(zqtx_encode_rgba(nullptr, w, h, 4 * w, &eo, &out, &size), ZQTX_OK);
    Bytes file(out, out + size);
    zqtx_free(out);
    uint8_t *px = nullptr;
    uint32_t dw = 99, dh = 99;
    zqtx_error derr;
    EXPECT_EQ(zqtx_decode_rgba_ex(file.data(), file.size(), nullptr, &px, &dw, &dh, "e.zqtx",
                                  nullptr, &derr),
              ZQTX_ERROR_CORRUPT);
    EXPECT_EQ(std::string(derr.message),
              "decode: e.zqtx: the picture has no pixels (" + std::to_string(w) + " x " +
                  std::to_string(h) + ")");
    EXPECT_TRUE(px == nullptr && dw == 0 && dh == 0);
    zqtx_decode_options empty;
    zqtx_decode_options_init(&empty);
    empty.empty_ok = 1;
    ASSERT_EQ(zqtx_decode_rgba(file.data(), file.size(), &empty, &px, &dw, &dh), ZQTX_OK);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_NE(px, nullptr);  // success always gives something to free
    zqtx_free(px);
  }
  zqtx_free(nullptr);
}

// downsample_chroma -1 leaves the chroma size to the library: halved up to
// quality 85, full above, and always halved for the bytes of zqtx -c. The
// file is the one of the explicit choice it makes.
TEST(Api, AutomaticChromaSize) {
  TopFirst p = zqtx_test::SyntheticPicture(40, 24, true);
  const struct {
    double quality;
    int exact;
    bool halved;
  } cases[] = {{0, 0, true},   {50, 0, true},   {85, 0, true},  {85.1, 0, false},
               {95, 0, false}, {100, 0, false}, {95, 1, true},  {100, 1, true}};
  for (const auto &c : cases) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.quality = c.quality;
    o.exact = c.exact;
    Bytes automatic = zqtx_test::ApiEncode(p, &o);
    ASSERT_FALSE(automatic.empty());
    zqtx_info info;
    ASSERT_EQ(zqtx_get_info(automatic.data(), automatic.size(), &info), ZQTX_OK);
    EXPECT_EQ(info.downsampled_chroma, c.halved ? 1 : 0)
        << "quality " << c.quality << " exact " << c.exact;
    o.downsample_chroma = c.halved ? 1 : 0;
    EXPECT_TRUE(automatic == zqtx_test::ApiEncode(p, &o))
        << "quality " << c.quality << " exact " << c.exact;
    // An explicit choice holds at every quality.
    o.downsample_chroma = c.halved ? 0 : 1;
    Bytes other = zqtx_test::ApiEncode(p, &o);
    ASSERT_EQ(zqtx_get_info(other.data(), other.size(), &info), ZQTX_OK);
    EXPECT_EQ(info.downsampled_chroma, c.halved ? 0 : 1) << "quality " << c.quality;
  }
}

// Quality runs 0..100; the stages take a fraction of one as a float. The
// reference program's every -q F must reach exactly its float through
// 100 * F (a float field could not: it has fewer values in 64..100 than
// there are floats in 0.64..1), and a user's N or N.N must give the float
// of zqtx's -q 0.0N, so that --exact files match.
TEST(Api, QualityScaleMeetsTheReferenceFractions) {
  std::vector<float> fractions = {0.0f, 1.0f, 0.85f, 0.007f, 0.014f, 0.028f, 0.041f};
  // Runs of consecutive floats where a float field would miss about one in five.
  for (float f : {0.64f, 0.99f, 0.007f, 0.3f})
    for (int k = 0; k < 20000 && f <= 1.0f; k++, f = std::nextafter(f, 2.0f)) fractions.push_back(f);
  size_t wrong = 0;
  for (float f : fractions)
    if (ZQTX_StageQuality(100.0 * double(f)) != f && wrong++ < 5) ADD_FAILURE() << f;
  EXPECT_EQ(wrong, 0u) << "of " << fractions.size();
  for (int n = 0; n <= 100; n++) {
    char text[16];
    snprintf(text, sizeof text, "%.2f", n / 100.0);
    EXPECT_EQ(ZQTX_StageQuality(n), float(atof(text))) << n;
  }
  for (auto c : {std::make_pair(12.5, "0.125"), {99.9, "0.999"}, {33.3, "0.333"}, {0.5, "0.005"}})
    EXPECT_EQ(ZQTX_StageQuality(c.first), float(atof(c.second))) << c.first;
}

TEST(Api, VersionAndStatusTexts) {
  EXPECT_EQ(zqtx_version(), uint32_t(ZQTX_VERSION));
  EXPECT_EQ(ZQTX_VERSION, 0x010000);
  std::vector<std::string> seen;
  for (int s = ZQTX_OK; s <= ZQTX_ERROR_CANCELLED; s++) {
    const char *t = zqtx_status_string(zqtx_status(s));
    ASSERT_NE(t, nullptr);
    EXPECT_GT(strlen(t), 3u);
    for (const std::string &o : seen) EXPECT_NE(o, t) << "two statuses share a text";
    seen.push_back(t);
  }
  for (int s : {-1, int(ZQTX_ERROR_CANCELLED) + 1, 1000}) {
    const char *t = zqtx_status_string(zqtx_status(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t), "unknown status");
  }
}

}  // namespace

namespace {

// The calls carry their state themselves: whatever this thread's one-block
// routines left behind (the running DC, the noise generator) changes no
// byte and no pixel, and a decode draws nothing from the thread's generator.
TEST(Api, CallsIgnoreTheThreadsRoutineState) {
  TopFirst p = zqtx_test::SyntheticPicture(37, 29, true);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = 1;
  Bytes coded = zqtx_test::ApiEncode(p, &o);
  TopFirst decoded = zqtx_test::ApiDecode(coded);
  ASSERT_EQ(decoded.w, 37u);

  dct_m = 12345;
  ZQTX_NoiseSeed(4242);
  for (int i = 0; i < 17; i++) ZQTX_NoiseDraw();
  ZQTX_Noise before = zqtx_noise;
  EXPECT_TRUE(zqtx_test::ApiEncode(p, &o) == coded);
  dct_m = -999;
  EXPECT_TRUE(zqtx_test::ApiDecode(coded) == decoded);
  EXPECT_EQ(memcmp(&before, &zqtx_noise, sizeof before), 0) << "a decode drew the thread's noise";
  EXPECT_TRUE(zqtx_test::ApiDecode(coded) == decoded);
  ZQTX_NoiseSeed(1);
}

}  // namespace
