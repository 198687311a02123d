// The console TTQ8436 and its copies, the BREVAN panels and the SOVRA panel:
// their own steps over connection doubles that answer like the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/products/bv28.h"
#include "ostrel/products/console.h"
#include "ostrel/products/sovra.h"
#include "ostrel/programming/createboot.h"
#include "panel_harness.h"
#include "platform/debug.h"
#include "platform/streams.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/clock.h"
#include "sim/direct_panel.h"
#include "sim/identify_device.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

using namespace test;

// Answers the identify request with its identity and hands the bootloader
// frames to a 2.2 bootloader.
class TPanelDevice : public sim::TBootDeviceBase {
 public:
  // Every request is stored before it is routed, so Requests also counts the ones the bootloader
  // answers. Only a first byte of 0x72 gets the identity; an empty request falls through to Boot.
  sim::Bytes Handle(const sim::Bytes& request) override {
    Requests.push_back(request);
    if (!request.empty() && request[0] == 0x72) return sim::TIdentifyDevice::Answer(Identity);
    // Boot is a separate device object with its own Line, so the rate has to be copied before each
    // request; otherwise it would judge the frame by an outdated one.
    Boot.Line = Line;
    return Boot.Handle(request);
  }
  void Seal(sim::Bytes&) override {}
  sim::TIdentity Identity;
  sim::TBoot22Device Boot;
};

// The network-library connection seam: as after an abort on the real
// connections, every exchange is refused with 6 until the abort is cleared.
class TFakeNetwork : public TConnectionCNBase {
 public:
  // FInner runs over the same device as FDevice, so framed exchanges and raw ones end at one
  // simulator and share its state. The device and the manager must outlive this object, which
  // keeps a reference to the one and is attached to the other.
  TFakeNetwork(sim::TBootDeviceBase& device, TConnectionManager& manager) : FDevice(device), FInner(device) {
    AttachManager(&manager);
    FConnectionType = ctNetwork;
    FParameters.Medium = 5;
    FParameters.BaudRate = 9600;
  }
  uint8_t Connect() override { return Note("connect", ConnectResult); }
  // The option is written into the event as it stands at the call, so a test can see whether the
  // product changed it before reconnecting.
  uint8_t Reconnect() override { return Note("reconnect option=" + std::to_string(FConnectOption), resSuccess); }
  uint8_t Login() override { return resSuccess; }
  uint8_t Login(const std::string& user, const std::string& password, uint8_t flag) override {
    return Note("login " + user + "/" + password + "/" + std::to_string(flag), resSuccess);
  }
  uint8_t Logout() override { return Note("logout", resSuccess); }
  uint8_t SetBaudRate() override { return resSuccess; }
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t type,
               uint8_t command) override {
    // The command code is the fourth byte of the frame. A null buffer or one of three bytes or
    // fewer is logged as code 00 instead of being read past its end.
    const uint8_t code = send && send->Size() > 3 ? send->Memory()[3] : 0;
    const std::string what = "txrx " + ByteHex(code) + " module=" + std::to_string(FModuleFrame) +
                             " reply=" + std::to_string(FExpectReply);
    // The check comes before the inner exchange, so a refused frame never reaches the device. The
    // word "refused" in the event makes a forgotten clearing of the abort show up in the exact
    // event lists.
    if (FStopping.load()) return Note(what + " refused", resStopped);
    // The inner exchange is an argument of Note, so it is finished before the event is added; the
    // event order is the order in which exchanges ended.
    return Note(what, FInner.TxRx(send, receive, retries, timeoutMs, type, command));
  }
  uint8_t TxRxSwitchBaud(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, int32_t,
                         int32_t, uint8_t type, uint8_t command) override {
    // The two baud arguments are dropped: a rate switch is logged and run as a plain exchange.
    return TxRx(send, receive, retries, timeoutMs, type, command);
  }
  // The identify exchange of the network library.
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override {
    if (FStopping.load()) return Note("raw refused", resStopped);
    // Raw bytes go straight to the device, past FInner, so no framing is added or checked here.
    const sim::Bytes reply = FDevice.Handle(sim::Bytes(send->Memory(), send->Memory() + send->Size()));
    if (reply.empty()) return Note("raw", resTimeout);
    // The buffer is sized to the reply first because the copy below writes directly into its
    // memory.
    receive->Reset(int64_t(reply.size()), 0);
    std::copy(reply.begin(), reply.end(), receive->Memory());
    return Note("raw", resSuccess);
  }
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  // Nothing in this class resets FStopping, so exchanges stay refused until the product side
  // clears it. The hook runs before the event is noted and lets a test change the device exactly
  // between two phases.
  uint8_t Abort() override {
    FStopping = 1;
    if (OnAbort) OnAbort();
    return Note("abort", resSuccess);
  }
  uint8_t Disconnect() override { return Note("disconnect", resSuccess); }
  uint8_t CloseMedium() override { return resSuccess; }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  std::vector<std::string> Events;
  // Tests set this to a refusal code, such as 140, to push a product onto another connect route.
  uint8_t ConnectResult = resSuccess;
  std::function<void()> OnAbort;

 protected:
  uint8_t RunJob() override { return resSuccess; }

 private:
  // The high half of the byte comes first: 0x30 gives digits[3] and digits[0], so "30".
  static std::string ByteHex(uint8_t b) {
    static const char* const digits = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15]};
  }
  // Handing the result back lets an override log and return in one expression.
  uint8_t Note(const std::string& what, uint8_t result) {
    Events.push_back(what);
    return result;
  }
  sim::TBootDeviceBase& FDevice;
  TSimConnection FInner;
};

