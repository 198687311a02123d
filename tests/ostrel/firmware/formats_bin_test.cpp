// Console-language BIN and RFS BIN readers.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "formats_fixtures.h"
#include "ostrel/firmware/filebin.h"
#include "ostrel/firmware/filebinrfs.h"
#include "ostrel/firmware/part.h"
#include "ostrel/firmware/sourcereaders.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;

std::string Padded(const std::string& name) { return name + std::string(32 - name.size(), ' '); }

struct BinCase {
  const char* name;
  std::function<std::string()> make;
  bool ok;
  std::function<void(TConsoleLayout&)> check;
};

void PrintTo(const BinCase& c, std::ostream* os) { *os << c.name; }

const BinCase kBinCases[] = {
    {"Level23EntryVersions",
     [] { return ConsoleBin(0x17, 4, 5, 6, 9, {{1, 0, 0x0A, 0x0B, 0x1000, 0x200, 0x80}}); }, true,
     [](TConsoleLayout& l) {
       EXPECT_TRUE(l.FVersion1.IsEqualValue(0x17, 4, 0));
       EXPECT_TRUE(l.FVersion2.IsEqualValue(5, 6, 0));
       EXPECT_EQ(l.FLayoutID, 9);
       EXPECT_EQ(l.FCount, 1);
       ASSERT_EQ(l.FLanguages.Count(), 1);
       TConsoleLanguage& e = *l.FLanguages.GetLanguage(0);
       EXPECT_TRUE(e.FVersion.IsEqualValue(0x17, 0x0A, 0x0B));
       EXPECT_EQ(e.FId, 1);
       EXPECT_EQ(e.FStart, 0x1000u);
       EXPECT_EQ(e.FSize, 0x200);
       EXPECT_EQ(e.FFlags, 0x80);
       EXPECT_EQ(e.FName.str(), Padded("English"));
       EXPECT_EQ(e.FEntrySize, 11);
       EXPECT_EQ(e.FChosen, 0);
     }},
    {"Level22EntryVersions", [] { return ConsoleBin(0x16, 0, 0, 0, 0, {{1, 7, 0x0A, 0x0B, 0, 0, 0}}); }, true,
     [](TConsoleLayout& l) {
       ASSERT_EQ(l.FLanguages.Count(), 1);
       EXPECT_TRUE(l.FLanguages.GetLanguage(0)->FVersion.IsEqualValue(0x0A, 0x0B, 0));
       EXPECT_EQ(l.FLanguages.GetLanguage(0)->FName.str(), Padded("German"));
     }},
    {"StartLittleEndian", [] { return ConsoleBin(1, 0, 0, 0, 0, {{1, 0, 0, 0, 0x12345678, 0xBEEF, 0}}); }, true,
     [](TConsoleLayout& l) {
       EXPECT_EQ(l.FLanguages.GetLanguage(0)->FStart, 0x12345678u);
       EXPECT_EQ(l.FLanguages.GetLanguage(0)->FSize, 0xBEEF);
     }},
    {"NamesOfCodes",
     [] {
       return ConsoleBin(1, 0, 0, 0, 0, {{1, 36, 0, 0, 0, 0, 0}, {2, 253, 0, 0, 0, 0, 0}, {3, 35, 0, 0, 0, 0, 0}});
     },
     true,
     [](TConsoleLayout& l) {
       ASSERT_EQ(l.FLanguages.Count(), 3);
       EXPECT_EQ(l.FLanguages.GetLanguage(0)->FName.str(), "");
       EXPECT_EQ(l.FLanguages.GetLanguage(1)->FName.str(), Padded("Sounds"));
       EXPECT_EQ(l.FLanguages.GetLanguage(2)->FName.str(), Padded("Max Supported"));
     }},
    {"NoEntriesKeepsImage", [] { return ConsoleBin(1, 2, 3, 4, 5, {}, std::string(100, 'z')); }, true,
     [](TConsoleLayout& l) {
       EXPECT_EQ(l.FLanguages.Count(), 0);
       EXPECT_EQ(l.FCount, 0);
       EXPECT_EQ(l.FImage.Size(), 152);
       EXPECT_EQ(l.FImage.GetByte(151), 'z');
     }},
    {"ImageIsWholeFile", [] { return ConsoleBin(1, 0, 0, 0, 0, {{1, 0, 0, 0, 0, 0, 0}}, "tail"); }, true,
     [](TConsoleLayout& l) {
       EXPECT_EQ(l.FImage.Size(), 52 + 11 + 4);
       EXPECT_EQ(l.FImage.GetByte(0), 0xA0);
       EXPECT_EQ(l.FImage.GetByte(66), 'l');
     }},
    {"HeaderShortFails", [] { return ConsoleBin(1, 0, 0, 0, 0, {}, "").substr(0, 51); }, false, nullptr},
    {"EntriesShortFails",
     [] { return ConsoleBin(1, 0, 0, 0, 0, {{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}}, "").substr(0, 52 + 21); },
     false, nullptr},
    {"EntriesExactlyFit", [] { return ConsoleBin(1, 0, 0, 0, 0, {{1, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0}}, ""); },
     true, [](TConsoleLayout& l) { EXPECT_EQ(l.FLanguages.Count(), 2); }},
    {"EmptyFails", [] { return std::string(); }, false, nullptr},
};

class FormatsBINTable : public ::testing::TestWithParam<BinCase> {};

