/*
 * Checks the panel's memory map, which names fields of an EEPROM image and describes them as
 * address and mask pairs repeated at a stride. The first tests hold the map against a table of
 * rows, then try lookups, item addresses and capacities. The overlap tests work out with their own
 * address arithmetic which pairs of fields collide, alias or share bytes, and compare that with
 * the report of CheckOverlaps. The last tests turn to writes: an item of a repeated block is
 * refused where it runs over a setting that another field owns.
 */
#include "kestrel/panelmodels/tsmemorymap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sysutils.h"
#include "maprows.h"

namespace kestrel {
namespace {

using maptest::ExpandPairs;
using maptest::TRow;

// The map's fields as the panel documentation tables them.
const TRow kRows[] = {
    {"Map_Halvard_Zone_SerialNo", 4, 5, "16-19/255"},
    {"Map_Halvard_Zone_InputNo", 1, 5, "20/255"},
    {"Map_Halvard_Zone_Definitions", 1, 2, "496/240"},
    {"Map_Halvard_Zone_Assignments", 1, 2, "496/15"},
    {"Map_Halvard_Zone_Options", 1, 2, "497/207"},
    {"Map_Halvard_CbxZone_Options", 1, 2, "497/48"},
    {"Map_Halvard_FullZone_Labels", 16, 16, "1072-1087/255"},
    {"Map_Halvard_Zone_Labels", 1, 16, "1072/255"},
    {"Map_Halvard_Keyswitch_Definitions", 1, 2, "2864/240"},
    {"Map_Halvard_Keyswitch_Assignments", 1, 2, "2864/15"},
    {"Map_Halvard_Keyswitch_Options", 1, 2, "2865/31"},
    {"Map_Halvard_CbxKeyswitch_Options", 1, 2, "2865/224"},
    {"Map_Halvard_Keyswitch_SerialNo", 4, 5, "2704-2707/255"},
    {"Map_Halvard_Keyswitch_InputNo", 1, 5, "2708/255"},
    {"Map_Halvard_PGM_Definition", 1, 2, "12975/240"},
    {"Map_Halvard_PGM_Level", 1, 2, "12975/15"},
    {"Map_Halvard_PGM_Selection", 1, 2, "12976/255"},
    {"Map_Halvard_PGM1Activation_Event", 1, 10, "2992/255"},
    {"Map_Halvard_PGM1Activation_Offset", 1, 10, "2993/255"},
    {"Map_Halvard_PGM1Activation_Start", 1, 10, "2994/255"},
    {"Map_Halvard_PGM1Activation_End", 1, 10, "2995/255"},
    {"Map_Halvard_PGM1DeActivation_Event", 1, 10, "2996/255"},
    {"Map_Halvard_PGM1DeActivation_Offset", 1, 10, "2997/255"},
    {"Map_Halvard_PGM1DeActivation_Start", 1, 10, "2998/255"},
    {"Map_Halvard_PGM1DeActivation_End", 1, 10, "2999/255"},
    {"Map_Halvard_PGM1Activation_Delay", 1, 10, "3000/255"},
    {"Map_Halvard_PGM1_Options", 1, 10, "3001/255"},
    {"Map_Halvard_Door_SerialNo", 4, 4, "13244-13247/255"},
    {"Map_Halvard_Keypad_SerialNo", 4, 4, "14376-14379/255"},
    {"Map_Halvard_AccessLevels", 4, 4, "14268-14271/255"},
    {"Map_Halvard_AccessHolidays", 4, 4, "14328-14331/255"},
    {"Map_Halvard_AccessSchedules", 1, 10, "13916/255"},
    {"Map_Halvard_AccessDoorMode", 1, 1, "13372/255"},
    {"Map_Halvard_AccessDoor_Labels", 16, 16, "13404-13419/255"},
    {"Map_Halvard_AccessSchedulesForPrinting", 10, 10, "13916-13925/255"},
    {"Map_HalvardScheduleLink", 1, 1, "14236/255"},
    {"Map_Halvard_UsersCodes_InstallerCode", 3, 0, "3046-3048/255"},
    {"Map_Halvard_UsersCodes_InstallerCodeLock", 1, 0, "3049/255"},
    {"Map_Halvard_UsersCodes_UsersCodes", 3, 10, "3046-3048/255"},
    {"Map_Halvard_UsersCodes_UsersOptions", 1, 10, "3049/255"},
    {"Map_Halvard_UsersCodes_UsersAssignment", 1, 10, "3050/255"},
    {"Map_Halvard_CompUsersCodes_UsersCodes", 3, 10, "3056-3058/255"},
    {"Map_Halvard_CompUsersCodes_UsersOptions", 1, 10, "3059/255"},
    {"Map_Halvard_CompUsersCodes_UsersAssignment", 1, 10, "3060/255"},
    {"Map_Halvard_CompUsersCodes_CardsOptions", 1, 10, "3062/255"},
    {"Map_Halvard_CompAccessLevel", 1, 10, "3061/255"},
    {"Map_Halvard_CompAccessSchedule", 1, 10, "3061/255"},
    {"Map_Halvard_CompCardSerialNo1", 1, 10, "3063/255"},
    {"Map_Halvard_CompCardSerialNo2", 2, 10, "3064-3065/255"},
    {"Map_Halvard_UsersCodes_CardsOptions", 1, 10, "3052/255"},
    {"Map_Halvard_AccessLevel", 1, 10, "3051/240"},
    {"Map_Halvard_AccessSchedule", 1, 10, "3051/15"},
    {"Map_Halvard_CardSerialNo1", 1, 10, "3053/255"},
    {"Map_Halvard_CardSerialNo2", 2, 10, "3054-3055/255"},
    {"Map_Halvard_UsersCodes_Labels", 1, 10, "15810/255"},
    {"Map_HLVTs_KLX_UsersCodes_001_256_Labels", 1, 10, "15943/255"},
    {"Map_HLVTs_KLX_UsersCodes_257_999_Labels", 1, 10, "20880/255"},
    {"Map_Halvard_FullUsersCodes_Labels", 16, 16, "15810-15825/255"},
    {"Map_Halvard_Partition_Labels", 16, 64, "15166-15181/255"},
    {"Map_Halvard_Partition_AutoArmOnTime", 2, 64, "15182-15183/255"},
    {"Map_Halvard_Partition_AutoArmSchedule", 10, 64, "15184-15193/255"},
    {"Map_Halvard_Partition_AutoDisarmSchedule", 10, 64, "15194-15203/255"},
    {"Map_Halvard_Partition_ScheduleTolerance", 1, 64, "15204/255"},
    {"Map_Halvard_Partition_InvalidCodeBeforeLockout", 1, 64, "15205/255"},
    {"Map_Halvard_Partition_KeypadLockoutDuration", 1, 64, "15206/255"},
    {"Map_Halvard_Partition_NoMouvement", 1, 64, "15207/255"},
    {"Map_Halvard_Partition_ExitDelay", 1, 64, "15208/255"},
    {"Map_Halvard_Partition_RecentClosingDelay", 1, 64, "15209/255"},
    {"Map_Halvard_Partition_SentraZoneDelay", 1, 64, "15210/255"},
    {"Map_Halvard_Partition_EntryDelay1", 1, 64, "15211/255"},
    {"Map_Halvard_Partition_EntryDelay2", 1, 64, "15212/255"},
    {"Map_Halvard_Partition_BellCutOffTime", 1, 64, "15213/255"},
    {"Map_Halvard_Partition_AutoZoneShutdown", 1, 64, "15214/255"},
    {"Map_Halvard_Partition_MaxZoneBypassable", 1, 64, "15215/255"},
    {"Map_Halvard_Partition_RecycleDelay", 1, 64, "15216/255"},
    {"Map_Halvard_Partition_NumberOfRecycle", 1, 64, "15217/255"},
    {"Map_Halvard_Partition_PoliceCodeDelay", 1, 64, "15218/255"},
    {"Map_Halvard_Partitions_Options", 1, 64, "15221/255"},
    {"Map_Halvard_Partitions_ArmDisarmOptions", 1, 64, "15222/255"},
    {"Map_Halvard_Partitions_PanicAlarmOptions", 1, 64, "15223/255"},
    {"Map_Halvard_Partitions_BellSquawkOptions", 1, 64, "15224/255"},
    {"Map_Halvard_Partitions_OneTouchOptions", 1, 64, "15225/255"},
    {"Map_Halvard_Partitions_DisarmEventCall", 1, 64, "15227/255"},
    {"Map_Halvard_Partitions_AlarmRestore", 1, 64, "15228/255"},
    {"Map_Halvard_Partitions_TamperRestore", 1, 64, "15229/255"},
    {"Map_Halvard_Partitions_Enabled", 1, 1, "15056/255"},
    {"Map_Halvard_System_Options1", 1, 1, "15055/255"},
    {"Map_Halvard_Option_Partition1", 1, 1, "15056/255"},
    {"Map_Halvard_Option_Partition2", 1, 1, "15057/255"},
    {"Map_Halvard_System_Options2", 1, 1, "15058/255"},
    {"Map_Halvard_System_Options3", 1, 1, "15059/255"},
    {"Map_Halvard_Restrict_Options", 1, 1, "15060/255"},
    {"Map_Halvard_Dialer_Options1", 1, 1, "15061/255"},
    {"Map_Halvard_Dialer_Options2", 1, 1, "15062/255"},
    {"Map_Halvard_Access_Options", 1, 1, "15063/255"},
    {"Map_Halvard_Partition1_Enabled", 1, 1, "1139/1"},
    {"Map_Halvard_Partition2_Enabled", 1, 1, "1139/2"},
    {"Map_Halvard_Partition3_Enabled", 1, 1, "1139/4"},
    {"Map_Halvard_Partition4_Enabled", 1, 1, "1139/8"},
    {"Map_Halvard_OnBoardBellAlarmPartition1Enabled", 1, 1, "1139/16"},
    {"Map_Halvard_OnBoardBellAlarmPartition2Enabled", 1, 1, "1139/32"},
    {"Map_Halvard_OnBoardBellAlarmPartition3Enabled", 1, 1, "1139/64"},
    {"Map_Halvard_OnBoardBellAlarmPartition4Enabled", 1, 1, "1139/128"},
    {"Map_Halvard_Partition1AccessModeEnabled", 1, 1, "1140/1"},
    {"Map_Halvard_Partition2AccessModeEnabled", 1, 1, "1140/2"},
    {"Map_Halvard_Partition3AccessModeEnabled", 1, 1, "1140/4"},
    {"Map_Halvard_Partition4AccessModeEnabled", 1, 1, "1140/8"},
    {"Map_Halvard_TamperRecognitionOption1", 1, 1, "1140/16"},
    {"Map_Halvard_TamperRecognitionOption2", 1, 1, "1140/32"},
    {"Map_Halvard_TamperBypassOptions", 1, 1, "1140/64"},
    {"Map_Halvard_ArmInhibitOnTamperTrouble", 1, 1, "1140/128"},
    {"Map_Halvard_DaylightSavingTimeEnabled", 1, 1, "1141/32"},
    {"Map_Halvard_PGM1UsedAsTwoWireSmoke", 1, 1, "1141/64"},
    {"Map_Halvard_NoBellCutoffOnFireAlarm", 1, 1, "1141/128"},
    {"Map_Halvard_PGM1Time", 1, 1, "1142/1"},
    {"Map_Halvard_PGM2Time", 1, 1, "1142/2"},
    {"Map_Halvard_PGM3Time", 1, 1, "1142/4"},
    {"Map_Halvard_PGM4Time", 1, 1, "1142/8"},
    {"Map_Halvard_PGM5Time", 1, 1, "1142/16"},
    {"Map_Halvard_OnBatteryChargingCurrent700", 1, 1, "1142/32"},
    {"Map_Halvard_ACFailureNotDisplayedAsTrouble", 1, 1, "1142/64"},
    {"Map_Halvard_ArmInhibitOnBatteryFailure", 1, 1, "1142/128"},
    {"Map_Halvard_MultipleAction", 1, 1, "15058/1"},
    {"Map_Halvard_UserCodeLength1", 1, 1, "15058/2"},
    {"Map_Halvard_UserCodeLength2", 1, 1, "15058/4"},
    {"Map_Halvard_PowerSaveMode", 1, 1, "15058/8"},
    {"Map_Halvard_BypassNotDisplayedArmed", 1, 1, "15058/16"},
    {"Map_Halvard_FutureUse", 1, 1, "15058/32"},
    {"Map_Halvard_EOLResistorOnHardWireZones", 1, 1, "15058/64"},
    {"Map_Halvard_ZoneDoublingATZ", 1, 1, "15058/128"},
    {"Map_HalvardTs_ZoneDoublingATZ", 1, 1, "15058/128"},
    {"Map_Halvard_EventsBaseAddress", 1, 1, "5555/255"},
    {"Map_Halvard_EventsPtrAddress", 1, 1, "5555/255"},
    {"Map_Halvard_EnableAccessMode", 1, 1, "15063/1"},
    {"Map_Halvard_LogRequestForExitInEventBuffer", 1, 1, "15063/2"},
    {"Map_Halvard_LogDoorLeftOpenRestore", 1, 1, "15063/4"},
    {"Map_Halvard_LogDoorForcedRestore", 1, 1, "15063/8"},
    {"Map_Halvard_AlarmOnDoorForced", 1, 1, "15063/16"},
    {"Map_Halvard_SkipExitDelayWhenArmingWithCard", 1, 1, "15063/32"},
    {"Map_Halvard_FutureUse04", 1, 1, "15063/64"},
    {"Map_Halvard_OnTimerLossOnlyMasters", 1, 1, "15063/128"},
    {"Map_Halvard_TLMOption1", 1, 1, "1160/1"},
    {"Map_Halvard_TLMOption2", 1, 1, "1160/2"},
    {"Map_Halvard_Reporting", 1, 1, "1160/4"},
    {"Map_Halvard_ToneDialing", 1, 1, "1160/8"},
    {"Map_Halvard_PulseRatio", 1, 1, "1160/16"},
    {"Map_Halvard_BusyToneDetection", 1, 1, "1160/32"},
    {"Map_Halvard_SwitchToPulseOnFifthAttempt", 1, 1, "1160/64"},
    {"Map_Halvard_BellOnFailToCommWhenArmed", 1, 1, "1160/128"},
    {"Map_Halvard_CallBack", 1, 1, "1161/1"},
    {"Map_Halvard_AutomaticEventBufferTransmission", 1, 1, "1161/2"},
    {"Map_Halvard_HourlyTestTransmission", 1, 1, "1161/4"},
    {"Map_Halvard_Shabbat", 1, 1, "1161/8"},
    {"Map_Halvard_DialerOpFutureUse", 1, 1, "1161/16"},
    {"Map_Halvard_AlternateDial", 1, 1, "1161/32"},
    {"Map_Halvard_ForceDial0HangUpIfNoDialTone1", 1, 1, "1161/64"},
    {"Map_Halvard_ReportZoneRestore", 1, 1, "1161/128"},
    {"Map_Halvard_PC_Phone_Number", 16, 0, "12314-12329/255"},
    {"Map_Halvard_First_Central_Phone_Number", 16, 0, "12396-12411/255"},
    {"Map_Halvard_Second_Central_Phone_Number", 16, 0, "12412-12427/255"},
    {"Map_Halvard_Third_Central_Phone_Number", 16, 0, "12428-12443/255"},
    {"Map_Halvard_Fourth_Central_Phone_Number", 16, 0, "12444-12459/255"},
    {"Map_Halvard_Reporting_Format_Telephone_1", 1, 0, "12394/240"},
    {"Map_Halvard_Reporting_Format_Telephone_2", 1, 0, "12394/15"},
    {"Map_Halvard_Reporting_Format_Telephone_3", 1, 0, "12395/240"},
    {"Map_Halvard_Reporting_Format_Telephone_4", 1, 0, "12396/15"},
    {"Map_Halvard_Reporting_Account_Number_1", 2, 0, "12378-12379/255"},
    {"Map_Halvard_Reporting_Account_Number_2", 2, 0, "12380-12381/255"},
    {"Map_Halvard_Reporting_Account_Number_3", 2, 0, "12382-12383/255"},
    {"Map_Halvard_Reporting_Account_Number_4", 2, 0, "12384-12385/255"},
    {"Map_Halvard_Reporting_Account_Number_5", 2, 0, "12386-12387/255"},
    {"Map_Halvard_Reporting_Account_Number_6", 2, 0, "12388-12389/255"},
    {"Map_Halvard_Reporting_Account_Number_7", 2, 0, "12390-12391/255"},
    {"Map_Halvard_Reporting_Account_Number_8", 2, 0, "12392-12393/255"},
    {"Map_Halvard_Panel_ID", 2, 0, "12330-12331/255"},
    {"Map_Halvard_PC_Password", 2, 0, "12332-12333/255"},
    {"Map_Halvard_ReportingCodes_ArmingCodes", 1, 1, "13046/255"},
    {"Map_Halvard_ReportingCodes_DisarmingCodes", 1, 1, "13145/255"},
    {"Map_Halvard_ReportingCodes_AlarmCodes", 1, 4, "688/255"},
    {"Map_Halvard_ReportingCodes_AlarmRestoreCodes", 1, 4, "689/255"},
    {"Map_Halvard_ReportingCodes_SpecialAlarmCodes", 1, 1, "12210/255"},
    {"Map_Halvard_ReportingCodes_TamperTroubleCodes", 1, 4, "690/255"},
    {"Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes", 1, 4, "691/255"},
    {"Map_Halvard_ReportingCodes_TroubleCodes", 1, 1, "12230/255"},
    {"Map_Halvard_ReportingCodes_TroubleRestoreCodes", 1, 1, "12270/255"},
    {"Map_Halvard_ReportingCodes_ColdStartCode", 1, 1, "2968/255"},
    {"Map_Halvard_ReportingCodes_TestReportCode", 1, 1, "2969/255"},
    {"Map_Halvard_ReportingCodes_BrevloadCallBackRequestCode", 1, 1, "2970/255"},
    {"Map_Halvard_ReportingCodes_FutureUse01Code", 1, 1, "2971/255"},
    {"Map_Halvard_ReportingCodes_FutureUse02Code", 1, 1, "2972/255"},
    {"Map_Halvard_ReportingCodes_BrevloadAccessCode", 1, 1, "2973/255"},
    {"Map_Halvard_ReportingCodes_InstallerInCode", 1, 1, "2974/255"},
    {"Map_Halvard_ReportingCodes_InstallerOutCode", 1, 1, "2975/255"},
    {"Map_Halvard_ReportingCodes_ArmingKeySw", 1, 1, "2928/255"},
    {"Map_Halvard_ReportingCodes_DisarmingKeySw", 1, 1, "2960/255"},
    {"Map_Halvard_ReportingCodes_DisarmingSpecial", 1, 1, "12200/255"},
    {"Map_Halvard_ReportingCodes_SpecialTamperCodes", 1, 1, "12220/255"},
    {"Map_Halvard_SpecialReportCodes", 1, 1, "15678/255"},
    {"Map_Tolerance_Window", 1, 1, "15064/255"},
    {"Map_AutoTestReport", 1, 1, "15065/255"},
    {"Map_TestReportTimeOfDay", 2, 1, "15066-15067/255"},
    {"Map_ArmedReportDelay", 1, 1, "15068/255"},
    {"Map_DisarmedReportDelay", 1, 1, "15069/255"},
    {"Map_RingCounter", 1, 1, "15072/255"},
    {"Map_AnswerMachineOverride", 1, 1, "15073/255"},
    {"Map_TLMFailTimer", 1, 1, "15074/255"},
    {"Map_DelayBetweenDialing", 1, 1, "15075/255"},
    {"Map_DelayAlarmTransmission", 1, 1, "15076/255"},
    {"Map_MaximumDialing", 1, 1, "15077/255"},
    {"Map_PagerDelay", 1, 1, "15078/255"},
    {"Map_PowerFailureDelay", 1, 1, "15079/255"},
    {"Map_RepAccNum1", 2, 1, "15081-15082/255"},
    {"Map_RepAccNum2", 2, 1, "15083-15084/255"},
    {"Map_RepAccNum3", 2, 1, "15085-15086/255"},
    {"Map_RepAccNum4", 2, 1, "15087-15088/255"},
    {"Map_RepAccNum5", 2, 1, "15089-15090/255"},
    {"Map_RepAccNum6", 2, 1, "15091-15092/255"},
    {"Map_RepAccNum7", 2, 1, "15093-15094/255"},
    {"Map_RepAccNum8", 2, 1, "15095-15096/255"},
    {"Map_ReportingFormat1", 1, 1, "15097/240"},
    {"Map_ReportingFormat2", 1, 1, "15097/15"},
    {"Map_ReportingFormat3", 1, 1, "15098/240"},
    {"Map_ReportingFormat4", 1, 1, "15098/15"},
    {"Map_InstallationLock", 1, 1, "15016/255"},
    {"Map_PCPhoneNumber", 16, 0, "15017-15032/255"},
    {"Map_PanelID", 2, 1, "15033-15034/255"},
    {"Map_PCPassword", 2, 1, "15035-15036/255"},
    {"Map_PanelPartition", 1, 1, "15045/255"},
    {"Map_TroubleShutdown", 1, 1, "15046/255"},
    {"Map_CentralTel1", 16, 0, "15099-15114/255"},
    {"Map_CentralTel2", 16, 0, "15115-15130/255"},
    {"Map_CentralTel3", 16, 0, "15131-15146/255"},
    {"Map_CentralTel4", 16, 0, "15147-15162/255"},
    {"Map_Input_Speed01", 1, 1, "3022/255"},
    {"Map_Input_Speed02", 1, 1, "3023/255"},
    {"Map_Input_Speed03", 1, 1, "3024/255"},
    {"Map_Input_Speed04", 1, 1, "3025/255"},
    {"Map_Input_Speed05", 1, 1, "3026/255"},
    {"Map_Input_Speed06", 1, 1, "3027/255"},
    {"Map_Input_Speed07", 1, 1, "3028/255"},
    {"Map_Input_Speed08", 1, 1, "3029/255"},
    {"Map_Input_Speed09", 1, 1, "3030/255"},
    {"Map_Input_Speed10", 1, 1, "3031/255"},
    {"Map_Input_Speed11", 1, 1, "3032/255"},
    {"Map_Input_Speed12", 1, 1, "3033/255"},
    {"Map_Input_Speed13", 1, 1, "3034/255"},
    {"Map_Input_Speed14", 1, 1, "3035/255"},
    {"Map_Input_Speed15", 1, 1, "3036/255"},
    {"Map_Input_Speed16", 1, 1, "3037/255"},
    {"Map_Input_Speed17", 1, 1, "3038/255"},
    {"Map_Input_Speed18", 1, 1, "3039/255"},
    {"Map_Input_Speed19", 1, 1, "3040/255"},
    {"Map_Input_Speed20", 1, 1, "3041/255"},
    {"Map_Input_Speed21", 1, 1, "3042/255"},
    {"Map_Input_Speed22", 1, 1, "3043/255"},
    {"Map_Input_Speed23", 1, 1, "3044/255"},
    {"Map_Input_Speed24", 1, 1, "3045/255"},
    {"Map_Timing01", 1, 1, "3104/255"},
    {"Map_Timing18", 1, 1, "3121/255"},
    {"Map_Timing19", 1, 1, "3122/255"},
    {"Map_Timing20", 1, 1, "3123/255"},
    {"Map_Timing21", 1, 1, "3124/255"},
    {"Map_Timing22", 1, 1, "3125/255"},
    {"Map_Timing23", 1, 1, "3126/255"},
    {"Map_Timing24", 1, 1, "3127/255"},
    {"Map_Timing25", 1, 1, "3104/255"},
    {"Map_Timing26", 1, 1, "1069/255"},
    {"Map_Timing27", 1, 1, "1070/255"},
    {"Map_Timing28", 1, 1, "1071/255"},
    {"Map_Timing29", 1, 1, "1072/255"},
    {"Map_Timing30", 1, 1, "1073/255"},
    {"Map_Timing31", 1, 1, "1074/255"},
    {"Map_Timing32", 1, 1, "1075/255"},
    {"Map_Timing33", 1, 1, "1076/255"},
    {"Map_Timing34", 1, 1, "1077/255"},
    {"Map_Timing35", 1, 1, "1078/255"},
    {"Map_Timing36", 1, 1, "1079/255"},
    {"Map_Timing37", 1, 1, "1080/255"},
    {"Map_Timing38", 1, 1, "1081/255"},
    {"Map_Timing39", 1, 1, "1082/255"},
    {"Map_Timing40", 1, 1, "1083/255"},
    {"Map_Timing41", 1, 1, "1084/255"},
    {"Map_Timing42", 1, 1, "1085/255"},
    {"Map_Timing43", 1, 1, "1086/255"},
    {"Map_Timing44", 1, 1, "1087/255"},
    {"Map_Timing45", 1, 1, "1088/255"},
    {"Map_Timing46", 1, 1, "1089/255"},
    {"Map_Timing47", 1, 1, "1090/255"},
    {"Map_Timing48", 1, 1, "1091/255"},
    {"Map_Timing49", 1, 1, "1092/255"},
    {"Map_Timing50", 1, 1, "1093/255"},
    {"Map_Timing51", 1, 1, "1094/255"},
    {"Map_Timing52", 1, 1, "1095/255"},
    {"Map_Timing53", 1, 1, "1096/255"},
    {"Map_Timing54", 1, 1, "1097/255"},
    {"Map_Timing55", 1, 1, "1098/255"},
    {"Map_Timing56", 1, 1, "1099/255"},
    {"Map_Timing57", 1, 1, "1100/255"},
    {"Map_Timing58", 1, 1, "1101/255"},
    {"Map_Timing59", 1, 1, "1102/255"},
    {"Map_Timing60", 1, 1, "1103/255"},
    {"Map_Timing61", 1, 1, "1104/255"},
    {"Map_Timing62", 1, 1, "1105/255"},
    {"Map_Timing63", 2, 1, "1106-1107/255"},
    {"Map_Timing64", 2, 1, "1108-1109/255"},
    {"Map_Timing65", 2, 1, "1110-1111/255"},
    {"Map_Timing66", 2, 1, "1112-1113/255"},
    {"Map_Timing67", 2, 1, "1114-1115/255"},
    {"Map_Timing68", 1, 1, "1136/255"},
    {"Map_Timing69", 1, 1, "1137/255"},
    {"Map_Timing70", 1, 1, "1138/255"},
    {"HMap_Timing01", 1, 1, "1024/255"},
    {"HMap_Timing02", 1, 1, "1025/255"},
    {"HMap_Timing03", 1, 1, "1026/255"},
    {"HMap_Timing04", 1, 1, "1027/255"},
    {"HMap_Timing05", 1, 1, "1028/255"},
    {"HMap_Timing06", 1, 1, "1029/255"},
    {"HMap_Timing07", 1, 1, "1030/255"},
    {"HMap_Timing08", 1, 1, "1031/255"},
    {"HMap_Timing09", 1, 1, "1032/255"},
    {"HMap_Timing10", 1, 1, "1033/255"},
    {"HMap_Timing11", 1, 1, "1034/255"},
    {"HMap_Timing12", 1, 1, "1035/255"},
    {"HMap_Timing13", 1, 1, "1036/255"},
    {"HMap_Timing14", 1, 1, "1037/255"},
    {"HMap_Timing15", 1, 1, "1038/255"},
    {"HMap_Timing16", 1, 1, "1039/255"},
    {"HMap_Timing17", 1, 1, "1040/255"},
    {"HMap_Timing18", 1, 1, "1041/255"},
    {"HMap_Timing19", 1, 1, "1042/255"},
    {"HMap_Timing20", 1, 1, "1043/255"},
};

// The order is part of the test: a group's position is added to 2112 to give its byte, so "P1AD"
// is at 2112 and "SR", at position 13, is at 2125. Reordering the names would shift the expected
// addresses.
const char* const kEventGroups[] = {"P1AD", "P1AR", "P1TR", "P2AD", "P2AR", "P2TR", "P3AD",
                                    "P3AR", "P3TR", "P4AD", "P4AR", "P4TR", "GN",   "SR"};

// Builds the name of one bit in a group's byte. Bits 0 to 3 are the CallTelephone names 1 to 4 and
// bits 4 to 7 the BackupOnTelephone names 1 to 4, so group 0 with bit 5 gives
// Map_Halvard_EvCal_P1ADBackupOnTelephone2.
std::string EventCallName(int group, int bit) {
  return std::string("Map_Halvard_EvCal_") + kEventGroups[group] + (bit < 4 ? "CallTelephone" : "BackupOnTelephone") +
         std::to_string(bit % 4 + 1);
}

TEST(TsMemoryMap, HasEveryField) {
  const TTsMemoryMap& map = TsMemoryMap();
  // The total is the 331 rows of the table plus 14 groups of 8 event-call bits, 331 + 112 = 443. A
  // field added to the map fails here until the table or the generated names include it as well.
  EXPECT_EQ(map.Count(), 443);
  EXPECT_EQ(std::size(kRows), 331u);
  // A row holds the name, the number of address and mask pairs in one item, the stride from item
  // to item, and the addresses with their common mask. Map_Halvard_Zone_SerialNo, for example, has
  // 4 pairs, stride 5 and 16-19/255, which agrees with the text that the lookup test expects for
  // it.
  for (const TRow& row : kRows) maptest::ExpectRow(map, row);
  for (int g = 0; g < 14; ++g)
    for (int b = 0; b < 8; ++b) {
      const std::string name = EventCallName(g, b);
      const TParsedDescriptor parsed = ParseDescriptor(map.Lookup(name));
      // Stops the test on a text that does not parse, because the checks below read the parsed
      // value.
      ASSERT_TRUE(parsed.Ok()) << name;
      EXPECT_EQ(parsed.Value.Pairs, 1) << name;
      EXPECT_EQ(parsed.Value.Stride, 1u) << name;
      // Eight names share one byte and differ in their mask alone: group 2 with bit 7 has to be
      // address 2114 with mask 128.
      EXPECT_EQ(parsed.Value.Address[0], uint32_t(2112 + g)) << name;
      EXPECT_EQ(parsed.Value.Mask[0], 1u << b) << name;
    }
}

TEST(TsMemoryMap, LookupIgnoresCase) {
  const TTsMemoryMap& map = TsMemoryMap();
  // The text gives the pair count, the stride, and then an address and a mask for each pair: four
  // pairs, five bytes from one zone to the next, addresses 16 to 19 with full masks.
  EXPECT_EQ(map.Lookup("map_halvard_zone_serialno"), "004 005 0016 255 0017 255 0018 255 0019 255");
  EXPECT_EQ(map.Lookup("MAP_HALVARD_ZONE_SERIALNO"), map.Lookup("Map_Halvard_Zone_SerialNo"));
  EXPECT_EQ(map.Lookup("Map_Halvard_EvCal_P1ADCallTelephone1"), "001 001 2112 001");
  // A name that is not in the map is no error. Lookup answers with an empty text and Find with
  // null, so a caller has to tell the missing field from the result.
  EXPECT_EQ(map.Lookup("Map_Halvard_Zone_SerialNumber"), "");
  EXPECT_EQ(map.Lookup(""), "");
  EXPECT_EQ(map.Find("no such name"), nullptr);
}

// The descriptors do not share one number format: strides appear as 002 and as 64, addresses as
// 0496 and 02864, masks as 15 and 015. Lookup has to return the exact text of the field, so
// rebuilding it from the parsed numbers with one fixed padding would break these expectations.
TEST(TsMemoryMap, DescriptorTextForms) {
  const TTsMemoryMap& map = TsMemoryMap();
  EXPECT_EQ(map.Lookup("Map_Timing01"), "001 001 3104 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_Zone_Definitions"), "001 002 0496 240");
  EXPECT_EQ(map.Lookup("Map_Halvard_Partition_ScheduleTolerance"), "001 64 15204 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_Partition_PoliceCodeDelay"), "001 64 15218 255");
  EXPECT_EQ(map.Lookup("Map_Halvard_Keyswitch_Definitions"), "001 002 02864 240");
  EXPECT_EQ(map.Lookup("Map_ReportingFormat2"), "001 001 15097 15");
  EXPECT_EQ(map.Lookup("Map_ReportingFormat4"), "001 001 15098 015");
  EXPECT_EQ(map.Lookup("Map_Halvard_PGM5Time"), "001 001 1142 016");
  // Every descriptor fits a short string.
  for (const TMapEntry& e : map.Entries()) EXPECT_LE(e.Descriptor.size(), 255u) << e.Name;
}

