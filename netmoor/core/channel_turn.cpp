#include "netmoor/core/channel_turn.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"

namespace netmoor {

using platform::TTurnResult;

namespace {

// Sends of a challenged Allocate without credentials, after the first.
constexpr int kChallengeResends = 2;
// Sends of one request after the first that went unanswered.
constexpr int kRequestResends = 3;
constexpr uint32_t kRequestedLifetime = 600;
constexpr uint32_t kConnectionReadyMs = 15000;

const char* ResultName(TTurnResult r) {
  switch (r) {
    case TTurnResult::Ok:
      return "Ok";
    case TTurnResult::TimedOut:
      return "TimedOut";
    case TTurnResult::Refused:
      return "Refused";
    case TTurnResult::Failed:
      return "Failed";
    case TTurnResult::Stopped:
      return "Stopped";
  }
  return "?";
}

// XOR-PEER-ADDRESS bytes from their text: two hex digits a byte.
std::vector<uint8_t> XorAddressBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(HexTextToByte(std::string_view(text).substr(i, 2)));
  return bytes;
}

}  // namespace

uint32_t MapTurnError(int number) {
  struct TRow {
    int number;
    uint32_t code;
  };
  static constexpr TRow kRows[] = {
      {300, 0x8700000Cu}, {400, 0x8700000Du}, {401, 0x8700000Eu}, {403, 0x8700000Fu}, {404, 0x87000010u},
      {420, 0x87000011u}, {437, 0x87000012u}, {438, 0x87000013u}, {440, 0x87000014u}, {441, 0x87000015u},
      {442, 0x87000016u}, {443, 0x87000017u}, {446, 0x87000018u}, {447, 0x87000019u}, {486, 0x8700001Au},
      {487, 0x8700001Bu}, {500, 0x8700001Cu}, {508, 0x8700001Du},
  };
  for (const TRow& row : kRows)
    if (row.number == number) return row.code;
  return E_CN_TURN_FAILED;
}

// ---- Control connection ------------------------------------------------------------------

TKvTurnCtrlSocket::TKvTurnCtrlSocket(TKvChannelTurn& owner) : TKvChannelSocket(false), FOwner(owner) {
  FName = "TKvTurnCtrlSocket";
  FAddress = owner.GetAddress();
  FPort = owner.GetPort();
  FLifetime = static_cast<uint32_t>(std::max(0, owner.GetTurnPollingInterval()));
  FRefreshTimer.Name = "TKvTurnCtrlSocket.RefreshTimer";
}

TKvTurnCtrlSocket::~TKvTurnCtrlSocket() {
  FAbort = 1;  // a request under way ends at once
  Terminate();
  StopThread();
  FRefreshTimer.Stop();
}

void TKvTurnCtrlSocket::SetServer(const std::string& address, uint16_t port) {
  SetAddress(address);
  SetPort(port);
}

std::array<uint8_t, 4> TKvTurnCtrlSocket::ConnectionId() {
  std::lock_guard g(FIdLock);
  return FConnectionId;
}

void TKvTurnCtrlSocket::Abandon() {
  FAbort = 1;
  FDisconnectRequestEvent.Set();
}

bool TKvTurnCtrlSocket::WasStopped(TTurnResult r) {
  return r == TTurnResult::Stopped || FAbort.load() != 0 || IsTerminated();
}

void TKvTurnCtrlSocket::NotifyTurnError(uint32_t code, bool notify) {
  FLastTurnResult = code;
  FOwner.FLastTurnResult = code;
  if (!notify) return;
  if (OnError) OnError(*this, code);
  if (OnConnectFailed) OnConnectFailed(*this, code);
}

void TKvTurnCtrlSocket::GiveUp(uint8_t state, uint32_t code, bool notify) {
  FCtrlState = state;
  DebugLogFmt(kChannelEvent, "TKvTurnCtrlSocket: given up in state %d, result %0.8x", state, code);
  NotifyTurnError(code, notify);
  FConnectionReadyEvent.Set();
}

