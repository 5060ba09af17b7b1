#include "transform/noise.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Noise, MatchesTheCLibraryDrawForDraw) {
  // The codec never seeds: its sequence is rand's default one, as after srand(1).
  for (unsigned seed : {1u, 0u, 2u, 12345u, 4294967295u}) {
    srand(seed);
    ZQTX_NoiseSeed(seed);
    int draws = seed == 1 ? 5000000 : 200000;
    for (int i = 0; i < draws; i++) ASSERT_EQ(ZQTX_NoiseDraw(), rand()) << seed << " draw " << i;
  }
  ZQTX_NoiseSeed(1);
}

}  // namespace
