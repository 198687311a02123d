// The logic around a GPRS module's call-back and the located IP modules: the
// location list of a reply text, its sort, the SMS text and its screen form,
// the elapsed time, the connector problems, the connection kinds, the
// dial-up stand-in, and the public-address query over HTTPS against a local
// server with a test CA.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "kestrel/core/addproducts.h"
#include "kestrel/core/callback.h"
#include "kestrel/core/dialup.h"
#include "kestrel/core/locate.h"
#include "kestrel/core/publicaddress.h"
#include "kestrel/core/upgradeftp.h"
#include "platform/https_client.h"
#include "platform/inifiles.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sockets.h"
#include "sim/peers.h"

namespace {

using namespace kestrel;

std::string Reply(const std::string& type, const std::string& ip, const std::string& port, const std::string& site,
                  const std::string& mac) {
  return "corvaneip!ip=" + ip + "&type=" + type + "&netmask=255.255.255.0&portne=" + port + "&sitename=" + site +
         "&mac=" + mac + "&ver=2.10&";
}

TEST(LocateList, ModulesOfTypesNF34AndNF53AreLeftOutAndTheEchoedQueryIgnored) {
  const std::string text = "corvaneip?" + Reply("NF34", "10.0.0.2", "10001", "A", "00 11") +
                           Reply("NK730", "10.0.0.3", "10002", "Shop", "00 1A 2B 3C 4D 5E") +
                           Reply("NF53", "10.0.0.4", "10003", "C", "00 13") + "corvaneip?";
  std::vector<TLocatedModuleRow> rows;
  ASSERT_TRUE(LocatedModuleRows(text, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].SiteName, "Shop");
  EXPECT_EQ(rows[0].Address, "10.0.0.3");
  EXPECT_EQ(rows[0].Port, "10002");
  EXPECT_EQ(rows[0].MAC, "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(DetectedCountText(int32_t(rows.size())), "Detected: 1 modules");
}

TEST(LocateList, EmptyAnswersAndBytesThatAreNoReplyGiveNoRows) {
  std::vector<TLocatedModuleRow> rows;
  EXPECT_FALSE(LocatedModuleRows("", rows));
  EXPECT_FALSE(LocatedModuleRows("corvaneip?corvaneip?", rows)) << "only the query's echo";
  EXPECT_TRUE(rows.empty());
  ASSERT_TRUE(LocatedModuleRows("noise" + Reply("NK730", "1.2.3.4", "1", "S", "AA"), rows));
  ASSERT_EQ(rows.size(), 1u) << "the bytes before the first reply are no module";
  EXPECT_EQ(rows[0].Address, "1.2.3.4");
  EXPECT_EQ(DetectedCountText(0), "Detected: 0 modules");
}

TEST(LocateList, ClickingPortTwiceSortsAscendingThenDescendingIgnoringCase) {
  std::vector<TLocatedModuleRow> rows = {{"b", "1", "20", ""}, {"A", "2", "10", ""}, {"c", "3", "30", ""}};
  TLocateSort sort;
  EXPECT_EQ(sort.Column, -1);
  sort.Click(2);
  sort.Sort(rows);
  EXPECT_EQ(rows[0].Port + rows[1].Port + rows[2].Port, "102030");
  sort.Click(2);
  EXPECT_TRUE(sort.Descending);
  sort.Sort(rows);
  EXPECT_EQ(rows[0].Port + rows[1].Port + rows[2].Port, "302010");
  // Another column keeps the direction; captions compare without case.
  sort.Click(0);
  EXPECT_EQ(sort.Column, 0);
  EXPECT_TRUE(sort.Descending);
  sort.Sort(rows);
  EXPECT_EQ(rows[0].SiteName + rows[1].SiteName + rows[2].SiteName, "cbA");
  // A column past the row's texts compares empty texts.
  EXPECT_EQ((TLocateSort{9, false}.Compare(rows[0], rows[1])), 0);
}

TEST(CallBackSMS, KeepsTheModulesFormat) {
  EXPECT_EQ(CallBackSMSText("pw", "1.2.3.4", 10000), "Ppw.A1.2.3.4.P10000");
  EXPECT_EQ(CallBackSMSText("", "1.2.3.4", 7), "P.A1.2.3.4.P7");
  EXPECT_EQ(CallBackSMSText("x", "1.2.3.4", 0), "Px.A1.2.3.4.P0");
}

TEST(ElapsedTime, CountsMinutesAndSecondsAndWrapsAfter3600Ticks) {
  TElapsedTime t;
  EXPECT_EQ(t.Text(), "00:00");
  for (int i = 0; i < 61; ++i) t.Tick();
  EXPECT_EQ(t.Text(), "01:01");
  for (int i = 61; i < 3599; ++i) t.Tick();
  EXPECT_EQ(t.Text(), "59:59");
  t.Tick();
  EXPECT_EQ(t.Text(), "00:00");
}

TEST(ConnectorProblems, EachKnownCodeHasItsFailureAndOthersNone) {
  const std::pair<int32_t, int32_t> table[] = {{0, 71},  {16, 72}, {17, 73}, {18, 74}, {19, 75},
                                               {20, 76}, {21, 77}, {22, 78}, {32, 79}, {33, 80},
                                               {34, 81}, {48, 82}, {64, 83}};
  for (const auto& [problem, failure] : table) {
    ASSERT_TRUE(ConnectorProblemFailure(problem).has_value()) << problem;
    EXPECT_EQ(*ConnectorProblemFailure(problem), failure) << problem;
  }
  for (int32_t other : {1, 15, 23, 31, 35, 47, 49, 63, 65, -1, 255})
    EXPECT_FALSE(ConnectorProblemFailure(other).has_value()) << other;
}

TEST(ConnectionKinds, NamesAndTheUnknownOne) {
  EXPECT_EQ(ConnectionKindText(0), "Serial");
  EXPECT_EQ(ConnectionKindText(1), "IP Adress");
  EXPECT_EQ(ConnectionKindText(2), "Domain Name Server (DNS)");
  EXPECT_EQ(ConnectionKindText(3), "GPRS IP");
  EXPECT_EQ(ConnectionKindText(4), "GPRS Call Back");
  EXPECT_EQ(ConnectionKindText(5), "Corvane Network");
  EXPECT_EQ(ConnectionKindText(6), "Unknown Connection Type");
}

TEST(DialUp, OnALocalNetworkNothingIsDialledAndNothingHungUp) {
  EXPECT_EQ(InternetConnectedState(), TInternetState::Lan);
  EXPECT_EQ(DialUp(0), kDialConnected);
  EXPECT_FALSE(HangUpDialUp());
  // The catalogue's download goes on: its dial answers connected.
  TUpgradeFTP ftp(0, platform::TFtpAccount{}, std::string());
  EXPECT_EQ(ftp.Dial(0), 1);
}

TEST(PublicAddress, SettingsAnswersAndAddresses) {
  platform::TMemIniFile ini("");
  TPublicAddressSettings s = ReadPublicAddressSettings(ini);
  EXPECT_EQ(s.Address, "https://www.corvane.com/echoip.aspx");
  bool secure = false;
  std::string host, page;
  int32_t port = 0;
  ASSERT_TRUE(s.Split(secure, host, page, port));
  EXPECT_TRUE(secure);
  EXPECT_EQ(host, "www.corvane.com");
  EXPECT_EQ(page, "echoip.aspx");
  EXPECT_EQ(port, 443);
  ini.WriteString("WebServer", "EchoAddress", "http://echo.test:8080/a/echo.aspx");
  s = ReadPublicAddressSettings(ini);
  ASSERT_TRUE(s.Split(secure, host, page, port));
  EXPECT_FALSE(secure);
  EXPECT_EQ(page, "a/echo.aspx");
  EXPECT_EQ(port, 8080);
  ini.WriteString("WebServer", "EchoAddress", "ftp://echo.test/x");
  EXPECT_EQ(ReadPublicAddressSettings(ini).Address, "https://www.corvane.com/echoip.aspx") << "unusable: built in";

  std::string address;
  EXPECT_TRUE(ParseEchoAnswer("CallerAddress: 203.0.113.7\r\nCallerPort: 80\r\n", address));
  EXPECT_EQ(address, "203.0.113.7");
  for (const char* bad : {"", "CallerPort: 80", "CallerAddress: 203.0.113\r\n", "CallerAddress: 1.2.3.256\n",
                          "CallerAddress: 1.2.3.4.P99\n", "CallerAddress: evil.example\n",
                          "CallerAddress: 1.2.3.4\nCallerPort: x\n"})
    EXPECT_FALSE(ParseEchoAnswer(bad, address)) << bad;
}

bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done() && std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (!done()) platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
  }
  return done();
}