bool TKvTurnCtrlSocket::ExecuteConnect() {
  FAbort = 0;
  FCtrlState = tcsIdle;
  FRefreshTimer.Stop();
  FAllocatedEvent.Reset();
  FRefreshIntervalMs = 0;
  // An unresolved server name is no address to connect to.
  if (FAddress == "0.0.0.0" || !IsDottedIPv4(FAddress)) {
    DebugLogFmt(kChannelEvent, "TKvTurnCtrlSocket.ExecuteConnect: no address for the TURN server (%s)", FAddress);
    FConnectRequestEvent.Reset();
    FLastTurnResult = E_CN_SOCK_INVALID_ADDRESS;
    if (OnConnectFailed) OnConnectFailed(*this, E_CN_SOCK_INVALID_ADDRESS);
    FConnectionReadyEvent.Set();
    return false;
  }
  if (!TKvChannelSocket::ExecuteConnect()) {
    FConnectionReadyEvent.Set();  // reported by the socket's connect
    return false;
  }
  {
    std::lock_guard g(FSocketLock);
    // The requests wait for their answers themselves.
    if (FSocket) FSocket->SetNonBlockMode(false);
  }
  platform::TTurnClient::TOptions options;
  options.Username = FOwner.FTurnUser;
  options.Password = FOwner.FTurnPassword;
  options.TimeoutMs = FOwner.FResponseTimeoutMs;
  options.Resends = kRequestResends;
  options.Stop = &FAbort;
  {
    std::lock_guard g(FClientLock);
    FClient = std::make_unique<platform::TTurnClient>(options);
  }
  FPending.clear();
  FAllocateEvent.Set();
  return true;
}

void TKvTurnCtrlSocket::SendAllocate(bool refresh) {
  FRefreshTimer.Stop();
  FAllocateEvent.Reset();
  FAllocatedEvent.Reset();
  platform::TBlockSocket* socket;
  {
    std::lock_guard g(FSocketLock);
    socket = FSocket && FSocket->Active() ? FSocket.get() : nullptr;
  }
  if (!socket || !FClient) {
    if (!refresh) GiveUp(tcsAllocateRefused, E_CN_TURN_FAILED, true);
    return;
  }
  uint32_t granted = 0;
  int error = 0;
  TTurnResult r;
  if (refresh) {
    FCtrlState = tcsRefreshSent;
    {
      std::lock_guard g(FClientLock);
      r = FClient->Refresh(*socket, kRequestedLifetime, granted);
      error = FClient->LastErrorCode();
    }
    if (WasStopped(r)) return;
    ++FRefreshes;
    DebugLogFmt(kChannelTrace, "TKvTurnCtrlSocket.SendAllocate: refresh %s, lifetime %d", ResultName(r), granted);
    if (r == TTurnResult::Ok) {
      FCtrlState = tcsRefreshed;
      FLifetime = granted;
    } else {
      FCtrlState = tcsRefreshRefused;
      FLastTurnResult = E_CN_TURN_FAILED;
      if (r == TTurnResult::Refused) NotifyTurnError(MapTurnError(error), true);
    }
    ArmRefresh();
    return;
  }
  FCtrlState = tcsAllocateSent;
  for (int challenges = 0;; ++challenges) {
    {
      std::lock_guard g(FClientLock);
      r = FClient->Allocate(*socket, kRequestedLifetime, granted);
      error = FClient->LastErrorCode();
    }
    if (WasStopped(r)) return;
    DebugLogFmt(kChannelTrace, "TKvTurnCtrlSocket.SendAllocate: %s (%d)", ResultName(r), error);
    if (r == TTurnResult::Ok) {
      FCtrlState = tcsAllocated;
      FLifetime = granted;
      FLastTurnResult = 0;
      FAllocatedEvent.Set();
      SendConnect();
      return;
    }
    const bool challenge = r == TTurnResult::Refused && (error == 401 || error == 438);
    // Without credentials a challenge can only be tried again, a few times.
    if (challenge && FOwner.FTurnUser.empty() && challenges < kChallengeResends) {
      FCtrlState = tcsChallenged;
      continue;
    }
    if (r == TTurnResult::Refused)
      GiveUp(tcsAllocateRefused, MapTurnError(error), true);
    else if (r == TTurnResult::TimedOut)
      GiveUp(tcsAllocateRefused, E_CN_TURN_ALLOCATE_TIMEOUT, true);
    else
      GiveUp(tcsAllocateRefused, E_CN_TURN_FAILED, true);
    return;
  }
}

