// PID 0025: command groups of a batch, the duration word, serial numbers,
// deferral over MaxDataSize, reply groups and refresh results.
#include <gtest/gtest.h>

#include "family_helpers.h"
#include "netmoor/pids/pid0025.h"

using namespace netmoor;
using namespace familytest;

namespace {

std::unique_ptr<TKvPID0025_OutputControlMessage> Output(const std::string& serial, uint8_t outputNo) {
  auto m = std::make_unique<TKvPID0025_OutputControlMessage>();
  m->SetSerialNo(serial);
  auto o = std::make_unique<TKvPID0025_OutputControlOverride>();
  o->SetOutputNo(outputNo);
  o->SetDimmingLevel(0x64);
  o->SetHour(1);
  o->SetMin(2);
  o->SetSec(3);
  o->SetAction(7);
  m->OutputList().Add(std::move(o));
  return m;
}

std::unique_ptr<TKvPID0025_MacroControlMessage> Macro(uint16_t uid) {
  auto m = std::make_unique<TKvPID0025_MacroControlMessage>();
  m->SetMacroUID(uid);
  m->SetDimmingLevel(5);
  m->SetAction(1);
  m->Modules().AddSerial("0A0B0C0D");
  return m;
}

// An override body: serial (4), count 1, output, dimming, duration 3723, action.
Bytes OverrideBody(const Bytes& serial, uint8_t outputNo) {
  return Cat({serial, {1, outputNo, 0x64}, W(3723), {7}});
}

TEST(HomeAutomation, DurationWordInSecondsOrMinutes) {
  EXPECT_EQ(EncodeDurationWord(0, 1, 2, 3), 3723);
  EXPECT_EQ(EncodeDurationWord(1, 0, 30, 0), 0x85BE);
  // Beyond its range the word saturates, never wraps into the minutes form.
  EXPECT_EQ(EncodeDurationWord(0, 23, 59, 59), 0x7FFF);
  EXPECT_EQ(EncodeDurationWord(200, 0, 0, 0), 0xFFFF);
}

TEST(HomeAutomation, OutputSerialIsPaddedToEightDigitsAndTravelsAsFourBytes) {
  THandlerFixture h(0x0025);
  auto m = Output("1A2B", 3);
  EXPECT_EQ(m->SerialNo(), "00001A2B");
  Bytes out;
  ASSERT_EQ(h.Prepare(*m, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex(Cat({{0x02}, W(3 + 10), OverrideBody({0x00, 0x00, 0x1A, 0x2B}, 3)})));
  m->SetSerialNo("FFFF123456789");
  EXPECT_EQ(m->SerialNo(), "23456789");
}

TEST(HomeAutomation, EachCommandBody) {
  THandlerFixture h(0x0025);
  Bytes out;
  TKvPID0025_OutputStatusRefreshAllMessage outputs;
  ASSERT_EQ(h.Prepare(outputs, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x00, 0x03, 0x00}));
  TKvPID0025_MacroStatusRefreshAllMessage macros;
  ASSERT_EQ(h.Prepare(macros, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x01, 0x03, 0x00}));

  TKvPID0025_OutputControlMessage follow;
  follow.SetSerialNo("12345678");
  auto f = std::make_unique<TKvPID0025_OutputControlFollowingMacro>();
  f->SetOutputNo(2);
  f->SetMacroUID(0x0304);
  f->SetDimmingLevel(9);
  follow.OutputList().Add(std::move(f));
  follow.OutputList().Add(std::make_unique<TKvPID0025_OutputControlOverride>());
  follow.OutputList().Add(std::make_unique<TKvPID0025_OutputControl>());
  ASSERT_EQ(h.Prepare(follow, out), platform::S_OK);
  // Command 3 for a first entry that follows a macro; the plain entry is counted, not written.
  EXPECT_EQ(Hex(out), Hex({0x03, 0x11, 0x00, 0x12, 0x34, 0x56, 0x78, 0x03, 0x02, 0x04, 0x03, 0x09, 0, 0, 0, 0, 0}));

  auto macro = Macro(0x0102);
  ASSERT_EQ(h.Prepare(*macro, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x04, 0x0C, 0x00, 0x02, 0x01, 0x05, 0x01, 0x01, 0x0A, 0x0B, 0x0C, 0x0D}));

  TKvPID0025_MacroSpecialModeMessage special;
  special.SetMacroUID(7);
  special.SetAction(2);
  ASSERT_EQ(h.Prepare(special, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x05, 0x07, 0x00, 0x07, 0x00, 0x02, 0x00}));

  TKvPID0025_CreateUniqueMacroIDMessage create;
  create.SetCreateCount(4);
  ASSERT_EQ(h.Prepare(create, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex({0x06, 0x04, 0x00, 0x04}));

  TKvPID0025_OutputStatusMessage answerOnly;
  EXPECT_EQ(h.Prepare(answerOnly, out), E_CN_STACK_INVALID_COMMAND);
}

