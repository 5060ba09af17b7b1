// What a run may do to the files around it: it never writes over its input,
// never replaces a file that the user may not write, and a run ended by a
// signal leaves no temporary file behind yet still ends by that signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zqtx_test::Bytes;
using zqtx_test::RunResult;
using zqtx_test::RunZqtx;

std::vector<std::string> Names(const fs::path &dir) {
  std::vector<std::string> v;
  for (auto &e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

struct SpawnOptions {
  bool drop_to_user = false;  // become uid and gid, without supplementary groups
  uid_t uid = 0;
  gid_t gid = 0;
  bool ignore_hangup = false;  // as nohup starts a program
  bool capture = false;        // standard output to a pipe, else to /dev/null
};

struct Spawned {
  pid_t pid = -1;
  int out = -1;  // read end of standard output when captured
};

// Starts a program with default handlers for the three signals (or SIGHUP
// ignored) and none of them blocked, whatever the test runner has set.
Spawned Spawn(const std::vector<std::string> &args, const SpawnOptions &opt) {
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (std::string &a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (opt.capture && pipe(fds) != 0) return {};
  int null_fd = open("/dev/null", O_WRONLY);
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    if (opt.ignore_hangup) signal(SIGHUP, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(opt.capture ? fds[1] : null_fd, 1);
    if (opt.drop_to_user &&
        (setgroups(0, nullptr) != 0 || setgid(opt.gid) != 0 || setuid(opt.uid) != 0))
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(null_fd);
  if (opt.capture) close(fds[1]);
  if (pid < 0 && opt.capture) close(fds[0]);
  return {pid, pid < 0 ? -1 : fds[0]};
}

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) s.append(buf, size_t(n));
  close(fd);
  return s;
}

int WaitFor(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return st;
}

void WriteSmallTga(const std::string &path) {
  zqtx_test::WriteFile(path, zqtx_test::TgaFromPixels(16, 16, zqtx_test::MakePicture(16, 16, true)));
}

TEST(FileSafety, AnOutputThatIsTheInputIsRefused) {
  zqtx_test::TempDir dir;
  std::string tga = dir.File("in.tga"), z = dir.File("in.zqtx");
  WriteSmallTga(tga);
  ASSERT_EQ(RunZqtx({"-c", tga, z}).status, 0);
  fs::create_directory(dir.File("sub"));
  fs::create_symlink(tga, dir.File("tga_link"));
  fs::create_hard_link(tga, dir.File("tga_hard"));
  fs::create_symlink(z, dir.File("zqtx_link"));
  fs::create_hard_link(z, dir.File("zqtx_hard"));

  struct Case {
    const char *mode;
    std::string input, output;
  } cases[] = {
      {"-c", tga, tga},
      {"-c", tga, dir.File("sub/../in.tga")},
      {"-c", tga, dir.File("tga_link")},
      {"-c", tga, dir.File("tga_hard")},
      {"-c", dir.File("tga_link"), dir.File("tga_hard")},
      {"-d", z, z},
      {"-d", z, dir.File("zqtx_link")},
      {"-d", z, dir.File("zqtx_hard")},
  };
  const Bytes tga_bytes = zqtx_test::ReadFile(tga), z_bytes = zqtx_test::ReadFile(z);
  const std::vector<std::string> names = Names(dir.path);
  for (const Case &c : cases) {
    RunResult r = RunZqtx({c.mode, c.input, c.output});
    EXPECT_EQ(r.status, 1) << c.mode << " " << c.output;
    EXPECT_EQ(r.output, c.input + " and " + c.output + " are the same file\n");
    EXPECT_EQ(zqtx_test::ReadFile(tga), tga_bytes) << c.mode << " " << c.output;
    EXPECT_EQ(zqtx_test::ReadFile(z), z_bytes) << c.mode << " " << c.output;
    EXPECT_EQ(Names(dir.path), names) << c.mode << " " << c.output;
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("tga_link")));
  EXPECT_TRUE(fs::is_symlink(dir.File("zqtx_link")));

  // A copy is another file, even with the same content and the same name in
  // another folder: it is replaced as usual.
  std::string copy = dir.File("sub/in.tga");
  fs::copy_file(tga, copy);
  ASSERT_EQ(RunZqtx({"-c", tga, copy}).status, 0);
  EXPECT_EQ(zqtx_test::ReadFile(copy), z_bytes);
  EXPECT_EQ(zqtx_test::ReadFile(tga), tga_bytes);
}

TEST(FileSafety, AnOutputTheUserMayNotWriteIsRefused) {
  zqtx_test::TempDir dir;
  SpawnOptions as_user;
  as_user.capture = true;
  const bool root = geteuid() == 0;
  if (root) {
    // Root may write anything: the refusal is seen by an ordinary user.
    struct passwd *pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "running as root and there is no user 'nobody' to become";
    as_user.drop_to_user = true;
    as_user.uid = pw->pw_uid;
    as_user.gid = pw->pw_gid;
  }
  // A folder and a program that the user may use; the folder is writable, so
  // nothing but the file's own mode stops a rename over it.
  fs::permissions(dir.path, fs::perms::all);
  std::string program = dir.File("zqtx");
  fs::copy_file(ZQTX_PROGRAM, program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  std::string tga = dir.File("in.tga"), z = dir.File("in.zqtx");
  WriteSmallTga(tga);
  ASSERT_EQ(RunZqtx({"-c", tga, z}).status, 0);
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  std::string locked = dir.File("locked");
  zqtx_test::WriteFile(locked, Bytes{'k', 'e', 'e', 'p'});
  fs::permissions(locked, read_only);
  fs::create_symlink(locked, dir.File("locked_link"));

  struct Case {
    const char *mode;
    std::string input, output;
  } cases[] = {
      {"-c", tga, locked},
      {"-c", tga, dir.File("locked_link")},
      {"-d", z, locked},
  };
  const std::vector<std::string> names = Names(dir.path);
  for (const Case &c : cases) {
    Spawned s = Spawn({program, c.mode, c.input, c.output}, as_user);
    ASSERT_GT(s.pid, 0);
    std::string printed = ReadAll(s.out);
    int st = WaitFor(s.pid);
    ASSERT_TRUE(WIFEXITED(st)) << c.output;
    ASSERT_NE(WEXITSTATUS(st), 126) << "could not become the user 'nobody'";
    EXPECT_EQ(WEXITSTATUS(st), 1) << c.mode << " " << c.output;
    EXPECT_EQ(printed, "cannot write " + c.output + ": Permission denied\n");
    EXPECT_EQ(zqtx_test::ReadFile(locked), (Bytes{'k', 'e', 'e', 'p'})) << c.mode << " " << c.output;
    EXPECT_EQ(fs::status(locked).permissions(), read_only);
    EXPECT_EQ(Names(dir.path), names) << c.mode << " " << c.output;
  }

  // What root may write, root still may: the file is replaced and keeps its mode.
  if (root) {
    RunResult r = RunZqtx({"-c", tga, dir.File("locked_link")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(zqtx_test::ReadFile(locked), zqtx_test::ReadFile(z));
    EXPECT_EQ(fs::status(locked).permissions(), read_only);
    EXPECT_TRUE(fs::is_symlink(dir.File("locked_link")));
  }
}

// Noise codes slowly: 2048 x 2048 pixels take a good part of a second each way.
Bytes BigNoisyTga(int w, int h) {
  Bytes px(size_t(w) * h * 4);
  uint32_t x = 12345;
  for (uint8_t &b : px) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return zqtx_test::MakeTga(w, h, 32, px, 8);
}

TEST(FileSafety, AnInterruptedRunLeavesNothingBehind) {
  zqtx_test::TempDir dir;
  std::string big = dir.File("big.tga"), z = dir.File("big.zqtx");
  zqtx_test::WriteFile(big, BigNoisyTga(2048, 2048));
  ASSERT_EQ(RunZqtx({"-c", big, z}).status, 0);
  const std::vector<std::string> names = Names(dir.path);

  struct Case {
    const char *mode;
    std::string input;
    int sig;
    bool ignored;  // started ignoring SIGHUP: the run goes on to the end
  } cases[] = {
      {"-c", big, SIGINT, false}, {"-c", big, SIGTERM, false}, {"-c", big, SIGHUP, false},
      {"-d", z, SIGINT, false},   {"-d", z, SIGTERM, false},   {"-d", z, SIGHUP, false},
      {"-c", big, SIGHUP, true},
  };
  int n = 0;
  for (const Case &c : cases) {
    // A name of its own, so that a file left by one case cannot mislead the next.
    std::string out = dir.File("out" + std::to_string(n++));
    SpawnOptions opt;
    opt.ignore_hangup = c.ignored;
    Spawned s = Spawn({ZQTX_PROGRAM, c.mode, c.input, out}, opt);
    ASSERT_GT(s.pid, 0);
    // Signal the run once it is writing: its temporary file exists.
    bool seen = false, ended = false;
    int st = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (zqtx_test::FileExists(out + ".tmp0")) {
        seen = true;
        break;
      }
      if (waitpid(s.pid, &st, WNOHANG) == s.pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!seen) {
      if (!ended) {
        kill(s.pid, SIGKILL);
        WaitFor(s.pid);
      }
      ADD_FAILURE() << c.mode << " signal " << c.sig << ": no temporary file was seen";
      continue;
    }
    kill(s.pid, c.sig);
    st = WaitFor(s.pid);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
      EXPECT_EQ(zqtx_test::ReadFile(out), zqtx_test::ReadFile(z));
      fs::remove(out);
    } else {
      EXPECT_TRUE(WIFSIGNALED(st)) << c.mode << " signal " << c.sig << ": status " << st;
      EXPECT_EQ(WIFSIGNALED(st) ? WTERMSIG(st) : 0, c.sig) << c.mode;
    }
    EXPECT_EQ(Names(dir.path), names) << c.mode << " signal " << c.sig;
  }
}

}  // namespace
