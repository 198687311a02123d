// The decoded values of one programmable item of a Halvard Ts panel: a zone,
// a keyswitch, an access door, a user, a partition, a PGM output, and the
// panel's system option sets. Every write stores the new value only when it
// differs and has no other effect. A fresh item has every number 0, every set
// empty, every enumeration at its first value, every time 00:00 and every
// text empty; the panel model then gives it its number, sections and defaults.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/datetime.h"

namespace kestrel {

// A set of up to 8 members of an enumeration: bit n for the member of ordinal n.
template <typename E>
class TSet8 {
 public:
  constexpr TSet8() = default;
  constexpr TSet8(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TSet8 FromByte(uint8_t bits) {
    TSet8 s;
    s.FBits = bits;
    return s;
  }
  constexpr uint8_t Byte() const { return FBits; }
  constexpr bool Contains(E member) const { return unsigned(member) < 8 && ((FBits >> unsigned(member)) & 1u); }
  constexpr void Include(E member) {
    if (unsigned(member) < 8) FBits = uint8_t(FBits | (1u << unsigned(member)));
  }
  constexpr void Exclude(E member) {
    if (unsigned(member) < 8) FBits = uint8_t(FBits & ~(1u << unsigned(member)));
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TSet8&) const = default;

 private:
  uint8_t FBits = 0;
};

// ---- Enumerations (values in ordinal order) ---------------------------------

enum TZoneDefinitions : uint8_t {
  znDisabled, znEntryDelay1, znEntryDelay2, znFollow, znInstant, znBuzzer24Hrs, znBurglary24Hrs,
  znHoldUp24Hrs, znGas24Hrs, znHeat24Hrs, znWater24Hrs, znFreeze24Hrs, znDelayed24HrFire,
  znStandard24HrFire, znStayDelay1, znStayDelay2, znFutureUse, znBurglary24Hrs2, znBurglary24Hrs3,
  znBurglary24Hrs4, znBurglary24Hrs5, znBurglary24Hrs6
};
enum TZoneAlarmType : uint8_t { znSteadyAlarm, znPulsedAlarm, znSilentAlarm, znReportOnly };
enum TZoneOption : uint8_t { znAutoShutdown, znBypass, znStay, znForce, znSentrazone, znDelayBeforeTransmission };
enum TKeyswitchDefinitions : uint8_t { ksDisabled, ksMomentary, ksMaintained, ksPGM };
enum TKeyswitchArmingOptions : uint8_t { ksRegular, ksStay, ksForce, ksInstant };
enum TKeyswitchOption : uint8_t { ksArmDisarm, ksArmOnly };
enum TAccessMode : uint8_t { amOr, amKeypadACCKeyEnabled, amCardandCodeNeededToOpen, RestrictArming, RestrictDisarming };
enum TDay : uint8_t {
  _daySunday, _dayMonday, _dayTuesday, _dayWednesday, _dayThursday, _dayFriday, _daySaturday, _dayHoliday
};
enum TUserPartition : uint8_t { upPart1, upPart2, upPart3, upPart4, upPart5, upPart6, upPart7, upPart8 };
enum TUserOption : uint8_t {
  usMasterCode, usMasterCodeLevel, usDuress, usBypassAccess, usCanArmOnly, usStayInstant, usForce,
  kpdFollowCodeAssignment
};
enum TUserAccessOption : uint8_t {
  uaCardForAccess, uaCardCanDisarm, uaCardWithExtentedDelay, uaCardWithTolerance,
  uaAccessRoruvuraSystemDuringValidSchedule, uaCardAndPinToDisarm
};
enum TUserAccessArmingOption : uint8_t { uaCardArmDisabled, uaCardArmFull, uaCardArmStay, uaCardArmForce };
enum TPDay : uint8_t {
  pdaySunday, pdayMonday, pdayTuesday, pdayWednesday, pdayThursday, pdayFriday, pdaySaturday, pdayHoliday
};
enum TPartitionOption : uint8_t {
  poAutoArmOnTime, poArmDisarmPart2, poArmDisarmPart3, poArmDisarmPart4, poArmDisarmPart5, poArmDisarmPart6,
  poArmDisarmPart7, poArmDisarmPart8
};
enum TPartitionArmDisarmOption : uint8_t {
  pTimedArm, pNoMovement, pArmingMethod, pExitDelay, pEnableArming, pEnableDisarming, pFutureUse, pFollowSwitches
};
enum TPartitionPanicAlarmOption : uint8_t {
  pPanic1, pPanic2, pPanic3, pPanic1Type, pPanic2Type, pPanic3Type, pReportDisarm, pUseFuture
};
enum TPartitionBellSquawkOption : uint8_t {
  pSquawkOnDisarm, pSquawkOnArm, pSquawkOnAuto, pSquawkOnExit, pSquawkOnEntry, pSquawkOnRemote,
  pSquawkOnRingBack, pBeepOnRingBack
};
enum TPartitionOneTouchOption : uint8_t {
  pQuickArm, pQuickStayArm, pQuickInstantArm, pQuickForceArm, pQuickStayDisarm, pQuickBypass, pQuickEvent,
  pQuickNoDelay
};
enum TPartitionDisarmEventCall : uint8_t {
  pArmCall1, pArmCall2, pArmCall3, pArmCall4, pArmBackup1, pArmBackup2, pArmBackup3, pArmBackup4
};
enum TPartitionAlarmRestore : uint8_t {
  pRestoreCall1, pRestoreCall2, pRestoreCall3, pRestoreCall4, pRestoreBackup1, pRestoreBackup2,
  pRestoreBackup3, pRestoreBackup4
};
enum TPartitionTamperRestore : uint8_t {
  pTamperCall1, pTamperCall2, pTamperCall3, pTamperCall4, pTamperBackup1, pTamperBackup2, pTamperBackup3,
  pTamperBackup4
};
enum TSystemOption1 : uint8_t { sPGM1, sNoBell, SDaylight, sShabbat, sBattery, sAC, sFuture1, sFuture2 };
enum TOptionPartition1 : uint8_t { oPart1, oPart2, oPart3, oPart4, oPart5, oPart6, oPart7, oPart8 };
enum TOptionPartition2 : uint8_t {
  upBellPart1, upBellPart2, upBellPart3, upBellPart4, upBellPart5, upBellPart6, upBellPart7, upBellPart8
};
enum TSystemOption2 : uint8_t { sMultiple, sLength1, sLength2, sPower, sBypass, sFuture, sEOL, sATZ };
enum TSystemOption3 : uint8_t {
  sWireless1, sWireless2, sSupervision, sRestrictWireless, sRecognition1, sRecognition2, sTamper, sRestrictArming
};
enum TRestrictOption : uint8_t { rAC, rBattery, rBell, rTLM, rTroubles, rFuture1, rFuture2, rSerial };
enum TDialerOption1 : uint8_t { dTLM1, dTLM2, dDialer, dMethod, dPulse, dBusy, dSwitch, dBell };
enum TDialerOption2 : uint8_t { dCall, dTransmission, dHourly1, dHourly2, dBeep, dAlternate, dDelay, dRestore };
enum TAccessOption : uint8_t { aAccess, aRequest, aLeftOpen, aRestore, aBurglar, aSkip, aFuture, aClockLoss };
enum TPGMTimingOption : uint8_t { pgmTimed, pgmMinutes, pgmTimerDeActivation };

using TZoneOptions = TSet8<TZoneOption>;
using TKeyswitchOptions = TSet8<TKeyswitchOption>;
using TAccessModes = TSet8<TAccessMode>;
using TDays = TSet8<TDay>;
using TUserPartitions = TSet8<TUserPartition>;
using TUserOptions = TSet8<TUserOption>;
using TUserAccessOptions = TSet8<TUserAccessOption>;
using TPDays = TSet8<TPDay>;
using TPartitionOptions = TSet8<TPartitionOption>;
using TPartitionArmDisarmOptions = TSet8<TPartitionArmDisarmOption>;
using TPartitionPanicAlarmOptions = TSet8<TPartitionPanicAlarmOption>;
using TPartitionBellSquawkOptions = TSet8<TPartitionBellSquawkOption>;
using TPartitionOneTouchOptions = TSet8<TPartitionOneTouchOption>;
using TPartitionDisarmEventCallOptions = TSet8<TPartitionDisarmEventCall>;
using TPartitionAlarmRestoreOptions = TSet8<TPartitionAlarmRestore>;
using TPartitionTamperRestoreOptions = TSet8<TPartitionTamperRestore>;
using TSystemOptions1 = TSet8<TSystemOption1>;
using TOptionPartitions1 = TSet8<TOptionPartition1>;
using TOptionPartitions2 = TSet8<TOptionPartition2>;
using TSystemOptions2 = TSet8<TSystemOption2>;
using TSystemOptions3 = TSet8<TSystemOption3>;
using TRestrictOptions = TSet8<TRestrictOption>;
using TDialerOptions1 = TSet8<TDialerOption1>;
using TDialerOptions2 = TSet8<TDialerOption2>;
using TAccessOptions = TSet8<TAccessOption>;
using TPGMOptions = TSet8<TPGMTimingOption>;

// A published value: read by Name(), written by SetName() only when it differs.
#define KESTREL_ITEM_PROPERTY(Type, Name)                   \
 public:                                                    \
  const Type& Name() const { return F##Name; }              \
  void Set##Name(const Type& value) {                       \
    if (!(value == F##Name)) F##Name = value;               \
  }                                                         \
                                                            \
 private:                                                   \
  Type F##Name{};

// The same for codes and card numbers: the old text is wiped before it is replaced.
#define KESTREL_SECRET_PROPERTY(Name)                       \
 public:                                                    \
  const std::string& Name() const { return F##Name; }       \
  void Set##Name(const std::string& value);                 \
                                                            \
 private:                                                   \
  std::string F##Name;

using TText = std::string;
using TTime = platform::TDateTime;

class THalvardZonesTs {
  KESTREL_ITEM_PROPERTY(int32_t, ZoneNo)
  KESTREL_ITEM_PROPERTY(TText, ZoneLabel)
  KESTREL_ITEM_PROPERTY(TText, ZoneModule)
  KESTREL_ITEM_PROPERTY(TText, ZoneSerialNoSection)
  KESTREL_ITEM_PROPERTY(TText, ZoneSerialNo)
  KESTREL_ITEM_PROPERTY(int32_t, ZoneInputNo)
  KESTREL_ITEM_PROPERTY(TText, ZoneParametersSection)
  KESTREL_ITEM_PROPERTY(TZoneDefinitions, ZoneDefinition)
  KESTREL_ITEM_PROPERTY(uint32_t, ZonePartitionNo)
  KESTREL_ITEM_PROPERTY(TZoneOptions, ZoneOptions)
  KESTREL_ITEM_PROPERTY(TZoneAlarmType, ZoneAlarmType)
  KESTREL_ITEM_PROPERTY(TText, ZoneReportAlarmCodes)
  KESTREL_ITEM_PROPERTY(TText, ZoneRestoreAlarmCodes)
  KESTREL_ITEM_PROPERTY(TText, ZoneTamperAlarmCodes)
  KESTREL_ITEM_PROPERTY(TText, ZoneTamperRestoreCodes)
};

class THalvardKeyswitchesTs {
  KESTREL_ITEM_PROPERTY(int32_t, KeyswitchNo)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchLabel)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchModule)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchSerialNoSection)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchSerialNo)
  KESTREL_ITEM_PROPERTY(int32_t, KeyswitchInputNo)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchParametersSection)
  KESTREL_ITEM_PROPERTY(TKeyswitchDefinitions, KeyswitchDefinition)
  KESTREL_ITEM_PROPERTY(int32_t, KeyswitchPartitionNo)
  KESTREL_ITEM_PROPERTY(TKeyswitchOptions, KeyswitchOptions)
  KESTREL_ITEM_PROPERTY(TKeyswitchArmingOptions, KeyswitchArmingOptions)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchArmingCodes)
  KESTREL_ITEM_PROPERTY(TText, KeyswitchDisarmingCodes)
};