// Steps are driven directly on product objects, with one connection double beneath them. The
// member order matters: FConnection takes references to FDevice and FManager, so both are declared
// before it and destroyed after it.
class FamilyPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old sink is saved before the first assertion. If that assertion fails, the test body is
    // skipped but TearDown still runs and needs a valid sink to restore.
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_EQ(GCon, &FManager);
    FManager.SetConnection(&FConnection);
    FDevice.Identity.BootVersion = {2, 5, 3};
    FDevice.Identity.AppFlag = 1;
  }
  void TearDown() override {
    // FConnection is destroyed before FManager, so the manager must let go of it here or it would
    // be left holding a dangling pointer.
    FManager.SetConnection(nullptr);
    platform::SetDebugSink(FOldSink);
  }
  // Stands in for Connect: the product gets a context, one selected entry and a bootloader object
  // that only logs its calls. The log is FCalls of the fixture, so it outlives the product, and a
  // test that reuses a product clears it between steps.
  void Arm(TProduct& product) {
    product.FContext = &FContext;
    product.FProgramming = std::make_unique<TCallLogProg>(FCalls);
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00A10001";
    info->SerialFormat = 1;
    info->Selected = 1;
    product.FProductInfos.Add(std::move(info));
  }

  TPanelDevice FDevice;
  TConnectionManager FManager;
  TRecordingConnection FConnection{FDevice, FManager};
  TProductContext FContext;
  std::vector<std::string> FCalls;
  platform::TDebugSink FOldSink;
};

// ---- Console -------------------------------------------------------------------

