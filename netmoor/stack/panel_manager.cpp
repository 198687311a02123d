#include "netmoor/stack/panel_manager.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/core/channel_serial.h"
#include "netmoor/core/channel_modem.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/channel_turn.h"
#include "netmoor/stack/autodetect.h"
#include "netmoor/stack/cms_stack.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/stack_kinds.h"
#include <typeinfo>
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
  // The first stack is the frame stack behind the NK730 module, as a stack
  // selection with its defaults builds it.
  CreateStack(csConfigSelectStack_CorvaneNetwork);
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
  for (TKvMessageHolder* h : {FCurrentMessage, FControlHolder, FConnectHolder})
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
    if (FChannel) FChannel->DetachFilter();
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
    if (FChannel) FChannel->DetachFilter();
    old = std::move(FChannel);
    FChannel = std::move(channel);
    FQueueChannelTX = FChannel ? &FChannel->QueueStreamTX() : nullptr;
    FQueueChannelRX = FChannel ? &FChannel->QueueStreamRX() : nullptr;
    if (FStack) FStack->ResetRead();
    if (FStack && FChannel) FChannel->SetFilter(FStack->ChannelFilter());
  }
  // The loop waits on the new receive queue from its next pass.
  FEventWakeUp.Set();
}

void TKvPanelManager::Terminate() {
  if (FTerminateEvent.IsSet()) return;
  DebugLog(kTrace, "TKvPanelManager.Terminate: Begin");
  // The stopped event is left as it is: a loop that already ended on the stop
  // event has set it, and must not be waited for again.
  FTerminateEvent.Set();
  if (Started() && !Finished() && platform::GetCurrentThreadId() != ThreadID())
    WaitForEnd(FStoppedEvent, kThreadStopTimeoutMs);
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

bool TKvPanelManager::PacedChannel() const {
  return FChannel && FChannel->UseInterCommandDelay && FChannel->ModemMode;
}

uint32_t TKvPanelManager::HandleQueueRequest(TKvHolderQueue& queue) {
  if (FBusy) {
    DebugLog(kEvent, "TKvPanelManager.Execute_HandleQueueRequest: ** Called But BusyProcessingMessage = TRUE **");
    return static_cast<uint32_t>(platform::E_FAIL);
  }
  // The request being worked on goes on while it has more to send or is
  // still answering; otherwise the next one by priority.
  TKvMessageHolder* holder = nullptr;
  TKvHolderQueue* from = &queue;
  if (TKvMessageHolder* c = FCurrentMessage) {
    TKvCustomMessage* item = c->Message();
    auto* modem = dynamic_cast<TKvChannelModem*>(FChannel.get());
    if (c->IsAssync() && !c->AllSentAndAcknowledged())
      holder = c;
    else if (item && item->IsContinuing())
      holder = c;
    else if (PacedChannel() && c->WaitingForEndOfSequence)
      holder = c;
    else if (modem && modem->QueueStreamRX().Count() > 0)
      holder = c;
    if (holder)
      for (TKvHolderQueue* q : {&FQueueHigh, &FQueueNormal, &FQueueLow})
        if (q->IndexOf(holder) >= 0) from = q;
  }
  if (!holder) holder = GetNextMessage(from);
  if (!holder) return E_CN_QUEUE_EMPTY;
  TKvCustomMessage* held = holder->HeldMessage();
  if (FQueueProcessing.IndexOf(holder) >= 0) {
    DebugLogFmt(kEvent, "HandleQueue_Processing_Push: Msg %d already in process", held ? held->MsgNumber() : 0);
  } else if (FQueueProcessing.Count() >= static_cast<int32_t>(kMaxWatchedHolders)) {
    // Taken again when a request in process ends (that clears the busy state).
    DebugLog(kEvent, "HandleQueue_Processing_Push: Queue is full, will now sleep and try again");
    from->PushNext(holder);
    SetBusy(true);
    return 0;
  } else {
    FQueueProcessing.Push(holder);
  }
  SetBusy(true);
  if (holder->WaitingForAck || holder->WaitingForSyncPush) {
    DebugLogFmt(kEvent, "TKvPanelManager.Execute_HandleQueueRequest: Push Back (Msg #%d)", held ? held->MsgNumber() : 0);
    from->PushNext(holder);
    return 0;
  }
  const bool assync = holder->IsAssync();
  auto* batch = dynamic_cast<TKvCustomBatchMessage*>(held);
  // A batch (or an asynchronous request) not yet all sent waits at the head of its queue for its next turn.
  if (!assync) {
    if (batch && !batch->IsCompleted()) from->PushNext(holder);
  } else if (!holder->AllSentAndAcknowledged()) {
    from->PushNext(holder);
  }
  FCurrentMessage = holder;
  if (assync && !holder->AllSentAndAcknowledged()) {
    holder->WaitingForAck = true;
    DebugLogFmt(kEvent, "WAITING FOR ACK ON MSG #%d", held ? held->MsgNumber() : 0);
  }
  const uint32_t r = HandleProcessRequest(holder);
  // Sent and acknowledged: the asynchronous request waits for its pushes aside.
  if (assync && !IsFinished(holder) && FQueueProcessing.IndexOf(holder) >= 0 && holder->AllSentAndAcknowledged()) {
    if (FCurrentMessage == holder) FCurrentMessage = nullptr;
    SetBusy(false);
  }
  return r;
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
      // A batch that works in steps prepares the next one.
      if (auto* stepped = dynamic_cast<IKvSteppedBatch*>(batch)) {
        const uint32_t opened = stepped->ApplyOpenResult();
        if (Failed(opened)) {
          // The file did not open: nothing more of the batch goes (a close
          // would name no handle), even where failed items are allowed.
          DebugLogFmt(kEvent, "TKvPanelManager.HandleProcessRequest: open failed, batch ends: $%0.8x", opened);
          holder->Timer().Stop();
          batch->SetResultCode(static_cast<int32_t>(opened));
          const bool current = holder == FCurrentMessage || !FCurrentMessage;
          HandleRequestPushResponse(holder);
          if (current) SetBusy(false);
          return S_CN_STACK_BATCH_COMPLETE;
        }
      }
    }
    DoMessageStarted(holder);
    if (HandleConfigurationRequest(holder, result))
      ;
    else if (dynamic_cast<TKvCancelMessage*>(m))
      result = HandleCancelRequest(holder);
    else if (dynamic_cast<TKvChannel_Message*>(m))
      result = HandleChannelRequest(holder);
    else if (dynamic_cast<TKvConfigSelectStackMessage*>(m))
      result = HandleConfigSelectStack(holder);
    else if (dynamic_cast<TKvConfigPanelMessage*>(m))
      result = HandleConfigManagerRequest(holder);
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
  // A multi-commands batch goes whole; any other batch item by item.
  auto* held = dynamic_cast<TKvCustomBatchMessage*>(holder->HeldMessage());
  if (held && IsMessageOfPIDFamily(held, 0x0012)) {
    m = held;
  } else if (auto* packed = dynamic_cast<TKvBatchMessage*>(held)) {
    // The first item not sent yet (an asynchronous batch sends ahead of its answers).
    if (TKvCustomMessage* next = packed->GetNextItem()) m = next;
  }
  FReplyAddress.clear();
  FReplyPort = 0;
  if (!FStack) return E_CN_INVALID_MESSAGE;
  // A request that carries a password is not dumped on its way down.
  const TKvRedactDumps redact(CarriesSecret(m));
  TKvMemoryStream& request = holder->Request();
  request.Clear();
  const int32_t codeBefore = m->ResultCode();
  uint32_t r = FStack->Prepare(&request, m);
  // The stack may have finished it already (a request that sends nothing).
  if (IsFinished(holder)) return 0;
  if (Failed(r)) {
    // A handler that named the refusal in the message says more than the
    // stack's general failure.
    const auto named = static_cast<uint32_t>(m->ResultCode());
    return Failed(named) && m->ResultCode() != codeBefore ? named : r;
  }
  // A stack builds its packet in its work stream.
  if (request.Size() == 0) request.AssignBytes(FStack->WorkStream());
  if (request.Size() == 0) {
    // A stack whose device speaks first sends nothing yet: the request waits
    // for the answer under its retry time-out.
    if (r == S_CN_STACK_MORE_DATA && m->ExpectsReply()) {
      ArmReplyWait(holder);
      return 0;
    }
    return static_cast<uint32_t>(platform::E_FAIL);
  }
  if (auto* replying = dynamic_cast<IKvReplyAddressStack*>(FStack.get()))
    replying->CurrentDestination(FReplyAddress, FReplyPort);
  // A stack that numbers its packets does so just before the write; a
  // packet it could not finish (a cipher failure) never goes out.
  if (auto* numbering = dynamic_cast<IKvPacketNumberingStack*>(FStack.get())) {
    const uint32_t n = numbering->RenumberPacket(true, &request, m);
    if (Failed(n) && n != static_cast<uint32_t>(platform::E_FAIL)) return n;
  }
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
    // A connection that its peer closed takes nothing more: the request
    // fails now instead of waiting out its retries.
    if (FPeerClosed) {
      DebugLog(kEvent, "TKvPanelManager.HandleSendPacket: the peer closed the connection, not sent");
      return E_CN_CHNL_NOT_CONNECTED;
    }
    TKvCustomMessage* m = holder->Message();
    const TKvRedactDumps redact(CarriesSecret(m));
    // In server mode the packet names its peer (empty: the one connected).
    std::unique_ptr<TKvChannelStream> stream;
    if (FServerMode)
      stream = std::make_unique<TKvChannelServerStream>(std::string(), FReplyPort, FReplyAddress);
    else
      stream = std::make_unique<TKvChannelStream>();
    if (m && !FServerMode) {
      stream->DelayBetweenReadAndWrite = m->DelayBetweenReadAndWrite();
      stream->AddModuleDelayBeforeWrite = m->AddModuleDelayBeforeWrite();
    }
    if (bytes.Size() > 0) stream->WriteBuffer(bytes.Memory(), static_cast<int32_t>(bytes.Size()));
    stream->SetPosition(0);
    stream->Redacted = DumpsRedacted();
    if (stream->Size() == 0) {
      DebugLog(kEvent, "TKvPanelManager.HandleSendPacket: !!!!! ERROR!! PACKET IS EMPTY !!!!!");
      return static_cast<uint32_t>(platform::E_FAIL);
    }
    DebugLogStream(kChannelDump, stream.get(), "TKvPanelManager.HandleSendPacket");
    FTimerHeartBeat.Reset();
    if (PacedChannel()) {
      // A paced line gets its pause before each write.
      DebugLog(kEvent, FEventSendGate.WaitFor(250) == platform::WAIT_OBJECT_0 ? "TKvPanelManager.WaitBeforeSend: SIGNALED"
                                                   : "TKvPanelManager.WaitBeforeSend: TIMED OUT");
      FTimerHeartBeat.Reset();
    }
    // The rest the stack asked for after the last packet.
    if (const uint64_t now = platform::GetTickCount64(); FNextSendTick > now) {
      FTerminateEvent.WaitFor(static_cast<uint32_t>(std::min<uint64_t>(FNextSendTick - now, 0x7FFFFFFF)));
      FTimerHeartBeat.Reset();
    }
    FNextSendTick = 0;
    const int32_t size = static_cast<int32_t>(stream->Size());
    FQueueChannelTX->Push(std::move(stream));
    if (auto* numbering = dynamic_cast<IKvPacketNumberingStack*>(FStack.get())) {
      const int32_t wait = numbering->GetWaitBeforeNextPacket(&bytes, m);
      if (wait > 0) FNextSendTick = platform::GetTickCount64() + static_cast<uint64_t>(wait);
    }
    if (PostTransmit) DoPostThreadMessage(WM_CN_MANAGER_TRANSMIT, size);
    holder->SetLastRetryTime(platform::Now());
    if (!expectsReply) return S_CN_STACK_EXPECT_NO_ANSWER;
    if (!m) {
      DebugLog(kEvent, "TKvPanelManager.HandleSendPacket: ACKing an unassigned message");
      holder->Timer().Stop();
      return 0;
    }
    ArmReplyWait(holder);
    return 0;
  } catch (const std::exception& e) {
    DebugLogException(e, "TKvPanelManager.HandleSendPacket");
    return static_cast<uint32_t>(platform::E_UNEXPECTED);
  }
}

