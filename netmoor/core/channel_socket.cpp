#include "netmoor/core/channel_socket.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/clock.h"
#include "platform/hresult.h"

namespace netmoor {

using platform::TBlockSocket;

bool IsDottedIPv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

TKvChannelSocket::TKvChannelSocket(bool udp) : TKvChannel("TKvChannelSocket"), FSocketType(udp ? kSocketUDP : kSocketTCP) {
  WriteTimeout = 10000;
}

TKvChannelSocket::~TKvChannelSocket() {
  {
    // A blocking connect in progress gives up at once.
    std::lock_guard g(FConnectingLock);
    if (FConnecting) FConnecting->CancelConnect();
  }
  Terminate();
  StopThread();
  std::lock_guard g(FSocketLock);
  if (FSocket) FSocket->CloseSocket();
  if (FUDPSocket) FUDPSocket->CloseSocket();
}

std::string TKvChannelSocket::PeerAddress() {
  std::lock_guard g(FSocketLock);
  return FPeerAddress;
}

uint16_t TKvChannelSocket::PeerPort() {
  std::lock_guard g(FSocketLock);
  return FPeerPort;
}

uint32_t TKvChannelSocket::RequestOpen() {
  if (IsConnected() || IsDisconnecting()) return platform::E_FAIL;
  FConnectRequestEvent.Set();
  return 0;
}

uint32_t TKvChannelSocket::RequestClose() {
  FDisconnectRequestEvent.Set();
  return 0;
}

bool TKvChannelSocket::Disconnect() {
  FDisconnectRequestEvent.Set();
  return true;
}

int32_t TKvChannelSocket::GetBytesAvailable() {
  std::lock_guard g(FSocketLock);
  if (!FSocket || !FSocket->Active()) return 0;
  return std::max(0, FSocket->WaitingData());
}

void TKvChannelSocket::SetFilter(TKvChannelFilter* filter) {
  TKvChannel::SetFilter(filter);
  if (FFilter) FFilter->ChannelType = TKvChannelType::ctChannelSocket;
}

int32_t TKvChannelSocket::GetLastErrorCode() {
  std::lock_guard g(FSocketLock);
  return FSocket ? FSocket->LastError() : 0;
}

bool TKvChannelSocket::HasError() { return !platform::IsWouldBlockError(GetLastErrorCode()); }

bool TKvChannelSocket::CanRead(int32_t ms) {
  std::lock_guard g(FSocketLock);
  return FSocket && FSocket->Active() && FSocket->CanRead(ms);
}

bool TKvChannelSocket::CanWrite(int32_t ms) {
  std::lock_guard g(FSocketLock);
  return FSocket && FSocket->Active() && FSocket->CanWrite(ms);
}

// ---- Socket operations (under the lock) -------------------------------------------------

uint32_t TKvChannelSocket::CreateSockets() {
  std::lock_guard g(FSocketLock);
  // Both sockets are made afresh, so a channel can connect again.
  CloseSocket();
  CloseCompanion();
  if (FSocketType == kSocketTCP) {
    FSocket = std::make_unique<platform::TTCPBlockSocket>();
    FUDPSocket = std::make_unique<platform::TUDPBlockSocket>();
    if (FSocket->CreateSocket() && FUDPSocket->CreateSocket()) return 0;
  } else {
    FSocket = std::make_unique<platform::TUDPBlockSocket>();
    if (FSocket->CreateSocket()) return 0;
  }
  CloseSocket();
  CloseCompanion();
  return platform::E_FAIL;
}

uint32_t TKvChannelSocket::CloseSocket() {
  std::lock_guard g(FSocketLock);
  if (!FSocket) return platform::E_FAIL;
  uint32_t result = 0;
  if (FSocket->Active()) {
    FSocket->Shutdown(true, true);
    // Drop what is still pending (bounded: a peer may keep sending).
    uint8_t drop[32];
    for (int i = 0; i < 64 && FSocket->WaitingData() > 0; ++i)
      if (FSocket->RecvBuffer(drop, sizeof drop) <= 0) break;
    FSocket->EventSelect(0, nullptr);
    FSocket->CloseSocket();
  } else {
    result = platform::E_FAIL;
  }
  FSocket.reset();
  return result;
}

void TKvChannelSocket::CloseCompanion() {
  std::lock_guard g(FSocketLock);
  if (!FUDPSocket) return;
  FUDPSocket->EventSelect(0, nullptr);
  FUDPSocket->CloseSocket();
  FUDPSocket.reset();
}

uint32_t TKvChannelSocket::SetKeepAlive(TBlockSocket& socket) {
  const int time = FKeepAliveTime ? static_cast<int>(FKeepAliveTime) : 7200000;
  const int interval = FKeepAliveInterval ? static_cast<int>(FKeepAliveInterval) : 1000;
  if (socket.SetKeepAlive(true, time, interval)) return 0;
  DebugLogFmt(kChannelEvent, "Socket error, LastError = %d", socket.LastError());
  return static_cast<uint32_t>(socket.LastError());
}

uint32_t TKvChannelSocket::ConnectSocket(const std::string& address, uint16_t port) {
  if (!IsDottedIPv4(address)) return E_CN_SOCK_INVALID_ADDRESS;
  TBlockSocket* s;
  {
    std::lock_guard g(FSocketLock);
    s = FSocket.get();
    if (!s) return platform::E_FAIL;
  }
  {
    std::lock_guard g(FConnectingLock);
    FConnecting = s;
  }
  // The connect blocks (the system's own time-out) without the socket lock,
  // so that the destructor can cancel it.
  const bool ok = s->Connect(address, std::to_string(port));
  {
    std::lock_guard g(FConnectingLock);
    FConnecting = nullptr;
  }
  if (!ok) {
    const int32_t err = s->LastError();
    DebugLogFmt(kChannelEvent, "Connect FAILED, LastError = %d", err);
    switch (err) {
      case platform::WSAETIMEDOUT:
        return E_CN_SOCK_TIMEDOUT;
      case platform::WSAECONNREFUSED:
        return E_CN_SOCK_REFUSED;
      case platform::WSAEHOSTUNREACH:
        return E_CN_SOCK_HOST_UNREACHABLE;
      default:
        return platform::E_FAIL;
    }
  }
  std::lock_guard g(FSocketLock);
  if (FUseKeepAlive && SetKeepAlive(*s) != 0) return E_CN_SOCK_KEEPALIVE;
  s->SetNonBlockMode(true);
  return 0;
}

uint32_t TKvChannelSocket::BindSocket(TBlockSocket& socket, uint16_t port, uint8_t type) {
  if (type == kSocketTCP) socket.EnableReuse(true);
  if (!socket.Bind(FBindAddress, std::to_string(port))) return platform::E_FAIL;
  if (type == kSocketTCP) {
    if (!socket.Listen(-1)) return platform::E_FAIL;
  } else {
    FUdpBound = true;
  }
  socket.SetNonBlockMode(true);
  return 0;
}

uint32_t TKvChannelSocket::Listen(uint16_t port) {
  std::lock_guard g(FSocketLock);
  bool any = false;
  if (FSocket && FSocket->Active() && BindSocket(*FSocket, port, FSocketType) == 0) {
    any = true;
    // Port 0: the system chose one; the companion takes the same.
    if (port == 0) port = static_cast<uint16_t>(FSocket->GetLocalSinPort());
  }
  if (FUDPSocket && FUDPSocket->Active() && port != 0 && BindSocket(*FUDPSocket, port, kSocketUDP) == 0) any = true;
  if (any && port != 0) FPort = port;
  return any ? 0 : platform::E_FAIL;
}

int32_t TKvChannelSocket::Send(const void* buffer, int32_t count) {
  std::lock_guard g(FSocketLock);
  if (!FSocket || !FSocket->Active()) return -1;
  const bool toPeer = (FServerMode || FUdpBound) && FSocket->SocketKind() == TBlockSocket::Kind::Udp;
  if (toPeer && FPeerAddress.empty()) return -1;  // nobody to answer yet
  if (!FSocket->CanWrite(100)) return 0;
  int n;
  if (toPeer) {
    n = FSocket->SendTo(buffer, count, FPeerAddress, std::to_string(FPeerPort));
  } else {
    n = FSocket->SendBuffer(buffer, count);
  }
  return std::max(0, n);
}

int32_t TKvChannelSocket::Receive(void* buffer, int32_t count) {
  std::lock_guard g(FSocketLock);
  if (!FSocket || !FSocket->Active()) return 0;
  if (!FServerMode || FSocket->SocketKind() == TBlockSocket::Kind::Tcp)
    return std::max(0, FSocket->RecvBuffer(buffer, count));
  std::string ip;
  int port = 0;
  const int n = FSocket->RecvFrom(buffer, count, 0, ip, port);
  if (n < 0 || FSocket->LastError() != 0) return 0;
  if (!AcceptsPeer(ip)) {
    DebugLogFmt(kChannelEvent, "TKvChannelSocket.Receive: datagram from %s:%d dropped", ip, port);
    return -1;
  }
  FPeerAddress = ip;
  FPeerPort = static_cast<uint16_t>(port);
  return n;
}

int32_t TKvChannelSocket::Write(const void* buffer, int32_t count, uint32_t timeout) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int32_t sent = 0;
  const platform::TDeadline deadline(timeout);
  while (sent < count) {
    const int32_t n = Send(p + sent, count - sent);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 || deadline.Expired()) break;
    std::lock_guard g(FSocketLock);
    if (!FSocket || !FSocket->Active() || platform::IsWouldBlockError(FSocket->LastError()) == false) break;
  }
  return sent;
}

