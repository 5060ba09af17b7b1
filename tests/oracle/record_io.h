// A record's ZQTX file on streams and paths, for the whole-plane pipeline
// (oracle/pipeline.h): the codec reads and writes the container in memory
// (formats/zqtx_file.h). Failures print their one line, as the program
// shows it.
#ifndef ZQTX_ORACLE_RECORD_IO_H
#define ZQTX_ORACLE_RECORD_IO_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "image/image.h"

// Field routines. A byte past the end of the file reads as EOF (-1) at its place.
int ReadInt16(FILE *fd);
int ReadSInt16(FILE *fd);
uint32_t ReadInt32(FILE *fd);
int WriteInt16(FILE *fd, int value);
int WriteInt32(FILE *fd, uint32_t value);

// Writes the container onto an open binary stream; the caller checks for errors.
void ZQTX_WriteEncodedStream(const ZQTX_Image *img, FILE *fd);

// The parse, then the stream copied into img->data (which stays null when
// the file holds no stream).
bool ZQTX_ReadEncodedMemory(const uint8_t *file, size_t size, const char *name, ZQTX_Image *img,
                            zqtx_error *err);

// Reads a container into a new record, or prints one line and returns null.
std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedImage(const char *path);
// The same from an open binary stream, read from its position to its end;
// name is used in messages.
std::unique_ptr<ZQTX_Image> ZQTX_ReadEncodedStream(FILE *fd, const char *name);

// Writes a ZQTX container to the path. Prints one line and returns false when
// the file cannot be written; nothing is left at the path then.
bool ZQTX_WriteEncodedImage(const ZQTX_Image *img, const char *path);

#endif
