// The GSM modem for text messages, its serial port and settings, against the
// GSM modem simulator on a pseudo terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/messages.h"
#include "quillon/core/kv_connect.h"
#include "quillon/core/kv_gprsmodem.h"
#include "quillon/core/kv_library.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_scrambler.h"
#include "quillon/core/kv_thread.h"
#include "quillon/core/quillon_instance.h"
#include "sim/gsm_modem.h"
#include "sim/pty.h"
#include "temp_folder.h"

using namespace quillon;

namespace {

// Modem and port events reach the test through this thread's message queue, so a plain sleep would
// keep them from arriving. Each wait lasts 10 ms at most and ends early on a message. The limit is
// measured on the steady clock, which SetTimeScale does not touch, and the condition gets one last
// look after the deadline.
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

// Binary mode keeps CR LF as it stands in the file, which the check for "SIM=\r\n" depends on.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GsmModem : public ::testing::Test {
 protected:
  void SetUp() override { platform::EnsureMessageQueue(); }
  // The time scale outlives a single test, so it is set back even if a test changed it.
  void TearDown() override { platform::SetTimeScale(1); }
  // A modem on COM com whose settings live in the temporary folder.
  std::unique_ptr<TGPRS_Modem> Modem(int com, const std::string& pin = "") {
    // The port number has to be in the file before the modem is built, because the constructor
    // reads its settings from there.
    platform::TIniFile ini(Settings());
    ini.WriteInteger("GPRSModem", "ComNumber", com);
    auto m = std::make_unique<TGPRS_Modem>(Settings());
    m->SetSIMPin(pin);
    // The handlers hold the fixture's address, so the modem must be gone before the fixture is;
    // tests keep it in a local variable.
    m->OnSMSSent = [this](TGPRS_Modem&) { ++Sent; };
    m->OnError = [this](TGPRS_Modem&) { ++Errors; };
    return m;
  }
  // Ends at the first result of either kind, so the caller still has to check which counter moved.
  // Tests that send more than once must zero both counters first, or this returns at once.
  bool Finished() { return PumpUntil([&] { return Sent + Errors > 0; }); }
  std::string Settings() const { return Folder.Path() + "COM.ini"; }
  quillon_test::TTempFolder Folder;
  int Sent = 0, Errors = 0;
};

// The commands of a complete send when the SIM asks for no PIN. The last one holds the number, so
// other numbers can only use the length of this list.
const std::vector<std::string> Dialogue = {"AT&F", "AT+CMEE=1", "AT+CPIN?", "AT+CMGF=1", "AT+CMGS=\"+15551234\""};

}  // namespace

TEST(ComPort, PortNames) {
  // Windows opens COM1 to COM9 by their plain names, but needs the device prefix from COM10 on. In
  // the source each backslash is doubled.
  EXPECT_EQ(TComPort::PortName(9), "COM9");
  EXPECT_EQ(TComPort::PortName(10), "\\\\.\\COM10");
  EXPECT_EQ(TComPort::PortName(255), "\\\\.\\COM255");
  // The values just outside the range 1 to 255, and a negative one.
  for (int bad : {0, 256, -1}) {
    try {
      TComPort::PortName(bad);
      ADD_FAILURE() << bad;
    } catch (const EComHandle& e) {
      EXPECT_STREQ(e.what(), "Exceeded maximum available COM number");
    }
  }
}

TEST(ComPort, DataBitsAreKeptInRange) {
  platform::EnsureMessageQueue();
  TComPort port;
  // Values outside 5 to 8 are moved to the nearest end and not refused: 4 becomes 5 and 9 becomes
  // 8.
  for (const auto [set, got] : {std::pair{4, 5}, std::pair{9, 8}, std::pair{7, 7}, std::pair{5, 5}}) {
    port.SetDataBits(set);
    EXPECT_EQ(port.DataBits(), got) << set;
  }
}

