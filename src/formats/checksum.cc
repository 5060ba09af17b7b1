/*
 * Sums the stream with Adler-32, packs the sum into two tag words for the writer, and lets a
 * reader gather the halves tag by tag until both can be joined and compared with a fresh sum.
 */
#include "formats/checksum.h"

#include <climits>

#include "support/stats.h"

namespace {

constexpr uint8_t kHigh = 'h', kLow = 'l';

}  // namespace

uint32_t ZQTX_StreamChecksum(const uint8_t *data, size_t n) {
  uint32_t sum = 1;
  while (n > 0) {
    // The Adler routine gets its length as an int, so longer buffers go in pieces, each continuing
    // the previous sum.
    int part = n > size_t(INT_MAX) ? INT_MAX : int(n);
    sum = ZQRLELZ_DataAdler32(data, part, sum);
    data += part;
    n -= size_t(part);
  }
  return sum;
}

void ZQTX_ChecksumTags(uint32_t sum, uint32_t tags[2]) {
  // Sum 0x12345678 gives 0x1234687A here and 0x56786C7A below.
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
