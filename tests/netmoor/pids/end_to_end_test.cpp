// The families end to end: the CorvaneNetwork frame stack with its
// acknowledge layer and the family handlers, over a socket channel to the
// simulated panel on a loopback port; module programming and multi-command
// blocks, with sections enciphered under a session cipher.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "family_helpers.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/crypto_utils.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
#include "netmoor/pids/pid000d.h"
#include "netmoor/pids/pid0012.h"
#include "netmoor/pids/pid0025.h"
#include "netmoor/stack/frame.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "platform/sync.h"
#include "sim/netserver.h"
#include "sim/network_panel.h"

using namespace netmoor;
using namespace familytest;

namespace {

constexpr uint32_t kWait = 10000;

struct TPanelLink : ::testing::Test {
  sim::TNetworkPanel panel;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { panel.Serve(link); }};
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPIDXXXX_Frame_Stack> stack;
  std::unique_ptr<TKvChannelSocket> channel;
  Bytes pending;
  int acknowledges = 0;

  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    stack = std::make_unique<TPIDXXXX_Frame_Stack>(&config);
    stack->Initialize();
    // The layer's acknowledges of the panel's pushes go out as they are made.
    stack->OnMessageAcknowledge = [this](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream* s) {
      ++acknowledges;
      Transmit(Get(*s));
    };
    channel = TKvChannel::Make<TKvChannelSocket>(false);
    channel->SetAddress("127.0.0.1");
    channel->SetPort(server.Port());
    ASSERT_TRUE(channel->Connect());
    ASSERT_EQ(channel->ConnectedEvent().WaitFor(kWait), platform::WAIT_OBJECT_0);
  }
  void TearDown() override {
    if (channel) channel->Terminate();
    channel.reset();
    // The panel sees the connection close before its server goes.
    const platform::TDeadline deadline(kWait);
    while (panel.Serving.load() > 0 && !deadline.Expired()) platform::Sleep(5);
  }

  void Transmit(const Bytes& bytes) {
    auto s = std::make_unique<TKvChannelStream>();
    Put(*s, bytes);
    channel->QueueStreamTX().Push(std::move(s));
  }

  // The next whole frame the channel received (TCP may split or join them).
  Bytes NextFrame() {
    const platform::TDeadline deadline(kWait);
    for (;;) {
      if (pending.size() >= 5) {
        const size_t len = pending[3] | (pending[4] << 8);
        if (len >= 9 && pending.size() >= len) {
          Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(len));
          pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(len));
          return frame;
        }
      }
      if (deadline.Expired()) return {};
      if (platform::WaitForSingleObject(channel->QueueStreamRX().Handle(), 100) != platform::WAIT_OBJECT_0) continue;
      std::unique_ptr<platform::TMemoryStream> s(channel->QueueStreamRX().Pop());
      if (s) pending.insert(pending.end(), s->Memory(), s->Memory() + s->Size());
    }
  }

  // Sends the message and processes frames until it is completed; the
  // results of every processing step.
  std::vector<uint32_t> Exchange(TKvCustomMessage& m) {
    TKvMemoryStream in;
    EXPECT_EQ(stack->Prepare(&in, &m), platform::S_OK);
    Transmit(Get(stack->WorkStream()));
    std::vector<uint32_t> results;
    while (!m.IsCompleted()) {
      const Bytes frame = NextFrame();
      if (frame.empty()) {
        ADD_FAILURE() << "no answer";
        break;
      }
      TKvMemoryStream s;
      Put(s, frame);
      results.push_back(stack->Process(&s, &m));
      if (results.back() & 0x80000000u) break;
    }
    return results;
  }

  int PanelAcknowledges(int atLeast) {
    const platform::TDeadline deadline(kWait);
    for (;;) {
      {
        std::lock_guard g(panel.Lock);
        if (panel.Acknowledges >= atLeast || deadline.Expired()) return panel.Acknowledges;
      }
      platform::Sleep(5);
    }
  }
};

