// A replacement of the global operator new for the test binary that holds
// it: it counts the allocations, keeps the peak of the bytes held, and can be
// told to fail one of the coming allocations, as a system out of memory
// does. The library's buffers come from new (std::nothrow), its containers
// and threads from new, so failing the Nth allocation and sweeping N reaches
// every place where memory can run out.
#ifndef ZQTX_TESTS_ALLOC_COUNTING_NEW_H
#define ZQTX_TESTS_ALLOC_COUNTING_NEW_H

#include <cstddef>
#include <cstdint>

namespace alloc_test {

// Allocations made since the start of the process.
uint64_t Count();
// Fails the allocation that comes n-th from now (1: the next one); 0: none.
void FailNth(uint64_t n);
// True when the allocation set up by FailNth was refused.
bool Failed();
// The most bytes held at once since the last ResetPeak.
size_t PeakBytes();
void ResetPeak();

}  // namespace alloc_test

#endif
