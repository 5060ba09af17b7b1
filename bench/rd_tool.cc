// Rate-distortion helper for bench/rd_compare.sh.
//
//   zqtx_rd corpus OUTDIR IMAGES [REPO]
//                                   writes the test corpus as TGA files: crops
//                                   of the reference pictures and drawn ones,
//                                   and with REPO the repository's own small
//                                   pictures (samples/, tests/pictures/)
//   zqtx_rd curve exact|own|psnr IN.tga [-ds|-nds] [-w DIR] Q...
//                                   encodes IN at each quality with the
//                                   reference choices (exact) or the encoder's
//                                   own (psnr: tuned for squared error, as
//                                   czqtx --tune psnr), decodes with the
//                                   library's decoder,
//                                   and prints one line per quality (below);
//                                   chroma halved (-ds), at full size (-nds)
//                                   or as the library chooses; with -w, each
//                                   decoded picture is also written as
//                                   DIR/Q.pam (Q as given), for the
//                                   perceptual metrics of rd_perceptual.py
//   zqtx_rd encode IN.tga OUT.zqtx Q [-ds|-nds]
//                                   writes the encoder's own file at quality Q
//   zqtx_rd metrics IN.tga DECODED BYTES
//                                   the same line for another codec's result
//                                   (DECODED a PPM/PAM, BYTES its file size)
//   zqtx_rd bd REF.txt TEST.txt [psnr|ssim|butteraugli]
//                                   Bjontegaard delta rate of TEST against REF
//                                   (percent; negative is smaller) at equal
//                                   RGB PSNR (the default), at equal SSIM
//                                   (column 14) or at equal butteraugli
//                                   distance (column 15, smaller is better)
//
// A result line: quality bytes bpp psnr ssim psnr_top psnr_bottom psnr_left
// psnr_right mean_err_r mean_err_g mean_err_b encode_seconds. PSNR is over R,
// G and B; SSIM is the mean over 8x8 windows (step 4) of the luma
// 0.299 R + 0.587 G + 0.114 B; the edge PSNRs are those of the first and last
// row and column; a mean error is decoded minus original. rd_perceptual.py
// appends two columns: SSIM with Gaussian windows over R, G and B as
// -10 log10(1 - SSIM), and the butteraugli distance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imageio/tga.h"
#include "zqtx/zqtx.h"

namespace {

FILE *const out = stdout;  // results

struct Pic {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // top row first
};

bool LoadTga(const char *path, Pic *p) {
  FILE *fd = fopen(path, "rb");
  if (!fd) return false;
  int w = 0, h = 0;
  auto px = Img_LoadTGA(fd, &w, &h, path);
  fclose(fd);
  if (!px) return false;
  p->w = w;
  p->h = h;
  p->rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    memcpy(&p->rgba[size_t(y) * w * 4], px.get() + size_t(h - 1 - y) * w * 4, size_t(w) * 4);
  return true;
}

bool SaveTga(const char *path, const Pic &p) {
  std::vector<uint8_t> bottom(p.rgba.size());
  for (int y = 0; y < p.h; y++)
    memcpy(&bottom[size_t(y) * p.w * 4], &p.rgba[size_t(p.h - 1 - y) * p.w * 4], size_t(p.w) * 4);
  FILE *fd = fopen(path, "wb");
  if (!fd) return false;
  int r = Img_StoreTGA(fd, bottom.data(), p.w, p.h);
  return fclose(fd) == 0 && r == 0;
}

// Binary PPM (P6) or PAM (P7, RGB or RGB_ALPHA), 8 bits.
bool LoadPnm(const char *path, Pic *p) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() < 3 || d[0] != 'P') return false;
  size_t i = 2;
  auto skip = [&] {
    for (;;) {
      while (i < d.size() && isspace(d[i])) i++;
      if (i < d.size() && d[i] == '#') {
        while (i < d.size() && d[i] != '\n') i++;
      } else {
        break;
      }
    }
  };
  auto num = [&] {
    skip();
    long v = 0;
    while (i < d.size() && isdigit(d[i])) v = v * 10 + (d[i++] - '0');
    return v;
  };
  int ch = 3;
  if (d[1] == '6') {
    p->w = int(num());
    p->h = int(num());
    num();
    i++;
  } else if (d[1] == '7') {
    for (;;) {
      skip();
      size_t s = i;
      while (i < d.size() && !isspace(d[i])) i++;
      std::string key(d.begin() + s, d.begin() + i);
      if (key == "ENDHDR") break;
      if (key == "WIDTH") p->w = int(num());
      else if (key == "HEIGHT") p->h = int(num());
      else if (key == "DEPTH") ch = int(num());
      else while (i < d.size() && d[i] != '\n') i++;
      if (i >= d.size()) return false;
    }
    i++;
  } else {
    return false;
  }
  size_t n = size_t(p->w) * p->h;
  if (d.size() < i + n * ch) return false;
  p->rgba.resize(n * 4);
  for (size_t k = 0; k < n; k++) {
    for (int c = 0; c < 3; c++) p->rgba[k * 4 + c] = d[i + k * ch + (ch >= 3 ? c : 0)];
    p->rgba[k * 4 + 3] = ch == 4 ? d[i + k * ch + 3] : 255;
  }
  return true;
}

