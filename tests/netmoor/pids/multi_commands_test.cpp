// PID 0012 multi-commands: sections and blocks as packed, blocks handed out
// one per Prepare, enciphered sections, the reply blocks and sections, and the
// faults: items that cannot fit, sections that cannot be enciphered or do not
// decipher, items that take no bytes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "family_helpers.h"
#include "netmoor/core/crypto_aes.h"
#include "netmoor/pids/pid0012.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::Get;
using familytest::Hex;
using familytest::Put;
using familytest::W;

const Bytes kSerial = {0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D};

TKvPID0007_WriteMessage* AddWrite(TKvBatchMessage& batch, uint16_t type, uint16_t number, size_t dataBytes = 1) {
  auto m = std::make_unique<TKvPID0007_WriteMessage>();
  m->SetRecordType(type);
  m->SetRecordNoStart(number);
  for (size_t i = 0; i < dataBytes; ++i) m->Data().WriteByte(static_cast<uint8_t>(number + i));
  auto* raw = m.get();
  batch.InList().Add(std::move(m));
  return raw;
}

TKvPID000D_BeginMessage* AddBegin(TKvBatchMessage& batch) {
  auto m = std::make_unique<TKvPID000D_BeginMessage>();
  m->SetSerialNo("0A1B2C3D");
  auto* raw = m.get();
  batch.InList().Add(std::move(m));
  return raw;
}

// The command of a records write as the records handler makes it.
Bytes WriteCommand(uint16_t type, uint16_t number, size_t dataBytes = 1) {
  Bytes data;
  for (size_t i = 0; i < dataBytes; ++i) data.push_back(static_cast<uint8_t>(number + i));
  return Cat({{0x01}, W(static_cast<uint16_t>(7 + dataBytes)), W(type), W(number), data});
}
Bytes BeginCommand() { return Cat({{0x00, 0x0C, 0x00}, kSerial, {0x1E}}); }

Bytes Section(uint16_t pid, const Bytes& data) { return Cat({W(pid), W(static_cast<uint16_t>(data.size())), data}); }
Bytes ReplySection(uint16_t pid, uint8_t result, const Bytes& data) {
  return Cat({W(pid), W(static_cast<uint16_t>(data.size())), {result}, data});
}
Bytes ReplyBlock(uint16_t number, uint16_t count, const Bytes& sections, uint8_t command = 1) {
  return Cat({{command}, W(static_cast<uint16_t>(8 + sections.size())), {0x00}, W(number), W(count), sections});
}
Bytes WriteReply(uint16_t type, uint16_t number, uint8_t answer = 0) {
  return Cat({{0x01, 0x08, 0x00}, W(type), W(number), {answer}});
}
Bytes BeginReply(uint8_t answer = 0) { return Cat({{0x00, 0x0C, 0x00}, kSerial, {answer}}); }

struct TFixture {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID0012_MultiCommands> handler;
  explicit TFixture(int32_t maxData = 1200, bool build = true) {
    RegisterMessageFamilies();
    config.MaxDataSize = maxData;
    if (build) Build();
  }
  void Build() { handler = std::make_unique<TPID0012_MultiCommands>(&config); }
  uint32_t Prepare(TKvCustomMessage& m, Bytes& out) {
    TKvMemoryStream in;
    const uint32_t r = handler->Prepare(&in, &m);
    out = Get(handler->WorkStream());
    return r;
  }
  uint32_t Process(const Bytes& reply, TKvCustomMessage& m) {
    TKvMemoryStream s;
    Put(s, reply);
    return handler->Process(&s, &m);
  }
};

// ---- Messages ---------------------------------------------------------------------------------------

