/*
 * Pins the exact text that Format and the string and number conversions in platform give back,
 * following Delphi's rules where they differ from C's printf. Each check is a single call compared
 * with a literal, so the expected strings are the specification. Failures surface as
 * EConvertError, whose message quotes the offending format or text, while the Try and Def variants
 * report or replace the failure without throwing. The cases share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/sysutils.h"
#include "platform/text.h"

using namespace platform;

// For integers the precision is a minimum digit count, filled with zeros after the sign, so -7
// with %.3d gives -007 and 12345 stays whole. The width counts the sign and digits and is filled
// with blanks.
TEST(Format, Integers) {
  EXPECT_EQ(Format("%d", 42), "42");
  EXPECT_EQ(Format("%d", -42), "-42");
  // Arguments keep their own width and signedness. Narrowed to a signed 32-bit value, the
  // 4000000000 on the next line would print as -294967296.
  EXPECT_EQ(Format("%d", int64_t{-9000000000}), "-9000000000");
  EXPECT_EQ(Format("%d", uint32_t{4000000000u}), "4000000000");
  // A uint8_t is often an unsigned char, yet it must print as a number and not as a character.
  EXPECT_EQ(Format("%d", uint8_t{200}), "200");
  EXPECT_EQ(Format("%.3d", 7), "007");
  EXPECT_EQ(Format("%.3d", -7), "-007");
  EXPECT_EQ(Format("%.3d", 12345), "12345");
  EXPECT_EQ(Format("%0.4d", 12), "0012");
  EXPECT_EQ(Format("%0.2d", 5), "05");
  EXPECT_EQ(Format("%.8d", 1), "00000001");
  EXPECT_EQ(Format("%5d", 42), "   42");
  EXPECT_EQ(Format("%-5d|", 42), "42   |");
  // Precision applies before width: 7 becomes 007, then three blanks bring it to six places.
  EXPECT_EQ(Format("%6.3d", 7), "   007");
  EXPECT_EQ(Format("%08d", 42), "      42");  // Delphi has no '0' flag
}

// C's printf prints nothing for a zero with precision zero; here a digit has to remain, in hex as
// well.
TEST(Format, PrecisionZeroOfZeroPrintsZero) {
  EXPECT_EQ(Format("%.d", 0), "0");
  EXPECT_EQ(Format("%.0d", 0), "0");
  EXPECT_EQ(Format("%.0x", 0), "0");
  EXPECT_EQ(Format("%d", 0), "0");
}

TEST(Format, Unsigned) {
  EXPECT_EQ(Format("%u", 42), "42");
  // The argument is a 32-bit int, so its bits are read as 2^32 - 1 and not widened to 64 bits
  // first.
  EXPECT_EQ(Format("%u", -1), "4294967295");
  EXPECT_EQ(Format("%u", uint64_t{18446744073709551615ull}), "18446744073709551615");
}

TEST(Format, HexIsUpperCase) {
  EXPECT_EQ(Format("%x", 255), "FF");
  EXPECT_EQ(Format("%X", 255), "FF");
  EXPECT_EQ(Format("%0.2x", 10), "0A");
  // Precision never cuts digits off a number: ABC keeps all three although two are asked for.
  EXPECT_EQ(Format("%.2X", 0xABC), "ABC");
  EXPECT_EQ(Format("%0.8x", 0xBEEF), "0000BEEF");
  EXPECT_EQ(Format("%0.4x", uint16_t{0x1F}), "001F");
  EXPECT_EQ(Format("%.8X", 0xDEADBEEFu), "DEADBEEF");
  EXPECT_EQ(Format("%x", -1), "FFFFFFFF");
  // A negative 64-bit value shows its full two's complement in sixteen digits, whereas the int
  // above stops at eight.
  EXPECT_EQ(Format("%x", int64_t{-5000000000}), "FFFFFFFED5FA0E00");
}

TEST(Format, Pointer) {
  // Pointers print at full width, two hex digits a byte, so the expected text is built from the
  // pointer size and holds on 32-bit and 64-bit builds.
  const std::string zeros(sizeof(void*) * 2, '0');
  EXPECT_EQ(Format("%p", nullptr), zeros);
  auto* p = reinterpret_cast<int*>(static_cast<uintptr_t>(0xABCDEF));
  // ABCDEF takes six of the digits, which leaves ten leading zeros when a pointer has eight bytes.
  std::string expect = std::string(sizeof(void*) * 2 - 6, '0') + "ABCDEF";
  EXPECT_EQ(Format("%p", p), expect);
}

TEST(Format, Strings) {
  EXPECT_EQ(Format("%s", "abc"), "abc");
  EXPECT_EQ(Format("%s", std::string("abc")), "abc");
  EXPECT_EQ(Format("%s", std::string_view("xy")), "xy");
  EXPECT_EQ(Format("%s", 'c'), "c");
  // For text the precision is a maximum, the reverse of its meaning for integers: only the first
  // two characters stay.
  EXPECT_EQ(Format("%.2s", "abcdef"), "ab");
  EXPECT_EQ(Format("%5s|", "ab"), "   ab|");
  EXPECT_EQ(Format("%-5s|", "ab"), "ab   |");
  EXPECT_EQ(Format("%20S|", "x"), std::string(19, ' ') + "x|");
  // A null C string counts as empty text and raises nothing.
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(Format("%s", ShortString("short")), "short");
  EXPECT_EQ(Format("%s", std::string("\xAE\xB0")), "\xAE\xB0");  // bytes untouched
}

TEST(Format, PercentIndexStar) {
  EXPECT_EQ(Format("100%%"), "100%");
  EXPECT_EQ(Format("%d%%", 5), "5%");
  EXPECT_EQ(Format("%1:s %0:s", "a", "b"), "b a");
  // An explicit index also moves the position for the plain specifiers after it: 0 is used, then 1
  // and 2 follow. In the next check, index 1 is followed by 2, which gives "2 3".
  EXPECT_EQ(Format("%0:d %d %d", 1, 2, 3), "1 2 3");
  EXPECT_EQ(Format("%1:d %d", 1, 2, 3), "2 3");
  EXPECT_EQ(Format("%0:d-%0:d", 7), "7-7");
  // A star takes its number from the argument list ahead of the value, so 4 is the width and 7 is
  // what gets printed.
  EXPECT_EQ(Format("%*d|", 4, 7), "   7|");
  EXPECT_EQ(Format("%-*d|", 4, 7), "7   |");
  EXPECT_EQ(Format("%.*d", 3, 7), "007");
  EXPECT_EQ(Format("plain"), "plain");
  // The index with its colon comes first, then the minus sign, then the width.
  EXPECT_EQ(Format("%1:-4s|", "a", "b"), "b   |");
}

TEST(Format, Floats) {
  EXPECT_EQ(Format("%f", 1.5), "1.50");
  EXPECT_EQ(Format("%.3f", -2.25), "-2.250");
  EXPECT_EQ(Format("%.0f", 2.5), "3");  // Delphi rounds half away from zero
  // 0.125 is exact in binary, so this is a true tie and goes up; rounding half to even would give
  // 0.12.
  EXPECT_EQ(Format("%.2f", 0.125), "0.13");
  EXPECT_EQ(Format("%.2f", 2.675), "2.67");  // binary value is 2.67499999999999982
  EXPECT_EQ(Format("%.2f", 0.004), "0.00");
  // A negative value that rounds to zero loses its sign.
  EXPECT_EQ(Format("%.2f", -0.004), "0.00");
  EXPECT_EQ(Format("%.2f", 0.005), "0.01");
  // Rounding may carry into a new digit: 9.96 becomes 10.0.
  EXPECT_EQ(Format("%.1f", 9.96), "10.0");
  EXPECT_EQ(Format("%.2f", 0.0), "0.00");
  EXPECT_EQ(Format("%.0f", 0.4), "0");
  EXPECT_EQ(Format("%.0f", 0.6), "1");
  EXPECT_EQ(Format("%.3f", 1234567.0), "1234567.000");
  EXPECT_EQ(Format("%g", 0.999999999999999999), "1");
  EXPECT_EQ(Format("%8.2f|", 3.14159), "    3.14|");
  // Without a precision %e gives fifteen significant digits, and the exponent has a sign and at
  // least three digits.
  EXPECT_EQ(Format("%e", 1234.5), "1.23450000000000E+003");
  // Here the precision counts significant digits and not decimals: 3 gives 1.23.
  EXPECT_EQ(Format("%.3e", -0.00123), "-1.23E-003");
  EXPECT_EQ(Format("%g", 1234.5), "1234.5");
  EXPECT_EQ(Format("%g", 1e20), "1E20");
  EXPECT_EQ(Format("%g", 0.0001), "0.0001");
  // One decimal place further than 0.0001, %g switches to the exponent form.
  EXPECT_EQ(Format("%g", 0.00001), "1E-5");
  EXPECT_EQ(Format("%n", 1234567.891), "1,234,567.89");
  EXPECT_EQ(Format("%m", 1234.5), "$1,234.50");
  EXPECT_EQ(Format("%m", -1.0), "($1.00)");
  EXPECT_EQ(Format("%f", 1.5f), "1.50");
}

TEST(Format, BoolIsAcceptedAsInteger) {
  EXPECT_EQ(Format("%d", true), "1");
  EXPECT_EQ(Format("%d", false), "0");
}

TEST(Format, MismatchRaises) {
  const char* kMsg = "Format '%d' invalid or incompatible with argument";
  try {
    Format("%d", "text");
    // Reached only if nothing was thrown, so a silent success fails the test.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), kMsg);
  }
  EXPECT_THROW(Format("%d", 1.5), EConvertError);
  EXPECT_THROW(Format("%s", 5), EConvertError);
  EXPECT_THROW(Format("%f", 5), EConvertError);
  EXPECT_THROW(Format("%p", 5), EConvertError);
  EXPECT_THROW(Format("%x", "a"), EConvertError);
  // A char counts as text, as the %s check with 'c' shows, and is therefore refused as an integer.
  EXPECT_THROW(Format("%d", 'c'), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  EXPECT_THROW(Format("%", 1), EConvertError);
  // The star needs an integer argument; text in that place raises just as a wrong value does.
  EXPECT_THROW(Format("%*d", "a", 1), EConvertError);
}

TEST(Format, MissingArgumentRaises) {
  try {
    Format("%d %d", 1);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "No argument for format '%d %d'");
  }
  EXPECT_THROW(Format("%s"), EConvertError);
  // An index past the end raises too: only 0 and 1 exist here.
  EXPECT_THROW(Format("%3:d", 1, 2), EConvertError);
}

TEST(Conversions, IntToStrAndHex) {
  EXPECT_EQ(IntToStr(0), "0");
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would give a wider type.
  EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToStr(int64_t{INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(IntToStr(uint64_t{UINT64_MAX}), "18446744073709551615");
  EXPECT_EQ(IntToStr(uint8_t{255}), "255");
  EXPECT_EQ(IntToStr(uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
  EXPECT_EQ(IntToHex(0, 0), "0");
  // The digit count is only a minimum, and the type sets the length for negatives: eight digits
  // for an int, sixteen for an int64_t.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(uint8_t{0xA}, 2), "0A");
  EXPECT_EQ(IntToHex(uint32_t{0xDEADBEEF}, 8), "DEADBEEF");
}

TEST(Conversions, StrToInt) {
  struct Case {
    const char* text;
    int32_t value;
  } ok[] = {{"0", 0},          {"42", 42},          {"-42", -42},          {"+7", 7},
            {"  12", 12},      {"$FF", 255},        {"$ff", 255},          {"0x1A", 26},
            {"0X1a", 26},      {"x10", 16},         {"-$10", -16},         {"2147483647", 2147483647},
            {"-2147483648", -2147483647 - 1},       {"$FFFFFFFF", -1},     {"007", 7}};
  for (const auto& c : ok) {
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    int32_t v = 0;
    EXPECT_TRUE(TryStrToInt(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value);
  }
  // Leading blanks are accepted but a trailing one is not. Decimals must fit the signed range,
  // while hex may use all 32 bits: $FFFFFFFF is -1, but $100000000 needs a 33rd bit.
  const char* bad[] = {"", " ", "-", "$", "0x", "12a", "12 ", "1.5", "2147483648", "-2147483649", "$100000000", "abc"};
  for (const char* b : bad) {
    // 99 is a marker: a failed parse must leave the caller's variable as it was.
    int32_t v = 99;
    EXPECT_FALSE(TryStrToInt(b, v)) << b;
    EXPECT_EQ(v, 99);
    EXPECT_EQ(StrToIntDef(b, -5), -5) << b;
    EXPECT_THROW(StrToInt(b), EConvertError) << b;
  }
  try {
    StrToInt("12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("$10", 0), 16);
}

TEST(Conversions, StrToInt64) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // As with 32 bits, hex fills the whole bit pattern, so sixteen F digits read as -1.
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("5000000000"), 5000000000LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 3), 3);
}

TEST(Conversions, Bool) {
  EXPECT_TRUE(StrToBool("True"));
  EXPECT_TRUE(StrToBool("TRUE"));
  EXPECT_FALSE(StrToBool("false"));
  EXPECT_TRUE(StrToBool("1"));
  // -1 is what BoolToStr writes for true by default, so its output can be read back.
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_THROW(StrToBool("yes"), EConvertError);
  try {
    StrToBool("maybe");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'maybe' is not a valid boolean value");
  }
  EXPECT_TRUE(StrToBoolDef("x", true));
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
}

TEST(Conversions, FloatToStr) {
  EXPECT_EQ(FloatToStr(0), "0");
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_EQ(FloatToStr(-2), "-2");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(FloatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  // Fifteen significant digits are kept. This value has sixteen, so it is rounded and moves to the
  // exponent form; the fifteen-digit one above stays plain.
  EXPECT_EQ(FloatToStr(1234567890123456.0), "1.23456789012346E15");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(1e-5), "1E-5");
  EXPECT_EQ(FloatToStr(2.5e-10), "2.5E-10");
}

TEST(Strings, Trim) {
  EXPECT_EQ(Trim("  a b \t\r\n"), "a b");
  // The length is passed because the text begins with a NUL, which would otherwise end it.
  // Trimming takes control characters as well as blanks.
  EXPECT_EQ(Trim(std::string("\0x\x01", 3)), "x");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \r\n"), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // 1252 no-break space is not cut
}

TEST(Strings, CaseAndCompare) {
  // Only ASCII letters change case; the byte 0xE9 passes through untouched.
  EXPECT_EQ(UpperCase("abcXYZ1\xE9"), "ABCXYZ1\xE9");
  EXPECT_EQ(LowerCase("ABCxyz1\xC9"), "abcxyz1\xC9");
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("abd", "ABC"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  EXPECT_GT(CompareText("abc", "AB"), 0);
  EXPECT_LT(CompareText("A", "_"), 0);  // compares upper-cased: 'A' (0x41) < '_' (0x5F)
  EXPECT_TRUE(SameText("Section", "SECTION"));
  EXPECT_FALSE(SameText("Section", "Sections"));
  EXPECT_EQ(CompareStr("a", "a"), 0);
  // CompareStr goes by byte value, so 'a' (0x61) sorts after 'B' (0x42), whereas CompareText
  // ignores case.
  EXPECT_GT(CompareStr("a", "B"), 0);
  EXPECT_LT(CompareStr("A", "a"), 0);
}

TEST(Strings, StringReplace) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", 0), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "_", rfReplaceAll), "aXb_c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "_", rfReplaceAll | rfIgnoreCase), "a_b_c");
  EXPECT_EQ(StringReplace("aXbxc", "x", "", rfIgnoreCase), "abxc");
  EXPECT_EQ(StringReplace("CUF\\BinFiles\\", "\\", "/", rfReplaceAll), "CUF/BinFiles/");
  // The search goes on behind the replaced part: the first two letters become b and the single a
  // left over no longer matches.
  EXPECT_EQ(StringReplace("aaa", "aa", "b", rfReplaceAll), "ba");
  // An empty pattern matches nowhere, so the text comes back unchanged.
  EXPECT_EQ(StringReplace("abc", "", "x", rfReplaceAll), "abc");
}
