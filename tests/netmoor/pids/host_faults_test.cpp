// Faults a host meets through libNetmoor.so's exports: the panel identify
// on the event-driven link keeps sequence 0 and task 0 (checked by the
// device model), a request pushed after the peer closed its side fails at
// once, and a disconnect never runs into the threads' stop limit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/stack/client_exports.h"
#include "netmoor/stack/nk730_messages.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/pid_protocol.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/streams.h"
#include "platform/thread.h"
#include "sim/eventdriven_device.h"
#include "sim/eventdriven_legacy.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"

using namespace netmoor;

namespace {

constexpr uint32_t kWait = 10000;

struct TNote {
  platform::UINT msg;
  uint32_t wParam;
  int32_t lParam;
};

// The library as a host loads it, with one manager created on this thread.
class HostRig : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    RegisterNK730Messages();
    platform::MSG m;
    platform::PeekMessage(&m, 0, 0, 0, platform::PM_NOREMOVE);  // this thread's queue
    module = platform::LoadLibrary(NETMOOR_LIBRARY_PATH);
    ASSERT_TRUE(module);
    create = reinterpret_cast<decltype(&cn_manager_create)>(platform::GetProcAddress(module, "cn_manager_create"));
    destroy = reinterpret_cast<decltype(&cn_manager_delete)>(platform::GetProcAddress(module, "cn_manager_delete"));
    push = reinterpret_cast<decltype(&cn_manager_push)>(platform::GetProcAddress(module, "cn_manager_push"));
    pop = reinterpret_cast<decltype(&cn_manager_pop)>(platform::GetProcAddress(module, "cn_manager_pop"));
    event = reinterpret_cast<decltype(&cn_manager_event)>(platform::GetProcAddress(module, "cn_manager_event"));
    ASSERT_TRUE(create && destroy && push && pop && event);
    ASSERT_EQ(create(platform::GetCurrentThreadId(), &id), 0u);
  }
  void TearDown() override {
    if (destroy && id) {
      EXPECT_EQ(destroy(id), 0u);
    }
    if (module) platform::FreeLibrary(module);
  }

  void Drain() {
    platform::MSG m;
    while (platform::PeekMessage(&m, 0, 0, 0, platform::PM_REMOVE))
      notes.push_back({m.message, static_cast<uint32_t>(m.wParam), static_cast<int32_t>(m.lParam)});
  }
  bool PumpUntil(const std::function<bool()>& pred, uint32_t waitMs = kWait) {
    const platform::TDeadline deadline(waitMs);
    for (;;) {
      Drain();
      if (pred()) return true;
      if (deadline.Expired()) return false;
      platform::MsgWaitForMultipleObjects(0, nullptr, false, 50, platform::QS_ALLINPUT);
    }
  }
  bool Has(platform::UINT msg, int32_t lParam) const {
    for (const TNote& n : notes)
      if (n.msg == msg && n.lParam == lParam && n.wParam == id) return true;
    return false;
  }
  bool HasAny(platform::UINT msg) const {
    for (const TNote& n : notes)
      if (n.msg == msg && n.wParam == id) return true;
    return false;
  }
  uint32_t Send(TKvCustomMessage& m) {
    platform::TMemoryStream s;
    EXPECT_EQ(MessageToStream(&m, &s), 0);
    return push(id, &s);
  }
  std::unique_ptr<TKvCustomMessage> Take(uint32_t number, bool fromEvents = false) {
    platform::TMemoryStream s;
    if ((fromEvents ? event : pop)(id, number, &s) != 0) return nullptr;
    std::unique_ptr<TKvCustomMessage> m;
    EXPECT_EQ(MessageFromStream(m, &s), 0);
    return m;
  }
  // Pushes the request and waits for its completion notice; the reply as it came back.
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage& m) {
    const int32_t number = static_cast<int32_t>(m.MsgNumber());
    EXPECT_EQ(Send(m), 0u);
    if (!PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, number); })) {
      ADD_FAILURE() << "no completion of " << m.GetClassName();
      return nullptr;
    }
    return Take(static_cast<uint32_t>(number));
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  std::unique_ptr<TKvCustomMessage> Connect(uint16_t port) {
    TKvChannel_ConnectSocketMessage connect;
    connect.SetAddress("127.0.0.1");
    connect.SetPort(port);
    return Request(connect);
  }

  platform::HMODULE module = 0;
  decltype(&cn_manager_create) create = nullptr;
  decltype(&cn_manager_delete) destroy = nullptr;
  decltype(&cn_manager_push) push = nullptr;
  decltype(&cn_manager_pop) pop = nullptr;
  decltype(&cn_manager_event) event = nullptr;
  uint32_t id = 0;
  std::vector<TNote> notes;
};

// ---- The panel identify on the event-driven link ----------------------------------------------

