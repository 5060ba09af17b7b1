#include "encoder/quantise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "encoder/parallel.h"
#include "support/portable_math.h"

namespace {

struct Basis {
  float c[8][8];  // c[u][x] = c(u) cos((2x + 1) u pi / 16)
};

// The values of that formula rounded to float, kept as constants so that no
// platform's cos enters the file (a test recomputes them).
const Basis kBasis = {{
    {0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2},
    {0x1.f6297cp-2, 0x1.a9b662p-2, 0x1.1c73b4p-2, 0x1.8f8b84p-4, -0x1.8f8b84p-4, -0x1.1c73b4p-2, -0x1.a9b662p-2, -0x1.f6297cp-2},
    {0x1.d906bcp-2, 0x1.87de2ap-3, -0x1.87de2ap-3, -0x1.d906bcp-2, -0x1.d906bcp-2, -0x1.87de2ap-3, 0x1.87de2ap-3, 0x1.d906bcp-2},
    {0x1.a9b662p-2, -0x1.8f8b84p-4, -0x1.f6297cp-2, -0x1.1c73b4p-2, 0x1.1c73b4p-2, 0x1.f6297cp-2, 0x1.8f8b84p-4, -0x1.a9b662p-2},
    {0x1.6a09e6p-2, -0x1.6a09e6p-2, -0x1.6a09e6p-2, 0x1.6a09e6p-2, 0x1.6a09e6p-2, -0x1.6a09e6p-2, -0x1.6a09e6p-2, 0x1.6a09e6p-2},
    {0x1.1c73b4p-2, -0x1.f6297cp-2, 0x1.8f8b84p-4, 0x1.a9b662p-2, -0x1.a9b662p-2, -0x1.8f8b84p-4, 0x1.f6297cp-2, -0x1.1c73b4p-2},
    {0x1.87de2ap-3, -0x1.d906bcp-2, 0x1.d906bcp-2, -0x1.87de2ap-3, -0x1.87de2ap-3, 0x1.d906bcp-2, -0x1.d906bcp-2, 0x1.87de2ap-3},
    {0x1.8f8b84p-4, -0x1.1c73b4p-2, 0x1.a9b662p-2, -0x1.f6297cp-2, 0x1.f6297cp-2, -0x1.a9b662p-2, 0x1.1c73b4p-2, -0x1.8f8b84p-4}
}};

const Basis &GetBasis() { return kBasis; }

#if defined(__SSE2__) || defined(_M_X64)
// The same values transposed: c[x][u], for the SSE2 transforms below.
Basis MakeBasisT() {
  Basis t;
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++) t.c[x][u] = kBasis.c[u][x];
  return t;
}

const Basis &GetBasisT() {
  static const Basis basis = MakeBasisT();
  return basis;
}
#endif

// The picture's first and last rows and columns have neighbours on one side
// only, and their content is often the harder part of the picture: in the
// blocks that hold them the outer line weighs this much more than the other
// samples, so that the edges keep up with the rest of the picture
// (docs/benchmarks.md gives the measurements behind the weight).
const double kEdgeWeight = 4.0;

// The 64 basis blocks of the transform: b[u * 8 + v][y * 8 + x].
struct Basis2D {
  float b[64][64];
};

// Made once, on first use (16 KiB: built in place, not returned by value).
std::unique_ptr<const Basis2D> MakeBasis2D() {
  auto t = std::make_unique<Basis2D>();
  const Basis &B = GetBasis();
  for (int p = 0; p < 64; p++)
    for (int i = 0; i < 64; i++) t->b[p][i] = B.c[p >> 3][i >> 3] * B.c[p & 7][i & 7];
  return t;
}

const Basis2D &GetBasis2D() {
  static const std::unique_ptr<const Basis2D> basis = MakeBasis2D();
  return *basis;
}

struct Log2Table {
  float of[256];
};

Log2Table MakeLog2() {
  Log2Table t;
  t.of[0] = 0;
  for (int m = 1; m < 256; m++) t.of[m] = float(ZQTX_Log2(double(m)));
  return t;
}

// Extra bits a value of magnitude k costs over a zero, roughly.
inline double ValueBits(const ENC_PlaneSteps &st, long k) {
  static const Log2Table table = MakeLog2();
  if (k == 0) return 0.0;
  long m = k < 0 ? -k : k;
  return st.bits_nonzero + 2.0 * (m < 256 ? double(table.of[m]) : ZQTX_Log2(double(m)));
}

}  // namespace

float ENC_BasisValue(int u, int x) { return kBasis.c[u][x]; }

// Both directions sum each output over its inputs in ascending order, as
// the formula is written. Where SSE2 is at hand, four independent sums run
// in each register: every lane adds the same products in the same order,
// so the floats are the same.
#if defined(__SSE2__) || defined(_M_X64)
namespace {

// out[i][0..7] = sum over j of a[i][j] m[j][0..7], for i = 0..7.
inline void MulRows(const float *a, const float (*m)[8], float *out) {
  for (int i = 0; i < 8; i++) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int j = 0; j < 8; j++) {
      const __m128 x = _mm_set1_ps(a[i * 8 + j]);
      s0 = _mm_add_ps(s0, _mm_mul_ps(x, _mm_loadu_ps(m[j])));
      s1 = _mm_add_ps(s1, _mm_mul_ps(x, _mm_loadu_ps(m[j] + 4)));
    }
    _mm_storeu_ps(out + i * 8, s0);
    _mm_storeu_ps(out + i * 8 + 4, s1);
  }
}

// out[i][0..7] = sum over j of c[i][j] t[j][0..7] (c the basis, t a block).
inline void MulBasis(const float (*c)[8], const float *t, float *out) {
  for (int i = 0; i < 8; i++) {
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int j = 0; j < 8; j++) {
      const __m128 x = _mm_set1_ps(c[i][j]);
      s0 = _mm_add_ps(s0, _mm_mul_ps(x, _mm_loadu_ps(t + j * 8)));
      s1 = _mm_add_ps(s1, _mm_mul_ps(x, _mm_loadu_ps(t + j * 8 + 4)));
    }
    _mm_storeu_ps(out + i * 8, s0);
    _mm_storeu_ps(out + i * 8 + 4, s1);
  }
}

}  // namespace

