// The call-back connection of media 7 and 8 against a scripted stand-in of
// the network library's manager functions that holds every pushed request
// until the test completes it: the log-in road step by step, the checks of
// the calling-back peer before any credential goes out, the listener's
// limit, commands and their failures, the re-log-in after a 0x33 command
// and the automatic call-back request.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cn_standin.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "ostrel/api/connectioncn.h"
#include "ostrel/api/connectioncnex.h"
#include "ostrel/api/library.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/messages.h"

namespace ostrel {
namespace {

using namespace netmoor;

// ---- the stand-in: requests wait for the test ----------------------------------

struct TPushed {
  // The class and tag are stored apart from the message so that the order of requests can be
  // compared as text.
  std::string Class;
  int32_t Tag = 0;
  std::unique_ptr<TKvCustomMessage> Message;  // a copy as pushed
};

// A request enters Pushed and Held together, moves from Held to Done when the test completes it,
// and leaves Done when the connection fetches it. Live events wait in Events in the same way.
// Owner is the thread that gets the notices, and Lock guards all of it, since the test and the
// connection work on different threads.
struct THeldScript {
  std::mutex Lock;
  uint32_t Owner = 0;
  std::vector<TPushed> Pushed;
  std::map<uint32_t, std::unique_ptr<TKvCustomMessage>> Held;  // pushed, not yet completed
  std::map<uint32_t, std::unique_ptr<TKvCustomMessage>> Done;
  std::map<uint32_t, std::unique_ptr<TKvCustomMessage>> Events;
  uint32_t NextEvent = 1;
};
// The manager functions are plain functions without a context argument, so they find the current
// test's script through this pointer. It must be set for as long as the connection can call them.
THeldScript* GHeld = nullptr;
constexpr uint32_t kManager = 9;

uint32_t HeldCreate(uint32_t owner, uint32_t* id) {
  std::lock_guard g(GHeld->Lock);
  GHeld->Owner = owner;
  *id = kManager;
  return 0;
}
uint32_t HeldDelete(uint32_t) { return 0; }
// The stream is rewound first because HeldPush reads the same one twice. A stream that cannot be
// turned into a message gives null.
std::unique_ptr<TKvCustomMessage> Read(platform::TStream* stream) {
  auto* s = static_cast<platform::TMemoryStream*>(stream);
  s->SetPosition(0);
  std::unique_ptr<TKvCustomMessage> m;
  if (MessageFromStream(m, s) != 0) m.reset();
  return m;
}
// Two messages are made from one stream. One is held, and the test later fills it with an answer;
// the other stays in Pushed as it was sent, so a check on a request never sees the answer. An
// unreadable stream fails the push and records nothing.
uint32_t HeldPush(uint32_t, platform::TStream* stream) {
  auto m = Read(stream);
  auto copy = Read(stream);
  if (!m || !copy) return platform::E_FAIL;
  std::lock_guard g(GHeld->Lock);
  GHeld->Pushed.push_back(TPushed{m->GetClassName(), m->Tag(), std::move(copy)});
  GHeld->Held[m->MsgNumber()] = std::move(m);
  return 0;
}
// The callers pass only a reference to their map; its content is first touched here, under the
// lock.
uint32_t HeldTake(std::map<uint32_t, std::unique_ptr<TKvCustomMessage>>& from, uint32_t number,
                  platform::TStream* stream) {
  std::lock_guard g(GHeld->Lock);
  return test::TakeMessage(from, number, stream);
}
uint32_t HeldPop(uint32_t, uint32_t n, platform::TStream* s) { return HeldTake(GHeld->Done, n, s); }
uint32_t HeldEvent(uint32_t, uint32_t n, platform::TStream* s) { return HeldTake(GHeld->Events, n, s); }
uint32_t HeldDebug(uint32_t, uint32_t, const char*, uint32_t) { return 0; }
uint32_t HeldLevel(uint32_t) { return 0; }
// The table is filled by position, so the order of the names must follow the order of the fields
// in TCNFunctions.
const TCNFunctions kHeldTable{HeldCreate, HeldDelete, HeldPush, HeldPop, HeldEvent, HeldDebug, HeldLevel};

// The identify answer of a module: 0x72 ... 0x72 with the serial number at 12-15.
std::vector<uint8_t> IdentifyAnswer(uint32_t serial) {
  // The serial number is written high byte first: 0x01020304 puts 0x01 at 12 and 0x04 at 15, the
  // same places where the connection keeps it in FCommand.
  std::vector<uint8_t> a(37, 0);
  a[0] = a[36] = 0x72;
  a[6] = 0x41;
  a[7] = 0x07;
  a[12] = uint8_t(serial >> 24);
  a[13] = uint8_t(serial >> 16);
  a[14] = uint8_t(serial >> 8);
  a[15] = uint8_t(serial);
  return a;
}

// The fixture plays both neighbours of a real TConnectionCNEx: the network library, through the
// held script, and the host, through the connection's notices. Tests usually note PushedCount,
// cause one event with Complete, Accept or Live, and then compare PushedSince. Each request has to
// be completed by the test, or the connection stays where it is.
class CallBackConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    // The script pointer and the function table are in place before the library is loaded and the
    // connection made, so no call can reach the real manager functions or find a null script.
    GHeld = &FScript;
    TConnectionCN::SetFunctionsForTesting(&kHeldTable);
    OstrelLibraryLoad();
    GCon->SwitchSlot();
    TConnection* c = GCon->CreateConnection(mdNetworkCallback);
    ASSERT_NE(c, nullptr);
    GCon->SetConnection(c);
    FRef = TConnectionRef(c);
    // The cast relies on CreateConnection making a TConnectionCNEx for this medium.
    FCn = static_cast<TConnectionCNEx*>(c);
    FCn->FParameters.Medium = mdNetworkCallback;
    FCn->FParameters.ModuleAddress.Text = kPeer;
    // The two ports differ on purpose, so that a test can tell which of them a request carries.
    FCn->FParameters.Port = 3061;
    FCn->FParameters.CallbackPort = 3062;
    FCn->FParameters.LoginName = "installer";
    FCn->FParameters.LoginPassword = "s3cret-pw";
    FCn->OnLoginResult = [this](TConnectionCNEx*, int32_t code) {
      FLoginResults.fetch_add(1);
      FLastLogin = code;
    };
    FCn->OnNotConnected = [this](TConnectionCNEx*, int32_t v) { FNotConnected.push_back(v); };
  }
  // The order matters: the connection is stopped and released and the library unloaded while the
  // table and the script are still there, because the held functions use GHeld without a check. If
  // SetUp ended early, FRef is empty and the stop is skipped.
  void TearDown() override {
    if (FRef) {
      FRef->Stop();
      FRef.reset();
    }
    GCon->SetConnection(nullptr);
    OstrelLibraryUnload();
    TConnectionCN::SetFunctionsForTesting(nullptr);
    GHeld = nullptr;
    platform::SetDebugSink(FOldSink);
  }

