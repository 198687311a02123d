// THalvardPanel_KLX: the in-memory model of the programming memory of a KLX
// panel. It is a Ts model (binding, lock, buffers, item sets, accessor and
// loader conventions) over the KLX memory map, with the items only KLX panels
// have (bus modules, hard-wired inputs, remote-control buttons) and its
// panel-wide dialer settings and report codes.
//
// The Ts code names fields by their Ts map names; MapName() gives the KLX
// name of each field the KLX map holds under another name, so every
// operation inherited unchanged reads and writes the KLX layout. A field the
// KLX map does not have reads nothing and writes nothing (with the model's
// descriptor message). One lock, the model's, guards everything.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kestrel/panelmodels/klxmemorymap.h"
#include "kestrel/panelmodels/panelmodel.h"
#include "platform/exception.h"

namespace kestrel {

// A number or text outside what a panel field or model holds.
class ERangeError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// The single dialer values of a KLX panel, in load order.
enum class TKlxDialerSetting : uint8_t {
  ClockCompensation, Rings, AnsweringOverrideDelay, TLMDelay, DelayTransmit, MaxDialAttempts, DelayAttempts,
  PagerFormatDelay, PowerFailureDelay, RepeatPagerReportCode, PowerFailureRestoreDelay, ToleranceDelay,
  AutoTestDay, ArmReportDelay, DisarmReportDelay
};
inline constexpr int32_t KlxDialerSettingCount = 15;

class THalvardPanel_KLX : public THalvardPanel_Ts {
 public:
  static constexpr int32_t ModuleCapacity = 254;
  static constexpr int32_t HDInputCapacity = 16;
  static constexpr int32_t RemoteButtonCapacity = 64;
  static constexpr int32_t EventReportCodeCount = 34;
  static constexpr int32_t TroubleReportCodeCount = 22;
  static constexpr int32_t RestoreReportCodeCount = 22;

  THalvardPanel_KLX();
  ~THalvardPanel_KLX() override;

  int32_t GetModelNumber() const override;  // 208 at creation
  void SetModelNumber(int32_t value) override;
  int32_t GetModelValue() const { return GetModelNumber(); }
  void SetModelValue(int32_t value) { SetModelNumber(value); }

  // ---- Accessors the KLX panel stores otherwise than the Ts ----------------
  // The keyswitch report codes are written through (one byte, two hex digits).
  bool SetKeyswitchArmingCodes(int32_t n, const std::string& value) override;
  bool SetKeyswitchDisarmingCodes(int32_t n, const std::string& value) override;
  // Users 1 to 99 have report codes, written through; the others have none.
  bool SetArmingReportCodes(int32_t n, const std::string& value) override;
  bool SetDisarmingReportCodes(int32_t n, const std::string& value) override;
  // Without the trailing blanks and control characters.
  std::string GetUserName(int32_t n) const override;
  // The door and holiday bits under their KLX names.
  bool SetDoorAccessLevelFlag(int32_t door, int32_t level, bool flag) { return SetDoorAccessLevel(door, level, flag); }
  bool GetDoorAccessLevelFlag(int32_t door, int32_t level) { return GetDoorAccessLevel(door, level); }
  bool SetAccessHoliday(int32_t day, int32_t month, bool flag) { return SetHoliday(day, month, flag); }
  bool GetAccessHoliday(int32_t day, int32_t month) { return GetHoliday(day, month); }

  // Copies the zone labels of another model (its labels loaded from its own
  // image) into this one's items and image. All or nothing: raises
  // ERangeError "Number of zones in Ts bigger than in KLX" when the source
  // has more zones, "Zone label exceeds maximum available characters" for a
  // label longer than a label field, and then changes nothing. False when a
  // label could not be written (no image).
  bool CopyZoneLabelsFrom(THalvardPanel_Ts& source);

  // ---- KLX items ------------------------------------------------------------
  int32_t ModuleCount() const;
  int32_t HDInputCount() const;
  int32_t RemoteButtonCount() const;
  // For code that holds the lock (Hold()); null outside 1 to the count.
  THalvardModulesKLX* Module(int32_t n) const;
  THalvardHDInputKLX* HDInput(int32_t n) const;
  THalvardRemoteButtonKLX* RemoteButton(int32_t n) const;