void TKvPanelManager::ArmReplyWait(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->Message();
  const uint32_t timeout = std::max<uint32_t>(1, m ? m->GetRetryTimeout() : 1);
  DebugLogFmt(kEvent, "TKvPanelManager.HandleSendPacket: Setting timer value to %d ms", timeout);
  holder->Timer().Periodic = false;
  holder->Timer().Start(timeout);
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
  if (holder->Request().Size() == 0) {
    // Nothing was sent: the request only waits for the device again.
    ArmReplyWait(holder);
    return 0;
  }
  const uint32_t r = HandleSendPacket(true, holder, holder->Request());
  // A send that failed arms no timer: the request would wait for ever.
  if (Failed(r)) return HandleRequestCompleted(holder, r);
  return r;
}

void TKvPanelManager::HandleProcessingTimeout(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->Message();
  DebugLogFmt(kEvent, "TKvPanelManager.Execute_HandleProcessingTimeouts: %s", m ? m->GetDescription() : "");
  if (holder->IsAssync()) {
    if (!holder->AllSentAndAcknowledged()) {
      HandleSendPacketRetry(holder);
      return;
    }
    DebugLog(kEvent, "**** ASSYNC BATCH TIMED-OUT, SENDING NOTIFICATION TO APPLICATION ****");
    TKvCustomMessage* root = holder->HeldMessage();
    // Its attempts used up, it is finished: never re-armed for ever.
    if (!root || root->WaitPushAttempts() == 0) {
      HandleRequestCompleted(holder, E_CN_MSG_TOO_MANY_RETRIES);
      return;
    }
    root->SetWaitPushAttempts(root->WaitPushAttempts() - 1);
    holder->StartPushTimer();
    return;
  }
  if (holder == FCurrentMessage || !FCurrentMessage) HandleSendPacketRetry(holder);
}

