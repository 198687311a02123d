// The bus-module steps, end to end over the serial connection to a bus of
// three modules behind a panel (the bus simulator on a pseudo-terminal).
#include "ostrel/products/module.h"

#include "ostrel/firmware/chips.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/inputmodules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/area.h"
#include "ostrel/firmware/serialconnection.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/sysutils.h"
#include "sim/bus_modules.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
constexpr int kCom = 67;
constexpr int32_t kImageSize = 512;
const uint32_t kSerials[3] = {0x00A10001, 0x00A10002, 0x00A10003};

uint8_t ImageByte(int32_t i) { return uint8_t(i * 11 + 2); }

// A bus module of the catalogue's shape: one processor with one firmware area.
class TTestBusModule : public TModule {
 public:
  TTestBusModule() {
    FFamilyCode = 0xA1;
    FProductCode = 0x3A;
    FName = "Test module";
    FSerialFormat = 1;
    FState.FFamilyCode = FFamilyCode;
    FState.FProductCode = FProductCode;
    FState.FBootTagDisabled = 1;
    auto part = std::make_unique<TProcessor>();
    part->Clear();
    part->FPartType = 0x21;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0;
    part->FStructure.FEndAddress = kImageSize - 1;
    auto area = std::make_unique<TAreaFirmware>();
    area->StartAddress = 0;
    area->EndAddress = kImageSize - 1;
    area->SetSize(kImageSize);
    part->Add(std::move(area));
    FParts.Add(std::move(part));
  }
  const char* ClassName() const override { return "TTestBusModule"; }
  const char* ParentClassName() const override { return "TModule"; }
  uint8_t CreatePartList() override { return resSuccess; }
};

struct TEnd {
  std::mutex Lock;
  std::string Last;
  platform::TEvent Done{true, false};
  platform::TEvent Ended{true, false};
  uint8_t Result = 0;
};

class BusModules : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    std::string pattern = (fs::temp_directory_path() / "busXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    // The blocks go out unanswered, each 2 x the module's write time before
    // the next request; that request's purge of the line empties what the
    // simulator has not yet read from the pty (a pty has no transmit time: its
    // output queue is the device's unread input). The modules give the write
    // time of a slow flash, 100 ms, so a loaded machine still has the block
    // read in time (40 ms of real time here, not the 2 ms of 5 ms).
    for (uint32_t serial : kSerials) FBus.Add(serial).Boot.WriteTime = 100;
    FDevice.OnMatch(&sim::TBusDevice::Match).Reply([this](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      FBus.Line = FPty.LineBaud();
      return FBus.Handle(request);
    });
    FDevice.Start(FPty);
  }
  void TearDown() override {
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }

  std::string WriteUpdateFile() {
    TTestBusModule product;
    TPart* part = product.FParts.GetPart(0);
    part->FSelected = true;
    TArea* area = part->GetArea(0);
    for (int32_t i = 0; i < kImageSize; ++i) area->SetMemory(i, ImageByte(i));
    area->Empty = 0;
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(1, 2, 3);
    writer.ProductIds.Add(std::make_unique<TProductID>(0x3A, 0xA1, TVersion(0, 0, 0)));
    const std::string path = (FFolder / "module.cuf").string();
    EXPECT_TRUE(writer.WriteFile(path, product));
    return path;
  }

  // Three entries reached through the panel, each with its bootloader version.
  static void Entries(TProductInfoList& infos, const std::vector<TVersion>& boots) {
    for (size_t i = 0; i < boots.size(); ++i) {
      auto info = std::make_unique<TProductInfo>();
      info->SerialNumber = platform::Format("%.8X", kSerials[i]);
      info->SerialFormat = 1;
      info->Source = 1;
      info->Selected = 1;
      info->FamilyCode = 0xA1;
      info->ProductCode = 0x3A;
      TProcessorInfo* cpu = info->Processors.Items(0);
      cpu->Version2Major = boots[i].Major();
      cpu->Version2Minor = boots[i].Minor();
      cpu->Version2Build = boots[i].Build();
      infos.Add(std::move(info));
    }
  }

  // Runs the whole task; returns the product's entries' results.
  std::vector<uint8_t> RunTask(TEnd& end) {
    const std::string file = WriteUpdateFile();
    auto* product = new TTestBusModule;
    product->FContext = &FContext;
    product->ComparisonFactory = [](uint8_t, uint8_t, uint8_t, uint8_t) -> TProduct* {
      TProduct* p = new TTestBusModule;
      p->Start();
      return p;
    };
    std::vector<uint8_t> results;
    auto record = [&end, &results, product](const std::string& what) {
      std::lock_guard<std::mutex> g(end.Lock);
      end.Last = what;
      for (int32_t i = 0; i < product->FProductInfos.Count(); ++i)
        results.push_back(product->FProductInfos.Items(i)->Result);
      end.Done.Set();
    };
    product->OnSuccess = [record] { record("success"); };
    product->OnStopped = [record] { record("stopped"); };
    product->OnResult = [record, &end](TResultParameters& r) {
      end.Result = r.Result;
      record("failure");
    };
    product->OnTerminated = [&end] { end.Ended.Set(); };
    product->Start();
    TProductInfoList infos;
    Entries(infos, {TVersion(2, 2, 0), TVersion(2, 2, 0), TVersion(2, 2, 0)});
    EXPECT_EQ(product->StartProg(file, &infos), 2);
    EXPECT_EQ(end.Done.WaitFor(600000), platform::WAIT_OBJECT_0);
    product->SignalTerminate();
    EXPECT_EQ(end.Ended.WaitFor(600000), platform::WAIT_OBJECT_0);
    std::lock_guard<std::mutex> g(end.Lock);
    return results;
  }
  bool Programmed(const sim::TBusDevice::TModule& m) {
    if (m.Boot.Flash.size() != size_t(kImageSize)) return false;
    for (int32_t i = 0; i < kImageSize; ++i)
      if (m.Boot.Flash.at(uint32_t(i)) != ImageByte(i)) return false;
    return true;
  }

  // Exchanges time out after 200 ms of real time: a slow machine still answers in time.
  platform::TTimeScaleGuard FScale{5};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TBusDevice FBus;
  TConnectionManager FManager;
  TProductContext FContext;
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(BusModules, ThreeModulesBehindThePanelAreUpdatedInOneTask) {
  TEnd end;
  const std::vector<uint8_t> results = RunTask(end);
  EXPECT_EQ(end.Last, "success");
  EXPECT_EQ(results, (std::vector<uint8_t>{2, 2, 2}));
  // The exit request goes without a reply, maybe just before the task's end.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FBus.ExitRequests > 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(FBus.EnterRequests, 1);
  EXPECT_EQ(FBus.LastEnter, (sim::Bytes{0xC0, 0x00, 0x05, 0x01, 0xC6}));
  EXPECT_EQ(FBus.ExitRequests, 1);
  EXPECT_EQ(FBus.Unrouted, 0);
  for (const auto& m : FBus.Modules) {
    EXPECT_TRUE(Programmed(*m)) << m->Serial;
    EXPECT_EQ(m->Addressed, 3) << m->Serial;  // erase, format check, programming check
    EXPECT_TRUE(m->Boot.Exited);
    EXPECT_EQ(m->Boot.BadFrames, 0);
  }
}

