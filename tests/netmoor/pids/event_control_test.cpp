// PID 0020 event control: the commands byte for byte, the three replies, the
// live-event key, replies that do not fit their request, and the factory.
#include <gtest/gtest.h>

#include <vector>

#include "family_helpers.h"
#include "netmoor/pids/pid0020.h"
#include "netmoor/stack/stack_kinds.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::THandlerFixture;
using familytest::W;

TKvPID0020_Message_BankInfo_Item* AddBank(TKvPID0020_Message_BankInfo_Items& banks, uint8_t id, uint32_t lower,
                                          uint32_t upper, uint32_t count) {
  auto* b = static_cast<TKvPID0020_Message_BankInfo_Item*>(banks.Add());
  b->SetBankID(id);
  b->SetBankLowerID(lower);
  b->SetBankUpperID(upper);
  b->SetBankEventCount(count);
  return b;
}

void AddLive(TKvPID0020_Message_RegisterLiveEvents& m, uint8_t id, uint8_t action) {
  auto* b = static_cast<TKvPID0020_Message_RegisterLiveEvents_Item*>(m.Banks().Add());
  b->SetBankID(id);
  b->SetBankAction(action);
}

// A bank entry of a buffered or range reply.
Bytes BankEntry(uint8_t id, uint8_t result, uint32_t lower, uint32_t upper, uint32_t count) {
  return Cat({{id, result}, D(lower), D(upper), D(count)});
}
Bytes BytesOf(const platform::TMemoryStream& s) {
  auto& m = const_cast<platform::TMemoryStream&>(s);
  return Bytes(m.Memory(), m.Memory() + m.Size());
}
Bytes Event(uint32_t id, const Bytes& data) { return Cat({D(id), {static_cast<uint8_t>(data.size())}, data}); }

struct TQueued {
  std::vector<std::unique_ptr<TKvPersistent>> items;
  void Attach(TPIDXXXX_Protocol& h) {
    h.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { items.push_back(std::move(o)); };
  }
  TKvPID0020_Message_BufferedEvents* At(size_t i) {
    return dynamic_cast<TKvPID0020_Message_BufferedEvents*>(items.at(i).get());
  }
};

// ---- Commands ---------------------------------------------------------------------------------------

TEST(EventControl, CommandsByteForByte) {
  THandlerFixture h(0x0020);
  Bytes out;
  TKvPID0020_Message_RegisterLiveEvents none;
  ASSERT_EQ(h.Prepare(none, out), platform::S_OK);
  EXPECT_EQ(out, (Bytes{0x02, 0x04, 0x00, 0x00}));
  EXPECT_EQ(static_cast<uint32_t>(none.ResultCode()), E_PID0020_NO_BANKS);  // until the answer

  TKvPID0020_Message_RegisterLiveEvents two;
  AddLive(two, 1, 3);
  AddLive(two, 5, 0);
  ASSERT_EQ(h.Prepare(two, out), platform::S_OK);
  EXPECT_EQ(out, (Bytes{0x02, 0x08, 0x00, 0x02, 0x01, 0x03, 0x05, 0x00}));
  EXPECT_EQ(two.ResultCode(), 0);

  TKvPID0020_Message_RequestBuffered buffered;
  AddBank(buffered.Banks(), 2, 100, 200, 50);
  ASSERT_EQ(h.Prepare(buffered, out), platform::S_OK);
  EXPECT_EQ(out, Cat({{0x00}, W(17), {0x01, 0x02}, D(100), D(200), D(50)}));

  TKvPID0020_Message_FirstSyncZero sync;
  AddBank(sync.Banks(), 1, 7, 9, 123);
  AddBank(sync.Banks(), 4, 0xFFFFFFFF, 0xFFFFFFFF, 0);
  ASSERT_EQ(h.Prepare(sync, out), platform::S_OK);
  EXPECT_EQ(out, Cat({{0x01}, W(22), {0x02, 0x01}, D(7), D(9), {0x04}, D(0xFFFFFFFF), D(0xFFFFFFFF)}));
}

