/*
 * Opens a COM port, sets its line and runs framed request and answer exchanges on it. A public
 * call claims the job slot through TJobCall, leaves its request in member fields and calls Run;
 * RunJob then reads those fields and picks the opening, a bare send or the retry loops. A retry
 * cycle drains the line, sends, reads the head and keeps reading until JudgeReply calls the reply
 * whole or refuses it. The port has to be connected and then given line settings before an
 * exchange is accepted. FStopping is looked at in each longer wait except the drain, so that a
 * stop can end a job early.
 */
#include "ostrel/firmware/serialconnection.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>

#include "ostrel/firmware/hostwindow.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace ostrel {

namespace {

// Signed 64-bit, so that comparisons with FTimeOut stay signed: a time-out that has dropped below
// zero counts as expired instead of turning into a huge unsigned value.
int64_t Since(uint32_t start) { return static_cast<int64_t>(platform::TicksSince(start)); }

// Blocks until ms have passed since startNs (virtual clock), or a stop.
void WaitSince(int64_t startNs, int64_t ms, std::initializer_list<platform::TWaitable*> stops,
               const std::function<bool()>& stopped) {
  // The loop goes by stopped() and the deadline, not by why a wait returned; an early wake-up only
  // leads to another wait.
  const platform::TDeadline end = platform::TDeadline::AtVirtualNs(startNs + ms * 1000000);
  while (!stopped() && !end.Expired()) platform::WaitStopOrDeadline(stops, end);
}

// An index outside the buffer reads as 0, so NoteShortHead needs no size check of its own.
uint8_t ByteAt(TComBuffer& b, int64_t i) { return i >= 0 && i < b.Size() ? b.Memory()[i] : 0; }

}  // namespace

void RegisterSerialConnection() {
  const TConnectionClass create = [] { return static_cast<TConnection*>(new TConnectionSerial()); };
  TConnectionManager::RegisterConnectionClass(mdSerial, create);
  TConnectionManager::RegisterConnectionClass(mdMultiSerial, create);
}

TConnectionSerial::TConnectionSerial() { FConnectionType = ctSerial; }

TConnectionSerial::~TConnectionSerial() { delete FPort.exchange(nullptr); }

// ---- caller side --------------------------------------------------------------------

uint8_t TConnectionSerial::Connect() {
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  // Set only once the slot is owned, and cleared after Run: RunJob tests it first and would
  // otherwise take the next exchange for another opening.
  FConnectRequest = 1;
  const uint8_t result = call.Run();
  FConnectRequest = 0;
  return result;
}

void TConnectionSerial::ApplySettings() {
  platform::TBlockSerial* port = FPort.load();
  if (!port) return;
  const TComParameters& p = FParameters;
  port->Config(p.BaudRate, p.DataBits, p.Parity, p.StopBits, p.SoftwareFlow != 0, p.HardwareFlow != 0);
  // StopBits is a code, not a count: 1 means 1.5 bits, 2 means 2, anything else 1. With 8 data
  // bits and code 0 at 9600 baud a character is 10 bits, about 1.04 ms. SendStep and Receive
  // derive their waits from this time.
  const double stop = p.StopBits == 1 ? 1.5 : p.StopBits == 2 ? 2.0 : 1.0;
  FCharTime = p.BaudRate > 0 ? static_cast<float>((1.0 + p.DataBits + stop) / p.BaudRate) : 0.0f;
  FConfigured = 1;
}

uint8_t TConnectionSerial::SetBaudRate() {
  if (!FPort.load()) return resNoPort;
  // The thread of a running exchange owns the port meanwhile.
  if (JobRunning() && !OnJobThread()) return resJobBusy;
  ApplySettings();
  return resSuccess;
}

uint8_t TConnectionSerial::TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs,
                                uint8_t exchangeType, uint8_t command) {
  return Exchange(send, receive, retries, timeoutMs, exchangeType, command, false, 0, 0);
}

uint8_t TConnectionSerial::TxRxSwitchBaud(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs,
                                          int32_t sendBaud, int32_t receiveBaud, uint8_t exchangeType,
                                          uint8_t command) {
  return Exchange(send, receive, retries, timeoutMs, exchangeType, command, true, sendBaud, receiveBaud);
}

