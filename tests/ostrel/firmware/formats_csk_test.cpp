// CSK container: both directory forms, the version record and the SD-card part.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "formats_fixtures.h"
#include "ostrel/firmware/filecsk.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;
using Bytes = std::vector<uint8_t>;

std::string Version(uint8_t major = 0x12, uint8_t minor = 0x05, uint8_t type = 7) {
  return CskVersionRecord(major, minor, type);
}

std::vector<CskKey> Keys(const std::string& versionRecord) {
  return {{"PI", {{"00", "picture"}}}, {"VS", {{"01", "other"}, {"00", versionRecord}, {"00", "later"}}}};
}

struct CskCase {
  const char* name;
  std::function<std::string()> make;
  uint8_t form;
  size_t versionSize;  // of ReadDirectory("VS", "00"); 0 when absent
  bool partOk;
  const char* versionHex;  // of the part after a load
};

void PrintTo(const CskCase& c, std::ostream* os) { *os << c.name; }

const CskCase kCskCases[] = {
    {"ListedVersionIsSecondEntry", [] { return CskFile(Keys(Version()), true); }, cskListed, 132, true, "12.05.000"},
    {"IndexedVersion", [] { return CskFile(Keys(Version()), false); }, cskIndexed, 132, true, "12.05.000"},
    {"IndexedEntryOffset",
     [] {
       // Move the VS entry: the reader must look at entry 3507, offset 21048.
       std::string s = CskFile(Keys(Version(0x01, 0x02)), false);
       EXPECT_NE(s.substr(21048, 6), std::string(6, '\0'));
       return s;
     },
     cskIndexed, 132, true, "1.02.000"},
    {"NoVersionKey", [] { return CskFile({{"PI", {{"00", "picture"}}}}, true); }, cskListed, 0, false, "0.00.000"},
    {"NoVersionSubKey", [] { return CskFile({{"VS", {{"01", Version()}}}}, false); }, cskIndexed, 0, false,
     "0.00.000"},
    {"ShortVersionRecordRefused", [] { return CskFile({{"VS", {{"00", std::string(44, 'v')}}}}, true); }, cskListed,
     44, false, "0.00.000"},
    {"MinimalVersionRecord", [] { return CskFile({{"VS", {{"00", CskVersionRecord(3, 4, 0, 45)}}}}, true); },
     cskListed, 45, true, "3.04.000"},
    {"CountFFFFIsAbsent",
     [] {
       std::string s = CskFile(Keys(Version()), true);
       SetLE(s, 6 + 8 + 6, 0xFFFF, 2);
       return s;
     },
     cskListed, 0, false, "0.00.000"},
    {"ListedOffsetZeroIsAbsent",
     [] {
       std::string s = CskFile(Keys(Version()), true);
       SetLE(s, 6 + 8 + 2, 0, 4);
       return s;
     },
     cskListed, 0, false, "0.00.000"},
    {"ListEndsAtZeroKey",
     [] {
       std::string s = CskFile(Keys(Version()), true);
       s[6] = 0;
       s[7] = 0;
       return s;
     },
     cskListed, 0, false, "0.00.000"},
    {"RecordsPastEndOfFile",
     [] {
       std::string s = CskFile(Keys(Version()), false);
       SetLE(s, 21048, s.size() - 5, 4);
       return s;
     },
     cskIndexed, 0, false, "0.00.000"},
    {"BlockPastEndOfFile",
     [] {
       std::string s = CskFile({{"VS", {{"00", Version()}}}}, true);
       const size_t record = 6 + 16;
       SetLE(s, record + 6, 0xFFFFFF00u, 4);
       return s;
     },
     cskListed, 0, false, "0.00.000"},
    {"TooShortForHeader", [] { return std::string("CSK"); }, cskIndexed, 0, false, "0.00.000"},
    {"IndexTableCutShort", [] { return CskFile(Keys(Version()), false).substr(0, 21000); }, cskIndexed, 0, false,
     "0.00.000"},
};

