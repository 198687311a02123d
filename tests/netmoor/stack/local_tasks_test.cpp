// The local tasks: discovery and configuration against IP-module responders
// on the loopback broadcast address, look-up and registration against the
// local HTTPS server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "netmoor/core/result_codes.h"
#include "netmoor/stack/ip_string_parser.h"
#include "netmoor/stack/local_tasks.h"
#include "platform/sync.h"
#include "sim/ip_discovery.h"
#include "sim/peers.h"

using namespace netmoor;

namespace {

// Milliseconds, and longer than the largest task timeout set here (10000), so a task that runs
// into its own timeout still finishes within the wait.
constexpr uint32_t kWait = 20000;

// Runs the task of the message on its thread; true when OnDone came once.
bool RunTask(TKvCustomMessage& m, std::function<void(TKvLocalTask&)> whileRunning = {}) {
  platform::TEvent done(true, false);
  int calls = 0;
  auto task = TKvLocalTask::ForMessage(&m);
  // A message that has no local task makes the run fail at once instead of waiting.
  if (!task) return false;
  task->OnDone = [&](TKvLocalTask&, TKvCustomMessage* message) {
    EXPECT_EQ(message, &m);
    ++calls;
    done.Set();
  };
  task->Start();
  // Called on the test's thread once the task has been started, which lets a test act on it in
  // mid-run.
  if (whileRunning) whileRunning(*task);
  const bool finished = done.WaitFor(kWait) == platform::WAIT_OBJECT_0;
  // OnDone captures done and calls by reference, so the task is destroyed while both still exist.
  // The count is read afterwards, and a second call before that would make the result false.
  task.reset();
  return finished && calls == 1;
}

struct Modules : ::testing::Test {
  // Members are initialised in the order of declaration, so port has to stand before the two
  // responders that use it. They share it so that one broadcast reaches both.
  uint16_t port = sim::FreeUdpPort();
  sim::TModuleResponder first{port, "10.0.0.5", "00-11-22-33-44-55"};
  sim::TModuleResponder second{port, "10.0.0.6", "00-11-22-33-44-66"};
  void SetUp() override { ASSERT_TRUE(first.Running() && second.Running()); }
};

TEST_F(Modules, DiscoveryWithTwoRespondersGivesTwoModules) {
  TKvBroadcastMessage m;
  EXPECT_EQ(m.Address(), "255.255.255.255");
  EXPECT_EQ(m.Command(), "corvaneip?");
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(2000);  // replies may come late on a loaded machine
  // Must be replaced by the answers, not extended: a leftover would spoil the parsed list below.
  m.SetModuleList("stale");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(m.ResultCode(), 0);
  TKvIPModuleStringList list;
  ASSERT_TRUE(TKvIPModuleStringParser().Parse(m.ModuleList(), &list));
  ASSERT_EQ(list.size(), 2u) << m.ModuleList();
  // A set, because the two modules may answer in either order.
  std::set<std::string> macs;
  for (const auto& module : list) {
    EXPECT_EQ(module->Header, "corvaneip!");
    macs.insert(module->MACAddress);
  }
  EXPECT_EQ(macs, (std::set<std::string>{"00-11-22-33-44-55", "00-11-22-33-44-66"}));
}

TEST_F(Modules, DiscoveryThatHearsNothingEndsWithAnEmptyList) {
  first.Silent = true;
  second.Silent = true;
  TKvBroadcastMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(200);
  ASSERT_TRUE(RunTask(m));
  // Silence is no failure of the task: it ends normally and the list is simply empty.
  EXPECT_EQ(m.ModuleList(), "");
  // The task may end before the module's thread has read the datagram it sent.
  EXPECT_EQ(first.WaitForRequests(1, 10000), 1);
}

TEST_F(Modules, ReadingSettingsTakesTheModuleOfTheMacAddress) {
  TKvIPConfigMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(300);
  m.SetModMacAddress("00-11-22-33-44-66");
  m.SetModAddress("10.0.0.5");  // not looked at with a mac address
  // A start value other than 0, so the 0 checked below must have been set by the task.
  m.SetResultCode(-1);
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(m.ResultCode(), 0);
  EXPECT_EQ(m.ModAddress(), "10.0.0.6");
  EXPECT_EQ(m.ModSubnet(), "255.255.255.0");
  EXPECT_TRUE(m.ModDHCP());
  EXPECT_FALSE(m.ModUseHTTPS());
  EXPECT_EQ(m.ModPCPort(), 10001);
  EXPECT_EQ(m.ModHTTPSPort(), 443);
  EXPECT_TRUE(m.ModEnableService());
  EXPECT_EQ(m.ModPollingTime(), 30);
  EXPECT_EQ(m.ModSoftwareVersion(), "2.10");
  // Without a mac address the ip chooses.
  TKvIPConfigMessage byIp;
  byIp.SetAddress("127.255.255.255");
  byIp.SetPort(port);
  byIp.SetTaskTimeout(300);
  byIp.SetModAddress("10.0.0.5");
  ASSERT_TRUE(RunTask(byIp));
  EXPECT_EQ(byIp.ModMacAddress(), "00-11-22-33-44-55");
}

TEST_F(Modules, WritingSettingsReachesTheModuleEncipheredUnderItsPassword) {
  TKvIPConfigMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(300);
  m.SetConfigure(true);
  m.SetPassword("admin");
  m.SetModMacAddress("00-11-22-33-44-55");
  m.SetModAddress("10.0.0.9");
  m.SetModDHCP(true);
  m.SetModUseHTTPS(false);
  m.SetModSiteName("NORTH");
  m.SetResultCode(-1);
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(m.ResultCode(), 0);
  const auto settings = first.Settings();
  // The responder's record shows the pairs in readable form, with the password first. The
  // broadcast reaches both modules, but the mac address selects the first, so the second must
  // record no settings.
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].rfind("pass=admin&ip=10.0.0.9&", 0), 0u) << settings[0];
  EXPECT_NE(settings[0].find("dhcp=yes&"), std::string::npos);
  EXPECT_NE(settings[0].find("https=no&"), std::string::npos);
  EXPECT_NE(settings[0].find("sitename=NORTH&"), std::string::npos);
  EXPECT_TRUE(second.Settings().empty());
  // A wrong password is refused by the module.
  m.SetPassword("guess");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_IPCONFIG_REFUSED);
}

