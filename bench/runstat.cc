// Runs one command and reports what it cost, for compare.sh:
//
//   runstat STATS_FILE COMMAND [ARGS...]
//
// The command inherits standard input and output. When it ends, one line
// "USER_US SYS_US WALL_US MAXRSS_KB" is written to STATS_FILE: processor time
// in user and system mode and elapsed time in microseconds, and the peak
// resident set of the command in kilobytes, all from wait4 for that child
// alone. The exit status is the command's, or 128 + signal when a signal
// ended it, or 127 when it could not be started.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: runstat STATS_FILE COMMAND [ARGS...]\n");
    return 127;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("runstat: fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "runstat: cannot run %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::perror("runstat: wait4");
      return 127;
    }
  }
  auto end = std::chrono::steady_clock::now();
  long long wall = std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
  long long user = (long long)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec;
  long long sys = (long long)ru.ru_stime.tv_sec * 1000000 + ru.ru_stime.tv_usec;
  std::FILE *f = std::fopen(argv[1], "w");
  if (!f) {
    std::fprintf(stderr, "runstat: cannot write %s\n", argv[1]);
    return 127;
  }
  std::fprintf(f, "%lld %lld %lld %ld\n", user, sys, wall, ru.ru_maxrss);
  std::fclose(f);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}