class HostEventDriven : public HostRig {
 protected:
  void SetUp() override {
    legacy.Install(device);
    HostRig::SetUp();
  }
  void TearDown() override {
    HostRig::TearDown();
    device.StopServing = true;
    const platform::TDeadline deadline(kWait);
    while (device.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
  }
  template <class T>
  static std::unique_ptr<T> Legacy() {
    auto m = std::make_unique<T>();
    m->SetRetryTimeout(2000);
    m->SetRetryCountMax(3);
    return m;
  }

  sim::TEventDrivenDevice device;
  sim::TEventDrivenLegacyPanel legacy;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { device.Serve(link); }};
};

TEST_F(HostEventDriven, ThePanelIdentifyGoesOutWithSequenceAndTaskZeroAndTheSessionGoesOn) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  TKvConfigSelectStackMessage select;
  select.SetStackType(csConfigSelectStack_Unified_LW);
  select.SetStackOverNK730(false);
  select.SetChannelType(ctChannelSocket);
  select.SetEncryptionEnabled(true);
  ASSERT_EQ(Code(Request(select)), 0u);
  TKvPID0006_RequestAddressAssignmentMessage address;
  address.SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
  address.SetRetryTimeout(2000);
  ASSERT_EQ(Code(Request(address)), 0u);
  auto params = Legacy<TKvPID0004_ConfigureConnectionParams>();
  params->SetPanelId("1234");
  params->SetPCPassword("5678");
  ASSERT_EQ(Code(Request(*params)), 0u);

  // Two identifies (the second after the session's first command), then the
  // session's commands: each answered as before.
  for (int round = 0; round < 2; ++round) {
    auto identify = Legacy<TKvPID0004_PanelIdentifyMessage>();
    auto identified = Request(*identify);
    ASSERT_EQ(Code(identified), S_PID0004_OK) << "round " << round;
    auto* id4 = dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(identified.get());
    ASSERT_NE(id4, nullptr);
    EXPECT_EQ(id4->PanelDescriptor().FamilyID(), 171);
    auto connect = Legacy<TKvPID0004_InitiateConnectionMessage>();
    auto connected = Request(*connect);
    ASSERT_EQ(Code(connected), S_PID0004_OK) << "round " << round;
  }
  EXPECT_EQ(legacy.Panel.Identifies.load(), 2);
  EXPECT_EQ(legacy.Panel.Connections.load(), 2);
  std::lock_guard g(device.Lock);
  EXPECT_TRUE(legacy.Violations.empty()) << legacy.Violations.front();
  EXPECT_EQ(device.BadFrames, 0);
  // On the wire: the identifies carry 0 and 0; the commands after them task
  // numbers of their own and the sequence numbers that follow the identify's.
  std::vector<const sim::TEventDrivenDevice::TFrame*> legacyFrames;
  for (const auto& f : device.Received)
    if (f.HasPid && (f.Pid == 0x72 || f.Pid == 0x04)) legacyFrames.push_back(&f);
  ASSERT_EQ(legacyFrames.size(), 4u);
  for (size_t i = 0; i < legacyFrames.size(); i += 2) {
    EXPECT_EQ(legacyFrames[i]->Pid, 0x72);
    EXPECT_EQ(legacyFrames[i]->Sequence, 0);
    EXPECT_EQ(legacyFrames[i]->Task, 0);
    EXPECT_EQ(legacyFrames[i + 1]->Pid, 0x04);
    EXPECT_EQ(legacyFrames[i + 1]->Sequence, 1);
    EXPECT_NE(legacyFrames[i + 1]->Task, 0);
  }
  EXPECT_NE(legacyFrames[1]->Task, legacyFrames[3]->Task);
}

// ---- Requests after the peer closed its side ---------------------------------------------------

class HostPeerClosed : public HostRig {
 protected:
  void TearDown() override {
    HostRig::TearDown();
    const platform::TDeadline deadline(kWait);
    while (panel.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
  }
  sim::TNetworkPanel panel;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { panel.Serve(link); }};
};

