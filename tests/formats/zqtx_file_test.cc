/*
 * Pins down the container format from both sides: sample records are written, checked byte by byte
 * at fixed offsets and read back, while hand-built files show how the reader treats odd tag
 * orders, repeats, missing fields and cuts. The reader reports a refusal as a null image plus a
 * line on standard output, so the tests capture that output around the reads whose messages
 * matter. The last test covers the integer routines for reading and writing fields, including
 * reads past the end.
 */
#include "formats/zqtx_file.h"
#include "imageio/file_out.h"

#include <gtest/gtest.h>

#include "formats/container_builder.h"
#include "oracle/record_io.h"
#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;

// img is null when the reader refused the file; output then holds the line it printed.
struct ReadResult {
  std::unique_ptr<ZQTX_Image> img;
  std::string output;
};

// Goes through a real file, as the reader takes a path. The temporary directory lasts until the
// return, and the capture must be ended here because gtest allows just one at a time.
ReadResult Read(const Bytes &file) {
  zqtx_test::TempDir dir;
  std::string path = dir.File("in.zqtx");
  zqtx_test::WriteFile(path, file);
  ReadResult r;
  testing::internal::CaptureStdout();
  r.img = ZQTX_ReadEncodedImage(path.c_str());
  r.output = testing::internal::GetCapturedStdout();
  return r;
}

ZQTX_Image SampleRecord(uint32_t cs, int n) {
  ZQTX_Image img;
  img.colorspace = cs;
  // Bits in both the low and the high 16-bit half, so a flag word stored too short would be
  // noticed.
  img.flags = 0x30001;
  img.width = 70000;  // only the low 16 bits are stored
  img.height = 46;
  // The tables reach the ends of their ranges: qtab climbs to 63501, which only fits 16 bits
  // unsigned, and cbt alternates between values near 32767 and -32768.
  for (int k = 0; k < 128; k++) {
    img.qtab[k] = 1 + k * 500;
    img.cbt[k] = int16_t(k % 2 ? -32768 + k : 32767 - k);
    img.bbt[k] = uint8_t(k % 17);
  }
  img.data.reset(new uint8_t[n > 0 ? n : 1]);
  for (int i = 0; i < n; i++) img.data[i] = uint8_t(i * 7);
  img.data_size = n;
  return img;
}

