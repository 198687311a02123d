// The network-library connection over the real libNetmoor.so: a device on a
// loopback port (an NK730 module with the panel behind it, both simulated
// from the wire formats), log-on and log-in, the module list, a stop at a
// random moment, a device that closes in the middle of a frame; and the
// IP-module location through libOstrel.so loaded as a host loads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "cn_connection.h"
#include "library_host.h"
#include "keypad_rig.h"
#include "ostrel/api/cnmodulelist.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/products/sovra.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "sim/direct_panel.h"
#include "sim/identify_device.h"
#include "sim/ip_discovery.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"
#include "sim/nk730_module.h"

namespace ostrel {
namespace {

using namespace ostrel::test;

class NetworkRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      std::lock_guard g(FNotesLock);
      FNotes.push_back(m.Msg);
    });
    UpdateInitialize(FHost);
    FModule.Password = "5150";
    FModule.Panel = sim::TNK730ModuleSim::NetworkPanel(FPanel);
    FModule.Start();
  }
  void TearDown() override {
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
  TConnectionCN& Make(uint16_t port) {
    TConnectionCN* cn = NewModuleConnection(mdIP1, port);
    FConnection = TConnectionRef(cn);
    cn->FUseUDP = false;  // the module simulator speaks TCP
    // The panel speaks the CorvaneNetwork frames behind the module.
    cn->FStackType = 1;
    return *cn;
  }
  bool Noted(platform::UINT msg) {
    std::lock_guard g(FNotesLock);
    return std::find(FNotes.begin(), FNotes.end(), msg) != FNotes.end();
  }

  platform::TTimeScaleGuard FScale{10};
  sim::TNetworkPanel FPanel;
  sim::TNK730ModuleSim FModule;
  TConnectionRef FConnection;
  platform::HWND FHost = 0;
  std::mutex FNotesLock;
  std::vector<platform::UINT> FNotes;
  platform::TDebugSink FOldSink;
};

TEST_F(NetworkRoute, LogOnToTheModuleWithTheRightAndTheWrongPassword) {
  TConnectionCN& wrong = Make(FModule.Port());
  GUpdate->SetLoginAnswer("", "0000", false);
  EXPECT_EQ(wrong.Connect(), 99);
  EXPECT_FALSE(wrong.FConnected.load());
  wrong.Stop();
  FConnection.reset();

  TConnectionCN& right = Make(FModule.Port());
  GUpdate->SetLoginAnswer("", "5150", false);
  EXPECT_EQ(right.Connect(), 2);
  EXPECT_TRUE(right.FConnected.load());
  EXPECT_EQ(FModule.BadChecksums(), 0);
  EXPECT_EQ(right.Disconnect(), 2);
  EXPECT_FALSE(right.FConnected.load());
}

TEST_F(NetworkRoute, PanelLogInWithTheRightAndTheWrongPassword) {
  TConnectionCN& cn = Make(FModule.Port());
  GUpdate->SetLoginAnswer("", "5150", false);
  ASSERT_EQ(cn.Connect(), 2);
  EXPECT_EQ(cn.Login("installer", "0000", 1), 87);
  EXPECT_EQ(cn.Login("installer", "5678", 1), 2);
  std::lock_guard g(FPanel.Lock);
  ASSERT_EQ(FPanel.Logins.size(), 2u);
  EXPECT_EQ(FPanel.Logins[1].Name, "installer");
  EXPECT_EQ(FPanel.Session, FPanel.NewSession);
}

TEST_F(NetworkRoute, TheModuleListIsReadFromThePanelsRecords) {
  {
    std::lock_guard g(FPanel.Lock);
    FPanel.Records[(14u << 16) | 1] = {{15, {0x01}}};
    sim::Bytes identity = {0x78, 0x56, 0x34, 0x12};
    for (int i = 0; i < 11; ++i) identity.push_back(static_cast<uint8_t>(0xC0 + i));
    FPanel.Records[(21u << 16) | 3] = {{0, identity}, {3, {0x07, 0, 0, 0, 0x01, 0x80, 0x02}}};
    FPanel.Records[(21u << 16) | 4] = {{0, sim::Bytes(15, 0)}};  // no serial: no entry
  }
  TConnectionCN& cn = Make(FModule.Port());
  GUpdate->SetLoginAnswer("", "5150", false);
  ASSERT_EQ(cn.Connect(), 2);
  ASSERT_EQ(cn.Login("installer", "5678", 1), 2);
  UpdateInitiateModuleListRetreival(0, 511, nullptr, nullptr, 0);
  ASSERT_TRUE(PumpUntil([&] { return Noted(WM_MODULE_LIST_RETREIVAL_SUCCESS) || Noted(WM_MODULE_LIST_RETREIVAL_FAILURE); }));
  ASSERT_TRUE(Noted(WM_MODULE_LIST_RETREIVAL_SUCCESS));
  TCNModuleList list;
  UpdateGetModuleList(&list);
  ASSERT_EQ(list.GetCount(), 1);
  TCNModuleInfo info;
  list.GetItem(0, info);
  EXPECT_EQ(info.RecordNumber, 3);
  EXPECT_EQ(info.Serial(), 0x12345678u);
  EXPECT_EQ(info.ModuleData[0], 0xC0);
  EXPECT_EQ(info.Flags, 7u);
  EXPECT_EQ(info.Flags2, 0x101u);
  EXPECT_EQ(info.Flags3, 2);
}