TEST_F(Modules, AConfigurationWriteThatOnlyAnotherModuleAnswersTimesOut) {
  first.Silent = true;
  // The second module confirms a write that was meant for the first. The task must not take that
  // as success, so it keeps waiting until it times out.
  second.ConfirmAnyRequest = true;
  TKvIPConfigMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(200);
  m.SetTimeOut(1);
  m.SetConfigure(true);
  m.SetPassword("admin");
  m.SetModMacAddress("00-11-22-33-44-55");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_CHNL_RAW_TIMEOUT);
  // Shows that the second module did hear the write, so the timeout is not due to a lost
  // broadcast, and that the write went out once.
  EXPECT_EQ(second.Requests(), 1);
}

TEST_F(Modules, AWriteThatHearsNothingFailsAndValuesThatWouldAddPairsAreRefused) {
  first.Silent = true;
  second.Silent = true;
  TKvIPConfigMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(200);
  m.SetTimeOut(1);
  m.SetConfigure(true);
  m.SetModMacAddress("00-11-22-33-44-55");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_CHNL_RAW_TIMEOUT);
  // The write went out: the module hears it, though perhaps only after the task gave up.
  EXPECT_EQ(first.WaitForRequests(1, 10000), 1);
  // Put into the settings text as it stands, this name would end its own pair at the "&" and add a
  // second pass pair.
  m.SetModSiteName("X&pass=open");
  m.SetResultCode(0);
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), static_cast<uint32_t>(platform::E_INVALIDARG));
  // The count is still 1 from the first run: the refused write was never sent.
  EXPECT_EQ(first.Requests(), 1);
}

TEST_F(Modules, AStoppedTaskReportsItAndStillComesBack) {
  first.Silent = true;
  second.Silent = true;
  TKvIPConfigMessage m;
  m.SetAddress("127.255.255.255");
  m.SetPort(port);
  m.SetTaskTimeout(5000);
  // The stop is requested right after the start, while the task would otherwise listen for up to 5
  // seconds. OnDone must still come, or the message would never return to its owner.
  ASSERT_TRUE(RunTask(m, [](TKvLocalTask& t) { t.RequestStop(); }));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_THREAD_TERMINATED);
}

