// The fast colour conversions against the extended-precision reference, bit
// for bit: every RGB triple forward, every Y, U, V triple back, and rows of
// every length with the plane margins they must leave alone.
#include "image/color_dsp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/color.h"
#include "support/cpu.h"

namespace {

typedef void (*SplitFn)(const uint8_t *, int, int, uint8_t *, uint8_t *, uint8_t *, uint8_t *,
                        int);
typedef void (*MergeFn)(uint8_t *, int, int, const uint8_t *, const uint8_t *, const uint8_t *,
                        const uint8_t *, int);

struct Variant {
  const char *name;
  CPU_Level level;
  SplitFn split;
  MergeFn merge;
};

// Every variant other than the plain one that this processor runs.
std::vector<Variant> FastVariants() {
  std::vector<Variant> v;
#if ZQTX_X86_AVX2
  if (CPU_HasAVX2())
    v.push_back({"AVX2", CPU_LEVEL_AVX2, Image_SplitPixels_AVX2, Image_MergePixels_AVX2});
#endif
  return v;
}

class ColorKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    fast_ = FastVariants();
    if (fast_.empty()) GTEST_SKIP() << "this processor runs only the plain kernels";
  }
  std::vector<Variant> fast_;
};

// The sanitizers slow the reference down a hundredfold: there every 15th
// value of the outer component is taken, all 2^16 pairs of the other two.
#ifdef ZQTX_SANITIZE_BUILD
constexpr int kOuterStep = 15;
#else
constexpr int kOuterStep = 1;
#endif

struct Mismatch {
  int64_t count = 0;
  int a = -1, b = -1, c = -1;  // the first triple that differs
};

// Every (R, G, B) with R in first..last (stepped), as one 256 x 256 picture
// per R: rows G, columns B, alpha varying.
void CheckSplit(SplitFn split, int first, int last, Mismatch *m) {
  const int n = 256 * 256;
  std::vector<uint8_t> px(size_t(n) * 4);
  std::vector<uint8_t> want(size_t(n) * 4), got(size_t(n) * 4);
  for (int r = first; r <= last; r += kOuterStep) {
    for (int i = 0; i < n; i++) {
      px[size_t(i) * 4] = uint8_t(r);
      px[size_t(i) * 4 + 1] = uint8_t(i >> 8);
      px[size_t(i) * 4 + 2] = uint8_t(i);
      px[size_t(i) * 4 + 3] = uint8_t(i * 7 + r);
    }
    uint8_t *w = want.data(), *g = got.data();
    Image_SplitPixels_C(px.data(), 256, 256, w, w + n, w + 2 * n, w + 3 * n, 256);
    split(px.data(), 256, 256, g, g + n, g + 2 * n, g + 3 * n, 256);
    for (int i = 0; i < n; i++) {
      bool same = w[i] == g[i] && w[n + i] == g[n + i] && w[2 * n + i] == g[2 * n + i] &&
                  w[3 * n + i] == g[3 * n + i];
      if (same) continue;
      if (!m->count) *m = {0, r, i >> 8, i & 255};
      m->count++;
    }
  }
}

// Every (Y, U, V) with Y in first..last (stepped), one 256 x 256 picture per
// Y: rows U, columns V.
void CheckMerge(MergeFn merge, int first, int last, Mismatch *m) {
  const int n = 256 * 256;
  const size_t count = static_cast<size_t>(n);
  std::vector<uint8_t> y(count), u(count), v(count), a(count);
  std::vector<uint8_t> want(size_t(n) * 4), got(size_t(n) * 4);
  for (int l = first; l <= last; l += kOuterStep) {
    for (int i = 0; i < n; i++) {
      y[size_t(i)] = uint8_t(l);
      u[size_t(i)] = uint8_t(i >> 8);
      v[size_t(i)] = uint8_t(i);
      a[size_t(i)] = uint8_t(i * 5 + l);
    }
    Image_MergePixels_C(want.data(), 256, 256, y.data(), u.data(), v.data(), a.data(), 256);
    merge(got.data(), 256, 256, y.data(), u.data(), v.data(), a.data(), 256);
    for (int i = 0; i < n; i++) {
      if (std::memcmp(&want[size_t(i) * 4], &got[size_t(i) * 4], 4) == 0) continue;
      if (!m->count) *m = {0, l, i >> 8, i & 255};
      m->count++;
    }
  }
}

// Runs check over 0..255 for the outer component, shared out among threads.
template <typename Fn, typename Check>
std::vector<Mismatch> RunShared(Check check, Fn fn) {
  int threads = int(std::thread::hardware_concurrency());
  threads = threads < 1 ? 1 : threads > 16 ? 16 : threads;
  std::vector<Mismatch> found(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    // Bounds on the outer step's grid, so the stepped subset stays the same.
    int first = (256 * t / threads + kOuterStep - 1) / kOuterStep * kOuterStep;
    int last = 256 * (t + 1) / threads - 1;
    workers.emplace_back(check, fn, first, last, &found[size_t(t)]);
  }
  for (std::thread &w : workers) w.join();
  return found;
}

TEST_F(ColorKernels, ForwardMatchesReferenceForEveryRgbTriple) {
  for (const Variant &v : fast_) {
    for (const Mismatch &m : RunShared(CheckSplit, v.split))
      EXPECT_EQ(m.count, 0) << v.name << ": first at R, G, B = " << m.a << ", " << m.b << ", "
                            << m.c;
  }
}

TEST_F(ColorKernels, InverseMatchesReferenceForEveryYuvTriple) {
  for (const Variant &v : fast_) {
    for (const Mismatch &m : RunShared(CheckMerge, v.merge))
      EXPECT_EQ(m.count, 0) << v.name << ": first at Y, U, V = " << m.a << ", " << m.b << ", "
                            << m.c;
  }
}

