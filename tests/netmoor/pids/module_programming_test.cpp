// PID 000D module programming: the commands byte for byte, the replies of
// each command, the whole serial-number check, data shorter than announced,
// the read-all with its progress messages, streaming and the enciphered 001D.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "family_helpers.h"
#include "netmoor/core/crypto_aes.h"
#include "netmoor/pids/pid000d.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;
using familytest::D;
using familytest::Get;
using familytest::Hex;
using familytest::Put;
using familytest::THandlerFixture;
using familytest::W;

const Bytes kSerial = {0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D};

// A reply: command, LEN, serial number, the rest.
Bytes Reply(uint8_t command, const Bytes& body, const Bytes& serial = kSerial) {
  return Cat({{command}, W(static_cast<uint16_t>(11 + body.size())), serial, body});
}

template <class T>
std::unique_ptr<T> Msg(const char* serial = "0A1B2C3D") {
  auto m = std::make_unique<T>();
  m->SetSerialNo(serial);
  return m;
}

// ---- Commands -------------------------------------------------------------------------------------

TEST(ModuleProgramming, CommandsByteForByte) {
  THandlerFixture h(0x000D);
  const Bytes head = kSerial;
  auto rf = Msg<TKvPID000D_ReadFunctionMessage>();
  rf->SetStatusNumber(0x01020304);
  auto rp = Msg<TKvPID000D_ReadPhysicalMessage>();
  rp->SetAddress(0x00001234);
  rp->SetLength(0x10020);  // low 16 bits
  auto rv = Msg<TKvPID000D_ReadVirtualMessage>();
  rv->SetDataType(0x10005);
  rv->SetNumber(7);
  auto copy = Msg<TKvPID000D_CopyMessage>();
  copy->SetDestinationSerialNo("11223344");
  auto wf = Msg<TKvPID000D_WriteFunctionMessage>();
  wf->SetStatusNumber(9);
  for (uint8_t b : {0xAA, 0xBB}) wf->Data().WriteByte(b);
  auto wv = Msg<TKvPID000D_WriteVirtualMessage>();
  wv->SetDataType(2);
  wv->SetNumber(3);
  wv->Data().WriteByte(0xCC);
  struct TRow {
    TKvCustomMessage* m;
    Bytes expected;
  };
  auto begin = Msg<TKvPID000D_BeginMessage>();
  auto end = Msg<TKvPID000D_EndMessage>();
  auto endBC = Msg<TKvPID000D_EndWithBlockCounterMessage>();
  auto del = Msg<TKvPID000D_DeleteMessage>();
  auto delBC = Msg<TKvPID000D_DeleteWithBlockCounterMessage>();
  auto list = Msg<TKvPID000D_GetListMessage>();
  auto all = Msg<TKvPID000D_ReadAllMessage>();
  auto sync = Msg<TKvPID000D_SyncModuleMessage>();
  const TRow rows[] = {
      {begin.get(), {0x00, 0x0C, 0x00, 0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0x1E}},
      {end.get(), Cat({{0x01, 0x0B, 0x00}, head})},
      {endBC.get(), Cat({{0x11, 0x0B, 0x00}, head})},
      {rf.get(), Cat({{0x02, 0x10, 0x00}, head, {0x00}, D(0x01020304)})},
      {rp.get(), Cat({{0x02, 0x12, 0x00}, head, {0x01}, D(0x1234), W(0x0020)})},
      {rv.get(), Cat({{0x02, 0x10, 0x00}, head, {0x02}, W(5), W(7)})},
      {wf.get(), Cat({{0x03, 0x14, 0x00}, head, {0x00}, D(9), W(2), {0xAA, 0xBB}})},
      {wv.get(), Cat({{0x03, 0x13, 0x00}, head, {0x02}, W(2), W(3), W(1), {0xCC}})},
      {del.get(), Cat({{0x04, 0x0B, 0x00}, head})},
      {delBC.get(), Cat({{0x12, 0x0B, 0x00}, head})},
      {copy.get(), Cat({{0x05, 0x13, 0x00}, head, {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44}})},
      {list.get(), Cat({{0x06, 0x0B, 0x00}, head})},
      {all.get(), Cat({{0x07, 0x0B, 0x00}, head})},
      {sync.get(), Cat({{0x10, 0x0B, 0x00}, head})},
  };
  for (const TRow& row : rows) {
    Bytes out;
    EXPECT_EQ(h.Prepare(*row.m, out), platform::S_OK) << row.m->ClassName();
    EXPECT_EQ(Hex(out), Hex(row.expected)) << row.m->ClassName();
    EXPECT_EQ(h.handler->WorkStream().Position(), 0);
  }
}

