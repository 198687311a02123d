// The event-driven stack of the newer devices and the PID 0006 addressing
// family: frames and their checksum, the address exchange in its states,
// task and sequence numbers, the enciphered packets, and a session through
// the panel manager with the device simulator over loopback TCP.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channel_messages.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0006.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid0011_eventdriven.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0000.h"
#include "netmoor/stack/pid0001.h"
#include "netmoor/stack/pid0002.h"
#include "netmoor/stack/pid0016.h"
#include "netmoor/stack/stack_helpers.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "sim/eventdriven_device.h"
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

const platform::TGUID kGuid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F}};
// The GUID as it goes on the wire: the first three fields big-endian.
const Bytes kGuidWire = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                         0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};

// The checksum computed here from the frame format, independent of the code under test.
Bytes WithChecksum(Bytes f) {
  f[2] = static_cast<uint8_t>(f.size());
  f[3] = static_cast<uint8_t>(f.size() >> 8);
  f[4] = f[5] = 0;
  uint16_t sum = 0;
  for (uint8_t b : f) sum = static_cast<uint16_t>(sum + b);
  sum = static_cast<uint16_t>(sum ^ f.size());
  f[4] = static_cast<uint8_t>(sum);
  f[5] = static_cast<uint8_t>(sum >> 8);
  return f;
}

// The stack alone, its out-of-turn frames and events captured.
struct TStackFixture {
  TPIDXXXX_Protocol_Config config;
  std::unique_ptr<TPID0011_EventDriven> stack;
  std::vector<Bytes> sentAtOnce;
  std::vector<std::string> sentClasses;
  std::vector<std::unique_ptr<TKvPersistent>> queued;
  int disconnects = 0;
  int completedNotices = 0;

  explicit TStackFixture(bool overModem = false, bool encryption = false) {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    config.EncryptionEnabled = encryption;
    stack = std::make_unique<TPID0011_EventDriven>(&config);
    stack->OnMessageAcknowledge = [this](TPIDXXXX_Protocol&, TKvCustomMessage* m, TKvMemoryStream* s) {
      sentAtOnce.push_back(Get(*s));
      sentClasses.emplace_back(m ? m->ClassName() : "");
    };
    stack->OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) {
      queued.push_back(std::move(o));
    };
    stack->OnDisconnect = [this](TPIDXXXX_Protocol&, int32_t) { ++disconnects; };
    stack->OnMessageCompleted = [this](TPIDXXXX_Protocol&, TKvCustomMessage*) { ++completedNotices; };
    stack->Initialize();
    if (overModem)
      stack->SetOverModem(true);
    else
      stack->SetDirectLink(true);
  }
  // The frame of a request as the manager writes it (prepared, then numbered).
  uint32_t Send(TKvCustomMessage& m, Bytes& frame) {
    TKvMemoryStream scratch;
    const uint32_t r = stack->Prepare(&scratch, &m);
    if (CodeFailedFor(r)) return r;
    TKvMemoryStream& w = stack->WorkStream();
    const uint32_t n = stack->RenumberPacket(true, &w, &m);
    frame = Get(w);
    return n == 0 || n == static_cast<uint32_t>(platform::E_FAIL) ? r : n;
  }
  uint32_t Receive(const Bytes& frame, TKvCustomMessage* m) {
    TKvMemoryStream s;
    Put(s, frame);
    return stack->Process(&s, m);
  }
  static bool CodeFailedFor(uint32_t r) { return (r & 0x80000000u) != 0; }
  // The assignment a host sends: module identifier echoed, host identifier, packet size.
  static Bytes Assignment(uint16_t address, bool hostPart = true, uint16_t maxPacket = 1248,
                          const Bytes& moduleId = kGuidWire, uint8_t idType = 2) {
    Bytes a = {0x01, 0x30, 0x75, 0x00, 0x00, idType, static_cast<uint8_t>(moduleId.size())};
    a.insert(a.end(), moduleId.begin(), moduleId.end());
    Device::PutVarWord(a, address);
    if (hostPart) {
      a.push_back(2);
      a.push_back(16);
      for (int i = 0; i < 16; ++i) a.push_back(static_cast<uint8_t>(0xA0 + i * 3));
      Device::PutVarWord(a, maxPacket);
    }
    return a;
  }
  // Runs the exchange up to the confirmation's acknowledgement; the address
  // and the host's address.
  void Address(TKvPID0006_RequestAddressAssignmentMessage& request, uint16_t address, uint16_t host,
               bool modem = false) {
    Bytes frame;
    ASSERT_FALSE(CodeFailedFor(Send(request, frame)));
    EXPECT_EQ(Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, host, 0x06, Assignment(address), modem), &request),
              S_CN_STACK_MORE_DATA);
    ASSERT_EQ(stack->AddressingState, 3);
    ASSERT_FALSE(sentAtOnce.empty());
    EXPECT_EQ(Receive(Device::MakeFrame(0x80, 0, 1, address, host, -1, {}), &request), S_PID0011_EVENT_DRIVEN_OK);
  }
};

