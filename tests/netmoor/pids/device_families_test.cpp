// The families of the newer devices behind the event-driven stack: user
// authentication (PID 002A event-driven form), event notification (002B),
// records (002C), system control actions (0032) and forwarding (002E).
// Fixtures from the wire layouts, then the families through the stack and
// through the panel manager against the device simulator over loopback TCP.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "family_helpers.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/pids/pid002a.h"
#include "netmoor/pids/pid002a_userauth.h"
#include "netmoor/pids/pid002b.h"
#include "netmoor/pids/pid002c.h"
#include "netmoor/pids/pid002e.h"
#include "netmoor/pids/pid0032.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/eventdriven_device.h"
#include "sim/eventdriven_families.h"
#include "sim/netserver.h"
#include "manager_rig.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Cat;
using familytest::Get;
using familytest::Hex;
using familytest::Put;
using familytest::THandlerFixture;
using Device = sim::TEventDrivenDevice;

namespace {

constexpr uint32_t kWait = 10000;

Bytes Block(const TKvMemoryStream& s) { return Get(const_cast<TKvMemoryStream&>(s)); }

// A handler driven directly, its queued results kept.
template <class THandler>
struct TDirect {
  TPIDXXXX_Protocol_Config config;
  THandler handler{&config};
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  TDirect() {
    RegisterMessageFamilies();
    handler.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
  }
  uint32_t Prepare(TKvCustomMessage& m, Bytes& out) {
    TKvMemoryStream s;
    const uint32_t r = handler.Prepare(&s, &m);
    out = Get(s);
    return r;
  }
  uint32_t Process(const Bytes& answer, TKvCustomMessage* m) {
    TKvMemoryStream s;
    Put(s, answer);
    return handler.Process(&s, m);
  }
};

template <class T>
std::unique_ptr<T> RoundTrip(TKvCustomMessage& m) {
  RegisterMessageFamilies();
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::S_OK);
  return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

}  // namespace

// ---- PID 002B -----------------------------------------------------------------------------------

TEST(EventNotification, RequestFixtures) {
  TDirect<TKvPID002B_EventNotification> d;
  TKvPID002B_EventQueryMessage q;
  q.SetAppend(1);
  q.SetBank(3);
  q.SetUniqueIDStart(0x00A1B2C3);
  q.SetUniqueIDEnd(0x00000102);
  Bytes out;
  ASSERT_EQ(d.Prepare(q, out), S_PID002B_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x01, 0x03, 0xA1, 0xC3, 0xB2, 0x00, 0x02, 0x01}));
  TKvPID002B_EventStatusMessage s;
  s.SetNumberOfEvent(2);
  Put(s.Data(), {0x11, 0x22});
  ASSERT_EQ(d.Prepare(s, out), S_PID002B_OK);
  EXPECT_EQ(Hex(out), Hex({0x01, 0x02, 0x11, 0x22}));
}

TEST(EventNotification, UniqueIDsBeyond24BitsAreRefused) {
  TDirect<TKvPID002B_EventNotification> d;
  for (auto [start, end] : {std::pair<uint32_t, uint32_t>{0x01000000u, 0}, {0, 0xFFFFFFFFu}}) {
    TKvPID002B_EventQueryMessage q;
    q.SetUniqueIDStart(start);
    q.SetUniqueIDEnd(end);
    Bytes out;
    EXPECT_EQ(d.Prepare(q, out), E_CN_PACK_FAIL) << start << " " << end;
    EXPECT_TRUE(out.empty());
  }
  TKvPID002B_EventQueryMessage top;
  top.SetUniqueIDEnd(0x00FFFFFFu);
  Bytes out;
  EXPECT_EQ(d.Prepare(top, out), S_PID002B_OK);
}

TEST(EventNotification, AnswerFixtures) {
  struct TCase {
    Bytes answer;
    bool status;
    uint32_t result;
    Bytes data;
  };
  const TCase cases[] = {
      {{0x80, 0x00, 0x02, 0xA1, 0xA2, 0xA3}, false, S_PID002B_OK, {0xA1, 0xA2, 0xA3}},
      {{0x80, 0x00, 0x02}, false, E_CN_PACK_FAIL, {}},
      {{0x80, 0x83}, false, S_PID002B_OK, {}},
      {{0x80, 0x01}, false, S_PID002B_OK, {}},
      {{0x80, 0x81}, false, E_CN_PACK_FAIL, {}},
      {{0x80}, false, E_CN_PACK_FAIL, {}},
      {{0x81, 0x00, 0x01, 0x55}, true, S_PID002B_OK, {0x55}},
      {{0x81, 0x82}, true, E_CN_PACK_FAIL, {}},
      {{0x81, 0x83}, true, S_PID002B_OK, {}},
      {{0x81, 0x00, 0x00}, true, E_CN_PACK_FAIL, {}},
      {{0x82, 0x00}, false, E_CN_STACK_INVALID_COMMAND, {}},
  };
  for (const TCase& c : cases) {
    TDirect<TKvPID002B_EventNotification> d;
    TKvPID002B_EventQueryMessage q;
    TKvPID002B_EventStatusMessage s;
    TKvPID002B_Message& m = c.status ? static_cast<TKvPID002B_Message&>(s) : q;
    EXPECT_EQ(d.Process(c.answer, &m), c.result) << Hex(c.answer);
    EXPECT_EQ(Hex(Block(m.Data())), Hex(c.data)) << Hex(c.answer);
  }
  // A status answer without a pending status request.
  TDirect<TKvPID002B_EventNotification> d;
  TKvPID002B_EventQueryMessage q;
  EXPECT_EQ(d.Process({0x81, 0x00, 0x01, 0x55}, &q), E_CN_STACK_INVALID_COMMAND);
}

