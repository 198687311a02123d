// The three bootloader protocols over the real serial connection to their
// simulators on a pty: the main paths and the retry rules, which the stand-in
// connection of the other bootloader tests only imitates.
#include <gtest/gtest.h>

#include <mutex>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot100.h"
#include "ostrel/programming/boot120.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/boot_harness.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "sim/boot_devices.h"
#include "sim/pty.h"
#include "sim/scripted.h"

namespace ostrel {
namespace {

constexpr int kCom = 47;

class BootOverSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    RegisterSerialConnection();
    FParams.Medium = mdSerial;
    FParams.Port = kCom;
    FParams.BaudRate = 9600;
    FParams.DataBits = 8;
    FParams.Parity = 'N';
    FParams.StopBits = 0;
    ASSERT_EQ(FManager.OpenConnection(FParams), resSuccess);
    FConn = FManager.GetConnection();
    ASSERT_NE(FConn, nullptr);
    ASSERT_EQ(FConn->Connect(), resSuccess);
    ASSERT_EQ(FConn->SetBaudRate(), resSuccess);
    Product.FConnection = FConn;
  }
  void TearDown() override {
    FDevice.Stop();
    FManager.CloseConnection(true, 10000);
    platform::SetDebugSink(FOldSink);
  }
  // Stops the serving thread when it goes out of scope: declared after the
  // bootloader device, it ends before the device does.
  struct TServing {
    sim::TScriptedDevice& Device;
    ~TServing() { Device.Stop(); }
  };
  // Frames whose length is in bytes `lengthAt` (and the next when two) are
  // handed whole to the simulator.
  [[nodiscard]] TServing Serve(sim::TBootDeviceBase& device, int lengthAt, bool twoBytes) {
    FDevice.OnMatch([=](const sim::Bytes& in) -> int {
      if (in.empty()) return 0;
      if (in[0] == 0x73) return in.size() >= 9 ? 9 : 0;
      if (in[0] != 0xA5) return -1;
      if (in.size() < static_cast<size_t>(lengthAt + (twoBytes ? 2 : 1))) return 0;
      const size_t n = twoBytes ? (in[lengthAt] | (in[lengthAt + 1] << 8)) : in[lengthAt];
      if (n < 5) return -1;
      return in.size() >= n ? static_cast<int>(n) : 0;
    }).Reply([this, &device](const sim::Bytes& request) {
      std::lock_guard<std::mutex> g(FLock);
      device.Line = FPty.LineBaud();
      return device.Handle(request);
    });
    FDevice.Start(FPty);
    return TServing{FDevice};
  }

  // Requests the simulator heard with this command byte (at `at`).
  size_t Heard(sim::TBootDeviceBase& device, uint8_t command, size_t at = 3) {
    std::lock_guard<std::mutex> g(FLock);
    size_t n = 0;
    for (const sim::Bytes& r : device.Requests)
      if (r.size() > at && r[at] == command) ++n;
    return n;
  }
  template <class F>
  void WithDevice(F f) {
    std::lock_guard<std::mutex> g(FLock);
    f();
  }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 13 + 1); }

  std::mutex FLock;
  sim::TPtyPort FPty{kCom};
  sim::TScriptedDevice FDevice;
  TComParameters FParams;
  TConnectionManager FManager;
  TConnection* FConn = nullptr;
  test::TTestProduct Product;
  platform::TDebugSink FOldSink;
};

TEST_F(BootOverSerial, Boot22Session) {
  sim::TBoot22Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 4096, [](int32_t i) { return static_cast<uint8_t>(i * 3); });
  Product.State().FBootTagDisabled = 1;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.ValidateFormat(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.ExitProgramming(0, 0, 0, 1), resSuccess);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> g(FLock);
      if (device.Exited) break;
    }
    platform::Sleep(5);
  }
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_TRUE(device.Exited);
  EXPECT_EQ(device.BaudIndex, 4);
  EXPECT_EQ(FPty.LineBaud(), 115200);
  for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(device.Flash.at(static_cast<uint32_t>(i)), static_cast<uint8_t>(i * 3));
  EXPECT_EQ(device.BadFrames, 0);
}

TEST_F(BootOverSerial, Boot120Session) {
  sim::TBoot120Device device;
  const auto serving = Serve(device, 3, false);
  Product.AddPart(0x4000, 1024, [](int32_t i) { return static_cast<uint8_t>(i + 9); });
  TBoot_1_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
  std::lock_guard<std::mutex> g(FLock);
  EXPECT_EQ(device.DataFrames, 64);
  EXPECT_EQ(FPty.LineBaud(), 115200);
  for (uint32_t a = 0; a < 1024; ++a) ASSERT_EQ(device.Flash.at(0x4000 + a), static_cast<uint8_t>(a + 9));
}

