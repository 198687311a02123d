#include "kestrel/panelmodels/panelutils.h"

#include <string>

#include "platform/datetime.h"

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

bool IsValidDayMonth(int32_t day, int32_t month) {
  // 2000 is a leap year: each month at its longest.
  return month >= 1 && month <= 12 && day >= 1 && day <= platform::DaysInMonth(2000, uint16_t(month));
}

bool IsValidDate(int32_t day, int32_t month, int32_t year) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  return day >= 1 && day <= platform::DaysInMonth(uint16_t(year), uint16_t(month));
}

}  // namespace kestrel
