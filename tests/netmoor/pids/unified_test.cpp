// The unified stack: the event-driven stack with the legacy panel protocol
// behind it. The legacy commands inside event-driven frames (PID 0x04 with a
// status byte, 0x72 for the identification), their answers through the
// legacy handler, the module's identification copied for the legacy
// handler, the acknowledgements over a modem, the disconnect on the panel's
// not-connected answer, and sessions through the panel manager with the
// event-driven device and a legacy panel behind it over loopback TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid0011_unified.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/stack_helpers.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/eventdriven_device.h"
#include "sim/eventdriven_legacy.h"
#include "sim/netserver.h"
#include "family_helpers.h"
#include "manager_rig.h"

using namespace netmoor;
using familytest::Cat;
using stacktest::Bytes;
using stacktest::Get;
using stacktest::Hex;
using stacktest::Put;
using Device = sim::TEventDrivenDevice;

namespace {

constexpr uint32_t kWait = 10000;
constexpr uint16_t kUnassigned = 0x7FFE;
constexpr uint16_t kHost = 1;

uint8_t Sum8(const Bytes& b, size_t count) {
  uint8_t s = 0;
  for (size_t i = 0; i < count; ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

// A 37-byte legacy block with its 8-bit sum.
Bytes Block(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes b(37, 0);
  for (auto [at, v] : bytes) b[at] = v;
  b[36] = Sum8(b, 36);
  return b;
}

// The panel's identification answer: 72 FF, family 171 at 6, product at 7,
// firmware at 9-11, serial number at 12-15.
Bytes IdentifyAnswer() {
  return Block({{0, 0x72}, {1, 0xFF}, {6, 171}, {7, 0x21}, {9, 4}, {10, 2}, {11, 17}, {12, 0x12}, {13, 0x34}});
}
// The connection answer: class 0, legacy product 9 at 4, firmware at 5-6, panel ID at 8-9.
Bytes ConnectionAnswer() { return Block({{0, 0x01}, {4, 9}, {5, 4}, {6, 2}, {8, 0x12}, {9, 0x34}}); }
// The panel's five-byte error answer.
Bytes ErrorAnswer(uint8_t code) {
  Bytes b = {0x72, 0x00, code, 0x00, 0x00};
  b[4] = Sum8(b, 4);
  return b;
}

// The stack alone, its out-of-turn frames and events captured.
struct TUnifiedFixture {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID0011_UnifiedLW> stack;
  std::vector<Bytes> sentAtOnce;
  int disconnects = 0;
  bool modem = false;

  explicit TUnifiedFixture(bool overModem = false) : modem(overModem) {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    stack = std::make_unique<TPID0011_UnifiedLW>(&config);
    stack->OnMessageAcknowledge = [this](TPIDXXXX_Protocol&, TKvCustomMessage*, TKvMemoryStream* s) {
      sentAtOnce.push_back(Get(*s));
    };
    stack->OnDisconnect = [this](TPIDXXXX_Protocol&, int32_t) { ++disconnects; };
    stack->Initialize();
    if (overModem)
      stack->SetOverModem(true);
    else
      stack->SetDirectLink(true);
    // The panel ID the connection answers carry.
    TKvPID0004_ConfigureConnectionParams params;
    params.SetPanelId("1234");
    TKvMemoryStream scratch;
    stack->Prepare(&scratch, &params);
  }
  // The frame as the manager writes it (prepared, then numbered).
  uint32_t Send(TKvCustomMessage& m, Bytes& frame) {
    TKvMemoryStream scratch;
    const uint32_t r = stack->Prepare(&scratch, &m);
    frame = Get(stack->WorkStream());
    if ((r & 0x80000000u) || frame.empty()) return r;
    TKvMemoryStream& w = stack->WorkStream();
    stack->RenumberPacket(true, &w, &m);
    frame = Get(w);
    return r;
  }
  uint32_t Send(TKvCustomMessage& m) {
    Bytes frame;
    return Send(m, frame);
  }
  // A device frame of the encapsulated PID (over a modem with its modem element).
  Bytes FromDevice(uint16_t pid, const Bytes& payload, uint8_t task = 1, uint8_t sequence = 0) const {
    return Device::MakeFrame(0x00, sequence, task, kUnassigned, kHost, pid, payload, modem, 0);
  }
  // The device's whole connection answer: status byte 0, then the legacy block.
  Bytes ConnectionFrame(uint8_t task = 1, uint8_t sequence = 0) const {
    return FromDevice(0x04, Cat({{0x00}, ConnectionAnswer()}), task, sequence);
  }
  uint32_t Receive(const Bytes& frame, TKvCustomMessage* m, Bytes* left = nullptr) {
    TKvMemoryStream s;
    Put(s, frame);
    const uint32_t r = stack->Process(&s, m);
    if (left) *left = Get(s);
    return r;
  }
  // The payload of a sent frame after the encapsulated PID (which is returned).
  static uint16_t Payload(const Bytes& frame, bool modem, Bytes& payload) {
    Device::TFrame f;
    if (!Device::ParseFrame(frame, f, modem) || !f.HasPid) return 0xFFFF;
    payload = f.Payload;
    return f.Pid;
  }
};

// Feeds the whole connection answer: it completes m with the legacy handler's OK.
void ExpectConnected(TUnifiedFixture& f, TKvCustomMessage& m, uint8_t task = 1, uint8_t sequence = 0) {
  EXPECT_EQ(f.Receive(f.ConnectionFrame(task, sequence), &m), 0u);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_PID0004_OK);
}

}  // namespace

// ---- Sending ----------------------------------------------------------------------------------

TEST(UnifiedSend, TheIdentificationGoesOutAsPid72WithoutAStatusByte) {
  TUnifiedFixture f;
  TKvPID0004_PanelIdentifyMessage m;
  TKvMemoryStream scratch;
  ASSERT_EQ(f.stack->Prepare(&scratch, &m), S_PID0011_EVENT_DRIVEN_OK);
  const Bytes prepared = Get(f.stack->WorkStream());
  Device::TFrame frame;
  ASSERT_TRUE(Device::ParseFrame(prepared, frame, false));
  EXPECT_EQ(frame.Pid, 0x72);
  EXPECT_EQ(frame.Sequence, 0);
  EXPECT_EQ(frame.Task, 0);
  // The whole 37-byte command: 0x72, zeros, the 8-bit sum.
  EXPECT_EQ(Hex(frame.Payload), Hex(Block({{0, 0x72}})));
  // A success is on the process list.
  EXPECT_NE(f.stack->ProcessList().IndexOf(m.MsgNumber()), -1);
}

TEST(UnifiedSend, OverAModemTheLegacyCommandKeepsItsSerialForm) {
  TUnifiedFixture f(true);
  EXPECT_FALSE(f.stack->LegacyHandler()->OverModem());
  TKvPID0004_InitiateConnectionMessage m;
  Bytes frame;
  ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
  Bytes payload;
  ASSERT_EQ(TUnifiedFixture::Payload(frame, true, payload), 0x04);
  // The status byte, then 37 bytes with the additive checksum (not the CRC-8 of a modem line).
  ASSERT_EQ(payload.size(), 38u);
  EXPECT_EQ(payload[0], 0x00);
  EXPECT_EQ(Hex(Bytes(payload.begin() + 1, payload.end())), Hex(Block({{0, 0x5F}, {1, 0x20}})));
}

TEST(UnifiedSend, ConnectionParametersAndFailedBlocksSendNothing) {
  TUnifiedFixture f;
  TKvPID0004_ConfigureConnectionParams params;
  params.SetPanelId("1234");
  params.SetPCPassword("5678");
  TKvMemoryStream scratch;
  EXPECT_EQ(f.stack->Prepare(&scratch, &params), 0u);
  EXPECT_EQ(f.stack->WorkStream().Size(), 0);
  EXPECT_EQ(f.stack->LegacyHandler()->Session().PanelDescriptor().PanelId(), "1234");
  // A class the 37-byte handler does not build: its code, no frame, not listed.
  TKvPID0004_CancelFirmwareUpgradeMessage other;
  EXPECT_EQ(f.stack->Prepare(&scratch, &other), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(f.stack->WorkStream().Size(), 0);
  EXPECT_EQ(f.stack->ProcessList().IndexOf(other.MsgNumber()), -1);
  EXPECT_EQ(f.stack->Prepare(nullptr, &other), E_CN_PACK_FAIL);
  EXPECT_EQ(f.stack->Prepare(&scratch, nullptr), E_CN_PACK_FAIL);
}

TEST(UnifiedSend, OtherFamiliesAreTheEventDrivenStacks) {
  TUnifiedFixture f;
  TKvPID0006_BroadcastAddressRequestMessage m;
  Bytes frame;
  ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
  Bytes payload;
  EXPECT_EQ(TUnifiedFixture::Payload(frame, false, payload), 0x06);
  EXPECT_NE(f.stack->ProcessList().IndexOf(m.MsgNumber()), -1);
}

// ---- Receiving --------------------------------------------------------------------------------

TEST(UnifiedReceive, TheIdentifyAnswerReachesTheLegacyHandler) {
  TUnifiedFixture f;
  TKvPID0004_PanelIdentifyMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  Bytes left;
  EXPECT_EQ(f.Receive(f.FromDevice(0x72, IdentifyAnswer()), &m, &left), 0u);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_PID0004_OK);
  EXPECT_TRUE(m.IsCompleted());
  EXPECT_EQ(m.PanelDescriptor().FamilyID(), 171);
  EXPECT_EQ(m.PanelDescriptor().ProductID(), 0x21);
  EXPECT_EQ(m.PanelDescriptor().FirmBuild(), 17);
  EXPECT_EQ(f.stack->LegacyHandler()->Session().LoginConfirmationLength(), 37);
  EXPECT_TRUE(left.empty());
}

TEST(UnifiedReceive, ALegacyAnswerCutOverTwoFramesIsCollected) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  const Bytes answer = ConnectionAnswer();
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x00}, Bytes(answer.begin(), answer.begin() + 20)})), &m),
            S_CN_STACK_MORE_DATA);
  EXPECT_TRUE(m.IsContinuing());
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x00}, Bytes(answer.begin() + 20, answer.end())}), 1, 1), &m), 0u);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Hex(Get(m.Data())), Hex(answer));
}

