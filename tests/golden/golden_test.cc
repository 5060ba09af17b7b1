// The golden table: the exact bytes zqtx writes and decodes for the sample
// and the reference pictures under every option set. A change that moves one
// of these sums changes the format's output and is wrong, however
// consistently it was made in the encoder and the decoder.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "programs/zqtx/drivers.h"
#include "golden/own_encoder.h"
#include "support/sha256.h"
#include "test_util.h"

namespace {

// The sample and the project's own pictures are in the repository; the
// reference pictures beside it (../shared) may be missing from a clone.
enum Source { kSample, kRepo, kShared };

struct GoldenRow {
  Source source;
  const char *image;
  const char *options;
  const char *coded_sha256;
  const char *decoded_sha256;
};

const GoldenRow kGolden[] = {
#include "golden/golden_sums.inc"
};

std::string ImagePath(const GoldenRow &row) {
  if (row.source == kSample) return std::string(ZQTX_SAMPLES) + "/" + row.image;
  if (row.source == kRepo) return std::string(ZQTX_SOURCE_DIR) + "/tests/pictures/" + row.image;
  return zqtx_test::SharedImage(row.image);
}

std::vector<std::string> Words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

class Golden : public testing::TestWithParam<GoldenRow> {};

TEST_P(Golden, CodedAndDecodedBytes) {
  const GoldenRow &row = GetParam();
  std::string in = ImagePath(row);
  if (!zqtx_test::FileExists(in)) GTEST_SKIP() << zqtx_test::kNeedsSharedImages;
  zqtx_test::TempDir dir;
  std::string z = dir.File("g.zqtx"), out = dir.File("g.tga");
  std::vector<std::string> args = Words(row.options);
  args.insert(args.end(), {"-c", in, z});
  zqtx_test::RunResult c = zqtx_test::RunZqtx(args);
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_EQ(zqtx_test::Sha256Hex(zqtx_test::ReadFile(z)), row.coded_sha256) << "coded file";
  zqtx_test::RunResult d = zqtx_test::RunZqtx({"-d", z, out});
  ASSERT_EQ(d.status, 0) << d.output;
  EXPECT_EQ(zqtx_test::Sha256Hex(zqtx_test::ReadFile(out)), row.decoded_sha256) << "decoded TGA";
}

std::string RowName(const testing::TestParamInfo<GoldenRow> &info) {
  std::string name = std::string(info.param.image) + "_" + info.param.options;
  for (char &ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// How gtest shows a row (in a skipped or failed test's line): the command
// line it stands for, not the struct's bytes.
void PrintTo(const GoldenRow &row, std::ostream *os) {
  *os << "zqtx -c " << row.options << (*row.options ? " " : "") << row.image;
}

INSTANTIATE_TEST_SUITE_P(Table, Golden, testing::ValuesIn(kGolden), RowName);

// The library's default encoder (exact = 0), what czqtx, Python and Pillow
// write: its bytes on the pictures in the repository under several
// settings, and the pixels they decode to. These rows change only in a
// commit that means to change the own encoder (zqtx_own_sums prints them).
struct OwnRow {
  const char *folder;
  const char *image;
  const char *settings;
  const char *coded_sha256;
  const char *decoded_sha256;
};

const OwnRow kOwnGolden[] = {
#include "golden/own_sums.inc"
};

class OwnGolden : public testing::TestWithParam<OwnRow> {};

TEST_P(OwnGolden, CodedAndDecodedBytes) {
  const OwnRow &row = GetParam();
  zqtx_own::Pixels p =
      zqtx_own::Load(std::string(ZQTX_SOURCE_DIR) + "/" + row.folder + "/" + row.image);
  ASSERT_FALSE(p.rgba.empty()) << row.image << " is part of the repository";
  zqtx_own::Sums s = zqtx_own::Make(p, row.settings);
  ASSERT_EQ(s.error, "");
  EXPECT_EQ(s.coded, row.coded_sha256) << "coded file";
  EXPECT_EQ(s.decoded, row.decoded_sha256) << "decoded pixels";
}

std::string OwnRowName(const testing::TestParamInfo<OwnRow> &info) {
  std::string name = std::string(info.param.image) + "_" + info.param.settings;
  for (char &ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, OwnGolden, testing::ValuesIn(kOwnGolden), OwnRowName);

// Every picture under every setting has its row, and the rows differ where
// the settings must make a difference.
TEST(OwnGolden, TheTableCoversEveryPictureAndSetting) {
  const size_t pictures = sizeof zqtx_own::kPictures / sizeof zqtx_own::kPictures[0];
  const size_t settings = sizeof zqtx_own::kSettings / sizeof zqtx_own::kSettings[0];
  ASSERT_EQ(sizeof kOwnGolden / sizeof kOwnGolden[0], pictures * settings);
  for (size_t i = 0; i < pictures; i++)
    for (size_t j = 0; j < settings; j++) {
      const OwnRow &row = kOwnGolden[i * settings + j];
      EXPECT_STREQ(row.image, zqtx_own::kPictures[i].name);
      EXPECT_STREQ(row.settings, zqtx_own::kSettings[j]);
      for (size_t k = 0; k < j; k++)
        EXPECT_STRNE(row.coded_sha256, kOwnGolden[i * settings + k].coded_sha256)
            << row.image << ": " << row.settings << " and " << kOwnGolden[i * settings + k].settings;
    }
}

// The digest itself, against the standard's published examples, so that a
// broken hash cannot make the table pass or fail for the wrong reason.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(zqtx_test::Sha256Hex(zqtx_test::Bytes()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string abc = "abc";
  EXPECT_EQ(zqtx_test::Sha256Hex(reinterpret_cast<const uint8_t *>(abc.data()), abc.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(zqtx_test::Sha256Hex(reinterpret_cast<const uint8_t *>(two.data()), two.size()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// One process decoding the same file twice gets the same picture twice: the
// reconstruction noise restarts for every decode, as in a fresh run.
TEST(Golden, DecodingTwiceInOneProcessGivesOnePicture) {
  zqtx_test::TempDir dir;
  std::string in = std::string(ZQTX_SAMPLES) + "/rose_crop.tga";
  std::string z = dir.File("s.zqtx"), a = dir.File("a.tga"), b = dir.File("b.tga");
  ASSERT_EQ(zqtx_test::RunZqtx({"-c", "-q", "0.3", in, z}).status, 0);
  testing::internal::CaptureStdout();
  int first = ZQTX_DecodeFile(z.c_str(), a.c_str());
  int second = ZQTX_DecodeFile(z.c_str(), b.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 0);
  zqtx_test::Bytes pa = zqtx_test::ReadFile(a), pb = zqtx_test::ReadFile(b);
  ASSERT_GT(pa.size(), 18u);
  EXPECT_TRUE(pa == pb) << "the second decode differs from the first";
}

}  // namespace
