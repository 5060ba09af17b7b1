#include "encoder/encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "encoder/color_choice.h"
#include "encoder/flat_colour.h"
#include "encoder/parallel.h"
#include "encoder/quantise.h"
#include "entropy/alpha_coder.h"
#include "entropy/coef_coder.h"
#include "support/error.h"
#include "support/threads.h"
#include "transform/prepare.h"

namespace {

// Rows of a plane per item of work shared among the threads.
const int kBand = 8;
// Samples of a row the targets take at a time (their scratch is on the stack).
const int kChunk = 256;

// Runs work(first, end) over the bands of rows 0 .. rows - 1 on the threads.
template <typename Work>
void ForEachBand(int threads, int rows, Work work) {
  ENC_ForEachItem(threads, (rows + kBand - 1) / kBand, [&](int i) {
    int first = i * kBand, end = first + kBand < rows ? first + kBand : rows;
    work(first, end);
  });
}

// The pixel at column x of row y, rows counted from the bottom, in a band
// of rows of the source (each stage below takes its bands' rows from src).
inline const uint8_t *Pixel(const ZQTX_Band &px, int x, int y) { return px.Pixel(x, y); }

// Fills the margin of a w x h plane past its first pw columns and ph rows
// with the nearest sample of that area.
template <typename T>
void RepeatEdges(T *plane, int w, int h, int pw, int ph) {
  if (pw <= 0 || ph <= 0) return;
  for (int r = 0; r < ph; r++) {
    T *row = plane + size_t(r) * w;
    for (int k = pw; k < w; k++) row[k] = row[pw - 1];
  }
  for (int r = ph; r < h; r++) memcpy(plane + size_t(r) * w, plane + size_t(ph - 1) * w, w * sizeof(T));
}

// Pixels that share a chroma sample and reach the clamps: the mean colour's
// chroma is then not the best for them, since the decoder's clamp forgives
// every error past 0 or 255, and the luma, one per pixel, can make up only
// for what the clamps let through.
const int kPinned = 4;

bool MixedGroup(const uint8_t *const *g, int n) {
  for (int i = 1; i < n; i++)
    for (int c = 0; c < 3; c++) {
      int d = g[i][c] - g[0][c];
      if (d > 24 || d < -24) return true;
    }
  return false;
}

int GroupError(const ENC_ColorTables &t, const uint8_t *const *g, int n, int u, int v) {
  int sum = 0;
  for (int i = 0; i < n; i++) {
    int e;
    ENC_BestLuma(t, u, v, g[i][0], g[i][1], g[i][2], &e);
    sum += e;
  }
  return sum;
}

// Moves the chroma bytes from the mean colour's by halving steps in U and V
// while the group's error with its best lumas falls; the targets are then
// the middle of the bytes found.
void ClampedChroma(const uint8_t *const *g, int n, double *uq, double *vq) {
  const ENC_ColorTables &t = ENC_GetColorTables();
  auto byte = [](double x) { int b = int(std::floor(x)); return b < 0 ? 0 : (b > 255 ? 255 : b); };
  int u = byte(*uq), v = byte(*vq);
  int best = GroupError(t, g, n, u, v), start = best;
  for (int step = 16; step >= 1; step /= 2) {
    bool moved = true;
    while (moved) {
      moved = false;
      const int du[4] = {step, -step, 0, 0}, dv[4] = {0, 0, step, -step};
      for (int d = 0; d < 4; d++) {
        int uu = u + du[d], vv = v + dv[d];
        if (uu < 0 || uu > 255 || vv < 0 || vv > 255) continue;
        int e = GroupError(t, g, n, uu, vv);
        if (e < best) {
          best = e;
          u = uu;
          v = vv;
          moved = true;
        }
      }
    }
  }
  if (best < start) {
    *uq = u + 0.5;
    *vq = v + 0.5;
  }
}

// Chroma targets of the coded geometry: one sample per pixel, or per 2 x 2
// pixels when halved, averaged over the picture's own pixels only. Each
// sample depends on its own pixels alone.
//
// neutral marks the samples whose pixels are all white or all black (within
// kPinned of the clamps), for ChromaFineness.
void ChromaTargets(const ZQTX_Image *img, const ZQTX_PixelSource &src, bool halved, int threads,
                   float *ut, float *vt, uint8_t *neutral) {
  int f = halved ? 2 : 1;
  int cw = img->chroma_width, ch = img->chroma_height;
  int pw = (img->width + f - 1) / f, ph = (img->height + f - 1) / f;
  ForEachBand(threads, ph, [&](int first, int end) {
    ZQTX_BandBuffer buf;
    const ZQTX_Band px = src.Band(first * f, std::min(end * f, img->height), &buf);
    if (!px) return;
    // A row at a time, kChunk samples at a time, in three steps: the sums
    // of each sample's pixels; the solve, the same arithmetic for every
    // sample (so that it runs several samples at once); then the groups
    // that reach the clamps.
    int32_t sr[kChunk], sg[kChunk], sb[kChunk], sn[kChunk];
    double uo[kChunk], vo[kChunk];
    int pinned[kChunk];
    for (int r = first; r < end; r++) {
      uint8_t *nrow = neutral + size_t(r) * cw;
      float *urow = ut + size_t(r) * cw, *vrow = vt + size_t(r) * cw;
      // Samples whose f x f pixels all lie in the picture (unrolled below).
      const int whole = f == 1 || r * f + 1 < img->height ? img->width / f : 0;
      const uint8_t *a = Pixel(px, 0, r * f), *b = Pixel(px, 0, std::min(r * f + f - 1, img->height - 1));
      for (int k0 = 0; k0 < pw; k0 += kChunk) {
        const int m = std::min(kChunk, pw - k0);
        int np = 0;
        auto mark = [&](int i, int n, int lo, int hi) {
          sn[i] = n;
          if (n > 1 && (lo <= kPinned || hi >= 255 - kPinned)) pinned[np++] = i;
          nrow[k0 + i] = uint8_t(lo >= 255 - kPinned || hi <= kPinned);
        };
        auto lo3 = [](const uint8_t *p) { return std::min(std::min(p[0], p[1]), p[2]); };
        auto hi3 = [](const uint8_t *p) { return std::max(std::max(p[0], p[1]), p[2]); };
        int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
        // Halved, four samples at a time: the 2 x 2 sums of each channel in
        // 16 bits, the least and greatest channel over the group's pixels
        // as bytes (alpha set to a value that never wins).
        if (f == 2) {
          const __m128i zero = _mm_setzero_si128();
          const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
          for (; i + 4 <= m && k0 + i + 4 <= whole; i += 4) {
            const uint8_t *p = a + 8 * (k0 + i), *q = b + 8 * (k0 + i);
            uint16_t sum[16];
            uint8_t least[32], most[32];
            for (int h = 0; h < 2; h++) {
              const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * h));
              const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 16 * h));
              // Per 16-bit lane: the two rows' pixels added, then the pixel
              // pairs (lanes 0..3 of each half) added.
              const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
              const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
              _mm_storeu_si128(reinterpret_cast<__m128i *>(sum + 8 * h),
                               _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)),
                                                  _mm_add_epi16(hi, _mm_srli_si128(hi, 8))));
              // Least: rows, then the pixel pairs, then the three channels.
              __m128i mn = _mm_or_si128(_mm_min_epu8(x, y), alpha);
              mn = _mm_min_epu8(mn, _mm_srli_epi64(mn, 32));
              mn = _mm_min_epu8(mn, _mm_srli_epi32(mn, 8));
              mn = _mm_min_epu8(mn, _mm_srli_epi32(mn, 16));
              __m128i mx = _mm_andnot_si128(alpha, _mm_max_epu8(x, y));
              mx = _mm_max_epu8(mx, _mm_srli_epi64(mx, 32));
              mx = _mm_max_epu8(mx, _mm_srli_epi32(mx, 8));
              mx = _mm_max_epu8(mx, _mm_srli_epi32(mx, 16));
              _mm_storeu_si128(reinterpret_cast<__m128i *>(least + 16 * h), mn);
              _mm_storeu_si128(reinterpret_cast<__m128i *>(most + 16 * h), mx);
            }
            for (int j = 0; j < 4; j++) {
              sr[i + j] = sum[4 * j];
              sg[i + j] = sum[4 * j + 1];
              sb[i + j] = sum[4 * j + 2];
              mark(i + j, 4, least[8 * j], most[8 * j]);
            }
          }
        }
