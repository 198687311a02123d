// The diagnostic handler (PID 000C) and the live-events handlers (PIDs 0021
// and 0023): the register and unregister commands byte for byte, their
// answers, the dumps, the live-event records with a record cut short, the
// enciphered packets, and the frame stack routing the three PIDs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/crypto_utils.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/pid000c.h"
#include "netmoor/pids/pid000c_diagnostic.h"
#include "netmoor/pids/pid0021.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/pid0002.h"
#include "platform/hresult.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::Get;
using familytest::Put;
using familytest::W;

namespace {

// A handler of the registry with its queued results kept.
struct TQueued : familytest::THandlerFixture {
  std::vector<std::unique_ptr<TKvPersistent>> results;
  std::vector<TKvCustomMessage*> received;
  explicit TQueued(uint16_t pid) : THandlerFixture(pid) { Wire(*handler); }
  void Wire(TPIDXXXX_Protocol& h) {
    h.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
      results.push_back(std::move(object));
    };
    h.OnMessageReceived = [this](TPIDXXXX_Protocol&, TKvCustomMessage* m) { received.push_back(m); };
  }
  template <class T>
  T* Result(size_t i) {
    return i < results.size() ? dynamic_cast<T*>(results[i].get()) : nullptr;
  }
};

uint32_t Live(TQueued& q, uint16_t pid, const Bytes& payload) {
  auto* live = dynamic_cast<IKvLiveEventsProcessor*>(q.handler.get());
  if (!live) return 0xFFFFFFFFu;
  TKvMemoryStream s;
  Put(s, payload);
  return live->ProcessLiveEvents(pid, &s, nullptr);
}

Bytes Data(platform::TMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

// ---- PID 000C -------------------------------------------------------------------------------------

TEST(Diagnostic, RegisterCommandCarriesTheFirstSixteenPasswordCharacters) {
  TQueued q(kPID000C);
  ASSERT_TRUE(q.handler);
  TKvPID000C_RegisterMessage m;
  m.SetSessionID(0x1234);
  m.SetPassword("ABCDEFGHIJKLMNOPQR");  // 18 characters
  m.SetCategory(3);
  m.SetDetailLevel(9);
  Put(m.Sources(), {0x10, 0x20, 0x30});
  Bytes out;
  ASSERT_EQ(q.Prepare(m, out), platform::S_OK);
  const Bytes password(reinterpret_cast<const uint8_t*>("ABCDEFGHIJKLMNOP"),
                       reinterpret_cast<const uint8_t*>("ABCDEFGHIJKLMNOP") + 16);
  EXPECT_EQ(out, Cat({{0x00, 0x34, 0x12}, password, {0x03, 0x09, 0x03, 0x10, 0x20, 0x30}}));

  // A short password is padded with zero bytes.
  m.SetPassword("pw");
  ASSERT_EQ(q.Prepare(m, out), platform::S_OK);
  ASSERT_EQ(out.size(), 25u);
  EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 19), Cat({{'p', 'w'}, Bytes(14, 0)}));
}

