// The families end to end: the CorvaneNetwork frame stack with its
// acknowledge layer and the family handlers, over a socket channel to the
// simulated panel on a loopback port.
#include <gtest/gtest.h>

#include <memory>

#include "family_helpers.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/pids/pid0005.h"
#include "netmoor/pids/pid0007.h"
#include "netmoor/pids/pid0008.h"
#include "netmoor/pids/pid0009.h"
#include "netmoor/pids/pid000a.h"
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
