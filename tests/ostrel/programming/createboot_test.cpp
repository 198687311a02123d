#include "ostrel/programming/createboot.h"

#include <gtest/gtest.h>

#include <string>

#include "boot_harness.h"

namespace ostrel {
namespace {

struct TRow {
  uint8_t major, minor, build;
  const char* cls;  // nullptr: no class
  uint8_t sMajor, sMinor, sBuild;
};

TEST(CreateBoot, TableOverEveryBoundary) {
  const TRow rows[] = {
      {1, 0, 0, "TBoot_1_00_000", 1, 0, 0},    {1, 0, 1, "TBoot_1_00_001", 1, 0, 1},
      {1, 0, 3, "TBoot_1_00_004", 1, 0, 4},    {1, 0, 4, "TBoot_1_00_004", 1, 0, 4},
      {1, 0, 5, "TBoot_1_00_005", 1, 0, 5},    {1, 1, 0, "TBoot_1_01_000", 1, 1, 0},
      {1, 1, 5, "TBoot_1_01_005", 1, 1, 5},    {1, 1, 8, "TBoot_1_01_008", 1, 1, 8},
      {1, 2, 0, "TBoot_1_02_000", 1, 2, 0},    {1, 3, 0, "TBoot_1_03_000", 1, 3, 0},
      {2, 0, 1, "TBoot_2_00_001", 2, 0, 1},    {2, 0, 10, "TBoot_2_00_010", 2, 0, 10},
      {2, 1, 3, "TBoot_2_01_003", 2, 1, 3},    {2, 1, 4, "TBoot_2_01_004", 2, 1, 4},
      {2, 2, 0, "TBoot_2_02_000", 2, 2, 0},    {2, 4, 0, "TBoot_2_04_000", 2, 4, 0},
      {2, 5, 0, "TBoot_2_05_000", 2, 5, 0},    {2, 5, 1, "TBoot_2_05_001", 2, 5, 1},
      {2, 5, 2, "TBoot_2_05_002", 2, 5, 2},    {2, 5, 3, "TBoot_2_05_003", 2, 5, 3},
      {2, 5, 4, "TBoot_2_05_004", 2, 5, 4},    {2, 5, 22, "TBoot_2_05_022", 2, 5, 22},
      {2, 5, 100, "TBoot_2_05_100", 2, 5, 100}, {2, 5, 150, "TBoot_2_05_100", 2, 5, 100},
      {2, 5, 199, "TBoot_2_05_100", 2, 5, 100}, {2, 6, 0, "TBoot_2_06_000", 2, 6, 0},
      {2, 6, 37, "TBoot_2_06_000", 2, 6, 0},   {2, 6, 255, "TBoot_2_06_000", 2, 6, 0},
      {2, 7, 0, "TBoot_2_07_000", 2, 7, 0},    {2, 7, 255, "TBoot_2_07_000", 2, 7, 0},
      {2, 8, 0, "TBoot_2_05_004", 2, 5, 4},    {2, 8, 5, "TBoot_2_05_004", 2, 5, 4},
      {2, 8, 9, "TBoot_2_05_004", 2, 5, 4},    {2, 16, 0, "TBoot_2_10_000", 2, 16, 0},
      {2, 17, 3, "TBoot_2_10_000", 2, 16, 0},  {2, 18, 255, "TBoot_2_10_000", 2, 16, 0},
      // versions no class serves
      {1, 0, 2, nullptr, 0, 0, 0},   {1, 0, 6, nullptr, 0, 0, 0},   {1, 1, 1, nullptr, 0, 0, 0},
      {1, 4, 0, nullptr, 0, 0, 0},   {2, 0, 0, nullptr, 0, 0, 0},   {2, 0, 2, nullptr, 0, 0, 0},
      {2, 1, 0, nullptr, 0, 0, 0},   {2, 3, 0, nullptr, 0, 0, 0},   {2, 5, 5, nullptr, 0, 0, 0},
      {2, 5, 21, nullptr, 0, 0, 0},  {2, 5, 23, nullptr, 0, 0, 0},  {2, 5, 99, nullptr, 0, 0, 0},
      {2, 5, 200, nullptr, 0, 0, 0}, {2, 8, 10, nullptr, 0, 0, 0},  {2, 9, 0, nullptr, 0, 0, 0},
      {2, 10, 0, nullptr, 0, 0, 0},  {2, 15, 255, nullptr, 0, 0, 0}, {2, 19, 0, nullptr, 0, 0, 0},
      {0, 0, 0, nullptr, 0, 0, 0},   {0, 9, 9, nullptr, 0, 0, 0},   {3, 0, 0, nullptr, 0, 0, 0},
      {3, 2, 0, nullptr, 0, 0, 0},   {1, 2, 1, nullptr, 0, 0, 0},   {2, 2, 1, nullptr, 0, 0, 0},
  };
  test::TTestProduct product;
  for (const TRow& r : rows) {
    SCOPED_TRACE(std::to_string(r.major) + "." + std::to_string(r.minor) + "." + std::to_string(r.build));
    auto boot = CreateBootProg(product, r.major, r.minor, r.build);
    if (!r.cls) {
      EXPECT_EQ(boot, nullptr);
      continue;
    }
    ASSERT_NE(boot, nullptr);
    EXPECT_STREQ(boot->ClassName(), r.cls);
    EXPECT_TRUE(boot->FVersion->IsEqualValue(r.sMajor, r.sMinor, r.sBuild));
    EXPECT_EQ(boot->FKind, 0);
  }
}

TEST(CreateBoot, ProtocolRootsAndVariants) {
  test::TTestProduct product;
  auto v118 = CreateBootProg(product, 1, 1, 5);
  EXPECT_NE(dynamic_cast<TBoot_1_01_008*>(v118.get()), nullptr);
  auto v201 = CreateBootProg(product, 2, 0, 10);
  EXPECT_NE(dynamic_cast<TBoot_1_01_008*>(v201.get()), nullptr);
  auto v252 = CreateBootProg(product, 2, 5, 2);
  EXPECT_NE(dynamic_cast<TBoot_2_05_002*>(v252.get()), nullptr);
  auto v254 = CreateBootProg(product, 2, 5, 4);
  EXPECT_NE(dynamic_cast<TBoot_2_05_000*>(v254.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TBoot_2_05_002*>(v254.get()), nullptr);
  auto v130 = CreateBootProg(product, 1, 3, 0);
  EXPECT_NE(dynamic_cast<TBoot_1_02_000*>(v130.get()), nullptr);
  EXPECT_EQ(v130->FBaudRate, 0);
  auto v110 = CreateBootProg(product, 1, 1, 0);
  EXPECT_NE(dynamic_cast<TBoot_1_00_000*>(v110.get()), nullptr);
  EXPECT_EQ(v110->FBaudRate, 9600);
  // The 2.2 family's constructor resets the product's packet size and baud index.
  product.State().FPacketSize = 5;
  product.State().FBaudIndex = 3;
  auto v22 = CreateBootProg(product, 2, 2, 0);
  EXPECT_EQ(product.State().FPacketSize, 2147483647);
  EXPECT_EQ(product.State().FBaudIndex, 0);
}

}  // namespace
}  // namespace ostrel
