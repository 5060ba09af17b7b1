// However many callers convert at once with threads = 0, the library's
// threads in the process stay within the core count: eight callers on
// pictures large enough for each to ask for up to eight threads, the
// process's threads counted all the while.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/api_test_util.h"
#include "support/sha256.h"
#include "support/threads.h"

#if defined(__linux__)
#include <dirent.h>
#endif

namespace {

using zqtx_test::Bytes;

// Threads of this process now; -1 where the system does not say.
int ProcessThreads() {
#if defined(__linux__)
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
#else
  return -1;
#endif
}

// A picture with texture everywhere, made quickly.
zqtx_test::TopFirst Textured(uint32_t w, uint32_t h) {
  zqtx_test::TopFirst p;
  p.w = w;
  p.h = h;
  p.rgba.resize(size_t(w) * h * 4);
  uint32_t s = 12345;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    s = s * 1664525u + 1013904223u;
    size_t x = (i / 4) % w, y = (i / 4) / w;
    p.rgba[i] = uint8_t(x + (s >> 28));
    p.rgba[i + 1] = uint8_t(y + (s >> 26));
    p.rgba[i + 2] = uint8_t((x ^ y) + (s >> 29));
    p.rgba[i + 3] = uint8_t(255 - (s >> 30) * 17);
  }
  return p;
}

TEST(ApiPool, EightCallersStayWithinTheCores) {
  if (ProcessThreads() < 1) GTEST_SKIP() << "no count of the process's threads here";
  const int cores = int(std::thread::hardware_concurrency()) > 0
                        ? int(std::thread::hardware_concurrency())
                        : 1;
  const int callers = 8;
  // Each call asks for up to eight threads (the automatic count gives one
  // per 2^19 pixels): without the pool eight callers would run up to 64.
  // Under ThreadSanitizer or an emulator, which run many times slower, four.
#if defined(__SANITIZE_THREAD__) || defined(ZQTX_EMULATED)
  const int most_asked = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  const int most_asked = 4;
#else
  const int most_asked = 8;
#endif
#else
  const int most_asked = 8;
#endif
  const int asked = cores < most_asked ? cores : most_asked;
  const uint32_t w = 1024, h = uint32_t((uint64_t(asked - 1) << 19) / w + 8);
  ASSERT_EQ(ZQTX_ThreadCount(0, uint64_t(w) * h), asked);
  const zqtx_test::TopFirst p = Textured(w, h);
  zqtx_encode_options eo;
  zqtx_encode_options_init(&eo);
  eo.exact = 1;
  const Bytes file = zqtx_test::ApiEncode(p, &eo);
  ASSERT_FALSE(file.empty());
  const std::string want_file = zqtx_test::Sha256Hex(file.data(), file.size());
  const zqtx_test::TopFirst decoded = zqtx_test::ApiDecode(file);
  ASSERT_EQ(decoded.w, w);
  const std::string want_px = zqtx_test::Sha256Hex(decoded.rgba.data(), decoded.rgba.size());

  const int before = ProcessThreads();
  std::atomic<bool> stop{false};
  std::atomic<int> most{0}, samples{0};
  std::thread sampler([&] {
    while (!stop) {
      int n = ProcessThreads();
      if (n > most) most = n;
      samples++;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> crew;
  for (int c = 0; c < callers; c++)
    crew.emplace_back([&, c] {
      for (int round = 0; round < 2; round++) {
        if ((c + round) % 2 == 0) {
          Bytes f = zqtx_test::ApiEncode(p, &eo);
          if (zqtx_test::Sha256Hex(f.data(), f.size()) != want_file) wrong++;
        } else {
          zqtx_test::TopFirst d = zqtx_test::ApiDecode(file);
          if (zqtx_test::Sha256Hex(d.rgba.data(), d.rgba.size()) != want_px) wrong++;
        }
      }
    });
  for (std::thread &t : crew) t.join();
  stop = true;
  sampler.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(samples.load(), 0);
  // This thread, the sampler, the callers and the pool, and a few more for
  // the system (an emulator keeps a thread or two of its own).
  const int bound = cores + callers + 3;
  EXPECT_LE(most.load(), bound) << "before " << before << ", " << cores << " cores";
  // The count saw the callers at work, so the bound was put to the test.
  EXPECT_GE(most.load(), callers + 2);
  std::printf("threads: %d before, at most %d with %d callers (bound %d, pool %d)\n", before,
              most.load(), callers, bound, ZQTX_PoolThreads());
}

}  // namespace
