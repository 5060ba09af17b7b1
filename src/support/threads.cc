#include "support/threads.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif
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

#ifndef ZQTX_NO_THREADS
namespace {

// One call's parts in the pool's queue, on the calling thread's stack.
struct Job {
  const std::function<void(int)> *body;
  ZQTX_CallTimes *call;
  int count;
  int next = 1;       // the next k to hand out
  int running = 0;    // ks taken and not yet returned
  bool queued = false;
  std::condition_variable done;
};

class Pool {
 public:
  static Pool &Get() {
    // Ended at exit by the process that made it. A forked child leaves it
    // alone: it has none of the threads (joining one crashes), and the lock
    // and the condition that they waited on may never come free there.
    static Pool *pool = new Pool;
    static struct Ender {
      Pool *pool;
      ~Ender() {
        if (!pool->Forked()) delete pool;
      }
    } ender{pool};
    return *pool;
  }

  static int Capacity() {
    int cores = int(std::thread::hardware_concurrency());
    int n = cores - 1;
    if (n > ZQTX_MAX_THREADS - 1) n = ZQTX_MAX_THREADS - 1;
    return n > 0 ? n : 0;
  }

  bool Forked() const {
#if !defined(_WIN32)
    return getpid() != pid_;
#else
    return false;
#endif
  }

  int Run(int count, const std::function<void(int)> &body) {
    // A child forked from a process with the pool has none of its threads
    // (and perhaps a lock some thread held): it runs its calls alone.
    if (Forked()) {
      body(0);
      return 1;
    }
    Job job;
    job.body = &body;
    job.call = ZQTX_CallTimes::Current();
    job.count = count;
    {
      std::lock_guard<std::mutex> lk(m_);
      Grow(count - 1);
      if (!workers_.empty()) {
        queue_.push_back(&job);
        job.queued = true;
        work_.notify_all();
      }
    }
    {
      // Whatever body(0) does, the job leaves the queue and its ks end
      // before the caller's stack does.
      struct Withdraw {
        Pool *pool;
        Job *job;
        ~Withdraw() { pool->Withdraw(job); }
      } withdraw{this, &job};
      body(0);
    }
    // No pool thread holds the job any more.
    return job.next;
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lk(m_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread &t : workers_) t.join();
  }

 private:
  Pool() = default;

#if !defined(_WIN32)
  const pid_t pid_ = getpid();
#endif
  // Takes the job's ks that no thread has taken off the queue and waits
  // for the ones taken to return.
  void Withdraw(Job *job) {
    std::unique_lock<std::mutex> lk(m_);
    if (job->queued) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (*it == job) {
          queue_.erase(it);
          break;
        }
      job->queued = false;
    }
    job->done.wait(lk, [job] { return job->running == 0; });
  }

  // Starts threads until `wanted` are there, within the capacity; a thread
  // the system refuses leaves the pool as it is.
  void Grow(int wanted) {
    int most = Capacity();
    if (wanted > most) wanted = most;
    try {
      while (int(workers_.size()) < wanted) workers_.emplace_back([this] { Work(); });
    } catch (const std::exception &) {
    }
  }

  void Work() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      while (!stop_ && queue_.empty()) {
        idle_++;
        work_.wait(lk);
        idle_--;
      }
      if (stop_) return;
      Job *job = queue_.front();
      int k = job->next++;
      if (job->next >= job->count) {
        queue_.pop_front();
        job->queued = false;
      }
      job->running++;
      lk.unlock();
      {
        ZQTX_HelperScope scope(job->call);
        (*job->body)(k);
      }
      lk.lock();
      if (--job->running == 0) job->done.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable work_;
  std::deque<Job *> queue_;
  std::vector<std::thread> workers_;
  int idle_ = 0;
  bool stop_ = false;
};

}  // namespace

int ZQTX_PoolThreads() { return Pool::Capacity(); }

int ZQTX_RunOnThreads(int count, const std::function<void(int)> &body) {
  if (count <= 1) {
    body(0);
    return 1;
  }
  return Pool::Get().Run(count, body);
}
#else
// Built for a platform without threads (WebAssembly without its threads
// extension): every conversion runs on the calling thread, and there is no
// pool.
int ZQTX_PoolThreads() { return 0; }

int ZQTX_RunOnThreads(int, const std::function<void(int)> &body) {
  body(0);
  return 1;
}
#endif