TEST_F(BusModules, TheEnterReplyDecides) {
  struct Row {
    uint8_t state, status;
    const char* last;
    uint8_t result;
  };
  const Row rows[] = {
      {1, 137, "failure", 48},  // a partition in entry delay
      {2, 138, "failure", 49},  // armed
      {1, 128, "failure", 106},
      {0, 137, "success", 2},   // state 0: byte 4 is not looked at
      {1, 0, "success", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.status));
    {
      std::lock_guard<std::mutex> g(FLock);
      FBus.EnterState = row.state;
      FBus.EnterStatus = row.status;
    }
    FManager.CloseConnection(true, 10000);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    TEnd end;
    RunTask(end);
    EXPECT_EQ(end.Last, row.last);
    if (row.result != 2) {
      EXPECT_EQ(end.Result, row.result);
    }
  }
}

TEST_F(BusModules, AModuleFailingFormatIsLeftOutOfTheLaterSteps) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FBus.Modules[1]->Boot.Fail(0x30, sim::TBootFault::Silent, 20);
  }
  TEnd end;
  const std::vector<uint8_t> results = RunTask(end);
  EXPECT_EQ(end.Last, "success");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], 2);
  EXPECT_EQ(results[1], resTimeout);
  EXPECT_EQ(results[2], 2);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_TRUE(Programmed(*FBus.Modules[0]));
  EXPECT_TRUE(Programmed(*FBus.Modules[2]));
  EXPECT_EQ(FBus.Modules[0]->Addressed, 3);
  EXPECT_EQ(FBus.Modules[2]->Addressed, 3);
  // The second module heard only its erase attempts: no checks after them.
  for (const sim::Bytes& r : FBus.Modules[1]->Boot.Requests) EXPECT_EQ(r[3] == 0x36 || r[3] == 0x32, false);
}

TEST_F(BusModules, AllModulesFailedIsAFailureThatKeepsTheirResults) {
  {
    std::lock_guard<std::mutex> g(FLock);
    for (auto& m : FBus.Modules) m->Boot.Fail(0x30, sim::TBootFault::Refuse, 20, 137);
  }
  TEnd end;
  const std::vector<uint8_t> results = RunTask(end);
  EXPECT_EQ(end.Last, "failure");
  EXPECT_EQ(end.Result, 1);
  EXPECT_EQ(results, (std::vector<uint8_t>{48, 48, 48}));
}

