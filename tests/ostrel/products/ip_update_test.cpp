// The update task of an LCD keypad behind an IP module: the module simulator
// passes the frames to the identify and 2.2-bootloader simulators; and of an
// access module with the 1.0 boot loader behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/firmware/ip_test_util.h"
#include "ostrel/firmware/ipconnection.h"
#include "module_file.h"
#include "ostrel/products/busmodules.h"
#include "ostrel/products/lcdkeypads.h"
#include "platform/clock.h"
#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/ip_module.h"
#include "sim/peers.h"
#include "platform/sysutils.h"
#include "platform/turn_client.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

uint8_t ImageByte(int32_t i) { return uint8_t(i * 7 + 3); }

enum class TRoute { Direct, Relay, RelayWithCredentials };

class IPUpdate : public ::testing::TestWithParam<TRoute> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "o11ipXXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    TProduct::SetProgramFolder(FFolder.string());
    sim::TIdentity identity;
    identity.Family = 0xA1;
    identity.Product = 113;
    identity.AppFlag = 0;
    identity.BootVersion = {2, 2, 0};
    FIdentify = sim::TIdentifyDevice::Answer(identity);
    FModule.Password = "panel-link";
    FModule.AfterLogin = FModule.ReplyFrame(0, {0xE0}, false, {});
    // The keypad answers identify requests at 19200 only, like a real bus device at its rate.
    FModule.Panel = [this](const sim::Bytes& request, int baud) -> sim::Bytes {
      std::lock_guard<std::mutex> g(FLock);
      if (!request.empty() && request[0] == 0x72) return baud == 19200 ? FIdentify : sim::Bytes{};
      sim::TBootDeviceBase& boot = FOldBoot ? static_cast<sim::TBootDeviceBase&>(FBoot100) : FBoot;
      boot.Line = baud;
      return FBootFault.Apply(boot.Handle(request));
    };
    FModule.Start();
  }
  void TearDown() override {
    if (HasFailure()) {
      // What the host logged and what the relay saw, to tell a slow machine from a fault.
      const auto lines = FDebug.Lines();
      for (size_t i = lines.size() > 60 ? lines.size() - 60 : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "debug: %s\n", lines[i].c_str());
      if (FTurn) {
        const std::string log = FTurn->Log();
        std::fprintf(stderr, "turn log (tail):\n%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
      }
    }
    FManager.CloseConnection(true, 10000);
    FModule.Stop();
    TProduct::SetProgramFolder({});
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }

  std::string WriteUpdateFile() {
    TW358_NEWLCD product;
    TPart* part = product.FParts.GetPart(0);
    part->FSelected = true;
    part->FEncryptionID = 0xA6;
    part->FStructure.FStartAddress = 0xE0000;
    for (int32_t a = 0; a < 2; ++a) {
      TArea* area = part->GetArea(a);
      area->SetSize(a == 0 ? 1024 : 512);
      for (int32_t i = 0; i < area->Size; ++i) area->SetMemory(i, ImageByte(i + a * 1024));
      area->Empty = 0;
    }
    TFileCUF writer;
    writer.FirmwareVersion.SetValue(4, 5, 6);
    writer.ProductIds.Add(std::make_unique<TProductID>(113, 0xA1, TVersion(0, 0, 0)));
    const std::string path = (FFolder / "keypad.cuf").string();
    EXPECT_TRUE(writer.WriteFile(path, product));
    return path;
  }

  // A boot loader that goes wrong after its first answers.
  struct TFaultCase {
    sim::TAnswerFault Kind;
    size_t ShortLength;
    int After;
  };
  static std::string CaseName(const TFaultCase& c) {
    return platform::Format("fault %d (%d bytes) after %d answers", int(c.Kind), int(c.ShortLength), c.After);
  }
  // The boot loader's fault from now on (under FLock).
  void SetFault(const TFaultCase& c) {
    FBootFault = sim::TAnswerFaultAfter{};
    FBootFault.Kind = c.Kind;
    FBootFault.ShortLength = c.ShortLength;
    FBootFault.After = c.After;
  }
  struct TTaskEnd {
    int Outcome = 0;  // 1 success, 2 stopped, 3 failure, 0 no end
    int Failure = 0;
  };
  // The connection to the module, directly or over the relay of this route.
  TConnectionIP* OpenRoute(TRoute route) {
    TComParameters params = test::IPParameters(FModule.Port(), "panel-link");
    sim::TCoturn::TOptions o;
    if (route != TRoute::Direct) {
      o.LongTermCredentials = route == TRoute::RelayWithCredentials;
      FTurn = std::make_unique<sim::TCoturn>(o);
      EXPECT_TRUE(FTurn->Running()) << FTurn->Log();
      for (uint8_t b : platform::StunXorAddress(0x7F000001, FModule.Port()))
        params.TurnXorAddress = params.TurnXorAddress.str() + platform::Format("%.2X", b);
      params.TurnServer = "127.0.0.1";
      params.TurnPort = FTurn->Port();
    }
    TConnectionIP* connection = test::OpenIP(FManager, params);
    if (connection && o.LongTermCredentials) {
      connection->FTurnUserName = o.User;
      connection->FTurnPassword = o.Password;
    }
    return connection;
  }

  // The update task of the keypad (or the product made) with this file, as
  // the host starts it, to its end.
  TTaskEnd RunKeypadTask(const std::string& file, const std::function<TProduct*()>& make = [] {
    return static_cast<TProduct*>(new TW358_NEWLCD);
  }) {
    std::atomic<bool> done{false};
    std::atomic<int> outcome{0};
    std::atomic<int> failure{0};
    platform::TEvent ended(true, false);
    TProduct* product = make();
    product->FContext = &FContext;
    product->OnVersion = [this](TProductInfoList& infos, const TVersion&, TSerialNumberList&) {
      if (infos.Count() > 0 && infos.Items(0)->Processors.Count() > 0) infos.Items(0)->Processors.Items(0)->Update() = 1;
      FContext.VersionAnswer = 2;
    };
    std::promise<void> finished;
    auto finish = [&](int how) {
      outcome = how;
      if (!done.exchange(true)) finished.set_value();
    };
    product->OnSuccess = [&] { finish(1); };
    product->OnStopped = [&] { finish(2); };
    product->OnResult = [&](TResultParameters& r) {
      failure = r.Result;
      finish(3);
    };
    product->OnTerminated = [&] { ended.Set(); };
    product->Start();
    TProductInfoList infos;
    auto info = std::make_unique<TProductInfo>();
    info->SerialNumber = "00123456";
    info->Selected = 1;
    if (info->Processors.Count() == 0) info->Processors.Add(std::make_unique<TProcessorInfo>());
    infos.Add(std::move(info));
    TTaskEnd end;
    EXPECT_EQ(product->StartProg(file, &infos), 2);
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(90)), std::future_status::ready);
    end.Outcome = outcome.load();
    end.Failure = failure.load();
    product->SignalTerminate();
    EXPECT_EQ(ended.WaitFor(5000), platform::WAIT_OBJECT_0);
    return end;
  }

  // The task, run with the fault in place, ends as a failure.
  void ExpectTheTaskFails(const std::function<TTaskEnd()>& run, const sim::TBootDeviceBase& device, size_t size) {
    const TTaskEnd end = run();
    size_t written = 0;
    {
      std::lock_guard<std::mutex> g(FLock);
      written = device.Flash.size();
      EXPECT_GT(FBootFault.Faulted, 0);  // the boot loader did go wrong
    }
    EXPECT_EQ(end.Outcome, 3) << written << " of " << size << " bytes written";
    EXPECT_NE(end.Failure, 2);
  }


  // The host waits a second or less for each answer of the module and the keypad: every route runs on the
  // real clock, so that a loaded machine answers within those waits.
  platform::TTimeScaleGuard FScale{1};
  std::unique_ptr<sim::TCoturn> FTurn;
  test::TDebugCapture FDebug;
  std::mutex FLock;
  sim::TIPModuleSim FModule;
  sim::TBoot22Device FBoot;
  sim::TBoot100Device FBoot100;
  bool FOldBoot = false;  // the device behind the module runs FBoot100
  sim::TAnswerFaultAfter FBootFault;  // the keypad's boot loader going wrong after its first answers
  sim::Bytes FIdentify;
  TConnectionManager FManager;
  TProductContext FContext;
  fs::path FFolder;
};