TEST_F(NetworkRoute, AStopAtARandomMomentEndsAsStopped) {
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TConnectionCN& cn = Make(FModule.Port());
    GUpdate->SetLoginAnswer("", "5150", false);
    ASSERT_EQ(cn.Connect(), 2);
    // Bytes the panel takes for noise: the exchange waits until the stop.
    TComBuffer send(4), receive;
    send.Memory()[0] = 0x55;
    const uint32_t delay = std::uniform_int_distribution<uint32_t>(0, 3000)(random);
    std::thread stopper([&] {
      platform::Sleep(delay);
      cn.Abort();
    });
    EXPECT_EQ(cn.TxRx(&send, &receive, 1, 1000, 0, 0), 6) << "stopped after " << delay << " ms";
    stopper.join();
    cn.Stop();
    FConnection.reset();
  }
}

// A device that sends half a module header and closes: the log-on fails with
// its failure byte, within the request's own time-outs.
TEST_F(NetworkRoute, ADeviceThatClosesInTheMiddleOfAFrameFailsTheRequest) {
  sim::TTcpServer closing([](sim::TSocketLink& link) {
    uint8_t buffer[256];
    if (link.Read(buffer, sizeof buffer, 5000) <= 0) return;
    const uint8_t half[] = {0xAA, 0x10, 0x00, 0x03, 0x00, 0xFA, 0x00, 0x32};
    link.Write(half, sizeof half);
    link.Close();
  });
  TConnectionCN& cn = Make(closing.Port());
  GUpdate->SetLoginAnswer("", "5150", false);
  const uint32_t start = platform::GetTickCount();
  const uint8_t result = cn.Connect();
  EXPECT_NE(result, 2);
  EXPECT_TRUE(result == 86 || result == 85) << int(result);
  EXPECT_FALSE(cn.FConnected.load());
  EXPECT_LT(platform::TicksSince(start), 60000u);
}

TEST_F(NetworkRoute, WithoutTheNetworkLibraryNoConnectionIsMade) {
  TConnectionCN::SetLibraryFileForTesting("/nonexistent/Netmoor.dll");
  GCon->SwitchSlot();
  EXPECT_EQ(GCon->CreateConnection(mdNetwork), nullptr);
  OstrelShortString user, password;
  EXPECT_FALSE(UpdateLoginV2(&user, &password));
}

// ---- a host's road over medium 5 ------------------------------------------------------

