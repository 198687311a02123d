// PID 0003 events: the commands byte for byte, the replies, chunks, live
// events, short replies, and the streamed forms of the bank ranges.
#include <gtest/gtest.h>

#include <vector>

#include "family_helpers.h"
#include "netmoor/pids/pid0003.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::THandlerFixture;

struct TOutput {
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  int received = 0;
  void Attach(TPIDXXXX_Protocol& h) {
    h.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { queued.push_back(std::move(o)); };
    h.OnMessageReceived = [this](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++received; };
  }
};

TEST(Events, CommandsByteForByte) {
  THandlerFixture h(0x0003);
  Bytes out;
  TKvPID0003_BufferEvent_V1_Message v1;
  v1.SetBanks(EventGroup(eg_Roruvura) | EventGroup(eg_PC));
  v1.SetOptions(1 << ero_ReverseSearch);
  v1.SetLowerID(100);
  v1.SetUpperID(200);
  v1.SetCount(50);
  ASSERT_EQ(h.Prepare(v1, out), platform::S_OK);
  EXPECT_EQ(out, (Bytes{0x00, 0x11, 0x01, 0x64, 0, 0, 0, 0xC8, 0, 0, 0, 0x32, 0, 0, 0}));

  TKvPID0003_FirstSyncMessage sync;
  sync.BankParams().SetLowerID(1);
  ASSERT_EQ(h.Prepare(sync, out), platform::S_OK);
  EXPECT_EQ(out, Cat({{0x02}, D(1), D(0xFFFFFFFF)}));

  TKvPID0003_FirstSyncExMessage ex;
  ex.BankList().Add(3, 10, 20);
  ex.BankList().Add(5, 0, 7);
  ASSERT_EQ(h.Prepare(ex, out), platform::S_OK);
  EXPECT_EQ(out, Cat({{0x04, 0x03}, D(10), D(20), {0x05}, D(0), D(7)}));

  TKvPID0003_BufferEvent_V2_Message v2;
  v2.SetBank(6);
  v2.SetLowerID(1);
  v2.SetUpperID(2);
  v2.SetCount(3);
  ASSERT_EQ(h.Prepare(v2, out), platform::S_OK);
  EXPECT_EQ(out, Cat({{0x05, 0x06}, D(1), D(2), D(3)}));

  // Registration: the group byte, then what the caller's stream holds.
  TKvPID0003_RegisterLiveMessage reg;
  reg.SetEventGroup(EventGroup(eg_Access) | EventGroup(eg_Diagnostic));
  TKvMemoryStream extra;
  familytest::Put(extra, {0xAA, 0xBB});
  ASSERT_EQ(h.handler->Prepare(&extra, &reg), platform::S_OK);
  EXPECT_EQ(familytest::Get(h.handler->WorkStream()), (Bytes{0x03, 0x0A, 0xAA, 0xBB}));

  TKvStreamMessage other;
  EXPECT_EQ(h.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.handler->Prepare(nullptr, &reg), E_CN_PACK_FAIL);
}

