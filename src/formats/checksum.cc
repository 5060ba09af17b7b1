#include "formats/checksum.h"

namespace {

constexpr uint8_t kHigh = 'h', kLow = 'l';

}  // namespace

uint32_t ZQTX_Adler32(const uint8_t *data, size_t n, uint32_t adler) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  // 5552 bytes is the longest run whose sums cannot pass 32 bits before
  // they are reduced (RFC 1950's NMAX).
  while (n > 0) {
    size_t run = n < 5552 ? n : 5552;
    n -= run;
    for (; run > 0; run--) {
      a += *data++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return a | b << 16;
}

uint32_t ZQTX_StreamChecksum(const uint8_t *data, size_t n) { return ZQTX_Adler32(data, n, 1); }

void ZQTX_ChecksumTags(uint32_t sum, uint32_t tags[2]) {
  tags[0] = ZQTX_CHECKSUM_MARK | uint32_t(kHigh) << 8 | (sum >> 16) << 16;
  tags[1] = ZQTX_CHECKSUM_MARK | uint32_t(kLow) << 8 | (sum & 0xFFFF) << 16;
}

bool ZQTX_ReadChecksumTag(uint32_t tag, ZQTX_ChecksumSeen *seen) {
  if ((tag & 0xFF) != ZQTX_CHECKSUM_MARK) return false;
  uint32_t kind = (tag >> 8) & 0xFF, half = tag >> 16;
  if (kind == kHigh) {
    seen->have_hi = true;
    seen->hi = half;
    return true;
  }
  if (kind == kLow) {
    seen->have_lo = true;
    seen->lo = half;
    return true;
  }
  return false;
}

bool ZQTX_ChecksumHolds(const ZQTX_ChecksumSeen &seen, const uint8_t *data, size_t n,
                        uint32_t *want, uint32_t *got) {
  if (!seen.have_hi || !seen.have_lo) return true;
  *want = seen.hi << 16 | seen.lo;
  *got = ZQTX_StreamChecksum(data, n);
  return *want == *got;
}
