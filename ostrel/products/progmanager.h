// The program manager: the library-wide holder of the product being worked
// on, in two slots that alternate so that a new product never takes the
// slot of one that may still be ending.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "ostrel/products/product.h"
#include "platform/sync.h"

namespace ostrel {

class TProgramManager {
 public:
  TProgramManager();
  // Releases both slots.
  ~TProgramManager();
  TProgramManager(const TProgramManager&) = delete;
  TProgramManager& operator=(const TProgramManager&) = delete;

  // The current slot's product; nil when there is none, once the slot was
  // released, or once the product has ended and freed itself.
  TProduct* GetProduct();
  void SetProduct(TProduct* product);
  uint8_t GetOwnerActive();
  void SetOwnerActive(uint8_t active);
  TProductOwner* GetProductOwner();
  void SetProductOwner(std::unique_ptr<TProductOwner> owner);
  int32_t CurrentSlot();

  // Ends the slot's product through its owner (waiting up to 10 s for it)
  // when the owner is active; the slot is empty afterwards. The wait runs
  // outside the lock, so the product's threads can still reach the manager;
  // a product that has not ended by then is left to free itself.
  void ReleaseSlot(int32_t slot);
  // Releases the current slot when asked, then makes the other one current.
  void SwitchSlot(bool release);
  // Binds a new owner to the current slot's product: false when the slot is empty.
  bool AttachOwner();
  // Runs f on the current slot's product (nil as with GetProduct) under the
  // lock; an owned product cannot be destroyed meanwhile. f must not call
  // GetProduct.
  template <class F>
  auto WithProduct(F&& f) {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    const size_t slot = size_t(FCurrentSlot);
    if (FOwners[slot]) return FOwners[slot]->WithProduct(std::forward<F>(f));
    return f(FProducts[slot]);
  }

  // Re-entrant; held only for the moment of each call.
  platform::TCriticalSection& Lock() { return FLock; }

 private:
  platform::TCriticalSection FLock;
  std::array<TProduct*, 2> FProducts{};
  std::array<std::unique_ptr<TProductOwner>, 2> FOwners;
  std::array<uint8_t, 2> FOwnerActive{};
  int32_t FCurrentSlot = 0;
};

}  // namespace ostrel
