/*
 * Copies 8x8 blocks between planes and 64-byte buffers and transforms them through the kernel
 * pointers.
 */
#include "transform/dct.h"

#include <cstddef>

void DCT_Trans(const uint8_t *block, int16_t *coefs) { DCT_TransBlock(block, coefs); }

void IDCT_Trans(const int16_t *coefs, uint8_t *block) { IDCT_TransBlock(coefs, block); }

void DCT_GetImgBlk(uint8_t *block, int x, int y, const uint8_t *plane, int stride) {
  // The size_t cast keeps row times stride from overflowing an int on large planes.
  for (int r = 0; r < 8; r++)
    for (int s = 0; s < 8; s++) block[r * 8 + s] = plane[size_t(y + r) * stride + x + s];
}

void DCT_PutImgBlk(const uint8_t *block, int x, int y, uint8_t *plane, int stride) {
  for (int r = 0; r < 8; r++)
    for (int s = 0; s < 8; s++) plane[size_t(y + r) * stride + x + s] = block[r * 8 + s];
}

void DCT_TransformPlane(const uint8_t *plane, int16_t *coefs, int width, int height) {
  uint8_t block[64];
  for (int by = 0; by < height / 8; by++) {
    for (int bx = 0; bx < width / 8; bx++) {
      // The stride stays the full width: at width 20, bx takes 0 and 1, and columns 16 to 19 are
      // skipped.
      DCT_GetImgBlk(block, 8 * bx, 8 * by, plane, width);
      DCT_TransBlock(block, coefs);
      coefs += 64;
    }
  }
}
