// The worker threads that talk to the maker's web and upgrade servers
// without blocking the windows: TSocket (one TCP socket, three jobs), TFTP
// (one FTP session, four jobs), TSocketMessagePump (hands their thread
// messages to a callback) and TWeb (whole jobs with attempts and a countdown,
// reported to a window as posted messages).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/https_client.h"
#include "platform/messages.h"
#include "platform/sockets.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kestrel {

using platform::UINT;

// Outcomes of the socket and FTP jobs (thread messages; wParam the job's serial).
inline constexpr UINT WM_SOCKET_CONNECTED = 7024;
inline constexpr UINT WM_SOCKET_CONNECT_FAILED = 7025;
inline constexpr UINT WM_SOCKET_SENT = 7034;
inline constexpr UINT WM_SOCKET_SEND_FAILED = 7035;
inline constexpr UINT WM_SOCKET_RECEIVED = 7044;
inline constexpr UINT WM_SOCKET_RECEIVED_SHORT = 7045;
inline constexpr UINT WM_SOCKET_RECEIVE_FAILED = 7046;
inline constexpr UINT WM_FTP_STEP_DONE = 7224;
inline constexpr UINT WM_FTP_STEP_FAILED = 7225;

// TWeb's messages to its window.
inline constexpr UINT WM_WEB_KEEPALIVE = 7124;
inline constexpr UINT WM_WEB_CONNECT_START = 7134;  // attempts, seconds
inline constexpr UINT WM_WEB_CONNECT_BEGIN = 7135;
inline constexpr UINT WM_WEB_CONNECT_TICK = 7136;    // attempt from 1, seconds left
inline constexpr UINT WM_WEB_CONNECT_RESULT = 7137;  // final status
inline constexpr UINT WM_WEB_CONNECT_END = 7138;
inline constexpr UINT WM_WEB_REQUEST_START = 7144;
inline constexpr UINT WM_WEB_REQUEST_BEGIN = 7145;
inline constexpr UINT WM_WEB_REQUEST_TICK = 7146;
inline constexpr UINT WM_WEB_REQUEST_RESULT = 7147;
inline constexpr UINT WM_WEB_REQUEST_END = 7148;
inline constexpr UINT WM_WEB_FTP_START = 7154;
inline constexpr UINT WM_WEB_FTP_BEGIN = 7155;
inline constexpr UINT WM_WEB_FTP_TICK = 7156;
inline constexpr UINT WM_WEB_FTP_RESULT = 7157;
inline constexpr UINT WM_WEB_FTP_END = 7158;
inline constexpr UINT WM_WEB_STREAM_START = 7164;
inline constexpr UINT WM_WEB_STREAM_BEGIN = 7165;
inline constexpr UINT WM_WEB_STREAM_TICK = 7166;
inline constexpr UINT WM_WEB_STREAM_RESULT = 7167;
inline constexpr UINT WM_WEB_STREAM_END = 7168;

// TWeb's status byte.
inline constexpr uint8_t kWebNothingYet = 0;
inline constexpr uint8_t kWebSuccess = 2;
inline constexpr uint8_t kWebStepFailed = 3;
inline constexpr uint8_t kWebTimedOut = 4;
inline constexpr uint8_t kWebCancelled = 6;
inline constexpr uint8_t kWebConnectError = 122;
inline constexpr uint8_t kWebSendError = 123;
inline constexpr uint8_t kWebReceivedShort = 124;

// The status a socket or FTP outcome stands for; 0 for other numbers.
uint8_t WebStatusOfMessage(UINT message);

// The full length of an HTTP answer once its header says it (header, blank
// line and Content-Length bytes); 0 while unknown.
size_t HttpAnswerLength(const std::string& answer);

// A byte stream with text access and checked indexing.
class TMemoryStreamWeb {
 public:
  std::string GetText() const { return FBytes; }
  void SetText(std::string text) { FBytes = std::move(text); }
  uint8_t GetByte(int64_t index) const;  // "TMemoryStreamWeb index out of bounds"
  void SetByte(int64_t index, uint8_t value);
  void Assign(const TMemoryStreamWeb& other) { FBytes = other.FBytes; }
  int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
  void SetSize(int64_t size) { FBytes.resize(static_cast<size_t>(size)); }
  std::string& Bytes() { return FBytes; }
  const std::string& Bytes() const { return FBytes; }

