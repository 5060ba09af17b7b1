// The conversions' extended-precision values, input by input, against the
// exact value of each expression on the double constants, computed here in
// fixed point: every product of an 8-bit integer and a constant fits a
// 64-bit significand, and so does every sum (their magnitudes stay below 256
// forward and 512 back, on a grid of 2^-56 and 2^-54), so the arithmetic
// never rounds and its results are these exact values. The integer
// evaluation must give them on every platform, and where long double is the
// x87's, so must the x87. All 2^24 inputs each way.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "image/color.h"
#include "image/color_dsp.h"

namespace {

// Sanitizers and emulators run the exhaustive loops a hundred times slower:
// there every 15th value of the outer component is taken.
#if defined(ZQTX_SANITIZE_BUILD) || defined(ZQTX_EMULATED)
constexpr int kOuterStep = 15;
#else
constexpr int kOuterStep = 1;
#endif

// c * 2^bits as an integer, which it is for every constant of the
// conversions (their last significant bit is worth 2^-56 at the finest).
uint64_t Fixed(double c, int bits) {
  double s = std::ldexp(c, bits);
  EXPECT_EQ(s, std::floor(s)) << c << " is not a multiple of 2^-" << bits;
  return s < 0 ? 0 - uint64_t(-s) : uint64_t(s);
}

// The value of x times 2^bits modulo 2^64, when it is an integer below 2^64
// in magnitude.
bool SoftToFixed(const XFloat &x, int bits, uint64_t *out) {
  if (x.cls != XFLOAT_FINITE) return false;
  if (!x.sig) return *out = 0, true;
  int shift = -(x.exp + bits);  // the value is sig >> shift
  if (shift < 0 || shift >= 64 || (x.sig & ((uint64_t(1) << shift) - 1))) return false;
  uint64_t m = x.sig >> shift;
  *out = x.neg ? 0 - m : m;
  return true;
}

#if ZQTX_COLOR_HAVE_X87
bool X87ToFixed(long double x, int bits, uint64_t *out) {
  long double s = std::ldexp(x, bits);
  if (!(s == std::floor(s)) || std::fabs(s) >= 0x1p64L) return false;
  uint64_t m = uint64_t(std::fabs(s));
  *out = s < 0 ? 0 - m : m;
  return true;
}
#endif

int TruncClampFixed(int64_t v, int bits) { return v < 0 ? 0 : v >> bits > 255 ? 255 : int(v >> bits); }

struct Found {
  int64_t count = 0;
  int a = -1, b = -1, c = -1, channel = -1;
  const char *what = "";
  void Add(int x, int y, int z, int ch, const char *w) {
    if (!count) a = x, b = y, c = z, channel = ch, what = w;
    count++;
  }
};

constexpr int kForwardBits = 56, kInverseBits = 54;

// Forward, for R in first..last (stepped). The true values lie in 0..256,
// so unsigned arithmetic modulo 2^64 holds them exactly.
void CheckForward(int first, int last, Found *f) {
  const int bits = kForwardBits;
  const uint64_t yr = Fixed(IMAGE_Y_FROM_R, bits), yg = Fixed(IMAGE_Y_FROM_G, bits),
                 yb = Fixed(IMAGE_Y_FROM_B, bits), ur = Fixed(IMAGE_U_FROM_R, bits),
                 ug = Fixed(IMAGE_U_FROM_G, bits), ub = Fixed(IMAGE_U_FROM_B, bits),
                 vr = Fixed(IMAGE_V_FROM_R, bits), vg = Fixed(IMAGE_V_FROM_G, bits),
                 vb = Fixed(IMAGE_V_FROM_B, bits), c128 = uint64_t(128) << bits;
  for (int r = first; r <= last; r += kOuterStep) {
    for (int g = 0; g < 256; g++) {
      for (int b = 0; b < 256; b++) {
        uint64_t R = uint64_t(r), G = uint64_t(g), B = uint64_t(b);
        uint64_t want[3] = {(R * yr + G * yg) + B * yb, ((R * ur - G * ug) + B * ub) + c128,
                            ((R * vr - G * vg) - B * vb) + c128};
        XFloat soft[3];
        Image_RGB2YUVSoft(r, g, b, soft);
        int out[3];
        Image_RGB2YUV(r, g, b, &out[0], &out[1], &out[2]);
#if ZQTX_COLOR_HAVE_X87
        long double x87[3];
        Image_RGB2YUVX87(r, g, b, x87);
#endif
        for (int c = 0; c < 3; c++) {
          uint64_t v;
          if (!SoftToFixed(soft[c], bits, &v) || v != want[c]) f->Add(r, g, b, c, "integer");
#if ZQTX_COLOR_HAVE_X87
          if (!X87ToFixed(x87[c], bits, &v) || v != want[c]) f->Add(r, g, b, c, "x87");
#endif
          if (out[c] != int(want[c] >> bits)) f->Add(r, g, b, c, "Image_RGB2YUV");
        }
      }
    }
  }
}

// Inverse, for Y in first..last (stepped); the true values lie in -512..512,
// so the unsigned results read as int64 are exact.
void CheckInverse(int first, int last, Found *f) {
  const int bits = kInverseBits;
  const uint64_t rv = Fixed(IMAGE_R_FROM_V, bits), gu = Fixed(IMAGE_G_FROM_U, bits),
                 gv = Fixed(IMAGE_G_FROM_V, bits), bu = Fixed(IMAGE_B_FROM_U, bits);
  for (int y = first; y <= last; y += kOuterStep) {
    for (int u = 0; u < 256; u++) {
      for (int v = 0; v < 256; v++) {
        uint64_t Y = uint64_t(y) << bits, U = uint64_t(int64_t(u - 128)),
                 V = uint64_t(int64_t(v - 128));
        uint64_t want[3] = {V * rv + Y, (Y - U * gu) - V * gv, Y + U * bu};
        XFloat soft[3];
        Image_YUV2RGBSoft(y, u, v, soft);
        int out[3];
        Image_YUV2RGB(y, u, v, &out[0], &out[1], &out[2]);
#if ZQTX_COLOR_HAVE_X87
        long double x87[3];
        Image_YUV2RGBX87(y, u, v, x87);
#endif
        for (int c = 0; c < 3; c++) {
          uint64_t got;
          if (!SoftToFixed(soft[c], bits, &got) || got != want[c]) f->Add(y, u, v, c, "integer");
#if ZQTX_COLOR_HAVE_X87
          if (!X87ToFixed(x87[c], bits, &got) || got != want[c]) f->Add(y, u, v, c, "x87");
#endif
          if (out[c] != TruncClampFixed(int64_t(want[c]), bits))
            f->Add(y, u, v, c, "Image_YUV2RGB");
        }
      }
    }
  }
}

std::vector<Found> RunShared(void (*check)(int, int, Found *)) {
  int threads = int(std::thread::hardware_concurrency());
  threads = threads < 1 ? 1 : threads > 16 ? 16 : threads;
  std::vector<Found> found(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    int first = (256 * t / threads + kOuterStep - 1) / kOuterStep * kOuterStep;
    int last = 256 * (t + 1) / threads - 1;
    workers.emplace_back(check, first, last, &found[size_t(t)]);
  }
  for (std::thread &w : workers) w.join();
  return found;
}

TEST(ColorExact, ForwardValuesForEveryRgbTriple) {
  for (const Found &f : RunShared(CheckForward))
    EXPECT_EQ(f.count, 0) << f.what << " first differs at R, G, B = " << f.a << ", " << f.b
                          << ", " << f.c << " in channel " << f.channel;
}

TEST(ColorExact, InverseValuesForEveryYuvTriple) {
  for (const Found &f : RunShared(CheckInverse))
    EXPECT_EQ(f.count, 0) << f.what << " first differs at Y, U, V = " << f.a << ", " << f.b
                          << ", " << f.c << " in channel " << f.channel;
}

// Where double precision alone gives other bytes: the grey ramp truncates
// from just below each integer, and these colours' values lie within 2^-40
// of an integer; a conversion that rounded to 53 bits would get them wrong.
TEST(ColorExact, ValuesThatDoublePrecisionLoses) {
  struct Case {
    int in[3], out[3];
    bool forward;
  } cases[] = {
      {{0, 10, 45}, {10, 147, 120}, true},  {{0, 20, 90}, {21, 166, 112}, true},
      {{0, 24, 8}, {14, 124, 117}, true},   {{0, 30, 135}, {32, 185, 104}, true},
      {{0, 3, 128}, {0, 42, 0}, false},     {{0, 5, 36}, {0, 107, 0}, false},
      {{0, 10, 56}, {0, 91, 0}, false},     {{0, 15, 76}, {0, 75, 0}, false},
  };
  for (const Case &c : cases) {
    int o[3];
    if (c.forward)
      Image_RGB2YUV(c.in[0], c.in[1], c.in[2], &o[0], &o[1], &o[2]);
    else
      Image_YUV2RGB(c.in[0], c.in[1], c.in[2], &o[0], &o[1], &o[2]);
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(o[k], c.out[k]) << (c.forward ? "forward " : "inverse ") << c.in[0] << ", "
                                << c.in[1] << ", " << c.in[2] << " channel " << k;
  }
}

}  // namespace
