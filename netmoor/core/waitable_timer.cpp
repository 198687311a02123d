#include "netmoor/core/waitable_timer.h"

#include "netmoor/core/debug_log.h"
#include "platform/exception.h"

namespace netmoor {

TKvWaitableTimer::TKvWaitableTimer() {
  try {
    FTimer = std::make_unique<platform::TWaitableTimer>(false);
  } catch (const platform::Exception&) {
    throw platform::Exception("TKvWaitableTimer.Create: Could not create waitable timer!");
  }
}

TKvWaitableTimer::~TKvWaitableTimer() = default;

bool TKvWaitableTimer::Start(uint32_t ms) {
  if (!Stop()) {
    FActive = false;
    return false;
  }
  const bool ok = FTimer->Set(-static_cast<int64_t>(ms) * 10000, Periodic ? ms : 0);
  if (ok) {
    Interval = ms;
    if (OnStart) OnStart(*this);
  }
  FActive = ok;
  return ok;
}

bool TKvWaitableTimer::Stop() {
  const bool ok = FTimer->Cancel();
  if (ok) {
    if (OnStop) OnStop(*this);
    FActive = false;
  }
  return ok;
}

bool TKvWaitableTimer::Reset() {
  DebugLogFmt(0x00010008, "TKvWaitableTimer.Reset: Timer %s reseted to %d ms", Name, Interval);
  return Start(Interval);
}

}  // namespace netmoor
