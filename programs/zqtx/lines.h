// The program's line for a failure of the library: for the faults in a file,
// the reference wording, made from the fault's detail and numbers
// (zqtx_error.detail, .value); otherwise the library's own message.
#ifndef ZQTX_PROGRAMS_ZQTX_LINES_H
#define ZQTX_PROGRAMS_ZQTX_LINES_H

#include "zqtx/zqtx.h"

// Prints the line and its newline; input names the file.
void ZQTX_PrintFailure(const zqtx_error &e, const char *input);

#endif