class THalvardDoorsTs {
  KESTREL_ITEM_PROPERTY(int32_t, AccessDoorNo)
  KESTREL_ITEM_PROPERTY(TText, AccessDoorName)
  KESTREL_ITEM_PROPERTY(TText, DoorSerialNo)
  KESTREL_ITEM_PROPERTY(TText, AccessDoorSection)
  KESTREL_ITEM_PROPERTY(TText, AccessKeypadSerialNo)
  KESTREL_ITEM_PROPERTY(TAccessModes, AccessModes)
  KESTREL_ITEM_PROPERTY(TTime, AccessSchedulesStartTimeA)
  KESTREL_ITEM_PROPERTY(TTime, AccessSchedulesStartTimeB)
  KESTREL_ITEM_PROPERTY(TTime, AccessSchedulesEndTimeA)
  KESTREL_ITEM_PROPERTY(TTime, AccessSchedulesEndTimeB)
  KESTREL_ITEM_PROPERTY(TDays, AccessSchedulesDaysA)
  KESTREL_ITEM_PROPERTY(TDays, AccessSchedulesDaysB)
  KESTREL_ITEM_PROPERTY(uint8_t, ScheduleLink)
  KESTREL_ITEM_PROPERTY(bool, MissingAccessModule)
  KESTREL_ITEM_PROPERTY(bool, CardActivatesDoorUnlockedSchedule)