// ---- Steps -------------------------------------------------------------------------------

bool TKvChannelSocket::ExecuteConnect() {
  uint32_t result = 0;
  try {
    DebugLog(kChannelTrace, "TKvChannelSocket.ExecuteConnect: Begin");
    FUdpBound = false;
    result = CreateSockets();
    if (result != 0) {
      DebugLog(kChannelEvent, "TKvChannelSocket.ExecuteConnect: SocketCreate Failed");
    } else if (FServerMode) {
      DebugLogFmt(kChannelTrace, "TKvChannelSocket.ExecuteConnect: LISTEN ON SOCKET - MODE = %d", FSocketType);
      result = Listen(FPort);
      if (result != 0) DebugLog(kChannelEvent, "TKvChannelSocket.ExecuteConnect: SocketListen Failed");
    } else {
      DebugLog(kChannelTrace, "TKvChannelSocket.ExecuteConnect: DIRECT CONNECT");
      result = ConnectSocket(FAddress, FPort);
      if (result != 0) DebugLog(kChannelEvent, "TKvChannelSocket.ExecuteConnect: SocketConnect Failed");
    }
    if (result == 0) {
      std::lock_guard g(FSocketLock);
      using namespace platform;
      if (!FSocket || !FSocket->EventSelect(FD_READ | FD_ACCEPT | FD_CONNECT | FD_CLOSE, &FNetworkEvent)) {
        DebugLog(kChannelEvent, "TKvChannelSocket.ExecuteConnect: WSAEventSelect Failed (fSocket).");
        result = E_FAIL;
      } else if (FUDPSocket && FUDPSocket->Active() &&
                 !FUDPSocket->EventSelect(FD_READ | FD_CONNECT | FD_CLOSE, &FNetworkEvent)) {
        DebugLog(kChannelEvent, "TKvChannelSocket.ExecuteConnect: WSAEventSelect Failed (fUDPSocket).");
        result = E_FAIL;
      }
    }
    if (result == 0) {
      FConnectedEvent.Set();
    } else {
      CloseSocket();
      CloseCompanion();
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvChannelSocket.ExecuteConnect");
    CloseSocket();
    CloseCompanion();
    result = platform::E_FAIL;
  }
  // The request is over before the owner is told, so it may ask again at once.
  FConnectRequestEvent.Reset();
  if (result != 0 && OnConnectFailed) OnConnectFailed(*this, result);
  DebugLog(kChannelTrace, "TKvChannelSocket.ExecuteConnect: End");
  return result == 0;
}

bool TKvChannelSocket::ExecuteDisconnect() {
  DebugLog(kChannelTrace, "TKvChannelSocket.ExecuteDisconnect: Begin");
  FConnectedEvent.Reset();
  FConnectRequestEvent.Reset();
  CloseSocket();
  CloseCompanion();
  // The request is over before the owner hears of it, so it may connect again at once.
  FDisconnectRequestEvent.Reset();
  if (OnDisconnected) OnDisconnected(*this);
  DebugLog(kChannelTrace, "TKvChannelSocket.ExecuteDisconnect: End");
  return true;
}

void TKvChannelSocket::QueueRead(const uint8_t* data, int32_t count) {
  std::unique_ptr<TKvChannelStream> stream;
  if (FServerMode) {
    auto server = std::make_unique<TKvChannelServerStream>();
    std::lock_guard g(FSocketLock);
    server->Address = FPeerAddress;
    server->Port = FPeerPort;
    stream = std::move(server);
  } else {
    stream = std::make_unique<TKvChannelStream>();
  }
  if (count > 0) stream->WriteBuffer(data, count);
  stream->SetPosition(0);
  DebugLogStream(kChannelDump, stream.get(), "TKvChannelSocket.ExecuteRead");
  if (OnReceive) OnReceive(*this, count);
  FQueueStreamRX.Push(std::move(stream));
}

bool TKvChannelSocket::ExecuteRead() {
  try {
    if (!IsConnected() || !CanRead(0)) return false;
    for (int reads = 0; reads < 1024; ++reads) {
      const int32_t n = GetBytesAvailable();
      if (n <= 0) break;
      DebugLogFmt(kChannelTrace, "TKvChannelSocket.ExecuteRead: %d available bytes", n);
      std::vector<uint8_t> buffer(static_cast<size_t>(n));
      const int32_t got = Receive(buffer.data(), n);
      if (got < 0) continue;  // a datagram from a peer the channel does not serve
      if (got == 0) break;
      if (got < n) DebugLogFmt(kChannelTrace, "TKvChannelSocket.ExecuteRead: Reajusting read stream to %d bytes", got);
      QueueRead(buffer.data(), got);
    }
    return true;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvChannelSocket.ExecuteRead");
    return false;
  }
}

bool TKvChannelSocket::ExecuteFilter(platform::TMemoryStream* stream) { return TKvChannel::ExecuteFilter(stream); }

bool TKvChannelSocket::ExecuteWrite(bool) {
  try {
    std::unique_ptr<platform::TMemoryStream> stream(FQueueStreamTX.Pop());
    if (!stream) return false;
    if (FServerMode) {
      if (auto* server = dynamic_cast<TKvChannelServerStream*>(stream.get()); server && !server->Address.empty()) {
        std::lock_guard g(FSocketLock);
        FPeerAddress = server->Address;
        FPeerPort = server->Port;
      }
    }
    if (!IsConnected()) {
      if (OnError) OnError(*this, E_CN_CHNL_NOT_CONNECTED);
      return false;
    }
    const int32_t size = static_cast<int32_t>(stream->Size());
    const int32_t written = size > 0 ? Write(stream->Memory(), size, WriteTimeout) : 0;
    if (written == size) {
      const TKvRedactDumps redact(IsRedactedPacket(stream.get()));
      DebugLogStream(kChannelDump, stream.get(), "TKvChannelSocket.ExecuteWrite");
      if (OnTransmit) OnTransmit(*this, size);
    } else if (OnError) {
      OnError(*this, E_CN_CHNL_WRITE_FAILED);
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvChannelSocket.ExecuteWrite");
  }
  return false;
}

void TKvChannelSocket::WMSocketMessage() {
  using namespace platform;
  try {
    platform::TNetworkEvents ev;
    bool takenOver = false;
    std::vector<uint8_t> first;
    {
      std::lock_guard g(FSocketLock);
      if (FSocket && FSocket->Active()) ev = FSocket->EnumNetworkEvents();
      if (ev.NetworkEvents == 0 && FUDPSocket && FUDPSocket->Active()) {
        const TNetworkEvents udp = FUDPSocket->EnumNetworkEvents();
        if (udp.NetworkEvents & FD_READ) {
          // A datagram for the listening channel: only its peer may take it over.
          std::vector<uint8_t> buffer(static_cast<size_t>(std::max(1, FUDPSocket->WaitingData())));
          std::string ip;
          int port = 0;
          const int n = FUDPSocket->RecvFrom(buffer.data(), static_cast<int>(buffer.size()), 0, ip, port);
          if (n >= 0 && FUDPSocket->LastError() == 0) {
            if (!AcceptsPeer(ip)) {
              DebugLogFmt(kChannelEvent, "TKvChannelSocket.WMSocketMessage: datagram from %s:%d dropped", ip, port);
            } else {
              DebugLog(kChannelEvent, "TKvChannelSocket.WMSocketMessage: UDP datagram, continuing on UDP");
              if (FSocket) {
                FSocket->EventSelect(0, nullptr);
                FSocket->CloseSocket();
              }
              FSocket = std::move(FUDPSocket);
              FPeerAddress = ip;
              FPeerPort = static_cast<uint16_t>(port);
              buffer.resize(static_cast<size_t>(n));
              first = std::move(buffer);
              takenOver = true;
              ev.NetworkEvents = udp.NetworkEvents;
            }
          }
        } else {
          ev.NetworkEvents = udp.NetworkEvents & ~FD_READ;
        }
      }
    }
    if (takenOver) {
      QueueRead(first.data(), static_cast<int32_t>(first.size()));
      if (OnSocketRead) OnSocketRead(*this);
    }
    if (ev.NetworkEvents == 0) return;
    if (ev.NetworkEvents & FD_CONNECT) {
      DebugLog(kChannelEvent, "TKvChannelSocket: FD_CONNECT");
      FConnectedEvent.Set();
      FConnectRequestEvent.Reset();
      if (OnConnected) OnConnected(*this);
      if (OnSocketConnect) OnSocketConnect(*this);
    }
    if (ev.NetworkEvents & FD_CLOSE) {
      DebugLog(kChannelEvent, "TKvChannelSocket: FD_CLOSE");
      CloseSocket();
      CloseCompanion();
      // The peer is gone: the channel is no longer connected.
      FConnectedEvent.Reset();
      if (OnSocketClose) OnSocketClose(*this);
      if (OnDisconnected) OnDisconnected(*this);
    }
    if (ev.NetworkEvents & FD_READ) {
      ExecuteRead();
      if (OnSocketRead) OnSocketRead(*this);
    }
    if (ev.NetworkEvents & FD_WRITE) {
      DebugLog(kChannelTrace, "TKvChannelSocket.WMSocketMessage: FD_WRITE");
      if (OnSocketWrite) OnSocketWrite(*this);
    }
    if (ev.NetworkEvents & FD_ACCEPT) {
      DebugLog(kChannelEvent, "TKvChannelSocket.WMSocketMessage: FD_ACCEPT");
      bool accepted = false;
      {
        std::lock_guard g(FSocketLock);
        const int fd = FSocket ? FSocket->Accept() : -1;
        if (fd >= 0) {
          auto incoming = std::make_unique<platform::TTCPBlockSocket>();
          incoming->Adopt(fd);
          const std::string peer = incoming->GetRemoteSinIP();
          if (!AcceptsPeer(peer)) {
            DebugLogFmt(kChannelEvent, "TKvChannelSocket.WMSocketMessage: connection from %s refused", peer);
            incoming->CloseSocket();
          } else {
            FSocket->EventSelect(0, nullptr);
            FSocket->CloseSocket();
            FSocket = std::move(incoming);
            FSocket->SetNonBlockMode(true);
            FSocket->EventSelect(FD_READ | FD_CLOSE, &FNetworkEvent);
            FPeerAddress = peer;
            FPeerPort = static_cast<uint16_t>(FSocket->GetRemoteSinPort());
            accepted = true;
            CloseCompanion();
          }
        }
      }
      if (accepted && OnSocketAccept) OnSocketAccept(*this);
    }
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvChannelSocket.WMSocketMessage");
  }
}

void TKvChannelSocket::Execute() {
  DebugLogFmt(kChannelTrace, "TKvChannelSocket.Execute: Thread Started  fQueueStreamTX.Signal=%p",
              static_cast<const void*>(FQueueStreamTX.HandlePtr()));
  RunLoop(&FNetworkEvent, FSocketType == kSocketUDP ? platform::INFINITE : 10);
  LoopEnded();
}

}  // namespace netmoor
