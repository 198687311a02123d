#include "kestrel/core/ipentry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kestrel::TIPEntry;
using kestrel::TIPRecentList;

TEST(IPEntry, ParsesAddressesWithAndWithoutPort) {
  struct Case {
    const char* Text;
    bool Ok;
    const char* Full;
    std::array<int32_t, 5> Values;
    bool HasPort;
  };
  const Case cases[] = {
      {"192.168. 1.10 : 8080", true, "192.168.1.10:8080", {192, 168, 1, 10, 8080}, true},
      {"10.20", true, "10.0.0.20", {10, 0, 0, 20, 0}, false},
      {"...", true, "0.0.0.0", {0, 0, 0, 0, 0}, false},
      {":65535", true, "0.0.0.0:65535", {0, 0, 0, 0, 65535}, true},
      {"1.2.3.4:65535", true, "1.2.3.4:65535", {1, 2, 3, 4, 65535}, true},
      {"1.2.3.4:0", true, "1.2.3.4:0", {1, 2, 3, 4, 0}, true},
      {"255.255.255.255", true, "255.255.255.255", {255, 255, 255, 255, 0}, false},
      {"1.2.3.256", false, "", {}, false},
      {"1.2.3.4:65536", false, "", {}, false},
      {"", false, "", {}, false},
      {"   ", false, "", {}, false},
      {"1.2.3.4.5", false, "", {}, false},
      {"1.x.3.4", false, "", {}, false},
      {"-1.2.3.4", false, "", {}, false},
      {"1.2.3.4:80a", false, "", {}, false},
      {"1.2.3.99999999999999999999", false, "", {}, false},
      {"$FF.0.0.1", false, "", {}, false},
  };
  for (const Case& c : cases) {
    TIPEntry entry;
    entry.Parse("9.9.9.9:9");  // a failed parse must leave nothing of this
    EXPECT_EQ(entry.Parse(c.Text), c.Ok) << c.Text;
    EXPECT_EQ(entry.FullText(), c.Full) << c.Text;
    EXPECT_EQ(entry.Values(), c.Values) << c.Text;
    EXPECT_EQ(entry.HasPort(), c.HasPort) << c.Text;
  }
}

TEST(IPEntry, TextsValuesAndComparison) {
  TIPEntry a, b;
  ASSERT_TRUE(a.Parse("192.168.1.200:80"));
  EXPECT_EQ(a.AddressText(), "192.168.1.200");
  EXPECT_EQ(a.PortText(), "80");
  EXPECT_EQ(a.Address(), 0xC801A8C0u);
  ASSERT_TRUE(b.Parse("192.168.1.200"));
  EXPECT_FALSE(a.SameValues(b));
  ASSERT_TRUE(b.Parse("192.168.1.200:0"));
  TIPEntry c;
  ASSERT_TRUE(c.Parse("192.168.1.200"));
  EXPECT_TRUE(b.SameValues(c)) << "the has-port flags are not compared";
  c.Assign(a);
  EXPECT_EQ(c.FullText(), "192.168.1.200:80");
}

TIPEntry Entry(const std::string& text) {
  TIPEntry entry;
  EXPECT_TRUE(entry.Parse(text)) << text;
  return entry;
}

TEST(IPRecentList, KeepsTenNewestFirstAndRefusesTheSameValuesTwice) {
  TIPRecentList list;
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(list.Add(Entry("10.0.0." + std::to_string(i))));
  ASSERT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Entry(0)->FullText(), "10.0.0.10");
  EXPECT_EQ(list.Entry(9)->FullText(), "10.0.0.1");
  list.SetItemIndex(4);
  EXPECT_FALSE(list.Add(Entry("10.0.0.3")));
  EXPECT_EQ(list.Count(), 10);
  EXPECT_EQ(list.ItemIndex(), 4) << "an equal entry is not selected";
  EXPECT_TRUE(list.Add(Entry("10.0.0.11")));
  ASSERT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Entry(0)->FullText(), "10.0.0.11");
  EXPECT_EQ(list.Entry(9)->FullText(), "10.0.0.2") << "the oldest went";
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(list.Entry(10), nullptr);
}

TEST(IPRecentList, DeletingTheSelectionSelectsItsNeighbour) {
  TIPRecentList list;
  for (const char* text : {"1.0.0.1", "1.0.0.2", "1.0.0.3"}) list.Add(Entry(text));
  // 1.0.0.3, 1.0.0.2, 1.0.0.1
  list.SetItemIndex(1);
  list.DeleteCurrent();
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(list.Entry(1)->FullText(), "1.0.0.1");
  list.DeleteCurrent();  // the last one: its predecessor
  EXPECT_EQ(list.ItemIndex(), 0);
  EXPECT_EQ(list.Entry(0)->FullText(), "1.0.0.3");
  list.DeleteCurrent();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ItemIndex(), -1);
  list.DeleteCurrent();  // nothing to delete
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
