// What a run may do to the files around it: it never writes over its input.
#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace
