// Loopback network helpers for tests: a TCP server handing each connection to
// a handler, a UDP server, and a listener whose connects never get an answer.
// Everything binds 127.0.0.1.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/link.h"

namespace sim {

// One TCP connection as a link.
class TSocketLink : public TLink {
 public:
  explicit TSocketLink(int fd);
  ~TSocketLink() override;
  TSocketLink(const TSocketLink&) = delete;
  TSocketLink& operator=(const TSocketLink&) = delete;
  int Read(uint8_t* buffer, int max, int timeoutMs) override;
  bool Write(const uint8_t* data, size_t count) override;
  using TLink::Write;
  void Close() override;
  // Sends a reset instead of an orderly close.
  void Reset();

 private:
  std::atomic<int> FFd;
  int FOwnedFd = -1;
  int FStopFd = -1;
};

class TTcpServer {
 public:
  using THandler = std::function<void(TSocketLink& link)>;
  // Listens on 127.0.0.1:port (0 = a free port); each connection runs handler
  // on its own thread and is closed when the handler returns.
  explicit TTcpServer(THandler handler, uint16_t port = 0);
  ~TTcpServer();
  TTcpServer(const TTcpServer&) = delete;
  TTcpServer& operator=(const TTcpServer&) = delete;
  uint16_t Port() const { return FPort; }
  std::string PortText() const { return std::to_string(FPort); }
  int Accepted() const { return FAccepted.load(); }
  // Stops accepting and closes every connection.
  void Stop();

  // A handler that writes back what it reads.
  static void Echo(TSocketLink& link);

 private:
  THandler FHandler;
  int FListen = -1;
  int FStopFd = -1;
  uint16_t FPort = 0;
  std::atomic<int> FAccepted{0};
  std::atomic<bool> FStopped{false};
  std::thread FThread;
  std::mutex FLock;
  std::vector<TSocketLink*> FLinks;
  std::vector<std::thread> FWorkers;
};

class TUdpServer {
 public:
  // The reply to a datagram (none: no reply). No handler: echo.
  using THandler = std::function<std::optional<Bytes>(const Bytes& datagram, const std::string& fromIp, uint16_t fromPort)>;
  explicit TUdpServer(THandler handler = {}, uint16_t port = 0);
  ~TUdpServer();
  TUdpServer(const TUdpServer&) = delete;
  TUdpServer& operator=(const TUdpServer&) = delete;
  uint16_t Port() const { return FPort; }
  std::string PortText() const { return std::to_string(FPort); }
  int Received() const { return FReceived.load(); }
  void Stop();

 private:
  THandler FHandler;
  int FFd = -1;
  int FStopFd = -1;
  uint16_t FPort = 0;
  std::atomic<int> FReceived{0};
  std::thread FThread;
};

// A loopback listener whose backlog is full: a further connect to Port()
// gets no answer and hangs until it gives up.
class TUnansweredListener {
 public:
  TUnansweredListener();
  ~TUnansweredListener();
  TUnansweredListener(const TUnansweredListener&) = delete;
  TUnansweredListener& operator=(const TUnansweredListener&) = delete;
  uint16_t Port() const { return FPort; }
  std::string PortText() const { return std::to_string(FPort); }

 private:
  int FListen = -1;
  uint16_t FPort = 0;
  std::vector<int> FFillers;
};

// A TCP connection from the local address `from` ("" any) to address:port;
// nullptr when it could not be made.
std::unique_ptr<TSocketLink> ConnectFrom(const std::string& from, const std::string& address, uint16_t port);

// A TCP connection to 127.0.0.1:port; nullptr when refused.
std::unique_ptr<TSocketLink> ConnectLoopback(uint16_t port);

// A loopback port on which nothing listens (connects are refused).
uint16_t ClosedLoopbackPort();

}  // namespace sim
