// The pieces the three programs share: option values, the plan of a run's
// outputs, the progress line and the batch runner.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "programs/common/batch.h"
#include "programs/common/cli.h"
#include "programs/common/files.h"
#include "test_util.h"

namespace {

TEST(CliValues, QualityIsZeroToHundredAndFractionsOfOneStandOut) {
  struct Case {
    const char *text;
    bool ok;
    double value;
    bool fraction;  // valid, but most likely meant on a 0..1 scale
  } cases[] = {
      {"85", true, 85, false},     {"0", true, 0, false},         {"100", true, 100, false},
      {"12.5", true, 12.5, false}, {"1e1", true, 10, false},      {"1", true, 1, false},
      {"0.85", true, 0.85, true},  {"0.999", true, 0.999, true},  {"1.5", true, 1.5, false},
      {"101", false, 0, false},    {"-1", false, 0, false},       {"-0.5", false, 0, false},
      {"abc", false, 0, false},    {"", false, 0, false},         {"85x", false, 0, false},
      {" 85", false, 0, false},    {"nan", false, 0, false},      {"inf", false, 0, false},
      {"100.0001", false, 0, false},
  };
  for (const Case &c : cases) {
    // -7 is no valid quality, so a call that returns true without storing a value fails the
    // comparison below.
    double q = -7;
    EXPECT_EQ(Cli_ParseQuality(c.text, &q), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(q, c.value) << c.text;
      // 0.85 and 0.999 raise the hint; 0, 1 and 1.5 do not.
      EXPECT_EQ(Cli_QualityLooksLikeFraction(q), c.fraction) << c.text;
    }
  }
}

// The range is 0 to 256 with both ends valid, so 257 is the first count refused.
TEST(CliValues, ThreadCounts) {
  struct Case {
    const char *text;
    bool ok;
    int value;
  } cases[] = {{"0", true, 0},   {"1", true, 1},    {"256", true, 256}, {"257", false, 0},
               {"-1", false, 0}, {"", false, 0},    {"4x", false, 0},   {"99999", false, 0}};
  for (const Case &c : cases) {
    int t = -1;
    EXPECT_EQ(Cli_ParseThreads(c.text, &t), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t, c.value);
    }
  }
}

// One argument list serves all the cases. The test sets i to the option to read, and i afterwards
// shows how many arguments the call used.
TEST(CliValues, TakeValueForms) {
  const char *argv_c[] = {"p", "-q", "50", "--quality=7", "--quality", "8", "-qq", "-q"};
  char **argv = const_cast<char **>(argv_c);
  // The array has no null entry at its end as main's argv has, so argc is the only bound and must
  // match the number of strings.
  int argc = 8;
  std::string v;
  bool missing;
  int i = 1;
  EXPECT_TRUE(Cli_TakeValue(argc, argv, &i, "-q", "--quality", &v, &missing));
  EXPECT_EQ(v, "50");
  // A value in its own argument moves i onto that value, not past it; a value joined by "=" leaves
  // i where it was.
  EXPECT_EQ(i, 2);
  i = 3;
  EXPECT_TRUE(Cli_TakeValue(argc, argv, &i, "-q", "--quality", &v, &missing));
  EXPECT_EQ(v, "7");
  EXPECT_EQ(i, 3);
  i = 4;
  EXPECT_TRUE(Cli_TakeValue(argc, argv, &i, "-q", "--quality", &v, &missing));
  EXPECT_EQ(v, "8");
  EXPECT_EQ(i, 5);
  i = 6;
  // "-qq" merely starts like the short option and is not taken as "-q" with the value "q".
  EXPECT_FALSE(Cli_TakeValue(argc, argv, &i, "-q", "--quality", &v, &missing));
  i = 7;
  EXPECT_TRUE(Cli_TakeValue(argc, argv, &i, "-q", "--quality", &v, &missing));
  // The option is recognised, so the call returns true, but nothing follows it. A caller has to
  // look at missing before using v, which may still hold an older value.
  EXPECT_TRUE(missing);
  EXPECT_EQ(i, 7);
}

