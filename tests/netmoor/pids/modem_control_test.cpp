// The modem control layer (PID 000F) and the CorvaneNetwork frame stack over
// a modem: the layer's header in front of the inner packet, the modem delay,
// the status answers, the routing of received data by the inner PID, and
// out-of-turn packets of the inner handlers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/pid000f.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0000.h"
#include "platform/hresult.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Get;
using familytest::Put;

namespace {

struct TModemStack {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID000F_ModemControl_Stack> stack;
  std::vector<Bytes> outOfTurn;
  TModemStack() {
    RegisterMessageFamilies();
    RegisterPID000FFamily();
    stack = std::make_unique<TPID000F_ModemControl_Stack>(&config);
    stack->OnMessageAcknowledge = [this](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream* s) {
      outOfTurn.push_back(Get(*s));
    };
    stack->Initialize();
  }
  // The PID and payload of a CorvaneNetwork frame.
  Bytes Payload(const Bytes& frame, uint16_t& pid) {
    TPIDXXXX_Frame f(&config);
    TKvMemoryStream s;
    Put(s, frame);
    EXPECT_EQ(f.Process(&s, nullptr), platform::S_OK);
    pid = f.CurrentPID;
    return Get(f.WorkStream());
  }
  Bytes Frame(const Bytes& payload, uint16_t pid = kPID000F) {
    TPIDXXXX_Frame f(&config);
    f.CurrentPID = pid;
    TKvMemoryStream s;
    Put(s, payload);
    EXPECT_EQ(f.Prepare(&s, nullptr), platform::S_OK);
    return Get(f.WorkStream());
  }
  uint32_t Receive(const Bytes& payload, TKvCustomMessage* m) {
    TKvMemoryStream s;
    Put(s, Frame(payload));
    return stack->Process(&s, m);
  }
};

}  // namespace

TEST(ModemControl, ModemDelayGoesAsItsOwnRequest) {
  TModemStack t;
  TKvPID000F_ModemDelayMessage delay;
  delay.SetDelay(30);
  TKvMemoryStream request;
  ASSERT_EQ(t.stack->Prepare(&request, &delay), platform::S_OK);
  uint16_t pid = 0;
  EXPECT_EQ(t.Payload(Get(t.stack->WorkStream()), pid), (Bytes{0x01, 0xFF, 0xFF, 0x1E}));
  EXPECT_EQ(pid, kPID000F);
  // Its answer (control byte 1) completes it.
  EXPECT_EQ(t.Receive({0x01, 0xFF, 0xFF}, &delay), platform::S_OK);
  EXPECT_TRUE(delay.IsCompleted());
  EXPECT_EQ(t.stack->Prepare(nullptr, &delay), E_CN_PACK_FAIL);
}

TEST(ModemControl, InnerPacketBehindTheHeader) {
  TModemStack t;
  TKvPID0000_IdentifyMessage identify;
  TKvMemoryStream request;
  ASSERT_EQ(t.stack->Prepare(&request, &identify), platform::S_OK);
  // What the PID 0000 handler alone makes of the request.
  TKvPID0000_Control alone(&t.config);
  TKvMemoryStream scratch;
  ASSERT_EQ(alone.Prepare(&scratch, &identify), platform::S_OK);
  Bytes expected = {0x00, 0x00, 0x00};
  const Bytes p = Get(alone.WorkStream());
  expected.insert(expected.end(), p.begin(), p.end());
  uint16_t pid = 0xFFFF;
  EXPECT_EQ(t.Payload(Get(t.stack->WorkStream()), pid), expected);
  EXPECT_EQ(pid, kPID000F);
  EXPECT_EQ(t.stack->ModemControl().CurrentType, 0x0000);
}

