// The metadata trailer after the end tags: written chunks come back in
// order and intact; every kind of damage makes the whole trailer damaged,
// and bytes that are no trailer are no fault.
#include "formats/metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/container_builder.h"
#include "formats/zqtx_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zqtx_test::Container;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The bytes after a file's first end tag as the writer leaves them.
Bytes Rest(const std::vector<ZQTX_MetaChunk> &chunks, bool second_end = true) {
  Bytes r;
  if (second_end) r = Text("END ");
  size_t n = ZQTX_TrailerSize(chunks.data(), chunks.size());
  size_t at = r.size();
  r.resize(at + n);
  ZQTX_PutTrailer(chunks.data(), chunks.size(), r.data() + at);
  return r;
}

// A trailer put together by hand: the marker, the length, the body and a
// correct CRC, so only the body's structure can be wrong.
Bytes HandMade(const Bytes &body) {
  Container c;
  c.Tag("zqtx").Tag("meta").U32(uint32_t(body.size()));
  c.b.insert(c.b.end(), body.begin(), body.end());
  c.U32(ZQTX_Crc32(c.b.data(), c.b.size()));
  return c.b;
}

Bytes Chunk(const char *kind, const Bytes &payload) {
  Container c;
  c.Tag(kind).U32(uint32_t(payload.size()));
  c.b.insert(c.b.end(), payload.begin(), payload.end());
  return c.b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

TEST(MetadataTrailer, CrcIsZlibs) {
  // The check value every CRC-32 (ISO-HDLC) implementation publishes, and
  // that of an empty input; continuing in two parts gives the same.
  const Bytes digits = Text("123456789");
  EXPECT_EQ(ZQTX_Crc32(digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(ZQTX_Crc32(nullptr, 0), 0u);
  EXPECT_EQ(ZQTX_Crc32(digits.data() + 4, 5, ZQTX_Crc32(digits.data(), 4)), 0xCBF43926u);
}

TEST(MetadataTrailer, ChunksComeBackInOrderInsideTheBuffer) {
  const Bytes icc(3000, 0x5A), exif = Text("MM\0*\0\0\0\x08 exif"), xmp = Text("<x:xmpmeta/>");
  const Bytes unknown = Text("later kind");
  std::vector<ZQTX_MetaChunk> in = {{ZQTX_METADATA_ICC, icc.data(), icc.size()},
                                    {ZQTX_METADATA_EXIF, exif.data(), exif.size()},
                                    {ZQTX_FOURCC('t', 'h', 'm', 'b'), unknown.data(), unknown.size()},
                                    {ZQTX_METADATA_XMP, xmp.data(), xmp.size()}};
  for (bool second_end : {true, false}) {
    Bytes rest = Rest(in, second_end);
    EXPECT_EQ(rest.size(), (second_end ? 4u : 0u) + 16 + 4 * 8 + icc.size() + exif.size() +
                               unknown.size() + xmp.size());
    ZQTX_Trailer t = ZQTX_FindTrailer(rest.data(), rest.size());
    ASSERT_EQ(t.state, ZQTX_TrailerState::kIntact) << t.problem;
    EXPECT_EQ(t.offset, second_end ? 4u : 0u);
    size_t pos = 0, i = 0;
    ZQTX_MetaChunk c;
    while (ZQTX_NextChunk(t, &pos, &c)) {
      ASSERT_LT(i, in.size());
      EXPECT_EQ(c.kind, in[i].kind);
      EXPECT_EQ(Bytes(c.data, c.data + c.size), Bytes(in[i].data, in[i].data + in[i].size));
      EXPECT_TRUE(c.data > rest.data() && c.data + c.size <= rest.data() + rest.size());
      i++;
    }
    EXPECT_EQ(i, in.size());
    ASSERT_TRUE(ZQTX_FindChunk(t, ZQTX_METADATA_XMP, &c));
    EXPECT_EQ(Bytes(c.data, c.data + c.size), xmp);
  }
}

TEST(MetadataTrailer, EmptyChunksAreLeftOutAndNoneMeansNoTrailer) {
  const Bytes xmp = Text("<x/>");
  std::vector<ZQTX_MetaChunk> in = {{ZQTX_METADATA_ICC, nullptr, 0},
                                    {ZQTX_METADATA_XMP, xmp.data(), xmp.size()}};
  EXPECT_EQ(ZQTX_TrailerSize(in.data(), in.size()), 16u + 8 + xmp.size());
  const Bytes rest = Rest(in);
  ZQTX_Trailer t = ZQTX_FindTrailer(rest.data(), rest.size());
  ZQTX_MetaChunk c;
  ASSERT_TRUE(ZQTX_FindChunk(t, ZQTX_METADATA_XMP, &c));
  EXPECT_FALSE(ZQTX_FindChunk(t, ZQTX_METADATA_ICC, &c));
  EXPECT_EQ(ZQTX_TrailerSize(in.data(), 1), 0u);
}

TEST(MetadataTrailer, BytesWithoutTheMarkerAreNoTrailer) {
  const struct {
    const char *what;
    Bytes rest;
  } cases[] = {
      {"nothing after the first END", Bytes()},
      {"only the second END", Text("END ")},
      {"10 KB of other bytes appended", Bytes(10240, 0xA5)},
      {"a marker cut inside itself", Text("END zqtxme")},
      {"a marker in another case", Cat({Text("END ZQTXMETA"), Bytes(8, 0)})},
      {"a marker after a third END", Cat({Text("END END "), HandMade(Bytes())})},
  };
  for (const auto &c : cases) {
    ZQTX_Trailer t = ZQTX_FindTrailer(c.rest.data(), c.rest.size());
    EXPECT_EQ(t.state, ZQTX_TrailerState::kNone) << c.what;
  }
}

TEST(MetadataTrailer, EveryFlippedByteAndEveryCutIsDamage) {
  const Bytes icc = Text("profile bytes"), exif = Text("II*\0\x08\0\0\0");
  std::vector<ZQTX_MetaChunk> in = {{ZQTX_METADATA_ICC, icc.data(), icc.size()},
                                    {ZQTX_METADATA_EXIF, exif.data(), exif.size()}};
  const Bytes good = Rest(in);
  // A changed byte of the end tag or the marker (bytes 0..11) leaves no
  // trailer at all; any byte past them breaks the length or the CRC.
  for (size_t i = 0; i < good.size(); i++) {
    for (uint8_t x : {uint8_t(0x01), uint8_t(0x80)}) {
      Bytes bad = good;
      bad[i] ^= x;
      ZQTX_Trailer t = ZQTX_FindTrailer(bad.data(), bad.size());
      EXPECT_EQ(t.state, i < 12 ? ZQTX_TrailerState::kNone : ZQTX_TrailerState::kDamaged)
          << "byte " << i << " ^ " << int(x);
      EXPECT_EQ(t.chunks, nullptr);
    }
  }
  for (size_t n = 12; n < good.size(); n++) {
    ZQTX_Trailer t = ZQTX_FindTrailer(good.data(), n);
    EXPECT_EQ(t.state, ZQTX_TrailerState::kDamaged) << n << " bytes";
    EXPECT_FALSE(t.problem.empty());
  }
  // Bytes after a whole trailer are left alone.
  Bytes longer = Cat({good, Text("tail")});
  EXPECT_EQ(ZQTX_FindTrailer(longer.data(), longer.size()).state, ZQTX_TrailerState::kIntact);
}

TEST(MetadataTrailer, BodiesWithARightCrcButAWrongShapeAreDamage) {
  const Bytes p = Text("payload");
  const struct {
    const char *what;
    Bytes body;
    bool intact;
  } cases[] = {
      {"no chunks", Bytes(), true},
      {"an unknown kind twice", Cat({Chunk("abcd", p), Chunk("abcd", p)}), true},
      {"an empty chunk", Chunk("XMP ", Bytes()), true},
      {"ICC twice", Cat({Chunk("ICC ", p), Chunk("EXIF", p), Chunk("ICC ", p)}), false},
      {"EXIF twice", Cat({Chunk("EXIF", p), Chunk("EXIF", p)}), false},
      {"a chunk longer than the body", Cat({Chunk("ICC ", p), Bytes{'X', 'M', 'P', ' ', 9, 0, 0, 0}}), false},
      {"a length past 4 GB's edge", Bytes{'I', 'C', 'C', ' ', 0xFF, 0xFF, 0xFF, 0xFF}, false},
      {"a chunk head cut short", Cat({Chunk("ICC ", p), Text("XMP ")}), false},
      {"a kind of four zero bytes", Cat({Chunk("ICC ", p), Chunk(std::string(4, '\0').c_str(), p)}), false},
  };
  for (const auto &c : cases) {
    Bytes rest = HandMade(c.body);
    ZQTX_Trailer t = ZQTX_FindTrailer(rest.data(), rest.size());
    EXPECT_EQ(t.state, c.intact ? ZQTX_TrailerState::kIntact : ZQTX_TrailerState::kDamaged)
        << c.what << ": " << t.problem;
  }
  // At most 16 chunks, and a body of at most 64 MiB: a listing asks for the
  // chunks one at a time and each ask checks the whole trailer again.
  Bytes sixteen, seventeen;
  for (int i = 0; i < 16; i++) sixteen = Cat({sixteen, Chunk("abcd", p)});
  seventeen = Cat({sixteen, Chunk("abcd", p)});
  EXPECT_EQ(ZQTX_FindTrailer(HandMade(sixteen).data(), HandMade(sixteen).size()).state,
            ZQTX_TrailerState::kIntact);
  Bytes rest = HandMade(seventeen);
  ZQTX_Trailer many = ZQTX_FindTrailer(rest.data(), rest.size());
  EXPECT_EQ(many.state, ZQTX_TrailerState::kDamaged);
  EXPECT_EQ(many.problem, "it holds more chunks than a trailer may");
  Bytes big_body = Chunk("abcd", Bytes(ZQTX_TRAILER_MAX_BODY - ZQTX_CHUNK_HEAD + 1, 0));
  rest = HandMade(big_body);
  ZQTX_Trailer big = ZQTX_FindTrailer(rest.data(), rest.size());
  EXPECT_EQ(big.state, ZQTX_TrailerState::kDamaged);
  EXPECT_EQ(big.problem, "it is larger than a trailer may be");
  rest = HandMade(Chunk("abcd", Bytes(ZQTX_TRAILER_MAX_BODY - ZQTX_CHUNK_HEAD, 0)));
  EXPECT_EQ(ZQTX_FindTrailer(rest.data(), rest.size()).state, ZQTX_TrailerState::kIntact);
  // A declared length beyond the bytes there is damage, not a read past them.
  Container huge;
  huge.Tag("zqtx").Tag("meta").U32(0xFFFFFFF0u).U32(0);
  ZQTX_Trailer t = ZQTX_FindTrailer(huge.b.data(), huge.b.size());
  EXPECT_EQ(t.state, ZQTX_TrailerState::kDamaged);
  EXPECT_EQ(t.problem, "it is cut short");
}

}  // namespace
