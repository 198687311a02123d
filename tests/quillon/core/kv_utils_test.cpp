#include "quillon/core/kv_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

// Every directed pair of product codes 0..127 against the conversion table, written out row by row.
TEST(KvUtils, ConversionFileNameOfEveryPair) {
  std::map<std::pair<int32_t, int32_t>, std::string> expected;
  auto both = [&](int32_t a, int32_t b, const char* file) {
    expected[{a, b}] = file;
    expected[{b, a}] = file;
  };
  auto oneWay = [&](int32_t from, int32_t to, const char* file) { expected[{from, to}] = file; };
  both(1, 19, "H1_H2_1.cnv");
  both(1, 20, "H1_H2_2.cnv");
  both(1, 44, "H1_H3_0.cnv");
  both(1, 77, "H1_H4_0.cnv");
  both(19, 20, "H2_1_H2_2.cnv");
  both(19, 44, "H2_1_H3_0.cnv");
  both(19, 77, "H2_1_H4_0.cnv");
  both(20, 44, "H2_2_H3_0.cnv");
  both(20, 77, "H2_2_H4_0.cnv");
  both(44, 48, "H3_0_HTS.cnv");
  both(44, 77, "H3_0_H4_0.cnv");
  both(48, 77, "H4_0_HTS.cnv");
  both(48, 89, "HTS_KLX57.cnv");
  both(48, 91, "HTS_KLX72.cnv");
  both(77, 89, "H4_KLX57.cnv");
  both(77, 91, "H4_KLX72.cnv");
  both(77, 106, "H4_KLX538.cnv");
  both(89, 91, "KLX57_KLX72.cnv");
  oneWay(91, 106, "KLX72_KLX538.cnv");
  oneWay(106, 89, "KLX57_KLX538.cnv");
  // Allowed conversions whose file the table leaves open: named after both models, both ways.
  oneWay(106, 91, "KLX72_KLX538.cnv");
  oneWay(89, 106, "KLX57_KLX538.cnv");
  both(48, 106, "HTS_KLX538.cnv");
  const std::vector<int32_t> groupA = {17, 26, 27, 28, 29, 30, 31, 32};
  const std::vector<int32_t> groupB = {35, 36, 37, 38, 39, 40, 51, 52, 53, 54, 55, 56, 80, 81, 83};
  const std::vector<int32_t> groupC = {90, 112, 113, 114, 115, 122, 123};
  for (int32_t a : groupA)
    for (int32_t b : groupA) oneWay(a, b, "LWC6_LWC6.cnv");
  for (int32_t a : groupA)
    for (int32_t b : groupB) oneWay(a, b, "LWC6_LWC7.cnv");
  for (int32_t b : groupB)
    if (b != 83)
      for (int32_t a : groupA) oneWay(b, a, "LWC6_LWC7.cnv");
  for (int32_t b1 : groupB)
    if (b1 != 83)
      for (int32_t b2 : groupB) oneWay(b1, b2, "LWC7_LWC7.cnv");
  for (int32_t a : {74, 88})
    for (int32_t b : {93, 94}) both(a, b, "TQ13_TQ24.cnv");
  for (int32_t a : groupC)
    for (int32_t b : groupC) oneWay(a, b, "TQ_LW.cnv");

  for (int32_t from = 0; from < 128; ++from)
    for (int32_t to = 0; to < 128; ++to) {
      const auto it = expected.find({from, to});
      const std::string want = it == expected.end() ? std::string(UndefinedConversionFile) : it->second;
      EXPECT_EQ(ConversionFileName(from, to), want) << from << " -> " << to;
    }
  EXPECT_EQ(ConversionFileName(17, 83), "LWC6_LWC7.cnv");
  EXPECT_EQ(ConversionFileName(83, 17), UndefinedConversionFile);
  EXPECT_EQ(ConversionFileName(35, 83), "LWC7_LWC7.cnv");
  EXPECT_EQ(ConversionFileName(83, 35), UndefinedConversionFile);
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
