#include "support/threads.h"

#include <ctime>
#include <exception>
#include <thread>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Pixels per thread of the automatic count. The coder is serial and the work
// beside it a third of the whole at most, so a thread pays for its start and
// its wake-ups only with some work of its own: measured on a busy 15-core
// machine, a 0.25-megapixel picture ran fastest on one thread, a
// 0.8-megapixel one on one or two, 16.8 megapixels on all fifteen.
#ifndef ZQTX_NO_THREADS
constexpr uint64_t kPixelsPerThread = 1 << 19;
#endif

// The call the thread works for: set while a public call runs on its
// calling thread, and while a helper thread runs a part of it.
thread_local ZQTX_CallTimes *current_call = nullptr;

int64_t Nanoseconds(double s) { return int64_t(s * 1e9 + 0.5); }

}  // namespace

double ZQTX_ThreadCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, ended, kernel, user;
  if (GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) {
    auto ticks = [](const FILETIME &t) {
      return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;  // 100-nanosecond units
  }
#elif defined(CLOCK_THREAD_CPUTIME_ID)
  timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) return double(t.tv_sec) + t.tv_nsec * 1e-9;
#endif
  return double(clock()) / double(CLOCKS_PER_SEC);
}

ZQTX_CallTimes::ZQTX_CallTimes()
    : start_(std::chrono::steady_clock::now()),
      cpu_start_(ZQTX_ThreadCpuSeconds()),
      outer_(current_call) {
  current_call = this;
}

ZQTX_CallTimes::~ZQTX_CallTimes() { current_call = outer_; }

double ZQTX_CallTimes::ElapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double ZQTX_CallTimes::CpuSeconds() const {
  double own = ZQTX_ThreadCpuSeconds() - cpu_start_;
  return (own > 0 ? own : 0) + double(helper_ns_.load()) * 1e-9;
}

ZQTX_CallTimes *ZQTX_CallTimes::Current() { return current_call; }

void ZQTX_CallTimes::AddHelperSeconds(double s) {
  if (s > 0) helper_ns_ += Nanoseconds(s);
}

// A helper thread's run of one part of a call: counted in the call's times,
// and the call's own while it runs, so that parts it hands on count too.
class ZQTX_HelperScope {
 public:
  explicit ZQTX_HelperScope(ZQTX_CallTimes *call)
      : call_(call), outer_(current_call), start_(call ? ZQTX_ThreadCpuSeconds() : 0) {
    current_call = call;
  }
  ~ZQTX_HelperScope() {
    if (call_) call_->AddHelperSeconds(ZQTX_ThreadCpuSeconds() - start_);
    current_call = outer_;
  }

 private:
  ZQTX_CallTimes *call_;
  ZQTX_CallTimes *outer_;
  double start_;
};

int ZQTX_ThreadCount(int requested, uint64_t pixels) {
#ifdef ZQTX_NO_THREADS
  // Built for a platform without threads (WebAssembly without its threads
  // extension): every conversion runs on the calling thread.
  (void)requested;
  (void)pixels;
  return 1;
#else
  int n = requested;
  if (n <= 0) {
    n = int(std::thread::hardware_concurrency());
    uint64_t useful = 1 + pixels / kPixelsPerThread;
    if (uint64_t(n) > useful) n = int(useful);
  }
  if (n < 1) n = 1;
  return n > ZQTX_MAX_THREADS ? ZQTX_MAX_THREADS : n;
#endif
}

int ZQTX_RunOnThreads(int count, const std::function<void(int)> &body) {
#ifdef ZQTX_NO_THREADS
  (void)count;
  body(0);
  return 1;
#else
  ZQTX_CallTimes *call = current_call;
  std::vector<std::thread> crew;
  int started = 1;
  try {
    crew.reserve(size_t(count > 1 ? count - 1 : 0));
    for (int k = 1; k < count; k++) {
      crew.emplace_back([&body, call, k] {
        ZQTX_HelperScope scope(call);
        body(k);
      });
      started++;
    }
  } catch (const std::exception &) {
    // No memory or no more threads from the system: run with those started.
  }
  body(0);
  for (std::thread &t : crew) t.join();
  return started;
#endif
}