bool SavePam(const std::string &path, const Pic &p) {
  FILE *fd = fopen(path.c_str(), "wb");
  if (!fd) return false;
  fprintf(fd, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.w, p.h);
  bool ok = fwrite(p.rgba.data(), 1, p.rgba.size(), fd) == p.rgba.size();
  return fclose(fd) == 0 && ok;
}

double Psnr(double sse, double n) {
  if (n <= 0) return 0;
  if (sse == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * n / sse);
}

// SSE of R, G, B over a rectangle.
double Sse(const Pic &a, const Pic &b, int x0, int y0, int x1, int y1) {
  double s = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      for (int c = 0; c < 3; c++) {
        double d = double(a.rgba[(size_t(y) * a.w + x) * 4 + c]) - b.rgba[(size_t(y) * a.w + x) * 4 + c];
        s += d * d;
      }
  return s;
}

double Ssim(const Pic &a, const Pic &b) {
  auto luma = [](const Pic &p, int x, int y) {
    const uint8_t *q = &p.rgba[(size_t(y) * p.w + x) * 4];
    return 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
  };
  const double c1 = 6.5025, c2 = 58.5225;
  int win = std::min(8, std::min(a.w, a.h));
  if (win <= 0) return 1.0;
  double total = 0;
  long count = 0;
  for (int y = 0; y + win <= a.h; y += 4) {
    for (int x = 0; x + win <= a.w; x += 4) {
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int j = 0; j < win; j++)
        for (int i = 0; i < win; i++) {
          double p = luma(a, x + i, y + j), q = luma(b, x + i, y + j);
          sa += p;
          sb += q;
          saa += p * p;
          sbb += q * q;
          sab += p * q;
        }
      double n = win * win, ma = sa / n, mb = sb / n;
      double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      count++;
    }
  }
  return count ? total / count : 1.0;
}

void PrintLine(double q, size_t bytes, const Pic &ref, const Pic &dec, double seconds) {
  double n = double(ref.w) * ref.h;
  double mean[3] = {0, 0, 0};
  for (size_t k = 0; k < size_t(n); k++)
    for (int c = 0; c < 3; c++) mean[c] += double(dec.rgba[k * 4 + c]) - ref.rgba[k * 4 + c];
  for (double &m : mean) m /= n > 0 ? n : 1;
  int w = ref.w, h = ref.h;
  fprintf(out, "%.4f %zu %.5f %.3f %.5f %.3f %.3f %.3f %.3f %+.3f %+.3f %+.3f %.4f\n", q, bytes,
          n > 0 ? bytes * 8.0 / n : 0.0, Psnr(Sse(ref, dec, 0, 0, w, h), 3 * n), Ssim(ref, dec),
          Psnr(Sse(ref, dec, 0, 0, w, 1), 3.0 * w), Psnr(Sse(ref, dec, 0, h - 1, w, h), 3.0 * w),
          Psnr(Sse(ref, dec, 0, 0, 1, h), 3.0 * h), Psnr(Sse(ref, dec, w - 1, 0, w, h), 3.0 * h),
          mean[0], mean[1], mean[2], seconds);
  fflush(out);
}

// Encodes the picture (rows top first) through the library, with the
// reference choices (exact) or the encoder's own; returns the file bytes and
// the processor seconds of the call.
// The chroma flag of a curve or encode: -ds halves, -nds keeps full size
// (downsample_chroma 1 or 0); false for anything else.
bool ChromaFlag(const std::string &arg, int *downsample) {
  if (arg != "-ds" && arg != "-nds") return false;
  *downsample = arg == "-ds" ? 1 : 0;
  return true;
}

