#include <span>
#include <utility>
#include <vector>
#include <string>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/loadrows.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;

using namespace loadrows;

#define KESTREL_ROWS(Set, Count, Descriptor, ...)                                                     \
  LoadRows(*this, FLock, Set, Descriptor, Count,                                   \
           [&](auto& item, std::span<const uint8_t> row) { __VA_ARGS__; })

// ---- Zones -------------------------------------------------------------------

void THalvardPanel_Ts::LoadZoneSerialNos() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_Zone_SerialNo", item.SetZoneSerialNo(HexDigitsText(row)));
}
void THalvardPanel_Ts::LoadZoneInputNos() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_Zone_InputNo", item.SetZoneInputNo(Last(row)));
}
void THalvardPanel_Ts::LoadZoneDefinitions() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_Zone_Definitions",
               item.SetZoneDefinition(TZoneDefinitions(Last(row) >> 4)));
}
void THalvardPanel_Ts::LoadZoneAssignments() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_Zone_Assignments", item.SetZonePartitionNo(Last(row) & 0x0F));
}
void THalvardPanel_Ts::LoadZoneOptions() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_Zone_Options", {
    TZoneOptions options;
    for (uint8_t b : row) {
      if (b & 0x01) options.Include(znAutoShutdown);
      if (b & 0x02) options.Include(znBypass);
      if (b & 0x04) options.Include(znStay);
      if (b & 0x08) options.Include(znForce);
      if (b & 0x40) options.Include(znSentrazone);
      if (b & 0x80) options.Include(znDelayBeforeTransmission);
    }
    item.SetZoneOptions(options);
  });
}
void THalvardPanel_Ts::LoadZoneAlarmTypes() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_CbxZone_Options", {
    const uint8_t b = Last(row) & 0x30;
    item.SetZoneAlarmType(b == 0 ? znSteadyAlarm : b == 0x20 ? znPulsedAlarm : b == 0x10 ? znSilentAlarm : znReportOnly);
  });
}
void THalvardPanel_Ts::LoadZoneLabels() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_FullZone_Labels", item.SetZoneLabel(DecodeLabel(row)));
}
void THalvardPanel_Ts::LoadZoneAlarmCodes() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_ReportingCodes_AlarmCodes",
               item.SetZoneReportAlarmCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadZoneAlarmRestoreCodes() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_ReportingCodes_AlarmRestoreCodes",
               item.SetZoneRestoreAlarmCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadZoneTamperCodes() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_ReportingCodes_TamperTroubleCodes",
               item.SetZoneTamperAlarmCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadZoneTamperRestoreCodes() {
  KESTREL_ROWS(FZones, ZoneCount(), "Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes",
               item.SetZoneTamperRestoreCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadZones() {
  LoadZoneSerialNos();
  LoadZoneInputNos();
  LoadZoneDefinitions();
  LoadZoneAssignments();
  LoadZoneOptions();
  LoadZoneAlarmTypes();
  LoadZoneLabels();
  LoadZoneAlarmCodes();
  LoadZoneAlarmRestoreCodes();
  LoadZoneTamperCodes();
  LoadZoneTamperRestoreCodes();
}

// ---- Keyswitches ---------------------------------------------------------------

void THalvardPanel_Ts::LoadKeyswitchSerialNos() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_Keyswitch_SerialNo",
               item.SetKeyswitchSerialNo(HexDigitsText(row)));
}
void THalvardPanel_Ts::LoadKeyswitchInputNos() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_Keyswitch_InputNo", item.SetKeyswitchInputNo(Last(row)));
}
void THalvardPanel_Ts::LoadKeyswitchDefinitions() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_Keyswitch_Definitions",
               item.SetKeyswitchDefinition(TKeyswitchDefinitions(Last(row) >> 4)));
}
void THalvardPanel_Ts::LoadKeyswitchAssignments() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_Keyswitch_Assignments",
               item.SetKeyswitchPartitionNo(Last(row) & 0x0F));
}
void THalvardPanel_Ts::LoadKeyswitchOptions() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_Keyswitch_Options", {
    TKeyswitchOptions options;
    for (uint8_t b : row) {
      if (b & 0x08) options.Include(ksArmDisarm);
      if (b & 0x10) options.Include(ksArmOnly);
    }
    item.SetKeyswitchOptions(options);
  });
}
void THalvardPanel_Ts::LoadKeyswitchArmingOptions() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_CbxKeyswitch_Options", {
    const uint8_t b = Last(row);
    item.SetKeyswitchArmingOptions((b & 0x80) ? ksInstant : (b & 0x40) ? ksForce : (b & 0x20) ? ksStay : ksRegular);
  });
}
void THalvardPanel_Ts::LoadKeyswitchArmingCodes() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_ReportingCodes_ArmingKeySw",
               item.SetKeyswitchArmingCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadKeyswitchDisarmingCodes() {
  KESTREL_ROWS(FKeyswitches, KeyswitchCount(), "Map_Halvard_ReportingCodes_DisarmingKeySw",
               item.SetKeyswitchDisarmingCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadKeyswitches() {
  LoadKeyswitchSerialNos();
  LoadKeyswitchInputNos();
  LoadKeyswitchDefinitions();
  LoadKeyswitchAssignments();
  LoadKeyswitchOptions();
  LoadKeyswitchArmingOptions();
  LoadKeyswitchArmingCodes();
  LoadKeyswitchDisarmingCodes();
}

void THalvardPanel_Ts::LoadSpecialReportCodes() {
  TGuard guard(FLock);
  const int32_t count = int32_t(FSpecialReportCodes.size());
  const int32_t pairs = ReadMapItems(MapDescriptor("Map_Halvard_SpecialReportCodes"), 1, count);
  if (pairs == 0) return;
  for (int32_t n = 1; n <= count; ++n) {
    std::string& text = FSpecialReportCodes[size_t(n - 1)];
    text.clear();
    for (int32_t p = 0; p < pairs; ++p) {
      const uint8_t b = ReadCell(n, p);
      text = HexDigitsText(std::span<const uint8_t>(&b, 1));
    }
  }
}

// ---- PGMs ------------------------------------------------------------------------

#define KESTREL_PGM_LOADER(Loader, Descriptor, Setter) \
  void THalvardPanel_Ts::Loader() { KESTREL_ROWS(FPGMs, PGMCount(), Descriptor, item.Setter(Last(row))); }
KESTREL_PGM_LOADER(LoadPGMActivationEvents, "Map_Halvard_PGM1Activation_Event", SetPGMActivationEvent)
KESTREL_PGM_LOADER(LoadPGMActivationOffsets, "Map_Halvard_PGM1Activation_Offset", SetPGMActivationOffset)
KESTREL_PGM_LOADER(LoadPGMActivationStarts, "Map_Halvard_PGM1Activation_Start", SetPGMActivationStart)
KESTREL_PGM_LOADER(LoadPGMActivationEnds, "Map_Halvard_PGM1Activation_End", SetPGMActivationEnd)
KESTREL_PGM_LOADER(LoadPGMDeActivationEvents, "Map_Halvard_PGM1DeActivation_Event", SetPGMDeActivationEvent)
KESTREL_PGM_LOADER(LoadPGMDeActivationOffsets, "Map_Halvard_PGM1DeActivation_Offset", SetPGMDeActivationOffset)
KESTREL_PGM_LOADER(LoadPGMDeActivationStarts, "Map_Halvard_PGM1DeActivation_Start", SetPGMDeActivationStart)
KESTREL_PGM_LOADER(LoadPGMDeActivationEnds, "Map_Halvard_PGM1DeActivation_End", SetPGMDeActivationEnd)
KESTREL_PGM_LOADER(LoadPGMActivationDelays, "Map_Halvard_PGM1Activation_Delay", SetPGMActivationDelay)
#undef KESTREL_PGM_LOADER
void THalvardPanel_Ts::LoadPGMs() {
  LoadPGMActivationEvents();
  LoadPGMActivationOffsets();
  LoadPGMActivationStarts();
  LoadPGMActivationEnds();
  LoadPGMDeActivationEvents();
  LoadPGMDeActivationOffsets();
  LoadPGMDeActivationStarts();
  LoadPGMDeActivationEnds();
  LoadPGMActivationDelays();
}

// ---- Doors and access ---------------------------------------------------------------

void THalvardPanel_Ts::LoadDoorSerialNos() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_Halvard_Door_SerialNo", item.SetDoorSerialNo(HexDigitsText(row)));
}
void THalvardPanel_Ts::LoadKeypadSerialNos() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_Halvard_Keypad_SerialNo", item.SetAccessKeypadSerialNo(HexDigitsText(row)));
}
void THalvardPanel_Ts::LoadDoorModes() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_Halvard_AccessDoorMode", {
    uint8_t bits = 0;
    for (uint8_t b : row) bits = uint8_t(bits | (b & 0x1F));
    item.SetAccessModes(TAccessModes::FromByte(bits));
  });
}
void THalvardPanel_Ts::LoadAccessLevels() {
  TGuard guard(FLock);
  const int32_t pairs = ReadMapItems(MapDescriptor("Map_Halvard_AccessLevels"), 1, 15);
  for (int32_t level = 1; level <= 15 && pairs > 0; ++level) {
    int32_t door = 0;
    for (int32_t p = 0; p < pairs; ++p)
      for (int32_t b = 0; b < 8; ++b) {
        ++door;
        if (door > DoorCount()) continue;
        Door(door)->SetAccessLevel(uint32_t(level), uint8_t((ReadCell(level, p) >> b) & 1));
      }
  }
}
void THalvardPanel_Ts::LoadHolidays() {
  TGuard guard(FLock);
  const int32_t pairs = ReadMapItems(MapDescriptor("Map_Halvard_AccessHolidays"), 1, 12);
  for (int32_t month = 1; month <= 12 && pairs > 0; ++month)
    for (int32_t p = 0; p < pairs; ++p)
      for (int32_t b = 0; b < 8; ++b) {
        const int32_t day = 8 * p + b + 1;
        if (day <= 31) FHolidays[size_t(month - 1)][size_t(day - 1)] = uint8_t((ReadCell(month, p) >> b) & 1);
      }
}
void THalvardPanel_Ts::LoadDoorSchedules() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_Halvard_AccessSchedulesForPrinting", {
    TTime sa = item.AccessSchedulesStartTimeA(), ea = item.AccessSchedulesEndTimeA();
    TTime sb = item.AccessSchedulesStartTimeB(), eb = item.AccessSchedulesEndTimeB();
    uint8_t da = 0, db = 0;
    LoadWindow(row, sa, ea, da, sb, eb, db);
    if (row.size() < 10) return;
    item.SetAccessSchedulesStartTimeA(sa);
    item.SetAccessSchedulesEndTimeA(ea);
    item.SetAccessSchedulesDaysA(TDays::FromByte(da));
    item.SetAccessSchedulesStartTimeB(sb);
    item.SetAccessSchedulesEndTimeB(eb);
    item.SetAccessSchedulesDaysB(TDays::FromByte(db));
  });
}
void THalvardPanel_Ts::LoadScheduleLinks() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_HalvardScheduleLink", item.SetScheduleLink(row[0]));
}
void THalvardPanel_Ts::LoadAccessSystemFlags() {
  static constexpr const char* Flags[8] = {
      "Map_Halvard_EnableAccessMode",        "Map_Halvard_LogRequestForExitInEventBuffer",
      "Map_Halvard_LogDoorLeftOpenRestore",  "Map_Halvard_LogDoorForcedRestore",
      "Map_Halvard_AlarmOnDoorForced",       "Map_Halvard_SkipExitDelayWhenArmingWithCard",
      "Map_Halvard_FutureUse04",             "Map_Halvard_OnTimerLossOnlyMasters"};
  TGuard guard(FLock);
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t pairs = ReadMapItems(MapDescriptor(Flags[k]), 1, 1);
    if (pairs == 0) {
      if (k == 0) return;
      continue;
    }
    FAccessSystemFlags[size_t(k)] = ((ReadCell(1, 0) >> k) & 1) != 0;
  }
}
void THalvardPanel_Ts::LoadDoorLabels() {
  KESTREL_ROWS(FDoors, DoorCount(), "Map_Halvard_AccessDoor_Labels", item.SetAccessDoorName(DecodeLabel(row)));
}
void THalvardPanel_Ts::LoadDoors() {
  LoadDoorSerialNos();
  LoadKeypadSerialNos();
  LoadDoorModes();
  LoadAccessLevels();
  LoadHolidays();
  LoadDoorSchedules();
  LoadScheduleLinks();
  LoadAccessSystemFlags();
  LoadDoorLabels();
}

