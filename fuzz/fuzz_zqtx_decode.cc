// Fuzz target: the ZQTX container reader and the whole decode to pixels.
//
// Every input is first parsed by a small model of the container written
// here, independently of the reader: the reader must accept exactly the
// inputs the model accepts and produce the same record. Records of at most
// about a megapixel are then decoded, and the decoded pixels must obey what
// the plane set promises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "entropy/coef_coder.h"
#include "formats/zqtx_file.h"
#include "fuzz_common.h"
#include "image/image.h"
#include "oracle/pipeline.h"
#include "oracle/record_io.h"
#include "zqtx/zqtx.h"

namespace {

constexpr int64_t kMaxPixels = int64_t(1) << 20;

constexpr uint32_t Tag(const char (&s)[5]) { return ZQTX_FourCC(s[0], s[1], s[2], s[3]); }

// What a well-behaved reader makes of the bytes.
struct Model {
  bool ok = false;
  uint32_t colorspace = 0;
  int32_t flags = 0;
  int32_t width = 0, height = 0;
  int32_t qtab[128] = {};
  int16_t cbt[128] = {};
  uint8_t bbt[128] = {};
  bool has_data = false;
  const uint8_t *data = nullptr;
  size_t data_size = 0;
  bool has_sum_hi = false, has_sum_lo = false;  // the stream checksum's two tags
  uint32_t sum_hi = 0, sum_lo = 0;
};

// Adler-32 as RFC 1950 defines it, written here apart from the codec's.
uint32_t Adler32(const uint8_t *p, size_t n) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < n; i++) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

