// IPv4 TCP and UDP block sockets: timed and cancellable connect, timed
// transfers, abort from another thread, Windows-numbered errors, a status hook
// and an emulation of network-event selection that the waits can wait on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/exception.h"
#include "platform/streams.h"
#include "platform/waitable.h"

namespace platform {

// ---- Errors (Windows Sockets numbers) ---------------------------------------
inline constexpr int32_t WSAEINTR = 10004;
inline constexpr int32_t WSAEBADF = 10009;
inline constexpr int32_t WSAEACCES = 10013;
inline constexpr int32_t WSAEFAULT = 10014;
inline constexpr int32_t WSAEINVAL = 10022;
inline constexpr int32_t WSAEMFILE = 10024;
inline constexpr int32_t WSAEWOULDBLOCK = 10035;
inline constexpr int32_t WSAEINPROGRESS = 10036;
inline constexpr int32_t WSAEALREADY = 10037;
inline constexpr int32_t WSAENOTSOCK = 10038;
inline constexpr int32_t WSAEDESTADDRREQ = 10039;
inline constexpr int32_t WSAEMSGSIZE = 10040;
inline constexpr int32_t WSAEPROTOTYPE = 10041;
inline constexpr int32_t WSAENOPROTOOPT = 10042;
inline constexpr int32_t WSAEPROTONOSUPPORT = 10043;
inline constexpr int32_t WSAEOPNOTSUPP = 10045;
inline constexpr int32_t WSAEAFNOSUPPORT = 10047;
inline constexpr int32_t WSAEADDRINUSE = 10048;
inline constexpr int32_t WSAEADDRNOTAVAIL = 10049;
inline constexpr int32_t WSAENETDOWN = 10050;
inline constexpr int32_t WSAENETUNREACH = 10051;
inline constexpr int32_t WSAENETRESET = 10052;
inline constexpr int32_t WSAECONNABORTED = 10053;
inline constexpr int32_t WSAECONNRESET = 10054;
inline constexpr int32_t WSAENOBUFS = 10055;
inline constexpr int32_t WSAEISCONN = 10056;
inline constexpr int32_t WSAENOTCONN = 10057;
inline constexpr int32_t WSAESHUTDOWN = 10058;
inline constexpr int32_t WSAETIMEDOUT = 10060;
inline constexpr int32_t WSAECONNREFUSED = 10061;
inline constexpr int32_t WSAEHOSTDOWN = 10064;
inline constexpr int32_t WSAEHOSTUNREACH = 10065;
inline constexpr int32_t WSAHOST_NOT_FOUND = 11001;
inline constexpr int32_t WSATRY_AGAIN = 11002;
inline constexpr int32_t WSANO_RECOVERY = 11003;
inline constexpr int32_t WSANO_DATA = 11004;

// errno → Windows Sockets number (0 → 0; an errno without one → WSAEINVAL).
int32_t WsaErrorFromErrno(int err);
std::string WsaErrorText(int32_t code);
// 0, WSAEWOULDBLOCK and WSAEINPROGRESS are not failures.
constexpr bool IsWouldBlockError(int32_t code) { return code == 0 || code == WSAEWOULDBLOCK || code == WSAEINPROGRESS; }

// The first IPv4 address of a host name or dotted text, as dotted text;
// empty when it does not resolve.
std::string ResolveHostIPv4(const std::string& host);

class ESocketError : public EOSError {
 public:
  using EOSError::EOSError;
};

// ---- Status hook ------------------------------------------------------------
// Our own reasons; callers compare names, never numbers.
enum class THookSocketReason {
  HR_ResolvingBegin,
  HR_ResolvingEnd,
  HR_SocketCreate,
  HR_SocketClose,
  HR_Bind,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_Listen,
  HR_Accept,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait,
  HR_Error,
};
const char* HookSocketReasonName(THookSocketReason reason);

class TBlockSocket;
using THookSocketStatus = std::function<void(TBlockSocket& sender, THookSocketReason reason, const std::string& value)>;

// ---- Network events -----------------------------------------------------------
inline constexpr uint32_t FD_READ = 0x01;
inline constexpr uint32_t FD_WRITE = 0x02;
inline constexpr uint32_t FD_OOB = 0x04;
inline constexpr uint32_t FD_ACCEPT = 0x08;
inline constexpr uint32_t FD_CONNECT = 0x10;
inline constexpr uint32_t FD_CLOSE = 0x20;

struct TNetworkEvents {
  uint32_t NetworkEvents = 0;
  int32_t ConnectError = 0;  // with FD_CONNECT: 0 or the Windows Sockets error
  int32_t CloseError = 0;    // with FD_CLOSE: 0 for an orderly close
};

// A manual-reset network-event object that one or more sockets report into
// (the emulation of an event object given to event selection). It is
// signalled while one of its sockets has an event to report, or after Set.
class TNetworkEvent : public TWaitable {
 public:
  TNetworkEvent();
  ~TNetworkEvent() override;
  TNetworkEvent(const TNetworkEvent&) = delete;
  TNetworkEvent& operator=(const TNetworkEvent&) = delete;
  int WaitFd() const override { return FEpoll; }
  bool TryAcquire() override;  // does not consume
  void Set();
  void Reset();