TEST(TsMemoryMap, AddressesOfItems) {
  const TTsMemoryMap& map = TsMemoryMap();
  const TMapDescriptor serial = map.Find("Map_Halvard_Zone_SerialNo")->Parsed;
  // Items count from 1 and pairs from 0. Zone 96 starts at 16 + 5 * 95 = 491, and its fourth pair
  // is three bytes further on at 494. Its input number at 495 is the last byte of the five, so the
  // records follow each other without a gap.
  EXPECT_EQ(serial.AddressOf(96, 0), 491u);
  EXPECT_EQ(serial.AddressOf(96, 3), 494u);
  EXPECT_EQ(map.Find("Map_Halvard_Zone_InputNo")->Parsed.AddressOf(96, 0), 495u);
  // Partition records are 64 bytes apart although the label takes 16 of them: 15166 + 64 * 7 =
  // 15614.
  EXPECT_EQ(map.Find("Map_Halvard_Partition_Labels")->Parsed.AddressOf(8, 0), 15614u);
  // The Comp names start with user 1 at 3056, so user 999 is at 3056 + 10 * 998 = 13036.
  EXPECT_EQ(map.Find("Map_Halvard_CompUsersCodes_UsersCodes")->Parsed.AddressOf(999, 0), 13036u);
  // Every field of the map lies inside the image for every item of its kind.
  for (const TMapEntry& e : map.Entries()) {
    // Uses the full range from item 1 to the capacity, so a capacity set too high fails here as
    // soon as the last item would pass the end of the image.
    EXPECT_TRUE(ItemsInImage(e.Parsed, 1, e.Capacity())) << e.Name;
    EXPECT_LE(e.Capacity(), MapMaxItems);
  }
}

