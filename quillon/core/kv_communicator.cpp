#include "quillon/core/kv_communicator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_debug.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_utils.h"
#include "quillon/core/quillon_instance.h"

namespace quillon {

namespace {

// Posting modes: nothing after, handle one message, process all.
constexpr int PostPlain = 0;
constexpr int PostHandle = 1;
constexpr int PostProcess = 2;

void LogException(const char* where, const std::exception& e) {
  DebugWrite(std::string(where) + ": ** EXCEPTION: " + e.what());
}

}  // namespace

TKvCustomCommunicator::TKvCustomCommunicator(TQuillon* owner, TKvManagerThread* comPort)
    : FOwner(owner), FComPort(comPort) {
  if (TKvCommandList* list = CommandList()) {
    list->OnTaskCompleted = [this](TKvCommandList&, TKvCommand* c) { OnCommandListTaskCompleted(c); };
    list->OnTaskFailed = [this](void*, TKvCommand* c) { OnCommandListTaskFailed(c); };
  }
  struct TInit {
    platform::TTimer* Timer;
    uint32_t Interval;
    std::function<void()> Handler;
  };
  const TInit timers[] = {
      {&TerminateTimer, 1000, [this] { ProcessTerminateTimer(); }},
      {&SIQ2ScenarioTimeoutTimer, 5000, nullptr},
      {&CommandListTimer, 75, [this] { ProcessCommandListTimer(); }},
      {&TimeOutTimer, 10000, nullptr},
      {&TimerForCallBack, 200, nullptr},
      {&ConfirmationTimer, 10000, nullptr},
      {&NotRespondingTimer, 30000, nullptr},
      {&WaitDelayTimer, 50, [this] { WaitDelayTimer.SetEnabled(false); }},
      {&FakeTimer, 1000, [this] { ProcessFakeTimer(); }},
  };
  for (const TInit& t : timers) {
    t.Timer->SetEnabled(false);
    t.Timer->SetInterval(t.Interval);
    if (t.Handler) t.Timer->OnTimer = [h = t.Handler](platform::TTimer*) { h(); };
  }
  if (IsDirectPortCommunication()) {
    TimeOutTimer.SetInterval(10000);
    NotRespondingTimer.SetInterval(20000);
  }
}

TKvCustomCommunicator::~TKvCustomCommunicator() {
  StopAllTimers();
  if (FLocateStringRef) UnregisterCallerBuffer(FLocateStringRef);
  if (FEUDataRef) UnregisterCallerBuffer(FEUDataRef);
  ReleaseCommandList();
}

void TKvCustomCommunicator::ReleaseCommandList() {
  // Once retired, the list may be a later communicator's.
  if (FRetired) return;
  if (TKvCommandList* list = CommandList()) {
    list->OnTaskCompleted = nullptr;
    list->OnTaskFailed = nullptr;
  }
}

void TKvCustomCommunicator::Retire() {
  StopAllTimers();
  ReleaseCommandList();
  FRetired = true;
}

void TKvCustomCommunicator::Initialize(const std::vector<uint8_t>& initAnswer, TKvManagerThread* comPort,
                                       const TFoundAccountRecord* foundAccount, bool /*directPort*/,
                                       bool incomingCall, TKvDateTimeRecord* dateTime) {
  if (FOwner) FOwner->PanelInfoValid = false;
  if (comPort) FComPort = comPort;
  FFoundAccount = foundAccount ? *foundAccount : TFoundAccountRecord{};
  FilePanelID = FFoundAccount.PanelID();
  FPravikDateTime = dateTime;
  LocalSerialNoContainer.assign(size_t(std::max(MaxModules(), 1)) * SerialNoEntrySize, 0);
  ClearFrameTable(0);
  InitializePanelStatus();
  InitAnswer.assign(37, 0);
  for (size_t i = 0; i < initAnswer.size() && i < InitAnswer.size(); ++i) InitAnswer[i] = initAnswer[i];
  IdentificationAnswer.assign(size_t(IdentificationAnswerSize), 0);
  IncomingCallAccepted = incomingCall;
  GlyphonMode = false;
  LastPanelByteTick = platform::GetTickCount();
  FCancelOperationFlag = false;
  FCancelAll = false;
  FCancelModule = 0;
}

void TKvCustomCommunicator::InitVariables() {
  LastBlockCountersTick = LastPanelStatusTick = platform::GetTickCount();
  FLocalNbBytesReceived = 0;
  FCheckSumErrorsCounter = 0;
  FFlagToHangUpAutomatically = false;
  PanelNotRespondingSeen = false;
  CommandListBusy = false;
  FinishedUploadSerialNoPosted = false;
  FCommunicationIsPaused = false;
  PanelStatus.ResetStatus();
  InputBuffer.fill(0);
  PanelDateTime = PanelTimeOffset = 0;
  EventListInfo = nullptr;
  for (size_t i = 0; i + SerialNoEntrySize <= LocalSerialNoContainer.size(); i += SerialNoEntrySize) {
    uint8_t* e = LocalSerialNoContainer.data() + i;
    e[0] = 0;
    e[1] = 8;
    std::memset(e + 2, 'F', 8);
    e[10] = 0;
  }
  for (auto& t : FStatusTexts) t.fill(0);
}

void TKvCustomCommunicator::InitializePanelStatus() { PanelStatus.Initialize(1, 1, 32); }

TKvCommand* TKvCustomCommunicator::CurrentCommand() const {
  TKvCommandList* list = CommandList();
  return list ? list->CurrentCommand() : nullptr;
}

void TKvCustomCommunicator::SetCurrentCommand(TKvCommand* command) {
  if (command == nullptr) DebugWrite("Setting current command to nil");
  if (TKvCommandList* list = CommandList()) list->SetCurrent(command);
}

uint8_t TKvCustomCommunicator::CurrentCommandNo() const {
  TKvCommand* c = CurrentCommand();
  return c ? c->Command : 0;
}

bool TKvCustomCommunicator::IsDirectPortCommunication() const {
  if (!FComPort) return false;
  const TKvConnectType t = FComPort->Parameters().ConnectType;
  return t != TKvConnectType::ctModem && t != TKvConnectType::ctInvalid;
}

bool TKvCustomCommunicator::EndUserVersion() const { return FComPort && FComPort->Parameters().EndUserVersion; }

bool TKvCustomCommunicator::Connected() const {
  return FComPort && FComPort->Active() && !FComPort->ConnectionLost.load();
}

int32_t TKvCustomCommunicator::PanelFailedCmdDelay() const {
  return FComPort ? FComPort->Parameters().PanelFailedCmdDelay : 10000;
}
int32_t TKvCustomCommunicator::PanelNbRetries() const { return FComPort ? FComPort->Parameters().PanelNbRetries : 3; }
int32_t TKvCustomCommunicator::ModulesFailedCmdDelay() const {
  return FComPort ? FComPort->Parameters().ModulesFailedCmdDelay : 10000;
}
int32_t TKvCustomCommunicator::ModulesNbRetries() const {
  return FComPort ? FComPort->Parameters().ModulesNbRetries : 3;
}

void TKvCustomCommunicator::SetPravikIsConnected(bool value) {
  if (value == FPravikIsConnected) return;
  FPravikIsConnected = value;
  Post(WM_PravikIsOnLine, value ? 1 : 0, 0, PostPlain);
}

void TKvCustomCommunicator::SetEndUserOperationCompleted(bool value) {
  if (value == FEndUserOperationCompleted) return;
  FEndUserOperationCompleted = value;
  if (value) Post(WM_EndUserOperationCompleted, 0, ProductCode, PostPlain, true);
}

void TKvCustomCommunicator::Post(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam, int mode,
                                 bool /*alsoModule*/) {
  if (!FOwner) return;
  switch (mode) {
    case PostHandle: FOwner->PostOwnerMessageHandle(message, wParam, lParam); break;
    case PostProcess: FOwner->PostOwnerMessageProcess(message, wParam, lParam); break;
    default: FOwner->PostOwnerMessage(message, wParam, lParam); break;
  }
}

void TKvCustomCommunicator::StopAllTimers() {
  try {
    for (platform::TTimer* t : {&TerminateTimer, &SIQ2ScenarioTimeoutTimer, &CommandListTimer, &TimeOutTimer,
                                &TimerForCallBack, &ConfirmationTimer, &NotRespondingTimer, &WaitDelayTimer, &FakeTimer})
      t->SetEnabled(false);
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.StopAllTimers", e);
  }
}

// ---- sending ----

uint8_t TKvCustomCommunicator::CalcCheckSum(const uint8_t* bytes, int32_t count) const {
  return ComputeCheckSum(bytes, IsDirectPortCommunication(), count);
}

void TKvCustomCommunicator::SendStringToPanel(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count <= 0) return;
  platform::TMemoryStream stream;
  stream.WriteBuffer(bytes, count);
  SendStringToPanel(stream);
}

