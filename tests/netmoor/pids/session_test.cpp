// Whole sessions through libNetmoor.so as a host drives it: the connect
// request opens a socket channel to the simulated panel on a loopback port,
// the stack selection builds the frame stack, the panel's requests go out and
// come back by number; disconnects, refusals and a panel closing its side.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/stack/autodetect.h"
#include "netmoor/stack/client_exports.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/pid_protocol.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/thread.h"
#include "sim/netserver.h"
#include "sim/pty.h"
#include "sim/network_panel.h"
#include "sim/legacy_panel.h"
#include "sim/nk730_module.h"
#include "sim/ip_discovery.h"

using namespace netmoor;

namespace {

// One posted thread message as PumpUntil stores it. For a manager notification wParam holds the
// manager's id and lParam the request's or event's number; both are narrowed to 32 bits so Has can
// compare them directly.
struct TNote {
  platform::UINT msg;
  uint32_t wParam;
  int32_t lParam;
};

// Fixture for one manager inside the loaded library, with a simulated panel behind a loopback TCP
// server. A request is serialised and pushed, the library posts a message with its number to this
// thread, and the reply is then fetched by that number. The test thread must keep pumping
// messages, or no completion is ever noticed.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    RegisterNK730Messages();
    platform::MSG m;
    // The peek comes before create, so the queue already exists when the manager is given this
    // thread's id to post to.
    platform::PeekMessage(&m, 0, 0, 0, platform::PM_NOREMOVE);  // this thread's queue
    module = platform::LoadLibrary(NETMOOR_LIBRARY_PATH);
    ASSERT_TRUE(module);
    // The function types come from decltype of the declarations in client_exports.h, so a changed
    // signature there reaches these pointers without an edit here.
    create = reinterpret_cast<decltype(&cn_manager_create)>(platform::GetProcAddress(module, "cn_manager_create"));
    destroy = reinterpret_cast<decltype(&cn_manager_delete)>(platform::GetProcAddress(module, "cn_manager_delete"));
    push = reinterpret_cast<decltype(&cn_manager_push)>(platform::GetProcAddress(module, "cn_manager_push"));
    pop = reinterpret_cast<decltype(&cn_manager_pop)>(platform::GetProcAddress(module, "cn_manager_pop"));
    event = reinterpret_cast<decltype(&cn_manager_event)>(platform::GetProcAddress(module, "cn_manager_event"));
    // Checked together before the first call, so a missing export stops the set-up instead of
    // being called through a null pointer.
    ASSERT_TRUE(create && destroy && push && pop && event);
    // Fills id, which every later push, pop and event call passes and which comes back as wParam
    // in the notifications.
    ASSERT_EQ(create(platform::GetCurrentThreadId(), &id), 0u);
  }
  void TearDown() override {
    // Null in two cases: the set-up stopped before the lookup (TearDown still runs then), or the
    // test deleted the manager itself and cleared the pointer so it is not deleted twice.
    if (destroy) {
      EXPECT_EQ(destroy(id), 0u);
    }
    // Unloaded after the manager is deleted, because destroy is code inside this library and its
    // pointer dangles from here on.
    if (module) platform::FreeLibrary(module);
    // The panel sees the connection close before its server goes.
    const platform::TDeadline deadline(10000);
    while (panel.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
  }

  // Drains the thread's queue into notes, then tests the predicate, for up to ten seconds. The
  // predicate runs after each drain and at least once, so a message already waiting is seen even
  // if the time is up. Messages stay in notes, so one that arrives during another request's wait
  // is still found later.
  bool PumpUntil(const std::function<bool()>& pred) {
    const platform::TDeadline deadline(10000);
    for (;;) {
      platform::MSG m;
      while (platform::PeekMessage(&m, 0, 0, 0, platform::PM_REMOVE))
        notes.push_back({m.message, static_cast<uint32_t>(m.wParam), static_cast<int32_t>(m.lParam)});
      if (pred()) return true;
      if (deadline.Expired()) return false;
      // Wakes on a message or after 50 ms at the latest. Some predicates watch the panel's
      // counters, which change without a message to this thread, so the wait must not depend on
      // messages alone.
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    }
  }
  // Searches every note since the test began, matching message, number and manager id. Nothing is
  // removed from notes, so waiting again for a number that has already completed succeeds at once;
  // a new wait needs a message object with a number of its own.
  bool Has(platform::UINT msg, int32_t lParam) {
    for (const TNote& n : notes)
      if (n.msg == msg && n.lParam == lParam && n.wParam == id) return true;
    return false;
  }
  // Serialises the message into a memory stream and pushes it. The result is push's own code, with
  // 0 for accepted; the outcome of the request itself comes later, in the reply.
  uint32_t Send(TKvCustomMessage& m) {
    platform::TMemoryStream s;
    EXPECT_EQ(MessageToStream(&m, &s), 0);
    return push(id, &s);
  }
  // Fetches a finished request by number from pop, or a live event from the event export when
  // fromEvents is set. A nonzero code from the library gives null; otherwise the stream is rebuilt
  // into a message object that the caller owns.
  std::unique_ptr<TKvCustomMessage> Take(uint32_t number, bool fromEvents = false) {
    platform::TMemoryStream s;
    if ((fromEvents ? event : pop)(id, number, &s) != 0) return nullptr;
    std::unique_ptr<TKvCustomMessage> m;
    EXPECT_EQ(MessageFromStream(m, &s), 0);
    return m;
  }
  // Pushes the request and waits for its completion; the reply as it came back.
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage& m) {
    // The number ties the steps together: it is the lParam of the notification and the key for
    // pop. The cast matches the signed lParam kept in TNote.
    const int32_t number = static_cast<int32_t>(m.MsgNumber());
    EXPECT_EQ(Send(m), 0u);
    if (!PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); })) {
      // Records the failure here with the class name and returns null, which Code turns into a
      // value that no test expects, so the caller's check fails too instead of crashing.
      ADD_FAILURE() << "no completion of " << m.GetClassName();
      return nullptr;
    }
    return Take(static_cast<uint32_t>(number));
  }
  // Null becomes 0xFFFFFFFF, so callers can compare a reply without testing it first. The cast to
  // unsigned lets codes with the top bit set, such as 0x82000104, be compared as they are written.
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  std::unique_ptr<TKvCustomMessage> Connect(uint16_t port) {
    TKvChannel_ConnectSocketMessage connect;
    connect.SetAddress("127.0.0.1");
    connect.SetPort(port);
    return Request(connect);
  }
  // Builds the frame stack by type. It does not need an open channel, and it may be repeated on an
  // open one, where the new stack replaces the old.
  std::unique_ptr<TKvCustomMessage> SelectStack(uint8_t type, uint32_t maxPacket = 0, bool overNK730 = false) {
    TKvConfigSelectStack_V2_Message select;
    select.SetStackType(static_cast<TKvConfigSelectStackTypes>(type));
    // The panel is reached directly unless told otherwise, not through an NK730 module.
    select.SetStackOverNK730(overNK730);
    select.SetMaxPacketSize(maxPacket);
    return Request(select);
  }
  // Log-in, second version, with the panel's user unless told otherwise.
  std::unique_ptr<TKvCustomMessage> LogIn(const std::string& password = "5678", uint8_t timeout = 30) {
    // The timeout of 30, profile 2 and compatibility 7 are read back from the panel's log-in
    // record in the session test, so a change here must be made there as well.
    TKvPID0001_LoginV2Message login;
    login.SetLoginName("installer");
    login.SetPassword(password);
    login.SetEncryptionType(1);
    login.SetTimeout(timeout);
    login.SetProfileID(2);
    login.SetPC_Compatibility_ID(7);
    // The two options are combined as bits: the request waits for the panel's acknowledge and for
    // its push before it completes.
    login.SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    return Request(login);
  }
  std::unique_ptr<TKvCustomMessage> SelectStackWithPIDs(std::initializer_list<uint16_t> pids) {
    TKvConfigSelectStack_V2_Message select;
    select.SetStackType(csConfigSelectStack_CorvaneNetwork);
    select.SetStackOverNK730(false);
    for (uint16_t pid : pids) {
      // The list is a run of 16-bit numbers, low byte first: 0x0024 goes in as 24 00 and 0x000A as
      // 0A 00.
      select.PIDList().WriteByte(static_cast<uint8_t>(pid));
      select.PIDList().WriteByte(static_cast<uint8_t>(pid >> 8));
    }
    return Request(select);
  }
  // Returns a copy taken under the lock, because the panel goes on adding packets from its own
  // thread. The copy is a snapshot: a test that counts packets first waits with PanelAcknowledges,
  // so that the last acknowledge is already in it.
  std::vector<sim::TNetworkPanel::TPacket> PanelPackets() {
    std::lock_guard g(panel.Lock);
    return panel.Packets;
  }
  // A request can complete before the acknowledge of its answer has reached the panel, so the
  // count is polled. It returns once atLeast is reached or ten seconds are over, and gives the
  // real count either way, so the caller's equality check catches too few as well as too many.
  int PanelAcknowledges(int atLeast) {
    const platform::TDeadline deadline(10000);
    for (;;) {
      {
        // Held in an inner block so that the lock is free during the sleep; otherwise the panel
        // could not count the acknowledge being waited for.
        std::lock_guard g(panel.Lock);
        if (panel.Acknowledges >= atLeast || deadline.Expired()) return panel.Acknowledges;
      }
      platform::Sleep(5);
    }
  }

  // Declared before the server, so it is destroyed after it: the server's handler calls
  // panel.Serve and must not outlive the panel.
  sim::TNetworkPanel panel;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { panel.Serve(link); }};
  platform::HMODULE module = 0;
  decltype(&cn_manager_create) create = nullptr;
  decltype(&cn_manager_delete) destroy = nullptr;
  decltype(&cn_manager_push) push = nullptr;
  decltype(&cn_manager_pop) pop = nullptr;
  decltype(&cn_manager_event) event = nullptr;
  uint32_t id = 0;
  // Notifications in order of arrival, kept for the whole test. The priority test reads the order
  // of completion from it.
  std::vector<TNote> notes;
};

