// Partition and system-option accessors of the Halvard Ts model.
#include <string>

#include "kestrel/panelmodels/encodings.h"
#include "kestrel/panelmodels/panelmodel.h"

namespace kestrel {

using TGuard = std::lock_guard<platform::TCriticalSection>;

namespace {
using TPartition = THalvardPartitionsTs;
}  // namespace

#define KESTREL_PARTITION_GETTER(Type, Name) \
  Type THalvardPanel_Ts::Get##Name(int32_t n) const { return ItemGet(FPartitions, n, &TPartition::Name); }

// ---- Name and auto-arm time: written only when they change ---------------------

KESTREL_PARTITION_GETTER(std::string, PartitionName)
bool THalvardPanel_Ts::SetPartitionName(int32_t n, const std::string& value) {
  TGuard guard(FLock);
  const TPartition* partition = Partition(n);
  if (partition == nullptr || partition->PartitionName() == value) return false;
  const TLabelBytes bytes = EncodeLabel(value);
  return ItemWriteThrough(FPartitions, n, &TPartition::SetPartitionName, value, "Map_Halvard_Partition_Labels", bytes);
}

KESTREL_PARTITION_GETTER(TTime, PartitionAutoArmTime)
bool THalvardPanel_Ts::SetPartitionAutoArmTime(int32_t n, const TTime& value) {
  TGuard guard(FLock);
  const TPartition* partition = Partition(n);
  if (partition == nullptr || partition->PartitionAutoArmTime() == value) return false;
  const auto bytes = EncodeTimeOfDay(value);
  return ItemWriteThrough(FPartitions, n, &TPartition::SetPartitionAutoArmTime, value,
                          "Map_Halvard_Partition_AutoArmOnTime", bytes);
}

// ---- Auto-arm and auto-disarm schedules: read-merge-write of the 10 bytes ---------

#define KESTREL_PARTITION_SCHEDULE(Type, Name, MapName, Encode)                                   \
  KESTREL_PARTITION_GETTER(Type, Name)                                                            \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const Type& value) {                                \
    TGuard guard(FLock);                                                                          \
    if (Partition(n) == nullptr || Refused(MapName, n)) return false;                             \
    Partition(n)->Set##Name(value);                                                               \
    return ReadMergeWrite(MapName, n, [&](std::span<uint8_t> bytes) {                             \
      if (bytes.size() >= 10) Encode;                                                             \
    });                                                                                           \
  }
#define KESTREL_TIME_BYTES(Offset)          \
  {                                         \
    const auto hm = EncodeTimeOfDay(value); \
    bytes[Offset] = hm[0];                  \
    bytes[Offset + 1] = hm[1];              \
  }
