#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Threads, CountFollowsTheRequestAndThePictureSize) {
  int cores = int(std::thread::hardware_concurrency());
  if (cores < 1) cores = 1;
  struct Case {
    int requested;
    uint64_t pixels;
    int expect;  // -1: automatic on a big picture, one per core up to the cap
  } cases[] = {
      {1, 1u << 30, 1},      {3, 1, 3},  // a count asked for is kept, even for a tiny picture
      {1000, 1, ZQTX_MAX_THREADS},       // but never beyond the cap
      {0, 0, 1},             {0, 64 * 64, 1},  // automatic: small pictures keep to one
      {0, uint64_t(1) << 34, -1},
  };
  for (const Case &c : cases) {
    int expect = c.expect >= 0 ? c.expect : (cores < ZQTX_MAX_THREADS ? cores : ZQTX_MAX_THREADS);
    EXPECT_EQ(ZQTX_ThreadCount(c.requested, c.pixels), expect) << c.requested << " " << c.pixels;
  }
  // Automatic grows with the picture, one thread per step of pixels.
  int last = 1;
  for (uint64_t px = 1; px < (uint64_t(1) << 28); px *= 2) {
    int n = ZQTX_ThreadCount(0, px);
    EXPECT_GE(n, last) << px;
    last = n;
  }
}

TEST(Threads, EveryIndexRunsOnceAndAllHaveEndedOnReturn) {
  for (int count : {1, 2, 7}) {
    std::mutex m;
    std::multiset<int> seen;
    std::atomic<int> running{0}, finished{0};
    std::thread::id caller = std::this_thread::get_id(), zero;
    int ran = ZQTX_RunOnThreads(count, [&](int k) {
      running++;
      // Every body waits for all the others to have started: they run at once.
      while (running.load() < count) std::this_thread::yield();
      std::lock_guard<std::mutex> lk(m);
      seen.insert(k);
      if (k == 0) zero = std::this_thread::get_id();
      finished++;
    });
    EXPECT_EQ(ran, count);
    EXPECT_EQ(finished.load(), count);
    EXPECT_EQ(zero, caller) << "index 0 runs on the calling thread";
    std::multiset<int> expect;
    for (int k = 0; k < count; k++) expect.insert(k);
    EXPECT_EQ(seen, expect);
  }
}

}  // namespace