TEST_F(TPanelLink, TokenAcquireAndReleaseOverTheLink) {
  TKvPID000A_AcquireMessage acquire;
  acquire.SetTimeOut(300);
  EXPECT_EQ(Exchange(acquire), std::vector<uint32_t>{platform::S_OK});
  EXPECT_EQ(acquire.ResultCode(), 0x02000A00);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_TRUE(panel.TokenHeld);
    EXPECT_EQ(panel.TokenTime, 300);
  }
  TKvPID000A_AcquireMessage again;
  Exchange(again);
  EXPECT_EQ(static_cast<uint32_t>(again.ResultCode()), E_PID_000ATOKEN_ALREADY_USED);
  TKvPID000A_ReleaseMessage release;
  Exchange(release);
  EXPECT_EQ(release.ResultCode(), 0x02000A00);
  TKvPID000A_ReleaseMessage twice;
  Exchange(twice);
  EXPECT_EQ(static_cast<uint32_t>(twice.ResultCode()), S_PID_000ATOKEN_ALREADY_RELEASED);
  EXPECT_EQ(acknowledges, 4);
  EXPECT_EQ(PanelAcknowledges(4), 4);
}

TEST_F(TPanelLink, RawMemoryWriteThenRead) {
  TKvPID0009_WriteMessage write;
  write.SetStartAdd(0x1200);
  write.SetBusAdd(3);
  for (uint8_t b : {0xCA, 0xFE, 0xBA, 0xBE}) write.Data().WriteByte(b);
  write.SetDataLength(4);
  Exchange(write);
  EXPECT_EQ(write.ResultCode(), 0x02000900);

  TKvPID0009_ReadMessage read;
  read.SetStartAdd(0x11FE);
  read.SetBusAdd(3);
  read.SetDataLength(8);
  Exchange(read);
  EXPECT_EQ(read.ResultCode(), 0x02000900);
  const Bytes got = Get(read.Data());
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(Bytes(got.begin() + 2, got.begin() + 6), (Bytes{0xCA, 0xFE, 0xBA, 0xBE}));

  TKvPID0009_ReadMessage outside;
  outside.SetStartAdd(0xFFF0);
  outside.SetDataLength(0x20);
  Exchange(outside);
  EXPECT_EQ(outside.GetResultCodeText(outside.ResultCode()), "E_PID0009_INVALID_START_ADR");
}

TEST_F(TPanelLink, SystemControlReachesThePanel) {
  TKvPID0008_DoorMessage door;
  door.SetSerialNo("0A1B2C3D");
  door.SetStartIndex(2);
  door.SetMin(5);
  Exchange(door);
  EXPECT_EQ(door.ResultCode(), 0x02000800);
  std::lock_guard g(panel.Lock);
  ASSERT_EQ(panel.ControlCommands.size(), 1u);
  EXPECT_EQ(Hex(panel.ControlCommands[0]),
            Hex({0x02, 0xFF, 0xFF, 0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D, 0, 2, 0, 0, 0, 0, 0, 0, 0, 5, 0}));
}

TEST_F(TPanelLink, ARecordsReadAnsweredInTwoPushesCompletesOnTheSecond) {
  {
    std::lock_guard g(panel.Lock);
    panel.SplitReads = true;
    panel.Records[0x00030001] = {{0x10, {0x01}}, {0x11, {0x02, 0x03}}, {0x12, {}}};
  }
  TKvPID0007_ZoneStatusMessage read;
  read.SetRecordType(3);
  read.SetRecordNoStart(1);
  for (uint16_t id : {0x10, 0x11, 0x12}) read.Data().WriteWord(id);
  EXPECT_EQ(Exchange(read), (std::vector<uint32_t>{S_CN_STACK_MORE_DATA, platform::S_OK}));
  EXPECT_EQ(read.ResultCode(), 0x02000700);
  EXPECT_EQ(Hex(Get(read.ResultSuccess())), Hex({0x10, 0, 1, 0x01, 0x11, 0, 2, 0x02, 0x03, 0x12, 0, 0}));
  EXPECT_EQ(PanelAcknowledges(2), 2);
}

