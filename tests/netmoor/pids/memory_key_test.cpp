// The RKT3 memory-key handler and its stack driven directly with the answers
// of the memory-key simulator: the block bytes, the largest write learnt at
// connect, answers collected over several inputs, the key's error answers
// (also before the awaited length), echoes that do not match, batch progress.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/handler_rig.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_rkt3.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"
#include "sim/memory_key.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Get;
using familytest::Put;

namespace {

Bytes Sum(Bytes b) {
  b.push_back(PID0004Sum8(b.data(), static_cast<int64_t>(b.size())));
  return b;
}

struct TKey {
  TPIDXXXX_Protocol_Config config;
  TPIDXXX_Stack_RKT3 stack{&config};
  sim::TMemoryKey key;
  std::vector<std::unique_ptr<TKvPersistent>> events;

  TKey() {
    RegisterMessageFamilies();
    stack.OnEvent = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { events.push_back(std::move(o)); };
    stack.Initialize();
  }
  TPID0004_RKT3& h() { return stack.Key(); }
  uint32_t Prepare(TKvCustomMessage& m) { return handlertest::PrepareOn(stack, m); }
  Bytes Sent() { return Get(stack.WorkStream()); }
  uint32_t Feed(const Bytes& bytes, TKvCustomMessage* m) { return handlertest::ProcessOn(stack, bytes, m); }
  Bytes Answer() { return key.Feed(Sent()); }
  void Connect() {
    TKvPID0004_InitiateConnectionMessage c;
    ASSERT_EQ(Prepare(c), platform::S_OK);
    ASSERT_EQ(Feed(Answer(), &c), platform::S_OK);
  }
};

}  // namespace

TEST(MemoryKey, BlocksOfTheKey) {
  TKey t;
  TKvPID0004_InitiateConnectionMessage connect;
  ASSERT_EQ(t.Prepare(connect), platform::S_OK);
  Bytes block(37, 0);
  block[0] = 0x5F;
  block[1] = 0x20;
  block[36] = 0x7F;
  EXPECT_EQ(t.Sent(), block);
  EXPECT_EQ(t.h().LastExpectedLength(), 37);
  EXPECT_EQ(t.h().LastExpectedCommand(), 0x5F);

  // A read of 64 bytes at 0x0100.
  TKvPID0004_ReadRKT3CPProgrammingMessage read;
  read.SetBlockStart(0x0100);
  read.SetBlockSize(64);
  ASSERT_EQ(t.Prepare(read), platform::S_OK);
  EXPECT_EQ(t.Sent(), (Bytes{0x51, 0x00, 0x09, 0x00, 0x01, 0x00, 0x00, 0x40, 0x9B}));
  EXPECT_EQ(t.h().LastExpectedLength(), 71);
  EXPECT_EQ(t.h().LastExpectedCommand(), 0x51);

  TKvPID0004_TerminateConnectionMessage bye;
  ASSERT_EQ(t.Prepare(bye), platform::S_OK);
  EXPECT_EQ(t.Sent(), (Bytes{0x70, 0x00, 0x05, 0x05, 0x7A}));
  EXPECT_EQ(t.h().LastExpectedLength(), 5);

  // Other requests are not the key's; the handler takes no filter of its own.
  TKvPID0004_PanelIdentifyMessage identify;
  EXPECT_EQ(t.Prepare(identify), E_CN_PACK_FAIL);
  EXPECT_EQ(t.stack.Prepare(nullptr, &identify), E_CN_PACK_FAIL);
  EXPECT_EQ(t.h().ChannelFilter(), nullptr);
  auto* filter = dynamic_cast<TKvPID0004ChannelFilter*>(t.stack.ChannelFilter());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->FrameMaxSize, t.stack.MaxPacketSize);
}

TEST(MemoryKey, WritesNeedTheConnectAnswersSize) {
  TKey t;
  t.key.MaxWrite = 48;
  TKvPID0004_WriteCPProgrammingMessage write;
  write.SetBlockStart(0x0200);
  Put(write.Data(), {1});
  // Before the connect nothing is small enough; without data nothing is written.
  EXPECT_EQ(t.Prepare(write), E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE);
  TKvPID0004_WriteCPProgrammingMessage empty;
  EXPECT_EQ(t.Prepare(empty), E_PID0004_ERROR_WRITEPROTECTED);

  TKvPID0004_InitiateConnectionMessage connect;
  ASSERT_EQ(t.Prepare(connect), platform::S_OK);
  const Bytes answer = t.Answer();
  ASSERT_EQ(answer.size(), 37u);
  // The connect answer in two pieces.
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 20), &connect), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(connect.IsCompleted());
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 20, answer.end()), &connect), platform::S_OK);
  EXPECT_TRUE(connect.IsCompleted());
  EXPECT_EQ(connect.ResultCode(), 0);
  EXPECT_EQ(Get(connect.Data()), answer);
  EXPECT_EQ(t.h().MaxWriteSize(), 48);

  Put(write.Data(), Bytes(48, 0x5A));
  ASSERT_EQ(t.Prepare(write), platform::S_OK);
  const Bytes sent = t.Sent();
  ASSERT_EQ(sent.size(), 55u);
  EXPECT_EQ((Bytes{sent[0], sent[1], sent[2], sent[3], sent[4], sent[5]}), (Bytes{0x61, 0x00, 55, 0x00, 0x02, 0x00}));
  EXPECT_EQ(sent.back(), PID0004Sum8(sent.data(), 54));
  EXPECT_EQ(t.Feed(t.Answer(), &write), platform::S_OK);
  EXPECT_TRUE(write.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(write.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.key.Memory[0x0200], 0x5A);
  EXPECT_EQ(t.key.Memory[0x022F], 0x5A);
  Put(write.Data(), Bytes(49, 0));
  EXPECT_EQ(t.Prepare(write), E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE);
}

TEST(MemoryKey, ReadAnswerCollectedOverSeveralFrames) {
  TKey t;
  for (int i = 0; i < 64; ++i) t.key.Memory[0x0100 + i] = static_cast<uint8_t>(i * 3);
  TKvPID0004_ReadRKT3CPProgrammingMessage read;
  read.SetBlockStart(0x0100);
  read.SetBlockSize(64);
  ASSERT_EQ(t.Prepare(read), platform::S_OK);
  const Bytes answer = t.Answer();
  ASSERT_EQ(answer.size(), 71u);
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 6), &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 6, answer.begin() + 50), &read), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(read.IsCompleted());
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 50, answer.end()), &read), platform::S_OK);
  EXPECT_TRUE(read.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(read.Data()), Bytes(t.key.Memory.begin() + 0x0100, t.key.Memory.begin() + 0x0140));
  EXPECT_EQ(t.h().Packet().Size(), 0);
  EXPECT_EQ(t.h().LastExpectedLength(), 0);
}

TEST(MemoryKey, DamagedAndUnmatchedReads) {
  TKey t;
  TKvPID0004_ReadRKT3CPProgrammingMessage read;
  read.SetBlockStart(0x0010);
  read.SetBlockSize(4);
  ASSERT_EQ(t.Prepare(read), platform::S_OK);
  Bytes answer = t.Answer();
  answer.back() ^= 0x01;
  // A bad sum completes the read without data; the caller decides on a retry.
  EXPECT_EQ(t.Feed(answer, &read), platform::S_OK);
  EXPECT_TRUE(read.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), E_PID0004_ERROR_CHECKSUM);
  EXPECT_EQ(read.Data().Size(), 0);

  // An answer for another address: the stack waits and retries.
  TKvPID0004_ReadRKT3CPProgrammingMessage other;
  other.SetBlockStart(0x0020);
  other.SetBlockSize(4);
  ASSERT_EQ(t.Prepare(other), platform::S_OK);
  EXPECT_EQ(t.Feed(Sum({0x51, 0x00, 11, 0x00, 0x00, 0x10, 1, 2, 3, 4}), &other), S_CN_STACK_FORCE_WAIT_RETRY);
  EXPECT_FALSE(other.IsCompleted());
}

struct TKeyErrorCase {
  uint8_t code;
  uint32_t result;
};
class MemoryKeyError : public ::testing::TestWithParam<TKeyErrorCase> {};

