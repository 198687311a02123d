// Locked queues that hand objects between threads. Each queue has its own
// re-entrant lock and a manual-reset event that is signalled while the queue
// holds something, so a thread can wait on several queues and its stop event
// at once (platform::WaitForMultipleObjects: the lowest signalled index wins).
//
// Order: Push inserts at index 0 and Pop takes the highest index, so objects
// leave in the order they came; PushNext and Append add at the highest index
// (the object leaves before all others). The queue frees nothing it holds
// unless Clear(true) is called.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "netmoor/core/persistent.h"
#include "platform/streams.h"
#include "platform/sync.h"

namespace netmoor {

// Level word of the queue signal traces.
inline constexpr uint32_t kQueueTraceLevel = 0x01030002;

// Lock, signal and capacity shared by every queue.
class TKvQueueBase {
 public:
  TKvQueueBase();
  virtual ~TKvQueueBase();
  TKvQueueBase(const TKvQueueBase&) = delete;
  TKvQueueBase& operator=(const TKvQueueBase&) = delete;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  // For std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  // True when the signal is not set (tested without waiting).
  bool IsEmpty() const { return !FSignal.IsSet(); }
  virtual int32_t Count() = 0;
  bool IsFull() { return static_cast<uint32_t>(Count()) >= MaxCount; }

  // The event to wait on (signalled while the queue holds something).
  platform::TWaitable& Handle() { return FSignal; }
  platform::TWaitable* HandlePtr() { return &FSignal; }

  uint32_t MaxCount = 0xFFFFFFFFu;
  // When set, every set and reset of the signal is written to the debug sink.
  bool TraceSignals = false;

 protected:
  // `text` is "TKvThreadQueue.<Op> <SetEvent|ResetEvent>(fSignal)"; the
  // handle's address follows unless withHandle is false.
  void SignalSet(const char* text, bool withHandle = true);
  void SignalReset(const char* text);

  platform::TCriticalSection FLock;
  platform::TEvent FSignal{true, false};
};

// A queue of references to T (a polymorphic class: messages, holders, packets).
template <class T>
class TKvThreadQueueOf : public TKvQueueBase {
 public:
  TKvThreadQueueOf() = default;
  ~TKvThreadQueueOf() override {
    std::lock_guard g(FLock);
    FItems.clear();
  }

