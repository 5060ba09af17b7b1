/*
 * Checks the guard that keeps a program from writing over the file it is reading. One test
 * compares an open stream with paths that reach the same file by different routes; the other opens
 * an input beside an output path and checks the stream returned, or the single line printed on
 * refusal.
 */
#include "imageio/input_check.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using zqtx_test::Bytes;

TEST(InputCheck, SameFileIsTheSameDeviceAndInode) {
  zqtx_test::TempDir dir;
  std::string in = dir.File("in.tga");
  zqtx_test::WriteFile(in, Bytes{1, 2, 3});
  fs::create_directory(dir.File("sub"));
  // The twin has the input's content and base name, the copy its content.
  zqtx_test::WriteFile(dir.File("sub/in.tga"), Bytes{1, 2, 3});
  zqtx_test::WriteFile(dir.File("copy.tga"), Bytes{1, 2, 3});
  fs::create_symlink(in, dir.File("link"));
  fs::create_symlink(dir.File("link"), dir.File("link_to_link"));
  fs::create_hard_link(in, dir.File("hard"));
  fs::create_symlink(dir.File("gone"), dir.File("dangling"));

  struct Case {
    std::string other;
    bool same;
  } cases[] = {
      {in, true},
      {dir.File("sub/../in.tga"), true},
      {dir.File("link"), true},
      {dir.File("link_to_link"), true},
      {dir.File("hard"), true},
      {dir.File("sub/in.tga"), false},
      {dir.File("copy.tga"), false},
      {dir.File("missing"), false},
      {dir.File("dangling"), false},
      {dir.path.string(), false},
  };
  // One side is an open stream and the other only a path, so links are followed and names do not
  // matter: the hard link and both symbolic links match, while an equal copy does not. A path that
  // leads nowhere counts as a different file, since an output need not exist yet.
  FILE *fd = fopen(in.c_str(), "rb");
  ASSERT_NE(fd, nullptr);
  for (const Case &c : cases) EXPECT_EQ(Input_IsSameFile(fd, c.other.c_str()), c.same) << c.other;
  fclose(fd);
}

TEST(InputCheck, OpenRefusesWhatCannotBeReadAsAFile) {
  zqtx_test::TempDir dir;
  std::string in = dir.File("in.tga"), out = dir.File("out.tga");
  zqtx_test::WriteFile(in, Bytes{7});
  fs::create_symlink(in, dir.File("link"));
  fs::create_symlink(dir.path, dir.File("dir_link"));

  struct Case {
    std::string input, output;
    std::string line;  // empty when the input opens
  } cases[] = {
      {in, out, ""},
      {in, dir.path.string(), ""},
      {dir.path.string(), out, "cannot open " + dir.path.string() + ": Is a directory\n"},
      {dir.File("dir_link"), out, "cannot open " + dir.File("dir_link") + ": Is a directory\n"},
      {dir.File("missing"), out, "cannot open " + dir.File("missing") + ": No such file or directory\n"},
      {in, in, in + " and " + in + " are the same file\n"},
      {in, dir.File("link"), in + " and " + dir.File("link") + " are the same file\n"},
  };
  // An expected line that is empty doubles as the sign of success, so output and return value are
  // checked together. A directory is refused as input, also through a link, but as output it
  // passes here.
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    FILE *fd = Input_OpenApartFrom(c.input.c_str(), c.output.c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.line) << c.input << " -> " << c.output;
    EXPECT_EQ(fd != nullptr, c.line.empty()) << c.input << " -> " << c.output;
    if (fd) {
      EXPECT_EQ(getc(fd), 7);
      fclose(fd);
    }
  }
  // The refused same-file cases must leave the input's content as it was.
  EXPECT_EQ(zqtx_test::ReadFile(in), Bytes{7});
}

}  // namespace
