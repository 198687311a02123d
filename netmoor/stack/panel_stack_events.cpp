// The panel manager's handlers of its stack's events and the requests that
// configure the device side of the connection.
#include <algorithm>
#include <exception>
#include <string_view>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/stack_kinds.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kEvent = 0x0201000B;

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

// Classes of the families above this layer are known by name.
bool IsOfClassNamed(const TKvPersistent* object, std::string_view name) {
  if (!object) return false;
  for (const TKvClassInfo* c = &object->ClassType(); c; c = c->Parent)
    if (c->Name == name) return true;
  return false;
}

const TKvPropInfo* Property(const TKvPersistent& object, std::string_view name) {
  return FindProperty(object.ClassType(), name);
}

bool BoolProperty(const TKvPersistent& object, std::string_view name) {
  const TKvPropInfo* p = Property(object, name);
  return p && p->GetOrd && p->GetOrd(object) != 0;
}

}  // namespace

// ---- Stack events ---------------------------------------------------------------------------

TKvMessageHolder* TKvPanelManager::ProcessingHolderOf(TKvCustomMessage* message) {
  if (!message) return nullptr;
  std::lock_guard g(FQueueProcessing);
  for (int32_t i = 0; i < FQueueProcessing.Count(); ++i)
    if (TKvMessageHolder* h = FQueueProcessing.GetItem(i); h && h->HeldMessage() == message) return h;
  return FQueueProcessing.FindByMessage(message);
}

bool TKvPanelManager::IsFinished(TKvMessageHolder* holder) { return holder && FQueueCompleted.IndexOf(holder) >= 0; }

void TKvPanelManager::MoveToCompleted(TKvMessageHolder* holder) {
  if (!holder || IsFinished(holder)) return;
  holder->Timer().Stop();
  {
    std::lock_guard g(FQueueProcessing);
    if (const int32_t i = FQueueProcessing.IndexOf(holder); i >= 0) FQueueProcessing.Extract(i);
  }
  // A batch waiting at the head of its queue for its next item goes with it.
  for (TKvHolderQueue* q : {&FQueueLow, &FQueueNormal, &FQueueHigh}) {
    std::lock_guard g(*q);
    if (const int32_t i = q->IndexOf(holder); i >= 0) q->Extract(i);
  }
  if (FCurrentMessage == holder) FCurrentMessage = nullptr;
  if (FControlHolder == holder) FControlHolder = nullptr;
  FQueueCompleted.Push(holder);
}

void TKvPanelManager::OnStackMessageReceived(TKvCustomMessage* message) {
  if (!message) return;
  if (IsOfClassNamed(message, "TKvPID000C_DumpMessage")) {
    // The handler keeps its own; the owner gets a copy.
    if (auto copy = CloneMessage(message)) FQueueEvents.Push(copy.release());
    return;
  }
  if (auto* login = dynamic_cast<TKvPID0001_LoginMessage*>(message)) {
    SessionTimeOut = login->Timeout() == 0 ? 90000 : login->Timeout() * 1000u;
    DebugLogFmt(kEvent, "TKvPanelManager.OnStackMessageReceived: LOGIN RESPONSE, SET SESSION TIMEOUT TO %d seconds",
                SessionTimeOut);
    FTimerSession.Periodic = true;
    FTimerSession.Start(SessionTimeOut);
    return;
  }
  if (IsOfClassNamed(message, "TKvPID0004_InstallerLoginMessage") ||
      IsOfClassNamed(message, "TKvPID0004_EndUserLoginMessage")) {
    if (SessionTimeOut == 30000) FTimerSession.Start(SessionTimeOut);
  }
}

void TKvPanelManager::OnStackMessageCompleted(TKvCustomMessage* message) {
  TKvMessageHolder* h = ProcessingHolderOf(message);
  if (!h && FControlHolder && FControlHolder->HeldMessage() == message) h = FControlHolder;
  if (!h || h->HeldMessage() != message) return;
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackMessageCompleted: Msg #%d", message->MsgNumber());
  MoveToCompleted(h);
}

