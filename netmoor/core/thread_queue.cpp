#include "netmoor/core/thread_queue.h"

#include "netmoor/core/debug_log.h"
#include "platform/sysutils.h"

namespace netmoor {

TKvQueueBase::TKvQueueBase() = default;
TKvQueueBase::~TKvQueueBase() = default;

void TKvQueueBase::SignalSet(const char* text, bool withHandle) {
  FSignal.Set();
  if (!TraceSignals) return;
  if (withHandle)
    DebugLogFmt(kQueueTraceLevel, "%s %p", text, static_cast<const void*>(&FSignal));
  else
    DebugLog(kQueueTraceLevel, text);
}

void TKvQueueBase::SignalReset(const char* text) {
  FSignal.Reset();
  if (TraceSignals) DebugLogFmt(kQueueTraceLevel, "%s %p", text, static_cast<const void*>(&FSignal));
}

namespace {

class TNeverSignalled : public platform::TWaitable {
 public:
  int WaitFd() const override { return FEvent.WaitFd(); }
  bool TryAcquire() override { return false; }

 private:
  platform::TEvent FEvent{true, false};
};

}  // namespace

platform::TWaitable& NeverSignalledEvent() {
  static TNeverSignalled event;
  return event;
}

}  // namespace netmoor
