#include "ostrel/firmware/cnmodules.h"

namespace ostrel {

void TCNModuleList::Assign(const TCNModuleList* other) {
  if (!other || other == this) return;
  auto& source = const_cast<TCNModuleList&>(*other);
  std::vector<TCNModuleInfo> copies;
  uint32_t last = 0;
  {
    std::lock_guard<std::mutex> g(source.FLock);
    for (const auto& item : source.FItems) copies.push_back(*item);
    last = source.FLastRequest;
  }
  std::lock_guard<std::mutex> g(FLock);
  FItems.clear();
  for (const TCNModuleInfo& c : copies) FItems.push_back(std::make_unique<TCNModuleInfo>(c));
  FLastRequest = last;
}

void TCNModuleList::Clear() {
  std::lock_guard<std::mutex> g(FLock);
  FItems.clear();
}

int32_t TCNModuleList::GetCount() {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int32_t>(FItems.size());
}

bool TCNModuleList::GetItem(int32_t index, TCNModuleInfo& out) {
  std::lock_guard<std::mutex> g(FLock);
  if (index < 0 || index >= static_cast<int32_t>(FItems.size())) return false;
  out = *FItems[static_cast<size_t>(index)];
  return true;
}

int32_t TCNModuleList::Add(std::unique_ptr<TCNModuleInfo> info) {
  if (!info) return -1;
  std::lock_guard<std::mutex> g(FLock);
  FItems.push_back(std::move(info));
  return static_cast<int32_t>(FItems.size()) - 1;
}

uint32_t TCNModuleList::LastRequest() {
  std::lock_guard<std::mutex> g(FLock);
  return FLastRequest;
}

void TCNModuleList::SetLastRequest(uint32_t number) {
  std::lock_guard<std::mutex> g(FLock);
  FLastRequest = number;
}

}  // namespace ostrel