TKvPID0006_RequestAddressAssignmentMessage* NewRequest() {
  auto* r = new TKvPID0006_RequestAddressAssignmentMessage();
  r->SetGUID(kGuid);
  return r;
}

}  // namespace

// ---- Frames -----------------------------------------------------------------------------------

TEST(EventDrivenFrame, TheAcknowledgementFixture) {
  const Bytes ack = {0xDD, 0x11, 0x0B, 0x00, 0x89, 0x01, 0x80, 0x05, 0x01, 0x01, 0x02};
  EXPECT_EQ(EventDrivenChecksum(ack.data(), ack.size()), 0x0189);
  EXPECT_TRUE(CheckEventDrivenFrame(ack.data(), ack.size()));
  EXPECT_EQ(Hex(Device::MakeFrame(0x80, 5, 1, 1, 2, -1, {})), Hex(ack));

  // The stack's own acknowledgement, in a modem session (state 4), of a
  // device frame with sequence 5, task 1, from 1 to the module at 2.
  TStackFixture f(true);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 2, 1, true);
  ASSERT_EQ(f.stack->AddressingState, 4);
  f.sentAtOnce.clear();
  f.sentClasses.clear();
  f.Receive(Device::MakeFrame(0, 5, 1, 2, 1, 0x33, {0x01}, true), nullptr);
  ASSERT_EQ(f.sentAtOnce.size(), 1u);
  EXPECT_EQ(Hex(f.sentAtOnce[0]), Hex(ack));
  EXPECT_EQ(f.sentClasses[0], "TKvPID0011_EventDrivenAckMessage");
}

TEST(EventDrivenFrame, ChecksumErrorsGiveTheirCodes) {
  TStackFixture f;
  // Off by one: dropped, the pending request stays open.
  Bytes frame = Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x10));
  frame[4] = static_cast<uint8_t>(frame[4] + 1);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  EXPECT_EQ(f.Receive(frame, request.get()), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(request->IsCompleted());
  EXPECT_EQ(f.stack->AddressingState, 1);
  // A frame too short to hold its checksum field cannot be given one.
  TKvMemoryStream shortFrame;
  Put(shortFrame, {0xDD, 0x11, 0x04});
  EXPECT_EQ(SetEventDrivenChecksum(shortFrame), E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM);
  TKvPID0011_EventDrivenMessage m;
  EXPECT_EQ(m.GetResultCodeText(static_cast<int32_t>(E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM)),
            "E_PID0011_EVENT_DRIVEN_ERROR_CHECKSUM");
  // The filter's checksum test: a flag other than 0 or no stream is never valid.
  TKvMemoryStream good;
  Put(good, Device::MakeFrame(0x80, 5, 1, 1, 2, -1, {}));
  EXPECT_TRUE(f.stack->CheckFrame(&good, 0));
  EXPECT_FALSE(f.stack->CheckFrame(&good, 1));
  EXPECT_FALSE(f.stack->CheckFrame(nullptr, 0));
}

// ---- Address exchange ---------------------------------------------------------------------------

