#include "netmoor/core/crypto_rc4.h"

#include <nettle/md5.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/hresult.h"

namespace netmoor {

void Rc4VariantSchedule(const uint8_t* key, size_t length, TRc4Table& table) {
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(k);
  if (key == nullptr) return;
  uint8_t j = 0;
  for (size_t k = std::min<size_t>(length, 256); k-- > 0;) {
    j = static_cast<uint8_t>(j + key[k] + table[k]);
    std::swap(table[k], table[j]);
  }
}

void Rc4Crypt(const TRc4Table& table, uint8_t firstIndex, uint8_t* buffer, size_t count) {
  TRc4Table t = table;
  uint8_t i = firstIndex;
  uint8_t j = 0;
  for (size_t n = 0; n < count; ++n, ++i) {
    j = static_cast<uint8_t>(j + t[i]);
    std::swap(t[i], t[j]);
    buffer[n] ^= t[static_cast<uint8_t>(t[i] + t[j])];
  }
}

std::array<uint8_t, 16> MD5Digest(const uint8_t* data, size_t length) {
  md5_ctx ctx;
  md5_init(&ctx);
  if (data != nullptr && length > 0) md5_update(&ctx, length, data);
  std::array<uint8_t, 16> digest;
  md5_digest(&ctx, digest.size(), digest.data());
  return digest;
}

TKvCryptoAdapter_RC4::TKvCryptoAdapter_RC4() {
  FKeySize = 256;
  FBlockSize = 1;
  FPadByte = 0x00;
  PrepareKey();
}

void TKvCryptoAdapter_RC4::SetKey(const uint8_t* buffer, int32_t count) {
  if (buffer == nullptr || count < 0) count = 0;
  Assign(FKey, buffer, count);
  Assign(FWorkKey, buffer, count);
  PrepareKey();
}

void TKvCryptoAdapter_RC4::PrepareKey() {
  DeriveWorkKey();
  Rc4VariantSchedule(FWorkKey.Memory(), static_cast<size_t>(FWorkKey.Size()), FTable);
}

uint32_t TKvCryptoAdapter_RC4::Encrypt(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (buffer == nullptr) return static_cast<uint32_t>(platform::E_INVALIDARG);
  Rc4Crypt(FTable, 0, buffer, static_cast<size_t>(count));
  return 0;
}

uint32_t TKvCryptoAdapter_RC4::Decrypt(uint8_t* buffer, int32_t count) { return Encrypt(buffer, count); }

uint32_t TKvCryptoAdapter_RC4::EncryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (stream->Size() > std::numeric_limits<int32_t>::max()) return static_cast<uint32_t>(platform::E_INVALIDARG);
  return Encrypt(stream->Memory(), static_cast<int32_t>(stream->Size()));
}

uint32_t TKvCryptoAdapter_RC4::DecryptStream(platform::TMemoryStream* stream) { return EncryptStream(stream); }

TKvCryptoAdapter_RC4_MD5::TKvCryptoAdapter_RC4_MD5() {
  FKeySize = 128;
  FPadByte = 0xEE;
}

void TKvCryptoAdapter_RC4_MD5::DeriveWorkKey() {
  if (FKey.Size() == 0) {
    FWorkKey.Clear();
    return;
  }
  const auto d = MD5Digest(FKey.Memory(), static_cast<size_t>(FKey.Size()));
  Assign(FWorkKey, d.data(), d.size());
}

}  // namespace netmoor
