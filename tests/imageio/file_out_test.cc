#include "imageio/file_out.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "test_util.h"

namespace {

std::vector<std::string> Names(const std::filesystem::path &dir) {
  std::vector<std::string> v;
  for (auto &e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// A signal during the work removes every temporary file still open, keeps
// what was already committed, and still ends the process by that signal.
TEST(FileOut, ASignalRemovesEveryLiveTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    zqtx_test::TempDir dir;
    std::string done = dir.File("done"), b = dir.File("b"), c = dir.File("c");
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(sig, SIG_DFL);
      // Never destroyed: the process ends by the signal with these open.
      FileOut *first = new FileOut, *second = new FileOut, *third = new FileOut;
      if (!FileOut_Open(first, done.c_str())) _exit(10);
      fputs("done", first->fd);
      if (!FileOut_Commit(first)) _exit(11);
      if (!FileOut_Open(second, b.c_str()) || !FileOut_Open(third, c.c_str())) _exit(12);
      fputs("partial", second->fd);
      fflush(second->fd);
      if (access((b + ".tmp0").c_str(), F_OK) != 0) _exit(13);
      raise(sig);
      _exit(14);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st)) << "signal " << sig << ": the child exited with "
                                 << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), sig);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"done"}) << "signal " << sig;
    EXPECT_EQ(zqtx_test::ReadFile(done), (zqtx_test::Bytes{'d', 'o', 'n', 'e'}));
  }
}

// A file that is never to replace anything: whatever holds the name when the
// file is opened, or takes it while the file is written (a file, a link to
// nothing), stays as it was, the commit fails, and no temporary file is left.
// With nothing there the file takes the name whole.
TEST(FileOut, NoReplaceNeverTakesANameSomethingHolds) {
  const zqtx_test::Bytes old_bytes{'o', 'l', 'd'};
  enum When { kNothing, kBeforeOpen, kFileWhileWriting, kLinkWhileWriting };
  for (When when : {kNothing, kBeforeOpen, kFileWhileWriting, kLinkWhileWriting}) {
    SCOPED_TRACE(int(when));
    zqtx_test::TempDir dir;
    const std::string target = dir.File("out.zqtx");
    if (when == kBeforeOpen) zqtx_test::WriteFile(target, old_bytes);
    std::string message;
    FileOut out;
    out.no_replace = true;
    out.message = &message;
    bool opened = FileOut_Open(&out, target.c_str());
    if (when == kBeforeOpen) {
      EXPECT_FALSE(opened);
      EXPECT_NE(message.find("exists"), std::string::npos) << message;
      EXPECT_EQ(zqtx_test::ReadFile(target), old_bytes);
      EXPECT_EQ(Names(dir.path), std::vector<std::string>{"out.zqtx"});
      continue;
    }
    ASSERT_TRUE(opened) << message;
    FileOut_Write(&out, "new", 3);
    if (when == kFileWhileWriting) zqtx_test::WriteFile(target, old_bytes);
    if (when == kLinkWhileWriting) {
      ASSERT_EQ(symlink("nowhere", target.c_str()), 0);
    }
    bool committed = FileOut_Commit(&out);
    if (when == kNothing) {
      EXPECT_TRUE(committed) << message;
      EXPECT_EQ(zqtx_test::ReadFile(target), (zqtx_test::Bytes{'n', 'e', 'w'}));
    } else {
      EXPECT_FALSE(committed);
      EXPECT_NE(message.find("exists"), std::string::npos) << message;
      if (when == kFileWhileWriting) {
        EXPECT_EQ(zqtx_test::ReadFile(target), old_bytes);
      }
      if (when == kLinkWhileWriting) {
        char buf[16] = {};
        EXPECT_EQ(readlink(target.c_str(), buf, sizeof buf - 1), 7);
        EXPECT_STREQ(buf, "nowhere");
      }
    }
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"out.zqtx"});
  }
}

}  // namespace

namespace {

// Writes anywhere in a file beside the target, as a decoder that gets its
// rows from the bottom up makes them; a device is written in place and
// takes none.
TEST(FileOut, WritesAtOffsetsIntoATemporaryFileOnly) {
  zqtx_test::TempDir dir;
  const std::string target = dir.File("out.ppm");
  std::string message;
  FileOut out;
  out.message = &message;
  ASSERT_TRUE(FileOut_Open(&out, target.c_str())) << message;
  EXPECT_TRUE(FileOut_Seekable(&out));
  FileOut_WriteAt(&out, 6, "ghi", 3);  // the last part first, a hole before it
  FileOut_WriteAt(&out, 0, "abc", 3);
  FileOut_WriteAt(&out, 3, "def", 3);
  EXPECT_EQ(Names(dir.path).size(), 1u);  // the temporary file, not the target yet
  ASSERT_TRUE(FileOut_Commit(&out)) << message;
  const std::string want = "abcdefghi";
  EXPECT_EQ(zqtx_test::ReadFile(target), zqtx_test::Bytes(want.begin(), want.end()));

  FileOut dev;
  dev.message = &message;
  ASSERT_TRUE(FileOut_Open(&dev, "/dev/null")) << message;
  EXPECT_FALSE(FileOut_Seekable(&dev));
  EXPECT_TRUE(FileOut_Commit(&dev));
}

}  // namespace