TEST(ComPort, OpensByNumberWithTheLineAsked) {
  platform::EnsureMessageQueue();
  // One number from each side of the change in port names, so both forms are opened for real.
  for (int com : {9, 10}) {
    SCOPED_TRACE(com);
    sim::TPtyPort pty(com);
    TComPort port;
    port.Port = com;
    port.BaudRate = 19200;
    port.FlowControl = TFlowControl::fcRtsCts;
    port.Parity = TParity::prOdd;
    port.StopBits = TStopBits::sbTwoStopBits;
    int opened = 0, closed = 0;
    port.OnOpen = [&](TComPort&) { ++opened; };
    port.OnClose = [&](TComPort&) { ++closed; };
    port.Open();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.Serial().Device(), pty.SlavePath());
    // Read back from the terminal itself, which shows that the settings reached the line and were
    // not just stored in the object.
    const sim::TLineSettings line = pty.Line();
    EXPECT_EQ(line.Baud, 19200);
    EXPECT_TRUE(line.RtsCts);
    EXPECT_EQ(line.Parity, 'O');
    EXPECT_EQ(line.StopBits, 2);
    // Bytes that arrive reach OnRxChar on this thread.
    std::string got;
    // The three bytes may come in more than one event, so the handler appends and the wait below
    // is for the whole text.
    port.OnRxChar = [&](TComPort& p, int32_t count) {
      std::string s;
      p.ReadString(s, count);
      got += s;
    };
    ASSERT_TRUE(pty.Write(sim::Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(PumpUntil([&] { return got == "abc"; }));
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
  }
}

TEST(ComPort, RateOutsideTheListIsRefused) {
  platform::EnsureMessageQueue();
  // The terminal exists, so the exception can only be about the rate. It comes from Open(), not
  // from the assignment, and leaves the port closed.
  sim::TPtyPort pty(11);
  TComPort port;
  port.Port = 11;
  port.BaudRate = 12345;
  EXPECT_THROW(port.Open(), EComState);
  EXPECT_FALSE(port.Connected());
}

TEST(SimPinScrambler, Forms) {
  const std::string key = "K3yTextOfTheTest";
  // An empty or blank PIN has a form of its own, a bare CR LF, which reads back as empty below.
  EXPECT_EQ(ScrambleSIMPin("", key), "\r\n");
  EXPECT_EQ(ScrambleSIMPin(" ", key), "\r\n");
  // '1' ^ 'K' = 0x7A, '2' ^ '3' = 0x01.
  EXPECT_EQ(ScrambleSIMPin("12", key), "7A01");
  EXPECT_EQ(UnscrambleSIMPin("7A01", key), "12");
  EXPECT_EQ(UnscrambleSIMPin("\r\n", key), "");
  // Lower-case digits and an odd number of digits are not accepted; the result is an empty PIN,
  // not an exception.
  EXPECT_EQ(UnscrambleSIMPin("7a01", key), "");
  EXPECT_EQ(UnscrambleSIMPin("7A0", key), "");
  const std::string longText(300, 'x');
  // At most 255 bytes are scrambled, two hex digits each, so 510 digits. Long text is cut to 253
  // characters and CR LF fills the last two bytes.
  const std::string scrambled = ScrambleSIMPin(longText, key);
  EXPECT_EQ(scrambled.size(), 2u * 255);
  EXPECT_EQ(UnscrambleSIMPin(scrambled, key), std::string(253, 'x') + "\r\n");
}

TEST_F(GsmModem, SettingsDefaultsAndRoundTrip) {
  {
    // This file does not exist, so what follows are the defaults. It has a name of its own because
    // a modem saves when freed, which would otherwise leave settings for the next block.
    TGPRS_Modem m(Folder.Path() + "none.ini");
    EXPECT_FALSE(m.Enabled());
    EXPECT_EQ(m.SIMPin(), "");
    EXPECT_EQ(m.COMport().Port, 1);
    EXPECT_EQ(m.COMport().BaudRate, 57600);
    EXPECT_EQ(m.COMport().FlowControl, TFlowControl::fcRtsCts);
    EXPECT_TRUE(m.COMport().EnableDTR);
    EXPECT_EQ(m.COMport().ReadBufSize, 4096);
    EXPECT_EQ(m.LastRSSI(), 99);
    EXPECT_EQ(m.LastChannelBER(), 99);
  }
  {
    TGPRS_Modem m(Settings());
    m.SetSIMPin("2468");
    m.SetEnabled(true);
    m.SetLastRSSI(17);
    m.COMport().Port = 12;
    m.COMport().Parity = TParity::prEven;
    m.SaveSettings();
  }
  const std::string text = ReadFile(Settings());
  // The PIN must not stand in the file as typed, only in its scrambled form.
  EXPECT_EQ(text.find("2468"), std::string::npos);
  EXPECT_NE(text.find("SIM=" + ScrambleSIMPin("2468")), std::string::npos);
  {
    TGPRS_Modem m(Settings());
    EXPECT_EQ(m.SIMPin(), "2468");
    EXPECT_TRUE(m.Enabled());
    EXPECT_EQ(m.LastRSSI(), 17);
    EXPECT_EQ(m.COMport().Port, 12);
    EXPECT_EQ(m.COMport().Parity, TParity::prEven);
    m.SetSIMPin("");
  }  // saved when freed
  const std::string after = ReadFile(Settings());
  // The scrambled form of an empty PIN is itself a CR LF. It must not add a blank line to the
  // file, which is why the line counts are compared next.
  EXPECT_NE(after.find("SIM=\r\n"), std::string::npos);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
  TGPRS_Modem m(Settings());
  EXPECT_EQ(m.SIMPin(), "");
}

TEST_F(GsmModem, SendsAfterTheWholeDialogue) {
  // Terminal, simulator and modem are made in this order and destroyed in reverse, so the modem
  // lets go of its port while the other end is still there.
  sim::TPtyPort pty(20);
  sim::TGsmModem gsm(pty);
  auto m = Modem(20);
  // The Ctrl-Z in the middle would end the message early if it were sent. The word ERROR belongs
  // to the text and must not be taken for a refusal by the modem.
  m->SendSMS("+15551234", "Panel\x1A ERROR 5\r\nok");
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Sent, 1);
  EXPECT_EQ(Errors, 0);
  EXPECT_EQ(gsm.Commands(), Dialogue);
  ASSERT_EQ(gsm.Messages().size(), 1u);
  EXPECT_EQ(gsm.Messages()[0].Number, "+15551234");
  // Control characters are taken out; the text ends with its Ctrl-Z.
  EXPECT_EQ(gsm.Messages()[0].Text, "Panel ERROR 5ok");
  EXPECT_EQ(gsm.LastTextBytes(), "Panel ERROR 5ok\x1A");
  EXPECT_EQ(m->Step(), TGPRS_Modem::stDone);
}