TEST(IPConfigRequest, SettingsTextOfTheTwoFormats) {
  TKvIPConfigMessage m;
  m.SetConfigure(true);
  m.SetPassword("pw");
  m.SetModMacAddress("AA");
  m.SetModAddress("1.2.3.4");
  m.SetModHTTPPort(8080);
  m.SetModDHCP(true);
  std::string request = TKvIPConfigThread::BuildRequest(m);
  ASSERT_EQ(request.rfind("corvaneip@mac=AA&", 0), 0u);
  // "corvaneip@" has 10 characters and "mac=AA&" has 7, so the enciphered part begins at 17. The
  // mac address stays readable in front of it. RC4 is symmetric, so the call that enciphers also
  // deciphers.
  std::string plain = sim::TModuleResponder::Rc4Md5("pw", request.substr(17));
  // Text values that were not set are still sent, as empty pairs, while numbers and switches go
  // out with their defaults, such as porthttps=443 and hearth_interval=5.
  EXPECT_EQ(plain,
            "pass=pw&ip=1.2.3.4&netmask=&gateway=&dns=&dhcp=yes&sitename=&portne=0&portweb=8080&https=no&"
            "porthttps=443&hearth_status=0&hearth_interval=5&");
  // This form is shorter: portne is left out, and the text ends after portweb without the https
  // and hearth pairs.
  m.SetCameraPIRData(true);
  request = TKvIPConfigThread::BuildRequest(m);
  plain = sim::TModuleResponder::Rc4Md5("pw", request.substr(17));
  EXPECT_EQ(plain, "pass=pw&ip=1.2.3.4&netmask=&gateway=&dns=&dhcp=yes&sitename=&portweb=8080&");
  TKvIPConfigMessage read;
  EXPECT_EQ(TKvIPConfigThread::BuildRequest(read), "corvaneip?");
  // A NACK from the module addressed ends the exchange.
  EXPECT_TRUE(TKvIPConfigThread::CheckReply(m, "corvaneip*mac=AA&mess=NACK&"));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_IPCONFIG_REFUSED);
  m.SetResultCode(-1);
  // An ACK from another mac address neither ends the exchange nor touches the result, so -1 must
  // survive.
  EXPECT_FALSE(TKvIPConfigThread::CheckReply(m, "corvaneip*mac=BB&mess=ACK&"));
  EXPECT_EQ(m.ResultCode(), -1);
  EXPECT_FALSE(TKvIPConfigThread::CheckReply(m, ""));
}

// ---- Home service ----------------------------------------------------------------------------

class HomeService : public ::testing::Test {
 protected:
  // One server is started for the whole suite and shared by its tests. Its answers and its request
  // log therefore outlive a single test, which is why the fixture counts from seen and the tests
  // use paths of their own or set the answer again.
  static void SetUpTestSuite() { Server = new sim::THttpsServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    if (!Server->Running()) GTEST_SKIP() << "no python3/openssl";
    // The settings are global to the process, so they are kept here and put back in TearDown;
    // otherwise the host list and certificate file of this server would leak into other tests.
    saved = HomeServiceSettings();
    THomeServiceSettings s;
    s.AllowedHosts = {"localhost"};
    s.CaFile = Server->CaFile();
    SetHomeServiceSettings(s);
    host = "localhost:" + std::to_string(Server->Port());
    seen = Server->Requests().size();
  }
  void TearDown() override { SetHomeServiceSettings(saved); }
  // Requests logged since seen was last taken. The log must not shrink in between, or the start
  // would lie beyond its end.
  std::vector<std::string> NewRequests() {
    auto all = Server->Requests();
    return std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end());
  }
  // Fills in the fields a site look-up needs. The base is the API root without the final step: for
  // "/a/v1" the task itself adds "/site" and the query.
  void SiteQuery(TKvQueryDNSMessage& m, const std::string& base) {
    m.SetServerAPIName("https://" + host + base);
    m.SetEmailAddress("owner@example.org");
    m.SetUserName("Main Site");
    m.SetTaskTimeout(10000);
  }

  static sim::THttpsServer* Server;
  THomeServiceSettings saved;
  std::string host;
  size_t seen = 0;
};
sim::THttpsServer* HomeService::Server = nullptr;

