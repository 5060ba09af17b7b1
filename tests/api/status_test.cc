// Every way a caller or a file can make a call fail: the status, the line in
// zqtx_error, nothing printed, and no result left in the out parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "api/api_test_util.h"
#include "formats/container_builder.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::Container;

// What a failed call left behind.
struct Outcome {
  zqtx_status status = ZQTX_OK;
  zqtx_error err = {};
  bool outputs_clear = false;  // every out parameter NULL or 0, the caller's buffer untouched
  std::string printed;         // standard output and standard error
};

// The call is stored as a closure, so building a table runs nothing; Check runs it while the
// output is captured.
struct Row {
  const char *what;
  zqtx_status want;
  std::string line;  // the start of err.message; "%s" stands for the name passed
  std::function<Outcome()> call;
};

// Runs each row and compares the status, the error record, the out parameters, the printed output
// and the start of the message.
void Check(const std::vector<Row> &rows) {
  for (const Row &row : rows) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o = row.call();
    // Fetching the text also ends the capture. It has to happen before the first expectation, or a
    // failure's own report would be swallowed.
    o.printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.status, row.want) << row.what << ": " << o.err.message;
    // The record must carry the same status as the return value.
    EXPECT_EQ(o.err.status, o.status) << row.what;
    EXPECT_TRUE(o.outputs_clear) << row.what;
    EXPECT_EQ(o.printed, "") << row.what;
    std::string line = row.line;
    // The loop ends because the replacement holds no "%s" itself. The name must match the one the
    // calls pass.
    for (size_t p; (p = line.find("%s")) != std::string::npos;) line.replace(p, 2, "pic.zqtx");
    // rfind from position 0 can only match at the very start, so this is a prefix test. A row's
    // line may therefore stop before a number it does not want to pin down.
    EXPECT_EQ(std::string(o.err.message).rfind(line, 0), 0u)
        << row.what << ": \"" << o.err.message << "\"";
  }
}

// 16384 bytes of one value, enough for the small pictures here but far less than the oversized
// ones claim: a row of 65536 pixels alone is 262144 bytes. Those calls must be refused before a
// pixel is read.
const Bytes kPixels(64 * 64 * 4, 0x80);

zqtx_encode_options Defaults() {
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  return o;
}

// Calls the full encode function with stale outputs and records whether it cleared them. The two
// flags replace an out pointer by null, and an output that was not passed counts as clear.
Outcome Encode(const uint8_t *rgba, uint32_t w, uint32_t h, ptrdiff_t stride,
               const zqtx_encode_options *o, bool give_out = true, bool give_size = true) {
  Outcome r;
  uint8_t *out = reinterpret_cast<uint8_t *>(&r);  // stale values the call must clear
  size_t size = 12345;
  zqtx_stats st;
  // A pattern other than zero, so that the zeros checked below must have been written by the call.
  memset(&st, 0x55, sizeof st);
  r.status = zqtx_encode_rgba_ex(rgba, w, h, stride, o, give_out ? &out : nullptr,
                                 give_size ? &size : nullptr, &st, &r.err);
  // Only meaningful for refused calls: after a success the output is set and this is false.
  r.outputs_clear = (!give_out || out == nullptr) && (!give_size || size == 0) &&
                    st.coder_done == 0 && st.coded_bytes == 0 && st.file_bytes == 0;
  if (r.status == ZQTX_OK) zqtx_free(out);
  return r;
}

