#include "platform/datetime.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {

const char* const kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDay[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonth[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// Delphi DateTimeToTimeStamp: days since 1899-12-30 and ms of the day.
void Split(TDateTime dt, int64_t& days, int32_t& ms) {
  const int64_t t = std::llround(dt * MSecsPerDay);
  days = t / MSecsPerDay;  // truncates toward zero, as Delphi's div
  ms = static_cast<int32_t>((t < 0 ? -t : t) % MSecsPerDay);
}

// Howard Hinnant's civil_from_days, days relative to 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string Pad(int v, int digits) {
  std::string s = std::to_string(v);
  if (s.size() < static_cast<size_t>(digits)) s.insert(0, digits - s.size(), '0');
  return s;
}

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
  if (s.size() - i < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (Up(s[i + k]) != Up(what[k])) return false;
  return true;
}

}  // namespace

bool IsLeapYear(uint16_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint16_t DaysInMonth(uint16_t year, uint16_t month) {
  static const uint16_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  int64_t days = day;
  for (uint16_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;
  result = static_cast<double>(days - DateDelta);
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

bool TryEncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec, TDateTime& result) {
  if (hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
  result = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t min, uint16_t sec, uint16_t msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day) {
  int64_t days;
  int32_t ms;
  Split(dt, days, ms);
  int64_t y;
  unsigned m, d;
  CivilFromDays(days - 25569, y, m, d);  // 1970-01-01 is day 25569
  if (y < 1 || y > 9999) {
    year = month = day = 0;
    return;
  }
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  int64_t days;
  int32_t ms;
  Split(dt, days, ms);
  hour = static_cast<uint16_t>(ms / 3600000);
  min = static_cast<uint16_t>(ms / 60000 % 60);
  sec = static_cast<uint16_t>(ms / 1000 % 60);
  msec = static_cast<uint16_t>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
  int64_t days;
  int32_t ms;
  Split(dt, days, ms);
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;  // day 0 was a Saturday
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  TDateTime d = EncodeDate(static_cast<uint16_t>(lt.tm_year + 1900), static_cast<uint16_t>(lt.tm_mon + 1),
                           static_cast<uint16_t>(lt.tm_mday));
  const int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;  // leap second
  return d + EncodeTime(static_cast<uint16_t>(lt.tm_hour), static_cast<uint16_t>(lt.tm_min),
                        static_cast<uint16_t>(sec), static_cast<uint16_t>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::floor(Now()); }

TDateTime Time() {
  const TDateTime n = Now();
  return n - std::floor(n);
}

std::string FormatDateTime(std::string_view f, TDateTime dt) {
  uint16_t year, month, day, hour, min, sec, msec;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
  // A 12-hour clock when an am/pm specifier is anywhere in the format.
  bool twelve = false;
  for (size_t k = 0; k < f.size(); ++k) {
    if (f[k] == '\'' || f[k] == '"') {
      const char q = f[k];
      for (++k; k < f.size() && f[k] != q; ++k) {
      }
      continue;
    }
    if (StartsWithNoCase(f, k, "am/pm") || StartsWithNoCase(f, k, "a/p") || StartsWithNoCase(f, k, "ampm"))
      twelve = true;
  }
  std::string out;
  char last = 0;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    char token = Up(c);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && last == 'H') token = 'N';
      last = token;
    }
    auto count = [&]() {
      size_t n = 1;
      while (i + n < f.size() && Up(f[i + n]) == Up(c)) ++n;
      i += n;
      return n;
    };
    switch (token) {
      case '\'':
      case '"': {
        size_t end = f.find(c, i + 1);
        if (end == std::string_view::npos) end = f.size();
        out.append(f.substr(i + 1, end - i - 1));
        i = end < f.size() ? end + 1 : end;
        break;
      }
      case 'Y': {
        const size_t n = count();
        out += n <= 2 ? Pad(year % 100, 2) : Pad(year, 4);
        break;
      }
      case 'M': {
        const size_t n = count();
        if (n <= 2) out += Pad(month, static_cast<int>(n));
        else if (month >= 1) out += n == 3 ? kShortMonth[month - 1] : kLongMonth[month - 1];
        break;
      }
      case 'D': {
        const size_t n = count();
        const int w = DayOfWeek(dt) - 1;
        if (n <= 2) out += Pad(day, static_cast<int>(n));
        else out += n == 3 ? kShortDay[w] : kLongDay[w];
        break;
      }
      case 'H': {
        const size_t n = count();
        int h = hour;
        if (twelve) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Pad(h, n >= 2 ? 2 : 1);
        break;
      }
      case 'N': {
        const size_t n = count();
        out += Pad(min, n >= 2 ? 2 : 1);
        break;
      }
      case 'S': {
        const size_t n = count();
        out += Pad(sec, n >= 2 ? 2 : 1);
        break;
      }
      case 'Z': {
        const size_t n = count();
        out += Pad(msec, n >= 3 ? 3 : 1);
        break;
      }
      case 'A': {
        const bool pm = hour >= 12;
        if (StartsWithNoCase(f, i, "am/pm")) {
          const std::string_view part = f.substr(pm ? i + 3 : i, 2);
          out.append(part);
          i += 5;
        } else if (StartsWithNoCase(f, i, "a/p")) {
          out += f[pm ? i + 2 : i];
          i += 3;
        } else if (StartsWithNoCase(f, i, "ampm")) {
          out += pm ? "PM" : "AM";
          i += 4;
        } else {
          out += c;
          ++i;
        }
        break;
      }
      default:
        out += c;
        ++i;
    }
  }
  return out;
}

std::string TimeToStr(TDateTime dt) { return FormatDateTime("hh:nn:ss", dt); }

}  // namespace platform