  // The limit is counted in real time, unlike the connection's own limits, which run on the scaled
  // platform clock. The condition is tested before the first sleep, so a state already reached
  // costs nothing.
  static bool Eventually(const std::function<bool()>& f, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  size_t PushedCount() {
    std::lock_guard g(FScript.Lock);
    return FScript.Pushed.size();
  }
  // The tag is added only when it is not 0, as in TKvCancelAllMessage#4098. Tests use it to tell
  // apart requests of the same class sent for different purposes.
  std::vector<std::string> PushedSince(size_t from) {
    std::lock_guard g(FScript.Lock);
    std::vector<std::string> out;
    for (size_t i = from; i < FScript.Pushed.size(); ++i)
      out.push_back(FScript.Pushed[i].Class + (FScript.Pushed[i].Tag ? "#" + std::to_string(FScript.Pushed[i].Tag) : ""));
    return out;
  }
  // The last pushed request of a class (a copy), or nil.
  template <class M>
  M* LastPushed(const std::string& cls) {
    // The pointer stays valid after the lock is released: entries are never removed during a test,
    // and growth of the vector moves the owning pointers, not the messages. A class not pushed yet
    // gives null.
    std::lock_guard g(FScript.Lock);
    for (auto it = FScript.Pushed.rbegin(); it != FScript.Pushed.rend(); ++it)
      if (it->Class == cls) return dynamic_cast<M*>(it->Message.get());
    return nullptr;
  }
  bool WasPushed(const std::string& cls) {
    std::lock_guard g(FScript.Lock);
    for (const TPushed& p : FScript.Pushed)
      if (p.Class == cls) return true;
    return false;
  }
  // Held means pushed and still waiting for its completion. Once completed a request is no longer
  // found here, though WasPushed still reports it.
  bool IsHeld(const std::string& cls) {
    std::lock_guard g(FScript.Lock);
    for (auto& [n, m] : FScript.Held)
      if (m->GetClassName() == cls) return true;
    return false;
  }
  // Completes the oldest held request of the class (waiting until it is there).
  bool Complete(const std::string& cls, const std::function<void(TKvCustomMessage&)>& fill = nullptr,
                int32_t code = 0) {
    // The wait runs without the lock. IsHeld takes that lock itself, and HeldPush needs it to add
    // the very request being waited for.
    if (!Eventually([&] { return IsHeld(cls); })) return false;
    std::lock_guard g(FScript.Lock);
    for (auto it = FScript.Held.begin(); it != FScript.Held.end(); ++it) {
      if (it->second->GetClassName() != cls) continue;
      if (fill) fill(*it->second);
      it->second->SetResultCode(code);
      // The number is kept because the map entry is about to go. The answer is placed in Done
      // before the notice is posted, since the connection uses the number in the notice to fetch
      // it. After the erase the iterator is dead, so the function returns at once.
      const uint32_t n = it->first;
      FScript.Done[n] = std::move(it->second);
      FScript.Held.erase(it);
      platform::PostThreadMessage(FScript.Owner, WM_CN_MANAGER_MSG_COMPLETED, kManager, n);
      return true;
    }
    return false;
  }
  // An event was not asked for by any request, so it gets a number from its own counter and a
  // different notice. As with a completion, it is stored before the notice is posted.
  void Live(std::unique_ptr<TKvCustomMessage> m) {
    std::lock_guard g(FScript.Lock);
    const uint32_t n = FScript.NextEvent++;
    FScript.Events[n] = std::move(m);
    platform::PostThreadMessage(FScript.Owner, WM_CN_MANAGER_LIVE_EVENT, kManager, n);
  }
  void Accept(const std::string& peer, int32_t code = 0) {
    auto a = std::make_unique<TKvChannel_AcceptIncomingSocketConnectionMessage>();
    a->SetAddress(peer);
    a->SetResultCode(code);
    Live(std::move(a));
  }
  // The bytes are captured by value because the returned function runs after the argument may be
  // gone. Data still holds the command that was sent, so it is cleared first, and the position
  // goes back to 0 so that the answer is read from its start.
  static std::function<void(TKvCustomMessage&)> Answer(const std::vector<uint8_t>& bytes) {
    return [bytes](TKvCustomMessage& m) {
      auto& d = dynamic_cast<TKvChannel_RawCommandMessage&>(m).Data();
      d.Clear();
      d.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      d.SetPosition(0);
    };
  }
  static std::function<void(TKvCustomMessage&)> LookedUp(const std::string& address) {
    return [address](TKvCustomMessage& m) { dynamic_cast<TKvQueryDNSMessage&>(m).SetIPAddress(address); };
  }
  // Drives the road to a listening socket.
  void StartListening() {
    FCn->GPRSCallBackLogin();
    ASSERT_TRUE(Complete("TKvConfigPanelMessage"));
    ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
    ASSERT_TRUE(Complete("TKvQueryDNSMessage", LookedUp(kPublic)));
    ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage"));
  }
  // Drives the road to step 9 with the module at kPeer.
  void WalkToLoggedIn() {
    // A failed ASSERT in a helper leaves only that helper. This wrapper passes the failure on, so
    // the walk does not go on from a listener that never opened.
    ASSERT_NO_FATAL_FAILURE(StartListening());
    Accept(kPeer);
    ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x01020304))));
    ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode"));
    ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage"));
    ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
    ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message"));
    // Complete returns once the notice is posted, before the connection has dealt with it, so the
    // step has to be waited for.
    ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == 9; }));
  }

  static constexpr const char* kPeer = "198.51.100.7";     // the module
  static constexpr const char* kPublic = "203.0.113.1";    // the PC, as the look-up sees it
  platform::TTimeScaleGuard FScale{100};
  // The script belongs to the fixture, so every test starts with empty maps and event number 1.
  THeldScript FScript;
  TConnectionRef FRef;
  TConnectionCNEx* FCn = nullptr;
  std::atomic<int> FLoginResults{0};
  // It starts at 1 so that a reported success, 0, cannot be mistaken for a log-in that was never
  // reported.
  std::atomic<int32_t> FLastLogin{1};
  // Filled by OnNotConnected, which comes with each Connect that is refused.
  std::vector<int32_t> FNotConnected;
  platform::TDebugSink FOldSink;
};