 public:
  // Whether access level `level` (1 to 15) opens this door: 1 or 0.
  uint8_t AccessLevel(uint32_t level) const { return level >= 1 && level <= 15 ? FAccessLevels[level - 1] : 0; }
  // Levels 0 and above 15 are ignored.
  void SetAccessLevel(uint32_t level, uint8_t flag) {
    if (level >= 1 && level <= 15 && FAccessLevels[level - 1] != flag) FAccessLevels[level - 1] = flag;
  }

 private:
  std::array<uint8_t, 15> FAccessLevels{};
};

class THalvardUsersTs {
 public:
  THalvardUsersTs() = default;
  THalvardUsersTs(const THalvardUsersTs&) = delete;
  THalvardUsersTs& operator=(const THalvardUsersTs&) = delete;
  // Wipes the code and the card numbers.
  ~THalvardUsersTs();

  KESTREL_ITEM_PROPERTY(int32_t, UserNo)
  KESTREL_ITEM_PROPERTY(TText, UserName)
  KESTREL_SECRET_PROPERTY(UserCode)
  KESTREL_ITEM_PROPERTY(TText, UserSection)
  KESTREL_ITEM_PROPERTY(TUserOptions, UserOptions)
  KESTREL_SECRET_PROPERTY(UserCardAccessFamillyNo)
  KESTREL_SECRET_PROPERTY(UserCardAccessNo)
  KESTREL_ITEM_PROPERTY(int32_t, UserAccessLevel)
  KESTREL_ITEM_PROPERTY(int32_t, UserAccessSchedule)
  KESTREL_ITEM_PROPERTY(TUserPartitions, UserPartitions)
  KESTREL_ITEM_PROPERTY(TUserAccessOptions, UserAccessOptions)
  KESTREL_ITEM_PROPERTY(TUserAccessArmingOption, UserAccessArmingOption)
  KESTREL_ITEM_PROPERTY(TText, ArmingReportCodes)
  KESTREL_ITEM_PROPERTY(TText, DisarmingReportCodes)
};