TEST(EventDrivenAddressing, TheRequestCarriesTheGuidBigEndianFirst) {
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  TKvMemoryStream scratch;
  ASSERT_EQ(f.stack->Prepare(&scratch, request.get()), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(scratch.Size(), 0);  // the frame is in the work stream only
  const Bytes expected = WithChecksum(Cat({{0xDD, 0x11, 0, 0, 0, 0, 0x00, 0x00, 0x00},
                                           {0x00, 0xFF, 0xFE},  // from 0x7FFE to 0
                                           {0x06, 0x80, 0x00, 0x81, 0x00, 0x80, 0x02, 0x10},
                                           kGuidWire,
                                           {0xFF, 0xFF}}));
  EXPECT_EQ(Hex(Get(f.stack->WorkStream())), Hex(expected));
  // The handler's own request has the same payload.
  TPID0006_Addressing handler(&f.config);
  TKvMemoryStream payload;
  ASSERT_EQ(handler.Prepare(&payload, request.get()), S_PID0006_OK);
  EXPECT_EQ(Hex(Get(payload)), Hex(Cat({{0x80, 0x00, 0x81, 0x00, 0x80, 0x02, 0x10}, kGuidWire, {0xFF, 0xFF}})));
}

TEST(EventDrivenAddressing, IdentifierTypesGiveConsistentFrames) {
  struct TCase {
    uint8_t type;
    size_t idLength;
  };
  for (const TCase c : {TCase{0, 4}, TCase{1, 6}, TCase{2, 16}, TCase{7, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TStackFixture f;
    std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
    request->SetModuleIdentifierType(c.type);
    Bytes frame;
    ASSERT_FALSE(TStackFixture::CodeFailedFor(f.Send(*request, frame)));
    EXPECT_TRUE(CheckEventDrivenFrame(frame.data(), frame.size()));
    Device::TFrame parsed;
    ASSERT_TRUE(Device::ParseFrame(frame, parsed, false));
    ASSERT_GE(parsed.Payload.size(), 7u);
    EXPECT_EQ(parsed.Payload[5], c.type);
    EXPECT_EQ(parsed.Payload[6], c.idLength);
    EXPECT_EQ(parsed.Payload.size(), 7 + c.idLength + 2);
    EXPECT_EQ(Hex(Bytes(parsed.Payload.begin() + 7, parsed.Payload.begin() + 7 + static_cast<long>(c.idLength))),
              Hex(Bytes(kGuidWire.begin(), kGuidWire.begin() + static_cast<long>(c.idLength))));
    // The confirmation after an assignment that echoes that identifier.
    const Bytes id(kGuidWire.begin(), kGuidWire.begin() + static_cast<long>(c.idLength));
    f.Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x10, true, 1248, id, c.type)),
              request.get());
    ASSERT_EQ(f.sentAtOnce.size(), 1u);
    const Bytes& confirmation = f.sentAtOnce[0];
    EXPECT_TRUE(CheckEventDrivenFrame(confirmation.data(), confirmation.size()));
    ASSERT_TRUE(Device::ParseFrame(confirmation, parsed, false));
    EXPECT_EQ(Hex(parsed.Payload), Hex(Cat({{0x81, c.type, static_cast<uint8_t>(c.idLength)}, id, {0x10}})));
  }
}

TEST(EventDrivenAddressing, AnAssignmentOverAModemKeepsTheRequestOpenUntilItsAck) {
  TStackFixture f(true);
  EXPECT_EQ(f.stack->AddressingState, 0);
  EXPECT_EQ(f.stack->ModuleType, 0x00002100u);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  Bytes frame;
  ASSERT_FALSE(TStackFixture::CodeFailedFor(f.Send(*request, frame)));
  Device::TFrame parsed;
  ASSERT_TRUE(Device::ParseFrame(frame, parsed, true));
  EXPECT_TRUE(parsed.HasModemElement);
  EXPECT_EQ(Hex(Bytes(parsed.Payload.begin() + 1, parsed.Payload.begin() + 5)), Hex({0x00, 0x21, 0x00, 0x00}));
  // "Not yet assigned" first: the request stays open, nothing confirmed.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x7FFE, false), true),
                      request.get()),
            S_CN_STACK_MORE_DATA);
  EXPECT_EQ(f.stack->AddressingState, 0);
  EXPECT_TRUE(f.sentAtOnce.empty());
  // The real assignment: confirmed at once, the request still open.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 1, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x22, true, 1248), true),
                      request.get()),
            S_CN_STACK_MORE_DATA);
  EXPECT_EQ(f.stack->AddressingState, 3);
  EXPECT_TRUE(f.stack->AwaitingConfirmationAck);
  EXPECT_EQ(f.stack->PanelMaxPacketSize, 1248);
  EXPECT_EQ(request->MaxPacketSize(), 1188);
  EXPECT_EQ(request->ModuleAddressAssignedByHost(), 0x22);
  EXPECT_EQ(f.stack->AddressRequest().ModuleHostAddress(), 1);
  EXPECT_TRUE(f.stack->Encryption()->KeyReady);
  ASSERT_EQ(f.sentAtOnce.size(), 1u);
  EXPECT_EQ(f.sentClasses[0], "TKvPID0006_AssignAddressConfirmationMessage");
  ASSERT_TRUE(Device::ParseFrame(f.sentAtOnce[0], parsed, true));
  EXPECT_EQ(parsed.Destination, 1);
  EXPECT_EQ(parsed.Source, 0x22);
  EXPECT_TRUE(parsed.HasModemElement);
  // The client hears of the session.
  ASSERT_EQ(f.queued.size(), 1u);
  auto* session = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(f.queued[0].get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->TerminateSession());
  // Its acknowledgement ends the request and starts the modem session.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0x80, 2, 1, 0x22, 1, -1, {}), request.get()), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_TRUE(request->IsCompleted());
  EXPECT_EQ(f.stack->AddressingState, 4);
  // A modem frame is followed by its spacing.
  EXPECT_EQ(f.stack->GetWaitBeforeNextPacket(&f.stack->WorkStream(), request.get()),
            static_cast<int32_t>(f.sentAtOnce[0].size() * 50 + 75));
}

