/*
 * Checks two byte scramblers against a slow bit-by-bit model and against their own inverse. The
 * model reads the key, permutation and mask tables the classes expose, so these tests cover how
 * the tables are applied, not what they contain. Random input comes from fixed seeds, so a failure
 * repeats on the next run. The remaining tests pin the position pattern, the restart at each call,
 * the folding of the key bytes and the refusal of lengths below one.
 */
#include "tolvane/cypher.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using tolvane::TCypher;
using tolvane::TCypherCEF;
using tolvane::TCypherCEFex;

// The scrambling written out bit by bit from its definition: the byte XOR the
// key byte (and, for the extended one, both key bytes), then output bit j is
// input bit perm[row][j], each bit taken through the mask table.
std::vector<uint8_t> Reference(const TCypher::TTables& t, uint8_t extra, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // Key and row run on separate cycles: byte 20 takes key byte 1 (20 % 19) and permutation row 6
    // (20 % 7).
    const uint8_t x = in[i] ^ t.Key[i % 19] ^ extra;
    const auto& row = t.Perm[i % 7];
    uint8_t y = 0;
    for (int j = 0; j < 8; ++j) {
      const bool bit = (x & t.Mask[row[size_t(j)]]) != 0;
      if (bit) y |= t.Mask[size_t(j)];
    }
    out[i] = y;
  }
  return out;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

TEST(Cypher, IdsAndDescriptorsAreThoseOfTheClass) {
  TCypherCEF cef(0x12, 0x34);
  TCypherCEFex ex(0x56, 0x78);
  EXPECT_EQ(cef.Id, 59);
  EXPECT_EQ(ex.Id, 87);
  EXPECT_EQ(cef.Descriptor1, 1);
  EXPECT_EQ(cef.Descriptor2, 3);
  EXPECT_EQ(ex.Descriptor1, 1);
  EXPECT_EQ(ex.Descriptor2, 4);
  EXPECT_EQ(ex.KeyByte1, 0x56);
  EXPECT_EQ(ex.KeyByte2, 0x78);
}

TEST(Cypher, ScrambleMatchesTheDefinitionForFixedKeys) {
  struct Case {
    uint8_t Key1, Key2;
  };
  std::mt19937 rng(7);
  const std::vector<uint8_t> plain = RandomBytes(rng, 400);
  // The pairs XOR to 0, 0xFF, 0xFF and 0xFF, so the extended scrambler is compared with extra
  // bytes 0 and 0xFF, while the plain one must give the same result for all four.
  for (Case c : {Case{0, 0}, Case{0x01, 0xFE}, Case{0xA5, 0x5A}, Case{0xFF, 0x00}}) {
    TCypherCEF cef(c.Key1, c.Key2);
    std::vector<uint8_t> a = plain;
    ASSERT_TRUE(cef.Scramble(a.data(), std::ptrdiff_t(a.size())));
    EXPECT_EQ(a, Reference(TCypherCEF::Tables(), 0, plain)) << "Original ignores the key bytes";

    TCypherCEFex ex(c.Key1, c.Key2);
    std::vector<uint8_t> b = plain;
    ASSERT_TRUE(ex.Scramble(b.data(), std::ptrdiff_t(b.size())));
    EXPECT_EQ(b, Reference(TCypherCEFex::Tables(), uint8_t(c.Key1 ^ c.Key2), plain));
  }
}

