#include "programs/zqtx/drivers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "imageio/file_in.h"
#include "imageio/file_out.h"
#include "imageio/input_check.h"
#include "imageio/tga.h"
#include "programs/zqtx/args.h"
#include "programs/zqtx/lines.h"
#include "zqtx/zqtx.h"

namespace {

double SecondsSince(clock_t start) {
  return double(uint32_t(clock()) - uint32_t(start)) / double(CLOCKS_PER_SEC);
}

// The threads of a conversion: automatic, unless the environment variable
// ZQTX_THREADS holds a count (for measurements; the bytes never depend on
// it). Anything but a whole number from 0 up leaves it automatic.
int Threads() {
  const char *v = getenv("ZQTX_THREADS");
  if (!v || !*v) return 0;
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  return *end || n < 0 || n > 1024 ? 0 : int(n);
}

// The options `zqtx -c` codes with, from its option word.
zqtx_encode_options OptionsOf(int32_t flags, float quality) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  // -q is a fraction of one; the library's scale is a hundred times it. A
  // double holds 100 times every float exactly, and the library takes
  // quality / 100 rounded to a float, which is then this very float again:
  // the same steps, the same bytes.
  o.quality = double(quality) * 100.0;
  o.downsample_chroma = (flags & ARG_DOWNSAMPLE_UV) != 0;
  o.keep_chroma = (flags & ARG_NO_UV) == 0;
  o.keep_alpha = (flags & ARG_NO_ALPHA) == 0;
  o.exact = 1;
  o.threads = Threads();
  return o;
}

// Frees what the library returned.
struct LibBuffer {
  uint8_t *p = nullptr;
  ~LibBuffer() { zqtx_free(p); }
};

}  // namespace

int ZQTX_EncodeFile(const char *input, const char *output, int32_t flags, float quality) {
  clock_t start = clock();
  int width = 0, height = 0;
  FILE *fd = Input_OpenApartFrom(input, output);
  if (!fd) return 1;
  std::unique_ptr<uint8_t[]> rgba = Img_LoadTGA(fd, &width, &height, input, Threads());
  fclose(fd);
  if (!rgba) return 1;
  // The output is created before the work, so that a path that cannot be
  // written fails at once.
  FileOut out;
  if (!FileOut_Open(&out, output)) return 1;
  zqtx_encode_options options = OptionsOf(flags, quality);
  LibBuffer file;
  size_t size = 0;
  zqtx_stats stats;
  zqtx_error err;
  // The loader keeps the rows bottom first.
  zqtx_status s = zqtx_encode_rgba_ex(rgba.get(), uint32_t(width), uint32_t(height),
                                      -ptrdiff_t(width) * 4, &options, &file.p, &size, &stats, &err);
  if (stats.coder_done) printf("encode %llu %f\n", (unsigned long long)stats.coded_bytes, stats.coder_seconds);
  if (s != ZQTX_OK) {
    ZQTX_PrintFailure(err, input);
    return 1;
  }
  rgba.reset();
  fwrite(file.p, 1, size, out.fd);
  if (!FileOut_Commit(&out)) return 1;
  printf("total encode time %fs\n", SecondsSince(start));
  return 0;
}

int ZQTX_DecodeFile(const char *input, const char *output) {
  clock_t start = clock();
  FileIn in;
  FILE *fd = Input_OpenApartFrom(input, output);
  if (!fd) return 1;
  bool read = FileIn_ReadStream(fd, &in);
  fclose(fd);
  if (!read) {
    printf("out of memory reading %s\n", input);
    return 1;
  }
  // Everything the file can be refused for before the work is found before
  // the output is created.
  zqtx_info info;
  zqtx_error err;
  if (zqtx_get_info_ex(in.bytes.get(), in.size, input, &info, &err) != ZQTX_OK) {
    ZQTX_PrintFailure(err, input);
    return 1;
  }
  FileOut out;
  if (!FileOut_Open(&out, output)) return 1;
  LibBuffer rgba;
  uint32_t width = 0, height = 0;
  zqtx_stats stats;
  zqtx_decode_options options;
  zqtx_decode_options_init(&options);
  options.empty_ok = 1;  // a 0 x 0 file decodes to an empty picture
  options.threads = Threads();
  zqtx_status s = zqtx_decode_rgba_ex(in.bytes.get(), in.size, &options, &rgba.p, &width, &height,
                                      input, &stats, &err);
  if (stats.coder_done)
    printf("decode %llu %fs\n", (unsigned long long)stats.coded_bytes, stats.coder_seconds);
  if (s != ZQTX_OK) {
    ZQTX_PrintFailure(err, input);
    return 1;
  }
  in = FileIn();
  Img_StoreTGA(out.fd, rgba.p, int(width), int(height), true);
  if (!FileOut_Commit(&out)) return 1;
  printf("total decode time %fs\n", SecondsSince(start));
  return 0;
}