TEST(EventDrivenAddressing, OverADirectLinkTheUnassignedAddressIsAnAddress) {
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  Bytes frame;
  f.Send(*request, frame);
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x7FFE)), request.get()),
            S_CN_STACK_MORE_DATA);
  EXPECT_EQ(f.stack->AddressingState, 3);
}

TEST(EventDrivenAddressing, ARefusedAssignmentFailsWithAFailureCode) {
  // The handler alone.
  TPIDXXXX_Protocol_Config config;
  TPID0006_Addressing handler(&config);
  TKvPID0006_RequestAddressAssignmentMessage request;
  TKvMemoryStream s;
  Put(s, TStackFixture::Assignment(0x7FFF, false));
  EXPECT_EQ(handler.Process(&s, &request), E_CN_ACCESS_DENIED);
  EXPECT_EQ(static_cast<uint32_t>(request.ResultCode()), E_CN_ACCESS_DENIED);
  EXPECT_TRUE(request.IsCompleted());
  // With DirectConnectionToModule the host part is still read.
  TKvPID0006_RequestAddressAssignmentMessage direct;
  direct.SetDirectConnectionToModule(true);
  Put(s, TStackFixture::Assignment(0x7FFF, true, 1248));
  EXPECT_EQ(handler.Process(&s, &direct), E_CN_ACCESS_DENIED);
  EXPECT_EQ(direct.HostModuleIdentifierDataLength(), 16);
  EXPECT_EQ(direct.MaxPacketSize(), 1188);

  // The stack: the request fails, no disconnect before an address was held.
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> r(NewRequest());
  Bytes frame;
  f.Send(*r, frame);
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x7FFF, false)), r.get()),
            E_CN_ACCESS_DENIED);
  EXPECT_EQ(static_cast<uint32_t>(r->ResultCode()), E_CN_ACCESS_DENIED);
  EXPECT_EQ(f.disconnects, 0);
  EXPECT_TRUE(f.sentAtOnce.empty());
}

TEST(EventDrivenAddressing, ARefusalOnceAddressedDisconnectsOnce) {
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  Bytes frame;
  f.Send(*request, frame);
  f.Receive(Device::MakeFrame(0, 0, 1, 0x7FFE, 1, 0x06, TStackFixture::Assignment(0x10)), request.get());
  ASSERT_EQ(f.stack->AddressingState, 3);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> again(NewRequest());
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 1, 2, 0x10, 1, 0x06, TStackFixture::Assignment(0x7FFF, false)), again.get()),
            E_CN_ACCESS_DENIED);
  EXPECT_EQ(f.disconnects, 1);
}