void TKvTurnCtrlSocket::SendConnect() {
  FConnectEvent.Reset();
  platform::TBlockSocket* socket;
  {
    std::lock_guard g(FSocketLock);
    socket = FSocket && FSocket->Active() ? FSocket.get() : nullptr;
  }
  if (!socket || !FClient) {
    GiveUp(tcsConnectRefused, E_CN_TURN_FAILED, true);
    return;
  }
  FCtrlState = tcsConnectSent;
  std::array<uint8_t, 4> id{};
  TTurnResult r;
  int error = 0;
  {
    std::lock_guard g(FClientLock);
    r = FClient->Connect(*socket, XorAddressBytes(FOwner.GetTurnXorAddr()), id);
    error = FClient->LastErrorCode();
  }
  if (WasStopped(r)) return;
  DebugLogFmt(kChannelTrace, "TKvTurnCtrlSocket.SendConnect: %s (%d)", ResultName(r), error);
  if (r == TTurnResult::Ok) {
    {
      std::lock_guard g(FIdLock);
      FConnectionId = id;
    }
    FCtrlState = tcsConnected;
    if (FLifetime.load() < 1) FLifetime = kRequestedLifetime;
    ArmRefresh();
    FConnectionReadyEvent.Set();
  } else if (r == TTurnResult::Refused) {
    GiveUp(tcsConnectRefused, MapTurnError(error), true);
  } else if (r == TTurnResult::TimedOut) {
    GiveUp(tcsConnectRefused, E_CN_TURN_CONNECT_TIMEOUT, true);
  } else {
    GiveUp(tcsConnectRefused, E_CN_TURN_FAILED, true);
  }
}

void TKvTurnCtrlSocket::ArmRefresh() {
  // Due a minute before the allocation ends, but never within half its lifetime.
  const int64_t due = platform::TurnRefreshDueMs(static_cast<int32_t>(std::min<uint32_t>(FLifetime.load(), 0x7FFFFFFF)));
  FRefreshIntervalMs = static_cast<uint32_t>(std::min<int64_t>(due, 0x7FFFFFFF));
  FRefreshTimer.Start(FRefreshIntervalMs.load());
}

platform::TTurnResult TKvTurnCtrlSocket::Bind(platform::TBlockSocket& data, int& errorCode) {
  std::lock_guard g(FClientLock);
  errorCode = 0;
  if (!FClient) return TTurnResult::Failed;
  const TTurnResult r = FClient->ConnectionBind(data, ConnectionId());
  errorCode = FClient->LastErrorCode();
  return r;
}

bool TKvTurnCtrlSocket::ExecuteRead() {
  // Between requests: indications of the server (a ConnectionAttempt names
  // its connection); anything else is dropped.
  try {
    if (!IsConnected()) return false;
    for (int reads = 0; reads < 64; ++reads) {
      const int32_t n = GetBytesAvailable();
      if (n <= 0) break;
      DebugLogFmt(kChannelTrace, "TKvTurnCtrlSocket.ExecuteRead: %d available bytes", n);
      std::vector<char> buffer(static_cast<size_t>(n));
      const int32_t got = Receive(buffer.data(), n);
      if (got <= 0) break;
      FPending.append(buffer.data(), static_cast<size_t>(got));
    }
    while (FPending.size() >= platform::stun::HeaderSize) {
      const auto* p = reinterpret_cast<const uint8_t*>(FPending.data());
      const size_t size = platform::StunMessageSize(p);
      if (size < platform::stun::HeaderSize) {
        FPending.clear();  // not STUN: nothing to resynchronise on
        break;
      }
      if (FPending.size() < size) break;
      platform::TStunMessage m;
      if (platform::TStunMessage::Decode(p, size, m) && m.Class == platform::stun::Indication &&
          m.Method == platform::stun::ConnectionAttempt) {
        const platform::TStunAttribute* id = m.Find(platform::stun::AttrConnectionId);
        if (id && id->Value.size() == 4) {
          std::lock_guard g(FIdLock);
          std::copy_n(id->Value.begin(), 4, FConnectionId.begin());
        }
      }
      FPending.erase(0, size);
    }
    return true;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvTurnCtrlSocket.ExecuteRead");
    return false;
  }
}

