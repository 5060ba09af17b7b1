// zqtxinfo: the structure of files the library writes, tag by tag, and what
// it says about damaged ones, in text and JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "imageio/pictures/picture_fixtures.h"
#include "programs/common/codec.h"
#include "programs/common/run_program.h"
#include "test_util.h"

namespace {

using programs_test::LibraryEncode;
using programs_test::Result;
using programs_test::Settings;
using programs_test::Zqtxinfo;
using zqtx_test::Bytes;
using zqtx_test::TempDir;

// Both sides are odd, so halved chroma has to round up: 21 x 13 gives 11 x 7. The expected reports
// below spell these figures out as text, so a change here means changing those strings too.
const uint32_t kW = 21, kH = 13;

// Encodes the shared test picture with exact set, which gives a file without checksum tags: the
// coded stream is followed directly by two 'END ' tags, 8 bytes in all. The settings come by
// value, so the caller's copy keeps its own exact field. With the default settings the data tag
// stands at 704, its length at 708 and the stream at 712, and the tests below patch and cut at
// those offsets.
Bytes ExactFile(Settings s = Settings()) {
  s.exact = 1;
  return LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH, s);
}

// The (offset, tag) rows of the text report's tag list.
std::vector<std::pair<size_t, std::string>> TagRows(const std::string &text) {
  std::vector<std::pair<size_t, std::string>> rows;
  size_t at = text.find("  Tags:\n");
  // A report without a tag list gives no rows, so a comparison or a size check in the caller fails
  // instead of the parsing.
  if (at == std::string::npos) return rows;
  std::string rest = text.substr(at);
  size_t line_start = rest.find('\n', rest.find('\n') + 1) + 1;  // past the column heads
  while (line_start < rest.size()) {
    size_t end = rest.find('\n', line_start);
    std::string line = rest.substr(line_start, end - line_start);
    size_t offset;
    char tag[16];
    // The scan set takes up to four characters other than a quote, blanks included, so 'END '
    // keeps its trailing space and two-letter tags such as 'zh' fit as well. The first line that
    // does not have this shape ends the list.
    if (sscanf(line.c_str(), " %zu '%4[^']'", &offset, tag) != 2) break;
    rows.push_back({offset, tag});
    line_start = end + 1;
  }
  return rows;
}

