#include "netmoor/core/crypto_aes.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/aes.h"
#include "platform/hresult.h"
#include "platform/random.h"

namespace netmoor {
namespace {

constexpr uint32_t kDebugErrors = 0x00010001;

void CheckBlocks(const uint8_t* buffer, int32_t count, const char* where) {
  if (count < 0 || count % 16 != 0)
    throw ECryptoError(std::string(where) + ": Buffer size must be a multiple of 16");
  if (buffer == nullptr && count > 0) throw ECryptoError(std::string(where) + ": No buffer");
}

bool FitsInt32(platform::TMemoryStream* stream) { return stream->Size() <= std::numeric_limits<int32_t>::max(); }

}  // namespace

// ---- ECB -----------------------------------------------------------------

TKvCryptoAdapter_AES::TKvCryptoAdapter_AES() {
  FKeySize = 128;
  FPadByte = 0xEE;
}

std::array<uint8_t, 32> TKvCryptoAdapter_AES::KeyBuffer(size_t& length) {
  std::array<uint8_t, 32> key;
  key.fill(FPadByte);
  length = std::clamp<size_t>(static_cast<size_t>(std::max(FKeySize, 0) / 8), 0, key.size());
  const size_t given = std::min<size_t>(length, static_cast<size_t>(FKey.Size()));
  if (given > 0) std::memcpy(key.data(), FKey.Memory(), given);  // an empty key has no memory
  return key;
}

uint32_t TKvCryptoAdapter_AES::Encrypt(uint8_t* buffer, int32_t count) {
  size_t length = 0;
  const auto key = KeyBuffer(length);
  platform::TAesKeySchedule ks;
  if (!ks.SetKey(key.data(), length)) throw ECryptoError("TKvCryptoAdapter_AES.Encrypt: Invalid key size");
  CheckBlocks(buffer, count, "TKvCryptoAdapter_AES.Encrypt");
  ks.EncryptBlocks(buffer, buffer, static_cast<size_t>(count));
  return static_cast<uint32_t>(count);
}

uint32_t TKvCryptoAdapter_AES::Decrypt(uint8_t* buffer, int32_t count) {
  CheckBlocks(buffer, count, "TKvCryptoAdapter_AES.Decrypt");
  size_t length = 0;
  const auto key = KeyBuffer(length);
  platform::TAesKeySchedule ks;
  if (!ks.SetKey(key.data(), length)) throw ECryptoError("TKvCryptoAdapter_AES.Decrypt: Invalid key size");
  ks.DecryptBlocks(buffer, buffer, static_cast<size_t>(count));
  return static_cast<uint32_t>(count);
}

uint32_t TKvCryptoAdapter_AES::EncryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (!FitsInt32(stream)) return static_cast<uint32_t>(platform::E_INVALIDARG);
  const int64_t size = PadToBlockSize(stream);
  Encrypt(stream->Memory(), static_cast<int32_t>(size));
  stream->SetPosition(0);
  return static_cast<uint32_t>(size);
}

uint32_t TKvCryptoAdapter_AES::DecryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (stream->Size() % 16 != 0 || !FitsInt32(stream)) {
    DebugLog(kDebugErrors, "TKvCryptoAdapter_AES.Decrypt: NOT A MULTIPLE OF 16 BYTES!!! ABORT DECRYPT");
    return E_CN_UNPACK_FAIL;
  }
  const auto size = static_cast<int32_t>(stream->Size());
  Decrypt(stream->Memory(), size);
  stream->SetPosition(0);
  return static_cast<uint32_t>(size);
}

// ---- CBC -----------------------------------------------------------------

TKvCryptoAdapter_AES_CBC::TKvCryptoAdapter_AES_CBC() {
  FKeySize = 128;
  FPadByte = 0xEE;
}

void TKvCryptoAdapter_AES_CBC::SetKey(const uint8_t* buffer, int32_t count) {
  if (buffer == nullptr || count < 0) count = 0;
  std::array<uint8_t, 16> key;
  const int32_t n = std::min(count, 16);
  key.fill(static_cast<uint8_t>(16 - n));
  if (n > 0) std::memcpy(key.data(), buffer, n);
  Assign(FKey, key.data(), key.size());
  PrepareKey();
}

std::array<uint8_t, 16> TKvCryptoAdapter_AES_CBC::KeyBytes() {
  // A key not set (or set by hand to another length) follows the SetKey rule.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(FKey.Size(), 16));
  std::array<uint8_t, 16> key;
  key.fill(static_cast<uint8_t>(16 - n));
  if (n > 0) std::memcpy(key.data(), FKey.Memory(), n);
  return key;
}

uint32_t TKvCryptoAdapter_AES_CBC::Encrypt(uint8_t* buffer, int32_t count) {
  CheckBlocks(buffer, count, "TKvCryptoAdapter_AES_CBC.Encrypt");
  if (count == 0) return 0;
  const auto key = KeyBytes();
  aes128_ctx ctx;
  aes128_set_encrypt_key(&ctx, key.data());
  IVBlock iv = FIV;
  cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), 16, iv.data(), count, buffer, buffer);
  return static_cast<uint32_t>(count);
}

