// The IP-module look-up (over a loopback HTTP server that records the request
// bytes, and the local HTTPS server with its test CA) and the broadcast
// location against modules on loopback addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/messages.h"
#include "quillon/core/kv_iplocate.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_settings.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/ip_module.h"
#include "sim/netserver.h"
#include "sim/peers.h"

using namespace quillon;

namespace {

// The owner window gets its messages only while this thread pumps, so every wait for a result goes
// through here. The condition is checked after each round and once more after the deadline, so a
// message that comes during the last wait still counts.
bool PumpUntil(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (cond()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return cond();
}

// A plain HTTP service on 127.0.0.1 that keeps each request's bytes and
// answers with a fixed reply.
class TLookupService {
 public:
  explicit TLookupService(std::string reply)
      : FReply(std::move(reply)), FServer([this](sim::TSocketLink& link) { Serve(link); }) {}
  uint16_t Port() const { return FServer.Port(); }
  // Locked because the server can be storing a request while the test reads it.
  std::string Request() {
    std::lock_guard<std::mutex> g(FLock);
    return FRequest;
  }
  int Accepted() const { return FServer.Accepted(); }

 private:
  void Serve(sim::TSocketLink& link) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Stops at the blank line that ends the request headers. A client that never sends one, such
    // as one starting TLS, holds this loop for a second at most, and then gets the plain reply
    // anyway.
    while (text.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      uint8_t b[256];
      const int n = link.Read(b, sizeof b, 100);
      // A negative count ends the reading; zero means nothing came within 100 ms, and the loop
      // tries again.
      if (n < 0) break;
      text.append(reinterpret_cast<char*>(b), size_t(std::max(n, 0)));
    }
    {
      // The request is stored before the reply goes out, so a client that has its answer can rely
      // on Request() being filled.
      std::lock_guard<std::mutex> g(FLock);
      FRequest = text;
    }
    link.Write(reinterpret_cast<const uint8_t*>(FReply.data()), FReply.size());
  }
  std::string FReply;
  std::mutex FLock;
  std::string FRequest;
  // Declared last, so it is built after the members that Serve uses and destroyed before them.
  sim::TTcpServer FServer;
};

// Each extra header has to bring its own CR LF, as the blank line that ends the headers is added
// right after them.
std::string HttpReply(const std::string& body, const std::string& headers = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

class Locate : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    FOwner = platform::CreateWindow("QuillonLocateOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                     platform::WPARAM wp, platform::LPARAM lp) {
      // Keeps the message and its wParam from this number up; lParam is not recorded, so the tests
      // cannot check it.
      if (m >= platform::WM_USER + 400) Posts.emplace_back(m, wp);
      return platform::DefWindowProc(w, m, wp, lp);
    });
  }
  void TearDown() override {
    // The settings are shared by the whole process, and tests here change the plain HTTP switch
    // and the CA file.
    SetKvSettings(DefaultKvSettings());
    platform::DestroyWindow(FOwner);
    DestroySynchronizerWindow();
  }
  // Counts exact pairs. Tests compare with 1 and not with "at least one", so a message posted
  // twice is noticed as well.
  int Count(platform::UINT m, platform::WPARAM w) const {
    return int(std::count(Posts.begin(), Posts.end(), std::make_pair(m, w)));
  }
  static void AllowPlain() {
    // Changes one field in a copy of the current settings, so the others keep their values.
    TKvBuiltInSettings s = KvSettings();
    s.LookupAllowPlainHttp = true;
    SetKvSettings(s);
  }
  platform::HWND FOwner = 0;
  std::vector<std::pair<platform::UINT, platform::WPARAM>> Posts;
};

}  // namespace