class FormatsCSKTable : public ::testing::TestWithParam<CskCase> {};

TEST_P(FormatsCSKTable, DirectoryAndPart) {
  InstallSourceReaders();
  const CskCase& c = GetParam();
  const std::string bytes = c.make();
  TFileCSK f;
  ASSERT_TRUE(f.LoadFromString(bytes));
  EXPECT_TRUE(f.Loaded());
  EXPECT_EQ(f.Form(), c.form);
  const Bytes version = f.ReadDirectory("VS", "00");
  EXPECT_EQ(version.size(), c.versionSize);
  if (c.versionSize == 132) {
    EXPECT_EQ(version[43], static_cast<uint8_t>(bytes[bytes.find("VERS") + 43]));
  }

  test::TempDir dir;
  const std::string path = dir.File("m.csk");
  test::WriteFileBytes(path, Bytes(bytes.begin(), bytes.end()));
  Bytes block;
  ASSERT_TRUE(CSKReadDirectory(path, "VS", "00", block));
  EXPECT_EQ(block, version);

  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "string");
    TSDCardCSK part;
    ASSERT_GE(part.Count(), 1);
    auto* area = dynamic_cast<TAreaCSK*>(part.Items(0));
    ASSERT_NE(area, nullptr);
    const bool ok = fromFile ? part.LoadFromFile(path) : LoadSDCardCSKFromString(part, bytes, 0);
    ASSERT_EQ(ok, c.partOk);
    EXPECT_EQ(part.FLoaded, ok);
    EXPECT_EQ(part.FVersion.HexText().str(), c.versionHex);
    if (!ok) {
      EXPECT_EQ(area->Empty, 1);
      EXPECT_EQ(area->Image.Size(), 0);
      continue;
    }
    EXPECT_EQ(area->Empty, 0);
    EXPECT_EQ(area->StartAddress, 0u);
    EXPECT_EQ(area->EndAddress, bytes.size() - 1);
    EXPECT_EQ(area->Size, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(test::BytesOf(area->Image), Bytes(bytes.begin(), bytes.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsCSKTable, ::testing::ValuesIn(kCskCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsCSK, SubKeyStoredSecondCharacterFirst) {
  TFileCSK f;
  ASSERT_TRUE(f.LoadFromString(CskFile(Keys(Version()), true)));
  EXPECT_EQ(f.ReadDirectory("VS", "01"), Bytes({'o', 't', 'h', 'e', 'r'}));
  EXPECT_TRUE(f.ReadDirectory("VS", "10").empty());
  EXPECT_EQ(f.ReadDirectory("PI", "00").size(), 7u);
  EXPECT_TRUE(f.ReadDirectory("IP", "00").empty());
  EXPECT_EQ(f.ReadDirectory("VS", "00", 10).size(), 10u);
  // The stored sub-key bytes of "01" (the first VS record) are 0x31, 0x30.
  const std::string s = CskFile(Keys(Version()), true);
  const size_t records = static_cast<uint8_t>(s[16]) | static_cast<uint8_t>(s[17]) << 8;
  EXPECT_EQ(s[records], 0x31);
  EXPECT_EQ(s[records + 1], 0x30);
}

TEST(FormatsCSK, HeaderForMergeByDirectoryKind) {
  const std::string listed = CskFile(Keys(Version(0x12, 0x05, 11)), true);
  const std::string indexed = CskFile(Keys(Version(0x12, 0x05, 3)), false);
  TFileCSK f;
  TStructCskHeader h;
  ASSERT_TRUE(f.LoadFromString(listed));
  ASSERT_TRUE(f.ReadHeader(cskListed, h));
  EXPECT_EQ(h.Type, 11);
  EXPECT_EQ(h.VersionMajor, 12);  // BCD converted
  EXPECT_EQ(h.VersionMinor, 5);
  EXPECT_EQ(h.Value40, 25);
  EXPECT_EQ(h.Value41, 99);
  EXPECT_EQ(h.Value56, 10);
  EXPECT_EQ(h.Text1, "VERS");
  EXPECT_EQ(h.Text2.size(), 32u);
  EXPECT_EQ(h.Text2.substr(0, 5), "Touch");
  EXPECT_EQ(h.Text5.size(), 33u);
  EXPECT_EQ(h.Text7.substr(0, 1), "Z");
  // The caller's kind, not the header, chooses the form.
  EXPECT_FALSE(f.ReadHeader(cskIndexed, h));
  EXPECT_EQ(h.Type, 0);
  EXPECT_EQ(h.Text1, std::string(4, '\0'));
  EXPECT_FALSE(f.ReadHeader(2, h));
  ASSERT_TRUE(f.LoadFromString(indexed));
  ASSERT_TRUE(f.ReadHeader(cskIndexed, h));
  EXPECT_EQ(h.Type, 3);
}

TEST(FormatsCSK, ShortRecordReadsZeroFilled) {
  TFileCSK f;
  ASSERT_TRUE(f.LoadFromString(CskFile({{"VS", {{"00", CskVersionRecord(0x21, 0x09, 6, 48)}}}}, true)));
  TStructCskHeader h;
  ASSERT_TRUE(f.ReadHeader(cskListed, h));
  EXPECT_EQ(h.VersionMajor, 21);
  EXPECT_EQ(h.Type, 6);
  EXPECT_EQ(h.Text3, std::string(4, '\0'));
}

TEST(FormatsCSK, MergeReadsAtMost32768Bytes) {
  std::string big = Version(1, 2, 4);
  big.resize(40000, 'q');
  TFileCSK f;
  ASSERT_TRUE(f.LoadFromString(CskFile({{"VS", {{"00", big}}}}, true)));
  EXPECT_EQ(f.ReadDirectory("VS", "00").size(), 40000u);
  TStructCskHeader h;
  ASSERT_TRUE(f.ReadHeader(cskListed, h));
  EXPECT_EQ(h.Type, 4);
}

TEST(FormatsCSK, BcdToByte) {
  EXPECT_EQ(BcdToByte(0x12), 12);
  EXPECT_EQ(BcdToByte(0x99), 99);
  EXPECT_EQ(BcdToByte(0x0F), 15);
}

TEST(FormatsCSK, SecondFileIntoAreaOne) {
  InstallSourceReaders();
  test::TempDir dir;
  const std::string first = CskFile(Keys(Version(0x12, 0x05)), true);
  const std::string second = CskFile(Keys(Version(0x33, 0x44)), false);
  test::WriteFileBytes(dir.File("a.csk"), Bytes(first.begin(), first.end()));
  test::WriteFileBytes(dir.File("b.csk"), Bytes(second.begin(), second.end()));
  TSDCardCSK part;
  EXPECT_FALSE(part.LoadSecondFile(dir.File("b.csk")));  // no area 1 yet
  part.Add(std::make_unique<TAreaCSK>());
  ASSERT_TRUE(part.LoadFromFile(dir.File("a.csk")));
  ASSERT_TRUE(part.LoadSecondFile(dir.File("b.csk")));
  EXPECT_EQ(part.FVersion.HexText().str(), "12.05.000");  // area 1 leaves the version
  EXPECT_EQ(part.Items(1)->Size, static_cast<int32_t>(second.size()));
  EXPECT_EQ(part.Items(0)->Size, static_cast<int32_t>(first.size()));
  EXPECT_FALSE(part.LoadFromFile(dir.File("missing.csk")));
  EXPECT_EQ(part.Items(0)->Size, static_cast<int32_t>(first.size()));  // unchanged
  Bytes block;
  EXPECT_FALSE(CSKReadDirectory(dir.File("missing.csk"), "VS", "00", block));
}

TEST(FormatsCSK, MissingFileFails) {
  TFileCSK f;
  EXPECT_FALSE(f.LoadFromFile("/nonexistent/m.csk"));
  EXPECT_FALSE(f.Loaded());
  EXPECT_TRUE(f.ReadDirectory("VS", "00").empty());
}

}  // namespace
}  // namespace ostrel
