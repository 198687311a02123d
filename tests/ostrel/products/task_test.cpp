// The update task of a keypad, end to end over the serial connection to the
// bootloader simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
constexpr int kCom = 58;

uint8_t ImageByte(int32_t i) { return uint8_t(i * 5 + 1); }

// Records the callbacks in order and ends when the thread ends.
struct TRecorder {
  std::mutex Lock;
  std::vector<std::string> Events;
  platform::TEvent Ended{true, false};
  std::atomic<uint8_t> Answer{2};

  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(Lock);
    if (e == "programming" && !Events.empty() && Events.back() == "programming") return;
    Events.push_back(e);
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> g(Lock);
    return Events;
  }
};

class UpdateTask : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    std::string pattern = (fs::temp_directory_path() / "o8taskXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    TProduct::SetProgramFolder(FFolder.string());
    RegisterSerialConnection();
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(GCon, &FManager);
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
    Serve();
  }
  void TearDown() override {
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    TProduct::SetProgramFolder({});
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    platform::SetDebugSink(FOldSink);
  }

  void Serve() {
    sim::TIdentity identity;
    identity.Family = 0xA1;
    identity.Product = 113;
    identity.AppFlag = 0;
    identity.BootVersion = {2, 2, 0};
    FIdentify = sim::TIdentifyDevice::Answer(identity);
    FDevice.OnMatch([](const sim::Bytes& in) -> int {
      if (in.empty()) return 0;
      if (in[0] == 0x72) return in.size() >= 37 ? 37 : 0;
      if (in[0] != 0xA5) return -1;
      if (in.size() < 3) return 0;
      const size_t n = in[1] | (in[2] << 8);
      if (n < 5) return -1;
      return in.size() >= n ? int(n) : 0;
    }).Reply([this](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      if (request[0] == 0x72) return FIdentify;
      FBoot.Line = FPty.LineBaud();
      return FBoot.Handle(request);
    });
    FDevice.Start(FPty);
  }

  // An update file for the keypad with a small image in both firmware areas.
  std::string WriteUpdateFile(bool listsProduct, const std::string& name = "keypad.cuf") {
    TW358_NEWLCD product;
    TPart* part = product.FParts.GetPart(0);
    part->FSelected = true;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0xE0000;
    for (int32_t a = 0; a < 2; ++a) {
      TArea* area = part->GetArea(a);
      area->SetSize(a == 0 ? 512 : 256);
      for (int32_t i = 0; i < area->Size; ++i) area->SetMemory(i, ImageByte(i + a * 512));
      area->Empty = 0;
    }
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(4, 5, 6);
    if (listsProduct) writer.ProductIds.Add(std::make_unique<TProductID>(113, 0xA1, TVersion(0, 0, 0)));
    else writer.ProductIds.Add(std::make_unique<TProductID>(114, 0xA1, TVersion(0, 0, 0)));
    const std::string path = (FFolder / name).string();
    EXPECT_TRUE(writer.WriteFile(path, product));
    return path;
  }

  // Starts the task on a fresh keypad whose callbacks go to the recorder.
  TProduct* Start(const std::string& file, TRecorder& rec, bool raiseInFormat = false) {
    TProduct* product = raiseInFormat ? static_cast<TProduct*>(new TRaisingKeypad) : new TW358_NEWLCD;
    product->FContext = &FContext;
    product->OnLoad = [&rec] { rec.Add("load"); };
    product->OnVersion = [this, &rec](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
      rec.Add("version");
      if (infos.Count() > 0 && infos.Items(0)->Processors.Count() > 0)
        infos.Items(0)->Processors.Items(0)->Update() = 1;
      FContext.VersionAnswer = rec.Answer.load();
    };
    product->OnInitialize = [&rec](int32_t) { rec.Add("initialize"); };
    product->OnProgramming = [&rec](int32_t) { rec.Add("programming"); };
    product->OnSuccess = [&rec] { rec.Add("success"); };
    product->OnStopped = [&rec] { rec.Add("stopped"); };
    product->OnResult = [&rec](TResultParameters& r) { rec.Add("failure " + std::to_string(r.Result)); };
    product->OnTerminated = [&rec] { rec.Ended.Set(); };
    product->Start();
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->Selected = 1;
    if (info->Processors.Count() == 0) info->Processors.Add(std::make_unique<TProcessorInfo>());
    infos.Add(std::move(info));
    EXPECT_EQ(product->StartProg(file, &infos), 2);
    return product;
  }

  // Waits until the recorder has an end event (success, stopped, failure).
  static bool WaitForEnd(TRecorder& rec) {
    for (int i = 0; i < 3000; ++i) {
      auto ev = rec.Snapshot();
      if (!ev.empty() && (ev.back() == "success" || ev.back() == "stopped" || ev.back().rfind("failure", 0) == 0))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static void EndThread(TProduct* product, TRecorder& rec) {
    if (rec.Ended.IsSet()) return;
    product->SignalTerminate();
    EXPECT_EQ(rec.Ended.WaitFor(5000), platform::WAIT_OBJECT_0);
  }

  class TRaisingKeypad : public TW358_NEWLCD {
   public:
    uint8_t Format(int32_t, int32_t, int32_t) override { throw platform::Exception("step failed"); }
  };

  platform::TTimeScaleGuard FScale{10};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TBoot22Device FBoot;
  sim::Bytes FIdentify;
  TConnectionManager FManager;
  TProductContext FContext;
  fs::path FFolder;
  platform::TDebugSink FOldSink;
};

TEST_F(UpdateTask, ProgramsTheKeypadWithTheExpectedCallbackSequence) {
  const std::string file = WriteUpdateFile(true);
  TRecorder rec;
  TProduct* product = Start(file, rec);
  ASSERT_TRUE(WaitForEnd(rec));
  const std::vector<std::string> expected = {"load", "version", "initialize", "programming", "success"};
  EXPECT_EQ(rec.Snapshot(), expected);
  EXPECT_EQ(FContext.Results.Result, 2);
  {
    std::lock_guard<std::mutex> g(FLock);
    // The simulator keeps the flash by offset into the image; the joined
    // image is the 512 bytes of "Firmware" followed by the 256 of "Firmware2".
    ASSERT_EQ(FBoot.Flash.size(), 768u);
    for (int32_t i = 0; i < 768; ++i) ASSERT_EQ(FBoot.Flash.at(uint32_t(i)), ImageByte(i)) << i;
    EXPECT_EQ(FBoot.BadFrames, 0);
  }
  EndThread(product, rec);
}

TEST_F(UpdateTask, CancelAtTheVersionQuestionEndsStoppedAndEndsTheThread) {
  const std::string file = WriteUpdateFile(true);
  TRecorder rec;
  rec.Answer = 1;
  Start(file, rec);
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.Snapshot(), (std::vector<std::string>{"load", "version", "stopped"}));
  EXPECT_EQ(rec.Ended.WaitFor(5000), platform::WAIT_OBJECT_0);
}

