// The STUN/TURN client: message form, and a TCP relay through a real coturn.
#include "platform/turn_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "platform/clock.h"
#include "sim/netserver.h"
#include "sim/peers.h"
#include "sim/turnfake.h"

namespace platform {
namespace {

TEST(StunMessage, EncodesAndDecodesWithIntegrity) {
  TStunMessage m = TStunMessage::NewRequest(stun::Allocate);
  m.Add(stun::AttrRequestedTransport, {6, 0, 0, 0});
  m.AddUint32(stun::AttrLifetime, 600);
  m.Add(stun::AttrUsername, {'u', 's', 'e'});  // padded to four bytes
  const std::vector<uint8_t> key = StunLongTermKey("user", "realm", "pass");
  ASSERT_EQ(key.size(), 16u);
  std::vector<uint8_t> wire = m.Encode(&key);
  ASSERT_EQ(wire.size() % 4, 0u);
  EXPECT_EQ(StunMessageSize(wire.data()), wire.size());
  EXPECT_EQ(wire[0] & 0xC0, 0);
  EXPECT_EQ((wire[0] << 8 | wire[1]), 0x0003);  // Allocate request
  TStunMessage back;
  ASSERT_TRUE(TStunMessage::Decode(wire.data(), wire.size(), back));
  EXPECT_EQ(back.Method, stun::Allocate);
  EXPECT_EQ(back.Class, stun::Request);
  EXPECT_EQ(back.TransactionId, m.TransactionId);
  uint32_t lifetime = 0;
  EXPECT_TRUE(back.GetUint32(stun::AttrLifetime, lifetime));
  EXPECT_EQ(lifetime, 600u);
  EXPECT_EQ(back.GetText(stun::AttrUsername), "use");
  EXPECT_TRUE(TStunMessage::CheckIntegrity(wire.data(), wire.size(), key));
  EXPECT_FALSE(TStunMessage::CheckIntegrity(wire.data(), wire.size(), StunLongTermKey("user", "realm", "other")));
  wire[24] ^= 1;  // a changed attribute byte
  EXPECT_FALSE(TStunMessage::CheckIntegrity(wire.data(), wire.size(), key));
}

TEST(StunMessage, MethodAndClassBitsInterleave) {
  TStunMessage m;
  m.Method = stun::ConnectionBind;
  m.Class = stun::Error;
  const std::vector<uint8_t> wire = m.Encode();
  EXPECT_EQ((wire[0] << 8 | wire[1]), 0x011B);
  TStunMessage back;
  ASSERT_TRUE(TStunMessage::Decode(wire.data(), wire.size(), back));
  EXPECT_EQ(back.Method, stun::ConnectionBind);
  EXPECT_TRUE(back.IsError());
}

TEST(StunMessage, DecodeRefusesWhatIsNoMessage) {
  TStunMessage good = TStunMessage::NewRequest(stun::Binding);
  good.AddUint32(stun::AttrLifetime, 1);
  const std::vector<uint8_t> wire = good.Encode();
  struct Row {
    const char* what;
    size_t index;
    uint8_t value;
    size_t size;
  };
  const Row rows[] = {
      {"top bits", 0, 0xC0, wire.size()},  {"cookie", 4, 0x00, wire.size()},
      {"length not of four", 3, 7, wire.size()}, {"attribute past the end", 23, 40, wire.size()},
      {"short", 0, 0x00, 12},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bad = wire;
    bad[row.index] = row.value;
    TStunMessage out;
    EXPECT_FALSE(TStunMessage::Decode(bad.data(), row.size, out)) << row.what;
  }
}

TEST(StunMessage, XorAddressRoundTrip) {
  const std::vector<uint8_t> v = StunXorAddress(0x7F000001, 10000);
  EXPECT_EQ(v, (std::vector<uint8_t>{0x00, 0x01, 0x06, 0x02, 0x5E, 0x12, 0xA4, 0x43}));
  uint32_t a = 0;
  uint16_t p = 0;
  ASSERT_TRUE(StunParseXorAddress(v, a, p));
  EXPECT_EQ(a, 0x7F000001u);
  EXPECT_EQ(p, 10000);
}

class TurnRelay : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  }
};

