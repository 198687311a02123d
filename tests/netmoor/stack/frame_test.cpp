/*
 * Checks framing from both sides: a frame object that writes and reads single frames, and a stack
 * that routes each payload to the child in a slot. Expected bytes come from the helpers Frame and
 * ModbusCRC, so the writer and reader are not merely tested against each other. The stack tests
 * put fake children into a registry before constructing a stack, because the stack builds its
 * children at construction, and clear the entries afterwards.
 */
#include "netmoor/stack/frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/pid0000.h"
#include "platform/hresult.h"
#include "stack_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

TEST(FrameCRC, TheTestTableIsCRC16Modbus) {
  const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(ModbusCRC(check, check.size()), 0x4B37);  // the catalogued check value
}

TEST(FrameWriter, EmptyPayloadIsNineBytes) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame frame(&config);
  frame.CurrentPID = 0x0102;
  TKvMemoryStream payload;
  ASSERT_EQ(frame.Prepare(&payload, nullptr), platform::S_OK);
  const Bytes got = Get(frame.WorkStream());
  // The PID goes out low byte first, so 0x0102 becomes 02 01. The length 09 00 counts the whole
  // frame, 7 header bytes plus 2 of CRC, and the last two zeros are the route lengths.
  Bytes head = {0xDE, 0x02, 0x01, 0x09, 0x00, 0x00, 0x00};
  const uint16_t crc = ModbusCRC(head, head.size());
  head.push_back(static_cast<uint8_t>(crc));
  head.push_back(static_cast<uint8_t>(crc >> 8));
  EXPECT_EQ(got, head);
  EXPECT_EQ(frame.WorkStream().Position(), 0);
  EXPECT_EQ(frame.Prepare(nullptr, nullptr), E_CN_PACK_FAIL);
}

TEST(FrameWriter, PayloadAndRoutingRoundTrip) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame frame(&config);
  frame.CurrentPID = 0x0007;
  // The routes differ in length, 2 and 3 bytes, so swapping the blocks or their length bytes would
  // show.
  frame.TxSourceRoute = {1, 2};
  frame.TxDestinationRoute = {3, 4, 5};
  TKvMemoryStream payload;
  Put(payload, {0x10, 0x20, 0x30});
  ASSERT_EQ(frame.Prepare(&payload, nullptr), platform::S_OK);
  EXPECT_EQ(Get(frame.WorkStream()), Frame(0x0007, {0x10, 0x20, 0x30}, {1, 2}, {3, 4, 5}));
}

struct TReaderCase {
  const char* name;
  Bytes frame;
  uint32_t code;
};

// The frame comes in by value, here and in the helpers below, so the shared good frame stays
// intact. Flipping one bit of the last byte leaves the start byte and length correct.
Bytes WithCRCFlipped(Bytes f) {
  f.back() ^= 0x01;
  return f;
}
// The last two bytes no longer hold the CRC either, yet the length error must be the one reported.
Bytes LongerByOne(Bytes f) {
  f.push_back(0x00);
  return f;
}
Bytes ShorterByOne(Bytes f) {
  f.pop_back();
  return f;
}
// The CRC covers this byte and is not recomputed, so the start-byte error must win over the CRC
// error.
Bytes BadStart(Bytes f) {
  f[0] = 0xDF;
  return f;
}
// LEN fixed by hand and the CRC recomputed, so only the length is wrong.
Bytes LenSaysMore(Bytes f) {
  // For the good frame the low length byte goes from 0x0B to 0x0C while the frame stays 11 bytes
  // long. Nothing carries into the high byte, so the input's low byte must be below 0xFF.
  f[3] = static_cast<uint8_t>(f[3] + 1);
  f.resize(f.size() - 2);
  const uint16_t crc = ModbusCRC(f, f.size());
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}
// SRL + DSL larger than the frame, with a right CRC.
Bytes RoutingBeyondFrame() {
  // The length 0x000B is right: these 9 bytes plus 2 of CRC. The routes claim 5 + 5 = 10 bytes,
  // but just AA BB lie between header and CRC.
  Bytes f = {0xDE, 0x00, 0x00, 0x0B, 0x00, 0x05, 0x05, 0xAA, 0xBB};
  const uint16_t crc = ModbusCRC(f, f.size());
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

class FrameReaderErrors : public ::testing::TestWithParam<TReaderCase> {};

// Through the frame stack, which has only its PID 0000 child here: the good
// frame carries a PID 0000 error reply (a success code of the module).
TEST_P(FrameReaderErrors, GiveTheirCodes) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  TKvMemoryStream s;
  Put(s, GetParam().frame);
  EXPECT_EQ(stack.Process(&s, nullptr), GetParam().code);
}

