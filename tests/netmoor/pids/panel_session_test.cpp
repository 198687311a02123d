// The panel manager itself with its real stacks and channels against the
// simulated panel: the sizes and time-outs that stack selection, settings and
// the log-in set; the device configuration requests of stacks not built here;
// a session through a modem call over a pty; a TURN relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_modem.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000c.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid000d.h"
#include "netmoor/pids/pid0012.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/stack_kinds.h"
#include "platform/clock.h"
#include "platform/turn_client.h"
#include "platform/thread.h"
#include "sim/hayes_modem.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"
#include "manager_rig.h"
#include "sim/pty.h"
#include "sim/turnfake.h"

using namespace netmoor;

namespace {

constexpr uint32_t kWait = 10000;

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

class PanelSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t value) {
      std::lock_guard g(lock);
      notes.push_back({msg, value});
    };
  }
  void TearDown() override {
    pm.reset();
    const platform::TDeadline deadline(kWait);
    while (panel.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
  }

  // Pushes the request (the manager's from now on) and waits for it to come back.
  // Without a message: waits for the one of that number, pushed before.
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m, uint32_t pushed = 0) {
    if (m) return managertest::PushAndAwait(*pm, m, kWait);
    return managertest::AwaitReply(*pm, pushed, kWait);
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  uint32_t Connect(uint16_t port) {
    auto* c = new TKvChannel_ConnectSocketMessage();
    c->SetAddress("127.0.0.1");
    c->SetPort(port);
    return Code(Request(c));
  }
  uint32_t Select(uint32_t maxPacket) {
    auto* s = new TKvConfigSelectStack_V2_Message();
    s->SetStackType(csConfigSelectStack_CorvaneNetwork);
    s->SetStackOverNK730(false);
    s->SetMaxPacketSize(maxPacket);
    return Code(Request(s));
  }
  uint32_t LogIn(uint8_t timeout) {
    auto* login = new TKvPID0001_LoginV2Message();
    login->SetLoginName("installer");
    login->SetPassword("5678");
    login->SetTimeout(timeout);
    login->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    return Code(Request(login));
  }
  uint32_t Acquire() { return Code(Request(new TKvPID000A_AcquireMessage())); }
  // The next object of the event queue of that class name.
  std::unique_ptr<TKvPersistent> Event(const std::string& name) {
    const platform::TDeadline deadline(kWait);
    while (!deadline.Expired()) {
      if (platform::WaitForSingleObject(pm->QueueEvents().Handle(), 100) != platform::WAIT_OBJECT_0) continue;
      std::unique_ptr<TKvPersistent> e(pm->QueueEvents().Pop());
      if (e && e->ClassName() == name) return e;
    }
    return nullptr;
  }

  struct TNote {
    uint32_t msg;
    int32_t value;
  };
  sim::TNetworkPanel panel;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { panel.Serve(link); }};
  std::unique_ptr<TKvPanelManager> pm;
  std::mutex lock;
  std::vector<TNote> notes;
};

TEST_F(PanelSession, StackSelectionSettingsAndLogInSetTheSizesAndTimeOuts) {
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(1000), 0u);
  EXPECT_EQ(pm->Config().MaxPacketSize, 1000);
  EXPECT_EQ(pm->Config().MaxDataSize, 952);
  auto* filter = dynamic_cast<TKvCNChannelFilter*>(pm->Stack()->ChannelFilter());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->FrameMaxSize, 1000);
  // No packet size: the sizes stay.
  ASSERT_EQ(Select(0), 0u);
  EXPECT_EQ(pm->Config().MaxDataSize, 952);

  auto* settings = new TKvConfigPanelMessage();
  settings->SetHeartBeatTimeout(200);
  settings->SetSessionTimeOut(0);
  ASSERT_EQ(Code(Request(settings)), 0u);
  EXPECT_EQ(pm->HeartBeatTimeout, 1000u);
  EXPECT_EQ(pm->SessionTimeOut, 90000u);

  ASSERT_EQ(LogIn(30), 0x02000100u);
  EXPECT_EQ(pm->SessionTimeOut, 30000u);
  EXPECT_NE(pm->Config().CryptoAdapter, nullptr);  // the session's adapter
  ASSERT_EQ(LogIn(0), 0x02000100u);
  EXPECT_EQ(pm->SessionTimeOut, 90000u);
  EXPECT_EQ(Acquire(), 0x02000A00u);
  // A new stack: the old log-in handler's adapter is no longer the session's.
  ASSERT_EQ(Select(0), 0u);
  EXPECT_EQ(pm->Config().CryptoAdapter, nullptr);
}

