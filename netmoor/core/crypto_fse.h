// The maker's byte scrambler (encryption type 13): XOR with a whitened and
// permuted 32-byte work key, then a rotation by 1 to 5 bits. No padding.
#pragma once

#include <array>
#include <cstdint>

#include "netmoor/core/crypto_adapter.h"

namespace netmoor {

class TKvCryptoAdapter_CVN_FSE : public TKvCryptoAdapter {
 public:
  static constexpr int KeyBytes = 32;
  static const std::array<uint8_t, KeyBytes> WhiteningMask;
  static const std::array<uint8_t, KeyBytes> KeyPermutation;

  TKvCryptoAdapter_CVN_FSE();
  // Key := 32 x 0xEE with the given bytes over its start (at most 32 count).
  void SetKey(const uint8_t* buffer, int32_t count) override;
  using TKvCryptoAdapter::SetKey;
  // Both return count (0 for a count <= 0, E_INVALIDARG without a buffer).
  uint32_t Encrypt(uint8_t* buffer, int32_t count) override;
  uint32_t Decrypt(uint8_t* buffer, int32_t count) override;
  bool IsBlockCipher() const override { return true; }

 protected:
  void PrepareKey() override;
};

}  // namespace netmoor
