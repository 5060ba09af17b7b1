#include "image/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "extra/image_stages.h"
#include "extra/whole_plane.h"

namespace {

struct Triple {
  int a, b, c;
};

TEST(Color, ForwardConversionNeedsExtendedPrecision) {
  struct Case {
    Triple rgb, yuv;
  } cases[] = {
      {{0, 0, 0}, {0, 128, 128}},       {{255, 255, 255}, {254, 127, 128}},
      {{255, 0, 0}, {76, 84, 255}},     {{0, 255, 0}, {149, 43, 21}},
      {{0, 0, 255}, {29, 255, 107}},    {{1, 1, 1}, {0, 127, 128}},
  };
  for (const Case &c : cases) {
    int y, u, v;
    Image_RGB2YUV(c.rgb.a, c.rgb.b, c.rgb.c, &y, &u, &v);
    EXPECT_EQ(y, c.yuv.a) << c.rgb.a << "," << c.rgb.b << "," << c.rgb.c;
    EXPECT_EQ(u, c.yuv.b);
    EXPECT_EQ(v, c.yuv.c);
  }
  // Every grey but black loses one unit of luma and of U to truncation.
  for (int g = 1; g < 256; g++) {
    int y, u, v;
    Image_RGB2YUV(g, g, g, &y, &u, &v);
    ASSERT_EQ(y, g - 1) << g;
    ASSERT_EQ(u, 127) << g;
    ASSERT_EQ(v, 128) << g;
  }
}

TEST(Color, InverseConversion) {
  struct Case {
    Triple yuv, rgb;
  } cases[] = {
      {{100, 128, 128}, {100, 100, 100}}, {{100, 128, 228}, {240, 28, 100}},
      {{0, 128, 128}, {0, 0, 0}},         {{255, 128, 128}, {255, 255, 255}},
      {{0, 0, 0}, {0, 135, 0}},           {{255, 255, 255}, {255, 120, 255}},
  };
  for (const Case &c : cases) {
    int r, g, b;
    Image_YUV2RGB(c.yuv.a, c.yuv.b, c.yuv.c, &r, &g, &b);
    EXPECT_EQ(r, c.rgb.a) << c.yuv.a << "," << c.yuv.b << "," << c.yuv.c;
    EXPECT_EQ(g, c.rgb.b);
    EXPECT_EQ(b, c.rgb.c);
  }
  // Forward then back stays close for every colour.
  int worst = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        int y, u, v, r2, g2, b2;
        Image_RGB2YUV(r, g, b, &y, &u, &v);
        Image_YUV2RGB(y, u, v, &r2, &g2, &b2);
        worst = std::max({worst, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
      }
  EXPECT_LE(worst, 4);
}

TEST(Color, HalvingAveragesDownAndDoublingReplicates) {
  // One 2x2 group 10, 11 / 12, 13 in an 8x8 plane halved into stride 8.
  std::vector<uint8_t> plane(64, 50);
  plane[0] = 10;
  plane[1] = 12;
  plane[8] = 11;
  plane[9] = 13;
  Image_DownSample(plane.data(), 8, 8, 8);
  EXPECT_EQ(plane[0], 11);
  EXPECT_EQ(plane[1], 50);
  Image_UpSample(plane.data(), 8, 8, 8);
  EXPECT_EQ(plane[0], 11);
  EXPECT_EQ(plane[1], 11);
  EXPECT_EQ(plane[8], 11);
  EXPECT_EQ(plane[9], 11);
}

// One doubled row at a time gives the rows Image_UpSample makes in place.
TEST(Color, DoubledRowsMatchTheInPlaceDoubling) {
  constexpr int kLw = 24, kLh = 16, kCw = 16, kWidth = 19;
  std::vector<uint8_t> plane(kLw * kLh);
  for (size_t i = 0; i < plane.size(); i++) plane[i] = uint8_t(i * 37 + 5);
  std::vector<uint8_t> halved = plane;
  Image_UpSample(plane.data(), kLw, kLh, kCw);
  for (int r = 0; r < kLh; r++) {
    std::vector<uint8_t> row(kWidth);
    Image_UpSampleRow(halved.data() + (r / 2) * kCw, kWidth, row.data());
    EXPECT_TRUE(std::equal(row.begin(), row.end(), plane.begin() + r * kLw)) << r;
  }
}

TEST(Color, SplitOf17x17WithHalvingLeavesTheUnwrittenChroma) {
  ZQTX_Image img;
  img.width = img.height = 17;
  img.flags = FLAG_DOWNSAMPLE_UV;
  ZQTX_UpdateImageSizes(&img);
  ASSERT_EQ(img.luma_width, 24);
  ASSERT_EQ(img.chroma_width, 16);
  ASSERT_EQ(img.chroma_height, 16);
  ASSERT_TRUE(ZQTX_SetupImageBuffers(&img));
  img.rgba.reset(new uint8_t[17 * 17 * 4]);
  for (int i = 0; i < 17 * 17; i++) {
    img.rgba[4 * i] = 255;  // pure red: U 84, V 255
    img.rgba[4 * i + 1] = 0;
    img.rgba[4 * i + 2] = 0;
    img.rgba[4 * i + 3] = uint8_t(i);
  }
  ZQTX_SplitImageBuffers(&img);
  // Luma and alpha: picture area converted, margin at its fill.
  for (int r = 0; r < 24; r++)
    for (int k = 0; k < 24; k++) {
      bool in = r < 17 && k < 17;
      ASSERT_EQ(img.y_plane[r * 24 + k], in ? 76 : 128) << r << "," << k;
      ASSERT_EQ(img.a_plane[r * 24 + k], in ? uint8_t(r * 17 + k) : 255) << r << "," << k;
    }
  // The halved V plane, stride 16: the averaged 12x12 area, then bytes left
  // over from the full-resolution plane at the same offsets.
  for (int r = 0; r < 16; r++)
    for (int k = 0; k < 16; k++) {
      int off = r * 16 + k;
      int expect;
      if (r < 12 && k < 12) {
        int a = 0;
        for (int dy = 0; dy < 2; dy++)
          for (int dx = 0; dx < 2; dx++)
            a += (2 * r + dy < 17 && 2 * k + dx < 17) ? 255 : 128;
        expect = a >> 2;
      } else {
        expect = (off / 24 < 17 && off % 24 < 17) ? 255 : 128;
      }
      ASSERT_EQ(img.v_plane[off], expect) << r << "," << k;
    }
}

TEST(Color, MergeConvertsBackAndDoublesOnlyHalvedChroma) {
  for (uint32_t cs : {ZQTX_CS_YUVA, ZQTX_CS_Y}) {
    ZQTX_Image img;
    img.width = 16;
    img.height = 16;
    img.flags = FLAG_DOWNSAMPLE_UV;
    img.colorspace = cs;
    ZQTX_UpdateImageSizes(&img);
    ASSERT_TRUE(ZQTX_SetupImageBuffers(&img));
    // Halved layout: 8x8 chroma from the start of the buffer.
    for (int i = 0; i < 64; i++) img.v_plane[i] = 228;
    for (int i = 0; i < 256; i++) img.y_plane[i] = 100;
    ASSERT_TRUE(ZQTX_MergeImageBuffers(&img));
    for (int i = 0; i < 256; i++) {
      const uint8_t *p = &img.rgba[4 * i];
      if (cs == ZQTX_CS_YUVA) {
        ASSERT_EQ(p[0], 240) << i;
        ASSERT_EQ(p[1], 28) << i;
      } else {
        // No chroma carried: nothing is doubled; rows 0..3 hold the V bytes
        // written above at their own offsets.
        ASSERT_EQ(p[0], i < 64 ? 240 : 100) << i;
      }
      ASSERT_EQ(p[2], 100) << i;
      ASSERT_EQ(p[3], 255) << i;
    }
  }
}

}  // namespace
