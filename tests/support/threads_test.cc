#include "support/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Every k that runs runs once; they are 0 up to the count returned; index 0
// is the calling thread's; none is still running, and none starts, once the
// call has returned; and a pool thread free when the call starts takes a k.
TEST(Threads, EveryIndexRunsOnceAndAllHaveEndedOnReturn) {
  const int helpers = ZQTX_PoolThreads();
  for (int count : {1, 2, 7, 200}) {
    std::mutex m;
    std::multiset<int> seen;
    std::atomic<int> started{0}, finished{0};
    std::thread::id caller = std::this_thread::get_id(), zero;
    const int expect_helpers = count - 1 < helpers ? count - 1 : helpers;
    int ran = ZQTX_RunOnThreads(count, [&](int k) {
      started++;
      if (k == 0) {
        // Long enough for the free pool threads to come (a busy machine
        // may keep them longer: then fewer run, which is allowed).
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (started.load() < 1 + expect_helpers && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> lk(m);
      seen.insert(k);
      if (k == 0) zero = std::this_thread::get_id();
      finished++;
    });
    int after = started.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), after) << count << ": a k started after the call returned";
    EXPECT_GE(ran, 1);
    EXPECT_LE(ran, count);
    EXPECT_EQ(finished.load(), ran) << count;
    EXPECT_EQ(started.load(), ran) << count;
    EXPECT_EQ(zero, caller) << "index 0 runs on the calling thread";
    std::multiset<int> expect;
    for (int k = 0; k < ran; k++) expect.insert(k);
    EXPECT_EQ(seen, expect) << count;
    // The free threads come (the pool is idle between these calls).
    EXPECT_GE(ran, 1 + expect_helpers) << count;
  }
}

// The pool runs at most one thread fewer than the processor has cores.
TEST(Threads, ThePoolStaysWithinTheCores) {
  int cores = int(std::thread::hardware_concurrency());
  EXPECT_LE(ZQTX_PoolThreads(), cores > 1 ? cores - 1 : 0);
  EXPECT_GE(ZQTX_PoolThreads(), 0);
  // Many callers at once, each asking for every core: no call waits for a
  // thread it does not get, and the ks of each are complete.
  const int callers = 6;
  std::vector<std::thread> crew;
  std::atomic<int> bad{0};
  for (int c = 0; c < callers; c++)
    crew.emplace_back([&] {
      for (int round = 0; round < 20; round++) {
        std::atomic<int> items{0};
        std::atomic<int> next{0};
        ZQTX_RunOnThreads(cores + 3, [&](int) {
          for (int i = next++; i < 500; i = next++) items++;
        });
        if (items.load() != 500) bad++;
      }
    });
  for (std::thread &t : crew) t.join();
  EXPECT_EQ(bad.load(), 0);
}


#if !defined(_WIN32)
// A child forked from a process whose pool has threads runs its work on the
// calling thread, and ends by exit() with the status it gives: at exit it
// joins none of the threads it does not have and waits on no lock or
// condition that they held in the parent.
TEST(Threads, AForkedChildRunsAloneAndExitsCleanly) {
  if (ZQTX_PoolThreads() < 1) GTEST_SKIP() << "one core: the pool has no threads";
  std::atomic<int> ran{0};
  ZQTX_RunOnThreads(4, [&](int) {
    ran++;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_GE(ran.load(), 1);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::thread::id caller = std::this_thread::get_id();
    bool alone = true;
    int n = ZQTX_RunOnThreads(4, [&](int) { alone = alone && std::this_thread::get_id() == caller; });
    exit(n == 1 && alone ? 42 : 1);
  }
  int status = 0;
  // The child exits at once or never; a hang shows as the test's timeout.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 42);
}
#endif

}  // namespace