 private:
  friend class TBlockSocket;
  int FEpoll = -1;
  int FManual = -1;
  std::atomic<bool> FSet{false};
  std::mutex FLock;  // held while sockets are looked at or leave
};

// ---- Block socket ---------------------------------------------------------------
// Calls block (up to the time-outs below) unless NonBlockMode is set. Any
// call may be broken from another thread by CloseSocket / AbortSocket, after
// which it fails with WSAEINTR. Failures set LastError; with RaiseExcept they
// raise ESocketError as well.
class TBlockSocket : public TWaitable {
 public:
  enum class Kind { Tcp, Udp };
  explicit TBlockSocket(Kind kind = Kind::Tcp);
  ~TBlockSocket() override;
  TBlockSocket(const TBlockSocket&) = delete;
  TBlockSocket& operator=(const TBlockSocket&) = delete;

  Kind SocketKind() const { return FKind; }
  // A fresh socket of this kind (closing the one before); false on failure.
  bool CreateSocket();
  // Breaks every blocked call, then closes (HR_SocketClose). Any thread.
  void CloseSocket();
  void AbortSocket() { CloseSocket(); }
  // Takes over a descriptor (an accepted connection); closes the one before.
  void Adopt(int fd);
  // Gives the descriptor away without closing it; the object is closed after.
  int Release();
  int Socket() const { return FFd.load(); }
  bool Active() const { return FFd.load() >= 0; }
  void Shutdown(bool read, bool write);

  // Host text (name or dotted address) and port text (number or service).
  bool Bind(const std::string& ip, const std::string& port);
  // Blocking mode: waits in 100 ms slices up to ConnectTimeout (0 = no limit
  // of ours) and ends early after CancelConnect (WSAEINTR) or CloseSocket.
  // Non-blocking mode: starts the connect and returns false with
  // WSAEWOULDBLOCK; CanWrite then tells when it is done, ConnectError how.
  bool Connect(const std::string& host, const std::string& port);
  void CancelConnect() { FCancel = true; }
  bool Connecting() const { return FConnecting.load(); }
  int32_t ConnectError();  // pending error of a finished connect
  bool Listen(int backlog = -1);  // -1: the system's maximum
  // Waits for a connection (no limit in blocking mode); the new descriptor or
  // -1. Closing the socket from another thread ends the wait.
  int Accept();

  std::string GetLocalSinIP();
  int GetLocalSinPort();
  std::string GetRemoteSinIP();
  int GetRemoteSinPort();
  // Peer for SendBufferTo (UDP); RecvBufferFrom sets it to the sender.
  bool SetRemoteSin(const std::string& ip, const std::string& port);

  void SetNonBlockMode(bool on) { FNonBlock = on; }
  bool NonBlockMode() const { return FNonBlock; }
  bool EnableReuse(bool on);
  bool EnableBroadcast(bool on);
  bool SetMulticastLoop(bool on);
  // Keep-alive probes: first after timeMs idle, then every intervalMs.
  bool SetKeepAlive(bool on, int timeMs = 7200000, int intervalMs = 1000);
  int SendTimeout = 0;     // ms a send may block, 0 = no limit
  int RecvTimeout = 0;     // ms RecvBuffer may block, 0 = no limit
  int ConnectTimeout = 0;  // ms, 0 = no limit of ours

  int SendBuffer(const void* buffer, int count);
  void SendByte(uint8_t value);
  void SendString(const std::string& data);
  // Some bytes (up to count): waits up to RecvTimeout for the first; 0 when
  // nothing came, the peer closed (WSAECONNRESET) or on failure.
  int RecvBuffer(void* buffer, int count);
  // Exactly count bytes within timeoutMs (-1 no limit); fewer on time-out
  // (WSAETIMEDOUT), close or abort.
  int RecvBufferEx(void* buffer, int count, int timeoutMs);
  int RecvByte(int timeoutMs);  // -1 on time-out
  // What is there after waiting up to timeoutMs for data (a datagram on UDP).
  std::string RecvPacket(int timeoutMs);
  // Everything until timeoutMs pass without data (or the peer closes).
  void RecvStreamRaw(TStream& stream, int timeoutMs);
  int SendBufferTo(const void* buffer, int count);
  // A datagram up to count bytes, waiting up to RecvTimeout; the sender is
  // remembered as the remote address.
  int RecvBufferFrom(void* buffer, int count);
  int SendTo(const void* buffer, int count, const std::string& ip, const std::string& port);
  int RecvFrom(void* buffer, int count, int timeoutMs, std::string& ip, int& port);

