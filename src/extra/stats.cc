#include "extra/stats.h"

#include <cstring>
#include <vector>

#include "formats/checksum.h"

void ZQRLELZ_StatBuffer(int32_t *counts, int32_t *symbols, const uint8_t *in, int len) {
  for (int i = 0; i < 256; i++) {
    counts[i] = 0;
    symbols[i] = i;
  }
  for (int i = 0; i < len; i++) counts[in[i]]++;
}

int ZQRLELZ_QuickSortStats(int32_t *in_keys, int32_t *in_vals, int32_t *out_keys,
                           int32_t *out_vals, int count) {
  if (count < 2) {
    if (count == 1) {
      out_keys[0] = in_keys[0];
      out_vals[0] = in_vals[0];
    }
    return 0;
  }

  int32_t min = in_keys[0], max = in_keys[0];
  for (int i = 1; i < count; i++) {
    if (in_keys[i] < min) min = in_keys[i];
    if (in_keys[i] > max) max = in_keys[i];
  }
  // The pivot is the midpoint of the key range, not a key: each level at
  // least halves max - min, which bounds the depth by 32 whatever the count.
  // 64 bits keep max - min exact for any keys.
  int64_t span = int64_t(max) - int64_t(min);
  int32_t pivot = int32_t(int64_t(min) + span / 2);

  int h = 0;
  for (int i = 0; i < count; i++) {
    if (in_keys[i] > pivot) {
      out_keys[h] = in_keys[i];
      out_vals[h] = in_vals[i];
      h++;
    }
  }
  int l = h;
  for (int i = 0; i < count; i++) {
    if (in_keys[i] <= pivot) {
      out_keys[l] = in_keys[i];
      out_vals[l] = in_vals[i];
      l++;
    }
  }
  if (h == 0 || h == count) return 0;  // all keys equal: already in input order

  ZQRLELZ_QuickSortStats(out_keys, out_vals, in_keys, in_vals, h);
  ZQRLELZ_QuickSortStats(out_keys + h, out_vals + h, in_keys + h, in_vals + h, count - h);
  memcpy(out_keys, in_keys, sizeof(int32_t) * size_t(count));
  memcpy(out_vals, in_vals, sizeof(int32_t) * size_t(count));
  return 0;
}

void ZQRLELZ_SortStatsCnt(int32_t *counts, int32_t *symbols, int n) {
  if (n <= 0) return;
  std::vector<int32_t> keys(static_cast<size_t>(n)), vals(static_cast<size_t>(n));
  ZQRLELZ_QuickSortStats(counts, symbols, keys.data(), vals.data(), n);
  memcpy(counts, keys.data(), sizeof(int32_t) * size_t(n));
  memcpy(symbols, vals.data(), sizeof(int32_t) * size_t(n));
}

void ZQRLELZ_SortStats(int32_t *counts, int32_t *symbols) {
  ZQRLELZ_SortStatsCnt(counts, symbols, 256);
}

uint32_t ZQRLELZ_DataAdler32(const uint8_t *in, int len, uint32_t adler) {
  return len > 0 ? ZQTX_Adler32(in, size_t(len), adler) : adler;
}
