// The families' messages across the library boundary (class name, properties,
// their own tails) and the enciphered handlers under a session adapter.
#include <gtest/gtest.h>
#include <nettle/aes.h>

#include "family_helpers.h"
#include "netmoor/core/crypto_aes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000c.h"

using namespace netmoor;
using namespace familytest;

namespace {

template <class T>
std::unique_ptr<T> RoundTrip(TKvCustomMessage& m) {
  RegisterMessageFamilies();
  platform::TMemoryStream s;
  EXPECT_EQ(MessageToStream(&m, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  EXPECT_EQ(MessageFromStream(back, &s), platform::S_OK);
  EXPECT_TRUE(back);
  if (!back) return nullptr;
  EXPECT_EQ(back->ClassName(), m.ClassName());
  EXPECT_EQ(back->MsgNumber(), m.MsgNumber());
  return std::unique_ptr<T>(dynamic_cast<T*>(back.release()));
}

void Fill(TKvMemoryStream& s, size_t n, uint8_t seed) {
  s.Clear();
  for (size_t i = 0; i < n; ++i) s.WriteByte(static_cast<uint8_t>(seed + i * 7));
  s.SetPosition(0);
}

TEST(FamilyMessages, A300ByteDiagnosticDumpRoundTrips) {
  TKvPID000C_DumpMessage m;
  m.SetCategory(3);
  m.SetSource(9);
  Fill(m.Data(), 300, 1);
  auto back = RoundTrip<TKvPID000C_DumpMessage>(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Category(), 3);
  EXPECT_EQ(back->Source(), 9);
  EXPECT_EQ(Get(back->Data()), Get(m.Data()));
}

TEST(FamilyMessages, RegistrationStreamsRoundTripAndStartEmpty) {
  TKvPID000C_RegisterMessage m;
  EXPECT_EQ(m.Password(), std::string(16, ' '));
  auto empty = RoundTrip<TKvPID000C_RegisterMessage>(m);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Sources().Size(), 0);
  EXPECT_EQ(empty->ResultFailed().Size(), 0);
  m.SetSessionID(0x1234);
  m.SetDetailLevel(2);
  Fill(m.Sources(), 6, 0x10);
  Fill(m.ResultFailed(), 2, 0x20);
  auto back = RoundTrip<TKvPID000C_RegisterMessage>(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->SessionID(), 0x1234);
  EXPECT_EQ(back->DetailLevel(), 2);
  EXPECT_EQ(Get(back->Sources()), Get(m.Sources()));
  EXPECT_EQ(Get(back->ResultFailed()), Get(m.ResultFailed()));
  EXPECT_EQ(back->Sources().Position(), 0);
}

TEST(FamilyMessages, IdentificationKeepsEveryValue) {
  TKvPID0072_IdentificationMessage m;
  EXPECT_EQ(m.Command(), 0x72);
  EXPECT_EQ(m.GetDescription(), "");
  m.SetFamilyID(0x21);
  m.SetBootYear(26);
  m.SetNotUsedLastByte(0xFE);
  m.SetSerialNo("0A1B2C3D");
  m.SetProductName(std::string(300, 'p'));
  EXPECT_EQ(m.ProductName().size(), 255u);
  auto back = RoundTrip<TKvPID0072_IdentificationMessage>(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FamilyID(), 0x21);
  EXPECT_EQ(back->BootYear(), 26);
  EXPECT_EQ(back->NotUsedLastByte(), 0xFE);
  EXPECT_EQ(back->SerialNo(), "0A1B2C3D");
  EXPECT_EQ(back->ProductName(), std::string(255, 'p'));
  EXPECT_EQ(back->GetResultCodeText(static_cast<int32_t>(0x82007204u)), "E_PID0072_ERROR_CHECKSUM");
}

TEST(FamilyMessages, RecordMessagesCarryTheirStreamsAndItems) {
  TKvPID0007_CopyMessage copy;
  copy.SetRecordType(4);
  copy.SetDestRecordNoStart(9);
  Fill(copy.Data(), 5, 1);
  Fill(copy.ResultSuccess(), 3, 2);
  Fill(copy.ResultFailure(), 4, 3);
  Fill(copy.AffectedRecordMask(), 7, 4);
  auto back = RoundTrip<TKvPID0007_CopyMessage>(copy);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->RecordType(), 4);
  EXPECT_EQ(back->DestRecordNoStart(), 9);
  EXPECT_EQ(Get(back->Data()), Get(copy.Data()));
  EXPECT_EQ(Get(back->ResultSuccess()), Get(copy.ResultSuccess()));
  EXPECT_EQ(Get(back->ResultFailure()), Get(copy.ResultFailure()));
  EXPECT_EQ(Get(back->AffectedRecordMask()), Get(copy.AffectedRecordMask()));

  TKvPID0007_RegisteredModuleInfoMessage list;
  list.SetRecordType(7);
  for (uint16_t rn : {1, 2}) {
    auto item = std::make_unique<TKvPID0007_ReadMessage>();
    item->SetRecordNoStart(rn);
    Fill(item->ResultSuccess(), rn, 9);
    list.Items().Add(std::move(item));
  }
  auto backList = RoundTrip<TKvPID0007_RegisteredModuleInfoMessage>(list);
  ASSERT_TRUE(backList);
  EXPECT_EQ(backList->RecordType(), 7);
  ASSERT_EQ(backList->Items().Count(), 2);
  auto* second = dynamic_cast<TKvPID0007_ReadMessage*>(backList->Items().Messages(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->RecordNoStart(), 2);
  EXPECT_EQ(second->ResultSuccess().Size(), 2);
}

TEST(FamilyMessages, OtherFamiliesKeepTheirProperties) {
  TKvPID0008_PGMMessage pgm;
  pgm.SetSerialNo("12##");
  pgm.SetLinkCode(0x0405);
  pgm.SetSec(9);
  auto p = RoundTrip<TKvPID0008_PGMMessage>(pgm);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->SerialNo(), "12##");
  EXPECT_EQ(p->LinkCode(), 0x0405);
  EXPECT_EQ(p->Sec(), 9);
  EXPECT_EQ(p->MaskChar(), '#');

  TKvPID0009_ReadMessage raw;
  raw.SetStartAdd(0xDEADBEEF);
  raw.SetFileSize(77);
  Fill(raw.ResultFailure(), 2, 5);
  auto r = RoundTrip<TKvPID0009_ReadMessage>(raw);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->StartAdd(), 0xDEADBEEFu);
  EXPECT_EQ(r->FileSize(), 77u);
  EXPECT_EQ(Get(r->ResultFailure()), Get(raw.ResultFailure()));

