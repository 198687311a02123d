// The TURN relay channel: a TCP socket channel whose connection is relayed by
// a TURN server (TCP allocation, Connect and ConnectionBind). A second thread,
// the control socket, holds the control connection to the server: it makes the
// allocation, asks the server to connect to the module and refreshes the
// allocation while the channel lives. Connect runs the whole sequence on the
// caller's thread; afterwards the channel carries the module's bytes both
// ways as a socket channel does. STUN goes through platform/turn_client.h.
//
// Credentials: when SetTurnCredentials gave a user name, a challenge is
// answered with long-term credentials; without one a challenged Allocate is
// sent again a bounded number of times and then given up with the server's
// error.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/waitable_timer.h"
#include "platform/turn_client.h"

namespace netmoor {

// TURN relay failures.
inline constexpr uint32_t E_CN_TURN_FAILED = 0x87000001u;
// No answer to any send of the Allocate, or of the Connect.
inline constexpr uint32_t E_CN_TURN_ALLOCATE_TIMEOUT = 0x87000004u;
inline constexpr uint32_t E_CN_TURN_CONNECT_TIMEOUT = 0x87000006u;
// Error 447: the relayed connection did not come up in time.
inline constexpr uint32_t E_CN_TURN_CONNECTION_TIMEOUT = 0x87000019u;

// A server's error number as a result code (0x87000001 for numbers outside the table).
uint32_t MapTurnError(int number);

class TKvChannelTurn;

// States of the control connection.
enum TKvTurnCtrlState : uint8_t {
  tcsIdle = 0,
  tcsAllocateSent = 1,
  tcsChallenged = 2,
  tcsAllocated = 3,
  tcsAllocateRefused = 4,
  tcsConnectSent = 5,
  tcsConnected = 7,
  tcsConnectRefused = 8,
  tcsRefreshSent = 9,
  tcsRefreshed = 11,
  tcsRefreshRefused = 12,
};

class TKvTurnCtrlSocket : public TKvChannelSocket {
 public:
  ~TKvTurnCtrlSocket() override;

  // Where the control connection goes; set before each connect.
  void SetServer(const std::string& address, uint16_t port);

  uint8_t CtrlState() const { return FCtrlState.load(); }
  uint32_t Lifetime() const { return FLifetime.load(); }
  std::array<uint8_t, 4> ConnectionId();
  uint32_t LastTurnResult() const { return FLastTurnResult.load(); }
  // The time from one refresh to the next (ms; 0 until allocated).
  uint32_t RefreshIntervalMs() const { return FRefreshIntervalMs.load(); }
  int Refreshes() const { return FRefreshes.load(); }
  // Signalled when the sequence ended: connected to the peer, or given up.
  platform::TEvent& ConnectionReadyEvent() { return FConnectionReadyEvent; }

  // The ConnectionBind of a data connection, with the allocation's credentials.
  platform::TTurnResult Bind(platform::TBlockSocket& data, int& errorCode);

  // Abandons the request under way and closes the control connection.
  void Abandon();

 protected:
  friend class TKvChannel;
  friend class TKvChannelTurn;
  explicit TKvTurnCtrlSocket(TKvChannelTurn& owner);

  void Execute() override;
  bool ExecuteConnect() override;
  bool ExecuteRead() override;

 private:
  void SendAllocate(bool refresh);
  void SendConnect();
  void ArmRefresh();
  // Ends the sequence as failed with the code (reported when notify).
  void GiveUp(uint8_t state, uint32_t code, bool notify);
  void NotifyTurnError(uint32_t code, bool notify);
  bool WasStopped(platform::TTurnResult r);

  TKvChannelTurn& FOwner;
  std::mutex FClientLock;
  std::unique_ptr<platform::TTurnClient> FClient;
  platform::TStopFlag FAbort;
  std::atomic<uint8_t> FCtrlState{tcsIdle};
  std::atomic<uint32_t> FLastTurnResult{0x85000001u};
  std::atomic<uint32_t> FLifetime{0};
  std::atomic<uint32_t> FRefreshIntervalMs{0};
  std::atomic<int> FRefreshes{0};
  std::mutex FIdLock;
  std::array<uint8_t, 4> FConnectionId{};
  std::string FPending;  // control bytes between requests
  platform::TEvent FAllocateEvent{true, false};
  platform::TEvent FAllocatedEvent{true, false};
  platform::TEvent FConnectEvent{true, false};
  platform::TEvent FConnectionReadyEvent{true, false};
  TKvWaitableTimer FRefreshTimer;
};

class TKvChannelTurn : public TKvChannelSocket {
 public:
  ~TKvChannelTurn() override;

  // The TURN channel's settings.
  const std::string& GetTurnXorAddr() const { return FTurnXorAddr; }
  void SetTurnXorAddr(const std::string& value) { FTurnXorAddr = value; }
  int32_t GetTurnPollingInterval() const { return FTurnPollingInterval; }
  void SetTurnPollingInterval(int32_t value) { FTurnPollingInterval = value; }
  // Long-term credentials for servers that ask for them (empty user: none).
  void SetTurnCredentials(const std::string& user, const std::string& password) {
    FTurnUser = user;
    FTurnPassword = password;
  }
  // The wait for each answer of the server (ms, test clock; 5000).
  void SetResponseTimeout(uint32_t ms) { FResponseTimeoutMs = ms; }
  uint32_t ResponseTimeout() const { return FResponseTimeoutMs; }

  uint8_t TurnState() const { return FTurnState.load(); }
  uint32_t LastTurnResult() const { return FLastTurnResult.load(); }
  TKvTurnCtrlSocket& ControlSocket() { return *FControl; }

  // Runs the connect sequence on the caller's thread; true once the relayed
  // connection is bound.
  bool Connect() override;
  bool ExecuteConnect() override;

  static constexpr uint8_t kTurnIdle = 0;
  static constexpr uint8_t kTurnBindSent = 1;
  static constexpr uint8_t kTurnBound = 3;
  static constexpr uint8_t kTurnBindRefused = 4;

 protected:
  friend class TKvChannel;
  friend class TKvTurnCtrlSocket;
  explicit TKvChannelTurn(const TKvChannel_ConnectSocketMessage& message);

  void Execute() override;

 private:
  bool ConnectTurnChannel();
  bool SendConnectionBind();
  void NotifyTurnError(uint32_t code, bool notify);
  // How long the sequence of the control connection may take.
  uint32_t ReadyWaitMs() const;

  std::atomic<uint8_t> FTurnState{kTurnIdle};
  std::atomic<uint32_t> FLastTurnResult{0x85000001u};
  std::string FTurnXorAddr;
  int32_t FTurnPollingInterval = 0;
  std::string FTurnUser;
  std::string FTurnPassword;
  uint32_t FResponseTimeoutMs = 5000;
  std::unique_ptr<TKvTurnCtrlSocket> FControl;
};

}  // namespace netmoor