TEST(BatchPlan, OneFileOrADirectoryOfNames) {
  zqtx_test::TempDir dir;
  std::vector<BatchJob> jobs;
  std::string error;
  ASSERT_TRUE(Batch_Plan({"a/b.png"}, "x.zqtx", "zqtx", &jobs, &error));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].output, "x.zqtx");
  // jobs still holds the plan before; the new output at index 0 shows that a plan replaces the
  // list.
  ASSERT_TRUE(Batch_Plan({"-"}, "-", "zqtx", &jobs, &error));
  EXPECT_EQ(jobs[0].output, "-");
  // Inputs of one name that differ in their suffix keep it; the same whole
  // name twice still meets.
  ASSERT_TRUE(Batch_Plan({"a/b.png", "c.d.tga", "e/b.jpg", "noext", "f/b.png", "g.tga"},
                         dir.path.string() + "/", "zqtx", &jobs, &error));
  ASSERT_EQ(jobs.size(), 6u);
  // a/b.png and e/b.jpg would both become b.zqtx, so they keep their suffixes. c.d.tga loses only
  // its last suffix, and noext has none to lose.
  const std::string outputs[] = {"b.png.zqtx", "c.d.zqtx", "b.jpg.zqtx", "noext.zqtx", "b.png.zqtx",
                                 "g.zqtx"};
  // The clash is marked on the later job, f/b.png, and names the earlier input. Planning still
  // succeeds, so the caller must check this field itself.
  const std::string clashes[] = {"", "", "", "", "a/b.png", ""};
  for (size_t k = 0; k < jobs.size(); k++) {
    EXPECT_EQ(jobs[k].output, dir.File(outputs[k])) << jobs[k].input;
    EXPECT_EQ(jobs[k].clash, clashes[k]) << jobs[k].input;
  }
  EXPECT_FALSE(Batch_Plan({"a", "-"}, dir.path.string(), "zqtx", &jobs, &error));
  EXPECT_EQ(error, "standard input has no name to give its output in " + dir.path.string());
  // Several inputs cannot share standard output; an empty input list and an empty output name are
  // refused as well.
  EXPECT_FALSE(Batch_Plan({"a", "b"}, "-", "zqtx", &jobs, &error));
  EXPECT_FALSE(Batch_Plan({}, "x", "zqtx", &jobs, &error));
  EXPECT_FALSE(Batch_Plan({"a"}, "", "zqtx", &jobs, &error));
}

TEST(BatchProgress, LineShowsCountsBytesAndTimeLeft) {
  BatchCounts c;
  c.bytes_in = 12300000;
  c.bytes_out = 456000;
  // 25 files in 10 seconds leave 75 at the same pace, hence 0:30. A quarter of the 30 bar cells is
  // 7.5, drawn as 7.
  EXPECT_EQ(Batch_ProgressLine(25, 100, 0, c, 10.0, 100),
            "[#######.......................] 25/100 files, 12.3 MB -> 456.0 kB, 0:30 left");
  // With everything done, the time is the 61 seconds elapsed and no longer an estimate.
  EXPECT_EQ(Batch_ProgressLine(100, 100, 2, c, 61.0, 100),
            "[##############################] 100/100 files (2 failed), 12.3 MB -> 456.0 kB, 1:01");
  // A narrow terminal drops the bar, then cuts the line.
  std::string narrow = Batch_ProgressLine(25, 100, 0, c, 10.0, 40);
  EXPECT_EQ(narrow.size(), 39u);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(narrow.rfind(" 25/100 files", 0), 0u);
}

