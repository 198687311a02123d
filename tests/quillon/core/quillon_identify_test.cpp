// Input routing and the panel's identification from its init string: the
// 0xFF start on a modem line, the sliding window, the product-ID byte, the
// account match, bus-event filtering and the confirmation filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <memory>
#include <vector>

#include "minimal_communicator.h"
#include "platform/hresult.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/panel.h"
#include "sim/pty.h"

using namespace quillon;
using S = TCommunicationSteps;
using sim::Bytes;
using sim::TPanelSim;

namespace {

// Records what the instance hands it.
class TRecordingCommunicator : public test::TMinimalCommunicator {
 public:
  TRecordingCommunicator(TQuillon* owner, TKvManagerThread* port, TCommunicatorFamily family)
      : TMinimalCommunicator(owner, port), Family(family) {}
  void Initialize(const std::vector<uint8_t>& init, TKvManagerThread* port, const TFoundAccountRecord* found,
                  bool direct, bool incoming, TKvDateTimeRecord* dateTime) override {
    ++InitializeCalls;
    HadAccount = found != nullptr;
    Direct = direct;
    Incoming = incoming;
    TMinimalCommunicator::Initialize(init, port, found, direct, incoming, dateTime);
  }
  void SetAccountInfo(const TAccountRecord* record, uint8_t* container) override {
    ++SetAccountInfoCalls;
    Container = container;
    TMinimalCommunicator::SetAccountInfo(record, container);
  }
  void ProcessPanelByte(uint8_t b) override {
    Bytes.push_back(b);
    TMinimalCommunicator::ProcessPanelByte(b);
  }
  void SendFakeAnswerToBrevan() override { ++FakeAnswers; }
  TCommunicatorFamily Family;
  int InitializeCalls = 0, SetAccountInfoCalls = 0, FakeAnswers = 0;
  bool HadAccount = false, Direct = false, Incoming = false;
  uint8_t* Container = nullptr;
  std::vector<uint8_t> Bytes;
};

struct TPost {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

class Identify : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto f : {TCommunicatorFamily::Halvard, TCommunicatorFamily::KLX, TCommunicatorFamily::TQ7K,
                   TCommunicatorFamily::Lumora, TCommunicatorFamily::Brevan, TCommunicatorFamily::Glyphon})
      RegisterCommunicatorFamily(f, [f](TQuillon* owner, TKvManagerThread* port) {
        return std::make_unique<TRecordingCommunicator>(owner, port, f);
      });
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    FOwner = platform::CreateWindow("QuillonIdentifyOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                       platform::WPARAM wp, platform::LPARAM lp) {
      if (m >= platform::WM_USER + 400) Posts.push_back({m, wp, lp});
      return platform::DefWindowProc(w, m, wp, lp);
    });
    FAccount.SetShortString(TAccountRecord::NameOffset, 50, "Main St");
    FAccount.SetShortString(TAccountRecord::PanelIDTextOffset, 4, "1234");
    FAccount.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, "00AB");
    FAccount.SetInt(TAccountRecord::AccountNoOffset, 42);
    FAccount.SetInt(TAccountRecord::ProductNoOffset, 0);
    FAccount.Data[TAccountRecord::ModemSpeedOffset] = 3;
  }
  void TearDown() override {
    for (auto f : {TCommunicatorFamily::Halvard, TCommunicatorFamily::KLX, TCommunicatorFamily::TQ7K,
                   TCommunicatorFamily::Lumora, TCommunicatorFamily::Brevan, TCommunicatorFamily::Glyphon})
      RegisterCommunicatorFamily(f, nullptr);
    platform::DestroyWindow(FOwner);
    DestroySynchronizerWindow();
  }
  // An instance waiting for the init string, as after a log-on or CONNECT.
  // com: open the port on that pseudo terminal first.
  std::unique_ptr<TQuillon> Waiting(TKvConnectType type, int com = 0) {
    auto q = std::make_unique<TQuillon>(1);
    q->Params()->ConnectType = type;
    q->OwnerHandle = FOwner;
    if (com != 0) {
      q->Params()->SerialPort = com;
      EXPECT_EQ(q->EXChannelOpen(), platform::S_OK);
    }
    q->SetAccountRecord(&FAccount, FContainer);
    q->SetCommunicationStep(S::Connected_1);
    q->CanReadInputBuffer = q->ReadyToProcessInputBuffer = true;
    q->WaitingForPanelBytes = true;
    return q;
  }
  static void Feed(TQuillon& q, const Bytes& bytes) {
    TKvPacket p;
    if (!bytes.empty()) p.WriteBuffer(bytes.data(), int32_t(bytes.size()));
    q.OnQuillonPortTriggerAvail(&p);
  }
  int Count(platform::UINT m) {
    platform::ProcessMessages();
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m; }));
  }
  int Count(platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
    platform::ProcessMessages();
    return int(std::count_if(Posts.begin(), Posts.end(),
                             [&](const TPost& p) { return p.Msg == m && p.W == w && p.L == l; }));
  }
  static TRecordingCommunicator* Comm(TQuillon& q) { return static_cast<TRecordingCommunicator*>(q.Communicator()); }

  platform::HWND FOwner = 0;
  std::vector<TPost> Posts;
  TAccountRecord FAccount;
  uint8_t FContainer[TKvCustomCommunicator::SerialNoEntrySize * 128] = {};
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST_F(Identify, ModemLineNeedsTwoFFInARow) {
  auto q = Waiting(TKvConnectType::ctModem);
  const Bytes init = TPanelSim::InitString(5, 0x1234, true);
  // A single 0xFF, then another byte: the start is not found yet.
  Feed(*q, Cat({{0xFF, 0x01}, init}));
  EXPECT_EQ(q->Communicator(), nullptr);
  Feed(*q, Cat({{0xFF, 0xFF}, init}));
  ASSERT_NE(q->Communicator(), nullptr);
  EXPECT_EQ(q->ProductType, TProductType::Halvard_KLX_538);
  EXPECT_EQ(Comm(*q)->Family, TCommunicatorFamily::KLX);
  EXPECT_EQ(Comm(*q)->InitializeCalls, 1);
  EXPECT_FALSE(Comm(*q)->Direct);
  EXPECT_EQ(Comm(*q)->FoundAccount().PanelID(), 0x1234);
  EXPECT_EQ(Comm(*q)->FoundAccount().PCPassword(), 0x00AB);
  EXPECT_EQ(Comm(*q)->FoundAccount().AccountName(), "Main St");
  EXPECT_EQ(Comm(*q)->FoundAccount().AccountNo(), 42);
  EXPECT_EQ(Comm(*q)->FoundAccount().ModemSpeedCode(), 3);
  EXPECT_EQ(Comm(*q)->FilePanelID, 0x1234);
  EXPECT_EQ(Comm(*q)->SetAccountInfoCalls, 1);
  EXPECT_EQ(Comm(*q)->Container, FContainer);
  EXPECT_EQ(Comm(*q)->AccountRecord(), &FAccount);
  EXPECT_FALSE(q->WaitingForPanelBytes);
  EXPECT_TRUE(q->CanReadInputBuffer);
  EXPECT_TRUE(std::equal(init.begin(), init.end(), q->PanelInitString().begin()));
}

