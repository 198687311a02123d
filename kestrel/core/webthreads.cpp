#include "kestrel/core/webthreads.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "kestrel/core/upgradeserver.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace kestrel {

using platform::LPARAM;
using platform::WPARAM;

uint8_t WebStatusOfMessage(UINT message) {
  switch (message) {
    case WM_SOCKET_CONNECTED:
    case WM_SOCKET_SENT:
    case WM_SOCKET_RECEIVED:
    case WM_FTP_STEP_DONE:
      return kWebSuccess;
    case WM_SOCKET_CONNECT_FAILED:
      return kWebConnectError;
    case WM_SOCKET_SEND_FAILED:
      return kWebSendError;
    case WM_SOCKET_RECEIVED_SHORT:
      return kWebReceivedShort;
    case WM_SOCKET_RECEIVE_FAILED:
      return kWebTimedOut;
    case WM_FTP_STEP_FAILED:
      return kWebStepFailed;
    default:
      return 0;
  }
}

// ---- TMemoryStreamWeb -----------------------------------------------------------

uint8_t TMemoryStreamWeb::GetByte(int64_t index) const {
  if (index < 0 || index >= Size()) throw std::out_of_range("TMemoryStreamWeb index out of bounds");
  return static_cast<uint8_t>(FBytes[static_cast<size_t>(index)]);
}

void TMemoryStreamWeb::SetByte(int64_t index, uint8_t value) {
  if (index < 0 || index >= Size()) throw std::out_of_range("TMemoryStreamWeb index out of bounds");
  FBytes[static_cast<size_t>(index)] = static_cast<char>(value);
}

namespace {

void Debug(const std::string& line) { platform::OutputDebugString(line); }

// The thread loop shared by the socket and FTP threads: waits for its events
// (the stop event first) and runs the job of the one signalled.
template <class Run>
void EventLoop(const char* prefix, platform::TThread& thread, std::vector<platform::TWaitable*> events, Run run) {
  while (!thread.Terminated()) {
    const uint32_t r = platform::WaitForMultipleObjects(static_cast<uint32_t>(events.size()), events.data(), false,
                                                        platform::INFINITE);
    if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_FAILED) break;
    try {
      run(r - platform::WAIT_OBJECT_0);
    } catch (const std::exception& e) {
      Debug(std::string(prefix) + e.what());
    }
  }
}

}  // namespace

// ---- TSocket ----------------------------------------------------------------------

TSocket::TSocket(uint32_t notifyThreadId) : FNotify(notifyThreadId) {
  FSock.OnStatus = nullptr;
  Start();
}

TSocket::~TSocket() {
  Stop();
  if (Started() && !Finished()) WaitFor();
  FSock.CloseSocket();
}

void TSocket::Connect(const std::string& host, const std::string& port, uint32_t timeoutMs, uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FHost = host.substr(0, 255);
    FPort = port.substr(0, 255);
    FConnectTimeout = timeoutMs;
    FConnectSerial = serial;
  }
  FConnectEvent.Set();
}

void TSocket::Send(const void* buffer, int32_t length, uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // A copy: a send may outlast the attempt that asked for it.
    FSendData.assign(static_cast<const char*>(buffer), static_cast<size_t>(std::max(0, length)));
    FSendSerial = serial;
  }
  FSendEvent.Set();
}

void TSocket::Receive(void* buffer, int32_t length, int32_t timeoutMs, uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FReceiveBuffer = buffer;
    FReceiveLength = length;
    FReceiveTimeout = timeoutMs;
    FReceiveSerial = serial;
  }
  FReceiveEvent.Set();
}

void TSocket::Stop() {
  Terminate();
  FSock.CancelConnect();
  FStop.Set();
}

void TSocket::Notify(UINT message) { platform::PostThreadMessage(FNotify, message, FSerial.load(), 0); }

void TSocket::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TSocket", "TThread"));
  EventLoop("TSocket.Execute: Exception: ", *this, {&FStop, &FConnectEvent, &FSendEvent, &FReceiveEvent},
            [this](uint32_t index) {
              if (index == 1) DoConnect();
              if (index == 2) DoSend();
              if (index == 3) DoReceive();
              platform::Sleep(0);
            });
  Debug("**************** TSocket.Execute: Leaving Thread");
}

