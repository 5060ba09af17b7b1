// Hot kernels of the transform stage behind one door: each is a function
// pointer that DCT_Init aims at the fastest variant this processor runs. The
// plain _C variants are the reference; every other variant computes the same
// bytes, only faster, and is tested against the reference bit for bit.
// Setting the environment variable ZQTX_SCALAR=1 keeps the plain variants.
// The tables the kernels read, the plain variants and the installer live
// here (dsp.cc), so that the installer takes them without calling back into
// the transform's block routines (dct.h), which run on top of it.
#ifndef ZQTX_TRANSFORM_DSP_H
#define ZQTX_TRANSFORM_DSP_H

#include <cstdint>

#include "support/cpu.h"

// The tables are constants (transform/dct_tables.cc, from the formulas of
// transform/dct_formula.h), the same on every platform.
extern int clc;                        // 0 until DCT_Init has run
extern const int32_t dct_ci[64];       // c(u)*c(v) with 16 fractional bits
extern const int32_t dct_cvi2[4096];   // forward basis, [p*64 + k]; cosine product only
extern const int32_t dct_icvi2[4096];  // inverse basis, [k*64 + p]; scale included

// On its first call builds the kernels' copies of the tables and aims the hot
// kernels below at the fastest variant this processor runs;
// later calls return at once. Safe to call from several threads at once.
void DCT_Init();

// Forward transform of one block of 64 sample bytes (DCT_Trans).
extern void (*DCT_TransBlock)(const uint8_t *block, int16_t *coefs);
// Inverse transform of one block of 64 coefficients (IDCT_Trans).
extern void (*IDCT_TransBlock)(const int16_t *coefs, uint8_t *block);

// Exact truncating division by the 64 steps of a plane without a hardware
// divide: for a step d in 1..65535, with l = ceil(log2 d), shift = 15 + l and
// mul = ceil(2^shift / d), the quotient of a in 0..32768 is (a * mul) >> shift.
// mul * d exceeds 2^shift by e < d <= 2^l, so a * e < 2^shift and the error
// never reaches the next multiple of d; a * mul <= 2^31 fits 32 unsigned bits.
// A value n divides as its magnitude with n's sign put back, which is C++'s
// n / d (truncation toward zero).
struct DCT_Divisors {
  alignas(32) uint32_t mul[64];
  alignas(32) uint32_t shift[64];
};

// Fills div for the 64 steps; false (div undefined) when a step lies outside
// 1..65535, for which the callers keep the plain division.
bool DCT_MakeDivisors(const int32_t *steps, DCT_Divisors *div);

// Replaces each of the 64 values of a block by its quotient: values[k] / step k.
extern void (*DCT_DivideBlock)(int16_t *values, const DCT_Divisors *div);

// The variants, callable directly (tests compare them).
void DCT_TransBlock_C(const uint8_t *block, int16_t *coefs);
void IDCT_TransBlock_C(const int16_t *coefs, uint8_t *block);
void DCT_DivideBlock_C(int16_t *values, const DCT_Divisors *div);
// 1 where the WebAssembly SIMD variant is built: a build for WebAssembly
// with its 128-bit SIMD, which every engine running such a build has.
#if defined(__wasm_simd128__)
#define ZQTX_WASM_SIMD 1
#else
#define ZQTX_WASM_SIMD 0
#endif
#if ZQTX_WASM_SIMD
void IDCT_TransBlock_WasmSIMD(const int16_t *coefs, uint8_t *block);
#endif
#if ZQTX_X86_AVX2
void DCT_TransBlock_AVX2(const uint8_t *block, int16_t *coefs);
void IDCT_TransBlock_AVX2(const int16_t *coefs, uint8_t *block);
void DCT_DivideBlock_AVX2(int16_t *values, const DCT_Divisors *div);
#endif

// Aims the transform kernels at one level (at most what the processor runs)
// and returns the level installed. Builds the tables first (DCT_Init). For
// tests and benchmarks: not to be called while another thread transforms.
CPU_Level DCT_SetKernels(CPU_Level level);
// The same without DCT_Init, which calls it once with CPU_KernelLevel().
CPU_Level DCT_InstallKernels(CPU_Level level);
// The level of the kernels installed now.
CPU_Level DCT_KernelLevel();

// Copies of the bases rearranged for 16-bit multiply-add, built by DCT_Init
// from dct_cvi2 and dct_icvi2. Entry j*64+i packs two int16, lower half
// first, in one int32:
//   dct_fwd_hi, dct_fwd_lo: output position i, samples 2j and 2j+1; the
//     forward entry e is split into hi = e >> 1 and lo = e - hi, which fit
//     16 bits where e does not. Position 0 (65536 everywhere) is left zero:
//     the kernels take 65536 times the sample sum for it.
//   dct_icvi2p: output sample i, positions 2j and 2j+1 (the inverse basis
//     transposed, so that one pair of positions reads 64 contiguous entries).
extern int32_t dct_fwd_hi[2048];
extern int32_t dct_fwd_lo[2048];
extern int32_t dct_icvi2p[2048];
extern int dct_pairs_fit;  // 1 when every packed entry fitted its 16 bits

// Builds the three tables above from the bases; part of DCT_Init.
void DCT_BuildPairTables();

#endif