// ---- Panel-wide values --------------------------------------------------------------

void THalvardPanel_Ts::LoadUserCodeLengthMode() {
  TGuard guard(FLock);
  if (ReadMapItems(MapDescriptor("Map_Halvard_UserCodeLength1"), 1, 1) == 0) return;
  const uint8_t first = ReadCell(1, 0);
  ReadMapItems(MapDescriptor("Map_Halvard_UserCodeLength2"), 1, 1);
  const uint8_t second = ReadCell(1, 0);
  FUserCodeLengthMode = (first & 0x02) ? 2 : (second & 0x04) ? 1 : 0;
}
void THalvardPanel_Ts::LoadPartitionsEnabled() {
  TGuard guard(FLock);
  if (ReadMapItems(MapDescriptor("Map_Halvard_Partitions_Enabled"), 1, 1) == 0) return;
  FPartitionsEnabled = ReadCell(1, 0);
}

uint8_t THalvardPanel_Ts::Holiday(int32_t month, int32_t day) const {
  TGuard guard(FLock);
  if (!InRange(month, 12) || !InRange(day, 31)) return 0;
  return FHolidays[size_t(month - 1)][size_t(day - 1)];
}
bool THalvardPanel_Ts::AccessSystemFlag(int32_t k) const {
  TGuard guard(FLock);
  return k >= 0 && k < 8 && FAccessSystemFlags[size_t(k)];
}
uint8_t THalvardPanel_Ts::PartitionsEnabled() const {
  TGuard guard(FLock);
  return FPartitionsEnabled;
}
uint8_t THalvardPanel_Ts::UserCodeLengthMode() const {
  TGuard guard(FLock);
  return FUserCodeLengthMode;
}
std::string THalvardPanel_Ts::SpecialReportCode(int32_t n) const {
  TGuard guard(FLock);
  if (!InRange(n, int32_t(FSpecialReportCodes.size()))) return {};
  return FSpecialReportCodes[size_t(n - 1)];
}

