// Damaged and hostile files through the real program: each row states the
// line printed and the status, and that the program neither crashed nor left
// an output file.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/container_builder.h"
#include "test_util.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;
using zqtx_test::RunResult;
using zqtx_test::RunZqtx;

// Takes the first part by value, so the caller's bytes are left alone.
Bytes Cat(Bytes a, const Bytes &b) {
  for (uint8_t v : b) a.push_back(v);
  return a;
}

struct Row {
  const char *what;
  Bytes file;
  int status;
  // For a failing row this is the whole output; for status 0 it is only the start, because the
  // time that follows varies.
  std::string output;  // "%s" stands for the input path
};

// Writes each row's file, runs the program on it and compares. All rows share one input and one
// output path, so they depend on the cleanup at the end of the loop.
void RunRows(const std::vector<Row> &rows, bool decompress) {
  zqtx_test::TempDir dir;
  for (const Row &row : rows) {
    std::string in = dir.File("in"), out = dir.File("out");
    zqtx_test::WriteFile(in, row.file);
    RunResult r = RunZqtx({decompress ? "-d" : "-c", in, out});
    std::string expect = row.output;
    // Replaces every "%s". The path put in must not contain "%s" itself, or the loop would not
    // end.
    for (size_t p; (p = expect.find("%s")) != std::string::npos;) expect.replace(p, 2, in);
    EXPECT_EQ(r.status, row.status) << row.what;  // -1 would mean a crash
    if (row.status == 0) {
      // rfind with position 0 can only match at the start, so this is a test for a prefix.
      EXPECT_EQ(r.output.rfind(expect, 0), 0u) << row.what << "\n" << r.output;
      EXPECT_TRUE(zqtx_test::FileExists(out)) << row.what;
    } else {
      EXPECT_EQ(r.output, expect) << row.what;
      EXPECT_FALSE(zqtx_test::FileExists(out)) << row.what;
    }
    // An output left by a successful row would make the next failing row look as if it had written
    // one. Removing a file that does not exist is no error.
    std::filesystem::remove(out);
  }
}

TEST(HostileInput, DamagedContainers) {
  Bytes pixel_stream = {0x12, 0x34};
  Container yuv = Container::Header("Y   ", 8, 8, 0, 1, 1);
  // Built on a copy, so that yuv can begin other rows as well. This complete file is also cut at
  // 42 and 100 bytes below.
  Bytes good = Container(yuv).Data(pixel_stream).Tag("END ").b;
  Container big = Container::Header("Y   ", 65535, 65535, 0, 1, 0);
  // A bad file is named by its first four bytes, low byte first: "RIFF" gives 46464952. The short
  // files agree with a sum in which each missing byte adds -1 at its place: for "Z" alone, hex 5A
  // - 100 - 10000 - 1000000 is FEFEFF5A in 32 bits. The number after "decode" is not the data
  // length: 1024 bytes of data give 482, and an empty stream gives 4. The length 0xFFFFFFF0 would
  // wrap if added to a file position in 32 bits.
  std::vector<Row> rows = {
      {"empty file", {}, 1, "decode: bad file FEFEFEFF\n"},
      {"one byte", {'Z'}, 1, "decode: bad file FEFEFF5A\n"},
      {"three bytes", {'Z', 'Q', 'T'}, 1, "decode: bad file FF54515A\n"},
      {"bad magic", Container().Tag("RIFF").Tag("IMG ").b, 1, "decode: bad file 46464952\n"},
      {"magic only", Container().Tag("ZQTX").b, 1, "decode: unrecognized layout\n"},
      {"bad layout", Container().Tag("ZQTX").Tag("IMGX").Tag("END ").b, 1,
       "decode: unrecognized layout\n"},
      {"unknown encoding", Container().Tag("ZQTX").Tag("IMG ").Tag("enc ").Tag("DCTB").b, 1,
       "unknown encoding\n"},
      {"unknown colourspace", Container().Tag("ZQTX").Tag("IMG ").Tag("clrs").Tag("RGBA").b, 1,
       "unknown colorspace\n"},
      {"missing END", Container(yuv).Data(pixel_stream).b, 1,
       "decode: %s: file ends before its END tag\n"},
      {"cut inside a table", Bytes(good.begin(), good.begin() + 100), 1,
       "decode: %s: file ends before its END tag\n"},
      {"cut inside a tag", Bytes(good.begin(), good.begin() + 42), 1,
       "decode: %s: file ends before its END tag\n"},
      {"data length past the end", Cat(Container(yuv).Tag("data").U32(100).b, Bytes(50, 0)), 1,
       "decode: %s: data length 100 exceeds the 50 bytes left in the file\n"},
      {"data length near 2^32", Container(yuv).Tag("data").U32(0xFFFFFFF0u).Tag("END ").b, 1,
       "decode: %s: data length 4294967280 exceeds the 4 bytes left in the file\n"},
      {"no data chunk", Container(yuv).Tag("END ").b, 1,
       "decode: %s: the file holds no coded data\n"},
      {"twelve-byte file", Container().Tag("ZQTX").Tag("IMG ").Tag("END ").b, 1,
       "decode: %s: the file holds no coded data\n"},
      {"depth 17", Container(Container::Header("Y   ", 8, 8, 0, 1, 17)).Data({}).Tag("END ").b,
       1, "decode: bad bit depth 17 at position 0\n"},
      {"depth 255 in chroma",
       Container(Container::Header("YUV ", 8, 8, 0, 1, 3)).Tag("bbtc").Table8(255).Data({}).Tag("END ").b,
       1, "decode: bad bit depth 255 at position 64\n"},
      {"65535 x 65535 with a tiny stream", Container(big).Data({1}).Tag("END ").b, 1,
       "decode: %s: picture of 65535 x 65535 pixels is too large\n"},
      {"32768 x 32768 with a tiny stream",
       Container(Container::Header("Y   ", 32768, 32768, 0, 1, 0)).Data({1}).Tag("END ").b, 1,
       "decode: %s: picture of 32768 x 32768 pixels is too large\n"},
      {"steps of 0", Container(Container::Header("YUVA", 9, 9, 1, 0, 4)).Data(Bytes(400, 9)).Tag("END ").b,
       0, "decode 304 "},
      {"0 x 0 picture", Container(Container::Header("YUVA", 0, 0, 1, 1, 4)).Data({}).Tag("END ").b,
       0, "decode 4 "},
      // The last data chunk counts: its 64 bits in fresh contexts take 8 bytes.
      {"repeated and unknown tags",
       Cat(Container(yuv).Tag("abcd").Tag("size").U16(3).U16(3).Tag("\x01\x02\x03\x04").b,
           Container().Data({7}).Data(Bytes(8, 0x12)).Tag("END ").b),
       0, "decode 12 "},
      // Decoding a stream needs at most four bytes past its end; beyond that
      // the stream is damaged and nothing is made up.
      {"every depth 16 on a short stream",
       Container(Container::Header("YUVA", 16, 16, 0, 65535, 16)).Data({0xFF}).Tag("END ").b, 1,
       "decode: coded data ends early (data length 1)\n"},
      {"every depth 16 on a stream long enough",
       Container(Container::Header("YUVA", 16, 16, 0, 65535, 16)).Data(Bytes(1024, 0xFF)).Tag("END ").b,
       0, "decode 482 "},
      {"a two-byte stream for 64 fresh bits",
       Container(yuv).Data(pixel_stream).Tag("END ").b, 1,
       "decode: coded data ends early (data length 2)\n"},
      {"a flat 4096 x 4096 picture in an empty stream",
       Container(Container::Header("YUV ", 4096, 4096, 1, 1, 0)).Data({}).Tag("END ").b, 0,
       "decode 4 "},
  };
  RunRows(rows, true);
}

