/*
 * Tracks one message in flight. A holder points to a message or batch that it does not own, and
 * its three waiting flags and its timer change as an ACK, a PUSH or an EOF arrives. For a batch,
 * the timeouts and the retry count come from the first IN item, so the holder turns to the next
 * item once the first has left IN. The queue keeps a holder at most once and finds it again by the
 * GUID of the held message.
 */
#include "netmoor/core/message_holder.h"

#include "netmoor/core/debug_log.h"
#include "platform/sysutils.h"

namespace netmoor {

KV_IMPLEMENT_CLASS_NOPROPS(TKvMessageHolder, TKvPersistent)

TKvMessageHolder::TKvMessageHolder(TKvCustomMessage* message)
    : FMessage(message),
      FTimer(std::make_unique<TKvWaitableTimer>()),
      FRequest(std::make_unique<TKvMemoryStream>()),
      FLastRetryTime(platform::Now()) {
  // The name is fixed here: a later SetMessage does not rename the timer.
  FTimer->Name = message ? platform::Format("fWaitTimer For Msg %d", message->MsgNumber())
                         : platform::Format("fWaitTimer For Holder %p", static_cast<const void*>(this));
}

TKvMessageHolder::~TKvMessageHolder() = default;

TKvCustomMessage* TKvMessageHolder::Message() {
  TKvCustomBatchMessage* batch = Batch();
  if (!batch || batch->InList().Count() == 0) return FMessage;
  TKvCustomMessage* item = batch->InList().Messages(0);
  if (!item) return batch;
  // The item's timeouts are copied up, so code that reads them from the batch sees those of the
  // item in turn.
  batch->SetRetryTimeout(item->RetryTimeout());
  batch->SetWaitPushTimeout(item->WaitPushTimeout());
  return item;
}

TKvCustomMessage* TKvMessageHolder::MsgOrItem() const {
  TKvCustomBatchMessage* batch = Batch();
  if (!batch || batch->InList().Count() == 0) return FMessage;
  TKvCustomMessage* item = batch->InList().Messages(0);
  return item ? item : batch;
}

void TKvMessageHolder::Assign(const TKvPersistent& source) {
  const auto* s = dynamic_cast<const TKvMessageHolder*>(&source);
  if (!s) {
    TKvPersistent::Assign(source);
    return;
  }
  if (s == this) return;
  FLastRetryTime = s->FLastRetryTime;
  FMessage = s->FMessage;
  FRequest->AssignBytes(*s->FRequest);
}

bool TKvMessageHolder::CanRetry() const {
  // MsgOrItem is used because a mere check must not change the batch's timeouts. With
  // RetryCountMax 3 the counts 0, 1 and 2 allow a retry and 3 does not.
  const TKvCustomMessage* m = MsgOrItem();
  return m && m->RetryCountMax() != 0 && m->RetryCount() < m->RetryCountMax();
}

bool TKvMessageHolder::MatchesGUID(const platform::TGUID& guid) const {
  return FMessage && FMessage->MsgGUID() == guid;
}

bool TKvMessageHolder::MatchesMessage(const TKvCustomMessage* message) const {
  if (!message) return false;
  // A batch item is matched by the GUID of its parent, since the holder points to the batch and
  // not to the item.
  return MatchesGUID(message->ParentBatch() ? message->ParentBatch()->MsgGUID() : message->MsgGUID());
}

bool TKvMessageHolder::IsAssync() {
  if (TKvCustomBatchMessage* batch = Batch()) return batch->IsAssync();
  TKvCustomMessage* m = Message();
  return m && m->IsAssync();
}

bool TKvMessageHolder::AllSentAndAcknowledged() const {
  if (WaitingForAck) return false;
  TKvCustomBatchMessage* batch = Batch();
  return !batch || batch->IsLastItemSent();
}

void TKvMessageHolder::StartPushTimer() {
  TKvCustomMessage* m = Message();
  if (!m) return;
  const uint32_t t = m->WaitPushTimeout();
  FTimer->Start(t < 1000 ? 10000 : t);
}

void TKvMessageHolder::StopPushTimer() {
  if (!Message()) return;
  FTimer->Stop();
}

void TKvMessageHolder::Received_ACK() {
  if (!Message()) return;
  // Must come before the test below: AllSentAndAcknowledged is false while this flag is set, so
  // the timer of an asynchronous message would be stopped instead of started.
  WaitingForAck = false;
  WaitingForEndOfSequence = true;
  const bool assync = IsAssync();
  if (!assync || AllSentAndAcknowledged())
    StartPushTimer();
  else
    FTimer->Stop();
  if (!assync) {
    DebugLog(0x02010001, "TKvMessageHolder.Received_ACK - WaitingForSyncPush := True;");
    // Only Received_EOF and ClearPushWait reset this flag; a PUSH alone leaves it set.
    WaitingForSyncPush = true;
  }
}

void TKvMessageHolder::Received_PUSH() {
  if (!Message()) return;
  WaitingForEndOfSequence = true;
  if (!IsAssync() || AllSentAndAcknowledged()) StartPushTimer();
}

void TKvMessageHolder::Received_EOF() {
  if (!Message()) return;
  FTimer->Stop();
  WaitingForEndOfSequence = true;
  DebugLog(0x02010001, "TKvMessageHolder.Received_EOF - WaitingForSyncPush := False;");
  WaitingForSyncPush = false;
  // An asynchronous batch with unsent items gets a 1 ms timer, so a wait on it ends almost at once
  // instead of lasting the full push timeout.
  if (IsAssync() && !AllSentAndAcknowledged()) FTimer->Start(1);
}

// Resets two of the flags only; WaitingForAck and the timer stay as they are.
void TKvMessageHolder::ClearPushWait() {
  if (!Message()) return;
  WaitingForSyncPush = false;
  WaitingForEndOfSequence = false;
}

bool HolderHasMessage(TKvMessageHolder* holder) { return holder && holder->Message(); }

TKvCustomMessage* GetHolderMessage(TKvMessageHolder* holder) { return holder ? holder->Message() : nullptr; }

TKvCustomMessage* GetHolderBatchOrMessage(TKvMessageHolder* holder) {
  if (!holder) return nullptr;
  // A TKvBatchMessage is returned itself; any other batch class falls through to Message and
  // yields its first IN item.
  if (TKvBatchMessage* b = holder->BatchMessage()) return b;
  return holder->Message();
}

// ---- Holder queue ------------------------------------------------------------------

TKvMessageHolder* TKvHolderQueue::Push(TKvMessageHolder* holder) {
  if (!holder) return nullptr;
  // The lock covers both the search and the insertion, so two threads cannot add the same holder
  // twice.
  std::lock_guard g(FLock);
  const int32_t at = IndexOfLocked(holder);
  if (at >= 0) {
    TKvCustomMessage* m = holder->Message();
    DebugLogFmt(0x00010001, "WARNING: TKvHolderQueue.Push: Holder = %p, MsgNo = %d already in queue",
                static_cast<const void*>(holder), m ? m->MsgNumber() : 0u);
    return FItems[static_cast<size_t>(at)];
  }
  return TKvThreadQueueOf<TKvMessageHolder>::Push(holder);
}

TKvMessageHolder* TKvHolderQueue::FindByMessage(const TKvCustomMessage* message) {
  if (!message) return nullptr;
  std::lock_guard g(FLock);
  for (TKvMessageHolder* h : FItems)
    if (h && h->HeldMessage() && h->MatchesMessage(message)) return h;
  return nullptr;
}

bool TKvHolderQueue::ItemIsOfClass(TKvMessageHolder* item, const TKvClassInfo& cls) {
  if (!item) return false;
  // A queued batch therefore counts as the class of its first IN item, and the test also updates
  // the batch's timeouts.
  TKvCustomMessage* m = item->Message();
  return m && m->InheritsFrom(cls);
}

}  // namespace netmoor