  // ---- Panel-wide values ------------------------------------------------------
  uint32_t DialerSetting(TKlxDialerSetting setting) const;
  TTime AutoTestTime() const;
  std::string TessaryPassword() const;
  // Report codes as two hex digits, index 1-based in load order; empty outside.
  std::string EventReportCode(int32_t n) const;
  std::string TroubleReportCode(int32_t n) const;
  std::string RestoreReportCode(int32_t n) const;

  // ---- PGM outputs: written through to the image ------------------------------
  // A value above 255 does not fit the byte and is refused. The options byte
  // holds pgmTimed in bit 0, pgmMinutes in bit 1, pgmTimerDeActivation in
  // bit 2; its other bits keep theirs.
  bool SetPGMActivationEvent(int32_t n, const uint32_t& value) override;
  bool SetPGMActivationOffset(int32_t n, const uint32_t& value) override;
  bool SetPGMActivationStart(int32_t n, const uint32_t& value) override;
  bool SetPGMActivationEnd(int32_t n, const uint32_t& value) override;
  bool SetPGMDeActivationEvent(int32_t n, const uint32_t& value) override;
  bool SetPGMDeActivationOffset(int32_t n, const uint32_t& value) override;
  bool SetPGMDeActivationStart(int32_t n, const uint32_t& value) override;
  bool SetPGMDeActivationEnd(int32_t n, const uint32_t& value) override;
  bool SetPGMActivationDelay(int32_t n, const uint32_t& value) override;
  bool SetPGMOptions(int32_t n, const TPGMOptions& value) override;

  // ---- Loaders ---------------------------------------------------------------
  void LoadAll() override;
  // Every zone serial number is emptied first, also when nothing is read.
  void LoadZoneSerialNos() override;
  // Every zone's partition number is 0 first, also when nothing is read.
  void LoadZoneAssignments() override;
  void LoadPGMs() override;
  void LoadPGMOptions();
  void LoadDoors() override;
  void LoadUsers() override;
  // Nibbles 1-9 are their digit, 10 the digit 0, 0 nothing, 11-15 the hex
  // letters B-F (which no code setter accepts).
  void LoadUserCodes() override;
  void LoadPartitions() override;
  // The eighteen KLX partition timers; stops at the first that reads nothing.
  void LoadPartitionTimers() override;
  void LoadNoMovementSchedules() override;
  // Bits 0-5 of the options byte, then the EOL and doubling bytes' bit 0.
  void LoadSystemOptions2() override;
  // Each value only when its read gives a byte; an invalid auto-test time
  // leaves the time as it was.
  void LoadDialerSettings();
  void LoadSystemSettings();
  void LoadEventReportCodes();
  void LoadTroubleReportCodes();
  void LoadRestoreReportCodes();
  void LoadModules();
  void LoadModuleLabels();
  void LoadModuleSerialNumbers();
  void LoadInputSpeeds();
  void LoadRemoteButtonPatterns();

  // ---- No-movement schedules and the auto-arm exit delay ---------------------
  void SetPartitionNoMovementSchedulesStartTimeA(int32_t n, TTime value) override;
  TTime GetPartitionNoMovementSchedulesStartTimeA(int32_t n) const override;
  void SetPartitionNoMovementSchedulesEndTimeA(int32_t n, TTime value) override;
  TTime GetPartitionNoMovementSchedulesEndTimeA(int32_t n) const override;
  void SetPartitionNoMovementSchedulesStartTimeB(int32_t n, TTime value) override;
  TTime GetPartitionNoMovementSchedulesStartTimeB(int32_t n) const override;
  void SetPartitionNoMovementSchedulesEndTimeB(int32_t n, TTime value) override;
  TTime GetPartitionNoMovementSchedulesEndTimeB(int32_t n) const override;
  void SetPartitionNoMovementSchedulesDaysA(int32_t n, TPDays value) override;
  TPDays GetPartitionNoMovementSchedulesDaysA(int32_t n) const override;
  void SetPartitionNoMovementSchedulesDaysB(int32_t n, TPDays value) override;
  TPDays GetPartitionNoMovementSchedulesDaysB(int32_t n) const override;
  // 60 when the partition holds 0.
  uint32_t GetPartitionAutoArmExitDelay(int32_t n) const override;

