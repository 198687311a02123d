#include "ostrel/firmware/systemport.h"

#include <algorithm>
#include <map>

#include "platform/comports.h"
#include "platform/exception.h"
#include "platform/serial.h"
#include "platform/sysutils.h"

namespace ostrel {

// Stateless, so it lives with the port table in the shared record library.
int32_t ProbeComPort(int32_t n) {
  if (n < 1 || n > platform::kMaxComPort) return psAbsent;
  switch (platform::ProbeComPort(n)) {
    case 1: return psInUse;
    case 2: return psFree;
    default: return psAbsent;
  }
}

namespace {
const char* const kIndexError = "TSystemPort index out of bounds";
}

int32_t ComNumberOfFriendlyName(const std::string& name) {
  const std::string upper = platform::UpperCase(name);
  const size_t open = upper.find("(COM");
  if (open == std::string::npos) return -1;
  const size_t first = open + 4;
  const size_t close = upper.find(')', first);
  if (close == std::string::npos) return -1;
  int32_t n = 0;
  if (!platform::TryStrToInt(upper.substr(first, close - first), n) || n < 0) return -1;
  return n;
}

TSystemPort::TSystemPort(platform::HWND ownerWindow, bool refresh) {
  try {
    FOwnerWindow = ownerWindow;
    FPorts.reserve(kEntries);
    for (int32_t i = 0; i < kEntries; ++i) {
      auto info = std::make_unique<TPortInfo>();
      info->Number = i;
      FPorts.push_back(std::move(info));
    }
    if (refresh) Refresh();
  } catch (...) {
    throw platform::Exception("TSystemPort creation error");
  }
}

TPortInfo& TSystemPort::GetPortInfo(int32_t index) {
  if (index < 0 || index >= kEntries) throw platform::Exception(kIndexError);
  return *FPorts[static_cast<size_t>(index)];
}

const TPortInfo& TSystemPort::GetPortInfo(int32_t index) const {
  return const_cast<TSystemPort*>(this)->GetPortInfo(index);
}

int32_t TSystemPort::GetPresentPort(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(FPresent.size())) throw platform::Exception(kIndexError);
  return FPresent[static_cast<size_t>(index)];
}

int32_t TSystemPort::IndexOfPort(int32_t n) const {
  const auto it = std::find(FPresent.begin(), FPresent.end(), n);
  return it == FPresent.end() ? -1 : static_cast<int32_t>(it - FPresent.begin());
}

int32_t TSystemPort::Refresh() {
  FPresentCount = 0;
  std::map<int32_t, std::string> names;
  for (const platform::TComPortInfo& port : platform::EnumerateComPorts()) {
    const int32_t n = ComNumberOfFriendlyName(port.FriendlyName);
    if (n >= 1 && n < kEntries && !names.count(n)) names[n] = port.FriendlyName;
  }
  std::vector<int32_t> existing;
  for (const auto& [number, device] : platform::ComPortMap()) {
    (void)device;
    if (number >= 1 && number < kEntries) existing.push_back(number);
  }
  std::sort(existing.begin(), existing.end());
  TPortInfo& automatic = *FPorts[0];
  automatic.Name = "Automatic";
  automatic.State = psAbsent;
  FPresent.clear();
  for (int32_t n = 1; n < kEntries; ++n) {
    TPortInfo& info = *FPorts[static_cast<size_t>(n)];
    const bool exists = std::binary_search(existing.begin(), existing.end(), n);
    info.State = exists ? ProbeComPort(n) : psAbsent;
    if (info.State != psAbsent) {
      FPresent.push_back(n);
      ++FPresentCount;
    }
    const auto it = names.find(n);
    info.Name = it != names.end() ? it->second : "COM" + std::to_string(n);
  }
  return FPresentCount;
}

void TSystemPort::Assign(const TSystemPort& other) {
  if (&other == this) return;
  FOwnerWindow = other.FOwnerWindow;
  FPresentCount = other.FPresentCount;
  for (int32_t i = 0; i < kEntries; ++i) {
    TPortInfo& dst = *FPorts[static_cast<size_t>(i)];
    const TPortInfo& src = *other.FPorts[static_cast<size_t>(i)];
    dst.Number = src.Number;
    dst.Name = src.Name;
    dst.State = src.State;
  }
  FPresent = other.FPresent;
}

}  // namespace ostrel