TEST_P(FormatsBINTable, FromStringAndFile) {
  const BinCase& c = GetParam();
  const std::string bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("c.bin");
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "string");
    TFileBIN f;
    const bool ok = fromFile ? f.LoadFromFile(path) : f.LoadFromString(bytes);
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_EQ(f.FLayout.FLanguages.Count(), 0);
      EXPECT_EQ(f.FLayout.FImage.Size(), 0);
      EXPECT_TRUE(f.FLayout.FVersion1.IsEqualValue(0, 0, 0));
      continue;
    }
    EXPECT_EQ(test::BytesOf(f.FLayout.FImage), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (c.check) c.check(f.FLayout);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsBINTable, ::testing::ValuesIn(kBinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsBIN, MissingFileFails) {
  TFileBIN f;
  EXPECT_FALSE(f.LoadFromFile("/nonexistent/c.bin"));
}

TEST(FormatsBIN, FailedReloadClears) {
  TFileBIN f;
  ASSERT_TRUE(f.LoadFromString(ConsoleBin(3, 0, 0, 0, 0, {{1, 0, 0, 0, 0, 0, 0}})));
  EXPECT_FALSE(f.LoadFromString(std::string(40, 'x')));
  EXPECT_EQ(f.FLayout.FLanguages.Count(), 0);
  EXPECT_EQ(f.FLayout.FImage.Size(), 0);
  EXPECT_EQ(f.FLayout.FCount, 0);
}

// ---- RFS BIN ------------------------------------------------------------------

struct RfsCase {
  const char* name;
  std::function<std::string()> make;
  bool ok;
  const char* version1;  // decimal texts
  const char* version2;
};

void PrintTo(const RfsCase& c, std::ostream* os) { *os << c.name; }

const RfsCase kRfsCases[] = {
    {"VersionsFromBytes46To49", [] { return RfsBin(2, 5, 1, 0); }, true, "2.05.000", "1.00.000"},
    {"ExactlyFiftyBytes", [] { return RfsBin(9, 99, 0, 1, 50); }, true, "9.99.000", "0.01.000"},
    {"FortyNineBytesFail", [] { return RfsBin(9, 99, 0, 1, 50).substr(0, 49); }, false, "0.00.000", "0.00.000"},
    {"EmptyFails", [] { return std::string(); }, false, "0.00.000", "0.00.000"},
};

class FormatsRFSTable : public ::testing::TestWithParam<RfsCase> {};

TEST_P(FormatsRFSTable, FromStringAndFile) {
  const RfsCase& c = GetParam();
  const std::string bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("r.bin");
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "string");
    TFileBIN_RFS f;
    ASSERT_EQ(fromFile ? f.LoadFromFile(path) : f.LoadFromString(bytes), c.ok);
    EXPECT_EQ(f.FLayout.FVersion1.DecimalText().str(), c.version1);
    EXPECT_EQ(f.FLayout.FVersion2.DecimalText().str(), c.version2);
    // The image is the file as read, or nothing.
    EXPECT_EQ(test::BytesOf(f.FLayout.FImage),
              c.ok ? std::vector<uint8_t>(bytes.begin(), bytes.end()) : std::vector<uint8_t>());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsRFSTable, ::testing::ValuesIn(kRfsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsRFS, MissingFileFails) {
  TFileBIN_RFS f;
  EXPECT_FALSE(f.LoadFromFile("/nonexistent/r.bin"));
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(FormatsBIN, FlashPartsLoadThroughHooks) {
  InstallSourceReaders();
  test::TempDir dir;
  const std::string rfs = test::fixtures::RfsBin(2, 5, 1, 0);
  const std::string console = test::fixtures::ConsoleBin(0x17, 1, 0, 0, 3, {{1, 0, 2, 3, 0, 0x10, 0}});
  test::WriteFileBytes(dir.File("img.bin"), std::vector<uint8_t>(rfs.begin(), rfs.end()));
  test::WriteFileBytes(dir.File("con.bin"), std::vector<uint8_t>(console.begin(), console.end()));

  TFlashRFS rfsPart;
  rfsPart.Add(std::make_unique<TAreaRFS>());
  ASSERT_TRUE(rfsPart.LoadFromFile(dir.File("img.bin")));
  auto* rfsArea = dynamic_cast<TAreaRFS*>(rfsPart.Items(0));
  ASSERT_NE(rfsArea, nullptr);
  EXPECT_EQ(rfsArea->Layout.FVersion1.DecimalText().str(), "2.05.000");
  // The image starts with the file-name prefix.
  EXPECT_EQ(rfsArea->Layout.FImage.GetByte(0), 7);
  EXPECT_EQ(rfsArea->Layout.FImage.Size(), 1 + 7 + static_cast<int64_t>(rfs.size()));
  EXPECT_FALSE(rfsPart.LoadFromFile(dir.File("short.bin")));

  TFlashAudio audioPart;
  audioPart.Add(std::make_unique<TAreaAudioConsole>());
  ASSERT_TRUE(audioPart.LoadFromFile(dir.File("con.bin")));
  auto* consoleArea = dynamic_cast<TAreaAudioConsole*>(audioPart.Items(0));
  ASSERT_NE(consoleArea, nullptr);
  EXPECT_EQ(consoleArea->Layout.FLayoutID, 3);
  EXPECT_EQ(consoleArea->Layout.FLanguages.Count(), 1);
  EXPECT_EQ(consoleArea->Layout.FImage.Size(), static_cast<int64_t>(console.size()));
}

}  // namespace
}  // namespace ostrel