TEST_P(IPUpdate, KeypadBehindTheModuleIsProgrammed) {
  if (GetParam() != TRoute::Direct && !sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  TConnectionIP* connection = OpenRoute(GetParam());
  ASSERT_NE(connection, nullptr);
  const std::string file = WriteUpdateFile();
  const TTaskEnd end = RunKeypadTask(file);
  EXPECT_EQ(end.Outcome, 1) << "failure " << end.Failure;
  {
    std::lock_guard<std::mutex> g(FLock);
    ASSERT_EQ(FBoot.Flash.size(), 1536u);
    for (int32_t i = 0; i < 1536; ++i) ASSERT_EQ(FBoot.Flash.at(uint32_t(i)), ImageByte(i)) << i;
    EXPECT_EQ(FBoot.BadFrames, 0);
    EXPECT_TRUE(FBoot.Exited);
  }
  // Detection found the keypad's rate through the module, the task logged out at the end.
  EXPECT_EQ(FManager.FFoundBaudIndex, 1);
  const auto frames = FModule.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().Command(), 240);
  EXPECT_EQ(frames.back().Command(), 255);
}

// The keypad's boot loader goes wrong after its first n answers: silent,
// short of its own length, or another command's whole frame. The task ends
// as a failure each time; it never reports a success with less than the
// image written.
// (Over the module directly: a relay carries the same frames.)
class IPUpdateFaults : public IPUpdate {};