#endif
        for (; i < m && k0 + i < whole; i++) {
          if (f == 1) {
            const uint8_t *p = a + 4 * (k0 + i);
            sr[i] = p[0];
            sg[i] = p[1];
            sb[i] = p[2];
            mark(i, 1, lo3(p), hi3(p));
            continue;
          }
          const uint8_t *p = a + 8 * (k0 + i), *q = b + 8 * (k0 + i);
          sr[i] = p[0] + p[4] + q[0] + q[4];
          sg[i] = p[1] + p[5] + q[1] + q[5];
          sb[i] = p[2] + p[6] + q[2] + q[6];
          int lo = std::min(std::min(lo3(p), lo3(p + 4)), std::min(lo3(q), lo3(q + 4)));
          int hi = std::max(std::max(hi3(p), hi3(p + 4)), std::max(hi3(q), hi3(q + 4)));
          mark(i, 4, lo, hi);
        }
        for (; i < m; i++) {
          const int k = k0 + i;
          int n = 0, tr = 0, tg = 0, tb = 0, lo = 255, hi = 0;
          for (int dr = 0; dr < f; dr++) {
            int y = r * f + dr;
            if (y >= img->height) break;
            for (int dk = 0; dk < f; dk++) {
              int x = k * f + dk;
              if (x >= img->width) break;
              const uint8_t *p = Pixel(px, x, y);
              tr += p[0];
              tg += p[1];
              tb += p[2];
              for (int c = 0; c < 3; c++) {
                lo = p[c] < lo ? p[c] : lo;
                hi = p[c] > hi ? p[c] : hi;
              }
              n++;
            }
          }
          sr[i] = tr;
          sg[i] = tg;
          sb[i] = tb;
          mark(i, n, lo, hi);
        }
        // The solve is linear: the mean of the pixels' U and V is that of
        // their mean colour, one solve per sample. The decoder's inverse
        // transform truncates: aim half a byte higher. The luma, chosen
        // last, makes up for what the chroma bytes miss.
        for (i = 0; i < m; i++) {
          double Y, U, V, n = double(sn[i]);
          ENC_SolveYUV(double(sr[i]) / n + 0.5, double(sg[i]) / n + 0.5,
                       double(sb[i]) / n + 0.5, &Y, &U, &V);
          uo[i] = U + 128.5;
          vo[i] = V + 128.5;
        }
        for (int j = 0; j < np; j++) {
          const int k = k0 + pinned[j];
          const uint8_t *group[4];
          int n = 0;
          for (int dr = 0; dr < f && r * f + dr < img->height; dr++)
            for (int dk = 0; dk < f && k * f + dk < img->width; dk++)
              group[n++] = Pixel(px, k * f + dk, r * f + dr);
          if (MixedGroup(group, n)) ClampedChroma(group, n, &uo[pinned[j]], &vo[pinned[j]]);
        }
        for (i = 0; i < m; i++) {
          urow[k0 + i] = float(uo[i]);
          vrow[k0 + i] = float(vo[i]);
        }
      }
    }
  });
  RepeatEdges(ut, cw, ch, pw, ph);
  RepeatEdges(vt, cw, ch, pw, ph);
}

