// A system waitable timer that resets when a wait on it succeeds; its handle
// can be waited on together with events and queues.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/sync.h"

namespace netmoor {

class TKvWaitableTimer {
 public:
  using THook = std::function<void(TKvWaitableTimer&)>;

  // Raises platform::Exception "TKvWaitableTimer.Create: Could not create
  // waitable timer!" when the system has no timer left.
  TKvWaitableTimer();
  ~TKvWaitableTimer();
  TKvWaitableTimer(const TKvWaitableTimer&) = delete;
  TKvWaitableTimer& operator=(const TKvWaitableTimer&) = delete;

  // Stop, then arm to fire once after ms (and every ms after that when
  // Periodic). On success Interval := ms and OnStart runs. Active := result.
  bool Start(uint32_t ms);
  // Cancels; on success OnStop runs and Active becomes false.
  bool Stop();
  // Logs "TKvWaitableTimer.Reset: Timer %s reseted to %d ms", then Start(Interval).
  bool Reset();
  // True when the timer has fired since the last successful wait (does not consume).
  bool IsSignaled() const { return FTimer->IsSignalled(); }

  platform::TWaitable& Handle() { return *FTimer; }
  platform::TWaitable* HandlePtr() { return FTimer.get(); }

  uint32_t Interval = 1000;
  bool Periodic = false;
  bool Active() const { return FActive; }
  std::string Name;
  THook OnStart;
  THook OnStop;

 private:
  std::unique_ptr<platform::TWaitableTimer> FTimer;
  bool FActive = false;
};

}  // namespace netmoor
