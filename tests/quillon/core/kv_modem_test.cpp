// The Hayes modem connector through the communication instance, against the
// modem simulator on a pseudo terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_modem.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/hayes_modem.h"
#include "sim/pty.h"

using namespace quillon;
using S = TCommunicationSteps;
using R = TModemSetupRecord;

namespace {

bool PumpUntil(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    platform::ProcessMessages();
    if (cond()) return true;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  platform::ProcessMessages();
  return cond();
}

struct TPost {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

const std::vector<std::string> DefaultConfiguration = {
    "ATE0Q0V1", "AT&F0 &H0 &I0 &K0 &N1", "ATE0 Q0 X0", "ATS7=120 S9=1 S12=2", "ATS10=255", "AT&C0 &D2",
    "ATL1",     "ATM1"};

class HayesConnector : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    CreateSynchronizerWindow();
    FOwner = platform::CreateWindow("HayesOwner", "", [this](platform::HWND w, platform::UINT m, platform::WPARAM wp,
                                                             platform::LPARAM lp) {
      if (m == WM_Quillon_Msg || m == WM_Quillon_ModemInitMsg) Posts.push_back({m, wp, lp});
      return platform::DefWindowProc(w, m, wp, lp);
    });
    R setup(Setup.data());
    setup.FillDefaults();
    setup.SetInt(R::CommandTimeoutOffset, 1500);
    // What a Hayes modem says when the line is dead.
    setup.SetAnswerText(R::aNoDialTone, "NO DIALTONE");
    Account.SetShortString(TAccountRecord::PhoneNumberOffset, 32, "5551234");
  }
  void TearDown() override {
    platform::DestroyWindow(FOwner);
    platform::SetTimeScale(1);
    DestroySynchronizerWindow();
  }
  std::unique_ptr<TQuillon> Instance(int com) {
    auto q = std::make_unique<TQuillon>(1, Setup.data());
    q->Params()->ConnectType = TKvConnectType::ctModem;
    q->Params()->SerialPort = com;
    q->Params()->BaudRate = 57600;
    q->OwnerHandle = FOwner;
    return q;
  }
  static TModemConnector& Modem(TQuillon& q) { return *static_cast<TModemConnector*>(q.ModemConnector()); }
  bool Dial(TQuillon& q, bool configured = true) {
    return q.ConfigureModemAndDial(&Account, nullptr, nullptr, false, "", nullptr, false, configured);
  }
  int Count(platform::UINT m, platform::WPARAM w) const {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m && p.W == w; }));
  }
  int Count(platform::UINT m, platform::WPARAM w, platform::LPARAM l) const {
    return int(std::count_if(Posts.begin(), Posts.end(),
                             [&](const TPost& p) { return p.Msg == m && p.W == w && p.L == l; }));
  }
  std::array<uint8_t, R::Size> Setup{};
  TAccountRecord Account;
  platform::HWND FOwner = 0;
  std::vector<TPost> Posts;
};

}  // namespace

TEST(HayesResultLines, WholeLinesOnly) {
  std::string buffer = "\r\nOK\r\nCONN";
  std::string line;
  ASSERT_TRUE(TakeModemResultLine(buffer, line));
  EXPECT_EQ(line, "OK");
  EXPECT_FALSE(TakeModemResultLine(buffer, line));
  EXPECT_EQ(buffer, "CONN");
  struct Case {
    const char* Line;
    const char* Answer;
    bool Verbal, Matches;
  };
  for (const Case& c : {Case{"0", "0", false, true}, Case{"10", "0", false, false}, Case{"0", "10", false, false},
                        Case{"CONNECT 9600", "CONNECT", true, true}, Case{"connect 2400/ARQ", "CONNECT", true, true},
                        Case{"CONNECTED", "CONNECT", true, false}, Case{"NO CARRIER", "NO CARRIER", true, true},
                        Case{"XRRIER", "NO CARRIER", true, false}, Case{"OK", "", true, false},
                        Case{"1 0", "1", false, false}}) {
    SCOPED_TRACE(std::string(c.Line) + " / " + c.Answer);
    EXPECT_EQ(ModemResultMatches(c.Line, c.Answer, c.Verbal), c.Matches);
  }
}

