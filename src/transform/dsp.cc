#include "transform/dsp.h"

int clc;

// The tables themselves are constants (transform/dct_tables.cc); what is left
// to build are the kernels' copies of them. A function-local static: the first
// caller builds, a thread that arrives meanwhile waits, clc is set once.
void DCT_Init() {
  static const bool built = [] {
    DCT_BuildPairTables();
    DCT_InstallKernels(CPU_KernelLevel());
    clc = 1;
    return true;
  }();
  (void)built;
}

void DCT_TransBlock_C(const uint8_t *block, int16_t *coefs) {
  for (int p = 0; p < 64; p++) {
    const int32_t *basis = dct_cvi2 + p * 64;
    int32_t s = 0;  // at most 255 * 64 * 65536 in magnitude: exact in 32 bits
    for (int k = 0; k < 64; k++) s += int32_t(block[k]) * basis[k];
    coefs[p] = int16_t(((s >> 16) * dct_ci[p]) >> 16);
  }
}

void IDCT_TransBlock_C(const int16_t *coefs, uint8_t *block) {
  for (int k = 0; k < 64; k++) {
    const int32_t *basis = dct_icvi2 + k * 64;
    uint32_t s = 0;  // wraps on overflow, as only damaged data can make it
    for (int p = 0; p < 64; p++) s += uint32_t(int32_t(coefs[p])) * uint32_t(basis[p]);
    int32_t v = int32_t(s);
    if (v < 0) v = 0;
    if (v > 16777215) v = 16777215;
    block[k] = uint8_t(v >> 16);
  }
}

void (*DCT_TransBlock)(const uint8_t *, int16_t *) = DCT_TransBlock_C;
void (*IDCT_TransBlock)(const int16_t *, uint8_t *) = IDCT_TransBlock_C;
void (*DCT_DivideBlock)(int16_t *, const DCT_Divisors *) = DCT_DivideBlock_C;

// The AVX2 kernels read these with aligned 32-byte loads, which fault on a misaligned address.
alignas(32) int32_t dct_fwd_hi[2048];
alignas(32) int32_t dct_fwd_lo[2048];
alignas(32) int32_t dct_icvi2p[2048];
int dct_pairs_fit;

namespace {

CPU_Level dct_kernel_level = CPU_LEVEL_C;  // what the pointers above run

bool FitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

// Going through uint16_t stops a negative lower half from sign-extending over the upper one: (-1,
// 2) packs to 0x0002FFFF.
int32_t PackPair(int32_t lower, int32_t upper) {
  return int32_t(uint32_t(uint16_t(lower)) | uint32_t(uint16_t(upper)) << 16);
}

}  // namespace

void DCT_BuildPairTables() {
  bool fit = true;
  for (int j = 0; j < 32; j++) {
    for (int i = 0; i < 64; i++) {
      int32_t hi[2] = {0, 0}, lo[2] = {0, 0};
      for (int t = 0; t < 2 && i != 0; t++) {
        int32_t e = dct_cvi2[i * 64 + 2 * j + t];
        hi[t] = e >> 1;
        lo[t] = e - hi[t];
        fit = fit && FitsInt16(hi[t]) && FitsInt16(lo[t]);
      }
      dct_fwd_hi[j * 64 + i] = PackPair(hi[0], hi[1]);
      dct_fwd_lo[j * 64 + i] = PackPair(lo[0], lo[1]);

      int32_t a = dct_icvi2[i * 64 + 2 * j], b = dct_icvi2[i * 64 + 2 * j + 1];
      fit = fit && FitsInt16(a) && FitsInt16(b);
      dct_icvi2p[j * 64 + i] = PackPair(a, b);
    }
  }
  // The loop above skips position 0, so the constant its shortcut relies on is checked here.
  for (int k = 0; k < 64; k++) fit = fit && dct_cvi2[k] == 65536;
  dct_pairs_fit = fit ? 1 : 0;
}

bool DCT_MakeDivisors(const int32_t *steps, DCT_Divisors *div) {
  for (int k = 0; k < 64; k++) {
    int32_t d = steps[k];
    if (d < 1 || d > 65535) return false;
    uint32_t l = 0;
    while ((int32_t(1) << l) < d) l++;
    uint32_t shift = 15 + l;
    // Rounded up so exact multiples survive: d = 3 gives shift 17, mul 43691, and 9 * 43691 >> 17
    // = 3, where 43690 would give 2.
    div->mul[k] = uint32_t(((uint64_t(1) << shift) + uint64_t(d) - 1) / uint64_t(d));
    div->shift[k] = shift;
  }
  return true;
}

void DCT_DivideBlock_C(int16_t *values, const DCT_Divisors *div) {
  for (int k = 0; k < 64; k++) {
    uint32_t sign = values[k] < 0 ? 0xFFFFFFFFu : 0;
    uint32_t a = (uint32_t(int32_t(values[k])) ^ sign) - sign;  // magnitude, up to 32768
    uint32_t q = (a * div->mul[k]) >> div->shift[k];
    values[k] = int16_t(uint16_t((q ^ sign) - sign));
  }
}

CPU_Level DCT_SetKernels(CPU_Level level) {
  // Runs first, or a later first DCT_Init would replace the level chosen here.
  DCT_Init();
  return DCT_InstallKernels(level);
}

CPU_Level DCT_InstallKernels(CPU_Level level) {
  DCT_TransBlock = DCT_TransBlock_C;
  IDCT_TransBlock = IDCT_TransBlock_C;
  DCT_DivideBlock = DCT_DivideBlock_C;
  dct_kernel_level = CPU_LEVEL_C;
#if ZQTX_X86_AVX2
  if (level == CPU_LEVEL_AVX2 && CPU_HasAVX2() && dct_pairs_fit) {
    DCT_TransBlock = DCT_TransBlock_AVX2;
    IDCT_TransBlock = IDCT_TransBlock_AVX2;
    DCT_DivideBlock = DCT_DivideBlock_AVX2;
    dct_kernel_level = CPU_LEVEL_AVX2;
  }
#else
  (void)level;
#endif
#if ZQTX_WASM_SIMD
  // Compiled for SIMD, so there is no processor to check; the plain kernel
  // stays the reference the golden table holds the build to.
  if (dct_pairs_fit) IDCT_TransBlock = IDCT_TransBlock_WasmSIMD;
#endif
  return dct_kernel_level;
}

CPU_Level DCT_KernelLevel() { return dct_kernel_level; }
