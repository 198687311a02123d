// The module look-up against a local HTTPS (and plain HTTP) server, and the
// IP connection through a real TURN relay (coturn) to the module simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/ipconnection.h"
#include "platform/clock.h"
#include "platform/sysutils.h"
#include "platform/turn_client.h"
#include "sim/peers.h"

namespace ostrel {
namespace {

// Exposes the look-up steps of an unstarted connection.
class TLookup : public TConnectionIP {
 public:
  using TConnectionIP::HttpLookup;
  using TConnectionIP::HttpsLookup;
  using TConnectionIP::LookUpModule;
};

std::string Site(const std::string& modules, const std::string& extra = "") {
  return "{\"module\":[" + modules + "]" + extra + "}";
}
std::string Module(const std::string& type, const std::string& xor_) {
  return "{\"type\":\"" + type + "\",\"xoraddr\":\"" + xor_ + "\"}";
}

class ModuleLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new sim::THttpsServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!Server->Running()) GTEST_SKIP() << "no python3/openssl";
    FBase = "https://localhost:" + std::to_string(Server->Port());
    FLookup.FRestBaseUrl = FBase + "/v1";
    FLookup.FLookupCaFile = Server->CaFile();
    FLookup.FLookupAllowedHosts = {"localhost"};
    FLookup.FParameters.UserName = "Main Site";
    FLookup.FParameters.EmailAddress = "owner@example.org";
    FLookup.FParameters.TurnXorAddress = "";
    FSeen = Server->Requests().size();
  }
  std::vector<std::string> NewRequests() {
    auto all = Server->Requests();
    return std::vector<std::string>(all.begin() + static_cast<long>(FSeen), all.end());
  }

  static sim::THttpsServer* Server;
  platform::TTimeScaleGuard FScale{5};
  test::TDebugCapture FDebug;
  TLookup FLookup;
  std::string FBase;
  size_t FSeen = 0;
};
sim::THttpsServer* ModuleLookup::Server = nullptr;

TEST_F(ModuleLookup, LastSiteWithTheModuleWinsAndTheQueryIsEncoded) {
  Server->SetAnswer("/v1/site", "{\"site\":[" + Site(Module("nk374 ", "01AA") + "," + Module("NK374", "01AB")) + "," +
                                    Site(Module("VRG617", "02BB")) + "," + Site(Module(" NK374", "03CC")) + "," +
                                    Site(Module("OTHER", "04DD")) + "]}");
  EXPECT_EQ(FLookup.LookUpModule(), resSuccess);
  EXPECT_EQ(FLookup.FParameters.TurnXorAddress.str(), "03CC");
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{"/v1/site?email=owner%40example.org&name=Main+Site"}));
}

TEST_F(ModuleLookup, OuterTextIsPercentEncodedInTheQuery) {
  Server->SetAnswer("/v1/site", "{\"site\":[" + Site(Module("NK374", "0A")) + "]}");
  FLookup.FParameters.UserName = "a&b#c\r\nX-Evil: 1";
  FLookup.FParameters.EmailAddress = "me+x@site.org&admin=1";
  EXPECT_EQ(FLookup.LookUpModule(), resSuccess);
  EXPECT_EQ(NewRequests(), (std::vector<std::string>{
                               "/v1/site?email=me%2Bx%40site.org%26admin%3D1&name=a%26b%23c%0D%0AX-Evil%3A+1"}));
}

TEST_F(ModuleLookup, OneRedirectIsFollowed) {
  const std::string port = std::to_string(Server->Port());
  Server->SetAnswer("/v1/site", "{\"site\":[" + Site(Module("NK374", "11"), ",\"hlkuri\":\"localhost:" + port + "/r1\"") + "]}");
  Server->SetAnswer("/r1/v1/site", "{\"site\":[" + Site(Module("NK374", "22")) + "]}");
  EXPECT_EQ(FLookup.LookUpModule(), resSuccess);
  EXPECT_EQ(FLookup.FParameters.TurnXorAddress.str(), "22");
  EXPECT_EQ(FLookup.FRestBaseUrl.str(), "HTTPS://localhost:" + port + "/r1/v1");
  const auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("/r1/v1/site?", 0), 0u);
}

