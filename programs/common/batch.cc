/*
 * Plans and runs the same work over many files. Batch_Plan turns the inputs and the -o argument
 * into a list of jobs with output names, Batch_OrderBySize gives the order to take them in as
 * indexes into that list, and Batch_Run calls the work function for the indexes 0 to count - 1 on
 * several threads. The threads share one atomic counter for the next index; the totals are kept
 * under a mutex, from which Batch_ProgressLine's text is made while the work goes on.
 */
#include "programs/common/batch.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "programs/common/cli.h"

namespace {

std::string Bytes(uint64_t n) {
  char buf[32];
  if (n < 1000) snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  else if (n < 1000 * 1000) snprintf(buf, sizeof buf, "%.1f kB", double(n) / 1e3);
  else if (n < uint64_t(1000) * 1000 * 1000) snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1e6);
  else snprintf(buf, sizeof buf, "%.2f GB", double(n) / 1e9);
  return buf;
}

// Rounds to the nearest second: 59.6 gives "1:00" and 3661.4 gives "1:01:01".
std::string Clock(double seconds) {
  long s = long(seconds + 0.5);
  char buf[32];
  if (s >= 3600) snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

int TerminalWidth() {
  struct winsize ws;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

// The time left assumes the remaining files take the average so far: 2 of 8 done in 10 seconds
// gives 10 / 2 * 6, shown as "0:30 left". Before the first file is done there is no average and no
// time is shown.
std::string Batch_ProgressLine(size_t done, size_t total, size_t failed,
                               const BatchCounts &counts, double elapsed, int width) {
  std::string tail = " " + std::to_string(done) + "/" + std::to_string(total) + " files";
  if (failed) tail += " (" + std::to_string(failed) + " failed)";
  tail += ", " + Bytes(counts.bytes_in) + " -> " + Bytes(counts.bytes_out);
  if (done > 0 && done < total)
    tail += ", " + Clock(elapsed / double(done) * double(total - done)) + " left";
  else if (done == total)
    tail += ", " + Clock(elapsed);
  // The bar takes what the text leaves, less two brackets and a free last column: width 80 and a
  // tail of 60 give 17. Under 5 it is dropped.
  int bar = std::min(30, width - 1 - int(tail.size()) - 2);
  std::string line;
  if (bar >= 5) {
    int filled = total ? int(double(bar) * double(done) / double(total)) : bar;
    line = "[" + std::string(size_t(filled), '#') + std::string(size_t(bar - filled), '.') + "]";
  }
  line += tail;
  if (int(line.size()) > width - 1) line.resize(size_t(std::max(0, width - 1)));
  return line;
}

// Returns the number of failed calls. work runs outside the lock, on several threads at once when
// there are several workers, so it must guard what it shares.
size_t Batch_Run(size_t count, int jobs, bool show_progress,
                 const std::function<bool(size_t, BatchCounts *)> &work) {
  // Between 1 and count: 8 jobs for 3 files make 3 workers, and 0 jobs still make one.
  size_t workers = std::max<size_t>(1, std::min<size_t>(size_t(std::max(1, jobs)), count));
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  size_t done = 0, failed = 0;
  BatchCounts total;
  auto start = std::chrono::steady_clock::now();

  auto run = [&]() {
    // fetch_add hands out each index once; a worker stops when it draws one past the end.
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      BatchCounts c;
      bool ok = work(i, &c);
      std::lock_guard<std::mutex> lock(mutex);
      done++;
      if (!ok) failed++;
      total.bytes_in += c.bytes_in;
      total.bytes_out += c.bytes_out;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the last worker is added below, as the calling thread itself or as
  // drawing_worker.
  for (size_t t = 1; t < workers; t++) threads.emplace_back(run);
  if (show_progress) {
    // This thread draws; the others work. A last draw shows the totals.
    std::thread drawing_worker(run);
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::string line = Batch_ProgressLine(done, count, failed, total, elapsed, TerminalWidth());
      bool finished = done == count;
      // Drawing happens without the lock so that a slow terminal does not hold up the workers.
      // finished was read together with the totals, so the last line drawn is complete.
      lock.unlock();
      Cli_DrawProgress(line);
      lock.lock();
      if (finished) break;
      // A file finished during the drawing sends its notice unheard; the timeout limits that delay
      // to 200 ms.
      changed.wait_for(lock, std::chrono::milliseconds(200));
    }
    lock.unlock();
    drawing_worker.join();
    Cli_EndProgress();
  } else {
    run();
  }
  // The threads use this function's locals by reference, so they must end before it returns.
  for (std::thread &t : threads) t.join();
  return failed;
}

// With several jobs the heaviest go first, so that a long one does not start last while other
// threads idle. Weights 5, 9, 5 give 1, 0, 2: equal ones keep their order.
std::vector<size_t> Batch_Order(const std::vector<uint64_t> &weights, int jobs) {
  std::vector<size_t> order(weights.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  if (jobs > 1)
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return weights[a] > weights[b]; });
  return order;
}

std::vector<size_t> Batch_OrderBySize(const std::vector<BatchJob> &batch, int jobs) {
  std::vector<uint64_t> sizes;
  for (const BatchJob &job : batch) sizes.push_back(Files_Size(job.input));
  return Batch_Order(sizes, jobs);
}

std::string Batch_Shown(const std::string &path) {
  return path == "-" ? "standard input" : path;
}

// On false, error is set and jobs may already hold entries.
bool Batch_Plan(const std::vector<std::string> &inputs, const std::string &output,
                const std::string &extension, std::vector<BatchJob> *jobs, std::string *error) {
  jobs->clear();
  if (inputs.empty()) {
    *error = "no input file";
    return false;
  }
  if (output.empty()) {
    *error = "no output given (-o FILE, -o - or -o DIRECTORY)";
    return false;
  }
  bool to_dir = output != "-" && Files_IsDirectory(output);
  if (inputs.size() > 1 && !to_dir) {
    *error = "several inputs need -o DIRECTORY, and " + output +
             (Files_Exists(output) ? " is not a directory" : " does not exist (mkdir it first)");
    return false;
  }
  if (!to_dir) {
    jobs->push_back({inputs[0], output, ""});
    return true;
  }
  // NAME.ext becomes NAME.EXTENSION; inputs that differ only in their
  // suffix (a.png, a.jpg) keep it: a.png.EXTENSION, a.jpg.EXTENSION.
  std::map<std::string, int> stems;
  for (const std::string &in : inputs) stems[Files_Stem(in)]++;
  std::map<std::string, std::string> taken;  // output -> the input that writes it
  for (const std::string &in : inputs) {
    if (in == "-") {
      *error = "standard input has no name to give its output in " + output;
      return false;
    }
    std::string stem = Files_Stem(in);
    if (stems[stem] > 1) stem = Files_Stem(in + ".");  // the whole name
    BatchJob job{in, Files_Join(output, stem + "." + extension), ""};
    auto it = taken.find(job.output);
    // x/a.png and y/a.png still share a name with the suffix kept. The second job then names the
    // first input in clash, and planning goes on.
    if (it != taken.end()) job.clash = it->second;
    else taken[job.output] = in;
    jobs->push_back(job);
  }
  return true;
}
