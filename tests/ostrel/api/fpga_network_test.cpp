// The hub and bus isolator module (a processor and an FPGA) behind a panel,
// updated over the network library as a host does it through the exports of
// libOstrel.so with the real libNetmoor.so: the medium-5 scan finds the
// panel, the host logs in and reads the panel's module list, then the update
// of the listed hub with a file that carries both parts. Every frame for the
// hub goes in the panel's boot-loader messages to the bus: the processor
// part to the module's 2.2 boot loader, the FPGA part to the module's FPGA
// programmer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "cn_connection.h"
#include "keypad_rig.h"
#include "library_host.h"
#include "ostrel/api/cnmodulelist.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/scan.h"
#include "ostrel/firmware/area.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/products/accessories.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "sim/bus_modules.h"
#include "sim/fpga_bus.h"
#include "sim/identify_device.h"
#include "sim/network_panel.h"
#include "sim/nk730_module.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using sim::Bytes;

constexpr uint32_t kHubSerial = 0x00F00011;
constexpr uint32_t kIdCode = 0x039121CF;
constexpr int32_t kFirmwareSize = 1024;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

uint8_t Sum8(const Bytes& b, size_t count) {
  return static_cast<uint8_t>(std::accumulate(b.begin(), b.begin() + static_cast<long>(count), 0u));
}

// The panel's bus as the boot-loader messages reach it: the panel's own
// requests (start byte 0xEC: the enter request answered with "entered",
// the baud, time-out, heart-beat and exit requests taken without a reply),
// the FPGA programmer's frames (commands 0x60 to 0x69) and the 2.2 boot
// loader's frames of the modules on the bus.
struct THubBus {
  sim::TBusDevice Boot;
  sim::TFpgaBusDevice Fpga;
  std::vector<Bytes> PanelRequests;
  int BadPanelRequests = 0;
  // Once this many FPGA data packets were heard (-1: never), the FPGA
  // programmer falls silent (Silent) or reports LateStatus to every query.
  int LateFromPackets = -1;
  bool Silent = false;
  uint8_t LateStatus = 0;
  // The processor's boot loader going wrong after its first answers.
  sim::TAnswerFaultAfter BootFault;

  Bytes Handle(const Bytes& frame) {
    if (frame.empty()) return {};
    if (frame[0] == 0xEC) {
      if (frame.size() < 5 || frame[1] != frame.size() || Sum8(frame, frame.size() - 1) != frame.back()) {
        ++BadPanelRequests;
        return {};
      }
      PanelRequests.push_back(frame);
      if (frame[3] != 0x01) return {};
      Bytes reply = {0xC0, 0x06, 0x00, 0x01, 0x00, 0x00};
      reply[5] = Sum8(reply, 5);
      return reply;
    }
    if (frame[0] == 0xA5 && frame.size() > 3 && frame[3] >= 0x60 && frame[3] <= 0x69) {
      if (LateFromPackets >= 0 && int(Fpga.PacketIndexes.size()) >= LateFromPackets) {
        if (Silent) return {};
        for (auto& m : Fpga.Modules) m->QueryStatus = LateStatus;
      }
      return Fpga.Handle(frame);
    }
    return BootFault.Apply(Boot.Handle(frame));
  }
  int Requests(uint8_t code) const {
    return int(std::count_if(PanelRequests.begin(), PanelRequests.end(),
                             [&](const Bytes& f) { return f[3] == code; }));
  }
};

class HostFpgaRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_TRUE(FLib.Load()) << platform::LibraryError();
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) { Handle(m); });
    FLib.UpdateInitialize(FWnd);
    FBus.Boot.Add(kHubSerial);
    FBus.Fpga.Add(kHubSerial).IdCode = kIdCode;
    {
      std::lock_guard g(FPanel.Lock);
      // The module list: one hub on the panel's bus, its serial low byte first.
      FPanel.Records[(14u << 16) | 1] = {{15, {0x01}}};
      Bytes identity;
      for (int k = 0; k < 4; ++k) identity.push_back(static_cast<uint8_t>(kHubSerial >> (8 * k)));
      for (int i = 0; i < 11; ++i) identity.push_back(static_cast<uint8_t>(0xB0 + i));
      FPanel.Records[(21u << 16) | 2] = {{0, identity}, {3, {0x01, 0, 0, 0, 0x01, 0x00, 0x01}}};
      FPanel.BootDestination = 1;  // the panel's first bus
      FPanel.BootDevice = [this](const Bytes& frame) { return FBus.Handle(frame); };
    }
    FModule.Password = "5150";
    sim::TIdentity sovra;
    sovra.Family = 0xAD;
    sovra.Product = 59;
    sovra.Serial = {0x00, 0xA1, 0x00, 0x01};
    sovra.BootVersion = {2, 5, 0};
    FModule.IdentifyFrame = sim::TIdentifyDevice::Answer(sovra);
    FModule.Panel = sim::TNK730ModuleSim::NetworkPanel(FPanel);
    // The panel's own frames straight on the socket.
    FModule.Raw = [this](Bytes& buffer) {
      const Bytes data = std::move(buffer);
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
        const OstrelShortString user(""), password("5150");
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
      case WM_PROG_VERSION: {
        // Both the processor and the FPGA are to be updated.
        TProductInfoList products;
        TVersion version;
        platform::TStringList serials;
        FLib.UpdateGetProgVersion(&products, &version, &serials);
        for (int32_t i = 0; i < products.Count(); ++i)
          for (int32_t j = 0; j < products.Items(i)->Processors.Count(); ++j)
            products.Items(i)->Processors.Items(j)->Update() = 1;
        FLib.UpdateProgOnVersionReturn(&products);
        FLib.UpdateProgOnVersionResult(false);
        break;
      }
      case WM_PROG_RESULT:
        FLib.UpdateGetFailure(&Failure);
        [[fallthrough]];
      case WM_PROG_SUCCESS:
      case WM_PROG_STOPPED:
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
  // The scan's parameters carry the module's log-on texts; the update's the
  // panel's log-in, as a host fills them for each.
  TComParameters Parameters(bool update) {
    TComParameters p;
    p.Medium = mdNetwork;
    p.ConnectMode = FSubMedium;
    p.ModuleAddress.SetText("127.0.0.1");
    p.Port = FModule.Port();
    p.Password = "5150";
    p.LoginName = update ? "installer" : "";
    p.LoginPassword = update ? "5678" : "5150";
    return p;
  }

  // The medium-5 scan finds the panel; the host logs in over the network
  // library and reads the panel's module list.
  void ScanAndReadTheModuleList() {
    TComParameters p = Parameters(false);
    ASSERT_EQ(FLib.UpdateScan(&p, nullptr), 2);
    ASSERT_TRUE(PumpUntil([&] { return ScanEnd != 0; }));
    ASSERT_EQ(ScanEnd, WM_SCAN_SUCCESS) << int(Failure.Result);
    ASSERT_EQ(Found.FamilyCode, 0xAD);
    ASSERT_EQ(Found.ProductCode, 59);
    const OstrelShortString user("installer"), password("5678");
    ASSERT_TRUE(RunWhilePumping([&] { return FLib.UpdateLogin(&user, &password); }));
    const OstrelShortString none;
    FLib.UpdateInitiateModuleListRetreival(0, 511, &none, &none, false);
    ASSERT_TRUE(PumpUntil([&] { return ListEnd != 0; }));
    ASSERT_EQ(ListEnd, WM_MODULE_LIST_RETREIVAL_SUCCESS);
    ASSERT_EQ(List.GetCount(), 1);
    RunWhilePumping([&] { return FLib.UpdateLogout(); });
    FLib.UpdateCloseConnectionCN(false);
  }

  // The hub of the module list as a host enters it: on the panel's first
  // bus, its processor with boot loader 2.2, the FPGA as its second entry.
  void ListedHub(TProductInfoList& products) {
    TCNModuleInfo listed;
    List.GetItem(0, listed);
    auto hub = std::make_unique<TProductInfo>();
    hub->FamilyCode = 0xAD;
    hub->ProductCode = 39;
    hub->SerialNumber = platform::Format("%.8X", listed.Serial());
    hub->SerialFormat = 1;
    hub->Source = 1;
    hub->BusKind = 1;
    hub->ProductFlag3 = 1;  // the older log-in
    hub->Selected = 1;
    TProcessorInfo* main = hub->Processors.GetProcessorInfo(0);
    main->Name = "Main";
    main->VersionMajor = 1;
    main->Version2Major = 2;
    main->Version2Minor = 2;
    auto fpga = std::make_unique<TProcessorInfo>();
    fpga->Name = "FPGA";
    fpga->VersionMajor = 1;
    hub->Processors.Add(std::move(fpga));
    products.Add(std::move(hub));
  }

  // An update file for the hub: the processor's firmware area from its
  // start, the FPGA's three blocks.
  std::string WriteUpdateFile() {
    TXLN9D hub;
    TPart* main = hub.FParts.GetPart(0);
    main->FSelected = true;
    main->FEncryptionID = 0xA6;
    main->FStructure.FStartAddress = 0;
    main->FStructure.FEndAddress = kFirmwareSize - 1;
    TArea* firmware = main->GetArea(0);
    firmware->SetSize(kFirmwareSize);
    for (int32_t i = 0; i < kFirmwareSize; ++i) firmware->SetMemory(i, FFirmware[size_t(i)]);
    firmware->Empty = 0;
    for (int32_t a = 1; a < main->Count(); ++a) main->GetArea(a)->Empty = 1;
    TPart* fpga = hub.FParts.GetPart(1);
    fpga->FSelected = true;
    auto* area = dynamic_cast<TAreaFPGA*>(fpga->GetArea(0));
    EXPECT_NE(area, nullptr);
    if (!area) return {};
    area->Program.FIdCode = kIdCode;
    Fill(area->Program.FBsrPattern, FBsr);
    Fill(area->Program.FDataStream, FData);
    Fill(area->Program.FRLock, FLock);
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(1, 2, 0);
    writer.ProductIds.Add(std::make_unique<TProductID>(39, 0xAD, TVersion(0, 0, 0)));
    const std::string file = FFolder.File("hub_network.cuf");
    EXPECT_TRUE(writer.WriteFile(file, hub));
    return file;
  }
  static void Fill(TByteStream& stream, const Bytes& bytes) {
    stream.Clear();
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

  // The update of the listed hub, to its end.
  platform::UINT Update() {
    const std::string file = WriteUpdateFile();
    TProductInfoList products;
    ListedHub(products);
    TComParameters p = Parameters(true);
    ProgEnd = 0;
    EXPECT_EQ(FLib.UpdateProg(&p, file.c_str(), int32_t(file.size()), &products), 2);
    EXPECT_TRUE(PumpUntil([&] { return ProgEnd != 0; }));
    return ProgEnd;
  }

  platform::TTimeScaleGuard FScale{10};
  // The update file of this test alone: tests running side by side (and
  // other runs on the machine) write theirs elsewhere.
  TTempFolder FFolder;
  TOstrel FLib;
  sim::TNetworkPanel FPanel;
  sim::TNK730ModuleSim FModule;
  Bytes FPanelBuffer;
  THubBus FBus;  // under FPanel.Lock
  platform::HWND FWnd = 0;
  platform::TDebugSink FOldSink;
  platform::UINT ScanEnd = 0, ListEnd = 0, ProgEnd = 0;
  TProductInfo Found;
  TResultParameters Failure;
  TCNModuleList List;
  const Bytes FFirmware = Pattern(kFirmwareSize, 5);
  const Bytes FBsr = Pattern(40, 1);
  const Bytes FData = Pattern(1000, 2);
  const Bytes FLock = Pattern(24, 3);
  uint8_t FSubMedium = 0;
};

TEST_F(HostFpgaRoute, TheListedHubGetsBothPartsOverTheNetworkLibrary) {
  ASSERT_NO_FATAL_FAILURE(ScanAndReadTheModuleList());
  EXPECT_EQ(Update(), WM_PROG_SUCCESS) << int(Failure.Result);
  std::lock_guard g(FPanel.Lock);
  EXPECT_EQ(FBus.BadPanelRequests, 0);
  EXPECT_EQ(FBus.Requests(0x01), 1);  // the enter request
  EXPECT_EQ(FBus.Requests(0x03), 1);  // the exit request
  // The processor: erased, and its flash holds the file's bytes.
  sim::TBusDevice::TModule& boot = *FBus.Boot.Modules[0];
  EXPECT_EQ(FBus.Boot.Unrouted, 0);
  EXPECT_EQ(boot.Boot.BadFrames, 0);
  EXPECT_FALSE(boot.Boot.ErasedParts.empty());
  EXPECT_TRUE(boot.Boot.Exited);
  ASSERT_EQ(boot.Boot.Flash.size(), size_t(kFirmwareSize));
  for (int32_t i = 0; i < kFirmwareSize; ++i) ASSERT_EQ(boot.Boot.Flash.at(uint32_t(i)), FFirmware[size_t(i)]) << i;
  // The FPGA: entered with its IDCODE, erased, written, verified, locked, left.
  sim::TFpgaBusDevice::TModule& fpga = *FBus.Fpga.Modules[0];
  EXPECT_EQ(FBus.Fpga.BadFrames, 0);
  EXPECT_EQ(FBus.Fpga.Unrouted, 0);
  EXPECT_EQ(fpga.Enters.size(), 1u);
  EXPECT_TRUE(fpga.Erased);
  EXPECT_EQ(fpga.Bsr, FBsr);
  EXPECT_EQ(FBus.Fpga.PacketIndexes, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(fpga.Data, FData);
  EXPECT_EQ(fpga.Lock, FLock);
  EXPECT_EQ(fpga.VerifyMismatches, 0);
  EXPECT_TRUE(fpga.Exited);
}

// What matters most when the FPGA part goes wrong: the update ends as a
// failure, never as a success. The processor part before it is written
// whole; the FPGA's image is not complete.
TEST_F(HostFpgaRoute, AnFPGAPartRefusedOrCutEndsAsAFailure) {
  struct TCase {
    const char* Name;
    uint32_t IdCode;      // the FPGA's own IDCODE (the file carries kIdCode)
    int LateFromPackets;  // packets heard before it goes wrong (-1: never)
    bool Silent;
    uint8_t LateStatus;
  };
  const TCase cases[] = {
      {"another FPGA refuses the enter", 0x12345678, -1, false, 0},
      {"silent after two packets", kIdCode, 2, true, 0},
      {"a failing status after the data", kIdCode, 4, false, 13},
  };
  ASSERT_NO_FATAL_FAILURE(ScanAndReadTheModuleList());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      std::lock_guard g(FPanel.Lock);
      FBus.Boot.Modules[0]->Boot.Flash.clear();
      sim::TFpgaBusDevice::TModule& fpga = *FBus.Fpga.Modules[0];
      fpga = sim::TFpgaBusDevice::TModule{};
      fpga.Serial = kHubSerial;
      fpga.IdCode = c.IdCode;
      FBus.Fpga.PacketIndexes.clear();
      FBus.LateFromPackets = c.LateFromPackets;
      FBus.Silent = c.Silent;
      FBus.LateStatus = c.LateStatus;
    }
    Failure = TResultParameters{};
    EXPECT_EQ(Update(), WM_PROG_RESULT);
    EXPECT_NE(Failure.Result, 2);
    std::lock_guard g(FPanel.Lock);
    EXPECT_EQ(FBus.Boot.Modules[0]->Boot.Flash.size(), size_t(kFirmwareSize));
    EXPECT_FALSE(FBus.Fpga.Modules[0]->Data == FData && FBus.Fpga.Modules[0]->Lock == FLock);
  }
}

