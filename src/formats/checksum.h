// The coded stream's checksum, in a form every reader of the container can
// pass over: an Adler-32 (RFC 1950) of the stream's bytes, split into two
// tags that the writer puts just before "END ":
//
//   'z' 'h' + u16   the high half (sum B)
//   'z' 'l' + u16   the low half (sum A)
//
// No tag the container defines begins with 'z', and a reader takes an unknown
// tag's four bytes alone and reads on, so a file with the checksum decodes
// everywhere. Readers that know the tags refuse a stream that does not match;
// a file with only one of the halves, or none, is read as before.
#ifndef ZQTX_FORMATS_CHECKSUM_H
#define ZQTX_FORMATS_CHECKSUM_H

#include <cstddef>
#include <cstdint>

constexpr uint8_t ZQTX_CHECKSUM_MARK = 'z';

// Adler-32 of n bytes continued from adler (sum A low, sum B high); a
// checksum starts from 1.
uint32_t ZQTX_Adler32(const uint8_t *data, size_t n, uint32_t adler);

// Adler-32 of n bytes, started from 1.
uint32_t ZQTX_StreamChecksum(const uint8_t *data, size_t n);

// The two tags (as little-endian words, high half first) for a checksum.
void ZQTX_ChecksumTags(uint32_t sum, uint32_t tags[2]);

// What a reader has seen of the two tags; a later copy of a half replaces
// an earlier one.
struct ZQTX_ChecksumSeen {
  bool have_hi = false, have_lo = false;
  uint32_t hi = 0, lo = 0;
};

// True when tag is one of the two halves, which it then records.
bool ZQTX_ReadChecksumTag(uint32_t tag, ZQTX_ChecksumSeen *seen);

// False only when both halves were seen and the stream's checksum differs;
// *want and *got receive the file's and the stream's values.
bool ZQTX_ChecksumHolds(const ZQTX_ChecksumSeen &seen, const uint8_t *data, size_t n,
                        uint32_t *want, uint32_t *got);

#endif
