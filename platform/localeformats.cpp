/*
 * Turns the C library's description of a locale into FormatDateTime formats and separators, and
 * converts dates, times and numbers to and from text with them. LocaleFormatSettings fills a
 * TFormatSettings, which is then passed to each conversion; nothing is kept between calls. The
 * parsers trim the text, refuse it unless all of it is used, and leave calendar and clock ranges
 * to TryEncodeDate and TryEncodeTime.
 */
#include "platform/localeformats.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sysutils.h"

namespace platform {

namespace {

// strftime conversions to FormatDateTime letters; what is not known is copied.
std::string FromStrftime(std::string_view f, locale_t loc, int depth = 0) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      // A literal letter would be taken for a format letter by FormatDateTime, so it goes out
      // inside double quotes. A '%' at the very end of the text also comes through here and is
      // copied.
      if (f[i] == '\'' || f[i] == '"' || std::isalpha(static_cast<unsigned char>(f[i]))) {
        out += '"';
        out += f[i];
        out += '"';
      } else {
        out += f[i];
      }
      continue;
    }
    char c = f[++i];
    if (c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0') {
      if (i + 1 >= f.size()) break;
      c = f[++i];
    }
    switch (c) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'H': out += "hh"; break;
      case 'k': out += "h"; break;
      case 'I': out += "hh"; break;
      case 'l': out += "h"; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "ampm"; break;
      case 'T': out += "hh:nn:ss"; break;
      case 'R': out += "hh:nn"; break;
      case 'D': out += "mm/dd/yy"; break;
      case 'F': out += "yyyy-mm-dd"; break;
      case 'r':
        // The locale's own 12-hour format is expanded in turn: %I:%M:%S %p gives hh:nn:ss ampm.
        // The depth limit ends the recursion if that format contains %r itself.
        if (depth < 2) out += FromStrftime(nl_langinfo_l(T_FMT_AMPM, loc), loc, depth + 1);
        break;
      case 'n': case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;
    }
  }
  return out;
}

// Finds the first character that is no letter, quote or blank: '.' in dd.mm.yyyy. def is returned
// when the format has none.
char FirstSeparator(const std::string& format, char def) {
  for (char c : format)
    if (!std::isalpha(static_cast<unsigned char>(c)) && c != '"' && c != '\'' && c != ' ') return c;
  return def;
}

// Unsigned decimal digits at s[i...]; false when there are none or too many.
bool ReadNumber(std::string_view s, size_t& i, int& value) {
  size_t start = i;
  value = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    // A fifth digit fails the whole number, so the result stays within 0 to 9999 and fits the
    // uint16_t casts of the callers.
    if (i - start >= 4) return false;
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  return i > start;
}

bool StartsNoCase(std::string_view s, std::string_view p) {
  if (p.empty() || s.size() < p.size()) return false;
  return CompareText(s.substr(0, p.size()), p) == 0;
}

}  // namespace