// Takes the token through one stack and releases it through a second one on the same connection.
// The release can succeed only if the panel still holds the token, so it shows that swapping the
// stack did not drop the session.
TEST_F(Session, ConnectSelectTheStackAndTalkToThePanel) {
  EXPECT_EQ(Code(Connect(server.Port())), 0u);
  EXPECT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork, 1000)), 0u);
  TKvPID000A_AcquireMessage acquire;
  acquire.SetTimeOut(300);
  auto reply = Request(acquire);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetClassName(), "TKvPID000A_AcquireMessage");
  // The PID stands above the low byte of the code and the result in the low byte: 0x02000A00 is
  // PID 000A with result 0, while releasing a token that is not held gives 0x02000A01.
  EXPECT_EQ(Code(reply), 0x02000A00u);
  {
    // The panel runs on the server's thread, so its fields are read under its lock, in a block
    // that ends before the next request needs the panel to answer.
    std::lock_guard g(panel.Lock);
    EXPECT_TRUE(panel.TokenHeld);
    EXPECT_EQ(panel.TokenTime, 300);
  }
  // A new stack on the open channel: the old filter left it first.
  EXPECT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  TKvPID000A_ReleaseMessage release;
  EXPECT_EQ(Code(Request(release)), 0x02000A00u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_FALSE(panel.TokenHeld);
    // Zero shows that the change of stack put no stray or cut-off bytes on the line, since the
    // panel counts bytes it cannot frame here.
    EXPECT_EQ(panel.BadFrames, 0);
  }
  // The layer's acknowledges of the panel's pushes left through the channel.
  EXPECT_EQ(PanelAcknowledges(2), 2);
  TKvChannel_DisconnectMessage disconnect;
  EXPECT_EQ(Code(Request(disconnect)), 0u);
}

// The same token exchange with a simulated module in between. The module has a port of its own and
// feeds the fixture's panel directly, so the fixture's TCP server takes no part.
TEST_F(Session, ThroughAnNK730ModuleAfterLoggingOnToIt) {
  sim::TNK730ModuleSim nk730;
  nk730.Password = "5150";
  // Password and panel are set before Start, so the first connection already finds both in place.
  nk730.Panel = sim::TNK730ModuleSim::NetworkPanel(panel);
  nk730.Start();
  EXPECT_EQ(Code(Connect(nk730.Port())), 0u);
  TKvConfigSelectStack_V2_Message select;
  select.SetStackType(csConfigSelectStack_CorvaneNetwork);
  select.SetStackOverNK730(true);
  EXPECT_EQ(Code(Request(select)), 0u);
  // The refused password comes first, on the same connection and stack: the refusal must leave
  // both usable for the good one that follows.
  TKvNK730_ConnectMessage wrong;
  wrong.SetPassword("0000");
  EXPECT_EQ(Code(Request(wrong)), E_NK730_BAD_PASSWORD);
  TKvNK730_ConnectMessage logOn;
  logOn.SetPassword("5150");
  EXPECT_EQ(Code(Request(logOn)), 0u);
  TKvPID000A_AcquireMessage acquire;
  acquire.SetTimeOut(200);
  EXPECT_EQ(Code(Request(acquire)), 0x02000A00u);
  TKvPID000A_ReleaseMessage release;
  EXPECT_EQ(Code(Request(release)), 0x02000A00u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.TokenTime, 200);
    EXPECT_FALSE(panel.TokenHeld);
    EXPECT_EQ(panel.BadFrames, 0);
  }
  // The acknowledges of the panel's pushes went out wrapped for the module.
  EXPECT_EQ(PanelAcknowledges(2), 2);
  const auto packets = nk730.Packets();
  // Six is two log-on tries, two token requests and two acknowledges. Asserted, not just expected,
  // so the checks below cannot pass over an empty range.
  ASSERT_GE(packets.size(), 6u);
  EXPECT_EQ(nk730.BadChecksums(), 0);
  // Starts at 2 to step over the two log-on packets; from there on every packet must be data.
  for (size_t i = 2; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].Command(), 0x00);
    EXPECT_EQ(packets[i].Flags() & 0x01, 1) << "data under the session key";
    // Looks at the first byte of the network frame inside the module packet; at() throws on an
    // empty payload instead of reading past its end.
    EXPECT_EQ(packets[i].Payload.at(0), 0xDE);
  }
  // A silent log-off only forgets the module session.
  TKvNK730_DisconnectMessage silent;
  silent.SetSilentMode(true);
  EXPECT_EQ(Code(Request(silent)), 0u);
  // The same count as before the log-off: the request was answered with success while nothing went
  // to the module.
  EXPECT_EQ(nk730.Packets().size(), packets.size());
  TKvChannel_DisconnectMessage disconnect;
  EXPECT_EQ(Code(Request(disconnect)), 0u);
}

// The module with an older panel behind it: the legacy stacks hand it the
// 37-byte commands bare, the unified stack behind the DD prefixes.
using Bytes = sim::Bytes;

