#include "netmoor/core/crypto_aes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "openssl_oracle.h"
#include "platform/aes.h"
#include "platform/hresult.h"

namespace netmoor {
namespace {

using testutil::FromHex;
using testutil::ToHex;

std::vector<uint8_t> Bytes(platform::TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

void Load(platform::TMemoryStream& s, const std::vector<uint8_t>& v) {
  s.Clear();
  if (!v.empty()) s.WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
  s.SetPosition(0);
}

std::vector<uint8_t> Seq(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

// Captures debug lines for the life of the object.
struct DebugCapture {
  std::vector<std::pair<uint32_t, std::string>> lines;
  TDebugHook old;
  DebugCapture() {
    old = SetDebugHook([this](uint32_t level, std::string_view t) { lines.emplace_back(level, std::string(t)); });
  }
  ~DebugCapture() { SetDebugHook(std::move(old)); }
};

// ---- ECB -------------------------------------------------------------------

TEST(CryptoAesEcb, Fips197AppendixC) {
  struct {
    uint8_t type;
    size_t keyLength;
    const char* cipher;
  } const cases[] = {
      {5, 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {6, 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {7, 32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  const auto plain = FromHex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.type));
    auto a = SelectCryptoAdapter(c.type);
    auto key = Seq(c.keyLength);
    a->SetKey(key.data(), static_cast<int32_t>(key.size()));
    // Two blocks: ECB enciphers each by itself.
    auto data = plain;
    data.insert(data.end(), plain.begin(), plain.end());
    EXPECT_EQ(a->Encrypt(data.data(), 32), 32u);
    EXPECT_EQ(ToHex(data), std::string(c.cipher) + c.cipher);
    EXPECT_EQ(a->Decrypt(data.data(), 32), 32u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 16), plain);
  }
}

TEST(CryptoAesEcb, StreamIsPaddedAndPaddingStays) {
  TKvCryptoAdapter_AES_128_ECB a;
  a.SetKey("0123456789abcdef");
  platform::TMemoryStream s;
  Load(s, Seq(20, 1));
  s.SetPosition(7);
  EXPECT_EQ(a.EncryptStream(&s), 32u);
  EXPECT_EQ(s.Size(), 32);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(a.DecryptStream(&s), 32u);
  auto out = Bytes(s);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20), Seq(20, 1));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.end()), std::vector<uint8_t>(12, 0xEE));
}

TEST(CryptoAesEcb, DecryptStreamRefusesPartialBlocks) {
  DebugCapture cap;
  TKvCryptoAdapter_AES_256_ECB a;
  a.SetKey("k");
  platform::TMemoryStream s;
  Load(s, Seq(20));
  EXPECT_EQ(a.DecryptStream(&s), 0x81000003u);
  EXPECT_EQ(Bytes(s), Seq(20));
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_EQ(cap.lines[0].first, 0x00010001u);
  EXPECT_EQ(cap.lines[0].second, "TKvCryptoAdapter_AES.Decrypt: NOT A MULTIPLE OF 16 BYTES!!! ABORT DECRYPT");
}

TEST(CryptoAesEcb, BufferCallsRaiseOnPartialBlocks) {
  TKvCryptoAdapter_AES_192_ECB a;
  a.SetKey("k");
  auto data = Seq(15);
  for (bool enc : {true, false}) {
    try {
      enc ? a.Encrypt(data.data(), 15) : a.Decrypt(data.data(), 15);
      ADD_FAILURE() << "no exception";
    } catch (const ECryptoError& e) {
      EXPECT_EQ(e.Message(), enc ? "TKvCryptoAdapter_AES.Encrypt: Buffer size must be a multiple of 16"
                                 : "TKvCryptoAdapter_AES.Decrypt: Buffer size must be a multiple of 16");
    }
    EXPECT_EQ(data, Seq(15));
  }
  EXPECT_THROW(a.Encrypt(data.data(), -16), ECryptoError);
  EXPECT_THROW(a.Encrypt(nullptr, 16), ECryptoError);
}

TEST(CryptoAesEcb, ShortKeyIsPaddedWith0xEE) {
  TKvCryptoAdapter_AES_256_ECB a;
  a.SetKey("abc");
  std::vector<uint8_t> key = {'a', 'b', 'c'};
  key.resize(32, 0xEE);
  platform::TAesKeySchedule ks;
  ASSERT_TRUE(ks.SetKey(key.data(), key.size()));
  auto data = Noise(16, 1), expected = data;
  ks.EncryptBlock(expected.data(), expected.data());
  a.Encrypt(data.data(), 16);
  EXPECT_EQ(data, expected);
}

// ---- Row-wise variant ------------------------------------------------------