uint8_t TConnectionSerial::Exchange(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs,
                                    uint8_t type, uint8_t command, bool switchBaud, int32_t sendBaud,
                                    int32_t receiveBaud) {
  // Port and settings are checked before the slot is claimed, the type after it. The exchange
  // fields are written only past all of these checks, so a refused call cannot disturb the fields
  // a running job is reading.
  platform::TBlockSerial* port = FPort.load();
  if (!port) return resNoPort;
  if (!FConfigured) return resNotConfigured;
  TJobCall call(*this);
  if (!call.Entered()) return call.Status();
  if (type == 0 || type > xtNone2) return resBadExchange;

  // The switch fields belong to this exchange only, so they are set once it owns the connection.
  FSwitchBaud = switchBaud ? 1 : 0;
  FSendBaud = sendBaud;
  FReceiveBaud = receiveBaud;
  FRetries = retries;
  FTimeOut = timeoutMs;
  // One and a half times the time-out, but at least a second: 400 ms gives 1000, 2000 ms gives
  // 3000.
  port->DeadlockTimeout = std::max<int32_t>(1000, timeoutMs + timeoutMs / 2);
  // Receive changes the line rate right after the send, so a switching exchange must first wait
  // until its characters have left at the old rate.
  FWaitSent = FSwitchBaud;
  FJob = type;
  FCommandByte = command;
  FCheckCommand = type == xtFixedNoCheck ? 0 : 1;

  if (send && send != &FBufferOut) FBufferOut.CopyFromStream(*send);
  // Starting from the present size matters for xtNone and xtNone2: no Reset happens for them, and
  // the previous answer stays in FBufferIn along with the previous result.
  int64_t size = FBufferIn.Size();
  FRule = ReplyRule(type, command, receive ? receive->Size() : FBufferIn.Size());
  FMarker = type == xtC9Variable1 ? 0xC9 : 0xA5;
  if (type == xtSend) {
    size = 0;
  } else if (type != xtNone && type != xtNone2) {
    // The first read takes the head (the whole answer of a fixed size).
    const TReplyStep head = JudgeReply(nullptr, 0, FRule);
    size = head.Verdict == TReplyVerdict::More ? head.Need : 0;
  }
  if (size != FBufferIn.Size()) FBufferIn.Reset(size, 0);
  // Kept apart from the buffer's size because the follow-up reads of a cycle resize FBufferIn; the
  // next cycle goes back to this head size.
  FAnswerSize = size;

  const uint8_t result = call.Run();
  // An empty answer leaves the caller's buffer as it was.
  if (result == resSuccess && FBufferIn.Size() > 0 && receive && receive != &FBufferIn)
    receive->CopyFromStream(FBufferIn);
  FSwitchBaud = 0;
  return result;
}

uint8_t TConnectionSerial::Abort() {
  if (!FPort.load()) return resSuccess;
  return AbortRunningJob();
}

void TConnectionSerial::FreePort() {
  // The pointer is set to null before the object is deleted. Callers hold the job slot or run
  // inside the job, so no exchange is using the port at this moment.
  std::lock_guard<std::mutex> g(FPortLock);
  delete FPort.exchange(nullptr);
  FConfigured = 0;
  FOpen = 0;
}

uint8_t TConnectionSerial::Disconnect() {
  if (!FPort.load()) return resSuccess;
  // The port must not go away under a running exchange: abort it first.
  for (;;) {
    TJobCall call(*this);  // held while the port is freed: no exchange can start meanwhile
    if (call.Status() != resJobBusy) {
      FreePort();
      return resSuccess;
    }
    // Another exchange may claim the slot between the abort and the next try, hence the loop.
    AbortRunningJob();
  }
}

void TConnectionSerial::StopComPortOpening() { FStopping = 1; }

// ---- worker side --------------------------------------------------------------------

