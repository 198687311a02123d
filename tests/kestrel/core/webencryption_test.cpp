/*
 * Checks the query cipher against an independent computation: OracleQuery builds the expected
 * hexadecimal text with the openssl tool, and the first test compares it with WebCryptText. The
 * tests after it cover the way back to plain text, the limits of key texts, malformed hexadecimal
 * and the stream calls. The tests share no state beyond the constant key text, so their order does
 * not matter.
 */
#include "kestrel/core/webencryption.h"

#include <gtest/gtest.h>

#include <cctype>

#include "openssl_oracle.h"
#include "platform/hresult.h"
#include "platform/text.h"

namespace kestrel {
namespace {

const char* const kKeyText = "{4C7E31A8-52D0-4E6B-A913-7B28F0C64D19}";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Swaps rows and columns of each whole 16-byte block seen as a 4 by 4 matrix: byte 1 lands at
// index 4, byte 4 at index 1. Running it twice restores the data, so OracleQuery uses it on both
// sides of the cipher. Bytes after the last whole block stay as they are.
void Transpose(std::vector<uint8_t>& data) {
  for (size_t b = 0; b + 16 <= data.size(); b += 16) {
    uint8_t t[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) t[4 * r + c] = data[b + 4 * c + r];
    std::copy(t, t + 16, data.begin() + static_cast<std::ptrdiff_t>(b));
  }
}

// The enciphered query as the cipher defines it: the code page 1252 bytes
// padded with 0xEE to whole blocks, each block transposed, AES-256 under the
// GUID's 16 bytes followed by 16 bytes 0xEE, transposed back.
std::string OracleQuery(const std::u16string& text) {
  const std::string bytes = platform::Utf16ToCp1252(text);
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  while (data.size() % 16 != 0) data.push_back(0xEE);
  Transpose(data);
  // 32 digits of the GUID and 32 of padding make the 64 digits of a 256-bit key.
  const std::string key = "4C7E31A852D04E6BA9137B28F0C64D19" + std::string(32, 'E');
  auto out = testutil::OpensslEnc("-aes-256-ecb -nopad -K " + key, data);
  // No hexadecimal text can equal this, so a failed run shows up as a mismatch.
  if (!out) return "openssl failed";
  Transpose(*out);
  return Upper(testutil::ToHex(*out));
}

std::string Narrow(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

TEST(WebEncryption, QueriesMatchTheCipherComputedByAnOutsideTool) {
  ASSERT_TRUE(testutil::HaveOpenssl());
  struct Case {
    std::u16string text;
    size_t digits;
  } cases[] = {
      {u"a", 32},
      {u"login=jsmith&pw", 32},                          // 15 bytes: one pad byte
      {u"login=jsmith&pwd", 32},                         // 16 bytes: no padding
      {u"login=jsmith&pwd=", 64},                        // 17 bytes
      {u"login=jsmith&password=s\u00eecret&sn=0012345", 96},  // 0xEE inside the text
      {u"login=installer&password=Pa55&sn=A0B1C2D3&v=5.00.012&x", 128},
  };
  for (const Case& c : cases) {
    const std::string got = Narrow(WebCryptText(c.text, kKeyText, true));
    EXPECT_EQ(got.size(), c.digits) << Narrow(c.text);
    EXPECT_EQ(got, OracleQuery(c.text)) << Narrow(c.text);
    EXPECT_EQ(got.find_first_not_of("0123456789ABCDEF"), std::string::npos) << got;
  }
}

TEST(WebEncryption, AnEmptyQueryGivesAnEmptyText) {
  EXPECT_EQ(WebCryptText(u"", kKeyText, true), u"");
  EXPECT_EQ(WebCryptText(u"", kKeyText, false), u"");
}

TEST(WebEncryption, DecipheringKeepsThePadCharacterOfTheTextAndDropsOnlyThePadding) {
  // U+00EE is byte 0xEE in code page 1252, the same as the padding. No text here ends in it, so
  // the trailing run to be dropped is padding alone.
  for (const std::u16string text : {u"pr\u00eesident", u"\u00ee\u00ee\u00ee\u00eex", u"login=a&password=\u00eeb&sn=77"}) {
    const std::u16string hex = WebCryptText(text, kKeyText, true);
    EXPECT_EQ(WebCryptText(hex, kKeyText, false), text) << Narrow(text);
  }
}

TEST(WebEncryption, KeyTextsBeyondSixteenBytesAreRefused) {
  EXPECT_THROW(WebKeyFromText("{4C7E31A8-52D0-4E6B-A913-7B28F0C64D19A}"), EWebEncryption);  // 33 digits
  // 34 digits, or 17 bytes: the limit also holds for a key text passed straight to WebCryptText.
  EXPECT_THROW(WebCryptText(u"a", "4C7E31A852D04E6BA9137B28F0C64D1900", true), EWebEncryption);
  const TWebKey key = WebKeyFromText(kKeyText);
  EXPECT_EQ(key[0], 0x4C);
  EXPECT_EQ(key[15], 0x19);
  const TWebKey shortKey = WebKeyFromText("{ABCD}");
  // The digits fill the key from its first byte; the byte after them is zero.
  EXPECT_EQ(shortKey[1], 0xCD);
  EXPECT_EQ(shortKey[2], 0);
}

TEST(WebEncryption, MalformedHexadecimalRaises) {
  try {
    WebCryptText(u"ABC", kKeyText, false);
    FAIL() << "odd length accepted";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "UUDecode input string length must be a multiple of two.");
  }
  EXPECT_THROW(WebCryptText(u"ZZ", kKeyText, false), platform::EConvertError);
  EXPECT_THROW(WebKeyFromText("{4C7E31A8-52D0-4E6B-A913-7B28F0C64DX9}"), platform::EConvertError);
}

TEST(WebEncryption, AnUnknownEncryptionTypeLeavesTheStreamAlone) {
  platform::TMemoryStream s;
  s.Write("abc", 3);
  const TWebKey key{};
  EXPECT_EQ(WebCryptStream(1, key, 99, s, 0xEE), static_cast<uint32_t>(platform::E_INVALIDARG));
  // Type 0 succeeds without a change: three bytes remain, not a padded block of 16.
  EXPECT_EQ(WebCryptStream(1, key, 0, s, 0xEE), 0u);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(WebStreamToHex(&s), "616263");
  EXPECT_EQ(WebStreamToHex(nullptr), "");
}

}  // namespace
}  // namespace kestrel
