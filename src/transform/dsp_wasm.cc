// The inverse transform with WebAssembly's 128-bit SIMD, for builds that
// target it (-msimd128): the same sums as IDCT_TransBlock_AVX2, four lanes
// at a time. Empty everywhere else.
#include "transform/dsp.h"

#if ZQTX_WASM_SIMD

#include <wasm_simd128.h>

#include <cstring>

// Only pairs of positions holding a non-zero coefficient contribute: each
// adds its two coefficients times the 64 entries of dct_icvi2p for the pair.
// i32x4.dot_i16x8_s, like vpmaddwd, sums two 16-bit products exactly modulo
// 2^32 and the adds wrap, so the sums are those of the plain kernel.
void IDCT_TransBlock_WasmSIMD(const int16_t *coefs, uint8_t *block) {
  v128_t acc[16];
  for (int g = 0; g < 16; g++) acc[g] = wasm_i32x4_splat(0);
  for (int j = 0; j < 32; j++) {
    int32_t two;
    std::memcpy(&two, coefs + 2 * j, 4);
    if (two == 0) continue;
    const v128_t pair = wasm_i32x4_splat(two);
    const int32_t *basis = dct_icvi2p + j * 64;
    for (int g = 0; g < 16; g++)
      acc[g] = wasm_i32x4_add(acc[g], wasm_i32x4_dot_i16x8(pair, wasm_v128_load(basis + 4 * g)));
  }
  const v128_t zero = wasm_i32x4_splat(0), top = wasm_i32x4_splat(16777215);
  for (int g = 0; g < 16; g++)
    acc[g] = wasm_u32x4_shr(wasm_i32x4_min(wasm_i32x4_max(acc[g], zero), top), 16);
  // Every value is within 0..255 now: the narrowing packs are exact.
  for (int q = 0; q < 4; q++) {
    v128_t lo = wasm_u16x8_narrow_i32x4(acc[4 * q], acc[4 * q + 1]);
    v128_t hi = wasm_u16x8_narrow_i32x4(acc[4 * q + 2], acc[4 * q + 3]);
    wasm_v128_store(block + 16 * q, wasm_u8x16_narrow_i16x8(lo, hi));
  }
}

#endif  // ZQTX_WASM_SIMD
