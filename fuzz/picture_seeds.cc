// Writes the seeds of fuzz_picture_read into the folder given: small PNG
// (several colour types, interlaced, palette with transparency), JPEG
// (baseline, progressive grey), PNM and TGA (run-length, grey, right to
// left) files, made with the test fixtures. Run by fuzz/make_corpus.sh.
#include <fstream>
#include <string>

#include "imageio/pictures/picture_fixtures.h"

using namespace fixtures;

namespace {

// Set once by main before the first W call, since W builds its paths from it.
std::string dir;

// Replaces a file of the same name; the temporary stream closes at the end of the statement, so
// the file is complete on return.
void W(const char *name, const Bytes &b) {
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  dir = argv[1];
  Bytes rgba = TestRgba(9, 5, true), rgb, grey;
  // Drops alpha for rgb and takes red alone as grey: 45 pixels give 135 and 45 bytes.
  for (size_t i = 0; i < rgba.size(); i += 4) { rgb.insert(rgb.end(), {rgba[i], rgba[i+1], rgba[i+2]}); grey.push_back(rgba[i]); }
  PngSpec s{9, 5, PNG_COLOR_TYPE_RGBA, 8, false, {}, {}, {}};
  for (uint8_t v : rgba) s.samples.push_back(v);
  W("rgba8.png", MakePng(s));
  PngSpec g{9, 5, PNG_COLOR_TYPE_GRAY, 16, true, {}, {}, {}};
  // The cast keeps the low 16 bits: 218 gives 65400, but 219 gives 65700, which wraps to 164.
  for (uint8_t v : grey) g.samples.push_back(uint16_t(v * 300));
  W("grey16_interlaced.png", MakePng(g));
  // Two-bit samples reach index 3, so four palette entries suffice; entries past the two alphas
  // are opaque.
  PngSpec p{9, 5, PNG_COLOR_TYPE_PALETTE, 2, false, {}, {10,20,30, 40,50,60, 70,80,90, 1,2,3}, {0, 128}};
  for (int i = 0; i < 45; i++) p.samples.push_back(uint16_t(i % 4));
  W("palette2_trns.png", MakePng(p));
  W("baseline.jpg", MakeJpeg(9, 5, 3, rgb));
  W("progressive_grey.jpg", MakeJpeg(9, 5, 1, grey, true));
  Bytes pgm; Append(&pgm, "P5\n9 5\n255\n"); pgm.insert(pgm.end(), grey.begin(), grey.end()); W("grey.pgm", pgm);
  // Three pixels of three two-byte samples make 18 bytes.
  Bytes ppm; Append(&ppm, "P6\n# c\n3 1\n65535\n"); for (int i = 0; i < 18; i++) ppm.push_back(uint8_t(i * 13)); W("rgb16.ppm", ppm);
  Bytes pam; Append(&pam, "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"); pam.insert(pam.end(), {1, 2, 3, 4}); W("grey_alpha.pam", pam);
  // 0x83 repeats one pixel four times and 0x03 precedes four literal pixels, filling 4 by 2.
  Bytes t = TgaHeader(10, 4, 2, 24, 0x20); t.insert(t.end(), {0x83, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}); W("rle24_top.tga", t);
  Bytes t2 = TgaHeader(3, 2, 2, 8, 0); t2.insert(t2.end(), {1, 2, 3, 4}); W("grey8.tga", t2);
  // 0x18 combines right-to-left order, 0x10, with eight alpha bits.
  Bytes t3 = TgaHeader(2, 2, 1, 32, 0x18); t3.insert(t3.end(), {1, 2, 3, 4, 5, 6, 7, 8}); W("rgba32_rtl.tga", t3);
  return 0;
}