uint8_t TConnectionSerial::RunJob() {
  // The opening comes before the port check because it starts without a port. The two types that
  // do nothing come before it as well, so they return the earlier result even when the port is
  // gone or a stop is set.
  if (FConnectRequest) return OpenPort();
  const uint8_t type = FJob;
  if (type == xtNone || type == xtNone2) return FResult;
  if (!FPort.load()) return resNoPort;
  if (FStopping) return resStopped;
  switch (type) {
    case xtSend: return SendStep();
    case xtIdentify: return IdentifyExchange();
    default: return RetryCycles(type);
  }
}

void TConnectionSerial::PostOpening(int32_t state, int32_t value) {
  const int32_t portNumber = FParameters.Port;
  // The manager's record holds the latest report; the host gets a copy of
  // this one, posted outside the manager's lock.
  TOpenComPort snapshot;
  const bool managed = WithManager([&](TConnectionManager& m) {
    TOpenComPort& record = m.FOpenComPort;
    if (record.Ports.empty()) record.Ports.resize(1);
    record.Ports[0] = portNumber;
    record.Value1 = state;
    record.Value2 = value;
    snapshot = record;
  });
  // Without a manager there is no record to copy, and nothing is posted.
  if (!managed) return;
  // The state goes in the high 16 bits and the value in the low 16: osAttempt with attempt 10
  // gives 0x0001000A.
  const platform::LPARAM lParam =
      static_cast<platform::LPARAM>((static_cast<uint32_t>(state) << 16) | (static_cast<uint32_t>(value) & 0xFFFF));
  PostOpenComPort(snapshot, lParam);
}

uint8_t TConnectionSerial::OpenPort() {
  if (FPort.load()) return resNotOpened;
  {
    std::lock_guard<std::mutex> g(FPortLock);
    auto* port = new platform::TBlockSerial();
    // The hook stores the latest reason in Tag, and that is how the loop below learns the outcome
    // of Connect.
    port->OnStatus = [](platform::TBlockSerial& sender, platform::THookSerialReason reason, const std::string&) {
      sender.Tag = static_cast<int>(reason);
    };
    FPort = port;
  }
  platform::TBlockSerial* port = FPort.load();
  PostOpening(osStarted, kOpenAttempts);
  const std::string name = "COM" + std::to_string(FParameters.Port);
  uint8_t result = resNotOpened;
  int32_t attempts = 0;
  do {
    // The pause comes before each attempt, the first included, so a fully failed opening takes at
    // least 200 x 100 ms = 20 s. A stop cuts the pause short.
    const int64_t start = platform::VirtualNowNs();
    bool stopped = false;
    WaitSince(start, kOpenPauseMs, {&FStopping.Event(), &FStopEvent},
              [this] { return FStopping != 0 || Terminated(); });
    stopped = FStopping != 0 || Terminated();
    if (stopped || FStopping || Terminated()) {
      result = resStopped;
      break;
    }
    ++attempts;
    // Cleared to a value set before each try, so that a reason left by an earlier attempt is not
    // taken for this one's.
    port->Tag = -1;
    port->Connect(name);
    if (port->Tag == static_cast<int>(platform::THookSerialReason::HR_Connect)) {
      FOpen = 1;
      result = resSuccess;
    } else {
      result = resNotOpened;
      if (attempts >= kOpenFirstReportedAttempt) PostOpening(osAttempt, attempts);
    }
  } while (attempts < kOpenAttempts && result != resSuccess && result != resStopped);
  // Every attempt tried, and the port is not there at all (its adapter was
  // unplugged): that is no valid port, not one another program holds.
  if (result == resNotOpened && port->LastError() == platform::ErrFileNotFound) result = resNoSuchPort;
  // Posted after success, failure and stop alike, so each osStarted is followed by an end report.
  PostOpening(osFinished, 0);
  // A port object left behind would make every later Connect fail without trying.
  if (result != resSuccess) FreePort();
  return result;
}

