// One communication instance: one session with one panel over one connection.
// It owns the manager thread and, once the panel is identified, the family
// communicator; it carries the session road from dialling to hang-up and
// posts every notification to the owner window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/stringlist.h"
#include "platform/sync.h"
#include "platform/wintimer.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/kv_communicator.h"
#include "quillon/core/kv_manager.h"

namespace quillon {

class TQuillon {
 public:
  using TInitStringEvent = std::function<void(TQuillon& sender, const std::vector<uint8_t>& initString)>;

  explicit TQuillon(int32_t number = 0);
  ~TQuillon();
  TQuillon(const TQuillon&) = delete;
  TQuillon& operator=(const TQuillon&) = delete;

  int32_t Number() const { return FNumber; }
  TKvManagerThread* QuillonPort() { return FQuillonPort.get(); }
  TKvConnectParams* Params() { return FQuillonPort ? &FQuillonPort->Parameters() : nullptr; }
  TKvCustomCommunicator* Communicator() { return FCommunicator.get(); }

  // ---- step ----
  TCommunicationSteps CommunicationStep() const { return FStep; }
  void SetCommunicationStep(TCommunicationSteps step);
  void PutCommunicationStep(TCommunicationSteps step);

  // ---- flags shared with the communicators ----
  bool WaitingForPanelBytes = false;
  bool ReadyToProcessInputBuffer = true;
  bool CanReadInputBuffer = true;
  bool PanelInfoValid = false;
  bool WaitForCallBack = false;
  bool EndUserVersion = true;
  bool HangupRequested() const { return FHangupRequested; }
  void Reset_FF_Flags() { FFFlag1 = FFFlag2 = false; }
  // The third communication counter: panel frames with a bad checksum.
  int32_t ChecksumErrorCount = 0;

  // ---- owner window ----
  platform::HWND OwnerHandle = 0;
  void PostOwnerMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // Then handles one pending message.
  void PostOwnerMessageHandle(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  // Then processes all pending messages.
  void PostOwnerMessageProcess(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);

  // ---- parameters (the address lines are carried, never written through) ----
  void SetConnectionParams(const platform::TStringList& lines);
  void GetConnectionParams(platform::TStringList& lines);

  // ---- session road ----
  bool ConfigureModemAndDial(bool endUserVersion, const std::string& userPassword, bool automaticMode);
  bool Connect();
  bool Dial();
  // Wake-up (when asked), 1000 ms, init frame, Connected_1, direct-connect time-out.
  void EXPanelLogon(bool wakeUp = true);
  bool HangUp();
  void HangUpPhase3();
  void ChangeDirectConnectSetings();
  void OnDirectConnectTimeout();
  void SetDirectConnectTimeoutTimer(bool enable);
  bool SerialCommunicationProblem(int32_t code, int32_t detail);
  void SetAutomaticMode(bool value);

  // Replaces the communicator (the instance owns it) and hooks its events.
  TKvCustomCommunicator* CreateCommunicator(std::unique_ptr<TKvCustomCommunicator> communicator);
  template <class T>
  T* CreateCommunicator() {
    return static_cast<T*>(CreateCommunicator(std::make_unique<T>(this, FQuillonPort.get())));
  }

  // A complete init string from a panel not identified yet (the
  // identification layer hooks here).
  TInitStringEvent OnInitString;
  static constexpr int32_t InitStringSize = 37;
  static constexpr uint32_t HangUpWatchdogMs = 10000;

  platform::TTimer DirectConnectTimer;
  platform::TTimer ConnectDisconnectWatchDogTimer;
  int32_t DirectConnectNbTriesCounter() const { return FDirectConnectNbTriesCounter; }

 private:
  bool PrepareAndOpenComPort();
  void OnQuillonPortTriggerAvail(TKvPacket* packet);
  void OnTerminateConnection();
  void Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode);

  int32_t FNumber;
  platform::TCriticalSection FLock;
  std::unique_ptr<TKvManagerThread> FQuillonPort;
  std::unique_ptr<TKvCustomCommunicator> FCommunicator;
  TCommunicationSteps FStep = TCommunicationSteps::NotInitialized;
  TCommunicationSteps FSavedStep = TCommunicationSteps::NotInitialized;
  bool FKeepSafeWaitingForPanelBytes = false;
  bool FHangupRequested = false;
  bool FFFlag1 = false, FFFlag2 = false;
  int32_t FDirectConnectNbTriesCounter = 0;
  std::vector<uint8_t> FInitBuffer;
};

}  // namespace quillon