// A host that loads libOstrel.so (which loads libNetmoor.so beside it) and
// drives the network route through the exports alone: the scan of the
// module, which refuses the older connection and is logged on over the
// network library with what the host answers to the log-in question; the
// panel log-in; the module list; the log-out and the close.
class HostNetworkRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(FLib.Load()) << platform::LibraryError();
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) { Handle(m); });
    FLib.UpdateInitialize(FWnd);
    {
      std::lock_guard g(FPanel.Lock);
      FPanel.Records[(14u << 16) | 1] = {{15, {0x01}}};
      sim::Bytes identity = {0x44, 0x33, 0x22, 0x11};
      for (int i = 0; i < 11; ++i) identity.push_back(static_cast<uint8_t>(0xA0 + i));
      FPanel.Records[(21u << 16) | 5] = {{0, identity}, {3, {0x03, 0, 0, 0, 0x02, 0x00, 0x01}}};
    }
    sim::TIdentity sovra;
    sovra.Family = 0xAD;
    sovra.Product = 59;
    sovra.Serial = {0x00, 0xA1, 0x00, 0x01};
    sovra.BootVersion = {2, 5, 0};
    FModule.Password = "5150";
    FModule.IdentifyFrame = sim::TIdentifyDevice::Answer(sovra);
    FModule.Panel = sim::TNK730ModuleSim::NetworkPanel(FPanel);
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
    Messages.push_back(m.Msg);
    switch (m.Msg) {
      case WM_LOGIN: {
        ++Asked;
        if (!AnswerLogin) break;
        const OstrelShortString user(""), password(ModulePassword);
        FLib.UpdateProgOnLoginResult(&user, &password, CancelLogin);
        break;
      }
      case WM_SCAN_SUCCESS:
      case WM_SCAN_FAILURE:
      case WM_SCAN_STOPPED:
        if (m.Msg == WM_SCAN_SUCCESS) {
          FLib.UpdateSuspendScan();
          if (TProductInfo* info = FLib.UpdateScanGetResult()) Found.Assign(*info);
          FLib.UpdateResumeScan();
        }
        if (m.Msg == WM_SCAN_FAILURE) FLib.UpdateGetFailure(&Failure);
        ScanEnd = m.Msg;
        break;
      case WM_PROG_VERSION:
        FLib.AnswerVersionWithFirstProcessor();
        break;
      case WM_PROG_SUCCESS:
      case WM_PROG_STOPPED:
      case WM_PROG_RESULT:
        ProgEnd = m.Msg;
        break;
      case WM_MODULE_LIST_RETREIVAL_SUCCESS:
        FLib.UpdateGetModuleList(&List);
        [[fallthrough]];
      case WM_MODULE_LIST_RETREIVAL_FAILURE:
      case WM_MODULE_LIST_RETREIVAL_STOPPED:
        ListEnd = m.Msg;
        break;
      default:
        break;
    }
  }
  // The scan of the module at the simulator's port, to its end.
  platform::UINT Scan(const std::function<void()>& whileScanning = {}) {
    TComParameters p;
    p.Medium = mdIP1;
    p.ModuleAddress.SetText("127.0.0.1");
    p.Port = FModule.Port();
    p.Password = "5150";
    ScanEnd = 0;
    EXPECT_EQ(FLib.UpdateScan(&p, nullptr), 2);
    if (whileScanning) whileScanning();
    EXPECT_TRUE(PumpUntil([&] { return ScanEnd != 0; }));
    return ScanEnd;
  }

  platform::TTimeScaleGuard FScale{10};
  TOstrel FLib;
  sim::TNetworkPanel FPanel;
  sim::TNK730ModuleSim FModule;
  platform::HWND FWnd = 0;
  platform::TDebugSink FOldSink;
  std::vector<platform::UINT> Messages;
  std::string ModulePassword = "5150";
  bool CancelLogin = false;
  bool AnswerLogin = true;
  int Asked = 0;
  platform::UINT ScanEnd = 0, ListEnd = 0, ProgEnd = 0;
  TProductInfo Found;
  TResultParameters Failure;
  TCNModuleList List;
};

TEST_F(HostNetworkRoute, TheScanLogsOnWithTheHostsAnswerThenTheHostLogsInAndReadsTheModuleList) {
  FModule.RefuseLogOns = 1;
  ASSERT_EQ(Scan(), WM_SCAN_SUCCESS) << int(Failure.Result);
  EXPECT_EQ(Asked, 1);
  EXPECT_EQ(Found.FamilyCode, 0xAD);
  EXPECT_EQ(Found.ProductCode, 59);
  // The panel log-in over the scan's connection: a wrong password, then the right one.
  const OstrelShortString user("installer"), wrong("0000"), right("5678");
  EXPECT_FALSE(RunWhilePumping([&] { return FLib.UpdateLogin(&user, &wrong); }));
  EXPECT_TRUE(RunWhilePumping([&] { return FLib.UpdateLogin(&user, &right); }));
  {
    std::lock_guard g(FPanel.Lock);
    ASSERT_EQ(FPanel.Logins.size(), 2u);
    EXPECT_EQ(FPanel.Logins[1].Name, "installer");
  }
  const OstrelShortString none;
  FLib.UpdateInitiateModuleListRetreival(0, 511, &none, &none, false);
  ASSERT_TRUE(PumpUntil([&] { return ListEnd != 0; }));
  ASSERT_EQ(ListEnd, WM_MODULE_LIST_RETREIVAL_SUCCESS);
  ASSERT_EQ(List.GetCount(), 1);
  TCNModuleInfo info;
  List.GetItem(0, info);
  EXPECT_EQ(info.RecordNumber, 5);
  EXPECT_EQ(info.Serial(), 0x11223344u);
  EXPECT_TRUE(RunWhilePumping([&] { return FLib.UpdateLogout(); }));
  FLib.UpdateCloseConnectionCN(false);
}

