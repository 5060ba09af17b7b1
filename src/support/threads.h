// The threads of the library: one pool for the process, created at the
// first call that runs on more than one thread, with at most one thread
// fewer than the processor has cores (the calling threads bring their own),
// shared by every call at once and ended when the program ends. A call's
// parts run on the calling thread and on whichever pool threads are free:
// however many calls run at once, the library's threads stay within the
// core count. The pool is the only state the library keeps beyond a call.
#ifndef ZQTX_SUPPORT_THREADS_H
#define ZQTX_SUPPORT_THREADS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

// Largest number of threads one conversion runs, whatever it is asked for.
constexpr int ZQTX_MAX_THREADS = 64;

// The threads a conversion of a picture of this many pixels runs when the
// caller asked for `requested` (0: automatic, one per processor core, fewer
// for small pictures, where starting threads costs more than they save).
// At least 1 and at most ZQTX_MAX_THREADS.
int ZQTX_ThreadCount(int requested, uint64_t pixels);

// Runs body(k) for k = 0 .. count - 1: body(0) on the calling thread, the
// others on the pool's threads as they come free, and returns when every
// one that started has returned. Those no pool thread has taken once body(0)
// returns are left out (as are all when the system refuses threads): the ks
// that run are 0 up to the result less one, so body must finish the work
// with whichever run, and must never wait for another k to start.
int ZQTX_RunOnThreads(int count, const std::function<void(int)> &body);

// The most threads the pool runs: one fewer than the processor's cores.
int ZQTX_PoolThreads();


// Processor seconds the calling thread has used since some fixed point:
// the thread's own clock (CLOCK_THREAD_CPUTIME_ID on POSIX systems,
// GetThreadTimes on Windows); where a system has neither, the standard
// clock, which counts the whole process.
double ZQTX_ThreadCpuSeconds();

// The times of one public call, made on its calling thread at the start:
// the elapsed time since then, and the processor time of the call's own
// work, the calling thread's since then plus what every thread that ran a
// part of the call (ZQTX_RunOnThreads) used for it. While it lives, the
// parts that the calling thread hands to other threads are counted in it.
// Calls nest: an inner one counts in its own and, once it ends, the outer
// one counts the thread's time as its own again.
class ZQTX_CallTimes {
 public:
  ZQTX_CallTimes();
  ~ZQTX_CallTimes();
  ZQTX_CallTimes(const ZQTX_CallTimes &) = delete;
  ZQTX_CallTimes &operator=(const ZQTX_CallTimes &) = delete;

  double ElapsedSeconds() const;
  double CpuSeconds() const;

  // The call the calling thread works for at the moment, or null.
  static ZQTX_CallTimes *Current();
  // Adds processor time that another thread used for this call.
  void AddHelperSeconds(double s);

 private:
  std::chrono::steady_clock::time_point start_;
  double cpu_start_;
  std::atomic<int64_t> helper_ns_{0};
  ZQTX_CallTimes *outer_;
};

// The coder stage's own time in a call that may run on several threads:
// alone it is the thread's processor time; beside other threads it is the
// elapsed time of the timed pieces, waits left out (there the pieces are
// many and short, and a thread's processor clock costs a system call on
// some systems and counts in scheduler ticks on others).
class ZQTX_StageTimer {
 public:
  explicit ZQTX_StageTimer(bool alone) : alone_(alone) {}
  template <typename Code>
  void Time(Code &&code) {
    if (alone_) {
      double start = ZQTX_ThreadCpuSeconds();
      code();
      cpu_ += ZQTX_ThreadCpuSeconds() - start;
    } else {
      auto start = std::chrono::steady_clock::now();
      code();
      elapsed_ += std::chrono::steady_clock::now() - start;
    }
  }
  double Seconds() const {
    return alone_ ? cpu_ : std::chrono::duration<double>(elapsed_).count();
  }

 private:
  bool alone_;
  double cpu_ = 0;
  std::chrono::steady_clock::duration elapsed_{};
};

#endif