void TKvPanelManager::OnStackTaskBusy(TKvCustomMessage* message, uint32_t waitTime) {
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackTaskBusy: Wait Time %d", waitTime);
  TKvMessageHolder* h = ProcessingHolderOf(message);
  if (!h) return;
  FCurrentMessage = h;
  HeartBeatStep(h);
  h->Timer().Start(std::max<uint32_t>(1, waitTime));
}

void TKvPanelManager::OnStackTaskReady(TKvCustomMessage* message) {
  DebugLog(kEvent, "TKvPanelManager.OnStackTaskReady");
  TKvMessageHolder* h = ProcessingHolderOf(message);
  if (!h) return;
  h->Timer().Stop();
  FCurrentMessage = h;
}

void TKvPanelManager::OnStackSessionAdapter(TPID0002_Validate* validate, TKvCryptoAdapter* adapter) {
  FConfig->CryptoAdapter = adapter;
  if (!validate) return;
  validate->SetCryptoAdapter(adapter);
  auto* stack = dynamic_cast<TPID0002_Validate_Stack*>(validate);
  if (!stack) return;
  for (uint16_t slot : {0x0007, 0x0008, 0x0009, 0x000A, 0x000D, 0x0012, 0x0020})
    if (auto* child = dynamic_cast<TPIDXXXX_Protocol_Crypt*>(stack->Child(slot))) child->SetCryptoAdapter(adapter);
  if (auto* events = dynamic_cast<IKvLiveEventsKeySource*>(stack->Child(0x0020)))
    events->OnLiveEventsKey = [this](TPIDXXXX_Protocol&, uint8_t type, const uint8_t* key, int32_t length) {
      OnStackLiveEventsKey(type, key, length);
    };
}

void TKvPanelManager::OnStackLiveEventsKey(uint8_t encryptionType, const uint8_t* key, int32_t keyLength) {
  auto* frame = dynamic_cast<TPIDXXXX_Frame_Stack*>(FStack.get());
  auto* live = frame ? dynamic_cast<TPIDXXXX_Protocol_Crypt*>(frame->Child(0x0021)) : nullptr;
  if (!live) return;
  if (!live->GetCryptoAdapter()) live->SetEncryptionType(encryptionType == 4 ? 7 : encryptionType);
  if (TKvCryptoAdapter* adapter = live->GetCryptoAdapter()) {
    live->SetCryptEnabled(true);
    if (key && keyLength > 0) adapter->SetKey(key, keyLength);
  }
}

void TKvPanelManager::HeartBeatStep(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder ? holder->Message() : nullptr;
  if (m && (m->FlowOptions() & FlowOpt(moResetHeartBeat))) FTimerHeartBeat.Reset();
}

void TKvPanelManager::OnStackValidateCurrentMessage(uint16_t taskID, TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->HeldMessage();
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateCurrentMessage: TASK ID %d, MSG #%d", taskID,
              m ? m->MsgNumber() : 0);
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateCurrentMessage: CurrentMessage := #%d", m ? m->MsgNumber() : 0);
  FCurrentMessage = holder;
}