TEST_F(GsmModem, PinOnlyWhenTheSimAsks) {
  // SimPin is what the simulated SIM asks for, empty for no question; Configured is what the modem
  // was given. Without a usable PIN the number of attempts must stay 0, because a real SIM locks
  // after a few wrong ones.
  struct Case {
    const char* Name;
    std::string SimPin, Configured;
    bool Sent;
    int Attempts;
  };
  int com = 21;
  for (const Case& c : {Case{"asked", "4321", "4321", true, 1}, Case{"not asked", "", "4321", true, 0},
                        Case{"asked, none set", "4321", "", false, 0},
                        Case{"asked, not a PIN", "4321", "12\"; AT", false, 0},
                        Case{"asked, wrong", "4321", "1111", false, 1}}) {
    SCOPED_TRACE(c.Name);
    Sent = Errors = 0;
    sim::TPtyPort pty(com);
    sim::TGsmModem gsm(pty);
    gsm.NeedPin(c.SimPin);
    // Each case gets the next port number, so none meets a terminal left by the case before.
    auto m = Modem(com++, c.Configured);
    m->SendSMS("+15551234", "hello");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Sent, c.Sent ? 1 : 0);
    EXPECT_EQ(gsm.PinAttempts(), c.Attempts);
    const auto commands = gsm.Commands();
    // Searches for the exact command, so for the value with a quote in it this also shows that it
    // was not passed on.
    const bool pinSent = std::find(commands.begin(), commands.end(), "AT+CPIN=\"" + c.Configured + "\"") != commands.end();
    EXPECT_EQ(pinSent, c.Attempts > 0);
    EXPECT_EQ(gsm.Messages().size(), c.Sent ? 1u : 0u);
  }
}

TEST_F(GsmModem, ErrorsEndTheDialogue) {
  // The refusals come at three different steps: the PIN query, the switch to text mode and the
  // message itself. Each must give one error and keep the modem's own reply as the reason.
  struct Case {
    const char* Name;
    std::function<void(sim::TGsmModem&)> Script;
    const char* Reason;
  };
  int com = 26;
  for (const Case& c : {Case{"network refuses", [](sim::TGsmModem& g) { g.FailSend(true); }, "+CMS ERROR: 500"},
                        Case{"PIN query refused", [](sim::TGsmModem& g) { g.Refuse("AT+CPIN"); }, "+CME ERROR: 100"},
                        Case{"text mode refused", [](sim::TGsmModem& g) { g.Refuse("CMGF"); }, "+CME ERROR: 100"}}) {
    SCOPED_TRACE(c.Name);
    Sent = Errors = 0;
    sim::TPtyPort pty(com);
    sim::TGsmModem gsm(pty);
    c.Script(gsm);
    auto m = Modem(com++);
    m->SendSMS("+15551234", "hello");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Errors, 1);
    EXPECT_EQ(Sent, 0);
    EXPECT_EQ(m->FailReason(), c.Reason);
  }
}