// The legacy stacks behind an NK730 module on a modem line: the legacy
// handler speaks the modem form and the session is kept alive within 30 s,
// as without the module; on another line neither.
TEST_F(PanelSession, TheNK730LegacyStacksOverAModemGetTheModemFormAndTheirSessionTime) {
  for (const uint32_t type : {uint32_t(csConfigSelectStack_Pravik_37), uint32_t(csConfigSelectStack_Pravik_Variable)}) {
    for (const bool modem : {true, false}) {
      SCOPED_TRACE(std::to_string(type) + (modem ? " over a modem" : " on a socket"));
      pm->SessionTimeOut = 90000;
      pm->KeepSessionAlive = false;
      auto* select = new TKvConfigSelectStack_V2_Message();
      select->SetStackType(static_cast<TKvConfigSelectStackTypes>(type));
      select->SetStackOverNK730(true);
      select->SetChannelType(modem ? ctChannelModem : ctChannelSocket);
      ASSERT_EQ(Code(Request(select)), 0u);
      auto* stack = dynamic_cast<TPIDXXXX_NK730_Inner_Stack*>(pm->Stack());
      ASSERT_TRUE(stack);
      auto* legacy = dynamic_cast<TPID0004_Pravik*>(stack->Inner());
      ASSERT_TRUE(legacy);
      EXPECT_EQ(legacy->OverModem(), modem);
      EXPECT_EQ(pm->SessionTimeOut, modem ? 30000u : 90000u);
      EXPECT_EQ(pm->KeepSessionAlive, modem);
    }
  }
}

TEST_F(PanelSession, RequestsForStacksNotBuiltHereAndTheSilentLogOut) {
  // Without a channel or a log-in: nothing leaves for these.
  auto* reporting = new TKvPID0011_ConfigureProtocol();
  EXPECT_EQ(Code(Request(reporting)), E_CN_INVALID_MESSAGE);  // not an IPVANE stack
  auto* sms = new TKvPID0011_ConfigureSMSProtocol();
  EXPECT_EQ(Code(Request(sms)), 0u);
  ASSERT_EQ(Connect(server.Port()), 0u);
  auto* logout = new TKvPID0001_LogoutMessage();
  logout->SetSilentMode(true);
  logout->SetFlowOptions(FlowOpt(moExpectAck));
  EXPECT_EQ(Code(Request(logout)), 0u);
  // A logout that is sent needs a session: the handler refuses it before it leaves.
  auto* spoken = new TKvPID0001_LogoutMessage();
  spoken->SetFlowOptions(FlowOpt(moExpectAck));
  EXPECT_EQ(Code(Request(spoken)), 0x82000101u);
  std::lock_guard g(panel.Lock);
  EXPECT_TRUE(panel.Packets.empty());
  EXPECT_EQ(panel.BadFrames, 0);
}

TEST_F(PanelSession, ALogOutEndsTheSessionAtThePanel) {
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  ASSERT_EQ(LogIn(20), 0x02000100u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.Session, 0x1234u);
  }
  auto* logout = new TKvPID0001_LogoutMessage();
  logout->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
  EXPECT_EQ(Code(Request(logout)), 0x02000100u);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.Session, 0xFFFFu);
}

// ---- Session adapter and live-events key ------------------------------------------------------