// Puts an older panel behind the simulated module. The member named module here hides the library
// handle of the same name in Session; the base class's SetUp and TearDown still use the handle,
// while the tests below see the simulator.
class ModuleSession : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    module.Password = "5150";
    // Stands in for the wire between module and panel: takes one payload, strips the prefix if
    // there is one, feeds the rest to the legacy panel and puts a matching prefix on the answer.
    // The length is tested before the bytes, so a short payload falls through to the bare case.
    module.Panel = [this](const Bytes& payload) {
      std::vector<Bytes> out;
      if (payload.size() >= 2 && payload[0] == 0xDD && payload[1] == 0x72) {
        const Bytes answer = legacy.Feed(Bytes(payload.begin() + 2, payload.end()));
        // An empty answer means the panel has nothing to say yet. It must add no element to the
        // list, or the module would send a prefix with no data behind it.
        if (!answer.empty()) out.push_back(Cat({0xDD, 0x72}, answer));
      } else if (payload.size() >= 3 && payload[0] == 0xDD && payload[1] == 0x04) {
        // This form has a third byte after DD 04, so three bytes are dropped where the form above
        // drops two. The third byte is not checked here; the first legacy test looks at it in the
        // recorded packets. Answers carry 80 in its place.
        const Bytes answer = legacy.Feed(Bytes(payload.begin() + 3, payload.end()));
        if (!answer.empty()) out.push_back(Cat({0xDD, 0x04, 0x80}, answer));
      } else {
        // No prefix: the 37-byte command goes to the panel as it is and the answer returns bare.
        const Bytes answer = legacy.Feed(payload);
        if (!answer.empty()) out.push_back(answer);
      }
      return out;
    };
    module.Start();
  }
  // Takes head by value, so appending changes a copy and the caller may pass a braced list.
  static Bytes Cat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  // Selects the stack with the message's default flag (behind the module) and logs on.
  void Open(uint8_t type) {
    // A fatal assertion leaves only this function, not the test that called it, which is why
    // callers wrap Open in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Code(Connect(module.Port())), 0u);
    // The first version of the selection message, not the V2 used by Session, because this path
    // relies on its default for StackOverNK730; the assertion below fails if that default ever
    // changes.
    TKvConfigSelectStackMessage select;
    select.SetStackType(static_cast<TKvConfigSelectStackTypes>(type));
    ASSERT_TRUE(select.StackOverNK730());
    ASSERT_EQ(Code(Request(select)), 0u);
    TKvNK730_ConnectMessage logOn;
    logOn.SetPassword("5150");
    ASSERT_EQ(Code(Request(logOn)), 0u);
  }
  // Sets the flow options and a three-second retry timeout on the caller's own message, replacing
  // whatever it held. The legacy panel answers without a separate push, so only the acknowledge is
  // awaited.
  template <class M>
  std::unique_ptr<TKvCustomMessage> Ask(M& m) {
    m.SetFlowOptions(FlowOpt(moExpectAck));
    m.SetRetryTimeout(3000);
    return Request(m);
  }
  // Declared before the module simulator, whose callback feeds it, so it is destroyed after the
  // simulator.
  sim::TLegacyPanel legacy;
  sim::TNK730ModuleSim module;
};

// Runs the legacy log-in once per stack type against the same two simulators: parameters,
// identify, connection, installer log-in. Each round connects afresh and disconnects at its end,
// so the next Open finds no channel connected.
TEST_F(ModuleSession, TheLegacyStacksTalkToThePanelBehindTheModule) {
  for (uint8_t type : {csConfigSelectStack_Pravik_37, csConfigSelectStack_Unified_LW}) {
    SCOPED_TRACE(int(type));
    // The panel's counters run on over both rounds, so each round is checked as a difference of
    // one from the values taken here.
    const int identifies = legacy.Identifies.load(), logins = legacy.Logins.load();
    ASSERT_NO_FATAL_FAILURE(Open(type));
    // The parameters are taken in by the library without the panel: a later test gets the same 0
    // for them with no channel open. They are sent before the identify so that the stack has them
    // for the requests below.
    TKvPID0004_ConfigureConnectionParams params;
    params.SetPanelId("1234");
    params.SetPCPassword("5678");
    EXPECT_EQ(Code(Request(params)), 0u);
    TKvPID0004_PanelIdentifyMessage identify;
    auto back = Ask(identify);
    ASSERT_TRUE(back);
    EXPECT_EQ(Code(back), S_PID0004_OK);
    // This local id hides the fixture's manager id in the loop body; Request and Take are members
    // and still use the fixture's.
    auto* id = dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(back.get());
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->PanelDescriptor().SerialNo(), "1234ABCD");
    TKvPID0004_InitiateConnectionMessage connection;
    EXPECT_EQ(Code(Ask(connection)), S_PID0004_OK);
    TKvPID0004_InstallerLoginMessage login;
    EXPECT_EQ(Code(Ask(login)), S_PID0004_OK);
    EXPECT_EQ(legacy.Identifies.load(), identifies + 1);
    EXPECT_EQ(legacy.Logins.load(), logins + 1);
    TKvChannel_DisconnectMessage disconnect;
    EXPECT_EQ(Code(Request(disconnect)), 0u);
  }
  EXPECT_EQ(legacy.BadChecksums.load(), 0);
  EXPECT_EQ(module.BadChecksums(), 0);
  // The unified stack's data went behind the prefixes, counted from 1 on.
  std::vector<Bytes> unified;
  // The module's record covers both rounds. The command test leaves out the log-ons and the DD
  // test the bare commands of the first stack, so what remains is the unified stack's data. The
  // size test makes bytes 1 and 2 readable.
  for (const auto& p : module.Packets())
    if (p.Command() == 0x00 && p.Payload.size() > 2 && p.Payload[0] == 0xDD) unified.push_back(p.Payload);
  // Three, one for each Ask of the second round: identify, connection and log-in. Asserted because
  // the next lines index into the list.
  ASSERT_EQ(unified.size(), 3u);
  EXPECT_EQ(unified[0][1], 0x72);
  EXPECT_EQ((Bytes{unified[1][1], unified[1][2]}), (Bytes{0x04, 0x00}));
}

// Detection runs right after the module log-on, with no connection parameters set.
TEST_F(ModuleSession, DetectionBehindTheModule) {
  ASSERT_NO_FATAL_FAILURE(Open(csConfigSelectStack_Detect));
  TKvDetectCorvaneDevice detect;
  auto back = Ask(detect);
  ASSERT_TRUE(back);
  EXPECT_EQ(Code(back), 0u);
  auto* d = dynamic_cast<TKvDetectCorvaneDevice*>(back.get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Data().Size(), 37);
  const uint8_t* a = d->Data().Memory();
  // Byte 0 names the answer and bytes 12 to 15 hold the serial number, two digits a byte: 12 34 AB
  // CD is the 1234ABCD that the identify test reads as text.
  EXPECT_EQ((Bytes{a[0], a[12], a[13], a[14], a[15]}), (Bytes{0x72, 0x12, 0x34, 0xAB, 0xCD}));
  // One probe reached the panel: its first answer was accepted and no repeat was sent.
  EXPECT_EQ(legacy.Probes.load(), 1);
}

