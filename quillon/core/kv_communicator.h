// The base of the panel-family communicators: the command cycle on a fast
// timer, the one sending path that arms the answer time-out, the panel
// validation, task reporting, pause and the phased hang-up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintimer.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_account.h"
#include "quillon/core/kv_commands.h"
#include "quillon/core/kv_manager.h"
#include "quillon/core/kv_panel_status.h"
#include "quillon/core/kv_records.h"
#include "quillon/core/product_table.h"
#include "platform/lists.h"
#include "platform/datetime.h"

namespace quillon {

class TQuillon;

class TKvCustomCommunicator {
 public:
  using TNotify = std::function<void(TKvCustomCommunicator& sender)>;

  // Owner and manager thread are not owned; both outlive the communicator.
  TKvCustomCommunicator(TQuillon* owner, TKvManagerThread* comPort);
  virtual ~TKvCustomCommunicator();
  TKvCustomCommunicator(const TKvCustomCommunicator&) = delete;
  TKvCustomCommunicator& operator=(const TKvCustomCommunicator&) = delete;

  // foundAccount and dateTime may be null; the communicator keeps a copy of
  // the account and the caller's date-time record by reference.
  virtual void Initialize(const std::vector<uint8_t>& initAnswer, TKvManagerThread* comPort,
                          const TFoundAccountRecord* foundAccount, bool directPort, bool incomingCall,
                          TKvDateTimeRecord* dateTime);
  // The caller's account record and serial-number container (either may be null).
  virtual void SetAccountInfo(const TAccountRecord* accountRecord, uint8_t* serialNoContainer);
  void SetPravikDateTimePtr(TKvDateTimeRecord* dateTime) { FPravikDateTime = dateTime; }
  TKvDateTimeRecord* PravikDateTime() const { return FPravikDateTime; }
  const TAccountRecord* AccountRecord() const { return FAccountRecord; }
  uint8_t* CallerSerialNoContainer() const { return FSerialNoContainer; }
  // The communicator's own serial-number container: MaxModules entries of
  // SerialNoEntrySize bytes (bus address, the serial as a short string of 8
  // characters, a status byte, the families' bytes).
  static constexpr size_t SerialNoEntrySize = 68;
  std::vector<uint8_t> LocalSerialNoContainer;
  const TFoundAccountRecord& FoundAccount() const { return FFoundAccount; }
  // The Brevan family answers the panel's init string; the others do nothing.
  virtual void SendFakeAnswerToBrevan() {}
  virtual std::string GetPanelSerialNo() { return PanelSerialNo; }

  // ---- input of live events and events (the families' frames) ----
  virtual void ProcessLiveEventPacket(TKvPacket& packet);
  virtual void DispatchIncomingLiveEvents(const uint8_t* buffer, int32_t count);
  virtual void ExtractEventsFromPacket(TKvPacket& packet, TKvPacketQueue& queue);
  virtual void InitVariables();

  // ---- properties ----
  TQuillon* Owner() const { return FOwner; }
  TKvManagerThread* ComPort() const { return FComPort; }
  TKvCommandList* CommandList() const { return FComPort ? &FComPort->CommandList() : nullptr; }
  TKvCommand* CurrentCommand() const;
  void SetCurrentCommand(TKvCommand* command);
  uint8_t CurrentCommandNo() const;
  bool IsDirectPortCommunication() const;
  bool EndUserVersion() const;
  bool Connected() const;
  int32_t PanelFailedCmdDelay() const;
  int32_t PanelNbRetries() const;
  int32_t ModulesFailedCmdDelay() const;
  int32_t ModulesNbRetries() const;
  bool CommunicationIsPaused() const { return FCommunicationIsPaused; }
  void SetCommunicationIsPaused(bool value);
  bool ShuttingDown() const { return FShuttingDown; }
  bool HangUpCompleted() const { return FHangUpCompleted; }
  // A call running on the communicator (a hang-up, its second phase, a
  // host's call through the exports) for as long as the guard lives: the
  // session's end inside it may let the instance drop the communicator,
  // which then waits for the call to return before it frees it.
  class TCallRunning {
   public:
    explicit TCallRunning(TKvCustomCommunicator& c) : FCount(c.FCallsRunning) { ++FCount; }
    ~TCallRunning() { --FCount; }
    TCallRunning(const TCallRunning&) = delete;
    TCallRunning& operator=(const TCallRunning&) = delete;