TEST(Container, WrittenLayoutAndSizes) {
  zqtx_test::TempDir dir;
  struct Case {
    uint32_t cs;
    int n;
    // Without chroma the size is 372 + 8 + n + 8, so n = 5 gives 393; with chroma 704 replaces
    // 372, so n = 3 gives 723.
    size_t size;
  } cases[] = {{ZQTX_CS_Y, 5, 393}, {ZQTX_CS_YA, 0, 388}, {ZQTX_CS_YUV, 3, 723},
               {ZQTX_CS_YUVA, 10, 730}};
  for (const Case &c : cases) {
    ZQTX_Image img = SampleRecord(c.cs, c.n);
    std::string path = dir.File("out.zqtx");
    ASSERT_TRUE(ZQTX_WriteEncodedImage(&img, path.c_str()));
    Bytes f = zqtx_test::ReadFile(path);
    ASSERT_EQ(f.size(), c.size);
    auto tag_at = [&](size_t off) { return std::string(f.begin() + off, f.begin() + off + 4); };
    EXPECT_EQ(tag_at(0), "ZQTX");
    EXPECT_EQ(tag_at(4), "IMG ");
    EXPECT_EQ(tag_at(8), "enc ");
    EXPECT_EQ(tag_at(12), "DCTA");
    EXPECT_EQ(tag_at(16), "clrs");
    EXPECT_EQ(tag_at(24), "flag");
    EXPECT_EQ(f[28], 0x01);
    EXPECT_EQ(f[30], 0x03);
    EXPECT_EQ(tag_at(32), "size");
    // Fields are stored low byte first. 70000 keeps only its low 16 bits and is read back as 4464.
    EXPECT_EQ(f[36] | f[37] << 8, 70000 & 0xFFFF);
    EXPECT_EQ(tag_at(40), "qtab");
    EXPECT_EQ(f[46] | f[47] << 8, 501);
    EXPECT_EQ(tag_at(172), "cbty");
    EXPECT_EQ(tag_at(304), "bbty");
    size_t d = ZQTX_HasChroma(c.cs) ? 704 : 372;
    if (ZQTX_HasChroma(c.cs)) {
      EXPECT_EQ(tag_at(372), "qtuv");
      EXPECT_EQ(tag_at(504), "cbtc");
      EXPECT_EQ(tag_at(636), "bbtc");
    }
    EXPECT_EQ(tag_at(d), "data");
    // Comparing the lowest length byte is enough, as the samples are far shorter than 256 bytes.
    EXPECT_EQ(size_t(f[d + 4]), size_t(c.n));
    EXPECT_EQ(tag_at(d + 8 + c.n), "END ");
    EXPECT_EQ(tag_at(d + 12 + c.n), "END ");

    testing::internal::CaptureStdout();
    std::unique_ptr<ZQTX_Image> back = ZQTX_ReadEncodedImage(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorspace, c.cs);
    EXPECT_EQ(back->flags, 0x30001);
    EXPECT_EQ(back->width, 70000 & 0xFFFF);
    EXPECT_EQ(back->height, 46);
    // Files without chroma carry only the first 64 entries of each table, so the upper halves are
    // checked against the reader's defaults instead.
    int top = ZQTX_HasChroma(c.cs) ? 128 : 64;
    for (int k = 0; k < top; k++) {
      EXPECT_EQ(back->qtab[k], img.qtab[k]) << k;
      EXPECT_EQ(back->cbt[k], img.cbt[k]) << k;
      EXPECT_EQ(back->bbt[k], img.bbt[k]) << k;
    }
    if (!ZQTX_HasChroma(c.cs)) {
      EXPECT_EQ(back->qtab[64], img.qtab[0]);  // chroma steps default to the luma steps
      EXPECT_EQ(back->bbt[64], 12);
      EXPECT_EQ(back->cbt[64], 0);
    }
    ASSERT_EQ(back->data_size, c.n);
    ASSERT_TRUE(back->data);
    for (int i = 0; i < c.n; i++) EXPECT_EQ(back->data[i], img.data[i]);
  }
}

TEST(Container, TagsInAnyOrderWithRepeatsAndUnknowns) {
  // "qtuv" before "qtab": qtab wins both halves. "qtuv" after: chroma from it.
  Container a;
  a.Tag("ZQTX").Tag("IMG ").Tag("qtuv").Table16(9).Tag("qtab").Table16(4);
  // The last occurrence of a repeated tag wins: the size becomes 3 by 4, and the one-byte stream
  // replaces the two-byte one.
  a.Tag("size").U16(1).U16(2).Tag("size").U16(3).U16(4);
  a.Tag("zzzz").Tag("bbty").Table8(3).Data({1, 2}).Data({5}).Tag("END ");
  ReadResult r = Read(a.b);
  ASSERT_TRUE(r.img) << r.output;
  EXPECT_EQ(r.img->qtab[0], 4);
  EXPECT_EQ(r.img->qtab[64], 4);
  EXPECT_EQ(r.img->width, 3);
  EXPECT_EQ(r.img->height, 4);
  EXPECT_EQ(r.img->bbt[0], 3);
  // "bbty" sets the first 64 entries only; without "bbtc" the chroma half keeps its default of 12.
  EXPECT_EQ(r.img->bbt[64], 12);
  ASSERT_EQ(r.img->data_size, 1);
  EXPECT_EQ(r.img->data[0], 5);

  Container b;
  b.Tag("ZQTX").Tag("IMG ").Tag("qtab").Table16(4).Tag("qtuv").Table16(9).Tag("END ");
  r = Read(b.b);
  ASSERT_TRUE(r.img);
  EXPECT_EQ(r.img->qtab[0], 4);
  EXPECT_EQ(r.img->qtab[64], 9);

  // An unknown tag followed by a payload: the payload is read as tags.
  Container c;
  // Skipping an unknown tag means skipping four bytes and no more, so "clrs" right after "wxyz"
  // still takes effect. "junk" follows the end tag and is never reached.
  c.Tag("ZQTX").Tag("IMG ").Tag("wxyz").Tag("clrs").Tag("YA  ").Tag("END ").Tag("junk");
  r = Read(c.b);
  ASSERT_TRUE(r.img);
  EXPECT_EQ(r.img->colorspace, ZQTX_CS_YA);

  // The twelve-byte file: every field at its starting value.
  Container d;
  d.Tag("ZQTX").Tag("IMG ").Tag("END ");
  r = Read(d.b);
  ASSERT_TRUE(r.img);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.img->width, 0);
  EXPECT_EQ(r.img->colorspace, 0u);
  EXPECT_EQ(r.img->flags, 0);
  EXPECT_EQ(r.img->qtab[5], 0);
  EXPECT_EQ(r.img->bbt[127], 12);
  // No data tag means no buffer at all, unlike the empty stream below, which has one of size 0.
  EXPECT_FALSE(r.img->data);
  EXPECT_EQ(r.img->data_size, 0);

  // An empty stream reads back empty, with a buffer.
  Container e;
  e.Tag("ZQTX").Tag("IMG ").Data({}).Tag("END ");
  r = Read(e.b);
  ASSERT_TRUE(r.img);
  EXPECT_TRUE(r.img->data);
  EXPECT_EQ(r.img->data_size, 0);
}

