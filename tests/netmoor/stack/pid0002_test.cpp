#include "netmoor/stack/pid0002.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/crypto_aes.h"
#include "netmoor/core/debug_log.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/pid0001.h"
#include "platform/hresult.h"
#include "session_helpers.h"

using namespace netmoor;
using namespace stacktest;

namespace {

struct TValidateFixture : ::testing::Test {
  TFamilyScope family;
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID0002_Validate_Stack> stack;
  TKvMemoryStream in;

  void Make() { stack = std::make_unique<TPID0002_Validate_Stack>(&config); }
  Bytes Send(TKvCustomMessage& m) {
    EXPECT_EQ(stack->Prepare(&in, &m), platform::S_OK);
    return Get(stack->WorkStream());
  }
  uint32_t Receive(const Bytes& packet) {
    TKvMemoryStream s;
    Put(s, packet);
    return stack->Process(&s, nullptr);
  }
};

TEST_F(TValidateFixture, TaskIdsWrapAndTheRefreshPointRaisesRefreshSession) {
  Make();
  EXPECT_EQ(stack->Tasks().NextTaskID(), 1);
  stack->Tasks().SetCounter(0xFFFD);
  EXPECT_EQ(stack->Tasks().NextTaskID(), 0xFFFE);
  EXPECT_EQ(stack->Tasks().NextTaskID(), 1);

  int refreshes = 0;
  stack->OnValidateRefreshSession = [&](TPID0002_Validate&) { ++refreshes; };
  stack->Tasks().SetCounter(0xFFEE);
  TKvConfigMessage a, b, c;
  EXPECT_EQ(Send(a)[2], 0xEF);
  EXPECT_EQ(refreshes, 0);
  const Bytes p = Send(b);
  EXPECT_EQ(p[2], 0xF0);
  EXPECT_EQ(p[3], 0xFF);
  EXPECT_EQ(refreshes, 1);
  Send(c);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(TValidateFixture, SingleMessageSequencePlainAndMSB) {
  for (bool msb : {false, true}) {
    config.StreamingOptions = msb ? kStreamingUseMSBInSequence : 0;
    Make();
    TKvConfigMessage m;
    uint16_t started = 0;
    stack->OnValidateTaskStarted = [&](TPID0002_Validate&, uint16_t id, TKvCustomMessage*) { started = id; };
    const Bytes seq = msb ? Bytes{0x01, 0x80} : Bytes{0xFF, 0xFF};
    EXPECT_EQ(Send(m), Cat2(Cat2({0xFF, 0xFF, 0x01, 0x00}, seq), {0x40, 0x08, 0x00, 0x08, 0xAB})) << msb;
    EXPECT_EQ(started, 1);
  }
}

TEST_F(TValidateFixture, BatchOfThreeSequencesPlainAndMSB) {
  for (bool msb : {false, true}) {
    config.StreamingOptions = msb ? kStreamingUseMSBInSequence : 0;
    Make();
    TKvBatchMessage batch;
    for (int i = 0; i < 3; ++i) batch.InList().Add(std::make_unique<TKvConfigMessage>());
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 3; ++i) {
      const Bytes p = Send(batch);
      EXPECT_EQ(p[2], 0x01) << "one task for the batch";
      seqs.push_back(static_cast<uint16_t>(p[4] | (p[5] << 8)));
    }
    EXPECT_EQ(seqs, (std::vector<uint16_t>{1, 2, static_cast<uint16_t>(msb ? 0x8003 : 0xFFFF)})) << msb;
    EXPECT_EQ(stack->Tasks().Count(), 1);
  }
}

// Each case: a single message is sent (task 1, sequence 0xFFFF), the packets
// before are received, then the packet; the result, the acknowledge bytes
// (empty: none) and the times the child saw a payload.
struct TReceiveCase {
  const char* name;
  bool mayRetry;
  std::vector<Bytes> before;
  Bytes packet;
  uint32_t result;
  Bytes ack;
  int childCalls;
};

TEST_F(TValidateFixture, ReceiveTable) {
  const Bytes data = {0x08, 0x11, 0x22};
  auto push = [&](uint16_t task, uint16_t seq, uint8_t flags = flagPUSH, uint16_t pid = 0x0008) {
    return Cat2(Header(0xFFFF, task, seq, flags, pid), data);
  };
  const std::vector<TReceiveCase> cases = {
      {"unknown task push", true, {}, push(7, 1), E_PID0002_INVALID_TASK_ID,
       Cat2(Header(0xFFFF, 7, 1, 0x88, 0x0008), {0x02}), 0},
      {"unknown task push, no-ack", true, {}, push(7, 1, flagPUSH | flagNOACK), E_PID0002_INVALID_TASK_ID, {}, 0},
      {"push of more data", true, {}, push(1, 1), S_CN_STACK_MORE_DATA, Cat2(Header(0xFFFF, 1, 1, 0x80, 8), {0x00}),
       1},
      {"panel retry", true, {push(1, 1), push(1, 2)}, push(1, 2), E_PID0002_INVALID_SEQUENCE,
       Cat2(Header(0xFFFF, 1, 2, 0x80, 8), {0x83}), 2},
      {"last push completes", true, {}, push(1, 0xFFFF), platform::S_OK,
       Cat2(Header(0xFFFF, 1, 0xFFFF, 0x80, 8), {0x00}), 1},
      {"no-ack push", true, {}, push(1, 1, flagPUSH | flagNOACK), S_CN_STACK_MORE_DATA, {}, 1},
      {"push of PID FFFF", true, {}, push(1, 1, flagPUSH, 0xFFFF), E_CN_ACCESS_DENIED,
       Cat2(Header(0xFFFF, 1, 1, 0x80, 0xFFFF), {0x80}), 0},
      {"push of an unserved PID", true, {}, push(1, 1, flagPUSH, 0x0099), E_PID0002_INVALID_PID,
       Cat2(Header(0xFFFF, 1, 1, 0x80, 0x0099), {0x00}), 0},
      {"busy, may retry", true, {}, Header(0xFFFF, 1, 0xFFFF, flagBUSY, 8), S_CN_STACK_FORCE_WAIT_RETRY, {}, 0},
      {"busy, no retry", false, {}, Header(0xFFFF, 1, 0xFFFF, flagBUSY, 8), E_PID0002_BUSY_NO_RETRY, {}, 0},
      {"ack 00", true, {}, Cat2(Header(0xFFFF, 1, 0xFFFF, flagACK, 8), {0x00}), S_CN_STACK_ACK_RECEIVED, {}, 0},
      {"ack 86", true, {}, Cat2(Header(0xFFFF, 1, 0xFFFF, flagACK, 8), {0x86}), S_CN_STACK_ACK_RECEIVED, {}, 0},
      {"ack 81", true, {}, Cat2(Header(0xFFFF, 1, 0xFFFF, flagACK, 8), {0x81}), E_PID0002_INVALID_SESSION, {}, 0},
      {"ack without its byte", true, {}, Header(0xFFFF, 1, 0xFFFF, flagACK, 8), E_CN_STACK_INVALID_LENGTH, {}, 0},
      {"unasked live event", true, {}, push(0, 0xFFFF, flagPUSH, 0x0003), S_CN_STACK_LIVE_EVENT, {}, 0},
      {"unasked, not a single packet", true, {}, push(0, 3, flagPUSH, 0x0003), S_PID0002_UNATTENDED_COMMAND, {}, 0},
      {"another session", true, {}, Cat2(Header(0x1234, 1, 1, flagPUSH, 8), data), E_PID0002_INVALID_SESSION, {}, 0},
      {"short header", true, {}, {0xFF, 0xFF, 0x01, 0x00}, E_CN_STACK_INVALID_LENGTH, {}, 0},
  };
  for (const TReceiveCase& c : cases) {
    Make();
    TKvConfigMessage m;
    if (!c.mayRetry) m.SetRetryCountMax(0);
    Send(m);
    TFakeChild* child = family.Child(0x0008);
    ASSERT_NE(child, nullptr);
    for (const Bytes& b : c.before) Receive(b);
    stack->AckStream().Clear();
    EXPECT_EQ(Receive(c.packet), c.result) << c.name;
    EXPECT_EQ(Get(stack->AckStream()), c.ack) << c.name;
    EXPECT_EQ(child->ProcessCalls, c.childCalls) << c.name;
    if (!c.mayRetry) {
      EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_PID0002_BUSY_NO_RETRY);
    }
  }
}