TEST_F(TPanelLink, ARecordsBatchTravelsInOnePayload) {
  {
    std::lock_guard g(panel.Lock);
    panel.Records[0x00050001] = {{0x20, {0xAA}}};
    panel.Records[0x00050002] = {{0x20, {0xBB}}};
  }
  TKvBatchMessage batch;
  for (uint16_t rn : {1, 2, 3}) {
    auto m = std::make_unique<TKvPID0007_ReadMessage>();
    m->SetRecordType(5);
    m->SetRecordNoStart(rn);
    m->Data().WriteWord(0x20);
    batch.InList().Add(std::move(m));
  }
  Exchange(batch);
  EXPECT_TRUE(batch.IsCompleted());
  ASSERT_EQ(batch.OutList().Count(), 3);
  auto* third = static_cast<TKvPID0007_ReadMessage*>(batch.OutList().Messages(2));
  EXPECT_EQ(Hex(Get(third->ResultFailure())), Hex({0x20, 0, 0x82}));
  auto* first = static_cast<TKvPID0007_ReadMessage*>(batch.OutList().Messages(0));
  EXPECT_EQ(Hex(Get(first->ResultSuccess())), Hex({0x20, 0, 1, 0xAA}));
}

TEST_F(TPanelLink, BootLoaderFramesToTheBusDevice) {
  TKvPID0005_CommandMessage m;
  m.SetDestination(0x0010);
  for (uint8_t b : {0xA5, 0x05, 0x00, 0x21, 0x77}) m.Data().WriteByte(b);
  int received = 0;
  stack->OnMessageReceived = [&](TPIDXXXX_Protocol&, TKvCustomMessage* msg) { received += msg == &m; };
  Exchange(m);
  EXPECT_EQ(m.ResultCode(), 0x02000500);
  EXPECT_EQ(Hex(Get(m.Data())), Hex({0xA5, 0x05, 0x00, 0xA1, 0x77}));
  EXPECT_EQ(received, 1);

  TKvPID0005_CommandMessage other;
  other.SetDestination(0x0011);
  other.Data().WriteByte(0xA5);
  const auto results = Exchange(other);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(static_cast<uint32_t>(other.ResultCode()), 0x82000502u);
}

}  // namespace

namespace {

TEST_F(TPanelLink, HomeAutomationBatchAndRefreshOverTheLink) {
  std::vector<std::unique_ptr<TKvPersistent>> results;
  stack->OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { results.push_back(std::move(o)); };
  TKvPID0025_BatchMessage batch;
  for (uint8_t output : {1, 2}) {
    auto m = std::make_unique<TKvPID0025_OutputControlMessage>();
    m->SetSerialNo("1A2B");
    auto o = std::make_unique<TKvPID0025_OutputControlOverride>();
    o->SetOutputNo(output);
    m->OutputList().Add(std::move(o));
    batch.InList().Add(std::move(m));
  }
  auto macro = std::make_unique<TKvPID0025_MacroControlMessage>();
  macro->Modules().AddSerial("0A0B0C0D");
  batch.InList().Add(std::move(macro));
  Exchange(batch);
  EXPECT_TRUE(batch.IsCompleted());
  ASSERT_EQ(batch.OutList().Count(), 3);
  EXPECT_EQ(batch.OutList().Messages(0)->ResultCode(), 0x02002500);
  EXPECT_EQ(batch.OutList().Messages(2)->ResultCode(), 0x02002501);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.SwitchedOutputs, (std::vector<uint64_t>{0x1A2B01, 0x1A2B02}));
  }

  TKvPID0025_OutputStatusRefreshAllMessage refresh;
  Exchange(refresh);
  EXPECT_EQ(refresh.ResultCode(), 0x02002500);
  ASSERT_EQ(results.size(), 1u);
  auto* all = dynamic_cast<TKvPID0025_OutputStatusRefreshAllResults*>(results[0].get());
  ASSERT_TRUE(all);
  ASSERT_EQ(all->List().size(), 2u);
  EXPECT_EQ(all->List()[1]->SerialNo(), "00001A2C");
}

}  // namespace

// ---- Module programming and multi-commands -------------------------------------------------------

