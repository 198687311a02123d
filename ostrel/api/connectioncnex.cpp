/*
 * Runs a connection in which the module calls back to the host. Methods push messages to the
 * network library's manager; the manager posts to a client thread, whose pump pops each completion
 * or event and pushes the next message. FConnectionStep carries the road from panel configuration,
 * stack choice, address query and listening through identification to the log-in at step 9, and
 * tells completions of the same class apart. Commands of other threads go through Exchange, which
 * waits for an event the client thread sets; FDataLock guards the data they share. Tagged messages
 * are sorted out before the road's own.
 */
#include "ostrel/api/connectioncnex.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/class_registry.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "ostrel/api/notifications.h"
#include "ostrel/firmware/hostwindow.h"
#include "ostrel/firmware/librarywrapper.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/sockets.h"
#include "platform/sysutils.h"

namespace ostrel {

using namespace netmoor;

namespace {

void Debug(const std::string& line) { platform::OutputDebugString(line); }

// Each new connection calls this, but the registration runs once in the process, even if two
// threads create their first connections together.
void RegisterMore() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterNetworkMessageClasses();
    RegisterClass(TKvPID0000_IPCallBackRequestMessage::StaticClass());
  });
}

bool Failed(const TKvCustomMessage& m) { return m.ResultCode() < 0; }

void ApplyDefaultRetry(TKvCustomMessage& m) {
  m.SetRetryTimeout(10000);
  m.SetRetryCountMax(3);
  m.SetRetryIncremental(true);
  m.SetWaitPushTimeout(10000);
}

// The writes go through a volatile pointer so that the compiler must keep them, although nothing
// reads the buffer afterwards. The pushed messages include the log-in with its password.
void WipeStream(platform::TMemoryStream& s) {
  if (s.Size() > 0) {
    volatile uint8_t* b = s.Memory();
    for (int64_t i = 0; i < s.Size(); ++i) b[i] = 0;
  }
}

// The identify command: 0x72, 35 zero bytes, 0x72.
void IdentifyFrame(platform::TMemoryStream& out) {
  uint8_t frame[TCommand72::Size] = {};
  frame[0] = TCommand72::Command;
  frame[TCommand72::Size - 1] = TCommand72::Command;
  out.Clear();
  out.WriteBuffer(frame, sizeof frame);
  out.SetPosition(0);
}

std::string SerialText(const TCommand72& c) {
  return platform::Format("%.2X%.2X%.2X%.2X", c[12], c[13], c[14], c[15]);
}

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because toupper is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Dotted decimal IPv4 text.
bool IsDottedAddress(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  for (;;) {
    size_t digits = 0;
    int value = 0;
    // A fourth digit is still taken, so that "1234" ends with digits at 4 and is refused below;
    // stopping there also keeps value far from overflowing.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (++parts == 4) return i == text.size();
    if (i >= text.size() || text[i] != '.') return false;
    ++i;
  }
}

// Posted to the client thread when the host has answered the log-in
// question about an identified caller (wParam the manager's id).
constexpr platform::UINT kCallerConfirmed = platform::WM_USER + 0x1C7;

// Used by Prepare_UpdateStackSupportedPIDList when the module answers with an empty list.
constexpr uint16_t kDefaultPIDs[] = {0x0000, 0x0001, 0x0002, 0x0005, 0x0007, 0x0008, 0x0009, 0x000A, 0x000F};

}  // namespace

// ---- the client thread ------------------------------------------------------------

class TConnectionCNEx::TClient : public platform::TThread {
 public:
  explicit TClient(TConnectionCNEx& owner) : FOwner(owner) {
    Debug("TCNEx_ClientThread.Create: " + std::to_string(ThreadID()));
  }
  platform::TEvent StopEvent{true, false};
  platform::TEvent ThreadEnded{true, false};
  // Set once the thread has its message queue. The constructor waits for it before it gives the
  // thread's id to the manager, since a message posted to a thread without a queue is lost.
  platform::TEvent Ready{true, false};
  platform::TWaitableTimer PollTimer{true};
  platform::TWaitableTimer ListenTimer{true};
  // Cleared by the destructor before the manager goes. From then on the thread still takes
  // messages off its queue but no longer calls the owner.
  std::atomic<bool> Dispatching{true};

 protected:
  void Execute() override {
    // The queue must exist before Ready is set, because the manager may post as soon as the
    // constructor goes on.
    platform::EnsureMessageQueue();
    PollTimer.Set(kPollDue);
    Ready.Set();
    while (!Terminated()) {
      // The order gives the priorities: with several objects signalled the lowest index is
      // reported, so a stop comes before the poll timer and the listen limit. An arriving posted
      // message ends the wait too and is handled together with the poll timer.
      platform::TWaitable* objects[] = {&StopEvent, &PollTimer, &ListenTimer};
      const uint32_t w =
          platform::MsgWaitForMultipleObjects(3, objects, false, platform::INFINITE, platform::QS_POSTMESSAGE);
      if (w == platform::WAIT_OBJECT_0) {
        PollTimer.Cancel();
        StopEvent.Reset();
        ThreadEnded.Set();
        break;
      }
      if (w == platform::WAIT_FAILED) break;
      try {
        if (w == platform::WAIT_OBJECT_0 + 2) {
          ListenTimer.Cancel();
          // Arming the timer anew clears its signalled state; cancelling alone would leave it
          // signalled, and the next wait would return at once.
          ListenTimer.Set(kNever);
          if (Dispatching.load()) FOwner.OnListenExpired();
          continue;
        }
        PollTimer.Cancel();
        platform::MSG m;
        // One message is handled for each wake-up. It is taken off the queue before the flags are
        // tested, so a message that comes during the tear-down is dropped and not left behind.
        if (platform::PeekMessage(&m, 0, 0, 0, platform::PM_REMOVE) && !Terminated() && Dispatching.load())
          FOwner.OnPumpMessage(m.message, m.wParam, m.lParam);
        platform::MSG next;
        // The wait wakes for newly posted messages and not for those a peek has already seen, so
        // the timer must bring the thread back for the rest of the queue: after 1 ms (10000 units
        // of 100 ns) if another message waits, after a second if none does.
        PollTimer.Set(platform::PeekMessage(&next, 0, 0, 0, platform::PM_NOREMOVE) ? -10000 : kPollDue);
      } catch (const std::exception& e) {
        Debug(std::string("TCNEx_ClientThread.Execute trapped exception: ") + e.what());
        // The exception may have come after the timer was cancelled; without arming it again,
        // messages already queued would wait for the next post.
        PollTimer.Set(kPollDue);
      }
    }
    Debug("TCNEx_ClientThread.Execute: End");
  }