TEST_F(Identify, FalseStartAndSlidingWindow) {
  auto q = Waiting(TKvConnectType::ctSerial);
  Bytes bad = TPanelSim::InitString(0, 0x0101, false);
  bad[36] ^= 0x55;  // wrong sum
  const Bytes good = TPanelSim::InitString(0, 0x0202, false);
  // 0xFF and 0xE0 at the first position are refused; the bad block slides away.
  Feed(*q, Cat({{0xFF, 0xE0}, bad, good}));
  ASSERT_NE(q->Communicator(), nullptr);
  EXPECT_EQ(q->ProductType, TProductType::Halvard_1);
  EXPECT_EQ(Comm(*q)->Family, TCommunicatorFamily::Halvard);
  EXPECT_TRUE(std::equal(good.begin(), good.end(), q->PanelInitString().begin()));
  EXPECT_TRUE(Comm(*q)->Direct);
}

TEST_F(Identify, ProductIdsAndLengths) {
  struct Case {
    uint8_t Id;
    TKvConnectType Type;
    size_t Length;
    TProductType Product;
    TCommunicatorFamily Family;
  };
  const Case cases[] = {
      {48, TKvConnectType::ctModem, 21, TProductType::Tarrant_AllInOne, TCommunicatorFamily::Lumora},
      {48, TKvConnectType::ctSerial, 37, TProductType::Tarrant_AllInOne, TCommunicatorFamily::Lumora},
      {16, TKvConnectType::ctSerial, 21, TProductType::Lumora_1, TCommunicatorFamily::Lumora},
      {2, TKvConnectType::ctSerial, 37, TProductType::Halvard_Ts, TCommunicatorFamily::Halvard},
      {3, TKvConnectType::ctSocket, 37, TProductType::Halvard_KLX_72, TCommunicatorFamily::KLX},
      {42, TKvConnectType::ctSerial, 37, TProductType::Halvard_KLX_538, TCommunicatorFamily::KLX},
      {64, TKvConnectType::ctSerial, 37, TProductType::TQ_7310, TCommunicatorFamily::TQ7K},
      {27, TKvConnectType::ctModem, 37, TProductType::LW97, TCommunicatorFamily::TQ7K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Id));
    auto q = Waiting(c.Type);
    const bool crc = c.Type == TKvConnectType::ctModem;
    Bytes start = crc ? Bytes{0xFF, 0xFF} : Bytes{};
    // The whole string but its last byte identifies nothing yet.
    const Bytes init = TPanelSim::InitString(c.Id, 0x1234, crc, c.Length);
    Feed(*q, Cat({start, Bytes(init.begin(), init.end() - 1)}));
    EXPECT_EQ(q->Communicator(), nullptr);
    Feed(*q, Bytes{init.back()});
    ASSERT_NE(q->Communicator(), nullptr);
    EXPECT_EQ(q->ProductType, c.Product);
    EXPECT_EQ(Comm(*q)->Family, c.Family);
  }
}