TEST(Diagnostic, UnregisterCommandAndRefusals) {
  TQueued q(kPID000C);
  TKvPID000C_UnRegisterMessage un;
  un.SetSessionID(0x0102);
  un.SetCategory(7);
  Put(un.Sources(), {0xAA, 0xBB});
  Bytes out;
  ASSERT_EQ(q.Prepare(un, out), platform::S_OK);
  EXPECT_EQ(out, (Bytes{0x01, 0x02, 0x01, 0x07, 0x02, 0xAA, 0xBB}));

  TKvPID000C_DumpMessage other;
  EXPECT_EQ(q.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  TKvMemoryStream s;
  EXPECT_EQ(q.handler->Prepare(&s, nullptr), E_CN_PACK_FAIL);
  EXPECT_EQ(q.handler->Prepare(nullptr, &un), E_CN_PACK_FAIL);
  // More sources than the count byte can tell.
  Put(un.Sources(), Bytes(256, 1));
  EXPECT_EQ(q.Prepare(un, out), E_CN_PACK_FAIL);
}

TEST(Diagnostic, PasswordIsNeverLoggedByTheHandler) {
  familytest::TSinkScope scope;
  TQueued q(kPID000C);
  TKvPID000C_RegisterMessage m;
  m.SetPassword("Zq7SecretWord99");
  Bytes out;
  ASSERT_EQ(q.Prepare(m, out), platform::S_OK);
  DebugLogObject(0x04020000, &m);
  const std::string text = scope.sink->Text();
  EXPECT_NE(text.find("TPID000C_Diagnostic.Prepare: register"), std::string::npos);
  EXPECT_EQ(text.find("Zq7SecretWord99"), std::string::npos) << text;
  TKvMemoryStream secret;
  Put(secret, Bytes(out.begin() + 3, out.begin() + 18));
  EXPECT_EQ(text.find(StreamToHexStr(secret)), std::string::npos) << text;
}

TEST(Diagnostic, RegisterAndUnregisterAnswers) {
  struct TCase {
    Bytes reply;
    bool unregister;
    uint32_t result;
    uint32_t code;
    Bytes failed;
  };
  const TCase cases[] = {
      // Status 0, two failed sources.
      {{0x00, 0x00, 0, 0, 0, 0, 0x02, 0x11, 0x00, 0x22, 0x00}, false, 0, 0x02000C00u, {0x11, 0x00, 0x22, 0x00}},
      // A refusal; the failed list cut short stays empty.
      {{0x00, 0x83, 0, 0, 0, 0, 0x02, 0x11}, false, 0, 0x82000C03u, {}},
      {{0x01, 0x05, 0, 0, 0, 0x01, 0x33, 0x00}, true, 0, 0x02000C05u, {0x33, 0x00}},
      // Headers cut short.
      {{0x00, 0x00, 0, 0, 0, 0}, false, E_CN_STACK_INVALID_LENGTH, 0, {}},
      {{0x01, 0x00, 0, 0, 0}, true, E_CN_STACK_INVALID_LENGTH, 0, {}},
      {{}, false, E_CN_STACK_INVALID_LENGTH, 0, {}},
      {{0x07, 0x00}, false, E_CN_STACK_INVALID_COMMAND, 0, {}},
  };
  for (const TCase& c : cases) {
    TQueued q(kPID000C);
    std::unique_ptr<TKvPID000C_RegistrationMessage> m;
    if (c.unregister)
      m = std::make_unique<TKvPID000C_UnRegisterMessage>();
    else
      m = std::make_unique<TKvPID000C_RegisterMessage>();
    TKvMemoryStream s;
    Put(s, c.reply);
    EXPECT_EQ(q.handler->Process(&s, m.get()), c.result) << familytest::Hex(c.reply);
    if (c.result != 0) {
      EXPECT_TRUE(q.received.empty());
      continue;
    }
    EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), c.code);
    EXPECT_EQ(Get(m->ResultFailed()), c.failed);
    EXPECT_EQ(m->ResultFailed().Position(), 0);
    ASSERT_EQ(q.received.size(), 1u);
    EXPECT_EQ(s.Size(), 0) << "the payload is consumed";
  }
  // An answer needs the request it answers.
  TQueued q(kPID000C);
  EXPECT_EQ(q.Process({0x00, 0x00, 0, 0, 0, 0, 0x00}, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(q.handler->Process(nullptr, nullptr), E_CN_UNPACK_FAIL);
}

TEST(Diagnostic, DumpRecordsBecomeMessagesUntilOneIsCutShort) {
  TQueued q(kPID000C);
  const Bytes three = {0x02, 0x01, 0x05, 0x02, 0xAA, 0xBB,  // category 1, source 5
                       0x02, 0x02, 0x06, 0x00,              // no data
                       0x02, 0x03, 0x07, 0x01, 0xCC};
  EXPECT_EQ(q.Process(three, nullptr), S_CN_STACK_SYS_DIAG_DUMP);
  ASSERT_EQ(q.results.size(), 3u);
  const struct {
    uint8_t category, source;
    Bytes data;
  } want[] = {{1, 5, {0xAA, 0xBB}}, {2, 6, {}}, {3, 7, {0xCC}}};
  for (size_t i = 0; i < 3; ++i) {
    auto* d = q.Result<TKvPID000C_DumpMessage>(i);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Category(), want[i].category);
    EXPECT_EQ(d->Source(), want[i].source);
    EXPECT_EQ(Data(d->Data()), want[i].data);
  }
  // The complete records go; the cut one ends the packet.
  TQueued cut(kPID000C);
  EXPECT_EQ(cut.Process({0x02, 0x01, 0x05, 0x01, 0xAA, 0x02, 0x01, 0x05, 0x09, 0x01}, nullptr),
            E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(cut.results.size(), 1u);
  TQueued shortHeader(kPID000C);
  EXPECT_EQ(shortHeader.Process({0x02, 0x01, 0x05, 0x00, 0x02, 0x01}, nullptr), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(shortHeader.results.size(), 1u);
}

TEST(Diagnostic, ResultCodeOfAStatusByte) {
  EXPECT_EQ(PID000CResultCode(0x00), 0x02000C00u);
  EXPECT_EQ(PID000CResultCode(0x7F), 0x02000C7Fu);
  EXPECT_EQ(PID000CResultCode(0x80), 0x82000C00u);
  EXPECT_EQ(PID000CResultCode(0xFF), 0x82000C7Fu);
}

// ---- PIDs 0021 / 0023 ----------------------------------------------------------------------------

TEST(LiveEvents, TwoRecordsGiveTwoItemsTheSecondWithoutData) {
  TQueued q(kPID0021);
  ASSERT_TRUE(q.handler);
  EXPECT_EQ(q.handler->GetPID(), kPID0021);
  const Bytes payload = Cat({D(0x11223344), {0x02, 0x03, 0xA1, 0xA2, 0xA3}, D(7), {0x05, 0x00}});
  EXPECT_EQ(Live(q, kPID0021, payload), S_CN_STACK_LIVE_EVENT);
  ASSERT_EQ(q.results.size(), 1u);
  auto* m = q.Result<TKvPID0021_Message_LiveEvents>(0);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->IsCompleted());
  ASSERT_EQ(m->Events().Count(), 2);
  EXPECT_EQ(m->Events().Item(0)->EventID(), 0x11223344u);
  EXPECT_EQ(m->Events().Item(0)->BankID(), 2);
  EXPECT_EQ(Data(m->Events().Item(0)->ItemData()), (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(m->Events().Item(0)->ItemData().Position(), 0);
  EXPECT_EQ(m->Events().Item(1)->EventID(), 7u);
  EXPECT_EQ(m->Events().Item(1)->BankID(), 5);
  EXPECT_EQ(m->Events().Item(1)->ItemData().Size(), 0);
}

TEST(LiveEvents, ATruncatedRecordStopsTheReading) {
  // Two whole records, then a third whose data runs past the packet: what
  // would follow its header must not be read as further events.
  const Bytes two = Cat({D(1), {0x01, 0x02, 0xB1, 0xB2}, D(2), {0x01, 0x01, 0xC1}});
  struct TCase {
    Bytes tail;
    int items;
  } cases[] = {
      {{}, 2},
      {Cat({D(3), {0x01, 0x0A}, D(0xDEADBEEF), {0x09, 0x00}}), 2},  // 10 bytes announced, 6 follow
      {{0x03, 0x00, 0x00}, 2},                                      // a header cut short
      {Cat({D(3), {0x01, 0x00}}), 3},                               // a third without data
  };
  for (const TCase& c : cases) {
    TQueued q(kPID0021);
    EXPECT_EQ(Live(q, kPID0021, Cat({two, c.tail})), S_CN_STACK_LIVE_EVENT);
    auto* m = q.Result<TKvPID0021_Message_LiveEvents>(0);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Events().Count(), c.items) << familytest::Hex(c.tail);
    EXPECT_EQ(Data(m->Events().Item(1)->ItemData()), (Bytes{0xC1}));
    for (int i = 0; i < m->Events().Count(); ++i) EXPECT_NE(m->Events().Item(i)->EventID(), 0xDEADBEEFu);
  }
}

TEST(LiveEvents, EmptyAndMissingPayloadsAndNothingToSend) {
  TQueued q(kPID0021);
  EXPECT_EQ(Live(q, kPID0021, {}), S_CN_STACK_LIVE_EVENT);
  ASSERT_EQ(q.results.size(), 1u);
  EXPECT_EQ(q.Result<TKvPID0021_Message_LiveEvents>(0)->Events().Count(), 0);
  auto* live = dynamic_cast<IKvLiveEventsProcessor*>(q.handler.get());
  EXPECT_EQ(live->ProcessLiveEvents(kPID0021, nullptr, nullptr), E_CN_UNPACK_FAIL);
  TKvPID0021_Message_LiveEvents m;
  Bytes out;
  EXPECT_EQ(q.Prepare(m, out), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0021_RESULT_FAILURE)), "E_PID0021_RESULT_FAILURE");
}

TEST(LiveEvents, MessageStreamsAndCopiesItsEvents) {
  RegisterMessageFamilies();
  TKvPID0021_Message_LiveEvents m;
  auto* item = static_cast<TKvPID0021_Message_LiveEvents_Item*>(m.Events().Add());
  item->SetEventID(0x01020304);
  item->SetBankID(6);
  const uint8_t bytes[] = {9, 8, 7};
  item->ItemData().WriteBuffer(bytes, 3);
  item->ItemData().SetPosition(0);
  TKvPID0021_Message_LiveEvents copy;
  copy.Assign(m);
  ASSERT_EQ(copy.Events().Count(), 1);
  EXPECT_EQ(copy.Events().Item(0)->EventID(), 0x01020304u);
  EXPECT_EQ(Data(copy.Events().Item(0)->ItemData()), (Bytes{9, 8, 7}));
  // Across the library boundary.
  TKvMemoryStream stream;
  ASSERT_EQ(MessageToStream(&m, &stream), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &stream), platform::S_OK);
  auto* read = dynamic_cast<TKvPID0021_Message_LiveEvents*>(back.get());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Events().Count(), 1);
  EXPECT_EQ(read->Events().Item(0)->BankID(), 6);
  EXPECT_EQ(Data(read->Events().Item(0)->ItemData()), (Bytes{9, 8, 7}));
}