TEST(UnifiedReceive, ALegacyAnswerOverFramesMarkedMoreFollowsKeepsItsFirstPart) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  const Bytes answer = ConnectionAnswer();
  // Task bit 7 on the first part: more of this answer follows.
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x00}, Bytes(answer.begin(), answer.begin() + 20)}), 0x81), &m),
            S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS);
  EXPECT_TRUE(m.IsContinuing());
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x00}, Bytes(answer.begin() + 20, answer.end())}), 1, 1), &m), 0u);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_PID0004_OK);
  EXPECT_EQ(Hex(Get(m.Data())), Hex(answer));
}

// A frame marked "more follows" whose legacy answer cannot be read (a status
// byte no legacy answer carries): the failure comes back as it is, never as
// streaming under way.
TEST(UnifiedReceive, AFailedAnswerInAFrameMarkedMoreFollowsKeepsItsFailure) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  const uint32_t r = f.Receive(f.FromDevice(0x04, {0x42, 0x01, 0x02}, 0x81), &m);
  EXPECT_NE(r, S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS);
  EXPECT_TRUE(r & 0x80000000u) << std::hex << r;
  // The answer that follows is still taken.
  ExpectConnected(f, m, 1, 1);
}

TEST(UnifiedReceive, AStreamingAnswerIsReturnedWithoutTheLegacyHandler) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  // Task bit 7: more of this answer follows.
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, {0x00}, 0x81), &m), S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS);
  EXPECT_TRUE(m.IsContinuing());
  EXPECT_EQ(f.stack->LegacyHandler()->Packet().Size(), 0);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), 0u);
  ExpectConnected(f, m, 1, 1);
}