void ENC_ForwardDCT(const float *in, float *out) {
  // t[y][v] = sum over x of in[y][x] c[v][x]; out[u][v] = sum over y of c[u][y] t[y][v].
  float t[64];
  MulRows(in, GetBasisT().c, t);
  MulBasis(GetBasis().c, t, out);
}

void ENC_InverseDCT(const float *in, float *out) {
  // t[u][x] = sum over v of in[u][v] c[v][x]; out[y][x] = sum over u of c[u][y] t[u][x].
  float t[64];
  MulRows(in, GetBasis().c, t);
  MulBasis(GetBasisT().c, t, out);
}
#else
void ENC_ForwardDCT(const float *in, float *out) {
  const Basis &B = GetBasis();
  float t[64];
  for (int y = 0; y < 8; y++)
    for (int v = 0; v < 8; v++) {
      float s = 0;
      for (int x = 0; x < 8; x++) s += in[y * 8 + x] * B.c[v][x];
      t[y * 8 + v] = s;
    }
  for (int u = 0; u < 8; u++)
    for (int v = 0; v < 8; v++) {
      float s = 0;
      for (int y = 0; y < 8; y++) s += B.c[u][y] * t[y * 8 + v];
      out[u * 8 + v] = s;
    }
}

void ENC_InverseDCT(const float *in, float *out) {
  const Basis &B = GetBasis();
  float t[64];
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++) {
      float s = 0;
      for (int v = 0; v < 8; v++) s += in[u * 8 + v] * B.c[v][x];
      t[u * 8 + x] = s;
    }
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      float s = 0;
      for (int u = 0; u < 8; u++) s += B.c[u][y] * t[u * 8 + x];
      out[y * 8 + x] = s;
    }
}
#endif

ENC_Step ENC_ChooseStep(double e, double low_bit_weight) {
  if (!(e >= 1.0)) e = 1.0;
  if (e > 16384.0) e = 16384.0;
  // High-rate model: error (s 2^j)^2 / 12 plus the draw's spread, rate
  // -log2(s 2^j) bits; the slope that makes e itself best without a draw is
  // e^2 ln 2 / 6. Each of the j low bits is coded in every block although it
  // is always 0: it costs the coder its time and a little rate, while the
  // draw's spread lands only on the values that are not zero, rare at the
  // higher positions. A low bit is weighed as a fraction of a coded bit
  // (ENC_MakePlaneSteps says which), which cuts the coder's work.
  double slope = e * e * ZQTX_LN2 / 6.0;
  const double low_bit = low_bit_weight * slope;
  ENC_Step best{};
  double best_cost = 0;
  bool first = true;
  for (int shift = 0; shift <= 12; shift++) {
    for (int s = 1; s <= 64; s++) {
      double eff = double(s) * double(1 << shift);
      if (eff > 2.0 * e + 1.0) break;
      double cost =
          (eff * eff + double(s) * s - 1.0) / 12.0 - slope * ZQTX_Log2(eff) + low_bit * shift;
      if (first || cost < best_cost) {
        first = false;
        best_cost = cost;
        best.e = eff;
        best.s = s;
        best.shift = shift;
      }
    }
  }
  best.offset = (best.s - 1) / 2.0;
  best.spread = (double(best.s) * best.s - 1.0) / 12.0;
  return best;
}

void ENC_MakePlaneSteps(float quality, bool luma, bool halved, ENC_PlaneSteps *out,
                        double fine, zqtx_tune tune) {
  double q = quality;
  if (!(q >= 0.0)) q = 0.0;
  if (q > 1.0) q = 1.0;
  // The effective step falls from 256 at quality 0 to 1 at quality 1,
  // strictly, so size and fidelity both grow with the quality.
  double base = ZQTX_Exp2(8.0 * ZQTX_Pow(1.0 - q, 0.55));
  // Chroma at full size has four samples where halved chroma has one: each
  // weighs less in the picture, and coarser steps pay; halved chroma, each
  // sample standing for four pixels, is best a little finer than luma.
  if (!(fine >= 0.0)) fine = 0.0;
  if (fine > 1.0) fine = 1.0;
  double scale = luma ? 1.0 : (halved ? 0.7 - 0.4 * fine : 1.3);
  // The weight of an always-zero low bit, against a coded bit: the bit is
  // paid for in every block whether it carries anything or not, so a step
  // that leaves it always zero is worth a part of a bit. At full size the
  // planes weigh it three times as much as halved ones do: four times the
  // samples, and a model bit of the coder's work in every block besides
  // (with halved chroma more weight left the edge lines behind;
  // docs/benchmarks.md).
  const double low_bit = halved ? 0.1 : 0.3;
  for (int p = 0; p < 64; p++) {
    int u = p >> 3, v = p & 7;
    double e = base * scale * (1.0 + 0.08 * (u + v));
    if (p == 0) e = base * scale * 0.8;
    out->pos[p] = ENC_ChooseStep(e, low_bit);
    out->lambda[p] = 0.12 * out->pos[p].e * out->pos[p].e;
  }
  out->bits_nonzero = 2.0;
  // Masking (BlockWeights): chroma, where the eye sees detail least, the
  // more (docs/benchmarks.md). Squared error alone (ZQTX_TUNE_PSNR) prices
  // every block alike: a little more PSNR for the bytes, less SSIM and a
  // larger butteraugli distance.
  out->masking = tune == ZQTX_TUNE_PSNR ? 0.0 : (luma ? 0.45 : 1.0);
  // At low qualities the coarse steps leave an edge line further behind:
  // its weight triples up to 0.35, falling back to the usual from there to
  // 0.5, and below 0.1 it rises further, to 9 times the usual at 0, so that
  // drawn pictures' edges keep up there too (docs/benchmarks.md).
  const double t = q <= 0.35 ? 1.0 : (q >= 0.5 ? 0.0 : (0.5 - q) / 0.15);
  out->edge_weight = kEdgeWeight * (1.0 + 2.0 * t) + (q < 0.1 ? (0.1 - q) * 240.0 : 0.0);
}

