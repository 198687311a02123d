/*
 * Pins the conversions between image bytes and the model's texts, times and numbers, and the
 * wiping of secret texts. Conversions that can refuse a value return false and leave the output
 * variable as it was. Expected bytes are written out in full, so a change in the stored format
 * shows up here.
 */
#include "kestrel/panelmodels/encodings.h"

#include <gtest/gtest.h>

#include <string>

#include "kestrel/panelmodels/lcdchars.h"
#include "kestrel/panelmodels/secure.h"

namespace kestrel {
namespace {

TEST(Encodings, ImageBytesToValues) {
  const uint8_t serial[] = {0x1A, 0x2B, 0x3C, 0x4D};
  EXPECT_EQ(HexDigitsText(serial), "1A2B3C4D");
  EXPECT_EQ(OneHexDigit(11), 'B');
  // Nibble 10 is the digit 0 and nibble 0 a blank, so 5, A, 1, 0 reads "501 ".
  const uint8_t phone[] = {0x5A, 0x10};
  EXPECT_EQ(TelephoneDigits(phone), "501 ");
  const uint8_t letters[] = {0xBF, 0x00};
  EXPECT_EQ(TelephoneDigits(letters), "BF  ");
  const uint8_t code[] = {0x12, 0xA4, 0x00};
  EXPECT_EQ(CodeDigits(code), "1204");
  // In a code, nibble 10 is the digit 0 as well, but a nibble 0 is dropped and does not end the
  // text: 1, 0, 2, 3, 0, A reads "1230".
  const uint8_t gap[] = {0x10, 0x23, 0x0A};
  EXPECT_EQ(CodeDigits(gap), "1230");
  const uint8_t big[] = {0xB1};
  EXPECT_EQ(CodeDigits(big), "111");  // 11 counts as its decimal number
  EXPECT_EQ(CardFamilyText(7), "007");
  EXPECT_EQ(CardFamilyText(255), "255");
  // High byte first: 1 * 256 + 2 = 258, padded to five digits.
  EXPECT_EQ(CardNumberText(0x01, 0x02), "00258");
  EXPECT_EQ(CardNumberText(0xFF, 0xFF), "65535");
}

TEST(Encodings, TimesOfDay) {
  platform::TDateTime t = 0.75;
  EXPECT_FALSE(DecodeTimeOfDay(25, 0, t));
  EXPECT_FALSE(DecodeTimeOfDay(10, 60, t));
  EXPECT_EQ(t, 0.75);
  EXPECT_TRUE(DecodeTimeOfDay(8, 30, t));
  EXPECT_EQ(EncodeTimeOfDay(t), (std::array<uint8_t, 2>{8, 30}));
  // The date 45000 is dropped and the seconds are cut, not rounded up to midnight.
  EXPECT_EQ(EncodeTimeOfDay(45000.0 + platform::EncodeTime(23, 59, 59, 0)), (std::array<uint8_t, 2>{23, 59}));
}

TEST(Encodings, Labels) {
  const TLabelBytes ab = EncodeLabel("AB");
  EXPECT_EQ(ab[0], 'A');
  EXPECT_EQ(ab[1], 'B');
  for (size_t k = 2; k < 16; ++k) EXPECT_EQ(ab[k], LcdBlank);
  EXPECT_EQ(DecodeLabel(ab), "AB" + std::string(14, ' '));
  EXPECT_EQ(EncodeLabel(""), (TLabelBytes{32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}));
  const TLabelBytes ten = EncodeLabel("Back door\\");  // a backslash has no LCD code
  EXPECT_EQ(ten[9], LcdBlank);
  EXPECT_EQ(ten[10], LcdBlank);
  const TLabelBytes cut = EncodeLabel("0123456789abcdefXYZ");
  EXPECT_EQ(DecodeLabel(cut), "0123456789abcdef");
  // Code 92 decodes to character 165, while 0 and 255 come out as blanks.
  const uint8_t raw[] = {0, 65, 92, 255};
  EXPECT_EQ(DecodeLabel(raw), std::string(" A") + char(165) + " ");
}

TEST(Encodings, SerialNumbers) {
  using B = std::array<uint8_t, 4>;
  EXPECT_EQ(EncodeSerialNo("00A1B2C3"), (B{0, 161, 178, 195}));
  EXPECT_EQ(EncodeSerialNo("1A2B3C4D"), (B{26, 43, 60, 77}));
  // Digits are taken in pairs, so the lone last 2 becomes a byte of its own; below, the pair "zz"
  // gives 0 but keeps its place.
  EXPECT_EQ(EncodeSerialNo("1A2"), (B{26, 2, 0, 0}));
  EXPECT_EQ(EncodeSerialNo(""), (B{0, 0, 0, 0}));
  EXPECT_EQ(EncodeSerialNo("zz1A"), (B{0, 26, 0, 0}));
}

TEST(Encodings, ReportingCodesThatFitOneByte) {
  struct Case {
    const char* Text;
    bool Ok;
    int Byte;
  };
  const Case cases[] = {
      {"3F", true, 63}, {"a", true, 10}, {"00", true, 0}, {"", true, 0}, {"ff", true, 255},
      {"ABC", false, 0}, {"123", false, 0}, {"zz", false, 0}, {"3G", false, 0}, {" 1", false, 0},
  };
  for (const Case& c : cases) {
    // The odd start value shows that a refused text leaves the byte alone, while an empty text is
    // accepted as 0.
    uint8_t byte = 0x77;
    EXPECT_EQ(EncodeReportingCode(c.Text, byte), c.Ok) << c.Text;
    EXPECT_EQ(byte, c.Ok ? c.Byte : 0x77) << c.Text;
  }
}

TEST(Encodings, Nibbles) {
  uint8_t byte = 0;
  EXPECT_TRUE(EncodeNibble(3, true, byte));
  EXPECT_EQ(byte, 0x30);
  // The whole byte is replaced, the other nibble becoming 0: 0x30 turns into 0x0F, not 0x3F.
  EXPECT_TRUE(EncodeNibble(15, false, byte));
  EXPECT_EQ(byte, 0x0F);
  EXPECT_FALSE(EncodeNibble(16, true, byte));
  EXPECT_FALSE(EncodeNibble(21, true, byte));  // the last burglary kind
  EXPECT_EQ(byte, 0x0F);
}

TEST(Secure, WipesTextsInPlace) {
  std::string code = "123456";
  const char* buffer = code.data();
  // Taken before the wipe, because the check covers the whole buffer and not just the six
  // characters.
  const size_t capacity = code.capacity();
  SecureWipe(code);
  EXPECT_TRUE(code.empty());
  EXPECT_EQ(code.data(), buffer);  // the same buffer, now zero
  for (size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], 0) << i;
  // The old text is wiped in its buffer before the new one takes it.
  std::string card = "0025800258002580025800258";  // long enough for a heap buffer
  std::string longer(200, '7');
  AssignSecret(card, longer);
  EXPECT_EQ(card, longer);
  uint8_t bytes[4] = {1, 2, 3, 4};
  SecureWipe(bytes, sizeof bytes);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace kestrel
