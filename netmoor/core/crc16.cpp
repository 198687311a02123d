#include "netmoor/core/crc16.h"

#include <array>

namespace netmoor {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
    t[i] = r;
  }
  return t;
}

constexpr auto kTable = MakeTable();

}  // namespace

uint16_t CalcCRC16(const uint8_t* data, int32_t startIndex, int32_t count, uint16_t startValue) {
  if (count <= 0 || startIndex < 0 || data == nullptr) return startValue;
  uint16_t crc = startValue;
  const uint8_t* p = data + startIndex;
  const uint8_t* end = p + count;
  while (p != end) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ *p++) & 0xFF]);
  return crc;
}

}  // namespace netmoor