// Reads four bytes, lowest first: 0x10 0x02 0x00 0x00 gives 528. Each byte is widened before its
// shift, as a byte of 0x80 or more moved up by 24 would not fit a signed int. There is no bounds
// check: at + 3 must lie inside the file.
uint32_t Le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Zqtxinfo, EveryTagInOrderWithItsOffset) {
  TempDir dir;
  struct Case {
    Settings s;
    // The offsets add up from the chunk sizes: 'qtab' at 40 takes 4 bytes of tag and 128 of table,
    // so 'cbty' is at 172, and 'bbty' at 304 with 64 bytes of table ends at 372. A file with
    // chroma has three more tables there, which move the data tag from 372 to 704.
    std::vector<std::pair<size_t, std::string>> head;
    // Offset of the data tag itself: the stream's length is 4 bytes further on and the stream 8.
    size_t data_at;
    std::string space, chroma;
  } cases[] = {
      {Settings(),
       {{0, "ZQTX"}, {4, "IMG "}, {8, "enc "}, {16, "clrs"}, {24, "flag"}, {32, "size"}, {40, "qtab"},
        {172, "cbty"}, {304, "bbty"}, {372, "qtuv"}, {504, "cbtc"}, {636, "bbtc"}, {704, "data"}},
       704, "YUVA (luma, two chroma planes, alpha)", "  Chroma:        halved, 11 x 7\n"},
      {Settings{85, 1, 0, 0, 0},
       {{0, "ZQTX"}, {4, "IMG "}, {8, "enc "}, {16, "clrs"}, {24, "flag"}, {32, "size"}, {40, "qtab"},
        {172, "cbty"}, {304, "bbty"}, {372, "data"}},
       372, "Y (luma)", ""},
  };
  for (const Case &c : cases) {
    Bytes f = ExactFile(c.s);
    zqtx_test::WriteFile(dir.File("a.zqtx"), f);
    Result r = Zqtxinfo({dir.File("a.zqtx")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string text = r.Out();
    // The stream's length depends on the encoder, so it is read from the file and not fixed here.
    // The closing tag's place follows from it: data tag, length field, then n bytes.
    uint32_t n = Le32(f, c.data_at + 4);
    auto want = c.head;
    want.push_back({c.data_at + 8 + n, "END "});
    // Whole lists are compared, so an extra row fails too. The list has to stop at the first 'END
    // ', though the file holds a second one.
    EXPECT_EQ(TagRows(text), want) << text;
    EXPECT_NE(text.find("  Picture:       21 x 13 pixels\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Colour space:  " + c.space + "\n"), std::string::npos) << text;
    if (!c.chroma.empty()) {
      EXPECT_NE(text.find(c.chroma), std::string::npos) << text;
    }
    char stream[128];
    // Bits per pixel count the stream alone, not headers and tables, over 21 * 13 = 273 pixels: a
    // stream of 273 bytes would show as 8.000.
    snprintf(stream, sizeof stream, "  Coded stream:  %u bytes at byte %zu, %.3f bits per pixel", n,
             c.data_at + 8, 8.0 * n / (kW * kH));
    EXPECT_NE(text.find(stream), std::string::npos) << text;
    EXPECT_NE(text.find("  Luma tables:   steps DC "), std::string::npos);
    // Compares two truths: the chroma tables must be reported when the file has chroma and must be
    // absent when it has none.
    EXPECT_EQ(text.find("Chroma tables") != std::string::npos, !c.chroma.empty());
    // The writer's second 'END ' is in every file: not called out.
    EXPECT_EQ(text.find("After the end"), std::string::npos) << text;
  }
}

TEST(Zqtxinfo, JsonForScripts) {
  TempDir dir;
  Bytes f = ExactFile();
  zqtx_test::WriteFile(dir.File("a.zqtx"), f);
  // The same file is named twice, which is enough to see how the array separates its objects.
  Result r = Zqtxinfo({"--json", dir.File("a.zqtx"), dir.File("a.zqtx")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string j = r.Out();
  // rfind with position 0 tests for a prefix: it returns 0 when the output starts with this text.
  // That pins the order of the keys up to coded_offset and leaves what follows free.
  EXPECT_EQ(j.rfind("[\n{\"file\":\"" + dir.File("a.zqtx") + "\",\"file_bytes\":" + std::to_string(f.size()) +
                        ",\"sound\":true,\"width\":21,\"height\":13,\"colour_space\":\"YUVA\",\"chroma\":true,"
                        "\"alpha\":true,\"chroma_halved\":true,\"option_word\":1,\"coded_bytes\":" +
                        std::to_string(Le32(f, 708)) + ",\"coded_offset\":712,",
                    0),
            0u)
      << j;
  // The size given for the data tag includes its 4-byte length field, hence 4 more than
  // coded_bytes.
  EXPECT_NE(j.find("{\"offset\":704,\"tag\":\"data\",\"bytes\":" + std::to_string(4 + Le32(f, 708))),
            std::string::npos);
  EXPECT_EQ(j.substr(j.size() - 4), "}\n]\n");
  // Two objects for two files.
  EXPECT_NE(j.find("},\n{\"file\":"), std::string::npos);
}

// Each damage: the file, the byte the report names, and the words it uses.
TEST(Zqtxinfo, DamagedFilesSayWhatAndWhere) {
  TempDir dir;
  const Bytes good = ExactFile();
  const uint32_t n = Le32(good, 708);
  // Overwrites bytes in place, so the file keeps its length and later offsets still hold. The
  // replacement must fit inside the file from that offset on.
  auto with = [&](size_t at, const std::string &bytes) {
    Bytes b = good;
    memcpy(&b[at], bytes.data(), bytes.size());
    return b;
  };
  // The length is raised by 100 with the stream left as it was. What remains after the length
  // field is the n stream bytes and two end tags, hence the n + 8 in the expected message.
  Bytes long_data = good;
  uint32_t too_long = n + 100;
  memcpy(&long_data[708], &too_long, 4);
  // 304 is the 'bbty' tag and its table starts at 308, so position 5 is byte 313, the offset that
  // the report must name. 17 is one past the limit of 16.
  Bytes deep = good;
  deep[304 + 4 + 5] = 17;
  // Keeps the tables and puts an end tag where the data tag was, so the report points at 704,
  // where the end came without a stream.
  Bytes no_data(good.begin(), good.begin() + 704);
  fixtures::Append(&no_data, "END ");
  struct Case {
    const char *what;
    Bytes file;
    size_t offset;
    std::string says;
  } cases[] = {
      {"magic", with(0, "RIFF"), 0, "not a ZQTX file: it starts with 'RIFF', not 'ZQTX'"},
      {"short", Bytes{'Z', 'Q'}, 0, "not a ZQTX file: it is only 2 bytes long"},
      {"layout", with(4, "IMGX"), 4, "unknown layout 'IMGX'"},
      {"encoding", with(12, "DCTB"), 12, "unknown encoding 'DCTB' (the decoder knows 'DCTA')"},
      {"colour space", with(20, "RGBA"), 20, "unknown colour space 'RGBA'"},
      {"cut in a table", Bytes(good.begin(), good.begin() + 100), 40,
       "the file ends inside the 'qtab' chunk: it needs 128 bytes after its tag, 56 are left"},
      {"cut in the stream", Bytes(good.begin(), good.begin() + 712 + n / 2), 708,
       "the coded stream's length " + std::to_string(n) + " exceeds the " + std::to_string(n / 2) +
           " bytes left in the file"},
      {"stream length", long_data, 708, "exceeds the " + std::to_string(n + 8) + " bytes left"},
      {"no end", Bytes(good.begin(), good.end() - 8), 712 + n, "the file ends without an END tag"},
      {"bit depth", deep, 313, "bit depth 17 at luma position 5 is beyond the coder's 16"},
      {"no stream", no_data, 704, "the file holds no coded stream (no data tag)"},
  };
  for (const Case &c : cases) {
    zqtx_test::WriteFile(dir.File("bad.zqtx"), c.file);
    Result r = Zqtxinfo({dir.File("bad.zqtx")});
    EXPECT_EQ(r.status, 1) << c.what;
    std::string at = "damaged at byte " + std::to_string(c.offset) + ": ";
    // The error line must start with program, file and offset, while the words are searched for
    // further on, as some cases give just part of the message.
    EXPECT_EQ(r.err.rfind("zqtxinfo: " + dir.File("bad.zqtx") + ": " + at, 0), 0u) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.Out().find("  Damaged at byte " + std::to_string(c.offset) + ": "), std::string::npos) << c.what;
    // A stream that is not all there gets no stream line.
    if (c.offset >= 708) {
      // Cases at 708 have a wrong length or a cut stream, so no stream line may appear. The "no
      // end" case is at 712 + n, the very end of its file: its stream is whole and the line must
      // be there. Damage before 708 is not checked for this.
      EXPECT_EQ(r.Out().find("Coded stream:") != std::string::npos, c.offset >= 712 + n) << c.what;
    }
    // JSON has to name the same byte as the text report, and the exit status must not depend on
    // the format.
    Result j = Zqtxinfo({"--json", dir.File("bad.zqtx")});
    EXPECT_EQ(j.status, 1);
    EXPECT_NE(j.Out().find("\"problem\":{\"offset\":" + std::to_string(c.offset) + ","), std::string::npos)
        << c.what << ": " << j.Out();
  }
}

// The library's own files carry the stream's Adler-32 in two tags; one
// damaged byte of the stream is found, and a file with one half is sound.
TEST(Zqtxinfo, TheStreamChecksumIsChecked) {
  TempDir dir;
  Bytes f = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  // The two halves stand just before the file's checksum and the two end tags.
  size_t end = f.size() - 16;
  // Each half is a 4-byte tag: two letters, then 16 bits of the sum. These checks make sure the
  // offsets counted back from the end meet the tags before the sum is taken from them.
  ASSERT_EQ(f[end - 8], 'z');
  ASSERT_EQ(f[end - 7], 'h');
  ASSERT_EQ(f[end - 4], 'z');
  ASSERT_EQ(f[end - 3], 'l');
  // The high half comes first, but each half has its low byte first: 'z' 'h' 0x34 0x12 and 'z' 'l'
  // 0x78 0x56 make 0x12345678.
  uint32_t sum = uint32_t(f[end - 6] | f[end - 5] << 8) << 16 | uint32_t(f[end - 2] | f[end - 1] << 8);
  zqtx_test::WriteFile(dir.File("a.zqtx"), f);
  Result r = Zqtxinfo({dir.File("a.zqtx")});
  EXPECT_EQ(r.status, 0) << r.err;
  char line[96];
  snprintf(line, sizeof line, "  Checksum:      0x%08X (Adler-32 of the stream), matches\n", sum);
  EXPECT_NE(r.Out().find(line), std::string::npos) << r.Out();
  auto rows = TagRows(r.Out());
  ASSERT_GE(rows.size(), 5u);
  // Counted from the back, the last row is the first 'END ' at end + 8. The four checksum tags
  // come just before it, the stream's pair and then the file's.
  EXPECT_EQ(rows[rows.size() - 5], (std::pair<size_t, std::string>{end - 8, "zh"}));
  EXPECT_EQ(rows[rows.size() - 4], (std::pair<size_t, std::string>{end - 4, "zl"}));
  EXPECT_EQ(rows[rows.size() - 3], (std::pair<size_t, std::string>{end, "zH"}));
  EXPECT_EQ(rows[rows.size() - 2], (std::pair<size_t, std::string>{end + 4, "zL"}));

  // Which stream byte does not matter to the sum's check.
  Bytes bad = f;
  // The stream starts after the "data" tag and its length: at 712 when the
  // file has chroma tables, at 380 when not.
  size_t data_at = f[22] == 'V' ? 712 : 380;
  ASSERT_EQ(std::string(f.begin() + long(data_at) - 8, f.begin() + long(data_at) - 4), "data");
  // An exclusive or changes the byte whatever the encoder put there, while storing a fixed value
  // might leave it as it was.
  bad[data_at + 3] ^= 0x10;
  zqtx_test::WriteFile(dir.File("bad.zqtx"), bad);
  r = Zqtxinfo({dir.File("bad.zqtx")});
  EXPECT_EQ(r.status, 1);
  // The report names the start of the stream and not the changed byte: a sum over the whole stream
  // tells that something differs, not where.
  EXPECT_NE(r.err.find("damaged at byte " + std::to_string(data_at) +
                       ": the coded stream is damaged: its checksum is 0x"), std::string::npos)
      << r.err;
  snprintf(line, sizeof line, ", the file says 0x%08X\n", sum);
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  // What the tags say is still shown for the damaged file.
  EXPECT_NE(r.Out().find("  Picture:       21 x 13 pixels\n"), std::string::npos) << r.Out();
  EXPECT_EQ(r.Out().find("  Checksum:"), std::string::npos);
  Result j = Zqtxinfo({"--json", dir.File("bad.zqtx")});
  // JSON gives the sum as a decimal number, where the text report has eight hex digits.
  EXPECT_NE(j.Out().find("\"stream_checksum\":{\"file\":" + std::to_string(sum) + ","), std::string::npos);
  EXPECT_NE(j.Out().find("\"matches\":false"), std::string::npos);

  // Without the low half the sum cannot be checked, and it is said so; the
  // stream is still decoded, which finds this damage all the same.
  for (bool damaged : {false, true}) {
    const Bytes &from = damaged ? bad : f;
    // The cut at end - 4 keeps the high half and drops the low one along with both tags of the
    // file's checksum. If those stayed, they could reveal the damage before decoding had to.
    Bytes half(from.begin(), from.begin() + long(end - 4));
    fixtures::Append(&half, "END END ");
    zqtx_test::WriteFile(dir.File("half.zqtx"), half);
    r = Zqtxinfo({dir.File("half.zqtx")});
    EXPECT_EQ(r.status, damaged ? 1 : 0) << r.err;
    EXPECT_NE(r.Out().find("only one half present"), std::string::npos);
    if (damaged) {
      EXPECT_NE(r.err.find("damaged at byte " + std::to_string(data_at) +
                           ": the picture does not decode"),
                std::string::npos)
          << r.err;
    }
  }
}

// A file without checksums (the bytes zqtx -c writes) whose stream is
// damaged: only decoding shows it, and zqtxinfo does decode.
TEST(Zqtxinfo, AStreamThatDoesNotDecodeIsDamage) {
  TempDir dir;
  Bytes good = ExactFile();
  zqtx_test::WriteFile(dir.File("good.zqtx"), good);
  EXPECT_EQ(Zqtxinfo({dir.File("good.zqtx")}).status, 0);
  Bytes bad = good;
  // The last 8 bytes are the end tags, so these two changes fall 12 and 22 bytes before the end of
  // the stream. Header, tables and tags stay intact, which leaves decoding as the one thing that
  // can fail.
  size_t n = bad.size();
  bad[n - 20] ^= 0xFF;
  bad[n - 30] ^= 0x55;
  zqtx_test::WriteFile(dir.File("bad.zqtx"), bad);
  Result r = Zqtxinfo({dir.File("bad.zqtx")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the picture does not decode: "), std::string::npos) << r.err;
}

// What the decoder passes over is listed and is no damage.
TEST(Zqtxinfo, UnknownTagsAndASingleEndAreSound) {
  TempDir dir;
  Bytes good = ExactFile();
  Bytes extra(good.begin(), good.begin() + 704);
  fixtures::Append(&extra, "xtra");
  // The four letters have no length or content after them, so the data tag moves from 704 to 708.
  // Leaving out the last 4 bytes removes the second end tag.
  extra.insert(extra.end(), good.begin() + 704, good.end() - 4);  // and one END only
  zqtx_test::WriteFile(dir.File("x.zqtx"), extra);
  Result r = Zqtxinfo({dir.File("x.zqtx")});
  EXPECT_EQ(r.status, 0) << r.err;
  auto rows = TagRows(r.Out());
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], (std::pair<size_t, std::string>{704, "xtra"}));
  EXPECT_EQ(rows[rows.size() - 2], (std::pair<size_t, std::string>{708, "data"}));
  EXPECT_NE(r.Out().find("unknown tag, passed over"), std::string::npos);
  EXPECT_EQ(r.Out().find("After the end"), std::string::npos);
}

TEST(Zqtxinfo, SeveralFilesAndTheCommandLine) {
  TempDir dir;
  zqtx_test::WriteFile(dir.File("good.zqtx"), ExactFile());
  // The magic alone: it passes the first check but has no layout tag or picture.
  zqtx_test::WriteFile(dir.File("bad.zqtx"), Bytes{'Z', 'Q', 'T', 'X'});
  // A damaged file and a missing one must not stop the run: each existing file gets its own
  // report, and the status is 1 if one of the files fails.
  Result r = Zqtxinfo({dir.File("good.zqtx"), dir.File("bad.zqtx"), dir.File("none.zqtx")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.Out().find("File: " + dir.File("good.zqtx") + "\n"), std::string::npos);
  EXPECT_NE(r.Out().find("File: " + dir.File("bad.zqtx") + "\n"), std::string::npos);
  EXPECT_NE(r.err.find("zqtxinfo: " + dir.File("none.zqtx") + ": cannot open: No such file or directory\n"),
            std::string::npos) << r.err;
  Bytes f = ExactFile();
  // A lone dash reads the file from standard input, which the second argument supplies.
  Result s = Zqtxinfo({"-"}, &f);
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.Out().find("File: standard input\n"), std::string::npos);
  // --quiet prints nothing at all, damage and unreadable files included: the
  // status alone answers.
  const struct {
    std::vector<std::string> files;
    int status;
  } quiet[] = {
      {{"good.zqtx"}, 0}, {{"bad.zqtx"}, 1}, {{"none.zqtx"}, 1}, {{"good.zqtx", "bad.zqtx"}, 1},
  };
  for (const auto &c : quiet) {
    for (bool json : {false, true}) {
      std::vector<std::string> a = {"--quiet"};
      if (json) a.push_back("--json");
      // With --json too, not even the brackets of an empty array may be printed.
      for (const std::string &f : c.files) a.push_back(dir.File(f));
      Result q = Zqtxinfo(a);
      EXPECT_EQ(q.status, c.status) << c.files.back();
      EXPECT_TRUE(q.out.empty()) << c.files.back() << ": " << q.Out();
      EXPECT_EQ(q.err, "") << c.files.back();
    }
  }

  // A command line that cannot be used, with no file or with an unknown option, exits with 2,
  // which scripts can tell from the 1 for a bad file.
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"-x", "a"}}) {
    Result u = Zqtxinfo(args);
    EXPECT_EQ(u.status, 2);
    EXPECT_NE(u.err.find("Try 'zqtxinfo --help' for more information.\n"), std::string::npos);
  }
  EXPECT_EQ(Zqtxinfo({"--help"}).Out().rfind("Usage: zqtxinfo [options] FILE...\n", 0), 0u);
  // The expected text stops before the library's version, so a new library release does not break
  // the test.
  EXPECT_EQ(Zqtxinfo({"--version"}).Out().rfind("zqtxinfo 1.0.0 (zqtx library ", 0), 0u);
}

