#include "netmoor/core/channel_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <chrono>

#include "netmoor/core/result_codes.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/sockets.h"
#include "sim/netserver.h"

using namespace netmoor;
using platform::WAIT_OBJECT_0;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWait = 5000;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::unique_ptr<TKvChannelStream> Packet(const Bytes& b, int32_t delayRead = 0, int32_t delayModule = 0) {
  auto s = std::make_unique<TKvChannelStream>();
  if (!b.empty()) s->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s->SetPosition(0);
  s->DelayBetweenReadAndWrite = delayRead;
  s->AddModuleDelayBeforeWrite = delayModule;
  return s;
}

// Waits until the channel's loop has taken the WakeUp (it resets the event).
void WaitWakeTaken(TKvChannel& c) {
  for (int i = 0; i < 5000 && c.WakeEvent().IsSet(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_FALSE(c.WakeEvent().IsSet());
}

// Records a channel's events.
struct TProbe {
  platform::TEvent connected{true, false}, failed{true, false}, disconnected{true, false}, accepted{true, false},
      transmitted{true, false};
  std::atomic<uint32_t> failCode{0};
  std::atomic<uint32_t> errorCode{0};
  std::mutex lock;
  std::vector<uint64_t> transmitTicks;

  void Wire(TKvChannelSocket& c) {
    c.OnConnected = [this](TKvChannel&) { connected.Set(); };
    c.OnConnectFailed = [this](TKvChannel&, uint32_t code) {
      failCode = code;
      failed.Set();
    };
    c.OnDisconnected = [this](TKvChannel&) { disconnected.Set(); };
    c.OnSocketAccept = [this](TKvChannelSocket&) { accepted.Set(); };
    c.OnTransmit = [this](TKvChannel&, int32_t) {
      {
        std::lock_guard g(lock);
        transmitTicks.push_back(platform::GetTickCount64());
      }
      transmitted.Set();
    };
    c.OnError = [this](TKvChannel&, uint32_t code) { errorCode = code; };
  }
  // Waits until n writes were reported.
  bool WaitTransmits(size_t n, uint32_t ms = kWait) {
    const platform::TDeadline deadline(ms);
    for (;;) {
      {
        std::lock_guard g(lock);
        if (transmitTicks.size() >= n) return true;
        transmitted.Reset();
        if (transmitTicks.size() >= n) return true;
      }
      if (deadline.Expired()) return false;
      transmitted.WaitFor(10);
    }
  }
  uint64_t Tick(size_t i) {
    std::lock_guard g(lock);
    return i < transmitTicks.size() ? transmitTicks[i] : 0;
  }
};

// Pops packets until `count` bytes came (TCP may split them).
Bytes Receive(TKvChannel& c, size_t count, TKvChannelServerStream* lastServer = nullptr) {
  Bytes got;
  while (got.size() < count) {
    if (platform::WaitForSingleObject(c.QueueStreamRX().Handle(), kWait) != WAIT_OBJECT_0) break;
    std::unique_ptr<platform::TMemoryStream> s(c.QueueStreamRX().Pop());
    if (!s) continue;
    got.insert(got.end(), s->Memory(), s->Memory() + s->Size());
    if (lastServer)
      if (auto* srv = dynamic_cast<TKvChannelServerStream*>(s.get())) {
        lastServer->Address = srv->Address;
        lastServer->Port = srv->Port;
      }
  }
  return got;
}

std::unique_ptr<TKvChannelSocket> Client(bool udp, uint16_t port, TProbe& probe, const std::string& address = "127.0.0.1") {
  auto c = TKvChannel::Make<TKvChannelSocket>(udp);
  c->SetAddress(address);
  c->SetPort(port);
  probe.Wire(*c);
  return c;
}

std::unique_ptr<TKvChannelSocket> Listener(bool udp, TProbe& probe) {
  auto c = TKvChannel::Make<TKvChannelSocket>(udp);
  c->SetServerMode(true);
  c->SetBindAddress("127.0.0.1");
  c->SetPort(0);
  probe.Wire(*c);
  return c;
}

TEST(SocketChannel, TcpEcho) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TProbe probe;
  auto c = Client(false, server.Port(), probe);
  EXPECT_EQ(c->SocketType(), TKvChannelSocket::kSocketTCP);
  EXPECT_EQ(c->WriteTimeout, 10000u);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  ASSERT_EQ(probe.connected.WaitFor(kWait), WAIT_OBJECT_0);  // FD_CONNECT
  EXPECT_FALSE(c->Connect());                                 // already connected
  c->QueueStreamTX().Push(Packet(Text("hello")));
  EXPECT_EQ(Receive(*c, 5), Text("hello"));
  EXPECT_TRUE(probe.WaitTransmits(1));
  c->Terminate();
  c->Terminate();  // the second returns at once
  EXPECT_TRUE(c->WaitForTerminated(0));
}

TEST(SocketChannel, KeepAliveIsSetBeforeTheChannelReportsConnected) {
  sim::TTcpServer server(sim::TTcpServer::Echo);
  TProbe probe;
  auto c = Client(false, server.Port(), probe);
  c->SetUseKeepAlive(true);
  c->SetKeepAliveTime(5000);
  c->SetKeepAliveInterval(1000);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(probe.connected.WaitFor(kWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.failed.WaitFor(0), platform::WAIT_TIMEOUT);
  c->QueueStreamTX().Push(Packet(Text("k")));
  EXPECT_EQ(Receive(*c, 1), Text("k"));
}

TEST(SocketChannel, UdpClient) {
  sim::TUdpServer server;  // echo
  TProbe probe;
  auto c = Client(true, server.Port(), probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  c->QueueStreamTX().Push(Packet(Text("ping")));
  EXPECT_EQ(Receive(*c, 4), Text("ping"));
  // A UDP channel connects again after a disconnect.
  ASSERT_TRUE(c->Disconnect());
  ASSERT_EQ(probe.disconnected.WaitFor(kWait), WAIT_OBJECT_0);
  ASSERT_TRUE(platform::WaitForSingleObject(c->ConnectedEvent(), 0) != WAIT_OBJECT_0);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  c->QueueStreamTX().Push(Packet(Text("again")));
  EXPECT_EQ(Receive(*c, 5), Text("again"));
}

struct TConnectFailure {
  const char* name;
  std::string address;
  bool closedPort;
  uint32_t code;
};

// The case's name, not its bytes (which hold pointers): CTest's test names stay the same from run to run.
void PrintTo(const TConnectFailure& f, std::ostream* os) { *os << f.name; }

class SocketConnectFailure : public ::testing::TestWithParam<TConnectFailure> {};

TEST_P(SocketConnectFailure, ReportsTheCode) {
  const TConnectFailure& f = GetParam();
  TProbe probe;
  auto c = Client(false, f.closedPort ? sim::ClosedLoopbackPort() : 80, probe, f.address);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(probe.failed.WaitFor(kWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.failCode.load(), f.code);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->IsConnecting());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketConnectFailure,
    ::testing::Values(TConnectFailure{"Refused", "127.0.0.1", true, E_CN_SOCK_REFUSED},
                      // Names are not resolved: the address text is not an IPv4 address.
                      TConnectFailure{"HostName", "no-such-host.invalid", false, E_CN_SOCK_INVALID_ADDRESS},
                      TConnectFailure{"Localhost", "localhost", false, E_CN_SOCK_INVALID_ADDRESS},
                      TConnectFailure{"BadOctet", "127.0.0.256", false, E_CN_SOCK_INVALID_ADDRESS}),
    [](const ::testing::TestParamInfo<TConnectFailure>& info) { return std::string(info.param.name); });

TEST(SocketChannel, PeerCloseIsReportedAndTheChannelConnectsAgain) {
  // A peer that answers one request and hangs up.
  sim::TTcpServer server([](sim::TSocketLink& link) {
    if (link.ReadExactly(1, 5000) == sim::Bytes{'?'}) link.Write(sim::Bytes{'!'});
  });
  TProbe probe;
  auto c = Client(false, server.Port(), probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(probe.connected.WaitFor(kWait), WAIT_OBJECT_0);
  c->QueueStreamTX().Push(Packet(Text("?")));
  EXPECT_EQ(Receive(*c, 1), Text("!"));
  ASSERT_EQ(probe.disconnected.WaitFor(kWait), WAIT_OBJECT_0);
  EXPECT_FALSE(c->IsConnected());
  // Both sockets were closed, so the same TCP channel connects a second time.
  probe.connected.Reset();
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(probe.connected.WaitFor(kWait), WAIT_OBJECT_0);
  c->QueueStreamTX().Push(Packet(Text("?")));
  EXPECT_EQ(Receive(*c, 1), Text("!"));  // served over the new connection
  EXPECT_EQ(server.Accepted(), 2);
}

TEST(SocketChannel, WriteWhileNotConnectedReportsNotConnected) {
  TProbe probe;
  auto c = Client(false, 1, probe);
  platform::TEvent error(true, false);
  c->OnError = [&](TKvChannel&, uint32_t code) {
    probe.errorCode = code;
    error.Set();
  };
  c->QueueStreamTX().Push(Packet(Text("x")));
  ASSERT_EQ(error.WaitFor(kWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.errorCode.load(), E_CN_CHNL_NOT_CONNECTED);
  EXPECT_EQ(c->QueueStreamTX().Count(), 0);
}

TEST(SocketChannel, ListeningTcpServesOneConnection) {
  TProbe probe;
  auto c = Listener(false, probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);  // connected while listening
  const uint16_t port = c->GetPort();
  ASSERT_NE(port, 0);
  platform::TTCPBlockSocket peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", std::to_string(port)));
  ASSERT_EQ(probe.accepted.WaitFor(kWait), WAIT_OBJECT_0);
  peer.SendString("abc");
  EXPECT_EQ(Receive(*c, 3), Text("abc"));
  c->QueueStreamTX().Push(Packet(Text("xyz")));
  char buf[3];
  ASSERT_EQ(peer.RecvBufferEx(buf, 3, kWait), 3);
  EXPECT_EQ(std::string(buf, 3), "xyz");
  // No longer listening: a second connect is refused.
  platform::TTCPBlockSocket second;
  second.ConnectTimeout = 2000;
  EXPECT_FALSE(second.Connect("127.0.0.1", std::to_string(port)));
}

TEST(SocketChannel, ListeningTcpContinuesOnUdpAfterAFirstDatagram) {
  TProbe probe;
  auto c = Listener(false, probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  const std::string port = std::to_string(c->GetPort());
  platform::TUDPBlockSocket peer;
  ASSERT_TRUE(peer.Bind("127.0.0.1", "0"));
  ASSERT_EQ(peer.SendTo("hey", 3, "127.0.0.1", port), 3);
  TKvChannelServerStream from;
  EXPECT_EQ(Receive(*c, 3, &from), Text("hey"));
  EXPECT_EQ(from.Address, "127.0.0.1");
  EXPECT_EQ(from.Port, peer.GetLocalSinPort());
  c->QueueStreamTX().Push(Packet(Text("back")));
  std::string ip;
  int fromPort = 0;
  char buf[16];
  ASSERT_EQ(peer.RecvFrom(buf, sizeof buf, kWait, ip, fromPort), 4);
  EXPECT_EQ(std::string(buf, 4), "back");
  EXPECT_EQ(std::to_string(fromPort), port);
}

TEST(SocketChannel, ListeningChannelAcceptsOnlyItsExpectedPeer) {
  TProbe probe;
  auto c = Listener(false, probe);
  c->SetExpectedPeer("10.9.8.7");
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  const std::string port = std::to_string(c->GetPort());
  platform::TUDPBlockSocket stranger;
  ASSERT_TRUE(stranger.Bind("127.0.0.1", "0"));
  ASSERT_EQ(stranger.SendTo("evil", 4, "127.0.0.1", port), 4);
  platform::TTCPBlockSocket tcp;
  ASSERT_TRUE(tcp.Connect("127.0.0.1", port));  // taken by the backlog, then closed by the channel
  char b[4];
  EXPECT_EQ(tcp.RecvBufferEx(b, 1, kWait), 0);  // closed, not served
  EXPECT_EQ(platform::WaitForSingleObject(c->QueueStreamRX().Handle(), 200), platform::WAIT_TIMEOUT);
  EXPECT_EQ(probe.accepted.WaitFor(0), platform::WAIT_TIMEOUT);
  EXPECT_TRUE(c->IsConnected());  // still listening for its peer
}

TEST(SocketChannel, UdpServerAnswersItsPeerOrTheStreamsAddress) {
  TProbe probe;
  auto c = Listener(true, probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  const std::string port = std::to_string(c->GetPort());
  // Nobody has sent yet: a reply has no peer and fails at once.
  platform::TEvent failed(true, false);
  c->OnError = [&](TKvChannel&, uint32_t code) {
    probe.errorCode = code;
    failed.Set();
  };
  c->QueueStreamTX().Push(Packet(Text("early")));
  ASSERT_EQ(failed.WaitFor(kWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.errorCode.load(), E_CN_CHNL_WRITE_FAILED);
  platform::TUDPBlockSocket a, b;
  ASSERT_TRUE(a.Bind("127.0.0.1", "0"));
  ASSERT_TRUE(b.Bind("127.0.0.1", "0"));
  a.SendTo("1", 1, "127.0.0.1", port);
  EXPECT_EQ(Receive(*c, 1), Text("1"));
  b.SendTo("2", 1, "127.0.0.1", port);
  EXPECT_EQ(Receive(*c, 1), Text("2"));
  c->QueueStreamTX().Push(Packet(Text("to-b")));
  std::string ip;
  int fromPort = 0;
  char buf[16];
  ASSERT_EQ(b.RecvFrom(buf, sizeof buf, kWait, ip, fromPort), 4);  // the latest sender
  // A server stream redirects the reply.
  auto s = std::make_unique<TKvChannelServerStream>("", static_cast<uint16_t>(a.GetLocalSinPort()), "127.0.0.1");
  s->WriteBuffer("to-a", 4);
  c->QueueStreamTX().Push(std::move(s));
  ASSERT_EQ(a.RecvFrom(buf, sizeof buf, kWait, ip, fromPort), 4);
  EXPECT_EQ(std::string(buf, 4), "to-a");
}

// The delays of a written stream hold back the write after the next WakeUp by their sum.
TEST(SocketChannel, WritePacingAddsTheTwoDelaysAfterWakeUp) {
  platform::TTimeScaleGuard scale(100);
  sim::TUdpServer server([](const sim::Bytes&, const std::string&, uint16_t) { return std::nullopt; });
  TProbe probe;
  auto c = Client(true, server.Port(), probe);
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(c->ConnectedEvent().WaitFor(kWait), WAIT_OBJECT_0);
  // Queued together: the second goes out right after the first, without a WakeUp.
  c->QueueStreamTX().Push(Packet(Text("a"), 1000, 500));
  c->QueueStreamTX().Push(Packet(Text("b"), 1000, 500));
  ASSERT_TRUE(probe.WaitTransmits(2, kWait * 100));
  const uint64_t woke = platform::GetTickCount64();
  c->WakeUp();
  WaitWakeTaken(*c);
  c->QueueStreamTX().Push(Packet(Text("c")));
  ASSERT_TRUE(probe.WaitTransmits(3, kWait * 100));
  EXPECT_GE(probe.Tick(2) - woke, 1500u);
  // Without delays the next write after a WakeUp is not held back.
  c->WakeUp();
  WaitWakeTaken(*c);
  c->QueueStreamTX().Push(Packet(Text("d")));
  // (Over UDP the loop waits without a time-out; the held-back write above
  // went out only because the wait ends when it is due.)
  ASSERT_TRUE(probe.WaitTransmits(4, kWait * 100));
}

// A channel without a transport, to test the base's request rules.
class TBareChannel : public TKvChannel {
 public:
  int32_t GetBytesAvailable() override { return 0; }
  bool PollWriteDone() override { return true; }
  ~TBareChannel() override {
    Terminate();
    StopThread();
  }

 protected:
  friend class TKvChannel;
  TBareChannel() = default;
  void Execute() override {
    RunLoop(nullptr, platform::INFINITE);
    LoopEnded();
  }
};

TEST(ChannelBase, RequestRules) {
  auto c = TKvChannel::Make<TBareChannel>();
  EXPECT_FALSE(c->Disconnect());  // not connected
  ASSERT_TRUE(c->Connect());
  ASSERT_EQ(platform::WaitForSingleObject(c->ConnectedEvent(), 100), platform::WAIT_TIMEOUT);
  // The base connect step never connects: the transports do.
  EXPECT_FALSE(c->IsConnected());
  c->ConnectedEvent().Set();
  EXPECT_FALSE(c->Connect());
  EXPECT_TRUE(c->Disconnect());
  c->Terminate();
  EXPECT_TRUE(c->WaitForTerminated(0));
  c->Terminate();
}

TEST(ChannelBase, ExecuteFilterQueuesEveryPacketOfARead) {
  auto c = TKvChannel::Make<TBareChannel>();
  TKvCNChannelFilter filter;
  filter.FrameMaxSize = 1248;
  c->SetFilter(&filter);
  c->SetFilter(nullptr);  // keeps the one before
  EXPECT_EQ(c->Filter(), &filter);
  const Bytes frame = {0xDE, 0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x12, 0x34};
  platform::TMemoryStream read;
  for (int i = 0; i < 2; ++i) read.WriteBuffer(frame.data(), 9);
  c->ExecuteFilter(&read);
  ASSERT_EQ(c->QueueStreamRX().Count(), 2);
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<platform::TMemoryStream> p(c->QueueStreamRX().Pop());
    EXPECT_EQ(Bytes(p->Memory(), p->Memory() + p->Size()), frame);
  }
}

}  // namespace
