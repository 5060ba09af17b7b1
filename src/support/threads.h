// The threads of one call: a conversion starts its own, runs them and joins
// them all before it returns. Nothing is shared between calls and no thread
// outlives the call that started it.
#ifndef ZQTX_SUPPORT_THREADS_H
#define ZQTX_SUPPORT_THREADS_H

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

// Runs body(k) for k = 0 .. count - 1 at once: body(0) on the calling thread,
// the others on threads started for it, and returns when every one has
// returned. When the system refuses a thread, it and the later ones are
// left out: the ks that run are 0 up to the result less one, so body must
// finish the work with whichever threads run.
int ZQTX_RunOnThreads(int count, const std::function<void(int)> &body);


// The coder stage's own time in a call that may run on several threads:
// alone it is processor time, as the whole-plane stages measure it; beside
// other threads it is the elapsed time of the timed pieces, waits left out
// (the standard library has no clock of one thread's processor time).
class ZQTX_StageTimer {
 public:
  explicit ZQTX_StageTimer(bool alone) : alone_(alone) {}
  template <typename Code>
  void Time(Code &&code) {
    if (alone_) {
      clock_t start = clock();
      code();
      ticks_ += double(uint32_t(clock()) - uint32_t(start));
    } else {
      auto start = std::chrono::steady_clock::now();
      code();
      elapsed_ += std::chrono::steady_clock::now() - start;
    }
  }
  double Seconds() const {
    return alone_ ? ticks_ / double(CLOCKS_PER_SEC)
                  : std::chrono::duration<double>(elapsed_).count();
  }

 private:
  bool alone_;
  double ticks_ = 0;
  std::chrono::steady_clock::duration elapsed_{};
};

#endif
