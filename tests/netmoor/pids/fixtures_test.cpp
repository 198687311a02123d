// Byte fixtures of the commands of every family, and the fields that the
// commands cannot carry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "family_helpers.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"

using namespace netmoor;
using namespace familytest;

namespace {

struct TFixture {
  const char* name;
  uint16_t pid;
  std::function<std::unique_ptr<TKvCustomMessage>()> make;
  Bytes expected;
};
void PrintTo(const TFixture& f, std::ostream* os) { *os << f.name; }

template <class T>
std::unique_ptr<T> Serial(const std::string& serial) {
  auto m = std::make_unique<T>();
  m->SetSerialNo(serial);
  return m;
}

// Serial 1A2B3C4D: mask FFFF, 00 00 00 00 1A 2B 3C 4D.
const Bytes kSerial = {0xFF, 0xFF, 0, 0, 0, 0, 0x1A, 0x2B, 0x3C, 0x4D};

std::vector<TFixture> Fixtures() {
  std::vector<TFixture> f;
  f.push_back({"TokenAcquire300", 0x000A,
               [] {
                 auto m = std::make_unique<TKvPID000A_AcquireMessage>();
                 m->SetTimeOut(300);
                 return m;
               },
               {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01}});
  f.push_back({"TokenRelease", 0x000A, [] { return std::make_unique<TKvPID000A_ReleaseMessage>(); },
               {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}});
  f.push_back({"RawRead64At10000Bus5", 0x0009,
               [] {
                 auto m = std::make_unique<TKvPID0009_ReadMessage>();
                 m->SetStartAdd(0x00010000);
                 m->SetDataLength(64);
                 m->SetFileSize(0x12345678);
                 m->SetBusAdd(5);
                 return m;
               },
               {0x00, 0x00, 0x00, 0x01, 0x00, 0x40, 0x00, 0x78, 0x56, 0x34, 0x12, 0x05, 0x00}});
  f.push_back({"RawReadDebugIsARead", 0x0009,
               [] {
                 auto m = std::make_unique<TKvPID0009_ReadDebugMessage>();
                 m->SetStartAdd(0x20);
                 m->SetDataLength(2);
                 return m;
               },
               {0x00, 0x20, 0, 0, 0, 0x02, 0x00, 0, 0, 0, 0, 0, 0}});
  f.push_back({"RawWrite", 0x0009,
               [] {
                 auto m = std::make_unique<TKvPID0009_WriteMessage>();
                 m->SetStartAdd(0x0100);
                 m->SetDataLength(7);
                 m->SetBusAdd(0x0102);
                 m->Data().WriteByte(0xAA);
                 m->Data().WriteByte(0xBB);
                 return m;
               },
               {0x01, 0x00, 0x01, 0, 0, 0x07, 0x00, 0, 0, 0, 0, 0x02, 0x01, 0xAA, 0xBB}});
  f.push_back({"BootCommand", 0x0005,
               [] {
                 auto m = std::make_unique<TKvPID0005_CommandMessage>();
                 m->SetDestination(0x0203);
                 for (uint8_t b : {0xA5, 0x01, 0x02, 0x10}) m->Data().WriteByte(b);
                 return m;
               },
               {0x03, 0x02, 0x04, 0x00, 0xA5, 0x01, 0x02, 0x10}});
  f.push_back({"BootCommandEmpty", 0x0005,
               [] {
                 auto m = std::make_unique<TKvPID0005_CommandMessage>();
                 m->SetDestination(7);
                 return m;
               },
               {0x07, 0x00, 0x00, 0x00}});
  f.push_back({"RecordsRead", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_ReadMessage>();
                 m->SetRecordType(3);
                 m->SetRecordNoStart(0x0102);
                 m->Data().WriteWord(0x0010);
                 m->Data().WriteWord(0x0011);
                 return m;
               },
               {0x00, 0x0B, 0x00, 0x03, 0x00, 0x02, 0x01, 0x10, 0x00, 0x11, 0x00}});
  f.push_back({"RecordsWrite", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_WriteMessage>();
                 m->SetRecordType(1);
                 m->SetRecordNoStart(2);
                 m->Data().WriteByte(0x55);
                 return m;
               },
               {0x01, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x55}});
  f.push_back({"RecordsCopy", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_CopyMessage>();
                 m->SetRecordType(4);
                 m->SetRecordNoStart(1);
                 m->SetDestRecordNoStart(9);
                 m->AffectedRecordMask().WriteByte(0x0F);
                 m->AffectedRecordMask().WriteByte(0xF0);
                 m->Data().WriteByte(0x77);
                 return m;
               },
               {0x02, 0x0D, 0x00, 0x04, 0x00, 0x01, 0x00, 0x09, 0x00, 0x02, 0x0F, 0xF0, 0x77}});
  f.push_back({"RecordsDefault", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_DefaultMessage>();
                 m->SetRecordType(4);
                 m->SetRecordNoStart(1);
                 m->AffectedRecordMask().WriteByte(0x01);
                 return m;
               },
               {0x03, 0x09, 0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x01}});
  f.push_back({"RecordsRegisteredModules", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_RegisteredModuleInfoMessage>();
                 m->SetRecordType(4);
                 m->Data().WriteWord(0x0021);
                 return m;
               },
               {0x04, 0x09, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0x00}});
  f.push_back({"RecordsWriteWithBlockCounter", 0x0007,
               [] {
                 auto m = std::make_unique<TKvPID0007_WriteWithBlockCounterMessage>();
                 m->SetRecordType(2);
                 m->SetBlockCounterLevel1(9);
                 m->Data().WriteByte(0x01);
                 return m;
               },
               {0x05, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01}});
  f.push_back({"ControlArea", 0x0008,
               [] {
                 auto m = Serial<TKvPID0008_AreaMessage>("1A2B3C4D");
                 m->SetSubCommand(2);
                 m->SetStartIndex(0x0102);
                 m->SetAffectedItem(0x0A0B0C0D);
                 return m;
               },
               Cat({{0x00}, kSerial, {0x02, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}})});
  f.push_back({"ControlWildcardSerial", 0x0008, [] { return Serial<TKvPID0008_SyncMemoryMessage>("1A2B####"); },
               {18, 0xF0, 0xFF, 0, 0, 0, 0, 0x1A, 0x2B, 0, 0}});
  f.push_back({"ControlEmptySerial", 0x0008, [] { return Serial<TKvPID0008_ScanModulesMessage>(""); },
               {17, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}});
  f.push_back({"ControlLongSerialKeepsLast16", 0x0008,
               [] { return Serial<TKvPID0008_ForceHangupMessage>("FF0123456789ABCDEF"); },
               {13, 0xFF, 0xFF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}});
  f.push_back({"ControlPGM", 0x0008,
               [] {
                 auto m = Serial<TKvPID0008_PGMMessage>("1A2B3C4D");
                 m->SetSubCommand(1);
                 m->SetDay(1);
                 m->SetHour(2);
                 m->SetMin(3);
                 m->SetSec(4);
                 m->SetDimValue(0x50);
                 m->SetLinkCode(0x0607);
                 return m;
               },
               Cat({{0x03}, kSerial, {0x01, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0x50, 0x07, 0x06}})});
  f.push_back({"ControlScenario", 0x0008,
               [] {
                 auto m = Serial<TKvPID0008_ScenarioMessage>("1A2B3C4D");
                 m->SetSubCommand(5);
                 m->SetHour(1);
                 m->SetLinkCode(0x0102);
                 return m;
               },
               Cat({{15}, kSerial, {0x05, 0, 1, 0, 0, 0, 0x02, 0x01}})});
  f.push_back({"ControlDTMFHiLo", 0x0008,
               [] {
                 auto m = Serial<TKvPID0008_TestDTMFHiLoMessage>("1A2B3C4D");
                 m->SetLoFreqID(3);
                 m->SetHiFreqID(4);
                 return m;
               },
               Cat({{11}, kSerial, {3, 4}})});
  f.push_back({"ControlReboot", 0x0008,
               [] {
                 auto m = Serial<TKvPID0008_RebootPanelMessage>("1A2B3C4D");
                 m->SetRestartDelay(0x0102);
                 return m;
               },
               Cat({{16}, kSerial, {0x02, 0x01}})});
  f.push_back({"ControlBroadcastLabelsDefault", 0x0008,
               [] { return Serial<TKvPID0008_BroadcastLabelsMessage>("1A2B3C4D"); }, Cat({{19}, kSerial, {0xFF}})});
  return f;
}