// Every 8-bit value is a raw panel setting, stored as the panel holds it.
class THalvardPartitionsTs {
  KESTREL_ITEM_PROPERTY(int32_t, PartitionNo)
  KESTREL_ITEM_PROPERTY(TText, PartitionName)
  KESTREL_ITEM_PROPERTY(TText, PartitionSection)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoArmTime)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoArmSchedulesStartTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoArmSchedulesStartTimeB)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoArmSchedulesEndTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoArmSchedulesEndTimeB)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionAutoArmSchedulesDaysA)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionAutoArmSchedulesDaysB)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoDisarmSchedulesStartTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoDisarmSchedulesStartTimeB)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoDisarmSchedulesEndTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionAutoDisarmSchedulesEndTimeB)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionAutoDisarmSchedulesDaysA)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionAutoDisarmSchedulesDaysB)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionScheduleToleranceWindow)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionInvalidCodeBeforeLockout)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionKeypadLockoutDuration)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionFNoMouvement)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionExitDelay)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionRecentClosingDelay)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionSentrazoneDelay)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionEntryDelay1)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionEntryDelay2)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionBellCutOffTime)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionAutoZoneShutdown)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionMaxBypassableZone)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionRecycleDelay)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionNumberOfRecycle)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionPoliceCodeDelay)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionClosingDeliquency)
  KESTREL_ITEM_PROPERTY(uint8_t, PartitionPostPoneAutoArm)
  KESTREL_ITEM_PROPERTY(TPartitionOptions, PartitionOptions)
  KESTREL_ITEM_PROPERTY(TPartitionArmDisarmOptions, PartitionArmDisarmOptions)
  KESTREL_ITEM_PROPERTY(TPartitionPanicAlarmOptions, PartitionPanicAlarmOptions)
  KESTREL_ITEM_PROPERTY(TPartitionBellSquawkOptions, PartitionBellSquawkOptions)
  KESTREL_ITEM_PROPERTY(TPartitionOneTouchOptions, PartitionOneTouchOptions)
  KESTREL_ITEM_PROPERTY(TPartitionDisarmEventCallOptions, PartitionDisarmEventCallOptions)
  KESTREL_ITEM_PROPERTY(TPartitionAlarmRestoreOptions, PartitionAlarmRestoreOptions)
  KESTREL_ITEM_PROPERTY(TPartitionTamperRestoreOptions, PartitionTamperRestoreOptions)
  KESTREL_ITEM_PROPERTY(uint32_t, PartitionAutoArmExitDelay)
  KESTREL_ITEM_PROPERTY(TTime, PartitionNoMovementSchedulesStartTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionNoMovementSchedulesStartTimeB)
  KESTREL_ITEM_PROPERTY(TTime, PartitionNoMovementSchedulesEndTimeA)
  KESTREL_ITEM_PROPERTY(TTime, PartitionNoMovementSchedulesEndTimeB)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionNoMovementSchedulesDaysA)
  KESTREL_ITEM_PROPERTY(TPDays, PartitionNoMovementSchedulesDaysB)
};

