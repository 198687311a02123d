#include "netmoor/core/interfaced_thread.h"

namespace netmoor {

TKvInterfacedThread::TKvInterfacedThread() = default;

TKvInterfacedThread::~TKvInterfacedThread() { StopThread(); }

int32_t TKvInterfacedThread::Release() {
  const int32_t n = --FRefCount;
  if (n != 0) return n;
  if (Started() && !Finished() && platform::GetCurrentThreadId() == ThreadID()) {
    SetFreeOnTerminate(true);
    Terminate();
    FStopEvent.Set();
  } else {
    delete this;
  }
  return 0;
}

void TKvInterfacedThread::Free() {
  if (FRefCount.load() != 0) throw EInvalidPointer();
  delete this;
}

bool TKvInterfacedThread::Stop(uint32_t timeoutMs) {
  if (!Started() || Finished()) {
    FStopEvent.Set();
    return true;
  }
  FStoppedEvent.Reset();
  FStopEvent.Set();
  Terminate();
  if (platform::GetCurrentThreadId() == ThreadID()) return false;
  return FStoppedEvent.WaitFor(timeoutMs) == platform::WAIT_OBJECT_0 || Finished();
}

void TKvInterfacedThread::StopThread() {
  Stop();
  if (Started() && !FreeOnTerminate() && platform::GetCurrentThreadId() != ThreadID()) {
    // The body may still touch this object's members: wait for its end.
    platform::WaitForSingleObject(Handle(), platform::INFINITE);
  }
}

void SetThreadDebugName(std::string_view name, uint32_t threadId) { platform::SetThreadName(name, threadId); }

}  // namespace netmoor