TEST(EventNotification, AQueryAnswerGoesUpAsACopyAndAPushAsANewMessage) {
  TDirect<TKvPID002B_EventNotification> d;
  TKvPID002B_EventQueryMessage q;
  q.SetBank(7);
  ASSERT_EQ(d.Process({0x80, 0x00, 0x01, 0x42}, &q), S_PID002B_OK);
  ASSERT_EQ(d.queued.size(), 1u);
  auto* copy = dynamic_cast<TKvPID002B_EventQueryMessage*>(d.queued[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Bank(), 7);
  EXPECT_EQ(copy->NumberOfEventReceived(), 1);
  EXPECT_EQ(Hex(Block(copy->Data())), Hex({0x42}));
  ASSERT_EQ(d.Process({0x80, 0x00, 0x02, 0x43, 0x44}, nullptr), S_PID002B_OK);
  ASSERT_EQ(d.queued.size(), 2u);
  auto* pushed = dynamic_cast<TKvPID002B_EventQueryMessage*>(d.queued[1].get());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->Bank(), 1);
  EXPECT_EQ(Hex(Block(pushed->Data())), Hex({0x43, 0x44}));
}

// ---- PID 002C -----------------------------------------------------------------------------------

TEST(DeviceRecords, RequestFixtures) {
  TDirect<TKvPID002C_record> d;
  Bytes out;
  TKvPID002C_ReadMesssage r;
  r.SetNumberOFRecord(2);
  r.SetNumberOfFGID(1);
  r.SetRecordType(0x0123);
  r.SetRecordNumberStart(0x45);
  Put(r.Data(), {0x09});
  ASSERT_EQ(d.Prepare(r, out), S_PID002C_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x02, 0x01, 0x81, 0x23, 0x45, 0x09}));
  TKvPID002C_WriteMesssage w;
  w.SetNumberOFRecord(1);
  w.SetNumberOfFGID(1);
  w.SetRecordTypeBlockCounter(0x7777);
  w.SetRecordType(5);
  w.SetRecordNumberStart(6);
  Put(w.Data(), {0xAA, 0xBB});
  ASSERT_EQ(d.Prepare(w, out), S_PID002C_OK);
  // The block counter is not sent.
  EXPECT_EQ(Hex(out), Hex({0x01, 0x01, 0x01, 0x05, 0x06, 0xAA, 0xBB}));
  TKvPID002C_ReadRecordTypeBlockCounterMesssage c;
  c.SetRecordType(0x45);
  ASSERT_EQ(d.Prepare(c, out), S_PID002C_OK);
  EXPECT_EQ(Hex(out), Hex({0x02, 0x00, 0x45}));
  TKvPID002C_GetMaximumRecordNumberMesssage x;
  x.SetNumberOFRecord(1);
  x.SetRecordType(0x0200);
  ASSERT_EQ(d.Prepare(x, out), S_PID002C_OK);
  EXPECT_EQ(Hex(out), Hex({0x03, 0x01, 0x82, 0x00}));
  TKvPID002B_EventQueryMessage other;
  EXPECT_EQ(d.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
}