// ---- Packets in -------------------------------------------------------------------------

void TKvPanelManager::HandleIncomingPacket() {
  try {
    std::unique_ptr<platform::TMemoryStream> packet(FQueueChannelRX ? FQueueChannelRX->Pop() : nullptr);
    uint32_t r = E_CN_UNPACK_FAIL;
    if (packet && packet->Size() > 0) {
      DebugLogStream(kChannelDump, packet.get(), "TKvPanelManager.HandleIncomming_Packet");
      if (auto* origin = dynamic_cast<IKvPacketOriginStack*>(FStack.get())) origin->SetPacketOrigin(*packet);
      if (PostReceive) DoPostThreadMessage(WM_CN_MANAGER_RECEIVE, static_cast<int32_t>(packet->Size()));
      TKvMemoryStream bytes;
      bytes.WriteBuffer(packet->Memory(), static_cast<int32_t>(packet->Size()));
      bytes.SetPosition(0);
      // A raw request in process takes the next packet whole.
      TKvMessageHolder* raw = nullptr;
      {
        std::lock_guard g(FQueueProcessing);
        for (int32_t i = 0; i < FQueueProcessing.Count() && !raw; ++i)
          if (TKvMessageHolder* h = FQueueProcessing.GetItem(i);
              h && dynamic_cast<TKvChannel_RawCommandMessage*>(h->Message()))
            raw = h;
      }
      if (raw) {
        raw->Timer().Stop();
        auto* m = static_cast<TKvChannel_RawCommandMessage*>(raw->Message());
        m->Data().Clear();
        m->Data().WriteBuffer(packet->Memory(), static_cast<int32_t>(packet->Size()));
        m->Data().SetPosition(0);
        HandleRequestCompleted(raw, 0);
        r = 0;
      } else if (FStack && dynamic_cast<TKvChannelSocket*>(FChannel.get())) {
        // A socket read holds any number of frames, the last maybe cut short.
        std::vector<std::unique_ptr<platform::TMemoryStream>> frames;
        FStack->CutRead(*packet, frames);
        r = 0;
        for (auto& frame : frames) {
          TKvMemoryStream one;
          if (frame->Size() > 0) one.WriteBuffer(frame->Memory(), static_cast<int32_t>(frame->Size()));
          one.SetPosition(0);
          const uint32_t fr = HandleIncomingStackPacket(one);
          if (Failed(fr)) DoPostThreadMessage(WM_CN_MANAGER_ERROR, static_cast<int32_t>(fr));
          else r = fr;
          if (!FStack) break;
        }
      } else {
        r = HandleIncomingStackPacket(bytes);
      }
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
  if (holder && !FStack->AnswerBelongsTo(packet, holder->HeldMessage(), &holder->Request())) {
    // Not the answer of the request being worked on: another request in
    // process may own it; one that belongs to no waiting request is dropped.
    holder = nullptr;
    {
      std::lock_guard g(FQueueProcessing);
      for (int32_t i = 0; i < FQueueProcessing.Count() && !holder; ++i)
        if (TKvMessageHolder* h = FQueueProcessing.GetItem(i);
            h && h != FCurrentMessage && h->HeldMessage() &&
            FStack->AnswerBelongsTo(packet, h->HeldMessage(), &h->Request()))
          holder = h;
    }
    if (!holder) {
      if (!FStack->AnswerBelongsTo(packet, nullptr, nullptr)) {
        DebugLogStream(kEvent, &packet, "TKvPanelManager.HandleIncomming_StackPacket: answer of no waiting request, dropped");
        return S_CN_STACK_FORCE_WAIT_RETRY;
      }
      // An answer nobody asked for: the stack reports it as such.
      return FStack->Process(&packet, nullptr);
    }
  }
  auto* batch = holder && !holder->IsAssync() ? dynamic_cast<TKvBatchMessage*>(holder->HeldMessage()) : nullptr;
  const int32_t doneBefore = batch ? batch->OutList().Count() : 0;
  const uint32_t r = FStack->Process(&packet, holder ? holder->Message() : nullptr);
  uint32_t result;
  if (r == S_CN_STACK_MORE_DATA && batch && !IsFinished(holder) && !batch->IsCompleted() &&
      batch->OutList().Count() > doneBefore && !IsMessageOfPIDFamily(batch, 0x0012)) {
    // The device answered an item of the batch and the batch's data goes on
    // (its sequence carries no end mark yet): that item is done, and the
    // next one goes out on the next turn.
    TKvCustomMessage* done = batch->OutList().Messages(batch->OutList().Count() - 1);
    holder->SetLastRetryTime(platform::Now());
    // The push awaited after the item's acknowledge has come.
    holder->WaitingForSyncPush = false;
    result = HandleRequestCompleted(holder, done ? static_cast<uint32_t>(done->ResultCode()) : 0u);
  } else {
    result = HandleIncomingStackResult(holder, r);
  }
  if (!Failed(result))
    FRetryCounter = 0;
  else
    DebugLogFmt(kEvent, "TKvPanelManager.HandleIncomming_StackPacket: $%0.8x", result);
  return result;
}

uint32_t TKvPanelManager::HandleIncomingStackResult(TKvMessageHolder* holder, uint32_t result) {
  if (!holder || !holder->Message()) return result;
  TKvCustomMessage* m = holder->Message();
  if (IsFinished(holder)) {
    // The stack's task events finished it inside Process: never a second time.
    if (Failed(result) && !Failed(static_cast<uint32_t>(m->ResultCode()))) m->SetResultCode(static_cast<int32_t>(result));
    if (!FCurrentMessage) SetBusy(false);
    return result;
  }
  const char* prefix = "TKvPanelManager.HandleIncomming_StackResult: ";
  switch (result) {
    case 0x02000200u:
    case 0x02000205u:
    case 0x82000201u:
    case 0x82000202u:
    case 0x82000203u:
      DebugLogFmt(kEvent, "%sS_PID0002_ALREADY_IN_PROGRESS: PACKET IGNORED, WAITING AGAIN..", prefix);
      holder->SetLastRetryTime(platform::Now());
      if (PacedChannel() && m->ExpectsReply()) holder->Timer().Start(std::max<uint32_t>(1, m->GetRetryTimeout()));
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
    case S_CN_STACK_BUSY_RECEIVED:
      // The device did not take the packet: it goes again (as a retry) once
      // the device's wait is over.
      holder->SetLastRetryTime(platform::Now());
      holder->Timer().Periodic = false;
      holder->Timer().Start(std::max<uint32_t>(1, m->WaitTimeOnBusyBeforeSendingNextPacket()));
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
      // The multi-commands handler finishes its batches itself.
      if (IsMessageOfPIDFamily(holder->HeldMessage(), 0x0012)) return result;
      HandleRequestCompleted(holder, Failed(result) ? result : static_cast<uint32_t>(m->ResultCode()));
      return result;
  }
}

// ---- Finishing --------------------------------------------------------------------------

uint32_t TKvPanelManager::HandleRequestCompleted(TKvMessageHolder* holder, uint32_t code) {
  try {
    holder->Timer().Stop();
    if (IsFinished(holder)) {
      // Finished already (by an event of the stack); a failure still counts.
      TKvCustomMessage* m = holder->HeldMessage();
      if (m && Failed(code) && !Failed(static_cast<uint32_t>(m->ResultCode()))) m->SetResultCode(static_cast<int32_t>(code));
      return 0;
    }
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
      // Only an item that went out can be the one answered: when the stack
      // took the answered item off already, the next one has not been sent.
      if (item && item != batch && item->IsSent()) {
        if (Failed(code)) item->SetResultCode(static_cast<int32_t>(code));
        // The records handler completes its own items; a legacy write with a
        // read ahead of it has only done its read step the first time.
        const bool preRead = IsMessageOfPIDFamily(item, 0x0004) && (item->FlowOptions() & FlowOpt(moPreemptiveRead)) &&
                             item->PreemptiveStep() == 0;
        if (preRead) {
          // Not sent any more: it is the batch's next item again, for its write.
          item->SetPreemptiveStep(1);
          item->SetState(item->State() & ~TKvCustomMessage::msSent);
          if (auto* packed = dynamic_cast<TKvBatchMessage*>(batch)) packed->PackList().Remove(item);
        } else if (!IsMessageOfPIDFamily(item, 0x0007))
          batch->ItemCompleted(item);
      }
      auto* packed = dynamic_cast<TKvBatchMessage*>(batch);
      if (!packed || packed->PackList().Count() == 0) {
        batch->SetResultCode(static_cast<int32_t>(code));
        if ((batch->FlowOptions() & FlowOpt(moPostWMProgress)) && !IsMessageOfPIDFamily(batch, 0x0004) &&
            !(item && IsMessageOfPIDFamily(item, 0x0004)))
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
  // Once more, outside any call of the stack: one finished by a stack event
  // leaves no task behind.
  HandleRequestCleanUp(holder.get());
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
  // A request still waiting within its own retry time-out is not stuck: its
  // retry (the same packet again) comes when its timer fires. Unlocking it
  // here would let a batch send its next item ahead of the retry, and the
  // answers would then meet the wrong item.
  const bool awaitingRetry = FBusy && FCurrentMessage && !FCurrentMessage->IsAssync() &&
                             FCurrentMessage->Timer().Active() && !FCurrentMessage->Timer().IsSignaled();
  if (awaitingRetry) {
    DebugLog(kEvent, "TKvPanelManager.Execute_HandleHeartBeat: HEARTBEAT WHILE WAITING FOR AN ANSWER, TASK KEPT");
  } else if (FBusy) {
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
          RunPosted();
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

// ---- Stack selection --------------------------------------------------------------------

namespace netmoor {

namespace {

TPIDXXXX_Frame_Stack* FrameStackOf(TPIDXXXX_Protocol* stack) {
  // The frame stack inside the NK730 module layer has the same session handlers.
  if (auto* nk730 = dynamic_cast<TPIDXXXX_NK730_CorvaneNetwork_Stack*>(stack)) return nk730->FrameStack();
  return dynamic_cast<TPIDXXXX_Frame_Stack*>(stack);
}

}  // namespace

uint32_t TKvPanelManager::CreateStack(uint32_t stackType, const TKvConfigSelectStackMessage* select) {
  if (stackType > csConfigSelectStack_Unified_LW) return E_CN_INVALID_MESSAGE;
  // Only the detection, frame, legacy and unified stacks have a form behind
  // the NK730 module; every other type takes no notice of the flag.
  const bool overNK730 = (select ? select->StackOverNK730() : true) && HasNK730Form(stackType);
  if (overNK730) {
    if (auto nk730 = CreateNK730Stack(static_cast<uint8_t>(stackType), FConfig.get())) {
      // A legacy panel behind the module on a modem line: its handler
      // speaks the modem form, and the session is kept alive within 30 s.
      bool legacyOverModem = false;
      if (select && select->ChannelType() == static_cast<uint32_t>(ctChannelModem))
        if (auto* inner = dynamic_cast<TPIDXXXX_NK730_Inner_Stack*>(nk730.get()))
          if (auto* legacy = dynamic_cast<IKvModemLinkHandler*>(inner->Inner())) {
            legacy->SetModemLink(true);
            legacyOverModem = true;
          }
      InstallStack(std::move(nk730));
      if (legacyOverModem) {
        SessionTimeOut = 30000;
        KeepSessionAlive = true;
        RestartTimers();
      }
      return 0;
    }
  }
  if (stackType == csConfigSelectStack_CorvaneNetwork) {
    InstallStack(std::make_unique<TPIDXXXX_Frame_Stack>(FConfig.get()));
    return 0;
  }
  // The other stacks: the detection and central-station stacks of this
  // library, the rest from the families that registered them.
  TKvStackSelection selection;
  selection.StackType = stackType;
  selection.StackOverNK730 = overNK730;
  if (select) {
    selection.ChannelType = select->ChannelType();
    selection.EncryptionEnabled = select->EncryptionEnabled();
  }
  TKvStackChoice choice;
  if (stackType == csConfigSelectStack_Detect && !overNK730)
    choice.Stack = std::make_unique<TPIDXXX_Stack_AutoDetect>(FConfig.get());
  else if (stackType == csConfigSelectStack_CSMControl)
    choice.Stack = std::make_unique<TPIDXXX_Stack_CMSControl>(FConfig.get());
  else
    choice = CreateRegisteredStack(FConfig.get(), selection);
  if (!choice.Stack) {
    DebugLogFmt(kEvent, "TKvPanelManager.CreateStack: stack type %d not available", stackType);
    return static_cast<uint32_t>(platform::E_NOTIMPL);
  }
  InstallStack(std::move(choice.Stack));
  if (choice.SessionTimeOut > 0) {
    SessionTimeOut = choice.SessionTimeOut;
    KeepSessionAlive = choice.KeepSessionAlive;
    RestartTimers();
  }
  return 0;
}

// The caller holds the set-up lock (or the loop has not started).
void TKvPanelManager::InstallStack(std::unique_ptr<TPIDXXXX_Protocol> stack) {
  // The channel thread lets go of the old filter before it is freed; the
  // session adapter belonged to the old stack's log-in handler.
  if (FChannel) FChannel->DetachFilter();
  FConfig->CryptoAdapter = nullptr;
  FStack.reset();
  AssignStackEvents(*stack);
  stack->Manager = this;
  FStack = std::move(stack);
  FStack->Initialize();
  if (FChannel) FChannel->SetFilter(FStack->ChannelFilter());
}

void TKvPanelManager::AssignStackEvents(TPIDXXXX_Protocol& stack) {
  stack.OnMessageAcknowledge = [this](TPIDXXXX_Protocol& sender, TKvCustomMessage* message, TKvMemoryStream* stream) {
    if (!stream) return;
    DebugLogFmt(kEvent, "TKvPanelManager.OnStackMessageAcknowledge called from %s", typeid(sender).name());
    // Out of turn: straight to the channel, ahead of the queued requests.
    TKvMessageHolder temporary(message);
    HandleSendPacket(false, &temporary, *stream);
  };
  stack.OnMessageReceived = [this](TPIDXXXX_Protocol&, TKvCustomMessage* message) { OnStackMessageReceived(message); };
  stack.OnMessageCompleted = [this](TPIDXXXX_Protocol&, TKvCustomMessage* message) { OnStackMessageCompleted(message); };
  stack.OnTaskBusy = [this](TPIDXXXX_Protocol&, TKvCustomMessage* message, uint32_t waitTime) {
    OnStackTaskBusy(message, waitTime);
  };
  stack.OnTaskReady = [this](TPIDXXXX_Protocol&, TKvCustomMessage* message) { OnStackTaskReady(message); };
  stack.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
    if (object) FQueueEvents.Push(object.release());
  };
  stack.OnEvent = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
    if (object) FQueueEvents.Push(object.release());
  };
  stack.OnDisconnect = [this](TPIDXXXX_Protocol&, int32_t) { DoPostThreadMessage(WM_CN_MANAGER_DISCONNECTED, 0); };
  stack.OnMessageCanAppend = [this](TPIDXXXX_Protocol&, int32_t, bool& append, int32_t size) {
    append = EnableMultiCommands && size <= FConfig->MaxDataSize;
    DebugLogFmt(kEvent, "TKvPanelManager.OnStackMessageCanAppend: Size = %d, Append = %s", size,
                append ? "TRUE" : "FALSE");
  };
  TPIDXXXX_Frame_Stack* frame = FrameStackOf(&stack);
  if (!frame) return;
  auto* validate = dynamic_cast<TPID0002_Validate*>(frame->Child(0x0002));
  auto* login = dynamic_cast<TPID0001_Authentify*>(frame->Child(0x0001));
  if (validate) AssignValidateEvents(*validate);
  if (login) {
    login->OnSessionID = [validate](TPID0001_Authentify&, uint16_t session) {
      if (validate) validate->SessionID = session;
    };
    login->OnCryptoAdapterChanged = [this, validate](TPID0001_Authentify&, TKvCryptoAdapter* adapter) {
      OnStackSessionAdapter(validate, adapter);
    };
  }
}

uint32_t TKvPanelManager::HandleConfigSelectStack(TKvMessageHolder* holder) {
  auto* m = dynamic_cast<TKvConfigSelectStackMessage*>(holder->Message());
  FConfig->StreamingOptions = static_cast<uint8_t>(m->StreamingOptions());
  if (m->MaxPacketSize() != 0) {
    FConfig->MaxPacketSize = static_cast<int32_t>(m->MaxPacketSize());
    FConfig->MaxDataSize = FConfig->MaxPacketSize - 48;
  }
  if (auto* v2 = dynamic_cast<TKvConfigSelectStack_V2_Message*>(m)) {
    v2->PIDList().SetPosition(0);
    FConfig->SetPIDList(&v2->PIDList());
  }
  const uint32_t r = CreateStack(static_cast<uint32_t>(m->StackType()), m);
  HandleRequestCompleted(holder, r);
  return 0;
}

uint32_t TKvPanelManager::HandleConfigManagerRequest(TKvMessageHolder* holder) {
  auto* m = dynamic_cast<TKvConfigPanelMessage*>(holder->Message());
  QueueLowRatio = static_cast<uint32_t>(std::max(0, m->QueueLowRatio()));
  HeartBeatTimeout = static_cast<uint32_t>(std::max(1000, m->HeartBeatTimeout()));
  EnableMultiCommands = m->EnableMultiCommands();
  SessionTimeOut = m->SessionTimeOut() == 0 ? 90000 : m->SessionTimeOut();
  DebugLogFmt(kEvent, "TKvPanelManager.HandleConfigManagerRequest: LOGIN RESPONSE, SET SESSION TIMEOUT TO %d seconds",
              SessionTimeOut);
  RestartTimers();
  HandleRequestCompleted(holder, 0);
  return 0;
}

// ---- Channel control --------------------------------------------------------------------

void TKvPanelManager::PostToManager(std::function<void()> work) {
  {
    std::lock_guard g(FPostedLock);
    FPosted.push_back(std::move(work));
  }
  FEventWakeUp.Set();
}

void TKvPanelManager::RunPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard g(FPostedLock);
    work.swap(FPosted);
  }
  for (auto& w : work) w();
}

// The caller holds the set-up lock (or the loop has not started).
void TKvPanelManager::AttachChannel(std::unique_ptr<TKvChannel> channel) {
  FChannel = std::move(channel);
  FQueueChannelTX = &FChannel->QueueStreamTX();
  FQueueChannelRX = &FChannel->QueueStreamRX();
  FPeerClosed = false;
  if (FStack) FStack->ResetRead();
  TKvChannel* c = FChannel.get();
  // Raised on the channel's thread: only posted to the manager's.
  c->OnConnected = [this](TKvChannel& sender) { PostToManager([this, &sender] { OnChannelConnected(sender); }); };
  c->OnConnectFailed = [this](TKvChannel& sender, uint32_t code) {
    PostToManager([this, &sender, code] { OnChannelConnectFailed(sender, code); });
  };
  c->OnDisconnected = [](TKvChannel&) { DebugLog(kEvent, "TKvPanelManager.OnChannelDisconnected"); };
  c->OnError = [](TKvChannel&, uint32_t code) { DebugLogFmt(kEvent, "TKvPanelManager.OnChannelError: %d", code); };
  c->OnTransmit = [this](TKvChannel&, int32_t count) {
    DebugLogFmt(kEvent, "TKvPanelManager.OnChannelTransmit: %d bytes", count);
    if (PostTransmit) DoPostThreadMessage(WM_CN_MANAGER_TRANSMIT, count);
  };
  c->OnReceive = [this](TKvChannel&, int32_t count) {
    DebugLogFmt(kEvent, "TKvPanelManager.OnChannelReceive: %d bytes", count);
    if (PostReceive) DoPostThreadMessage(WM_CN_MANAGER_RECEIVE, count);
  };
  c->OnWriteResult = [this](TKvChannel&, int32_t difference) {
    DebugLogFmt(kEvent, "TKvPanelManager.OnChannelWriteResult: Dif=%d bytes", difference);
    DoPostThreadMessage(WM_CN_MANAGER_WRITE_RESULT, difference);
  };
  if (FStack) c->SetFilter(FStack->ChannelFilter());
}

void TKvPanelManager::DestroyChannel() {
  if (!FChannel) return;
  FQueueChannelTX = nullptr;
  FQueueChannelRX = nullptr;
  FChannel->Terminate();
  FChannel.reset();
  FPeerClosed = false;
  // What the old channel posted is about it: dropped.
  std::lock_guard g(FPostedLock);
  FPosted.clear();
}

void TKvPanelManager::OnPeerClosed(TKvChannel& channel) {
  if (&channel != FChannel.get() || FPeerClosed) return;
  DebugLog(kEvent, "TKvPanelManager.OnPeerClosed: CONNECTION LOST");
  FPeerClosed = true;
  FRetryCounter = 0;
  DoPostThreadMessage(WM_CN_MANAGER_CONNECTION_LOST, 0);
  // No answer can come any more: what waits for one fails now.
  std::vector<TKvMessageHolder*> waiting;
  {
    std::lock_guard g(FQueueProcessing);
    for (int32_t i = 0; i < FQueueProcessing.Count(); ++i)
      if (TKvMessageHolder* h = FQueueProcessing.GetItem(i)) waiting.push_back(h);
  }
  for (TKvMessageHolder* h : waiting)
    if (FQueueProcessing.IndexOf(h) >= 0 && !IsFinished(h)) HandleRequestCompleted(h, E_CN_CHNL_NOT_CONNECTED);
}

uint32_t TKvPanelManager::DoCreateChannel(TKvCustomMessage* connect) {
  DestroyChannel();
  FServerMode = false;
  auto* modemConnect = dynamic_cast<TKvChannel_ModemConnectMessage*>(connect);
  auto* gprsConnect = dynamic_cast<TKvChannel_ConnectGPRSModemMessage*>(connect);
  if (modemConnect || gprsConnect) {
    auto* serial = static_cast<TKvChannel_ConnectSerialMessage*>(connect);
    auto channel = TKvChannel::Make<TKvChannelModem>();
    channel->SetSerialPort(serial->SerialPort());
    channel->SetBaudRate(static_cast<uint32_t>(serial->BaudRate()));
    if (gprsConnect) {
      channel->GPRSMode = true;
      channel->ATCharacterDelay = 0;
      // Raised on the channel's thread; only the SMS stack answers them.
      channel->OnSMSSent = [this](TKvChannelModem& sender, uint32_t, const std::string&) {
        PostToManager([this, &sender] { OnModemSMSEvent(sender, false); });
      };
      channel->OnModemReadyToSMS = [this](TKvChannelModem& sender, uint32_t, const std::string&) {
        PostToManager([this, &sender] { OnModemSMSEvent(sender, true); });
      };
    } else {
      channel->ATCharacterDelay = static_cast<uint32_t>(std::max(0, modemConnect->ATCharacterDelay()));
      channel->DialingCondition = static_cast<uint8_t>(modemConnect->DialingCondition());
    }
    channel->UseInterCommandDelay = serial->InterCommandDelay() > 0;
    DebugLogFmt(kEvent, "TKvPanelManager.DoCreateChannel: InterCommandDelay = %d", serial->InterCommandDelay());
    // Raised on the channel's thread: the answers finish requests, so they are posted.
    channel->OnModemCommands = [this](TKvChannelModem& sender, uint32_t code, const std::string& text) {
      PostToManager([this, &sender, code, text] { OnModemAnswer(sender, code, text); });
    };
    channel->OnModemUnrequested = [this](TKvChannelModem& sender, uint32_t code, const std::string&) {
      PostToManager([this, &sender, code] { OnModemNotification(sender, code); });
    };
    AttachChannel(std::move(channel));
    return 0;
  }
  if (auto* serial = dynamic_cast<TKvChannel_ConnectSerialMessage*>(connect)) {
    auto channel = TKvChannel::Make<TKvChannelSerial>();
    channel->SetSerialPort(serial->SerialPort());
    channel->SetBaudRate(static_cast<uint32_t>(serial->BaudRate()));
    channel->UseInterCommandDelay = serial->InterCommandDelay() > 0;
    channel->ShareMode = serial->ShareMode();
    AttachChannel(std::move(channel));
    return 0;
  }
  // Raised on the channel's thread: the event goes to the owner at once, the
  // loss to the manager's loop.
  auto closed = [this](TKvChannelSocket& sender) {
    FQueueEvents.Push(new TKvChannel_SocketClosedMessage());
    PostToManager([this, &sender] { OnPeerClosed(sender); });
  };
  // The event names the peer, so that the owner can check who called.
  auto accepted = [this](TKvChannelSocket& channel) {
    auto* event = new TKvChannel_AcceptIncomingSocketConnectionMessage();
    event->SetAddress(channel.PeerAddress());
    event->SetPort(channel.PeerPort());
    FQueueEvents.Push(event);
  };
  if (auto* socket = dynamic_cast<TKvChannel_ConnectSocketMessage*>(connect)) {
    std::unique_ptr<TKvChannelSocket> channel;
    if (socket->UseTurnServer())
      channel = TKvChannel::Make<TKvChannelTurn>(*socket);
    else
      channel = TKvChannel::Make<TKvChannelSocket>(socket->UDP());
    if (!socket->UseTurnServer()) channel->SetAddress(socket->Address());
    channel->SetPort(static_cast<uint16_t>(socket->Port()));
    channel->SetUseKeepAlive(socket->UseKeepAlive());
    channel->SetKeepAliveTime(socket->KeepAliveTime());
    channel->SetKeepAliveInterval(socket->KeepAliveInterval());
    channel->OnSocketConnect = [](TKvChannelSocket&) {};
    channel->OnSocketClose = closed;
    channel->OnSocketAccept = accepted;
    AttachChannel(std::move(channel));
    return 0;
  }
  if (auto* listen = dynamic_cast<TKvChannel_ListenSocketMessage*>(connect)) {
    FServerMode = true;
    auto channel = TKvChannel::Make<TKvChannelSocket>(listen->UDP());
    channel->SetServerMode(true);
    if (!listen->BindAddress().empty()) channel->SetBindAddress(listen->BindAddress());
    channel->SetPort(static_cast<uint16_t>(listen->Port()));
    channel->OnSocketConnect = [](TKvChannelSocket&) {};
    channel->OnSocketClose = closed;
    if (listen->EnableAccept()) channel->OnSocketAccept = accepted;
    AttachChannel(std::move(channel));
    return 0;
  }
  return E_CN_INVALID_MESSAGE;
}

uint32_t TKvPanelManager::HandleChannelConnectMessage(TKvMessageHolder* holder) {
  if (FChannel && FChannel->IsDisconnecting()) {
    HandleRequestCompleted(holder, E_CN_CHNL_DISCONNECTING);
    return 0;
  }
  if (FChannel && (FChannel->IsConnected() || FChannel->IsConnecting() || FConnectHolder)) {
    HandleRequestCompleted(holder, E_CN_CHNL_CONNECTING);
    return 0;
  }
  TKvCustomMessage* m = holder->Message();
  uint32_t r = DoCreateChannel(m);
  if (r == 0 && !FChannel->Connect()) {
    // A relay reports why it could not connect.
    auto* turn = dynamic_cast<TKvChannelTurn*>(FChannel.get());
    r = turn && Failed(turn->LastTurnResult()) ? turn->LastTurnResult() : E_CN_CHNL_CONNECT_FAILED;
  }
  if (r != 0) {
    HandleRequestCompleted(holder, r);
    return 0;
  }
  if (dynamic_cast<TKvChannel_ListenSocketMessage*>(m)) {
    HandleRequestCompleted(holder, 0);
    return 0;
  }
  // Finished by the channel's connected or failed event.
  FConnectHolder = holder;
  return 0;
}

void TKvPanelManager::OnChannelConnected(TKvChannel& channel) {
  DebugLog(kEvent, "TKvPanelManager.OnChannelConnected");
  if (&channel != FChannel.get() || !FConnectHolder) return;
  TKvMessageHolder* h = FConnectHolder;
  FConnectHolder = nullptr;
  HandleRequestCompleted(h, static_cast<uint32_t>(h->Message()->ResultCode()));
}

void TKvPanelManager::OnChannelConnectFailed(TKvChannel& channel, uint32_t code) {
  DebugLog(kEvent, "TKvPanelManager.OnChannelConnectFailed");
  if (&channel != FChannel.get()) return;
  if (FConnectHolder) {
    TKvMessageHolder* h = FConnectHolder;
    FConnectHolder = nullptr;
    HandleRequestCompleted(h, code);
    return;
  }
  auto* note = new TKvChannel_ConnectMessage();
  note->SetResultCode(static_cast<int32_t>(code));
  FQueueEvents.Push(note);
}

uint32_t TKvPanelManager::HandleChannelDisconnectMessage(TKvMessageHolder* holder) {
  uint32_t r = 0;
  if (!FChannel) {
    r = E_CN_CHNL_NOT_CONNECTED;
  } else {
    try {
      DestroyChannel();
    } catch (const std::exception& e) {
      DebugLogException(e, "TKvPanelManager.HandleChannelDisconnectMessage");
    }
  }
  // What was in process or awaiting the connection is finished, not dropped.
  if (FConnectHolder) {
    TKvMessageHolder* h = FConnectHolder;
    FConnectHolder = nullptr;
    CancelHolder(h);
  }
  CancelAndFlush(FQueueProcessing);
  if (FCurrentMessage) FCurrentMessage = nullptr;
  SetBusy(false);
  HandleRequestCompleted(holder, r);
  return 0;
}

uint32_t TKvPanelManager::HandleChannelRequest(TKvMessageHolder* holder) {
  TKvCustomMessage* m = holder->Message();
  if (dynamic_cast<TKvChannel_ConnectMessage*>(m)) return HandleChannelConnectMessage(holder);
  if (dynamic_cast<TKvChannel_DisconnectMessage*>(m)) return HandleChannelDisconnectMessage(holder);
  uint32_t r = E_CN_INVALID_MESSAGE;
  if (auto* rate = dynamic_cast<TKvChannel_SerialBaudrateSelectMessage*>(m)) {
    if (auto* serial = dynamic_cast<TKvChannelSerial*>(FChannel.get())) {
      serial->SetBaudRate(static_cast<uint32_t>(rate->BaudRate()));
      r = 0;
    }
  } else if (auto* raw = dynamic_cast<TKvChannel_RawCommandMessage*>(m)) {
    TKvMemoryStream& request = holder->Request();
    request.Clear();
    if (raw->Data().Size() > 0) request.WriteBuffer(raw->Data().Memory(), static_cast<int32_t>(raw->Data().Size()));
    r = HandleSendPacket(raw->ExpectsReply(), holder, request);
    if (Failed(r)) return r;
    if (raw->ExpectsReply()) return r;  // the answer packet completes it
    r = 0;
  } else if (auto* modem = dynamic_cast<TKvChannel_ModemMessage*>(m)) {
    return HandleModemRequest(holder, modem);
  } else if (auto* sw = dynamic_cast<TKvChannel_SwitchServerMode*>(m)) {
    if (auto* socket = dynamic_cast<TKvChannelSocket*>(FChannel.get())) {
      FServerMode = socket->GetServerMode();
      socket->SetServerMode(sw->ServerMode());
      r = 0;
    }
  }
  if (Failed(r)) return r;  // finished by the caller
  HandleRequestCompleted(holder, r);
  return 0;
}

}  // namespace netmoor

// ---- Modem requests ---------------------------------------------------------------------

namespace netmoor {

uint32_t TKvPanelManager::HandleModemRequest(TKvMessageHolder* holder, TKvChannel_ModemMessage* request) {
  auto* modem = dynamic_cast<TKvChannelModem*>(FChannel.get());
  if (!modem) return E_CN_CHNL_NOT_CONNECTED;
  int32_t r = 0;
  bool awaitsAnswer = true;
  if (auto* configure = dynamic_cast<TKvChannel_ModemConfigureMessage*>(request)) {
    const std::string text = configure->ConfigurationString();
    if (text == "DUMMY") {
      modem->ModemStatus = msConnected;
      HandleRequestCompleted(holder, 0);
      return 0;
    }
    r = modem->Configure(configure);
    if (text == "+++" && r == 0) {
      request->SetResultCode(0);
      HandleRequestCompleted(holder, 0);
      return 0;
    }
  } else if (auto* command = dynamic_cast<TKvChannel_ModemSetCommandModeMessage*>(request)) {
    r = modem->SetCommandMode(command);
  } else if (auto* hangup = dynamic_cast<TKvChannel_ModemHangupMessage*>(request)) {
    r = modem->Hangup(hangup);
  } else if (auto* dial = dynamic_cast<TKvChannel_ModemDialMessage*>(request)) {
    r = modem->Dial(dial);
    awaitsAnswer = dial->PanelPhoneNumber() != "ATA";
  } else if (auto* wait = dynamic_cast<TKvChannel_ModemWaitForCallMessage*>(request)) {
    HandleRequestCompleted(holder, static_cast<uint32_t>(modem->WaitForCall(wait)));
    return 0;
  } else {
    return E_CN_INVALID_MESSAGE;
  }
  if (Failed(static_cast<uint32_t>(r))) return static_cast<uint32_t>(r);
  // The modem's answer finishes it (OnModemAnswer); its time-out otherwise.
  if (awaitsAnswer && request->ExpectsReply()) {
    holder->Timer().Periodic = false;
    holder->Timer().Start(std::max<uint32_t>(1, request->GetRetryTimeout()));
  }
  return 0;
}

void TKvPanelManager::OnModemAnswer(TKvChannel& channel, uint32_t code, const std::string& text) {
  if (&channel != FChannel.get()) return;
  TKvMessageHolder* taker = nullptr;
  {
    std::lock_guard g(FQueueProcessing);
    for (int32_t i = 0; i < FQueueProcessing.Count() && !taker; ++i)
      if (TKvMessageHolder* h = FQueueProcessing.GetItem(i); h && dynamic_cast<TKvChannel_ModemMessage*>(h->Message()))
        taker = h;
  }
  // A control request in process takes it as well.
  if (!taker && FControlHolder && dynamic_cast<TKvChannel_ModemMessage*>(FControlHolder->Message()))
    taker = FControlHolder;
  if (!taker) {
    DebugLog(kEvent, "TKvClientManager.OnChannelConnected, Exception");
    return;
  }
  if (auto* request = dynamic_cast<TKvChannel_ModemRequestMessage*>(taker->Message()); request && !text.empty())
    request->SetModemAnswer(text);
  HandleRequestCompleted(taker, code);
}

void TKvPanelManager::OnModemNotification(TKvChannel& channel, uint32_t code) {
  if (&channel != FChannel.get()) return;
  if (code != S_CN_RESULT_MODEM_RING_ANSWER) return;
  FQueueEvents.Push(new TKvChannel_ModemRingDetected());
  if (FStack) FStack->ReinitChannelFilterStartSequence(0);
}

}  // namespace netmoor
