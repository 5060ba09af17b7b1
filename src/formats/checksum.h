// The file's checksums, in a form every reader of the container can pass
// over: Adler-32 sums (RFC 1950), each split into two tags that the writer
// puts just before "END ":
//
//   'z' 'h' + u16   the coded stream's sum, high half (sum B)
//   'z' 'l' + u16   its low half (sum A)
//   'z' 'H' + u16   the sum of every byte of the file before the first of
//                   these two tags (the header, the stream and the stream's
//                   sum), high half
//   'z' 'L' + u16   its low half
//
// No tag the container defines begins with 'z', and a reader takes an unknown
// tag's four bytes alone and reads on, so a file with the checksums decodes
// everywhere; readers that know only the stream's sum check that one. Readers
// that know the tags refuse a file that does not match either sum; a sum of
// which only one half, or neither, is present is not checked.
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

// The two tags (as little-endian words, high half first) for the stream's
// sum, and for the whole file's.
void ZQTX_ChecksumTags(uint32_t sum, uint32_t tags[2]);
void ZQTX_FileChecksumTags(uint32_t sum, uint32_t tags[2]);

// What a reader has seen of the two tags; a later copy of a half replaces
// an earlier one.
struct ZQTX_ChecksumSeen {
  bool have_hi = false, have_lo = false;
  uint32_t hi = 0, lo = 0;
};

// What a reader has seen of the whole file's sum: the halves, and where the
// first of its tags stands (the sum covers the bytes before it).
struct ZQTX_FileChecksumSeen {
  ZQTX_ChecksumSeen halves;
  bool seen_any = false;
  size_t first_at = 0;
};

// True when tag is one of the two halves of the stream's sum, which it then
// records.
bool ZQTX_ReadChecksumTag(uint32_t tag, ZQTX_ChecksumSeen *seen);
// The same for the whole file's sum, whose tag stands at offset at.
bool ZQTX_ReadFileChecksumTag(uint32_t tag, size_t at, ZQTX_FileChecksumSeen *seen);

// False only when both halves were seen and the stream's checksum differs;
// *want and *got receive the file's and the stream's values.
bool ZQTX_ChecksumHolds(const ZQTX_ChecksumSeen &seen, const uint8_t *data, size_t n,
                        uint32_t *want, uint32_t *got);

// False only when both halves were seen and the sum of the file's bytes
// before the first of them differs; *want and *got as above.
bool ZQTX_FileChecksumHolds(const ZQTX_FileChecksumSeen &seen, const uint8_t *file,
                            uint32_t *want, uint32_t *got);

#endif
