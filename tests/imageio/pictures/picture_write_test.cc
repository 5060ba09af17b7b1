// The writers: what they write reads back as the same picture through the
// readers (PNG, PAM, TGA), with the channels the picture calls for, and PPM
// and PGM hold what a viewer expects.
#include <gtest/gtest.h>

#include <cstring>

#include "imageio/picture.h"
#include "imageio/pictures/picture_fixtures.h"

namespace {

using fixtures::Bytes;

// Builds the picture that the tests below write. Grey is made by copying R over G and B, so the
// samples agree with the grey flag; alpha is left as the fixture gave it.
Picture Make(uint32_t w, uint32_t h, bool grey, bool alpha) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba = fixtures::TestRgba(w, h, alpha);
  p.grey = grey;
  p.has_alpha = alpha;
  if (grey)
    for (size_t i = 0; i < size_t(w) * h; i++)
      p.rgba[4 * i + 1] = p.rgba[4 * i + 2] = p.rgba[4 * i];
  return p;
}

TEST(PictureWrite, PngPamAndTgaReadBackExactly) {
  for (PictureFormat f : {PictureFormat::kPNG, PictureFormat::kPAM, PictureFormat::kTGA}) {
    for (int kind = 0; kind < 4; kind++) {
      // Bit 0 of kind is grey and bit 1 is alpha, so kind 3 is grey with alpha and the four values
      // cover each pairing.
      bool grey = kind & 1, alpha = kind & 2;
      Picture p = Make(19, 11, grey, alpha);
      Bytes out;
      std::string error;
      ASSERT_TRUE(Picture_Write(p, f, &out, &error)) << error;
      Picture back;
      // The reader is handed only the bytes, not the format, so each file must also be
      // recognisable from its content.
      ASSERT_TRUE(Picture_Read(out.data(), out.size(), &back, &error))
          << Picture_FormatExtension(f) << " " << kind << ": " << error;
      std::string what = std::string(Picture_FormatExtension(f)) + (grey ? " grey" : " colour") +
                         (alpha ? " with alpha" : "");
      EXPECT_EQ(back.width, 19u) << what;
      EXPECT_EQ(back.height, 11u) << what;
      EXPECT_EQ(back.rgba, p.rgba) << what;
      EXPECT_EQ(back.has_alpha, alpha) << what;
      // TGA keeps colour: grey pictures come back as RGB with R = G = B.
      if (f != PictureFormat::kTGA) {
        EXPECT_EQ(back.grey, grey) << what;
      }
    }
  }
}

TEST(PictureWrite, TgaIsTopFirstAnd24BitWhenOpaque) {
  Bytes out;
  Picture_WriteTGA(Make(3, 2, false, false), &out);
  // An 18-byte header and 3 * 2 pixels of 3 bytes make 36 bytes: no image ID before the pixels and
  // no footer after them.
  ASSERT_EQ(out.size(), 18u + 3 * 2 * 3);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[16], 24);
  // Bit 0x20 of the descriptor means top row first. The low four bits count alpha bits, hence 0
  // here and 0x28 for the picture with 8 bits of alpha.
  EXPECT_EQ(out[17], 0x20);
  // The same vector is used again, so the size check of 42 bytes also shows that the writer
  // replaces old content instead of appending to it.
  Picture_WriteTGA(Make(3, 2, false, true), &out);
  ASSERT_EQ(out.size(), 18u + 3 * 2 * 4);
  EXPECT_EQ(out[16], 32);
  EXPECT_EQ(out[17], 0x28);
  // The first pixel in the file is the top-left one, B, G, R, A.
  Picture p = Make(3, 2, false, true);
  EXPECT_EQ(out[18], p.rgba[2]);
  EXPECT_EQ(out[20], p.rgba[0]);
}

TEST(PictureWrite, PpmAndPgmHeadersAndSamples) {
  Picture p = Make(2, 2, false, true);
  Bytes out;
  Picture_WritePPM(p, &out);
  const std::string ppm_head = "P6\n2 2\n255\n";
  // The header takes 11 bytes and the four pixels 3 bytes each. PPM has no alpha, so the fourth
  // sample of each pixel is dropped.
  ASSERT_EQ(out.size(), ppm_head.size() + 12);
  EXPECT_EQ(std::string(out.begin(), out.begin() + long(ppm_head.size())), ppm_head);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(0, memcmp(&out[ppm_head.size() + 3 * size_t(i)], &p.rgba[4 * size_t(i)], 3));
  Picture_WritePGM(p, &out);
  const std::string pgm_head = "P5\n2 2\n255\n";
  ASSERT_EQ(out.size(), pgm_head.size() + 4);
  for (int i = 0; i < 4; i++) {
    const uint8_t *s = &p.rgba[4 * size_t(i)];
    double y = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
    // Rounding to the nearest integer is off by at most 0.5; the remaining 0.1 leaves room for
    // slightly inexact weights.
    EXPECT_NEAR(out[pgm_head.size() + size_t(i)], y, 0.6) << i;
  }
  // Grey in, grey out: the sample is the grey value itself.
  EXPECT_EQ(Picture_Luma(77, 77, 77), 77);
  EXPECT_EQ(Picture_Luma(255, 255, 255), 255);
}

TEST(PictureFormat, NamesAndExtensions) {
  // Case does not matter, and the extension must follow a dot in the last path component: "png"
  // has no dot and "dir.png/out" has one only in the directory. The format in rows with known
  // false is a filler and is not compared.
  struct Case {
    const char *name;
    bool known;
    PictureFormat format;
  } cases[] = {
      {"out.png", true, PictureFormat::kPNG},   {"OUT.PNG", true, PictureFormat::kPNG},
      {"a.b/out.pam", true, PictureFormat::kPAM}, {"x.ppm", true, PictureFormat::kPPM},
      {"x.pgm", true, PictureFormat::kPGM},     {"x.tga", true, PictureFormat::kTGA},
      {"x.bmp", false, PictureFormat::kPNG},    {"png", false, PictureFormat::kPNG},
      {"dir.png/out", false, PictureFormat::kPNG},
  };
  for (const Case &c : cases) {
    PictureFormat f = PictureFormat::kPGM;
    EXPECT_EQ(Picture_FormatFromName(c.name, &f), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(f, c.format) << c.name;
    }
  }
  PictureFormat f;
  // This takes the bare format name, which Picture_FormatFromName refuses for want of a dot.
  EXPECT_TRUE(Picture_ParseFormat("TGA", &f));
  EXPECT_EQ(f, PictureFormat::kTGA);
  EXPECT_FALSE(Picture_ParseFormat("jpeg", &f));
}

}  // namespace