bool ENC_FlatBytesExact(const ENC_PlaneSteps &steps) {
  const long s = steps.pos[0].s, e = long(steps.pos[0].e);
  // A value v = k e > 0 decodes (v + draw) / 8, draw 0 .. s - 1: byte b
  // whatever the draw when 8 b <= v and v + s - 1 <= 8 b + 7. Byte 0 also
  // comes from v = 0, which draws nothing.
  for (long b = 1; b < 256; b++) {
    long k = (8 * b + e - 1) / e;  // the first multiple at or above 8 b
    if (k * e + s - 1 > 8 * b + 7) return false;
  }
  return true;
}

namespace {

// How one position is quantised in a block: the grid of values, its step,
// and the price of a coded bit.
struct PosRule {
  double e;           // effective step, the file step times mult
  double offset;      // the decoder's average draw on a non-zero value
  double spread;      // its variance
  double lambda;      // squared-error units one coded bit is worth
  double floor_cost;  // no non-zero value costs less
  long mult;          // stored values are multiples of mult
};

void MakeRules(const ENC_PlaneSteps &st, PosRule rules[64]) {
  for (int p = 0; p < 64; p++) {
    const ENC_Step &sp = st.pos[p];
    PosRule &r = rules[p];
    r.mult = 1L << sp.shift;
    r.e = sp.e;
    r.offset = sp.offset;
    r.spread = sp.spread;
    r.lambda = st.lambda[p];
    r.floor_cost = r.spread + r.lambda * st.bits_nonzero;
  }
}

// Masking: detail that the eye (and SSIM) misses in a busy block stands out
// in a smooth one, where a lost ripple is a band or a block edge. Each
// block's coded bit is priced by how busy the block is: lambda times
// ((2 var + c) / g)^strength, within 1/4 .. 4, with c the constant under
// which a block counts as smooth and g the plane's geometric mean of
// 2 var + c, so that the plane spends about what it would without. var is
// the geometric mean of the block's variance and that of its quietest
// quarter: an edge or a line of text on a flat ground leaves a quarter
// quiet, and stays as dear as the ground around it, where texture fills
// every quarter. ENC_PlaneSteps.masking gives the strength (0: every block
// alike). The logarithms and powers are the portable ones, so the bytes
// are the same everywhere (docs/benchmarks.md gives the measurements).
const double kMaskFloor = 58.5;  // (0.03 * 255)^2, as in SSIM
const double kMaskLeast = 0.25, kMaskMost = 4.0;

// A target sample: a float, or a byte standing for its middle, b + 1/2
// (exact in a float, so either kind of plane gives the same values).
inline float Target(float v) { return v; }
[[maybe_unused]] inline float Target(uint8_t b) { return float(b) + 0.5f; }

// Block (bx, by) of a plane as targets into in, with its least and
// greatest target (taken a column at a time, the same whatever the order).
template <typename T>
void LoadBlock(const T *plane, int w, int bx, int by, float *in, float *lo, float *hi) {
  float lo8[8], hi8[8];
  for (int k = 0; k < 8; k++) {
    lo8[k] = 1e30f;
    hi8[k] = -1e30f;
  }
  for (int r = 0; r < 8; r++) {
    const T *row = plane + size_t(by * 8 + r) * w + bx * 8;
    for (int k = 0; k < 8; k++) {
      float v = Target(row[k]);
      in[r * 8 + k] = v;
      lo8[k] = v < lo8[k] ? v : lo8[k];
      hi8[k] = v > hi8[k] ? v : hi8[k];
    }
  }
  *lo = lo8[0];
  *hi = hi8[0];
  for (int k = 1; k < 8; k++) {
    *lo = lo8[k] < *lo ? lo8[k] : *lo;
    *hi = hi8[k] > *hi ? hi8[k] : *hi;
  }
}

#if defined(__SSE2__) || defined(_M_X64)
// Bytes: eight at a time, the least and greatest as bytes (b + 1/2 keeps
// their order).
void LoadBlock(const uint8_t *plane, int w, int bx, int by, float *in, float *lo, float *hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 half = _mm_set1_ps(0.5f);
  __m128i least = _mm_set1_epi8(char(-1)), most = zero;
  for (int r = 0; r < 8; r++) {
    const __m128i b = _mm_loadl_epi64(
        reinterpret_cast<const __m128i *>(plane + size_t(by * 8 + r) * w + bx * 8));
    least = _mm_min_epu8(least, b);
    most = _mm_max_epu8(most, b);
    const __m128i h = _mm_unpacklo_epi8(b, zero);
    _mm_storeu_ps(in + r * 8, _mm_add_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(h, zero)), half));
    _mm_storeu_ps(in + r * 8 + 4,
                  _mm_add_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(h, zero)), half));
  }
  uint8_t l[16], m[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(l), least);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(m), most);
  int a = l[0], z = m[0];
  for (int k = 1; k < 8; k++) {
    a = std::min(a, int(l[k]));
    z = std::max(z, int(m[k]));
  }
  *lo = float(a) + 0.5f;
  *hi = float(z) + 0.5f;
}
#endif

// log2 of 2 var + c of block (bx, by), var as above.
// The sums run in one pass over the block, the whole block's and each
// quarter's, every one adding its samples in rows, left to right, as a
// pass over that area alone would.
template <typename T>
double BlockBusyLog(const T *plane, int w, int bx, int by) {
  double sum = 0, sum2 = 0, qsum[4] = {0, 0, 0, 0}, qsum2[4] = {0, 0, 0, 0};
  for (int r = 0; r < 8; r++) {
    const T *row = plane + size_t(by * 8 + r) * w + bx * 8;
    const int h = (r >> 2) * 2;
    for (int k = 0; k < 8; k++) {
      const double v = Target(row[k]);
      sum += v;
      sum2 += v * v;
      qsum[h + (k >> 2)] += v;
      qsum2[h + (k >> 2)] += v * v;
    }
  }
  auto variance = [](double s, double s2, int n) {
    const double m = s / (n * n);
    return std::max(0.0, s2 / (n * n) - m * m);
  };
  double quiet = variance(qsum[0], qsum2[0], 4);
  quiet = std::min(quiet, variance(qsum[1], qsum2[1], 4));
  quiet = std::min(quiet, variance(qsum[2], qsum2[2], 4));
  quiet = std::min(quiet, variance(qsum[3], qsum2[3], 4));
  return 0.5 * (ZQTX_Log2(2.0 * variance(sum, sum2, 8) + kMaskFloor) +
                ZQTX_Log2(2.0 * quiet + kMaskFloor));
}

