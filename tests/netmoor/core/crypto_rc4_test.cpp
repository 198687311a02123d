#include "netmoor/core/crypto_rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netmoor/core/crypto_fse.h"
#include "openssl_oracle.h"

namespace netmoor {
namespace {

using testutil::FromHex;
using testutil::ToHex;

std::vector<uint8_t> Bytes(platform::TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

std::vector<uint8_t> Seq(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TRc4Table Identity() {
  TRc4Table t;
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  return t;
}

TEST(MD5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) {
    const std::string s = text;
    const auto d = MD5Digest(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_EQ(ToHex(d.data(), d.size()), digest) << '"' << s << '"';
  }
}

// The keystream generator started at i = 1 after the published key schedule
// is published RC4.
TEST(Rc4Keystream, Rfc6229WithPublishedSchedule) {
  auto publishedSchedule = [](const std::vector<uint8_t>& key) {
    TRc4Table s = Identity();
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
      j = static_cast<uint8_t>(j + s[i] + key[i % key.size()]);
      std::swap(s[i], s[j]);
    }
    return s;
  };
  struct {
    const char* key;
    std::vector<std::pair<size_t, const char*>> stream;
  } const vectors[] = {
      {"0102030405",
       {{0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {4080, "068326a2118416d21f9d04b2cd1ca050"}}},
      {"0102030405060708090a0b0c0d0e0f10",
       {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {240, "065902e4b620f6cc36c8589f66432f2b"},
        {256, "d39d566bc6bce3010768151549f3873f"},
        {4080, "ff38265c1642c1abe8d3c2fe5e572bf8"}}},
  };
  for (const auto& v : vectors) {
    std::vector<uint8_t> ks(4096, 0);
    Rc4Crypt(publishedSchedule(FromHex(v.key)), 1, ks.data(), ks.size());
    for (const auto& [offset, hex] : v.stream) EXPECT_EQ(ToHex(&ks[offset], 16), hex) << v.key << " @" << offset;
  }
}

TEST(Rc4Variant, ScheduleRunsDownTheKeyOnly) {
  TRc4Table t;
  const uint8_t one[] = {0x2A};
  Rc4VariantSchedule(one, 1, t);
  TRc4Table expected = Identity();
  std::swap(expected[0], expected[0x2A]);
  EXPECT_EQ(t, expected);

  // k = 1: j = 5 + S[1] = 6, swap S[1], S[6]; k = 0: j = 6 + 3 + S[0] = 9, swap S[0], S[9].
  const uint8_t two[] = {0x03, 0x05};
  Rc4VariantSchedule(two, 2, t);
  expected = Identity();
  expected[0] = 9, expected[9] = 0, expected[1] = 6, expected[6] = 1;
  EXPECT_EQ(t, expected);
}

TEST(Rc4Variant, FirstByteUsesIndexZero) {
  // Key {k0}: S[0] = k0; byte 0 takes i = 0, j = k0, swaps back and emits S[k0] = k0.
  TKvCryptoAdapter_RC4 a;
  const uint8_t key[] = {0x2A};
  a.SetKey(key, 1);
  uint8_t b[1] = {0};
  a.Encrypt(b, 1);
  EXPECT_EQ(b[0], 0x2A);
}

TEST(Rc4Variant, EveryCallRestartsTheKeystream) {
  TKvCryptoAdapter_RC4 a;
  a.SetKey("Key");
  auto plain = Seq(300, 7);
  auto x = plain, y = plain;
  EXPECT_EQ(a.Encrypt(x.data(), 300), 0u);
  EXPECT_NE(x, plain);
  a.Encrypt(y.data(), 300);
  EXPECT_EQ(x, y);  // same keystream twice
  a.Encrypt(x.data(), 300);
  EXPECT_EQ(x, plain);
  a.Encrypt(y.data(), 300);
  EXPECT_EQ(a.Decrypt(y.data(), 300), 0u);  // Decrypt is Encrypt
  EXPECT_NE(y, plain);
  a.Decrypt(y.data(), 300);
  EXPECT_EQ(y, plain);
}

TEST(Rc4Variant, KeyIsExactlyTheBytesGivenAndStreamsKeepPosition) {
  TKvCryptoAdapter_RC4 a;
  auto key = Seq(40, 1);
  a.SetKey(key.data(), 40);
  EXPECT_EQ(Bytes(a.Key()), key);
  EXPECT_EQ(Bytes(a.WorkKey()), key);

  platform::TMemoryStream s;
  auto plain = Seq(10);
  s.WriteBuffer(plain.data(), 10);
  s.SetPosition(4);
  EXPECT_EQ(a.EncryptStream(&s), 0u);
  EXPECT_EQ(s.Position(), 4);
  auto manual = plain;
  a.Encrypt(manual.data(), 10);
  EXPECT_EQ(Bytes(s), manual);
  EXPECT_EQ(a.DecryptStream(&s), 0u);
  EXPECT_EQ(Bytes(s), plain);
  EXPECT_EQ(a.Encrypt(nullptr, 0), 0u);
}

TEST(Rc4Md5, WorkKeyIsTheDigestOfTheKey) {
  TKvCryptoAdapter_RC4_MD5 a;
  a.SetKey("abc");
  EXPECT_EQ(ToHex(Bytes(a.WorkKey())), "900150983cd24fb0d6963f7d28e17f72");
  TRc4Table t;
  auto wk = Bytes(a.WorkKey());
  Rc4VariantSchedule(wk.data(), wk.size(), t);
  EXPECT_EQ(a.Table(), t);

  TKvCryptoAdapter_RC4_MD5 b;
  const uint8_t longer[] = {'a', 'b', 'c', 0};
  b.SetKey(longer, 4);
  EXPECT_NE(Bytes(b.WorkKey()), Bytes(a.WorkKey()));
  uint8_t x[8] = {}, y[8] = {};
  a.Encrypt(x, 8);
  b.Encrypt(y, 8);
  EXPECT_NE(std::vector<uint8_t>(x, x + 8), std::vector<uint8_t>(y, y + 8));

  b.SetKey(nullptr, 0);
  EXPECT_EQ(b.WorkKey().Size(), 0);
  EXPECT_EQ(b.Table(), Identity());
}

// ---- FSE scrambler ---------------------------------------------------------

uint8_t Rotl(uint8_t b, int r) { return static_cast<uint8_t>((b << r) | (b >> (8 - r))); }

std::vector<uint8_t> ExpectedWorkKey(std::vector<uint8_t> key) {
  key.resize(32, 0xEE);
  for (int i = 0; i < 32; ++i) key[i] ^= TKvCryptoAdapter_CVN_FSE::WhiteningMask[i];
  for (int i = 0; i < 32; ++i) std::swap(key[i], key[TKvCryptoAdapter_CVN_FSE::KeyPermutation[i]]);
  return key;
}

TEST(CvnFse, ShortKeyIsPaddedThenWhitenedAndPermuted) {
  TKvCryptoAdapter_CVN_FSE a;
  auto key = Seq(10, 0x30);
  a.SetKey(key.data(), 10);
  auto padded = key;
  padded.resize(32, 0xEE);
  EXPECT_EQ(Bytes(a.Key()), padded);
  EXPECT_EQ(Bytes(a.WorkKey()), ExpectedWorkKey(key));
  EXPECT_NE(Bytes(a.WorkKey()), padded);
}

TEST(CvnFse, XorThenRotateByPosition) {
  TKvCryptoAdapter_CVN_FSE a;
  a.SetKey("scramble");
  const auto w = Bytes(a.WorkKey());
  std::vector<uint8_t> data(40, 0);
  EXPECT_EQ(a.Encrypt(data.data(), 40), 40u);
  for (size_t n = 0; n < 40; ++n) EXPECT_EQ(data[n], Rotl(w[n % 32], static_cast<int>(n % 5) + 1)) << n;
  // position 4: 5 bits, position 5: 1 bit, position 32 reuses work-key byte 0
  EXPECT_EQ(data[4], Rotl(w[4], 5));
  EXPECT_EQ(data[5], Rotl(w[5], 1));
  EXPECT_EQ(data[32], Rotl(w[0], 3));
  EXPECT_EQ(a.Decrypt(data.data(), 40), 40u);
  EXPECT_EQ(data, std::vector<uint8_t>(40, 0));
}

TEST(CvnFse, StreamsDoNotPad) {
  TKvCryptoAdapter_CVN_FSE a;
  a.SetKey("k");
  platform::TMemoryStream s;
  auto plain = Seq(21);
  s.WriteBuffer(plain.data(), 21);
  EXPECT_EQ(a.EncryptStream(&s), 21u);
  EXPECT_EQ(s.Size(), 21);
  EXPECT_EQ(a.DecryptStream(&s), 21u);
  EXPECT_EQ(Bytes(s), plain);
}

}  // namespace
}  // namespace netmoor
