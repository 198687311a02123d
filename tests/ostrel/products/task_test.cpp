// The update task of a keypad, end to end over the serial connection to the
// bootloader simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/products/lcdkeypads.h"
#include "ostrel/programming/defaultprog.h"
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
    ASSERT_EQ(GCon, &FManager);
    OpenLink();
    Serve();
  }
  // A fresh serial connection in place of the current one (a stopped
  // connection stays stopped and is replaced).
  void OpenLink() {
    FManager.CloseConnection(true, 10000);
    TComParameters params;
    params.Medium = mdSerial;
    params.Port = kCom;
    params.BaudRate = 9600;
    params.DataBits = 8;
    params.Parity = 'N';
    params.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(params), resSuccess);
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
    Identify({2, 2, 0});
    FDevice.OnMatch([](const sim::Bytes& in) -> int {
      if (in.empty()) return 0;
      if (in[0] == 0x72) return in.size() >= 37 ? 37 : 0;
      if (in[0] != 0xA5) return -1;
      if (in.size() < 3) return 0;
      if (in[1] == 0xFF && in[2] == 0xFF) {  // the 1.2.0 framing: one length byte after A5 FF FF
        if (in.size() < 4) return 0;
        return in[3] < 10 ? -1 : in.size() >= in[3] ? int(in[3]) : 0;
      }
      const size_t n = in[1] | (in[2] << 8);
      if (n < 5) return -1;
      return in.size() >= n ? int(n) : 0;
    }).Reply([this](const sim::Bytes& request) {
      ++FHeard;
      const int command = request[0] == 0x72 ? 0x72 : request.size() > 3 ? request[3] : -1;
      int armed = command;
      if (command >= 0 && FPauseOn.compare_exchange_strong(armed, -1)) Pause();
      if (request[0] == 0x72 && FSilentIdentify) return sim::Bytes{};
      std::lock_guard<std::mutex> g(FLock);
      if (request[0] == 0x72) return FIdentify;
      sim::TBootDeviceBase& boot = FUse120 ? static_cast<sim::TBootDeviceBase&>(FBoot120) : FBoot;
      boot.Line = FPty.LineBaud();
      return boot.Handle(request);
    });
    FDevice.Start(FPty);
  }

  void Identify(std::array<uint8_t, 3> bootVersion) {
    sim::TIdentity identity;
    identity.Family = 0xA1;
    identity.Product = 113;
    identity.AppFlag = 0;
    identity.BootVersion = bootVersion;
    std::lock_guard<std::mutex> g(FLock);
    FIdentify = sim::TIdentifyDevice::Answer(identity);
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

  // The product thread (or the device) waits here until the test has
  // asked for the stop.
  void Pause() {
    FPaused.Set();
    FGo.WaitFor(60000);
  }
  // Waits for a pause, stops the task and lets it go on; returns the
  // number of requests the device had heard by then.
  int StopAtThePause(TProduct* product) {
    EXPECT_EQ(FPaused.WaitFor(60000), platform::WAIT_OBJECT_0);
    product->StopProg();
    const int heard = FHeard.load();
    FGo.Set();
    return heard;
  }

  class TRaisingKeypad : public TW358_NEWLCD {
   public:
    uint8_t Format(int32_t, int32_t, int32_t) override { throw platform::Exception("step failed"); }
  };

  platform::TEvent FPaused{true, false};
  platform::TEvent FGo{true, false};
  std::atomic<int> FPauseOn{-1};  // the device pauses on the first request with this command
  std::atomic<int> FHeard{0};
  std::atomic<bool> FSilentIdentify{false};
  platform::TTimeScaleGuard FScale{10};
  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  sim::TBoot22Device FBoot;
  sim::TBoot120Device FBoot120;
  std::atomic<bool> FUse120{false};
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

// The 1.2.0 bootloader's first description frame carries, in its byte 10,
// the first single-byte field of the update file's version-1 header.
TEST_F(UpdateTask, TheBoot120DescriptionCarriesTheFileHeaderByte) {
  std::string file = WriteUpdateFile(true);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(67);  // the field's place in the update file
    f.put(char(0x5C));
  }
  FUse120 = true;
  Identify({1, 2, 0});
  TRecorder rec;
  TProduct* product = Start(file, rec);
  ASSERT_TRUE(WaitForEnd(rec));
  EXPECT_EQ(rec.Snapshot().back(), "success");
  {
    std::lock_guard<std::mutex> g(FLock);
    ASSERT_FALSE(FBoot120.Description.empty());
    EXPECT_EQ(FBoot120.Description[0], 0x5C);  // frame byte 10
    for (int32_t i = 0; i < 768; ++i) ASSERT_EQ(FBoot120.Flash.at(0xE0000 + uint32_t(i)), ImageByte(i)) << i;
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

// A stop in any stage, between two exchanges or while one runs over the
// serial connection, ends the task as stopped: the entries get 6, the
// stopped callback comes, the thread ends and nothing more goes out.
TEST_F(UpdateTask, AStopInEveryStageEndsStoppedAndTheThread) {
  enum class At { Load, DetectAttempt, Version, Format, BetweenBlocks, Validation, Device };
  struct Row {
    const char* stage;
    At at;
    int command;  // for At::Device: the request the device pauses on
  };
  const Row rows[] = {
      {"loading the update file", At::Load, 0},
      {"between two identify attempts", At::DetectAttempt, 0},
      {"identify exchange", At::Device, 0x72},
      {"version question", At::Version, 0},
      {"before the erase", At::Format, 0},
      {"erase exchange", At::Device, 0x30},
      {"format validation", At::Device, 0x36},
      {"baud-rate setting", At::Device, 0x40},
      {"first block", At::Device, 0x11},
      {"between two blocks", At::BetweenBlocks, 0},
      {"programming validation callback", At::Validation, 0},
      {"programming validation", At::Device, 0x32},
      {"exit", At::Device, 0x33},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stage);
    OpenLink();
    const std::string file = WriteUpdateFile(true);
    FPaused.Reset();
    FGo.Reset();
    FHeard = 0;
    FSilentIdentify = row.at == At::DetectAttempt;
    FPauseOn = row.at == At::Device ? row.command : -1;
    FContext.Results.Result = 0;
    TRecorder rec;
    TProduct* product = new TW358_NEWLCD;
    product->FContext = &FContext;
    std::atomic<int> progress{0};
    switch (row.at) {
      case At::Load: product->OnLoad = [this] { Pause(); }; break;
      case At::DetectAttempt:
        // Before the second attempt: no exchange runs at that moment.
        product->FDetect->OnProgress = [this, &progress](void*, int32_t, int32_t, uint8_t, int32_t, int32_t) {
          if (++progress == 2) Pause();
        };
        break;
      case At::Format: product->OnFormat = [this](TProductInfoList&, int32_t) { Pause(); }; break;
      case At::BetweenBlocks:
        product->OnProgramming = [this, &progress](int32_t current) {
          if (current == 1 && ++progress == 1) Pause();
        };
        break;
      case At::Validation: product->OnValidateProgramming = [this](TProductInfoList&, int32_t) { Pause(); }; break;
      default: break;
    }
    product->OnVersion = [this, &row](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
      if (infos.Count() > 0 && infos.Items(0)->Processors.Count() > 0)
        infos.Items(0)->Processors.Items(0)->Update() = 1;
      if (row.at == At::Version) Pause();
      FContext.VersionAnswer = 2;
    };
    product->OnSuccess = [&rec] { rec.Add("success"); };
    product->OnStopped = [&rec] { rec.Add("stopped"); };
    product->OnResult = [&rec](TResultParameters& r) { rec.Add("failure " + std::to_string(r.Result)); };
    product->OnTerminated = [&rec] { rec.Ended.Set(); };
    product->Start();
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->Selected = 1;
    info->Processors.Add(std::make_unique<TProcessorInfo>());
    infos.Add(std::move(info));
    ASSERT_EQ(product->StartProg(file, &infos), 2);
    const int heard = StopAtThePause(product);
    ASSERT_TRUE(WaitForEnd(rec));
    EXPECT_EQ(rec.Snapshot(), std::vector<std::string>{"stopped"});
    EXPECT_EQ(FContext.Results.Result, 6);
    // The product frees itself when its thread ends: nothing of it is touched after.
    ASSERT_EQ(rec.Ended.WaitFor(5000), platform::WAIT_OBJECT_0);
    EXPECT_EQ(FHeard.load(), heard);
  }
}

// An owner that gave up waiting (its 10 s passed while a task ran) may be
// gone when the product ends: the product's end reaches nothing of it, and
// the terminate request is not lost behind the running task.
TEST(UpdateTaskControl, AProductOutlivingItsOwnersWaitEndsSafely) {
  platform::TTimeScaleGuard scale(200);
  auto oldSink = platform::SetDebugSink([](std::string_view) {});
  TProductContext context;
  platform::TEvent inLoad(true, false), release(true, false), ended(true, false);
  TProduct* product = new TW358_NEWLCD;
  product->FContext = &context;
  product->OnLoad = [&] {
    inLoad.Set();
    release.WaitFor(platform::INFINITE);
  };
  {
    TProductOwner owner;
    owner.SetProduct(product);
    auto ownerTerminated = product->OnTerminated;
    product->OnTerminated = [ownerTerminated, &ended] {
      ownerTerminated();
      ended.Set();
    };
    product->Start();
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    infos.Add(std::move(info));
    ASSERT_EQ(product->StartProg("missing.cuf", &infos), 2);
    ASSERT_EQ(inLoad.WaitFor(platform::INFINITE), platform::WAIT_OBJECT_0);
    owner.TerminateProduct();  // times out: the task holds the thread
    EXPECT_EQ(owner.Product(), nullptr);
  }
  release.Set();
  EXPECT_EQ(ended.WaitFor(60000), platform::WAIT_OBJECT_0);
  platform::SetDebugSink(oldSink);
}

// The host's log-in answer: its wait ends on a stop as well.
TEST(UpdateTaskControl, TheLoginQuestionWaitsForTheHostOrAStop) {
  TProductContext context;
  TW358_NEWLCD product;
  product.FContext = &context;
  std::atomic<int> asked{0};
  product.OnLogin = [&] { ++asked; };
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = product.AskHostForLogin(); });
  while (asked.load() == 0) std::this_thread::yield();
  EXPECT_EQ(result.load(), -1);
  product.StopProg();
  waiter.join();
  EXPECT_EQ(result.load(), 6);
  product.FStopping = 0;
  product.OnLogin = [&] { context.LoginAnswer = 2; };
  EXPECT_EQ(product.AskHostForLogin(), 2);
  product.OnLogin = [&] { context.LoginAnswer = 1; };
  EXPECT_EQ(product.AskHostForLogin(), 6);  // cancelled
}

TEST(UpdateTaskControl, DefaultValueAreasGetTheirProcedure) {
  struct Row {
    uint8_t isModule, connectKind;
    const char* procedure;
    bool klx;
  };
  const Row rows[] = {{0, 0, "TDefaultProg", true}, {0, 1, "TDefaultProg", false}, {1, 2, "TModuleDefaultProg", false}};
  for (const Row& row : rows) {
    TW358_NEWLCD product;
    product.FIsModule = row.isModule;
    product.FConnectKind = row.connectKind;
    std::unique_ptr<TProgramming> prog = product.CreateProgramming(3, 0, 0, 0);
    ASSERT_NE(prog, nullptr);
    EXPECT_STREQ(prog->ClassName(), row.procedure);
    auto* defaults = dynamic_cast<TDefaultProg*>(prog.get());
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(dynamic_cast<TPravikKLX*>(defaults->FPravik.get()) != nullptr, row.klx);
  }
  TW358_NEWLCD product;
  EXPECT_EQ(product.CreateProgramming(8, 0, 0, 0), nullptr);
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
