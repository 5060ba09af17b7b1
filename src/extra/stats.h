// Byte statistics: a histogram of byte values, a stable sort of (count,
// symbol) pairs with the largest count first, and Adler-32 (RFC 1950)
// continued from a running value (the codec's own, formats/checksum.h).
#ifndef ZQTX_EXTRA_STATS_H
#define ZQTX_EXTRA_STATS_H

#include <cstdint>

// counts[v] = occurrences of byte v in in[0..len); symbols[i] = i.
void ZQRLELZ_StatBuffer(int32_t *counts, int32_t *symbols, const uint8_t *in, int len);

// Sorts the 256 (or n) pairs in place, largest count first; pairs with equal
// counts keep their order.
void ZQRLELZ_SortStats(int32_t *counts, int32_t *symbols);
void ZQRLELZ_SortStatsCnt(int32_t *counts, int32_t *symbols, int n);

// Stable sort of (in_keys[i], in_vals[i]) by key, largest first, into the out
// arrays; the in arrays serve as scratch and end up sorted too. Needs no
// other memory; the recursion is at most 32 levels deep. Returns 0.
int ZQRLELZ_QuickSortStats(int32_t *in_keys, int32_t *in_vals, int32_t *out_keys,
                           int32_t *out_vals, int count);

// Continues an Adler-32 from adler (sum A low, sum B high); start from 1.
uint32_t ZQRLELZ_DataAdler32(const uint8_t *in, int len, uint32_t adler);

#endif