// Eleven bytes: 7 of header, the payload 00 05 and 2 of CRC. The 05 comes back as the low byte of
// the expected 0x02000005.
const Bytes kGood = Frame(0x0000, {0x00, 0x05});

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameReaderErrors,
    ::testing::Values(TReaderCase{"Good", kGood, 0x02000005u},
                      TReaderCase{"UnknownPID", Frame(0x0003, {0x01}), E_CN_UNKNOWN_PID},
                      TReaderCase{"BadStart", BadStart(kGood), E_CN_STACK_INVALID_FRAME},
                      TReaderCase{"LongerByOne", LongerByOne(kGood), E_CN_STACK_INVALID_LENGTH},
                      TReaderCase{"ShorterByOne", ShorterByOne(kGood), E_CN_STACK_INVALID_LENGTH},
                      TReaderCase{"LenSaysMoreWithRightCRC", LenSaysMore(kGood), E_CN_STACK_INVALID_LENGTH},
                      TReaderCase{"BadCRC", WithCRCFlipped(kGood), E_CN_STACK_INVALID_CRC},
                      TReaderCase{"Empty", Bytes{}, E_CN_UNPACK_FAIL},
                      TReaderCase{"HeaderOnly", Bytes{0xDE, 0x02, 0x00}, E_CN_STACK_INVALID_LENGTH},
                      TReaderCase{"RoutingBeyondFrame", RoutingBeyondFrame(), E_CN_STACK_INVALID_LENGTH}),
    [](const ::testing::TestParamInfo<TReaderCase>& info) { return std::string(info.param.name); });

TEST(FrameReader, RoutingBlocksAreNotPayload) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame frame(&config);
  TKvMemoryStream s;
  Put(s, Frame(0x0009, {0x77, 0x66}, {0xA1, 0xA2}, {0xB1, 0xB2, 0xB3}));
  ASSERT_EQ(frame.Process(&s, nullptr), platform::S_OK);
  EXPECT_EQ(frame.CurrentPID, 0x0009);
  EXPECT_EQ(Get(frame.WorkStream()), Bytes({0x77, 0x66}));  // the bytes from offset 12
  EXPECT_EQ(frame.RxSourceRoute, Bytes({0xA1, 0xA2}));
  EXPECT_EQ(frame.RxDestinationRoute, Bytes({0xB1, 0xB2, 0xB3}));
  EXPECT_EQ(frame.Process(nullptr, nullptr), E_CN_UNPACK_FAIL);
}

// Registers fake children for the slots the later families fill, and removes them after.
class FrameStackTest : public ::testing::Test {
 protected:
  // The factories read childResult when a stack is constructed, so a test must set it before that.
  // They also capture the fixture and must not outlive it.
  void SetUp() override {
    for (uint16_t pid : {0x0002, 0x0024, 0x0021, 0x0023, 0x0001}) {
      RegisterPIDProtocol(pid, [this, pid](TPIDXXXX_Protocol_Config* c) {
        auto child = std::make_unique<TFakeChild>(c, pid, childResult);
        made.push_back(child.get());
        return child;
      });
    }
  }
  void TearDown() override {
    // An empty factory clears the entry; left in place, it would hold a dangling fixture pointer.
    for (uint16_t pid : {0x0002, 0x0024, 0x0021, 0x0023, 0x0001}) RegisterPIDProtocol(pid, {});
  }
  TFakeChild* Slot(TPIDXXXX_Frame_Stack& stack, uint16_t slot) { return dynamic_cast<TFakeChild*>(stack.Child(slot)); }
  uint32_t childResult = 0;
  std::vector<TFakeChild*> made;
};

