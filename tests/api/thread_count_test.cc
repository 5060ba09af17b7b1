// A thread count changes how long a conversion takes, never its bytes. The
// library encodes and decodes on 1, 2, 3 and 8 threads and is held to the
// golden table, to the whole-plane stages run one after the other, to the
// plain kernels, and to the whole-plane decoder on damaged streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "api/api_util.h"
#include "formats/zqtx_file.h"
#include "image/color_dsp.h"
#include "oracle/pipeline.h"
#include "oracle/record_io.h"
#include "support/sha256.h"
#include "transform/dsp.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

const int kThreadCounts[] = {1, 2, 3, 8};

zqtx_encode_options OptionsFor(const std::string &line) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = 1;
  std::vector<std::string> w;
  for (size_t at = 0; at < line.size();) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    if (end > at) w.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < w.size(); i++) {
    if (w[i] == "-nds") o.downsample_chroma = 0;
    if (w[i] == "-nuv" || w[i] == "-nuva") o.keep_chroma = 0;
    if (w[i] == "-na" || w[i] == "-nuva") o.keep_alpha = 0;
    if (w[i] == "-q") o.quality = double(float(atof(w[++i].c_str()))) * 100.0;
  }
  return o;
}

Bytes Encode(const TopFirst &p, zqtx_encode_options o, int threads, zqtx_stats *st = nullptr) {
  o.threads = threads;
  uint8_t *out = nullptr;
  size_t size = 0;
  zqtx_error err;
  zqtx_stats local;
  if (zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out, &size,
                          st ? st : &local, &err) != ZQTX_OK) {
    ADD_FAILURE() << "encode: " << err.message;
    return Bytes();
  }
  Bytes f(out, out + size);
  zqtx_free(out);
  return f;
}

TopFirst Decode(const Bytes &file, int threads, zqtx_stats *st = nullptr) {
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = threads;
  o.empty_ok = 1;  // pictures without blocks decode as such
  TopFirst p;
  uint8_t *px = nullptr;
  zqtx_error err;
  zqtx_stats local;
  if (zqtx_decode_rgba_ex(file.data(), file.size(), &o, &px, &p.w, &p.h, nullptr,
                          st ? st : &local, &err) != ZQTX_OK) {
    ADD_FAILURE() << "decode: " << err.message;
    return p;
  }
  p.rgba.assign(px, px + size_t(p.w) * p.h * 4);
  zqtx_free(px);
  return p;
}

// The whole-plane stages one after the other, as the program's record
// drivers run them: the reference for the block-row pipelines.
Bytes StagedEncode(const TopFirst &p, const zqtx_encode_options &o) {
  ZQTX_Image img;
  img.width = int32_t(p.w);
  img.height = int32_t(p.h);
  img.quality = ZQTX_StageQuality(o.quality);
  img.flags = (o.downsample_chroma ? FLAG_DOWNSAMPLE_UV : 0) | (o.keep_chroma ? 0 : FLAG_NO_UV) |
              (o.keep_alpha ? 0 : FLAG_NO_ALPHA);
  img.colorspace = ZQTX_ColorspaceFromFlags(img.flags);
  ZQTX_Rows rows{p.rgba.data(), -ptrdiff_t(p.w) * 4};
  if (p.h) rows.bottom += ptrdiff_t(p.h - 1) * p.w * 4;
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  if (!ZQTX_EncodePicture(&img, rows, ZQTX_LEAVE_ALL, &stats, &err)) {
    ADD_FAILURE() << "staged encode: " << err.message;
    return Bytes();
  }
  Bytes f(ZQTX_EncodedSize(&img));
  ZQTX_PutEncodedImage(&img, f.data());
  return f;
}

