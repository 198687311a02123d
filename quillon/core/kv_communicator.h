// The base of the panel-family communicators: the command cycle on a fast
// timer, the one sending path that arms the answer time-out, the panel
// validation, task reporting, pause and the phased hang-up.
#pragma once

#include <array>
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
  uint8_t* LocalSerialNoContainer() const { return FSerialNoContainer; }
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
  void CancelSpecificOperations(int32_t clientSpecifier, int32_t module);
  bool PanelSilenceExpired() const;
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
  std::string PanelSerialNo = "00000000";
  TKvPanelStatus PanelStatus;

 protected:
  virtual void ProcessTerminateTimer();
  virtual void ProcessFakeTimer();
  void RestartNotRespondingTimers();
  void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode, bool alsoModule = false);
  int32_t FLocalNbBytesReceived = 0;
  int32_t FCheckSumErrorsCounter = 0;
  uint8_t FLastCommandByte = 0;

 private:
  TQuillon* FOwner;
  TKvManagerThread* FComPort;
  TKvDateTimeRecord* FPravikDateTime = nullptr;
  const TAccountRecord* FAccountRecord = nullptr;
  uint8_t* FSerialNoContainer = nullptr;
  TFoundAccountRecord FFoundAccount;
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
