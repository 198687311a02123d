#include "kestrel/panelmodels/tsmemorymap.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "kestrel/panelmodels/panelutils.h"
#include "platform/sysutils.h"

namespace kestrel {

int32_t MapItemCapacity(TMapItemKind kind) {
  switch (kind) {
    case TMapItemKind::Single: return 1;
    case TMapItemKind::Zones: return 96;
    case TMapItemKind::Keyswitches: return 32;
    case TMapItemKind::PGMs: return 3;
    case TMapItemKind::Doors: return 32;
    case TMapItemKind::Users: return 999;
    case TMapItemKind::Partitions: return 8;
    case TMapItemKind::AccessLevels: return 15;
    case TMapItemKind::Months: return 12;
    case TMapItemKind::ReportingUsers: return 99;
    case TMapItemKind::SpecialReportCodes: return 99;
    case TMapItemKind::KlxUsers001To256: return 256;
    case TMapItemKind::KlxUsers257To999: return 743;
    case TMapItemKind::KlxZonesEx: return 96;
    case TMapItemKind::KlxModules: return 254;
    case TMapItemKind::KlxInputs: return 16;
    case TMapItemKind::KlxRemoteButtons: return 64;
  }
  return 1;
}

namespace {

constexpr TMapItemKind kSingle = TMapItemKind::Single;
constexpr TMapItemKind kZones = TMapItemKind::Zones;
constexpr TMapItemKind kKeyswitches = TMapItemKind::Keyswitches;
constexpr TMapItemKind kPGMs = TMapItemKind::PGMs;
constexpr TMapItemKind kDoors = TMapItemKind::Doors;
constexpr TMapItemKind kUsers = TMapItemKind::Users;
constexpr TMapItemKind kPartitions = TMapItemKind::Partitions;
constexpr TMapItemKind kAccessLevels = TMapItemKind::AccessLevels;
constexpr TMapItemKind kMonths = TMapItemKind::Months;
constexpr TMapItemKind kReportingUsers = TMapItemKind::ReportingUsers;
constexpr TMapItemKind kSpecialReportCodes = TMapItemKind::SpecialReportCodes;
constexpr TMapItemKind kKlxUsers001To256 = TMapItemKind::KlxUsers001To256;
constexpr TMapItemKind kKlxUsers257To999 = TMapItemKind::KlxUsers257To999;

struct TTsRow {
  const char* Name;
  const char* Descriptor;
  TMapItemKind Kind;
};

// The event-call bits (one byte per group from 2112 on) are added by rule below.
constexpr TTsRow kRows[] = {
    // Zones
    {"Map_Halvard_Zone_SerialNo", "004 005 0016 255 0017 255 0018 255 0019 255", kZones},
    {"Map_Halvard_Zone_InputNo", "001 005 0020 255", kZones},
    {"Map_Halvard_Zone_Definitions", "001 002 0496 240", kZones},
    {"Map_Halvard_Zone_Assignments", "001 002 0496 015", kZones},
    {"Map_Halvard_Zone_Options", "001 002 0497 207", kZones},
    {"Map_Halvard_CbxZone_Options", "001 002 0497 048", kZones},
    {"Map_Halvard_FullZone_Labels",
     "016 016 1072 255 1073 255 1074 255 1075 255 1076 255 1077 255 "
     "1078 255 1079 255 1080 255 1081 255 1082 255 1083 255 1084 255 1085 255 "
     "1086 255 1087 255",
     kZones},
    {"Map_Halvard_Zone_Labels", "001 016 1072 255", kZones},
    // Keyswitches
    {"Map_Halvard_Keyswitch_Definitions", "001 002 02864 240", kKeyswitches},
    {"Map_Halvard_Keyswitch_Assignments", "001 002 02864 015", kKeyswitches},
    {"Map_Halvard_Keyswitch_Options", "001 002 02865 031", kKeyswitches},
    {"Map_Halvard_CbxKeyswitch_Options", "001 002 02865 224", kKeyswitches},
    {"Map_Halvard_Keyswitch_SerialNo", "004 005 02704 255 02705 255 02706 255 02707 255", kKeyswitches},
    {"Map_Halvard_Keyswitch_InputNo", "001 005 02708 255", kKeyswitches},
    // PGM outputs
    {"Map_Halvard_PGM_Definition", "001 002 12975 240", kPGMs},
    {"Map_Halvard_PGM_Level", "001 002 12975 015", kPGMs},
    {"Map_Halvard_PGM_Selection", "001 002 12976 255", kPGMs},
    {"Map_Halvard_PGM1Activation_Event", "001 010 2992 255", kPGMs},
    {"Map_Halvard_PGM1Activation_Offset", "001 010 2993 255", kPGMs},
    {"Map_Halvard_PGM1Activation_Start", "001 010 2994 255", kPGMs},
    {"Map_Halvard_PGM1Activation_End", "001 010 2995 255", kPGMs},
    {"Map_Halvard_PGM1DeActivation_Event", "001 010 2996 255", kPGMs},
    {"Map_Halvard_PGM1DeActivation_Offset", "001 010 2997 255", kPGMs},
    {"Map_Halvard_PGM1DeActivation_Start", "001 010 2998 255", kPGMs},
    {"Map_Halvard_PGM1DeActivation_End", "001 010 2999 255", kPGMs},
    {"Map_Halvard_PGM1Activation_Delay", "001 010 3000 255", kPGMs},
    {"Map_Halvard_PGM1_Options", "001 010 3001 255", kPGMs},
    // Doors and access control
    {"Map_Halvard_Door_SerialNo", "004 004 13244 255 13245 255 13246 255 13247 255", kDoors},
    {"Map_Halvard_Keypad_SerialNo", "004 004 14376 255 14377 255 14378 255 14379 255", kDoors},
    {"Map_Halvard_AccessLevels", "004 004 14268 255 14269 255 14270 255 14271 255", kAccessLevels},
    {"Map_Halvard_AccessHolidays", "004 004 14328 255 14329 255 14330 255 14331 255", kMonths},
    {"Map_Halvard_AccessSchedules", "001 010 13916 255", kDoors},
    {"Map_Halvard_AccessDoorMode", "001 001 13372 255", kDoors},
    {"Map_Halvard_AccessDoor_Labels",
     "016 016 13404 255 13405 255 13406 255 13407 255 13408 255 13409 255 "
     "13410 255 13411 255 13412 255 13413 255 13414 255 13415 255 13416 255 13417 255 "
     "13418 255 13419 255",
     kDoors},
    {"Map_Halvard_AccessSchedulesForPrinting",
     "010 010 13916 255 13917 255 13918 255 13919 255 13920 255 13921 255 "
     "13922 255 13923 255 13924 255 13925 255",
     kDoors},
    {"Map_HalvardScheduleLink", "001 001 14236 255", kDoors},
    // Users
    {"Map_Halvard_UsersCodes_InstallerCode", "003 000 3046 255 3047 255 3048 255", kSingle},
    {"Map_Halvard_UsersCodes_InstallerCodeLock", "001 000 3049 255", kSingle},
    {"Map_Halvard_UsersCodes_UsersCodes", "003 010 3046 255 3047 255 3048 255", kUsers},
    {"Map_Halvard_UsersCodes_UsersOptions", "001 010 3049 255", kUsers},
    {"Map_Halvard_UsersCodes_UsersAssignment", "001 010 3050 255", kUsers},
    {"Map_Halvard_CompUsersCodes_UsersCodes", "003 010 3056 255 3057 255 3058 255", kUsers},
    {"Map_Halvard_CompUsersCodes_UsersOptions", "001 010 3059 255", kUsers},
    {"Map_Halvard_CompUsersCodes_UsersAssignment", "001 010 3060 255", kUsers},
    {"Map_Halvard_CompUsersCodes_CardsOptions", "001 010 3062 255", kUsers},
    {"Map_Halvard_CompAccessLevel", "001 010 3061 255", kUsers},
    {"Map_Halvard_CompAccessSchedule", "001 010 3061 255", kUsers},
    {"Map_Halvard_CompCardSerialNo1", "001 010 3063 255", kUsers},
    {"Map_Halvard_CompCardSerialNo2", "002 010 3064 255 3065 255", kUsers},
    {"Map_Halvard_UsersCodes_CardsOptions", "001 010 3052 255", kUsers},
    {"Map_Halvard_AccessLevel", "001 010 3051 240", kUsers},
    {"Map_Halvard_AccessSchedule", "001 010 3051 015", kUsers},
    {"Map_Halvard_CardSerialNo1", "001 010 3053 255", kUsers},
    {"Map_Halvard_CardSerialNo2", "002 010 3054 255 3055 255", kUsers},
    {"Map_Halvard_UsersCodes_Labels", "001 010 15810 255", kUsers},
    {"Map_HLVTs_KLX_UsersCodes_001_256_Labels", "001 010 15943 255", kKlxUsers001To256},
    {"Map_HLVTs_KLX_UsersCodes_257_999_Labels", "001 010 20880 255", kKlxUsers257To999},
    {"Map_Halvard_FullUsersCodes_Labels",
     "016 016 15810 255 15811 255 15812 255 15813 255 15814 255 15815 255 "
     "15816 255 15817 255 15818 255 15819 255 15820 255 15821 255 15822 255 15823 255 "
     "15824 255 15825 255",
     kUsers},
    // Partitions
    {"Map_Halvard_Partition_Labels",
     "016 064 15166 255 15167 255 15168 255 15169 255 15170 255 15171 255 "
     "15172 255 15173 255 15174 255 15175 255 15176 255 15177 255 15178 255 15179 255 "
     "15180 255 15181 255",
     kPartitions},
    {"Map_Halvard_Partition_AutoArmOnTime", "002 064 15182 255 15183 255", kPartitions},
    {"Map_Halvard_Partition_AutoArmSchedule",
     "010 064 15184 255 15185 255 15186 255 15187 255 15188 255 15189 255 "
     "15190 255 15191 255 15192 255 15193 255",
     kPartitions},
    {"Map_Halvard_Partition_AutoDisarmSchedule",
     "010 064 15194 255 15195 255 15196 255 15197 255 15198 255 15199 255 "
     "15200 255 15201 255 15202 255 15203 255",
     kPartitions},
    {"Map_Halvard_Partition_ScheduleTolerance", "001 64 15204 255", kPartitions},
    {"Map_Halvard_Partition_InvalidCodeBeforeLockout", "001 64 15205 255", kPartitions},
    {"Map_Halvard_Partition_KeypadLockoutDuration", "001 64 15206 255", kPartitions},
    {"Map_Halvard_Partition_NoMouvement", "001 64 15207 255", kPartitions},
    {"Map_Halvard_Partition_ExitDelay", "001 64 15208 255", kPartitions},
    {"Map_Halvard_Partition_RecentClosingDelay", "001 64 15209 255", kPartitions},
    {"Map_Halvard_Partition_SentraZoneDelay", "001 64 15210 255", kPartitions},
    {"Map_Halvard_Partition_EntryDelay1", "001 64 15211 255", kPartitions},
    {"Map_Halvard_Partition_EntryDelay2", "001 64 15212 255", kPartitions},
    {"Map_Halvard_Partition_BellCutOffTime", "001 64 15213 255", kPartitions},
    {"Map_Halvard_Partition_AutoZoneShutdown", "001 64 15214 255", kPartitions},
    {"Map_Halvard_Partition_MaxZoneBypassable", "001 64 15215 255", kPartitions},
    {"Map_Halvard_Partition_RecycleDelay", "001 64 15216 255", kPartitions},
    {"Map_Halvard_Partition_NumberOfRecycle", "001 64 15217 255", kPartitions},
    {"Map_Halvard_Partition_PoliceCodeDelay", "001 64 15218 255", kPartitions},
    {"Map_Halvard_Partitions_Options", "001 064 15221 255", kPartitions},
    {"Map_Halvard_Partitions_ArmDisarmOptions", "001 064 15222 255", kPartitions},
    {"Map_Halvard_Partitions_PanicAlarmOptions", "001 064 15223 255", kPartitions},
    {"Map_Halvard_Partitions_BellSquawkOptions", "001 064 15224 255", kPartitions},
    {"Map_Halvard_Partitions_OneTouchOptions", "001 064 15225 255", kPartitions},
    {"Map_Halvard_Partitions_DisarmEventCall", "001 064 15227 255", kPartitions},
    {"Map_Halvard_Partitions_AlarmRestore", "001 064 15228 255", kPartitions},
    {"Map_Halvard_Partitions_TamperRestore", "001 064 15229 255", kPartitions},
    // System option bytes
    {"Map_Halvard_Partitions_Enabled", "001 001 15056 255", kSingle},
    {"Map_Halvard_System_Options1", "001 001 15055 255", kSingle},
    {"Map_Halvard_Option_Partition1", "001 001 15056 255", kSingle},
    {"Map_Halvard_Option_Partition2", "001 001 15057 255", kSingle},
    {"Map_Halvard_System_Options2", "001 001 15058 255", kSingle},
    {"Map_Halvard_System_Options3", "001 001 15059 255", kSingle},
    {"Map_Halvard_Restrict_Options", "001 001 15060 255", kSingle},
    {"Map_Halvard_Dialer_Options1", "001 001 15061 255", kSingle},
    {"Map_Halvard_Dialer_Options2", "001 001 15062 255", kSingle},
    {"Map_Halvard_Access_Options", "001 001 15063 255", kSingle},
    // System option bits
    {"Map_Halvard_Partition1_Enabled", "001 001 1139 001", kSingle},
    {"Map_Halvard_Partition2_Enabled", "001 001 1139 002", kSingle},
    {"Map_Halvard_Partition3_Enabled", "001 001 1139 004", kSingle},
    {"Map_Halvard_Partition4_Enabled", "001 001 1139 008", kSingle},
    {"Map_Halvard_OnBoardBellAlarmPartition1Enabled", "001 001 1139 016", kSingle},
    {"Map_Halvard_OnBoardBellAlarmPartition2Enabled", "001 001 1139 032", kSingle},
    {"Map_Halvard_OnBoardBellAlarmPartition3Enabled", "001 001 1139 064", kSingle},
    {"Map_Halvard_OnBoardBellAlarmPartition4Enabled", "001 001 1139 128", kSingle},
    {"Map_Halvard_Partition1AccessModeEnabled", "001 001 1140 001", kSingle},
    {"Map_Halvard_Partition2AccessModeEnabled", "001 001 1140 002", kSingle},
    {"Map_Halvard_Partition3AccessModeEnabled", "001 001 1140 004", kSingle},
    {"Map_Halvard_Partition4AccessModeEnabled", "001 001 1140 008", kSingle},
    {"Map_Halvard_TamperRecognitionOption1", "001 001 1140 016", kSingle},
    {"Map_Halvard_TamperRecognitionOption2", "001 001 1140 032", kSingle},
    {"Map_Halvard_TamperBypassOptions", "001 001 1140 064", kSingle},
    {"Map_Halvard_ArmInhibitOnTamperTrouble", "001 001 1140 128", kSingle},
    {"Map_Halvard_DaylightSavingTimeEnabled", "001 001 1141 032", kSingle},
    {"Map_Halvard_PGM1UsedAsTwoWireSmoke", "001 001 1141 064", kSingle},
    {"Map_Halvard_NoBellCutoffOnFireAlarm", "001 001 1141 128", kSingle},
    {"Map_Halvard_PGM1Time", "001 001 1142 001", kSingle},
    {"Map_Halvard_PGM2Time", "001 001 1142 002", kSingle},
    {"Map_Halvard_PGM3Time", "001 001 1142 004", kSingle},
    {"Map_Halvard_PGM4Time", "001 001 1142 008", kSingle},
    {"Map_Halvard_PGM5Time", "001 001 1142 016", kSingle},
    {"Map_Halvard_OnBatteryChargingCurrent700", "001 001 1142 032", kSingle},
    {"Map_Halvard_ACFailureNotDisplayedAsTrouble", "001 001 1142 064", kSingle},
    {"Map_Halvard_ArmInhibitOnBatteryFailure", "001 001 1142 128", kSingle},
    {"Map_Halvard_MultipleAction", "001 001 15058 001", kSingle},
    {"Map_Halvard_UserCodeLength1", "001 001 15058 002", kSingle},
    {"Map_Halvard_UserCodeLength2", "001 001 15058 004", kSingle},
    {"Map_Halvard_PowerSaveMode", "001 001 15058 008", kSingle},
    {"Map_Halvard_BypassNotDisplayedArmed", "001 001 15058 016", kSingle},
    {"Map_Halvard_FutureUse", "001 001 15058 032", kSingle},
    {"Map_Halvard_EOLResistorOnHardWireZones", "001 001 15058 064", kSingle},
    {"Map_Halvard_ZoneDoublingATZ", "001 001 15058 128", kSingle},
    {"Map_HalvardTs_ZoneDoublingATZ", "001 001 15058 128", kSingle},
    {"Map_Halvard_EventsBaseAddress", "001 001 5555 255", kSingle},
    {"Map_Halvard_EventsPtrAddress", "001 001 5555 255", kSingle},
    // Access option bits
    {"Map_Halvard_EnableAccessMode", "001 001 15063 001", kSingle},
    {"Map_Halvard_LogRequestForExitInEventBuffer", "001 001 15063 002", kSingle},
    {"Map_Halvard_LogDoorLeftOpenRestore", "001 001 15063 004", kSingle},
    {"Map_Halvard_LogDoorForcedRestore", "001 001 15063 008", kSingle},
    {"Map_Halvard_AlarmOnDoorForced", "001 001 15063 016", kSingle},
    {"Map_Halvard_SkipExitDelayWhenArmingWithCard", "001 001 15063 032", kSingle},
    {"Map_Halvard_FutureUse04", "001 001 15063 064", kSingle},
    {"Map_Halvard_OnTimerLossOnlyMasters", "001 001 15063 128", kSingle},
    // Dialer option bits
    {"Map_Halvard_TLMOption1", "001 001 1160 001", kSingle},
    {"Map_Halvard_TLMOption2", "001 001 1160 002", kSingle},
    {"Map_Halvard_Reporting", "001 001 1160 004", kSingle},
    {"Map_Halvard_ToneDialing", "001 001 1160 008", kSingle},
    {"Map_Halvard_PulseRatio", "001 001 1160 016", kSingle},
    {"Map_Halvard_BusyToneDetection", "001 001 1160 032", kSingle},
    {"Map_Halvard_SwitchToPulseOnFifthAttempt", "001 001 1160 064", kSingle},
    {"Map_Halvard_BellOnFailToCommWhenArmed", "001 001 1160 128", kSingle},
    {"Map_Halvard_CallBack", "001 001 1161 001", kSingle},
    {"Map_Halvard_AutomaticEventBufferTransmission", "001 001 1161 002", kSingle},
    {"Map_Halvard_HourlyTestTransmission", "001 001 1161 004", kSingle},
    {"Map_Halvard_Shabbat", "001 001 1161 008", kSingle},
    {"Map_Halvard_DialerOpFutureUse", "001 001 1161 016", kSingle},
    {"Map_Halvard_AlternateDial", "001 001 1161 032", kSingle},
    {"Map_Halvard_ForceDial0HangUpIfNoDialTone1", "001 001 1161 064", kSingle},
    {"Map_Halvard_ReportZoneRestore", "001 001 1161 128", kSingle},
    // Telephone numbers, reporting formats, account numbers, panel identifier and PC password
    {"Map_Halvard_PC_Phone_Number",
     "016 000 12314 255 12315 255 12316 255 12317 255 12318 255 12319 255 "
     "12320 255 12321 255 12322 255 12323 255 12324 255 12325 255 12326 255 12327 255 "
     "12328 255 12329 255",
     kSingle},
    {"Map_Halvard_First_Central_Phone_Number",
     "016 000 12396 255 12397 255 12398 255 12399 255 12400 255 12401 255 "
     "12402 255 12403 255 12404 255 12405 255 12406 255 12407 255 12408 255 12409 255 "
     "12410 255 12411 255",
     kSingle},
    {"Map_Halvard_Second_Central_Phone_Number",
     "016 000 12412 255 12413 255 12414 255 12415 255 12416 255 12417 255 "
     "12418 255 12419 255 12420 255 12421 255 12422 255 12423 255 12424 255 12425 255 "
     "12426 255 12427 255",
     kSingle},
    {"Map_Halvard_Third_Central_Phone_Number",
     "016 000 12428 255 12429 255 12430 255 12431 255 12432 255 12433 255 "
     "12434 255 12435 255 12436 255 12437 255 12438 255 12439 255 12440 255 12441 255 "
     "12442 255 12443 255",
     kSingle},
    {"Map_Halvard_Fourth_Central_Phone_Number",
     "016 000 12444 255 12445 255 12446 255 12447 255 12448 255 12449 255 "
     "12450 255 12451 255 12452 255 12453 255 12454 255 12455 255 12456 255 12457 255 "
     "12458 255 12459 255",
     kSingle},
    {"Map_Halvard_Reporting_Format_Telephone_1", "001 000 12394 240", kSingle},
    {"Map_Halvard_Reporting_Format_Telephone_2", "001 000 12394 015", kSingle},
    {"Map_Halvard_Reporting_Format_Telephone_3", "001 000 12395 240", kSingle},
    {"Map_Halvard_Reporting_Format_Telephone_4", "001 000 12396 015", kSingle},
    {"Map_Halvard_Reporting_Account_Number_1", "002 000 12378 255 12379 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_2", "002 000 12380 255 12381 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_3", "002 000 12382 255 12383 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_4", "002 000 12384 255 12385 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_5", "002 000 12386 255 12387 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_6", "002 000 12388 255 12389 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_7", "002 000 12390 255 12391 255", kSingle},
    {"Map_Halvard_Reporting_Account_Number_8", "002 000 12392 255 12393 255", kSingle},
    {"Map_Halvard_Panel_ID", "002 000 12330 255 12331 255", kSingle},
    {"Map_Halvard_PC_Password", "002 000 12332 255 12333 255", kSingle},
    // Reporting codes
    {"Map_Halvard_ReportingCodes_ArmingCodes", "001 001 13046 255", kReportingUsers},
    {"Map_Halvard_ReportingCodes_DisarmingCodes", "001 001 13145 255", kReportingUsers},
    {"Map_Halvard_ReportingCodes_AlarmCodes", "001 004 0688 255", kZones},
    {"Map_Halvard_ReportingCodes_AlarmRestoreCodes", "001 004 0689 255", kZones},
    {"Map_Halvard_ReportingCodes_SpecialAlarmCodes", "001 001 12210 255", kSingle},
    {"Map_Halvard_ReportingCodes_TamperTroubleCodes", "001 004 0690 255", kZones},
    {"Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes", "001 004 0691 255", kZones},
    {"Map_Halvard_ReportingCodes_TroubleCodes", "001 001 12230 255", kSingle},
    {"Map_Halvard_ReportingCodes_TroubleRestoreCodes", "001 001 12270 255", kSingle},
    {"Map_Halvard_ReportingCodes_ColdStartCode", "001 001 2968 255", kSingle},
    {"Map_Halvard_ReportingCodes_TestReportCode", "001 001 2969 255", kSingle},
    {"Map_Halvard_ReportingCodes_BrevloadCallBackRequestCode", "001 001 2970 255", kSingle},
    {"Map_Halvard_ReportingCodes_FutureUse01Code", "001 001 2971 255", kSingle},
    {"Map_Halvard_ReportingCodes_FutureUse02Code", "001 001 2972 255", kSingle},
    {"Map_Halvard_ReportingCodes_BrevloadAccessCode", "001 001 2973 255", kSingle},
    {"Map_Halvard_ReportingCodes_InstallerInCode", "001 001 2974 255", kSingle},
    {"Map_Halvard_ReportingCodes_InstallerOutCode", "001 001 2975 255", kSingle},
    {"Map_Halvard_ReportingCodes_ArmingKeySw", "001 001 2928 255", kKeyswitches},
    {"Map_Halvard_ReportingCodes_DisarmingKeySw", "001 001 2960 255", kKeyswitches},
    {"Map_Halvard_ReportingCodes_DisarmingSpecial", "001 001 12200 255", kSingle},
    {"Map_Halvard_ReportingCodes_SpecialTamperCodes", "001 001 12220 255", kSingle},
    {"Map_Halvard_SpecialReportCodes", "001 001 15678 255", kSpecialReportCodes},
    // Communication settings
    {"Map_Tolerance_Window", "001 001 15064 255", kSingle},
    {"Map_AutoTestReport", "001 001 15065 255", kSingle},
    {"Map_TestReportTimeOfDay", "002 001 15066 255 15067 255", kSingle},
    {"Map_ArmedReportDelay", "001 001 15068 255", kSingle},
    {"Map_DisarmedReportDelay", "001 001 15069 255", kSingle},
    {"Map_RingCounter", "001 001 15072 255", kSingle},
    {"Map_AnswerMachineOverride", "001 001 15073 255", kSingle},
    {"Map_TLMFailTimer", "001 001 15074 255", kSingle},
    {"Map_DelayBetweenDialing", "001 001 15075 255", kSingle},
    {"Map_DelayAlarmTransmission", "001 001 15076 255", kSingle},
    {"Map_MaximumDialing", "001 001 15077 255", kSingle},
    {"Map_PagerDelay", "001 001 15078 255", kSingle},
    {"Map_PowerFailureDelay", "001 001 15079 255", kSingle},
    {"Map_RepAccNum1", "002 001 15081 255 15082 255", kSingle},
    {"Map_RepAccNum2", "002 001 15083 255 15084 255", kSingle},
    {"Map_RepAccNum3", "002 001 15085 255 15086 255", kSingle},
    {"Map_RepAccNum4", "002 001 15087 255 15088 255", kSingle},
    {"Map_RepAccNum5", "002 001 15089 255 15090 255", kSingle},
    {"Map_RepAccNum6", "002 001 15091 255 15092 255", kSingle},
    {"Map_RepAccNum7", "002 001 15093 255 15094 255", kSingle},
    {"Map_RepAccNum8", "002 001 15095 255 15096 255", kSingle},
    {"Map_ReportingFormat1", "001 001 15097 240", kSingle},
    {"Map_ReportingFormat2", "001 001 15097 15", kSingle},
    {"Map_ReportingFormat3", "001 001 15098 240", kSingle},
    {"Map_ReportingFormat4", "001 001 15098 015", kSingle},
    {"Map_InstallationLock", "001 001 15016 255", kSingle},
    {"Map_PCPhoneNumber",
     "016 000 15017 255 15018 255 15019 255 15020 255 15021 255 15022 255 "
     "15023 255 15024 255 15025 255 15026 255 15027 255 15028 255 15029 255 15030 255 "
     "15031 255 15032 255",
     kSingle},
    {"Map_PanelID", "002 001 15033 255 15034 255", kSingle},
    {"Map_PCPassword", "002 001 15035 255 15036 255", kSingle},
    {"Map_PanelPartition", "001 001 15045 255", kSingle},
    {"Map_TroubleShutdown", "001 001 15046 255", kSingle},
    {"Map_CentralTel1",
     "016 000 15099 255 15100 255 15101 255 15102 255 15103 255 15104 255 "
     "15105 255 15106 255 15107 255 15108 255 15109 255 15110 255 15111 255 15112 255 "
     "15113 255 15114 255",
     kSingle},
    {"Map_CentralTel2",
     "016 000 15115 255 15116 255 15117 255 15118 255 15119 255 15120 255 "
     "15121 255 15122 255 15123 255 15124 255 15125 255 15126 255 15127 255 15128 255 "
     "15129 255 15130 255",
     kSingle},
    {"Map_CentralTel3",
     "016 000 15131 255 15132 255 15133 255 15134 255 15135 255 15136 255 "
     "15137 255 15138 255 15139 255 15140 255 15141 255 15142 255 15143 255 15144 255 "
     "15145 255 15146 255",
     kSingle},
    {"Map_CentralTel4",
     "016 000 15147 255 15148 255 15149 255 15150 255 15151 255 15152 255 "
     "15153 255 15154 255 15155 255 15156 255 15157 255 15158 255 15159 255 15160 255 "
     "15161 255 15162 255",
     kSingle},
    // Input speeds
    {"Map_Input_Speed01", "001 001 3022 255", kSingle},
    {"Map_Input_Speed02", "001 001 3023 255", kSingle},
    {"Map_Input_Speed03", "001 001 3024 255", kSingle},
    {"Map_Input_Speed04", "001 001 3025 255", kSingle},
    {"Map_Input_Speed05", "001 001 3026 255", kSingle},
    {"Map_Input_Speed06", "001 001 3027 255", kSingle},
    {"Map_Input_Speed07", "001 001 3028 255", kSingle},
    {"Map_Input_Speed08", "001 001 3029 255", kSingle},
    {"Map_Input_Speed09", "001 001 3030 255", kSingle},
    {"Map_Input_Speed10", "001 001 3031 255", kSingle},
    {"Map_Input_Speed11", "001 001 3032 255", kSingle},
    {"Map_Input_Speed12", "001 001 3033 255", kSingle},
    {"Map_Input_Speed13", "001 001 3034 255", kSingle},
    {"Map_Input_Speed14", "001 001 3035 255", kSingle},
    {"Map_Input_Speed15", "001 001 3036 255", kSingle},
    {"Map_Input_Speed16", "001 001 3037 255", kSingle},
    {"Map_Input_Speed17", "001 001 3038 255", kSingle},
    {"Map_Input_Speed18", "001 001 3039 255", kSingle},
    {"Map_Input_Speed19", "001 001 3040 255", kSingle},
    {"Map_Input_Speed20", "001 001 3041 255", kSingle},
    {"Map_Input_Speed21", "001 001 3042 255", kSingle},
    {"Map_Input_Speed22", "001 001 3043 255", kSingle},
    {"Map_Input_Speed23", "001 001 3044 255", kSingle},
    {"Map_Input_Speed24", "001 001 3045 255", kSingle},
    // Timers
    {"Map_Timing01", "001 001 3104 255", kSingle},
    {"Map_Timing18", "001 001 3121 255", kSingle},
    {"Map_Timing19", "001 001 3122 255", kSingle},
    {"Map_Timing20", "001 001 3123 255", kSingle},
    {"Map_Timing21", "001 001 3124 255", kSingle},
    {"Map_Timing22", "001 001 3125 255", kSingle},
    {"Map_Timing23", "001 001 3126 255", kSingle},
    {"Map_Timing24", "001 001 3127 255", kSingle},
    {"Map_Timing25", "001 001 3104 255", kSingle},
    {"Map_Timing26", "001 001 1069 255", kSingle},
    {"Map_Timing27", "001 001 1070 255", kSingle},
    {"Map_Timing28", "001 001 1071 255", kSingle},
    {"Map_Timing29", "001 001 1072 255", kSingle},
    {"Map_Timing30", "001 001 1073 255", kSingle},
    {"Map_Timing31", "001 001 1074 255", kSingle},
    {"Map_Timing32", "001 001 1075 255", kSingle},
    {"Map_Timing33", "001 001 1076 255", kSingle},
    {"Map_Timing34", "001 001 1077 255", kSingle},
    {"Map_Timing35", "001 001 1078 255", kSingle},
    {"Map_Timing36", "001 001 1079 255", kSingle},
    {"Map_Timing37", "001 001 1080 255", kSingle},
    {"Map_Timing38", "001 001 1081 255", kSingle},
    {"Map_Timing39", "001 001 1082 255", kSingle},
    {"Map_Timing40", "001 001 1083 255", kSingle},
    {"Map_Timing41", "001 001 1084 255", kSingle},
    {"Map_Timing42", "001 001 1085 255", kSingle},
    {"Map_Timing43", "001 001 1086 255", kSingle},
    {"Map_Timing44", "001 001 1087 255", kSingle},
    {"Map_Timing45", "001 001 1088 255", kSingle},
    {"Map_Timing46", "001 001 1089 255", kSingle},
    {"Map_Timing47", "001 001 1090 255", kSingle},
    {"Map_Timing48", "001 001 1091 255", kSingle},
    {"Map_Timing49", "001 001 1092 255", kSingle},
    {"Map_Timing50", "001 001 1093 255", kSingle},
    {"Map_Timing51", "001 001 1094 255", kSingle},
    {"Map_Timing52", "001 001 1095 255", kSingle},
    {"Map_Timing53", "001 001 1096 255", kSingle},
    {"Map_Timing54", "001 001 1097 255", kSingle},
    {"Map_Timing55", "001 001 1098 255", kSingle},
    {"Map_Timing56", "001 001 1099 255", kSingle},
    {"Map_Timing57", "001 001 1100 255", kSingle},
    {"Map_Timing58", "001 001 1101 255", kSingle},
    {"Map_Timing59", "001 001 1102 255", kSingle},
    {"Map_Timing60", "001 001 1103 255", kSingle},
    {"Map_Timing61", "001 001 1104 255", kSingle},
    {"Map_Timing62", "001 001 1105 255", kSingle},
    {"Map_Timing63", "002 001 1106 255 1107 255", kSingle},
    {"Map_Timing64", "002 001 1108 255 1109 255", kSingle},
    {"Map_Timing65", "002 001 1110 255 1111 255", kSingle},
    {"Map_Timing66", "002 001 1112 255 1113 255", kSingle},
    {"Map_Timing67", "002 001 1114 255 1115 255", kSingle},
    {"Map_Timing68", "001 001 1136 255", kSingle},
    {"Map_Timing69", "001 001 1137 255", kSingle},
    {"Map_Timing70", "001 001 1138 255", kSingle},
    {"HMap_Timing01", "001 001 1024 255", kSingle},
    {"HMap_Timing02", "001 001 1025 255", kSingle},
    {"HMap_Timing03", "001 001 1026 255", kSingle},
    {"HMap_Timing04", "001 001 1027 255", kSingle},
    {"HMap_Timing05", "001 001 1028 255", kSingle},
    {"HMap_Timing06", "001 001 1029 255", kSingle},
    {"HMap_Timing07", "001 001 1030 255", kSingle},
    {"HMap_Timing08", "001 001 1031 255", kSingle},
    {"HMap_Timing09", "001 001 1032 255", kSingle},
    {"HMap_Timing10", "001 001 1033 255", kSingle},
    {"HMap_Timing11", "001 001 1034 255", kSingle},
    {"HMap_Timing12", "001 001 1035 255", kSingle},
    {"HMap_Timing13", "001 001 1036 255", kSingle},
    {"HMap_Timing14", "001 001 1037 255", kSingle},
    {"HMap_Timing15", "001 001 1038 255", kSingle},
    {"HMap_Timing16", "001 001 1039 255", kSingle},
    {"HMap_Timing17", "001 001 1040 255", kSingle},
    {"HMap_Timing18", "001 001 1041 255", kSingle},
    {"HMap_Timing19", "001 001 1042 255", kSingle},
    {"HMap_Timing20", "001 001 1043 255", kSingle},
};

// Names that read one setting in two ways: a byte and its bits, one record
// counted from two starting points, a field and its first bytes.
const TMapFamilies kFamilies = {
    {"Map_Halvard_FullZone_Labels", "Map_Halvard_Zone_Labels"},
    {"Map_Halvard_System_Options2", "Map_Halvard_MultipleAction", "Map_Halvard_UserCodeLength1",
     "Map_Halvard_UserCodeLength2", "Map_Halvard_PowerSaveMode", "Map_Halvard_BypassNotDisplayedArmed",
     "Map_Halvard_FutureUse", "Map_Halvard_EOLResistorOnHardWireZones", "Map_Halvard_ZoneDoublingATZ",
     "Map_HalvardTs_ZoneDoublingATZ"},
    {"Map_Halvard_Access_Options", "Map_Halvard_EnableAccessMode", "Map_Halvard_LogRequestForExitInEventBuffer",
     "Map_Halvard_LogDoorLeftOpenRestore", "Map_Halvard_LogDoorForcedRestore", "Map_Halvard_AlarmOnDoorForced",
     "Map_Halvard_SkipExitDelayWhenArmingWithCard", "Map_Halvard_FutureUse04", "Map_Halvard_OnTimerLossOnlyMasters"},
    {"Map_Halvard_UsersCodes_InstallerCode", "Map_Halvard_UsersCodes_InstallerCodeLock",
     "Map_Halvard_UsersCodes_UsersCodes", "Map_Halvard_UsersCodes_UsersOptions",
     "Map_Halvard_UsersCodes_UsersAssignment", "Map_Halvard_CompUsersCodes_UsersCodes",
     "Map_Halvard_CompUsersCodes_UsersOptions", "Map_Halvard_CompUsersCodes_UsersAssignment",
     "Map_Halvard_CompUsersCodes_CardsOptions", "Map_Halvard_CompAccessLevel", "Map_Halvard_CompAccessSchedule",
     "Map_Halvard_CompCardSerialNo1", "Map_Halvard_CompCardSerialNo2", "Map_Halvard_UsersCodes_CardsOptions",
     "Map_Halvard_AccessLevel", "Map_Halvard_AccessSchedule", "Map_Halvard_CardSerialNo1",
     "Map_Halvard_CardSerialNo2"},
    {"Map_Halvard_FullUsersCodes_Labels", "Map_Halvard_UsersCodes_Labels", "Map_HLVTs_KLX_UsersCodes_001_256_Labels",
     "Map_HLVTs_KLX_UsersCodes_257_999_Labels"},
    {"Map_Halvard_AccessSchedules", "Map_Halvard_AccessSchedulesForPrinting"},
    // The fourth reporting format is the low nibble of the byte that starts
    // the first central-station number.
    {"Map_Halvard_Reporting_Format_Telephone_4", "Map_Halvard_First_Central_Phone_Number"},
};

// A bit range one field claims at one address, for one of its items.
struct TClaim {
  uint32_t Address;
  int32_t Entry;
  uint8_t Mask;
};

std::string Key(std::string_view name) { return platform::LowerCase(name); }

}  // namespace

struct TTsMemoryMap::TAnalysis {
  std::vector<TClaim> Claims;              // sorted by address
  std::vector<uint64_t> Span;              // per entry: bytes from its lowest to its highest address
  std::vector<TMapOverlap> Overlaps;
  std::unordered_map<std::string, int32_t> ByName;
  std::map<std::vector<uint32_t>, std::vector<int32_t>> ByDescriptor;
};

namespace {

std::vector<uint32_t> DescriptorKey(const TMapDescriptor& d) {
  std::vector<uint32_t> key{uint32_t(d.Pairs), d.Stride};
  for (int32_t p = 0; p < d.Pairs; ++p) {
    key.push_back(d.Address[size_t(p)]);
    key.push_back(d.Mask[size_t(p)]);
  }
  return key;
}

}  // namespace

void TTsMemoryMap::Add(std::string_view name, std::string descriptor, TMapItemKind kind) {
  const std::string key = Key(name);
  TMapEntry entry{std::string(name), std::move(descriptor), kind, {}};
  const TParsedDescriptor parsed = ParseDescriptor(entry.Descriptor);
  entry.Parsed = parsed.Value;
  auto found = FAnalysis->ByName.find(key);
  if (found != FAnalysis->ByName.end()) {
    FEntries[size_t(found->second)] = std::move(entry);
    return;
  }
  FAnalysis->ByName.emplace(key, int32_t(FEntries.size()));
  FEntries.push_back(std::move(entry));
}

TTsMemoryMap::TTsMemoryMap() : FAnalysis(std::make_unique<TAnalysis>()) {
  for (const TTsRow& row : kRows) Add(row.Name, row.Descriptor, row.Kind);
  // Event-call bits: group k owns byte 2112 + k; bits 0-3 call telephone 1-4,
  // bits 4-7 back up on telephone 1-4.
  static const char* const kGroups[] = {"P1AD", "P1AR", "P1TR", "P2AD", "P2AR", "P2TR", "P3AD",
                                        "P3AR", "P3TR", "P4AD", "P4AR", "P4TR", "GN",   "SR"};
  for (size_t k = 0; k < std::size(kGroups); ++k) {
    const std::string address = platform::IntToStr(int32_t(2112 + k));
    for (int32_t t = 0; t < 8; ++t) {
      const std::string name = std::string("Map_Halvard_EvCal_") + kGroups[k] +
                               (t < 4 ? "CallTelephone" : "BackupOnTelephone") + platform::IntToStr(t % 4 + 1);
      const std::string mask = IntToStrZero(1 << t, 3);
      Add(name, "001 001 " + address + " " + mask, TMapItemKind::Single);
    }
  }
  Analyse(kFamilies);
}

TTsMemoryMap::TTsMemoryMap(const std::vector<TMapRow>& rows, const TMapFamilies& families)
    : FAnalysis(std::make_unique<TAnalysis>()) {
  for (const TMapRow& row : rows) Add(row.Name, row.Descriptor, row.Kind);
  Analyse(families);
}

void TTsMemoryMap::Analyse(const TMapFamilies& families) {
  FFamily.resize(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) FFamily[i] = int32_t(i);
  for (const auto& family : families) {
    const int32_t head = FAnalysis->ByName.at(Key(family.front()));
    for (const char* name : family) FFamily[size_t(FAnalysis->ByName.at(Key(name)))] = head;
  }

  TAnalysis& a = *FAnalysis;
  a.Span.resize(FEntries.size());
  for (size_t e = 0; e < FEntries.size(); ++e) {
    const TMapEntry& entry = FEntries[e];
    a.ByDescriptor[DescriptorKey(entry.Parsed)].push_back(int32_t(e));
    uint64_t low = UINT64_MAX, high = 0;
    for (int32_t item = 1; item <= entry.Capacity(); ++item)
      for (int32_t p = 0; p < entry.Parsed.Pairs; ++p) {
        const uint64_t address = entry.Parsed.AddressOf(item, p);
        low = std::min(low, address);
        high = std::max(high, address);
        if (address < EepromImageSize)
          a.Claims.push_back({uint32_t(address), int32_t(e), entry.Parsed.Mask[size_t(p)]});
      }
    a.Span[e] = low <= high ? high - low + 1 : 0;
  }
  std::stable_sort(a.Claims.begin(), a.Claims.end(),
                   [](const TClaim& x, const TClaim& y) { return x.Address < y.Address; });

  // Pairs of fields sharing bits, with their lowest shared address and count.
  struct TPairInfo {
    uint32_t Address;
    uint32_t Last;
    int32_t Bytes;
  };
  std::map<std::pair<int32_t, int32_t>, TPairInfo> pairs;
  for (size_t begin = 0; begin < a.Claims.size();) {
    size_t end = begin;
    while (end < a.Claims.size() && a.Claims[end].Address == a.Claims[begin].Address) ++end;
    for (size_t i = begin; i < end; ++i)
      for (size_t j = i + 1; j < end; ++j) {
        const TClaim& x = a.Claims[i];
        const TClaim& y = a.Claims[j];
        if (x.Entry == y.Entry || (x.Mask & y.Mask) == 0) continue;
        const auto key = std::minmax(x.Entry, y.Entry);
        auto [it, inserted] = pairs.try_emplace(key, TPairInfo{x.Address, x.Address, 1});
        if (!inserted && it->second.Last != x.Address) {
          it->second.Last = x.Address;
          ++it->second.Bytes;
        }
      }
    begin = end;
  }
  for (const auto& [key, info] : pairs) {
    TMapOverlap o;
    o.First = FEntries[size_t(key.first)].Name;
    o.Second = FEntries[size_t(key.second)].Name;
    o.Address = info.Address;
    o.Bytes = info.Bytes;
    if (FEntries[size_t(key.first)].Parsed == FEntries[size_t(key.second)].Parsed)
      o.Kind = TMapOverlapKind::Alias;
    else if (FFamily[size_t(key.first)] == FFamily[size_t(key.second)])
      o.Kind = TMapOverlapKind::Shared;
    else {
      o.Kind = TMapOverlapKind::Collision;
      if (a.Span[size_t(key.first)] < a.Span[size_t(key.second)])
        o.Owner = o.First;
      else if (a.Span[size_t(key.second)] < a.Span[size_t(key.first)])
        o.Owner = o.Second;
    }
    a.Overlaps.push_back(std::move(o));
  }
}

TTsMemoryMap::~TTsMemoryMap() = default;

const TMapEntry* TTsMemoryMap::Find(std::string_view name) const {
  const auto found = FAnalysis->ByName.find(Key(name));
  return found == FAnalysis->ByName.end() ? nullptr : &FEntries[size_t(found->second)];
}

std::string TTsMemoryMap::Lookup(std::string_view name) const {
  const TMapEntry* entry = Find(name);
  return entry ? entry->Descriptor : std::string();
}

std::vector<TMapOverlap> TTsMemoryMap::CheckOverlaps() const { return FAnalysis->Overlaps; }

bool TTsMemoryMap::WriteRefused(const TMapDescriptor& descriptor, int32_t first, int32_t last) const {
  const TAnalysis& a = *FAnalysis;
  const auto found = a.ByDescriptor.find(DescriptorKey(descriptor));
  if (found == a.ByDescriptor.end()) return false;
  const std::vector<int32_t>& writers = found->second;  // one field, maybe under several names
  const int32_t writer = writers.front();
  const uint64_t span = a.Span[size_t(writer)];
  for (int32_t item = std::max(first, 1); item <= last; ++item)
    for (int32_t p = 0; p < descriptor.Pairs; ++p) {
      const uint64_t address = descriptor.AddressOf(item, p);
      const uint8_t mask = descriptor.Mask[size_t(p)];
      auto it = std::lower_bound(a.Claims.begin(), a.Claims.end(), address,
                                 [](const TClaim& c, uint64_t v) { return c.Address < v; });
      for (; it != a.Claims.end() && it->Address == address; ++it) {
        if ((it->Mask & mask) == 0) continue;
        if (std::find(writers.begin(), writers.end(), it->Entry) != writers.end()) continue;
        if (FFamily[size_t(it->Entry)] == FFamily[size_t(writer)]) continue;
        // The field of smaller extent owns the bits; of equal extent neither does.
        if (a.Span[size_t(it->Entry)] <= span) return true;
      }
    }
  return false;
}

const TTsMemoryMap& TsMemoryMap() {
  static const TTsMemoryMap map;
  return map;
}

}  // namespace kestrel