void TKvCustomCommunicator::ResetInputBuffer() {
  InputBuffer.fill(0);
  FLocalNbBytesReceived = 0;
}

void TKvCustomCommunicator::ResetInputBufferAndFFFlags() {
  ResetInputBuffer();
  if (FOwner) FOwner->Reset_FF_Flags();
}

void TKvCustomCommunicator::SendStringToPanel(platform::TStream& stream) {
  try {
    TimeOutTimer.SetEnabled(false);
    ResetInputBufferAndFFFlags();
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    const int32_t hiddenFirst = FHiddenFirst, hiddenCount = FHiddenCount;
    FHiddenCount = 0;
    std::string text = BytesToHexText(bytes.data(), int32_t(bytes.size()));
    for (int32_t i = hiddenFirst; i >= 0 && i < hiddenFirst + hiddenCount && size_t(3 * i + 1) < text.size(); ++i)
      text[size_t(3 * i)] = text[size_t(3 * i + 1)] = '*';
    DebugWrite("PC: " + text);
    if (FOwner) FOwner->WaitingForPanelBytes = true;
    FLastCommandByte = bytes.empty() ? 0 : bytes[0];
    if (FComPort) FComPort->SendStream(stream, false, 2000, hiddenFirst, hiddenCount);
    if (FOwner) FOwner->ReadyToProcessInputBuffer = true;
    TimeOutTimer.SetInterval(uint32_t(PanelFailedCmdDelay()));
    if (TKvCommandList* list = CommandList()) list->SetMaxAttempts(PanelNbRetries());
    TimeOutTimer.SetEnabled(true);
    SetStepFromCommandByte(uint8_t(FLastCommandByte >> 4));
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.SendStringToPanel", e);
  }
}