// A refused block is sent again up to three times; the fourth refusal ends the stage.
TEST_F(BootOverSerial, Boot22RefusedBlockRetries) {
  sim::TBoot22Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 1024, Pattern);
  Product.State().FBootTagDisabled = 1;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  WithDevice([&] { device.Fail(0x11, sim::TBootFault::Refuse, 3, 0x07); });
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Heard(device, 0x11), 4u + 3u);
  ASSERT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);  // the device counted the blocks sent again
  WithDevice([&] {
    device.Requests.clear();
    device.Fail(0x11, sim::TBootFault::Refuse, 4, 0x07);
  });
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(Heard(device, 0x11), 4u);
  EXPECT_EQ(Product.State().FCurrent, 0);
}

// A corrupt reply is a failed cycle of the serial connection: it sends the block again itself.
TEST_F(BootOverSerial, Boot22CorruptReplyIsRetriedByTheConnection) {
  sim::TBoot22Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 512, Pattern);
  Product.State().FBootTagDisabled = 1;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  WithDevice([&] { device.Fail(0x11, sim::TBootFault::Corrupt, 2); });
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Heard(device, 0x11), 2u + 2u);
  EXPECT_EQ(Product.State().FCurrent, 2);
  WithDevice([&] {
    for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(device.Flash.at(static_cast<uint32_t>(i)), Pattern(i));
  });
}

// Two time-outs end an exchange; the stage tries four times: eight sends, then 7.
TEST_F(BootOverSerial, Boot22SilentDeviceAfterRetriesGivesTimeout) {
  sim::TBoot22Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 512, Pattern);
  Product.State().FBootTagDisabled = 1;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  WithDevice([&] { device.Fail(0x11, sim::TBootFault::Silent, 8); });
  platform::TTimeScaleGuard fast(20);  // eight 1000 ms time-outs; no reply is due meanwhile
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resTimeout);
  EXPECT_EQ(Heard(device, 0x11), 8u);
}

TEST_F(BootOverSerial, Boot100Session) {
  sim::TBoot100Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 1024, Pattern);
  TBoot_1_00_000 boot(Product);
  for (auto step : {&TProgramming::Format, &TProgramming::ValidateFormat, &TProgramming::Initialize,
                    &TProgramming::Programming, &TProgramming::ValidateProgramming, &TProgramming::ExitProgramming})
    ASSERT_EQ((boot.*step)(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Heard(device, 0x11), 8u);
  EXPECT_EQ(FPty.LineBaud(), 57600);
  WithDevice([&] {
    EXPECT_TRUE(device.Erased);
    EXPECT_TRUE(device.Exited);
    EXPECT_EQ(device.BadFrames, 0);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(device.Flash.at(static_cast<uint32_t>(i)), Pattern(i));
  });
}

// The erase waits 10 s twice for its reply, then gives 7; a refusal gives 3.
TEST_F(BootOverSerial, Boot100EraseRetries) {
  sim::TBoot100Device device;
  const auto serving = Serve(device, 1, true);
  Product.AddPart(0, 256, Pattern);
  TBoot_1_00_000 boot(Product);
  WithDevice([&] { device.Fail(0x10, sim::TBootFault::Silent, 2); });
  {
    platform::TTimeScaleGuard fast(20);  // 10 s is 500 ms: the answered send still comes in time
    EXPECT_EQ(boot.Format(0, 0, 0, 1), resTimeout);
    EXPECT_EQ(Heard(device, 0x10), 2u);
    WithDevice([&] { device.Fail(0x10, sim::TBootFault::Silent, 1); });
    EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);  // the second send is answered
    EXPECT_EQ(Heard(device, 0x10), 4u);
  }
  WithDevice([&] { device.Fail(0x10, sim::TBootFault::Refuse, 1, 9); });
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resFailure);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
}

TEST_F(BootOverSerial, Boot120RepliesFailingTheCheck) {
  sim::TBoot120Device device;
  const auto serving = Serve(device, 3, false);
  Product.AddPart(0, 64, Pattern);
  TBoot_1_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  WithDevice([&] { device.Fail(0x82, sim::TBootFault::Corrupt, 1); });
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(Product.State().FCurrent, 0);
  WithDevice([&] { device.Fail(0x82, sim::TBootFault::Refuse, 1); });
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  WithDevice([&] { device.Fail(0x83, sim::TBootFault::Refuse, 1); });
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
}

TEST_F(BootOverSerial, Boot120SilentEntryGivesTimeout) {
  sim::TBoot120Device device;
  const auto serving = Serve(device, 3, false);
  Product.AddPart(0, 64, Pattern);
  Product.FDetect[8] = 1;  // the application answered: the entry frame first
  TBoot_1_02_000 boot(Product);
  WithDevice([&] { device.Fail(0x73, sim::TBootFault::Silent, 2); });
  {
    platform::TTimeScaleGuard fast(20);
    EXPECT_EQ(boot.Format(0, 0, 0, 1), resTimeout);
  }
  EXPECT_EQ(Heard(device, 0x73, 0), 2u);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
}

}  // namespace
}  // namespace ostrel