// These tasks need neither a channel nor a stack, so nothing is connected here. Two responders
// share one port and a loopback broadcast reaches both, so a single discovery has to gather two
// answers.
TEST_F(Session, DiscoveryAndConfigurationTasksRunBesideTheConnection) {
  const uint16_t port = sim::FreeUdpPort();
  sim::TModuleResponder first(port, "10.0.0.5", "00-11-22-33-44-55");
  sim::TModuleResponder second(port, "10.0.0.6", "00-11-22-33-44-66");
  ASSERT_TRUE(first.Running() && second.Running());
  TKvBroadcastMessage discovery;
  discovery.SetAddress("127.255.255.255");
  discovery.SetPort(port);
  discovery.SetTaskTimeout(2000);  // replies may come late on a loaded machine
  TKvIPConfigMessage silent;
  // On a port of its own: two tasks bound to one port would share its replies.
  silent.SetAddress("127.255.255.255");
  silent.SetPort(sim::FreeUdpPort());
  silent.SetConfigure(true);
  // No responder has this address and none listens on this port, so the task can end only by its
  // own timeout.
  silent.SetModMacAddress("00-11-22-33-44-77");
  silent.SetTaskTimeout(200);
  silent.SetTimeOut(1);
  // Both run at once; each comes back by its number.
  EXPECT_EQ(Send(silent), 0u);
  auto found = Request(discovery);
  ASSERT_TRUE(found);
  auto* list = dynamic_cast<TKvBroadcastMessage*>(found.get());
  ASSERT_NE(list, nullptr);
  // The closing ampersand is part of the search, so the whole address has to match and not just
  // the start of a longer value.
  EXPECT_NE(list->ModuleList().find("mac=00-11-22-33-44-55&"), std::string::npos);
  EXPECT_NE(list->ModuleList().find("mac=00-11-22-33-44-66&"), std::string::npos);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, static_cast<int32_t>(silent.MsgNumber())); }));
  EXPECT_EQ(Code(Take(silent.MsgNumber())), E_CN_CHNL_RAW_TIMEOUT);
}

// Starts a task allowed to run for 30 seconds with nobody to answer it, then deletes the manager
// under it.
TEST_F(Session, DeletingTheManagerStopsItsRunningTasks) {
  TKvIPConfigMessage waiting;
  waiting.SetAddress("127.0.0.1");
  waiting.SetPort(sim::FreeUdpPort());
  waiting.SetConfigure(true);
  waiting.SetTaskTimeout(30000);
  waiting.SetTimeOut(60);
  EXPECT_EQ(Send(waiting), 0u);
  // Gives the task time to start, so the delete meets a running task and not just a queued one.
  platform::Sleep(100);
  const uint32_t start = platform::GetTickCount();
  EXPECT_EQ(destroy(id), 0u);
  // Keeps TearDown from deleting the same manager a second time.
  destroy = nullptr;
  // Ten seconds lies well below the task's 30, so passing means the delete ended the task and did
  // not sit it out. The unsigned difference stays right even if the tick count wraps in between.
  EXPECT_LT(platform::GetTickCount() - start, 10000u);
}

// The panel is served over a pseudo-terminal here, and the client opens it by the COM number it
// was created with. The requests above the channel are the same as over TCP.
TEST_F(Session, TheSameSessionOverASerialLine) {
  constexpr int kCom = 181;
  sim::TPtyPort pty(kCom);
  // The thread must be joined before this function returns, since destroying a joinable
  // std::thread ends the process. The checks below are therefore EXPECT and not ASSERT, which
  // would return early past the join.
  std::thread device([&] { panel.Serve(pty); });
  TKvChannel_ConnectSerialMessage connect;
  connect.SetSerialPort(kCom);
  connect.SetBaudRate(115200);
  EXPECT_EQ(Code(Request(connect)), 0u);
  EXPECT_EQ(pty.Line().Baud, 115200);
  EXPECT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  TKvPID000A_AcquireMessage acquire;
  acquire.SetTimeOut(120);
  EXPECT_EQ(Code(Request(acquire)), 0x02000A00u);
  // The rate changes while the channel is open and the token is held; the release that follows
  // shows that the same stack and session go on at the new speed.
  TKvChannel_SerialBaudrateSelectMessage rate;
  rate.SetBaudRate(57600);
  EXPECT_EQ(Code(Request(rate)), 0u);
  EXPECT_EQ(pty.Line().Baud, 57600);
  TKvPID000A_ReleaseMessage release;
  EXPECT_EQ(Code(Request(release)), 0x02000A00u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.TokenTime, 120);
    EXPECT_FALSE(panel.TokenHeld);
  }
  TKvChannel_DisconnectMessage disconnect;
  EXPECT_EQ(Code(Request(disconnect)), 0u);
  // The panel stops reading before its line goes.
  panel.StopServing = true;
  // StopServing is set first, as the join waits for Serve to return. The line is closed after the
  // join, so the panel never reads from a closed port.
  device.join();
  pty.Close();
}

// Walks one manager through requests that do not fit its present state. The order matters: the
// disconnect has to come before any connect, and the refused connect must leave the manager able
// to connect afterwards.
TEST_F(Session, ChannelAndStackRequestsGiveTheirCodes) {
  TKvChannel_DisconnectMessage early;
  EXPECT_EQ(Code(Request(early)), E_CN_CHNL_NOT_CONNECTED);
  // The unified stack through an NK730 module builds too.
  EXPECT_EQ(Code(SelectStack(csConfigSelectStack_Unified_LW, 0, true)), 0u);
  // The channel's own failure code finishes the connect.
  EXPECT_EQ(Code(Connect(sim::ClosedLoopbackPort())), E_CN_SOCK_REFUSED);
  // The same manager connects after the refusal above, so a failed connect leaves no half-open
  // channel in the way.
  EXPECT_EQ(Code(Connect(server.Port())), 0u);
  EXPECT_EQ(Code(Connect(server.Port())), E_CN_CHNL_CONNECTING);  // already connected
  TKvChannel_SerialBaudrateSelectMessage rate;  // not a serial channel
  rate.SetBaudRate(9600);
  EXPECT_EQ(Code(Request(rate)), E_CN_INVALID_MESSAGE);
  TKvChannel_ModemHangupMessage hangup;  // not a modem channel
  EXPECT_EQ(Code(Request(hangup)), E_CN_CHNL_NOT_CONNECTED);
  TKvConfigPanelMessage settings;
  settings.SetHeartBeatTimeout(200);
  EXPECT_EQ(Code(Request(settings)), 0u);
}

// A disconnect has to finish a request still waiting for its answer, so the host gets a completion
// for it as well.
TEST_F(Session, DisconnectFinishesTheRequestsInFlightAsCancelled) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  // Bytes the panel takes for noise: no answer ever comes.
  TKvChannel_RawCommandMessage raw;
  raw.SetFlowOptions(FlowOpt(moExpectAck));
  // Longer than every wait in this test, so the request is still in flight when the disconnect
  // comes and cannot have failed on its retries.
  raw.SetRetryTimeout(60000);
  for (uint8_t b : {0x11, 0x22, 0x33}) raw.Data().WriteByte(b);
  const int32_t number = static_cast<int32_t>(raw.MsgNumber());
  ASSERT_EQ(Send(raw), 0u);
  // Waits until the panel has counted all three bytes as bad frames. That proves the request has
  // been written; without it the disconnect might catch it while it is still queued.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard g(panel.Lock);
    return panel.BadFrames >= 3;
  }));
  EXPECT_FALSE(Has(WM_CN_MANAGER_MSG_COMPLETED, number));
  TKvChannel_DisconnectMessage disconnect;
  EXPECT_EQ(Code(Request(disconnect)), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); }));
  // The cancelled request is popped by number like any finished one; its code tells it from a
  // success.
  EXPECT_EQ(Code(Take(static_cast<uint32_t>(number))), E_CN_MSG_CANCELLED);
}

