// Memory that runs out inside the library: every public call that allocates,
// failed at each of its allocations in turn, returns OUT_OF_MEMORY (with its
// line) or succeeds, never throws and never leaves a result behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc/counting_new.h"
#include "zqtx/zqtx.h"

namespace {

// The pattern is fixed, so each run encodes the same picture. Alpha is mixed on purpose: at 37 x
// 29, columns 0..17 are opaque and the rest run from 40 to 68 down the rows.
std::vector<uint8_t> Pixels(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(x * 9 + y);
      q[1] = uint8_t(y * 7);
      q[2] = uint8_t((x ^ y) * 5);
      q[3] = uint8_t(x < w / 2 ? 255 : 40 + y);
    }
  return p;
}

// Makes the input files for the decode cases while no failure is armed. The result is copied into
// a vector and the library's buffer given back through zqtx_free.
std::vector<uint8_t> Encode(const std::vector<uint8_t> &px, uint32_t w, uint32_t h, int exact) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.exact = exact;
  uint8_t *file = nullptr;
  size_t size = 0;
  EXPECT_EQ(zqtx_encode_rgba(px.data(), w, h, 4 * w, &o, &file, &size), ZQTX_OK);
  std::vector<uint8_t> f(file, file + size);
  zqtx_free(file);
  return f;
}

// One call; returns its status after checking that a failure left no result.
typedef std::function<zqtx_status(zqtx_error *)> Call;

struct Case {
  const char *what;
  Call call;
};