TEST(LookupRequest, UrlsEncodeOrRefuseOutsideText) {
  // Mode 0 encodes Site as a single path segment, so its slash becomes %2F, and adds ?app=1. Mode
  // 1 takes Path with its separators and encodes only the spaces. With HTTPS the ports 80 and 0
  // are left out of the address, while 8443 stays. An empty Url means refused: line breaks, a host
  // with other URL parts in it, no host, or a port above 65535.
  struct Row {
    bool Https;
    std::string Host;
    int Port;
    int Mode;
    std::string Site, Path, Url;
  } rows[] = {
      {false, "lookup.test", 80, 0, "My Site 2", "", "http://lookup.test:80/My%20Site%202?app=1"},
      {true, "lookup.test", 80, 0, "My Site 2", "", "https://lookup.test/My%20Site%202?app=1"},
      {true, "lookup.test", 8443, 0, "a/b?c#d&e", "", "https://lookup.test:8443/a%2Fb%3Fc%23d%26e?app=1"},
      {true, "lookup.test", 0, 1, "", "/who/am i?ref=a b&x", "https://lookup.test/who/am%20i?ref=a%20b&x"},
      {true, "lookup.test", 443, 0, "bad\r\nHost: evil", "", ""},
      {true, "lookup.test", 443, 1, "", "p\n", ""},
      {true, "evil.test/x?", 443, 0, "s", "", ""},
      {true, "evil.test@other", 443, 0, "s", "", ""},
      {true, "", 443, 0, "s", "", ""},
      {true, "lookup.test", 70000, 0, "s", "", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(LookupUrl(r.Https, r.Host, r.Port, r.Mode, r.Site, r.Path), r.Url) << r.Site << r.Path;
}

TEST(LookupRequest, ReplyKeysWithoutRegardToCase) {
  // The status line is skipped, key names match in any case and the blanks around the address are
  // trimmed.
  const TKvLookupReply a = ParseLookupReply("HTTP/1.1 200 OK\r\nipadd:  10.0.0.5 \r\nIPPORT: 10001\r\nIpError: none\r\n", 0);
  EXPECT_EQ(a.Address, "10.0.0.5");
  EXPECT_EQ(a.Port, 10001);
  EXPECT_EQ(a.ErrorText, "none");
  // Mode 1 reads the Caller keys and ignores IpAdd, and lines may end in a bare LF.
  const TKvLookupReply b = ParseLookupReply("CallerAddress: 192.0.2.7\nCallerPort: 4000\nIpAdd: x\n", 1);
  EXPECT_EQ(b.Address, "192.0.2.7");
  EXPECT_EQ(b.Port, 4000);
  // A port that is not a number throws; it is not turned into 0.
  EXPECT_THROW(ParseLookupReply("IpPort: ten\r\n", 0), platform::EConvertError);
}

TEST_F(Locate, SiteNameRequestBytesAndAnswer) {
  AllowPlain();
  TLookupService service(HttpReply("IpAdd: 127.0.0.9\r\nIpPort: 10005\r\n"));
  TKvDNSLookupThread t;
  t.Host = "127.0.0.1";
  t.Port = service.Port();
  t.SiteName = "My Site 2";
  t.UseHttps = false;
  // The thread works from these fields, so they are all set before Start, and the results are read
  // only after WaitFor.
  t.Start();
  t.WaitFor();
  const std::string request = service.Request();
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /My%20Site%202?app=1 HTTP/1.1");
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(service.Port()) + "\r\n"), std::string::npos);
  EXPECT_TRUE(t.Found);
  EXPECT_EQ(t.Address, "127.0.0.9");
  EXPECT_EQ(t.ResultPort, 10005);
  EXPECT_EQ(t.ErrorCode, 0);
}

TEST_F(Locate, UnusableAnswersAreNotFound) {
  AllowPlain();
  // In turn: port 0, no address, an address with more text behind it, and no known key. All four
  // must end in the same "not found" result, although the HTTP reply itself is a success.
  struct Row {
    std::string Reply;
  } rows[] = {{HttpReply("IpAdd: 10.0.0.5\r\nIpPort: 0\r\n")},
              {HttpReply("IpPort: 10000\r\n")},
              {HttpReply("IpAdd: 10.0.0.5 ; rm\r\nIpPort: 10000\r\n")},
              {HttpReply("nothing here")}};
  for (const Row& row : rows) {
    TLookupService service(row.Reply);
    TKvDNSLookupThread t;
    t.Host = "127.0.0.1";
    t.Port = service.Port();
    t.SiteName = "s";
    t.UseHttps = false;
    t.Start();
    t.WaitFor();
    EXPECT_FALSE(t.Found) << row.Reply;
    EXPECT_EQ(t.ErrorCode, 200) << row.Reply;
    EXPECT_EQ(t.ErrorText, "Module Information Not Found");
  }
  // A site name with CR LF is refused before anything is sent.
  TLookupService service(HttpReply("IpAdd: 10.0.0.5\r\nIpPort: 1\r\n"));
  TKvDNSLookupThread t;
  t.Host = "127.0.0.1";
  t.Port = service.Port();
  // Sent as it stands, the CR LF would start a header line of its own. The count of 0 connections
  // below shows that the name is refused before connecting.
  t.SiteName = "site\r\nX-Injected: 1";
  t.UseHttps = false;
  t.Start();
  t.WaitFor();
  EXPECT_FALSE(t.Found);
  EXPECT_EQ(service.Accepted(), 0);
}

TEST_F(Locate, PlainServiceRefusedUnlessAllowed) {
  TLookupService service(HttpReply("IpAdd: 127.0.0.9\r\nIpPort: 10005\r\n"));
  TQuillon q;
  platform::TStringList lines;
  lines.Add("ConnectType=2");
  lines.Add("DNSServer=127.0.0.1");
  lines.Add("DNSPort=" + std::to_string(service.Port()));
  lines.Add("DNSUserName=site");
  // The window handle travels as decimal text among the settings, and the result messages go to
  // that window.
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
  // HTTPS to a plain server fails: the look-up reports code 32.
  EXPECT_FALSE(q.LocateIPModuleFromDNS(lines));
  PumpUntil([&] { return Count(WM_SerialConnectorProblem, 32) == 1; }, 3000);
  EXPECT_EQ(Count(WM_SerialConnectorProblem, 32), 1);
  // The server keeps whatever bytes it was sent, so this shows that the site name did not cross
  // the line in the clear.
  EXPECT_EQ(service.Request().find("site"), std::string::npos);
  AllowPlain();
  ASSERT_TRUE(q.LocateIPModuleFromDNS(lines));
  EXPECT_EQ(q.Params()->IPAddress, "127.0.0.9");
  EXPECT_EQ(q.Params()->IPPort, 10005);
  // The answer is written back into the caller's list as well as into Params().
  EXPECT_EQ(lines.Values("IPAddress"), "127.0.0.9");
  PumpUntil([&] { return Count(WM_IPModuleLocateDNSCompleted, 0) == 1; }, 3000);
  // Has no wait of its own, so the status message must have been handled by the time the
  // completion above has.
  EXPECT_EQ(Count(WM_ConnectionStatus, 1), 1);
}