// Each row: what the test does, then the request the connection pushes next
// and the step it stands at; Connect answers 141 until step 9.
TEST_F(CallBackConnection, TheLogInRoadWalksItsStepsAndConnectRefusesUntilLoggedIn) {
  // A null Next means that the action must cause no request, because the connection then waits for
  // the module or has finished.
  struct TRow {
    const char* Action;
    std::function<void()> Do;
    const char* Next;
    uint8_t Step;
  };
  // The step is the one reached after the action. It goes from 2 straight to 4 at the look-up and
  // stays at 4 while the socket listens, the module calls and the identify command is out. From
  // the identify answer on, each completion moves it by one up to 9.
  const std::vector<TRow> rows = {
      {"start", [&] { FCn->GPRSCallBackLogin(); }, "TKvConfigPanelMessage", 1},
      {"panel configured", [&] { ASSERT_TRUE(Complete("TKvConfigPanelMessage")); }, "TKvConfigSelectStack_V2_Message",
       2},
      {"stack selected", [&] { ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message")); }, "TKvQueryDNSMessage", 4},
      {"address looked up", [&] { ASSERT_TRUE(Complete("TKvQueryDNSMessage", LookedUp(kPublic))); },
       "TKvChannel_ListenSocketMessage", 4},
      {"listening", [&] { ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage")); }, nullptr, 4},
      {"module calls back", [&] { Accept(kPeer); }, "TKvChannel_RawCommandMessage", 4},
      {"module identified",
       [&] { ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x01020304)))); },
       "TKvChannel_SwitchServerMode", 5},
      {"client mode", [&] { ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode")); }, "TKvPID0000_PIDListMessage", 6},
      {"empty PID list", [&] { ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage")); },
       "TKvConfigSelectStack_V2_Message", 7},
      {"stack with the list", [&] { ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message")); },
       "TKvPID0001_LoginV2Message", 8},
      {"logged in", [&] { ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message")); }, nullptr, 9},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Action);
    const size_t before = PushedCount();
    row.Do();
    if (row.Next) {
      ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
      // The new request and the new step are not seen at the same instant, so both are waited for
      // before the list of requests is compared.
      ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == row.Step; }));
      EXPECT_EQ(PushedSince(before), std::vector<std::string>{row.Next});
    } else {
      ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == row.Step; }));
      // An absent request cannot be waited for. The short pause gives an unwanted one time to
      // appear before the list is checked.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(PushedSince(before).empty());
    }
    EXPECT_EQ(FCn->Connect(), row.Step == 9 ? 2 : 141);
  }
  // Each refused Connect tells the host once, with the value 0. Of the 11 rows only the last one
  // is logged in, which leaves 10 notices.
  EXPECT_EQ(FNotConnected, std::vector<int32_t>(rows.size() - 1, 0));
  // What the steps carried.
  auto dns = LastPushed<TKvQueryDNSMessage>("TKvQueryDNSMessage");
  EXPECT_EQ(dns->Task(), 1);
  EXPECT_EQ(dns->IPAddress(), kPeer);
  EXPECT_EQ(dns->IPPort(), 3061);
  // The look-up carries the module's address and port, and its answer, the PC's own public
  // address, is stored as the call-back address.
  EXPECT_EQ(std::string(FCn->FParameters.CallbackAddress.Text.str()), kPublic);
  auto* listen = LastPushed<TKvChannel_ListenSocketMessage>("TKvChannel_ListenSocketMessage");
  // The listener takes the connection's port (not the call-back request's).
  EXPECT_EQ(listen->Port(), 3061);
  EXPECT_TRUE(listen->EnableAccept());
  auto identify = LastPushed<TKvChannel_RawCommandMessage>("TKvChannel_RawCommandMessage");
  ASSERT_EQ(identify->Data().Size(), 37);
  EXPECT_EQ(identify->Data().Memory()[0], 0x72);
  EXPECT_EQ(identify->Data().Memory()[36], 0x72);
  EXPECT_EQ(FCn->FCommand[12], 0x01);
  EXPECT_EQ(FCn->FCommand[15], 0x04);
  auto stack = LastPushed<TKvConfigSelectStack_V2_Message>("TKvConfigSelectStack_V2_Message");
  // The PID list completed empty, so the connection selects the stack with a list of its own: nine
  // numbers of two bytes, low byte first, 18 bytes in all. LastPushed picks the second of the two
  // stack selections, the one made after the list was read.
  const uint8_t defaults[] = {0, 0, 1, 0, 2, 0, 5, 0, 7, 0, 8, 0, 9, 0, 0x0A, 0, 0x0F, 0};
  ASSERT_EQ(stack->PIDList().Size(), int64_t(sizeof defaults));
  EXPECT_EQ(0, std::memcmp(stack->PIDList().Memory(), defaults, sizeof defaults));
  auto login = LastPushed<TKvPID0001_LoginV2Message>("TKvPID0001_LoginV2Message");
  EXPECT_EQ(login->LoginName(), "installer");
  EXPECT_EQ(login->Password(), "s3cret-pw");
  EXPECT_EQ(login->ProfileID(), 1);
  EXPECT_EQ(login->Timeout(), 60);
  // The host hears of the log-in once, although the road had eleven stages and ten refused calls.
  EXPECT_EQ(FLoginResults.load(), 1);
  EXPECT_EQ(FLastLogin.load(), 0);
  // Logged in: a disconnect between stages leaves the call-back open.
  const size_t before = PushedCount();
  EXPECT_EQ(FCn->Disconnect(), 2);
  EXPECT_TRUE(PushedSince(before).empty());
}

