// The public structs' layout and the promises that let it grow: every size
// and offset pinned, the init functions' version check, and the reserved
// space the library writes as zeros.
//
// What must not change within the ABI major: a struct's size and the offset
// of every field named here. What may change: a later minor gives part of a
// reserved array a name, so the array's start moves on and its length
// shrinks by the same bytes (the rows below then gain the new field and the
// reserved row moves; the size row stays). Only structs holding pointers
// differ between 32- and 64-bit systems, and only where the table says so.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_test_util.h"

namespace {

using zqtx_test::Bytes;

struct Field {
  const char *name;
  size_t offset, size;  // as compiled
  size_t want_offset, want_size;
};

#define ZQTX_FIELD(type, field, off, bytes) \
  { #type "." #field, offsetof(type, field), sizeof(((type *)nullptr)->field), off, bytes }

TEST(Abi, StructSizesAndOffsetsArePinned) {
  // The systems the project builds for have pointers and sizes alike.
  ASSERT_EQ(sizeof(void *), sizeof(size_t));
  const size_t P = sizeof(void *);
  ASSERT_TRUE(P == 8 || P == 4);
  const bool P64 = P == 8;
  const std::vector<Field> fields = {
      ZQTX_FIELD(zqtx_encode_options, quality, 0, 8),
      ZQTX_FIELD(zqtx_encode_options, downsample_chroma, 8, 4),
      ZQTX_FIELD(zqtx_encode_options, keep_chroma, 12, 4),
      ZQTX_FIELD(zqtx_encode_options, keep_alpha, 16, 4),
      ZQTX_FIELD(zqtx_encode_options, exact, 20, 4),
      ZQTX_FIELD(zqtx_encode_options, threads, 24, 4),
      // Pointers and sizes: 8 bytes each on 64-bit systems, 4 on 32-bit.
      ZQTX_FIELD(zqtx_encode_options, icc, P64 ? 32 : 28, P),
      ZQTX_FIELD(zqtx_encode_options, icc_size, P64 ? 40 : 32, P),
      ZQTX_FIELD(zqtx_encode_options, exif, P64 ? 48 : 36, P),
      ZQTX_FIELD(zqtx_encode_options, exif_size, P64 ? 56 : 40, P),
      ZQTX_FIELD(zqtx_encode_options, xmp, P64 ? 64 : 44, P),
      ZQTX_FIELD(zqtx_encode_options, xmp_size, P64 ? 72 : 48, P),
      ZQTX_FIELD(zqtx_encode_options, progress, P64 ? 80 : 52, P),
      ZQTX_FIELD(zqtx_encode_options, progress_user, P64 ? 88 : 56, P),
      ZQTX_FIELD(zqtx_encode_options, tune, P64 ? 96 : 60, 4),
      ZQTX_FIELD(zqtx_encode_options, reserved, P64 ? 100 : 64, 60),

      ZQTX_FIELD(zqtx_decode_options, max_pixels, 0, 8),
      ZQTX_FIELD(zqtx_decode_options, threads, 8, 4),
      ZQTX_FIELD(zqtx_decode_options, progress, P64 ? 16 : 12, P),
      ZQTX_FIELD(zqtx_decode_options, progress_user, P64 ? 24 : 16, P),
      ZQTX_FIELD(zqtx_decode_options, empty_ok, P64 ? 32 : 20, 4),
      ZQTX_FIELD(zqtx_decode_options, reserved, P64 ? 36 : 24, 60),

      ZQTX_FIELD(zqtx_info, width, 0, 4),
      ZQTX_FIELD(zqtx_info, height, 4, 4),
      ZQTX_FIELD(zqtx_info, has_chroma, 8, 4),
      ZQTX_FIELD(zqtx_info, has_alpha, 12, 4),
      ZQTX_FIELD(zqtx_info, downsampled_chroma, 16, 4),
      ZQTX_FIELD(zqtx_info, complete, 20, 4),
      ZQTX_FIELD(zqtx_info, coded_bytes, 24, 8),
      ZQTX_FIELD(zqtx_info, file_bytes, 32, 8),
      ZQTX_FIELD(zqtx_info, checksums, 40, 4),
      ZQTX_FIELD(zqtx_info, reserved, 44, 84),

      ZQTX_FIELD(zqtx_error, status, 0, 4),
      ZQTX_FIELD(zqtx_error, message, 4, 256),
      ZQTX_FIELD(zqtx_error, detail, 260, 4),
      ZQTX_FIELD(zqtx_error, value, 264, 8),
      ZQTX_FIELD(zqtx_error, reserved, 272, 48),

      ZQTX_FIELD(zqtx_stats, coded_bytes, 0, 8),
      ZQTX_FIELD(zqtx_stats, file_bytes, 8, 8),
      ZQTX_FIELD(zqtx_stats, coder_seconds, 16, 8),
      ZQTX_FIELD(zqtx_stats, elapsed_seconds, 24, 8),
      ZQTX_FIELD(zqtx_stats, cpu_seconds, 32, 8),
      ZQTX_FIELD(zqtx_stats, coder_done, 40, 4),
      ZQTX_FIELD(zqtx_stats, model_bits_per_pixel, 44, 4),
      ZQTX_FIELD(zqtx_stats, reserved, 48, 80),
  };
  for (const Field &f : fields) {
    EXPECT_EQ(f.offset, f.want_offset) << f.name;
    EXPECT_EQ(f.size, f.want_size) << f.name;
  }
  struct Size {
    const char *name;
    size_t size, want;
  } sizes[] = {
      {"zqtx_encode_options", sizeof(zqtx_encode_options), P64 ? 160u : 128u},
      {"zqtx_decode_options", sizeof(zqtx_decode_options), P64 ? 96u : 88u},
      {"zqtx_info", sizeof(zqtx_info), 128},
      {"zqtx_error", sizeof(zqtx_error), 320},
      {"zqtx_stats", sizeof(zqtx_stats), 128},
  };
  for (const Size &s : sizes) EXPECT_EQ(s.size, s.want) << s.name;
  EXPECT_EQ(sizeof(zqtx_status), 4u);
  EXPECT_EQ(ZQTX_ABI_VERSION >> 8, ZQTX_VERSION_MAJOR) << "the ABI major follows the SONAME";
}

// A header of the same major, older or newer in its minor, is taken; another
// major is refused and the struct left as it was.
TEST(Abi, InitFunctionsCheckTheHeadersVersion) {
  struct Case {
    int version;
    zqtx_status want;
  } cases[] = {
      {ZQTX_ABI_VERSION, ZQTX_OK},
      {(ZQTX_ABI_VERSION & ~0xFF) | 0x00, ZQTX_OK},
      {(ZQTX_ABI_VERSION & ~0xFF) | 0x7F, ZQTX_OK},
      {ZQTX_ABI_VERSION + 0x100, ZQTX_ERROR_UNSUPPORTED},
      {ZQTX_ABI_VERSION - 0x100, ZQTX_ERROR_UNSUPPORTED},
      {0, ZQTX_ERROR_UNSUPPORTED},
      {-1, ZQTX_ERROR_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    zqtx_encode_options e;
    memset(&e, 0x5A, sizeof e);
    zqtx_decode_options d;
    memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(zqtx_encode_options_init_version(&e, c.version), c.want) << c.version;
    EXPECT_EQ(zqtx_decode_options_init_version(&d, c.version), c.want) << c.version;
    if (c.want == ZQTX_OK) {
      EXPECT_EQ(e.quality, 85.0);
      EXPECT_EQ(e.downsample_chroma, -1);
      EXPECT_EQ(e.keep_chroma + e.keep_alpha, 2);
      EXPECT_EQ(e.exact + e.threads, 0);
      EXPECT_EQ(d.max_pixels + uint64_t(d.threads), 0u);
      EXPECT_TRUE(e.progress == nullptr && e.progress_user == nullptr);
      EXPECT_TRUE(d.progress == nullptr && d.progress_user == nullptr);
      EXPECT_TRUE(e.icc == nullptr && e.exif == nullptr && e.xmp == nullptr);
      EXPECT_EQ(e.icc_size + e.exif_size + e.xmp_size, 0u);
      for (int r : e.reserved) EXPECT_EQ(r, 0);
      for (int r : d.reserved) EXPECT_EQ(r, 0);
    } else {
      const uint8_t *eb = reinterpret_cast<const uint8_t *>(&e);
      const uint8_t *db = reinterpret_cast<const uint8_t *>(&d);
      EXPECT_EQ(Bytes(eb, eb + sizeof e), Bytes(sizeof e, 0x5A)) << c.version;
      EXPECT_EQ(Bytes(db, db + sizeof d), Bytes(sizeof d, 0x5A)) << c.version;
    }
  }
  EXPECT_EQ(zqtx_encode_options_init(nullptr), ZQTX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(zqtx_decode_options_init(nullptr), ZQTX_ERROR_INVALID_ARGUMENT);
}

bool AllZero(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

// A program built against an older header handed the library structs whose
// tail it calls reserved: whatever stood there before, the library writes it
// as zeros, on success and on failure alike.
TEST(Abi, TheLibraryZeroesTheReservedSpaceItWrites) {
  zqtx_test::TopFirst p = zqtx_test::SyntheticPicture(19, 11, true);
  for (bool fail : {false, true}) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    if (fail) o.threads = -1;
    uint8_t *out = nullptr;
    size_t size = 0;
    zqtx_stats st;
    zqtx_error err;
    memset(&st, 0xA5, sizeof st);
    memset(&err, 0xA5, sizeof err);
    zqtx_status s = zqtx_encode_rgba_ex(p.rgba.data(), p.w, p.h, ptrdiff_t(p.w) * 4, &o, &out,
                                        &size, &st, &err);
    ASSERT_EQ(s, fail ? ZQTX_ERROR_INVALID_ARGUMENT : ZQTX_OK);
    EXPECT_TRUE(AllZero(st.reserved, sizeof st.reserved)) << fail;
    EXPECT_TRUE(AllZero(err.reserved, sizeof err.reserved)) << fail;
    // The message's bytes after its end are zero too: nothing stale shows.
    size_t len = strlen(err.message);
    EXPECT_TRUE(AllZero(err.message + len, sizeof err.message - len)) << fail;
    EXPECT_EQ(len == 0, !fail);
    if (fail) continue;
    Bytes file(out, out + size);
    zqtx_free(out);

    zqtx_info info;
    memset(&info, 0xA5, sizeof info);
    memset(&err, 0xA5, sizeof err);
    ASSERT_EQ(zqtx_get_info_ex(file.data(), file.size(), nullptr, &info, &err), ZQTX_OK);
    EXPECT_TRUE(AllZero(info.reserved, sizeof info.reserved));
    EXPECT_TRUE(AllZero(&err, sizeof err));

    zqtx_decode_options d;
    zqtx_decode_options_init(&d);
    Bytes px(size_t(p.w) * p.h * 4);
    for (bool bad : {false, true}) {
      memset(&st, 0xA5, sizeof st);
      memset(&err, 0xA5, sizeof err);
      d.threads = bad ? -3 : 0;
      zqtx_status ds = zqtx_decode_rgba_into(file.data(), file.size(), &d, px.data(), px.size(),
                                             ptrdiff_t(p.w) * 4, nullptr, &st, &err);
      EXPECT_EQ(ds, bad ? ZQTX_ERROR_INVALID_ARGUMENT : ZQTX_OK);
      EXPECT_TRUE(AllZero(st.reserved, sizeof st.reserved)) << bad;
      EXPECT_TRUE(AllZero(err.reserved, sizeof err.reserved)) << bad;
    }
  }
}

}  // namespace
