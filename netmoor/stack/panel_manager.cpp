#include "netmoor/stack/panel_manager.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/hresult.h"

namespace netmoor {

namespace {

constexpr uint32_t kTrace = 0x00010005;
constexpr uint32_t kEvent = 0x0001000B;
// Holders in process whose timers one wait watches.
constexpr size_t kMaxWatchedHolders = 48;

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

double NowValue() { return static_cast<double>(platform::Now()); }

}  // namespace

TKvPanelManager::TKvPanelManager() {
  DebugLog(kTrace, "TKvPanelManager.Create: Begin");
  SetThreadName("TKvPanelManager");
  FConfig = std::make_unique<TPIDXXXX_Protocol_Config>();
  FConfig->EncryptionEnabled = true;
  FConfig->ProcessingQueue = &FQueueProcessing;
  FTimerHeartBeat.Name = "fTimerHeartBeat";
  FTimerSession.Name = "fTimerSession";
  FTimerPending.Name = "fTimerPending";
  RestartTimers();
  Start();
  DebugLog(kTrace, "TKvPanelManager.Create: End");
}

TKvPanelManager::~TKvPanelManager() {
  DebugLog(kTrace, "TKvPanelManager.BeforeDestruction: Begin");
  // The stop event ends the loop; the body has ended before anything goes.
  StopThread();
  if (FChannel) {
    FQueueChannelTX = nullptr;
    FQueueChannelRX = nullptr;
    FChannel->Terminate();
    FChannel.reset();
  }
  FTimerHeartBeat.Stop();
  FTimerSession.Stop();
  FTimerPending.Stop();
  // What is still held is the manager's: holders and their messages.
  std::vector<TKvMessageHolder*> holders;
  for (TKvHolderQueue* q : {&FQueueControl, &FQueueLow, &FQueueNormal, &FQueueHigh, &FQueueProcessing, &FQueueCompleted})
    while (TKvMessageHolder* h = q->Pop())
      if (std::find(holders.begin(), holders.end(), h) == holders.end()) holders.push_back(h);
  for (TKvMessageHolder* h : {FCurrentMessage, FControlHolder})
    if (h && std::find(holders.begin(), holders.end(), h) == holders.end()) holders.push_back(h);
  std::vector<TKvCustomMessage*> messages;
  for (TKvMessageHolder* h : holders) {
    if (TKvCustomMessage* m = h->HeldMessage(); m && std::find(messages.begin(), messages.end(), m) == messages.end())
      messages.push_back(m);
    delete h;
  }
  for (TKvCustomMessage* m : messages) delete m;
  FQueueReplies.Clear(true);
  FQueueEvents.Clear(true);
  FStack.reset();
  DebugLog(kTrace, "TKvPanelManager.BeforeDestruction: End");
}

void TKvPanelManager::RestartTimers() {
  FTimerHeartBeat.Periodic = true;
  FTimerSession.Periodic = true;
  FTimerPending.Periodic = true;
  FTimerHeartBeat.Start(HeartBeatTimeout);
  FTimerSession.Start(SessionTimeOut);
  FTimerPending.Start(HeartBeatTimeout);
}

void TKvPanelManager::SetStack(std::unique_ptr<TPIDXXXX_Protocol> stack) {
  std::unique_ptr<TPIDXXXX_Protocol> old;
  {
    std::lock_guard g(FSetupLock);
    old = std::move(FStack);
    FStack = std::move(stack);
    if (FStack && FChannel) FChannel->SetFilter(FStack->ChannelFilter());
  }
  FEventWakeUp.Set();
}

void TKvPanelManager::SetChannel(std::unique_ptr<TKvChannel> channel) {
  std::unique_ptr<TKvChannel> old;
  {
    std::lock_guard g(FSetupLock);
    old = std::move(FChannel);
    FChannel = std::move(channel);
    FQueueChannelTX = FChannel ? &FChannel->QueueStreamTX() : nullptr;
    FQueueChannelRX = FChannel ? &FChannel->QueueStreamRX() : nullptr;
    if (FStack && FChannel) FChannel->SetFilter(FStack->ChannelFilter());
  }
  // The loop waits on the new receive queue from its next pass.
  FEventWakeUp.Set();
}

void TKvPanelManager::Terminate() {
  if (FTerminateEvent.IsSet()) return;
  DebugLog(kTrace, "TKvPanelManager.Terminate: Begin");
  FStoppedEvent.Reset();
  FTerminateEvent.Set();
  if (Started() && !Finished() && platform::GetCurrentThreadId() != ThreadID())
    FStoppedEvent.WaitFor(kThreadStopTimeoutMs);
  DebugLog(kTrace, "TKvPanelManager.Terminate: End");
}

void TKvPanelManager::WakeUpChannel() {
  if (FChannel) FChannel->WakeUp();
}

void TKvPanelManager::DoPostThreadMessage(uint32_t msg, int32_t value) {
  DebugLogFmt(kEvent, "TKvPanelManager.DoPostThreadMessage: %s ID = %d", ThreadMessageToStr(msg), value);
  if (OnPostThreadMessage) OnPostThreadMessage(*this, msg, value);
}

void TKvPanelManager::SetBusy(bool value) {
  FBusy = value;
  if (value) {
    FEventBusy.Set();
  } else {
    FEventBusy.Reset();
    FEventWakeUp.Set();
  }
  DebugLogFmt(kEvent, "BusyProcessingMessage = %s", value ? "TRUE" : "FALSE");
}

// ---- Requests in ------------------------------------------------------------------------

void TKvPanelManager::CompleteAtOnce(TKvCustomMessage* message, uint32_t code) {
  message->SetResultCode(static_cast<int32_t>(code));
  message->SetCompletedTime(NowValue());
  FQueueReplies.Push(message);
}

uint32_t TKvPanelManager::Push(TKvCustomMessage* message) {
  if (!message) return E_CN_INVALID_MESSAGE;
  try {
    if (dynamic_cast<TKvChannel_ConnectMessage*>(message) || dynamic_cast<TKvChannel_DisconnectMessage*>(message))
      message->SetPriority(0);
    TKvHolderQueue* queue = nullptr;
    switch (message->Priority()) {
      case 0:
        queue = &FQueueControl;
        break;
      case 1:
        queue = &FQueueLow;
        break;
      case 2:
        queue = &FQueueNormal;
        break;
      case 3:
        queue = &FQueueHigh;
        break;
      default:
        // Never silently dropped: the caller gets it back.
        DebugLogFmt(kEvent, "TKvPanelManager.Push: priority %d refused (MsgNo %d)", message->Priority(),
                    message->MsgNumber());
        CompleteAtOnce(message, static_cast<uint32_t>(platform::E_INVALIDARG));
        return 0;
    }
    queue->Push(new TKvMessageHolder(message));
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.Push");
    return static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
}

TKvMessageHolder* TKvPanelManager::GetNextMessage(TKvHolderQueue*& from) {
  from = &FQueueHigh;
  if (FQueueHigh.Count() > 0) return FQueueHigh.Pop();
  if (FQueueNormal.Count() > 0) {
    if (FQueueLow.Count() > 0) {
      if (FQueueLowCounter == QueueLowRatio) {
        FQueueLowCounter = 0;
        from = &FQueueLow;
        if (TKvMessageHolder* h = FQueueLow.Pop()) return h;
      } else {
        ++FQueueLowCounter;
      }
    }
    from = &FQueueNormal;
    return FQueueNormal.Pop();
  }
  from = &FQueueLow;
  return FQueueLow.Pop();
}

uint32_t TKvPanelManager::HandleQueueRequest(TKvHolderQueue&) {
  if (FBusy) {
    DebugLog(kEvent, "TKvPanelManager.Execute_HandleQueueRequest: ** Called But BusyProcessingMessage = TRUE **");
    return static_cast<uint32_t>(platform::E_FAIL);
  }
  TKvHolderQueue* from = nullptr;
  TKvMessageHolder* holder = GetNextMessage(from);
  if (!holder) return E_CN_QUEUE_EMPTY;
  if (FQueueProcessing.IndexOf(holder) < 0) FQueueProcessing.Push(holder);
  SetBusy(true);
  // A batch goes back to the head of its queue for its next item.
  if (auto* batch = dynamic_cast<TKvCustomBatchMessage*>(holder->HeldMessage());
      batch && !batch->IsCompleted() && from->IndexOf(holder) < 0)
    from->Append(holder);
  FCurrentMessage = holder;
  return HandleProcessRequest(holder);
}

uint32_t TKvPanelManager::HandleControlRequest() {
  TKvMessageHolder* holder = FQueueControl.Pop();
  if (!holder) return E_CN_QUEUE_EMPTY;
  FControlHolder = holder;
  return HandleProcessRequest(holder);
}

void TKvPanelManager::DoMessageStarted(TKvMessageHolder* holder) {
  // A batch is announced once, with its own number.
  TKvCustomMessage* m = holder->HeldMessage();
  if (!m || m->IsSent()) return;
  m->SetSent();
  DoPostThreadMessage(WM_CN_MANAGER_MSG_STARTED, static_cast<int32_t>(m->MsgNumber()));
}

uint32_t TKvPanelManager::HandleProcessRequest(TKvMessageHolder* holder) {
  uint32_t result = 0;
  try {
    TKvCustomMessage* m = holder->HeldMessage();
    if (!m) return E_CN_INVALID_MESSAGE;
    DebugLogFmt(kEvent, "TKvPanelManager.HandleProcessRequest: %s", m->GetDescription());
    if (auto* batch = dynamic_cast<TKvCustomBatchMessage*>(m)) {
      if (batch->IsCompleted()) {
        DebugLog(kEvent, "TKvPanelManager.HandleProcessRequest: Batch Completed, Cleaning up");
        return HandleRequestCompleted(holder, static_cast<uint32_t>(batch->ResultCode()));
      }
      if (batch->IsLastItemSent()) {
        DebugLog(kEvent,
                 "TKvPanelManager.HandleProcessRequest: * Current Batch Transfer Completed *, Waiting for answers from panel");
        return 0;
      }
    }
    DoMessageStarted(holder);
    if (dynamic_cast<TKvCancelMessage*>(m))
      result = HandleCancelRequest(holder);
    else if (dynamic_cast<TKvChannel_Message*>(m))
      // The channel requests come with the stack selection; until then they are refused.
      result = E_CN_INVALID_MESSAGE;
    else
      result = HandleStackRequest(holder);
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleProcessRequest");
    result = static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
  if (Failed(result)) HandleRequestCompleted(holder, result);
  return result;
}

uint32_t TKvPanelManager::HandleStackRequest(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->Message();
  if (!FStack) return E_CN_INVALID_MESSAGE;
  TKvMemoryStream& request = holder->Request();
  request.Clear();
  uint32_t r = FStack->Prepare(&request, m);
  if (Failed(r)) return r;
  if (request.Size() == 0) return static_cast<uint32_t>(platform::E_FAIL);
  DebugLogFmt(kEvent, "TKvPanelManager.HandleStackRequest. Msg.MsgNumber = %d", m->MsgNumber());
  r = HandleSendPacket(m->ExpectsReply(), holder, request);
  if (auto* batch = dynamic_cast<TKvCustomBatchMessage*>(holder->HeldMessage()); batch && m != batch && !Failed(r))
    batch->ItemSent(m);
  if (!m->ExpectsReply() && !Failed(r)) HandleRequestCompleted(holder, r);
  return r;
}

uint32_t TKvPanelManager::HandleSendPacket(bool expectsReply, TKvMessageHolder* holder, TKvMemoryStream& bytes) {
  try {
    if (!holder || !FQueueChannelTX) return static_cast<uint32_t>(platform::E_FAIL);
    TKvCustomMessage* m = holder->Message();
    auto stream = std::make_unique<TKvChannelStream>();
    if (m) {
      stream->DelayBetweenReadAndWrite = m->DelayBetweenReadAndWrite();
      stream->AddModuleDelayBeforeWrite = m->AddModuleDelayBeforeWrite();
    }
    if (bytes.Size() > 0) stream->WriteBuffer(bytes.Memory(), static_cast<int32_t>(bytes.Size()));
    stream->SetPosition(0);
    if (stream->Size() == 0) {
      DebugLog(kEvent, "TKvPanelManager.HandleSendPacket: !!!!! ERROR!! PACKET IS EMPTY !!!!!");
      return static_cast<uint32_t>(platform::E_FAIL);
    }
    DebugLogStream(kChannelDump, stream.get(), "TKvPanelManager.HandleSendPacket");
    FTimerHeartBeat.Reset();
    const int32_t size = static_cast<int32_t>(stream->Size());
    FQueueChannelTX->Push(std::move(stream));
    if (PostTransmit) DoPostThreadMessage(WM_CN_MANAGER_TRANSMIT, size);
    holder->SetLastRetryTime(platform::Now());
    if (!expectsReply) return S_CN_STACK_EXPECT_NO_ANSWER;
    if (!m) {
      DebugLog(kEvent, "TKvPanelManager.HandleSendPacket: ACKing an unassigned message");
      holder->Timer().Stop();
      return 0;
    }
    const uint32_t timeout = std::max<uint32_t>(1, m->GetRetryTimeout());
    DebugLogFmt(kEvent, "TKvPanelManager.HandleSendPacket: Setting timer value to %d ms", timeout);
    holder->Timer().Periodic = false;
    holder->Timer().Start(timeout);
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleSendPacket");
    return static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
}

uint32_t TKvPanelManager::HandleSendPacketRetry(TKvMessageHolder* holder) {
  ++FRetryCounter;
  if (!holder) {
    DebugLogFmt(kEvent, "RETRY COUNT = %d, MSG NOT ASSIGNED!", FRetryCounter);
    return static_cast<uint32_t>(platform::E_FAIL);
  }
  TKvCustomMessage* m = holder->Message();
  DebugLogFmt(kEvent, "RETRY #%d FOR MSG #%d", FRetryCounter, m ? m->MsgNumber() : 0);
  if (FRetryCounter > 11) {
    DebugLog(kEvent, "TKvClientManager.HandleSendPacketRetry: TOO MANY TRIES, CONNECTION LOST?");
    DoPostThreadMessage(WM_CN_MANAGER_CONNECTION_LOST, static_cast<int32_t>(FRetryCounter));
    FRetryCounter = 0;
  }
  if (!m || !m->CanRetry()) {
    DebugLog(kEvent, "TKvPanelManager.HandleSendPacketRetry: TOO MANY TRIES, ABORTING");
    return HandleRequestCompleted(holder, E_CN_MSG_TOO_MANY_RETRIES);
  }
  m->SetRetryCount(m->RetryCount() + 1);
  DebugLogFmt(kEvent, "TKvPanelManager.HandleSendPacketRetry: RETRY %d of %d", m->RetryCount(), m->RetryCountMax());
  DoPostThreadMessage(WM_CN_MANAGER_MSG_RETRY, static_cast<int32_t>(m->MsgNumber()));
  return HandleSendPacket(true, holder, holder->Request());
}

void TKvPanelManager::HandleProcessingTimeout(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->Message();
  DebugLogFmt(kEvent, "TKvPanelManager.Execute_HandleProcessingTimeouts: %s", m ? m->GetDescription() : "");
  if (holder == FCurrentMessage || !FCurrentMessage) HandleSendPacketRetry(holder);
}

// ---- Packets in -------------------------------------------------------------------------

void TKvPanelManager::HandleIncomingPacket() {
  try {
    std::unique_ptr<platform::TMemoryStream> packet(FQueueChannelRX ? FQueueChannelRX->Pop() : nullptr);
    uint32_t r = E_CN_UNPACK_FAIL;
    if (packet && packet->Size() > 0) {
      DebugLogStream(kChannelDump, packet.get(), "TKvPanelManager.HandleIncomming_Packet");
      if (PostReceive) DoPostThreadMessage(WM_CN_MANAGER_RECEIVE, static_cast<int32_t>(packet->Size()));
      TKvMemoryStream bytes;
      bytes.WriteBuffer(packet->Memory(), static_cast<int32_t>(packet->Size()));
      bytes.SetPosition(0);
      r = HandleIncomingStackPacket(bytes);
    }
    if (Failed(r))
      DoPostThreadMessage(WM_CN_MANAGER_ERROR, static_cast<int32_t>(r));
    else
      FTimerSession.Reset();
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleIncomming_Packet");
  }
}

uint32_t TKvPanelManager::HandleIncomingStackPacket(TKvMemoryStream& packet) {
  if (!FStack) return E_CN_UNPACK_FAIL;
  if (!FCurrentMessage) FCurrentMessage = FQueueProcessing.Peek();
  if (!FCurrentMessage) DebugLog(kEvent, "TKvPanelManager.HandleIncomming_StackPacket(#1) - (CurrentMessage = nil)");
  FStack->Manager = this;
  TKvMessageHolder* holder = FCurrentMessage;
  const uint32_t r = FStack->Process(&packet, holder ? holder->Message() : nullptr);
  const uint32_t result = HandleIncomingStackResult(holder, r);
  if (!Failed(result))
    FRetryCounter = 0;
  else
    DebugLogFmt(kEvent, "TKvPanelManager.HandleIncomming_StackPacket: $%0.8x", result);
  return result;
}

uint32_t TKvPanelManager::HandleIncomingStackResult(TKvMessageHolder* holder, uint32_t result) {
  if (!holder || !holder->Message()) return result;
  TKvCustomMessage* m = holder->Message();
  const char* prefix = "TKvPanelManager.HandleIncomming_StackResult: ";
  switch (result) {
    case 0x02000200u:
    case 0x02000205u:
    case 0x82000201u:
    case 0x82000202u:
    case 0x82000203u:
      DebugLogFmt(kEvent, "%sS_PID0002_ALREADY_IN_PROGRESS: PACKET IGNORED, WAITING AGAIN..", prefix);
      holder->SetLastRetryTime(platform::Now());
      return S_CN_STACK_FORCE_WAIT_RETRY;
    case 0x02011101u:
    case S_CN_STACK_MORE_DATA:
    case S_CN_STACK_LIVE_EVENT:
      holder->SetLastRetryTime(platform::Now());
      return result;
    case S_CN_STACK_MORE_BATCH:
    case S_CN_STACK_SYS_DIAG_DUMP:
    case S_CN_STACK_FORCE_WAIT_RETRY:
      return result;
    case S_CN_STACK_ACK_RECEIVED:
      if (!m->IsExpectPush()) HandleRequestCompleted(holder, static_cast<uint32_t>(m->ResultCode()));
      return result;
    case S_CN_STACK_PANEL_RETRY:
      holder->SetLastRetryTime(platform::Now());
      holder->Timer().Start(1);
      return result;
    case S_CN_STACK_EXPECT_NO_ANSWER:
      HandleRequestCompleted(holder, static_cast<uint32_t>(m->ResultCode()));
      return result;
    case S_CN_STACK_RESET_RETRY_TIMEOUT:
      holder->Timer().Start(KeepSessionAlive ? 3000 : 1000);
      DebugLogFmt(kEvent, "%sS_CN_STACK_RESET_RETRY_TIMEOUT, WAITING AGAIN..", prefix);
      return S_CN_STACK_FORCE_WAIT_RETRY;
    case E_CN_UNPACK_FAIL:
      DebugLogFmt(kEvent, "%sE_CN_UNPACK_FAIL, PACKET IGNORED, WAITING AGAIN..", prefix);
      return S_CN_STACK_FORCE_WAIT_RETRY;
    case E_CN_STACK_UNEXPECTED_COMMAND:
      DebugLogFmt(kEvent, "%sE_CN_STACK_UNEXPECTED_COMMAND, PACKET IGNORED, WAITING AGAIN..", prefix);
      return S_CN_STACK_FORCE_WAIT_RETRY;
    default:
      DebugLogFmt(kEvent, "TKvPanelManager.HandleIncomming_StackResult, ResultCode: %0.8x", result);
      HandleRequestCompleted(holder, Failed(result) ? result : static_cast<uint32_t>(m->ResultCode()));
      return result;
  }
}

// ---- Finishing --------------------------------------------------------------------------

uint32_t TKvPanelManager::HandleRequestCompleted(TKvMessageHolder* holder, uint32_t code) {
  try {
    holder->Timer().Stop();
    // A control request that ends leaves the request being answered busy.
    const bool current = holder == FCurrentMessage || !FCurrentMessage;
    uint32_t result = 0;
    auto* batch = dynamic_cast<TKvCustomBatchMessage*>(holder->HeldMessage());
    if (!batch) {
      if (TKvCustomMessage* m = holder->HeldMessage()) m->SetResultCode(static_cast<int32_t>(code));
      HandleRequestPushResponse(holder);
    } else if (batch->IsCompleted()) {
      batch->SetResultCode(static_cast<int32_t>(code));
      HandleRequestPushResponse(holder);
      result = S_CN_STACK_BATCH_COMPLETE;
    } else if (!Failed(code) || batch->AllowFailedItems()) {
      TKvCustomMessage* item = holder->Message();
      if (item && item != batch) {
        if (Failed(code)) item->SetResultCode(static_cast<int32_t>(code));
        batch->ItemCompleted(item);
      }
      auto* packed = dynamic_cast<TKvBatchMessage*>(batch);
      if (!packed || packed->PackList().Count() == 0) {
        batch->SetResultCode(static_cast<int32_t>(code));
        if (batch->FlowOptions() & FlowOpt(moPostWMProgress))
          DoPostThreadMessage(Failed(code) ? WM_CN_MANAGER_MSG_PROGRESS_FAIL : WM_CN_MANAGER_MSG_PROGRESS,
                              static_cast<int32_t>(batch->MsgNumber()));
      }
      // The next item gets a time-out of its own; a batch now complete is handed back on its next turn.
      result = S_CN_STACK_MORE_BATCH;
    } else {
      if (TKvCustomMessage* item = holder->Message(); item && item != batch)
        item->SetResultCode(static_cast<int32_t>(code));
      batch->SetResultCode(static_cast<int32_t>(code));
      HandleRequestPushResponse(holder);
      result = S_CN_STACK_BATCH_COMPLETE;
    }
    if (current) SetBusy(false);
    FTimerHeartBeat.Reset();
    return result;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleRequest_Completed");
    return static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
}

void TKvPanelManager::HandleRequestPushResponse(TKvMessageHolder* holder) {
  HandleRequestCleanUp(holder);
  FQueueCompleted.Push(holder);
}

void TKvPanelManager::RemoveFrom(TKvHolderQueue& queue, TKvMessageHolder* except, const platform::TGUID& guid) {
  std::lock_guard g(queue);
  for (int32_t i = queue.Count() - 1; i >= 0; --i) {
    TKvMessageHolder* h = queue.GetItem(i);
    if (h == except) {
      queue.Extract(i);
    } else if (h && h->MatchesGUID(guid)) {
      // Another holder of the same message: it goes with it.
      delete queue.Extract(i);
    }
  }
}

void TKvPanelManager::HandleRequestCleanUp(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->HeldMessage();
  DebugLogFmt(kEvent, "TKvPanelManager.HandleRequest_CleanUp (Msg #%d)", m ? m->MsgNumber() : 0);
  holder->Timer().Stop();
  const platform::TGUID guid = m ? m->MsgGUID() : platform::TGUID{};
  for (TKvHolderQueue* q : {&FQueueLow, &FQueueNormal, &FQueueHigh, &FQueueProcessing}) RemoveFrom(*q, holder, guid);
  if (FCurrentMessage == holder) FCurrentMessage = nullptr;
  if (FControlHolder == holder) FControlHolder = nullptr;
  if (FStack && m) FStack->Cancel(m, m->ResultCode(), true);
}

void TKvPanelManager::HandleQueueCompleted() {
  std::unique_ptr<TKvMessageHolder> holder(FQueueCompleted.Pop());
  if (!holder) {
    DebugLog(kEvent, "TKvPanelManager.Execute_HandleQueueCompleted: WARNING! lHolder not assigned");
    return;
  }
  TKvCustomMessage* m = holder->HeldMessage();
  if (!m) return;
  DebugLogFmt(kEvent, "TKvPanelManager.Execute_HandleQueueCompleted: MsgNumber = %d, ResultCode = %0.8x",
              m->MsgNumber(), static_cast<uint32_t>(m->ResultCode()));
  if (auto* batch = dynamic_cast<TKvCustomBatchMessage*>(m)) {
    batch->FlushCompleted();
    // Handed back as a success with items left: those were never done.
    if (!Failed(static_cast<uint32_t>(batch->ResultCode())) && batch->InList().Count() > 0) {
      batch->SetResultCode(static_cast<int32_t>(E_CN_MSG_CANCELLED));
      for (int32_t i = 0; i < batch->InList().Count(); ++i)
        if (TKvCustomMessage* item = batch->InList().Messages(i); item && item->ResultCode() == 0)
          item->SetResultCode(static_cast<int32_t>(E_CN_MSG_CANCELLED));
    }
    if (batch->FlowOptions() & FlowOpt(moNotifyOnPUSH)) batch->OutList().Clear();
  }
  m->SetCompletedTime(NowValue());
  const uint32_t number = m->MsgNumber();
  // Once in the queue the message is the collector's.
  FQueueReplies.Push(m);
  if (!FCurrentMessage || (FCurrentMessage->HeldMessage() && FCurrentMessage->HeldMessage()->MsgNumber() == number))
    SetBusy(false);
}

// ---- Cancelling -------------------------------------------------------------------------

void TKvPanelManager::CancelHolder(TKvMessageHolder* holder) {
  holder->Timer().Stop();
  TKvCustomMessage* m = holder->HeldMessage();
  if (FStack && m) FStack->Cancel(m, static_cast<int32_t>(E_CN_MSG_CANCELLED), true);
  if (m) m->SetResultCode(static_cast<int32_t>(E_CN_MSG_CANCELLED));
  HandleRequestPushResponse(holder);
}

void TKvPanelManager::CancelAndFlush(TKvHolderQueue& queue) {
  std::vector<TKvMessageHolder*> taken;
  {
    std::lock_guard g(queue);
    while (TKvMessageHolder* h = queue.Pop())
      if (std::find(taken.begin(), taken.end(), h) == taken.end()) taken.push_back(h);
  }
  for (TKvMessageHolder* h : taken) CancelHolder(h);
}

uint32_t TKvPanelManager::HandleCancelRequest(TKvMessageHolder* holder) {
  try {
    TKvCustomMessage* m = holder->HeldMessage();
    if (auto* one = dynamic_cast<TKvCancelMsgMessage*>(m)) {
      const platform::TGUID guid = one->TargetGUID();
      DebugLogFmt(kEvent, "HandleCancelMsgRequest: GUID = %s", platform::GUIDToString(guid));
      TKvMessageHolder* found = nullptr;
      for (TKvHolderQueue* q : {&FQueueLow, &FQueueNormal, &FQueueHigh, &FQueueProcessing}) {
        std::lock_guard g(*q);
        for (int32_t i = q->Count() - 1; i >= 0 && !found; --i)
          if (TKvMessageHolder* h = q->GetItem(i); h && h->MatchesGUID(guid)) found = q->Extract(i);
        if (found) break;
      }
      if (FCurrentMessage && FCurrentMessage->MatchesGUID(guid)) {
        if (!found) found = FCurrentMessage;
        FCurrentMessage = nullptr;
        SetBusy(false);
      }
      if (found) CancelHolder(found);
    } else if (dynamic_cast<TKvCancelAllMessage*>(m)) {
      for (TKvHolderQueue* q : {&FQueueLow, &FQueueNormal, &FQueueHigh, &FQueueProcessing}) CancelAndFlush(*q);
      if (FCurrentMessage) {
        FCurrentMessage = nullptr;
        SetBusy(false);
      }
    } else {
      return E_CN_INVALID_MESSAGE;
    }
    // The cancel request itself comes back with success.
    HandleRequestCompleted(holder, 0);
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleCancelMessage");
    return static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
}

// ---- Timers -----------------------------------------------------------------------------

void TKvPanelManager::HandleHeartBeat() {
  DebugLog(kEvent, "TKvPanelManager.Execute_HandleHeartBeat: TRIGGERED");
  const bool paced = FChannel && FChannel->UseInterCommandDelay && FChannel->ModemMode;
  if (FBusy && paced) {
    DebugLog(kEvent,
             "TKvPanelManager.Execute_HandleHeartBeat: HEARTBEAT WHILE BUSY PROCESSING MESSAGE, IGNORE HB CYCLE (RESET TIMER)");
    return;
  }
  if (FBusy) {
    DebugLog(kEvent, "TKvPanelManager.Execute_HandleHeartBeat: HEARTBEAT WHILE BUSY PROCESSING MESSAGE, UNLOCKING TASK");
    DoPostThreadMessage(WM_CN_MANAGER_HEART_BEAT_LOCK, 0);
    SetBusy(false);
  }
  DebugLog(kEvent, "TKvPanelManager.Execute_HandleHeartBeat: Posting Heart Beat Message To Owner");
  DoPostThreadMessage(WM_CN_MANAGER_HEART_BEAT, 0);
}

void TKvPanelManager::HandleSessionTimeout() {
  DebugLog(kEvent, "TKvPanelManager.Execute_HandleSessionTimeout: CONNECTION MIGHT BE LOST, NOTIFY APPLICATION");
  DoPostThreadMessage(WM_CN_MANAGER_SESSION_TIMEOUT, 0);
}

void TKvPanelManager::HandlePendingMessages() {
  std::unique_ptr<TKvNotifyTasksPendingMessage> note;
  {
    std::lock_guard g(FQueueProcessing);
    const int32_t n = FQueueProcessing.Count();
    if (n == 0) return;
    if (!FBusy) DebugLog(kEvent, "TKvPanelManager.Execute_HandlePendingMessages: BusyProcessingMessage = False!");
    note = std::make_unique<TKvNotifyTasksPendingMessage>();
    for (int32_t i = 0; i < n; ++i) {
      TKvMessageHolder* h = FQueueProcessing.GetItem(i);
      TKvCustomMessage* m = h ? h->HeldMessage() : nullptr;
      if (!m) continue;
      const uint32_t number = m->MsgNumber();
      const uint8_t record[8] = {8,
                                 static_cast<uint8_t>(number),
                                 static_cast<uint8_t>(number >> 8),
                                 static_cast<uint8_t>(number >> 16),
                                 static_cast<uint8_t>(number >> 24),
                                 static_cast<uint8_t>(m->WaitPushAttempts()),
                                 0,
                                 0};
      note->TaskList().WriteBuffer(record, 8);
      DebugLogFmt(kEvent, "TKvPanelManager.Execute_HandlePendingMessages: %s", m->GetDescription());
    }
  }
  note->TaskList().SetPosition(0);
  FQueueEvents.Push(note.release());
}

// ---- Loop -------------------------------------------------------------------------------

void TKvPanelManager::Execute() {
  DebugLog(kTrace, "TKvPanelManager.Execute: Thread Started");
  platform::TWaitable* never = &NeverSignalledEvent();
  std::vector<platform::TWaitable*> objects;
  std::vector<TKvMessageHolder*> watched;
  while (!Terminated() && !FTerminateEvent.IsSet()) {
    try {
      std::unique_lock setup(FSetupLock);
      const bool busy = FBusy;
      objects.assign({&FTerminateEvent, &FStopEvent, FQueueControl.HandlePtr(), busy ? never : FQueueLow.HandlePtr(),
                      busy ? never : FQueueNormal.HandlePtr(), busy ? never : FQueueHigh.HandlePtr(),
                      FQueueChannelRX ? FQueueChannelRX->HandlePtr() : never, &FEventWakeUp,
                      FTimerHeartBeat.HandlePtr(), FQueueCompleted.HandlePtr(), FTimerSession.HandlePtr(),
                      FTimerPending.HandlePtr()});
      // The answers awaited: each request's own timer ends the wait when it is due.
      watched.clear();
      {
        std::lock_guard g(FQueueProcessing);
        for (int32_t i = 0; i < FQueueProcessing.Count() && watched.size() < kMaxWatchedHolders; ++i)
          if (TKvMessageHolder* h = FQueueProcessing.GetItem(i)) watched.push_back(h);
      }
      for (TKvMessageHolder* h : watched) objects.push_back(h->Timer().HandlePtr());
      setup.unlock();
      const uint32_t r = platform::WaitForMultipleObjects(static_cast<uint32_t>(objects.size()), objects.data(), false,
                                                          platform::INFINITE);
      // The stack and channel stay as they are while a pass uses them.
      setup.lock();
      if (r == platform::WAIT_FAILED) {
        DebugLog(kEvent, "TKvPanelManager.Execute: WaitForMultipleObjects FAILED");
        platform::Sleep(100);
        continue;
      }
      const uint32_t index = r - platform::WAIT_OBJECT_0;
      if (index <= 1) break;
      switch (index) {
        case 2:
          HandleControlRequest();
          break;
        case 3:
          HandleQueueRequest(FQueueLow);
          break;
        case 4:
          HandleQueueRequest(FQueueNormal);
          break;
        case 5:
          HandleQueueRequest(FQueueHigh);
          break;
        case 6:
          HandleIncomingPacket();
          break;
        case 7:
          DebugLog(kEvent, "TKvPanelManager.Execute_HandleWakeUp");
          FEventWakeUp.Reset();
          break;
        case 8:
          HandleHeartBeat();
          break;
        case 9:
          HandleQueueCompleted();
          break;
        case 10:
          HandleSessionTimeout();
          break;
        case 11:
          HandlePendingMessages();
          break;
        default:
          if (index - 12 < watched.size()) {
            TKvMessageHolder* h = watched[index - 12];
            if (FQueueProcessing.IndexOf(h) >= 0) HandleProcessingTimeout(h);
          }
          break;
      }
    } catch (const std::exception& e) {
      DebugLogException(e, "TKvPanelManager.Execute");
    }
  }
  DebugLog(kTrace, "TKvPanelManager.Execute: Thread Stopped");
  FStoppedEvent.Set();
}

}  // namespace netmoor
