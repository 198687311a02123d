#include "quillon/core/kv_account.h"

#include <algorithm>

namespace quillon {

namespace {

std::string GetShort(const uint8_t* data, size_t size, size_t offset, size_t maxLength) {
  if (offset >= size) return {};
  const size_t n = std::min<size_t>({data[offset], maxLength, size - offset - 1});
  return std::string(reinterpret_cast<const char*>(data + offset + 1), n);
}

void SetShort(uint8_t* data, size_t size, size_t offset, size_t maxLength, const std::string& text) {
  if (offset >= size) return;
  const size_t n = std::min<size_t>({text.size(), maxLength, size - offset - 1});
  data[offset] = uint8_t(n);
  std::copy_n(text.begin(), n, data + offset + 1);
}

int32_t GetLE32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

void SetLE32(uint8_t* p, int32_t value) {
  const uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::string TAccountRecord::ShortString(size_t offset, size_t maxLength) const {
  return GetShort(Data.data(), Data.size(), offset, maxLength);
}

void TAccountRecord::SetShortString(size_t offset, size_t maxLength, const std::string& text) {
  SetShort(Data.data(), Data.size(), offset, maxLength, text);
}

int32_t TAccountRecord::Int(size_t offset) const { return offset + 4 <= Data.size() ? GetLE32(&Data[offset]) : 0; }

void TAccountRecord::SetInt(size_t offset, int32_t value) {
  if (offset + 4 <= Data.size()) SetLE32(&Data[offset], value);
}

void TFoundAccountRecord::SetPanelID(uint16_t v) {
  Data[0] = uint8_t(v);
  Data[1] = uint8_t(v >> 8);
}

void TFoundAccountRecord::SetPCPassword(uint16_t v) {
  Data[2] = uint8_t(v);
  Data[3] = uint8_t(v >> 8);
}

std::string TFoundAccountRecord::AccountName() const { return GetShort(Data.data(), Data.size(), 4, 26); }
void TFoundAccountRecord::SetAccountName(const std::string& name) { SetShort(Data.data(), Data.size(), 4, 26, name); }
std::string TFoundAccountRecord::Text32() const { return GetShort(Data.data(), Data.size(), 32, 6); }
void TFoundAccountRecord::SetText32(const std::string& text) { SetShort(Data.data(), Data.size(), 32, 6, text); }
int32_t TFoundAccountRecord::Get32(size_t offset) const { return GetLE32(&Data[offset]); }
void TFoundAccountRecord::Set32(size_t offset, int32_t v) { SetLE32(&Data[offset], v); }

}  // namespace quillon