TEST_F(HomeService, SiteLookupFindsTheNK374ModuleOfTheSite) {
  // The wanted module stands second, and its type is written " nk374 ", so the match has to trim
  // and ignore case rather than take the first entry.
  Server->SetAnswer("/a/v1/site",
                    R"({"site":[{"module":[{"type":"VRG617","ipAddress":"1.1.1.1","swport":1,"xoraddr":"x1"},)"
                    R"({"type":" nk374 ","ipAddress":"10.2.3.4","swport":10001,"xoraddr":"XOR-A"}],)"
                    R"("turnuri":"localhost"}]})");
  TKvQueryDNSMessage m;
  SiteQuery(m, "/a/v1");
  // An old value that the look-up must overwrite.
  m.SetTurnXORaddr("stale");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_CN_DNS_MODULE_FOUND);
  EXPECT_TRUE(m.TaskSucceeded());
  EXPECT_EQ(m.IPAddress(), "10.2.3.4");
  EXPECT_EQ(m.IPPort(), 10001);
  EXPECT_EQ(m.TurnXORaddr(), "XOR-A");
  EXPECT_EQ(m.TurnServerAddr(), "localhost");
  const auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  // The query is form-encoded: "@" becomes %40 and a space becomes "+".
  EXPECT_EQ(requests[0], "/a/v1/site?email=owner%40example.org&name=Main+Site");
}

TEST_F(HomeService, AnotherModelIsTakenWhenNoNK374IsThere) {
  // Here the port is a JSON string, "7000", where the site answer above has a number; both must be
  // read.
  Server->SetAnswer("/b/v1/module",
                    R"({"module":[{"type":"VRG791","ipAddress":"10.9.9.9","swport":"7000","xoraddr":"XOR-B"}]})");
  TKvQueryDNSMessage m;
  SiteQuery(m, "/b/v1");
  // Without the site ID the task asks "/module" with the panel's serial number, and the answer
  // holds its module list at the top level instead of inside a site.
  m.SetUseSiteID(false);
  m.SetPanelSerialNo("12 34&5");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_CN_DNS_MODULE_FOUND);
  EXPECT_EQ(m.IPAddress(), "10.9.9.9");
  EXPECT_EQ(m.IPPort(), 7000);
  EXPECT_EQ(NewRequests().at(0), "/b/v1/module?panelSerialNumber=12+34%265");
}

TEST_F(HomeService, OneRedirectToAnAllowedHostIsFollowed) {
  // The redirect gives host and path "/d" without a scheme or version. The task adds both, so the
  // next request goes to "/d/v1/site", and the message ends up with the new API name.
  Server->SetAnswer("/c/v1/site", R"({"site":[{"module":[],"hlkuri":")" + host + R"(/d"}]})");
  Server->SetAnswer("/d/v1/site", R"({"site":[{"module":[{"type":"NK374","ipAddress":"10.4.4.4","swport":2,)"
                                  R"("xoraddr":"XOR-D"}]}]})");
  TKvQueryDNSMessage m;
  SiteQuery(m, "/c/v1");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_CN_DNS_MODULE_FOUND);
  EXPECT_EQ(m.IPAddress(), "10.4.4.4");
  EXPECT_EQ(m.ServerAPIName(), "Https://" + host + "/d/v1");
  const auto requests = NewRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].rfind("/d/v1/site?", 0), 0u);
}

// An answer whose redirect is not followed (a second one, or to a host not
// allowed) names no module, whatever module it lists.
TEST_F(HomeService, AnAnswerWhoseRedirectIsNotFollowedFindsNoModule) {
  // Holds an NK374 and another model, so both the preferred choice and the substitute choice would
  // find something if the list were used by mistake.
  const std::string decoy = R"({"type":"NK374","ipAddress":"10.6.6.6","swport":6,"xoraddr":"XOR-DECOY"},)"
                            R"({"type":"VRG617","ipAddress":"10.7.7.7","swport":7,"xoraddr":"XOR-DECOY2"})";
  // One chain of answers: first is served at /g, second at /h, and requests says how many calls
  // the task may make.
  struct Row {
    const char* what;
    std::string first;
    std::string second;  // at /h (a redirect followed)
    size_t requests;
  };
  const Row rows[] = {
      {"a second redirect", R"({"site":[{"module":[],"hlkuri":")" + host + R"(/h"}]})",
       R"({"site":[{"module":[)" + decoy + R"(],"hlkuri":")" + host + R"(/g"}]})", 2},
      {"a host not allowed", R"({"site":[{"module":[)" + decoy + R"(],"hlkuri":"evil.example.org","turnuri":")" + host +
                                 R"("}]})",
       "", 1},
      {"a host not allowed, module list form", R"({"module":[)" + decoy + R"(],"hlkuri":"evil.example.org"})", "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Taken again for each row, so a row counts its own requests and not those of the rows before
    // it.
    seen = Server->Requests().size();
    Server->SetAnswer("/g/v1/site", row.first);
    Server->SetAnswer("/h/v1/site", row.second);
    TKvQueryDNSMessage m;
    SiteQuery(m, "/g/v1");
    ASSERT_TRUE(RunTask(m));
    EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_DNS_INVALID_SITE);
    // The HTTP exchange itself worked, hence 200; the failure lies in what the answer says.
    EXPECT_EQ(m.ErrorCode(), 200);
    EXPECT_EQ(m.ErrorText(), "Module Information Not Found");
    EXPECT_FALSE(m.TaskSucceeded());
    EXPECT_TRUE(m.IPAddress().empty());
    EXPECT_TRUE(m.TurnXORaddr().empty());
    // The second row also names a turn server. It must be dropped together with the modules of the
    // rejected answer.
    EXPECT_NE(m.TurnServerAddr(), host);
    EXPECT_EQ(NewRequests().size(), row.requests);
  }
}

