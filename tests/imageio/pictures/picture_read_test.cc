// The readers of PNG, JPEG, PNM and TGA pictures, each on small files made
// here: every pixel must come out as the file holds it, rows top first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "imageio/picture.h"
#include "imageio/pictures/picture_fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::PngSpec;

// Expected 8-bit value of a sample of the given depth.
uint8_t Scale(uint32_t v, int depth) {
  // Adding max / 2 before the division rounds to nearest. At depth 2, v = 1 gives (255 + 1) / 3 =
  // 85. At depth 16 the largest product is 65535 * 255, which still fits 32 bits.
  uint32_t max = (1u << depth) - 1;
  return uint8_t((v * 255 + max / 2) / max);
}

std::string Describe(const PngSpec &s) {
  char buf[80];
  snprintf(buf, sizeof buf, "type %d depth %d %ux%u%s", s.color_type, s.depth, s.width, s.height,
           s.interlace ? " interlaced" : "");
  return buf;
}

// Samples that visit many values of the depth, different on every row.
std::vector<uint16_t> Samples(const PngSpec &s, int channels, int depth) {
  std::vector<uint16_t> v;
  // Kept in 32 bits because at depth 16 max + 1 is 65536, one more than a 16-bit type can hold.
  uint32_t max = (1u << depth) - 1;
  // The product wraps modulo 2^32 on purpose, which makes the sequence scattered but the same on
  // each run. Sample 0 is 0; at depth 8, sample 1 is 2654435761 >> 7 = 20737779, and modulo 256
  // that is 243.
  for (uint32_t i = 0; i < s.width * s.height * uint32_t(channels); i++)
    v.push_back(uint16_t((i * 2654435761u >> 7) % (max + 1)));
  return v;
}

// What the reader must give for a PNG fixture, from its samples.
Bytes Expected(const PngSpec &s) {
  Bytes e;
  int ch = fixtures::PngChannels(s.color_type);
  for (size_t p = 0; p < size_t(s.width) * s.height; p++) {
    // The samples are interleaved, so v points at the first channel of pixel p and v[1] to v[3]
    // are the others where the colour type has them.
    const uint16_t *v = &s.samples[p * size_t(ch)];
    uint8_t r, g, b, a = 255;
    switch (s.color_type) {
      case PNG_COLOR_TYPE_PALETTE:
        // For a palette picture the sample is an index and the depth is only the width of that
        // index. The colours it selects are 8-bit already, so they are not scaled.
        r = s.palette[3 * v[0]];
        g = s.palette[3 * v[0] + 1];
        b = s.palette[3 * v[0] + 2];
        // The transparency list may be shorter than the palette; an index past its end keeps the
        // opaque 255 set above.
        if (v[0] < s.trns.size()) a = uint8_t(s.trns[v[0]]);
        break;
      case PNG_COLOR_TYPE_GRAY:
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        r = g = b = Scale(v[0], s.depth);
        if (ch == 2) a = Scale(v[1], s.depth);
        // The transparent grey is compared with the raw sample at the file's depth, not with the
        // scaled one. At 16 bits several raw values share one 8-bit result, and only the exact one
        // may turn transparent.
        if (!s.trns.empty() && v[0] == s.trns[0]) a = 0;
        break;
      default:
        r = Scale(v[0], s.depth);
        g = Scale(v[1], s.depth);
        b = Scale(v[2], s.depth);
        if (ch == 4) a = Scale(v[3], s.depth);
        // All three channels have to match the transparent colour; a pixel that shares just one or
        // two of them stays opaque.
        if (!s.trns.empty() && v[0] == s.trns[0] && v[1] == s.trns[1] && v[2] == s.trns[2]) a = 0;
        break;
    }
    e.insert(e.end(), {r, g, b, a});
  }
  return e;
}