// Allocates, connects to an echo peer through the relay and talks to it.
TEST_P(TurnRelay, TcpRelayCarriesBytesToThePeer) {
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = GetParam();
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  sim::TTcpServer peer(sim::TTcpServer::Echo);

  TTurnClient::TOptions co;
  if (o.LongTermCredentials) {
    co.Username = o.User;
    co.Password = o.Password;
  }
  TTurnClient client(co);
  TTCPBlockSocket control;
  ASSERT_TRUE(control.Connect("127.0.0.1", std::to_string(turn.Port())));
  uint32_t granted = 0;
  ASSERT_EQ(client.Allocate(control, 600, granted), TTurnResult::Ok) << client.LastErrorCode() << turn.Log();
  EXPECT_GT(granted, 0u);
  EXPECT_EQ(client.Authenticated(), o.LongTermCredentials);
  std::array<uint8_t, 4> id{};
  ASSERT_EQ(client.Connect(control, StunXorAddress(0x7F000001, peer.Port()), id), TTurnResult::Ok)
      << client.LastErrorCode() << turn.Log();
  TTCPBlockSocket data;
  ASSERT_TRUE(data.Connect("127.0.0.1", std::to_string(turn.Port())));
  ASSERT_EQ(client.ConnectionBind(data, id), TTurnResult::Ok) << client.LastErrorCode();
  const std::string hello = "through the relay";
  ASSERT_EQ(data.SendBuffer(hello.data(), int(hello.size())), int(hello.size()));
  std::string back(hello.size(), '\0');
  EXPECT_EQ(data.RecvBufferEx(back.data(), int(back.size()), 5000), int(back.size()));
  EXPECT_EQ(back, hello);
  EXPECT_EQ(client.Refresh(control, 600, granted), TTurnResult::Ok) << client.LastErrorCode();
}

INSTANTIATE_TEST_SUITE_P(Credentials, TurnRelay, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LongTerm" : "None"; });

TEST(TurnCredentials, WrongOrMissingCredentialsAreRefusedAfterBoundedAttempts) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = true;
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  struct Row {
    const char* user;
    const char* password;
  };
  const Row rows[] = {{"kestrel", "wrong"}, {"", ""}};
  for (const Row& row : rows) {
    TTurnClient::TOptions co;
    co.Username = row.user;
    co.Password = row.password;
    TTurnClient client(co);
    TTCPBlockSocket control;
    ASSERT_TRUE(control.Connect("127.0.0.1", std::to_string(turn.Port())));
    uint32_t granted = 0;
    EXPECT_EQ(client.Allocate(control, 600, granted), TTurnResult::Refused) << row.user;
    EXPECT_EQ(client.LastErrorCode(), 401) << row.user;
  }
}

TEST(TurnTimeOut, ServerThatNeverAnswersEndsWithinTheTimeOut) {
  sim::TTcpServer silent([](sim::TSocketLink& link) {
    uint8_t b[64];
    while (link.Read(b, sizeof b, 100) >= 0) {
    }
  });
  TTimeScaleGuard fast(20);
  TTurnClient::TOptions co;
  co.TimeoutMs = 4000;
  TTurnClient client(co);
  TTCPBlockSocket control;
  ASSERT_TRUE(control.Connect("127.0.0.1", silent.PortText()));
  const uint32_t start = GetTickCount();
  uint32_t granted = 0;
  EXPECT_EQ(client.Allocate(control, 600, granted), TTurnResult::TimedOut);
  EXPECT_GE(TicksSince(start), 4000u);
  EXPECT_LT(TicksSince(start), 20000u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(TurnResend, UnansweredRequestIsSentAgainAsTheSameTransaction) {
  TTimeScaleGuard fast(20);
  sim::TFakeTurnServer::TOptions o;
  o.SilentAllocates = 1;
  const struct {
    int resends;
    TTurnResult result;
    int sends;
  } rows[] = {{0, TTurnResult::TimedOut, 1}, {1, TTurnResult::Ok, 2}};
  for (const auto& row : rows) {
    sim::TFakeTurnServer fresh(o);
    TTurnClient::TOptions co;
    co.TimeoutMs = 2000;
    co.Resends = row.resends;
    TTurnClient client(co);
    TTCPBlockSocket control;
    ASSERT_TRUE(control.Connect("127.0.0.1", std::to_string(fresh.Port())));
    uint32_t granted = 0;
    EXPECT_EQ(client.Allocate(control, 600, granted), row.result) << row.resends;
    EXPECT_EQ(fresh.Count(stun::Allocate), row.sends) << row.resends;
    const auto raw = fresh.Raw(stun::Allocate);
    for (const auto& r : raw) EXPECT_EQ(r, raw.front());
  }
}

TEST(ResolveHost, NamesAndDottedTextToAnAddress) {
  EXPECT_EQ(ResolveHostIPv4("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(ResolveHostIPv4("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHostIPv4("no-such-host.invalid"), "");
  EXPECT_EQ(ResolveHostIPv4(""), "");
}

}  // namespace
}  // namespace platform
