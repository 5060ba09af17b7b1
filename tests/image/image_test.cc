/*
 * Pins down the arithmetic and the failure behaviour of the codec's image record. The tests set
 * width, height and flags by hand and call ZQTX_UpdateImageSizes to derive the padded plane sizes;
 * where buffers are wanted, the setup call comes after that. Further checks cover the tags and
 * predicates derived from the flags, the values a fresh plane holds, and the refusal of sizes
 * whose padded area is too big, which must leave the planes unset.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include "extra/whole_plane.h"

namespace {

TEST(ImageRecord, PlaneGeometry) {
  struct Case {
    int width, height;
    int32_t flags;
    int lw, lh, cw, ch;
  } cases[] = {
      {1, 1, FLAG_DOWNSAMPLE_UV, 8, 8, 8, 8},     {8, 8, FLAG_DOWNSAMPLE_UV, 8, 8, 8, 8},
      {9, 16, FLAG_DOWNSAMPLE_UV, 16, 16, 8, 8},  {16, 16, FLAG_DOWNSAMPLE_UV, 16, 16, 8, 8},
      {17, 17, FLAG_DOWNSAMPLE_UV, 24, 24, 16, 16}, {24, 1, FLAG_DOWNSAMPLE_UV, 24, 8, 16, 8},
      {100, 3, FLAG_DOWNSAMPLE_UV, 104, 8, 56, 8}, {100, 3, 0, 104, 8, 104, 8},
      {17, 17, FLAG_NO_UV | FLAG_NO_ALPHA, 24, 24, 24, 24},
      {0, 0, FLAG_DOWNSAMPLE_UV, 0, 0, 0, 0},     {65535, 1, 0, 65536, 8, 65536, 8},
  };
  // Luma sides round up to a multiple of 8. With FLAG_DOWNSAMPLE_UV the chroma side is halved
  // first and then rounded up: 100 gives 104 luma and 50, so 56, chroma. Without that flag chroma
  // equals luma, even under FLAG_NO_UV. Zero stays zero.
  for (const Case &c : cases) {
    ZQTX_Image img;
    img.width = c.width;
    img.height = c.height;
    img.flags = c.flags;
    ZQTX_UpdateImageSizes(&img);
    EXPECT_EQ(img.luma_width, c.lw) << c.width;
    EXPECT_EQ(img.luma_height, c.lh) << c.height;
    EXPECT_EQ(img.chroma_width, c.cw) << c.width;
    EXPECT_EQ(img.chroma_height, c.ch) << c.height;
  }
}

TEST(ImageRecord, TagsFromOptionWord) {
  EXPECT_EQ(ZQTX_ColorspaceFromFlags(FLAG_DOWNSAMPLE_UV), 0x41565559u);
  EXPECT_EQ(ZQTX_ColorspaceFromFlags(FLAG_DOWNSAMPLE_UV | FLAG_NO_UV), 0x20204159u);
  EXPECT_EQ(ZQTX_ColorspaceFromFlags(FLAG_DOWNSAMPLE_UV | FLAG_NO_ALPHA), 0x20565559u);
  EXPECT_EQ(ZQTX_ColorspaceFromFlags(FLAG_NO_UV | FLAG_NO_ALPHA), 0x20202059u);
  EXPECT_TRUE(ZQTX_HasChroma(ZQTX_CS_YUV) && ZQTX_HasChroma(ZQTX_CS_YUVA));
  // A tag of 0 has to answer no to both questions.
  EXPECT_FALSE(ZQTX_HasChroma(ZQTX_CS_YA) || ZQTX_HasChroma(ZQTX_CS_Y) || ZQTX_HasChroma(0));
  EXPECT_TRUE(ZQTX_HasAlpha(ZQTX_CS_YA) && ZQTX_HasAlpha(ZQTX_CS_YUVA));
  EXPECT_FALSE(ZQTX_HasAlpha(ZQTX_CS_YUV) || ZQTX_HasAlpha(ZQTX_CS_Y) || ZQTX_HasAlpha(0));
}

TEST(ImageRecord, FreshBuffersHoldTheirFill) {
  ZQTX_Image img;
  img.width = 13;
  img.height = 9;
  img.flags = FLAG_DOWNSAMPLE_UV;
  ZQTX_UpdateImageSizes(&img);
  ASSERT_TRUE(ZQTX_SetupImageBuffers(&img));
  // 13 x 9 pads to 16 x 16, so 256 entries. The U and V pixel planes are read over that full luma
  // area too, although chroma is halved; only their coefficients shrink.
  for (int i = 0; i < 16 * 16; i++) {
    ASSERT_EQ(img.y_plane[i], 128);
    ASSERT_EQ(img.u_plane[i], 128);
    ASSERT_EQ(img.v_plane[i], 128);
    ASSERT_EQ(img.a_plane[i], 255);
    ASSERT_EQ(img.y_coefs[i], 0);
  }
  // Halved chroma: 8 x 8 coefficients each.
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(img.u_coefs[i], 0);
    ASSERT_EQ(img.v_coefs[i], 0);
  }
}

TEST(ImageRecord, SizeLimitIsCheckedBeforeAllocating) {
  // 2 * padded width * padded height must fit a signed 32-bit integer.
  EXPECT_TRUE(ZQTX_ImageSizeFits(32768, 32760));
  EXPECT_FALSE(ZQTX_ImageSizeFits(32768, 32761));  // pads to 32768 * 32768 = 2^30
  EXPECT_FALSE(ZQTX_ImageSizeFits(65535, 65535));
  // 65535 pads to 65536 and 16376 is already a multiple of 8, so twice the area is 2,146,435,072,
  // just below 2^31. In the next check 16385 pads to 16392 and goes past it.
  EXPECT_TRUE(ZQTX_ImageSizeFits(65535, 16376));
  EXPECT_FALSE(ZQTX_ImageSizeFits(65535, 16385));
  EXPECT_TRUE(ZQTX_ImageSizeFits(0, 0));

  ZQTX_Image img;
  img.width = img.height = 65535;
  ZQTX_UpdateImageSizes(&img);
  zqtx_error err = {};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ZQTX_SetupImageBuffers(&img, &err));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the codec never prints
  EXPECT_EQ(err.status, ZQTX_ERROR_TOO_LARGE);
  EXPECT_EQ(std::string(err.message).substr(0, 16), "image too large:") << err.message;
  EXPECT_FALSE(img.y_plane);
  // Without a place for the failure, it is refused all the same.
  EXPECT_FALSE(ZQTX_SetupPlaneBuffers(&img));
  EXPECT_FALSE(ZQTX_SetupCoefBuffers(&img));
  EXPECT_FALSE(img.y_plane || img.y_coefs);
}

}  // namespace