TEST(HayesCommandList, CutsAndKeepsOrder) {
  TModemCommandList list;
  list.AddATCommand("");
  EXPECT_TRUE(list.IsEmpty());
  list.AddATCommand(std::string(40, 'X'));
  list.AddATCommand("A");
  EXPECT_EQ(list.First().size(), 35u);
  list.DelATCommand();
  EXPECT_EQ(list.First(), "A");
  list.ClearATCommandList();
  EXPECT_TRUE(list.IsEmpty());
}

TEST(HayesDialNumber, OnlyDialCharacters) {
  struct Case {
    const char* Number;
    bool Accepted;
    const char* Dialled;
  };
  for (const Case& c : {Case{"5551234", true, "5551234"}, Case{"(514) 555-12.34", true, "5145551234"},
                        Case{"9,W*70#+1", true, "9,W*70#+1"}, Case{"555\"1234", false, ""},
                        Case{"555\r+++ATH", false, ""}, Case{"555;ATZ", false, ""}, Case{"1234R", false, ""}}) {
    SCOPED_TRACE(c.Number);
    std::string out;
    EXPECT_EQ(TModemConnector::DialableNumber(c.Number, out), c.Accepted);
    EXPECT_EQ(out, c.Dialled);
  }
}

TEST(HayesSetupRecord, HostOffsets) {
  std::array<uint8_t, R::Size> data{};
  R(data.data()).FillDefaults();
  EXPECT_EQ(data[131], 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[132]), 2), "OK");
  EXPECT_EQ(data[324], 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[325]), 9), "NO ANSWER");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[521]), data[520]), "&F0 &H0 &I0 &K0 &N1");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[605]), data[604]), "&C0 &D2");
  EXPECT_EQ(data[628] | data[629] << 8, 6000);
  EXPECT_EQ(data[625], 1);
  R(data.data()).SetNumericCode(7, 8);
  EXPECT_EQ(data[152 + 28 * 7], 8);
}

TEST_F(HayesConnector, ConfigurationStrings) {
  sim::TPtyPort pty(70);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(70);
  ASSERT_TRUE(q->ConfigureModem(false));
  EXPECT_EQ(modem.Commands(), DefaultConfiguration);
  EXPECT_EQ(q->CommunicationStep(), S::OffLine_1);
  EXPECT_TRUE(Modem(*q).AlreadyConfigured());
  for (int n = 0; n < 7; ++n) EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, n, 0), 1) << n;
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 0), 7);
  // The working answers are written back into the host's record.
  EXPECT_EQ(R(Setup.data()).WorkingAnswer(R::aBusy), "BUSY");
  // Configured already: nothing goes out.
  ASSERT_TRUE(q->ConfigureModem(true));
  EXPECT_EQ(modem.Commands().size(), DefaultConfiguration.size());
}

TEST_F(HayesConnector, ConfigurationFailures) {
  struct Case {
    const char* Name;
    bool Mute;
    platform::WPARAM Message;
  };
  int com = 71;
  for (const Case c : {Case{"refused", false, 108}, Case{"silent", true, 109}}) {
    SCOPED_TRACE(c.Name);
    Posts.clear();
    sim::TPtyPort pty(com);
    sim::THayesModem modem(pty);
    modem.StayAfterSemicolon(true);
    modem.Refuse("S10=");
    modem.SetMute(c.Mute);
    auto q = Instance(com++);
    EXPECT_FALSE(q->ConfigureModem(false));
    EXPECT_EQ(Count(WM_Quillon_Msg, c.Message), 1);
    EXPECT_EQ(q->CommunicationStep(), S::OffLine_1);
    EXPECT_FALSE(q->QuillonPort()->Active());
    // The batch stops at the first command that failed.
    const auto commands = modem.Commands();
    EXPECT_EQ(commands.back(), c.Mute ? "AT&F0 &H0 &I0 &K0 &N1" : "ATS10=255");
  }
}