void TSocket::DoConnect() {
  std::string host, port;
  {
    std::lock_guard<std::mutex> lock(FLock);
    host = FHost;
    port = FPort;
    // The socket's own limit runs on the real clock.
    const int64_t realMs = FConnectTimeout ? platform::VirtualToRealNs(int64_t(FConnectTimeout) * 1000000) / 1000000 : 0;
    FSock.ConnectTimeout = static_cast<int>(std::clamp<int64_t>(realMs, FConnectTimeout ? 1 : 0, 0x7FFFFFFF));
    FSerial = FConnectSerial;
  }
  FSock.CloseSocket();
  const bool ok = FSock.Connect(host, port) && FSock.LastError() == 0;
  Notify(ok ? WM_SOCKET_CONNECTED : WM_SOCKET_CONNECT_FAILED);
}

void TSocket::DoSend() {
  std::string data;
  {
    std::lock_guard<std::mutex> lock(FLock);
    data = FSendData;
    FSerial = FSendSerial;
  }
  const int length = static_cast<int>(data.size());
  const int sent = FSock.Active() ? FSock.SendBuffer(data.data(), length) : 0;
  Notify(FSock.Active() && FSock.LastError() == 0 && sent == length ? WM_SOCKET_SENT : WM_SOCKET_SEND_FAILED);
}

void TSocket::DoReceive() {
  void* buffer;
  int32_t length, timeout;
  {
    std::lock_guard<std::mutex> lock(FLock);
    buffer = FReceiveBuffer;
    length = FReceiveLength;
    timeout = FReceiveTimeout;
    FSerial = FReceiveSerial;
  }
  FBroken = false;
  if (!FSock.Active()) {
    FReceivedCount = 0;
    FBroken = true;
    Notify(WM_SOCKET_RECEIVE_FAILED);
    return;
  }
  // The poll follows the test clock; the read then takes what is there.
  const platform::TWaitEnd end =
      platform::WaitReadable(FSock.Socket(), {&FStop}, platform::TDeadline(static_cast<uint32_t>(std::max(1, timeout))));
  if (end == platform::TWaitEnd::TimedOut || end == platform::TWaitEnd::Stopped) {
    FReceivedCount = 0;
    Notify(WM_SOCKET_RECEIVE_FAILED);
    return;
  }
  FSock.RecvTimeout = 1;
  const int count = FSock.RecvBuffer(buffer, length);
  FReceivedCount = std::max(0, count);
  if (count <= 0) {
    // Readable without a byte: the peer closed or the connection broke.
    FBroken = true;
    Notify(WM_SOCKET_RECEIVE_FAILED);
  } else {
    Notify(count == length ? WM_SOCKET_RECEIVED : WM_SOCKET_RECEIVED_SHORT);
  }
}

// ---- TFTP ---------------------------------------------------------------------------

TFTP::TFTP(uint32_t notifyThreadId, platform::TFtpAccount account, std::string saveFolder)
    : FNotify(notifyThreadId), FSaveFolder(std::move(saveFolder)), FSession(std::move(account)) {
  Start();
}

TFTP::~TFTP() {
  Stop();
  if (Started() && !Finished()) WaitFor();
}

void TFTP::Login(uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FLoginSerial = serial;
  }
  FLoginEvent.Set();
}

void TFTP::Logout(uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FLogoutSerial = serial;
  }
  FLogoutEvent.Set();
}

void TFTP::Retrieve(const std::string& serverPath, uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FServerPath = serverPath;
    FRetrieveSerial = serial;
  }
  FRetrieveEvent.Set();
}

void TFTP::SaveToFile(const std::string& fileName, uint32_t serial) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FFileName = fileName;
    FSaveSerial = serial;
  }
  FSaveEvent.Set();
}

void TFTP::Stop() {
  Terminate();
  FSession.Abort();
  FStop.Set();
}

std::string TFTP::SavedPath() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSavedPath;
}

std::string TFTP::LastError() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FError;
}

void TFTP::Notify(bool ok, uint32_t serial) {
  platform::PostThreadMessage(FNotify, ok ? WM_FTP_STEP_DONE : WM_FTP_STEP_FAILED, serial, 0);
}

