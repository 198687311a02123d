#include "netmoor/core/channel_serial.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/exception.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kListedRates[] = {110,    300,    600,     1200,    2400,    4800,    9600,
                                     14400,  19200,  38400,   56000,   57600,   115200,  128000,
                                     230400, 256000, 460800,  500000,  576000,  921600,  1000000,
                                     1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

[[noreturn]] void RaiseComState(int32_t code) {
  throw platform::EOSError("Unable to set com state: " + std::to_string(code), code);
}

}  // namespace

bool IsListedBaudRate(uint32_t rate) {
  return std::find(std::begin(kListedRates), std::end(kListedRates), rate) != std::end(kListedRates);
}

uint32_t ComputeMSPerByte(uint32_t baudRate, uint8_t byteSize, uint8_t stopBits) {
  if (baudRate == 0) return 5;
  double bits = byteSize;
  bits += stopBits == 1 ? 1.5 : stopBits == 2 ? 2.0 : 1.0;
  const double perByte = 1000.0 / (static_cast<double>(baudRate) / bits);
  const auto ms = static_cast<uint32_t>(std::nearbyint(perByte)) + 20;  // halves go to the even one
  return std::max<uint32_t>(ms, 5);
}

// ---- Wrapper ----------------------------------------------------------------

void TKvChannelSerialWrapper::SetDefaults() {
  PortNumber = 1;
  BaudRate = 9600;
  ByteSize = 8;
  Parity = 0;
  StopBits = 0;
  NonBlockingRead = false;
  FlowControl = 0;
  OutQueueSize = 2048;
  InQueueSize = 2048;
  DtrControl = 1;
}

int32_t TKvChannelSerialWrapper::Open() {
  Close();
  FPort.Connect("COM" + std::to_string(PortNumber));
  if (!FPort.InstanceActive()) {
    DoOnError(static_cast<uint32_t>(FPort.LastError()), "Open failed");
    return static_cast<int32_t>(platform::E_FAIL);
  }
  try {
    SetupState();
  } catch (...) {
    Close();
    throw;
  }
  if (OnOpen) OnOpen(*this);
  return 0;
}

int32_t TKvChannelSerialWrapper::Close() {
  if (FPort.InstanceActive()) {
    FPort.Purge();
    FPort.CloseSocket();
    if (OnClose) OnClose(*this);
  }
  return 0;
}

int32_t TKvChannelSerialWrapper::ApplyState() {
  // An unlisted rate would leave the line without one: refused as a bad setting.
  if (!IsListedBaudRate(BaudRate)) return platform::ErrInvalidParameter;
  static constexpr char kParity[] = {'N', 'O', 'E', 'M', 'S'};
  const char parity = Parity <= 4 ? kParity[Parity] : 'N';
  const int stop = StopBits <= 2 ? StopBits : 0;
  FPort.Config(static_cast<int>(BaudRate), ByteSize, parity, stop, FlowControl == 2, FlowControl == 1);
  return FPort.LastError();
}

void TKvChannelSerialWrapper::SetupState() {
  std::lock_guard g(LineLock);
  if (!IsOpen()) return;
  DtrControl = 1;
  int32_t code = ApplyState();
  if (code != 0 && code != platform::ErrInvalidParameter) {
    // The handle may have gone bad: open it again once.
    FPort.CloseSocket();
    FPort.Connect("COM" + std::to_string(PortNumber));
    if (!FPort.InstanceActive()) RaiseComState(FPort.LastError());
    DebugLog(kChannelTrace, "HANDLE RECREATED");
    code = ApplyState();
  }
  if (code != 0) RaiseComState(code);
  DebugLogFmt(kChannelTrace, "DCB.BaudRate: %d", BaudRate);
  DebugLogFmt(kChannelTrace, "DCB.ByteSize: %d", ByteSize);
  DebugLogFmt(kChannelTrace, "DCB.Parity: %d", Parity);
  DebugLogFmt(kChannelTrace, "DCB.StopBits: %d", StopBits);
  SetupTimeouts();
}

bool TKvChannelSerialWrapper::SetupTimeouts() {
  if (NonBlockingRead) {
    FReadInterval = 0xFFFFFFFFu;
    FReadMultiplier = FReadConstant = FWriteMultiplier = FWriteConstant = 0;
  } else {
    const uint32_t ms = ComputeMSPerByte(BaudRate, ByteSize, StopBits);
    DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.SetupTimeouts: Computed MSPerByte = %d", ms);
    FReadInterval = FReadMultiplier = FReadConstant = ms;
    FWriteMultiplier = FWriteConstant = ms + 20;
  }
  return IsOpen();
}

bool TKvChannelSerialWrapper::SetRTS(bool on) {
  DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.SetRTS(%s)", on ? "True" : "False");
  return IsOpen() && FPort.SetRTS(on);
}

bool TKvChannelSerialWrapper::SetDTR(bool on) {
  DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.SetDTR(%s)", on ? "True" : "False");
  return IsOpen() && FPort.SetDTR(on);
}

