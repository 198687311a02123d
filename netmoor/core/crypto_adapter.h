// Cipher adapter base: holds a key and enciphers or deciphers a byte buffer or
// a memory stream in place. Results are 32-bit codes; a result with the top
// bit set is a failure, anything else is success.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/exception.h"
#include "platform/streams.h"

namespace netmoor {

// Raised by the block adapters' buffer operations (bad sizes, bad padding).
class ECryptoError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

constexpr bool CryptoFailed(uint32_t result) { return (result & 0x80000000u) != 0; }

class TKvCryptoAdapter {
 public:
  TKvCryptoAdapter();
  virtual ~TKvCryptoAdapter() = default;
  TKvCryptoAdapter(const TKvCryptoAdapter&) = delete;
  TKvCryptoAdapter& operator=(const TKvCryptoAdapter&) = delete;

  // In place; the buffer's length never changes. The base does nothing.
  virtual uint32_t Encrypt(uint8_t* buffer, int32_t count);
  virtual uint32_t Decrypt(uint8_t* buffer, int32_t count);
  // In place on the whole stream (its size may change). A missing or empty
  // stream gives 0 and is left alone; the base runs Encrypt/Decrypt over it.
  virtual uint32_t EncryptStream(platform::TMemoryStream* stream);
  virtual uint32_t DecryptStream(platform::TMemoryStream* stream);

  // KeySize / 8 bytes: a short key padded with PadByte, a long one cut; then
  // PrepareKey. A null buffer counts as an empty key.
  virtual void SetKey(const uint8_t* buffer, int32_t count);
  void SetKey(platform::TMemoryStream* stream);  // nothing when null
  // The whole of each non-null stream, from its first byte, one after the other.
  void SetKey(platform::TStream* first, platform::TStream* second);
  void SetKey(std::string_view text);
  void SetKey(std::string_view first, std::string_view second);

  virtual bool IsBlockCipher() const { return false; }

  // True when DecryptStream already removes the padding EncryptStream added,
  // so the pad count a payload carries must not be cut off again.
  virtual bool DecryptStreamStripsPadding() const { return false; }

  // Payload helpers for the encrypted handler layer. EncryptPayload gives in
  // padCount the bytes EncryptStream added (0 when it did not lengthen, at
  // most 255). DecryptPayload deciphers and strips padCount fill bytes once
  // (not at all for adapters that strip their own); a pad count longer than
  // the plain text, or fill bytes that are not PadByte (a wrong key, a
  // corrupt payload), give E_CN_UNPACK_FAIL.
  uint32_t EncryptPayload(platform::TMemoryStream* stream, uint8_t& padCount);
  uint32_t DecryptPayload(platform::TMemoryStream* stream, uint8_t padCount);

  // Empties the stream, sizes it to size bytes of value; nothing when null.
  static void FillStream(platform::TMemoryStream* stream, int64_t size, uint8_t value);
  // Grows the stream with PadByte to a multiple of BlockSize; returns the new
  // size with the position at 0, or 0 for a missing/empty stream or no block size.
  int64_t PadToBlockSize(platform::TMemoryStream* stream);

  platform::TMemoryStream& Key() { return FKey; }
  platform::TMemoryStream& WorkKey() { return FWorkKey; }
  int32_t KeySize() const { return FKeySize; }
  int32_t BlockSize() const { return FBlockSize; }
  uint8_t PadByte() const { return FPadByte; }
  void SetPadByte(uint8_t value) { FPadByte = value; }
  uint8_t EncryptionType() const { return FEncryptionType; }
  void SetEncryptionType(uint8_t type) { FEncryptionType = type; }

 protected:
  virtual void PrepareKey() {}
  // WorkKey := a copy of Key.
  virtual void DeriveWorkKey();
  // Replaces a memory stream's content.
  static void Assign(platform::TMemoryStream& stream, const uint8_t* data, int64_t size);

  platform::TMemoryStream FKey;
  platform::TMemoryStream FWorkKey;
  int32_t FKeySize = 128;
  int32_t FBlockSize = 16;
  uint8_t FPadByte = 0xEE;
  uint8_t FEncryptionType = 0;
};

}  // namespace netmoor