// Without a serial number to check, a call-back from another address is
// dropped at once, before anything is sent to it; the listener then takes
// the module.
TEST_F(CallBackConnection, ACallBackFromAnotherAddressIsDroppedUnanswered) {
  ASSERT_NO_FATAL_FAILURE(StartListening());
  size_t before = PushedCount();
  Accept("192.0.2.99");
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
  EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvChannel_DisconnectMessage#4099"});
  before = PushedCount();
  // The listener is opened again only after the disconnect has completed; until then no new
  // request follows the drop.
  ASSERT_TRUE(Complete("TKvChannel_DisconnectMessage"));
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
  EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvChannel_ListenSocketMessage"});
  ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage"));
  before = PushedCount();
  Accept(kPeer);
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
  EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvChannel_RawCommandMessage"});
}

// With the panel serial number set, a module with another serial is dropped
// after its identify answer and before the log-in (the only request with
// credentials) is pushed; the listener then takes the expected module.
TEST_F(CallBackConnection, AWrongModuleIsDroppedBeforeAnyCredentialAndTheModuleThenLogsIn) {
  // With a serial number to compare, a strange address alone is no reason to drop the caller. It
  // first gets the identify command, and its answer decides.
  FCn->FParameters.PanelSerial = "01020304";
  ASSERT_NO_FATAL_FAILURE(StartListening());
  size_t before = PushedCount();
  Accept("192.0.2.99");
  ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x0A0B0C0D))));
  // Two new requests are awaited here, the identify command and the drop that follows its answer,
  // hence the plus one.
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before + 1; }));
  EXPECT_EQ(PushedSince(before),
            (std::vector<std::string>{"TKvChannel_RawCommandMessage", "TKvChannel_DisconnectMessage#4099"}));
  // The refused module does not move the road: the step is still the one of a listening
  // connection.
  EXPECT_EQ(FCn->ConnectionStep(), 4);
  ASSERT_TRUE(Complete("TKvChannel_DisconnectMessage"));
  ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage"));
  EXPECT_FALSE(WasPushed("TKvPID0001_LoginV2Message"));
  // The expected module (its serial counts, not its address).
  Accept("192.0.2.100");
  ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x01020304))));
  ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode"));
  ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage"));
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message"));
  ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == 9; }));
  EXPECT_EQ(FCn->Connect(), 2);
  // The boot loader's call-back after the TCP-upgrade request: only from
  // where the module called.
  EXPECT_EQ(FCn->GPRSCallBack_LogoutToPrepareTCPUpgrade(), 0u);
  EXPECT_EQ(FCn->ConnectionStep(), 10);
  std::atomic<int> accepted{0};
  FCn->OnCallBackAccepted = [&](TConnectionCNEx*, int32_t) { accepted.fetch_add(1); };
  before = PushedCount();
  Accept("192.0.2.99");
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
  EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvChannel_DisconnectMessage#4099"});
  Accept("192.0.2.100");
  // The step is set before the host is told: the notice ends the wait.
  ASSERT_TRUE(Eventually([&] { return accepted.load() > 0; }));
  EXPECT_EQ(FCn->ConnectionStep(), 11);
  EXPECT_EQ(accepted.load(), 1);
  // Connect also succeeds at step 11, so step 9 is not the only one it accepts.
  EXPECT_EQ(FCn->Connect(), 2);
}