TEST(Events, AChunkTakesTheLowestBankBitAndTheReplysRange) {
  THandlerFixture h(0x0003);
  familytest::TSinkScope sink;
  TOutput out;
  out.Attach(*h.handler);
  TKvPID0003_BufferEvent_V1_Message request;
  request.SetChunkEnabled(true);
  request.SetBanks(0x06);
  EXPECT_TRUE(request.IsAssync());
  const Bytes reply = Cat({{0x00, 0, 0}, D(10), D(20), D(2), {0x00, 0x06}, {0xE1, 0xE2}});
  EXPECT_EQ(h.Process(reply, &request), S_CN_STACK_MORE_DATA);
  ASSERT_EQ(out.queued.size(), 1u);
  auto* chunk = dynamic_cast<TKvPID0003_BufferEvent_V1_Message*>(out.queued[0].get());
  ASSERT_NE(chunk, nullptr);
  EXPECT_TRUE(chunk->IsChunk());
  EXPECT_EQ(chunk->ChunkParentMsgNumber(), request.MsgNumber());
  EXPECT_EQ(chunk->Banks(), EventGroup(eg_Access));
  EXPECT_EQ(chunk->LowerID(), 10u);
  EXPECT_EQ(chunk->UpperID(), 20u);
  EXPECT_EQ(chunk->Count(), 2u);
  EXPECT_EQ(familytest::Get(chunk->Data()), (Bytes{0x06, 0xE1, 0xE2}));
  EXPECT_NE(sink.sink->Text().find("TPID0003_Events.ProcessRequestBuffered_V1: Invalid bank# : 6"), std::string::npos);
  EXPECT_EQ(out.received, 0);
  EXPECT_EQ(request.Data().Size(), 0);

  // Without chunks the request itself takes the events.
  TKvPID0003_BufferEvent_V1_Message whole;
  EXPECT_EQ(h.Process(Cat({{0x00, 0, 0}, D(1), D(2), D(1), {0x00, 0x01}, {0x77}}), &whole), platform::S_OK);
  EXPECT_EQ(familytest::Get(whole.Data()), (Bytes{0x01, 0x77}));
  EXPECT_EQ(out.received, 1);
  EXPECT_EQ(h.Process(Cat({{0x00, 0, 0}, D(1), D(2)}), &whole), E_CN_STACK_INVALID_LENGTH);
}

TEST(Events, FirstSynchronisationThenALiveEventInOneStream) {
  THandlerFixture h(0x0003);
  TOutput out;
  out.Attach(*h.handler);
  TKvPID0003_FirstSyncMessage sync;
  EXPECT_EQ(h.Process(Cat({{0x02, 0x00}, D(5), D(9), D(4), {0x01, 0xDE, 0xAD}}), &sync), S_CN_STACK_LIVE_EVENT);
  EXPECT_TRUE(sync.IsCompleted());
  EXPECT_EQ(sync.BankParams().LowerID(), 5u);
  EXPECT_EQ(sync.BankParams().UpperID(), 9u);
  EXPECT_EQ(sync.BankParams().Count(), 4u);
  EXPECT_EQ(out.received, 1);
  ASSERT_EQ(out.queued.size(), 1u);
  auto* live = dynamic_cast<TKvPID0003_LiveEventMessage*>(out.queued[0].get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->ResultCode(), kPID0003LiveEventResult);
  EXPECT_EQ(familytest::Get(live->Data()), (Bytes{0xDE, 0xAD}));

  // A live event needs no request; one without bytes is a failure.
  EXPECT_EQ(h.Process({0x01, 0x42}, nullptr), S_CN_STACK_LIVE_EVENT);
  EXPECT_EQ(h.Process({0x01}, nullptr), E_CN_UNPACK_FAIL);
  // Replies that need their request fail without it.
  EXPECT_EQ(h.Process(Cat({{0x02, 0x00}, D(5), D(9), D(4)}), nullptr), E_CN_UNPACK_FAIL);
}

TEST(Events, PerBankSynchronisationFillsTheBanksItGotRecordsFor) {
  THandlerFixture h(0x0003);
  TKvPID0003_FirstSyncExMessage ex;
  ex.BankList().Add(1, 0, 0);
  ex.BankList().Add(2, 0, 0);
  ex.BankList().Add(3, 11, 12);
  EXPECT_EQ(h.Process(Cat({{0x04, 0x00}, {0x01, 0x00}, D(1), D(2), D(3), {0x02, 0x81}, D(4), D(5), D(6)}), &ex),
            platform::S_OK);
  EXPECT_TRUE(ex.IsCompleted());
  EXPECT_EQ(ex.BankList().Item(0)->Count(), 3u);
  EXPECT_EQ(ex.BankList().Item(0)->Error(), MakePIDResult(0x0003, 0));
  EXPECT_EQ(static_cast<uint32_t>(ex.BankList().Item(1)->Error()), E_PID0003_NO_EVENTS);
  EXPECT_EQ(ex.BankList().Item(1)->UpperID(), 5u);
  EXPECT_EQ(ex.BankList().Item(2)->LowerID(), 11u);  // no record: left as it was
  EXPECT_EQ(ex.BankList().Item(2)->Count(), 0xFFFFFFFFu);
}

