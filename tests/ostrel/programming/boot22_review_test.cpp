// Review checks of the 2.2 bootloader family: request bytes, exchange
// arguments and waits of the steps not covered elsewhere.
#include <gtest/gtest.h>

#include <vector>

#include "boot_harness.h"
#include "ostrel/programming/boot22.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace ostrel {
namespace {

using sim::Bytes;

class Boot22Review : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    Product.State().FBootTagDisabled = 1;
    FConnection = new test::TSimConnection(Device);
    Product.FConnection = FConnection;
    Product.FInfos.GetProductInfo(0)->Result = resSuccess;
  }
  void TearDown() override {
    delete FConnection;
    platform::SetDebugSink(FOldSink);
  }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 3 + 1); }
  std::vector<Bytes> RequestsWith(uint8_t command) {
    std::vector<Bytes> out;
    for (const Bytes& r : Device.Requests)
      if (r.size() > 3 && r[3] == command) out.push_back(r);
    return out;
  }

  platform::TTimeScaleGuard FScale{1000};
  sim::TBoot22Device Device;
  test::TTestProduct Product;
  test::TSimConnection* FConnection = nullptr;
  platform::TDebugSink FOldSink;
};

TEST_F(Boot22Review, EraseByteFourteenOnAScanLinkAndPartNumberFromPart) {
  TPart& part = Product.AddPart(0, 512, Pattern, 0x5C);
  part.FIndex = 9;
  Device.EncryptionCode = 0x5C;
  Product.State().FBootWaitTime = 0x11;
  Product.State().FPartNumberFromPart = true;
  FConnection->FConnectionType = ctNetworkScan;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(Device.LastErase.size(), 17u);
  EXPECT_EQ(Device.LastErase[2], 0);
  EXPECT_EQ(Device.LastErase[13], 9);
  EXPECT_EQ(Device.LastErase[14], 0x78);
  EXPECT_EQ(Device.LastErase[15], 0x5C);
  Product.State().FPartNumberFromPart = false;
  FConnection->FConnectionType = ctSerial;
  TBoot_2_02_000 again(Product);
  ASSERT_EQ(again.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Device.LastErase[13], 0);
  EXPECT_EQ(Device.LastErase[14], 0x11);
}

TEST_F(Boot22Review, ValidateFormatAndValidateProgrammingExchanges) {
  Product.AddPart(0, 512, Pattern);
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  FConnection->Calls.clear();
  Product.Waits.clear();
  ASSERT_EQ(boot.ValidateFormat(0, 0, 0, 1), resSuccess);
  const auto v = RequestsWith(0x36);
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].size(), 13u);
  EXPECT_EQ(v[0][1], 13);
  EXPECT_EQ(v[0][2], 0);
  EXPECT_EQ(v[0][11], Device.ReplyByte);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[0][4 + i], Product.ModuleBlock(0).Bytes[i]) << i;
  ASSERT_EQ(FConnection->Calls.size(), 1u);
  EXPECT_EQ(FConnection->Calls[0].Type, xtA5Variable1);
  EXPECT_EQ(FConnection->Calls[0].Command, 0x34);
  EXPECT_EQ(FConnection->Calls[0].TimeoutMs, 1000);
  EXPECT_EQ(FConnection->Calls[0].Retries, 2);
  ASSERT_EQ(Product.Waits.size(), 1u);
  EXPECT_EQ(Product.Waits[0].Ms, Device.EraseTime * 1100);

  FConnection->Calls.clear();
  Product.Waits.clear();
  bool called = false;
  Product.OnValidateProgramming = [&](TProductInfoList&, int32_t) { called = true; };
  Product.Crc16Register() = 0xFFFF;
  Device.Crc = 0xFFFF;
  ASSERT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
  EXPECT_TRUE(called);
  ASSERT_EQ(FConnection->Calls.size(), 1u);
  EXPECT_EQ(FConnection->Calls[0].Command, 0x34);
  EXPECT_EQ(FConnection->Calls[0].TimeoutMs, 2000);
  EXPECT_EQ(FConnection->Calls[0].Retries, 2);
  ASSERT_EQ(Product.Waits.size(), 2u);
  EXPECT_EQ(Product.Waits[0].Ms, 100);
  EXPECT_EQ(Product.Waits[1].Ms, 100);
  const auto c = RequestsWith(0x32);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0][12], 0xFF);
  EXPECT_EQ(c[0][13], 0xFF);
  // A refused CRC check gives 3.
  Product.Crc16Register() = 0x1234;
  EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resFailure);
}

