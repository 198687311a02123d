// The scan over the network library and what the medium-5 connection does
// for a running product, against an NK730 module simulator with a network
// panel behind it, through the real libNetmoor.so: the medium-5 scan (as
// such and as an IP module), a scan that starts again from the older module
// connection after one that ended on the network library, the module that
// asks for the newer log-in, the device heart beat at each of the library's
// heart-beat notices, and the module-access report before each attempt.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cn_connection.h"
#include "keypad_rig.h"
#include "library_host.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/scan.h"
#include "ostrel/api/update.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "sim/identify_device.h"
#include "sim/ip_module.h"
#include "sim/peers.h"
#include "platform/turn_client.h"
#include "platform/sysutils.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"
#include "sim/nk730_module.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

sim::TIdentity Sovra() {
  sim::TIdentity sovra;
  sovra.Family = 0xAD;
  sovra.Product = 59;
  sovra.Serial = {0x00, 0xA1, 0x00, 0x01};
  sovra.BootVersion = {2, 5, 0};
  return sovra;
}

// A host that loads libOstrel.so and scans through the exports alone.
class HostCNScan : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(FLib.Load()) << platform::LibraryError();
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) { Handle(m); });
    FLib.UpdateInitialize(FWnd);
    FModule.Password = "5150";
    FModule.IdentifyFrame = sim::TIdentifyDevice::Answer(Sovra());
    FModule.Panel = sim::TNK730ModuleSim::NetworkPanel(FPanel);
    // The panel's own frames straight on the socket (the newer log-in).
    FModule.Raw = [this](sim::Bytes& buffer) {
      const sim::Bytes data = std::move(buffer);
      buffer.clear();
      return FPanel.Feed(FPanelBuffer, data);
    };
    FModule.Start();
  }
  void TearDown() override {
    FLib.UpdateTerminateUpdate();
    FLib.Unload();
    platform::DeallocateHWnd(FWnd);
    FModule.Stop();
    platform::SetDebugSink(FOldSink);
  }
  void Handle(platform::TMessage& m) {
    m.Result = 0;
    switch (m.Msg) {
      case WM_LOGIN: {
        ++Asked;
        const OstrelShortString user(AnswerUser), password(AnswerPassword);
        FLib.UpdateProgOnLoginResult(&user, &password, false);
        break;
      }
      case WM_SCAN_SUCCESS:
        FLib.UpdateSuspendScan();
        if (TProductInfo* info = FLib.UpdateScanGetResult()) Found.Assign(*info);
        FLib.UpdateResumeScan();
        ScanEnd = m.Msg;
        break;
      case WM_SCAN_FAILURE:
        FLib.UpdateGetFailure(&Failure);
        ScanEnd = m.Msg;
        break;
      case WM_SCAN_STOPPED:
        ScanEnd = m.Msg;
        break;
      default:
        break;
    }
  }
  TComParameters Parameters(uint8_t medium, uint8_t subMedium = 0) {
    TComParameters p;
    p.Medium = medium;
    p.ConnectMode = subMedium;
    p.ModuleAddress.SetText("127.0.0.1");
    p.Port = FModule.Port();
    p.Password = "5150";
    p.LoginName = "installer";
    p.LoginPassword = "5678";
    return p;
  }
  platform::UINT Scan(TComParameters p) {
    ScanEnd = 0;
    Found.Clear();
    EXPECT_EQ(FLib.UpdateScan(&p, nullptr), 2);
    EXPECT_TRUE(PumpUntil([&] { return ScanEnd != 0; }));
    return ScanEnd;
  }
  // The identify requests the module heard in its data payloads.
  size_t IdentifyRequests() const {
    size_t n = 0;
    for (const sim::TNK730Packet& p : FModule.Packets())
      if (p.Command() == 0x00 && p.Payload.size() == 37 && p.Payload[0] == 0x72) ++n;
    return n;
  }

  platform::TTimeScaleGuard FScale{10};
  TOstrel FLib;
  sim::TNetworkPanel FPanel;
  sim::Bytes FPanelBuffer;
  sim::TNK730ModuleSim FModule;
  platform::HWND FWnd = 0;
  platform::TDebugSink FOldSink;
  int Asked = 0;
  // The host's answer to the log-in question.
  std::string AnswerUser, AnswerPassword = "5150";
  platform::UINT ScanEnd = 0;
  TProductInfo Found;
  TResultParameters Failure;
};