TEST(Events, ShortRepliesRefusalsAndUnknownCommands) {
  THandlerFixture h(0x0003);
  TOutput out;
  out.Attach(*h.handler);
  // Register live with 2 bytes: completed, result unchanged.
  TKvPID0003_RegisterLiveMessage reg;
  reg.SetResultCode(7);
  EXPECT_EQ(h.Process({0x03, 0x00}, &reg), E_CN_STACK_INVALID_LENGTH);
  EXPECT_TRUE(reg.IsCompleted());
  EXPECT_EQ(reg.ResultCode(), 7);
  // A full one: the rest goes to ResultFailure.
  TKvPID0003_RegisterLiveMessage ok;
  EXPECT_EQ(h.Process({0x03, 0x00, 0x00, 0x10, 0x20}, &ok), platform::S_OK);
  EXPECT_EQ(familytest::Get(ok.ResultFailure()), (Bytes{0x10, 0x20}));
  EXPECT_EQ(ok.ResultSuccess().Size(), 0);
  // The second form: a refusal fails the processing.
  TKvPID0003_BufferEvent_V2_Message v2;
  EXPECT_EQ(h.Process(Cat({{0x05, 0x80, 0x01}, D(0), D(0), D(0)}), &v2), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(v2.ResultCode()), E_PID0003_RESULT_FAILURE);
  EXPECT_EQ(h.Process(Cat({{0x05, 0x00, 0x01}, D(0), D(0), D(0), {0x99}}), &v2), platform::S_OK);
  EXPECT_EQ(familytest::Get(v2.Data()), (Bytes{0x99}));
  // A first synchronisation cut short still completes its request.
  TKvPID0003_FirstSyncMessage sync;
  EXPECT_EQ(h.Process({0x02, 0x00, 0x01}, &sync), E_CN_STACK_INVALID_LENGTH);
  EXPECT_TRUE(sync.IsCompleted());
  // A reply to another request's class is not parsed as its own.
  EXPECT_EQ(h.Process(Cat({{0x02, 0x00}, D(5), D(9), D(4)}), &v2), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.Process({0x09, 0x00}, &sync), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.handler->Process(nullptr, &sync), E_CN_UNPACK_FAIL);
}

TEST(Events, StreamedFormsKeepTheBankRanges) {
  THandlerFixture h(0x0003);
  TKvPID0003_FirstSyncExMessage ex;
  ex.BankList().Add(3, 10, 20)->SetError(5);
  ex.BankList().Add(4, 1, 2);
  ex.ResultFailure().WriteByte(0x42);
  platform::TMemoryStream file;
  ex.SaveToStream(file);
  file.SetPosition(0);
  TKvPID0003_FirstSyncExMessage back;
  back.LoadFromStream(file);
  ASSERT_EQ(back.BankList().Count(), 2);
  EXPECT_EQ(back.BankList().Item(0)->BankID(), 3);
  EXPECT_EQ(back.BankList().Item(0)->UpperID(), 20u);
  EXPECT_EQ(back.BankList().Item(0)->Error(), 5);
  EXPECT_EQ(back.BankList().Item(1)->LowerID(), 1u);
  EXPECT_EQ(back.ResultFailure().Size(), 1);

  TKvPID0003_FirstSyncMessage sync;
  sync.BankParams().SetLowerID(77);
  sync.BankParams().SetBankID(2);
  platform::TMemoryStream f2;
  sync.SaveToStream(f2);
  f2.SetPosition(0);
  TKvPID0003_FirstSyncMessage sync2;
  sync2.LoadFromStream(f2);
  EXPECT_EQ(sync2.BankParams().LowerID(), 77u);
  EXPECT_EQ(sync2.BankParams().BankID(), 2);
  TKvPID0003_FirstSyncMessage copy;
  copy.Assign(sync);
  EXPECT_EQ(copy.BankParams().LowerID(), 77u);
}

}  // namespace
}  // namespace netmoor