TEST_F(FamilyPanels, ConsoleFormatMergesTheTwoFirmwareAreas) {
  FConnection.FParameters.BaudRate = 57600;
  TWaitless<TTQ8436> console;
  Arm(console);
  TPart* main = console.FParts.GetPart(0);
  ASSERT_EQ(main->Count(), 2);
  main->GetArea(0)->SetSize(0x300);
  main->GetArea(1)->SetSize(0x100);
  // The markers sit on both sides of the seam, the last byte of area 0 and the first of area 1.
  // After the merge they must be neighbours at 0x2FF and 0x300, which shows that the second area
  // follows without a gap or overlap.
  main->GetArea(0)->SetMemory(0x2FF, 0x41);
  main->GetArea(1)->SetMemory(0, 0x42);
  main->FStructure.FStartAddress = 0x4000;
  EXPECT_EQ(console.Format(0, 0, 0), 2);
  ASSERT_EQ(main->Count(), 1);
  EXPECT_EQ(main->GetArea(0)->Size, 0x400);
  EXPECT_EQ(main->GetArea(0)->GetMemory(0x2FF), 0x41);
  EXPECT_EQ(main->GetArea(0)->GetMemory(0x300), 0x42);
  // The end address is inclusive: 0x4000 + 0x400 - 1 = 0x43FF. It has to follow the merged size,
  // not the 0x300 of the first area.
  EXPECT_EQ(main->FStructure.FEndAddress, 0x4000u + 0x400u - 1);
  EXPECT_EQ(console.FProgramming->FBaudRate, 57600);
  EXPECT_EQ(FCalls, std::vector<std::string>{"Format 0/0"});
  // A second Format of part 0 finds nothing to merge: refused with 3, nothing erased.
  EXPECT_EQ(console.Format(0, 0, 0), 3);
  // The log still holds the one entry of the first call, so the refusal came before the bootloader
  // object was asked.
  EXPECT_EQ(FCalls.size(), 1u);
  // Part 1 is erased with the module block part 0 built, carrying its own processor byte.
  console.BuildModuleBlocks();
  EXPECT_EQ(console.Format(1, 0, 0), 2);
  EXPECT_EQ(console.FModuleBlocks[0].Bytes[6], console.FParts.GetPart(1)->FPartType);
  EXPECT_TRUE(console.FState.FModuleBlocksReady);
}

TEST_F(FamilyPanels, ConsoleIsReidentifiedWithTheReportedClass) {
  FConnection.FConnectionType = ctIP;
  struct Row {
    std::function<TConsoleBase*()> make;
    // Whether ExitProgramming sends a closing frame; of the three consoles only TTQ8436 does.
    bool closes;
  };
  const Row rows[] = {{[] { return new TWaitless<TTQ8436>; }, true},
                      {[] { return new TWaitless<TTQ8436Chinese>; }, false},
                      {[] { return new TWaitless<TTQ8436Universal>; }, false}};
  for (const Row& row : rows) {
    std::unique_ptr<TConsoleBase> console(row.make());
    SCOPED_TRACE(console->ClassName());
    console->FContext = &FContext;
    // Connect writes its outcome into this entry's Result, checked below. Arm is not used, since
    // Connect has to create the bootloader object itself.
    console->FProductInfos.Add(std::make_unique<TProductInfo>());
    FDevice.Identity.BootTag = 0x5C;
    ASSERT_EQ(console->Connect(), 2);
    // The device reports 2.5.3, yet Connect picks the 2.06 class while FBootVersion keeps the
    // reported number. Only the new identification in ExitProgramming swaps in the class that
    // matches it, TBoot_2_05_003.
    EXPECT_STREQ(console->FProgramming->ClassName(), "TBoot_2_06_000");
    EXPECT_TRUE(console->FBootVersion.IsEqualValue(2, 5, 3));
    EXPECT_EQ(console->FBootTag, 0x5C);
    EXPECT_EQ(console->FProductInfos.Items(0)->Result, 2);
    // The boot tag goes into the bootloader object's check byte.
    console->EnterProgramming(0, 0, 0);
    EXPECT_EQ(console->FProgramming->FCheckByte, 0x5C);
    // Drops the frames of Connect and EnterProgramming, so the count below covers the exit alone.
    FConnection.Frames.clear();
    EXPECT_EQ(console->ExitProgramming(0, 0, 0), 2);
    EXPECT_STREQ(console->FProgramming->ClassName(), "TBoot_2_05_003");
    EXPECT_EQ(FConnection.Frames.size(), row.closes ? 1u : 0u);
    // The flash's exit does not identify again.
    const size_t heard = FDevice.Requests.size();
    console->FProgramming = std::make_unique<TCallLogProg>(FCalls);
    EXPECT_EQ(console->ExitProgramming(3, 0, 0), 2);
    EXPECT_EQ(FDevice.Requests.size(), heard);
  }
}