// One handler for the header events: the flags tell which one came.
void TKvPanelManager::OnStackValidateTask(const char* event, const TPID0002_Header& header, TKvCustomMessage* message) {
  const std::string_view name(event);
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateTask%s: TASK ID %d", event, header.TaskID);
  TKvMessageHolder* h = ProcessingHolderOf(message);
  if (!h) return;
  TKvCustomMessage* m = h->Message();
  const uint32_t number = m ? m->MsgNumber() : 0;
  // A push that acknowledges the block it answers: the block is done with,
  // and an asynchronous request goes on with its next block, never this one again.
  const bool pushAck = (header.Flags & flagPUSH) && (header.Flags & flagACK);
  const auto nextBlock = [&] {
    if (!pushAck) return;
    h->WaitingForAck = false;
    if (h->IsAssync() && !h->AllSentAndAcknowledged()) {
      h->Timer().Stop();
      SetBusy(false);
    }
  };
  if (name == "Ack") {
    if (header.Flags & flagPUSH)
      h->Timer().Stop();
    else
      h->Received_ACK();
    DebugLogFmt(kEvent, "** ACK (MsgNumber = %d, Timer = %d)", number, h->Timer().Interval);
    OnStackValidateCurrentMessage(header.TaskID, h);
    HeartBeatStep(h);
    if (h->BatchMessage() && h->IsAssync()) {
      DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateTaskAck: TASK ID %d (ASSYNC BATCH)", header.TaskID);
      SetBusy(false);
    }
    if (!h->AllSentAndAcknowledged()) SetBusy(false);
  } else if (name == "Push") {
    if (header.Flags & flagACK)
      DebugLog(kEvent, "PUSH + ACK, Will not reset timer to wait push");
    else
      h->Received_PUSH();
    DebugLogFmt(kEvent, "** PUSH (MsgNumber = %d, Timer = %d)", number, h->Timer().Interval);
    OnStackValidateCurrentMessage(header.TaskID, h);
    HeartBeatStep(h);
    nextBlock();
  } else if (name == "Push_EOF") {
    h->Received_EOF();
    DebugLogFmt(kEvent, "** PUSH-EOF: lHolder.Message.MsgNumber: %d", number);
    OnStackValidateCurrentMessage(header.TaskID, h);
    HeartBeatStep(h);
    nextBlock();
  } else if (name == "Busy") {
    OnStackValidateCurrentMessage(header.TaskID, h);
    HeartBeatStep(h);
    h->Timer().Start(std::max<uint32_t>(1, DisconnectionTimeout));
  } else if (name == "Reset") {
    h->Timer().Stop();
    OnStackValidateCurrentMessage(header.TaskID, h);
  } else if (name == "PushClear") {
    h->ClearPushWait();
  }
}

void TKvPanelManager::OnStackValidateTaskCompleted(uint16_t taskID, TKvCustomMessage* message) {
  DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateTaskCompleted: TASK ID %d", taskID);
  if (IsOfClassNamed(message, "TKvPID0003_BufferEventMessage") &&
      !(FCurrentMessage && FCurrentMessage->HeldMessage() == message))
    if (TKvMessageHolder* other = ProcessingHolderOf(message)) MoveToCompleted(other);
  TKvMessageHolder* h = ProcessingHolderOf(message);
  if (!h || h->HeldMessage() != message) return;
  h->Timer().Stop();
  OnStackValidateCurrentMessage(taskID, h);
  // The stack is in the middle of its Process: it forgets the task itself.
  MoveToCompleted(h);
}

void TKvPanelManager::AssignValidateEvents(TPID0002_Validate& validate) {
  validate.OnValidateTaskStarted = [](TPID0002_Validate&, uint16_t taskID, TKvCustomMessage*) {
    DebugLogFmt(kEvent, "TKvPanelManager.OnStackValidateTaskStarted: TASK ID %d", taskID);
  };
  validate.OnValidateTaskCompleted = [this](TPID0002_Validate&, uint16_t taskID, TKvCustomMessage* message) {
    OnStackValidateTaskCompleted(taskID, message);
  };
  auto header = [this](const char* event) {
    return [this, event](TPID0002_Validate&, const TPID0002_Header& h, TKvCustomMessage* m) {
      OnStackValidateTask(event, h, m);
    };
  };
  validate.OnValidateTaskAck = header("Ack");
  validate.OnValidateTaskBusy = header("Busy");
  validate.OnValidateTaskPush = header("Push");
  validate.OnValidateTaskPushEOF = header("Push_EOF");
  validate.OnValidateTaskReset = header("Reset");
  validate.OnValidateRefreshSession = [this](TPID0002_Validate&) {
    DebugLog(kEvent, "TKvPanelManager.OnStackValidateRefreshSession: Sending message to buisiness layer...");
    DoPostThreadMessage(WM_CN_MANAGER_REFRESH_SESSION, 0);
  };
  validate.OnMessageCanAppend = [this](TPIDXXXX_Protocol&, int32_t, bool& append, int32_t size) {
    append = EnableMultiCommands && size <= FConfig->MaxDataSize;
    DebugLogFmt(kEvent, "TKvPanelManager.OnStackMessageCanAppend: Size = %d, Append = %s", size,
                append ? "TRUE" : "FALSE");
  };
}