TEST(TsMemoryMap, Capacities) {
  const TTsMemoryMap& map = TsMemoryMap();
  // Capacity cannot be worked out from the pair count and the stride: Map_Timing01 and
  // Map_Halvard_ReportingCodes_ArmingKeySw both have one pair and stride 1, yet hold 1 and 32
  // items. The expected numbers also fit the neighbouring areas. Arming codes, 99 from 13046, end
  // at 13144, right before the disarming codes at 13145. The two KLX label fields split the users
  // into 256 + 743 = 999.
  const std::map<std::string, int> expected = {
      {"Map_Halvard_Zone_SerialNo", 96},
      {"Map_Halvard_FullZone_Labels", 96},
      {"Map_Halvard_Keyswitch_SerialNo", 32},
      {"Map_Halvard_PGM_Definition", 3},
      {"Map_Halvard_PGM1Activation_Event", 3},
      {"Map_Halvard_Door_SerialNo", 32},
      {"Map_Halvard_AccessLevels", 15},
      {"Map_Halvard_AccessHolidays", 12},
      {"Map_Halvard_AccessSchedulesForPrinting", 32},
      {"Map_Halvard_CompUsersCodes_UsersCodes", 999},
      {"Map_Halvard_UsersCodes_UsersCodes", 999},
      {"Map_Halvard_UsersCodes_InstallerCode", 1},
      {"Map_Halvard_FullUsersCodes_Labels", 999},
      {"Map_HLVTs_KLX_UsersCodes_001_256_Labels", 256},
      {"Map_HLVTs_KLX_UsersCodes_257_999_Labels", 743},
      {"Map_Halvard_Partition_Labels", 8},
      {"Map_Halvard_ReportingCodes_AlarmCodes", 96},
      {"Map_Halvard_ReportingCodes_ArmingKeySw", 32},
      {"Map_Halvard_ReportingCodes_ArmingCodes", 99},
      {"Map_Halvard_SpecialReportCodes", 99},
      {"Map_Halvard_ReportingCodes_ColdStartCode", 1},
      {"Map_CentralTel1", 1},
      {"Map_Timing01", 1},
  };
  for (const auto& [name, capacity] : expected) EXPECT_EQ(map.Find(name)->Capacity(), capacity) << name;
}