void TKvCustomCommunicator::SetStepFromCommandByte(uint8_t nibble) {
  if (!FOwner) return;
  using S = TCommunicationSteps;
  switch (nibble) {
    case 0:
      FOwner->SetCommunicationStep(S::WaitingForPanelConfirmation_1);
      ConfirmationTimer.SetEnabled(true);
      break;
    case 2: FOwner->SetCommunicationStep(S::ModemSpeedOptimization_1); break;
    case 3: case 6: case 8: case 10: case 11: case 13: FOwner->SetCommunicationStep(S::DownloadingGeneral_1); break;
    case 4: FOwner->SetCommunicationStep(S::ReceivePanelArm_1); break;
    case 5: FOwner->SetCommunicationStep(S::UploadingGeneral_1); break;
    case 7: FOwner->SetCommunicationStep(S::HangingUpLevel1_1); break;
    case 14: FOwner->SetCommunicationStep(S::UploadingEvents_1); break;
    default: break;  // 1, 9, 12, 15
  }
}

void TKvCustomCommunicator::ProcessCommandListTimer() {
  try {
    if (FCommunicationIsPaused) {
      DebugWrite("Executing SendCurrentCommand when communication is paused");
      return;
    }
    CommandListTimer.SetEnabled(false);
    if (!FOwner) return;
    const TCommunicationSteps step = FOwner->CommunicationStep();
    if (step == TCommunicationSteps::HangingUpLevel1_1) return;
    if (CommandListBusy) return;
    CommandListBusy = true;
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{CommandListBusy};
    if ((step == TCommunicationSteps::CapturingEventTransmission_1 ||
         step == TCommunicationSteps::StepBeforeEventTransmission_1) &&
        FOwner->ReadyToProcessInputBuffer) {
      DebugWrite("Not executing SendCurrentCommand");
      return;
    }
    if (FComPort && FComPort->Parameters().ModuleType == TKvModuleType::mtVRG730 && FOwner->WaitingForPanelBytes) {
      // Still waiting for the module's bytes: look again on the next cycle
      // instead of leaving the cycle stopped for good.
      CommandListTimer.SetEnabled(true);
      return;
    }
    SendCurrentCommand();
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.ProcessCommandListTimer", e);
  }
}