 private:
  std::string FBytes;
};

// One blocking TCP socket; each job's outcome goes to the notified thread as
// a thread message carrying the job's serial.
class TSocket final : public platform::TThread {
 public:
  explicit TSocket(uint32_t notifyThreadId);
  ~TSocket() override;  // stops and waits for the thread

  // The connect waits at most timeoutMs (0: the system's own limit).
  void Connect(const std::string& host, const std::string& port, uint32_t timeoutMs, uint32_t serial = 0);
  // The bytes are copied; the receive buffer stays alive until its outcome has arrived.
  void Send(const void* buffer, int32_t length, uint32_t serial = 0);
  void Receive(void* buffer, int32_t length, int32_t timeoutMs, uint32_t serial = 0);
  void Stop();
  // Bytes of the last receive job.
  int32_t ReceivedCount() const { return FReceivedCount.load(); }
  // The last receive found the connection closed or broken (not a time-out).
  bool Broken() const { return FBroken.load(); }

 protected:
  void Execute() override;

 private:
  void DoConnect();
  void DoSend();
  void DoReceive();
  void Notify(UINT message);

  const uint32_t FNotify;
  platform::TEvent FStop{true, false};
  platform::TEvent FConnectEvent{false, false};
  platform::TEvent FSendEvent{false, false};
  platform::TEvent FReceiveEvent{false, false};
  platform::TBlockSocket FSock;
  std::mutex FLock;  // the pending jobs' arguments
  std::string FHost, FPort;
  uint32_t FConnectTimeout = 0;
  std::string FSendData;
  void* FReceiveBuffer = nullptr;
  int32_t FReceiveLength = 0;
  int32_t FReceiveTimeout = 0;
  uint32_t FConnectSerial = 0, FSendSerial = 0, FReceiveSerial = 0;
  std::atomic<int32_t> FReceivedCount{0};
  std::atomic<bool> FBroken{false};
  std::atomic<uint32_t> FSerial{0};  // of the job running
};

// One FTP session; each step's outcome goes to the notified thread.
class TFTP final : public platform::TThread {
 public:
  // Saved files land in saveFolder.
  TFTP(uint32_t notifyThreadId, platform::TFtpAccount account, std::string saveFolder);
  ~TFTP() override;

  void Login(uint32_t serial = 0);
  void Logout(uint32_t serial = 0);
  void Retrieve(const std::string& serverPath, uint32_t serial = 0);
  // Saves the retrieved data under the file name (a plain base name) in the
  // save folder.
  void SaveToFile(const std::string& fileName, uint32_t serial = 0);
  // Ends the running transfer and the session's later steps until a log-in.
  void Abort() { FSession.Abort(); }
  void Stop();
  // Where the last save put the file, and the last failure's text.
  std::string SavedPath() const;
  std::string LastError() const;

 protected:
  void Execute() override;

 private:
  void Notify(bool ok, uint32_t serial);

  const uint32_t FNotify;
  const std::string FSaveFolder;
  platform::TFtpSession FSession;
  platform::TEvent FStop{true, false};
  platform::TEvent FLoginEvent{false, false};
  platform::TEvent FLogoutEvent{false, false};
  platform::TEvent FRetrieveEvent{false, false};
  platform::TEvent FSaveEvent{false, false};
  mutable std::mutex FLock;
  std::string FServerPath, FFileName, FSavedPath, FError;
  uint32_t FLoginSerial = 0, FLogoutSerial = 0, FRetrieveSerial = 0, FSaveSerial = 0;
  std::string FData;  // the thread's own
};

// A thread with a message queue that hands each posted message to a callback.
class TSocketMessagePump final : public platform::TThread {
 public:
  using TCallback = std::function<void(const platform::MSG&)>;
  // Returns once the queue exists (at most 10000 ms).
  TSocketMessagePump();
  ~TSocketMessagePump() override;
  void SetOnMessage(TCallback callback);
  void Stop();

 protected:
  void Execute() override;