 private:
  // Negative times are relative and count in units of 100 ns, so this is one second.
  static constexpr int64_t kPollDue = -10000000;
  // A disarmed timer stays unsignalled: a limit far away stands for none.
  static constexpr int64_t kNever = -int64_t(0x7FFFFFFF) * 10000;
  TConnectionCNEx& FOwner;
};

// ---- creation and destruction -----------------------------------------------------

TConnectionCNEx::TConnectionCNEx() {
  // The order matters: the message classes are registered and the library's functions bound first,
  // then the thread runs and has its queue, and only then is the manager made, since it gets the
  // thread's id to post to. If the manager cannot be made the object still exists, and PushCommand
  // and PopMessage fail through FManagerMade.
  RegisterMore();
  FConnectionType = ctNetwork;
  FFunctions = BindNetworkFunctions(FBound, FLibrary);
  FClient = std::make_unique<TClient>(*this);
  FClient->ListenTimer.Cancel();
  FClient->Start();
  FClient->Ready.WaitFor(platform::INFINITE);
  FManagerMade = FFunctions->Create(FClient->ThreadID(), &FManagerID) == 0;
  FConnectionStep = 0;
  Debug("TConnectionCNEx.Create: " + std::to_string(ThreadID()));
}

// Tears down in the reverse order: the pump stops calling this object, the manager is deleted
// while its functions are still bound, the thread is stopped and waited for, and the library is
// released last. The wait is needed because the thread holds a reference to this object. A command
// that was never sent is wiped before it is freed.
TConnectionCNEx::~TConnectionCNEx() {
  Debug("TConnectionCNEx.BeforeDestruction.Enter");
  if (FClient) FClient->Dispatching = false;
  if (FManagerMade) FFunctions->Delete(FManagerID);
  FManagerMade = false;
  Debug("TConnectionCNEx.BeforeDestruction: Terminating Message Pump...");
  if (FClient) {
    FClient->ThreadEnded.Reset();
    FClient->Terminate();
    FClient->StopEvent.Set();
    FClient->WaitFor();
    FClient.reset();
  }
  Debug("TConnectionCNEx.BeforeDestruction: Message Pump Terminated");
  {
    std::lock_guard<std::mutex> g(FDataLock);
    if (FSendData) WipeStream(*FSendData);
  }
  FLibrary.reset();
  Debug("TConnectionCNEx.BeforeDestruction.Leave");
}

// Picks the interface to listen on: a valid address from the environment first, then the local
// address of the route out, then the loopback address. A setting that is not an address is logged
// and passed over.
std::string CallBackBindAddress() {
  const char* v = std::getenv("KESTREL_CALLBACK_BIND_ADDRESS");
  if (v && IsDottedAddress(v)) return v;
  if (v && *v) Debug(std::string("CallBackBindAddress: not an address: ") + v);
  // The interface of the route out: a datagram socket "connected" to a
  // documentation address (nothing is sent) names its local address.
  platform::TBlockSocket probe(platform::TBlockSocket::Kind::Udp);
  std::string local;
  if (probe.Connect("192.0.2.1", "9")) local = probe.GetLocalSinIP();
  probe.CloseSocket();
  if (IsDottedAddress(local) && local != "0.0.0.0") return local;
  return "127.0.0.1";
}

// The handlers are changed with FHandlerLock held. The function passed in must not call Hook
// again, as a std::mutex cannot be locked twice by one thread.
void TConnectionCNEx::Hook(const std::function<void(TConnectionCNEx&)>& set) {
  std::lock_guard<std::mutex> g(FHandlerLock);
  set(*this);
}

void RegisterNetworkConnectionEx() {
  for (uint8_t medium : {mdNetworkCallback, mdNetworkListener})
    TConnectionManager::RegisterConnectionClass(medium, []() -> TConnection* {
      // An exception from the constructor ends here, and the caller of the factory sees a null
      // pointer instead.
      try {
        return new TConnectionCNEx();
      } catch (const std::exception& e) {
        Debug(std::string("TConnectionCNEx.Create: ") + e.what());
        return nullptr;
      }
    });
}

// ---- pushing, popping, sending ----------------------------------------------------------

bool TConnectionCNEx::PushCommand(TKvCustomMessage& message) {
  // The message is written to a stream and the stream is pushed, so the caller's message can be a
  // local variable and can be altered once this returns. True means that the push was accepted;
  // the outcome comes later through the client thread.
  Debug(platform::Format("TConnectionCNEx.PushCommand: MsgNo: %d, GUID: %s", static_cast<int32_t>(message.MsgNumber()),
                         message.GUIDStr().c_str()));
  platform::TMemoryStream stream;
  const bool ok = FManagerMade && MessageToStream(&message, &stream) == 0 && FFunctions->Push(FManagerID, &stream) == 0;
  WipeStream(stream);
  // No completion will follow a push that failed, so whoever waits for FDoneEvent is woken here.
  if (!ok) FDoneEvent.Set();
  return ok;
}

// Fetches a message by the number that was posted, from the events or from the completions, and
// rebuilds it from its stream. On any failure it has recorded cnrPop and woken the waiter before
// it returns null, so its callers have nothing left to do but return.
std::unique_ptr<TKvCustomMessage> TConnectionCNEx::PopMessage(uint32_t number, bool event) {
  const char* what = event ? "PopEvent" : "PopMessage";
  Debug(platform::Format("TConnectionCNEx.%s.Enter: MsgNo: %d", what, static_cast<int32_t>(number)));
  platform::TMemoryStream stream;
  std::unique_ptr<TKvCustomMessage> m;
  const bool ok = FManagerMade &&
                  (event ? FFunctions->Event(FManagerID, number, &stream) : FFunctions->Pop(FManagerID, number, &stream)) == 0 &&
                  MessageFromStream(m, &stream) == 0 && m;
  WipeStream(stream);
  if (!ok) {
    SetRoadFailure(cnrPop);
    FDoneEvent.Set();
    m.reset();
  } else {
    Debug(platform::Format("TConnectionCNEx.%s: MsgNo: %d, GUID: %s", what, static_cast<int32_t>(number),
                           m->GUIDStr().c_str()));
  }
  Debug(platform::Format("TConnectionCNEx.%s.Leave: MsgNo: %d", what, static_cast<int32_t>(number)));
  return m;
}

// Sends data as a PID0005 command, the way used once the module is identified. With an answer
// expected, both the acknowledgement and the module's own push are awaited; without one, at most
// the acknowledgement.
void TConnectionCNEx::SendCommand(platform::TMemoryStream& data) {
  TKvPID0005_CommandMessage m;
  ApplyDefaultRetry(m);
  bool expect;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    expect = FExpectAnswer;
  }
  if (expect)
    m.SetFlowOptions(FlowOpt(moExpectPush) | FlowOpt(moExpectAck));
  else
    m.SetFlowOptions(FIdentified.load() ? FlowOpt(moExpectAck) : 0);
  m.SetDestination(0);
  m.Data().CopyFrom(data, 0);
  PushCommand(m);
}