void TFTP::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TFTP", "TThread"));
  EventLoop("TFTP.Execute: Exception: ", *this, {&FStop, &FLoginEvent, &FLogoutEvent, &FRetrieveEvent, &FSaveEvent},
            [this](uint32_t index) {
              std::unique_lock<std::mutex> lock(FLock);
              if (index == 1) {
                const uint32_t serial = FLoginSerial;
                lock.unlock();
                const bool ok = FSession.Login();
                lock.lock();
                FError = FSession.Error();
                lock.unlock();
                Notify(ok, serial);
              } else if (index == 2) {
                const uint32_t serial = FLogoutSerial;
                lock.unlock();
                FSession.Logout();
                // The server is given time to close the conversation.
                platform::WaitForSingleObject(FStop, 2000);
                Notify(true, serial);
              } else if (index == 3) {
                const uint32_t serial = FRetrieveSerial;
                const std::string path = FServerPath;
                lock.unlock();
                const bool ok = FSession.Retrieve(path, FData);
                lock.lock();
                FError = FSession.Error();
                lock.unlock();
                Notify(ok, serial);
              } else if (index == 4) {
                const uint32_t serial = FSaveSerial;
                const std::string name = FFileName;
                lock.unlock();
                std::string path, error;
                const bool ok = SaveDownload(FSaveFolder, name, FData, path, error);
                lock.lock();
                FError = error;
                if (ok) FSavedPath = path;
                lock.unlock();
                if (!ok) Debug("TFTP.SaveToFile: " + error);
                Notify(ok, serial);
              }
              platform::Sleep(0);
            });
  FSession.Logout();
  Debug("**************** TFTP.Execute: Leaving Thread");
}

// ---- TSocketMessagePump ----------------------------------------------------------

TSocketMessagePump::TSocketMessagePump() {
  Start();
  platform::WaitForSingleObject(FReady, 10000);
}

TSocketMessagePump::~TSocketMessagePump() {
  Stop();
  if (Started() && !Finished()) WaitFor();
}

void TSocketMessagePump::SetOnMessage(TCallback callback) {
  std::lock_guard<std::mutex> lock(FLock);
  FOnMessage = std::move(callback);
}

void TSocketMessagePump::Stop() {
  Terminate();
  FStop.Set();
}

void TSocketMessagePump::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TSocketMessagePump", "TThread"));
  platform::EnsureMessageQueue();
  FReady.Set();
  platform::TWaitable* stop[] = {&FStop};
  while (!Terminated()) {
    const uint32_t r = platform::MsgWaitForMultipleObjects(1, stop, false, platform::INFINITE, platform::QS_ALLINPUT);
    if (r != platform::WAIT_OBJECT_0 + 1) break;
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) {
      try {
        std::lock_guard<std::mutex> lock(FLock);
        if (FOnMessage) FOnMessage(msg);
      } catch (const std::exception& e) {
        Debug(std::string("TSocketMessagePump.Execute trapped exception: ") + e.what());
      }
    }
  }
  Debug("TSocketMessagePump.Execute: End");
}

// ---- TWeb -------------------------------------------------------------------------

TWeb::TWeb(platform::HWND window, platform::TFtpAccount account, std::string baseFolder)
    : FWindow(window), FAccount(std::move(account)), FBaseFolder(std::move(baseFolder)) {
  FChunk.resize(16384);
  Start();
}

TWeb::~TWeb() {
  Stop();
  if (Started() && !Finished()) WaitFor();
  CloseSocket();
}

void TWeb::Stop() {
  Terminate();
  FStopEvent.Set();
}

void TWeb::OpenSocket() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FSocket) return;
  FPump = std::make_unique<TSocketMessagePump>();
  FPump->SetOnMessage([this](const platform::MSG& m) { OnPumpMessage(m); });
  FSocket = std::make_unique<TSocket>(FPump->ThreadID());
}

void TWeb::CloseSocket() {
  std::unique_ptr<TSocketMessagePump> pump;
  std::unique_ptr<TSocket> socket;
  {
    std::lock_guard<std::mutex> lock(FLock);
    pump = std::move(FPump);
    socket = std::move(FSocket);
  }
  if (pump) pump->SetOnMessage(nullptr);
  pump.reset();
  socket.reset();
}

bool TWeb::SocketOpen() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSocket != nullptr;
}

void TWeb::Connect(const std::string& host, const std::string& port, int32_t attempts, int32_t seconds) {
  if (!SocketOpen()) return;
  Request(TJob::Connect, FConnectEvent, [&] { FHost = host.substr(0, 255), FPort = port.substr(0, 255); }, attempts,
          seconds);
}

void TWeb::Request(TJob job, platform::TEvent& event, const std::function<void()>& store, int32_t attempts,
                   int32_t seconds) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    store();
    FAttempts[static_cast<int>(job)] = std::max(1, attempts);
    FSeconds[static_cast<int>(job)] = std::max(1, seconds);
  }
  event.Set();
}

