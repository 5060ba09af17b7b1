/* The simple API from C: a picture to a ZQTX file in memory and back.
 *
 *   cc simple.c $(pkg-config --cflags --libs zqtx) -o simple
 *   ./simple [out.zqtx]
 *
 * Makes a 64 x 48 gradient, encodes it, reads the file's header, decodes
 * it and checks that the pixels came back close; with a path, also writes
 * the file there. Ends with status 0 when everything worked.
 */
#include <stdio.h>
#include <stdlib.h>

#include <zqtx/zqtx.h>

int main(int argc, char **argv) {
  const uint32_t width = 64, height = 48;
  uint8_t *pixels = malloc(4 * width * height);
  if (!pixels) return 1;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      uint8_t *p = pixels + 4 * (y * width + x);
      p[0] = (uint8_t)(4 * x);  /* R */
      p[1] = (uint8_t)(5 * y);  /* G */
      p[2] = 160;               /* B */
      p[3] = 255;               /* A: opaque */
    }
  }

  zqtx_encode_options options;
  zqtx_encode_options_init(&options);
  options.quality = 90; /* 0..100, as for JPEG */

  uint8_t *file = NULL;
  size_t file_size = 0;
  zqtx_status s = zqtx_encode_rgba(pixels, width, height, 4 * width, &options, &file, &file_size);
  if (s != ZQTX_OK) {
    fprintf(stderr, "encode: %s\n", zqtx_status_string(s));
    free(pixels);
    return 1;
  }

  zqtx_info info;
  s = zqtx_get_info(file, file_size, &info);
  if (s == ZQTX_OK)
    printf("%u x %u pixels in %zu bytes (chroma %s, alpha %s)\n", info.width, info.height,
           file_size, info.has_chroma ? (info.downsampled_chroma ? "halved" : "full") : "none",
           info.has_alpha ? "kept" : "none");

  uint8_t *decoded = NULL;
  uint32_t w = 0, h = 0;
  if (s == ZQTX_OK) s = zqtx_decode_rgba(file, file_size, NULL, &decoded, &w, &h);
  if (s != ZQTX_OK) {
    fprintf(stderr, "decode: %s\n", zqtx_status_string(s));
    zqtx_free(file);
    free(pixels);
    return 1;
  }

  /* Lossy, but close: the mean difference of the colour channels. */
  unsigned long total = 0;
  for (size_t i = 0; i < (size_t)w * h * 4; i++)
    if (i % 4 != 3) total += (unsigned long)abs(decoded[i] - pixels[i]);
  double mean = (double)total / ((double)w * h * 3);
  printf("decoded %u x %u, mean difference %.2f\n", w, h, mean);
  int ok = w == width && h == height && mean < 4.0;

  if (ok && argc > 1) {
    FILE *out = fopen(argv[1], "wb");
    ok = out && fwrite(file, 1, file_size, out) == file_size;
    if (out && fclose(out) != 0) ok = 0;
    if (!ok) fprintf(stderr, "cannot write %s\n", argv[1]);
  }

  zqtx_free(decoded);
  zqtx_free(file);
  free(pixels);
  return ok ? 0 : 1;
}
