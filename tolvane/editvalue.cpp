#include "tolvane/editvalue.h"

#include <cstdio>

namespace tolvane {

std::string FormatEditValue(uint32_t value, TEditRadix radix, int32_t maxLength) {
  char text[40];
  const bool hex = radix == TEditRadix::erHexadecimal;
  if (maxLength > 0 && maxLength <= 32)
    std::snprintf(text, sizeof text, hex ? "%.*X" : "%.*u", static_cast<int>(maxLength), value);
  else
    std::snprintf(text, sizeof text, hex ? "%X" : "%u", value);
  return text;
}

bool ParseEditValue(std::string_view text, TEditRadix radix, uint32_t maximum, uint32_t& value) {
  value = 0;
  const bool hex = radix == TEditRadix::erHexadecimal;
  // Leading and trailing blanks are allowed, as the number conversion does.
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + uint64_t(digit);
    if (v > 0xFFFFFFFFull) return false;
  }
  if (v > maximum) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

char16_t FilterEditKey(char16_t key, TEditRadix radix) {
  if (key == 8) return key;
  if (radix == TEditRadix::erHexadecimal) {
    if (key >= u'a' && key <= u'f') key = static_cast<char16_t>(key - u'a' + u'A');
    return (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'F') ? key : 0;
  }
  return key >= u'0' && key <= u'9' ? key : 0;
}

}  // namespace tolvane