TEST_F(HayesConnector, ToneDialThenAnswerConnects) {
  sim::TPtyPort pty(73);
  sim::THayesModem modem(pty, 200);
  modem.StayAfterSemicolon(true);
  auto q = Instance(73);
  ASSERT_TRUE(Dial(*q));
  EXPECT_EQ(q->CommunicationStep(), S::Connected_1);
  EXPECT_TRUE(q->WaitingForPanelBytes);
  EXPECT_EQ(modem.Commands(), (std::vector<std::string>{"ATDT5551234;", "ATA"}));
  EXPECT_TRUE(modem.DataMode());
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 10, 0), 1);
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 11, 0), 1);
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 1), 1);

  // The hang-up: the escape framed by the guard times, then ATH.
  ASSERT_TRUE(q->ModemConnector()->Disconnect());
  EXPECT_EQ(q->CommunicationStep(), S::OffLine_1);
  EXPECT_FALSE(modem.Online());
  EXPECT_EQ(modem.Commands().back(), "ATH");
  EXPECT_EQ(modem.ResultCount("OK"), 3);  // the dial, the escape and ATH
}

TEST_F(HayesConnector, DialForms) {
  struct Case {
    const char* Name;
    bool Tone, ReturnToCommand, WithoutDialling;
    std::vector<std::string> Commands;
  };
  int com = 74;
  for (const Case& c : {Case{"pulse", false, false, false, {"ATDP5551234R"}},
                        Case{"without dialling", true, false, true, {"ATH1", "ATA"}}}) {
    SCOPED_TRACE(c.Name);
    R setup(Setup.data());
    setup.SetFlag(R::ToneDiallingOffset, c.Tone);
    setup.SetFlag(R::ReturnToCommandModeOffset, c.ReturnToCommand);
    setup.SetFlag(R::ConnectWithoutDiallingOffset, c.WithoutDialling);
    sim::TPtyPort pty(com);
    sim::THayesModem modem(pty);
    modem.StayAfterSemicolon(true);
    auto q = Instance(com++);
    EXPECT_TRUE(Dial(*q));
    EXPECT_EQ(modem.Commands(), c.Commands);
    EXPECT_EQ(q->CommunicationStep(), S::Connected_1);
  }
}

TEST_F(HayesConnector, DialFailuresHangUpWithTheirMessage) {
  struct Case {
    const char* Name;
    sim::THayesModem::TOutcome Outcome;
    platform::WPARAM Message;
  };
  int com = 76;
  for (const Case& c : {Case{"busy", sim::THayesModem::TOutcome::Busy, 111},
                        Case{"no dial tone", sim::THayesModem::TOutcome::NoDialTone, 110},
                        Case{"no answer", sim::THayesModem::TOutcome::NoAnswer, 112},
                        Case{"no carrier", sim::THayesModem::TOutcome::NoCarrier, 112}}) {
    SCOPED_TRACE(c.Name);
    Posts.clear();
    sim::TPtyPort pty(com);
    sim::THayesModem modem(pty);
    modem.StayAfterSemicolon(true);
    modem.Script("5551234", c.Outcome);
    auto q = Instance(com++);
    EXPECT_FALSE(Dial(*q));
    EXPECT_EQ(Count(WM_Quillon_Msg, c.Message), 1);
    EXPECT_EQ(q->CommunicationStep(), S::OffLine_1);
    // No ATA after a failed dial; the line is hung up.
    const auto commands = modem.Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "ATDT5551234;");
    EXPECT_EQ(commands[1], "+++ATH");
  }
}

TEST_F(HayesConnector, NumberWithCommandCharactersIsNotDialled) {
  sim::TPtyPort pty(80);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(80);
  Account.SetShortString(TAccountRecord::PhoneNumberOffset, 32, "555\"\r+++ATH");
  EXPECT_FALSE(Dial(*q));
  EXPECT_TRUE(PumpUntil([&] { return Count(WM_Quillon_Msg, 112) == 1; }, 2000));
  platform::Sleep(100);
  EXPECT_TRUE(modem.Commands().empty());
}

