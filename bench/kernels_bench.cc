// Microbenchmarks of the codec's hot kernels, one per stage of the pipeline:
// forward and inverse DCT per block, colour conversion per pixel both ways,
// quantisation per coefficient, and the coefficient and alpha coders per
// coded model bit. Every input is synthetic and drawn from a fixed seed, so
// two runs time the same work. The coder benchmarks check their round trip
// once before timing and stop with an error when it does not hold.
//
// Only the public functions of the codec headers are called; the inputs are
// built here, shaped like what the encoder feeds each kernel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "entropy/alpha_coder.h"
#include "entropy/coef_coder.h"
#include "extra/coder_families.h"
#include "extra/whole_plane.h"
#include "image/color.h"
#include "image/color_dsp.h"
#include "transform/dct.h"
#include "transform/prepare.h"
#include "transform/quant.h"

namespace {

constexpr int kSide = 512;  // synthetic picture: kSide x kSide pixels
constexpr int kPoolBlocks = 1024;  // 64 KB of samples: the block pools stay in L2

uint8_t Clamp255(double v) { return uint8_t(std::min(255.0, std::max(0.0, v))); }

// An RGBA picture with smooth gradients, a few frequencies of texture and
// some noise, so neighbouring pixels differ the way photographs do.
std::vector<uint8_t> MakePicture(int w, int h) {
  std::mt19937 rng(12345);
  std::normal_distribution<double> noise(0.0, 6.0);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      double t = 40.0 * std::sin(x * 0.05) * std::cos(y * 0.031) + 15.0 * std::sin((x + y) * 0.4);
      p[0] = Clamp255(128 + 0.4 * (x - w / 2) * 255.0 / w + t + noise(rng));
      p[1] = Clamp255(110 + 0.3 * (y - h / 2) * 255.0 / h + 0.8 * t + noise(rng));
      p[2] = Clamp255(90 + 0.5 * t + noise(rng));
      double r = std::hypot(x - w * 0.5, y - h * 0.5);
      p[3] = Clamp255((w * 0.35 - r) * 8.0);  // opaque disc with a soft rim
    }
  }
  return px;
}

// The luma plane of the synthetic picture, cut into 8x8 blocks of samples
// (64 bytes each, in block order).
std::vector<uint8_t> MakeSampleBlocks(int nblocks) {
  static const std::vector<uint8_t> pic = MakePicture(kSide, kSide);
  std::vector<uint8_t> blocks(size_t(nblocks) * 64);
  const int per_row = kSide / 8;
  for (int b = 0; b < nblocks; b++) {
    int bx = b % per_row, by = (b / per_row) % (kSide / 8);
    for (int k = 0; k < 64; k++) {
      const uint8_t *p = &pic[(size_t(8 * by + k / 8) * kSide + 8 * bx + k % 8) * 4];
      blocks[size_t(b) * 64 + k] = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
  }
  return blocks;
}

// Dequantised coefficients as the inverse transform sees them. Typical
// (dense false): after quantisation at the default quality a block keeps a DC
// near mid grey and a handful of small values at the lowest frequencies,
// about 88% of the coefficients being zero. Dense: every coefficient is
// non-zero, for reference.
std::vector<int16_t> MakeIdctCoefs(int nblocks, bool dense) {
  std::mt19937 rng(777);
  std::normal_distribution<double> dc(1024.0, 150.0);  // 8 * mean sample
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::vector<int16_t> coefs(size_t(nblocks) * 64, 0);
  for (int b = 0; b < nblocks; b++) {
    int16_t *c = &coefs[size_t(b) * 64];
    c[0] = int16_t(dc(rng));
    for (int p = 1; p < 64; p++) {
      int diag = p / 8 + p % 8;
      // Non-zero odds fall off with the frequency: 1 on the first diagonal,
      // about 0.6 on the second, 0.25 on the third, nearly 0 beyond the sixth.
      double odds = dense ? 1.0 : std::min(1.0, 3.8 * std::exp(-0.9 * diag));
      if (uni(rng) < odds) {
        int mag = 4 + int(uni(rng) * 120.0 / (1 + diag));
        c[p] = int16_t(uni(rng) < 0.5 ? -mag : mag);
      }
    }
  }
  return coefs;
}

double ZeroShare(const std::vector<int16_t> &coefs) {
  return double(std::count(coefs.begin(), coefs.end(), int16_t(0))) / double(coefs.size());
}

// ---------------------------------------------------------------- transforms

void BM_DCT_Forward(benchmark::State &state) {
  DCT_Init();
  std::vector<uint8_t> blocks = MakeSampleBlocks(kPoolBlocks);
  int16_t coefs[64];
  size_t b = 0;
  for (auto _ : state) {
    DCT_Trans(&blocks[b * 64], coefs);
    benchmark::DoNotOptimize(coefs);
    benchmark::ClobberMemory();
    b = (b + 1) % kPoolBlocks;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));  // blocks
  state.counters["pixels"] =
      benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DCT_Forward);