bool Encode(const Pic &p, bool own, float q, int downsample, std::vector<uint8_t> *file,
            double *seconds, int tune = ZQTX_TUNE_PERCEPTUAL) {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.tune = tune;
  o.quality = 100.0 * double(q);  // q is zqtx's -q, a fraction of one
  o.downsample_chroma = downsample;
  o.exact = own ? 0 : 1;
  uint8_t *buf = nullptr;
  size_t len = 0;
  zqtx_error err;
  clock_t start = clock();
  zqtx_status s = zqtx_encode_rgba_ex(p.rgba.data(), uint32_t(p.w), uint32_t(p.h),
                                      ptrdiff_t(p.w) * 4, &o, &buf, &len, nullptr, &err);
  *seconds = double(clock() - start) / CLOCKS_PER_SEC;
  if (s != ZQTX_OK) {
    fprintf(stderr, "zqtx_rd: %s\n", err.message);
    return false;
  }
  file->assign(buf, buf + len);
  zqtx_free(buf);
  return true;
}

bool Decode(const std::vector<uint8_t> &file, Pic *p) {
  uint8_t *px = nullptr;
  uint32_t w = 0, h = 0;
  zqtx_error err;
  if (zqtx_decode_rgba_ex(file.data(), file.size(), nullptr, &px, &w, &h, "memory", nullptr,
                          &err) != ZQTX_OK) {
    fprintf(stderr, "zqtx_rd: %s\n", err.message);
    return false;
  }
  p->w = int(w);
  p->h = int(h);
  p->rgba.assign(px, px + size_t(w) * h * 4);
  zqtx_free(px);
  return true;
}

int Curve(int argc, char **argv) {
  if (argc < 5) return 3;
  const std::string mode = argv[2];
  const bool own = mode == "own" || mode == "psnr";
  const int tune = mode == "psnr" ? ZQTX_TUNE_PSNR : ZQTX_TUNE_PERCEPTUAL;
  Pic p;
  if (!LoadTga(argv[3], &p)) {
    fprintf(stderr, "zqtx_rd: cannot read %s\n", argv[3]);
    return 1;
  }
  int downsample = -1;
  std::string keep;  // folder of the decoded pictures, if any
  for (int i = 4; i < argc; i++) {
    if (ChromaFlag(argv[i], &downsample)) continue;
    if (std::string(argv[i]) == "-w" && i + 1 < argc) {
      keep = argv[++i];
      continue;
    }
    float q = float(atof(argv[i]));
    std::vector<uint8_t> file;
    double sec = 0;
    Pic dec;
    if (!Encode(p, own, q, downsample, &file, &sec, tune) || !Decode(file, &dec) || dec.w != p.w ||
        dec.h != p.h) {
      fprintf(stderr, "zqtx_rd: round trip failed at %g\n", q);
      return 1;
    }
    PrintLine(q, file.size(), p, dec, sec);
    if (!keep.empty() && !SavePam(keep + "/" + argv[i] + ".pam", dec)) {
      fprintf(stderr, "zqtx_rd: cannot write into %s\n", keep.c_str());
      return 1;
    }
  }
  return 0;
}

int EncodeOne(int argc, char **argv) {
  if (argc != 5 && argc != 6) return 3;
  Pic p;
  if (!LoadTga(argv[2], &p)) return 1;
  int downsample = -1;  // the library's choice
  if (argc == 6 && !ChromaFlag(argv[5], &downsample)) return 3;
  std::vector<uint8_t> file;
  double sec;
  if (!Encode(p, true, float(atof(argv[4])), downsample, &file, &sec)) return 1;
  FILE *fd = fopen(argv[3], "wb");
  if (!fd || fwrite(file.data(), 1, file.size(), fd) != file.size()) return 1;
  return fclose(fd) == 0 ? 0 : 1;
}

int Metrics(int argc, char **argv) {
  if (argc != 5) return 3;
  Pic ref, dec;
  if (!LoadTga(argv[2], &ref) || !LoadPnm(argv[3], &dec) || dec.w != ref.w || dec.h != ref.h) {
    fprintf(stderr, "zqtx_rd: cannot compare %s with %s\n", argv[2], argv[3]);
    return 1;
  }
  PrintLine(0, size_t(atoll(argv[4])), ref, dec, 0);
  return 0;
}