// Three ends of a raw request on one connection. The panel's BadFrames counter grows by one for
// each byte sent here, and the steps build on its running total, so adding or dropping a byte
// shifts the later numbers.
TEST_F(Session, RawRequestsRetryCancelAndCompleteWithoutAReply) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  // No reply awaited: finished as soon as it is written.
  TKvChannel_RawCommandMessage silent;
  silent.SetFlowOptions(0);
  silent.Data().WriteByte(0x01);
  EXPECT_EQ(Code(Request(silent)), 0u);
  // Never answered: sent once plus one retry, then it fails.
  TKvChannel_RawCommandMessage retried;
  retried.SetFlowOptions(FlowOpt(moExpectAck));
  retried.SetRetryTimeout(50);
  // Keeps the second wait at 50 ms like the first.
  retried.SetRetryIncremental(false);
  retried.SetRetryCountMax(1);
  for (uint8_t b : {0x11, 0x22}) retried.Data().WriteByte(b);
  const int32_t number = static_cast<int32_t>(retried.MsgNumber());
  EXPECT_EQ(Code(Request(retried)), E_CN_MSG_TOO_MANY_RETRIES);
  // The retry is announced in a message of its own, with the same number as the later completion.
  EXPECT_TRUE(Has(WM_CN_MANAGER_MSG_RETRY, number));
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.BadFrames, 1 + 2 * 2);  // the silent byte, then two sends of two
  }
  // Cancelled by its GUID while it waits for an answer.
  TKvChannel_RawCommandMessage waiting;
  waiting.SetFlowOptions(FlowOpt(moExpectAck));
  waiting.SetRetryTimeout(60000);
  waiting.Data().WriteByte(0x33);
  const int32_t waitingNumber = static_cast<int32_t>(waiting.MsgNumber());
  ASSERT_EQ(Send(waiting), 0u);
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard g(panel.Lock);
    // Five bytes were counted before, 1 + 2 * 2, so the sixth is this request's and shows that it
    // has been sent.
    return panel.BadFrames >= 6;
  }));
  // Priority 0: the request queues wait while one is in process.
  TKvCancelMsgMessage cancel;
  cancel.SetPriority(0);
  // The target is named by its GUID and not by the number used for notifications. Two completions
  // follow: the cancel's own, with 0, and the target's, with the cancelled code.
  cancel.SetTargetGUID(waiting.MsgGUID());
  EXPECT_EQ(Code(Request(cancel)), 0u);
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, waitingNumber); }));
  EXPECT_EQ(Code(Take(static_cast<uint32_t>(waitingNumber))), E_CN_MSG_CANCELLED);
}

// One request before the log-in and one after it, so the recorded headers can be compared on both
// sides of the change.
TEST_F(Session, LogInGivesTheSessionAndEveryLaterHeaderCarriesIt) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork, 1000)), 0u);
  // Before the log-in the headers carry no session.
  TKvPID000A_AcquireMessage before;
  EXPECT_EQ(Code(Request(before)), 0x02000A00u);
  auto reply = LogIn();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->GetClassName(), "TKvPID0001_LoginV2Message");
  EXPECT_EQ(Code(reply), 0x02000100u);
  auto* login = dynamic_cast<TKvPID0001_LoginV2Message*>(reply.get());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->SessionID(), 0x1234u);
  // The request asked for profile 2 and the reply says 3, so the value was read from the panel's
  // answer and is not the request's own handed back.
  EXPECT_EQ(login->ProfileID(), 3);
  {
    std::lock_guard g(panel.Lock);
    ASSERT_EQ(panel.Logins.size(), 1u);
    EXPECT_EQ(panel.Logins[0].Version, 2);
    EXPECT_EQ(panel.Logins[0].Name, "installer");
    EXPECT_EQ(panel.Logins[0].Timeout, 30);
    EXPECT_EQ(panel.Logins[0].ProfileID, 2);
    EXPECT_EQ(panel.Logins[0].Compatibility, 7);
    EXPECT_EQ(panel.Logins[0].RadicalCompatibility, 1);
    EXPECT_EQ(panel.Logins[0].Answer, 0);
  }
  TKvPID000A_ReleaseMessage release;
  EXPECT_EQ(Code(Request(release)), 0x02000A00u);
  EXPECT_EQ(PanelAcknowledges(2), 2);  // the last one may still be on its way
  const auto packets = PanelPackets();
  // Two requests and their two acknowledges. The log-in exchange is recorded in Logins and adds
  // nothing to Packets.
  ASSERT_EQ(packets.size(), 4u);  // push and acknowledge before and after
  EXPECT_EQ(packets.front().Session, 0xFFFFu);
  // The last two packets are the release and the acknowledge of its answer; both must carry the
  // new session, since the acknowledge has a header of its own.
  for (size_t i = packets.size() - 2; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].Session, 0x1234u) << i;
    EXPECT_EQ(packets[i].FramePID, 0x0002u);
  }
  // Taken after the last call to PanelAcknowledges and PanelPackets, because both lock the same
  // mutex themselves.
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.SessionMismatches, 0);
  EXPECT_FALSE(panel.TokenHeld);
}

// After a refused log-in the ordinary stack still sends requests, with 0xFFFF in the header for no
// session. With PID 0024 listed the same request is not sent at all, as a later test shows.
TEST_F(Session, AWrongPasswordOpensNoSession) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  auto reply = LogIn("0000");
  EXPECT_EQ(Code(reply), 0x82000104u);  // E_PID0001_INVALID_PASSWORD
  TKvPID000A_AcquireMessage acquire;
  EXPECT_EQ(Code(Request(acquire)), 0x02000A00u);
  const auto packets = PanelPackets();
  // Asserted because back() on an empty vector is undefined.
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().Session, 0xFFFFu);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.Session, 0xFFFFu);
  EXPECT_EQ(panel.SessionMismatches, 0);
}

TEST_F(Session, ALogInOfTypeZeroGoesInClearAMissingCipherIsRefused) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  struct TCase {
    uint8_t type;
    uint32_t code;
  };
  // Type 0 is the caller's choice of a clear block; 3 names a cipher this
  // library lacks, so the password never leaves.
  for (const TCase& c : {TCase{3, E_CN_ACCESS_DENIED}, TCase{0, 0x02000100u}}) {
    // Built by hand because the fixture's LogIn fixes the encryption type at 1.
    TKvPID0001_LoginV2Message login;
    login.SetLoginName("installer");
    login.SetPassword("5678");
    login.SetEncryptionType(c.type);
    login.SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    EXPECT_EQ(Code(Request(login)), c.code) << int(c.type);
  }
  std::lock_guard g(panel.Lock);
  // Two log-ins were requested and one arrived: the type 3 request was refused in the library
  // before anything was sent.
  ASSERT_EQ(panel.Logins.size(), 1u);
  EXPECT_EQ(panel.Logins[0].EncryptionType, 0);
  EXPECT_EQ(panel.Logins[0].Answer, 0);
  EXPECT_EQ(panel.Session, 0x1234u);
}