// The device heart beat on the road the exports build (the medium-5
// connection of the scan, its own settings): while the hub's boot loader
// takes its erase time, each heart-beat notice of the network library sends
// the panel's heart-beat request to the bus, and no beat fails.
TEST_F(HostFpgaRoute, EachHeartBeatNoticeDuringTheUpdateReachesThePanel) {
  ASSERT_NO_FATAL_FAILURE(ScanAndReadTheModuleList());
  {
    std::lock_guard g(FPanel.Lock);
    FBus.Boot.Modules[0]->Boot.EraseTime = 40;  // 44 s without traffic
  }
  std::mutex linesLock;
  std::vector<std::string> lines;
  platform::SetDebugSink([&](std::string_view line) {
    if (std::getenv("KESTREL_ROAD_TRACE")) fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    std::lock_guard g(linesLock);
    lines.emplace_back(line);
  });
  EXPECT_EQ(Update(), WM_PROG_SUCCESS) << int(Failure.Result);
  platform::SetDebugSink([](std::string_view) {});
  auto count = [&](const std::string& text) {
    std::lock_guard g(linesLock);
    return long(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  };
  // Every beat sent reached the panel, in order before the frames after it.
  const long sent = count("TConnectionCN.OnHeartBeat: heart beat to");
  EXPECT_GE(sent, 3);
  EXPECT_EQ(count("TConnectionCN.OnHeartBeat: no heart beat"), 0);
  EXPECT_EQ(count("Failed BootLoader Command"), 0);
  std::lock_guard g(FPanel.Lock);
  EXPECT_EQ(FBus.BadPanelRequests, 0);
  EXPECT_EQ(FBus.Requests(0x04), sent);
}

// The processor's 2.2 boot loader behind the panel goes wrong after its
// first n answers: silent, short of its own length, or another command's
// whole frame. Over the network library each of them ends the update as a
// failure; none is taken as the boot loader's "done".
TEST_F(HostFpgaRoute, AFaultyBootLoaderAnswerEndsTheUpdateAsAFailure) {
  ASSERT_NO_FATAL_FAILURE(ScanAndReadTheModuleList());
  struct TCase {
    sim::TAnswerFault Kind;
    size_t ShortLength;
    int After;
  };
  // The processor part's answers: the erase (0), its check (1), the check of
  // the written image (2); the bare form only changes the longer erase answer.
  std::vector<TCase> cases = {{sim::TAnswerFault::Bare, 0, 0}};
  for (int after : {0, 1, 2})
    for (const TCase& c : {TCase{sim::TAnswerFault::Silent, 0, after}, TCase{sim::TAnswerFault::Short, 4, after},
                           TCase{sim::TAnswerFault::Short, 1, after}, TCase{sim::TAnswerFault::Foreign, 0, after}})
      cases.push_back(c);
  for (const TCase& c : cases) {
    SCOPED_TRACE(platform::Format("fault %d (%d bytes) after %d answers", int(c.Kind), int(c.ShortLength), c.After));
    {
      std::lock_guard g(FPanel.Lock);
      FBus.Boot.Modules[0]->Boot.Flash.clear();
      FBus.BootFault = sim::TAnswerFaultAfter{};
      FBus.BootFault.Kind = c.Kind;
      FBus.BootFault.ShortLength = c.ShortLength;
      FBus.BootFault.After = c.After;
    }
    Failure = TResultParameters{};
    EXPECT_EQ(Update(), WM_PROG_RESULT);
    EXPECT_NE(Failure.Result, 2);
    std::lock_guard g(FPanel.Lock);
    EXPECT_GT(FBus.BootFault.Faulted, 0);  // the boot loader did go wrong
  }
}

}  // namespace
}  // namespace ostrel
