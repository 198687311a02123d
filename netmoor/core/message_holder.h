// Message holders: one message (or batch) in flight with its request bytes
// and the timer of the wait for an acknowledgement or an answer; and the
// queue of holders.
#pragma once

#include <cstdint>
#include <memory>

#include "netmoor/core/kv_memory_stream.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/thread_queue.h"
#include "netmoor/core/waitable_timer.h"
#include "platform/datetime.h"

namespace netmoor {

// Does not own the message; owns its timer and its request stream. Belongs to
// one thread (not locked).
class TKvMessageHolder : public TKvPersistent {
  KV_DECLARE_CLASS(TKvMessageHolder)
 public:
  explicit TKvMessageHolder(TKvCustomMessage* message = nullptr);
  ~TKvMessageHolder() override;

  TKvWaitableTimer& Timer() { return *FTimer; }
  // For a batch its first IN item (the batch's RetryTimeout and
  // WaitPushTimeout then take that item's values), the batch itself when IN
  // is empty; else the held message.
  TKvCustomMessage* Message();
  void SetMessage(TKvCustomMessage* message) { FMessage = message; }
  // As Message, without the side effect.
  TKvCustomMessage* MsgOrItem() const;
  // The held message when it is a TKvBatchMessage, else nil.
  TKvBatchMessage* BatchMessage() const { return dynamic_cast<TKvBatchMessage*>(FMessage); }
  // The held message itself.
  TKvCustomMessage* HeldMessage() const { return FMessage; }
  TKvMemoryStream& Request() { return *FRequest; }

  platform::TDateTime LastRetryTime() const { return FLastRetryTime; }
  void SetLastRetryTime(platform::TDateTime t) { FLastRetryTime = t; }
  bool WaitingForAck = false;
  bool WaitingForSyncPush = false;
  bool WaitingForEndOfSequence = false;

  // Copies LastRetryTime, the message reference and the request bytes of
  // another holder (not the timer, not the flags).
  void Assign(const TKvPersistent& source) override;

  bool CanRetry() const;
  bool MatchesGUID(const platform::TGUID& guid) const;
  bool MatchesMessage(const TKvCustomMessage* message) const;
  bool IsAssync();
  bool AllSentAndAcknowledged() const;
  // Arms the timer with the message's WaitPushTimeout (10000 ms when that is
  // below 1000); nothing without a message.
  void StartPushTimer();
  void StopPushTimer();
  void Received_ACK();
  void Received_PUSH();
  void Received_EOF();
  void ClearPushWait();

 private:
  TKvCustomBatchMessage* Batch() const { return dynamic_cast<TKvCustomBatchMessage*>(FMessage); }
  TKvCustomMessage* FMessage;
  std::unique_ptr<TKvWaitableTimer> FTimer;
  std::unique_ptr<TKvMemoryStream> FRequest;
  platform::TDateTime FLastRetryTime;
};

bool HolderHasMessage(TKvMessageHolder* holder);
TKvCustomMessage* GetHolderMessage(TKvMessageHolder* holder);
TKvCustomMessage* GetHolderBatchOrMessage(TKvMessageHolder* holder);

class TKvHolderQueue : public TKvThreadQueueOf<TKvMessageHolder> {
 public:
  TKvHolderQueue() = default;
  // A holder already queued is not added again: writes "WARNING:
  // TKvHolderQueue.Push: Holder = %p, MsgNo = %d already in queue" and
  // returns the queued holder. Nil is refused.
  TKvMessageHolder* Push(TKvMessageHolder* holder);
  // The holder nearest to the most recently pushed one that holds a message
  // matching `message` (MatchesMessage); nil when none.
  TKvMessageHolder* FindByMessage(const TKvCustomMessage* message);

 protected:
  // Tests the class of each holder's Message, not of the holder.
  bool ItemIsOfClass(TKvMessageHolder* item, const TKvClassInfo& cls) override;
};

}  // namespace netmoor