TEST(HomeAutomation, CountsAndSerialsThatCannotTravelAreRefused) {
  THandlerFixture h(0x0025);
  Bytes out;
  auto macro = Macro(1);
  for (int i = 0; i < 255; ++i) macro->Modules().AddSerial("00000001");
  EXPECT_EQ(h.Prepare(*macro, out), E_CN_PACK_FAIL);  // 256 modules
  auto bad = Macro(1);
  static_cast<TKvPID0025_MacroControlSerialItem*>(bad->Modules().Items(0))->SetSerialNo("1A2");
  EXPECT_EQ(h.Prepare(*bad, out), E_CN_INVALID_PROPERTY);
  auto output = Output("XY123456", 1);
  EXPECT_EQ(h.Prepare(*output, out), E_CN_INVALID_PROPERTY);
  auto many = Output("1", 1);
  for (int i = 0; i < 255; ++i) many->OutputList().Add(std::make_unique<TKvPID0025_OutputControl>());
  EXPECT_EQ(h.Prepare(*many, out), E_CN_PACK_FAIL);
}

TEST(HomeAutomation, ABatchOfTwoOutputsAndOneMacroGivesTwoGroups) {
  THandlerFixture h(0x0025);
  TKvPID0025_BatchMessage batch;
  batch.InList().Add(Output("1A2B", 1));
  batch.InList().Add(Output("1A2C", 2));
  batch.InList().Add(Macro(0x0102));
  Bytes out;
  ASSERT_EQ(h.Prepare(*batch.InList().Messages(1), out), platform::S_OK);
  const Bytes expected = Cat({{0x02}, W(3 + 20), OverrideBody({0, 0, 0x1A, 0x2B}, 1), OverrideBody({0, 0, 0x1A, 0x2C}, 2),
                              {0x04}, W(3 + 9), {0x02, 0x01, 0x05, 0x01, 0x01, 0x0A, 0x0B, 0x0C, 0x0D}});
  EXPECT_EQ(Hex(out), Hex(expected));
  EXPECT_EQ(batch.PackList().Count(), 3);
  EXPECT_EQ(h.handler->WorkStream().Position(), 0);
}

TEST(HomeAutomation, AnEmptyBatchIsTheBareHeader) {
  THandlerFixture h(0x0025);
  TKvPID0025_BatchMessage batch;
  TKvMemoryStream in;
  ASSERT_EQ(h.handler->Prepare(&in, &batch), platform::S_OK);
  EXPECT_EQ(Hex(Get(h.handler->WorkStream())), Hex({0xFF, 0x00, 0x00}));
}

TEST(HomeAutomation, TheItemThatWouldPassMaxDataSizeGoesInTheNextPacket) {
  THandlerFixture h(0x0025);
  h.config.MaxDataSize = 3 + 2 * 10 + 5;  // room for two override bodies of 10 bytes
  TKvPID0025_BatchMessage batch;
  for (uint8_t i = 1; i <= 3; ++i) batch.InList().Add(Output("1A2B", i));
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  EXPECT_EQ(out.size(), 23u);
  EXPECT_EQ(PeekWord(out.data() + 1), 23);
  EXPECT_EQ(batch.PackList().Count(), 2);
  EXPECT_FALSE(batch.InList().Messages(2)->IsSent());
  // The answer to the first two completes them; the third goes alone.
  // One group a message.
  const Bytes reply = Cat({{0x02}, W(4 + 5), {0x00}, {0, 0, 0, 0, 0x00}, {0x02}, W(4 + 5), {0x00}, {0, 0, 0, 0, 0x01}});
  EXPECT_EQ(h.Process(reply, &batch), platform::S_OK);
  EXPECT_EQ(batch.OutList().Messages(1)->ResultCode(), 0x02002501);
  ASSERT_EQ(batch.InList().Count(), 1);
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex(Cat({{0x02}, W(13), OverrideBody({0, 0, 0x1A, 0x2B}, 3)})));

  // A new group whose first body does not fit is not left as an empty header.
  h.config.MaxDataSize = 3 + 10 + 4;
  TKvPID0025_BatchMessage mixed;
  mixed.InList().Add(Output("1A2B", 1));
  mixed.InList().Add(Macro(5));
  ASSERT_EQ(h.Prepare(mixed, out), platform::S_OK);
  EXPECT_EQ(out.size(), 13u);
  EXPECT_FALSE(mixed.InList().Messages(1)->IsSent());
}