TEST_F(TValidateFixture, CompletionRaisesItsEventAndFreesTheTask) {
  Make();
  TKvConfigMessage m;
  Send(m);
  uint16_t completed = 0;
  int acks = 0;
  stack->OnValidateTaskCompleted = [&](TPID0002_Validate&, uint16_t id, TKvCustomMessage* msg) {
    completed = id;
    EXPECT_EQ(msg, &m);
  };
  stack->OnValidateTaskAck = [&](TPID0002_Validate&, const TPID0002_Header&, TKvCustomMessage*) { ++acks; };
  EXPECT_EQ(Receive(Cat2(Header(0xFFFF, 1, 0xFFFF, flagACK, 8), {0x00})), S_CN_STACK_ACK_RECEIVED);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(Receive(Cat2(Header(0xFFFF, 1, 0xFFFF, flagPUSH, 8), {0x08, 0x01})), platform::S_OK);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(m.IsCompleted());
  EXPECT_EQ(stack->Tasks().Count(), 0);
}

TEST_F(TValidateFixture, SessionAndCancel) {
  Make();
  stack->SessionID = 0x1234;
  TKvConfigMessage m;
  const Bytes sent = Send(m);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 2), (Bytes{0x34, 0x12}));
  Send(m);
  EXPECT_EQ(Receive(Cat2(Header(0xFFFF, 1, 1, flagPUSH, 8), {0x08})), E_PID0002_INVALID_SESSION);
  EXPECT_EQ(stack->Tasks().Count(), 2);
  EXPECT_EQ(stack->Cancel(&m, 0, false), 0u);
  EXPECT_EQ(stack->Tasks().Count(), 0);
  EXPECT_EQ(stack->Cancel(nullptr, 0, false), 1u);
}