TEST_P(IPUpdateFaults, AFaultyBootLoaderAnswerEndsTheTaskAsAFailure) {
  TConnectionIP* connection = test::OpenIP(FManager, test::IPParameters(FModule.Port(), "panel-link"));
  ASSERT_NE(connection, nullptr);
  const std::string file = WriteUpdateFile();
  platform::TTimeScaleGuard fast(10);  // the waits of the task and the boot loader
  const TFaultCase cases[] = {{sim::TAnswerFault::Silent, 0, 1},  {sim::TAnswerFault::Short, 4, 0},
                              {sim::TAnswerFault::Short, 1, 3},   {sim::TAnswerFault::Foreign, 0, 1},
                              {sim::TAnswerFault::Foreign, 0, 3}, {sim::TAnswerFault::Short, 4, 5},
                              {sim::TAnswerFault::Bare, 0, 0}};
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(CaseName(c));
    {
      std::lock_guard<std::mutex> g(FLock);
      FBoot = sim::TBoot22Device{};
      SetFault(c);
    }
    ExpectTheTaskFails([&] { return RunKeypadTask(file); }, FBoot, 1536);
  }
}

// An access module (the J684 reader) with the 1.0 boot loader behind the
// module, directly and over the relay: each update first runs clean with the
// image exact; then its boot loader answers short in the middle of the
// update (1 or 4 bytes, or all but the last of its 6), another command's
// frame or its own with a wrong sum. The task ends as a failure each time,
// and never reports a success with less than the image written.
class IPAccessModuleUpdate : public IPUpdate {
 protected:
  void SetUp() override {
    IPUpdate::SetUp();
    sim::TIdentity identity;
    identity.Family = 0xA3;
    identity.Product = 13;
    identity.AppFlag = 0;
    identity.BootVersion = {1, 0, 0};
    std::lock_guard<std::mutex> g(FLock);
    FIdentify = sim::TIdentifyDevice::Answer(identity);
    FOldBoot = true;
  }
  void Reset(const TFaultCase& c) {
    std::lock_guard<std::mutex> g(FLock);
    FBoot100 = sim::TBoot100Device{};
    // The module keeps the rate set last: the blocks' rate goes as a code it takes for no rate.
    FBoot100.BlockBaud = FBoot100.EraseBaud;
    SetFault(c);
  }
  bool ImageExact() {
    std::lock_guard<std::mutex> g(FLock);
    if (FBoot100.Flash.size() != 1024u) return false;
    for (int32_t i = 0; i < 1024; ++i)
      if (FBoot100.Flash.at(uint32_t(i)) != ImageByte(i)) return false;
    return FBoot100.Exited;
  }
};

TEST_P(IPAccessModuleUpdate, AShortAnswerOfTheBootLoaderMidUpdateEndsTheTaskAsAFailure) {
  if (GetParam() != TRoute::Direct && !sim::TCoturn::Available()) GTEST_SKIP() << "coturn not installed";
  ASSERT_NE(OpenRoute(GetParam()), nullptr);
  const std::string file = (FFolder / "reader.cuf").string();
  ASSERT_TRUE(test::WriteModuleUpdateFile<THLVJ684>(file, 1024, ImageByte));
  auto make = [] { return static_cast<TProduct*>(new THLVJ684); };
  platform::TTimeScaleGuard fast(10);  // the waits of the task and the boot loader
  Reset({sim::TAnswerFault::None, 0, 0});
  const TTaskEnd clean = RunKeypadTask(file, make);
  ASSERT_EQ(clean.Outcome, 1) << "failure " << clean.Failure;
  ASSERT_TRUE(ImageExact());
  // The answers: the erase (0), the 8 blocks (1 to 8), the check (9), the exit (10).
  const TFaultCase cases[] = {{sim::TAnswerFault::Short, 1, 2},      {sim::TAnswerFault::Short, 4, 4},
                              {sim::TAnswerFault::Short, 5, 7},      {sim::TAnswerFault::Short, 4, 0},
                              {sim::TAnswerFault::WrongSum, 0, 3},   {sim::TAnswerFault::Foreign, 0, 5},
                              {sim::TAnswerFault::Short, 5, 9}};
  for (const TFaultCase& c : cases) {
    SCOPED_TRACE(CaseName(c));
    Reset(c);
    ExpectTheTaskFails([&] { return RunKeypadTask(file, make); }, FBoot100, 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Route, IPAccessModuleUpdate, ::testing::Values(TRoute::Direct, TRoute::Relay),
                         [](const auto& info) { return info.param == TRoute::Direct ? "Direct" : "Relay"; });
INSTANTIATE_TEST_SUITE_P(Route, IPUpdateFaults, ::testing::Values(TRoute::Direct),
                         [](const auto&) { return std::string("Direct"); });
INSTANTIATE_TEST_SUITE_P(Route, IPUpdate,
                         ::testing::Values(TRoute::Direct, TRoute::Relay, TRoute::RelayWithCredentials),
                         [](const auto& info) {
                           return info.param == TRoute::Direct  ? "Direct"
                                  : info.param == TRoute::Relay ? "Relay"
                                                                : "RelayWithCredentials";
                         });

}  // namespace
}  // namespace ostrel
