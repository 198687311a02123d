// THalvardPanel_Ts: the in-memory model of the programming memory (EEPROM) of
// a Halvard Ts alarm panel. It is bound to one of the three images of a
// TPK_Eeprom holder and reads and writes item fields there through the named
// descriptors of the memory map; it keeps one item object per zone,
// keyswitch, PGM output, door, user and partition, and the system options.
//
// Every public operation holds the model's re-entrant lock for its whole run.
// The images belong to their owner, which fills and reads them without the
// lock. Item numbers are 1-based everywhere.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/panelmodels/eeprom.h"
#include "kestrel/panelmodels/itemcomponents.h"
#include "kestrel/panelmodels/mapdescriptor.h"
#include "kestrel/panelmodels/transferqueue.h"
#include "kestrel/panelmodels/tsmemorymap.h"
#include "platform/sync.h"

namespace kestrel {

// Receives the text of a descriptor that could not be used: the descriptor,
// ": ", the first item, ", " and the last item (and the reason when a write
// was refused because its bytes belong to another setting). The program
// shows it in a message box; without a handler it goes to the debug output.
// The text never holds image values.
using TDescriptorMessage = std::function<void(const std::string& text)>;

class THalvardPanel_Ts {
 public:
  static constexpr int32_t ZoneCapacity = 96;
  static constexpr int32_t KeyswitchCapacity = 32;
  static constexpr int32_t PGMCapacity = 3;
  static constexpr int32_t DoorCapacity = 32;
  static constexpr int32_t UserCapacity = 999;
  static constexpr int32_t PartitionCapacity = 8;
  static constexpr int32_t SpecialReportCodeCapacity = 99;
  static constexpr int32_t PanelSettingCount = 74;
  static constexpr int32_t ReportingTextCount = 22;

  // Creates the item sets with their defaults; touches no image.
  THalvardPanel_Ts();
  THalvardPanel_Ts(const THalvardPanel_Ts&) = delete;
  THalvardPanel_Ts& operator=(const THalvardPanel_Ts&) = delete;
  // Frees the items and wipes what held codes and passwords; the holder and
  // the images stay the owner's.
  virtual ~THalvardPanel_Ts();

  uint8_t PanelType() const;

  // ---- Binding --------------------------------------------------------------
  TPK_Eeprom* Eeprom() const;
  // Remembers the holder and, when it has a file image, binds the image that
  // EepromFile selects. A null holder is ignored.
  void SetEeprom(TPK_Eeprom* holder);
  TEEpromFileType EepromFile() const;
  // Stored and rebound only while a holder is remembered.
  void SetEepromFile(TEEpromFileType which);
  // The bound image, or null.
  uint8_t* Image() const;

  // ---- Items through descriptors -----------------------------------------
  // Reads items first to last into the read buffer: cell (i, p) becomes the
  // image byte of pair p of item i AND its mask. Returns the descriptor's pair
  // count; 0 with no bound image, and 0 (with a message, nothing read) for a
  // descriptor that does not parse or items outside 1 to 1024 or the image.
  // An empty range (last < first) reads nothing and returns the pair count.
  int32_t ReadMapItems(std::string_view descriptor, int32_t first, int32_t last);
  // Writes items first to last from the write buffer into the image under the
  // masks. Refused whole, with a message, for a bad descriptor or range, and
  // for bytes that another setting of the memory map owns. True when written.
  bool WriteMapItems(std::string_view descriptor, int32_t first, int32_t last);
  // Merges value under mask into image[offset] (bits outside the mask keep
  // theirs); nothing for a null image or an offset outside the image.
  void StoreImageByte(uint8_t* image, uint32_t offset, uint8_t value, uint8_t mask);

  // Cells of the read and write buffers (item 1 to 1024, pair 0 to 15); 0 /
  // nothing outside.
  uint8_t ReadCell(int32_t item, int32_t pair) const;
  uint8_t WriteCell(int32_t item, int32_t pair) const;
  void StageCell(int32_t item, int32_t pair, uint8_t value);
  // Address and mask of pair p of the descriptor last used by a read / write.
  uint32_t ReadAddress(int32_t pair) const;
  uint8_t ReadMask(int32_t pair) const;
  uint32_t WriteAddress(int32_t pair) const;
  uint8_t WriteMask(int32_t pair) const;