// An answer whose redirect is not followed names no module: the look-up
// fails as when no module was found, or keeps the address the host gave.
TEST_F(ModuleLookup, AnAnswerWhoseRedirectIsNotFollowedGivesNoModule) {
  const std::string port = std::to_string(Server->Port());
  struct Row {
    const char* what;
    std::string first;   // the answer to the first query
    std::string second;  // the answer at /r1 (a redirect to follow)
    const char* presetXor;
    uint8_t result;
    const char* xorAfter;
    size_t requests;
  };
  const std::string secondRedirect =
      "{\"site\":[" + Site(Module("NK374", "22"), ",\"hlkuri\":\"localhost:" + port + "/r2\"") + "]}";
  const std::string toR1 = "{\"site\":[" + Site(Module("NK374", "11"), ",\"hlkuri\":\"localhost:" + port + "/r1\"") + "]}";
  const std::string outside = "{\"site\":[" +
                              Site(Module("NK374", "44"), ",\"hlkuri\":\"evil.example\",\"turnuri\":\"localhost\"") +
                              "]}";
  const Row rows[] = {
      {"a second redirect", toR1, secondRedirect, "", 155, "", 2},
      {"a host outside the allow list", outside, "", "", 155, "", 1},
      {"a second redirect, the host's own address", toR1, secondRedirect, "77", resSuccess, "77", 2},
      {"a host outside the allow list, module list form", "{\"module\":[" + Module("NK374", "45") + "],\"hlkuri\":\"evil.example\"}",
       "", "", 155, "", 1},
  };
  Server->SetAnswer("/r2/v1/site", "{\"site\":[" + Site(Module("NK374", "33")) + "]}");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FSeen = Server->Requests().size();
    FLookup.FRestBaseUrl = FBase + "/v1";
    FLookup.FParameters.TurnXorAddress = row.presetXor;
    FLookup.FParameters.TurnServer = "relay.good";
    Server->SetAnswer("/v1/site", row.first);
    Server->SetAnswer("/r1/v1/site", row.second);
    EXPECT_EQ(FLookup.HttpsLookup(), row.result);
    EXPECT_EQ(FLookup.FParameters.TurnXorAddress.str(), row.xorAfter);
    EXPECT_EQ(FLookup.FParameters.TurnServer.str(), "relay.good");
    EXPECT_EQ(NewRequests().size(), row.requests);
  }
}

TEST_F(ModuleLookup, AnAllowedRelayHostIsTaken) {
  FLookup.FLookupAllowedHosts = {"localhost", "turn.example"};
  Server->SetAnswer("/v1/site", "{\"site\":[" + Site(Module("NK374", "55"), ",\"turnuri\":\" turn.example \"") + "]}");
  EXPECT_EQ(FLookup.LookUpModule(), resSuccess);
  EXPECT_EQ(FLookup.FParameters.TurnServer.str(), "turn.example");
}

TEST_F(ModuleLookup, UntrustedCertificateFailsTheLookUp) {
  Server->SetAnswer("/v1/site", "{\"site\":[" + Site(Module("NK374", "66")) + "]}");
  FLookup.FLookupCaFile = Server->OtherCaFile();
  EXPECT_EQ(FLookup.LookUpModule(), resTimeout);
  EXPECT_TRUE(FLookup.FParameters.TurnXorAddress.str().empty());
  EXPECT_TRUE(NewRequests().empty());
}

TEST_F(ModuleLookup, AnswersWithoutAModuleGiveTheCodeOfTheQuery) {
  struct Row {
    const char* what;
    uint8_t useSite;
    const char* path;
    std::string body;
    const char* presetXor;
    uint8_t result;
  };
  const Row rows[] = {
      {"site without module", 1, "/v1/site", "{\"site\":[" + Site(Module("OTHER", "1")) + "]}", "", 155},
      {"serial without module", 0, "/v1/module", Site(Module("OTHER", "1")), "", 156},
      {"serial with module", 0, "/v1/module", Site(Module("VRG834", "77")), "", 2},
      {"not JSON", 1, "/v1/site", "{{", "", 3},
      {"non-string values", 1, "/v1/site", "{\"site\":[{\"module\":[{\"type\":5,\"xoraddr\":[1]}]}]}", "", 155},
      {"host's own address survives", 1, "/v1/site", "{}", "0102", 2},
  };
  for (const Row& row : rows) {
    Server->SetAnswer(row.path, row.body);
    FLookup.FParameters.UseSiteID = row.useSite;
    FLookup.FParameters.PanelSerial = "00 12#34";
    FLookup.FParameters.TurnXorAddress = row.presetXor;
    EXPECT_EQ(FLookup.LookUpModule(), row.result) << row.what;
  }
  const auto requests = NewRequests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "/v1/module?panelSerialNumber=00+12%2334"), requests.end());
}

