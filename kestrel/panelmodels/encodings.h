// Value encodings of panel memory shared by the loaders and the per-item
// accessors: how image bytes become item values and back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/datetime.h"

namespace kestrel {

inline constexpr size_t LabelSize = 16;
using TLabelBytes = std::array<uint8_t, LabelSize>;

// ---- Image bytes to values --------------------------------------------------

// Each byte as two upper-case hex digits, in order ("1A2B3C4D" for 4 bytes).
std::string HexDigitsText(std::span<const uint8_t> bytes);
// A nibble (0 to 15) as one upper-case hex digit.
char OneHexDigit(uint8_t nibble);
// One character per nibble, high nibble first: 0 a blank, 1-9 the digit,
// 10 the digit "0", 11-15 "B" to "F".
std::string TelephoneDigits(std::span<const uint8_t> bytes);
// One digit per nibble, high nibble first: 0 adds nothing, 10 the digit "0",
// 1-9 the digit, 11-15 their decimal number.
std::string CodeDigits(std::span<const uint8_t> bytes);
// Hour and minute as a time of day; false (time untouched) unless hour < 24
// and minute < 60.
bool DecodeTimeOfDay(uint8_t hour, uint8_t minute, platform::TDateTime& time);
// A card family byte as 3 decimal digits.
std::string CardFamilyText(uint8_t family);
// A card number (high byte first) as 5 decimal digits.
std::string CardNumberText(uint8_t high, uint8_t low);
// 16 LCD codes as text; codes without a character become blanks, trailing
// blanks stay.
std::string DecodeLabel(std::span<const uint8_t> bytes);

// ---- Values to image bytes ----------------------------------------------------

// The first 16 characters as LCD codes, padded with LCD blanks.
TLabelBytes EncodeLabel(std::string_view text);
// Characters 1-2, 3-4, 5-6, 7-8 each through HexTextToByte; a missing pair
// gives 0 and a lone last character its own value.
std::array<uint8_t, 4> EncodeSerialNo(std::string_view text);
// A reporting code: one or two hex digits (an empty text is 0). A longer text
// or another character cannot be stored in one byte: false, byte untouched.
bool EncodeReportingCode(std::string_view text, uint8_t& byte);
// A value for a 4-bit field (0 to 15); false for a larger value. `high`
// places it in the upper nibble (value * 16).
bool EncodeNibble(uint32_t value, bool high, uint8_t& byte);
// Hour (0 to 23) and minute of a time value; seconds and the date are dropped.
std::array<uint8_t, 2> EncodeTimeOfDay(platform::TDateTime time);

}  // namespace kestrel