 private:
  platform::TEvent FReady{true, false};
  platform::TEvent FStop{true, false};
  std::mutex FLock;
  TCallback FOnMessage;
};

// The web thread of a window.
class TWeb final : public platform::TThread {
 public:
  // Downloads land in baseFolder's "CUF" folder; the account is the upgrade
  // server's.
  TWeb(platform::HWND window, platform::TFtpAccount account, std::string baseFolder);
  ~TWeb() override;

  void Stop();
  void OpenSocket();
  void CloseSocket();
  bool SocketOpen() const;
  // Nothing while no socket is open.
  void Connect(const std::string& host, const std::string& port, int32_t attempts, int32_t seconds);
  // The answer stream (the caller's, kept alive until the result message)
  // gets the answer once complete: at its Content-Length (with any bytes past
  // it that came in the same read), or once IdleMs (200 polls of 10 ms) have
  // passed without a byte after the first one. Answers are bounded by
  // MaxAnswerBytes.
  void SendRequest(const TMemoryStreamWeb& request, TMemoryStreamWeb* answer, int32_t attempts, int32_t seconds);
  void SendRequestStream(const TMemoryStreamWeb& request, TMemoryStreamWeb* answer, int32_t attempts,
                         int32_t seconds);
  void DownloadFile(const std::string& serverPath, int32_t attempts, int32_t seconds);
  // The window's cancel flag.
  void Cancel() { FCancel = 1; }
  // The file the last download was saved as.
  std::string LocalPath() const;

  uint8_t Status() const { return FStatus.load(); }

  static constexpr size_t MaxAnswerBytes = 1 << 20;
  static constexpr int32_t IdlePolls = 200;
  static constexpr int32_t PollMs = 10;
  static constexpr uint32_t IdleMs = IdlePolls * PollMs;
  static constexpr uint32_t KeepAliveMs = 175;

 protected:
  void Execute() override;

 private:
  enum class TJob { Connect, Request, Stream, Download };
  void RunJob(TJob job);
  // Stores a job's arguments (store runs under the lock) and signals its event.
  void Request(TJob job, platform::TEvent& event, const std::function<void()>& store, int32_t attempts,
               int32_t seconds);
  void DoConnect();
  void DoRequest(bool stream);
  void DoDownloadFile();
  void OnPumpMessage(const platform::MSG& msg);
  uint32_t NextSerial();
  void Post(UINT msg, platform::WPARAM w = 0, platform::LPARAM l = 0);
  void Finish(UINT resultMsg, bool timeOutOthers);
  void StartCountdown(int32_t seconds);
  bool CountdownTick();
  void StartKeepAlive();
  void KeepAliveTick();
  bool Ended() const;
  // Waits until the status is set, the job is cancelled or the countdown ends.
  void WaitOutcome(UINT tickMsg, int32_t attempt, bool keepAlive);

  const platform::HWND FWindow;
  const platform::TFtpAccount FAccount;
  const std::string FBaseFolder;
  platform::TEvent FStopEvent{true, false};
  platform::TEvent FConnectEvent{false, false};
  platform::TEvent FRequestEvent{false, false};
  platform::TEvent FDownloadEvent{false, false};
  platform::TEvent FStreamEvent{false, false};
  platform::TEvent FOutcome{false, false};
  platform::TStopFlag FCancel;
  std::atomic<uint8_t> FStatus{0};
  std::atomic<uint32_t> FExpected{0};
  uint32_t FSerial = 0;

  mutable std::mutex FLock;  // the arguments below and the socket objects
  std::string FHost, FPort, FServerPath, FLocalPath;
  int32_t FAttempts[4] = {1, 1, 1, 1}, FSeconds[4] = {1, 1, 1, 1};  // by TJob
  TMemoryStreamWeb FRequest;
  TMemoryStreamWeb* FAnswerOut = nullptr;
  std::unique_ptr<TSocketMessagePump> FPump;
  std::unique_ptr<TSocket> FSocket;

  // The job's own (TWeb's thread only).
  int32_t FSecondsLeft = 0;
  uint32_t FCountTick = 0;
  uint32_t FKeepAliveTick = 0;
  bool FResultPosted = false;
  std::vector<uint8_t> FChunk;
};

}  // namespace kestrel
