// The call-back road of medium 7 over the real network library: the
// connection asks a lookup responder on loopback for the PC's public
// address, listens on the address the settings name, and a module
// simulator calls back; the wrong module is dropped before any credential
// reaches its socket, the right one is identified, gets the stack with its
// PID list and logs in. Without a call-back within the limit the listener
// is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keypad_rig.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/connectioncnex.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/debug.h"
#include "platform/hresult.h"
#include "sim/callback_module.h"
#include "sim/callback_server.h"

namespace ostrel {
namespace {

constexpr const char* kPublic = "203.0.113.1";  // the PC, as the lookup service sees it

// Until the listener holds its port (the road has reached the listen).
bool Listening(uint16_t port, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!sim::PortTaken(port)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The settings that point the road at the loopback peers, and the library
// loaded with the built network library.
class CallBackOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ::setenv("KESTREL_LOOKUP_SERVER", ("127.0.0.1:" + std::to_string(FLookup.Port())).c_str(), 1);
    ::setenv("KESTREL_CALLBACK_BIND_ADDRESS", "127.0.0.1", 1);
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
  }
  void TearDown() override {
    FModule.HangUp();
    OstrelLibraryUnload();
    TConnectionCN::SetLibraryFileForTesting("");
    ::unsetenv("KESTREL_LOOKUP_SERVER");
    ::unsetenv("KESTREL_CALLBACK_BIND_ADDRESS");
    platform::SetDebugSink(FOldSink);
  }

  sim::TLookupResponder FLookup{kPublic, 4321};
  sim::TCallBackModule FModule;
  platform::TDebugSink FOldSink;
};

class CallBackModuleRoute : public CallBackOnLoopback {
 protected:
  void SetUp() override {
    CallBackOnLoopback::SetUp();
    GCon->SwitchSlot();
    TConnection* c = GCon->CreateConnection(mdNetworkCallback);
    ASSERT_NE(c, nullptr);
    GCon->SetConnection(c);
    FRef = TConnectionRef(c);
    FCn = static_cast<TConnectionCNEx*>(c);
    FListenPort = sim::ClosedLoopbackPort();
    FCn->FParameters.Medium = mdNetworkCallback;
    FCn->FParameters.ModuleAddress.Text = "127.0.0.1";
    // The listener takes the connection's port.
    FCn->FParameters.Port = FListenPort;
    FCn->FParameters.LoginName = FModule.Panel.User.c_str();
    FCn->FParameters.LoginPassword = FModule.Panel.Password.c_str();
    FCn->OnQueryDNSResult = [this](TConnectionCNEx*, int32_t code) { Note([&] { FLookupCodes.push_back(code); }); };
    FCn->OnLoginResult = [this](TConnectionCNEx*, int32_t code) { Note([&] { FLoginCodes.push_back(code); }); };
    FCn->OnIdentified = [this](TConnectionCNEx*, const TCommand72& record, const platform::TMemoryStream*) {
      Note([&] { FIdentifiedSerials.push_back({record[12], record[13], record[14], record[15]}); });
    };
  }
  void TearDown() override {
    FModule.HangUp();
    FWrong.HangUp();
    if (FRef) {
      FRef->Stop();
      FRef.reset();
    }
    GCon->SetConnection(nullptr);
    CallBackOnLoopback::TearDown();
  }

  void Note(const std::function<void()>& f) {
    std::lock_guard g(FLock);
    f();
    FChanged.notify_all();
  }
  bool WaitFor(const std::function<bool()>& f, int ms = 20000) {
    std::unique_lock lk(FLock);
    return FChanged.wait_for(lk, std::chrono::milliseconds(ms), f);
  }