TEST_F(HayesConnector, NumericResultCodes) {
  R setup(Setup.data());
  setup.SetFlag(R::VerbalResultCodesOffset, false);
  const int codes[] = {0, 1, 2, 3, 4, 6, 7, 8};
  for (int k = 0; k < 8; ++k) setup.SetNumericCode(k, codes[k]);
  setup.SetInitString(0, "V0 &F0");
  sim::TPtyPort pty(81);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(81);
  ASSERT_TRUE(q->ConfigureModem(false));
  EXPECT_TRUE(modem.Numeric());
  EXPECT_EQ(setup.WorkingAnswer(R::aOK), "0");
  EXPECT_EQ(setup.WorkingAnswer(R::aNoAnswer), "8");
  ASSERT_TRUE(Dial(*q));
  EXPECT_EQ(q->CommunicationStep(), S::Connected_1);
}

TEST_F(HayesConnector, NumericTenIsNotOK) {
  R setup(Setup.data());
  setup.SetFlag(R::VerbalResultCodesOffset, false);
  for (int k = 0; k < 8; ++k) setup.SetNumericCode(k, k);
  for (int j = 1; j < 5; ++j) setup.SetInitString(j, "");
  setup.SetInitString(0, "V0");
  setup.SetByte(R::SpeakerVolumeOffset, 4);
  setup.SetByte(R::SpeakerModeOffset, 4);
  sim::TPtyPort pty(82);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  modem.Reply("ATV0", "10\r");
  auto q = Instance(82);
  EXPECT_FALSE(q->ConfigureModem(false));
  EXPECT_EQ(Count(WM_Quillon_Msg, 109), 1);
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 0), 0);
}

TEST_F(HayesConnector, ThirdRingAnswers) {
  R(Setup.data()).SetInt(R::RingsBeforeAnsweringOffset, 3);
  sim::TPtyPort pty(83);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(83);
  TKvDateTimeRecord clock;
  ASSERT_TRUE(q->SetInWaitForCallMode(nullptr, &clock, &Account, nullptr, nullptr));
  EXPECT_EQ(q->CommunicationStep(), S::WaitingForCall_1);
  const size_t configured = modem.Commands().size();
  modem.Ring(1);
  ASSERT_TRUE(PumpUntil([&] { return Modem(*q).RingCount() == 1; }));
  // Another chunk while the RING was in the buffer is no second ring.
  modem.Send("\r\n");
  modem.Ring(1);
  ASSERT_TRUE(PumpUntil([&] { return Modem(*q).RingCount() == 2; }));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(Modem(*q).RingCount(), 2);
  EXPECT_EQ(modem.Commands().size(), configured);
  EXPECT_EQ(Count(WM_Quillon_Msg, 116), 2);
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 2), 2);
  modem.Ring(1);
  ASSERT_TRUE(PumpUntil([&] { return q->CommunicationStep() == S::Connected_1; }));
  EXPECT_EQ(modem.Commands().back(), "ATA");
  EXPECT_TRUE(q->IncomingCall);
  EXPECT_TRUE(q->WaitingForPanelBytes);
}

TEST_F(HayesConnector, RingsInOneChunkCountEach) {
  R(Setup.data()).SetInt(R::RingsBeforeAnsweringOffset, 3);
  sim::TPtyPort pty(84);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(84);
  ASSERT_TRUE(q->SetInWaitForCallMode(nullptr, nullptr, &Account, nullptr, nullptr));
  modem.Send("\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");
  ASSERT_TRUE(PumpUntil([&] { return q->CommunicationStep() == S::Connected_1; }));
  EXPECT_EQ(modem.Commands().back(), "ATA");
}

TEST_F(HayesConnector, CallBackAnswersTheFirstRing) {
  R(Setup.data()).SetInt(R::RingsBeforeAnsweringOffset, 5);
  sim::TPtyPort pty(85);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(85);
  ASSERT_TRUE(q->SetInWaitForCallMode(nullptr, nullptr, &Account, nullptr, nullptr));
  q->PutCommunicationStep(S::WaitingForCallBack_1);
  PumpUntil([] { return false; }, 300);
  // Opened again for the call, the port stays open.
  EXPECT_TRUE(q->QuillonPort()->Active());
  modem.Ring(1);
  ASSERT_TRUE(PumpUntil([&] { return q->CommunicationStep() == S::Connected_1; }));
  EXPECT_EQ(modem.Commands().back(), "ATA");
  EXPECT_EQ(Count(WM_Quillon_Msg, 116), 0);
}

