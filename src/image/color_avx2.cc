// AVX2 variants of the colour conversion, four pixels at a time in double
// precision, with the extended-precision values deciding the few results
// that double precision cannot.
//
// The screen is the one of Image_RGB2YUV and Image_YUV2RGB
// (image/color_dsp.h says why it can be trusted), four lanes at a time. A
// result within the margin of an integer is decided from the extended-
// precision value x: its floor f' differs from the double floor f by at most
// one, so two comparisons with f and f + 1 find it, without the slow
// conversion of an x87 value to an integer.

#include "image/color_dsp.h"

#if ZQTX_X86_AVX2

#include <immintrin.h>

#include <cstring>

#define ZQTX_AVX2 __attribute__((target("avx2")))

namespace {

ZQTX_AVX2 inline __m256d Splat(double v) { return _mm256_set1_pd(v); }

// floor(x) clamped to 0..255 as four int32; *near gets a bit for each lane
// within the margin of an integer between 1 and 255.
ZQTX_AVX2 inline __m128i Decide(__m256d x, int *near) {
  x = _mm256_min_pd(_mm256_max_pd(x, Splat(0.5)), Splat(255.5));
  __m256d f = _mm256_floor_pd(x);
  __m256d off = _mm256_sub_pd(_mm256_sub_pd(x, f), Splat(0.5));  // exact, in -0.5..0.5
  __m256d dist = _mm256_andnot_pd(Splat(-0.0), off);
  *near = _mm256_movemask_pd(_mm256_cmp_pd(dist, Splat(0.5 - IMAGE_MARGIN), _CMP_GT_OQ));
  return _mm256_cvttpd_epi32(f);
}

// The floor of x, clamped to 0..255, where it is known to be f - 1, f or f + 1
// (the same as the truncation clamped: they differ only in (-1, 0)). On the
// x87, two comparisons are much faster than a conversion to an integer.
#if ZQTX_COLOR_EXT_IS_X87
inline uint8_t FloorNear(long double x, int f) {
  int r = x >= (long double)(f + 1) ? f + 1 : x >= (long double)f ? f : f - 1;
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}
#else
inline uint8_t FloorNear(const XFloat &x, int) { return uint8_t(Image_TruncClamp(x)); }
#endif

inline uint32_t Load4(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void Store4(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

// Four R, G, B, A pixels to Y0..Y3, U0..U3, V0..V3, A0..A3. *near gets bit
// i for Y, 4 + i for U and 8 + i for V of pixel i when it must be decided
// in extended precision.
ZQTX_AVX2 inline __m128i SplitFour(__m128i px, int *near) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  __m256d R = _mm256_cvtepi32_pd(_mm_and_si128(px, byte));
  __m256d G = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(px, 8), byte));
  __m256d B = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(px, 16), byte));
  __m128i A = _mm_srli_epi32(px, 24);

  __m256d Y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(R, Splat(IMAGE_Y_FROM_R)),
                                          _mm256_mul_pd(G, Splat(IMAGE_Y_FROM_G))),
                            _mm256_mul_pd(B, Splat(IMAGE_Y_FROM_B)));
  __m256d U = _mm256_add_pd(
      _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(R, Splat(IMAGE_U_FROM_R)),
                                  _mm256_mul_pd(G, Splat(IMAGE_U_FROM_G))),
                    _mm256_mul_pd(B, Splat(IMAGE_U_FROM_B))),
      Splat(128.0));
  __m256d V = _mm256_add_pd(
      _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(R, Splat(IMAGE_V_FROM_R)),
                                  _mm256_mul_pd(G, Splat(IMAGE_V_FROM_G))),
                    _mm256_mul_pd(B, Splat(IMAGE_V_FROM_B))),
      Splat(128.0));

  int ny, nu, nv;
  __m128i Yi = Decide(Y, &ny), Ui = Decide(U, &nu), Vi = Decide(V, &nv);
  *near = ny | nu << 4 | nv << 8;
  return _mm_packus_epi16(_mm_packs_epi32(Yi, Ui), _mm_packs_epi32(Vi, A));
}

