// The manager thread of a communication instance (connects the block device,
// moves blocks read and packets to write to the loading thread one at a time),
// the receiver thread that reads the device, and the listening thread that
// waits for an IP module to call back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "quillon/core/kv_blockdevice.h"
#include "quillon/core/kv_commands.h"
#include "quillon/core/kv_connect.h"
#include "quillon/core/kv_stream.h"
#include "quillon/core/kv_thread.h"

namespace quillon {

class TKvManagerThread;

// Reads the device on its own thread into a queue (the manager's, which
// outlives it).
class TKvReceiverThread : public TKvCustomThread {
 public:
  // platform::Exception "TKvReceiverThread.Create: Invalid Device Pointer"
  // without a device. Starts at once.
  TKvReceiverThread(TKvBlockDevice* device, TKvPacketQueue& queue);
  ~TKvReceiverThread() override;

  bool HasData() { return !FQueue.IsEmpty(); }
  std::unique_ptr<TKvPacket> PopPacket() { return FQueue.Pop(); }
  TKvPacketQueue& Queue() { return FQueue; }

  static constexpr int32_t BlockLimit = 1024;
  static constexpr int32_t SerialReadTimeout = 5;

 protected:
  void Execute() override;

 private:
  TKvBlockDevice* FDevice;
  TKvPacketQueue& FQueue;
  platform::TEvent FExited{true, false};
};

using TKvPacketEvent = std::function<void(TKvManagerThread& sender, TKvPacket* packet)>;
using TKvQueuedPacketEvent = std::function<void(TKvManagerThread& sender, TKvPacket* packet, TKvPacketQueue& queue)>;
using TKvManagerNotify = std::function<void(TKvManagerThread& sender)>;
using TKvManagerErrorEvent = std::function<void(TKvManagerThread& sender, int32_t errorCode)>;
// Posts a notification to the host (the instance's posting routine).
using TKvPostEvent = std::function<void(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)>;

// A block that is nothing but padding of the IP-module frame (whole 16-byte
// blocks of 0xEE) on a socket connection, or an empty block.
bool IsPaddingBlock(const TKvPacket& block, bool socketMedium);

// Owned by its instance; the destructor stops the thread and waits for it.
// Everything but the socket connect runs on the thread that loaded the library.
class TKvManagerThread : public TKvCustomThread {
 public:
  explicit TKvManagerThread(void* owner = nullptr);
  ~TKvManagerThread() override;

  void* Owner = nullptr;
  bool Active();
  void SetActive(bool on);
  bool Cancelled() const { return FExecCancel.load(); }
  bool ExecFailed() const { return FExecFailed.load(); }
  bool Connecting() { return FConnectingEvent.IsSet(); }
  void SetConnecting(bool on);
  bool Disconnecting() { return FDisconnectingEvent.IsSet(); }
  // Any thread: the loading thread disconnects on its next loop turn.
  void SetDisconnecting(bool on);
  std::atomic<bool> ConnectionLost{false};
  TKvConnectParams& Parameters() { return *FParameters; }
  TKvBlockDevice* BlockDevice() { return FBlockDevice.get(); }
  TKvCommandList& CommandList() { return *FCommandList; }
  TKvReceiverThread* ReceiverThread() { return FReceiver.get(); }
  TKvPacketQueue& ReceiveQueue() { return FReceiveQueue; }
  TKvPacketQueue& PreProcessQueue() { return FPreProcessQueue; }
  TKvPacketQueue& WriteQueue() { return FWriteQueue; }
  // The socket accepted from a calling-back module (-1 none); consumed by the
  // next device.
  std::atomic<int> CallbackSocket{-1};

  // Queued for writing when Active (the queue owns it); otherwise freed.
  void SendCommand(std::unique_ptr<TKvPacket> packet);
  // Loading thread: writes what is queued now (for at most limitMs), so that
  // a log-off queued just before the device closes still goes out.
  void FlushWrites(uint32_t limitMs);
  // count -1: the whole buffer (size given).
  void SendBytes(const uint8_t* buffer, int32_t count, int32_t timeOut);
  // hiddenCount bytes from hiddenFirst are not shown in the communication log.
  void SendStream(platform::TStream& stream, bool wrapped, int32_t timeOut, int32_t hiddenFirst = 0,
                  int32_t hiddenCount = 0);
  // Straight to the device, outside the queue.
  void SendByte(uint8_t value);
  void SetBaudRate(int32_t baud);
  bool IsSocket();
  void SetExecCancel(bool value);
  void SetExecFailed(bool value);

