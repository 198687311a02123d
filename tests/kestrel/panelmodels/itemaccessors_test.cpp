/*
 * Drives the panel model's setters and getters against an image held in memory. A setter changes
 * the model and, for fields that have a place in the image, the bytes behind the holder; the tests
 * look at those bytes directly, or load a second model from the same image and compare what its
 * getters give. Getters answer from the model, so bytes put straight into the image are seen only
 * after a load. Other tests cover refused values, unchanged values, fields kept in the model alone
 * and a model with no image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel {
namespace {

// Googletest builds a new fixture for each test, so every test starts from a zeroed image and a
// new model. Model is declared after Holder, and Holder after the buffers, so destruction runs the
// other way and no pointer outlives what it points to.
struct TAccessorFixture : ::testing::Test {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  // Stands in for both the keep image and the device image; the tests look for written bytes in
  // File alone.
  std::vector<uint8_t> Other = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  THalvardPanel_Ts Model;
  void SetUp() override {
    // The holder keeps these raw pointers, so File and Other must not be resized or reassigned to
    // another size afterwards.
    Holder.SetImages(File.data(), Other.data(), Other.data());
    Model.SetEeprom(&Holder);
  }
};

// A setter's bytes: the image holds `Before` at Address, the setter runs,
// and the image holds `After` there.
struct TByteCase {
  const char* Name;
  // Gives the setter's own result, which each case in the table expects to be true.
  std::function<bool(THalvardPanel_Ts&)> Set;
  // An offset from the start of the image. It may lie a little before the field, so that a
  // neighbouring byte is checked in the same case.
  uint32_t Address;
  // Goes into the image only. The model does not load it, so bits that survive in `After` were
  // merged from the image byte.
  std::vector<uint8_t> Before;
  std::vector<uint8_t> After;
};

// Gives the time as a fraction of a day: 22:30 is 1350 / 1440.0 = 0.9375. The divisor must stay a
// floating-point number, or each time would become 0.
TTime TimeOfDay(int hour, int minute) { return (hour * 60 + minute) / 1440.0; }

// Checks both the bytes a setter writes and that it writes no others.
TEST_F(TAccessorFixture, ByteExactVectors) {
  // Addresses follow from fixed records counted from 1: zones take 2 bytes from 496, users 10
  // bytes from 3056 and partitions 64 bytes from 15166. The exit delay of partition 3 is thus
  // 15166 + 2 * 64 + 42 = 15336. Bit fields count from 0: door 10 is bit (10 - 1) % 8 = 1 of the
  // second byte, value 0x02, and Monday with Friday is 2 + 32 = 34. A 0 in a user code is stored
  // as nibble A, so "1230" becomes 0x12, 0x3A, 0x00.
  const TByteCase cases[] = {
      {"definition keeps the partition nibble", [](auto& m) { return m.SetZoneDefinition(5, znFollow); }, 504, {0x07},
       {0x37}},
      {"partition keeps the definition nibble", [](auto& m) { return m.SetZonePartitionNo(5, 2); }, 504, {0x47},
       {0x42}},
      {"options under mask 207", [](auto& m) { return m.SetZoneOptions(1, TZoneOptions{znBypass, znSentrazone}); },
       497, {0x30}, {0x72}},
      {"silent alarm bits 4 and 5", [](auto& m) { return m.SetZoneAlarmType(2, znSilentAlarm); }, 499, {0xEF}, {0xDF}},
      {"zone serial number", [](auto& m) { return m.SetZoneSerialNo(1, "1A2B3C4D"); }, 16, {0, 0, 0, 0, 0xEE},
       {26, 43, 60, 77, 0xEE}},
      {"keyswitch 32 definition", [](auto& m) { return m.SetKeyswitchDefinition(32, ksPGM); }, 2926, {0x05}, {0x35}},
      {"keyswitch options cleared keep arming bits", [](auto& m) { return m.SetKeyswitchOptions(3, TKeyswitchOptions{}); },
       2865 + 4, {0xFF}, {0xE0}},
      {"keyswitch arm/disarm wins", [](auto& m) { return m.SetKeyswitchOptions(1, TKeyswitchOptions{ksArmDisarm, ksArmOnly}); },
       2865, {0x00}, {0x08}},
      {"keyswitch instant", [](auto& m) { return m.SetKeyswitchArmingOptions(1, ksInstant); }, 2865, {0x1F}, {0x9F}},
      {"door mode keeps bits 5 to 7", [](auto& m) { return m.SetAccessModes(1, TAccessModes{amOr, RestrictDisarming}); },
       13372, {0xE0}, {0xF1}},
      {"door 10 in access level 3", [](auto& m) { return m.SetDoorAccessLevel(10, 3, true); }, 14276, {0x80, 0x40},
       {0x80, 0x42}},
      {"door 10 out of access level 3", [](auto& m) { return m.SetDoorAccessLevel(10, 3, false); }, 14277, {0xFF},
       {0xFD}},
      {"holiday 25 December", [](auto& m) { return m.SetHoliday(25, 12, true); }, 14375, {0x80}, {0x81}},
      {"schedule days B of door 1", [](auto& m) { return m.SetAccessSchedulesDaysB(1, TDays{_daySunday, _dayHoliday}); },
       13924, {0x33, 0x00}, {0x33, 129}},
      {"schedule link 32", [](auto& m) { return m.SetScheduleLink(1, 32); }, 14236, {0}, {32}},
      {"user code 1230 of user 5", [](auto& m) { return m.SetUserCode(5, "1230"); }, 3096, {0xFF, 0xFF, 0xFF, 0x44},
       {0x12, 0x3A, 0x00, 0x44}},
      {"user code 123456", [](auto& m) { return m.SetUserCode(3, "123456"); }, 3076, {0, 0, 0}, {0x12, 0x34, 0x56}},
      {"card number 4660 of user 2", [](auto& m) { return m.SetUserCardAccessNo(2, "4660"); }, 3073, {0x99, 0, 0},
       {0x99, 18, 52}},
      {"card family 7", [](auto& m) { return m.SetUserCardAccessFamillyNo(2, "007"); }, 3073, {0x99}, {7}},
      {"user access level 5 keeps the schedule", [](auto& m) { return m.SetUserAccessLevel(3, 5); }, 3081, {0x3C},
       {0x5C}},
      {"card arm force keeps the other bits", [](auto& m) { return m.SetUserAccessArmingOption(4, uaCardArmForce); },
       3092, {0xA5}, {0xBD}},
      {"exit delay of partition 3", [](auto& m) { return m.SetPartitionExitDelay(3, 45); }, 15336, {0}, {45}},
      {"entry delay 2 of partition 1", [](auto& m) { return m.SetPartitionEntryDelay2(1, 90); }, 15212, {7}, {90}},
      {"police code delay of partition 8", [](auto& m) { return m.SetPartitionPoliceCodeDelay(8, 200); },
       15166 + 448 + 52, {0}, {200}},
      {"auto-arm time of partition 8", [](auto& m) { return m.SetPartitionAutoArmTime(8, 45000 + TimeOfDay(22, 30)); },
       15630, {0, 0}, {22, 30}},
      {"auto-disarm days A of partition 1",
       [](auto& m) { return m.SetPartitionAutoDisarmSchedulesDaysA(1, TPDays{pdayMonday, pdayFriday}); }, 15194,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 34, 6, 7, 8, 9, 10}},
      {"auto-arm end B of partition 2",
       [](auto& m) { return m.SetPartitionAutoArmSchedulesEndTimeB(2, TimeOfDay(18, 5) + 1.0 / 86400 * 30); },
       15184 + 64, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 18, 5, 10}},
      {"partition name", [](auto& m) { return m.SetPartitionName(2, "Shop"); }, 15166 + 64,
       std::vector<uint8_t>(17, 0), {'S', 'h', 'o', 'p', 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 0}},
      {"partitions 1 and 3 enabled", [](auto& m) { return m.SetPartitionsEnabled(0x05); }, 15056, {0xF0}, {0x05}},
  };
  // The cases share one image and one model and run in table order, so what an earlier case wrote
  // is still there for the later ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both vectors are laid over the same address, so unequal lengths would compare the wrong
    // range.
    ASSERT_EQ(c.Before.size(), c.After.size());
    std::copy(c.Before.begin(), c.Before.end(), File.begin() + c.Address);
    // Copied after `Before` is in place, so the only difference allowed later is `After`.
    std::vector<uint8_t> expected = File;
    std::copy(c.After.begin(), c.After.end(), expected.begin() + c.Address);
    EXPECT_TRUE(c.Set(Model));
    EXPECT_EQ(std::vector<uint8_t>(File.begin() + c.Address, File.begin() + c.Address + c.After.size()), c.After);
    // Compares the whole image, to catch a write at a wrong address. The comparison sits inside
    // EXPECT_TRUE so that a failure does not print the image; the check above already shows the
    // bytes of the field.
    EXPECT_TRUE(File == expected) << "bytes outside the field changed";
  }
}

// Writes through one model and reads through another, so a value that only stayed in the first
// model's memory would be missed by the second.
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
  // Definition and partition share one byte, as do the options and the alarm type set next, so
  // each later setter must keep what the earlier one wrote.
  EXPECT_TRUE(Model.SetZonePartitionNo(7, 4));
  EXPECT_TRUE(Model.SetZoneOptions(7, TZoneOptions{znForce, znDelayBeforeTransmission}));
  EXPECT_TRUE(Model.SetZoneAlarmType(7, znReportOnly));
  EXPECT_TRUE(Model.SetZoneReportAlarmCodes(7, "3C"));
  EXPECT_TRUE(Model.SetKeyswitchInputNo(2, 200));
  EXPECT_TRUE(Model.SetKeyswitchPartitionNo(2, 8));
  EXPECT_TRUE(Model.SetKeyswitchArmingOptions(2, ksForce));

  // Shares the holder but none of the first model's state; LoadAll is its only source of values.
  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadAll();
  EXPECT_EQ(fresh.GetZoneSerialNo(1), "1A2B3C4D");
  EXPECT_EQ(fresh.GetKeyswitchSerialNo(1), "01020304");
  // A loaded label is padded with blanks to 16 characters, so just the first nine are compared.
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

// A refused value must change neither the image nor the model. Each case breaks one limit: a
// nibble holds 0 to 15, an input number 0 to 255, a reporting code has to fit one byte, and zones
// end at 96.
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
  // The model still holds its starting values, and reading zone 0 gives 0 instead of failing.
  EXPECT_EQ(Model.GetZoneDefinition(1), znDisabled);
  EXPECT_EQ(Model.GetZoneInputNo(0), 0);
  EXPECT_EQ(Model.GetZoneReportAlarmCodes(1), "");
}

// These fields have no bytes in the image, so true here means that the model took the value, not
// that anything was written. A model loaded from this image would not get them back.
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

// Covers the door records, access levels, holidays and schedules, first by their bytes and then
// through a second model.
TEST_F(TAccessorFixture, DoorsAndAccessControl) {
  File[13372] = 0xE0;
  EXPECT_TRUE(Model.SetAccessModes(1, TAccessModes{amOr, RestrictDisarming}));
  EXPECT_EQ(File[13372], 0xF1);  // bits 5 to 7 keep theirs
  EXPECT_TRUE(Model.SetDoorAccessLevel(10, 3, true));
  // Door 10 is bit 1 of the second byte in the level's door bits: (10 - 1) / 8 = 1 and (10 - 1) %
  // 8 = 1, giving 0x02.
  EXPECT_EQ(File[14277], 0x02);
  EXPECT_TRUE(Model.GetDoorAccessLevel(10, 3));
  EXPECT_FALSE(Model.GetDoorAccessLevel(33, 3));
  // Taken here and not at the start, because the image already holds the writes above. The
  // refusals set the limits: access levels 1 to 15, real calendar days (April has no 31st) and
  // schedule links up to 32.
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
  // The bits of a month start at day 1, so day 25 is bit 0 of the fourth byte: (25 - 1) / 8 = 3
  // and (25 - 1) % 8 = 0.
  EXPECT_EQ(File[14375], 0x01);
  EXPECT_TRUE(Model.GetHoliday(25, 12));
  EXPECT_TRUE(Model.SetScheduleLink(1, 32));
  EXPECT_EQ(File[14236], 32);
  // Fills the ten schedule bytes of door 2 with 100 to 109, so that a write beyond the two bytes
  // of the start time would show.
  for (int i = 0; i < 10; ++i) File[13926 + i] = uint8_t(100 + i);
  const TTime t = 45000.0 + (7 * 60 + 45) / 1440.0;
  EXPECT_TRUE(Model.SetAccessSchedulesStartTimeA(2, t));
  EXPECT_EQ(File[13926], 7);
  EXPECT_EQ(File[13927], 45);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(File[13926 + i], 100 + i);
  // The model keeps the date part of `t`, which the image cannot hold. The second model therefore
  // gives 7:45 alone, and is compared with that below.
  EXPECT_DOUBLE_EQ(Model.GetAccessSchedulesStartTimeA(2), t);
  EXPECT_TRUE(Model.SetAccessSchedulesDaysB(1, TDays{_daySunday, _dayHoliday}));
  // Sunday is bit 0 and the holiday bit 7: 1 + 128 = 129. The byte is the last one of door 1, just
  // before the block of door 2 filled above.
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
  // Month first here, while SetHoliday and GetHoliday take the day first.
  EXPECT_EQ(fresh.Holiday(12, 25), 1);
  // Kept in a variable so that it lasts until the end of the test, past the use of the pointer
  // that Door returns.
  auto hold = fresh.Hold();
  EXPECT_EQ(fresh.Door(10)->AccessLevel(3), 1);
}

// Follows one ten-byte user record: the code in bytes 0 to 2, access level and schedule in byte 5,
// card options in byte 6, the card family in byte 7 and the card number in bytes 8 and 9.
TEST_F(TAccessorFixture, UserCodesAndCards) {
  const uint32_t record = 3056 + 10 * 1;  // user 2
  EXPECT_TRUE(Model.SetUserCode(2, "1023"));
  // The digit 0 is stored as nibble A, because a nibble 0 means no digit: "1023" becomes 0x1A,
  // 0x23, 0x00.
  EXPECT_EQ(File[record], 0x1A);
  EXPECT_EQ(File[record + 1], 0x23);
  EXPECT_EQ(File[record + 2], 0x00);
  EXPECT_EQ(Model.GetUserCode(2), "1023");
  EXPECT_TRUE(Model.SetUserCardAccessFamillyNo(2, "7"));
  EXPECT_TRUE(Model.SetUserCardAccessNo(2, "258"));
  EXPECT_EQ(File[record + 7], 7);
  // 258 = 1 * 256 + 2, high byte first.
  EXPECT_EQ(File[record + 8], 1);
  EXPECT_EQ(File[record + 9], 2);
  // Puts schedule 12 into the low nibble behind the model. Setting level 9 must change the high
  // nibble alone, giving 0x9C, and the second model below reads both values back.
  File[record + 5] = 0x0C;
  EXPECT_TRUE(Model.SetUserAccessLevel(2, 9));
  EXPECT_EQ(File[record + 5], 0x9C);
  // Both arming bits (3 and 4) are set beforehand. The two options add bits 0 and 7, so 0x18
  // becomes 0x99; the stay setting then clears bit 3 and leaves 0x91.
  File[record + 6] = 0x18;
  EXPECT_TRUE(Model.SetUserAccessOptions(2, TUserAccessOptions{uaCardForAccess, uaCardAndPinToDisarm}));
  EXPECT_EQ(File[record + 6], 0x99);
  EXPECT_TRUE(Model.SetUserAccessArmingOption(2, uaCardArmStay));
  EXPECT_EQ(File[record + 6], 0x91);

  const std::vector<uint8_t> before = File;
  // A code is one to six decimal digits with no blanks. The family must fit one byte and the card
  // number two.
  for (const char* bad : {"1234567", "12a4", "", " 123", "12 "}) EXPECT_FALSE(Model.SetUserCode(2, bad)) << bad;
  for (const char* bad : {"abc", "256", "-1", "1000"}) EXPECT_FALSE(Model.SetUserCardAccessFamillyNo(2, bad)) << bad;
  for (const char* bad : {"abc", "65536", "12x"}) EXPECT_FALSE(Model.SetUserCardAccessNo(2, bad)) << bad;
  EXPECT_FALSE(Model.SetUserAccessLevel(2, 16));
  // The same calls succeed for other users, but user 1 takes neither an access level nor options.
  EXPECT_FALSE(Model.SetUserAccessLevel(1, 3));
  EXPECT_FALSE(Model.SetUserOptions(1, TUserOptions{usDuress}));
  EXPECT_EQ(File, before);
  EXPECT_EQ(Model.GetUserCode(2), "1023");
  // The model gives back the text as it was set. After a load the text is rebuilt from the bytes,
  // with leading zeros: "00258" and "007" below.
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


// A new model has its own starting delays, but they are not written to the image, which stays zero
// until a setter runs. Partition numbers outside 1 to 8 read as 0 or as empty text.
TEST_F(TAccessorFixture, PartitionDefaultsAndUnchangedValues) {
  EXPECT_EQ(Model.GetPartitionExitDelay(1), 60);
  EXPECT_EQ(Model.GetPartitionEntryDelay1(1), 30);
  EXPECT_EQ(Model.GetPartitionEntryDelay2(1), 60);
  EXPECT_EQ(Model.GetPartitionExitDelay(9), 0);
  EXPECT_EQ(Model.GetPartitionEntryDelay1(0), 0);
  EXPECT_EQ(Model.GetPartitionName(9), "");
  EXPECT_TRUE(std::all_of(File.begin(), File.end(), [](uint8_t b) { return b == 0; }));

  EXPECT_TRUE(Model.SetPartitionExitDelay(3, 45));
  File[15336] = 99;  // the image changed behind the model
  // The setter compares with the model's value, not with the byte: 45 equals 45, so it returns
  // false and the 99 stays. After the image is changed from outside, the model has to be loaded
  // again before its setters can be relied on to write.
  EXPECT_FALSE(Model.SetPartitionExitDelay(3, 45));
  EXPECT_EQ(File[15336], 99);
  EXPECT_EQ(Model.GetPartitionExitDelay(3), 45);
  EXPECT_TRUE(Model.SetPartitionName(1, "Home"));
  File[15166] = 0;
  EXPECT_FALSE(Model.SetPartitionName(1, "Home"));
  EXPECT_EQ(File[15166], 0);
  const TTime t = TimeOfDay(6, 15);
  EXPECT_TRUE(Model.SetPartitionAutoArmTime(1, t));
  // Clears just the hour byte of 6:15; the unchanged time is not written again, so it stays 0.
  File[15182] = 0;
  EXPECT_FALSE(Model.SetPartitionAutoArmTime(1, t));
  EXPECT_EQ(File[15182], 0);
  EXPECT_TRUE(Model.SetPartitionsEnabled(0x05));
  File[15056] = 0;
  EXPECT_FALSE(Model.SetPartitionsEnabled(0x05));
  EXPECT_EQ(File[15056], 0);
  EXPECT_EQ(Model.PartitionsEnabled(), 0x05);

  // Partition numbers 9 and 0 are refused by the setters, and the getters give an empty set or 0.
  const std::vector<uint8_t> before = File;
  EXPECT_FALSE(Model.SetPartitionName(9, "X"));
  EXPECT_FALSE(Model.SetPartitionExitDelay(0, 1));
  EXPECT_FALSE(Model.SetPartitionAutoArmSchedulesDaysA(9, TPDays{pdayMonday}));
  EXPECT_FALSE(Model.SetPartitionAutoDisarmSchedulesStartTimeA(0, t));
  EXPECT_EQ(File, before);
  EXPECT_TRUE(Model.GetPartitionAutoArmSchedulesDaysA(9).Empty());
  EXPECT_EQ(Model.GetPartitionAutoDisarmSchedulesStartTimeA(0), 0);
}

// With no holder bound, the partition setters still store the value in the model but return false,
// as no byte was written. A false from them therefore does not prove that the value was refused.
TEST(TPartitionAccessorsUnbound, WithoutAnImageOnlyTheModelChanges) {
  THalvardPanel_Ts model;
  EXPECT_FALSE(model.SetPartitionExitDelay(2, 20));
  EXPECT_EQ(model.GetPartitionExitDelay(2), 20);
  EXPECT_FALSE(model.SetPartitionAutoArmSchedulesDaysB(2, TPDays{pdayHoliday}));
  EXPECT_EQ(model.GetPartitionAutoArmSchedulesDaysB(2), (TPDays{pdayHoliday}));
  EXPECT_FALSE(model.SetPartitionsEnabled(0x03));
  EXPECT_EQ(model.PartitionsEnabled(), 0x03);
}

// Every partition field written through the accessors reads back the same
// from a fresh model loaded from the image.
TEST_F(TAccessorFixture, PartitionRoundTrip) {
  // Pairs a setter with its getter, so the loops below treat the one-byte fields alike and a new
  // field needs one more row.
  struct TTimer {
    bool (THalvardPanel_Ts::*Set)(int32_t, const uint8_t&);
    uint8_t (THalvardPanel_Ts::*Get)(int32_t) const;
  };
  const TTimer timers[] = {
      {&THalvardPanel_Ts::SetPartitionScheduleToleranceWindow, &THalvardPanel_Ts::GetPartitionScheduleToleranceWindow},
      {&THalvardPanel_Ts::SetPartitionInvalidCodeBeforeLockout, &THalvardPanel_Ts::GetPartitionInvalidCodeBeforeLockout},
      {&THalvardPanel_Ts::SetPartitionKeypadLockoutDuration, &THalvardPanel_Ts::GetPartitionKeypadLockoutDuration},
      {&THalvardPanel_Ts::SetPartitionFNoMouvement, &THalvardPanel_Ts::GetPartitionFNoMouvement},
      {&THalvardPanel_Ts::SetPartitionExitDelay, &THalvardPanel_Ts::GetPartitionExitDelay},
      {&THalvardPanel_Ts::SetPartitionRecentClosingDelay, &THalvardPanel_Ts::GetPartitionRecentClosingDelay},
      {&THalvardPanel_Ts::SetPartitionSentrazoneDelay, &THalvardPanel_Ts::GetPartitionSentrazoneDelay},
      {&THalvardPanel_Ts::SetPartitionEntryDelay1, &THalvardPanel_Ts::GetPartitionEntryDelay1},
      {&THalvardPanel_Ts::SetPartitionEntryDelay2, &THalvardPanel_Ts::GetPartitionEntryDelay2},
      {&THalvardPanel_Ts::SetPartitionBellCutOffTime, &THalvardPanel_Ts::GetPartitionBellCutOffTime},
      {&THalvardPanel_Ts::SetPartitionAutoZoneShutdown, &THalvardPanel_Ts::GetPartitionAutoZoneShutdown},
      {&THalvardPanel_Ts::SetPartitionMaxBypassableZone, &THalvardPanel_Ts::GetPartitionMaxBypassableZone},
      {&THalvardPanel_Ts::SetPartitionRecycleDelay, &THalvardPanel_Ts::GetPartitionRecycleDelay},
      {&THalvardPanel_Ts::SetPartitionNumberOfRecycle, &THalvardPanel_Ts::GetPartitionNumberOfRecycle},
      {&THalvardPanel_Ts::SetPartitionPoliceCodeDelay, &THalvardPanel_Ts::GetPartitionPoliceCodeDelay},
  };
  using TTimeSet = bool (THalvardPanel_Ts::*)(int32_t, const TTime&);
  using TTimeGet = TTime (THalvardPanel_Ts::*)(int32_t) const;
  const std::pair<TTimeSet, TTimeGet> times[] = {
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesStartTimeA, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesStartTimeA},
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesEndTimeA, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesEndTimeA},
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesStartTimeB, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesStartTimeB},
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesEndTimeB, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesEndTimeB},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesStartTimeA,
       &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesStartTimeA},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesEndTimeA,
       &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesEndTimeA},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesStartTimeB,
       &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesStartTimeB},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesEndTimeB,
       &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesEndTimeB},
      {&THalvardPanel_Ts::SetPartitionAutoArmTime, &THalvardPanel_Ts::GetPartitionAutoArmTime},
  };
  using TDaysSet = bool (THalvardPanel_Ts::*)(int32_t, const TPDays&);
  using TDaysGet = TPDays (THalvardPanel_Ts::*)(int32_t) const;
  const std::pair<TDaysSet, TDaysGet> days[] = {
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesDaysA, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesDaysA},
      {&THalvardPanel_Ts::SetPartitionAutoArmSchedulesDaysB, &THalvardPanel_Ts::GetPartitionAutoArmSchedulesDaysB},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesDaysA, &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesDaysA},
      {&THalvardPanel_Ts::SetPartitionAutoDisarmSchedulesDaysB, &THalvardPanel_Ts::GetPartitionAutoDisarmSchedulesDaysB},
  };
  // Each partition gets values of its own, so a field stored in a neighbour's place would be
  // noticed.
  for (int32_t n = 1; n <= 8; ++n) {
    ASSERT_TRUE(Model.SetPartitionName(n, "Part " + std::to_string(n)));
    // Each member pointer is taken out of its table before the call: GCC's
    // bounds check misreads an indexed member-function pointer call.
    for (size_t k = 0; k < std::size(timers); ++k) {
      const auto set = timers[k].Set;
      // Partition n uses n * 20 to n * 20 + 14: at most 174, with no overlap between partitions.
      // The setters return false for an unchanged value, so a value must also differ from the
      // model's starting one; the exit delay gets 24, 44, 64 and so on, never 60.
      ASSERT_TRUE((Model.*set)(n, uint8_t(n * 20 + k)));
    }
    for (size_t k = 0; k < std::size(times); ++k) {
      const auto set = times[k].first;
      // Hours run from 1 to 16, so no time is midnight, which two zero bytes would also give.
      ASSERT_TRUE((Model.*set)(n, TimeOfDay(int(n + k) % 24, int(7 * n + k) % 60)));
    }
    for (size_t k = 0; k < std::size(days); ++k) {
      const auto set = days[k].first;
      // The largest value is 8 * 31 + 3 = 251, so the cast to a byte loses nothing.
      ASSERT_TRUE((Model.*set)(n, TPDays::FromByte(uint8_t(n * 31 + k))));
    }
  }
  ASSERT_TRUE(Model.SetPartitionsEnabled(0xA5));

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadAll();
  for (int32_t n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // "Part 1" has 6 characters, and loading pads it with 10 blanks to the stored 16.
    EXPECT_EQ(fresh.GetPartitionName(n), Model.GetPartitionName(n) + std::string(10, ' '));
    for (const auto& timer : timers) EXPECT_EQ((fresh.*timer.Get)(n), (Model.*timer.Get)(n));
    // Times are fractions of a day rebuilt from hour and minute, so a tiny rounding difference is
    // allowed.
    for (const auto& time : times) EXPECT_NEAR((fresh.*time.second)(n), (Model.*time.second)(n), 1e-9);
    for (const auto& day : days) EXPECT_EQ((fresh.*day.second)(n), (Model.*day.second)(n));
  }
  EXPECT_EQ(fresh.PartitionsEnabled(), 0xA5);
  // The same byte read as a set: 0xA5 has bits 0, 2, 5 and 7, which enable partitions 1, 3, 6 and
  // 8.
  EXPECT_EQ(fresh.GetOptionPartitions1(), TOptionPartitions1::FromByte(0xA5));
}

// Gives each option byte a different value, so a getter that returned another field's set would
// fail.
TEST_F(TAccessorFixture, OptionSetGettersGiveTheLoadedSets) {
  const std::pair<uint32_t, uint8_t> bytes[] = {
      {15055, 0x11}, {15056, 0x22}, {15057, 0x33}, {15058, 0x44}, {15059, 0x55},
      {15060, 0x66}, {15061, 0x77}, {15062, 0x88}, {15063, 0x99},
      {15166 + 64 + 55, 0x01}, {15166 + 64 + 56, 0x02}, {15166 + 64 + 57, 0x04}, {15166 + 64 + 58, 0x08},
      {15166 + 64 + 59, 0x10}, {15166 + 64 + 61, 0x20}, {15166 + 64 + 62, 0x40}, {15166 + 64 + 63, 0x80},
  };
  for (const auto& [address, value] : bytes) File[address] = value;
  // The bytes went straight into the image, so both loads are needed before the getters can show
  // them.
  Model.LoadSystemOptions();
  Model.LoadPartitions();
  EXPECT_EQ(Model.GetSystemOptions1().Byte(), 0x11);
  EXPECT_EQ(Model.GetOptionPartitions1().Byte(), 0x22);
  EXPECT_EQ(Model.GetOptionPartitions2().Byte(), 0x33);
  EXPECT_EQ(Model.GetSystemOptions2().Byte(), 0x44);
  EXPECT_EQ(Model.GetSystemOptions3().Byte(), 0x55);
  EXPECT_EQ(Model.GetRestrictOptions().Byte(), 0x66);
  EXPECT_EQ(Model.GetDialerOptions1().Byte(), 0x77);
  EXPECT_EQ(Model.GetDialerOptions2().Byte(), 0x88);
  EXPECT_EQ(Model.GetAccessOptions().Byte(), 0x99);
  EXPECT_EQ(Model.GetPartitionOptions(2).Byte(), 0x01);
  EXPECT_EQ(Model.GetPartitionArmDisarmOptions(2).Byte(), 0x02);
  EXPECT_EQ(Model.GetPartitionPanicAlarmOptions(2).Byte(), 0x04);
  EXPECT_EQ(Model.GetPartitionBellSquawkOptions(2).Byte(), 0x08);
  EXPECT_EQ(Model.GetPartitionOneTouchOptions(2).Byte(), 0x10);
  EXPECT_EQ(Model.GetPartitionDisarmEventCallOptions(2).Byte(), 0x20);
  EXPECT_EQ(Model.GetPartitionAlarmRestoreOptions(2).Byte(), 0x40);
  EXPECT_EQ(Model.GetPartitionTamperRestoreOptions(2).Byte(), 0x80);
  // Partition 1 is empty because its bytes are zero, partition 9 because there is no such
  // partition.
  EXPECT_TRUE(Model.GetPartitionOptions(1).Empty());
  EXPECT_TRUE(Model.GetPartitionTamperRestoreOptions(9).Empty());
}


// Every write-through field of zones, keyswitches, doors and users: set it,
// load a fresh model from the image, and the getter gives the value set.
TEST_F(TAccessorFixture, PlainFieldsRoundTrip) {
  struct TRoundTrip {
    const char* Name;
    std::function<bool(THalvardPanel_Ts&)> Set;
    // Casts the expected value to the getter's return type, so that a text is compared by content
    // and not by pointer.
    std::function<bool(const THalvardPanel_Ts&)> Same;
  };
// Builds the setter and getter names from one word: ZoneInputNo, 3, 250 calls SetZoneInputNo(3,
// 250) and later compares GetZoneInputNo(3) with 250. A set written with commas in braces needs
// parentheses around it, or the preprocessor would split it into several arguments.
#define KESTREL_RT(Name, N, Value)                                                               \
  TRoundTrip {                                                                                   \
    #Name, [](THalvardPanel_Ts& m) { return m.Set##Name(N, Value); },                            \
        [](const THalvardPanel_Ts& m) { return m.Get##Name(N) == decltype(m.Get##Name(N))(Value); } \
  }
  // Many rows use the last or nearly the last item (zone 96, keyswitch 32, door 32, user 999) to
  // catch a wrong record size. Rows for one item often share a byte, such as access level 15 and
  // schedule 14 of user 995. The user code "0" must come back as a digit and not as an empty code.
  // Card texts are given at full width, since loading adds leading zeros.
  const TRoundTrip cases[] = {
      KESTREL_RT(ZoneSerialNo, 96, "DEADBEEF"),
      KESTREL_RT(ZoneInputNo, 3, 250),
      KESTREL_RT(ZoneDefinition, 4, znStayDelay2),
      KESTREL_RT(ZonePartitionNo, 4, 7u),
      KESTREL_RT(ZoneOptions, 5, (TZoneOptions{znAutoShutdown, znStay, znDelayBeforeTransmission})),
      KESTREL_RT(ZoneAlarmType, 5, znPulsedAlarm),
      KESTREL_RT(ZoneReportAlarmCodes, 6, "A1"),
      KESTREL_RT(ZoneRestoreAlarmCodes, 6, "B2"),
      KESTREL_RT(ZoneTamperAlarmCodes, 6, "C3"),
      KESTREL_RT(ZoneTamperRestoreCodes, 6, "D4"),
      KESTREL_RT(KeyswitchSerialNo, 32, "0F1E2D3C"),
      KESTREL_RT(KeyswitchInputNo, 31, 17),
      KESTREL_RT(KeyswitchDefinition, 30, ksMaintained),
      KESTREL_RT(KeyswitchPartitionNo, 30, 6),
      KESTREL_RT(KeyswitchOptions, 29, (TKeyswitchOptions{ksArmOnly})),
      KESTREL_RT(KeyswitchArmingOptions, 29, ksStay),
      KESTREL_RT(DoorSerialNo, 32, "CAFEF00D"),
      KESTREL_RT(AccessKeypadSerialNo, 31, "12345678"),
      KESTREL_RT(AccessModes, 30, (TAccessModes{amKeypadACCKeyEnabled, amCardandCodeNeededToOpen, RestrictArming})),
      KESTREL_RT(ScheduleLink, 29, uint8_t(17)),
      KESTREL_RT(AccessSchedulesDaysA, 28, (TDays{_dayMonday, _daySaturday})),
      KESTREL_RT(AccessSchedulesDaysB, 28, (TDays{_dayHoliday})),
      KESTREL_RT(AccessSchedulesStartTimeA, 27, TimeOfDay(1, 2)),
      KESTREL_RT(AccessSchedulesEndTimeA, 27, TimeOfDay(3, 4)),
      KESTREL_RT(AccessSchedulesStartTimeB, 27, TimeOfDay(5, 6)),
      KESTREL_RT(AccessSchedulesEndTimeB, 27, TimeOfDay(23, 59)),
      KESTREL_RT(UserCode, 999, "987654"),
      KESTREL_RT(UserCode, 10, "0"),
      KESTREL_RT(UserPartitions, 998, (TUserPartitions{upPart2, upPart8})),
      KESTREL_RT(UserOptions, 997, (TUserOptions{usMasterCode, usForce, kpdFollowCodeAssignment})),
      KESTREL_RT(UserCardAccessFamillyNo, 996, "255"),
      KESTREL_RT(UserCardAccessNo, 996, "65535"),
      KESTREL_RT(UserAccessLevel, 995, 15),
      KESTREL_RT(UserAccessSchedule, 995, 14),
      KESTREL_RT(UserAccessOptions, 994, (TUserAccessOptions{uaCardCanDisarm, uaCardWithTolerance})),
      KESTREL_RT(UserAccessArmingOption, 994, uaCardArmFull),
  };
#undef KESTREL_RT
  // All rows are written before anything is loaded, so a setter that damaged an earlier row's
  // bytes is found out.
  for (const auto& c : cases) ASSERT_TRUE(c.Set(Model)) << c.Name;
  // Names stay out of the table because loading pads them to 16 characters, so they would not
  // equal the text that was set.
  ASSERT_TRUE(Model.SetZoneLabel(95, "Garage"));
  ASSERT_TRUE(Model.SetAccessDoorName(2, "Side gate"));
  ASSERT_TRUE(Model.SetUserName(500, "Caretaker"));

  THalvardPanel_Ts fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadAll();
  for (const auto& c : cases) EXPECT_TRUE(c.Same(fresh)) << c.Name;
  EXPECT_EQ(fresh.GetZoneLabel(95), "Garage" + std::string(10, ' '));
  EXPECT_EQ(fresh.GetAccessDoorName(2), "Side gate" + std::string(7, ' '));
  EXPECT_EQ(fresh.GetUserName(500), "Caretaker" + std::string(7, ' '));
}

}  // namespace
}  // namespace kestrel
