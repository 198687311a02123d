// Conversion between the program's 8-bit text (code page 1252) and the
// character codes of the panels' keypad LCDs, in which labels are stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrel {

// The LCD blank.
inline constexpr uint8_t LcdBlank = 32;

// Text character code -> LCD code, 0 when the LCD has no such character.
// No two characters share an LCD code.
const std::array<uint8_t, 256>& LcdCharTable();

// One LCD code per character of the first 255 characters of `text` (LCD
// blank for characters the LCD lacks), written to the start of
// `destination`; no terminator. Stops when the destination is full; returns
// the number of bytes written.
size_t AnsiToLcd(std::string_view text, std::span<uint8_t> destination);
// The text character of an LCD code: the smallest character code that maps
// to it; a blank for LCD code 0 and for codes no character maps to.
char LcdToAnsi(uint8_t code);

}  // namespace kestrel