void TKvCustomCommunicator::PrepareCommand(TKvCommand* command) {
  TKvCommandList* list = CommandList();
  if (command == nullptr || list == nullptr || !list->CanAttempt(command)) return;
  switch (command->Command) {
    case cmdPanelInit: DebugWrite("PrepareCommand: cmdPanelInit, nothing to do"); break;
    case cmdPanelConfirm: DebugWrite("PrepareCommand: cmdPanelConfirm, nothing to do"); break;
    default: DebugWrite("PrepareCommand: Command not prepared here"); break;
  }
}

void TKvCustomCommunicator::ProcessPanelByte(uint8_t) { LastPanelByteTick = platform::GetTickCount(); }

void TKvCustomCommunicator::Send_PortInitialization() {
  if (!FComPort) return;
  auto packet = std::make_unique<TKvPacket>();
  std::vector<uint8_t> ff(37, 0xFF);
  packet->WriteBuffer(ff.data(), int32_t(ff.size()));
  packet->SetPosition(0);
  packet->DelayAfter = 1000;
  FComPort->SendCommand(std::move(packet));
}

void TKvCustomCommunicator::Send_PanelInitialization() {
  std::vector<uint8_t> frame(37, 0);
  frame[0] = 0x5F;
  frame[1] = 0x20;
  frame[36] = CalcCheckSum(frame.data(), 37);
  if (FComPort) FComPort->SendBytes(frame.data(), 37, 2000);
  if (FOwner) FOwner->WaitingForPanelBytes = true;
}

void TKvCustomCommunicator::PreparePanelIdentificationCommand() {
  std::vector<uint8_t> frame(37, 0);
  frame[0] = cmdPanelIdentification;
  SendStringToPanel(frame.data(), 37);
}

void TKvCustomCommunicator::PrepareStayAliveCommand(platform::TStream& stream) { stream.SetSize(0); }

// ---- failures and tasks ----

void TKvCustomCommunicator::RestartNotRespondingTimers() {
  NotRespondingTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(true);
  NotRespondingTimer.SetEnabled(true);
  CommandListTimer.SetEnabled(true);
}

void TKvCustomCommunicator::ProcessPanelNotResponding(TKvCommand* command) {
  if (command == nullptr) return;
  const int32_t task = command->ClientTaskID;
  const int32_t module = command->ModuleNo();
  if (task != 0) OnCommandListTaskFailed(command);  // clears the list: `command` is gone
  Post(WM_PanelCannotProcessCommand, platform::WPARAM(task), 0, PostPlain);
  PanelNotRespondingSeen = true;
  CancelOperations(true, module);
  RestartNotRespondingTimers();
  if (!FinishedUploadSerialNoPosted) {
    FinishedUploadSerialNoPosted = true;
    Post(WM_HalvardFinishedUploadSerialNo, 0, 0, PostProcess);
  }
}

