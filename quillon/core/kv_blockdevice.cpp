#include "quillon/core/kv_blockdevice.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/sysutils.h"
#include "platform/turn_client.h"
#include "platform/thread.h"
#include "quillon/core/kv_settings.h"

#include <array>
#include "quillon/core/kv_utils.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/exception_log.h"
#include "quillon/core/kv_debug.h"

namespace quillon {

namespace {
std::string NowText() { return platform::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", platform::Now()); }
bool SocketErrorIsReal(int32_t code) {
  return code != 0 && code != platform::WSAEWOULDBLOCK && code != platform::WSAEINPROGRESS;
}
}  // namespace

int32_t RealWaitMs(int32_t ms) {
  if (ms <= 0) return ms;
  const int64_t real = (platform::VirtualToRealNs(int64_t(ms) * 1000000) + 999999) / 1000000;
  return real < 1 ? 1 : int32_t(real);
}

// ---- serial ----
void TKvBlockSerial::Open(const std::string& port) {
  platform::TBlockSerial::Connect(port);
  Timeout = 1000;
}

// ---- TCP socket ----
TKvBlockSocket::TKvBlockSocket() {
  ConnectTimeout = 5000;
  OnCreateSocket = [](platform::TBlockSocket&) { DebugWrite("TKvBlockSocket.OnCreateBlockSocket"); };
}

void TKvBlockSocket::Connect(const std::string& address, const std::string& port, int existing) {
  KvGuard("TKvBlockSocket.Connect", 0, [&] {
    DebugWrite("TKvBlockSocket.Connect: Begin at " + NowText());
    DebugWriteFmt("TKvBlockSocket.Connect: FConnectTimeout = %d", int32_t(ConnectTimeout));
    Connected = false;
    Cancelled = false;
    Connecting = true;
    FAttempts = 0;
    try {
      bool needConnect = true;
      if (existing == -1) {
        CreateSocket();
      } else {
        Adopt(existing);
        Connected = true;
        needConnect = false;
      }
      if (needConnect) {
        SetNonBlockMode(true);
        const std::string target = address + ":" + port;
        if (platform::TTCPBlockSocket::Connect(address, port)) {
          Connected = true;  // at once (reported by the socket itself)
        } else if (LastError() == platform::WSAEWOULDBLOCK && ConnectTimeout / 100 >= 0) {
          const int32_t attempts = ConnectTimeout / 100 + 1;
          for (int32_t i = 0; i < attempts; ++i) {
            FAttempts = i + 1;
            try {
              if (CanWrite(RealWaitMs(100))) {
                if (ConnectError() == 0) {
                  DebugWriteFmt("TKvBlockSocket.Connect: Ready Write After %d Loops", i);
                  Connected = true;
                  Status(platform::THookSocketReason::HR_Connect, target);
                } else {
                  DebugWriteFmt("TKvBlockSocket.Connect: connect to %s failed (%d)", target, ConnectError());
                }
                break;
              }
              if (Cancelled) break;
              // The wait ended early (closed from another thread): nothing more to wait for.
              if (!Active()) break;
            } catch (...) {
              KvGuardReport("TKvBlockSocket.Connect", 0, std::current_exception());
            }
            if (Cancelled) break;
          }
        }
        SetNonBlockMode(false);
        if (Cancelled) {
          DebugWarning("Connection cacelled by user", 0);
          Connected = false;
        }
      } else {
        SetNonBlockMode(false);
      }
    } catch (...) {
      Connecting = false;
      throw;
    }
    Connecting = false;
    WaitWithMessages(500);
    DebugWrite("TKvBlockSocket.Connect: End at " + NowText());
  });
  Connecting = false;
}

void TKvBlockSocket::CloseSocket() {
  if (Connecting) Cancelled = true;
  platform::TTCPBlockSocket::CloseSocket();
}

bool TKvBlockSocket::HasError() const { return SocketErrorIsReal(LastError()); }

// ---- UDP socket ----
TKvBroadSocket::TKvBroadSocket() {
  OnCreateSocket = [](platform::TBlockSocket& s) {
    DebugWrite("TKvBroadSocket.OnCreateBlockSocket");
    s.SendTimeout = 1000;
    s.RecvTimeout = 1000;
  };
}

bool TKvBroadSocket::HasError() const { return SocketErrorIsReal(LastError()); }

// ---- device ----
TKvBlockDevice::TKvBlockDevice(TKvConnectParams* params) : FParams(params) {
  const TKvConnectType type = params != nullptr ? params->ConnectType : TKvConnectType::ctSerial;
  switch (type) {
    case TKvConnectType::ctSocket:
      FSocket = std::make_unique<TKvBlockSocket>();
      FTurnControlSocket = std::make_unique<TKvBlockSocket>();
      break;
    case TKvConnectType::ctUDPSocket: FBroadSocket = std::make_unique<TKvBroadSocket>(); break;
    case TKvConnectType::ctModem:
    case TKvConnectType::ctSerial: FSerial = std::make_unique<TKvBlockSerial>(); break;
    default: break;
  }
}

TKvBlockDevice::~TKvBlockDevice() {
  StopTurnRefresh();
  if (FSerial) FSerial->OnStatus = nullptr;
  if (FSocket) FSocket->OnStatus = nullptr;
  if (FBroadSocket) FBroadSocket->OnStatus = nullptr;
  FreeAndNilEx(FSerial);
  FreeAndNilEx(FSocket);
  FreeAndNilEx(FTurnControlSocket);
  FreeAndNilEx(FBroadSocket);
}

void TKvBlockDevice::Connect() {
  FConnectedEvent.Reset();
  if (FParams == nullptr) throw platform::Exception("Connection Parameter Not Initialized");
  if (FSerial) {
    DebugWriteFmt("TKvBlockDevice.Connect: BaudRate = %d", FParams->BaudRate);
    DebugWriteFmt("TKvBlockDevice.Connect: SerialPort = %d", FParams->SerialPort);
    FSerial->OnStatus = [this](platform::TBlockSerial&, platform::THookSerialReason reason, const std::string& value) {
      KvGuard("TKvBlockDevice.OnSerialStatus", 0, [&] {
        if (reason == platform::THookSerialReason::HR_SerialClose) OnProcessStatus(StatusSerialClose, value, 0);
        else if (reason == platform::THookSerialReason::HR_Connect) OnProcessStatus(StatusSerialConnect, value, 0);
      });
    };
    FSerial->RaiseExcept = false;
    FSerial->Open("COM" + std::to_string(FParams->SerialPort));
    if (FSerial->InstanceActive()) {
      FSerial->Config(FParams->BaudRate, 8, 'N', 0, false, false);
      FSerial->SetRTS(true);
      FSerial->SetDTR(true);
    }
    return;
  }
  if (FSocket) {
    FSocket->OnStatus = [this](platform::TBlockSocket& s, platform::THookSocketReason reason, const std::string& value) {
      KvGuard("TKvBlockDevice.OnSocketStatus", 0, [&] {
        using R = platform::THookSocketReason;
        if (reason == R::HR_SocketClose) OnProcessStatus(StatusSocketClose, value, 0);
        else if (reason == R::HR_Connect) OnProcessStatus(StatusSocketConnect, value, 0);
        else if (reason == R::HR_Error) OnProcessStatus(StatusSocketError, value, s.LastError());
      });
    };
    FSocket->RaiseExcept = false;
    if (FParams->UseTurnServer) {
      ConnectTurn();
      return;
    }
    FSocket->Connect(FParams->IPAddress, std::to_string(FParams->IPPort), ExistingSocket);
    if (ExistingSocket != -1 && FSocket->Connected) ConnectSucceeded();
    return;
  }
  if (FBroadSocket) {
    FBroadSocket->OnStatus = [this](platform::TBlockSocket& s, platform::THookSocketReason reason,
                                    const std::string& value) {
      KvGuard("TKvBlockDevice.OnSocketStatus", 0, [&] {
        using R = platform::THookSocketReason;
        if (reason == R::HR_SocketClose) OnProcessStatus(StatusSocketClose, value, 0);
        else if (reason == R::HR_Connect) OnProcessStatus(StatusSocketConnect, value, 0);
        else if (reason == R::HR_Error) OnProcessStatus(StatusSocketError, value, s.LastError());
      });
    };
    FBroadSocket->RaiseExcept = false;
    FBroadSocket->Connect(FParams->IPAddress, std::to_string(FParams->IPPort));
  }
}

std::vector<uint8_t> TurnXorAddressBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(HexToByte(std::string_view(text).substr(i, 2)));
  return bytes;
}

platform::HRESULT TKvBlockDevice::TurnFail(int32_t step, const std::string& what) {
  FTurnFailedStep = step;
  FTurnResult = platform::E_FAIL;
  DebugError("TKvBlockDevice.ConnectTurn: " + what, 0);
  return platform::E_FAIL;
}

// A TCP allocation on the control connection, a connect to the module through
// it, and a second connection bound to that peer which then carries the
// panel traffic.
void TKvBlockDevice::ConnectTurn() {
  FTurnResult = platform::S_FALSE;
  FTurnFailedStep = 0;
  FTurnStop = 0;
  const std::string server = FParams->TurnServerAddr;
  const std::string port = std::to_string(FParams->TurnServerPort);
  platform::TTurnClient::TOptions options;
  // The relay's long-term credentials are settings of the library, never
  // parameters of the connection.
  const TKvBuiltInSettings settings = KvSettings();
  options.Username = settings.TurnUserName;
  options.Password = settings.TurnPassword;
  RegisterLogSecret(options.Password);
  options.TimeoutMs = 5000;
  options.Stop = &FTurnStop;
  FTurnClient = std::make_unique<platform::TTurnClient>(options);
  platform::TTurnClient& client = *FTurnClient;

  FTurnControlSocket->Connect(server, port, ExistingSocket);
  if (!FTurnControlSocket->Connected) {
    TurnFail(1, "no connection to the TURN server " + server + ":" + port);
    return;
  }
  uint32_t granted = 0;
  platform::TTurnResult r = client.Allocate(*FTurnControlSocket, 600, granted);
  if (r != platform::TTurnResult::Ok) {
    TurnFail(3, platform::Format("Allocate failed (%d)", client.LastErrorCode()));
    return;
  }
  FTurnLifetime = granted;
  std::array<uint8_t, 4> connectionId{};
  r = client.Connect(*FTurnControlSocket, TurnXorAddressBytes(FParams->TurnXORAddress), connectionId);
  if (r != platform::TTurnResult::Ok) {
    TurnFail(5, platform::Format("Connect failed (%d)", client.LastErrorCode()));
    return;
  }
  FTurnBinding = true;
  FSocket->Connect(server, port, -1);
  if (!FSocket->Connected) {
    FTurnBinding = false;
    TurnFail(6, "no data connection to the TURN server");
    return;
  }
  r = client.ConnectionBind(*FSocket, connectionId);
  FTurnBinding = false;
  if (r != platform::TTurnResult::Ok) {
    // The relayed connection is of no use: the connect failed.
    FSocket->Connected = false;
    TurnFail(8, platform::Format("ConnectionBind failed (%d)", client.LastErrorCode()));
    return;
  }
  FTurnResult = platform::S_OK;
  DebugWrite("TKvBlockDevice.ConnectTurn: relayed connection bound");
  StopTurnRefresh();
  FTurnRefresher = std::thread([this] { RunTurnRefresh(); });
  ConnectSucceeded();
}

void TKvBlockDevice::RunTurnRefresh() {
  platform::SetThreadName("TKvBlockDevice.TurnRefresh");
  while (FTurnStop.load() == 0) {
    const int64_t due = platform::TurnRefreshDueMs(int32_t(std::min<uint32_t>(FTurnLifetime.load(), 0x7FFFFFFF)));
    if (platform::WaitForSingleObject(FTurnStop.Event(), uint32_t(std::clamp<int64_t>(due, 1, 0x7FFFFFFF))) ==
        platform::WAIT_OBJECT_0)
      break;
    uint32_t granted = 0;
    const platform::TTurnResult r = FTurnClient->Refresh(*FTurnControlSocket, 600, granted);
    if (r == platform::TTurnResult::Stopped) break;
    if (r != platform::TTurnResult::Ok) {
      DebugError(platform::Format("TKvBlockDevice.TurnRefresh: Refresh failed (%d)", FTurnClient->LastErrorCode()), 0);
      break;
    }
    FTurnLifetime = granted;
    ++FTurnRefreshes;
    DebugWrite(platform::Format("TKvBlockDevice.TurnRefresh: allocation refreshed for %d s", int32_t(granted)));
  }
}

void TKvBlockDevice::StopTurnRefresh() {
  if (!FTurnRefresher.joinable()) return;
  FTurnStop = 1;
  FTurnRefresher.join();
  FTurnStop = 0;
}

void TKvBlockDevice::AbortReads() {
  if (FSerial) FSerial->Abort();
}

void TKvBlockDevice::Disconnect(bool wait) {
  StopTurnRefresh();
  FDisconnectedEvent.Reset();
  bool open = false;
  if (FSerial) {
    open = FSerial->InstanceActive();
    FSerial->Abort();  // a read under way on the receiver thread ends first
    FSerial->CloseSocket();
  } else if (FSocket) {
    open = FSocket->Active();
    FSocket->CloseSocket();
  } else if (FBroadSocket) {
    open = FBroadSocket->Active();
    FBroadSocket->CloseSocket();
  }
  // A medium that was never open reports no close.
  if (!open) FDisconnectedEvent.Set();
  if (wait) platform::WaitForSingleObject(FDisconnectedEvent, uint32_t(GetTimeout()));
  if (OnDisconnect) OnDisconnect(*this);
  FConnectedEvent.Reset();
  if (OnClose) OnClose(*this);
}

bool TKvBlockDevice::IsActive() {
  if (!FConnectedEvent.IsSet()) return false;
  return !FSocket || FSocket->Connected;
}

bool TKvBlockDevice::IsSocket() const {
  return FParams != nullptr &&
         (FParams->ConnectType == TKvConnectType::ctSocket || FParams->ConnectType == TKvConnectType::ctUDPSocket);
}

int32_t TKvBlockDevice::SendBuffer(const uint8_t* buffer, int32_t count) {
  if (buffer == nullptr || count < 0) return -1;
  if (count == 0) return 0;
  if (FSerial) return FSerial->SendBuffer(buffer, count);
  if (FSocket) return FSocket->SendBuffer(buffer, count);
  if (FBroadSocket) return FBroadSocket->SendBuffer(buffer, count);
  return -1;
}

bool TKvBlockDevice::SendByte(uint8_t value) { return SendBuffer(&value, 1) == 1; }

bool TKvBlockDevice::WaitReadable(int32_t timeoutMs) {
  timeoutMs = RealWaitMs(timeoutMs);
  if (FSerial) return FSerial->InstanceActive() && FSerial->CanRead(timeoutMs);
  if (FSocket) return FSocket->Active() && FSocket->CanRead(timeoutMs);
  if (FBroadSocket) return FBroadSocket->Active() && FBroadSocket->CanRead(timeoutMs);
  return false;
}

bool TKvBlockDevice::MediumOpen() {
  if (FSerial) return FSerial->InstanceActive();
  if (FSocket) return FSocket->Active();
  if (FBroadSocket) return FBroadSocket->Active();
  return false;
}

int32_t TKvBlockDevice::Read(uint8_t* buffer, int32_t count, int32_t timeoutMs) {
  if (buffer == nullptr || count <= 0) return 0;
  if (FSerial) {
    if (!FSerial->InstanceActive() || !FSerial->CanRead(RealWaitMs(timeoutMs))) return 0;
    return FSerial->RecvBuffer(buffer, count);
  }
  platform::TBlockSocket* s = FSocket ? static_cast<platform::TBlockSocket*>(FSocket.get()) : FBroadSocket.get();
  if (s == nullptr || !s->Active()) return 0;
  s->RecvTimeout = timeoutMs > 0 ? RealWaitMs(timeoutMs) : 1;
  const int got = s->RecvBuffer(buffer, count);
  return got > 0 ? got : 0;
}

int32_t TKvBlockDevice::WaitingData() {
  if (FSerial) return FSerial->InstanceActive() ? FSerial->WaitingData() : 0;
  if (FSocket) return FSocket->Active() ? FSocket->WaitingData() : 0;
  if (FBroadSocket) return FBroadSocket->Active() ? FBroadSocket->WaitingData() : 0;
  return 0;
}

int32_t TKvBlockDevice::LastError() {
  if (FSerial) return FSerial->LastError();
  if (FSocket) return FSocket->LastError();
  if (FBroadSocket) return FBroadSocket->LastError();
  return 0;
}

int32_t TKvBlockDevice::SerialLineFailure() {
  if (!FSerial || !FSerial->InstanceActive()) return 0;
  const int32_t code = FSerial->LastError();
  if (code == platform::ErrSerialOK || code == platform::ErrSerialTimeout || code == platform::ErrOperationAborted)
    return 0;
  return code;
}

void TKvBlockDevice::SerialLineLost(int32_t code) {
  DebugWrite("TKvBlockDevice.SerialLineLost: " + (FSerial ? FSerial->LastErrorDesc() : std::string()) +
             platform::Format(" (%d)", code));
  if (OnError) OnError(*this, code);
  FConnectedEvent.Reset();
  if (OnDisconnect) OnDisconnect(*this);
}

void TKvBlockDevice::SetBaudRate(int32_t baud) {
  if (!FSerial) return;
  FSerial->Config(baud, FSerial->DataBits(), FSerial->Parity(), FSerial->StopBits(), false, false);
}

int32_t TKvBlockDevice::GetTimeout() {
  if (FSerial) return FSerial->Timeout;
  if (FSocket) return FSocket->ConnectTimeout;
  return 1000;
}

void TKvBlockDevice::SetTimeout(int32_t ms) {
  if (FSerial) FSerial->Timeout = ms;
  else if (FSocket) FSocket->ConnectTimeout = ms;
}

bool TKvBlockDevice::IsCancelled() { return FSocket && FSocket->Cancelled; }

void TKvBlockDevice::SetCancelled(bool value) {
  if (FSocket) FSocket->Cancelled = value;
  if (FTurnControlSocket) FTurnControlSocket->Cancelled = value;
  FTurnStop = value ? 1 : 0;
}

bool TKvBlockDevice::IsSocketConnected() { return !FSocket || FSocket->Connected; }

void TKvBlockDevice::ConnectSucceeded() {
  DebugWrite("TKvBlockDevice.ConnectSucceeded");
  FConnectedEvent.Set();
  if (OnConnect) OnConnect(*this);
}

void TKvBlockDevice::OnProcessStatus(uint8_t reason, const std::string& value, int32_t errorCode) {
  KvGuard("TKvBlockDevice.OnProcessStatus", 0, [&] {
    switch (reason) {
      case StatusSerialClose:
        DebugWrite("TKvBlockDevice.OnProcessStatus: hrSerialClose = " + value);
        FConnectedEvent.Reset();
        FDisconnectedEvent.Set();
        break;
      case StatusSocketClose:
        DebugWrite("TKvBlockDevice.OnProcessStatus: hrSocketClose = " + value);
        FConnectedEvent.Reset();
        FDisconnectedEvent.Set();
        break;
      case StatusSerialConnect:
        DebugWrite("TKvBlockDevice.OnProcessStatus: hrSerialConnect = " + value);
        FConnectedEvent.Set();
        if (OnConnect) OnConnect(*this);
        break;
      case StatusSocketConnect:
        DebugWrite("TKvBlockDevice.OnProcessStatus: hrSocketConnect = " + value);
        if (!FTurnBinding) ConnectSucceeded();
        break;
      case StatusSocketError:
        if (errorCode == platform::WSAEWOULDBLOCK || errorCode == platform::WSAEINPROGRESS) break;
        if (errorCode == platform::WSAETIMEDOUT) {
          DebugWarning("TKvBlockDevice.OnProcessStatus: WSAETIMEDOUT!", 0);
          break;
        }
        DebugWrite("TKvBlockDevice.OnProcessStatus: hrSocketError = " + value);
        if (OnError) OnError(*this, errorCode);
        FConnectedEvent.Reset();
        if (OnDisconnect) OnDisconnect(*this);
        break;
      default: break;
    }
  });
}

}  // namespace quillon