   private:
    std::atomic<int32_t>& FCount;
  };
  bool InUse() const { return FCallsRunning > 0; }
  // Dropped by the instance while a call still runs on it: its timers stop,
  // the command list is no longer its own and it calls its owner no more.
  void Retire();
  bool PravikIsConnected() const { return FPravikIsConnected; }
  void SetPravikIsConnected(bool value);
  int32_t LocalNbBytesReceived() const { return FLocalNbBytesReceived; }
  uint8_t LastCommandByte() const { return FLastCommandByte; }
  bool EndUserOperationCompleted() const { return FEndUserOperationCompleted; }
  void SetEndUserOperationCompleted(bool value);
  int32_t CheckSumErrorsCounter() const { return FCheckSumErrorsCounter; }

  TNotify OnConnectedToPanel;
  TNotify OnTerminateConnection;

  // ---- timers ----
  platform::TTimer TerminateTimer, SIQ2ScenarioTimeoutTimer, CommandListTimer, TimeOutTimer, TimerForCallBack,
      ConfirmationTimer, NotRespondingTimer, WaitDelayTimer, FakeTimer;
  void StopAllTimers();
  static void EnableTimer(platform::TTimer& timer, bool on) { timer.SetEnabled(on); }

  // ---- sending ----
  // Bytes version: the families put the checksum into the last byte first.
  virtual void SendStringToPanel(const uint8_t* bytes, int32_t count);
  void SendStringToPanel(platform::TStream& stream);
  // The next frame sent carries a secret (a password) in these bytes: the
  // communication log does not show them.
  void HideInNextFrame(int32_t first, int32_t count) {
    FHiddenFirst = first;
    FHiddenCount = count;
  }
  void SetStepFromCommandByte(uint8_t nibble);
  virtual void ProcessCommandListTimer();
  virtual void SendCurrentCommand() {}
  virtual void PrepareCommand(TKvCommand* command);
  void ResetInputBuffer();
  void ResetInputBufferAndFFFlags();
  // The time of the last panel byte; families add the answer handling.
  virtual void ProcessPanelByte(uint8_t value);

  // Wake-up (37 × 0xFF, 1000 ms after), init frame, identification frame.
  void Send_PortInitialization();
  void Send_PanelInitialization();
  virtual void PreparePanelIdentificationCommand();
  virtual void PrepareStayAliveCommand(platform::TStream& stream);
  uint8_t CalcCheckSum(const uint8_t* bytes, int32_t count) const;

  // ---- failures and tasks ----
  virtual void ProcessPanelNotResponding(TKvCommand* command);
  virtual void ProcessModuleNotResponding(TKvCommand* command);
  void TriggerTaskCompleted(int32_t taskId);
  void OnCommandListTaskCompleted(TKvCommand* command);
  void OnCommandListTaskFailed(TKvCommand* command);
  // Fails every task of the list (each once) with the task-failed path, then
  // clears the list: hang-up and pause never drop a task silently.
  void FailQueuedTasks();
  void CancelOperations(bool all, int32_t module);
  void CancelOperationsInternal();
  bool CancelRequested() const { return FCancelOperationFlag; }
  void CancelSpecificOperations(int32_t clientSpecifier, int32_t module);
  bool PanelSilenceExpired() const;
  // The periodic uploads: the changed-block counters (when forced; on a
  // socket no sooner than ChangeBlockCounterDelay after the last) and the
  // panel status (on a socket every PanelStatusDelay, elsewhere always).
  virtual bool ShouldTriggerUploadChangeBlockCounters();
  virtual bool ShouldTriggerPanelStatus();
  // The current command belongs to a task and is its last step.
  virtual bool IsLastStepOfTask();
  void ProcessPanelDetectedHangUp();

