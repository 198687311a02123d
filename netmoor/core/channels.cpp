#include "netmoor/core/channels.h"

#include <algorithm>
#include <exception>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/clock.h"

namespace netmoor {

TKvChannel::TKvChannel(std::string name) : FName(std::move(name)) {
  DebugLog(kChannelTrace, "TKvChannel.Create: Begin");
  FQueueStreamTX.TraceSignals = true;
  DebugLog(kChannelTrace, "TKvChannel.Create: End");
}

TKvChannel::~TKvChannel() {
  Terminate();
  StopThread();
  FQueueStreamTX.Clear(true);
  FQueueStreamRX.Clear(true);
}

bool TKvChannel::Connect() {
  if (IsConnected() || IsDisconnecting()) return false;
  FConnectRequestEvent.Set();
  return true;
}

bool TKvChannel::Disconnect() {
  if (!IsConnected() || IsConnecting() || IsDisconnecting()) return false;
  FDisconnectRequestEvent.Set();
  return true;
}

bool TKvChannel::WaitForConnect(uint32_t ms) { return FConnectedEvent.WaitFor(ms) != platform::WAIT_OBJECT_0; }

bool TKvChannel::WaitForTerminated(uint32_t ms) { return FTerminatedEvent.WaitFor(ms) == platform::WAIT_OBJECT_0; }

void TKvChannel::SetFilter(TKvChannelFilter* filter) {
  std::lock_guard g(FFilterLock);
  if (filter) FFilter = filter;
}

void TKvChannel::DetachFilter() {
  std::lock_guard g(FFilterLock);
  FFilter = nullptr;
}

bool TKvChannel::ExecuteConnect() {
  DebugLog(kChannelTrace, "TKvChannel.ExecuteConnect");
  FConnectRequestEvent.Reset();
  return true;
}

bool TKvChannel::ExecuteDisconnect() {
  DebugLog(kChannelTrace, "TKvChannel.ExecuteDisconnect");
  FConnectRequestEvent.Reset();
  FConnectedEvent.Reset();
  FDisconnectRequestEvent.Reset();
  return true;
}

bool TKvChannel::AfterExecuteRead(platform::TStream* stream) {
  if (stream && OnReceive) OnReceive(*this, static_cast<int32_t>(stream->Size()));
  return true;
}

bool TKvChannel::ExecuteRead() {
  DebugLog(kChannelTrace, "TKvChannel.ExecuteRead");
  return true;
}

bool TKvChannel::ExecuteFilter(platform::TMemoryStream* stream) {
  DebugLogFmt(kChannelTrace, "%s.ExecuteFilter.Enter", FName);
  bool cont = false;
  std::lock_guard g(FFilterLock);
  if (FFilter && stream) {
    bool done = false;
    // Every pass that leaves Done False consumes input; the bound only
    // guards against a filter that would not.
    for (int pass = 0; !done && pass < 100000; ++pass) {
      const uint32_t r = FFilter->FilterChannel(stream, done, FFilter->ChannelType, cont);
      if (r == S_CN_RESULT_CHANNEL_FILTER) {
        auto packet = std::make_unique<platform::TMemoryStream>();
        TKvMemoryStream& valid = FFilter->ValidPacket();
        if (valid.Size() > 0) packet->WriteBuffer(valid.Memory(), static_cast<int32_t>(valid.Size()));
        packet->SetPosition(0);
        FQueueStreamRX.Push(std::move(packet));
      }
    }
  }
  DebugLogFmt(kChannelTrace, "%s.ExecuteFilter.Leave", FName);
  return cont;
}

bool TKvChannel::ExecuteWrite(bool) {
  DebugLog(kChannelTrace, "TKvChannel.ExecuteWrite");
  return IsConnected();
}

bool TKvChannel::AfterExecuteWrite(platform::TStream*, int32_t ms) {
  if (ms > 0) {
    DebugLogFmt(kChannelTrace, "TKvChannel.AfterExecuteWrite - Wait BEGIN, InterCommandDelay = %d", ms);
    FDelayEvent.WaitFor(static_cast<uint32_t>(ms));
    DebugLog(kChannelTrace, "TKvChannel.AfterExecuteWrite - Wait END");
  }
  return true;
}

void TKvChannel::Terminate() {
  if (IsTerminated()) return;
  DebugLog(kChannelTrace, "TKvChannel.Terminate: Begin");
  // The terminated event is left as it is: a loop that already ended on the
  // stop event has set it, and must not be waited for again.
  FTerminateEvent.Set();
  if (Started() && !Finished() && platform::GetCurrentThreadId() != ThreadID())
    WaitForEnd(FTerminatedEvent, kThreadStopTimeoutMs);
  DebugLog(kChannelTrace, "TKvChannel.Terminate: End");
}

bool TKvChannel::WriteHeldBack() const {
  return FNextWriteTime && platform::GetTickCount64() < *FNextWriteTime;
}

void TKvChannel::WritePath() {
  FNotedDelayRead = 0;
  FNotedDelayModule = 0;
  FNextWriteTime.reset();
  platform::TMemoryStream* next = FQueueStreamTX.Peek();
  if (!next) return;
  if (const auto* cs = dynamic_cast<const TKvChannelStream*>(next)) {
    FNotedDelayRead = cs->DelayBetweenReadAndWrite;
    FNotedDelayModule = cs->AddModuleDelayBeforeWrite;
  }
  ExecuteWrite(false);
}

void TKvChannel::WakePath() {
  FWakeEvent.Reset();
  const int64_t sum = static_cast<int64_t>(FNotedDelayRead) + FNotedDelayModule;
  if (sum > 0 && !NoWriteChaining)
    FNextWriteTime = platform::GetTickCount64() + static_cast<uint64_t>(sum);
  else
    FNextWriteTime.reset();
}

void TKvChannel::RunLoop(platform::TWaitable* transportEvent, uint32_t idleTimeoutMs,
                         platform::TWaitable* extraEvent) {
  platform::TWaitable* never = &NeverSignalledEvent();
  while (!Terminated()) {
    try {
      // While a write is held back the transmit queue is left out of the
      // wait, which then ends when the write is due.
      const bool held = WriteHeldBack();
      uint32_t timeout = idleTimeoutMs;
      if (held) {
        const uint64_t left = *FNextWriteTime - platform::GetTickCount64();
        timeout = static_cast<uint32_t>(std::min<uint64_t>(left, timeout));
      } else if (FNextWriteTime) {
        FNextWriteTime.reset();
      }
      platform::TWaitable* objects[] = {&FTerminateEvent,
                                        &FStopEvent,
                                        &FConnectRequestEvent,
                                        &FDisconnectRequestEvent,
                                        held ? never : FQueueStreamTX.HandlePtr(),
                                        transportEvent ? transportEvent : never,
                                        &FWakeEvent,
                                        extraEvent ? extraEvent : never};
      const uint32_t r = platform::WaitForMultipleObjects(8, objects, false, timeout);
      if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_OBJECT_0 + 1 || r == platform::WAIT_FAILED) break;
      switch (r - platform::WAIT_OBJECT_0) {
        case 2:
          ExecuteConnect();
          break;
        case 3:
          ExecuteDisconnect();
          FDisconnectRequestEvent.Reset();
          break;
        case 4:
          WritePath();
          break;
        case 5:
          HandleTransportEvent();
          break;
        case 6:
          WakePath();
          break;
        case 7:
          HandleExtraEvent();
          break;
        default:
          break;  // time-out: a held-back write is now due
      }
    } catch (const std::exception& e) {
      DebugLogException(e, FName + ".Execute");
    }
    platform::Sleep(0);
  }
}

void TKvChannel::LoopEnded() {
  DebugLogFmt(kChannelTrace, "%s.Execute: Thread Stopped", FName);
  FTerminatedEvent.Set();
  FStoppedEvent.Set();
}

}  // namespace netmoor
