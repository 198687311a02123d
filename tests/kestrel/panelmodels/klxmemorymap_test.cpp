#include "kestrel/panelmodels/klxmemorymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kestrel/panelmodels/tq7kmemorymap.h"
#include "platform/sysutils.h"

namespace kestrel {
namespace {

TEST(KlxMemoryMap, EveryEntryParsesAndLiesInTheImage) {
  const TTsMemoryMap& map = KlxMemoryMap();
  EXPECT_EQ(map.Count(), 223);
  for (const TMapEntry& entry : map.Entries()) {
    SCOPED_TRACE(entry.Name);
    const TParsedDescriptor parsed = ParseDescriptor(entry.Descriptor);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_TRUE(ItemsInImage(parsed.Value, 1, entry.Capacity()));
  }
}

TEST(KlxMemoryMap, LookupIgnoresCaseAndWritesSixDigitAddresses) {
  const TTsMemoryMap& map = KlxMemoryMap();
  const std::string labels = map.Lookup("Map_Halvard_Zone_Labels");
  EXPECT_EQ(labels.substr(0, 30), "016 016 001072 255 001073 255 ");
  EXPECT_EQ(map.Lookup("map_halvard_zone_labels"), labels);
  EXPECT_EQ(map.Lookup("Map_Halvard_DisArm_Keys_Report"), "001 001 002960 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_UsersCodes_DisArmingCodes"), "001 001 013145 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_Partition_AutoDisArmSchedule").substr(0, 18), "010 107 014983 255");
  EXPECT_EQ(map.Lookup("Map_HLV_KLX_PhoneNo4_Restore"), "001 001 015909 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_Nothing"), "");
}

TEST(KlxMemoryMap, SpotAddresses) {
  const TTsMemoryMap& map = KlxMemoryMap();
  struct TSpot {
    const char* Name;
    int32_t Item, Pair;
    uint64_t Address;
    uint8_t Mask;
  };
  const TSpot spots[] = {
      {"Map_Halvard_Zone_Definitions", 3, 0, 500, 240},
      {"Map_Halvard_Zone_Labels", 3, 0, 1104, 255},
      {"Map_Halvard_CompUsersCodes_UsersCodes", 2, 0, 3066, 255},
      {"Map_Halvard_Partition_Labels", 2, 0, 15062, 255},
      {"Map_HLV_KLX_UsersCodes_Labels_Block2", 44, 0, 87104, 255},
      {"Map_Halvard_Fourth_Central_Phone_Number", 1, 0, 14916, 255},
      {"Map_Halvard_Fourth_Central_Phone_Number", 1, 15, 14931, 255},
      {"Map_HLV_KLX_NoMovement_Schedule", 2, 0, 14955 + 107 + 65, 255},
      {"Map_Halvard_Zone_LabelsEx", 1, 0, 25335, 255},
      {"Map_Halvard_UserCodeLength2", 1, 0, 14810, 4},
  };
  for (const TSpot& s : spots) {
    SCOPED_TRACE(s.Name);
    const TMapEntry* entry = map.Find(s.Name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Parsed.AddressOf(s.Item, s.Pair), s.Address);
    EXPECT_EQ(entry->Parsed.Mask[size_t(s.Pair)], s.Mask);
  }
}

// At their capacities no two fields of the KLX map share a bit, except one
// descriptor under two names, the code-length bits of the second options
// byte, and the last byte of remote button 64's pattern, which is the
// installer lock (the lock, the smaller field, owns it).
TEST(KlxMemoryMap, ArraysDoNotOverlap) {
  const auto overlaps = KlxMemoryMap().CheckOverlaps();
  std::set<std::string> seen;
  for (const TMapOverlap& o : overlaps) {
    const std::string kind = o.Kind == TMapOverlapKind::Alias    ? "alias"
                             : o.Kind == TMapOverlapKind::Shared ? "shared"
                                                                 : "collision";
    seen.insert(kind + " " + o.First + " " + o.Second + " " + std::to_string(o.Address));
  }
  const std::set<std::string> expected = {
      "alias Map_HLV_KLX_AccessLevel Map_HLV_KLX_AccessSchedule 3061",
      "collision Map_Halvard_Remote_Buton_Pattern Map_Halvard_Installer_Lock 14759",
      "shared Map_HLV_KLX_System_Options2 Map_Halvard_UserCodeLength1 14810",
      "shared Map_HLV_KLX_System_Options2 Map_Halvard_UserCodeLength2 14810",
  };
  EXPECT_EQ(seen, expected);
  for (const TMapOverlap& o : overlaps)
    if (o.Kind == TMapOverlapKind::Collision) {
      EXPECT_EQ(o.Owner, "Map_Halvard_Installer_Lock");
      EXPECT_EQ(o.Bytes, 1);
    }
}

// The user report codes are 99 a table: user 100's arming code would be
// user 1's disarming code.
TEST(KlxMemoryMap, ReportCodeTablesHold99Users) {
  const TMapEntry* arming = KlxMemoryMap().Find("Map_Halvard_UsersCodes_ArmingCodes");
  const TMapEntry* disarming = KlxMemoryMap().Find("Map_Halvard_UsersCodes_DisarmingCodes");
  ASSERT_NE(arming, nullptr);
  ASSERT_NE(disarming, nullptr);
  EXPECT_EQ(arming->Capacity(), 99);
  EXPECT_EQ(arming->Parsed.AddressOf(100, 0), disarming->Parsed.AddressOf(1, 0));
}

TEST(Tq7310MemoryMap, EntriesInTableOrder) {
  const TTq7kMemoryMap& map = Tq7310MemoryMap();
  EXPECT_EQ(map.Count(), 151);
  EXPECT_EQ(map.Entries()[44].Name, "Map_TQ7310_Language");
  EXPECT_EQ(map.Entries()[0].Name, "Map_TQ7310_ZoneLabel");
  EXPECT_EQ(map.Entries()[150].Name, "Map_TQ7310_RFSignalStrengthfromRepeater");
  EXPECT_EQ(map.Lookup("Map_TQ7310_Language"), "001 001 2268 255 01");
  EXPECT_EQ(map.Lookup("map_tq7310_zonelabel"), "016 016 0016 255 32");
  EXPECT_EQ(map.Lookup("Map_TQ7310_EventBuffer"), "010 010 4352 255 256");
  EXPECT_EQ(map.Lookup("Map_TQ7310_DwellDelay"), "001 001 2267 255 01");
  EXPECT_EQ(map.Lookup("Map_TQ7310_Nothing"), "");
  std::set<std::string> names;
  for (const auto& entry : map.Entries()) names.insert(platform::LowerCase(entry.Name));
  EXPECT_EQ(names.size(), 151u);
}

}  // namespace
}  // namespace kestrel