// The enciphered form: encryption type, pad count, ciphertext.
Bytes Encipher(const Bytes& plain, const Bytes& key) {
  TPIDXXXX_Protocol_Config config;
  TPID0023_LiveEvents_Crypted sender(&config);
  sender.SetEncryptionType(7);
  sender.GetCryptoAdapter()->SetKey(key.data(), static_cast<int32_t>(key.size()));
  TKvMemoryStream s;
  Put(s, plain);
  EXPECT_FALSE(sender.EncryptPayload(&s) & 0x80000000u);
  return Get(s);
}

TEST(LiveEvents, EncipheredPacketOfTypeFourIsReadAsSeven) {
  TQueued q(kPID0021);
  q.config.PIDList().WriteWord(kPID0023);
  q.handler = TPID0021_LiveEvents_Factory::CreateProtocol(nullptr, &q.config);
  ASSERT_EQ(q.handler->GetPID(), kPID0023);
  q.Wire(*q.handler);
  auto* crypt = dynamic_cast<TPIDXXXX_Protocol_Crypt*>(q.handler.get());
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes plain = Cat({D(0x0A0B0C0D), {0x03, 0x02, 0xE1, 0xE2}});

  // Before the key: nothing is read in clear.
  EXPECT_EQ(Live(q, kPID0023, Cat({{0x00, 0x00}, plain})), E_CN_UNPACK_FAIL);
  EXPECT_TRUE(q.results.empty());

  crypt->SetEncryptionType(7);
  crypt->GetCryptoAdapter()->SetKey(key.data(), 16);
  Bytes wire = Encipher(plain, key);
  ASSERT_EQ(wire[0], 7);
  wire[0] = 4;
  EXPECT_EQ(Live(q, kPID0023, wire), S_CN_STACK_LIVE_EVENT);
  auto* m = q.Result<TKvPID0021_Message_LiveEvents>(0);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Events().Count(), 1);
  EXPECT_EQ(m->Events().Item(0)->EventID(), 0x0A0B0C0Du);
  EXPECT_EQ(Data(m->Events().Item(0)->ItemData()), (Bytes{0xE1, 0xE2}));

  // Another type is refused; too short a prefix too.
  Bytes other = Encipher(plain, key);
  other[0] = 5;
  EXPECT_EQ(Live(q, kPID0023, other), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(Live(q, kPID0023, {0x07}), E_CN_STACK_INVALID_LENGTH);
  // Plain packets on PID 0021 still go straight through.
  EXPECT_EQ(Live(q, kPID0021, plain), S_CN_STACK_LIVE_EVENT);
  EXPECT_EQ(q.results.size(), 2u);
}

TEST(LiveEvents, FrameStackRoutesTheThreePIDs) {
  RegisterMessageFamilies();
  RegisterSessionProtocols();
  TPIDXXXX_Protocol_Config config;
  TPIDXXXX_Frame_Stack stack(&config);
  std::vector<std::unique_ptr<TKvPersistent>> results;
  stack.OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
    results.push_back(std::move(object));
  };
  ASSERT_TRUE(dynamic_cast<TPID000C_Diagnostic*>(stack.Child(0x000C)));
  ASSERT_TRUE(dynamic_cast<TPID0021_LiveEvents*>(stack.Child(0x0021)));
  const auto receive = [&](uint16_t pid, const Bytes& payload) {
    TKvMemoryStream s;
    Put(s, stacktest::Frame(pid, payload));
    return stack.Process(&s, nullptr);
  };
  EXPECT_EQ(receive(0x0021, Cat({D(5), {0x01, 0x01, 0x42}, D(6), {0x01, 0x00}})), S_CN_STACK_LIVE_EVENT);
  EXPECT_EQ(receive(0x000C, {0x02, 0x04, 0x08, 0x01, 0x55}), S_CN_STACK_SYS_DIAG_DUMP);
  ASSERT_EQ(results.size(), 2u);
  auto* live = dynamic_cast<TKvPID0021_Message_LiveEvents*>(results[0].get());
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Events().Count(), 2);
  auto* dump = dynamic_cast<TKvPID000C_DumpMessage*>(results[1].get());
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->Source(), 8);
  EXPECT_EQ(Data(dump->Data()), (Bytes{0x55}));
  // A register request goes out framed with PID 000C.
  TKvPID000C_RegisterMessage reg;
  TKvMemoryStream s;
  ASSERT_EQ(stack.Prepare(&s, &reg), platform::S_OK);
  const Bytes frame = Get(stack.WorkStream());
  ASSERT_GT(frame.size(), 3u);
  EXPECT_EQ(frame[0], 0xDE);
  EXPECT_EQ(frame[1], 0x0C);
}

}  // namespace
