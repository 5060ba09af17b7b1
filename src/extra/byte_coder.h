// Byte context coder: bytes are coded most significant bit first through the
// binary arithmetic coder, each bit predicted by the count pair of the bits
// coded just before it. The context is a sliding window over the bit stream:
// it runs across byte boundaries and does not know a bit's place in its byte.
//
// Before coding with the symbol operations: warith2_model holds
// 2 << warith2_ctxbits zero bytes, warith2_ctx is 0, and the current coder is
// set up on the buffer (WHUFF_SetupEncode / WHUFF_SetupDecode). An encoded
// stream ends with WHUFF_FlushWBits. The byte coder's settings and state
// belong to the calling thread.
#ifndef ZQTX_EXTRA_BYTE_CODER_H
#define ZQTX_EXTRA_BYTE_CODER_H

#include <cstddef>
#include <cstdint>

extern thread_local int warith2_ctxbits;     // context width; the model holds 2 << warith2_ctxbits bytes
extern thread_local int warith2_ctxmask;     // applied after every bit; selects at most warith2_ctxbits bits
extern thread_local int warith2_ctx;         // the latest coded bits, newest in bit 0; always <= warith2_ctxmask
extern thread_local uint8_t *warith2_model;  // one count pair per context, or null; never dangling
// The table of p0 << 16 that WArith2_DecodeSymbol reads; null stands for
// warith2_divtab2. Another table makes the decoder disagree with the
// encoder, which is how the self-test's mismatch report is exercised.
extern thread_local const uint32_t *warith2_dectab;

// Codes bits 7..0 of sym; higher bits are ignored.
void WArith2_EncodeSymbol(int sym);
// Decodes eight bits and returns them as a byte, 0..255, first bit in bit 7.
int WArith2_DecodeSymbol();

// Bytes of work buffer that WArith2_EncodeData needs, at most, for n input
// bytes: 8 * (n + 1) + (n + 1) / 64 + 4. The self-test codes n + 1 symbols,
// 8 * (n + 1) bits. No count pair gives a bit a probability below 255/65536,
// and with the floor in the split point one bit narrows the interval by a
// factor no worse than 1/258.004, so each bit emits at most log2(258.004)
// < 8 + 1/64 bits; the flush adds at most four bytes.
size_t WArith2_CodedSizeBound(size_t n);

// Self-test: codes in[0..n) into work[0..work_size), decodes it again from
// there and prints up to sixteen input bytes on one line and up to sixteen
// decoded bytes on the next ("%02X " each), with "break at %d\n" at the first
// mismatch. Returns the bytes of work the decoder consumed, look-ahead
// included (at least 4), or 0 for an empty input, which prints nothing.
// No byte at or past work + work_size
// is written: when the stream does not fit, only the first line is printed,
// nothing is decoded and the result is -1 (so it is when the model cannot be
// allocated). A work_size of WArith2_CodedSizeBound(n) always suffices.
// Leaves warith2_model null.
int WArith2_EncodeData(const uint8_t *in, uint8_t *work, unsigned n, size_t work_size);

#endif
