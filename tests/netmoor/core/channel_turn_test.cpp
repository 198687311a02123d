// The TURN relay channel: through a real coturn to a loopback TCP peer, and
// against our own TURN server for challenges, silence, late and refused
// binds, bytes behind the bind answer and refresh times.
#include "netmoor/core/channel_turn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/messages.h"
#include "platform/clock.h"
#include "platform/turn_client.h"
#include "sim/netserver.h"
#include "sim/peers.h"
#include "sim/turnfake.h"

using namespace netmoor;
using platform::WAIT_OBJECT_0;
using Bytes = std::vector<uint8_t>;
namespace stun = platform::stun;

namespace {

constexpr uint32_t kWait = 10000;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string XorText(uint16_t port) {
  std::string text;
  static const char* digits = "0123456789ABCDEF";
  for (uint8_t b : platform::StunXorAddress(0x7F000001, port)) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

struct TProbe {
  std::mutex lock;
  std::vector<uint32_t> failures;
  std::vector<uint32_t> errors;
  void Wire(TKvChannel& c) {
    c.OnConnectFailed = [this](TKvChannel&, uint32_t code) {
      std::lock_guard g(lock);
      failures.push_back(code);
    };
    c.OnError = [this](TKvChannel&, uint32_t code) {
      std::lock_guard g(lock);
      errors.push_back(code);
    };
  }
  std::vector<uint32_t> Failures() {
    std::lock_guard g(lock);
    return failures;
  }
};

std::unique_ptr<TKvChannelTurn> Channel(const std::string& server, uint16_t serverPort, uint16_t peerPort,
                                        TProbe& probe) {
  TKvChannel_ConnectSocketMessage m;
  m.SetUseTurnServer(true);
  m.SetTurnServerAddr(server);
  m.SetTurnServerPort(serverPort);
  m.SetTurnXorAddr(XorText(peerPort));
  auto c = TKvChannel::Make<TKvChannelTurn>(m);
  probe.Wire(*c);
  return c;
}

std::unique_ptr<TKvChannelStream> Packet(const Bytes& b) {
  auto s = std::make_unique<TKvChannelStream>();
  s->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  s->SetPosition(0);
  return s;
}

// Pops packets until count bytes came (or kWait passed).
Bytes Receive(TKvChannel& c, size_t count) {
  Bytes got;
  while (got.size() < count) {
    if (platform::WaitForSingleObject(c.QueueStreamRX().Handle(), kWait) != WAIT_OBJECT_0) break;
    std::unique_ptr<platform::TMemoryStream> s(c.QueueStreamRX().Pop());
    if (s) got.insert(got.end(), s->Memory(), s->Memory() + s->Size());
  }
  return got;
}

// A module behind the relay: answers every read with "ack:" and the read.
struct TModule {
  std::mutex lock;
  Bytes heard;
  sim::TTcpServer server{[this](sim::TSocketLink& link) {
    uint8_t b[512];
    for (;;) {
      const int n = link.Read(b, sizeof b, 60000);
      if (n <= 0) return;
      {
        std::lock_guard g(lock);
        heard.insert(heard.end(), b, b + n);
      }
      Bytes reply = Text("ack:");
      reply.insert(reply.end(), b, b + n);
      if (!link.Write(reply)) return;
    }
  }};
  Bytes Heard() {
    std::lock_guard g(lock);
    return heard;
  }
};

// The request bytes without the transaction id.
Bytes Content(Bytes raw) {
  std::fill(raw.begin() + 8, raw.begin() + 20, 0);
  return raw;
}

TEST(TurnErrors, ServerNumbersMapToTheirCodes) {
  const struct {
    int number;
    uint32_t code;
  } rows[] = {{300, 0x8700000C}, {400, 0x8700000D}, {401, 0x8700000E}, {403, 0x8700000F}, {404, 0x87000010},
              {420, 0x87000011}, {437, 0x87000012}, {438, 0x87000013}, {440, 0x87000014}, {441, 0x87000015},
              {442, 0x87000016}, {443, 0x87000017}, {446, 0x87000018}, {447, 0x87000019}, {486, 0x8700001A},
              {487, 0x8700001B}, {500, 0x8700001C}, {508, 0x8700001D}, {0, 0x87000001},   {402, 0x87000001},
              {4, 0x87000001},   {6, 0x87000001}};
  for (const auto& row : rows) EXPECT_EQ(MapTurnError(row.number), row.code) << row.number;
  // The give-ups keep codes of their own.
  EXPECT_NE(E_CN_TURN_ALLOCATE_TIMEOUT, E_CN_TURN_CONNECT_TIMEOUT);
}

TEST(TurnRefresh, DueAMinuteEarlyButNeverWithinHalfTheLifetime) {
  const struct {
    int32_t lifetime;
    int64_t due;
  } rows[] = {{600, 540000}, {3600, 3540000}, {120, 60000}, {60, 30000}, {30, 15000}, {1, 1000}, {0, 1000}};
  for (const auto& row : rows) EXPECT_EQ(platform::TurnRefreshDueMs(row.lifetime), row.due) << row.lifetime;
}

// ---- through coturn ------------------------------------------------------------------------

class TurnChannelCoturn : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  }
};

