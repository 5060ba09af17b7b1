/*
 * Converts a record between interleaved pixels and separate planes, halving or doubling U and V
 * inside their own buffers. Splitting needs the pixels and all four planes to be allocated
 * already, while merging replaces the pixel buffer with a new one. Because the doubling happens in
 * place, merging the same record twice would double the chroma twice.
 */
#include "extra/image_stages.h"

#include <cstdio>

#include "image/color.h"

void ZQTX_SplitImageBuffers(ZQTX_Image *img) {
  Image_SplitYUVA(img->rgba.get(), img->width, img->height, img->y_plane.get(),
                  img->u_plane.get(), img->v_plane.get(), img->a_plane.get(), img->luma_width);
  if (img->flags & FLAG_DOWNSAMPLE_UV) {
    Image_DownSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_DownSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
}

bool ZQTX_MergeImageBuffers(ZQTX_Image *img) {
  if (ZQTX_HasChroma(img->colorspace) && (img->flags & FLAG_DOWNSAMPLE_UV)) {
    Image_UpSample(img->u_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
    Image_UpSample(img->v_plane.get(), img->luma_width, img->luma_height, img->chroma_width);
  }
  // Widened before multiplying, so the product is not computed in int.
  size_t n = size_t(img->width) * size_t(img->height) * 4;
  img->rgba = ZQTX_Alloc<uint8_t>(n);
  if (!img->rgba) {
    printf("out of memory: %d x %d pixels need %zu bytes\n", img->width, img->height, n);
    return false;
  }
  Image_MergeYUVA(img->rgba.get(), img->width, img->height, img->y_plane.get(),
                  img->u_plane.get(), img->v_plane.get(), img->a_plane.get(), img->luma_width);
  return true;
}

void Image_UpSample(uint8_t *plane, int lw, int lh, int cw) {
  // Backwards, so every source byte is read before a store reaches it.
  for (int r = lh / 2 - 1; r >= 0; r--) {
    uint8_t *top = plane + size_t(2 * r) * lw;
    uint8_t *bot = top + lw;
    const uint8_t *in = plane + size_t(r) * cw;
    for (int k = lw / 2 - 1; k >= 0; k--) {
      // Held in a local because at r = 0, k = 0 the first store lands on the source byte itself.
      uint8_t b = in[k];
      top[2 * k] = b;
      bot[2 * k] = b;
      top[2 * k + 1] = b;
      bot[2 * k + 1] = b;
    }
  }
}
