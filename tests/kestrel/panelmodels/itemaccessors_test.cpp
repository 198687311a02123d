#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel {
namespace {

struct TAccessorFixture : ::testing::Test {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Other = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  THalvardPanel_Ts Model;
  void SetUp() override {
    Holder.SetImages(File.data(), Other.data(), Other.data());
    Model.SetEeprom(&Holder);
  }
};

struct TByteCase {
  const char* Name;
  std::function<bool(THalvardPanel_Ts&)> Set;
  uint32_t Address;
  uint8_t Before;
  uint8_t After;
};

TEST_F(TAccessorFixture, ByteExactVectors) {
  const TByteCase cases[] = {
      {"definition keeps the partition nibble", [](auto& m) { return m.SetZoneDefinition(5, znFollow); }, 504, 0x07,
       0x37},
      {"partition keeps the definition nibble", [](auto& m) { return m.SetZonePartitionNo(5, 2); }, 504, 0x47, 0x42},
      {"options under mask 207", [](auto& m) { return m.SetZoneOptions(1, TZoneOptions{znBypass, znSentrazone}); },
       497, 0x30, 0x72},
      {"silent alarm bits 4 and 5", [](auto& m) { return m.SetZoneAlarmType(2, znSilentAlarm); }, 499, 0xEF, 0xDF},
      {"keyswitch 32 definition", [](auto& m) { return m.SetKeyswitchDefinition(32, ksPGM); }, 2926, 0x05, 0x35},
      {"keyswitch options cleared keep arming bits", [](auto& m) { return m.SetKeyswitchOptions(3, TKeyswitchOptions{}); },
       2865 + 4, 0xFF, 0xE0},
      {"keyswitch arm/disarm wins", [](auto& m) { return m.SetKeyswitchOptions(1, TKeyswitchOptions{ksArmDisarm, ksArmOnly}); },
       2865, 0x00, 0x08},
      {"keyswitch instant", [](auto& m) { return m.SetKeyswitchArmingOptions(1, ksInstant); }, 2865, 0x1F, 0x9F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    File[c.Address] = c.Before;
    EXPECT_TRUE(c.Set(Model));
    EXPECT_EQ(int(File[c.Address]), int(c.After));
  }
}

TEST_F(TAccessorFixture, SerialNumbersAndRoundTrip) {
  EXPECT_TRUE(Model.SetZoneSerialNo(1, "1A2B3C4D"));
  EXPECT_EQ(File[16], 26);
  EXPECT_EQ(File[17], 43);
  EXPECT_EQ(File[18], 60);
  EXPECT_EQ(File[19], 77);
  EXPECT_TRUE(Model.SetKeyswitchSerialNo(1, "01020304"));
  EXPECT_EQ(File[2704], 1);
  EXPECT_EQ(File[2707], 4);
  EXPECT_TRUE(Model.SetZoneLabel(7, "Back door"));
  EXPECT_FALSE(Model.SetZoneLabel(7, "Back door"));  // unchanged: nothing written
  EXPECT_TRUE(Model.SetZoneInputNo(7, 12));
  EXPECT_TRUE(Model.SetZoneDefinition(7, znBurglary24Hrs));
  EXPECT_TRUE(Model.SetZonePartitionNo(7, 4));
  EXPECT_TRUE(Model.SetZoneOptions(7, TZoneOptions{znForce, znDelayBeforeTransmission}));
  EXPECT_TRUE(Model.SetZoneAlarmType(7, znReportOnly));
  EXPECT_TRUE(Model.SetZoneReportAlarmCodes(7, "3C"));
  EXPECT_TRUE(Model.SetKeyswitchInputNo(2, 200));
  EXPECT_TRUE(Model.SetKeyswitchPartitionNo(2, 8));
  EXPECT_TRUE(Model.SetKeyswitchArmingOptions(2, ksForce));

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadAll();
  EXPECT_EQ(fresh.GetZoneSerialNo(1), "1A2B3C4D");
  EXPECT_EQ(fresh.GetKeyswitchSerialNo(1), "01020304");
  EXPECT_EQ(fresh.GetZoneLabel(7).substr(0, 9), "Back door");
  EXPECT_EQ(fresh.GetZoneInputNo(7), 12);
  EXPECT_EQ(fresh.GetZoneDefinition(7), znBurglary24Hrs);
  EXPECT_EQ(fresh.GetZonePartitionNo(7), 4u);
  EXPECT_EQ(fresh.GetZoneOptions(7), (TZoneOptions{znForce, znDelayBeforeTransmission}));
  EXPECT_EQ(fresh.GetZoneAlarmType(7), znReportOnly);
  EXPECT_EQ(fresh.GetZoneReportAlarmCodes(7), "3C");
  EXPECT_EQ(fresh.GetKeyswitchInputNo(2), 200);
  EXPECT_EQ(fresh.GetKeyswitchPartitionNo(2), 8);
  EXPECT_EQ(fresh.GetKeyswitchArmingOptions(2), ksForce);
}

TEST_F(TAccessorFixture, ValuesTheFieldCannotHoldAreRefused) {
  const std::vector<uint8_t> before = File;
  EXPECT_FALSE(Model.SetZoneDefinition(1, znBurglary24Hrs2));  // ordinal 16 has no nibble
  EXPECT_FALSE(Model.SetZonePartitionNo(1, 16));
  EXPECT_FALSE(Model.SetZoneInputNo(1, 256));
  EXPECT_FALSE(Model.SetZoneInputNo(1, -1));
  EXPECT_FALSE(Model.SetZoneReportAlarmCodes(1, "XYZ"));
  EXPECT_FALSE(Model.SetZoneInputNo(97, 1));
  EXPECT_FALSE(Model.SetKeyswitchPartitionNo(1, -2));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetZoneDefinition(1), znDisabled);
  EXPECT_EQ(Model.GetZoneInputNo(0), 0);
  EXPECT_EQ(Model.GetZoneReportAlarmCodes(1), "");
}

TEST_F(TAccessorFixture, ObjectOnlyFieldsLeaveTheImage) {
  const std::vector<uint8_t> before = File;
  EXPECT_TRUE(Model.SetZoneModule(1, "M1"));
  EXPECT_TRUE(Model.SetKeyswitchArmingCodes(1, "AA"));
  EXPECT_TRUE(Model.SetPGMActivationEvent(3, 77));
  EXPECT_TRUE(Model.SetPGMOptions(1, TPGMOptions{pgmMinutes}));
  EXPECT_FALSE(Model.SetPGMActivationDelay(4, 1));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetZoneModule(1), "M1");
  EXPECT_EQ(Model.GetPGMActivationEvent(3), 77u);
  EXPECT_EQ(Model.GetPGMOptions(1), (TPGMOptions{pgmMinutes}));
}