void TWeb::SendRequest(const TMemoryStreamWeb& request, TMemoryStreamWeb* answer, int32_t attempts,
                       int32_t seconds) {
  Request(TJob::Request, FRequestEvent, [&] { FRequest.Assign(request), FAnswerOut = answer; }, attempts, seconds);
}

void TWeb::SendRequestStream(const TMemoryStreamWeb& request, TMemoryStreamWeb* answer, int32_t attempts,
                             int32_t seconds) {
  Request(TJob::Stream, FStreamEvent, [&] { FRequest.Assign(request), FAnswerOut = answer; }, attempts, seconds);
}

void TWeb::DownloadFile(const std::string& serverPath, int32_t attempts, int32_t seconds) {
  Request(TJob::Download, FDownloadEvent, [&] { FServerPath = serverPath; }, attempts, seconds);
}

std::string TWeb::LocalPath() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLocalPath;
}

void TWeb::OnPumpMessage(const platform::MSG& msg) {
  const uint8_t status = WebStatusOfMessage(msg.message);
  if (status == 0 || msg.wParam != FExpected.load()) return;  // another number, or a late outcome
  FStatus = status;
  FOutcome.Set();
}

uint32_t TWeb::NextSerial() {
  FStatus = 0;
  FOutcome.Reset();
  FExpected = ++FSerial;
  return FSerial;
}

void TWeb::Post(UINT msg, WPARAM w, LPARAM l) { platform::PostMessage(FWindow, msg, w, l); }

bool TWeb::Ended() const { return FCancel.load() != 0 || FStopEvent.IsSet(); }

void TWeb::StartCountdown(int32_t seconds) {
  FSecondsLeft = seconds;
  FCountTick = platform::GetTickCount();
}

bool TWeb::CountdownTick() {
  if (FSecondsLeft <= 0 || !platform::TicksElapsed(FCountTick, 1000)) return false;
  --FSecondsLeft;
  FCountTick += 1000;
  return true;
}

void TWeb::StartKeepAlive() { FKeepAliveTick = platform::GetTickCount(); }

void TWeb::KeepAliveTick() {
  if (!platform::TicksElapsed(FKeepAliveTick, KeepAliveMs)) return;
  Post(WM_WEB_KEEPALIVE);
  FKeepAliveTick = platform::GetTickCount();
}

void TWeb::WaitOutcome(UINT tickMsg, int32_t attempt, bool keepAlive) {
  platform::TWaitable* objects[] = {&FOutcome, &FCancel.Event(), &FStopEvent};
  while (FStatus.load() == 0 && !Ended() && FSecondsLeft > 0) {
    if (keepAlive) KeepAliveTick();
    if (CountdownTick()) Post(tickMsg, static_cast<WPARAM>(attempt), FSecondsLeft);
    if (FSecondsLeft <= 0) break;
    uint32_t wait = 1000 - std::min<uint32_t>(1000, platform::TicksSince(FCountTick));
    if (keepAlive) wait = std::min(wait, KeepAliveMs - std::min(KeepAliveMs, platform::TicksSince(FKeepAliveTick)));
    platform::WaitForMultipleObjects(3, objects, false, std::max<uint32_t>(wait, 1));
  }
}

void TWeb::Finish(UINT resultMsg, bool timeOutOthers) {
  uint8_t status = FStatus.load();
  if (FCancel.load() != 0)
    status = kWebCancelled;
  else if (timeOutOthers ? status != kWebSuccess : status == kWebNothingYet)
    status = kWebTimedOut;
  FStatus = status;
  FResultPosted = true;
  Post(resultMsg, status);
  Post(resultMsg + 1);
}

void TWeb::Execute() {
  platform::SetThreadName(platform::ThreadDebugName("TWeb", "TThread"));
  platform::TWaitable* events[] = {&FStopEvent, &FConnectEvent, &FRequestEvent, &FDownloadEvent, &FStreamEvent};
  while (!Terminated()) {
    const uint32_t r = platform::WaitForMultipleObjects(5, events, false, platform::INFINITE);
    if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_FAILED) break;
    switch (r - platform::WAIT_OBJECT_0) {
      case 1: RunJob(TJob::Connect); break;
      case 2: RunJob(TJob::Request); break;
      case 3: RunJob(TJob::Download); break;
      case 4: RunJob(TJob::Stream); break;
    }
    platform::Sleep(0);
  }
  Debug("**************** TWeb.Execute: Leaving Thread");
}

