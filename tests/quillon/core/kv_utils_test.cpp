#include "quillon/core/kv_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "temp_folder.h"

namespace quillon {
namespace {

uint8_t Crc8(const std::string& s) {
  uint8_t crc = 0;
  for (char c : s) crc = Crc8Byte(crc, uint8_t(c));
  return crc;
}

TEST(KvUtils, Crc8MaximCheckValue) {
  EXPECT_EQ(Crc8("123456789"), 0xA1);
  EXPECT_EQ(Crc8Byte(0, 0), 0);
  EXPECT_EQ(Crc8Byte(0, 1), 0x5E);
}

TEST(KvUtils, ComputeCheckSum) {
  const uint8_t frame[] = {0x72, 0x00, 0x99};
  EXPECT_EQ(ComputeCheckSum(frame, true, 3), 0x72);
  EXPECT_EQ(ComputeCheckSum(frame, false, 3), Crc8Byte(Crc8Byte(0, 0x72), 0x00));
  const uint8_t one[] = {0x5A};
  EXPECT_EQ(ComputeCheckSum(one, true, 1), 0x5A);
  EXPECT_EQ(ComputeCheckSum(one, false, 1), 0x5A);
  EXPECT_EQ(ComputeCheckSum(frame, true, 0), 0);
  const uint8_t wrap[] = {0xF0, 0x20, 0x00};
  EXPECT_EQ(ComputeCheckSum(wrap, true, 3), 0x10);
}

TEST(KvUtils, IntToStrZero) {
  EXPECT_EQ(IntToStrZero(42, 6), "000042");
  EXPECT_EQ(IntToStrZero(1234567, 4), "4567");
  EXPECT_EQ(IntToStrZero(0, 1), "0");
  EXPECT_EQ(IntToStrZero(5, 0), "");
}

TEST(KvUtils, HexConversions) {
  struct Row {
    const char* text;
    uint8_t byte;
  } rows[] = {{"A5", 0xA5}, {"F", 0x0F}, {"a5", 0xA5}, {"0G", 0x00}, {"123", 6}};
  for (const Row& r : rows) EXPECT_EQ(HexToByte(r.text), r.byte) << r.text;
  EXPECT_EQ(HexToWord("12AB"), 0x12AB);
  EXPECT_EQ(HexToWord("ffff"), 0xFFFF);
  EXPECT_EQ(HexToDWord("DEADBEEF"), 0xDEADBEEFu);
  EXPECT_EQ(IntPower(2, 10), 1024);
  EXPECT_EQ(IntPower(7, 0), 1);
  EXPECT_EQ(HighNibble(0xA5), 0x0A);
  EXPECT_EQ(LowNibble(0xA5), 0x05);
}

TEST(KvUtils, HexCodeToWord) {
  EXPECT_EQ(HexCodeToWord("1230"), 0x123A);
  EXPECT_EQ(HexCodeToWord("12 4"), 0x1204);
  EXPECT_EQ(HexCodeToWord("123"), 0);
  EXPECT_EQ(HexCodeToWord("12345"), 0);
}

TEST(KvUtils, InitEUCommandRecordKeepsBytes24To31) {
  uint8_t rec[EUCommandRecordSize];
  for (size_t i = 0; i < sizeof rec; ++i) rec[i] = uint8_t(i + 1);
  InitEUCommandRecord(rec);
  for (size_t i = 0; i < sizeof rec; ++i) EXPECT_EQ(rec[i], (i >= 24 && i <= 31) ? uint8_t(i + 1) : 0) << i;
}

TEST(KvUtils, SerialNoToPanelCodeIsFixedAndNonZero) {
  std::set<uint16_t> codes;
  for (int32_t n : {0, 1, 123456, 999999, 100000, 654321}) {
    const uint16_t c = SerialNoToPanelCode(n);
    EXPECT_NE(c, 0);
    EXPECT_EQ(c, SerialNoToPanelCode(n));
    codes.insert(c);
  }
  EXPECT_GT(codes.size(), 3u);
}

TEST(KvUtils, ConversionFileNameSameFileBothWays) {
  struct Row {
    int32_t a, b;
    const char* file;
  } rows[] = {
      {1, 19, "H1_H2_1.cnv"},       {44, 48, "H3_0_HTS.cnv"},       {48, 106, "HTS_KLX538.cnv"},
      {89, 106, "KLX57_KLX538.cnv"}, {91, 106, "KLX72_KLX538.cnv"}, {89, 91, "KLX57_KLX72.cnv"},
      {17, 30, "LWC6_LWC6.cnv"},    {17, 35, "LWC6_LWC7.cnv"},      {36, 52, "LWC7_LWC7.cnv"},
      {74, 93, "TQ13_TQ24.cnv"},    {90, 123, "TQ_LW.cnv"},         {74, 88, UndefinedConversionFile},
      {1, 1, UndefinedConversionFile}, {83, 17, UndefinedConversionFile},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ConversionFileName(r.a, r.b), r.file) << r.a << " -> " << r.b;
    EXPECT_EQ(ConversionFileName(r.b, r.a), r.file) << r.b << " -> " << r.a;
  }
}

TEST(KvUtils, SelectConversionFileWithoutFolder) {
  struct Row {
    int32_t from, to;
    bool allowed;
    int reverse;  // -1 unchanged
  } rows[] = {
      {1, 19, true, -1},  {19, 1, true, 1},   {20, 19, true, 1},  {44, 48, true, -1}, {48, 44, true, 1},
      {77, 48, true, 0},  {106, 89, true, -1}, {106, 48, false, -1}, {17, 30, true, 0}, {17, 81, false, -1},
      {35, 17, true, 1},  {35, 52, true, 0},  {74, 88, true, 0},  {93, 74, true, 1},  {90, 122, true, 1},
      {1, 1, false, -1},  {0, 5, false, -1},
  };
  for (const Row& r : rows) {
    for (bool start : {false, true}) {
      bool reverse = start;
      EXPECT_EQ(SelectConversionFile(r.from, r.to, "", reverse), r.allowed) << r.from << " -> " << r.to;
      EXPECT_EQ(reverse, r.reverse < 0 ? start : r.reverse == 1) << r.from << " -> " << r.to;
    }
  }
}

TEST(KvUtils, SelectConversionFileNeedsTheFile) {
  quillon_test::TTempFolder tmp;
  std::vector<std::string> warnings;
  TWarningBox old = SetConversionWarningBox([&](const std::string& t) { warnings.push_back(t); });
  bool reverse = false;
  EXPECT_FALSE(SelectConversionFile(1, 19, tmp.Path(), reverse));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "File does not exist: " + platform::JoinPath(tmp.Path(), "Data/H1_H2_1.cnv"));
  ASSERT_TRUE(platform::ForceDirectories(tmp.Path() + "Data"));
  std::ofstream(tmp.Path() + "Data/H1_H2_1.cnv") << "x";
  EXPECT_TRUE(SelectConversionFile(1, 19, tmp.Path(), reverse));
  // An allowed pair without a file of its own.
  EXPECT_FALSE(SelectConversionFile(74, 88, tmp.Path(), reverse));
  EXPECT_EQ(warnings.size(), 1u);
  SetConversionWarningBox(old);
}

}  // namespace
}  // namespace quillon
