// The reconstruction noise source: the additive feedback generator behind
// the C library's rand on this platform (r[i] = r[i-3] + r[i-31], seeded by
// a Lehmer sequence, the first 310 outputs discarded), so decoded pictures
// come out the same here as with rand and the same on every platform.
//
// A decode carries its own generator, started from ZQTX_NOISE_START, so that
// every call gives the same picture whatever runs beside it.
#ifndef ZQTX_TRANSFORM_NOISE_H
#define ZQTX_TRANSFORM_NOISE_H

#include <cstdint>

struct ZQTX_Noise {
  uint32_t r[34];  // the last 34 words of the sequence, oldest first, as a ring
  int i;           // ring position of the oldest word
};

// The next number of n, 0..2^31-1.
constexpr int ZQTX_NoiseNext(ZQTX_Noise &n) {
  // With 34 words kept, r[i-31] and r[i-3] are ring slots i+3 and i+31.
  int i = n.i;
  uint32_t v = n.r[(i + 3) % 34] + n.r[(i + 31) % 34];
  n.r[i] = v;
  n.i = i + 1 == 34 ? 0 : i + 1;
  return int(v >> 1);
}

// The state srand(seed) leaves.
constexpr ZQTX_Noise ZQTX_NoiseStart(uint32_t seed) {
  ZQTX_Noise n = {};
  int32_t w = int32_t(seed ? seed : 1);
  n.r[0] = uint32_t(w);
  for (int k = 1; k < 31; k++) {
    // 16807 * w mod (2^31 - 1) without overflow (Schrage), kept positive.
    int32_t hi = w / 127773, lo = w % 127773;
    int32_t word = 16807 * lo - 2836 * hi;
    w = word < 0 ? word + 2147483647 : word;
    n.r[k] = uint32_t(w);
  }
  for (int k = 31; k < 34; k++) n.r[k] = n.r[k - 31];
  // Words 34 onwards come from the recurrence; the first 310 outputs
  // (words 34..343) are discarded.
  for (int k = 34; k < 344; k++) ZQTX_NoiseNext(n);
  return n;
}

// Where every decode starts: rand's sequence, never seeded (seed 1).
constexpr ZQTX_Noise ZQTX_NOISE_START = ZQTX_NoiseStart(1);

#endif
