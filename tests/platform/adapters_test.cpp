#include <gtest/gtest.h>

#include <set>

#include "platform/adapters.h"

using namespace platform;

TEST(Adapters, LoopbackIsListedWithItsAddress) {
  const auto list = GetAdapters();
  ASSERT_FALSE(list.empty());
  bool loopback = false;
  std::set<uint32_t> indexes;
  for (const auto& a : list) {
    EXPECT_FALSE(a.Name.empty());
    EXPECT_GT(a.Index, 0u);
    EXPECT_TRUE(indexes.insert(a.Index).second) << "index twice: " << a.Index;
    if (a.Name == "lo") {
      loopback = true;
      EXPECT_EQ(a.IPAddress, "127.0.0.1");
      EXPECT_EQ(a.IPMask, "255.0.0.0");
      EXPECT_EQ(a.Type, MIB_IF_TYPE_LOOPBACK);
      EXPECT_TRUE(a.Address.empty());
      EXPECT_EQ(a.MacText(), "");
    }
    if (a.Type == MIB_IF_TYPE_ETHERNET) {
      EXPECT_EQ(a.Address.size(), 6u);
      EXPECT_EQ(a.MacText().size(), 17u);
    }
  }
  EXPECT_TRUE(loopback);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].Index, list[i].Index);
}

TEST(Adapters, MacText) {
  TAdapterInfo a;
  a.Address = {0x00, 0x1A, 0x2b, 0xFF, 0x01, 0x10};
  EXPECT_EQ(a.MacText(), "00-1A-2B-FF-01-10");
}