  TKvPacketEvent OnTriggerAvail;
  TKvPacketEvent OnTriggerOutput;
  TKvQueuedPacketEvent OnTriggerPeekData;
  TKvQueuedPacketEvent OnTriggerExtractEvents;
  TKvPacketEvent OnTriggerInitIPModuleEventsBuffer;
  TKvPacketEvent OnTriggerExtractIPModuleEvents;
  TKvManagerNotify OnConnect;
  TKvManagerNotify OnCancelled;
  TKvManagerNotify OnDisconnect;
  TKvManagerErrorEvent OnErrorOccured;
  TKvManagerNotify OnInitStayAlive;
  TKvManagerNotify OnReceiverTerminate;
  TKvManagerNotify OnPortClosed;
  TKvPostEvent OnPostMessage;

  // The loading thread's steps (public for the instance and tests).
  void ExecuteRead();
  void ExecuteWrite();
  void ExecuteProcessEvents();
  void ExecuteDisConnect();
  // Device notifications raised on other threads, handed over in order.
  void ExecuteNotices();

  // The time-out every new device gets.
  static constexpr int32_t DeviceTimeout = 20000;

 protected:
  void Execute() override;

 private:
  void Connect();
  void Disconnect();
  void DoAssyncConnect();
  void DoDirectConnect();
  void DoConnected();
  void ExecuteConnect();
  // Tells the receiver to stop and wakes its wait on the medium.
  void StopReceiver();
  // Waits for the receiver to end and lets it go.
  void JoinReceiver();
  // Pumps the loading thread's messages until the manager's connect ended.
  void WaitConnectEnd();
  void Post(platform::UINT message);
  // A device notification: fired at once on the loading thread, else queued.
  void Notice(bool error, int32_t code);

  std::unique_ptr<TKvConnectParams> FParameters;
  std::unique_ptr<TKvCommandList> FCommandList;
  std::unique_ptr<TKvBlockDevice> FBlockDevice;
  std::atomic<TKvBlockDevice*> FConnectDevice{nullptr};
  std::unique_ptr<TKvReceiverThread> FReceiver;
  TKvPacketQueue FReceiveQueue;
  TKvPacketQueue FPreProcessQueue;
  TKvPacketQueue FWriteQueue;
  platform::TEvent FConnectingEvent{true, false};
  platform::TEvent FConnectDone{true, true};
  platform::TEvent FDisconnectingEvent{true, false};
  platform::TEvent FDelayEvent{true, false};
  platform::TEvent FExited{true, false};
  std::atomic<bool> FExecCancel{false};
  std::atomic<bool> FExecFailed{false};
  bool FInSetActive = false;
  bool FInDisconnect = false;  // loading thread: a Disconnect is under way
  struct TNotice {
    bool Error;
    int32_t Code;
  };
  std::mutex FNoticeLock;
  std::vector<TNotice> FNotices;
  platform::TEvent FNoticeEvent{true, false};
};

// Where and how long the listening thread waits for a module to call back.
struct TKvListenSettings {
  std::string BindAddress;   // the local address to listen on (required)
  uint16_t Port = 0;
  std::string ExpectedPeer;  // the module's address when known: others are refused
  int32_t TimeoutMs = 120000;  // the listening ends after this long without a call
};

class TKvListenConnectThread : public TKvCustomThread {
 public:
  using TAcceptEvent =
      std::function<void(TKvListenConnectThread& sender, int socket, int peerPort, const std::string& peerAddress)>;
  using TNotify = std::function<void(TKvListenConnectThread& sender)>;

  // Binds and listens at once (Listening() tells whether it could); the
  // thread runs after Start.
  explicit TKvListenConnectThread(const TKvListenSettings& settings);
  ~TKvListenConnectThread() override;

  bool Listening() const { return FListening; }
  uint16_t LocalPort() const { return FLocalPort; }
  // Closes the listening socket (ending a pending wait), then stops.
  void Terminate();

  // On this thread, before the wait.
  TNotify OnWaiting;
  // On this thread, once: the accepted socket becomes the handler's.
  TAcceptEvent OnAccept;
  // On this thread: no expected module called within the time limit.
  TNotify OnTimeout;

 protected:
  void Execute() override;

 private:
  TKvListenSettings FSettings;
  std::unique_ptr<platform::TTCPBlockSocket> FServer;
  std::mutex FServerLock;
  bool FListening = false;
  uint16_t FLocalPort = 0;
  platform::TEvent FExited{true, false};
};

}  // namespace quillon
