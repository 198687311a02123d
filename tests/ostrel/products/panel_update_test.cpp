// A direct panel updated end to end over the serial connection to the panel
// simulator on a pseudo-terminal: the processors through the bootloader,
// then the default values through the panel's upload protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/panels.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/direct_panel.h"
#include "sim/pty.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
constexpr int kCom = 61;
constexpr uint32_t kVersionLocation = 0x0100;
constexpr uint32_t kDefaultsAt = 0x0400;
constexpr int32_t kDefaults = 40;

uint8_t ImageByte(int32_t part, int32_t i) { return uint8_t(i * 7 + 3 + part * 31); }

struct TRecorder {
  std::mutex Lock;
  std::vector<std::string> Events;
  std::vector<std::pair<int32_t, int32_t>> FormatParts;

  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(Lock);
    if (e == "programming" && !Events.empty() && Events.back() == "programming") return;
    Events.push_back(e);
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> g(Lock);
    return Events;
  }
  bool Ended() {
    auto ev = Snapshot();
    return !ev.empty() && (ev.back() == "success" || ev.back() == "stopped" || ev.back().rfind("failure", 0) == 0);
  }
};

class PanelUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    std::string pattern = (fs::temp_directory_path() / "o10panelXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    TProduct::SetProgramFolder(FFolder.string());
    RegisterSerialConnection();
    ASSERT_EQ(GCon, &FManager);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    params.LoginPassword = "1234";
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    {
      std::lock_guard<std::mutex> g(FPanel.Lock);
      FPanel.Memory.PcPassword = 0x1234;
      FPanel.Memory.Version = {3, 1, 0};
      for (uint32_t i = 0; i < 3; ++i) FPanel.Memory.Memory[kVersionLocation + i] = 0;
    }
    FPanel.Start(FPty);
  }
  void TearDown() override {
    FPanel.Stop();
    FManager.CloseConnection(true, 10000);
    TProduct::SetProgramFolder({});
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }

  static void FirmwareArea(TPart* part, int32_t index, int32_t size) {
    part->FSelected = true;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0;
    part->FStructure.FEndAddress = uint32_t(size) - 1;
    part->FStructure.FVersion.SetValue(4, 0, uint8_t(index));
    part->Clear();
    auto area = std::make_unique<TAreaFirmware>();
    area->StartAddress = 0;
    area->EndAddress = uint32_t(size) - 1;
    area->SetSize(size);
    for (int32_t i = 0; i < size; ++i) area->SetMemory(i, ImageByte(index, i));
    area->Empty = 0;
    part->Add(std::move(area));
  }

  static void DefaultsArea(TPart* part) {
    part->FSelected = true;
    part->Clear();
    auto area = std::make_unique<TAreaDefault>();
    area->Empty = 0;
    area->Defaults.VersionLocation = kVersionLocation;
    auto table = std::make_unique<TDefaultVersion>();
    table->MinVersion.SetValue(3, 0, 0);
    table->MaxVersion.SetValue(3, 255, 255);
    auto fragment = std::make_unique<TDefaultFragment>();
    for (int32_t i = 0; i < kDefaults; ++i) {
      auto item = std::make_unique<TDefaultItem>();
      item->Address = int32_t(kDefaultsAt) + i;
      item->Value = uint8_t(0x80 + i);
      item->Mask = 0xFF;
      fragment->Add(std::move(item));
    }
    table->Add(std::move(fragment));
    area->Defaults.Add(std::move(table));
    part->Add(std::move(area));
  }

  // An update file of the panel written by the project's own writer.
  std::string WriteUpdateFile(uint8_t protocol, bool defaults) {
    TTQ7310 product;
    product.FProtocolId = protocol;
    product.CreatePartList();
    const int32_t processors = protocol == 0 ? 2 : 3;
    for (int32_t i = 0; i < processors; ++i) FirmwareArea(product.FParts.GetPart(i), i, i == 0 ? 512 : 256);
    TPart* eeprom = product.FParts.GetPart(processors);
    if (defaults) DefaultsArea(eeprom);
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(3, 1, 0);
    writer.ProductIds.Add(std::make_unique<TProductID>(0x24, 0xA5, TVersion(0, 0, 0)));
    const std::string path = (FFolder / "panel.cuf").string();
    EXPECT_TRUE(writer.WriteFile(path, product));
    return path;
  }

  // Starts the task on a new panel; the host selects the given processor entries.
  TProduct* Start(const std::string& file, TRecorder& rec, std::vector<int32_t> selected) {
    auto* product = new TTQ7310;
    product->FContext = &FContext;
    product->OnLoad = [&rec] { rec.Add("load"); };
    product->OnVersion = [this, &rec, selected](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
      rec.Add("version");
      TProcessorInfoList& cpus = infos.Items(0)->Processors;
      for (int32_t j = 0; j < cpus.Count(); ++j) cpus.Items(j)->Update() = 0;
      for (int32_t j : selected)
        if (j < cpus.Count()) cpus.Items(j)->Update() = 1;
      FContext.VersionAnswer = 2;
    };
    product->OnFormat = [&rec](TProductInfoList&, int32_t) { rec.Add("format"); };
    product->OnFormatPart = [&rec](int32_t count, int32_t done) {
      std::lock_guard<std::mutex> g(rec.Lock);
      rec.FormatParts.push_back({count, done});
    };
    product->OnInitialize = [&rec](int32_t) { rec.Add("initialize"); };
    product->OnProgramming = [&rec](int32_t) { rec.Add("programming"); };
    product->OnValidateProgramming = [&rec](TProductInfoList&, int32_t) { rec.Add("validate"); };
    product->OnSuccess = [&rec] { rec.Add("success"); };
    product->OnStopped = [&rec] { rec.Add("stopped"); };
    product->OnResult = [&rec](TResultParameters& r) { rec.Add("failure " + std::to_string(r.Result)); };
    product->OnTerminated = [this] { FEnded.Set(); };
    product->Start();
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->Selected = 1;
    info->Processors.Clear();
    for (int i = 0; i < 4; ++i) info->Processors.Add(std::make_unique<TProcessorInfo>());
    infos.Add(std::move(info));
    EXPECT_EQ(product->StartProg(file, &infos), 2);
    return product;
  }

  static bool WaitForEnd(TRecorder& rec) {
    for (int i = 0; i < 12000 && !rec.Ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return rec.Ended();
  }
  void EndThread(TProduct* product) {
    product->SignalTerminate();
    EXPECT_EQ(FEnded.WaitFor(10000), platform::WAIT_OBJECT_0);
  }
  void ExpectImage(int part, int32_t size) {
    std::lock_guard<std::mutex> g(FPanel.Lock);
    const auto& flash = FPanel.Boot.PartFlash[part];
    ASSERT_EQ(flash.size(), size_t(size)) << part;
    for (int32_t i = 0; i < size; ++i) ASSERT_EQ(flash.at(uint32_t(i)), ImageByte(part, i)) << part << " " << i;
  }

  platform::TTimeScaleGuard FScale{10};
  sim::TPtyPort FPty{kCom};
  sim::TDirectPanelDevice FPanel;
  TConnectionManager FManager;
  TProductContext FContext;
  platform::TEvent FEnded{true, false};
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(PanelUpdate, ProcessorsThroughTheBootloaderThenTheDefaultValues) {
  const std::string file = WriteUpdateFile(0, true);
  TRecorder rec;
  TProduct* product = Start(file, rec, {0, 1, 2});
  ASSERT_TRUE(WaitForEnd(rec));
  const std::vector<std::string> perPart = {"format", "initialize", "programming", "validate"};
  std::vector<std::string> expected = {"load", "version"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), perPart.begin(), perPart.end());
  expected.push_back("success");
  EXPECT_EQ(rec.Snapshot(), expected);
  EXPECT_EQ(FContext.Results.Result, 2);
  {
    std::lock_guard<std::mutex> g(rec.Lock);
    // One part counted by the defaults of the file, three by the host's choice.
    EXPECT_EQ(rec.FormatParts, (std::vector<std::pair<int32_t, int32_t>>{{4, 0}, {4, 1}, {4, 2}}));
  }
  ExpectImage(0, 512);
  ExpectImage(1, 256);
  {
    std::lock_guard<std::mutex> g(FPanel.Lock);
    EXPECT_EQ(FPanel.Boot.ErasedParts, (std::vector<int>{0, 1}));
    EXPECT_EQ(FPanel.Boot.BadFrames, 0);
    EXPECT_EQ(FPanel.Memory.BadFrames, 0);
    EXPECT_EQ(FPanel.Restarts, 2);
    // The version write before the update, then the panel's version read
    // back for the choice of the table; then the table itself.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FPanel.Memory.Memory[kVersionLocation + i], FPanel.Memory.Version[i]);
    for (int32_t i = 0; i < kDefaults; ++i)
      ASSERT_EQ(FPanel.Memory.Memory[kDefaultsAt + uint32_t(i)], uint8_t(0x80 + i)) << i;
    EXPECT_FALSE(FPanel.Memory.Connected && FPanel.Memory.LoggedIn);  // the upload link is closed at the end
    EXPECT_EQ(FPanel.RfIdentifies, 0);
  }
  EndThread(product);
}

// The boot-update file: the three processor parts are all part 0 to the
// bootloader, and the panel is identified again after its bootloader and
// its RF application were written.
TEST_F(PanelUpdate, BootUpdateFileAddressesEveryProcessorAsPartZero) {
  const std::string file = WriteUpdateFile(1, false);
  TRecorder rec;
  TProduct* product = Start(file, rec, {0, 1, 2});
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.Snapshot().back(), "success");
  int identifies = 0;
  {
    std::lock_guard<std::mutex> g(FPanel.Lock);
    EXPECT_EQ(FPanel.Boot.ErasedParts, (std::vector<int>{0, 0, 0}));
    // Twice for the task's connects, then once after each of the first two exits.
    identifies = FPanel.Identifies;
    // Only the last written image stays under part number 0.
    const auto& flash = FPanel.Boot.PartFlash[0];
    ASSERT_EQ(flash.size(), 256u);
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(flash.at(uint32_t(i)), ImageByte(2, i)) << i;
  }
  EXPECT_EQ(identifies, 4);
  EndThread(product);
}

}  // namespace
}  // namespace ostrel
