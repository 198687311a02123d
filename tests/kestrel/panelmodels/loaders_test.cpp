/*
 * Loads hand-built EEPROM bytes into a panel model and checks what the getters then give. The
 * bound tests go the same way: Put merges raw bytes into the File image through the memory map, a
 * Load call decodes them into the items or the model's own tables, and the expectations read the
 * result. The loaders run with no hold in force; Hold() is taken afterwards and kept while item
 * pointers are in use. Bytes that no Put touches are zero, so untouched items show how zero
 * decodes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/mapdescriptor.h"
#include "kestrel/panelmodels/panelmodel.h"
#include "kestrel/panelmodels/tsmemorymap.h"

namespace kestrel {
namespace {

// A 128 KB image built from map-field name -> item -> pair bytes.
struct TImageFixture : ::testing::Test {
  // The holder gets raw pointers into these vectors, so they must not be resized after SetUp.
  // Being declared before Holder and Model, they are also destroyed after them.
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Keep = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Device = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  THalvardPanel_Ts Model;

  void SetUp() override {
    Holder.SetImages(File.data(), Keep.data(), Device.data());
    Model.SetEeprom(&Holder);
  }
  // Places the bytes of item `item` of the field under the field's masks.
  void Put(const char* name, int32_t item, std::initializer_list<uint8_t> bytes) {
    const TMapEntry* entry = TsMemoryMap().Find(name);
    // A failed ASSERT_ returns from Put alone, not from the calling test, and it compiles only
    // because Put returns void.
    ASSERT_NE(entry, nullptr) << name;
    int32_t p = 0;
    for (uint8_t b : bytes) {
      ASSERT_LT(p, entry->Parsed.Pairs) << name;
      const uint64_t at = entry->Parsed.AddressOf(item, p);
      const uint8_t mask = entry->Parsed.Mask[size_t(p)];
      // Bits outside the mask survive, so fields that share a byte can be placed one after the
      // other: 0x40 under the high nibble and then 0x03 under the low one make 0x43.
      File[at] = uint8_t((File[at] & ~mask) | (b & mask));
      ++p;
    }
  }
};

// Both fields get 0x55 and each keeps the bits its own mask covers. Zone 2 checks the reverse: a
// new zone starts with znBypass, so an empty set shows that the loader replaced the default with
// what a zero byte holds.
TEST_F(TImageFixture, ZoneOptionsAndAlarmType) {
  Put("Map_Halvard_Zone_Options", 3, {0x55});
  Put("Map_Halvard_CbxZone_Options", 3, {0x55});
  Model.LoadZoneOptions();
  Model.LoadZoneAlarmTypes();
  auto hold = Model.Hold();
  const TZoneOptions options = Model.Zone(3)->ZoneOptions();
  EXPECT_EQ(options, (TZoneOptions{znAutoShutdown, znStay, znSentrazone}));
  EXPECT_EQ(Model.Zone(3)->ZoneAlarmType(), znSilentAlarm);
  EXPECT_TRUE(Model.Zone(2)->ZoneOptions().Empty());
}

// Four bytes become eight hex digits, first byte first. A new zone has partition 1, so the 3 can
// only have come from the image.
TEST_F(TImageFixture, ZoneSerialDefinitionAssignmentLabel) {
  Put("Map_Halvard_Zone_SerialNo", 96, {0x1A, 0x2B, 0x3C, 0x4D});
  Put("Map_Halvard_Zone_Definitions", 5, {0x40});
  Put("Map_Halvard_Zone_Assignments", 5, {0x03});
  Model.LoadZones();
  auto hold = Model.Hold();
  EXPECT_EQ(Model.Zone(96)->ZoneSerialNo(), "1A2B3C4D");
  EXPECT_EQ(Model.Zone(1)->ZoneSerialNo(), "00000000");
  EXPECT_EQ(Model.Zone(5)->ZoneDefinition(), znInstant);
  EXPECT_EQ(Model.Zone(5)->ZonePartitionNo(), 3u);
}

struct TKeyswitchCase {
  uint8_t Byte;
  TKeyswitchArmingOptions Expected;
};

// The highest set bit of 7, 6 and 5 decides the arming option: 0xE0 has all three and gives
// instant, 0x60 force, 0x20 stay, and 0x1F has none of them and gives regular.
TEST_F(TImageFixture, KeyswitchArmingBits) {
  const TKeyswitchCase cases[] = {{0xE0, ksInstant}, {0x60, ksForce}, {0x20, ksStay}, {0x1F, ksRegular}};
  int32_t n = 1;
  for (const auto& c : cases) Put("Map_Halvard_CbxKeyswitch_Options", n++, {c.Byte});
  Put("Map_Halvard_Keyswitch_Options", 2, {0x18});
  Model.LoadKeyswitches();
  auto hold = Model.Hold();
  n = 1;
  for (const auto& c : cases) EXPECT_EQ(Model.Keyswitch(n++)->KeyswitchArmingOptions(), c.Expected) << int(c.Byte);
  EXPECT_EQ(Model.Keyswitch(2)->KeyswitchOptions(), (TKeyswitchOptions{ksArmDisarm, ksArmOnly}));
}

TEST_F(TImageFixture, UserCodesAndCards) {
  Put("Map_Halvard_CompUsersCodes_UsersCodes", 1, {0x12, 0x3A, 0x00});  // 1 2 3 0, then nothing
  Put("Map_Halvard_CompUsersCodes_UsersCodes", 2, {0x10, 0x23, 0x45});  // a 0 nibble between digits
  Put("Map_Halvard_CompCardSerialNo1", 4, {7});
  // High byte first: 1 * 256 + 2 = 258, padded to five digits.
  Put("Map_Halvard_CompCardSerialNo2", 4, {0x01, 0x02});
  Model.LoadUsers();
  auto hold = Model.Hold();
  EXPECT_EQ(Model.User(1)->UserCode(), "1230");
  EXPECT_EQ(Model.User(2)->UserCode(), "12345");
  EXPECT_EQ(Model.User(4)->UserCardAccessFamillyNo(), "007");
  EXPECT_EQ(Model.User(4)->UserCardAccessNo(), "00258");
}

TEST_F(TImageFixture, DoorScheduleStartOutOfRangeStaysUnchanged) {
  {
    auto hold = Model.Hold();
    Model.Door(1)->SetAccessSchedulesStartTimeA(0.25);
  }
  // Start, end and days of window A, then the same for window B, with times as hour and minute.
  // Hour 25 is refused and start A keeps 0.25, yet the rest of the record loads. In a days byte
  // bit 0 is Sunday, bit 6 Saturday and bit 7 the holiday, so 0x83 is Sunday, Monday and holiday.
  Put("Map_Halvard_AccessSchedulesForPrinting", 1, {25, 0, 18, 30, 0x83, 8, 0, 9, 0, 0x41});
  Model.LoadDoorSchedules();
  auto hold = Model.Hold();
  const auto* door = Model.Door(1);
  EXPECT_DOUBLE_EQ(door->AccessSchedulesStartTimeA(), 0.25);
  EXPECT_NEAR(door->AccessSchedulesEndTimeA(), (18 * 60 + 30) / 1440.0, 1e-9);
  EXPECT_EQ(door->AccessSchedulesDaysA(), (TDays{_daySunday, _dayMonday, _dayHoliday}));
  EXPECT_NEAR(door->AccessSchedulesStartTimeB(), 8 / 24.0, 1e-9);
  EXPECT_EQ(door->AccessSchedulesDaysB(), (TDays{_daySunday, _daySaturday}));
}

// Bits count from the low bit of the first byte, so bit 7 of the fourth byte is door 32 and bit 6
// is day 31. Day 30 would be 0x20 there.
TEST_F(TImageFixture, AccessLevelsAndHolidays) {
  Put("Map_Halvard_AccessLevels", 2, {0x01, 0x00, 0x00, 0x80});   // doors 1 and 32
  Put("Map_Halvard_AccessHolidays", 12, {0x00, 0x00, 0x00, 0xC0}); // day 31 and the ignored 32nd bit
  Model.LoadAccessLevels();
  Model.LoadHolidays();
  EXPECT_EQ(Model.Holiday(12, 31), 1);
  EXPECT_EQ(Model.Holiday(12, 30), 0);
  auto hold = Model.Hold();
  EXPECT_EQ(Model.Door(1)->AccessLevel(2), 1);
  EXPECT_EQ(Model.Door(32)->AccessLevel(2), 1);
  EXPECT_EQ(Model.Door(2)->AccessLevel(2), 0);
  EXPECT_EQ(Model.Door(1)->AccessLevel(1), 0);
}

TEST_F(TImageFixture, PartitionTimersArePlainBytes) {
  Put("Map_Halvard_Partition_ScheduleTolerance", 1, {11});
  Put("Map_Halvard_Partition_ExitDelay", 1, {45});
  Put("Map_Halvard_Partition_PoliceCodeDelay", 1, {9});
  Model.LoadPartitionTimers();
  {
    auto hold = Model.Hold();
    EXPECT_EQ(Model.Partition(1)->PartitionScheduleToleranceWindow(), 11);
    EXPECT_EQ(Model.Partition(1)->PartitionExitDelay(), 45);
    EXPECT_EQ(Model.Partition(1)->PartitionPoliceCodeDelay(), 9);
  }
}

TEST_F(TImageFixture, SpecialReportCodesAndSystemOptions) {
  const TMapEntry* entry = TsMemoryMap().Find("Map_Halvard_SpecialReportCodes");
  ASSERT_NE(entry, nullptr);
  Put("Map_Halvard_SpecialReportCodes", 1, {0x3C});
  Put("Map_Halvard_SpecialReportCodes", 99, {0xA5});
  Put("Map_Halvard_System_Options1", 1, {0x81});
  Put("Map_Halvard_Partitions_Enabled", 1, {0x05});
  Model.LoadAll();
  EXPECT_EQ(Model.SpecialReportCode(1), "3C");
  EXPECT_EQ(Model.SpecialReportCode(99), "A5");
  EXPECT_EQ(Model.SpecialReportCode(2), "00");
  EXPECT_EQ(Model.PartitionsEnabled(), 0x05);
  auto hold = Model.Hold();
  EXPECT_EQ(Model.SystemOptions()->SystemOptions1(), (TSystemOptions1{sPGM1, sFuture2}));
}

// In the telephone text nibble A is the digit 0 and nibble 0 a blank, so 0x5A 0x10 gives "501 ".
// The account number is plain hex. Format 1 comes from the high nibble of its byte and format 2
// from the low one.
TEST_F(TImageFixture, ReportingTextsAndPanelSettings) {
  Put("Map_CentralTel1", 1, {0x5A, 0x10});
  Put("Map_RepAccNum2", 1, {0x12, 0xAB});
  Put("Map_ReportingFormat1", 1, {0x30});
  Put("Map_ReportingFormat2", 1, {0x05});
  Put("Map_Input_Speed01", 1, {17});
  Put("Map_DisarmedReportDelay", 1, {0x33});
  Put("Map_TestReportTimeOfDay", 1, {13, 45});
  Model.LoadPanelSettings();
  Model.LoadReportingSettings();
  EXPECT_EQ(Model.ReportingText(12).substr(0, 4), "501 ");
  EXPECT_EQ(Model.ReportingText(1), "12AB");
  EXPECT_EQ(Model.ReportingText(8), "3");
  EXPECT_EQ(Model.ReportingText(9), "5");
  EXPECT_EQ(Model.PanelSetting(0), 17u);
  EXPECT_EQ(Model.PanelSetting(THalvardPanel_Ts::PanelSettingCount - 1), 0x33u);
  EXPECT_NEAR(Model.TestReportTime(), (13 * 60 + 45) / 1440.0, 1e-9);
}

TEST(TLoadersUnbound, NothingChangesWithoutAnImage) {
  THalvardPanel_Ts model;
  {
    auto hold = model.Hold();
    model.Zone(1)->SetZoneSerialNo("KEEP");
  }
  // With no EEPROM set the items must stay as they are; a zero image would have turned KEEP into
  // 00000000.
  model.LoadAll();
  auto hold = model.Hold();
  EXPECT_EQ(model.Zone(1)->ZoneSerialNo(), "KEEP");
}

}  // namespace
}  // namespace kestrel
