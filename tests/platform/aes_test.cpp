#include "platform/aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> Seq(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

struct Fips197C {
  size_t keyLength;
  int rounds;
  const char* cipher;
};

// FIPS-197 appendix C: key 00 01 02 ..., plaintext 00112233...ff.
const Fips197C kAppendixC[] = {
    {16, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {24, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {32, 14, "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesCore, AppendixCEncryptAndDecrypt) {
  const auto plain = Hex("00112233445566778899aabbccddeeff");
  for (const auto& v : kAppendixC) {
    SCOPED_TRACE(v.keyLength);
    platform::TAesKeySchedule ks;
    ASSERT_TRUE(ks.SetKey(Seq(v.keyLength).data(), v.keyLength));
    EXPECT_EQ(ks.Rounds(), v.rounds);
    std::vector<uint8_t> block = plain;
    ks.EncryptBlock(block.data(), block.data());
    EXPECT_EQ(block, Hex(v.cipher));
    ks.DecryptBlock(block.data(), block.data());
    EXPECT_EQ(block, plain);
  }
}

// FIPS-197 appendix A: last expanded word for each key length.
TEST(AesCore, AppendixAKeyExpansion) {
  struct {
    const char* key;
    int lastIndex;
    uint32_t last;
  } const cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 43, 0xb6630ca6},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, 0x01002202},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, 0x706c631e},
  };
  for (const auto& c : cases) {
    auto key = Hex(c.key);
    platform::TAesKeySchedule ks;
    ASSERT_TRUE(ks.SetKey(key.data(), key.size()));
    EXPECT_EQ(ks.RoundKeyWord(c.lastIndex), c.last) << c.key;
    EXPECT_EQ(ks.RoundKeyWord(c.lastIndex + 1), 0u) << c.key;
  }
  auto key = Hex(cases[0].key);
  platform::TAesKeySchedule ks;
  ASSERT_TRUE(ks.SetKey(key.data(), key.size()));
  EXPECT_EQ(ks.RoundKeyWord(0), 0x2b7e1516u);
  EXPECT_EQ(ks.RoundKeyWord(4), 0xa0fafe17u);
}

// Several blocks in one call give what the blocks give one by one, for every key
// length, in place and into another buffer.
TEST(AesCore, BlockRunsEqualSingleBlocks) {
  const auto plain = Seq(5 * 16 + 7);  // the 7 bytes past the last whole block stay as they are
  for (size_t keyLength : {16u, 24u, 32u}) {
    SCOPED_TRACE(keyLength);
    platform::TAesKeySchedule ks;
    ASSERT_TRUE(ks.SetKey(Seq(keyLength).data(), keyLength));
    auto single = plain;
    for (size_t i = 0; i + 16 <= single.size(); i += 16) ks.EncryptBlock(&single[i], &single[i]);
    auto run = plain;
    ks.EncryptBlocks(run.data(), run.data(), run.size());
    EXPECT_EQ(run, single);
    std::vector<uint8_t> back(run.size(), 0xA5);
    ks.DecryptBlocks(run.data(), back.data(), run.size());
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 80), std::vector<uint8_t>(plain.begin(), plain.begin() + 80));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 80, back.end()), std::vector<uint8_t>(7, 0xA5));
  }
}

TEST(AesCore, RowwiseIsTransposedStandardCipher) {
  // Appendix C.3 with transposed plaintext and ciphertext.
  platform::TAesKeySchedule ks;
  ASSERT_TRUE(ks.SetKey(Seq(32).data(), 32));
  auto plain = Hex("00112233445566778899aabbccddeeff");
  auto cipher = Hex("8ea2b7ca516745bfeafc49904b496089");
  platform::AesTransposeBlock(plain.data(), plain.data());
  platform::AesTransposeBlock(cipher.data(), cipher.data());
  auto block = plain;
  ks.EncryptBlockRowwise(block.data(), block.data());
  EXPECT_EQ(block, cipher);
  ks.DecryptBlockRowwise(block.data(), block.data());
  EXPECT_EQ(block, plain);
}

TEST(AesCore, TransposeSwapsRowsAndColumns) {
  auto b = Seq(16);
  platform::AesTransposeBlock(b.data(), b.data());
  EXPECT_EQ(b, Hex("0004080c0105090d02060a0e03070b0f"));
}

TEST(AesCore, BadKeyLengthIsRefusedAndLeavesBlocksAlone) {
  platform::TAesKeySchedule ks;
  for (size_t n : {0u, 15u, 17u, 31u, 33u}) EXPECT_FALSE(ks.SetKey(Seq(40).data(), n)) << n;
  EXPECT_FALSE(ks.SetKey(nullptr, 16));
  EXPECT_EQ(ks.Rounds(), 0);
  auto b = Seq(16);
  uint8_t out[16];
  ks.EncryptBlock(b.data(), out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), b);
}

}  // namespace
