// The library's own memory in one encode: the peak resident memory of the
// process during zqtx_encode_rgba_ex, beyond what it held with the caller's
// pixels already in memory, in bytes per pixel.
//
//   zqtx_encode_memory WIDTH HEIGHT [flat|noise|photo] [QUALITY] [exact] [THREADS]
//
// The pixels are made in memory (flat: one colour; noise: every byte drawn;
// photo: smooth gradients with fine texture and a few edges, what most
// pictures look like to the coder) and touched before the measurement, so
// that they count as the caller's. Linux and other systems whose getrusage
// reports ru_maxrss in kilobytes.
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zqtx/zqtx.h"

namespace {

long PeakKilobytes() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Fill(std::vector<uint8_t> *px, uint32_t w, uint32_t h, const std::string &kind) {
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *row = px->data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      uint8_t *p = row + size_t(x) * 4;
      if (kind == "flat") {
        p[0] = 0x6a, p[1] = 0x8c, p[2] = 0xb0;
      } else if (kind == "noise") {
        p[0] = uint8_t(next()), p[1] = uint8_t(next()), p[2] = uint8_t(next());
      } else {
        const double fx = double(x) / w, fy = double(y) / h;
        const int t = int(next() % 9) - 4;
        const int edge = ((x / 97) + (y / 131)) % 2 ? 40 : 0;
        p[0] = uint8_t(std::min(255.0, 60 + 120 * fx + t + edge));
        p[1] = uint8_t(std::min(255.0, 90 + 80 * std::sin(6 * fy) + t));
        p[2] = uint8_t(std::min(255.0, 140 - 100 * fx * fy + t + edge / 2));
      }
      p[3] = 255;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s WIDTH HEIGHT [flat|noise|photo] [QUALITY] [exact] [THREADS]\n",
            argv[0]);
    return 2;
  }
  const uint32_t w = uint32_t(strtoul(argv[1], nullptr, 10));
  const uint32_t h = uint32_t(strtoul(argv[2], nullptr, 10));
  const std::string kind = argc > 3 ? argv[3] : "photo";
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  if (argc > 4) o.quality = atof(argv[4]);
  if (argc > 5) o.exact = strcmp(argv[5], "exact") == 0;
  if (argc > 6) o.threads = atoi(argv[6]);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  Fill(&px, w, h, kind);
  const long before = PeakKilobytes();
  uint8_t *file = nullptr;
  size_t size = 0;
  zqtx_stats stats;
  zqtx_error err;
  zqtx_status s = zqtx_encode_rgba_ex(px.data(), w, h, ptrdiff_t(w) * 4, &o, &file, &size,
                                      &stats, &err);
  const long after = PeakKilobytes();
  if (s != ZQTX_OK) {
    fprintf(stderr, "encode failed: %s\n", err.message);
    return 1;
  }
  zqtx_free(file);
  const double pixels = double(w) * h;
  printf("%ux%u %s quality %g %s threads %d: %zu bytes; peak %ld KB with the pixels, %ld KB "
         "during the encode: %.2f bytes a pixel beyond the caller's\n",
         w, h, kind.c_str(), o.quality, o.exact ? "exact" : "own", o.threads, size, before,
         after, double(after - before) * 1024.0 / pixels);
  return 0;
}
