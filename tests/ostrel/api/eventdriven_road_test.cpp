// The event-driven log-in and file transfer over the real libNetmoor.so: a
// newer device (event-driven frames, address assignment, the identification
// of its panel, its file store and boot loader, all simulated from the wire
// formats) takes the files the update file carried for it, "firmware.bin"
// first, then the boot-update request. Each case runs on both roads: the
// device on a pty, and the device behind an NK730 module on loopback TCP
// (the module's packets carrying the families' bytes, log-on, keep-alive and
// boot-update request to the module).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cn_connection.h"
#include "keypad_rig.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/library.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "ostrel/api/update.h"
#include "ostrel/firmware/cuf.h"
#include "ostrel/products/communicators.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "sim/eventdriven_device.h"
#include "sim/eventdriven_files.h"
#include "sim/nk730_module.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using namespace ostrel::test;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 47;
constexpr const char* kModulePassword = "5150";

enum class TRoute { Serial, NK730 };

// A device file with a version-2 header of one entry (26 bytes) and version v.
Bytes BinImage(size_t size, uint8_t seed, uint8_t v) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
  b[4] = 2;
  b[5] = 0;
  b[6] = 1;
  b[8] = v;
  b[9] = 0;
  b[10] = 1;
  return b;
}

void AddBinPart(TProduct& product, const std::string& name, const Bytes& content) {
  auto part = std::make_unique<TPart>();
  part->FPartType = 0xF0;
  auto area = std::make_unique<TAreaFirmware>();
  area->SetSize(int32_t(1 + name.size() + content.size()));
  area->SetMemory(0, uint8_t(name.size()));
  for (size_t i = 0; i < name.size(); ++i) area->SetMemory(int32_t(1 + i), uint8_t(name[i]));
  for (size_t i = 0; i < content.size(); ++i) area->SetMemory(int32_t(1 + name.size() + i), content[i]);
  part->Add(std::move(area));
  product.FParts.Add(std::move(part));
}

