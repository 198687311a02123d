// The fixed-block commands of the 37-byte legacy handler: the command bytes
// of each message on a direct line and over a modem, the refusals, and their
// answers as the legacy panel simulator gives them (time, controls, reads,
// monitoring, buffered events, writes with and without the panel's bytes
// read first, the event pointer, special actions, records, live events),
// with damaged, mismatched, split and joined answers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/legacy_rig.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "platform/hresult.h"
#include "sim/legacy_panel.h"

using namespace netmoor;
using legacytest::Bytes;
using legacytest::Get;
using legacytest::Put;
using legacytest::TLegacy;

namespace {

// A block of `size` bytes: the fields, zeros, the line's checksum last.
Bytes Block(const Bytes& fields, size_t size, bool modem) {
  Bytes b(size, 0);
  std::copy(fields.begin(), fields.end(), b.begin());
  b[size - 1] = modem ? sim::TLegacyPanel::Crc8(b.data(), size - 1) : sim::TLegacyPanel::Sum8(b.data(), size - 1);
  return b;
}

Bytes Range(uint8_t first, size_t count) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

struct TCommandCase {
  const char* name;
  bool modem;
  std::function<std::unique_ptr<TKvCustomMessage>()> make;
  Bytes fields;
  size_t size;
  int32_t expectedLength;
  int32_t expectedCommand;
  uint32_t prepared;
};

template <class M>
std::function<std::unique_ptr<TKvCustomMessage>()> Make(std::function<void(M&)> set) {
  return [set] {
    auto m = std::make_unique<M>();
    set(*m);
    return std::unique_ptr<TKvCustomMessage>(std::move(m));
  };
}

void Time2016(TKvPID0004_SetPanelTimeMessage& t) {
  t.SetYear(2016);
  t.SetMonth(3);
  t.SetDay(14);
  t.SetHour(15);
  t.SetMinute(9);
}

Bytes NKRSerial() {
  Bytes f(36, 0);
  f[0] = 0x40;
  f[2] = 0xD4;
  f[3] = 5;
  f[33] = 0x0C;
  f[34] = 0x0B;
  f[35] = 0x0A;
  return f;
}

Bytes Download(size_t data) {
  Bytes f = {0xC8, 0, static_cast<uint8_t>(std::max<size_t>(37, 11 + data)), 4, 0, 5, 0, 2, 0, 1};
  const Bytes d = Range(0x40, data);
  f.insert(f.end(), d.begin(), d.end());
  return f;
}

const TCommandCase kCommands[] = {
    {"SetTime2016", false, Make<TKvPID0004_SetPanelTimeMessage>(Time2016), {0x30, 0, 0, 0, 20, 16, 3, 14, 15, 9}, 37,
     37, 0x30, platform::S_OK},
    {"SetTimeModem", true, Make<TKvPID0004_SetPanelTimeMessage>(Time2016), {0x30, 0, 0, 0, 20, 16, 3, 14, 15, 9}, 37,
     5, 0x30, platform::S_OK},
    {"SetUnixTime", false, Make<TKvPID0004_SetPanelUnixTimeMessage>([](auto& t) {
       t.SetYear(1999);
       t.SetMonth(12);
     }),
     {0x30, 0, 0, 0, 19, 99, 12}, 37, 37, 0x30, platform::S_OK},
    {"AreaControl", false, Make<TKvPID0004_TQLWAreaControlMessage>([](auto& a) {
       a.SetCommand(2);
       a.SetArea(3);
     }),
     {0x40, 0, 2, 3}, 37, 37, 0x40, platform::S_OK},
    {"AreaControlModem", true, Make<TKvPID0004_TQLWAreaControlMessage>([](auto& a) {
       a.SetCommand(2);
       a.SetArea(3);
     }),
     {0x40, 0, 2, 3}, 5, 5, 0x40, platform::S_OK},
    {"NKRWithSource", false, Make<TKvPID0004_NKRControlMessage>([](auto& k) {
       k.SetCommand(0xD4);
       k.SetNKRNo(5);
     }),
     NKRSerial(), 37, 37, 0x40, platform::S_OK},
    {"NKRModem", true, Make<TKvPID0004_NKRControlMessage>([](auto& k) {
       k.SetCommand(0xD4);
       k.SetNKRNo(5);
     }),
     {0x40, 0, 0xD4, 5}, 5, 5, 0x40, platform::S_OK},
    {"OnePGM", false, Make<TKvPID0004_Control_OnePGMSingleModuleMessage>([](auto& g) {
       g.SetStatus(0x31);
       g.SetPGMNo(0x105);
     }),
     {0x40, 0, 0x31, 0x05}, 37, 37, 0x40, platform::S_OK},
    {"OneZone", false, Make<TKvPID0004_Control_OneZone_Message>([](auto& z) {
       z.SetAction(0x10);
       z.SetZoneNo(7);
     }),
     {0x40, 0, 0x10, 7}, 37, 37, 0x40, platform::S_OK},
    {"BusAction", true, Make<TKvPID0004_BusActionMessage>([](auto& b) { b.SetBusAction(0x85); }), {0x40, 0, 0x85}, 5,
     5, 0x40, platform::S_OK},
    {"ReadProgramming", false, Make<TKvPID0004_ReadCPProgrammingMessage>([](auto& r) { r.SetBlockStart(0x1234); }),
     {0x50, 0, 0x12, 0x34}, 37, 37, 0x50, platform::S_OK},
    {"ReadProgrammingModem", true,
     Make<TKvPID0004_ReadWirelessModules>([](auto& r) { r.SetBlockStart(0x1234); }), {0x50, 0, 0x12, 0x34}, 5, 37,
     0x50, platform::S_OK},
    {"Monitoring", false, Make<TKvPID0004_MonitoringMessage>([](auto& m) { m.SetBlockNo(3); }), {0x50, 0, 0x80, 3},
     37, 37, 0x50, platform::S_OK},
    {"BufferedEvents", false, Make<TKvPID0004_BufferedEventsMessage>([](auto& e) { e.SetStartAt(0x0456); }),
     {0x50, 0, 0x04, 0x56}, 37, 37, 0x50, platform::S_OK},
    {"Write", false, Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
       w.SetBlockStart(0x0100);
       Put(w.Data(), {1, 2, 3});
     }),
     {0x60, 0, 1, 0, 1, 2, 3}, 8, 37, 0x60, platform::S_OK},
    {"WriteModem", true, Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
       w.SetBlockStart(0x0100);
       Put(w.Data(), Range(1, 64));
     }),
     [] {
       Bytes f = {0x60, 0, 1, 0};
       const Bytes d = Range(1, 64);
       f.insert(f.end(), d.begin(), d.end());
       return f;
     }(),
     69, 5, 0x60, platform::S_OK},
    {"PreemptiveReadStep", false, Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
       w.SetBlockStart(0x0120);
       w.SetFlowOptions(FlowOpt(moPreemptiveRead));
       Put(w.Data(), {1, 2});
     }),
     {0x50, 0, 0x01, 0x20}, 37, 37, 0x50, platform::S_OK},
    {"PreemptiveWriteStep", true, Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
       w.SetBlockStart(0x0120);
       w.SetFlowOptions(FlowOpt(moPreemptiveRead));
       w.SetPreemptiveStep(1);
       Put(w.Data(), {1, 2});
     }),
     {0x60, 0, 0x01, 0x20, 1, 2}, 7, 5, 0x60, platform::S_OK},
    {"SaveEventPointer", false, Make<TKvPID0004_SaveEventPointerMessage>([](auto& e) { e.SetNextEventNo(0x1234); }),
     {0x80, 7, 0, 0, 0x12, 0x34}, 37, 7, 0x80, S_PID0004_OK},
    // Over a modem the six fields and the checksum: the last field stays.
    {"SaveEventPointerModem", true,
     Make<TKvPID0004_SaveEventPointerMessage>([](auto& e) { e.SetNextEventNo(0x1234); }),
     {0x80, 7, 0, 0, 0x12, 0x34}, 7, 7, 0x80, S_PID0004_OK},
    {"SpecialActionLowAddress", false, Make<TKvPID0004_SpecialAction>([](auto& a) {
       a.SetAction(1);
       a.SetBusAddress(3);
     }),
     {0x90, 0, 1, 0, 0x08, 0}, 37, 37, 0x90, S_PID0004_OK},
    {"SpecialActionHighAddress", true, Make<TKvPID0004_SpecialAction>([](auto& a) {
       a.SetAction(1);
       a.SetBusAddress(11);
     }),
     {0x90, 0, 1, 0, 0, 0x08}, 37, 5, 0x90, S_PID0004_OK},
    {"UpdateBusKeypadZone", false, Make<TKvPID0004_UpdateBusKeypadZoneMessage>([](auto& u) { u.SetBusAddress(3); }),
     {0x90, 0, 2, 0, 0xFF, 0xFF}, 37, 37, 0x90, S_PID0004_OK},
    {"RecordUpload", true, Make<TKvPID0004_RecordTransferMessage>([](auto& r) {
       r.SetAction(3);
       r.SetRecordType(5);
       r.SetRecordNo(2);
       r.SetRecordCount(1);
       Put(r.Data(), {9, 9});  // only a download carries data
     }),
     {0xC8, 0, 0x25, 3, 0, 5, 0, 2, 0, 1}, 37, 37, 0xC0, S_PID0004_OK},
    {"RecordDownload26", false, Make<TKvPID0004_RecordTransferMessage>([](auto& r) {
       r.SetAction(4);
       r.SetRecordType(5);
       r.SetRecordNo(2);
       r.SetRecordCount(1);
       Put(r.Data(), Range(0x40, 26));
     }),
     Download(26), 37, 37, 0xC0, S_PID0004_OK},
    // More than 26 data bytes: the block grows, its length in bytes 1-2.
    {"RecordDownload30", false, Make<TKvPID0004_RecordTransferMessage>([](auto& r) {
       r.SetAction(4);
       r.SetRecordType(5);
       r.SetRecordNo(2);
       r.SetRecordCount(1);
       Put(r.Data(), Range(0x40, 30));
     }),
     Download(30), 41, 37, 0xC0, S_PID0004_OK},
};