TEST_P(MemoryKeyError, ErrorAnswerBeforeTheAwaitedLength) {
  TKey t;
  TKvPID0004_ReadRKT3CPProgrammingMessage read;
  read.SetBlockStart(0x0100);
  read.SetBlockSize(64);
  ASSERT_EQ(t.Prepare(read), platform::S_OK);
  t.key.FailNext(GetParam().code);
  const Bytes answer = t.Answer();
  ASSERT_EQ(answer.size(), 5u);
  // In two pieces: its five bytes are awaited, not the read's 71.
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 2), &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 2, answer.end()), &read), S_PID0004_OK);
  EXPECT_TRUE(read.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), GetParam().result);
  EXPECT_EQ(t.h().Packet().Size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, MemoryKeyError,
                         ::testing::Values(TKeyErrorCase{0, E_PID0004_RKT3_ERROR_PROCESSCMD},
                                           TKeyErrorCase{3, E_PID0004_RKT3_ERROR_WRITE_EEPROM},
                                           TKeyErrorCase{4, E_PID0004_RKT3_ERROR_READ_EEPROM},
                                           TKeyErrorCase{9, static_cast<uint32_t>(platform::E_FAIL)}));

TEST(MemoryKey, DisconnectIsAnsweredByItsEcho) {
  TKey t;
  TKvPID0004_TerminateConnectionMessage bye;
  ASSERT_EQ(t.Prepare(bye), platform::S_OK);
  const Bytes answer = t.Answer();
  EXPECT_EQ(answer, (Bytes{0x70, 0x00, 0x05, 0x05, 0x7A}));
  EXPECT_EQ(t.Feed(answer, &bye), platform::S_OK);
  EXPECT_TRUE(bye.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(bye.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(bye.Data()), answer);
  EXPECT_EQ(t.key.Disconnects.load(), 1);
  // A refused disconnect is the key's error answer.
  TKvPID0004_TerminateConnectionMessage again;
  ASSERT_EQ(t.Prepare(again), platform::S_OK);
  EXPECT_EQ(t.Feed(Sum({0x70, 0x00, 0x05, 0x00}), &again), S_PID0004_OK);
  EXPECT_EQ(static_cast<uint32_t>(again.ResultCode()), E_PID0004_RKT3_ERROR_PROCESSCMD);
}

TEST(MemoryKey, StackRoutesOnlyAfterAPrepare) {
  TKey t;
  TKvPID0004_InitiateConnectionMessage connect;
  EXPECT_EQ(t.stack.HandlerType(), -1);
  EXPECT_EQ(t.Feed({0x5F}, &connect), E_CN_UNKNOWN_PID);
  ASSERT_EQ(t.Prepare(connect), platform::S_OK);
  EXPECT_EQ(t.stack.HandlerType(), 4);
  EXPECT_EQ(t.stack.FindHandler(&connect), &t.h());
  // Bytes that nothing waits for are not kept.
  EXPECT_EQ(t.Feed({0x11, 0x22}, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(t.h().Packet().Size(), 0);
  TKvMemoryStream none;
  EXPECT_EQ(t.stack.Process(nullptr, &connect), E_CN_UNPACK_FAIL);
  EXPECT_EQ(t.stack.Process(&none, &connect), E_CN_STACK_INVALID_LENGTH);
}

TEST(MemoryKey, BatchItemsRaiseProgress) {
  TKey t;
  t.Connect();
  TKvBatchMessage batch;
  batch.SetTag(77);
  auto first = std::make_unique<TKvPID0004_ReadRKT3CPProgrammingMessage>();
  first->SetBlockStart(0x0000);
  first->SetBlockSize(8);
  first->SetParentBatch(&batch);
  ASSERT_EQ(t.Prepare(*first), platform::S_OK);
  EXPECT_EQ(t.Feed(t.Answer(), first.get()), platform::S_OK);
  ASSERT_EQ(t.events.size(), 1u);
  auto* p = dynamic_cast<TKvPID0004_Progress*>(t.events[0].get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Tag(), 77);
  EXPECT_EQ(p->ItemMsgNumber(), first->MsgNumber());
  EXPECT_EQ(static_cast<uint32_t>(p->ResultCode()), S_PID0004_OK);
  first->SetParentBatch(nullptr);
}

TEST(MemoryKey, RegisteredStackType) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  TKvStackSelection selection;
  selection.StackType = csConfigSelectStack_RKT3;
  TKvStackChoice choice = CreateRegisteredStack(&config, selection);
  EXPECT_NE(dynamic_cast<TPIDXXX_Stack_RKT3*>(choice.Stack.get()), nullptr);
}