TopFirst StagedDecode(const Bytes &file) {
  TopFirst p;
  ZQTX_Image img;
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  if (!ZQTX_ReadEncodedMemory(file.data(), file.size(), "input", &img, &err) ||
      !ZQTX_DecodePlanes(&img, &stats, &err)) {
    ADD_FAILURE() << "staged decode: " << err.message;
    return p;
  }
  p.w = uint32_t(img.width);
  p.h = uint32_t(img.height);
  p.rgba.assign(size_t(p.w) * p.h * 4, 0);
  ZQTX_OutRows out{p.rgba.data(), -ptrdiff_t(p.w) * 4};
  if (p.h) out.bottom += ptrdiff_t(p.h - 1) * p.w * 4;
  if (p.w && p.h) ZQTX_PutPixels(&img, out);
  return p;
}

// The TGA `zqtx -d` writes for these pixels.
Bytes TgaOf(const TopFirst &p) {
  FILE *f = tmpfile();
  if (!f) return Bytes();
  Bytes out;
  if (Img_StoreTGA(f, p.rgba.data(), int(p.w), int(p.h), true) == 0) {
    out.resize(size_t(ftell(f)));
    rewind(f);
    if (fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
  }
  fclose(f);
  return out;
}

// ------------------------------------------------------------------------
// The golden table, through the library at every thread count and through
// the whole-plane stages.

struct GoldenRow {
  enum Source { kSample, kRepo, kShared } source;
  const char *image;
  const char *options;
  const char *coded_sha256;
  const char *decoded_sha256;
};
constexpr GoldenRow::Source kSample = GoldenRow::kSample, kRepo = GoldenRow::kRepo,
                            kShared = GoldenRow::kShared;

const GoldenRow kGolden[] = {
#include "golden/golden_sums.inc"
};

constexpr int kStaged = 0;  // in place of a thread count: the whole-plane stages

struct GoldenCase {
  GoldenRow row;
  int threads;
};

// Every row at every count, and through the stages; the 16-megapixel
// picture, which the program's own golden test runs at the automatic count
// under every option set, here at each count under the option sets that
// take different paths (halved or full chroma, alpha or not).
std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> v;
  for (const GoldenRow &r : kGolden) {
    std::string opts = r.options;
    bool big = std::string(r.image) == "licorice.tga";
    if (big && opts != "" && opts != "-nds" && opts != "-na") continue;
    if (!big) v.push_back({r, kStaged});
    for (int t : kThreadCounts) v.push_back({r, t});
  }
  return v;
}

class GoldenThreads : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenThreads, CodedAndDecodedBytes) {
  const GoldenCase &c = GetParam();
  std::string path = c.row.source == kSample ? std::string(ZQTX_SAMPLES) + "/" + c.row.image
                     : c.row.source == kRepo
                         ? std::string(ZQTX_SOURCE_DIR) + "/tests/pictures/" + c.row.image
                         : zqtx_test::SharedImage(c.row.image);
  if (!zqtx_test::FileExists(path)) GTEST_SKIP() << zqtx_test::kNeedsSharedImages;
  TopFirst in = zqtx_test::LoadTgaTopFirst(path);
  ASSERT_GT(in.w, 0u);
  zqtx_encode_options o = OptionsFor(c.row.options);
  Bytes coded = c.threads == kStaged ? StagedEncode(in, o) : Encode(in, o, c.threads);
  EXPECT_EQ(zqtx_test::Sha256Hex(coded), c.row.coded_sha256) << "coded file";
  TopFirst out = c.threads == kStaged ? StagedDecode(coded) : Decode(coded, c.threads);
  EXPECT_EQ(zqtx_test::Sha256Hex(TgaOf(out)), c.row.decoded_sha256) << "decoded TGA";
}