void THalvardPanel_Ts::LoadPanelSettings() {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= 24; ++i) names.push_back((i < 10 ? "Map_Input_Speed0" : "Map_Input_Speed") + std::to_string(i));
  names.push_back("Map_Tolerance_Window");
  for (int32_t i = 18; i <= 55; ++i) names.push_back("Map_Timing" + std::to_string(i));
  for (const char* name : {"Map_RingCounter", "Map_AnswerMachineOverride", "Map_TLMFailTimer",
                           "Map_DelayAlarmTransmission", "Map_MaximumDialing", "Map_DelayBetweenDialing",
                           "Map_PagerDelay", "Map_PowerFailureDelay", "Map_AutoTestReport"})
    names.push_back(name);
  TGuard guard(FLock);
  size_t index = 0;
  for (const std::string& name : names) {
    if (ReadMapItems(MapDescriptor(name), 1, 1) == 0) {
      ++index;
      continue;
    }
    FPanelSettings[index++] = ReadCell(1, 0);
  }
  // The test-report time of day stands between the auto-test report and the report delays.
  if (ReadMapItems(MapDescriptor("Map_TestReportTimeOfDay"), 1, 1) > 0) {
    TTime time = 0;
    FTestReportTime = DecodeTimeOfDay(ReadCell(1, 0), ReadCell(1, 1), time) ? time : 0;
  }
  for (const char* name : {"Map_ArmedReportDelay", "Map_DisarmedReportDelay"}) {
    if (ReadMapItems(MapDescriptor(name), 1, 1) > 0) FPanelSettings[index] = ReadCell(1, 0);
    ++index;
  }
}

