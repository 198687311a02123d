// The byte pipe to a panel: a serial port, a TCP socket (connected, adopted
// from a calling-back module, or relayed through a TURN server) or a UDP
// socket, behind one set of operations, with the medium's status turned into
// two events and four notifications.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/serial.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/turn_client.h"
#include "quillon/core/kv_connect.h"

namespace quillon {

// The XOR-PEER-ADDRESS value from its hexadecimal text: two digits a byte, a
// trailing odd digit ignored.
std::vector<uint8_t> TurnXorAddressBytes(const std::string& text);

// Real milliseconds for a wait of ms on the test clock (at least 1).
int32_t RealWaitMs(int32_t ms);

class TKvBlockSerial : public platform::TBlockSerial {
 public:
  // Opens the port; its Timeout becomes 1000 ms.
  void Open(const std::string& port);
  int32_t Timeout = 1000;
};

// A TCP client with a connect in 100 ms attempts that another thread can cancel.
class TKvBlockSocket : public platform::TTCPBlockSocket {
 public:
  TKvBlockSocket();

  using platform::TTCPBlockSocket::Connect;
  // Connects to address:port, or adopts `existing` (not -1) without a connect.
  // Never raises; Connected tells the outcome, Cancelled a cancel.
  void Connect(const std::string& address, const std::string& port, int existing);
  // Cancels a connect under way first.
  void CloseSocket();
  // The last error is neither 0 nor would-block nor in-progress.
  bool HasError() const;
  // Attempts made by the last connect.
  int32_t Attempts() const { return FAttempts.load(); }

  // ConnectTimeout (ms, 5000 at creation) bounds the attempts.
  std::atomic<bool> Connected{false};
  std::atomic<bool> Cancelled{false};
  std::atomic<bool> Connecting{false};

 private:
  std::atomic<int32_t> FAttempts{0};
};

class TKvBroadSocket : public platform::TUDPBlockSocket {
 public:
  TKvBroadSocket();
  bool HasError() const;
};

class TKvBlockDevice;
using TKvNotifyEvent = std::function<void(TKvBlockDevice& sender)>;
using TKvErrorEvent = std::function<void(TKvBlockDevice& sender, int32_t errorCode)>;

class TKvBlockDevice {
 public:
  // The medium follows params->ConnectType (no params: a serial port).
  explicit TKvBlockDevice(TKvConnectParams* params);
  ~TKvBlockDevice();
  TKvBlockDevice(const TKvBlockDevice&) = delete;
  TKvBlockDevice& operator=(const TKvBlockDevice&) = delete;

  // platform::Exception "Connection Parameter Not Initialized" without params.
  void Connect();
  // Ends every wait on the serial port at once (the port stays aborted until
  // it is closed); a socket is left as it is.
  void AbortReads();
  void Disconnect(bool wait);
  bool IsActive();
  bool IsSocket() const;
  // Bytes written (count on success, fewer or 0 on a failure); -1 without a
  // medium or for a bad buffer.
  int32_t SendBuffer(const uint8_t* buffer, int32_t count);
  bool SendByte(uint8_t value);
  // Up to count bytes within timeoutMs; 0 when nothing came.
  int32_t Read(uint8_t* buffer, int32_t count, int32_t timeoutMs);
  // Waits up to timeoutMs until a read would not block (data, or a close).
  bool WaitReadable(int32_t timeoutMs);
  // The medium is open (a port or socket descriptor exists).
  bool MediumOpen();
  int32_t WaitingData();
  int32_t LastError();
  // A serial line that failed under an open port (the device vanished, the
  // line hung up): its error code, 0 while the line is sound or only timed out.
  int32_t SerialLineFailure();
  // Reports a failed serial line as a socket failure is reported: the error
  // (with the port's error code), then the disconnect.
  void SerialLineLost(int32_t code);
  void SetBaudRate(int32_t baud);
  int32_t GetTimeout();
  void SetTimeout(int32_t ms);
  bool IsCancelled();
  void SetCancelled(bool value);
  bool IsSocketConnected();
  void ConnectSucceeded();

  TKvBlockSerial* Serial() { return FSerial.get(); }
  TKvBlockSocket* Socket() { return FSocket.get(); }
  TKvBlockSocket* TurnControlSocket() { return FTurnControlSocket.get(); }
  TKvBroadSocket* BroadSocket() { return FBroadSocket.get(); }
  TKvConnectParams* Params() { return FParams; }
  platform::TEvent& ConnectedEvent() { return FConnectedEvent; }
  platform::TEvent& DisconnectedEvent() { return FDisconnectedEvent; }

  int ExistingSocket = -1;
  TKvNotifyEvent OnConnect;
  TKvNotifyEvent OnDisconnect;
  TKvNotifyEvent OnClose;
  TKvErrorEvent OnError;

  // Status codes of the two media in one range.
  static constexpr uint8_t StatusSerialClose = 0;
  static constexpr uint8_t StatusSerialConnect = 1;
  static constexpr uint8_t StatusSocketClose = 243;
  static constexpr uint8_t StatusSocketConnect = 245;
  static constexpr uint8_t StatusSocketError = 253;
  void OnProcessStatus(uint8_t reason, const std::string& value, int32_t errorCode);

  // The relayed connection's outcome (S_OK or E_FAIL; S_FALSE before any) and
  // the step that failed (0 none; 1 control connect .. 8 ConnectionBind answer).
  platform::HRESULT TurnResult() const { return FTurnResult; }
  int32_t TurnFailedStep() const { return FTurnFailedStep; }
  // The LIFETIME the TURN server granted (seconds).
  uint32_t TurnLifetime() const { return FTurnLifetime.load(); }
  // Refreshes of the relay's allocation that the server granted.
  int32_t TurnRefreshes() const { return FTurnRefreshes.load(); }

 private:
  void ConnectTurn();
  // Keeps the allocation alive: a Refresh on the control connection when
  // each granted lifetime is due, until the device disconnects.
  void RunTurnRefresh();
  void StopTurnRefresh();
  platform::HRESULT TurnFail(int32_t step, const std::string& what);

  TKvConnectParams* FParams;
  std::unique_ptr<TKvBlockSerial> FSerial;
  std::unique_ptr<TKvBlockSocket> FSocket;
  std::unique_ptr<TKvBlockSocket> FTurnControlSocket;
  std::unique_ptr<TKvBroadSocket> FBroadSocket;
  platform::TEvent FConnectedEvent{true, false};
  platform::TEvent FDisconnectedEvent{true, false};
  // While the relay is being set up the data socket's own connect is not
  // the device's: it is active once the binding succeeded.
  std::atomic<bool> FTurnBinding{false};
  platform::TStopFlag FTurnStop;
  platform::HRESULT FTurnResult = platform::S_FALSE;
  int32_t FTurnFailedStep = 0;
  std::atomic<uint32_t> FTurnLifetime{0};
  std::atomic<int32_t> FTurnRefreshes{0};
  std::unique_ptr<platform::TTurnClient> FTurnClient;
  std::thread FTurnRefresher;
};

}  // namespace quillon