// The same for bytes: every partial sum of b + 1/2 and of its square is a
// multiple of 1/4 far below 2^53, exact in a double in any order, so the
// sums are taken in integers, the quarters' first, and give the same
// variances.
double BlockBusyLog(const uint8_t *plane, int w, int bx, int by) {
  int32_t s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};  // per quarter: sum of b, of b^2
  for (int r = 0; r < 8; r++) {
    const uint8_t *row = plane + size_t(by * 8 + r) * w + bx * 8;
    const int h = (r >> 2) * 2;
    for (int k = 0; k < 8; k++) {
      const int32_t b = row[k];
      s[h + (k >> 2)] += b;
      q[h + (k >> 2)] += b * b;
    }
  }
  auto variance = [](int32_t sb, int32_t qb, int n) {
    const double sum = double(sb) + 0.5 * (n * n);
    const double sum2 = double(qb) + double(sb) + 0.25 * (n * n);
    const double m = sum / (n * n);
    return std::max(0.0, sum2 / (n * n) - m * m);
  };
  double quiet = variance(s[0], q[0], 4);
  quiet = std::min(quiet, variance(s[1], q[1], 4));
  quiet = std::min(quiet, variance(s[2], q[2], 4));
  quiet = std::min(quiet, variance(s[3], q[3], 4));
  const double whole =
      variance(s[0] + s[1] + s[2] + s[3], q[0] + q[1] + q[2] + q[3], 8);
  return 0.5 * (ZQTX_Log2(2.0 * whole + kMaskFloor) + ZQTX_Log2(2.0 * quiet + kMaskFloor));
}

// Each block's weight of a plane (masking), rows x bw of them in block
// order: the logarithms a row at a time, their mean summed in block order
// whatever the threads.
template <typename T>
std::vector<float> BlockWeights(const T *plane, int w, int rows, int bw, double strength,
                                int threads) {
  std::vector<double> logs(size_t(rows) * bw);
  ENC_ForEachItem(threads, rows, [&](int by) {
    for (int bx = 0; bx < bw; bx++) logs[size_t(by) * bw + bx] = BlockBusyLog(plane, w, bx, by);
  });
  double mean = 0;
  for (double l : logs) mean += l;
  mean /= double(logs.size());
  std::vector<float> weights(logs.size());
  for (size_t i = 0; i < logs.size(); i++)
    weights[i] = float(std::min(kMaskMost, std::max(kMaskLeast, ZQTX_Exp2(strength * (logs[i] - mean)))));
  return weights;
}

// The rules of one block: lambda scaled by the block's weight. out holds a
// copy of base already: only what the weight changes is written.
void ScaleRules(const PosRule base[64], const ENC_PlaneSteps &st, double weight, PosRule out[64]) {
  for (int p = 0; p < 64; p++) {
    out[p].lambda = base[p].lambda * weight;
    out[p].floor_cost = out[p].spread + out[p].lambda * st.bits_nonzero;
  }
}

// Ringing on a flat ground: where a block holds a sharp stroke (a line of
// text, a thin branch) on an even ground, the error the stroke leaves is
// spread over the whole block, and on the even part it shows as dots and
// ripples the eye picks out at once, where on the stroke it is masked. The
// samples of such a ground weigh kGroundWeight times the others, and the
// block's values are chosen again on the weighted error (RefineWeighted).
// A sample is on an even ground when it and its neighbours in the block
// lie within kGroundTol of one another; a block has one when at least
// kGroundLeast of its samples are, and it spans at least kGroundSpan levels.
const float kGroundTol = 1.0f;
const int kGroundLeast = 8;
const float kGroundSpan = 32.0f;
const float kGroundWeight = 4.0f;

// True when the block in (its samples spanning span levels) has an even
// ground beside a stroke; wt then receives each sample's weight. The
// neighbourhoods' least and greatest samples a row, then a column, at a time.
bool FlatGround(const float *in, float span, float *wt) {
  if (span < kGroundSpan) return false;
  float lo[64], hi[64];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      const float *row = in + r * 8;
      float a = row[c], b = row[c];
      if (c > 0) a = std::min(a, row[c - 1]), b = std::max(b, row[c - 1]);
      if (c < 7) a = std::min(a, row[c + 1]), b = std::max(b, row[c + 1]);
      lo[r * 8 + c] = a;
      hi[r * 8 + c] = b;
    }
  int even = 0;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      float a = lo[r * 8 + c], b = hi[r * 8 + c];
      if (r > 0) a = std::min(a, lo[r * 8 + c - 8]), b = std::max(b, hi[r * 8 + c - 8]);
      if (r < 7) a = std::min(a, lo[r * 8 + c + 8]), b = std::max(b, hi[r * 8 + c + 8]);
      const bool flat = b - a <= kGroundTol;
      wt[r * 8 + c] = flat ? kGroundWeight : 1.0f;
      even += flat;
    }
  return even >= kGroundLeast;
}

// Passes that quantise a clamped block again towards its overshoot.
const int kClampPasses = 1;

