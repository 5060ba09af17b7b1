/*
 * Checks the zqtx command line from two sides: by running the built program and comparing its exit
 * status and text, and by calling ZQTX_ParseArgs directly to look at the fields it fills. The
 * tests that run the program compare against the text from Usage, so a change to the program's
 * help must be repeated there. The last test goes through Parse, which builds an argument array,
 * captures what the scan prints and returns it with the result and the fields.
 */
#include "programs/zqtx/args.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "image/image.h"
#include "test_util.h"

namespace {

using zqtx_test::FirstLine;
using zqtx_test::RunZqtx;

// Messages start with the name the program was called by: this path in the runs, plain zqtx in
// Parse, which supplies its own first argument.
const std::string kProg = ZQTX_PROGRAM;

std::string Usage() {
  return "Usage: " + kProg +
         " [options] [infile [outfile]]\n\n"
         "Options:\n\t-h\tThis message\n\t-c\tCompress infile to outfile\n\t-d\tDecompress "
         "infile to outfile\n\t-ds\tDownsample UV during compression\n\t-nds\tDon't downsample "
         "UV during compression\n\t-nuv\tOmit UV channels in images\n\t-na\tOmit alpha channel "
         "in images\n\t-nuva\tOmit UV and alpha channels in images\n\t-q <f>\tSet quality "
         "level as a float between 0 and 1\n\nThis tool does not allow option globbing.\nOnly "
         "TGA and ZQTX (compressed output) are supported formats presently.\n";
}

TEST(CommandLine, HelpPrintsTheUsageTextExactly) {
  // The scan goes left to right and stops at -h, so the -x behind it is not reported; in the table
  // below -x comes first and is an error.
  for (auto args : {std::vector<std::string>{"-h"},
                    std::vector<std::string>{"-c", "a", "b", "-h", "-x"}}) {
    zqtx_test::RunResult r = RunZqtx(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, Usage());
  }
}

// Each row: arguments, exit status, first line printed. Errors end with the usage text.
TEST(CommandLine, ErrorsAndWarningsOfTheRealProgram) {
  // -q takes the next argument whatever it looks like, so in "-q -c a b" the -c is lost as a mode
  // and the run fails for want of one. 1.00000001 gives no clamp warning because the nearest float
  // is exactly 1. A clamp is just a warning: "-q 2" goes on and then fails for its missing files.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_line;
  } cases[] = {
      {{}, 255, kProg + ": problem with mode or files given"},
      {{"-x", "-h"}, 255, kProg + ": unrecognized option '-x'"},
      {{"-H"}, 255, kProg + ": unrecognized option '-H'"},
      {{"--h"}, 255, kProg + ": unrecognized option '--h'"},
      {{"-hx"}, 255, kProg + ": unrecognized option '-hx'"},
      {{"-"}, 255, kProg + ": unrecognized option '-'"},
      {{"-c", "a", "b", "-nuva", "-C"}, 255, kProg + ": unrecognized option '-C'"},
      {{"a", "b", "c", "-h"}, 255, kProg + ": too many files"},
      {{"-c", "a"}, 255, kProg + ": problem with mode or files given"},
      {{"a", "b"}, 255, kProg + ": problem with mode or files given"},
      {{"-q", "-c", "a", "b"}, 255, kProg + ": problem with mode or files given"},
      {{"-q", "abc"}, 255, kProg + ": problem with mode or files given"},
      {{"-q", "1.00000001"}, 255, kProg + ": problem with mode or files given"},
      {{"-q", "2"}, 255, kProg + ": quality clamp 1"},
      {{"-q", "-0.5"}, 255, kProg + ": quality clamp 0"},
      {{"-q", "inf"}, 255, kProg + ": quality clamp 1"},
      {{"-q"}, 255, kProg + ": option '-q' needs a value"},
      {{"-c", "a", "b", "-q"}, 255, kProg + ": option '-q' needs a value"},
      {{"-q", "nan", "-c", "a", "b"}, 255, kProg + ": quality is not a number"},
      {{"-d", "-q", "NAN", "a", "b"}, 255, kProg + ": quality is not a number"},
  };
  for (const Case &c : cases) {
    std::string what;
    for (const std::string &a : c.args) what += "[" + a + "]";
    zqtx_test::RunResult r = RunZqtx(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(FirstLine(r.output), c.first_line) << what;
    // Every error ends with the usage text; a clamp warning adds one line before the error.
    EXPECT_TRUE(r.output.size() >= Usage().size() &&
                r.output.compare(r.output.size() - Usage().size(), Usage().size(), Usage()) == 0)
        << what;
  }
}

struct Parsed {
  int result;
  ZQTX_Args args;
  std::string output;
};

Parsed Parse(const std::vector<std::string> &given) {
  // The scan keeps pointers into the arguments: they must outlive the result.
  static std::list<std::vector<std::string>> kept;
  std::vector<std::string> &words = kept.emplace_back(given);
  // This array lasts only for the call, while the words stay in the list, which adds entries
  // without moving the old ones. The result may therefore point at the words but not into the
  // array.
  std::vector<char *> argv;
  static char prog[] = "zqtx";
  argv.push_back(prog);
  for (std::string &w : words) argv.push_back(&w[0]);
  Parsed p;
  testing::internal::CaptureStdout();
  // The array has no null pointer at its end, unlike the one main receives, so the scan must stop
  // by the count.
  p.result = ZQTX_ParseArgs(int(argv.size()), argv.data(), &p.args);
  p.output = testing::internal::GetCapturedStdout();
  return p;
}

TEST(CommandLine, ScanCollectsModeFlagsQualityAndPaths) {
  Parsed p = Parse({"a", "-c", "b"});
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.args.mode, ZQTX_MODE_COMPRESS);
  EXPECT_STREQ(p.args.input, "a");
  EXPECT_STREQ(p.args.output, "b");
  EXPECT_EQ(p.args.flags, ARG_DOWNSAMPLE_UV);
  EXPECT_EQ(p.args.quality, 0.85f);
  EXPECT_EQ(p.output, "");

