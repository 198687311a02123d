#include <string>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/panelmodel.h"
#include "kestrel/panelmodels/panelutils.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;

#define KESTREL_GETTER(Type, Name, Items, Class)                          \
  Type THalvardPanel_Ts::Get##Name(int32_t n) const { return ItemGet(Items, n, &Class::Name); }
#define KESTREL_OBJECT_ONLY(Type, Name, Items, Class)                     \
  KESTREL_GETTER(Type, Name, Items, Class)                                \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const Type& value) { return ItemSet(Items, n, &Class::Set##Name, value); }
// A write-through setter whose one byte `Encode` builds from `value` into
// `byte`, or refuses (false).
#define KESTREL_ONE_BYTE(Type, Name, Items, Class, MapName, Encode)              \
  KESTREL_GETTER(Type, Name, Items, Class)                                       \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const Type& value) {             \
    uint8_t byte = 0;                                                          \
    if (!(Encode)) return false;                                               \
    const uint8_t bytes[] = {byte};                                            \
    return ItemWriteThrough(Items, n, &Class::Set##Name, value, MapName, bytes); \
  }

// ---- Zones ---------------------------------------------------------------------

KESTREL_GETTER(std::string, ZoneLabel, FZones, THalvardZonesTs)
bool THalvardPanel_Ts::SetZoneLabel(int32_t n, const std::string& value) {
  TGuard guard(FLock);
  const THalvardZonesTs* zone = Zone(n);
  if (zone == nullptr || zone->ZoneLabel() == value) return false;
  const TLabelBytes bytes = EncodeLabel(value);
  return ItemWriteThrough(FZones, n, &THalvardZonesTs::SetZoneLabel, value, "Map_Halvard_FullZone_Labels", bytes);
}
KESTREL_OBJECT_ONLY(std::string, ZoneModule, FZones, THalvardZonesTs)
KESTREL_OBJECT_ONLY(std::string, ZoneSerialNoSection, FZones, THalvardZonesTs)
KESTREL_GETTER(std::string, ZoneSerialNo, FZones, THalvardZonesTs)
bool THalvardPanel_Ts::SetZoneSerialNo(int32_t n, const std::string& value) {
  const auto bytes = EncodeSerialNo(value);
  return ItemWriteThrough(FZones, n, &THalvardZonesTs::SetZoneSerialNo, value, "Map_Halvard_Zone_SerialNo", bytes);
}
KESTREL_ONE_BYTE(int32_t, ZoneInputNo, FZones, THalvardZonesTs, "Map_Halvard_Zone_InputNo",
                 value >= 0 && value <= 255 && ((byte = uint8_t(value)), true))
KESTREL_OBJECT_ONLY(std::string, ZoneParametersSection, FZones, THalvardZonesTs)
KESTREL_ONE_BYTE(TZoneDefinitions, ZoneDefinition, FZones, THalvardZonesTs, "Map_Halvard_Zone_Definitions",
                 EncodeNibble(uint32_t(value), true, byte))
KESTREL_ONE_BYTE(uint32_t, ZonePartitionNo, FZones, THalvardZonesTs, "Map_Halvard_Zone_Assignments",
                 EncodeNibble(value, false, byte))
KESTREL_ONE_BYTE(TZoneOptions, ZoneOptions, FZones, THalvardZonesTs, "Map_Halvard_Zone_Options",
                 ((byte = uint8_t((value.Contains(znAutoShutdown) ? 0x01 : 0) | (value.Contains(znBypass) ? 0x02 : 0) |
                                  (value.Contains(znStay) ? 0x04 : 0) | (value.Contains(znForce) ? 0x08 : 0) |
                                  (value.Contains(znSentrazone) ? 0x40 : 0) |
                                  (value.Contains(znDelayBeforeTransmission) ? 0x80 : 0))),
                  true))
KESTREL_ONE_BYTE(TZoneAlarmType, ZoneAlarmType, FZones, THalvardZonesTs, "Map_Halvard_CbxZone_Options",
                 value <= znReportOnly &&
                     ((byte = value == znSteadyAlarm ? 0 : value == znPulsedAlarm ? 32 : value == znSilentAlarm ? 16 : 48),
                      true))
KESTREL_ONE_BYTE(std::string, ZoneReportAlarmCodes, FZones, THalvardZonesTs, "Map_Halvard_ReportingCodes_AlarmCodes",
                 EncodeReportingCode(value, byte))
KESTREL_ONE_BYTE(std::string, ZoneRestoreAlarmCodes, FZones, THalvardZonesTs,
                 "Map_Halvard_ReportingCodes_AlarmRestoreCodes", EncodeReportingCode(value, byte))
KESTREL_ONE_BYTE(std::string, ZoneTamperAlarmCodes, FZones, THalvardZonesTs,
                 "Map_Halvard_ReportingCodes_TamperTroubleCodes", EncodeReportingCode(value, byte))
KESTREL_ONE_BYTE(std::string, ZoneTamperRestoreCodes, FZones, THalvardZonesTs,
                 "Map_Halvard_ReportingCodes_TamperTroubleRestoreCodes", EncodeReportingCode(value, byte))

// ---- Keyswitches -------------------------------------------------------------------

KESTREL_OBJECT_ONLY(std::string, KeyswitchLabel, FKeyswitches, THalvardKeyswitchesTs)
KESTREL_OBJECT_ONLY(std::string, KeyswitchModule, FKeyswitches, THalvardKeyswitchesTs)
KESTREL_OBJECT_ONLY(std::string, KeyswitchSerialNoSection, FKeyswitches, THalvardKeyswitchesTs)
KESTREL_GETTER(std::string, KeyswitchSerialNo, FKeyswitches, THalvardKeyswitchesTs)
bool THalvardPanel_Ts::SetKeyswitchSerialNo(int32_t n, const std::string& value) {
  const auto bytes = EncodeSerialNo(value);
  return ItemWriteThrough(FKeyswitches, n, &THalvardKeyswitchesTs::SetKeyswitchSerialNo, value,
                          "Map_Halvard_Keyswitch_SerialNo", bytes);
}
KESTREL_ONE_BYTE(int32_t, KeyswitchInputNo, FKeyswitches, THalvardKeyswitchesTs, "Map_Halvard_Keyswitch_InputNo",
                 value >= 0 && value <= 255 && ((byte = uint8_t(value)), true))
KESTREL_OBJECT_ONLY(std::string, KeyswitchParametersSection, FKeyswitches, THalvardKeyswitchesTs)
KESTREL_ONE_BYTE(TKeyswitchDefinitions, KeyswitchDefinition, FKeyswitches, THalvardKeyswitchesTs,
                 "Map_Halvard_Keyswitch_Definitions", EncodeNibble(uint32_t(value), true, byte))
KESTREL_ONE_BYTE(int32_t, KeyswitchPartitionNo, FKeyswitches, THalvardKeyswitchesTs,
                 "Map_Halvard_Keyswitch_Assignments", value >= 0 && EncodeNibble(uint32_t(value), false, byte))
KESTREL_ONE_BYTE(TKeyswitchOptions, KeyswitchOptions, FKeyswitches, THalvardKeyswitchesTs,
                 "Map_Halvard_Keyswitch_Options",
                 ((byte = value.Contains(ksArmDisarm) ? 8 : value.Contains(ksArmOnly) ? 16 : 0), true))
KESTREL_ONE_BYTE(TKeyswitchArmingOptions, KeyswitchArmingOptions, FKeyswitches, THalvardKeyswitchesTs,
                 "Map_Halvard_CbxKeyswitch_Options",
                 value <= ksInstant && ((byte = uint8_t(value == ksRegular ? 0 : 16u << unsigned(value))), true))
KESTREL_OBJECT_ONLY(std::string, KeyswitchArmingCodes, FKeyswitches, THalvardKeyswitchesTs)
KESTREL_OBJECT_ONLY(std::string, KeyswitchDisarmingCodes, FKeyswitches, THalvardKeyswitchesTs)

// ---- PGM outputs ----------------------------------------------------------------------

KESTREL_OBJECT_ONLY(uint32_t, PGMActivationEvent, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMActivationOffset, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMActivationStart, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMActivationEnd, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMDeActivationEvent, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMDeActivationOffset, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMDeActivationStart, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMDeActivationEnd, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(uint32_t, PGMActivationDelay, FPGMs, THalvardPGMTs)
KESTREL_OBJECT_ONLY(TPGMOptions, PGMOptions, FPGMs, THalvardPGMTs)

// ---- Doors and access control ------------------------------------------------------------

KESTREL_GETTER(std::string, AccessDoorName, FDoors, THalvardDoorsTs)
bool THalvardPanel_Ts::SetAccessDoorName(int32_t n, const std::string& value) {
  TGuard guard(FLock);
  const THalvardDoorsTs* door = Door(n);
  if (door == nullptr || door->AccessDoorName() == value) return false;
  const TLabelBytes bytes = EncodeLabel(value);
  return ItemWriteThrough(FDoors, n, &THalvardDoorsTs::SetAccessDoorName, value, "Map_Halvard_AccessDoor_Labels",
                          bytes);
}
KESTREL_GETTER(std::string, DoorSerialNo, FDoors, THalvardDoorsTs)
bool THalvardPanel_Ts::SetDoorSerialNo(int32_t n, const std::string& value) {
  const auto bytes = EncodeSerialNo(value);
  return ItemWriteThrough(FDoors, n, &THalvardDoorsTs::SetDoorSerialNo, value, "Map_Halvard_Door_SerialNo", bytes);
}
KESTREL_GETTER(std::string, AccessKeypadSerialNo, FDoors, THalvardDoorsTs)
bool THalvardPanel_Ts::SetAccessKeypadSerialNo(int32_t n, const std::string& value) {
  const auto bytes = EncodeSerialNo(value);
  return ItemWriteThrough(FDoors, n, &THalvardDoorsTs::SetAccessKeypadSerialNo, value, "Map_Halvard_Keypad_SerialNo",
                          bytes);
}
KESTREL_OBJECT_ONLY(std::string, AccessDoorSection, FDoors, THalvardDoorsTs)
KESTREL_OBJECT_ONLY(bool, MissingAccessModule, FDoors, THalvardDoorsTs)
KESTREL_GETTER(TAccessModes, AccessModes, FDoors, THalvardDoorsTs)
// Bits 5 to 7 of the mode byte are not the modes': they keep their value.
bool THalvardPanel_Ts::SetAccessModes(int32_t n, const TAccessModes& value) {
  TGuard guard(FLock);
  if (Door(n) == nullptr || Refused("Map_Halvard_AccessDoorMode", n)) return false;
  const bool written = ReadMergeWrite("Map_Halvard_AccessDoorMode", n, [&](std::span<uint8_t> bytes) {
    bytes[0] = uint8_t((bytes[0] & 0xE0) | (value.Byte() & 0x1F));
  });
  Door(n)->SetAccessModes(value);
  return written;
}

#define KESTREL_SCHEDULE(Type, Name, Offset, Encode)                                                      \
  KESTREL_GETTER(Type, Name, FDoors, THalvardDoorsTs)                                                   \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const Type& value) {                                      \
    TGuard guard(FLock);                                                                                \
    if (Door(n) == nullptr || Refused("Map_Halvard_AccessSchedulesForPrinting", n)) return false;       \
    Door(n)->Set##Name(value);                                                                          \
    return ReadMergeWrite("Map_Halvard_AccessSchedulesForPrinting", n, [&](std::span<uint8_t> bytes) { \
      if (bytes.size() >= 10) Encode;                                                                   \
    });                                                                                                 \
  }
#define KESTREL_TIME_BYTES(Offset)                \
  {                                               \
    const auto hm = EncodeTimeOfDay(value);       \
    bytes[Offset] = hm[0];                        \
    bytes[Offset + 1] = hm[1];                    \
  }
KESTREL_SCHEDULE(TTime, AccessSchedulesStartTimeA, 0, KESTREL_TIME_BYTES(0))
KESTREL_SCHEDULE(TTime, AccessSchedulesEndTimeA, 2, KESTREL_TIME_BYTES(2))
KESTREL_SCHEDULE(TTime, AccessSchedulesStartTimeB, 5, KESTREL_TIME_BYTES(5))
KESTREL_SCHEDULE(TTime, AccessSchedulesEndTimeB, 7, KESTREL_TIME_BYTES(7))
KESTREL_SCHEDULE(TDays, AccessSchedulesDaysA, 4, bytes[4] = value.Byte())
KESTREL_SCHEDULE(TDays, AccessSchedulesDaysB, 9, bytes[9] = value.Byte())
#undef KESTREL_TIME_BYTES
#undef KESTREL_SCHEDULE

KESTREL_ONE_BYTE(uint8_t, ScheduleLink, FDoors, THalvardDoorsTs, "Map_HalvardScheduleLink",
                 value <= 32 && ((byte = value), true))

bool THalvardPanel_Ts::SetDoorAccessLevel(int32_t n, int32_t level, bool allowed) {
  TGuard guard(FLock);
  if (Door(n) == nullptr || !InRange(level, 15)) return false;
  const int32_t bit = (n - 1) % 8;
  const size_t index = size_t((n - 1) / 8);
  const bool written = ReadMergeWrite("Map_Halvard_AccessLevels", level, [&](std::span<uint8_t> bytes) {
    if (index < bytes.size())
      bytes[index] = uint8_t(allowed ? bytes[index] | (1u << bit) : bytes[index] & ~(1u << bit));
  });
  if (written) Door(n)->SetAccessLevel(uint32_t(level), allowed ? 1 : 0);
  return written;
}

bool THalvardPanel_Ts::GetDoorAccessLevel(int32_t n, int32_t level) {
  TGuard guard(FLock);
  if (Door(n) == nullptr || !InRange(level, 15)) return false;
  const int32_t pairs = ReadMapItems(MapDescriptor("Map_Halvard_AccessLevels"), level, level);
  const int32_t index = (n - 1) / 8;
  return index < pairs && BitTest(ReadCell(level, index), (n - 1) % 8);
}

bool THalvardPanel_Ts::SetHoliday(int32_t day, int32_t month, bool on) {
  TGuard guard(FLock);
  if (!IsValidDayMonth(day, month)) return false;
  const int32_t bit = (day - 1) % 8;
  const size_t index = size_t((day - 1) / 8);
  const bool written = ReadMergeWrite("Map_Halvard_AccessHolidays", month, [&](std::span<uint8_t> bytes) {
    if (index < bytes.size())
      bytes[index] = uint8_t(on ? bytes[index] | (1u << bit) : bytes[index] & ~(1u << bit));
  });
  if (written) FHolidays[size_t(month - 1)][size_t(day - 1)] = on ? 1 : 0;
  return written;
}

bool THalvardPanel_Ts::GetHoliday(int32_t day, int32_t month) {
  TGuard guard(FLock);
  if (!InRange(month, 12) || !InRange(day, 31)) return false;
  const int32_t pairs = ReadMapItems(MapDescriptor("Map_Halvard_AccessHolidays"), month, month);
  const int32_t index = (day - 1) / 8;
  return index < pairs && BitTest(ReadCell(month, index), (day - 1) % 8);
}

// ---- Users -----------------------------------------------------------------------------------

namespace {
bool AllDigits(const std::string& text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

KESTREL_GETTER(std::string, UserName, FUsers, THalvardUsersTs)
bool THalvardPanel_Ts::SetUserName(int32_t n, const std::string& value) {
  TGuard guard(FLock);
  const THalvardUsersTs* user = User(n);
  if (user == nullptr || user->UserName() == value) return false;
  const TLabelBytes bytes = EncodeLabel(value);
  return ItemWriteThrough(FUsers, n, &THalvardUsersTs::SetUserName, value, "Map_Halvard_FullUsersCodes_Labels", bytes);
}
KESTREL_GETTER(std::string, UserCode, FUsers, THalvardUsersTs)
// 1 to 6 decimal digits, one per nibble (the digit 0 stored as 10), empty
// positions 0; anything else is refused.
bool THalvardPanel_Ts::SetUserCode(int32_t n, const std::string& value) {
  if (value.empty() || value.size() > 6 || !AllDigits(value)) return false;
  std::array<uint8_t, 3> bytes{};
  for (size_t i = 0; i < value.size(); ++i) {
    const uint8_t digit = value[i] == '0' ? 10 : uint8_t(value[i] - '0');
    bytes[i / 2] = uint8_t(bytes[i / 2] | (i % 2 == 0 ? digit << 4 : digit));
  }
  return ItemWriteThrough(FUsers, n, &THalvardUsersTs::SetUserCode, value, "Map_Halvard_CompUsersCodes_UsersCodes",
                          bytes);
}
KESTREL_OBJECT_ONLY(std::string, UserSection, FUsers, THalvardUsersTs)
KESTREL_ONE_BYTE(TUserPartitions, UserPartitions, FUsers, THalvardUsersTs,
                 "Map_Halvard_CompUsersCodes_UsersAssignment", ((byte = value.Byte()), true))
KESTREL_GETTER(TUserOptions, UserOptions, FUsers, THalvardUsersTs)
bool THalvardPanel_Ts::SetUserOptions(int32_t n, const TUserOptions& value) {
  if (n < FirstUserWithOptions()) return false;
  const uint8_t bytes[] = {value.Byte()};
  return ItemWriteThrough(FUsers, n, &THalvardUsersTs::SetUserOptions, value,
                          "Map_Halvard_CompUsersCodes_UsersOptions", bytes);
}
KESTREL_GETTER(std::string, UserCardAccessFamillyNo, FUsers, THalvardUsersTs)
// An empty text is 0; other than decimal digits, or above 255, is refused.
bool THalvardPanel_Ts::SetUserCardAccessFamillyNo(int32_t n, const std::string& value) {
  if (value.size() > 3 || !AllDigits(value)) return false;
  const uint32_t number = value.empty() ? 0 : uint32_t(std::stoul(value));
  if (number > 255) return false;
  const uint8_t bytes[] = {uint8_t(number)};
  return ItemWriteThrough(FUsers, n, &THalvardUsersTs::SetUserCardAccessFamillyNo, value,
                          "Map_Halvard_CompCardSerialNo1", bytes);
}
KESTREL_GETTER(std::string, UserCardAccessNo, FUsers, THalvardUsersTs)
bool THalvardPanel_Ts::SetUserCardAccessNo(int32_t n, const std::string& value) {
  if (value.size() > 5 || !AllDigits(value)) return false;
  const uint32_t number = value.empty() ? 0 : uint32_t(std::stoul(value));
  if (number > 65535) return false;
  const uint8_t bytes[] = {uint8_t(number >> 8), uint8_t(number)};
  return ItemWriteThrough(FUsers, n, &THalvardUsersTs::SetUserCardAccessNo, value, "Map_Halvard_CompCardSerialNo2",
                          bytes);
}

// Read-merge-write of user n's bits under `keep`, from user `first` on.
#define KESTREL_USER_MERGE(Type, Name, MapName, First, Valid, Keep, Bits)                                  \
  KESTREL_GETTER(Type, Name, FUsers, THalvardUsersTs)                                                      \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const Type& value) {                                         \
    TGuard guard(FLock);                                                                                   \
    if (n < (First) || User(n) == nullptr || !(Valid) || Refused(MapName, n)) return false;                \
    const bool written = ReadMergeWrite(MapName, n, [&](std::span<uint8_t> bytes) {                        \
      bytes[0] = uint8_t((bytes[0] & (Keep)) | ((Bits) & ~(Keep)));                                        \
    });                                                                                                    \
    if (written) User(n)->Set##Name(value);                                                                \
    return written;                                                                                        \
  }
KESTREL_USER_MERGE(int32_t, UserAccessLevel, "Map_Halvard_CompAccessLevel", FirstUserWithOptions(), value >= 0 && value <= 15, 0x0F,
                   value << 4)
KESTREL_USER_MERGE(int32_t, UserAccessSchedule, "Map_Halvard_CompAccessSchedule", FirstUserWithOptions(), value >= 0 && value <= 15, 0xF0,
                   value)
KESTREL_USER_MERGE(TUserAccessOptions, UserAccessOptions, "Map_Halvard_CompUsersCodes_CardsOptions", FirstUserWithOptions(), true, 0x18,
                   (value.Contains(uaCardForAccess) ? 0x01 : 0) | (value.Contains(uaCardCanDisarm) ? 0x02 : 0) |
                       (value.Contains(uaCardWithExtentedDelay) ? 0x04 : 0) |
                       (value.Contains(uaCardWithTolerance) ? 0x20 : 0) |
                       (value.Contains(uaAccessRoruvuraSystemDuringValidSchedule) ? 0x40 : 0) |
                       (value.Contains(uaCardAndPinToDisarm) ? 0x80 : 0))
KESTREL_USER_MERGE(TUserAccessArmingOption, UserAccessArmingOption, "Map_Halvard_CompUsersCodes_CardsOptions", 1,
                   value <= uaCardArmForce, 0xE7,
                   value == uaCardArmDisabled ? 0 : value == uaCardArmFull ? 0x08 : value == uaCardArmStay ? 0x10 : 0x18)
#undef KESTREL_USER_MERGE

std::string THalvardPanel_Ts::GetArmingReportCodes(int32_t n) const {
  return n <= 99 ? ItemGet(FUsers, n, &THalvardUsersTs::ArmingReportCodes) : std::string();
}
bool THalvardPanel_Ts::SetArmingReportCodes(int32_t n, const std::string& value) {
  return n <= 99 && ItemSet(FUsers, n, &THalvardUsersTs::SetArmingReportCodes, value);
}
std::string THalvardPanel_Ts::GetDisarmingReportCodes(int32_t n) const {
  return n <= 99 ? ItemGet(FUsers, n, &THalvardUsersTs::DisarmingReportCodes) : std::string();
}
bool THalvardPanel_Ts::SetDisarmingReportCodes(int32_t n, const std::string& value) {
  return n <= 99 && ItemSet(FUsers, n, &THalvardUsersTs::SetDisarmingReportCodes, value);
}

}  // namespace kestrel
