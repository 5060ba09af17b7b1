#include "encoder/quantise.h"

#include <cmath>

namespace {

struct Basis {
  float c[8][8];  // c[u][x] = c(u) cos((2x + 1) u pi / 16)
};

bool FillBasis(Basis *b) {
  const double pi = 3.141592653589793;
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++)
      b->c[u][x] = float((u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16));
  return true;
}

const Basis &GetBasis() {
  static Basis basis;
  static const bool filled = FillBasis(&basis);
  (void)filled;
  return basis;
}

struct Log2Table {
  float of[256];
};

bool FillLog2(Log2Table *t) {
  t->of[0] = 0;
  for (int m = 1; m < 256; m++) t->of[m] = float(std::log2(double(m)));
  return true;
}

// Extra bits a value of magnitude k costs over a zero, roughly.
inline double ValueBits(const ENC_PlaneSteps &st, long k) {
  static Log2Table table;
  static const bool filled = FillLog2(&table);
  (void)filled;
  if (k == 0) return 0.0;
  long m = k < 0 ? -k : k;
  return st.bits_nonzero + 2.0 * (m < 256 ? double(table.of[m]) : std::log2(double(m)));
}

}  // namespace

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

ENC_Step ENC_ChooseStep(double e) {
  if (!(e >= 1.0)) e = 1.0;
  if (e > 16384.0) e = 16384.0;
  // High-rate model: error (s 2^j)^2 / 12 plus the draw's spread, rate
  // -log2(s 2^j) bits; the slope that makes e itself best without a draw is
  // e^2 ln 2 / 6. Each of the j low bits is coded in every block although it
  // is always 0: it costs the coder its time and a little rate, while the
  // draw's spread lands only on the values that are not zero, rare at the
  // higher positions. A low bit is weighed as a tenth of a coded bit, which
  // measured best on the reference photos and cuts the coder's work.
  double slope = e * e * std::log(2.0) / 6.0;
  const double low_bit = 0.1 * slope;
  ENC_Step best{};
  double best_cost = 0;
  bool first = true;
  for (int shift = 0; shift <= 12; shift++) {
    for (int s = 1; s <= 64; s++) {
      double eff = double(s) * double(1 << shift);
      if (eff > 2.0 * e + 1.0) break;
      double cost =
          (eff * eff + double(s) * s - 1.0) / 12.0 - slope * std::log2(eff) + low_bit * shift;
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

void ENC_MakePlaneSteps(float quality, bool luma, bool halved, ENC_PlaneSteps *out) {
  double q = quality;
  if (!(q >= 0.0)) q = 0.0;
  if (q > 1.0) q = 1.0;
  // The effective step falls from 256 at quality 0 to 1 at quality 1,
  // strictly, so size and fidelity both grow with the quality.
  double base = std::exp2(8.0 * std::pow(1.0 - q, 0.55));
  // Chroma at full size has four samples where halved chroma has one: each
  // weighs less in the picture, and coarser steps pay (measured on the RD
  // corpus; halved chroma is best a little finer than luma).
  double scale = luma ? 1.0 : (halved ? 0.7 : 1.3);
  for (int p = 0; p < 64; p++) {
    int u = p >> 3, v = p & 7;
    double e = base * scale * (1.0 + 0.08 * (u + v));
    if (p == 0) e = base * scale * 0.8;
    out->pos[p] = ENC_ChooseStep(e);
    out->lambda[p] = 0.12 * out->pos[p].e * out->pos[p].e;
  }
  out->bits_nonzero = 2.0;
}

void ENC_QuantizePlane(const float *plane, int w, int h, const ENC_PlaneSteps &st,
                       int16_t *coefs, uint8_t *recon) {
  float in[64], X[64], R[64], back[64];
  long prev_dc = 0;  // the previous block's DC in units of the effective step
  const ENC_Step &d = st.pos[0];
  double floor_cost[64];
  for (int p = 0; p < 64; p++) floor_cost[p] = st.pos[p].spread + st.lambda[p] * st.bits_nonzero;
  for (int by = 0; by < h / 8; by++) {
    for (int bx = 0; bx < w / 8; bx++, coefs += 64) {
      for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) in[r * 8 + k] = plane[size_t(by * 8 + r) * w + bx * 8 + k];
      ENC_ForwardDCT(in, X);

      long dc = long(std::floor((X[0] - d.offset) / d.e + 0.5));
      if (dc < 0) dc = 0;
      coefs[0] = int16_t((dc - prev_dc) * (1L << d.shift));
      prev_dc = dc;
      R[0] = dc ? float(dc * d.e + d.offset) : 0.0f;

      for (int p = 1; p < 64; p++) {
        const ENC_Step &sp = st.pos[p];
        double x = X[p];
        // No non-zero value can cost less than its spread and its first bits.
        if (x * x <= floor_cost[p]) {
          coefs[p] = 0;
          R[p] = 0.0f;
          continue;
        }
        double t = (x - sp.offset) / sp.e;
        long lo = long(std::floor(t)), cand[3] = {0, lo, lo + 1};
        long best = 0;
        double best_cost = x * x;
        for (long k : cand) {
          if (k == 0) continue;
          double r = k * sp.e + sp.offset;
          double cost = (x - r) * (x - r) + sp.spread + st.lambda[p] * ValueBits(st, k);
          if (cost < best_cost) {
            best_cost = cost;
            best = k;
          }
        }
        coefs[p] = int16_t(best * (1L << sp.shift));
        R[p] = best ? float(best * sp.e + sp.offset) : 0.0f;
      }

      if (recon) {
        ENC_InverseDCT(R, back);
        for (int r = 0; r < 8; r++)
          for (int k = 0; k < 8; k++) {
            float s = std::floor(back[r * 8 + k]);
            recon[size_t(by * 8 + r) * w + bx * 8 + k] =
                uint8_t(s < 0 ? 0 : (s > 255 ? 255 : int(s)));
          }
      }
    }
  }
}
