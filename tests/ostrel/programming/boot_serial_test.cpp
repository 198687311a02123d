// The 2.2 and 1.2 protocols over the serial connection to the simulators on a pty.
#include <gtest/gtest.h>

#include <mutex>

#include "ostrel/firmware/serialconnection.h"
#include "ostrel/programming/boot120.h"
#include "ostrel/programming/boot22.h"
#include "ostrel/programming/boot_harness.h"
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
  // Frames whose length is in bytes `lengthAt` (and the next when two) are
  // handed whole to the simulator.
  void Serve(sim::TBootDeviceBase& device, int lengthAt, bool twoBytes) {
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
  }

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
  Serve(device, 1, true);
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
  Serve(device, 3, false);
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

}  // namespace
}  // namespace ostrel
