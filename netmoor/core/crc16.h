// CRC-16 with the reflected polynomial 0xA001, no final XOR (started at
// 0xFFFF it is CRC-16/MODBUS).
#pragma once

#include <cstdint>

namespace netmoor {

// Runs the register over data[startIndex .. startIndex + count - 1]; a count
// of 0 or less, a negative start or no data returns startValue unchanged.
uint16_t CalcCRC16(const uint8_t* data, int32_t startIndex, int32_t count, uint16_t startValue);

}  // namespace netmoor