TEST(PictureReadPNG, EveryColourTypeDepthAndInterlace) {
  struct Case {
    int type, depth;
    bool interlace, trns;
  } cases[] = {
      {PNG_COLOR_TYPE_GRAY, 1, false, false},       {PNG_COLOR_TYPE_GRAY, 2, false, false},
      {PNG_COLOR_TYPE_GRAY, 4, false, false},       {PNG_COLOR_TYPE_GRAY, 8, false, false},
      {PNG_COLOR_TYPE_GRAY, 16, false, false},      {PNG_COLOR_TYPE_GRAY, 1, true, false},
      {PNG_COLOR_TYPE_GRAY, 8, false, true},        {PNG_COLOR_TYPE_GRAY, 4, true, true},
      {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false},
      {PNG_COLOR_TYPE_RGB, 8, false, false},        {PNG_COLOR_TYPE_RGB, 16, false, false},
      {PNG_COLOR_TYPE_RGB, 8, true, false},         {PNG_COLOR_TYPE_RGB, 8, false, true},
      {PNG_COLOR_TYPE_RGBA, 8, false, false},       {PNG_COLOR_TYPE_RGBA, 16, false, false},
      {PNG_COLOR_TYPE_RGBA, 8, true, false},        {PNG_COLOR_TYPE_PALETTE, 1, false, true},
      {PNG_COLOR_TYPE_PALETTE, 2, false, false},    {PNG_COLOR_TYPE_PALETTE, 4, true, true},
      {PNG_COLOR_TYPE_PALETTE, 8, false, true},
  };
  for (const Case &c : cases) {
    // A width of 13 leaves the last byte of a row partly filled at depths below 8: 13 bits take 2
    // bytes at depth 1, 26 bits take 4 at depth 2, 52 bits take 7 at depth 4. A reader that ran
    // rows together at bit level would fail here.
    PngSpec s{13, 9, c.type, c.depth, c.interlace, {}, {}, {}};
    int ch = fixtures::PngChannels(c.type);
    if (c.type == PNG_COLOR_TYPE_PALETTE) {
      int entries = 1 << c.depth;
      // The multiplications wrap at 8 bits. Since 37 is odd, each of up to 256 entries still gets
      // its own red value, so a wrong index always shows in the pixels.
      for (int i = 0; i < entries; i++) s.palette.insert(s.palette.end(), {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91)});
      s.samples = Samples(s, 1, c.depth);
      // Transparency for the first entries only: the rest stay opaque.
      if (c.trns) s.trns = {0, 128, 255};
      // A palette of depth 1 has two entries, so its three alpha values are cut to {0, 128}.
      // Without transparency the list is empty and stays so.
      s.trns.resize(std::min<size_t>(s.trns.size(), size_t(entries)));
    } else {
      s.samples = Samples(s, ch, c.depth);
      if (c.trns) {
        // The transparent colour is taken from the first pixel, so at least that one must come out
        // with alpha 0. Grey pictures use only the first of the three values, both in MakePng and
        // in Expected.
        s.trns = {s.samples[0], s.samples[1], s.samples[2]};
        if (c.type == PNG_COLOR_TYPE_RGB) {
          // Make sure a few pixels hit the transparent colour.
          for (int i = 0; i < 3; i++) s.samples[3 * 20 + size_t(i)] = s.trns[size_t(i)];
        }
      }
    }
    Bytes file = fixtures::MakePng(s);
    ASSERT_FALSE(file.empty()) << Describe(s);
    EXPECT_EQ(Picture_Sniff(file.data(), file.size()), PictureKind::kPNG);
    Picture pic;
    std::string error;
    ASSERT_TRUE(Picture_Read(file.data(), file.size(), &pic, &error)) << Describe(s) << ": " << error;
    EXPECT_EQ(pic.width, s.width);
    EXPECT_EQ(pic.height, s.height);
    EXPECT_EQ(pic.rgba, Expected(s)) << Describe(s);
    // A transparency list counts as alpha just as a real alpha channel does, whichever colour type
    // carries it.
    EXPECT_EQ(pic.has_alpha, (c.type & PNG_COLOR_MASK_ALPHA) || c.trns) << Describe(s);
    // Grey is judged by the colour type: a palette picture is not reported as grey, while a grey
    // picture with a transparent value still is.
    EXPECT_EQ(pic.grey, c.type == PNG_COLOR_TYPE_GRAY || c.type == PNG_COLOR_TYPE_GRAY_ALPHA)
        << Describe(s);
  }
}

// 16-bit samples go to 8 bits with rounding, not by dropping the low byte:
// 0x0080 is below one half of a step and 0x0081 above it.
TEST(PictureReadPNG, SixteenBitSamplesRoundToNearest) {
  const uint16_t values[] = {0x0000, 0x0080, 0x0081, 0x7F7F, 0x7FFF, 0x8000, 0xFF7E,
                             0xFF7F, 0xFFFE, 0xFFFF, 0x0101, 0x1234};
  // One 8-bit step is 257 in 16-bit units. 0xFF7E is 65406, or 254.498 steps, and gives 254;
  // 0xFF7F is 254.502 steps and gives 255. Dropping the low byte would turn both into 255.
  const uint8_t want[] = {0, 0, 1, 127, 127, 128, 254, 255, 255, 255, 1, 18};
  PngSpec s{12, 1, PNG_COLOR_TYPE_GRAY, 16, false, {}, {}, {}};
  s.samples.assign(std::begin(values), std::end(values));
  Bytes file = fixtures::MakePng(s);
  Picture pic;
  std::string error;
  ASSERT_TRUE(Picture_ReadPNG(file.data(), file.size(), &pic, &error)) << error;
  for (int i = 0; i < 12; i++) EXPECT_EQ(pic.rgba[4 * size_t(i)], want[i]) << "value " << values[i];
}