TEST_F(ModuleLookup, PlainLookUpOnlyWhenTheSettingsAllowIt) {
  sim::THttpsServer plain(true);
  ASSERT_TRUE(plain.Running());
  plain.SetAnswer("/Main%20Site", "IpAdd: 127.0.0.1\r\nIpPort: 5123\r\nIpErrorCode: 0\r\nIpError: none\r\n");
  Server->SetAnswer("/v1/site", "{}");
  FLookup.FLookupHost = "127.0.0.1";
  FLookup.FLookupPort = plain.Port();
  EXPECT_EQ(FLookup.LookUpModule(), 155);
  EXPECT_TRUE(plain.Requests().empty());
  FLookup.FAllowPlainLookup = 1;
  EXPECT_EQ(FLookup.LookUpModule(), resSuccess);
  EXPECT_EQ(FLookup.FParameters.ModuleAddress.Text.str(), "127.0.0.1");
  EXPECT_EQ(FLookup.FParameters.Port, 5123);
  EXPECT_EQ(FLookup.FLookupErrorText, "none");
  EXPECT_EQ(plain.Requests(), (std::vector<std::string>{"/Main%20Site?app=3"}));
  // Values that do not convert make an incomplete answer.
  plain.SetAnswer("/Main%20Site", "IpAdd: 127.0.0.1\r\nIpPort: many\r\nIpErrorCode: 0\r\nIpError: none\r\n");
  EXPECT_EQ(FLookup.HttpLookup(), resLookupUnreachable);
  plain.SetAnswer("/Main%20Site", "IpAdd: 127.0.0.1\r\nIpPort: 5123\r\n");
  EXPECT_EQ(FLookup.HttpLookup(), resLookupUnreachable);
}

TEST(TurnRefresh, DueTimeIsClampedForShortLifetimes) {
  struct Row {
    int32_t lifetime;
    int64_t due;
  };
  const Row rows[] = {{600, 540000}, {3600, 3540000}, {130, 70000}, {100, 50000}, {60, 30000}, {1, 1000}, {0, 1000}};
  for (const Row& row : rows) EXPECT_EQ(TConnectionIP::TurnRefreshDueMs(row.lifetime), row.due) << row.lifetime;
}

// ---- through coturn -------------------------------------------------------------

std::string XorPeerHex(uint16_t port) {
  std::string hex;
  for (uint8_t b : platform::StunXorAddress(0x7F000001, port)) hex += platform::Format("%.2X", b);
  return hex;
}

class IPOverRelay : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  }
};

TEST_P(IPOverRelay, LogInAndExchangeThroughTheRelay) {
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = GetParam();
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  sim::TIPModuleSim module;
  module.Password = "via-relay";
  module.AfterLogin = module.ReplyFrame(0, {0xE0}, false, {});
  module.Panel = [](const sim::Bytes& r, int) { return sim::Bytes(r.rbegin(), r.rend()); };
  module.Start();
  // The real clock: a loaded machine can take longer than a fifth of the
  // exchange's five seconds to carry a frame through coturn and back.
  TConnectionManager manager;
  TComParameters p = test::IPParameters(0, "via-relay");
  p.TurnXorAddress = XorPeerHex(module.Port());
  p.TurnServer = "127.0.0.1";
  p.TurnPort = turn.Port();
  RegisterIPConnection();
  ASSERT_EQ(manager.OpenConnection(p), resSuccess);
  auto* c = dynamic_cast<TConnectionIP*>(manager.GetConnection());
  ASSERT_NE(c, nullptr);
  if (o.LongTermCredentials) {
    c->FTurnUserName = o.User;
    c->FTurnPassword = o.Password;
  }
  ASSERT_EQ(c->Connect(), resSuccess) << turn.Log();
  EXPECT_EQ(c->FParameters.Timeout, 5000);
  EXPECT_GT(c->FParameters.TurnPollingInterval, 0);
  TComBuffer send, receive;
  send.Reset(3, 0);
  send.Memory()[0] = 1;
  send.Memory()[1] = 2;
  send.Memory()[2] = 3;
  EXPECT_EQ(c->TxRx(&send, &receive, 0, 0, 1, 0), resSuccess);
  ASSERT_EQ(receive.Size(), 3);
  EXPECT_EQ(receive.Memory()[0], 3);
  EXPECT_EQ(c->Disconnect(), resSuccess);
  EXPECT_EQ(module.Frames().front().Command(), 240);
  EXPECT_EQ(module.Frames().back().Command(), 255);
  manager.CloseConnection(true, 10000);
}

TEST(IPOverRelayFailure, RelayRefusingTheCredentialsFailsTheConnect) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = true;
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  TConnectionManager manager;
  TComParameters p = test::IPParameters(0);
  p.TurnXorAddress = XorPeerHex(9);
  p.TurnServer = "127.0.0.1";
  p.TurnPort = turn.Port();
  RegisterIPConnection();
  ASSERT_EQ(manager.OpenConnection(p), resSuccess);
  auto* c = dynamic_cast<TConnectionIP*>(manager.GetConnection());
  c->FTurnUserName = "kestrel";
  c->FTurnPassword = "not-it";
  EXPECT_EQ(c->Connect(), resTimeout);  // the relay failed: socket-error flag
  EXPECT_EQ(c->FOpen, 0);
  manager.CloseConnection(true, 10000);
}

INSTANTIATE_TEST_SUITE_P(Credentials, IPOverRelay, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LongTerm" : "None"; });

}  // namespace
}  // namespace ostrel