TEST(DeviceRecords, AnswerFixtures) {
  TDirect<TKvPID002C_record> d;
  TKvPID002C_ReadMesssage r;
  r.SetNumberOFRecord(2);
  r.SetNumberOfFGID(1);
  r.SetRecordType(0x0123);
  r.SetRecordNumberStart(3);
  // The answer byte is the command with bit 7 set, then the echoes.
  EXPECT_EQ(d.Process({0x80, 0x02, 0x01, 0x81, 0x23, 0x03, 0xD1, 0xD2}, &r), S_PID002C_OK);
  EXPECT_EQ(Hex(Block(r.DataAnswer())), Hex({0xD1, 0xD2}));
  EXPECT_EQ(r.DataAnswerLength(), 2);
  // Mismatched or missing echoes leave DataAnswer as it was.
  for (const Bytes& bad : {Bytes{0x80, 0x03, 0x01, 0x81, 0x23, 0x03, 0xEE}, Bytes{0x80, 0x02, 0x01, 0x81, 0x24, 0x03},
                           Bytes{0x80, 0x02, 0x01, 0x81}, Bytes{0x80}}) {
    EXPECT_EQ(d.Process(bad, &r), E_CN_PACK_FAIL) << Hex(bad);
    EXPECT_EQ(Hex(Block(r.DataAnswer())), Hex({0xD1, 0xD2}));
  }
  TKvPID002C_WriteMesssage w;
  w.SetNumberOFRecord(1);
  w.SetNumberOfFGID(1);
  w.SetRecordType(5);
  w.SetRecordNumberStart(6);
  EXPECT_EQ(d.Process({0x81, 0x01, 0x01, 0x34, 0x12, 0x05, 0x06}, &w), S_PID002C_OK);
  EXPECT_EQ(w.RecordTypeBlockCounter(), 0x1234);
  EXPECT_TRUE(Block(w.DataAnswer()).empty());
  TKvPID002C_ReadRecordTypeBlockCounterMesssage c;
  EXPECT_EQ(d.Process({0x82, 0x05, 0x00, 0x10}, &c), S_PID002C_OK);
  EXPECT_EQ(Hex(Block(c.DataAnswer())), Hex({0x82, 0x05, 0x00, 0x10}));
  // An answer of another kind than the pending request.
  EXPECT_EQ(d.Process({0x83, 0x05}, &c), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(d.Process({0x80, 0x02}, &c), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(d.Process({0x82}, nullptr), E_CN_UNPACK_FAIL);
}

TEST(DeviceRecords, TheAnswerBlockStreamsAcrossTheBoundary) {
  RegisterMessageFamilies();
  TKvPID002C_ReadMesssage r;
  r.SetRecordType(9);
  Put(r.DataAnswer(), {1, 2, 3});
  auto back = RoundTrip<TKvPID002C_ReadMesssage>(r);
  auto* b = back.get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->RecordType(), 9);
  EXPECT_EQ(Hex(Block(b->DataAnswer())), Hex({0x01, 0x02, 0x03}));
}

// ---- PID 0032 -----------------------------------------------------------------------------------

TEST(SystemControlActions, RequestFixtures) {
  TDirect<TKvPID0032_SystemControlAction> d;
  Bytes out;
  TKvPID0032_WalkTestMessage walk;
  walk.SetSourceID(0x13);
  walk.SetSUB(5);
  ASSERT_EQ(d.Prepare(walk, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x0E, 0x13, 0x05, 0x00}));
  TKvPID0032_ArmingMessage arm;
  arm.SetSUB(1);
  arm.SetAreaStart(2);
  arm.SetAreaMaskLength(1);
  Put(arm.Data(), {0x0F});
  ASSERT_EQ(d.Prepare(arm, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x00, 0x01, 0x02, 0x01, 0x0F}));
  TKvPID0032_PGMControlMessage pgm;
  pgm.SetSUB(1);
  pgm.SetDELAY(0x0102);
  pgm.SetPERC(50);
  pgm.SetMOUT(3);
  pgm.SetMIT(4);
  pgm.SetMLEN(2);
  Put(pgm.Data(), {0xA1, 0xA2});
  ASSERT_EQ(d.Prepare(pgm, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x01, 0x00, 0x01, 0x02, 0x01, 50, 3, 4, 2, 0xA1, 0xA2}));
  TKvPID0032_SetTimeMessage t;
  t.SetHR(13);
  t.SetMS(0x0304);
  t.SetCENT(20);
  ASSERT_EQ(d.Prepare(t, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x04, 0x00, 0, 0, 13, 0, 0, 0, 0, 0, 0x04, 0x03, 20}));
  TKvPID0032_ReceiverRegistrationMessage rr;
  ASSERT_EQ(d.Prepare(rr, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x05, 0x00, 0x02, 0xFF, 0x00, 0x00}));
  TKvPID0032_StatisticMessage st;
  st.SetSTATID(0x0201);
  st.SetSTATLEN(0x0403);
  ASSERT_EQ(d.Prepare(st, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x07, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00}));
  TKvPID0032_ZoneModuleAssignMessage za;
  za.SetZN(0x0105);
  ASSERT_EQ(d.Prepare(za, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x03, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}));
  TKvPID0032_DoorControlMessage door;
  door.SetMIT(1);
  ASSERT_EQ(d.Prepare(door, out), S_PID0032_OK);
  EXPECT_EQ(Hex(out), Hex({0x08, 0x00, 0x00, 0x01, 0x00}));
}