TEST(MultiCommands, MessageSettingsAndCodeNames) {
  RegisterMessageFamilies();
  TKvPID0012_ExecuteMessage execute;
  EXPECT_EQ(execute.ProgressGranularity(), 50);
  EXPECT_TRUE(execute.ReadOnlyCommand());
  EXPECT_TRUE(execute.IsAssync());
  EXPECT_TRUE(execute.FlowOptions() & FlowOpt(moAssyncTransfer));
  EXPECT_FALSE(execute.FlowOptions() & FlowOpt(moPostWMProgress));
  EXPECT_FALSE(execute.FlowOptions() & FlowOpt(moNotifyOnPUSH));
  // All sent only once the handler says so, not by the batch rule.
  EXPECT_FALSE(execute.IsAllSent());
  TKvPID0012_ReadBatchMessage read;
  EXPECT_TRUE(read.FlowOptions() & FlowOpt(moNotifyOnPUSH));
  EXPECT_TRUE(read.FlowOptions() & FlowOpt(moResetHeartBeat));
  EXPECT_TRUE(IsMessageOfPIDFamily(&read, 0x0012));
  EXPECT_EQ(read.GetResultCodeText(static_cast<int32_t>(0x82001200u)), "E_PID0012_RESULT_FAILURE");
  EXPECT_EQ(read.GetResultCodeText(static_cast<int32_t>(0x82001201u)), "E_PID0012_INVALID_COMMAND");
  execute.SetReadOnlyCommand(false);
  execute.SetProgressGranularity(7);
  AddWrite(execute, 1, 2);
  auto copy = execute.Clone();
  auto* c = dynamic_cast<TKvPID0012_ExecuteMessage*>(copy.get());
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->ReadOnlyCommand());
  EXPECT_EQ(c->ProgressGranularity(), 7);
  EXPECT_EQ(c->InList().Count(), 1);
}

// ---- Packing --------------------------------------------------------------------------------------

TEST(MultiCommands, ConsecutiveItemsOfOnePIDShareASection) {
  TFixture f;
  TKvPID0012_ExecuteMessage batch;
  batch.SetReadOnlyCommand(false);
  AddWrite(batch, 3, 1);
  AddWrite(batch, 3, 2);
  AddBegin(batch);
  AddWrite(batch, 3, 4);
  Bytes out;
  EXPECT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  const Bytes sections = Cat({Section(0x0007, Cat({WriteCommand(3, 1), WriteCommand(3, 2)})),
                              Section(0x000D, BeginCommand()), Section(0x0007, WriteCommand(3, 4))});
  EXPECT_EQ(Hex(out), Hex(Cat({{0x00}, W(static_cast<uint16_t>(7 + sections.size())), W(1), W(1), sections})));
  EXPECT_TRUE(batch.IsAllSent());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(batch.InList().Messages(i)->IsSent());
  EXPECT_EQ(batch.PackList().Count(), 4);
}

TEST(MultiCommands, ABatchOfThreeBlocksGoesOutOnePerPrepare) {
  TFixture f(40);  // one 17-byte write a block: 7 + 4 + 17 = 28, two would be 45
  TKvPID0012_ExecuteMessage batch;
  for (uint16_t n = 1; n <= 3; ++n) AddWrite(batch, 5, n, 10);
  for (uint16_t n = 1; n <= 3; ++n) {
    Bytes out;
    EXPECT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH) << n;
    ASSERT_EQ(out.size(), 28u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1] | out[2] << 8, 28);
    EXPECT_EQ(out[3] | out[4] << 8, n);
    EXPECT_EQ(out[5] | out[6] << 8, 3);
    EXPECT_EQ(Hex(Bytes(out.begin() + 7, out.end())), Hex(Section(0x0007, WriteCommand(5, n, 10))));
    EXPECT_EQ(batch.IsAllSent(), n == 3);
    EXPECT_EQ(batch.PackList().Count(), n);
  }
  Bytes out;
  EXPECT_EQ(f.Prepare(batch, out), E_CN_PACK_FAIL);
  EXPECT_EQ(f.handler->TaskList().Count(), 0);
}