// The way used before the module is identified: the bytes go over the channel as they are, and
// there is no acknowledgement to wait for.
void TConnectionCNEx::SendRawCommand(platform::TMemoryStream& data) {
  TKvChannel_RawCommandMessage m;
  ApplyDefaultRetry(m);
  bool expect;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    expect = FExpectAnswer;
  }
  m.SetFlowOptions(expect ? FlowOpt(moExpectPush) : 0);
  m.Data().CopyFrom(data, 0);
  PushCommand(m);
}

uint8_t TConnectionCNEx::RunJob() {
  std::unique_ptr<platform::TMemoryStream> data;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    // Moving the data out under the lock means one command is sent once: a job that runs again
    // finds nothing and just signals that it is done.
    data = std::move(FSendData);
  }
  if (data) {
    if (FIdentified.load())
      SendCommand(*data);
    else
      SendRawCommand(*data);
    // Both ways of sending have copied the bytes into a message by now, so they can be wiped here.
    WipeStream(*data);
  }
  FDoneEvent.Set();
  return resSuccess;
}

void TConnectionCNEx::SetRoadFailure(uint8_t result) { FRoadResult.store(result); }

// ---- the road's steps -----------------------------------------------------------------------

void TConnectionCNEx::GPRSCallBackLogin() {
  // Starts the road at step 1. The completion of this message leads to Prepare_SelectStack (2),
  // the address query (4) and the listener; after an accepted and identified call-back follow the
  // server mode (5), the PID list (6), the stack again (7) and the log-in (8). Step 9 means logged
  // in.
  const uint8_t medium = FParameters.Medium;
  FOverNK730 = medium >= 1 && medium <= 4;
  FRoadResult = 0;
  TKvConfigPanelMessage m;
  m.SetQueueLowRatio(10);
  m.SetHeartBeatTimeout(22222);
  // Connect calls this from another thread than the one that handles completions, so the step is
  // set before the push; a completion that found step 0 would not move the road on.
  SetStep(1);
  PushCommand(m);
}

void TConnectionCNEx::Prepare_SelectStack() {
  TKvConfigSelectStack_V2_Message m;
  m.SetStackOverNK730(FOverNK730.load());
  m.SetStackType(csConfigSelectStack_CorvaneNetwork);
  m.SetMaxPacketSize(256);
  m.SetStreamingOptions(static_cast<TKvMessageStreamingOptions>(1u << csStreaming_Use_MSB_InSequence));
  PushCommand(m);
  // Setting the step after the push is enough here: this is called from OnProcessMessageCompleted,
  // and the next completion is handled on the same thread after that returns.
  SetStep(2);
}

// Asks for the address under which the module can reach this host. The answer is stored in
// FParameters.CallbackAddress, and the listener is opened after that.
void TConnectionCNEx::Prepare_DNSRequestPublicAddress() {
  TKvQueryDNSMessage m;
  m.SetTask(1);
  m.SetIPAddress(FParameters.ModuleAddress.Text.str());
  m.SetIPPort(FParameters.Port);
  std::string host;
  int32_t port = 0;
  // If no server is found the message goes out with the server it was made with.
  if (LookupServer(host, port)) {
    m.SetServerName(host);
    m.SetServerPort(port);
  }
  PushCommand(m);
  SetStep(4);
}

void TConnectionCNEx::Prepare_ListenOnSocket() {
  TKvChannel_ListenSocketMessage m;
  // The port of the connection (the host's call-back port).
  m.SetPort(FParameters.Port);
  m.SetUDP(false);
  m.SetEnableAccept(true);
  m.SetBindAddress(CallBackBindAddress());
  // The listening mark and the limit are in place before the push, so that a quick call-back finds
  // them. This runs again after a refused caller and after a disconnect in steps 10 and 13, and
  // the full limit starts anew each time. The factor turns milliseconds into units of 100 ns: 1000
  // ms becomes -10000000.
  FListening = true;
  if (FClient) FClient->ListenTimer.Set(-int64_t(CallBackTimeout) * 10000);
  PushCommand(m);
}

void TConnectionCNEx::Prepare_SwitchServerMode() {
  TKvChannel_SwitchServerMode m;
  m.SetServerMode(false);
  SetStep(5);
  PushCommand(m);
}

void TConnectionCNEx::Prepare_GetSupportedPIDList() {
  TKvPID0000_PIDListMessage m;
  ApplyDefaultRetry(m);
  SetStep(6);
  PushCommand(m);
}

// Sends the stack choice a second time, now with the PIDs the module supports, or with the nine
// defaults if its list is empty. The class is the same as in Prepare_SelectStack; step 7 is what
// makes its completion lead to the log-in and not to the address query.
void TConnectionCNEx::Prepare_UpdateStackSupportedPIDList(platform::TMemoryStream& list) {
  TKvConfigSelectStack_V2_Message m;
  m.SetStackOverNK730(FOverNK730.load());
  m.SetStackType(csConfigSelectStack_CorvaneNetwork);
  m.SetMaxPacketSize(256);
  m.SetStreamingOptions(static_cast<TKvMessageStreamingOptions>(1u << csStreaming_Use_MSB_InSequence));
  if (list.Size() > 0)
    m.PIDList().CopyFrom(list, 0);
  else
    for (uint16_t pid : kDefaultPIDs) m.PIDList().WriteWord(pid);
  PushCommand(m);
  SetStep(7);
}

void TConnectionCNEx::Prepare_LoginV2() {
  TKvPID0001_LoginV2Message m;
  ApplyDefaultRetry(m);
  std::string user = FParameters.LoginName.str();
  std::string password = FParameters.LoginPassword.str();
  m.SetLoginName(user);
  m.SetPassword(password);
  m.SetEncrypted(true);
  m.SetTimeout(60);
  m.SetEncryptionType(1);
  m.SetProfileID(1);
  PushCommand(m);
  // The push has already written the message to a stream, so the local copies and the message's
  // own password can be cleared without changing what is sent.
  WipeSecret(user);
  WipeSecret(password);
  m.SetPassword(std::string());
  SetStep(8);
}

// Second link of the closing chain: a completed cancel at step 10, 13 or 14 calls this, its
// completion calls Prepare_Disconnect, and the completed disconnect either ends at step 15 or
// opens the listener again.
void TConnectionCNEx::Prepare_Logout() {
  TKvPID0001_LogoutMessage m;
  ApplyDefaultRetry(m);
  PushCommand(m);
}

void TConnectionCNEx::Prepare_Disconnect() {
  TKvChannel_DisconnectMessage m;
  ApplyDefaultRetry(m);
  PushCommand(m);
}