void TWeb::RunJob(TJob job) {
  static constexpr UINT kResult[] = {WM_WEB_CONNECT_RESULT, WM_WEB_REQUEST_RESULT, WM_WEB_STREAM_RESULT,
                                     WM_WEB_FTP_RESULT};
  FResultPosted = false;
  try {
    switch (job) {
      case TJob::Connect: DoConnect(); break;
      case TJob::Request: DoRequest(false); break;
      case TJob::Stream: DoRequest(true); break;
      case TJob::Download: DoDownloadFile(); break;
    }
  } catch (const std::exception& e) {
    Debug(std::string("TWeb.Execute: Exception: ") + e.what());
    if (!FResultPosted) {
      // The window always learns how the job ended.
      FStatus = kWebTimedOut;
      Finish(kResult[static_cast<int>(job)], true);
    }
  }
}

void TWeb::DoConnect() {
  std::string host, port;
  int32_t attempts, seconds;
  TSocket* socket;
  {
    std::lock_guard<std::mutex> lock(FLock);
    host = FHost;
    port = FPort;
    attempts = FAttempts[static_cast<int>(TJob::Connect)];
    seconds = FSeconds[static_cast<int>(TJob::Connect)];
    socket = FSocket.get();
  }
  // The flag is cleared before the window learns of the job, so a cancel it
  // sends once it has is never lost.
  FCancel = 0;
  Post(WM_WEB_CONNECT_START, static_cast<WPARAM>(attempts), seconds);
  Post(WM_WEB_CONNECT_BEGIN);
  const uint32_t serial = NextSerial();
  // The countdown ends the job after attempts x seconds; the socket's own limit
  // lies a second beyond it, so the two never race (a late outcome carries an
  // old serial and is ignored).
  if (socket)
    socket->Connect(host, port, static_cast<uint32_t>(attempts) * static_cast<uint32_t>(seconds) * 1000u + 1000u,
                    serial);
  for (int32_t attempt = 1; socket; ++attempt) {
    Post(WM_WEB_CONNECT_TICK, static_cast<WPARAM>(attempt), seconds);
    StartKeepAlive();
    StartCountdown(seconds);
    WaitOutcome(WM_WEB_CONNECT_TICK, attempt, true);
    if (Ended() || FStatus.load() != 0 || attempt >= attempts) break;
  }
  Finish(WM_WEB_CONNECT_RESULT, true);
}

size_t HttpAnswerLength(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::string head = answer.substr(0, end);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  at += 17;
  while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) ++at;
  size_t value = 0, digits = 0;
  while (at < head.size() && std::isdigit(static_cast<unsigned char>(head[at])) && digits < 12) {
    value = value * 10 + static_cast<size_t>(head[at] - '0');
    ++at;
    ++digits;
  }
  if (digits == 0) return 0;
  return end + 4 + value;
}

