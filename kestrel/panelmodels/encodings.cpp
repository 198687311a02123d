#include "kestrel/panelmodels/encodings.h"

#include <cmath>

#include "kestrel/panelmodels/lcdchars.h"
#include "kestrel/panelmodels/panelutils.h"

namespace kestrel {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string HexDigitsText(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

char OneHexDigit(uint8_t nibble) { return kHex[nibble & 15]; }

std::string TelephoneDigits(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (uint8_t n : {HighNibble(b), LowNibble(b)}) {
      if (n == 0)
        s += ' ';
      else if (n <= 9)
        s += char('0' + n);
      else if (n == 10)
        s += '0';
      else
        s += char('B' + (n - 11));
    }
  return s;
}

std::string CodeDigits(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes)
    for (uint8_t n : {HighNibble(b), LowNibble(b)}) {
      if (n == 0) continue;
      if (n == 10)
        s += '0';
      else
        s += std::to_string(n);
    }
  return s;
}

bool DecodeTimeOfDay(uint8_t hour, uint8_t minute, platform::TDateTime& time) {
  if (hour >= 24 || minute >= 60) return false;
  time = platform::EncodeTime(hour, minute, 0, 0);
  return true;
}

std::string CardFamilyText(uint8_t family) { return IntToStrZero(family, 3); }

std::string CardNumberText(uint8_t high, uint8_t low) { return IntToStrZero(high * 256 + low, 5); }

std::string DecodeLabel(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s += LcdToAnsi(b);
  return s;
}

TLabelBytes EncodeLabel(std::string_view text) {
  TLabelBytes bytes;
  bytes.fill(LcdBlank);
  AnsiToLcd(text.substr(0, LabelSize), bytes);
  return bytes;
}

std::array<uint8_t, 4> EncodeSerialNo(std::string_view text) {
  std::array<uint8_t, 4> bytes{};
  for (size_t k = 0; k < 4; ++k)
    if (2 * k < text.size()) bytes[k] = HexTextToByte(text.substr(2 * k, 2));
  return bytes;
}

bool EncodeReportingCode(std::string_view text, uint8_t& byte) {
  if (text.size() > 2) return false;
  for (char c : text)
    if (!IsHexDigit(c)) return false;
  byte = HexTextToByte(text);
  return true;
}

bool EncodeNibble(uint32_t value, bool high, uint8_t& byte) {
  if (value > 15) return false;
  byte = uint8_t(high ? value << 4 : value);
  return true;
}

std::array<uint8_t, 2> EncodeTimeOfDay(platform::TDateTime time) {
  uint16_t hour = 0, minute = 0, second = 0, msec = 0;
  platform::DecodeTime(time, hour, minute, second, msec);
  return {uint8_t(hour), uint8_t(minute)};
}

}  // namespace kestrel