// Each row breaks one argument or option and expects the message to name it.
TEST(ApiStatus, BadEncodeArguments) {
  // Starts from the defaults and applies one change, so nothing but the field under test can cause
  // the refusal.
  auto with = [](std::function<void(zqtx_encode_options &)> f) {
    zqtx_encode_options o = Defaults();
    f(o);
    return o;
  };
  const uint8_t *px = kPixels.data();
  // Eight pixels need 32 bytes a row, so 31 is one short, and the message gives the distance
  // without its sign. PTRDIFF_MIN is listed since it has no positive counterpart. Three rows
  // PTRDIFF_MAX / 2 apart start up to PTRDIFF_MAX - 1 bytes apart, and the last row's 32 bytes
  // pass the limit. Eight rows of 32 bytes starting 100 below UINTPTR_MAX would wrap round. The
  // options are built inside the closures, so the pointer passed lives as long as the call.
  std::vector<Row> rows = {
      {"no out pointer", ZQTX_ERROR_INVALID_ARGUMENT, "encode: no place",
       [=] { return Encode(px, 8, 8, 32, nullptr, false, true); }},
      {"no size pointer", ZQTX_ERROR_INVALID_ARGUMENT, "encode: no place",
       [=] { return Encode(px, 8, 8, 32, nullptr, true, false); }},
      {"no pixels", ZQTX_ERROR_INVALID_ARGUMENT, "encode: no pixels",
       [=] { return Encode(nullptr, 8, 8, 32, nullptr); }},
      {"stride one byte short", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows 31 bytes apart",
       [=] { return Encode(px, 8, 8, 31, nullptr); }},
      {"negative stride one byte short", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows 31 bytes apart",
       [=] { return Encode(px, 8, 8, -31, nullptr); }},
      {"stride PTRDIFF_MIN", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows",
       [=] { return Encode(px, 8, 2, PTRDIFF_MIN, nullptr); }},
      {"rows that overflow memory", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows",
       [=] { return Encode(px, 8, 8, PTRDIFF_MAX / 2, nullptr); }},
      // Three rows PTRDIFF_MAX / 2 apart span more than any object can.
      {"rows beyond PTRDIFF_MAX", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows",
       [=] { return Encode(px, 8, 3, PTRDIFF_MAX / 2, nullptr); }},
      {"rows beyond PTRDIFF_MAX, bottom first", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows",
       [=] { return Encode(px, 8, 3, -(PTRDIFF_MAX / 2), nullptr); }},
      {"rows past the top of the address space", ZQTX_ERROR_INVALID_ARGUMENT, "encode: rows",
       [=] { return Encode(reinterpret_cast<const uint8_t *>(UINTPTR_MAX - 100), 8, 8, 32, nullptr); }},
      {"quality below 0", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: quality",
       [=] { auto o = with([](auto &o) { o.quality = -0.01; }); return Encode(px, 8, 8, 32, &o); }},
      {"quality above 100", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: quality",
       [=] { auto o = with([](auto &o) { o.quality = 100.5; }); return Encode(px, 8, 8, 32, &o); }},
      {"quality NaN", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: quality",
       [=] { auto o = with([](auto &o) { o.quality = std::nanf(""); }); return Encode(px, 8, 8, 32, &o); }},
      {"downsample 2", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: downsample_chroma",
       [=] { auto o = with([](auto &o) { o.downsample_chroma = 2; }); return Encode(px, 8, 8, 32, &o); }},
      {"downsample -2", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: downsample_chroma",
       [=] { auto o = with([](auto &o) { o.downsample_chroma = -2; }); return Encode(px, 8, 8, 32, &o); }},
      {"keep_alpha -1", ZQTX_ERROR_INVALID_ARGUMENT, "encode options:",
       [=] { auto o = with([](auto &o) { o.keep_alpha = -1; }); return Encode(px, 8, 8, 32, &o); }},
      {"exact 7", ZQTX_ERROR_INVALID_ARGUMENT, "encode options:",
       [=] { auto o = with([](auto &o) { o.exact = 7; }); return Encode(px, 8, 8, 32, &o); }},
      {"threads -1", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: threads -1",
       [=] { auto o = with([](auto &o) { o.threads = -1; }); return Encode(px, 8, 8, 32, &o); }},
      {"tune 2", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: tune 2",
       [=] { auto o = with([](auto &o) { o.tune = 2; }); return Encode(px, 8, 8, 32, &o); }},
      {"tune -1", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: tune -1",
       [=] { auto o = with([](auto &o) { o.tune = -1; }); return Encode(px, 8, 8, 32, &o); }},
      {"tune 2 on the exact path", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: tune 2",
       [=] { auto o = with([](auto &o) { o.tune = 2; o.exact = 1; }); return Encode(px, 8, 8, 32, &o); }},
      {"a reserved field set", ZQTX_ERROR_INVALID_ARGUMENT, "encode options: the reserved",
       [=] { auto o = with([](auto &o) { o.reserved[14] = 1; }); return Encode(px, 8, 8, 32, &o); }},
      {"65536 wide", ZQTX_ERROR_TOO_LARGE, "encode: picture of 65536 x 1 pixels is too large",
       [=] { return Encode(px, 65536, 1, 65536 * 4, nullptr); }},
      {"65536 high", ZQTX_ERROR_TOO_LARGE, "encode: picture of 1 x 65536 pixels",
       [=] { return Encode(px, 1, 65536, 4, nullptr); }},
      {"beyond the size rule", ZQTX_ERROR_TOO_LARGE, "encode: picture of 32768 x 32761 pixels",
       [=] { return Encode(px, 32768, 32761, 32768 * 4, nullptr); }},
  };
  Check(rows);
  // The simple call takes an unsigned stride: one beyond PTRDIFF_MAX is refused.
  uint8_t *out = reinterpret_cast<uint8_t *>(&rows);  // stale
  size_t size = 1;
  // Converted to a signed distance this value would turn negative and look like a bottom first
  // picture, so it has to be refused while still unsigned.
  EXPECT_EQ(zqtx_encode_rgba(kPixels.data(), 8, 8, size_t(PTRDIFF_MAX) + 1, nullptr, &out, &size),
            ZQTX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
}

// A small good file to damage (the encoder's own, with the stream's checksum
// before its two end tags, or exactly the program's, without), and the
// damaged files a decoder meets.
Bytes GoodFile(int exact = 0) {
  // DamagedFiles cuts and flips at fixed offsets from both ends of this file, so a change to the
  // picture or the options here may move its damage to another part.
  zqtx_test::TopFirst p = zqtx_test::SyntheticPicture(16, 16, true);
  zqtx_encode_options o = Defaults();
  o.exact = exact;
  return zqtx_test::ApiEncode(p, &o);
}

// Takes the file by value, so the caller's copy stays good. The exclusive or flips a single bit,
// so the byte is certain to change. The offset must lie inside the file.
Bytes Flipped(Bytes file, size_t at) {
  file[at] ^= 0x10;
  return file;
}

// One damaged file with all that is expected of it. Where header is false, zqtx_get_info must
// succeed on the file although decoding fails.
struct Damaged {
  const char *what;
  Bytes file;
  zqtx_status want;
  std::string line;
  bool header = true;  // zqtx_get_info, which reads the header alone, sees it too
  // The fault's detail and its numbers; kAny where the number is the file's
  // own (a checksum).
  zqtx_detail detail = ZQTX_DETAIL_NONE;
  // Compared with the first two numbers of the error record. Left at 0 they are still checked, so
  // a fault without numbers must report zeros.
  uint32_t v0 = 0, v1 = 0;
};
// Marks a number that is not compared, so a row cannot ask for exactly this value.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// Builds the whole list anew on each call, so a caller's closures must copy what they need from
// it.
std::vector<Damaged> DamagedFiles() {
  // The two differ at the end: the first carries checksums, the second does not, which changes how
  // far a cut must reach to hit the stream.
  Bytes good = GoodFile(), exact = GoodFile(1);
  // A valid 8 x 8 header that several rows below extend, each from its own copy.
  Container y = Container::Header("Y   ", 8, 8, 0, 1, 1);
  // Tags are reported as numbers with the first byte lowest: "RIFF" is 52 49 46 46 in hex and
  // gives 0x46464952. In the good file the byte 25 from the end is the stream's, 22 the stream
  // checksum's and 14 the file checksum's. Without checksums, cutting 9 bytes takes the two 4 byte
  // end tags and one byte of the stream. A data length of 0xFFFFFFF0 is 4294967280, and the 4
  // bytes left are the end tag.
  return {
      {"empty", {}, ZQTX_ERROR_NOT_ZQTX, "%s: not a ZQTX file (only 0 bytes long)", true,
       ZQTX_DETAIL_MAGIC, 0xFEFEFEFFu},
      {"three bytes", {'Z', 'Q', 'T'}, ZQTX_ERROR_NOT_ZQTX, "%s: not a ZQTX file (only 3 bytes long)",
       true, ZQTX_DETAIL_MAGIC, 0xFF54515Au},
      {"bad magic", Container().Tag("RIFF").Tag("IMG ").b, ZQTX_ERROR_NOT_ZQTX,
       "%s: not a ZQTX file", true, ZQTX_DETAIL_MAGIC, 0x46464952u},
      {"bad layout", Container().Tag("ZQTX").Tag("IMGX").Tag("END ").b, ZQTX_ERROR_UNSUPPORTED,
       "%s: a ZQTX layout this library does not read (not IMG)", true, ZQTX_DETAIL_LAYOUT,
       0x58474D49u},
      {"unknown encoding", Container().Tag("ZQTX").Tag("IMG ").Tag("enc ").Tag("DCTB").b,
       ZQTX_ERROR_UNSUPPORTED, "%s: an encoding this library does not read (not DCTA)", true,
       ZQTX_DETAIL_ENCODING, 0x42544344u},
      {"unknown colourspace", Container().Tag("ZQTX").Tag("IMG ").Tag("clrs").Tag("RGBA").b,
       ZQTX_ERROR_UNSUPPORTED, "%s: a colour space this library does not read", true,
       ZQTX_DETAIL_COLORSPACE, 0x41424752u},
      {"no END", Container(y).Data({1, 2}).b, ZQTX_ERROR_TRUNCATED,
       "%s: the file is cut short: it ends before its end tag", false, ZQTX_DETAIL_NO_END},
      {"cut inside a table", Bytes(good.begin(), good.begin() + 100), ZQTX_ERROR_TRUNCATED,
       "%s: the file is cut short: it ends before its end tag", true, ZQTX_DETAIL_NO_END},
      {"cut inside the stream", Bytes(good.begin(), good.end() - 25), ZQTX_ERROR_TRUNCATED,
       "%s: the file is cut short: its coded stream of", false, ZQTX_DETAIL_DATA_LENGTH, kAny,
       kAny},
      {"cut inside the stream, no checksum", Bytes(exact.begin(), exact.end() - 9),
       ZQTX_ERROR_TRUNCATED, "%s: the file is cut short: its coded stream of", false,
       ZQTX_DETAIL_DATA_LENGTH, kAny, kAny},
      {"a stream byte changed", Flipped(good, good.size() - 25), ZQTX_ERROR_CHECKSUM,
       "%s: the file is damaged: its coded stream's checksum is ", false, ZQTX_DETAIL_CHECKSUM,
       kAny, kAny},
      {"a checksum byte changed", Flipped(good, good.size() - 22), ZQTX_ERROR_CHECKSUM,
       "%s: the file is damaged: its coded stream's checksum is ", false, ZQTX_DETAIL_CHECKSUM,
       kAny, kAny},
      {"a header byte changed", Flipped(good, 44), ZQTX_ERROR_CHECKSUM,
       "%s: the file is damaged: its checksum is ", false, ZQTX_DETAIL_FILE_CHECKSUM, kAny, kAny},
      {"a byte of the file's checksum changed", Flipped(good, good.size() - 14),
       ZQTX_ERROR_CHECKSUM, "%s: the file is damaged: its checksum is ", false,
       ZQTX_DETAIL_FILE_CHECKSUM, kAny, kAny},
      {"data length near 2^32", Container(y).Tag("data").U32(0xFFFFFFF0u).Tag("END ").b,
       ZQTX_ERROR_TRUNCATED, "%s: the file is cut short: its coded stream of 4294967280 bytes has only 4 left",
       true, ZQTX_DETAIL_DATA_LENGTH, 0xFFFFFFF0u, 4},
      {"no data chunk", Container(y).Tag("END ").b, ZQTX_ERROR_NO_DATA,
       "%s: the file holds no coded picture", true, ZQTX_DETAIL_NO_DATA},
      {"65535 x 65535", Container(Container::Header("Y   ", 65535, 65535, 0, 1, 0)).Data({1}).Tag("END ").b,
       ZQTX_ERROR_TOO_LARGE, "%s: a picture of 65535 x 65535 pixels is too large", true,
       ZQTX_DETAIL_SIZE, 65535, 65535},
  };
}

// Decoding refusals, and those of them that zqtx_get_info sees in the
// header (the stream's damage is decoding's to find: tests/api/info_test.cc).
TEST(ApiStatus, DamagedFilesEveryCall) {
  // Every file gives two rows, one for each decode function, and a third for zqtx_get_info_ex
  // where the header shows the fault.
  std::vector<Row> rows;
  for (const Damaged &d : DamagedFiles()) {
    // An empty file still needs a pointer: NULL data is a bad argument.
    const Bytes file = d.file.empty() ? Bytes(1, 0) : d.file;
    // The true size, so the empty file is passed as a valid pointer with size 0.
    const size_t size = d.file.size();
    // The closures copy file and size, because the list that d refers to is gone by the time Check
    // runs them.
    rows.push_back({d.what, d.want, d.line, [=] {
                      Outcome r;
                      uint8_t *px = reinterpret_cast<uint8_t *>(&r);
                      uint32_t w = 7, h = 7;
                      r.status = zqtx_decode_rgba_ex(file.data(), size, nullptr, &px, &w, &h,
                                                     "pic.zqtx", nullptr, &r.err);
                      r.outputs_clear = px == nullptr && w == 0 && h == 0;
                      return r;
                    }});
    rows.push_back({d.what, d.want, d.line, [=] {
                      Outcome r;
                      // Room for 64 x 64 pixels at 256 bytes a row, more than the small pictures
                      // need, so that the refusal comes from the file and not from the buffer.
                      Bytes buf(64 * 64 * 4, 0xC3);
                      r.status = zqtx_decode_rgba_into(file.data(), size, nullptr, buf.data(),
                                                       buf.size(), 256, "pic.zqtx", nullptr, &r.err);
                      // A refused decode must not have written a single byte, not even pixels
                      // decoded before the fault was found.
                      r.outputs_clear = buf == Bytes(64 * 64 * 4, 0xC3);
                      return r;
                    }});
    // Damage in the stream or a checksum is not seen by a call that reads the header alone; the
    // last loop of this test expects ZQTX_OK from it.
    if (!d.header) continue;
    rows.push_back({d.what, d.want, d.line, [=] {
                      Outcome r;
                      zqtx_info info;
                      memset(&info, 0x33, sizeof info);
                      r.status = zqtx_get_info_ex(file.data(), size, "pic.zqtx", &info, &r.err);
                      zqtx_info zero;
                      memset(&zero, 0, sizeof zero);
                      // Compares the whole structure, so a refused call has to zero all of it and
                      // not just the fields it would have set.
                      r.outputs_clear = memcmp(&info, &zero, sizeof info) == 0;
                      return r;
                    }});
  }
  Check(rows);
  // Each fault's detail and numbers, from which a program words its own line.
  for (const Damaged &d : DamagedFiles()) {
    const Bytes file = d.file.empty() ? Bytes(1, 0) : d.file;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    zqtx_error err;
    // The status was checked by the rows above; this call is made for the error record, which
    // starts out uninitialised and must be filled by the call.
    zqtx_decode_rgba_ex(file.data(), d.file.size(), nullptr, &px, &w, &h, "pic.zqtx", nullptr,
                        &err);
    EXPECT_EQ(err.detail, uint32_t(d.detail)) << d.what;
    // A checksum or a length that depends on the encoder's output is left out here.
    if (d.v0 != kAny) {
      EXPECT_EQ(err.value[0], d.v0) << d.what;
    }
    if (d.v1 != kAny) {
      EXPECT_EQ(err.value[1], d.v1) << d.what;
    }
  }
  // The simple calls give the same statuses.
  for (const Damaged &d : DamagedFiles()) {
    const Bytes file = d.file.empty() ? Bytes(1, 0) : d.file;
    uint8_t *px = nullptr;
    uint32_t w = 1, h = 1;
    EXPECT_EQ(zqtx_decode_rgba(file.data(), d.file.size(), nullptr, &px, &w, &h), d.want) << d.what;
    EXPECT_TRUE(px == nullptr && w == 0 && h == 0) << d.what;
    zqtx_info info;
    // This is where header = false is put to the test: the simple call succeeds on a file that
    // does not decode.
    EXPECT_EQ(zqtx_get_info(file.data(), d.file.size(), &info), d.header ? d.want : ZQTX_OK)
        << d.what;
  }
}

// Covers bad pointers and options, the pixel limit, streams that are well formed outside but
// cannot be decoded, and buffers that are too small.
TEST(ApiStatus, BadDecodeArgumentsAndStreamDamage) {
  const Bytes good = GoodFile();
  ASSERT_FALSE(good.empty());
  // Each flag replaces one pointer by null. The size stays the file's own even without data, so
  // the missing pointer is the only fault.
  auto decode = [good](const Bytes &file, const zqtx_decode_options *o, bool give_px = true,
                       bool give_w = true, bool give_h = true, bool give_data = true) {
    Outcome r;
    uint8_t *px = reinterpret_cast<uint8_t *>(&r);
    uint32_t w = 3, h = 3;
    zqtx_stats st;
    memset(&st, 0x55, sizeof st);
    r.status = zqtx_decode_rgba_ex(give_data ? file.data() : nullptr, file.size(), o,
                                   give_px ? &px : nullptr, give_w ? &w : nullptr,
                                   give_h ? &h : nullptr, "pic.zqtx", &st, &r.err);
    r.outputs_clear = (!give_px || px == nullptr) && (!give_w || w == 0) && (!give_h || h == 0) &&
                      st.coder_done == 0 && st.file_bytes == 0;
    return r;
  };
  // Decodes the good file into a caller's buffer and compares the buffer with a copy taken before
  // the call. Without a buffer there is nothing to compare, and it counts as untouched.
  auto into = [good](uint8_t *buf, size_t size, ptrdiff_t stride) {
    Outcome r;
    Bytes before = buf ? Bytes(buf, buf + size) : Bytes();
    r.status = zqtx_decode_rgba_into(good.data(), good.size(), nullptr, buf, size, stride,
                                     "pic.zqtx", nullptr, &r.err);
    r.outputs_clear = !buf || Bytes(buf, buf + size) == before;
    return r;
  };
  zqtx_decode_options threads, reserved, small;
  zqtx_decode_options_init(&threads);
  threads.threads = -2;
  zqtx_decode_options_init(&reserved);
  reserved.reserved[0] = 9;
  zqtx_decode_options_init(&small);
  // 255, one less than the 256 pixels of the good file.
  small.max_pixels = 16 * 16 - 1;
  // All is in order here but the depth of 17 in the table, so the file is refused as corrupt and
  // not for its layout.
  Bytes deep = Container(Container::Header("YUV ", 8, 8, 0, 1, 3)).Tag("bbtc").Table8(17).Data({}).Tag("END ").b;
  // Fits the size rule, and 32768 x 32760 x 4 bytes would be 4 GB: the
  // refusal must come first.
  Bytes huge = Container(Container::Header("Y   ", 32768, 32760, 0, 1, 0)).Data({1}).Tag("END ").b;
  // A picture far larger than its three-byte stream can code.
  Bytes early = Container(Container::Header("YUV ", 4096, 4096, 0, 1, 3)).Data({1, 2, 3}).Tag("END ").b;
  zqtx_decode_options thousand;
  zqtx_decode_options_init(&thousand);
  thousand.max_pixels = 1000;
  // The picture needs 16 rows of 64 bytes, 1024 in all; the 64 spare bytes make sure that the rows
  // with a bad stride do not fail for lack of room.
  std::vector<uint8_t> buf(16 * 16 * 4 + 64, 0x11);
  // The closures hold copies of the files, the options and the buffer, so the pointers they pass
  // lead to their own copies and one row cannot disturb another. A buffer of 1023 bytes is one
  // short of 1024, and a stride of -63 is one short of the 64 bytes in a row. PTRDIFF_MIN must be
  // refused without being negated, which would overflow.
  std::vector<Row> rows = {
      {"no data pointer", ZQTX_ERROR_INVALID_ARGUMENT, "decode: no data",
       [=] { return decode(good, nullptr, true, true, true, false); }},
      {"no pixel pointer", ZQTX_ERROR_INVALID_ARGUMENT, "decode: no place",
       [=] { return decode(good, nullptr, false); }},
      {"no width pointer", ZQTX_ERROR_INVALID_ARGUMENT, "decode: no place",
       [=] { return decode(good, nullptr, true, false); }},
      {"no height pointer", ZQTX_ERROR_INVALID_ARGUMENT, "decode: no place",
       [=] { return decode(good, nullptr, true, true, false); }},
      {"threads -2", ZQTX_ERROR_INVALID_ARGUMENT, "decode options: threads -2",
       [=] { return decode(good, &threads); }},
      {"a reserved field set", ZQTX_ERROR_INVALID_ARGUMENT, "decode options: the reserved",
       [=] { return decode(good, &reserved); }},
      {"one pixel above max_pixels", ZQTX_ERROR_TOO_LARGE,
       "%s: a picture of 16 x 16 pixels is too large for max_pixels",
       [=] { return decode(good, &small); }},
      {"huge picture, max_pixels 1000", ZQTX_ERROR_TOO_LARGE,
       "%s: a picture of 32768 x 32760 pixels is too large for max_pixels",
       [=] { return decode(huge, &thousand); }},
      {"a depth the coder cannot hold", ZQTX_ERROR_CORRUPT, "the file is damaged: a bit depth of 17 (at chroma position 0)",
       [=] { return decode(deep, nullptr); }},
      {"coded data that ends early", ZQTX_ERROR_CORRUPT,
       "the file is damaged: its coded stream of 3 bytes ends before the picture does",
       [=] { return decode(early, nullptr); }},
      {"into: no buffer", ZQTX_ERROR_INVALID_ARGUMENT, "decode: %s: 16 x 16 pixels do not fit",
       [=] { return into(nullptr, 2048, 64); }},
      {"into: buffer one byte short", ZQTX_ERROR_INVALID_ARGUMENT, "decode: %s: 16 x 16 pixels do not fit",
       [=]() mutable { return into(buf.data(), 16 * 16 * 4 - 1, 64); }},
      {"into: stride one byte short", ZQTX_ERROR_INVALID_ARGUMENT, "decode: %s: 16 x 16 pixels do not fit",
       [=]() mutable { return into(buf.data(), buf.size(), -63); }},
      {"into: stride PTRDIFF_MIN", ZQTX_ERROR_INVALID_ARGUMENT, "decode: %s: 16 x 16 pixels do not fit",
       [=]() mutable { return into(buf.data(), buf.size(), PTRDIFF_MIN); }},
  };
  Check(rows);
  // The same file decodes with room to spare, and at exactly max_pixels.
  small.max_pixels = 16 * 16;
  uint8_t *px = nullptr;
  uint32_t w = 0, h = 0;
  // The limit is inclusive: 256 pixels pass with max_pixels at 256.
  ASSERT_EQ(zqtx_decode_rgba(good.data(), good.size(), &small, &px, &w, &h), ZQTX_OK);
  zqtx_free(px);
  // Exactly 1024 bytes are enough. With a negative stride the pointer is still the start of the
  // buffer, not its last row. The name, the statistics and the error record may all be null.
  EXPECT_EQ(zqtx_decode_rgba_into(good.data(), good.size(), nullptr, buf.data(), 16 * 16 * 4, -64,
                                  nullptr, nullptr, nullptr),
            ZQTX_OK);
}

// Without a zqtx_error the calls fail the same way, and a success leaves
// the error record clear.
TEST(ApiStatus, ErrorRecordIsOptionalAndClearedOnSuccess) {
  uint8_t *out = nullptr;
  size_t size = 0;
  EXPECT_EQ(zqtx_encode_rgba_ex(nullptr, 4, 4, 16, nullptr, &out, &size, nullptr, nullptr),
            ZQTX_ERROR_INVALID_ARGUMENT);
  zqtx_error err;
  // Left over as if from an earlier failure; the success below must wipe both the status and the
  // message.
  err.status = ZQTX_ERROR_CORRUPT;
  strcpy(err.message, "stale");
  ASSERT_EQ(zqtx_encode_rgba_ex(kPixels.data(), 4, 4, 16, nullptr, &out, &size, nullptr, &err),
            ZQTX_OK);
  EXPECT_EQ(err.status, ZQTX_OK);
  EXPECT_STREQ(err.message, "");
  // Copied first, since the encoder's buffer is released on the next line and the decode below
  // still needs the file.
  Bytes file(out, out + size);
  zqtx_free(out);
  // Only the decode is captured here; Check looks at the output of failing calls, and this covers
  // a call that succeeds.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  uint8_t *px = nullptr;
  uint32_t w, h;
  EXPECT_EQ(zqtx_decode_rgba(file.data(), file.size(), nullptr, &px, &w, &h), ZQTX_OK);
  zqtx_free(px);
  // Both captures have to be ended even when the decode fails, which is why the checks before this
  // do not stop the test.
  EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "")
      << "a successful call printed";
}

}  // namespace
