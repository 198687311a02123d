#include "netmoor/stack/local_adapters.h"

#include "platform/adapters.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvNetworkAdapter, TKvPersistent)
KV_IMPLEMENT_CLASS_NOPROPS(TKvNetworkAdapterList, TKvPersistent)

namespace {
std::string Cut(const std::string& text, size_t max) {
  std::string s = text.substr(0, max);
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
}  // namespace

void TKvNetworkAdapterList::Add(std::unique_ptr<TKvNetworkAdapter> adapter) {
  if (adapter) FItems.push_back(std::move(adapter));
}

TKvNetworkAdapter* TKvNetworkAdapterList::Items(int32_t index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

void TKvNetworkAdapterList::Refresh() {
  // The system is asked for every adapter at once, however many there are.
  for (const platform::TAdapterInfo& info : platform::GetAdapters()) {
    auto a = std::make_unique<TKvNetworkAdapter>();
    a->AdapterIndex = info.Index;
    a->AdapterName = Cut(info.Name, 260);
    a->AdapterDescription = Cut(info.Name, 132);
    a->MACAddress = info.Address;
    a->AdapterType = info.Type;
    a->DHCPEnabled = false;
    a->IPAddress = info.IPAddress;
    Add(std::move(a));
  }
}

void GetFirstEthernetMac(TByteArray& mac) {
  mac.clear();
  TKvNetworkAdapterList list;
  list.Refresh();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.Items(i)->AdapterType == kAdapterTypeEthernet) {
      mac = list.Items(i)->MACAddress;
      return;
    }
}

void GetMacAddressForIP(const std::string& ip, TByteArray& mac) {
  mac.clear();
  if (ip.empty()) return;
  for (const platform::TAdapterInfo& info : platform::GetAdapters()) {
    if (info.IPAddress.empty() || info.IPAddress != ip) continue;
    mac = info.Address;
    mac.resize(8, 0);
    return;
  }
}

}  // namespace netmoor