// White or black pixels decode exactly only with neutral chroma: the luma is
// at its clamp already, so any tint the quantised chroma leaves on them takes
// from a channel and nothing gives it back, and their errors all fall on one
// side. Where many of them share chroma blocks with colours (coloured text
// and lines on white, say), halved chroma is coded finer, which leaves less
// tint: the share of the picture's chroma samples that are neutral in such a
// block, from 5% (none finer; photographs stay below) to 30% (the finest).
double ChromaFineness(const ZQTX_Image *img, bool halved, const uint8_t *neutral) {
  if (!halved) return 0.0;
  const int f = 2;
  const int cw = img->chroma_width;
  const int pw = (img->width + f - 1) / f, ph = (img->height + f - 1) / f;
  if (pw <= 0 || ph <= 0) return 0.0;
  uint64_t at_risk = 0;
  for (int by = 0; by * 8 < ph; by++)
    for (int bx = 0; bx * 8 < pw; bx++) {
      int n = 0, marked = 0;
      for (int r = 8 * by; r < std::min(8 * by + 8, ph); r++)
        for (int k = 8 * bx; k < std::min(8 * bx + 8, pw); k++, n++)
          marked += neutral[size_t(r) * cw + k];
      if (marked < n) at_risk += uint64_t(marked);
    }
  double share = double(at_risk) / (double(pw) * double(ph));
  return std::min(1.0, std::max(0.0, (share - 0.05) / 0.25));
}