TEST(EventControl, DefaultsAndTheAsynchronousBufferedRequest) {
  familytest::THandlerFixture h(0x0020);  // registers the family
  TKvPID0020_Message_BankInfo_Items banks;
  auto* b = static_cast<TKvPID0020_Message_BankInfo_Item*>(banks.Add());
  EXPECT_EQ(b->BankID(), 1);
  EXPECT_EQ(b->BankLowerID(), 0xFFFFFFFFu);
  EXPECT_EQ(b->BankUpperID(), 0xFFFFFFFFu);
  EXPECT_EQ(b->BankEventCount(), 0u);
  EXPECT_TRUE(TKvPID0020_Message_RequestBuffered().IsAssync());
  EXPECT_FALSE(TKvPID0020_Message_FirstSyncZero().IsAssync());
  TKvPID0020_Message m;
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0020_NO_EVENTS)), "E_PID0020_NO_EVENTS");
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0020_INVALID_COMMAND)), "E_PID0020_INVALID_COMMAND");
}

TEST(EventControl, AnotherClassOrNoArgumentIsRefused) {
  THandlerFixture h(0x0020);
  TKvStreamMessage other;
  Bytes out;
  EXPECT_EQ(h.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  TKvMemoryStream s;
  EXPECT_EQ(h.handler->Prepare(nullptr, &other), E_CN_PACK_FAIL);
  EXPECT_EQ(h.handler->Prepare(&s, nullptr), E_CN_PACK_FAIL);
  TKvPID0020_Message_FirstSyncZero sync;
  EXPECT_EQ(h.Process({}, &sync), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.handler->Process(nullptr, &sync), E_CN_UNPACK_FAIL);
}

// ---- Buffered events --------------------------------------------------------------------------------

TEST(EventControl, BufferedEventsOfOneBankAndARefusalOfTheOther) {
  THandlerFixture h(0x0020);
  TQueued queued;
  queued.Attach(*h.handler);
  TKvPID0020_Message_RequestBuffered request;
  AddBank(request.Banks(), 1, 0, 0xFFFFFFFF, 10);
  AddBank(request.Banks(), 2, 0, 0xFFFFFFFF, 10);
  const Bytes reply = Cat({{0x00}, W(0), {0x00, 0x02}, BankEntry(1, 0x00, 40, 42, 3), Event(40, {0xA1, 0xA2}),
                           Event(41, {}), Event(42, {0xC1}), BankEntry(2, 0x81, 0, 0, 0)});
  EXPECT_EQ(h.Process(reply, &request), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(request.Banks().Item(0)->BankResult(), MakePIDResult(0x0020, 0x00));
  EXPECT_EQ(static_cast<uint32_t>(request.Banks().Item(1)->BankResult()), E_PID0020_NO_EVENTS);
  EXPECT_FALSE(request.IsCompleted());  // more replies may come
  ASSERT_EQ(queued.items.size(), 1u);
  TKvPID0020_Message_BufferedEvents* events = queued.At(0);
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->ParentMsgNumber(), request.MsgNumber());
  EXPECT_EQ(events->PanelLowerID(), 40u);
  EXPECT_EQ(events->PanelUpperID(), 42u);
  ASSERT_EQ(events->Events().Count(), 3);
  const auto* e0 = events->Events().Item(0);
  EXPECT_EQ(e0->EventID(), 40u);
  EXPECT_EQ(e0->BankID(), 1);
  EXPECT_EQ(BytesOf(e0->ItemData()), (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(events->Events().Item(1)->ItemData().Size(), 0);  // length 0: the next head follows at once
  EXPECT_EQ(events->Events().Item(2)->EventID(), 42u);
  EXPECT_EQ(BytesOf(events->Events().Item(2)->ItemData()),
            (Bytes{0xC1}));
}

TEST(EventControl, BufferedReplyEdgeCases) {
  THandlerFixture h(0x0020);
  TQueued queued;
  queued.Attach(*h.handler);
  {
    // A failure in the header: the code, and nothing more is read.
    TKvPID0020_Message_RequestBuffered request;
    AddBank(request.Banks(), 1, 0, 9, 1);
    EXPECT_EQ(h.Process(Cat({{0x00}, W(4), {0x81}}), &request), platform::S_OK);
    EXPECT_EQ(static_cast<uint32_t>(request.ResultCode()), E_PID0020_NO_EVENTS);
    EXPECT_EQ(request.Banks().Item(0)->BankResult(), 0);
  }
  {
    // Data longer than what is left: the event keeps no bytes.
    TKvPID0020_Message_RequestBuffered request;
    AddBank(request.Banks(), 1, 0, 9, 1);
    EXPECT_EQ(h.Process(Cat({{0x00}, W(0), {0x00, 0x01}, BankEntry(1, 0, 5, 5, 1), D(5), {0x09, 0x01, 0x02}}),
                        &request),
              S_CN_STACK_MORE_DATA);
    ASSERT_EQ(queued.items.size(), 1u);
    ASSERT_EQ(queued.At(0)->Events().Count(), 1);
    EXPECT_EQ(queued.At(0)->Events().Item(0)->ItemData().Size(), 0);
  }
  queued.items.clear();
  {
    // An event head cut short: the events message is dropped.
    TKvPID0020_Message_RequestBuffered request;
    AddBank(request.Banks(), 1, 0, 9, 2);
    EXPECT_EQ(h.Process(Cat({{0x00}, W(0), {0x00, 0x01}, BankEntry(1, 0, 5, 6, 2), Event(5, {0x01}), {0x06, 0x00}}),
                        &request),
              E_CN_STACK_INVALID_LENGTH);
    EXPECT_TRUE(queued.items.empty());
  }
  {
    // More banks answered than asked: refused before any entry is taken.
    TKvPID0020_Message_RequestBuffered request;
    AddBank(request.Banks(), 1, 0, 9, 1);
    EXPECT_EQ(h.Process(Cat({{0x00}, W(0), {0x00, 0x02}, BankEntry(1, 0x81, 0, 0, 0), BankEntry(2, 0x81, 0, 0, 0)}),
                        &request),
              E_CN_INVALID_MESSAGE);
    EXPECT_EQ(request.Banks().Item(0)->BankResult(), 0);
    EXPECT_TRUE(queued.items.empty());
  }
}

// ---- Ranges and registration ------------------------------------------------------------------------

TEST(EventControl, RangeReplyStoresTheStatusAsItIs) {
  THandlerFixture h(0x0020);
  int received = 0;
  h.handler->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++received; };
  TKvPID0020_Message_FirstSyncZero sync;
  AddBank(sync.Banks(), 1, 0, 0, 0);
  AddBank(sync.Banks(), 2, 0, 0, 0);
  EXPECT_EQ(h.Process(Cat({{0x01}, W(0), {0x00, 0x02}, BankEntry(9, 0x80, 1, 2, 3), BankEntry(9, 0x00, 4, 5, 6)}),
                      &sync),
            platform::S_OK);
  EXPECT_EQ(sync.Banks().Item(0)->BankResult(), 128);
  EXPECT_EQ(sync.Banks().Item(0)->BankLowerID(), 1u);
  EXPECT_EQ(sync.Banks().Item(1)->BankUpperID(), 5u);
  EXPECT_EQ(sync.Banks().Item(1)->BankEventCount(), 6u);
  EXPECT_EQ(sync.Banks().Item(0)->BankID(), 1);  // the reply's bank ID is not used
  EXPECT_TRUE(sync.IsCompleted());
  EXPECT_EQ(received, 1);

  // A short reply completes the request but does not hand it up.
  TKvPID0020_Message_FirstSyncZero cut;
  AddBank(cut.Banks(), 1, 0, 0, 0);
  EXPECT_EQ(h.Process(Cat({{0x01}, W(0), {0x00, 0x01}, {0x01, 0x00, 0x05}}), &cut), E_CN_STACK_INVALID_LENGTH);
  EXPECT_TRUE(cut.IsCompleted());
  EXPECT_EQ(received, 1);
}

TEST(EventControl, RegistrationReplyRaisesTheLiveEventsKey) {
  THandlerFixture h(0x0020);
  auto* source = dynamic_cast<IKvLiveEventsKeySource*>(h.handler.get());
  ASSERT_NE(source, nullptr);
  int calls = 0;
  uint8_t type = 0;
  Bytes key;
  source->OnLiveEventsKey = [&](TPIDXXXX_Protocol& sender, uint8_t t, const uint8_t* k, int32_t length) {
    ++calls;
    EXPECT_EQ(&sender, h.handler.get());
    type = t;
    key.assign(k, k + length);
  };
  int received = 0;
  h.handler->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++received; };
  TKvPID0020_Message_RegisterLiveEvents reg;
  AddLive(reg, 1, 1);
  AddLive(reg, 2, 1);
  Bytes k16;
  for (uint8_t i = 0; i < 16; ++i) k16.push_back(static_cast<uint8_t>(0xB0 + i));
  EXPECT_EQ(h.Process(Cat({{0x02}, W(0), {0x00}, {0x02, 0x04}, k16, {0, 0, 0x00}, {0, 0, 0x83}}), &reg),
            platform::S_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(key, k16);
  EXPECT_EQ(reg.Banks().Item(0)->BankResult(), 0);
  EXPECT_EQ(reg.Banks().Item(1)->BankResult(), 0x83);
  EXPECT_EQ(reg.ResultCode(), MakePIDResult(0x0020, 0));
  EXPECT_TRUE(reg.IsCompleted());
  EXPECT_EQ(received, 1);

  // More banks than asked: nothing is taken, the key neither.
  TKvPID0020_Message_RegisterLiveEvents one;
  AddLive(one, 1, 1);
  EXPECT_EQ(h.Process(Cat({{0x02}, W(0), {0x00}, {0x02, 0x04}, k16, {0, 0, 0x01}, {0, 0, 0x02}}), &one),
            E_CN_INVALID_MESSAGE);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(one.Banks().Item(0)->BankResult(), 0);
  EXPECT_TRUE(one.IsCompleted());

  // A failure code is stored and handed up; the parse succeeds.
  TKvPID0020_Message_RegisterLiveEvents refused;
  EXPECT_EQ(h.Process(Cat({{0x02}, W(4), {0x80}}), &refused), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(refused.ResultCode()), E_PID0020_RESULT_FAILURE);
  EXPECT_EQ(received, 2);
}

TEST(EventControl, AReplyMustAnswerItsRequestsCommand) {
  THandlerFixture h(0x0020);
  TKvPID0020_Message_FirstSyncZero sync;
  AddBank(sync.Banks(), 1, 0, 0, 0);
  // A registration reply (command 2) to a range request is not parsed as one.
  EXPECT_EQ(h.Process(Cat({{0x02}, W(0), {0x00}, Bytes(18, 0)}), &sync), E_CN_STACK_INVALID_COMMAND);
  EXPECT_FALSE(sync.IsCompleted());
  EXPECT_EQ(h.Process(Cat({{0x07}, W(4), {0x00}}), &sync), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x01, 0x04}, &sync), E_CN_STACK_INVALID_LENGTH);
}