TEST(SystemControlActions, APGMRequestWithoutItsIdentifierFails) {
  TDirect<TKvPID0032_SystemControlAction> d;
  TKvPID0032_PGMControlMessage pgm;
  pgm.SetMLEN(2);
  Bytes out;
  EXPECT_EQ(d.Prepare(pgm, out), E_PID0032_MISSING_DATA);
  EXPECT_EQ(out.size(), 9u);
}

TEST(SystemControlActions, AnswerFixturesAndRefusalsAreFailureCodes) {
  struct TCase {
    Bytes answer;
    uint32_t result;
    int32_t resultCode;
    Bytes data;
  };
  const TCase cases[] = {
      {{0x80, 0x00}, E_CN_PACK_FAIL, 0, {0x77}},
      {{0x80, 0x00, 0x01}, S_PID0032_OK, 0, {0x01}},
      {{0x80, 0x03, 0x09, 0x08}, S_PID0032_OK, 3, {0x09, 0x08}},
      {{0x80, 0x83}, S_PID0032_OK, static_cast<int32_t>(0x82003203u), {0x77}},
      {{0x80, 0x81}, S_PID0032_OK, static_cast<int32_t>(0x82003201u), {0x77}},
      {{0x80, 0x8D}, S_PID0032_OK, static_cast<int32_t>(0x8200320Du), {0x77}},
      {{0x80, 0x8E}, E_CN_PACK_FAIL, 0x8E, {0x77}},
      {{0x80, 0x05, 0x01}, E_CN_PACK_FAIL, 5, {0x77}},
      {{0x80}, E_CN_PACK_FAIL, 0, {0x77}},
      // Parsed from the answer byte on.
      {{0x55, 0x80, 0x00, 0x02}, S_PID0032_OK, 0, {0x02}},
      {{0x81, 0x00, 0x02}, E_CN_STACK_INVALID_COMMAND, 0, {0x77}},
  };
  for (const TCase& c : cases) {
    TDirect<TKvPID0032_SystemControlAction> d;
    TKvPID0032_ArmingMessage arm;
    Put(arm.Data(), {0x77});
    EXPECT_EQ(d.Process(c.answer, &arm), c.result) << Hex(c.answer);
    EXPECT_EQ(arm.ResultCode(), c.resultCode) << Hex(c.answer);
    EXPECT_EQ(Hex(Block(arm.Data())), Hex(c.data)) << Hex(c.answer);
    if (c.answer.size() >= 2 && c.answer[0] == 0x80) {
      EXPECT_EQ(arm.DeviceResult(), c.answer[1]);
    }
  }
}

TEST(SystemControlActions, ThePGMAnswerEchoesTheRequest) {
  struct TCase {
    Bytes answer;
    uint32_t result;
  };
  const TCase cases[] = {
      {{0x81, 0x00, 0x01, 0x07, 0x03, 0x04, 0x00}, S_PID0032_OK},
      {{0x81, 0x00, 0x01, 0x07, 0x03, 0x04, 0x02, 0xA1, 0xA2}, S_PID0032_OK},
      {{0x81, 0x00, 0x01, 0x07, 0x03, 0x04, 0x02, 0xA1, 0xFF}, E_PID0032_MISSING_DATA},
      {{0x81, 0x00, 0x02, 0x07, 0x03, 0x04, 0x00}, E_CN_PACK_FAIL},
      {{0x81, 0x00, 0x01, 0x07}, E_CN_PACK_FAIL},
      {{0x81, 0x84}, S_PID0032_OK},
  };
  for (const TCase& c : cases) {
    TDirect<TKvPID0032_SystemControlAction> d;
    TKvPID0032_PGMControlMessage pgm;
    pgm.SetSUB(1);
    pgm.SetMOUT(3);
    pgm.SetMIT(4);
    pgm.SetMLEN(2);
    Put(pgm.Data(), {0xA1, 0xA2});
    EXPECT_EQ(d.Process(c.answer, &pgm), c.result) << Hex(c.answer);
    if (c.result == S_PID0032_OK && c.answer.size() > 2) EXPECT_EQ(pgm.STATUS(), 7);
  }
}

// ---- PID 002A (event-driven form) ----------------------------------------------------------------

TEST(UserAuthentication, RequestFixtures) {
  TDirect<TKvPID002A_UserAuthentication> d;
  TKvPID002A_UserAuthenticationLogin login;
  login.SetTransactionID(7);
  login.SetSourceID(21);
  login.SetUserDataType(1);
  Put(login.UserData(), {0x31, 0x32, 0x33, 0x34});
  Bytes out;
  ASSERT_EQ(d.Prepare(login, out), S_PID002A_USER_AUTHENTICATION_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x07, 21, 0x01, 0x04, 0x31, 0x32, 0x33, 0x34}));
  TKvPID002A_UserAuthenticationLogout logout;
  ASSERT_EQ(d.Prepare(logout, out), S_PID002A_USER_AUTHENTICATION_OK);
  EXPECT_EQ(Hex(out), Hex({0x01, 0x00, 0x00, 0x00, 0x00}));
  TKvPID002A_UserAuthenticationLogin big;
  big.UserData().SetSize(256);
  EXPECT_EQ(d.Prepare(big, out), E_CN_PACK_FAIL);
  TKvPID002A_LoginRequestMessage cms;
  EXPECT_EQ(d.Prepare(cms, out), E_CN_STACK_INVALID_COMMAND);
}

