// Graphic-keypad MPR reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "formats_fixtures.h"
#include "ostrel/firmware/filempr.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;

const std::vector<std::string> kNames = {"ENGLISH", "FRANCAIS", "DEUTSCH", "ITALIANO",
                                         "ESPANOL", "POLSKI",   "SVENSKA", "NEDERLANDS"};

struct MprCase {
  const char* name;
  std::function<std::string()> make;
  bool ok;
  std::function<void(TLanguageGlyphonSet&, const std::string&)> check;
};

void PrintTo(const MprCase& c, std::ostream* os) { *os << c.name; }

const MprCase kMprCases[] = {
    {"InfoAndVersion", [] { return MprImage(0xC0000, 3, 2, 1, kNames); }, true,
     [](TLanguageGlyphonSet& s, const std::string& bytes) {
       EXPECT_EQ(s.FSetID, 3);
       EXPECT_EQ(s.FVersion.DecimalText().str(), "2.01.000");
       ASSERT_EQ(s.FInfo.Size(), 0x10000);
       EXPECT_EQ(0, std::memcmp(s.FInfo.Memory(), bytes.data() + 0x30000, 0x10000));
     }},
    {"NamesAreRawSixteenCharacters", [] { return MprImage(0xC0000, 0, 0, 0, kNames); }, true,
     [](TLanguageGlyphonSet& s, const std::string&) {
       ASSERT_EQ(s.Count(), 8);
       EXPECT_EQ(s.GetLanguage(0)->FName, "ENGLISH         ");
       EXPECT_EQ(s.GetLanguage(0)->FName.size(), 16u);
       EXPECT_EQ(s.GetLanguage(7)->FName, "NEDERLANDS      ");
       EXPECT_EQ(s.GetLanguage(3)->FFlag, 0);
     }},
    {"NamesInsideLanguageSeven", [] { return MprImage(0xC0000, 0, 0, 0, kNames); }, true,
     [](TLanguageGlyphonSet& s, const std::string&) {
       // Language 7's block starts with the name area in a 0xC0000 image.
       TLanguageFragment& f = *s.GetLanguage(7)->FFragments.GetFragment(0);
       EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Data.Memory()), 7), "ENGLISH");
     }},
    {"NamesAfterLanguageBlocks", [] { return MprImage(0xD0000, 0, 0, 0, kNames); }, true,
     [](TLanguageGlyphonSet& s, const std::string& bytes) {
       EXPECT_EQ(bytes.substr(0xC0000, 7), "ENGLISH");
       EXPECT_EQ(s.GetLanguage(0)->FName, "ENGLISH         ");
       TLanguageFragment& f = *s.GetLanguage(7)->FFragments.GetFragment(0);
       EXPECT_EQ(f.Data.GetByte(0), 7 * 16);  // language 7's own bytes
     }},
    {"FragmentsAddressedByIndex", [] { return MprImage(0xD0000, 0, 0, 0, kNames); }, true,
     [](TLanguageGlyphonSet& s, const std::string& bytes) {
       for (int i = 0; i < 8; ++i) {
         ASSERT_EQ(s.GetLanguage(i)->FFragments.Count(), 1);
         TLanguageFragment& f = *s.GetLanguage(i)->FFragments.GetFragment(0);
         EXPECT_EQ(f.Address, 0x40000 + i * 0x10000);
         ASSERT_EQ(f.Data.Size(), 0x10000);
         EXPECT_EQ(0, std::memcmp(f.Data.Memory(), bytes.data() + 0x40000 + i * 0x10000, 0x10000)) << i;
       }
     }},
    {"TooShortFails", [] { return MprImage(0xBFFFF, 1, 1, 1, kNames); }, false, nullptr},
    {"EmptyFails", [] { return std::string(); }, false, nullptr},
};

class FormatsMPRTable : public ::testing::TestWithParam<MprCase> {};

TEST_P(FormatsMPRTable, FromStringAndFile) {
  const MprCase& c = GetParam();
  const std::string bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("k.mpr");
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "string");
    TFileMPR f;
    ASSERT_EQ(fromFile ? f.LoadFromFile(path) : f.LoadFromString(bytes), c.ok);
    if (fromFile) {
      EXPECT_EQ(f.FileName(), path);
    }
    if (!c.ok) {
      EXPECT_EQ(f.FSet.Count(), 0);
      EXPECT_EQ(f.FSet.FSetID, 0);
      ASSERT_EQ(f.FSet.FInfo.Size(), 0x10000);
      EXPECT_EQ(f.FSet.FInfo.GetByte(0x10), 0);
      continue;
    }
    if (c.check) c.check(f.FSet, bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsMPRTable, ::testing::ValuesIn(kMprCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsMPR, FailedReloadClears) {
  TFileMPR f;
  ASSERT_TRUE(f.LoadFromString(MprImage(0xC0000, 3, 2, 1, kNames)));
  EXPECT_FALSE(f.LoadFromString(std::string(0x1000, 'x')));
  EXPECT_EQ(f.FSet.Count(), 0);
  EXPECT_TRUE(f.FSet.FVersion.IsEqualValue(0, 0, 0));
  EXPECT_EQ(f.FSet.FInfo.GetByte(0xFFFD), 0);
}

TEST(FormatsMPR, FlashPartLoadsThroughHook) {
  InstallSourceReaders();
  test::TempDir dir;
  const std::string path = dir.File("k.mpr");
  const std::string bytes = MprImage(0xC0000, 4, 1, 2, kNames);
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TFlash part;
  ASSERT_TRUE(part.LoadFromFile(path));
  ASSERT_EQ(part.Count(), 1);
  auto* area = dynamic_cast<TAreaLanguageSet*>(part.Items(0));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->LanguageSet.FSetID, 4);
  EXPECT_EQ(area->LanguageSet.Count(), 8);
  EXPECT_FALSE(part.LoadFromFile(dir.File("missing.mpr")));
  EXPECT_EQ(part.Count(), 0);
}

}  // namespace
}  // namespace ostrel