  // ---- Transfer requests of the options block ---------------------------------
  // The code-length byte (kind 2, 1 byte, code 0) and the 32-byte options
  // block (kind 1, code 500), both at 14810 of the two images.
  void QueueCodeLengthCommand(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second);
  void QueueOptionsBlockCommand(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second);
  // The Ts option requests are these two on a KLX image.
  int32_t QueueSystemOptionsKind2(uint8_t parameter, std::span<const uint8_t> first,
                                  std::span<const uint8_t> second) override;
  int32_t QueueSystemOptionsKind1(uint8_t parameter, std::span<const uint8_t> first,
                                  std::span<const uint8_t> second) override;
  // 16 bytes from 14800 (the enabled partitions among the options), kind 1, code 547.
  int32_t QueuePartitionsEnabledKind1(uint8_t parameter, std::span<const uint8_t> first,
                                      std::span<const uint8_t> second) override;

  // Label and record requests of the KLX layout, for the items the model
  // has: zone labels (zones above 96 in the second zone block), user labels
  // (users above 256 in the second label block), user records, partition
  // labels and auto-arm times (107-byte partition records). The changed-only
  // forms compare exactly the bytes they request.
#define KESTREL_KLX_QUEUE(All, One)                                                                           \
  int32_t QueueAll##All##Kind2(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second, \
                               bool compare) override;                                                       \
  int32_t QueueAll##All##Kind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second, \
                               bool compare) override;                                                       \
  bool Queue##One##Kind2(uint8_t parameter, int32_t n, std::span<const uint8_t> first,                       \
                         std::span<const uint8_t> second) override;                                          \
  bool Queue##One##Kind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,                       \
                         std::span<const uint8_t> second) override;
  KESTREL_KLX_QUEUE(ZoneLabels, ZoneLabel)
  KESTREL_KLX_QUEUE(UserLabels, UserLabel)
  KESTREL_KLX_QUEUE(PartitionLabels, PartitionLabel)
  KESTREL_KLX_QUEUE(AutoArmTimes, AutoArmTime)
#undef KESTREL_KLX_QUEUE
  int32_t QueueAllUserRecordsKind1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                                   bool compare) override;
  bool QueueUserRecordKind1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                            std::span<const uint8_t> second) override;

  // The same requests under their KLX names (direction 1 and 2 are kinds 1 and 2).
#define KESTREL_KLX_DIR(KlxAll, KlxOne, All, One)                                                            \
  int32_t KlxAll##Dir2(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,    \
                       bool compare) {                                                                       \
    return QueueAll##All##Kind2(parameter, first, second, compare);                                          \
  }                                                                                                           \
  int32_t KlxAll##Dir1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,    \
                       bool compare) {                                                                       \
    return QueueAll##All##Kind1(parameter, first, second, compare);                                          \
  }                                                                                                           \
  bool KlxOne##Dir2(uint8_t parameter, int32_t n, std::span<const uint8_t> first, std::span<const uint8_t> second) { \
    return Queue##One##Kind2(parameter, n, first, second);                                                   \
  }                                                                                                           \
  bool KlxOne##Dir1(uint8_t parameter, int32_t n, std::span<const uint8_t> first, std::span<const uint8_t> second) { \
    return Queue##One##Kind1(parameter, n, first, second);                                                   \
  }
  KESTREL_KLX_DIR(QueueZoneLabels, QueueZoneLabel, ZoneLabels, ZoneLabel)
  KESTREL_KLX_DIR(QueueUserLabels, QueueUserLabel, UserLabels, UserLabel)
  KESTREL_KLX_DIR(QueuePartitionLabels, QueuePartitionLabel, PartitionLabels, PartitionLabel)
  KESTREL_KLX_DIR(QueuePartitionAutoArmTimes, QueuePartitionAutoArmTime, AutoArmTimes, AutoArmTime)
