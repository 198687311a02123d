// The socket channel over IPv4: a TCP client, a UDP client (fixed peer), a
// listening TCP server that takes one connection and at the same time takes
// UDP datagrams on the same port, and a UDP server that answers its peer.
// The sockets report into one network-event object that the loop waits on.
//
// Peers of the listening set-ups: when an expected peer address is set
// (SetExpectedPeer), only that address may take over the listening channel
// (by connecting or by the first datagram) and become the UDP server's peer;
// datagrams and connections from elsewhere are dropped. Without one, the
// first peer takes the channel and the UDP server answers whoever sent last.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "netmoor/core/channels.h"
#include "platform/sockets.h"
#include "platform/sync.h"

namespace netmoor {

// Connect and listen failures.
inline constexpr uint32_t E_CN_SOCK_INVALID_ADDRESS = 0x85000201u;
inline constexpr uint32_t E_CN_SOCK_HOST_UNREACHABLE = 0x85000202u;
inline constexpr uint32_t E_CN_SOCK_KEEPALIVE = 0x85000204u;
inline constexpr uint32_t E_CN_SOCK_TIMEDOUT = 0x85000205u;
inline constexpr uint32_t E_CN_SOCK_REFUSED = 0x85000206u;

// True for dotted decimal IPv4 text ("10.0.0.5"); names are not addresses.
bool IsDottedIPv4(const std::string& text);

class TKvChannelSocket : public TKvChannel {
 public:
  using THook = std::function<void(TKvChannelSocket& sender)>;

  ~TKvChannelSocket() override;

  static constexpr uint8_t kSocketTCP = 1;
  static constexpr uint8_t kSocketUDP = 2;

  // Settings (the owner sets them before Connect; a setter stores only a new value).
  const std::string& GetAddress() const { return FAddress; }
  void SetAddress(const std::string& value) {
    if (value != FAddress) FAddress = value;
  }
  uint16_t GetPort() const { return FPort.load(); }
  void SetPort(uint16_t value) {
    if (value != FPort.load()) FPort = value;
  }
  bool GetServerMode() const { return FServerMode; }
  void SetServerMode(bool value) { FServerMode = value; }
  bool GetUseKeepAlive() const { return FUseKeepAlive; }
  void SetUseKeepAlive(bool value) { FUseKeepAlive = value; }
  uint32_t GetKeepAliveTime() const { return FKeepAliveTime; }
  void SetKeepAliveTime(uint32_t value) { FKeepAliveTime = value; }
  uint32_t GetKeepAliveInterval() const { return FKeepAliveInterval; }
  void SetKeepAliveInterval(uint32_t value) { FKeepAliveInterval = value; }
  // The local address a listening channel binds ("0.0.0.0": every one).
  const std::string& GetBindAddress() const { return FBindAddress; }
  void SetBindAddress(const std::string& value) { FBindAddress = value; }
  // The only peer a listening channel accepts (empty: any).
  const std::string& GetExpectedPeer() const { return FExpectedPeer; }
  void SetExpectedPeer(const std::string& value) { FExpectedPeer = value; }
  uint8_t SocketType() const { return FSocketType; }

  // Where the last datagram came from (server mode).
  std::string PeerAddress();
  uint16_t PeerPort();

  // E_FAIL when connected or disconnecting, else requests the connect: 0.
  uint32_t RequestOpen();
  uint32_t RequestClose();

  bool Disconnect() override;
  int32_t GetBytesAvailable() override;
  void SetFilter(TKvChannelFilter* filter) override;
  bool ExecuteConnect() override;
  bool ExecuteDisconnect() override;
  bool ExecuteRead() override;
  bool ExecuteFilter(platform::TMemoryStream* stream) override;
  bool ExecuteWrite(bool force) override;
  int32_t GetLastErrorCode() override;
  bool HasError() override;
  void WakeUp() override { FWakeEvent.Set(); }
  bool PollWriteDone() override { return true; }
  virtual void WMSocketMessage();

  int32_t Read(void* buffer, int32_t count, uint32_t /*timeout*/) override { return Receive(buffer, count); }
  // Waits up to the time (ms) for the socket to take every byte.
  int32_t Write(const void* buffer, int32_t count, uint32_t timeout) override;
  bool CanRead(int32_t ms) override;
  bool CanWrite(int32_t ms) override;

  THook OnSocketConnect;
  THook OnSocketClose;
  THook OnSocketRead;
  THook OnSocketWrite;
  THook OnSocketAccept;

 protected:
  friend class TKvChannel;
  explicit TKvChannelSocket(bool udp);

  void Execute() override;
  void HandleTransportEvent() override { WMSocketMessage(); }

  uint32_t CreateSockets();
  uint32_t CloseSocket();
  void CloseCompanion();
  uint32_t ConnectSocket(const std::string& address, uint16_t port);
  uint32_t SetKeepAlive(platform::TBlockSocket& socket);
  uint32_t BindSocket(platform::TBlockSocket& socket, uint16_t port, uint8_t type);
  uint32_t Listen(uint16_t port);
  // Bytes sent; 0 when the socket would block; -1 when it cannot send at all.
  int32_t Send(const void* buffer, int32_t count);
  int32_t Receive(void* buffer, int32_t count);
  // Queues one read as it came.
  void QueueRead(const uint8_t* data, int32_t count);
  bool AcceptsPeer(const std::string& address) const {
    return FExpectedPeer.empty() || FExpectedPeer == address;
  }

  std::string FAddress = "0.0.0.0";
  std::atomic<uint16_t> FPort{0};
  uint8_t FSocketType;
  bool FServerMode = false;
  std::unique_ptr<platform::TBlockSocket> FSocket;
  std::unique_ptr<platform::TBlockSocket> FUDPSocket;
  platform::TNetworkEvent FNetworkEvent;
  platform::TCriticalSection FSocketLock;
  bool FUseKeepAlive = false;
  uint32_t FKeepAliveTime = 0;
  uint32_t FKeepAliveInterval = 0;
  std::string FPeerAddress;
  uint16_t FPeerPort = 0;
  bool FUdpBound = false;
  std::string FBindAddress = "0.0.0.0";
  std::string FExpectedPeer;
  // The socket of a blocking connect in progress (cancelled on destruction).
  std::mutex FConnectingLock;
  platform::TBlockSocket* FConnecting = nullptr;
};

}  // namespace netmoor