// ---- The overlap self-check ----------------------------------------------------

using TPairSet = std::set<std::pair<std::string, std::string>>;

// Gives a pair of names one fixed order, so that it serves as a key whichever field the overlap
// report puts first. Without it, an expected (a, b) would not match a found (b, a). The direction
// is lost, which is why the collision maps store the owner as their value.
std::pair<std::string, std::string> Ordered(std::string a, std::string b) {
  return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
}

// The precision pads to two digits: 1 becomes Map_Timing01, as the names in the map are written.
// Without the zero the low numbers would match no field.
std::string Timing(int n) { return platform::Format("Map_Timing%.2d", int32_t(n)); }
std::string HTiming(int n) { return platform::Format("HMap_Timing%.2d", int32_t(n)); }

// Single settings by address and mask, as laid out in the timer, option-bit,
// dialer-bit and reporting tables.
struct TSetting {
  std::string Name;
  // The bytes may belong to one wide value, as 1106 and 1107 do for Map_Timing63, or to several
  // items of a repeated field, as 12975, 12977 and 12979 do for the three PGM definitions.
  std::vector<uint32_t> Addresses;
  // One mask applies to every address in the list, so settings that share a byte through different
  // bits need an entry each.
  uint32_t Mask;
};

// Lists the settings that lie under the zone labels, which take 96 * 16 = 1536 bytes from 1072 to
// 2607. These settings own their bytes and the labels are the intruders. ExpectedCollisions pairs
// each entry with the full label field without testing the address again, so nothing outside that
// range may be added here.
std::vector<TSetting> ZoneLabelVictims() {
  std::vector<TSetting> v;
  // One byte per timer without gaps, from Map_Timing29 at 1072 to Map_Timing62 at 1105.
  for (int n = 29; n <= 62; ++n) v.push_back({Timing(n), {uint32_t(1072 + n - 29)}, 255});
  // These five take two bytes each, so the step is doubled: 63 is at 1106 and 1107, 67 at 1114 and
  // 1115.
  for (int n = 63; n <= 67; ++n) v.push_back({Timing(n), {uint32_t(1106 + 2 * (n - 63)), uint32_t(1107 + 2 * (n - 63))}, 255});
  for (int n = 68; n <= 70; ++n) v.push_back({Timing(n), {uint32_t(1136 + n - 68)}, 255});
  // In these name arrays the position is the bit number. Partition3_Enabled, at position 2, gets
  // mask 4, and OnBoardBellAlarmPartition4Enabled, at position 7, gets 128. A name moved within
  // its array would expect the wrong bit.
  const char* const bits1139[] = {"Partition1_Enabled", "Partition2_Enabled", "Partition3_Enabled",
                                  "Partition4_Enabled", "OnBoardBellAlarmPartition1Enabled",
                                  "OnBoardBellAlarmPartition2Enabled", "OnBoardBellAlarmPartition3Enabled",
                                  "OnBoardBellAlarmPartition4Enabled"};
  const char* const bits1140[] = {"Partition1AccessModeEnabled", "Partition2AccessModeEnabled",
                                  "Partition3AccessModeEnabled", "Partition4AccessModeEnabled",
                                  "TamperRecognitionOption1",    "TamperRecognitionOption2",
                                  "TamperBypassOptions",         "ArmInhibitOnTamperTrouble"};
  const char* const bits1142[] = {"PGM1Time", "PGM2Time", "PGM3Time", "PGM4Time", "PGM5Time",
                                  "OnBatteryChargingCurrent700", "ACFailureNotDisplayedAsTrouble",
                                  "ArmInhibitOnBatteryFailure"};
  const char* const bits1160[] = {"TLMOption1", "TLMOption2", "Reporting", "ToneDialing", "PulseRatio",
                                  "BusyToneDetection", "SwitchToPulseOnFifthAttempt", "BellOnFailToCommWhenArmed"};
  const char* const bits1161[] = {"CallBack", "AutomaticEventBufferTransmission", "HourlyTestTransmission",
                                  "Shabbat", "DialerOpFutureUse", "AlternateDial", "ForceDial0HangUpIfNoDialTone1",
                                  "ReportZoneRestore"};
  // One pass per bit fills five option bytes together, which gives 40 settings. Byte 1141 is left
  // out of the loop because the map names just its upper three bits; they follow below.
  for (int b = 0; b < 8; ++b) {
    v.push_back({std::string("Map_Halvard_") + bits1139[b], {1139}, 1u << b});
    v.push_back({std::string("Map_Halvard_") + bits1140[b], {1140}, 1u << b});
    v.push_back({std::string("Map_Halvard_") + bits1142[b], {1142}, 1u << b});
    v.push_back({std::string("Map_Halvard_") + bits1160[b], {1160}, 1u << b});
    v.push_back({std::string("Map_Halvard_") + bits1161[b], {1161}, 1u << b});
  }
  v.push_back({"Map_Halvard_DaylightSavingTimeEnabled", {1141}, 32});
  v.push_back({"Map_Halvard_PGM1UsedAsTwoWireSmoke", {1141}, 64});
  v.push_back({"Map_Halvard_NoBellCutoffOnFireAlarm", {1141}, 128});
  // Adds the 112 event-call bits at 2112 to 2125. That range falls entirely within the label of
  // zone 66, which starts at 1072 + 16 * 65 = 2112 and ends at 2127.
  for (int g = 0; g < 14; ++g)
    for (int b = 0; b < 8; ++b) v.push_back({EventCallName(g, b), {uint32_t(2112 + g)}, 1u << b});
  return v;
}