void THalvardPanel_Ts::LoadReportingSettings() {
  TGuard guard(FLock);
  // The cells of the last read, pairs 0 to N - 1.
  auto read = [&](const std::string& name) -> std::vector<uint8_t> {
    const int32_t pairs = ReadMapItems(MapDescriptor(name), 1, 1);
    std::vector<uint8_t> cells;
    for (int32_t p = 0; p < pairs; ++p) cells.push_back(ReadCell(1, p));
    return cells;
  };
  size_t text = 0;
  for (int32_t i = 1; i <= 8; ++i) {
    const auto cells = read("Map_RepAccNum" + std::to_string(i));
    if (!cells.empty()) FReportingTexts[text] = HexDigitsText(cells);
    ++text;
  }
  for (int32_t i = 1; i <= 4; ++i) {
    const auto cells = read("Map_ReportingFormat" + std::to_string(i));
    if (!cells.empty()) FReportingTexts[text] = std::string(1, OneHexDigit(i % 2 == 1 ? cells[0] >> 4 : cells[0] & 0x0F));
    ++text;
  }
  std::vector<std::pair<std::string, int>> emptied;  // name, 0 telephone / 1 hex digits
  for (int32_t i = 1; i <= 4; ++i) emptied.emplace_back("Map_CentralTel" + std::to_string(i), 0);
  emptied.emplace_back("Map_PCPhoneNumber", 0);
  for (const char* name : {"Map_Halvard_UsersCodes_InstallerCodeLock", "Map_PanelID", "Map_PCPassword",
                           "Map_PanelPartition", "Map_TroubleShutdown"})
    emptied.emplace_back(name, 1);
  for (const auto& [name, how] : emptied) {
    FReportingTexts[text].clear();
    const auto cells = read(name);
    if (!cells.empty()) FReportingTexts[text] = how == 0 ? TelephoneDigits(cells) : HexDigitsText(cells);
    ++text;
  }
}