// In a block on the picture's edge the outer line weighs more than the rest
// and the margin past the picture nothing. Starting from the choices made on
// the plain error, every position in turn tries its grid's neighbours (and
// 0) and keeps one that lowers the weighted error of the samples plus the
// rate; two sweeps.
void RefineWeighted(const float *in, const float *wt, const PosRule *rule, const ENC_PlaneSteps &st,
                    long *k, float *R) {
  const Basis2D &B = GetBasis2D();
  float back[64], err[64];
  ENC_InverseDCT(R, back);
  for (int i = 0; i < 64; i++) err[i] = back[i] - in[i];
  auto value = [&](int p, long kk) -> float {
    return kk ? float(kk * rule[p].e + rule[p].offset) : 0.0f;
  };
  double wmean = 0;
  for (int i = 0; i < 64; i++) wmean += wt[i];
  wmean /= 64;
  // A change d of the value at p moves the weighted error by
  // d^2 wbb[p] + 2 d web[p], with wbb[p] = sum(w b^2) and web[p] = sum(w e b):
  // both are transforms of the weights (with the basis squared) and of the
  // weighted error, the latter taken again only after a change.
  const Basis &C = GetBasis();
  float wbb[64], web[64], we[64], t[64];
  for (int y = 0; y < 8; y++)
    for (int v = 0; v < 8; v++) {
      float s = 0;
      for (int x = 0; x < 8; x++) s += wt[y * 8 + x] * C.c[v][x] * C.c[v][x];
      t[y * 8 + v] = s;
    }
  for (int u = 0; u < 8; u++)
    for (int v = 0; v < 8; v++) {
      float s = 0;
      for (int y = 0; y < 8; y++) s += C.c[u][y] * C.c[u][y] * t[y * 8 + v];
      wbb[u * 8 + v] = s;
    }
  bool stale = true;
  for (int sweep = 0; sweep < 2; sweep++) {
    bool changed = false;
    for (int p = 0; p < 64; p++) {
      const float *basis = B.b[p];
      if (stale) {
        for (int i = 0; i < 64; i++) we[i] = wt[i] * err[i];
        ENC_ForwardDCT(we, web);
        stale = false;
      }
      const PosRule &r = rule[p];
      long cands[3] = {k[p] - 1, k[p] + 1, 0};
      for (long c : cands) {
        if (c == k[p] || (p == 0 && c < 0)) continue;
        const float delta = value(p, c) - R[p];
        double gain = double(delta) * delta * wbb[p] + 2.0 * double(delta) * web[p];
        // The draw's spread lands on a non-zero value only.
        if (p > 0) gain += r.spread * wmean * (double(c != 0) - double(k[p] != 0));
        // The DC is coded as a difference from its neighbour's, which a
        // step up or down changes about as often for the better as for the worse.
        if (p > 0) gain += r.lambda * (ValueBits(st, c) - ValueBits(st, k[p]));
        if (gain < 0) {
          for (int i = 0; i < 64; i++) err[i] += delta * basis[i];
          R[p] = value(p, c);
          k[p] = c;
          changed = stale = true;
          break;
        }
      }
    }
    if (!changed) break;
  }
}

// Of the DC values dc + k * mult (k = -2 .. 2, none below 0), the one of
// least cost; another than dc only where it costs more than margin less.
template <typename Cost>
long LeastCostDC(long dc, long mult, double margin, Cost cost) {
  long best = dc;
  double best_cost = cost(dc);
  for (long k = -2; k <= 2; k++) {
    long c = dc + k * mult;
    if (k == 0 || c < 0) continue;
    double e = cost(c);
    if (e < best_cost - margin) {
      best_cost = e;
      best = c;
    }
  }
  return best;
}

// The DC of a block that holds no other value: the decoder writes the byte
// (c s + draw) / 8, truncated, at every sample, with the draw one of 0..s-1
// (none when c s is 0). The nearest average is not always the best then:
// with the targets in the middle of their bytes (a luma byte y is aimed at
// y + 1/2), a tie between two averages may be a choice between a value that
// always decodes y and one that decodes y + 1 for some draws. So the DC is
// the candidate near dc (in units of the file step s, moving by mult) with
// the least squared error of the truncated bytes, over every draw, weighted
// by wt when it is not null (the edge blocks' weights).
long FlatDC(const float *in, const float *wt, long dc, long mult, long s) {
  double n = 0, sum = 0, sum2 = 0;
  for (int i = 0; i < 64; i++) {
    double t = double(in[i]) - 0.5, w = wt ? double(wt[i]) : 1.0;
    n += w;
    sum += w * t;
    sum2 += w * t * t;
  }
  // The draws v .. v + draws - 1 fall on the bytes v / 8 .. (v + draws - 1) / 8,
  // eight values a byte.
  auto cost = [&](long c) {
    long v = c * s, draws = v ? s : 1, last = v + draws - 1;
    double e = 0;
    for (long b = v / 8; b <= last / 8; b++) {
      long k = std::min(last, 8 * b + 7) - std::max(v, 8 * b) + 1;
      double byte = double(b > 255 ? 255 : b);
      e += double(k) * (n * byte * byte - 2.0 * byte * sum + sum2);
    }
    return e / double(draws);
  };
  return LeastCostDC(dc, mult, 1e-9, cost);
}

