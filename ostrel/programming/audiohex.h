// Hexadecimal text helpers of the audio procedure: texts of two or four
// digits into bytes and words, and a word as four digits.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"

namespace ostrel {

// The sum of the digit values of the text (other characters add 0); for a
// text of exactly two characters the first digit counts 16 times. Cut to 8
// bits; an empty text gives 0.
uint8_t HexStrToByte(const platform::ShortString& text);
// Characters 1 to 4 as digits of weight 16^(4 - position), summed and cut to
// 16 bits; a character that is not a digit repeats the previous digit's
// value (0 at the first position).
uint16_t HexStrToWord(const platform::ShortString& text);
// base to the power exponent; 1 for exponent 0, 0 for a negative exponent.
int32_t HexDigitWeight(int32_t base, int32_t exponent);
// Four upper-case hexadecimal digits, the high byte first.
platform::ShortString WordToHexStr(uint16_t value);

}  // namespace ostrel
