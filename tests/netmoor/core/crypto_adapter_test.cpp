#include "netmoor/core/crypto_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/crypto_fse.h"
#include "netmoor/core/crypto_rc4.h"
#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/result_codes.h"

namespace netmoor {
namespace {

std::vector<uint8_t> Bytes(platform::TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

void Load(platform::TMemoryStream& s, const std::vector<uint8_t>& v) {
  s.Clear();
  if (!v.empty()) s.WriteBuffer(v.data(), static_cast<int32_t>(v.size()));
  s.SetPosition(0);
}

std::vector<uint8_t> Seq(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TEST(CryptoAdapter, SetKeyPadsShortKeysAndCutsLongOnes) {
  TKvCryptoAdapter a;
  auto ten = Seq(10);
  a.SetKey(ten.data(), 10);
  auto expected = ten;
  expected.resize(16, 0xEE);
  EXPECT_EQ(Bytes(a.Key()), expected);

  auto forty = Seq(40);
  a.SetKey(forty.data(), 40);
  EXPECT_EQ(Bytes(a.Key()), Seq(16));

  a.SetKey(nullptr, 5);  // no buffer: an empty key
  EXPECT_EQ(Bytes(a.Key()), std::vector<uint8_t>(16, 0xEE));
}

TEST(CryptoAdapter, SetKeyOverloadsAgree) {
  TKvCryptoAdapter one, two, streams, single;
  const std::string k1 = "abcde", k2 = "fghij";
  std::string joined = k1 + k2;
  one.SetKey(reinterpret_cast<const uint8_t*>(joined.data()), static_cast<int32_t>(joined.size()));
  two.SetKey(k1, k2);
  EXPECT_EQ(Bytes(two.Key()), Bytes(one.Key()));

  platform::TMemoryStream s1, s2;
  Load(s1, {k1.begin(), k1.end()});
  Load(s2, {k2.begin(), k2.end()});
  s1.SetPosition(3);  // copied from the first byte whatever the position
  streams.SetKey(&s1, &s2);
  EXPECT_EQ(Bytes(streams.Key()), Bytes(one.Key()));

  streams.SetKey(nullptr, &s2);
  single.SetKey(k2);
  EXPECT_EQ(Bytes(streams.Key()), Bytes(single.Key()));

  auto before = Bytes(single.Key());
  single.SetKey(static_cast<platform::TMemoryStream*>(nullptr));
  EXPECT_EQ(Bytes(single.Key()), before);
}

TEST(CryptoAdapter, PadToBlockSize) {
  TKvCryptoAdapter a;
  platform::TMemoryStream s;
  Load(s, Seq(17));
  s.SetPosition(5);
  EXPECT_EQ(a.PadToBlockSize(&s), 32);
  EXPECT_EQ(s.Position(), 0);
  auto b = Bytes(s);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 17), Seq(17));
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 17, b.end()), std::vector<uint8_t>(15, 0xEE));

  Load(s, Seq(32));
  EXPECT_EQ(a.PadToBlockSize(&s), 32);
  EXPECT_EQ(Bytes(s), Seq(32));

  platform::TMemoryStream empty;
  EXPECT_EQ(a.PadToBlockSize(&empty), 0);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(a.PadToBlockSize(nullptr), 0);
}

TEST(CryptoAdapter, FillStream) {
  platform::TMemoryStream s;
  Load(s, Seq(40));
  TKvCryptoAdapter::FillStream(&s, 7, 0x5A);
  EXPECT_EQ(Bytes(s), std::vector<uint8_t>(7, 0x5A));
  TKvCryptoAdapter::FillStream(nullptr, 7, 0);  // no crash
}

TEST(CryptoAdapter, BaseLeavesDataAlone) {
  TKvCryptoAdapter a;
  a.SetKey("key");
  auto data = Seq(20);
  auto copy = data;
  EXPECT_EQ(a.Encrypt(data.data(), 20), 0u);
  EXPECT_EQ(a.Decrypt(data.data(), 20), 0u);
  EXPECT_EQ(data, copy);
  platform::TMemoryStream s;
  EXPECT_EQ(a.EncryptStream(&s), 0u);
  EXPECT_EQ(a.DecryptStream(nullptr), 0u);
  EXPECT_FALSE(a.IsBlockCipher());
}

template <class T>
bool Is(const TKvCryptoAdapter* a) {
  return a != nullptr && typeid(*a) == typeid(T);
}

