// The connection of media 7 and 8 over the network library, driven by the
// library's completions. Every step of its log-in road is pushed without
// waiting; the completion of one step pushes the next while FConnectionStep
// remembers where the road stands. Medium 7 is the call-back road: ask the
// lookup service for the public address, listen on the connection's port,
// accept the module's call-back, identify it, select the stack with its PID
// list and log in. A call-back is taken only while the listener is open and
// only from the expected module: its identify answer must carry the panel
// serial number of the settings or, when none is set, it must come from the
// module's address. When the settings name neither (the window's call-back
// page), the caller's address and the serial it identified with go to the
// host in the log-in question, and nothing with a credential is sent before
// the host's answer. The boot loader's call-back only from where the module
// called before. Medium 8 only asks a call-back server that the module call
// back, then closes itself.
//
// Its own client thread receives the library's notifications: it waits on
// its stop event, its poll timer, the listener's limit timer and posted
// messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "ostrel/api/connectioncn.h"
#include "ostrel/firmware/connection.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace netmoor {
class TKvCustomMessage;
class TKvPID0000_IdentifyMessage;
class TKvPID0005_CommandMessage;
}  // namespace netmoor

namespace ostrel {

// Result bytes of this connection beyond those of the medium-5 connection.
enum : uint8_t {
  cnxNotConnected = 141,
};

// Tags of the automatic call-back request's messages.
enum : int32_t {
  kCallBackTagOpen = 4096,
  kCallBackTagRequest = 4097,
  kCallBackTagClose = 4098,
  // A call-back refused (wrong peer or wrong module), or the listener closed
  // after its limit: the channel is dropped before anything else is sent.
  kCallBackTagReject = 4099,
  kCallBackTagListenEnd = 4100,
};

class TConnectionCNEx : public TConnectionCNExBase {
 public:
  // Loads the library and makes the manager; a missing library raises
  // platform::Exception. The creator starts the worker (Start()).
  TConnectionCNEx();
  ~TConnectionCNEx() override;

  const char* ClassName() const override { return "TConnectionCNEx"; }
  const char* ParentClassName() const override { return "TConnection"; }

  uint8_t Connect() override;
  uint8_t Reconnect() override { return resFailure; }
  uint8_t Login() override { return resFailure; }
  uint8_t SetBaudRate() override { return resSuccess; }
  uint8_t TxRx(TComBuffer* send, TComBuffer* receive, int32_t retries, int32_t timeoutMs, uint8_t exchangeType,
               uint8_t command) override;
  uint8_t TxRxSwitchBaud(TComBuffer*, TComBuffer*, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t) override {
    return resSuccess;
  }
  uint8_t TxRxRaw(TComBuffer* send, TComBuffer* receive) override;
  uint8_t SendRaw(TComBuffer*) override { return resSuccess; }
  uint8_t PassThrough(TComBuffer*, uint8_t, bool) override { return resSuccess; }
  uint8_t SendKeepAliveRequest() override { return resSuccess; }
  uint8_t Abort() override;
  uint8_t Disconnect() override;
  uint8_t CloseMedium() override { return Close(); }
  uint8_t PassThroughFrame(bool, uint8_t) override { return resSuccess; }

  // Unless closed already: step 14 and the closing chain.
  uint8_t Close();
  // The call-back road (medium 7), after the host's log-in answer.
  void GPRSCallBackLogin();
  // Asks the logged-in module to call back in its boot loader; step 10.
  uint32_t GPRSCallBack_LogoutToPrepareTCPUpgrade();
  // The automatic call-back request (medium 8): the push result of the
  // socket open.
  uint32_t AutomaticGPRSCallback();

  uint8_t ConnectionStep() const { return FConnectionStep.load(); }
  bool Identified() const { return FIdentified.load(); }
  // The result byte the road's last failed step wrote (0 while none failed).
  uint8_t RoadResult() const { return FRoadResult.load(); }
  // Set by every completion or event that ends a road step.
  platform::TEvent& DoneEvent() { return FDoneEvent; }

  // Handlers, set before the road starts, or through Hook while it runs
  // (each is called with a copy taken under the same lock).
  void Hook(const std::function<void(TConnectionCNEx&)>& set);
  std::function<void(TConnectionCNEx*, int32_t)> OnQueryDNSResult;
  std::function<void(TConnectionCNEx*, int32_t)> OnNotConnected;
  std::function<void(TConnectionCNEx*, int32_t)> OnLoginResult;
  std::function<void(TConnectionCNEx*, int32_t)> OnCallBackAccepted;
  std::function<void(TConnectionCNEx*, int32_t)> OnCallBackDone;
  std::function<void(TConnectionCNEx*, const TCommand72&, const platform::TMemoryStream*)> OnIdentified;
  // A caller of a call-back that names no module was identified: the host is
  // to be asked for the log-in, showing Caller (value 1).
  std::function<void(TConnectionCNEx*, int32_t)> OnCallerToConfirm;