// With 0x0024 in the PID list a request needs an open session. The same acquire is tried before a
// log-in, after a refused one and after a good one.
TEST_F(Session, WithPID0024ListedNothingGoesOutWithoutASessionNorAfterARefusedLogIn) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStackWithPIDs({0x0001, 0x000A, 0x0024})), 0u);
  TKvPID000A_AcquireMessage before;
  // The request fails while its packet is being built, so it comes back with a code at once and
  // has no retries to run through.
  EXPECT_EQ(Code(Request(before)), E_CN_PACK_FAIL);
  EXPECT_EQ(Code(LogIn("0000")), 0x82000104u);  // E_PID0001_INVALID_PASSWORD
  // The refused password's key is in the adapter: still no session to send under.
  TKvPID000A_AcquireMessage after;
  EXPECT_EQ(Code(Request(after)), E_CN_PACK_FAIL);
  // Both failed requests left no packet at the panel. The refused log-in did reach it but is not
  // counted in Packets.
  EXPECT_TRUE(PanelPackets().empty());
  // A good log-in opens it.
  ASSERT_EQ(Code(LogIn()), 0x02000100u);
  TKvPID000A_AcquireMessage open;
  EXPECT_EQ(Code(Request(open)), 0x02000A00u);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.CipherFailures, 0);
  EXPECT_EQ(panel.SessionMismatches, 0);
}

// Each row selects its stack, sets up the panel's fault if it has one, sends a request and
// compares the code. The second row is the first without the fault, which shows that the shortened
// list alone makes the difference.
TEST_F(Session, FailuresComeBackWithTheirCodesNeverAsSuccess) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  struct TCase {
    const char* what;
    uint8_t stack;
    std::function<std::unique_ptr<TKvCustomMessage>()> make;
    std::function<void()> fault;
    uint32_t code;
  };
  const TCase cases[] = {
      {"an error list shorter than announced", csConfigSelectStack_CorvaneNetwork,
       [] {
         auto zone = std::make_unique<TKvPID0008_ZoneMessage>();
         zone->SetSerialNo("0A1B2C3D");
         zone->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
         return zone;
       },
       [this] {
         std::lock_guard g(panel.Lock);
         // One reply is shortened; the row after this one then gets a whole list without resetting
         // anything.
         panel.ShortErrorLists = 1;
       },
       E_CN_STACK_INVALID_LENGTH},
      {"the whole error list", csConfigSelectStack_CorvaneNetwork,
       [] {
         auto zone = std::make_unique<TKvPID0008_ZoneMessage>();
         zone->SetSerialNo("0A1B2C3D");
         zone->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
         return zone;
       },
       [] {}, 0x02000800u},
      {"a five-character end-user code", csConfigSelectStack_Pravik_37,
       [] {
         auto login = std::make_unique<TKvPID0004_EndUserLoginMessage>();
         login->SetPCUserCode("12345");
         login->SetFlowOptions(FlowOpt(moExpectAck));
         return login;
       },
       [] {}, E_PID0004_ERROR_USERCODE_LENGTH},
  };
  for (const TCase& c : cases) {
    // Selected anew for every row, so no state of a stack carries over from a request that failed.
    ASSERT_EQ(Code(SelectStack(c.stack)), 0u) << c.what;
    c.fault();
    auto m = c.make();
    EXPECT_EQ(Code(Request(*m)), c.code) << c.what;
  }
}

// A system-control reply is read by the layout its own command byte gives,
// whichever command the request sent: a zone request answered as a command
// without an error list, and a beep answered with one.
TEST_F(Session, ASystemControlReplyIsReadByItsOwnCommandsLayout) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  struct TCase {
    const char* what;
    std::function<std::unique_ptr<TKvPID0008_Message>()> make;
    // The command byte the panel is told to put in its reply, in place of the one it was asked
    // with.
    int replyCommand;
  };
  const TCase cases[] = {
      {"zone answered as a reboot", [] {
         auto zone = std::make_unique<TKvPID0008_ZoneMessage>();
         zone->SetSerialNo("0A1B2C3D");
         return std::unique_ptr<TKvPID0008_Message>(std::move(zone));
       }, 16},
      {"reboot answered as a zone", [] {
         return std::unique_ptr<TKvPID0008_Message>(std::make_unique<TKvPID0008_RebootPanelMessage>());
       }, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard g(panel.Lock);
      panel.ControlReplyCommand = c.replyCommand;
    }
    auto m = c.make();
    m->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    auto reply = Request(*m);
    EXPECT_EQ(Code(reply), 0x02000800u);
    // Cast to the common base class, because request and reply use different layouts and only the
    // shared error list matters here.
    auto* back = dynamic_cast<TKvPID0008_Message*>(reply.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Errors().Size(), 0);
  }
}

// No channel is connected, so both the selection and the parameters must be answered by the
// library itself.
TEST_F(Session, ConnectionParametersGoToTheLegacyStacksBehindTheModuleToo) {
  for (uint8_t type : {csConfigSelectStack_Pravik_37, csConfigSelectStack_Pravik_Variable}) {
    EXPECT_EQ(Code(SelectStack(type, 0, true)), 0u) << int(type);
    TKvPID0004_ConfigureConnectionParams params;
    EXPECT_EQ(Code(Request(params)), 0u) << int(type);
  }
}

// Checks the headers of all packets, not just the requests: an acknowledge sent with the plain
// frame would show up in the loop as FramePID 0x0002.
TEST_F(Session, WithPID0024ListedTheHeadersAreEncipheredUnderTheSessionKey) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStackWithPIDs({0x0001, 0x000A, 0x0024})), 0u);
  ASSERT_EQ(Code(LogIn()), 0x02000100u);
  TKvPID000A_AcquireMessage acquire;
  acquire.SetTimeOut(45);
  EXPECT_EQ(Code(Request(acquire)), 0x02000A00u);
  TKvPID000A_ReleaseMessage release;
  EXPECT_EQ(Code(Request(release)), 0x02000A00u);
  EXPECT_EQ(PanelAcknowledges(2), 2);
  const auto packets = PanelPackets();
  ASSERT_EQ(packets.size(), 4u);  // two requests, two acknowledges of the panel's pushes
  for (const auto& p : packets) {
    EXPECT_EQ(p.FramePID, 0x0024u);
    EXPECT_EQ(p.Session, 0x1234u);
    // The outer frame is 0x0024 and the request's own PID is found inside it, so the panel could
    // decipher the header under the session key.
    EXPECT_EQ(p.PID, 0x000Au);
  }
  EXPECT_EQ(packets[1].Flags, 0x80);  // the acknowledge, result byte 0
  EXPECT_EQ(packets[1].Result, 0x00);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.CipherFailures, 0);
  EXPECT_EQ(panel.SessionMismatches, 0);
  EXPECT_EQ(panel.TokenTime, 45);
  EXPECT_EQ(panel.BadFrames, 0);
}

TEST_F(Session, TheAcknowledgeOfAPushLeavesBeforeTheNextQueuedRequest) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  // Three requests queued at once: each waits for the one before.
  TKvPID000A_AcquireMessage first;
  TKvPID000A_ReleaseMessage second;
  TKvPID000A_AcquireMessage third;
  std::vector<int32_t> numbers;
  for (TKvCustomMessage* m : std::initializer_list<TKvCustomMessage*>{&first, &second, &third}) {
    numbers.push_back(static_cast<int32_t>(m->MsgNumber()));
    // Sent without waiting for the one before, so the library has to do the queueing.
    ASSERT_EQ(Send(*m), 0u);
  }
  ASSERT_TRUE(PumpUntil([&] {
    for (int32_t n : numbers)
      if (!Has(WM_CN_MANAGER_MSG_COMPLETED, n)) return false;
    return true;
  }));
  for (int32_t n : numbers) EXPECT_EQ(Code(Take(static_cast<uint32_t>(n))), 0x02000A00u);
  EXPECT_EQ(PanelAcknowledges(3), 3);
  const auto packets = PanelPackets();
  ASSERT_EQ(packets.size(), 6u);
  // Walks the packets in pairs, request and acknowledge. Were the next request to overtake an
  // acknowledge, 0x40 would stand where 0x80 is expected.
  for (size_t i = 0; i < packets.size(); i += 2) {
    EXPECT_EQ(packets[i].Flags, 0x40) << i;  // the request
    EXPECT_EQ(packets[i + 1].Flags, 0x80) << i;  // the acknowledge of its answer, before the next request
    // The acknowledge carries the task number of the request whose answer it confirms, while
    // separate requests get different numbers.
    EXPECT_EQ(packets[i + 1].Task, packets[i].Task);
  }
  EXPECT_NE(packets[0].Task, packets[2].Task);
}

