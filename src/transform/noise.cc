/*
 * Keeps one noise generator per thread and reseeds it.
 */
#include "transform/noise.h"

thread_local ZQTX_Noise zqtx_noise = ZQTX_NOISE_START;

// Seed 0 acts as 1.
void ZQTX_NoiseSeed(uint32_t seed) { zqtx_noise = ZQTX_NoiseStart(seed); }