// Luma targets: for every pixel the byte that decodes nearest its colour
// with the chroma the decoder is expected to hold there (the quantiser aims
// at the byte's middle).
void LumaTargets(const ZQTX_Image *img, const ZQTX_PixelSource &src, const uint8_t *udec,
                 const uint8_t *vdec, bool halved, int threads, uint8_t *yt) {
  const ENC_ColorTables &t = ENC_GetColorTables();
  int lw = img->luma_width;
  const int width = img->width, shift = halved ? 1 : 0;
  const int cols = (width + shift) >> shift;  // chroma samples a row uses
  ForEachBand(threads, img->height, [&](int first, int end) {
    ZQTX_BandBuffer buf;
    const ZQTX_Band px = src.Band(first, end, &buf);
    if (!px) return;
    // Per pixel, kChunk chroma samples at a time (each sample's values
    // repeated for the pixels it covers), what ENC_BestLuma finds from its
    // tables: the sum of the three offsets, and the lumas whose neighbours
    // keep every channel off the clamps (there the rounded mean is the
    // answer).
    int16_t base[2 * kChunk], ylo[2 * kChunk], yhi[2 * kChunk];
    // A chunk of columns at a time down the band's rows, so that the rows
    // sharing a chroma row (halved, two) share its values too.
    for (int k0 = 0; k0 < cols; k0 += kChunk) {
      const int m = std::min(kChunk, cols - k0);
      for (int y = first; y < end; y++) {
        const uint8_t *row = Pixel(px, 0, y);
        uint8_t *out = yt + size_t(y) * lw;
        // The chroma bytes the decoder rebuilds for this row (none: neutral).
        const size_t c = size_t(y >> shift) * img->chroma_width;
        const uint8_t *ur = udec ? udec + c : nullptr, *vr = vdec ? vdec + c : nullptr;
        if (y == first || (y >> shift) != ((y - 1) >> shift)) {
          for (int i = 0; i < m; i++) {
            const int u = ur ? ur[k0 + i] : 128, v = vr ? vr[k0 + i] : 128;
            const int dr = t.dr[v], dg = t.dg[u * 256 + v], db = t.db[u];
            const int lo = std::min(std::min(dr, dg), db), hi = std::max(std::max(dr, dg), db);
            const int16_t b = int16_t(dr + dg + db), l = int16_t(std::max(0, 1 - lo)),
                          h = int16_t(std::min(255, 254 - hi));
            const int j = i << shift;
            base[j] = b;
            ylo[j] = l;
            yhi[j] = h;
            if (shift) {
              base[j + 1] = b;
              ylo[j + 1] = l;
              yhi[j + 1] = h;
            }
          }
        }
        const int x0 = k0 << shift, x1 = std::min(width, (k0 + m) << shift);
        // y0 = round(sum / 3) = floor((2 sum + 3) / 6), the numerator made
        // positive first (the offsets are within -255 .. 255, so it stays
        // within 0 .. 9063).
        auto fix = [&](int x) {
          const uint8_t *p = row + 4 * x;
          const int i = (x - x0) >> shift;
          const int u = ur ? ur[k0 + i] : 128, v = vr ? vr[k0 + i] : 128;
          int e;
          out[x] = uint8_t(ENC_BestLuma(t, u, v, p[0], p[1], p[2], &e));
        };
        int x = x0;
#if defined(__SSE2__) || defined(_M_X64)
        // Eight pixels at a time; floor(n / 6) = (n * 10923) >> 16 for
        // these n. The pixels off the quick path are done one by one.
        const __m128i bytes = _mm_set1_epi32(0xFF), k6003 = _mm_set1_epi16(6003),
                      k10923 = _mm_set1_epi16(10923), k1000 = _mm_set1_epi16(1000);
        for (; x + 8 <= x1; x += 8) {
          const uint8_t *p = row + 4 * x;
          __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
          __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
          auto sum3 = [&](__m128i v) {
            return _mm_add_epi32(_mm_add_epi32(_mm_and_si128(v, bytes),
                                               _mm_and_si128(_mm_srli_epi32(v, 8), bytes)),
                                 _mm_and_si128(_mm_srli_epi32(v, 16), bytes));
          };
          const __m128i sum = _mm_packs_epi32(sum3(a), sum3(b));
          const int j = x - x0;
          const __m128i bs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + j));
          const __m128i n = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(sum, bs), 1), k6003);
          const __m128i y0 = _mm_sub_epi16(_mm_mulhi_epu16(n, k10923), k1000);
          const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ylo + j));
          const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(yhi + j));
          const __m128i off = _mm_or_si128(_mm_cmpgt_epi16(lo, y0),
                                           _mm_cmpgt_epi16(y0, hi));
          _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(y0, y0));
          const int mask = _mm_movemask_epi8(_mm_packs_epi16(off, off)) & 0xFF;
          for (int q = 0; mask && q < 8; q++)
            if (mask >> q & 1) fix(x + q);
        }
