// The stored-password scrambler: each character XOR the key character at
// (position mod key length), written as two upper-case hex digits.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// With the key of the library's settings (KvSettings().ScramblerKey).
std::string ScramblePassword(std::string_view text);
// A stored text that is not a whole scrambled form (even length, upper-case
// hex digits only, no pair decoding to character 0) is a plain password and
// is returned unchanged.
std::string UnscramblePassword(std::string_view stored);

std::string ScramblePassword(std::string_view text, std::string_view key);
std::string UnscramblePassword(std::string_view stored, std::string_view key);

// The GSM modem's SIM PIN: character i (from 0) XOR key[i mod key length], as
// two upper-case hex digits. A text of 256 characters or more is first cut to
// 253 and CR LF appended; an empty text or a single blank gives CR LF.
std::string ScrambleSIMPin(std::string_view pin, std::string_view key);
// The inverse, cut to 255 characters. A stored text that is not whole pairs of
// upper-case hex digits (the CR LF of an empty PIN among them) gives "".
std::string UnscrambleSIMPin(std::string_view stored, std::string_view key);
std::string ScrambleSIMPin(std::string_view pin);
std::string UnscrambleSIMPin(std::string_view stored);

}  // namespace quillon
