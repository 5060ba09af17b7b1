// zqtx_stats' times are the call's own: a thread of the program that spins
// beside a call on one thread does not count in its processor time, and the
// processor time of a call on one thread cannot exceed its elapsed time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/api_test_util.h"

namespace {

TEST(CallTimes, AnotherThreadsWorkIsNotTheCalls) {
  zqtx_test::TopFirst p = zqtx_test::SyntheticPicture(512, 384, true);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> spins{0};
  std::thread spinner([&] {
    while (!stop) spins++;
  });
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.threads = 1;
  zqtx_decode_options d;
  zqtx_decode_options_init(&d);
  d.threads = 1;
  for (int exact : {0, 1}) {
    o.exact = exact;
    uint8_t *out = nullptr;
    size_t size = 0;
    zqtx_stats st;
    ASSERT_EQ(zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out, &size,
                                  &st, nullptr),
              ZQTX_OK);
    zqtx_stats ds;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(zqtx_decode_rgba_ex(out, size, &d, &px, &w, &h, nullptr, &ds, nullptr), ZQTX_OK);
    zqtx_free(out);
    zqtx_free(px);
    for (const zqtx_stats *s : {&st, &ds}) {
      const char *what = s == &st ? "encode" : "decode";
      EXPECT_GT(s->elapsed_seconds, 0.0) << what << " exact " << exact;
      EXPECT_GT(s->cpu_seconds, 0.0) << what << " exact " << exact;
      // A clock of the whole process would count the spinner too: about
      // twice the elapsed time.
      EXPECT_LE(s->cpu_seconds, s->elapsed_seconds * 1.2 + 0.005) << what << " exact " << exact;
      EXPECT_LE(s->coder_seconds, s->cpu_seconds + 0.005) << what << " exact " << exact;
    }
  }
  stop = true;
  spinner.join();
  EXPECT_GT(spins.load(), 0u);
}

}  // namespace
