/* The native side of bench.mjs: times the library's decode and default
 * encode of one file on one thread through the public interface, and reports
 * the process's peak memory.
 *   native_bench decode|encode|both|none FILE.zqtx ROUNDS
 * (none: the file read, nothing else, for the baseline; encode decodes
 * first, to have the pixels)
 *   native_bench pixels|none-pixels FILE.rgba ROUNDS WIDTH HEIGHT
 * (an encode of raw pixels read from the file, alone; or only the reading)
 * (both: one decode and one encode first, untimed)
 * prints one JSON line: {"decode_ms": median, "decode_best_ms": best, "encode_ms": median,
 * "encode_best_ms": best, "peak_kb": ...} */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zqtx/zqtx.h"

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* The median of n times (the lower middle one when n is even), sorted. */
static double median(double *t, int n) {
  if (n <= 0) return -1;
  qsort(t, (size_t)n, sizeof *t, by_value);
  return t[(n - 1) / 2];
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  int raw = argc == 6 && (!strcmp(argv[1], "pixels") || !strcmp(argv[1], "none-pixels"));
  if (argc != 4 && !raw) {
    fprintf(stderr, "usage: native_bench decode|encode|both|none FILE.zqtx ROUNDS\n"
                    "       native_bench pixels|none-pixels FILE.rgba ROUNDS WIDTH HEIGHT\n");
    return 2;
  }
  const char *what = argv[1];
  int rounds = atoi(argv[3]);
  FILE *f = fopen(argv[2], "rb");
  if (!f) return perror(argv[2]), 1;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  uint8_t *file = malloc((size_t)size);
  if (!file || fread(file, 1, (size_t)size, f) != (size_t)size) return fprintf(stderr, "read failed\n"), 1;
  fclose(f);

  zqtx_decode_options d;
  zqtx_decode_options_init(&d);
  d.threads = 1;
  zqtx_encode_options e;
  zqtx_encode_options_init(&e);
  e.threads = 1;
  if (rounds < 1 || rounds > 100) return fprintf(stderr, "rounds: 1 to 100\n"), 2;
  double t_d[100], t_e[100];
  int n_d = 0, n_e = 0;
  uint8_t *rgba = NULL;
  uint32_t w = 0, h = 0;
  int none = strcmp(what, "none") == 0 || strcmp(what, "none-pixels") == 0;
  int decode = !none && !raw, encode = !none && strcmp(what, "decode") != 0;
  if (raw) {
    rgba = file;
    w = (uint32_t)atol(argv[4]);
    h = (uint32_t)atol(argv[5]);
    if ((long)w * h * 4 != size) return fprintf(stderr, "%s: not %u x %u pixels\n", argv[2], w, h), 1;
  }
  if (!strcmp(what, "both")) {
    /* One decode and one encode first, untimed, as the WebAssembly side warms up. */
    uint8_t *warm = NULL, *out = NULL;
    size_t out_size = 0;
    if (zqtx_decode_rgba(file, (size_t)size, &d, &warm, &w, &h) != ZQTX_OK ||
        zqtx_encode_rgba(warm, w, h, 4 * (size_t)w, &e, &out, &out_size) != ZQTX_OK)
      return fprintf(stderr, "warm-up failed\n"), 1;
    zqtx_free(warm);
    zqtx_free(out);
  }
  for (int r = 0; decode && r < (encode && strcmp(what, "both") ? 1 : rounds); r++) {
    zqtx_free(rgba);
    double t0 = now_ms();
    if (zqtx_decode_rgba(file, (size_t)size, &d, &rgba, &w, &h) != ZQTX_OK) return fprintf(stderr, "decode failed\n"), 1;
    double t = now_ms() - t0;
    t_d[n_d++] = t;
  }
  for (int r = 0; encode && r < rounds; r++) {
    uint8_t *out = NULL;
    size_t out_size = 0;
    double t0 = now_ms();
    if (zqtx_encode_rgba(rgba, w, h, 4 * (size_t)w, &e, &out, &out_size) != ZQTX_OK)
      return fprintf(stderr, "encode failed\n"), 1;
    double t = now_ms() - t0;
    t_e[n_e++] = t;
    zqtx_free(out);
  }
  /* The high-water mark of this process's own memory (getrusage's maxrss
   * would carry the parent's over exec). */
  long peak_kb = -1;
  FILE *st = fopen("/proc/self/status", "r");
  char line[256];
  while (st && fgets(line, sizeof line, st))
    if (!strncmp(line, "VmHWM:", 6)) peak_kb = atol(line + 6);
  if (st) fclose(st);
  double md = median(t_d, n_d), me = median(t_e, n_e);
  printf("{\"width\": %u, \"height\": %u, \"decode_ms\": %.3f, \"decode_best_ms\": %.3f, "
         "\"encode_ms\": %.3f, \"encode_best_ms\": %.3f, \"peak_kb\": %ld}\n",
         w, h, md, n_d ? t_d[0] : -1.0, me, n_e ? t_e[0] : -1.0, peak_kb);
  if (!raw) zqtx_free(rgba);
  free(file);
  return 0;
}
