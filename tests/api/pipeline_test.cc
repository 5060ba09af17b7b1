// The stages without files: however much of the record an encode leaves,
// the file is the same, and the record drivers' encode leaves everything
// they promise (planes, coefficients), as their callers read them.

#include <gtest/gtest.h>

#include <cstring>

#include "image/color.h"
#include "oracle/pipeline.h"
#include "test_util.h"

namespace {

// One encode's record with all it left behind; the record owns its buffers, so two encodes can be
// compared side by side.
struct Encoded {
  ZQTX_Image img;
  bool ok = false;
};

// Fills in the inputs the encoder reads from the record, then runs it on tightly packed rows, w *
// 4 bytes apart. The statistics and the error are dropped, and only success is kept.
void Encode(const zqtx_test::Bytes &bottom_first, int w, int h, int32_t flags, ZQTX_Leave leave,
            Encoded *e) {
  e->img.width = w;
  e->img.height = h;
  e->img.quality = 0.7f;
  e->img.flags = flags;
  e->img.colorspace = ZQTX_ColorspaceFromFlags(flags);
  ZQTX_CoderStats stats;
  zqtx_error err = {};
  e->ok = ZQTX_EncodePicture(&e->img, ZQTX_Rows{bottom_first.data(), ptrdiff_t(w) * 4}, leave,
                             &stats, &err);
}

TEST(Pipeline, EveryLeaveGivesTheSameFile) {
  const int32_t flag_sets[] = {FLAG_DOWNSAMPLE_UV, 0, FLAG_DOWNSAMPLE_UV | FLAG_NO_UV,
                               FLAG_NO_ALPHA, FLAG_DOWNSAMPLE_UV | FLAG_NO_UV | FLAG_NO_ALPHA};
  // None of these sides is a multiple of 8, so partial blocks at the edges are covered too.
  for (auto [w, h] : {std::pair<int, int>{1, 1}, {17, 17}, {45, 30}}) {
    zqtx_test::Bytes px = zqtx_test::MakePicture(w, h, true);
    for (int32_t flags : flag_sets) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", flags " + std::to_string(flags));
      Encoded all, lean;
      Encode(px, w, h, flags, ZQTX_LEAVE_ALL, &all);
      Encode(px, w, h, flags, ZQTX_LEAVE_STREAM, &lean);
      ASSERT_TRUE(all.ok && lean.ok);
      // Must hold before the memcmp below, which reads all's size from both buffers.
      ASSERT_EQ(all.img.data_size, lean.img.data_size);
      EXPECT_EQ(memcmp(all.img.data.get(), lean.img.data.get(), size_t(all.img.data_size)), 0);
      EXPECT_EQ(memcmp(all.img.qtab, lean.img.qtab, sizeof all.img.qtab), 0);
      EXPECT_EQ(memcmp(all.img.cbt, lean.img.cbt, sizeof all.img.cbt), 0);
      EXPECT_EQ(memcmp(all.img.bbt, lean.img.bbt, sizeof all.img.bbt), 0);
      EXPECT_FALSE(lean.img.y_plane || lean.img.u_plane || lean.img.v_plane);

      // Everything made stays: the four planes as split, and the coefficients.
      const ZQTX_Image &r = all.img;
      // Planes and coefficients are expected for every flag set, even those that drop chroma or
      // alpha from the file.
      ASSERT_TRUE(r.y_plane && r.u_plane && r.v_plane && r.a_plane);
      ASSERT_TRUE(r.y_coefs && r.u_coefs && r.v_coefs);
      EXPECT_FALSE(r.rgba);
      for (int row = 0; row < h; row++)
        for (int x = 0; x < w; x++) {
          const uint8_t *p = &px[(size_t(row) * w + x) * 4];
          int Y, U, V;
          Image_RGB2YUV(p[0], p[1], p[2], &Y, &U, &V);
          // The plane's rows are luma_width apart, while the source's are w apart, so the two need
          // separate indices. For w = 17, pixel 3 of row 2 starts at source byte (2 * 17 + 3) * 4
          // = 148.
          size_t o = size_t(row) * r.luma_width + x;
          ASSERT_EQ(r.y_plane[o], Y) << x << ", " << row;
          ASSERT_EQ(r.a_plane[o], p[3]) << x << ", " << row;
          // A downsampled plane has no value for each pixel, so chroma is compared at full
          // resolution only.
          if (!(flags & FLAG_DOWNSAMPLE_UV)) {
            ASSERT_EQ(r.u_plane[o], U) << x << ", " << row;
          }
        }
    }
  }
}

}  // namespace