TEST_F(FamilyPanels, ConsoleProductInfoFromTheExtraIdentifyData) {
  TTQ8436 console;
  console.FContext = &FContext;
  TCommand72 record;
  record[8] = 1;
  record[9] = 4;
  record[18] = 2;
  record[19] = 6;
  TProductInfo without;
  // Without extra data the RF processor is still listed, with major version 0, so callers can rely
  // on two entries in either case.
  EXPECT_EQ(console.FillProductInfoEx(record, without, nullptr), 2);
  ASSERT_EQ(without.Processors.Count(), 2);
  EXPECT_EQ(without.Processors.GetProcessorInfo(1)->Name.str(), "RF");
  EXPECT_EQ(without.Processors.GetProcessorInfo(1)->VersionMajor, 0);
  platform::TMemoryStream extra;
  // Bytes 0 to 2 are the RF version 1.7.9, byte 5 goes to Extra and byte 6 to Reserved[0]. The two
  // 0xEE bytes are markers: if one turned up in a checked field, an offset would be wrong.
  const uint8_t bytes[7] = {1, 7, 9, 0xEE, 0xEE, 0x33, 0x44};
  extra.WriteBuffer(bytes, 7);
  TProductInfo with;
  EXPECT_EQ(console.FillProductInfoEx(record, with, &extra), 2);
  TProcessorInfo* rf = with.Processors.GetProcessorInfo(1);
  EXPECT_EQ(rf->VersionMajor, 1);
  EXPECT_EQ(rf->VersionMinor, 7);
  EXPECT_EQ(rf->VersionBuild, 9);
  EXPECT_EQ(rf->Extra, 0x33);
  EXPECT_EQ(rf->Reserved[0], 0x44);
  ASSERT_EQ(FContext.ReportedVersions.GetCount(), 3);
  EXPECT_TRUE(FContext.ReportedVersions.GetVersion(1)->IsEqualValue(1, 7, 9));
  // Index 2 holds 4.0.0, matching the 4 placed in record[9].
  EXPECT_TRUE(FContext.ReportedVersions.GetVersion(2)->IsEqualValue(4, 0, 0));
}

TEST(FamilyPanelsNetwork, ConsoleTakesTheScansRecordOnTheNetworkConnection) {
  auto oldSink = platform::SetDebugSink([](std::string_view) {});
  TPanelDevice device;
  TConnectionManager manager;
  ASSERT_EQ(GCon, &manager);
  TFakeNetwork network(device, manager);
  manager.SetConnection(&network);
  TTQ8436 console;
  console.FProductInfos.Add(std::make_unique<TProductInfo>());
  // Bytes 18, 19 and 20 of the identify record carry the bootloader version, here 2.6.7. Connect
  // must take it from this stored record, which the empty request list below confirms.
  console.FDetect->FCommand[18] = 2;
  console.FDetect->FCommand[19] = 6;
  console.FDetect->FCommand[20] = 7;
  EXPECT_EQ(console.Connect(), 2);
  EXPECT_TRUE(device.Requests.empty());
  EXPECT_TRUE(console.FBootVersion.IsEqualValue(2, 6, 7));
  // Detached before the locals go out of scope, because network is destroyed ahead of manager.
  manager.SetConnection(nullptr);
  platform::SetDebugSink(oldSink);
}

// ---- BREVAN ----------------------------------------------------------------------

