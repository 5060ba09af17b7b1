/*
 * Turns the command line into one conversion, or exits with the parser's 0 or -1 when none runs.
 */
#include "programs/zqtx/args.h"
#include "programs/zqtx/drivers.h"

int main(int argc, char **argv) {
  ZQTX_Args args;
  int r = ZQTX_ParseArgs(argc, argv, &args);
  if (r <= 0) return r;
  if (args.mode == ZQTX_MODE_COMPRESS)
    return ZQTX_EncodeFile(args.input, args.output, args.flags, args.quality);
  return ZQTX_DecodeFile(args.input, args.output);
}