#define KESTREL_PARTITION_WINDOWS(Kind, MapName)                                                                \
  KESTREL_PARTITION_SCHEDULE(TTime, Partition##Kind##SchedulesStartTimeA, MapName, KESTREL_TIME_BYTES(0))      \
  KESTREL_PARTITION_SCHEDULE(TTime, Partition##Kind##SchedulesEndTimeA, MapName, KESTREL_TIME_BYTES(2))        \
  KESTREL_PARTITION_SCHEDULE(TTime, Partition##Kind##SchedulesStartTimeB, MapName, KESTREL_TIME_BYTES(5))      \
  KESTREL_PARTITION_SCHEDULE(TTime, Partition##Kind##SchedulesEndTimeB, MapName, KESTREL_TIME_BYTES(7))        \
  KESTREL_PARTITION_SCHEDULE(TPDays, Partition##Kind##SchedulesDaysA, MapName, bytes[4] = value.Byte())        \
  KESTREL_PARTITION_SCHEDULE(TPDays, Partition##Kind##SchedulesDaysB, MapName, bytes[9] = value.Byte())
KESTREL_PARTITION_WINDOWS(AutoArm, "Map_Halvard_Partition_AutoArmSchedule")
KESTREL_PARTITION_WINDOWS(AutoDisarm, "Map_Halvard_Partition_AutoDisarmSchedule")
#undef KESTREL_PARTITION_WINDOWS
#undef KESTREL_TIME_BYTES
#undef KESTREL_PARTITION_SCHEDULE

// ---- Timers: one byte each, written only when it changes ---------------------------

#define KESTREL_PARTITION_TIMER_SETTER(Name, MapName)                                          \
  bool THalvardPanel_Ts::Set##Name(int32_t n, const uint8_t& value) {                          \
    TGuard guard(FLock);                                                                       \
    const TPartition* partition = Partition(n);                                                \
    if (partition == nullptr || partition->Name() == value) return false;                      \
    const uint8_t bytes[] = {value};                                                           \
    return ItemWriteThrough(FPartitions, n, &TPartition::Set##Name, value, MapName, bytes);    \
  }
#define KESTREL_PARTITION_TIMER(Name, MapName) \
  KESTREL_PARTITION_GETTER(uint8_t, Name)      \
  KESTREL_PARTITION_TIMER_SETTER(Name, MapName)
// A getter that gives `Default` for a partition that holds 0.
#define KESTREL_PARTITION_TIMER_DEFAULT(Name, MapName, Default)                  \
  uint8_t THalvardPanel_Ts::Get##Name(int32_t n) const {                         \
    TGuard guard(FLock);                                                         \
    const TPartition* partition = Partition(n);                                  \
    if (partition == nullptr) return 0;                                          \
    return partition->Name() == 0 ? uint8_t(Default) : partition->Name();        \
  }                                                                              \
  KESTREL_PARTITION_TIMER_SETTER(Name, MapName)

KESTREL_PARTITION_TIMER(PartitionScheduleToleranceWindow, "Map_Halvard_Partition_ScheduleTolerance")
KESTREL_PARTITION_TIMER(PartitionInvalidCodeBeforeLockout, "Map_Halvard_Partition_InvalidCodeBeforeLockout")
KESTREL_PARTITION_TIMER(PartitionKeypadLockoutDuration, "Map_Halvard_Partition_KeypadLockoutDuration")
KESTREL_PARTITION_TIMER(PartitionFNoMouvement, "Map_Halvard_Partition_NoMouvement")
KESTREL_PARTITION_TIMER_DEFAULT(PartitionExitDelay, "Map_Halvard_Partition_ExitDelay", 60)
KESTREL_PARTITION_TIMER(PartitionRecentClosingDelay, "Map_Halvard_Partition_RecentClosingDelay")
KESTREL_PARTITION_TIMER(PartitionSentrazoneDelay, "Map_Halvard_Partition_SentraZoneDelay")
KESTREL_PARTITION_TIMER_DEFAULT(PartitionEntryDelay1, "Map_Halvard_Partition_EntryDelay1", 30)
KESTREL_PARTITION_TIMER_DEFAULT(PartitionEntryDelay2, "Map_Halvard_Partition_EntryDelay2", 60)
KESTREL_PARTITION_TIMER(PartitionBellCutOffTime, "Map_Halvard_Partition_BellCutOffTime")
KESTREL_PARTITION_TIMER(PartitionAutoZoneShutdown, "Map_Halvard_Partition_AutoZoneShutdown")
KESTREL_PARTITION_TIMER(PartitionMaxBypassableZone, "Map_Halvard_Partition_MaxZoneBypassable")
KESTREL_PARTITION_TIMER(PartitionRecycleDelay, "Map_Halvard_Partition_RecycleDelay")
KESTREL_PARTITION_TIMER(PartitionNumberOfRecycle, "Map_Halvard_Partition_NumberOfRecycle")
KESTREL_PARTITION_TIMER(PartitionPoliceCodeDelay, "Map_Halvard_Partition_PoliceCodeDelay")
#undef KESTREL_PARTITION_TIMER_DEFAULT
#undef KESTREL_PARTITION_TIMER
#undef KESTREL_PARTITION_TIMER_SETTER

// ---- Option sets (getters only) -----------------------------------------------------

KESTREL_PARTITION_GETTER(TPartitionOptions, PartitionOptions)
KESTREL_PARTITION_GETTER(TPartitionArmDisarmOptions, PartitionArmDisarmOptions)
KESTREL_PARTITION_GETTER(TPartitionPanicAlarmOptions, PartitionPanicAlarmOptions)
KESTREL_PARTITION_GETTER(TPartitionBellSquawkOptions, PartitionBellSquawkOptions)
KESTREL_PARTITION_GETTER(TPartitionOneTouchOptions, PartitionOneTouchOptions)
KESTREL_PARTITION_GETTER(TPartitionDisarmEventCallOptions, PartitionDisarmEventCallOptions)
KESTREL_PARTITION_GETTER(TPartitionAlarmRestoreOptions, PartitionAlarmRestoreOptions)
KESTREL_PARTITION_GETTER(TPartitionTamperRestoreOptions, PartitionTamperRestoreOptions)
#undef KESTREL_PARTITION_GETTER

#define KESTREL_SYSTEM_OPTIONS(Type, Name)                      \
  Type THalvardPanel_Ts::Get##Name() const {                    \
    TGuard guard(FLock);                                        \
    return FSystemOptions ? FSystemOptions->Name() : Type{};    \
  }
KESTREL_SYSTEM_OPTIONS(TSystemOptions1, SystemOptions1)
KESTREL_SYSTEM_OPTIONS(TOptionPartitions1, OptionPartitions1)
KESTREL_SYSTEM_OPTIONS(TOptionPartitions2, OptionPartitions2)
KESTREL_SYSTEM_OPTIONS(TSystemOptions2, SystemOptions2)
KESTREL_SYSTEM_OPTIONS(TSystemOptions3, SystemOptions3)
KESTREL_SYSTEM_OPTIONS(TRestrictOptions, RestrictOptions)
KESTREL_SYSTEM_OPTIONS(TDialerOptions1, DialerOptions1)
KESTREL_SYSTEM_OPTIONS(TDialerOptions2, DialerOptions2)
KESTREL_SYSTEM_OPTIONS(TAccessOptions, AccessOptions)
#undef KESTREL_SYSTEM_OPTIONS

bool THalvardPanel_Ts::SetPartitionsEnabled(uint8_t enabled) {
  TGuard guard(FLock);
  if (enabled == FPartitionsEnabled || Refused("Map_Halvard_Partitions_Enabled", 1)) return false;
  FPartitionsEnabled = enabled;
  const uint8_t bytes[] = {enabled};
  return WriteThrough("Map_Halvard_Partitions_Enabled", 1, bytes);
}

}  // namespace kestrel