// Stand-ins for the event-control and live-events handlers, which come later:
// the first hands on a live-events key and a dump, the second takes the key.
class TTestEventMessage : public TKvCustomMessage {
  KV_DECLARE_CLASS(TTestEventMessage)
 public:
  TTestEventMessage() { SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush)); }
};
KV_IMPLEMENT_CLASS_NOPROPS(TTestEventMessage, TKvCustomMessage)

const uint8_t kLiveKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class TTestEventControl : public TPIDXXXX_Protocol_Crypt, public IKvLiveEventsKeySource {
 public:
  explicit TTestEventControl(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) { PID = 0x0020; }
  uint32_t Prepare(TKvMemoryStream*, TKvCustomMessage*) override {
    WorkStream().Clear();
    WorkStream().WriteByte(0x07);
    return 0;
  }
  uint32_t Process(TKvMemoryStream*, TKvCustomMessage* message) override {
    if (OnLiveEventsKey) OnLiveEventsKey(*this, 4, kLiveKey, 16);
    TKvPID000C_DumpMessage dump;
    DoMessageReceived(&dump);
    message->SetResultCode(0x02002000);
    message->SetCompleted();
    return 0;
  }
};

class TTestLiveEvents : public TPIDXXXX_Protocol_Crypt {
 public:
  explicit TTestLiveEvents(TPIDXXXX_Protocol_Config* config) : TPIDXXXX_Protocol_Crypt(config) { PID = 0x0021; }
};

TEST_F(PanelSession, TheSessionAdapterReachesTheEncipheringChildrenAndTheLiveEventsGetTheirKey) {
  RegisterPIDProtocol(0x0020, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TTestEventControl>(c); });
  RegisterPIDProtocol(0x0021, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TTestLiveEvents>(c); });
  RegisterPIDFamily(0x0020, &TTestEventMessage::StaticClass());
  panel.OtherFamily = [](uint16_t pid, const sim::Bytes& body) {
    return pid == 0x0020 && !body.empty() ? sim::Bytes{0x07, 0x00} : sim::Bytes{};
  };
  ASSERT_EQ(Connect(server.Port()), 0u);
  // The stack is built with the stand-ins registered; PID 0024 listed.
  auto* select = new TKvConfigSelectStack_V2_Message();
  select->SetStackType(csConfigSelectStack_CorvaneNetwork);
  select->SetStackOverNK730(false);
  for (uint8_t b : {0x24, 0x00}) select->PIDList().WriteByte(b);
  ASSERT_EQ(Code(Request(select)), 0u);
  auto* frame = dynamic_cast<TPIDXXXX_Frame_Stack*>(pm->Stack());
  ASSERT_TRUE(frame);
  auto* validate = dynamic_cast<TPID0024_Validate_Stack_Crypted*>(frame->Child(0x0002));
  ASSERT_TRUE(validate);
  ASSERT_EQ(LogIn(10), 0x02000100u);
  TKvCryptoAdapter* session = pm->Config().CryptoAdapter;
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(validate->GetCryptoAdapter(), session);
  for (uint16_t slot : {0x000A, 0x0020})
    EXPECT_EQ(dynamic_cast<TPIDXXXX_Protocol_Crypt*>(validate->Child(slot))->GetCryptoAdapter(), session) << slot;
  auto* live = dynamic_cast<TPIDXXXX_Protocol_Crypt*>(frame->Child(0x0021));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->GetCryptoAdapter(), nullptr);

  EXPECT_EQ(Code(Request(new TTestEventMessage())), 0x02002000u);
  // Type 4 is taken as 7; the adapter is keyed and enciphering is on.
  EXPECT_EQ(live->GetEncryptionType(), 7);
  ASSERT_NE(live->GetCryptoAdapter(), nullptr);
  EXPECT_TRUE(live->GetCryptEnabled());
  platform::TMemoryStream& key = live->GetCryptoAdapter()->Key();
  ASSERT_GE(key.Size(), 16);
  EXPECT_TRUE(std::equal(kLiveKey, kLiveKey + 16, key.Memory()));
  // The dump went to the owner's events as a copy.
  EXPECT_TRUE(Event("TKvPID000C_DumpMessage"));
  pm.reset();
  RegisterPIDFamily(0x0020, nullptr);
  RegisterPIDProtocol(0x0021, {});
  RegisterPIDProtocol(0x0020, {});
}

