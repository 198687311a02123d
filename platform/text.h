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
  const std::string& str() const { return FText; }
  operator const std::string&() const { return FText; }
  size_t size() const { return FText.size(); }
  bool empty() const { return FText.empty(); }
  uint8_t Length() const { return static_cast<uint8_t>(FText.size()); }
  bool operator==(const ShortString& o) const = default;

 private:
  std::string FText;
};

}  // namespace platform