TEST(UserAuthentication, AnswerFixtures) {
  struct TCase {
    bool login;
    Bytes answer;
    uint32_t result;
    int32_t resultCode;
    uint16_t user;
    Bytes mask;
  };
  const TCase cases[] = {
      {true, {0x80, 0x07, 0x00, 0x34, 0x12, 0x02, 0x00, 0x01, 0x02, 0xF0, 0x0F}, S_PID002A_USER_AUTHENTICATION_OK, 0,
       0x1234, {0xF0, 0x0F}},
      {true, {0x80, 0x07, 0x01, 0x05, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01}, S_PID002A_USER_AUTHENTICATION_OK,
       static_cast<int32_t>(0x82022B03u), 5, {0x01}},
      // Cut short (the mask, the area fields, the options): the user fields
      // read are kept, but the answer fails.
      {true, {0x80, 0x07, 0x00, 0x09, 0x00, 0x03, 0x00, 0x01, 0x04, 0xAA}, E_CN_STACK_INVALID_LENGTH,
       static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH), 9, {}},
      {true, {0x80, 0x07, 0x00, 0x09, 0x00, 0x03, 0x00}, E_CN_STACK_INVALID_LENGTH,
       static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH), 9, {}},
      {true, {0x80, 0x07, 0x01, 0x05, 0x00}, E_CN_STACK_INVALID_LENGTH, static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH),
       5, {}},
      {false, {0x81, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}, S_PID002A_USER_AUTHENTICATION_OK, 0, 2, {}},
      {false, {0x81, 0x07, 0x01}, E_PID002A_USER_AUTHENTICATION_GENERAL_FAILURE,
       static_cast<int32_t>(0x82022B00u), 0, {}},
      {true, {0x80, 0x07, 0x81}, S_PID002A_USER_AUTHENTICATION_OK, static_cast<int32_t>(0x82022B04u), 0, {}},
      {true, {0x80, 0x07, 0x85}, S_PID002A_USER_AUTHENTICATION_OK, static_cast<int32_t>(0x82022B08u), 0, {}},
      {true, {0x80, 0x07}, E_CN_PACK_FAIL, 0, 0, {}},
      {false, {0x81, 0x07, 0x00, 0x02, 0x00}, E_CN_STACK_INVALID_LENGTH, static_cast<int32_t>(E_CN_STACK_INVALID_LENGTH),
       2, {}},
      {true, {0x82, 0x07, 0x00}, E_CN_STACK_INVALID_COMMAND, 0, 0, {}},
  };
  for (const TCase& c : cases) {
    TDirect<TKvPID002A_UserAuthentication> d;
    TKvPID002A_UserAuthenticationLogin login;
    TKvPID002A_UserAuthenticationLogout logout;
    TKvPID002A_UserAuthenticationBaseMessage& m =
        c.login ? static_cast<TKvPID002A_UserAuthenticationBaseMessage&>(login) : logout;
    EXPECT_EQ(d.Process(c.answer, &m), c.result) << Hex(c.answer);
    EXPECT_EQ(m.ResultCode(), c.resultCode) << Hex(c.answer);
    EXPECT_EQ(m.UserNumber(), c.user) << Hex(c.answer);
    EXPECT_EQ(Hex(Block(m.AreaAllowedMask())), Hex(c.mask)) << Hex(c.answer);
  }
  TDirect<TKvPID002A_UserAuthentication> d;
  EXPECT_EQ(d.Process({0x80, 0x07, 0x00}, nullptr), E_CN_UNPACK_FAIL);
}

TEST(UserAuthentication, BothFormsOfPID002AStayRegistered) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  // The registry keeps the central-station handler; the event-driven stack its own child.
  EXPECT_NE(dynamic_cast<TPID002A_CMSControl*>(CreatePIDProtocol(0x002A, &config).get()), nullptr);
  EXPECT_NE(dynamic_cast<TKvPID002A_UserAuthentication*>(CreateEventDrivenChild(0x002A, &config).get()), nullptr);
  TKvPID002A_UserAuthenticationLogin login;
  TKvPID002A_LoginRequestMessage cms;
  EXPECT_TRUE(IsMessageOfPIDFamily(&login, 0x002A));
  EXPECT_TRUE(IsMessageOfPIDFamily(&cms, 0x002A));
  Put(login.UserData(), {1, 2});
  Put(login.AreaAllowedMask(), {3});
  auto back = RoundTrip<TKvPID002A_UserAuthenticationLogin>(login);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Hex(Block(back->UserData())), Hex({1, 2}));
  EXPECT_EQ(Hex(Block(back->AreaAllowedMask())), Hex({3}));
  EXPECT_EQ(back->UserDataLength(), 2);
}