// Y, U, V, A of four pixels (each four bytes in a uint32) to R, G, B, A
// pixels. *near as for SplitFour: bit i for R, 4 + i for G, 8 + i for B.
ZQTX_AVX2 inline __m128i MergeFour(uint32_t y, uint32_t u, uint32_t v, uint32_t a, int *near) {
  const __m128i bias = _mm_set1_epi32(128);
  __m128i Ui = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(u))), bias);
  __m128i Vi = _mm_sub_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(v))), bias);
  __m256d Y = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(y))));
  __m256d U = _mm256_cvtepi32_pd(Ui);
  __m256d V = _mm256_cvtepi32_pd(Vi);
  __m128i A = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(a)));

  __m256d R = _mm256_add_pd(_mm256_mul_pd(V, Splat(IMAGE_R_FROM_V)), Y);
  __m256d G = _mm256_sub_pd(_mm256_sub_pd(Y, _mm256_mul_pd(U, Splat(IMAGE_G_FROM_U))),
                            _mm256_mul_pd(V, Splat(IMAGE_G_FROM_V)));
  __m256d B = _mm256_add_pd(Y, _mm256_mul_pd(U, Splat(IMAGE_B_FROM_U)));

  int nr, ng, nb;
  __m128i Ri = Decide(R, &nr), Gi = Decide(G, &ng), Bi = Decide(B, &nb);
  const __m128i zero = _mm_setzero_si128();
  int u0 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(Ui, zero)));
  int v0 = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(Vi, zero)));
  *near = (nr & ~v0) | (ng & ~(u0 & v0)) << 4 | (nb & ~u0) << 8;
  __m128i planar = _mm_packus_epi16(_mm_packs_epi32(Ri, Gi), _mm_packs_epi32(Bi, A));
  const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm_shuffle_epi8(planar, interleave);
}

}  // namespace

ZQTX_AVX2 void Image_SplitPixels_AVX2(const uint8_t *pixels, int width, int height, uint8_t *y,
                                      uint8_t *u, uint8_t *v, uint8_t *a, int stride) {
  alignas(16) uint8_t in[16], out[16];
  for (int r = 0; r < height; r++) {
    const uint8_t *p = pixels + size_t(r) * size_t(width) * 4;
    size_t o = size_t(r) * size_t(stride);
    for (int k = 0; k < width; k += 4) {
      int n = width - k < 4 ? width - k : 4;
      const uint8_t *src = p + 4 * size_t(k);
      if (n < 4) {  // the last pixels of a row, padded to four
        std::memset(in, 0, sizeof in);
        std::memcpy(in, src, 4 * size_t(n));
        src = in;
      }
      int near;
      __m128i yuva = SplitFour(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), &near);
      if (n == 4) {
        Store4(y + o + k, uint32_t(_mm_cvtsi128_si32(yuva)));
        Store4(u + o + k, uint32_t(_mm_extract_epi32(yuva, 1)));
        Store4(v + o + k, uint32_t(_mm_extract_epi32(yuva, 2)));
        Store4(a + o + k, uint32_t(_mm_extract_epi32(yuva, 3)));
      } else {
        _mm_store_si128(reinterpret_cast<__m128i *>(out), yuva);
        std::memcpy(y + o + k, out, size_t(n));
        std::memcpy(u + o + k, out + 4, size_t(n));
        std::memcpy(v + o + k, out + 8, size_t(n));
        std::memcpy(a + o + k, out + 12, size_t(n));
      }
      uint8_t *planes[3] = {y + o + k, u + o + k, v + o + k};
      for (int i = 0; i < n && near; i++) {
        if (!(near & (0x111 << i))) continue;
        Image_Ext x[3];
        Image_RGB2YUVValues(src[4 * i], src[4 * i + 1], src[4 * i + 2], x);
        for (int c = 0; c < 3; c++)
          if (near & (1 << (4 * c + i))) planes[c][i] = FloorNear(x[c], planes[c][i]);
      }
    }
  }
}

ZQTX_AVX2 void Image_MergePixels_AVX2(uint8_t *pixels, int width, int height, const uint8_t *y,
                                      const uint8_t *u, const uint8_t *v, const uint8_t *a,
                                      int stride) {
  for (int r = 0; r < height; r++) {
    uint8_t *p = pixels + size_t(r) * size_t(width) * 4;
    size_t o = size_t(r) * size_t(stride);
    for (int k = 0; k < width; k += 4) {
      int n = width - k < 4 ? width - k : 4;
      uint32_t in[4] = {0, 0, 0, 0};  // Y, U, V, A of the four pixels
      const uint8_t *planes[4] = {y + o + k, u + o + k, v + o + k, a + o + k};
      for (int c = 0; c < 4; c++) {
        if (n == 4)
          in[c] = Load4(planes[c]);
        else
          std::memcpy(&in[c], planes[c], size_t(n));  // little-endian: pixel i in byte i
      }
      int near;
      __m128i rgba = MergeFour(in[0], in[1], in[2], in[3], &near);
      uint8_t *dst = p + 4 * size_t(k);
      if (n == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), rgba);
      } else {
        alignas(16) uint8_t out[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(out), rgba);
        std::memcpy(dst, out, 4 * size_t(n));
      }
      for (int i = 0; i < n && near; i++) {
        if (!(near & (0x111 << i))) continue;
        Image_Ext x[3];
        Image_YUV2RGBValues(planes[0][i], planes[1][i], planes[2][i], x);
        for (int c = 0; c < 3; c++)
          if (near & (1 << (4 * c + i))) dst[4 * i + c] = FloorNear(x[c], dst[4 * i + c]);
      }
    }
  }
}

#endif  // ZQTX_X86_AVX2
