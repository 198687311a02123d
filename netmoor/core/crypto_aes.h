// AES cipher adapters: ECB for 128/192/256-bit keys, AES-128-CBC with PKCS#7
// and a clear IV in front, and the row-wise AES-256 variant.
#pragma once

#include <array>
#include <cstdint>

#include "netmoor/core/crypto_adapter.h"

namespace netmoor {

// ECB base (128-bit key). Buffer calls raise ECryptoError unless the count is
// a multiple of 16; streams are padded with PadByte when enciphered, and the
// padding stays when deciphered.
class TKvCryptoAdapter_AES : public TKvCryptoAdapter {
 public:
  TKvCryptoAdapter_AES();
  uint32_t Encrypt(uint8_t* buffer, int32_t count) override;  // returns count
  uint32_t Decrypt(uint8_t* buffer, int32_t count) override;  // returns count
  uint32_t EncryptStream(platform::TMemoryStream* stream) override;  // new size
  // E_CN_UNPACK_FAIL (stream unchanged) when the size is not a multiple of 16.
  uint32_t DecryptStream(platform::TMemoryStream* stream) override;
  bool IsBlockCipher() const override { return true; }

 protected:
  // KeySize / 8 bytes: PadByte with Key copied over its start.
  std::array<uint8_t, 32> KeyBuffer(size_t& length);
};

class TKvCryptoAdapter_AES_128_ECB : public TKvCryptoAdapter_AES {
 public:
  TKvCryptoAdapter_AES_128_ECB() { FKeySize = 128; }
};

class TKvCryptoAdapter_AES_192_ECB : public TKvCryptoAdapter_AES {
 public:
  TKvCryptoAdapter_AES_192_ECB() { FKeySize = 192; }
};

class TKvCryptoAdapter_AES_256_ECB : public TKvCryptoAdapter_AES {
 public:
  TKvCryptoAdapter_AES_256_ECB() { FKeySize = 256; }
};

// AES-128-CBC. The key is 16 bytes: a longer one cut, a shorter one completed
// PKCS#7-style (5 bytes + 11 x 0x0B). Streams travel as IV (16 random bytes)
// followed by the PKCS#7-padded cipher text; DecryptStream strips the padding.
class TKvCryptoAdapter_AES_CBC : public TKvCryptoAdapter {
 public:
  using IVBlock = std::array<uint8_t, 16>;

  TKvCryptoAdapter_AES_CBC();
  void SetKey(const uint8_t* buffer, int32_t count) override;
  using TKvCryptoAdapter::SetKey;
  // No padding; count must be a multiple of 16 (else ECryptoError); the IV is
  // not changed. Encrypt returns count.
  uint32_t Encrypt(uint8_t* buffer, int32_t count) override;
  // Checks and leaves the PKCS#7 padding in the buffer, returns the plain
  // length; a bad padding raises ECryptoError "Invalid data" with the buffer
  // unchanged.
  uint32_t Decrypt(uint8_t* buffer, int32_t count) override;
  // New size (16 + padded length); E_FAIL when enciphering fails.
  uint32_t EncryptStream(platform::TMemoryStream* stream) override;
  // Plain length; E_CN_UNPACK_FAIL (stream and IV unchanged) for a stream of
  // at most 16 bytes, a rest that is not whole blocks, or a bad padding.
  uint32_t DecryptStream(platform::TMemoryStream* stream) override;
  bool DecryptStreamStripsPadding() const override { return true; }

  const IVBlock& IV() const { return FIV; }
  void SetIV(const IVBlock& iv) { FIV = iv; }

 private:
  std::array<uint8_t, 16> KeyBytes();
  // Deciphers into a copy, checks the padding, then writes back; throws.
  int32_t DecryptWithIV(const IVBlock& iv, uint8_t* buffer, int32_t count, const char* where);

  IVBlock FIV{};
};

// Row-wise AES-256 (transpose, AES-256, transpose) under a 32-byte key padded
// with 0xEE. Buffer calls need whole blocks: a count that is not a multiple of
// 16 is refused (E_INVALIDARG enciphering, E_CN_UNPACK_FAIL deciphering) with
// the buffer unchanged. Streams are padded with 0xEE when enciphered; a stream
// to decipher must be whole blocks. Success is 0.
class TKvCryptoAdapter_AES_CVN : public TKvCryptoAdapter_AES {
 public:
  TKvCryptoAdapter_AES_CVN() { FKeySize = 256; }
  uint32_t Encrypt(uint8_t* buffer, int32_t count) override;
  uint32_t Decrypt(uint8_t* buffer, int32_t count) override;
  uint32_t EncryptStream(platform::TMemoryStream* stream) override;
  uint32_t DecryptStream(platform::TMemoryStream* stream) override;

 private:
  uint32_t Run(uint8_t* buffer, int32_t count, bool encipher);
};

}  // namespace netmoor
