/*
 * Provides TCP and UDP endpoints for tests on plain sockets and threads. Each waiting thread polls
 * its socket together with an event descriptor, so that a stop wakes it at once. The TCP server's
 * accept thread makes a link and a worker for each connection, and its Stop works in a fixed
 * order: end accepting, close the links, join the workers, delete the links. The UDP server does
 * all its answering on one thread, and the connect helpers return the same link type that the TCP
 * server hands out.
 */
#include "sim/netserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// After a bind to port 0 the system has picked the number; this asks which one it was.
uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

int BoundSocket(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Lets a fixed port be bound again while connections of an earlier run are still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    throw std::runtime_error(std::string("bind: ") + std::strerror(e));
  }
  return fd;
}

// Makes the event descriptor readable. Its count is not read back, so it stays readable and later
// polls wake as well.
void Signal(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(fd, &one, sizeof one);
}

}  // namespace

// ---- Socket link ----------------------------------------------------------

TSocketLink::TSocketLink(int fd) : FFd(fd), FOwnedFd(fd) { FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// After Reset the owned descriptor is already closed and set to -1, so it is not closed twice
// here.
TSocketLink::~TSocketLink() {
  Close();
  if (FOwnedFd >= 0) ::close(FOwnedFd);
  ::close(FStopFd);
}

// Gives the bytes read, 0 when nothing came in time, and -1 once either side has ended the
// connection.
int TSocketLink::Read(uint8_t* buffer, int max, int timeoutMs) {
  // One copy serves the whole call, since Close may put -1 in the field from another thread at any
  // moment.
  const int fd = FFd;
  if (fd < 0) return -1;
  pollfd p[2] = {{fd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
  int r;
  do {
    r = ::poll(p, 2, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // The stop is looked at before the data: after Close, bytes still waiting are not delivered.
  if (FFd < 0 || (p[1].revents & POLLIN)) return -1;
  if (r <= 0) return 0;
  if (max <= 0) {
    // Only asks whether the connection is open: a zero-byte recv would give 0
    // for bytes waiting as for the peer's end, so look at one without taking it.
    uint8_t b;
    const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)) ? 0 : -1;
  }
  // Does not block even if the readiness poll reported has gone. A result of 0 is the peer's
  // orderly end and falls through to -1.
  const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(max), MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && errno == EAGAIN) return 0;
  return -1;
}

bool TSocketLink::Write(const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const int fd = FFd;
    if (fd < 0) return false;
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t w = ::send(fd, data + done, count - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  return true;
}

// Another thread may still be in poll or recv on the descriptor: it is shut
// down here (the peer sees the end, readers wake) and closed only when the
// link is destroyed, so its number cannot be reused under a reader.
void TSocketLink::Close() {
  // The exchange lets one caller through; a repeated or simultaneous Close finds -1 and returns.
  const int fd = FFd.exchange(-1);
  if (fd < 0) return;
  Signal(FStopFd);
  ::shutdown(fd, SHUT_RDWR);
}

void TSocketLink::Reset() {
  const int fd = FFd.load();
  if (fd < 0) return;
  // Lingering with a time of zero makes the close drop unsent data and send a reset.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  // Close may have run since the load above; whoever takes the descriptor out of the field does
  // the rest.
  if (FFd.exchange(-1) < 0) return;
  Signal(FStopFd);
  // Only a close sends the reset; the caller is the link's one user here.
  ::close(FOwnedFd);
  FOwnedFd = -1;
}

// ---- TCP server ---------------------------------------------------------------

TTcpServer::TTcpServer(THandler handler, uint16_t port) : FHandler(std::move(handler)) {
  FListen = BoundSocket(SOCK_STREAM, port);
  if (::listen(FListen, 16) != 0) {
    ::close(FListen);
    throw std::runtime_error("listen failed");
  }
  FPort = LocalPort(FListen);
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FThread = std::thread([this] {
    for (;;) {
      pollfd p[2] = {{FListen, POLLIN, 0}, {FStopFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents & POLLIN) return;
      const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++FAccepted;
      // Link and worker are entered under one lock, so Stop sees both or neither.
      std::lock_guard<std::mutex> g(FLock);
      auto* link = new TSocketLink(fd);
      FLinks.push_back(link);
      FWorkers.emplace_back([this, link] {
        if (FHandler) FHandler(*link);
        // Closed but not deleted: FLinks still points to the link, and Stop will use it.
        link->Close();
      });
    }
  });
}

TTcpServer::~TTcpServer() { Stop(); }

void TTcpServer::Stop() {
  // A second call, such as the destructor's after an explicit Stop, returns at once.
  if (FStopped.exchange(true)) return;
  Signal(FStopFd);
  // Once the accept thread is joined, no link or worker can be added any more.
  if (FThread.joinable()) FThread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Wakes the workers that wait in Read, which then gives -1 to their handlers. Without this the
    // joins below could wait forever.
    for (auto* l : FLinks) l->Close();
    workers.swap(FWorkers);
  }
  for (auto& t : workers) t.join();
  // Only after the joins, because each worker's handler holds a reference to its link.
  for (auto* l : FLinks) delete l;
  FLinks.clear();
  ::close(FListen);
  ::close(FStopFd);
}

void TTcpServer::Echo(TSocketLink& link) {
  uint8_t buf[4096];
  for (;;) {
    const int n = link.Read(buf, sizeof buf, 100);
    if (n < 0) return;
    if (n > 0 && !link.Write(buf, static_cast<size_t>(n))) return;
  }
}

// ---- UDP server -------------------------------------------------------------------

TUdpServer::TUdpServer(THandler handler, uint16_t port) : FHandler(std::move(handler)) {
  FFd = BoundSocket(SOCK_DGRAM, port);
  FPort = LocalPort(FFd);
  FStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FThread = std::thread([this] {
    // Larger than any UDP datagram over IPv4, so none is cut short.
    std::vector<uint8_t> buf(65536);
    for (;;) {
      pollfd p[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents & POLLIN) return;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(FFd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      ++FReceived;
      const Bytes datagram(buf.begin(), buf.begin() + n);
      char ip[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
      // An empty optional from the handler means no reply; without a handler the datagram itself
      // is the reply.
      std::optional<Bytes> reply = FHandler ? FHandler(datagram, ip, ntohs(from.sin_port)) : std::optional<Bytes>(datagram);
      // Replies go back only to loopback senders.
      if (reply && (ntohl(from.sin_addr.s_addr) >> 24) == 127)
        ::sendto(FFd, reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    }
  });
}

TUdpServer::~TUdpServer() { Stop(); }

void TUdpServer::Stop() {
  // The descriptor doubles as the stopped mark, set to -1 at the end.
  if (FFd < 0) return;
  Signal(FStopFd);
  if (FThread.joinable()) FThread.join();
  ::close(FFd);
  ::close(FStopFd);
  FFd = -1;
}

// ---- Unanswered listener ---------------------------------------------------------

TUnansweredListener::TUnansweredListener() {
  FListen = BoundSocket(SOCK_STREAM, 0);
  ::listen(FListen, 0);
  FPort = LocalPort(FListen);
  const sockaddr_in a = Loopback(FPort);
  // Fill the accept queue until a connect is left without an answer.
  for (int i = 0; i < 32; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c < 0) break;
    // Kept open until the destructor, since closing the fillers could make room in the queue.
    FFillers.push_back(c);
    if (::connect(c, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
    pollfd p{c, POLLOUT, 0};
    // The poll gives 0 when the connect has neither succeeded nor failed within 300 ms. Any other
    // result means this one was settled, and the next filler is tried.
    if (::poll(&p, 1, 300) == 0) return;  // this one hangs: the queue is full
  }
  throw std::runtime_error("cannot fill the backlog of a loopback listener");
}

TUnansweredListener::~TUnansweredListener() {
  for (int c : FFillers) ::close(c);
  ::close(FListen);
}

std::unique_ptr<TSocketLink> ConnectFrom(const std::string& from, const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (!from.empty()) {
    // The port stays 0, so only the address is fixed and the system picks the port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return nullptr;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TSocketLink>(fd);
}

std::unique_ptr<TSocketLink> ConnectLoopback(uint16_t port) { return ConnectFrom("", "127.0.0.1", port); }

uint16_t ClosedLoopbackPort() {
  const int fd = BoundSocket(SOCK_STREAM, 0);
  const uint16_t port = LocalPort(fd);
  ::close(fd);  // bound, never listened: nothing answers there
  return port;
}

}  // namespace sim
