// Many conversions at once: a pool of threads takes the items in order, one
// failure does not stop the rest, and a progress line (files done, bytes in
// and out, time left) can be kept on standard error.
#ifndef ZQTX_PROGRAMS_COMMON_BATCH_H
#define ZQTX_PROGRAMS_COMMON_BATCH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "programs/common/files.h"

// One conversion of a run: input to output. When the output is already the
// target of an earlier job (two inputs of one name), clash names that job's input.
struct BatchJob {
  std::string input;
  std::string output;
  std::string clash;
};

// Turns the command line's inputs and -o into jobs: one input to a file or
// "-", or any inputs into a directory, each path/NAME.ext as
// DIRECTORY/NAME.EXTENSION, except that inputs of one NAME keep their suffix
// (a.png and a.jpg: a.png.EXTENSION and a.jpg.EXTENSION). Two inputs of the
// same whole name (x/a.png, y/a.png) still meet: the second's clash names
// the first.
// Returns false with the usage error's line in *error.
bool Batch_Plan(const std::vector<std::string> &inputs, const std::string &output,
                const std::string &extension, std::vector<BatchJob> *jobs, std::string *error);

// The input's name in messages: "-" is "standard input".
std::string Batch_Shown(const std::string &path);

struct BatchCounts {
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
};

// Runs work(i) for i in [0, count) on `jobs` threads (at most count). work
// returns false when item i failed (it has reported why) and adds what it
// read and wrote to *counts. Returns the number of failed items.
size_t Batch_Run(size_t count, int jobs, bool show_progress,
                 const std::function<bool(size_t i, BatchCounts *counts)> &work);

// The order in which a batch of `jobs` threads takes its items: one thread
// keeps the given order; several take the largest inputs first (by weight,
// ties in the given order), so no large item starts last while the other
// threads have nothing left to do.
std::vector<size_t> Batch_Order(const std::vector<uint64_t> &weights, int jobs);
// The same with each job weighed by the size of its input file.
std::vector<size_t> Batch_OrderBySize(const std::vector<BatchJob> &batch, int jobs);

// The progress line for done of total items: a bar, the counts, the bytes and
// the time left, fitted to width columns.
std::string Batch_ProgressLine(size_t done, size_t total, size_t failed,
                               const BatchCounts &counts, double elapsed_seconds, int width);

#endif