TEST_F(CallBackConnection, NoCallBackWithinTheLimitClosesTheListenerWithTheAcceptFailure) {
  // The limit has to be set before the log-in starts. It is a time on the platform clock, so the
  // test does not have to wait for it in real time.
  FCn->CallBackTimeout = 2000;  // virtual ms
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Complete("TKvConfigPanelMessage"));
  const size_t before = PushedCount();
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  ASSERT_TRUE(Complete("TKvQueryDNSMessage", LookedUp(kPublic)));
  ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage"));
  ASSERT_TRUE(Eventually([&] { return FLoginResults.load() == 1; }));
  EXPECT_EQ(FLastLogin.load(), static_cast<int32_t>(platform::E_FAIL));
  // The host's notice gets the general failure code, while RoadResult keeps the byte for a channel
  // that could not be opened, the same 85 that a failed socket gives.
  EXPECT_EQ(FCn->RoadResult(), 85);
  const std::vector<std::string> pushed = PushedSince(before);
  // Only the last three requests are compared. The stack selection is pushed in answer to the
  // completion just before the count was taken, so it may fall on either side of it. The size
  // check also keeps the subtraction from the end within the vector.
  ASSERT_GE(pushed.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(pushed.end() - 3, pushed.end()),
            (std::vector<std::string>{"TKvChannel_ListenSocketMessage", "TKvCancelAllMessage#4100",
                                      "TKvChannel_DisconnectMessage#4100"}));
  // A late call-back is not taken.
  const size_t late = PushedCount();
  // The listener's cancel may cross with a call already under way. Such a call is closed again
  // with the tag used for refused callers, and Connect goes on answering 141.
  Accept(kPeer);
  ASSERT_TRUE(Eventually([&] { return PushedCount() > late; }));
  EXPECT_EQ(PushedSince(late), std::vector<std::string>{"TKvChannel_DisconnectMessage#4099"});
  EXPECT_EQ(FCn->Connect(), 141);
}

TEST_F(CallBackConnection, ALookupFailureOpensNoListener) {
  std::vector<int32_t> results;
  // The notice may come from the connection's thread while the test reads the vector, so both
  // sides take this lock.
  std::mutex lock;
  FCn->OnQueryDNSResult = [&](TConnectionCNEx*, int32_t code) {
    std::lock_guard g(lock);
    results.push_back(code);
  };
  FCn->GPRSCallBackLogin();
  ASSERT_TRUE(Complete("TKvConfigPanelMessage"));
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  ASSERT_TRUE(Complete("TKvQueryDNSMessage", nullptr, static_cast<int32_t>(platform::E_FAIL)));
  // The road's failure is set before the host is told, so the host's notice
  // is what ends the wait: it reads the failure, and no notice comes later
  // into this test's gone locals.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard g(lock);
    return !results.empty();
  }));
  EXPECT_EQ(FCn->RoadResult(), 80);
  std::lock_guard g(lock);
  EXPECT_EQ(results, std::vector<int32_t>{static_cast<int32_t>(platform::E_FAIL)});
  EXPECT_FALSE(WasPushed("TKvChannel_ListenSocketMessage"));
}