uint32_t THalvardPanel_Ts::PanelSetting(int32_t index) const {
  TGuard guard(FLock);
  return index >= 0 && index < PanelSettingCount ? FPanelSettings[size_t(index)] : 0;
}
TTime THalvardPanel_Ts::TestReportTime() const {
  TGuard guard(FLock);
  return FTestReportTime;
}
std::string THalvardPanel_Ts::ReportingText(int32_t index) const {
  TGuard guard(FLock);
  return index >= 0 && index < ReportingTextCount ? FReportingTexts[size_t(index)] : std::string();
}

// ---- Users ---------------------------------------------------------------------------

void THalvardPanel_Ts::LoadUserLabels() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_FullUsersCodes_Labels", item.SetUserName(DecodeLabel(row)));
}
void THalvardPanel_Ts::LoadUserCodes() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompUsersCodes_UsersCodes", item.SetUserCode(CodeDigits(row)));
}
void THalvardPanel_Ts::LoadUserPartitions() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompUsersCodes_UsersAssignment", {
    uint8_t bits = 0;
    for (uint8_t b : row) bits |= b;
    item.SetUserPartitions(TUserPartitions::FromByte(bits));
  });
}
void THalvardPanel_Ts::LoadUserOptions() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompUsersCodes_UsersOptions", {
    uint8_t bits = 0;
    for (uint8_t b : row) bits |= b;
    item.SetUserOptions(TUserOptions::FromByte(bits));
  });
}
void THalvardPanel_Ts::LoadUserCardFamilies() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompCardSerialNo1",
               item.SetUserCardAccessFamillyNo(CardFamilyText(Last(row))));
}
void THalvardPanel_Ts::LoadUserCardNumbers() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompCardSerialNo2", {
    if (row.size() >= 2) item.SetUserCardAccessNo(CardNumberText(row[0], row[1]));
  });
}
void THalvardPanel_Ts::LoadUserAccessLevels() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompAccessLevel", item.SetUserAccessLevel(row[0] >> 4));
}
void THalvardPanel_Ts::LoadUserAccessSchedules() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompAccessSchedule", item.SetUserAccessSchedule(row[0] & 0x0F));
}
void THalvardPanel_Ts::LoadUserCardOptions() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompUsersCodes_CardsOptions", {
    TUserAccessOptions options;
    for (uint8_t b : row) {
      if (b & 0x01) options.Include(uaCardForAccess);
      if (b & 0x02) options.Include(uaCardCanDisarm);
      if (b & 0x04) options.Include(uaCardWithExtentedDelay);
      if (b & 0x20) options.Include(uaCardWithTolerance);
      if (b & 0x40) options.Include(uaAccessRoruvuraSystemDuringValidSchedule);
      if (b & 0x80) options.Include(uaCardAndPinToDisarm);
    }
    item.SetUserAccessOptions(options);
  });
}
void THalvardPanel_Ts::LoadUserCardArmingOptions() {
  KESTREL_ROWS(FUsers, UserCount(), "Map_Halvard_CompUsersCodes_CardsOptions", {
    const uint8_t b = Last(row) & 0x18;
    item.SetUserAccessArmingOption(b == 0      ? uaCardArmDisabled
                                   : b == 0x08 ? uaCardArmFull
                                   : b == 0x10 ? uaCardArmStay
                                               : uaCardArmForce);
  });
}
void THalvardPanel_Ts::LoadUserArmingCodes() {
  KESTREL_ROWS(FUsers, 99, "Map_Halvard_ReportingCodes_ArmingCodes",
               item.SetArmingReportCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadUserDisarmingCodes() {
  KESTREL_ROWS(FUsers, 99, "Map_Halvard_ReportingCodes_DisarmingCodes",
               item.SetDisarmingReportCodes(HexDigitsText(row.last(1))));
}
void THalvardPanel_Ts::LoadUsers() {
  LoadUserLabels();
  LoadUserCodes();
  LoadUserPartitions();
  LoadUserOptions();
  LoadUserCardFamilies();
  LoadUserCardNumbers();
  LoadUserAccessLevels();
  LoadUserAccessSchedules();
  LoadUserCardOptions();
  LoadUserCardArmingOptions();
  LoadUserArmingCodes();
  LoadUserDisarmingCodes();
}

// ---- Partitions ------------------------------------------------------------------------

void THalvardPanel_Ts::LoadPartitionLabels() {
  KESTREL_ROWS(FPartitions, PartitionCount(), "Map_Halvard_Partition_Labels", item.SetPartitionName(DecodeLabel(row)));
}
void THalvardPanel_Ts::LoadPartitionAutoArmTimes() {
  KESTREL_ROWS(FPartitions, PartitionCount(), "Map_Halvard_Partition_AutoArmOnTime", {
    TTime time = item.PartitionAutoArmTime();
    if (row.size() >= 2 && DecodeTimeOfDay(row[0], row[1], time)) item.SetPartitionAutoArmTime(time);
  });
}
#define KESTREL_PARTITION_WINDOWS(Loader, Descriptor, Name)                                              \
  void THalvardPanel_Ts::Loader() {                                                                      \
    KESTREL_ROWS(FPartitions, PartitionCount(), Descriptor, {                                            \
      if (row.size() < 10) return;                                                                       \
      TTime sa = item.Partition##Name##StartTimeA(), ea = item.Partition##Name##EndTimeA();              \
      TTime sb = item.Partition##Name##StartTimeB(), eb = item.Partition##Name##EndTimeB();              \
      uint8_t da = 0, db = 0;                                                                            \
      LoadWindow(row, sa, ea, da, sb, eb, db);                                                           \
      item.SetPartition##Name##StartTimeA(sa);                                                           \
      item.SetPartition##Name##EndTimeA(ea);                                                             \
      item.SetPartition##Name##DaysA(TPDays::FromByte(da));                                              \
      item.SetPartition##Name##StartTimeB(sb);                                                           \
      item.SetPartition##Name##EndTimeB(eb);                                                             \
      item.SetPartition##Name##DaysB(TPDays::FromByte(db));                                              \
    });                                                                                                  \
  }
KESTREL_PARTITION_WINDOWS(LoadPartitionAutoArmSchedules, "Map_Halvard_Partition_AutoArmSchedule", AutoArmSchedules)
KESTREL_PARTITION_WINDOWS(LoadPartitionAutoDisarmSchedules, "Map_Halvard_Partition_AutoDisarmSchedule",
                          AutoDisarmSchedules)
#undef KESTREL_PARTITION_WINDOWS

void THalvardPanel_Ts::LoadPartitionTimers() {
  using TSetter = void (THalvardPartitionsTs::*)(const uint8_t&);
  static const struct {
    const char* Descriptor;
    TSetter Setter;
  } Timers[] = {
      {"Map_Halvard_Partition_ScheduleTolerance", &THalvardPartitionsTs::SetPartitionScheduleToleranceWindow},
      {"Map_Halvard_Partition_InvalidCodeBeforeLockout", &THalvardPartitionsTs::SetPartitionInvalidCodeBeforeLockout},
      {"Map_Halvard_Partition_KeypadLockoutDuration", &THalvardPartitionsTs::SetPartitionKeypadLockoutDuration},
      {"Map_Halvard_Partition_NoMouvement", &THalvardPartitionsTs::SetPartitionFNoMouvement},
      {"Map_Halvard_Partition_ExitDelay", &THalvardPartitionsTs::SetPartitionExitDelay},
      {"Map_Halvard_Partition_RecentClosingDelay", &THalvardPartitionsTs::SetPartitionRecentClosingDelay},
      {"Map_Halvard_Partition_SentraZoneDelay", &THalvardPartitionsTs::SetPartitionSentrazoneDelay},
      {"Map_Halvard_Partition_EntryDelay1", &THalvardPartitionsTs::SetPartitionEntryDelay1},
      {"Map_Halvard_Partition_EntryDelay2", &THalvardPartitionsTs::SetPartitionEntryDelay2},
      {"Map_Halvard_Partition_BellCutOffTime", &THalvardPartitionsTs::SetPartitionBellCutOffTime},
      {"Map_Halvard_Partition_AutoZoneShutdown", &THalvardPartitionsTs::SetPartitionAutoZoneShutdown},
      {"Map_Halvard_Partition_MaxZoneBypassable", &THalvardPartitionsTs::SetPartitionMaxBypassableZone},
      {"Map_Halvard_Partition_RecycleDelay", &THalvardPartitionsTs::SetPartitionRecycleDelay},
      {"Map_Halvard_Partition_NumberOfRecycle", &THalvardPartitionsTs::SetPartitionNumberOfRecycle},
      {"Map_Halvard_Partition_PoliceCodeDelay", &THalvardPartitionsTs::SetPartitionPoliceCodeDelay},
  };
  TGuard guard(FLock);
  for (const auto& timer : Timers) {
    bool read = false;
    KESTREL_ROWS(FPartitions, PartitionCount(), timer.Descriptor, {
      read = true;
      (item.*timer.Setter)(Last(row));
    });
    if (!read) return;
  }
}

#define KESTREL_PARTITION_BITS(Loader, Descriptor, Name, Set)                                              \
  void THalvardPanel_Ts::Loader() {                                                                        \
    KESTREL_ROWS(FPartitions, PartitionCount(), Descriptor, item.Set##Name(Bits<T##Name>(row[0])));        \
  }
KESTREL_PARTITION_BITS(LoadPartitionOptions, "Map_Halvard_Partitions_Options", PartitionOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionArmDisarmOptions, "Map_Halvard_Partitions_ArmDisarmOptions",
                       PartitionArmDisarmOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionPanicAlarmOptions, "Map_Halvard_Partitions_PanicAlarmOptions",
                       PartitionPanicAlarmOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionBellSquawkOptions, "Map_Halvard_Partitions_BellSquawkOptions",
                       PartitionBellSquawkOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionOneTouchOptions, "Map_Halvard_Partitions_OneTouchOptions",
                       PartitionOneTouchOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionDisarmEventCallOptions, "Map_Halvard_Partitions_DisarmEventCall",
                       PartitionDisarmEventCallOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionAlarmRestoreOptions, "Map_Halvard_Partitions_AlarmRestore",
                       PartitionAlarmRestoreOptions, Set)
KESTREL_PARTITION_BITS(LoadPartitionTamperRestoreOptions, "Map_Halvard_Partitions_TamperRestore",
                       PartitionTamperRestoreOptions, Set)
#undef KESTREL_PARTITION_BITS

void THalvardPanel_Ts::LoadPartitions() {
  LoadPartitionLabels();
  LoadPartitionAutoArmTimes();
  LoadPartitionAutoArmSchedules();
  LoadPartitionAutoDisarmSchedules();
  LoadPartitionTimers();
  LoadPartitionOptions();
  LoadPartitionArmDisarmOptions();
  LoadPartitionPanicAlarmOptions();
  LoadPartitionBellSquawkOptions();
  LoadPartitionOneTouchOptions();
  LoadPartitionDisarmEventCallOptions();
  LoadPartitionAlarmRestoreOptions();
  LoadPartitionTamperRestoreOptions();
}

// ---- System options ----------------------------------------------------------------------

#define KESTREL_SYSTEM_BITS(Loader, Descriptor, Name)                                  \
  void THalvardPanel_Ts::Loader() {                                                    \
    TGuard guard(FLock);                                                               \
    if (!FSystemOptions || ReadMapItems(MapDescriptor(Descriptor), 1, 1) == 0) return; \
    FSystemOptions->Set##Name(T##Name::FromByte(ReadCell(1, 0)));                      \
  }
KESTREL_SYSTEM_BITS(LoadSystemOptions1, "Map_Halvard_System_Options1", SystemOptions1)
KESTREL_SYSTEM_BITS(LoadOptionPartitions1, "Map_Halvard_Option_Partition1", OptionPartitions1)
KESTREL_SYSTEM_BITS(LoadOptionPartitions2, "Map_Halvard_Option_Partition2", OptionPartitions2)
KESTREL_SYSTEM_BITS(LoadSystemOptions2, "Map_Halvard_System_Options2", SystemOptions2)
KESTREL_SYSTEM_BITS(LoadSystemOptions3, "Map_Halvard_System_Options3", SystemOptions3)
KESTREL_SYSTEM_BITS(LoadRestrictOptions, "Map_Halvard_Restrict_Options", RestrictOptions)
KESTREL_SYSTEM_BITS(LoadDialerOptions1, "Map_Halvard_Dialer_Options1", DialerOptions1)
KESTREL_SYSTEM_BITS(LoadDialerOptions2, "Map_Halvard_Dialer_Options2", DialerOptions2)
KESTREL_SYSTEM_BITS(LoadAccessOptions, "Map_Halvard_Access_Options", AccessOptions)
#undef KESTREL_SYSTEM_BITS

void THalvardPanel_Ts::LoadSystemOptions() {
  LoadSystemOptions1();
  LoadOptionPartitions1();
  LoadOptionPartitions2();
  LoadSystemOptions2();
  LoadSystemOptions3();
  LoadRestrictOptions();
  LoadDialerOptions1();
  LoadDialerOptions2();
  LoadAccessOptions();
  LoadPartitionsEnabled();
}

void THalvardPanel_Ts::LoadAll() {
  LoadUserCodeLengthMode();
  LoadZones();
  LoadKeyswitches();
  LoadPGMs();
  LoadPanelSettings();
  LoadReportingSettings();
  LoadSpecialReportCodes();
  LoadDoors();
  LoadUsers();
  LoadPartitions();
  LoadSystemOptions();
}

#undef KESTREL_ROWS

}  // namespace kestrel