// Both messages carry the tag, so their completions take the branch for that tag and do not start
// the closing chain of the road.
void TConnectionCNEx::ClosePair(int32_t tag) {
  TKvCancelAllMessage cancel;
  cancel.SetTag(tag);
  PushCommand(cancel);
  TKvChannel_DisconnectMessage disconnect;
  disconnect.SetTag(tag);
  PushCommand(disconnect);
}

// A call-back from a peer that is not the expected module: its channel is
// dropped before anything but the identify command was sent to it, and the
// listener takes the next call-back.
void TConnectionCNEx::Reject(const std::string& why) {
  Debug("TConnectionCNEx: call-back refused: " + why);
  // With the mark cleared, a raw answer that still arrives from this caller is no longer read as
  // an identification.
  FRoadIdentifyPending = false;
  FIdentified = false;
  TKvChannel_DisconnectMessage m;
  // The completion with this tag opens the listener again, provided FListening is still set.
  m.SetTag(kCallBackTagReject);
  PushCommand(m);
}

// Builds the 17-byte upgrade request from the identification record and sends it at step 10. The
// answer arrives as a PID0005 completion, which at this step starts the closing chain and makes
// the host listen for the module's next call. The value returned is 0 in any case and says nothing
// about the push.
uint32_t TConnectionCNEx::GPRSCallBack_LogoutToPrepareTCPUpgrade() {
  TCommand72 record;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    record.Assign(FCommand);
  }
  uint8_t frame[17];
  frame[0] = 0xA5;
  frame[1] = 0x11;
  frame[2] = 0x00;
  frame[3] = 0x30;
  for (int i = 0; i < 4; ++i) frame[4 + i] = record[static_cast<size_t>(12 + i)];
  frame[8] = record[6];
  frame[9] = record[7];
  frame[10] = record[25];
  frame[11] = record[26];
  frame[12] = 0xB9;
  frame[13] = 0x00;
  frame[14] = 0x78;
  frame[15] = record[27];
  uint8_t sum = 0;
  // The last byte is the sum of the 16 before it, modulo 256. With the record bytes at zero that
  // is A5 + 11 + 30 + B9 + 78 = 0x217, so the byte is 0x17.
  for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
  frame[16] = sum;
  platform::TMemoryStream data;
  data.WriteBuffer(frame, sizeof frame);
  data.SetPosition(0);
  {
    std::lock_guard<std::mutex> g(FDataLock);
    FExpectAnswer = true;
  }
  // The step before the push: the answer may come before the push returns.
  SetStep(10);
  SendCommand(data);
  return 0;
}

// Asks a module to call back, outside the numbered road. Of the three messages with the open tag,
// the socket's completion is the one acted on: it sends the address and port to call, and the
// answer to that, good or bad, closes the channel and ends at step 15. The value returned covers
// the push of the socket message alone.
uint32_t TConnectionCNEx::AutomaticGPRSCallback() {
  TKvConfigPanelMessage panel;
  panel.SetTag(kCallBackTagOpen);
  panel.SetQueueLowRatio(10);
  panel.SetHeartBeatTimeout(30000);
  PushCommand(panel);
  TKvConfigSelectStackMessage stack;
  stack.SetTag(kCallBackTagOpen);
  stack.SetStackOverNK730(false);
  stack.SetStackType(csConfigSelectStack_CorvaneNetwork);
  PushCommand(stack);
  TKvChannel_ConnectSocketMessage open;
  open.SetTag(kCallBackTagOpen);
  open.SetUDP(false);
  open.SetAddress(FParameters.SocketAddress.Text.str());
  open.SetPort(static_cast<int32_t>(FParameters.SocketPort));
  return PushCommand(open) ? 0u : static_cast<uint32_t>(platform::E_FAIL);
}

// ---- slots -------------------------------------------------------------------------------------

bool TConnectionCNEx::OpenCallBack() const {
  // True when neither a serial nor an address names the module. Such a caller cannot be checked
  // here, so the road asks the host before it logs in.
  return platform::Trim(FParameters.PanelSerial.str()).empty() &&
         platform::Trim(FParameters.ModuleAddress.Text.str()).empty();
}

void TConnectionCNEx::Caller(std::string& address, std::string& serial) {
  std::lock_guard<std::mutex> g(FDataLock);
  address = FModulePeer;
  serial = FCallerSerial;
}

void TConnectionCNEx::CallerConfirmed() {
  if (!FAwaitingLogIn.load() || !FClient) return;
  // The road goes on from the client thread, so the answer is posted there and not acted on here.
  // FAwaitingLogIn is cleared when the message is handled, and a second confirmation then has no
  // effect.
  platform::PostThreadMessage(FClient->ThreadID(), kCallerConfirmed, static_cast<platform::WPARAM>(FManagerID), 0);
}

void TConnectionCNEx::CallerRefused() {
  // The exchange lets one answer count: a refusal after the confirmation was handled does nothing,
  // and a confirmation handled after a refusal finds the mark cleared.
  if (!FAwaitingLogIn.exchange(false)) return;
  Reject("the host refused the caller");
}

// Does not wait for the module. It gives success when the road already stands at step 9 or 11;
// otherwise it starts the road or tells the host and returns cnxNotConnected, and the outcome
// comes through the handlers.
uint8_t TConnectionCNEx::Connect() {
  const uint8_t step = FConnectionStep.load();
  if (step == 9 || step == 11) {
    // Disconnect leaves the connection standing while this is false.
    FTearDownOnDisconnect = false;
    return resSuccess;
  }
  // A call-back that names no module: the host is asked for the log-in once
  // the caller is known, so the road starts now without it.
  if (OpenCallBack()) {
    // Starting at step 0 alone keeps a repeated Connect from beginning a second road while the
    // first one is under way.
    if (step == 0) GPRSCallBackLogin();
    FReloginPending = false;
    return cnxNotConnected;
  }
  Raise(&TConnectionCNEx::OnNotConnected, 0);
  FReloginPending = false;
  return cnxNotConnected;
}

uint8_t TConnectionCNEx::Abort() {
  TKvCancelAllMessage cancel;
  PushCommand(cancel);
  TKvChannel_DisconnectMessage disconnect;
  PushCommand(disconnect);
  return resSuccess;
}

uint8_t TConnectionCNEx::Disconnect() {
  if (!FTearDownOnDisconnect.load()) return resSuccess;
  TKvCancelAllMessage cancel;
  PushCommand(cancel);
  if (FOverNK730.load()) {
    TKvNK730_DisconnectMessage nk;
    PushCommand(nk);
  }
  TKvChannel_DisconnectMessage disconnect;
  PushCommand(disconnect);
  return resSuccess;
}

uint8_t TConnectionCNEx::Close() {
  if (FConnectionStep.load() == 15) return resSuccess;
  // The step must be set before the cancel is pushed: its completion looks at the step, and 14 is
  // what leads through log-out and disconnect to step 15, where this method has nothing more to
  // do.
  SetStep(14);
  TKvCancelAllMessage cancel;
  PushCommand(cancel);
  return resSuccess;
}