int32_t TKvCryptoAdapter_AES_CBC::DecryptWithIV(const IVBlock& iv, uint8_t* buffer, int32_t count,
                                                const char* where) {
  CheckBlocks(buffer, count, where);
  if (count == 0) throw ECryptoError("Invalid data");
  const auto key = KeyBytes();
  aes128_ctx ctx;
  aes128_set_decrypt_key(&ctx, key.data());
  std::vector<uint8_t> plain(buffer, buffer + count);
  IVBlock chain = iv;
  cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16, chain.data(), count, plain.data(),
              plain.data());
  const uint8_t pad = plain.back();
  if (pad == 0 || pad > 16 || !std::all_of(plain.end() - pad, plain.end(), [pad](uint8_t b) { return b == pad; }))
    throw ECryptoError("Invalid data");
  std::memcpy(buffer, plain.data(), plain.size());
  return count - pad;
}

uint32_t TKvCryptoAdapter_AES_CBC::Decrypt(uint8_t* buffer, int32_t count) {
  return static_cast<uint32_t>(DecryptWithIV(FIV, buffer, count, "TKvCryptoAdapter_AES_CBC.Decrypt"));
}

uint32_t TKvCryptoAdapter_AES_CBC::EncryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  try {
    if (stream->Size() > std::numeric_limits<int32_t>::max() - 32) return static_cast<uint32_t>(platform::E_FAIL);
    const auto plainLen = static_cast<int32_t>(stream->Size());
    const int32_t pad = 16 - plainLen % 16;
    std::vector<uint8_t> out(16 + plainLen + pad);
    IVBlock iv;
    platform::RandomBytes(iv.data(), iv.size());  // full byte range
    std::memcpy(out.data(), iv.data(), 16);
    std::memcpy(out.data() + 16, stream->Memory(), plainLen);
    std::fill(out.begin() + 16 + plainLen, out.end(), static_cast<uint8_t>(pad));
    FIV = iv;
    Encrypt(out.data() + 16, plainLen + pad);
    Assign(*stream, out.data(), static_cast<int64_t>(out.size()));
    return static_cast<uint32_t>(out.size());
  } catch (...) {
    return static_cast<uint32_t>(platform::E_FAIL);
  }
}

uint32_t TKvCryptoAdapter_AES_CBC::DecryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  try {
    const int64_t size = stream->Size();
    if (size <= 16 || (size - 16) % 16 != 0 || size > std::numeric_limits<int32_t>::max()) {
      DebugLog(kDebugErrors, "TKvCryptoAdapter_AES_CBC.Decrypt: NOT A MULTIPLE OF 16 BYTES!!! ABORT DECRYPT");
      return E_CN_UNPACK_FAIL;
    }
    IVBlock iv;
    std::memcpy(iv.data(), stream->Memory(), 16);
    std::vector<uint8_t> body(stream->Memory() + 16, stream->Memory() + size);
    const int32_t plainLen =
        DecryptWithIV(iv, body.data(), static_cast<int32_t>(body.size()), "TKvCryptoAdapter_AES_CBC.Decrypt");
    FIV = iv;
    Assign(*stream, body.data(), plainLen);
    return static_cast<uint32_t>(plainLen);
  } catch (const std::exception& e) {
    DebugLog(kDebugErrors, std::string("TKvCryptoAdapter_AES_CBC.DecryptStream: ") + e.what());
    return E_CN_UNPACK_FAIL;
  }
}

// ---- Row-wise variant ----------------------------------------------------

uint32_t TKvCryptoAdapter_AES_CVN::Run(uint8_t* buffer, int32_t count, bool encipher) {
  if (count < 0 || count % 16 != 0 || (buffer == nullptr && count > 0)) {
    DebugLog(kDebugErrors, encipher ? "TKvCryptoAdapter_AES_CVN.Encrypt: NOT A MULTIPLE OF 16 BYTES!!! ABORT ENCRYPT"
                                    : "TKvCryptoAdapter_AES_CVN.Decrypt: NOT A MULTIPLE OF 16 BYTES!!! ABORT DECRYPT");
    return encipher ? static_cast<uint32_t>(platform::E_INVALIDARG) : E_CN_UNPACK_FAIL;
  }
  size_t length = 0;
  const auto key = KeyBuffer(length);  // always 32 bytes here
  platform::TAesKeySchedule ks;
  ks.SetKey(key.data(), length);
  for (int32_t i = 0; i < count; i += 16) {
    if (encipher)
      ks.EncryptBlockRowwise(buffer + i, buffer + i);
    else
      ks.DecryptBlockRowwise(buffer + i, buffer + i);
  }
  return 0;
}

uint32_t TKvCryptoAdapter_AES_CVN::Encrypt(uint8_t* buffer, int32_t count) { return Run(buffer, count, true); }

uint32_t TKvCryptoAdapter_AES_CVN::Decrypt(uint8_t* buffer, int32_t count) { return Run(buffer, count, false); }

uint32_t TKvCryptoAdapter_AES_CVN::EncryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (!FitsInt32(stream)) return static_cast<uint32_t>(platform::E_INVALIDARG);
  const int64_t size = PadToBlockSize(stream);
  const uint32_t r = Encrypt(stream->Memory(), static_cast<int32_t>(size));
  stream->SetPosition(0);
  return r;
}

uint32_t TKvCryptoAdapter_AES_CVN::DecryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (!FitsInt32(stream)) return E_CN_UNPACK_FAIL;
  const uint32_t r = Decrypt(stream->Memory(), static_cast<int32_t>(stream->Size()));
  stream->SetPosition(0);
  return r;
}

}  // namespace netmoor
