#include "kestrel/core/downgrade.h"

#include <gtest/gtest.h>

#include "kestrel/core/webencryption.h"
#include "platform/inifiles.h"

namespace kestrel {
namespace {

TEST(DowngradeAnswer, ParseWebAnswerTable) {
  struct Case {
    const char* what;
    std::string answer;
    TWebAnswer result;
    int32_t status;
    std::string body;
  } cases[] = {
      {"a whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1", TWebAnswer::Ok, 200, "1"},
      {"an empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", TWebAnswer::Ok, 200, ""},
      {"a status without a reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nab", TWebAnswer::Ok, 200, "ab"},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", TWebAnswer::BadStatus, 404, ""},
      {"404 without a header", "HTTP/1.1 404 Not Found", TWebAnswer::BadStatus, 404, ""},
      {"no blank", "garbage", TWebAnswer::Malformed, 0, ""},
      {"a status that is no number", "HTTP/1.1 2x0 OK\r\n\r\n", TWebAnswer::Malformed, 0, ""},
      {"a status field over 32 characters", "HTTP/1.1 " + std::string(33, '2') + " OK\r\n\r\n",
       TWebAnswer::Malformed, 0, ""},
      {"a body one byte longer", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n12", TWebAnswer::Malformed, 200, ""},
      {"a body one byte shorter", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n12", TWebAnswer::Malformed, 200, ""},
      {"no length header", "HTTP/1.1 200 OK\r\n\r\n1", TWebAnswer::Malformed, 200, ""},
      {"the header in another case", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\n1", TWebAnswer::Malformed, 200,
       ""},
      {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", TWebAnswer::Malformed, 200, ""},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n1", TWebAnswer::Malformed, 200,
       ""},
      {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", TWebAnswer::Malformed, 200, ""},
      {"a length over 32 characters", "HTTP/1.1 200 OK\r\nContent-Length: " + std::string(40, '0') + "1\r\n\r\n1",
       TWebAnswer::Malformed, 200, ""},
  };
  for (const Case& c : cases) {
    std::string body = "old";
    int32_t status = -1;
    EXPECT_EQ(ParseWebAnswer(c.answer, body, status), c.result) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
  }
}

TEST(DowngradeAnswer, TheFirstTwoPairsOfTheGeneratedFileAnswer) {
  struct Case {
    std::string body;
    bool valid;
    std::string first, second;
  } cases[] = {
      {"r=2&f=/Download/KLX.cuf", true, "2", "/Download/KLX.cuf"},
      {"r=2&f=a.cuf&", true, "2", "a.cuf"},
      {"r=5&f=a=b&x=1&y=2", true, "5", "a=b"},
      {"r=2&r=2&f=c.cuf", true, "2", "c.cuf"},  // a repeat of the taken pair goes
      {"r=2", false, "", ""},
      {"", false, "", ""},
      {"r2&f=x", false, "", ""},
      {"r=2&f", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string first, second;
    EXPECT_EQ(TakeAnswerPairs(c.body, first, second), c.valid) << c.body;
    if (c.valid) {
      EXPECT_EQ(first, c.first) << c.body;
      EXPECT_EQ(second, c.second) << c.body;
    }
  }
  EXPECT_EQ(DowngradeServerPath("/Download/KLX_0012345.cuf"), "KLX_0012345.cuf");
  EXPECT_EQ(DowngradeServerPath("/Download/sub/y.cuf"), "sub\\y.cuf");
  EXPECT_EQ(DowngradeServerPath("a\\b.cuf"), "a\\b.cuf");
}

TEST(DowngradeRequests, TheStageRequestsAndQueries) {
  EXPECT_EQ(DowngradeRequestText(kStageLogin, "qs=AB", "www.corvane.com", 80),
            "GET /KestrelDowngrade/Validating_Login.asp?qs=AB HTTP/1.1\r\nHost: www.corvane.com:80\r\n"
            "Content-Length: 0\r\nConnection: Keep-Alive\r\nUser-Agent: Kestrel\r\n\r\n");
  const std::string key(kDefaultQueryKeyText);
  EXPECT_EQ(DowngradeQuery(kStageLogin, "u", "p", "1", "5.00.012", key), MakeQueryString("login=u&password=p", key));
  EXPECT_EQ(DowngradeQuery(kStageSerial, "u", "p", "12", "", key),
            MakeQueryString("login=u&password=p&sn=12", key) + "&sn=12");
  EXPECT_EQ(DowngradeQuery(kStageGenerate, "u", "p", "12", "5.00.012", key),
            MakeQueryString("login=u&password=p&sn=12&v=5.00.012", key) + "&sn=12");
  // The plain serial number cannot leave its parameter or the request line.
  const std::string q = DowngradeQuery(kStageSerial, "u", "p", "1 HTTP/1.1\r\nX: y&a=b", "", key);
  EXPECT_TRUE(q.ends_with("&sn=1%20HTTP%2F1.1%0D%0AX%3A%20y%26a%3Db")) << q;
  EXPECT_EQ(MakeQueryString("", key), "qs=");
}

TEST(DowngradeSettings, AddressKeyAndChartFromTheSettings) {
  const TDowngradeSettings d = DefaultDowngradeSettings();
  EXPECT_TRUE(d.Secure);
  EXPECT_EQ(d.Host, "www.corvane.com");
  EXPECT_EQ(d.Port, 443);
  EXPECT_EQ(d.KeyText, kDefaultQueryKeyText);
  platform::TMemIniFile ini("");
  ini.WriteString(kWebServerSection, kWebAddressKey, "http://web.example:8080");
  ini.WriteString(kWebServerSection, kWebQueryKeyKey, "{4C7E31A8-52D0-4E6B-A913-7B28F0C64D19A}");
  ini.WriteString(kWebServerSection, kWebChartPathKey, "chart.pdf");
  const TDowngradeSettings s = ReadDowngradeSettings(ini);
  EXPECT_FALSE(s.Secure);
  EXPECT_EQ(s.Host, "web.example");
  EXPECT_EQ(s.Port, 8080);
  EXPECT_EQ(s.KeyText, kDefaultQueryKeyText);  // 33 digits: the built-in key stays
  EXPECT_EQ(s.ChartPath, kDefaultChartPath);   // not a path on the site
  ini.WriteString(kWebServerSection, kWebAddressKey, "ftp://web.example");
  EXPECT_EQ(ReadDowngradeSettings(ini).Address, kDefaultWebAddress);
}

TEST(DowngradeChart, OnlyAWholeAnswerOfStatus200GivesTheDocument) {
  std::string doc;
  EXPECT_TRUE(ExtractChart("HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\nCONTENT-LENGTH: 8\r\n\r\n%PDF-1.4 tail", doc));
  EXPECT_EQ(doc, "%PDF-1.4");
  EXPECT_TRUE(IsChartDocument(doc));
  EXPECT_FALSE(ExtractChart("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc", doc));
  EXPECT_FALSE(ExtractChart("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n%PDF-short", doc));
  EXPECT_FALSE(ExtractChart("HTTP/1.1 200 OK\r\n\r\n%PDF-", doc));
  EXPECT_FALSE(IsChartDocument("<html>%PDF-"));
  EXPECT_EQ(ReadNumberAfterBlank("HTTP/1.1 200 OK"), 200);
  EXPECT_EQ(ReadNumberAfterBlank("nothing"), -1);
  EXPECT_EQ(ReadNumberAfterBlank("Content-Length: 12\r"), 12);
}

}  // namespace
}  // namespace kestrel
