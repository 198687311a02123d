/*
 * Tests the modem channel in two ways. The first tests need no port: they queue commands and read
 * them back with Drain, or hand answer texts straight to ProcessModemAnswer and compare result and
 * status. The later ones connect the channel to a simulated Hayes modem over a pty, where
 * commands, answers and panel data pass through the real channel loop. There the channel reports
 * codes through callbacks into TEvents, and the test waits for a number of them before it goes on.
 * ModemStatus links both halves: it decides what the same answer text means.
 */
#include "netmoor/core/channel_modem.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/result_codes.h"
#include "platform/hresult.h"
#include "sim/hayes_modem.h"
#include "sim/pty.h"

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

namespace {

// Upper limit in milliseconds for each wait; a wait ends as soon as its condition holds.
constexpr int kWait = 8000;
// The pty and the channel must be given the same port number, or the channel would not reach the
// simulator.
constexpr int kCom = 171;

std::string TextOf(platform::TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::unique_ptr<platform::TMemoryStream> Stream(const std::string& text) {
  auto s = std::make_unique<platform::TMemoryStream>();
  s->WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
  // Writing leaves the position at the end; it is set back so that a reader starts at the first
  // byte.
  s->SetPosition(0);
  return s;
}

// The queued text of every packet in the transmit queue, oldest first (the
// loop is ended first: only the channel takes from its queue while it runs).
std::vector<std::string> Drain(TKvChannel& c) {
  c.Terminate();
  std::vector<std::string> out;
  while (c.QueueStreamTX().Count() > 0) {
    // Pop hands over ownership, so each stream is freed after its text has been copied.
    std::unique_ptr<platform::TMemoryStream> s(c.QueueStreamTX().Pop());
    out.push_back(TextOf(*s));
  }
  return out;
}

// The codes the channel reported, in order.
struct TEvents {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> commands, unrequested;
  void Wire(TKvChannelModem& m) {
    m.OnModemCommands = [this](TKvChannelModem&, uint32_t code, const std::string&) {
      std::lock_guard g(lock);
      commands.push_back(code);
      changed.notify_all();
    };
    m.OnModemUnrequested = [this](TKvChannelModem&, uint32_t code, const std::string&) {
      std::lock_guard g(lock);
      unrequested.push_back(code);
      changed.notify_all();
    };
  }
  bool WaitCommands(size_t n) {
    std::unique_lock g(lock);
    // n is the total since the start, not the number of new codes, so a test with several commands
    // asks for 1, 2, 3 and so on. A code that came before the call counts at once; false means the
    // time ran out.
    return changed.wait_for(g, std::chrono::milliseconds(kWait), [&] { return commands.size() >= n; });
  }
  uint32_t Command(size_t i) {
    std::lock_guard g(lock);
    // An index that is not there yet gives 0, so a failed expectation shows a wrong code instead
    // of reading past the end.
    return i < commands.size() ? commands[i] : 0;
  }
  size_t CommandCount() {
    std::lock_guard g(lock);
    return commands.size();
  }
};

// The tests pass the result with .get() inside the call, so the message is destroyed when that
// statement ends. The channel must have built its command text by then and may not keep the
// pointer.
std::unique_ptr<TKvChannel_ModemDialMessage> DialMsg(const std::string& number, uint8_t method = 0,
                                                      int32_t step = 0, uint8_t reverse = 0) {
  auto m = std::make_unique<TKvChannel_ModemDialMessage>();
  m->SetPanelPhoneNumber(number);
  m->SetModemDialingMethod(method);
  m->SetModemDialingStep(step);
  m->SetModemReverseCommand(reverse);
  return m;
}

template <class M>
std::unique_ptr<M> TextMsg(const std::string& text) {
  auto m = std::make_unique<M>();
  m->SetConfigurationString(text);
  return m;
}

}  // namespace

TEST(ModemChannel, DialStrings) {
  auto modem = TKvChannel::Make<TKvChannelModem>();
  EXPECT_TRUE(modem->NoWriteChaining);
  EXPECT_TRUE(modem->ModemMode);
  // Method 0 dials with T and method 1 with P. The R is appended only for the first call, with
  // step 0 and reverse 1; step 1 or reverse 0 gives a semicolon. A number that is itself an AT
  // command, such as ATA, goes out unchanged apart from the closing CR.
  EXPECT_EQ(modem->Dial(DialMsg("5551234", 0, 0, 1).get()), 0);
  EXPECT_EQ(modem->Dial(DialMsg("5551234", 1, 1, 1).get()), 0);
  EXPECT_EQ(modem->Dial(DialMsg("77", 0, 0, 0).get()), 0);
  EXPECT_EQ(modem->Dial(DialMsg("ATA").get()), 0);
  modem->DialingCondition = 1;
  EXPECT_EQ(modem->Dial(DialMsg("ATH1").get()), 0);
  EXPECT_EQ(Drain(*modem),
            (std::vector<std::string>{"ATDT5551234R\r", "ATDP5551234;\r", "ATDT77;\r", "ATA\r", "ATH1\r"}));
  // The missing message is refused before anything is queued, so this works although Drain has
  // already ended the loop.
  EXPECT_EQ(modem->Dial(nullptr), static_cast<int32_t>(platform::E_INVALIDARG));
}

TEST(ModemChannel, ConfigurationStringsAndCommandMode) {
  auto modem = TKvChannel::Make<TKvChannelModem>();
  // A text that is no AT command is refused and leaves nothing in the queue: "<init>" is absent
  // from the list below.
  EXPECT_EQ(modem->Configure(TextMsg<TKvChannel_ModemConfigureMessage>("<init>").get()),
            static_cast<int32_t>(platform::E_FAIL));
  EXPECT_EQ(modem->Configure(TextMsg<TKvChannel_ModemConfigureMessage>("ATZ").get()), 0);
  EXPECT_EQ(modem->SetCommandMode(TextMsg<TKvChannel_ModemSetCommandModeMessage>("+++").get()), 0);
  EXPECT_EQ(modem->ModemStatus.load(), msEscaping);
  // The escape starts a timer meant for a modem that does not answer. No modem is attached here,
  // so the test stops it by hand before it can fire.
  EXPECT_TRUE(modem->DropDTRTimer().Active());
  modem->DropDTRTimer().Stop();
  EXPECT_EQ(modem->Hangup(TextMsg<TKvChannel_ModemHangupMessage>("ATH0").get()), 0);
  // "+++" is queued without the CR that ends the other commands, because the Hayes escape sequence
  // takes none.
  EXPECT_EQ(Drain(*modem), (std::vector<std::string>{"ATZ\r", "+++", "ATH0\r"}));
}

TEST(ModemChannel, CommandClassification) {
  auto modem = TKvChannel::Make<TKvChannelModem>();
  EXPECT_EQ(modem->ClassifyCommand("ATDT1\r"), msDialing);
  EXPECT_EQ(modem->ClassifyCommand("ata\r"), msDialing);
  EXPECT_EQ(modem->ClassifyCommand("ATH0\r"), msHangingUp);
  EXPECT_EQ(modem->ClassifyCommand("ATH1\r"), msHangingUp);
  EXPECT_EQ(modem->ClassifyCommand("AT&F\r"), msCommand);
  EXPECT_EQ(modem->ClassifyCommand("+++"), msHangingUp);
  EXPECT_EQ(modem->ClassifyCommand("data"), msIdle);
  // ATH1 is ambiguous: it counts as hanging up by default and as dialling once DialingCondition is
  // 1. The other texts do not depend on this setting.
  modem->DialingCondition = 1;
  EXPECT_EQ(modem->ClassifyCommand("ATH1\r"), msDialing);
}

// The status is set before the first read, results holds one code per read, and statusAfter is
// checked once at the end.
struct TAnswerCase {
  const char* name;
  uint8_t status;
  std::vector<std::string> reads;
  std::vector<uint32_t> results;
  uint8_t statusAfter;
};

class ModemAnswers : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(ModemAnswers, ResultPerRead) {
  const auto& c = GetParam();
  auto modem = TKvChannel::Make<TKvChannelModem>();
  modem->ModemStatus = c.status;
  // Used by the ring cases only: the first two rings must not trigger an answer, the third must.
  modem->NbRingsToAnswer = 3;
  std::vector<uint32_t> got;
  for (const auto& r : c.reads) {
    got.push_back(modem->ProcessModemAnswer(Stream(r).get()));
    // Checked after every read, so unmatched text may not exceed the limit even for a moment
    // between reads.
    EXPECT_LE(modem->PendingAnswerSize(), TKvChannelModem::kModemAnswerKept);
  }
  EXPECT_EQ(got, c.results);
  EXPECT_EQ(modem->ModemStatus.load(), c.statusAfter);
}

constexpr uint32_t kMore = S_CN_STACK_MORE_DATA;
// The cast gives E_FAIL the unsigned type of the other codes. In the table it also stands for an
// answer that means nothing in the current status, such as a ring before the wanted count.
constexpr uint32_t kFail = static_cast<uint32_t>(platform::E_FAIL);

// OK means configured in msCommand, a dialling result in msDialing and a failure in msIdle. An
// answer counts only with its line end: "\r\nOK" alone asks for more data. In AnswerAfterLongNoise
// the reads bring 5000 and 3003 bytes before "K\r\n" arrives; old bytes may be dropped, but the
// tail "\r\nO" has to survive for the OK to complete. The third ring changes the status to
// msDialing, since answering the call comes next.
INSTANTIATE_TEST_SUITE_P(
    Table, ModemAnswers,
    ::testing::Values(
        TAnswerCase{"OkSplitOverTwoReads", msCommand, {"\r\nOK", "\r\n"}, {kMore, S_CN_RESULT_MODEM_CONFIG_OK},
                    msCommand},
        TAnswerCase{"OkWhileDialling", msDialing, {"\r\nOK\r\n"}, {S_CN_RESULT_MODEM_DIAL_OK}, msDialing},
        TAnswerCase{"OkWhenIdleFails", msIdle, {"OK\r\n"}, {kFail}, msIdle},
        TAnswerCase{"ErrorToCommand", msCommand, {"ERROR\r\n"}, {E_CN_RESULT_MODEM_CONFIG_ERROR}, msCommand},
        TAnswerCase{"ErrorWhileDialling", msDialing, {"ERROR\r\n"}, {E_CN_RESULT_MODEM_DIAL_ERROR}, msDialing},
        TAnswerCase{"NoCarrierDuringHangup", msHangingUp, {"NO CARRIER\r\n"}, {S_CN_RESULT_MODEM_CONFIG_OK},
                    msHangingUp},
        TAnswerCase{"NoCarrierDuringCall", msDialing, {"NO CARRIER\r\n"}, {E_CN_RESULT_MODEM_CONFIG_NOCARRIER},
                    msDialing},
        TAnswerCase{"Busy", msDialing, {"\r\nBUSY\r\n"}, {E_CN_RESULT_MODEM_BUSY}, msDialing},
        TAnswerCase{"NoDialTone", msDialing, {"\r\nNO DIALTONE\r\n"}, {E_CN_RESULT_MODEM_NODIALTONE}, msDialing},
        // Reported once: the answer is cleared, the next read starts afresh.
        TAnswerCase{"NoAnswerCleared", msDialing, {"\r\nNO ANSWER\r\n", "\r\n"}, {E_CN_RESULT_MODEM_NOANSWER, kMore},
                    msDialing},
        TAnswerCase{"ThreeRings", msWaitForCall, {"RING\r\n", "RING\r\n", "RING\r\n"},
                    {kFail, kFail, S_CN_RESULT_MODEM_RING_ANSWER}, msDialing},
        TAnswerCase{"ThreeRingsInOneRead", msWaitForCall, {"\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n"},
                    {S_CN_RESULT_MODEM_RING_ANSWER}, msDialing},
        TAnswerCase{"RingOutsideACall", msCommand, {"RING\r\n"}, {kFail}, msCommand},
        TAnswerCase{"ConnectWhileDialling", msDialing, {"\r\nCONNECT\r\n"}, {S_CN_RESULT_MODEM_DIAL_CONNECT},
                    msConnected},
        TAnswerCase{"Incomplete", msCommand, {"\r\nCONN"}, {kMore}, msCommand},
        // Noise that matches nothing is not kept without bound; an answer split
        // behind it still completes.
        TAnswerCase{"AnswerAfterLongNoise", msCommand, {std::string(5000, 'x'), std::string(3000, 'y') + "\r\nO", "K\r\n"},
                    {kMore, kMore, S_CN_RESULT_MODEM_CONFIG_OK}, msCommand}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemChannel, GPRSAnswers) {
  // Matching ignores case here. The number behind an error selects the code, and "+CME ERROR: 11"
  // gets one without the top bit that marks a failure in an HRESULT. Text that is not recognised
  // gets a failure code of its own.
  EXPECT_EQ(ClassifyGPRSAnswer("\r\nok\r\n"), 0x05000400u);
  EXPECT_EQ(ClassifyGPRSAnswer("+CME ERROR: 11"), 0x05000304u);
  EXPECT_EQ(ClassifyGPRSAnswer("+CSQ: 17,0"), 0x05000305u);
  EXPECT_EQ(ClassifyGPRSAnswer("+CMS ERROR: 500"), 0x85000312u);
  EXPECT_EQ(ClassifyGPRSAnswer("garbage"), 0x85000316u);
}

// Against the Hayes modem simulator on a pty.
class ModemChannelSim : public ::testing::Test {
 protected:
  // The order of the members matters, as they are destroyed in reverse: the simulator uses the
  // pty, and the channel holds a pointer to the filter, so the pty and the filter come first.
  sim::TPtyPort FPty{kCom};
  sim::THayesModem FModemSim{FPty};
  TKvPID0004ChannelFilter FFilter;
  std::unique_ptr<TKvChannelModem> FChannel = TKvChannel::Make<TKvChannelModem>();
  TEvents FEvents;

  void SetUp() override {
    // Set before Connect, so the filter knows its sequences when the first bytes arrive. Packets
    // start at a byte from 0x70 on after FF and are 4 bytes long, counted from that byte.
    FFilter.OnChannelFilterGetStartSequence = [](TKvChannelFilter& sender) {
      auto& p = static_cast<TKvPID0004ChannelFilter&>(sender);
      p.ValidStartSequence().Clear();
      const uint8_t s[2] = {0xFF, 0x70};
      p.ValidStartSequence().WriteBuffer(s, 2);
      p.ErrorSequence().Clear();
      const uint8_t e[2] = {0xEE, 0xEE};
      p.ErrorSequence().WriteBuffer(e, 2);
      p.ExpectedCount = 4;
      p.ErrorExpectedCount = 2;
    };
    FEvents.Wire(*FChannel);
    FChannel->SetSerialPort(kCom);
    FChannel->SetBaudRate(115200);
    FChannel->SetFilter(&FFilter);
    // SetFilter has to pass the channel's type on; with the serial type this filter would let
    // reads through uncut.
    ASSERT_EQ(FFilter.ChannelType, TKvChannelType::ctChannelModem);
    ASSERT_TRUE(FChannel->Connect());
    // False is the good result here, the opposite of Connect.
    ASSERT_FALSE(FChannel->WaitForConnect(kWait));
  }
  // FEvents is declared after FChannel and so destroyed before it. The channel is ended here,
  // while the object its callbacks write to still exists.
  void TearDown() override { FChannel->Terminate(); }
};

TEST_F(ModemChannelSim, DialConnectDataEscapeHangup) {
  FModemSim.SetRemote([](const Bytes& data) {
    // The panel answers each request with its start sequence and 3 bytes.
    return data.empty() ? Bytes{} : Bytes{0x00, 0xFF, 0x73, 0xA1, 0xA2, data.back()};
  });
  ASSERT_EQ(FChannel->Configure(TextMsg<TKvChannel_ModemConfigureMessage>("ATZ").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(1));
  EXPECT_EQ(FEvents.Command(0), S_CN_RESULT_MODEM_CONFIG_OK);

  ASSERT_EQ(FChannel->Dial(DialMsg("5550100", 0, 0, 1).get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(2));
  EXPECT_EQ(FEvents.Command(1), S_CN_RESULT_MODEM_DIAL_CONNECT);
  EXPECT_EQ(FChannel->ModemStatus.load(), msConnected);
  EXPECT_TRUE(FModemSim.DataMode());

  auto request = std::make_unique<TKvChannelStream>();
  const uint8_t bytes[] = {0x10, 0x20, 0x5A};
  request->WriteBuffer(bytes, 3);
  // Panel data goes straight into the transmit queue, without the command methods, and the queue
  // takes over ownership.
  FChannel->QueueStreamTX().Push(std::move(request));
  ASSERT_EQ(platform::WaitForSingleObject(FChannel->QueueStreamRX().Handle(), kWait), platform::WAIT_OBJECT_0);
  std::unique_ptr<platform::TMemoryStream> packet(FChannel->QueueStreamRX().Pop());
  // The remote sent 00 FF 73 A1 A2 5A; the filter drops the 00 and the FF and delivers the four
  // bytes from 73 on.
  EXPECT_EQ(Bytes(packet->Memory(), packet->Memory() + packet->Size()), (Bytes{0x73, 0xA1, 0xA2, 0x5A}));
  // The modem received exactly the three bytes, so the channel adds no CR to data.
  EXPECT_EQ(FModemSim.Data(), (Bytes{0x10, 0x20, 0x5A}));

  // The escape, framed by the guard times, brings the modem's OK.
  ASSERT_EQ(FChannel->SetCommandMode(TextMsg<TKvChannel_ModemSetCommandModeMessage>("+++").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(3));
  EXPECT_EQ(FEvents.Command(2), S_CN_RESULT_MODEM_CONFIG_OK);
  EXPECT_FALSE(FModemSim.DataMode());
  // The OK must stop the timer started by SetCommandMode, or it would still fire after a
  // successful escape.
  EXPECT_FALSE(FChannel->DropDTRTimer().Active());

  ASSERT_EQ(FChannel->Hangup(TextMsg<TKvChannel_ModemHangupMessage>("ATH0").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(4));
  EXPECT_EQ(FEvents.Command(3), S_CN_RESULT_MODEM_CONFIG_OK);
  EXPECT_FALSE(FModemSim.Online());
  // The simulator lists commands without their CR, and the escape is not among them.
  EXPECT_EQ(FModemSim.Commands(), (std::vector<std::string>{"ATZ", "ATDT5550100R", "ATH0"}));
}

TEST_F(ModemChannelSim, BytesWhileEscapingReachTheReceiveQueue) {
  ASSERT_EQ(FChannel->Dial(DialMsg("5550100").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(1));
  ASSERT_EQ(FEvents.Command(0), S_CN_RESULT_MODEM_DIAL_CONNECT);
  // Only the channel's view is changed; no "+++" is sent, so the modem stays in its data
  // connection while the channel believes it is escaping.
  FChannel->ModemStatus = msEscaping;
  const Bytes late = {0xFF, 0x71, 0x01, 0x02, 0x03};
  ASSERT_TRUE(FPty.Write(late.data(), late.size()));
  Bytes got;
  // The bytes may arrive in several reads, so packets are joined until all five are there. The
  // leading FF is expected too, although the filter would have cut it off: in this state the bytes
  // arrive uncut.
  while (got.size() < late.size()) {
    ASSERT_EQ(platform::WaitForSingleObject(FChannel->QueueStreamRX().Handle(), kWait), platform::WAIT_OBJECT_0);
    std::unique_ptr<platform::TMemoryStream> p(FChannel->QueueStreamRX().Pop());
    got.insert(got.end(), p->Memory(), p->Memory() + p->Size());
  }
  EXPECT_EQ(got, late);
}

// The outcome is what the simulator plays, result the text it sends for it, and code what the
// channel must report.
struct TFailCase {
  const char* name;
  sim::THayesModem::TOutcome outcome;
  const char* result;
  uint32_t code;
};

// Adds the parameter to the existing fixture through WithParamInterface, since TestWithParam would
// bring in a second ::testing::Test base.
class ModemDialFailures : public ModemChannelSim, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(ModemDialFailures, ReportedOnce) {
  const auto& c = GetParam();
  // The outcome must be scripted for this number before it is dialled.
  FModemSim.Script("5550199", c.outcome);
  ASSERT_EQ(FChannel->Dial(DialMsg("5550199").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(1));
  EXPECT_EQ(FEvents.Command(0), c.code);
  EXPECT_EQ(FModemSim.ResultCount(c.result), 1);
  // The next command gets its own answer, not the old one again.
  ASSERT_EQ(FChannel->Configure(TextMsg<TKvChannel_ModemConfigureMessage>("AT").get()), 0);
  // Two codes in total: the dial failure and the OK for AT. If the old answer were still held, it
  // would show up as the second code or raise the count.
  ASSERT_TRUE(FEvents.WaitCommands(2));
  EXPECT_EQ(FEvents.Command(1), S_CN_RESULT_MODEM_CONFIG_OK);
  EXPECT_EQ(FEvents.CommandCount(), 2u);
  EXPECT_NE(FChannel->ModemStatus.load(), msConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, ModemDialFailures,
    ::testing::Values(TFailCase{"Busy", sim::THayesModem::TOutcome::Busy, "BUSY", E_CN_RESULT_MODEM_BUSY},
                      TFailCase{"NoAnswer", sim::THayesModem::TOutcome::NoAnswer, "NO ANSWER",
                                E_CN_RESULT_MODEM_NOANSWER},
                      TFailCase{"NoDialTone", sim::THayesModem::TOutcome::NoDialTone, "NO DIALTONE",
                                E_CN_RESULT_MODEM_NODIALTONE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemChannelSim, AnswersAfterTheRingsAsked) {
  auto wait = std::make_unique<TKvChannel_ModemWaitForCallMessage>();
  wait->SetNbRingsToAnswer(3);
  ASSERT_EQ(FChannel->WaitForCall(wait.get()), 0);
  // The simulator rings three times, but a single report is expected, because the rings before the
  // wanted count are not passed on.
  FModemSim.Ring(3);
  {
    // The block releases the lock before the test goes on. The callbacks need it to record the
    // next code, and WaitCommands takes it too, which would deadlock on a mutex already held by
    // this thread.
    std::unique_lock g(FEvents.lock);
    ASSERT_TRUE(FEvents.changed.wait_for(g, std::chrono::milliseconds(kWait),
                                         [&] { return !FEvents.unrequested.empty(); }));
    EXPECT_EQ(FEvents.unrequested, (std::vector<uint32_t>{S_CN_RESULT_MODEM_RING_ANSWER}));
  }
  // The ring report only announces the call; the test picks it up by sending ATA through Dial.
  // Ring reports go to the other list, so the connection is command number one.
  ASSERT_EQ(FChannel->Dial(DialMsg("ATA").get()), 0);
  ASSERT_TRUE(FEvents.WaitCommands(1));
  EXPECT_EQ(FEvents.Command(0), S_CN_RESULT_MODEM_DIAL_CONNECT);
  EXPECT_EQ(FChannel->ModemStatus.load(), msConnected);
}