void TWeb::DoRequest(bool stream) {
  const UINT base = stream ? WM_WEB_STREAM_START : WM_WEB_REQUEST_START;
  const UINT tick = base + 2;
  const int job = static_cast<int>(stream ? TJob::Stream : TJob::Request);
  std::string request;
  TMemoryStreamWeb* answerOut;
  int32_t attempts, seconds;
  TSocket* socket;
  {
    std::lock_guard<std::mutex> lock(FLock);
    request = FRequest.Bytes();
    answerOut = FAnswerOut;
    attempts = FAttempts[job];
    seconds = FSeconds[job];
    socket = FSocket.get();
  }
  FCancel = 0;
  Post(base, static_cast<WPARAM>(attempts), seconds);
  Post(base + 1);
  FStatus = 0;
  bool failed = false;  // an answer past the bound, or a broken connection: no more attempts
  for (int32_t attempt = 1; socket && !failed; ++attempt) {
    std::string answer;
    uint32_t lastBytes = 0;  // tick of the last read that brought bytes
    Post(tick, static_cast<WPARAM>(attempt), seconds);
    StartKeepAlive();
    StartCountdown(seconds);
    socket->Send(request.data(), static_cast<int32_t>(request.size()), NextSerial());
    WaitOutcome(tick, attempt, !stream);
    bool sent = FStatus.load() == kWebSuccess;
    FStatus = 0;
    while (sent && !Ended() && FSecondsLeft > 0) {
      if (!stream) KeepAliveTick();
      socket->Receive(FChunk.data(), static_cast<int32_t>(FChunk.size()), PollMs, NextSerial());
      WaitOutcome(tick, attempt, !stream);
      const uint8_t status = FStatus.load();
      FStatus = 0;
      if (status == 0) break;  // cancelled, stopped or the countdown ended meanwhile
      const int32_t count = status == kWebTimedOut ? 0 : socket->ReceivedCount();
      bool complete = false;
      if (count > 0) {
        lastBytes = platform::GetTickCount();
        if (answer.size() + static_cast<size_t>(count) > MaxAnswerBytes) {
          Debug("TWeb: the answer is longer than " + std::to_string(MaxAnswerBytes) + " bytes");
          failed = true;
          break;
        }
        answer.append(reinterpret_cast<const char*>(FChunk.data()), static_cast<size_t>(count));
        const size_t expected = HttpAnswerLength(answer);
        // Bytes past the length stay with the answer, so its reader sees an
        // answer longer than it says.
        if (expected != 0 && answer.size() >= expected) {
          complete = true;
        }
      } else if (socket->Broken()) {
        // The peer closed: what came is the answer; nothing at all is a failure.
        if (answer.empty()) failed = true;
        complete = !answer.empty();
        if (failed) break;
      } else if (!answer.empty() && platform::TicksElapsed(lastBytes, IdleMs)) {
        // Quiet is measured on the clock, not in polls: a poll takes longer
        // than PollMs on a busy machine, and counted polls then outlast the
        // countdown and lose an answer that has fully arrived.
        complete = true;
      }
      if (complete) {
        if (answerOut) answerOut->SetText(answer);
        FStatus = kWebSuccess;
        break;
      }
      if (CountdownTick()) Post(tick, static_cast<WPARAM>(attempt), FSecondsLeft);
    }
    if (Ended() || FStatus.load() != 0 || attempt >= attempts) break;
  }
  if (failed) FStatus = kWebTimedOut;
  Finish(base + 3, true);
}

void TWeb::DoDownloadFile() {
  std::string serverPath;
  int32_t attempts, seconds;
  {
    std::lock_guard<std::mutex> lock(FLock);
    serverPath = FServerPath;
    attempts = FAttempts[static_cast<int>(TJob::Download)];
    seconds = FSeconds[static_cast<int>(TJob::Download)];
    FLocalPath.clear();
  }
  auto pump = std::make_unique<TSocketMessagePump>();
  pump->SetOnMessage([this](const platform::MSG& m) { OnPumpMessage(m); });
  auto ftp = std::make_unique<TFTP>(pump->ThreadID(), FAccount, CufFolder(FBaseFolder));
  const std::string name = ServerFileName(serverPath);
  FCancel = 0;
  Post(WM_WEB_FTP_START, static_cast<WPARAM>(attempts), seconds);
  Post(WM_WEB_FTP_BEGIN);
  FStatus = 0;
  for (int32_t attempt = 1;; ++attempt) {
    Post(WM_WEB_FTP_TICK, static_cast<WPARAM>(attempt), seconds);
    StartKeepAlive();
    StartCountdown(seconds);
    int32_t step = 0;
    do {
      const uint32_t serial = NextSerial();
      switch (step) {
        case 0: ftp->Login(serial); break;
        case 1: ftp->Retrieve(serverPath, serial); break;
        case 2: ftp->SaveToFile(name, serial); break;
        default: ftp->Logout(serial); break;
      }
      WaitOutcome(WM_WEB_FTP_TICK, attempt, true);
      ++step;
      if (FStatus.load() == kWebSuccess && step < 4) {
        FStatus = 0;
      } else if (FStatus.load() == 0 && FSecondsLeft <= 0) {
        ftp->Abort();
        FStatus = kWebTimedOut;
      }
    } while (!Ended() && FStatus.load() == 0);
    const uint8_t s = FStatus.load();
    if (!Ended() && (s == kWebStepFailed || s == kWebTimedOut) && attempt < attempts) {
      FStatus = 0;
      continue;
    }
    break;
  }
  if (FStatus.load() == kWebSuccess) {
    std::lock_guard<std::mutex> lock(FLock);
    FLocalPath = ftp->SavedPath();
  }
  Finish(WM_WEB_FTP_RESULT, false);
  pump->SetOnMessage(nullptr);
  ftp.reset();
  pump.reset();
}

}  // namespace kestrel
