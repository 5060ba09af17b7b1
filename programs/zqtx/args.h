// Command-line scanning.
#ifndef ZQTX_PROGRAMS_ZQTX_ARGS_H
#define ZQTX_PROGRAMS_ZQTX_ARGS_H

#include <cstdint>

enum ZQTX_Mode { ZQTX_MODE_NONE, ZQTX_MODE_COMPRESS, ZQTX_MODE_DECOMPRESS };

// The option word's bits, as the file's flag word has them.
constexpr int32_t ARG_DOWNSAMPLE_UV = 0x1;  // -ds; -nds clears it
constexpr int32_t ARG_NO_UV = 0x10000;      // -nuv
constexpr int32_t ARG_NO_ALPHA = 0x20000;   // -na

struct ZQTX_Args {
  ZQTX_Mode mode = ZQTX_MODE_NONE;
  int32_t flags = ARG_DOWNSAMPLE_UV;
  float quality = 0.85f;
  const char *input = nullptr;
  const char *output = nullptr;
};

// Prints the usage text for the program name in argv[0].
void help(int argc, char **argv);

// Scans the arguments. Returns 1 when a conversion is to run, 0 after "-h"
// (usage printed), and -1 after a command-line error (its line and the usage
// printed).
int ZQTX_ParseArgs(int argc, char **argv, ZQTX_Args *args);

#endif