std::string GoldenName(const testing::TestParamInfo<GoldenCase> &info) {
  std::string name = std::string(info.param.row.image) + "_" + info.param.row.options + "_" +
                     (info.param.threads == kStaged ? std::string("staged")
                                                    : std::to_string(info.param.threads) + "t");
  for (char &ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// How gtest shows a case: the row's command line and the thread count.
void PrintTo(const GoldenCase &c, std::ostream *os) {
  *os << "zqtx -c " << c.row.options << (*c.row.options ? " " : "") << c.row.image << ", "
      << (c.threads == kStaged ? std::string("the staged pipeline")
                               : std::to_string(c.threads) + " threads");
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenThreads, testing::ValuesIn(GoldenCases()), GoldenName);

// ------------------------------------------------------------------------
// Small pictures of awkward sizes against the whole-plane stages.

// Gradients with a texture of noise, and alpha that varies, so every plane
// has coefficients at many positions and the alpha coder real work.
TopFirst Textured(uint32_t w, uint32_t h) {
  TopFirst p = zqtx_test::SyntheticPicture(w, h, true);
  uint32_t s = w * 131 + h;
  for (size_t i = 0; i < p.rgba.size(); i++) {
    s = s * 1664525u + 1013904223u;
    if (i % 4 != 3) p.rgba[i] = uint8_t(p.rgba[i] + (s >> 28));
  }
  return p;
}

struct SizeCase {
  uint32_t w, h;
  const char *why;
};

const SizeCase kSizes[] = {
    {1, 1, "one pixel"},
    {8, 8, "one block"},
    {300, 7, "one block row, wide"},
    {37, 16, "two luma block rows, one of halved chroma"},
    {17, 17, "halved chroma with margins right of it and below it"},
    {250, 41, "halved chroma 125 wide in a plane 128 wide"},
    {203, 129, "neither side a multiple of 8 or 16"},
    {64, 300, "tall: more block rows than the coder's ring holds"},
};

const char *const kOptionSets[] = {"", "-nds", "-na", "-nds -na", "-nuv", "-nuva", "-q 0.3",
                                   "-q 1"};

TEST(Threads, AwkwardSizesGiveTheWholePlaneBytesAndPixels) {
  for (const SizeCase &s : kSizes) {
    TopFirst in = Textured(s.w, s.h);
    for (const char *opts : kOptionSets) {
      SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h) + " (" + s.why + "), options '" +
                   opts + "'");
      zqtx_encode_options o = OptionsFor(opts);
      Bytes want = StagedEncode(in, o);
      ASSERT_FALSE(want.empty());
      TopFirst want_px = StagedDecode(want);
      for (int t : kThreadCounts) {
        SCOPED_TRACE(std::to_string(t) + " threads");
        EXPECT_TRUE(Encode(in, o, t) == want) << "coded bytes";
        EXPECT_TRUE(Decode(want, t) == want_px) << "decoded pixels";
      }
    }
  }
}

// An empty picture has no blocks at all; a picture 0 wide still has block rows.
TEST(Threads, PicturesWithoutBlocks) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 0}, {0, 20}, {20, 0}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    TopFirst in;
    in.w = w;
    in.h = h;
    in.rgba.assign(4, 0);  // a valid pointer, no pixels
    zqtx_encode_options o = OptionsFor("");
    Bytes want = StagedEncode(in, o);
    ASSERT_FALSE(want.empty());
    for (int t : kThreadCounts) {
      EXPECT_TRUE(Encode(in, o, t) == want) << t << " threads";
      TopFirst got = Decode(want, t);
      EXPECT_EQ(got.w, w);
      EXPECT_EQ(got.h, h);
    }
  }
}

// The plain kernels (what ZQTX_SCALAR=1 selects) on several threads give
// the bytes of the fast ones on one.
TEST(Threads, PlainKernelsAgreeAtEveryCount) {
  TopFirst in = Textured(203, 129);
  for (const char *opts : {"", "-nds"}) {
    SCOPED_TRACE(opts);
    zqtx_encode_options o = OptionsFor(opts);
    Bytes want = Encode(in, o, 1);
    TopFirst want_px = Decode(want, 1);
    CPU_Level level = DCT_KernelLevel();
    DCT_SetKernels(CPU_LEVEL_C);
    Image_SetColorKernels(CPU_LEVEL_C);
    for (int t : kThreadCounts) {
      EXPECT_TRUE(Encode(in, o, t) == want) << t << " threads";
      EXPECT_TRUE(Decode(want, t) == want_px) << t << " threads";
    }
    DCT_SetKernels(level);
    Image_SetColorKernels(level);
  }
}