// Holds the manager busy with one unanswered request, queues seven more of mixed priority behind
// it, then frees it and reads the order in which they complete.
TEST_F(Session, QueuedRequestsAreTakenByPriorityFiveNormalThenTwoLow) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  // A request that is never answered keeps the manager busy while the others queue.
  TKvChannel_RawCommandMessage blocker;
  blocker.SetPriority(3);
  blocker.SetFlowOptions(FlowOpt(moExpectAck));
  blocker.SetRetryTimeout(60000);
  blocker.Data().WriteByte(0x11);
  ASSERT_EQ(Send(blocker), 0u);
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard g(panel.Lock);
    return panel.BadFrames >= 1;
  }));
  std::vector<std::unique_ptr<TKvPID000A_ReleaseMessage>> requests;
  std::vector<int32_t> expected;
  // Pushed as low, normal, normal, low, normal, normal, normal. The expected order is the second,
  // third, fifth, sixth and seventh, then the first and fourth: by priority, and in order of
  // arrival within one priority.
  for (uint8_t priority : {1, 2, 2, 1, 2, 2, 2}) {
    auto m = std::make_unique<TKvPID000A_ReleaseMessage>();
    m->SetPriority(priority);
    ASSERT_EQ(Send(*m), 0u);
    // The messages are kept because their numbers and priorities are read again below to build the
    // expected order.
    requests.push_back(std::move(m));
  }
  ASSERT_TRUE(PumpUntil([&] {
    int queued = 0;
    for (const auto& m : requests) queued += Has(WM_CN_MANAGER_MSG_QUEUED, static_cast<int32_t>(m->MsgNumber()));
    return queued == 7;
  }));
  // Queued means taken by the library; its manager hands the requests to the
  // panel's queues one by one, in their order, and answers a buffer request
  // itself: once that answer is in, all seven wait in the panel's queues.
  TKvEncryptBufferMessage barrier;
  barrier.SetPriority(2);
  // Only the return of the answer matters, not its code.
  ASSERT_NE(Request(barrier), nullptr);
  for (const auto& m : requests)
    if (m->Priority() == 2) expected.push_back(static_cast<int32_t>(m->MsgNumber()));
  for (const auto& m : requests)
    if (m->Priority() == 1) expected.push_back(static_cast<int32_t>(m->MsgNumber()));
  // Cancelling the blocker frees the manager, and the seven queued requests start to run. Before
  // this point none of them can complete.
  TKvCancelMsgMessage cancel;
  cancel.SetPriority(0);
  cancel.SetTargetGUID(blocker.MsgGUID());
  EXPECT_EQ(Code(Request(cancel)), 0u);
  std::vector<int32_t> order;
  ASSERT_TRUE(PumpUntil([&] {
    // Cleared because the predicate runs many times and scans notes from the beginning each time;
    // otherwise earlier finds would be counted twice.
    order.clear();
    for (const TNote& n : notes)
      if (n.msg == WM_CN_MANAGER_MSG_COMPLETED && n.wParam == id &&
          std::find(expected.begin(), expected.end(), n.lParam) != expected.end())
        order.push_back(n.lParam);
    return order.size() == expected.size();
  }));
  EXPECT_EQ(order, expected);  // N N N N N L L
  // Each was answered by the panel (a release of a token not held).
  for (int32_t n : expected) EXPECT_EQ(Code(Take(static_cast<uint32_t>(n))), 0x02000A01u);
  EXPECT_EQ(Code(Take(static_cast<uint32_t>(blocker.MsgNumber()))), E_CN_MSG_CANCELLED);
}

// The closing is not the outcome of a request, so it arrives as a live event and is fetched
// through the event export.
TEST_F(Session, ThePanelClosingItsSideIsReportedToTheOwner) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  server.Stop();
  std::unique_ptr<TKvCustomMessage> closed;
  // The lParam of the live event is the number to fetch it by. The test on closed keeps the first
  // event that was fetched, since the predicate may pass over the same notes again.
  ASSERT_TRUE(PumpUntil([&] {
    for (const TNote& n : notes)
      if (n.msg == WM_CN_MANAGER_LIVE_EVENT && n.wParam == id && !closed) closed = Take(static_cast<uint32_t>(n.lParam), true);
    return closed != nullptr;
  }));
  EXPECT_EQ(closed->GetClassName(), "TKvChannel_SocketClosedMessage");
}

}  // namespace

// ---- Batches of reads --------------------------------------------------------------------------