TEST_F(TValidateFixture, EmptyChildOutputAndUnknownFamilyFail) {
  Make();
  TKvNotifyMessage other;
  EXPECT_EQ(stack->Prepare(&in, &other), E_CN_INVALID_MESSAGE);
  std::vector<std::string> lines;
  auto old = SetDebugHook([&](uint32_t, std::string_view t) { lines.emplace_back(t); });
  TPIDXXXX_Protocol_Config c2;
  TPID0002_Validate layer(&c2);
  struct TSilent : TPIDXXXX_Protocol {
    using TPIDXXXX_Protocol::TPIDXXXX_Protocol;
    uint32_t Prepare(TKvMemoryStream*, TKvCustomMessage*) override {
      FWorkStream->Clear();
      return 0;
    }
  } silent(&c2);
  TKvConfigMessage m;
  EXPECT_EQ(layer.Prepare_Validate(&in, &m, &silent, 8), E_CN_PACK_FAIL);
  EXPECT_EQ(layer.Prepare_Validate(&in, &m, nullptr, 8), E_CN_INVALID_MESSAGE);
  SetDebugHook(old);
  bool named = false;
  for (const std::string& l : lines)
    named |= l.find("TPID0002_Validate.Prepare_Validate: Child PID returned an empty stream!!") != std::string::npos;
  EXPECT_TRUE(named);
}