TEST(EventControl, TheFactoryChoosesTheEncipheredHandlerByThePIDList) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  auto plain = TPID0020_EventControl_Factory::CreateProtocol(nullptr, &config);
  EXPECT_EQ(plain->GetPID(), 0x0020);
  EXPECT_EQ(dynamic_cast<TPID0022_EventControl_Crypted*>(plain.get()), nullptr);
  config.PIDList().Seek(0, platform::TSeekOrigin::soEnd);
  config.PIDList().WriteWord(0x0022);
  auto crypted = TPID0020_EventControl_Factory::CreateProtocol(nullptr, &config);
  EXPECT_EQ(crypted->GetPID(), 0x0022);
  ASSERT_NE(dynamic_cast<TPID0022_EventControl_Crypted*>(crypted.get()), nullptr);
  // Without an adapter nothing goes out in clear.
  TKvPID0020_Message_RegisterLiveEvents reg;
  TKvMemoryStream s;
  EXPECT_TRUE(CodeFailed(crypted->Prepare(&s, &reg)));
  EXPECT_EQ(crypted->WorkStream().Size(), 0);
}

TEST(EventControl, StreamsItsMessagesWithTheirCollections) {
  THandlerFixture h(0x0020);
  TKvPID0020_Message_BufferedEvents m;
  m.SetParentMsgNumber(77);
  m.SetPanelLowerID(3);
  auto* e = static_cast<TKvPID0020_Message_BufferedEvents_Item*>(m.Events().Add());
  e->SetEventID(9);
  e->SetBankID(4);
  e->ItemData().WriteBuffer("\x01\x02\x03", 3);
  platform::TMemoryStream file;
  m.SaveToStream(file);
  file.SetPosition(0);
  TKvPID0020_Message_BufferedEvents back;
  back.LoadFromStream(file);
  EXPECT_EQ(back.ParentMsgNumber(), 77u);
  EXPECT_EQ(back.PanelLowerID(), 3u);
  ASSERT_EQ(back.Events().Count(), 1);
  EXPECT_EQ(back.Events().Item(0)->EventID(), 9u);
  EXPECT_EQ(back.Events().Item(0)->BankID(), 4);
  EXPECT_EQ(back.Events().Item(0)->ItemData().Size(), 3);
  TKvPID0020_Message_BufferedEvents copy;
  copy.Assign(m);
  ASSERT_EQ(copy.Events().Count(), 1);
  EXPECT_EQ(copy.Events().Item(0)->ItemData().Size(), 3);
}

}  // namespace
}  // namespace netmoor