TEST_F(TAccessorFixture, DoorsAndAccessControl) {
  File[13372] = 0xE0;
  EXPECT_TRUE(Model.SetAccessModes(1, TAccessModes{amOr, RestrictDisarming}));
  EXPECT_EQ(File[13372], 0xF1);  // bits 5 to 7 keep theirs
  EXPECT_TRUE(Model.SetDoorAccessLevel(10, 3, true));
  EXPECT_EQ(File[14277], 0x02);
  EXPECT_TRUE(Model.GetDoorAccessLevel(10, 3));
  EXPECT_FALSE(Model.GetDoorAccessLevel(33, 3));
  const std::vector<uint8_t> beforeRefused = File;
  EXPECT_FALSE(Model.SetDoorAccessLevel(1, 16, true));
  EXPECT_FALSE(Model.SetDoorAccessLevel(1, 0, true));
  EXPECT_FALSE(Model.GetDoorAccessLevel(1, 16));
  EXPECT_FALSE(Model.SetHoliday(31, 4, true));
  EXPECT_FALSE(Model.SetHoliday(0, 1, true));
  EXPECT_FALSE(Model.GetHoliday(40, 1));
  EXPECT_FALSE(Model.SetScheduleLink(1, 33));
  EXPECT_EQ(File, beforeRefused);
  EXPECT_TRUE(Model.SetHoliday(25, 12, true));
  EXPECT_EQ(File[14375], 0x01);
  EXPECT_TRUE(Model.GetHoliday(25, 12));
  EXPECT_TRUE(Model.SetScheduleLink(1, 32));
  EXPECT_EQ(File[14236], 32);
  for (int i = 0; i < 10; ++i) File[13926 + i] = uint8_t(100 + i);
  const TTime t = 45000.0 + (7 * 60 + 45) / 1440.0;
  EXPECT_TRUE(Model.SetAccessSchedulesStartTimeA(2, t));
  EXPECT_EQ(File[13926], 7);
  EXPECT_EQ(File[13927], 45);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(File[13926 + i], 100 + i);
  EXPECT_DOUBLE_EQ(Model.GetAccessSchedulesStartTimeA(2), t);
  EXPECT_TRUE(Model.SetAccessSchedulesDaysB(1, TDays{_daySunday, _dayHoliday}));
  EXPECT_EQ(File[13925], 129);
  EXPECT_TRUE(Model.SetDoorSerialNo(3, "0A0B0C0D"));
  EXPECT_TRUE(Model.SetAccessKeypadSerialNo(3, "11223344"));
  EXPECT_TRUE(Model.SetAccessDoorName(3, "Lobby"));
  EXPECT_FALSE(Model.SetAccessDoorName(3, "Lobby"));

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadDoors();
  EXPECT_EQ(fresh.GetAccessModes(1), (TAccessModes{amOr, RestrictDisarming}));
  EXPECT_EQ(fresh.GetScheduleLink(1), 32);
  EXPECT_EQ(fresh.GetDoorSerialNo(3), "0A0B0C0D");
  EXPECT_EQ(fresh.GetAccessKeypadSerialNo(3), "11223344");
  EXPECT_EQ(fresh.GetAccessDoorName(3).substr(0, 5), "Lobby");
  EXPECT_EQ(fresh.GetAccessSchedulesDaysB(1), (TDays{_daySunday, _dayHoliday}));
  EXPECT_NEAR(fresh.GetAccessSchedulesStartTimeA(2), (7 * 60 + 45) / 1440.0, 1e-9);
  EXPECT_EQ(fresh.Holiday(12, 25), 1);
  auto hold = fresh.Hold();
  EXPECT_EQ(fresh.Door(10)->AccessLevel(3), 1);
}