// What the whole-plane decoder makes of a file: its status and line, and
// on success the pixels and the bytes its coder consumed.
struct Outcome {
  zqtx_status status = ZQTX_OK;
  std::string line;
  TopFirst pixels;
  uint64_t consumed = 0;
};

Outcome StagedOutcome(const Bytes &file) {
  Outcome o;
  ZQTX_Image img;
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  if (!ZQTX_ReadEncodedMemory(file.data(), file.size(), "input", &img, &err) ||
      !ZQTX_DecodePlanes(&img, &stats, &err)) {
    o.status = err.status;
    o.line = err.message;
    return o;
  }
  o.pixels = StagedDecode(file);
  o.consumed = uint64_t(stats.coded_bytes);
  return o;
}

// A damaged stream decodes to whatever the whole-plane decoder makes of it,
// at every thread count: the same pixels, or the same refusal once the
// coder runs out of data, and then the caller's buffer untouched.
TEST(Threads, DamagedStreamsDecodeAsTheWholePlaneDecoderDoes) {
  TopFirst in = Textured(97, 75);
  int refused = 0, decoded = 0;
  for (const char *opts : {"", "-nds -na"}) {
    Bytes file = Encode(in, OptionsFor(opts), 1);
    ASSERT_GT(file.size(), 800u);
    const size_t head = 712, stream = file.size() - 8 - head;  // data chunk between head and end tags
    ASSERT_EQ(ZQTX_GetU32(&file[head - 4]), stream) << "the stream's length field";
    struct Damage {
      const char *what;
      size_t at;
      int len;
      size_t cut;  // bytes taken off the stream's end (its length field follows)
    } damages[] = {{"early bytes flipped", head + 18, 3, 0},
                   {"middle bytes flipped", head + stream / 2, 5, 0},
                   {"last bytes flipped", head + stream - 4, 4, 0},
                   {"stream cut to a third", 0, 0, stream - stream / 3},
                   {"last byte cut", 0, 0, 1}};
    for (const Damage &d : damages) {
      SCOPED_TRACE(std::string(opts) + ": " + d.what);
      Bytes bad = file;
      for (int i = 0; i < d.len; i++) bad[d.at + size_t(i)] ^= uint8_t(0x5B + 16 * i);
      if (d.cut) {
        bad.erase(bad.begin() + long(head + stream - d.cut), bad.begin() + long(head + stream));
        ZQTX_PutU32(&bad[head - 4], uint32_t(stream - d.cut));
      }
      Outcome want = StagedOutcome(bad);
      (want.status == ZQTX_OK ? decoded : refused)++;
      for (int t : kThreadCounts) {
        SCOPED_TRACE(std::to_string(t) + " threads");
        zqtx_decode_options o;
        zqtx_decode_options_init(&o);
        o.threads = t;
        Bytes buf(size_t(in.w) * in.h * 4, 0xC3);
        zqtx_stats st;
        zqtx_error err;
        zqtx_status s = zqtx_decode_rgba_into(bad.data(), bad.size(), &o, buf.data(), buf.size(),
                                              ptrdiff_t(in.w) * 4, nullptr, &st, &err);
        EXPECT_EQ(s, want.status);
        if (want.status != ZQTX_OK) {
          EXPECT_EQ(std::string(err.message), want.line);
          EXPECT_EQ(st.coder_done, 0);
          EXPECT_TRUE(buf == Bytes(buf.size(), 0xC3)) << "the buffer was written";
        } else {
          EXPECT_TRUE(buf == want.pixels.rgba);
          EXPECT_EQ(st.coded_bytes, want.consumed);
        }
        // Into a buffer of its own, which the decoder fills as rows are ready.
        uint8_t *px = nullptr;
        uint32_t w = 0, h = 0;
        s = zqtx_decode_rgba_ex(bad.data(), bad.size(), &o, &px, &w, &h, nullptr, &st, &err);
        EXPECT_EQ(s, want.status);
        if (s == ZQTX_OK) {
          EXPECT_TRUE(Bytes(px, px + size_t(w) * h * 4) == want.pixels.rgba);
        }
        EXPECT_EQ(px == nullptr, s != ZQTX_OK);
        zqtx_free(px);
      }
    }
  }
  // Both kinds of outcome were seen, or the damage tested nothing.
  EXPECT_GT(refused, 0);
  EXPECT_GT(decoded, 0);
}