class EventDrivenRoadRig : public ::testing::Test {
 protected:
  virtual TRoute Route() const = 0;
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view line) {
      if (std::getenv("KESTREL_ROAD_TRACE")) fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    });
    FFolder = fs::temp_directory_path() / ("kestrel_road_" + std::to_string(::getpid()));
    fs::remove_all(FFolder);
    fs::create_directories(FFolder);
    TProduct::SetProgramFolder(FFolder.string());
    TConnectionCN::SetLibraryFileForTesting(NETMOOR_LIBRARY_PATH);
    OstrelLibraryLoad();
    FHost = platform::AllocateHWnd([this](platform::TMessage& m) {
      m.Result = 0;
      // The task's end: its entries' results are read while it is told, as a
      // host reads them (a stopped task's product is gone afterwards).
      std::vector<uint8_t> results;
      if (m.Msg == WM_PROG_SUCCESS || m.Msg == WM_PROG_STOPPED || m.Msg == WM_PROG_RESULT)
        if (TProductInfoList* list = UpdateProgGetResultRef())
          for (int32_t i = 0; i < list->Count(); ++i) results.push_back(list->Items(i)->Result);
      std::lock_guard g(FNotesLock);
      FNotes.emplace_back(m.Msg, m.WParam);
      if (!results.empty()) FProgResults = results;
    });
    UpdateInitialize(FHost);
    sim::TDeviceIdentity identity;
    identity.Family = FFamily;
    identity.Product = FProduct;
    sim::InstallFileStore(FDevice, FFiles, identity, [this](const Bytes& request) {
      if (request.empty()) return;
      if (request[0] != 0x00) {
        ++FFileRequests;
        std::lock_guard g(FWritesLock);
        FRequests.push_back(request);
      }
      if (request[0] != 0x04) return;
      std::function<void()> onWrite;
      {
        std::lock_guard g(FWritesLock);
        FWritePackets.push_back(request.size());
        ++FWrites;
        onWrite = FOnWrite;
      }
      if (onWrite) onWrite();
    });
    if (Route() == TRoute::Serial) {
      FPty = std::make_unique<sim::TPtyPort>(kCom);
      FServer = std::thread([this] { FDevice.Serve(*FPty); });
    } else {
      FModule.Password = kModulePassword;
      FModule.Panel = sim::TNK730ModuleSim::EventDrivenPanel(FDevice);
      FModule.BootUpdate = sim::TNK730ModuleSim::EventDrivenBootUpdate(FDevice);
      FModule.Start();
    }
  }
  void TearDown() override {
    if (GCon) GCon->CloseConnection(true, 1000);
    // The device stops before its line goes.
    FDevice.StopServing = true;
    if (FServer.joinable()) FServer.join();
    if (FPty) FPty->Close();
    FModule.Stop();
    OstrelLibraryUnload();
    platform::DeallocateHWnd(FHost);
    FPty.reset();
    TConnectionCN::SetLibraryFileForTesting("");
    TProduct::ClearBinFiles();
    TProduct::SetProgramFolder({});
    fs::remove_all(FFolder);
    platform::SetDebugSink(FOldSink);
  }
  // The update file's bin files, extracted where the road looks for them.
  void Extract(const std::vector<std::pair<std::string, Bytes>>& files) {
    TW358_NEWLCD product;
    for (const auto& [name, data] : files) AddBinPart(product, name, data);
    TProduct::ClearBinFiles();
    ASSERT_TRUE(product.ExtractBinFiles(TProduct::BinFilesFolder()));
  }
  // The exported log-in from a serial connection to the pty; over the
  // module, the road of the network-library connection over TCP (the
  // exported log-in goes over UDP, the connection's default).
  bool LogIn() {
    if (Route() == TRoute::NK730) {
      TConnectionCN* cn = MakeRoad();
      return cn && cn->Login("", "", 0) == 2;
    }
    GCon->SwitchSlot();
    TConnection* serial = GCon->CreateConnection(mdSerial);
    EXPECT_NE(serial, nullptr);
    if (!serial) return false;
    GCon->SetConnection(serial);
    serial->FParameters.Assign(SerialParameters(kCom));
    serial->FParameters.BaudRate = 115200;
    OstrelShortString user, password;
    return UpdateLoginUnified(&user, &password, 0);
  }
  // The network-library connection in unified mode to the device's road.
  TConnectionCN* MakeRoad() {
    TConnectionCN* cn = NewModuleConnection(mdIP1, FModule.Port());
    EXPECT_NE(cn, nullptr);
    if (!cn) return nullptr;
    if (Route() == TRoute::Serial) {
      cn->FParameters.Assign(SerialParameters(kCom));
    } else {
      cn->FParameters.Password = kModulePassword;
      cn->FUseUDP = false;
    }
    cn->FUnifiedMode = 1;
    return cn;
  }
  // The device goes off the line.
  void DeviceGoes() {
    if (FPty)
      FPty->Close();
    else
      FModule.CloseConnections();
  }
  // What the device does on each write packet (under the device's lock).
  void OnWrite(std::function<void()> f) {
    std::lock_guard g(FWritesLock);
    FOnWrite = std::move(f);
  }
  TConnectionCN* Road() { return dynamic_cast<TConnectionCN*>(GCon->GetConnection()); }
  // An update file for the event-driven communicator (family 0xA3, product
  // 123) whose "firmware.bin" (its header and the firmware) is `image`.
  std::string WriteUpdateFile(const Bytes& image) {
    TVRG791 product;
    TPart* part = product.FParts.GetPart(0);
    part->FSelected = true;
    TArea* area = part->GetArea(0);
    area->SetSize(int32_t(image.size() - 26));
    for (size_t i = 26; i < image.size(); ++i) area->SetMemory(int32_t(i - 26), image[i]);
    area->Empty = 0;
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(image[8], image[9], image[10]);
    writer.ProductIds.Add(std::make_unique<TProductID>(123, 0xA3, TVersion(0, 0, 0)));
    const std::string path = (FFolder / "communicator.cuf").string();
    EXPECT_TRUE(writer.WriteFile(path, product));
    return path;
  }
  // The product task ended: the host was told of its success, its stop or its failure.
  bool TaskEnded() {
    return !Noted(WM_PROG_SUCCESS).empty() || !Noted(WM_PROG_STOPPED).empty() || !Noted(WM_PROG_RESULT).empty();
  }
  std::vector<platform::WPARAM> Noted(platform::UINT msg) {
    platform::ProcessMessages();
    std::lock_guard g(FNotesLock);
    std::vector<platform::WPARAM> out;
    for (const auto& [m, w] : FNotes)
      if (m == msg) out.push_back(w);
    return out;
  }
  // Whether any file request but the list carried the name's characters.
  bool AskedFor(const std::string& name) {
    std::lock_guard g(FWritesLock);
    for (const Bytes& r : FRequests)
      if (std::search(r.begin(), r.end(), name.begin(), name.end()) != r.end()) return true;
    return false;
  }
  // Names of the files in the order their first write packet came.
  std::vector<size_t> WritePackets() {
    std::lock_guard g(FWritesLock);
    return FWritePackets;
  }

  platform::TTimeScaleGuard FScale{20};
  fs::path FFolder;
  sim::TEventDrivenDevice FDevice;
  sim::TFileDevice FFiles;
  std::unique_ptr<sim::TPtyPort> FPty;
  std::thread FServer;
  sim::TNK730ModuleSim FModule;
  std::mutex FWritesLock;
  std::vector<size_t> FWritePackets;
  std::vector<Bytes> FRequests;  // every file request but the list
  std::atomic<int> FWrites{0};
  std::atomic<int> FFileRequests{0};  // every file request but the list
  uint8_t FFamily = 171;
  uint8_t FProduct = 123;  // its boot-update request names "firmware.bin"
  std::function<void()> FOnWrite;
  platform::HWND FHost = 0;
  std::mutex FNotesLock;
  std::vector<std::pair<platform::UINT, platform::WPARAM>> FNotes;
  std::vector<uint8_t> FProgResults;  // the entries' results as the task's end told them
  platform::TDebugSink FOldSink;
};

