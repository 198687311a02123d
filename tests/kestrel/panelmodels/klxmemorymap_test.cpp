/*
 * Checks the memory maps that say where each field lies in a panel's EEPROM image, for the KLX and
 * the TQ7310. A long table of rows lists the KLX fields, and the first test matches it against the
 * map. The later KLX tests work on the map alone: they parse its descriptors and keep the items
 * inside the image, compare lookups as text, work out single addresses and list the fields that
 * overlap. The TQ7310 map gets a shorter check of count, order and text. The tests change nothing
 * in the maps, so their order does not matter.
 */
#include "kestrel/panelmodels/klxmemorymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kestrel/panelmodels/tq7kmemorymap.h"
#include "platform/sysutils.h"
#include "maprows.h"

namespace kestrel {
namespace {

using maptest::TRow;

// Every field of the KLX map as the panel documentation tables it: the
// records first, then the single-byte report codes.
const TRow kKlxRows[] = {
    {"Map_Halvard_Zone_SerialNo", 4, 5, "16-19/255"},
    {"Map_Halvard_Zone_InputNo", 1, 5, "20/255"},
    {"Map_Halvard_Zone_Assignments", 1, 2, "496/15"},
    {"Map_Halvard_Zone_Definitions", 1, 2, "496/240"},
    {"Map_Halvard_CbxZone_Options", 1, 2, "497/48"},
    {"Map_Halvard_Zone_Options", 1, 2, "497/207"},
    {"Map_Halvard_ZoneCodes_AlarmCodes", 1, 4, "688/255"},
    {"Map_Halvard_ZoneCodes_AlarmRestoreCodes", 1, 4, "689/255"},
    {"Map_Halvard_ZoneCodes_TamperTroubleCodes", 1, 4, "690/255"},
    {"Map_Halvard_ZoneCodes_TamperTroubleRestoreCodes", 1, 4, "691/255"},
    {"Map_Halvard_Zone_Labels", 16, 16, "1072-1087/255"},
    {"Map_Halvard_Keyswitch_SerialNo", 4, 5, "2704-2707/255"},
    {"Map_Halvard_Keyswitch_InputNo", 1, 5, "2708/255"},
    {"Map_Halvard_Keyswitch_Assignments", 1, 2, "2864/15"},
    {"Map_Halvard_Keyswitch_Definitions", 1, 2, "2864/240"},
    {"Map_Halvard_CbxKeyswitch_Options", 1, 2, "2865/224"},
    {"Map_Halvard_Keyswitch_Options", 1, 2, "2865/31"},
    {"Map_Halvard_Arm_Keys_Report", 1, 1, "2928/255"},
    {"Map_Halvard_Disarm_Keys_Report", 1, 1, "2960/255"},
    {"Map_Halvard_PGMActivation_Event", 1, 10, "2992/255"},
    {"Map_Halvard_PGMActivation_Offset", 1, 10, "2993/255"},
    {"Map_Halvard_PGMActivation_Start", 1, 10, "2994/255"},
    {"Map_Halvard_PGMActivation_End", 1, 10, "2995/255"},
    {"Map_Halvard_PGMDeActivation_Event", 1, 10, "2996/255"},
    {"Map_Halvard_PGMDeActivation_Offset", 1, 10, "2997/255"},
    {"Map_Halvard_PGMDeActivation_Start", 1, 10, "2998/255"},
    {"Map_Halvard_PGMDeActivation_End", 1, 10, "2999/255"},
    {"Map_Halvard_PGMActivation_Delay", 1, 10, "3000/255"},
    {"Map_Halvard_PGM_Options", 1, 10, "3001/255"},
    {"Map_Halvard_Input_Speeds", 1, 1, "3022/255"},
    {"Map_Halvard_EOLResistorOnHardWireZones", 1, 1, "3044/255"},
    {"Map_Halvard_ZoneDoublingATZ", 1, 1, "3045/255"},
    {"Map_Halvard_CompUsersCodes_UsersCodes", 3, 10, "3056-3058/255"},
    {"Map_HLV_KLX_UsersCodes_UsersOptions", 1, 10, "3059/255"},
    {"Map_HLV_KLX_UsersCodes_UsersAssignment", 1, 10, "3060/255"},
    {"Map_HLV_KLX_AccessLevel", 1, 10, "3061/255"},
    {"Map_HLV_KLX_AccessSchedule", 1, 10, "3061/255"},
    {"Map_HLV_KLX_UsersCodes_CardsOptions", 1, 10, "3062/255"},
    {"Map_HLV_KLX_CardSerialNo1", 1, 10, "3063/255"},
    {"Map_HLV_KLX_CardSerialNo2", 2, 10, "3064-3065/255"},
    {"Map_Halvard_UsersCodes_ArmingCodes", 1, 1, "13046/255"},
    {"Map_Halvard_UsersCodes_DisarmingCodes", 1, 1, "13145/255"},
    {"Map_Halvard_Door_SerialNo", 4, 4, "13244-13247/255"},
    {"Map_Halvard_AccessDoorMode", 1, 1, "13372/255"},
    {"Map_Halvard_AccessDoor_Labels", 16, 16, "13404-13419/255"},
    {"Map_Halvard_AccessSchedulesForPrinting", 10, 10, "13916-13925/255"},
    {"Map_HalvardScheduleLink", 1, 1, "14236/255"},
    {"Map_Halvard_AccessLevels", 4, 4, "14268-14271/255"},
    {"Map_Halvard_AccessHolidays", 4, 4, "14328-14331/255"},
    {"Map_Halvard_Keypad_SerialNo", 4, 4, "14376-14379/255"},
    {"Map_Halvard_Remote_Buton_Pattern", 4, 4, "14504-14507/255"},
    {"Map_Halvard_Installer_Lock", 1, 1, "14759/255"},
    {"Map_Halvard_PC_Phone_Number", 16, 0, "14760-14775/255"},
    {"Map_Halvard_Panel_ID", 2, 0, "14776-14777/255"},
    {"Map_Halvard_PC_Password", 2, 0, "14778-14779/255"},
    {"Map_Halvard_Tessary_Password", 2, 0, "14780-14781/255"},
    {"Map_Halvard_Panel_Partition", 1, 1, "14788/255"},
    {"Map_Halvard_Trouble_Shutdown", 1, 1, "14789/255"},
    {"Map_HLV_KLX_System_Options1", 1, 1, "14807/255"},
    {"Map_HLV_KLX_Partitions_Enabled", 1, 1, "14808/255"},
    {"Map_HLV_KLX_Partitions_Bells", 1, 1, "14809/255"},
    {"Map_HLV_KLX_System_Options2", 1, 1, "14810/255"},
    {"Map_Halvard_UserCodeLength1", 1, 1, "14810/2"},
    {"Map_Halvard_UserCodeLength2", 1, 1, "14810/4"},
    {"Map_HLV_KLX_System_Options3", 1, 1, "14811/255"},
    {"Map_HLV_KLX_Restrict_Options", 1, 1, "14812/255"},
    {"Map_HLV_KLX_Dialer_Options1", 1, 1, "14813/255"},
    {"Map_HLV_KLX_Dialer_Options2", 1, 1, "14814/255"},
    {"Map_HLV_KLX_Access_Options", 1, 1, "14815/255"},
    {"Map_Halvard_Tolerance_Delay", 1, 0, "14816/255"},
    {"Map_Halvard_AutoTestDay", 1, 0, "14817/255"},
    {"Map_Halvard_AutoTestTime", 2, 0, "14818-14819/255"},
    {"Map_Halvard_Arm_ReportDelay", 1, 0, "14820/255"},
    {"Map_Halvard_Disarm_ReportDelay", 1, 0, "14821/255"},
    {"Map_Halvard_Clock_Compensation", 1, 0, "14823/255"},
    {"Map_Halvard_Rings", 1, 0, "14824/255"},
    {"Map_Halvard_Answering_OverrideDelay", 1, 0, "14825/255"},
    {"Map_Halvard_TLMDelay", 1, 0, "14826/255"},
    {"Map_Halvard_Delay_Attempts", 1, 0, "14827/255"},
    {"Map_Halvard_Delay_Transmit", 1, 0, "14828/255"},
    {"Map_Halvard_Max_DialAttempts", 1, 0, "14829/255"},
    {"Map_Halvard_Pager_FormatDelay", 1, 0, "14830/255"},
    {"Map_Halvard_PowerFailure_Delay", 1, 0, "14831/255"},
    {"Map_Halvard_Repeat_PagerReportCode", 1, 0, "14832/255"},
    {"Map_Halvard_PowerFailure_RestoreDelay", 1, 0, "14833/255"},
    {"Map_HLV_KLX_ReportingAccount1", 4, 4, "14834-14837/255"},
    {"Map_HLV_KLX_ReportingAccount2", 4, 4, "14838-14841/255"},
    {"Map_HLV_KLX_ReportingAccount3", 4, 4, "14842-14845/255"},
    {"Map_HLV_KLX_ReportingAccount4", 4, 4, "14846-14849/255"},
    {"Map_HLV_KLX_ReportingAccount5", 4, 4, "14850-14853/255"},
    {"Map_HLV_KLX_ReportingAccount6", 4, 4, "14854-14857/255"},
    {"Map_HLV_KLX_ReportingAccount7", 4, 4, "14858-14861/255"},
    {"Map_HLV_KLX_ReportingAccount8", 4, 4, "14862-14865/255"},
    {"Map_HLV_KLX_Reporting_Format1", 1, 1, "14866/255"},
    {"Map_HLV_KLX_Reporting_Format2", 1, 1, "14867/255"},
    {"Map_Halvard_First_Central_Phone_Number", 16, 0, "14868-14883/255"},
    {"Map_Halvard_Second_Central_Phone_Number", 16, 0, "14884-14899/255"},
    {"Map_Halvard_Third_Central_Phone_Number", 16, 0, "14900-14915/255"},
    {"Map_Halvard_Fourth_Central_Phone_Number", 16, 0, "14916-14931/255"},
    {"Map_Halvard_Partition_Labels", 16, 107, "14955-14970/255"},
    {"Map_Halvard_Partition_AutoArmOnTime", 2, 107, "14971-14972/255"},
    {"Map_Halvard_Partition_AutoArmSchedule", 10, 107, "14973-14982/255"},
    {"Map_Halvard_Partition_AutoDisarmSchedule", 10, 107, "14983-14992/255"},
    {"Map_HLV_KLX_Partition_ScheduleTolerance", 1, 107, "14993/255"},
    {"Map_HLV_KLX_Partition_InvalidCodeBeforeLockout", 1, 107, "14994/255"},
    {"Map_HLV_KLX_Partition_KeypadLockoutDuration", 1, 107, "14995/255"},
    {"Map_HLV_KLX_Partition_NoMovement", 1, 107, "14996/255"},
    {"Map_HLV_KLX_Partition_ExitDelay", 1, 107, "14997/255"},
    {"Map_HLV_KLX_Partition_RecentClosingDelay", 1, 107, "14998/255"},
    {"Map_HLV_KLX_Partition_SentraZoneDelay", 1, 107, "14999/255"},
    {"Map_HLV_KLX_Partition_EntryDelay1", 1, 107, "15000/255"},
    {"Map_HLV_KLX_Partition_EntryDelay2", 1, 107, "15001/255"},
    {"Map_HLV_KLX_Partition_BellCutOffTime", 1, 107, "15002/255"},
    {"Map_HLV_KLX_Partition_AutoZoneShutdown", 1, 107, "15003/255"},
    {"Map_HLV_KLX_Partition_MaxZoneBypassable", 1, 107, "15004/255"},
    {"Map_HLV_KLX_Partition_RecycleDelay", 1, 107, "15005/255"},
    {"Map_HLV_KLX_Partition_NumberOfRecycle", 1, 107, "15006/255"},
    {"Map_HLV_KLX_Partition_PoliceCodeDelay", 1, 107, "15007/255"},
    {"Map_HLV_KLX_Partition_ClosingDeliquency", 1, 107, "15008/255"},
    {"Map_HLV_KLX_Partition_PostPoneAutoArm", 1, 107, "15009/255"},
    {"Map_HLV_KLX_Partitions_Options", 1, 107, "15010/255"},
    {"Map_HLV_KLX_Partitions_ArmDisarmOptions", 1, 107, "15011/255"},
    {"Map_HLV_KLX_Partitions_PanicOptions", 1, 107, "15012/255"},
    {"Map_HLV_KLX_Partitions_BellSquakOptions", 1, 107, "15013/255"},
    {"Map_HLV_KLX_Partitions_DirectTouchOptions", 1, 107, "15014/255"},
    {"Map_HLV_KLX_Partition_ArmDisarm_Report", 1, 107, "15016/255"},
    {"Map_HLV_KLX_Partition_Allarms_Report", 1, 107, "15017/255"},
    {"Map_HLV_KLX_Partition_Tamper_Report", 1, 107, "15018/255"},
    {"Map_HLV_KLX_Partition_AutoArm_ExitDelay", 1, 107, "15019/255"},
    {"Map_HLV_KLX_NoMovement_Schedule", 10, 107, "15020-15029/255"},
    {"Map_HLV_KLX_UsersCodes_Labels", 16, 16, "15943-15958/255"},
    {"Map_HLV_KLX_ModuleCodes_Labels", 16, 16, "20039-20054/255"},
    {"Map_Halvard_Zone_SerialNoEx", 4, 5, "24279-24282/255"},
    {"Map_Halvard_Zone_InputNoEx", 1, 5, "24283/255"},
    {"Map_Halvard_Zone_AssignmentsEx", 1, 2, "24759/15"},
    {"Map_Halvard_Zone_DefinitionsEx", 1, 2, "24759/240"},
    {"Map_Halvard_CbxZone_OptionsEx", 1, 2, "24760/48"},
    {"Map_Halvard_Zone_OptionsEx", 1, 2, "24760/207"},
    {"Map_Halvard_ZoneCodes_AlarmCodesEx", 1, 4, "24951/255"},
    {"Map_Halvard_ZoneCodes_AlarmRestoreCodesEx", 1, 4, "24952/255"},
    {"Map_Halvard_ZoneCodes_TamperTroubleCodesEx", 1, 4, "24953/255"},
    {"Map_Halvard_ZoneCodes_TamperTroubleRestoreCodesEx", 1, 4, "24954/255"},
    {"Map_Halvard_Zone_LabelsEx", 16, 16, "25335-25350/255"},
    {"Map_HLV_KLX_ModuleSN", 4, 5, "31157-31160/255"},
    {"Map_HLV_KLX_UsersCodes_Labels_Block2", 16, 16, "86416-86431/255"},
    {"Map_HLV_KLX_ColdStart", 1, 1, "15811/255"},
    {"Map_HLV_KLX_WarmStart", 1, 1, "15812/255"},
    {"Map_HLV_KLX_TestReport", 1, 1, "15813/255"},
    {"Map_HLV_KLX_FutureUse", 1, 1, "15814/255"},
    {"Map_HLV_KLX_Pravik_In", 1, 1, "15815/255"},
    {"Map_HLV_KLX_Pravik_Out", 1, 1, "15816/255"},
    {"Map_HLV_KLX_Installer_In", 1, 1, "15817/255"},
    {"Map_HLV_KLX_Installer_Out", 1, 1, "15818/255"},
    {"Map_HLV_KLX_AutoArm_Report", 1, 1, "15821/255"},
    {"Map_HLV_KLX_PravikArm_Report", 1, 1, "15822/255"},
    {"Map_HLV_KLX_LateToClose_Report", 1, 1, "15823/255"},
    {"Map_HLV_KLX_NoMovement_Report", 1, 1, "15824/255"},
    {"Map_HLV_KLX_PartialArm_Report", 1, 1, "15825/255"},
    {"Map_HLV_KLX_QuickArm_Report", 1, 1, "15826/255"},
    {"Map_HLV_KLX_EarlyToClose", 1, 1, "15827/255"},
    {"Map_HLV_KLX_LateToClose", 1, 1, "15828/255"},
    {"Map_HLV_KLX_VoiceModuleArm", 1, 1, "15829/255"},
    {"Map_HLV_KLX_Closing_Deliquency", 1, 1, "15830/255"},
    {"Map_HLV_KLX_Cancel_AutoArm_Report", 1, 1, "15831/255"},
    {"Map_HLV_KLX_QuickDisarm_Report", 1, 1, "15832/255"},
    {"Map_HLV_KLX_PravikDisarm_Report", 1, 1, "15833/255"},
    {"Map_HLV_KLX_PravikDisarm_AfterAlarm", 1, 1, "15834/255"},
    {"Map_HLV_KLX_Cancel_Alarm", 1, 1, "15835/255"},
    {"Map_HLV_KLX_EarlyToOpen", 1, 1, "15837/255"},
    {"Map_HLV_KLX_LateToOpen", 1, 1, "15838/255"},
    {"Map_HLV_KLX_VoiceModuleDisarm", 1, 1, "15839/255"},
    {"Map_HLV_KLX_EmergencyPanic_Report", 1, 1, "15841/255"},
    {"Map_HLV_KLX_AuxiliaryPanic_Report", 1, 1, "15842/255"},
    {"Map_HLV_KLX_FirePanic_Report", 1, 1, "15843/255"},
    {"Map_HLV_KLX_RecentClosing_Report", 1, 1, "15844/255"},
    {"Map_HLV_KLX_PoliceCode", 1, 1, "15845/255"},
    {"Map_HLV_KLX_ZoneShutdown", 1, 1, "15846/255"},
    {"Map_HLV_KLX_Duress", 1, 1, "15847/255"},
    {"Map_HLV_KLX_KeypadLockOut_Report", 1, 1, "15848/255"},
    {"Map_HLV_KLX_TLM1_Failure", 1, 1, "15851/255"},
    {"Map_HLV_KLX_AC_Failure", 1, 1, "15852/255"},
    {"Map_HLV_KLX_Battery_Failure", 1, 1, "15853/255"},
    {"Map_HLV_KLX_Auxiliary_Failure", 1, 1, "15854/255"},
    {"Map_HLV_KLX_Bell_Output", 1, 1, "15855/255"},
    {"Map_HLV_KLX_TimerLoss", 1, 1, "15856/255"},
    {"Map_HLV_KLX_FireLoop_Trouble", 1, 1, "15857/255"},
    {"Map_HLV_KLX_BusFault", 1, 1, "15861/255"},
    {"Map_HLV_KLX_ModuleTamper", 1, 1, "15862/255"},
    {"Map_HLV_KLX_ROMCheck_Error", 1, 1, "15863/255"},
    {"Map_HLV_KLX_ModuleTLM", 1, 1, "15864/255"},
    {"Map_HLV_KLX_ModuleFTC", 1, 1, "15865/255"},
    {"Map_HLV_KLX_Printer_Fault", 1, 1, "15866/255"},
    {"Map_HLV_KLX_ModuleAC_Failure", 1, 1, "15867/255"},
    {"Map_HLV_KLX_ModuleBattery_Failure", 1, 1, "15868/255"},
    {"Map_HLV_KLX_ModuleAUX_Failure", 1, 1, "15869/255"},
    {"Map_HLV_KLX_Wireless_LowBat", 1, 1, "15871/255"},
    {"Map_HLV_KLX_Wireless_Supervision", 1, 1, "15872/255"},
    {"Map_HLV_KLX_PhoneNo1", 1, 1, "15876/255"},
    {"Map_HLV_KLX_PhoneNo2", 1, 1, "15877/255"},
    {"Map_HLV_KLX_PhoneNo3", 1, 1, "15878/255"},
    {"Map_HLV_KLX_PhoneNo4", 1, 1, "15879/255"},
    {"Map_HLV_KLX_TLM1_Restore", 1, 1, "15881/255"},
    {"Map_HLV_KLX_AC_Failure_Restore", 1, 1, "15882/255"},
    {"Map_HLV_KLX_Battery_Failure_Restore", 1, 1, "15883/255"},
    {"Map_HLV_KLX_Auxiliary_Failure_Restore", 1, 1, "15884/255"},
    {"Map_HLV_KLX_Bell_Output_Restore", 1, 1, "15885/255"},
    {"Map_HLV_KLX_TimerLoss_Restore", 1, 1, "15886/255"},
    {"Map_HLV_KLX_FireLoop_Trouble_Restore", 1, 1, "15887/255"},
    {"Map_HLV_KLX_BusFault_Restore", 1, 1, "15891/255"},
    {"Map_HLV_KLX_ModuleTamper_Restore", 1, 1, "15892/255"},
    {"Map_HLV_KLX_ROMCheck_Error_Restore", 1, 1, "15893/255"},
    {"Map_HLV_KLX_ModuleTLM_Restore", 1, 1, "15894/255"},
    {"Map_HLV_KLX_ModuleFTC_Restore", 1, 1, "15895/255"},
    {"Map_HLV_KLX_Printer_Fault_Restore", 1, 1, "15896/255"},
    {"Map_HLV_KLX_ModuleAC_Failure_Restore", 1, 1, "15897/255"},
    {"Map_HLV_KLX_ModuleBattery_Failure_Restore", 1, 1, "15898/255"},
    {"Map_HLV_KLX_ModuleAUX_Failure_Restore", 1, 1, "15899/255"},
    {"Map_HLV_KLX_Wireless_LowBat_Restore", 1, 1, "15901/255"},
    {"Map_HLV_KLX_Wireless_Supervision_Restore", 1, 1, "15902/255"},
    {"Map_HLV_KLX_PhoneNo1_Restore", 1, 1, "15906/255"},
    {"Map_HLV_KLX_PhoneNo2_Restore", 1, 1, "15907/255"},
    {"Map_HLV_KLX_PhoneNo3_Restore", 1, 1, "15908/255"},
    {"Map_HLV_KLX_PhoneNo4_Restore", 1, 1, "15909/255"},
};

// A row gives a field's name, the bytes in one item, the step to the next item, and item 1's
// address range with its bit mask. {"Map_Halvard_Zone_SerialNo", 4, 5, "16-19/255"} puts zone 1's
// serial number in bytes 16 to 19 and zone 2's in 21 to 24; byte 20 between them is zone 1's input
// number. With a step of 0 a second item would fall on the first, so such a field, like the phone
// numbers, has a single item.
TEST(KlxMemoryMap, HasEveryFieldOfTheTable) {
  const TTsMemoryMap& map = KlxMemoryMap();
  // Pins the size of the table itself; without it, a field dropped from both the table and the map
  // would go unnoticed.
  ASSERT_EQ(std::size(kKlxRows), 223u);
  // The loop shows that the listed fields exist. The equal count, together with the unique names
  // checked at the end, rules out a map entry that no row mentions.
  EXPECT_EQ(map.Count(), int(std::size(kKlxRows)));
  std::set<std::string> names;
  for (const TRow& row : kKlxRows) {
    maptest::ExpectRow(map, row);
    names.insert(platform::LowerCase(row.Name));
  }
  // Names are folded to lower case because the lookup ignores case. A field listed twice would
  // shrink the set; otherwise the extra row could make up for a missing one in the count above.
  EXPECT_EQ(names.size(), std::size(kKlxRows)) << "no field twice";
}

TEST(KlxMemoryMap, EveryEntryParsesAndLiesInTheImage) {
  const TTsMemoryMap& map = KlxMemoryMap();
  // Keeps the test from passing on an empty map, for which the loop body would not run.
  EXPECT_EQ(map.Count(), 223);
  for (const TMapEntry& entry : map.Entries()) {
    SCOPED_TRACE(entry.Name);
    const TParsedDescriptor parsed = ParseDescriptor(entry.Descriptor);
    // The parsed value is used next, so a descriptor that fails to parse has to end the test here;
    // the trace names the entry.
    ASSERT_TRUE(parsed.Ok());
    // Items run from 1 to the entry's capacity, so this covers the last item and not just the
    // first. The arming codes, 99 items with step 1 from 13046, are checked up to 13144.
    EXPECT_TRUE(ItemsInImage(parsed.Value, 1, entry.Capacity()));
  }
}

// The text form is the item size and the step in three digits each, then a six-digit address and a
// mask for each byte of the item. Leading zeroes keep the widths fixed, so a one-byte field such
// as the keyswitch disarming report is 18 characters long.
TEST(KlxMemoryMap, LookupIgnoresCaseAndWritesSixDigitAddresses) {
  const TTsMemoryMap& map = KlxMemoryMap();
  const std::string labels = map.Lookup("Map_Halvard_Zone_Labels");
  // Thirty characters hold the size and step, 8 with their spaces, and the first two address and
  // mask pairs, 11 each. The label's other 14 pairs are left out of the comparison.
  EXPECT_EQ(labels.substr(0, 30), "016 016 001072 255 001073 255 ");
  EXPECT_EQ(map.Lookup("map_halvard_zone_labels"), labels);
  // Asks for DisArm where the row table spells Disarm: case inside a name must not matter either.
  EXPECT_EQ(map.Lookup("Map_Halvard_DisArm_Keys_Report"), "001 001 002960 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_UsersCodes_DisArmingCodes"), "001 001 013145 255");
  // Ten schedule bytes sit inside a partition record of 107 bytes, so partition 2's begin at 14983
  // + 107 = 15090.
  EXPECT_EQ(map.Lookup("Map_Halvard_Partition_AutoDisArmSchedule").substr(0, 18), "010 107 014983 255");
  EXPECT_EQ(map.Lookup("Map_HLV_KLX_PhoneNo4_Restore"), "001 001 015909 255");
  // An unknown name gives an empty text, so a caller has to test for that before parsing.
  EXPECT_EQ(map.Lookup("Map_Halvard_Nothing"), "");
}

TEST(KlxMemoryMap, SpotAddresses) {
  const TTsMemoryMap& map = KlxMemoryMap();
  struct TSpot {
    const char* Name;
    // Item counts from 1, as zones and users do; Pair counts the bytes within an item from 0.
    int32_t Item, Pair;
    uint64_t Address;
    uint8_t Mask;
  };
  // For these fields of consecutive bytes the address is the first address plus (Item - 1) * step
  // plus Pair. Zone 3's definition is at 496 + 2 * 2 = 500, and pair 15 of the fourth phone number
  // at 14916 + 15 = 14931. Item 44 of the second name block is user 300, at 86416 + 43 * 16 =
  // 87104. Partition 2's record starts at 14955 + 107 = 15062, and its no-movement schedule lies
  // 65 bytes further, at 15127.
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
    // Ends the test before the pointer is used; the trace tells which name was not found.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Parsed.AddressOf(s.Item, s.Pair), s.Address);
    // A mask belongs to a byte within the item and is the same for each item, hence the index by
    // Pair alone. 240 selects the high nibble of the definition byte, and 4 a single bit of the
    // options byte.
    EXPECT_EQ(entry->Parsed.Mask[size_t(s.Pair)], s.Mask);
  }
}

