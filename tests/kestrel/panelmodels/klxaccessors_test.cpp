/*
 * Drives the KLX panel models through their setters and checks the resulting bytes of the EEPROM
 * image, then drives their queueing methods and checks the resulting transfer requests. A setter
 * changes the value held in the model and writes its bytes into the bound image; a getter answers
 * from the model, so bytes changed directly in the image show up after a load. The tests therefore
 * compare raw bytes or load a second model from the same image. The queue tests bind no image:
 * they pass two images with the call and inspect the command list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/klxpanel.h"

namespace kestrel {
namespace {

// The 1440.0 makes this a floating division; with an integer 1440 each time of day would truncate
// to 0. 21:45 is 1305 minutes and gives 0.90625.
TTime TimeOfDay(int hour, int minute) { return (hour * 60 + minute) / 1440.0; }

// SetImages receives raw pointers into the vectors, so a setter's write appears in File at once.
// The vectors must not be resized after that, nor the object copied: the holder's pointers and the
// callback's this would still refer to the original.
template <typename Model>
struct TBound {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Other = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  Model Panel;
  std::vector<std::string> Messages;
  TBound() {
    Holder.SetImages(File.data(), Other.data(), Other.data());
    Panel.SetEeprom(&Holder);
    Panel.SetDescriptorMessage([this](const std::string& text) { Messages.push_back(text); });
  }
  // A second model of the same kind loaded from this image.
  std::unique_ptr<Model> Reloaded() {
    // Reads through the same holder, so its values come from the bytes in File and not from what
    // Panel keeps. The image has to be bound before LoadAll, and the new model must not outlive
    // this object, to which its holder pointer and callback refer.
    auto fresh = std::make_unique<Model>();
    fresh->SetEeprom(&Holder);
    fresh->SetDescriptorMessage([this](const std::string& text) { Messages.push_back(text); });
    fresh->LoadAll();
    return fresh;
  }
};

struct TKlxAccessors : ::testing::Test, TBound<THalvardPanel_KLX> {};

// The edge cases of the KLX setters: image bytes before, the setter, image
// bytes after (nothing else changes).
struct TKlxByteCase {
  const char* Name;
  std::function<bool(THalvardPanel_KLX&)> Set;
  // The setter's expected return value. A refused case has false here and equal bytes in Before
  // and After.
  bool Written;
  uint32_t Address;
  std::vector<uint8_t> Before;
  // May reach past the field: the 20-character label lists a seventeenth byte, 0, to show that
  // zone 4's label stays untouched.
  std::vector<uint8_t> After;
};

// Addresses are the field's first address plus (item - 1) times its step: zone 5's definition is
// at 496 + 4 * 2 = 504. An access level has four bytes of door bits, so level 3 starts at 14268 +
// 2 * 4 = 14276, and door 9 is the lowest bit of its second byte: 0x80 becomes 0x81.
TEST_F(TKlxAccessors, EdgeCases) {
  // A field narrower than a byte keeps the other bits: 0x03 becomes 0x43, with partition 3
  // preserved. Card numbers take 16 bits, high byte first: 2748 is 0x0ABC, and 70000 does not fit.
  // User code digits take a nibble each, with 0 stored as A because a zero nibble is an unused
  // place: "1203" gives 12 A3 00. Labels are padded with spaces to 16 bytes and coded for the LCD:
  // 0xA5 becomes 92, backslash and tilde become spaces.
  const TKlxByteCase cases[] = {
      {"zone 5 definition over partition 3", [](auto& m) { return m.SetZoneDefinition(5, znInstant); }, true, 504,
       {0x03}, {0x43}},
      {"key switch 2 maintained", [](auto& m) { return m.SetKeyswitchDefinition(2, ksMaintained); }, true, 2866,
       {0x05}, {0x25}},
      {"a 3-character label padded", [](auto& m) { return m.SetZoneLabel(1, "ABC"); }, true, 1072,
       std::vector<uint8_t>(16, 0), {'A', 'B', 'C', 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
      {"a label with characters the LCD codes otherwise", [](auto& m) { return m.SetZoneLabel(2, "a\\~\xA5"); },
       true, 1088, std::vector<uint8_t>(16, 0), {'a', 32, 32, 92, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
      {"a 20-character label keeps 16", [](auto& m) { return m.SetZoneLabel(3, "ABCDEFGHIJKLMNOPQRST"); }, true,
       1104, std::vector<uint8_t>(17, 0),
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 0}},
      {"card number 2748", [](auto& m) { return m.SetUserCardAccessNo(1, "2748"); }, true, 3064, {0, 0},
       {0x0A, 0xBC}},
      {"card number 70000 refused", [](auto& m) { return m.SetUserCardAccessNo(1, "70000"); }, false, 3064,
       {0x11, 0x22}, {0x11, 0x22}},
      {"card number 12a refused", [](auto& m) { return m.SetUserCardAccessNo(1, "12a"); }, false, 3064,
       {0x11, 0x22}, {0x11, 0x22}},
      {"user code of four digits", [](auto& m) { return m.SetUserCode(1, "1203"); }, true, 3056, {9, 9, 9},
       {0x12, 0xA3, 0x00}},
      {"user code with a letter refused", [](auto& m) { return m.SetUserCode(1, "12B"); }, false, 3056, {9, 9, 9},
       {9, 9, 9}},
      {"user 1 options", [](auto& m) { return m.SetUserOptions(1, TUserOptions{usDuress}); }, true, 3059, {0},
       {0x04}},
      {"user 1 access level", [](auto& m) { return m.SetUserAccessLevel(1, 7); }, true, 3061, {0x0C}, {0x7C}},
      {"user 99 arming report code", [](auto& m) { return m.SetArmingReportCodes(99, "5C"); }, true, 13046 + 98,
       {0}, {0x5C}},
      {"user 150 has no report code", [](auto& m) { return m.SetArmingReportCodes(150, "5C"); }, false, 13145,
       {0x77}, {0x77}},
      {"disarming report code of user 1", [](auto& m) { return m.SetDisarmingReportCodes(1, "D1"); }, true, 13145,
       {0}, {0xD1}},
      {"keyswitch 32 disarming code", [](auto& m) { return m.SetKeyswitchDisarmingCodes(32, "0F"); }, true, 2991,
       {0}, {0x0F}},
      {"door 9 in level 3", [](auto& m) { return m.SetDoorAccessLevelFlag(9, 3, true); }, true, 14277, {0x80},
       {0x81}},
      {"31 April refused", [](auto& m) { return m.SetAccessHoliday(31, 4, true); }, false, 14340, {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {"schedule link 33 refused", [](auto& m) { return m.SetScheduleLink(1, 33); }, false, 14236, {5}, {5}},
      {"partition 2 label", [](auto& m) { return m.SetPartitionName(2, "Up"); }, true, 15062,
       std::vector<uint8_t>(17, 0), {'U', 'p', 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 0}},
      {"partition 8 exit delay", [](auto& m) { return m.SetPartitionExitDelay(8, 90); }, true, 14997 + 7 * 107, {0},
       {90}},
      {"partition 1 auto-arm time", [](auto& m) { return m.SetPartitionAutoArmTime(1, TimeOfDay(21, 45)); }, true,
       14971, {0, 0}, {21, 45}},
      {"partition 3 auto-disarm days B",
       [](auto& m) { return m.SetPartitionAutoDisarmSchedulesDaysB(3, TPDays{pdaySunday, pdaySaturday}); }, true,
       14983 + 2 * 107 + 9, {0}, {0x41}},
      {"PGM 2 deactivation offset", [](auto& m) { return m.SetPGMDeActivationOffset(2, 12); }, true, 3007, {0},
       {12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case wrote. The model is not reset, so values set by earlier cases
    // stay in Panel and are read back after the loop.
    std::fill(File.begin(), File.end(), 0);
    std::copy(c.Before.begin(), c.Before.end(), File.begin() + c.Address);
    // Taken before the setter runs, then given the After bytes, so a change anywhere else in the
    // image fails the case, such as padding that runs into the next label.
    std::vector<uint8_t> expected = File;
    std::copy(c.After.begin(), c.After.end(), expected.begin() + c.Address);
    EXPECT_EQ(c.Set(Panel), c.Written);
    EXPECT_EQ(std::vector<uint8_t>(File.begin() + c.Address, File.begin() + c.Address + c.After.size()), c.After);
    EXPECT_TRUE(File == expected) << "bytes outside the field changed";
  }
  // The image has been cleared since these were set, so the values come from the model. A refused
  // setter leaves the earlier value standing: "70000" and "12a" came after "2748", and "12B" after
  // "1203".
  EXPECT_EQ(Panel.GetUserCardAccessNo(1), "2748");
  EXPECT_EQ(Panel.GetUserCode(1), "1203");
  EXPECT_EQ(Panel.GetArmingReportCodes(150), "");
  EXPECT_EQ(Panel.GetArmingReportCodes(1), "");
  EXPECT_EQ(Panel.GetScheduleLink(1), 0);
  // No case sets this delay and its image byte is 0, yet partition 1 answers 60; partition 9
  // answers 0.
  EXPECT_EQ(Panel.GetPartitionAutoArmExitDelay(1), 60u);
  EXPECT_EQ(Panel.GetPartitionAutoArmExitDelay(9), 0u);
  // The text after the check is evaluated just when the check fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

// The setter compares the new label with the model's value, not with the image. False therefore
// means that nothing was written, whether the value was refused or merely unchanged.
TEST_F(TKlxAccessors, SameLabelTwiceWritesOnce) {
  EXPECT_TRUE(Panel.SetZoneLabel(4, "Hall"));
  // Zone 4's label starts at 1072 + 3 * 16. With its H cleared behind the model's back, a second
  // write would be visible because it would restore the letter.
  File[1072 + 48] = 0;
  EXPECT_FALSE(Panel.SetZoneLabel(4, "Hall"));
  EXPECT_EQ(File[1072 + 48], 0);
}

// Every plain field: set it, and a fresh model's bulk read gives it back.
TEST_F(TKlxAccessors, PlainFieldsRoundTrip) {
  struct TRoundTrip {
    const char* Name;
    std::function<bool(THalvardPanel_KLX&)> Set;
    std::function<bool(const THalvardPanel_KLX&)> Same;
  };
// Pastes one name into the label, the setter and the getter. The cast to the getter's return type
// lets a literal such as "A1" or a plain int compare with what the getter returns. A value with
// commas needs its own parentheses, or the preprocessor would split it into several arguments.
#define KESTREL_RT(Name, N, Value)                                                                   \
  TRoundTrip {                                                                                       \
    #Name, [](THalvardPanel_KLX& m) { return m.Set##Name(N, Value); },                               \
        [](const THalvardPanel_KLX& m) { return m.Get##Name(N) == decltype(m.Get##Name(N))(Value); } \
  }
  // Fields that share a byte are set for the same item: zone 94's definition and partition number
  // both lie in byte 496 + 2 * 93 = 682, and both must survive. Zone, door and partition labels
  // are written out to 16 characters because a reload returns their padding; user names come back
  // without any. User 256 is the last name of the first block, at 15943 + 255 * 16 = 20023.
  const TRoundTrip cases[] = {
      KESTREL_RT(ZoneLabel, 96, "Garden gate     "),
      KESTREL_RT(ZoneSerialNo, 96, "DEADBEEF"),
      KESTREL_RT(ZoneInputNo, 95, 17),
      KESTREL_RT(ZoneDefinition, 94, znStayDelay1),
      KESTREL_RT(ZonePartitionNo, 94, 8u),
      KESTREL_RT(ZoneOptions, 93, (TZoneOptions{znBypass, znForce, znSentrazone})),
      KESTREL_RT(ZoneAlarmType, 93, znSilentAlarm),
      KESTREL_RT(ZoneReportAlarmCodes, 92, "A1"),
      KESTREL_RT(ZoneRestoreAlarmCodes, 92, "B2"),
      KESTREL_RT(ZoneTamperAlarmCodes, 92, "C3"),
      KESTREL_RT(ZoneTamperRestoreCodes, 92, "D4"),
      KESTREL_RT(KeyswitchSerialNo, 32, "01020304"),
      KESTREL_RT(KeyswitchInputNo, 31, 9),
      KESTREL_RT(KeyswitchDefinition, 30, ksPGM),
      KESTREL_RT(KeyswitchPartitionNo, 30, 5),
      KESTREL_RT(KeyswitchOptions, 29, (TKeyswitchOptions{ksArmDisarm})),
      KESTREL_RT(KeyswitchOptions, 28, (TKeyswitchOptions{ksArmOnly})),
      KESTREL_RT(KeyswitchArmingOptions, 29, ksInstant),
      KESTREL_RT(KeyswitchArmingCodes, 27, "1E"),
      KESTREL_RT(KeyswitchDisarmingCodes, 27, "2F"),
      KESTREL_RT(PGMActivationEvent, 3, 1u),
      KESTREL_RT(PGMActivationOffset, 3, 2u),
      KESTREL_RT(PGMActivationStart, 3, 3u),
      KESTREL_RT(PGMActivationEnd, 3, 4u),
      KESTREL_RT(PGMDeActivationEvent, 3, 5u),
      KESTREL_RT(PGMDeActivationOffset, 3, 6u),
      KESTREL_RT(PGMDeActivationStart, 3, 7u),
      KESTREL_RT(PGMDeActivationEnd, 3, 8u),
      KESTREL_RT(PGMActivationDelay, 3, 9u),
      KESTREL_RT(PGMOptions, 3, (TPGMOptions{pgmTimed, pgmMinutes})),
      KESTREL_RT(AccessDoorName, 32, "Back door       "),
      KESTREL_RT(DoorSerialNo, 32, "CAFEF00D"),
      KESTREL_RT(AccessKeypadSerialNo, 31, "11223344"),
      KESTREL_RT(AccessModes, 30, (TAccessModes{amOr, RestrictArming})),
      KESTREL_RT(AccessSchedulesStartTimeA, 29, TimeOfDay(1, 2)),
      KESTREL_RT(AccessSchedulesEndTimeA, 29, TimeOfDay(3, 4)),
      KESTREL_RT(AccessSchedulesStartTimeB, 29, TimeOfDay(5, 6)),
      KESTREL_RT(AccessSchedulesEndTimeB, 29, TimeOfDay(7, 8)),
      KESTREL_RT(AccessSchedulesDaysA, 29, (TDays{_dayMonday})),
      KESTREL_RT(AccessSchedulesDaysB, 29, (TDays{_dayHoliday, _daySunday})),
      KESTREL_RT(ScheduleLink, 28, uint8_t(32)),
      KESTREL_RT(UserName, 256, "Two five six"),
      KESTREL_RT(UserName, 257, "Second block"),
      KESTREL_RT(UserName, 999, "Last"),
      KESTREL_RT(UserCode, 1, "9"),
      KESTREL_RT(UserCode, 999, "000000"),
      KESTREL_RT(UserPartitions, 998, (TUserPartitions{upPart1, upPart8})),
      KESTREL_RT(UserOptions, 1, (TUserOptions{usMasterCode})),
      KESTREL_RT(UserCardAccessFamillyNo, 997, "201"),
      KESTREL_RT(UserCardAccessNo, 997, "65535"),
      KESTREL_RT(UserAccessLevel, 996, 15),
      KESTREL_RT(UserAccessSchedule, 996, 3),
      KESTREL_RT(UserAccessOptions, 995, (TUserAccessOptions{uaCardForAccess, uaCardAndPinToDisarm})),
      KESTREL_RT(UserAccessArmingOption, 995, uaCardArmStay),
      KESTREL_RT(ArmingReportCodes, 99, "9A"),
      KESTREL_RT(DisarmingReportCodes, 98, "9B"),
      KESTREL_RT(PartitionName, 8, "Garage          "),
      KESTREL_RT(PartitionAutoArmTime, 7, TimeOfDay(22, 30)),
      KESTREL_RT(PartitionAutoArmSchedulesStartTimeA, 6, TimeOfDay(8, 0)),
      KESTREL_RT(PartitionAutoArmSchedulesDaysB, 6, (TPDays{pdayFriday})),
      KESTREL_RT(PartitionAutoDisarmSchedulesEndTimeB, 5, TimeOfDay(17, 59)),
      KESTREL_RT(PartitionAutoDisarmSchedulesDaysA, 5, (TPDays{pdayHoliday})),
      KESTREL_RT(PartitionScheduleToleranceWindow, 4, uint8_t(11)),
      KESTREL_RT(PartitionExitDelay, 4, uint8_t(45)),
      KESTREL_RT(PartitionEntryDelay1, 4, uint8_t(20)),
      KESTREL_RT(PartitionPoliceCodeDelay, 4, uint8_t(7)),
  };
#undef KESTREL_RT
  // Running all setters before reading anything exposes one that damages another field's bytes.
  // Each value must differ from what the model already holds, since an unchanged value returns
  // false.
  for (const auto& c : cases) ASSERT_TRUE(c.Set(Panel)) << c.Name;
  Panel.SetPartitionNoMovementSchedulesStartTimeB(2, TimeOfDay(12, 12));
  Panel.SetPartitionNoMovementSchedulesDaysA(2, TPDays{pdayTuesday});
  ASSERT_TRUE(Panel.SetDoorAccessLevelFlag(17, 15, true));
  ASSERT_TRUE(Panel.SetAccessHoliday(1, 1, true));
  ASSERT_TRUE(Panel.SetPartitionsEnabled(0x0F));

  const auto fresh = Reloaded();
  for (const auto& c : cases) EXPECT_TRUE(c.Same(*fresh)) << c.Name;
  // A minute is about 0.0007 of a day, so the tolerance forgives rounding but not a wrong minute.
  EXPECT_NEAR(fresh->GetPartitionNoMovementSchedulesStartTimeB(2), TimeOfDay(12, 12), 1e-9);
  EXPECT_EQ(fresh->GetPartitionNoMovementSchedulesDaysA(2), (TPDays{pdayTuesday}));
  EXPECT_TRUE(fresh->GetDoorAccessLevelFlag(17, 15));
  EXPECT_TRUE(fresh->GetAccessHoliday(1, 1));
  EXPECT_EQ(fresh->Holiday(1, 1), 1);
  EXPECT_EQ(fresh->PartitionsEnabled(), 0x0F);
  EXPECT_EQ(File[86416], 'S');  // user 257's label in the second block
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(TKlxAccessors, UserCodeNibblesOutsideDigitsReadAsLetters) {
  File[3056] = 0x1B;
  File[3057] = 0xA0;
  // The bytes were put straight into File, so the model sees them after this load. The nibbles 1,
  // B, A, 0 read as 1, the letter B, the digit 0 and an unused place.
  Panel.LoadUserCodes();
  EXPECT_EQ(Panel.GetUserCode(1), "1B0");
  EXPECT_FALSE(Panel.SetUserCode(1, Panel.GetUserCode(1)));
  EXPECT_EQ(File[3056], 0x1B);
}

// A and B start out equal, so a test marks an item as changed by altering a byte in either of
// them.
struct TKlxQueue : ::testing::Test {
  std::vector<uint8_t> A = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> B = std::vector<uint8_t>(EepromImageSize, 0);
  quillon::TKvCommandList List;
  const THalvardTransferRequest& Request(int32_t i) {
    auto* request = dynamic_cast<THalvardTransferRequest*>(List.GetItem(i));
    EXPECT_NE(request, nullptr);
    return *request;
  }
};

TEST_F(TKlxQueue, LabelsAndRecordsOfTheKlxLayout) {
  THalvardPanel_KLX538 big;
  big.AttachCommandList(&List);
  EXPECT_TRUE(big.QueueZoneLabelDir2(1, 97, A, B));
  EXPECT_EQ(Request(0).Address, 25335);
  EXPECT_EQ(Request(0).Length, 16);
  EXPECT_EQ(Request(0).Code, 535);
  EXPECT_EQ(Request(0).FirstBuffer.data(), A.data());
  EXPECT_FALSE(big.QueueZoneLabelDir1(1, 193, A, B));
  List.Clear();
  // With the last argument true, just the labels that differ between A and B are queued; here both
  // images are zero.
  EXPECT_EQ(big.QueueZoneLabelsDir1(1, A, B, true), 0);
  // Zone 192 is item 96 of the second block, at 25335 + 95 * 16 = 26855. Altering its last byte
  // shows that the comparison reaches the label's end, while the request still starts at its first
  // byte.
  A[26870] = 1;  // zone 192's last label byte
  A[1072 + 16 * 2] = 1;  // zone 3's first
  EXPECT_EQ(big.QueueZoneLabelsDir1(1, A, B, true), 2);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(Request(0).Address, 1072 + 32);
  EXPECT_EQ(Request(1).Address, 26855);
  EXPECT_EQ(Request(1).Code, 513);
  List.Clear();
  // With false the blocks go out whole, and the result is 0 although two requests are queued: it
  // counts changed items, not requests. The first block is 96 * 16 = 1536 bytes.
  EXPECT_EQ(big.QueueZoneLabelsDir2(1, A, B, false), 0);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(Request(0).Length, 1536);
  EXPECT_EQ(Request(1).Address, 25335);

  THalvardPanel_KLX72 small;
  small.AttachCommandList(&List);
  List.Clear();
  EXPECT_EQ(small.QueueZoneLabelsDir2(1, A, B, false), 0);
  ASSERT_EQ(List.Count(), 1);
  EXPECT_EQ(Request(0).Length, 48 * 16);
  List.Clear();
  B[3056 + 10 * 95] = 1;  // user 96's record
  B[3056 + 10 * 96] = 1;  // no user 97 on this panel
  EXPECT_EQ(small.QueueUserRecordsDir1(1, A, B, true), 1);
  EXPECT_EQ(Request(0).Address, 3056 + 950);
  EXPECT_EQ(Request(0).Code, 501);
  EXPECT_FALSE(small.QueueUserLabelDir1(1, 97, A, B));
  EXPECT_FALSE(small.QueuePartitionLabelDir2(1, 5, A, B));

  THalvardPanel_KLX klx;
  klx.AttachCommandList(&List);
  List.Clear();
  // User 300 is item 300 - 256 = 44 of the second name block.
  EXPECT_TRUE(klx.QueueUserLabelDir1(1, 300, A, B));
  EXPECT_EQ(Request(0).Address, 86416 + 43 * 16);
  EXPECT_EQ(Request(0).Code, 505);
  List.Clear();
  // A change in partition 1's record outside the auto-arm time queues nothing.
  A[14971 + 2] = 7;
  EXPECT_EQ(klx.QueuePartitionAutoArmTimesDir1(1, A, B, true), 0);
  A[14971 + 107] = 7;  // partition 2's hour
  EXPECT_EQ(klx.QueuePartitionAutoArmTimesDir1(1, A, B, true), 1);
  EXPECT_EQ(Request(0).Address, 14971 + 107);
  EXPECT_EQ(Request(0).Length, 2);
  EXPECT_EQ(Request(0).Code, 522);
  List.Clear();
  EXPECT_TRUE(klx.QueuePartitionAutoArmTimeDir2(1, 8, A, B));
  EXPECT_EQ(Request(0).Code, 523);
  // The labels lie inside the partition records, so the request covers all 8 records of 107 bytes,
  // 856 in total. It follows the auto-arm request, hence index 1.
  EXPECT_EQ(klx.QueuePartitionLabelsDir2(1, A, B, false), 0);
  EXPECT_EQ(Request(1).Address, 14955);
  EXPECT_EQ(Request(1).Length, 856);
  List.Clear();
  EXPECT_EQ(klx.QueueSystemOptionsDir1(1, A, B), 0);
  EXPECT_EQ(Request(0).Address, 14800);
  EXPECT_EQ(Request(0).Code, 547);
  List.Clear();
  klx.QueueAllKind1(1, A, B, false);
  EXPECT_EQ(Request(0).Address, 14810);  // the options block of the KLX image
  EXPECT_EQ(Request(0).Length, 32);
}

TEST(Klx72, CapacitiesAndUserNames) {
  TBound<THalvardPanel_KLX72> b;
  THalvardPanel_KLX72& m = b.Panel;
  EXPECT_EQ(m.PanelType(), 3);
  EXPECT_EQ(m.ZoneCount(), 48);
  EXPECT_EQ(m.PGMCount(), 2);
  EXPECT_EQ(m.UserCount(), 96);
  EXPECT_EQ(m.PartitionCount(), 4);
  EXPECT_EQ(m.ModuleCount(), 127);
  EXPECT_EQ(m.HDInputCount(), 16);
  EXPECT_EQ(m.RemoteButtonCount(), 64);
  EXPECT_EQ(m.KeyswitchCount(), 32);
  EXPECT_EQ(m.GetModelNumber(), 208);
  b.File[15943 + 16 * 95] = 'N';  // user 96
  // The KLX layout has room for this name, but loading and setting must both stop at this model's
  // 96 users.
  b.File[15943 + 16 * 96] = 'X';  // would be user 97
  m.LoadUsers();
  EXPECT_EQ(m.GetUserName(96), "N");
  EXPECT_EQ(m.GetUserName(97), "");
  EXPECT_FALSE(m.SetUserName(97, "No"));
  EXPECT_TRUE(b.Messages.empty());
}

TEST(Klx538, TheSecondZoneBlock) {
  TBound<THalvardPanel_KLX538> b;
  THalvardPanel_KLX538& m = b.Panel;
  EXPECT_EQ(m.PanelType(), 5);
  EXPECT_EQ(m.ZoneCount(), 192);
  EXPECT_EQ(m.UserCount(), 999);
  // Zone 150 is item 54 of the "Ex" fields.
  EXPECT_TRUE(m.SetZoneDefinition(150, znFollow));
  EXPECT_EQ(b.File[24759 + 2 * 53], 0x30);
  EXPECT_TRUE(m.SetZonePartitionNo(150, 6));
  // The definition fills the high nibble and the partition the low one, so 0x30 becomes 0x36 and
  // neither setter disturbs the other's half.
  EXPECT_EQ(b.File[24759 + 2 * 53], 0x36);
  EXPECT_TRUE(m.SetZoneTamperAlarmCodes(120, "3A"));
  EXPECT_EQ(b.File[24953 + 4 * 23], 0x3A);
  EXPECT_TRUE(m.SetZoneSerialNo(192, "0A0B0C0D"));
  EXPECT_EQ(b.File[24279 + 5 * 95], 0x0A);
  EXPECT_TRUE(m.SetZoneLabel(97, "Annex"));
  EXPECT_EQ(b.File[25335], 'A');
  EXPECT_EQ(b.File[25335 + 5], 32);
  EXPECT_TRUE(m.SetZoneLabel(5, "Hello"));
  EXPECT_EQ(std::string(b.File.begin() + 1072 + 64, b.File.begin() + 1072 + 80), "Hello" + std::string(11, ' '));
  // The first block is untouched by zones above 96.
  EXPECT_EQ(b.File[496 + 2 * 53], 0);

  const std::vector<uint8_t> before = b.File;
  // This model throws on a label that is too long, whereas THalvardPanel_KLX cuts it to 16
  // characters. ADD_FAILURE is reached when no exception came.
  try {
    m.SetZoneLabel(5, "ABCDEFGHIJKLMNOPQ");
    ADD_FAILURE() << "a 17-character label was taken";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Zone label exceeds maximum available characters");
  }
  // The model keeps the label as it was given. Padding is added on the way to the image, so the
  // getter shows it after a reload, as for zone 97 below.
  EXPECT_EQ(m.GetZoneLabel(5), "Hello");
  EXPECT_TRUE(b.File == before);

  const auto fresh = b.Reloaded();
  EXPECT_EQ(fresh->GetZoneDefinition(150), znFollow);
  EXPECT_EQ(fresh->GetZonePartitionNo(150), 6u);
  EXPECT_EQ(fresh->GetZoneTamperAlarmCodes(120), "3A");
  EXPECT_EQ(fresh->GetZoneSerialNo(192), "0A0B0C0D");
  EXPECT_EQ(fresh->GetZoneLabel(97), "Annex" + std::string(11, ' '));
  EXPECT_EQ(fresh->GetZoneDefinition(54), znDisabled);
  EXPECT_TRUE(b.Messages.empty()) << b.Messages.front();

  // With no image bound, a load must still return and leave the partition numbers at 0 in both
  // zone blocks.
  THalvardPanel_KLX538 unbound;
  unbound.LoadZoneAssignments();
  EXPECT_EQ(unbound.GetZonePartitionNo(192), 0u);
  EXPECT_EQ(unbound.GetZonePartitionNo(1), 0u);
}

TEST(KlxCopyZoneLabels, ConvertedAndAllOrNothing) {
  std::vector<uint8_t> tsImage(EepromImageSize, 0);
  TPK_Eeprom tsHolder;
  tsHolder.SetImages(tsImage.data(), tsImage.data(), tsImage.data());
  THalvardPanel_Ts ts;
  ts.SetEeprom(&tsHolder);
  ASSERT_TRUE(ts.SetZoneLabel(7, "Door\xA5"));  // the Ts labels of zones 1 to 3 share bytes with timers
  ASSERT_TRUE(ts.SetZoneLabel(49, "Forty-nine"));

  TBound<THalvardPanel_KLX72> small;
  const std::vector<uint8_t> before = small.File;
  // The zone counts must be compared before the first label is stored, so that a refused copy
  // leaves both the image and the model as they were.
  try {
    small.Panel.CopyZoneLabelsFrom(ts);
    ADD_FAILURE() << "96 labels went into 48 zones";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Number of zones in Ts bigger than in KLX");
  }
  EXPECT_TRUE(small.File == before);
  EXPECT_EQ(small.Panel.GetZoneLabel(7), "");

  TBound<THalvardPanel_KLX> klx;
  EXPECT_TRUE(klx.Panel.CopyZoneLabelsFrom(ts));
  EXPECT_TRUE(klx.Messages.empty()) << klx.Messages.front();
  EXPECT_EQ(klx.Panel.GetZoneLabel(7), "Door\xA5" + std::string(11, ' '));
  // The model returns the yen sign as 0xA5 while the image holds its LCD code. Zone 7 starts at
  // 1072 + 6 * 16, and the sign is its fifth character.
  EXPECT_EQ(klx.File[1072 + 96 + 4], 92);  // the yen sign's LCD code
  EXPECT_EQ(klx.File[1072 + 48 * 16], 'F');
  EXPECT_EQ(klx.Reloaded()->GetZoneLabel(49), "Forty-nine      ");
}

}  // namespace
}  // namespace kestrel