TEST(PictureReadPNG, DamagedFilesAreRefusedWithALine) {
  PngSpec s{8, 8, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
  s.samples = Samples(s, 3, 8);
  Bytes good = fixtures::MakePng(s);
  Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
  Bytes bad_crc = good;
  bad_crc[40] ^= 0x55;  // inside the image data
  for (const Bytes &f : {truncated, bad_crc}) {
    Picture pic;
    std::string error;
    EXPECT_FALSE(Picture_ReadPNG(f.data(), f.size(), &pic, &error));
    // rfind with position 0 can match only at the start, so this checks the prefix. The next check
    // keeps the message to a single line.
    EXPECT_EQ(error.rfind("PNG: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// The bitwise CRC that PNG chunks carry: it starts from all ones, takes the low bit first and is
// inverted at the end. The expression 0u - (c & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A PNG may declare up to 2^31 - 1 pixels a side in a few bytes; the reader
// refuses a side beyond the codec's before allocating.
TEST(PictureReadPNG, HugeDeclaredSizeIsRefused) {
  PngSpec s{1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {7}, {}, {}};
  Bytes f = fixtures::MakePng(s);
  // Width at bytes 16..19, inside the IHDR chunk (type at 12, CRC at 29).
  f[16] = 0x00, f[17] = 0x01, f[18] = 0x00, f[19] = 0x00;
  // The checksum covers the 4 type bytes and the 13 data bytes of the header chunk. It has to be
  // renewed after the width is changed to 0x00010000 = 65536, or the file would be refused for its
  // checksum and the size rule would never be reached. It is stored high byte first.
  uint32_t crc = Crc32(&f[12], 17);
  for (int i = 0; i < 4; i++) f[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
  Picture pic;
  std::string error;
  EXPECT_FALSE(Picture_ReadPNG(f.data(), f.size(), &pic, &error));
  EXPECT_EQ(error, "picture of 65536 x 1 pixels is too large");
  // The pixel buffer must still be empty, which shows that the refusal came before it was sized.
  EXPECT_TRUE(pic.rgba.empty());
}

TEST(PictureReadJPEG, BaselineProgressiveAndGreyMatchLibjpeg) {
  // Neither side is a multiple of 8, so the right and bottom blocks are only partly inside the
  // picture and the reader has to crop them.
  const uint32_t w = 37, h = 21;
  Bytes rgba = fixtures::TestRgba(w, h, false);
  Bytes rgb, grey;
  for (size_t i = 0; i < size_t(w) * h; i++) {
    rgb.insert(rgb.end(), {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]});
    // Grey is the mean of the ramp across and the ramp down, so it changes along both axes and a
    // flip in either direction would show.
    grey.push_back(uint8_t((rgba[4 * i] + rgba[4 * i + 1]) / 2));
  }
  struct Case {
    const char *what;
    Bytes file;
    bool grey;
  } cases[] = {
      {"baseline", fixtures::MakeJpeg(w, h, 3, rgb), false},
      {"progressive", fixtures::MakeJpeg(w, h, 3, rgb, true), false},
      {"grey", fixtures::MakeJpeg(w, h, 1, grey), true},
      {"grey progressive", fixtures::MakeJpeg(w, h, 1, grey, true), true},
  };
  for (const Case &c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    EXPECT_EQ(Picture_Sniff(c.file.data(), c.file.size()), PictureKind::kJPEG);
    Picture pic;
    std::string error;
    ASSERT_TRUE(Picture_Read(c.file.data(), c.file.size(), &pic, &error)) << c.what << ": " << error;
    EXPECT_EQ(pic.width, w);
    EXPECT_EQ(pic.height, h);
    // This is an exact comparison with libjpeg's own decode of the same bytes, so the loss from
    // compression plays no part in it.
    EXPECT_EQ(pic.rgba, fixtures::DecodeJpegRgba(c.file)) << c.what;
    EXPECT_EQ(pic.grey, c.grey) << c.what;
    EXPECT_FALSE(pic.has_alpha);
    EXPECT_TRUE(pic.warning.empty()) << c.what;
    // And the pixels are the picture, not a flipped or swapped copy of it.
    int worst = 0;
    for (size_t i = 0; i < size_t(w) * h; i++) {
      // Only the first output channel is compared with the source, with room for coding loss. Red
      // runs from 0 at the left to 255 at the right, so a mirrored picture would be off by about
      // 255 at the edges, far beyond the limit of 48.
      int want = c.grey ? grey[i] : rgb[3 * i];
      worst = std::max(worst, std::abs(int(pic.rgba[4 * i]) - want));
    }
    EXPECT_LT(worst, 48) << c.what;
  }
}

// CMYK and YCCK files become RGB. With the Adobe marker (which libjpeg
// writes for both) the values are inks stored inverted, as Photoshop stores
// them: 255 is no ink. Flat inks give the colours they print.
TEST(PictureReadJPEG, CmykAndYcckBecomeRgb) {
  // With inverted inks, each expected channel is the stored ink times the stored black over 255.
  // Half cyan with half black gives 128 * 128 / 255 = 64 for red and 255 * 128 / 255 = 128 for
  // green and blue.
  const struct {
    const char *what;
    uint8_t cmyk[4];  // as stored: inverted
    uint8_t rgb[3];
  } inks[] = {
      {"paper", {255, 255, 255, 255}, {255, 255, 255}},
      {"black", {255, 255, 255, 0}, {0, 0, 0}},
      {"cyan", {0, 255, 255, 255}, {0, 255, 255}},
      {"magenta", {255, 0, 255, 255}, {255, 0, 255}},
      {"yellow", {255, 255, 0, 255}, {255, 255, 0}},
      {"half cyan, half black", {128, 255, 255, 128}, {64, 128, 128}},
  };
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    for (const auto &c : inks) {
      Bytes samples;
      // One flat colour fills the whole 16 x 8 picture, so there are no edges for the compression
      // to blur and the result can be held to a narrow tolerance.
      for (int i = 0; i < 16 * 8; i++) samples.insert(samples.end(), c.cmyk, c.cmyk + 4);
      Bytes file = fixtures::MakeJpeg(16, 8, 4, samples, false, 100, stored);
      ASSERT_FALSE(file.empty());
      Picture pic;
      std::string error;
      ASSERT_TRUE(Picture_ReadJPEG(file.data(), file.size(), &pic, &error)) << c.what << error;
      ASSERT_EQ(pic.width, 16u);
      EXPECT_FALSE(pic.grey);
      EXPECT_FALSE(pic.has_alpha);
      // The margin of 3 takes up rounding in the colour conversion and the transform, which
      // remains even at quality 100.
      for (size_t p = 0; p < 16 * 8; p++)
        for (int k = 0; k < 3; k++)
          ASSERT_NEAR(pic.rgba[4 * p + k], c.rgb[k], 3)
              << c.what << (stored == JCS_YCCK ? " YCCK" : " CMYK") << " channel " << k;
    }
  }
}

TEST(PictureReadJPEG, DamagedFilesAreRefused) {
  Picture pic;
  std::string error;

  Bytes rgba = fixtures::TestRgba(64, 64, false), rgb, grey;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  for (size_t i = 0; i < rgba.size(); i += 4) grey.push_back(rgba[i]);
  // libjpeg makes up what a damaged or cut file lacks and only warns: each
  // such file is refused with libjpeg's line.
  struct Damage {
    const char *what;
    Bytes file;
    size_t keep;  // bytes kept of it, or 0 for all
    size_t flip;  // a byte of the scan to spoil, or 0
  };
  Bytes base = fixtures::MakeJpeg(64, 64, 3, rgb), prog = fixtures::MakeJpeg(64, 64, 3, rgb, true);
  Bytes grey_file = fixtures::MakeJpeg(64, 64, 1, grey);
  const Damage damaged[] = {
      {"baseline cut at 3/4", base, base.size() * 3 / 4, 0},
      {"baseline cut at 1/2, an end marker after it", base, base.size() / 2, 0},
      {"progressive cut at 2/3", prog, prog.size() * 2 / 3, 0},
      {"grey cut at 3/4", grey_file, grey_file.size() * 3 / 4, 0},
      {"baseline with a marker inside its scan", base, 0, base.size() * 2 / 3},
  };
  for (const Damage &d : damaged) {
    ASSERT_FALSE(d.file.empty());
    Bytes f = d.file;
    if (d.keep) f.resize(d.keep);
    // 0xFF 0xD5 is a restart marker. MakeJpeg sets no restart interval, so the decoder does not
    // expect one here.
    if (d.flip) f[d.flip] = 0xFF, f[d.flip + 1] = 0xD0 + 5;  // a restart marker out of place
    // The row is picked by the words "end marker" in its description, so rewording that text
    // changes what is tested. With 0xFF 0xD9 added the cut file ends formally, and the refusal
    // must come from the missing scan data, not from a missing end.
    if (std::string(d.what).find("end marker") != std::string::npos) f.insert(f.end(), {0xFF, 0xD9});
    Picture part;
    std::string why;
    EXPECT_FALSE(Picture_ReadJPEG(f.data(), f.size(), &part, &why)) << d.what;
    EXPECT_EQ(why.rfind("JPEG: ", 0), 0u) << d.what << ": " << why;
  }
  // Stray bytes between two segments leave every pixel as coded: the
  // picture reads, with libjpeg's warning kept.
  Bytes stray = base;
  // Bytes 0 and 1 are the start marker, and the first segment's own marker must follow at once for
  // the offset below to be right.
  ASSERT_EQ(stray[2], 0xFF);
  // A segment's length is stored high byte first at bytes 4 and 5 and counts those two bytes
  // itself. A length of 16 therefore puts the next marker at 4 + 16 = 20.
  size_t after_first = 4 + (size_t(stray[4]) << 8 | stray[5]);  // the segment after the start marker
  stray.insert(stray.begin() + long(after_first), {0x12, 0x34, 0x56});
  Picture kept;
  ASSERT_TRUE(Picture_ReadJPEG(stray.data(), stray.size(), &kept, &error)) << error;
  // The comparison is with the decode of the untouched file, so the three extra bytes must not
  // have changed a single pixel.
  EXPECT_EQ(kept.rgba, fixtures::DecodeJpegRgba(base));
  EXPECT_NE(kept.warning.find("JPEG: "), std::string::npos);
  // A file that is no JPEG beyond its first marker is refused.
  Bytes junk = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3, 4, 5};
  EXPECT_FALSE(Picture_ReadJPEG(junk.data(), junk.size(), &pic, &error));
  EXPECT_EQ(error.rfind("JPEG: ", 0), 0u) << error;
}

TEST(PictureReadPNM, BinaryKindsAndMaximumValues) {
  struct Case {
    std::string header;
    Bytes samples;
    Bytes want;  // RGBA of the pixels
    bool grey, alpha;
  } cases[] = {
      {"P5\n2 1\n255\n", {0, 200}, {0, 0, 0, 255, 200, 200, 200, 255}, true, false},
      {"P5 # comment\n# another\n 2  1 15\n", {15, 7}, {255, 255, 255, 255, 119, 119, 119, 255}, true, false},
      {"P6\n1 2\n255\n", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}, false, false},
      // Comments right after the magic and right after the maximum value, as
      // netpbm reads them; the pixels start after the comment's newline.
      {"P6#made by hand\n1 1\n255\n", {1, 2, 3}, {1, 2, 3, 255}, false, false},
      {"P5\n2 1\n255#the end of the header\n", {35, 10}, {35, 35, 35, 255, 10, 10, 10, 255}, true, false},
      {"P6#a\n#b\n1 1#c\n255#d\n", {4, 5, 6}, {4, 5, 6, 255}, false, false},
      // Two bytes a sample, high first: 1000 of 1000 is 255, 500 rounds to 128.
      {"P6\n1 1\n1000\n", {0x03, 0xE8, 0x01, 0xF4, 0x00, 0x00}, {255, 128, 0, 255}, false, false},
      {"P5\n2 1\n65535\n", {0x00, 0x81, 0xFF, 0x80}, {1, 1, 1, 255, 255, 255, 255, 255}, true, false},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {9, 8, 7, 6}, {9, 8, 7, 6}, false, true},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", {9, 8, 7}, {9, 8, 7, 255}, false, false},
      {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", {10, 20, 30, 40}, {10, 10, 10, 20, 30, 30, 30, 40}, true, true},
      {"P7\n# made by hand\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0x80, 0x00}, {128, 128, 128, 255}, true, false},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 3\nENDHDR\n", {3, 0, 1, 2}, {255, 0, 85, 170}, false, true},
  };
  // Samples scale by the header's maximum, with 7 of 15 giving 7 * 255 / 15 = 119. Alpha scales
  // the same way: in the last row, with maximum 3, the alpha sample 2 becomes 170. That row also
  // names no tuple type, so its alpha has to follow from depth 4.
  for (const Case &c : cases) {
    Bytes f;
    fixtures::Append(&f, c.header);
    // The samples go in as raw bytes straight after the header. The row with pixels 35 and 10
    // relies on this: they are the codes of '#' and newline, and a reader that still looked for
    // comments there would swallow them.
    f.insert(f.end(), c.samples.begin(), c.samples.end());
    EXPECT_EQ(Picture_Sniff(f.data(), f.size()), PictureKind::kPNM) << c.header;
    Picture pic;
    std::string error;
    ASSERT_TRUE(Picture_Read(f.data(), f.size(), &pic, &error)) << c.header << error;
    EXPECT_EQ(pic.rgba, c.want) << c.header;
    EXPECT_EQ(pic.grey, c.grey) << c.header;
    EXPECT_EQ(pic.has_alpha, c.alpha) << c.header;
  }
}

TEST(PictureReadPNM, RefusalsSayWhy) {
  // Only a part of the message is fixed, so its other wording may change. Where numbers are quoted
  // they come from the header: 2 x 2 pixels of 3 bytes are the 12 bytes expected, of which 3 are
  // there.
  struct Case {
    std::string file;
    std::string says;
  } cases[] = {
      {"P3\n1 1\n255\n1 2 3\n", "P3 is not supported"},
      {"P4\n8 1\n\x01", "P4 is not supported"},
      {"P6\n2 2\n255\n\x01\x02\x03", "file ends inside its pixel data (3 of 12 bytes)"},
      {"P5\n1 1\n0\n\x00", "maximum value 0"},
      {"P5\n1 1\n70000\n\x00\x00", "maximum value 70000"},
      {"P5\n1 1\n100\n\x65", "exceeds the maximum value 100"},
      {"P6\n1\n", "header is damaged"},
      {"P5\n99999 99999\n255\n", "too large"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", "depth 5"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", "does not fit depth 3"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", "no ENDHDR"},
      {"P7\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", "lacks"},
      {"P7\nWIDTH x\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", "WIDTH is not a number"},
  };
  for (const Case &c : cases) {
    Bytes f(c.file.begin(), c.file.end());
    Picture pic;
    std::string error;
    EXPECT_FALSE(Picture_ReadPNM(f.data(), f.size(), &pic, &error)) << c.file;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.file << " -> " << error;
  }
}

// A 3 x 2 picture: top row red, green, blue; bottom row white, grey, black.
const uint8_t kTop[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
const uint8_t kBottom[3][3] = {{255, 255, 255}, {128, 128, 128}, {0, 0, 0}};

Bytes TgaRows(bool top_first, bool right_to_left, int bpp) {
  Bytes px;
  for (int r = 0; r < 2; r++) {
    // r counts rows in file order. The top row is chosen when r is 0 in a top-first file or 1 in a
    // bottom-first one; both make the two sides of the comparison equal.
    const uint8_t(*row)[3] = (r == 0) == top_first ? kTop : kBottom;
    for (int i = 0; i < 3; i++) {
      int x = right_to_left ? 2 - i : i;
      // TGA stores blue, green, red, so the channels are reversed here and the reader must swap
      // them back.
      px.insert(px.end(), {row[x][2], row[x][1], row[x][0]});
      // Alpha follows the pixel's place in the picture, not in the file: 10, 20, 30 across the top
      // row and 110, 120, 130 across the bottom. A reader that moves colours but not alpha, or
      // mirrors a row wrongly, is caught.
      if (bpp == 4) px.push_back(uint8_t(10 * (x + 1) + ((r == 0) == top_first ? 0 : 100)));
    }
  }
  return px;
}

// The same picture as TgaRows makes, but with rows top first, pixels left to right and red first.
// The alpha formula must stay in step with the one there; 24-bit files get 255.
Bytes WantRgba(int bpp) {
  Bytes w;
  for (int r = 0; r < 2; r++)
    for (int x = 0; x < 3; x++) {
      const uint8_t *p = r == 0 ? kTop[x] : kBottom[x];
      w.insert(w.end(), {p[0], p[1], p[2], uint8_t(bpp == 4 ? 10 * (x + 1) + (r == 0 ? 0 : 100) : 255)});
    }
  return w;
}

// Run-length packets for pixels of bpp bytes: a run for equal neighbours,
// a raw packet otherwise.
Bytes RlePack(const Bytes &px, size_t bpp) {
  Bytes out;
  // Counted over the whole picture, so a run may continue from one row into the next.
  size_t n = px.size() / bpp;
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < 128 && !memcmp(&px[i * bpp], &px[(i + run) * bpp], bpp)) run++;
    if (run > 1) {
      // The top bit marks a run and the low seven bits hold its length less one: three equal
      // pixels give 0x82. The longest run, 128, gives 0xFF, which is why the search stops there.
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), px.begin() + long(i * bpp), px.begin() + long((i + 1) * bpp));
    } else {
      // A raw packet of length one, as the count is again stored less one. Pixels without an equal
      // neighbour are not gathered into longer raw packets.
      out.push_back(0);
      out.insert(out.end(), px.begin() + long(i * bpp), px.begin() + long((i + 1) * bpp));
    }
    i += run;
  }
  return out;
}