// At their capacities no two fields of the KLX map share a bit, except one
// descriptor under two names, the code-length bits of the second options
// byte, and the last byte of remote button 64's pattern, which is the
// installer lock (the lock, the smaller field, owns it).
TEST(KlxMemoryMap, ArraysDoNotOverlap) {
  // The result depends on the capacities as well as the addresses: button 64's pattern takes bytes
  // 14504 + 63 * 4 = 14756 to 14759, and the last of them is the installer lock. Fields in one
  // byte with separate masks are not reported, such as the zone assignments (15) and definitions
  // (240) at 496.
  const auto overlaps = KlxMemoryMap().CheckOverlaps();
  std::set<std::string> seen;
  for (const TMapOverlap& o : overlaps) {
    // Whatever is neither an alias nor shared is named a collision, so a further kind would fail
    // the comparison below instead of passing unnoticed.
    const std::string kind = o.Kind == TMapOverlapKind::Alias    ? "alias"
                             : o.Kind == TMapOverlapKind::Shared ? "shared"
                                                                 : "collision";
    // Text keys in a set make the comparison independent of the order in which overlaps are found,
    // and let a failure print readable entries. First and Second are not sorted, so a swapped pair
    // would count as a different overlap.
    seen.insert(kind + " " + o.First + " " + o.Second + " " + std::to_string(o.Address));
  }
  // The access level and schedule both map the whole byte 3061, which makes them one descriptor
  // under two names; telling their halves apart is left to the accessors. The two code-length
  // fields use masks 2 and 4 of byte 14810. Both fall within the options mask 255, but they have
  // no bit in common, so they are not listed against each other.
  const std::set<std::string> expected = {
      "alias Map_HLV_KLX_AccessLevel Map_HLV_KLX_AccessSchedule 3061",
      "collision Map_Halvard_Remote_Buton_Pattern Map_Halvard_Installer_Lock 14759",
      "shared Map_HLV_KLX_System_Options2 Map_Halvard_UserCodeLength1 14810",
      "shared Map_HLV_KLX_System_Options2 Map_Halvard_UserCodeLength2 14810",
  };
  EXPECT_EQ(seen, expected);
  for (const TMapOverlap& o : overlaps)
    if (o.Kind == TMapOverlapKind::Collision) {
      // Owner and byte count are not part of the text key, so they are checked here. One byte
      // means that the pattern's other three do not touch the lock.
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
  // The tables lie back to back, so the distance between them sets the limit: 13145 - 13046 = 99.
  EXPECT_EQ(arming->Capacity(), 99);
  // Item 100 would lie at 13046 + 99 = 13145. With a larger capacity, storing user 100's arming
  // code would overwrite user 1's disarming code.
  EXPECT_EQ(arming->Parsed.AddressOf(100, 0), disarming->Parsed.AddressOf(1, 0));
}

// This map has its own type and text format. Entries are checked by index as well as by name,
// since their position in the table must hold too.
TEST(Tq7310MemoryMap, EntriesInTableOrder) {
  const TTq7kMemoryMap& map = Tq7310MemoryMap();
  EXPECT_EQ(map.Count(), 151);
  // An entry inserted or removed shifts the later ones, so a changed order shows at one of these
  // three places. Index 150 is the last of 151.
  EXPECT_EQ(map.Entries()[44].Name, "Map_TQ7310_Language");
  EXPECT_EQ(map.Entries()[0].Name, "Map_TQ7310_ZoneLabel");
  EXPECT_EQ(map.Entries()[150].Name, "Map_TQ7310_RFSignalStrengthfromRepeater");
  // In this format the address has four digits, one address and mask stand for the whole item, and
  // one more number follows. The 16-byte zone label below thus has a single pair, where the KLX
  // text has one for each byte.
  EXPECT_EQ(map.Lookup("Map_TQ7310_Language"), "001 001 2268 255 01");
  EXPECT_EQ(map.Lookup("map_tq7310_zonelabel"), "016 016 0016 255 32");
  EXPECT_EQ(map.Lookup("Map_TQ7310_EventBuffer"), "010 010 4352 255 256");
  EXPECT_EQ(map.Lookup("Map_TQ7310_DwellDelay"), "001 001 2267 255 01");
  EXPECT_EQ(map.Lookup("Map_TQ7310_Nothing"), "");
  std::set<std::string> names;
  for (const auto& entry : map.Entries()) names.insert(platform::LowerCase(entry.Name));
  // Two names that differ just in case would be the same name to the lookup, and one of the
  // entries could not be reached through it.
  EXPECT_EQ(names.size(), 151u);
}

}  // namespace
}  // namespace kestrel