class CommandFixture : public ::testing::TestWithParam<TFixture> {};

TEST_P(CommandFixture, EncodesByteForByte) {
  const TFixture& f = GetParam();
  THandlerFixture h(f.pid);
  ASSERT_TRUE(h.handler);
  auto m = f.make();
  Bytes out;
  ASSERT_EQ(h.Prepare(*m, out), platform::S_OK);
  EXPECT_EQ(Hex(out), Hex(f.expected));
  EXPECT_EQ(h.handler->WorkStream().Position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Families, CommandFixture, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

// The length of every system-control command with the serial header.
TEST(SystemControl, EachCommandHasItsLength) {
  THandlerFixture h(0x0008);
  struct TCase {
    std::unique_ptr<TKvPID0008_Message> m;
    size_t length;
  };
  std::vector<TCase> cases;
  auto add = [&](std::unique_ptr<TKvPID0008_Message> m, size_t n) { cases.push_back({std::move(m), n}); };
  add(std::make_unique<TKvPID0008_AreaMessage>(), 18);
  add(std::make_unique<TKvPID0008_ZoneMessage>(), 18);
  add(std::make_unique<TKvPID0008_DoorMessage>(), 22);
  add(std::make_unique<TKvPID0008_PGMMessage>(), 25);
  add(std::make_unique<TKvPID0008_AuxMessage>(), 22);
  add(std::make_unique<TKvPID0008_LCDMessage>(), 50);
  add(std::make_unique<TKvPID0008_LocateMessage>(), 12);
  add(std::make_unique<TKvPID0008_BeepMessage>(), 18);
  add(std::make_unique<TKvPID0008_ModuleMessage>(), 12);
  add(std::make_unique<TKvPID0008_TestReportCodeMessage>(), 11);
  add(std::make_unique<TKvPID0008_InstallerTestMessage>(), 12);
  add(std::make_unique<TKvPID0008_TestDTMFHiLoMessage>(), 13);
  add(std::make_unique<TKvPID0008_TestDTMFUniqueMessage>(), 12);
  add(std::make_unique<TKvPID0008_ForceHangupMessage>(), 11);
  add(std::make_unique<TKvPID0008_ForceAnswerMessage>(), 11);
  add(std::make_unique<TKvPID0008_ScenarioMessage>(), 19);
  add(std::make_unique<TKvPID0008_RebootPanelMessage>(), 13);
  add(std::make_unique<TKvPID0008_ScanModulesMessage>(), 11);
  add(std::make_unique<TKvPID0008_SyncMemoryMessage>(), 11);
  add(std::make_unique<TKvPID0008_BroadcastLabelsMessage>(), 12);
  add(std::make_unique<TKvPID0008_ForceReceiverRegisterMessage>(), 12);
  int command = 0;
  for (TCase& c : cases) {
    Bytes out;
    ASSERT_EQ(h.Prepare(*c.m, out), platform::S_OK) << c.m->ClassName();
    EXPECT_EQ(out.size(), c.length) << c.m->ClassName();
    EXPECT_EQ(out[0], c.m->Command());
    ++command;
  }
  EXPECT_EQ(command, 21);
}

TEST(SystemControl, LCDTextFillsA32ByteField) {
  THandlerFixture h(0x0008);
  TKvPID0008_LCDMessage m;
  m.SetLCDMessage("HELLO");
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  const Bytes field(out.begin() + 18, out.end());
  ASSERT_EQ(field.size(), 32u);
  EXPECT_EQ(Bytes(field.begin(), field.begin() + 6), (Bytes{'H', 'E', 'L', 'L', 'O', 0}));
  EXPECT_EQ(field.back(), 0);
  m.SetLCDMessage(std::string(40, 'x'));
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(out.size(), 50u);
}

TEST(SystemControl, SerialWithOtherCharactersIsRefused) {
  THandlerFixture h(0x0008);
  TKvPID0008_BeepMessage m;
  m.SetSerialNo("12G4");
  Bytes out;
  EXPECT_EQ(h.Prepare(m, out), E_CN_INVALID_PROPERTY);
  EXPECT_TRUE(out.empty());
}

TEST(SystemControl, NewMessagesHaveTheFamilyDefaults) {
  RegisterMessageFamilies();
  for (const char* name : {"TKvPID0008_TestDTMFUniqueMessage", "TKvPID0008_AreaMessage"}) {
    auto o = CreateRegisteredObject(name);
    auto* m = dynamic_cast<TKvPID0008_Message*>(o.get());
    ASSERT_TRUE(m) << name;
    EXPECT_EQ(m->MaskChar(), '#');
    EXPECT_EQ(m->Errors().Size(), 0);
    EXPECT_NE(m->MsgNumber(), 0u);
    EXPECT_FALSE(m->GUIDStr().empty());
  }
  TKvPID0008_BroadcastLabelsMessage labels;
  EXPECT_EQ(labels.LabelType(), 255);
}

TEST(Records, MaskOver255AndCommandsOver65535AreRefused) {
  THandlerFixture h(0x0007);
  TKvPID0007_CopyMessage copy;
  copy.AffectedRecordMask().SetSize(255);
  Bytes out;
  ASSERT_EQ(h.Prepare(copy, out), platform::S_OK);
  EXPECT_EQ(out[9], 255);
  EXPECT_EQ(PeekWord(out.data() + 1), 10 + 255);
  copy.AffectedRecordMask().SetSize(300);
  EXPECT_EQ(h.Prepare(copy, out), E_CN_INVALID_PROPERTY);
  EXPECT_TRUE(out.empty());

  TKvPID0007_WriteMessage write;
  write.Data().SetSize(0xFFFF - 7);
  ASSERT_EQ(h.Prepare(write, out), platform::S_OK);
  EXPECT_EQ(PeekWord(out.data() + 1), 0xFFFF);
  write.Data().SetSize(0xFFFF - 6);
  EXPECT_EQ(h.Prepare(write, out), E_CN_INVALID_PROPERTY);
}

TEST(Records, ReadPreparingSetsTheCounters) {
  THandlerFixture h(0x0007);
  TKvPID0007_ZoneStatusMessage m;
  for (uint16_t id : {1, 2, 3}) m.Data().WriteWord(id);
  m.CurrentFGIDIndex = 2;
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(m.FGIDCount, 3);
  EXPECT_EQ(m.CurrentFGIDIndex, 0);
}

TEST(Handlers, RefuseOtherClassesAndMissingArguments) {
  struct TCase {
    uint16_t pid;
    uint32_t otherClass;
  };
  for (TCase c : {TCase{0x0005, E_CN_STACK_INVALID_COMMAND}, TCase{0x0007, E_CN_STACK_INVALID_COMMAND},
                  TCase{0x0008, E_CN_STACK_INVALID_COMMAND}, TCase{0x0009, E_CN_STACK_INVALID_COMMAND},
                  TCase{0x000A, E_CN_STACK_INVALID_COMMAND}}) {
    THandlerFixture h(c.pid);
    ASSERT_TRUE(h.handler) << c.pid;
    TKvConfigMessage other;
    TKvMemoryStream in;
    EXPECT_EQ(h.handler->Prepare(&in, &other), c.otherClass) << c.pid;
    EXPECT_EQ(h.handler->Prepare(nullptr, &other), E_CN_PACK_FAIL) << c.pid;
    EXPECT_EQ(h.handler->Prepare(&in, nullptr), E_CN_PACK_FAIL) << c.pid;
    EXPECT_EQ(h.handler->Process(nullptr, &other), E_CN_UNPACK_FAIL) << c.pid;
  }
  THandlerFixture raw(0x0009);
  TKvPID0009_BroadcastMessage broadcast;
  Bytes out;
  EXPECT_EQ(raw.Prepare(broadcast, out), E_CN_PACK_FAIL);
}

TEST(RawData, WriteSetsDataSizeWhateverDataLengthHolds) {
  THandlerFixture h(0x0009);
  TKvPID0009_WriteMessage m;
  m.SetDataLength(3);
  m.Data().SetSize(100);
  Bytes out;
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(m.DataSize(), 100u);
  EXPECT_EQ(out.size(), 113u);
  EXPECT_EQ(PeekWord(out.data() + 5), 3);
  EXPECT_EQ(m.Data().Position(), 0);
}

TEST(BootLoader, FramesOver65535BytesAreRefused) {
  THandlerFixture h(0x0005);
  TKvPID0005_CommandMessage m;
  m.Data().SetSize(0x10000);
  Bytes out;
  EXPECT_EQ(h.Prepare(m, out), E_CN_INVALID_PROPERTY);
  m.Data().SetSize(0xFFFF);
  ASSERT_EQ(h.Prepare(m, out), platform::S_OK);
  EXPECT_EQ(PeekWord(out.data() + 2), 0xFFFF);
}

TEST(BootLoader, DescriptionNamesTheDeviceCommand) {
  TKvPID0005_CommandMessage m;
  for (uint8_t b : {0xA5, 0x01, 0x02}) m.Data().WriteByte(b);
  EXPECT_EQ(m.GetDescription().find("CMD-A5"), std::string::npos);
  m.Data().WriteByte(0x3C);
  EXPECT_NE(m.GetDescription().find(", CMD-A5: 3C"), std::string::npos);
}

}  // namespace