TEST(EventDrivenAddressing, AnswersThatAreCutShortFailAndChangeNothing) {
  TPIDXXXX_Protocol_Config config;
  TPID0006_Addressing handler(&config);
  const Bytes whole = TStackFixture::Assignment(0x10);
  for (size_t n = 1; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    TKvPID0006_RequestAddressAssignmentMessage request;
    TKvMemoryStream s;
    Put(s, Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    EXPECT_EQ(handler.Process(&s, &request), E_PID0006_INVALID_LENGTH);
    EXPECT_EQ(request.ModuleAddressAssignedByHost(), 0);
  }
  // An empty answer, an unknown command, a broadcast answer without its request.
  TKvMemoryStream empty;
  EXPECT_EQ(handler.Process(&empty, nullptr), E_CN_UNPACK_FAIL);
  TKvMemoryStream unknown;
  Put(unknown, {0x55});
  EXPECT_EQ(handler.Process(&unknown, nullptr), E_CN_STACK_INVALID_COMMAND);
  TKvMemoryStream status;
  Put(status, {0x02, 0x00});
  EXPECT_EQ(handler.Process(&status, nullptr), E_CN_PACK_FAIL);
  TKvPID0006_BroadcastAddressRequestMessage broadcast;
  Put(status, {0x02, 0x00});
  EXPECT_EQ(handler.Process(&status, &broadcast), S_PID0006_OK);
  Put(status, {0x02, 0x05});
  EXPECT_EQ(handler.Process(&status, &broadcast), E_CN_PACK_FAIL);
  EXPECT_EQ(broadcast.ActionStatus(), 5);
}

TEST(EventDrivenAddressing, BroadcastAssignmentsComeAsNewMessages) {
  TStackFixture f;
  TPID0006_Addressing& handler = *dynamic_cast<TPID0006_Addressing*>(f.stack->Child(0x0006));
  std::vector<std::unique_ptr<TKvPersistent>> got;
  handler.OnQueueResult = [&](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& o) { got.push_back(std::move(o)); };
  TKvMemoryStream s;
  Put(s, {0x00, 0x02, 0x85, 0x01, 0xAB, 0xCD});
  EXPECT_EQ(handler.Process(&s, nullptr), 0u);
  ASSERT_EQ(got.size(), 1u);
  auto* m = dynamic_cast<TKvPID0006_BroadcastAddressAssignmentMessage*>(got[0].get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->NUM_MID(), 2);
  EXPECT_EQ(m->AddressAssigned(), 0x0501);
  EXPECT_EQ(Hex(Get(m->Data())), Hex({0xAB, 0xCD}));
  // 0x7FFE while a request waits: the real assignment is still to come.
  TKvPID0006_RequestAddressAssignmentMessage request;
  Put(s, {0x00, 0x01, 0xFF, 0xFE});
  EXPECT_EQ(handler.Process(&s, &request), S_CN_STACK_MORE_DATA);
  EXPECT_EQ(got.size(), 1u);
}

TEST(EventDrivenAddressing, KickOutAndTerminationReleaseTheAddress) {
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 0x10, 1);
  f.sentAtOnce.clear();
  const uint8_t task = f.stack->TaskNumber;
  // Kick-out: the release goes at once and the request is done with it.
  TKvPID0006_RequestAddressAssignmentMessage kick;
  kick.SetKickOutAddress(true);
  TKvMemoryStream scratch;
  EXPECT_EQ(f.stack->Prepare(&scratch, &kick), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.completedNotices, 1);
  EXPECT_EQ(f.stack->WorkStream().Size(), 0);
  ASSERT_EQ(f.sentAtOnce.size(), 1u);
  Device::TFrame parsed;
  ASSERT_TRUE(Device::ParseFrame(f.sentAtOnce[0], parsed, false));
  EXPECT_EQ(parsed.Task, static_cast<uint8_t>(task + 1));
  EXPECT_EQ(Hex(parsed.Payload), Hex(Cat({{0x81, 0x02, 0x10}, kGuidWire, {0xFF, 0xFF}})));
  // Termination: the same release is the packet to send.
  TKvPID0006_RequestAddressAssignmentMessage end;
  end.SetTerminateSession(true);
  EXPECT_EQ(f.stack->Prepare(&scratch, &end), S_PID0011_EVENT_DRIVEN_OK);
  ASSERT_TRUE(Device::ParseFrame(Get(f.stack->WorkStream()), parsed, false));
  EXPECT_EQ(Hex(parsed.Payload), Hex(Cat({{0x81, 0x02, 0x10}, kGuidWire, {0xFF, 0xFF}})));
  EXPECT_EQ(parsed.Destination, 1);
  EXPECT_EQ(parsed.Source, 0x10);
  EXPECT_EQ(f.sentAtOnce.size(), 1u);
  // Any other class of the family is not a request of this stack.
  TKvPID0006_AssignAddressConfirmationMessage confirmation;
  EXPECT_EQ(f.stack->Prepare(&scratch, &confirmation), E_CN_STACK_INVALID_COMMAND);
}

TEST(EventDrivenAddressing, FramesForOtherModulesAreDroppedInEveryState) {
  // Before an address, then in states 3 (direct) and 4 (modem session).
  {
    TStackFixture f;
    std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
    EXPECT_EQ(f.Receive(Device::MakeFrame(0, 0, 1, 0x0033, 1, 0x06, TStackFixture::Assignment(0x10)), request.get()),
              S_CN_STACK_MORE_DATA);
    EXPECT_EQ(f.stack->AddressingState, 1);
    EXPECT_FALSE(request->IsCompleted());
  }
  for (bool modem : {false, true}) {
    SCOPED_TRACE(modem);
    TStackFixture f(modem);
    std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
    f.Address(*request, 0x10, 1, modem);
    EXPECT_EQ(f.stack->AddressingState, modem ? 4 : 3);
    f.sentAtOnce.clear();
    TKvPID0006_BroadcastAddressRequestMessage broadcast;
    EXPECT_EQ(f.Receive(Device::MakeFrame(0, 3, 2, 0x11, 1, 0x06, {0x02, 0x00}, modem), &broadcast),
              S_CN_STACK_MORE_DATA);
    EXPECT_FALSE(broadcast.IsCompleted());
    EXPECT_TRUE(f.sentAtOnce.empty());
    EXPECT_EQ(f.Receive(Device::MakeFrame(0, 3, 2, 0x10, 1, 0x06, {0x02, 0x00}, modem), &broadcast),
              S_PID0011_EVENT_DRIVEN_OK);
    EXPECT_TRUE(broadcast.IsCompleted());
    // Only the modem session acknowledges.
    EXPECT_EQ(f.sentAtOnce.size(), modem ? 1u : 0u);
  }
}