TEST_F(FrameStackTest, PID0024SelectsTheEncipheredAcknowledgeStack) {
  TPIDXXXX_Protocol_Config config;
  TKvMemoryStream list;
  // The list must be set before the stack is constructed. It names 0x0024 and 0x0023, so their
  // children fill slots 0x0002 and 0x0021: a slot number need not equal the PID of its child.
  for (uint16_t pid : {0x0000, 0x0001, 0x0024, 0x0023}) list.WriteWord(pid);
  config.SetPIDList(&list);
  TPIDXXXX_Frame_Stack stack(&config);
  ASSERT_NE(Slot(stack, 0x0002), nullptr);
  EXPECT_EQ(Slot(stack, 0x0002)->GetPID(), 0x0024);
  EXPECT_EQ(Slot(stack, 0x0021)->GetPID(), 0x0023);
  TKvMemoryStream s;
  Put(s, Frame(0x0024, {0x55}));
  EXPECT_EQ(stack.Process(&s, nullptr), platform::S_OK);
  EXPECT_EQ(Slot(stack, 0x0002)->Processed, Bytes({0x55}));
}

TEST_F(FrameStackTest, DefaultListBuildsThePlainChildren) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  EXPECT_EQ(Slot(stack, 0x0002)->GetPID(), 0x0002);
  EXPECT_EQ(Slot(stack, 0x0021)->GetPID(), 0x0021);
  EXPECT_EQ(stack.Child(0x0004), nullptr);  // not registered: empty
  EXPECT_NE(stack.Child(0x0000), nullptr);
}

TEST_F(FrameStackTest, ReceivedFramesAreRoutedByTheirPID) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  TKvMemoryStream s;
  // Live events of both kinds go to the live-events handler's own processing.
  for (uint16_t pid : {0x0021, 0x0023}) {
    Put(s, Frame(pid, {0x01, 0x02}));
    EXPECT_EQ(stack.Process(&s, nullptr), S_CN_STACK_LIVE_EVENT);
    // Both PIDs end in slot 0x0021, so LivePID is what tells the two kinds apart.
    EXPECT_EQ(Slot(stack, 0x0021)->LivePID, pid);
    EXPECT_EQ(Slot(stack, 0x0021)->Processed, Bytes({0x01, 0x02}));
  }
  Put(s, Frame(0x0003, {0x01}));
  EXPECT_EQ(stack.Process(&s, nullptr), E_CN_UNKNOWN_PID);
  Put(s, Frame(0x0004, {0x01}));
  EXPECT_EQ(stack.Process(&s, nullptr), E_CN_UNKNOWN_PID);  // no legacy handler registered
  Put(s, Frame(0x0001, {0x09}));
  EXPECT_EQ(stack.Process(&s, nullptr), platform::S_OK);
  EXPECT_EQ(Slot(stack, 0x0001)->Processed, Bytes({0x09}));
  Put(s, WithCRCFlipped(Frame(0x0002, {0x01})));
  EXPECT_EQ(stack.Process(&s, nullptr), E_CN_STACK_INVALID_CRC);
  // The frame is rejected before routing: its child is not called at all.
  EXPECT_EQ(Slot(stack, 0x0002)->ProcessCalls, 0);
}