// Medium 5 as such (open, identify through the network library,
// disconnect) and as an IP module (sub-medium 4): the module is found.
TEST_F(HostCNScan, AMediumFiveScanFindsTheModule) {
  for (const uint8_t subMedium : {uint8_t(kScanAsIP), uint8_t(0)}) {
    SCOPED_TRACE(int(subMedium));
    const size_t asked = IdentifyRequests();
    ASSERT_EQ(Scan(Parameters(mdNetwork, subMedium)), WM_SCAN_SUCCESS) << int(Failure.Result);
    EXPECT_EQ(Found.FamilyCode, 0xAD);
    EXPECT_EQ(Found.ProductCode, 59);
    EXPECT_EQ(IdentifyRequests(), asked + 1);
    EXPECT_EQ(Asked, 0);  // the log-on took the parameters' password
  }
}

// After a good medium-5 scan, an identify answer through the network library
// that is short or broken is no answer: the scan fails and lists nothing,
// never the product of the scan before.
TEST_F(HostCNScan, AShortIdentifyAnswerAfterAGoodScanFailsTheScan) {
  const sim::Bytes whole = sim::TIdentifyDevice::Answer(Sovra());
  sim::Bytes badSum = whole;
  badSum[36] ^= 0x01;
  const sim::Bytes answers[] = {{0x72}, sim::Bytes(whole.begin(), whole.begin() + 20), badSum};
  for (const sim::Bytes& answer : answers) {
    SCOPED_TRACE(answer.size());
    FModule.SetIdentifyFrame(whole);
    ASSERT_EQ(Scan(Parameters(mdNetwork)), WM_SCAN_SUCCESS) << int(Failure.Result);
    ASSERT_EQ(Found.ProductCode, 59);
    FModule.SetIdentifyFrame(answer);
    EXPECT_EQ(Scan(Parameters(mdNetwork)), WM_SCAN_FAILURE);
    EXPECT_NE(Failure.Result, 2);
    EXPECT_EQ(Found.ProductCode, 0);
  }
}

// No module on the port: each of the three rounds fails to open, and the
// scan ends as a failure (not as found, not without an end).
TEST_F(HostCNScan, AMediumFiveScanWithoutAModuleFails) {
  TComParameters p = Parameters(mdNetwork);
  {
    // A port nobody listens on any more.
    sim::TTcpServer gone([](sim::TSocketLink&) {});
    p.Port = gone.Port();
  }
  EXPECT_EQ(Scan(p), WM_SCAN_FAILURE);
  EXPECT_NE(Failure.Result, 2);
}

