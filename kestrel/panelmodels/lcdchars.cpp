#include "kestrel/panelmodels/lcdchars.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace kestrel {

namespace {

// Characters above 127 that the keypad LCD can show: {text code, LCD code}.
constexpr std::pair<uint8_t, uint8_t> kHighChars[] = {
    {131, 182}, {161, 165}, {162, 204}, {163, 183}, {164, 198}, {165, 92},  {167, 176}, {168, 209},
    {174, 197}, {176, 210}, {177, 177}, {181, 200}, {182, 188}, {183, 208}, {186, 138}, {188, 191},
    {189, 189}, {191, 143}, {195, 203}, {196, 153}, {197, 152}, {198, 175}, {200, 145}, {201, 146},
    {202, 144}, {203, 147}, {204, 162}, {205, 163}, {206, 161}, {207, 164}, {208, 194}, {209, 166},
    {210, 136}, {211, 137}, {212, 135}, {213, 206}, {216, 192}, {217, 129}, {218, 130}, {219, 128},
    {220, 131}, {223, 195}, {224, 156}, {225, 157}, {226, 155}, {227, 205}, {228, 158}, {229, 154},
    {231, 196}, {232, 149}, {233, 150}, {234, 148}, {235, 151}, {241, 167}, {242, 140}, {243, 141},
    {244, 139}, {245, 207}, {246, 142}, {248, 201}, {249, 133}, {250, 134}, {251, 132}, {255, 202},
};

struct TTables {
  std::array<uint8_t, 256> ToLcd{};
  std::array<char, 256> ToText{};
  TTables() {
    for (int c = 32; c <= 125; ++c)
      if (c != '\\') ToLcd[size_t(c)] = uint8_t(c);
    for (const auto& [text, lcd] : kHighChars) ToLcd[text] = lcd;
    ToText.fill(' ');
    // Downwards, so the smallest character code wins.
    for (int c = 255; c >= 1; --c)
      if (ToLcd[size_t(c)] != 0) ToText[ToLcd[size_t(c)]] = char(uint8_t(c));
  }
};

const TTables& Tables() {
  static const TTables tables;
  return tables;
}

}  // namespace

const std::array<uint8_t, 256>& LcdCharTable() { return Tables().ToLcd; }

size_t AnsiToLcd(std::string_view text, std::span<uint8_t> destination) {
  const auto& table = Tables().ToLcd;
  const size_t count = std::min({text.size(), platform::ShortString::MaxLength, destination.size()});
  for (size_t i = 0; i < count; ++i) {
    const uint8_t code = table[static_cast<uint8_t>(text[i])];
    destination[i] = code != 0 ? code : LcdBlank;
  }
  return count;
}

char LcdToAnsi(uint8_t code) { return Tables().ToText[code]; }

}  // namespace kestrel