// Settings at fixed addresses inside the user records (3046 to 13045).
std::vector<TSetting> UserRecordVictims() {
  // Fields with the same address still need an entry each, because a collision is reported per
  // pair of names. Map_Timing01 and Map_Timing25 both stand at 3104, and a user field that touches
  // this byte collides with both. The fourth telephone format at 12396 is likewise listed beside
  // the first central number, which starts at the same byte.
  std::vector<TSetting> v = {
      {"Map_Timing01", {3104}, 255},
      {"Map_Timing25", {3104}, 255},
      {"Map_Halvard_EventsBaseAddress", {5555}, 255},
      {"Map_Halvard_EventsPtrAddress", {5555}, 255},
      {"Map_Halvard_ReportingCodes_DisarmingSpecial", {12200}, 255},
      {"Map_Halvard_ReportingCodes_SpecialAlarmCodes", {12210}, 255},
      {"Map_Halvard_ReportingCodes_SpecialTamperCodes", {12220}, 255},
      {"Map_Halvard_ReportingCodes_TroubleCodes", {12230}, 255},
      {"Map_Halvard_ReportingCodes_TroubleRestoreCodes", {12270}, 255},
      {"Map_Halvard_Panel_ID", {12330, 12331}, 255},
      {"Map_Halvard_PC_Password", {12332, 12333}, 255},
      {"Map_Halvard_Reporting_Format_Telephone_1", {12394}, 240},
      {"Map_Halvard_Reporting_Format_Telephone_2", {12394}, 15},
      {"Map_Halvard_Reporting_Format_Telephone_3", {12395}, 240},
      {"Map_Halvard_Reporting_Format_Telephone_4", {12396}, 15},
      {"Map_Halvard_PGM_Definition", {12975, 12977, 12979}, 240},
      {"Map_Halvard_PGM_Level", {12975, 12977, 12979}, 15},
      {"Map_Halvard_PGM_Selection", {12976, 12978, 12980}, 255},
  };
  // Consecutive single bytes again, from 3121 for number 18 to 3127 for number 24.
  for (int n = 18; n <= 24; ++n) v.push_back({Timing(n), {uint32_t(3121 + n - 18)}, 255});
  // Spells out a block as single addresses, since the coverage test works byte by byte: run(12378,
  // 2) gives 12378 and 12379.
  auto run = [](uint32_t from, uint32_t count) {
    std::vector<uint32_t> a;
    for (uint32_t i = 0; i < count; ++i) a.push_back(from + i);
    return a;
  };
  v.push_back({"Map_Halvard_PC_Phone_Number", run(12314, 16), 255});
  const char* const phones[] = {"First", "Second", "Third", "Fourth"};
  // The four numbers lie back to back, 16 bytes each, at 12396, 12412, 12428 and 12444.
  for (int k = 0; k < 4; ++k)
    v.push_back({std::string("Map_Halvard_") + phones[k] + "_Central_Phone_Number", run(12396 + 16 * k, 16), 255});
  // Account numbers count from 1 and take two bytes each, so number 8 is at 12378 + 14 = 12392 and
  // 12393.
  for (int k = 1; k <= 8; ++k)
    v.push_back({"Map_Halvard_Reporting_Account_Number_" + std::to_string(k), run(12378 + 2 * (k - 1), 2), 255});
  return v;
}