// A command's answer or its failure byte; before identification commands go
// as channel raw commands, after a PID 0000 identification as PID 0005 ones.
TEST_F(CallBackConnection, TxRxReturnsTheAnswerOrTheFailureOfTheCommandsCompletion) {
  // Identified is a state of the connection, not of the row, and nothing here takes it back. The
  // two rows that need it false therefore have to stay first.
  struct TCase {
    const char* Name;
    bool Identified;
    int32_t Code;
    uint8_t Result;
    std::vector<uint8_t> Answer;
  };
  const std::vector<TCase> cases = {
      {"raw answered", false, 0, 2, {0x10, 0x20, 0x30}},
      {"raw failed", false, static_cast<int32_t>(platform::E_FAIL), 98, {}},
      {"boot answered", true, 0, 2, {0x55, 0x66}},
      {"boot failed", true, static_cast<int32_t>(0x82000501u), 98, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Identified && !FCn->Identified()) {
      auto id = std::make_unique<TKvPID0000_IdentifyMessage>();
      id->Descriptor().SetSerialNo("0000000001020304");
      Live(std::move(id));
      ASSERT_TRUE(Eventually([&] { return FCn->Identified(); }));
    }
    TComBuffer send, receive;
    const uint8_t cmd[] = {0xA5, 0x06, 0x00, 0x21, 0x01, 0x02};
    send.WriteBuffer(cmd, sizeof cmd);
    // The receive buffer starts with two stale bytes. The size check below thus proves that TxRx
    // replaces the old content, also on failure, where the buffer must end up empty.
    receive.WriteBuffer(cmd, 2);
    std::atomic<int> result{-1};
    // TxRx blocks until its request is completed, and here the test itself does the completing, so
    // the call runs on a thread of its own.
    std::thread t([&] { result = FCn->TxRx(&send, &receive, 0, 0, 0, 0); });
    const std::string cls = c.Identified ? "TKvPID0005_CommandMessage" : "TKvChannel_RawCommandMessage";
    const auto fill = [&](TKvCustomMessage& m) {
      // The two command classes are cast separately, each to its own type, and only the data
      // stream is used from there on. For a failed row the stream is just emptied.
      TKvMemoryStream* d = c.Identified ? &dynamic_cast<TKvPID0005_CommandMessage&>(m).Data()
                                        : &dynamic_cast<TKvChannel_RawCommandMessage&>(m).Data();
      d->Clear();
      if (!c.Answer.empty()) d->WriteBuffer(c.Answer.data(), static_cast<int64_t>(c.Answer.size()));
      d->SetPosition(0);
    };
    // This is an EXPECT so that the join is always reached. Leaving the test with the thread still
    // joinable would end the whole program.
    EXPECT_TRUE(Complete(cls, fill, c.Code));
    t.join();
    EXPECT_EQ(result.load(), c.Result);
    ASSERT_EQ(receive.Size(), int64_t(c.Answer.size()));
    if (!c.Answer.empty()) {
      EXPECT_EQ(0, std::memcmp(receive.Memory(), c.Answer.data(), c.Answer.size()));
    }
  }
  // Shorter than 4 bytes: not sent.
  TComBuffer shortCommand;
  // TxRx answers 0 for a command of three bytes, neither its success nor one of its failure bytes,
  // and the unchanged count shows that it pushed nothing.
  shortCommand.WriteBuffer("\x01\x02\x03", 3);
  const size_t before = PushedCount();
  EXPECT_EQ(FCn->TxRx(&shortCommand, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(PushedCount(), before);
}

// A 0x33 command ends with the closing chain and a new call-back; TxRx
// returns only once the module has logged in again.
TEST_F(CallBackConnection, ACommandThatRestartsTheModuleWaitsForTheReLogIn) {
  WalkToLoggedIn();
  TComBuffer send, receive;
  // The fourth byte, 0x33, is what sets this command apart from the 0x21 commands of the other
  // tests, which return as soon as they are answered.
  const uint8_t cmd[] = {0xA5, 0x05, 0x00, 0x33, 0x11};
  send.WriteBuffer(cmd, sizeof cmd);
  std::atomic<int> result{-1};
  std::thread t([&] { result = FCn->TxRx(&send, &receive, 0, 0, 0, 0); });
  ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer({0x01, 0x33})));
  ASSERT_TRUE(Complete("TKvCancelAllMessage"));
  // Step 13 is the closing stage. The pending requests are cancelled first, then come the log-out
  // and the disconnect, and only after these does the listener open for the restarted module.
  EXPECT_EQ(FCn->ConnectionStep(), 13);
  ASSERT_TRUE(Complete("TKvPID0001_LogoutMessage"));
  ASSERT_TRUE(Complete("TKvChannel_DisconnectMessage"));
  ASSERT_TRUE(Complete("TKvChannel_ListenSocketMessage"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The command was answered long ago, yet TxRx must still be waiting: -1 is the start value and
  // means that the call has not returned.
  EXPECT_EQ(result.load(), -1);
  Accept(kPeer);
  ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x01020304))));
  ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode"));
  ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage"));
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  // The last look before the log-in completes. An early return at any stage of the second road
  // would show here.
  EXPECT_EQ(result.load(), -1);
  ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message"));
  t.join();
  EXPECT_EQ(result.load(), 2);
  EXPECT_EQ(FCn->ConnectionStep(), 9);
  // The re-log-in is not a first log-in.
  EXPECT_EQ(FLoginResults.load(), 1);
}

