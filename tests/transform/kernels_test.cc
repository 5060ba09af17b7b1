// The fast transform kernels against the plain ones, bit for bit, and the
// choice of variant at run time.
#include "transform/dsp.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "extra/dct_routines.h"
#include "extra/whole_plane.h"
#include "image/color.h"
#include "image/color_dsp.h"
#include "image/image.h"
#include "support/cpu.h"
#include "transform/dct.h"
#include "transform/noise.h"
#include "transform/prepare.h"
#include "transform/reconstruct.h"

namespace {

typedef std::array<uint8_t, 64> SampleBlock;
typedef std::array<int16_t, 64> CoefBlock;

struct Variant {
  const char *name;
  CPU_Level level;
  void (*forward)(const uint8_t *, int16_t *);
  void (*inverse)(const int16_t *, uint8_t *);
  void (*divide)(int16_t *, const DCT_Divisors *);
};

// Every variant other than the plain one that this processor runs.
std::vector<Variant> FastVariants() {
  std::vector<Variant> v;
#if ZQTX_X86_AVX2
  if (CPU_HasAVX2())
    v.push_back({"AVX2", CPU_LEVEL_AVX2, DCT_TransBlock_AVX2, IDCT_TransBlock_AVX2,
                 DCT_DivideBlock_AVX2});
#endif
  return v;
}

// Puts back the kernels a test switched.
struct KernelLevelGuard {
  CPU_Level saved = DCT_KernelLevel();
  ~KernelLevelGuard() { DCT_SetKernels(saved); }
};

class TransformKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    DCT_Init();
    fast_ = FastVariants();
    if (fast_.empty()) GTEST_SKIP() << "this processor runs only the plain kernels";
  }
  std::vector<Variant> fast_;
};

std::vector<SampleBlock> ForwardCases() {
  std::vector<SampleBlock> cases;
  SampleBlock b;
  for (int v : {0, 1, 128, 254, 255}) {
    b.fill(uint8_t(v));
    cases.push_back(b);
  }
  // Checkerboards, stripes and quarter patterns of 0 and 255, both phases.
  for (int pattern = 0; pattern < 5; pattern++) {
    for (int phase = 0; phase < 2; phase++) {
      for (int k = 0; k < 64; k++) {
        int y = k / 8, x = k % 8;
        int on = pattern == 0 ? (x + y) & 1 : pattern == 1 ? x & 1 : pattern == 2 ? y & 1
                 : pattern == 3 ? x < 4 : (x < 4) != (y < 4);
        b[k] = uint8_t((on ^ phase) ? 255 : 0);
      }
      cases.push_back(b);
    }
  }
  // The block that drives each coefficient to its extreme, and its negative.
  for (int p = 0; p < 64; p++) {
    for (int phase = 0; phase < 2; phase++) {
      for (int k = 0; k < 64; k++) b[k] = uint8_t(((dct_cvi2[p * 64 + k] > 0) ^ phase) ? 255 : 0);
      cases.push_back(b);
    }
  }
  for (int k = 0; k < 64; k++) {  // a lone bright sample on black
    b.fill(0);
    b[k] = 255;
    cases.push_back(b);
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; i++) {
    int kind = i % 3;
    for (int k = 0; k < 64; k++) {
      uint32_t r = rng();
      b[k] = kind == 0 ? uint8_t(r) : kind == 1 ? uint8_t(120 + r % 16) : uint8_t(r & 1 ? 255 : 0);
    }
    cases.push_back(b);
  }
  return cases;
}

TEST_F(TransformKernels, ForwardMatchesPlainOnRandomAndExtremeBlocks) {
  std::vector<SampleBlock> cases = ForwardCases();
  for (const Variant &v : fast_) {
    for (size_t i = 0; i < cases.size(); i++) {
      CoefBlock want, got;
      DCT_TransBlock_C(cases[i].data(), want.data());
      v.forward(cases[i].data(), got.data());
      ASSERT_EQ(got, want) << v.name << ", case " << i;
    }
  }
}

