// A keypad straight behind an NK730 module, scanned and updated over medium 5
// as a host does it through the exports of libOstrel.so with the real
// libNetmoor.so: the connection the exports make keeps the stack of its
// plain connect (no log-in), and the keypad's 2.2 boot-loader frames go as
// the channel's raw commands. While the boot loader takes its erase time the
// network library gives its heart-beat notices; that stack carries no
// boot-loader command, so no heart beat goes and none fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "keypad_rig.h"
#include "library_host.h"
#include "ostrel/api/notifications.h"
#include "ostrel/api/ostrelapi.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"
#include "sim/boot_devices.h"
#include "sim/identify_device.h"
#include "sim/nk730_module.h"

namespace ostrel {
namespace {

using namespace ostrel::test;
using sim::Bytes;

class HostCNKeypad : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([this](std::string_view line) {
      if (std::getenv("KESTREL_ROAD_TRACE")) fprintf(stderr, "%.*s\n", int(line.size()), line.data());
      std::lock_guard g(FLinesLock);
      FLines.emplace_back(line);
    });
    ASSERT_TRUE(FLib.Load()) << platform::LibraryError();
    FWnd = platform::AllocateHWnd([this](platform::TMessage& m) { Handle(m); });
    FLib.UpdateInitialize(FWnd);
    FIdentify = sim::TIdentifyDevice::Answer(ScannedKeypad());
    FModule.Password = "5150";
    // The keypad on the module's serial side: each command-0 payload is one
    // of its requests, each reply one payload back.
    FModule.Panel = [this](const Bytes& payload) -> std::vector<Bytes> {
      std::lock_guard g(FKeypadLock);
      FHeard.push_back(payload);
      if (payload.size() == 37 && payload[0] == 0x72) return {FIdentify};
      FBoot.Line = 115200;
      Bytes reply = FBoot.Handle(payload);
      if (reply.empty()) return {};
      return {reply};
    };
    // Or straight on the socket, the module's packet layer left out.
    FModule.Raw = [this](Bytes& buffer) {
      Bytes out;
      while (buffer.size() >= 3) {
        if (buffer[0] != 0xA5) {
          std::lock_guard g(FKeypadLock);
          FHeard.push_back({buffer[0]});
          buffer.erase(buffer.begin());
          continue;
        }
        const size_t n = size_t(buffer[1] | (buffer[2] << 8));
        if (n < 5) {
          buffer.erase(buffer.begin());
          continue;
        }
        if (buffer.size() < n) break;
        const Bytes frame(buffer.begin(), buffer.begin() + long(n));
        buffer.erase(buffer.begin(), buffer.begin() + long(n));
        std::lock_guard g(FKeypadLock);
        FHeard.push_back(frame);
        const Bytes reply = FBoot.Handle(frame);
        out.insert(out.end(), reply.begin(), reply.end());
      }
      return out;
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
      case WM_PROG_VERSION:
        FLib.AnswerVersionWithFirstProcessor();
        break;
      case WM_PROG_RESULT:
        FLib.UpdateGetFailure(&Failure);
        [[fallthrough]];
      case WM_PROG_SUCCESS:
      case WM_PROG_STOPPED:
        ProgEnd = m.Msg;
        break;
      default:
        break;
    }
  }
  TComParameters Parameters() {
    TComParameters p;
    p.Medium = mdNetwork;
    p.ModuleAddress.SetText("127.0.0.1");
    p.Port = FModule.Port();
    p.Password = "5150";
    return p;
  }
  long Lines(const std::string& text) {
    std::lock_guard g(FLinesLock);
    return long(std::count_if(FLines.begin(), FLines.end(),
                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  platform::TTimeScaleGuard FScale{10};
  TOstrel FLib;
  sim::TNK730ModuleSim FModule;
  std::mutex FKeypadLock;
  sim::TBoot22Device FBoot;   // under FKeypadLock
  std::vector<Bytes> FHeard;  // every payload the keypad heard (FKeypadLock)
  Bytes FIdentify;
  platform::HWND FWnd = 0;
  platform::TDebugSink FOldSink;
  std::mutex FLinesLock;
  std::vector<std::string> FLines;
  platform::UINT ScanEnd = 0, ProgEnd = 0;
  TProductInfo Found;
  TResultParameters Failure;
};

TEST_F(HostCNKeypad, TheUpdateWithItsHeartBeatNoticesSendsNoBeatTheStackCannotCarry) {
  {
    std::lock_guard g(FKeypadLock);
    FBoot.EraseTime = 40;  // 44 s without traffic: several heart-beat periods
  }
  TComParameters p = Parameters();
  ASSERT_EQ(FLib.UpdateScan(&p, nullptr), 2);
  ASSERT_TRUE(PumpUntil([&] { return ScanEnd != 0; }));
  ASSERT_EQ(ScanEnd, WM_SCAN_SUCCESS) << int(Failure.Result);
  ASSERT_EQ(Found.FamilyCode, 0xA1);
  ASSERT_EQ(Found.ProductCode, 113);

  TTempFolder folder;
  const std::string file = folder.File("keypad.cuf");
  ASSERT_TRUE(WriteKeypadFile(file));
  TProductInfoList products;
  auto entry = std::make_unique<TProductInfo>();
  entry->Assign(Found);
  entry->Selected = 1;
  products.Add(std::move(entry));
  p = Parameters();
  ASSERT_EQ(FLib.UpdateProg(&p, file.c_str(), int32_t(file.size()), &products), 2);
  ASSERT_TRUE(PumpUntil([&] { return ProgEnd != 0; }));
  EXPECT_EQ(ProgEnd, WM_PROG_SUCCESS) << int(Failure.Result);

  // The notices came while the update ran; no beat was refused.
  EXPECT_GE(Lines("TConnectionCN.OnHeartBeat: no heart beat on stack 0"), 2);
  EXPECT_EQ(Lines("Failed BootLoader Command"), 0);
  std::lock_guard g(FKeypadLock);
  EXPECT_EQ(FBoot.BadFrames, 0);
  for (const Bytes& b : FHeard) EXPECT_NE(b.empty() ? 0 : b[0], 0xEC);
  ASSERT_EQ(FBoot.Flash.size(), 768u);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(FBoot.Flash.at(i), ImageByte(int32_t(i))) << i;
}

}  // namespace
}  // namespace ostrel
