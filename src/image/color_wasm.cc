// The colour merge for WebAssembly builds with its 128-bit SIMD
// (-msimd128), with the bytes of Image_MergePixels_C, in integers.
//
// Each byte the merge makes is clamp(floor(X), 0, 255) of the exact value X
// of its expression on the double constants (image/color_dsp.h says why the
// screened double and the extended-precision evaluations both give that).
// For an integer Y, floor(Y + t) = Y + floor(t), and t depends on the chroma
// alone: R = Y + floor(V' R_FROM_V), G = Y + floor(-(U' G_FROM_U + V'
// G_FROM_V)), B = Y + floor(U' B_FROM_U). So the three offsets are tables of
// the chroma bytes, 256 + 65536 + 256 of them, each read off Image_YUV2RGB
// itself at a Y where it does not clamp, on first use; the merge adds them to
// Y and clamps, sixteen pixels at a time. Empty everywhere else.
#include "image/color_dsp.h"

#if ZQTX_WASM_SIMD_COLOR

#include <wasm_simd128.h>

#include <cstring>

#include "image/color.h"

namespace {

struct Offsets {
  int16_t red[256], blue[256];  // by V, by U
  int16_t green[256][256];      // by U, V
  Offsets() {
    for (int u = 0; u < 256; u++)
      for (int v = 0; v < 256; v++) green[u][v] = Offset(u, v, 1);
    for (int c = 0; c < 256; c++) {
      red[c] = Offset(128, c, 0);
      blue[c] = Offset(c, 128, 2);
    }
  }
  // Channel ch of Image_YUV2RGB(y, u, v) less y, at a y where the result
  // lies within 1..254 (the offsets lie within -227..226, so one does),
  // tried outwards from 128, where most are.
  static int16_t Offset(int u, int v, int ch) {
    for (int d = 0; d < 256; d++) {
      const int y = d & 1 ? 128 - (d + 1) / 2 : 128 + d / 2;
      int rgb[3];
      Image_YUV2RGB(y, u, v, &rgb[0], &rgb[1], &rgb[2]);
      if (rgb[ch] > 0 && rgb[ch] < 255) return int16_t(rgb[ch] - y);
    }
    return 0;  // not reached: some y gives 1..254
  }
};

const Offsets &GetOffsets() {
  static const Offsets offsets;
  return offsets;
}

// Y plus the offsets of eight pixels, clamped to bytes by the narrowing
// (saturating) in the caller.
inline v128_t Add8(const uint8_t *y, const int16_t *off) {
  return wasm_i16x8_add(wasm_u16x8_load8x8(y), wasm_v128_load(off));
}

}  // namespace

void Image_MergePixels_WasmSIMD(uint8_t *pixels, int width, int height, const uint8_t *y,
                                const uint8_t *u, const uint8_t *v, const uint8_t *a,
                                int stride) {
  const Offsets &t = GetOffsets();
  for (int r = 0; r < height; r++) {
    uint8_t *p = pixels + size_t(r) * size_t(width) * 4;
    size_t o = size_t(r) * size_t(stride);
    const uint8_t *Y = y + o, *U = u + o, *V = v + o, *A = a + o;
    int k = 0;
    for (; k + 16 <= width; k += 16) {
      alignas(16) int16_t kr[16], kg[16], kb[16];
      for (int i = 0; i < 16; i++) {
        kr[i] = t.red[V[k + i]];
        kg[i] = t.green[U[k + i]][V[k + i]];
        kb[i] = t.blue[U[k + i]];
      }
      const v128_t R = wasm_u8x16_narrow_i16x8(Add8(Y + k, kr), Add8(Y + k + 8, kr + 8));
      const v128_t G = wasm_u8x16_narrow_i16x8(Add8(Y + k, kg), Add8(Y + k + 8, kg + 8));
      const v128_t B = wasm_u8x16_narrow_i16x8(Add8(Y + k, kb), Add8(Y + k + 8, kb + 8));
      const v128_t Al = wasm_v128_load(A + k);
      // Interleaved as R, G, B, A: pairs, then pairs of pairs.
      const v128_t rg_lo = wasm_i8x16_shuffle(R, G, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
      const v128_t rg_hi = wasm_i8x16_shuffle(R, G, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
      const v128_t ba_lo = wasm_i8x16_shuffle(B, Al, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
      const v128_t ba_hi = wasm_i8x16_shuffle(B, Al, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
      uint8_t *dst = p + 4 * size_t(k);
      wasm_v128_store(dst, wasm_i16x8_shuffle(rg_lo, ba_lo, 0, 8, 1, 9, 2, 10, 3, 11));
      wasm_v128_store(dst + 16, wasm_i16x8_shuffle(rg_lo, ba_lo, 4, 12, 5, 13, 6, 14, 7, 15));
      wasm_v128_store(dst + 32, wasm_i16x8_shuffle(rg_hi, ba_hi, 0, 8, 1, 9, 2, 10, 3, 11));
      wasm_v128_store(dst + 48, wasm_i16x8_shuffle(rg_hi, ba_hi, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (; k < width; k++) {
      auto byte = [](int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
      uint8_t *dst = p + 4 * size_t(k);
      dst[0] = byte(Y[k] + t.red[V[k]]);
      dst[1] = byte(Y[k] + t.green[U[k]][V[k]]);
      dst[2] = byte(Y[k] + t.blue[U[k]]);
      dst[3] = A[k];
    }
  }
}

#endif  // ZQTX_WASM_SIMD_COLOR
