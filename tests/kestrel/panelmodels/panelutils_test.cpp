/*
 * Checks the text, number, bit and date helpers, mostly with inputs at or past their limits. The
 * functions are independent of each other and are called directly; only SplitQuoted goes through a
 * local helper that copies its list into a vector. Many cases pin down what odd input gives, since
 * these helpers return a value instead of reporting an error.
 */
#include "kestrel/panelmodels/panelutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

// Only a text of exactly two characters is weighted, the first by 16. Other lengths just add their
// digits: ABC gives 10 + 11 + 12 = 33 and 123 gives 6. A character that is no hex digit counts as
// 0, so 1z is 16 and z1 is 1.
TEST(PanelUtils, HexTextToByte) {
  struct Case {
    const char* Text;
    int Expected;
  };
  const Case cases[] = {
      {"3F", 63},   {"3f", 63},  {"00", 0},   {"FF", 255}, {"a", 10},  {"7", 7},
      {"ABC", 33},  {"123", 6},  {"zz", 0},   {"z1", 1},   {"1z", 16}, {"", 0},
      {"0A1", 11},  {"G", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HexTextToByte(c.Text), c.Expected) << c.Text;
}

TEST(PanelUtils, IntToStrZero) {
  EXPECT_EQ(IntToStrZero(7, 3), "007");
  EXPECT_EQ(IntToStrZero(96, 3), "096");
  EXPECT_EQ(IntToStrZero(128, 3), "128");
  // The width is exact: a longer number loses its leading digits.
  EXPECT_EQ(IntToStrZero(1234, 3), "234");
  EXPECT_EQ(IntToStrZero(0, 1), "0");
  EXPECT_EQ(IntToStrZero(42, 20), "00000000000000000042");
}

TEST(PanelUtils, HexToWordAndNibbles) {
  EXPECT_EQ(HexToWord("12AB"), 0x12AB);
  EXPECT_EQ(HexToWord("00ff"), 0x00FF);
  EXPECT_EQ(HexToWord("FFFF"), 0xFFFF);
  EXPECT_EQ(HexToWord("12ABCD"), 0x12AB);  // digits after the fourth add nothing
  EXPECT_EQ(IntPower(16, 3), 4096);
  // A negative exponent gives 0, where a true power would be a fraction.
  EXPECT_EQ(IntPower(16, -1), 0);
  EXPECT_EQ(HighNibble(0xC5), 12);
  EXPECT_EQ(LowNibble(0xC5), 5);
}

std::vector<std::string> Split(std::string_view text, char delimiter) {
  platform::TStringList list;
  // SplitQuoted must empty the list first, or this entry would turn up in every result.
  list.Add("left over");
  SplitQuoted(list, text, delimiter);
  std::vector<std::string> fields;
  for (int32_t i = 0; i < list.Count(); ++i) fields.push_back(list[i]);
  return fields;
}

// A delimiter closes the field before it, so one at the end adds no empty field: "a," gives one
// field and "a,," two. Quotes are dropped and only switch the delimiter off and on, even inside a
// field, which is how a"b c"d becomes the single field ab cd.
TEST(PanelUtils, SplitQuoted) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,\"b,c\",,d", ','), (V{"a", "b,c", "", "d"}));
  EXPECT_EQ(Split("001 001 3104 255", ' '), (V{"001", "001", "3104", "255"}));
  EXPECT_EQ(Split("", ' '), V{});
  EXPECT_EQ(Split(",a", ','), (V{"", "a"}));
  EXPECT_EQ(Split("a,", ','), (V{"a"}));
  EXPECT_EQ(Split("a,,", ','), (V{"a", ""}));
  EXPECT_EQ(Split("x", ','), (V{"x"}));
  EXPECT_EQ(Split("\"q\"", ','), (V{"q"}));
  EXPECT_EQ(Split("a\"b c\"d e", ' '), (V{"ab cd", "e"}));
  EXPECT_EQ(Split("\"a b", ' '), (V{"a b"}));  // an open quote runs to the end
}

// Bit 31 is the sign bit: setting it on 0 gives INT32_MIN, and clearing it on -1 gives INT32_MAX.
TEST(PanelUtils, Bits) {
  EXPECT_EQ(BitSet(0, 0), 1);
  EXPECT_EQ(BitSet(1, 4), 17);
  EXPECT_EQ(BitSet(0, 31), INT32_MIN);
  EXPECT_EQ(BitClear(17, 4), 1);
  EXPECT_EQ(BitClear(1, 4), 1);  // already clear
  EXPECT_EQ(BitClear(-1, 31), INT32_MAX);
  EXPECT_TRUE(BitTest(8, 3));
  EXPECT_FALSE(BitTest(8, 2));
  EXPECT_TRUE(BitTest(INT32_MIN, 31));
  // Bit numbers outside 0 to 31 change and find nothing.
  EXPECT_EQ(BitSet(5, 32), 5);
  EXPECT_EQ(BitClear(5, -1), 5);
  EXPECT_FALSE(BitTest(-1, 40));
}

// With no year to judge by, 29 February is accepted.
TEST(PanelUtils, DayMonthWithoutYear) {
  struct Case {
    int Day, Month;
    bool Valid;
  };
  const Case cases[] = {
      {29, 2, true}, {30, 2, false}, {28, 2, true}, {31, 1, true},  {32, 1, false}, {31, 4, false},
      {30, 4, true}, {31, 6, false}, {31, 9, false}, {31, 11, false}, {31, 12, true}, {31, 8, true},
      {15, 3, true}, {0, 5, false},  {1, 0, false},  {1, 13, false}, {-1, 1, false}, {1, 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDayMonth(c.Day, c.Month), c.Valid) << c.Day << "/" << c.Month;
}

// Century years are leap years only when divisible by 400: 2000 and 2400 are, 1900 and 2100 are
// not. Years 0 and 10000 are refused.
TEST(PanelUtils, GregorianDates) {
  EXPECT_TRUE(IsValidDate(29, 2, 2000));
  EXPECT_FALSE(IsValidDate(29, 2, 2100));
  EXPECT_TRUE(IsValidDate(29, 2, 2028));
  EXPECT_FALSE(IsValidDate(29, 2, 2027));
  EXPECT_TRUE(IsValidDate(28, 2, 2100));
  EXPECT_FALSE(IsValidDate(31, 4, 2028));
  EXPECT_TRUE(IsValidDate(15, 3, 2027));
  EXPECT_FALSE(IsValidDate(1, 13, 2028));
  EXPECT_FALSE(IsValidDate(0, 1, 2028));
  EXPECT_FALSE(IsValidDate(29, 2, 1900));
  EXPECT_TRUE(IsValidDate(29, 2, 2400));
  EXPECT_FALSE(IsValidDate(1, 1, 0));
  EXPECT_FALSE(IsValidDate(1, 1, 10000));
}

}  // namespace
}  // namespace kestrel