TEST_F(Identify, LumoraBlankCodesAndNoContainer) {
  FAccount.SetShortString(TAccountRecord::PanelIDTextOffset, 4, "0000");
  FAccount.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, "0000");
  auto q = Waiting(TKvConnectType::ctSerial);
  Feed(*q, TPanelSim::InitString(16, 0, false, 21));
  ASSERT_NE(q->Communicator(), nullptr);
  EXPECT_EQ(Count(WM_Quillon_Msg, 120, 0), 1);
  EXPECT_EQ(Comm(*q)->FoundAccount().PanelID(), 0);  // four blanks
  EXPECT_EQ(Comm(*q)->Container, nullptr);
}

TEST_F(Identify, UnknownProductHangsUpOnce) {
  auto q = Waiting(TKvConnectType::ctSerial);
  Feed(*q, TPanelSim::InitString(9, 0x1234, false));
  EXPECT_EQ(q->Communicator(), nullptr);
  EXPECT_EQ(q->ProductType, TProductType::Undefined_1);
  EXPECT_EQ(Count(WM_SerialConnectorProblem, 64, 9), 1);
  EXPECT_EQ(Count(WM_Quillon_Msg, 113, 64), 1);
  EXPECT_EQ(Count(WM_PanelHangUpReceived), 1);
}

TEST_F(Identify, BrevanGetsItsFakeAnswer) {
  auto q = Waiting(TKvConnectType::ctSerial);
  Bytes init = TPanelSim::InitString(0, 0x1234, false);
  init[0] = 0x0F;
  init[36] = 0;
  for (size_t i = 0; i < 36; ++i) init[36] = uint8_t(init[36] + init[i]);
  Feed(*q, init);
  ASSERT_NE(q->Communicator(), nullptr);
  EXPECT_EQ(q->ProductType, TProductType::Brevan_1);
  EXPECT_EQ(Comm(*q)->FakeAnswers, 1);
  EXPECT_EQ(Comm(*q)->InitializeCalls, 0);
  EXPECT_EQ(Count(WM_Quillon_Msg, 106, 0), 1);
}