#endif
        for (; x < x1; x++) {
          const uint8_t *p = row + 4 * x;
          const int j = x - x0;
          const int num = 2 * (p[0] + p[1] + p[2] - base[j]) + 3;
          const int y0 = (num + 6000) / 6 - 1000;
          if (y0 >= ylo[j] && y0 <= yhi[j])
            out[x] = uint8_t(y0);
          else
            fix(x);
        }
      }
    }
  });
  RepeatEdges(yt, lw, img->luma_height, img->width, img->height);
}

// Alpha rounded to the nearest of the sixteen levels the format keeps; true
// when any pixel ends below fully opaque. An opaque picture (every alpha at
// 247 or above) needs no plane, and is only read.
bool AlphaPlane(const ZQTX_Image *img, const ZQTX_PixelSource &src, int threads, uint8_t *a) {
  std::atomic<bool> translucent{false};
  ForEachBand(threads, img->height, [&](int first, int end) {
    if (translucent.load(std::memory_order_relaxed)) return;
    ZQTX_BandBuffer buf;
    const ZQTX_Band px = src.Band(first, end, &buf);
    if (!px) return;
    for (int y = first; y < end; y++) {
      const uint8_t *row = Pixel(px, 0, y);
      uint8_t least = 255;
      int x = 0;
#if defined(__SSE2__) || defined(_M_X64)
      // Four pixels at a time, the colour bytes set to 255 first.
      const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
      __m128i m = _mm_set1_epi8(char(-1));
      for (; x + 4 <= img->width; x += 4)
        m = _mm_min_epu8(m, _mm_or_si128(colour, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                     row + 4 * x))));
      uint8_t lanes[16];
      _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), m);
      for (int k = 0; k < 16; k++) least = std::min(least, lanes[k]);
#endif
      for (; x < img->width; x++) least = std::min(least, row[4 * x + 3]);
      if (least < 247) {
        translucent.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  if (!translucent.load()) return false;
  int lw = img->luma_width;
  ForEachBand(threads, img->height, [&](int first, int end) {
    ZQTX_BandBuffer buf;
    const ZQTX_Band px = src.Band(first, end, &buf);
    if (!px) return;
    for (int y = first; y < end; y++)
      for (int x = 0; x < img->width; x++)
        a[size_t(y) * lw + x] = uint8_t(17 * ((Pixel(px, x, y)[3] + 8) / 17));
  });
  RepeatEdges(a, lw, img->luma_height, img->width, img->height);
  return true;
}

