// Opening the input of a conversion safely: a directory is refused as a file
// that cannot be read, and an output that names the input itself (under the
// same name, through a symbolic link or as a hard link) is refused before
// any work, since writing it would destroy the input.
#ifndef ZQTX_IMAGEIO_INPUT_CHECK_H
#define ZQTX_IMAGEIO_INPUT_CHECK_H

#include <cstdio>

// Opens the path for binary reading. Prints "cannot open PATH: REASON" and
// returns null when it cannot be opened or is a directory.
FILE *Input_Open(const char *path);

// True when the path names the open file: the same device and inode, links
// followed. False when the path does not exist or either cannot be examined.
bool Input_IsSameFile(FILE *fd, const char *path);

// Input_Open, then refuses an output that names the input: prints
// "IN and OUT are the same file" and returns null (the input untouched).
FILE *Input_OpenApartFrom(const char *input, const char *output);

#endif