// A batch of raw-memory reads over every shape of the panel's answers: the
// next item goes out after each item's answer, and every item comes back
// with its own bytes.
TEST_F(Session, BatchesOfReadsCompleteOverEveryAnswerShape) {
  struct Shape {
    const char* Name;
    bool AcknowledgeFirst;  // an acknowledge of its own, then the answer as a push
    bool Apart;             // the acknowledge and the answer in two sends
    bool MSB;               // the end mark in bit 15 of the sequence
  };
  const Shape shapes[] = {{"push and acknowledge in one packet", false, false, false},
                          {"acknowledge and answer in one send", true, false, false},
                          {"acknowledge and answer in separate sends", true, true, false},
                          {"MSB mode, separate sends", true, true, true},
                          {"MSB mode, push and acknowledge in one packet", false, false, true}};
  {
    std::lock_guard g(panel.Lock);
    // Neighbouring bytes differ by 7, so data read from a shifted address shows at once.
    for (size_t i = 0; i < panel.Memory.size(); ++i) panel.Memory[i] = static_cast<uint8_t>(i * 7 + 3);
    panel.EchoSequences = true;
  }
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    {
      std::lock_guard g(panel.Lock);
      panel.AcknowledgeFirst = shape.AcknowledgeFirst;
      // A cut makes the panel send its output in two pieces, so the acknowledge arrives before the
      // answer; an empty list leaves each send whole.
      panel.WriteCuts = shape.Apart ? std::vector<size_t>{19} : std::vector<size_t>{};
    }
    // The sequence mode is an option of the stack, so each shape needs a selection of its own; the
    // connection stays open throughout.
    TKvConfigSelectStack_V2_Message select;
    select.SetStackType(csConfigSelectStack_CorvaneNetwork);
    select.SetStackOverNK730(false);
    select.SetStreamingOptions(shape.MSB ? kStreamingUseMSBInSequence : 0);
    ASSERT_EQ(Code(Request(select)), 0u);
    for (const int32_t count : {1, 2, 4}) {
      SCOPED_TRACE(count);
      // The panel's record grows over all shapes and counts; the scan below starts here to see
      // this batch's packets alone.
      const size_t before = PanelPackets().size();
      TKvBatchMessage batch;
      for (int32_t i = 0; i < count; ++i) {
        auto read = std::make_unique<TKvPID0009_ReadMessage>();
        // Item i reads 4 + i bytes from 0x100 * (i + 1), so the length can be worked out from the
        // address alone: the second item reads 5 bytes from 0x200.
        read->SetStartAdd(static_cast<uint32_t>(0x100 * (i + 1)));
        read->SetDataLength(static_cast<uint16_t>(4 + i));
        batch.InList().Add(std::move(read));
      }
      // The batch has one number and one completion; the results of the reads come back inside it,
      // in OutList.
      auto reply = Request(batch);
      auto* back = dynamic_cast<TKvBatchMessage*>(reply.get());
      ASSERT_TRUE(back);
      // The top bit marks a failure, so any code without it is accepted for the batch as a whole;
      // the reads are checked for their exact code below.
      EXPECT_EQ(static_cast<uint32_t>(back->ResultCode()) & 0x80000000u, 0u) << std::hex << back->ResultCode();
      ASSERT_EQ(back->OutList().Count(), count);
      for (int32_t i = 0; i < count; ++i) {
        auto* read = dynamic_cast<TKvPID0009_ReadMessage*>(back->OutList().Messages(i));
        ASSERT_TRUE(read) << i;
        EXPECT_EQ(static_cast<uint32_t>(read->ResultCode()), 0x02000900u) << i;
        const uint32_t start = read->StartAdd();
        // Derives the length from the address in the reply: 0x200 / 0x100 - 1 is 1, so 5 bytes. An
        // answer given to the wrong read fails here.
        ASSERT_EQ(read->Data().Size(), 4 + (start / 0x100 - 1)) << i;
        const auto* got = static_cast<const uint8_t*>(read->Data().Memory());
        for (int64_t j = 0; j < read->Data().Size(); ++j)
          EXPECT_EQ(got[j], static_cast<uint8_t>((start + j) * 7 + 3)) << i << " " << j;
      }
      // One packet a read, numbered within the batch's task, the last marked.
      std::vector<uint16_t> sequences;
      const std::vector<sim::TNetworkPanel::TPacket> packets = PanelPackets();
      for (size_t k = before; k < packets.size(); ++k)
        if (packets[k].Flags == 0x40) sequences.push_back(packets[k].Sequence);
      std::vector<uint16_t> expected;
      for (int32_t i = 1; i <= count; ++i) expected.push_back(static_cast<uint16_t>(i));
      // The last packet carries the end mark. For a batch of four the sequences are 1, 2, 3,
      // 0xFFFF, or 1, 2, 3, 0x8004 in MSB mode; a single read has just the marked one, 0xFFFF or
      // 0x8001.
      expected.back() = shape.MSB ? static_cast<uint16_t>(0x8000 | count) : 0xFFFF;
      EXPECT_EQ(sequences, expected);
    }
  }
}

// ---- Late answers -------------------------------------------------------------------------------

// The panel answers a request of each kind only after the request has been
// given up (its one try over), just before its answer to the next request,
// a raw-memory read: the read gets its own answer, never the late one, and
// the late answer opens no session; logged in, a session refresh answered
// late with a success does not complete the read either.
TEST_F(Session, ALateAnswerOfAnyFamilyNeverCompletesTheNextRead) {
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TKvCustomMessage>()> Make;
  };
  const Case cases[] = {
      {"log-in refused", [] {
         auto m = std::make_unique<TKvPID0001_LoginV2Message>();
         m->SetLoginName("installer");
         m->SetPassword("0000");
         m->SetEncryptionType(1);
         m->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
         return std::unique_ptr<TKvCustomMessage>(std::move(m));
       }},
      {"token", [] { return std::unique_ptr<TKvCustomMessage>(std::make_unique<TKvPID000A_AcquireMessage>()); }},
      {"raw read", [] {
         auto m = std::make_unique<TKvPID0009_ReadMessage>();
         // Another address and length than the read that follows, 3 bytes against 6, so a late
         // answer taken for the next one would show in the size.
         m->SetStartAdd(0x300);
         m->SetDataLength(3);
         return std::unique_ptr<TKvCustomMessage>(std::move(m));
       }},
  };
  {
    std::lock_guard g(panel.Lock);
    for (size_t i = 0; i < panel.Memory.size(); ++i) panel.Memory[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  ASSERT_EQ(Code(SelectStack(csConfigSelectStack_CorvaneNetwork)), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      std::lock_guard g(panel.Lock);
      // Set for one request: the panel clears it when it takes the request whose answer it holds
      // back.
      panel.LateNextAnswer = true;
    }

    std::unique_ptr<TKvCustomMessage> late = c.Make();
    // No retry, and 300 ms to wait: the request is given up while the panel still holds its
    // answer. A retry would be a second request for the panel to answer.
    late->SetRetryCountMax(0);
    late->SetRetryTimeout(300);
    EXPECT_EQ(Code(Request(*late)), E_CN_MSG_TOO_MANY_RETRIES);
    {
      std::lock_guard g(panel.Lock);
      ASSERT_FALSE(panel.LateNextAnswer);  // the panel has it, to answer late
    }
    TKvPID0009_ReadMessage read;
    read.SetStartAdd(0x200);
    read.SetDataLength(6);
    auto reply = Request(read);
    ASSERT_TRUE(reply);
    EXPECT_EQ(Code(reply), 0x02000900u);
    auto* back = dynamic_cast<TKvPID0009_ReadMessage*>(reply.get());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->Data().Size(), 6);
    // Compares with the pattern written above: address 0x200 gives 0x200 * 5 + 1 = 0xA01, so the
    // bytes run 01, 06, 0B and on.
    for (int64_t j = 0; j < 6; ++j)
      EXPECT_EQ(static_cast<const uint8_t*>(back->Data().Memory())[j], static_cast<uint8_t>((0x200 + j) * 5 + 1)) << j;
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.SessionMismatches, 0);
  }
  // Logged in, a refresh answered late (a success) before a read.
  {
    std::lock_guard g(panel.Lock);
    // Checked before the good log-in below, which opens a session and would hide one opened by
    // mistake.
    EXPECT_EQ(panel.Session, 0xFFFF);  // no late log-in answer opened one
  }
  ASSERT_EQ(Code(LogIn()), 0x02000100u);
  {
    std::lock_guard g(panel.Lock);
    panel.LateNextAnswer = true;
  }
  // The hardest case: this late answer is a success under the current session, so neither a
  // failure code nor a foreign session sets it apart from the read's answer.
  TKvPID0001_RefreshSessionMessage refresh;
  refresh.SetRetryCountMax(0);
  refresh.SetRetryTimeout(300);
  EXPECT_EQ(Code(Request(refresh)), E_CN_MSG_TOO_MANY_RETRIES);
  TKvPID0009_ReadMessage read;
  read.SetStartAdd(0x210);
  read.SetDataLength(4);
  auto reply = Request(read);
  EXPECT_EQ(Code(reply), 0x02000900u);
  auto* back = dynamic_cast<TKvPID0009_ReadMessage*>(reply.get());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Data().Size(), 4);
  // 0x210 * 5 + 1 is 0xA51, so the first byte must be 51.
  EXPECT_EQ(static_cast<const uint8_t*>(back->Data().Memory())[0], static_cast<uint8_t>(0x210 * 5 + 1));
  std::lock_guard g(panel.Lock);
  // The panel did carry out the refresh, and once; the failure the host saw came from the late
  // answer alone.
  EXPECT_EQ(panel.Refreshes, 1);
  EXPECT_EQ(panel.SessionMismatches, 0);
}
