// The date, time and number formats of a system locale, in the format
// letters of FormatDateTime, and the conversions of cell texts that use them.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace platform {

struct TFormatSettings {
  std::string ShortDateFormat = "mm/dd/yyyy";  // FormatDateTime letters
  std::string LongTimeFormat = "hh:nn:ss";
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};

// The formats of the named locale ("" = the one LC_ALL/LC_TIME/LC_NUMERIC
// name in the environment); the defaults above when the locale is missing.
// `found` tells whether the locale exists.
TFormatSettings LocaleFormatSettings(const std::string& localeName = "", bool* found = nullptr);

// Day, month and year in the order of ShortDateFormat, separated by
// DateSeparator; a two-digit year is read as 19xx from 50 on, 20xx below.
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);
// h:n[:s] with TimeSeparator, an optional AM/PM marker (either case).
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs);
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);
// [sign] digits [DecimalSeparator digits] [e[sign]digits], blanks at the ends
// allowed; the other separator is refused.
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs);
// FloatToStr with DecimalSeparator.
std::string FloatToStr(double value, const TFormatSettings& fs);

}  // namespace platform