// ---- Batches ----------------------------------------------------------------------------------

TEST_F(PanelSession, ARecordsBatchGoesInOnePayloadAndComesBackWithEveryItemDone) {
  {
    std::lock_guard g(panel.Lock);
    panel.Records[0x00050001] = {{0x20, {0xAA}}};
    panel.Records[0x00050002] = {{0x20, {0xBB}}};
    panel.SplitReads = true;
  }
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  auto* batch = new TKvBatchMessage();
  for (uint16_t rn : {1, 2, 3}) {
    auto m = std::make_unique<TKvPID0007_ReadMessage>();
    m->SetRecordType(5);
    m->SetRecordNoStart(rn);
    m->Data().WriteWord(0x20);
    batch->InList().Add(std::move(m));
  }
  auto reply = Request(batch);
  auto* back = dynamic_cast<TKvBatchMessage*>(reply.get());
  ASSERT_TRUE(back);
  EXPECT_FALSE(Failed(static_cast<uint32_t>(back->ResultCode()))) << std::hex << back->ResultCode();
  EXPECT_EQ(back->InList().Count(), 0);
  ASSERT_EQ(back->OutList().Count(), 3);
  auto* first = dynamic_cast<TKvPID0007_ReadMessage*>(back->OutList().Messages(0));
  auto* third = dynamic_cast<TKvPID0007_ReadMessage*>(back->OutList().Messages(2));
  ASSERT_TRUE(first && third);
  EXPECT_EQ(first->ResultSuccess().Size(), 4);
  EXPECT_EQ(third->ResultFailure().Size(), 3);  // no such record
  std::lock_guard g(panel.Lock);
  int requests = 0;
  for (const auto& p : panel.Packets) requests += p.Flags == 0x40;
  EXPECT_EQ(requests, 1);  // the three reads in one packet
}

TEST_F(PanelSession, AMultiCommandBatchGoesWholeAndComesBackWithEveryItemDone) {
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  auto* batch = new TKvPID0012_ExecuteMessage();
  batch->SetFlowOptions(batch->FlowOptions() | FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
  for (uint16_t rn : {1, 2}) {
    auto m = std::make_unique<TKvPID0007_WriteMessage>();
    m->SetRecordType(6);
    m->SetRecordNoStart(rn);
    m->Data().WriteByte(static_cast<uint8_t>(rn));
    batch->InList().Add(std::move(m));
  }
  auto reply = Request(batch);
  auto* back = dynamic_cast<TKvPID0012_ExecuteMessage*>(reply.get());
  ASSERT_TRUE(back);
  EXPECT_FALSE(Failed(static_cast<uint32_t>(back->ResultCode()))) << std::hex << back->ResultCode();
  EXPECT_EQ(back->InList().Count(), 0);
  ASSERT_EQ(back->OutList().Count(), 2);
  EXPECT_EQ(back->OutList().Messages(1)->ResultCode(), 0x02000700);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.MultiBlocks, 1);
  EXPECT_EQ((panel.Records[0x00060002][0xFFFF]), (sim::Bytes{0x02}));
}

