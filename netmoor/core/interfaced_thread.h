// The thread base of the library's long-running threads: a platform thread
// with interface reference counting, a stop event and a stopped event.
//
// Reference counting: the count is 0 after construction; AddRef/Release (or
// TKvThreadRef) count references, and the object frees itself when the count
// falls back to 0. Free() of an object that still has references raises
// EInvalidPointer. A descendant whose body uses its own members calls
// StopThread() in its own destructor.
//
// Stop rule: set the stop event, wait at most 2500 ms for the stopped event
// or the end of the body (Stop()). The stopped event is never reset by a
// stop: a body that has already reported its end (its loop left on an
// earlier terminate or stop request) is not waited for a second time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/exception.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace netmoor {

class EInvalidPointer : public platform::Exception {
 public:
  EInvalidPointer() : Exception("Invalid pointer operation") {}
};

inline constexpr uint32_t kThreadStopTimeoutMs = 2500;

class TKvInterfacedThread : public platform::TThread {
 public:
  TKvInterfacedThread();
  ~TKvInterfacedThread() override;

  int32_t AddRef() { return ++FRefCount; }
  // Frees the object when the count reaches 0. Dropped on the thread's own
  // body, the last reference asks the thread to stop and lets it free itself
  // when its body ends.
  int32_t Release();
  int32_t RefCount() const { return FRefCount.load(); }
  // Deletes an object without references; EInvalidPointer otherwise.
  void Free();

  // True when the stop event is set (tested without waiting).
  virtual bool IsStopRequested() const { return FStopEvent.IsSet(); }
  // The stop rule; true when the thread reported stopped in time (also for a
  // thread that never started or has finished).
  bool Stop(uint32_t timeoutMs = kThreadStopTimeoutMs);

  platform::TEvent& StopEvent() { return FStopEvent; }
  platform::TEvent& StoppedEvent() { return FStoppedEvent; }
  const std::string& ThreadName() const { return FThreadName; }
  void SetThreadName(std::string name) { FThreadName = std::move(name); }

 protected:
  // Stop(), then, unless on the thread itself, waits for the body to end.
  // Descendants call it first thing in their destructors.
  void StopThread();
  // Waits at most timeoutMs for `ended` (an event the body sets as it ends)
  // or for the body's end itself, whichever comes first; true unless the
  // time ran out. A descendant's own terminate request waits with it, and
  // sets its request before, without resetting `ended`: a signal the body
  // gave before the call is kept, and a body that ends without giving it
  // (an exception) is still seen at once.
  bool WaitForEnd(platform::TEvent& ended, uint32_t timeoutMs);

  std::string FThreadName;
  platform::TEvent FStopEvent{true, false};
  platform::TEvent FStoppedEvent{true, false};

 private:
  std::atomic<int32_t> FRefCount{0};
};

// An owning interface reference to an interfaced thread.
template <class T>
class TKvThreadRef {
 public:
  TKvThreadRef() = default;
  explicit TKvThreadRef(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  TKvThreadRef(const TKvThreadRef& o) : TKvThreadRef(o.FPtr) {}
  TKvThreadRef(TKvThreadRef&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  TKvThreadRef& operator=(TKvThreadRef o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }
  ~TKvThreadRef() { Reset(); }
  void Reset() {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }

 private:
  T* FPtr = nullptr;
};

// Names a thread for an attached debugger (threadId 0: the calling thread).
void SetThreadDebugName(std::string_view name, uint32_t threadId = 0);

}  // namespace netmoor
