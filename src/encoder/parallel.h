// How the encoder's own choices share their work among threads: a stage's
// items (bands of pixel rows, block rows) are independent of one another, so
// each thread takes the next item not yet taken until none is left. Which
// thread does an item never changes what the item writes.
#ifndef ZQTX_ENCODER_PARALLEL_H
#define ZQTX_ENCODER_PARALLEL_H

#include <functional>

// Runs work(i) once for every i in 0 .. items - 1 on at most `threads`
// threads (ZQTX_RunOnThreads: the calling thread and ones started for the
// call, all joined before it returns); with threads <= 1, or a single item,
// on the calling thread alone, in order.
void ENC_ForEachItem(int threads, int items, const std::function<void(int)> &work);

#endif
