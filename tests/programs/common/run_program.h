// Running czqtx, dzqtx and zqtxinfo in the tests: arguments, an optional
// standard input, and the status, standard output and standard error apart.
#ifndef ZQTX_TESTS_PROGRAMS_COMMON_RUN_PROGRAM_H
#define ZQTX_TESTS_PROGRAMS_COMMON_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "test_util.h"

namespace programs_test {

using zqtx_test::Bytes;

struct Result {
  int status = -1;
  Bytes out;        // standard output, bytes as written
  std::string err;  // standard error
  std::string Out() const { return std::string(out.begin(), out.end()); }
};

// Runs the program with the arguments in a shell, standard input from the
// bytes (or from /dev/null), the two outputs caught in files.
inline Result RunProgram(const std::string &program, const std::vector<std::string> &args,
                      const Bytes *input = nullptr) {
  zqtx_test::TempDir io;
  std::string cmd = zqtx_test::Quote(program);
  for (const std::string &a : args) cmd += " " + zqtx_test::Quote(a);
  if (input) {
    zqtx_test::WriteFile(io.File("in"), *input);
    cmd += " < " + zqtx_test::Quote(io.File("in"));
  } else {
    cmd += " < /dev/null";
  }
  cmd += " > " + zqtx_test::Quote(io.File("out")) + " 2> " + zqtx_test::Quote(io.File("err"));
  Result r;
  int st = system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = zqtx_test::ReadFile(io.File("out"));
  Bytes e = zqtx_test::ReadFile(io.File("err"));
  r.err.assign(e.begin(), e.end());
  return r;
}

// Runs the program with standard output on a terminal (a pseudo-terminal
// this process holds the other end of), standard input from /dev/null and
// standard error caught apart. out holds what reached the terminal.
inline Result RunOnTerminal(const std::string &program, const std::vector<std::string> &args) {
  Result r;
  zqtx_test::TempDir io;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
  std::string slave_name = ptsname(master);
  std::string err_path = io.File("err");
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slave_name.c_str(), O_RDWR);
    int in = open("/dev/null", O_RDONLY);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (slave < 0 || in < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(err, 2);
    close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    close(master);
    return r;
  }
  // Read until the child has gone and the terminal is drained (EIO once the
  // last holder of the other end closes it).
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    r.out.insert(r.out.end(), buf, buf + n);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  close(master);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  Bytes e = zqtx_test::ReadFile(err_path);
  r.err.assign(e.begin(), e.end());
  return r;
}

inline Result Czqtx(const std::vector<std::string> &args, const Bytes *in = nullptr) {
  return RunProgram(CZQTX_PROGRAM, args, in);
}
inline Result Dzqtx(const std::vector<std::string> &args, const Bytes *in = nullptr) {
  return RunProgram(DZQTX_PROGRAM, args, in);
}
inline Result Zqtxinfo(const std::vector<std::string> &args, const Bytes *in = nullptr) {
  return RunProgram(ZQTXINFO_PROGRAM, args, in);
}

// Names in a folder, sorted.
inline std::vector<std::string> Names(const std::string &dir) {
  std::vector<std::string> v;
  for (const auto &e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace programs_test

#endif