// ---- Numbers, pushes, streaming -------------------------------------------------------------------

TEST(EventDrivenNumbers, TaskNumbersWrapAt127AndRetriesKeepTheirNumbers) {
  TStackFixture f;
  std::vector<int> tasks;
  std::vector<int> sequences;
  for (int i = 0; i < 300; ++i) {
    TKvPID0006_BroadcastAddressRequestMessage m;
    Bytes frame;
    ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
    ASSERT_TRUE(CheckEventDrivenFrame(frame.data(), frame.size()));
    sequences.push_back(frame[7]);
    tasks.push_back(frame[8]);
  }
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(tasks[static_cast<size_t>(i)], i % 127 + 1) << i;
    EXPECT_EQ(sequences[static_cast<size_t>(i)], i % 256) << i;
  }
  // A retry goes out as it went first.
  TKvPID0006_BroadcastAddressRequestMessage m;
  Bytes first;
  f.Send(m, first);
  TKvMemoryStream again;
  Put(again, first);
  m.SetRetryCount(1);
  EXPECT_EQ(f.stack->RenumberPacket(true, &again, &m), 0u);
  EXPECT_EQ(Hex(Get(again)), Hex(first));
  EXPECT_EQ(f.stack->TaskNumber, first[8]);
  // Nothing for an acknowledgement or without the flag.
  TKvPID0011_EventDrivenAckMessage ack;
  EXPECT_EQ(f.stack->RenumberPacket(true, &again, &ack), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(f.stack->RenumberPacket(false, &again, &m), static_cast<uint32_t>(platform::E_FAIL));
}

TEST(EventDrivenNumbers, AnAnswerWithMoreToComeContinues) {
  TStackFixture f;
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 0x10, 1);
  TKvPID0006_BroadcastAddressRequestMessage broadcast;
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 3, 0x82, 0x10, 1, 0x06, {0x02, 0x00}), &broadcast),
            S_PID0011_EVENT_DRIVEN_DATA_STREAMING_IN_PROGRESS);
  EXPECT_TRUE(broadcast.IsContinuing());
  EXPECT_FALSE(broadcast.IsCompleted());
  // A push is never reported.
  TKvPID0006_BroadcastAddressRequestMessage other;
  EXPECT_EQ(f.Receive(Device::MakeFrame(0x10, 4, 2, 0x10, 1, 0x06, {0x02, 0x00}), &other), S_CN_STACK_MORE_DATA);
  EXPECT_FALSE(other.IsCompleted());
  // An acknowledgement that nothing awaits.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0x80, 4, 2, 0x10, 1, -1, {}), &other), S_CN_STACK_MORE_DATA);
  // An encapsulated PID the stack does not carry.
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 5, 3, 0x10, 1, 0x44, {0x01}), &other), E_CN_UNPACK_FAIL);
}

TEST(EventDrivenNumbers, AModemElementReportsTheLinkState) {
  TStackFixture f(true);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 0x10, 1, true);
  EXPECT_EQ(f.Receive(Device::MakeFrame(0, 3, 2, 0x10, 1, -1, {}, true, 2), nullptr), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_EQ(f.stack->ModemLinkState, 2);
  EXPECT_EQ(f.completedNotices, 1);
  // Without its state byte.
  EXPECT_EQ(f.Receive(WithChecksum({0xDD, 0x11, 0, 0, 0, 0, 0, 4, 2, 0x10, 0x01, 0x0F}), nullptr), E_CN_UNPACK_FAIL);
}

// ---- Other families through the stack ---------------------------------------------------------------