namespace {

const std::array<uint8_t, 8> kModule{0, 0, 0, 0, 0x0A, 0x1B, 0x2C, 0x3D};

TEST_F(TPanelLink, ABusModuleProgrammedThroughThePanel) {
  {
    std::lock_guard g(panel.Lock);
    panel.Modules[kModule] = Bytes(256, 0x00);
  }
  TKvPID000D_WritePhysicalMessage early;
  early.SetSerialNo("0A1B2C3D");
  early.Data().WriteByte(1);
  Exchange(early);
  EXPECT_EQ(early.GetResultCodeText(early.ResultCode()), "E_PID000D_SESSION_NOT_OPEN");
  TKvPID000D_BeginMessage begin;
  begin.SetSerialNo("0A1B2C3D");
  Exchange(begin);
  EXPECT_EQ(begin.ResultCode(), 0x02000D00);
  TKvPID000D_WritePhysicalMessage write;
  write.SetSerialNo("0A1B2C3D");
  write.SetAddress(0x10);
  for (uint8_t b : {0xDE, 0xAD, 0xBE, 0xEF}) write.Data().WriteByte(b);
  Exchange(write);
  EXPECT_EQ(write.ResultCode(), 0x02000D00);
  TKvPID000D_ReadPhysicalMessage read;
  read.SetSerialNo("0A1B2C3D");
  read.SetAddress(0x0F);
  read.SetLength(6);
  Exchange(read);
  EXPECT_EQ(read.ResultCode(), 0x02000D00);
  EXPECT_EQ(Hex(Get(read.Data())), Hex({0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00}));
  TKvPID000D_BeginMessage other;
  other.SetSerialNo("0A1B2C3E");
  Exchange(other);
  EXPECT_EQ(other.GetResultCodeText(other.ResultCode()), "E_PID000D_CANT_OPEN_FILE");
  TKvPID000D_EndMessage end;
  end.SetSerialNo("0A1B2C3D");
  Exchange(end);
  EXPECT_EQ(end.ResultCode(), 0x02000D00);
}

// The records and module-programming PIDs listed enciphered, under a session
// cipher of type 1 with the panel's session key.
struct TEncipheredPanelLink : TPanelLink {
  std::unique_ptr<TKvCryptoAdapter> adapter;
  void SetUp() override {
    adapter = SelectCryptoAdapter(1);
    adapter->SetKey(panel.NewKey.data(), static_cast<int32_t>(panel.NewKey.size()));
    config.CryptoAdapter = adapter.get();
    for (uint16_t pid : {0x0017, 0x001D}) config.PIDList().WriteWord(pid);
    TPanelLink::SetUp();
  }
  // A read of record 3/1, a write of record 4/1, then begin and a physical
  // read on the module.
  void Fill(TKvPID0012_ExecuteMessage& batch) {
    auto read = std::make_unique<TKvPID0007_ReadMessage>();
    read->SetRecordType(3);
    read->SetRecordNoStart(1);
    read->Data().WriteWord(0x10);
    batch.InList().Add(std::move(read));
    auto write = std::make_unique<TKvPID0007_WriteMessage>();
    write->SetRecordType(4);
    write->SetRecordNoStart(1);
    for (uint8_t b : {0x51, 0x52}) write->Data().WriteByte(b);
    batch.InList().Add(std::move(write));
    auto begin = std::make_unique<TKvPID000D_BeginMessage>();
    begin->SetSerialNo("0A1B2C3D");
    batch.InList().Add(std::move(begin));
    auto physical = std::make_unique<TKvPID000D_ReadPhysicalMessage>();
    physical->SetSerialNo("0A1B2C3D");
    physical->SetAddress(2);
    physical->SetLength(3);
    batch.InList().Add(std::move(physical));
  }
};

TEST_F(TEncipheredPanelLink, AMultiCommandBlockWithEncipheredSections) {
  {
    std::lock_guard g(panel.Lock);
    panel.Records[0x00030001] = {{0x10, {0x77}}};
    Bytes memory(256);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(0xC0 + i);
    panel.Modules[kModule] = memory;
  }
  TKvPID0012_ExecuteMessage batch;
  Fill(batch);
  Exchange(batch);
  ASSERT_TRUE(batch.IsCompleted());
  ASSERT_EQ(batch.OutList().Count(), 4);
  auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(batch.OutList().Messages(0));
  auto* write = dynamic_cast<TKvPID0007_WriteMessage*>(batch.OutList().Messages(1));
  auto* begin = dynamic_cast<TKvPID000D_BeginMessage*>(batch.OutList().Messages(2));
  auto* physical = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(batch.OutList().Messages(3));
  ASSERT_TRUE(read && write && begin && physical);
  EXPECT_EQ(read->ResultCode(), 0x02000700);
  EXPECT_EQ(Hex(Get(read->ResultSuccess())), Hex({0x10, 0x00, 0x01, 0x77}));
  EXPECT_EQ(write->ResultCode(), 0x02000700);
  EXPECT_EQ(begin->ResultCode(), 0x02000D00);
  EXPECT_EQ(Hex(Get(physical->Data())), Hex({0xC2, 0xC3, 0xC4}));
  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.MultiBlocks, 1);
  // Two enciphered sections, deciphered by the panel into the items' commands.
  ASSERT_EQ(panel.MultiSections.size(), 2u);
  EXPECT_EQ(Hex(panel.MultiSections[0]),
            Hex({0x00, 0x09, 0x00, 0x03, 0x00, 0x01, 0x00, 0x10, 0x00,                    // read
                 0x01, 0x09, 0x00, 0x04, 0x00, 0x01, 0x00, 0x51, 0x52}));                 // write
  EXPECT_EQ(panel.MultiSections[1].size(), 12u + 18u);
  EXPECT_EQ((panel.Records[0x00040001][0xFFFF]), (Bytes{0x51, 0x52}));
  bool sentAsMulti = false;
  for (const auto& p : panel.Packets) sentAsMulti |= p.PID == 0x0012 && (p.Flags & 0x40);
  EXPECT_TRUE(sentAsMulti);
}