// The order of the objects decides when several are set: an answer that came together with a stop
// is still returned as an answer.
uint8_t TConnectionCNEx::WaitForCommandAnswer(uint32_t ms) {
  platform::TWaitable* objects[] = {&FAnswerEvent, &FStopEvent, &FStopping.Event()};
  const uint32_t w = platform::WaitForMultipleObjects(3, objects, false, ms);
  if (w == platform::WAIT_OBJECT_0) return resSuccess;
  if (w == platform::WAIT_TIMEOUT) return cnrTimeout;
  if (w == platform::WAIT_OBJECT_0 + 1 || w == platform::WAIT_OBJECT_0 + 2) return resStopped;
  return 3;
}

// Hands the command to the connection thread and waits for its answer: 2
// with the answer, the completion's failure byte, 4 on time-out, 6 on a stop.
uint8_t TConnectionCNEx::Exchange(TComBuffer* send, TComBuffer* receive, bool expectAnswer, uint32_t waitMs) {
  {
    // The command, the cleared result and the expected answer are set in one go under the lock,
    // since the client thread writes the result and the answer under the same lock.
    std::lock_guard<std::mutex> g(FDataLock);
    FCommandResult = 0;
    FSendData = std::make_unique<platform::TMemoryStream>();
    if (send) FSendData->CopyFrom(*send, 0);
    FExpectAnswer = expectAnswer;
  }
  if (receive) receive->Clear();
  // Must come before the job runs: a signal left by an earlier command would end the wait too
  // soon, and a reset after the push could lose a quick answer.
  FAnswerEvent.Reset();
  {
    // The scope ends the job call before the long wait below, so the wait is for the answer and
    // not for the job itself.
    TJobCall call(*this);
    if (!call.Entered()) return call.Status();
    const uint8_t r = call.Run();
    if (r != resSuccess) return r;
  }
  uint8_t result = WaitForCommandAnswer(waitMs);
  if (result == resSuccess) {
    Debug("TConnectionCNEx.TxRx. WaitForCommandAnswer SIGNALED - NO TIMEOUT");
    std::lock_guard<std::mutex> g(FDataLock);
    // A failed command gives its failure byte, not an empty success.
    if (FCommandResult != 0) result = FCommandResult;
    if (receive && result == resSuccess) {
      receive->CopyFrom(FAnswerData, 0);
      receive->SetPosition(0);
    }
  }
  FAnswerEvent.Reset();
  return result;
}

uint8_t TConnectionCNEx::TxRx(TComBuffer* send, TComBuffer* receive, int32_t, int32_t, uint8_t exchangeType,
                              uint8_t command) {
  // Byte 3 is read below, so a shorter command is turned away with 0.
  if (!send || send->Size() < 4) return 0;
  const bool relogin = send->Memory()[3] == 0x33;
  // Has to be read before Exchange, which clears the receive buffer.
  const int64_t fixedSize = receive ? receive->Size() : -1;  // the size a fixed answer has
  uint8_t result = Exchange(send, receive, receive != nullptr, relogin ? ReloginTimeout : AnswerTimeout);
  // An answer that does not meet this kind's rule (as on the line) is none.
  if (result == resSuccess && receive && !TakeReply(*receive, exchangeType, command, fixedSize)) {
    Debug(platform::Format("TConnectionCNEx.TxRx: no answer to command 0x%.2X (%d bytes came)", command,
                           static_cast<int32_t>(receive->Size())));
    result = resFailure;
  }
  if (relogin) {
    // A command with 0x33 at byte 3 makes the connection log in again, whatever the exchange gave.
    // Step 13 and the pending mark are set first; the completed cancel then runs the closing
    // chain, the module calls back, and the log-in that succeeds sets FReloginEvent. A time-out or
    // a stop in this wait does not change the result of the command.
    SetStep(13);
    FReloginPending = true;
    TKvCancelAllMessage cancel;
    PushCommand(cancel);
    platform::TWaitable* objects[] = {&FReloginEvent, &FStopEvent, &FStopping.Event()};
    platform::WaitForMultipleObjects(3, objects, false, ReloginTimeout);
    FReloginEvent.Reset();
  }
  return result;
}

// Expects an answer even without a receive buffer, and applies no rule to what comes back.
uint8_t TConnectionCNEx::TxRxRaw(TComBuffer* send, TComBuffer* receive) { return Exchange(send, receive, true, 60000); }

// ---- the client thread's dispatch --------------------------------------------------------------

void TConnectionCNEx::OnPumpMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) {
  // wParam holds the manager's id and lParam the number of the message to fetch. Posts for another
  // manager are dropped.
  if (static_cast<uint32_t>(wParam) != FManagerID) return;
  const uint32_t n = static_cast<uint32_t>(lParam);
  switch (msg) {
    case kCallerConfirmed:
      if (FAwaitingLogIn.exchange(false)) {
        // Lets OnPID0000Identified go on if the same caller identifies itself again; without it
        // the host would be asked a second time.
        FCallerTaken = true;
        TCommand72 record;
        {
          std::lock_guard<platform::TCriticalSection> g(FLock);
          record.Assign(FCommand);
        }
        Raise(&TConnectionCNEx::OnIdentified, record, nullptr);
        Prepare_SwitchServerMode();
        FDoneEvent.Set();
      }
      break;
    case WM_CN_MANAGER_MSG_COMPLETED: OnProcessMessageCompleted(n); break;
    case WM_CN_MANAGER_LIVE_EVENT: OnProcessLiveEvents(n); break;
    case WM_CN_MANAGER_HEART_BEAT: OnHeartBeat(); break;
    default: break;
  }
}

void TConnectionCNEx::OnHeartBeat() {
  const uint8_t step = FConnectionStep.load();
  Debug("HEART BEAT REQUEST: ConnectionStep = " + std::to_string(step));
  // The heart-beat command goes out only while logged in; at other steps it would mix with the
  // road's own messages.
  if (step != 9) return;
  std::lock_guard<std::mutex> g(FDataLock);
  if (FHeartBeatCommand) {
    platform::TMemoryStream stream;
    // The same message object is pushed at each beat. Its completion is told from an ordinary
    // command's by the number kept in FHeartBeatNumber.
    if (!(FManagerMade && MessageToStream(FHeartBeatCommand.get(), &stream) == 0 &&
          FFunctions->Push(FManagerID, &stream) == 0))
      FDoneEvent.Set();
  }
}