  sim::TCallBackModule FWrong;
  TConnectionRef FRef;
  TConnectionCNEx* FCn = nullptr;
  uint16_t FListenPort = 0;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<int32_t> FLookupCodes;
  std::vector<int32_t> FLoginCodes;
  std::vector<std::vector<uint8_t>> FIdentifiedSerials;
};

// A module with another serial number calls back first, from another
// address: it hears the identify command and nothing else, and is dropped;
// the expected module then calls back and logs in.
TEST_F(CallBackModuleRoute, TheWrongModuleHearsNoCredentialAndTheModuleThenLogsIn) {
  FCn->FParameters.PanelSerial = "0A0B0C0D";
  FWrong.Serial = {0x01, 0x02, 0x03, 0x04};
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  {
    std::lock_guard g(FLock);
    ASSERT_EQ(FLookupCodes.size(), 1u);
    EXPECT_FALSE(FLookupCodes[0] < 0);
  }
  EXPECT_EQ(std::string(FCn->FParameters.CallbackAddress.Text.str()), kPublic);
  const std::vector<std::string> requests = FLookup.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /echoip.aspx HTTP/1.1\r\n", 0), 0u) << requests[0];

  ASSERT_TRUE(FWrong.CallBack("127.0.0.1", FListenPort, "127.0.0.2", 10000));
  ASSERT_TRUE(FWrong.WaitClosed(20000));
  EXPECT_EQ(FWrong.Identifications(), 1);
  sim::Bytes identify(37, 0);
  identify[0] = identify[36] = 0x72;
  EXPECT_EQ(FWrong.Heard(), identify);  // no frame, no log-in, no password
  EXPECT_EQ(FCn->ConnectionStep(), 4);
  {
    std::lock_guard g(FLock);
    EXPECT_TRUE(FLoginCodes.empty());
  }

  // The expected module: the listener took up its port again.
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", FListenPort, "", 10000));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  {
    std::lock_guard g(FLock);
    ASSERT_EQ(FLoginCodes.size(), 1u);
    EXPECT_GE(FLoginCodes[0], 0);
    ASSERT_EQ(FIdentifiedSerials.size(), 1u);
    EXPECT_EQ(FIdentifiedSerials[0], (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
  }
  EXPECT_EQ(FCn->ConnectionStep(), 9);
  EXPECT_EQ(FCn->Connect(), 2);
  {
    std::lock_guard g(FModule.Panel.Lock);
    ASSERT_EQ(FModule.Panel.Logins.size(), 1u);
    EXPECT_EQ(FModule.Panel.Logins[0].Version, 2);
    EXPECT_EQ(FModule.Panel.Logins[0].Name, FModule.Panel.User);
    EXPECT_EQ(FModule.Panel.Logins[0].ProfileID, 1);
  }
  // After the identify command: the PID list (a PID 0000 frame), then the
  // log-in (PID 0001).
  const std::vector<uint16_t> pids = FModule.FramePIDs();
  ASSERT_GE(pids.size(), 2u);
  EXPECT_EQ(pids[0], 0x0000);
  EXPECT_EQ(pids[1], 0x0001);
  EXPECT_EQ(FModule.Identifications(), 1);
}

// Without a serial number to check, only a peer at the module's address is
// taken: a call-back from 127.0.0.2 is dropped after the accept, before any
// byte reaches it.
TEST_F(CallBackModuleRoute, WithoutASerialACallBackFromAnotherAddressHearsNothing) {
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  ASSERT_TRUE(FWrong.CallBack("127.0.0.1", FListenPort, "127.0.0.2", 10000));
  ASSERT_TRUE(FWrong.WaitClosed(20000));
  EXPECT_TRUE(FWrong.Heard().empty());
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", FListenPort, "127.0.0.1", 10000));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  std::lock_guard g(FLock);
  ASSERT_EQ(FLoginCodes.size(), 1u);
  EXPECT_GE(FLoginCodes[0], 0);
}

// Past the log-in: a command goes to the module and its answer comes back
// (a channel raw command, the module being identified by its raw frame);
// the TCP upgrade's boot-update request reaches the module's boot loader,
// the road logs out and closes, listens again, and the module's next
// call-back is taken as the upgrade's (step 11) without a new log-in.
TEST_F(CallBackModuleRoute, AfterTheLogInCommandsGoThroughAndTheUpgradeTakesTheNextCallBack) {
  FCn->FParameters.PanelSerial = "0A0B0C0D";
  // The module's own frames: A5, length (low first), command, ..., 8-bit
  // sum; answered A5 06 00 (command | 0x80) 00 sum.
  FModule.Raw = [](sim::Bytes& b) -> sim::Bytes {
    sim::Bytes out;
    while (b.size() >= 3 && b[0] == 0xA5) {
      const size_t n = size_t(b[1]) | size_t(b[2]) << 8;
      if (n < 5 || b.size() < n) break;
      sim::Bytes r{0xA5, 0x06, 0x00, static_cast<uint8_t>(b[3] | 0x80), 0x00, 0x00};
      for (size_t i = 0; i < 5; ++i) r[5] = static_cast<uint8_t>(r[5] + r[i]);
      out.insert(out.end(), r.begin(), r.end());
      b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (!b.empty() && b[0] != 0xA5 && b[0] != 0xDE) b.clear();
    return out;
  };
  std::atomic<int> accepted{0};
  FCn->OnCallBackAccepted = [&](TConnectionCNEx*, int32_t) {
    accepted.fetch_add(1);
    Note([] {});
  };
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", FListenPort, "", 10000));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  ASSERT_EQ(FCn->ConnectionStep(), 9);
  ASSERT_EQ(FCn->Connect(), 2);

  TComBuffer send(5), receive;
  const uint8_t command[] = {0xA5, 0x05, 0x00, 0x21, 0xCB};
  std::copy(command, command + 5, send.Memory());
  ASSERT_EQ(FCn->TxRx(&send, &receive, 2, 1000, 4, 0xA5), 2);
  ASSERT_EQ(receive.Size(), 6);
  EXPECT_EQ(receive.Memory()[3], 0xA1);

  EXPECT_EQ(FCn->GPRSCallBack_LogoutToPrepareTCPUpgrade(), 0u);
  ASSERT_TRUE(FModule.WaitClosed(20000));
  // The boot-update request with the module's serial number, family and product.
  const sim::Bytes heard = FModule.Heard();
  const sim::Bytes request{0xA5, 0x11, 0x00, 0x30, 0x0A, 0x0B, 0x0C, 0x0D, FModule.Family, FModule.Product};
  EXPECT_NE(std::search(heard.begin(), heard.end(), request.begin(), request.end()), heard.end());
  {
    std::lock_guard g(FModule.Panel.Lock);
    EXPECT_EQ(FModule.Panel.Session, 0xFFFF);  // logged out
  }
  EXPECT_EQ(accepted.load(), 0);
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", FListenPort, "", 20000));
  ASSERT_TRUE(WaitFor([&] { return accepted.load() > 0; }));
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(FCn->ConnectionStep(), 11);
  EXPECT_EQ(FCn->Connect(), 2);
  std::lock_guard g(FLock);
  EXPECT_EQ(FLoginCodes.size(), 1u);
}

// A module that tells who it is after the log-in (a PID 0000 identification
// the PC did not ask for): the road takes its descriptor, logs in again and
// from then on each of the library's heart beats sends the identify command
// to the module as a boot-loader command, which the module answers.
TEST_F(CallBackModuleRoute, AnIdentifiedModuleGetsTheHeartBeatAfterTheLogIn) {
  platform::TTimeScaleGuard scale(20);
  FCn->FParameters.PanelSerial = "0A0B0C0D";
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", FListenPort, "", 10000));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  ASSERT_EQ(FCn->ConnectionStep(), 9);
  auto beats = [&] {
    std::lock_guard g(FModule.Panel.Lock);
    return std::count_if(FModule.Panel.Packets.begin(), FModule.Panel.Packets.end(),
                         [](const sim::TNetworkPanel::TPacket& p) { return p.PID == 0x0005 && (p.Flags & 0x40); });
  };
  EXPECT_EQ(beats(), 0);  // not identified yet: no heart-beat command
  sim::TNetworkPanel::TDescriptor d;
  d.Family = FModule.Family;
  d.Product = FModule.Product;
  d.Serial = {0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D};
  FModule.Announce(sim::TNetworkPanel::MakeDescriptor(d));
  ASSERT_TRUE(WaitFor([&] { return FIdentifiedSerials.size() >= 2 && FLoginCodes.size() >= 2; }));
  ASSERT_TRUE(test::PumpUntil([&] { return beats() >= 2; }, 60000));
  EXPECT_EQ(FCn->ConnectionStep(), 9);
  std::lock_guard g(FModule.Panel.Lock);
  EXPECT_EQ(FModule.Panel.BadFrames, 0);
  EXPECT_EQ(FModule.Panel.Logins.size(), 2u);
}

// The automatic call-back request (medium 8, the manager's spare slot)
// asks the call-back server to have the module call the listener; the
// request ends with the close pair, and the module's call-back to the
// address and port the request named is identified and logs in.
TEST_F(CallBackModuleRoute, TheAutomaticRequestHasTheModuleCallTheListener) {
  sim::TCallBackServer server;
  FCn->FParameters.PanelSerial = "0A0B0C0D";
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  TComParameters p;
  p.Medium = mdNetworkListener;
  p.SocketAddress.SetText("127.0.0.1");
  p.SocketPort = server.Port();
  p.CallbackAddress.SetText("127.0.0.1");
  p.CallbackPort = FListenPort;
  EXPECT_EQ(InitAutomaticGPRSCallback(&p), platform::S_OK);
  ASSERT_TRUE(server.WaitAnswered(1, 20000));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "127.0.0.1");
  EXPECT_EQ(requests[0].second, FListenPort);
  // The spare slot is let go once its close pair completed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    {
      std::lock_guard<platform::TCriticalSection> g(GCon->Lock());
      if (!GCon->CallBackConnection()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(FModule.CallBack(requests[0].first, requests[0].second, "", 10000));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  EXPECT_EQ(FCn->ConnectionStep(), 9);
  std::lock_guard g(FLock);
  EXPECT_GE(FLoginCodes[0], 0);
}

TEST_F(CallBackModuleRoute, NoCallBackWithinTheLimitClosesTheListener) {
  FCn->CallBackTimeout = 1500;
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Listening(FListenPort));
  ASSERT_TRUE(WaitFor([&] { return !FLoginCodes.empty(); }));
  {
    std::lock_guard g(FLock);
    EXPECT_EQ(FLoginCodes, std::vector<int32_t>{static_cast<int32_t>(platform::E_FAIL)});
  }
  EXPECT_EQ(FCn->RoadResult(), 85);
  EXPECT_EQ(FCn->Connect(), 141);
  // The port is let go: nothing answers a late module.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sim::PortTaken(FListenPort) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(sim::PortTaken(FListenPort));
  EXPECT_EQ(sim::ConnectFrom("", "127.0.0.1", FListenPort), nullptr);
}

// A lookup service that finds no public address: the road stops with the
// lookup's failure and opens no listener.
TEST_F(CallBackModuleRoute, WithoutThePublicAddressNoListenerIsOpened) {
  FLookup.Silent = true;
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(WaitFor([&] { return !FLookupCodes.empty(); }));
  {
    std::lock_guard g(FLock);
    EXPECT_LT(FLookupCodes[0], 0);
  }
  EXPECT_EQ(FCn->RoadResult(), 80);
  EXPECT_EQ(FCn->ConnectionStep(), 4);
  EXPECT_FALSE(sim::PortTaken(FListenPort));
  EXPECT_EQ(FLookup.Requests().size(), 1u);
}

// The listener binds the address the settings name: bound to 127.0.0.1, a
// connection to another loopback address finds nobody; "0.0.0.0" asks for
// every interface.
TEST_F(CallBackModuleRoute, TheListenerBindsTheAddressTheSettingsName) {
  struct TRow {
    const char* Bind;
    const char* Target;
    bool Reached;
  };
  const TRow rows[] = {
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"0.0.0.0", "127.0.0.2", true},
  };
  // Taken before any road runs (a road writes the looked-up address).
  TComParameters parameters;
  parameters.Assign(FCn->FParameters);
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.Bind) + " <- " + row.Target);
    ::setenv("KESTREL_CALLBACK_BIND_ADDRESS", row.Bind, 1);
    // A connection of its own for each row.
    FRef->Stop();
    FRef.reset();
    TConnection* c = GCon->CreateConnection(mdNetworkCallback);
    ASSERT_NE(c, nullptr);
    GCon->SetConnection(c);
    FRef = TConnectionRef(c);
    auto* cn = static_cast<TConnectionCNEx*>(c);
    cn->FParameters.Assign(parameters);
    cn->FParameters.PanelSerial = "0A0B0C0D";
    FCn = cn;
    FListenPort = sim::ClosedLoopbackPort();
    cn->FParameters.Port = FListenPort;
    cn->GPRSCallBackLogin();
    ASSERT_TRUE(Listening(FListenPort));
    auto link = sim::ConnectFrom("", row.Target, FListenPort);
    EXPECT_EQ(link != nullptr, row.Reached);
  }
}

