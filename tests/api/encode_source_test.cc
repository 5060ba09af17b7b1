// zqtx_encode_source: pixels asked for a band at a time give the bytes of
// the same pixels in memory, for both encoders and every thread count, and
// the library asks only for rows of the picture, a few at a time, one call
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

// A source that copies its rows out of a picture in memory and records
// what it was asked for.
struct Source {
  const TopFirst *picture = nullptr;
  std::atomic<int> inside{0};  // calls under way now
  std::mutex m;
  std::vector<std::string> faults;  // requests out of bounds, or calls at once
  uint32_t calls = 0, most_rows = 0;
  uint64_t rows_given = 0;
  uint32_t single_rows = 0;  // calls for one row

  static void Rows(void *user, uint32_t first, uint32_t count, uint8_t *rows, size_t stride) {
    Source *s = static_cast<Source *>(user);
    if (s->inside++ != 0) s->Fault("called while another call was under way");
    const TopFirst &p = *s->picture;
    if (count == 0 || first >= p.h || count > p.h - first || stride < size_t(p.w) * 4) {
      s->Fault("asked for rows " + std::to_string(first) + " + " + std::to_string(count) +
               ", stride " + std::to_string(stride));
    } else {
      for (uint32_t r = 0; r < count; r++)
        std::memcpy(rows + r * stride, p.rgba.data() + size_t(first + r) * p.w * 4,
                    size_t(p.w) * 4);
    }
    {
      std::lock_guard<std::mutex> lock(s->m);
      s->calls++;
      s->most_rows = std::max(s->most_rows, count);
      s->rows_given += count;
      s->single_rows += count == 1;
    }
    s->inside--;
  }
  void Fault(const std::string &what) {
    std::lock_guard<std::mutex> lock(m);
    faults.push_back(what);
  }
};

Bytes SourceEncode(const TopFirst &p, const zqtx_encode_options *o, Source *src,
                   zqtx_status *status = nullptr) {
  src->picture = &p;
  uint8_t *out = nullptr;
  size_t size = 0;
  zqtx_error err;
  zqtx_status s =
      zqtx_encode_source(&Source::Rows, src, p.w, p.h, o, &out, &size, nullptr, &err);
  if (status) *status = s;
  if (s != ZQTX_OK) {
    EXPECT_TRUE(out == nullptr && size == 0);
    return Bytes();
  }
  Bytes f(out, out + size);
  zqtx_free(out);
  return f;
}

// Flat areas of a colour no bytes give back exactly beside a gradient: the
// own encoder's flat-colour mixing reads the pixels once more, block row by
// block row.
TopFirst FlatAndGradient(uint32_t w, uint32_t h) {
  TopFirst p = zqtx_test::SyntheticPicture(w, h, false);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w / 2; x++) {
      uint8_t *q = &p.rgba[(size_t(y) * w + x) * 4];
      q[0] = 20;
      q[1] = 20;
      q[2] = 24;
    }
  return p;
}

TEST(EncodeSource, GivesTheBytesOfThePixelsInMemory) {
  // Widths whose halved chroma is wider than half the luma (37, 130) make
  // the exact encoder convert some pixels of other rows again; heights that
  // are no whole band leave a short last band.
  const TopFirst pictures[] = {
      zqtx_test::SyntheticPicture(1, 1, false),   zqtx_test::SyntheticPicture(37, 23, true),
      zqtx_test::SyntheticPicture(130, 67, true), zqtx_test::SyntheticPicture(64, 48, false),
      FlatAndGradient(96, 57),
  };
  struct Setting {
    const char *what;
    double quality;
    int exact, downsample, chroma, alpha;
  } settings[] = {
      {"exact, halved", 85, 1, 1, 1, 1},       {"exact, full chroma", 90, 1, 0, 1, 1},
      {"exact, grey, no alpha", 50, 1, -1, 0, 0}, {"own, halved", 85, 0, 1, 1, 1},
      {"own, full chroma", 95, 0, 0, 1, 1},    {"own, automatic, q100", 100, 0, -1, 1, 1},
      {"own, q20, no alpha", 20, 0, -1, 1, 0},
  };
  for (const TopFirst &p : pictures)
    for (const Setting &s : settings)
      for (int threads : {1, 3, 0}) {
        zqtx_encode_options o;
        zqtx_encode_options_init(&o);
        o.quality = s.quality;
        o.exact = s.exact;
        o.downsample_chroma = s.downsample;
        o.keep_chroma = s.chroma;
        o.keep_alpha = s.alpha;
        o.threads = threads;
        const std::string what = std::string(s.what) + ", " + std::to_string(p.w) + " x " +
                                 std::to_string(p.h) + ", threads " + std::to_string(threads);
        Bytes expected = zqtx_test::ApiEncode(p, &o);
        ASSERT_FALSE(expected.empty()) << what;
        Source src;
        EXPECT_TRUE(SourceEncode(p, &o, &src) == expected) << what;
        EXPECT_TRUE(src.faults.empty()) << what << ": " << src.faults.front();
        // Every row is asked for at least once.
        EXPECT_GE(src.rows_given, p.h) << what;
      }
}

