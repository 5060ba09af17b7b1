// Alpha coder: each byte is cut to one of sixteen levels (x / 17), predicted
// from the levels of its left, upper and upper-left neighbours (0 in row 0
// and column 0), and the difference is coded as four bits, bit 3 first. The
// context of a bit is 4 * history + b, where history is the last eight alpha
// bits coded; the decoder writes 17 * level.
#ifndef ZQTX_ENTROPY_ALPHA_CODER_H
#define ZQTX_ENTROPY_ALPHA_CODER_H

#include <cstdint>

#include "entropy/coder_context.h"

// The plane operations on the context given. The history runs on from the
// context's alpha_history and is left there.
int DCTArith_EncodeAlpha(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int height);
// Rows first .. first + count - 1 of the plane, row first - 1 and those
// before it already coded: a plane coded in pieces gives the stream of the
// whole. Return count.
int DCTArith_EncodeAlphaRows(ZQTX_CoderContext *ctx, const uint8_t *plane, int width, int first,
                             int count);
int DCTArith_DecodeAlphaRows(ZQTX_CoderContext *ctx, uint8_t *plane, int width, int first,
                             int count);

#endif
