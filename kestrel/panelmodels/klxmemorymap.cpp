#include "kestrel/panelmodels/klxmemorymap.h"

#include "kestrel/panelmodels/panelutils.h"

namespace kestrel {

namespace {

constexpr TMapItemKind kSingle = TMapItemKind::Single;
constexpr TMapItemKind kZones = TMapItemKind::Zones;
constexpr TMapItemKind kZonesEx = TMapItemKind::KlxZonesEx;
constexpr TMapItemKind kKeyswitches = TMapItemKind::Keyswitches;
constexpr TMapItemKind kPGMs = TMapItemKind::PGMs;
constexpr TMapItemKind kInputs = TMapItemKind::KlxInputs;
constexpr TMapItemKind kUsers = TMapItemKind::Users;
constexpr TMapItemKind kReportingUsers = TMapItemKind::ReportingUsers;
constexpr TMapItemKind kDoors = TMapItemKind::Doors;
constexpr TMapItemKind kAccessLevels = TMapItemKind::AccessLevels;
constexpr TMapItemKind kMonths = TMapItemKind::Months;
constexpr TMapItemKind kRemoteButtons = TMapItemKind::KlxRemoteButtons;
constexpr TMapItemKind kPartitions = TMapItemKind::Partitions;
constexpr TMapItemKind kUsers001To256 = TMapItemKind::KlxUsers001To256;
constexpr TMapItemKind kUsers257To999 = TMapItemKind::KlxUsers257To999;
constexpr TMapItemKind kModules = TMapItemKind::KlxModules;

// A field of consecutive bytes under one mask: pairs, stride, the address of
// item 1's first byte.
struct TKlxRow {
  const char* Name;
  int32_t Pairs;
  int32_t Stride;
  int32_t Address;
  int32_t Mask;
  TMapItemKind Kind;
};

// In address order.
constexpr TKlxRow kRows[] = {
    {"Map_Halvard_Zone_SerialNo", 4, 5, 16, 255, kZones},
    {"Map_Halvard_Zone_InputNo", 1, 5, 20, 255, kZones},
    {"Map_Halvard_Zone_Assignments", 1, 2, 496, 15, kZones},
    {"Map_Halvard_Zone_Definitions", 1, 2, 496, 240, kZones},
    {"Map_Halvard_CbxZone_Options", 1, 2, 497, 48, kZones},
    {"Map_Halvard_Zone_Options", 1, 2, 497, 207, kZones},
    {"Map_Halvard_ZoneCodes_AlarmCodes", 1, 4, 688, 255, kZones},
    {"Map_Halvard_ZoneCodes_AlarmRestoreCodes", 1, 4, 689, 255, kZones},
    {"Map_Halvard_ZoneCodes_TamperTroubleCodes", 1, 4, 690, 255, kZones},
    {"Map_Halvard_ZoneCodes_TamperTroubleRestoreCodes", 1, 4, 691, 255, kZones},
    {"Map_Halvard_Zone_Labels", 16, 16, 1072, 255, kZones},
    {"Map_Halvard_Keyswitch_SerialNo", 4, 5, 2704, 255, kKeyswitches},
    {"Map_Halvard_Keyswitch_InputNo", 1, 5, 2708, 255, kKeyswitches},
    {"Map_Halvard_Keyswitch_Assignments", 1, 2, 2864, 15, kKeyswitches},
    {"Map_Halvard_Keyswitch_Definitions", 1, 2, 2864, 240, kKeyswitches},
    {"Map_Halvard_CbxKeyswitch_Options", 1, 2, 2865, 224, kKeyswitches},
    {"Map_Halvard_Keyswitch_Options", 1, 2, 2865, 31, kKeyswitches},
    {"Map_Halvard_Arm_Keys_Report", 1, 1, 2928, 255, kKeyswitches},
    {"Map_Halvard_Disarm_Keys_Report", 1, 1, 2960, 255, kKeyswitches},
    {"Map_Halvard_PGMActivation_Event", 1, 10, 2992, 255, kPGMs},
    {"Map_Halvard_PGMActivation_Offset", 1, 10, 2993, 255, kPGMs},
    {"Map_Halvard_PGMActivation_Start", 1, 10, 2994, 255, kPGMs},
    {"Map_Halvard_PGMActivation_End", 1, 10, 2995, 255, kPGMs},
    {"Map_Halvard_PGMDeActivation_Event", 1, 10, 2996, 255, kPGMs},
    {"Map_Halvard_PGMDeActivation_Offset", 1, 10, 2997, 255, kPGMs},
    {"Map_Halvard_PGMDeActivation_Start", 1, 10, 2998, 255, kPGMs},
    {"Map_Halvard_PGMDeActivation_End", 1, 10, 2999, 255, kPGMs},
    {"Map_Halvard_PGMActivation_Delay", 1, 10, 3000, 255, kPGMs},
    {"Map_Halvard_PGM_Options", 1, 10, 3001, 255, kPGMs},
    {"Map_Halvard_Input_Speeds", 1, 1, 3022, 255, kInputs},
    {"Map_Halvard_EOLResistorOnHardWireZones", 1, 1, 3044, 255, kSingle},
    {"Map_Halvard_ZoneDoublingATZ", 1, 1, 3045, 255, kSingle},
    {"Map_Halvard_CompUsersCodes_UsersCodes", 3, 10, 3056, 255, kUsers},
    {"Map_HLV_KLX_UsersCodes_UsersOptions", 1, 10, 3059, 255, kUsers},
    {"Map_HLV_KLX_UsersCodes_UsersAssignment", 1, 10, 3060, 255, kUsers},
    {"Map_HLV_KLX_AccessLevel", 1, 10, 3061, 255, kUsers},
    {"Map_HLV_KLX_AccessSchedule", 1, 10, 3061, 255, kUsers},
    {"Map_HLV_KLX_UsersCodes_CardsOptions", 1, 10, 3062, 255, kUsers},
    {"Map_HLV_KLX_CardSerialNo1", 1, 10, 3063, 255, kUsers},
    {"Map_HLV_KLX_CardSerialNo2", 2, 10, 3064, 255, kUsers},
    {"Map_Halvard_UsersCodes_ArmingCodes", 1, 1, 13046, 255, kReportingUsers},
    {"Map_Halvard_UsersCodes_DisarmingCodes", 1, 1, 13145, 255, kReportingUsers},
    {"Map_Halvard_Door_SerialNo", 4, 4, 13244, 255, kDoors},
    {"Map_Halvard_AccessDoorMode", 1, 1, 13372, 255, kDoors},
    {"Map_Halvard_AccessDoor_Labels", 16, 16, 13404, 255, kDoors},
    {"Map_Halvard_AccessSchedulesForPrinting", 10, 10, 13916, 255, kDoors},
    {"Map_HalvardScheduleLink", 1, 1, 14236, 255, kDoors},
    {"Map_Halvard_AccessLevels", 4, 4, 14268, 255, kAccessLevels},
    {"Map_Halvard_AccessHolidays", 4, 4, 14328, 255, kMonths},
    {"Map_Halvard_Keypad_SerialNo", 4, 4, 14376, 255, kDoors},
    {"Map_Halvard_Remote_Buton_Pattern", 4, 4, 14504, 255, kRemoteButtons},
    {"Map_Halvard_Installer_Lock", 1, 1, 14759, 255, kSingle},
    {"Map_Halvard_PC_Phone_Number", 16, 0, 14760, 255, kSingle},
    {"Map_Halvard_Panel_ID", 2, 0, 14776, 255, kSingle},
    {"Map_Halvard_PC_Password", 2, 0, 14778, 255, kSingle},
    {"Map_Halvard_Tessary_Password", 2, 0, 14780, 255, kSingle},
    {"Map_Halvard_Panel_Partition", 1, 1, 14788, 255, kSingle},
    {"Map_Halvard_Trouble_Shutdown", 1, 1, 14789, 255, kSingle},
    {"Map_HLV_KLX_System_Options1", 1, 1, 14807, 255, kSingle},
    {"Map_HLV_KLX_Partitions_Enabled", 1, 1, 14808, 255, kSingle},
    {"Map_HLV_KLX_Partitions_Bells", 1, 1, 14809, 255, kSingle},
    {"Map_HLV_KLX_System_Options2", 1, 1, 14810, 255, kSingle},
    {"Map_Halvard_UserCodeLength1", 1, 1, 14810, 2, kSingle},
    {"Map_Halvard_UserCodeLength2", 1, 1, 14810, 4, kSingle},
    {"Map_HLV_KLX_System_Options3", 1, 1, 14811, 255, kSingle},
    {"Map_HLV_KLX_Restrict_Options", 1, 1, 14812, 255, kSingle},
    {"Map_HLV_KLX_Dialer_Options1", 1, 1, 14813, 255, kSingle},
    {"Map_HLV_KLX_Dialer_Options2", 1, 1, 14814, 255, kSingle},
    {"Map_HLV_KLX_Access_Options", 1, 1, 14815, 255, kSingle},
    {"Map_Halvard_Tolerance_Delay", 1, 0, 14816, 255, kSingle},
    {"Map_Halvard_AutoTestDay", 1, 0, 14817, 255, kSingle},
    {"Map_Halvard_AutoTestTime", 2, 0, 14818, 255, kSingle},
    {"Map_Halvard_Arm_ReportDelay", 1, 0, 14820, 255, kSingle},
    {"Map_Halvard_Disarm_ReportDelay", 1, 0, 14821, 255, kSingle},
    {"Map_Halvard_Clock_Compensation", 1, 0, 14823, 255, kSingle},
    {"Map_Halvard_Rings", 1, 0, 14824, 255, kSingle},
    {"Map_Halvard_Answering_OverrideDelay", 1, 0, 14825, 255, kSingle},
    {"Map_Halvard_TLMDelay", 1, 0, 14826, 255, kSingle},
    {"Map_Halvard_Delay_Attempts", 1, 0, 14827, 255, kSingle},
    {"Map_Halvard_Delay_Transmit", 1, 0, 14828, 255, kSingle},
    {"Map_Halvard_Max_DialAttempts", 1, 0, 14829, 255, kSingle},
    {"Map_Halvard_Pager_FormatDelay", 1, 0, 14830, 255, kSingle},
    {"Map_Halvard_PowerFailure_Delay", 1, 0, 14831, 255, kSingle},
    {"Map_Halvard_Repeat_PagerReportCode", 1, 0, 14832, 255, kSingle},
    {"Map_Halvard_PowerFailure_RestoreDelay", 1, 0, 14833, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount1", 4, 4, 14834, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount2", 4, 4, 14838, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount3", 4, 4, 14842, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount4", 4, 4, 14846, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount5", 4, 4, 14850, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount6", 4, 4, 14854, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount7", 4, 4, 14858, 255, kSingle},
    {"Map_HLV_KLX_ReportingAccount8", 4, 4, 14862, 255, kSingle},
    {"Map_HLV_KLX_Reporting_Format1", 1, 1, 14866, 255, kSingle},
    {"Map_HLV_KLX_Reporting_Format2", 1, 1, 14867, 255, kSingle},
    {"Map_Halvard_First_Central_Phone_Number", 16, 0, 14868, 255, kSingle},
    {"Map_Halvard_Second_Central_Phone_Number", 16, 0, 14884, 255, kSingle},
    {"Map_Halvard_Third_Central_Phone_Number", 16, 0, 14900, 255, kSingle},
    {"Map_Halvard_Fourth_Central_Phone_Number", 16, 0, 14916, 255, kSingle},
    {"Map_Halvard_Partition_Labels", 16, 107, 14955, 255, kPartitions},
    {"Map_Halvard_Partition_AutoArmOnTime", 2, 107, 14971, 255, kPartitions},
    {"Map_Halvard_Partition_AutoArmSchedule", 10, 107, 14973, 255, kPartitions},
    {"Map_Halvard_Partition_AutoDisarmSchedule", 10, 107, 14983, 255, kPartitions},
    {"Map_HLV_KLX_Partition_ScheduleTolerance", 1, 107, 14993, 255, kPartitions},
    {"Map_HLV_KLX_Partition_InvalidCodeBeforeLockout", 1, 107, 14994, 255, kPartitions},
    {"Map_HLV_KLX_Partition_KeypadLockoutDuration", 1, 107, 14995, 255, kPartitions},
    {"Map_HLV_KLX_Partition_NoMovement", 1, 107, 14996, 255, kPartitions},
    {"Map_HLV_KLX_Partition_ExitDelay", 1, 107, 14997, 255, kPartitions},
    {"Map_HLV_KLX_Partition_RecentClosingDelay", 1, 107, 14998, 255, kPartitions},
    {"Map_HLV_KLX_Partition_SentraZoneDelay", 1, 107, 14999, 255, kPartitions},
    {"Map_HLV_KLX_Partition_EntryDelay1", 1, 107, 15000, 255, kPartitions},
    {"Map_HLV_KLX_Partition_EntryDelay2", 1, 107, 15001, 255, kPartitions},
    {"Map_HLV_KLX_Partition_BellCutOffTime", 1, 107, 15002, 255, kPartitions},
    {"Map_HLV_KLX_Partition_AutoZoneShutdown", 1, 107, 15003, 255, kPartitions},
    {"Map_HLV_KLX_Partition_MaxZoneBypassable", 1, 107, 15004, 255, kPartitions},
    {"Map_HLV_KLX_Partition_RecycleDelay", 1, 107, 15005, 255, kPartitions},
    {"Map_HLV_KLX_Partition_NumberOfRecycle", 1, 107, 15006, 255, kPartitions},
    {"Map_HLV_KLX_Partition_PoliceCodeDelay", 1, 107, 15007, 255, kPartitions},
    {"Map_HLV_KLX_Partition_ClosingDeliquency", 1, 107, 15008, 255, kPartitions},
    {"Map_HLV_KLX_Partition_PostPoneAutoArm", 1, 107, 15009, 255, kPartitions},
    {"Map_HLV_KLX_Partitions_Options", 1, 107, 15010, 255, kPartitions},
    {"Map_HLV_KLX_Partitions_ArmDisarmOptions", 1, 107, 15011, 255, kPartitions},
    {"Map_HLV_KLX_Partitions_PanicOptions", 1, 107, 15012, 255, kPartitions},
    {"Map_HLV_KLX_Partitions_BellSquakOptions", 1, 107, 15013, 255, kPartitions},
    {"Map_HLV_KLX_Partitions_DirectTouchOptions", 1, 107, 15014, 255, kPartitions},
    {"Map_HLV_KLX_Partition_ArmDisarm_Report", 1, 107, 15016, 255, kPartitions},
    {"Map_HLV_KLX_Partition_Allarms_Report", 1, 107, 15017, 255, kPartitions},
    {"Map_HLV_KLX_Partition_Tamper_Report", 1, 107, 15018, 255, kPartitions},
    {"Map_HLV_KLX_Partition_AutoArm_ExitDelay", 1, 107, 15019, 255, kPartitions},
    {"Map_HLV_KLX_NoMovement_Schedule", 10, 107, 15020, 255, kPartitions},
    {"Map_HLV_KLX_UsersCodes_Labels", 16, 16, 15943, 255, kUsers001To256},
    {"Map_HLV_KLX_ModuleCodes_Labels", 16, 16, 20039, 255, kModules},
    {"Map_Halvard_Zone_SerialNoEx", 4, 5, 24279, 255, kZonesEx},
    {"Map_Halvard_Zone_InputNoEx", 1, 5, 24283, 255, kZonesEx},
    {"Map_Halvard_Zone_AssignmentsEx", 1, 2, 24759, 15, kZonesEx},
    {"Map_Halvard_Zone_DefinitionsEx", 1, 2, 24759, 240, kZonesEx},
    {"Map_Halvard_CbxZone_OptionsEx", 1, 2, 24760, 48, kZonesEx},
    {"Map_Halvard_Zone_OptionsEx", 1, 2, 24760, 207, kZonesEx},
    {"Map_Halvard_ZoneCodes_AlarmCodesEx", 1, 4, 24951, 255, kZonesEx},
    {"Map_Halvard_ZoneCodes_AlarmRestoreCodesEx", 1, 4, 24952, 255, kZonesEx},
    {"Map_Halvard_ZoneCodes_TamperTroubleCodesEx", 1, 4, 24953, 255, kZonesEx},
    {"Map_Halvard_ZoneCodes_TamperTroubleRestoreCodesEx", 1, 4, 24954, 255, kZonesEx},
    {"Map_Halvard_Zone_LabelsEx", 16, 16, 25335, 255, kZonesEx},
    {"Map_HLV_KLX_ModuleSN", 4, 5, 31157, 255, kModules},
    {"Map_HLV_KLX_UsersCodes_Labels_Block2", 16, 16, 86416, 255, kUsers257To999},
};

// Panel-wide report codes, one byte each.
constexpr struct {
  const char* Name;
  int32_t Address;
} kReportCodes[] = {
    {"Map_HLV_KLX_ColdStart", 15811},
    {"Map_HLV_KLX_WarmStart", 15812},
    {"Map_HLV_KLX_TestReport", 15813},
    {"Map_HLV_KLX_FutureUse", 15814},
    {"Map_HLV_KLX_Pravik_In", 15815},
    {"Map_HLV_KLX_Pravik_Out", 15816},
    {"Map_HLV_KLX_Installer_In", 15817},
    {"Map_HLV_KLX_Installer_Out", 15818},
    {"Map_HLV_KLX_AutoArm_Report", 15821},
    {"Map_HLV_KLX_PravikArm_Report", 15822},
    {"Map_HLV_KLX_LateToClose_Report", 15823},
    {"Map_HLV_KLX_NoMovement_Report", 15824},
    {"Map_HLV_KLX_PartialArm_Report", 15825},
    {"Map_HLV_KLX_QuickArm_Report", 15826},
    {"Map_HLV_KLX_EarlyToClose", 15827},
    {"Map_HLV_KLX_LateToClose", 15828},
    {"Map_HLV_KLX_VoiceModuleArm", 15829},
    {"Map_HLV_KLX_Closing_Deliquency", 15830},
    {"Map_HLV_KLX_Cancel_AutoArm_Report", 15831},
    {"Map_HLV_KLX_QuickDisarm_Report", 15832},
    {"Map_HLV_KLX_PravikDisarm_Report", 15833},
    {"Map_HLV_KLX_PravikDisarm_AfterAlarm", 15834},
    {"Map_HLV_KLX_Cancel_Alarm", 15835},
    {"Map_HLV_KLX_EarlyToOpen", 15837},
    {"Map_HLV_KLX_LateToOpen", 15838},
    {"Map_HLV_KLX_VoiceModuleDisarm", 15839},
    {"Map_HLV_KLX_EmergencyPanic_Report", 15841},
    {"Map_HLV_KLX_AuxiliaryPanic_Report", 15842},
    {"Map_HLV_KLX_FirePanic_Report", 15843},
    {"Map_HLV_KLX_RecentClosing_Report", 15844},
    {"Map_HLV_KLX_PoliceCode", 15845},
    {"Map_HLV_KLX_ZoneShutdown", 15846},
    {"Map_HLV_KLX_Duress", 15847},
    {"Map_HLV_KLX_KeypadLockOut_Report", 15848},
    {"Map_HLV_KLX_TLM1_Failure", 15851},
    {"Map_HLV_KLX_AC_Failure", 15852},
    {"Map_HLV_KLX_Battery_Failure", 15853},
    {"Map_HLV_KLX_Auxiliary_Failure", 15854},
    {"Map_HLV_KLX_Bell_Output", 15855},
    {"Map_HLV_KLX_TimerLoss", 15856},
    {"Map_HLV_KLX_FireLoop_Trouble", 15857},
    {"Map_HLV_KLX_BusFault", 15861},
    {"Map_HLV_KLX_ModuleTamper", 15862},
    {"Map_HLV_KLX_ROMCheck_Error", 15863},
    {"Map_HLV_KLX_ModuleTLM", 15864},
    {"Map_HLV_KLX_ModuleFTC", 15865},
    {"Map_HLV_KLX_Printer_Fault", 15866},
    {"Map_HLV_KLX_ModuleAC_Failure", 15867},
    {"Map_HLV_KLX_ModuleBattery_Failure", 15868},
    {"Map_HLV_KLX_ModuleAUX_Failure", 15869},
    {"Map_HLV_KLX_Wireless_LowBat", 15871},
    {"Map_HLV_KLX_Wireless_Supervision", 15872},
    {"Map_HLV_KLX_PhoneNo1", 15876},
    {"Map_HLV_KLX_PhoneNo2", 15877},
    {"Map_HLV_KLX_PhoneNo3", 15878},
    {"Map_HLV_KLX_PhoneNo4", 15879},
    {"Map_HLV_KLX_TLM1_Restore", 15881},
    {"Map_HLV_KLX_AC_Failure_Restore", 15882},
    {"Map_HLV_KLX_Battery_Failure_Restore", 15883},
    {"Map_HLV_KLX_Auxiliary_Failure_Restore", 15884},
    {"Map_HLV_KLX_Bell_Output_Restore", 15885},
    {"Map_HLV_KLX_TimerLoss_Restore", 15886},
    {"Map_HLV_KLX_FireLoop_Trouble_Restore", 15887},
    {"Map_HLV_KLX_BusFault_Restore", 15891},
    {"Map_HLV_KLX_ModuleTamper_Restore", 15892},
    {"Map_HLV_KLX_ROMCheck_Error_Restore", 15893},
    {"Map_HLV_KLX_ModuleTLM_Restore", 15894},
    {"Map_HLV_KLX_ModuleFTC_Restore", 15895},
    {"Map_HLV_KLX_Printer_Fault_Restore", 15896},
    {"Map_HLV_KLX_ModuleAC_Failure_Restore", 15897},
    {"Map_HLV_KLX_ModuleBattery_Failure_Restore", 15898},
    {"Map_HLV_KLX_ModuleAUX_Failure_Restore", 15899},
    {"Map_HLV_KLX_Wireless_LowBat_Restore", 15901},
    {"Map_HLV_KLX_Wireless_Supervision_Restore", 15902},
    {"Map_HLV_KLX_PhoneNo1_Restore", 15906},
    {"Map_HLV_KLX_PhoneNo2_Restore", 15907},
    {"Map_HLV_KLX_PhoneNo3_Restore", 15908},
    {"Map_HLV_KLX_PhoneNo4_Restore", 15909},
};

// Written as the panel software writes them: three digits for counts, strides
// and masks, six for addresses.
std::string Describe(int32_t pairs, int32_t stride, int32_t address, int32_t mask) {
  std::string text = IntToStrZero(pairs, 3) + " " + IntToStrZero(stride, 3);
  for (int32_t p = 0; p < pairs; ++p) text += " " + IntToStrZero(address + p, 6) + " " + IntToStrZero(mask, 3);
  return text;
}

std::vector<TMapRow> KlxRows() {
  std::vector<TMapRow> rows;
  for (const TKlxRow& r : kRows) rows.push_back({r.Name, Describe(r.Pairs, r.Stride, r.Address, r.Mask), r.Kind});
  for (const auto& c : kReportCodes) rows.push_back({c.Name, Describe(1, 1, c.Address, 255), kSingle});
  return rows;
}

// The code-length bits are bits of the second system-options byte.
const TMapFamilies kKlxFamilies = {
    {"Map_HLV_KLX_System_Options2", "Map_Halvard_UserCodeLength1", "Map_Halvard_UserCodeLength2"},
};

}  // namespace

const TTsMemoryMap& KlxMemoryMap() {
  static const TTsMemoryMap map(KlxRows(), kKlxFamilies);
  return map;
}

}  // namespace kestrel