TEST_P(TurnChannelCoturn, DataReachesThePeerAndItsAnswerComesBack) {
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = GetParam();
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  TModule module;
  TProbe probe;
  // A host name, resolved by the channel; the server's port is not 3478.
  auto c = Channel("localhost", turn.Port(), module.server.Port(), probe);
  if (GetParam()) c->SetTurnCredentials(o.User, o.Password);
  ASSERT_TRUE(c->Connect()) << std::hex << c->LastTurnResult() << "\n" << turn.Log();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_EQ(c->TurnState(), TKvChannelTurn::kTurnBound);
  EXPECT_EQ(c->ControlSocket().CtrlState(), tcsConnected);
  EXPECT_GT(c->ControlSocket().Lifetime(), 0u);
  EXPECT_FALSE(c->Connect());  // connected already
  c->QueueStreamTX().Push(Packet(Text("hello module")));
  EXPECT_EQ(Receive(*c, 16), Text("ack:hello module"));
  EXPECT_EQ(module.Heard(), Text("hello module"));
  EXPECT_TRUE(probe.Failures().empty());
  c->Disconnect();
  c->Terminate();
}

INSTANTIATE_TEST_SUITE_P(Credentials, TurnChannelCoturn, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LongTerm" : "None"; });

TEST(TurnChannelCoturnRefusal, MissingOrWrongCredentialsAreReportedOnceWith401) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = true;
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  TModule module;
  const struct {
    const char* user;
    const char* password;
  } rows[] = {{"", ""}, {"kestrel", "wrong"}};
  for (const auto& row : rows) {
    TProbe probe;
    auto c = Channel("127.0.0.1", turn.Port(), module.server.Port(), probe);
    c->SetTurnCredentials(row.user, row.password);
    EXPECT_FALSE(c->Connect()) << row.user;
    EXPECT_FALSE(c->IsConnected());
    EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{0x8700000E}) << row.user;
    EXPECT_EQ(c->ControlSocket().CtrlState(), tcsAllocateRefused);
  }
  EXPECT_TRUE(module.Heard().empty());
}

// ---- against our own server ------------------------------------------------------------------

TEST(TurnChannel, ChallengeWithoutCredentialsIsSentAgainAtOnceWithTheSameContent) {
  sim::TFakeTurnServer::TOptions o;
  o.ChallengeAllocates = 1;
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  ASSERT_TRUE(c->Connect());
  const auto raw = server.Raw(stun::Allocate);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(Content(raw[0]), Content(raw[1]));
  EXPECT_FALSE(server.Signed(stun::Allocate));
  const auto ticks = server.Ticks(stun::Allocate);
  EXPECT_LT(ticks[1] - ticks[0], 2000u);  // at once, not after a time-out
  EXPECT_TRUE(probe.Failures().empty());
}

