#include "platform/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace platform {

std::string TAdapterInfo::MacText() const {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < Address.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", Address[i]);
    if (i) out += '-';
    out += buf;
  }
  return out;
}

namespace {

uint32_t TypeOf(const std::string& name, unsigned short hatype) {
  switch (hatype) {
    case ARPHRD_LOOPBACK: return MIB_IF_TYPE_LOOPBACK;
    case ARPHRD_PPP: return MIB_IF_TYPE_PPP;
    case ARPHRD_ETHER: {
      struct stat st;
      const std::string wireless = "/sys/class/net/" + name + "/wireless";
      return ::stat(wireless.c_str(), &st) == 0 ? IF_TYPE_IEEE80211 : MIB_IF_TYPE_ETHERNET;
    }
    default: return MIB_IF_TYPE_OTHER;
  }
}

std::string Ip(const sockaddr* sa) {
  if (!sa || sa->sa_family != AF_INET) return "0.0.0.0";
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

std::vector<TAdapterInfo> GetAdapters() {
  std::vector<TAdapterInfo> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  auto find = [&out](const std::string& name) -> TAdapterInfo& {
    for (auto& a : out)
      if (a.Name == name) return a;
    TAdapterInfo a;
    a.Name = name;
    a.Index = ::if_nametoindex(name.c_str());
    a.IPAddress = a.IPMask = "0.0.0.0";
    out.push_back(a);
    return out.back();
  };
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_name) continue;
    TAdapterInfo& a = find(i->ifa_name);
    a.Up = a.Up || (i->ifa_flags & IFF_UP);
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      a.Index = static_cast<uint32_t>(ll->sll_ifindex);
      a.Type = TypeOf(a.Name, ll->sll_hatype);
      const size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      a.Address.assign(ll->sll_addr, ll->sll_addr + n);
      if (std::all_of(a.Address.begin(), a.Address.end(), [](uint8_t b) { return b == 0; })) a.Address.clear();
    } else if (i->ifa_addr->sa_family == AF_INET && a.IPAddress == "0.0.0.0") {
      a.IPAddress = Ip(i->ifa_addr);
      a.IPMask = Ip(i->ifa_netmask);
      if (a.Type == MIB_IF_TYPE_OTHER && (i->ifa_flags & IFF_LOOPBACK)) a.Type = MIB_IF_TYPE_LOOPBACK;
    }
  }
  ::freeifaddrs(list);
  std::sort(out.begin(), out.end(), [](const TAdapterInfo& x, const TAdapterInfo& y) { return x.Index < y.Index; });
  return out;
}

}  // namespace platform
