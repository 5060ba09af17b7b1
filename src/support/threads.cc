#include "support/threads.h"

#include <exception>
#include <thread>
#include <vector>

namespace {

// Pixels per thread of the automatic count. The coder is serial and the work
// beside it a third of the whole at most, so a thread pays for its start and
// its wake-ups only with some work of its own: measured on a busy 15-core
// machine, a 0.25-megapixel picture ran fastest on one thread, a
// 0.8-megapixel one on one or two, 16.8 megapixels on all fifteen.
constexpr uint64_t kPixelsPerThread = 1 << 19;

}  // namespace

int ZQTX_ThreadCount(int requested, uint64_t pixels) {
  int n = requested;
  if (n <= 0) {
    n = int(std::thread::hardware_concurrency());
    uint64_t useful = 1 + pixels / kPixelsPerThread;
    if (uint64_t(n) > useful) n = int(useful);
  }
  if (n < 1) n = 1;
  return n > ZQTX_MAX_THREADS ? ZQTX_MAX_THREADS : n;
}

int ZQTX_RunOnThreads(int count, const std::function<void(int)> &body) {
  std::vector<std::thread> crew;
  int started = 1;
  try {
    crew.reserve(size_t(count > 1 ? count - 1 : 0));
    for (int k = 1; k < count; k++) {
      crew.emplace_back(body, k);
      started++;
    }
  } catch (const std::exception &) {
    // No memory or no more threads from the system: run with those started.
  }
  body(0);
  for (std::thread &t : crew) t.join();
  return started;
}