TEST(ModemControl, StatusAnswersAndBadHeaders) {
  struct TCase {
    Bytes payload;
    uint32_t result;
    int32_t code;
    bool completed;
  };
  const TCase cases[] = {
      {{0x20, 0x04, 0x00}, platform::S_OK, static_cast<int32_t>(S_PID000F_STATUS_1), true},
      {{0x2F, 0x04, 0x00}, platform::S_OK, static_cast<int32_t>(S_PID000F_STATUS_1), true},
      {{0x13, 0x04, 0x00}, platform::S_OK, static_cast<int32_t>(S_PID000F_STATUS_2), true},
      {{0x05, 0x04, 0x00}, E_CN_STACK_INVALID_COMMAND, 0, false},
      {{0x30, 0x04, 0x00}, E_CN_UNPACK_FAIL, 0, false},
      {{0x20, 0x04}, E_CN_STACK_INVALID_LENGTH, 0, false},
      {{0x00, 0x33, 0x00, 0x01}, E_CN_UNKNOWN_PID, 0, false},
  };
  for (const TCase& c : cases) {
    TModemStack t;
    TKvCustomMessage m;
    EXPECT_EQ(t.Receive(c.payload, &m), c.result) << familytest::Hex(c.payload);
    EXPECT_EQ(m.ResultCode(), c.code) << familytest::Hex(c.payload);
    EXPECT_EQ(m.IsCompleted(), c.completed) << familytest::Hex(c.payload);
  }
  // A status without a message to complete.
  TModemStack t;
  EXPECT_EQ(t.Receive({0x20, 0x04, 0x00}, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(t.stack->ModemControl().CurrentType, 0x0004);
}

TEST(ModemControl, DataGoesToTheHandlerOfTheInnerPID) {
  TModemStack t;
  TKvPID0000_IdentifyMessage identify;
  TKvMemoryStream request;
  ASSERT_EQ(t.stack->Prepare(&request, &identify), platform::S_OK);
  // The same answer bytes through the plain frame stack and through the modem layer.
  const Bytes answer = {0x01, 0x02, 0x03};
  TPIDXXXX_Frame_Stack plain(&t.config);
  TKvPID0000_IdentifyMessage other;
  TKvMemoryStream r2;
  plain.Prepare(&r2, &other);
  TKvMemoryStream direct;
  Put(direct, t.Frame(answer, 0x0000));
  const uint32_t expected = plain.Process(&direct, &other);
  Bytes payload = {0x00, 0x00, 0x00};
  payload.insert(payload.end(), answer.begin(), answer.end());
  EXPECT_EQ(t.Receive(payload, &identify), expected);
  EXPECT_NE(expected, E_CN_UNKNOWN_PID);
  EXPECT_EQ(t.stack->CurrentPID, 0x0000);
  EXPECT_EQ(identify.ResultCode(), other.ResultCode());
}

TEST(ModemControl, OutOfTurnPacketsAreWrappedThenFramed) {
  TModemStack t;
  TPIDXXXX_Protocol* control = t.stack->Child(0x0000);
  ASSERT_NE(control, nullptr);
  TKvMemoryStream ack;
  Put(ack, {0xAA, 0xBB});
  t.stack->DoChildMessageAcknowledge(*control, nullptr, &ack);
  ASSERT_EQ(t.outOfTurn.size(), 1u);
  uint16_t pid = 0;
  EXPECT_EQ(t.Payload(t.outOfTurn[0], pid), (Bytes{0x00, 0x00, 0x00, 0xAA, 0xBB}));
  EXPECT_EQ(pid, kPID000F);
}

TEST(ModemControl, PanelManagerBuildsTheStackOverAModem) {
  RegisterMessageFamilies();
  RegisterPID000FFamily();
  TKvPanelManager pm;
  auto* select = new TKvConfigSelectStackMessage();
  select->SetStackType(csConfigSelectStack_CorvaneNetworkOverModem);
  select->SetStackOverNK730(false);
  select->SetChannelType(ctChannelModem);
  const uint32_t number = select->MsgNumber();
  ASSERT_EQ(pm.Push(select), 0u);
  ASSERT_EQ(platform::WaitForSingleObject(pm.QueueReplies().Handle(), 10000), platform::WAIT_OBJECT_0);
  std::unique_ptr<TKvCustomMessage> reply(dynamic_cast<TKvCustomMessage*>(pm.QueueReplies().Pop()));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->MsgNumber(), number);
  EXPECT_EQ(reply->ResultCode(), 0);
  EXPECT_NE(dynamic_cast<TPID000F_ModemControl_Stack*>(pm.Stack()), nullptr);
  EXPECT_NE(dynamic_cast<TKvCNChannelFilter*>(pm.Stack()->ChannelFilter()), nullptr);
}
