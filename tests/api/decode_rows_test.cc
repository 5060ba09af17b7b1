// zqtx_decode_rgba_rows: the rows of a streaming decode, against the
// whole-picture decode, in every plane layout, on several thread counts;
// damage, cancelling and bad arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

// What the callback saw: the bands in the order they came, bottom first,
// each put in its place in a picture rows top first.
struct Seen {
  uint32_t width = 0, height = 0;
  Bytes rgba;                 // the picture, filled with 0x5A where no row came
  std::vector<uint32_t> ys;   // first row of each band
  uint32_t next = 0;          // rows from the top not yet delivered: the next band ends here
  bool out_of_order = false;  // a band that does not end where the last began, or is empty
  bool short_stride = false;
  std::atomic<int> inside{0}; // callbacks running now
  bool overlapped = false;    // two ran at once
  int stop_after = -1;        // bands to take before asking to stop; -1: never
};

int Take(void *user, uint32_t y, uint32_t count, const uint8_t *rgba, size_t stride) {
  Seen *s = static_cast<Seen *>(user);
  if (s->inside.fetch_add(1) != 0) s->overlapped = true;
  if (count == 0 || y + count != s->next) s->out_of_order = true;
  if (stride < size_t(s->width) * 4) s->short_stride = true;
  s->next = y;
  s->ys.push_back(y);
  size_t row = size_t(s->width) * 4;
  for (uint32_t r = 0; r < count && y + r < s->height; r++)
    memcpy(&s->rgba[(y + r) * row], rgba + r * stride, row);
  s->inside.fetch_sub(1);
  return s->stop_after >= 0 && int(s->ys.size()) >= s->stop_after;
}

zqtx_status Stream(const Bytes &file, int threads, Seen *seen, zqtx_error *err = nullptr,
                   zqtx_stats *stats = nullptr) {
  zqtx_info info;
  if (zqtx_get_info(file.data(), file.size(), &info) == ZQTX_OK) {
    seen->width = info.width;
    seen->height = seen->next = info.height;
    seen->rgba.assign(size_t(info.width) * info.height * 4, 0x5A);
  }
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = threads;
  return zqtx_decode_rgba_rows(file.data(), file.size(), &o, Take, seen, "s.zqtx", stats, err);
}

struct Layout {
  const char *name;
  bool chroma, alpha;
  int halve;  // downsample_chroma
};

const Layout kLayouts[] = {
    {"Y", false, false, 1},     {"YA", false, true, 1},          {"YUV halved", true, false, 1},
    {"YUV full", true, false, 0}, {"YUVA halved", true, true, 1}, {"YUVA full", true, true, 0},
};

Bytes EncodeLayout(const Layout &l, uint32_t w, uint32_t h, int exact = 0) {
  TopFirst p = zqtx_test::SyntheticPicture(w, h, l.alpha);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o.keep_chroma = l.chroma;
  o.keep_alpha = l.alpha;
  o.downsample_chroma = l.halve;
  o.exact = exact;
  o.quality = 90;
  return zqtx_test::ApiEncode(p, &o);
}

// Every layout, sizes from one pixel to pictures taller than every window
// the decoder keeps (widths off the block grid among them), on 1, 2 and 4
// threads: the bands, from the bottom up, make up zqtx_decode_rgba's pixels.
TEST(ApiDecodeRows, BandsAreTheWholeDecodeInEveryLayout) {
  const uint32_t sizes[][2] = {{1, 1}, {9, 17}, {13, 70}, {30, 161}, {100, 300}};
  for (const Layout &l : kLayouts)
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::string(l.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      Bytes file = EncodeLayout(l, w, h);
      ASSERT_FALSE(file.empty());
      zqtx_info info;
      ASSERT_EQ(zqtx_get_info(file.data(), file.size(), &info), ZQTX_OK);
      // The file is in the layout the row names.
      ASSERT_EQ(info.has_chroma, int(l.chroma));
      ASSERT_EQ(info.has_alpha, int(l.alpha));
      if (l.chroma) {
        ASSERT_EQ(info.downsampled_chroma, l.halve);
      }
      TopFirst whole = zqtx_test::ApiDecode(file);
      ASSERT_EQ(whole.rgba.size(), size_t(w) * h * 4);
      for (int threads : {1, 2, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Seen seen;
        zqtx_stats stats;
        ASSERT_EQ(Stream(file, threads, &seen, nullptr, &stats), ZQTX_OK);
        EXPECT_FALSE(seen.out_of_order);
        EXPECT_FALSE(seen.overlapped);
        EXPECT_FALSE(seen.short_stride);
        EXPECT_EQ(seen.next, 0u);  // every row, each once: the bands follow each other
        EXPECT_TRUE(seen.rgba == whole.rgba);
        EXPECT_EQ(stats.coder_done, 1);
        EXPECT_GT(stats.file_bytes, 0u);
        EXPECT_LE(stats.file_bytes, file.size());
      }
    }
}

// The exact path's files too, and rows arrive in more than one band on a
// picture of many (the callback is not one call at the end).
TEST(ApiDecodeRows, ExactFilesAndManyBands) {
  for (const Layout &l : {kLayouts[2], kLayouts[4]}) {
    Bytes file = EncodeLayout(l, 64, 200, 1);
    ASSERT_FALSE(file.empty());
    TopFirst whole = zqtx_test::ApiDecode(file);
    Seen seen;
    ASSERT_EQ(Stream(file, 2, &seen), ZQTX_OK) << l.name;
    EXPECT_TRUE(seen.rgba == whole.rgba) << l.name;
    EXPECT_GE(seen.ys.size(), size_t(200 / 16)) << l.name;
  }
}

// A callback that asks to stop gets no band after that one, and the call
// says it was cancelled.
TEST(ApiDecodeRows, CancellingCallbackStopsTheCall) {
  for (const Layout &l : {kLayouts[0], kLayouts[2], kLayouts[4]}) {
    Bytes file = EncodeLayout(l, 40, 300);
    for (int threads : {1, 4}) {
      for (int stop : {1, 3}) {
        SCOPED_TRACE(std::string(l.name) + " threads " + std::to_string(threads) + " stop after " +
                     std::to_string(stop));
        Seen seen;
        seen.stop_after = stop;
        zqtx_error err;
        EXPECT_EQ(Stream(file, threads, &seen, &err), ZQTX_ERROR_CANCELLED);
        EXPECT_EQ(err.status, ZQTX_ERROR_CANCELLED);
        EXPECT_NE(std::string(err.message).find("row callback"), std::string::npos)
            << err.message;
        EXPECT_EQ(seen.ys.size(), size_t(stop));
        EXPECT_GT(seen.next, 0u);  // the top rows never came
      }
    }
  }
}

// The stream's bytes cut to half behind a length that says so (a file
// without checksums, as exact encoding writes, which cannot be refused
// before its stream is decoded).
Bytes CutStream(const Bytes &file) {
  for (size_t at = 0; at + 8 <= file.size(); at++) {
    if (memcmp(&file[at], "data", 4) != 0) continue;
    uint32_t len = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 |
                   uint32_t(file[at + 6]) << 16 | uint32_t(file[at + 7]) << 24;
    if (at + 8 + len > file.size()) continue;
    uint32_t half = len / 2;
    Bytes out(file.begin(), file.begin() + ptrdiff_t(at) + 4);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(half >> (8 * i)));
    out.insert(out.end(), file.begin() + ptrdiff_t(at) + 8, file.begin() + ptrdiff_t(at + 8 + half));
    out.insert(out.end(), file.begin() + ptrdiff_t(at + 8 + len), file.end());
    return out;
  }
  return Bytes();
}