TEST_F(UpdateTask, FailuresEndWithTheFailureCallback) {
  struct Row {
    const char* what;
    bool listsProduct;
    const char* name;
    bool raise;
    const char* last;
  };
  const Row rows[] = {
      {"text file", true, "notes.txt", false, "failure 3"},
      {"product not listed", false, "other.cuf", false, "failure 32"},
      {"raising step", true, "keypad.CUF", true, "failure 3"},
  };
  for (const Row& row : rows) {
    std::string file = WriteUpdateFile(row.listsProduct, row.name);
    TRecorder rec;
    TProduct* product = Start(file, rec, row.raise);
    ASSERT_TRUE(WaitForEnd(rec)) << row.what;
    EXPECT_EQ(rec.Snapshot().back(), row.last) << row.what;
    EndThread(product, rec);
  }
}

TEST_F(UpdateTask, StopEndsTheWaitForTheHostsAnswer) {
  const std::string file = WriteUpdateFile(true);
  TRecorder rec;
  rec.Answer = 0;  // the host never answers
  TProduct* product = Start(file, rec);
  for (int i = 0; i < 3000 && rec.Snapshot().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(rec.Snapshot().size(), 2u);
  product->StopProg();
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.Snapshot().back(), "stopped");
  EXPECT_EQ(rec.Ended.WaitFor(5000), platform::WAIT_OBJECT_0);
}