std::vector<CoefBlock> InverseCases() {
  std::vector<CoefBlock> cases;
  CoefBlock c;
  // One non-zero coefficient at each position, so that every pair of
  // positions runs with either half alone.
  for (int p = 0; p < 64; p++) {
    for (int v : {1, -1, 8, -8, 3000, 32767, -32768}) {
      c.fill(0);
      c[p] = int16_t(v);
      cases.push_back(c);
    }
  }
  for (int v : {0, 32767, -32768}) {  // whole blocks of extremes: the sums wrap
    c.fill(int16_t(v));
    cases.push_back(c);
  }
  // For each sample, the coefficients that drive its sum furthest either way.
  for (int k = 0; k < 64; k++) {
    for (int sign : {1, -1}) {
      for (int p = 0; p < 64; p++)
        c[p] = int16_t(dct_icvi2[k * 64 + p] * sign >= 0 ? 32767 : -32768);
      cases.push_back(c);
    }
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; i++) {
    int kind = i % 4;
    int density = 1 + int(rng() % 40);  // percent of live AC positions
    for (int p = 0; p < 64; p++) {
      uint32_t r = rng();
      if (kind == 0) {  // dense, anything a 16-bit entry holds
        c[p] = int16_t(r);
      } else if (kind == 1) {  // like an encoder's output: DC in range, sparse small AC
        bool live = int(rng() % 100) < density;
        c[p] = p == 0 ? int16_t(r % 2041) : int16_t(live ? int(r % 401) - 200 : 0);
      } else if (kind == 2) {  // sparse, with values up to the extremes
        c[p] = int(rng() % 100) < density ? int16_t(r) : int16_t(0);
      } else {  // the steps of a damaged file: big multiples of sparse values
        c[p] = int(rng() % 100) < density ? int16_t(int(r % 33) * 2047 - 32768) : int16_t(0);
      }
    }
    cases.push_back(c);
  }
  return cases;
}

TEST_F(TransformKernels, InverseMatchesPlainOnSparseDenseAndWrappingBlocks) {
  std::vector<CoefBlock> cases = InverseCases();
  for (const Variant &v : fast_) {
    for (size_t i = 0; i < cases.size(); i++) {
      SampleBlock want, got;
      IDCT_TransBlock_C(cases[i].data(), want.data());
      v.inverse(cases[i].data(), got.data());
      ASSERT_EQ(got, want) << v.name << ", case " << i;
    }
  }
}

TEST_F(TransformKernels, InverseMatchesPlainOnDequantisedBlocks) {
  // What reconstruction feeds the inverse, with the steps a file may hold.
  const int32_t step_sets[][3] = {{0, 0, 0}, {1, 1, 1}, {65535, 65535, 65535}, {0, 1, 65535},
                                  {3374, 1, 17}};
  std::mt19937 rng(13);
  for (const Variant &v : fast_) {
    for (const auto &set : step_sets) {
      int32_t steps[64];
      for (int k = 0; k < 64; k++) steps[k] = set[k % 3];
      dct_m = 0;
      for (int i = 0; i < 2000; i++) {
        int16_t src[64], work[64];
        for (int k = 0; k < 64; k++)
          src[k] = int(rng() % 4) == 0 ? int16_t(int(rng() % 61) - 30) : int16_t(0);
        IDCT_QuantizeBlock(src, work, steps);
        SampleBlock want, got;
        IDCT_TransBlock_C(work, want.data());
        v.inverse(work, got.data());
        ASSERT_EQ(got, want) << v.name << ", steps " << set[0] << "/" << set[1] << "/" << set[2]
                             << ", block " << i;
      }
    }
  }
}

TEST(Divisors, AcceptStepsFrom1To65535Only) {
  struct Case {
    int32_t step;
    bool ok;
  } cases[] = {{1, true},    {2, true},      {3, true},      {32767, true}, {65535, true},
               {0, false},   {-1, false},    {65536, false}, {-65535, false},
               {INT32_MIN, false}, {INT32_MAX, false}};
  for (const Case &c : cases) {
    int32_t steps[64];
    for (int k = 0; k < 64; k++) steps[k] = 7;
    steps[37] = c.step;
    DCT_Divisors div;
    EXPECT_EQ(DCT_MakeDivisors(steps, &div), c.ok) << c.step;
  }
}