// ---- PID 002E -----------------------------------------------------------------------------------

namespace {

void Route(TKvPID002E_Message& m) {
  m.SetMIT_DST(2);
  m.SetMLEN_DST(0x13);
  Put(m.MID_DST(), {0xD1, 0xD2, 0xD3});
  m.SetMIT_SRC(1);
  m.SetMLEN_SRC(1);
  Put(m.MID_SRC(), {0x5A});
}

}  // namespace

TEST(Forwarding, HeaderFixtures) {
  TDirect<TKvPID002E_Forward> d;
  TKvPID002E_PIDForwardMessage f;
  Route(f);
  f.SetForwardCommand(0);
  f.SetForwardSubPID(0x0123);
  Bytes out;
  ASSERT_EQ(d.Prepare(f, out), S_PID002E_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5A, 0x81, 0x23}));
  TKvPID002E_RawDataForwardMessage r;
  r.SetForwardCommand(1);
  r.SetForwardTimeout(9);
  ASSERT_EQ(d.Prepare(r, out), S_PID002E_OK);
  EXPECT_EQ(Hex(out), Hex({0x01, 0x00, 0x00, 0x09}));
}

TEST(Forwarding, AnswerHeaders) {
  struct TCase {
    Bytes answer;
    uint32_t result;
    const char* line;
  };
  const TCase cases[] = {
      {{0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5A, 0x32, 0xEE}, S_PID002E_OK, "Process_PIDForwardMessage"},
      {{0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD4, 0x5A, 0x32}, E_CN_PACK_FAIL,
       "RX Destination Module Data != TX Destination Module Data"},
      {{0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5B, 0x32}, E_CN_PACK_FAIL,
       "RX Source Module Data != TX Source Module Data"},
      {{0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5A, 0x33}, E_CN_PACK_FAIL, "RX SubPID: 33 <> SubPID: 32"},
      {{0x80, 0x01, 0x23, 0x11}, E_CN_PACK_FAIL, nullptr},
      {{0x80, 0x00, 0x23, 0x11, 0xD1}, E_CN_PACK_FAIL, nullptr},
      {{0x81, 0x00, 0x23, 0x11}, E_CN_STACK_INVALID_COMMAND, nullptr},
  };
  for (const TCase& c : cases) {
    familytest::TSinkScope sink;
    TDirect<TKvPID002E_Forward> d;
    TKvPID002E_PIDForwardMessage f;
    Route(f);
    f.SetForwardSubPID(0x32);
    TKvMemoryStream s;
    Put(s, c.answer);
    EXPECT_EQ(d.handler.Process(&s, &f), c.result) << Hex(c.answer);
    if (c.result == S_PID002E_OK) EXPECT_EQ(s.Position(), 9);
    if (c.line) EXPECT_NE(sink.sink->Text().find(c.line), std::string::npos) << sink.sink->Text();
  }
  TDirect<TKvPID002E_Forward> d;
  TKvPID002E_RawDataForwardMessage r;
  r.SetCommand(1);
  r.SetForwardTimeout(9);
  EXPECT_EQ(d.Process({0x81, 0x01, 0x00, 0x00, 0x09, 0x44}, &r), S_PID002E_OK);
  EXPECT_EQ(d.Process({0x81, 0x01, 0x00, 0x00, 0x08}, &r), E_CN_PACK_FAIL);
}

// ---- Through the stack --------------------------------------------------------------------------

namespace {

struct TStack {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID0011_EventDriven> stack;
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  TStack() {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    stack = std::make_unique<TPID0011_EventDriven>(&config);
    stack->OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
    stack->OnMessageAcknowledge = [](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream*) {};
    stack->Initialize();
    stack->SetDirectLink(true);
  }
  Device::TFrame Send(TKvCustomMessage& m, uint32_t expected) {
    TKvMemoryStream scratch;
    EXPECT_EQ(stack->Prepare(&scratch, &m), expected);
    Device::TFrame parsed;
    if (expected == S_PID0011_EVENT_DRIVEN_OK) {
      EXPECT_TRUE(Device::ParseFrame(Get(stack->WorkStream()), parsed, false));
    }
    return parsed;
  }
  uint32_t Receive(uint8_t flags, uint8_t task, uint16_t pid, const Bytes& payload, TKvCustomMessage* m) {
    TKvMemoryStream s;
    Put(s, Device::MakeFrame(flags, 0, task, 0, 0, pid, payload));
    return stack->Process(&s, m);
  }
};

}  // namespace