class EventDrivenRoad : public EventDrivenRoadRig, public ::testing::WithParamInterface<TRoute> {
 protected:
  TRoute Route() const override { return GetParam(); }
};

// The cases of one road only.
template <TRoute R>
class EventDrivenRoadOn : public EventDrivenRoadRig {
 protected:
  TRoute Route() const override { return R; }
};

std::string RouteName(TRoute route) { return route == TRoute::Serial ? "Serial" : "NK730"; }

TEST_P(EventDrivenRoad, EveryFileOfTheUpdateGoesWholeFirmwareFirstThenTheBootRequest) {
  const Bytes firmware = BinImage(5000, 1, 7);
  const Bytes config = BinImage(700, 9, 3);
  Extract({{"panel.cfg", config}, {"firmware.bin", firmware}});
  // The device lists both (the configuration first), the older versions.
  FFiles.PutFile("panel.cfg", BinImage(40, 2, 1));
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  ASSERT_TRUE(LogIn());
  TConnectionCN* cn = Road();
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(cn->FMaxPacketSize, 1188);
  EXPECT_EQ(FFiles.FileData("firmware.bin"), firmware);
  EXPECT_EQ(FFiles.FileData("panel.cfg"), config);
  EXPECT_EQ(FFiles.OpenHandles(), 0);
  // Write packets: command, transaction, handle (2), address (4), length (2),
  // total (4), header (4), then at most the assigned size of data.
  const std::vector<size_t> packets = WritePackets();
  ASSERT_EQ(packets.size(), 5u + 1u);
  for (size_t n : packets) EXPECT_LE(n, 18u + 1188u);
  EXPECT_EQ(packets[0], 18u + 1188u);
  // The versions read from the headers of both sides.
  TFileTransferInfo* fw = cn->FFiles.FindByName("FIRMWARE.BIN");
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(cn->FFiles.Items(0).FileName, "firmware.bin");
  EXPECT_EQ(fw->PanelVersion.Major(), 1);
  EXPECT_EQ(fw->LocalVersion.Major(), 7);
  EXPECT_TRUE(fw->Sent);
  // One boot-update request with bin type 0xB9 and a 10 s reset time-out.
  const auto boots = FFiles.BootUpdates();
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_EQ(boots[0][12], 0xB9);
  EXPECT_EQ(boots[0][14], 10);
  // 6040 gives each file's packet total (open, writes, close); 6042 counts.
  const auto totals = Noted(WM_PROG_INITIALIZE);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0], 5u + 2u);
  EXPECT_EQ(totals[1], 1u + 2u);
  EXPECT_FALSE(Noted(WM_PROG_PROGRAMMING).empty());
}