TEST(Cypher, UnscrambleUndoesScrambleForRandomDataAndKeys) {
  std::mt19937 rng(11);
  for (int round = 0; round < 50; ++round) {
    // The added 1 keeps the length in 1 to 1000, because a length of 0 would be refused.
    const std::vector<uint8_t> plain = RandomBytes(rng, 1 + rng() % 1000);
    const uint8_t k1 = uint8_t(rng()), k2 = uint8_t(rng());
    TCypherCEF cef(k1, k2);
    TCypherCEFex ex(k1, k2);
    for (TCypher* c : {static_cast<TCypher*>(&cef), static_cast<TCypher*>(&ex)}) {
      std::vector<uint8_t> v = plain;
      ASSERT_TRUE(c->Scramble(v.data(), std::ptrdiff_t(v.size())));
      // A very short buffer could scramble to itself by chance, so a change is demanded only above
      // 16 bytes.
      if (v.size() > 16) {
        EXPECT_NE(v, plain);
      }
      ASSERT_TRUE(c->Unscramble(v.data(), std::ptrdiff_t(v.size())));
      EXPECT_EQ(v, plain);
    }
  }
}

TEST(Cypher, PositionPatternRepeatsEvery133Bytes) {
  // A constant buffer scrambles to a sequence of period 133 (19 x 7), and no
  // shorter period divides it for these tables.
  std::vector<uint8_t> v(133 * 3, 0x3C);
  TCypherCEFex ex(0x11, 0x22);
  ASSERT_TRUE(ex.Scramble(v.data(), std::ptrdiff_t(v.size())));
  for (size_t i = 133; i < v.size(); ++i) EXPECT_EQ(v[i], v[i - 133]) << i;
  // The proper divisors of 133 are 1, 7 and 19, and a period of 1 would also show as 7, so ruling
  // out these two is enough.
  bool period19 = true, period7 = true;
  for (size_t i = 19; i < 133; ++i) period19 = period19 && v[i] == v[i - 19];
  for (size_t i = 7; i < 133; ++i) period7 = period7 && v[i] == v[i - 7];
  EXPECT_FALSE(period19);
  EXPECT_FALSE(period7);
}

TEST(Cypher, EveryCallStartsAtPositionZero) {
  std::mt19937 rng(3);
  const std::vector<uint8_t> plain = RandomBytes(rng, 100);
  TCypherCEF cef(0, 0);
  std::vector<uint8_t> whole = plain, halves = plain;
  cef.Scramble(whole.data(), 100);
  cef.Scramble(halves.data(), 50);
  // This call begins again with key byte 0 and row 0, whereas byte 50 of the whole buffer uses key
  // byte 12 and row 1; hence only the first halves agree.
  cef.Scramble(halves.data() + 50, 50);
  EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + 50),
            std::vector<uint8_t>(halves.begin(), halves.begin() + 50));
  EXPECT_NE(whole, halves);
}

TEST(Cypher, ExtendedWithEqualKeyBytesEqualsZeroKeys) {
  std::mt19937 rng(5);
  const std::vector<uint8_t> plain = RandomBytes(rng, 300);
  // 0x9D ^ 0x9D is 0, the same as zero keys; 0x9D ^ 0x9C is 1, which flips one bit of each byte
  // before the permutation.
  TCypherCEFex zero(0, 0), equal(0x9D, 0x9D), other(0x9D, 0x9C);
  std::vector<uint8_t> a = plain, b = plain, c = plain;
  zero.Scramble(a.data(), 300);
  equal.Scramble(b.data(), 300);
  other.Scramble(c.data(), 300);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(Cypher, LengthBelowOneIsRefusedAndTouchesNothing) {
  uint8_t byte = 0x77;
  TCypherCEF cef(1, 2);
  TCypherCEFex ex(1, 2);
  for (TCypher* c : {static_cast<TCypher*>(&cef), static_cast<TCypher*>(&ex)}) {
    EXPECT_FALSE(c->Scramble(&byte, 0));
    EXPECT_FALSE(c->Unscramble(&byte, 0));
    EXPECT_FALSE(c->Scramble(&byte, -5));
    EXPECT_EQ(byte, 0x77);
  }
  // One byte: key position 0 and row 0 only.
  uint8_t one = 0x77;
  ASSERT_TRUE(cef.Scramble(&one, 1));
  EXPECT_EQ(one, Reference(TCypherCEF::Tables(), 0, {0x77})[0]);
}

}  // namespace