TEST_F(PanelSession, AMultiCommandBatchOfThreeBlocksGoesOutBlockByBlock) {
  {
    // The panel acknowledges each block before its answer comes.
    std::lock_guard g(panel.Lock);
    panel.AcknowledgeFirst = true;
    panel.Modules[{0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D}] = sim::Bytes(256, 0);
  }
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(100), 0u);  // 52 data bytes: five 8-byte writes a block
  auto* batch = new TKvPID0012_ExecuteMessage();
  batch->SetFlowOptions(batch->FlowOptions() | FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
  for (uint16_t rn = 1; rn <= 10; ++rn) {
    auto m = std::make_unique<TKvPID0007_WriteMessage>();
    m->SetRecordType(6);
    m->SetRecordNoStart(rn);
    m->Data().WriteByte(static_cast<uint8_t>(rn));
    batch->InList().Add(std::move(m));
  }
  // The last block holds a module item alone: only the handler marks items sent.
  auto begin = std::make_unique<TKvPID000D_BeginMessage>();
  begin->SetSerialNo("0A1B2C3D");
  batch->InList().Add(std::move(begin));
  auto reply = Request(batch);
  auto* back = dynamic_cast<TKvPID0012_ExecuteMessage*>(reply.get());
  ASSERT_TRUE(back);
  EXPECT_FALSE(Failed(static_cast<uint32_t>(back->ResultCode()))) << std::hex << back->ResultCode();
  EXPECT_EQ(back->InList().Count(), 0);
  ASSERT_EQ(back->OutList().Count(), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back->OutList().Messages(i)->ResultCode(), 0x02000700) << i;
  EXPECT_EQ(back->OutList().Messages(10)->ResultCode(), 0x02000D00);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.MultiBlocks, 3);
  // One task, the blocks numbered 1, 2 and the last.
  std::vector<uint16_t> sequences;
  for (const auto& p : panel.Packets)
    if (p.Flags == 0x40) sequences.push_back(p.Sequence);
  EXPECT_EQ(sequences, (std::vector<uint16_t>{1, 2, 0xFFFF}));
  EXPECT_EQ((panel.Records[0x0006000A][0xFFFF]), (sim::Bytes{10}));
}

// ---- Asynchronous requests ------------------------------------------------------------------

namespace {
// An asynchronous batch of three token requests.
TKvBatchMessage* AcquireReleaseAcquire() {
  auto* batch = new TKvBatchMessage();
  batch->InList().Add(std::make_unique<TKvPID000A_AcquireMessage>());
  batch->InList().Add(std::make_unique<TKvPID000A_ReleaseMessage>());
  batch->InList().Add(std::make_unique<TKvPID000A_AcquireMessage>());
  batch->SetState(batch->State() | TKvCustomMessage::msAssync);
  return batch;
}
}  // namespace

TEST_F(PanelSession, AnAsynchronousBatchSendsEachItemOnItsAcknowledgeAndEndsOnThePushes) {
  {
    std::lock_guard g(panel.Lock);
    panel.AcknowledgeFirst = true;
    panel.HoldPushes = true;
  }
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  auto* batch = AcquireReleaseAcquire();
  const uint32_t number = batch->MsgNumber();
  ASSERT_EQ(pm->Push(batch), 0u);
  // Every item leaves on the acknowledge of the one before, no push awaited.
  const platform::TDeadline deadline(kWait);
  std::vector<sim::TNetworkPanel::TPacket> sent;
  while (!deadline.Expired()) {
    {
      std::lock_guard g(panel.Lock);
      sent.clear();
      for (const auto& p : panel.Packets)
        if (p.Flags == 0x40) sent.push_back(p);
    }
    if (sent.size() >= 3) break;
    platform::Sleep(5);
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Task, sent[2].Task);  // one task for the batch
  EXPECT_EQ(sent[0].Sequence, 1);
  EXPECT_EQ(sent[1].Sequence, 2);
  EXPECT_EQ(sent[2].Sequence, 0xFFFF);
  // While the batch waits for its pushes aside, another request goes through.
  {
    std::lock_guard g(panel.Lock);
    panel.AcknowledgeFirst = false;
  }
  auto* raw = new TKvChannel_RawCommandMessage();
  raw->SetFlowOptions(0);
  raw->Data().WriteByte(0x00);
  EXPECT_EQ(Code(Request(raw)), 0u);
  {
    std::lock_guard g(panel.Lock);
    panel.HoldPushes = false;
  }
  auto reply = Request(nullptr, number);
  ASSERT_TRUE(reply);
  auto* back = dynamic_cast<TKvBatchMessage*>(reply.get());
  ASSERT_TRUE(back);
  EXPECT_TRUE(Failed(0) == Failed(static_cast<uint32_t>(back->ResultCode()))) << std::hex << back->ResultCode();
  EXPECT_EQ(back->InList().Count(), 0);
  ASSERT_EQ(back->OutList().Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back->OutList().Messages(i)->ResultCode(), 0x02000A00) << i;
  // The host acknowledged each push.
  const platform::TDeadline acks(kWait);
  for (;; platform::Sleep(5)) {
    std::lock_guard g(panel.Lock);
    if (panel.Acknowledges >= 3 || acks.Expired()) {
      EXPECT_EQ(panel.Acknowledges, 3);
      EXPECT_TRUE(panel.TokenHeld);  // acquire, release, acquire
      break;
    }
  }
}