// The caller's rows, any distance apart and in either order, at several
// threads: the packed rows' bytes and pixels, and the gaps left alone.
TEST(Threads, StridesAndRowOrdersAtEveryCount) {
  const uint32_t w = 45, h = 70;
  TopFirst p = Textured(w, h);
  zqtx_encode_options o = OptionsFor("");
  Bytes want = Encode(p, o, 1);
  TopFirst want_px = Decode(want, 1);
  const size_t row = size_t(w) * 4, gap = 20;
  Bytes padded(h * (row + gap), 0xEE);
  for (uint32_t r = 0; r < h; r++) memcpy(&padded[r * (row + gap)], &p.rgba[r * row], row);
  for (int t : kThreadCounts) {
    SCOPED_TRACE(std::to_string(t) + " threads");
    o.threads = t;
    for (ptrdiff_t stride : {ptrdiff_t(row + gap), -ptrdiff_t(row + gap)}) {
      SCOPED_TRACE(stride);
      // The pointer is always the lowest address; a negative stride puts the
      // top row last.
      Bytes src = stride > 0 ? padded : Bytes(padded.size());
      if (stride < 0)
        for (uint32_t r = 0; r < h; r++)
          memcpy(&src[(h - 1 - r) * (row + gap)], &p.rgba[r * row], row);
      uint8_t *out = nullptr;
      size_t size = 0;
      ASSERT_EQ(zqtx_encode_rgba_ex(src.data(), w, h, stride, &o, &out, &size, nullptr, nullptr),
                ZQTX_OK);
      EXPECT_TRUE(Bytes(out, out + size) == want);
      zqtx_free(out);

      zqtx_decode_options d;
      zqtx_decode_options_init(&d);
      d.threads = t;
      Bytes buf(h * (row + gap), 0x5A);
      ASSERT_EQ(zqtx_decode_rgba_into(want.data(), want.size(), &d, buf.data(), buf.size(), stride,
                                      nullptr, nullptr, nullptr),
                ZQTX_OK);
      for (uint32_t r = 0; r < h; r++) {
        size_t at = (stride > 0 ? r : h - 1 - r) * (row + gap);
        ASSERT_TRUE(std::equal(&want_px.rgba[r * row], &want_px.rgba[r * row] + row, &buf[at]))
            << "row " << r;
        for (size_t k = 0; k < gap; k++) ASSERT_EQ(buf[at + row + k], 0x5A) << "row " << r;
      }
    }
  }
}

// What a call reports is the same at every count but the time.
TEST(Threads, MeasurementsAgreeButForTheTime) {
  TopFirst in = Textured(160, 120);
  zqtx_encode_options o = OptionsFor("");
  zqtx_stats e1, d1;
  Bytes file = Encode(in, o, 1, &e1);
  Decode(file, 1, &d1);
  for (int t : kThreadCounts) {
    SCOPED_TRACE(std::to_string(t) + " threads");
    zqtx_stats e, d;
    Encode(in, o, t, &e);
    Decode(file, t, &d);
    EXPECT_EQ(e.coder_done, 1);
    EXPECT_EQ(e.coded_bytes, e1.coded_bytes);
    EXPECT_EQ(e.file_bytes, file.size());
    EXPECT_EQ(d.coder_done, 1);
    EXPECT_EQ(d.coded_bytes, d1.coded_bytes);
    EXPECT_EQ(d.file_bytes, d1.file_bytes);
  }
}

}  // namespace
