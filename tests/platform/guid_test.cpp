/*
 * Checks that GUIDs survive conversion to text and to 16 bytes and back, that malformed text is
 * refused, and that created GUIDs are well formed and distinct. Text is parsed by two functions,
 * one returning false and one raising an exception, and the same bad strings go through both. The
 * random generator is tested with statistical bounds far wider than normal variation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "platform/guid.h"
#include "platform/random.h"

using namespace platform;

TEST(Guid, TextRoundTrip) {
  const TGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GUIDToString(g), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}"), g);
  EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-0123-456789abcdef}"), g);
  EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
  for (int k = 0; k < 20; ++k) {
    const TGUID r = CreateGUID();
    EXPECT_EQ(StringToGUID(GUIDToString(r)), r);
  }
}

TEST(Guid, MalformedTextRaises) {
  const char* bad[] = {
      "",
      "01234567-89AB-CDEF-0123-456789ABCDEF",     // no braces
      "{01234567-89AB-CDEF-0123-456789ABCDE}",    // short
      "{01234567-89AB-CDEF-0123-456789ABCDEF0}",  // long
      "{01234567-89AB-CDEF-0123-456789ABCDEG}",   // not hex
      "{01234567_89AB-CDEF-0123-456789ABCDEF}",   // wrong separator
      "{0123456-789AB-CDEF-0123-456789ABCDEF}",   // groups misplaced
      "(01234567-89AB-CDEF-0123-456789ABCDEF)",
      " {01234567-89AB-CDEF-0123-456789ABCDEF}",
      "{01234567-89AB-CDEF-0123-456789ABCD F}",
  };
  for (const char* b : bad) {
    // Filled beforehand to show that a failed parse leaves the first field of the output
    // untouched.
    TGUID g{1, 2, 3, {4}};
    EXPECT_FALSE(TryStringToGUID(b, g)) << b;
    EXPECT_EQ(g.Data1, 1u);
    try {
      StringToGUID(b);
      // Reached only if no exception was raised, which is itself a failure.
      ADD_FAILURE() << b;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(b) + "' is not a valid GUID value");
    }
  }
}

TEST(Guid, BinaryLayout) {
  const TGUID g = StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  uint8_t b[16];
  GUIDToBytes(g, b);
  // The first three fields are stored low byte first, so 0x01234567 becomes 67 45 23 01; the last
  // eight bytes keep their order.
  const uint8_t expect[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(b, expect, 16), 0);
  EXPECT_EQ(GUIDFromBytes(expect), g);
}

TEST(Guid, CreateIsVersion4AndUnique) {
  std::set<std::string> seen;
  for (int k = 0; k < 200; ++k) {
    const TGUID g = CreateGUID();
    // The top four bits hold the version, 4, and the top two bits of Data4[0] hold the variant,
    // binary 10.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    const std::string s = GUIDToString(g);
    // Index 15 is the first digit of the third group: one brace, eight digits, a dash, four digits
    // and another dash come before it.
    EXPECT_EQ(s[15], '4');
    EXPECT_TRUE(seen.insert(s).second);
  }
  const TGUID a = CreateGUID();
  TGUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  b.Data4[7] ^= 1;
  EXPECT_FALSE(a == b);
}

TEST(Random, BytesAndRange) {
  uint8_t a[32] = {}, b[32] = {};
  RandomBytes(a, sizeof a);
  RandomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // A null pointer is accepted when the length is zero.
  RandomBytes(nullptr, 0);
  // An empty range gives 0, the same as a range of one.
  EXPECT_EQ(RandomRange(0), 0u);
  EXPECT_EQ(RandomRange(1), 0u);
  int counts[6] = {};
  for (int k = 0; k < 6000; ++k) {
    const uint32_t v = RandomRange(6);
    ASSERT_LT(v, 6u);
    ++counts[v];
  }
  for (int c : counts) EXPECT_GT(c, 700);  // expected 1000 each
  std::vector<uint8_t> big(100000);
  RandomBytes(big.data(), big.size());
  int ones = 0;
  for (uint8_t x : big) ones += __builtin_popcount(x);
  // 100000 bytes have 800000 bits, so about half, 400000, should be set; the standard deviation is
  // only about 450.
  EXPECT_NEAR(ones, 400000, 4000);
}
