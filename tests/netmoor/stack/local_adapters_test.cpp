/*
 * Compares the adapter list and the two address look-ups with what platform::GetAdapters reports,
 * so the tests hold on any machine, including one without Ethernet.
 */
#include "netmoor/stack/local_adapters.h"

#include <gtest/gtest.h>

#include "platform/adapters.h"
#include "platform/exception.h"

using namespace netmoor;

TEST(LocalAdapters, ListFollowsTheSystemAndGivesNothingOutsideItsRange) {
  TKvNetworkAdapterList list;
  list.Refresh();
  const auto system = platform::GetAdapters();
  ASSERT_EQ(list.Count(), static_cast<int32_t>(system.size()));
  for (int32_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Items(i)->AdapterIndex, system[static_cast<size_t>(i)].Index);
    EXPECT_EQ(list.Items(i)->MACAddress, system[static_cast<size_t>(i)].Address);
  }
  EXPECT_EQ(list.Items(-1), nullptr);
  EXPECT_EQ(list.Items(list.Count()), nullptr);
  // Refresh appends: each user makes a new list.
  list.Refresh();
  // With 3 adapters, for example, the second Refresh gives 6 entries.
  EXPECT_EQ(list.Count(), static_cast<int32_t>(2 * system.size()));
  TKvNetworkAdapter a, b;
  EXPECT_THROW(a.Assign(b), platform::Exception);
}

TEST(LocalAdapters, FirstEthernetMacIsThatOfTheFirstEthernetAdapter) {
  // Filled beforehand to show that the look-up replaces the old bytes, even when it finds nothing.
  TByteArray mac{1, 2, 3};
  GetFirstEthernetMac(mac);
  TByteArray expected;
  for (const auto& a : platform::GetAdapters())
    if (a.Type == kAdapterTypeEthernet) {
      expected = a.Address;
      break;
    }
  EXPECT_EQ(mac, expected);  // empty without an Ethernet adapter
}

TEST(LocalAdapters, MacForEveryLocalAddress) {
  // Every adapter with an address is found, however many there are.
  for (const auto& a : platform::GetAdapters()) {
    if (a.IPAddress.empty() || a.IPAddress == "0.0.0.0") continue;
    TByteArray mac;
    GetMacAddressForIP(a.IPAddress, mac);
    ASSERT_EQ(mac.size(), 8u) << a.IPAddress;
    TByteArray expected;
    for (const auto& b : platform::GetAdapters())
      if (b.IPAddress == a.IPAddress) {
        expected = b.Address;  // the first adapter holding the address
        break;
      }
    // The look-up gives 8 bytes whatever the adapter's own length: a 6-byte address is followed by
    // two zeros.
    expected.resize(8, 0);
    EXPECT_EQ(mac, expected) << a.IPAddress;
  }
  // The leftover 9 must be gone after a failed look-up, so callers can test for an empty array.
  TByteArray none{9};
  GetMacAddressForIP("203.0.113.77", none);
  EXPECT_TRUE(none.empty());
  GetMacAddressForIP("", none);
  EXPECT_TRUE(none.empty());
}
