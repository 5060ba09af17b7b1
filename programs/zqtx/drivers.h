// The program's two conversions, file to file, over the public interface.
#ifndef ZQTX_PROGRAMS_ZQTX_DRIVERS_H
#define ZQTX_PROGRAMS_ZQTX_DRIVERS_H

#include <cstdint>

// Both return the process status: 0 on success, 1 after a failure whose one
// line has been printed; a failed run leaves no output file behind.
int ZQTX_EncodeFile(const char *input, const char *output, int32_t flags, float quality);
int ZQTX_DecodeFile(const char *input, const char *output);

#endif
