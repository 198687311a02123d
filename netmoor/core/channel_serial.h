// The serial channel: a COM port by number (through the port map) on the
// channel's own thread. The wrapper owns the port and its line settings and
// derives the per-byte time-outs from the rate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "netmoor/core/channels.h"
#include "netmoor/core/waitable_timer.h"
#include "platform/serial.h"

namespace netmoor {

// The rates a port takes; any other is refused.
bool IsListedBaudRate(uint32_t rate);
// Milliseconds per byte for the read time-outs (write ones add 20).
uint32_t ComputeMSPerByte(uint32_t baudRate, uint8_t byteSize, uint8_t stopBits);

class TKvChannelSerialWrapper {
 public:
  using TNotify = std::function<void(TKvChannelSerialWrapper& sender)>;
  using TError = std::function<void(TKvChannelSerialWrapper& sender, uint32_t code)>;

  TKvChannelSerialWrapper() { SetDefaults(); }
  ~TKvChannelSerialWrapper() { Close(); }
  TKvChannelSerialWrapper(const TKvChannelSerialWrapper&) = delete;
  TKvChannelSerialWrapper& operator=(const TKvChannelSerialWrapper&) = delete;

  void SetDefaults();
  // 0, or E_FAIL after OnError with the system error. A line the port does not
  // take closes the port again and raises platform::EOSError.
  int32_t Open();
  int32_t Close();
  bool IsOpen() const { return FPort.InstanceActive(); }
  // Applies the line; raises platform::EOSError "Unable to set com state: <n>".
  void SetupState();
  bool SetupTimeouts();
  bool SetRTS(bool on);
  bool SetDTR(bool on);
  void ClearState();
  int32_t BytesInQueue();
  int32_t Write(const void* buffer, int32_t count, bool wait, uint32_t timeout);
  int32_t Read(void* buffer, int32_t count, bool wait, uint32_t timeout);
  void DoOnError(uint32_t code, const std::string& text);

  platform::TBlockSerial& Port() { return FPort; }
  intptr_t Handle() const { return FPort.Handle(); }

  int32_t PortNumber = 1;
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;
  bool NonBlockingRead = false;
  uint8_t FlowControl = 0;
  uint32_t OutQueueSize = 2048;
  uint32_t InQueueSize = 2048;
  uint8_t DtrControl = 1;

  // The time-outs in force (ms), as SetupTimeouts set them.
  uint32_t ReadIntervalTimeout() const { return FReadInterval; }
  uint32_t ReadTotalTimeoutMultiplier() const { return FReadMultiplier; }
  uint32_t ReadTotalTimeoutConstant() const { return FReadConstant; }
  uint32_t WriteTotalTimeoutMultiplier() const { return FWriteMultiplier; }
  uint32_t WriteTotalTimeoutConstant() const { return FWriteConstant; }
  // The rate the port runs at now (0 when closed).
  uint32_t AppliedBaudRate() const { return IsOpen() ? static_cast<uint32_t>(FPort.Baud()) : 0; }

  TNotify OnOpen;
  TNotify OnClose;
  TError OnError;

 private:
  // The port's answer to the line settings: 0 or the system error.
  int32_t ApplyState();
  platform::TBlockSerial FPort;
  uint32_t FReadInterval = 0, FReadMultiplier = 0, FReadConstant = 0;
  uint32_t FWriteMultiplier = 0, FWriteConstant = 0;

 public:
  // The line settings change on the owner's thread while the channel's
  // thread writes: both hold this (a write waits at most its own time-out).
  std::recursive_mutex LineLock;
};

class TKvChannelSerial : public TKvChannel {
 public:
  ~TKvChannelSerial() override;

  int32_t GetSerialPort() const { return FWrapper->PortNumber; }
  void SetSerialPort(int32_t value) { FWrapper->PortNumber = value; }
  uint32_t GetBaudRate() const { return FWrapper->BaudRate; }
  // Stores the rate; on an open port applies the line again (may raise).
  void SetBaudRate(uint32_t value);

  TKvChannelSerialWrapper& Wrapper() { return *FWrapper; }
  TKvWaitableTimer& DropDTRTimer() { return *FDropDTRTimer; }
  platform::TEvent& WriteDoneEvent() { return FWriteDoneEvent; }
  uint32_t ShareMode = 0;

  int32_t GetBytesAvailable() override;
  void SetFilter(TKvChannelFilter* filter) override;
  bool ExecuteConnect() override;
  bool ExecuteDisconnect() override;
  virtual bool ExecuteEvents(uint32_t mask);
  bool ExecuteRead() override;
  bool ExecuteWrite(bool force) override;
  bool AfterExecuteWrite(platform::TStream*, int32_t) override { return true; }
  intptr_t GetHandle() override;
  int32_t GetLastErrorCode() override { return static_cast<int32_t>(LastError); }
  void WakeUp() override { FWakeEvent.Set(); }
  bool PollWriteDone() override;

  static constexpr uint32_t EV_RXCHAR = 0x0001;
  static constexpr uint32_t EV_TXEMPTY = 0x0004;

 protected:
  friend class TKvChannel;
  explicit TKvChannelSerial(std::string name = "TKvChannelSerial");

  void Execute() override;
  void HandleTransportEvent() override;
  void HandleExtraEvent() override;
  // The channel type the filter is told (the modem channel says modem).
  virtual TKvChannelType FilterType() const { return TKvChannelType::ctChannelSerial; }
  // Hands one read to the filter; the modem channel looks at it first.
  virtual bool ProcessRead(platform::TMemoryStream* stream) { return ExecuteFilter(stream); }

  platform::TEvent FWriteDoneEvent{true, true};
  std::unique_ptr<TKvChannelSerialWrapper> FWrapper;
  std::unique_ptr<TKvWaitableTimer> FDropDTRTimer;
};

}  // namespace netmoor