TEST_F(HayesConnector, ModemThatAnswersByItselfIsNotCounted) {
  R setup(Setup.data());
  setup.SetInitString(2, "S0=2 S7=120");
  sim::TPtyPort pty(86);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(86);
  ASSERT_TRUE(q->SetInWaitForCallMode(nullptr, nullptr, &Account, nullptr, nullptr));
  const size_t configured = modem.Commands().size();
  modem.Ring(3);
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(Modem(*q).RingCount(), 0);
  EXPECT_EQ(Modem(*q).LatestAnswer(), "RING");
  EXPECT_EQ(modem.Commands().size(), configured);
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 2), 0);
}

TEST_F(HayesConnector, DscModemGetsSlowCharacters) {
  R setup(Setup.data());
  setup.SetModemName("dsc line");
  for (int j = 0; j < 5; ++j) setup.SetInitString(j, "");
  setup.SetByte(R::SpeakerVolumeOffset, 4);
  setup.SetByte(R::SpeakerModeOffset, 4);
  sim::TPtyPort pty(87);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(87);
  ASSERT_TRUE(q->ConfigureModem(false));
  EXPECT_TRUE(Modem(*q).SlowSending());
  EXPECT_EQ(Modem(*q).CharacterDelay(), 100u);
  const auto spans = modem.CommandSpansMs();
  ASSERT_EQ(spans.size(), 1u);
  // "ATE0Q0V1" and CR, 100 ms after each character.
  EXPECT_GE(spans[0], 700);
}

TEST_F(HayesConnector, NoCarrierIsAFailureOutsideAnOverride) {
  R(Setup.data()).SetFlag(R::ReturnToCommandModeOffset, false);
  Account.SetInt(TAccountRecord::AnsweringMachineOffset, 5);
  sim::TPtyPort pty(88);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  modem.Script("5551234", sim::THayesModem::TOutcome::NoCarrier);
  auto q = Instance(88);
  EXPECT_FALSE(Dial(*q));
  EXPECT_EQ(Count(WM_Quillon_Msg, 112), 1);
  EXPECT_FALSE(Modem(*q).OverrideActive());
  EXPECT_EQ(Count(WM_Quillon_ModemInitMsg, 100, 3), 1);
}

TEST_F(HayesConnector, AnsweringMachineOverrideDialsAgain) {
  platform::TTimeScaleGuard fast(4);
  R(Setup.data()).SetInt(R::CommandTimeoutOffset, 6000);
  Account.SetInt(TAccountRecord::AnsweringMachineOffset, 2);
  sim::TPtyPort pty(89);
  sim::THayesModem modem(pty, 40);
  modem.StayAfterSemicolon(true);
  modem.IgnoreAnswers(1);  // the first call is not picked up
  auto q = Instance(89);
  // The second dial, run inside the first one's wait, connected: the session
  // reports it.
  EXPECT_TRUE(Dial(*q));
  ASSERT_TRUE(PumpUntil([&] { return q->CommunicationStep() == S::Connected_1; }, 30000));
  // The escape found no call to leave: its time-out makes the modem count as
  // not configured, so the strings go out again before the second dial.
  std::vector<std::string> expected{"ATDT5551234;", "ATA", "+++ATH"};
  expected.insert(expected.end(), DefaultConfiguration.begin(), DefaultConfiguration.end());
  expected.insert(expected.end(), {"ATDT5551234;", "ATA"});
  EXPECT_EQ(modem.Commands(), expected);
  // CONNECT with return to command mode ends the override.
  EXPECT_FALSE(Modem(*q).OverrideActive());
}

TEST_F(HayesConnector, HangUpOnAClosedPortSendsNothing) {
  sim::TPtyPort pty(90);
  sim::THayesModem modem(pty);
  modem.StayAfterSemicolon(true);
  auto q = Instance(90);
  EXPECT_FALSE(q->QuillonPort()->Active());
  EXPECT_TRUE(q->ModemConnector()->Disconnect());
  platform::Sleep(100);
  EXPECT_TRUE(modem.Commands().empty());
}
