#include "netmoor/core/crypto_adapter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"

namespace netmoor {

TKvCryptoAdapter::TKvCryptoAdapter() = default;

uint32_t TKvCryptoAdapter::Encrypt(uint8_t*, int32_t) { return 0; }

uint32_t TKvCryptoAdapter::Decrypt(uint8_t*, int32_t) { return 0; }

uint32_t TKvCryptoAdapter::EncryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (stream->Size() > std::numeric_limits<int32_t>::max()) return static_cast<uint32_t>(platform::E_INVALIDARG);
  return Encrypt(stream->Memory(), static_cast<int32_t>(stream->Size()));
}

uint32_t TKvCryptoAdapter::DecryptStream(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0) return 0;
  if (stream->Size() > std::numeric_limits<int32_t>::max()) return static_cast<uint32_t>(platform::E_INVALIDARG);
  return Decrypt(stream->Memory(), static_cast<int32_t>(stream->Size()));
}

void TKvCryptoAdapter::SetKey(const uint8_t* buffer, int32_t count) {
  if (buffer == nullptr || count < 0) count = 0;
  const int32_t size = std::max(FKeySize / 8, 0);
  FillStream(&FKey, size, FPadByte);
  if (const int32_t n = std::min(size, count); n > 0) std::memcpy(FKey.Memory(), buffer, n);
  FKey.SetPosition(0);
  PrepareKey();
}

void TKvCryptoAdapter::SetKey(platform::TMemoryStream* stream) {
  if (stream == nullptr) return;
  const int64_t size = std::min<int64_t>(stream->Size(), std::numeric_limits<int32_t>::max());
  SetKey(stream->Memory(), static_cast<int32_t>(size));
}

void TKvCryptoAdapter::SetKey(platform::TStream* first, platform::TStream* second) {
  platform::TMemoryStream joined;
  for (platform::TStream* s : {first, second}) {
    if (s == nullptr || s->Size() == 0) continue;
    s->SetPosition(0);
    joined.CopyFrom(*s, s->Size());
  }
  SetKey(&joined);
}

void TKvCryptoAdapter::SetKey(std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), std::numeric_limits<int32_t>::max());
  SetKey(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(n));
}

void TKvCryptoAdapter::SetKey(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + second.size());
  joined.append(first).append(second);
  SetKey(std::string_view(joined));
}

uint32_t TKvCryptoAdapter::EncryptPayload(platform::TMemoryStream* stream, uint8_t& padCount) {
  padCount = 0;
  if (stream == nullptr) return 0;
  const int64_t plain = stream->Size();
  const uint32_t r = EncryptStream(stream);
  if (CryptoFailed(r)) return r;
  padCount = static_cast<uint8_t>(std::clamp<int64_t>(stream->Size() - plain, 0, 255));
  return r;
}

uint32_t TKvCryptoAdapter::DecryptPayload(platform::TMemoryStream* stream, uint8_t padCount) {
  if (stream == nullptr) return 0;
  const uint32_t r = DecryptStream(stream);
  if (CryptoFailed(r) || DecryptStreamStripsPadding() || padCount == 0) return r;
  const int64_t size = stream->Size();
  if (padCount > size) return E_CN_UNPACK_FAIL;
  const uint8_t* tail = stream->Memory() + (size - padCount);
  if (!std::all_of(tail, tail + padCount, [this](uint8_t b) { return b == FPadByte; })) return E_CN_UNPACK_FAIL;
  stream->SetSize(size - padCount);
  stream->SetPosition(0);
  return r;
}

void TKvCryptoAdapter::FillStream(platform::TMemoryStream* stream, int64_t size, uint8_t value) {
  if (stream == nullptr) return;
  stream->Clear();
  if (size <= 0) return;
  stream->SetSize(size);
  std::memset(stream->Memory(), value, static_cast<size_t>(size));
}

int64_t TKvCryptoAdapter::PadToBlockSize(platform::TMemoryStream* stream) {
  if (stream == nullptr || stream->Size() == 0 || FBlockSize <= 0) return 0;
  const int64_t size = stream->Size();
  if (const int64_t rest = size % FBlockSize; rest != 0) {
    const int64_t grown = size + (FBlockSize - rest);
    stream->SetSize(grown);
    std::memset(stream->Memory() + size, FPadByte, static_cast<size_t>(grown - size));
  }
  stream->SetPosition(0);
  return stream->Size();
}

void TKvCryptoAdapter::DeriveWorkKey() { Assign(FWorkKey, FKey.Memory(), FKey.Size()); }

void TKvCryptoAdapter::Assign(platform::TMemoryStream& stream, const uint8_t* data, int64_t size) {
  // data may point into stream itself.
  std::vector<uint8_t> copy;
  if (size > 0) copy.assign(data, data + size);
  stream.Clear();
  if (!copy.empty()) {
    stream.SetSize(static_cast<int64_t>(copy.size()));
    std::memcpy(stream.Memory(), copy.data(), copy.size());
  }
  stream.SetPosition(0);
}

}  // namespace netmoor