void TKvChannelSerialWrapper::ClearState() {
  if (!IsOpen()) return;
  DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.ClearState: lErrors = %0.8x, lComStat = <RX = %d, TX = %d>",
              FPort.LastError(), FPort.WaitingData(), FPort.SendingData());
}

int32_t TKvChannelSerialWrapper::BytesInQueue() { return IsOpen() ? std::max(FPort.WaitingData(), 0) : 0; }

int32_t TKvChannelSerialWrapper::Write(const void* buffer, int32_t count, bool wait, uint32_t timeout) {
  DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.Write(Count = %d, Timeout = %d, Wait = %s)", count, timeout,
              wait ? "True" : "False");
  if (!IsOpen()) {
    DebugLog(kChannelTrace, "TKvChannelSerialWrapper.Write: Not Connected!");
    return 0;
  }
  if (count <= 0) return 0;
  std::lock_guard g(LineLock);
  ClearState();
  // The line's write time-outs bound the wait, as does the caller's.
  const uint64_t bound = static_cast<uint64_t>(FWriteMultiplier) * static_cast<uint64_t>(count) + FWriteConstant;
  FPort.DeadlockTimeout = static_cast<int>(std::min<uint64_t>({bound ? bound : timeout, timeout, 0x7FFFFFFF}));
  const int written = FPort.SendBuffer(buffer, count);
  if (written < count && FPort.LastError() != 0 && FPort.LastError() != platform::ErrSerialTimeout) {
    DoOnError(static_cast<uint32_t>(FPort.LastError()), "WriteFile Failed");
    return 0;
  }
  if (written < count)
    DebugLogFmt(kChannelTrace,
                "TKvChannelSerialWrapper.Write: GetOverlappedResult Succeeded but not all bytes were written(%d < %d)",
                written, count);
  return written;
}

int32_t TKvChannelSerialWrapper::Read(void* buffer, int32_t count, bool, uint32_t timeout) {
  if (!IsOpen() || count <= 0) return 0;
  ClearState();
  int got;
  if (NonBlockingRead) {
    got = FPort.RecvBuffer(buffer, count);
  } else {
    uint64_t bound;
    {
      std::lock_guard g(LineLock);
      bound = static_cast<uint64_t>(FReadMultiplier) * static_cast<uint64_t>(count) + FReadConstant;
    }
    got = FPort.RecvBufferEx(buffer, count, static_cast<int>(std::min<uint64_t>({bound, timeout, 0x7FFFFFFF})));
  }
  const int32_t code = FPort.LastError();
  if (got <= 0 && code != 0 && code != platform::ErrSerialTimeout) {
    DoOnError(static_cast<uint32_t>(code), "ReadFile Failed");
    return 0;
  }
  return std::max(got, 0);
}

void TKvChannelSerialWrapper::DoOnError(uint32_t code, const std::string& text) {
  DebugLogFmt(kChannelTrace, "TKvChannelSerialWrapper.DoOnError: %s, GetLastError = %d, %s", text, code,
              FPort.LastErrorDesc());
  if (OnError) OnError(*this, code);
}

// ---- Channel ----------------------------------------------------------------

TKvChannelSerial::TKvChannelSerial(std::string name)
    : TKvChannel(std::move(name)),
      FWrapper(std::make_unique<TKvChannelSerialWrapper>()),
      FDropDTRTimer(std::make_unique<TKvWaitableTimer>()) {
  NoWriteChaining = false;
  Reading = false;
  FWrapper->NonBlockingRead = false;
  FWrapper->OnError = [this](TKvChannelSerialWrapper&, uint32_t code) {
    LastError = code;
    if (OnError) OnError(*this, code);
  };
}

TKvChannelSerial::~TKvChannelSerial() {
  Terminate();
  StopThread();
}

void TKvChannelSerial::SetBaudRate(uint32_t value) {
  std::lock_guard g(FWrapper->LineLock);
  FWrapper->BaudRate = value;
  if (FWrapper->IsOpen()) FWrapper->SetupState();
}

int32_t TKvChannelSerial::GetBytesAvailable() { return FWrapper ? FWrapper->BytesInQueue() : 0; }

intptr_t TKvChannelSerial::GetHandle() { return FWrapper ? FWrapper->Handle() : -1; }

void TKvChannelSerial::SetFilter(TKvChannelFilter* filter) {
  TKvChannel::SetFilter(filter);
  if (FFilter) FFilter->ChannelType = FilterType();
}

bool TKvChannelSerial::PollWriteDone() {
  if (UseInterCommandDelay) (void)FWriteDoneEvent.IsSet();
  return true;
}

