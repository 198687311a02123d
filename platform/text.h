// Text types: AnsiString is std::string in code page 1252, WideString is
// std::u16string, ShortString holds at most 255 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A Delphi ShortString: at most 255 bytes; longer texts are cut on assignment.
class ShortString {
 public:
  static constexpr size_t MaxLength = 255;
  ShortString() = default;
  ShortString(std::string_view s) : FText(s.substr(0, MaxLength)) {}
  ShortString(const char* s) : ShortString(std::string_view(s ? s : "")) {}
  ShortString(const std::string& s) : ShortString(std::string_view(s)) {}
  ShortString& operator=(std::string_view s) {
    FText.assign(s.substr(0, MaxLength));
    return *this;
  }
  ShortString& operator=(const char* s) { return *this = std::string_view(s ? s : ""); }
  ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }
  const std::string& str() const { return FText; }
  operator const std::string&() const { return FText; }
  size_t size() const { return FText.size(); }
  bool empty() const { return FText.empty(); }
  uint8_t Length() const { return static_cast<uint8_t>(FText.size()); }
  bool operator==(const ShortString& o) const = default;

 private:
  std::string FText;
};

// ---- Code page conversions ------------------------------------------------
// CP1252 is the full Windows-1252 table: 0x80-0x9F are the typographic
// characters (0x80 = U+20AC euro, 0x99 = U+2122 ...). The five bytes Windows
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to their C1 code points
// U+0081... as Windows' MultiByteToWideChar does, so every byte string
// round-trips through UTF-8/UTF-16 unchanged.
// Going to 1252, a character 1252 does not hold becomes '?'; so does each
// malformed UTF-8 sequence (one '?' per bad byte) and each lone surrogate.
// Going to UTF-8/UTF-16, malformed UTF-8 bytes and lone surrogates become
// U+FFFD.

char16_t Cp1252ToChar(uint8_t b);
// The 1252 byte of a code point, or '?' when 1252 has none.
uint8_t CharToCp1252(char32_t c);

std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);
std::u16string Cp1252ToUtf16(std::string_view s);
std::string Utf16ToCp1252(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace platform