class LegacyCommands : public ::testing::TestWithParam<TCommandCase> {};

}  // namespace

TEST_P(LegacyCommands, BytesAndAwaitedAnswer) {
  const TCommandCase& c = GetParam();
  TLegacy t(c.modem);
  t.h.Session().SetSourceID(0x0A0B0C);
  std::unique_ptr<TKvCustomMessage> m = c.make();
  if (auto* p = dynamic_cast<TKvPID0004_Message*>(m.get())) p->SetMessageCenter(7);
  EXPECT_EQ(t.Prepare(*m), c.prepared);
  EXPECT_EQ(t.Sent(), Block(c.fields, c.size, c.modem));
  EXPECT_EQ(t.h.LastExpectedLength(), c.expectedLength);
  EXPECT_EQ(t.h.LastExpectedCommand(), c.expectedCommand);
  EXPECT_EQ(m->IPPacketTimeout(), 2000);
  EXPECT_TRUE(m->IsContinuing());
  if (auto* p = dynamic_cast<TKvPID0004_Message*>(m.get())) EXPECT_EQ(p->MessageCenter(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LegacyCommands, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LegacyCommands, RefusedBeforeAnythingIsBuilt) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TKvCustomMessage>()> make;
    uint32_t code;
  };
  const TCase cases[] = {
      {"65 bytes", Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
         w.SetBlockStart(0x100);
         Put(w.Data(), Range(0, 65));
       }),
       E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE},
      {"protected", Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
         w.SetBlockStart(15);
         Put(w.Data(), Range(0, 65));
       }),
       E_PID0004_ERROR_WRITEPROTECTED},
      {"no data", Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) { w.SetBlockStart(0x100); }), E_CN_PACK_FAIL},
      {"write past 64 KB", Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
         w.SetBlockStart(0x10100);
         Put(w.Data(), {1});
       }),
       E_CN_PACK_FAIL},
      {"read past 64 KB", Make<TKvPID0004_ReadCPProgrammingMessage>([](auto& r) { r.SetBlockStart(0x12345); }),
       E_CN_PACK_FAIL},
      {"preemptive step 2", Make<TKvPID0004_WriteCPProgrammingMessage>([](auto& w) {
         w.SetBlockStart(0x100);
         w.SetFlowOptions(FlowOpt(moPreemptiveRead));
         w.SetPreemptiveStep(2);
         Put(w.Data(), {1});
       }),
       E_CN_PACK_FAIL},
      {"bus address 16", Make<TKvPID0004_SpecialAction>([](auto& a) { a.SetBusAddress(16); }),
       E_PID0004_ERROR_INVALIDBUSADDRESS},
  };
  for (const TCase& c : cases) {
    TLegacy t;
    // What an earlier command left stays as it was.
    TKvPID0004_PanelIdentifyMessage identify;
    t.Prepare(identify);
    const Bytes before = t.Sent();
    std::unique_ptr<TKvCustomMessage> m = c.make();
    EXPECT_EQ(t.Prepare(*m), c.code) << c.name;
    EXPECT_EQ(t.Sent(), before) << c.name;
    EXPECT_EQ(t.h.LastExpectedCommand(), 0x72) << c.name;
  }
}

