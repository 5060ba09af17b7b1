/*
 * Replaces the global new and delete so that a test can count allocations, measure the bytes held
 * and refuse a chosen one. The forms of new go through Take, the throwing ones by way of
 * TakeOrThrow, and the forms of delete go through Give. The two agree on a header in front of each
 * block, which lets Give undo what Take did from the pointer alone. The counters are process-wide
 * atomics, so allocations on any thread count.
 */
#include "alloc/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<uint64_t> g_count{0};
std::atomic<uint64_t> g_fail_at{0};  // the count at which to refuse; 0: never
std::atomic<bool> g_failed{false};
std::atomic<size_t> g_held{0}, g_peak{0};

// Each block keeps its size in front of it, in a header that keeps the
// alignment new promises.
constexpr size_t kHeader = alignof(std::max_align_t);

void *Take(size_t n, size_t align) {
  // The increment hands each allocation its own number, so at most one thread can match g_fail_at.
  // Refused allocations are numbered too.
  uint64_t k = ++g_count;
  uint64_t at = g_fail_at.load();
  if (at && k == at) {
    g_failed = true;
    return nullptr;
  }
  // The header is as long as the alignment, so the address after it stays aligned. With align 64
  // and an 8-byte size_t, n sits at offset 48, the header length at 56 and the user's bytes at 64.
  size_t header = align > kHeader ? align : kHeader;
  void *raw = nullptr;
  if (align > kHeader) {
    if (posix_memalign(&raw, align, header + n) != 0) raw = nullptr;
  } else {
    raw = malloc(header + n);
  }
  if (!raw) return nullptr;
  auto *base = static_cast<unsigned char *>(raw);
  *reinterpret_cast<size_t *>(base + header - 2 * sizeof(size_t)) = n;
  *reinterpret_cast<size_t *>(base + header - sizeof(size_t)) = header;
  size_t held = g_held += n;
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has recorded a higher
  // value.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return base + header;
}

void Give(void *p) {
  if (!p) return;
  auto *user = static_cast<unsigned char *>(p);
  size_t header = *reinterpret_cast<size_t *>(user - sizeof(size_t));
  size_t n = *reinterpret_cast<size_t *>(user - 2 * sizeof(size_t));
  g_held -= n;
  free(user - header);
}

void *TakeOrThrow(size_t n, size_t align) {
  void *p = Take(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace alloc_test {

uint64_t Count() { return g_count.load(); }
// With 10 allocations made, FailNth(3) refuses number 13. Each call also clears what Failed
// reports, FailNth(0) included.
void FailNth(uint64_t n) {
  g_failed = false;
  g_fail_at = n ? g_count.load() + n : 0;
}
bool Failed() { return g_failed.load(); }
size_t PeakBytes() { return g_peak.load(); }
// Blocks still held stay in the new peak, so it restarts from them and not from zero.
void ResetPeak() { g_peak = g_held.load(); }

}  // namespace alloc_test

void *operator new(size_t n) { return TakeOrThrow(n, 0); }
void *operator new[](size_t n) { return TakeOrThrow(n, 0); }
void *operator new(size_t n, const std::nothrow_t &) noexcept { return Take(n, 0); }
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return Take(n, 0); }
void *operator new(size_t n, std::align_val_t a) { return TakeOrThrow(n, size_t(a)); }
void *operator new[](size_t n, std::align_val_t a) { return TakeOrThrow(n, size_t(a)); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Take(n, size_t(a));
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  return Take(n, size_t(a));
}
void operator delete(void *p) noexcept { Give(p); }
void operator delete[](void *p) noexcept { Give(p); }
void operator delete(void *p, size_t) noexcept { Give(p); }
void operator delete[](void *p, size_t) noexcept { Give(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { Give(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { Give(p); }
void operator delete(void *p, std::align_val_t) noexcept { Give(p); }
void operator delete[](void *p, std::align_val_t) noexcept { Give(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { Give(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { Give(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { Give(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { Give(p); }