TEST(DeviceFamiliesStack, EachFamilyIsFramedWithItsPID) {
  TStack s;
  TKvPID002B_EventQueryMessage q;
  Device::TFrame f = s.Send(q, S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.Pid, 0x2B);
  TKvPID002C_ReadRecordTypeBlockCounterMesssage c;
  EXPECT_EQ(s.Send(c, S_PID0011_EVENT_DRIVEN_OK).Pid, 0x2C);
  TKvPID0032_KeypadBeepMessage beep;
  EXPECT_EQ(s.Send(beep, S_PID0011_EVENT_DRIVEN_OK).Pid, 0x32);
  TKvPID002A_UserAuthenticationLogin login;
  f = s.Send(login, S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.Pid, 0x2A);
  // The stack names the source: 21 for a direct module type.
  EXPECT_EQ(f.Payload[2], 21);
  TKvPID002E_RawDataForwardMessage raw;
  raw.SetForwardCommand(1);
  Put(raw.Data(), {0x41, 0x42});
  f = s.Send(raw, S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.Pid, 0x2E);
  EXPECT_EQ(Hex(f.Payload), Hex({0x01, 0x00, 0x00, 0x00, 0x41, 0x42}));
  // Failures of the children send nothing.
  TKvPID002B_EventQueryMessage wide;
  wide.SetUniqueIDEnd(0x01000000u);
  s.Send(wide, E_CN_PACK_FAIL);
  TKvPID0032_PGMControlMessage pgm;
  pgm.SetMLEN(1);
  s.Send(pgm, E_PID0032_MISSING_DATA);
}

TEST(DeviceFamiliesStack, APushOfEventsGoesUpAsANewQueryMessage) {
  TStack s;
  TKvPID0032_KeypadBeepMessage pending;
  EXPECT_EQ(s.Receive(0x10, 0, 0x2B, {0x80, 0x00, 0x01, 0xE1, 0xE2}, &pending), S_CN_STACK_MORE_DATA);
  ASSERT_EQ(s.queued.size(), 1u);
  auto* pushed = dynamic_cast<TKvPID002B_EventQueryMessage*>(s.queued[0].get());
  ASSERT_NE(pushed, nullptr);
  EXPECT_EQ(pushed->Bank(), 1);
  EXPECT_EQ(Hex(Block(pushed->Data())), Hex({0xE1, 0xE2}));
  EXPECT_FALSE(pending.IsCompleted());
}

TEST(DeviceFamiliesStack, AForwardAnswerIsCheckedAndItsPayloadKept) {
  TStack s;
  TKvPID002E_PIDForwardMessage f;
  Route(f);
  f.SetForwardSubPID(0x32);
  EXPECT_EQ(s.Receive(0, 1, 0x2E, {0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5A, 0x32, 0x82, 0x00}, &f),
            S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(Hex(Block(f.Data())), Hex({0x82, 0x00}));
  TKvPID002E_PIDForwardMessage g;
  Route(g);
  g.SetForwardSubPID(0x32);
  EXPECT_EQ(s.Receive(0, 2, 0x2E, {0x80, 0x00, 0x23, 0x11, 0xD1, 0xD2, 0xD3, 0x5A, 0x33, 0x82}, &g), E_CN_PACK_FAIL);
  EXPECT_FALSE(g.IsCompleted());
}

// ---- Against the device simulator ---------------------------------------------------------------

namespace {

class DeviceFamiliesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    families.Install(device);
    pm = std::make_unique<TKvPanelManager>();
    Open();
  }
  void TearDown() override { managertest::EndSession(pm, device, kWait); }
  // The client's copy of the answer to m (other results, such as event copies, kept aside).
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) {
    const uint32_t number = m->MsgNumber();
    m->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    m->SetRetryTimeout(2000);
    EXPECT_EQ(pm->Push(m), 0u);
    for (;;) {
      if (platform::WaitForSingleObject(pm->QueueReplies().Handle(), kWait) != platform::WAIT_OBJECT_0) {
        ADD_FAILURE() << "no answer to #" << number;
        return nullptr;
      }
      std::unique_ptr<TKvCustomMessage> r(dynamic_cast<TKvCustomMessage*>(pm->QueueReplies().Pop()));
      if (r && r->MsgNumber() == number) return r;
      if (r) others.push_back(std::move(r));
    }
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  void Open() {
    ASSERT_EQ(Code(Request(managertest::LoopbackConnect(server.Port()))), 0u);
    ASSERT_EQ(Code(Request(managertest::SelectUnified(true))), 0u);
    auto* a = new TKvPID0006_RequestAddressAssignmentMessage();
    ASSERT_EQ(Code(Request(a)), 0u);
  }

  sim::TEventDrivenDevice device;
  sim::TEventDrivenFamilies families;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { device.Serve(link); }};
  std::unique_ptr<TKvPanelManager> pm;
  std::vector<std::unique_ptr<TKvCustomMessage>> others;
};

}  // namespace