TEST(TurnChannel, EndlessChallengesWithoutCredentialsGiveUpAfterBoundedSends) {
  sim::TFakeTurnServer::TOptions o;
  o.ChallengeAllocates = 1000;
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  EXPECT_FALSE(c->Connect());
  EXPECT_EQ(server.Count(stun::Allocate), 3);
  EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{0x8700000E});
  EXPECT_EQ(c->LastTurnResult(), 0x8700000Eu);
  EXPECT_EQ(server.Count(stun::Connect), 0);
}

TEST(TurnChannel, ChallengeWithCredentialsIsAnsweredSigned) {
  sim::TFakeTurnServer::TOptions o;
  o.ChallengeAllocates = 1;
  o.Password = "relay-secret";
  sim::TFakeTurnServer server(o);
  TModule module;
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), module.server.Port(), probe);
  c->SetTurnCredentials(o.User, o.Password);
  ASSERT_TRUE(c->Connect()) << std::hex << c->LastTurnResult();
  EXPECT_EQ(server.Count(stun::Allocate), 2);
  EXPECT_TRUE(server.Signed(stun::Allocate));
  EXPECT_TRUE(server.Signed(stun::Connect));
  EXPECT_TRUE(server.Signed(stun::ConnectionBind));
}

// A server that never answers a method: four sends 5 s apart, then one
// failure with the give-up code of that step.
TEST(TurnChannel, UnansweredRequestsAreSentFourTimesThenGivenUpWithTheirOwnCode) {
  const struct {
    bool allocate;
    uint32_t code;
    uint8_t state;
  } rows[] = {{true, E_CN_TURN_ALLOCATE_TIMEOUT, tcsAllocateRefused}, {false, E_CN_TURN_CONNECT_TIMEOUT, tcsConnectRefused}};
  platform::TTimeScaleGuard fast(10);
  for (const auto& row : rows) {
    sim::TFakeTurnServer::TOptions o;
    (row.allocate ? o.SilentAllocates : o.SilentConnects) = 1000;
    sim::TFakeTurnServer server(o);
    TProbe probe;
    auto c = Channel("127.0.0.1", server.Port(), 9, probe);
    const uint64_t start = platform::GetTickCount64();
    EXPECT_FALSE(c->Connect());
    const uint64_t spent = platform::GetTickCount64() - start;
    const auto ticks = server.Ticks(row.allocate ? stun::Allocate : stun::Connect);
    ASSERT_EQ(ticks.size(), 4u) << row.allocate;
    for (size_t i = 1; i < ticks.size(); ++i) {
      // Seen by the server: its reads may lag a little behind the sends.
      EXPECT_GE(ticks[i] - ticks[i - 1], 4000u) << i;
      EXPECT_LT(ticks[i] - ticks[i - 1], 15000u) << i;
    }
    EXPECT_GE(spent, 19900u);
    EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{row.code}) << row.allocate;
    EXPECT_EQ(c->ControlSocket().CtrlState(), row.state);
    EXPECT_FALSE(c->IsConnected());
  }
}

TEST(TurnChannel, LateBindAnswerIsAcceptedAfterARe_send) {
  platform::TTimeScaleGuard fast(20);
  sim::TFakeTurnServer::TOptions o;
  o.BindDelayMs = 7000;
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  ASSERT_TRUE(c->Connect()) << std::hex << c->LastTurnResult();
  EXPECT_TRUE(probe.Failures().empty());
  // The relayed connection echoes: the re-sent bind, read before the ping,
  // was not taken for data.
  c->QueueStreamTX().Push(Packet(Text("ping")));
  EXPECT_EQ(Receive(*c, 4), Text("ping"));
  const auto raw = server.Raw(stun::ConnectionBind);
  ASSERT_EQ(raw.size(), 2u);  // the first, and the re-send at 5 s
  EXPECT_EQ(raw[0], raw[1]);  // the same transaction
}

