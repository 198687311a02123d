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

}  // namespace quillon