TEST(MultiCommands, ItemsThatCannotGoRefuseTheBatch) {
  TFixture f(40);
  // Alone too large for a block: refused, not sent in a block over the size.
  TKvPID0012_ExecuteMessage big;
  AddWrite(big, 1, 1);
  auto* large = AddWrite(big, 1, 2, 30);
  Bytes out;
  EXPECT_EQ(f.Prepare(big, out), E_CN_INVALID_PROPERTY);
  EXPECT_EQ(static_cast<uint32_t>(large->ResultCode()), E_CN_INVALID_PROPERTY);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(f.handler->TaskList().Count(), 0);
  EXPECT_FALSE(big.InList().Messages(0)->IsSent());
  // An item of another family, an item its handler refuses, an empty batch.
  TKvPID0012_ExecuteMessage other;
  other.InList().Add(std::make_unique<TKvStreamMessage>());
  EXPECT_EQ(f.Prepare(other, out), E_CN_PACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(other.InList().Messages(0)->ResultCode()), E_CN_PACK_FAIL);
  TKvPID0012_ExecuteMessage refused;
  auto bad = std::make_unique<TKvPID000D_BeginMessage>();
  bad->SetSerialNo("not hex");
  refused.InList().Add(std::move(bad));
  EXPECT_EQ(f.Prepare(refused, out), E_CN_INVALID_PROPERTY);
  TKvPID0012_ExecuteMessage empty;
  EXPECT_EQ(f.Prepare(empty, out), E_CN_PACK_FAIL);
  TKvBatchMessage plain;
  EXPECT_EQ(f.Prepare(plain, out), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(f.handler->TaskList().Count(), 0);
}

TKvCryptoAdapter_AES_128_ECB& SessionAdapter() {
  static TKvCryptoAdapter_AES_128_ECB adapter;
  static bool keyed = false;
  if (!keyed) {
    const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    adapter.SetKey(key, 16);
    adapter.SetEncryptionType(5);
    keyed = true;
  }
  return adapter;
}

TEST(MultiCommands, EncipheredPIDsGoInEncipheredSectionsAndNeverInClear) {
  TFixture f(1200, false);
  for (uint16_t pid : {0x0017, 0x001D}) f.config.PIDList().WriteWord(pid);
  f.Build();
  TKvPID0012_ExecuteMessage batch;
  AddWrite(batch, 3, 1);
  AddBegin(batch);
  Bytes out;
  // No session cipher: nothing goes, the items carry the failure.
  EXPECT_EQ(f.Prepare(batch, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(static_cast<uint32_t>(batch.InList().Messages(0)->ResultCode()), E_CN_PACK_FAIL);
  EXPECT_EQ(f.handler->TaskList().Count(), 0);

  f.handler->SetCryptoAdapter(&SessionAdapter());
  EXPECT_EQ(f.handler->RecordsHandler().GetCryptoAdapter(), &SessionAdapter());
  EXPECT_EQ(f.handler->ModuleProgrammingHandler().GetCryptoAdapter(), &SessionAdapter());
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  // Two sections, each type, pad count and one enciphered block of 16.
  ASSERT_EQ(out.size(), 7u + 2 * (4 + 2 + 16));
  EXPECT_EQ(out[1] | out[2] << 8, static_cast<int>(out.size()));
  EXPECT_EQ(Hex(Bytes(out.begin() + 7, out.begin() + 13)), Hex(Cat({W(0x0017), W(18), {5, 8}})));
  EXPECT_EQ(Hex(Bytes(out.begin() + 29, out.begin() + 35)), Hex(Cat({W(0x001D), W(18), {5, 4}})));
  // The cipher text deciphers to the items' commands.
  TKvMemoryStream section;
  Put(section, Bytes(out.begin() + 11, out.begin() + 29));
  ASSERT_FALSE(CodeFailed(f.handler->RecordsHandler().DecryptPayload(&section)));
  EXPECT_EQ(Hex(Get(section)), Hex(WriteCommand(3, 1)));
}

// ---- Replies --------------------------------------------------------------------------------------

TEST(MultiCommands, RepliesGoToTheItemsInOrderAndComplete) {
  TFixture f;
  TKvPID0012_ExecuteMessage batch;
  auto* w1 = AddWrite(batch, 3, 1);
  auto* w2 = AddWrite(batch, 3, 2);
  auto* begin = AddBegin(batch);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  const Bytes reply =
      ReplyBlock(1, 1,
                 Cat({ReplySection(0x0007, 0, Cat({WriteReply(3, 1), WriteReply(3, 2, 0x86)})),
                      ReplySection(0x000D, 0, BeginReply(0x05)), {0x00, 0x00, 0x00}}));  // 3 stray bytes: ignored
  EXPECT_EQ(f.Process(reply, batch), platform::S_OK);
  EXPECT_TRUE(batch.IsCompleted());
  ASSERT_EQ(batch.OutList().Count(), 3);
  EXPECT_EQ(w1->ResultCode(), 0x02000700);
  EXPECT_EQ(w2->GetResultCodeText(w2->ResultCode()), "E_PID0007_RECORD_WRITE_FAIL");
  EXPECT_EQ(begin->GetResultCodeText(begin->ResultCode()), "S_PID000D_ALREADY_OPEN");
  // The task went with its message.
  EXPECT_EQ(f.handler->TaskList().Count(), 0);
  EXPECT_EQ(f.Process(reply, batch), E_CN_STACK_INVALID_COMMAND);
}

TEST(MultiCommands, AFailedSectionFailsItsItemsOnly) {
  TFixture f;
  TKvPID0012_ExecuteMessage batch;
  auto* w1 = AddWrite(batch, 3, 1);
  auto* w2 = AddWrite(batch, 3, 2);
  auto* begin = AddBegin(batch);
  auto* w3 = AddWrite(batch, 3, 3);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  // Result 0x81 on the first records section; a section of LEN 0 hands nothing on.
  const Bytes reply = ReplyBlock(1, 1,
                                 Cat({ReplySection(0x0007, 0x81, {}), ReplySection(0x000D, 0, {}),
                                      ReplySection(0x000D, 0, BeginReply()), ReplySection(0x0007, 0, WriteReply(3, 3))}));
  EXPECT_EQ(f.Process(reply, batch), platform::S_OK);
  for (auto* m : {w1, w2}) {
    EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), E_PID0012_INVALID_COMMAND);
    EXPECT_TRUE(m->IsCompleted());
  }
  EXPECT_EQ(begin->ResultCode(), 0x02000D00);
  EXPECT_EQ(w3->ResultCode(), 0x02000700);
  EXPECT_TRUE(batch.IsCompleted());
}

TEST(MultiCommands, ReplyBlocksAreCheckedBeforeTheirSectionsAreRead) {
  TFixture f(40);
  TKvPID0012_ExecuteMessage batch;
  for (uint16_t n = 1; n <= 3; ++n) AddWrite(batch, 5, n, 10);
  Bytes out;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  // An empty block ends the payload.
  EXPECT_EQ(f.Process(Cat({ReplyBlock(1, 3, {}), ReplyBlock(3, 3, ReplySection(7, 0, WriteReply(5, 3)))}), batch),
            platform::S_OK);
  EXPECT_EQ(batch.OutList().Count(), 0);
  // Block 3, then 3 again (accepted), then 2: refused.
  EXPECT_EQ(f.Process(ReplyBlock(3, 3, {0, 0}), batch), platform::S_OK);
  EXPECT_EQ(f.Process(ReplyBlock(3, 3, {0}), batch), platform::S_OK);
  EXPECT_EQ(f.Process(ReplyBlock(2, 3, ReplySection(7, 0, WriteReply(5, 1))), batch), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(batch.OutList().Count(), 0);
  // A block longer than the payload, a section past its block, another command.
  Bytes longer = ReplyBlock(3, 3, ReplySection(7, 0, WriteReply(5, 1)));
  longer[1] += 4;
  EXPECT_EQ(f.Process(longer, batch), E_CN_STACK_INVALID_LENGTH);
  Bytes past = ReplyBlock(3, 3, Cat({ReplySection(7, 0, WriteReply(5, 1)), ReplySection(7, 0, WriteReply(5, 2))}));
  past[past.size() - 11] += 2;  // the second section's LEN
  EXPECT_EQ(f.Process(past, batch), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(batch.OutList().Count(), 1);  // the first stays completed
  EXPECT_EQ(f.Process(ReplyBlock(3, 3, {0}, 2), batch),
            E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(f.Process({0x01, 0x09, 0x00}, batch), E_CN_STACK_INVALID_LENGTH);
  TKvPID0012_ExecuteMessage unknown;
  EXPECT_EQ(f.Process(ReplyBlock(1, 1, {0}), unknown), E_CN_STACK_INVALID_COMMAND);
}

TEST(MultiCommands, AnItemAnsweredInTheWrongPIDSectionFailsTheBlock) {
  TFixture f;
  TKvPID0012_ExecuteMessage batch;
  auto* begin = AddBegin(batch);
  AddWrite(batch, 3, 1);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  EXPECT_EQ(f.Process(ReplyBlock(1, 1, ReplySection(0x0007, 0, WriteReply(3, 1))), batch), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(static_cast<uint32_t>(begin->ResultCode()), E_CN_STACK_INVALID_COMMAND);
  EXPECT_TRUE(begin->IsCompleted());
}

// A handler whose item steps take no bytes of the section.
class TIdleItems : public TPID0012_MultiCommands {
 public:
  using TPID0012_MultiCommands::TPID0012_MultiCommands;
  uint32_t ProcessItem(TKvMemoryStream*, TKvCustomMessage*) override { return platform::S_OK; }
};

TEST(MultiCommands, AnItemThatTakesNoBytesEndsTheBlock) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  TIdleItems handler(&config);
  TKvPID0012_ExecuteMessage batch;
  auto* w1 = AddWrite(batch, 3, 1);
  AddWrite(batch, 3, 2);
  TKvMemoryStream in;
  ASSERT_EQ(handler.Prepare(&in, &batch), S_CN_STACK_MORE_BATCH);
  TKvMemoryStream s;
  Put(s, ReplyBlock(1, 1, ReplySection(0x0007, 0, {0x01, 0x00, 0x00, 0x07})));
  EXPECT_EQ(handler.Process(&s, &batch), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(static_cast<uint32_t>(w1->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(batch.InList().Count(), 1);
}

TEST(MultiCommands, AnEncipheredSectionThatDoesNotDecipherIsNotParsed) {
  TFixture f(1200, false);
  f.config.PIDList().WriteWord(0x0017);
  f.config.CryptoAdapter = &SessionAdapter();
  f.Build();
  TKvPID0012_ExecuteMessage batch;
  auto* w1 = AddWrite(batch, 3, 1);
  auto* w2 = AddWrite(batch, 3, 2);
  auto* begin = AddBegin(batch);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  TKvMemoryStream section;
  // 19 plain bytes: the last cipher block holds padding.
  Put(section, Cat({WriteReply(3, 1), {0x01, 0x0B, 0x00, 3, 0, 2, 0, 0x00, 0x10, 0x00, 0x82}}));
  ASSERT_FALSE(CodeFailed(f.handler->RecordsHandler().EncryptPayload(&section)));
  Bytes garbled = Get(section);
  garbled.back() ^= 0x21;
  const uint32_t r =
      f.Process(ReplyBlock(1, 1, Cat({ReplySection(0x0017, 0, garbled), ReplySection(0x000D, 0, BeginReply())})), batch);
  EXPECT_TRUE(CodeFailed(r));
  for (auto* m : {w1, w2}) {
    EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), r);
    EXPECT_TRUE(m->IsCompleted());
  }
  // The following section is still read.
  EXPECT_EQ(begin->ResultCode(), 0x02000D00);
  EXPECT_TRUE(batch.IsCompleted());

  // Deciphered, the same section answers its items.
  TKvPID0012_ExecuteMessage again;
  auto* a1 = AddWrite(again, 3, 1);
  ASSERT_EQ(f.Prepare(again, out), S_CN_STACK_MORE_BATCH);
  TKvMemoryStream good;
  Put(good, WriteReply(3, 1));
  ASSERT_FALSE(CodeFailed(f.handler->RecordsHandler().EncryptPayload(&good)));
  EXPECT_EQ(f.Process(ReplyBlock(1, 1, ReplySection(0x0017, 0, Get(good))), again), platform::S_OK);
  EXPECT_EQ(a1->ResultCode(), 0x02000700);
}

TEST(MultiCommands, TheTaskOfADoneBatchIsDroppedWhenTheLayerSaysSo) {
  TFixture f;
  TKvPID0012_ExecuteMessage batch;
  auto* item = AddWrite(batch, 3, 1);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  EXPECT_EQ(f.handler->TaskStatusChanged(&batch), platform::S_OK);
  EXPECT_EQ(f.handler->TaskList().Count(), 1);  // not done yet
  batch.ItemCompleted(item);
  EXPECT_EQ(f.handler->TaskStatusChanged(&batch), platform::S_OK);
  EXPECT_EQ(f.handler->TaskList().Count(), 0);
  EXPECT_EQ(f.handler->TaskStatusChanged(&batch), E_CN_STACK_INVALID_COMMAND);
  TKvBatchMessage plain;
  EXPECT_EQ(f.handler->TaskStatusChanged(&plain), static_cast<uint32_t>(platform::E_FAIL));
}

// ---- Module read-all in a block ------------------------------------------------------------------------

Bytes SubReply(uint8_t type, uint16_t item, uint16_t count, const Bytes& body) {
  return Cat({{0x07}, W(static_cast<uint16_t>(16 + body.size())), kSerial, {type}, W(item), W(count), body});
}
Bytes ThreeItems() {
  return Cat({SubReply(0, 1, 3, Cat({D(1), {0x00}, W(1), {0xA1}})),
              SubReply(1, 2, 3, Cat({D(0x80), W(2), {0x00}, {1, 2}})),
              SubReply(2, 3, 3, Cat({W(2), W(1), W(1), {0x00}, {0xB1}}))});
}

TEST(MultiCommands, AReadAllInAReadBatchGoesOutAsOneProgress) {
  TFixture f;
  std::vector<std::unique_ptr<TKvPersistent>> events;
  f.handler->OnEvent = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { events.push_back(std::move(o)); };
  TKvPID0012_ReadBatchMessage batch;
  batch.SetTag(77);
  auto all = std::make_unique<TKvPID000D_ReadAllMessage>();
  all->SetSerialNo("0A1B2C3D");
  auto* readAll = all.get();
  batch.InList().Add(std::move(all));
  auto* after = AddWrite(batch, 3, 9);
  Bytes out;
  ASSERT_EQ(f.Prepare(batch, out), S_CN_STACK_MORE_BATCH);
  EXPECT_EQ(f.Process(ReplyBlock(1, 1, Cat({ReplySection(0x000D, 0, ThreeItems()),
                                            ReplySection(0x0007, 0, WriteReply(3, 9))})),
                      batch),
            platform::S_OK);
  ASSERT_EQ(events.size(), 1u);
  auto* progress = dynamic_cast<TKvBatchProcessProgress*>(events[0].get());
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->ProcessItems().Count(), 3);
  EXPECT_EQ(progress->ItemMsgNumber(), batch.MsgNumber());
  EXPECT_EQ(progress->Tag(), 77);
  EXPECT_EQ(progress->ItemNumber(), 1u);
  EXPECT_EQ(progress->ItemCount(), 3u);
  EXPECT_EQ(progress->MessageNumberStart(), progress->ProcessItems().Messages(0)->MsgNumber());
  EXPECT_EQ(readAll->MsgList().Count(), 0);
  EXPECT_TRUE(readAll->IsCompleted());
  EXPECT_EQ(after->ResultCode(), 0x02000700);
  EXPECT_TRUE(batch.IsCompleted());

  // In an execute batch the items stay with the read-all.
  TKvPID0012_ExecuteMessage execute;
  auto all2 = std::make_unique<TKvPID000D_ReadAllMessage>();
  auto* readAll2 = all2.get();
  execute.InList().Add(std::move(all2));
  ASSERT_EQ(f.Prepare(execute, out), S_CN_STACK_MORE_BATCH);
  EXPECT_EQ(f.Process(ReplyBlock(1, 1, ReplySection(0x000D, 0, ThreeItems())), execute), platform::S_OK);
  EXPECT_EQ(readAll2->MsgList().Count(), 3);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(execute.IsCompleted());
}

}  // namespace
}  // namespace netmoor
