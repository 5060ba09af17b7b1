#include "transform/noise.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "extra/dct_routines.h"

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

// A decode's own generator, and the one every new thread has, start where
// rand starts; drawing from one leaves the others where they were.
TEST(Noise, EveryGeneratorStartsAtRandsDefault) {
  srand(1);
  std::vector<int> want(1000);
  for (int &v : want) v = rand();

  ZQTX_Noise local = ZQTX_NOISE_START;
  ZQTX_NoiseSeed(99);
  int thread_first = ZQTX_NoiseDraw();
  for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(ZQTX_NoiseNext(local), want[i]) << i;

  std::vector<int> other(want.size());
  std::thread t([&other] {
    for (int &v : other) v = ZQTX_NoiseDraw();
  });
  t.join();
  EXPECT_EQ(other, want);
  ZQTX_NoiseSeed(99);
  EXPECT_EQ(ZQTX_NoiseDraw(), thread_first);
  ZQTX_NoiseSeed(1);
}

}  // namespace