TEST_F(PanelSession, AnAsynchronousBatchAnsweredByPushAndAcknowledgeTogetherSendsEachBlockOnce) {
  // The panel answers every block with one push that acknowledges it too.
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  auto* batch = AcquireReleaseAcquire();
  auto reply = Request(batch);
  auto* back = dynamic_cast<TKvBatchMessage*>(reply.get());
  ASSERT_TRUE(back);
  EXPECT_FALSE(Failed(static_cast<uint32_t>(back->ResultCode()))) << std::hex << back->ResultCode();
  ASSERT_EQ(back->OutList().Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back->OutList().Messages(i)->ResultCode(), 0x02000A00) << i;
  std::lock_guard g(panel.Lock);
  std::vector<uint16_t> sequences;
  for (const auto& p : panel.Packets)
    if (p.Flags == 0x40) sequences.push_back(p.Sequence);
  EXPECT_EQ(sequences, (std::vector<uint16_t>{1, 2, 0xFFFF}));
  EXPECT_TRUE(panel.TokenHeld);
}

TEST_F(PanelSession, AnAsynchronousRequestWhosePushesNeverComeEndsWhenItsAttemptsAreUsedUp) {
  platform::TTimeScaleGuard fast(10);
  {
    std::lock_guard g(panel.Lock);
    panel.AcknowledgeFirst = true;
    panel.HoldPushes = true;
  }
  ASSERT_EQ(Connect(server.Port()), 0u);
  ASSERT_EQ(Select(0), 0u);
  auto* m = new TKvPID000A_AcquireMessage();
  m->SetState(m->State() | TKvCustomMessage::msAssync);
  m->SetWaitPushTimeout(1000);
  m->SetWaitPushAttempts(2);
  auto reply = Request(m);
  EXPECT_EQ(Code(reply), E_CN_MSG_TOO_MANY_RETRIES);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->WaitPushAttempts(), 0u);
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.Packets.size(), 1u);  // sent once: the panel acknowledged it
}

// ---- Reads that do not match frames ---------------------------------------------------------

// The acknowledge (19 bytes) and the push of one request come in one send,
// or cut: the acknowledge split over two sends, then with the start of the push.
TEST(PanelSessionReads, EveryFrameOfASocketReadReachesTheStack) {
  const std::vector<std::vector<size_t>> cases = {{}, {16}, {16, 23}, {19, 21}};
  for (const auto& cuts : cases) {
    SCOPED_TRACE(::testing::Message() << "cuts " << cuts.size() << (cuts.empty() ? 0 : cuts[0]));
    struct TCase : PanelSession {
      void TestBody() override {}
      using PanelSession::Acquire;
      using PanelSession::Code;
      using PanelSession::Connect;
      using PanelSession::Request;
      using PanelSession::Select;
      using PanelSession::panel;
      using PanelSession::server;
      using PanelSession::SetUp;
      using PanelSession::TearDown;
    } t;
    t.SetUp();
    {
      std::lock_guard g(t.panel.Lock);
      t.panel.AcknowledgeFirst = true;
      t.panel.WriteCuts = cuts;
    }
    ASSERT_EQ(t.Connect(t.server.Port()), 0u);
    ASSERT_EQ(t.Select(0), 0u);
    EXPECT_EQ(t.Acquire(), 0x02000A00u);
    // The stack is in step after the cut reads.
    EXPECT_EQ(t.Code(t.Request(new TKvPID000A_ReleaseMessage())), 0x02000A00u);
    {
      std::lock_guard g(t.panel.Lock);
      int requests = 0;
      for (const auto& p : t.panel.Packets) requests += p.Flags == 0x40;
      EXPECT_EQ(requests, 2);  // each sent once: no retry
    }
    t.TearDown();
  }
}