class THalvardSystemOptionsTs {
  KESTREL_ITEM_PROPERTY(TSystemOptions1, SystemOptions1)
  KESTREL_ITEM_PROPERTY(TOptionPartitions1, OptionPartitions1)
  KESTREL_ITEM_PROPERTY(TOptionPartitions2, OptionPartitions2)
  KESTREL_ITEM_PROPERTY(TSystemOptions2, SystemOptions2)
  KESTREL_ITEM_PROPERTY(TSystemOptions3, SystemOptions3)
  KESTREL_ITEM_PROPERTY(TRestrictOptions, RestrictOptions)
  KESTREL_ITEM_PROPERTY(TDialerOptions1, DialerOptions1)
  KESTREL_ITEM_PROPERTY(TDialerOptions2, DialerOptions2)
  KESTREL_ITEM_PROPERTY(TAccessOptions, AccessOptions)
};

// Every value holds the panel's raw byte.
class THalvardPGMTs {
  KESTREL_ITEM_PROPERTY(uint32_t, PGMNo)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMActivationEvent)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMActivationOffset)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMActivationStart)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMActivationEnd)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMDeActivationEvent)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMDeActivationOffset)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMDeActivationStart)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMDeActivationEnd)
  KESTREL_ITEM_PROPERTY(uint32_t, PGMActivationDelay)
  KESTREL_ITEM_PROPERTY(TPGMOptions, PGMOptions)
};

// The items only KLX panels have: bus modules, hard-wired inputs and
// remote-control buttons.
class THalvardModulesKLX {
  KESTREL_ITEM_PROPERTY(int32_t, ModuleNo)
  KESTREL_ITEM_PROPERTY(TText, ModuleLabel)
  KESTREL_ITEM_PROPERTY(TText, ModuleSN)
};

class THalvardHDInputKLX {
  KESTREL_ITEM_PROPERTY(uint32_t, InputNo)
  KESTREL_ITEM_PROPERTY(bool, InputATZ)
  KESTREL_ITEM_PROPERTY(uint32_t, InputSpeed)
};

class THalvardRemoteButtonKLX {
  KESTREL_ITEM_PROPERTY(uint32_t, IdNo)
  KESTREL_ITEM_PROPERTY(TText, RBPattern)
};

#undef KESTREL_ITEM_PROPERTY
#undef KESTREL_SECRET_PROPERTY

}  // namespace kestrel