// Connect compares the bootloaders of the selected entries.
TEST(BusModuleConnect, MixedBootloadersOfSelectedEntriesGive102) {
  struct Row {
    const char* what;
    std::vector<TVersion> boots;
    std::vector<uint8_t> selected;
    uint8_t result;
  };
  const Row rows[] = {
      {"same", {TVersion(2, 5, 0), TVersion(2, 5, 0)}, {1, 1}, 2},
      {"mixed", {TVersion(2, 5, 0), TVersion(2, 6, 0)}, {1, 1}, 102},
      {"mixed but not selected", {TVersion(2, 5, 0), TVersion(2, 6, 0)}, {1, 0}, 2},
      {"unset ones are not compared", {TVersion(2, 5, 0), TVersion(0, 0, 0), TVersion(15, 255, 255)}, {1, 1, 1}, 2},
      {"first selected decides", {TVersion(2, 6, 0), TVersion(2, 5, 0), TVersion(2, 5, 0)}, {0, 1, 1}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TTestBusModule product;
    for (size_t i = 0; i < row.boots.size(); ++i) {
      auto info = std::make_unique<TProductInfo>();
      info->SerialNumber = platform::Format("%.8X", kSerials[i]);
      info->Source = 1;
      info->Selected = row.selected[i];
      TProcessorInfo* cpu = info->Processors.Items(0);
      cpu->Version2Major = row.boots[i].Major();
      cpu->Version2Minor = row.boots[i].Minor();
      cpu->Version2Build = row.boots[i].Build();
      product.FProductInfos.Add(std::move(info));
    }
    EXPECT_EQ(product.Connect(), row.result);
    if (row.result == 2) {
      EXPECT_FALSE(product.FBootVersion.IsEqualValue(0, 0, 0));
    }
  }
}

TEST(BusModuleCatalogue, TheSwitchInterfaceModuleComesFromItsCodesAndItsSerialPrefix) {
  std::unique_ptr<TProduct> byId(NewProductByID(0xA7, 85, 0, 0));
  ASSERT_NE(byId, nullptr);
  EXPECT_STREQ(byId->ClassName(), "TBEKT9");
  EXPECT_STREQ(byId->ParentClassName(), "TModule");
  TProduct* bySerial = CreateNewProductBySerial("56a10001");
  ASSERT_NE(bySerial, nullptr);
  EXPECT_STREQ(bySerial->ClassName(), "TBEKT9");
  bySerial->SignalTerminate();  // started by the factory; frees itself
  auto& p = *byId;
  EXPECT_EQ(p.FIsModule, 1);
  EXPECT_EQ(p.FName.str(), "BEKT9");
  EXPECT_EQ(p.FDescription.str(), "4 Input Switch Interface Module");
  EXPECT_EQ(p.FFamilyName.str(), "TOVA");
  EXPECT_EQ(p.FCategory, 8);
  EXPECT_EQ(p.FCategoryName.str(), "Home Automation Modules");
  EXPECT_TRUE(p.FProtocolVersion.IsEqualValue(1, 0, 0));
  EXPECT_EQ(p.FSerialFormat, 1);
  EXPECT_EQ(p.State().FBootTagDisabled, 1);
  ASSERT_EQ(p.FParts.Count(), 1);
  TPart* part = p.FParts.GetPart(0);
  EXPECT_NE(dynamic_cast<TM30281FC*>(part), nullptr);
  EXPECT_EQ(part->FPartType, 86);
  EXPECT_EQ(part->FStructureAddress, 0xFDFE0u);
  ASSERT_GE(part->Count(), 1);
  EXPECT_EQ(part->GetArea(0)->StartAddress, 0xE0000u);
  EXPECT_EQ(part->GetArea(0)->EndAddress, 0xFFFFFu);
  std::unique_ptr<TProgramming> defaults = p.CreateProgramming(3, 0, 0, 0);
  ASSERT_NE(defaults, nullptr);
  EXPECT_STREQ(defaults->ClassName(), "TModuleDefaultProg");
}

TEST(BusModuleSteps, TheRefusalCodesAndTheNetworkWriteTime) {
  const std::pair<uint8_t, uint8_t> codes[] = {{0, 2},    {128, 106}, {133, 46}, {136, 47}, {137, 48},
                                               {138, 49}, {140, 50},  {154, 52}, {255, 51}, {7, 3}};
  for (const auto& [code, result] : codes) EXPECT_EQ(TModule::EnterRefusal(code), result) << int(code);
  EXPECT_EQ(TModule::NetworkWriteTime(64, 2, 10), 100);    // 16.67 ms, n = 2, 15, raised to 100
  EXPECT_EQ(TModule::NetworkWriteTime(256, 0, 100), 200);  // 266.7 ms, n = 3: 100 x 4 / 2
}

}  // namespace
}  // namespace ostrel