// Purges until the line stays quiet for a millisecond, because a late answer to an earlier request
// could still be arriving and would be read as the new one. A line still talking after FTimeOut
// makes the cycle fail before anything is sent.
uint8_t TConnectionSerial::Drain() {
  platform::TBlockSerial& port = *FPort.load();
  if (port.WaitingData() <= 0) return resSuccess;
  const uint32_t start = platform::GetTickCount();
  bool waiting = true;
  do {
    port.Purge();
    platform::Sleep(1);
    waiting = port.WaitingData() > 0;
  } while (waiting && Since(start) < FTimeOut);
  return waiting ? resFailure : resSuccess;
}

uint8_t TConnectionSerial::SendStep() {
  platform::TBlockSerial& port = *FPort.load();
  port.Purge();
  // FParameters.BaudRate tracks the rate now on the line. When sending at 9600 and receiving at
  // 115200, each sending cycle turns it back here and forward again in Receive.
  if (FSwitchBaud && FParameters.BaudRate != FSendBaud) {
    FParameters.BaudRate = FSendBaud;
    ApplySettings();
  }
  const int32_t count = static_cast<int32_t>(FBufferOut.Size());
  const int32_t written = count > 0 ? port.SendBuffer(FBufferOut.Memory(), count) : 0;
  if (FWaitSent) {
    // The wire time rounded up, at least 1 ms: 20 characters of 1.04 ms each give 21 ms.
    const int64_t ms = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(count * static_cast<double>(FCharTime) * 1000.0)));
    const int64_t start = platform::VirtualNowNs();
    WaitSince(start, ms, {&FStopping.Event()}, [this] { return FStopping != 0; });
    if (FStopping) return resStopped;
    // The wait is only an estimate, so bytes still queued after it count as a failure, as does a
    // short write.
    return port.SendingData() > 0 || written != count ? resFailure : resSuccess;
  }
  if (FStopping) return resStopped;
  return written == count ? resSuccess : resFailure;
}