// The SOVRA panel updated over its network route as a host does it: the scan
// over the module, then the update, which goes over to the panel's own
// frames on the socket. The application's erase goes to the panel's boot
// loader in a boot-loader frame of the network protocol, the rest (the boot
// loader's erase, the blocks, the exit) straight on the socket.
class HostSovraRoute : public HostNetworkRoute {
 protected:
  void SetUp() override {
    FSovra.Identity.Family = 0xAD;
    FSovra.Identity.Product = 59;
    FSovra.Identity.Serial = {0x00, 0xA1, 0x00, 0x01};
    FSovra.Identity.BootVersion = {2, 5, 0};
    FSovra.Identity.AppFlag = 1;
    FPanel.BootDestination = 0;  // the panel's own boot loader
    FPanel.BootDevice = [this](const sim::Bytes& frame) {
      std::lock_guard d(FSovra.Lock);
      ++Framed;
      return FSovra.Boot.Handle(frame);
    };
    FModule.Raw = [this](sim::Bytes& buffer) { return Straight(buffer); };
    HostNetworkRoute::SetUp();
  }
  // The panel's own frames on the socket: those of the network protocol go
  // to the network panel, the identification and boot-loader requests to the
  // panel itself.
  sim::Bytes Straight(sim::Bytes& buffer) {
    sim::Bytes out;
    while (!buffer.empty()) {
      if (buffer[0] == 0xDE) {
        const sim::Bytes data = std::move(buffer);
        buffer.clear();
        const sim::Bytes r = FPanel.Feed(FPanelBuffer, data);
        out.insert(out.end(), r.begin(), r.end());
        break;
      }
      const int n = sim::TDirectPanelDevice::Match(buffer);
      if (n == 0) break;
      if (n < 0) {
        buffer.erase(buffer.begin());
        continue;
      }
      const sim::Bytes request(buffer.begin(), buffer.begin() + n);
      buffer.erase(buffer.begin(), buffer.begin() + n);
      const sim::Bytes r = FSovra.Handle(request, 115200);
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  }

  sim::TDirectPanelDevice FSovra;
  sim::Bytes FPanelBuffer;
  int Framed = 0;  // boot-loader frames of the network protocol (under FSovra.Lock)
};

TEST_F(HostSovraRoute, TheSovraPanelIsUpdatedOverItsNetworkRouteAndItsFlashEqualsTheImage) {
  FModule.RefuseLogOns = 1;
  ASSERT_EQ(Scan(), WM_SCAN_SUCCESS) << int(Failure.Result);

  constexpr int32_t kSize = 1024;
  auto image = [](int32_t i) { return uint8_t(i * 7 + 3); };
  TSovra product;
  TPart* part = product.FParts.GetPart(0);
  part->FSelected = true;
  part->FEncryptionID = 0xA6;
  part->FStructure.FStartAddress = 0;
  part->FStructure.FEndAddress = kSize - 1;
  TArea* area = part->GetArea(0);
  area->SetSize(kSize);
  for (int32_t i = 0; i < kSize; ++i) area->SetMemory(i, image(i));
  area->Empty = 0;
  TFileCUF writer;
  writer.FirmwareVersion.SetValue(3, 1, 0);
  writer.ProductIds.Add(std::make_unique<TProductID>(59, 0xAD, TVersion(0, 0, 0)));
  // A folder of this run's own: another run on the machine writes its file elsewhere.
  TTempFolder folder;
  const std::string file = folder.File("sovra_network.cuf");
  ASSERT_TRUE(writer.WriteFile(file, product));

  TProductInfoList products;
  auto entry = std::make_unique<TProductInfo>();
  entry->Assign(Found);
  entry->Selected = 1;
  products.Add(std::move(entry));
  TComParameters p;
  p.Medium = mdIP1;
  p.ModuleAddress.SetText("127.0.0.1");
  p.Port = FModule.Port();
  p.Password = "5150";
  p.LoginName = "installer";
  p.LoginPassword = "5678";
  ASSERT_EQ(FLib.UpdateProg(&p, file.c_str(), int32_t(file.size()), &products), 2);
  ASSERT_TRUE(PumpUntil([&] { return ProgEnd != 0; }));
  EXPECT_EQ(ProgEnd, WM_PROG_SUCCESS);
  {
    std::lock_guard g(FPanel.Lock);
    ASSERT_FALSE(FPanel.Logins.empty());
    EXPECT_EQ(FPanel.Logins.back().Name, "installer");
  }
  std::lock_guard d(FSovra.Lock);
  EXPECT_EQ(Framed, 1);
  EXPECT_EQ(FSovra.Boot.BadFrames, 0);
  EXPECT_EQ(FSovra.Boot.ErasedParts.size(), 2u);
  EXPECT_TRUE(FSovra.Boot.Exited);
  ASSERT_EQ(FSovra.Boot.Flash.size(), size_t(kSize));
  for (int32_t i = 0; i < kSize; ++i) ASSERT_EQ(FSovra.Boot.Flash.at(uint32_t(i)), image(i)) << i;
}

// The host's answer decides the module log-on: a wrong password fails the
// scan with the module's refusal, a cancel stops it.
TEST_F(HostNetworkRoute, AWrongOrCancelledAnswerToTheLogInQuestionEndsTheScan) {
  FModule.RefuseLogOns = 1;
  ModulePassword = "0000";
  EXPECT_EQ(Scan(), WM_SCAN_FAILURE);
  EXPECT_EQ(Failure.Result, 99);
  EXPECT_EQ(Asked, 1);
  FModule.RefuseLogOns = 1;
  CancelLogin = true;
  EXPECT_EQ(Scan(), WM_SCAN_STOPPED);
  EXPECT_EQ(Asked, 2);
}

// A host's stop at any moment of the scan (the older log-on, the switch, the
// log-on over the network library, the unanswered log-in question) ends it
// as stopped.
TEST_F(HostNetworkRoute, AStopAtARandomMomentOfTheScanEndsItAsStopped) {
  AnswerLogin = false;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 3; ++round) {
    FModule.RefuseLogOns = 1;
    const int delay = std::uniform_int_distribution<int>(0, 4000)(random);
    SCOPED_TRACE(delay);
    EXPECT_EQ(Scan([&] {
                PumpUntil([] { return false; }, delay);
                FLib.UpdateStop();
              }),
              WM_SCAN_STOPPED);
  }
}