  // A call-back that names neither the module's serial nor its address.
  bool OpenCallBack() const;
  // Waiting for the host's log-in answer about an identified caller.
  bool AwaitingLogIn() const { return FAwaitingLogIn.load(); }
  // The caller's address and the serial it identified with (empty while none).
  void Caller(std::string& address, std::string& serial);
  // The host's answer about the caller: the log-in goes on (on the client
  // thread), or the caller is dropped with no credential sent.
  void CallerConfirmed();
  void CallerRefused();

  // Longest wait for the re-log-in after a command with byte 3 = 0x33 (also
  // that command's answer time-out), ms.
  uint32_t ReloginTimeout = 180000;
  // Answer time-out of any other command, ms.
  uint32_t AnswerTimeout = 30000;
  // How long the listener waits for the module's call-back before it is
  // closed, ms.
  uint32_t CallBackTimeout = 180000;

 protected:
  // Job event 1: sends SendData (as a PID 0005 command once identified, as a
  // channel raw command before).
  uint8_t RunJob() override;

 private:
  class TClient;

  // Serializes and pushes; false when either failed (DoneEvent is then set).
  bool PushCommand(netmoor::TKvCustomMessage& message);
  std::unique_ptr<netmoor::TKvCustomMessage> PopMessage(uint32_t number, bool event);
  void SendCommand(platform::TMemoryStream& data);
  void SendRawCommand(platform::TMemoryStream& data);

  void Prepare_SelectStack();
  void Prepare_DNSRequestPublicAddress();
  void Prepare_ListenOnSocket();
  void Prepare_SwitchServerMode();
  void Prepare_GetSupportedPIDList();
  void Prepare_UpdateStackSupportedPIDList(platform::TMemoryStream& list);
  void Prepare_LoginV2();
  void Prepare_Logout();
  void Prepare_Disconnect();
  void Reject(const std::string& why);
  // The caller that identified itself with this record is the module: the
  // listener closes and the record is kept as the current command.
  void KeepCaller(const TCommand72& record);
  void ClosePair(int32_t tag);

  void OnPumpMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
  void OnProcessMessageCompleted(uint32_t number);
  void OnProcessLiveEvents(uint32_t number);
  void OnAccepted(netmoor::TKvCustomMessage& accept);
  void OnRawAnswer(platform::TMemoryStream& answer);
  void OnPID0000Identified(netmoor::TKvPID0000_IdentifyMessage& identify);
  void OnHeartBeat();
  void OnListenExpired();
  void FinishAnswer();
  uint8_t WaitForCommandAnswer(uint32_t ms);
  uint8_t Exchange(TComBuffer* send, TComBuffer* receive, bool expectAnswer, uint32_t waitMs);
  void SetRoadFailure(uint8_t result);
  void SetStep(uint8_t step) { FConnectionStep.store(step); }
  template <class F, class... A>
  void Raise(F TConnectionCNEx::*handler, A&&... args) {
    F f;
    {
      std::lock_guard<std::mutex> g(FHandlerLock);
      f = this->*handler;
    }
    if (f) f(this, std::forward<A>(args)...);
  }

  const TCNFunctions* FFunctions = nullptr;
  TCNFunctions FBound;
  std::shared_ptr<TLibraryWrapper> FLibrary;
  uint32_t FManagerID = 0;
  // Read by the client thread's handlers while the destructor clears it.
  std::atomic<bool> FManagerMade{false};
  std::unique_ptr<TClient> FClient;

  platform::TEvent FAnswerEvent{true, false};
  platform::TEvent FReloginEvent{true, false};
  platform::TEvent FDoneEvent{true, false};
  std::atomic<uint8_t> FConnectionStep{0};
  std::atomic<bool> FOverNK730{false};
  std::atomic<bool> FTearDownOnDisconnect{true};
  std::atomic<bool> FReloginPending{false};
  std::atomic<bool> FIdentified{false};
  std::atomic<uint8_t> FRoadResult{0};
  // The road's own identification is on its way (only its answer continues the road).
  std::atomic<bool> FRoadIdentifyPending{false};
  // Between a listen and an accepted (and checked) call-back.
  std::atomic<bool> FListening{false};
  std::atomic<bool> FAwaitingLogIn{false};
  std::atomic<bool> FCallerTaken{false};  // the host took the caller it was asked about

  std::mutex FHandlerLock;
  std::mutex FDataLock;
  bool FExpectAnswer = false;
  std::unique_ptr<platform::TMemoryStream> FSendData;
  platform::TMemoryStream FAnswerData;
  uint8_t FCommandResult = 0;  // failure byte of the last command's completion
  std::string FCallingPeer;    // address of the call-back being identified
  std::string FModulePeer;     // address of the module that passed the checks
  std::string FCallerSerial;   // the serial that module identified with
  std::unique_ptr<netmoor::TKvPID0005_CommandMessage> FHeartBeatCommand;
  uint32_t FHeartBeatNumber = 0;
  bool FHasHeartBeat = false;
};

// The local address the call-back listener binds: the dotted address in the
// environment variable KESTREL_CALLBACK_BIND_ADDRESS ("0.0.0.0" asks for
// every interface); without one, the address of the interface that carries
// the route out of the PC, or 127.0.0.1 when there is none.
std::string CallBackBindAddress();

// Registers TConnectionCNEx for media 7 and 8.
void RegisterNetworkConnectionEx();

}  // namespace ostrel