TEST(HomeAutomation, ReplyGroupsAnswerTheirItemsAndCompleteThoseBefore) {
  THandlerFixture h(0x0025);
  TKvPID0025_BatchMessage batch;
  batch.InList().Add(Output("1A2B", 1));
  batch.InList().Add(Macro(9));
  auto* output = batch.InList().Messages(0);
  auto* macro = batch.InList().Messages(1);
  output->SetResultCode(11);
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  const Bytes reply = Cat({{0x04}, W(7), {0x00}, {0xEE, 0xEE, 0x85}});
  EXPECT_EQ(h.Process(reply, output), platform::S_OK);
  EXPECT_EQ(batch.InList().Count(), 0);
  ASSERT_EQ(batch.OutList().Count(), 2);
  // The output got no answer of its own: it fails, never reads as done.
  EXPECT_EQ(static_cast<uint32_t>(output->ResultCode()), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(macro->ResultCode()), 0x82002505u);
}

TEST(HomeAutomation, ARefreshAheadOfALaterGroupIsDoneWithItsResults) {
  THandlerFixture h(0x0025);
  TKvPID0025_BatchMessage batch;
  batch.InList().Add(std::make_unique<TKvPID0025_OutputStatusRefreshAllMessage>());
  batch.InList().Add(Macro(9));
  auto* refresh = batch.InList().Messages(0);
  auto* macro = batch.InList().Messages(1);
  refresh->SetResultCode(11);
  Bytes out;
  ASSERT_EQ(h.Prepare(batch, out), platform::S_OK);
  EXPECT_EQ(h.Process(Cat({{0x04}, W(7), {0x00}, {0xEE, 0xEE, 0x00}}), refresh), platform::S_OK);
  EXPECT_EQ(batch.OutList().Count(), 2);
  EXPECT_EQ(refresh->ResultCode(), 11);
  EXPECT_EQ(macro->ResultCode(), 0x02002500);
}

TEST(HomeAutomation, GroupResultBytes) {
  THandlerFixture h(0x0025);
  auto m = Macro(1);
  EXPECT_EQ(h.Process(Cat({{0x04}, W(7), {0x80}, {0, 0, 0}}), m.get()), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), 0x82002500u);
  EXPECT_FALSE(m->IsCompleted());
  EXPECT_EQ(h.Process(Cat({{0x04}, W(4), {0x05}}), m.get()), platform::S_OK);
  EXPECT_EQ(m->ResultCode(), 0x02002505);
  EXPECT_EQ(h.Process(Cat({{0x04}, W(7), {0x00}, {0, 0, 0x03}}), m.get()), platform::S_OK);
  EXPECT_EQ(m->ResultCode(), 0x02002503);
  EXPECT_TRUE(m->IsCompleted());
  EXPECT_EQ(h.Process({0x04, 0x07, 0x00}, m.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process(Cat({{0x09}, W(4), {0x00}}), m.get()), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process(Cat({{0x04}, W(6), {0x00}, {0, 0}}), m.get()), E_CN_STACK_INVALID_LENGTH);
}