// Each case first runs undisturbed to learn how many allocations it makes, then runs again once
// per n with the n-th refused.
TEST(OutOfMemory, EveryAllocationOfEveryCallFailsAsAStatus) {
  // Neither side is a multiple of the transform's 8: 37 is 4 * 8 + 5 and 29 is 3 * 8 + 5.
  uint32_t w = 37, h = 29;  // captured by the calls below
  std::vector<uint8_t> px = Pixels(w, h);
  std::vector<uint8_t> exact_file = Encode(px, w, h, 1), own_file = Encode(px, w, h, 0);
  std::vector<uint8_t> into(size_t(w) * h * 4);

  // The returned lambda copies exact and threads, which end with this factory call, but refers to
  // px, which must outlive the cases.
  auto encode = [&](int exact, int threads) {
    return [&px, exact, threads, w, h](zqtx_error *err) {
      zqtx_encode_options o;
      zqtx_encode_options_init(&o);
      o.exact = exact;
      o.threads = threads;
      // A non-null pointer and a non-zero size go in, so the check below passes only if the
      // failing call cleared both.
      uint8_t *file = reinterpret_cast<uint8_t *>(1);
      size_t size = 1;
      zqtx_status s = zqtx_encode_rgba_ex(px.data(), w, h, ptrdiff_t(4 * w), &o, &file, &size,
                                          nullptr, err);
      if (s != ZQTX_OK) {
        EXPECT_TRUE(file == nullptr && size == 0);
      }
      zqtx_free(file);
      return s;
    };
  };
  // The same pixels asked for a band at a time: their buffers can fail too.
  auto encode_source = [&](int exact, int threads) {
    return [&px, exact, threads, w, h](zqtx_error *err) {
      zqtx_encode_options o;
      zqtx_encode_options_init(&o);
      o.exact = exact;
      o.threads = threads;
      // The callback captures nothing and reaches the pixels through user. Taking stride as the
      // source's row length holds only while it equals 4 * w, here 148 bytes.
      auto rows = [](void *user, uint32_t first, uint32_t count, uint8_t *out, size_t stride) {
        const std::vector<uint8_t> &p = *static_cast<const std::vector<uint8_t> *>(user);
        size_t row = stride;  // the rows are packed here
        std::memcpy(out, p.data() + first * row, count * row);
      };
      uint8_t *file = reinterpret_cast<uint8_t *>(1);
      size_t size = 1;
      // The cast only fits the untyped user pointer; the callback reads the vector and never
      // writes it.
      zqtx_status s = zqtx_encode_source(rows, const_cast<std::vector<uint8_t> *>(&px), w, h, &o,
                                         &file, &size, nullptr, err);
      if (s != ZQTX_OK) {
        EXPECT_TRUE(file == nullptr && size == 0);
      }
      zqtx_free(file);
      return s;
    };
  };
  auto decode = [&](const std::vector<uint8_t> *f, int threads) {
    return [f, threads](zqtx_error *err) {
      zqtx_decode_options o;
      zqtx_decode_options_init(&o);
      o.threads = threads;
      uint8_t *rgba = reinterpret_cast<uint8_t *>(1);
      uint32_t dw = 1, dh = 1;
      zqtx_status s =
          zqtx_decode_rgba_ex(f->data(), f->size(), &o, &rgba, &dw, &dh, "f", nullptr, err);
      if (s != ZQTX_OK) {
        EXPECT_TRUE(rgba == nullptr && dw == 0 && dh == 0);
      }
      zqtx_free(rgba);
      return s;
    };
  };
  auto decode_into = [&](const std::vector<uint8_t> *f, int threads) {
    return [f, threads, &into, w](zqtx_error *err) {
      zqtx_decode_options o;
      zqtx_decode_options_init(&o);
      o.threads = threads;
      // The caller owns the output here, so there is no returned pointer to check, only the
      // status.
      return zqtx_decode_rgba_into(f->data(), f->size(), &o, into.data(), into.size(),
                                   ptrdiff_t(4 * w), "f", nullptr, err);
    };
  };
  auto decode_rows = [&](const std::vector<uint8_t> *f, int threads) {
    return [f, threads](zqtx_error *err) {
      zqtx_decode_options o;
      zqtx_decode_options_init(&o);
      o.threads = threads;
      // The rows are dropped, since this case tests the status and not the pixels.
      auto take = [](void *, uint32_t, uint32_t, const uint8_t *, size_t) { return 0; };
      return zqtx_decode_rgba_rows(f->data(), f->size(), &o, take, nullptr, "f", nullptr, err);
    };
  };
  const Case cases[] = {
      {"encode, exact", encode(1, 1)},
      {"encode, own", encode(0, 1)},
      {"encode, own, 3 threads", encode(0, 3)},
      {"encode, exact, 3 threads", encode(1, 3)},
      {"encode from a source, exact", encode_source(1, 1)},
      {"encode from a source, own, 3 threads", encode_source(0, 3)},
      {"decode, exact file", decode(&exact_file, 1)},
      {"decode, own file", decode(&own_file, 1)},
      {"decode, own file, 3 threads", decode(&own_file, 3)},
      {"decode into, own file", decode_into(&own_file, 1)},
      {"decode into, exact file, 3 threads", decode_into(&exact_file, 3)},
      {"decode rows, own file", decode_rows(&own_file, 1)},
      {"decode rows, exact file, 3 threads", decode_rows(&exact_file, 3)},
  };
  for (const Case &c : cases) {
    zqtx_error err;
    uint64_t before = alloc_test::Count();
    ASSERT_EQ(c.call(&err), ZQTX_OK) << c.what << ": " << err.message;
    uint64_t allocations = alloc_test::Count() - before;
    ASSERT_GT(allocations, 0u) << c.what;
    // Counts calls that ended in an error, not allocations refused: a call that got by without its
    // memory is not included.
    int refused = 0;
    // Threads may take their allocations in another order from run to run:
    // whichever one fails, the call must fail cleanly or get by without it.
    for (uint64_t n = 1; n <= allocations + 2; n++) {
      // Counting starts at this call, so it comes right before the one under test. The last two
      // values of n lie past the measured count, leaving room for a threaded run that allocates
      // slightly more.
      alloc_test::FailNth(n);
      zqtx_status s = ZQTX_OK;
      try {
        s = c.call(&err);
      } catch (...) {
        // After an exception s is still ZQTX_OK, so this failure is recorded here and the status
        // checks below are skipped.
        ADD_FAILURE() << c.what << ": an exception left the library at allocation " << n;
      }
      // The flag is read first because FailNth(0) clears it. Disarming then comes before the
      // checks, whose strings allocate too and could otherwise be refused when the call never
      // reached n.
      bool failed = alloc_test::Failed();
      alloc_test::FailNth(0);
      if (s == ZQTX_OK) continue;
      // An error is acceptable only if an allocation really was refused; otherwise the call failed
      // for some other reason.
      EXPECT_TRUE(failed) << c.what << ": failed with no allocation refused";
      EXPECT_EQ(s, ZQTX_ERROR_OUT_OF_MEMORY) << c.what << " at allocation " << n << ": "
                                             << err.message;
      EXPECT_EQ(err.status, s) << c.what;
      EXPECT_NE(std::string(err.message).find("out of memory"), std::string::npos)
          << c.what << " at allocation " << n << ": " << err.message;
      refused++;
    }
    // The buffers themselves are among the allocations: some failure shows.
    EXPECT_GT(refused, 0) << c.what << " (" << allocations << " allocations)";
  }
}

}  // namespace
