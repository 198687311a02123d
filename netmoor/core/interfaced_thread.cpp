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
  FStopEvent.Set();
  Terminate();
  if (platform::GetCurrentThreadId() == ThreadID()) return false;
  return WaitForEnd(FStoppedEvent, timeoutMs) || Finished();
}

bool TKvInterfacedThread::WaitForEnd(platform::TEvent& ended, uint32_t timeoutMs) {
  platform::TWaitable* objects[] = {&ended, &Handle()};
  const uint32_t r = platform::WaitForMultipleObjects(2, objects, false, timeoutMs);
  return r == platform::WAIT_OBJECT_0 || r == platform::WAIT_OBJECT_0 + 1;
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
