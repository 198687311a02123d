#include "ostrel/programming/boot100.h"

#include <gtest/gtest.h>

#include "boot_harness.h"
#include "ostrel/programming/boot22.h"
#include "platform/clock.h"

namespace ostrel {
namespace {

using sim::Bytes;
using sim::TBootFault;

class Boot100 : public ::testing::Test {
 protected:
  void SetUp() override {
    FConnection = new test::TSimConnection(Device);
    FConnection->FParameters.BaudRate = 19200;
    Product.FConnection = FConnection;
  }
  void TearDown() override { delete FConnection; }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 13 + 1); }
  uint8_t Session(TProgramming& boot, int32_t part) {
    for (auto step : {&TProgramming::Format, &TProgramming::ValidateFormat, &TProgramming::Initialize,
                      &TProgramming::Programming, &TProgramming::ValidateProgramming,
                      &TProgramming::ExitProgramming}) {
      const uint8_t r = (boot.*step)(0, part, 0, 1);
      if (r != resSuccess) return r;
    }
    return resSuccess;
  }
  std::vector<Bytes> RequestsWith(uint8_t command) {
    std::vector<Bytes> out;
    for (const Bytes& r : Device.Requests)
      if (r.size() > 3 && r[3] == command) out.push_back(r);
    return out;
  }

  sim::TBoot100Device Device;
  test::TTestProduct Product;
  test::TSimConnection* FConnection = nullptr;
};

TEST_F(Boot100, LowVariantSession) {
  Product.AddPart(0, 1024, Pattern);
  TBoot_1_00_000 boot(Product);
  ASSERT_EQ(Session(boot, 0), resSuccess);
  EXPECT_EQ(Product.Waits.size(), 1u);  // identify byte 8 is not 1: 1000 ms without reports
  EXPECT_EQ(Product.Waits[0].Ms, 1000);
  EXPECT_FALSE(Product.Waits[0].Report);
  EXPECT_EQ(RequestsWith(0x10).front(), (Bytes{0xA5, 0x05, 0x00, 0x10, 0xBA}));
  EXPECT_EQ(Product.State().FTotal, 8);
  const auto blocks = RequestsWith(0x11);
  ASSERT_EQ(blocks.size(), 8u);
  uint16_t crc = 0xFFFF;
  for (size_t k = 0; k < blocks.size(); ++k) {
    ASSERT_EQ(blocks[k].size(), 135u);
    EXPECT_EQ(blocks[k][1], 135);
    EXPECT_EQ(blocks[k][2], 0);
    EXPECT_EQ(blocks[k][4], 0);
    EXPECT_EQ(blocks[k][5], k);
    crc = Crc16Step(crc, blocks[k].back());
  }
  const auto check = RequestsWith(0x12);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0][4], crc >> 8);  // most significant byte first
  EXPECT_EQ(check[0][5], crc & 0xFF);
  EXPECT_EQ(Device.Requests.back(), (Bytes{0xA5, 0x05, 0x00, 0x13, 0xBD}));
  for (int32_t i = 0; i < 1024; ++i) EXPECT_EQ(Device.Flash.at(static_cast<uint32_t>(i)), Pattern(i)) << i;
  EXPECT_EQ(FConnection->FParameters.BaudRate, 57600);
  EXPECT_EQ(FConnection->FBaudOverride, 1u);
  for (const auto& call : FConnection->Calls) {
    EXPECT_EQ(call.Type, xtFixed);
    EXPECT_EQ(call.Command, 0xA5);
    EXPECT_EQ(call.Retries, 2);
  }
  EXPECT_EQ(FConnection->Calls[0].TimeoutMs, 10000);
  EXPECT_EQ(FConnection->Calls[1].TimeoutMs, 1000);
}

