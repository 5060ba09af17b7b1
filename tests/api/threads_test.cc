// Many threads converting at once get exactly what one thread gets alone.
// .ci/run also runs this test built with ThreadSanitizer (ZQTX_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/api_test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

struct Job {
  TopFirst picture;
  zqtx_encode_options options;
};

std::vector<Job> MakeJobs() {
  struct Case {
    uint32_t w, h;
    int downsample, chroma, alpha;
    float quality;
  } cases[] = {{97, 61, 1, 1, 1, 0.85f},  {400, 300, 0, 1, 1, 0.5f}, {133, 600, 1, 0, 1, 0.85f},
               {650, 140, 1, 1, 0, 1.0f}, {256, 256, 0, 0, 0, 0.2f}, {901, 27, 1, 1, 1, 0.0f},
               {9, 9, 0, 1, 1, 0.9f},     {0, 0, 1, 1, 1, 0.85f}};
  std::vector<Job> jobs;
  for (const Case &s : cases) {
    Job j;
    j.picture = zqtx_test::SyntheticPicture(s.w, s.h, true);
    zqtx_encode_options_init(&j.options);
    j.options.exact = 1;
    j.options.downsample_chroma = s.downsample;
    j.options.keep_chroma = s.chroma;
    j.options.keep_alpha = s.alpha;
    j.options.quality = 100.0 * double(s.quality);
    jobs.push_back(j);
  }
  // The sample photograph in place of the first synthetic picture.
  TopFirst sample = zqtx_test::LoadTgaTopFirst(std::string(ZQTX_SAMPLES) + "/rose_crop.tga");
  if (sample.w) jobs[0].picture = sample;
  return jobs;
}

// What one round of a thread's work gave.
struct Results {
  Bytes coded;
  TopFirst decoded;
  Bytes decoded_into;  // rows bottom first, through the caller's buffer
  bool tuned_decodes = false;
};

Results Convert(const Job &j) {
  Results r;
  r.coded = zqtx_test::ApiEncode(j.picture, &j.options);
  r.decoded = zqtx_test::ApiDecode(r.coded);
  r.decoded_into.assign(size_t(j.picture.w) * j.picture.h * 4, 0);
  if (zqtx_decode_rgba_into(r.coded.data(), r.coded.size(), nullptr, r.decoded_into.data(),
                            r.decoded_into.size(), -ptrdiff_t(j.picture.w) * 4, nullptr, nullptr,
                            nullptr) != ZQTX_OK)
    r.decoded_into.clear();
  zqtx_encode_options tuned = j.options;
  tuned.exact = 0;
  r.tuned_decodes = zqtx_test::ApiDecode(zqtx_test::ApiEncode(j.picture, &tuned)).w == j.picture.w;
  return r;
}

// The threads start first, so that they also meet whatever the library sets
// up on first use; the serial results come afterwards.
TEST(ApiThreads, EightThreadsGiveTheSerialResults) {
  std::vector<Job> jobs = MakeJobs();
  const int kRounds = 3;
  std::atomic<int> ready{0};
  std::vector<std::vector<Results>> got(jobs.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < jobs.size(); t++) {
    threads.emplace_back([&, t] {
      // Every thread waits for all to be ready, so that the conversions overlap.
      ready++;
      while (ready.load() < int(jobs.size())) std::this_thread::yield();
      for (int r = 0; r < kRounds; r++) got[t].push_back(Convert(jobs[t]));
    });
  }
  for (std::thread &th : threads) th.join();

  for (size_t t = 0; t < jobs.size(); t++) {
    const Job &j = jobs[t];
    Bytes coded = zqtx_test::ApiEncode(j.picture, &j.options);
    ASSERT_FALSE(coded.empty()) << t;
    TopFirst decoded = zqtx_test::ApiDecode(coded);
    ASSERT_EQ(decoded.w, j.picture.w) << t;
    Bytes bottom_first = zqtx_test::FlipRows(decoded.rgba, decoded.w, decoded.h);
    for (int r = 0; r < kRounds; r++) {
      const Results &g = got[t][size_t(r)];
      EXPECT_TRUE(g.coded == coded) << "thread " << t << ", round " << r << ": coded bytes";
      EXPECT_TRUE(g.decoded == decoded) << "thread " << t << ", round " << r << ": pixels";
      EXPECT_TRUE(g.decoded_into == bottom_first) << "thread " << t << ", round " << r << ": into";
      EXPECT_TRUE(g.tuned_decodes) << "thread " << t << ", round " << r << ": tuned";
    }
  }
}

}  // namespace
