// The progress callback of encode and decode: told on the calling thread
// with fractions that never go back, from 0 to 1, without changing a byte;
// a non-zero answer at any point ends the call with ZQTX_ERROR_CANCELLED, no
// result, nothing written to the caller's buffer and nothing left allocated
// (the AddressSanitizer build checks the last). The same for the pixels
// asked of a source and the rows handed to a callback (whose rows before a
// cancel came in order, each once).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/api_test_util.h"

namespace {

using zqtx_test::Bytes;

struct Heard {
  std::vector<double> fractions;
  std::vector<std::thread::id> threads;
  size_t cancel_at = 0;  // the call (1 the first) whose answer cancels; 0: none
  void *user = nullptr;
  bool wrong_user = false;
};

int Listen(double fraction, void *user) {
  Heard *h = static_cast<Heard *>(user);
  h->fractions.push_back(fraction);
  h->threads.push_back(std::this_thread::get_id());
  return h->cancel_at != 0 && h->fractions.size() == h->cancel_at ? 1 : 0;
}

// One call with progress, and what it left behind.
struct Result {
  zqtx_status status = ZQTX_OK;
  zqtx_error err = {};
  Bytes out;               // the file or the pixels
  bool clear = false;      // on failure: no result, the caller's buffer untouched
};

struct Kind {
  const char *what;
  bool encode;
  int exact;      // encode: the reference choices or the own
  int alpha;      // the picture's alpha varies
  int threads;
  bool into;      // decode: into the caller's buffer
  bool streamed;  // encode: from a pixel source; decode: to a row callback
};

const Kind kKinds[] = {
    {"encode, own choices", true, 0, 1, 0, false, false},
    {"encode, own choices, one thread, opaque", true, 0, 0, 1, false, false},
    {"encode, reference choices", true, 1, 1, 0, false, false},
    {"encode, reference choices, one thread", true, 1, 0, 1, false, false},
    {"encode, own choices, from a pixel source", true, 0, 1, 0, false, true},
    {"encode, reference choices, from a pixel source, one thread", true, 1, 1, 1, false, true},
    {"decode", false, 0, 1, 0, false, false},
    {"decode, one thread", false, 0, 0, 1, false, false},
    {"decode into the caller's buffer", false, 1, 1, 0, true, false},
    {"decode into the caller's buffer, one thread", false, 0, 1, 1, true, false},
    {"decode to a row callback", false, 0, 1, 0, false, true},
    {"decode to a row callback, one thread", false, 1, 0, 1, false, true},
};

const uint32_t kW = 320, kH = 200;

zqtx_test::TopFirst Picture(const Kind &k) { return zqtx_test::SyntheticPicture(kW, kH, k.alpha); }

Bytes FileFor(const Kind &k) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = k.exact;
  zqtx_test::TopFirst p = Picture(k);
  return zqtx_test::ApiEncode(p, &o);
}

void GiveRows(void *user, uint32_t y, uint32_t count, uint8_t *rgba, size_t stride) {
  const zqtx_test::TopFirst *p = static_cast<const zqtx_test::TopFirst *>(user);
  for (uint32_t r = 0; r < count; r++)
    std::memcpy(rgba + r * stride, p->rgba.data() + size_t(y + r) * p->w * 4, size_t(p->w) * 4);
}

// The rows a streaming decode hands over, put in place (rows top first).
struct Rows {
  Bytes rgba = Bytes(size_t(kW) * kH * 4, 0xC5);
  uint32_t next = kH;     // the next band ends here: the rows above are to come
  bool in_order = true;   // each band right above the last, none twice
};

int TakeRows(void *user, uint32_t y, uint32_t count, const uint8_t *rgba, size_t stride) {
  Rows *rows = static_cast<Rows *>(user);
  if (count == 0 || y + count != rows->next) rows->in_order = false;
  rows->next = y;
  for (uint32_t r = 0; r < count && y + r < kH; r++)
    std::memcpy(&rows->rgba[size_t(y + r) * kW * 4], rgba + r * stride, size_t(kW) * 4);
  return 0;
}