TEST(EventDrivenFamilies, AControlRequestIsFramedFromTheChildsOwnStream) {
  TStackFixture f;
  TKvPID0000_IdentifyMessage identify;
  Bytes frame;
  ASSERT_EQ(f.Send(identify, frame), S_PID0011_EVENT_DRIVEN_OK);
  Device::TFrame parsed;
  ASSERT_TRUE(Device::ParseFrame(frame, parsed, false));
  EXPECT_TRUE(parsed.HasPid);
  EXPECT_EQ(parsed.Pid, 0x00);
  EXPECT_EQ(Hex(parsed.Payload), Hex({0x01}));
  // A family the stack does not carry, and a cancel-task frame (header only).
  TKvPID0011_Message report;
  TKvMemoryStream scratch;
  EXPECT_EQ(f.stack->Prepare(&scratch, &report), E_CN_PACK_FAIL);
  TKvPID0011_EventDrivenCancelTaskMessage cancel;
  cancel.SetFlagMask(2);
  cancel.SetTaskNumber(9);
  ASSERT_EQ(f.stack->Prepare(&scratch, &cancel), S_PID0011_EVENT_DRIVEN_OK);
  const Bytes c = Get(f.stack->WorkStream());
  ASSERT_TRUE(Device::ParseFrame(c, parsed, false));
  EXPECT_EQ(parsed.FlagMask, 2);
  EXPECT_EQ(parsed.Task, 9);
  EXPECT_FALSE(parsed.HasPid);
}

// ---- Encryption ---------------------------------------------------------------------------------

namespace {

// A PID 0016 child whose cipher always fails.
class TFailingCipher : public TKvPID0016_Encryption {
 public:
  using TKvPID0016_Encryption::TKvPID0016_Encryption;
  uint32_t Prepare(TKvMemoryStream*, TKvCustomMessage*) override { return E_PID0016_GENERAL_FAILURE; }
};

}  // namespace

TEST(EventDrivenEncryption, PacketsAreEncipheredOnceKeyedAndRetriesNotTwice) {
  TStackFixture f(false, true);
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 0x10, 1);
  // The device's view of the same session.
  sim::TPid0016Device device;
  device.ModuleIdentifier = kGuidWire;
  const Bytes assignment = TStackFixture::Assignment(0x10);
  // The host identifier: the 16 bytes before the packet size (2 bytes).
  device.HostIdentifier = Bytes(assignment.end() - 18, assignment.end() - 2);
  device.MixSessionData(device.HostIdentifier);
  TKvPID0006_BroadcastAddressRequestMessage m;
  Bytes frame;
  ASSERT_EQ(f.Send(m, frame), S_PID0011_EVENT_DRIVEN_OK);
  Device::TFrame parsed;
  ASSERT_TRUE(Device::ParseFrame(frame, parsed, false));
  ASSERT_EQ(parsed.Pid, 0x16);
  device.MixByte = parsed.Sequence;
  uint16_t inner = 0;
  Bytes payload;
  uint8_t failure = 0;
  ASSERT_TRUE(device.Decipher(parsed.Payload, inner, payload, failure));
  EXPECT_EQ(inner, 0x06);
  EXPECT_EQ(Hex(payload), Hex({0x02, 0x00, 0x00}));
  // The retry is the same enciphered frame.
  TKvMemoryStream again;
  Put(again, frame);
  m.SetRetryCount(1);
  EXPECT_EQ(f.stack->RenumberPacket(true, &again, &m), 0u);
  EXPECT_EQ(Hex(Get(again)), Hex(frame));
  // An enciphered answer is deciphered and dispatched.
  device.MixByte = 7;
  Bytes answer = Device::MakeFrame(0, 7, parsed.Task, 0x10, 1, -1, {});
  const Bytes packet = device.Encipher(0x06, {0x02, 0x00});
  answer.insert(answer.end(), packet.begin(), packet.end());
  answer = WithChecksum(answer);
  m.SetRetryCount(0);
  EXPECT_EQ(f.Receive(answer, &m), S_PID0011_EVENT_DRIVEN_OK);
  EXPECT_TRUE(m.IsCompleted());
}

TEST(EventDrivenEncryption, ACipherFailureFailsThePacketAndSendsNothingInClear) {
  RegisterEventDrivenChild(0x0016, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TFailingCipher>(c); });
  TStackFixture f(false, true);
  RegisterEventDrivenChild(0x0016, {});
  std::unique_ptr<TKvPID0006_RequestAddressAssignmentMessage> request(NewRequest());
  f.Address(*request, 0x10, 1);
  ASSERT_TRUE(f.stack->Encryption()->KeyReady);
  const uint8_t task = f.stack->TaskNumber;
  const uint8_t sequence = f.stack->SequenceNumber;
  TKvPID0006_BroadcastAddressRequestMessage m;
  TKvMemoryStream scratch;
  ASSERT_EQ(f.stack->Prepare(&scratch, &m), S_PID0011_EVENT_DRIVEN_OK);
  const Bytes prepared = Get(f.stack->WorkStream());
  EXPECT_EQ(f.stack->RenumberPacket(true, &f.stack->WorkStream(), &m), E_PID0016_GENERAL_FAILURE);
  EXPECT_EQ(Hex(Get(f.stack->WorkStream())), Hex(prepared));
  EXPECT_EQ(f.stack->TaskNumber, task);
  EXPECT_EQ(f.stack->SequenceNumber, sequence);
}

