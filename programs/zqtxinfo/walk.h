// zqtxinfo's walk over a ZQTX file: every tag in order with its offset and
// payload, the tables the tags carry, and the first thing that is wrong with
// the file and where. It reads the tags as the decoder does: two fixed
// leading words, then tags in any order up to the first "END ", a later tag
// overriding an earlier one, an unknown tag passed over by its four bytes.
#ifndef ZQTX_PROGRAMS_ZQTXINFO_WALK_H
#define ZQTX_PROGRAMS_ZQTXINFO_WALK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct InfoTag {
  size_t offset = 0;
  std::string name;     // the four bytes, unprintable ones as \xNN
  size_t payload = 0;   // bytes after the tag that belong to it
  std::string summary;  // what it holds, in a few words
};

struct InfoReport {
  size_t file_size = 0;
  std::vector<InfoTag> tags;
  bool has_colorspace = false;
  std::string colorspace;  // "YUVA", "YA", "YUV", "Y"
  bool has_chroma = false, has_alpha = false;
  bool has_flags = false;
  uint32_t flags = 0;
  bool has_size = false;
  uint32_t width = 0, height = 0;
  bool has_luma_tables = false, has_chroma_tables = false;  // any of the three tags
  int32_t qtab[128] = {};
  int16_t cbt[128] = {};
  uint8_t bbt[128] = {};
  // The stream's Adler-32 in two tags, 'z' 'h' + u16 (high half) and
  // 'z' 'l' + u16 (low half), that older readers pass over as unknown.
  bool has_checksum_hi = false, has_checksum_lo = false;
  uint32_t checksum_file = 0;    // what the two tags say
  uint32_t checksum_stream = 0;  // what the stream gives
  // The whole file's Adler-32 in 'z' 'H' + u16 and 'z' 'L' + u16: of every
  // byte before the first of the two tags.
  bool has_file_sum_hi = false, has_file_sum_lo = false;
  size_t file_sum_at = 0;      // the first tag's offset: the bytes summed
  uint32_t file_sum_file = 0;  // what the two tags say
  uint32_t file_sum_bytes = 0; // what the bytes give
  bool has_data = false;
  size_t data_offset = 0;  // of the stream's first byte
  uint64_t data_size = 0;
  bool ended = false;
  size_t end_offset = 0;
  size_t trailing = 0;            // bytes after the first "END "
  bool trailing_is_end = false;   // exactly one more "END ", as the writer leaves
  std::string problem;            // empty when nothing is wrong
  size_t problem_offset = 0;
};

// Walks the file. Returns true when nothing is wrong; otherwise the report
// holds the problem and everything read before it.
bool Info_Walk(const uint8_t *data, size_t size, InfoReport *report);

// One line about a 64-entry table set: steps, depths and bases in short.
std::string Info_TablesLine(const InfoReport &r, int half);

#endif