// A device file list naming a path out of the folder, or a file the update
// did not carry (though one of that name lies in the folder): the name is
// skipped, nothing of it read or sent; the update's own file is written and
// the boot-update request still follows.
class EventDrivenRoadSkip : public EventDrivenRoadRig,
                            public ::testing::WithParamInterface<std::tuple<TRoute, const char*>> {
 protected:
  TRoute Route() const override { return std::get<0>(GetParam()); }
};

TEST_P(EventDrivenRoadSkip, ANameTheUpdateDidNotCarryIsSkippedAndTheBootRequestFollows) {
  const std::string name = std::get<1>(GetParam());
  const Bytes firmware = BinImage(2000, 1, 7);
  Extract({{"firmware.bin", firmware}});
  { std::ofstream(FFolder / "CUF" / "secret") << "not for the device"; }
  { std::ofstream(TProduct::BinFilesFolder() + "other.bin") << "left over"; }
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  FFiles.PutFile(name, BinImage(30, 2, 1));
  EXPECT_TRUE(LogIn());
  TConnectionCN* cn = Road();
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(cn->FSkippedFileName, name);
  EXPECT_EQ(FFiles.FileData("firmware.bin"), firmware);
  EXPECT_EQ(FFiles.FileData(name), BinImage(30, 2, 1));
  EXPECT_FALSE(AskedFor(name));
  TFileTransferInfo* skipped = cn->FFiles.FindByName(name);
  ASSERT_NE(skipped, nullptr);
  EXPECT_FALSE(skipped->Selected);
  EXPECT_FALSE(skipped->Sent);
  EXPECT_TRUE(cn->FFiles.FindByName("firmware.bin")->Sent);
  EXPECT_EQ(FFiles.BootUpdates().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, EventDrivenRoadSkip,
                         ::testing::Combine(::testing::Values(TRoute::Serial, TRoute::NK730),
                                            ::testing::Values("../secret", "other.bin")),
                         [](const auto& info) {
                           return RouteName(std::get<0>(info.param)) +
                                  (std::get<1>(info.param)[0] == '.' ? "_Parent" : "_NotCarried");
                         });

// A device that lists none of the update's files (a name the update did
// not carry, one out of the folder): each is skipped, so nothing of the
// update reaches the device. That is a failure, and the device is not asked
// to boot into what it already has.
TEST_P(EventDrivenRoad, ADeviceListingNoneOfTheUpdatesFilesFailsWithNoBootRequest) {
  Extract({{"firmware.bin", BinImage(2000, 1, 7)}});
  { std::ofstream(FFolder / "CUF" / "secret") << "not for the device"; }
  { std::ofstream(TProduct::BinFilesFolder() + "other.bin") << "left over"; }
  FFiles.PutFile("other.bin", BinImage(30, 2, 1));
  FFiles.PutFile("../secret", BinImage(30, 4, 1));
  EXPECT_FALSE(LogIn());
  EXPECT_EQ(FWrites.load(), 0);
  EXPECT_FALSE(AskedFor("other.bin"));
  EXPECT_FALSE(AskedFor("secret"));
  EXPECT_TRUE(FFiles.BootUpdates().empty());
  EXPECT_EQ(FFiles.FileData("other.bin"), BinImage(30, 2, 1));
}

// A file list that ends before its announced count of entries (an answer
// cut short) fails the road: nothing is read or written and no boot-update
// request follows, whether some entries came whole or none did.
TEST_P(EventDrivenRoad, AFileListCutShortFailsTheRoadWithNothingWritten) {
  Extract({{"firmware.bin", BinImage(2000, 1, 7)}, {"panel.cfg", BinImage(500, 2, 2)}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  FFiles.PutFile("panel.cfg", BinImage(64, 4, 1));
  // The entries: "firmware.bin" (33 bytes), then "panel.cfg" (30 bytes).
  for (size_t cut : {size_t(3), size_t(40)}) {
    SCOPED_TRACE(cut);
    FFiles.CutList(cut);
    EXPECT_FALSE(LogIn());
    EXPECT_EQ(FFileRequests.load(), 0);
    EXPECT_EQ(FWrites.load(), 0);
    EXPECT_EQ(FFiles.FileData("firmware.bin"), BinImage(64, 3, 1));
    EXPECT_EQ(FFiles.FileData("panel.cfg"), BinImage(64, 4, 1));
    EXPECT_TRUE(FFiles.BootUpdates().empty());
    GCon->CloseConnection(true, 1000);
  }
}

// A host's stop while the device holds its answer to the second write
// packet, with the road run by the product task as the update runs it: the
// task ends as stopped (not as a failure), the device gets no further part
// of the file and no boot-update request. The device answers nothing after
// the first packet, so the only way on is the stop.
TEST_P(EventDrivenRoad, AStopBetweenPacketsEndsAsStopped) {
  const Bytes firmware = BinImage(8000, 1, 7);
  const std::string file = WriteUpdateFile(firmware);
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  FFiles.HoldWriteAnswersFrom(2);
  std::atomic<bool> held{false};
  OnWrite([&held, this] {
    if (FWrites.load() == 2) held = true;
  });
  // The connection a scan of the device leaves current.
  ASSERT_NE(MakeRoad(), nullptr);
  TProductInfoList products;
  auto entry = std::make_unique<TProductInfo>();
  entry->FamilyCode = 0xA3;
  entry->ProductCode = 123;
  entry->SerialNumber = "00123456";
  entry->Selected = 1;
  products.Add(std::move(entry));
  ASSERT_EQ(GUpdate->PrepareProduct(file, &products), 2);
  ASSERT_EQ(GUpdate->Slots().WithProduct(
                [&](TProduct* product) -> uint8_t { return product ? product->StartProg(file, &products) : 3; }),
            2);
  ASSERT_TRUE(PumpUntil([&] { return held.load(); }));
  UpdateStop();
  ASSERT_TRUE(PumpUntil([&] { return TaskEnded(); }));
  EXPECT_EQ(Noted(WM_PROG_STOPPED).size(), 1u);
  EXPECT_TRUE(Noted(WM_PROG_RESULT).empty());
  EXPECT_TRUE(Noted(WM_PROG_SUCCESS).empty());
  {
    std::lock_guard g(FNotesLock);
    EXPECT_EQ(FProgResults, std::vector<uint8_t>{6});
  }
  // The held packet is the last one of the file the device saw (a retry of
  // it aside, when the stop comes late): never all of the file.
  const std::vector<size_t> packets = WritePackets();
  ASSERT_GE(packets.size(), 2u);
  for (size_t i = 2; i < packets.size(); ++i) EXPECT_EQ(packets[i], packets[1]) << i;
  EXPECT_TRUE(FFiles.BootUpdates().empty());
  EXPECT_LE(FFiles.FileData("firmware.bin").size(), 2u * 1188u);
}

// A write the device refuses, busy or in error, fails the file: no further
// file and no boot-update request.
TEST_P(EventDrivenRoad, ARefusedWriteFailsTheFileAndNoBootRequestFollows) {
  for (uint8_t refusal : {0x85, 0x89}) {
    SCOPED_TRACE(int(refusal));
    Extract({{"firmware.bin", BinImage(3000, 1, 7)}, {"panel.cfg", BinImage(500, 2, 2)}});
    FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
    FFiles.PutFile("panel.cfg", BinImage(64, 3, 1));
    FFiles.RefuseWrites(refusal);
    EXPECT_FALSE(LogIn());
    EXPECT_EQ(FWrites.exchange(0), 1);
    EXPECT_TRUE(FFiles.BootUpdates().empty());
    GCon->CloseConnection(true, 1000);
  }
}

// A file without a header the device can take is not split: it fails with
// nothing opened or written, and no boot-update request follows.
TEST_P(EventDrivenRoad, AFileTheSplitRefusesFailsWithNothingSent) {
  Bytes headless = BinImage(2000, 1, 7);
  headless[4] = 3;
  Extract({{"firmware.bin", headless}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  EXPECT_FALSE(LogIn());
  EXPECT_EQ(FWrites.load(), 0);
  EXPECT_EQ(FFiles.OpenHandles(), 0);
  EXPECT_EQ(FFiles.FileData("firmware.bin"), BinImage(64, 3, 1));
  EXPECT_TRUE(FFiles.BootUpdates().empty());
}

TEST_P(EventDrivenRoad, TheDeviceClosingMidFileIsAFailure) {
  Extract({{"firmware.bin", BinImage(8000, 1, 7)}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  OnWrite([this] {
    if (FWrites.load() == 3) DeviceGoes();
  });
  EXPECT_FALSE(LogIn());
  EXPECT_TRUE(FFiles.BootUpdates().empty());
}

TEST_P(EventDrivenRoad, ARefusedBootUpdateIsAFailure) {
  Extract({{"firmware.bin", BinImage(1500, 1, 7)}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  FFiles.SetBootResult(0x02);
  EXPECT_FALSE(LogIn());
  EXPECT_EQ(FFiles.BootUpdates().size(), 1u);
  EXPECT_EQ(FFiles.FileData("firmware.bin"), BinImage(1500, 1, 7));
}

INSTANTIATE_TEST_SUITE_P(Routes, EventDrivenRoad, ::testing::Values(TRoute::Serial, TRoute::NK730),
                         [](const auto& info) { return RouteName(info.param); });

// A write answer lost on the line (its checksum broken) leaves the write to
// its retry: the same packet goes again before the next one, and the file
// arrives whole.
using EventDrivenSerialRoad = EventDrivenRoadOn<TRoute::Serial>;

TEST_F(EventDrivenSerialRoad, AWriteAnswerWithABadChecksumIsRetriedAndTheFileArrivesWhole) {
  const Bytes firmware = BinImage(5000, 1, 7);
  Extract({{"firmware.bin", firmware}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  OnWrite([this] {
    if (FWrites.load() == 2) FDevice.CorruptNextChecksum = true;
  });
  EXPECT_TRUE(LogIn());
  EXPECT_EQ(FFiles.FileData("firmware.bin"), firmware);
  // Five packets and the second once more.
  const std::vector<size_t> packets = WritePackets();
  ASSERT_EQ(packets.size(), 6u);
  EXPECT_EQ(packets[1], packets[2]);
  EXPECT_EQ(FFiles.BootUpdates().size(), 1u);
}

// A serial port that does not open ends the road at once with the port's
// own failure: no address request waits out its time-out, nothing reaches
// the device.
TEST_F(EventDrivenSerialRoad, APortThatDoesNotOpenEndsTheRoadWithItsOwnFailure) {
  Extract({{"firmware.bin", BinImage(1500, 1, 7)}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  TConnectionCN* cn = MakeRoad();
  ASSERT_NE(cn, nullptr);
  cn->FParameters.Port = kCom + 1;  // no port of that number
  EXPECT_EQ(cn->Login("", "", 0), 16);
  EXPECT_FALSE(cn->FConnected.load());
  EXPECT_EQ(FFileRequests.load(), 0);
  EXPECT_TRUE(FFiles.BootUpdates().empty());
}

// The exported log-in from an IP-module connection: the network-library
// connection that replaces it takes the module over UDP (its default), and
// the device gets its files the same way.
using EventDrivenModuleRoad = EventDrivenRoadOn<TRoute::NK730>;

TEST_F(EventDrivenModuleRoad, TheExportedLogInGoesThroughTheModuleOverUdp) {
  const Bytes firmware = BinImage(3000, 1, 7);
  Extract({{"firmware.bin", firmware}});
  FFiles.PutFile("firmware.bin", BinImage(64, 3, 1));
  // The module's connection, replaced by the log-in.
  TConnection* module = NewModuleConnection(mdIP1, FModule.Port());
  ASSERT_NE(module, nullptr);
  module->FParameters.Password = kModulePassword;
  OstrelShortString user, password;
  EXPECT_TRUE(UpdateLoginUnified(&user, &password, 0));
  EXPECT_EQ(FFiles.FileData("firmware.bin"), firmware);
  EXPECT_EQ(FFiles.BootUpdates().size(), 1u);
  for (size_t n : WritePackets()) EXPECT_LE(n, 18u + 1188u);
}

}  // namespace
}  // namespace ostrel