// --- Bjontegaard delta rate ----------------------------------------------

struct Point {
  double rate, psnr;  // psnr: whichever quality the curve is compared on
};

// The bpp column and the quality column (1-based) of each line; a negative
// column takes minus that column (a distance, where less is better). Lines
// of a lossless result (99 in a PSNR or SSIM column) are left out.
std::vector<Point> ReadCurve(const char *path, int column) {
  std::vector<Point> c;
  std::ifstream f(path);
  std::string line;
  const size_t want = size_t(std::abs(column));
  while (std::getline(f, line)) {
    std::vector<double> v;
    const char *s = line.c_str();
    char *end = nullptr;
    for (double d = strtod(s, &end); end != s; d = strtod(s, &end)) {
      v.push_back(d);
      s = end;
    }
    if (v.size() < want || !(v[2] > 0) || !std::isfinite(v[want - 1])) continue;
    const double q = v[want - 1];
    if (column > 0 && q >= 98) continue;
    c.push_back({v[2], column > 0 ? q : -q});
  }
  return c;
}

// Log-rate as a function of PSNR, through the points by piecewise cubic
// Hermite interpolation (Fritsch-Carlson slopes, so the curve never swings
// past its points). A least-squares cubic through all points bends where a
// curve changes character (an encoder that keeps chroma whole above some
// quality) and gives differences that no point shows.
struct RateCurve {
  std::vector<double> x, y, m;  // PSNR, log rate, slope at each point

  explicit RateCurve(std::vector<Point> pts) {
    std::sort(pts.begin(), pts.end(), [](const Point &a, const Point &b) {
      return a.psnr < b.psnr || (a.psnr == b.psnr && a.rate < b.rate);
    });
    for (const Point &p : pts)
      if (x.empty() || p.psnr > x.back()) {
        x.push_back(p.psnr);
        y.push_back(std::log(p.rate));
      }
    const size_t n = x.size();
    m.assign(n, 0.0);
    if (n < 2) return;
    std::vector<double> d(n - 1);
    for (size_t i = 0; i + 1 < n; i++) d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (size_t i = 1; i + 1 < n; i++) {
      if (d[i - 1] * d[i] <= 0) continue;
      const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
      const double w0 = 2 * h1 + h0, w1 = h1 + 2 * h0;
      m[i] = (w0 + w1) / (w0 / d[i - 1] + w1 / d[i]);
    }
  }