TEST(SelectCryptoAdapter, EveryTypeByte) {
  for (int type = 0; type < 256; ++type) {
    SCOPED_TRACE(type);
    auto a = SelectCryptoAdapter(static_cast<uint8_t>(type));
    switch (type) {
      case 1:
      case 238: EXPECT_TRUE(Is<TKvCryptoAdapter_AES_CVN>(a.get())); break;
      case 2: EXPECT_TRUE(Is<TKvCryptoAdapter_AES_CBC>(a.get())); break;
      case 5: EXPECT_TRUE(Is<TKvCryptoAdapter_AES_128_ECB>(a.get())); break;
      case 6: EXPECT_TRUE(Is<TKvCryptoAdapter_AES_192_ECB>(a.get())); break;
      case 7: EXPECT_TRUE(Is<TKvCryptoAdapter_AES_256_ECB>(a.get())); break;
      case 11: EXPECT_TRUE(Is<TKvCryptoAdapter_RC4>(a.get())); break;
      case 12: EXPECT_TRUE(Is<TKvCryptoAdapter_RC4_MD5>(a.get())); break;
      case 13: EXPECT_TRUE(Is<TKvCryptoAdapter_CVN_FSE>(a.get())); break;
      default: EXPECT_EQ(a, nullptr); continue;  // 0, 3, 4, 8, 9, 10 among them
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->EncryptionType(), type);
  }
}

TEST(SelectCryptoAdapter, Settings) {
  struct Row {
    uint8_t type;
    int32_t keySize, blockSize;
    uint8_t padByte;
    bool block;
  } const rows[] = {
      {11, 256, 1, 0x00, false}, {12, 128, 1, 0xEE, false}, {5, 128, 16, 0xEE, true},
      {6, 192, 16, 0xEE, true},  {7, 256, 16, 0xEE, true},  {2, 128, 16, 0xEE, false},
      {1, 256, 16, 0xEE, true},  {13, 256, 16, 0xEE, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.type));
    auto a = SelectCryptoAdapter(r.type);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->KeySize(), r.keySize);
    EXPECT_EQ(a->BlockSize(), r.blockSize);
    EXPECT_EQ(a->PadByte(), r.padByte);
    EXPECT_EQ(a->IsBlockCipher(), r.block);
    EXPECT_EQ(a->Key().Size(), 0);
  }
  TKvCryptoAdapter base;
  EXPECT_EQ(base.KeySize(), 128);
  EXPECT_EQ(base.BlockSize(), 16);
  EXPECT_EQ(base.PadByte(), 0xEE);
  EXPECT_EQ(base.EncryptionType(), 0);
}

// The payload helpers strip the pad count once, whichever adapter added it.
TEST(CryptoPayload, RoundTripKeepsThePlainTextForEveryAdapter) {
  for (uint8_t type : {1, 2, 5, 6, 7, 11, 12, 13}) {
    for (size_t len : {1u, 5u, 16u, 20u, 33u}) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " len " << len);
      auto tx = SelectCryptoAdapter(type), rx = SelectCryptoAdapter(type);
      tx->SetKey("session key");
      rx->SetKey("session key");
      platform::TMemoryStream s;
      Load(s, Seq(len));
      uint8_t pad = 0xFF;
      ASSERT_FALSE(CryptoFailed(tx->EncryptPayload(&s, pad)));
      EXPECT_EQ(pad, static_cast<uint8_t>(s.Size() - static_cast<int64_t>(len)));
      ASSERT_FALSE(CryptoFailed(rx->DecryptPayload(&s, pad)));
      EXPECT_EQ(Bytes(s), Seq(len));
    }
  }
}

TEST(CryptoPayload, WrongKeyOrPadCountIsAFailure) {
  auto tx = SelectCryptoAdapter(5), rx = SelectCryptoAdapter(5);
  tx->SetKey("right");
  rx->SetKey("wrong");
  platform::TMemoryStream s;
  Load(s, Seq(20));
  uint8_t pad = 0;
  ASSERT_FALSE(CryptoFailed(tx->EncryptPayload(&s, pad)));
  ASSERT_EQ(pad, 12);
  platform::TMemoryStream copy;
  Load(copy, Bytes(s));
  EXPECT_EQ(rx->DecryptPayload(&s, pad), E_CN_UNPACK_FAIL);

  rx->SetKey("right");
  EXPECT_EQ(rx->DecryptPayload(&copy, 40), E_CN_UNPACK_FAIL);  // longer than the data
}

}  // namespace
}  // namespace netmoor