TEST(PictureReadTGA, TrueColourAndGreyPlainAndRunLengthEitherRowOrder) {
  for (int bpp : {3, 4}) {
    for (bool rle : {false, true}) {
      for (int order = 0; order < 4; order++) {
        // The two low bits of order give the four possible corners for the first pixel. They
        // become the descriptor bits 0x20 for top first and 0x10 for right to left, next to the
        // count of 8 alpha bits for 32-bit pixels.
        bool top_first = order & 1, rtl = order & 2;
        Bytes px = TgaRows(top_first, rtl, bpp);
        Bytes f = fixtures::TgaHeader(rle ? 10 : 2, 3, 2, 8 * bpp,
                                      (top_first ? 0x20 : 0) | (rtl ? 0x10 : 0) | (bpp == 4 ? 8 : 0), 2);
        // The two bytes announced by the ID length of 2 in the header; read as pixels, they would
        // shift the whole picture.
        f.insert(f.end(), {'i', 'd'});
        // No two neighbours are equal in this picture in any of the four orders, so the packed
        // form here is six raw packets. Runs come in the grey part below.
        Bytes body = rle ? RlePack(px, size_t(bpp)) : px;
        f.insert(f.end(), body.begin(), body.end());
        std::string what = "bpp " + std::to_string(bpp) + (rle ? " rle" : "") +
                           (top_first ? " top-first" : "") + (rtl ? " right-to-left" : "");
        EXPECT_EQ(Picture_Sniff(f.data(), f.size()), PictureKind::kTGA) << what;
        Picture pic;
        std::string error;
        ASSERT_TRUE(Picture_Read(f.data(), f.size(), &pic, &error)) << what << ": " << error;
        EXPECT_EQ(pic.rgba, WantRgba(bpp)) << what;
        EXPECT_EQ(pic.has_alpha, bpp == 4);
        EXPECT_FALSE(pic.grey);
      }
    }
  }
  // Grey: 8 bits, plain (3) and run-length (11); a run crossing a row end.
  Bytes grey_px = {7, 7, 9, 9, 9, 1};  // bottom row first: 7 7 9 / 9 9 1
  Bytes want = {9, 9, 9, 255, 9, 9, 9, 255, 1, 1, 1, 255, 7, 7, 7, 255, 7, 7, 7, 255, 9, 9, 9, 255};
  for (bool rle : {false, true}) {
    Bytes f = fixtures::TgaHeader(rle ? 11 : 3, 3, 2, 8, 0);
    // 0x81 7 is two sevens, 0x82 9 is three nines and 0x00 1 is a single raw pixel. The nines
    // start at the third pixel of the first row and end in the second, so the decoder has to carry
    // a run over the row end.
    Bytes body = rle ? Bytes{0x81, 7, 0x82, 9, 0x00, 1} : grey_px;
    f.insert(f.end(), body.begin(), body.end());
    Picture pic;
    std::string error;
    ASSERT_TRUE(Picture_Read(f.data(), f.size(), &pic, &error)) << error;
    EXPECT_EQ(pic.rgba, want) << (rle ? "rle" : "plain");
    EXPECT_TRUE(pic.grey);
    EXPECT_FALSE(pic.has_alpha);
  }
}