// The bases and depths of a plane group (count planes of nb blocks sharing
// them), then every value rebased: a part of the blocks at a time on the
// threads, the parts' ranges folded together in between (the least and
// greatest are the same however the blocks are split).
void BaseDepthAndRebase(int16_t *const *planes, int count, int nb, int threads, int16_t *bases,
                        uint8_t *depths) {
  const int parts = std::max(1, std::min(threads, nb / 2048));
  std::vector<int32_t> mins(size_t(parts) * 64, 32767), maxs(size_t(parts) * 64, -32768);
  auto range = [&](int part, int *b0, int *b1) {
    *b0 = int(int64_t(nb) * part / parts);
    *b1 = int(int64_t(nb) * (part + 1) / parts);
  };
  ENC_ForEachItem(threads, parts, [&](int part) {
    int b0, b1;
    range(part, &b0, &b1);
    for (int k = 0; k < count; k++)
      DCT_RangeBlocks2(planes[k] + size_t(b0) * 64, b1 - b0, &mins[size_t(part) * 64],
                       &maxs[size_t(part) * 64]);
  });
  for (int part = 1; part < parts; part++)
    for (int k = 0; k < 64; k++) {
      mins[size_t(k)] = std::min(mins[size_t(k)], mins[size_t(part) * 64 + k]);
      maxs[size_t(k)] = std::max(maxs[size_t(k)], maxs[size_t(part) * 64 + k]);
    }
  DCT_BaseDepthFromRange(mins.data(), maxs.data(), bases, depths);
  ENC_ForEachItem(threads, parts, [&](int part) {
    int b0, b1;
    range(part, &b0, &b1);
    for (int k = 0; k < count; k++)
      DCT_SubBaseBlocks(planes[k] + size_t(b0) * 64, b1 - b0, bases);
  });
}

// The planes coded into a stream that grows as it fills, a block row (or
// 16 rows of alpha) at a time, with room made first for the most bytes the
// piece's model bits can shed (one bit sheds at most four), so that no
// buffer for the worst case of the whole picture is taken up front. The
// same stream as one run over every plane.
bool CodePlanes(ZQTX_Image *img, ZQTX_CoderStats *stats, zqtx_error *err) {
  std::unique_ptr<ZQTX_CoderContext> ctx = ZQTX_NewCoderContext();
  if (!ctx)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for the coder's models (%zu bytes)", sizeof(ZQTX_CoderContext));
  constexpr size_t kBytesPerBit = 4;
  size_t capacity = size_t(1) << 16;
  img->data = ZQTX_Alloc<uint8_t>(capacity);
  if (!img->data)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for a coded stream of %zu bytes",
                     capacity);
  WHUFF_Coder &c = ctx->coder;
  auto room = [&](size_t need) {
    const size_t used = size_t(c.cur - img->data.get());
    if (capacity - used >= need) return true;
    size_t grown = std::max(capacity * 2, used + need);
    if (grown > size_t(INT32_MAX)) grown = size_t(INT32_MAX);
    std::unique_ptr<uint8_t[]> bigger = grown > used ? ZQTX_Alloc<uint8_t>(grown) : nullptr;
    if (!bigger)
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                       "out of memory for a coded stream of %zu bytes", used + need);
    memcpy(bigger.get(), img->data.get(), used);
    // The coder's cursor moves with its bytes.
    c.cur = bigger.get() + used;
    c.end = bigger.get() + grown;
    img->data = std::move(bigger);
    capacity = grown;
    return true;
  };
  const double start = ZQTX_ThreadCpuSeconds();
  DCTArith_SetupEncode(ctx.get(), img->data.get(), capacity);
  auto plane = [&](const int16_t *coefs, int w, int h, const uint8_t *depths) {
    size_t bits = 0;
    for (int k = 0; k < 64; k++) bits += depths[k];
    const int bw = w / 8;
    for (int by = 0; by < h / 8; by++) {
      if (!room(size_t(bw) * bits * kBytesPerBit)) return false;
      DCTArith_EncodeBlocks2(ctx.get(), coefs + size_t(by) * size_t(bw) * 64, bw, depths);
    }
    return true;
  };
  if (!plane(img->y_coefs.get(), img->luma_width, img->luma_height, img->bbt)) return false;
  if (ZQTX_HasChroma(img->colorspace)) {
    if (!plane(img->u_coefs.get(), img->chroma_width, img->chroma_height, img->bbt + 64) ||
        !plane(img->v_coefs.get(), img->chroma_width, img->chroma_height, img->bbt + 64))
      return false;
  }
  if (ZQTX_HasAlpha(img->colorspace)) {
    const int lw = img->luma_width, lh = img->luma_height;
    for (int r = 0; r < lh; r += 16) {
      const int n = std::min(16, lh - r);
      if (!room(size_t(n) * size_t(lw) * 4 * kBytesPerBit)) return false;
      DCTArith_EncodeAlphaRows(ctx.get(), img->a_plane.get(), lw, r, n);
    }
  }
  if (!room(4 * kBytesPerBit)) return false;
  const int size = DCTArith_FinishEncode(ctx.get(), img->data.get());
  if (c.over)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for a coded stream of %zu bytes", capacity + c.over);
  img->data_size = size;
  if (stats) {
    stats->coded_bytes = size;
    stats->seconds = ZQTX_ThreadCpuSeconds() - start;  // the calling thread's processor time
  }
  return true;
}

}  // namespace

