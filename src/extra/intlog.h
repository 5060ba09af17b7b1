// Integer logarithms for sizing bit and byte fields. Each is exact for every
// int: the halving runs in 64 bits, so no step overflows near INT_MAX.
#ifndef ZQTX_EXTRA_INTLOG_H
#define ZQTX_EXTRA_INTLOG_H

// ceil(log2 v) for v >= 1; 0 for v <= 1. The same halving count sizes the
// bit depth of a coefficient position.
int log2up(int v);
// log2up(v) rounded up to an even number.
int log2upe(int v);
// log2up(v) rounded up to a multiple of 4.
int log2upq(int v);
// The smallest k with v <= 255 * 256^k (not ceil(log256 v): 65280 gives 1,
// 65281 gives 2); 0 for v <= 255.
int log256up(int v);
// Bytes needed to hold v: 0 for 0, 1 up to 255, 2 up to 65535, ... A negative
// v counts the bytes of its 32-bit two's-complement pattern, 4.
int log256up2(int v);

#endif
