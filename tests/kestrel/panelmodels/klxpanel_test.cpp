#include "kestrel/panelmodels/klxpanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "platform/datetime.h"
#include "platform/exception.h"

namespace kestrel {
namespace {

TTime TimeOfDay(int hour, int minute) { return (hour * 60 + minute) / 1440.0; }

struct TKlxFixture : ::testing::Test {
  std::vector<uint8_t> File = std::vector<uint8_t>(EepromImageSize, 0);
  std::vector<uint8_t> Other = std::vector<uint8_t>(EepromImageSize, 0);
  TPK_Eeprom Holder;
  THalvardPanel_KLX Model;
  std::vector<std::string> Messages;

  void SetUp() override {
    Holder.SetImages(File.data(), Other.data(), Other.data());
    Model.SetEeprom(&Holder);
    Model.SetDescriptorMessage([this](const std::string& text) { Messages.push_back(text); });
  }
  // Places item `item`'s bytes of a KLX field under its masks.
  void Put(const char* name, int32_t item, std::initializer_list<uint8_t> bytes) {
    const TMapEntry* entry = KlxMemoryMap().Find(name);
    ASSERT_NE(entry, nullptr) << name;
    int32_t p = 0;
    for (uint8_t b : bytes) {
      ASSERT_LT(p, entry->Parsed.Pairs) << name;
      const uint64_t at = entry->Parsed.AddressOf(item, p);
      const uint8_t mask = entry->Parsed.Mask[size_t(p)];
      File[at] = uint8_t((File[at] & ~mask) | (b & mask));
      ++p;
    }
  }
};

TEST(KlxPanel, CapacitiesAndDefaults) {
  THalvardPanel_KLX model;
  EXPECT_EQ(model.PanelType(), 4);
  EXPECT_EQ(model.GetModelNumber(), 208);
  model.SetModelNumber(209);
  EXPECT_EQ(model.GetModelNumber(), 209);
  EXPECT_EQ(model.ZoneCount(), 96);
  EXPECT_EQ(model.PGMCount(), 3);
  EXPECT_EQ(model.KeyswitchCount(), 32);
  EXPECT_EQ(model.DoorCount(), 32);
  EXPECT_EQ(model.UserCount(), 999);
  EXPECT_EQ(model.PartitionCount(), 8);
  EXPECT_EQ(model.ModuleCount(), 254);
  EXPECT_EQ(model.HDInputCount(), 16);
  EXPECT_EQ(model.RemoteButtonCount(), 64);
  auto hold = model.Hold();
  EXPECT_EQ(model.Module(7)->ModuleSN(), "007");
  EXPECT_EQ(model.Module(254)->ModuleNo(), 254);
  EXPECT_EQ(model.Module(255), nullptr);
  for (int32_t i = 1; i <= 16; ++i) {
    EXPECT_EQ(model.HDInput(i)->InputSpeed(), 300u);
    EXPECT_EQ(model.HDInput(i)->InputNo(), uint32_t(i));
    EXPECT_FALSE(model.HDInput(i)->InputATZ());
  }
  EXPECT_EQ(model.RemoteButton(64)->IdNo(), 64u);
  EXPECT_EQ(model.RemoteButton(64)->RBPattern(), "");
  EXPECT_EQ(model.Zone(7)->ZoneSerialNoSection(), "007");
  EXPECT_EQ(model.GetPartitionAutoArmExitDelay(1), 60u);
  EXPECT_EQ(model.GetPartitionAutoArmExitDelay(9), 0u);
}

struct TConversion {
  const char* Name;
  std::function<void(TKlxFixture&)> Image;
  std::function<void(THalvardPanel_KLX&)> Load;
  std::function<bool(const THalvardPanel_KLX&)> Check;
};

TEST_F(TKlxFixture, Conversions) {
  const TConversion cases[] = {
      {"serial bytes as hex text", [](auto& f) { f.Put("Map_Halvard_Zone_SerialNo", 1, {0x00, 0x12, 0xAF, 0x03}); },
       [](auto& m) { m.LoadZoneSerialNos(); }, [](const auto& m) { return m.GetZoneSerialNo(1) == "0012AF03"; }},
      {"zone option bits", [](auto& f) { f.Put("Map_Halvard_Zone_Options", 2, {0xC1}); },
       [](auto& m) { m.LoadZoneOptions(); },
       [](const auto& m) {
         return m.GetZoneOptions(2) == TZoneOptions{znAutoShutdown, znSentrazone, znDelayBeforeTransmission};
       }},
      {"alarm kind report only", [](auto& f) { f.Put("Map_Halvard_CbxZone_Options", 3, {0x30}); },
       [](auto& m) { m.LoadZoneAlarmTypes(); }, [](const auto& m) { return m.GetZoneAlarmType(3) == znReportOnly; }},
      {"alarm kind silent", [](auto& f) { f.Put("Map_Halvard_CbxZone_Options", 3, {0x10}); },
       [](auto& m) { m.LoadZoneAlarmTypes(); }, [](const auto& m) { return m.GetZoneAlarmType(3) == znSilentAlarm; }},
      {"definition from the high nibble", [](auto& f) { f.Put("Map_Halvard_Zone_Definitions", 4, {0x40}); },
       [](auto& m) { m.LoadZoneDefinitions(); }, [](const auto& m) { return m.GetZoneDefinition(4) == znInstant; }},
      {"zone report code", [](auto& f) { f.Put("Map_Halvard_ZoneCodes_TamperTroubleCodes", 96, {0x3F}); },
       [](auto& m) { m.LoadZoneTamperCodes(); }, [](const auto& m) { return m.GetZoneTamperAlarmCodes(96) == "3F"; }},
      {"label with a byte without a character",
       [](auto& f) { f.Put("Map_Halvard_Zone_Labels", 5, {'A', 0, 'B', 255}); }, [](auto& m) { m.LoadZoneLabels(); },
       [](const auto& m) { return m.GetZoneLabel(5) == "A B" + std::string(13, ' '); }},
      {"code bytes 12 A0 00", [](auto& f) { f.Put("Map_Halvard_CompUsersCodes_UsersCodes", 3, {0x12, 0xA0, 0x00}); },
       [](auto& m) { m.LoadUserCodes(); }, [](const auto& m) { return m.GetUserCode(3) == "120"; }},
      {"empty code", [](auto& f) { f.Put("Map_Halvard_CompUsersCodes_UsersCodes", 3, {0, 0, 0}); },
       [](auto& m) { m.LoadUserCodes(); }, [](const auto& m) { return m.GetUserCode(3) == ""; }},
      {"card family and number", [](auto& f) {
         f.Put("Map_HLV_KLX_CardSerialNo1", 4, {7});
         f.Put("Map_HLV_KLX_CardSerialNo2", 4, {0x12, 0x34});
       },
       [](auto& m) {
         m.LoadUserCardFamilies();
         m.LoadUserCardNumbers();
       },
       [](const auto& m) { return m.GetUserCardAccessFamillyNo(4) == "007" && m.GetUserCardAccessNo(4) == "04660"; }},
      {"user options through the KLX name", [](auto& f) { f.Put("Map_HLV_KLX_UsersCodes_UsersOptions", 5, {0x81}); },
       [](auto& m) { m.LoadUserOptions(); },
       [](const auto& m) { return m.GetUserOptions(5) == TUserOptions{usMasterCode, kpdFollowCodeAssignment}; }},
      {"card arming force", [](auto& f) { f.Put("Map_HLV_KLX_UsersCodes_CardsOptions", 6, {0x18}); },
       [](auto& m) { m.LoadUserCardArmingOptions(); },
       [](const auto& m) { return m.GetUserAccessArmingOption(6) == uaCardArmForce; }},
      {"holiday month of 0xFF", [](auto& f) { f.Put("Map_Halvard_AccessHolidays", 3, {0xFF, 0xFF, 0xFF, 0xFF}); },
       [](auto& m) { m.LoadHolidays(); },
       [](const auto& m) {
         for (int32_t d = 1; d <= 31; ++d)
           if (m.Holiday(3, d) != 1) return false;
         return m.Holiday(4, 1) == 0;
       }},
      {"door schedule hour 24 keeps the time, days 0x81",
       [](auto& f) { f.Put("Map_Halvard_AccessSchedulesForPrinting", 2, {24, 0, 12, 30, 0x81, 1, 2, 3, 4, 0}); },
       [](auto& m) {
         m.SetAccessSchedulesStartTimeA(2, TimeOfDay(6, 0));
         m.LoadDoorSchedules();
       },
       [](const auto& m) {
         return std::abs(m.GetAccessSchedulesStartTimeA(2) - TimeOfDay(6, 0)) < 1e-9 &&
                std::abs(m.GetAccessSchedulesEndTimeA(2) - TimeOfDay(12, 30)) < 1e-9 &&
                m.GetAccessSchedulesDaysA(2) == TDays{_daySunday, _dayHoliday};
       }},
      {"code length 2", [](auto& f) { f.Put("Map_HLV_KLX_System_Options2", 1, {0x06}); },
       [](auto& m) { m.LoadUserCodeLengthMode(); }, [](const auto& m) { return m.UserCodeLengthMode() == 2; }},
      {"code length 1", [](auto& f) { f.Put("Map_HLV_KLX_System_Options2", 1, {0x04}); },
       [](auto& m) { m.LoadUserCodeLengthMode(); }, [](const auto& m) { return m.UserCodeLengthMode() == 1; }},
      {"code length 0", [](auto& f) { f.Put("Map_HLV_KLX_System_Options2", 1, {0x00}); },
       [](auto& m) { m.LoadUserCodeLengthMode(); }, [](const auto& m) { return m.UserCodeLengthMode() == 0; }},
      {"system options 2 with EOL and doubling bytes",
       [](auto& f) {
         f.Put("Map_HLV_KLX_System_Options2", 1, {0xFF});
         f.Put("Map_Halvard_EOLResistorOnHardWireZones", 1, {0x01});
         f.Put("Map_Halvard_ZoneDoublingATZ", 1, {0x00});
       },
       [](auto& m) { m.LoadSystemOptions2(); }, [](const auto& m) { return m.GetSystemOptions2().Byte() == 0x7F; }},
      {"partitions enabled byte", [](auto& f) { f.Put("Map_HLV_KLX_Partitions_Enabled", 1, {0x81}); },
       [](auto& m) { m.LoadSystemOptions(); },
       [](const auto& m) { return m.PartitionsEnabled() == 0x81 && m.GetOptionPartitions1().Byte() == 0x81; }},
      {"keyswitch options are decoded afresh", [](auto& f) { f.Put("Map_Halvard_Keyswitch_Options", 1, {0x00}); },
       [](auto& m) {
         {
           auto hold = m.Hold();
           m.Keyswitch(1)->SetKeyswitchOptions(TKeyswitchOptions{ksArmOnly});
         }
         m.LoadKeyswitchOptions();
       },
       [](const auto& m) { return m.GetKeyswitchOptions(1).Empty(); }},
      {"input speed", [](auto& f) { f.Put("Map_Halvard_Input_Speeds", 16, {45}); },
       [](auto& m) { m.LoadInputSpeeds(); },
       [](const auto& m) {
         auto hold = m.Hold();
         return m.HDInput(16)->InputSpeed() == 45u && m.HDInput(1)->InputSpeed() == 0u;
       }},
      {"remote button pattern as it is", [](auto& f) { f.Put("Map_Halvard_Remote_Buton_Pattern", 64, {'1', 0, 'x', 200}); },
       [](auto& m) { m.LoadRemoteButtonPatterns(); },
       [](const auto& m) {
         auto hold = m.Hold();
         return m.RemoteButton(64)->RBPattern() == std::string("1\0x\xC8", 4);
       }},
      {"module label and serial",
       [](auto& f) {
         f.Put("Map_HLV_KLX_ModuleCodes_Labels", 254, {'K', 'e', 'y'});
         f.Put("Map_HLV_KLX_ModuleSN", 254, {0xDE, 0xAD, 0xBE, 0xEF});
       },
       [](auto& m) { m.LoadModules(); },
       [](const auto& m) {
         auto hold = m.Hold();
         return m.Module(254)->ModuleLabel() == "Key" + std::string(13, ' ') && m.Module(254)->ModuleSN() == "DEADBEEF";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::fill(File.begin(), File.end(), 0);
    c.Image(*this);
    c.Load(Model);
    EXPECT_TRUE(c.Check(Model));
  }
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST(KlxPanelUnbound, SerialsEmptiedAndPartitionNumbersZero) {
  THalvardPanel_KLX model;
  EXPECT_EQ(model.GetZoneSerialNo(1), "00000000");
  EXPECT_EQ(model.GetZonePartitionNo(1), 1u);
  model.LoadZoneSerialNos();
  model.LoadZoneAssignments();
  for (int32_t z = 1; z <= 96; ++z) {
    EXPECT_EQ(model.GetZoneSerialNo(z), "");
    EXPECT_EQ(model.GetZonePartitionNo(z), 0u);
  }
  model.SetPartitionExitDelay(1, 9);
  model.LoadPartitionTimers();
  EXPECT_EQ(model.GetPartitionExitDelay(1), 9);
}

// Users 1 to 99 have report codes; user 100 does not take user 1's disarming
// code, and the users past the table keep what they hold.
TEST_F(TKlxFixture, UserReportCodesStayInTheirTables) {
  Put("Map_Halvard_UsersCodes_ArmingCodes", 1, {0x11});
  Put("Map_Halvard_UsersCodes_ArmingCodes", 99, {0x99});
  Put("Map_Halvard_UsersCodes_DisarmingCodes", 1, {0xD1});
  Model.LoadUsers();
  EXPECT_EQ(Model.GetArmingReportCodes(1), "11");
  EXPECT_EQ(Model.GetArmingReportCodes(99), "99");
  EXPECT_EQ(Model.GetDisarmingReportCodes(1), "D1");
  EXPECT_EQ(Model.GetArmingReportCodes(100), "");
  EXPECT_EQ(Model.GetArmingReportCodes(250), "");
  EXPECT_FALSE(Model.SetArmingReportCodes(100, "AA"));
}

TEST_F(TKlxFixture, UserLabelsComeFromTwoBlocks) {
  Put("Map_HLV_KLX_UsersCodes_Labels", 256, {'L', 'a', 's', 't'});
  Put("Map_HLV_KLX_UsersCodes_Labels_Block2", 44, {'T', 'h', 'r', 'e', 'e'});  // user 300
  Put("Map_HLV_KLX_UsersCodes_Labels_Block2", 743, {'E', 'n', 'd'});          // user 999
  Model.LoadUserLabels();
  EXPECT_EQ(Model.GetUserName(256).substr(0, 4), "Last");
  EXPECT_EQ(Model.GetUserName(300).substr(0, 5), "Three");
  EXPECT_EQ(Model.GetUserName(999).substr(0, 3), "End");
  EXPECT_EQ(File[87104], 'T');
}

TEST_F(TKlxFixture, PartitionTimersAllEighteen) {
  const char* const names[] = {
      "Map_HLV_KLX_Partition_ScheduleTolerance", "Map_HLV_KLX_Partition_InvalidCodeBeforeLockout",
      "Map_HLV_KLX_Partition_KeypadLockoutDuration", "Map_HLV_KLX_Partition_NoMovement",
      "Map_HLV_KLX_Partition_ExitDelay", "Map_HLV_KLX_Partition_RecentClosingDelay",
      "Map_HLV_KLX_Partition_SentraZoneDelay", "Map_HLV_KLX_Partition_EntryDelay1",
      "Map_HLV_KLX_Partition_EntryDelay2", "Map_HLV_KLX_Partition_BellCutOffTime",
      "Map_HLV_KLX_Partition_AutoZoneShutdown", "Map_HLV_KLX_Partition_MaxZoneBypassable",
      "Map_HLV_KLX_Partition_RecycleDelay", "Map_HLV_KLX_Partition_NumberOfRecycle",
      "Map_HLV_KLX_Partition_PoliceCodeDelay", "Map_HLV_KLX_Partition_ClosingDeliquency",
      "Map_HLV_KLX_Partition_PostPoneAutoArm", "Map_HLV_KLX_Partition_AutoArm_ExitDelay"};
  for (size_t k = 0; k < std::size(names); ++k) Put(names[k], 8, {uint8_t(100 + k)});
  Model.LoadPartitions();
  EXPECT_EQ(Model.GetPartitionScheduleToleranceWindow(8), 100);
  EXPECT_EQ(Model.GetPartitionFNoMouvement(8), 103);
  EXPECT_EQ(Model.GetPartitionExitDelay(8), 104);
  EXPECT_EQ(Model.GetPartitionPoliceCodeDelay(8), 114);
  EXPECT_EQ(Model.GetPartitionAutoArmExitDelay(8), 117u);
  auto hold = Model.Hold();
  EXPECT_EQ(Model.Partition(8)->PartitionClosingDeliquency(), 115);
  EXPECT_EQ(Model.Partition(8)->PartitionPostPoneAutoArm(), 116);
}

TEST_F(TKlxFixture, NoMovementSchedules) {
  Put("Map_HLV_KLX_NoMovement_Schedule", 3, {24, 0, 23, 59, 0x7F, 1, 2, 3, 60, 0x80});
  Model.SetPartitionNoMovementSchedulesStartTimeA(3, TimeOfDay(5, 5));
  File[14955 + 2 * 107 + 65] = 24;  // the setter wrote 5:05; the panel says 24
  File[14955 + 2 * 107 + 66] = 0;
  Model.LoadNoMovementSchedules();
  EXPECT_NEAR(Model.GetPartitionNoMovementSchedulesStartTimeA(3), TimeOfDay(5, 5), 1e-9);
  EXPECT_NEAR(Model.GetPartitionNoMovementSchedulesEndTimeA(3), TimeOfDay(23, 59), 1e-9);
  EXPECT_NEAR(Model.GetPartitionNoMovementSchedulesStartTimeB(3), TimeOfDay(1, 2), 1e-9);
  EXPECT_EQ(Model.GetPartitionNoMovementSchedulesEndTimeB(3), 0);  // minute 60
  EXPECT_EQ(Model.GetPartitionNoMovementSchedulesDaysA(3).Byte(), 0x7F);
  EXPECT_EQ(Model.GetPartitionNoMovementSchedulesDaysB(3).Byte(), 0x80);

  Model.SetPartitionNoMovementSchedulesDaysB(8, TPDays{pdayMonday});
  Model.SetPartitionNoMovementSchedulesEndTimeB(8, TimeOfDay(21, 15));
  const uint32_t record = 14955 + 7 * 107 + 65;
  EXPECT_EQ(File[record + 9], 0x02);
  EXPECT_EQ(File[record + 7], 21);
  EXPECT_EQ(File[record + 8], 15);
}

TEST_F(TKlxFixture, PGMAccessorsWriteThroughWithOneOptionMapping) {
  EXPECT_TRUE(Model.SetPGMActivationEvent(1, 0x21));
  EXPECT_TRUE(Model.SetPGMDeActivationEnd(2, 0x99));
  EXPECT_TRUE(Model.SetPGMActivationDelay(3, 200));
  EXPECT_FALSE(Model.SetPGMActivationDelay(3, 256));
  EXPECT_FALSE(Model.SetPGMActivationEvent(4, 1));
  EXPECT_EQ(File[2992], 0x21);
  EXPECT_EQ(File[2992 + 10 + 7], 0x99);
  EXPECT_EQ(File[2992 + 20 + 8], 200);
  File[3001] = 0xF8;
  EXPECT_TRUE(Model.SetPGMOptions(1, TPGMOptions{pgmTimed, pgmTimerDeActivation}));
  EXPECT_EQ(File[3001], 0xFD);
  EXPECT_TRUE(Model.SetPGMOptions(1, TPGMOptions{}));
  EXPECT_EQ(File[3001], 0xF8);
  EXPECT_TRUE(Model.SetPGMOptions(2, TPGMOptions{pgmMinutes}));

  THalvardPanel_KLX fresh;
  fresh.SetEeprom(&Holder);
  fresh.LoadPGMs();
  EXPECT_EQ(fresh.GetPGMActivationEvent(1), 0x21u);
  EXPECT_EQ(fresh.GetPGMDeActivationEnd(2), 0x99u);
  EXPECT_EQ(fresh.GetPGMActivationDelay(3), 200u);
  EXPECT_TRUE(fresh.GetPGMOptions(1).Empty());
  EXPECT_EQ(fresh.GetPGMOptions(2), (TPGMOptions{pgmMinutes}));
}

TEST_F(TKlxFixture, DialerSettingsAndAnInvalidAutoTestTime) {
  Put("Map_Halvard_Clock_Compensation", 1, {7});
  Put("Map_Halvard_Rings", 1, {3});
  Put("Map_Halvard_DisArm_ReportDelay", 1, {44});
  Put("Map_Halvard_AutoTestTime", 1, {24, 10});  // no such hour
  Put("Map_HLV_KLX_UsersCodes_Labels", 1, {'A'});
  Model.LoadAll();
  EXPECT_EQ(Model.DialerSetting(TKlxDialerSetting::ClockCompensation), 7u);
  EXPECT_EQ(Model.DialerSetting(TKlxDialerSetting::Rings), 3u);
  EXPECT_EQ(Model.DialerSetting(TKlxDialerSetting::DisarmReportDelay), 44u);
  EXPECT_EQ(Model.AutoTestTime(), 0);
  EXPECT_EQ(Model.GetUserName(1).substr(0, 1), "A");  // the load went on
  Put("Map_Halvard_AutoTestTime", 1, {23, 10});
  Model.LoadDialerSettings();
  EXPECT_NEAR(Model.AutoTestTime(), TimeOfDay(23, 10), 1e-9);
  EXPECT_TRUE(Messages.empty()) << Messages.front();

  THalvardPanel_KLX unbound;
  unbound.LoadDialerSettings();
  EXPECT_EQ(unbound.DialerSetting(TKlxDialerSetting::Rings), 0u);
}

TEST_F(TKlxFixture, SystemSettingsAndReportCodes) {
  Put("Map_HLV_KLX_ReportingAccount3", 1, {0x12, 0x34, 0x56, 0x78});
  Put("Map_HLV_KLX_Reporting_Format2", 1, {0x5A});
  Put("Map_Halvard_Second_Central_Phone_Number", 1, {0x5A, 0x10});
  Put("Map_Halvard_PC_Password", 1, {0xBE, 0xEF});
  Put("Map_Halvard_Tessary_Password", 1, {0x0C, 0x0D});
  Put("Map_Halvard_Trouble_Shutdown", 1, {0x07});
  Put("Map_HLV_KLX_ColdStart", 1, {0xC1});
  Put("Map_HLV_KLX_KeypadLockOut_Report", 1, {0x34});
  Put("Map_HLV_KLX_PhoneNo4", 1, {0x44});
  Put("Map_HLV_KLX_TLM1_Restore", 1, {0x51});
  Put("Map_HLV_KLX_PhoneNo4_Restore", 1, {0x54});
  Model.LoadSystemSettings();
  Model.LoadEventReportCodes();
  Model.LoadTroubleReportCodes();
  Model.LoadRestoreReportCodes();
  EXPECT_EQ(Model.ReportingText(2), "1234");
  EXPECT_EQ(Model.ReportingText(10), "A");  // format 3: low nibble
  EXPECT_EQ(Model.ReportingText(11), "5");  // format 4: high nibble
  EXPECT_EQ(Model.ReportingText(13).substr(0, 4), "501 ");
  EXPECT_EQ(Model.ReportingText(19), "BEEF");
  EXPECT_EQ(Model.TessaryPassword(), "0C0D");
  EXPECT_EQ(Model.ReportingText(21), "07");
  EXPECT_EQ(Model.EventReportCode(1), "C1");
  EXPECT_EQ(Model.EventReportCode(34), "34");
  EXPECT_EQ(Model.TroubleReportCode(22), "44");
  EXPECT_EQ(Model.RestoreReportCode(1), "51");
  EXPECT_EQ(Model.RestoreReportCode(22), "54");
  EXPECT_EQ(Model.EventReportCode(35), "");
  EXPECT_TRUE(Messages.empty()) << Messages.front();
}

TEST_F(TKlxFixture, EnabledPartitionsAndTheOptionsBlockRequests) {
  EXPECT_TRUE(Model.SetPartitionsEnabled(0x05));
  EXPECT_EQ(File[14808], 0x05);
  File[14808] = 0;
  EXPECT_FALSE(Model.SetPartitionsEnabled(0x05));
  EXPECT_EQ(File[14808], 0);
  EXPECT_TRUE(Messages.empty()) << Messages.front();

  quillon::TKvCommandList list;
  EXPECT_THROW(Model.QueueOptionsBlockCommand(1, File, Other), platform::Exception);
  Model.AttachCommandList(&list);
  Model.QueueCodeLengthCommand(1, File, Other);
  Model.QueueOptionsBlockCommand(1, File, Other);
  ASSERT_EQ(list.Count(), 2);
  const auto* length = dynamic_cast<const THalvardTransferRequest*>(list.GetItem(0));
  const auto* block = dynamic_cast<const THalvardTransferRequest*>(list.GetItem(1));
  ASSERT_TRUE(length && block);
  EXPECT_EQ(length->Kind, 2);
  EXPECT_EQ(length->Address, 14810);
  EXPECT_EQ(length->Length, 1);
  EXPECT_EQ(length->Code, 0);
  EXPECT_EQ(block->Kind, 1);
  EXPECT_EQ(block->Address, 14810);
  EXPECT_EQ(block->Length, 32);
  EXPECT_EQ(block->Code, 500);
  EXPECT_EQ(block->FirstBuffer.data(), File.data());
}

}  // namespace
}  // namespace kestrel