TEST(UnifiedReceive, AControlErrorForALateCounterRetriesAndLeavesTheLegacyBlockAlone) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  const uint8_t sequence = f.stack->SequenceNumber;
  // The device's control error 0x86: the sequence counter it got is not the one it expects.
  EXPECT_EQ(f.Receive(f.FromDevice(0x00, {0x00, 0x86}), &m), S_CN_STACK_PANEL_RETRY);
  EXPECT_EQ(f.stack->SequenceNumber, static_cast<uint8_t>(sequence + 1));
  EXPECT_EQ(f.stack->LegacyHandler()->Packet().Size(), 0);
  // The answer to the retry is whole and completes the message.
  ExpectConnected(f, m, 1, 1);
}

TEST(UnifiedReceive, FramesTheEventDrivenStackDropsAreReturnedUnchanged) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  Bytes bad = f.ConnectionFrame();
  bad[4] = static_cast<uint8_t>(bad[4] + 1);
  EXPECT_EQ(f.Receive(bad, &m), S_CN_STACK_MORE_DATA);
  // An acknowledgement while none is awaited.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0x80, 0, 1, kUnassigned, kHost, -1, {}), &m), S_CN_STACK_MORE_DATA);
  // A status byte the stack does not accept: its failure, nothing collected.
  EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x40}, ConnectionAnswer()})), &m), E_CN_UNPACK_FAIL);
  EXPECT_EQ(f.stack->LegacyHandler()->Packet().Size(), 0);
  ExpectConnected(f, m);
}