// ---- the location through the host's door ---------------------------------------------

TEST(NetworkLocate, LocateIPModulesThroughTheLoadedLibraries) {
  const platform::TDebugSink old = platform::SetDebugSink([](std::string_view) {});
  const uint16_t port = sim::FreeUdpPort();
  sim::TModuleResponder module(port, "10.0.0.5", "00-11-22-33-44-55");
  ASSERT_TRUE(module.Running());
  const std::string target = "127.255.255.255:" + std::to_string(port);
  ::setenv("KESTREL_LOCATE_ADDRESS", target.c_str(), 1);
  platform::HMODULE lib = platform::LoadLibrary(OSTREL_LIBRARY_PATH);
  ASSERT_TRUE(lib) << platform::LibraryError();
  auto init = platform::GetProc<decltype(&::UpdateInitialize)>(lib, "UpdateInitialize");
  auto locate = platform::GetProc<decltype(&::UpdateLocateIPModules)>(lib, "UpdateLocateIPModules");
  auto text = platform::GetProc<decltype(&::UpdateGetLocateIPModuleString)>(lib, "UpdateGetLocateIPModuleString");
  auto terminate = platform::GetProc<decltype(&::UpdateTerminateUpdate)>(lib, "UpdateTerminateUpdate");
  ASSERT_TRUE(init && locate && text && terminate);
  std::vector<std::pair<platform::UINT, platform::WPARAM>> notes;
  std::u16string found;
  const platform::HWND host = platform::AllocateHWnd([&](platform::TMessage& m) {
    m.Result = 0;
    if (m.Msg != WM_IP_MODULE_LOCATE_COMPLETED) return;
    notes.emplace_back(m.Msg, m.WParam);
    text(&found);
  });
  init(host);
  locate();
  EXPECT_TRUE(PumpUntil([&] { return !notes.empty(); }));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].second, 0u);
  EXPECT_NE(platform::Utf16ToUtf8(found).find("mac=00-11-22-33-44-55&"), std::string::npos)
      << platform::Utf16ToUtf8(found);
  terminate();
  platform::FreeLibrary(lib);
  platform::DeallocateHWnd(host);
  ::unsetenv("KESTREL_LOCATE_ADDRESS");
  platform::SetDebugSink(old);
}

}  // namespace
}  // namespace ostrel
