#include "ostrel/firmware/gprsconnection.h"

#include <algorithm>
#include <exception>
#include <string>

#include "ostrel/firmware/com.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/ipconnection.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/debug.h"
#include "platform/thread.h"

namespace ostrel {

namespace {

std::string Stamp() { return "[" + platform::TimeToStr(platform::Now()) + "] "; }

bool IsEventByte(uint8_t b) { return (b & 0xF0) == 0xE0; }

TConnectionGPRS* CurrentGPRS(TConnectionManager& manager) {
  TConnection* c = manager.GetConnection();
  return c && c->FConnectionType == ctGPRS ? dynamic_cast<TConnectionGPRS*>(c) : nullptr;
}

}  // namespace

void RegisterGPRSConnection() {
  TConnectionManager::RegisterConnectionClass(mdGPRSHost,
                                              [] { return static_cast<TConnection*>(new TConnectionGPRS()); });
}

TConnectionGPRS::TConnectionGPRS() {
  FConnectionType = ctGPRS;
  FResult = 0;
  FParameters.Timeout = static_cast<int32_t>(kReplyWaitMs);
  FSessionKey.fill(0);
  platform::OutputDebugString("TConnectionGPRS.Create: " + std::to_string(platform::GetCurrentThreadId()));
}

TConnectionGPRS::~TConnectionGPRS() = default;

// ---- the host's side --------------------------------------------------------------

void TConnectionGPRS::RetrieveDataToSend(TConnectionManager& manager, platform::TStream* stream) {
  std::lock_guard<platform::TCriticalSection> g(manager.Lock());
  TConnectionGPRS* c = CurrentGPRS(manager);
  if (!c || !stream) return;
  stream->Seek(0, platform::TSeekOrigin::soBeginning);
  std::lock_guard<std::mutex> h(c->FHostLock);
  if (c->FBufferOut.Size() > 0) stream->WriteBuffer(c->FBufferOut.Memory(), static_cast<int32_t>(c->FBufferOut.Size()));
}

bool TConnectionGPRS::PassDataReceived(TConnectionManager& manager, const uint8_t* data, int64_t size) {
  std::lock_guard<platform::TCriticalSection> g(manager.Lock());
  TConnectionGPRS* c = CurrentGPRS(manager);
  if (!c || (!data && size > 0)) return false;
  std::lock_guard<std::mutex> h(c->FHostLock);
  if (c->FDataReceived) {
    // The link has not read the earlier answer yet: this one waits behind it.
    if (c->FHostQueue.size() >= kHostQueueChunks || c->FHostQueued + size > kHostQueueBytes) {
      platform::OutputDebugString("UpdateQuillonPassingDataReceived: " + std::to_string(size) +
                                  " bytes refused, the link's queue is full (" +
                                  std::to_string(c->FHostQueue.size()) + " answers waiting)");
      return false;
    }
    c->FHostQueue.emplace_back(data, data + std::max<int64_t>(0, size));
    c->FHostQueued += size;
    return true;
  }
  c->FBufferIn.Reset(std::max<int64_t>(0, size), 0);
  if (size > 0) std::copy_n(data, size, c->FBufferIn.Memory());
  c->FDataReceived = 1;
  c->FWaitingCallBack = 0;
  c->FReplyEvent.Set();
  return true;
}

void TConnectionGPRS::NextHostChunk() {
  FDataReceived = 0;
  FReplyEvent.Reset();
  if (FHostQueue.empty()) return;
  std::vector<uint8_t> next = std::move(FHostQueue.front());
  FHostQueue.pop_front();
  FHostQueued -= static_cast<int64_t>(next.size());
  FBufferIn.Reset(static_cast<int64_t>(next.size()), 0);
  if (!next.empty()) std::copy(next.begin(), next.end(), FBufferIn.Memory());
  FDataReceived = 1;
  FWaitingCallBack = 0;
  FReplyEvent.Set();
}

// ---- caller side --------------------------------------------------------------------

uint8_t TConnectionGPRS::SetBaudRate() { return RunTask(tkSetBaud); }
uint8_t TConnectionGPRS::Disconnect() { return RunTask(tkDisconnect); }
uint8_t TConnectionGPRS::SendKeepAliveRequest() { return RunTask(tkKeepAlive); }

uint8_t TConnectionGPRS::TxRx(TComBuffer* send, TComBuffer* receive, int32_t, int32_t, uint8_t exchangeType,
                              uint8_t command) {
  const uint8_t result = RunExchange(send, exchangeType);
  if (result != resSuccess) return result;
  if (exchangeType == 2) return FBufferIn.Size() == 1 && FBufferIn.Memory()[0] == 0 ? resSuccess : resFailure;
  if (FBufferIn.Size() == 0) return resFailure;
  // The reply of this kind's rule, as on the line, or none.
  TComBuffer reply;
  reply.CopyFromStream(FBufferIn);
  if (!TakeReply(reply, exchangeType, command, receive ? receive->Size() : -1)) return resFailure;
  if (receive) receive->CopyFromStream(reply);
  return result;
}

uint8_t TConnectionGPRS::TxRxRaw(TComBuffer* send, TComBuffer* receive) {
  TJobCall call(*this);  // held, not run: nothing else hands a frame over meanwhile
  if (!call.Entered()) return call.Status();
  platform::OutputDebugString(Stamp() + "==TConnectionGPRS.TxRxRaw, BEGIN");
  uint8_t result = resFailure;
  try {
    TComBuffer data;
    if (send) data.CopyFromStream(*send);
    if (data.Size() > 0 && data.Memory()[0] == kFrameStart && Encrypted()) {
      if (data.Size() > 4) data.Memory()[4] |= kFlagEnciphered;
      TakeSessionKey();
      CipherFrame(data, FSessionKey, true);
    }
    const uint32_t start = platform::GetTickCount();
    SendViaQuillon(data);
    result = WaitReply(start);
    if (result == resSuccess && receive) receive->CopyFromStream(FBufferIn2);
  } catch (const std::exception& e) {
    platform::OutputDebugString(std::string("TConnectionGPRS.TxRxRaw: ") + e.what());
  }
  platform::OutputDebugString(Stamp() + "==TConnectionGPRS.TxRxRaw, END");
  return result;
}

uint8_t TConnectionGPRS::SendRaw(TComBuffer* buffer) {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  if (Encrypted()) TakeSessionKey();
  TComBuffer data;
  if (buffer) data.CopyFromStream(*buffer);
  return SendViaQuillon(data);
}

uint8_t TConnectionGPRS::Abort() {
  FStopping = 1;
  FAbortEvent.Set();
  return AbortRunningJob();
}

uint8_t TConnectionGPRS::Send_ModuleCallBackRequest() {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  const TComParameters& p = FParameters;
  const uint32_t a = p.CallbackAddress.Address;  // first octet in the low byte
  TComBuffer frame(16);
  uint8_t* f = frame.Memory();
  f[0] = 0xDE;
  f[3] = 16;
  f[7] = 4;
  f[8] = static_cast<uint8_t>(a >> 24);
  f[9] = static_cast<uint8_t>(a >> 16);
  f[10] = static_cast<uint8_t>(a >> 8);
  f[11] = static_cast<uint8_t>(a);
  f[12] = static_cast<uint8_t>(p.CallbackPort);
  f[13] = static_cast<uint8_t>(p.CallbackPort >> 8);
  const uint16_t crc = Crc16(f, 14);
  f[14] = static_cast<uint8_t>(crc);
  f[15] = static_cast<uint8_t>(crc >> 8);
  platform::OutputDebugString("TConnectionGPRS.Send_ModuleCallBackRequest: BufferOut.Size: 16");
  FBufferOut2.CopyFromStream(frame);
  if (Encrypted()) {
    TakeSessionKey();
    CipherFrame(FBufferOut2, FSessionKey, true);  // one header block: nothing to encipher
  }
  return SendViaQuillon(FBufferOut2);
}

// ---- worker side --------------------------------------------------------------------

uint8_t TConnectionGPRS::RunJob() {
  const int32_t task = FTask;
  platform::OutputDebugString("==================== ConnectionGPRS Process Task: " + std::to_string(task) +
                              " ====================");
  uint8_t result = resFailure;
  try {
    if (FStopping) {
      result = resStopped;
    } else {
      switch (task) {
        case tkSetBaud: result = JobSetBaud(); break;
        case tkPassThrough: result = SendReceive(mcPassThrough, 0, 1000); break;
        case tkDisconnect: result = JobDisconnect(); break;
        case tkPassThroughSetup:
          FBufferOut.Reset(static_cast<int64_t>(FSetupPayload.size()), 0);
          std::copy(FSetupPayload.begin(), FSetupPayload.end(), FBufferOut.Memory());
          result = OneByteCommand(mcPassThroughSetup, FSetupArgument, FSetupWanted);
          break;
        case tkKeepAlive: result = KeepAliveRequest(); break;
        default: break;
      }
    }
  } catch (const std::exception& e) {
    WorkerException(e.what());
    result = resFailure;
  }
  platform::OutputDebugString("==================== ConnectionGPRS AFter Process Task: " + std::to_string(task) +
                              " ====================");
  if (FStopping) {
    platform::OutputDebugString("==================== ConnectionGPRS AFter Process FStopping, brfore CloseMedium ");
    CloseMedium();
  }
  FTask = tkNone;
  return result;
}

void TConnectionGPRS::HostDataArrived() { platform::OutputDebugString("==================== GPRS Dummy ===================="); }

void TConnectionGPRS::KeepAlivePass() {
  platform::OutputDebugString("============ GPRS Keep Alive ============");
  if (FStopping) return;
  bool enabled = false;
  bool awaiting = false;
  WithManager([&](TConnectionManager& m) {
    enabled = m.FKeepAliveEnabled != 0;
    if (TConnection* c = m.GetConnection()) awaiting = c->FWaitingCallBack != 0;
  });
  const std::string stamp = "[" + platform::FormatDateTime("yyyy/mm/dd hh:nn:ss", platform::Now()) + "] : ";
  if (!enabled) {
    platform::OutputDebugString(stamp + "============ GPRS Keep Alive NOT Enabled============");
    return;
  }
  platform::OutputDebugString(stamp + "============ GPRS Keep Alive Enabled============");
  // A caller's raw exchange holds the link; its answer must not be taken here.
  if (awaiting || JobRunning()) return;
  platform::OutputDebugString(stamp + "============ GPRS Keep Alive Send before SendKeepAliveRequest ============");
  KeepAliveRequest();
  platform::OutputDebugString(stamp + "============ GPRS Keep Alive After SendKeepAliveRequest ============");
}

bool TConnectionGPRS::Encrypted() { return ModuleLinkEncrypted(*this); }

void TConnectionGPRS::TakeSessionKey() {
  if (FKeyTaken) return;
  std::array<char, TIPModuleInfoObject::TextSize> text{};
  WithManager([&](TConnectionManager& m) { text = m.FIPModuleInfo.Text; });
  std::copy(text.begin(), text.end(), FSessionKey.begin());
  FKeyTaken = 1;
}

void TConnectionGPRS::Pause(uint32_t ms) { platform::WaitForSingleObject(FAbortEvent, ms); }

uint8_t TConnectionGPRS::SendViaQuillon(const TComBuffer& frame) {
  if (FStopping) return resStopped;
  WithManager([](TConnectionManager& m) {
    if (TConnection* c = m.GetConnection()) c->FWaitingCallBack = 1;
  });
  SetJobEvent(jeHostData, true);
  {
    std::lock_guard<std::mutex> h(FHostLock);
    FBufferOut.CopyFromStream(const_cast<TComBuffer&>(frame));
    // Cleared before the hand-over: the host may answer inside its handler.
    // Answers still waiting belong to an earlier exchange: never read as this one's.
    if (!FHostQueue.empty())
      platform::OutputDebugString("TConnectionGPRS: " + std::to_string(FHostQueue.size()) +
                                  " unread answers of the earlier exchange dropped");
    FHostQueue.clear();
    FHostQueued = 0;
    FDataReceived = 0;
    FReplyEvent.Reset();
  }
  const platform::HWND host = HostWindow();
  // Sent and waited for, in slices: a stop gives up on a hand-over that the
  // host has not started on (such a message is withdrawn, never handled
  // later), so a stop that waits for this job on the host's thread ends it.
  while (host && !FStopping) {
    if (platform::SendMessageTimeout(host, WM_QUILLON_RETRIEVING_DATA_TO_SEND, FSendFlag, 0, platform::SMTO_NORMAL,
                                     kHandOverSliceMs, nullptr))
      break;
    if (!platform::IsWindow(host)) break;
  }
  platform::OutputDebugString(
      Stamp() + "========== GPRS SendViaQuillon =========AfterPost WM_QUILLON_RETRIEVING_DATA_TO_SEND to handle:" +
      std::to_string(static_cast<uint64_t>(host)));
  return resSuccess;
}

uint8_t TConnectionGPRS::WaitReply(uint32_t start) {
  for (;;) {
    platform::TWaitable* const handles[2] = {&FReplyEvent, &FAbortEvent};
    const uint32_t spent = platform::TicksSince(start);
    const uint32_t w = spent >= kReplyWaitMs ? platform::WAIT_TIMEOUT
                                             : platform::WaitForMultipleObjects(2, handles, false, kReplyWaitMs - spent);
    if (FStopping) {
      FWaitingCallBack = 0;  // nothing waits for the host any more
      return resStopped;
    }
    if (w == platform::WAIT_TIMEOUT) {
      platform::OutputDebugString("Acknowledged Data Packet");
      return resTimeout;
    }
    std::unique_lock<std::mutex> h(FHostLock);
    if (!FDataReceived) continue;
    if (FBufferIn.Size() == 0) {
      platform::OutputDebugString("FBufferIn = NULL");
      return resFailure;
    }
    FBufferIn2.CopyFromStream(FBufferIn);
    const int64_t size = FBufferIn2.Size();
    const uint8_t* d = FBufferIn2.Memory();
    const auto nextAnswer = [&] {
      // An event of the communicator: wait on for the answer, same budget.
      platform::OutputDebugString("Received An Event");
      NextHostChunk();
    };
    if (d[0] != kFrameStart) {
      if (size == 37 && IsEventByte(d[0])) {
        nextAnswer();
        continue;
      }
      return resSuccess;  // raw data, as received
    }
    h.unlock();
    if (size < kFrameHeaderSize || FramePayloadLength(d) > kFrameMaxPayload ||
        size < kFrameHeaderSize + FrameWireLength(d)) {
      FBufferIn.Clear();
      return resFailure;
    }
    FBufferIn2.SetSize(kFrameHeaderSize + FrameWireLength(FBufferIn2.Memory()));
    if (Encrypted()) TakeSessionKey();
    const uint8_t decoded = DecodeModuleFrame(FBufferIn2, FSessionKey, false);
    d = FBufferIn2.Memory();
    if (decoded == resRefusalFrame) {
      FConnectState = resRefusalFrame;
      return resRefusalFrame;
    }
    if ((size == 53 || size == 64) && IsEventByte(d[16])) {
      h.lock();
      nextAnswer();
      continue;
    }
    if (decoded != resSuccess) {
      FBufferIn.Clear();
      return resFailure;
    }
    const int32_t length = FramePayloadLength(d);
    const int32_t baudIndex = d[8];
    if (baudIndex < static_cast<int32_t>(kBaudTable.size())) {
      FParameters.BaudRate = GetBaudRate(baudIndex);
      WithManager([&](TConnectionManager& m) {
        if (m.FFoundBaudIndex == -1) m.FFoundBaudIndex = baudIndex;
      });
    }
    h.lock();
    FBufferIn.Reset(length, 0);
    if (length > 0) std::copy_n(d + kFrameHeaderSize, length, FBufferIn.Memory());
    return resSuccess;
  }
}

uint8_t TConnectionGPRS::SendReceive(uint8_t command, uint8_t argument, int32_t timeoutMs) {
  platform::OutputDebugString(Stamp() + "TConnectionGPRS.SendReceive BEGIN");
  const uint32_t start = platform::GetTickCount();
  if (FStoredExchange != 3) {
    TFrameHeader header;
    header.Command = command;
    header.Argument = argument;
    header.Enciphered = Encrypted();
    header.Exchange2 = FExchangeType2 != 0;
    header.TimeoutMs = timeoutMs;
    BuildModuleFrame(FBufferOut2, FBufferOut.Memory(), FBufferOut.Size(), header);
    if (header.Enciphered) {
      TakeSessionKey();
      CipherFrame(FBufferOut2, FSessionKey, true);
    }
    SendViaQuillon(FBufferOut2);
  }
  // One budget for the whole exchange: event frames and status reports do not extend it.
  uint8_t result = resFailure;
  bool failed = false;
  for (;;) {
    result = WaitReply(start);
    if (result == resSuccess) {
      FRoundTrip = static_cast<int32_t>((static_cast<int64_t>(FRoundTrip) + platform::TicksSince(start)) / 2);
      std::lock_guard<std::mutex> h(FHostLock);
      if (FBufferIn.Size() > 0 && IsEventByte(FBufferIn.Memory()[0])) {
        NextHostChunk();  // a status report: wait on
        continue;
      }
      break;
    }
    if (result != resFailure) break;
    failed = true;
    std::lock_guard<std::mutex> h(FHostLock);
    NextHostChunk();
  }
  platform::OutputDebugString(Stamp() + "TConnectionGPRS.SendReceive END");
  return result == resTimeout && failed ? uint8_t{resFailure} : result;
}

uint8_t TConnectionGPRS::OneByteCommand(uint8_t command, uint8_t argument, uint8_t wanted) {
  const uint8_t result = SendReceive(command, argument, 1000);
  if (result != resSuccess) return result;
  return FBufferIn.Size() == 1 && FBufferIn.Memory()[0] == wanted ? resSuccess : resFailure;
}

uint8_t TConnectionGPRS::KeepAliveRequest() {
  if (FConnectState == resRefusalFrame) FSendFlag = 1;
  FBufferOut.Clear();
  uint8_t result = SendReceive(mcKeepAliveRequest, 0, 1000);
  if (FScanDuringCallBack || FProgDuringCallBack) {
    const platform::UINT message = FScanDuringCallBack ? WM_GPRS_RESTART_SCAN : WM_GPRS_RESTART_TRANSFER;
    if (const platform::HWND host = HostWindow()) platform::PostMessage(host, message, 0, 0);
  } else if (result == resSuccess) {
    if (FBufferIn.Size() != 1)
      result = resFailure;
    else
      switch (FBufferIn.Memory()[0]) {
        case 0: result = resSuccess; break;
        case 1: result = resConnectedViaWebPage; break;
        case 2: result = resConnectedToPcSoftware; break;
        default: result = resFailure; break;
      }
  }
  FScanDuringCallBack = 0;
  FProgDuringCallBack = 0;
  return result;
}

uint8_t TConnectionGPRS::JobSetBaud() {
  Pause(1000);
  if (FStopping) return resStopped;
  uint8_t code = 255;
  if (FParameters.BaudRate != 0) code = static_cast<uint8_t>(GetBaudRateIndex(FParameters.BaudRate));
  if (FBaudOverride == 1) {
    code = 131;
    FBaudOverride = 0;
  }
  FBufferOut.Reset(1, code);
  return OneByteCommand(mcSetBaud, 0, code);
}

uint8_t TConnectionGPRS::JobDisconnect() {
  if (!FOpen) return resSuccess;
  const uint8_t prefix = FInfoIP.SerialNumber.Length() > 0 ? FInfoIP.SerialNumber.GetByte(0) : 0;
  uint8_t result = resSuccess;
  bool logOut = true;
  if (prefix == 0x70 || prefix == 0x71) {
    FBufferOut.Clear();
    result = OneByteCommand(mcStopKeepAlive, 0, 1);
    logOut = result == resSuccess;
  }
  if (logOut) {
    TakeSessionKey();
    FBufferOut.Reset(16, 0);
    std::copy(FSessionKey.begin(), FSessionKey.end(), FBufferOut.Memory());
    OneByteCommand(mcLogout, 0, 1);
    FBufferOut.Fill(0);
    FBufferOut.Clear();
  }
  FOpen = 0;
  return result;
}

}  // namespace ostrel