TEST(Container, EveryTruncationIsRefused) {
  // A full file with chroma: cut it at every length before its first END.
  Bytes stream = {1, 2, 3, 4, 5, 6, 7};
  Bytes file = Container::Header("YUVA", 8, 8, 1, 3, 2).Data(stream).Tag("END ").Tag("END ").b;
  const size_t d = 704, n = stream.size();
  ASSERT_EQ(file.size(), 720 + n);
  for (size_t len = 0; len < file.size(); len++) {
    // fmemopen may refuse a size of 0, so the empty file is opened with one byte, which fgetc then
    // consumes.
    FILE *fd = fmemopen(file.data(), len ? len : 1, "rb");
    if (!len) fgetc(fd);
    testing::internal::CaptureStdout();
    std::unique_ptr<ZQTX_Image> img = ZQTX_ReadEncodedStream(fd, "f");
    std::string out = testing::internal::GetCapturedStdout();
    fclose(fd);
    // From 704 + 12 + 7 = 723 bytes on, the first end tag is complete and the second one is not
    // needed.
    if (len >= d + 12 + n) {
      EXPECT_TRUE(img) << len;  // the first END is there
      continue;
    }
    EXPECT_FALSE(img) << len;
    std::string expect;
    // The message depends on where the cut falls: in the signature, in the layout tag, in the
    // stream, or elsewhere before the end tag is whole. At 715 bytes the stream's declared length
    // is 7 but only 715 - 704 - 8 = 3 bytes are left.
    if (len < 4)
      expect = "decode: bad file";
    else if (len < 8)
      expect = "decode: unrecognized layout";
    else if (len >= d + 8 && len < d + 8 + n)
      expect = "decode: f: data length 7 exceeds the " + std::to_string(len - d - 8) +
               " bytes left in the file";
    else
      expect = "decode: f: file ends before its END tag";
    // rfind at position 0 tests for a prefix, leaving the rest of the line open; the newline count
    // then allows exactly one line.
    EXPECT_EQ(out.rfind(expect, 0), 0u) << len << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << len;
  }
}

TEST(Container, FieldRoutines) {
  zqtx_test::TempDir dir;
  std::string path = dir.File("f");
  FILE *fd = fopen(path.c_str(), "wb");
  // The low 16 bits are written as FE FF, and the return value is the last byte written, here the
  // high one.
  EXPECT_EQ(WriteInt16(fd, 0x1FFFE), 0xFF);
  EXPECT_EQ(WriteInt32(fd, 0x80FF0102u), 0x80);
  WriteInt16(fd, -2);
  fclose(fd);
  fd = fopen(path.c_str(), "rb");
  EXPECT_EQ(ReadInt16(fd), 0xFFFE);
  EXPECT_EQ(ReadInt32(fd), 0x80FF0102u);
  EXPECT_EQ(ReadSInt16(fd), -2);
  // The eight bytes written are used up by now. Four reads of -1, shifted and added, give -(1 +
  // 0x100 + 0x10000 + 0x1000000), which is 0xFEFEFEFF; combining them with OR would give
  // 0xFFFFFFFF.
  EXPECT_EQ(ReadInt32(fd), 0xFEFEFEFFu);  // every byte past the end counts as -1
  fclose(fd);
}

}  // namespace