TFormatSettings LocaleFormatSettings(const std::string& localeName, bool* found) {
  TFormatSettings fs;
  locale_t loc = newlocale(LC_ALL_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (found) *found = loc != static_cast<locale_t>(0);
  if (!loc) return fs;
  std::string date = FromStrftime(nl_langinfo_l(D_FMT, loc), loc);
  std::string time = FromStrftime(nl_langinfo_l(T_FMT, loc), loc);
  if (!date.empty()) fs.ShortDateFormat = date;
  if (!time.empty()) fs.LongTimeFormat = time;
  fs.DateSeparator = FirstSeparator(fs.ShortDateFormat, '/');
  fs.TimeSeparator = FirstSeparator(fs.LongTimeFormat, ':');
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // DecimalSeparator is a single char, so a radix of several bytes is not taken and '.' stays.
  if (radix && radix[0] && !radix[1]) fs.DecimalSeparator = radix[0];
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  fs.TimeAMString = am ? am : "";
  fs.TimePMString = pm ? pm : "";
  // The strings from nl_langinfo_l belong to the locale object, so they are copied into fs before
  // it is freed.
  freelocale(loc);
  return fs;
}

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  std::string text = Trim(s);
  // The order of day, month and year in the format.
  std::vector<char> order;
  for (char c : fs.ShortDateFormat) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A run of one letter counts once: dd.mm.yyyy gives d, m, y. Any number of entries other than
    // three falls back to month, day, year.
    if ((l == 'd' || l == 'm' || l == 'y') && (order.empty() || order.back() != l)) order.push_back(l);
  }
  if (order.size() != 3) order = {'m', 'd', 'y'};
  int parts[3] = {};
  size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= text.size() || text[i] != fs.DateSeparator) return false;
      ++i;
    }
    if (!ReadNumber(text, i, parts[k])) return false;
  }
  if (i < text.size() && text[i] == fs.DateSeparator) ++i;  // "30.12.1899." is still a date
  if (i != text.size()) return false;
  int day = 0, month = 0, year = 0;
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'd') day = parts[k];
    if (order[k] == 'm') month = parts[k];
    if (order[k] == 'y') year = parts[k];
  }
  // 49 becomes 2049 and 50 becomes 1950; a year of 100 or more is taken as written.
  if (year < 100) year += year < 50 ? 2000 : 1900;
  return TryEncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                       value);
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value);
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  std::string text = Trim(s);
  int parts[3] = {};
  size_t i = 0;
  int count = 0;
  while (count < 3) {
    if (count > 0) {
      // A missing separator ends the parts, so 9:30 leaves the seconds at 0, while 9:30: fails
      // because a number must follow the separator.
      if (i >= text.size() || text[i] != fs.TimeSeparator) break;
      ++i;
    }
    if (!ReadNumber(text, i, parts[count])) return false;
    ++count;
  }
  if (count < 2) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = std::string_view(text).substr(i);
  int hour = parts[0];
  if (!rest.empty()) {
    bool pm;
    if (StartsNoCase(rest, fs.TimePMString) && rest.size() == fs.TimePMString.size()) pm = true;
    else if (StartsNoCase(rest, fs.TimeAMString) && rest.size() == fs.TimeAMString.size()) pm = false;
    else if (CompareText(rest, "PM") == 0) pm = true;
    else if (CompareText(rest, "AM") == 0) pm = false;
    else return false;
    if (hour < 1 || hour > 12) return false;
    // 12 AM becomes 12 % 12 + 0 = 0, 12 PM becomes 12 and 2 PM becomes 14.
    hour = hour % 12 + (pm ? 12 : 0);
  }
  return TryEncodeTime(static_cast<uint16_t>(hour), static_cast<uint16_t>(parts[1]),
                       static_cast<uint16_t>(parts[2]), 0, value);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  std::string out = FormatDateTime(fs.LongTimeFormat, value);
  // A locale without an AM marker keeps the AM or PM of the formatted text, so morning and evening
  // stay apart.
  if (fs.LongTimeFormat.find("ampm") != std::string::npos && !fs.TimeAMString.empty()) {
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "AM") == 0)
      out = out.substr(0, out.size() - 2) + fs.TimeAMString;
    else if (out.size() >= 2 && out.compare(out.size() - 2, 2, "PM") == 0)
      out = out.substr(0, out.size() - 2) + fs.TimePMString;
  }
  return out;
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  std::string text = Trim(s);
  if (text.empty() || text.size() > 64) return false;
  std::string c;  // in the C locale's form for strtod
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') c += text[i++];
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) c += text[i++], ++digits;
  if (i < text.size() && text[i] == fs.DecimalSeparator) {
    c += '.';
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) c += text[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) c += text[i++];
    size_t exp = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) c += text[i++], ++exp;
    if (exp == 0) return false;
  }
  if (i != text.size()) return false;
  // strtod_l with the C locale, whatever the process locale says.
  locale_t cloc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (!cloc) return false;
  double v = strtod_l(c.c_str(), nullptr, cloc);
  freelocale(cloc);
  // An exponent that is too large, as in 1e999, gives infinity; it is refused and value keeps its
  // old content.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  std::string s = FloatToStr(value);
  if (fs.DecimalSeparator != '.')
    for (char& ch : s)
      if (ch == '.') ch = fs.DecimalSeparator;
  return s;
}

}  // namespace platform
