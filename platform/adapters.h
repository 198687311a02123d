// Local network adapters: index, name, hardware address, first IPv4 address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Adapter types (the numbers the IP Helper reports).
inline constexpr uint32_t MIB_IF_TYPE_OTHER = 1;
inline constexpr uint32_t MIB_IF_TYPE_ETHERNET = 6;
inline constexpr uint32_t MIB_IF_TYPE_PPP = 23;
inline constexpr uint32_t MIB_IF_TYPE_LOOPBACK = 24;
inline constexpr uint32_t IF_TYPE_IEEE80211 = 71;

struct TAdapterInfo {
  uint32_t Index = 0;
  std::string Name;                // "eth0"
  std::vector<uint8_t> Address;    // hardware address (6 bytes for Ethernet; empty when none)
  std::string IPAddress;           // first IPv4 address, "0.0.0.0" when none
  std::string IPMask;              // its mask, "0.0.0.0" when none
  uint32_t Type = MIB_IF_TYPE_OTHER;
  bool Up = false;
  // "00-11-22-33-44-55" (empty without hardware address).
  std::string MacText() const;
};

// All adapters of the system by ascending index.
std::vector<TAdapterInfo> GetAdapters();

}  // namespace platform