TEST_F(HomeService, AnUntrustedCertificateFailsWithoutFallingBackToPlainHTTP) {
  THomeServiceSettings s = HomeServiceSettings();
  // With this file the server's certificate does not verify, although address and port are right.
  s.CaFile = Server->OtherCaFile();
  SetHomeServiceSettings(s);
  Server->SetAnswer("/f/v1/site", R"({"site":[{"module":[{"type":"NK374","ipAddress":"1.2.3.4","swport":1,"xoraddr":"X"}]}]})");
  TKvQueryDNSMessage m;
  SiteQuery(m, "/f/v1");
  // A server name and port are set too, so a fallback to the plain service would have somewhere to
  // go. The empty request log shows that it was not used.
  m.SetServerName("127.0.0.1");
  m.SetServerPort(Server->Port());
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_CHNL_CONNECT_FAILED);
  EXPECT_FALSE(m.TaskSucceeded());
  EXPECT_TRUE(NewRequests().empty());
}

TEST_F(HomeService, AnswerThatIsNoJSONIsAReadFailure) {
  // The connection succeeds and an answer arrives, so the code must be the read failure and not
  // the connect failure.
  Server->SetAnswer("/g/v1/site", "IpAdd: 1.2.3.4");
  TKvQueryDNSMessage m;
  SiteQuery(m, "/g/v1");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_CHNL_READ_FAILED);
}

TEST_F(HomeService, RegistrationSendsTheEncipheredQueryAndMapsTheAnswerDigit) {
  // Each row has a page of its own, so answers set for earlier rows cannot interfere. The leading
  // digit decides: "0 registered" gives 0 and "3" gives 0x84FF0305. An answer without a digit, an
  // empty one and a closed connection all end in 0x84FF03FF.
  const struct {
    const char* page;
    const char* body;  // nullptr: no answer for the page (404)
    uint32_t code;
    bool silent = false;  // the service closes without a word
  } cases[] = {{"reg0.aspx", "0 registered", 0},
               {"reg3.aspx", "3", 0x84FF0305u},
               {"reg404.aspx", nullptr, 0x84FF0304u},
               // 9: unchanged, the result stays as it was (0)
               {"reg9.aspx", "9", 0},
               {"regx.aspx", "ok", 0x84FF03FFu},
               {"regempty.aspx", "", 0x84FF03FFu},
               {"regsilent.aspx", nullptr, 0x84FF03FFu, true}};
  for (const auto& c : cases) {
    // Starts from the settings now in force, so the allowed host and certificate file stay and the
    // page alone changes.
    THomeServiceSettings s = HomeServiceSettings();
    s.RegistrationPage = c.page;
    SetHomeServiceSettings(s);
    if (c.body) Server->SetAnswer(std::string("/") + c.page, c.body);
    if (c.silent) Server->SetSilent(std::string("/") + c.page);
    TKvHearthRegisterMessage m;
    m.SetServerName("localhost");
    m.SetServerPort(Server->Port());
    // Colons and the stray space must be removed: the query below carries 001A2B3C4D5E.
    m.SetMacAddress("00:1A: 2B:3C:4D:5E");
    m.SetProductType("NK730");
    m.SetSiteID("SHOP");
    m.SetUserName("owner");
    m.SetPassword("pw1");
    m.SetTaskTimeout(10000);
    ASSERT_TRUE(RunTask(m));
    EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), c.code) << c.page;
    // The answer was read and mapped: the task did its part, its code says the rest.
    EXPECT_TRUE(m.TaskSucceeded()) << c.page;
  }
  const auto requests = NewRequests();
  // One request for each row, so neither the 404 nor the silent close leads to a second attempt.
  ASSERT_EQ(requests.size(), std::size(cases));
  // k= the request word as hex, qs= the query under word + registration word.
  const std::string& r = requests[0];
  ASSERT_EQ(r.rfind("/reg0.aspx?k=", 0), 0u) << r;
  // "/reg0.aspx?k=" has 13 characters. The 32 hex digits run up to 45, "&qs=" takes 4 more, and
  // the enciphered query starts at 49.
  const std::string kHex = r.substr(13, 32);
  ASSERT_EQ(r.substr(45, 4), "&qs=");
  // Turns each pair of hex digits into one byte, "41" into "A" for instance; a single digit left
  // at the end is ignored.
  auto unhex = [](const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
  };
  const std::string word = unhex(kHex);
  ASSERT_EQ(word.size(), 16u);
  // The word consists of 16 readable characters from 0 to 9 and A to E; F does not occur.
  for (char ch : word) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'E')) << word;
  // The key is the word sent in k= followed by the registration word from the settings, which does
  // not itself appear in the request. Deciphering is the same RC4 run again.
  const std::string plain = sim::TModuleResponder::Rc4(word + HomeServiceSettings().RegistrationWord, unhex(r.substr(49)));
  EXPECT_EQ(plain, "mac=001A2B3C4D5E&pe=80&ps=11000&tp=NK730&na=SHOP&id=owner&pa=pw1");
}

