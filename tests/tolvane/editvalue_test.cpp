/*
 * Pins the text rules behind the numeric edit fields: formatting a value with leading zeros,
 * parsing it back under a maximum, and filtering single typed characters by radix. Each function
 * is called directly, without a window.
 */
#include "tolvane/editvalue.h"

#include <gtest/gtest.h>

namespace {

using tolvane::TEditRadix;

// The length is a minimum width, not a limit: 7 at length 3 gives "007", but 1234 at length 2
// keeps its four digits, and length 0 adds no padding.
TEST(EditValue, FormatPadsToTheMaximumLength) {
  struct Case {
    uint32_t Value;
    TEditRadix Radix;
    int32_t MaxLength;
    const char* Text;
  } cases[] = {
      {7, TEditRadix::erDecimal, 3, "007"},     {10, TEditRadix::erHexadecimal, 2, "0A"},
      {0xF, TEditRadix::erHexadecimal, 1, "F"}, {255, TEditRadix::erDecimal, 3, "255"},
      {0, TEditRadix::erDecimal, 0, "0"},       {0xABC, TEditRadix::erHexadecimal, 0, "ABC"},
      {1234, TEditRadix::erDecimal, 2, "1234"},
  };
  for (const Case& c : cases) EXPECT_EQ(tolvane::FormatEditValue(c.Value, c.Radix, c.MaxLength), c.Text);
}

TEST(EditValue, ParseRefusesWhatIsNoNumberOrTooLarge) {
  struct Case {
    const char* Text;
    TEditRadix Radix;
    uint32_t Maximum;
    bool Valid;
    uint32_t Value;
  } cases[] = {
      {"7", TEditRadix::erDecimal, 255, true, 7},        {"256", TEditRadix::erDecimal, 255, false, 0},
      {"", TEditRadix::erDecimal, 255, false, 0},        {"x", TEditRadix::erDecimal, 255, false, 0},
      {"A", TEditRadix::erHexadecimal, 255, true, 10},   {"ff", TEditRadix::erHexadecimal, 255, true, 255},
      {"100", TEditRadix::erHexadecimal, 255, false, 0}, {"A", TEditRadix::erDecimal, 255, false, 0},
      {"1", TEditRadix::erDecimal, 0, false, 0},         {"0", TEditRadix::erDecimal, 0, true, 0},
      {"99999999999", TEditRadix::erDecimal, 0xFFFFFFFF, false, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that a refused text sets the result to 0 instead of leaving it alone.
    uint32_t v = 99;
    EXPECT_EQ(tolvane::ParseEditValue(c.Text, c.Radix, c.Maximum, v), c.Valid) << c.Text;
    EXPECT_EQ(v, c.Value) << c.Text;
  }
}

TEST(EditValue, KeyFilterPerRadix) {
  EXPECT_EQ(tolvane::FilterEditKey(u'a', TEditRadix::erHexadecimal), u'A');
  EXPECT_EQ(tolvane::FilterEditKey(u'F', TEditRadix::erHexadecimal), u'F');
  // A result of 0 means the key is dropped.
  EXPECT_EQ(tolvane::FilterEditKey(u'g', TEditRadix::erHexadecimal), 0);
  EXPECT_EQ(tolvane::FilterEditKey(u'5', TEditRadix::erDecimal), u'5');
  EXPECT_EQ(tolvane::FilterEditKey(u'a', TEditRadix::erDecimal), 0);
  EXPECT_EQ(tolvane::FilterEditKey(u'-', TEditRadix::erDecimal), 0);
  // 8 is the backspace character, which must pass in both radixes or typed text could not be
  // deleted.
  EXPECT_EQ(tolvane::FilterEditKey(8, TEditRadix::erDecimal), 8);
  EXPECT_EQ(tolvane::FilterEditKey(8, TEditRadix::erHexadecimal), 8);
}

}  // namespace
