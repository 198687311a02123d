// The panel manager itself with its real stacks and channels against the
// simulated panel: the sizes and time-outs that stack selection, settings and
// the log-in set; the device configuration requests of stacks not built here;
// a session through a modem call over a pty; a TURN relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_modem.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000c.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/stack/frame.h"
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
#include "sim/pty.h"
#include "sim/turnfake.h"

using namespace netmoor;

namespace {

constexpr uint32_t kWait = 10000;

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
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) {
    const uint32_t number = m->MsgNumber();
    EXPECT_EQ(pm->Push(m), 0u);
    for (;;) {
      if (platform::WaitForSingleObject(pm->QueueReplies().Handle(), kWait) != platform::WAIT_OBJECT_0) {
        ADD_FAILURE() << "no answer to #" << number;
        return nullptr;
      }
      std::unique_ptr<TKvCustomMessage> r(dynamic_cast<TKvCustomMessage*>(pm->QueueReplies().Pop()));
      if (r && r->MsgNumber() == number) return r;
    }
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  uint32_t Connect(uint16_t port) {
    auto* c = new TKvChannel_ConnectSocketMessage();
    c->SetAddress("127.0.0.1");
    c->SetPort(port);
    return Code(Request(c));
  }
  uint32_t Select(uint32_t maxPacket) {
    auto* s = new TKvConfigSelectStack_V2_Message();
    s->SetStackType(csConfigSelectStack_CorvaneNetwork);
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