void TKvCustomCommunicator::ProcessModuleNotResponding(TKvCommand* command) {
  if (command == nullptr) return;
  const int32_t task = command->ClientTaskID;
  const int32_t module = command->ModuleNo();
  Post(WM_Quillon_Msg, 115, 0, PostProcess);
  PanelStatus.SetNotResponding(module, true);
  Post(WM_ModuleCannotProcessCommand, platform::WPARAM(module), task, PostHandle);
  CancelOperations(false, module);
  if (TKvCommandList* list = CommandList(); list && list->CountTask(task) == 0) TriggerTaskCompleted(task);
  RestartNotRespondingTimers();
}

void TKvCustomCommunicator::TriggerTaskCompleted(int32_t taskId) {
  Post(WM_TransferRecordsCompleted, platform::WPARAM(taskId), 0, PostHandle);
  Post(WM_EndUserOperationCompleted, platform::WPARAM(taskId), ProductCode, PostHandle, true);
}

void TKvCustomCommunicator::OnCommandListTaskCompleted(TKvCommand* command) {
  if (command) TriggerTaskCompleted(command->ClientTaskID);
}

void TKvCustomCommunicator::OnCommandListTaskFailed(TKvCommand* command) {
  const int32_t task = command ? command->ClientTaskID : 0;
  Post(WM_TransferRecordsCompleted, platform::WPARAM(task), 1, PostHandle);
  if (TKvCommandList* list = CommandList()) list->Clear();
  Post(WM_EndUserOperationFailed, platform::WPARAM(task), ProductCode, PostHandle, true);
}

void TKvCustomCommunicator::FailQueuedTasks() {
  TKvCommandList* list = CommandList();
  if (!list) return;
  std::vector<int32_t> tasks;
  {
    list->Lock();
    std::set<int32_t> seen;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TKvCommand* c = list->GetItem(i);
      if (c && c->ClientTaskID != 0 && seen.insert(c->ClientTaskID).second) tasks.push_back(c->ClientTaskID);
    }
    list->Clear();
    list->Unlock();
  }
  for (int32_t task : tasks) {
    DebugWriteFmt("TKvCustomCommunicator.FailQueuedTasks: task %d failed, the connection is ending", task);
    Post(WM_TransferRecordsCompleted, platform::WPARAM(task), 1, PostPlain);
    Post(WM_EndUserOperationFailed, platform::WPARAM(task), ProductCode, PostPlain, true);
  }
}

void TKvCustomCommunicator::CancelOperations(bool all, int32_t module) {
  FCancelOperationFlag = true;
  FCancelAll = all;
  FCancelModule = module;
}

void TKvCustomCommunicator::CancelOperationsInternal() {
  TKvCommandList* list = CommandList();
  if (list && FCancelOperationFlag) {
    list->Lock();
    CommandListTimer.SetEnabled(false);
    TimeOutTimer.SetEnabled(false);
    list->Cancel(FCancelAll, FCancelModule);
    list->Unlock();
  } else {
    DebugWrite("CancelOperationsInternal: CommandList is not Assigned or FCancelOperationFlag is False!");
  }
  FCancelOperationFlag = false;
}

void TKvCustomCommunicator::CancelSpecificOperations(int32_t clientSpecifier, int32_t module) {
  TKvCommandList* list = CommandList();
  if (!list) return;
  const bool wasTiming = CurrentCommand() != nullptr && TimeOutTimer.Enabled();
  CommandListTimer.SetEnabled(false);
  TimeOutTimer.SetEnabled(false);
  list->CancelByModule(clientSpecifier, module);
  if (clientSpecifier == 99999) Post(WM_Quillon_SJQ2UploadFailed, 0, 0, PostProcess);
  if (wasTiming)
    TimeOutTimer.SetEnabled(true);
  else
    CommandListTimer.SetEnabled(true);
}