TEST_F(FrameStackTest, AnAnswerThatDoesNotFitMeansWaitAndRetry) {
  childResult = E_CN_STACK_UNEXPECTED_COMMAND;
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  TKvMemoryStream s;
  Put(s, Frame(0x0002, {0x01}));
  EXPECT_EQ(stack.Process(&s, nullptr), S_CN_STACK_FORCE_WAIT_RETRY);
}

TEST_F(FrameStackTest, MessagesAreSentThroughTheirFamilysChild) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  TKvMemoryStream extra;
  // A PID 0000 message: the control handler's payload in a PID 0000 frame.
  TKvPID0000_PIDListMessage list;
  ASSERT_EQ(stack.Prepare(&extra, &list), platform::S_OK);
  EXPECT_EQ(Get(stack.WorkStream()), Frame(0x0000, {0x02}));
  // Any other family goes to the PID 0002 stack.
  TKvActionMessage other;
  ASSERT_EQ(stack.Prepare(&extra, &other), platform::S_OK);
  EXPECT_EQ(Get(stack.WorkStream()), Frame(0x0002, {0x02, 0xAB}));
  // A batch is routed by its first pending item.
  TKvPID0000_IdentifyBatchMessage batch;
  ASSERT_EQ(stack.Prepare(&extra, &batch), platform::S_OK);
  EXPECT_EQ(Get(stack.WorkStream()), Frame(0x0000, {0x01}));
  EXPECT_EQ(stack.Prepare(nullptr, &other), E_CN_PACK_FAIL);
  EXPECT_EQ(stack.Prepare(&extra, nullptr), E_CN_PACK_FAIL);
}

TEST_F(FrameStackTest, InitializeMakesTheFrameFilter) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  EXPECT_EQ(stack.ChannelFilter(), nullptr);
  stack.Initialize();
  auto* filter = dynamic_cast<TKvCNChannelFilter*>(stack.ChannelFilter());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->FrameMaxSize, 1248);
}

TEST_F(FrameStackTest, AcknowledgementsOfAChildAreFramed) {
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  Bytes sent;
  TPIDXXXX_Protocol* from = nullptr;
  // The bytes are copied inside the callback, so the test does not depend on the stream living
  // longer than the call.
  stack.OnMessageAcknowledge = [&](TPIDXXXX_Protocol& sender, TKvCustomMessage*, TKvMemoryStream* s) {
    from = &sender;
    sent = Get(*s);
  };
  TKvMemoryStream ack;
  Put(ack, {0x81, 0x00});
  TFakeChild* child = Slot(stack, 0x0002);
  ASSERT_TRUE(child->OnMessageAcknowledge);  // wired by the stack
  // Raising the child's event by hand must make the stack wrap 81 00 in a PID 0x0002 frame and
  // pass on the child, not itself, as the sender.
  child->OnMessageAcknowledge(*child, nullptr, &ack);
  EXPECT_EQ(from, child);
  EXPECT_EQ(sent, Frame(0x0002, {0x81, 0x00}));
}

TEST_F(FrameStackTest, EncipheredFramesAreNeverDumped) {
  std::vector<std::string> lines;
  TDebugHook old = SetDebugHook([&](uint32_t, std::string_view t) { lines.emplace_back(t); });
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  const Bytes secret = {0x5E, 0xC2, 0xE7, 0x99, 0x31, 0x42};
  TKvMemoryStream s;
  Put(s, Frame(0x0024, secret));
  stack.Process(&s, nullptr);
  Put(s, Frame(0x0002, {0x12, 0x34}));
  stack.Process(&s, nullptr);
  // The hook captures lines by reference, so the old one must be back before lines goes out of
  // scope.
  SetDebugHook(std::move(old));
  bool plainDumped = false;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("5E C2 E7 99"), std::string::npos) << l;
    // Finding the plain bytes proves that dumping was on; without that, the missing enciphered
    // bytes would prove nothing.
    if (l.find("12 34") != std::string::npos) plainDumped = true;
  }
  EXPECT_TRUE(plainDumped);  // plain frames are dumped
}

}  // namespace