TEST_F(HostPeerClosed, AfterTheLossIsReportedEveryRequestFailsAtOnce) {
  ASSERT_EQ(Code(Connect(server.Port())), 0u);
  TKvConfigSelectStack_V2_Message select;
  select.SetStackType(csConfigSelectStack_CorvaneNetwork);
  select.SetStackOverNK730(false);
  select.SetMaxPacketSize(1000);
  ASSERT_EQ(Code(Request(select)), 0u);
  TKvPID000A_AcquireMessage first;
  first.SetTimeOut(300);
  ASSERT_EQ(Code(Request(first)), 0x02000A00u);

  // A request in flight when the peer closes: the panel holds its answer.
  size_t received = 0;
  {
    std::lock_guard g(panel.Lock);
    panel.LateNextAnswer = true;
    received = panel.Packets.size();
  }
  TKvPID000A_ReleaseMessage pending;
  pending.SetRetryTimeout(600000);
  pending.SetRetryCountMax(3);
  const int32_t pendingNumber = static_cast<int32_t>(pending.MsgNumber());
  ASSERT_EQ(Send(pending), 0u);
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard g(panel.Lock);
    return panel.Packets.size() > received;
  }));

  server.Stop();
  // The request in flight fails at once; it would otherwise wait ten minutes.
  ASSERT_TRUE(PumpUntil([&] { return Has(WM_CN_MANAGER_MSG_COMPLETED, pendingNumber); }));
  EXPECT_EQ(Code(Take(static_cast<uint32_t>(pendingNumber))), E_CN_CHNL_NOT_CONNECTED);
  EXPECT_FALSE(Has(WM_CN_MANAGER_MSG_RETRY, pendingNumber));
  // The owner hears of the close and of the lost connection.
  bool closed = false;
  ASSERT_TRUE(PumpUntil([&] {
    for (const TNote& n : notes)
      if (n.msg == WM_CN_MANAGER_LIVE_EVENT && n.wParam == id && !closed) {
        auto e = Take(static_cast<uint32_t>(n.lParam), true);
        closed = e && e->GetClassName() == "TKvChannel_SocketClosedMessage";
      }
    return closed;
  }));
  EXPECT_TRUE(PumpUntil([&] { return HasAny(WM_CN_MANAGER_CONNECTION_LOST); }));

  // Requests whose retries would take ten minutes each: every one fails at
  // once with the channel's code, none is sent again.
  for (int i = 0; i < 3; ++i) {
    TKvPID000A_AcquireMessage later;
    later.SetTimeOut(300);
    later.SetRetryTimeout(600000);
    later.SetRetryCountMax(3);
    const int32_t number = static_cast<int32_t>(later.MsgNumber());
    auto reply = Request(later);
    EXPECT_EQ(Code(reply), E_CN_CHNL_NOT_CONNECTED) << "request " << i;
    EXPECT_FALSE(Has(WM_CN_MANAGER_MSG_RETRY, number)) << "request " << i;
  }
  // A new connection serves again.
  sim::TTcpServer again{[this](sim::TSocketLink& link) { panel.Serve(link); }};
  TKvChannel_DisconnectMessage disconnect;
  EXPECT_EQ(Code(Request(disconnect)), 0u);
  ASSERT_EQ(Code(Connect(again.Port())), 0u);
  // The token is given back, or found given back already by the release
  // whose answer the panel held (as far as the panel got with it).
  {
    std::lock_guard g(panel.Lock);
    panel.LateNextAnswer = false;
  }
  TKvPID000A_ReleaseMessage served;
  const uint32_t code = Code(Request(served));
  EXPECT_TRUE(code == 0x02000A00u || code == 0x02000A01u) << std::hex << code;
  TKvChannel_DisconnectMessage end;
  EXPECT_EQ(Code(Request(end)), 0u);
}

// ---- Disconnects and the stop limit -------------------------------------------------------------

// A thread that missed its stop shows as a disconnect that takes the whole
// stop limit (2500 ms) where it takes a few milliseconds. The threads are
// held back at their very end (after their body, before their finished
// mark) by the platform's test hook, as a thread preempted there is: the
// owner then always asks for the stop after the body has reported its end.
// Without the hook the sessions run as they come. The check is the limit's
// signature, not a speed target: a healthy disconnect is far below it.
TEST_F(HostPeerClosed, NoDisconnectRunsIntoTheStopLimit) {
  constexpr uint64_t kStopLimitMs = 2500;
  struct TCase {
    uint32_t EndDelayMs;
    int Sessions;
  };
  for (const TCase c : {TCase{20, 4}, TCase{0, 100}}) {
    struct TEndDelay {
      explicit TEndDelay(uint32_t ms) { platform::TThread::SetEndDelayForTests(ms); }
      ~TEndDelay() { platform::TThread::SetEndDelayForTests(0); }
    } delay(c.EndDelayMs);
    int slowDisconnects = 0;
    int slowDeletes = 0;
    for (int i = 0; i < c.Sessions; ++i) {
      // The disconnect request ends the channel on the manager's thread.
      ASSERT_EQ(Code(Connect(server.Port())), 0u) << "session " << i;
      TKvChannel_DisconnectMessage disconnect;
      const uint64_t before = platform::GetTickCount64();
      ASSERT_EQ(Code(Request(disconnect)), 0u) << "session " << i;
      if (platform::GetTickCount64() - before >= kStopLimitMs) ++slowDisconnects;
      // A manager of its own, deleted with its channel open: the client
      // manager, the panel manager and the channel stop.
      uint32_t other = 0;
      ASSERT_EQ(create(platform::GetCurrentThreadId(), &other), 0u);
      std::swap(id, other);
      const uint32_t connected = Code(Connect(server.Port()));
      std::swap(id, other);
      ASSERT_EQ(connected, 0u) << "session " << i;
      const uint64_t beforeDelete = platform::GetTickCount64();
      EXPECT_EQ(destroy(other), 0u);
      if (platform::GetTickCount64() - beforeDelete >= kStopLimitMs) ++slowDeletes;
      notes.clear();
    }
    EXPECT_EQ(slowDisconnects, 0) << "end delay " << c.EndDelayMs << " ms";
    EXPECT_EQ(slowDeletes, 0) << "end delay " << c.EndDelayMs << " ms";
  }
}

}  // namespace