  void SetDescriptorMessage(TDescriptorMessage handler);

  // The descriptor of a field, by the name the Ts code gives it.
  std::string MapDescriptor(std::string_view name) const { return MemoryMap().Lookup(MapName(name)); }
  // The descriptors of a field's blocks (Second empty and Split 0 for a
  // field of one block).
  struct TFieldBlocks {
    std::string First;
    std::string Second;
    int32_t Split = 0;
  };
  TFieldBlocks FieldBlocks(std::string_view name) const;

  // ---- Item sets --------------------------------------------------------------
  int32_t ZoneCount() const;
  int32_t KeyswitchCount() const;
  int32_t PGMCount() const;
  int32_t DoorCount() const;
  int32_t UserCount() const;
  int32_t PartitionCount() const;
  int32_t SpecialReportCodeCount() const;

  // Direct access to the item objects, for code that holds the lock
  // (Hold()); null for numbers outside 1 to the count.
  std::unique_lock<platform::TCriticalSection> Hold() const;
  THalvardZonesTs* Zone(int32_t n) const;
  THalvardKeyswitchesTs* Keyswitch(int32_t n) const;
  THalvardPGMTs* PGM(int32_t n) const;
  THalvardDoorsTs* Door(int32_t n) const;
  THalvardUsersTs* User(int32_t n) const;
  THalvardPartitionsTs* Partition(int32_t n) const;
  THalvardSystemOptionsTs* SystemOptions() const;

  virtual int32_t GetModelNumber() const;
  virtual void SetModelNumber(int32_t value);

  // ---- Partition no-movement schedules and the auto-arm exit delay -------
  // The Ts panel has none of these: the getters give the empty value and the
  // setters and the loader do nothing. The KLX models supply them.
  virtual void LoadNoMovementSchedules();
  virtual void SetPartitionNoMovementSchedulesStartTimeA(int32_t n, TTime value);
  virtual TTime GetPartitionNoMovementSchedulesStartTimeA(int32_t n) const;
  virtual void SetPartitionNoMovementSchedulesEndTimeA(int32_t n, TTime value);
  virtual TTime GetPartitionNoMovementSchedulesEndTimeA(int32_t n) const;
  virtual void SetPartitionNoMovementSchedulesStartTimeB(int32_t n, TTime value);
  virtual TTime GetPartitionNoMovementSchedulesStartTimeB(int32_t n) const;
  virtual void SetPartitionNoMovementSchedulesEndTimeB(int32_t n, TTime value);
  virtual TTime GetPartitionNoMovementSchedulesEndTimeB(int32_t n) const;
  virtual void SetPartitionNoMovementSchedulesDaysA(int32_t n, TPDays value);
  virtual TPDays GetPartitionNoMovementSchedulesDaysA(int32_t n) const;
  virtual void SetPartitionNoMovementSchedulesDaysB(int32_t n, TPDays value);
  virtual TPDays GetPartitionNoMovementSchedulesDaysB(int32_t n) const;
  virtual void SetPartitionAutoArmExitDelay(int32_t n, uint32_t value);
  virtual uint32_t GetPartitionAutoArmExitDelay(int32_t n) const;