Result Convert(const Kind &k, const zqtx_test::TopFirst &p, const Bytes &file, Heard *heard) {
  Result r;
  if (k.encode) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = k.exact;
    o.threads = k.threads;
    if (heard) {
      o.progress = Listen;
      o.progress_user = heard;
    }
    uint8_t *out = reinterpret_cast<uint8_t *>(&r);  // stale: the call must clear it
    size_t size = 7;
    r.status = k.streamed
                   ? zqtx_encode_source(GiveRows, const_cast<zqtx_test::TopFirst *>(&p), p.w,
                                        p.h, &o, &out, &size, nullptr, &r.err)
                   : zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out,
                                         &size, nullptr, &r.err);
    r.clear = out == nullptr && size == 0;
    if (r.status == ZQTX_OK) {
      r.out.assign(out, out + size);
      zqtx_free(out);
    }
    return r;
  }
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = k.threads;
  if (heard) {
    o.progress = Listen;
    o.progress_user = heard;
  }
  if (k.streamed) {
    Rows rows;
    r.status = zqtx_decode_rgba_rows(file.data(), file.size(), &o, TakeRows, &rows, nullptr,
                                     nullptr, &r.err);
    // The rows it had handed over are to be discarded; they came in order.
    r.clear = rows.in_order && (r.status != ZQTX_OK || rows.next == 0);
    r.out = rows.rgba;
    return r;
  }
  if (k.into) {
    Bytes buf(size_t(kW) * kH * 4, 0xC5);
    r.status = zqtx_decode_rgba_into(file.data(), file.size(), &o, buf.data(), buf.size(),
                                     ptrdiff_t(kW) * 4, nullptr, nullptr, &r.err);
    r.clear = buf == Bytes(buf.size(), 0xC5);
    r.out = buf;
    return r;
  }
  uint8_t *px = reinterpret_cast<uint8_t *>(&r);
  uint32_t w = 3, h = 3;
  r.status = zqtx_decode_rgba_ex(file.data(), file.size(), &o, &px, &w, &h, nullptr, nullptr,
                                 &r.err);
  r.clear = px == nullptr && w == 0 && h == 0;
  if (r.status == ZQTX_OK) {
    r.out.assign(px, px + size_t(w) * h * 4);
    zqtx_free(px);
  }
  return r;
}

TEST(Progress, FractionsGrowFromZeroToOneOnTheCallingThread) {
  for (const Kind &k : kKinds) {
    const zqtx_test::TopFirst p = Picture(k);
    const Bytes file = FileFor(k);
    ASSERT_FALSE(file.empty()) << k.what;
    Result plain = Convert(k, p, file, nullptr);
    ASSERT_EQ(plain.status, ZQTX_OK) << k.what << ": " << plain.err.message;
    Heard heard;
    Result told = Convert(k, p, file, &heard);
    ASSERT_EQ(told.status, ZQTX_OK) << k.what << ": " << told.err.message;
    EXPECT_TRUE(told.out == plain.out) << k.what << ": the callback changed the result";
    const std::vector<double> &f = heard.fractions;
    // The stages and the coder's rows all report: more than a handful.
    ASSERT_GE(f.size(), 6u) << k.what;
    EXPECT_EQ(f.front(), 0.0) << k.what;
    EXPECT_EQ(f.back(), 1.0) << k.what;
    for (size_t i = 1; i < f.size(); i++) EXPECT_GE(f[i], f[i - 1]) << k.what << " call " << i;
    // 1 comes once, at the end.
    for (size_t i = 0; i + 1 < f.size(); i++) EXPECT_LT(f[i], 1.0) << k.what << " call " << i;
    for (const std::thread::id &t : heard.threads)
      EXPECT_EQ(t, std::this_thread::get_id()) << k.what;
  }
}

TEST(Progress, CancellingAtAnyPointLeavesNothing) {
  for (const Kind &k : kKinds) {
    const zqtx_test::TopFirst p = Picture(k);
    const Bytes file = FileFor(k);
    ASSERT_FALSE(file.empty()) << k.what;
    Heard all;
    ASSERT_EQ(Convert(k, p, file, &all).status, ZQTX_OK) << k.what;
    const size_t n = all.fractions.size();
    ASSERT_GE(n, 6u) << k.what;
    // The first call, the second, one in the middle and the last before 1.
    for (size_t at : {size_t(1), size_t(2), n / 2, n - 1}) {
      Heard heard;
      heard.cancel_at = at;
      Result r = Convert(k, p, file, &heard);
      EXPECT_EQ(r.status, ZQTX_ERROR_CANCELLED) << k.what << ", cancelled at call " << at;
      EXPECT_EQ(r.err.status, ZQTX_ERROR_CANCELLED) << k.what;
      EXPECT_NE(std::string(r.err.message).find("cancelled"), std::string::npos)
          << k.what << ": " << r.err.message;
      EXPECT_TRUE(r.clear) << k.what << ", cancelled at call " << at;
      // Once cancelled, the call tells no more.
      EXPECT_EQ(heard.fractions.size(), at) << k.what;
    }
    // The answer to 1 comes after the work and changes nothing.
    Heard last;
    last.cancel_at = n;
    Result r = Convert(k, p, file, &last);
    EXPECT_EQ(r.status, ZQTX_OK) << k.what;
  }
  EXPECT_STRNE(zqtx_status_string(ZQTX_ERROR_CANCELLED), zqtx_status_string(ZQTX_ERROR_CORRUPT));
}

}  // namespace
