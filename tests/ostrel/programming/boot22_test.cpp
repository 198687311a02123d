#include "ostrel/programming/boot22.h"

#include <gtest/gtest.h>

#include <vector>

#include "boot_harness.h"
#include "ostrel/programming/createboot.h"
#include "platform/clock.h"
#include "platform/debug.h"

namespace ostrel {
namespace {

using sim::Bytes;
using sim::TBootFault;

// Steps 1-8 in slot order; stops at the first that does not return 2.
uint8_t RunSteps(TProgramming& p, int32_t info, int32_t part, int32_t area, int32_t pass = 1) {
  return test::RunProgrammingSteps(p, info, part, area, pass);
}

class Boot22 : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([this](std::string_view l) { Lines.emplace_back(l); });
    Product.State().FBootTagDisabled = 1;
    FConnection = new test::TSimConnection(Device);
    Product.FConnection = FConnection;
    Product.FInfos.GetProductInfo(0)->Result = resSuccess;
    Product.State().FBootWaitTime = 0x3C;
  }
  void TearDown() override {
    delete FConnection;  // never started
    platform::SetDebugSink(FOldSink);
  }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 8)); }
  std::vector<uint8_t> FlashBytes(size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) {
      auto it = Device.Flash.find(static_cast<uint32_t>(i));
      v.push_back(it == Device.Flash.end() ? 0xEE : it->second);
    }
    return v;
  }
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
  std::vector<std::string> Lines;
  platform::TDebugSink FOldSink;
};

TEST_F(Boot22, CompleteProgrammingOf4KArea) {
  TPart& part = Product.AddPart(0x8000, 4096, Pattern, 0xA6);
  part.FIndex = 0;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(RunSteps(boot, 0, 0, 0), resSuccess);

  // The erase request: module block, 0xB9, part number, boot wait, encryption ID.
  ASSERT_EQ(Device.LastErase.size(), 17u);
  const Bytes& e = Device.LastErase;
  EXPECT_EQ(e[0], 0xA5);
  EXPECT_EQ(e[1], 17);
  EXPECT_EQ(e[3], 0x30);
  const TModuleBlock& block = Product.ModuleBlock(0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(e[4 + i], block.Bytes[i]) << i;
  EXPECT_EQ(e[12], 0xB9);
  EXPECT_EQ(e[13], 0);
  EXPECT_EQ(e[14], 0x3C);
  EXPECT_EQ(e[15], 0xA6);
  EXPECT_EQ(Product.FInfos.GetProductInfo(0)->Processors.GetProcessorInfo(0)->Extra, 0x21);

  // Packet code 0x0F gives 256-byte blocks: 16 of them, sent as 0x11 frames.
  EXPECT_EQ(Product.State().FPacketSize, 256);
  EXPECT_EQ(Product.State().FTotal, 16);
  const auto blocks = RequestsWith(0x11);
  ASSERT_EQ(blocks.size(), 16u);
  uint16_t crc = 0xFFFF;
  for (size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_EQ(blocks[k].size(), 263u);
    EXPECT_EQ(blocks[k][1], 263 & 0xFF);
    EXPECT_EQ(blocks[k][2], 1);
    EXPECT_EQ(blocks[k][4], k & 0xFF);
    EXPECT_EQ(blocks[k][5], 0);
    crc = Crc16Step(crc, blocks[k].back());
  }
  // The CRC request carries CRC-16 over the blocks' sum bytes, low byte first.
  const auto check = RequestsWith(0x32);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0][12], crc & 0xFF);
  EXPECT_EQ(check[0][13], crc >> 8);
  EXPECT_EQ(check[0][11], Device.ReplyByte);
  // Baud request, exit frame, and the flash equals the image.
  const auto baud = RequestsWith(0x40);
  ASSERT_EQ(baud.size(), 1u);
  EXPECT_EQ(baud[0][4], 4);
  EXPECT_EQ(Device.Requests.back(), (Bytes{0xA5, 0x05, 0x00, 0x33, 0xDD}));
  EXPECT_TRUE(Device.Exited);
  std::vector<uint8_t> image;
  for (int i = 0; i < 4096; ++i) image.push_back(Pattern(i));
  EXPECT_EQ(FlashBytes(4096), image);
  EXPECT_EQ(Device.BadFrames, 0);
  // Waits: erase time x 1100 with reports, then the block waits.
  ASSERT_FALSE(Product.Waits.empty());
  EXPECT_EQ(Product.Waits[0].Ms, 2 * 1100);
  EXPECT_TRUE(Product.Waits[0].Report);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 115200);
  // Exchange parameters: erase kind 8, code 0x34, 1000 ms, 2 retries.
  EXPECT_EQ(FConnection->Calls[0].Type, xtA5Variable1);
  EXPECT_EQ(FConnection->Calls[0].Command, 0x34);
  EXPECT_EQ(FConnection->Calls[0].TimeoutMs, 1000);
  EXPECT_EQ(FConnection->Calls[0].Retries, 2);
}

