// Replies of every family: results, partial replies, batches and malformed input.
#include <gtest/gtest.h>

#include "family_helpers.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"

using namespace netmoor;
using namespace familytest;

namespace {

// A records reply: command, LEN, record type and number, answer byte, body.
Bytes Reply7(uint8_t command, uint16_t rt, uint16_t rn, uint8_t answer, const Bytes& body) {
  return Cat({{command}, W(static_cast<uint16_t>(8 + body.size())), W(rt), W(rn), {answer}, body});
}
Bytes Item(uint16_t id, uint8_t status, const Bytes& data) {
  return Cat({W(id), {status, static_cast<uint8_t>(data.size())}, data});
}

std::unique_ptr<TKvPID0007_ReadMessage> Read3(THandlerFixture& h) {
  auto m = std::make_unique<TKvPID0007_ReadMessage>();
  m->SetRecordType(2);
  m->SetRecordNoStart(5);
  for (uint16_t id : {0x10, 0x11, 0x12}) m->Data().WriteWord(id);
  Bytes out;
  EXPECT_EQ(h.Prepare(*m, out), platform::S_OK);
  return m;
}

TEST(RecordsReply, ReadOfThreeIdentifiersOverTwoRepliesCompletesOnTheSecond) {
  THandlerFixture h(0x0007);
  auto m = Read3(h);
  EXPECT_EQ(h.Process(Reply7(0, 2, 5, 0, Cat({Item(0x10, 0, {0xA1}), Item(0x11, 0, {0xB1, 0xB2})})), m.get()),
            platform::S_OK);
  EXPECT_FALSE(m->IsCompleted());
  EXPECT_EQ(m->CurrentFGIDIndex, 2);
  EXPECT_EQ(h.Process(Reply7(0, 2, 5, 0, Item(0x12, 0, {0xC1, 0xC2, 0xC3})), m.get()), platform::S_OK);
  EXPECT_TRUE(m->IsCompleted());
  EXPECT_EQ(m->ResultCode(), 0x02000700);
  EXPECT_EQ(m->CurrentFGIDIndex, 0);
  EXPECT_EQ(Hex(Get(m->ResultSuccess())),
            Hex({0x10, 0, 1, 0xA1, 0x11, 0, 2, 0xB1, 0xB2, 0x12, 0, 3, 0xC1, 0xC2, 0xC3}));
  EXPECT_EQ(m->ResultSuccess().Position(), 0);
}

TEST(RecordsReply, AFailedItemIsFourBytesAndGoesToResultFailure) {
  THandlerFixture h(0x0007);
  auto m = Read3(h);
  const Bytes body = Cat({Cat({W(0x10), {0x85, 0x07}}), Item(0x11, 0, {0x01}), Item(0x12, 0, {})});
  EXPECT_EQ(h.Process(Reply7(0, 2, 5, 0, body), m.get()), platform::S_OK);
  EXPECT_TRUE(m->IsCompleted());
  EXPECT_EQ(Hex(Get(m->ResultFailure())), Hex({0x10, 0x00, 0x85}));
  EXPECT_EQ(Hex(Get(m->ResultSuccess())), Hex({0x11, 0, 1, 0x01, 0x12, 0, 0}));
}

TEST(RecordsReply, AnItemLongerThanTheReplyFailsAndKeepsTheItemsBefore) {
  THandlerFixture h(0x0007);
  auto m = Read3(h);
  const Bytes body = Cat({Item(0x10, 0, {0x01}), Cat({W(0x11), {0x00, 0x09, 0x01}})});
  EXPECT_EQ(h.Process(Reply7(0, 2, 5, 0, body), m.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_FALSE(m->IsCompleted());
  EXPECT_EQ(Hex(Get(m->ResultSuccess())), Hex({0x10, 0, 1, 0x01}));
}

TEST(RecordsReply, ValidationOfLengthTypeNumberAndFamily) {
  THandlerFixture h(0x0007);
  auto m = Read3(h);
  EXPECT_EQ(h.Process(Reply7(0, 3, 5, 0, {}), m.get()), E_PID0007_UNEXPECTED_RECORD_TYPE);
  EXPECT_EQ(h.Process(Reply7(0, 2, 6, 0, {}), m.get()), E_PID0007_UNEXPECTED_RECORD_NO);
  EXPECT_EQ(m->ResultCode(), 0);
  Bytes longLen = Reply7(0, 2, 5, 0, {});
  longLen[1] = 9;  // LEN beyond the bytes held
  EXPECT_EQ(h.Process(longLen, m.get()), E_CN_STACK_INVALID_LENGTH);
  Bytes shortLen = Reply7(0, 2, 5, 0, {});
  shortLen[1] = 3;  // LEN inside the header
  EXPECT_EQ(h.Process(shortLen, m.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process({0, 8, 0, 2, 0, 5, 0}, m.get()), E_CN_STACK_INVALID_LENGTH);
  auto& records = static_cast<TPID0007_Records&>(*h.handler);
  TKvPID0008_AreaMessage other;
  TKvMemoryStream s;
  Put(s, Reply7(0, 2, 5, 0, {}));
  EXPECT_EQ(records.ValidateAnswer(&s, &other), E_CN_INVALID_MESSAGE);
  // A reply command the message cannot take.
  EXPECT_EQ(h.Process(Reply7(1, 2, 5, 0, {}), m.get()), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process(Reply7(9, 2, 5, 0, {}), m.get()), E_CN_STACK_INVALID_COMMAND);
}

TEST(RecordsReply, ARefusalCompletesWithItsCode) {
  THandlerFixture h(0x0007);
  auto m = Read3(h);
  EXPECT_EQ(h.Process(Reply7(0, 2, 5, 0x88, {}), m.get()), platform::S_OK);
  EXPECT_TRUE(m->IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), 0x82000708u);
  EXPECT_EQ(m->GetResultCodeText(m->ResultCode()), "E_PID0007_TOKEN_DENIED");
}

TEST(RecordsReply, WritesAndBlockCounters) {
  THandlerFixture h(0x0007);
  TKvPID0007_WriteWithBlockCounterMessage m;
  m.SetRecordType(1);
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  const Bytes body = {0x03, 0x04, 0x10, 0x00, 0x00, 0x11, 0x00, 0x81};
  EXPECT_EQ(h.Process(Reply7(5, 1, 0, 0, body), &m), platform::S_OK);
  EXPECT_TRUE(m.IsCompleted());
  EXPECT_EQ(m.BlockCounterLevel1(), 3);
  EXPECT_EQ(m.BlockCounterLevel2(), 4);
  EXPECT_EQ(Hex(Get(m.ResultSuccess())), Hex({0x10, 0, 0}));
  EXPECT_EQ(Hex(Get(m.ResultFailure())), Hex({0x11, 0, 0x81}));
}

TEST(RecordsReply, CopyReportsTheMessageWithItsRemainingBytes) {
  THandlerFixture h(0x0007);
  TKvPID0007_CopyMessage m;
  m.SetRecordType(4);
  int received = 0;
  h.handler->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage* msg) { received += msg == &m; };
  EXPECT_EQ(h.Process(Reply7(2, 4, 0, 0, {0xEE, 0xEE, 0x01, 0x02}), &m), platform::S_OK);
  EXPECT_TRUE(m.IsCompleted());
  EXPECT_EQ(received, 1);
  EXPECT_EQ(Hex(Get(m.ResultFailure())), Hex({0x01, 0x02}));
}

TEST(RecordsReply, RegisteredModulesFromSubRepliesUntilTheEndMarker) {
  THandlerFixture h(0x0007);
  TKvPID0007_RegisteredModuleInfoMessage list;
  list.Data().WriteWord(0x21);
  Bytes out;
  ASSERT_EQ(h.Prepare(list, out), platform::S_OK);
  const Bytes reply = Cat({Reply7(4, 7, 1, 0, Item(0x21, 0, {0xAA})), Reply7(4, 7, 2, 0, Item(0x21, 0, {0xBB})),
                           Reply7(4, 0xFFFF, 0xFFFF, 0, {})});
  EXPECT_EQ(h.Process(reply, &list), platform::S_OK);
  EXPECT_TRUE(list.IsCompleted());
  ASSERT_EQ(list.Items().Count(), 2);
  auto* second = static_cast<TKvPID0007_ReadMessage*>(list.Items().Messages(1));
  EXPECT_EQ(second->RecordNoStart(), 2);
  EXPECT_TRUE(second->IsCompleted());
  EXPECT_EQ(Hex(Get(second->ResultSuccess())), Hex({0x21, 0, 1, 0xBB}));

  TKvPID0007_RegisteredModuleInfoMessage empty;
  EXPECT_EQ(h.Process(Reply7(4, 0xFFFF, 0xFFFF, 0, {}), &empty), platform::S_OK);
  EXPECT_TRUE(empty.IsCompleted());
  EXPECT_EQ(empty.Items().Count(), 0);

  TKvPID0007_RegisteredModuleInfoMessage open;
  EXPECT_EQ(h.Process(Reply7(4, 7, 1, 0, Item(0x21, 0, {0xAA})), &open), platform::S_OK);
  EXPECT_FALSE(open.IsCompleted());
}

struct TBatchFixture : ::testing::Test {
  THandlerFixture h{0x0007};
  TKvBatchMessage batch;
  std::vector<TKvPID0007_WriteMessage*> items;
  void SetUp() override {
    for (uint16_t rn : {1, 2, 3}) {
      auto m = std::make_unique<TKvPID0007_WriteMessage>();
      m->SetRecordType(9);
      m->SetRecordNoStart(rn);
      m->Data().WriteByte(static_cast<uint8_t>(rn));
      items.push_back(m.get());
      batch.InList().Add(std::move(m));
    }
  }
};

TEST_F(TBatchFixture, CommandsTravelBackToBackAndStopAtTheDataSize) {
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  EXPECT_EQ(out.size(), 3u * 8u);
  EXPECT_EQ(batch.PackList().Count(), 3);
  EXPECT_EQ(out[8 + 5], 2);

  TKvBatchMessage small;
  for (int i = 0; i < 3; ++i) {
    auto m = std::make_unique<TKvPID0007_WriteMessage>();
    m->Data().SetSize(500);
    small.InList().Add(std::move(m));
  }
  int asked = 0;
  h.handler->OnMessageCanAppend = [&](TPIDXXXX_Protocol&, int32_t, bool&, int32_t) { ++asked; };
  ASSERT_EQ(h.Prepare(small, out), platform::S_OK);
  EXPECT_EQ(out.size(), 2u * 507u);  // the third would pass MaxDataSize (1200)
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(small.PackList().Count(), 2);
  ASSERT_EQ(h.Prepare(small, out), platform::S_OK);
  EXPECT_EQ(out.size(), 507u);
}

TEST_F(TBatchFixture, AReplyForNoItemIsSkippedAndTheOthersComplete) {
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  const Bytes payload =
      Cat({Reply7(1, 9, 1, 0, {0x01, 0x00, 0x00}), Reply7(1, 0x55, 0x66, 0, {}), Reply7(1, 9, 3, 0, {})});
  EXPECT_EQ(h.Process(payload, &batch), platform::S_OK);
  EXPECT_EQ(batch.OutList().Count(), 2);
  EXPECT_EQ(batch.InList().Count(), 1);
  EXPECT_EQ(batch.InList().Messages(0), items[1]);
  EXPECT_EQ(h.Process(Reply7(1, 0x55, 0x66, 0, {}), &batch), E_CN_INVALID_MESSAGE);
}

TEST_F(TBatchFixture, AShortReplyFailsItsItemAndTheNextRepliesAreStillRead) {
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  // Item 2's reply holds a cut 3-byte item (LEN 10).
  const Bytes payload =
      Cat({Reply7(1, 9, 1, 0, {}), Reply7(1, 9, 2, 0, {0x01, 0x00}), Reply7(1, 9, 3, 0, {0x02, 0x00, 0x00})});
  EXPECT_EQ(h.Process(payload, &batch), platform::S_OK);
  EXPECT_EQ(batch.InList().Count(), 0);
  ASSERT_EQ(batch.OutList().Count(), 3);
  EXPECT_EQ(static_cast<uint32_t>(items[1]->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(items[2]->ResultCode(), 0x02000700);
  EXPECT_EQ(Hex(Get(items[2]->ResultSuccess())), Hex({0x02, 0, 0}));
}

TEST_F(TBatchFixture, AReplyWhoseLengthCannotBeTrustedEndsThePayload) {
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  Bytes bad = Reply7(1, 9, 1, 0, {});
  bad[1] = 0;  // LEN 0 would never move on
  // Its item fails and what follows it is dropped with it.
  EXPECT_EQ(h.Process(Cat({bad, Reply7(1, 9, 2, 0, {})}), &batch), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(items[0]->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(batch.InList().Count(), 2);
  EXPECT_FALSE(items[1]->IsCompleted());
}

TEST(SystemControlReply, ErrorListsAndShortLists) {
  THandlerFixture h(0x0008);
  TKvPID0008_ZoneMessage zone;
  const Bytes head = {0x01, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(h.Process(Cat({head, {0x00, 0x02, 0x07, 0x08}}), &zone), platform::S_OK);
  EXPECT_EQ(zone.ResultCode(), 0x02000800);
  EXPECT_EQ(Hex(Get(zone.Errors())), Hex({0x07, 0x08}));
  EXPECT_EQ(h.Process(Cat({head, {0x85, 0x01, 0x09}}), &zone), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(zone.ResultCode()), 0x82000805u);
  EXPECT_EQ(Hex(Get(zone.Errors())), Hex({0x09}));
  // Fewer errors than announced: the answer is not whole.
  for (const Bytes& tail : {Bytes{0x85, 0x03, 0x01, 0x02}, Bytes{0x00, 0x02, 0x07}, Bytes{0x00, 0x01}}) {
    EXPECT_EQ(h.Process(Cat({head, tail}), &zone), E_CN_STACK_INVALID_LENGTH) << Hex(tail);
    EXPECT_EQ(static_cast<uint32_t>(zone.ResultCode()), E_CN_STACK_INVALID_LENGTH) << Hex(tail);
    EXPECT_EQ(zone.Errors().Size(), 0) << Hex(tail);
  }
  EXPECT_EQ(h.Process(Cat({head, {0x00}}), &zone), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process(Bytes(head.begin(), head.end() - 1), &zone), E_CN_STACK_INVALID_LENGTH);
}

TEST(SystemControlReply, TheReplysCommandChoosesItsLayout) {
  THandlerFixture h(0x0008);
  TKvPID0008_RebootPanelMessage reboot;
  reboot.SetResultCode(7);
  Bytes reply = {16, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
  EXPECT_EQ(h.Process(reply, &reboot), platform::S_OK);
  EXPECT_EQ(reboot.ResultCode(), 0x02000802);
  reply[0] = 0;  // an area answer for a reboot: read by the area layout
  reboot.SetResultCode(7);
  EXPECT_EQ(h.Process(reply, &reboot), E_CN_STACK_INVALID_LENGTH);  // no error count
  reply.push_back(1);
  reply.push_back(0x09);
  EXPECT_EQ(h.Process(reply, &reboot), platform::S_OK);
  EXPECT_EQ(reboot.ResultCode(), 0x02000802);
  EXPECT_EQ(reboot.Errors().Size(), 1);
  reply.resize(12);
  reply[0] = 21;
  EXPECT_EQ(h.Process(reply, &reboot), E_CN_STACK_INVALID_COMMAND);
}

Bytes RawReply(uint8_t command, uint32_t start, uint16_t length, uint16_t bus, uint8_t answer, const Bytes& data) {
  return Cat({{command}, D(start), W(length), D(0), W(bus), {answer}, data});
}

TEST(RawDataReply, ReadAppendsTheBytesItAnnounces) {
  THandlerFixture h(0x0009);
  TKvPID0009_ReadMessage m;
  m.SetStartAdd(0x10000);
  m.SetBusAdd(5);
  m.Data().WriteByte(0x99);
  Bytes data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(h.Process(RawReply(0, 0x10000, 64, 5, 0, data), &m), platform::S_OK);
  EXPECT_EQ(m.ResultCode(), 0x02000900);
  EXPECT_EQ(m.Data().Size(), 65);
  EXPECT_EQ(m.Data().Position(), 0);
}

TEST(RawDataReply, EchoMismatchShortDataAndPairings) {
  THandlerFixture h(0x0009);
  TKvPID0009_ReadMessage m;
  m.SetStartAdd(0x10000);
  m.SetBusAdd(5);
  m.SetResultCode(3);
  EXPECT_EQ(h.Process(RawReply(0, 0x10001, 64, 5, 0, Bytes(64)), &m), E_CN_UNPACK_ECHOERROR);
  EXPECT_EQ(h.Process(RawReply(0, 0x10000, 64, 6, 0, Bytes(64)), &m), E_CN_UNPACK_ECHOERROR);
  EXPECT_EQ(m.ResultCode(), 3);
  EXPECT_EQ(m.Data().Size(), 0);
  // 60 of 64 announced bytes: a failure, nothing appended.
  EXPECT_EQ(h.Process(RawReply(0, 0x10000, 64, 5, 0, Bytes(60)), &m), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(m.Data().Size(), 0);
  // No answer byte, and shorter still.
  Bytes r = RawReply(0, 0x10000, 0, 5, 0, {});
  r.pop_back();
  EXPECT_EQ(h.Process(r, &m), E_CN_STACK_INVALID_LENGTH);
  r.pop_back();
  EXPECT_EQ(h.Process(r, &m), E_CN_UNPACK_FAIL);
  // A write answer for a read, and a refusal of a write.
  EXPECT_EQ(h.Process(RawReply(1, 0x10000, 0, 5, 0, {}), &m), E_CN_STACK_INVALID_COMMAND);
  TKvPID0009_WriteMessage w;
  EXPECT_EQ(h.Process(RawReply(1, 0, 4, 0, 0x87, {}), &w), platform::S_OK);
  EXPECT_EQ(w.GetResultCodeText(w.ResultCode()), "E_PID0009_MOD_NOT_READY");
  TKvPID0009_BroadcastMessage b;
  EXPECT_EQ(h.Process(RawReply(2, 0, 0, 0, 0, {}), &b), platform::S_OK);
}

TEST(TokenReply, ResultsAndShortReplies) {
  THandlerFixture h(0x000A);
  TKvPID000A_AcquireMessage a;
  a.SetResultCode(5);
  EXPECT_EQ(h.Process({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, &a), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process({}, &a), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(a.ResultCode(), 5);
  EXPECT_EQ(h.Process({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x83}, &a), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(a.ResultCode()), E_PID_000ATOKEN_ALREADY_USED);
  TKvPID000A_ReleaseMessage r;
  EXPECT_EQ(h.Process({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, &r), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(r.ResultCode()), S_PID_000ATOKEN_ALREADY_RELEASED);
  EXPECT_EQ(r.GetResultCodeText(r.ResultCode()), "S_PID_000ATOKEN_ALREADY_RELEASED");
  EXPECT_EQ(h.Process({2, 0, 0, 0, 0, 0, 0, 0, 0}, &r), E_CN_STACK_INVALID_COMMAND);
}

TEST(TokenFactory, ChoosesByThePIDList) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  EXPECT_EQ(TPID000A_Token_Factory::CreateProtocol(nullptr, &config)->GetPID(), 0x000A);
  config.PIDList().Seek(0, platform::TSeekOrigin::soEnd);
  config.PIDList().WriteWord(0x001A);
  auto crypted = TPID000A_Token_Factory::CreateProtocol(nullptr, &config);
  EXPECT_EQ(crypted->GetPID(), 0x001A);
  EXPECT_NE(dynamic_cast<TPID001A_Token_Crypt*>(crypted.get()), nullptr);
}

struct TBootCase {
  const char* name;
  uint16_t destination;
  uint16_t announced;
  size_t carried;
  uint8_t answer;
  uint32_t result;
  uint32_t code;
  size_t kept;
};
void PrintTo(const TBootCase& c, std::ostream* os) { *os << c.name; }
class BootReply : public ::testing::TestWithParam<TBootCase> {};

TEST_P(BootReply, Results) {
  const TBootCase& c = GetParam();
  THandlerFixture h(0x0005);
  TKvPID0005_CommandMessage m;
  m.SetDestination(0x0102);
  m.Data().WriteByte(0xA5);
  int received = 0;
  h.handler->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++received; };
  Bytes data(c.carried);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x30 + i);
  EXPECT_EQ(h.Process(Cat({W(c.destination), W(c.announced), {c.answer}, data}), &m), c.result);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), c.code);
  EXPECT_EQ(static_cast<size_t>(m.Data().Size()), c.kept);
  EXPECT_EQ(received, c.result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootReply,
    ::testing::Values(TBootCase{"Whole", 0x0102, 10, 10, 0x00, 0, 0x02000500u, 10},
                      TBootCase{"ShortIsAFailure", 0x0102, 10, 6, 0x00, E_PID0005_INVALID_LENGTH,
                                E_PID0005_INVALID_LENGTH, 0},
                      TBootCase{"Long", 0x0102, 6, 10, 0x00, E_PID0005_INVALID_LENGTH, E_PID0005_INVALID_LENGTH, 0},
                      TBootCase{"OtherDestination", 0x0103, 4, 4, 0x00, E_PID0005_INVALID_DESTINATION,
                                E_PID0005_INVALID_DESTINATION, 0},
                      TBootCase{"Refused", 0x0102, 2, 0, 0x81, 0, 0x82000501u, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootReplyHeader, FewerThanFiveBytesLeaveTheMessage) {
  THandlerFixture h(0x0005);
  TKvPID0005_CommandMessage m;
  m.Data().WriteByte(0xA5);
  EXPECT_EQ(h.Process({0, 0, 1, 0}, &m), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(m.Data().Size(), 1);
  EXPECT_EQ(h.Process({0, 0, 0, 0, 0}, nullptr), E_CN_UNPACK_FAIL);
}

}  // namespace