TEST_F(FamilyPanels, BV28OldBootloadersAreServedAs205) {
  struct Row {
    std::array<uint8_t, 3> reported;
    uint8_t result;
    const char* className;
    // The version the panel holds after Connect, which differs from the reported one where an old
    // bootloader is mapped.
    TVersion boot;
  };
  // Reported 1.0, 1.3 and 1.4 become 2.5.0. 1.5.0 is the edge: it is refused with 3, keeps its own
  // number and gets no bootloader object. 2.6.1 passes through unchanged.
  const Row rows[] = {{{1, 3, 0}, 2, "TBoot_2_05_000", TVersion(2, 5, 0)},
                      {{1, 0, 0}, 2, "TBoot_2_05_000", TVersion(2, 5, 0)},
                      {{1, 4, 0}, 2, "TBoot_2_05_000", TVersion(2, 5, 0)},
                      {{1, 5, 0}, 3, nullptr, TVersion(1, 5, 0)},
                      {{2, 6, 1}, 2, "TBoot_2_06_000", TVersion(2, 6, 1)}};
  for (const Row& row : rows) {
    FDevice.Identity.BootVersion = row.reported;
    TBV28 panel;
    panel.FContext = &FContext;
    panel.FProductInfos.Add(std::make_unique<TProductInfo>());
    EXPECT_EQ(panel.Connect(), row.result);
    EXPECT_TRUE(panel.FBootVersion.IsEqual(row.boot)) << panel.FBootVersion.DecimalText().str();
    if (row.className)
      EXPECT_STREQ(panel.FProgramming->ClassName(), row.className);
    else
      EXPECT_EQ(panel.FProgramming, nullptr);
  }
}

TEST_F(FamilyPanels, BV28BootWaitIsTheSameInEveryTask) {
  for (uint8_t medium : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(int(medium));
    FConnection.FParameters.Medium = medium;
    // Medium and connection type are set together so that they describe the same link: 0 is
    // serial, 1 goes with IP.
    FConnection.FConnectionType = medium == 0 ? ctSerial : ctIP;
    TBV28 panel;
    panel.FContext = &FContext;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00A10001";
    info->SerialFormat = 1;
    panel.FProductInfos.Add(std::move(info));
    panel.FParts.GetPart(0)->FEncryptionID = 0xA6;
    // The part and the simulated bootloader are given the same encryption code, as a matching file
    // and panel would have.
    FDevice.Boot.EncryptionCode = 0xA6;
    // The same panel object runs five tasks in a row, so a wait that were added to instead of set
    // would grow from one erase to the next and be caught.
    for (int task = 1; task <= 5; ++task) {
      // Each task makes its bootloader object anew; the erase carries the wait.
      panel.FProgramming = CreateBootProg(panel, 2, 5, 0);
      panel.FState.FBusy = true;
      ASSERT_EQ(panel.Format(0, 0, 0), 2) << task;
      // Fatal on purpose: the next check indexes byte 14, which needs the full frame.
      ASSERT_EQ(FDevice.Boot.LastErase.size(), 17u);
      // Byte 14 of the erase frame is the boot wait: 10 on the serial medium, 20 on the other.
      EXPECT_EQ(FDevice.Boot.LastErase[14], medium == 0 ? 10 : 20) << task;
    }
  }
}

TEST_F(FamilyPanels, BV28Frames) {
  const std::vector<uint8_t> shortFrame = {0xA5, 0x05, 0x00, 0x00, 0xAA};
  for (uint8_t type : {ctSerial, ctIP}) {
    SCOPED_TRACE(int(type));
    FConnection.FConnectionType = type;
    FConnection.Frames.clear();
    TWaitless<TBV28> panel;
    Arm(panel);
    EXPECT_EQ(panel.EnterProgramming(1, 0, 0), 2);
    EXPECT_EQ(panel.Initialize(0, 0, 0), 2);
    // Initialize of part 0 asks the connection in any case (a serial one does nothing).
    ASSERT_EQ(FConnection.Frames.size(), type == ctSerial ? 1u : 2u);
    // Only the IP connection gets a frame from EnterProgramming, so there the Initialize frame is
    // the second one; on serial it is the first and only one.
    if (type != ctSerial) {
      EXPECT_EQ(FConnection.Frames[0].Bytes, panelframes::Frame50());
    }
    EXPECT_EQ(FConnection.Frames.back().Bytes, shortFrame);
    // After the defaults, EnterProgramming forwards without a frame and ValidateFormat still forwards.
    panel.FState.FSkipSteps = 1;
    FConnection.Frames.clear();
    // FCalls also holds the calls made before FSkipSteps was set, so it is emptied together with
    // the frames.
    FCalls.clear();
    EXPECT_EQ(panel.EnterProgramming(1, 0, 0), 2);
    EXPECT_EQ(panel.ValidateFormat(1, 0, 0), 2);
    EXPECT_EQ(panel.Format(1, 0, 0), 2);
    EXPECT_EQ(panel.ExitProgramming(1, 0, 0), 2);
    EXPECT_TRUE(FConnection.Frames.empty());
    // Format and ExitProgramming of part 1 report 2 but are missing from the log: with FSkipSteps
    // set they succeed without reaching the bootloader object.
    EXPECT_EQ(FCalls, (std::vector<std::string>{"Enter 1/0", "ValidateFormat 1/0"}));
  }
  // The LUMORA variants pause 1000 ms before programming.
  TWaitless<TLW8213> lumora;
  Arm(lumora);
  EXPECT_EQ(lumora.Programming(0, 0, 0), 2);
  // TWaitless notes each wait as a pair of milliseconds and flag, so the exact comparison also
  // rules out additional waits.
  EXPECT_EQ(lumora.Waits, (std::vector<std::pair<int32_t, bool>>{{1000, false}}));
  TWaitless<TBV28> panel;
  Arm(panel);
  EXPECT_EQ(panel.FinishUpdate(), 2);
  EXPECT_EQ(panel.Waits, (std::vector<std::pair<int32_t, bool>>{{4000, true}}));
}

