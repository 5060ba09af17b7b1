// The reconstruction noise source: the additive feedback generator behind
// the C library's rand on this platform (r[i] = r[i-3] + r[i-31], seeded by
// a Lehmer sequence, the first 310 outputs discarded), so decoded pictures
// come out the same here as with rand and the same on every platform.
#ifndef ZQTX_TRANSFORM_NOISE_H
#define ZQTX_TRANSFORM_NOISE_H

#include <cstdint>

struct ZQTX_Noise {
  uint32_t r[34];  // the last 34 words of the sequence, oldest first, as a ring
  int i;           // ring position of the oldest word
};

extern ZQTX_Noise zqtx_noise;  // never seeded by the codec: seed 1, as rand starts

// Restarts the sequence as srand(seed) would.
void ZQTX_NoiseSeed(uint32_t seed);

// The next number, 0..2^31-1.
inline int ZQTX_NoiseDraw() {
  ZQTX_Noise &n = zqtx_noise;
  // With 34 words kept, r[i-31] and r[i-3] are ring slots i+3 and i+31.
  int i = n.i;
  uint32_t v = n.r[(i + 3) % 34] + n.r[(i + 31) % 34];
  n.r[i] = v;
  n.i = i + 1 == 34 ? 0 : i + 1;
  return int(v >> 1);
}

#endif