// The whole file's checksum: damage anywhere before it (here the header,
// which the stream's sum does not cover) makes zqtxinfo say so and exit 1;
// a file without checksums (the bytes zqtx -c writes) says it has none.
TEST(Zqtxinfo, TheFileChecksumCoversTheHeaderAndNoChecksumIsSaid) {
  TempDir dir;
  Bytes f = LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH);
  // Both tags of the file's sum and the two end tags take 16 bytes. This offset is also the number
  // of bytes that the sum covers, since it covers what stands before its own first tag.
  const size_t sum_at = f.size() - 16;
  ASSERT_EQ(f[sum_at + 1], 'H');
  uint32_t sum = uint32_t(f[sum_at + 2] | f[sum_at + 3] << 8) << 16 |
                 uint32_t(f[sum_at + 6] | f[sum_at + 7] << 8);
  zqtx_test::WriteFile(dir.File("a.zqtx"), f);
  Result r = Zqtxinfo({dir.File("a.zqtx")});
  EXPECT_EQ(r.status, 0) << r.err;
  char line[128];
  snprintf(line, sizeof line,
           "  File checksum: 0x%08X (Adler-32 of the %zu bytes before it), matches\n", sum, sum_at);
  EXPECT_NE(r.Out().find(line), std::string::npos) << r.Out();

  struct Case {
    const char *what;
    size_t at;
  } cases[] = {{"a quantiser step", 45}, {"the width", 36}, {"the option word", 28}};
  for (const Case &c : cases) {
    Bytes bad = f;
    bad[c.at] ^= 0x01;
    zqtx_test::WriteFile(dir.File("bad.zqtx"), bad);
    for (bool json : {false, true}) {
      r = json ? Zqtxinfo({"--json", dir.File("bad.zqtx")}) : Zqtxinfo({dir.File("bad.zqtx")});
      EXPECT_EQ(r.status, 1) << c.what;
      // The message gives the length covered and not a damaged byte, as the sum cannot tell which
      // of those bytes changed.
      EXPECT_NE(r.err.find("the file is damaged: the checksum of its first " +
                           std::to_string(sum_at) + " bytes is 0x"),
                std::string::npos)
          << c.what << ": " << r.err;
      if (json) {
        EXPECT_NE(r.Out().find("\"file_checksum\":{\"file\":" + std::to_string(sum) + ","),
                  std::string::npos)
            << r.Out();
        EXPECT_NE(r.Out().find("\"matches\":false"), std::string::npos) << r.Out();
      }
    }
  }

  programs_test::Settings exact_settings;
  exact_settings.exact = 1;
  Bytes exact = programs_test::LibraryEncode(fixtures::TestRgba(kW, kH, true), kW, kH,
                                             exact_settings);
  zqtx_test::WriteFile(dir.File("exact.zqtx"), exact);
  r = Zqtxinfo({dir.File("exact.zqtx")});
  EXPECT_EQ(r.status, 0) << r.err;
  // A file without checksums is sound, with status 0, but the report has to say that damage could
  // go unnoticed.
  EXPECT_NE(r.Out().find("  Checksum:      no checksum: damage to this file can decode unseen\n"),
            std::string::npos)
      << r.Out();
  r = Zqtxinfo({"--json", dir.File("exact.zqtx")});
  EXPECT_NE(r.Out().find("\"checksum\":false"), std::string::npos) << r.Out();
}

}  // namespace