// The user record: ten bytes a user, counted from 3056 by the Comp names and
// one record earlier (3046, the installer) by the others.
struct TUserField {
  const char* Name;
  // Address of the first record as this name counts it. Because the bases differ by one record of
  // ten bytes, item n counted from 3046 is the same memory as item n - 1 counted from 3056.
  uint32_t Base;
  // Byte positions within the ten-byte record. A field with several offsets covers them again in
  // every record.
  std::vector<uint32_t> Offsets;
  uint32_t Mask;
};
// Both sets of names describe the same records, so a setting inside a record normally collides
// with a field from each set. They differ at offset 5: the names counted from 3046 split the byte
// into masks 240 and 15, while the two Comp names both take the whole byte. That makes the Comp
// pair aliases of each other, and the other two neighbours that do not overlap.
const TUserField kUserFields[] = {
    {"Map_Halvard_UsersCodes_UsersCodes", 3046, {0, 1, 2}, 255},
    {"Map_Halvard_UsersCodes_UsersOptions", 3046, {3}, 255},
    {"Map_Halvard_UsersCodes_UsersAssignment", 3046, {4}, 255},
    {"Map_Halvard_AccessLevel", 3046, {5}, 240},
    {"Map_Halvard_AccessSchedule", 3046, {5}, 15},
    {"Map_Halvard_UsersCodes_CardsOptions", 3046, {6}, 255},
    {"Map_Halvard_CardSerialNo1", 3046, {7}, 255},
    {"Map_Halvard_CardSerialNo2", 3046, {8, 9}, 255},
    {"Map_Halvard_CompUsersCodes_UsersCodes", 3056, {0, 1, 2}, 255},
    {"Map_Halvard_CompUsersCodes_UsersOptions", 3056, {3}, 255},
    {"Map_Halvard_CompUsersCodes_UsersAssignment", 3056, {4}, 255},
    {"Map_Halvard_CompAccessLevel", 3056, {5}, 255},
    {"Map_Halvard_CompAccessSchedule", 3056, {5}, 255},
    {"Map_Halvard_CompUsersCodes_CardsOptions", 3056, {6}, 255},
    {"Map_Halvard_CompCardSerialNo1", 3056, {7}, 255},
    {"Map_Halvard_CompCardSerialNo2", 3056, {8, 9}, 255},
};

// Tells whether some item of a user field touches the given bits of an address. The masks must
// have a bit in common, and the address must lie a whole number of records behind one of the
// field's bytes. For 12316 and the Comp user code, 12316 - 3056 - 0 = 9260 divides by ten and
// gives index 926, which is user 927.
bool UserFieldCovers(const TUserField& f, uint32_t address, uint32_t mask) {
  if ((f.Mask & mask) == 0 || address < f.Base) return false;
  for (uint32_t o : f.Offsets) {
    // The numbers are unsigned, so an address below the field's first byte must be skipped before
    // the subtraction, which would otherwise wrap to a huge distance.
    if (address < f.Base + o) continue;
    const uint32_t d = address - f.Base - o;
    // The index counts from 0, so 998 is the last of the 999 items. For a field based at 3046,
    // address 13036 gives index 999 and is not covered, though the Comp names still reach it as
    // user 999.
    if (d % 10 == 0 && d / 10 < 999) return true;
  }
  return false;
}

// {intruder, owner}
std::map<std::pair<std::string, std::string>, std::string> ExpectedCollisions() {
  // Builds the full list of collisions from the layout rules, without asking the map. The key is
  // the ordered pair of names and the value is the name that owns the bytes.
  std::map<std::pair<std::string, std::string>, std::string> expected;
  // Argument order matters: the repeated block comes first and the setting that keeps its bytes
  // second. Swapping them would leave the key unchanged but expect the wrong owner.
  auto add = [&](const std::string& intruder, const std::string& owner) {
    expected[Ordered(intruder, owner)] = owner;
  };
  // Zone labels (16 bytes at 1072 + 16 (n - 1), zones 1 to 96) and their first bytes.
  for (const TSetting& s : ZoneLabelVictims()) {
    // No address test is needed, because the full labels cover 1072 to 2607 without a gap and the
    // listed settings lie inside.
    add("Map_Halvard_FullZone_Labels", s.Name);
    // Map_Halvard_Zone_Labels has one byte per zone, so it meets a setting only at multiples of 16
    // from 1072. Map_Timing45 at 1088 is hit, being the first byte of zone 2's label, while
    // Map_Timing46 at 1089 is not.
    for (uint32_t a : s.Addresses)
      if ((a - 1072) % 16 == 0) add("Map_Halvard_Zone_Labels", s.Name);
  }
  // Zone reporting codes, four bytes a zone from 688: zones 85 to 96 run over the timers.
  const char* const codes[] = {"AlarmCodes", "AlarmRestoreCodes", "TamperTroubleCodes", "TamperTroubleRestoreCodes"};
  // Here k is the position of the code within the zone's four bytes, so code k of zone z stands at
  // 688 + k + 4 * (z - 1).
  for (int k = 0; k < 4; ++k) {
    const std::string name = std::string("Map_Halvard_ReportingCodes_") + codes[k];
    // HMap_Timing number t is at 1023 + t, and zone 85's codes start at 688 + 4 * 84 = 1024. Code
    // k therefore meets timer k + 1 first and every fourth one after that: the alarm codes hit 1,
    // 5, 9, 13 and 17, the tamper restore codes 4, 8, 12, 16 and 20. These are zones 85 to 89.
    for (int t = k + 1; t <= 20; t += 4) add(name, HTiming(t));
    // Zone 96 starts at 1068, an address at which the table has no timer, so the first code is
    // left out. The other three meet Map_Timing26, 27 and 28.
    if (k > 0) add(name, Timing(25 + k));  // zone 96's last three codes at 1069 to 1071
  }
  // Keyswitch disarming codes (2960, keyswitches 1 to 32) over the single codes at 2968 to 2975.
  for (const char* c : {"ColdStartCode", "TestReportCode", "BrevloadCallBackRequestCode", "FutureUse01Code",
                        "FutureUse02Code", "BrevloadAccessCode", "InstallerInCode", "InstallerOutCode"})
    add("Map_Halvard_ReportingCodes_DisarmingKeySw", std::string("Map_Halvard_ReportingCodes_") + c);
  // User records over the settings inside them.
  for (const TSetting& s : UserRecordVictims())
    for (const TUserField& f : kUserFields)
      for (uint32_t a : s.Addresses)
        if (UserFieldCovers(f, a, s.Mask)) add(f.Name, s.Name);
  return expected;
}

