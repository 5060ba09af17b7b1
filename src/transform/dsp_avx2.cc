// AVX2 variants of the transform kernels. Each function carries its own
// target attribute, so the rest of the codec keeps its build flags and the
// code runs only after the processor has been checked (DCT_SetKernels).
#include "transform/dsp.h"

#if ZQTX_X86_AVX2

#include <immintrin.h>

#include <cstring>


#define ZQTX_AVX2 __attribute__((target("avx2")))

namespace {

ZQTX_AVX2 inline __m256i Load(const void *p) {
  return _mm256_load_si256(static_cast<const __m256i *>(p));
}
ZQTX_AVX2 inline __m256i LoadU(const void *p) {
  return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
ZQTX_AVX2 inline void StoreU(void *p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}
inline int32_t LoadPair(const int16_t *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

// s[p] = sum of sample[k] * dct_cvi2[p*64 + k] is exact in 32 bits for any
// block of bytes, so the order of the sum does not matter. Each basis entry
// is taken as the sum of two 16-bit halves (dct_fwd_hi, dct_fwd_lo) so that
// vpmaddwd can multiply a pair of samples at once; position 0 is 65536 times
// the sum of the samples.
ZQTX_AVX2 void DCT_TransBlock_AVX2(const uint8_t *block, int16_t *coefs) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i b0 = LoadU(block), b1 = LoadU(block + 32);
  alignas(32) int16_t x[64];  // the samples widened to 16 bits
  const __m128i quarters[4] = {_mm256_castsi256_si128(b0), _mm256_extracti128_si256(b0, 1),
                               _mm256_castsi256_si128(b1), _mm256_extracti128_si256(b1, 1)};
  for (int i = 0; i < 4; i++)
    _mm256_store_si256(reinterpret_cast<__m256i *>(x + 16 * i), _mm256_cvtepu8_epi16(quarters[i]));

  __m256i sad = _mm256_add_epi64(_mm256_sad_epu8(b0, zero), _mm256_sad_epu8(b1, zero));
  __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sad), _mm256_extracti128_si256(sad, 1));
  sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
  int32_t dc = _mm_cvtsi128_si32(sum) << 16;  // at most 16320 * 65536

  __m256i acc[8];
  acc[0] = _mm256_setr_epi32(dc, 0, 0, 0, 0, 0, 0, 0);
  for (int g = 1; g < 8; g++) acc[g] = zero;
  for (int j = 0; j < 32; j++) {
    __m256i pair = _mm256_set1_epi32(LoadPair(x + 2 * j));
    const int32_t *hi = dct_fwd_hi + j * 64, *lo = dct_fwd_lo + j * 64;
    for (int g = 0; g < 8; g++) {
      __m256i h = _mm256_madd_epi16(pair, Load(hi + 8 * g));
      __m256i l = _mm256_madd_epi16(pair, Load(lo + 8 * g));
      acc[g] = _mm256_add_epi32(acc[g], _mm256_add_epi32(h, l));
    }
  }
  for (int g = 0; g < 8; g++) {
    __m256i scaled = _mm256_mullo_epi32(_mm256_srai_epi32(acc[g], 16), LoadU(dct_ci + 8 * g));
    acc[g] = _mm256_srai_epi32(scaled, 16);
  }
  // Every coefficient lies within +-4080, so the saturating pack is exact.
  for (int g = 0; g < 8; g += 2)
    StoreU(coefs + 8 * g, _mm256_permute4x64_epi64(_mm256_packs_epi32(acc[g], acc[g + 1]), 0xD8));
}

// Only pairs of positions holding a non-zero coefficient contribute: each
// adds its two coefficients times the 64 entries of dct_icvi2p for the pair.
// vpmaddwd's sum of two 16-bit products is exact modulo 2^32 and vpaddd
// wraps, so the sums are those of the plain kernel's wrapping arithmetic.
ZQTX_AVX2 void IDCT_TransBlock_AVX2(const int16_t *coefs, uint8_t *block) {
  const __m256i zero = _mm256_setzero_si256();
  uint32_t zero_pairs = 0;
  for (int i = 0; i < 4; i++) {
    __m256i c = _mm256_cmpeq_epi32(LoadU(coefs + 16 * i), zero);
    zero_pairs |= uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(c))) << (8 * i);
  }
  __m256i acc[8];
  for (int g = 0; g < 8; g++) acc[g] = zero;
  for (uint32_t live = ~zero_pairs; live; live &= live - 1) {
    int j = __builtin_ctz(live);
    __m256i pair = _mm256_set1_epi32(LoadPair(coefs + 2 * j));
    const int32_t *basis = dct_icvi2p + j * 64;
    for (int g = 0; g < 8; g++)
      acc[g] = _mm256_add_epi32(acc[g], _mm256_madd_epi16(pair, Load(basis + 8 * g)));
  }
  const __m256i top = _mm256_set1_epi32(16777215);
  for (int g = 0; g < 8; g++)
    acc[g] = _mm256_srli_epi32(_mm256_min_epi32(_mm256_max_epi32(acc[g], zero), top), 16);
  // The packs interleave the 128-bit lanes; the permutation restores order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int h = 0; h < 2; h++) {
    __m256i a = _mm256_packus_epi32(acc[4 * h], acc[4 * h + 1]);
    __m256i b = _mm256_packus_epi32(acc[4 * h + 2], acc[4 * h + 3]);
    StoreU(block + 32 * h, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order));
  }
}

ZQTX_AVX2 void DCT_DivideBlock_AVX2(int16_t *values, const DCT_Divisors *div) {
  for (int i = 0; i < 64; i += 16) {
    __m256i q[2];
    for (int h = 0; h < 2; h++) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i + 8 * h));
      __m256i n = _mm256_cvtepi16_epi32(v);
      __m256i a = _mm256_mullo_epi32(_mm256_abs_epi32(n), Load(div->mul + i + 8 * h));
      q[h] = _mm256_sign_epi32(_mm256_srlv_epi32(a, Load(div->shift + i + 8 * h)), n);
    }
    // Quotients lie in -32768..32767, so the saturating pack is exact.
    StoreU(values + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(q[0], q[1]), 0xD8));
  }
}

#endif  // ZQTX_X86_AVX2
