#include "kestrel/panelmodels/panelutils.h"

#include <string>

namespace kestrel {

void SplitQuoted(platform::TStringList& list, std::string_view text, char delimiter) {
  list.Clear();
  std::string field;
  bool inQuotes = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool last = i + 1 == text.size();
    if (c == '"') inQuotes = !inQuotes;
    const bool separator = c == delimiter && !inQuotes;
    if (separator || last) {
      if (last && c != '"' && !separator) field += c;
      list.Add(field);
      field.clear();
    } else if (c != '"') {
      field += c;
    }
  }
}

int32_t BitSet(int32_t value, int32_t n) {
  if (n < 0 || n > 31) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) | (1u << n));
}

int32_t BitClear(int32_t value, int32_t n) {
  if (n < 0 || n > 31) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ~(1u << n));
}

bool BitTest(int32_t value, int32_t n) {
  if (n < 0 || n > 31) return false;
  return ((static_cast<uint32_t>(value) >> n) & 1u) != 0;
}

namespace {

int32_t DaysInMonth(int32_t month, bool leap) {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    case 4: case 6: case 9: case 11:
      return 30;
    case 2:
      return leap ? 29 : 28;
    default:
      return 0;
  }
}

}  // namespace

bool IsValidDayMonth(int32_t day, int32_t month) { return day >= 1 && day <= DaysInMonth(month, true); }

bool IsLeapYear(int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

bool IsValidDate(int32_t day, int32_t month, int32_t year) {
  return day >= 1 && day <= DaysInMonth(month, IsLeapYear(year));
}

}  // namespace kestrel