void TConnectionCNEx::OnListenExpired() {
  // The timer may fire just after a caller was taken; the mark is cleared by then, and the
  // connection is left alone.
  if (!FListening.exchange(false)) return;
  Debug("TConnectionCNEx: no call-back within the limit, listener closed");
  SetRoadFailure(cnrSocketOpen);
  TKvCancelAllMessage cancel;
  // Completions with this tag are ignored, so closing the listener does not start the log-out
  // chain.
  cancel.SetTag(kCallBackTagListenEnd);
  PushCommand(cancel);
  TKvChannel_DisconnectMessage disconnect;
  disconnect.SetTag(kCallBackTagListenEnd);
  PushCommand(disconnect);
  Raise(&TConnectionCNEx::OnLoginResult, static_cast<int32_t>(platform::E_FAIL));
  FDoneEvent.Set();
}

// The answer data or the failure byte must be stored before this is called, because Exchange reads
// them as soon as it wakes.
void TConnectionCNEx::FinishAnswer() {
  FAnswerEvent.Set();
  FDoneEvent.Set();
}

// Decides whether a caller may go on. At step 10 it must come from the address of the module that
// was identified before. With an address but no serial named, the address must match. With a
// serial named, the check waits for the identification, and a caller nobody named is left to the
// host.
void TConnectionCNEx::OnAccepted(TKvCustomMessage& m) {
  if (Failed(m)) {
    SetRoadFailure(cnrSocketOpen);
    Debug("Failed to accept incoming socket connection");
    FDoneEvent.Set();
    return;
  }
  auto* accept = dynamic_cast<TKvChannel_ConnectSocketMessage*>(&m);
  const std::string peer = accept ? accept->Address() : std::string();
  const uint8_t step = FConnectionStep.load();
  if (!FListening.load() && step != 10) {
    Reject("no call-back expected now");
    return;
  }
  std::string modulePeer;
  {
    std::lock_guard<std::mutex> g(FDataLock);
    modulePeer = FModulePeer;
  }
  if (step == 10) {
    // The module calls back in its boot loader: from where it called before.
    if (modulePeer.empty() || peer != modulePeer) {
      Reject("peer " + peer + " is not the module at " + modulePeer);
      return;
    }
  } else if (FParameters.PanelSerial.str().empty() && !OpenCallBack()) {
    // No serial to check: only the module's own address may call back.
    const std::string expected = FParameters.ModuleAddress.Text.str();
    if (peer != expected) {
      Reject("peer " + peer + " is not the module's address " + expected);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> g(FDataLock);
    // Kept apart from FModulePeer until the identification is accepted, so that a caller who is
    // refused does not replace the known module.
    FCallingPeer = peer;
  }
  if (step != 10) FCallerTaken = false;  // a new caller: not taken by the host yet
  Debug("Accepted incoming socket connection");
  // RunJob sends over the raw channel until this caller has identified itself.
  FIdentified = false;
  if (step == 10) {
    // The awaited call at step 10 ends the listening and gets no identify command; step 11 counts
    // as connected in Connect.
    FListening = false;
    if (FClient) FClient->ListenTimer.Cancel();
    SetStep(11);
    Raise(&TConnectionCNEx::OnCallBackAccepted, m.ResultCode());
  } else {
    platform::TMemoryStream frame;
    IdentifyFrame(frame);
    {
      std::lock_guard<std::mutex> g(FDataLock);
      FExpectAnswer = true;
      FCommandResult = 0;
    }
    // Marks the next raw answer as the road's own, so that it goes to OnRawAnswer and not to a
    // thread waiting in Exchange.
    FRoadIdentifyPending = true;
    SendRawCommand(frame);
  }
  FDoneEvent.Set();
}

// The answer of the road's own identify command: the module is checked
// before anything else (the log-in) is sent to it.
void TConnectionCNEx::OnRawAnswer(platform::TMemoryStream& answer) {
  // Bytes 2 to 35 are copied below, so at least 36 must be there. A raw command that failed comes
  // in as an empty answer and is refused here as well.
  if (answer.Size() < 36 || answer.Memory()[0] != TCommand72::Command) {
    Reject("no identification answer");
    return;
  }
  TCommand72 record;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    record.Assign(FCommand);
  }
  // The record keeps its first two bytes and takes the answer's from 2 on, into a copy: FCommand
  // stays as it was if the serial turns out wrong.
  for (size_t i = 2; i < 36; ++i) record[i] = answer.Memory()[i];
  const std::string wanted = FParameters.PanelSerial.str();
  if (!wanted.empty() && !SameText(wanted, SerialText(record))) {
    Reject("module " + SerialText(record) + " is not the expected " + wanted);
    return;
  }
  // From here the caller counts as the module: the listening ends, and its address is the one a
  // call at step 10 must come from.
  KeepCaller(record);
  Debug("Msg = 0 Product identification SUCCEEDED (RAW)");
  if (OpenCallBack()) {
    // Nobody named the module: the host sees who called before the road
    // sends anything more (the log-in is the request with the credential).
    FAwaitingLogIn = true;
    // The mark is set before the handler is raised, since CallerConfirmed returns without effect
    // while it is clear and the host may answer from within the handler.
    Raise(&TConnectionCNEx::OnCallerToConfirm, 1);
    FDoneEvent.Set();
    return;
  }
  Raise(&TConnectionCNEx::OnIdentified, record, nullptr);
  Prepare_SwitchServerMode();
  FDoneEvent.Set();
}

// The two locks are taken one after the other and not nested, so this sets no order between them
// that other code would have to follow.
void TConnectionCNEx::KeepCaller(const TCommand72& record) {
  FListening = false;
  if (FClient) FClient->ListenTimer.Cancel();
  {
    std::lock_guard<std::mutex> g(FDataLock);
    FModulePeer = FCallingPeer;
    FCallerSerial = SerialText(record);
  }
  std::lock_guard<platform::TCriticalSection> g(FLock);
  FCommand.Assign(record);
}