TEST_F(TAccessorFixture, UserCodesAndCards) {
  const uint32_t record = 3056 + 10 * 1;  // user 2
  EXPECT_TRUE(Model.SetUserCode(2, "1023"));
  EXPECT_EQ(File[record], 0x1A);
  EXPECT_EQ(File[record + 1], 0x23);
  EXPECT_EQ(File[record + 2], 0x00);
  EXPECT_EQ(Model.GetUserCode(2), "1023");
  EXPECT_TRUE(Model.SetUserCardAccessFamillyNo(2, "7"));
  EXPECT_TRUE(Model.SetUserCardAccessNo(2, "258"));
  EXPECT_EQ(File[record + 7], 7);
  EXPECT_EQ(File[record + 8], 1);
  EXPECT_EQ(File[record + 9], 2);
  File[record + 5] = 0x0C;
  EXPECT_TRUE(Model.SetUserAccessLevel(2, 9));
  EXPECT_EQ(File[record + 5], 0x9C);
  File[record + 6] = 0x18;
  EXPECT_TRUE(Model.SetUserAccessOptions(2, TUserAccessOptions{uaCardForAccess, uaCardAndPinToDisarm}));
  EXPECT_EQ(File[record + 6], 0x99);
  EXPECT_TRUE(Model.SetUserAccessArmingOption(2, uaCardArmStay));
  EXPECT_EQ(File[record + 6], 0x91);

  const std::vector<uint8_t> before = File;
  for (const char* bad : {"1234567", "12a4", "", " 123", "12 "}) EXPECT_FALSE(Model.SetUserCode(2, bad)) << bad;
  for (const char* bad : {"abc", "256", "-1", "1000"}) EXPECT_FALSE(Model.SetUserCardAccessFamillyNo(2, bad)) << bad;
  for (const char* bad : {"abc", "65536", "12x"}) EXPECT_FALSE(Model.SetUserCardAccessNo(2, bad)) << bad;
  EXPECT_FALSE(Model.SetUserAccessLevel(2, 16));
  EXPECT_FALSE(Model.SetUserAccessLevel(1, 3));
  EXPECT_FALSE(Model.SetUserOptions(1, TUserOptions{usDuress}));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetUserCode(2), "1023");
  EXPECT_EQ(Model.GetUserCardAccessNo(2), "258");
  EXPECT_EQ(Model.GetUserAccessLevel(2), 9);

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadUsers();
  EXPECT_EQ(fresh.GetUserCode(2), "1023");
  EXPECT_EQ(fresh.GetUserCardAccessFamillyNo(2), "007");
  EXPECT_EQ(fresh.GetUserCardAccessNo(2), "00258");
  EXPECT_EQ(fresh.GetUserAccessLevel(2), 9);
  EXPECT_EQ(fresh.GetUserAccessSchedule(2), 12);
  EXPECT_EQ(fresh.GetUserAccessOptions(2), (TUserAccessOptions{uaCardForAccess, uaCardAndPinToDisarm}));
  EXPECT_EQ(fresh.GetUserAccessArmingOption(2), uaCardArmStay);
}

}  // namespace
}  // namespace kestrel
