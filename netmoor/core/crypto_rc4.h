// RC4-variant cipher adapters (plain key, and MD5 of the key) and MD5.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "netmoor/core/crypto_adapter.h"

namespace netmoor {

using TRc4Table = std::array<uint8_t, 256>;

// Variant key schedule: identity table, then for k from length-1 down to 0
// j += key[k] + S[k], swap S[k], S[j]. At most the first 256 key bytes count.
void Rc4VariantSchedule(const uint8_t* key, size_t length, TRc4Table& table);

// XORs count bytes with the keystream from a copy of table; byte n uses
// i = (n + firstIndex) mod 256 (the variant: 0, published RC4: 1).
void Rc4Crypt(const TRc4Table& table, uint8_t firstIndex, uint8_t* buffer, size_t count);

// MD5 (RFC 1321).
std::array<uint8_t, 16> MD5Digest(const uint8_t* data, size_t length);

// Type 11. Key = exactly the bytes given; every call restarts the keystream,
// so Encrypt and Decrypt are the same operation. Results are 0.
class TKvCryptoAdapter_RC4 : public TKvCryptoAdapter {
 public:
  TKvCryptoAdapter_RC4();
  uint32_t Encrypt(uint8_t* buffer, int32_t count) override;
  uint32_t Decrypt(uint8_t* buffer, int32_t count) override;
  // The stream's position is not moved.
  uint32_t EncryptStream(platform::TMemoryStream* stream) override;
  uint32_t DecryptStream(platform::TMemoryStream* stream) override;
  void SetKey(const uint8_t* buffer, int32_t count) override;
  using TKvCryptoAdapter::SetKey;

  const TRc4Table& Table() const { return FTable; }

 protected:
  void PrepareKey() override;

 private:
  TRc4Table FTable{};
};

// Type 12: the work key is the MD5 digest of the key (empty key: empty).
class TKvCryptoAdapter_RC4_MD5 : public TKvCryptoAdapter_RC4 {
 public:
  TKvCryptoAdapter_RC4_MD5();

 protected:
  void DeriveWorkKey() override;
};

}  // namespace netmoor