  double At(double p) const {
    size_t i = 0;
    while (i + 2 < x.size() && p > x[i + 1]) i++;
    const double h = x[i + 1] - x[i], t = (p - x[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[i] + (t3 - 2 * t2 + t) * h * m[i] +
           (-2 * t3 + 3 * t2) * y[i + 1] + (t3 - t2) * h * m[i + 1];
  }
};

// The mean of f over [lo, hi] (Simpson's rule, fine enough for these curves).
template <typename F>
double Mean(F f, double lo, double hi) {
  const int n = 2000;
  const double h = (hi - lo) / n;
  double sum = f(lo) + f(hi);
  for (int i = 1; i < n; i++) sum += f(lo + i * h) * (i % 2 ? 4 : 2);
  return sum * h / 3 / (hi - lo);
}

int Bd(int argc, char **argv) {
  if (argc != 4 && argc != 5) return 3;
  const std::string metric = argc == 5 ? argv[4] : "psnr";
  int column = 0;
  if (metric == "psnr") column = 4;
  else if (metric == "ssim") column = 14;
  else if (metric == "butteraugli") column = -15;
  else return 3;
  const RateCurve a(ReadCurve(argv[2], column)), b(ReadCurve(argv[3], column));
  if (a.x.size() < 2 || b.x.size() < 2) {
    fprintf(out, "nan\n");
    return 0;
  }
  const double lo = std::max(a.x.front(), b.x.front()), hi = std::min(a.x.back(), b.x.back());
  if (!(hi > lo)) {
    fprintf(out, "nan\n");
    return 0;
  }
  const double diff = Mean([&](double p) { return b.At(p) - a.At(p); }, lo, hi);
  fprintf(out, "%.2f %.2f %.2f\n", (std::exp(diff) - 1) * 100, lo, hi);
  return 0;
}

// --- corpus ----------------------------------------------------------------

Pic Crop(const Pic &p, int x0, int y0, int w, int h) {
  Pic c;
  c.w = std::min(w, p.w - x0);
  c.h = std::min(h, p.h - y0);
  c.rgba.resize(size_t(c.w) * c.h * 4);
  for (int y = 0; y < c.h; y++)
    memcpy(&c.rgba[size_t(y) * c.w * 4], &p.rgba[(size_t(y0 + y) * p.w + x0) * 4], size_t(c.w) * 4);
  return c;
}

Pic Blank(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Pic p;
  p.w = w;
  p.h = h;
  p.rgba.resize(size_t(w) * h * 4);
  for (size_t k = 0; k < size_t(w) * h; k++) {
    p.rgba[k * 4] = r;
    p.rgba[k * 4 + 1] = g;
    p.rgba[k * 4 + 2] = b;
    p.rgba[k * 4 + 3] = 255;
  }
  return p;
}

void Put(Pic &p, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  if (x < 0 || y < 0 || x >= p.w || y >= p.h) return;
  uint8_t *q = &p.rgba[(size_t(y) * p.w + x) * 4];
  q[0] = r;
  q[1] = g;
  q[2] = b;
}

// A 5 x 7 font of the capital letters, digits and a few signs, one row per
// byte, the leftmost pixel in bit 4.
const char *kGlyphChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,:-()/";
const uint8_t kGlyphs[][7] = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},     {14, 17, 19, 21, 25, 17, 14},
    {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 2, 4, 8, 31},     {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},   {6, 8, 16, 30, 17, 17, 14},
    {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12},
    {0, 0, 0, 0, 0, 12, 12},      {0, 0, 0, 0, 12, 4, 8},       {0, 12, 12, 0, 12, 12, 0},
    {0, 0, 0, 31, 0, 0, 0},       {2, 4, 8, 8, 8, 4, 2},        {8, 4, 2, 2, 2, 4, 8},
    {1, 1, 2, 4, 8, 16, 16}};

void Text(Pic &p, int x, int y, const char *s, int scale, uint8_t r, uint8_t g, uint8_t b) {
  for (; *s; s++, x += 6 * scale) {
    const char *at = strchr(kGlyphChars, *s);
    if (!at || *s == 0) continue;
    const uint8_t *gl = kGlyphs[at - kGlyphChars];
    for (int j = 0; j < 7 * scale; j++)
      for (int i = 0; i < 5 * scale; i++)
        if (gl[j / scale] >> (4 - i / scale) & 1) Put(p, x + i, y + j, r, g, b);
  }
}