// A PID 0000 identification fills the identify record, runs the road again
// from step 5 and makes the heart-beat command, which each heart beat at
// step 9 pushes again; its completion is not a command's answer.
TEST_F(CallBackConnection, APID0000IdentificationFillsTheRecordAndArmsTheHeartBeat) {
  WalkToLoggedIn();
  auto id = std::make_unique<TKvPID0000_IdentifyMessage>();
  id->Descriptor().SetSerialNo("00000000A1B2C3D4");
  id->Descriptor().SetFamilyID(0x52);
  id->Descriptor().SetProcessorID(0x09);
  // The identification arrives as an event while the connection is at step 9. It needs no identify
  // command, so the next request is the switch of the server mode.
  Live(std::move(id));
  ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode"));
  EXPECT_TRUE(FCn->Identified());
  EXPECT_EQ(FCn->FCommand[6], 0x52);
  // Of the sixteen serial digits the last eight are stored, high byte first: A1B2C3D4 puts 0xA1 at
  // 12 and 0xD4 at 15.
  EXPECT_EQ(FCn->FCommand[12], 0xA1);
  EXPECT_EQ(FCn->FCommand[15], 0xD4);
  EXPECT_EQ(FCn->FCommand[25], 0x09);
  ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage"));
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message"));
  ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == 9; }));
  // Two beats are sent because the second shows that the command is made to last: it is pushed
  // again whole after its first completion.
  for (int beat = 0; beat < 2; ++beat) {
    SCOPED_TRACE(beat);
    const size_t before = PushedCount();
    platform::PostThreadMessage(FScript.Owner, WM_CN_MANAGER_HEART_BEAT, kManager, 0);
    ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
    EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvPID0005_CommandMessage"});
    auto* hb = LastPushed<TKvPID0005_CommandMessage>("TKvPID0005_CommandMessage");
    ASSERT_EQ(hb->Data().Size(), 37);
    EXPECT_EQ(hb->Data().Memory()[0], 0x72);
    EXPECT_EQ(hb->Data().Memory()[36], 0x72);
    ASSERT_TRUE(Complete("TKvPID0005_CommandMessage"));
  }
  // The heart beat's completions did not count as an answer.
  TComBuffer send, receive;
  // The length is given because the command contains a zero byte, which would end it early as a C
  // string.
  send.WriteBuffer("\xA5\x05\x00\x21\x01", 5);
  FCn->AnswerTimeout = 1000;  // virtual ms
  // The request stays uncompleted, so the call must run into its time limit and return 4. A
  // heart-beat completion kept as an answer would have ended it with 2 instead.
  EXPECT_EQ(FCn->TxRx(&send, &receive, 0, 0, 0, 0), 4);
}

// A call-back that names no module: a caller that identifies itself, by the
// identify command's answer or by a PID 0000 identification of its own, is
// asked about (its address and serial) and nothing more is pushed until the
// host takes it; then the road goes on to the log-in.
class OpenCallBackConnection : public CallBackConnection, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenCallBackConnection, ACallerNobodyNamedWaitsForTheHostHoweverItIdentifies) {
  FCn->FParameters.ModuleAddress.Text = "";
  std::atomic<int> asked{0};
  FCn->OnCallerToConfirm = [&](TConnectionCNEx*, int32_t v) { asked = v; };
  ASSERT_NO_FATAL_FAILURE(StartListening());
  size_t before = PushedCount();
  Accept(kPeer);
  ASSERT_TRUE(Eventually([&] { return PushedCount() > before; }));
  EXPECT_EQ(PushedSince(before), std::vector<std::string>{"TKvChannel_RawCommandMessage"});
  // In the first variant the caller answers the identify command. In the second it identifies
  // itself by an event while that command is still held, and the result must be the same question
  // to the host.
  if (GetParam()) {
    ASSERT_TRUE(Complete("TKvChannel_RawCommandMessage", Answer(IdentifyAnswer(0x01020304))));
  } else {
    auto id = std::make_unique<TKvPID0000_IdentifyMessage>();
    id->Descriptor().SetSerialNo("0000000001020304");
    Live(std::move(id));
  }
  ASSERT_TRUE(Eventually([&] { return asked.load() == 1; }));
  EXPECT_TRUE(FCn->AwaitingLogIn());
  std::string address, serial;
  FCn->Caller(address, serial);
  EXPECT_EQ(address, kPeer);
  // Both ways give the serial number in the same form, eight digits, although the PID 0000
  // descriptor carries sixteen.
  EXPECT_EQ(serial, "01020304");
  before = PushedCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(PushedSince(before).empty()) << "nothing before the host's answer";
  // The host's consent takes the place of the address or serial check, and the road goes on from
  // where an expected module would have continued.
  FCn->CallerConfirmed();
  ASSERT_TRUE(Complete("TKvChannel_SwitchServerMode"));
  ASSERT_TRUE(Complete("TKvPID0000_PIDListMessage"));
  ASSERT_TRUE(Complete("TKvConfigSelectStack_V2_Message"));
  ASSERT_TRUE(Complete("TKvPID0001_LoginV2Message"));
  ASSERT_TRUE(Eventually([&] { return FCn->ConnectionStep() == 9; }));
  EXPECT_FALSE(FCn->AwaitingLogIn());
}