struct Cursor {
  const uint8_t *p;
  size_t left;
  bool Take(size_t n, const uint8_t **out) {
    if (n > left) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
};

void ParseModel(const uint8_t *data, size_t size, Model *m) {
  Cursor c{data, size};
  const uint8_t *b;
  if (!c.Take(4, &b) || memcmp(b, "ZQTX", 4) != 0) return;
  if (!c.Take(4, &b) || memcmp(b, "IMG ", 4) != 0) return;
  for (int k = 0; k < 128; k++) m->bbt[k] = 12;
  for (;;) {
    if (!c.Take(4, &b)) return;
    uint32_t tag = Fuzz_Le32(b);
    if (tag == Tag("END ")) {
      // With both checksum halves present, a stream that does not match is refused.
      m->ok = !(m->has_sum_hi && m->has_sum_lo) ||
              (m->sum_hi << 16 | m->sum_lo) == Adler32(m->data, m->data_size);
      return;
    } else if (b[0] == 'z' && (b[1] == 'h' || b[1] == 'l')) {
      uint32_t half = b[2] + 256u * b[3];
      if (b[1] == 'h') {
        m->has_sum_hi = true;
        m->sum_hi = half;
      } else {
        m->has_sum_lo = true;
        m->sum_lo = half;
      }
    } else if (tag == Tag("enc ")) {
      if (!c.Take(4, &b) || Fuzz_Le32(b) != Tag("DCTA")) return;
    } else if (tag == Tag("clrs")) {
      if (!c.Take(4, &b)) return;
      uint32_t cs = Fuzz_Le32(b);
      if (cs != Tag("YUVA") && cs != Tag("YA  ") && cs != Tag("YUV ") && cs != Tag("Y   "))
        return;
      m->colorspace = cs;
    } else if (tag == Tag("flag")) {
      if (!c.Take(4, &b)) return;
      m->flags = int32_t(Fuzz_Le32(b));
    } else if (tag == Tag("size")) {
      if (!c.Take(4, &b)) return;
      m->width = b[0] + 256 * b[1];
      m->height = b[2] + 256 * b[3];
    } else if (tag == Tag("qtab") || tag == Tag("qtuv")) {
      if (!c.Take(128, &b)) return;
      for (int k = 0; k < 64; k++) {
        int v = b[2 * k] + 256 * b[2 * k + 1];
        if (tag == Tag("qtab")) m->qtab[k] = v;
        m->qtab[64 + k] = v;
      }
    } else if (tag == Tag("cbty") || tag == Tag("cbtc")) {
      if (!c.Take(128, &b)) return;
      int off = tag == Tag("cbty") ? 0 : 64;
      for (int k = 0; k < 64; k++) {
        int v = b[2 * k] + 256 * b[2 * k + 1];
        m->cbt[off + k] = int16_t(v >= 32768 ? v - 65536 : v);
      }
    } else if (tag == Tag("bbty") || tag == Tag("bbtc")) {
      if (!c.Take(64, &b)) return;
      memcpy(m->bbt + (tag == Tag("bbty") ? 0 : 64), b, 64);
    } else if (tag == Tag("data")) {
      if (!c.Take(4, &b)) return;
      size_t n = Fuzz_Le32(b);
      if (!c.Take(n, &b)) return;
      m->has_data = true;
      m->data = b;
      m->data_size = n;
    }
    // Any other tag is only its own four bytes.
  }
}

void CompareWithModel(const ZQTX_Image *img, const Model &m) {
  FUZZ_CHECK(img->colorspace == m.colorspace);
  FUZZ_CHECK(img->flags == m.flags);
  FUZZ_CHECK(img->width == m.width);
  FUZZ_CHECK(img->height == m.height);
  FUZZ_CHECK(memcmp(img->qtab, m.qtab, sizeof m.qtab) == 0);
  FUZZ_CHECK(memcmp(img->cbt, m.cbt, sizeof m.cbt) == 0);
  FUZZ_CHECK(memcmp(img->bbt, m.bbt, sizeof m.bbt) == 0);
  FUZZ_CHECK((img->data != nullptr) == m.has_data);
  FUZZ_CHECK(size_t(img->data_size) == m.data_size);
  if (m.has_data && m.data_size)
    FUZZ_CHECK(memcmp(img->data.get(), m.data, m.data_size) == 0);
  // Fields the reader does not own stay at their starting values.
  FUZZ_CHECK(!img->rgba && !img->y_plane && !img->y_coefs);
  FUZZ_CHECK(img->luma_width == 0 && img->luma_height == 0);
}

// The streaming decode's bands, held against the rows expected (the
// record's pixels, bottom row first; null when the decode must fail, and
// then only the bands' order and bounds are checked).
struct Bands {
  const uint8_t *want;
  uint32_t width, height;
  uint32_t next;  // rows from the top not yet delivered: the next band ends here
};

int TakeBand(void *user, uint32_t y, uint32_t count, const uint8_t *rgba, size_t stride) {
  Bands *b = static_cast<Bands *>(user);
  FUZZ_CHECK(count > 0 && y + count == b->next && stride >= size_t(b->width) * 4);
  b->next = y;
  size_t row = size_t(b->width) * 4;
  for (uint32_t r = 0; b->want && r < count; r++)
    FUZZ_CHECK(memcmp(rgba + r * stride, b->want + size_t(b->height - 1 - (y + r)) * row, row) ==
               0);
  return 0;
}

void CheckPixels(const ZQTX_Image *img) {
  FUZZ_CHECK(img->rgba != nullptr);
  bool grey = img->colorspace == ZQTX_CS_Y || img->colorspace == ZQTX_CS_YA;
  bool opaque = img->colorspace == ZQTX_CS_Y || img->colorspace == ZQTX_CS_YUV;
  size_t n = size_t(img->width) * size_t(img->height);
  const uint8_t *p = img->rgba.get();
  for (size_t i = 0; i < n; i++, p += 4) {
    FUZZ_CHECK(p[3] % 17 == 0);
    if (grey) FUZZ_CHECK(p[0] == p[1] && p[1] == p[2]);
    if (opaque) FUZZ_CHECK(p[3] == 255);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Fuzz_QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Model model;
  ParseModel(data, size, &model);

  std::unique_ptr<ZQTX_Image> img;
  {
    Fuzz_MemFile in(data, size);
    img = ZQTX_ReadEncodedStream(in.fd, "fuzz-input");
  }
  FUZZ_CHECK((img != nullptr) == model.ok);
  if (!img) return 0;
  CompareWithModel(img.get(), model);

  if (int64_t(img->width) * int64_t(img->height) > kMaxPixels) return 0;
  if (!img->data) return 0;  // the driver refuses a file without a stream

  // The only refusals left for a picture this small are a depth the coder
  // cannot hold, in a table that the plane set uses, and coded data that
  // ends before the picture does: both damaged streams.
  int used = ZQTX_HasChroma(img->colorspace) ? 128 : 64;
  bool depths_ok = true;
  for (int k = 0; k < used; k++)
    if (img->bbt[k] > DCTARITH_MAX_DEPTH) depths_ok = false;

  ZQTX_CoderStats stats;
  zqtx_error err = {};
  bool decoded = ZQTX_DecodePlanes(img.get(), &stats, &err);
  if (!depths_ok) FUZZ_CHECK(!decoded);
  if (!decoded) {
    FUZZ_CHECK(err.status == ZQTX_ERROR_CORRUPT);
    FUZZ_CHECK(!depths_ok || err.detail == ZQTX_DETAIL_STREAM_ENDS);
  } else {
    // An intact stream needs at most four bytes past its end.
    FUZZ_CHECK(stats.coded_bytes <= img->data_size + 4);
    img->rgba = ZQTX_Alloc<uint8_t>(size_t(img->width) * size_t(img->height) * 4);
    FUZZ_CHECK(img->rgba != nullptr);
    ZQTX_PutPixels(img.get(), ZQTX_OutRows{img->rgba.get(), ptrdiff_t(img->width) * 4});
    CheckPixels(img.get());
  }

  // The library's decoder runs block row by block row, on one thread or on
  // several: the same refusal, or the same pixels (its rows top first). A
  // picture of no pixels it refuses as damaged unless asked to take one, and
  // then it answers as the whole-plane decoder does.
  const bool empty = img->width == 0 || img->height == 0;
  for (int pass = 0; pass < (empty ? 4 : 2); pass++) {
    const int threads = pass % 2 ? 3 : 1;
    const bool empty_ok = pass >= 2;
    zqtx_decode_options o;
    zqtx_decode_options_init(&o);
    o.threads = threads;
    o.empty_ok = empty_ok;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    zqtx_stats st;
    zqtx_error e;
    zqtx_status s = zqtx_decode_rgba_ex(data, size, &o, &px, &w, &h, "fuzz-input", &st, &e);
    // The streaming decode (a window of the last plane, bands of rows to a
    // callback): the same status and message, and on success every row,
    // each once, from the bottom band up.
    Bands bands{decoded && !empty ? img->rgba.get() : nullptr, uint32_t(img->width),
                uint32_t(img->height), uint32_t(img->height)};
    zqtx_error re;
    zqtx_status rs = zqtx_decode_rgba_rows(data, size, &o, TakeBand, &bands, "fuzz-input",
                                           nullptr, &re);
    FUZZ_CHECK(rs == s && strcmp(re.message, e.message) == 0);
    if (rs == ZQTX_OK) FUZZ_CHECK(bands.next == 0);
    if (empty && !empty_ok) {
      FUZZ_CHECK(s == ZQTX_ERROR_CORRUPT && px == nullptr && w == 0 && h == 0);
      continue;
    }
    if (!decoded) {
      FUZZ_CHECK(s == err.status && strcmp(e.message, err.message) == 0 && px == nullptr);
      continue;
    }
    FUZZ_CHECK(s == ZQTX_OK && w == uint32_t(img->width) && h == uint32_t(img->height));
    FUZZ_CHECK(st.coded_bytes == uint64_t(stats.coded_bytes));
    size_t row = size_t(w) * 4;
    for (uint32_t r = 0; r < h; r++)
      FUZZ_CHECK(memcmp(px + size_t(r) * row, img->rgba.get() + size_t(h - 1 - r) * row, row) == 0);
    zqtx_free(px);
  }
  return 0;
}