  // ---- validation ----
  virtual bool ValidPanelInfo();
  virtual bool ValidPanelID();
  virtual bool ValidProductInfo();
  virtual bool ValidProductVersion() { return false; }
  virtual void FillVersionVariables() {}
  virtual bool IsSupportedProduct(uint8_t) { return false; }
  virtual void InitializePanelStatus();

  // ---- hang-up and pause ----
  virtual void HangUp(bool startTerminateTimer);
  virtual void HangUpPhase2();
  virtual void ShutEverythingDown();
  bool WaitForHangupCompletion();
  virtual void WriteTerminateConnection();
  virtual void WritePauseConnection();
  void WaitDelay(uint32_t ms);

  // ---- operations by slot: what the base does where a family does not ----
  virtual bool ValidGlyphonResultString(const uint8_t* bytes, int32_t count);
  virtual void ProcessNotRespondingTimer();
  virtual int32_t ProcessUploadRecordResult(const uint8_t* bytes);
  virtual int32_t ProcessDownloadRecordResult(const uint8_t* bytes);
  virtual void NotifyMonitoringStringEx(int32_t index);
  virtual void PrepareBusActionCommand();
  virtual bool PrepareUploadCommand(int32_t value1, int32_t value2);
  virtual void PrepareUploadCommand();
  virtual bool PrepareDownloadCommand(int32_t value1, int32_t value2);
  virtual void PrepareDownloadCommand();
  virtual void PrepareOptimizeCommand();
  virtual void PrepareUnlockCommand();
  virtual void PrepareTransferRecord();
  virtual void PrepareUploadRecord();
  virtual void PrepareDownloadRecord();
  virtual void InitRemoteRegistration(int32_t value);
  virtual void GetRemoteRegistrationDetails(int32_t value);
  virtual uint8_t GetModuleTypeFromBusAddress(int32_t busAddress);
  virtual void StartEventUpload(uint16_t eventNumber);
  virtual void LocalUploadEventList();
  virtual void ReadLabelBroadcastFlag();
  virtual void WriteLabelBroadcastFlag();
  virtual uint8_t GetConnectionTypeCode(TKvConnectType type);
  TProductType ProductType() const;
  void SetProductType(TProductType type);
  virtual void ProcessRAMUploadStatusBlock(int32_t block);
  virtual void ProcessExceptionStep();
  virtual void Send_TerminateConnection();
  // Empties the stream, writes the bytes, positions it at 0; false without a stream.
  virtual bool BufferToStream(const uint8_t* bytes, int32_t count, platform::TStream* stream);
  // 0 for a record outside the calendar.
  virtual platform::TDateTime PanelDateTimeToDateTime(const TKvDateTimeRecord* record);
  virtual void AdjustPanelDateTime(const TKvDateTimeRecord* record);
  virtual void EventsUploadStart(int32_t eventNumber);
  // Abstract in the base: a family without it raises.
  virtual void InterruptEventUploading();
  virtual void GetPanelChangedBlockCounters(int32_t value);
  virtual void GetPanelStatus(int32_t value);
  virtual void GetModulesNames(int32_t value);
  virtual void GetModulesSerialNos(int32_t value1, int32_t value2);
  // The frame table: 100 entries of 37 bytes and a 16-bit value.
  struct TFrameTableEntry {
    std::array<uint8_t, 37> Bytes{};
    uint16_t Value = 0;
  };
  // What the caller's frame record holds: 36 bytes and the 16-bit value.
  struct TFrameRecord {
    uint8_t Bytes[36];
    uint16_t Value;
  };
  virtual void ClearFrameTable(uint8_t fill);
  virtual void GetFrameTableEntry(int32_t index, TFrameRecord* record);
  virtual void SetFrameTableEntry(int32_t index, const TFrameRecord* record);
  virtual void Dump();
  virtual void SetPanelTime(int32_t value);
  virtual void SetSamePanelTime();
  virtual platform::TDateTime EUGetDateTime();
  virtual void ModemSpeedOptimization(int32_t value1, int32_t value2, int32_t value3);
  virtual void MonitoringArming(const std::array<uint8_t, 8>& partitionsCommands);
  virtual void MonitoringBypass(int32_t value);
  virtual void RegisterIPReceiver(int32_t value);
  virtual void MonitoringPGM(int32_t v1, uint8_t v2, uint8_t v3, uint8_t v4, int32_t v5, uint8_t v6, int32_t v7);
  virtual void MonitoringScenario(uint8_t v1, uint8_t v2, uint16_t v3, int32_t v4, uint8_t v5);
  virtual void Multiple_PGM_Activation(const std::array<uint8_t, 8>& record, uint16_t v1, uint8_t v2, uint8_t v3);
  virtual void Monitoring_GetPGM_Status_On_SIQ2(uint8_t v1, int32_t v2, uint8_t v3);
  virtual void GetScenarioBlockCounters(uint8_t v1, int32_t v2, uint16_t v3);
  virtual bool IsCommandErrorFrame(const uint8_t* bytes);
  virtual std::string GetCommandErrorText(int32_t code);
  virtual void ExtractBroadcastsFromPacket(TKvPacket& packet, TKvPacketQueue& queue);
  virtual void ProcessPanelByteL1(uint8_t value);
  virtual void ProcessEventBytes(const uint8_t* bytes, int32_t count, int32_t candidate, int32_t following,
                                 int32_t third);
  virtual bool ValidFirstAnswerByte(uint8_t) { return true; }
  // The caller's event-list descriptor, little-endian: the permanent event count
  // at byte 0, the temporary event count at 4, the bytes per event at 28 and per
  // completed event at 29, the events' start address at 40.
  virtual void UploadEventList(uint8_t* descriptor, uint8_t value1, int32_t value2);
  virtual void DownloadLCDMessage(uint8_t v1, int32_t v2, uint8_t v3, const std::string& text, uint8_t v4,
                                  uint8_t v5, uint8_t v6);
  virtual void UnlockSystem(uint8_t v1, uint16_t v2);
  virtual bool UploadDownload(int32_t value1, int32_t value2, TKvBlockList* blocks);
  // 0 queued, 1 invalid count (or no records), 3 invalid record type.
  virtual int32_t TransferRecords(const TKvTransferRecordInfo* info);
  virtual int32_t GetTransferedRecords(int32_t value, platform::TStream* stream);
  virtual int32_t EUCommandQueue(TEUObject* command);
  virtual int32_t EUDynamicDataDownload(TEUDynamicDataDownloadCommand* command);
  // A list of TEUCommandRecord references.
  virtual void EUCommand(platform::TList* commands, int32_t taskId);
  virtual void EUGetOperationsStatus(int32_t taskId, TEUOperationStatus& status);
  virtual void EUGetOperationsStatusEx(int32_t taskId, TEUOperationStatusEx& status);
  virtual void GetCounters(int32_t* record3);
  virtual void LocateGlyphonModule(void* application, int32_t busAddress);
  virtual void PrepareModuleToReceiveDataInFlash(int32_t v1, uint8_t busAddress, uint8_t family, uint8_t sector,
                                                 uint16_t startAddress, int32_t nbAddresses);
  virtual int32_t MaxModules();
  virtual int32_t MonitoringBufferSize();
  virtual bool IsSpecialByte(uint8_t b) const;
  virtual uint16_t GetProductId() const;
  virtual void ForceUploadChangedBlockCounters() { ForceUploadChangedBlockCountersFlag = true; }
  virtual void UpdateModule();
  virtual bool PanelReset();
  virtual bool RemoveModules();
  virtual bool ScanModules();
  virtual void LocateModule(void* application, int32_t busAddress, const std::string& serialNo, bool activate);
  virtual void GetModuleStatus();
  // Status text 1..8 (32 bytes), or null.
  virtual uint8_t* GetStatusString(int32_t index);
  virtual int32_t GetStatusStringEx(int32_t index, platform::TStream* stream);
  // Signal strengths of the TQ7K family's wireless devices; 0 for the others.
  virtual uint8_t GetZoneSignalStrength(const uint8_t*) { return 0; }
  virtual uint8_t GetPGMSignalStrength(const uint8_t*) { return 0; }
  virtual uint8_t GetRepeaterSignalStrength(const uint8_t*) { return 0; }
  virtual uint8_t GetKeypadSignalStrength(const uint8_t*) { return 0; }
  static bool IsHalvardFamilyProduct(TProductType t);
  static bool IsKLXProduct(TProductType t);