// Block row by of the plane: its w / 8 blocks into coefs (the row's own
// part of the plane's coefficients), each DC but the first as the
// difference from the previous block's; the first is left for the caller
// (*first_dc, with *last_dc the last block's), since it follows the
// previous row's last block. Every block depends on its own samples alone.
template <typename T>
void QuantizeBlockRow(const T *plane, int w, int pw, int ph, const ENC_PlaneSteps &st,
                      const PosRule *plane_rule, const float *weights, bool grounds, int by,
                      int16_t *coefs, uint8_t *recon, long *first_dc, long *last_dc) {
  PosRule block_rule[64];
  std::copy(plane_rule, plane_rule + 64, block_rule);
  float in[64], X[64], R[64], back[64], ground_wt[64];
  long prev_dc = 0;  // the previous block's DC in units of the file step
  const double s0 = st.pos[0].s;
  // The blocks that hold the picture's last column and row (the margin
  // past them repeats the edge).
  const int last_bx = pw > 0 ? (pw - 1) / 8 : 0, last_by = ph > 0 ? (ph - 1) / 8 : 0;
  long first = 0;  // the first block's DC
  for (int bx = 0; bx < w / 8; bx++, coefs += 64) {
    const PosRule *rule = plane_rule;
    if (weights) {
      ScaleRules(plane_rule, st, double(weights[bx]), block_rule);
      rule = block_rule;
    }
    const bool edge = bx == 0 || by == 0 || bx == last_bx || by == last_by;
    float lo, hi;
    LoadBlock(plane, w, bx, by, in, &lo, &hi);
    const PosRule &d = rule[0];
    long dc_file = 0;
    // Quantises the block towards the samples src: the stored values, R,
    // and a bound on how far the rebuilt samples stray from src.
    auto quantise = [&](const float *src) {
      ENC_ForwardDCT(src, X);
      long dc = long(std::floor((X[0] - d.offset) / d.e + 0.5));
      if (dc < 0) dc = 0;
      dc_file = dc * d.mult;
      R[0] = dc_file ? float(dc_file * s0 + d.offset) : 0.0f;
      // Bounds on how far the rebuilt samples stray from the targets: each
      // basis function of a position other than 0 reaches at most 1/4, and
      // no sample strays further than the error's length (the transform is
      // orthonormal).
      double stray = std::fabs(X[0] - R[0]) / 8.0;
      double stray2 = (X[0] - R[0]) * (X[0] - R[0]);

      for (int p = 1; p < 64; p++) {
        const PosRule &sp = rule[p];
        double x = X[p];
        // No non-zero value can cost less than its spread and its first bits.
        if (x * x <= sp.floor_cost) {
          coefs[p] = 0;
          R[p] = 0.0f;
          stray += 0.25 * std::fabs(x);
          stray2 += x * x;
          continue;
        }
        double t = (x - sp.offset) / sp.e;
        long lo_k = long(std::floor(t)), cand[3] = {0, lo_k, lo_k + 1};
        long best = 0;
        double best_cost = x * x;
        for (long k : cand) {
          if (k == 0) continue;
          double r = k * sp.e + sp.offset;
          double cost = (x - r) * (x - r) + sp.spread + sp.lambda * ValueBits(st, k);
          if (cost < best_cost) {
            best_cost = cost;
            best = k;
          }
        }
        coefs[p] = int16_t(best * sp.mult);
        R[p] = best ? float(best * sp.e + sp.offset) : 0.0f;
        stray += 0.25 * std::fabs(x - R[p]);
        stray2 += (x - R[p]) * (x - R[p]);
      }
      stray = std::min(stray, std::sqrt(stray2));
      return stray;
    };
    double stray = quantise(in);

    // Where the rebuilt samples may reach past 0 or 255 the decoder's clamp
    // cuts the error on one side only, and the block's mean drifts: the DC
    // is chosen again on the clamped samples the decoder will write.
    const bool clamps = lo - 0.5 - stray < 0.0 || hi - 0.5 + stray >= 255.0;
    bool clamped = false;
    if (recon || clamps) {
      ENC_InverseDCT(R, back);
      // Unclamped, the nearest DC is the best already.
      for (int i = 0; i < 64 && clamps && !clamped; i++)
        clamped = back[i] < 0.0f || back[i] >= 256.0f;
    }
    // Past the clamp every value decodes alike: a sample that is to come
    // out 255 may be rebuilt anywhere above, and one that is to come out 0
    // anywhere below. The block is quantised again towards targets that
    // keep such overshoot, which frees the values for the other samples.
    float target[64];  // the samples aimed at: past a clamp, the overshoot kept
    for (int i = 0; i < 64; i++) target[i] = in[i];
    for (int pass = 0; pass < kClampPasses && clamped; pass++) {
      float src[64];
      for (int i = 0; i < 64; i++) {
        src[i] = in[i];
        if (in[i] >= 255.5f && back[i] > in[i]) src[i] = back[i];
        if (in[i] <= 0.5f && back[i] < in[i]) src[i] = back[i];
      }
      quantise(src);
      ENC_InverseDCT(R, back);
      for (int i = 0; i < 64; i++) target[i] = src[i];
    }
    if (clamped) {
      auto sse = [&](long c) {
        float shift = (c ? float(c * s0 + d.offset) : 0.0f) - R[0];
        shift /= 8.0f;
        double e2 = 0;
        for (int i = 0; i < 64; i++) {
          float v = std::floor(back[i] + shift);
          v = v < 0 ? 0 : (v > 255 ? 255 : v);
          double err = v - (in[i] - 0.5);
          e2 += err * err;
        }
        return e2;
      };
      long best = LeastCostDC(dc_file, d.mult, 0.0, sse);
      if (best != dc_file) {
        float shift = ((best ? float(best * s0 + d.offset) : 0.0f) - R[0]) / 8.0f;
        for (float &v : back) v += shift;
        dc_file = best;
      }
    }
    float wt[64];
    const bool ground = grounds && FlatGround(in, hi - lo, ground_wt);
    if (edge || ground) {
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
          const int py = by * 8 + r, px = bx * 8 + c;
          float wv = 1.0f;
          if (edge && (py >= ph || px >= pw)) wv = 0.0f;
          else if (edge && (py == 0 || px == 0 || py == ph - 1 || px == pw - 1))
            wv = float(st.edge_weight);
          wt[r * 8 + c] = ground ? wv * ground_wt[r * 8 + c] : wv;
        }
      long k[64];
      k[0] = dc_file / rule[0].mult;
      for (int p = 1; p < 64; p++) k[p] = coefs[p] / rule[p].mult;
      // A ground beside a clamped stroke keeps the stroke's overshoot.
      RefineWeighted(ground ? target : in, wt, rule, st, k, R);
      dc_file = k[0] * rule[0].mult;
      for (int p = 1; p < 64; p++) coefs[p] = int16_t(k[p] * rule[p].mult);
      if (recon) ENC_InverseDCT(R, back);
    }
    if (!clamped) {
      bool dc_only = true;
      for (int p = 1; p < 64 && dc_only; p++) dc_only = coefs[p] == 0;
      if (dc_only) {
        long best = FlatDC(in, edge || ground ? wt : nullptr, dc_file, d.mult, long(s0));
        if (best != dc_file) {
          R[0] = best ? float(best * s0 + d.offset) : 0.0f;
          if (recon) ENC_InverseDCT(R, back);
          dc_file = best;
        }
      }
    }
    if (bx == 0) first = dc_file;
    coefs[0] = int16_t(dc_file - prev_dc);
    prev_dc = dc_file;

    if (recon) {
      for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
          float s = std::floor(back[r * 8 + k]);
          recon[size_t(by * 8 + r) * w + bx * 8 + k] =
              uint8_t(s < 0 ? 0 : (s > 255 ? 255 : int(s)));
        }
    }
  }
  // Written once: the neighbouring rows' entries share the cache line.
  *first_dc = first;
  *last_dc = prev_dc;
}