// The scan of medium 7 through the library front: the scan hooks the
// connection's road and ends as stopped while the host is asked for the
// log-in; the host's answer starts the road, the public address, the
// module's product and the log-in reach the host as notifications.
class CallBackScan : public CallBackOnLoopback {
 protected:
  void SetUp() override {
    CallBackOnLoopback::SetUp();
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      std::lock_guard g(FNotesLock);
      FNotes.push_back({m.Msg, static_cast<uint32_t>(m.WParam)});
    });
    UpdateInitialize(FHost);
  }
  void TearDown() override {
    CallBackOnLoopback::TearDown();
    platform::DeallocateHWnd(FHost);
  }
  // The wParam of the first notification msg (none: -1).
  int64_t Noted(platform::UINT msg) {
    std::lock_guard g(FNotesLock);
    for (const auto& [m, w] : FNotes)
      if (m == msg) return w;
    return -1;
  }

  platform::HWND FHost = 0;
  std::mutex FNotesLock;
  std::vector<std::pair<platform::UINT, uint32_t>> FNotes;
};

TEST_F(CallBackScan, TheScanHooksTheRoadAndTheModulesProductArrivesWithItsCallBack) {
  // A console: its product fills the information from the call-back's frame.
  FModule.Family = 0xB1;
  FModule.Product = 85;
  const uint16_t port = sim::ClosedLoopbackPort();
  TComParameters parameters;
  parameters.Medium = mdNetworkCallback;
  parameters.ModuleAddress.SetText("127.0.0.1");
  parameters.Port = port;
  parameters.PanelSerial = "0A0B0C0D";
  ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
  // Not linked to a module yet: the host is asked for the log-in and the
  // scan ends as stopped.
  ASSERT_TRUE(test::PumpUntil([&] { return Noted(WM_LOGIN) >= 0 && Noted(WM_SCAN_STOPPED) >= 0; }, 20000));
  EXPECT_EQ(Noted(WM_LOGIN), 0);
  EXPECT_EQ(Noted(WM_SCAN_SUCCESS), -1);
  {
    TConnectionRef current = GCon->Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->FConnectionType, ctNetworkScan);
  }
  const platform::ShortString user(FModule.Panel.User.c_str());
  const platform::ShortString password(FModule.Panel.Password.c_str());
  UpdateProgOnLoginResult(&user, &password, false);
  ASSERT_TRUE(test::PumpUntil([&] { return Noted(WM_PUBLIC_IP_ADDRESS_RETRIEVED) >= 0; }, 20000));
  EXPECT_FALSE(static_cast<int32_t>(Noted(WM_PUBLIC_IP_ADDRESS_RETRIEVED)) < 0);
  ASSERT_TRUE(Listening(port));
  ASSERT_TRUE(FModule.CallBack("127.0.0.1", port, "", 10000));
  const bool ok = test::PumpUntil([&] { return Noted(WM_SCAN_SUCCESS) >= 0 && Noted(WM_LOGIN_SUCCESSFULL) >= 0; }, 20000);
  ASSERT_TRUE(ok);
  EXPECT_GE(static_cast<int32_t>(Noted(WM_LOGIN_SUCCESSFULL)), 0);
  TProductInfo* found = UpdateScanGetResult();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(GUpdate->Context().Results.FamilyCode, 0xB1);
  EXPECT_EQ(GUpdate->Context().Results.ProductCode, 85);
  EXPECT_EQ(GUpdate->Context().Results.Result, 2);
  TConnectionRef current = GCon->Current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Connect(), 2);
}

