// Metadata through the public interface: what the encode options carry
// comes back from zqtx_get_metadata byte for byte, the picture's bytes and
// pixels are those of a file without it, and a damaged trailer costs the
// metadata only.
#include <gtest/gtest.h>

#include <string>

#include "api/api_test_util.h"
#include "test_util.h"
#include "zqtx/zqtx.h"

namespace {

using zqtx_test::Bytes;
using zqtx_test::TopFirst;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The three kinds a picture can carry, in the order the trailer keeps them. An empty vector means
// that the kind is not given to the encoder.
struct Meta {
  Bytes icc, exif, xmp;
};

// The profile fills 5000 bytes with a pattern that differs from one 256 byte block to the next, so
// bytes returned from a wrong offset would show: byte 0 is 0, while byte 256 is 1792 + 1, which is
// 1 after the cast.
Meta SampleMeta() {
  Meta m;
  m.icc.resize(5000);
  for (size_t i = 0; i < m.icc.size(); i++) m.icc[i] = uint8_t(i * 7 + (i >> 8));
  // The length 8 is needed because the literal holds zero bytes; without it the string would end
  // after "II*".
  m.exif = Text(std::string("II*\0\x08\0\0\0", 8) + "rest of the EXIF");
  m.xmp = Text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>");
  return m;
}

// The options only point into m, so m must stay alive until the encode call has returned; the
// tests keep it in a named local for that reason. An empty kind becomes a null pointer with size
// 0.
zqtx_encode_options WithMeta(zqtx_encode_options o, const Meta &m) {
  o.icc = m.icc.empty() ? nullptr : m.icc.data();
  o.icc_size = m.icc.size();
  o.exif = m.exif.empty() ? nullptr : m.exif.data();
  o.exif_size = m.exif.size();
  o.xmp = m.xmp.empty() ? nullptr : m.xmp.data();
  o.xmp_size = m.xmp.size();
  return o;
}

// The chunk of a kind, or "absent" when the call gives none; the status too.
zqtx_status Get(const Bytes &file, uint32_t kind, Bytes *out) {
  // Stale values on purpose: a call that left them alone would fail the null or the range check
  // below.
  const uint8_t *p = reinterpret_cast<const uint8_t *>(1);
  size_t n = 12345;
  zqtx_status s = zqtx_get_metadata(file.data(), file.size(), kind, &p, &n);
  if (!p) {
    EXPECT_EQ(n, 0u);
    *out = Text("absent");
  } else {
    // The chunk is handed out as a pointer into the file's own bytes, not as a copy, so there is
    // nothing to free and it is valid only while the file is.
    EXPECT_TRUE(p >= file.data() && p + n <= file.data() + file.size());
    out->assign(p, p + n);
  }
  return s;
}

// Encodes one picture with and without metadata on both encoder paths, then compares the bytes,
// the pixels, the chunks and the header information.
TEST(MetadataApi, WhatIsStoredComesBackAndThePictureIsUntouched) {
  TopFirst pic = zqtx_test::SyntheticPicture(40, 24, true);
  const Meta m = SampleMeta();
  for (int exact : {0, 1}) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.exact = exact;
    Bytes plain = zqtx_test::ApiEncode(pic, &o);
    zqtx_encode_options om = WithMeta(o, m);
    Bytes tagged = zqtx_test::ApiEncode(pic, &om);
    ASSERT_FALSE(plain.empty());
    // The picture's bytes first, unchanged, then the trailer alone.
    ASSERT_EQ(tagged.size(), plain.size() + 16 + 3 * 8 + m.icc.size() + m.exif.size() + m.xmp.size());
    // The size check above has to come first, since this range is only valid if tagged is at least
    // as long as plain. With the sample data the difference is 16 + 24 + 5000 + 24 + 48 = 5112
    // bytes.
    EXPECT_EQ(Bytes(tagged.begin(), tagged.begin() + long(plain.size())), plain) << exact;
    EXPECT_EQ(zqtx_test::ApiDecode(tagged), zqtx_test::ApiDecode(plain)) << exact;
    Bytes got;
    EXPECT_EQ(Get(tagged, ZQTX_METADATA_ICC, &got), ZQTX_OK);
    EXPECT_EQ(got, m.icc);
    EXPECT_EQ(Get(tagged, ZQTX_METADATA_EXIF, &got), ZQTX_OK);
    EXPECT_EQ(got, m.exif);
    EXPECT_EQ(Get(tagged, ZQTX_METADATA_XMP, &got), ZQTX_OK);
    EXPECT_EQ(got, m.xmp);
    // A file without a trailer is no error: the status is ZQTX_OK and the chunk is null.
    EXPECT_EQ(Get(plain, ZQTX_METADATA_ICC, &got), ZQTX_OK);
    EXPECT_EQ(got, Text("absent"));
    // The header-only call answers as for the file without the trailer.
    zqtx_info a, b;
    ASSERT_EQ(zqtx_get_info(plain.data(), plain.size(), &a), ZQTX_OK);
    ASSERT_EQ(zqtx_get_info(tagged.data(), tagged.size(), &b), ZQTX_OK);
    // The coded size leaves the trailer out, so it is equal although the files differ in length.
    EXPECT_EQ(a.coded_bytes, b.coded_bytes);
    EXPECT_EQ(a.width, b.width);
  }
}

