// The panel manager: the thread that runs one connection. It takes requests
// by priority, turns them into packets through its protocol stack, sends them
// through its channel, waits for the answers on each request's own timer
// (never polling), retries, matches answers, cancels, and hands finished
// messages and unsolicited objects back through two queues; notifications
// leave through OnPostThreadMessage.
//
// Ownership: a message pushed belongs to the manager until it is popped from
// QueueReplies (messages still held when the manager goes are freed). The
// stack and the channel are given before the first request (SetStack,
// SetChannel) and owned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channels.h"
#include "netmoor/core/interfaced_thread.h"
#include "netmoor/core/message_holder.h"
#include "netmoor/core/thread_queue.h"
#include "netmoor/core/waitable_timer.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/stack/pid_protocol.h"
#include "netmoor/stack/stack_types.h"

namespace netmoor {

class TKvChannel_ModemMessage;
class TPID0002_Validate;
struct TPID0002_Header;

class TKvPanelManager : public TKvInterfacedThread, public IKvProtocolManager {
 public:
  using TPostEvent = std::function<void(TKvPanelManager& sender, uint32_t msg, int32_t value)>;

  TKvPanelManager();
  ~TKvPanelManager() override;

  // 0 when accepted; E_CN_INVALID_MESSAGE for nil. A request of a priority
  // above 3 is not dropped: it comes back at once with E_INVALIDARG.
  uint32_t Push(TKvCustomMessage* message);

  // Builds the stack of a stack type: the CorvaneNetwork frame stack (plain or
  // behind the NK730 module layer), the NK730 stacks, the
  // detection and central-station stacks, and those registered with
  // RegisterStackType (E_NOTIMPL for one not available); the old stack's
  // filter leaves the channel first. The selection gives the link kind.
  uint32_t CreateStack(uint32_t stackType, const TKvConfigSelectStackMessage* select = nullptr);
  // Any thread; a pass of the loop under way finishes with the old ones first.
  void SetStack(std::unique_ptr<TPIDXXXX_Protocol> stack);
  void SetChannel(std::unique_ptr<TKvChannel> channel);
  TPIDXXXX_Protocol* Stack() const { return FStack.get(); }
  TKvChannel* Channel() const { return FChannel.get(); }
  TPIDXXXX_Protocol_Config& Config() { return *FConfig; }

  TKvThreadQueue& QueueReplies() { return FQueueReplies; }
  TKvThreadQueue& QueueEvents() { return FQueueEvents; }

  // Ends the loop (at most 2500 ms).
  void Terminate();
  void WakeUpChannel() override;
  bool BusyProcessingMessage() const { return FBusy.load(); }

  TPostEvent OnPostThreadMessage;
  std::atomic<bool> PostTransmit{false};
  std::atomic<bool> PostReceive{false};
  uint32_t QueueLowRatio = 10;
  bool KeepSessionAlive = false;
  bool EnableMultiCommands = true;

  // Timer periods (ms), applied by the constructor; RestartTimers re-applies them.
  uint32_t SessionTimeOut = 90000;
  uint32_t HeartBeatTimeout = 20000;
  uint32_t DisconnectionTimeout = 2000;
  void RestartTimers();

 protected:
  void Execute() override;

