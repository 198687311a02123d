// PID 00A5 boot loader of the newer devices: the two entry packets byte for
// byte, the serial-number bytes, the answers with their checksum and length
// checks, and the message vocabulary.
#include <gtest/gtest.h>

#include <string>

#include "family_helpers.h"
#include "netmoor/pids/pid00a5.h"

namespace netmoor {
namespace {

using familytest::Bytes;
using familytest::Cat;

uint8_t Sum(const Bytes& b) {
  uint8_t s = 0;
  for (uint8_t x : b) s = static_cast<uint8_t>(s + x);
  return s;
}
Bytes WithSum(Bytes b) {
  b.push_back(Sum(b));
  return b;
}

struct TBoot {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPIDXXXX_Protocol> handler;
  TBoot() {
    RegisterMessageFamilies();
    handler = CreatePIDProtocol(0x00A5, &config);
  }
  uint32_t Prepare(TKvCustomMessage& m, Bytes& out) {
    TKvMemoryStream s;
    s.WriteByte(0xEE);
    const uint32_t r = handler->Prepare(&s, &m);
    out = familytest::Get(s);
    return r;
  }
  uint32_t Process(const Bytes& answer, TKvCustomMessage* m) {
    TKvMemoryStream s;
    familytest::Put(s, answer);
    return handler->Process(&s, m);
  }
};

void Identity(TKvPID00A5_EnterProgrammingMessage& m) {
  m.SetSerialNumber("1A2B");
  m.SetFamilyID(0x11);
  m.SetProductID(0x22);
  m.SetProcessorID(0x33);
  m.SetChecksumID(0x44);
  m.SetBinType(0x55);
  m.SetProcessorSelection(0x66);
  m.SetTimeoutBeforeCpuReset(0x77);
  m.SetEncryptionType(0x02);
}

TEST(BootLoader, BootUpdateRequestWithAFiveCharacterName) {
  TBoot h;
  TKvPID00A5_RequestBootUpdateMessage m;
  Identity(m);
  m.SetFileName("boot1");
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  ASSERT_EQ(out.size(), 24u);
  EXPECT_EQ(out[1], 24);
  EXPECT_EQ(out, WithSum(Cat({{0xA5, 24, 0x00, 0x30, 0x1A, 0x2B, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                               0x77, 0x02, 0x01, 5},
                              {'b', 'o', 'o', 't', '1'}})));
}

TEST(BootLoader, EnterProgrammingIsSeventeenBytesInTheStreamGiven) {
  TBoot h;
  TKvPID00A5_EnterProgrammingMessage m;
  Identity(m);
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(out, WithSum({0xA5, 0x11, 0x00, 0x30, 0x1A, 0x2B, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x02}));
}

TEST(BootLoader, SerialNumberBytes) {
  struct TCase {
    std::string serial;
    bool strict;
    Bytes expected;
  } const cases[] = {
      {"1A2B", true, {0x1A, 0x2B, 0x00, 0x00}},
      {"12345678", true, {0x12, 0x34, 0x56, 0x78}},
      {"abcdef0", true, {0xAB, 0xCD, 0xEF, 0x00}},
      {"7", false, {0x70, 0x00, 0x00, 0x00}},
      {"", true, {0, 0, 0, 0}},
      {"123456789", true, {0, 0, 0, 0}},  // 9 or more characters: zeros
      {"1G", false, {0x10, 0x00, 0x00, 0x00}},  // not a digit: 0
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.serial);
    uint8_t out[4];
    PID00A5SerialBytes(c.serial, c.strict, out);
    EXPECT_EQ(Bytes(out, out + 4), c.expected);
  }
  uint8_t out[4];
  EXPECT_THROW(PID00A5SerialBytes("1G", true, out), platform::EConvertError);
}

TEST(BootLoader, BadSerialOrOverlongNameIsRefusedUnsent) {
  TBoot h;
  Bytes out;
  TKvPID00A5_EnterProgrammingMessage enter;
  enter.SetSerialNumber("XYZ");
  EXPECT_EQ(h.Prepare(enter, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  // The boot update counts a bad digit as 0.
  TKvPID00A5_RequestBootUpdateMessage boot;
  boot.SetSerialNumber("XYZ");
  ASSERT_EQ(h.Prepare(boot, out), platform::S_OK);
  EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 8), (Bytes{0, 0, 0, 0}));
  boot.SetFileName(std::string(kPID00A5MaxFileName, 'f'));
  ASSERT_EQ(h.Prepare(boot, out), platform::S_OK);
  EXPECT_EQ(out.size(), 19u + kPID00A5MaxFileName);
  EXPECT_EQ(out[1], 0xFF);
  boot.SetFileName(std::string(kPID00A5MaxFileName + 1, 'f'));
  EXPECT_EQ(h.Prepare(boot, out), E_CN_PACK_FAIL);
  EXPECT_TRUE(out.empty());
  TKvPID00A5_KeepAliveMessage other;
  EXPECT_EQ(h.Prepare(other, out), E_CN_STACK_INVALID_COMMAND);
  TKvMemoryStream s;
  EXPECT_EQ(h.handler->Prepare(nullptr, &boot), E_CN_PACK_FAIL);
  EXPECT_EQ(h.handler->Prepare(&s, nullptr), E_CN_PACK_FAIL);
}

// An answer (its start byte left off): 0xA5, length, 0x34, result, baud,
// buffer code, family .. checksum identity, erase and write times,
// encryption, boot version, [boot-update baud], checksum.
Bytes Answer(bool boot, uint8_t bufferCode = 0x3F) {
  Bytes p = {0xA5, static_cast<uint8_t>(boot ? 19 : 18), 0x00, 0x34, 0x00, 0x07, bufferCode, 0x11, 0x22, 0x33, 0x44,
             0x0A, 0x0B, 0x02, 3, 4, 5};
  if (boot) p.push_back(0x09);
  p = WithSum(p);
  return Bytes(p.begin() + 1, p.end());
}

TEST(BootLoader, AnswersFillTheMessage) {
  TBoot h;
  TKvPID00A5_EnterProgrammingMessage enter;
  ASSERT_EQ(h.Process(Answer(false), &enter), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(enter.ResultCode()), S_PID00A5_OK);
  EXPECT_EQ(enter.AnswerResult(), 0);
  EXPECT_EQ(enter.MaxBaudRate(), 7);
  EXPECT_EQ(enter.BufferSize(), 1024);  // code 0x3F
  EXPECT_EQ(enter.FamilyID(), 0x11);
  EXPECT_EQ(enter.ChecksumID(), 0x44);
  EXPECT_EQ(enter.FlashEraseTime(), 0x0A);
  EXPECT_EQ(enter.FlashWriteTime(), 0x0B);
  EXPECT_EQ(enter.EncryptionType(), 2);
  EXPECT_EQ(enter.BootloaderVersion(), 3);
  EXPECT_EQ(enter.BootloaderBuild(), 5);

  TKvPID00A5_RequestBootUpdateMessage boot;
  ASSERT_EQ(h.Process(Answer(true, 0), &boot), platform::S_OK);
  EXPECT_EQ(boot.BufferSize(), 16);
  EXPECT_EQ(boot.BootLoaderBaudRateConnection(), 9);
  // With its start byte, or the stack's PID byte too, the answer reads the same.
  TKvPID00A5_RequestBootUpdateMessage again;
  ASSERT_EQ(h.Process(Cat({{0xA5}, Answer(true)}), &again), platform::S_OK);
  EXPECT_EQ(again.BootLoaderBaudRateConnection(), 9);
  ASSERT_EQ(h.Process(Cat({{0xA5, 0xA5}, Answer(true)}), &again), platform::S_OK);
}

TEST(BootLoader, AnswerFaults) {
  TBoot h;
  TKvPID00A5_EnterProgrammingMessage m;
  // Checksum off by one: its code in the message; the packet is dropped.
  Bytes bad = Answer(false);
  bad.back() = static_cast<uint8_t>(bad.back() + 1);
  EXPECT_EQ(h.Process(bad, &m), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_PID00A5_ERROR_CHECKSUM);
  EXPECT_EQ(m.GetResultCodeText(m.ResultCode()), "E_PID00A5_ERROR_CHECKSUM");
  // Its retry goes out as the first send did.
  Bytes again;
  EXPECT_EQ(h.Prepare(m, again), platform::S_OK);
  EXPECT_EQ(again.size(), 17u);
  EXPECT_EQ(m.ResultCode(), 0);
  // The enter-programming answer is too short for a boot update.
  TKvPID00A5_RequestBootUpdateMessage boot;
  EXPECT_EQ(h.Process(Answer(false), &boot), E_CN_STACK_INVALID_LENGTH);
  // A length field outside the answer.
  for (uint8_t length : {0, 1, 17, 40}) {
    SCOPED_TRACE(static_cast<int>(length));
    Bytes a = Answer(false);
    a[0] = length;
    TKvPID00A5_EnterProgrammingMessage n;
    EXPECT_EQ(h.Process(a, &n), E_CN_STACK_INVALID_LENGTH);
    EXPECT_EQ(static_cast<uint32_t>(n.ResultCode()), E_PID00A5_INVALID_LENGTH);
  }
  // Not an answer, another class, too few bytes.
  Bytes wrong = Answer(false);
  wrong[2] = 0x30;
  EXPECT_EQ(h.Process(wrong, &m), E_CN_STACK_INVALID_COMMAND);
  TKvPID00A5_KeepAliveMessage other;
  EXPECT_EQ(h.Process(Answer(false), &other), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(h.Process({0x12, 0x00}, &m), E_CN_UNPACK_FAIL);
  EXPECT_EQ(h.Process({0xA5, 0xA5, 0x34}, &m), E_CN_STACK_INVALID_LENGTH);
  EXPECT_EQ(h.handler->Process(nullptr, &m), E_CN_UNPACK_FAIL);
}

TEST(BootLoader, MessageVocabulary) {
  RegisterMessageFamilies();
  struct TCase {
    const char* name;
    uint8_t command;
  } const cases[] = {
      {"TKvPID00A5_KeepAliveMessage", 0x00},
      {"TKvPID00A5_UnlockParallelProgrammingMessage", 0x01},
      {"TKvPID00A5_WriteCmdMessage", 0x11},
      {"TKvPID00A5_BusQueryLocalBusMessage", 0x20},
      {"TKvPID00A5_EnterProgrammingMessage", 0x30},
      {"TKvPID00A5_RequestBootUpdateMessage", 0x30},
      {"TKvPID00A5_WriteBroadcastCmdMessage", 0x31},
      {"TKvPID00A5_ValidateProgrammingMessage", 0x32},
      {"TKvPID00A5_ExitBootloaderMessage", 0x33},
      {"TKvPID00A5_ExitBootloaderFromPanelMessage", 0x35},
      {"TKvPID00A5_GetStatusOfFlashEraseMessage", 0x36},
      {"TKvPID00A5_SetBaudRateMessage", 0x40},
      {"TKvPID00A5_BootloaderIPRequestInfoMessage", 0x50},
      {"TKvPID00A5_FPGAEnterProgrammingMessage", 0x30},
      {"TKvPID00A5_FPGAInitializeMessage", 0x61},
      {"TKvPID00A5_FPGAAuthenticateMessage", 0x62},
      {"TKvPID00A5_FPGAEraseMessage", 0x62},
      {"TKvPID00A5_FPGAProgramMessage", 0x65},
      {"TKvPID00A5_FPGAVerifyMessage", 0x66},
      {"TKvPID00A5_FPGALockMessage", 0x67},
      {"TKvPID00A5_FPGAExitProgrammingMessage", 0x68},
      {"TKvPID00A5_FPGAProcessValidationMessage", 0x69},
      {"TKvPID00A5_StatisticMessage", 0xA0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TKvPersistent> o = CreateRegisteredObject(c.name);
    auto* m = dynamic_cast<TKvPID00A5_Message*>(o.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Command(), c.command);
    EXPECT_TRUE(IsMessageOfPIDFamily(m, 0x00A5));
  }
  EXPECT_EQ(ResultCodeToStr(E_PID00A5_INVALID_DESTINATION), "E_PID00A5_INVALID_DESTINATION");
}

TEST(BootLoader, CopiesKeepTheirOwnBytesAndValues) {
  TKvPID00A5_WriteCmdMessage w;
  w.SetPageNumber(12);
  w.Data().WriteBuffer("\x01\x02\x03", 3);
  TKvPID00A5_WriteCmdMessage c;
  c.Assign(w);
  EXPECT_EQ(c.PageNumber(), 12);
  ASSERT_EQ(c.Data().Size(), 3);
  EXPECT_NE(c.Data().Memory(), w.Data().Memory());
  EXPECT_EQ(c.Data().Memory()[2], 3);

  TKvPID00A5_ValidateProgrammingMessage v;
  v.SetGlobalCRC(0xBEEF);
  v.SetSerialNumber("AB");
  TKvPID00A5_ValidateProgrammingMessage vc;
  vc.Assign(v);
  EXPECT_EQ(vc.GlobalCRC(), 0xBEEF);
  EXPECT_EQ(vc.SerialNumber(), "AB");

  TKvPID00A5_RequestBootUpdateMessage b;
  b.SetFileName("f");
  b.SetFamilyID(9);
  b.SetIPPacketDestination(2);
  TKvPID00A5_RequestBootUpdateMessage bc;
  bc.Assign(b);
  EXPECT_EQ(bc.FileName(), "f");
  EXPECT_EQ(bc.FamilyID(), 9);
  EXPECT_EQ(bc.IPPacketDestination(), 2);
  // Streamed across the boundary and back.
  RegisterMessageFamilies();
  platform::TMemoryStream s;
  ASSERT_EQ(MessageToStream(&b, &s), platform::S_OK);
  std::unique_ptr<TKvCustomMessage> back;
  ASSERT_EQ(MessageFromStream(back, &s), platform::S_OK);
  auto* r = dynamic_cast<TKvPID00A5_RequestBootUpdateMessage*>(back.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->FileName(), "f");
  EXPECT_EQ(r->FamilyID(), 9);
}

}  // namespace
}  // namespace netmoor