TEST(PublicAddress, TheQueryGoesOverHttpsWithTheCertificateChecked) {
  platform::EnsureMessageQueue();
  sim::THttpsServer server;
  ASSERT_TRUE(server.Running());
  server.SetAnswer("/echoip.aspx", "CallerAddress: 198.51.100.23\r\nCallerPort: 3062\r\n");
  int calls = 0;
  bool found = false;
  std::string address;
  TPublicAddressQuery query([&](bool f, const std::string& a) {
    ++calls;
    found = f;
    address = a;
  });
  TPublicAddressSettings s;
  s.Address = "https://localhost:" + std::to_string(server.Port()) + "/echoip.aspx";
  s.CaFile = server.CaFile();
  ASSERT_TRUE(query.Start(s, 10));
  EXPECT_FALSE(query.Start(s, 10)) << "one at a time";
  ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
  EXPECT_TRUE(found);
  EXPECT_EQ(address, "198.51.100.23");

  // A server whose certificate the trusted roots did not sign is not asked.
  s.CaFile = server.OtherCaFile();
  ASSERT_TRUE(query.Start(s, 10));
  ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
  EXPECT_FALSE(found);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A plain echo page on loopback: one connection that takes the request and
// answers once it has the whole of it; then it closes the connection, or
// with hold keeps it until the client closes it.
class TPlainEchoPage {
 public:
  explicit TPlainEchoPage(std::string answer, bool hold = false) : FAnswer(std::move(answer)), FHold(hold) {
    FListen.CreateSocket();
    FListen.EnableReuse(true);
    EXPECT_TRUE(FListen.Bind("127.0.0.1", "0"));
    EXPECT_TRUE(FListen.Listen());
    FPort = FListen.GetLocalSinPort();
    FThread = std::thread([this] {
      const int fd = FListen.Accept();
      if (fd < 0) return;
      platform::TBlockSocket peer;
      peer.Adopt(fd);
      std::string got;
      char buffer[512];
      while (got.find("\r\n\r\n") == std::string::npos && peer.CanRead(10000)) {
        const int n = peer.RecvBuffer(buffer, int(sizeof buffer));
        if (n <= 0) break;
        got.append(buffer, size_t(n));
      }
      {
        std::lock_guard<std::mutex> g(FLock);
        FRequest = got;
      }
      if (!FAnswer.empty()) peer.SendString(FAnswer);
      while (FHold && peer.CanRead(-1) && peer.RecvBuffer(buffer, int(sizeof buffer)) > 0) {
      }
      peer.CloseSocket();
    });
  }
  ~TPlainEchoPage() {
    FListen.Shutdown(true, true);
    if (FThread.joinable()) FThread.join();
  }
  int Port() const { return FPort; }
  std::string Request() {
    std::lock_guard<std::mutex> g(FLock);
    return FRequest;
  }

 private:
  std::string FAnswer;
  bool FHold = false;
  platform::TBlockSocket FListen;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::string FRequest;
};

TEST(PublicAddress, AnHttpPageIsAskedWithTheLookUpServicesPlainRequestAndItsAnswerNamesTheAddressAlone) {
  platform::EnsureMessageQueue();
  EXPECT_EQ(PlainEchoRequest("echo.test", "a/echoip.aspx"),
            "GET /a/echoip.aspx HTTP/1.1\r\nHost: echo.test\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(PlainEchoRequest("echo.test", "echo ip.aspx"), "") << "a blank would end the request line";
  EXPECT_EQ(PlainEchoRequest("echo.test", "echo\r\nX: 1"), "");
  EXPECT_EQ(PlainEchoRequest("echo test", "echoip.aspx"), "");
  struct Case {
    const char* Name;
    std::string Answer;
    bool Hold, Found;
  };
  const Case cases[] = {
      {"address alone, closed by the server",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nCallerAddress: 203.0.113.9\r\n", false, true},
      {"with its length, the connection kept",
       "HTTP/1.1 200 OK\r\nContent-Length: 27\r\n\r\nCallerAddress: 203.0.113.9\r\n", true, true},
      {"the key as a header line",
       "HTTP/1.1 200 OK\r\nCallerAddress: 203.0.113.9\r\nContent-Length: 0\r\n\r\n", true, true},
      {"no length, the connection kept",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nCallerAddress: 203.0.113.9\r\n", true, true},
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\nCallerAddress: 203.0.113.9\r\n", false, false},
      {"not found, the connection kept", "HTTP/1.1 404 Not Found\r\n\r\nCallerAddress: 203.0.113.9\r\n", true,
       false},
      {"no address", "HTTP/1.1 200 OK\r\n\r\nCallerPort: 80\r\n", false, false},
      {"a host name instead", "HTTP/1.1 200 OK\r\n\r\nCallerAddress: gw.example\r\n", false, false},
      {"no HTTP at all", "CallerAddress: 203.0.113.9\r\n", false, false},
      {"nothing, closed", "", false, false},
  };
  for (const Case& c : cases) {
    TPlainEchoPage page(c.Answer, c.Hold);
    int calls = 0;
    bool found = false;
    std::string address;
    TPublicAddressQuery query([&](bool f, const std::string& a) {
      ++calls;
      found = f;
      address = a;
    });
    TPublicAddressSettings s;
    s.Address = "http://127.0.0.1:" + std::to_string(page.Port()) + "/echoip.aspx";
    ASSERT_TRUE(query.Start(s, 10)) << c.Name;
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; })) << c.Name;
    EXPECT_EQ(found, c.Found) << c.Name;
    EXPECT_EQ(address, c.Found ? "203.0.113.9" : "") << c.Name;
    EXPECT_EQ(page.Request(), "GET /echoip.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n")
        << c.Name;
  }
  // A page that never answers: the query ends at its deadline on the test
  // clock, and a query still running is cancelled with its object.
  {
    platform::TTimeScaleGuard fast(1000);
    TPlainEchoPage silent("", true);
    int calls = 0;
    bool found = true;
    TPublicAddressQuery query([&](bool f, const std::string&) {
      ++calls;
      found = f;
    });
    TPublicAddressSettings s;
    s.Address = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/echoip.aspx";
    ASSERT_TRUE(query.Start(s, 5));
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_FALSE(found);
  }
  // A query still running is cancelled with its object: its outcome is not called.
  {
    TPlainEchoPage held("", true);
    int calls = 0;
    {
      TPublicAddressQuery query([&](bool, const std::string&) { ++calls; });
      TPublicAddressSettings s;
      s.Address = "http://127.0.0.1:" + std::to_string(held.Port()) + "/echoip.aspx";
      ASSERT_TRUE(query.Start(s, 3600));
      ASSERT_TRUE(PumpUntil([&] { return !held.Request().empty(); }));
      EXPECT_TRUE(query.Running());
    }
    platform::ProcessMessages();
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace

namespace {

TEST(AddedProducts, VersionTextsAndWhatAHandAddedProductCarries) {
  ostrel::TVersion v;
  ASSERT_TRUE(kestrel::ParseVersionText("2.05.000", v));
  EXPECT_EQ(v.Major(), 2);
  EXPECT_EQ(v.Minor(), 5);
  EXPECT_EQ(v.Build(), 0);
  ASSERT_TRUE(kestrel::ParseVersionText("2.0A.255", v));
  EXPECT_EQ(v.Minor(), 10);
  EXPECT_EQ(v.Build(), 255);
  for (const char* bad : {"", "2.05", "2.05.000.1", "2..000", "2.05.256", "2.100.0", "x.05.000", "2.05.00a"})
    EXPECT_FALSE(kestrel::ParseVersionText(bad, v)) << bad;
  EXPECT_EQ(v.Build(), 255) << "unchanged by a bad text";
  ostrel::TProductInfo info;
  kestrel::MarkAddedByHand(info, "3A01F2C4", ostrel::TVersion(2, 5, 0));
  EXPECT_EQ(info.SerialNumber.str(), "3A01F2C4");
  EXPECT_EQ(info.SerialFormat, 1);
  EXPECT_EQ(info.ModuleText.str(), "New Modules");
  EXPECT_EQ(info.Source, 1);
}

}  // namespace
