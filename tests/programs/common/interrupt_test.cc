// Batches interrupted by SIGINT, SIGTERM and SIGHUP at many moments, one
// short run after another: no temporary file is ever left, every output in
// place is whole, nothing is printed (a quiet run prints nothing before the
// signal either), and the run ends by that signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "imageio/picture.h"
#include "programs/common/run_program.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TempDir;

const int kFiles = 500;

// Runs the program with its outputs to files; sends sig after delay_ms
// unless it has ended. Returns the wait status.
int RunAndSignal(const std::string &program, const std::vector<std::string> &args, int sig,
                 int delay_ms, const std::string &err_path) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen(err_path.c_str(), "w", stderr)) _exit(99);
    execv(program.c_str(), argv.data());
    _exit(98);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Runs of one program over the inputs into a fresh folder each time.
void Interrupt(const std::string &program, const std::vector<std::string> &inputs,
               const std::string &extension, const TempDir &dir) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  int interrupted = 0, runs = 24;
  for (int r = 0; r < runs; r++) {
    int sig = signals[r % 3];
    int delay = 2 + (r * 23) % 90;
    std::string out = dir.File("out" + std::to_string(r));
    std::filesystem::create_directory(out);
    std::vector<std::string> args = {"-j", "4", "--quiet"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"-o", out});
    std::string err_path = dir.File("err" + std::to_string(r));
    int status = RunAndSignal(program, args, sig, delay, err_path);
    std::string what = program + ", signal " + std::to_string(sig) + " after " +
                       std::to_string(delay) + " ms";
    if (WIFSIGNALED(status)) {
      interrupted++;
      EXPECT_EQ(WTERMSIG(status), sig) << what;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    }
    Bytes err = zqtx_test::ReadFile(err_path);
    EXPECT_EQ(std::string(err.begin(), err.end()), "") << what;
    for (const std::string &name : programs_test::Names(out)) {
      ASSERT_EQ(name.find(".tmp"), std::string::npos) << what << ": " << name << " left";
      ASSERT_EQ(name.substr(name.size() - extension.size()), extension) << what << ": " << name;
      Bytes f = zqtx_test::ReadFile(out + "/" + name);
      bool whole;
      if (extension == ".zqtx") {
        zqtx_info info;
        whole = zqtx_get_info(f.data(), f.size(), &info) == ZQTX_OK;
      } else {
        Picture pic;
        std::string error;
        whole = Picture_Read(f.data(), f.size(), &pic, &error) && pic.width == 48;
      }
      ASSERT_TRUE(whole) << what << ": " << name << " is not whole";
    }
    std::filesystem::remove_all(out);
  }
  // Most runs are cut short; the others end before the signal.
  EXPECT_GE(interrupted, runs / 2);
}

TEST(Interrupt, NoTemporaryFileAndNothingPrintedAfterAnySignal) {
  TempDir dir;
  std::vector<std::string> pictures, files;
  std::filesystem::create_directory(dir.File("zqtx"));
  for (int i = 0; i < kFiles; i++) {
    std::string name = "p" + std::to_string(i);
    Bytes pgm = {'P', '5', ' ', '4', '8', ' ', '4', '8', ' ', '2', '5', '5', '\n'};
    Bytes rgba;
    for (int k = 0; k < 48 * 48; k++) {
      uint8_t v = uint8_t(k * 7 + i * 13 + k / 48 * 3);
      pgm.push_back(v);
      rgba.insert(rgba.end(), {v, v, v, 255});
    }
    pictures.push_back(dir.File(name + ".pgm"));
    zqtx_test::WriteFile(pictures.back(), pgm);
    uint8_t *file = nullptr;
    size_t size = 0;
    ASSERT_EQ(zqtx_encode_rgba(rgba.data(), 48, 48, 48 * 4, nullptr, &file, &size), ZQTX_OK);
    files.push_back(dir.File("zqtx/" + name + ".zqtx"));
    zqtx_test::WriteFile(files.back(), Bytes(file, file + size));
    zqtx_free(file);
  }
  Interrupt(CZQTX_PROGRAM, pictures, ".zqtx", dir);
  Interrupt(DZQTX_PROGRAM, files, ".png", dir);
}

}  // namespace