TEST_F(TEncipheredPanelLink, AGarbledSectionFailsInsteadOfBeingParsed) {
  {
    std::lock_guard g(panel.Lock);
    panel.Records[0x00030001] = {{0x10, {0x77}}};
    panel.Modules[kModule] = Bytes(256, 0x33);
    panel.GarbleSections = true;
  }
  TKvPID0012_ExecuteMessage batch;
  Fill(batch);
  const std::vector<uint32_t> results = Exchange(batch);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), E_CN_UNPACK_FAIL);
  ASSERT_TRUE(batch.IsCompleted());
  for (int i = 0; i < batch.OutList().Count(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(batch.OutList().Messages(i)->ResultCode()), E_CN_UNPACK_FAIL) << i;
  auto* read = dynamic_cast<TKvPID0007_ReadMessage*>(batch.OutList().Messages(0));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->ResultSuccess().Size(), 0);
  auto* physical = dynamic_cast<TKvPID000D_ReadPhysicalMessage*>(batch.OutList().Messages(3));
  ASSERT_TRUE(physical);
  EXPECT_EQ(physical->Data().Size(), 0);
}

TEST_F(TPanelLink, AFailedSectionAtThePanelFailsOnlyItsItems) {
  {
    std::lock_guard g(panel.Lock);
    panel.Modules[kModule] = Bytes(256, 0x00);
    panel.FailSectionPID = 0x0007;
    panel.FailSectionResult = 0x80;
  }
  TKvPID0012_ExecuteMessage batch;
  for (uint16_t n : {1, 2}) {
    auto write = std::make_unique<TKvPID0007_WriteMessage>();
    write->SetRecordType(4);
    write->SetRecordNoStart(n);
    write->Data().WriteByte(1);
    batch.InList().Add(std::move(write));
  }
  auto begin = std::make_unique<TKvPID000D_BeginMessage>();
  begin->SetSerialNo("0A1B2C3D");
  batch.InList().Add(std::move(begin));
  Exchange(batch);
  ASSERT_TRUE(batch.IsCompleted());
  ASSERT_EQ(batch.OutList().Count(), 3);
  EXPECT_EQ(batch.GetResultCodeText(batch.OutList().Messages(0)->ResultCode()), "E_PID0012_RESULT_FAILURE");
  EXPECT_EQ(static_cast<uint32_t>(batch.OutList().Messages(1)->ResultCode()), E_PID0012_RESULT_FAILURE);
  EXPECT_EQ(batch.OutList().Messages(2)->ResultCode(), 0x02000D00);
}

}  // namespace
