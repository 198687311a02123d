#include "ostrel/firmware/com.h"

#include <algorithm>
#include <mutex>

#include "platform/serial.h"

namespace ostrel {

namespace {
constexpr int32_t kBaudCount = static_cast<int32_t>(kBaudTable.size());

std::mutex& PortListLock() {
  static std::mutex m;
  return m;
}
TPortList& PortList() {
  static TPortList list;
  return list;
}
}  // namespace

int32_t GetBaudCount() { return kBaudCount; }

int32_t GetBaudRate(int32_t index) {
  if (index < 0 || index >= kBaudCount) return -1;
  return kBaudTable[static_cast<size_t>(index)];
}

int32_t GetBaudRateIndex(int32_t rate) {
  const auto it = std::find(kBaudTable.begin(), kBaudTable.end(), rate);
  return it == kBaudTable.end() ? -1 : static_cast<int32_t>(it - kBaudTable.begin());
}

void BuildBaudList(TBaudList& list, int32_t& startIndex) {
  list.assign(kBaudTable.size(), 0);
  for (auto& entry : list) {
    entry = GetBaudRate(startIndex);
    ++startIndex;
    if (startIndex >= kBaudCount) startIndex = 0;
  }
}

int32_t FindComPorts(TPortList& list) {
  list.clear();
  // Only the ports that exist are tried; the map is ascending.
  for (const auto& [number, device] : platform::ComPortMap()) {
    (void)device;
    if (number >= 1 && number <= platform::kMaxComPort && ProbeComPort(number) == psFree) list.push_back(number);
  }
  return static_cast<int32_t>(list.size());
}

int32_t FindPorts() {
  TPortList found;
  FindComPorts(found);
  std::lock_guard<std::mutex> g(PortListLock());
  PortList() = std::move(found);
  return static_cast<int32_t>(PortList().size());
}

int32_t GetPortCount() {
  std::lock_guard<std::mutex> g(PortListLock());
  return static_cast<int32_t>(PortList().size());
}

int32_t GetPortNumber(int32_t index) {
  std::lock_guard<std::mutex> g(PortListLock());
  const TPortList& list = PortList();
  if (index < 0 || index >= static_cast<int32_t>(list.size())) return -1;
  return list[static_cast<size_t>(index)];
}

int32_t GetPortIndex(int32_t n) {
  std::lock_guard<std::mutex> g(PortListLock());
  const TPortList& list = PortList();
  const auto it = std::find(list.begin(), list.end(), n);
  return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

}  // namespace ostrel