  // ---- Loaders: decode item groups from the bound image (read only) -------
  virtual void LoadAll();
  virtual void LoadZones();
  virtual void LoadZoneLabels();
  virtual void LoadZoneSerialNos();
  virtual void LoadZoneInputNos();
  virtual void LoadZoneDefinitions();
  virtual void LoadZoneAssignments();
  virtual void LoadZoneOptions();
  virtual void LoadZoneAlarmTypes();
  virtual void LoadZoneAlarmCodes();
  virtual void LoadZoneAlarmRestoreCodes();
  virtual void LoadZoneTamperCodes();
  virtual void LoadZoneTamperRestoreCodes();
  virtual void LoadKeyswitches();
  virtual void LoadKeyswitchSerialNos();
  virtual void LoadKeyswitchInputNos();
  virtual void LoadKeyswitchDefinitions();
  virtual void LoadKeyswitchAssignments();
  virtual void LoadKeyswitchOptions();
  virtual void LoadKeyswitchArmingOptions();
  virtual void LoadKeyswitchArmingCodes();
  virtual void LoadKeyswitchDisarmingCodes();
  virtual void LoadSpecialReportCodes();
  virtual void LoadPGMs();
  virtual void LoadPGMActivationEvents();
  virtual void LoadPGMActivationOffsets();
  virtual void LoadPGMActivationStarts();
  virtual void LoadPGMActivationEnds();
  virtual void LoadPGMDeActivationEvents();
  virtual void LoadPGMDeActivationOffsets();
  virtual void LoadPGMDeActivationStarts();
  virtual void LoadPGMDeActivationEnds();
  virtual void LoadPGMActivationDelays();
  virtual void LoadDoors();
  virtual void LoadDoorSerialNos();
  virtual void LoadDoorModes();
  virtual void LoadAccessLevels();
  virtual void LoadHolidays();
  virtual void LoadDoorSchedules();
  virtual void LoadScheduleLinks();
  virtual void LoadAccessSystemFlags();
  virtual void LoadDoorLabels();
  virtual void LoadKeypadSerialNos();
  virtual void LoadPanelSettings();
  virtual void LoadReportingSettings();
  virtual void LoadUserCodeLengthMode();
  virtual void LoadPartitionsEnabled();
  virtual void LoadUsers();
  virtual void LoadUserLabels();
  virtual void LoadUserCodes();
  virtual void LoadUserPartitions();
  virtual void LoadUserOptions();
  virtual void LoadUserCardFamilies();
  virtual void LoadUserCardNumbers();
  virtual void LoadUserAccessLevels();
  virtual void LoadUserAccessSchedules();
  virtual void LoadUserCardOptions();
  virtual void LoadUserCardArmingOptions();
  virtual void LoadUserArmingCodes();
  virtual void LoadUserDisarmingCodes();
  virtual void LoadPartitions();
  virtual void LoadPartitionLabels();
  virtual void LoadPartitionAutoArmTimes();
  virtual void LoadPartitionAutoArmSchedules();
  virtual void LoadPartitionAutoDisarmSchedules();
  virtual void LoadPartitionTimers();
  virtual void LoadPartitionOptions();
  virtual void LoadPartitionArmDisarmOptions();
  virtual void LoadPartitionPanicAlarmOptions();
  virtual void LoadPartitionBellSquawkOptions();
  virtual void LoadPartitionOneTouchOptions();
  virtual void LoadPartitionDisarmEventCallOptions();
  virtual void LoadPartitionAlarmRestoreOptions();
  virtual void LoadPartitionTamperRestoreOptions();
  virtual void LoadSystemOptions();
  virtual void LoadSystemOptions1();
  virtual void LoadOptionPartitions1();
  virtual void LoadOptionPartitions2();
  virtual void LoadSystemOptions2();
  virtual void LoadSystemOptions3();
  virtual void LoadRestrictOptions();
  virtual void LoadDialerOptions1();
  virtual void LoadDialerOptions2();
  virtual void LoadAccessOptions();
  // Loaded panel-wide values.
  uint8_t Holiday(int32_t month, int32_t day) const;  // 1 or 0; 0 outside 1-12, 1-31
  bool AccessSystemFlag(int32_t k) const;              // k 0 to 7
  uint8_t PartitionsEnabled() const;
  uint8_t UserCodeLengthMode() const;
  std::string SpecialReportCode(int32_t n) const;      // n 1 to 99
  // Panel setting `index` (0 to PanelSettingCount - 1) in the load order:
  // 24 input speeds, the tolerance window, timings 18 to 55, then the dialer
  // and report settings; 0 outside.
  uint32_t PanelSetting(int32_t index) const;
  TTime TestReportTime() const;
  // Reporting text `index` (0 to ReportingTextCount - 1): account numbers 1-8,
  // formats 1-4, central telephones 1-4, the PC telephone, the installer code
  // lock, the panel identifier, the PC password, the panel partition and the
  // trouble shutdown; empty outside.
  std::string ReportingText(int32_t index) const;

