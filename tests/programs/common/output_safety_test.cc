// Where the programs write and what they print: standard output that is
// one of the inputs is refused, a symbolic link at the output is followed
// (dangling or not), a full disk says so, zqtxinfo fails when its output
// cannot be written, and no message carries a control character through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/common/run_program.h"
#include "test_util.h"

namespace {

using programs_test::Result;
using zqtx_test::Bytes;
using zqtx_test::Quote;
using zqtx_test::TempDir;

// Runs the three programs and holds them to what they do with outputs that cannot or must not be
// written. The tests build a small picture in a fresh TempDir and let czqtx turn it into a ZQTX
// file where one is needed. Cases that need their own redirection go through Shell, the others
// through the programs_test wrappers; both give back a Result. Status 1 is the refusal looked for,
// together with part of the message and, where an input is at risk, its unchanged bytes. The
// picture is 3 x 2, so six samples follow the header.
const Bytes kPgm = {'P', '5', ' ', '3', ' ', '2', ' ', '2', '5', '5', '\n', 9, 80, 160, 30, 200, 255};

// Runs a shell command line; the status and standard error.
Result Shell(const std::string &cmd) {
  TempDir io;
  // Standard output belongs to the redirections inside cmd, so out stays empty here; a status of
  // -1 means the shell did not exit normally.
  Result r;
  int st = system((cmd + " 2> " + Quote(io.File("err"))).c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  Bytes e = zqtx_test::ReadFile(io.File("err"));
  r.err.assign(e.begin(), e.end());
  return r;
}

TEST(OutputSafety, StandardOutputThatIsAnInputIsRefused) {
  TempDir dir;
  const std::string pgm = dir.File("a.pgm"), zq = dir.File("a.zqtx");
  zqtx_test::WriteFile(pgm, kPgm);
  ASSERT_EQ(programs_test::Czqtx({pgm, "-o", zq}).status, 0);
  const Bytes zqtx_bytes = zqtx_test::ReadFile(zq);
  const std::string c = Quote(CZQTX_PROGRAM), d = Quote(DZQTX_PROGRAM);
  // The redirections are 1<> and >> because both open the file without truncating it. A plain >
  // would empty the input in the shell before the program starts, and there would be nothing left
  // to protect.
  struct Case {
    std::string cmd, input;
  } cases[] = {
      {d + " " + Quote(zq) + " --format ppm -o - 1<>" + Quote(zq), zq},
      {d + " " + Quote(zq) + " --format ppm -o - >>" + Quote(zq), zq},
      {c + " " + Quote(pgm) + " -o - >>" + Quote(pgm), pgm},
      {c + " - -o - < " + Quote(pgm) + " >>" + Quote(pgm), pgm},
      {d + " - --format pgm -o - < " + Quote(zq) + " 1<>" + Quote(zq), zq},
  };
  for (const Case &k : cases) {
    Result r = Shell(k.cmd);
    EXPECT_EQ(r.status, 1) << k.cmd;
    EXPECT_NE(r.err.find("standard output is one of the inputs"), std::string::npos)
        << k.cmd << ": " << r.err;
    EXPECT_EQ(zqtx_test::ReadFile(k.input), k.input == zq ? zqtx_bytes : kPgm) << k.cmd;
  }
  // Standard output elsewhere is written.
  EXPECT_EQ(Shell(d + " " + Quote(zq) + " --format ppm -o - > " + Quote(dir.File("b.ppm"))).status,
            0);
}

TEST(OutputSafety, ASymbolicLinkIsFollowedDanglingOrNot) {
  TempDir dir;
  zqtx_test::WriteFile(dir.File("a.pgm"), kPgm);
  zqtx_test::WriteFile(dir.File("old.zqtx"), Bytes{1, 2, 3});
  std::filesystem::create_directory(dir.File("sub"));
  // Targets are relative, so they resolve from the folder of the link. The order matters:
  // chain.zqtx points at dangling.zqtx, a link which the second case makes.
  struct Case {
    const char *link, *target, *written;  // target as the link holds it
  } cases[] = {
      {"to_file.zqtx", "old.zqtx", "old.zqtx"},
      {"dangling.zqtx", "new.zqtx", "new.zqtx"},
      {"into_sub.zqtx", "sub/deep.zqtx", "sub/deep.zqtx"},
      {"chain.zqtx", "dangling.zqtx", "new.zqtx"},
  };
  for (const Case &c : cases) {
    std::filesystem::create_symlink(c.target, dir.File(c.link));
    Result r = programs_test::Czqtx({dir.File("a.pgm"), "-o", dir.File(c.link)});
    ASSERT_EQ(r.status, 0) << c.link << ": " << r.err;
    // symlink_status looks at the link itself; status would follow it and report the regular file
    // behind it.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir.File(c.link))))
        << c.link << " was replaced";
    Bytes got = zqtx_test::ReadFile(dir.File(c.written));
    ASSERT_GE(got.size(), 4u) << c.link;
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "ZQTX") << c.link;
  }
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(OutputSafety, AFullDiskAndAnUnwritableOutputSaySo) {
  TempDir dir;
  const std::string pgm = dir.File("a.pgm"), zq = dir.File("a.zqtx");
  zqtx_test::WriteFile(pgm, kPgm);
  ASSERT_EQ(programs_test::Czqtx({pgm, "-o", zq}).status, 0);
  const std::string c = Quote(CZQTX_PROGRAM), d = Quote(DZQTX_PROGRAM),
                    i = Quote(ZQTXINFO_PROGRAM);
  // /dev/full opens normally and fails on writing with ENOSPC, so these cases reach the errors
  // that come after a successful open.
  struct Case {
    std::string cmd, says;
  } cases[] = {
      {c + " " + Quote(pgm) + " -o /dev/full", "cannot write /dev/full: No space left on device"},
      {d + " " + Quote(zq) + " -o /dev/full --format png", "No space left on device"},
      {c + " " + Quote(pgm) + " -o - > /dev/full", "No space left on device"},
      {i + " " + Quote(zq) + " > /dev/full", "cannot write to standard output"},
      {i + " --json " + Quote(zq) + " > /dev/full", "cannot write to standard output"},
  };
  for (const Case &k : cases) {
    Result r = Shell(k.cmd);
    EXPECT_EQ(r.status, 1) << k.cmd << ": " << r.err;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << k.cmd << ": " << r.err;
  }
}

TEST(OutputSafety, MessagesShowControlCharactersEscaped) {
  TempDir dir;
  // A name with a newline would forge a second line; a tuple type with an
  // escape sequence would clear the terminal.
  const std::string forged = dir.File("x\nczqtx: forged.pgm");
  zqtx_test::WriteFile(forged, kPgm);
  const std::string pam = dir.File("e.pam");
  const std::string header = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE \033[2J\nENDHDR\n";
  Bytes pam_bytes(header.begin(), header.end());
  // One pixel of depth 3 takes three bytes, so the tuple type is the one odd thing in this file.
  pam_bytes.insert(pam_bytes.end(), {1, 2, 3});
  zqtx_test::WriteFile(pam, pam_bytes);
  // The first case fails because the folder none does not exist, the second over its tuple type.
  // Both messages must quote the hostile text, with byte 0x0A shown as the four characters \x0A.
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{forged, "-o", dir.File("none/x.zqtx")}, "x\\x0Aczqtx: forged.pgm"},
      {{pam, "-o", dir.File("e.zqtx")}, "\\x1B[2J"},
  };
  for (const Case &c : cases) {
    Result r = programs_test::Czqtx(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    // One newline in the whole of standard error proves that the name did not start a second line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  }
  // A PGM is no ZQTX file, so zqtxinfo fails, yet its report on standard output still names the
  // file in escaped form.
  Result r = programs_test::Zqtxinfo({forged});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.Out().find("File: " + dir.File("x\\x0Aczqtx: forged.pgm") + "\n"), std::string::npos)
      << r.Out();
}

TEST(OutputSafety, ZqtxinfoJsonIsJsonForAnyNameAndEveryInput) {
  TempDir dir;
  const std::string pgm = dir.File("a.pgm");
  zqtx_test::WriteFile(pgm, kPgm);
  // 0xff occurs nowhere in UTF-8, and 0xc3 needs a continuation byte after it, which '(' is not.
  const std::string odd = dir.File("n\xff\xc3(.zqtx");  // bytes that are no UTF-8
  ASSERT_EQ(programs_test::Czqtx({pgm, "-o", odd}).status, 0);
  const std::string ok = dir.File("caf\xc3\xa9.zqtx");  // UTF-8, kept as it is
  ASSERT_EQ(programs_test::Czqtx({pgm, "-o", ok}).status, 0);
  Result r = programs_test::Zqtxinfo({"--json", odd, dir.File("missing.zqtx"), ok});
  EXPECT_EQ(r.status, 1);
  const std::string out = r.Out();
  EXPECT_NE(out.find("n\\udcff\\udcc3(.zqtx\""), std::string::npos) << out;
  EXPECT_NE(out.find("caf\xc3\xa9.zqtx\""), std::string::npos) << out;
  EXPECT_NE(out.find("missing.zqtx\",\"sound\":false,\"error\":\"cannot open: "), std::string::npos)
      << out;
  // Every byte of the array is UTF-8 and it parses, with an object per input.
  TempDir io;
  zqtx_test::WriteFile(io.File("j"), r.out);
  // Python exits with an error if decoding or parsing raises, and with 1 if the array does not
  // hold three entries, so the unreadable input must have its object too.
  std::string check = "/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1], "
                      "encoding=\"utf-8\")); sys.exit(0 if len(d) == 3 else 1)' " +
                      Quote(io.File("j"));
  EXPECT_EQ(system(check.c_str()), 0) << out;
}

}  // namespace