TEST(UnifiedReceive, ThePanelsNotConnectedAnswerDisconnects) {
  for (const bool modem : {false, true}) {
    SCOPED_TRACE(modem ? "modem" : "direct");
    TUnifiedFixture f(modem);
    TKvPID0004_InitiateConnectionMessage m;
    Bytes frame;
    ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
    EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{0x00}, ErrorAnswer(16)})), &m) & 0x80000000u, 0u);
    EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), E_PID0004_ERROR_PANELNOTCONNECTED);
    EXPECT_EQ(f.disconnects, 1);
    // Over a modem the answer that ends the connection is not acknowledged.
    EXPECT_TRUE(f.sentAtOnce.empty());
  }
  // Another error answer does not disconnect.
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  Bytes frame;
  ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
  f.Receive(f.FromDevice(0x04, Cat({{0x00}, ErrorAnswer(17)})), &m);
  EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), 0x8200040Du);
  EXPECT_EQ(f.disconnects, 0);
}

TEST(UnifiedReceive, OverAModemLegacyAnswersAreAcknowledgedUnlessStatus81) {
  struct TCase {
    uint8_t status;
    size_t acks;
  };
  for (const TCase c : {TCase{0x00, 1}, TCase{0x80, 1}, TCase{0x81, 0}}) {
    SCOPED_TRACE(c.status);
    TUnifiedFixture f(true);
    TKvPID0004_InitiateConnectionMessage m;
    Bytes frame;
    ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
    EXPECT_EQ(f.Receive(f.FromDevice(0x04, Cat({{c.status}, ConnectionAnswer()}), 5, 9), &m), 0u);
    EXPECT_EQ(static_cast<uint32_t>(m.ResultCode()), S_PID0004_OK);
    ASSERT_EQ(f.sentAtOnce.size(), c.acks);
    if (c.acks) {
      // The acknowledgement of that frame: its numbers, the addresses swapped.
      EXPECT_EQ(Hex(f.sentAtOnce[0]), Hex(Device::MakeFrame(0x80, 9, 5, kHost, kUnassigned, -1, {})));
    }
  }
  // On a direct link nothing is acknowledged.
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  Bytes frame;
  ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.Receive(f.ConnectionFrame(), &m), 0u);
  EXPECT_TRUE(f.sentAtOnce.empty());
}