// The sample picture coded by the program, with its size tag edited: a
// picture far larger than its stream must fail at once, with nothing written.
TEST(HostileInput, PictureLargerThanItsStream) {
  zqtx_test::TempDir dir;
  const std::string sample = std::string(ZQTX_SAMPLES) + "/rose_crop.tga";
  const char *option_sets[][2] = {{"-ds", ""}, {"-nds", ""}, {"-nuva", ""}, {"-na", "-nds"}};
  std::vector<Row> rows;
  // Each set omits or keeps different planes, so the stream must be found too short for each kind
  // of picture.
  for (const auto &opts : option_sets) {
    std::string z = dir.File("sample.zqtx");
    std::vector<std::string> args = {"-c", sample, z, opts[0]};
    if (*opts[1]) args.push_back(opts[1]);
    RunResult enc = RunZqtx(args);
    ASSERT_EQ(enc.status, 0) << enc.output;
    Bytes file = zqtx_test::ReadFile(z);
    size_t size_at = std::search(file.begin(), file.end(), "size", &"size"[4]) - file.begin();
    size_t data_at = std::search(file.begin(), file.end(), "data", &"data"[4]) - file.begin();
    // A tag that is not in the file is reported at file.size() and stops the test here, before its
    // value bytes are read or changed.
    ASSERT_LT(size_at + 8, file.size());
    ASSERT_LT(data_at + 8, file.size());
    uint32_t len = 0;
    // The stream length follows the data tag in four bytes, low byte first. It is not edited, so
    // the error must quote this same number.
    for (int i = 0; i < 4; i++) len |= uint32_t(file[data_at + 4 + i]) << (8 * i);
    // 30000 x 30000 is 900 million pixels, below the 32768 x 32768 that is refused as too large,
    // so this row gets as far as the coded data. 4096 is a more ordinary size that must fail the
    // same way.
    for (int side : {30000, 4096}) {
      Bytes big = file;
      // Width and height follow the tag as 16-bit values, low byte first: 30000 is hex 7530,
      // stored as 30 75.
      for (size_t i : {size_at + 4, size_at + 6}) {
        big[i] = uint8_t(side);
        big[i + 1] = uint8_t(side >> 8);
      }
      std::string line = "decode: coded data ends early (data length " + std::to_string(len) + ")\n";
      if (sizeof(void *) < 8 && side == 30000) {
        // The 2 GB of coefficients that 30000 x 30000 pixels take may not
        // fit a 32-bit process: the refusal may be for memory, as early.
        zqtx_test::TempDir small;
        std::string in = small.File("in"), out = small.File("out");
        zqtx_test::WriteFile(in, big);
        RunResult r = RunZqtx({"-d", in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output == line ||
                    r.output.rfind("out of memory: 30000 x 30000 pixels need ", 0) == 0)
            << r.output;
        EXPECT_FALSE(zqtx_test::FileExists(out));
        // This case has been run here because two messages are allowed; RunRows accepts only one
        // exact text.
        continue;
      }
      rows.push_back({"sample at a larger size", big, 1, line});
    }
  }
  // The rows carry their own copies of the edited files, so they can run after the loop.
  RunRows(rows, true);

  // A large flat picture coded by the program takes a stream far smaller
  // than the picture, and it decodes.
  std::string flat = dir.File("flat.tga"), z = dir.File("flat.zqtx"), out = dir.File("flat_out.tga");
  // 2048 x 1024 pixels of four bytes are 8388608 bytes, all of one colour.
  Bytes px(size_t(2048) * 1024 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 40;
    px[i + 1] = 90;
    px[i + 2] = 200;
    px[i + 3] = 255;
  }
  zqtx_test::WriteFile(flat, zqtx_test::MakeTga(2048, 1024, 32, px));
  RunResult enc = RunZqtx({"-c", flat, z});
  ASSERT_EQ(enc.status, 0) << enc.output;
  // The limit is 8388608 / 200, about 41900 bytes. It shows that a small stream for a big picture
  // is legitimate, so a check on the ratio of the two sizes alone would be wrong.
  EXPECT_LT(zqtx_test::ReadFile(z).size(), px.size() / 200);
  RunResult dec = RunZqtx({"-d", z, out});
  EXPECT_EQ(dec.status, 0) << dec.output;
  EXPECT_EQ(dec.output.rfind("decode ", 0), 0u) << dec.output;
  EXPECT_TRUE(zqtx_test::FileExists(out));
}

TEST(HostileInput, DamagedTgaFiles) {
  const std::string kOnly = "Img_LoadTGA: only RGB(24)/RGBA(32) uncompressed images supported.\n";
  // The header alone, without pixels, to be cut short below.
  Bytes head = zqtx_test::MakeTga(3, 2, 24, {});
  // Header fields past the end of the file show up as 255, so the empty file reports 255 twice,
  // while the one cut at 10 bytes has lost only its depth. The type printed is that of the colour
  // map: the run-length row, with image type 10, still prints 0. In the ID row the first byte
  // announces 9 bytes and one follows the header. The largest size is 65535 * 16376 * 4 =
  // 4292804640, just under 2^32.
  std::vector<Row> rows = {
      {"empty", {}, 1, kOnly + "   bpp: 255, type: 255\n"},
      {"cut in the header", Bytes(head.begin(), head.begin() + 10), 1,
       kOnly + "   bpp: 255, type: 0\n"},
      {"cut in the ID", Bytes{9, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1}, 1,
       "Img_LoadTGA: %s: file ends inside its image ID\n"},
      {"cut in the pixels", zqtx_test::MakeTga(3, 2, 24, Bytes(17, 0)), 1,
       "Img_LoadTGA: %s: file ends inside its pixel data (17 of 18 bytes)\n"},
      {"run-length", zqtx_test::MakeTga(3, 2, 24, Bytes(18, 0), 0, 10), 1,
       kOnly + "   bpp: 24, type: 0\n"},
      {"colour map", zqtx_test::MakeTga(3, 2, 24, Bytes(18, 0), 0, 2, 1), 1,
       kOnly + "   bpp: 24, type: 1\n"},
      {"8 bits", zqtx_test::MakeTga(3, 2, 8, Bytes(6, 0)), 1, kOnly + "   bpp: 8, type: 0\n"},
      {"16 bits", zqtx_test::MakeTga(3, 2, 16, Bytes(12, 0)), 1, kOnly + "   bpp: 16, type: 0\n"},
      {"largest header", zqtx_test::MakeTga(65535, 65535, 24, Bytes(64, 0)), 1,
       "Img_LoadTGA: %s: picture of 65535 x 65535 pixels is too large\n"},
      {"largest that fits, truncated", zqtx_test::MakeTga(65535, 16376, 32, Bytes(64, 0)), 1,
       "Img_LoadTGA: %s: file ends inside its pixel data (64 of 4292804640 bytes)\n"},
      {"0 x 0", zqtx_test::MakeTga(0, 0, 32, {}), 0, "encode 0 "},
  };
  // TGA files are read when compressing, so these rows run with -c.
  RunRows(rows, false);
}

}  // namespace
