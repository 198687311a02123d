// A stop asked for between two blocks ends the block loop of every
// bootloader protocol with 6 before the following block goes out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "boot_harness.h"
#include "ostrel/programming/boot100.h"
#include "ostrel/programming/boot120.h"
#include "ostrel/programming/boot22.h"

namespace ostrel {
namespace {

using sim::Bytes;

struct Row {
  const char* protocol;
  std::function<std::unique_ptr<sim::TBootDeviceBase>()> device;
  std::function<std::unique_ptr<TProgramming>(TProgrammingProduct&)> boot;
  int32_t baud;
  uint32_t start;
  size_t commandAt;  // where a request carries its command
  uint8_t blockCommand;
};

template <class T>
std::unique_ptr<TProgramming> Make(TProgrammingProduct& p) {
  return std::make_unique<T>(p);
}

TEST(BootStop, AStopBetweenBlocksEndsTheLoopWithSix) {
  const Row rows[] = {
      {"2.2", [] { return std::make_unique<sim::TBoot22Device>(); }, Make<TBoot_2_02_000>, 9600, 0, 3, 0x11},
      {"2.5.2", [] { return std::make_unique<sim::TBoot22Device>(); }, Make<TBoot_2_05_002>, 9600, 0, 3, 0x11},
      {"1.0", [] { return std::make_unique<sim::TBoot100Device>(); }, Make<TBoot_1_00_000>, 19200, 0, 3, 0x11},
      {"1.2", [] { return std::make_unique<sim::TBoot120Device>(); }, Make<TBoot_1_02_000>, 9600, 0x4000, 7, 0x82},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.protocol);
    auto device = row.device();
    test::TSimConnection connection(*device);
    connection.FParameters.BaudRate = row.baud;
    test::TTestProduct product;
    product.FConnection = &connection;
    product.State().FBootTagDisabled = 1;
    product.AddPart(row.start, 4096, [](int32_t i) { return static_cast<uint8_t>(i * 7 + 3); });
    auto boot = row.boot(product);
    ASSERT_EQ(boot->Format(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(boot->ValidateFormat(0, 0, 0, 1), resSuccess);
    ASSERT_EQ(boot->Initialize(0, 0, 0, 1), resSuccess);
    ASSERT_GT(product.State().FTotal, 3);
    product.StopAtBlock = 2;
    EXPECT_EQ(boot->Programming(0, 0, 0, 1), resStopped);
    int blocks = 0;
    for (const Bytes& r : device->Requests)
      if (r.size() > row.commandAt && r[row.commandAt] == row.blockCommand) ++blocks;
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(product.State().FCurrent, 2);
  }
}

}  // namespace
}  // namespace ostrel
