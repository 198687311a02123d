// Netmoor's 32-bit result codes.
#pragma once

#include <cstdint>

namespace netmoor {

inline constexpr uint32_t E_CN_UNPACK_FAIL = 0x81000003u;

}  // namespace netmoor
