#include "encoder/parallel.h"

#include <atomic>

#include "support/threads.h"

void ENC_ForEachItem(int threads, int items, const std::function<void(int)> &work) {
  if (items <= 0) return;
  int n = threads < items ? threads : items;
  if (n <= 1) {
    for (int i = 0; i < items; i++) work(i);
    return;
  }
  std::atomic<int> next{0};
  // Whichever threads the system grants share every item between them.
  ZQTX_RunOnThreads(n, [&](int) {
    for (int i = next++; i < items; i = next++) work(i);
  });
}
