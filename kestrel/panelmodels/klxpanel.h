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

namespace kestrel {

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
  // Users 1 to 256 from the first label block, 257 on from the second.
  void LoadUserLabels() override;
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

 protected:
  const TTsMemoryMap& MemoryMap() const override { return KlxMemoryMap(); }
  std::string_view MapName(std::string_view name) const override;
  void SetCapacities() override;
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
};

}  // namespace kestrel
