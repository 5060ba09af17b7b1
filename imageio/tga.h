// The TGA subset read and written: uncompressed true-colour, 24 or 32 bits
// per pixel, no colour map. In memory pixels are R, G, B, A, bottom row first.
//
// Header (18 bytes, two-byte fields little-endian):
//   0 ID length | 1 colour-map type (0) | 2 image type (2) | 3..7 colour map
//   8..11 origin | 12 width | 14 height | 16 depth (24, 32) | 17 descriptor
//   (bit 5: rows stored top row first). Then the ID, then the pixels B,G,R[,A].
#ifndef ZQTX_IMAGEIO_TGA_H
#define ZQTX_IMAGEIO_TGA_H

#include <cstdint>
#include <cstdio>
#include <memory>

// Reads a TGA from an open binary stream. Returns the pixels (width * height
// * 4 bytes) and sets the size; or prints its lines and returns null, leaving
// the size untouched. The name appears in messages about truncated files.
// threads: 0, automatic (large pictures are converted on helper threads
// while the stream is read); 1, the calling thread only; N, at most N.
std::unique_ptr<uint8_t[]> Img_LoadTGA(FILE *fd, int *width, int *height,
                                       const char *name = "input", int threads = 0);

// Writes a 32-bit bottom-up TGA from packed rows, bottom row first in memory
// unless top_first. Returns 0, or -1 when a write fails.
int Img_StoreTGA(FILE *fd, const uint8_t *pixels, int width, int height, bool top_first = false);

#endif