// Wrong quotients a variant gives for the steps first..last, over every int16
// numerator, and the first of them. C++ defines n / d as the quotient
// truncated toward zero: the q with q * d + r = n, |r| < d, and r zero or of
// n's sign. That characterisation is checked pair by pair (in 32-bit
// unsigned arithmetic, where no wrong q can alias a right one); it
// vectorises, where n / d itself would take a hardware divide per pair.
// Every 257th step is also compared with n / d literally.
struct DivisionTally {
  int64_t wrong = 0;
  int32_t n = 0, d = 0;
};

void CheckDivision(void (*divide)(int16_t *, const DCT_Divisors *), int32_t first, int32_t last,
                   DivisionTally *tally) {
  std::vector<int16_t> q(65536);
  for (int32_t d = first; d <= last; d++) {
    int32_t steps[64];
    for (int k = 0; k < 64; k++) steps[k] = d;
    DCT_Divisors div;
    if (!DCT_MakeDivisors(steps, &div)) {
      tally->wrong += 65536;
      continue;
    }
    for (int32_t i = 0; i < 65536; i++) q[size_t(i)] = int16_t(i - 32768);  // n = i - 32768
    for (int32_t b = 0; b < 65536; b += 64) divide(&q[size_t(b)], &div);
    uint32_t ud = uint32_t(d), bad = 0;
    for (int32_t i = 0; i < 32768; i++)  // n < 0: -r = -n + q * d in 0..d-1
      bad += uint32_t(32768 - i) + uint32_t(int32_t(q[size_t(i)])) * ud >= ud;
    for (int32_t i = 32768; i < 65536; i++)  // n >= 0: r = n - q * d in 0..d-1
      bad += uint32_t(i - 32768) - uint32_t(int32_t(q[size_t(i)])) * ud >= ud;
    if (d % 257 == 1)
      for (int32_t i = 0; i < 65536; i++) bad += q[size_t(i)] != (i - 32768) / d;
    if (bad && !tally->wrong) {
      tally->d = d;
      for (int32_t i = 0; i < 65536 && !tally->n; i++)
        if (q[size_t(i)] != (i - 32768) / d) tally->n = i - 32768;
    }
    tally->wrong += bad;
  }
}

// All 2^32 pairs of an int16 numerator and a step 1..65535, for every
// variant; the steps are shared out among threads.
TEST(Divisors, ExhaustiveMatchWithIntegerDivision) {
#ifdef ZQTX_SANITIZE_BUILD
  GTEST_SKIP() << "2^32 pairs take too long under the sanitizers";
#endif
  std::vector<Variant> variants = FastVariants();
  variants.insert(variants.begin(), {"C", CPU_LEVEL_C, nullptr, nullptr, DCT_DivideBlock_C});
  int threads = int(std::thread::hardware_concurrency());
  threads = threads < 1 ? 1 : threads > 16 ? 16 : threads;
  for (const Variant &v : variants) {
    std::vector<DivisionTally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
      int32_t first = 1 + int32_t(int64_t(65535) * t / threads);
      int32_t last = int32_t(int64_t(65535) * (t + 1) / threads);
      workers.emplace_back(CheckDivision, v.divide, first, last, &tallies[size_t(t)]);
    }
    for (std::thread &w : workers) w.join();
    for (const DivisionTally &t : tallies)
      EXPECT_EQ(t.wrong, 0) << v.name << ": first " << t.n << " / " << t.d;
  }
}