  p = Parse({"-c", "-d", "a", "b"});
  EXPECT_EQ(p.args.mode, ZQTX_MODE_DECOMPRESS);

  // Downsampling starts out on, and the last of -ds and -nds wins. For "-nuva -nds" the first
  // option adds both omit bits and the second clears the downsample bit, which leaves ARG_NO_UV |
  // ARG_NO_ALPHA.
  struct FlagCase {
    std::vector<std::string> opts;
    int32_t flags;
  } flag_cases[] = {
      {{"-nuv", "-nds", "-ds"}, ARG_NO_UV | ARG_DOWNSAMPLE_UV},
      {{"-nds"}, 0},
      {{"-ds", "-nds"}, 0},
      {{"-na"}, ARG_NO_ALPHA | ARG_DOWNSAMPLE_UV},
      {{"-nuva", "-nds"}, ARG_NO_UV | ARG_NO_ALPHA},
      {{"-nuv", "-na"}, ARG_NO_UV | ARG_NO_ALPHA | ARG_DOWNSAMPLE_UV},
  };
  for (const FlagCase &c : flag_cases) {
    std::vector<std::string> w = c.opts;
    w.insert(w.end(), {"-c", "in", "out"});
    EXPECT_EQ(Parse(w).args.flags, c.flags) << w[0];
  }

  // Text that is no number counts as 0 without a message, and a leading blank and an exponent are
  // accepted.
  struct QualityCase {
    const char *text;
    float quality;
    const char *output;
  } q_cases[] = {
      {"2", 1.0f, "zqtx: quality clamp 1\n"}, {"-0.5", 0.0f, "zqtx: quality clamp 0\n"},
      {"abc", 0.0f, ""},                      {"0.5", 0.5f, ""},
      {" 7e-1", 0.7f, ""},                    {"1.00000001", 1.0f, ""},
  };
  for (const QualityCase &c : q_cases) {
    p = Parse({"-q", c.text, "-c", "in", "out"});
    EXPECT_EQ(p.result, 1) << c.text;
    EXPECT_EQ(p.args.quality, c.quality) << c.text;
    EXPECT_EQ(p.output, c.output) << c.text;
  }
}

}  // namespace