TEST(UnifiedReceive, TheModulesIdentificationIsCopiedForTheLegacyHandler) {
  struct TCase {
    uint16_t family, product;
    int32_t confirmation, liveEvents;
    uint8_t legacyProduct;
  };
  // Live events stay at the 37 bytes the stack starts with; product 120 leaves the legacy code.
  const TCase cases[] = {{161, 3, 6, 37, 0},      {164, 3, 37, 37, 0},    {0x01B3, 118, 37, 37, 19},
                         {179, 119, 37, 37, 20},  {179, 120, 37, 37, 0},  {200, 3, 5, 37, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.family * 1000 + c.product);
    TUnifiedFixture f;
    TKvPID0000_IdentifyMessage m;
    ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
    // Identify answer: command 0x81, family and product (16-bit), serial (8),
    // boot, firmware, hardware versions (3 each), 11 more bytes, compatibility IDs.
    Bytes answer = {0x81, static_cast<uint8_t>(c.family), static_cast<uint8_t>(c.family >> 8),
                    static_cast<uint8_t>(c.product), static_cast<uint8_t>(c.product >> 8),
                    1, 2, 3, 4, 5, 6, 7, 8,
                    2, 1, 9, 5, 4, 33, 7, 8, 99};
    answer.resize(answer.size() + 11, 0);
    answer.insert(answer.end(), {0x34, 0x12, 0x78, 0x56});
    EXPECT_EQ(f.Receive(f.FromDevice(0x00, answer), &m), S_PID0011_EVENT_DRIVEN_OK);
    const TKvPID0004_COMSessionDescriptor& s = f.stack->LegacyHandler()->Session();
    const TKvPID0004_PanelDescriptor& d = s.PanelDescriptor();
    EXPECT_EQ(d.FamilyID(), static_cast<uint8_t>(c.family));
    EXPECT_EQ(d.ProductID(), static_cast<uint8_t>(c.product));
    EXPECT_EQ(s.LoginConfirmationLength(), c.confirmation);
    EXPECT_EQ(s.LiveEventsSize(), c.liveEvents);
    EXPECT_EQ(d.PravikProductID(), c.legacyProduct);
    EXPECT_EQ(d.SerialNo(), "0102030405060708");
    EXPECT_EQ(d.BootVersion(), 2);
    EXPECT_EQ(d.BootBuild(), 9);
    EXPECT_EQ(d.FirmVersion(), 5);
    EXPECT_EQ(d.FirmRevision(), 4);
    EXPECT_EQ(d.FirmBuild(), 33);
    EXPECT_EQ(d.HardwareVersion(), 7);
    EXPECT_EQ(d.HardwareRevision(), 8);
    // The hardware build is not the legacy handler's.
    EXPECT_EQ(d.HardwareBuild(), 0);
    EXPECT_EQ(f.stack->CompatibilityID, 0x1234);
    EXPECT_EQ(f.stack->RadicalCompatibilityID, 0x5678);
  }
  // An identification whose answer was dropped copies nothing.
  TUnifiedFixture f;
  f.stack->LegacyHandler()->Session().PanelDescriptor().SetFamilyID(171);
  TKvPID0000_IdentifyMessage m;
  Bytes bad = f.FromDevice(0x00, {0x81, 0x05, 0x00});
  bad[4] = static_cast<uint8_t>(bad[4] + 1);
  EXPECT_EQ(f.Receive(bad, &m), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(f.stack->LegacyHandler()->Session().PanelDescriptor().FamilyID(), 171);
}

TEST(UnifiedReceive, TheCompletionNoticeAnswersForEveryMessage) {
  TUnifiedFixture f;
  TKvPID0004_InitiateConnectionMessage m;
  ASSERT_EQ(f.Send(m), S_PID0011_EVENT_DRIVEN_OK);
  ASSERT_NE(f.stack->ProcessList().IndexOf(m.MsgNumber()), -1);
  TKvCancelAllMessage all;
  EXPECT_EQ(f.stack->Cancel(&m, 0, true), 0u);
  // A request done with leaves the list of those in process.
  EXPECT_EQ(f.stack->ProcessList().IndexOf(m.MsgNumber()), -1);
  EXPECT_EQ(f.stack->Cancel(&all, 0, true), 0u);
  EXPECT_EQ(f.stack->Cancel(nullptr, 0, true), 1u);
}

// ---- Through the panel manager against the device with a panel behind it --------------------------

namespace {

class UnifiedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    legacy.Install(device);
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t) {
      std::lock_guard g(lock);
      notes.push_back(msg);
    };
  }
  void TearDown() override { managertest::EndSession(pm, device, kWait); }
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) { return managertest::PushAndAwait(*pm, m, kWait); }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  template <class T>
  static T* Legacy() {
    auto* m = new T();
    m->SetRetryTimeout(2000);
    m->SetRetryCountMax(3);
    return m;
  }
  // Connects, selects the unified stack and takes an address (enciphered from then on).
  void Open() {
    ASSERT_EQ(Code(Request(managertest::LoopbackConnect(server.Port()))), 0u);
    ASSERT_EQ(Code(Request(managertest::SelectUnified(true))), 0u);
    ASSERT_NE(dynamic_cast<TPID0011_UnifiedLW*>(pm->Stack()), nullptr);
    auto* a = new TKvPID0006_RequestAddressAssignmentMessage();
    a->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    a->SetRetryTimeout(2000);
    ASSERT_EQ(Code(Request(a)), 0u);
    auto* p = Legacy<TKvPID0004_ConfigureConnectionParams>();
    p->SetPanelId("1234");
    p->SetPCPassword("5678");
    ASSERT_EQ(Code(Request(p)), 0u);
  }
  bool Noted(uint32_t msg) {
    std::lock_guard g(lock);
    return std::find(notes.begin(), notes.end(), msg) != notes.end();
  }

  sim::TEventDrivenDevice device;
  sim::TEventDrivenLegacyPanel legacy;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { device.Serve(link); }};
  std::unique_ptr<TKvPanelManager> pm;
  std::mutex lock;
  std::vector<uint32_t> notes;
};

}  // namespace