// The parameter is true for the identify command's answer and false for the PID 0000 event; the
// function below turns it into the test's name.
INSTANTIATE_TEST_SUITE_P(Identification, OpenCallBackConnection, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Answer" : "PID0000"; });

// Medium 8: socket to the call-back server (third address), the call-back
// request naming the looked-up address and the listening port, the close
// pair, done.
TEST_F(CallBackConnection, TheAutomaticRequestAsksTheServerForTheCallBackAndCloses) {
  // OpenCode is the completion of the socket to the server. The tags in Pushed mark the stages:
  // 4096 for opening, 4097 for the request and 4098 for closing.
  struct TCase {
    const char* Name;
    int32_t OpenCode;
    std::vector<std::string> Pushed;
  };
  const std::vector<TCase> cases = {
      {"server reached", 0,
       {"TKvConfigPanelMessage#4096", "TKvConfigSelectStackMessage#4096", "TKvChannel_ConnectSocketMessage#4096",
        "TKvPID0000_IPCallBackRequestMessage#4097", "TKvCancelAllMessage#4098", "TKvChannel_DisconnectMessage#4098"}},
      {"server not reached", static_cast<int32_t>(platform::E_FAIL),
       {"TKvConfigPanelMessage#4096", "TKvConfigSelectStackMessage#4096", "TKvChannel_ConnectSocketMessage#4096",
        "TKvCancelAllMessage#4098", "TKvChannel_DisconnectMessage#4098"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<int> done{0};
    // One is added so that a notice with 0 can be told from no notice at all, which leaves done at
    // 0. Both rows expect 1, so the host gets 0 even when the server was not reached.
    FCn->OnCallBackDone = [&](TConnectionCNEx*, int32_t v) { done = v + 1; };
    FCn->FParameters.SocketAddress.Text = "192.0.2.50";
    FCn->FParameters.SocketPort = 4000;
    FCn->FParameters.CallbackAddress.Text = kPublic;
    FCn->FParameters.CallbackPort = 3062;
    const size_t before = PushedCount();
    EXPECT_EQ(FCn->AutomaticGPRSCallback(), 0u);
    ASSERT_TRUE(Complete("TKvConfigPanelMessage"));
    ASSERT_TRUE(Complete("TKvConfigSelectStackMessage"));
    ASSERT_TRUE(Complete("TKvChannel_ConnectSocketMessage", nullptr, c.OpenCode));
    // Without a socket there is no one to send the request to, so none is pushed. The closing pair
    // runs in both rows.
    if (c.OpenCode == 0) {
      ASSERT_TRUE(Complete("TKvPID0000_IPCallBackRequestMessage"));
    }
    ASSERT_TRUE(Complete("TKvCancelAllMessage"));
    ASSERT_TRUE(Complete("TKvChannel_DisconnectMessage"));
    ASSERT_TRUE(Eventually([&] { return done.load() == 1; }));
    EXPECT_EQ(FCn->ConnectionStep(), 15);
    EXPECT_EQ(PushedSince(before), c.Pushed);
    auto open = LastPushed<TKvChannel_ConnectSocketMessage>("TKvChannel_ConnectSocketMessage");
    EXPECT_EQ(open->Address(), "192.0.2.50");
    EXPECT_EQ(open->Port(), 4000);
    if (c.OpenCode == 0) {
      // Two ends must not be mixed up here: the socket is opened to the server's address and port,
      // while the request inside it names the PC's address and the call-back port, 3062.
      auto request = LastPushed<TKvPID0000_IPCallBackRequestMessage>("TKvPID0000_IPCallBackRequestMessage");
      EXPECT_EQ(request->IPAddress(), kPublic);
      EXPECT_EQ(request->IPPort(), 3062);
      EXPECT_EQ(request->RetryCountMax(), 0u);
    }
  }
  // Closed: Close pushes nothing more.
  const size_t before = PushedCount();
  // The connection closed itself at the end of the road, so Close reports success without sending
  // a second disconnect.
  EXPECT_EQ(FCn->Close(), 2);
  EXPECT_EQ(PushedCount(), before);
}

}  // namespace
}  // namespace ostrel
