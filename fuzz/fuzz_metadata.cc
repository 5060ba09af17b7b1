// Fuzz target: the metadata trailer reader.
//
// The input is what follows a file's first end tag. The reader must stay
// inside it, call a trailer intact only when writing its chunks again gives
// its very bytes, and the public calls must list the same chunks (or the
// same damage) for the smallest file that carries the input after its "END ".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/metadata.h"
#include "fuzz_common.h"
#include "zqtx/zqtx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZQTX_Trailer t = ZQTX_FindTrailer(data, size);
  size_t at = size >= 4 && !memcmp(data, "END ", 4) ? 4 : 0;
  bool marked = size - at >= 8 && !memcmp(data + at, "zqtxmeta", 8);
  FUZZ_CHECK((t.state == ZQTX_TrailerState::kNone) == !marked);
  FUZZ_CHECK((t.state == ZQTX_TrailerState::kDamaged) == !t.problem.empty());

  std::vector<ZQTX_MetaChunk> chunks;
  if (t.state == ZQTX_TrailerState::kIntact) {
    FUZZ_CHECK(t.offset == at);
    FUZZ_CHECK(t.chunks == data + at + 12 && t.offset + 16 + t.chunks_size <= size);
    size_t pos = 0;
    ZQTX_MetaChunk c;
    bool empty = false;
    int known[3] = {0, 0, 0};
    while (ZQTX_NextChunk(t, &pos, &c)) {
      FUZZ_CHECK(c.data >= t.chunks && c.data + c.size <= t.chunks + t.chunks_size);
      FUZZ_CHECK(c.kind != 0);
      empty |= c.size == 0;
      known[0] += c.kind == ZQTX_METADATA_ICC;
      known[1] += c.kind == ZQTX_METADATA_EXIF;
      known[2] += c.kind == ZQTX_METADATA_XMP;
      chunks.push_back(c);
    }
    FUZZ_CHECK(pos == t.chunks_size);
    for (int k : known) FUZZ_CHECK(k <= 1);
    if (!empty) {
      size_t n = ZQTX_TrailerSize(chunks.data(), chunks.size());
      FUZZ_CHECK(n == (chunks.empty() ? 0 : 16 + t.chunks_size));
      std::vector<uint8_t> again(n);
      ZQTX_PutTrailer(chunks.data(), chunks.size(), again.data());
      FUZZ_CHECK(n == 0 || !memcmp(again.data(), data + at, n));
    }
  }

  // The smallest file there is, the input after its end tag.
  std::vector<uint8_t> file = {'Z', 'Q', 'T', 'X', 'I', 'M', 'G', ' ', 'E', 'N', 'D', ' '};
  file.insert(file.end(), data, data + size);
  for (size_t i = 0;; i++) {
    uint32_t kind = 1;
    const uint8_t *p = nullptr;
    size_t n = 1;
    zqtx_status s = zqtx_get_metadata_chunk(file.data(), file.size(), "fuzz", i, &kind, &p, &n,
                                            nullptr);
    if (t.state == ZQTX_TrailerState::kDamaged) {
      FUZZ_CHECK(s == ZQTX_ERROR_METADATA && kind == 0 && !p && n == 0);
      break;
    }
    FUZZ_CHECK(s == ZQTX_OK);
    if (i == chunks.size()) {
      FUZZ_CHECK(kind == 0 && !p && n == 0);
      break;
    }
    FUZZ_CHECK(kind == chunks[i].kind && n == chunks[i].size);
    FUZZ_CHECK(p == file.data() + 12 + size_t(chunks[i].data - data));
  }
  return 0;
}
