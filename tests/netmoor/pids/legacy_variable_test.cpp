// The variable-length legacy panel handler driven directly: every command's
// bytes, the refusals, and the answers the legacy panel simulator gives in
// its variable form (split, joined, with live events in front, damaged,
// belonging to another request), over a direct line and over a modem.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/handler_rig.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_variable.h"
#include "netmoor/stack/nk730.h"
#include "netmoor/stack/stack_types.h"
#include "platform/hresult.h"
#include "sim/legacy_panel.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Get;
using familytest::Put;

namespace {

Bytes Sum(Bytes b) {
  b.push_back(PID0004Sum8(b.data(), static_cast<int64_t>(b.size())));
  return b;
}
Bytes Crc(Bytes b) {
  b.push_back(PID0004Crc8(b.data(), static_cast<int64_t>(b.size())));
  return b;
}

struct TVariable {
  TPIDXXXX_Protocol_Config config;
  TPID0004_PravikVariable h{&config};
  sim::TLegacyPanel panel;
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  int disconnects = 0;

  explicit TVariable(bool modem = false) {
    RegisterMessageFamilies();
    h.SetOverModem(modem);
    panel.OverModem = modem;
    panel.Variable = true;
    h.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { queued.push_back(std::move(o)); };
    h.OnDisconnect = [this](TPIDXXXX_Protocol&, int32_t) { ++disconnects; };
    h.Initialize();
  }
  uint32_t Prepare(TKvCustomMessage& m) { return handlertest::PrepareOn(h, m); }
  Bytes Sent() { return Get(h.WorkStream()); }
  uint32_t Feed(const Bytes& bytes, TKvCustomMessage* m) { return handlertest::ProcessOn(h, bytes, m); }
  // What the panel answers to the command prepared last.
  Bytes Answer() { return panel.Feed(Sent()); }
  template <class M>
  std::vector<M*> Queued() {
    std::vector<M*> out;
    for (auto& o : queued)
      if (auto* m = dynamic_cast<M*>(o.get())) out.push_back(m);
    return out;
  }
};

struct TCommandCase {
  const char* name;
  std::function<std::unique_ptr<TKvCustomMessage>()> make;
  Bytes bytes;  // without the checksum
  int32_t awaited;
  int32_t command;
  uint32_t result;
};

template <class M>
std::unique_ptr<TKvCustomMessage> With(std::function<void(M&)> set, const Bytes& data = {}) {
  auto m = std::make_unique<M>();
  set(*m);
  if (auto* s = dynamic_cast<TKvStreamMessage*>(m.get())) Put(s->Data(), data);
  return m;
}

std::vector<TCommandCase> CommandCases() {
  return {
      {"SetPanelTime", [] { return With<TKvPID0004_SetPanelTimeMessage>([](auto& m) {
         m.SetYear(2016); m.SetMonth(3); m.SetDay(4); m.SetHour(5); m.SetMinute(6); }); },
       {0x30, 13, 0, 0, 0, 0, 20, 16, 3, 4, 5, 6}, 7, 0x30, 0},
      {"SetPanelUnixTime", [] { return With<TKvPID0004_SetPanelUnixTimeMessage>([](auto& m) {
         m.SetYear(2016); m.SetMonth(3); m.SetDay(4); m.SetHour(5); m.SetMinute(6); m.SetUnixTime(0x01020304); }); },
       {0x30, 17, 0, 0, 0, 0, 20, 16, 3, 4, 5, 6, 1, 2, 3, 4}, 7, 0x30, 0},
      // Areas 1, 3 and 4 of five: nibbles high for even entries, low for odd; the odd fifth has no byte.
      {"HalvardArea", [] { return With<TKvPID0004_HALVARDAreaControlMessage>([](auto& m) { m.SetCommand(3); },
                                                                              {1, 0, 1, 1, 1}); },
       {0x40, 9, 0, 0, 0, 0, 0x30, 0x33}, 7, 0x40, S_PID0004_OK},
      {"HalvardDoor", [] { return With<TKvPID0004_HALVARDDoorControlMessage>([](auto& m) {
         m.SetCommand(1); m.SetUnlockTime(0x0102); }, {5, 6}); },
       {0x40, 14, 2, 0, 0, 0, 5, 6, 0, 0, 1, 0x02, 0x01}, 7, 0x40, S_PID0004_OK},
      {"NKR", [] { return With<TKvPID0004_NKRControlMessage>([](auto& m) { m.SetCommand(1); m.SetNKRNo(2); m.SetModuleNo(3); }); },
       {0x40, 15, 1, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0}, 7, 0x40, S_PID0004_OK},
      {"RestartPanel", [] { return std::make_unique<TKvPID0004_RestartPanelControlMessage>(); },
       {0x40, 15, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 7, 0x40, S_PID0004_OK},
      // A 16-byte read asks for 32 and awaits 39; the address is inside its 64 KB chunk.
      {"ReadCP", [] { return With<TKvPID0004_ReadCPProgrammingMessage>([](auto& m) {
         m.SetBlockSize(16); m.SetBlockStart(0x10120); m.SetEEProm64KChunk(1); }); },
       {0x50, 8, 1, 0, 0x01, 0x20, 32}, 39, 0x50, S_PID0004_OK},
      {"ReadCPFixedIgnored", [] { return With<TKvPID0004_ReadCPProgrammingMessage>([](auto& m) {
         m.SetBlockSize(16); m.SetBlockStart(0x0040); m.SetIgnoreFixedResultLength(true); }); },
       {0x50, 8, 0, 0, 0x00, 0x40, 16}, 23, 0x50, S_PID0004_OK},
      {"ReadModuleShifted", [] { return With<TKvPID0004_ReadModuleProgrammingMessage>([](auto& m) {
         m.SetAddressShiftValue(1); m.SetBlockStart(0x1230); m.SetBusAddress(5); m.SetBlockSize(16); }); },
       {0x51, 8, 0, 5, 0x01, 0x23, 16}, 39, 0x50, S_PID0004_OK},
      {"ReadModuleHighPage", [] { return With<TKvPID0004_ReadModuleProgrammingMessage>([](auto& m) {
         m.SetBlockStart(0x21230); m.SetBusAddress(5); m.SetBlockSize(40); }); },
       {0x50, 8, 2, 5, 0x12, 0x30, 40}, 47, 0x50, S_PID0004_OK},
      {"Monitoring", [] { return With<TKvPID0004_MonitoringMessage>([](auto& m) { m.SetBlockNo(3); }); },
       {0x50, 8, 0x80, 0, 0, 3, 0x40}, 71, 0x50, S_PID0004_OK},
      {"WriteCP", [] { return With<TKvPID0004_WriteCPProgrammingMessage>([](auto& m) { m.SetBlockStart(0x0120); }, {1, 2, 3}); },
       {0x60, 10, 0, 0, 0x01, 0x20, 1, 2, 3}, 7, 0x60, S_PID0004_OK},
      {"Terminate", [] { return std::make_unique<TKvPID0004_TerminateConnectionMessage>(); },
       {0x70, 7, 5, 0, 0, 0}, 4, 0x70, S_PID0004_OK},
      {"SaveAllEventPointers", [] { return With<TKvPID0004_SaveEventPointerMessage>([](auto& m) {
         m.SetNextEventNo(0x0102); m.SetNextAccessEventNo(0x0304); m.SetSaveAllEventPointers(true); }); },
       {0x80, 9, 0, 0, 1, 2, 3, 4}, 9, 0x80, S_PID0004_OK},
      {"SaveEventPointer", [] { return With<TKvPID0004_SaveEventPointerMessage>([](auto& m) { m.SetNextEventNo(0x0102); }); },
       {0x80, 7, 0, 0, 1, 2}, 7, 0x80, S_PID0004_OK},
      {"UserProgramming", [] { return With<TKvPID0004_UserProgrammingMessage>([](auto& m) {
         m.SetCount(2); m.SetStartAt(0x0105); }, {9, 8}); },
       {0x90, 9, 0, 2, 1, 5, 9, 8}, 9, 0x90, S_PID0004_OK},
      {"WriteSingleModule", [] { return With<TKvPID0004_WriteSingleModuleProgrammingMessage>([](auto& m) {
         m.SetBlockStart(0x10020); m.SetBusAddress(4); m.SetAddressShiftValue(1); }, {7}); },
       {0xA0, 8, 1, 4, 0x00, 0x02, 7}, 7, 0xA0, S_PID0004_OK},
      {"WriteModuleFamily", [] { return With<TKvPID0004_WriteModuleFamilyProgrammingMessage>([](auto& m) {
         m.SetBlockStart(0x0040); m.SetFamily(9); }, {1}); },
       {0xA8, 8, 0, 9, 0x00, 0x40, 1}, 7, 0xA0, S_PID0004_OK},
      {"SingleLCD", [] { return With<TKvPID0004_SingleLCDDisplayMsgMessage>([](auto& m) {
         m.SetDisplayKind(2); m.SetBusAddress(3); m.SetMaxAreas(2); m.SetArea(0, 1); m.SetArea(1, 3); }, {'H', 'i'}); },
       {0xA2, 9, 0, 3, 0x0A, 0, 'H', 'i'}, 6, 0xA0, S_PID0004_OK},
      {"FamilyLCD", [] { return With<TKvPID0004_LCDFamilyDisplayMsgMessage>([](auto& m) { m.SetFamily(6); }, {'A'}); },
       {0xA9, 8, 0, 6, 0, 0, 'A'}, 6, 0xA0, S_PID0004_OK},
      {"AllPGMsSingleModule", [] { return With<TKvPID0004_Control_AllPGMsSingleModuleMessage>([](auto& m) {
         m.SetBusAddress(6); }, {1, 0}); },
       {0xA4, 9, 0, 6, 0, 0, 1, 0}, 7, 0xA0, S_PID0004_OK},
      {"BusAction", [] { return With<TKvPID0004_BusActionMessage>([](auto& m) { m.SetDestination(7); m.SetBusAction(0x85); }); },
       {0xA5, 8, 0, 7, 0, 0, 0x85}, 0, 0xA0, S_PID0004_OK},
      {"GLCDLocate", [] { return With<TKvPID0004_GLCDLocateMessage>([](auto& m) { m.SetDestination(2); }); },
       {0xA6, 5, 0, 2}, 4, 0xA0, S_PID0004_OK},
      {"BitMap", [] { return With<TKvPID0004_BitMapTransferMessage>([](auto& m) {
         m.SetDestination(1); m.SetStartAt(0x1230); m.SetCount(0x0102); }); },
       {0xA7, 9, 0, 1, 0x23, 0x01, 0x02, 0x01}, 9, 0xA0, S_PID0004_OK},
      {"Labels", [] { return With<TKvPID0004_BroadcastLabelsMessage>([](auto& m) {
         m.SetArea(2); m.SetEEProm64KChunk(0x10); m.SetLabelType(1); m.SetLabelId(0x0203); }, {0x41}); },
       {0xB2, 8, 0, 2, 2, 3, 0x41}, 7, 0xB0, S_PID0004_OK},
      {"RecordUpload", [] { return With<TKvPID0004_RecordTransferMessage>([](auto& m) {
         m.SetAction(3); m.SetRecordType(5); m.SetRecordNo(1); m.SetRecordCount(2); }); },
       {0xC8, 0, 11, 3, 0, 5, 0, 1, 0, 2}, 71, 0xC0, S_PID0004_OK},
      {"RecordDownload", [] { return With<TKvPID0004_RecordTransferMessage>([](auto& m) {
         m.SetAction(4); m.SetRecordType(1); m.SetRecordCount(1); }, {1, 2, 3, 4, 5, 6, 7, 8}); },
       {0xC8, 0, 19, 4, 0, 1, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, 11, 0xC0, S_PID0004_OK},
      {"FirmwareUpgrade", [] { return With<TKvPID0004_RequestToStartFirmwareUpgradeMessage>([](auto& m) {
         m.SetOption(1); m.SetProductID(0x21); m.SetURL("ab"); }); },
       {0xC8, 0, 9, 5, 1, 0x21, 'a', 'b'}, 6, 0xC0, S_PID0004_OK},
      {"CancelFirmwareUpgrade", [] { return std::make_unique<TKvPID0004_CancelFirmwareUpgradeMessage>(); },
       {0xC8, 0, 5, 6}, 5, 0xC0, S_PID0004_OK},
      {"MultipleZones", [] { return With<TKvPID0004_Control_MultipleZones_Message>([](auto& m) {
         m.SetAction(2); m.SetClearState(true); }, {1}); },
       {0xD0, 8, 2, 0, 0, 0, 1}, 7, 0xD0, S_PID0004_OK},
      {"BufferedEvents", [] { return With<TKvPID0004_BufferedEventsMessage>([](auto& m) {
         m.SetEventQualifier(1); m.SetStartAt(0x0010); m.SetCount(4); }); },
       {0xE0, 8, 0, 1, 0x00, 0x10, 4}, 71, 0xE0, S_PID0004_OK},
  };
}

class VariableCommand : public ::testing::TestWithParam<TCommandCase> {};

}  // namespace

TEST_P(VariableCommand, BytesAndAwaitedAnswer) {
  const TCommandCase& c = GetParam();
  TVariable t;
  auto m = c.make();
  EXPECT_EQ(t.Prepare(*m), c.result);
  EXPECT_EQ(t.Sent(), Sum(c.bytes));
  EXPECT_EQ(t.h.LastExpectedLength(), c.awaited);
  EXPECT_EQ(t.h.LastExpectedCommand(), c.command);
  EXPECT_EQ(m->IPPacketTimeout(), 2000);

  // Over a modem the same command ends in its CRC-8.
  TVariable modem(true);
  auto again = c.make();
  EXPECT_EQ(modem.Prepare(*again), c.result);
  EXPECT_EQ(modem.Sent(), Crc(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(All, VariableCommand, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariableCommand, Refusals) {
  TVariable t;
  TKvPID0004_WriteCPProgrammingMessage big;
  big.SetBlockStart(0x0100);
  Put(big.Data(), Bytes(65, 1));
  EXPECT_EQ(t.Prepare(big), E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE);
  TKvPID0004_WriteCPProgrammingMessage low;
  low.SetBlockStart(8);
  EXPECT_EQ(t.Prepare(low), E_PID0004_ERROR_WRITEPROTECTED);
  TKvPID0004_WriteSingleModuleProgrammingMessage module;
  module.SetBlockStart(15);
  EXPECT_EQ(t.Prepare(module), E_PID0004_ERROR_WRITEPROTECTED);
  TKvPID0004_HALVARDDoorControlMessage door;
  EXPECT_EQ(t.Prepare(door), E_CN_PACK_FAIL);
  TKvPID0004_UserProgrammingMessage users;
  Put(users.Data(), Bytes(65, 0));
  EXPECT_EQ(t.Prepare(users), E_CN_PACK_FAIL);
  // Record transfers without a defined length.
  TKvPID0004_RecordTransferMessage other;
  other.SetAction(5);
  EXPECT_EQ(t.Prepare(other), E_CN_PACK_FAIL);
  TKvPID0004_RecordTransferMessage download;
  download.SetAction(4);
  Put(download.Data(), Bytes(513, 0));
  EXPECT_EQ(t.Prepare(download), E_CN_PACK_FAIL);
  // A command whose length does not fit its length byte.
  TKvPID0004_BroadcastLabelsMessage labels;
  Put(labels.Data(), Bytes(249, 0x41));
  EXPECT_EQ(t.Prepare(labels), E_CN_PACK_FAIL);
  Put(labels.Data(), Bytes(248, 0x41));
  EXPECT_EQ(t.Prepare(labels), S_PID0004_OK);
  EXPECT_EQ(t.Sent().size(), 255u);
  // Commands of the 37-byte form only go to the base, which does not know them.
  TKvPID0004_TQLWAreaControlMessage tqlw;
  EXPECT_EQ(t.Prepare(tqlw), E_CN_STACK_INVALID_COMMAND);
  // Nothing is sent to optimise the modem speed.
  TKvPID0004_OptimizeModemSpeedMessage speed;
  EXPECT_EQ(t.Prepare(speed), platform::S_OK);
  EXPECT_TRUE(t.Sent().empty());
  EXPECT_EQ(t.h.Prepare(nullptr, &speed), E_CN_PACK_FAIL);
}

TEST(VariableCommand, ConfigureConnectionParamsKeepsTheTexts) {
  TVariable t(true);
  TKvPID0004_ConfigureConnectionParams c;
  c.SetPanelId("1 0 ");
  c.SetPCPassword("5678");
  Bytes stored(37, 0);
  stored[4] = 9;
  stored[5] = 4;
  stored[6] = 2;
  stored[8] = 0x12;
  stored[9] = 0xAB;
  Put(c.Data(), stored);
  EXPECT_EQ(t.Prepare(c), platform::S_OK);
  EXPECT_TRUE(t.Sent().empty());
  TKvPID0004_PanelDescriptor& d = t.h.Session().PanelDescriptor();
  EXPECT_EQ(d.PanelId(), "1 0 ");
  EXPECT_EQ(d.PravikProductID(), 9);
  EXPECT_EQ(d.FirmVersion(), 4);
  EXPECT_EQ(t.h.Session().LoginConfirmationLength(), 6);
  EXPECT_EQ(d.PnlPanelID(), "12AB");
  EXPECT_EQ(t.h.LastExpectedLength(), 37);
  EXPECT_EQ(t.h.LastExpectedCommand(), 0);
}

TEST(VariableCommand, FirmwareRequestsStopAfterARefusal) {
  TVariable t;
  TKvPID0004_RequestToStartFirmwareUpgradeMessage first;
  first.SetFirstMsgInBatch(true);
  first.SetURL("http://x");
  t.panel.UpgradeResult = 0x80;
  ASSERT_EQ(t.Prepare(first), S_PID0004_OK);
  EXPECT_EQ(t.Feed(t.Answer(), &first), platform::S_OK);
  EXPECT_EQ(first.RequestResult(), 0x80);
  EXPECT_TRUE(t.h.UpgradeStopped());
  TKvPID0004_RequestToStartFirmwareUpgradeMessage second;
  EXPECT_EQ(t.Prepare(second), E_CN_PACK_FAIL);
  // A request first in its batch starts again.
  t.panel.UpgradeResult = 0x01;
  TKvPID0004_RequestToStartFirmwareUpgradeMessage third;
  third.SetFirstMsgInBatch(true);
  ASSERT_EQ(t.Prepare(third), S_PID0004_OK);
  EXPECT_EQ(t.Feed(t.Answer(), &third), platform::S_OK);
  EXPECT_EQ(third.RequestResult(), 1);
  EXPECT_FALSE(t.h.UpgradeStopped());
}

TEST(VariableAnswer, ReadCollectedOverSeveralInputs) {
  TVariable t;
  for (int i = 0; i < 64; ++i) t.panel.Memory[0x0200 + i] = static_cast<uint8_t>(0xA0 + i);
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockStart(0x0200);
  read.SetBlockSize(64);
  ASSERT_EQ(t.Prepare(read), S_PID0004_OK);
  const Bytes answer = t.Answer();
  ASSERT_EQ(answer.size(), 71u);
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 1), &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 1, answer.begin() + 30), &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 30, answer.end()), &read), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(read.Data()), Bytes(t.panel.Memory.begin() + 0x0200, t.panel.Memory.begin() + 0x0240));
  EXPECT_EQ(t.h.LastExpectedLength(), 0);
  // The panel manager completes the answered read.
  EXPECT_FALSE(read.IsCompleted());
}

