#include <gtest/gtest.h>

#include <cstring>

#include "netmoor/core/msg_bytes.h"
#include "platform/hresult.h"

using namespace netmoor;

TEST(MsgBytes, HexRoundTripAndOddLengthRefused) {
  const uint8_t bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
  EXPECT_EQ(MsgUUEncode(bytes, 4), "007FA5FF");
  uint8_t out[4] = {};
  EXPECT_EQ(MsgUUDecode("007fa5FF", out, 4), 4);
  EXPECT_EQ(std::memcmp(out, bytes, 4), 0);
  EXPECT_EQ(MsgUUDecode("0102030405", out, 2), 2);  // at most n bytes
  EXPECT_EQ(out[1], 0x02);
  try {
    MsgUUDecode("ABC", out, 4);
    FAIL();
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "MsgUUDecode input ansistring length must be a multiple of two.");
  }
  EXPECT_THROW(MsgUUDecode("ZZ", out, 4), platform::EConvertError);

  platform::TMemoryStream s;
  MsgUUDecode("0A0B0C", s);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 0);
  s.SetPosition(2);
  EXPECT_EQ(StreamToHexStr(s), "0A0B0C");
  EXPECT_EQ(s.Position(), 2);
}

TEST(MsgBytes, StreamAndArrayHelpers) {
  EXPECT_TRUE(IsStreamAtEnd(nullptr));
  EXPECT_TRUE(IsStreamEmpty(nullptr));
  platform::TMemoryStream s;
  ByteArrayToStream({1, 2, 3}, s);
  EXPECT_TRUE(IsStreamAtEnd(&s));
  TByteArray a;
  StreamToByteArray(s, a);
  EXPECT_EQ(a, (TByteArray{1, 2, 3}));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_FALSE(IsStreamAtEnd(&s));

  StringToByteArray("abc", 5, a);
  EXPECT_EQ(a, (TByteArray{'a', 'b', 'c', 0, 0}));
  StringToByteArray("abcdef", 2, a);
  EXPECT_EQ(a, (TByteArray{'a', 'b'}));

  EXPECT_EQ(ZeroPadLeft("12", 5), "00012");
  EXPECT_EQ(ZeroPadLeft("123456", 3), "456");
}

TEST(MsgBytes, ReadLStringBoundedByStream) {
  platform::TMemoryStream s;
  int32_t len = 3;
  s.WriteBuffer(&len, 4);
  s.WriteBuffer("xyz", 3);
  s.SetPosition(0);
  EXPECT_EQ(StreamReadLString(s), "xyz");
  platform::TMemoryStream bad;
  len = 1000000;
  bad.WriteBuffer(&len, 4);
  bad.WriteBuffer("ab", 2);
  bad.SetPosition(0);
  EXPECT_EQ(StreamReadLString(bad), "");
}

TEST(MsgBytes, MaskedHex) {
  struct Case {
    const char* text;
    uint8_t last;
    uint16_t mask;
  } cases[] = {
      {"12", 0x12, 0x0003},          // one byte supplied: the lowest (byte 7)
      {"1", 0x01, 0x0003},           // a half byte still counts its byte
      {"##34", 0x34, 0x000F},        // '#' counts as '0'
      {"0102030405060708", 0x08, 0xFFFF},
      {"FF0102030405060708", 0x08, 0xFFFF},  // only the last 16 digits
  };
  for (const auto& c : cases) {
    uint8_t b[8];
    uint16_t mask = 0;
    MaskedHexToBytes(c.text, b, mask);
    EXPECT_EQ(b[7], c.last) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
  const uint8_t b[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  std::string text;
  MaskedBytesToHex(b, 0xFFFF, text);
  EXPECT_EQ(text, "0123456789ABCDEF");
  MaskedBytesToHex(b, 0xFFFC, text);
  EXPECT_EQ(text, "##23456789ABCDEF");
}

TEST(MsgBytes, CopyMaskedBytes) {
  platform::TMemoryStream dst, src, mask;
  dst.SetSize(3);
  std::memset(dst.Memory(), 0, 3);
  const uint8_t s[] = {9, 8, 7, 6, 5};
  src.WriteBuffer(s, 5);
  const int32_t m[] = {-1, 0, -1};
  mask.WriteBuffer(m, sizeof m);
  EXPECT_EQ(CopyMaskedBytes(&dst, &src, &mask, 1), 0u);
  EXPECT_EQ(dst.Memory()[0], 8);
  EXPECT_EQ(dst.Memory()[1], 0);
  EXPECT_EQ(dst.Memory()[2], 6);
  EXPECT_EQ(CopyMaskedBytes(&dst, &src, &mask, 4), 0u);  // source ends: nothing read past it
  EXPECT_EQ(dst.Memory()[0], 5);
  EXPECT_EQ(dst.Memory()[2], 6);
  platform::TMemoryStream empty;
  EXPECT_EQ(CopyMaskedBytes(&empty, &src, &mask, 0), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(CopyMaskedBytes(&dst, nullptr, &mask, 0), static_cast<uint32_t>(platform::E_FAIL));
}