  int WaitingData();  // FIONREAD
  void Purge();       // drops pending input
  bool CanRead(int timeoutMs);  // -1 = no limit
  bool CanWrite(int timeoutMs);

  int32_t LastError() const { return FLastError.load(); }
  std::string LastErrorDesc() const;
  bool RaiseExcept = false;
  int Tag = 0;
  THookSocketStatus OnStatus;
  std::function<void(TBlockSocket&)> OnCreateSocket;

  // Event selection: FD_* events of this socket into event (nullptr: the
  // socket's own event); mask 0 stops. FD_CONNECT comes once after a
  // connect, FD_READ again after each receive, FD_ACCEPT after each accept,
  // FD_WRITE after connect and after a send that would have blocked, FD_CLOSE
  // once when the peer closed and no input is left.
  bool EventSelect(uint32_t mask, TNetworkEvent* event = nullptr);
  // The events to report, cleared as they are reported; also resets the
  // event object's Set.
  TNetworkEvents EnumNetworkEvents();
  TNetworkEvent& OwnEvent() { return FOwnEvent; }
  int WaitFd() const override;
  bool TryAcquire() override;

 protected:
  friend class TNetworkEvent;
  class TUse;
  void Status(THookSocketReason reason, const std::string& value);
  void SetError(int32_t code, const std::string& text);
  void ClearError() { SetError(0, {}); }
  bool EnsureSocket();
  // 1 ready, 0 time-out, -1 closed/aborted or failed (LastError set).
  int WaitOn(int fd, short events, int timeoutMs);
  int RecvLoop(int fd, uint8_t* p, int count, bool whole, bool nonBlock, int64_t end, int32_t& err);
  int RecvInto(void* buffer, int count, bool whole, bool nonBlock, int64_t end);
  // Waits until the socket can read (POLLIN) or write (POLLOUT).
  bool CanDo(short events, int timeoutMs);
  // Finishes an operation outside its TUse scope: sets LastError, reports
  // HR_Error and raises with RaiseExcept (would-block only sets LastError).
  bool Finish(int32_t code, const std::string& text);
  // An integer socket option, with the error handling of every operation.
  bool SetIntOption(int level, int name, int value, const char* what);
  bool Resolve(const std::string& host, const std::string& port, uint32_t& addr, uint16_t& netPort, bool passive);
  void CheckConnectLocked();
  void CloseQuietly();

  // Event-selection state.
  TNetworkEvents EvPeek(bool consume);
  void EvRefresh();
  void EvTouch();
  void EvDetach();
  void EvResetState();

  Kind FKind;
  std::atomic<int> FFd{-1};
  int FAbortFd = -1;
  std::atomic<bool> FClosing{false};
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FConnecting{false};
  bool FNonBlock = false;
  std::atomic<int32_t> FLastError{0};
  std::string FLastErrorDesc;
  mutable std::mutex FErrLock;
  uint32_t FRemoteAddr = 0;  // network order
  uint16_t FRemotePort = 0;  // network order
  bool FRemoteSet = false;

  std::mutex FUseLock;
  std::condition_variable FUseDone;
  int FUsers = 0;

  std::mutex FEvLock;
  TNetworkEvent FOwnEvent;
  TNetworkEvent* FEvent = nullptr;
  uint32_t FEvMask = 0;
  int FEvFd = -1;  // descriptor registered in FEvent
  enum class TConnState { None, Connecting, Connected, Listening, Failed };
  TConnState FState = TConnState::None;
  bool FEvConnectReported = false;
  bool FEvCloseReported = false;
  bool FEvReadArmed = true;
  bool FEvAcceptArmed = true;
  bool FEvWriteArmed = false;
  bool FEvQuiet = false;
  bool FEvRegistered = false;
  int32_t FConnectError = 0;
};

class TTCPBlockSocket : public TBlockSocket {
 public:
  TTCPBlockSocket() : TBlockSocket(Kind::Tcp) {}
};

class TUDPBlockSocket : public TBlockSocket {
 public:
  TUDPBlockSocket() : TBlockSocket(Kind::Udp) {}
};

}  // namespace platform