TEST(VariableAnswer, RecordUploadOf267Bytes) {
  TVariable t;
  TKvPID0004_RecordTransferMessage upload;
  upload.SetAction(3);
  upload.SetRecordType(3);
  upload.SetRecordNo(10);
  upload.SetRecordCount(128);
  ASSERT_EQ(t.Prepare(upload), S_PID0004_OK);
  EXPECT_EQ(t.h.LastExpectedLength(), 267);
  const Bytes answer = t.Answer();
  ASSERT_EQ(answer.size(), 267u);
  EXPECT_EQ((Bytes{answer[1], answer[2]}), (Bytes{0x01, 0x0B}));
  for (size_t at = 0; at + 100 < answer.size(); at += 100)
    EXPECT_EQ(t.Feed(Bytes(answer.begin() + static_cast<long>(at), answer.begin() + static_cast<long>(at + 100)), &upload),
              S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 200, answer.end()), &upload), platform::S_OK);
  const Bytes data = Get(upload.Data());
  ASSERT_EQ(data.size(), 256u);
  EXPECT_EQ(data[0], sim::TLegacyPanel::RecordByte(3, 10, 0));
  EXPECT_EQ(data[255], sim::TLegacyPanel::RecordByte(3, 137, 1));
}

TEST(VariableAnswer, SecondAnswerWaitsInTheLeftover) {
  TVariable t;
  TKvPID0004_WriteCPProgrammingMessage write;
  write.SetBlockStart(0x0100);
  Put(write.Data(), {1, 2});
  ASSERT_EQ(t.Prepare(write), S_PID0004_OK);
  const Bytes first = t.Answer();
  TKvPID0004_SetPanelTimeMessage time;
  time.SetYear(2020);
  ASSERT_EQ(t.Prepare(time), platform::S_OK);
  const Bytes second = t.Answer();
  ASSERT_EQ(second.size(), 7u);
  // Both answers and part of a third in one input: one is taken, the rest kept.
  Bytes joined = first;
  joined.insert(joined.end(), second.begin(), second.begin() + 3);
  EXPECT_EQ(t.Feed(joined, &write), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(write.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(t.h.Leftover()), Bytes(second.begin(), second.begin() + 3));
  EXPECT_EQ(t.Feed(Bytes(second.begin() + 3, second.end()), &time), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(time.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.h.Leftover().Size(), 0);
  EXPECT_EQ(t.panel.Memory[0x0101], 2);
}

TEST(VariableAnswer, LiveEventInFrontOfTheAnswer) {
  TVariable t;
  TKvPID0004_MonitoringMessage monitor;
  monitor.SetBlockNo(1);
  t.panel.Memory[64] = 0x5A;
  ASSERT_EQ(t.Prepare(monitor), S_PID0004_OK);
  Bytes input = t.panel.LiveEvent(3, 0x0102, 0x11);
  const Bytes answer = t.Answer();
  input.insert(input.end(), answer.begin(), answer.end());
  EXPECT_EQ(t.Feed(input, &monitor), platform::S_OK);
  EXPECT_TRUE(monitor.IsContinuing());
  const auto events = t.Queued<TKvPID0004_LiveEventsMessage>();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->UniqueEventID(), 0x0102);
  EXPECT_EQ(events[0]->MessageCenter(), 3);
  EXPECT_EQ(Get(events[0]->Data()), Bytes(32, 0x11));
  EXPECT_EQ(Get(monitor.Data()).size(), 64u);
  EXPECT_EQ(Get(monitor.Data())[0], 0x5A);

  // A damaged live event is not queued.
  Bytes bad = t.panel.LiveEvent(0, 7, 0x22);
  bad[36] ^= 1;
  EXPECT_EQ(t.Feed(bad, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(t.Queued<TKvPID0004_LiveEventsMessage>().size(), 1u);
}

TEST(VariableAnswer, AnswerOfAnotherRequestIsDiscarded) {
  TVariable t;
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockSize(32);
  ASSERT_EQ(t.Prepare(read), S_PID0004_OK);
  // A write answer while the read waits, with more bytes behind it.
  Bytes wrong = Sum({0x60, 7, 0, 0, 0, 0});
  wrong.insert(wrong.end(), {0x50, 0x27});
  EXPECT_EQ(t.Feed(wrong, &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.h.Packet().Size(), 0);
  EXPECT_EQ(t.h.Leftover().Size(), 0);
  EXPECT_EQ(read.ResultCode(), 0);
}

TEST(VariableAnswer, BadChecksumLeavesTheReadOpen) {
  TVariable t;
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockSize(32);
  ASSERT_EQ(t.Prepare(read), S_PID0004_OK);
  Bytes answer = t.Answer();
  answer.back() ^= 0xFF;
  EXPECT_EQ(t.Feed(answer, &read), E_CN_UNPACK_FAIL);
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), E_PID0004_ERROR_CHECKSUM);
  EXPECT_EQ(read.Data().Size(), 0);
  EXPECT_EQ(t.h.LastExpectedLength(), 39);
}

TEST(VariableAnswer, ErrorAndTerminateAnswers) {
  TVariable t;
  TKvPID0004_WriteCPProgrammingMessage write;
  write.SetBlockStart(0x0100);
  ASSERT_EQ(t.Prepare(write), S_PID0004_OK);
  t.panel.FailNext(2);
  EXPECT_EQ(t.Feed(t.Answer(), &write), S_PID0004_OK);
  EXPECT_EQ(static_cast<uint32_t>(write.ResultCode()), E_PID0004_ERROR_PARTITIONINLOCKOUT);
  EXPECT_TRUE(write.IsCompleted());
  EXPECT_EQ(t.disconnects, 0);

  TKvPID0004_TerminateConnectionMessage bye;
  ASSERT_EQ(t.Prepare(bye), S_PID0004_OK);
  const Bytes answer = t.Answer();
  EXPECT_EQ(answer, Sum({0x70, 4, 5}));
  EXPECT_EQ(t.Feed(answer, &bye), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(bye.ResultCode()), S_PID0004_OK);
  EXPECT_TRUE(bye.IsCompleted());
  EXPECT_EQ(t.disconnects, 1);
  EXPECT_EQ(t.panel.Terminates.load(), 1);
}

TEST(VariableAnswer, BufferedEventsCompleteAndAreQueued) {
  TVariable t;
  TKvPID0004_BufferedEventsMessage events;
  events.SetEventQualifier(0);
  events.SetStartAt(5);
  events.SetCount(3);
  ASSERT_EQ(t.Prepare(events), S_PID0004_OK);
  EXPECT_EQ(t.h.LastExpectedLength(), 43);
  EXPECT_EQ(t.Feed(t.Answer(), &events), platform::S_OK);
  EXPECT_TRUE(events.IsCompleted());
  const Bytes data = Get(events.Data());
  ASSERT_EQ(data.size(), 36u);
  EXPECT_EQ(data[12], sim::TLegacyPanel::EventByte(6, 0));
  const auto copies = t.Queued<TKvPID0004_BufferedEventsMessage>();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(Get(copies[0]->Data()), data);
}

TEST(VariableAnswer, ModemFormChecksTheCrcAndReportsHighQualifiers) {
  TVariable t(true);
  TKvPID0004_SetPanelTimeMessage time;
  time.SetYear(2016);
  ASSERT_EQ(t.Prepare(time), platform::S_OK);
  const Bytes answer = t.Answer();
  EXPECT_EQ(answer, Crc({0x30, 7, 0, 0, 0, 0}));
  EXPECT_EQ(t.Feed(answer, &time), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(time.ResultCode()), S_PID0004_OK);
  EXPECT_TRUE(t.Queued<TKvNotifyErrorMessage>().empty());
  // An answer whose low four bits are above 3 is reported.
  ASSERT_EQ(t.Prepare(time), platform::S_OK);
  EXPECT_EQ(t.Feed(Crc({0x34, 7, 0, 0, 0, 0}), &time), platform::S_OK);
  const auto notices = t.Queued<TKvNotifyErrorMessage>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(notices[0]->ErrorCode()), 0x06000001u);
  // The sum is no CRC.
  ASSERT_EQ(t.Prepare(time), platform::S_OK);
  EXPECT_EQ(t.Feed(Sum({0x30, 7, 0, 0, 0, 0}), &time), E_CN_UNPACK_FAIL);
}

TEST(VariableAnswer, SessionOpeningThroughTheBase) {
  TVariable t;
  // Family 161 confirms a log-in with 6 bytes.
  t.panel.FamilyID = 161;
  t.panel.ConfirmationLength = 6;
  TKvPID0004_ConfigureConnectionParams c;
  c.SetPanelId("1234");
  c.SetPCPassword("5678");
  ASSERT_EQ(t.Prepare(c), platform::S_OK);
  TKvPID0004_PanelIdentifyMessage identify;
  ASSERT_EQ(t.Prepare(identify), S_PID0004_OK);
  EXPECT_EQ(t.Sent().size(), 37u);
  EXPECT_EQ(t.Feed(t.Answer(), &identify), platform::S_OK);
  EXPECT_EQ(identify.PanelDescriptor().SerialNo(), "1234ABCD");
  TKvPID0004_InitiateConnectionMessage connect;
  ASSERT_EQ(t.Prepare(connect), S_PID0004_OK);
  EXPECT_EQ(t.Feed(t.Answer(), &connect), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(connect.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.h.Session().LoginConfirmationLength(), 6);
  TKvPID0004_InstallerLoginMessage login;
  ASSERT_EQ(t.Prepare(login), S_PID0004_OK);
  EXPECT_EQ(t.Feed(t.Answer(), &login), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(login.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.panel.Logins.load(), 1);
}

TEST(VariableStacks, RegisteredForTheManagerAndTheModule) {
  RegisterMessageFamilies();
  TPIDXXXX_Protocol_Config config;
  TKvStackSelection selection;
  selection.StackType = csConfigSelectStack_Pravik_Variable;
  selection.ChannelType = ctChannelModem;
  TKvStackChoice choice = CreateRegisteredStack(&config, selection);
  auto* h = dynamic_cast<TPID0004_PravikVariable*>(choice.Stack.get());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->OverModem());
  EXPECT_EQ(choice.SessionTimeOut, 30000u);
  auto nk730 = CreateNK730Stack(csConfigSelectStack_Pravik_Variable, &config);
  auto* inner = dynamic_cast<TPIDXXXX_NK730_Pravik_Variable_Stack*>(nk730.get());
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(dynamic_cast<TPID0004_PravikVariable*>(inner->Inner()), nullptr);
}
