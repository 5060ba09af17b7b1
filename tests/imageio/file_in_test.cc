/*
 * Checks that a whole stream is read into memory whether or not its length can be known in
 * advance. A pipe fed by a second thread covers data of unknown length, and a file opened at
 * several offsets covers reading from the current position to the end. In both, the size and the
 * bytes must match a generated pattern.
 */
#include "imageio/file_in.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "test_util.h"

namespace {

using zqtx_test::Bytes;

// i * 131 alone repeats every 256 bytes; adding i >> 9 changes the sequence every 512, so a block
// read twice or put in the wrong place is noticed.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 131 + (i >> 9));
  return b;
}

// Reads what a writer thread sends through a pipe, in writes of `piece` bytes.
FileIn ThroughPipe(const Bytes &data, size_t piece, bool *ok) {
  // The writer needs its own thread: a pipe holds a limited amount, so a large write blocks until
  // the reader drains it. Closing the write end is what gives the reader its end of file.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < data.size();) {
      size_t n = std::min(piece, data.size() - at);
      ssize_t w = write(fds[1], data.data() + at, n);
      if (w <= 0) break;
      at += size_t(w);
    }
    close(fds[1]);
  });
  FILE *fd = fdopen(fds[0], "rb");
  FileIn in;
  *ok = FileIn_ReadStream(fd, &in);
  fclose(fd);
  writer.join();
  return in;
}

TEST(FileIn, PipesGiveExactlyWhatArrives) {
  // Empty, a few bytes, exactly the first piece, and several growths.
  for (size_t n : {size_t(0), size_t(7), size_t(1) << 16, (size_t(1) << 16) + 1, size_t(300001)}) {
    Bytes data = Pattern(n);
    bool ok = false;
    FileIn in = ThroughPipe(data, 4093, &ok);
    ASSERT_TRUE(ok) << n;
    ASSERT_EQ(in.size, n);
    ASSERT_NE(in.bytes, nullptr) << n;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), in.bytes.get())) << n;
  }
}

TEST(FileIn, RegularFilesFromTheirPosition) {
  zqtx_test::TempDir dir;
  Bytes data = Pattern(100000);
  std::string path = dir.File("f");
  zqtx_test::WriteFile(path, data);
  // Starting at 100000, the very end, must succeed with size 0.
  for (long start : {0L, 1L, 99999L, 100000L}) {
    FILE *fd = fopen(path.c_str(), "rb");
    ASSERT_EQ(fseek(fd, start, SEEK_SET), 0);
    FileIn in;
    ASSERT_TRUE(FileIn_ReadStream(fd, &in));
    fclose(fd);
    ASSERT_EQ(in.size, data.size() - size_t(start));
    EXPECT_TRUE(std::equal(data.begin() + start, data.end(), in.bytes.get())) << start;
  }
  FileIn whole;
  ASSERT_TRUE(FileIn_ReadPath(path.c_str(), &whole));
  EXPECT_EQ(whole.size, data.size());

  testing::internal::CaptureStdout();
  FileIn none;
  EXPECT_FALSE(FileIn_ReadPath(dir.File("missing").c_str(), &none));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cannot open " + dir.File("missing") + ": No such file or directory\n");
}

}  // namespace