TEST_F(ColorKernels, RowsOfEveryLengthKeepTheMargins) {
  // Widths around the four-pixel step; planes wider than the picture, whose
  // margin (and the pixels past the picture) must keep their fill.
  std::mt19937 rng(3);
  for (const Variant &v : fast_) {
    for (int width = 1; width <= 13; width++) {
      for (int height : {1, 3}) {
        SCOPED_TRACE(std::string(v.name) + " " + std::to_string(width) + "x" +
                     std::to_string(height));
        int stride = width + 5;
        size_t plane = size_t(stride) * height;
        std::vector<uint8_t> px(size_t(width) * height * 4);
        for (size_t i = 0; i < px.size(); i++) {
          uint32_t r = rng();
          px[i] = i % 8 < 4 ? uint8_t(r) : uint8_t(px[i - 4]);  // greys and repeats too
        }
        std::vector<uint8_t> want(plane * 4, 0xA5), got(plane * 4, 0xA5);
        Image_SplitPixels_C(px.data(), width, height, &want[0], &want[plane], &want[2 * plane],
                            &want[3 * plane], stride);
        v.split(px.data(), width, height, &got[0], &got[plane], &got[2 * plane],
                &got[3 * plane], stride);
        EXPECT_EQ(got, want);

        std::vector<uint8_t> back_want(px.size() + 16, 0x5A), back_got(px.size() + 16, 0x5A);
        Image_MergePixels_C(back_want.data(), width, height, &want[0], &want[plane],
                            &want[2 * plane], &want[3 * plane], stride);
        v.merge(back_got.data(), width, height, &want[0], &want[plane], &want[2 * plane],
                &want[3 * plane], stride);
        EXPECT_EQ(back_got, back_want);
      }
    }
  }
}

TEST(ColorDispatch, PublicConversionsGiveTheTellingValuesAtEveryLevel) {
  // Pixels whose values sit on a truncation boundary in double precision or
  // close to it; only the extended-precision result is right.
  struct Case {
    uint8_t r, g, b, y, u, v;
  } cases[] = {
      {0, 0, 0, 0, 128, 128},      {1, 1, 1, 0, 127, 128},        {100, 100, 100, 99, 127, 128},
      {255, 255, 255, 254, 127, 128}, {255, 0, 0, 76, 84, 255},   {0, 255, 0, 149, 43, 21},
      {0, 0, 255, 29, 255, 107},
  };
  const int n = int(sizeof cases / sizeof cases[0]);
  std::vector<CPU_Level> levels = {CPU_LEVEL_C};
  for (const Variant &v : FastVariants()) levels.push_back(v.level);
  CPU_Level saved = (Image_InitColorKernels(), Image_ColorKernelLevel());
  for (CPU_Level level : levels) {
    ASSERT_EQ(Image_SetColorKernels(level), level);
    std::vector<uint8_t> px(size_t(n) * 4);
    for (int i = 0; i < n; i++) {
      const uint8_t pixel[4] = {cases[i].r, cases[i].g, cases[i].b, 200};
      std::memcpy(&px[size_t(i) * 4], pixel, 4);
    }
    std::vector<uint8_t> planes(size_t(n) * 4);
    uint8_t *y = &planes[0], *u = &planes[size_t(n)], *v = &planes[size_t(2 * n)],
            *a = &planes[size_t(3 * n)];
    Image_SplitYUVA(px.data(), n, 1, y, u, v, a, n);
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(y[i], cases[i].y) << CPU_LevelName(level) << ", case " << i;
      EXPECT_EQ(u[i], cases[i].u) << CPU_LevelName(level) << ", case " << i;
      EXPECT_EQ(v[i], cases[i].v) << CPU_LevelName(level) << ", case " << i;
      EXPECT_EQ(a[i], 200);
    }
    // Back: (100, 128, 128) is grey 100; (100, 128, 228) is (240, 28, 100).
    const uint8_t yy[3] = {100, 100, 255}, uu[3] = {128, 128, 128}, vv[3] = {128, 228, 128},
                  aa[3] = {1, 2, 3};
    const uint8_t rgba[12] = {100, 100, 100, 1, 240, 28, 100, 2, 255, 255, 255, 3};
    uint8_t out[12];
    Image_MergeYUVA(out, 3, 1, yy, uu, vv, aa, 3);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(rgba, rgba + 12))
        << CPU_LevelName(level);
  }
  Image_SetColorKernels(saved);
  EXPECT_EQ(Image_ColorKernelLevel(), saved);
}

// Sets or clears ZQTX_SCALAR, converts one pixel and returns the level that
// first use installed (meant for a fresh process).
CPU_Level LevelOfFirstConversion(const char *scalar) {
  if (scalar)
    setenv("ZQTX_SCALAR", scalar, 1);
  else
    unsetenv("ZQTX_SCALAR");
  uint8_t px[4] = {1, 2, 3, 4}, y, u, v, a;
  Image_SplitYUVA(px, 1, 1, &y, &u, &v, &a, 1);
  return Image_ColorKernelLevel();
}

TEST(ColorDispatch, FirstUseFollowsTheScalarVariable) {
  // The death-test child runs this test from the start in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LevelOfFirstConversion("1") == CPU_LEVEL_C ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  CPU_Level unforced = CPU_HasAVX2() ? CPU_LEVEL_AVX2 : CPU_LEVEL_C;
  EXPECT_EXIT(std::exit(LevelOfFirstConversion(nullptr) == unforced ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