TEST(UpdateTaskControl, StartProgWithoutListGivesThree) {
  TW358_NEWLCD product;
  EXPECT_EQ(product.StartProg("x.cuf", nullptr), 3);
  EXPECT_EQ(product.FTask.load(), TASK_NONE);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

class TCleanUpKeypad : public TW358_NEWLCD {
 public:
  using TProduct::Execute_TaskCleanUp;
};

TEST(UpdateTaskCleanUp, EndCallbackByResult) {
  struct Row {
    uint8_t result;
    const char* callback;
    uint8_t entryResult;  // of the selected entry afterwards (it starts at 7)
  };
  const Row rows[] = {
      {2, "success", 7}, {1, "failure", 7},  // no module succeeded: a failure, entries kept
      {6, "stopped", 6}, {8, "stopped", 6}, {3, "failure", 3}, {101, "failure", 3},
  };
  for (const Row& row : rows) {
    TProductContext context;
    TCleanUpKeypad product;
    product.FContext = &context;
    auto info = std::make_unique<TProductInfo>();
    info->Selected = 1;
    info->Result = 7;
    product.FProductInfos.Add(std::move(info));
    std::string called;
    product.OnSuccess = [&] { called += "success"; };
    product.OnStopped = [&] { called += "stopped"; };
    product.OnResult = [&](TResultParameters& r) {
      called += "failure";
      EXPECT_EQ(r.Result, row.result);
    };
    context.Results.Result = row.result;
    product.Execute_TaskCleanUp();
    EXPECT_EQ(called, row.callback) << int(row.result);
    EXPECT_EQ(product.FProductInfos.Items(0)->Result, row.entryResult) << int(row.result);
  }
}

}  // namespace
}  // namespace ostrel

#include "ostrel/programming/boot_harness.h"

namespace ostrel {
namespace {

class TSilentDevice : public sim::TBootDeviceBase {
 public:
  sim::Bytes Handle(const sim::Bytes& request) override {
    Requests.push_back(request);
    return {};
  }
  void Seal(sim::Bytes&) override {}
};

TEST(UpdateTaskLogin, NetworkLoginRouteWritesTheFilesAndLogsIn) {
  std::string pattern = (fs::temp_directory_path() / "o8loginXXXXXX").string();
  const fs::path folder = mkdtemp(pattern.data());
  TProduct::SetProgramFolder(folder.string());
  TSilentDevice device;
  test::TSimConnection connection(device);
  connection.FConnectionType = 5;
  TConnectionManager manager;
  manager.SetConnection(&connection);

  const std::string file = (folder / "login.cuf").string();
  {
    TW358_NEWLCD source;
    source.FProductCode = 0x77;
    TArea* area = source.FParts.GetPart(0)->GetArea(0);
    area->SetSize(16);
    for (int32_t i = 0; i < 16; ++i) area->SetMemory(i, uint8_t(i));
    area->Empty = 0;
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(7, 8, 9);
    writer.ProductIds.Add(std::make_unique<TProductID>(0x77, 0xA1, TVersion(0, 0, 0)));
    ASSERT_TRUE(writer.WriteFile(file, source));
  }
  TProductContext context;
  std::atomic<int> flag{-1};
  context.LoginUnified = [&](const std::string& user, const std::string& password, uint8_t f) -> uint8_t {
    EXPECT_TRUE(user.empty());
    EXPECT_TRUE(password.empty());
    flag = f;
    return 2;
  };
  platform::TEvent ended(true, false);
  std::atomic<bool> success{false};
  TProduct* product = new TW358_NEWLCD;
  product->FProductCode = 0x77;
  product->FContext = &context;
  product->ComparisonFactory = [](uint8_t, uint8_t, uint8_t, uint8_t) -> TProduct* {
    TProduct* p = new TW358_NEWLCD;
    p->Start();
    return p;
  };
  product->OnSuccess = [&] { success = true; };
  product->OnTerminated = [&] { ended.Set(); };
  product->Start();
  TProductInfoList infos;
  auto info = std::make_unique<TProductInfo>();
  info->Selected = 1;
  info->SerialNumber = "00123456";
  infos.Add(std::move(info));
  ASSERT_EQ(product->StartProg(file, &infos), 2);
  for (int i = 0; i < 2000 && !success; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(success);
  EXPECT_EQ(flag.load(), 1);
  EXPECT_EQ(connection.FNetworkLogin, 1);
  const fs::path firmware = folder / "CUF" / "BinFiles" / "firmware.bin";
  ASSERT_TRUE(fs::exists(firmware));
  EXPECT_EQ(fs::file_size(firmware), 26u + 16u);
  EXPECT_TRUE(device.Requests.empty());  // no connect, no programming
  product->SignalTerminate();
  EXPECT_EQ(ended.WaitFor(5000), platform::WAIT_OBJECT_0);
  manager.SetConnection(nullptr);
  TProduct::SetProgramFolder({});
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace ostrel