bool TKvCustomCommunicator::PanelSilenceExpired() const {
  if (!FComPort) return false;
  const int64_t limit = int64_t(PanelNbRetries()) * PanelFailedCmdDelay();
  return int64_t(platform::TicksSince(LastPanelByteTick)) >= limit;
}

namespace {
bool SocketConnection(const TKvConnectParams& p) {
  return p.ConnectType == TKvConnectType::ctSocket || p.ConnectType == TKvConnectType::ctUDPSocket;
}
}  // namespace

bool TKvCustomCommunicator::ShouldTriggerUploadChangeBlockCounters() {
  if (!FComPort) return false;
  const TKvConnectParams& p = FComPort->Parameters();
  if (!SocketConnection(p)) return ForceUploadChangedBlockCountersFlag;
  return ForceUploadChangedBlockCountersFlag &&
         platform::TicksElapsed(LastBlockCountersTick, uint32_t(std::max(p.ChangeBlockCounterDelay, 0)));
}

bool TKvCustomCommunicator::ShouldTriggerPanelStatus() {
  if (!FComPort) return false;
  const TKvConnectParams& p = FComPort->Parameters();
  if (!SocketConnection(p)) return true;
  return platform::TicksElapsed(LastPanelStatusTick, uint32_t(std::max(p.PanelStatusDelay, 0)));
}

bool TKvCustomCommunicator::IsLastStepOfTask() {
  const TKvCommand* c = CurrentCommand();
  return c != nullptr && c->ClientTaskID != 0 && c->StepNo == c->NbSteps;
}

void TKvCustomCommunicator::ProcessPanelDetectedHangUp() {
  Post(WM_PanelDetected, 0, 0, PostHandle);
  FFlagToHangUpAutomatically = true;
}

void TKvCustomCommunicator::ProcessFakeTimer() {
  if (FFlagToHangUpAutomatically && FOwner) {
    FFlagToHangUpAutomatically = false;
    FOwner->HangUp();
    Post(WM_Quillon_Msg, 117, 0, PostProcess);
  }
}

// ---- validation ----

bool TKvCustomCommunicator::ValidPanelID() {
  if (EndUserVersion()) {
    // The end-user version does not skip the check: a different panel is
    // reported, but the session may go on.
    if (ModulePanelID != FilePanelID) {
      DebugWriteFmt("* WARNING: Panel ID differs (end-user version): File = %0.4x, Module = %0.4x", int(FilePanelID),
                    int(ModulePanelID));
    }
    return true;
  }
  if (IncomingCallAccepted) {
    DebugWrite("OK by default, Incoming call");
    return true;
  }
  if (ModulePanelID == FilePanelID) return true;
  DebugWriteFmt("* Wrong Panel ID: File = %0.4x", int(FilePanelID));
  DebugWriteFmt("* Module = %0.4x", int(ModulePanelID));
  Post(WM_Quillon_Msg, 105, 0, PostProcess);
  return false;
}

bool TKvCustomCommunicator::ValidProductInfo() {
  const uint8_t product = IdentificationAnswer.size() > 4 ? IdentificationAnswer[4] : 0;
  if (IsSupportedProduct(product)) {
    ProductCode = product;
    InitializePanelStatus();
    return true;
  }
  DebugWrite("TKvCustomCommunicator.ValidProductInfo: Product not supported");
  Post(WM_Quillon_Msg, 102, 0, PostProcess);
  return false;
}

bool TKvCustomCommunicator::ValidPanelInfo() {
  const bool ok = ValidPanelID() && ValidProductInfo() && ValidProductVersion();
  if (ok) FillVersionVariables();
  if (FOwner) FOwner->PanelInfoValid = ok;
  DebugWrite(std::string("TKvCustomCommunicator.ValidPanelInfo = ") + (ok ? "True" : "False"));
  return ok;
}

// ---- hang-up and pause ----