// ---- Server mode ------------------------------------------------------------------------------

TEST_F(PanelSession, InServerModeThePanelThatCallsInIsAnsweredOnItsConnection) {
  auto* listen = new TKvChannel_ListenSocketMessage();
  listen->SetEnableAccept(true);
  const uint16_t port = managertest::ListenAtAFreePort(*pm, listen, kWait);
  ASSERT_NE(port, 0);
  std::unique_ptr<sim::TSocketLink> link = sim::ConnectLoopback(port);
  ASSERT_TRUE(link);
  std::thread device([&] { panel.Serve(*link); });
  // The event names the caller, so that the owner can check who it is.
  auto accepted = Event("TKvChannel_AcceptIncomingSocketConnectionMessage");
  ASSERT_TRUE(accepted);
  auto* event = dynamic_cast<TKvChannel_ConnectSocketMessage*>(accepted.get());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Address(), "127.0.0.1");
  EXPECT_NE(event->Port(), 0);
  ASSERT_EQ(Select(0), 0u);
  EXPECT_EQ(Acquire(), 0x02000A00u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_TRUE(panel.TokenHeld);
    EXPECT_EQ(panel.BadFrames, 0);
  }
  // The manager going closes its side: the panel's loop ends on it.
  pm.reset();
  device.join();
}

// A listen request that names a local address binds only that one: the
// other loopback addresses find nobody; without one it binds every interface.
TEST_F(PanelSession, AListenRequestBindsTheAddressItNames) {
  struct TRow {
    const char* Bind;
    const char* Target;
    bool Reached;
  };
  const TRow rows[] = {{"127.0.0.1", "127.0.0.2", false}, {"127.0.0.1", "127.0.0.1", true}, {"", "127.0.0.2", true}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string("bind '") + row.Bind + "' <- " + row.Target);
    auto* listen = new TKvChannel_ListenSocketMessage();
    listen->SetBindAddress(row.Bind);
    const uint16_t port = managertest::ListenAtAFreePort(*pm, listen, kWait);
    ASSERT_NE(port, 0);
    auto link = sim::ConnectFrom("", row.Target, port);
    EXPECT_EQ(link != nullptr, row.Reached);
    link.reset();
    EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
  }
}

// ---- Modem ------------------------------------------------------------------------------------

TEST_F(PanelSession, ASessionThroughAModemCall) {
  constexpr int kCom = 187;
  sim::TPtyPort pty(kCom);
  sim::THayesModem modem(pty, 200);
  sim::Bytes pending;
  std::mutex feedLock;
  modem.SetRemote([&](const sim::Bytes& data) {
    std::lock_guard g(feedLock);
    return panel.Feed(pending, data);
  });
  auto* connect = new TKvChannel_ModemConnectMessage();
  connect->SetSerialPort(kCom);
  connect->SetBaudRate(115200);
  ASSERT_EQ(Code(Request(connect)), 0u);
  ASSERT_NE(dynamic_cast<TKvChannelModem*>(pm->Channel()), nullptr);

  auto* configure = new TKvChannel_ModemRequestMessage();
  configure->SetConfigurationString("ATZ");
  configure->SetFlowOptions(FlowOpt(moExpectAck));
  configure->SetRetryTimeout(5000);
  EXPECT_EQ(Code(Request(configure)), S_CN_RESULT_MODEM_CONFIG_OK);

  // A ring while the modem waits for a call is an event for the owner.
  auto* wait = new TKvChannel_ModemWaitForCallMessage();
  wait->SetNbRingsToAnswer(1);
  EXPECT_EQ(Code(Request(wait)), 0u);
  modem.Ring(1);
  EXPECT_TRUE(Event("TKvChannel_ModemRingDetected"));

  auto* dial = new TKvChannel_ModemDialMessage();
  dial->SetPanelPhoneNumber("5550100");
  dial->SetFlowOptions(FlowOpt(moExpectAck));
  dial->SetRetryTimeout(5000);
  EXPECT_EQ(Code(Request(dial)), S_CN_RESULT_MODEM_DIAL_CONNECT);
  ASSERT_TRUE(modem.DataMode());

  ASSERT_EQ(Select(0), 0u);
  EXPECT_EQ(Acquire(), 0x02000A00u);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_TRUE(panel.TokenHeld);
    EXPECT_EQ(panel.BadFrames, 0);
  }
  auto* dummy = new TKvChannel_ModemConfigureMessage();
  dummy->SetConfigurationString("DUMMY");
  EXPECT_EQ(Code(Request(dummy)), 0u);
  EXPECT_EQ(dynamic_cast<TKvChannelModem*>(pm->Channel())->ModemStatus.load(), msConnected);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATZ", "ATDT5550100;"}));
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
}