  uint8_t FileModemSpeed = 15;
  uint8_t ProductSubCode = 0;
  bool ForceUploadChangedBlockCountersFlag = false;
  bool PossibleLiveEventDetected = false;
  bool BroadcastPending = false;
  bool LiveEventFromBroadcast = false;
  uint8_t LabelBroadcastFlag = 0;
  std::array<uint8_t, 32> LabelData{};
  std::array<uint8_t, 32> LabelBuffer{};
  std::array<uint8_t, 64> LocateString{};
  std::array<uint8_t, 64> EUData{};
  std::array<int32_t, 3> Counters{};
  std::array<TFrameTableEntry, 100> FrameTable{};
  std::unique_ptr<platform::TMemoryStream> ReceivedRecords = std::make_unique<platform::TMemoryStream>();
  platform::TDateTime PanelDateTime = 0;
  platform::TDateTime PanelTimeOffset = 0;
  uint8_t* EventListInfo = nullptr;

  // ---- state the families read and write ----
  std::array<uint8_t, 544> InputBuffer{};
  std::vector<uint8_t> InitAnswer;
  std::vector<uint8_t> IdentificationAnswer;
  int32_t IdentificationAnswerSize = 37;
  uint8_t ProductCode = 0;
  uint16_t ModulePanelID = 0;
  uint16_t FilePanelID = 0;
  bool IncomingCallAccepted = false;
  bool FFlagToHangUpAutomatically = false;
  bool PanelNotRespondingSeen = false;
  bool CommandListBusy = false;
  bool GlyphonMode = false;
  bool FinishedUploadSerialNoPosted = false;
  uint32_t LastPanelByteTick = 0;
  // When the block counters and the panel status were last uploaded.
  uint32_t LastBlockCountersTick = 0;
  uint32_t LastPanelStatusTick = 0;
  std::string PanelSerialNo = "00000000";
  TKvPanelStatus PanelStatus;

