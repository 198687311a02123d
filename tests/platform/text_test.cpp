#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

using namespace platform;

TEST(Text, ShortStringTruncates) {
  ShortString s(std::string(300, 'a'));
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.Length(), 255);
  s = "abc";
  EXPECT_EQ(s.str(), "abc");
}

TEST(Text, Cp1252Table) {
  EXPECT_EQ(Cp1252ToChar(0x41), u'A');
  EXPECT_EQ(Cp1252ToChar(0x80), u'\u20AC');
  EXPECT_EQ(Cp1252ToChar(0x8A), u'\u0160');
  EXPECT_EQ(Cp1252ToChar(0x99), u'\u2122');
  EXPECT_EQ(Cp1252ToChar(0x9F), u'\u0178');
  EXPECT_EQ(Cp1252ToChar(0xAE), u'\u00AE');
  EXPECT_EQ(Cp1252ToChar(0xB0), u'\u00B0');
  EXPECT_EQ(Cp1252ToChar(0xFF), u'\u00FF');
  // Undefined bytes keep their C1 code point.
  for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(Cp1252ToChar(b), char16_t(b));
  EXPECT_EQ(CharToCp1252(0x20AC), 0x80);
  EXPECT_EQ(CharToCp1252(0x2122), 0x99);
  EXPECT_EQ(CharToCp1252(0x00E9), 0xE9);
  EXPECT_EQ(CharToCp1252(0x0080), '?');  // C1 0x80 is not the euro byte
  EXPECT_EQ(CharToCp1252(0x4E2D), '?');
  EXPECT_EQ(CharToCp1252(0x1F600), '?');
}

TEST(Text, Cp1252ToUtf8AndBack) {
  EXPECT_EQ(Cp1252ToUtf8("abc"), "abc");
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(Cp1252ToUtf8("\xAE"), "\xC2\xAE");
  EXPECT_EQ(Cp1252ToUtf8("25\xB0" "C"), "25\xC2\xB0" "C");
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Utf8ToCp1252("\xC2\xAE"), "\xAE");
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");           // U+4E2D
  EXPECT_EQ(Utf8ToCp1252("a\xF0\x9F\x98\x80z"), "a?z");   // U+1F600
  EXPECT_EQ(Utf8ToCp1252("a\xFFz"), "a?z");               // malformed byte
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");              // overlong
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "??");              // cut short
}

TEST(Text, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  EXPECT_EQ(Utf16ToUtf8(Cp1252ToUtf16(all)), Cp1252ToUtf8(all));
  EXPECT_EQ(Utf8ToUtf16(Cp1252ToUtf8(all)), Cp1252ToUtf16(all));
}

TEST(Text, Utf16) {
  EXPECT_EQ(Cp1252ToUtf16("\x80\xAE"), u"\u20AC\u00AE");
  EXPECT_EQ(Utf16ToCp1252(u"\u20AC\u00AE\u4E2D"), "\x80\xAE?");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\u00E9\u4E2D"), "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(Utf8ToUtf16("\xC3\xA9\xE4\xB8\xAD"), u"\u00E9\u4E2D");
  // Lone surrogates and malformed UTF-8.
  const std::u16string lone{char16_t(0xD800), u'a'};
  EXPECT_EQ(Utf16ToUtf8(lone), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(Utf16ToCp1252(lone), "?a");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("x\x80"), u"x\uFFFD");
}