 private:
  void DoPostThreadMessage(uint32_t msg, int32_t value);
  void SetBusy(bool value);
  TKvMessageHolder* GetNextMessage(TKvHolderQueue*& from);
  // A channel that paces its writes (inter-command delay on a modem line).
  bool PacedChannel() const;
  uint32_t HandleQueueRequest(TKvHolderQueue& queue);
  uint32_t HandleControlRequest();
  uint32_t HandleProcessRequest(TKvMessageHolder* holder);
  void DoMessageStarted(TKvMessageHolder* holder);
  uint32_t HandleStackRequest(TKvMessageHolder* holder);
  uint32_t HandleSendPacket(bool expectsReply, TKvMessageHolder* holder, TKvMemoryStream& bytes);
  // Arms the holder's timer with its message's retry time-out (an answer is awaited).
  void ArmReplyWait(TKvMessageHolder* holder);
  uint32_t HandleSendPacketRetry(TKvMessageHolder* holder);
  void HandleProcessingTimeout(TKvMessageHolder* holder);
  void HandleIncomingPacket();
  uint32_t HandleIncomingStackPacket(TKvMemoryStream& packet);
  uint32_t HandleIncomingStackResult(TKvMessageHolder* holder, uint32_t result);
  uint32_t HandleRequestCompleted(TKvMessageHolder* holder, uint32_t code);
  void HandleRequestPushResponse(TKvMessageHolder* holder);
  void HandleRequestCleanUp(TKvMessageHolder* holder);
  void HandleQueueCompleted();
  uint32_t HandleCancelRequest(TKvMessageHolder* holder);
  void CancelHolder(TKvMessageHolder* holder);
  void CancelAndFlush(TKvHolderQueue& queue);
  void HandleHeartBeat();
  void HandleSessionTimeout();
  void HandlePendingMessages();
  // A message finished without being sent (refused at Push).
  void CompleteAtOnce(TKvCustomMessage* message, uint32_t code);
  void RemoveFrom(TKvHolderQueue& queue, TKvMessageHolder* except, const platform::TGUID& guid);
  // Stack selection, settings and channel control.
  void InstallStack(std::unique_ptr<TPIDXXXX_Protocol> stack);
  void AssignStackEvents(TPIDXXXX_Protocol& stack);
  uint32_t HandleConfigSelectStack(TKvMessageHolder* holder);
  uint32_t HandleConfigManagerRequest(TKvMessageHolder* holder);
  uint32_t HandleChannelRequest(TKvMessageHolder* holder);
  uint32_t HandleChannelConnectMessage(TKvMessageHolder* holder);
  uint32_t HandleChannelDisconnectMessage(TKvMessageHolder* holder);
  uint32_t DoCreateChannel(TKvCustomMessage* connect);
  void AttachChannel(std::unique_ptr<TKvChannel> channel);
  void DestroyChannel();
  // Channel events come on the channel's thread; the loop runs them.
  void PostToManager(std::function<void()> work);
  void RunPosted();
  void OnChannelConnected(TKvChannel& channel);
  // The peer closed the connection: the loss is reported and the requests
  // that wait for an answer fail at once, as every later send does.
  void OnPeerClosed(TKvChannel& channel);
  void OnChannelConnectFailed(TKvChannel& channel, uint32_t code);
  uint32_t HandleModemRequest(TKvMessageHolder* holder, TKvChannel_ModemMessage* request);
  void OnModemAnswer(TKvChannel& channel, uint32_t code, const std::string& text);
  void OnModemNotification(TKvChannel& channel, uint32_t code);
  // The GSM modem prompts for the SMS text (true) or reports a message sent.
  void OnModemSMSEvent(TKvChannel& channel, bool readyForText);
  // Stack events: on the manager's thread, inside the stack's Prepare or Process.
  void AssignValidateEvents(TPID0002_Validate& validate);
  void OnStackMessageReceived(TKvCustomMessage* message);
  void OnStackMessageCompleted(TKvCustomMessage* message);
  void OnStackTaskBusy(TKvCustomMessage* message, uint32_t waitTime);
  void OnStackTaskReady(TKvCustomMessage* message);
  void OnStackSessionAdapter(TPID0002_Validate* validate, TKvCryptoAdapter* adapter);
  void OnStackLiveEventsKey(uint8_t encryptionType, const uint8_t* key, int32_t keyLength);
  void OnStackValidateTask(const char* event, const TPID0002_Header& header, TKvCustomMessage* message);
  void OnStackValidateTaskCompleted(uint16_t taskID, TKvCustomMessage* message);
  void OnStackValidateCurrentMessage(uint16_t taskID, TKvMessageHolder* holder);
  void HeartBeatStep(TKvMessageHolder* holder);
  TKvMessageHolder* ProcessingHolderOf(TKvCustomMessage* message);
  // Finished by an event of the stack (not through HandleRequestCompleted).
  void MoveToCompleted(TKvMessageHolder* holder);
  bool IsFinished(TKvMessageHolder* holder);
  // Device configuration requests; false when the request is none of them.
  bool HandleConfigurationRequest(TKvMessageHolder* holder, uint32_t& result);
  uint32_t HandleLoginRequest(TKvMessageHolder* holder);
  uint32_t HandleNK730Disconnect(TKvMessageHolder* holder);
  uint32_t HandleConfigureConnectionParams(TKvMessageHolder* holder, bool autoDetectModem);
  uint32_t HandleConfigureReporting(TKvMessageHolder* holder);

  TKvThreadQueue FQueueReplies;
  TKvThreadQueue FQueueEvents;
  TKvStreamQueue* FQueueChannelTX = nullptr;
  TKvStreamQueue* FQueueChannelRX = nullptr;
  TKvHolderQueue FQueueControl;
  TKvHolderQueue FQueueLow;
  TKvHolderQueue FQueueNormal;
  TKvHolderQueue FQueueHigh;
  TKvHolderQueue FQueueProcessing;
  TKvHolderQueue FQueueCompleted;
  uint32_t FQueueLowCounter = 0;
  TKvWaitableTimer FTimerHeartBeat;
  TKvWaitableTimer FTimerSession;
  TKvWaitableTimer FTimerPending;
  platform::TEvent FTerminateEvent{true, false};
  platform::TEvent FEventWakeUp{true, false};
  platform::TEvent FEventBusy{true, false};
  std::atomic<bool> FBusy{false};
  TKvMessageHolder* FCurrentMessage = nullptr;
  TKvMessageHolder* FControlHolder = nullptr;
  TKvMessageHolder* FConnectHolder = nullptr;  // a connect awaiting the channel's answer
  std::mutex FPostedLock;
  std::vector<std::function<void()>> FPosted;
  bool FServerMode = false;
  std::string FReplyAddress;  // server mode: the peer of the packet being sent
  uint16_t FReplyPort = 0;
  platform::TEvent FEventSendGate{true, false};  // never set: the pause of a paced line
  uint32_t FRetryCounter = 0;
  // Set when the peer of the channel closed its side (until the channel goes):
  // nothing can be written or answered any more.
  bool FPeerClosed = false;
  uint64_t FNextSendTick = 0;  // test-clock tick before which nothing is written
  std::mutex FSetupLock;  // the stack, the channel and their queues
  std::unique_ptr<TPIDXXXX_Protocol_Config> FConfig;
  std::unique_ptr<TPIDXXXX_Protocol> FStack;
  std::unique_ptr<TKvChannel> FChannel;
};

}  // namespace netmoor