TEST_F(HomeService, RegistrationOverAnUntrustedCertificateFails) {
  THomeServiceSettings s = HomeServiceSettings();
  s.CaFile = Server->OtherCaFile();
  SetHomeServiceSettings(s);
  Server->SetAnswer("/softregis.aspx", "0");
  TKvHearthRegisterMessage m;
  m.SetServerName("localhost");
  m.SetServerPort(Server->Port());
  m.SetTaskTimeout(10000);
  // RunTask is true because OnDone came, not because the registration worked. TaskSucceeded tells
  // the two apart: it is false here, while a negative answer from the service leaves it true.
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_CHNL_CONNECT_FAILED);
  EXPECT_FALSE(m.TaskSucceeded());
  EXPECT_TRUE(NewRequests().empty());
}

TEST_F(HomeService, RegistrationValuesThatWouldAddPairsAreRefused) {
  TKvHearthRegisterMessage m;
  m.SetServerName("localhost");
  m.SetServerPort(Server->Port());
  // Unchecked, this user name would close the id pair and put a pa pair of its own ahead of the
  // real one. The values are checked before anything is sent, so the server sees no request.
  m.SetUserName("owner&pa=x");
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), static_cast<uint32_t>(platform::E_INVALIDARG));
  EXPECT_TRUE(NewRequests().empty());
}

TEST(PlainLookup, PublicAddressOverThePlainServiceAndAnUnreachableOne) {
  sim::THttpsServer plain(true);
  if (!plain.Running()) GTEST_SKIP() << "no python3";
  plain.SetAnswer("/echoip.aspx", "CallerAddress: 198.51.100.7\r\nCallerPort: 40123\r\n");
  TKvQueryDNSMessage m;
  // Task 1 asks for the caller's public address. It uses the server name and port instead of the
  // API name, and reads "Name: value" lines instead of JSON.
  m.SetTask(1);
  m.SetServerName("localhost");
  m.SetServerPort(plain.Port());
  m.SetTaskTimeout(10000);
  ASSERT_TRUE(RunTask(m));
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_CN_DNS_PUBLIC_ADDRESS);
  EXPECT_EQ(m.IPAddress(), "198.51.100.7");
  EXPECT_EQ(m.IPPort(), 40123);
  TKvQueryDNSMessage closed;
  closed.SetTask(1);
  closed.SetServerName("127.0.0.1");
  // A free port with nothing listening on it, so the connection is refused.
  closed.SetServerPort(sim::FreeLoopbackPort());
  closed.SetTaskTimeout(3000);
  ASSERT_TRUE(RunTask(closed));
  EXPECT_EQ(static_cast<uint32_t>(closed.ResultCode()), E_CN_CHNL_CONNECT_FAILED);
  TKvQueryDNSMessage bad;
  bad.SetTask(1);
  // The line break would start a header line of its own in the request. Such a name must end as a
  // failed connection, with the message still coming back through OnDone.
  bad.SetServerName("host\r\nX: y");
  ASSERT_TRUE(RunTask(bad));
  EXPECT_EQ(static_cast<uint32_t>(bad.ResultCode()), E_CN_CHNL_CONNECT_FAILED);
}

}  // namespace