uint8_t TConnectionSerial::Receive() {
  platform::TBlockSerial& port = *FPort.load();
  if (FSwitchBaud && FParameters.BaudRate != FReceiveBaud) {
    FParameters.BaudRate = FReceiveBaud;
    ApplySettings();
  }
  // The caller sizes FBufferIn beforehand; that size is the number of bytes waited for.
  const int64_t size = FBufferIn.Size();
  const uint32_t start = platform::GetTickCount();
  int64_t waiting = 0;
  for (;;) {
    waiting = port.WaitingData();
    const int64_t passed = Since(start);
    if (waiting >= size || FStopping || passed >= FTimeOut) break;
    const platform::TDeadline deadline(static_cast<uint32_t>(FTimeOut - passed));
    // With part of the answer here, the wait follows the missing characters: 10 of them at 1.04 ms
    // give about 10.4 ms, or less if the deadline comes first.
    if (waiting > 0) {
      // The rest is on its way: wait its wire time (at least 100 us), then look again.
      const double restNs = static_cast<double>(size - waiting) * static_cast<double>(FCharTime) * 1e9;
      const int64_t at = platform::VirtualNowNs() + std::max<int64_t>(100'000, static_cast<int64_t>(restNs));
      const platform::TDeadline rest = at < deadline.AtVirtualNs() ? platform::TDeadline::AtVirtualNs(at) : deadline;
      platform::WaitStopOrDeadline({&FStopping.Event()}, rest);
    } else if (platform::WaitReadable(port.Handle(), {&FStopping.Event()}, deadline) ==
               platform::TWaitEnd::Failed) {
      // A line that hung up polls readable for ever: wait out the time-out as before.
      platform::WaitStopOrDeadline({&FStopping.Event()}, deadline);
    }
  }
  FElapsed = static_cast<int32_t>(Since(start));
  if (FStopping) return resStopped;
  // Judged by the byte count, not the clock: an answer complete just as the time runs out is still
  // accepted.
  if (waiting < size) return resTimeout;
  if (size == 0) return resSuccess;
  // Takes exactly size bytes; any surplus stays in the port for the next read.
  const int got = port.RecvBufferEx(FBufferIn.Memory(), static_cast<int>(size), 1000);
  return got == size ? resSuccess : resTimeout;
}

void TConnectionSerial::NoteShortHead() {
  const uint8_t first = ByteAt(FBufferIn, 0);
  // Copied before this head can change the flag, so the rule sees only earlier cycles: the first
  // 0xDE head is judged with false, the head of the next cycle with true.
  FRule.AfterShortHead = FShortHead;
  if (first == FMarker) {
    FShortHead = false;
    return;
  }
  // A 0xDE head is kept for the later cycles of this exchange: their short
  // answer, too, is the 3 bytes after the head.
  if (first != 0xDE && !FShortHead) return;
  FShortHead = true;
  platform::OutputDebugString("TConnectionSerial.ProtocolA5Variable1: FBufferIn[0] = " + std::to_string(first));
  platform::OutputDebugString("TConnectionSerial.ProtocolA5Variable1: FBufferIn2[0] = " + std::to_string(0xDE));
}

// headTimeout is set only when the first read runs out of time. A time-out in a later read also
// returns resTimeout but leaves it false, and RetryCycles counts the two differently. Time spent
// on follow-up reads is taken off FTimeOut itself, which only Exchange sets again.
uint8_t TConnectionSerial::Cycle(uint8_t type, bool& headTimeout) {
  headTimeout = false;
  if (type != xtA5Receive) {
    uint8_t r = Drain();
    if (r != resSuccess) return r;
    r = SendStep();
    if (r != resSuccess) return r;
  }
  FBufferIn.Reset(FAnswerSize, 0);
  uint8_t r = Receive();
  if (r == resTimeout) headTimeout = true;
  if (r != resSuccess) return r;
  if ((type == xtA5Variable1 || type == xtC9Variable1) && FRule.ShortAnswers) NoteShortHead();
  // The reply as it grows, judged after each read by the rule every
  // connection applies: it tells how many bytes the answer needs in all.
  TComBuffer& reply = FBufferIn2;
  reply.CopyFromStream(FBufferIn);
  for (;;) {
    const TReplyStep step = JudgeReply(reply.Memory(), reply.Size(), FRule);
    if (step.Verdict == TReplyVerdict::Refused) return resFailure;
    if (step.Verdict == TReplyVerdict::Whole) {
      FBufferIn.Reset(step.Length, 0);
      if (step.Length > 0) std::copy_n(reply.Memory() + step.Start, step.Length, FBufferIn.Memory());
      return resSuccess;
    }
    // The rest: within what is left of the exchange's time.
    FTimeOut -= FElapsed;
    // Asks for the missing bytes only: 8 bytes held and 20 needed make a read of 12.
    FBufferIn.Reset(step.Need - reply.Size(), 0);
    r = Receive();
    if (r != resSuccess) return r;
    reply.Append(FBufferIn);
  }
}

uint8_t TConnectionSerial::RetryCycles(uint8_t type) {
  if (type == xtA5Variable1 || type == xtC9Variable1) {
    FBufferIn.Fill(0);
    FBufferIn2.Fill(0);
  }
  FShortHead = false;
  // Drained once, before the first cycle; the cycles of this type do not drain, so a frame
  // arriving between two of them is kept.
  if (type == xtA5Receive) Drain();
  // Two budgets run side by side: with FRetries 3 the loop ends at the third head time-out or the
  // fifteenth other failure. At least one cycle runs even with 0.
  int32_t countdown = FRetries * 5;
  int32_t timeouts = 0;
  uint8_t result = resFailure;
  do {
    bool headTimeout = false;
    result = Cycle(type, headTimeout);
    if (result == resSuccess || result == resStopped) break;
    if (headTimeout)
      ++timeouts;
    else
      --countdown;
  } while (timeouts < FRetries && countdown > 0);
  return result;
}

uint8_t TConnectionSerial::IdentifyExchange() {
  if (FRetries <= 0) FRetries = 1;  // 0 would never end
  uint8_t result = resFailure;
  for (;;) {
    bool headTimeout = false;
    result = Cycle(xtIdentify, headTimeout);
    if (result == resSuccess || result == resStopped) break;
    // Each failure costs one try, whatever its kind: 3 allows three cycles.
    if (--FRetries <= 0) break;
  }
  return result;
}

}  // namespace ostrel
