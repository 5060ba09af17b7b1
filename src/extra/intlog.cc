/*
 * Takes logarithms by counting shifts; rounding up at each step matches one rounded-up division,
 * so 5 goes 3, 2, 1 and log2up gives 3.
 */
#include "extra/intlog.h"

#include <cstdint>

int log2up(int v) {
  int64_t x = v;
  int n = 0;
  while (x > 1) {
    x = (x + 1) >> 1;
    n++;
  }
  return n;
}

int log2upe(int v) {
  int64_t x = v;
  int n = 0;
  while (x > 1) {
    x = (x + 3) >> 2;
    n++;
  }
  return 2 * n;
}

int log2upq(int v) { return (log2up(v) + 3) & ~3; }

int log256up(int v) {
  int64_t x = v;
  int n = 0;
  while (x > 255) {
    x = (x + 255) >> 8;
    n++;
  }
  return n;
}

int log256up2(int v) {
  uint32_t x = uint32_t(v);
  int n = 0;
  while (x) {
    x >>= 8;
    n++;
  }
  return n;
}