// Compares in both directions, so a collision that is not reported fails just as an unforeseen one
// does. A change to an address, a stride or a capacity in the map usually shows up here as a named
// pair.
TEST(TsMemoryMapOverlaps, CollisionsAreExactlyTheKnownOnes) {
  const auto expected = ExpectedCollisions();
  std::map<std::pair<std::string, std::string>, std::string> found;
  for (const TMapOverlap& o : TsMemoryMap().CheckOverlaps())
    if (o.Kind == TMapOverlapKind::Collision) found[Ordered(o.First, o.Second)] = o.Owner;
  for (const auto& [pair, owner] : expected) {
    const auto it = found.find(pair);
    if (it == found.end()) {
      ADD_FAILURE() << "missing collision " << pair.first << " / " << pair.second;
      // There is no entry whose owner could be compared, so the loop goes on to the next pair and
      // still reports further misses.
      continue;
    }
    EXPECT_EQ(it->second, owner) << pair.first << " / " << pair.second;
  }
  // The reverse pass names the pairs that the map reports beyond the expected ones, which the size
  // check alone could not identify.
  for (const auto& [pair, owner] : found)
    EXPECT_TRUE(expected.count(pair)) << "unexpected collision " << pair.first << " / " << pair.second;
  EXPECT_EQ(found.size(), expected.size());
}

// These pairs agree in addresses, masks and stride, so they are two names for one field. Equal
// addresses alone are not enough: Map_Halvard_UsersCodes_InstallerCodeLock and
// Map_Halvard_UsersCodes_UsersOptions both start at 3049 with mask 255, but their strides are 0
// and 10, and they are expected among the shared pairs instead.
TEST(TsMemoryMapOverlaps, AliasesAreTheListedOnes) {
  TPairSet aliases;
  for (const TMapOverlap& o : TsMemoryMap().CheckOverlaps())
    if (o.Kind == TMapOverlapKind::Alias) aliases.insert(Ordered(o.First, o.Second));
  const TPairSet expected = {
      Ordered("Map_Halvard_ZoneDoublingATZ", "Map_HalvardTs_ZoneDoublingATZ"),
      Ordered("Map_Halvard_Partitions_Enabled", "Map_Halvard_Option_Partition1"),
      Ordered("Map_Timing01", "Map_Timing25"),
      Ordered("Map_Halvard_EventsBaseAddress", "Map_Halvard_EventsPtrAddress"),
      Ordered("Map_Halvard_CompAccessLevel", "Map_Halvard_CompAccessSchedule"),
  };
  EXPECT_EQ(aliases, expected);
}

// Covers the third kind of overlap, in which two fields are different views of one setting. The
// test first checks that a reported pair belongs to one family, then tries some telling pairs, and
// at the end requires the exact set.
TEST(TsMemoryMapOverlaps, SharedBytesStayWithinOneSetting) {
  // The order counts: the loop further down takes families[1] and families[2] as the two option
  // bytes with their bits. A family inserted before them would make it build wrong pairs.
  const std::vector<std::set<std::string>> families = {
      {"Map_Halvard_FullZone_Labels", "Map_Halvard_Zone_Labels"},
      {"Map_Halvard_System_Options2", "Map_Halvard_MultipleAction", "Map_Halvard_UserCodeLength1",
       "Map_Halvard_UserCodeLength2", "Map_Halvard_PowerSaveMode", "Map_Halvard_BypassNotDisplayedArmed",
       "Map_Halvard_FutureUse", "Map_Halvard_EOLResistorOnHardWireZones", "Map_Halvard_ZoneDoublingATZ",
       "Map_HalvardTs_ZoneDoublingATZ"},
      {"Map_Halvard_Access_Options", "Map_Halvard_EnableAccessMode", "Map_Halvard_LogRequestForExitInEventBuffer",
       "Map_Halvard_LogDoorLeftOpenRestore", "Map_Halvard_LogDoorForcedRestore", "Map_Halvard_AlarmOnDoorForced",
       "Map_Halvard_SkipExitDelayWhenArmingWithCard", "Map_Halvard_FutureUse04",
       "Map_Halvard_OnTimerLossOnlyMasters"},
      {"Map_Halvard_FullUsersCodes_Labels", "Map_Halvard_UsersCodes_Labels",
       "Map_HLVTs_KLX_UsersCodes_001_256_Labels", "Map_HLVTs_KLX_UsersCodes_257_999_Labels"},
      {"Map_Halvard_AccessSchedules", "Map_Halvard_AccessSchedulesForPrinting"},
      {"Map_Halvard_Reporting_Format_Telephone_4", "Map_Halvard_First_Central_Phone_Number"},
  };
  // The user record forms one more family, kept apart because its names come from kUserFields. The
  // two installer names are added by hand, as they read record 3046 without repeating.
  std::set<std::string> users = {"Map_Halvard_UsersCodes_InstallerCode", "Map_Halvard_UsersCodes_InstallerCodeLock"};
  for (const TUserField& f : kUserFields) users.insert(f.Name);
  auto sameFamily = [&](const std::string& a, const std::string& b) {
    if (users.count(a) && users.count(b)) return true;
    for (const auto& f : families)
      if (f.count(a) && f.count(b)) return true;
    return false;
  };
  TPairSet shared;
  for (const TMapOverlap& o : TsMemoryMap().CheckOverlaps())
    if (o.Kind == TMapOverlapKind::Shared) {
      EXPECT_TRUE(sameFamily(o.First, o.Second)) << o.First << " / " << o.Second;
      // A shared pair has no owner, because neither field is an intruder in the other's bytes.
      // This separates it from a collision, which does name one.
      EXPECT_TRUE(o.Owner.empty());
      shared.insert(Ordered(o.First, o.Second));
    }
  // A byte and each of its bits; a field and its first bytes; one record read from two starts.
  for (const char* bit : {"Map_Halvard_MultipleAction", "Map_Halvard_ZoneDoublingATZ", "Map_HalvardTs_ZoneDoublingATZ"})
    EXPECT_TRUE(shared.count(Ordered("Map_Halvard_System_Options2", bit))) << bit;
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_Access_Options", "Map_Halvard_OnTimerLossOnlyMasters")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_FullZone_Labels", "Map_Halvard_Zone_Labels")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_AccessSchedules", "Map_Halvard_AccessSchedulesForPrinting")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_Reporting_Format_Telephone_4", "Map_Halvard_First_Central_Phone_Number")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_UsersCodes_UsersCodes", "Map_Halvard_CompUsersCodes_UsersCodes")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_UsersCodes_InstallerCode", "Map_Halvard_UsersCodes_UsersCodes")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_AccessLevel", "Map_Halvard_CompAccessLevel")));
  EXPECT_TRUE(shared.count(Ordered("Map_Halvard_FullUsersCodes_Labels", "Map_HLVTs_KLX_UsersCodes_257_999_Labels")));
  // Exactly these: each byte with its bits, the label views, the two schedule
  // views, the fourth format with the first central number, and the user
  // record fields that meet in one byte.
  TPairSet expected = {
      Ordered("Map_Halvard_FullZone_Labels", "Map_Halvard_Zone_Labels"),
      Ordered("Map_Halvard_FullUsersCodes_Labels", "Map_Halvard_UsersCodes_Labels"),
      Ordered("Map_Halvard_FullUsersCodes_Labels", "Map_HLVTs_KLX_UsersCodes_001_256_Labels"),
      Ordered("Map_Halvard_FullUsersCodes_Labels", "Map_HLVTs_KLX_UsersCodes_257_999_Labels"),
      Ordered("Map_Halvard_UsersCodes_Labels", "Map_HLVTs_KLX_UsersCodes_257_999_Labels"),  // 20880 = 15810 + 507 * 10
      Ordered("Map_Halvard_AccessSchedules", "Map_Halvard_AccessSchedulesForPrinting"),
      Ordered("Map_Halvard_Reporting_Format_Telephone_4", "Map_Halvard_First_Central_Phone_Number"),
      Ordered("Map_Halvard_UsersCodes_InstallerCode", "Map_Halvard_UsersCodes_UsersCodes"),
      Ordered("Map_Halvard_UsersCodes_InstallerCodeLock", "Map_Halvard_UsersCodes_UsersOptions"),
  };
  // Adds the pairs of a whole byte with its bits, but no pairs of two bits, since bits with
  // different masks do not meet. The two ZoneDoublingATZ names have the same bit, and their pair
  // is expected as an alias, while each of them still shares with the byte.
  for (const auto& family : {families[1], families[2]}) {
    const std::string byte = family.count("Map_Halvard_System_Options2") ? "Map_Halvard_System_Options2"
                                                                          : "Map_Halvard_Access_Options";
    for (const std::string& bit : family)
      if (bit != byte) expected.insert(Ordered(byte, bit));
  }
  for (const TUserField& f : kUserFields)
    for (const TUserField& g : kUserFields) {
      // Keeps one order of each pair and drops a field paired with itself, so the search below
      // runs once per combination.
      if (std::string(f.Name) >= g.Name) continue;
      bool meet = false;
      // Walks through the bytes of f in each of its 999 records and asks whether g covers one of
      // them with a common mask bit. From base 3046, record 0 lies below the Comp fields and finds
      // none of them, while record 1 at 3056 is their first item. AccessLevel and AccessSchedule
      // do not meet in any record, because 240 and 15 have no bit in common.
      for (uint32_t k = 0; k < 999 && !meet; ++k)
        for (uint32_t o : f.Offsets) meet = meet || UserFieldCovers(g, f.Base + 10 * k + o, f.Mask);
      // The two CompAccess names do meet, but as full aliases, so they must not be expected here
      // as well. A find position of 0 means that the name starts with the given text.
      const bool alias = std::string(f.Name).rfind("Map_Halvard_CompAccess", 0) == 0 &&
                         std::string(g.Name).rfind("Map_Halvard_CompAccess", 0) == 0;
      if (meet && !alias) expected.insert(Ordered(f.Name, g.Name));
    }
  // Equality also proves what is absent. The KLX labels for users 1 to 256 and
  // Map_Halvard_UsersCodes_Labels both step by ten but start at 15943 and 15810. The distance of
  // 133 is no multiple of ten, so these single bytes do not meet and the pair is not in the set.
  EXPECT_EQ(shared, expected);
  // Bits of one byte never overlap each other, nor nibble fields of one byte.
  EXPECT_FALSE(shared.count(Ordered("Map_Halvard_MultipleAction", "Map_Halvard_UserCodeLength1")));
  EXPECT_FALSE(shared.count(Ordered("Map_Halvard_AccessLevel", "Map_Halvard_AccessSchedule")));
}