// ---- Device configuration requests --------------------------------------------------------

bool TKvPanelManager::HandleConfigurationRequest(TKvMessageHolder* holder, uint32_t& result) {
  TKvCustomMessage* m = holder->Message();
  if (IsOfClassNamed(m, "TKvNK730_DisconnectMessage"))
    result = HandleNK730Disconnect(holder);
  else if (dynamic_cast<TKvPID0001_Message*>(m))
    result = HandleLoginRequest(holder);
  else if (IsOfClassNamed(m, "TKvPID0004_InitiateAutoDetectModemConnectionMessage"))
    result = HandleConfigureConnectionParams(holder, true);
  else if (IsOfClassNamed(m, "TKvPID0004_ConfigureConnectionParams"))
    result = HandleConfigureConnectionParams(holder, false);
  else if (IsOfClassNamed(m, "TKvPID0011_ConfigureProtocol"))
    result = HandleConfigureReporting(holder);
  else if (IsOfClassNamed(m, "TKvPID0011_ConfigureSMSProtocol")) {
    HandleRequestCompleted(holder, 0);
    result = 0;
  } else
    return false;
  return true;
}

uint32_t TKvPanelManager::HandleLoginRequest(TKvMessageHolder* holder) {
  auto* logout = dynamic_cast<TKvPID0001_LogoutMessage*>(holder->Message());
  if (logout && logout->SilentMode()) {
    // Nothing goes out. Only the NK730 module's stack keeps a session to reset here.
    DebugLog(kEvent, "TKvPanelManager.HandleLoginRequest: silent logout");
    if (auto* nk730 = dynamic_cast<TPIDXXXX_NK730_CorvaneNetwork_Stack*>(FStack.get()))
      if (TPIDXXXX_Frame_Stack* frame = nk730->FrameStack())
        if (TPIDXXXX_Protocol* login = frame->Child(0x0001)) login->ResetIdentity();
    HandleRequestCompleted(holder, 0);
    return 0;
  }
  return HandleStackRequest(holder);
}

uint32_t TKvPanelManager::HandleNK730Disconnect(TKvMessageHolder* holder) {
  if (!FStack) return E_CN_NK730_NOT_CONNECTED;
  if (BoolProperty(*holder->Message(), "SilentMode")) {
    FStack->ResetIdentity();
    HandleRequestCompleted(holder, 0);
    return 0;
  }
  return HandleStackRequest(holder);
}

uint32_t TKvPanelManager::HandleConfigureConnectionParams(TKvMessageHolder* holder, bool autoDetectModem) {
  // Without a stack nothing takes the parameters: the request fails.
  if (!FStack) return E_CN_INVALID_MESSAGE;
  const bool applies = autoDetectModem ? dynamic_cast<IKvAutoDetectModemStack*>(FStack.get()) != nullptr
                                       : dynamic_cast<IKvConnectionParamsStack*>(FStack.get()) != nullptr;
  if (!applies) return E_CN_INVALID_MESSAGE;
  // The stack takes the parameters in its Prepare; nothing is sent.
  const uint32_t r = FStack->Prepare(&holder->Request(), holder->Message());
  if (Failed(r)) return r;
  HandleRequestCompleted(holder, r);
  return 0;
}

uint32_t TKvPanelManager::HandleConfigureReporting(TKvMessageHolder* holder) {
  if (!FStack) {
    HandleRequestCompleted(holder, 0);
    return 0;
  }
  auto* reporting = dynamic_cast<IKvReportingStack*>(FStack.get());
  if (!reporting) return E_CN_INVALID_MESSAGE;
  try {
    reporting->ConfigureReporting(*holder->Message());
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleConfigureReporting");
    return E_CN_UNPACK_FAIL;
  }
  HandleRequestCompleted(holder, 0);
  return 0;
}

}  // namespace netmoor