TEST(CryptoAesCvn, IsTransposedAes256UnderThe0xEEPaddedKey) {
  TKvCryptoAdapter_AES_CVN a;
  const auto key16 = Noise(16, 7);
  a.SetKey(key16.data(), 16);
  auto key = key16;
  key.resize(32, 0xEE);
  EXPECT_EQ(Bytes(a.Key()), key);

  const auto plain = Noise(64, 8);
  // transpose each block, standard AES-256-ECB, transpose back
  std::vector<uint8_t> transposed = plain;
  for (size_t i = 0; i < 64; i += 16) platform::AesTransposeBlock(&transposed[i], &transposed[i]);
  platform::TAesKeySchedule ks;
  ASSERT_TRUE(ks.SetKey(key.data(), 32));
  std::vector<uint8_t> viaCore = transposed;
  for (size_t i = 0; i < 64; i += 16) ks.EncryptBlock(&viaCore[i], &viaCore[i]);

  auto data = plain;
  EXPECT_EQ(a.Encrypt(data.data(), 64), 0u);
  std::vector<uint8_t> back = data;
  for (size_t i = 0; i < 64; i += 16) platform::AesTransposeBlock(&back[i], &back[i]);
  EXPECT_EQ(back, viaCore);
  EXPECT_EQ(a.Decrypt(data.data(), 64), 0u);
  EXPECT_EQ(data, plain);

  if (!testutil::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  auto oracle = testutil::OpensslEnc("-aes-256-ecb -nopad -K " + ToHex(key), transposed);
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(*oracle, back);
}

TEST(CryptoAesCvn, StreamsPadWhenEncipheringAndNeedWholeBlocksToDecipher) {
  DebugCapture cap;
  TKvCryptoAdapter_AES_CVN a;
  a.SetKey("pw");
  platform::TMemoryStream s;
  Load(s, Seq(17, 3));
  EXPECT_EQ(a.EncryptStream(&s), 0u);
  EXPECT_EQ(s.Size(), 32);
  EXPECT_EQ(a.DecryptStream(&s), 0u);
  auto out = Bytes(s);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 17), Seq(17, 3));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 17, out.end()), std::vector<uint8_t>(15, 0xEE));

  Load(s, Seq(17));
  EXPECT_EQ(a.DecryptStream(&s), E_CN_UNPACK_FAIL);
  EXPECT_EQ(Bytes(s), Seq(17));
  EXPECT_FALSE(cap.lines.empty());
}

TEST(CryptoAesCvn, PartialBufferIsRefusedNotWrittenBackShort) {
  TKvCryptoAdapter_AES_CVN a;
  a.SetKey("pw");
  auto data = Seq(20);
  EXPECT_TRUE(CryptoFailed(a.Encrypt(data.data(), 20)));
  EXPECT_EQ(data, Seq(20));
  EXPECT_EQ(a.Decrypt(data.data(), 20), E_CN_UNPACK_FAIL);
  EXPECT_EQ(data, Seq(20));
}

// ---- CBC -------------------------------------------------------------------

TEST(CryptoAesCbc, KeyIsCompletedPkcs7Style) {
  TKvCryptoAdapter_AES_CBC a;
  auto five = Seq(5, 1);
  a.SetKey(five.data(), 5);
  auto expected = five;
  expected.resize(16, 0x0B);
  EXPECT_EQ(Bytes(a.Key()), expected);
  a.SetKey(nullptr, 0);
  EXPECT_EQ(Bytes(a.Key()), std::vector<uint8_t>(16, 0x10));
  auto twenty = Seq(20, 1);
  a.SetKey(twenty.data(), 20);
  EXPECT_EQ(Bytes(a.Key()), Seq(16, 1));
}

TEST(CryptoAesCbc, StreamRoundTripBetweenTwoAdapters) {
  TKvCryptoAdapter_AES_CBC tx, rx;
  tx.SetKey("shared secret");
  rx.SetKey("shared secret");
  platform::TMemoryStream s;
  Load(s, Seq(16, 9));
  EXPECT_EQ(tx.EncryptStream(&s), 48u);
  EXPECT_EQ(s.Size(), 48);
  EXPECT_EQ(std::vector<uint8_t>(s.Memory(), s.Memory() + 16),
            std::vector<uint8_t>(tx.IV().begin(), tx.IV().end()));
  EXPECT_EQ(rx.DecryptStream(&s), 16u);
  EXPECT_EQ(Bytes(s), Seq(16, 9));
  EXPECT_EQ(rx.IV(), tx.IV());
  EXPECT_TRUE(rx.DecryptStreamStripsPadding());
}

TEST(CryptoAesCbc, FreshIVForEveryStream) {
  TKvCryptoAdapter_AES_CBC a;
  a.SetKey("k");
  platform::TMemoryStream s1, s2;
  Load(s1, Seq(5));
  Load(s2, Seq(5));
  a.EncryptStream(&s1);
  a.EncryptStream(&s2);
  EXPECT_NE(Bytes(s1), Bytes(s2));
}