TEST_F(Locate, HttpsServiceWithItsCertificateChecked) {
  sim::THttpsServer server;
  if (!server.Running()) GTEST_SKIP() << "no python3/openssl";
  // The answer is set for the path without its query, while the recorded request further down
  // includes ?app=1.
  server.SetAnswer("/My%20Site%202", "IpAdd: 127.0.0.7\r\nIpPort: 10002\r\n");
  TKvBuiltInSettings s = KvSettings();
  // First a CA that did not sign the server's certificate. The second attempt differs in nothing
  // but this file, so the failure can only come from the certificate check.
  s.LookupCaFile = server.OtherCaFile();
  SetKvSettings(s);
  TQuillon q;
  platform::TStringList lines;
  lines.Add("ConnectType=2");
  lines.Add("DNSServer=localhost");
  lines.Add("DNSPort=" + std::to_string(server.Port()));
  lines.Add("DNSUserName=My Site 2");
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
  EXPECT_FALSE(q.LocateIPModuleFromDNS(lines));  // a certificate of another CA
  s.LookupCaFile = server.CaFile();
  SetKvSettings(s);
  ASSERT_TRUE(q.LocateIPModuleFromDNS(lines));
  EXPECT_EQ(q.Params()->IPAddress, "127.0.0.7");
  EXPECT_EQ(q.Params()->IPPort, 10002);
  EXPECT_EQ(server.Requests().back(), "/My%20Site%202?app=1");

  // The private-address look-up by path ends with its message.
  server.SetAnswer("/who", "CallerAddress: 192.0.2.44\r\nCallerPort: 5000\r\n");
  // True only says that the look-up has started. The address is there once the message has come,
  // and until then a second call is turned away.
  ASSERT_TRUE(q.LocatePrivateIPAddressFromDNS("localhost", "who", server.Port()));
  EXPECT_FALSE(q.LocatePrivateIPAddressFromDNS("localhost", "who", server.Port()));  // one at a time
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_PrivateIPAddressLookupCompleted, 1) == 1; }));
  EXPECT_EQ(q.PrivateIPAddress, "192.0.2.44");
  EXPECT_FALSE(q.PrivateLookupRunning());
}

TEST_F(Locate, BroadcastCollectsEveryModule) {
  const uint16_t port = sim::FreeLoopbackPort();
  sim::TBroadcastModules modules(port, "corvaneip?",
                                 {{"127.0.0.2", "NK730 10.0.0.2 corvaneip? 00:11"}, {"127.0.0.3", "NK730 10.0.0.3\r\n"}});
  ASSERT_TRUE(modules.Running());
  TQuillon q;
  q.OwnerHandle = FOwner;
  q.Params()->IPBroadCastAddress = "127.0.0.2";
  q.Params()->IPBroadCastPort = port;
  q.Params()->IPBroadCastString = "corvaneip?";
  // Makes the time spent collecting answers pass faster; the scale is set back after the result
  // message.
  platform::SetTimeScale(10);
  q.LocateIPModules();
  EXPECT_TRUE(q.BroadcastRunning());
  q.LocateIPModules();  // a second one while it runs does nothing
  // wParam is 1 when modules were found and 0 when there were none, as in the next test.
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPModuleLocateCompleted, 1) == 1; }));
  platform::SetTimeScale(1);
  EXPECT_EQ(modules.Probes(), 1);
  platform::TStringList* found = q.LocateIPModulesResults();
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ((*found)[0], "NK730 10.0.0.2  00:11");
  EXPECT_EQ((*found)[1], "NK730 10.0.0.3");
  EXPECT_FALSE(q.BroadcastRunning());
}

TEST_F(Locate, BroadcastWithoutAnswersFindsNothing) {
  TQuillon q;
  q.OwnerHandle = FOwner;
  q.Params()->IPBroadCastAddress = "127.0.0.2";
  // Nothing in this test listens on the port, so the search must end by itself when its time is
  // up.
  q.Params()->IPBroadCastPort = sim::FreeLoopbackPort();
  platform::SetTimeScale(10);
  q.LocateIPModules();
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPModuleLocateCompleted, 0) == 1; }));
  platform::SetTimeScale(1);
  EXPECT_EQ(q.LocateIPModulesResults()->Count(), 0);
}