// A kind that was not stored is reported absent next to one that was, and the listing by index
// follows the file order whatever the caller wants first.
TEST(MetadataApi, OneKindAloneAndTheListingInFileOrder) {
  TopFirst pic = zqtx_test::SyntheticPicture(16, 16, false);
  Meta only_xmp;
  only_xmp.xmp = SampleMeta().xmp;
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  o = WithMeta(o, only_xmp);
  Bytes f = zqtx_test::ApiEncode(pic, &o);
  Bytes got;
  EXPECT_EQ(Get(f, ZQTX_METADATA_ICC, &got), ZQTX_OK);
  EXPECT_EQ(got, Text("absent"));
  EXPECT_EQ(Get(f, ZQTX_METADATA_XMP, &got), ZQTX_OK);
  EXPECT_EQ(got, only_xmp.xmp);

  const Meta m = SampleMeta();
  zqtx_encode_options_init(&o);
  o = WithMeta(o, m);
  f = zqtx_test::ApiEncode(pic, &o);
  const uint32_t want[] = {ZQTX_METADATA_ICC, ZQTX_METADATA_EXIF, ZQTX_METADATA_XMP};
  const Bytes *bytes[] = {&m.icc, &m.exif, &m.xmp};
  // Index 3 is one past the last chunk. It still returns ZQTX_OK, and kind 0 is what tells a
  // caller's loop to stop.
  for (size_t i = 0; i <= 3; i++) {
    // These start at 99 so that the zeros expected at the end must have been written by the call.
    uint32_t kind = 99;
    const uint8_t *p = nullptr;
    size_t n = 99;
    ASSERT_EQ(zqtx_get_metadata_chunk(f.data(), f.size(), "x", i, &kind, &p, &n, nullptr), ZQTX_OK);
    if (i == 3) {
      EXPECT_EQ(kind, 0u);
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(n, 0u);
    } else {
      EXPECT_EQ(kind, want[i]);
      EXPECT_EQ(Bytes(p, p + n), *bytes[i]);
    }
  }
}

