#include "transform/noise.h"

ZQTX_Noise zqtx_noise;

namespace {

struct NoiseInit {
  NoiseInit() { ZQTX_NoiseSeed(1); }
} noise_init;

}  // namespace

void ZQTX_NoiseSeed(uint32_t seed) {
  int32_t w[34];
  w[0] = int32_t(seed ? seed : 1);
  for (int k = 1; k < 31; k++) {
    // 16807 * w mod (2^31 - 1) without overflow (Schrage), kept positive.
    int32_t hi = w[k - 1] / 127773, lo = w[k - 1] % 127773;
    int32_t word = 16807 * lo - 2836 * hi;
    w[k] = word < 0 ? word + 2147483647 : word;
  }
  for (int k = 31; k < 34; k++) w[k] = w[k - 31];
  for (int k = 0; k < 34; k++) zqtx_noise.r[k] = uint32_t(w[k]);
  zqtx_noise.i = 0;
  // Words 34 onwards come from the recurrence; the first 310 outputs
  // (words 34..343) are discarded.
  for (int k = 34; k < 344; k++) ZQTX_NoiseDraw();
}
