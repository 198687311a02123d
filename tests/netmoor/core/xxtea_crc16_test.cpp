#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netmoor/core/crc16.h"
#include "netmoor/core/xxtea.h"

namespace netmoor {
namespace {

std::vector<uint8_t> Seq(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

const std::vector<uint8_t> kKey = Seq(16, 0xA0);

// The mixing function written out from its definition: three terms added.
std::vector<uint8_t> ReferenceEncipher(std::vector<uint8_t> bytes, const std::vector<uint8_t>& keyBytes) {
  const size_t n = bytes.size() / 4;
  std::vector<uint32_t> v(n);
  uint32_t k[4] = {};
  for (size_t i = 0; i < bytes.size(); ++i) v[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
  for (size_t i = 0; i < 16; ++i) k[i / 4] |= uint32_t{keyBytes[i]} << (8 * (i % 4));
  uint32_t sum = 0;
  for (uint32_t round = 0; round < 6 + 52 / n; ++round) {
    sum += 0x9E3779B9u;
    const uint32_t e = (sum >> 2) & 3;
    for (size_t p = 0; p < n; ++p) {
      const uint32_t y = v[(p + 1) % n], z = v[(p + n - 1) % n];
      const uint32_t term1 = (z >> 5) ^ (y << 2);
      const uint32_t term2 = ((y >> 3) ^ (z << 4)) ^ (sum ^ y);
      const uint32_t term3 = k[(p & 3) ^ e] ^ z;
      v[p] += term1 + term2 + term3;
    }
  }
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(v[i / 4] >> (8 * (i % 4)));
  return bytes;
}

TEST(XXTEA, PaddingLengths) {
  struct {
    size_t in, out;
    uint8_t pad;
  } const cases[] = {{1, 8, 7}, {3, 8, 5}, {4, 8, 4}, {8, 12, 4}, {9, 12, 3}, {11, 12, 1}, {100, 104, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto data = Seq(c.in, 1);
    uint8_t pad = 0;
    EXPECT_EQ(XXTEAEncryptBytes(kKey, data, pad), static_cast<int32_t>(c.out));
    EXPECT_EQ(data.size(), c.out);
    EXPECT_EQ(pad, c.pad);
    auto padded = Seq(c.in, 1);
    padded.resize(c.out, 0xEE);
    EXPECT_EQ(data, ReferenceEncipher(padded, kKey));
    EXPECT_EQ(XXTEADecryptBytes(kKey, data, pad), static_cast<int32_t>(c.in));
    EXPECT_EQ(data, Seq(c.in, 1));
  }
}

TEST(XXTEA, KeyMustBeSixteenBytes) {
  for (size_t keyLength : {15u, 17u, 0u}) {
    SCOPED_TRACE(keyLength);
    const auto key = Seq(keyLength);
    auto data = Seq(12);
    uint8_t pad = 9;
    EXPECT_EQ(XXTEAEncryptBytes(key, data, pad), 0);
    EXPECT_EQ(pad, 0);
    EXPECT_EQ(XXTEADecryptBytes(key, data, 4), 0);
    EXPECT_EQ(data, Seq(12));
    platform::TMemoryStream in, out;
    in.WriteBuffer(data.data(), 12);
    out.WriteBuffer("x", 1);
    EXPECT_EQ(XXTEAEncryptStream(key, &in, &out, pad), 0);
    EXPECT_EQ(XXTEADecryptStream(key, &in, &out, 4), 0);
    EXPECT_EQ(out.Size(), 1);
  }
}

TEST(XXTEA, FillBytesOfAnyValueAreRemoved) {
  // A peer that pads with other bytes than 0xEE: the pad count alone says what to drop.
  for (uint8_t fill : {0x00, 0x20, 0xFF}) {
    auto padded = Seq(9, 0x30);
    padded.resize(12, fill);
    auto data = ReferenceEncipher(padded, kKey);
    EXPECT_EQ(XXTEADecryptBytes(kKey, data, 3), 9) << int(fill);
    EXPECT_EQ(data, Seq(9, 0x30)) << int(fill);
  }
}

TEST(XXTEA, WrongKeyOrPadCountGivesWrongBytesAndBadLengthsFail) {
  auto data = Seq(8, 1);
  uint8_t pad = 0;
  ASSERT_EQ(XXTEAEncryptBytes(kKey, data, pad), 12);
  const auto cipher = data;
  auto wrongKey = kKey;
  wrongKey[3] ^= 1;
  // Not detected here: the result is simply other bytes.
  auto wrong = cipher;
  EXPECT_EQ(XXTEADecryptBytes(wrongKey, wrong, pad), 8);
  EXPECT_NE(wrong, Seq(8, 1));
  wrong = cipher;
  EXPECT_EQ(XXTEADecryptBytes(kKey, wrong, 5), 7);  // byte 7 is plain text, dropped as fill
  EXPECT_EQ(wrong, Seq(7, 1));
  EXPECT_EQ(XXTEADecryptBytes(kKey, data, 12), 0);
  EXPECT_EQ(XXTEADecryptBytes(kKey, data, 9), 0);
  for (size_t len : {4u, 10u, 13u}) {
    auto bad = Seq(len);
    EXPECT_EQ(XXTEADecryptBytes(kKey, bad, 1), 0) << len;
    EXPECT_EQ(bad, Seq(len));
  }
  std::vector<uint8_t> empty;
  uint8_t emptyPad = 9;
  EXPECT_EQ(XXTEAEncryptBytes(kKey, empty, emptyPad), 0);
  EXPECT_EQ(emptyPad, 0);
  EXPECT_EQ(XXTEADecryptBytes(kKey, empty, 0), 0);
  EXPECT_EQ(XXTEADecryptBytes(kKey, data, pad), 8);
  EXPECT_EQ(data, Seq(8, 1));
}

TEST(XXTEA, StreamForms) {
  platform::TMemoryStream in, enc, dec;
  const auto plain = Seq(9, 0x10);
  in.WriteBuffer(plain.data(), 9);
  in.SetPosition(2);
  enc.WriteBuffer("old content", 11);
  uint8_t pad = 0;
  EXPECT_EQ(XXTEAEncryptStream(kKey, &in, &enc, pad), 12);
  EXPECT_EQ(pad, 3);
  EXPECT_EQ(enc.Size(), 12);
  EXPECT_EQ(enc.Position(), 12);
  EXPECT_EQ(in.Position(), 2);
  EXPECT_EQ(std::vector<uint8_t>(in.Memory(), in.Memory() + 9), plain);
  auto bytes = plain;
  uint8_t p2 = 0;
  XXTEAEncryptBytes(kKey, bytes, p2);
  EXPECT_EQ(std::vector<uint8_t>(enc.Memory(), enc.Memory() + 12), bytes);

  EXPECT_EQ(XXTEADecryptStream(kKey, &enc, &dec, pad), 9);
  EXPECT_EQ(std::vector<uint8_t>(dec.Memory(), dec.Memory() + dec.Size()), plain);

  platform::TMemoryStream empty;
  EXPECT_EQ(XXTEAEncryptStream(kKey, &empty, &dec, pad), 0);
  EXPECT_EQ(XXTEAEncryptStream(kKey, nullptr, &dec, pad), 0);
  EXPECT_EQ(XXTEADecryptStream(kKey, &enc, nullptr, 3), 0);
  EXPECT_EQ(dec.Size(), 9);
}

TEST(CRC16, ModbusCheckValue) {
  const std::string digits = "123456789";
  const auto* d = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(CalcCRC16(d, 0, 9, 0xFFFF), 0x4B37);
  // The register carries over: two runs give the CRC of the whole.
  EXPECT_EQ(CalcCRC16(d, 4, 5, CalcCRC16(d, 0, 4, 0xFFFF)), 0x4B37);
  const std::string framed = "xx123456789";
  EXPECT_EQ(CalcCRC16(reinterpret_cast<const uint8_t*>(framed.data()), 2, 9, 0xFFFF), 0x4B37);
}

TEST(CRC16, NothingToDoReturnsTheStartValue) {
  const uint8_t b[] = {1, 2, 3};
  EXPECT_EQ(CalcCRC16(b, 0, 0, 0x1234), 0x1234);
  EXPECT_EQ(CalcCRC16(b, 0, -5, 0xFFFF), 0xFFFF);
  EXPECT_EQ(CalcCRC16(nullptr, 0, 3, 0xBEEF), 0xBEEF);
  EXPECT_EQ(CalcCRC16(b, -1, 3, 0xFFFF), 0xFFFF);
  EXPECT_NE(CalcCRC16(b, 0, 1, 0xFFFF), 0xFFFF);
}

}  // namespace
}  // namespace netmoor