  // ---- Zone, keyswitch and PGM accessors -------------------------------------
  // Getters give the item's property (the empty value outside 1 to the count).
  // Write-through setters change the property and the image together and
  // return false, changing neither, for a value the field cannot hold, an
  // item outside 1 to the count or a write the memory map refuses.
  // Object-only setters return false only outside 1 to the count.
#define KESTREL_TS_ACCESSOR(Type, Name) \
  virtual bool Set##Name(int32_t n, const Type& value); \
  virtual Type Get##Name(int32_t n) const;
  KESTREL_TS_ACCESSOR(std::string, ZoneLabel)
  KESTREL_TS_ACCESSOR(std::string, ZoneModule)
  KESTREL_TS_ACCESSOR(std::string, ZoneSerialNoSection)
  KESTREL_TS_ACCESSOR(std::string, ZoneSerialNo)
  KESTREL_TS_ACCESSOR(int32_t, ZoneInputNo)
  KESTREL_TS_ACCESSOR(std::string, ZoneParametersSection)
  KESTREL_TS_ACCESSOR(TZoneDefinitions, ZoneDefinition)
  KESTREL_TS_ACCESSOR(uint32_t, ZonePartitionNo)
  KESTREL_TS_ACCESSOR(TZoneOptions, ZoneOptions)
  KESTREL_TS_ACCESSOR(TZoneAlarmType, ZoneAlarmType)
  KESTREL_TS_ACCESSOR(std::string, ZoneReportAlarmCodes)
  KESTREL_TS_ACCESSOR(std::string, ZoneRestoreAlarmCodes)
  KESTREL_TS_ACCESSOR(std::string, ZoneTamperAlarmCodes)
  KESTREL_TS_ACCESSOR(std::string, ZoneTamperRestoreCodes)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchLabel)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchModule)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchSerialNoSection)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchSerialNo)
  KESTREL_TS_ACCESSOR(int32_t, KeyswitchInputNo)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchParametersSection)
  KESTREL_TS_ACCESSOR(TKeyswitchDefinitions, KeyswitchDefinition)
  KESTREL_TS_ACCESSOR(int32_t, KeyswitchPartitionNo)
  KESTREL_TS_ACCESSOR(TKeyswitchOptions, KeyswitchOptions)
  KESTREL_TS_ACCESSOR(TKeyswitchArmingOptions, KeyswitchArmingOptions)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchArmingCodes)
  KESTREL_TS_ACCESSOR(std::string, KeyswitchDisarmingCodes)
  KESTREL_TS_ACCESSOR(uint32_t, PGMActivationEvent)
  KESTREL_TS_ACCESSOR(uint32_t, PGMActivationOffset)
  KESTREL_TS_ACCESSOR(uint32_t, PGMActivationStart)
  KESTREL_TS_ACCESSOR(uint32_t, PGMActivationEnd)
  KESTREL_TS_ACCESSOR(uint32_t, PGMDeActivationEvent)
  KESTREL_TS_ACCESSOR(uint32_t, PGMDeActivationOffset)
  KESTREL_TS_ACCESSOR(uint32_t, PGMDeActivationStart)
  KESTREL_TS_ACCESSOR(uint32_t, PGMDeActivationEnd)
  KESTREL_TS_ACCESSOR(uint32_t, PGMActivationDelay)
  KESTREL_TS_ACCESSOR(TPGMOptions, PGMOptions)
  // Doors and access control.
  KESTREL_TS_ACCESSOR(std::string, AccessDoorName)
  KESTREL_TS_ACCESSOR(std::string, DoorSerialNo)
  KESTREL_TS_ACCESSOR(std::string, AccessKeypadSerialNo)
  KESTREL_TS_ACCESSOR(std::string, AccessDoorSection)
  KESTREL_TS_ACCESSOR(TAccessModes, AccessModes)
  KESTREL_TS_ACCESSOR(bool, MissingAccessModule)
  KESTREL_TS_ACCESSOR(TTime, AccessSchedulesStartTimeA)
  KESTREL_TS_ACCESSOR(TTime, AccessSchedulesEndTimeA)
  KESTREL_TS_ACCESSOR(TTime, AccessSchedulesStartTimeB)
  KESTREL_TS_ACCESSOR(TTime, AccessSchedulesEndTimeB)
  KESTREL_TS_ACCESSOR(TDays, AccessSchedulesDaysA)
  KESTREL_TS_ACCESSOR(TDays, AccessSchedulesDaysB)
  KESTREL_TS_ACCESSOR(uint8_t, ScheduleLink)
  // Users (options, access level, schedule and card options from user 2 on;
  // report codes for users 1 to 99).
  KESTREL_TS_ACCESSOR(std::string, UserName)
  KESTREL_TS_ACCESSOR(std::string, UserCode)
  KESTREL_TS_ACCESSOR(std::string, UserSection)
  KESTREL_TS_ACCESSOR(TUserPartitions, UserPartitions)
  KESTREL_TS_ACCESSOR(TUserOptions, UserOptions)
  KESTREL_TS_ACCESSOR(std::string, UserCardAccessFamillyNo)
  KESTREL_TS_ACCESSOR(std::string, UserCardAccessNo)
  KESTREL_TS_ACCESSOR(int32_t, UserAccessLevel)
  KESTREL_TS_ACCESSOR(int32_t, UserAccessSchedule)
  KESTREL_TS_ACCESSOR(TUserAccessOptions, UserAccessOptions)
  KESTREL_TS_ACCESSOR(TUserAccessArmingOption, UserAccessArmingOption)
  KESTREL_TS_ACCESSOR(std::string, ArmingReportCodes)
  KESTREL_TS_ACCESSOR(std::string, DisarmingReportCodes)
  // Partitions. Names, the auto-arm time and the timers are written only
  // when they change (an unchanged value returns false); the schedules are
  // read-merge-write of their 10-byte block.