TEST(HomeAutomation, RefreshAnswersReachTheClientAsResults) {
  THandlerFixture h(0x0025);
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  h.handler->OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { queued.push_back(std::move(o)); };
  TKvPID0025_OutputStatusRefreshAllMessage refresh;
  const Bytes module = Cat({{0x00, 0x00, 0x1A, 0x2B, 2}, {1, 1, 2, 3, 4, 5, 6, 7}, {2, 9, 9, 9, 9, 9, 9, 9}});
  EXPECT_EQ(h.Process(Cat({{0x00}, W(static_cast<uint16_t>(4 + module.size())), {0x00}, module}), &refresh),
            platform::S_OK);
  ASSERT_EQ(queued.size(), 1u);
  auto* results = dynamic_cast<TKvPID0025_OutputStatusRefreshAllResults*>(queued[0].get());
  ASSERT_TRUE(results);
  ASSERT_EQ(results->List().size(), 1u);
  EXPECT_EQ(results->List()[0]->SerialNo(), "00001A2B");
  ASSERT_EQ(results->List()[0]->List().size(), 2u);
  EXPECT_EQ(Hex(Get(results->List()[0]->List()[1]->OutputData())), Hex({9, 9, 9, 9, 9, 9, 9}));
  EXPECT_FALSE(refresh.IsCompleted());

  // An empty answer still gives an (empty) results message; a cut one what it holds.
  EXPECT_EQ(h.Process(Cat({{0x00}, W(4), {0x00}}), &refresh), platform::S_OK);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_TRUE(static_cast<TKvPID0025_OutputStatusRefreshAllResults*>(queued[1].get())->List().empty());

  TKvPID0025_MacroStatusRefreshAllMessage macros;
  const Bytes body = Cat({W(0x0102), {2}, {0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 3, 4, 5, 6, 7}, {0xFF}});
  EXPECT_EQ(h.Process(Cat({{0x01}, W(static_cast<uint16_t>(4 + body.size())), {0x00}, body}), &macros),
            E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(static_cast<uint32_t>(macros.ResultCode()), E_CN_STACK_INVALID_LENGTH);
  ASSERT_EQ(queued.size(), 3u);
  auto* mr = static_cast<TKvPID0025_MacroStatusRefreshAllResults*>(queued[2].get());
  ASSERT_EQ(mr->List().size(), 1u);
  EXPECT_EQ(mr->List()[0]->MacroUID(), 0x0102);
  ASSERT_EQ(mr->List()[0]->MacroSerials().Count(), 1);
  auto* item = static_cast<TKvPID0025_MacroStatusSerialItem*>(mr->List()[0]->MacroSerials().Items(0));
  EXPECT_EQ(item->SerialNo(), "0A0B0C0D");
  EXPECT_EQ(item->Data().Size(), 7);
}

TEST(HomeAutomation, NewMacroIDs) {
  THandlerFixture h(0x0025);
  TKvPID0025_CreateUniqueMacroIDMessage m;
  EXPECT_EQ(h.Process(Cat({{0x06}, W(9), {0x00}, {2, 0x01, 0x00, 0x02, 0x00}}), &m), platform::S_OK);
  EXPECT_TRUE(m.IsCompleted());
  EXPECT_EQ(Hex(Get(m.Data())), Hex({0x01, 0x00, 0x02, 0x00}));
  TKvPID0025_CreateUniqueMacroIDMessage none;
  EXPECT_EQ(h.Process(Cat({{0x06}, W(4), {0x00}}), &none), platform::S_OK);
  EXPECT_TRUE(none.IsCompleted());
  EXPECT_EQ(none.Data().Size(), 0);
  TKvPID0025_CreateUniqueMacroIDMessage cut;
  EXPECT_EQ(h.Process(Cat({{0x06}, W(7), {0x00}, {3, 0x01, 0x00}}), &cut), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(cut.Data().Size(), 0);
}

template <class T>
std::unique_ptr<T> RoundTrip(TKvCustomMessage& m) {
  RegisterMessageFamilies();
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::S_OK);
  return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

TEST(HomeAutomation, MessagesRoundTripWithTheirListsAndCollections) {
  auto output = Output("1A2B", 4);
  output->OutputList().Add(std::make_unique<TKvPID0025_OutputControlFollowingMacro>());
  auto o = RoundTrip<TKvPID0025_OutputControlMessage>(*output);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->SerialNo(), "00001A2B");
  ASSERT_EQ(o->OutputList().Count(), 2);
  auto* first = dynamic_cast<TKvPID0025_OutputControlOverride*>(o->OutputList().Items(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Action(), 7);
  EXPECT_EQ(first->Sec(), 3);
  EXPECT_TRUE(dynamic_cast<TKvPID0025_OutputControlFollowingMacro*>(o->OutputList().Items(1)));

  auto macro = Macro(0x0A0B);
  auto m = RoundTrip<TKvPID0025_MacroControlMessage>(*macro);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->MacroUID(), 0x0A0B);
  ASSERT_EQ(m->Modules().Count(), 1);

  TKvPID0025_MacroStatusRefreshAllResults results;
  auto status = std::make_unique<TKvPID0025_MacroStatusMessage>();
  status->SetMacroUID(3);
  auto* item = static_cast<TKvPID0025_MacroStatusSerialItem*>(status->MacroSerials().Add());
  item->SetSerialNo("01020304");
  item->Data().WriteByte(0x42);
  results.List().push_back(std::move(status));
  auto r = RoundTrip<TKvPID0025_MacroStatusRefreshAllResults>(results);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->List().size(), 1u);
  auto* backItem = static_cast<TKvPID0025_MacroStatusSerialItem*>(r->List()[0]->MacroSerials().Items(0));
  EXPECT_EQ(backItem->SerialNo(), "01020304");
  EXPECT_EQ(Hex(Get(backItem->Data())), Hex({0x42}));

  TKvPID0025_CreateUniqueMacroIDMessage create;
  create.SetCreateCount(2);
  create.Data().WriteWord(0x1234);
  auto c = RoundTrip<TKvPID0025_CreateUniqueMacroIDMessage>(create);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->CreateCount(), 2);
  EXPECT_EQ(Hex(Get(c->Data())), Hex({0x34, 0x12}));

  // A copy keeps the base message's values as well as its own.
  output->SetResultCode(77);
  auto copy = CloneMessage(output.get());
  auto* oc = dynamic_cast<TKvPID0025_OutputControlMessage*>(copy.get());
  ASSERT_TRUE(oc);
  EXPECT_EQ(oc->ResultCode(), 77);
  EXPECT_EQ(oc->OutputList().Count(), 2);
}

}  // namespace