 protected:
  virtual void ProcessTerminateTimer();
  virtual void ProcessFakeTimer();
  void RestartNotRespondingTimers();
  void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode, bool alsoModule = false);
  int32_t FLocalNbBytesReceived = 0;
  std::atomic<int32_t> FCallsRunning{0};
  bool FRetired = false;
  void ReleaseCommandList();
  int32_t FHiddenFirst = 0;
  int32_t FHiddenCount = 0;
  int32_t FCheckSumErrorsCounter = 0;
  uint8_t FLastCommandByte = 0;

 private:
  TQuillon* FOwner;
  TKvManagerThread* FComPort;
  TKvDateTimeRecord* FPravikDateTime = nullptr;
  const TAccountRecord* FAccountRecord = nullptr;
  uint8_t* FSerialNoContainer = nullptr;
  TFoundAccountRecord FFoundAccount;
  std::array<std::array<uint8_t, 32>, 8> FStatusTexts{};
  std::array<uint8_t*, 8> FStatusTextRefs{};
  uint32_t FLocateStringRef = 0;
  uint32_t FEUDataRef = 0;
  bool FCommunicationIsPaused = false;
  bool FShuttingDown = false;
  bool FHangUpCompleted = true;
  bool FPravikIsConnected = false;
  bool FEndUserOperationCompleted = false;
  bool FCancelOperationFlag = false;
  bool FCancelAll = false;
  int32_t FCancelModule = 0;
};

}  // namespace quillon