// What the coder's work on one model bit is worth, in coded bits.
constexpr double kModelBitWeight = 0.08;

bool ZQTX_EncodeOwnChoices(ZQTX_Image *img, const ZQTX_PixelSource &px, int threads,
                           ZQTX_CoderStats *stats, zqtx_error *err, ZQTX_Progress *progress,
                           zqtx_tune tune) {
  // How far the stages have come, roughly in proportion to their time; a
  // cancel seen there ends the call, everything it holds released as it
  // returns.
  // A band of the caller's pixels that could not be had ends the call too.
  auto done = [&](double f) { return px.Check(err) && (!progress || progress->Report(f, err)); };
  if (!px.HasPixels() && img->width > 0 && img->height > 0)
    return ZQTX_Fail(err, ZQTX_ERROR_INVALID_ARGUMENT, "encode: no pixels given");
  if (!ZQTX_ImageSizeFits(img->width, img->height))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "encode: picture of %d x %d pixels is too large",
                     img->width, img->height);
  img->colorspace = ZQTX_ColorspaceFromFlags(img->flags);
  ZQTX_UpdateImageSizes(img);
  const int n = ZQTX_ThreadCount(threads, uint64_t(img->width) * uint64_t(img->height));
  bool chroma = ZQTX_HasChroma(img->colorspace);
  bool halved = (img->flags & FLAG_DOWNSAMPLE_UV) != 0;
  size_t nl = size_t(img->luma_width) * size_t(img->luma_height);
  size_t nc = size_t(img->chroma_width) * size_t(img->chroma_height);

  // The luma coefficients come when the chroma targets are gone. The
  // quantiser writes every value of the planes: they need no zeroing.
  if (chroma && !ZQTX_SetupChromaCoefs(img, err, false)) return false;
  img->a_plane = ZQTX_Alloc<uint8_t>(nl);
  if (!img->a_plane)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of planes", img->width,
                     img->height, nl);

  if (ZQTX_HasAlpha(img->colorspace) && !AlphaPlane(img, px, n, img->a_plane.get())) {
    // Every pixel decodes opaque without the plane too.
    img->flags |= FLAG_NO_ALPHA;
    img->colorspace = ZQTX_ColorspaceFromFlags(img->flags);
  }

  if (!done(0.04)) return false;

  ENC_PlaneSteps luma_steps, chroma_steps = {};  // chroma's once its targets are known
  ENC_MakePlaneSteps(img->quality, true, halved, &luma_steps, 0.0, tune);

  std::unique_ptr<uint8_t[]> udec, vdec;
  if (chroma) {
    auto ut = ZQTX_Alloc<float>(nc), vt = ZQTX_Alloc<float>(nc);
    udec = ZQTX_Alloc<uint8_t>(nc);
    vdec = ZQTX_Alloc<uint8_t>(nc);
    if (!ut || !vt || !udec || !vdec)
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                       "out of memory: %d x %d pixels need %zu bytes of chroma targets",
                       img->width, img->height, 10 * nc);
    // The neutral marks live in udec until the quantiser writes there.
    ChromaTargets(img, px, halved, n, ut.get(), vt.get(), udec.get());
    if (!done(0.12)) return false;
    ENC_MakePlaneSteps(img->quality, false, halved, &chroma_steps,
                       ChromaFineness(img, halved, udec.get()), tune);
    // Mixing pairs of bytes pays only where the decoder gives each back.
    if (ENC_FlatBytesExact(chroma_steps) && ENC_FlatBytesExact(luma_steps))
      ENC_MixFlatColours(img, px, halved, ut.get(), vt.get());
    const int cpw = halved ? (img->width + 1) / 2 : img->width;
    const int cph = halved ? (img->height + 1) / 2 : img->height;
    ENC_QuantizePlane(ut.get(), img->chroma_width, img->chroma_height, cpw, cph, chroma_steps,
                      img->u_coefs.get(), udec.get(), n);
    if (!done(halved ? 0.17 : 0.22)) return false;
    ut.reset();  // the peak of memory: both chroma targets and the coefficients
    ENC_QuantizePlane(vt.get(), img->chroma_width, img->chroma_height, cpw, cph, chroma_steps,
                      img->v_coefs.get(), vdec.get(), n);
    if (!done(halved ? 0.22 : 0.32)) return false;
  }
  if (!ZQTX_SetupLumaCoefs(img, err, false)) return false;
  auto yt = ZQTX_Alloc<uint8_t>(nl);
  if (!yt)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of luma targets", img->width,
                     img->height, nl);
  LumaTargets(img, px, udec.get(), vdec.get(), halved, n, yt.get());
  if (!done(0.4)) return false;
  udec.reset();
  vdec.reset();
  ENC_QuantizePlane(yt.get(), img->luma_width, img->luma_height, img->width, img->height,
                    luma_steps, img->y_coefs.get(), nullptr, n);
  yt.reset();
  if (!done(0.75)) return false;

  int nY = (img->luma_width / 8) * (img->luma_height / 8);
  int nC = (img->chroma_width / 8) * (img->chroma_height / 8);
  for (int k = 0; k < 128; k++) {
    img->qtab[k] = 0;
    img->cbt[k] = 0;
    img->bbt[k] = 0;
  }
  for (int k = 0; k < 64; k++) img->qtab[k] = luma_steps.pos[k].s;
  // Outlying values that widen a position for every block are pulled in
  // where the error they add is below 0.08 of a coded bit's worth for each
  // model bit saved: the coder decodes fewer bits for no loss of rate at
  // equal quality (docs/benchmarks.md).
  {
    int16_t *y[1] = {img->y_coefs.get()};
    ENC_NarrowRanges(y, 1, nY, img->luma_width / 8, img->width, img->height, luma_steps,
                     kModelBitWeight, n);
  }
  if (chroma) {
    int16_t *uv[2] = {img->u_coefs.get(), img->v_coefs.get()};
    const int cpw = halved ? (img->width + 1) / 2 : img->width;
    const int cph = halved ? (img->height + 1) / 2 : img->height;
    ENC_NarrowRanges(uv, 2, nC, img->chroma_width / 8, cpw, cph, chroma_steps, kModelBitWeight,
                     n);
  }
  {
    int16_t *y[1] = {img->y_coefs.get()};
    BaseDepthAndRebase(y, 1, nY, n, img->cbt, img->bbt);
  }
  if (chroma) {
    for (int k = 0; k < 64; k++) img->qtab[64 + k] = chroma_steps.pos[k].s;
    int16_t *uv[2] = {img->u_coefs.get(), img->v_coefs.get()};
    BaseDepthAndRebase(uv, 2, nC, n, img->cbt + 64, img->bbt + 64);
  }
  if (!done(0.78)) return false;
  if (!CodePlanes(img, stats, err)) return false;
  if (!done(0.97)) return false;
  img->stream_checksum = true;
  return true;
}