// A call-back that names neither the module's serial nor its address (the
// window's call-back page): the road starts without asking, and once a
// caller has identified itself the host's log-in question names its address
// and serial; until the answer the caller has heard the identify command
// only. Taken, it logs in and is scanned; refused, it is dropped with no
// credential heard.
TEST_F(CallBackScan, ACallerNobodyNamedIsShownInTheLogInQuestionBeforeAnyCredential) {
  for (const bool take : {true, false}) {
    SCOPED_TRACE(take ? "taken" : "refused");
    sim::TCallBackModule module;
    module.Family = 0xB1;
    module.Product = 85;
    const uint16_t port = sim::ClosedLoopbackPort();
    TComParameters parameters;
    parameters.Medium = mdNetworkCallback;
    parameters.Port = port;
    ASSERT_EQ(UpdateScan(&parameters, nullptr), 2);
    ASSERT_TRUE(Listening(port));
    EXPECT_EQ(Noted(WM_LOGIN), -1) << "nothing to ask before a caller";
    ASSERT_TRUE(module.CallBack("127.0.0.1", port, "", 10000));
    ASSERT_TRUE(test::PumpUntil([&] { return Noted(WM_LOGIN) >= 0; }, 20000));
    EXPECT_EQ(Noted(WM_LOGIN), 1);
    TComParameters caller;
    ASSERT_EQ(UpdateGetConnectionParams(&caller), platform::S_OK);
    EXPECT_EQ(std::string(caller.ModuleAddress.Text.str()), "127.0.0.1");
    EXPECT_EQ(caller.PanelSerial.str(), "0A0B0C0D");
    sim::Bytes identify(37, 0);
    identify[0] = identify[36] = 0x72;
    EXPECT_EQ(module.Heard(), identify);
    EXPECT_EQ(Noted(WM_SCAN_SUCCESS), -1);
    const platform::ShortString user(module.Panel.User.c_str());
    const platform::ShortString password(module.Panel.Password.c_str());
    UpdateProgOnLoginResult(&user, &password, !take);
    if (take) {
      ASSERT_TRUE(test::PumpUntil(
          [&] { return Noted(WM_SCAN_SUCCESS) >= 0 && Noted(WM_LOGIN_SUCCESSFULL) >= 0; }, 20000));
      EXPECT_GE(static_cast<int32_t>(Noted(WM_LOGIN_SUCCESSFULL)), 0);
      EXPECT_EQ(GUpdate->Context().Results.ProductCode, 85);
      std::lock_guard g(module.Panel.Lock);
      ASSERT_EQ(module.Panel.Logins.size(), 1u);
      EXPECT_EQ(module.Panel.Logins[0].Name, module.Panel.User);
    } else {
      ASSERT_TRUE(module.WaitClosed(20000));
      EXPECT_EQ(module.Heard(), identify) << "no frame, no log-in, no password";
      EXPECT_EQ(Noted(WM_LOGIN_SUCCESSFULL), -1);
    }
    module.HangUp();
    GCon->CloseConnection(true, 1000);
    std::lock_guard g(FNotesLock);
    FNotes.clear();
  }
}

}  // namespace
}  // namespace ostrel
