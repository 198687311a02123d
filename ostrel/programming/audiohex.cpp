#include "ostrel/programming/audiohex.h"

namespace ostrel {

namespace {

// The value of a hexadecimal digit, -1 for any other character.
int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

uint8_t HexStrToByte(const platform::ShortString& text) {
  const std::string s = text.str();
  int32_t sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int32_t v = DigitValue(s[i]);
    if (v < 0) continue;
    sum += s.size() == 2 && i == 0 ? v * 16 : v;
  }
  return static_cast<uint8_t>(sum);
}

uint16_t HexStrToWord(const platform::ShortString& text) {
  const std::string s = text.str();
  uint32_t sum = 0;
  int32_t previous = 0;
  for (int32_t position = 1; position <= 4 && position <= static_cast<int32_t>(s.size()); ++position) {
    int32_t v = DigitValue(s[static_cast<size_t>(position - 1)]);
    if (v < 0) v = previous;
    previous = v;
    sum += static_cast<uint32_t>(v * HexDigitWeight(16, 4 - position));
  }
  return static_cast<uint16_t>(sum);
}

int32_t HexDigitWeight(int32_t base, int32_t exponent) {
  if (exponent < 0) return 0;
  int32_t result = 1;
  for (int32_t i = 0; i < exponent; ++i) result *= base;
  return result;
}

platform::ShortString WordToHexStr(uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int32_t i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = kDigits[(value >> (12 - 4 * i)) & 0xF];
  return platform::ShortString(s);
}

}  // namespace ostrel