TEST(PictureReadTGA, ColourMapOfATrueColourPictureIsSkipped) {
  // The header announces a colour map of 2 entries of 24 bits, which is the 6 bytes added next.
  // The pixels start only after them.
  Bytes f = fixtures::TgaHeader(2, 3, 2, 24, 0x20, 0, 1, 2, 24);
  f.insert(f.end(), {1, 2, 3, 4, 5, 6});  // two map entries, unused
  Bytes px = TgaRows(true, false, 3);
  f.insert(f.end(), px.begin(), px.end());
  Picture pic;
  std::string error;
  ASSERT_TRUE(Picture_ReadTGA(f.data(), f.size(), &pic, &error)) << error;
  EXPECT_EQ(pic.rgba, WantRgba(3));
}

TEST(PictureReadTGA, RefusalsSayWhy) {
  struct Case {
    Bytes file;
    std::string says;
  } cases[] = {
      {fixtures::TgaHeader(1, 1, 1, 8, 0, 0, 1, 1, 24), "colour-mapped"},
      {fixtures::TgaHeader(2, 1, 1, 16, 0), "16 bits per pixel"},
      {fixtures::TgaHeader(3, 1, 1, 24, 0), "grey takes 8"},
      {fixtures::TgaHeader(2, 2, 2, 24, 0), "file ends inside its pixel data (0 of 12 bytes)"},
      {fixtures::TgaHeader(10, 2, 2, 24, 0), "run-length"},
      {fixtures::TgaHeader(2, 1, 1, 24, 0, 200), "image ID"},
      // A few bytes of packets cannot hold a billion pixels: refused before
      // gigabytes are set aside for them.
      {[] {
         // 65535 x 16000 is 1,048,560,000 pixels, below the limit of 2^30 even with the sides
         // rounded up, so the size rule alone lets it through. The two packets stand for 128
         // pixels each, 256 in all, and the refusal has to come from comparing that with the
         // header.
         Bytes f = fixtures::TgaHeader(10, 65535, 16000, 24, 0);
         f.insert(f.end(), {0xFF, 1, 2, 3, 0xFF, 1, 2, 3});
         return f;
       }(),
       "run-length"},
  };
  for (const Case &c : cases) {
    Picture pic;
    std::string error;
    EXPECT_FALSE(Picture_ReadTGA(c.file.data(), c.file.size(), &pic, &error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Every reader refuses a picture beyond the caller's pixel cap, and takes
// one that is just within it.
TEST(PictureRead, EveryReaderHonoursThePixelCap) {
  const uint32_t w = 21, h = 13;
  Bytes rgba = fixtures::TestRgba(w, h, false), rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  PngSpec s{w, h, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
  s.samples.assign(rgb.begin(), rgb.end());
  Bytes ppm;
  fixtures::Append(&ppm, "P6\n21 13\n255\n");
  ppm.insert(ppm.end(), rgb.begin(), rgb.end());
  Bytes tga = fixtures::TgaHeader(2, int(w), int(h), 24, 0);
  // Descriptor 0 means bottom row first, yet the rows go in as they are: this test looks at the
  // size only, never at the pixels.
  for (size_t i = 0; i < rgb.size(); i += 3) tga.insert(tga.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
  const Bytes files[] = {fixtures::MakePng(s), fixtures::MakeJpeg(w, h, 3, rgb), ppm, tga};
  for (const Bytes &f : files) {
    Picture pic;
    std::string error;
    // The cap counts pixels as declared, 21 x 13 = 273, so 272 refuses and 273 passes. The sides
    // rounded up to blocks, 24 x 16 = 384, do not enter into it. The message is the same for all
    // four formats.
    EXPECT_FALSE(Picture_Read(f.data(), f.size(), &pic, &error, w * h - 1));
    EXPECT_EQ(error, "picture of 21 x 13 pixels is too large");
    EXPECT_TRUE(Picture_Read(f.data(), f.size(), &pic, &error, w * h)) << error;
  }
}

TEST(PictureSniff, KindsByContentNotName) {
  struct Case {
    Bytes head;
    PictureKind kind;
  } cases[] = {
      {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, PictureKind::kPNG},
      {{0xFF, 0xD8, 0xFF, 0xE0}, PictureKind::kJPEG},
      {{'P', '6', '\n'}, PictureKind::kPNM},
      {{'P', '7', '\n'}, PictureKind::kPNM},
      {{'P', '8', '\n'}, PictureKind::kUnknown},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0, 0}, PictureKind::kUnknown},
      {{'Z', 'Q', 'T', 'X', 'I', 'M', 'G', ' ', 'e', 'n', 'c', ' ', 'D', 'C', 'T', 'A', 'c', 'l'}, PictureKind::kUnknown},
      {{}, PictureKind::kUnknown},
      {fixtures::TgaHeader(2, 1, 1, 24, 0), PictureKind::kTGA},
      {fixtures::TgaHeader(11, 1, 1, 8, 0x20), PictureKind::kTGA},
      {fixtures::TgaHeader(2, 1, 1, 24, 0xC0), PictureKind::kUnknown},
      {fixtures::TgaHeader(7, 1, 1, 24, 0), PictureKind::kUnknown},
  };
  // One row is empty, so the sniffer is also called with a length of 0 and must answer kUnknown
  // without reading a byte.
  for (const Case &c : cases) EXPECT_EQ(Picture_Sniff(c.head.data(), c.head.size()), c.kind);
  Picture pic;
  std::string error;
  // Index 5 is the RIFF row above; a row inserted before it would make this pick another file.
  Bytes webp = cases[5].head;
  EXPECT_FALSE(Picture_Read(webp.data(), webp.size(), &pic, &error));
  EXPECT_EQ(error, "not a PNG, JPEG, PNM or TGA file");
}

}  // namespace

namespace {

// The readers refuse what the codec would refuse after reading: its rule
// counts the sides rounded up to whole 8 x 8 blocks, below 2^30 pixels.
TEST(PictureSize, TheCodecsRuleWithTheSidesRoundedUp) {
  struct Case {
    // The sides are 64 bits wide, so products such as 65536 x 16384 cannot wrap before they are
    // compared.
    uint64_t w, h;
    bool allowed;
  } cases[] = {
      {65528, 16384, true},   // 1,073,610,752 rounded
      {65535, 16384, false},  // 65536 x 16384 = 2^30 rounded
      {65497, 16393, false},  // 65504 x 16400 rounded, though 65497 x 16393 < 2^30
      {32768, 32760, true},   {32768, 32761, false}, {65536, 1, false}, {1, 65535, true},
  };
  for (const Case &c : cases) {
    std::string error;
    // Two limits meet in these rows. 65536 x 1 is refused for its side, though its area is tiny,
    // while 1 x 65535 passes: the side limit looks at the side as given, and only the area uses
    // the rounded one.
    EXPECT_EQ(Picture_SizeAllowed(c.w, c.h, kPictureMaxPixels, &error), c.allowed)
        << c.w << " x " << c.h;
    if (!c.allowed) {
      EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
  }
}

}  // namespace
