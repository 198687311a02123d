#include "ostrel/products/progmanager.h"

#include <mutex>
#include <utility>

namespace ostrel {

TProgramManager::TProgramManager() = default;

TProgramManager::~TProgramManager() {
  ReleaseSlot(0);
  ReleaseSlot(1);
}

TProduct* TProgramManager::GetProduct() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  const size_t slot = size_t(FCurrentSlot);
  // Through the owner: it knows when its product is gone.
  if (FOwners[slot]) return FOwners[slot]->Product();
  return FProducts[slot];
}

void TProgramManager::SetProduct(TProduct* product) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FProducts[size_t(FCurrentSlot)] = product;
}

uint8_t TProgramManager::GetOwnerActive() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return FOwnerActive[size_t(FCurrentSlot)];
}

void TProgramManager::SetOwnerActive(uint8_t active) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FOwnerActive[size_t(FCurrentSlot)] = active;
}

TProductOwner* TProgramManager::GetProductOwner() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return FOwners[size_t(FCurrentSlot)].get();
}

void TProgramManager::SetProductOwner(std::unique_ptr<TProductOwner> owner) {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FOwners[size_t(FCurrentSlot)] = std::move(owner);
}

int32_t TProgramManager::CurrentSlot() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  return FCurrentSlot;
}

void TProgramManager::ReleaseSlot(int32_t slot) {
  if (slot < 0 || slot > 1) return;
  std::unique_ptr<TProductOwner> owner;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    const size_t i = size_t(slot);
    if (FOwnerActive[i]) {
      owner = std::move(FOwners[i]);
      // The product may free itself from here on: the slot forgets it.
      FProducts[i] = nullptr;
    }
    FOwnerActive[i] = 0;
  }
  // Outside the lock: the ending product's threads may need the manager.
  if (owner) owner->TerminateProduct();
}

void TProgramManager::SwitchSlot(bool release) {
  int32_t slot = 0;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    slot = FCurrentSlot;
  }
  if (release) ReleaseSlot(slot);
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FCurrentSlot = slot == 0 ? 1 : 0;
}

bool TProgramManager::AttachOwner() {
  std::lock_guard<platform::TCriticalSection> g(FLock);
  const size_t slot = size_t(FCurrentSlot);
  if (!FProducts[slot]) return false;
  FOwnerActive[slot] = 1;
  FOwners[slot] = std::make_unique<TProductOwner>();
  FOwners[slot]->SetProduct(FProducts[slot]);
  return true;
}

}  // namespace ostrel
