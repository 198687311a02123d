#include "ostrel/firmware/ipconnection.h"
#include "ostrel/firmware/settings.h"

#include <algorithm>
#include <exception>
#include <string>

#include "ostrel/firmware/com.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/socketread.h"
#include "platform/sync.h"

namespace ostrel {

namespace {

int RealMs(uint32_t virtualMs) { return platform::RealMsOf(virtualMs); }

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool KeepAliveModule(uint8_t prefix) {
  return prefix == 0x70 || prefix == 0x71 || prefix == 0x78 || prefix == 0x79 || prefix == 0x7B || prefix == 0x7C;
}

}  // namespace

void RegisterIPConnection() {
  const TConnectionClass create = [] { return static_cast<TConnection*>(new TConnectionIP()); };
  TConnectionManager::RegisterConnectionClass(mdIP1, create);
  TConnectionManager::RegisterConnectionClass(mdIPModule, create);
  TConnectionManager::RegisterConnectionClass(mdGPRSModule, create);
}

TConnectionIP::TConnectionIP() {
  FConnectionType = ctIP;
  FRoundTrip = 2000;
  FLookupAllowedHosts = {"hlk.corvane.com", kDefaultLookupHost, kDefaultTurnServer};
  const TOstrelSettings settings = OstrelSettings();
  FTurnUserName = settings.TurnUserName;
  FTurnPassword = settings.TurnPassword;
  FResult = 0;
  FSessionKey.fill(0);
  for (platform::TBlockSocket* s : {static_cast<platform::TBlockSocket*>(&FDataSocket),
                                     static_cast<platform::TBlockSocket*>(&FControlSocket)}) {
    s->RecvTimeout = 60000;
    s->OnStatus = [this](platform::TBlockSocket&, platform::THookSocketReason reason, const std::string&) {
      if (reason == platform::THookSocketReason::HR_Error) FSocketError = 1;
    };
  }
}

TConnectionIP::~TConnectionIP() = default;

// ---- caller side --------------------------------------------------------------------

uint8_t TConnectionIP::Connect() { return RunTask(tkConnect); }
uint8_t TConnectionIP::Reconnect() { return RunTask(tkReconnect); }
uint8_t TConnectionIP::Login() { return RunTask(tkLogin); }
uint8_t TConnectionIP::SetBaudRate() { return RunTask(tkSetBaud); }
uint8_t TConnectionIP::Disconnect() { return RunTask(tkDisconnect); }
uint8_t TConnectionIP::SendKeepAliveRequest() { return RunTask(tkKeepAliveRequest); }

uint8_t TConnectionIP::TxRx(TComBuffer* send, TComBuffer* receive, int32_t, int32_t, uint8_t exchangeType,
                            uint8_t command) {
  uint8_t result = RunExchange(send, exchangeType);
  if (result != resSuccess) return result;
  if (exchangeType == 2) return FBufferIn.Size() > 0 && FBufferIn.Memory()[0] == 0 ? resSuccess : resFailure;
  if (FBufferIn.Size() == 0) return resFailure;
  // The reply of this kind's rule, as on the line, or none.
  TComBuffer reply;
  reply.CopyFromStream(FBufferIn);
  if (!TakeReply(reply, exchangeType, command, receive ? receive->Size() : -1)) return resFailure;
  if (receive) receive->CopyFromStream(reply);
  return result;
}

uint8_t TConnectionIP::TxRxRaw(TComBuffer* send, TComBuffer* receive) {
  TJobCall call(*this);  // held, not run: no job may use the socket meanwhile
  if (!call.Entered()) return call.Status();
  if (FStopping) return resStopped;
  if (!SocketCanWrite(FDataSocket)) return resFailure;
  try {
    TComBuffer data;
    if (send) data.CopyFromStream(*send);
    if (data.Size() > 0 && data.Memory()[0] == kFrameStart && EncryptionOn()) {
      if (data.Size() > 4) data.Memory()[4] |= kFlagEnciphered;
      CipherFrame(data, FSessionKey, true);
    }
    FDataSocket.Purge();
    if (SendAll(FDataSocket, data.Memory(), data.Size()) != resSuccess) return resFailure;
    const uint8_t result = Recv(static_cast<uint32_t>(std::max(0, FParameters.Timeout)));
    if (result == resSuccess && receive) receive->CopyFromStream(FBufferIn2);
    return result;
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TConnectionIP.TxRxRaw: ") + e.what());
    return resFailure;
  }
}

uint8_t TConnectionIP::SendRaw(TComBuffer* buffer) {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  if (!SocketCanWrite(FDataSocket)) return resFailure;
  if (!buffer) return resSuccess;
  return SendAll(FDataSocket, buffer->Memory(), buffer->Size());
}

uint8_t TConnectionIP::Abort() {
  FStopping = 1;
  FAbortEvent.Set();
  FCancelLookup = true;
  if (JobRunning()) {
    // Closing ends a blocked connect, send or receive on the worker at once.
    FDataSocket.AbortSocket();
    FControlSocket.AbortSocket();
  }
  return AbortRunningJob();
}

uint8_t TConnectionIP::CloseMedium() {
  CancelKeepAliveTimer();
  FDataSocket.CloseSocket();
  FControlSocket.CloseSocket();
  FOpen = 0;
  return resSuccess;
}

// ---- worker side --------------------------------------------------------------------

uint8_t TConnectionIP::RunJob() {
  const int32_t task = FTask;
  uint8_t result = resFailure;
  try {
    if (FStopping) {
      result = resStopped;
    } else {
      switch (task) {
        case tkConnect: result = JobConnect(false); break;
        case tkReconnect: result = JobConnect(true); break;
        case tkLogin: result = JobLogin(); break;
        case tkSetBaud: result = SetBaudStep(); break;
        case tkPassThrough: result = Transact(mcPassThrough, 1000, 0); break;
        case tkDisconnect: result = JobDisconnect(); break;
        case tkPassThroughSetup: result = PassThroughSetup(); break;
        case tkKeepAliveRequest: result = KeepAliveRequest(); break;
        default: result = resFailure; break;
      }
    }
  } catch (const std::exception& e) {
    WorkerException(e.what());
    result = resFailure;
  } catch (...) {
    WorkerException("unknown exception");
    result = resFailure;
  }
  FRedact = false;
  if (FStopping) CloseMedium();
  FTask = tkNone;
  return result;
}

void TConnectionIP::KeepAliveTimerFired() {
  if (!FStopping) FResult = TurnRefresh();
}

bool TConnectionIP::SocketCanWrite(platform::TBlockSocket& socket) {
  if (!socket.Active()) return false;
  return socket.CanWrite(RealMs(static_cast<uint32_t>(std::max(0, FParameters.Timeout))));
}

uint8_t TConnectionIP::SendAll(platform::TBlockSocket& socket, const uint8_t* data, int64_t count) {
  if (count <= 0) return resSuccess;
  socket.SendTimeout = RealMs(static_cast<uint32_t>(std::max(0, FParameters.Timeout)));
  return socket.SendBuffer(data, static_cast<int>(count)) == count ? resSuccess : resFailure;
}

uint8_t TConnectionIP::ReadExactly(platform::TBlockSocket& socket, uint8_t* buffer, int32_t count, uint32_t start,
                                   uint32_t ms) {
  switch (platform::RecvExactly(socket, buffer, count, start, ms, &FStopping)) {
    case platform::TReadResult::Ok: return resSuccess;
    case platform::TReadResult::Stopped: return resStopped;
    default: return resTimeout;  // nothing complete in time, or the link closed
  }
}

uint8_t TConnectionIP::Recv(uint32_t ms) {
  platform::OutputDebugString("TConnectionIP.Recv");
  const uint32_t start = platform::GetTickCount();
  FBufferIn2.Reset(kFrameHeaderSize, 0);
  uint8_t result = ReadExactly(FDataSocket, FBufferIn2.Memory(), 1, start, ms);
  if (result != resSuccess) return result;
  if (FBufferIn2.Memory()[0] != kFrameStart) {
    // Raw data: taken as it came; it is no module payload.
    const int waiting = std::max(0, FDataSocket.WaitingData());
    FBufferIn2.SetSize(1 + waiting);
    const int got = waiting > 0 ? FDataSocket.RecvBufferEx(FBufferIn2.Memory() + 1, waiting, 10) : 0;
    FBufferIn2.SetSize(1 + std::max(0, got));
    FBufferIn.Clear();
    return resSuccess;
  }
  result = ReadExactly(FDataSocket, FBufferIn2.Memory() + 1, kFrameHeaderSize - 1, start, ms);
  if (result != resSuccess) {
    FBufferIn.Clear();
    return result;
  }
  const int32_t length = FramePayloadLength(FBufferIn2.Memory());
  if (length > kFrameMaxPayload) {
    // No frame boundary can be found after a bad length: drop what is pending.
    platform::OutputDebugString("TConnectionIP.Recv: declared payload too long: " + std::to_string(length));
    FDataSocket.Purge();
    FBufferIn.Clear();
    return resFailure;
  }
  const int32_t wire = FrameWireLength(FBufferIn2.Memory());
  FBufferIn2.SetSize(kFrameHeaderSize + wire);
  result = ReadExactly(FDataSocket, FBufferIn2.Memory() + kFrameHeaderSize, wire, start, ms);
  if (result != resSuccess) {
    FBufferIn.Clear();
    return result;
  }
  const uint8_t decoded = DecodeModuleFrame(FBufferIn2, FSessionKey, FRedact);
  if (decoded != resSuccess) {
    FBufferIn.Clear();
    return decoded;
  }
  const uint8_t* h = FBufferIn2.Memory();
  const int32_t baudIndex = h[8];
  if (baudIndex >= 0 && baudIndex < static_cast<int32_t>(kBaudTable.size())) {
    FParameters.BaudRate = GetBaudRate(baudIndex);
    WithManager([&](TConnectionManager& m) {
      if (m.FFoundBaudIndex == -1) m.FFoundBaudIndex = baudIndex;
    });
  }
  FBufferIn.Reset(length, 0);
  if (length > 0) std::copy_n(h + kFrameHeaderSize, length, FBufferIn.Memory());
  return resSuccess;
}

uint8_t TConnectionIP::SendFrame(uint8_t command, int32_t timeoutMs, uint8_t argument) {
  if (!SocketCanWrite(FDataSocket)) return resFailure;
  TFrameHeader header;
  header.Command = command;
  header.Argument = argument;
  header.Enciphered = EncryptionOn();
  header.KeepAlive = FKeepAliveOn != 0;
  header.Exchange2 = FExchangeType2 != 0;
  header.TimeoutMs = timeoutMs;
  BuildModuleFrame(FBufferOut2, FBufferOut.Memory(), FBufferOut.Size(), header);
  if (header.Enciphered) {
    DumpFrame("DECRYPT(IN)", FBufferOut2.Memory(), FBufferOut2.Size(), FRedact);
    CipherFrame(FBufferOut2, FSessionKey, true);
    DumpFrame("DECRYPT(OUT)", FBufferOut2.Memory(), FBufferOut2.Size(), FRedact);
  }
  return SendAll(FDataSocket, FBufferOut2.Memory(), FBufferOut2.Size());
}

uint8_t TConnectionIP::Transact(uint8_t command, int32_t timeoutMs, uint8_t argument) {
  const uint32_t start = platform::GetTickCount();
  FDataSocket.Purge();
  if (FStoredExchange != 3) {
    const uint8_t sent = SendFrame(command, timeoutMs, argument);
    if (sent != resSuccess) return sent;
  }
  // One deadline for the whole exchange: skipped status reports and bad
  // frames do not extend it.
  const uint32_t limit = static_cast<uint32_t>(std::max(0, FParameters.Timeout));
  bool malformed = false;
  uint8_t result = resFailure;
  for (;;) {
    const uint32_t spent = platform::TicksSince(start);
    result = Recv(spent < limit ? limit - spent : 0);
    if (result == resSuccess) {
      FRoundTrip = static_cast<int32_t>((static_cast<int64_t>(FRoundTrip) + platform::TicksSince(start)) / 2);
      if (FBufferIn.Size() > 0 && (FBufferIn.Memory()[0] & 0xF0) == 0xE0) continue;  // a status report
      break;
    }
    if (result != resFailure) break;
    malformed = true;
  }
  return result == resTimeout && malformed ? static_cast<uint8_t>(resFailure) : result;
}

uint8_t TConnectionIP::SerialPrefix() const {
  return FInfoIP.SerialNumber.Length() > 0 ? FInfoIP.SerialNumber.GetByte(0) : 0;
}

void TConnectionIP::Pause(uint32_t ms) {
  // The worker has no windows, so nothing waits to be dispatched; a stop ends the pause.
  platform::WaitForSingleObject(FAbortEvent, ms);
}

uint8_t TConnectionIP::OpenTransport() {
  if (!Trimmed(FParameters.TurnXorAddress.str()).empty()) return OpenTurnRelay();
  FDataSocket.ConnectTimeout = RealMs(static_cast<uint32_t>(std::max(0, FParameters.Timeout)));
  FDataSocket.Connect(FParameters.ModuleAddress.Text.str(), std::to_string(FParameters.Port));
  return resSuccess;
}

uint8_t TConnectionIP::JobConnect(bool reconnect) {
  if (FParameters.Medium == mdIPModule) {
    const uint8_t found = LookUpModule();
    if (found != resSuccess) return found;
  }
  FSocketError = 0;
  FDataSocket.OnStatus = [](platform::TBlockSocket&, platform::THookSocketReason, const std::string&) {};
  OpenTransport();
  if (FStopping) return resStopped;
  if (FSocketError) return reconnect ? uint8_t{resSocketError} : uint8_t{resTimeout};
  const uint8_t login = ModuleLogin();
  if (reconnect) {
    if (login == resSuccess)
      return IsRefusalFrame(FBufferIn.Memory(), FBufferIn.Size()) ? uint8_t{resRefusalFrame} : uint8_t{resSuccess};
    return static_cast<uint8_t>(login == resRefusalFrame ? resRefusalFrame : resLoginFailed);
  }
  if (login == resSuccess) {
    if (!KeepAliveModule(SerialPrefix())) {
      FOpen = 1;
      return resSuccess;
    }
    const uint8_t request = KeepAliveRequest();
    if (request != resSuccess) return request;
    Pause(2000);
    if (FStopping) return resStopped;
    if (StartKeepAlive() == resSuccess) FOpen = 1;
    Pause(2000);
    return FStopping ? resStopped : resSuccess;
  }
  if (login == resLoginRefused || login == resRefusalFrame) FOpen = 1;
  return login;
}

uint8_t TConnectionIP::JobLogin() {
  if (ModuleLogin() != resSuccess) return resLoginFailed;
  const uint8_t request = KeepAliveRequest();
  if (request == resSuccess && StartKeepAlive() == resSuccess) return resSuccess;
  return request;
}

uint8_t TConnectionIP::JobDisconnect() {
  if (!FOpen) return resSuccess;
  const uint8_t prefix = SerialPrefix();
  uint8_t result = resSuccess;
  if (FLoginRefused) {
    ModuleLogout();
  } else if (prefix == 0x70 || prefix == 0x71) {
    result = StopKeepAlive();
    if (result == resSuccess) ModuleLogout();
  } else {
    ModuleLogout();
  }
  CancelKeepAliveTimer();
  FDataSocket.CloseSocket();
  FControlSocket.CloseSocket();
  if (prefix == 0x7B)
    Pause(20000);
  else if (prefix == 0x7C)
    Pause(10000);
  FOpen = 0;
  FLoginRefused = 0;
  return result;
}

uint8_t TConnectionIP::ModuleLogin() {
  const std::string password = FParameters.Password.str().substr(0, 16);
  FSessionKey = PasswordKey(password);
  FBufferOut.Reset(static_cast<int64_t>(password.size()), 0);
  std::copy(password.begin(), password.end(), FBufferOut.Memory());
  FRedact = true;
  const uint8_t result = Transact(mcLogin, 1000, 2);
  FRedact = false;
  FBufferOut.Fill(0);  // no copy of the password stays behind
  FBufferOut.Clear();
  if (result != resSuccess) return result;
  if (FBufferIn.Size() <= 24) return resFailure;
  const uint8_t* r = FBufferIn.Memory();
  switch (r[0]) {
    case 0: break;
    case 1: return resInvalidPassword;
    case 2: return resConnectedToPcSoftware;
    case 3: return resConnectedViaWebPage;
    case 255: FLoginRefused = 1; return resLoginRefused;
    default: return resFailure;
  }
  FInfoIP.Name = std::string(reinterpret_cast<const char*>(r + 1), 16);
  FInfoIP.Version1.SetValue(r[17], r[18], 0);
  FInfoIP.Version2.SetValue(r[19], r[20], 0);
  FInfoIP.SerialNumber.SetValue(r + 21, 4);
  std::copy_n(r + 1, 16, FSessionKey.begin());
  Pause(500);
  if (FStopping) return resStopped;
  const int32_t saved = FParameters.Timeout;
  FParameters.Timeout = 2000;
  // A refusal sent right after the log-in is kept for Reconnect to see.
  if (Recv(2000) == resRefusalFrame) {
    FBufferIn.Reset(16, 0);
    std::copy(RefusalFrame().begin(), RefusalFrame().end(), FBufferIn.Memory());
  }
  FParameters.Timeout = saved;
  return resSuccess;
}

uint8_t TConnectionIP::ModuleLogout() {
  FBufferOut.Reset(16, 0);
  std::copy(FSessionKey.begin(), FSessionKey.end(), FBufferOut.Memory());
  FRedact = true;
  const uint8_t result = Transact(mcLogout, 1000, 0);
  FRedact = false;
  FBufferOut.Fill(0);
  FBufferOut.Clear();
  if (result != resSuccess) return result;
  return FBufferIn.Size() >= 1 && FBufferIn.Memory()[0] == 1 ? resSuccess : resFailure;
}

uint8_t TConnectionIP::KeepAliveRequest() {
  FBufferOut.Clear();
  const uint8_t result = Transact(mcKeepAliveRequest, 1000, 0);
  if (result != resSuccess) return result;
  if (FBufferIn.Size() < 1) return resFailure;
  switch (FBufferIn.Memory()[0]) {
    case 0: return resSuccess;
    case 1: return resConnectedViaWebPage;
    case 2: return resConnectedToPcSoftware;
    default: return resFailure;
  }
}

uint8_t TConnectionIP::StartKeepAlive() {
  FBufferOut.Clear();
  const uint8_t result = Transact(mcStartKeepAlive, 1000, 0);
  const bool on = result == resSuccess && FBufferIn.Size() >= 17 && FBufferIn.Memory()[0] == 1;
  FKeepAliveOn = on ? 1 : 0;
  if (result != resSuccess) return result;
  return on ? resSuccess : resFailure;
}

uint8_t TConnectionIP::StopKeepAlive() {
  FBufferOut.Clear();
  const uint8_t result = Transact(mcStopKeepAlive, 1000, 0);
  const bool off = result == resSuccess && FBufferIn.Size() >= 1 && FBufferIn.Memory()[0] == 1;
  FKeepAliveOn = off ? 0 : 1;
  if (result != resSuccess) return result;
  return off ? resSuccess : resFailure;
}

uint8_t TConnectionIP::SetBaudStep() {
  uint8_t code = 255;
  if (FParameters.BaudRate != 0) code = static_cast<uint8_t>(GetBaudRateIndex(FParameters.BaudRate));
  if (FBaudOverride == 1) {
    code = 131;
    FBaudOverride = 0;
  }
  FBufferOut.Reset(1, code);
  const uint8_t result = Transact(mcSetBaud, 1000, 0);
  if (result != resSuccess) return result;
  return FBufferIn.Size() >= 1 && FBufferIn.Memory()[0] == code ? resSuccess : resFailure;
}

uint8_t TConnectionIP::PassThroughSetup() {
  FBufferOut.Reset(static_cast<int64_t>(FSetupPayload.size()), 0);
  std::copy(FSetupPayload.begin(), FSetupPayload.end(), FBufferOut.Memory());
  const uint8_t result = Transact(mcPassThroughSetup, 1000, FSetupArgument);
  if (result != resSuccess) return result;
  return FBufferIn.Size() >= 1 && FBufferIn.Memory()[0] == FSetupWanted ? resSuccess : resFailure;
}

}  // namespace ostrel