// ---- SOVRA -----------------------------------------------------------------------

class SovraNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    ASSERT_EQ(GCon, &FManager);
    FManager.SetConnection(&FNetwork);
    FNetwork.FParameters.LoginName = "site";
    FNetwork.FParameters.LoginPassword = "secret";
    FDevice.Boot.EncryptionCode = 0xA6;
    // The simulated bootloader announces this erase time; the tests below expect it back as a wait
    // of 3 * 1000 = 3000 ms.
    FDevice.Boot.EraseTime = 3;
  }
  void TearDown() override {
    FManager.SetConnection(nullptr);
    platform::SetDebugSink(FOldSink);
  }
  // The flag goes into byte 8 of the detection record and decides the path of Format: 1 means the
  // application is running and two erase phases follow, 0 means the bootloader is already active
  // and one is enough. Byte 26 is expected later as the check byte.
  void Prepare(TWaitless<TSovra>& sovra, uint8_t appFlag) {
    sovra.FContext = &FContext;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00A10001";
    info->SerialFormat = 1;
    sovra.FProductInfos.Add(std::move(info));
    sovra.FParts.GetPart(0)->FEncryptionID = 0xA6;
    sovra.FDetect->FCommand[8] = appFlag;
    sovra.FDetect->FCommand[26] = 0x77;
    sovra.FProgramming = CreateBootProg(sovra, 2, 5, 0);
    sovra.FState.FBusy = true;
  }

  TPanelDevice FDevice;
  TConnectionManager FManager;
  TFakeNetwork FNetwork{FDevice, FManager};
  TProductContext FContext;
  platform::TDebugSink FOldSink;
};

TEST_F(SovraNetwork, TheApplicationThenTheBootloaderIsErased) {
  TWaitless<TSovra> sovra;
  Prepare(sovra, 1);
  EXPECT_EQ(sovra.Format(0, 0, 0), 2);
  // The first erase goes out as a module frame to the application, the second without it to the
  // bootloader. The abort between them blocks the connection, so had it not been cleared before
  // the second erase, the last event would end in "refused".
  EXPECT_EQ(FNetwork.Events, (std::vector<std::string>{"txrx 30 module=1 reply=1", "abort", "reconnect option=0",
                                                       "txrx 30 module=0 reply=1"}));
  // 1000 ms pass between the phases; the 3000 ms come from the bootloader's erase time after the
  // second erase.
  EXPECT_EQ(sovra.Waits, (std::vector<std::pair<int32_t, bool>>{{1000, false}, {3000, true}}));
  EXPECT_EQ(sovra.FState.FEraseTime, 0);
  EXPECT_EQ(sovra.FProgramming->FCheckByte, 0x77);
  // The connection takes jobs again after the phases.
  EXPECT_EQ(FNetwork.FStopping.load(), 0);
}

