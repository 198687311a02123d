// The channel base thread and the channel streams. A channel owns one
// transport, takes outgoing packets from QueueStreamTX, writes them, reads
// what the transport receives and leaves packets in QueueStreamRX. The owner
// drives it with Connect, Disconnect, WakeUp and Terminate from its own
// thread; requests cross as manual-reset events.
//
// Create a channel with TKvChannel::Make<T>(...): the loop starts once the
// whole constructor chain has run. The owner frees it (after Terminate).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/interfaced_thread.h"
#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/thread_queue.h"
#include "platform/sync.h"

namespace netmoor {

// One packet. The owner copies the two delays (ms) from the message whose
// bytes it carries; after the answer's WakeUp the channel waits their sum
// before the next write.
class TKvChannelStream : public TKvMemoryStream {
 public:
  TKvChannelStream() = default;
  int32_t DelayBetweenReadAndWrite = 0;
  int32_t AddModuleDelayBeforeWrite = 0;
  // Its bytes hold a password: dumped by size only.
  bool Redacted = false;
};

inline bool IsRedactedPacket(const platform::TStream* stream) {
  const auto* packet = dynamic_cast<const TKvChannelStream*>(stream);
  return packet && packet->Redacted;
}

// A packet of a socket in server mode: the peer it came from or goes to.
class TKvChannelServerStream : public TKvChannelStream {
 public:
  TKvChannelServerStream() = default;
  TKvChannelServerStream(std::string peerText, uint16_t port, std::string address)
      : PeerText(std::move(peerText)), Address(std::move(address)), Port(port) {}
  std::string PeerText;
  std::string Address;
  uint16_t Port = 0;
};

// One received SMS.
class TKvChannelSMSStream : public TKvChannelStream {
 public:
  std::string From;
};

// Level words of the channel traces.
inline constexpr uint32_t kChannelTrace = 0x01030000;
inline constexpr uint32_t kChannelDump = 0x01020000;
inline constexpr uint32_t kChannelEvent = 0x01010000;

class TKvChannel : public TKvInterfacedThread {
 public:
  using TNotify = std::function<void(TKvChannel& sender)>;
  using TCode = std::function<void(TKvChannel& sender, uint32_t code)>;
  using TCount = std::function<void(TKvChannel& sender, int32_t count)>;

  template <class T, class... A>
  static std::unique_ptr<T> Make(A&&... args) {
    std::unique_ptr<T> channel(new T(std::forward<A>(args)...));
    channel->AfterConstruction();
    return channel;
  }

  ~TKvChannel() override;

  const std::string& Name() const { return FName; }

  bool IsTerminated() const { return FTerminateEvent.IsSet(); }
  virtual bool Connect();
  virtual bool Disconnect();
  virtual int32_t GetBytesAvailable() = 0;
  bool HasData() { return GetBytesAvailable() > 0; }
  // True when the time ran out without a connection.
  bool WaitForConnect(uint32_t ms);
  // True when the loop ended in time.
  bool WaitForTerminated(uint32_t ms);
  // Takes the filter (not owned); nil leaves the one before.
  virtual void SetFilter(TKvChannelFilter* filter);
  // Drops the filter; once it returns the channel thread no longer uses it.
  void DetachFilter();
  TKvChannelFilter* Filter() const { return FFilter; }

  virtual bool ExecuteConnect();
  virtual bool ExecuteDisconnect();
  virtual bool BeforeExecuteRead() { return true; }
  virtual bool AfterExecuteRead(platform::TStream* stream);
  virtual bool ExecuteRead();
  // Runs the filter over one read until Done; each complete packet goes to
  // QueueStreamRX. The last Continue.
  virtual bool ExecuteFilter(platform::TMemoryStream* stream);
  virtual bool BeforeExecuteWrite(platform::TStream*) { return true; }
  virtual bool ExecuteWrite(bool force);
  virtual bool AfterExecuteWrite(platform::TStream* stream, int32_t ms);
  virtual intptr_t GetHandle() { return 0; }
  virtual int32_t GetLastErrorCode() { return 0; }
  virtual bool HasError() { return GetLastErrorCode() != 0; }
  bool IsConnected() const { return FConnectedEvent.IsSet(); }
  bool IsDisconnecting() const { return FDisconnectRequestEvent.IsSet(); }
  bool IsConnecting() const { return FConnectRequestEvent.IsSet(); }
  virtual void WakeUp() {}
  virtual bool PollWriteDone() = 0;

  // The channel's I/O interface.
  virtual int32_t Read(void*, int32_t, uint32_t) { return 0; }
  virtual int32_t Write(const void*, int32_t, uint32_t) { return 0; }
  virtual bool CanRead(int32_t) { return GetBytesAvailable() != 0; }
  virtual bool CanWrite(int32_t) { return IsConnected(); }

  // Ends the loop: waits at most 2500 ms. Does not free the channel.
  void Terminate();

  TKvStreamQueue& QueueStreamTX() { return FQueueStreamTX; }
  TKvStreamQueue& QueueStreamRX() { return FQueueStreamRX; }
  platform::TEvent& ConnectedEvent() { return FConnectedEvent; }
  platform::TEvent& WakeEvent() { return FWakeEvent; }

  bool Reading = false;
  bool UseInterCommandDelay = false;
  bool ModemMode = false;
  bool NoWriteChaining = false;
  uint32_t LastError = 0;
  uint32_t WriteTimeout = 1000;

  TNotify OnConnected;
  TCode OnConnectFailed;
  TNotify OnDisconnected;
  TCount OnTransmit;
  TCount OnReceive;
  TCode OnError;
  TCount OnWriteResult;

 protected:
  explicit TKvChannel(std::string name = "TKvChannel");
  void AfterConstruction() { Start(); }

  // The loop that the stream transports share: requests, writes with their
  // pacing, the transport's event (HandleTransportEvent) and the wake-up.
  // idleTimeoutMs: the wait's time-out when nothing is pending (INFINITE: none).
  // extraEvent: a second transport object, waited on last (HandleExtraEvent).
  void RunLoop(platform::TWaitable* transportEvent, uint32_t idleTimeoutMs,
               platform::TWaitable* extraEvent = nullptr);
  virtual void HandleTransportEvent() {}
  virtual void HandleExtraEvent() {}
  // Ends the loop's life: traces, signals the terminated and stopped events.
  void LoopEnded();

  std::string FName;
  platform::TEvent FTerminateEvent{true, false};
  platform::TEvent FTerminatedEvent{true, false};
  platform::TEvent FConnectedEvent{true, false};
  platform::TEvent FConnectRequestEvent{true, false};
  platform::TEvent FDisconnectRequestEvent{true, false};
  platform::TEvent FWakeEvent{true, false};
  platform::TEvent FDelayEvent{true, false};
  TKvChannelFilter* FFilter = nullptr;
  std::mutex FFilterLock;  // held while the filter is used or changed
  TKvStreamQueue FQueueStreamTX;
  TKvStreamQueue FQueueStreamRX;

 private:
  void WritePath();
  void WakePath();
  bool WriteHeldBack() const;

  // Pacing: the delays of the stream written last, and the earliest time of
  // the next write once the owner's WakeUp came.
  int32_t FNotedDelayRead = 0;
  int32_t FNotedDelayModule = 0;
  std::optional<uint64_t> FNextWriteTime;
};

}  // namespace netmoor