template <typename T>
void QuantizePlane(const T *plane, int w, int h, int pw, int ph, const ENC_PlaneSteps &st,
                   int16_t *coefs, uint8_t *recon, int threads, bool even_grounds) {
  PosRule rule[64];
  MakeRules(st, rule);
  const int rows = h / 8, bw = w / 8;
  if (rows <= 0 || bw <= 0) return;
  std::vector<long> first(size_t(rows), 0), last(size_t(rows), 0);
  std::vector<float> weights;
  if (st.masking > 0) weights = BlockWeights(plane, w, rows, bw, st.masking, threads);
  ENC_ForEachItem(threads, rows, [&](int by) {
    QuantizeBlockRow(plane, w, pw, ph, st, rule,
                     weights.empty() ? nullptr : weights.data() + size_t(by) * bw, even_grounds, by,
                     coefs + size_t(by) * bw * 64, recon, &first[size_t(by)], &last[size_t(by)]);
  });
  // The DC predictor runs through the plane in block order: a row's first
  // DC follows the previous row's last.
  for (int by = 1; by < rows; by++)
    coefs[size_t(by) * bw * 64] = int16_t(first[size_t(by)] - last[size_t(by - 1)]);
}

}  // namespace

void ENC_QuantizePlane(const float *plane, int w, int h, int pw, int ph,
                       const ENC_PlaneSteps &st, int16_t *coefs, uint8_t *recon, int threads,
                       bool even_grounds) {
  QuantizePlane(plane, w, h, pw, ph, st, coefs, recon, threads, even_grounds);
}

void ENC_QuantizePlane(const uint8_t *plane, int w, int h, int pw, int ph,
                       const ENC_PlaneSteps &st, int16_t *coefs, uint8_t *recon, int threads,
                       bool even_grounds) {
  QuantizePlane(plane, w, h, pw, ph, st, coefs, recon, threads, even_grounds);
}

namespace {

// Bit p set where block c holds a value other than 0 at position p.
inline uint64_t NonZeroMask(const int16_t *c) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i zero = _mm_setzero_si128();
  uint64_t m = 0;
  for (int i = 0; i < 64; i += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + i + 8)), zero);
    m |= uint64_t(uint16_t(~_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << i;
  }
  return m;
#else
  uint64_t m = 0;
  for (int p = 0; p < 64; p++) m |= uint64_t(c[p] != 0) << p;
  return m;
#endif
}

// The position of the lowest bit set in m (m not 0).
inline int LowestBit(uint64_t m) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(m);
#else
  int p = 0;
  while (!(m & 1)) {
    m >>= 1;
    p++;
  }
  return p;
#endif
}

// Bits for v distinct values: the smallest d with 2^d >= v.
int DepthOf(int64_t v) {
  int d = 0;
  while ((int64_t(1) << d) < v) d++;
  return d;
}

}  // namespace

// A value moved in a block on the picture's edge counts this many times:
// the outer lines weigh more than the rest (kEdgeWeight).
constexpr double kEdgeMove = 4.0;

