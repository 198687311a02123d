// ReadBootInfo against a canned bootloader reply.
#include <gtest/gtest.h>

#include "ostrel/programming/boot_harness.h"
#include "ostrel/products/lcdkeypads.h"

namespace ostrel {
namespace {

class TCannedDevice : public sim::TBootDeviceBase {
 public:
  sim::Bytes Handle(const sim::Bytes& request) override {
    Requests.push_back(request);
    return Reply;
  }
  void Seal(sim::Bytes&) override {}
  sim::Bytes Reply;
};

sim::Bytes BootReply(bool goodCrc) {
  sim::Bytes r(33, 0);
  r[0] = 0xA5;
  for (int i = 1; i < 31; ++i) r[size_t(i)] = uint8_t(i * 3);
  const uint16_t crc = Crc16(r.data(), 31);
  r[31] = uint8_t(crc);
  r[32] = uint8_t(crc >> 8);
  if (!goodCrc) r[10] ^= 0x40;
  return r;
}

class BootInfo : public ::testing::Test {
 protected:
  void SetUp() override { FManager.SetConnection(&FConnection); }
  void TearDown() override { FManager.SetConnection(nullptr); }
  TCannedDevice FDevice;
  test::TSimConnection FConnection{FDevice};
  TConnectionManager FManager;
};

TEST_F(BootInfo, BootloaderReplyFillsTheRecord) {
  ASSERT_EQ(GCon, &FManager);
  FDevice.Reply = BootReply(true);
  TW358_NEWLCD product;
  product.FHostLogin = 1;
  TCommand72 record;
  ASSERT_EQ(product.ReadBootInfo(record), 2);
  EXPECT_EQ(product.FHostLogin, 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(record[size_t(18 + i)], FDevice.Reply[size_t(9 + i)]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record[size_t(12 + i)], FDevice.Reply[size_t(27 + i)]) << i;
  ASSERT_EQ(FDevice.Requests.size(), 1u);
  EXPECT_EQ(FDevice.Requests[0], (sim::Bytes{0xA5, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00, 0x12, 0x89, 0x40}));
}

TEST_F(BootInfo, BadCrcGivesThreeAndLeavesTheRecord) {
  FDevice.Reply = BootReply(false);
  TW358_NEWLCD product;
  TCommand72 record;
  for (size_t i = 0; i < 37; ++i) record[i] = uint8_t(0x80 + i);
  record[8] = 0;  // answers from its bootloader
  TCommand72 before;
  before.Assign(record);
  EXPECT_EQ(product.ReadBootInfo(record), 3);
  for (size_t i = 0; i < 37; ++i) EXPECT_EQ(record[i], before[i]) << i;
  ASSERT_EQ(FDevice.Requests.size(), 1u);
  EXPECT_EQ(FDevice.Requests[0][0], 0xA5);
}

}  // namespace
}  // namespace ostrel