TEST_F(Identify, FamilyWithoutClassHangsUp) {
  RegisterCommunicatorFamily(TCommunicatorFamily::KLX, nullptr);
  auto q = Waiting(TKvConnectType::ctSerial);
  Feed(*q, TPanelSim::InitString(5, 0x1234, false));
  EXPECT_EQ(q->Communicator(), nullptr);
  EXPECT_EQ(Count(WM_PanelHangUpReceived), 1);
}

TEST_F(Identify, WaitForCallAccountList) {
  TAccountList accounts(3);
  accounts[0].SetPanelID(0x1111);
  accounts[0].SetAccountNo(1);
  accounts[1].SetPanelID(0x1234);
  accounts[1].SetAccountNo(2);
  accounts[1].SetAccountName("first");
  accounts[2].SetPanelID(0x1234);
  accounts[2].SetAccountNo(3);
  accounts[2].SetAccountName("second");
  sim::TPtyPort pty(46);
  auto open = [&] {
    auto q = Waiting(TKvConnectType::ctSerial);
    q->Params()->SerialPort = 46;
    EXPECT_TRUE(q->SetInWaitForCallMode(&accounts, nullptr, &FAccount, FContainer, nullptr));
    EXPECT_EQ(q->CommunicationStep(), S::WaitingForCall_1);
    EXPECT_TRUE(q->IncomingCall);
    EXPECT_TRUE(q->Params()->AutomaticMode);
    q->Params()->AutomaticMode = false;
    return q;
  };
  {
    auto q = open();
    q->SetCommunicationStep(S::Connected_1);
    q->CanReadInputBuffer = q->ReadyToProcessInputBuffer = q->WaitingForPanelBytes = true;
    Feed(*q, TPanelSim::InitString(5, 0x1234, false));
    ASSERT_NE(q->Communicator(), nullptr);
    EXPECT_EQ(Comm(*q)->FoundAccount().AccountName(), "first");
    EXPECT_TRUE(Comm(*q)->Incoming);
    EXPECT_EQ(Count(WM_QuillonFoundAccount, 2, 0), 1);
  }
  {
    // No entry for the panel: (0, 0) and a hang-up.
    auto q = open();
    q->SetCommunicationStep(S::Connected_1);
    q->CanReadInputBuffer = q->ReadyToProcessInputBuffer = q->WaitingForPanelBytes = true;
    Posts.clear();
    Feed(*q, TPanelSim::InitString(5, 0x9999, false));
    EXPECT_EQ(Count(WM_QuillonFoundAccount, 0, 0), 1);
    EXPECT_EQ(Count(WM_PanelHangUpReceived), 1);
    EXPECT_EQ(Comm(*q)->InitializeCalls, 0);
  }
}

TEST_F(Identify, BusEventFramesAreFilteredOut) {
  Bytes event(37, 0);
  event[0] = 0xE3;
  event[1] = 0xFF;
  event[5] = 0x44;
  for (size_t i = 0; i < 36; ++i) event[36] = uint8_t(event[36] + event[i]);
  Bytes block = Cat({{1, 2, 3}, event, {4, 5}});
  int32_t count = int32_t(block.size());
  TQuillon::FilterBusEventsOut(block.data(), count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 5), (Bytes{1, 2, 3, 4, 5}));
  // A frame with a wrong sum stays.
  Bytes wrong = event;
  wrong[36] ^= 1;
  Bytes block2 = Cat({wrong, {9}});
  count = int32_t(block2.size());
  TQuillon::FilterBusEventsOut(block2.data(), count);
  EXPECT_EQ(count, 38);

  // Through the instance: the communicator gets the panel bytes only.
  sim::TPtyPort pty(47);
  auto q = Waiting(TKvConnectType::ctSerial, 47);
  Feed(*q, TPanelSim::InitString(5, 0x1234, false));
  ASSERT_NE(q->Communicator(), nullptr);
  q->SetCommunicationStep(S::Idle_1);
  q->WaitingForPanelBytes = true;
  Feed(*q, Cat({{0x51, 0x52}, event, {0x53}}));
  EXPECT_EQ(Comm(*q)->Bytes, (Bytes{0x51, 0x52, 0x53}));
}

