// The rules of the converter's numeric entry field: how a value is written
// into the field, how the field's text is read back and which keys it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

enum class TEditRadix { erDecimal, erHexadecimal };

// The text of a value: with maxLength digits and leading zeros when
// maxLength is not 0 ("%.nX" / "%.nd"), else "%X" / "%d".
std::string FormatEditValue(uint32_t value, TEditRadix radix, int32_t maxLength);
// The value of a text; false (value 0) when the text is no number of the
// radix or the number exceeds maximum.
bool ParseEditValue(std::string_view text, TEditRadix radix, uint32_t maximum, uint32_t& value);
// The key the field takes: hexadecimal keys upper-cased, 0-9 and A-F; decimal
// 0-9; backspace always. 0 for a key the field drops.
char16_t FilterEditKey(char16_t key, TEditRadix radix);

}  // namespace tolvane