void TKvTurnCtrlSocket::Execute() {
  DebugLog(kChannelTrace, "TKvTurnCtrlSocket.Execute: Thread Started");
  while (!Terminated()) {
    try {
      platform::TWaitable* objects[] = {&FTerminateEvent,        &FStopEvent,     &FConnectRequestEvent,
                                        &FDisconnectRequestEvent, &FNetworkEvent,  &FAllocateEvent,
                                        FRefreshTimer.HandlePtr(), &FConnectEvent};
      const uint32_t r = platform::WaitForMultipleObjects(8, objects, false, platform::INFINITE);
      if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_OBJECT_0 + 1 || r == platform::WAIT_FAILED) break;
      switch (r - platform::WAIT_OBJECT_0) {
        case 2:
          ExecuteConnect();
          break;
        case 3:
          FRefreshTimer.Stop();
          FAllocateEvent.Reset();
          FConnectEvent.Reset();
          ExecuteDisconnect();
          FCtrlState = tcsIdle;
          break;
        case 4:
          WMSocketMessage();
          break;
        case 5:
          SendAllocate(false);
          break;
        case 6:
          SendAllocate(true);
          break;
        case 7:
          SendConnect();
          break;
        default:
          break;
      }
    } catch (const std::exception& e) {
      DebugLogException(e, "TKvTurnCtrlSocket.Execute");
    }
  }
  DebugLog(kChannelTrace, "TKvTurnCtrlSocket.Execute: Thread Stopped");
  LoopEnded();
}

// ---- TURN channel --------------------------------------------------------------------------

TKvChannelTurn::TKvChannelTurn(const TKvChannel_ConnectSocketMessage& message) : TKvChannelSocket(false) {
  FName = "TKvChannelTurn";
  const std::string resolved = platform::ResolveHostIPv4(message.TurnServerAddr());
  FAddress = resolved.empty() ? "0.0.0.0" : resolved;
  FPort = static_cast<uint16_t>(message.TurnServerPort());
  FTurnXorAddr = message.TurnXorAddr();
  FTurnPollingInterval = message.TurnPollingInterval();
  FUseKeepAlive = message.UseKeepAlive();
  FKeepAliveTime = message.KeepAliveTime();
  FKeepAliveInterval = message.KeepAliveInterval();
  FControl = TKvChannel::Make<TKvTurnCtrlSocket>(*this);
  FControl->OnError = [this](TKvChannel&, uint32_t code) {
    if (OnError) OnError(*this, code);
  };
  FControl->OnConnectFailed = [this](TKvChannel&, uint32_t code) {
    if (OnConnectFailed) OnConnectFailed(*this, code);
  };
}

TKvChannelTurn::~TKvChannelTurn() {
  if (FControl) FControl->FAbort = 1;  // a bind under way ends at once
  Terminate();
  StopThread();
  FControl.reset();
}

uint32_t TKvChannelTurn::ReadyWaitMs() const {
  // Long enough for every send of the Allocate and of the Connect.
  const uint64_t sequence = uint64_t(FResponseTimeoutMs) * (kRequestResends + 1) * 2 + FResponseTimeoutMs;
  return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(kConnectionReadyMs, sequence), 0x7FFFFFFF));
}

void TKvChannelTurn::NotifyTurnError(uint32_t code, bool notify) {
  FLastTurnResult = code;
  if (!notify) return;
  if (OnError) OnError(*this, code);
  if (OnConnectFailed) OnConnectFailed(*this, code);
}

bool TKvChannelTurn::Connect() {
  if (IsConnected() || IsDisconnecting()) return false;
  return ExecuteConnect();
}