TEST_F(SovraNetwork, APanelInItsBootloaderGetsOnlyTheSecondPhase) {
  TWaitless<TSovra> sovra;
  Prepare(sovra, 0);
  EXPECT_EQ(sovra.Format(0, 0, 0), 2);
  // With no application to leave, neither the abort nor the reconnect takes place.
  EXPECT_EQ(FNetwork.Events, std::vector<std::string>{"txrx 30 module=0 reply=1"});
  EXPECT_EQ(sovra.Waits, (std::vector<std::pair<int32_t, bool>>{{3000, true}}));
}

TEST_F(SovraNetwork, AFailureInThePhaseTwoIsAFailure) {
  TWaitless<TSovra> sovra;
  Prepare(sovra, 1);
  // The application takes the erase; the bootloader refuses it.
  FNetwork.OnAbort = [this] { FDevice.Boot.EraseStatus = 133; };
  // The hook sets the refusal during the abort, after the first erase was accepted. Success in
  // phase one therefore must not hide the error: status 133 from the bootloader comes out as 46.
  EXPECT_EQ(sovra.Format(0, 0, 0), 46);
  EXPECT_EQ(FNetwork.Events, (std::vector<std::string>{"txrx 30 module=1 reply=1", "abort", "reconnect option=0",
                                                       "txrx 30 module=0 reply=1"}));
  // No erase wait after the refusal.
  EXPECT_EQ(sovra.Waits, (std::vector<std::pair<int32_t, bool>>{{1000, false}}));
}

TEST_F(SovraNetwork, ConnectRoutesAndLogOut) {
  FDevice.Identity.BootVersion = {2, 5, 180};
  // The network service refuses the connection request: log-on route.
  {
    FNetwork.Events.clear();
    FNetwork.ConnectResult = 140;
    // On this route the version is read from the connection's own record: 2.5.180 is reported and
    // served as 2.5.0.
    FNetwork.FCommand[18] = 2;
    FNetwork.FCommand[19] = 5;
    FNetwork.FCommand[20] = 180;
    TWaitless<TSovra> sovra;
    sovra.FContext = &FContext;
    sovra.FProductInfos.Add(std::make_unique<TProductInfo>());
    EXPECT_EQ(sovra.Connect(), 2);
    EXPECT_EQ(sovra.FLoggedIn, 1);
    EXPECT_TRUE(sovra.FBootVersion.IsEqualValue(2, 5, 0));
    EXPECT_EQ(FNetwork.Events, (std::vector<std::string>{"connect", "login site/secret/1"}));
    // Since Connect logged in, Disconnect has to log out first, while the connection is still
    // open; the two checks below fix that order.
    sovra.Disconnect();
    EXPECT_EQ(FNetwork.Events.back(), "disconnect");
    EXPECT_EQ(FNetwork.Events[FNetwork.Events.size() - 2], "logout");
  }
  // The network route reconnects and identifies; every version is served as 2.5.0.
  {
    FNetwork.Events.clear();
    FNetwork.ConnectResult = resSuccess;
    // Starts at 1 so that the "option=0" in the reconnect event proves Connect reset it.
    FNetwork.FConnectOption = 1;
    FDevice.Identity.BootVersion = {2, 6, 1};
    TWaitless<TSovra> sovra;
    sovra.FContext = &FContext;
    sovra.FProductInfos.Add(std::make_unique<TProductInfo>());
    EXPECT_EQ(sovra.Connect(), 2);
    EXPECT_EQ(sovra.FLoggedIn, 0);
    EXPECT_TRUE(sovra.FBootVersion.IsEqualValue(2, 5, 0));
    ASSERT_GE(FNetwork.Events.size(), 2u);
    EXPECT_EQ(FNetwork.Events[0], "connect");
    EXPECT_EQ(FNetwork.Events[1], "reconnect option=0");
    EXPECT_EQ(FNetwork.FRawRoute, 0);
    FNetwork.Events.clear();
    sovra.Disconnect();
    // No "logout" here: FLoggedIn stayed 0 on this route, so Disconnect only closes the
    // connection.
    EXPECT_EQ(FNetwork.Events, std::vector<std::string>{"disconnect"});
  }
  // A stop before Connect: 3, the entry untouched, nothing sent.
  {
    FNetwork.Events.clear();
    TWaitless<TSovra> sovra;
    sovra.FContext = &FContext;
    sovra.FProductInfos.Add(std::make_unique<TProductInfo>());
    // 9 is an arbitrary mark; finding it unchanged shows that the stopped Connect did not write a
    // result.
    sovra.FProductInfos.Items(0)->Result = 9;
    sovra.FStopping = 1;
    EXPECT_EQ(sovra.Connect(), 3);
    EXPECT_EQ(sovra.FProductInfos.Items(0)->Result, 9);
    EXPECT_TRUE(FNetwork.Events.empty());
  }
}

