/*
 * Scans the command line in one pass from left to right and fills a ZQTX_Args as it goes. Options
 * and file names may be mixed; for the mode, the quality and the pair -ds/-nds the last one given
 * wins. An error prints its own line and then goes through Fail, which adds the usage text and
 * yields -1. After a return other than 1 the struct may be only partly filled.
 */
#include "programs/zqtx/args.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A program can be started with an empty argument list, and printf's %s needs a real string, hence
// the fallback.
const char *ProgramName(int argc, char **argv) {
  return argc > 0 && argv[0] ? argv[0] : "zqtx";
}

int Fail(int argc, char **argv) {
  help(argc, argv);
  return -1;
}

}  // namespace

void help(int argc, char **argv) {
  printf("Usage: %s [options] [infile [outfile]]\n\n", ProgramName(argc, argv));
  printf("%s\n",
         "Options:\n"
         "\t-h\tThis message\n"
         "\t-c\tCompress infile to outfile\n"
         "\t-d\tDecompress infile to outfile\n"
         "\t-ds\tDownsample UV during compression\n"
         "\t-nds\tDon't downsample UV during compression\n"
         "\t-nuv\tOmit UV channels in images\n"
         "\t-na\tOmit alpha channel in images\n"
         "\t-nuva\tOmit UV and alpha channels in images\n"
         "\t-q <f>\tSet quality level as a float between 0 and 1\n"
         "\n"
         "This tool does not allow option globbing.\n"
         "Only TGA and ZQTX (compressed output) are supported formats presently.");
}

int ZQTX_ParseArgs(int argc, char **argv, ZQTX_Args *args) {
  const char *prog = ProgramName(argc, argv);
  int i = 1;
  while (i < argc) {
    const char *a = argv[i];
    // A lone "-" goes on to the options and is refused there; an empty word counts as a file name.
    if (a[0] != '-') {
      if (!args->input) {
        args->input = a;
      } else if (!args->output) {
        args->output = a;
      } else {
        printf("%s: too many files\n", prog);
        return Fail(argc, argv);
      }
      i++;
      continue;
    }
    if (!strcmp(a, "-h")) {
      help(argc, argv);
      return 0;
    } else if (!strcmp(a, "-c")) {
      args->mode = ZQTX_MODE_COMPRESS;
    } else if (!strcmp(a, "-d")) {
      args->mode = ZQTX_MODE_DECOMPRESS;
    } else if (!strcmp(a, "-ds")) {
      // The bit is set by default, so -ds changes something only after an earlier -nds.
      args->flags |= ARG_DOWNSAMPLE_UV;
    } else if (!strcmp(a, "-nds")) {
      args->flags &= ~ARG_DOWNSAMPLE_UV;
    } else if (!strcmp(a, "-nuv")) {
      args->flags |= ARG_NO_UV;
    } else if (!strcmp(a, "-na")) {
      args->flags |= ARG_NO_ALPHA;
    } else if (!strcmp(a, "-nuva")) {
      args->flags |= ARG_NO_UV | ARG_NO_ALPHA;
    } else if (!strcmp(a, "-q")) {
      if (i + 1 >= argc) {
        printf("%s: option '-q' needs a value\n", prog);
        return Fail(argc, argv);
      }
      float q = float(atof(argv[i + 1]));
      // Must come before the clamps: NaN compares false with both bounds and would pass them
      // unchanged.
      if (std::isnan(q)) {
        printf("%s: quality is not a number\n", prog);
        return Fail(argc, argv);
      }
      if (q < 0) {
        printf("%s: quality clamp 0\n", prog);
        q = 0;
      }
      if (q > 1) {
        printf("%s: quality clamp 1\n", prog);
        q = 1;
      }
      args->quality = q;
      // Steps over the option and its value; the continue avoids the single step at the bottom.
      i += 2;
      continue;
    } else {
      printf("%s: unrecognized option '%s'\n", prog, a);
      return Fail(argc, argv);
    }
    i++;
  }
  // Also catches a run without arguments, where the mode is still ZQTX_MODE_NONE.
  if (args->mode == ZQTX_MODE_NONE || !args->input || !args->output) {
    printf("%s: problem with mode or files given\n", prog);
    return Fail(argc, argv);
  }
  return 1;
}
