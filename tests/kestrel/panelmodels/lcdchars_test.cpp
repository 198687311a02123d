#include "kestrel/panelmodels/lcdchars.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// The characters above 127 the keypad shows, as {text code, LCD code}.
const std::vector<std::pair<int, int>> kHigh = {
    {131, 182}, {161, 165}, {162, 204}, {163, 183}, {164, 198}, {165, 92},  {167, 176}, {168, 209},
    {174, 197}, {176, 210}, {177, 177}, {181, 200}, {182, 188}, {183, 208}, {186, 138}, {188, 191},
    {189, 189}, {191, 143}, {195, 203}, {196, 153}, {197, 152}, {198, 175}, {200, 145}, {201, 146},
    {202, 144}, {203, 147}, {204, 162}, {205, 163}, {206, 161}, {207, 164}, {208, 194}, {209, 166},
    {210, 136}, {211, 137}, {212, 135}, {213, 206}, {216, 192}, {217, 129}, {218, 130}, {219, 128},
    {220, 131}, {223, 195}, {224, 156}, {225, 157}, {226, 155}, {227, 205}, {228, 158}, {229, 154},
    {231, 196}, {232, 149}, {233, 150}, {234, 148}, {235, 151}, {241, 167}, {242, 140}, {243, 141},
    {244, 139}, {245, 207}, {246, 142}, {248, 201}, {249, 133}, {250, 134}, {251, 132}, {255, 202},
};

TEST(LcdChars, Table) {
  const auto& table = LcdCharTable();
  std::vector<int> expected(256, 0);
  for (int c = 32; c <= 125; ++c) expected[size_t(c)] = c;
  expected['\\'] = 0;
  ASSERT_EQ(kHigh.size(), 64u);
  for (const auto& [text, lcd] : kHigh) expected[size_t(text)] = lcd;
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[size_t(c)], expected[size_t(c)]) << "character " << c;
  // No two characters share an LCD code.
  std::set<int> used;
  for (int c = 0; c < 256; ++c) {
    if (table[size_t(c)] != 0) EXPECT_TRUE(used.insert(table[size_t(c)]).second) << "LCD " << int(table[size_t(c)]);
  }
}

TEST(LcdChars, ReverseOfEveryCode) {
  const auto& table = LcdCharTable();
  for (int c = 1; c < 256; ++c) {
    if (table[size_t(c)] != 0) EXPECT_EQ(uint8_t(LcdToAnsi(table[size_t(c)])), c) << "character " << c;
  }
  EXPECT_EQ(uint8_t(LcdToAnsi(92)), 165);  // the yen sign
  EXPECT_EQ(LcdToAnsi(65), 'A');
  EXPECT_EQ(LcdToAnsi(0), ' ');
  EXPECT_EQ(LcdToAnsi(255), ' ');  // no character has it
  EXPECT_EQ(LcdToAnsi(127), ' ');
  EXPECT_EQ(LcdToAnsi(32), ' ');
}

TEST(LcdChars, AnsiToLcd) {
  uint8_t out[8];
  std::fill(std::begin(out), std::end(out), 0xEE);
  const std::string text = std::string("A\\~\t") + char(165) + "z";
  EXPECT_EQ(AnsiToLcd(text, out), 6u);
  const uint8_t expected[8] = {65, 32, 32, 32, 92, 122, 0xEE, 0xEE};  // no terminator written
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(LcdChars, AnsiToLcdStopsAtTheDestination) {
  uint8_t out[4] = {};
  EXPECT_EQ(AnsiToLcd("ABCDEFG", std::span<uint8_t>(out, 3)), 3u);
  EXPECT_EQ(out[2], 'C');
  EXPECT_EQ(out[3], 0);
  std::vector<uint8_t> big(400, 0);
  EXPECT_EQ(AnsiToLcd(std::string(300, 'x'), big), 255u);  // a short string's length
  EXPECT_EQ(big[254], 'x');
  EXPECT_EQ(big[255], 0);
}

}  // namespace
}  // namespace kestrel