TEST_F(UnifiedSession, IdentifyThenALegacyCommandAndItsAnswer) {
  Open();
  auto identified = Request(Legacy<TKvPID0004_PanelIdentifyMessage>());
  ASSERT_EQ(Code(identified), S_PID0004_OK);
  auto* id = dynamic_cast<TKvPID0004_PanelIdentifyMessage*>(identified.get());
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->PanelDescriptor().FamilyID(), 171);
  EXPECT_EQ(id->PanelDescriptor().ProductID(), 0x21);
  EXPECT_EQ(id->PanelDescriptor().SerialNo(), "1234ABCD");
  auto connected = Request(Legacy<TKvPID0004_InitiateConnectionMessage>());
  ASSERT_EQ(Code(connected), S_PID0004_OK);
  auto* c = dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(connected.get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Data().Size(), 37);
  EXPECT_EQ(c->Data().Memory()[4], 9);
  EXPECT_EQ(legacy.Panel.Identifies.load(), 1);
  EXPECT_EQ(legacy.Panel.Connections.load(), 1);
  EXPECT_EQ(legacy.Panel.BadChecksums.load(), 0);
  std::lock_guard g(device.Lock);
  // The address request and its confirmation, then the two legacy commands, enciphered.
  EXPECT_EQ(device.EncipheredRequests, 2);
  EXPECT_EQ(device.BadFrames, 0);
  ASSERT_EQ(legacy.Blocks.size(), 2u);
  EXPECT_EQ(legacy.Blocks[0][0], 0x72);
  EXPECT_EQ(legacy.Blocks[1][0], 0x5F);
  EXPECT_FALSE(Noted(WM_CN_MANAGER_DISCONNECTED));
}

TEST_F(UnifiedSession, ThePanelsNotConnectedAnswerEndsTheConnection) {
  Open();
  legacy.Panel.FailNext(16);
  EXPECT_EQ(Code(Request(Legacy<TKvPID0004_InitiateConnectionMessage>())), E_PID0004_ERROR_PANELNOTCONNECTED);
  const platform::TDeadline deadline(kWait);
  while (!Noted(WM_CN_MANAGER_DISCONNECTED) && !deadline.Expired()) platform::Sleep(5);
  EXPECT_TRUE(Noted(WM_CN_MANAGER_DISCONNECTED));
}

TEST_F(UnifiedSession, ALateCounterGivesTheRetryAndTheMessageContinues) {
  Open();
  {
    std::lock_guard g(device.Lock);
    legacy.LateCounters = 1;
  }
  EXPECT_EQ(Code(Request(Legacy<TKvPID0004_InitiateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(Code(Request(Legacy<TKvPID0004_InitiateConnectionMessage>())), S_PID0004_OK);
  std::lock_guard g(device.Lock);
  EXPECT_EQ(legacy.Refused, 1);
  ASSERT_EQ(legacy.Blocks.size(), 3u);
  // The retry is the same packet; the next one skips the sequence number the device refused.
  EXPECT_EQ(Hex(legacy.Blocks[0]), Hex(legacy.Blocks[1]));
  EXPECT_EQ(legacy.Sequences[0], legacy.Sequences[1]);
  EXPECT_EQ(legacy.Sequences[2], static_cast<uint8_t>(legacy.Sequences[1] + 2));
  EXPECT_EQ(legacy.Panel.Connections.load(), 2);
}

TEST_F(UnifiedSession, AnAnswerAnnouncedAsStreamingKeepsTheMessagePending) {
  Open();
  {
    std::lock_guard g(device.Lock);
    legacy.AnnounceNext = true;
  }
  auto connected = Request(Legacy<TKvPID0004_InitiateConnectionMessage>());
  EXPECT_EQ(Code(connected), S_PID0004_OK);
  auto* c = dynamic_cast<TKvPID0004_InitiateConnectionMessage*>(connected.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Data().Size(), 37);
  std::lock_guard g(device.Lock);
  // One request, answered by two frames: no retry.
  EXPECT_EQ(legacy.Blocks.size(), 1u);
}

TEST_F(UnifiedSession, TerminatingTheConnectionReleasesTheAddress) {
  Open();
  auto ended = Request(Legacy<TKvPID0004_TerminateConnectionMessage>());
  EXPECT_EQ(Code(ended), S_PID0004_OK);
  EXPECT_EQ(legacy.Panel.Terminates.load(), 1);
  const platform::TDeadline deadline(kWait);
  for (;;) {
    {
      std::lock_guard g(device.Lock);
      if (device.ConfirmedAddress == 0x7FFF || deadline.Expired()) break;
    }
    platform::Sleep(5);
  }
  std::lock_guard g(device.Lock);
  // The release goes out as the address confirmation with no address.
  EXPECT_EQ(device.ConfirmedAddress, 0x7FFF);
  EXPECT_FALSE(device.Confirmed);
}