// After a scan that ended on the network library, an IP-module scan over
// medium 5 starts again from the older module connection: the module
// refuses it, the scan goes over to the network library and asks the host.
TEST_F(HostCNScan, AfterANetworkScanAnIPScanStartsFromTheOlderConnection) {
  ASSERT_EQ(Scan(Parameters(mdNetwork)), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(Asked, 0);
  FModule.RefuseLogOns = 1;
  ASSERT_EQ(Scan(Parameters(mdNetwork, kScanAsIP)), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(FModule.RefuseLogOns.load(), 0);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Found.ProductCode, 59);
}

// The module refuses the older connection and answers the network
// library's log-on with "unsupported request": the scan logs in with the
// newer log-in, with what the host answered to the log-in question (it
// went into the parameters), and takes the product from the
// identification that log-in made.
TEST_F(HostCNScan, AModuleThatWantsTheNewerLogInIsLoggedInWithIt) {
  sim::TNetworkPanel::TDescriptor d;
  d.Family = 0xAD;
  d.Product = 59;
  d.Serial = {0, 0, 0, 0, 0x00, 0xA1, 0x00, 0x02};
  d.Firmware = {3, 1, 0};
  d.Boot = {2, 5, 0};
  d.Name = "SOVRA";
  FPanel.Descriptor = sim::TNetworkPanel::MakeDescriptor(d);
  FModule.RefuseLogOns = 1;
  FModule.UnsupportedLogOns = 1;
  AnswerUser = "installer";
  AnswerPassword = "5678";
  ASSERT_EQ(Scan(Parameters(mdIP1)), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(FModule.UnsupportedLogOns.load(), 0);
  EXPECT_EQ(Found.FamilyCode, 0xAD);
  EXPECT_EQ(Found.ProductCode, 59);
  std::lock_guard g(FPanel.Lock);
  EXPECT_GE(FPanel.Identifications, 1);
  ASSERT_EQ(FPanel.Logins.size(), 1u);
  EXPECT_EQ(FPanel.Logins[0].Version, 2);
  EXPECT_EQ(FPanel.Logins[0].Name, "installer");
  EXPECT_EQ(FPanel.Logins[0].Answer, 0);
  EXPECT_EQ(FPanel.Session, FPanel.NewSession);
}

// A wiped module (its boot loader answers the log-on with the refusal
// frame): the scan asks its own identification in plain and ends with 63,
// the failure record naming what the module is.
TEST_F(HostCNScan, AWipedModuleEndsTheScanWithItsFamilyAndProduct) {
  sim::TIPModuleSim module;
  module.Password = "wiped";
  module.InBootloader = true;
  sim::TIdentity identity = Sovra();
  identity.Family = 0xA3;
  identity.Product = 75;
  const sim::Bytes answer = sim::TIdentifyDevice::Answer(identity);
  module.Raw = [answer](const sim::Bytes& frame) -> sim::Bytes {
    if (frame.size() == 37 && frame[0] == 0x72) return answer;
    return {};
  };
  module.Start();
  TComParameters p = Parameters(mdIP1);
  p.Port = module.Port();
  p.Password = "wiped";
  EXPECT_EQ(Scan(p), WM_SCAN_FAILURE);
  EXPECT_EQ(Failure.Result, 63);
  EXPECT_EQ(Failure.FamilyCode, 0xA3);
  EXPECT_EQ(Failure.ProductCode, 75);
  module.Stop();
}

// ---- the module behind a TURN relay that asks for long-term credentials ------------------

// The relay's credentials come from the library's named settings, which a
// host gives in its environment: with the relay's own the module behind it
// is found, with others the relay refuses and the scan fails.
TEST_F(HostCNScan, TheRelaysCredentialsComeFromTheNamedSettings) {
  if (!sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  // The relay's answers come from another process: its waits run on the real clock.
  platform::TTimeScaleGuard realTime(1);
  sim::TCoturn::TOptions o;
  o.LongTermCredentials = true;
  sim::TCoturn turn(o);
  ASSERT_TRUE(turn.Running()) << turn.Log();
  sim::TIPModuleSim module;
  module.Password = "via-relay";
  module.Serial = {0x30, 0x01, 0x02, 0x03};  // no panel behind it
  sim::TIdentity identity = Sovra();
  identity.Family = 0xA1;
  identity.Product = 114;
  module.Identify = sim::TIdentifyDevice::Answer(identity);
  module.AfterLogin = module.ReplyFrame(0, {0xE0}, false, {});
  module.Start();
  TComParameters p = Parameters(mdIP1);
  p.Password = "via-relay";
  p.Encrypted = 1;
  p.Port = module.Port();
  for (const uint8_t b : platform::StunXorAddress(0x7F000001, module.Port()))
    p.TurnXorAddress = p.TurnXorAddress.str() + platform::Format("%.2X", b);
  p.TurnServer = "127.0.0.1";
  p.TurnPort = turn.Port();
  struct TEnvironment {
    TEnvironment(const std::string& user, const std::string& password) {
      ::setenv("KESTREL_TURN_USERNAME", user.c_str(), 1);
      ::setenv("KESTREL_TURN_PASSWORD", password.c_str(), 1);
    }
    ~TEnvironment() {
      ::unsetenv("KESTREL_TURN_USERNAME");
      ::unsetenv("KESTREL_TURN_PASSWORD");
    }
  };
  {
    TEnvironment settings(o.User, o.Password);
    ASSERT_EQ(Scan(p), WM_SCAN_SUCCESS) << "result " << int(Failure.Result) << "\n" << turn.Log();
    EXPECT_EQ(Found.ProductCode, 114);
  }
  {
    TEnvironment settings(o.User, "not-it");
    EXPECT_EQ(Scan(p), WM_SCAN_FAILURE);
  }
  module.Stop();
}

// ---- a product on the connection -------------------------------------------------------

class CNProductSide : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([](platform::TMessage& m) { m.Result = 0; });
    UpdateInitialize(FHost);
    FModule.Password = "5150";
    FModule.Panel = sim::TNK730ModuleSim::NetworkPanel(FPanel);
    FPanel.BootDevice = [this](const sim::Bytes& frame) {
      FBootFrames.push_back(frame);
      sim::Bytes r = frame;
      if (r.size() > 3) r[3] |= 0x80;
      return r;
    };
    FModule.Start();
    FConnection = TConnectionRef(NewModuleConnection(mdIP1, FModule.Port()));
    ASSERT_TRUE(FConnection);
    Cn().FUseUDP = false;
    Cn().FStackType = 1;
    GUpdate->SetLoginAnswer("", "5150", false);
    ASSERT_EQ(Cn().Connect(), 2);
  }
  void TearDown() override {
    if (GUpdate) GUpdate->Slots().SetProduct(nullptr);
    FProduct.Release();
    if (FConnection) {
      FConnection->Disconnect();
      FConnection->Stop();
      FConnection.reset();
    }
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    FModule.Stop();
    TConnectionCN::SetLibraryFileForTesting("");
    platform::SetDebugSink(FOldSink);
  }
  TConnectionCN& Cn() { return *dynamic_cast<TConnectionCN*>(FConnection.get()); }
  // A panel product made current, at the panel's boot-loader address.
  TProduct& MakeProduct() {
    TCommand72 frame;
    frame[6] = 0xAD;
    frame[7] = 59;
    TProduct* product = FProduct.Create(frame);
    EXPECT_NE(product, nullptr);
    product->FNetTarget = 0x0010;
    GUpdate->Slots().SetProduct(product);
    return *product;
  }
  size_t Beats() {
    std::lock_guard g(FPanel.Lock);
    const sim::Bytes beat{0xEC, 0x05, 0x00, 0x04, 0xF5};
    return size_t(std::count(FBootFrames.begin(), FBootFrames.end(), beat));
  }

  platform::TTimeScaleGuard FScale{10};
  sim::TNetworkPanel FPanel;
  sim::TNK730ModuleSim FModule;
  std::vector<sim::Bytes> FBootFrames;  // under FPanel.Lock
  TConnectionRef FConnection;
  TScanProduct FProduct;
  platform::HWND FHost = 0;
  platform::TDebugSink FOldSink;
};

// Each heart-beat notice of the library sends the device's heart beat to
// the product's address while the connection is up; none without a product.
TEST_F(CNProductSide, TheHeartBeatReachesTheDeviceAtEachNotice) {
  const int32_t before = Cn().FHeartBeatNotices.load();
  ASSERT_TRUE(PumpUntil([&] { return Cn().FHeartBeatNotices.load() > before; }));
  EXPECT_EQ(Beats(), 0u);
  MakeProduct();
  const int32_t from = Cn().FHeartBeatNotices.load();
  ASSERT_TRUE(PumpUntil([&] { return Cn().FHeartBeatNotices.load() >= from + 3; }));
  const int32_t notices = Cn().FHeartBeatNotices.load() - from;
  ASSERT_TRUE(PumpUntil([&] { return Beats() >= size_t(notices); }));
  // Never more beats than notices (one notice may be taken with the
  // product made current during it).
  EXPECT_LE(Beats(), size_t(Cn().FHeartBeatNotices.load() - from + 1));
  std::lock_guard g(FPanel.Lock);
  EXPECT_EQ(FPanel.BadFrames, 0);
}

// Before each attempt of an exchange the product's module-access handler
// hears it (kind 4, counter + 1) while the shared record is active; two
// attempts at most, whatever the caller asks.
TEST_F(CNProductSide, EachAttemptIsReportedToTheProductWhileTheRecordIsActive) {
  TProduct& product = MakeProduct();
  std::vector<TModuleAccess> heard;
  product.OnModuleAccess = [&](TModuleAccess& access) { heard.push_back(access); };
  // The record as an access through the panel starts it.
  TModuleAccess& record = *product.ModuleAccessRecord();
  record.Counter = 0;
  TComBuffer send(6), receive;
  send.Memory()[0] = 0xA5;
  send.Memory()[1] = 0x06;
  send.Memory()[3] = 0x10;
  struct TCase {
    uint8_t Active;
    int16_t Target;  // the panel's boot loader answers only at 0x10
    uint8_t Result;
    size_t Reports;
  };
  const TCase cases[] = {{1, 0x0020, 98, 2}, {1, 0x0010, 2, 1}, {0, 0x0020, 98, 0}};
  int32_t counter = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Target);
    heard.clear();
    record.Active = c.Active;
    Cn().FModuleFrame = 1;
    Cn().FTarget = c.Target;
    EXPECT_EQ(Cn().TxRx(&send, &receive, 5, 1000, 0, 0), c.Result);
    ASSERT_EQ(heard.size(), c.Reports);
    for (const TModuleAccess& a : heard) {
      EXPECT_EQ(a.State, 4);
      EXPECT_EQ(a.Counter, ++counter);
      EXPECT_EQ(a.Active, 1);
    }
  }
  record.Active = 0;
}

}  // namespace
}  // namespace ostrel