// Reached both from a live event and from a completed message. The record is filled in a copy and
// checked before FCommand changes, with the same serial test as in OnRawAnswer.
void TConnectionCNEx::OnPID0000Identified(TKvPID0000_IdentifyMessage& id) {
  if (Failed(id)) {
    Debug(platform::Format("Msg = %d Product identification FAILED (PID0000) with result code = %0.8x ",
                           static_cast<int32_t>(id.MsgNumber()), static_cast<uint32_t>(id.ResultCode())));
    FDoneEvent.Set();
    return;
  }
  TCommand72 record;
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    record.Assign(FCommand);
  }
  FillIdentifyRecord(record, id);
  const std::string wanted = FParameters.PanelSerial.str();
  if (!wanted.empty() && !SameText(wanted, SerialText(record))) {
    Reject("module " + SerialText(record) + " is not the expected " + wanted);
    return;
  }
  // A caller nobody named goes on only once the host has taken it, however
  // it identified itself.
  if (OpenCallBack() && !FCallerTaken.load()) {
    // The host has been asked and has not answered yet; a repeated identification does not ask
    // again.
    if (FAwaitingLogIn.load()) return;
    KeepCaller(record);
    FAwaitingLogIn = true;
    Raise(&TConnectionCNEx::OnCallerToConfirm, 1);
    FDoneEvent.Set();
    return;
  }
  {
    std::lock_guard<platform::TCriticalSection> g(FLock);
    FCommand.Assign(record);
  }
  FIdentified = true;
  Debug(platform::Format("Msg = %d Product identification SUCCEEDED (PID0000)", static_cast<int32_t>(id.MsgNumber())));
  // At step 13 the connection is logging in again, so the host is not told of the module a second
  // time.
  if (FConnectionStep.load() != 13) {
    platform::TMemoryStream extra;
    extra.CopyFrom(const_cast<TKvPID0000_IdentifyMessage&>(id).Descriptor().ExtraData(), 0);
    extra.SetPosition(0);
    Raise(&TConnectionCNEx::OnIdentified, record, &extra);
    // Taken after the handlers were raised, because a handler that calls Caller needs the same
    // lock.
    std::lock_guard<std::mutex> g(FDataLock);
    // Made at the first identification and kept, so its number stays the same for the whole life
    // of the connection.
    if (!FHeartBeatCommand) {
      FHeartBeatCommand = std::make_unique<TKvPID0005_CommandMessage>();
      platform::TMemoryStream frame;
      IdentifyFrame(frame);
      FHeartBeatCommand->Data().CopyFrom(frame, 0);
      FHeartBeatCommand->SetFlowOptions(FlowOpt(moExpectPush) | FlowOpt(moExpectAck));
      FHeartBeatCommand->SetDestination(0);
      ApplyDefaultRetry(*FHeartBeatCommand);
      FHeartBeatNumber = FHeartBeatCommand->MsgNumber();
      FHasHeartBeat = true;
    }
  }
  Prepare_SwitchServerMode();
  FDoneEvent.Set();
}

void TConnectionCNEx::OnProcessLiveEvents(uint32_t number) {
  std::unique_ptr<TKvCustomMessage> m;
  try {
    m = PopMessage(number, true);
    // PopMessage has already recorded the failure and woken the waiter.
    if (!m) return;
    if (dynamic_cast<TKvChannel_AcceptIncomingSocketConnectionMessage*>(m.get())) {
      OnAccepted(*m);
    } else if (auto* id = dynamic_cast<TKvPID0000_IdentifyMessage*>(m.get())) {
      OnPID0000Identified(*id);
    } else {
      Debug(std::string("UNKNOWN LIVE EVENT RECEVED - ") + m->GetClassName());
    }
  } catch (const std::exception& e) {
    Debug(std::string("TConnectionCNEx.OnProcessLiveEvents trapped exception: ") + e.what());
  }
}

