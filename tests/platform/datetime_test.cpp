/*
 * Checks the conversion between calendar fields and a day-count double, the text formatting built
 * on it, and the conversion between doubles and 10-byte extended values. The date tests mostly
 * encode fields, then decode or format the result and compare it with literal values, so a wrong
 * day origin or rounding rule shows as a changed field. The extended tests pass through small
 * helpers that turn the byte buffer into hex text, build a double from listed bytes, or go there
 * and back. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/datetime.h"
#include "platform/extended.h"

using namespace platform;

// Day 0 is 1899-12-30 and whole days count up from it, so 1900-01-01 is 2. Exact comparison is
// fine because whole numbers of this size are represented exactly in a double.
TEST(DateTime, EncodeDate) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1899, 12, 31), 1.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  // Dates before day 0 are plain negative counts. This row and the next pin the first and last
  // dates the encoder accepts.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
}

TEST(DateTime, EncodeInvalidRaises) {
  // Each row breaks one field while the others stay valid. 1900-02-29 is here because a century
  // year is a leap year only when divisible by 400.
  struct {
    uint16_t y, m, d;
  } bad[] = {{0, 1, 1}, {10000, 1, 1}, {2023, 0, 1}, {2023, 13, 1}, {2023, 1, 0},
             {2023, 1, 32}, {2023, 2, 29}, {1900, 2, 29}, {2023, 4, 31}};
  for (auto b : bad) {
    try {
      EncodeDate(b.y, b.m, b.d);
      ADD_FAILURE() << b.y << "-" << b.m << "-" << b.d;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    // The value 7 is a marker: a failed TryEncodeDate must return false and leave the caller's
    // variable as it was.
    TDateTime r = 7;
    EXPECT_FALSE(TryEncodeDate(b.y, b.m, b.d, r));
    EXPECT_EQ(r, 7);
  }
  struct {
    uint16_t h, n, s, ms;
  } badT[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {65535, 0, 0, 0}};
  // Each time field is tried at its first value out of range, so 24:00:00 is refused and not read
  // as the next midnight. 65535 is the largest value the parameter type can hold.
  for (auto b : badT) {
    try {
      EncodeTime(b.h, b.n, b.s, b.ms);
      ADD_FAILURE() << b.h << ":" << b.n << ":" << b.s << "." << b.ms;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to time encode");
    }
    TDateTime r = 7;
    EXPECT_FALSE(TryEncodeTime(b.h, b.n, b.s, b.ms, r));
  }
  EXPECT_NO_THROW(EncodeTime(23, 59, 59, 999));
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
}

TEST(DateTime, EncodeTime) {
  EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // One second is not an exact binary fraction of a day, so this comparison allows a few units in
  // the last place, unlike the half and quarter days above.
  EXPECT_DOUBLE_EQ(EncodeTime(0, 0, 1, 0), 1.0 / 86400);
}

TEST(DateTime, DecodeRoundTrip) {
  // Dates before 1899-12-30 are negative; there Delphi's fraction counts
  // forward from the truncated day (see the next test), so date + time is
  // only checked from 1900 on and the dates alone before.
  for (int y : {1, 1600, 1899}) {
    // Day 28 exists in every month, so the loop needs no month lengths.
    for (int m = 1; m <= 12; ++m) {
      uint16_t yy, mm, dd;
      DecodeDate(EncodeDate(y, m, 28), yy, mm, dd);
      EXPECT_EQ(yy, y);
      EXPECT_EQ(mm, m);
      EXPECT_EQ(dd, 28);
    }
  }
  // The last day of the month comes from DaysInMonth, so February gives 29 in 2024 and 28 in 2023,
  // and an off-by-one at a month end would show.
  for (int y : {1900, 1970, 2000, 2023, 2024, 9999})
    for (int m = 1; m <= 12; ++m)
      for (int d : {1, 15, static_cast<int>(DaysInMonth(y, m))}) {
        // The sum loses precision as the day number grows: near 2958465 neighbouring doubles are
        // 2^-31 of a day apart, about 40 microseconds. Decoding therefore has to round to the
        // nearest millisecond, because truncating could give 122 instead of 123.
        const TDateTime dt = EncodeDate(y, m, d) + EncodeTime(13, 45, 7, 123);
        uint16_t yy, mm, dd, h, n, s, ms;
        DecodeDate(dt, yy, mm, dd);
        DecodeTime(dt, h, n, s, ms);
        EXPECT_EQ(yy, y);
        EXPECT_EQ(mm, m);
        EXPECT_EQ(dd, d);
        EXPECT_EQ(h, 13);
        EXPECT_EQ(n, 45);
        EXPECT_EQ(s, 7);
        EXPECT_EQ(ms, 123) << y << "-" << m << "-" << d;
      }
}

TEST(DateTime, DecodeRoundsToMillisecondAndNegativeDates) {
  // The first value is 1e-10 of a day short of midnight, about 9 microseconds, which is under half
  // a millisecond. Both decoders must round the same way, otherwise the result would be the old
  // date at 00:00 or the new date at 23:59.
  uint16_t y, m, d, h, n, s, ms;
  // Just before midnight rounds into the next day.
  DecodeDate(EncodeDate(2023, 12, 31) + 0.9999999999, y, m, d);
  DecodeTime(EncodeDate(2023, 12, 31) + 0.9999999999, h, n, s, ms);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 1);
  // The fields are unsigned, so their sum is zero only when each of them is zero.
  EXPECT_EQ(h + n + s + ms, 0);
  // -1.25 is 1899-12-29 06:00 in Delphi.
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 29);
  // The day is truncated toward zero (-1) and the fraction is used by its size: 0.25 of a day is 6
  // hours. Taking the floor instead would give day -2 plus 0.75, which is 1899-12-28 18:00.
  EXPECT_EQ(h, 6);
}

TEST(DateTime, LeapYearsAndMonths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  // A month out of range gives 0 here, not an exception.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  // Days of the week count from Sunday as 1 to Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
  EXPECT_EQ(DayOfWeek(0), 7);                       // 1899-12-30 was a Saturday
}

TEST(DateTime, NowDateTime) {
  // The two Now calls bracket the others, so the bounds below hold even if midnight passes in
  // between: the date may then equal the floor of the later reading instead of the earlier one.
  const TDateTime before = Now();
  const TDateTime d = Date();
  const TDateTime t = Time();
  const TDateTime after = Now();
  EXPECT_GT(before, EncodeDate(2020, 1, 1));
  EXPECT_LE(before, after);
  EXPECT_EQ(d, std::floor(d));
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 1.0);
  EXPECT_LE(std::floor(before), d);
  EXPECT_LE(d, std::floor(after));
}

TEST(DateTime, FormatDateTimePatterns) {
  // Month, day, hour, minute, second and millisecond all differ, so swapped fields show, and most
  // are short enough to tell padded from unpadded patterns.
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 42);
  // In these rows an am/pm marker switches the hour to the 12-hour clock (14 becomes 02 or 2). In
  // "Day: d" the D gives 5, the a is copied and the y gives 24, hence "5a24: 5".
  struct {
    const char* fmt;
    const char* text;
  } cases[] = {
      {"yyyy/mm/dd", "2024/03/05"},
      {"hh:nn:ss:zzz", "14:07:09:042"},
      {"[HH:NN:SS:ZZZ]", "[14:07:09:042]"},
      {"yyyymmdd-hhnnss-zzz", "20240305-140709-042"},
      {"yyyy-mm-dd hh-nn-ss-zzz", "2024-03-05 14-07-09-042"},
      {"yyyy/mm/dd hh:nn:ss:zzz", "2024/03/05 14:07:09:042"},
      {"dd/mm/yyyy", "05/03/2024"},
      {"yy", "24"},
      {"d", "5"},
      {"m", "3"},
      {"h:m", "14:7"},       // m after h is minutes
      {"hh:mm:ss", "14:07:09"},
      {"h:n:s.z", "14:7:9.42"},
      {"ddd mmm", "Tue Mar"},
      {"dddd d mmmm yyyy", "Tuesday 5 March 2024"},
      {"hh:nn am/pm", "02:07 pm"},
      {"h:nn AM/PM", "2:07 PM"},
      {"h a/p", "2 p"},
      {"h ampm", "2 PM"},
      {"'yyyy' \"hh\" yyyy", "yyyy hh 2024"},
      {"Day: d", "5a24: 5"},  // letters are specifiers unless quoted
      {"'Day:' d", "Day: 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, dt), c.text) << c.fmt;
  // The hour after midnight is 12 on the 12-hour clock but 00 on the 24-hour clock.
  const TDateTime morning = EncodeDate(2024, 3, 5) + EncodeTime(0, 5, 0, 0);
  EXPECT_EQ(FormatDateTime("hh:nn am/pm", morning), "12:05 am");
  EXPECT_EQ(FormatDateTime("hh:nn", morning), "00:05");
  EXPECT_EQ(TimeToStr(dt), "14:07:09");
}

// ---- 80-bit extended --------------------------------------------------------

namespace {

// Prints the ten bytes in memory order, lowest address first. Each step needs two digits, a space
// and the terminator, which fills buf exactly, and the last space is dropped at the end.
std::string Bytes(double v) {
  uint8_t b[10];
  DoubleToExtended(v, b);
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  s.pop_back();
  return s;
}

// The list must hold exactly ten bytes: the copy has no bounds check, and a shorter list would
// leave the rest of b unset.
double FromBytes(std::initializer_list<uint8_t> l) {
  uint8_t b[10];
  std::copy(l.begin(), l.end(), b);
  return ExtendedToDouble(b);
}

double RoundTrip(double v) {
  uint8_t b[10];
  DoubleToExtended(v, b);
  return ExtendedToDouble(b);
}

}  // namespace

// Eight little-endian mantissa bytes come first, with an explicit integer bit at the top, then
// sign and exponent biased by 16383. For example 10.0 is 1.25 * 2^3, so the top mantissa byte is
// A0 and the exponent is 16386, stored as 02 40.
TEST(Extended, KnownPatterns) {
  EXPECT_EQ(Bytes(1.0), "00 00 00 00 00 00 00 80 FF 3F");
  EXPECT_EQ(Bytes(-1.0), "00 00 00 00 00 00 00 80 FF BF");
  EXPECT_EQ(Bytes(2.0), "00 00 00 00 00 00 00 80 00 40");
  EXPECT_EQ(Bytes(0.5), "00 00 00 00 00 00 00 80 FE 3F");
  EXPECT_EQ(Bytes(10.0), "00 00 00 00 00 00 00 A0 02 40");
  EXPECT_EQ(Bytes(3.141592653589793), "00 C0 68 21 A2 DA 0F C9 00 40");
  EXPECT_EQ(Bytes(0.0), "00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Bytes(-0.0), "00 00 00 00 00 00 00 00 00 80");
  EXPECT_EQ(Bytes(INFINITY), "00 00 00 00 00 00 00 80 FF 7F");
  EXPECT_EQ(Bytes(-INFINITY), "00 00 00 00 00 00 00 80 FF FF");
  // Smallest subnormal double 2^-1074, normalised: exponent 16383 - 1074.
  EXPECT_EQ(Bytes(std::ldexp(1.0, -1074)), "00 00 00 00 00 00 00 80 CD 3B");
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0x40}), 3.0);
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0xC8, 0x05, 0x40}), 100.0);
}

TEST(Extended, RoundTrip) {
  // Extended has more mantissa and exponent bits than double, so each value, subnormals included,
  // must come back exactly.
  const double values[] = {0.0,    1.0,     -1.0,   0.5,     -0.25,    1.0 / 3,     0.1,
                           -123.456, 1e300, -1e300, 1e-300,  DBL_MAX,  -DBL_MAX,    DBL_MIN,
                           std::ldexp(1.0, -1074), std::ldexp(1.0, -1070) * 3, 4.9e-310, 123456789012345678.0,
                           INFINITY, -INFINITY};
  for (double v : values) EXPECT_EQ(RoundTrip(v), v) << v;
  // Negative zero compares equal to zero and NaN compares unequal to itself, so these two need
  // signbit and isnan.
  const double nz = RoundTrip(-0.0);
  EXPECT_EQ(nz, 0.0);
  EXPECT_TRUE(std::signbit(nz));
  EXPECT_TRUE(std::isnan(RoundTrip(NAN)));
}

TEST(Extended, BeyondDoubleRange) {
  // Largest extended exponent (below infinity): saturates to infinity.
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F}), INFINITY);
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0xFF}), -INFINITY);
  // 2^1024 exactly: just out of range.
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x43}), INFINITY);
  // Mantissa all ones at exponent 2^1023 rounds up to 2^1024: infinity.
  EXPECT_EQ(FromBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x43}), INFINITY);
  // Tiny values underflow to zero with their sign.
  const double tiny = FromBytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x80});
  EXPECT_EQ(tiny, 0.0);
  EXPECT_TRUE(std::signbit(tiny));
  // Half of the smallest subnormal is a tie and rounds to even (0); a bit
  // more rounds up to the smallest subnormal.
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xCC, 0x3B}), 0.0);
  // The stored exponent 0x3BCC is 15308, and 15308 - 16383 = -1075, one below the smallest
  // subnormal's exponent. The lowest mantissa bit alone is enough to break the tie upward.
  EXPECT_EQ(FromBytes({1, 0, 0, 0, 0, 0, 0, 0x80, 0xCC, 0x3B}), std::ldexp(1.0, -1074));
  // Extra mantissa bits beyond 53 are rounded to nearest: 1 + 2^-53 + 2^-63.
  EXPECT_EQ(FromBytes({0x01, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0 + std::ldexp(1.0, -52));
  EXPECT_EQ(FromBytes({0x00, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}), 1.0);  // tie to even
  // A NaN encoding (mantissa bits below the integer bit) decodes as NaN.
  EXPECT_TRUE(std::isnan(FromBytes({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F})));
  // An unnormal (integer bit clear) is read by its value.
  EXPECT_EQ(FromBytes({0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0x40}), 1.0);
}
