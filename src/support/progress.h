// A call's progress, told to the caller's callback (zqtx_progress_fn) from
// the calling thread; a non-zero return from it cancels the call, which the
// stages on every thread can see.
#ifndef ZQTX_SUPPORT_PROGRESS_H
#define ZQTX_SUPPORT_PROGRESS_H

#include <atomic>

#include "support/error.h"
#include "zqtx/zqtx.h"

class ZQTX_Progress {
 public:
  ZQTX_Progress(zqtx_progress_fn fn, void *user) : fn_(fn), user_(user) {}

  // On the calling thread: fraction f of the work is done (kept within 0..1
  // and never below the last). Calls the callback when f has moved on by a
  // step since the last call, and at 1; false once the caller has cancelled,
  // with err, if given, recording it.
  bool Report(double f, zqtx_error *err = nullptr) {
    if (f > 1) f = 1;
    if (f < last_) f = last_;
    if (fn_ && !cancelled() && (!told_ || f >= last_told_ + kStep || (f >= 1 && last_told_ < 1))) {
      told_ = true;
      last_told_ = f;
      if (fn_(f, user_) != 0 && f < 1) cancelled_.store(true, std::memory_order_relaxed);
    }
    last_ = f;
    if (cancelled() && err)
      ZQTX_Fail(err, ZQTX_ERROR_CANCELLED, "cancelled at %.0f%% by the progress callback",
                100 * last_told_);
    return !cancelled();
  }

  // Any thread: whether the caller has cancelled.
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  // The part [from, to] of the whole: Report(Of(from, to, x)) for x in 0..1.
  static double Of(double from, double to, double x) { return from + (to - from) * x; }

 private:
  static constexpr double kStep = 1.0 / 256;
  zqtx_progress_fn fn_;
  void *user_;
  double last_ = 0;
  double last_told_ = 0;
  bool told_ = false;
  std::atomic<bool> cancelled_{false};
};

#endif