int Corpus(int argc, char **argv) {
  if (argc != 4 && argc != 5) return 3;
  std::string dir = argv[2], images = argv[3];
  auto save = [&](const std::string &name, const Pic &p) {
    if (!SaveTga((dir + "/" + name + ".tga").c_str(), p)) {
      fprintf(stderr, "zqtx_rd: cannot write %s\n", name.c_str());
      exit(1);
    }
  };
  Pic rose, keong, bliz, bars, lic;
  bool ok = LoadTga((images + "/rose.tga").c_str(), &rose) &&
            LoadTga((images + "/keong.tga").c_str(), &keong) &&
            LoadTga((images + "/bliznaca.tga").c_str(), &bliz) &&
            LoadTga((images + "/bars_alpha.tga").c_str(), &bars) &&
            LoadTga((images + "/licorice.tga").c_str(), &lic);
  if (!ok) {
    fprintf(stderr, "zqtx_rd: reference pictures missing in %s\n", images.c_str());
    return 1;
  }
  // Photos: whole and cropped to odd sizes.
  save("photo_keong", keong);
  save("photo_bliznaca", bliz);
  save("photo_bliznaca_333x251", Crop(bliz, 91, 123, 333, 251));
  save("photo_licorice_1021x763", Crop(lic, 1500, 1700, 1021, 763));
  save("photo_rose", rose);
  // Alpha.
  save("alpha_bars_500x400", Crop(bars, 250, 200, 500, 400));
  {
    Pic p = Crop(keong, 0, 0, 384, 288);
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++) {
        double d = std::hypot(x - p.w / 2.0, y - p.h / 2.0) / (p.h / 2.0);
        p.rgba[(size_t(y) * p.w + x) * 4 + 3] = uint8_t(d < 0.7 ? 255 : d > 1.0 ? 0 : 255 * (1.0 - d) / 0.3);
      }
    save("alpha_vignette_384x288", p);
  }
  // Artwork: flat colours, gradients, shapes with hard edges.
  {
    Pic p = Blank(517, 389, 250, 246, 235);
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++) {
        if (y < 120) Put(p, x, y, uint8_t(40 + 200 * x / p.w), uint8_t(90 + y), uint8_t(200 - 150 * x / p.w));
        double c1 = std::hypot(x - 150, y - 250), c2 = std::hypot(x - 380, y - 260);
        if (c1 < 90) Put(p, x, y, 220, 40, 30);
        if (c2 < 70) Put(p, x, y, 20, 110, 200);
        if (x > 250 && x < 330 && y > 150 && y < 370) Put(p, x, y, 250, 200, 0);
        if (std::abs((x - y) % 40) < 3 && y > 330) Put(p, x, y, 30, 30, 30);
      }
    save("art_shapes_517x389", p);
  }
  {
    Pic p = Blank(400, 300, 0, 0, 0);
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++)
        Put(p, x, y, uint8_t(x * 255 / 399), uint8_t(y * 255 / 299), uint8_t(255 - (x + y) * 255 / 698));
    save("art_gradient_400x300", p);
  }
  // Screenshot with text: a window with a title bar, menu and lines of text.
  {
    Pic p = Blank(640, 400, 255, 255, 255);
    for (int y = 0; y < 28; y++)
      for (int x = 0; x < p.w; x++) Put(p, x, y, 48, 72, 120);
    Text(p, 10, 7, "ZQTX - SCREENSHOT.TXT", 2, 255, 255, 255);
    for (int y = 28; y < 50; y++)
      for (int x = 0; x < p.w; x++) Put(p, x, y, 230, 230, 230);
    Text(p, 10, 35, "FILE  EDIT  VIEW  HELP", 1, 0, 0, 0);
    const char *lines[] = {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG.",
                           "0123456789 (A/B) - C, D: E.", "LOSSY CODECS BLUR SMALL TEXT;",
                           "SHARP EDGES COST BITS."};
    for (int i = 0; i < 14; i++)
      Text(p, 12, 60 + i * 24, lines[i % 4], i % 3 == 0 ? 2 : 1, uint8_t(i * 15), 0, uint8_t(120 - i * 8));
    for (int y = 60; y < 390; y++)
      for (int x = 600; x < 616; x++) Put(p, x, y, 200, 200, 200);
    save("screen_text_640x400", p);
  }
  {
    Pic p = Blank(300, 100, 20, 20, 24);
    Text(p, 5, 10, "CONSOLE: 42 FILES OK", 1, 90, 230, 90);
    Text(p, 5, 30, "ERROR (3) - RETRY/ABORT", 1, 240, 80, 80);
    Text(p, 5, 55, "BIG TEXT 01", 3, 230, 230, 230);
    save("screen_console_300x100", p);
  }
  if (argc == 5) {
    // The repository's own: a crop of a photo and three pictures drawn from
    // fixed seeds (texture, grey strokes, a scene with alpha).
    const std::string repo = argv[4];
    const struct {
      const char *path, *name;
    } own[] = {{"/samples/rose_crop.tga", "photo_rose_crop_48x32"},
               {"/tests/pictures/bark.tga", "art_bark_70x45"},
               {"/tests/pictures/slate.tga", "art_slate_61x39"},
               {"/tests/pictures/dune.tga", "alpha_dune_93x61"}};
    for (const auto &o : own) {
      Pic p;
      if (!LoadTga((repo + o.path).c_str(), &p)) {
        fprintf(stderr, "zqtx_rd: cannot read %s%s\n", repo.c_str(), o.path);
        return 1;
      }
      save(o.name, p);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  int r = 3;
  if (cmd == "curve") r = Curve(argc, argv);
  else if (cmd == "metrics") r = Metrics(argc, argv);
  else if (cmd == "encode") r = EncodeOne(argc, argv);
  else if (cmd == "bd") r = Bd(argc, argv);
  else if (cmd == "corpus") r = Corpus(argc, argv);
  if (r == 3) fprintf(stderr, "usage: see the top of bench/rd_tool.cc\n");
  fflush(out);
  return r;
}