TEST_F(GsmModem, SilentModemTimesOut) {
  // Speeds up the platform's clock so that the modem's time limit runs out well within the real
  // time Finished() allows.
  platform::TTimeScaleGuard fast(20);
  sim::TPtyPort pty(30);
  sim::TGsmModem gsm(pty);
  gsm.SetMute(true);
  auto m = Modem(30);
  m->SendSMS("+15551234", "hello");
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Errors, 1);
  // Every command waits for the reply to the one before, so without an answer nothing follows the
  // first.
  EXPECT_EQ(gsm.Commands(), std::vector<std::string>{"AT&F"});
}

TEST_F(GsmModem, NumberWithCommandCharactersIsRefused) {
  sim::TPtyPort pty(31);
  sim::TGsmModem gsm(pty);
  // A quote or CR would end the number inside the command and a semicolon could start another one.
  // SendSMS throws at once, before the port is opened.
  for (const char* bad : {"555\"1234", "555\r1234", "", "555;AT"}) {
    SCOPED_TRACE(bad);
    auto m = Modem(31);
    EXPECT_THROW(m->SendSMS(bad, "hello"), platform::Exception);
    EXPECT_FALSE(m->COMport().Connected());
  }
  EXPECT_TRUE(TGPRS_Modem::ValidNumber("+1 (555)") == false);
  // Dialling characters are accepted besides digits: star, hash, comma and the letters W, P and T.
  EXPECT_TRUE(TGPRS_Modem::ValidNumber("*31#555,W1P2T"));
  // Gives stray bytes time to reach the simulator; without the wait the check below could pass too
  // early.
  platform::Sleep(100);
  EXPECT_TRUE(gsm.Commands().empty());
}

namespace {

class InstanceSms : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    KvLibraryLoad({Folder.Path(), "libQuillon.so"});
    platform::CreateDir(Folder.Path() + "Ini");
    FOwner = platform::CreateWindow("SmsOwner", "", [this](platform::HWND w, platform::UINT m, platform::WPARAM wp,
                                                           platform::LPARAM lp) {
      // wParam carries the outcome, 0 for sent and 1 for failed, and the results are kept in the
      // order they arrive.
      if (m == WM_SMSSendResult) Results.push_back(int(wp));
      return platform::DefWindowProc(w, m, wp, lp);
    });
  }
  void TearDown() override {
    platform::DestroyWindow(FOwner);
    KvLibraryUnload();
  }
  // Has to run before SendSMS, since the modem takes its port number from this settings file.
  void UsePort(int com) {
    platform::TIniFile ini(ConnectionSettingsFileName(Folder.Path()));
    ini.WriteInteger("GPRSModem", "ComNumber", com);
  }
  quillon_test::TTempFolder Folder;
  platform::HWND FOwner = 0;
  std::vector<int> Results;
  // Only its address is used, as a MainApplication that is not null.
  int Application = 0;
};

}  // namespace

TEST_F(InstanceSms, ResultMessages) {
  sim::TPtyPort pty(40);
  sim::TGsmModem gsm(pty);
  UsePort(40);
  TQuillon q(1);
  q.OwnerHandle = FOwner;
  q.MainApplication = &Application;
  // SendSMS also returns 0 when it does nothing at all, as the next test shows, so the outcome has
  // to be taken from the posted message.
  EXPECT_EQ(q.SendSMS("Alarm at site 7", "5551234"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Results.empty(); }));
  EXPECT_EQ(Results, std::vector<int>{0});
  EXPECT_EQ(q.GPRSModem(), nullptr);  // freed after its last event
  ASSERT_EQ(gsm.Messages().size(), 1u);
  EXPECT_EQ(gsm.Messages()[0].Text, "Alarm at site 7");

  gsm.FailSend(true);
  q.SendSMS("Again", "5551234");
  ASSERT_TRUE(PumpUntil([&] { return Results.size() == 2; }));
  EXPECT_EQ(Results[1], 1);

  // A number that would end the command is refused before the port opens.
  q.SendSMS("x", "555\"\r");
  ASSERT_TRUE(PumpUntil([&] { return Results.size() == 3; }));
  EXPECT_EQ(Results[2], 1);
  // The two sends that reached the modem each ran all five commands, the refused text included;
  // the third added none.
  EXPECT_EQ(gsm.Commands().size(), 2 * Dialogue.size());
}

TEST_F(InstanceSms, NothingWithoutAnApplication) {
  TQuillon q(1);
  q.OwnerHandle = FOwner;
  EXPECT_EQ(q.SendSMS("x", "5551234"), 0);
  // The condition is never true, so this just pumps messages for 100 ms and gives an unwanted
  // result the chance to show up.
  PumpUntil([] { return false; }, 100);
  EXPECT_TRUE(Results.empty());
  EXPECT_EQ(q.GPRSModem(), nullptr);
}