TEST(ModuleProgramming, SerialNumbersKeepTheirLastSixteenDigitsAndReadHashAsZero) {
  THandlerFixture h(0x000D);
  struct {
    const char* serial;
    Bytes bytes;
  } rows[] = {
      {"#A1B", {0, 0, 0, 0, 0, 0, 0x0A, 0x1B}},
      {"FF0102030405060708", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
      {"0000000000000000", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    auto m = Msg<TKvPID000D_EndMessage>(row.serial);
    Bytes out;
    ASSERT_EQ(h.Prepare(*m, out), platform::S_OK) << row.serial;
    EXPECT_EQ(Hex(Bytes(out.begin() + 3, out.end())), Hex(row.bytes)) << row.serial;
  }
  // Not hex: refused, nothing to send.
  auto bad = Msg<TKvPID000D_EndMessage>("12G4");
  Bytes out;
  EXPECT_EQ(h.Prepare(*bad, out), E_CN_INVALID_PROPERTY);
  EXPECT_TRUE(out.empty());
  TKvPID000D_EndMessage defaults;
  EXPECT_EQ(defaults.SerialNo(), "0000000000000000");
}

TEST(ModuleProgramming, PhysicalWritesAndTheXPhysicalForm) {
  THandlerFixture h(0x000D);
  TKvPID000D_WritePhysicalMessage write;
  write.SetSerialNo("0A1B2C3D");
  write.SetWriteToModule(false);
  write.SetAddress(0x100);
  for (int i = 0; i < 32; ++i) write.Data().WriteByte(static_cast<uint8_t>(i));
  Bytes out;
  ASSERT_EQ(h.Prepare(write, out), platform::S_OK);
  ASSERT_EQ(out.size(), 50u);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1] | out[2] << 8, 50);
  EXPECT_EQ(Hex(Bytes(out.begin() + 11, out.begin() + 18)), Hex(Cat({{0x01}, D(0x100), W(32)})));
  write.SetWriteToModule(true);
  ASSERT_EQ(h.Prepare(write, out), platform::S_OK);
  EXPECT_EQ(out[0], 3);

  TKvPID000D_WriteXPhysicalMessage x;
  x.SetSerialNo("0A1B2C3D");
  x.SetAddress(0x20);
  for (uint8_t b : {0xF0, 0x0F, 0xFF, 0x00}) x.DataMap().WriteByte(b);
  for (int i = 0; i < 32; ++i) x.Data().WriteByte(static_cast<uint8_t>(0x40 + i));
  ASSERT_EQ(h.Prepare(x, out), platform::S_OK);
  ASSERT_EQ(out.size(), 54u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1] | out[2] << 8, 54);
  EXPECT_EQ(out[11], 1);
  EXPECT_EQ(out[16] | out[17] << 8, 36);
  EXPECT_EQ(Hex(Bytes(out.begin() + 18, out.begin() + 22)), Hex({0xF0, 0x0F, 0xFF, 0x00}));
  EXPECT_EQ(out[22], 0x40);
  EXPECT_EQ(x.DataMapSize(), 4u);
}