// A stream that ends early fails as the whole decode does, with its
// message, even after rows have gone out; the rows that did were in order.
TEST(ApiDecodeRows, DamagedStreamReturnsItsFailure) {
  for (const Layout &l : {kLayouts[0], kLayouts[2], kLayouts[4]}) {
    Bytes file = CutStream(EncodeLayout(l, 64, 600, 1));
    ASSERT_FALSE(file.empty());
    zqtx_error whole_err;
    uint8_t *px = nullptr;
    uint32_t w = 0, h = 0;
    zqtx_status whole = zqtx_decode_rgba_ex(file.data(), file.size(), nullptr, &px, &w, &h,
                                            "s.zqtx", nullptr, &whole_err);
    zqtx_free(px);
    ASSERT_EQ(whole, ZQTX_ERROR_CORRUPT) << l.name;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(l.name) + " threads " + std::to_string(threads));
      Seen seen;
      zqtx_error err;
      zqtx_stats stats;
      EXPECT_EQ(Stream(file, threads, &seen, &err, &stats), ZQTX_ERROR_CORRUPT);
      EXPECT_STREQ(err.message, whole_err.message);
      EXPECT_FALSE(seen.out_of_order);
      EXPECT_GT(seen.next, 0u);
    }
  }
  // A grey picture's rows go out as its only plane is decoded: some do
  // before the cut is found.
  Bytes grey = CutStream(EncodeLayout(kLayouts[0], 64, 2000, 1));
  Seen seen;
  EXPECT_EQ(Stream(grey, 1, &seen), ZQTX_ERROR_CORRUPT);
  EXPECT_FALSE(seen.ys.empty());
  EXPECT_FALSE(seen.out_of_order);
}

TEST(ApiDecodeRows, BadArguments) {
  Bytes file = EncodeLayout(kLayouts[2], 16, 16);
  Seen seen;
  zqtx_error err;
  zqtx_stats stats;
  memset(&stats, 0x55, sizeof stats);
  EXPECT_EQ(zqtx_decode_rgba_rows(file.data(), file.size(), nullptr, nullptr, &seen, nullptr,
                                  &stats, &err),
            ZQTX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(err.message, "decode: no row callback given");
  EXPECT_EQ(stats.coder_done, 0);
  EXPECT_EQ(zqtx_decode_rgba_rows(nullptr, file.size(), nullptr, Take, &seen, nullptr, nullptr,
                                  &err),
            ZQTX_ERROR_INVALID_ARGUMENT);
  zqtx_decode_options o;
  zqtx_decode_options_init(&o);
  o.threads = -1;
  EXPECT_EQ(zqtx_decode_rgba_rows(file.data(), file.size(), &o, Take, &seen, nullptr, nullptr,
                                  nullptr),
            ZQTX_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(seen.ys.empty());
  // Not a ZQTX file.
  Bytes junk(64, 7);
  EXPECT_EQ(zqtx_decode_rgba_rows(junk.data(), junk.size(), nullptr, Take, &seen, nullptr,
                                  nullptr, nullptr),
            ZQTX_ERROR_NOT_ZQTX);
  EXPECT_TRUE(seen.ys.empty());
}

}  // namespace