TEST(Divisors, QuantisePlaneMatchesPlainDivision) {
  // DCT_QuantizeBlock divides with the hardware; DCT_QuantizeBlocks with
  // multiply-and-shift, except for steps outside 1..65535.
  KernelLevelGuard guard;
  std::mt19937 rng(17);
  const int n = 300;
  std::vector<int16_t> input(size_t(n) * 64);
  for (size_t i = 0; i < input.size(); i++) {
    uint32_t r = rng();
    if (i % 64 == 0)
      input[i] = int16_t(r % 2041);  // a DC coefficient
    else
      input[i] = i % 5 == 0 ? int16_t(r) : int16_t(int(r % 2041) - 1020);
  }
  input[64] = -32768;  // the one quotient that needs all 16 bits
  const struct {
    const char *name;
    int32_t (*step)(int k, uint32_t r);
  } tables[] = {
      {"all 1", [](int, uint32_t) { return 1; }},
      {"all 32767", [](int, uint32_t) { return 32767; }},
      {"all 65535", [](int, uint32_t) { return 65535; }},
      {"largest at quality 0.85", [](int k, uint32_t) { return k < 3 ? 1 : 3374; }},
      {"random 1..65535", [](int, uint32_t r) { return int32_t(1 + r % 65535); }},
      {"random 1..40", [](int, uint32_t r) { return int32_t(1 + r % 40); }},
      {"one negative step", [](int k, uint32_t) { return k == 9 ? -3 : 5; }},
      {"one step above 65535", [](int k, uint32_t) { return k == 0 ? 70000 : 2; }},
  };
  std::vector<std::vector<int32_t>> step_tables;
  for (const auto &t : tables) {
    std::vector<int32_t> steps(64);
    for (int k = 0; k < 64; k++) steps[size_t(k)] = t.step(k, uint32_t(rng()));
    step_tables.push_back(steps);
  }
  std::vector<CPU_Level> levels = {CPU_LEVEL_C};
  for (const Variant &v : FastVariants()) levels.push_back(v.level);
  for (CPU_Level level : levels) {
    ASSERT_EQ(DCT_SetKernels(level), level);
    for (size_t t = 0; t < step_tables.size(); t++) {
      const int32_t *steps = step_tables[t].data();
      std::vector<int16_t> want = input, got = input;
      dct_m = 0;
      for (int b = 0; b < n; b++)
        DCT_QuantizeBlock(&want[size_t(b) * 64], &want[size_t(b) * 64], steps);
      int32_t want_m = dct_m;
      dct_m = 12345;  // stale: every plane starts its predictor from 0
      DCT_QuantizeBlocks(got.data(), n, steps);
      EXPECT_EQ(got, want) << CPU_LevelName(level) << ", " << tables[t].name;
      EXPECT_EQ(dct_m, want_m) << CPU_LevelName(level) << ", " << tables[t].name;
    }
  }
}

// A record with planes of the given size, filled from a seeded generator
// with smooth areas, edges and noise.
ZQTX_Image MakeRecord(int width, int height, uint32_t seed) {
  ZQTX_Image img;
  img.width = width;
  img.height = height;
  img.quality = 0.85f;
  img.colorspace = ZQTX_CS_YUVA;
  img.flags = FLAG_DOWNSAMPLE_UV;
  ZQTX_UpdateImageSizes(&img);
  EXPECT_TRUE(ZQTX_SetupImageBuffers(&img));
  std::mt19937 rng(seed);
  uint8_t *planes[3] = {img.y_plane.get(), img.u_plane.get(), img.v_plane.get()};
  for (int c = 0; c < 3; c++) {
    for (int y = 0; y < img.luma_height; y++) {
      for (int x = 0; x < img.luma_width; x++) {
        int v = (x * 3 + y * (c + 1)) & 255;
        if ((x / 13 + y / 7) % 5 == 0) v = (x + y) % 2 ? 255 : 0;
        if (y > img.luma_height / 2) v = int(rng() & 255);
        planes[c][size_t(y) * img.luma_width + x] = uint8_t(v);
      }
    }
  }
  return img;
}

std::vector<int16_t> Copy(const int16_t *p, size_t n) { return std::vector<int16_t>(p, p + n); }