// The library holds a few bands of the caller's rows, never the picture:
// a tall picture is asked for in bands of at most 16 rows, each row a few
// times (one pass of each stage over the picture), and the exact encoder
// with halved chroma also asks for single rows at the right edge.
TEST(EncodeSource, AsksForBandsOfRows) {
  const TopFirst p = zqtx_test::SyntheticPicture(130, 400, true);
  struct Case {
    const char *what;
    int exact, downsample;
    uint64_t most_passes;
  } cases[] = {{"exact, halved", 1, 1, 1}, {"exact, full chroma", 1, 0, 4}, {"own", 0, 1, 5}};
  for (const Case &c : cases) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = c.exact;
    o.downsample_chroma = c.downsample;
    Source src;
    ASSERT_FALSE(SourceEncode(p, &o, &src).empty()) << c.what;
    EXPECT_TRUE(src.faults.empty()) << c.what;
    EXPECT_LE(src.most_rows, 16u) << c.what;
    EXPECT_GE(src.calls, p.h / 16) << c.what;
    // Single rows for the halved chroma's edge come on top of the passes.
    EXPECT_LE(src.rows_given - src.single_rows, c.most_passes * p.h) << c.what;
    EXPECT_GE(src.rows_given, uint64_t(p.h)) << c.what;
  }
}

TEST(EncodeSource, RefusesWhatTheMemoryCallRefuses) {
  const TopFirst p = zqtx_test::SyntheticPicture(16, 16, false);
  zqtx_encode_options bad_quality;
  zqtx_encode_options_init(&bad_quality);
  bad_quality.quality = 101;
  struct Case {
    const char *what;
    bool source;
    uint32_t w, h;
    const zqtx_encode_options *options;
    zqtx_status status;
  } cases[] = {
      {"no source", false, 16, 16, nullptr, ZQTX_ERROR_INVALID_ARGUMENT},
      {"quality 101", true, 16, 16, &bad_quality, ZQTX_ERROR_INVALID_ARGUMENT},
      {"65536 wide", true, 65536, 1, nullptr, ZQTX_ERROR_TOO_LARGE},
  };
  for (const Case &c : cases) {
    Source src;
    src.picture = &p;
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t size = 1;
    zqtx_error err;
    zqtx_status s = zqtx_encode_source(c.source ? &Source::Rows : nullptr, &src, c.w, c.h,
                                       c.options, &out, &size, nullptr, &err);
    EXPECT_EQ(s, c.status) << c.what << ": " << err.message;
    EXPECT_EQ(err.status, c.status) << c.what;
    EXPECT_TRUE(out == nullptr && size == 0) << c.what;
    EXPECT_EQ(src.calls, 0u) << c.what << ": the source was asked before the checks";
  }
  // A picture of no pixels needs no source, and is the memory call's file.
  TopFirst empty;
  uint8_t *out = nullptr;
  size_t size = 0;
  ASSERT_EQ(zqtx_encode_source(nullptr, nullptr, 0, 0, nullptr, &out, &size, nullptr, nullptr),
            ZQTX_OK);
  Bytes f(out, out + size);
  zqtx_free(out);
  EXPECT_TRUE(f == zqtx_test::ApiEncode(empty, nullptr));
}

// A caller whose rows fail stops the call through the progress callback.
TEST(EncodeSource, StopsThroughTheProgressCallback) {
  const TopFirst p = zqtx_test::SyntheticPicture(64, 200, false);
  struct Stopper : Source {
    std::atomic<bool> broken{false};
    static void Rows(void *user, uint32_t first, uint32_t count, uint8_t *rows, size_t stride) {
      Source::Rows(static_cast<Source *>(static_cast<Stopper *>(user)), first, count, rows, stride);
      static_cast<Stopper *>(user)->broken = true;  // as a reader whose file ends
    }
    static int Progress(double, void *user) { return static_cast<Stopper *>(user)->broken; }
  };
  for (int exact : {0, 1}) {
    Stopper src;
    src.picture = &p;
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = exact;
    o.progress = &Stopper::Progress;
    o.progress_user = &src;
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t size = 1;
    zqtx_status s =
        zqtx_encode_source(&Stopper::Rows, &src, p.w, p.h, &o, &out, &size, nullptr, nullptr);
    EXPECT_EQ(s, ZQTX_ERROR_CANCELLED) << "exact " << exact;
    EXPECT_TRUE(out == nullptr && size == 0);
    EXPECT_GT(src.calls, 0u);
  }
}

}  // namespace