void TKvCustomCommunicator::HangUp(bool startTerminateTimer) {
  // Its last phases may run inside it, where the instance may drop this
  // communicator.
  const TCallRunning running(*this);
  if (FShuttingDown) {
    DebugWrite("TKvCustomCommunicator.HangUp: Already Shutting Down");
    return;
  }
  if (!FHangUpCompleted) {
    // The terminate command of a hang-up (or log-off) under way is out: this
    // hang-up joins it, sending nothing more, and makes sure that its end
    // comes.
    DebugWrite("TKvCustomCommunicator.HangUp: the terminate command is out already");
    if (startTerminateTimer && !TerminateTimer.Enabled()) TerminateTimer.SetEnabled(true);
    return;
  }
  FShuttingDown = true;
  FHangUpCompleted = false;
  try {
    if (!IsDirectPortCommunication()) {
      HangUpPhase2();
    } else if (!Connected() || GlyphonMode) {
      DebugWrite("HangUp: Not connected, will not send terminate command");
      HangUpPhase2();
    } else {
      WriteTerminateConnection();
      if (startTerminateTimer && !FRetired) TerminateTimer.SetEnabled(true);
    }
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.HangUp", e);
  }
  FShuttingDown = false;
}

void TKvCustomCommunicator::ProcessTerminateTimer() {
  TerminateTimer.SetEnabled(false);
  HangUpPhase2();
}

void TKvCustomCommunicator::ShutEverythingDown() {
  try {
    StopAllTimers();
    InitVariables();
    FailQueuedTasks();
  } catch (const std::exception& e) {
    LogException("TKvCustomCommunicator.ShutEverythingDown", e);
  }
}

void TKvCustomCommunicator::HangUpPhase2() {
  const TCallRunning running(*this);
  ShutEverythingDown();
  FShuttingDown = false;
  FHangUpCompleted = true;
  if (OnTerminateConnection && !FRetired) OnTerminateConnection(*this);
}

bool TKvCustomCommunicator::WaitForHangupCompletion() {
  const uint32_t start = platform::GetTickCount();
  while (!FHangUpCompleted && !platform::TicksElapsed(start, 5000)) {
    platform::ProcessMessages();
    if (FHangUpCompleted) break;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  return FHangUpCompleted;
}

void TKvCustomCommunicator::WriteTerminateConnection() {
  FailQueuedTasks();
  // Every task queued has ended: a cancel request still pending was for
  // them, never for the terminate command.
  FCancelOperationFlag = false;
  TKvCommandList* list = CommandList();
  if (!list) return;
  auto c = std::make_unique<TKvCommand>();
  c->Command = cmdTerminateConnection;
  c->NbSteps = 1;
  c->ClientListNbSteps = 1;
  c->ClientListStepNo = 1;
  list->Add(std::move(c));
  SendCurrentCommand();
}

void TKvCustomCommunicator::WritePauseConnection() {
  FailQueuedTasks();
  FCancelOperationFlag = false;  // as for the terminate command
  TKvCommandList* list = CommandList();
  if (!list) return;
  auto c = std::make_unique<TKvCommand>();
  c->Command = cmdPauseConnection;
  c->NbSteps = 1;
  list->Add(std::move(c));
  SendCurrentCommand();
}

void TKvCustomCommunicator::SetCommunicationIsPaused(bool value) {
  if (value == FCommunicationIsPaused) return;
  FCommunicationIsPaused = value;
  if (!value) return;
  WritePauseConnection();
  WaitDelay(500);
  StopAllTimers();
}

void TKvCustomCommunicator::WaitDelay(uint32_t ms) {
  WaitDelayTimer.SetEnabled(false);
  WaitDelayTimer.SetInterval(ms);
  WaitDelayTimer.SetEnabled(true);
  while (WaitDelayTimer.Enabled()) {
    platform::ProcessMessages();
    if (!WaitDelayTimer.Enabled()) break;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
  }
}

}  // namespace quillon