bool TKvChannelTurn::ExecuteConnect() {
  try {
    DebugLog(kChannelTrace, "TKvChannelTurn.ExecuteConnect: Begin");
    FTurnState = kTurnIdle;
    // The control connection goes to the configured port, as the data connection does.
    FControl->SetServer(FAddress, FPort);
    FControl->ConnectionReadyEvent().Reset();
    if (!FControl->Connect()) {
      DebugLog(kChannelEvent, "TKvChannelTurn.ExecuteConnect: the control connection is busy");
      return false;
    }
    platform::TWaitable* objects[] = {&FControl->ConnectionReadyEvent(), &FTerminateEvent};
    const uint32_t r = platform::WaitForMultipleObjects(2, objects, false, ReadyWaitMs());
    if (r != platform::WAIT_OBJECT_0) {
      FControl->Abandon();
      if (r == platform::WAIT_TIMEOUT) NotifyTurnError(E_CN_TURN_CONNECTION_TIMEOUT, true);
      return false;
    }
    // A sequence that gave up has reported why.
    if (FControl->CtrlState() != tcsConnected) return false;
    if (!ConnectTurnChannel()) return false;
    return SendConnectionBind();
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvChannelTurn.ExecuteConnect");
    return false;
  }
}

bool TKvChannelTurn::ConnectTurnChannel() {
  DebugLog(kChannelTrace, "TKvChannelTurn.ConnectTurnChannel: Begin");
  FUdpBound = false;
  uint32_t result = CreateSockets();
  CloseCompanion();  // a relayed connection has no datagram side
  if (result != 0) {
    DebugLog(kChannelEvent, "TKvChannelTurn.ConnectTurnChannel: SocketCreate Failed");
  } else {
    result = ConnectSocket(FAddress, FPort);
    if (result != 0) DebugLog(kChannelEvent, "TKvChannelTurn.ConnectTurnChannel: SocketConnect Failed");
  }
  if (result != 0) {
    CloseSocket();
    if (OnConnectFailed) OnConnectFailed(*this, result);
    return false;
  }
  DebugLog(kChannelTrace, "TKvChannelTurn.ConnectTurnChannel: End");
  return true;
}

bool TKvChannelTurn::SendConnectionBind() {
  platform::TBlockSocket* socket;
  {
    std::lock_guard g(FSocketLock);
    socket = FSocket.get();
  }
  if (!socket) return false;
  FTurnState = kTurnBindSent;
  int error = 0;
  // The answer is read exactly: what the peer sends behind it stays in the
  // socket for the channel's reads.
  const TTurnResult r = FControl->Bind(*socket, error);
  DebugLogFmt(kChannelTrace, "TKvChannelTurn.SendConnectionBind: %s (%d)", ResultName(r), error);
  if (r == TTurnResult::Ok) {
    std::lock_guard g(FSocketLock);
    using namespace platform;
    if (!FSocket || !FSocket->EventSelect(FD_READ | FD_CONNECT | FD_CLOSE, &FNetworkEvent)) {
      DebugLog(kChannelEvent, "TKvChannelTurn.ConnectTurnChannel: WSAEventSelect Failed (fSocket).");
      CloseSocket();
      FTurnState = kTurnIdle;
      if (OnConnectFailed) OnConnectFailed(*this, platform::E_FAIL);
      return false;
    }
    FTurnState = kTurnBound;
    FLastTurnResult = 0;
    FConnectedEvent.Set();
    if (FSocket->WaitingData() > 0) FNetworkEvent.Set();
    return true;
  }
  CloseSocket();
  if (r == TTurnResult::Refused) {
    FTurnState = kTurnBindRefused;
    NotifyTurnError(MapTurnError(error), true);
  } else {
    FTurnState = kTurnIdle;
    if (r != TTurnResult::Stopped) NotifyTurnError(E_CN_TURN_FAILED, true);
  }
  return false;
}

void TKvChannelTurn::Execute() {
  DebugLog(kChannelTrace, "TKvChannelTurn.Execute: Thread Started");
  RunLoop(&FNetworkEvent, 10);
  LoopEnded();
}

}  // namespace netmoor