TEST_F(DeviceFamiliesSession, LoginAndLogout) {
  {
    std::lock_guard g(device.Lock);
    families.Users[{0x31, 0x32, 0x33, 0x34}] = {0x0102, 0x0304, 1, {0x0F}};
  }
  auto* login = new TKvPID002A_UserAuthenticationLogin();
  Put(login->UserData(), {0x31, 0x32, 0x33, 0x34});
  auto r = Request(login);
  auto* l = dynamic_cast<TKvPID002A_UserAuthenticationLogin*>(r.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Code(r), 0u);
  EXPECT_EQ(l->UserNumber(), 0x0102);
  EXPECT_EQ(l->UserOptions(), 0x0304);
  EXPECT_EQ(Hex(Block(l->AreaAllowedMask())), Hex({0x0F}));
  auto* wrong = new TKvPID002A_UserAuthenticationLogin();
  Put(wrong->UserData(), {0x39});
  EXPECT_EQ(Code(Request(wrong)), 0x82022B05u);
  EXPECT_EQ(Code(Request(new TKvPID002A_UserAuthenticationLogout())), 0u);
}

TEST_F(DeviceFamiliesSession, EventsRecordsActionsAndForwarding) {
  {
    std::lock_guard g(device.Lock);
    families.Events[5] = {1, 2, 3, 4};
    families.Events[6] = {5, 6, 7, 8};
    families.Events[0x20] = {9, 9, 9, 9};
    families.ActionResults[0x00] = 0x84;
  }
  auto* q = new TKvPID002B_EventQueryMessage();
  q->SetUniqueIDStart(5);
  q->SetUniqueIDEnd(6);
  auto r = Request(q);
  auto* events = dynamic_cast<TKvPID002B_EventQueryMessage*>(r.get());
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->NumberOfEventReceived(), 2);
  EXPECT_EQ(Hex(Block(events->Data())), Hex({1, 2, 3, 4, 5, 6, 7, 8}));

  auto* w = new TKvPID002C_WriteMesssage();
  w->SetNumberOFRecord(1);
  w->SetNumberOfFGID(1);
  w->SetRecordType(0x0123);
  w->SetRecordNumberStart(7);
  Put(w->Data(), {0xCA, 0xFE});
  r = Request(w);
  ASSERT_EQ(Code(r), 0u);
  EXPECT_EQ(dynamic_cast<TKvPID002C_WriteMesssage*>(r.get())->RecordTypeBlockCounter(), 1);
  auto* rd = new TKvPID002C_ReadMesssage();
  rd->SetNumberOFRecord(1);
  rd->SetNumberOfFGID(1);
  rd->SetRecordType(0x0123);
  rd->SetRecordNumberStart(7);
  r = Request(rd);
  ASSERT_EQ(Code(r), 0u);
  EXPECT_EQ(Hex(Block(dynamic_cast<TKvPID002C_ReadMesssage*>(r.get())->DataAnswer())), Hex({0xCA, 0xFE}));

  // A refused arming completes with the refusal as a failure code.
  auto* arm = new TKvPID0032_ArmingMessage();
  arm->SetAreaMaskLength(1);
  Put(arm->Data(), {0x01});
  r = Request(arm);
  EXPECT_EQ(Code(r), 0x82003204u);
  auto* pgm = new TKvPID0032_PGMControlMessage();
  pgm->SetSUB(1);
  pgm->SetMOUT(2);
  pgm->SetMIT(3);
  pgm->SetMLEN(2);
  Put(pgm->Data(), {0xB1, 0xB2});
  r = Request(pgm);
  ASSERT_EQ(Code(r), 0u);
  EXPECT_EQ(dynamic_cast<TKvPID0032_PGMControlMessage*>(r.get())->STATUS(), 1);

  auto* f = new TKvPID002E_PIDForwardMessage();
  Route(*f);
  f->SetForwardSubPID(0x32);
  Put(f->Data(), {0x06, 0x00, 0x01});
  r = Request(f);
  ASSERT_EQ(Code(r), 0u);
  EXPECT_EQ(Hex(Block(dynamic_cast<TKvPID002E_PIDForwardMessage*>(r.get())->Data())), Hex({0x01, 0x00, 0x06}));
  std::lock_guard g(device.Lock);
  ASSERT_EQ(families.Forwarded.size(), 1u);
  EXPECT_EQ(Hex(families.Forwarded[0]), Hex({0x06, 0x00, 0x01}));
  EXPECT_EQ(device.BadFrames, 0);
}