  TKvPID000A_AcquireMessage token;
  token.SetTimeOut(300);
  auto t = RoundTrip<TKvPID000A_AcquireMessage>(token);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->TimeOut(), 300);

  TKvPID0005_CommandMessage boot;
  boot.SetDestination(0x0A0B);
  Fill(boot.Data(), 20, 3);
  auto b = RoundTrip<TKvPID0005_CommandMessage>(boot);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Destination(), 0x0A0B);
  EXPECT_EQ(Get(b->Data()), Get(boot.Data()));
}

TEST(FamilyMessages, CodeNamesThroughTheLibraryTable) {
  RegisterMessageFamilies();
  EXPECT_EQ(ResultCodeToStr(0x82000503u), "E_PID0005_INVALID_LENGTH");
  EXPECT_EQ(ResultCodeToStr(0x0200070Du), "S_PID0007_NO_MORE_DATA");
  EXPECT_EQ(ResultCodeToStr(0x82000809u), "E_PID_0008_MODULE_COMM_ERROR");
  EXPECT_EQ(ResultCodeToStr(0x8200090Au), "E_PID0009_UNKNOWN_CMD");
  EXPECT_EQ(ResultCodeToStr(0x82000A02u), "E_PID_000ATOKEN_UNKNOWN_TYPE");
  EXPECT_EQ(ResultCodeToStr(0x02000C00u), "S_PID000C_RESULT");
  EXPECT_EQ(ResultCodeToStr(0x82007201u), "E_PID0072_INVALID_COMMAND");
}

// ---- Enciphered variants ---------------------------------------------------------------------

const Bytes kKey = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

// AES-128-ECB through nettle, padded with 0xEE.
Bytes Ecb(Bytes data, bool encrypt) {
  aes128_ctx ctx;
  if (encrypt)
    aes128_set_encrypt_key(&ctx, kKey.data());
  else
    aes128_set_decrypt_key(&ctx, kKey.data());
  while (data.size() % 16) data.push_back(0xEE);
  if (encrypt)
    aes128_encrypt(&ctx, data.size(), data.data(), data.data());
  else
    aes128_decrypt(&ctx, data.size(), data.data(), data.data());
  return data;
}

struct TCryptCase {
  const char* name;
  uint16_t plain;
  uint16_t crypted;
  std::function<std::unique_ptr<TKvCustomMessage>()> make;
  Bytes reply;
  int32_t result;
};
void PrintTo(const TCryptCase& c, std::ostream* os) { *os << c.name; }
class Enciphered : public ::testing::TestWithParam<TCryptCase> {};

