#include "kestrel/panelmodels/tq7kmemorymap.h"

#include "platform/sysutils.h"

namespace kestrel {

namespace {

// Names without "Map_TQ7310_", in table order. The values are "bytes stride
// address mask count"; a name whose place is not known to this program holds
// an empty value.
constexpr struct {
  const char* Name;
  const char* Value;
} kSets[] = {
    {"ZoneLabel", "016 016 0016 255 32"},
    {"PGMLabel", ""},
    {"PartitionLabel", "016 016 0784 255 02"},
    {"UserName", ""},
    {"ZoneDefinition", "001 003 1840 255 32"},
    {"ZoneAssignment", "001 003 1841 255 32"},
    {"ZoneOptions", "001 003 1842 255 32"},
    {"ZoneInputSpeed", ""},
    {"PGMActivationEvent", "003 006 1952 255 16"},
    {"PGMDeActivationEvent", "003 006 1955 255 16"},
    {"RemoteFunctionsDefault", "004 004 2048 255 01"},
    {"RemoteFunctionsDefaultHigh", "004 004 2048 240 01"},
    {"RemoteFunctionsDefaultLow", "004 004 2048 015 01"},
    {"RemoteFunctions", ""},
    {"RemoteFunctionsHigh", ""},
    {"RemoteFunctionsLow", ""},
    {"PGMOptions", ""},
    {"SystemOptions", ""},
    {"CodeOptions", ""},
    {"PanicOptions", ""},
    {"ArmingOptions1", ""},
    {"ArmingOptions2", ""},
    {"ZoneOptions1", ""},
    {"ZoneOptions2", ""},
    {"DayLightOptions", ""},
    {"PartitionOptions", ""},
    {"DialerOptions1", ""},
    {"DialerOptions2", ""},
    {"EventOptions1", ""},
    {"EventOptions2", ""},
    {"EventOptions3", ""},
    {"PravikOptions", ""},
    {"PGMDelay", ""},
    {"EntryDelay1", ""},
    {"EntryDelay2", ""},
    {"AutoZoneShutdown", ""},
    {"SentrazoneDelay", ""},
    {"RecycleAlarmDelay", ""},
    {"RecycleAlarmCounter", ""},
    {"KeypadLockoutDelay", ""},
    {"KeypadLockoutCounter", ""},
    {"RemoteDisarmDelay", ""},
    {"ClosingDelinquency", ""},
    {"SleepArmAlarmDelay", ""},
    {"Language", "001 001 2267 255 01"},
    {"DayLightCountryCode", ""},
    {"ExitDelay", ""},
    {"BellCutOff", ""},
    {"NoMovement", ""},
    {"TLMFail", ""},
    {"MaxDialAttempts", ""},
    {"DelayBetweenAttempts", ""},
    {"AlarmTransmitDelay", ""},
    {"PagerReportDelay", ""},
    {"PagerReportRepeat", ""},
    {"PersonalReportDelay", ""},
    {"PersonalReportRepeat", ""},
    {"RecentClosingDelay", ""},
    {"PowerFailReportDelay", ""},
    {"AutoTestReport", ""},
    {"RingsBeforeAnswer", ""},
    {"OverrideAnsweringMachine", ""},
    {"PartitionAutoArmTime", ""},
    {"AutoTestReportTime", ""},
    {"StartDaylightSaving", ""},
    {"StopDaylightSaving", ""},
    {"ReportingFormat", ""},
    {"ReportingAccPart", ""},
    {"CentralPhone1", ""},
    {"CentralPhone2", ""},
    {"CentralBkpPhone", ""},
    {"PersonalPhone1", ""},
    {"PersonalPhone2", ""},
    {"PersonalPhone3", ""},
    {"PersonalPhone4", ""},
    {"PersonalPhone5", ""},
    {"PagerPhoneNo", ""},
    {"PagerNumericMessage", ""},
    {"PanelID", ""},
    {"PCPswd", ""},
    {"PCPhoneNo", ""},
    {"ZoneAlarmCode", ""},
    {"ZoneAlarmRestoreCode", ""},
    {"ZoneTamperCode", ""},
    {"ZoneTamperRestoreCode", ""},
    {"UserArmingCode", ""},
    {"UserDisarmingCode", ""},
    {"SpecialArmingCode", ""},
    {"SpecialDisarmingCode", ""},
    {"SpecialAlarmCode", ""},
    {"SpecialTroublesCode", ""},
    {"SpecialRestoreCode", ""},
    {"SpecialReportingCode", ""},
    {"InstallerCodeLock", ""},
    {"DefaultUserOptions", ""},
    {"InstallerCode", ""},
    {"MaintenanceCode", ""},
    {"MasterCode", ""},
    {"UserCode", "003 003 2987 255 31"},
    {"MasterCodeOptions", "001 000 3176 255 01"},
    {"UserOptions", ""},
    {"ZoneSerialNumber", ""},
    {"PGMSerialNumber", ""},
    {"RemoteControlSerialNumber", ""},
    {"RemoteDisarmCounter", ""},
    {"ZoneSignalStrength", ""},
    {"PGMSignalStrength", ""},
    {"V130_Zone_01_18_SignalStrength", "001 003 3560 255 18"},
    {"V130_Zone_19_32_SignalStrength", "001 003 4097 255 14"},
    {"V130_PGM_SignalStrength", ""},
    {"V130_RepeatersZoneSignalStrength", ""},
    {"V130_WKSignalStrength", ""},
    {"Partition1Status", ""},
    {"Partition2Status", ""},
    {"ZoneStatus", ""},
    {"PGMSetup", ""},
    {"TamperStatus", ""},
    {"SupervisionStatus", ""},
    {"LowBatteryStatus", ""},
    {"ACStatus", ""},
    {"AllZonesLowestStrength", ""},
    {"TimeFormat", ""},
    {"BusModuleInfo", ""},
    {"PhoneEventPointer", ""},
    {"EventInPointer", ""},
    {"EventOutPointer", ""},
    {"PravikPointer", ""},
    {"TessaryPointer", ""},
    {"EventBuffer", "010 010 4352 255 256"},
    {"DwellDelay", "001 001 2267 255 01"},
    {"Language", "001 001 2268 255 01"},  // replaces the value set above, in place
    {"RFRepeaterSerialNumber", ""},
    {"RFKeypadSerialNumber", ""},
    {"RCDwellZones", ""},
    {"WK1DwellZones", ""},
    {"WK2DwellZones", ""},
    {"WK3DwellZones", ""},
    {"WK4DwellZones", ""},
    {"RepeaterOptions", "007 010 3448 255 02"},
    {"RFKeypadOptions", ""},
    {"RFSignalStrengthWR", ""},
    {"RFSignalStrengthWK", ""},
    {"RFLowestSignalStrength", "001 054 3712 255 01"},
    {"RepeaterStatistics", ""},
    {"RFChipInfo", ""},
    {"ZoneAlarmFlag", ""},
    {"BellActivationFlag", ""},
    {"WiKeypadIsRemote", ""},
    {"BusModuleSerialNo", "004 006 3937 255 15"},
    {"BusModuleID", "001 006 3942 255 15"},
    {"BusModuleKeypadDwellZones", ""},
    {"RFSignalStrengthfromRepeater", "108 108 4097 255 01"},
};

}  // namespace

TTq7kMemoryMap::TTq7kMemoryMap() {
  for (const auto& set : kSets) Set(std::string("Map_TQ7310_") + set.Name, set.Value);
}

void TTq7kMemoryMap::Set(const std::string& name, std::string value) {
  const std::string key = platform::LowerCase(name);
  for (TEntry& entry : FEntries)
    if (platform::LowerCase(entry.Name) == key) {
      entry.Value = std::move(value);
      return;
    }
  FEntries.push_back({name, std::move(value)});
}

std::string TTq7kMemoryMap::Lookup(std::string_view name) const {
  const std::string key = platform::LowerCase(name);
  for (const TEntry& entry : FEntries)
    if (platform::LowerCase(entry.Name) == key) return entry.Value;
  return std::string();
}

const TTq7kMemoryMap& Tq7310MemoryMap() {
  static const TTq7kMemoryMap map;
  return map;
}

}  // namespace kestrel