// Each damaged copy must decode to the same pixels as the file without metadata; only the metadata
// calls may report the fault.
TEST(MetadataApi, ADamagedTrailerCostsTheMetadataOnly) {
  TopFirst pic = zqtx_test::SyntheticPicture(24, 16, true);
  const Meta m = SampleMeta();
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  Bytes plain = zqtx_test::ApiEncode(pic, &o);
  o = WithMeta(o, m);
  Bytes good = zqtx_test::ApiEncode(pic, &o);
  const TopFirst want = zqtx_test::ApiDecode(plain);
  // Without this check a failed reference decode could make the comparisons below meaningless.
  ASSERT_EQ(want.w, 24u);

  Bytes flipped = good;
  // This is byte 124 of the trailer. The profile comes first and is 5000 bytes long, while
  // everything but payload takes 40 bytes in total, so the change lands in the profile.
  flipped[plain.size() + 16 + 8 + 100] ^= 0x10;  // inside the profile
  Bytes cut(good.begin(), good.end() - 3);       // the CRC cut short
  Bytes lost_crc = good;
  lost_crc.back() ^= 0xFF;
  Bytes no_trailer(good.begin(), good.begin() + long(plain.size()));
  Bytes one_end(good.begin(), good.begin() + long(plain.size()) - 4);  // a file that ends at the first END
  Bytes one_end_trailer = one_end;
  // The trailer starts at plain.size() in the good file. Here it follows the first END directly,
  // and must still be found there.
  one_end_trailer.insert(one_end_trailer.end(), good.begin() + long(plain.size()), good.end());
  // The files are held by reference, so the vectors above must outlive the table.
  const struct {
    const char *what;
    const Bytes &file;
    zqtx_status status;
    bool has_icc;
  } cases[] = {
      {"a payload byte changed", flipped, ZQTX_ERROR_METADATA, false},
      {"cut inside the CRC", cut, ZQTX_ERROR_METADATA, false},
      {"a wrong CRC", lost_crc, ZQTX_ERROR_METADATA, false},
      {"the trailer cut off", no_trailer, ZQTX_OK, false},
      {"a single END", one_end, ZQTX_OK, false},
      {"the trailer after a single END", one_end_trailer, ZQTX_OK, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(zqtx_test::ApiDecode(c.file), want) << c.what;
    Bytes got;
    EXPECT_EQ(Get(c.file, ZQTX_METADATA_ICC, &got), c.status) << c.what;
    // A trailer that fails its check yields no chunk at all, even where, as with the wrong CRC,
    // the profile's own bytes are intact.
    EXPECT_EQ(got, c.has_icc ? m.icc : Text("absent")) << c.what;
    zqtx_error e;
    // Starts non-zero so that the reset to 0 on an error can be seen.
    uint32_t kind = 1;
    const uint8_t *p = nullptr;
    size_t n = 0;
    EXPECT_EQ(zqtx_get_metadata_chunk(c.file.data(), c.file.size(), "photo.zqtx", 0, &kind, &p, &n, &e),
              c.status) << c.what;
    if (c.status == ZQTX_ERROR_METADATA) {
      EXPECT_EQ(kind, 0u);
      // The message begins with the name passed in and gives the offset where the trailer starts,
      // which is the length of the file without it.
      EXPECT_NE(std::string(e.message).find("photo.zqtx: the trailer at byte " +
                                            std::to_string(plain.size())),
                std::string::npos)
          << e.message;
    }
  }
}

// Bad sizes are refused before any encoding, and a pointer with size 0 counts as no metadata.
TEST(MetadataApi, OptionsAndArgumentsAreChecked) {
  TopFirst pic = zqtx_test::SyntheticPicture(8, 8, false);
  // One byte stands behind the size ZQTX_METADATA_MAX + 1, so the size must be refused before the
  // bytes are read.
  Bytes one(1, 7);
  const struct {
    const char *what;
    const uint8_t *icc;
    size_t icc_size;
    const uint8_t *xmp;
    size_t xmp_size;
    zqtx_status status;
  } cases[] = {
      {"a size without bytes", nullptr, 10, nullptr, 0, ZQTX_ERROR_INVALID_ARGUMENT},
      {"over the limit", nullptr, 0, one.data(), ZQTX_METADATA_MAX + 1, ZQTX_ERROR_INVALID_ARGUMENT},
      {"bytes of size 0 (none)", one.data(), 0, nullptr, 0, ZQTX_OK},
  };
  for (const auto &c : cases) {
    zqtx_encode_options o;
    zqtx_encode_options_init(&o);
    o.icc = c.icc;
    o.icc_size = c.icc_size;
    o.xmp = c.xmp;
    o.xmp_size = c.xmp_size;
    // Stale, so that the null expected after a refusal must come from the call.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    size_t size = 1;
    EXPECT_EQ(zqtx_encode_rgba(pic.rgba.data(), 8, 8, 32, &o, &out, &size), c.status) << c.what;
    if (c.status == ZQTX_OK) {
      zqtx_encode_options d;
      zqtx_encode_options_init(&d);
      // The output must equal that of default options, so a chunk of size 0 leaves no empty
      // trailer behind.
      EXPECT_EQ(Bytes(out, out + size), zqtx_test::ApiEncode(pic, &d)) << c.what;
    } else {
      EXPECT_EQ(out, nullptr);
    }
    zqtx_free(out);
  }
  const uint8_t *p = nullptr;
  size_t n = 0;
  Bytes junk = Text("not a picture at all");
  EXPECT_EQ(zqtx_get_metadata(junk.data(), junk.size(), ZQTX_METADATA_ICC, &p, &n), ZQTX_ERROR_NOT_ZQTX);
  EXPECT_EQ(zqtx_get_metadata(nullptr, 0, ZQTX_METADATA_ICC, &p, &n), ZQTX_ERROR_INVALID_ARGUMENT);
  // The same junk now gives an argument error, so the pointers are checked before the file's
  // contents.
  EXPECT_EQ(zqtx_get_metadata(junk.data(), junk.size(), ZQTX_METADATA_ICC, nullptr, &n),
            ZQTX_ERROR_INVALID_ARGUMENT);
}

// Runs the command line decoder on both files and compares the TGA files it writes, byte for byte.
TEST(MetadataApi, TheReferenceProgramDecodesATaggedFileAsAPlainOne) {
  zqtx_test::TempDir dir;
  TopFirst pic = zqtx_test::SyntheticPicture(48, 40, true);
  zqtx_encode_options o;
  zqtx_encode_options_init(&o);
  Bytes plain = zqtx_test::ApiEncode(pic, &o);
  const Meta meta = SampleMeta();
  o = WithMeta(o, meta);
  Bytes tagged = zqtx_test::ApiEncode(pic, &o);
  zqtx_test::WriteFile(dir.File("plain.zqtx"), plain);
  zqtx_test::WriteFile(dir.File("tagged.zqtx"), tagged);
  ASSERT_EQ(zqtx_test::RunZqtx({"-d", dir.File("plain.zqtx"), dir.File("plain.tga")}).status, 0);
  zqtx_test::RunResult r = zqtx_test::RunZqtx({"-d", dir.File("tagged.zqtx"), dir.File("tagged.tga")});
  ASSERT_EQ(r.status, 0) << r.output;
  Bytes a = zqtx_test::ReadFile(dir.File("plain.tga"));
  // The pixels alone take 48 x 40 x 4 = 7680 bytes; this keeps the comparison below from passing
  // on two empty files.
  EXPECT_GT(a.size(), 48u * 40 * 4);
  EXPECT_EQ(a, zqtx_test::ReadFile(dir.File("tagged.tga")));
}

}  // namespace