bool TKvChannelSerial::ExecuteConnect() {
  DebugLogFmt(kChannelTrace, "%s.ExecuteConnect.Enter", FName);
  uint32_t code = 0;
  try {
    if (FWrapper->Open() == 0) {
      FConnectedEvent.Set();
      if (OnConnected) OnConnected(*this);
    } else {
      LastError = static_cast<uint32_t>(FWrapper->Port().LastError());
      code = E_CN_CHNL_CONNECT_FAILED;
    }
  } catch (const std::exception& e) {
    // The line could not be set: the port is closed again and the connect fails.
    DebugLogException(e, FName + ".Execute");
    FWrapper->Close();
    FConnectedEvent.Reset();
    const auto* os = dynamic_cast<const platform::EOSError*>(&e);
    LastError = static_cast<uint32_t>(os ? os->ErrorCode() : platform::ErrGenFailure);
    code = E_CN_CHNL_CONNECT_FAILED;
  }
  if (code && OnConnectFailed) OnConnectFailed(*this, code);
  FConnectRequestEvent.Reset();
  if (IsConnected()) FWrapper->SetDTR(true);
  DebugLogFmt(kChannelTrace, "%s.ExecuteConnect.Leave", FName);
  return IsConnected();
}

bool TKvChannelSerial::ExecuteDisconnect() {
  DebugLogFmt(kChannelTrace, "%s.ExecuteDisconnect.Enter", FName);
  FWrapper->Close();
  FConnectedEvent.Reset();
  FConnectRequestEvent.Reset();
  FDisconnectRequestEvent.Reset();
  if (OnDisconnected) OnDisconnected(*this);
  DebugLogFmt(kChannelTrace, "%s.ExecuteDisconnect.Leave", FName);
  return true;
}

bool TKvChannelSerial::ExecuteEvents(uint32_t mask) {
  if (!IsConnected()) return false;
  std::string names;
  if (mask & EV_RXCHAR) names = "EV_RXCHAR";
  if (mask & EV_TXEMPTY) names += names.empty() ? "EV_TXEMPTY" : " + EV_TXEMPTY";
  DebugLogFmt(kChannelTrace, "%s.ExecuteEvents: FLAGS = [%s]", FName, names);
  if (mask & EV_RXCHAR) ExecuteRead();
  return true;
}

bool TKvChannelSerial::ExecuteRead() {
  Reading = true;
  while (Reading) {
    const int32_t available = FWrapper->BytesInQueue();
    if (available == 0) {
      Reading = false;
      DebugLogFmt(kChannelTrace, "%s.ExecuteRead: lAvailable = %d bytes, nothing to do", FName, available);
      break;
    }
    auto stream = std::make_unique<platform::TMemoryStream>();
    stream->SetSize(available);
    BeforeExecuteRead();
    const int32_t received = FWrapper->Read(stream->Memory(), available, true, 2500);
    stream->SetPosition(0);
    if (received < available) {
      DebugLogFmt(kChannelTrace, "%s.ExecuteRead: lReceived(%d bytes) <> lAvailable(%d bytes), adjusting packet",
                  FName, received, available);
      stream->SetSize(received);
    }
    DebugLogStream(kChannelDump, stream.get(), FName + ".ExecuteRead");
    AfterExecuteRead(stream.get());
    if (received <= 0) {
      Reading = false;
      break;
    }
    Reading = ProcessRead(stream.get());
  }
  Reading = false;
  return true;
}

bool TKvChannelSerial::ExecuteWrite(bool force) {
  DebugLogFmt(kChannelTrace, "%s.ExecuteWrite.Enter", FName);
  if (!FWrapper || !IsConnected() || Reading) return false;
  if (!force && FQueueStreamTX.Count() == 0) return false;
  FWriteDoneEvent.Reset();
  bool all = false;
  DebugLogFmt(kChannelTrace, "%s.ExecuteWrite: QueueStreamTX.Count = %d", FName, FQueueStreamTX.Count());
  std::unique_ptr<platform::TMemoryStream> stream(FQueueStreamTX.Pop());
  DebugLogFmt(kChannelTrace, "%s.ExecuteWrite: QueueStreamTX.Count = %d", FName, FQueueStreamTX.Count());
  if (stream) {
    const TKvRedactDumps redact(IsRedactedPacket(stream.get()));
    DebugLogStream(kChannelDump, stream.get(), FName + ".ExecuteWrite");
    BeforeExecuteWrite(stream.get());
    const auto size = static_cast<int32_t>(stream->Size());
    const int32_t written = FWrapper->Write(stream->Memory(), size, true, 15360);
    AfterExecuteWrite(stream.get(), 0);
    if (OnTransmit) OnTransmit(*this, size);
    if (OnWriteResult) OnWriteResult(*this, size - written);
    all = written == size;
  }
  FWriteDoneEvent.Set();
  return all;
}

void TKvChannelSerial::HandleTransportEvent() { ExecuteEvents(EV_RXCHAR); }

void TKvChannelSerial::HandleExtraEvent() {
  FDropDTRTimer->Stop();
  FWrapper->SetDTR(false);
  FTerminateEvent.WaitFor(2500);  // cut short by a stop
  FWrapper->SetDTR(true);
}

void TKvChannelSerial::Execute() {
  DebugLogFmt(kChannelTrace, "%s.Execute: Thread Started", FName);
  RunLoop(&FWrapper->Port().RxCharEvent(), 10, FDropDTRTimer->HandlePtr());
  try {
    ExecuteDisconnect();
  } catch (const std::exception& e) {
    DebugLogException(e, FName + ".Execute");
  }
  LoopEnded();
}

}  // namespace netmoor