// A BV28 reporting bootloader 1.03.000, updated end to end over a pty with
// the 2.05.000 protocol.
TEST(FamilyPanelsUpdate, BV28WithAnOldBootloaderIsProgrammedWithThe205Protocol) {
  // One port number for both ends: the simulated pty is created under it and the connection
  // parameters open it.
  constexpr int kCom = 63;
  auto oldSink = platform::SetDebugSink([](std::string_view) {});
  platform::TTimeScaleGuard scale(10);
  std::string pattern = (std::filesystem::temp_directory_path() / "o17panelXXXXXX").string();
  // mkdtemp replaces the X characters in place, which is why pattern is a writable string.
  const std::filesystem::path folder = mkdtemp(pattern.data());
  // The program folder is static and shared by all products in the process, so it is reset at the
  // end of the test.
  TProduct::SetProgramFolder(folder.string());
  RegisterSerialConnection();
  sim::TPtyPort pty(kCom);
  sim::TDirectPanelDevice panel;
  panel.Identity.Family = 0xAB;
  panel.Identity.Product = 0x31;
  panel.Identity.AppFlag = 0;
  panel.Identity.BootVersion = {1, 3, 0};
  TConnectionManager manager;
  ASSERT_EQ(GCon, &manager);
  TComParameters params;
  params.Medium = mdSerial;
  params.Port = kCom;
  params.BaudRate = 9600;
  params.DataBits = 8;
  params.Parity = 'N';
  params.StopBits = 0;
  ASSERT_EQ(manager.OpenConnection(params), resSuccess);
  panel.Start(pty);
  TProductContext context;
  // The list fixes the order of the whole task; validate appears twice, and "success" has to be
  // the last entry.
  EXPECT_EQ(ProgramPartZero([] { return new TBV28; }, folder, context),
            (std::vector<std::string>{"load", "version", "format", "initialize", "programming", "validate", "validate",
                                      "success"}));
  {
    // The device keeps running until Stop below, so its flash and counters are read under its
    // lock.
    std::lock_guard<std::mutex> g(panel.Lock);
    const auto& flash = panel.Boot.PartFlash[0];
    ASSERT_EQ(flash.size(), 1024u);
    // The size check alone could pass with blocks written at wrong addresses; comparing each
    // address with its expected byte rules that out.
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(flash.at(uint32_t(i)), PartZeroByte(i)) << i;
    EXPECT_EQ(panel.Boot.BadFrames, 0);
    // The 17-byte erase of the 2.2 family, with the panel's boot wait.
    ASSERT_EQ(panel.Boot.LastErase.size(), 17u);
    // The same serial boot wait as in the erase test above, this time through a real serial
    // connection and a full task.
    EXPECT_EQ(panel.Boot.LastErase[14], 10);
  }
  // The device stops first, then the connection closes, and only then is the folder removed. The
  // error code overload keeps a failed removal from throwing out of the test.
  panel.Stop();
  manager.CloseConnection(true, 10000);
  TProduct::SetProgramFolder({});
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  platform::SetDebugSink(oldSink);
}

}  // namespace
}  // namespace ostrel