// Moves the road on. A tag is looked at first, because tagged messages use the same classes as the
// road and would otherwise advance it; after that the class and the step decide what is pushed
// next.
void TConnectionCNEx::OnProcessMessageCompleted(uint32_t number) {
  std::unique_ptr<TKvCustomMessage> m;
  try {
    m = PopMessage(number, false);
  } catch (const std::exception& e) {
    Debug(std::string("TConnectionCNEx.OnProcessMessageCompleted trapped exception: ") + e.what());
  }
  if (!m) return;
  try {
    const bool failed = Failed(*m);
    const int32_t code = m->ResultCode();
    // The step is read once. In the stack branch below, the first line may move FConnectionStep
    // from 2 to 4, and the second still compares the value read here.
    const uint8_t step = FConnectionStep.load();
    const int32_t tag = m->Tag();
    // ---- the automatic call-back request ----
    if (tag == kCallBackTagOpen) {
      // The panel and stack messages with this tag need no follow-up; the socket's outcome
      // decides.
      if (!dynamic_cast<TKvChannel_ConnectSocketMessage*>(m.get())) return;
      if (failed) {
        ClosePair(kCallBackTagClose);
        Debug("TConnectionCNEx.Socket open failed " + std::to_string(static_cast<uint32_t>(code)));
        return;
      }
      TKvPID0000_IPCallBackRequestMessage request;
      request.SetIPAddress(FParameters.CallbackAddress.Text.str());
      request.SetIPPort(FParameters.CallbackPort);
      request.SetRetryCountMax(0);
      request.SetTag(kCallBackTagRequest);
      PushCommand(request);
      return;
    }
    if (tag == kCallBackTagRequest) {
      ClosePair(kCallBackTagClose);
      return;
    }
    if (tag == kCallBackTagClose) {
      // The cancel pushed by ClosePair completes with the same tag and is passed over; the
      // disconnect is what ends the request.
      if (!dynamic_cast<TKvChannel_DisconnectMessage*>(m.get())) return;
      SetStep(15);
      Raise(&TConnectionCNEx::OnCallBackDone, 0);
      if (OnDone) OnDone(this);
      return;
    }
    if (tag == kCallBackTagReject) {
      // The refused peer is gone: listen for the expected module again.
      if (dynamic_cast<TKvChannel_DisconnectMessage*>(m.get()) && FListening.load()) Prepare_ListenOnSocket();
      return;
    }
    if (tag == kCallBackTagListenEnd) return;
    // ---- the road, by class ----
    if (dynamic_cast<TKvCancelAllMessage*>(m.get())) {
      // Starts the closing chain at steps 10, 13 and 14. At other steps, as after Abort, a
      // completed cancel has no follow-up.
      if (failed)
        Debug("Cancel All Command FAILED");
      else if (step == 10 || step == 13 || step == 14)
        Prepare_Logout();
    } else if (dynamic_cast<TKvBroadcastMessage*>(m.get())) {
      if (const platform::HWND host = HostWindow())
        platform::PostMessage(host, WM_IP_MODULE_LOCATE_COMPLETED,
                              failed ? static_cast<platform::WPARAM>(platform::E_FAIL) : 0, 0);
    } else if (dynamic_cast<TKvConfigPanelMessage*>(m.get())) {
      if (!failed && step == 1) Prepare_SelectStack();
    } else if (dynamic_cast<TKvConfigSelectStack_V2_Message*>(m.get())) {
      if (!failed && step == 2) Prepare_DNSRequestPublicAddress();
      if (!failed && step == 7) Prepare_LoginV2();
    } else if (auto* dns = dynamic_cast<TKvQueryDNSMessage*>(m.get())) {
      if (!failed) {
        // The public address is kept for the call-back request before the listener opens. The
        // handler is raised with the code whether the query succeeded or not.
        FParameters.CallbackAddress.Text = dns->IPAddress();
        Prepare_ListenOnSocket();
      } else {
        SetRoadFailure(cnrLookup);
      }
      Raise(&TConnectionCNEx::OnQueryDNSResult, code);
      FDoneEvent.Set();
    } else if (dynamic_cast<TKvChannel_ListenSocketMessage*>(m.get())) {
      if (failed) {
        FListening = false;
        if (FClient) FClient->ListenTimer.Cancel();
        SetRoadFailure(cnrSocketOpen);
        FDoneEvent.Set();
      }
    } else if (auto* id = dynamic_cast<TKvPID0000_IdentifyMessage*>(m.get())) {
      OnPID0000Identified(*id);
    } else if (dynamic_cast<TKvChannel_SwitchServerMode*>(m.get())) {
      if (failed)
        SetRoadFailure(cnrSocketOpen);
      else
        Prepare_GetSupportedPIDList();
      FDoneEvent.Set();
    } else if (auto* list = dynamic_cast<TKvPID0000_PIDListMessage*>(m.get())) {
      if (!failed) {
        platform::TMemoryStream pids;
        pids.CopyFrom(list->PIDList(), 0);
        Prepare_UpdateStackSupportedPIDList(pids);
      }
      FDoneEvent.Set();
    } else if (dynamic_cast<TKvPID0001_LoginV2Message*>(m.get())) {
      if (!failed) {
        SetStep(9);
        Debug(platform::Format("Msg = %d Login SUCCEEDED", static_cast<int32_t>(number)));
      } else {
        SetRoadFailure(cnrLogin);
      }
      // During a second log-in the host's handler is not raised; TxRx is waiting for FReloginEvent
      // instead.
      if (!FReloginPending.load()) {
        Raise(&TConnectionCNEx::OnLoginResult, code);
      } else if (!failed) {
        FReloginEvent.Set();
        FReloginPending = false;
      }
      FDoneEvent.Set();
    } else if (dynamic_cast<TKvChannel_ConnectSocketMessage*>(m.get())) {
      if (failed) {
        SetRoadFailure(cnrSocketOpen);
        FDoneEvent.Set();
      }
    } else if (dynamic_cast<TKvChannel_DisconnectMessage*>(m.get())) {
      if (failed) SetRoadFailure(cnrSocketClose);
      // One message ends two kinds of closing: at step 14 the connection is finished, while at 10
      // and 13 the module is expected to call again.
      if (step == 14) {
        SetStep(15);
      } else if (step == 10 || step == 13) {
        Prepare_ListenOnSocket();
      }
    } else if (auto* raw = dynamic_cast<TKvChannel_RawCommandMessage*>(m.get())) {
      platform::TMemoryStream answer;
      {
        std::lock_guard<std::mutex> g(FDataLock);
        FAnswerData.Clear();
        if (failed) {
          FCommandResult = cnrChannelRaw;
          Debug("Failed RAW CHANNEL Command");
        } else {
          FAnswerData.CopyFrom(raw->Data(), 0);
          // A second copy for OnRawAnswer, which must run without FDataLock because KeepCaller
          // takes that lock itself.
          answer.CopyFrom(raw->Data(), 0);
        }
      }
      if (FRoadIdentifyPending.exchange(false)) {
        OnRawAnswer(answer);
      } else {
        FinishAnswer();
      }
    } else if (dynamic_cast<TKvNK730_ConnectMessage*>(m.get())) {
      if (failed) {
        const uint32_t c = static_cast<uint32_t>(code);
        if (c == E_CN_NK730_UNSUPPORTED_REQUEST) {
          SetRoadFailure(cnrLoginV2Wanted);
          FUseLoginV2 = 1;
        } else if (c == E_NK730_BAD_PASSWORD) {
          SetRoadFailure(cnrBadPassword);
        } else {
          SetRoadFailure(cnrNK730Connect);
        }
      }
      FDoneEvent.Set();
    } else if (dynamic_cast<TKvNK730_DisconnectMessage*>(m.get())) {
      TKvChannel_DisconnectMessage d;
      PushCommand(d);
    } else if (auto* nkraw = dynamic_cast<TKvNK730_RawCommandMessage*>(m.get())) {
      std::lock_guard<std::mutex> g(FDataLock);
      FAnswerData.Clear();
      if (failed)
        FCommandResult = cnrNK730Raw;
      else
        FAnswerData.CopyFrom(nkraw->Data(), 0);
      FDoneEvent.Set();
    } else if (dynamic_cast<TKvPID0001_LogoutMessage*>(m.get())) {
      if (failed) {
        SetRoadFailure(cnrLogout);
        FDoneEvent.Set();
      }
      // The channel is closed even if the log-out failed, so the closing chain does not stop here.
      Prepare_Disconnect();
    } else if (dynamic_cast<TKvPID0001_LoginMessage*>(m.get())) {
      if (failed) SetRoadFailure(cnrLogin);
      FDoneEvent.Set();
    } else if (auto* boot = dynamic_cast<TKvPID0005_CommandMessage*>(m.get())) {
      bool heartBeat;
      bool answered = false;
      {
        std::lock_guard<std::mutex> g(FDataLock);
        // A heart-beat's answer must not wake Exchange or be taken for the command it waits for,
        // so it is recognised by its number.
        heartBeat = FHasHeartBeat && boot->MsgNumber() == FHeartBeatNumber;
        answered = !failed || static_cast<uint32_t>(code) == E_PID0005_INVALID_LENGTH;
        FAnswerData.Clear();
        Debug(platform::Format("BOOTLOADER ANSWER RCVD, Msg no = %d RESULT CODE = %0.8x , FConnectionStep = ",
                               static_cast<int32_t>(boot->MsgNumber()), static_cast<uint32_t>(code)) +
              std::to_string(step));
        // An invalid length still counts as an answer: its data is kept, and at step 10 it moves
        // the upgrade on as a success does.
        if (!failed || static_cast<uint32_t>(code) == E_PID0005_INVALID_LENGTH) {
          if (!heartBeat) FAnswerData.CopyFrom(boot->Data(), 0);
        } else if (!heartBeat) {
          FCommandResult = cnrChannelRaw;
        }
      }
      // Called with FDataLock released, since the woken Exchange takes that lock to read the
      // answer.
      if (!heartBeat) FinishAnswer();
      // The boot loader took the upgrade request: the road logs out, closes
      // and listens again for the boot loader's call-back (the closing chain).
      if (!heartBeat && answered && step == 10) {
        TKvCancelAllMessage cancel;
        PushCommand(cancel);
      }
    } else if (dynamic_cast<TKvBatchMessage*>(m.get())) {
      // Without a host window there is nobody to tell, and the outcome is dropped.
      if (const platform::HWND host = HostWindow())
        platform::PostMessage(host, failed ? WM_MODULE_LIST_RETREIVAL_FAILURE : WM_MODULE_LIST_RETREIVAL_SUCCESS, 0,
                              0);
    } else {
      Debug(std::string("UNKNOWN MESSAGE RECEVED - ") + m->GetClassName());
    }
  } catch (const std::exception& e) {
    Debug(std::string("TConnectionCNEx.OnProcessMessageCompleted trapped exception: ") + e.what());
  }
}

}  // namespace ostrel