  int32_t Count() override {
    std::lock_guard g(FLock);
    return static_cast<int32_t>(FItems.size());
  }
  // Removes nil entries; the signal is left as it is.
  virtual void Pack() {
    std::lock_guard g(FLock);
    FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end());
  }
  virtual void Clear(bool freeObjects) {
    std::lock_guard g(FLock);
    std::vector<T*> items;
    items.swap(FItems);
    SignalReset("TKvThreadQueue.Clear ResetEvent(fSignal)");
    if (freeObjects)
      for (T* item : items) delete item;
  }
  // Removes the entry (without freeing it) when the index is valid.
  virtual void Delete(int32_t index) {
    std::lock_guard g(FLock);
    if (!Valid(index)) return;
    FItems.erase(FItems.begin() + index);
    if (FItems.empty()) FSignal.Reset();
  }
  virtual void Remove(const T* object) {
    std::lock_guard g(FLock);
    const int32_t i = IndexOfLocked(object);
    if (i < 0) return;
    FItems.erase(FItems.begin() + i);
    if (FItems.empty()) FSignal.Reset();
  }
  // Index of the first entry of the class or a descendant; -1 if none.
  virtual int32_t IndexOfClass(const TKvClassInfo& cls) {
    std::lock_guard g(FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
      if (ItemIsOfClass(FItems[i], cls)) return static_cast<int32_t>(i);
    return -1;
  }
  // The same by C++ type.
  template <class C>
  int32_t IndexOfType() {
    std::lock_guard g(FLock);
    for (size_t i = 0; i < FItems.size(); ++i)
      if (dynamic_cast<const C*>(FItems[i])) return static_cast<int32_t>(i);
    return -1;
  }

  // Inserts at 0 and signals; returns the object. A nil object is refused
  // (nothing is queued, nullptr is returned).
  T* Push(T* object) {
    if (!object) return nullptr;
    std::lock_guard g(FLock);
    FItems.insert(FItems.begin(), object);
    SignalSet("TKvThreadQueue.Push SetEvent(fSignal)");
    return object;
  }
  T* Push(std::unique_ptr<T> object) { return Push(object.release()); }
  // Removes and returns the oldest entry; nullptr when empty. Resets the
  // signal when the queue is now empty.
  T* Pop() {
    std::lock_guard g(FLock);
    if (FItems.empty()) {
      SignalReset("TKvThreadQueue.Pop ResetEvent(fSignal)");
      return nullptr;
    }
    T* item = FItems.back();
    FItems.pop_back();
    if (FItems.empty()) SignalReset("TKvThreadQueue.Pop ResetEvent(fSignal)");
    return item;
  }
  std::unique_ptr<T> PopOwned() { return std::unique_ptr<T>(Pop()); }
  T* Peek() {
    std::lock_guard g(FLock);
    return FItems.empty() ? nullptr : FItems.back();
  }
  // Removes and returns the entry at index; nullptr for an invalid index.
  T* Extract(int32_t index) {
    std::lock_guard g(FLock);
    if (!Valid(index)) return nullptr;
    T* item = FItems[static_cast<size_t>(index)];
    FItems.erase(FItems.begin() + index);
    if (FItems.empty()) SignalReset("TKvThreadQueue.Extract ReetEvent(fSignal)");
    return item;
  }
  // Adds at the highest index unless already queued; signals. Nil is refused.
  T* PushNext(T* object) {
    if (!object) return nullptr;
    std::lock_guard g(FLock);
    if (IndexOfLocked(object) < 0) FItems.push_back(object);
    SignalSet("TKvThreadQueue.Push SetEvent(fSignal)");
    return object;
  }
  // Adds at the highest index (even when already queued); signals. Nil is refused.
  T* Append(T* object) {
    if (!object) return nullptr;
    std::lock_guard g(FLock);
    FItems.push_back(object);
    SignalSet("TKvThreadQueue.Push SetEvent(fSignal)", false);
    return object;
  }
  int32_t IndexOf(const T* object) {
    std::lock_guard g(FLock);
    return IndexOfLocked(object);
  }
  T* GetItem(int32_t index) {
    std::lock_guard g(FLock);
    return Valid(index) ? FItems[static_cast<size_t>(index)] : nullptr;
  }
  void SetItem(int32_t index, T* object) {
    std::lock_guard g(FLock);
    if (Valid(index)) FItems[static_cast<size_t>(index)] = object;
  }

 protected:
  virtual bool ItemIsOfClass(T* item, const TKvClassInfo& cls) {
    if constexpr (std::is_base_of_v<TKvPersistent, T>) {
      return item && item->InheritsFrom(cls);
    } else {
      const auto* p = dynamic_cast<const TKvPersistent*>(item);
      return p && p->InheritsFrom(cls);
    }
  }
  bool Valid(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < FItems.size(); }
  int32_t IndexOfLocked(const T* object) const {
    const auto it = std::find(FItems.begin(), FItems.end(), object);
    return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
  }

  std::vector<T*> FItems;  // the oldest entry is the last one
};

// Queues of persistent objects (messages, holders) and of packets.
using TKvThreadQueue = TKvThreadQueueOf<TKvPersistent>;
using TKvStreamQueue = TKvThreadQueueOf<platform::TMemoryStream>;

// A manual-reset event that nothing ever sets (fills unused places of wait
// lists). It lives as long as the library.
platform::TWaitable& NeverSignalledEvent();

// Frees the object the variable holds, if any, and sets it to nil.
template <class T>
void FreeObjectAndNil(T*& object) {
  T* p = object;
  object = nullptr;
  delete p;
}
template <class T>
void FreeObjectAndNil(std::unique_ptr<T>& object) {
  object.reset();
}

}  // namespace netmoor