#define KESTREL_TS_VIRTUAL_ACCESSOR(Type, Name) \
  virtual bool Set##Name(int32_t n, const Type& value); \
  virtual Type Get##Name(int32_t n) const;
  KESTREL_TS_VIRTUAL_ACCESSOR(std::string, PartitionName)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoArmTime)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoArmSchedulesStartTimeA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoArmSchedulesEndTimeA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoArmSchedulesStartTimeB)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoArmSchedulesEndTimeB)
  KESTREL_TS_VIRTUAL_ACCESSOR(TPDays, PartitionAutoArmSchedulesDaysA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TPDays, PartitionAutoArmSchedulesDaysB)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoDisarmSchedulesStartTimeA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoDisarmSchedulesEndTimeA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoDisarmSchedulesStartTimeB)
  KESTREL_TS_VIRTUAL_ACCESSOR(TTime, PartitionAutoDisarmSchedulesEndTimeB)
  KESTREL_TS_VIRTUAL_ACCESSOR(TPDays, PartitionAutoDisarmSchedulesDaysA)
  KESTREL_TS_VIRTUAL_ACCESSOR(TPDays, PartitionAutoDisarmSchedulesDaysB)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionScheduleToleranceWindow)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionInvalidCodeBeforeLockout)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionKeypadLockoutDuration)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionFNoMouvement)
  // 60 when the partition holds 0.
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionExitDelay)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionRecentClosingDelay)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionSentrazoneDelay)
  // 30 and 60 when the partition holds 0.
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionEntryDelay1)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionEntryDelay2)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionBellCutOffTime)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionAutoZoneShutdown)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionMaxBypassableZone)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionRecycleDelay)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionNumberOfRecycle)
  KESTREL_TS_VIRTUAL_ACCESSOR(uint8_t, PartitionPoliceCodeDelay)
