// CEF reader: framing, markers, sections and images.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "formats_fixtures.h"
#include "ostrel/firmware/filecef.h"
#include "test_util.h"

namespace ostrel {
namespace {

using namespace test::fixtures;

struct CefCase {
  const char* name;
  std::function<std::string()> make;
  bool headerOk;  // LoadHeader
  bool loadOk;    // LoadFromFile
  std::function<void(TFileCEF&)> check;  // after a successful LoadFromFile
};

void PrintTo(const CefCase& c, std::ostream* os) { *os << c.name; }

CefHeaderFields Count(uint32_t n) {
  CefHeaderFields f;
  f.count = n;
  return f;
}

const CefCase kCefCases[] = {
    {"HeaderOnly", [] { return CefHeader(Count(4)); }, true, true,
     [](TFileCEF& f) {
       ASSERT_EQ(f.Sections.Count(), 1);
       TSectionCEF& s = *f.Sections.GetSection(0);
       EXPECT_EQ(s.RecordCount, 4u);
       EXPECT_EQ(s.HeaderByte2, 0x02);
       EXPECT_EQ(s.EncryptionId, 0x5A);
       EXPECT_EQ(s.HeaderByte4, 0x04);
       EXPECT_EQ(s.HeaderByte11, 0x0B);
       EXPECT_TRUE(s.Version.IsEqualValue(1, 2, 3));
       EXPECT_EQ(s.FamilyCode, 0x21);
       EXPECT_EQ(s.ProductCode, 0x42);
       EXPECT_EQ(s.Firmware.Image.Size(), 0);
     }},
    {"CountFourGives32Bytes",
     [] {
       return CefSection(Count(4), 0x1000, 0x101F) + CefHeader(Count(3)) + CefAddress(0x20, 0x2F) +
              CefPayload(0, 0, 0xF0);
     },
     true, true,
     [](TFileCEF& f) {
       ASSERT_EQ(f.Sections.Count(), 2);
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       EXPECT_EQ(a.StartAddress, 0x1000u);
       EXPECT_EQ(a.EndAddress, 0x101Fu);
       ASSERT_EQ(a.Image.Size(), 32);
       for (int i = 0; i < 32; ++i) EXPECT_EQ(a.GetMemory(i), i) << i;
       EXPECT_EQ(a.Empty, 0);
       TAreaFirmware& b = f.Sections.GetSection(1)->Firmware;
       EXPECT_EQ(b.Image.Size(), 16);
       EXPECT_EQ(b.GetMemory(0), 0xF0);
     }},
    {"RangeWithoutPayloadRecordsIsBlank", [] { return CefHeader(Count(2)) + CefAddress(0x20, 0x2F); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 16);
       for (int i = 0; i < 16; ++i) EXPECT_EQ(a.GetMemory(i), 0xFF) << i;
     }},
    {"FifthRecordMustBeHeader", [] { return CefSection(Count(4), 0x1000, 0x101F) + CefPayload(9); }, true, false,
     nullptr},
    {"PayloadByte1Ignored",
     [] { return CefHeader(Count(3)) + CefAddress(0, 15) + CefPayload(0, 0xEE, 0x40); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 16);
       EXPECT_EQ(a.GetMemory(0), 0x40);
       EXPECT_EQ(a.GetMemory(15), 0x4F);
     }},
    {"LfBeforeCrFails",
     [] { return CefHeader(Count(3)) + CefAddress(0, 15) + CefRecord(std::string(17, 'p'), '\n', '\r'); }, true,
     false, nullptr},
    {"HeaderLfBeforeCrFails", [] { return CefRecord(CefHeader(Count(2)).substr(1, 17), '\n', '\r'); }, false, false,
     nullptr},
    {"MissingSemicolonFails",
     [] {
       std::string s = CefHeader(Count(2)) + CefAddress(0, 15);
       s[20] = ':';
       return s;
     },
     true, false, nullptr},
    {"WrongHeaderMarkerFails",
     [] {
       std::string s = CefHeader(Count(2));
       s[1] = 0x34;
       return s;
     },
     false, false, nullptr},
    {"WrongHeaderEndMarkerFails",
     [] {
       std::string s = CefHeader(Count(2));
       s[15] = 0x00;
       return s;
     },
     false, false, nullptr},
    {"WrongAddressMarkerFails", [] { return CefHeader(Count(2)) + CefAddress(0, 15, "CEF", 0x58); }, true, false,
     nullptr},
    {"WrongAddressConstantFails", [] { return CefHeader(Count(2)) + CefAddress(0, 15, "CEG"); }, true, false,
     nullptr},
    {"WrongAddressEndMarkerFails", [] { return CefHeader(Count(2)) + CefAddress(0, 15, "CEF", 0x59, 0x2F); }, true,
     false, nullptr},
    {"RecordCountZeroFails", [] { return CefHeader(Count(0)) + CefAddress(0, 15); }, true, false, nullptr},
    // The range is allocated whole; payload records fill what they hold.
    {"RangeLargerThanPayloadIsFilledWithFF",
     [] { return CefHeader(Count(3)) + CefAddress(0, 16) + CefPayload(0); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 17);
       for (int i = 0; i < 16; ++i) EXPECT_EQ(a.GetMemory(i), i) << i;
       EXPECT_EQ(a.GetMemory(16), 0xFF);
     }},
    {"LargestRangeFromTinyFile", [] { return CefHeader(Count(2)) + CefAddress(0, 0xFFFFFF); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 0x1000000);
       EXPECT_EQ(a.GetMemory(0), 0xFF);
       EXPECT_EQ(a.GetMemory(0xFFFFFF), 0xFF);
     }},
    {"PayloadPastRangeIgnored", [] { return CefSection(Count(4), 0x100, 0x113); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 20);
       EXPECT_EQ(a.GetMemory(16), 16);
       EXPECT_EQ(a.GetMemory(19), 19);
     }},
    {"InvalidRangeHasNoImage", [] { return CefHeader(Count(3)) + CefAddress(5, 5) + CefPayload(0); }, true, true,
     [](TFileCEF& f) { EXPECT_EQ(f.Sections.GetSection(0)->Firmware.Image.Size(), 0); }},
    {"HeaderOnlySectionsRepeat", [] { return CefHeader(Count(1)) + CefHeader(Count(1)) + CefHeader(Count(1)); }, true,
     true, [](TFileCEF& f) { EXPECT_EQ(f.Sections.Count(), 3); }},
    {"TrailingByteTolerated", [] { return CefSection(Count(3), 0, 15) + "x"; }, true, true,
     [](TFileCEF& f) { EXPECT_EQ(f.Sections.Count(), 1); }},
    {"TrailingHalfRecordFails", [] { return CefSection(Count(3), 0, 15) + "xy"; }, true, false, nullptr},
    {"ShortFileFails", [] { return CefHeader(Count(3)).substr(0, 19); }, false, false, nullptr},
    {"EmptyFileFails", [] { return std::string(); }, false, false, nullptr},
    {"FileEndsInsideSection", [] { return CefHeader(Count(10)) + CefAddress(0, 0x1F) + CefPayload(0) + CefPayload(1); },
     true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 0x20);
       EXPECT_EQ(a.GetMemory(31), 31);
     }},
    {"RangeBeyondPayloadInFileKeepsItsSize",
     [] { return CefHeader(Count(10)) + CefAddress(0, 0x7F) + CefPayload(0) + CefPayload(1); }, true, true,
     [](TFileCEF& f) {
       TAreaFirmware& a = f.Sections.GetSection(0)->Firmware;
       ASSERT_EQ(a.Image.Size(), 0x80);
       EXPECT_EQ(a.GetMemory(31), 31);
       EXPECT_EQ(a.GetMemory(32), 0xFF);
       EXPECT_EQ(a.GetMemory(0x7F), 0xFF);
     }},
};