int64_t ENC_NarrowRanges(int16_t *const *planes, int count, int n, int across, int pw, int ph,
                         const ENC_PlaneSteps &steps, double model_bit_weight, int threads) {
  if (n <= 0 || count <= 0 || across <= 0 || model_bit_weight <= 0) return 0;
  const int last_x = std::max(pw - 1, 0) / 8, last_y = std::max(ph - 1, 0) / 8;
  auto on_edge = [&](int b) {
    int bx = b % across, by = b / across;
    return bx == 0 || by == 0 || bx >= last_x || by >= last_y;
  };
  const double blocks = double(n) * count;
  // The planes are walked block by block, every position at once, three
  // times (ranges, counts, moves): a walk a position at a time would read
  // each block's line of the cache 63 times over.
  int mult[64], shift[64], lo[64], hi[64];
  for (int p = 0; p < 64; p++) {
    shift[p] = steps.pos[p].shift;
    mult[p] = 1 << shift[p];
  }
  // Values in grid units u = value / mult (the quantiser keeps them
  // multiples), the quotient truncated towards zero as by division.
  auto unit = [&](int v, int p) { return (v + ((v >> 31) & (mult[p] - 1))) >> shift[p]; };
  // The blocks of all the planes in a row are shared among the threads in
  // parts, each with its own ranges and counts (whole numbers, added up
  // after in any order).
  const int64_t total = int64_t(n) * count;
  const int parts = int(std::max<int64_t>(1, std::min<int64_t>(threads, total / 4096)));
  auto walk = [&](int part, auto &&visit) {
    const int64_t g0 = total * part / parts, g1 = total * (part + 1) / parts;
    int k = int(g0 / n), b = int(g0 % n);
    for (int64_t g = g0; g < g1; g++) {
      visit(planes[k] + size_t(b) * 64, b);
      if (++b == n) {
        b = 0;
        k++;
      }
    }
  };
  // Truncated division never reverses an order: the range in grid units is
  // that of the stored values, divided.
  {
    std::vector<int16_t> vmin(size_t(parts) * 64, 0), vmax(size_t(parts) * 64, 0);
    ENC_ForEachItem(threads, parts, [&](int part) {
      int16_t *mn = &vmin[size_t(part) * 64], *mx = &vmax[size_t(part) * 64];
      walk(part, [&](const int16_t *c, int) {
        for (int p = 0; p < 64; p++) {
          mn[p] = c[p] < mn[p] ? c[p] : mn[p];
          mx[p] = c[p] > mx[p] ? c[p] : mx[p];
        }
      });
    });
    for (int p = 0; p < 64; p++) {
      int16_t a = 0, z = 0;
      for (int part = 0; part < parts; part++) {
        a = std::min(a, vmin[size_t(part) * 64 + p]);
        z = std::max(z, vmax[size_t(part) * 64 + p]);
      }
      lo[p] = p ? unit(a, p) : 0;
      hi[p] = p ? unit(z, p) : 0;
    }
  }
  int depth[64] = {0};
  // Per position: the blocks at each grid value, an edge block counted
  // kEdgeMove times (whole numbers, so the sums are exact), then the
  // prefix sums.
  static_assert(kEdgeMove == 4.0, "edge blocks are counted in whole numbers");
  std::vector<std::vector<uint32_t>> tally(size_t(parts) * 64);
  std::vector<double> cnt[64];
  for (int p = 1; p < 64; p++) {
    depth[p] = DepthOf(int64_t(hi[p] - lo[p]) * mult[p] + 1);
    if (depth[p] > 0)
      for (int part = 0; part < parts; part++)
        tally[size_t(part) * 64 + p].assign(size_t(hi[p] - lo[p] + 1), 0);
  }
  // Most values are 0: the walk visits the others (at positions that have
  // a depth), and each position's count at 0 is what is left of the
  // blocks' whole weight.
  uint64_t active = 0;
  for (int p = 1; p < 64; p++)
    if (depth[p] > 0) active |= uint64_t(1) << p;
  std::vector<uint32_t> others(size_t(parts) * 64, 0);
  std::vector<uint64_t> whole(size_t(parts), 0);
  ENC_ForEachItem(threads, parts, [&](int part) {
    std::vector<uint32_t> *t = &tally[size_t(part) * 64];
    uint32_t *o = &others[size_t(part) * 64];
    uint64_t sum = 0;
    walk(part, [&](const int16_t *c, int b) {
      const uint32_t weight = on_edge(b) ? 4 : 1;
      sum += weight;
      for (uint64_t m = NonZeroMask(c) & active; m; m &= m - 1) {
        const int p = LowestBit(m);
        t[p][size_t(unit(c[p], p) - lo[p])] += weight;
        o[p] += weight;
      }
    });
    whole[size_t(part)] = sum;
  });
  for (int part = 1; part < parts; part++) {
    whole[0] += whole[size_t(part)];
    for (int p = 1; p < 64; p++) {
      if (depth[p] == 0) continue;
      others[size_t(p)] += others[size_t(part) * 64 + p];
      std::vector<uint32_t> &into = tally[size_t(p)], &from = tally[size_t(part) * 64 + p];
      for (size_t i = 0; i < into.size(); i++) into[i] += from[i];
    }
  }
  std::vector<std::vector<uint32_t>> &sums = tally;  // the first 64 tallies hold the sums
  for (int p = 1; p < 64; p++)
    if (depth[p] > 0) sums[size_t(p)][size_t(-lo[p])] += uint32_t(whole[0] - others[size_t(p)]);
  for (int p = 1; p < 64; p++) {
    if (depth[p] == 0) continue;
    cnt[p].assign(sums[size_t(p)].size() + 1, 0.0);
    for (size_t i = 0; i < sums[size_t(p)].size(); i++) cnt[p][i + 1] = double(sums[size_t(p)][i]);
  }
  std::vector<std::vector<uint32_t>>().swap(tally);
  int64_t saved = 0;
  int new_lo[64], new_hi[64];
  bool narrowed[64] = {false};
  std::vector<double> s1, s2;  // prefix sums over the grid: u, u^2
  for (int p = 1; p < 64; p++) {
    if (depth[p] == 0) continue;
    const ENC_Step &sp = steps.pos[p];
    const int lo_p = lo[p], hi_p = hi[p], depth_p = depth[p];
    const int span = hi_p - lo_p + 1;
    std::vector<double> &cn = cnt[p];
    s1.assign(size_t(span) + 1, 0.0);
    s2.assign(size_t(span) + 1, 0.0);
    for (int i = 1; i <= span; i++) {
      double u = double(lo_p + i - 1), c = cn[size_t(i)];
      s1[size_t(i)] = s1[size_t(i) - 1] + c * u;
      s2[size_t(i)] = s2[size_t(i) - 1] + c * u * u;
      cn[size_t(i)] += cn[size_t(i) - 1];
    }
    // Squared grid steps moved when every value is pulled into [a, a + w].
    auto moved = [&](int a, int w) {
      // Prefix ends: the values below a, and those up to a + w.
      int ia = a - lo_p, ib = std::min(a + w - lo_p + 1, span);
      double below = a * a * cn[size_t(ia)] - 2.0 * a * s1[size_t(ia)] + s2[size_t(ia)];
      double h = a + w;
      double nc = cn[size_t(span)] - cn[size_t(ib)], n1 = s1[size_t(span)] - s1[size_t(ib)],
             n2 = s2[size_t(span)] - s2[size_t(ib)];
      return below + (n2 - 2.0 * h * n1 + h * h * nc);
    };
    const double unit = double(mult[p]) * sp.s;  // one grid step in the decoder's units
    const double bit_worth = model_bit_weight * steps.lambda[p];
    double best_cost = 0;
    int best_depth = depth_p, best_a = lo_p, best_w = hi_p - lo_p;
    for (int d = depth_p - 1; d >= 0; d--) {
      const int w = int(((int64_t(1) << d) - 1) / mult[p]);  // widest window in grid units
      if (w < 0) break;
      double least = -1;
      int at = 0;
      for (int a = std::max(lo_p, -w); a <= 0; a++) {  // the window holds 0
        double m = moved(a, w);
        if (least < 0 || m < least) {
          least = m;
          at = a;
        }
      }
      if (least < 0) break;
      double cost = least * unit * unit - double(depth_p - d) * blocks * bit_worth;
      if (cost < best_cost) {
        best_cost = cost;
        best_depth = d;
        best_a = at;
        best_w = w;
      }
      // A window that already moves more than all the bits could pay stops the search.
      if (least * unit * unit > double(depth_p) * blocks * bit_worth) break;
    }
    if (best_depth == depth_p) continue;
    narrowed[p] = true;
    new_lo[p] = best_a;
    new_hi[p] = best_a + best_w;
    saved += int64_t(depth_p - best_depth) * n * count;
  }
  if (saved == 0) return 0;
  // A 0 lies in every window.
  uint64_t moving = 0;
  for (int p = 1; p < 64; p++)
    if (narrowed[p]) moving |= uint64_t(1) << p;
  ENC_ForEachItem(threads, parts, [&](int part) {
    walk(part, [&](int16_t *c, int) {
      for (uint64_t m = NonZeroMask(c) & moving; m; m &= m - 1) {
        const int p = LowestBit(m);
        int u = unit(c[p], p);
        if (u < new_lo[p]) c[p] = int16_t(new_lo[p] * mult[p]);
        if (u > new_hi[p]) c[p] = int16_t(new_hi[p] * mult[p]);
      }
    });
  });
  return saved;
}
