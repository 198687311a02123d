/*
 * Implements IPv4 TCP and UDP sockets that report errors as Winsock codes, on descriptors kept
 * non-blocking. A transfer call marks itself as a user of the descriptor through TUse, tries the
 * system call, and when it would block waits in WaitOn, which also watches the abort descriptor.
 * Closing raises that descriptor and waits for the users to leave, so OnStatus handlers are called
 * after the TUse scope has ended. Event selection keeps armed flags per socket under FEvLock and
 * mirrors them into the epoll set of a TNetworkEvent. Where both locks are needed, the event's
 * FLock is taken before the socket's FEvLock.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

// Uses the steady clock, so a change of the system time does not stretch or cut short a running
// time-out.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A passed deadline gives 0, not a negative number, because poll takes a negative time-out as
// "wait forever".
int Remaining(int64_t end) { return static_cast<int>(std::max<int64_t>(0, end - NowMs())); }

// Both arguments are in network byte order; inet_ntop expects that for the address, and ntohs
// turns the port for printing.
std::string AddrText(uint32_t netAddr, uint16_t netPort) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = netAddr;
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(netPort));
}

// One read returns the whole counter and zeroes it, and the next read fails with EAGAIN and ends
// the loop. This relies on EFD_NONBLOCK; a blocking eventfd would hang here.
void DrainEventFd(int fd) {
  uint64_t n;
  while (fd >= 0 && ::read(fd, &n, sizeof n) > 0) {
  }
}

}  // namespace

// ---- Errors -------------------------------------------------------------------

int32_t WsaErrorFromErrno(int err) {
  // EWOULDBLOCK has the same value as EAGAIN on Linux, so a second case for it would not compile.
  // EPIPE is folded into WSAECONNRESET, so writing to a connection the peer has dropped reads as a
  // reset. Codes not listed become WSAEINVAL.
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

std::string WsaErrorText(int32_t code) {
  switch (code) {
    case 0: return "OK";
    case WSAEINTR: return "Interrupted system call";
    case WSAEBADF: return "Bad file number";
    case WSAEACCES: return "Permission denied";
    case WSAEFAULT: return "Bad address";
    case WSAEINVAL: return "Invalid argument";
    case WSAEMFILE: return "Too many open files";
    case WSAEWOULDBLOCK: return "Operation would block";
    case WSAEINPROGRESS: return "Operation now in progress";
    case WSAEALREADY: return "Operation already in progress";
    case WSAENOTSOCK: return "Socket operation on non-socket";
    case WSAEDESTADDRREQ: return "Destination address required";
    case WSAEMSGSIZE: return "Message too long";
    case WSAEPROTOTYPE: return "Protocol wrong type for socket";
    case WSAENOPROTOOPT: return "Protocol not available";
    case WSAEPROTONOSUPPORT: return "Protocol not supported";
    case WSAEOPNOTSUPP: return "Operation not supported on socket";
    case WSAEAFNOSUPPORT: return "Address family not supported by protocol family";
    case WSAEADDRINUSE: return "Address already in use";
    case WSAEADDRNOTAVAIL: return "Can't assign requested address";
    case WSAENETDOWN: return "Network is down";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAENETRESET: return "Network dropped connection on reset";
    case WSAECONNABORTED: return "Software caused connection abort";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAENOBUFS: return "No buffer space available";
    case WSAEISCONN: return "Socket is already connected";
    case WSAENOTCONN: return "Socket is not connected";
    case WSAESHUTDOWN: return "Can't send after socket shutdown";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNREFUSED: return "Connection refused";
    case WSAEHOSTDOWN: return "Host is down";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAHOST_NOT_FOUND: return "Host not found";
    case WSATRY_AGAIN: return "Non-authoritative host not found";
    case WSANO_RECOVERY: return "Non-recoverable error";
    case WSANO_DATA: return "Valid name, no data record of requested type";
    // Codes without a text still show their number, so the message stays usable in a log.
    default: return "Socket error " + std::to_string(code);
  }
}

const char* HookSocketReasonName(THookSocketReason reason) {
  switch (reason) {
    case THookSocketReason::HR_ResolvingBegin: return "HR_ResolvingBegin";
    case THookSocketReason::HR_ResolvingEnd: return "HR_ResolvingEnd";
    case THookSocketReason::HR_SocketCreate: return "HR_SocketCreate";
    case THookSocketReason::HR_SocketClose: return "HR_SocketClose";
    case THookSocketReason::HR_Bind: return "HR_Bind";
    case THookSocketReason::HR_Connect: return "HR_Connect";
    case THookSocketReason::HR_CanRead: return "HR_CanRead";
    case THookSocketReason::HR_CanWrite: return "HR_CanWrite";
    case THookSocketReason::HR_Listen: return "HR_Listen";
    case THookSocketReason::HR_Accept: return "HR_Accept";
    case THookSocketReason::HR_ReadCount: return "HR_ReadCount";
    case THookSocketReason::HR_WriteCount: return "HR_WriteCount";
    case THookSocketReason::HR_Wait: return "HR_Wait";
    case THookSocketReason::HR_Error: return "HR_Error";
  }
  return "?";
}

// ---- Network event -------------------------------------------------------------

TNetworkEvent::TNetworkEvent() {
  // An epoll descriptor can itself be polled: it turns readable when a member is ready. That lets
  // one descriptor stand for the manual signal and the attached sockets together.
  FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
  FManual = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FEpoll >= 0 && FManual >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The null pointer marks the manual eventfd; sockets register their own address in EvRefresh.
    // TryAcquire tells the two apart by this.
    ev.data.ptr = nullptr;
    ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FManual, &ev);
  }
}

TNetworkEvent::~TNetworkEvent() {
  if (FManual >= 0) ::close(FManual);
  if (FEpoll >= 0) ::close(FEpoll);
}

void TNetworkEvent::Set() {
  // The flag is set before the write, because the write wakes waiters. In the other order a waiter
  // could find the flag still clear and drain the eventfd as a leftover.
  FSet = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(FManual, &one, sizeof one);
}

void TNetworkEvent::Reset() {
  // Clears the manual signal only; a socket with something to report keeps the event signalled
  // through epoll.
  FSet = false;
  DrainEventFd(FManual);
}

bool TNetworkEvent::TryAcquire() {
  // A manual signal is not consumed: it holds until Reset, as with a manual-reset event on
  // Windows.
  if (FSet) return true;
  // Held across the loop because the epoll data are raw socket pointers. EvDetach needs this lock
  // too, so a socket cannot finish detaching, and so cannot be destroyed, while it is being looked
  // at here.
  std::lock_guard<std::mutex> g(FLock);
  epoll_event evs[32];
  // The zero time-out makes this a pure check. A failure returns -1, the loop is skipped and the
  // result is false.
  const int n = ::epoll_wait(FEpoll, evs, 32, 0);
  bool any = false;
  for (int i = 0; i < n; ++i) {
    auto* s = static_cast<TBlockSocket*>(evs[i].data.ptr);
    if (!s) {
      // The eventfd can still be readable after the flag was cleared; draining it stops the epoll
      // descriptor from waking waiters again.
      if (FSet) any = true; else DrainEventFd(FManual);
      continue;
    }
    // Epoll readiness is only a hint. The peek checks it against the armed flags, and silences the
    // socket when there is nothing to report.
    if (s->EvPeek(false).NetworkEvents != 0) any = true;
  }
  return any;
}

// ---- Block socket -----------------------------------------------------------------

// Marks a call that uses the descriptor; CloseSocket waits until none is left.
class TBlockSocket::TUse {
 public:
  // Entry and the closing flag are checked under one lock, so the close either sees this user in
  // its count or this user sees FClosing. While a close waits, no new user gets in and the count
  // can only fall.
  explicit TUse(TBlockSocket& s) : S(s) {
    std::lock_guard<std::mutex> g(s.FUseLock);
    ok = !s.FClosing && s.FFd >= 0;
    if (ok) ++s.FUsers;
    // The descriptor is copied so that the call keeps using one number throughout; it stays open
    // as long as the count is held.
    fd = s.FFd;
  }
  ~TUse() {
    // A refused use was never counted, so it must not decrement.
    if (!ok) return;
    std::lock_guard<std::mutex> g(S.FUseLock);
    if (--S.FUsers == 0) S.FUseDone.notify_all();
  }
  TUse(const TUse&) = delete;
  TUse& operator=(const TUse&) = delete;
  TBlockSocket& S;
  bool ok = false;
  int fd = -1;
};

// WaitOn polls this eventfd beside the socket. It lives as long as the object and is reused for
// each socket the object opens.
TBlockSocket::TBlockSocket(Kind kind) : FKind(kind) { FAbortFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

TBlockSocket::~TBlockSocket() {
  // Dropping the handlers and the exceptions first means that the close below neither calls back
  // into an owner that may be going away nor throws out of the destructor.
  OnStatus = nullptr;
  OnCreateSocket = nullptr;
  RaiseExcept = false;
  CloseSocket();
  // CloseSocket returns at once when there is no descriptor, so the detach is repeated here; no
  // event may keep a pointer to this object.
  EvDetach();
  if (FAbortFd >= 0) ::close(FAbortFd);
}

// The code and its text are stored in two steps, and only the text is guarded by the lock.
void TBlockSocket::SetError(int32_t code, const std::string& text) {
  FLastError = code;
  std::lock_guard<std::mutex> g(FErrLock);
  FLastErrorDesc = text;
}

std::string TBlockSocket::LastErrorDesc() const {
  std::lock_guard<std::mutex> g(FErrLock);
  return FLastErrorDesc;
}

// Common end of the calls: 0 gives true, anything else is recorded and gives false. "Send failed"
// with WSAECONNRESET becomes "Send failed: Connection reset by peer". The handler runs before the
// exception is thrown, so code after a Finish call may not be reached when RaiseExcept is on.
bool TBlockSocket::Finish(int32_t code, const std::string& text) {
  if (code == 0) return true;
  const std::string desc = text.empty() ? WsaErrorText(code) : text + ": " + WsaErrorText(code);
  SetError(code, desc);
  // Would-block and in-progress are normal results of non-blocking use: they are left in LastError
  // but neither reported as HR_Error nor thrown.
  if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS) return false;
  Status(THookSocketReason::HR_Error, std::to_string(code) + "," + desc);
  if (RaiseExcept) throw ESocketError(desc, code);
  return false;
}

void TBlockSocket::Status(THookSocketReason reason, const std::string& value) {
  if (OnStatus) OnStatus(*this, reason, value);
}

// An already open socket is closed first, so the object holds at most one descriptor.
// SOCK_NONBLOCK matters: the transfer loops count on EAGAIN to reach WaitOn, where a close can
// wake them.
bool TBlockSocket::CreateSocket() {
  CloseSocket();
  ClearError();
  const int type = (FKind == Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return Finish(WsaErrorFromErrno(errno), "Socket creation failed");
  {
    // The event state is reset before the new descriptor is published in FFd, so flags of the
    // previous socket are not applied to it.
    std::lock_guard<std::mutex> g(FEvLock);
    EvResetState();
  }
  FRemoteSet = false;
  FFd = fd;
  Status(THookSocketReason::HR_SocketCreate, "");
  // Runs with FFd already set, so a handler can set options here before the bind or connect.
  // Without that, EnsureSocket inside an option call would create another socket.
  if (OnCreateSocket) OnCreateSocket(*this);
  return true;
}

bool TBlockSocket::EnsureSocket() { return FFd >= 0 || CreateSocket(); }

// Closes without reporting to OnStatus. The order is: refuse new users, wake the waiting ones,
// wait until they have left, detach from the event, then close. The caller must not hold a TUse
// itself, or the wait would never end.
void TBlockSocket::CloseQuietly() {
  std::unique_lock<std::mutex> lk(FUseLock);
  if (FFd < 0 || FClosing) return;
  FClosing = true;
  const uint64_t one = 1;
  // Makes the abort descriptor readable, which ends a poll in WaitOn in any thread using this
  // socket.
  [[maybe_unused]] const ssize_t w = ::write(FAbortFd, &one, sizeof one);
  // The wait releases FUseLock, which the leaving users need in order to lower the count.
  FUseDone.wait(lk, [this] { return FUsers == 0; });
  lk.unlock();
  // Detaching comes before the close, while the number still means this socket; once closed, the
  // system may give the same number to another file. FClosing stays true while the lock is
  // dropped, so no new user can start.
  EvDetach();
  lk.lock();
  const int fd = FFd.exchange(-1);
  if (fd >= 0) ::close(fd);
  // The signal is taken back once no user is left. If it stayed, the first wait on the next socket
  // would end at once as closed.
  DrainEventFd(FAbortFd);
  {
    std::lock_guard<std::mutex> g(FEvLock);
    EvResetState();
  }
  FConnecting = false;
  FClosing = false;
}

void TBlockSocket::CloseSocket() {
  // Nothing is reported for a socket that was not open, so repeated calls are harmless.
  if (FFd < 0) return;
  CloseQuietly();
  Status(THookSocketReason::HR_SocketClose, "");
}

// Takes ownership of the descriptor after closing the current one; a negative value just leaves
// the object closed.
void TBlockSocket::Adopt(int fd) {
  CloseSocket();
  ClearError();
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFL);
  // Accept hands out descriptors without O_NONBLOCK, and the transfer loops need it, so it is
  // added here.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> g(FEvLock);
    EvResetState();
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Having a peer name is the test for "connected". A listening or unconnected descriptor fails
    // it and keeps the state None.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
      FState = TConnState::Connected;
      FEvConnectReported = true;  // an adopted connection reports no connect
      FEvWriteArmed = true;
    }
  }
  FFd = fd;
}

// Same sequence as CloseQuietly, except that the descriptor is handed to the caller instead of
// being closed, and the caller must then close it. Returns -1 when there is none or a close is
// under way. The descriptor stays non-blocking.
int TBlockSocket::Release() {
  std::unique_lock<std::mutex> lk(FUseLock);
  if (FFd < 0 || FClosing) return -1;
  FClosing = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(FAbortFd, &one, sizeof one);
  FUseDone.wait(lk, [this] { return FUsers == 0; });
  lk.unlock();
  EvDetach();
  lk.lock();
  const int fd = FFd.exchange(-1);
  DrainEventFd(FAbortFd);
  {
    std::lock_guard<std::mutex> g(FEvLock);
    EvResetState();
  }
  FClosing = false;
  return fd;
}

void TBlockSocket::Shutdown(bool read, bool write) {
  TUse use(*this);
  // Asking for neither direction does nothing. One direction alone gives a half-close: after a
  // write shutdown, data from the peer can still be received.
  if (!use.ok || (!read && !write)) return;
  ::shutdown(use.fd, read && write ? SHUT_RDWR : read ? SHUT_RD : SHUT_WR);
}

std::string ResolveHostIPv4(const std::string& host) {
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the system from listing the same address once per type; only the
  // first result is used.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    if (res) ::freeaddrinfo(res);
    return {};
  }
  char text[INET_ADDRSTRLEN] = {};
  // The address is copied out before the list is freed, since res points into it.
  const in_addr a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  ::freeaddrinfo(res);
  return ::inet_ntop(AF_INET, &a, text, sizeof text) ? std::string(text) : std::string();
}

// Fills addr and netPort in network byte order and reports failures through Finish. With passive
// set, as Bind does, an empty host means any local address; otherwise an empty host is an error.
bool TBlockSocket::Resolve(const std::string& host, const std::string& port, uint32_t& addr, uint16_t& netPort, bool passive) {
  // Port: a number 0..65535 or a service name.
  char* end = nullptr;
  const long p = std::strtol(port.c_str(), &end, 10);
  // A port is numeric only when the whole text was consumed. "80" is; "80x" stops at the x and is
  // looked up as a service name; "70000" is numeric but out of range and refused.
  const bool numeric = !port.empty() && end && *end == 0;
  if (numeric && (p < 0 || p > 65535)) return Finish(WSAEINVAL, "Invalid port \"" + port + "\"");
  std::string h = host;
  if (h.empty() || h == "0.0.0.0") {
    if (!passive && h.empty()) return Finish(WSAEDESTADDRREQ, "No host given");
    addr = htonl(INADDR_ANY);
  } else {
    in_addr a{};
    // A dotted address is used directly, without a resolver query.
    if (::inet_pton(AF_INET, h.c_str(), &a) == 1) {
      addr = a.s_addr;
    } else {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = FKind == Kind::Tcp ? SOCK_STREAM : SOCK_DGRAM;
      addrinfo* res = nullptr;
      const int rc = ::getaddrinfo(h.c_str(), nullptr, &hints, &res);
      if (rc != 0 || !res) {
        if (res) ::freeaddrinfo(res);
        // EAI_AGAIN is a temporary failure that may succeed later, so it keeps a code of its own;
        // results other than it and EAI_FAIL count as host not found.
        const int32_t code = rc == EAI_AGAIN ? WSATRY_AGAIN : rc == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND;
        return Finish(code, "Cannot resolve \"" + h + "\"");
      }
      addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
      ::freeaddrinfo(res);
    }
  }
  if (numeric) {
    netPort = htons(static_cast<uint16_t>(p));
  } else {
    if (port.empty()) {
      // On a bind, port 0 lets the system choose a free port.
      netPort = 0;
    } else {
      servent* se = ::getservbyname(port.c_str(), FKind == Kind::Tcp ? "tcp" : "udp");
      if (!se) return Finish(WSAEINVAL, "Unknown port \"" + port + "\"");
      // getservbyname already returns the port in network byte order, so htons must not be applied
      // here.
      netPort = static_cast<uint16_t>(se->s_port);
    }
  }
  return true;
}

bool TBlockSocket::Bind(const std::string& ip, const std::string& port) {
  ClearError();
  uint32_t addr = 0;
  uint16_t netPort = 0;
  if (!Resolve(ip, port, addr, netPort, true) || !EnsureSocket()) return false;
  int32_t err = 0;
  {
    // The scope ends before the reporting below, because a handler may close the socket, and a
    // close waits for this use to end.
    TUse use(*this);
    if (!use.ok) {
      err = WSAENOTSOCK;
    } else {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = addr;
      sa.sin_port = netPort;
      if (::bind(use.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) err = WsaErrorFromErrno(errno);
    }
  }
  if (err) return Finish(err, "Bind to " + ip + ":" + port + " failed");
  // Reads the address back from the socket, so a bind to port 0 reports the port the system really
  // assigned.
  Status(THookSocketReason::HR_Bind, GetLocalSinIP() + ":" + std::to_string(GetLocalSinPort()));
  EvTouch();
  return true;
}

// Moves a connect in progress to its final state if it has ended, without waiting. The caller
// holds FEvLock.
void TBlockSocket::CheckConnectLocked() {
  if (FState != TConnState::Connecting || FFd < 0) return;
  pollfd p{FFd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  int so = 0;
  socklen_t len = sizeof so;
  ::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &so, &len);
  // Reading SO_ERROR also clears it in the system, so the result has to be kept in FConnectError
  // for later queries.
  FConnectError = WsaErrorFromErrno(so);
  FState = so == 0 ? TConnState::Connected : TConnState::Failed;
  // A finished connect arms the write event, so FD_WRITE is reported once the socket can take
  // data.
  if (so == 0) FEvWriteArmed = true;
}

int32_t TBlockSocket::ConnectError() {
  std::lock_guard<std::mutex> g(FEvLock);
  CheckConnectLocked();
  // Three results: WSAEWOULDBLOCK while still connecting, 0 after success, else the stored reason
  // for the failure.
  if (FState == TConnState::Connecting) return WSAEWOULDBLOCK;
  return FConnectError;
}

// Resolves, creates the socket if needed and connects. In non-blocking mode it returns false with
// WSAEWOULDBLOCK while the connect goes on; otherwise it waits for success, failure,
// ConnectTimeout or a cancel.
bool TBlockSocket::Connect(const std::string& host, const std::string& port) {
  ClearError();
  // A cancel left from an earlier attempt does not end this one.
  FCancel = false;
  uint32_t addr = 0;
  uint16_t netPort = 0;
  Status(THookSocketReason::HR_ResolvingBegin, host + ":" + port);
  if (!Resolve(host, port, addr, netPort, false)) return false;
  const std::string target = AddrText(addr, netPort);
  Status(THookSocketReason::HR_ResolvingEnd, target);
  if (!EnsureSocket()) return false;
  int32_t err = 0;
  std::string what = "Connect to " + target + " failed";
  bool ok = false;
  {
    TUse use(*this);
    if (!use.ok) {
      // The socket was closed by another thread or a handler after EnsureSocket, which counts as
      // an interrupted call.
      err = WSAEINTR;
    } else {
      {
        std::lock_guard<std::mutex> g(FEvLock);
        // Set before the system call, so that another thread looking at the events during the
        // connect finds the state Connecting.
        FState = TConnState::Connecting;
        FEvConnectReported = false;
        FConnectError = 0;
      }
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = addr;
      sa.sin_port = netPort;
      int r;
      do {
        r = ::connect(use.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      } while (r != 0 && errno == EINTR);
      if (r == 0) {
        ok = true;
      } else if (errno != EINPROGRESS) {
        err = WsaErrorFromErrno(errno);
      } else if (FNonBlock) {
        err = WSAEWOULDBLOCK;  // as a non-blocking connect reports it on Windows
      } else {
        FConnecting = true;
        const int64_t start = NowMs();
        for (;;) {
          if (FCancel) {
            err = WSAEINTR;
            what = "Connect to " + target + " cancelled";
            break;
          }
          // The wait is cut into slices of at most 100 ms, since FCancel does not wake poll and is
          // looked at between slices. With ConnectTimeout 250 the waits are about 100, 100 and 50
          // ms; a value of 0 or less sets no limit.
          int slice = 100;
          if (ConnectTimeout > 0) {
            const int left = Remaining(start + ConnectTimeout);
            if (left <= 0) {
              err = WSAETIMEDOUT;
              break;
            }
            slice = std::min(slice, left);
          }
          const int w = WaitOn(use.fd, POLLOUT, slice);
          if (w < 0) {
            err = FLastError ? FLastError.load() : WSAEINTR;
            break;
          }
          if (w > 0) {
            // Writable means that the connect has ended, not that it succeeded; SO_ERROR is 0 on
            // success and holds the reason otherwise.
            int so = 0;
            socklen_t len = sizeof so;
            ::getsockopt(use.fd, SOL_SOCKET, SO_ERROR, &so, &len);
            if (so == 0) ok = true; else err = WsaErrorFromErrno(so);
            break;
          }
        }
        FConnecting = false;
      }
      // Publishes the result while the descriptor is still held by the use above. Would-block
      // leaves the state at Connecting, to be settled later by CheckConnectLocked or EvPeek.
      std::lock_guard<std::mutex> g(FEvLock);
      if (ok) {
        FState = TConnState::Connected;
        FEvWriteArmed = true;
      } else if (err != WSAEWOULDBLOCK) {
        FState = TConnState::Failed;
        FConnectError = err;
      }
      EvRefresh();
    }
  }
  if (ok) {
    // The peer of a connected UDP socket also becomes the target of SendBufferTo.
    if (FKind == Kind::Udp) {
      FRemoteAddr = addr;
      FRemotePort = netPort;
      FRemoteSet = true;
    }
    Status(THookSocketReason::HR_Connect, target);
    return true;
  }
  // Done after the TUse scope, since the close waits for users. The close resets the stored
  // connect state, so the reason travels in err to Finish.
  if (err != WSAEWOULDBLOCK && FKind == Kind::Tcp) CloseQuietly();  // a failed TCP socket cannot connect again
  return Finish(err, what);
}

bool TBlockSocket::Listen(int backlog) {
  ClearError();
  if (!EnsureSocket()) return false;
  int32_t err = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      // A negative backlog asks for the system's maximum.
      err = WSAENOTSOCK;
    } else if (::listen(use.fd, backlog < 0 ? SOMAXCONN : backlog) != 0) {
      err = WsaErrorFromErrno(errno);
    } else {
      std::lock_guard<std::mutex> g(FEvLock);
      FState = TConnState::Listening;
      FEvAcceptArmed = true;
      EvRefresh();
    }
  }
  if (err) return Finish(err, "Listen failed");
  Status(THookSocketReason::HR_Listen, "");
  return true;
}

// Returns a new descriptor that the caller owns, for instance to pass to another object's Adopt,
// or -1 with LastError set.
int TBlockSocket::Accept() {
  ClearError();
  int32_t err = 0;
  int fd = -1;
  {
    TUse use(*this);
    if (!use.ok) {
      // A refused use with FFd still set means that a close is in progress, so the call counts as
      // interrupted; otherwise there was no socket. The send and receive calls make the same
      // distinction.
      err = FFd >= 0 ? WSAEINTR : WSAENOTSOCK;
    } else {
      for (;;) {
        fd = ::accept4(use.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
        // ECONNABORTED means that a client gave up while queued; the loop goes on to the next one
        // instead of failing the listener.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN) {
          err = WsaErrorFromErrno(errno);
          break;
        }
        if (FNonBlock) {
          err = WSAEWOULDBLOCK;
          break;
        }
        // Waits without a limit; closing the listening socket from another thread ends it.
        if (WaitOn(use.fd, POLLIN, -1) < 0) {
          err = FLastError ? FLastError.load() : WSAEINTR;
          break;
        }
      }
    }
  }
  {
    std::lock_guard<std::mutex> g(FEvLock);
    // Calling Accept re-arms FD_ACCEPT, even when it returned nothing. If more clients are queued,
    // the refresh makes the event signal again.
    FEvAcceptArmed = true;
    FEvQuiet = false;
    EvRefresh();
  }
  if (fd < 0) {
    Finish(err, "Accept failed");
    return -1;
  }
  Status(THookSocketReason::HR_Accept, std::to_string(fd));
  return fd;
}

namespace {
// Asks for the peer's or the own address; false when there is no descriptor or the socket has no
// such name, as for the peer of an unconnected socket.
bool SockName(int fd, bool peer, sockaddr_in& sa) {
  socklen_t len = sizeof sa;
  if (fd < 0) return false;
  return (peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len)) == 0;
}
std::string IpText(const sockaddr_in& sa) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
  return buf;
}
}  // namespace

std::string TBlockSocket::GetLocalSinIP() {
  TUse use(*this);
  sockaddr_in sa{};
  return use.ok && SockName(use.fd, false, sa) ? IpText(sa) : std::string("0.0.0.0");
}

int TBlockSocket::GetLocalSinPort() {
  TUse use(*this);
  sockaddr_in sa{};
  return use.ok && SockName(use.fd, false, sa) ? ntohs(sa.sin_port) : 0;
}

std::string TBlockSocket::GetRemoteSinIP() {
  TUse use(*this);
  sockaddr_in sa{};
  // The system's answer for a connected socket comes first. Failing that, the stored peer is used,
  // which is set by SetRemoteSin, by a UDP connect or by the last datagram received.
  if (use.ok && SockName(use.fd, true, sa)) return IpText(sa);
  if (FRemoteSet) {
    sa.sin_addr.s_addr = FRemoteAddr;
    return IpText(sa);
  }
  return "0.0.0.0";
}

int TBlockSocket::GetRemoteSinPort() {
  TUse use(*this);
  sockaddr_in sa{};
  if (use.ok && SockName(use.fd, true, sa)) return ntohs(sa.sin_port);
  return FRemoteSet ? ntohs(FRemotePort) : 0;
}

bool TBlockSocket::SetRemoteSin(const std::string& ip, const std::string& port) {
  uint32_t addr = 0;
  uint16_t netPort = 0;
  if (!Resolve(ip, port, addr, netPort, false)) return false;
  // Only remembers the target; nothing is sent. A failed resolve has returned before this, so the
  // previous target stays in place.
  FRemoteAddr = addr;
  FRemotePort = netPort;
  FRemoteSet = true;
  return true;
}

namespace {
bool SetOpt(int fd, int level, int name, int value) { return ::setsockopt(fd, level, name, &value, sizeof value) == 0; }
}  // namespace

// Creates the socket when there is none yet, so options can be set before Bind or Connect. errno
// is read directly after the failed call, before anything else can change it.
bool TBlockSocket::SetIntOption(int level, int name, int value, const char* what) {
  ClearError();
  if (!EnsureSocket()) return false;
  int32_t err = 0;
  {
    TUse use(*this);
    if (!use.ok || !SetOpt(use.fd, level, name, value)) err = use.ok ? WsaErrorFromErrno(errno) : WSAENOTSOCK;
  }
  return Finish(err, what);
}

// Must come before Bind to have an effect on that bind.
bool TBlockSocket::EnableReuse(bool on) { return SetIntOption(SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0, "SO_REUSEADDR"); }

bool TBlockSocket::EnableBroadcast(bool on) {
  return SetIntOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0, "SO_BROADCAST");
}

bool TBlockSocket::SetMulticastLoop(bool on) {
  return SetIntOption(IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0, "IP_MULTICAST_LOOP");
}

// Times are given in milliseconds but rounded up to whole seconds: 1500 ms becomes 2 s and 1 ms
// becomes 1 s. They are applied on TCP only, and when switching off they are neither checked nor
// set.
bool TBlockSocket::SetKeepAlive(bool on, int timeMs, int intervalMs) {
  ClearError();
  if (!EnsureSocket()) return false;
  if (on && (timeMs <= 0 || intervalMs <= 0)) return Finish(WSAEINVAL, "Keep-alive time and interval must be positive");
  int32_t err = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      err = WSAENOTSOCK;
    } else if (!SetOpt(use.fd, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) {
      err = WsaErrorFromErrno(errno);
    } else if (on && FKind == Kind::Tcp) {
      // The system counts whole seconds.
      if (!SetOpt(use.fd, IPPROTO_TCP, TCP_KEEPIDLE, std::max(1, (timeMs + 999) / 1000)) ||
          !SetOpt(use.fd, IPPROTO_TCP, TCP_KEEPINTVL, std::max(1, (intervalMs + 999) / 1000)))
        err = WsaErrorFromErrno(errno);
    }
  }
  return Finish(err, "Keep-alive");
}

// The one place where a call blocks: 1 means ready or in error, 0 time-out, -1 failed or closed
// with LastError set. A negative time-out waits without limit. Callers hold a TUse, which keeps fd
// from being closed and reused during the poll.
int TBlockSocket::WaitOn(int fd, short events, int timeoutMs) {
  const int64_t end = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {FAbortFd, POLLIN, 0}};
    // The time left is worked out anew on each pass, so signals that interrupt the poll do not
    // lengthen the total wait.
    const int r = ::poll(p, 2, timeoutMs < 0 ? -1 : Remaining(end));
    if (r < 0) {
      if (errno == EINTR) continue;
      SetError(WsaErrorFromErrno(errno), "poll failed");
      return -1;
    }
    // The abort is tested before readiness and time-out, so a close wins even if data have
    // arrived. The eventfd is not read here: it must stay readable for other threads waiting on
    // the same socket.
    if (FClosing || (p[1].revents & POLLIN)) {
      SetError(WSAEINTR, "Socket closed");
      return -1;
    }
    if (r == 0) return 0;
    if (p[0].revents & POLLNVAL) {
      SetError(WSAENOTSOCK, "Socket closed");
      return -1;
    }
    if (p[0].revents) return 1;  // ready, or an error the next call reports
  }
}

// Sends the whole buffer unless an error or the time-out stops it. The return value is what was
// handed to the system, so a partial count can come together with an error in LastError.
int TBlockSocket::SendBuffer(const void* buffer, int count) {
  ClearError();
  if (count <= 0 || !buffer) return 0;
  int32_t err = 0;
  int done = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      err = FFd >= 0 ? WSAEINTR : WSAENOTSOCK;
    } else {
      const auto* p = static_cast<const uint8_t*>(buffer);
      // One deadline covers the whole buffer, not each piece; a SendTimeout of 0 or less waits
      // without limit.
      const int64_t end = NowMs() + SendTimeout;
      while (done < count) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t w = ::send(use.fd, p + done, static_cast<size_t>(count - done), MSG_NOSIGNAL);
        if (w > 0) {
          done += static_cast<int>(w);
          continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) {
          err = WsaErrorFromErrno(errno);
          break;
        }
        if (FNonBlock) {
          err = WSAEWOULDBLOCK;
          std::lock_guard<std::mutex> g(FEvLock);
          // The output buffer is full, so FD_WRITE is armed to tell the caller when sending can go
          // on.
          FEvWriteArmed = true;
          FEvQuiet = false;
          EvRefresh();
          break;
        }
        const int r = WaitOn(use.fd, POLLOUT, SendTimeout > 0 ? Remaining(end) : -1);
        if (r == 0) {
          err = WSAETIMEDOUT;
          break;
        }
        if (r < 0) {
          err = FLastError;
          break;
        }
      }
    }
  }
  if (done > 0) Status(THookSocketReason::HR_WriteCount, std::to_string(done));
  Finish(err, "Send failed");
  return done;
}

// The byte count is dropped; a failure shows in LastError or as an exception.
void TBlockSocket::SendByte(uint8_t value) { SendBuffer(&value, 1); }

void TBlockSocket::SendString(const std::string& data) { SendBuffer(data.data(), static_cast<int>(data.size())); }

// Receives into p until count bytes (whole), else until the first bytes (a datagram always ends it);
// waits for data up to the deadline (end < 0: none) unless nonBlock. err: why it stopped early.
int TBlockSocket::RecvLoop(int fd, uint8_t* p, int count, bool whole, bool nonBlock, int64_t end, int32_t& err) {
  int done = 0;
  while (done < count) {
    const ssize_t r = ::recv(fd, p + done, static_cast<size_t>(count - done), 0);
    if (r > 0) {
      done += static_cast<int>(r);
      // A datagram ends the loop even if it is shorter than count, because the next receive would
      // take a different datagram.
      if (!whole || FKind == Kind::Udp) break;
      continue;
    }
    if (r == 0) {
      // Zero bytes on TCP mean that the peer has finished sending; this orderly end is given the
      // reset code too. On UDP it is an empty datagram, which returns 0 without an error.
      if (FKind == Kind::Tcp) err = WSAECONNRESET;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      err = WsaErrorFromErrno(errno);
      break;
    }
    if (nonBlock) {
      err = WSAEWOULDBLOCK;
      break;
    }
    // end is a fixed point in time, so data trickling in do not extend the wait.
    const int w = WaitOn(fd, POLLIN, end < 0 ? -1 : Remaining(end));
    if (w == 0) {
      err = WSAETIMEDOUT;
      break;
    }
    if (w < 0) {
      err = FLastError;
      break;
    }
  }
  return done;
}

// Shared body of the receive calls. Data and an error can come together: if 10 bytes are wanted
// whole and the peer closes after 4, the result is 4 and LastError is WSAECONNRESET.
int TBlockSocket::RecvInto(void* buffer, int count, bool whole, bool nonBlock, int64_t end) {
  ClearError();
  if (count <= 0 || !buffer) return 0;
  int32_t err = 0;
  int done = 0;
  {
    TUse use(*this);
    if (!use.ok)
      err = FFd >= 0 ? WSAEINTR : WSAENOTSOCK;
    else
      done = RecvLoop(use.fd, static_cast<uint8_t*>(buffer), count, whole, nonBlock, end, err);
  }
  // A receive re-arms FD_READ, so data still waiting will signal the event again.
  EvTouch();
  if (done > 0) Status(THookSocketReason::HR_ReadCount, std::to_string(done));
  Finish(err, err == WSAECONNRESET ? "Connection closed by the peer" : "Receive failed");
  return done;
}

int TBlockSocket::RecvBuffer(void* buffer, int count) {
  // Returns with the first bytes that arrive; a RecvTimeout of 0 or less waits without limit.
  return RecvInto(buffer, count, false, FNonBlock, RecvTimeout > 0 ? NowMs() + RecvTimeout : -1);
}

int TBlockSocket::RecvBufferEx(void* buffer, int count, int timeoutMs) {
  // Ignores FNonBlock and waits for the full count. A time-out of 0 takes what is already there
  // and sets WSAETIMEDOUT if that is too little, which RecvExactly counts on.
  return RecvInto(buffer, count, true, false, timeoutMs < 0 ? -1 : NowMs() + std::max(0, timeoutMs));
}

int TBlockSocket::RecvByte(int timeoutMs) {
  uint8_t b = 0;
  // Bytes come back as 0..255, so -1 cannot be mistaken for data.
  return RecvBufferEx(&b, 1, timeoutMs) == 1 ? b : -1;
}

std::string TBlockSocket::RecvPacket(int timeoutMs) {
  std::string out;
  if (!CanRead(timeoutMs)) {
    // CanRead returns false without an error when time simply runs out, so the time-out is
    // recorded here; a real error is left as it is.
    if (LastError() == 0) Finish(WSAETIMEDOUT, "Receive failed");
    return out;
  }
  // Readable with nothing waiting is how a closed connection looks. Asking for at least one byte
  // makes the receive run and find the close.
  const int n = std::max(1, WaitingData());
  // A datagram that does not fit the buffer is cut off by the system, so UDP gets room for the
  // largest one; the string is shrunk to the received size afterwards.
  out.resize(static_cast<size_t>(FKind == Kind::Udp ? std::max(n, 65536) : n));
  const bool nb = FNonBlock;
  // Another reader may have taken the data since CanRead; non-blocking mode makes the receive
  // return instead of waiting again.
  FNonBlock = true;
  const int got = RecvBuffer(out.data(), static_cast<int>(out.size()));
  FNonBlock = nb;
  out.resize(static_cast<size_t>(got));
  return out;
}

// Copies input to the stream until nothing arrives for timeoutMs, the connection ends or an error
// occurs. The time-out applies to each gap, not to the whole transfer.
void TBlockSocket::RecvStreamRaw(TStream& stream, int timeoutMs) {
  std::vector<uint8_t> buf(4096);
  for (;;) {
    if (!CanRead(timeoutMs)) break;
    const bool nb = FNonBlock;
    FNonBlock = true;
    const int got = RecvBuffer(buf.data(), static_cast<int>(buf.size()));
    FNonBlock = nb;
    if (got <= 0) break;
    stream.WriteBuffer(buf.data(), got);
  }
  // Silence is the normal end of this read, so these two codes are cleared; a closed connection
  // stays visible in LastError.
  if (LastError() == WSAETIMEDOUT || LastError() == WSAEWOULDBLOCK) ClearError();
}

int TBlockSocket::SendBufferTo(const void* buffer, int count) {
  ClearError();
  if (!FRemoteSet) return Finish(WSAEDESTADDRREQ, "No peer address"), 0;
  // Unlike SendBuffer, a count of 0 goes through, because an empty datagram is a valid message.
  if (count < 0 || (!buffer && count > 0)) return 0;
  if (!EnsureSocket()) return 0;
  int32_t err = 0;
  int done = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      err = WSAEINTR;
    } else {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = FRemoteAddr;
      sa.sin_port = FRemotePort;
      const int64_t end = NowMs() + SendTimeout;
      for (;;) {
        const ssize_t w = ::sendto(use.fd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (w >= 0) {
          // No loop over the rest is needed as in SendBuffer: a datagram is sent whole or not at
          // all.
          done = static_cast<int>(w);
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          err = WsaErrorFromErrno(errno);
          break;
        }
        if (FNonBlock) {
          err = WSAEWOULDBLOCK;
          break;
        }
        const int r = WaitOn(use.fd, POLLOUT, SendTimeout > 0 ? Remaining(end) : -1);
        if (r <= 0) {
          err = r == 0 ? WSAETIMEDOUT : FLastError.load();
          break;
        }
      }
    }
  }
  if (done > 0) Status(THookSocketReason::HR_WriteCount, std::to_string(done));
  Finish(err, "Send to " + AddrText(FRemoteAddr, FRemotePort) + " failed");
  return done;
}

int TBlockSocket::RecvBufferFrom(void* buffer, int count) {
  ClearError();
  if (count < 0 || (!buffer && count > 0)) return 0;
  int32_t err = 0;
  int got = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      err = FFd >= 0 ? WSAEINTR : WSAENOTSOCK;
    } else {
      for (;;) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const ssize_t r = ::recvfrom(use.fd, buffer, static_cast<size_t>(count), 0, reinterpret_cast<sockaddr*>(&sa), &len);
        if (r >= 0) {
          got = static_cast<int>(r);
          // Remembers the sender, so a following SendBufferTo answers it. The stored peer is left
          // alone when the system supplied no full address.
          if (len >= sizeof(sockaddr_in)) {
            FRemoteAddr = sa.sin_addr.s_addr;
            FRemotePort = sa.sin_port;
            FRemoteSet = true;
          }
          if (r == 0 && FKind == Kind::Tcp) err = WSAECONNRESET;
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
          err = WsaErrorFromErrno(errno);
          break;
        }
        if (FNonBlock) {
          err = WSAEWOULDBLOCK;
          break;
        }
        const int w = WaitOn(use.fd, POLLIN, RecvTimeout > 0 ? RecvTimeout : -1);
        if (w <= 0) {
          err = w == 0 ? WSAETIMEDOUT : FLastError.load();
          break;
        }
      }
    }
  }
  EvTouch();
  if (got > 0) Status(THookSocketReason::HR_ReadCount, std::to_string(got));
  Finish(err, "Receive failed");
  return got;
}

int TBlockSocket::SendTo(const void* buffer, int count, const std::string& ip, const std::string& port) {
  ClearError();
  // The target stays stored after the call and serves later SendBufferTo calls too.
  if (!SetRemoteSin(ip, port)) return 0;
  return SendBufferTo(buffer, count);
}

int TBlockSocket::RecvFrom(void* buffer, int count, int timeoutMs, std::string& ip, int& port) {
  const int saved = RecvTimeout;
  // RecvTimeout uses 0 for "no limit", so the argument is translated: -1 becomes 0, 0 becomes 1
  // ms, and 500 stays 500. The saved value is put back after the receive.
  RecvTimeout = timeoutMs < 0 ? 0 : std::max(1, timeoutMs);
  const int got = RecvBufferFrom(buffer, count);
  RecvTimeout = saved;
  // On an error ip and port keep the caller's values.
  if (LastError() == 0) {
    sockaddr_in sa{};
    sa.sin_addr.s_addr = FRemoteAddr;
    ip = IpText(sa);
    port = ntohs(FRemotePort);
  }
  return got;
}

int TBlockSocket::WaitingData() {
  TUse use(*this);
  int n = 0;
  // For UDP, FIONREAD gives the size of the next datagram, not the sum of those queued. A closed
  // socket gives 0, just like an empty one.
  if (!use.ok || ::ioctl(use.fd, FIONREAD, &n) != 0) return 0;
  return n;
}

void TBlockSocket::Purge() {
  {
    TUse use(*this);
    if (!use.ok) return;
    uint8_t buf[4096];
    for (;;) {
      const ssize_t r = ::recv(use.fd, buf, sizeof buf, MSG_DONTWAIT);
      // An empty UDP datagram is skipped like any other. On TCP a zero means the end of the
      // stream, which would repeat forever, so it has to end the loop.
      if (r > 0 || (r == 0 && FKind == Kind::Udp)) continue;
      if (r < 0 && errno == EINTR) continue;
      break;
    }
  }
  EvTouch();
}

// A time-out returns false and leaves LastError at 0; a failed or aborted wait returns false with
// the error set.
bool TBlockSocket::CanDo(short events, int timeoutMs) {
  ClearError();
  int32_t err = 0;
  int r = 0;
  {
    TUse use(*this);
    if (!use.ok) {
      err = FFd >= 0 ? WSAEINTR : WSAENOTSOCK;
    } else {
      r = WaitOn(use.fd, events, timeoutMs);
      if (r < 0) err = FLastError;
      if (r == 1 && events == POLLOUT) {
        std::lock_guard<std::mutex> g(FEvLock);
        // Becoming writable may be the end of a non-blocking connect, so the stored state is
        // brought up to date here.
        CheckConnectLocked();
      }
    }
  }
  const bool out = events == POLLOUT;
  if (err) return Finish(err, out ? "Wait for output failed" : "Wait for input failed");
  Status(out ? THookSocketReason::HR_CanWrite : THookSocketReason::HR_CanRead, "");
  return r == 1;
}

bool TBlockSocket::CanRead(int timeoutMs) { return CanDo(POLLIN, timeoutMs); }

bool TBlockSocket::CanWrite(int timeoutMs) { return CanDo(POLLOUT, timeoutMs); }

// ---- Event selection -------------------------------------------------------------

void TBlockSocket::EvResetState() {
  // The caller holds FEvLock. Read and accept start armed, so the first data or client is
  // reported; write starts disarmed and is armed by a finished connect or a send that would block.
  FState = TConnState::None;
  FEvConnectReported = false;
  FEvCloseReported = false;
  FEvReadArmed = true;
  FEvAcceptArmed = true;
  FEvWriteArmed = false;
  FEvQuiet = false;
  FConnectError = 0;
}

// Rebuilds the epoll registration from the state, the mask and the armed flags, so it must follow
// a change to any of them. The caller holds FEvLock.
void TBlockSocket::EvRefresh() {
  if (!FEvent || FEvFd < 0 || FEvMask == 0) return;
  uint32_t want = 0;
  if (!FEvQuiet) {
    if (FState == TConnState::Listening) {
      if ((FEvMask & FD_ACCEPT) && FEvAcceptArmed) want |= EPOLLIN;
    } else {
      const bool connected = FState == TConnState::Connected;
      // UDP may receive without being connected, so its read event does not depend on the state.
      if ((FEvMask & FD_READ) && FEvReadArmed && (connected || FKind == Kind::Udp)) want |= EPOLLIN;
      if (FKind == Kind::Tcp && (FEvMask & FD_CLOSE) && !FEvCloseReported && connected) want |= EPOLLRDHUP;
      if ((FEvMask & FD_CONNECT) && !FEvConnectReported && (FState == TConnState::Connecting || connected)) want |= EPOLLOUT;
      if ((FEvMask & FD_WRITE) && FEvWriteArmed && connected) want |= EPOLLOUT;
    }
  }
  // The socket is taken out instead of being left with an empty set, because epoll reports errors
  // and hang-ups even when not asked, and would keep waking waiters.
  if (want == 0) {
    if (FEvRegistered) ::epoll_ctl(FEvent->FEpoll, EPOLL_CTL_DEL, FEvFd, nullptr);
    FEvRegistered = false;
    return;
  }
  epoll_event ev{};
  ev.events = want;
  // TryAcquire gets this pointer back, so EvDetach must run before the object goes away.
  ev.data.ptr = this;
  if (::epoll_ctl(FEvent->FEpoll, FEvRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, FEvFd, &ev) == 0) FEvRegistered = true;
}

// Called after input has been taken: re-arms FD_READ and lifts the quiet state, so whatever
// remains is looked at again.
void TBlockSocket::EvTouch() {
  std::lock_guard<std::mutex> g(FEvLock);
  FEvReadArmed = true;
  FEvQuiet = false;
  EvRefresh();
}

void TBlockSocket::EvDetach() {
  // FLock has to be taken before FEvLock, as TryAcquire does, but which event to lock is known
  // only from a field under FEvLock. So the pointer is read first, then both locks are taken in
  // order.
  for (;;) {
    TNetworkEvent* ev;
    {
      std::lock_guard<std::mutex> g(FEvLock);
      ev = FEvent;
      if (!ev) {
        FEvMask = 0;
        FEvFd = -1;
        return;
      }
    }
    std::lock_guard<std::mutex> ge(ev->FLock);
    std::lock_guard<std::mutex> g(FEvLock);
    // The socket may have moved to another event between the two lockings; then the round starts
    // again with the new one.
    if (FEvent != ev) continue;
    if (FEvRegistered && FEvFd >= 0) ::epoll_ctl(ev->FEpoll, EPOLL_CTL_DEL, FEvFd, nullptr);
    FEvRegistered = false;
    FEvent = nullptr;
    FEvFd = -1;
    FEvMask = 0;
    return;
  }
}

// Replaces any earlier selection. A mask of 0 only detaches, and a null event selects the socket's
// own.
bool TBlockSocket::EventSelect(uint32_t mask, TNetworkEvent* event) {
  ClearError();
  EvDetach();
  if (mask == 0) return true;
  TNetworkEvent* ev = event ? event : &FOwnEvent;
  if (ev->FEpoll < 0) return Finish(WSAENOBUFS, "Event selection failed");
  // Keeps the descriptor open while it is being registered. A close starting now waits for this
  // call and then detaches what was set up here.
  TUse use(*this);
  if (!use.ok) {
    SetError(WSAENOTSOCK, "Event selection on a closed socket");
    if (RaiseExcept) throw ESocketError(LastErrorDesc(), WSAENOTSOCK);
    return false;
  }
  std::lock_guard<std::mutex> ge(ev->FLock);
  std::lock_guard<std::mutex> g(FEvLock);
  FEvent = ev;
  FEvMask = mask;
  FEvFd = use.fd;
  FEvRegistered = false;
  FEvQuiet = false;
  EvRefresh();
  return true;
}

// Works out which selected events are due, from the live socket and the armed flags. TryAcquire
// passes false just to look; EnumNetworkEvents passes true to take them.
TNetworkEvents TBlockSocket::EvPeek(bool consume) {
  std::lock_guard<std::mutex> g(FEvLock);
  TNetworkEvents out;
  const int fd = FEvFd;
  if (fd < 0 || FEvMask == 0) return out;
  pollfd p{fd, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) < 0) p.revents = 0;
  const short re = p.revents;
  int avail = 0;
  // The byte count separates data from the end of the stream, since a closed TCP connection also
  // polls as readable.
  if (::ioctl(fd, FIONREAD, &avail) != 0) avail = 0;

  TConnState state = FState;
  int32_t connectErr = FConnectError;
  if (state == TConnState::Connecting && (re & (POLLOUT | POLLERR | POLLHUP))) {
    int so = 0;
    socklen_t len = sizeof so;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
    connectErr = WsaErrorFromErrno(so);
    state = so == 0 ? TConnState::Connected : TConnState::Failed;
    // A finished connect is a fact, reported or not.
    FState = state;
    FConnectError = connectErr;
    if (so == 0) FEvWriteArmed = true;
  }
  if (state == TConnState::Listening) {
    if ((FEvMask & FD_ACCEPT) && FEvAcceptArmed && (re & POLLIN)) out.NetworkEvents |= FD_ACCEPT;
  } else {
    const bool connected = state == TConnState::Connected;
    // A failed connect is reported as FD_CONNECT too, with the reason in ConnectError.
    if ((FEvMask & FD_CONNECT) && !FEvConnectReported && (connected || state == TConnState::Failed)) {
      out.NetworkEvents |= FD_CONNECT;
      out.ConnectError = connected ? 0 : connectErr;
    }
    if ((FEvMask & FD_READ) && FEvReadArmed) {
      if (FKind == Kind::Udp ? (re & POLLIN) != 0 : (connected && avail > 0)) out.NetworkEvents |= FD_READ;
    }
    // The close is held back until the input queue is empty, so a reader gets the last bytes
    // before FD_CLOSE.
    if (FKind == Kind::Tcp && connected && (FEvMask & FD_CLOSE) && !FEvCloseReported && avail == 0 &&
        (re & (POLLRDHUP | POLLHUP | POLLERR | POLLIN))) {
      out.NetworkEvents |= FD_CLOSE;
      int so = 0;
      socklen_t len = sizeof so;
      // SO_ERROR is fetched only for a broken connection; an orderly end reports CloseError 0.
      if (re & POLLERR) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
      out.CloseError = WsaErrorFromErrno(so);
    }
    if ((FEvMask & FD_WRITE) && FEvWriteArmed && connected && (re & POLLOUT)) out.NetworkEvents |= FD_WRITE;
  }
  // A taken event is not repeated until its flag is armed again: read by a receive, accept by
  // Accept, write by a send that would block. Connect and close stay reported until the state is
  // reset or a new connect begins.
  if (consume) {
    if (out.NetworkEvents & FD_READ) FEvReadArmed = false;
    if (out.NetworkEvents & FD_ACCEPT) FEvAcceptArmed = false;
    if (out.NetworkEvents & FD_CONNECT) FEvConnectReported = true;
    if (out.NetworkEvents & FD_CLOSE) FEvCloseReported = true;
    if (out.NetworkEvents & FD_WRITE) FEvWriteArmed = false;
    FEvQuiet = false;
  } else if (out.NetworkEvents == 0) {
    FEvQuiet = true;  // woken for nothing to report: stay quiet until the next call on the socket
  }
  EvRefresh();
  return out;
}

TNetworkEvents TBlockSocket::EnumNetworkEvents() {
  TNetworkEvent* ev;
  {
    std::lock_guard<std::mutex> g(FEvLock);
    ev = FEvent;
  }
  // Reset comes before the peek, so a Set arriving during the peek is kept for the next wait
  // instead of being wiped.
  if (ev) ev->Reset();
  return EvPeek(true);
}

int TBlockSocket::WaitFd() const { return FEvent ? FEvent->WaitFd() : FOwnEvent.WaitFd(); }

bool TBlockSocket::TryAcquire() {
  TNetworkEvent* ev;
  {
    std::lock_guard<std::mutex> g(FEvLock);
    ev = FEvent;
  }
  // Called with FEvLock released, because the event's TryAcquire takes FLock and then FEvLock
  // again inside EvPeek; holding it here would deadlock.
  return (ev ? ev : &FOwnEvent)->TryAcquire();
}

}  // namespace platform
