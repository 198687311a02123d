// Date and time with Delphi semantics: TDateTime is a double of days since
// 1899-12-30 00:00 local time; the fraction is the time of day.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace platform {

using TDateTime = double;

constexpr int32_t MSecsPerDay = 86400000;
constexpr int32_t DateDelta = 693594;  // days from 0001-01-01 (day 1) to 1899-12-30

// Current local date and time (to the millisecond), date only, time only.
TDateTime Now();
TDateTime Date();
TDateTime Time();

bool IsLeapYear(uint16_t year);
uint16_t DaysInMonth(uint16_t year, uint16_t month);  // 0 for an invalid month

// Year 1..9999, month 1..12, day 1..DaysInMonth. EncodeDate raises
// EConvertError "Invalid argument to date encode" otherwise.
bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result);
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
// Hour 0..23, minute 0..59, second 0..59, ms 0..999. EncodeTime raises
// EConvertError "Invalid argument to time encode" otherwise.
bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result);
TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec);

// As Delphi: the value is rounded to the millisecond first; a negative value's
// fraction counts forward from midnight of its (truncated) day. A date outside
// years 1..9999 decodes as 0/0/0.
void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);

// Delphi FormatDateTime with the en-US names and '/' and ':' as separators.
// Specifiers (letters in any case): d dd ddd dddd, m mm mmm mmmm (m right
// after an h specifier means minutes), yy yyyy, h hh, n nn, s ss, z zzz,
// am/pm a/p ampm (12-hour clock when present). Text in '...' or "..." is
// copied without the quotes; every other character is copied as it is.
std::string FormatDateTime(std::string_view format, TDateTime dt);
// The time of day in a fixed long time format "hh:nn:ss" (no locale).
std::string TimeToStr(TDateTime dt);

}  // namespace platform
