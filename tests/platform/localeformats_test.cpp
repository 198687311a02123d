/*
 * Checks that settings read from installed system locales drive date, time and number text in both
 * directions, and that text in the wrong form is refused. Each test gets its settings by locale
 * name and passes them to the conversion calls. The en_US.UTF-8 and de_DE.UTF-8 locales must be
 * installed on the machine.
 */
#include "platform/localeformats.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TFormatSettings Locale(const char* name) {
  bool found = false;
  TFormatSettings fs = LocaleFormatSettings(name, &found);
  // ADD_FAILURE records the failure without leaving the function, so the caller still gets
  // settings to go on with.
  if (!found) ADD_FAILURE() << name << " is not installed (scripts/test.sh generates it)";
  return fs;
}

struct LocaleCase {
  const char* locale;
  const char* dateText;   // 2024-03-07
  const char* timeText;   // 14:05:09
  const char* number;     // 1.5
  char decimal;
};

const LocaleCase kLocales[] = {
    {"en_US.UTF-8", "03/07/2024", "02:05:09 PM", "1.5", '.'},
    {"de_DE.UTF-8", "07.03.2024", "14:05:09", "1,5", ','},
};

}  // namespace

TEST(LocaleFormats, DateTimeAndNumbersRoundTripInBothLocales) {
  for (const auto& c : kLocales) {
    SCOPED_TRACE(c.locale);
    TFormatSettings fs = Locale(c.locale);
    EXPECT_EQ(fs.DecimalSeparator, c.decimal);
    TDateTime d = EncodeDate(2024, 3, 7);
    EXPECT_EQ(DateToStr(d, fs), c.dateText);
    TDateTime parsed = -1;
    ASSERT_TRUE(TryStrToDate(c.dateText, parsed, fs));
    EXPECT_EQ(parsed, d);
    TDateTime t = EncodeTime(14, 5, 9, 0);
    EXPECT_EQ(TimeToStr(t, fs), c.timeText);
    ASSERT_TRUE(TryStrToTime(c.timeText, parsed, fs));
    // A time is a fraction of a day, so 1e-9 is under 0.1 ms: rounding passes, one second off does
    // not.
    EXPECT_NEAR(parsed, t, 1e-9);
    double v = 0;
    ASSERT_TRUE(TryStrToFloat(c.number, v, fs));
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(FloatToStr(1.5, fs), c.number);
    EXPECT_EQ(FloatToStr(42, fs), "42");
  }
}

TEST(LocaleFormats, RefusesTextOfTheOtherLocale) {
  TFormatSettings de = Locale("de_DE.UTF-8");
  TFormatSettings en = Locale("en_US.UTF-8");
  double v = 0;
  // The dot is not skipped as a German thousands separator, which would give 15.
  EXPECT_FALSE(TryStrToFloat("1.5", v, de));
  EXPECT_FALSE(TryStrToFloat("1,5", v, en));
  TDateTime d = 0;
  EXPECT_FALSE(TryStrToDate("03/07/2024", d, de));
  EXPECT_FALSE(TryStrToDate("07.03.2024", d, en));
  // Month 13 and day 31 of April do not exist.
  EXPECT_FALSE(TryStrToDate("13/01/2024", d, en));
  EXPECT_FALSE(TryStrToDate("31.04.2024", d, de));
  EXPECT_FALSE(TryStrToTime("25:00", d, de));
  // Hour 13 contradicts the PM marker.
  EXPECT_FALSE(TryStrToTime("13:00 PM", d, en));
}

TEST(LocaleFormats, BadTextNeverConverts) {
  TFormatSettings fs = Locale("en_US.UTF-8");
  // Both start at 7 and are checked after the loop, so a refused text must leave its output
  // untouched.
  double v = 7;
  TDateTime d = 7;
  for (const char* s : {"", " ", "abc", "1.2.3", "-", "1e", "e5", "1.5x", "99999999/1/1", "1//2024"}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(TryStrToFloat(s, v, fs));
    EXPECT_FALSE(TryStrToDate(s, d, fs));
    EXPECT_FALSE(TryStrToTime(s, d, fs));
  }
  EXPECT_EQ(v, 7);
  EXPECT_EQ(d, 7);
  ASSERT_TRUE(TryStrToFloat(" -2.5e3 ", v, fs));
  EXPECT_EQ(v, -2500);
  // Leading zeros are optional and the two-digit year 24 reads as 2024.
  ASSERT_TRUE(TryStrToDate("3/7/24", d, fs));
  EXPECT_EQ(d, EncodeDate(2024, 3, 7));
}

TEST(LocaleFormats, MissingLocaleGivesTheDefaults) {
  // Starts true so that the false must come from the call.
  bool found = true;
  TFormatSettings fs = LocaleFormatSettings("xx_NOPE.UTF-8", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(fs.ShortDateFormat, TFormatSettings().ShortDateFormat);
  EXPECT_EQ(fs.DecimalSeparator, '.');
}