class FormatsCEFTable : public ::testing::TestWithParam<CefCase> {};

TEST_P(FormatsCEFTable, FromStringAndFile) {
  const CefCase& c = GetParam();
  const std::string bytes = c.make();
  test::TempDir dir;
  const std::string path = dir.File("f.cef");
  test::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));

  TFileCEF header;
  EXPECT_EQ(header.LoadHeader(path), c.headerOk);
  EXPECT_EQ(header.Sections.Count(), c.headerOk ? 1 : 0);
  TFileCEF header2;
  EXPECT_EQ(header2.LoadHeaderFromString(bytes), c.headerOk);
  if (c.headerOk) {
    EXPECT_EQ(header.Sections.GetSection(0)->Firmware.Image.Size(), 0);
    EXPECT_EQ(header2.Sections.GetSection(0)->RecordCount, header.Sections.GetSection(0)->RecordCount);
  }

  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "string");
    TFileCEF f;
    const bool ok = fromFile ? f.LoadFromFile(path) : f.LoadFromString(bytes);
    ASSERT_EQ(ok, c.loadOk);
    if (!ok) {
      EXPECT_EQ(f.Sections.Count(), 0);
      EXPECT_EQ(f.Data().Size(), 0);
    } else if (c.check) {
      c.check(f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsCEFTable, ::testing::ValuesIn(kCefCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatsCEF, MissingFileFails) {
  TFileCEF f;
  EXPECT_FALSE(f.LoadFromFile("/nonexistent/x.cef"));
  EXPECT_FALSE(f.LoadHeader("/nonexistent/x.cef"));
}

TEST(FormatsCEF, ReloadReplacesSections) {
  TFileCEF f;
  ASSERT_TRUE(f.LoadFromString(CefSection(Count(4), 0, 31) + CefSection(Count(3), 0, 15)));
  EXPECT_EQ(f.Sections.Count(), 2);
  ASSERT_TRUE(f.LoadFromString(CefHeader(Count(2))));
  EXPECT_EQ(f.Sections.Count(), 1);
  EXPECT_FALSE(f.LoadFromString("garbage"));
  EXPECT_EQ(f.Sections.Count(), 0);
}

TEST(FormatsCEF, ReadRecordChecksFraming) {
  TFileCEF f;
  ASSERT_TRUE(f.LoadFromString(CefSection(Count(3), 0, 15)));
  TFileCEF::TRecord r{};
  EXPECT_TRUE(f.ReadRecord(r, 1));
  EXPECT_EQ(r[1], 0x59);
  EXPECT_FALSE(f.ReadRecord(r, 3));
  EXPECT_FALSE(f.ReadRecord(r, -1));
}

}  // namespace
}  // namespace ostrel