TEST(CryptoAesCbc, OpensslDecipherOurStreamAndTheReverse) {
  if (!testutil::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  TKvCryptoAdapter_AES_CBC a;
  const auto key = Noise(16, 21);
  a.SetKey(key.data(), 16);
  for (size_t len : {1u, 15u, 16u, 17u, 100u}) {
    SCOPED_TRACE(len);
    const auto plain = Noise(len, static_cast<unsigned>(len));
    platform::TMemoryStream s;
    Load(s, plain);
    ASSERT_EQ(a.EncryptStream(&s), 16 + (len / 16 + 1) * 16);
    auto wire = Bytes(s);
    std::vector<uint8_t> iv(wire.begin(), wire.begin() + 16), body(wire.begin() + 16, wire.end());
    auto dec = testutil::OpensslEnc("-d -aes-128-cbc -K " + ToHex(key) + " -iv " + ToHex(iv), body);
    ASSERT_TRUE(dec.has_value());
    EXPECT_EQ(*dec, plain);

    const auto iv2 = Noise(16, 99);
    auto enc = testutil::OpensslEnc("-aes-128-cbc -K " + ToHex(key) + " -iv " + ToHex(iv2), plain);
    ASSERT_TRUE(enc.has_value());
    std::vector<uint8_t> theirs = iv2;
    theirs.insert(theirs.end(), enc->begin(), enc->end());
    Load(s, theirs);
    EXPECT_EQ(a.DecryptStream(&s), len);
    EXPECT_EQ(Bytes(s), plain);
  }
}

TEST(CryptoAesCbc, BufferCallsMatchOpensslWithoutPadding) {
  if (!testutil::HaveOpenssl()) GTEST_SKIP() << "openssl not installed";
  TKvCryptoAdapter_AES_CBC a;
  const auto key = Noise(16, 5);
  a.SetKey(key.data(), 16);
  TKvCryptoAdapter_AES_CBC::IVBlock iv;
  const auto ivBytes = Noise(16, 6);
  std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
  a.SetIV(iv);
  const auto plain = Noise(48, 7);
  auto data = plain;
  EXPECT_EQ(a.Encrypt(data.data(), 48), 48u);
  EXPECT_EQ(a.IV(), iv);
  auto oracle = testutil::OpensslEnc("-aes-128-cbc -nopad -K " + ToHex(key) + " -iv " + ToHex(ivBytes), plain);
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(data, *oracle);
}

TEST(CryptoAesCbc, WrongKeyOrMalformedStreamIsAFailure) {
  TKvCryptoAdapter_AES_CBC tx, rx;
  tx.SetKey("right key");
  rx.SetKey("wrong key");
  TKvCryptoAdapter_AES_CBC::IVBlock iv{};
  iv[0] = 1;
  tx.SetIV(iv);
  // A fixed IV keeps the outcome reproducible; 10 bytes + 6 x 0x06 padding.
  auto block = Seq(10, 0x40);
  block.resize(16, 0x06);
  tx.Encrypt(block.data(), 16);
  std::vector<uint8_t> wire(iv.begin(), iv.end());
  wire.insert(wire.end(), block.begin(), block.end());

  platform::TMemoryStream s;
  Load(s, wire);
  const auto ivBefore = rx.IV();
  EXPECT_EQ(rx.DecryptStream(&s), E_CN_UNPACK_FAIL);
  EXPECT_EQ(Bytes(s), wire);
  EXPECT_EQ(rx.IV(), ivBefore);

  rx.SetKey("right key");
  EXPECT_EQ(rx.DecryptStream(&s), 10u);
  EXPECT_EQ(Bytes(s), Seq(10, 0x40));

  for (size_t len : {1u, 16u, 40u}) {
    Load(s, Seq(len));
    EXPECT_EQ(rx.DecryptStream(&s), E_CN_UNPACK_FAIL) << len;
    EXPECT_EQ(Bytes(s), Seq(len));
  }
}

TEST(CryptoAesCbc, DecryptBufferChecksPadding) {
  TKvCryptoAdapter_AES_CBC a;
  a.SetKey("k");
  auto good = Seq(13);
  good.resize(16, 0x03);
  auto bad = Seq(16);
  bad[15] = 0x02;  // claims two bytes of padding, byte 14 is not 0x02
  a.Encrypt(good.data(), 16);
  a.Encrypt(bad.data(), 16);
  EXPECT_EQ(a.Decrypt(good.data(), 16), 13u);
  const auto before = bad;
  try {
    a.Decrypt(bad.data(), 16);
    ADD_FAILURE() << "no exception";
  } catch (const ECryptoError& e) {
    EXPECT_EQ(e.Message(), "Invalid data");
  }
  EXPECT_EQ(bad, before);
  EXPECT_THROW(a.Encrypt(good.data(), 8), ECryptoError);
  EXPECT_THROW(a.Decrypt(good.data(), 8), ECryptoError);
}

}  // namespace
}  // namespace netmoor