// PID 0024: the header block enciphered under the session adapter (AES-128
// here, checked with nettle).
TEST_F(TValidateFixture, CryptedHeaderWrittenAndReadByteForByte) {
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  TKvCryptoAdapter_AES_128_ECB adapter;
  adapter.SetKey(key.data(), 16);
  config.CryptoAdapter = &adapter;
  TPID0024_Validate_Stack_Crypted crypted(&config);
  crypted.SessionID = 0x1234;
  TKvConfigMessage m;
  ASSERT_EQ(crypted.Prepare(&in, &m), platform::S_OK);
  const Bytes p = Get(crypted.WorkStream());
  ASSERT_EQ(p.size(), 2u + 16u + 2u);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 2), (Bytes{0x34, 0x12}));
  const Bytes plain = NettleEcb(key, Bytes(p.begin() + 2, p.begin() + 18), false);
  EXPECT_EQ(plain, (Bytes{0x01, 0x00, 0xFF, 0xFF, 0x40, 0x08, 0x00, 0x34, 0x12, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                          0xEE}));
  EXPECT_EQ(Bytes(p.begin() + 18, p.end()), (Bytes{0x08, 0xAB}));

  // A pure acknowledge: its result byte follows the nine header bytes, the fill after it.
  auto packet = [&](uint16_t clear, uint16_t inner, uint8_t flags, const Bytes& tail) {
    Bytes block = {0x01, 0x00, 0xFF, 0xFF, flags, 0x08, 0x00, static_cast<uint8_t>(inner),
                   static_cast<uint8_t>(inner >> 8)};
    block.insert(block.end(), tail.begin(), tail.end());
    Bytes out = {static_cast<uint8_t>(clear), static_cast<uint8_t>(clear >> 8)};
    return Cat2(out, NettleEcb(key, block, true));
  };
  TKvMemoryStream s;
  Put(s, packet(0x1234, 0x1234, flagACK, {0x00}));
  EXPECT_EQ(crypted.Process(&s, nullptr), S_CN_STACK_ACK_RECEIVED);
  EXPECT_EQ(crypted.LastHeader().TaskID, 1);
  // The clear and the enciphered session must agree and be this layer's.
  Put(s, packet(0x1234, 0x1235, flagACK, {0x00}));
  EXPECT_EQ(crypted.Process(&s, nullptr), E_PID0002_INVALID_SESSION);
  Put(s, packet(0x4321, 0x4321, flagACK, {0x00}));
  EXPECT_EQ(crypted.Process(&s, nullptr), E_PID0002_INVALID_SESSION);
  Put(s, {0x34, 0x12, 0x00});
  EXPECT_EQ(crypted.Process(&s, nullptr), E_CN_STACK_INVALID_LENGTH);

  // No header key is ever dumped.
  std::vector<std::string> lines;
  auto old = SetDebugHook([&](uint32_t, std::string_view t) { lines.emplace_back(t); });
  crypted.Prepare(&in, &m);
  SetDebugHook(old);
  for (const std::string& l : lines) EXPECT_EQ(l.find("KEY"), std::string::npos) << l;

  // Without the session adapter nothing goes out.
  TPIDXXXX_Protocol_Config bare;
  TPID0024_Validate_Stack_Crypted none(&bare);
  EXPECT_EQ(none.Prepare(&in, &m), E_CN_PACK_FAIL);
}

// Through the frame stack: the registered layer serves PID 0002 frames.
TEST_F(TValidateFixture, FrameStackRoutesToTheRegisteredLayer) {
  RegisterSessionProtocols();
  TPIDXXXX_Frame_Stack frames(&config);
  auto* layer = dynamic_cast<TPID0002_Validate_Stack*>(frames.Child(0x0002));
  ASSERT_NE(layer, nullptr);
  TKvConfigMessage m;
  ASSERT_EQ(frames.Prepare(&in, &m), platform::S_OK);
  const Bytes f = Get(frames.WorkStream());
  EXPECT_EQ(f, Frame(0x0002, {0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0x40, 0x08, 0x00, 0x08, 0xAB}));
  Bytes acked;
  frames.OnMessageAcknowledge = [&](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream* s) { acked = Get(*s); };
  TKvMemoryStream s;
  Put(s, Frame(0x0002, Cat2(Header(0xFFFF, 1, 0xFFFF, flagPUSH, 8), {0x08, 0x01})));
  EXPECT_EQ(frames.Process(&s, nullptr), platform::S_OK);
  EXPECT_EQ(acked, Frame(0x0002, Cat2(Header(0xFFFF, 1, 0xFFFF, 0x80, 8), {0x00})));
  EXPECT_TRUE(m.IsCompleted());
}

}  // namespace