TEST_F(Boot22, FailedFirstEraseTogglesBootTagAndKeepsTheWorkingForm) {
  Product.AddPart(0, 1024, Pattern);
  TBoot_2_02_000 boot(Product);
  Product.FInfos.GetProductInfo(0)->Processors.GetProcessorInfo(0)->Extra = 0x21;  // part type of part 0
  Product.BuildModuleBlocks();
  Product.State().FModuleBlocksReady = true;
  std::array<uint8_t, 8> expected{};
  std::copy(Product.ModuleBlock(0).Bytes.begin(), Product.ModuleBlock(0).Bytes.end(), expected.begin());
  expected[7] = 0xFF;  // the device answers only the check-byte form
  Device.ExpectedBlock = expected;
  Product.State().FBootTagDisabled = 1;
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  const auto erases = RequestsWith(0x30);
  ASSERT_EQ(erases.size(), 3u);  // first attempt: two exchanges (2 retries) unanswered
  EXPECT_EQ(erases[0][11], Product.ModuleBlock(0).Bytes[7]);
  EXPECT_EQ(erases[2][11], 0xFF);
  EXPECT_EQ(Product.State().FBootTagDisabled, 0);
  // A later area keeps that form from the first attempt.
  TBoot_2_02_000 next(Product);
  ASSERT_EQ(next.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(RequestsWith(0x30).size(), 4u);
  EXPECT_EQ(RequestsWith(0x30).back()[11], 0xFF);
  // The product's check byte replaces the CRC-8 in that form.
  boot.FCheckByte = 0x42;
  expected[7] = 0x42;
  Device.ExpectedBlock = expected;
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(RequestsWith(0x30).back()[11], 0x42);
  EXPECT_EQ(Product.ModuleAccess, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(Boot22, BothEraseFormsFailing) {
  Product.AddPart(0, 1024, Pattern);
  TBoot_2_02_000 boot(Product);
  Device.ExpectedBlock = std::array<uint8_t, 8>{};
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resTimeout);
  EXPECT_EQ(Product.State().FBootTagDisabled, 0);  // toggled once only
  EXPECT_EQ(RequestsWith(0x30).size(), 4u);
}

TEST_F(Boot22, BlockRetries) {
  struct Row {
    int failures;
    uint8_t result;
  };
  for (const Row row : {Row{1, resSuccess}, Row{3, resSuccess}, Row{4, resFailure}}) {
    SCOPED_TRACE(row.failures);
    sim::TBoot22Device device;
    test::TSimConnection* c = new test::TSimConnection(device);
    Product.FConnection = c;
    Product.FParts.Clear();
    Product.AddPart(0, 1024, Pattern);
    TBoot_2_02_000 boot(Product);
    ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
    // Block 0 is refused `failures` times in a row.
    device.Fail(0x11, TBootFault::Refuse, row.failures, 0x07);
    Lines.clear();
    std::vector<int32_t> progress;
    Product.OnProgramming = [&](int32_t current) { progress.push_back(current); };
    EXPECT_EQ(boot.Programming(0, 0, 0, 1), row.result);
    int retryLines = 0, writeLines = 0;
    for (const auto& l : Lines) {
      if (l.find(" TBoot_2_02_000.Programming: RETRY Writing Part 0 of 4") != std::string::npos) ++retryLines;
      if (l.find(" TBoot_2_02_000.Programming: Writing Part ") != std::string::npos) ++writeLines;
    }
    EXPECT_EQ(retryLines, std::min(row.failures, 3));
    if (row.result == resSuccess) {
      EXPECT_EQ(Product.State().FCurrent, 4);
      EXPECT_EQ(writeLines, 4 + row.failures);
      // The CRC covers the blocks sent again as well, as the device counts them.
      EXPECT_EQ(boot.ValidateProgramming(0, 0, 0, 1), resSuccess);
      EXPECT_EQ(progress.size(), static_cast<size_t>(4 + row.failures));
    } else {
      EXPECT_EQ(Product.State().FCurrent, 0);
      EXPECT_EQ(progress, std::vector<int32_t>(4, 0));
    }
    Product.OnProgramming = nullptr;
    delete c;
  }
  Product.FConnection = FConnection;
}

TEST_F(Boot22, UnansweredBlockAfterRetriesGivesTimeout) {
  Product.AddPart(0, 512, Pattern);
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  Device.Fail(0x11, TBootFault::Silent, 8);  // 4 tries x 2 exchanges
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resTimeout);
  EXPECT_EQ(RequestsWith(0x11).size(), 8u);
}

TEST_F(Boot22, EncryptionMismatchGives55) {
  Product.AddPart(0, 1024, Pattern, 0xA6);
  Device.EncryptionCode = 0x11;
  TBoot_2_02_000 boot(Product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resEncryption);
  // Below 2.1.0 the code is not compared.
  TBoot_2_00_010 old(Product);
  EXPECT_EQ(old.Format(0, 0, 0, 1), resSuccess);
}

TEST_F(Boot22, EraseStatusResults) {
  const std::pair<uint8_t, uint8_t> rows[] = {{133, 46}, {136, 47}, {137, 48}, {138, 49}, {140, 50},
                                              {255, 51}, {154, 52}, {0x01, 34}, {0x9A, 52}};
  Product.AddPart(0, 1024, Pattern);
  for (auto [status, result] : rows) {
    Device.EraseStatus = status;
    TBoot_2_02_000 boot(Product);
    EXPECT_EQ(boot.Format(0, 0, 0, 1), result) << int(status);
    EXPECT_EQ(EraseStatusResult(status), result);
  }
}

TEST_F(Boot22, EraseReplyDecoding) {
  struct Row {
    uint8_t code;
    uint8_t connectionType;
    int32_t packet;
  };
  const Row rows[] = {{0x1F, ctSerial, 512}, {0x3F, ctSerial, 1024}, {0x3F, ctIP, 512}, {0x3F, ctGPRS, 512},
                      {0x3F, 2, 512},        {0x07, ctSerial, 128}};
  Product.AddPart(0, 8192, Pattern);
  for (const Row& r : rows) {
    Device.PacketCode = r.code;
    FConnection->FConnectionType = r.connectionType;
    TBoot_2_02_000 boot(Product);
    ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    EXPECT_EQ(Product.State().FPacketSize, r.packet);
    EXPECT_EQ(Product.State().FTotal, 8192 / r.packet);
  }
  FConnection->FConnectionType = ctSerial;
  // 18 bytes leave the rate alone; 19 with byte 17 = 4 set 115200.
  FConnection->FParameters.BaudRate = 9600;
  TBoot_2_02_000 a(Product);
  ASSERT_EQ(a.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 9600);
  Device.BaudCode = 4;
  TBoot_2_02_000 b(Product);
  ASSERT_EQ(b.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(FConnection->FParameters.BaudRate, 115200);
  EXPECT_EQ(Product.FInfos.GetProductInfo(0)->ReplyByte, Device.ReplyByte);
  // The baud index is only raised.
  Device.MaxBaudIndex = 2;
  Product.State().FBaudIndex = 5;
  ASSERT_EQ(b.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.State().FBaudIndex, 5);
}

TEST_F(Boot22, ImageTailHoldingDataFails) {
  // 1000 bytes with 256-byte blocks: 3 blocks, a tail of 232 bytes.
  Product.AddPart(0, 1000, Pattern);
  TBoot_2_02_000 boot(Product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resImageTail);
  EXPECT_EQ(Product.State().FTotal, 3);
  // An erased tail is skipped as the protocol does.
  Product.FParts.Clear();
  Product.AddPart(0, 1000, [](int32_t i) { return i < 768 ? Pattern(i) : uint8_t{0xFF}; });
  TBoot_2_02_000 erasedTail(Product);
  EXPECT_EQ(erasedTail.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.State().FTotal, 3);
}

TEST_F(Boot22, InitializeBaudIndex) {
  Product.AddPart(0, 1024, Pattern);
  TBoot_2_02_000 boot(Product);
  Product.State().FBaudIndex = 4;
  ASSERT_EQ(boot.Initialize(0, 0, 0, 9600), resSuccess);
  EXPECT_EQ(Device.BaudIndex, 0);
  FConnection->FParameters.ProgBaudRate = 38400;
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Device.BaudIndex, 2);
  // Product codes 0x67 and 0x68 only lower it.
  Product.State().FProductCode = 0x67;
  Product.State().FBaudIndex = 1;
  ASSERT_EQ(boot.Initialize(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Device.BaudIndex, 1);
  EXPECT_EQ(Product.Waits.back().Ms, 1000);
}

TEST_F(Boot22, Variant_2_05_002_CountsFailedBlocks) {
  Product.AddPart(0, 1024, Pattern);
  TBoot_2_05_002 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  std::vector<int32_t> progress;
  Product.OnProgramming = [&](int32_t c) { progress.push_back(c); };
  Device.Fail(0x11, TBootFault::Refuse, 1);
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  EXPECT_EQ(progress, (std::vector<int32_t>{1}));
  EXPECT_EQ(RequestsWith(0x11).size(), 1u);
}

TEST_F(Boot22, ProgrammingWithoutADecodedEraseReplyFails) {
  // With the product busy flag clear the erase reply is not decoded and the
  // packet size keeps the constructor's 2147483647: no block can be framed.
  Product.AddPart(0, 1024, Pattern);
  Product.State().FBusy = false;
  TBoot_2_02_000 boot(Product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(Product.State().FPacketSize, 2147483647);
  EXPECT_EQ(boot.Programming(0, 0, 0, 1), resFailure);
  TBoot_2_05_002 other(Product);
  EXPECT_EQ(other.Programming(0, 0, 0, 1), resFailure);
  EXPECT_TRUE(RequestsWith(0x11).empty());
}

TEST_F(Boot22, Variant_1_01_008_Erase) {
  Product.AddPart(0, 4096, Pattern);
  Product.AddPart(0x10000, 1024, Pattern);
  TBoot_1_01_008 boot(Product);
  Device.EraseStatus = 0x85;  // no status test in this form
  ASSERT_EQ(boot.Format(0, 1, 0, 1), resSuccess);
  ASSERT_EQ(Device.LastErase.size(), 15u);
  EXPECT_EQ(Device.LastErase[1], 15);
  EXPECT_EQ(Device.LastErase[12], 0xB9);
  EXPECT_EQ(Device.LastErase[13], 1);
  EXPECT_EQ(Product.State().FPacketSize, 256);
  EXPECT_EQ(Product.State().FTotal, 4);
  EXPECT_EQ(Product.ModuleBlockBuilds, 1);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

class Boot22Products : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([this](std::string_view l) { Lines.emplace_back(l); });
  }
  void TearDown() override { platform::SetDebugSink(FOldSink); }
  platform::TTimeScaleGuard FScale{1000};
  std::vector<std::string> Lines;
  platform::TDebugSink FOldSink;
};

TEST_F(Boot22Products, EraseExchangeByProduct) {
  struct Row {
    uint8_t family, product, medium;
    bool switched;
    int32_t receiveBaud;  // 0: the rate the step found
    int32_t timeout;
  };
  const Row rows[] = {
      {0xA1, 0x22, mdSerial, true, 0, 3000},     {0xA1, 0x5A, mdSerial, true, 0, 3000},
      {0xA1, 0x22, mdIPModule, false, 0, 1000},  {0xAE, 0x44, mdSerial, false, 0, 2000},
      {0xAE, 0x54, mdSerial, false, 0, 2000},    {0xAE, 0x44, mdIPModule, false, 0, 1000},
      {0xA9, 0x6C, mdIPModule, true, 9600, 2500}, {0x10, 0x77, mdSerial, true, 0, 2500},
      {0x10, 0x77, mdGPRSModule, false, 0, 1000}, {0x10, 0x30, mdSerial, false, 0, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.family) + "/" + std::to_string(r.product));
    sim::TBoot22Device device;
    auto* c = new test::TSimConnection(device);
    c->FParameters.Medium = r.medium;
    c->FParameters.BaudRate = 38400;
    test::TTestProduct product;
  product.State().FBootTagDisabled = 1;
    product.State().FBootTagDisabled = 1;
    product.FConnection = c;
    product.State().FFamilyCode = r.family;
    product.State().FProductCode = r.product;
    product.AddPart(0, 256, [](int32_t i) { return static_cast<uint8_t>(i); });
    TBoot_2_02_000 boot(product);
    EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(c->Calls.size(), 1u);
    EXPECT_EQ(c->Calls[0].TimeoutMs, r.timeout);
    EXPECT_EQ(c->Calls[0].Retries, 2);
    EXPECT_EQ(c->Switches.size(), r.switched ? 1u : 0u);
    if (r.switched && !c->Switches.empty()) {
      EXPECT_EQ(c->Switches[0].first, 38400);
      EXPECT_EQ(c->Switches[0].second, r.receiveBaud ? r.receiveBaud : 38400);
    }
    EXPECT_EQ(c->FParameters.BaudRate, 38400);
    delete c;
  }
}

TEST_F(Boot22Products, KLX72RetriesAtDefaultRateWithGrowingTimeOut) {
  sim::TBoot22Device device;
  auto* c = new test::TSimConnection(device);
  c->FParameters.Port = 7;
  c->FParameters.BaudRate = 9600;
  test::TTestProduct product;
  product.State().FBootTagDisabled = 1;
  product.FConnection = c;
  product.State().FFamilyCode = 0xA1;
  product.State().FProductCode = 0x23;
  product.AddPart(0, 256, [](int32_t i) { return static_cast<uint8_t>(i); });
  // The first attempt's switched exchange and both retries time out (2 sends each).
  device.Fail(0x30, sim::TBootFault::Silent, 6);
  TBoot_2_02_000 boot(product);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resSuccess);  // the second attempt's switched exchange
  EXPECT_EQ(c->Switches.size(), 2u);
  ASSERT_GE(c->Calls.size(), 4u);
  EXPECT_EQ(c->Calls[1].TimeoutMs, 3000);
  EXPECT_EQ(c->Calls[2].TimeoutMs, 6000);
  int retryLines = 0;
  for (const auto& l : Lines)
    if (l == "*************** Retry 1 Of Port 7 At Default Baud Rate ***************" ||
        l == "*************** Retry 2 Of Port 7 At Default Baud Rate ***************")
      ++retryLines;
  EXPECT_EQ(retryLines, 2);
  EXPECT_EQ(product.State().FBootTagDisabled, 0);
  delete c;
}