TEST(TurnChannel, RefusedBindIsReportedOnce) {
  sim::TFakeTurnServer server(true);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  EXPECT_FALSE(c->Connect());
  EXPECT_EQ(c->TurnState(), TKvChannelTurn::kTurnBindRefused);
  EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{0x8700000D});
  EXPECT_EQ(server.Binds(), 1);
  EXPECT_FALSE(c->IsConnected());
}

TEST(TurnChannel, BytesBehindTheBindAnswerReachTheReceiveQueue) {
  sim::TFakeTurnServer::TOptions o;
  o.AfterBind = Text("early");
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  ASSERT_TRUE(c->Connect());
  EXPECT_EQ(Receive(*c, 5), Text("early"));
  // Nothing went back to the module: the next answer is only the echo.
  c->QueueStreamTX().Push(Packet(Text("x")));
  EXPECT_EQ(Receive(*c, 1), Text("x"));
  EXPECT_EQ(c->QueueStreamRX().Count(), 0);
}

TEST(TurnChannel, ShortLifetimeIsRefreshedWithinItsHalf) {
  platform::TTimeScaleGuard fast(20);
  sim::TFakeTurnServer::TOptions o;
  o.Lifetime = 30;
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  ASSERT_TRUE(c->Connect());
  EXPECT_EQ(c->ControlSocket().Lifetime(), 30u);
  EXPECT_EQ(c->ControlSocket().RefreshIntervalMs(), 15000u);
  const uint64_t connected = platform::GetTickCount64();
  const platform::TDeadline deadline(120000);
  while ((server.Count(stun::Refresh) < 2 || c->ControlSocket().CtrlState() != tcsRefreshed) && !deadline.Expired())
    platform::Sleep(200);
  const auto ticks = server.Ticks(stun::Refresh);
  ASSERT_GE(ticks.size(), 2u);
  EXPECT_GE(ticks[0] - connected, 13000u);
  EXPECT_GE(ticks[1] - ticks[0], 13000u);
  EXPECT_EQ(c->ControlSocket().CtrlState(), tcsRefreshed);
  EXPECT_TRUE(probe.Failures().empty());
}

TEST(TurnChannel, DefaultLifetimeIsRefreshedAMinuteBeforeItEnds) {
  sim::TFakeTurnServer server(false);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  ASSERT_TRUE(c->Connect());
  EXPECT_EQ(c->ControlSocket().Lifetime(), 600u);
  EXPECT_EQ(c->ControlSocket().RefreshIntervalMs(), 540000u);
}

TEST(TurnChannel, UnresolvableServerNameConnectsToNothing) {
  TProbe probe;
  auto c = Channel("no-such-host.invalid", 3478, 9, probe);
  EXPECT_EQ(c->GetAddress(), "0.0.0.0");
  EXPECT_FALSE(c->Connect());
  EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{E_CN_SOCK_INVALID_ADDRESS});
  EXPECT_FALSE(c->IsConnected());
}

TEST(TurnChannel, ServerThatRefusesTheControlConnectionIsReportedOnce) {
  const uint16_t port = sim::FreeLoopbackPort();
  TProbe probe;
  auto c = Channel("127.0.0.1", port, 9, probe);
  EXPECT_FALSE(c->Connect());
  EXPECT_EQ(probe.Failures(), std::vector<uint32_t>{E_CN_SOCK_REFUSED});
}

TEST(TurnChannel, DestroyedWhileAnAllocateWaitsForItsAnswer) {
  sim::TFakeTurnServer::TOptions o;
  o.SilentAllocates = 1000;
  sim::TFakeTurnServer server(o);
  TProbe probe;
  auto c = Channel("127.0.0.1", server.Port(), 9, probe);
  // The control thread sends and waits; the channel goes meanwhile.
  ASSERT_TRUE(c->ControlSocket().Connect());
  const platform::TDeadline deadline(kWait);
  while (server.Count(stun::Allocate) < 1 && !deadline.Expired()) platform::Sleep(10);
  ASSERT_EQ(server.Count(stun::Allocate), 1);
  const uint64_t start = platform::GetTickCount64();
  c.reset();
  EXPECT_LT(platform::GetTickCount64() - start, 3000u);
}

}  // namespace