TEST(ModuleProgramming, PrepareRefusesWhatItCannotSend) {
  THandlerFixture h(0x000D);
  TKvMemoryStream in;
  TKvPID000D_BeginMessage begin;
  EXPECT_EQ(h.handler->Prepare(nullptr, &begin), E_CN_PACK_FAIL);
  EXPECT_EQ(h.handler->Prepare(&in, nullptr), E_CN_PACK_FAIL);
  TKvPID000D_Message base;
  Bytes out;
  EXPECT_EQ(h.Prepare(base, out), E_CN_STACK_INVALID_COMMAND);
  TKvStreamMessage other;
  EXPECT_EQ(h.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  // A data length that the 16-bit fields cannot carry.
  TKvPID000D_WritePhysicalMessage big;
  big.Data().SetSize(0x10000);
  EXPECT_EQ(h.Prepare(big, out), E_CN_INVALID_PROPERTY);
  EXPECT_TRUE(out.empty());
}

// ---- Replies --------------------------------------------------------------------------------------

TEST(ModuleProgramming, TheReplyMustNameTheWholeSerialNumber) {
  THandlerFixture h(0x000D);
  const Bytes ok = Reply(0, {0x00});
  struct {
    const char* serial;
    uint32_t result;
  } rows[] = {
      {"0A1B2C3D", platform::S_OK},
      {"00000000#A1B2C3D", platform::S_OK},
      {"0a1b2c3d", platform::S_OK},  // the same module
      {"2C3D", E_CN_INVALID_MESSAGE},  // a suffix is another module
      {"1A1B2C3D", E_CN_INVALID_MESSAGE},
      {"zz", E_CN_INVALID_MESSAGE},
  };
  for (const auto& row : rows) {
    auto m = Msg<TKvPID000D_BeginMessage>(row.serial);
    EXPECT_EQ(h.Process(ok, m.get()), row.result) << row.serial;
    EXPECT_EQ(m->IsCompleted(), row.result == platform::S_OK) << row.serial;
  }
}

TEST(ModuleProgramming, AnswersOfTheSimpleCommands) {
  THandlerFixture h(0x000D);
  auto begin = Msg<TKvPID000D_BeginMessage>();
  EXPECT_EQ(h.Process(Reply(0, {0x05}), begin.get()), platform::S_OK);
  EXPECT_EQ(begin->GetResultCodeText(begin->ResultCode()), "S_PID000D_ALREADY_OPEN");
  EXPECT_TRUE(begin->IsCompleted());
  auto busy = Msg<TKvPID000D_BeginMessage>();
  EXPECT_EQ(h.Process(Reply(0, {0x83}), busy.get()), platform::S_OK);
  EXPECT_EQ(busy->GetResultCodeText(busy->ResultCode()), "E_PID000D_ALREADY_IN_USE");

  auto end = Msg<TKvPID000D_EndWithBlockCounterMessage>();
  EXPECT_EQ(h.Process(Reply(17, {0x00, 0x12, 0x34}), end.get()), platform::S_OK);
  EXPECT_EQ(end->BlockCounterLevel1(), 0x12);
  EXPECT_EQ(end->BlockCounterLevel2(), 0x34);
  auto refusedDelete = Msg<TKvPID000D_DeleteWithBlockCounterMessage>();
  EXPECT_EQ(h.Process(Reply(18, {0x8A, 0x12, 0x34}), refusedDelete.get()), platform::S_OK);
  EXPECT_EQ(refusedDelete->BlockCounterLevel1(), 0);
  EXPECT_EQ(refusedDelete->GetResultCodeText(refusedDelete->ResultCode()), "E_PID000D_FILE_ERROR");

  auto copy = Msg<TKvPID000D_CopyMessage>();
  EXPECT_EQ(h.Process(Reply(5, Cat({{1, 2, 3, 4, 5, 6, 7, 8}, {0x01}})), copy.get()), platform::S_OK);
  EXPECT_EQ(copy->ResultCode(), 0x02000D01);

  auto write = Msg<TKvPID000D_WritePhysicalMessage>();
  EXPECT_EQ(h.Process(Reply(3, Cat({{0x01}, D(0x100), {0x02}})), write.get()), platform::S_OK);
  EXPECT_EQ(write->ResultCode(), 0x02000D02);
  EXPECT_TRUE(write->IsCompleted());
  auto refused = Msg<TKvPID000D_WritePhysicalMessage>();
  EXPECT_EQ(h.Process(Reply(8, {0xFF, 0x89}), refused.get()), platform::S_OK);
  EXPECT_EQ(refused->GetResultCodeText(refused->ResultCode()), "E_PID000D_SESSION_NOT_OPEN");

  auto list = Msg<TKvPID000D_GetListMessage>();
  EXPECT_EQ(h.Process(Reply(6, Cat({{0x00}, W(2), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}})),
                      list.get()),
            platform::S_OK);
  EXPECT_EQ(list->Data().Size(), 16);
  // A list shorter than its count fails and keeps nothing.
  auto shortList = Msg<TKvPID000D_GetListMessage>();
  EXPECT_EQ(h.Process(Reply(6, Cat({{0x00}, W(2), {1, 2, 3, 4, 5, 6, 7, 8}})), shortList.get()),
            E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(shortList->Data().Size(), 0);
}

TEST(ModuleProgramming, ReadsCheckTheirIdentifiersAndTheirLength) {
  THandlerFixture h(0x000D);
  auto rp = Msg<TKvPID000D_ReadPhysicalMessage>();
  rp->SetAddress(0x40);
  rp->SetLength(3);
  EXPECT_EQ(h.Process(Reply(2, Cat({{0x01}, D(0x40), W(3), {0x00}, {7, 8, 9}})), rp.get()), platform::S_OK);
  EXPECT_EQ(Hex(Get(rp->Data())), Hex({7, 8, 9}));
  EXPECT_TRUE(rp->IsCompleted());

  // Another address: refused before anything is kept.
  auto other = Msg<TKvPID000D_ReadPhysicalMessage>();
  other->SetAddress(0x41);
  EXPECT_EQ(h.Process(Reply(2, Cat({{0x01}, D(0x40), W(3), {0x00}, {7, 8, 9}})), other.get()), E_CN_INVALID_MESSAGE);
  EXPECT_EQ(other->Data().Size(), 0);

  // Another status number: the message fails, the step succeeds.
  auto rf = Msg<TKvPID000D_ReadFunctionMessage>();
  rf->SetStatusNumber(5);
  EXPECT_EQ(h.Process(Reply(2, Cat({{0x00}, D(6), {0x00}, W(1), {0x11}})), rf.get()), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(rf->ResultCode()), E_CN_INVALID_MESSAGE);

  auto rv = Msg<TKvPID000D_ReadVirtualMessage>();
  rv->SetDataType(2);
  rv->SetNumber(1);
  EXPECT_EQ(h.Process(Reply(2, Cat({{0x02}, W(2), W(1), W(2), {0x00}, {0xB1, 0xB2}})), rv.get()), platform::S_OK);
  EXPECT_EQ(Hex(Get(rv->Data())), Hex({0xB1, 0xB2}));

  // Data shorter than announced: a failure, nothing kept.
  auto cut = Msg<TKvPID000D_ReadPhysicalMessage>();
  cut->SetAddress(0x40);
  EXPECT_EQ(h.Process(Reply(2, Cat({{0x01}, D(0x40), W(4), {0x00}, {7, 8}})), cut.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(static_cast<uint32_t>(cut->ResultCode()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(cut->Data().Size(), 0);
}

TEST(ModuleProgramming, BadRepliesFailAndStillLeaveTheStream) {
  THandlerFixture h(0x000D);
  // Type 7: unknown; LEN bytes are removed, the rest stays.
  auto rf = Msg<TKvPID000D_ReadFunctionMessage>();
  TKvMemoryStream s;
  Put(s, Cat({Reply(2, {0x07, 0x00}), {0xEE, 0xEF}}));
  EXPECT_EQ(h.handler->Process(&s, rf.get()), E_PID000D_INVALID_COMMAND);
  EXPECT_EQ(rf->GetResultCodeText(rf->ResultCode()), "E_PID000D_INVALID_COMMAND");
  EXPECT_EQ(Hex(Get(s)), Hex({0xEE, 0xEF}));

  auto begin = Msg<TKvPID000D_BeginMessage>();
  EXPECT_EQ(h.Process(Reply(0x33, {0x00}), begin.get()), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x00, 0x0B, 0x00, 0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0x00}, begin.get()),
            E_CN_STACK_INVALID_LENGTH);  // LEN below 12
  EXPECT_EQ(h.Process({0x00, 0x0C, 0x00}, begin.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.Process({0x00, 0x20, 0x00, 0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0}, begin.get()),
            E_CN_STACK_INVALID_LENGTH);  // LEN past the payload
  TKvStreamMessage other;
  EXPECT_EQ(h.Process(Reply(0, {0x00}), &other), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_EQ(h.Process(Reply(0, {0x00}), nullptr), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(begin->IsCompleted());
}

// ---- Read all ---------------------------------------------------------------------------------------

Bytes SubReply(uint8_t type, uint16_t item, uint16_t count, const Bytes& body, const Bytes& serial = kSerial) {
  return Cat({{0x07}, W(static_cast<uint16_t>(16 + body.size())), serial, {type}, W(item), W(count), body});
}

TEST(ModuleProgramming, AReadAllOfThreeSubRepliesGivesThreeItemsAndThreeProgressMessages) {
  THandlerFixture h(0x000D);
  std::vector<std::unique_ptr<TKvPersistent>> events;
  h.handler->OnEvent = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { events.push_back(std::move(o)); };
  auto all = Msg<TKvPID000D_ReadAllMessage>("0");  // read-all replies are not matched by serial
  const Bytes payload = Cat({SubReply(0, 1, 3, Cat({D(1), {0x00}, W(2), {0xA1, 0xA2}})),
                             SubReply(1, 2, 3, Cat({D(0x80), W(4), {0x00}, {1, 2, 3, 4}})),
                             SubReply(2, 3, 3, Cat({W(2), W(1), W(1), {0x00}, {0xB1}}))});
  TKvMemoryStream s;
  Put(s, payload);
  EXPECT_EQ(h.handler->Process(&s, all.get()), platform::S_OK);
  EXPECT_EQ(s.Size(), 0);
  ASSERT_EQ(all->MsgList().Count(), 3);
  auto* f = dynamic_cast<TKvPID000D_ReadFunctionMessage*>(all->MsgList().Messages(0));
  auto* p = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(all->MsgList().Messages(1));
  auto* v = dynamic_cast<TKvPID000D_ReadVirtualMessage*>(all->MsgList().Messages(2));
  ASSERT_TRUE(f && p && v);
  EXPECT_EQ(f->StatusNumber(), 1u);
  EXPECT_EQ(f->SerialNo(), "000000000A1B2C3D");
  EXPECT_EQ(Hex(Get(f->Data())), Hex({0xA1, 0xA2}));
  EXPECT_EQ(p->Address(), 0x80u);
  EXPECT_EQ(p->Length(), 4u);
  EXPECT_EQ(v->DataType(), 2u);
  EXPECT_EQ(v->Number(), 1u);
  ASSERT_EQ(events.size(), 3u);
  const char* classes[] = {"TKvPID000D_ReadFunctionProgress", "TKvPID000D_ReadPhysicalProgress",
                           "TKvPID000D_ReadVirtualProgress"};
  for (size_t i = 0; i < 3; ++i) {
    auto* progress = dynamic_cast<TKvPID000D_ReadProgress*>(events[i].get());
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->ClassName(), std::string(classes[i]));
    EXPECT_EQ(progress->ItemNumber(), i + 1);
    EXPECT_EQ(progress->ItemCount(), 3u);
    EXPECT_EQ(progress->MsgNumber(), all->MsgNumber());
    EXPECT_EQ(progress->ReadSerialNo(), "000000000A1B2C3D");
  }
  EXPECT_EQ(dynamic_cast<TKvPID000D_ReadPhysicalProgress*>(events[1].get())->ReadLength(), 4);
  EXPECT_EQ(dynamic_cast<TKvPID000D_ReadPhysicalProgress*>(events[1].get())->Address(), 0x80u);
}

TEST(ModuleProgramming, AReadAllDropsFailedItemsAndEndsAtACutSubReply) {
  THandlerFixture h(0x000D);
  int events = 0;
  h.handler->OnEvent = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>&) { ++events; };
  auto all = Msg<TKvPID000D_ReadAllMessage>();
  const Bytes payload = Cat({SubReply(5, 1, 3, {}),                                            // unknown type
                             SubReply(1, 2, 3, Cat({D(0x80), W(9), {0x00}, {1, 2}})),          // data cut short
                             SubReply(0, 3, 3, Cat({D(1), {0x00}, W(1), {0xA1}})),             // good
                             {0x07, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});  // LEN below 16
  TKvMemoryStream s;
  Put(s, payload);
  EXPECT_EQ(h.handler->Process(&s, all.get()), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(all->MsgList().Count(), 1);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(s.Size(), 0);
}

TEST(ModuleProgramming, StreamedFormsOfTheReadAllAndTheXPhysicalWrite) {
  RegisterMessageFamilies();
  TKvPID000D_ReadAllMessage all;
  all.SetSerialNo("0A1B2C3D");
  all.SetTimeout(12);
  auto item = std::make_unique<TKvPID000D_ReadPhysicalMessage>();
  item->SetAddress(0x44);
  item->Data().WriteByte(0x99);
  all.MsgList().Add(std::move(item));
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&all, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* got = dynamic_cast<TKvPID000D_ReadAllMessage*>(back.get());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SerialNo(), "0A1B2C3D");
  EXPECT_EQ(got->Timeout(), 12);
  ASSERT_EQ(got->MsgList().Count(), 1);
  auto* gotItem = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(got->MsgList().Messages(0));
  ASSERT_TRUE(gotItem);
  EXPECT_EQ(gotItem->Address(), 0x44u);
  EXPECT_EQ(Hex(Get(gotItem->Data())), Hex({0x99}));

  TKvPID000D_WriteXPhysicalMessage x;
  x.SetAddress(7);
  for (uint8_t b : {1, 2, 3}) x.DataMap().WriteByte(b);
  x.Data().WriteByte(0x55);
  ASSERT_EQ(MessageToStream(&x, &s), platform::S_OK);
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* gx = dynamic_cast<TKvPID000D_WriteXPhysicalMessage*>(back.get());
  ASSERT_TRUE(gx);
  EXPECT_EQ(gx->DataMapSize(), 3u);
  EXPECT_EQ(Hex(Get(gx->DataMap())), Hex({1, 2, 3}));
  EXPECT_EQ(Hex(Get(gx->Data())), Hex({0x55}));
  auto copy = gx->Clone();
  EXPECT_EQ(Hex(Get(dynamic_cast<TKvPID000D_WriteXPhysicalMessage*>(copy.get())->DataMap())), Hex({1, 2, 3}));
}

// ---- PID 001D ----------------------------------------------------------------------------------------

TEST(ModuleProgramming, TheEncipheredVariantNeverGoesOrReadsInClear) {
  RegisterMessageFamilies();
  TKvCryptoAdapter_AES_128_ECB adapter;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  adapter.SetKey(key, 16);
  adapter.SetEncryptionType(5);
  TPIDXXXX_Protocol_Config none;
  auto bare = CreatePIDProtocol(0x001D, &none);
  ASSERT_NE(dynamic_cast<TPID001D_ModuleProgramming_Crypted*>(bare.get()), nullptr);
  EXPECT_EQ(bare->GetPID(), 0x001D);
  auto begin = Msg<TKvPID000D_BeginMessage>();
  TKvMemoryStream in;
  EXPECT_EQ(bare->Prepare(&in, begin.get()), E_CN_PACK_FAIL);
  EXPECT_EQ(bare->WorkStream().Size(), 0);

  TPIDXXXX_Protocol_Config config;
  config.CryptoAdapter = &adapter;
  auto crypted = CreatePIDProtocol(0x001D, &config);
  ASSERT_EQ(crypted->Prepare(&in, begin.get()), platform::S_OK);
  const Bytes sent = Get(crypted->WorkStream());
  ASSERT_EQ(sent.size(), 2u + 16u);
  EXPECT_EQ(sent[0], 5);
  EXPECT_EQ(sent[1], 4);  // 12 bytes padded to 16
  // The module's answer, enciphered the same way, is read.
  auto module = CreatePIDProtocol(0x001D, &config);
  TKvMemoryStream reply;
  Put(reply, Reply(0, {0x00}));
  ASSERT_FALSE(CodeFailed(static_cast<TPIDXXXX_Protocol_Crypt*>(module.get())->EncryptPayload(&reply)));
  ASSERT_EQ(reply.Size(), 18);
  const Bytes answer = Get(reply);
  EXPECT_EQ(crypted->Process(&reply, begin.get()), platform::S_OK);
  EXPECT_TRUE(begin->IsCompleted());
  // A garbled answer: the failure is the message's result.
  auto second = Msg<TKvPID000D_BeginMessage>();
  Bytes garbled = answer;
  garbled.back() ^= 0x40;
  TKvMemoryStream bad;
  Put(bad, garbled);
  const uint32_t r = crypted->Process(&bad, second.get());
  EXPECT_TRUE(CodeFailed(r));
  EXPECT_EQ(static_cast<uint32_t>(second->ResultCode()), r);
  EXPECT_FALSE(second->IsCompleted());
}

}  // namespace
}  // namespace netmoor