// Looks at the details of an overlap: Address is the lowest byte that both fields cover, and Bytes
// counts the common bytes over all items, even when they are not adjacent.
TEST(TsMemoryMapOverlaps, FirstSharedAddressAndSize) {
  std::map<std::pair<std::string, std::string>, TMapOverlap> all;
  for (const TMapOverlap& o : TsMemoryMap().CheckOverlaps()) all[Ordered(o.First, o.Second)] = o;
  const TMapOverlap& label = all.at(Ordered("Map_Halvard_FullZone_Labels", "Map_Timing63"));
  // Map_Timing63 fills 1106 and 1107, both inside zone 3's label at 1104 to 1119, so the overlap
  // starts with the timer and not with the label.
  EXPECT_EQ(label.Address, 1106u);
  EXPECT_EQ(label.Bytes, 2);
  const TMapOverlap& phone = all.at(Ordered("Map_Halvard_CompUsersCodes_UsersCodes", "Map_Halvard_PC_Phone_Number"));
  // Users 927 and 928 carry their codes at 12316-12318 and 12326-12328.
  EXPECT_EQ(phone.Address, 12316u);
  // Two users with three code bytes each. The telephone number runs from 12314 to 12329, so user
  // 926 at 12306 ends before it and user 929 at 12336 starts after it.
  EXPECT_EQ(phone.Bytes, 6);
  const TMapOverlap& cold = all.at(Ordered("Map_Halvard_ReportingCodes_DisarmingKeySw", "Map_Halvard_ReportingCodes_ColdStartCode"));
  // Keyswitch 9 is at 2960 + 8 = 2968. Both fields are one byte wide, so a single byte is common.
  EXPECT_EQ(cold.Address, 2968u);
  EXPECT_EQ(cold.Bytes, 1);
}

// ---- Write refusal ---------------------------------------------------------

bool Refused(const char* name, int32_t first, int32_t last) {
  const TTsMemoryMap& map = TsMemoryMap();
  return map.WriteRefused(map.Find(name)->Parsed, first, last);
}

// The decision is made per item and not per field, so a block with collisions stays writable
// wherever its items are clear of foreign settings. The setting that owns the bytes is not
// refused, although it is part of the same collision.
TEST(TsMemoryMapWrites, BlocksMayNotWriteIntoOwnedSettings) {
  struct Case {
    const char* Name;
    int32_t Item;
    bool Refused;
  };
  // Many cases sit on both sides of an edge, so an item number that is one off shows up. Zone 65's
  // label ends at 2111 and is free, zone 66's starts at 2112 on the event-call bits. Disarming
  // keyswitches 9 to 16 are 2968 to 2975, with 8 and 17 just outside. Card serial 992 covers 12974
  // and 12975, so its second byte alone is enough for a refusal.
  const Case cases[] = {
      {"Map_Halvard_FullZone_Labels", 1, true},    // over Map_Timing29 to 44
      {"Map_Halvard_FullZone_Labels", 5, true},    // over Map_Timing68 to 70 and the option bits
      {"Map_Halvard_FullZone_Labels", 6, true},    // over the dialer bits
      {"Map_Halvard_FullZone_Labels", 7, false},
      {"Map_Halvard_FullZone_Labels", 65, false},
      {"Map_Halvard_FullZone_Labels", 66, true},   // over the event-call bits
      {"Map_Halvard_FullZone_Labels", 67, false},
      {"Map_Halvard_FullZone_Labels", 96, false},
      {"Map_Halvard_ReportingCodes_AlarmCodes", 84, false},
      {"Map_Halvard_ReportingCodes_AlarmCodes", 85, true},  // HMap_Timing01
      {"Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes", 96, true},  // Map_Timing28
      {"Map_Halvard_ReportingCodes_DisarmingKeySw", 8, false},
      {"Map_Halvard_ReportingCodes_DisarmingKeySw", 9, true},
      {"Map_Halvard_ReportingCodes_DisarmingKeySw", 16, true},
      {"Map_Halvard_ReportingCodes_DisarmingKeySw", 17, false},
      {"Map_Halvard_CompCardSerialNo2", 4, false},
      {"Map_Halvard_CompCardSerialNo2", 5, true},  // 3104: Map_Timing01
      {"Map_Halvard_CompUsersCodes_UsersCodes", 5, false},
      {"Map_Halvard_CompUsersCodes_UsersCodes", 926, false},
      {"Map_Halvard_CompUsersCodes_UsersCodes", 927, true},  // the PC telephone number
      {"Map_Halvard_CompCardSerialNo2", 992, true},          // 12975: PGM definition and level
      {"Map_Halvard_CompUsersCodes_UsersCodes", 999, false},
      // The owners write freely.
      {"Map_Timing29", 1, false},
      {"Map_Timing01", 1, false},
      {"HMap_Timing01", 1, false},
      {"Map_Halvard_ReportingCodes_ColdStartCode", 1, false},
      {"Map_Halvard_PGM_Definition", 1, false},
      {"Map_Halvard_PC_Phone_Number", 1, false},
      {"Map_Halvard_EvCal_P1ADCallTelephone1", 1, false},
      // Views of one setting never stop each other.
      {"Map_Halvard_System_Options2", 1, false},
      {"Map_Halvard_MultipleAction", 1, false},
      {"Map_Halvard_UsersCodes_UsersCodes", 2, false},
      {"Map_Halvard_Reporting_Format_Telephone_4", 1, false},
      {"Map_Halvard_First_Central_Phone_Number", 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Refused(c.Name, c.Item, c.Item), c.Refused) << c.Name << " item " << c.Item;
}

TEST(TsMemoryMapWrites, RangesAndOtherDescriptors) {
  // One refused item is enough to refuse the whole range, here for instance zone 1 over
  // Map_Timing29.
  EXPECT_TRUE(Refused("Map_Halvard_FullZone_Labels", 1, 96));
  // The longest free stretch between the refused zones 6 and 66. It shows that the range is judged
  // by its own items and not by the field as a whole.
  EXPECT_FALSE(Refused("Map_Halvard_FullZone_Labels", 7, 65));
  EXPECT_FALSE(Refused("Map_Halvard_Zone_SerialNo", 1, 96));
  EXPECT_FALSE(Refused("Map_Halvard_Partition_Labels", 1, 8));
  // A descriptor that is no field of the map is not the map's to refuse.
  EXPECT_FALSE(TsMemoryMap().WriteRefused(ParseDescriptor("001 001 1072 255").Value, 1, 1));
  // A field is found by its numbers, whatever their written form.
  EXPECT_TRUE(TsMemoryMap().WriteRefused(ParseDescriptor("1 1 2960 255").Value, 9, 9));
}

}  // namespace
}  // namespace kestrel
