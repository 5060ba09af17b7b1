// Running czqtx, dzqtx and zqtxinfo in the tests: arguments, an optional
// standard input, and the status, standard output and standard error apart.
#ifndef ZQTX_TESTS_PROGRAMS_COMMON_RUN_PROGRAM_H
#define ZQTX_TESTS_PROGRAMS_COMMON_RUN_PROGRAM_H

#include <sys/wait.h>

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