// ---- Through the panel manager against the device ---------------------------------------------------

namespace {

class EventDrivenSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t) {
      std::lock_guard g(lock);
      notes.push_back(msg);
    };
  }
  void TearDown() override { managertest::EndSession(pm, device, kWait); }
  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) { return managertest::PushAndAwait(*pm, m, kWait); }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  void Open(bool encryption) {
    ASSERT_EQ(Code(Request(managertest::LoopbackConnect(server.Port()))), 0u);
    ASSERT_EQ(Code(Request(managertest::SelectUnified(encryption))), 0u);
    ASSERT_NE(dynamic_cast<TPID0011_EventDriven*>(pm->Stack()), nullptr);
  }
  static TKvPID0006_RequestAddressAssignmentMessage* AddressRequest() {
    auto* r = NewRequest();
    r->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    r->SetRetryTimeout(2000);
    return r;
  }
  static TKvPID0006_BroadcastAddressRequestMessage* Broadcast() {
    auto* r = new TKvPID0006_BroadcastAddressRequestMessage();
    r->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moExpectPush));
    r->SetRetryTimeout(2000);
    return r;
  }

  sim::TEventDrivenDevice device;
  sim::TTcpServer server{[this](sim::TSocketLink& link) { device.Serve(link); }};
  std::unique_ptr<TKvPanelManager> pm;
  std::mutex lock;
  std::vector<uint32_t> notes;
};

}  // namespace

TEST_F(EventDrivenSession, AddressThenEncipheredRequestsOverTcp) {
  Open(true);
  auto assigned = Request(AddressRequest());
  ASSERT_EQ(Code(assigned), 0u);
  auto* a = dynamic_cast<TKvPID0006_RequestAddressAssignmentMessage*>(assigned.get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ModuleAddressAssignedByHost(), 0x10);
  EXPECT_EQ(a->MaxPacketSize(), 1188);
  {
    std::lock_guard g(device.Lock);
    EXPECT_TRUE(device.Confirmed);
    EXPECT_EQ(device.ConfirmedAddress, 0x10);
    EXPECT_EQ(Hex(device.ModuleIdentifier), Hex(kGuidWire));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Code(Request(Broadcast())), 0u) << i;
  std::lock_guard g(device.Lock);
  EXPECT_EQ(device.EncipheredRequests, 3);
  EXPECT_EQ(device.BadFrames, 0);
  // The address request, the confirmation, then the three requests.
  EXPECT_EQ(device.TaskNumbers, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(device.Received.size(), 5u);
  EXPECT_EQ(device.Received[1].Payload[0], 0x81);
}

TEST_F(EventDrivenSession, ARefusedAddressFailsTheRequest) {
  {
    std::lock_guard g(device.Lock);
    device.RefuseAddress = true;
  }
  Open(false);
  EXPECT_EQ(Code(Request(AddressRequest())), E_CN_ACCESS_DENIED);
  std::lock_guard g(device.Lock);
  EXPECT_FALSE(device.Confirmed);
}

TEST_F(EventDrivenSession, AnAnswerWithABadChecksumLeavesTheRequestToItsRetry) {
  const platform::TTimeScaleGuard fast(20);
  Open(false);
  ASSERT_EQ(Code(Request(AddressRequest())), 0u);
  {
    std::lock_guard g(device.Lock);
    device.CorruptNextChecksum = true;
  }
  // The first answer is dropped; the retry, the same packet, is answered.
  EXPECT_EQ(Code(Request(Broadcast())), 0u);
  std::lock_guard g(device.Lock);
  ASSERT_EQ(device.Requests, 4);
  EXPECT_EQ(device.TaskNumbers[2], device.TaskNumbers[3]);
}

TEST_F(EventDrivenSession, ACipherFailureFailsTheRequestAndNothingIsSent) {
  RegisterEventDrivenChild(0x0016, [](TPIDXXXX_Protocol_Config* c) { return std::make_unique<TFailingCipher>(c); });
  Open(true);
  RegisterEventDrivenChild(0x0016, {});
  ASSERT_EQ(Code(Request(AddressRequest())), 0u);
  EXPECT_EQ(Code(Request(Broadcast())), E_PID0016_GENERAL_FAILURE);
  // A request after it still goes (and fails the same way): the link is not stuck.
  EXPECT_EQ(Code(Request(Broadcast())), E_PID0016_GENERAL_FAILURE);
  std::lock_guard g(device.Lock);
  // The address request and its confirmation only.
  EXPECT_EQ(device.Requests, 2);
  EXPECT_EQ(device.BadFrames, 0);
}
