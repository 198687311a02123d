// Set-up and tear-down of the library's shared services on the loading thread:
// the exception log, the communication log with its thread, and the
// synchronizer window.
#pragma once

#include <atomic>
#include <string>

namespace quillon {

// Runs at the end of KvLibraryUnload, the last registered first.
void KvAtLibraryUnload(void (*release)(void* object), void* object);

// A library-wide object that lives from its first use until the library's
// unload: a host may exit without unloading the library, and then the static
// destructors run before the unload, which still needs the object. The
// holder has nothing to destroy; the unload frees the object, and a use after
// that makes a new one.
template <typename T>
class TKvLibraryObject {
 public:
  using TMake = T* (*)();
  constexpr explicit TKvLibraryObject(TMake make = [] { return new T; }) : FMake(make) {}
  T& operator*() { return *Get(); }
  T* operator->() { return Get(); }

 private:
  T* Get() {
    T* object = FObject.load(std::memory_order_acquire);
    if (object) return object;
    T* made = FMake();
    if (!FObject.compare_exchange_strong(object, made, std::memory_order_acq_rel)) {
      delete made;
      return object;
    }
    KvAtLibraryUnload([](void* self) {
      auto* holder = static_cast<TKvLibraryObject*>(self);
      delete holder->FObject.exchange(nullptr);
    }, this);
    return made;
  }
  TMake FMake;
  std::atomic<T*> FObject{nullptr};
};

struct TKvLibraryOptions {
  // Folder of the host program (empty: the running program's folder).
  std::string HostFolder;
  // The library's own file name (empty: the file that holds this code).
  std::string LibraryFileName;
};

void KvLibraryLoad(const TKvLibraryOptions& options = {});
void KvLibraryUnload();
// The host folder in use since the last load.
std::string KvHostFolder();

}  // namespace quillon
