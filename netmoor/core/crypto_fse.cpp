#include "netmoor/core/crypto_fse.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/hresult.h"

namespace netmoor {
namespace {

constexpr bool IsPermutation(const std::array<uint8_t, 32>& p) {
  bool seen[32] = {};
  for (uint8_t v : p) {
    if (v >= 32 || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

constexpr std::array<uint8_t, 32> kMask = {
    0x5A, 0xC3, 0x17, 0x9E, 0x2B, 0xF0, 0x64, 0x8D, 0x31, 0xB7, 0x4E, 0xD9, 0x06, 0x7C, 0xA5, 0xE2,
    0x93, 0x28, 0xCF, 0x41, 0x7A, 0x1D, 0xB4, 0x6E, 0xF9, 0x52, 0x0B, 0x86, 0xDC, 0x37, 0xA0, 0x69};

// i -> (13 i + 7) mod 32.
constexpr std::array<uint8_t, 32> kPermutation = {
    7,  20, 1,  14, 27, 8,  21, 2,  15, 28, 9,  22, 3,  16, 29, 10,
    23, 4,  17, 30, 11, 24, 5,  18, 31, 12, 25, 6,  19, 0,  13, 26};
static_assert(IsPermutation(kPermutation));

constexpr uint8_t Rotl(uint8_t b, int r) { return static_cast<uint8_t>((b << r) | (b >> (8 - r))); }
constexpr uint8_t Rotr(uint8_t b, int r) { return static_cast<uint8_t>((b >> r) | (b << (8 - r))); }

}  // namespace

const std::array<uint8_t, 32> TKvCryptoAdapter_CVN_FSE::WhiteningMask = kMask;
const std::array<uint8_t, 32> TKvCryptoAdapter_CVN_FSE::KeyPermutation = kPermutation;

TKvCryptoAdapter_CVN_FSE::TKvCryptoAdapter_CVN_FSE() {
  FKeySize = 256;
  FBlockSize = 16;
  FPadByte = 0xEE;
}

void TKvCryptoAdapter_CVN_FSE::SetKey(const uint8_t* buffer, int32_t count) {
  if (buffer == nullptr || count < 0) count = 0;
  FillStream(&FKey, KeyBytes, 0xEE);
  if (count > 0) std::memcpy(FKey.Memory(), buffer, static_cast<size_t>(std::min(count, KeyBytes)));
  PrepareKey();
}

void TKvCryptoAdapter_CVN_FSE::PrepareKey() {
  // The system beep the original sounds here has no counterpart on Linux.
  FillStream(&FWorkKey, KeyBytes, 0xEE);
  if (FKey.Size() > 0)
    std::memcpy(FWorkKey.Memory(), FKey.Memory(), static_cast<size_t>(std::min<int64_t>(FKey.Size(), KeyBytes)));
  uint8_t* w = FWorkKey.Memory();
  for (int i = 0; i < KeyBytes; ++i) w[i] ^= kMask[i];
  for (int i = 0; i < KeyBytes; ++i) std::swap(w[i], w[kPermutation[i]]);
}

uint32_t TKvCryptoAdapter_CVN_FSE::Encrypt(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (buffer == nullptr) return static_cast<uint32_t>(platform::E_INVALIDARG);
  if (FWorkKey.Size() != KeyBytes) PrepareKey();
  const uint8_t* w = FWorkKey.Memory();
  for (int32_t n = 0; n < count; ++n) buffer[n] = Rotl(static_cast<uint8_t>(buffer[n] ^ w[n % KeyBytes]), n % 5 + 1);
  return static_cast<uint32_t>(count);
}

uint32_t TKvCryptoAdapter_CVN_FSE::Decrypt(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (buffer == nullptr) return static_cast<uint32_t>(platform::E_INVALIDARG);
  if (FWorkKey.Size() != KeyBytes) PrepareKey();
  const uint8_t* w = FWorkKey.Memory();
  for (int32_t n = 0; n < count; ++n) buffer[n] = static_cast<uint8_t>(Rotr(buffer[n], n % 5 + 1) ^ w[n % KeyBytes]);
  return static_cast<uint32_t>(count);
}

}  // namespace netmoor
