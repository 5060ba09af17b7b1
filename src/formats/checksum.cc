/*
 * Computes Adler-32 sums, packs a sum into two tagged words for the writer, and recovers it from
 * tags on the reading side. The read functions collect halves in a caller-held record, in either
 * order. The two Holds functions then compare, so they belong after the last tag has been read.
 */
#include "formats/checksum.h"

namespace {

// Upper or lower case in a tag's second byte is what separates the file's sum from the stream's.
constexpr uint8_t kHigh = 'h', kLow = 'l', kFileHigh = 'H', kFileLow = 'L';

}  // namespace

// Passing one call's result as the next call's adler gives the sum of the joined bytes; n = 0
// returns adler unchanged.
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
    // Reduction keeps both sums below 65536, so they fit the two halves of the result. The single
    // byte 97 from 1 gives a = b = 98, hence 0x00620062.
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

void ZQTX_FileChecksumTags(uint32_t sum, uint32_t tags[2]) {
  tags[0] = ZQTX_CHECKSUM_MARK | uint32_t(kFileHigh) << 8 | (sum >> 16) << 16;
  tags[1] = ZQTX_CHECKSUM_MARK | uint32_t(kFileLow) << 8 | (sum & 0xFFFF) << 16;
}

bool ZQTX_ReadFileChecksumTag(uint32_t tag, size_t at, ZQTX_FileChecksumSeen *seen) {
  if ((tag & 0xFF) != ZQTX_CHECKSUM_MARK) return false;
  uint32_t kind = (tag >> 8) & 0xFF, half = tag >> 16;
  if (kind != kFileHigh && kind != kFileLow) return false;
  // A later tag must not move this offset, or the sum would take in the checksum tags themselves.
  if (!seen->seen_any) seen->first_at = at;
  seen->seen_any = true;
  if (kind == kFileHigh) {
    seen->halves.have_hi = true;
    seen->halves.hi = half;
  } else {
    seen->halves.have_lo = true;
    seen->halves.lo = half;
  }
  return true;
}

bool ZQTX_FileChecksumHolds(const ZQTX_FileChecksumSeen &seen, const uint8_t *file,
                            uint32_t *want, uint32_t *got) {
  // With a half missing, *want and *got stay unwritten.
  if (!seen.halves.have_hi || !seen.halves.have_lo) return true;
  *want = seen.halves.hi << 16 | seen.halves.lo;
  *got = ZQTX_Adler32(file, seen.first_at, 1);
  return *want == *got;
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
