// Picture helper for compare.sh: reads uncompressed true-colour TGA and
// binary PNM (P5, P6, P7/PAM, 8 bits per sample) and
//
//   imgtool info  FILE           prints "WIDTH HEIGHT CHANNELS"
//   imgtool toppm IN.tga OUT     writes the colour as PPM, any alpha dropped
//   imgtool topnm IN.tga OUT     writes the pixels as PPM (RGB input) or PAM
//                                with alpha (RGBA input), top row first
//   imgtool psnr  REF TEST       prints the PSNR in dB of TEST against REF over
//                                the R, G and B samples ("inf" when equal)
//
// Every picture is held top row first, left column first, whatever order its
// file stores. Exit status: 0 success, 1 unreadable input, 2 the two pictures
// differ in size, 3 usage. Standard C++17 only.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  int channels = 0;           // 1 (grey), 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> data;  // rows top first, samples R, G, B[, A] or grey
};

bool ReadAll(const char *path, std::vector<uint8_t> *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

bool Fail(const char *path, const char *why) {
  std::fprintf(stderr, "imgtool: %s: %s\n", path, why);
  return false;
}

bool ParseTGA(const char *path, const std::vector<uint8_t> &f, Picture *pic) {
  if (f.size() < 18) return Fail(path, "shorter than a TGA header");
  int id_len = f[0];
  int cmap_type = f[1];
  int type = f[2];
  int cmap_len = f[5] | f[6] << 8;
  int cmap_bits = f[7];
  int w = f[12] | f[13] << 8;
  int h = f[14] | f[15] << 8;
  int bpp = f[16];
  int desc = f[17];
  if (type != 2 || (bpp != 24 && bpp != 32))
    return Fail(path, "only uncompressed 24- or 32-bit true-colour TGA is read");
  size_t off = 18 + size_t(id_len);
  if (cmap_type == 1) off += size_t(cmap_len) * size_t((cmap_bits + 7) / 8);
  int bytes = bpp / 8;
  size_t need = size_t(w) * size_t(h) * size_t(bytes);
  if (f.size() < off + need) return Fail(path, "truncated pixel data");
  pic->width = w;
  pic->height = h;
  pic->channels = bytes;
  pic->data.resize(size_t(w) * size_t(h) * size_t(bytes));
  bool top_first = desc & 0x20;
  bool right_first = desc & 0x10;
  for (int r = 0; r < h; r++) {
    const uint8_t *src = f.data() + off + size_t(r) * size_t(w) * bytes;
    int row = top_first ? r : h - 1 - r;
    for (int c = 0; c < w; c++) {
      int col = right_first ? w - 1 - c : c;
      const uint8_t *s = src + size_t(c) * bytes;  // stored B, G, R[, A]
      uint8_t *d = pic->data.data() + (size_t(row) * w + col) * bytes;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      if (bytes == 4) d[3] = s[3];
    }
  }
  return true;
}

// Reads one header token of a PNM file, skipping white space and comments.
bool PnmToken(const std::vector<uint8_t> &f, size_t *pos, std::string *tok) {
  tok->clear();
  while (*pos < f.size()) {
    uint8_t c = f[*pos];
    if (c == '#') {
      while (*pos < f.size() && f[*pos] != '\n') ++*pos;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++*pos;
    } else {
      break;
    }
  }
  while (*pos < f.size()) {
    uint8_t c = f[*pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#') break;
    tok->push_back(char(c));
    ++*pos;
  }
  return !tok->empty();
}

bool ParsePNM(const char *path, const std::vector<uint8_t> &f, Picture *pic) {
  size_t pos = 2;
  std::string tok;
  long w = 0, h = 0, maxval = 0, depth = 0;
  if (f[1] == '7') {
    for (;;) {
      if (!PnmToken(f, &pos, &tok)) return Fail(path, "PAM header ends early");
      if (tok == "ENDHDR") break;
      std::string val;
      if (tok == "TUPLTYPE") {
        PnmToken(f, &pos, &val);
        continue;
      }
      if (!PnmToken(f, &pos, &val)) return Fail(path, "PAM header ends early");
      long n = std::strtol(val.c_str(), nullptr, 10);
      if (tok == "WIDTH") w = n;
      else if (tok == "HEIGHT") h = n;
      else if (tok == "DEPTH") depth = n;
      else if (tok == "MAXVAL") maxval = n;
    }
  } else {
    depth = f[1] == '6' ? 3 : 1;
    if (!PnmToken(f, &pos, &tok)) return Fail(path, "PNM header ends early");
    w = std::strtol(tok.c_str(), nullptr, 10);
    if (!PnmToken(f, &pos, &tok)) return Fail(path, "PNM header ends early");
    h = std::strtol(tok.c_str(), nullptr, 10);
    if (!PnmToken(f, &pos, &tok)) return Fail(path, "PNM header ends early");
    maxval = std::strtol(tok.c_str(), nullptr, 10);
  }
  pos++;  // the single white-space byte before the samples
  if (maxval != 255) return Fail(path, "only 8-bit PNM samples are read");
  if (depth != 1 && depth != 3 && depth != 4) return Fail(path, "unsupported PNM depth");
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return Fail(path, "bad PNM size");
  size_t need = size_t(w) * size_t(h) * size_t(depth);
  if (f.size() < pos + need) return Fail(path, "truncated PNM samples");
  pic->width = int(w);
  pic->height = int(h);
  pic->channels = int(depth);
  pic->data.assign(f.begin() + long(pos), f.begin() + long(pos + need));
  return true;
}

bool Load(const char *path, Picture *pic) {
  std::vector<uint8_t> f;
  if (!ReadAll(path, &f)) return Fail(path, "cannot open");
  if (f.size() >= 3 && f[0] == 'P' && (f[1] == '5' || f[1] == '6' || f[1] == '7'))
    return ParsePNM(path, f, pic);
  return ParseTGA(path, f, pic);
}

// Red, green and blue of pixel i; grey pictures repeat their one sample.
inline void RGB(const Picture &p, size_t i, int *r, int *g, int *b) {
  const uint8_t *s = p.data.data() + i * size_t(p.channels);
  if (p.channels == 1) {
    *r = *g = *b = s[0];
  } else {
    *r = s[0];
    *g = s[1];
    *b = s[2];
  }
}

int Info(const char *path) {
  Picture p;
  if (!Load(path, &p)) return 1;
  std::printf("%d %d %d\n", p.width, p.height, p.channels);
  return 0;
}

// Writes the picture as PNM; rgb_only drops an alpha channel (PPM for cjpeg).
int ToPnm(const char *in, const char *out, bool rgb_only) {
  Picture p;
  if (!Load(in, &p)) return 1;
  if (rgb_only && p.channels == 4) {
    std::vector<uint8_t> rgb;
    rgb.reserve(p.data.size() / 4 * 3);
    for (size_t i = 0; i + 3 < p.data.size(); i += 4) rgb.insert(rgb.end(), &p.data[i], &p.data[i + 3]);
    p.data.swap(rgb);
    p.channels = 3;
  }
  std::ofstream f(out, std::ios::binary);
  if (!f) {
    Fail(out, "cannot create");
    return 1;
  }
  char head[160];
  if (p.channels == 4)
    std::snprintf(head, sizeof head,
                  "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                  p.width, p.height);
  else if (p.channels == 3)
    std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", p.width, p.height);
  else
    std::snprintf(head, sizeof head, "P5\n%d %d\n255\n", p.width, p.height);
  f.write(head, long(std::strlen(head)));
  f.write(reinterpret_cast<const char *>(p.data.data()), long(p.data.size()));
  if (!f) {
    Fail(out, "cannot write");
    return 1;
  }
  return 0;
}

int Psnr(const char *ref_path, const char *test_path) {
  Picture ref, test;
  if (!Load(ref_path, &ref) || !Load(test_path, &test)) return 1;
  if (ref.width != test.width || ref.height != test.height) {
    std::fprintf(stderr, "imgtool: %s is %d x %d but %s is %d x %d\n", test_path, test.width,
                 test.height, ref_path, ref.width, ref.height);
    return 2;
  }
  size_t n = size_t(ref.width) * size_t(ref.height);
  uint64_t sse = 0;
  for (size_t i = 0; i < n; i++) {
    int r0, g0, b0, r1, g1, b1;
    RGB(ref, i, &r0, &g0, &b0);
    RGB(test, i, &r1, &g1, &b1);
    sse += uint64_t((r0 - r1) * (r0 - r1) + (g0 - g1) * (g0 - g1) + (b0 - b1) * (b0 - b1));
  }
  if (sse == 0 || n == 0) {
    std::printf("inf\n");
    return 0;
  }
  double mse = double(sse) / (3.0 * double(n));
  std::printf("%.2f\n", 10.0 * std::log10(255.0 * 255.0 / mse));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return Info(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "topnm") == 0) return ToPnm(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "toppm") == 0) return ToPnm(argv[2], argv[3], true);
  if (argc == 4 && std::strcmp(argv[1], "psnr") == 0) return Psnr(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: imgtool info FILE | topnm IN.tga OUT.pnm | toppm IN.tga OUT.ppm | psnr REF TEST\n");
  return 3;
}
