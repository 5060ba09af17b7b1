// Helpers shared by the fuzz targets.
#ifndef ZQTX_FUZZ_FUZZ_COMMON_H
#define ZQTX_FUZZ_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A failed check aborts, which libFuzzer reports as a crash with its stack.
#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
      abort();                                                                    \
    }                                                                             \
  } while (0)

// The codec reports every stage on standard output; the fuzzer's own output
// goes to standard error, so the codec's lines are dropped.
inline void Fuzz_QuietStdout() {
  if (!freopen("/dev/null", "w", stdout)) fprintf(stderr, "cannot silence stdout\n");
}

// The fuzzer's bytes as a read-only binary stream.
struct Fuzz_MemFile {
  FILE *fd = nullptr;
  Fuzz_MemFile(const uint8_t *data, size_t size) {
    static uint8_t empty[1];
    void *buf = size ? const_cast<uint8_t *>(data) : empty;
    fd = fmemopen(buf, size, "rb");
    FUZZ_CHECK(fd != nullptr);
  }
  ~Fuzz_MemFile() {
    if (fd) fclose(fd);
  }
  Fuzz_MemFile(const Fuzz_MemFile &) = delete;
  Fuzz_MemFile &operator=(const Fuzz_MemFile &) = delete;
};

inline uint32_t Fuzz_Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#endif