TEST_F(Boot22Review, BlockExchangeArgumentsAndWaitsByProduct) {
  for (uint8_t code : {uint8_t{0x30}, uint8_t{0x67}}) {
    SCOPED_TRACE(int(code));
    sim::TBoot22Device device;
    auto* c = new test::TSimConnection(device);
    test::TTestProduct product;
    product.FConnection = c;
    product.State().FProductCode = code;
    product.AddPart(0, 512, Pattern);
    TBoot_2_02_000 boot(product);
    ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    c->Calls.clear();
    product.Waits.clear();
    ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(c->Calls.size(), 2u);
    for (const auto& call : c->Calls) {
      EXPECT_EQ(call.Type, xtA5Variable1);
      EXPECT_EQ(call.Command, 0x14);
      EXPECT_EQ(call.TimeoutMs, 1000);
      EXPECT_EQ(call.Retries, 2);
    }
    std::vector<int32_t> waits;
    for (const auto& w : product.Waits) waits.push_back(w.Ms);
    if (code == 0x67)
      EXPECT_EQ(waits, (std::vector<int32_t>{20, 20}));
    else
      EXPECT_EQ(waits, (std::vector<int32_t>{20, 70, 20, 70}));
    delete c;
  }
}

TEST_F(Boot22Review, ModuleEntryBlocksAndTheLastBlockOfTheVariant) {
  Product.FInfos.GetProductInfo(0)->Source = 1;
  Product.AddPart(0, 768, Pattern);
  TBoot_2_05_002 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  std::vector<uint8_t> commands;
  for (const Bytes& r : Device.Requests)
    if (r.size() > 3 && (r[3] == 0x11 || r[3] == 0x31)) commands.push_back(r[3]);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x31, 0x31, 0x11}));
  // The 2.2 loop sends every block of a module entry as 0x31.
  Device.Requests.clear();
  TBoot_2_02_000 base(Product);
  ASSERT_EQ(base.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(base.Programming(0, 0, 0, 1), resSuccess);
  commands.clear();
  for (const Bytes& r : Device.Requests)
    if (r.size() > 3 && (r[3] == 0x11 || r[3] == 0x31)) commands.push_back(r[3]);
  EXPECT_EQ(commands, (std::vector<uint8_t>{0x31, 0x31, 0x31}));
}

TEST_F(Boot22Review, ProgrammingKeepsTheLineForSourceTwo) {
  Product.FInfos.GetProductInfo(0)->Source = 2;
  Product.AddPart(0, 256, Pattern);
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  FConnection->FParameters.BaudRate = 9600;
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->SetBaudCalls, 0);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 9600);
  // The variant always switches.
  TBoot_2_05_002 other(Product);
  ASSERT_EQ(other.Format(0, 0, 0, 1), resSuccess);
  ASSERT_EQ(other.Programming(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->SetBaudCalls, 1);
  // A failing line setting ends the step with its result.
  FConnection->SetBaudResult = 16;
  EXPECT_EQ(other.Programming(0, 0, 0, 1), 16);
}

TEST_F(Boot22Review, OlderEraseTimeOutsAndNoLimitOnANetworkModule) {
  struct Row {
    uint8_t family, product;
    int32_t timeout;
    bool switched;
  };
  const Row rows[] = {{0xA5, 0x08, 10000, false}, {0xA9, 0x1C, 2500, true}, {0xA1, 0x30, 1000, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.product));
    sim::TBoot22Device device;
    device.PacketCode = 0x3F;
    auto* c = new test::TSimConnection(device);
    c->FConnectionType = ctIP;
    c->FParameters.BaudRate = 38400;
    test::TTestProduct product;
    product.FConnection = c;
    product.State().FFamilyCode = r.family;
    product.State().FProductCode = r.product;
    product.AddPart(0, 2048, Pattern);
    TBoot_1_01_008 boot(product);
    ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(c->Calls.size(), 1u);
    EXPECT_EQ(c->Calls[0].TimeoutMs, r.timeout);
    EXPECT_EQ(c->Calls[0].Retries, 2);
    EXPECT_EQ(c->Calls[0].Command, 0x34);
    ASSERT_EQ(c->Switches.size(), r.switched ? 1u : 0u);
    if (r.switched) {
      EXPECT_EQ(c->Switches[0].first, 38400);
      EXPECT_EQ(c->Switches[0].second, 9600);
    }
    EXPECT_EQ(c->FParameters.BaudRate, 38400);
    EXPECT_EQ(product.State().FPacketSize, 1024);  // no 512 limit in this form
    EXPECT_EQ(product.State().FTotal, 2);
    delete c;
  }
}

TEST_F(Boot22Review, InitializeRequestBytesAndSendOnly) {
  Product.AddPart(0, 256, Pattern);
  TBoot_2_02_000 boot(Product);
  Product.State().FBaudIndex = 3;
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  const auto r = RequestsWith(0x40);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Bytes{0xA5, 0x06, 0x00, 0x40, 0x03, static_cast<uint8_t>(0xA5 + 0x06 + 0x40 + 0x03)}));
  ASSERT_EQ(FConnection->Calls.size(), 1u);
  EXPECT_EQ(FConnection->Calls[0].Type, xtSend);
  EXPECT_EQ(FConnection->Calls[0].Retries, 0);
  EXPECT_EQ(FConnection->Calls[0].TimeoutMs, 0);
  ASSERT_EQ(Product.Waits.size(), 1u);
  EXPECT_FALSE(Product.Waits[0].Report);
}

}  // namespace
}  // namespace ostrel
