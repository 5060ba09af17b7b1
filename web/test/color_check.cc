// Built into zqtx-color-check.wasm beside the package (web/CMakeLists.txt)
// and run by color.test.mjs: the colour merge the WebAssembly build installs
// against the plain one, for every Y, U and V, in rows with a tail shorter
// than the kernel's sixteen pixels. Exits 0 when every byte agrees, 1 when
// any differs, 2 when the build has no variant of its own to compare.
#include <cstdint>
#include <vector>

#include "image/color_dsp.h"

int main() {
#if ZQTX_WASM_SIMD_COLOR
  const int w = 256 + 7;
  std::vector<uint8_t> y(w), u(w), v(w), a(w), plain(4 * w), fast(4 * w);
  for (int i = 0; i < w; i++) {
    y[i] = uint8_t(i);
    a[i] = uint8_t(7 * i);
  }
  for (int U = 0; U < 256; U++)
    for (int V = 0; V < 256; V++) {
      for (int i = 0; i < w; i++) {
        u[i] = uint8_t(U);
        v[i] = uint8_t(V);
      }
      Image_MergePixels_C(plain.data(), w, 1, y.data(), u.data(), v.data(), a.data(), w);
      Image_MergePixels_WasmSIMD(fast.data(), w, 1, y.data(), u.data(), v.data(), a.data(), w);
      if (plain != fast) return 1;
    }
  return 0;
#else
  return 2;
#endif
}