#undef KESTREL_TS_VIRTUAL_ACCESSOR
  // The partition option sets, read only.
  virtual TPartitionOptions GetPartitionOptions(int32_t n) const;
  virtual TPartitionArmDisarmOptions GetPartitionArmDisarmOptions(int32_t n) const;
  virtual TPartitionPanicAlarmOptions GetPartitionPanicAlarmOptions(int32_t n) const;
  virtual TPartitionBellSquawkOptions GetPartitionBellSquawkOptions(int32_t n) const;
  virtual TPartitionOneTouchOptions GetPartitionOneTouchOptions(int32_t n) const;
  virtual TPartitionDisarmEventCallOptions GetPartitionDisarmEventCallOptions(int32_t n) const;
  virtual TPartitionAlarmRestoreOptions GetPartitionAlarmRestoreOptions(int32_t n) const;
  virtual TPartitionTamperRestoreOptions GetPartitionTamperRestoreOptions(int32_t n) const;
  // The system option sets, read only.
  virtual TSystemOptions1 GetSystemOptions1() const;
  virtual TOptionPartitions1 GetOptionPartitions1() const;
  virtual TOptionPartitions2 GetOptionPartitions2() const;
  virtual TSystemOptions2 GetSystemOptions2() const;
  virtual TSystemOptions3 GetSystemOptions3() const;
  virtual TRestrictOptions GetRestrictOptions() const;
  virtual TDialerOptions1 GetDialerOptions1() const;
  virtual TDialerOptions2 GetDialerOptions2() const;
  virtual TAccessOptions GetAccessOptions() const;
  // Stores the enabled partitions (bit n - 1 for partition n) and writes the
  // byte; nothing (false) when the set is the one held.
  virtual bool SetPartitionsEnabled(uint8_t enabled);
#undef KESTREL_TS_ACCESSOR
  // Door n's bit in access level l (1 to 15), and day d's bit in month m,
  // in the image; out-of-range numbers change nothing and read false.
  virtual bool SetDoorAccessLevel(int32_t n, int32_t level, bool allowed);
  virtual bool GetDoorAccessLevel(int32_t n, int32_t level);
  virtual bool SetHoliday(int32_t day, int32_t month, bool on);
  virtual bool GetHoliday(int32_t day, int32_t month);

  // ---- Transfer request queue ----------------------------------------------
  // Attaches the owner's command list (null detaches); the list stays the
  // owner's and the model only appends requests to it, under its lock.
  void AttachCommandList(quillon::TKvCommandList* list);
  quillon::TKvCommandList* CommandList() const;
  // Appends a request for length bytes at address of the two buffers. With
  // skipCovered, a request of the same parameter and kind that already
  // covers the block makes it add nothing. Raises platform::Exception
  // "THalvardPanel_Ts.Quillon_CommandList=nil" without a list, and refuses
  // a block that does not lie inside both buffers.
  void AddCommand(uint8_t parameter, uint8_t kind, int32_t code, int32_t address, int32_t length,
                  std::span<const uint8_t> first, std::span<const uint8_t> second, bool skipCovered);

  // Whole-area operations: without compare one request for the whole area
  // (result 0); with compare one request per item whose bytes differ
  // between the buffers (result the count). Single-item operations: true when
  // item n exists and a request was added.
#define KESTREL_TS_QUEUE(All, One)                                                                      \
  virtual int32_t QueueAll##All##Kind2(uint8_t parameter, std::span<const uint8_t> first,                      \
                               std::span<const uint8_t> second, bool compare);                          \
  virtual int32_t QueueAll##All##Kind1(uint8_t parameter, std::span<const uint8_t> first,                      \
                               std::span<const uint8_t> second, bool compare);                          \
  virtual bool Queue##One##Kind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,                 \
                         std::span<const uint8_t> second);                                              \
  virtual bool Queue##One##Kind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,                 \
                         std::span<const uint8_t> second);
  KESTREL_TS_QUEUE(ZoneLabels, ZoneLabel)
  KESTREL_TS_QUEUE(ZoneSerialNos, ZoneSerialNo)
  KESTREL_TS_QUEUE(ZoneParameters, ZoneParameters)
  KESTREL_TS_QUEUE(KeyswitchSerialNos, KeyswitchSerialNo)
  KESTREL_TS_QUEUE(KeyswitchParameters, KeyswitchParameters)
  KESTREL_TS_QUEUE(DoorLabels, DoorLabel)
  KESTREL_TS_QUEUE(DoorSerialNos, DoorSerialNo)
  KESTREL_TS_QUEUE(Holidays, HolidayMonth)
  KESTREL_TS_QUEUE(DoorModes, DoorMode)
  KESTREL_TS_QUEUE(Schedules, Schedule)
  KESTREL_TS_QUEUE(UserLabels, UserLabel)
  KESTREL_TS_QUEUE(AccessLevels, AccessLevel)
  KESTREL_TS_QUEUE(PartitionLabels, PartitionLabel)
  KESTREL_TS_QUEUE(AutoArmTimes, AutoArmTime)