#undef KESTREL_KLX_DIR
  int32_t QueueUserRecordsDir1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second,
                               bool compare) {
    return QueueAllUserRecordsKind1(parameter, first, second, compare);
  }
  bool QueueUserRecordDir1(uint8_t parameter, int32_t n, std::span<const uint8_t> first,
                           std::span<const uint8_t> second) {
    return QueueUserRecordKind1(parameter, n, first, second);
  }
  int32_t QueueSystemOptionsDir1(uint8_t parameter, std::span<const uint8_t> first, std::span<const uint8_t> second) {
    return QueuePartitionsEnabledKind1(parameter, first, second);
  }

 protected:
  const TTsMemoryMap& MemoryMap() const override { return KlxMemoryMap(); }
  std::string_view MapName(std::string_view name) const override;
  // User labels from user 257 on lie in the second label block.
  bool SplitField(std::string_view mapName, std::string& second, int32_t& split) const override;
  int32_t FirstUserWithOptions() const override { return 1; }
  void SetCapacities() override;
  // The item set-up of a KLX model (a variant runs it again in its constructor).
  void InitializeKlxItems();
  void CreateModules();
  void CreateInputs();
  void CreateRemoteButtons();

  std::vector<std::unique_ptr<THalvardModulesKLX>> FModules;
  std::vector<std::unique_ptr<THalvardHDInputKLX>> FHDInputs;
  std::vector<std::unique_ptr<THalvardRemoteButtonKLX>> FRemoteButtons;
  int32_t FModelValue = 208;
  std::array<uint32_t, KlxDialerSettingCount> FDialerSettings{};
  TTime FAutoTestTime = 0;
  std::string FTessaryPassword;
  std::array<std::string, EventReportCodeCount> FEventReportCodes;
  std::array<std::string, TroubleReportCodeCount> FTroubleReportCodes;
  std::array<std::string, RestoreReportCodeCount> FRestoreReportCodes;

 private:
  bool SetPGMByte(int32_t n, const uint32_t& value, std::string_view mapName,
                  void (THalvardPGMTs::*setter)(const uint32_t&));
  bool SetNoMovement(int32_t n, const std::function<void(THalvardPartitionsTs&)>& assign,
                     const std::function<void(std::span<uint8_t>)>& change);
  // One byte of item 1 of a field; false when the read gives nothing.
  bool ReadSingle(std::string_view mapName, std::span<uint8_t> bytes);
  // The blocks of a kind that lies in two areas: items 1 to `split` in the
  // first, the rest in the second.
  struct TTwoBlocks {
    TTsQueueBlock First;
    TTsQueueBlock Second;
    int32_t Split;
  };
  TTwoBlocks ZoneLabelBlocks() const;
  TTwoBlocks UserLabelBlocks() const;
  int32_t QueueTwo(const TTwoBlocks& blocks, uint8_t kind, uint8_t parameter, std::span<const uint8_t> first,
                   std::span<const uint8_t> second, bool compare);
  bool QueueTwoOne(const TTwoBlocks& blocks, uint8_t kind, uint8_t parameter, int32_t n,
                   std::span<const uint8_t> first, std::span<const uint8_t> second);
};

// The smaller KLX panel: 48 zones, 2 PGMs, 96 users, 4 partitions, 127
// modules; panel type 3.
class THalvardPanel_KLX72 : public THalvardPanel_KLX {
 public:
  THalvardPanel_KLX72();

 protected:
  void SetCapacities() override;
};

// The larger KLX panel: 192 zones, zones 97 to 192 in the second zone block
// (the fields whose names end in "Ex"); panel type 5. A zone label longer than
// the label field is refused.
class THalvardPanel_KLX538 : public THalvardPanel_KLX {
 public:
  THalvardPanel_KLX538();
  // Raises ERangeError "Zone label exceeds maximum available characters" for a
  // label longer than the 16 characters of the field, changing nothing.
  bool SetZoneLabel(int32_t n, const std::string& value) override;

 protected:
  void SetCapacities() override;
  bool SplitField(std::string_view mapName, std::string& second, int32_t& split) const override;
};

}  // namespace kestrel