TEST_F(Boot100, HighVariantAndProtocolTwo) {
  struct Row {
    int32_t part;
    uint8_t protocol;
    uint8_t erase;
    size_t block;
  };
  const Row rows[] = {{1, 0, 0xF0, 263}, {1, 2, 0x10, 135}, {0, 0, 0x10, 135}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.part * 10 + r.protocol);
    Device.Requests.clear();
    Product.FParts.Clear();
    Product.AddPart(0, 512, Pattern);
    Product.AddPart(0x4000, 512, Pattern);
    Product.State().FProtocolId = r.protocol;
    Product.Waits.clear();
    TBoot_1_00_000 boot(Product);
    ASSERT_EQ(Session(boot, r.part), resSuccess);
    EXPECT_EQ(RequestsWith(r.erase).size(), 1u);
    EXPECT_EQ(RequestsWith(static_cast<uint8_t>(r.erase + 1)).front().size(), r.block);
    EXPECT_EQ(RequestsWith(static_cast<uint8_t>(r.erase + 3)).size(), 1u);
    if (r.erase == 0xF0) {
      EXPECT_EQ(Product.Waits[0].Ms, 3000);
      EXPECT_TRUE(Product.Waits[0].Report);
      EXPECT_EQ(Product.State().FTotal, 2);
    }
  }
}

TEST_F(Boot100, ApplicationAnsweredEntersBootloaderFirst) {
  Product.AddPart(0, 256, Pattern);
  Product.FDetect[8] = 1;
  Device.EntrySeconds = 3;
  TBoot_1_00_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_GE(Device.Requests.size(), 2u);
  EXPECT_EQ(Device.Requests[0], (Bytes{0xA5, 0x05, 0x00, 0x21, 0xCB}));
  EXPECT_EQ(Product.Waits[0].Ms, 3000);
  EXPECT_TRUE(Product.Waits[0].Report);
}

TEST_F(Boot100, EraseHonoursTheExchangeResult) {
  // The device stays silent; a stale status 0 in the receive buffer must not read as success.
  Product.AddPart(0, 256, Pattern);
  Device.Fail(0x10, TBootFault::Silent, 2);
  TBoot_1_00_000 boot(Product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resTimeout);
  EXPECT_EQ(Product.FHolder.FBufferIn.Memory()[4], 0);  // the stale status byte
  // A refused erase gives 3.
  Device.Fail(0x10, TBootFault::Refuse, 1, 9);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resFailure);
  // Then a sound erase passes.
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
}

TEST_F(Boot100, ImageTailHoldingDataFails) {
  // 300 bytes in the low variant: 2 blocks; the last 44 bytes hold data.
  Product.AddPart(0, 300, Pattern);
  TBoot_1_00_000 boot(Product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resImageTail);
  EXPECT_EQ(Product.State().FTotal, 2);
  Product.FParts.Clear();
  Product.AddPart(0, 300, [](int32_t i) { return i < 256 ? Pattern(i) : uint8_t{0xFF}; });
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.State().FTotal, 2);
}

TEST_F(Boot100, TQ74LEDTiming) {
  Product.AddPart(0, 256, Pattern);
  Product.FDetect[6] = 0xA5;
  Product.FDetect[7] = 0x14;
  Device.BlockBaud = 9600;
  FConnection->FParameters.ProgBaudRate = 115200;
  TBoot_1_00_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.Waits.back().Ms, 21000);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 9600);
  Device.Fail(0x12, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
}

TEST_F(Boot100, ProgBaudRateAndFailures) {
  Product.AddPart(0, 256, Pattern);
  FConnection->FParameters.ProgBaudRate = 115200;
  Device.BlockBaud = 115200;
  TBoot_1_00_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 115200);
  Device.Fail(0x12, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resFailure);
  Device.Fail(0x13, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.ExitProgramming(0, 0, 0, 1), resFailure);
  FConnection->SetBaudResult = 16;
  EXPECT_EQ(boot.Format(0, 0, 0, 1), 16);
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), 16);
}

}  // namespace
}  // namespace ostrel
