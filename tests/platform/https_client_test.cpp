// The HTTPS client against a local Python HTTPS server with a test CA.
#include "platform/https_client.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "sim/netserver.h"
#include "sim/peers.h"

namespace platform {
namespace {

// Drives HttpGet end to end against one local HTTPS server shared by the suite, and checks the URL
// helpers on plain strings. The server is created before the first fixture test and deleted after
// the last, so its port, certificates and request log are common to those tests. SetUp skips a
// test when the server is not running, so the bodies use it without checking. The UrlText tests
// take no fixture and run without a server.
class HttpsClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Server = new sim::THttpsServer();
    Server->SetAnswer("/v1/site", "{\"ok\":1}");
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!Server->Running()) GTEST_SKIP() << "no python3/openssl";
  }
  std::string Url(const std::string& host, const std::string& target) const {
    return "https://" + host + ":" + std::to_string(Server->Port()) + target;
  }
  static sim::THttpsServer* Server;
};
sim::THttpsServer* HttpsClient::Server = nullptr;

TEST_F(HttpsClient, GetsTheBodyFromATrustedServer) {
  THttpRequest r;
  r.Url = Url("localhost", "/v1/site?name=a%20b");
  r.CaFile = Server->CaFile();
  THttpResponse answer;
  ASSERT_EQ(HttpGet(r, answer), THttpResult::Ok) << answer.Error;
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, "{\"ok\":1}");
  // The escaped space reaches the server as %20, neither decoded nor escaped again to %2520.
  EXPECT_EQ(Server->Requests().back(), "/v1/site?name=a%20b");
}

TEST_F(HttpsClient, RefusesUntrustedCertificatesWrongNamesAndPlainHttp) {
  struct Row {
    const char* what;
    std::string url;
    std::string ca;
    THttpResult result;
  };
  // Failed marks a well-formed https URL whose exchange did not succeed; BadUrl marks text refused
  // as a URL. An empty ca means the system store, which does not hold the test CA.
  const Row rows[] = {
      {"other CA", Url("localhost", "/v1/site"), Server->OtherCaFile(), THttpResult::Failed},
      {"system store", Url("localhost", "/v1/site"), "", THttpResult::Failed},
      {"name not in the certificate", Url("127.0.0.1", "/v1/site"), Server->CaFile(), THttpResult::Failed},
      {"plain http", "http://localhost:" + std::to_string(Server->Port()) + "/v1/site", Server->CaFile(),
       THttpResult::BadUrl},
      {"control character", Url("localhost", "/v1/site\r\nX: y"), Server->CaFile(), THttpResult::BadUrl},
      {"no URL", "not a url", "", THttpResult::BadUrl},
  };
  for (const Row& row : rows) {
    THttpRequest r;
    r.Url = row.url;
    r.CaFile = row.ca;
    r.TimeoutMs = 10000;
    THttpResponse answer;
    EXPECT_EQ(HttpGet(r, answer), row.result) << row.what << ": " << answer.Error;
    EXPECT_TRUE(answer.Body.empty()) << row.what;
  }
}

TEST_F(HttpsClient, ServerThatNeverAnswersFailsWithinTheTimeOut) {
  // The handler reads and drops what arrives and never writes, so the connection opens but the TLS
  // handshake gets no reply.
  sim::TTcpServer silent([](sim::TSocketLink& link) {
    uint8_t b[64];
    while (link.Read(b, sizeof b, 100) >= 0) {
    }
  });
  TTimeScaleGuard fast(10);
  THttpRequest r;
  r.Url = "https://localhost:" + silent.PortText() + "/";
  r.TimeoutMs = 5000;
  THttpResponse answer;
  const uint32_t start = GetTickCount();
  EXPECT_EQ(HttpGet(r, answer), THttpResult::Failed);
  EXPECT_LT(TicksSince(start), 30000u);
}

TEST(UrlText, PercentEncodingKeepsOnlyUnreservedCharacters) {
  struct Row {
    const char* in;
    bool plus;
    const char* out;
  };
  // The plus flag changes only the space, to + or %20. A literal + becomes %2B so that it cannot
  // be taken for a space, and a two-byte UTF-8 character is escaped byte by byte.
  const Row rows[] = {
      {"Site 1", true, "Site+1"},      {"Site 1", false, "Site%201"},   {"a&b=c#d", true, "a%26b%3Dc%23d"},
      {"x\r\nHost: y", true, "x%0D%0AHost%3A+y"}, {"a+b", true, "a%2Bb"}, {"AZaz09-._~", false, "AZaz09-._~"},
      {"\xC3\xA9/?", false, "%C3%A9%2F%3F"},
  };
  for (const Row& row : rows) EXPECT_EQ(PercentEncode(row.in, row.plus), row.out) << row.in;
  EXPECT_TRUE(HasControlCharacters("a\nb"));
  EXPECT_TRUE(HasControlCharacters(std::string("a\x7F", 2)));
  EXPECT_FALSE(HasControlCharacters("plain text"));
}

TEST(UrlText, ParseUrlGivesSchemeHostAndPort) {
  TUrlParts p;
  ASSERT_TRUE(ParseUrl("HTTPS://Hlk.Example.com:8443/v1", p));
  EXPECT_EQ(p.Scheme, "https");
  EXPECT_EQ(p.Host, "hlk.example.com");
  EXPECT_EQ(p.Port, 8443);
  EXPECT_FALSE(ParseUrl("https://a\r\n.b/", p));
}

}  // namespace
}  // namespace platform