// ---- Answers ----------------------------------------------------------------------------------

class LegacyAnswers : public ::testing::TestWithParam<bool> {};

TEST_P(LegacyAnswers, TimeControlsAndSpecialActions) {
  const bool modem = GetParam();
  TLegacy t(modem);
  TKvPID0004_SetPanelTimeMessage time;
  Time2016(time);
  EXPECT_EQ(t.Exchange(time), platform::S_OK);
  EXPECT_TRUE(time.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(time.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.panel.Time.Year, 2016);
  EXPECT_EQ(t.panel.Time.Minute, 9);
  EXPECT_EQ(t.h.LastExpectedLength(), 0);

  // A control's result is 0 once its echo matches.
  TKvPID0004_TQLWAreaControlMessage area;
  area.SetCommand(2);
  area.SetArea(3);
  TKvPID0004_Control_OneZone_Message zone;
  zone.SetAction(0x10);
  zone.SetZoneNo(9);
  TKvPID0004_Control_OnePGMSingleModuleMessage pgm;
  pgm.SetStatus(0x32);
  pgm.SetPGMNo(4);
  TKvPID0004_BusActionMessage bus;
  bus.SetBusAction(0x80);
  TKvPID0004_NKRControlMessage nkr;
  nkr.SetCommand(0xD4);
  nkr.SetNKRNo(2);
  for (TKvCustomMessage* m : std::vector<TKvCustomMessage*>{&area, &zone, &pgm, &bus, &nkr}) {
    EXPECT_EQ(t.Exchange(*m), platform::S_OK) << m->ClassName();
    EXPECT_TRUE(m->IsCompleted()) << m->ClassName();
    EXPECT_EQ(m->ResultCode(), 0) << m->ClassName();
  }

  TKvPID0004_SpecialAction special;
  special.SetAction(1);
  special.SetBusAddress(11);
  EXPECT_EQ(t.Exchange(special), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(special.ResultCode()), S_PID0004_OK);
  TKvPID0004_UpdateBusKeypadZoneMessage keypads;
  EXPECT_EQ(t.Exchange(keypads), platform::S_OK);
  ASSERT_EQ(t.panel.Specials.size(), 2u);
  EXPECT_EQ(t.panel.Specials[0].Mask, 0x0800);
  EXPECT_EQ(t.panel.Specials[1].Action, 2);
  EXPECT_EQ(t.panel.Specials[1].Mask, 0xFFFF);
  EXPECT_EQ(t.panel.BadChecksums.load(), 0);
}

TEST_P(LegacyAnswers, ReadsWritesAndTheEventPointer) {
  const bool modem = GetParam();
  TLegacy t(modem);
  for (size_t i = 0; i < 64; ++i) t.panel.Memory[0x1234 + i] = static_cast<uint8_t>(0x80 + i);
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockStart(0x1234);
  EXPECT_EQ(t.Exchange(read), platform::S_OK);
  EXPECT_TRUE(read.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(read.Data()), Bytes(t.panel.Memory.begin() + 0x1234, t.panel.Memory.begin() + 0x1254));
  EXPECT_EQ(read.Data().Position(), 0);

  TKvPID0004_MonitoringMessage monitoring;
  monitoring.SetBlockNo(3);
  EXPECT_EQ(t.Exchange(monitoring), platform::S_OK);
  const Bytes status = Get(monitoring.Data());
  ASSERT_EQ(status.size(), 32u);
  EXPECT_EQ(status[0], sim::TLegacyPanel::MonitoringByte(3, 0));
  EXPECT_EQ(status[31], sim::TLegacyPanel::MonitoringByte(3, 31));

  // A programming block at 0x80xx reads as a monitoring block on the wire:
  // its answer is refused, never taken for programming bytes.
  TKvPID0004_ReadCPProgrammingMessage high;
  high.SetBlockStart(0x8003);
  EXPECT_EQ(t.Exchange(high), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_FALSE(high.IsCompleted());
  EXPECT_EQ(high.Data().Size(), 0);

  TKvPID0004_BufferedEventsMessage events;
  events.SetStartAt(0x1240);
  EXPECT_EQ(t.Exchange(events), platform::S_OK);
  ASSERT_EQ(t.queued.size(), 1u);
  auto* copy = dynamic_cast<TKvPID0004_BufferedEventsMessage*>(t.queued[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->StartAt(), 0x1240u);
  EXPECT_EQ(Get(copy->Data()), Get(events.Data()));
  EXPECT_EQ(Get(events.Data())[0], 0x8C);

  TKvPID0004_WriteCPProgrammingMessage write;
  write.SetBlockStart(0x0200);
  const Bytes data = Range(0x11, 64);
  Put(write.Data(), data);
  EXPECT_EQ(t.Exchange(write), platform::S_OK);
  EXPECT_TRUE(write.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(write.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Bytes(t.panel.Memory.begin() + 0x200, t.panel.Memory.begin() + 0x240), data);

  TKvPID0004_SaveEventPointerMessage pointer;
  pointer.SetNextEventNo(0x1234);
  uint32_t prepared = 0;
  EXPECT_EQ(t.Exchange(pointer, &prepared), platform::S_OK);
  EXPECT_EQ(prepared, S_PID0004_OK);
  EXPECT_TRUE(pointer.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(pointer.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(t.panel.EventPointer, 0x1234);
  EXPECT_EQ(t.panel.BadChecksums.load(), 0);
}

TEST_P(LegacyAnswers, RecordTransfers) {
  const bool modem = GetParam();
  TLegacy t(modem);
  TKvPID0004_RecordTransferMessage upload;
  upload.SetAction(3);
  upload.SetRecordType(2);  // 14 bytes a record
  upload.SetRecordNo(6);
  upload.SetRecordCount(2);
  EXPECT_EQ(t.Exchange(upload), platform::S_OK);
  EXPECT_TRUE(upload.IsCompleted());
  const Bytes records = Get(upload.Data());
  ASSERT_EQ(records.size(), 26u);
  EXPECT_EQ(records[0], sim::TLegacyPanel::RecordByte(2, 6, 0));
  EXPECT_EQ(records[13], sim::TLegacyPanel::RecordByte(2, 6, 13));
  EXPECT_EQ(records[14], sim::TLegacyPanel::RecordByte(2, 7, 0));

  for (size_t n : {size_t{26}, size_t{27}, size_t{60}}) {
    TKvPID0004_RecordTransferMessage download;
    download.SetAction(4);
    download.SetRecordType(5);
    download.SetRecordNo(1);
    download.SetRecordCount(2);
    Put(download.Data(), Range(0x20, n));
    EXPECT_EQ(t.Exchange(download), platform::S_OK) << n;
    EXPECT_TRUE(download.IsCompleted()) << n;
    EXPECT_EQ(static_cast<uint32_t>(download.ResultCode()), S_PID0004_OK) << n;
    ASSERT_FALSE(t.panel.Downloads.empty());
    // Every data byte reached the panel; the shorter data is padded to the block.
    const Bytes got = t.panel.Downloads.back();
    ASSERT_GE(got.size(), n);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)), Range(0x20, n)) << n;
  }
  EXPECT_EQ(t.panel.BadChecksums.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LegacyAnswers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Modem") : std::string("Serial"); });

TEST(LegacyAnswers, DamagedAndMismatchedAnswers) {
  TLegacy t;
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockStart(0x0300);
  t.Prepare(read);
  Bytes answer = t.Answer();
  answer[10] ^= 0x01;
  EXPECT_EQ(t.Feed(answer, &read), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(read.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(read.ResultCode()), E_PID0004_ERROR_CHECKSUM);
  EXPECT_EQ(t.h.Packet().Size(), 0);
  EXPECT_EQ(t.h.LastExpectedLength(), 37);

  // The answer to another block is not this one's.
  TKvPID0004_ReadCPProgrammingMessage other;
  other.SetBlockStart(0x0301);
  t.Prepare(other);
  const Bytes otherAnswer = t.Answer();
  t.Prepare(read);
  EXPECT_EQ(t.Feed(otherAnswer, &read), E_CN_STACK_UNEXPECTED_COMMAND);
  EXPECT_FALSE(read.IsCompleted());
  EXPECT_EQ(t.Feed(t.Answer(), &read), platform::S_OK);
  EXPECT_TRUE(read.IsCompleted());

  // A control takes its answer and keeps the routine's failure as its result.
  TKvPID0004_TQLWAreaControlMessage area;
  area.SetCommand(2);
  area.SetArea(3);
  t.Prepare(area);
  answer = t.Answer();
  answer[3] = 4;
  answer[36] = sim::TLegacyPanel::Sum8(answer.data(), 36);
  EXPECT_EQ(t.Feed(answer, &area), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(area.ResultCode()), E_CN_STACK_UNEXPECTED_COMMAND);
  t.Prepare(area);
  answer = t.Answer();
  answer[36] ^= 0x40;
  EXPECT_EQ(t.Feed(answer, &area), platform::S_OK);
  EXPECT_EQ(static_cast<uint32_t>(area.ResultCode()), E_CN_UNPACK_FAIL);
  // A control answer with an unknown selector is no answer.
  t.Prepare(area);
  answer = t.Answer();
  answer[2] = 0x20;
  answer[36] = sim::TLegacyPanel::Sum8(answer.data(), 36);
  EXPECT_EQ(t.Feed(answer, &area), E_CN_STACK_UNEXPECTED_COMMAND);

  // An event pointer answer checked over the length it gives.
  TKvPID0004_SaveEventPointerMessage pointer;
  pointer.SetNextEventNo(0x0102);
  t.Prepare(pointer);
  answer = t.Answer();
  ASSERT_EQ(answer.size(), 7u);
  answer[1] = 6;
  EXPECT_EQ(t.Feed(answer, &pointer), E_CN_UNPACK_FAIL);
  EXPECT_FALSE(pointer.IsCompleted());

  // A record answer of another action.
  TKvPID0004_RecordTransferMessage upload;
  upload.SetAction(3);
  upload.SetRecordType(1);
  upload.SetRecordCount(1);
  t.Prepare(upload);
  answer = t.Answer();
  answer[3] = 5;
  answer[36] = sim::TLegacyPanel::Sum8(answer.data(), 36);
  EXPECT_EQ(t.Feed(answer, &upload), E_CN_UNPACK_FAIL);

  // An answer of the wrong class for the message awaited, and one with no message at all.
  TKvPID0004_SetPanelTimeMessage time;
  t.Prepare(time);
  const Bytes timeAnswer = t.Answer();
  t.Prepare(read);
  EXPECT_EQ(t.Feed(timeAnswer, &read), E_CN_STACK_UNEXPECTED_COMMAND);
  t.Prepare(read);
  EXPECT_EQ(t.Feed(t.Answer(), nullptr), E_CN_STACK_UNEXPECTED_COMMAND);
}

TEST(LegacyAnswers, SplitJoinedAndGarbage) {
  TLegacy t;
  t.panel.Memory[0x40] = 0x77;
  TKvPID0004_ReadCPProgrammingMessage read;
  read.SetBlockStart(0x40);
  t.Prepare(read);
  const Bytes answer = t.Answer();
  EXPECT_EQ(t.Feed(Bytes(answer.begin(), answer.begin() + 1), &read), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 1, answer.begin() + 20), &read), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(read.IsCompleted());
  EXPECT_EQ(t.Feed(Bytes(answer.begin() + 20, answer.end()), &read), platform::S_OK);
  EXPECT_TRUE(read.IsCompleted());
  EXPECT_EQ(Get(read.Data())[0], 0x77);

  // An answer and a live event in one read: both are taken.
  TKvPID0004_SetPanelTimeMessage time;
  t.Prepare(time);
  Bytes joined = t.Answer();
  const Bytes event = t.panel.LiveEvent(3, 0x0102, 0x5A);
  joined.insert(joined.end(), event.begin(), event.end());
  EXPECT_EQ(t.Feed(joined, &time), platform::S_OK);
  EXPECT_TRUE(time.IsCompleted());
  ASSERT_EQ(t.queued.size(), 1u);
  auto* live = dynamic_cast<TKvPID0004_LiveEventsMessage*>(t.queued[0].get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->MessageCenter(), 3);
  EXPECT_TRUE(live->IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(live->ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Get(live->Data()), Bytes(event.begin() + 1, event.begin() + 36));

  // Anything else after a whole answer is dropped with the rest of the read.
  TKvPID0004_SetPanelTimeMessage again;
  t.Prepare(again);
  joined = t.Answer();
  joined.insert(joined.end(), {0x50, 0x00, 0x00});
  EXPECT_EQ(t.Feed(joined, &again), 0x02000402u);
  EXPECT_TRUE(again.IsCompleted());
  EXPECT_EQ(t.h.Packet().Size(), 0);

  // A damaged live event is not queued.
  Bytes bad = t.panel.LiveEvent(1, 7, 0);
  bad[20] ^= 0x01;
  EXPECT_EQ(t.Feed(bad, nullptr), E_CN_UNPACK_FAIL);
  EXPECT_EQ(t.queued.size(), 1u);
}

TEST(LegacyAnswers, ModemLiveEventWhileAShortAnswerIsAwaited) {
  TLegacy t(true);
  TKvPID0004_TQLWAreaControlMessage area;
  area.SetCommand(1);
  area.SetArea(1);
  t.Prepare(area);
  ASSERT_EQ(t.h.LastExpectedLength(), 5);
  Bytes event = legacytest::Unframed(t.panel.LiveEvent(2, 9, 0x11), true);
  const Bytes answer = t.Answer();
  EXPECT_EQ(t.Feed(event, &area), platform::S_OK);
  EXPECT_FALSE(area.IsCompleted());
  EXPECT_TRUE(area.IsContinuing());
  ASSERT_EQ(t.queued.size(), 1u);
  EXPECT_EQ(t.Feed(answer, &area), platform::S_OK);
  EXPECT_TRUE(area.IsCompleted());
  EXPECT_EQ(area.ResultCode(), 0);

  // An answer whose command carries status bits tells the owner over a modem.
  t.Prepare(area);
  Bytes flagged = t.Answer();
  flagged[0] = 0x44;
  flagged[4] = PID0004Crc8(flagged.data(), 4);
  EXPECT_EQ(t.Feed(flagged, &area), platform::S_OK);
  ASSERT_EQ(t.queued.size(), 2u);
  auto* notice = dynamic_cast<TKvNotifyErrorMessage*>(t.queued[1].get());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(notice->ErrorCode()), kPID0004ModemErrorNotice);
}

TEST(LegacyAnswers, WriteAfterReadingThePanelsBytes) {
  TLegacy t;
  for (size_t i = 0; i < 32; ++i) t.panel.Memory[0x120 + i] = static_cast<uint8_t>(0xC0 + i);
  TKvPID0004_WriteCPProgrammingMessage write;
  write.SetBlockStart(0x120);
  write.SetFlowOptions(FlowOpt(moPreemptiveRead));
  Put(write.Data(), {1, 2, 3, 4});
  // Bytes 1 and 3 keep what the panel holds.
  Put(write.DataMask(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  write.SetDataMaskSize(16);
  EXPECT_EQ(t.Exchange(write), platform::S_OK);
  EXPECT_FALSE(write.IsCompleted());
  EXPECT_EQ(Get(write.Data()), (Bytes{1, 0xC1, 3, 0xC3}));
  EXPECT_EQ(t.h.LastExpectedLength(), 0);
  // A write answer in the read step is not taken.
  write.SetPreemptiveStep(1);
  t.Prepare(write);
  const Bytes writeAnswer = t.Answer();
  EXPECT_EQ(Bytes(t.panel.Memory.begin() + 0x120, t.panel.Memory.begin() + 0x124), (Bytes{1, 0xC1, 3, 0xC3}));
  write.SetPreemptiveStep(0);
  EXPECT_EQ(t.Feed(writeAnswer, &write), E_CN_UNPACK_FAIL);
  write.SetPreemptiveStep(1);
  EXPECT_EQ(t.Feed(writeAnswer, &write), platform::S_OK);
  EXPECT_TRUE(write.IsCompleted());
  EXPECT_EQ(static_cast<uint32_t>(write.ResultCode()), S_PID0004_OK);
}

TEST(LegacyAnswers, BatchItemsRaiseProgress) {
  TLegacy t;
  TKvBatchMessage batch;
  batch.SetTag(42);
  auto first = std::make_unique<TKvPID0004_ReadCPProgrammingMessage>();
  first->SetBlockStart(0x100);
  auto pre = std::make_unique<TKvPID0004_WriteCPProgrammingMessage>();
  pre->SetBlockStart(0x100);
  pre->SetFlowOptions(FlowOpt(moPreemptiveRead));
  Put(pre->Data(), {1});
  TKvCustomMessage* read = first.get();
  TKvCustomMessage* write = pre.get();
  batch.InList().Add(std::move(first));
  batch.InList().Add(std::move(pre));
  ASSERT_EQ(read->ParentBatch(), &batch);
  EXPECT_EQ(t.Exchange(*read), platform::S_OK);
  ASSERT_EQ(t.events.size(), 1u);
  auto* progress = dynamic_cast<TKvPID0004_Progress*>(t.events[0].get());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->Tag(), 42);
  EXPECT_EQ(progress->ItemMsgNumber(), read->MsgNumber());
  EXPECT_EQ(progress->ItemCount(), 2u);
  // The read step of a write is no progress yet.
  EXPECT_EQ(t.Exchange(*write), platform::S_OK);
  EXPECT_EQ(t.events.size(), 1u);
  write->SetPreemptiveStep(1);
  EXPECT_EQ(t.Exchange(*write), platform::S_OK);
  EXPECT_EQ(t.events.size(), 2u);
}