TEST_F(Identify, ConfirmationFilterOnDirectPort) {
  sim::TPtyPort pty(48);
  auto q = Waiting(TKvConnectType::ctSerial, 48);
  Feed(*q, TPanelSim::InitString(5, 0x1234, false));
  ASSERT_NE(q->Communicator(), nullptr);
  q->SetCommunicationStep(S::WaitingForPanelConfirmation_1);
  q->WaitingForPanelBytes = true;
  // 0x45 is refused; then only bytes with high nibble 1 are considered.
  Feed(*q, Bytes{0x45, 0x22, 0x33, 0x1F, 0x00, 0x07});
  EXPECT_EQ(Comm(*q)->Bytes, (Bytes{0x1F, 0x00, 0x07}));
}

TEST_F(Identify, PacketsWhileNotReadyAreDropped) {
  auto q = Waiting(TKvConnectType::ctSerial);
  q->ReadyToProcessInputBuffer = false;
  Feed(*q, TPanelSim::InitString(5, 0x1234, false));
  EXPECT_EQ(q->Communicator(), nullptr);
  EXPECT_EQ(q->NbBytesReceived(), 0);
  // Dialling a socket: bytes ignored.
  auto s = Waiting(TKvConnectType::ctSocket);
  s->SetCommunicationStep(S::Dialing_1);
  Feed(*s, TPanelSim::InitString(5, 0x1234, false));
  EXPECT_EQ(s->NbBytesReceived(), 0);
  EXPECT_TRUE(s->CanReadInputBuffer);
}

TEST_F(Identify, GlyphonAnswerAfterARejection) {
  auto q = Waiting(TKvConnectType::ctSerial);
  q->GlyphonDirectConnect = true;
  Feed(*q, Bytes{0x15});  // the module refuses: told once, the next byte is judged afresh
  EXPECT_EQ(Count(WM_GlyphonDirectConnectFailed), 1);
  EXPECT_EQ(q->Communicator(), nullptr);
  EXPECT_EQ(q->NbBytesReceived(), 0);
  Feed(*q, Bytes{0x06});
  ASSERT_NE(q->Communicator(), nullptr);
  EXPECT_EQ(q->ProductType, TProductType::Glyphon_Module);
  EXPECT_EQ(Comm(*q)->Family, TCommunicatorFamily::Glyphon);
  EXPECT_FALSE(Comm(*q)->HadAccount);
  EXPECT_EQ(Comm(*q)->Container, nullptr);
}

namespace {
// A modem connector whose answer evaluation fails.
class TFailingModem : public TKvModemConnectorBase {
 public:
  using TKvModemConnectorBase::TKvModemConnectorBase;
  bool ConfigureModem(bool) override { return true; }
  void SetAccountRecord(const TAccountRecord*) override {}
  void GetATCommandsResult(int32_t) override {
    ++Calls;
    throw std::runtime_error("bad answer");
  }
  int Calls = 0;
};
}  // namespace

TEST_F(Identify, AFailureDoesNotLeaveTheSessionDeaf) {
  auto q = Waiting(TKvConnectType::ctModem);
  q->SetModemConnector(std::make_unique<TFailingModem>(q.get(), q->QuillonPort()));
  auto* m = static_cast<TFailingModem*>(q->ModemConnector());
  q->SetCommunicationStep(S::Dialing_1);
  Feed(*q, Bytes{'O', 'K'});
  EXPECT_EQ(m->Calls, 1);
  EXPECT_TRUE(q->CanReadInputBuffer);
  // The next block is still read, here the panel's init string after CONNECT.
  q->SetCommunicationStep(S::Connected_1);
  q->WaitingForPanelBytes = true;
  Feed(*q, Cat({{0xFF, 0xFF}, TPanelSim::InitString(5, 0x1234, true)}));
  EXPECT_NE(q->Communicator(), nullptr);
}