// Argument: 0 for typical sparse blocks, 1 for dense ones.
void BM_IDCT_Inverse(benchmark::State &state) {
  DCT_Init();
  std::vector<int16_t> coefs = MakeIdctCoefs(kPoolBlocks, state.range(0) != 0);
  uint8_t block[64];
  size_t b = 0;
  for (auto _ : state) {
    IDCT_Trans(&coefs[b * 64], block);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    b = (b + 1) % kPoolBlocks;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));  // blocks
  state.counters["pixels"] =
      benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate);
  state.counters["zero_share"] = ZeroShare(coefs);
}
BENCHMARK(BM_IDCT_Inverse)->ArgName("dense")->Arg(0)->Arg(1);

// ---------------------------------------------------------- colour conversion

void BM_Color_SplitYUVA(benchmark::State &state) {
  const int w = kSide, h = kSide;
  std::vector<uint8_t> px = MakePicture(w, h);
  std::vector<uint8_t> y(size_t(w) * h), u(y.size()), v(y.size()), a(y.size());
  for (auto _ : state) {
    Image_SplitYUVA(px.data(), w, h, y.data(), u.data(), v.data(), a.data(), w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);  // pixels
}
BENCHMARK(BM_Color_SplitYUVA)->Unit(benchmark::kMicrosecond);

void BM_Color_MergeYUVA(benchmark::State &state) {
  const int w = kSide, h = kSide;
  std::vector<uint8_t> px = MakePicture(w, h);
  std::vector<uint8_t> y(size_t(w) * h), u(y.size()), v(y.size()), a(y.size());
  Image_SplitYUVA(px.data(), w, h, y.data(), u.data(), v.data(), a.data(), w);
  std::vector<uint8_t> out(px.size());
  for (auto _ : state) {
    Image_MergeYUVA(out.data(), w, h, y.data(), u.data(), v.data(), a.data(), w);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);  // pixels
}
BENCHMARK(BM_Color_MergeYUVA)->Unit(benchmark::kMicrosecond);

// The definition each conversion falls back on near an integer, per pixel:
// the integer arithmetic (x87:0) and, where there is one, the x87
// (x87:1), both over every pixel of the synthetic picture.
void BM_Color_ExtendedValues(benchmark::State &state) {
  const int n = kSide * kSide;
  std::vector<uint8_t> px = MakePicture(kSide, kSide);
  for (auto _ : state) {
    for (int i = 0; i < n; i++) {
      const uint8_t *p = &px[size_t(i) * 4];
#if ZQTX_COLOR_HAVE_X87
      if (state.range(0)) {
        long double x[3];
        Image_RGB2YUVX87(p[0], p[1], p[2], x);
        benchmark::DoNotOptimize(x);
        continue;
      }
#endif
      XFloat x[3];
      Image_RGB2YUVSoft(p[0], p[1], p[2], x);
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);  // pixels
}
BENCHMARK(BM_Color_ExtendedValues)
    ->ArgName("x87")
    ->Arg(0)
#if ZQTX_COLOR_HAVE_X87
    ->Arg(1)
#endif
    ->Unit(benchmark::kMicrosecond);

// --------------------------------------------------------------- quantisation

// The luma coefficients of the synthetic picture and the steps the encoder
// derives for them at the default quality.
struct QuantInput {
  std::vector<int16_t> coefs;
  int32_t steps[64];
};

QuantInput MakeQuantInput(int nblocks) {
  DCT_Init();
  std::vector<uint8_t> blocks = MakeSampleBlocks(nblocks);
  QuantInput in;
  in.coefs.resize(size_t(nblocks) * 64);
  for (int b = 0; b < nblocks; b++) DCT_Trans(&blocks[size_t(b) * 64], &in.coefs[size_t(b) * 64]);
  DCT_MakeQuantTabInput(in.coefs.data(), nblocks, in.steps, 0.85f);
  return in;
}

// DCT_QuantizeBlocks works in place, so every pass first copies the
// unquantised coefficients back (dividing values already quantised would
// time a different, easier job). The copy is left out of the reported time,
// which is measured around the call alone.
void BM_Quantize_Blocks(benchmark::State &state) {
  const int n = kPoolBlocks;
  QuantInput in = MakeQuantInput(n);
  std::vector<int16_t> work(in.coefs.size());
  for (auto _ : state) {
    std::memcpy(work.data(), in.coefs.data(), work.size() * sizeof(int16_t));
    benchmark::ClobberMemory();
    auto start = std::chrono::steady_clock::now();
    int32_t dc = 0;
    DCT_QuantizeBlocks(work.data(), n, in.steps, &dc);
    benchmark::ClobberMemory();
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n * 64);  // coefficients
  state.counters["zero_share"] = ZeroShare(work);
}
BENCHMARK(BM_Quantize_Blocks)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------- coefficient coder

// Rebased coefficients and their depths, shaped like a quantised photograph:
// 8 bits at DC falling to 3 by the sixth anti-diagonal, 2 to 0 beyond it.
// Each value sits at its zero point (half its range) with odds that fall
// with the frequency, and spreads out geometrically otherwise.
struct CoefInput {
  std::vector<int16_t> coefs;
  uint8_t depths[64];
  int64_t bits_per_pass = 0;  // model bits coded by one pass over all blocks
};

CoefInput MakeCoefInput(int nblocks) {
  static const uint8_t kDepthByDiagonal[15] = {8, 7, 6, 5, 4, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0};
  CoefInput in;
  for (int p = 0; p < 64; p++) in.depths[p] = kDepthByDiagonal[p / 8 + p % 8];
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  in.coefs.resize(size_t(nblocks) * 64);
  for (int b = 0; b < nblocks; b++) {
    for (int p = 0; p < 64; p++) {
      int d = in.depths[p];
      int value = 0;
      if (d > 0) {
        int half = 1 << (d - 1);
        int diag = p / 8 + p % 8;
        int q = 0;
        if (uni(rng) > 0.25 + 0.05 * diag) {
          q = 1;
          while (q < half && uni(rng) < 0.55) q++;
          if (uni(rng) < 0.5) q = -q;
        }
        value = std::min((1 << d) - 1, std::max(0, half + q));
      }
      in.coefs[size_t(b) * 64 + p] = int16_t(value);
    }
  }
  int per_block = 0;
  for (int p = 0; p < 64; p++) per_block += in.depths[p];
  in.bits_per_pass = int64_t(per_block) * nblocks;
  return in;
}

constexpr int kCoderBlocks = 16384;  // a 1024 x 1024 luma plane

void SetBitCounters(benchmark::State &state, int64_t bits_per_pass, size_t stream_bytes) {
  int64_t bits = int64_t(state.iterations()) * bits_per_pass;
  state.SetItemsProcessed(bits);  // coded model bits
  // kInvert turns bits per second into seconds per bit, printed as e.g. "4.1ns".
  state.counters["time_per_bit"] =
      benchmark::Counter(double(bits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["stream_bits_per_model_bit"] = double(stream_bytes) * 8 / double(bits_per_pass);
}

// The stream of one pass, and false when it does not decode back to the input.
bool EncodeCoefs(const CoefInput &in, std::vector<uint8_t> *stream) {
  stream->assign(size_t(in.bits_per_pass / 8 + 4096), 0);
  DCTArith_SetupEncode(stream->data(), stream->size());
  DCTArith_EncodeBlocks2(in.coefs.data(), int(in.coefs.size() / 64), in.depths);
  int len = DCTArith_FinishEncode(stream->data());
  if (len <= 0 || size_t(len) > stream->size()) return false;
  stream->resize(size_t(len));
  std::vector<int16_t> back(in.coefs.size());
  DCTArith_SetupDecode(stream->data(), stream->size());
  DCTArith_DecodeBlocks2(back.data(), int(back.size() / 64), in.depths);
  return back == in.coefs;
}

void BM_CoefCoder_Encode(benchmark::State &state) {
  CoefInput in = MakeCoefInput(kCoderBlocks);
  std::vector<uint8_t> stream;
  if (!EncodeCoefs(in, &stream)) {
    state.SkipWithError("coefficient round trip failed");
    return;
  }
  std::vector<uint8_t> buf(stream.size() + 4096);
  for (auto _ : state) {
    DCTArith_SetupEncode(buf.data(), buf.size());
    DCTArith_EncodeBlocks2(in.coefs.data(), kCoderBlocks, in.depths);
    benchmark::DoNotOptimize(DCTArith_FinishEncode(buf.data()));
    benchmark::ClobberMemory();
  }
  SetBitCounters(state, in.bits_per_pass, stream.size());
}
BENCHMARK(BM_CoefCoder_Encode)->Unit(benchmark::kMillisecond);

void BM_CoefCoder_Decode(benchmark::State &state) {
  CoefInput in = MakeCoefInput(kCoderBlocks);
  std::vector<uint8_t> stream;
  if (!EncodeCoefs(in, &stream)) {
    state.SkipWithError("coefficient round trip failed");
    return;
  }
  std::vector<int16_t> out(in.coefs.size());
  for (auto _ : state) {
    DCTArith_SetupDecode(stream.data(), stream.size());
    DCTArith_DecodeBlocks2(out.data(), kCoderBlocks, in.depths);
    benchmark::DoNotOptimize(DCTArith_FinishDecode(stream.data()));
    benchmark::ClobberMemory();
  }
  SetBitCounters(state, in.bits_per_pass, stream.size());
}
BENCHMARK(BM_CoefCoder_Decode)->Unit(benchmark::kMillisecond);

// What every coded stream pays once, whatever its length: the coder's
// tables and the cleared models.
void BM_CoefCoder_SetupOnly(benchmark::State &state) {
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    DCTArith_SetupEncode(buf.data(), buf.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoefCoder_SetupOnly)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- alpha coder

// An alpha plane of side x side. Typical (noisy false): the synthetic
// picture's opaque disc with a soft rim on a transparent ground, mostly long
// runs. Noisy: a ramp with noise of a few levels, the hard case for the
// predictor and the coder.
std::vector<uint8_t> MakeAlphaPlane(int side, bool noisy) {
  std::vector<uint8_t> a(size_t(side) * side);
  if (noisy) {
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 30.0);
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++)
        a[size_t(y) * side + x] = Clamp255(255.0 * x / side + noise(rng));
  } else {
    std::vector<uint8_t> px = MakePicture(side, side);
    for (size_t i = 0; i < a.size(); i++) a[i] = px[i * 4 + 3];
  }
  return a;
}

constexpr int kAlphaSide = 1024;

bool EncodeAlphaPlane(const std::vector<uint8_t> &alpha, std::vector<uint8_t> *stream) {
  stream->assign(alpha.size() / 2 + 4096, 0);  // at most 4 model bits a pixel
  DCTArith_SetupEncode(stream->data(), stream->size());
  DCTArith_EncodeAlpha(alpha.data(), kAlphaSide, kAlphaSide);
  int len = DCTArith_FinishEncode(stream->data());
  if (len <= 0 || size_t(len) > stream->size()) return false;
  stream->resize(size_t(len));
  std::vector<uint8_t> back(alpha.size());
  DCTArith_SetupDecode(stream->data(), stream->size());
  DCTArith_DecodeAlpha(back.data(), kAlphaSide, kAlphaSide);
  for (size_t i = 0; i < alpha.size(); i++)
    if (back[i] != 17 * (alpha[i] / 17)) return false;  // sixteen levels survive
  return true;
}

void BM_AlphaCoder_Encode(benchmark::State &state) {
  std::vector<uint8_t> alpha = MakeAlphaPlane(kAlphaSide, state.range(0) != 0);
  std::vector<uint8_t> stream;
  if (!EncodeAlphaPlane(alpha, &stream)) {
    state.SkipWithError("alpha round trip failed");
    return;
  }
  std::vector<uint8_t> buf(stream.size() + 4096);
  for (auto _ : state) {
    DCTArith_SetupEncode(buf.data(), buf.size());
    DCTArith_EncodeAlpha(alpha.data(), kAlphaSide, kAlphaSide);
    benchmark::DoNotOptimize(DCTArith_FinishEncode(buf.data()));
    benchmark::ClobberMemory();
  }
  SetBitCounters(state, int64_t(alpha.size()) * 4, stream.size());
}
BENCHMARK(BM_AlphaCoder_Encode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AlphaCoder_Decode(benchmark::State &state) {
  std::vector<uint8_t> alpha = MakeAlphaPlane(kAlphaSide, state.range(0) != 0);
  std::vector<uint8_t> stream;
  if (!EncodeAlphaPlane(alpha, &stream)) {
    state.SkipWithError("alpha round trip failed");
    return;
  }
  std::vector<uint8_t> out(alpha.size());
  for (auto _ : state) {
    DCTArith_SetupDecode(stream.data(), stream.size());
    DCTArith_DecodeAlpha(out.data(), kAlphaSide, kAlphaSide);
    benchmark::DoNotOptimize(DCTArith_FinishDecode(stream.data()));
    benchmark::ClobberMemory();
  }
  SetBitCounters(state, int64_t(alpha.size()) * 4, stream.size());
}
BENCHMARK(BM_AlphaCoder_Decode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