TEST_F(PanelSession, AGPRSConnectOpensTheModemChannelInGPRSMode) {
  constexpr int kCom = 189;
  sim::TPtyPort pty(kCom);
  auto* connect = new TKvChannel_ConnectGPRSModemMessage();
  connect->SetSerialPort(kCom);
  connect->SetBaudRate(57600);
  ASSERT_EQ(Code(Request(connect)), 0u);
  auto* modem = dynamic_cast<TKvChannelModem*>(pm->Channel());
  ASSERT_TRUE(modem);
  EXPECT_TRUE(modem->GPRSMode);
  EXPECT_EQ(modem->ATCharacterDelay.load(), 0u);
  EXPECT_EQ(pty.Line().Baud, 57600);
  // A connect while connected is refused.
  auto* again = new TKvChannel_ConnectGPRSModemMessage();
  again->SetSerialPort(kCom);
  EXPECT_EQ(Code(Request(again)), E_CN_CHNL_CONNECTING);
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
  EXPECT_EQ(pm->Channel(), nullptr);
}

// ---- TURN -------------------------------------------------------------------------------------

std::string XorText(uint16_t port) {
  std::string text;
  static const char* digits = "0123456789ABCDEF";
  for (uint8_t b : platform::StunXorAddress(0x7F000001, port)) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

TKvChannel_ConnectSocketMessage* TurnConnect(uint16_t serverPort) {
  auto* c = new TKvChannel_ConnectSocketMessage();
  c->SetUseTurnServer(true);
  c->SetAddress("127.0.0.1");
  c->SetPort(serverPort);
  c->SetTurnServerAddr("127.0.0.1");
  c->SetTurnServerPort(serverPort);
  c->SetTurnXorAddr(XorText(9));
  return c;
}

TEST_F(PanelSession, ARelayedConnectionCarriesTheRequestsAndARefusedBindGivesItsCode) {
  {
    sim::TFakeTurnServer relay(false);
    ASSERT_EQ(Code(Request(TurnConnect(relay.Port()))), 0u);
    // The relay echoes: a raw request awaiting an answer gets its own bytes.
    auto* raw = new TKvChannel_RawCommandMessage();
    raw->SetFlowOptions(FlowOpt(moExpectAck));
    for (uint8_t b : {0x5A, 0xA5, 0x01}) raw->Data().WriteByte(b);
    auto reply = Request(raw);
    ASSERT_EQ(Code(reply), 0u);
    auto* answered = dynamic_cast<TKvChannel_RawCommandMessage*>(reply.get());
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->Data().Size(), 3);
    EXPECT_EQ(answered->Data().Memory()[0], 0x5A);
    EXPECT_EQ(relay.Binds(), 1);
    EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
  }
  sim::TFakeTurnServer refusing(true);
  EXPECT_EQ(Code(Request(TurnConnect(refusing.Port()))), 0x8700000Du);
}

}  // namespace