TEST(TransformStages, PreparationAndReconstructionMatchAcrossLevels) {
  KernelLevelGuard guard;
  std::vector<CPU_Level> levels;
  for (const Variant &v : FastVariants()) levels.push_back(v.level);
  if (levels.empty()) GTEST_SKIP() << "this processor runs only the plain kernels";

  ZQTX_Image ref = MakeRecord(203, 117, 5);
  const size_t luma = size_t(ref.luma_width) * size_t(ref.luma_height);
  const size_t chroma = size_t(ref.chroma_width) * size_t(ref.chroma_height);
  DCT_SetKernels(CPU_LEVEL_C);
  ZQTX_FilterImageDCT(&ref);
  std::vector<int16_t> coefs[3] = {Copy(ref.y_coefs.get(), luma), Copy(ref.u_coefs.get(), chroma),
                                   Copy(ref.v_coefs.get(), chroma)};
  ZQTX_NoiseSeed(1);
  ZQTX_FilterImageIDCT(&ref);

  for (CPU_Level level : levels) {
    SCOPED_TRACE(CPU_LevelName(level));
    ZQTX_Image img = MakeRecord(203, 117, 5);
    ASSERT_EQ(DCT_SetKernels(level), level);
    ZQTX_FilterImageDCT(&img);
    EXPECT_EQ(0, std::memcmp(img.qtab, ref.qtab, sizeof img.qtab));
    EXPECT_EQ(0, std::memcmp(img.cbt, ref.cbt, sizeof img.cbt));
    EXPECT_EQ(0, std::memcmp(img.bbt, ref.bbt, sizeof img.bbt));
    EXPECT_EQ(Copy(img.y_coefs.get(), luma), coefs[0]);
    EXPECT_EQ(Copy(img.u_coefs.get(), chroma), coefs[1]);
    EXPECT_EQ(Copy(img.v_coefs.get(), chroma), coefs[2]);
    ZQTX_NoiseSeed(1);
    ZQTX_FilterImageIDCT(&img);
    EXPECT_EQ(0, std::memcmp(img.y_plane.get(), ref.y_plane.get(), luma));
    EXPECT_EQ(0, std::memcmp(img.u_plane.get(), ref.u_plane.get(), luma));
    EXPECT_EQ(0, std::memcmp(img.v_plane.get(), ref.v_plane.get(), luma));
  }
  ZQTX_NoiseSeed(1);
}

TEST(TransformStages, ReconstructionMatchesAcrossLevelsOnDamagedData) {
  // Any 16-bit values with steps 0, 1 and 65535: the running DC and the
  // inverse sums wrap.
  KernelLevelGuard guard;
  std::vector<CPU_Level> levels;
  for (const Variant &v : FastVariants()) levels.push_back(v.level);
  if (levels.empty()) GTEST_SKIP() << "this processor runs only the plain kernels";
  const int w = 64, h = 48;
  std::vector<int16_t> coefs(size_t(w) * h);
  std::mt19937 rng(19);
  for (size_t i = 0; i < coefs.size(); i++) coefs[i] = rng() % 3 ? int16_t(0) : int16_t(rng());
  int32_t steps[64];
  for (int k = 0; k < 64; k++) steps[k] = k % 3 == 0 ? 0 : k % 3 == 1 ? 1 : 65535;
  steps[0] = 65535;
  std::vector<uint8_t> want(coefs.size()), got(coefs.size());
  DCT_SetKernels(CPU_LEVEL_C);
  ZQTX_NoiseSeed(1);
  IDCT_FilterImage(coefs.data(), want.data(), w, h, steps);
  for (CPU_Level level : levels) {
    ASSERT_EQ(DCT_SetKernels(level), level);
    ZQTX_NoiseSeed(1);
    IDCT_FilterImage(coefs.data(), got.data(), w, h, steps);
    EXPECT_EQ(got, want) << CPU_LevelName(level);
  }
  ZQTX_NoiseSeed(1);
}

TEST(KernelDispatch, ScalarVariableForcesThePlainLevel) {
  struct Case {
    const char *env;
    bool avx2;
    CPU_Level level;
  } cases[] = {
      {nullptr, true, CPU_LEVEL_AVX2}, {"", true, CPU_LEVEL_AVX2},  {"0", true, CPU_LEVEL_AVX2},
      {"1", true, CPU_LEVEL_C},        {"yes", true, CPU_LEVEL_C},  {"00", true, CPU_LEVEL_C},
      {nullptr, false, CPU_LEVEL_C},   {"0", false, CPU_LEVEL_C},   {"1", false, CPU_LEVEL_C},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CPU_PickLevel(c.env, c.avx2), c.level)
        << (c.env ? c.env : "(unset)") << (c.avx2 ? " with" : " without") << " AVX2";
}