#undef KESTREL_TS_QUEUE
  virtual int32_t QueueAllUserRecordsKind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                                   bool compare);
  virtual bool QueueUserRecordKind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                            std::span<const uint8_t> second);
  virtual int32_t QueuePartitionsEnabledKind1(uint8_t parameter, std::span<const uint8_t> first,
                                      std::span<const uint8_t> second);
  virtual int32_t QueueSystemOptionsKind2(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second);
  virtual int32_t QueueSystemOptionsKind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second);
  // Group operations: the result of their last call.
  int32_t QueueLabelsKind2(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                           bool compare);
  int32_t QueueZoneDataKind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                             bool compare);
  int32_t QueueZoneDataKind2(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                             bool compare);
  int32_t QueueAllKind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                        bool compare);

 protected:
  // Runs the item set-up through the virtual slots: SetCapacities, the item
  // creators and CreateSystemOptions. The constructor runs this class's own;
  // a derived model calls it again from its constructor to apply its overrides.
  void InitializeItems();
  virtual void SetCapacities();
  void CreateZones();
  void CreateKeyswitches();
  void CreatePGMs();
  virtual void CreateDoors();
  virtual void CreateUsers();
  void CreatePartitions();
  void CreateSystemOptions();

  // The memory map whose fields guard each other's bytes.
  virtual const TTsMemoryMap& MemoryMap() const { return TsMemoryMap(); }
  // The name in MemoryMap() of the field this class's code calls `name` (a
  // derived model whose map names a field otherwise translates it here).
  virtual std::string_view MapName(std::string_view name) const { return name; }
  // A field whose items lie in two blocks: items 1 to `split` through the
  // field's own descriptor, item split + j as item j of `second`.
  virtual bool SplitField(std::string_view mapName, std::string& second, int32_t& split) const {
    (void)mapName, (void)second, (void)split;
    return false;
  }
  // The first user whose options, access level, schedule and card options
  // may be set.
  virtual int32_t FirstUserWithOptions() const { return 2; }
  // The map field and item that hold item n of the named field.
  struct TPlace {
    std::string Name;
    int32_t Item;
  };
  TPlace Place(std::string_view name, int32_t n) const;

  // Accessor conventions. A write-through setter stages the field's bytes
  // (byte p for pair p) in item n's row of the write buffer and writes item n
  // with the named map field; a read-merge-write setter first reads the
  // field's bytes of item n, lets `change` alter them, and writes them back.
  // False when nothing was written.
  bool WriteThrough(std::string_view mapName, int32_t n, std::span<const uint8_t> bytes);
  bool ReadMergeWrite(std::string_view mapName, int32_t n, const std::function<void(std::span<uint8_t>)>& change);
  static bool InRange(int32_t n, int32_t count) { return n >= 1 && n <= count; }

  // Getter of item n of a set: the item's property, or the empty value of
  // its type for n outside 1 to the count.
  template <typename Item, typename Getter>
  auto ItemGet(const std::vector<std::unique_ptr<Item>>& set, int32_t n, Getter getter) const
      -> std::decay_t<std::invoke_result_t<Getter, const Item&>> {
    std::lock_guard<platform::TCriticalSection> guard(FLock);
    if (!InRange(n, int32_t(set.size())) || !set[size_t(n - 1)]) return {};
    return std::invoke(getter, *set[size_t(n - 1)]);
  }
  // Object-only setter of item n; false (nothing changed) outside 1 to the count.
  template <typename Item, typename Setter, typename Value>
  bool ItemSet(std::vector<std::unique_ptr<Item>>& set, int32_t n, Setter setter, const Value& value) {
    std::lock_guard<platform::TCriticalSection> guard(FLock);
    if (!InRange(n, int32_t(set.size())) || !set[size_t(n - 1)]) return false;
    std::invoke(setter, *set[size_t(n - 1)], value);
    return true;
  }
  // Write-through setter of item n: assigns the property, then writes the
  // field's bytes with the named map field. A write the memory map refuses
  // changes neither the item nor the image. False when the image was not written.
  template <typename Item, typename Setter, typename Value>
  bool ItemWriteThrough(std::vector<std::unique_ptr<Item>>& set, int32_t n, Setter setter, const Value& value,
                        std::string_view mapName, std::span<const uint8_t> bytes) {
    std::lock_guard<platform::TCriticalSection> guard(FLock);
    if (!InRange(n, int32_t(set.size())) || !set[size_t(n - 1)]) return false;
    if (Refused(mapName, n)) return false;
    std::invoke(setter, *set[size_t(n - 1)], value);
    return WriteThrough(mapName, n, bytes);
  }
  // Whether the memory map refuses a write of item n of the named field (the
  // message is sent when it does).
  bool Refused(std::string_view mapName, int32_t n);

  // A block's whole area (one request, result 0) or, with compare, one
  // request per item whose compared bytes differ (result the count).
  int32_t QueueWhole(const TTsQueueBlock& block, uint8_t kind, uint8_t parameter, std::span<const uint8_t> first,
                     std::span<const uint8_t> second, bool compare);
  // Item n of a block (1 to its count).
  bool QueueOne(const TTsQueueBlock& block, uint8_t kind, uint8_t parameter, int32_t n,
                std::span<const uint8_t> first, std::span<const uint8_t> second);

  mutable platform::TCriticalSection FLock;
  uint8_t FPanelType = 2;
  uint8_t* FImage = nullptr;
  TEEpromFileType FEepromFile = TEEpromFileType::eeFile;
  TPK_Eeprom* FEeprom = nullptr;
  std::array<uint32_t, MapMaxPairs> FReadAddress{};
  std::array<uint8_t, MapMaxPairs> FReadMask{};
  std::array<std::array<uint8_t, MapMaxPairs>, MapMaxItems + 1> FReadBuffer{};  // row 0 unused
  std::array<uint32_t, MapMaxPairs> FWriteAddress{};
  std::array<uint8_t, MapMaxPairs> FWriteMask{};
  std::array<std::array<uint8_t, MapMaxPairs>, MapMaxItems + 1> FWriteBuffer{};
  int32_t FModelNumber = 128;
  std::vector<std::unique_ptr<THalvardZonesTs>> FZones;
  std::vector<std::unique_ptr<THalvardKeyswitchesTs>> FKeyswitches;
  std::vector<std::string> FSpecialReportCodes;
  std::vector<std::unique_ptr<THalvardPGMTs>> FPGMs;
  std::vector<std::unique_ptr<THalvardDoorsTs>> FDoors;
  std::vector<std::unique_ptr<THalvardUsersTs>> FUsers;
  std::vector<std::unique_ptr<THalvardPartitionsTs>> FPartitions;
  std::unique_ptr<THalvardSystemOptionsTs> FSystemOptions;
  std::array<std::array<uint8_t, 31>, 12> FHolidays{};  // [month - 1][day - 1], 1 = holiday
  std::array<uint32_t, PanelSettingCount> FPanelSettings{};
  TTime FTestReportTime = 0;
  uint8_t FUserCodeLengthMode = 0;
  uint8_t FPartitionsEnabled = 0;  // bit n = partition n + 1
  std::array<std::string, ReportingTextCount> FReportingTexts;
  std::array<bool, 8> FAccessSystemFlags{};

 private:
  // The parsed descriptor when it is usable for items first to last; else
  // the message is sent and false returned.
  bool Usable(std::string_view text, int32_t first, int32_t last, TMapDescriptor& descriptor);
  void Message(std::string_view text, int32_t first, int32_t last, std::string_view reason);

  TDescriptorMessage FDescriptorMessage;
  quillon::TKvCommandList* FCommandList = nullptr;

};

}  // namespace kestrel