TEST(BatchRun, EveryItemOnceOnTheThreadsGivenAndFailuresCounted) {
  for (int jobs : {1, 4}) {
    std::mutex m;
    std::multiset<size_t> seen;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0}, most{0};
    size_t failed = Batch_Run(40, jobs, false, [&](size_t i, BatchCounts *c) {
      int now = ++running;
      int prev = most.load();
      // A failed exchange reloads prev with the current peak, so the loop ends once this thread
      // has stored its count or another has stored one at least as high.
      while (now > prev && !most.compare_exchange_weak(prev, now)) {
      }
      // The pause lets items overlap; without it the peak could stay at 1 even with four threads.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        // The two sets are shared by the worker threads and need the lock; the counters are
        // atomic.
        std::lock_guard<std::mutex> lock(m);
        seen.insert(i);
        threads.insert(std::this_thread::get_id());
      }
      c->bytes_in = 1;
      --running;
      // Items 3, 13, 23 and 33 return false, which gives the 4 failures expected below.
      return i % 10 != 3;
    });
    EXPECT_EQ(failed, 4u);
    EXPECT_EQ(seen.size(), 40u);
    // A multiset keeps repeats, so this catches an item run twice as well as one skipped.
    for (size_t i = 0; i < 40; i++) EXPECT_EQ(seen.count(i), 1u);
    EXPECT_LE(most.load(), jobs);
    if (jobs == 1) {
      EXPECT_EQ(threads.size(), 1u);
    } else {
      EXPECT_GT(most.load(), 1);
    }
  }
}

TEST(BatchOrder, SeveralThreadsTakeTheLargestFirstOneThreadKeepsTheGivenOrder) {
  const std::vector<uint64_t> sizes = {5, 90, 0, 90, 7, 300};
  EXPECT_EQ(Batch_Order(sizes, 1), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // The result holds indices, not sizes: 300 is at 5, the two 90s at 1 and 3, then 7, 5 and 0.
  EXPECT_EQ(Batch_Order(sizes, 4), (std::vector<size_t>{5, 1, 3, 4, 0, 2}));  // ties stay in order
  EXPECT_TRUE(Batch_Order({}, 4).empty());
}

TEST(Files, SizeOfRegularFilesOnly) {
  zqtx_test::TempDir dir;
  zqtx_test::WriteFile(dir.File("in"), std::vector<uint8_t>(1234, 7));
  EXPECT_EQ(Files_Size(dir.File("in")), 1234u);
  // A missing path, a directory and "-" give 0 without an error, so 0 alone does not mean an empty
  // file.
  EXPECT_EQ(Files_Size(dir.File("missing")), 0u);
  EXPECT_EQ(Files_Size(dir.path.string()), 0u);
  EXPECT_EQ(Files_Size("-"), 0u);
}

TEST(Files, WriteRefusesAnInputAndLeavesNothingOnFailure) {
  zqtx_test::TempDir dir;
  zqtx_test::WriteFile(dir.File("in"), {1, 2, 3});
  std::vector<FileId> inputs = {Files_Id(dir.File("in"))};
  std::string error;
  EXPECT_FALSE(Files_Write(dir.File("in"), {9}, inputs, &error));
  EXPECT_EQ(error, "the output " + dir.File("in") + " is one of the inputs; it is not replaced");
  // Reading the input back shows that the refusal came before anything in it was truncated or
  // changed.
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("in")), (zqtx_test::Bytes{1, 2, 3}));
  EXPECT_TRUE(Files_Write(dir.File("out"), {4, 5}, inputs, &error)) << error;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("out")), (zqtx_test::Bytes{4, 5}));
  EXPECT_FALSE(Files_Write(dir.File("no/such/dir/out"), {4}, inputs, &error));
  // Only the start is compared, because the reason after the colon comes from the system.
  EXPECT_EQ(error.rfind("cannot create " + dir.File("no/such/dir/out") + ": ", 0), 0u) << error;
  zqtx_test::Bytes data;
  EXPECT_FALSE(Files_Read(dir.path.string(), &data, &error));
  EXPECT_EQ(error, "is a directory");
  // The dot in the directory name b.c is no suffix, and neither is the one that begins .hidden.
  EXPECT_EQ(Files_Stem("a/b.c/d"), "d");
  EXPECT_EQ(Files_Stem(".hidden"), ".hidden");
}

}  // namespace