std::vector<TCryptCase> CryptCases() {
  std::vector<TCryptCase> c;
  c.push_back({"Records", 0x0007, 0x0017,
               [] {
                 auto m = std::make_unique<TKvPID0007_ReadMessage>();
                 m->SetRecordType(1);
                 m->Data().WriteWord(0xBEEF);
                 return m;
               },
               {0x00, 0x0D, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEF, 0xBE, 0x00, 0x01, 0x5A},
               0x02000700});
  c.push_back({"SystemControl", 0x0008, 0x0018,
               [] {
                 auto m = std::make_unique<TKvPID0008_LocateMessage>();
                 m->SetSerialNo("DEADBEEF");
                 return m;
               },
               {0x06, 0xFF, 0xFF, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0x02}, 0x02000802});
  c.push_back({"RawData", 0x0009, 0x0019,
               [] {
                 auto m = std::make_unique<TKvPID0009_ReadMessage>();
                 m->SetStartAdd(0x40);
                 m->SetDataLength(2);
                 return m;
               },
               {0x00, 0x40, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xC0, 0xDE}, 0x02000900});
  c.push_back({"Token", 0x000A, 0x001A,
               [] {
                 auto m = std::make_unique<TKvPID000A_AcquireMessage>();
                 m->SetTimeOut(300);
                 return m;
               },
               {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x83}, static_cast<int32_t>(0x82000A03u)});
  return c;
}

TEST_P(Enciphered, RoundTripsUnderTheSessionAdapter) {
  const TCryptCase& c = GetParam();
  RegisterMessageFamilies();
  TKvCryptoAdapter_AES_128_ECB adapter;
  adapter.SetKey(kKey.data(), 16);
  TPIDXXXX_Protocol_Config config;
  config.CryptoAdapter = &adapter;
  auto plain = CreatePIDProtocol(c.plain, &config);
  auto crypted = CreatePIDProtocol(c.crypted, &config);
  ASSERT_TRUE(plain && crypted);
  EXPECT_EQ(crypted->GetPID(), c.crypted);
  EXPECT_TRUE(IsEncipheredPID(c.crypted));

  TSinkScope capture;
  auto m = c.make();
  TKvMemoryStream in;
  ASSERT_EQ(plain->Prepare(&in, m.get()), platform::S_OK);
  const Bytes clear = Get(plain->WorkStream());
  ASSERT_EQ(crypted->Prepare(&in, m.get()), platform::S_OK);
  const Bytes sent = Get(crypted->WorkStream());
  ASSERT_GE(sent.size(), 18u);
  EXPECT_EQ(sent[0], adapter.EncryptionType());
  EXPECT_EQ(sent[1], (16 - clear.size() % 16) % 16);
  Bytes deciphered = Ecb(Bytes(sent.begin() + 2, sent.end()), false);
  deciphered.resize(deciphered.size() - sent[1]);
  EXPECT_EQ(Hex(deciphered), Hex(clear));

  // The answer enciphered by the device side.
  const Bytes cipher = Ecb(c.reply, true);
  Bytes packet = Cat({{adapter.EncryptionType(), static_cast<uint8_t>(cipher.size() - c.reply.size())}, cipher});
  EXPECT_EQ(stacktest::Hex(packet).size(), packet.size() * 3);
  TKvMemoryStream s;
  Put(s, packet);
  EXPECT_EQ(crypted->Process(&s, m.get()), platform::S_OK);
  EXPECT_EQ(m->ResultCode(), c.result);

  // Nothing of the clear bytes went to the debug output.
  const std::string log = capture.sink->Text();
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find(StreamToHexStr(plain->WorkStream())), std::string::npos) << log;
  TKvMemoryStream replyStream;
  Put(replyStream, c.reply);
  EXPECT_EQ(log.find(StreamToHexStr(replyStream)), std::string::npos) << log;
}

TEST_P(Enciphered, FailsClosedWithoutACipherAndStoresDecipherFailures) {
  const TCryptCase& c = GetParam();
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  auto crypted = CreatePIDProtocol(c.crypted, &config);
  auto m = c.make();
  TKvMemoryStream in;
  EXPECT_EQ(crypted->Prepare(&in, m.get()), E_CN_PACK_FAIL);
  EXPECT_EQ(crypted->WorkStream().Size(), 0);
  TKvMemoryStream s;
  Put(s, c.reply);
  EXPECT_EQ(crypted->Process(&s, m.get()), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), E_CN_UNPACK_FAIL);

  TKvCryptoAdapter_AES_128_ECB adapter;
  adapter.SetKey(kKey.data(), 16);
  config.CryptoAdapter = &adapter;
  auto keyed = CreatePIDProtocol(c.crypted, &config);
  Put(s, {static_cast<uint8_t>(adapter.EncryptionType() + 1), 0, 1, 2});
  EXPECT_EQ(keyed->Process(&s, m.get()), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(static_cast<uint32_t>(m->ResultCode()), E_CN_STACK_INVALID_COMMAND);
}

INSTANTIATE_TEST_SUITE_P(Families, Enciphered, ::testing::ValuesIn(CryptCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