TEST_F(Boot22Products, ModuleOfAPanelOnANetworkLink) {
  sim::TBoot22Device device;
  auto* c = new test::TSimConnection(device);
  c->FConnectionType = ctNetwork;
  test::TTestProduct product;
  product.State().FBootTagDisabled = 1;
  product.FConnection = c;
  product.FInfos.GetProductInfo(0)->Source = 1;
  product.AddPart(0, 512, [](int32_t i) { return static_cast<uint8_t>(i); });
  TBoot_2_02_000 boot(product);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  EXPECT_EQ(product.NetHandOvers, (std::vector<bool>{false}));
  // No erase wait for a module entry; blocks go as 0x31 without replies.
  ASSERT_EQ(boot.ValidateFormat(0, 0, 0, 1), resSuccess);
  EXPECT_TRUE(product.Waits.empty());
  ASSERT_EQ(boot.Programming(0, 0, 0, 1), resSuccess);
  size_t blocks31 = 0;
  for (const auto& r : device.Requests)
    if (r.size() > 3 && r[3] == 0x31) ++blocks31;
  EXPECT_EQ(blocks31, 2u);
  EXPECT_EQ(product.Waits.back().Ms, 2 * device.WriteTime);
  // A failing erase of such an entry gives 34.
  device.Fail(0x30, sim::TBootFault::Silent, 4);
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resModuleLink);
  device.Fail(0x36, sim::TBootFault::Silent, 2);
  EXPECT_EQ(boot.ValidateFormat(0, 0, 0, 1), resModuleLink);
  delete c;
}

TEST_F(Boot22Products, ValidateStepsAndStop) {
  sim::TBoot22Device device;
  auto* c = new test::TSimConnection(device);
  test::TTestProduct product;
  product.State().FBootTagDisabled = 1;
  product.FConnection = c;
  product.AddPart(0, 256, [](int32_t i) { return static_cast<uint8_t>(i); });
  product.FInfos.GetProductInfo(0)->Result = 77;
  TBoot_2_02_000 boot(product);
  EXPECT_EQ(boot.ValidateEnterProgramming(0, 0, 0, 1), 77);
  ASSERT_EQ(boot.Format(0, 0, 0, 1), resSuccess);
  device.Fail(0x36, sim::TBootFault::Refuse, 1);
  EXPECT_EQ(boot.ValidateFormat(0, 0, 0, 1), resFailure);
  product.StopWaits = true;
  EXPECT_EQ(boot.ValidateFormat(0, 0, 0, 1), resStopped);
  EXPECT_EQ(boot.Initialize(0, 0, 0, 1), resStopped);
  // Without a connection every exchanging step gives 16.
  product.FConnection = nullptr;
  EXPECT_EQ(boot.Format(0, 0, 0, 1), resNoConnection);
  delete c;
}

}  // namespace
}  // namespace ostrel
