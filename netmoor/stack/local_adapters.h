// The PC's network adapters, the hardware address of the first Ethernet
// adapter and that of the adapter owning a local IPv4 address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/msg_bytes.h"
#include "netmoor/core/persistent.h"

namespace netmoor {

inline constexpr uint32_t kAdapterTypeEthernet = 6;

class TKvNetworkAdapter : public TKvPersistent {
  KV_DECLARE_CLASS(TKvNetworkAdapter)
 public:
  uint32_t AdapterIndex = 0;
  std::string AdapterName;
  std::string AdapterDescription;
  TByteArray MACAddress;
  uint32_t AdapterType = 0;
  bool DHCPEnabled = false;
  // The first IPv4 address ("0.0.0.0" when none).
  std::string IPAddress;
};

// An owning list of adapters.
class TKvNetworkAdapterList : public TKvPersistent {
  KV_DECLARE_CLASS(TKvNetworkAdapterList)
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  void Add(std::unique_ptr<TKvNetworkAdapter> adapter);
  // Nil outside 0..Count-1.
  TKvNetworkAdapter* Items(int32_t index) const;
  // Appends one adapter per system adapter, in the system's order (the list
  // is not emptied first).
  void Refresh();

 private:
  std::vector<std::unique_ptr<TKvNetworkAdapter>> FItems;
};

// Empty when there is no Ethernet adapter.
void GetFirstEthernetMac(TByteArray& mac);
// The 8-byte address field (the MAC, zero-filled) of the first adapter whose
// first IPv4 address is exactly `ip`; empty when none.
void GetMacAddressForIP(const std::string& ip, TByteArray& mac);

}  // namespace netmoor
