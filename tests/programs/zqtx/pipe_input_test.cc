// Input through a pipe, whose size cannot be known beforehand: the program
// reads what arrives, so a few bytes that declare a huge stream are refused
// for what they are, without the memory they declare.
#include <gtest/gtest.h>

#include "formats/container_builder.h"
#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;

// Runs `cat in | [limit] zqtx args` with /dev/stdin among args.
zqtx_test::RunResult RunPiped(const std::string &in, const std::vector<std::string> &args,
                              const std::string &limit = "") {
  std::string cmd = "cat " + zqtx_test::Quote(in) + " | ";
  if (!limit.empty()) cmd += "(" + limit + " && ";
  cmd += zqtx_test::Quote(ZQTX_PROGRAM);
  for (const std::string &a : args) cmd += " " + zqtx_test::Quote(a);
  if (!limit.empty()) cmd += ")";
  zqtx_test::RunResult r{-1, ""};
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(PipeInput, HugeDeclaredLengthsAreRefusedWithoutTheirMemory) {
  zqtx_test::TempDir dir;
  Container y = Container::Header("Y   ", 8, 8, 0, 1, 1);
  struct Case {
    const char *what;
    Bytes file;
    std::string line;
  } cases[] = {
      {"2 GB of data declared, 4 bytes sent", Container(y).Tag("data").U32(0x7FFFFFF0u).Tag("END ").b,
       "decode: /dev/stdin: data length 2147483632 exceeds the 4 bytes left in the file\n"},
      {"4 GB declared, nothing after", Container(y).Tag("data").U32(0xFFFFFFFFu).b,
       "decode: /dev/stdin: data length 4294967295 exceeds the 0 bytes left in the file\n"},
      {"cut inside a table", Bytes(y.b.begin(), y.b.begin() + 100),
       "decode: /dev/stdin: file ends before its END tag\n"},
  };
  // A limit on the address space far below what the lengths declare; the
  // sanitizers, and an emulator running the program, reserve more than that
  // for themselves.
#if defined(ZQTX_SANITIZE_BUILD) || defined(ZQTX_EMULATED)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 262144";
#endif
  for (const Case &c : cases) {
    std::string in = dir.File("in.zqtx"), out = dir.File("out.tga");
    zqtx_test::WriteFile(in, c.file);
    zqtx_test::RunResult r = RunPiped(in, {"-d", "/dev/stdin", out}, limit);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.output, c.line) << c.what;
    EXPECT_FALSE(zqtx_test::FileExists(out)) << c.what;
  }
}

TEST(PipeInput, PipedFilesConvertAsFromDisk) {
  zqtx_test::TempDir dir;
  // Large enough that the reader grows its buffer several times.
  std::string tga = dir.File("in.tga");
  zqtx_test::WriteFile(tga, zqtx_test::TgaFromPixels(300, 200, zqtx_test::MakePicture(300, 200, true)));
  ASSERT_EQ(zqtx_test::RunZqtx({"-c", tga, dir.File("disk.zqtx")}).status, 0);
  zqtx_test::RunResult c = RunPiped(tga, {"-c", "/dev/stdin", dir.File("pipe.zqtx")});
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("disk.zqtx")), zqtx_test::ReadFile(dir.File("pipe.zqtx")));

  ASSERT_EQ(zqtx_test::RunZqtx({"-d", dir.File("disk.zqtx"), dir.File("disk.tga")}).status, 0);
  zqtx_test::RunResult d = RunPiped(dir.File("disk.zqtx"), {"-d", "/dev/stdin", dir.File("pipe.tga")});
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(d.output.rfind("decode ", 0), 0u) << d.output;
  EXPECT_EQ(zqtx_test::ReadFile(dir.File("disk.tga")), zqtx_test::ReadFile(dir.File("pipe.tga")));
}

}  // namespace