TEST(KernelDispatch, SetKernelsInstallsTheNamedVariant) {
  KernelLevelGuard guard;
  EXPECT_EQ(DCT_SetKernels(CPU_LEVEL_C), CPU_LEVEL_C);
  EXPECT_EQ(DCT_KernelLevel(), CPU_LEVEL_C);
  EXPECT_EQ(DCT_TransBlock, &DCT_TransBlock_C);
  EXPECT_EQ(IDCT_TransBlock, &IDCT_TransBlock_C);
  EXPECT_EQ(DCT_DivideBlock, &DCT_DivideBlock_C);
  CPU_Level got = DCT_SetKernels(CPU_LEVEL_AVX2);
  EXPECT_EQ(got, CPU_HasAVX2() ? CPU_LEVEL_AVX2 : CPU_LEVEL_C);
  EXPECT_EQ(DCT_KernelLevel(), got);
#if ZQTX_X86_AVX2
  if (got == CPU_LEVEL_AVX2) {
    EXPECT_EQ(DCT_TransBlock, &DCT_TransBlock_AVX2);
    EXPECT_EQ(IDCT_TransBlock, &IDCT_TransBlock_AVX2);
    EXPECT_EQ(DCT_DivideBlock, &DCT_DivideBlock_AVX2);
  }
#endif
  EXPECT_EQ(dct_pairs_fit, 1);
}

// Sets or clears ZQTX_SCALAR, builds the tables and returns the level that
// the first DCT_Init installed (meant for a fresh process).
CPU_Level LevelOfFirstInit(const char *scalar) {
  if (scalar)
    setenv("ZQTX_SCALAR", scalar, 1);
  else
    unsetenv("ZQTX_SCALAR");
  DCT_Init();
  return DCT_KernelLevel() == CPU_KernelLevel() ? DCT_KernelLevel() : CPU_Level(-1);
}

TEST(KernelDispatch, FirstInitFollowsTheScalarVariable) {
  // The death-test child runs this test from the start in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(LevelOfFirstInit("1") == CPU_LEVEL_C ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  CPU_Level unforced = CPU_HasAVX2() ? CPU_LEVEL_AVX2 : CPU_LEVEL_C;
  EXPECT_EXIT(std::exit(LevelOfFirstInit(nullptr) == unforced ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// Eight threads use the transforms and the colour conversion for the first
// time at once (meant for a fresh process): each must see the tables and
// kernels complete, and get what the plain kernels give afterwards.
int MismatchesOfConcurrentFirstUse() {
  const int kThreads = 8;
  std::atomic<bool> go{false};
  std::vector<CoefBlock> coefs(kThreads);
  std::vector<std::array<uint8_t, 16>> planes(kThreads);
  SampleBlock block;
  for (int k = 0; k < 64; k++) block[size_t(k)] = uint8_t(k * 37 + 11);
  const uint8_t pixels[16] = {0, 0, 0, 255, 200, 10, 45, 1, 255, 255, 255, 7, 3, 128, 250, 9};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++) {
    workers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      DCT_Init();
      DCT_Trans(block.data(), coefs[size_t(t)].data());
      uint8_t *p = planes[size_t(t)].data();
      Image_SplitYUVA(pixels, 4, 1, p, p + 4, p + 8, p + 12, 4);
    });
  }
  go.store(true);
  for (std::thread &w : workers) w.join();
  CoefBlock want;
  DCT_TransBlock_C(block.data(), want.data());
  std::array<uint8_t, 16> want_planes;
  Image_SplitPixels_C(pixels, 4, 1, &want_planes[0], &want_planes[4], &want_planes[8],
                      &want_planes[12], 4);
  int bad = clc == 1 ? 0 : 1;
  for (int t = 0; t < kThreads; t++)
    bad += (coefs[size_t(t)] != want) + (planes[size_t(t)] != want_planes);
  return bad;
}

TEST(KernelDispatch, ConcurrentFirstUseSeesCompleteTables) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(MismatchesOfConcurrentFirstUse()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
