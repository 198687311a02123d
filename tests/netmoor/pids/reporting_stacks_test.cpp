// The reporting stacks of PID 0011 (IPVANE, SMS, AutSoft): their bytes and
// refusals handler by handler, then through the panel manager with its real
// channels: reports over UDP on the loopback address answered to their
// sender, the allowed-senders list, and the SMS dialogue with a simulated GSM
// modem on a pty, where the text leaves only on the modem's prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_modem.h"
#include "netmoor/core/channel_socket.h"
#include "netmoor/core/channels.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/family_helpers.h"
#include "netmoor/pids/pid000c.h"
#include "netmoor/pids/pid0011.h"
#include "netmoor/pids/pid0011_stacks.h"
#include "netmoor/pids/pid0021.h"
#include "netmoor/stack/local_adapters.h"
#include "netmoor/stack/panel_manager.h"
#include "netmoor/stack/pid0002.h"
#include "platform/clock.h"
#include "platform/hresult.h"
#include "platform/sockets.h"
#include "sim/gsm_modem.h"
#include "sim/netserver.h"
#include "sim/pty.h"
#include "manager_rig.h"

using namespace netmoor;
using familytest::Bytes;
using familytest::Get;
using familytest::Put;

namespace {

constexpr uint32_t kWait = 10000;

bool Failed(uint32_t code) { return (code & 0x80000000u) != 0; }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Data(TKvMemoryStream& s) { return Get(s); }

// A stack with its queued results kept.
template <class TStack>
struct TReporting {
  TPIDXXXX_Protocol_Config config;
  TStack stack{&config};
  std::vector<std::unique_ptr<TKvPersistent>> results;
  TReporting() {
    RegisterMessageFamilies();
    stack.Initialize();
    stack.OnQueueResult = [this](TPIDXXXX_Protocol&, std::unique_ptr<TKvPersistent>& object) {
      results.push_back(std::move(object));
    };
  }
  uint32_t Prepare(TKvCustomMessage* m) {
    TKvMemoryStream in;
    return stack.Prepare(&in, m);
  }
  // A packet as the channel made it, handed over as the manager does.
  uint32_t Receive(platform::TMemoryStream& packet) {
    stack.SetPacketOrigin(packet);
    TKvMemoryStream bytes;
    bytes.WriteBuffer(packet.Memory(), static_cast<int32_t>(packet.Size()));
    bytes.SetPosition(0);
    return stack.Process(&bytes, nullptr);
  }
};

// ---- Text helpers ---------------------------------------------------------------------------------

TEST(ReportingText, AddressesNumbersAndSMSText) {
  const struct {
    const char* text;
    bool ok;
    Bytes bytes;
  } addresses[] = {
      {"10.0.0.7", true, {10, 0, 0, 7}},     {"255.255.255.255", true, {255, 255, 255, 255}},
      {"192.168.1.20", true, {192, 168, 1, 20}}, {"256.1.1.1", false, {}},
      {"1.2.3", false, {}},                  {"1.2.3.4.5", false, {}},
      {"1..3.4", false, {}},                 {"a.b.c.d", false, {}},
      {"1.2.3.4 ", false, {}},               {"", false, {}},
      {"0001.2.3.4", false, {}},
  };
  for (const auto& a : addresses) {
    uint8_t b[4] = {};
    EXPECT_EQ(ParseIPv4(a.text, b), a.ok) << a.text;
    if (a.ok) {
      EXPECT_EQ(Bytes(b, b + 4), a.bytes) << a.text;
      EXPECT_EQ(IPv4Text(b), a.text);
    }
  }
  const struct {
    const char* number;
    bool ok;
  } numbers[] = {{"5550100", true},   {"+15551234", true}, {"*31#0123", true}, {"", false},
                 {"555\"\r\nATD1", false}, {"555 0100", false}, {"55+5", false}, {"555;", false},
                 {"555\x1A", false}};
  for (const auto& n : numbers) EXPECT_EQ(IsDialNumber(n.number), n.ok) << n.number;
  const std::string raw = "H6.zone\x1A 3\x1B\r\nok\x7F\x01";
  EXPECT_EQ(SMSPrintableText(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<int64_t>(raw.size())),
            "H6.zone 3\r\nok");
}

// ---- IPVANE ----------------------------------------------------------------------------------------

TEST(IPVANEStack, AReportNamesItsSenderAndTheAnswerGoesBackThere) {
  TReporting<TPID0011_IPVANE_Frame_Stack> r;
  EXPECT_EQ(r.stack.GetPID(), kPID0011);
  TKvChannelServerStream packet("", 10000, "10.0.0.7");
  Put(packet, Text("REPORT"));
  EXPECT_EQ(r.Receive(packet), S_PID0011_RECEIVED);
  ASSERT_EQ(r.results.size(), 1u);
  auto* report = dynamic_cast<TKvPID0011_Message*>(r.results[0].get());
  ASSERT_TRUE(report);
  EXPECT_EQ(Data(report->SenderIPAddress()), (Bytes{0x0A, 0x00, 0x00, 0x07}));
  EXPECT_EQ(report->SenderPort(), 10000);
  EXPECT_EQ(Data(report->Data()), Text("REPORT"));

  report->Data().Clear();
  Put(report->Data(), Text("ACK"));
  ASSERT_EQ(r.Prepare(report), platform::S_OK);
  EXPECT_EQ(Get(r.stack.WorkStream()), Text("ACK"));
  std::string address;
  uint16_t port = 0;
  r.stack.CurrentDestination(address, port);
  EXPECT_EQ(address, "10.0.0.7");
  EXPECT_EQ(port, 10000);

  // A packet that is not a server socket's names nobody.
  TKvChannelStream plain;
  Put(plain, Text("R2"));
  EXPECT_EQ(r.Receive(plain), S_PID0011_RECEIVED);
  auto* second = dynamic_cast<TKvPID0011_Message*>(r.results[1].get());
  EXPECT_EQ(second->SenderIPAddress().Size(), 0);
  EXPECT_EQ(second->SenderPort(), 0);
  ASSERT_EQ(r.Prepare(second), platform::S_OK);
  r.stack.CurrentDestination(address, port);
  EXPECT_EQ(address, "");
  EXPECT_EQ(port, 0);
}

TEST(IPVANEStack, RefusalsAndAPeerAddressThatDoesNotParse) {
  TReporting<TPID0011_IPVANE_Frame_Stack> r;
  EXPECT_EQ(r.Prepare(nullptr), E_CN_PACK_FAIL);
  TKvPID0011_SMSMessage sms;
  EXPECT_EQ(r.Prepare(&sms), E_CN_STACK_INVALID_COMMAND);
  TKvPID0011_Message cut;
  Put(cut.SenderIPAddress(), {10, 0});
  EXPECT_EQ(r.Prepare(&cut), E_CN_PACK_FAIL);
  EXPECT_EQ(r.stack.Process(nullptr, nullptr), E_CN_UNPACK_FAIL);
  TKvChannelServerStream bad("", 1, "10.0.x.7");
  Put(bad, Text("R"));
  EXPECT_EQ(r.Receive(bad), E_CN_UNPACK_FAIL);
  EXPECT_TRUE(r.results.empty());
}

TEST(IPVANEStack, AllowedSendersFilterReportsAndAnswers) {
  TReporting<TPID0011_IPVANE_Frame_Stack> r;
  TKvPID0011_ConfigureSendersMessage senders;
  senders.SetSenders("10.0.0.7, 192.168.1.20");
  bool completed = false;
  r.stack.OnMessageCompleted = [&](TPIDXXXX_Protocol&, TKvCustomMessage* m) { completed = m == &senders; };
  ASSERT_EQ(r.Prepare(&senders), platform::S_OK);
  EXPECT_TRUE(completed);
  EXPECT_EQ(r.stack.WorkStream().Size(), 0);
  EXPECT_TRUE(r.stack.IsSenderAllowed("192.168.1.20"));
  EXPECT_FALSE(r.stack.IsSenderAllowed("10.0.0.8"));

  for (const char* peer : {"10.0.0.7", "10.0.0.8"}) {
    TKvChannelServerStream packet("", 4000, peer);
    Put(packet, Text("R"));
    EXPECT_EQ(r.Receive(packet), std::string(peer) == "10.0.0.7" ? S_PID0011_RECEIVED : E_CN_ACCESS_DENIED) << peer;
  }
  EXPECT_EQ(r.results.size(), 1u);
  TKvPID0011_Message answer;
  Put(answer.SenderIPAddress(), {10, 0, 0, 8});
  EXPECT_EQ(r.Prepare(&answer), E_CN_ACCESS_DENIED);
  answer.SenderIPAddress().Clear();
  Put(answer.SenderIPAddress(), {192, 168, 1, 20});
  EXPECT_EQ(r.Prepare(&answer), platform::S_OK);
  // Without an address it would go to whoever sent last.
  answer.SenderIPAddress().Clear();
  EXPECT_EQ(r.Prepare(&answer), E_CN_ACCESS_DENIED);

  // A list with an entry that is no address changes nothing; an empty one accepts all.
  senders.SetSenders("10.0.0.7,nobody");
  EXPECT_EQ(r.Prepare(&senders), platform::E_INVALIDARG);
  EXPECT_FALSE(r.stack.IsSenderAllowed("10.0.0.8"));
  senders.SetSenders("");
  EXPECT_EQ(r.Prepare(&senders), platform::S_OK);
  EXPECT_TRUE(r.stack.IsSenderAllowed("10.0.0.8"));
}

TEST(IPVANEStack, TheConfiguredLocalAddressAndItsAdapter) {
  TReporting<TPID0011_IPVANE_Frame_Stack> r;
  TKvPID0011_ConfigureProtocol configure;
  Put(configure.IPAddress(), {127, 0, 0, 1});
  configure.SetIPPort(3061);
  r.stack.ConfigureReporting(configure);
  EXPECT_EQ(Data(r.stack.LocalIP()), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(r.stack.LocalPort(), 3061);
  TByteArray expected;
  GetMacAddressForIP("127.0.0.1", expected);
  EXPECT_EQ(Data(r.stack.LocalMac()), expected);
  TByteArray mac;
  r.stack.GetLocalMacAddress(mac);
  EXPECT_EQ(mac, expected);
  // An address of the wrong size fails the configure request.
  configure.IPAddress().Clear();
  Put(configure.IPAddress(), {127, 0});
  EXPECT_THROW(r.stack.ConfigureReporting(configure), platform::Exception);
  TKvPID0011_Message other;
  EXPECT_THROW(r.stack.ConfigureReporting(other), platform::Exception);
}

// ---- SMS and AutSoft --------------------------------------------------------------------------------

TEST(SMSStack, CommandFirstThenTheTextOnThePrompt) {
  TReporting<TPID0011_SMS_Frame_Stack> r;
  EXPECT_EQ(r.stack.GetPID(), 0xFFFF);
  ASSERT_TRUE(dynamic_cast<TKvSMSChannelFilter*>(r.stack.ChannelFilter()));
  TKvMemoryStream out;
  EXPECT_EQ(r.stack.PrepareSendSMS(&out), static_cast<uint32_t>(platform::E_FAIL));  // nothing pending

  TKvPID0011_SMSMessage first, second;
  first.SetRemotePhoneNumber("+15550100");
  Put(first.Data(), Text("first"));
  second.SetRemotePhoneNumber("5550199");
  Put(second.Data(), Text("H6.ok\x1A\x1B"));
  ASSERT_EQ(r.Prepare(&first), platform::S_OK);
  EXPECT_EQ(Get(r.stack.WorkStream()), Text("AT+CMGS=\"+15550100\"\r"));
  // A second message before the prompt replaces the first text.
  ASSERT_EQ(r.Prepare(&second), platform::S_OK);
  EXPECT_EQ(Get(r.stack.WorkStream()), Text("AT+CMGS=\"5550199\"\r"));
  ASSERT_EQ(r.stack.PrepareSendSMS(&out), platform::S_OK);
  EXPECT_EQ(Get(out), Text("H6.ok\x1A\r\n"));
  EXPECT_EQ(r.stack.PrepareSendSMS(&out), static_cast<uint32_t>(platform::E_FAIL));
  EXPECT_EQ(r.stack.PrepareSendSMS(nullptr), static_cast<uint32_t>(platform::E_FAIL));
  ASSERT_EQ(r.stack.PrepareDeleteSMS(&out), platform::S_OK);
  EXPECT_EQ(Get(out), Text("AT+CMGD = 1\r\n"));
  EXPECT_EQ(r.stack.PrepareDeleteSMS(nullptr), static_cast<uint32_t>(platform::E_FAIL));
}

TEST(SMSStack, NumbersOutsideTheDialCharactersAreRefused) {
  TReporting<TPID0011_SMS_Frame_Stack> r;
  TKvPID0011_SMSMessage m;
  Put(m.Data(), Text("x"));
  for (const char* number : {"", "555\"\r\nAT+CMGD=1,4", "555;ATH", "0100 "}) {
    m.SetRemotePhoneNumber(number);
    EXPECT_EQ(r.Prepare(&m), E_CN_PACK_FAIL) << number;
  }
  TKvMemoryStream out;
  EXPECT_EQ(r.stack.PrepareSendSMS(&out), static_cast<uint32_t>(platform::E_FAIL));
  TKvPID0011_RawMessage raw;
  EXPECT_EQ(r.Prepare(&raw), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(r.Prepare(nullptr), E_CN_PACK_FAIL);
}

TEST(SMSStack, AReceivedTextCarriesItsSender) {
  TReporting<TPID0011_SMS_Frame_Stack> r;
  TKvChannelSMSStream packet;
  packet.From = "+15551234";
  Put(packet, Text("H6.report"));
  EXPECT_EQ(r.Receive(packet), S_PID0011_RECEIVED);
  ASSERT_EQ(r.results.size(), 1u);
  auto* sms = dynamic_cast<TKvPID0011_SMSMessage*>(r.results[0].get());
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->RemotePhoneNumber(), "+15551234");
  EXPECT_EQ(Data(sms->Data()), Text("H6.report"));
  EXPECT_EQ(r.stack.Process(nullptr, nullptr), E_CN_UNPACK_FAIL);
}

TEST(AutSoftStack, RawReportsBothWays) {
  TReporting<TPID0011_AutSoft_Frame_Stack> r;
  ASSERT_TRUE(dynamic_cast<TKvAutSoftChannelFilter*>(r.stack.ChannelFilter()));
  TKvPID0011_RawMessage raw;
  Put(raw.Data(), {0x01, 0x02, 0x03});
  ASSERT_EQ(r.Prepare(&raw), platform::S_OK);
  EXPECT_EQ(Get(r.stack.WorkStream()), (Bytes{0x01, 0x02, 0x03}));
  TKvPID0011_SMSMessage sms;
  EXPECT_EQ(r.Prepare(&sms), E_CN_STACK_INVALID_COMMAND);
  EXPECT_EQ(r.Prepare(nullptr), E_CN_PACK_FAIL);
  TKvMemoryStream in;
  EXPECT_EQ(r.stack.Process(&in, nullptr), E_CN_UNPACK_FAIL);
  Put(in, {0xAA});
  EXPECT_EQ(r.stack.Process(&in, nullptr), S_PID0011_RECEIVED);
  ASSERT_EQ(r.results.size(), 1u);
  auto* got = dynamic_cast<TKvPID0011_RawMessage*>(r.results[0].get());
  ASSERT_TRUE(got);
  EXPECT_EQ(Data(got->Data()), (Bytes{0xAA}));
}

// ---- Through the panel manager -----------------------------------------------------------------

class ReportingSession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSessionProtocols();
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
    pm->OnPostThreadMessage = [this](TKvPanelManager&, uint32_t msg, int32_t value) {
      std::lock_guard g(lock);
      notes.push_back({msg, value});
    };
  }
  void TearDown() override { pm.reset(); }

  std::unique_ptr<TKvCustomMessage> Request(TKvCustomMessage* m) {
    return managertest::PushAndAwait(*pm, m, kWait);
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) { return managertest::ReplyCode(m); }
  uint32_t Select(uint32_t type) {
    auto* s = new TKvConfigSelectStackMessage();
    s->SetStackType(static_cast<TKvConfigSelectStackTypes>(type));
    s->SetStackOverNK730(false);
    return Code(Request(s));
  }
  template <class T>
  std::unique_ptr<T> Event(uint32_t waitMs = kWait) {
    const platform::TDeadline deadline(waitMs);
    while (!deadline.Expired()) {
      if (platform::WaitForSingleObject(pm->QueueEvents().Handle(), 50) != platform::WAIT_OBJECT_0) continue;
      std::unique_ptr<TKvPersistent> e(pm->QueueEvents().Pop());
      if (auto* t = dynamic_cast<T*>(e.get())) {
        e.release();
        return std::unique_ptr<T>(t);
      }
    }
    return nullptr;
  }
  bool WaitForNote(uint32_t msg, int32_t value) {
    const platform::TDeadline deadline(kWait);
    while (!deadline.Expired()) {
      {
        std::lock_guard g(lock);
        for (const auto& n : notes)
          if (n.msg == msg && n.value == value) return true;
      }
      platform::Sleep(5);
    }
    return false;
  }
  template <class F>
  static bool WaitUntil(F done) {
    const platform::TDeadline deadline(kWait);
    while (!deadline.Expired()) {
      if (done()) return true;
      platform::Sleep(5);
    }
    return done();
  }

  struct TNote {
    uint32_t msg;
    int32_t value;
  };
  std::unique_ptr<TKvPanelManager> pm;
  std::mutex lock;
  std::vector<TNote> notes;
};

TEST_F(ReportingSession, UdpReportsAreQueuedWithTheirSenderAndAnsweredToIt) {
  ASSERT_EQ(Select(csConfigSelectStack_IPVANE), 0u);
  auto* ipvane = dynamic_cast<TPID0011_IPVANE_Frame_Stack*>(pm->Stack());
  ASSERT_TRUE(ipvane);
  // The configured local address; one of the wrong size fails the request.
  auto* configure = new TKvPID0011_ConfigureProtocol();
  Put(configure->IPAddress(), {127, 0, 0, 1});
  configure->SetIPPort(3061);
  EXPECT_EQ(Code(Request(configure)), 0u);
  EXPECT_EQ(Data(ipvane->LocalIP()), (Bytes{127, 0, 0, 1}));
  EXPECT_EQ(ipvane->LocalPort(), 3061);
  auto* wrong = new TKvPID0011_ConfigureProtocol();
  Put(wrong->IPAddress(), {127, 0});
  EXPECT_EQ(Code(Request(wrong)), E_CN_UNPACK_FAIL);
  auto* listen = new TKvChannel_ListenSocketMessage();
  listen->SetUDP(true);
  listen->SetPort(0);
  ASSERT_EQ(Code(Request(listen)), 0u);
  auto* channel = dynamic_cast<TKvChannelSocket*>(pm->Channel());
  ASSERT_TRUE(channel);
  ASSERT_EQ(channel->ConnectedEvent().WaitFor(kWait), platform::WAIT_OBJECT_0);
  const std::string port = std::to_string(channel->GetPort());

  platform::TUDPBlockSocket panel;
  ASSERT_TRUE(panel.Bind("127.0.0.1", "0"));
  ASSERT_EQ(panel.SendTo("5001 18 1131 01 015", 19, "127.0.0.1", port), 19);
  auto report = Event<TKvPID0011_Message>();
  ASSERT_TRUE(report);
  EXPECT_EQ(Data(report->Data()), Text("5001 18 1131 01 015"));
  EXPECT_EQ(Data(report->SenderIPAddress()), (Bytes{0x7F, 0x00, 0x00, 0x01}));
  EXPECT_EQ(report->SenderPort(), panel.GetLocalSinPort());

  // The answer is the same message with the receiver's bytes.
  report->Data().Clear();
  Put(report->Data(), Text("ACK"));
  auto copy = CloneMessage(report.get());
  EXPECT_FALSE(Failed(Code(Request(report.release()))));
  std::string ip;
  int from = 0;
  char buffer[16];
  ASSERT_EQ(panel.RecvFrom(buffer, sizeof buffer, kWait, ip, from), 3);
  EXPECT_EQ(std::string(buffer, 3), "ACK");

  // Once only another address may report, this sender is dropped and not answered.
  auto* senders = new TKvPID0011_ConfigureSendersMessage();
  senders->SetSenders("10.1.2.3");
  EXPECT_EQ(Code(Request(senders)), 0u);
  ASSERT_EQ(panel.SendTo("again", 5, "127.0.0.1", port), 5);
  EXPECT_TRUE(WaitForNote(WM_CN_MANAGER_ERROR, static_cast<int32_t>(E_CN_ACCESS_DENIED)));
  EXPECT_FALSE(Event<TKvPID0011_Message>(200));
  EXPECT_EQ(Code(Request(copy.release())), E_CN_ACCESS_DENIED);
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
}

TEST_F(ReportingSession, TheDiagnosticPasswordStaysOutOfTheLog) {
  familytest::TSinkScope scope;
  std::mutex wireLock;
  Bytes wire;
  sim::TTcpServer device([&](sim::TSocketLink& link) {
    uint8_t b[256];
    for (;;) {
      const int n = link.Read(b, sizeof b, 100);
      if (n < 0) return;
      std::lock_guard g(wireLock);
      wire.insert(wire.end(), b, b + n);
    }
  });
  auto* connect = new TKvChannel_ConnectSocketMessage();
  connect->SetAddress("127.0.0.1");
  connect->SetPort(device.Port());
  ASSERT_EQ(Code(Request(connect)), 0u);
  ASSERT_EQ(Select(csConfigSelectStack_CorvaneNetwork), 0u);
  auto* reg = new TKvPID000C_RegisterMessage();
  reg->SetPassword("Zq7SecretWord99");
  reg->SetFlowOptions(0);
  EXPECT_FALSE(Failed(Code(Request(reg))));
  const Bytes secret = Text("Zq7SecretWord99");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(wireLock);
    return std::search(wire.begin(), wire.end(), secret.begin(), secret.end()) != wire.end();
  })) << "the command reached the device";
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
  const std::string text = scope.sink->Text();
  TKvMemoryStream hex;
  Put(hex, secret);
  EXPECT_EQ(text.find("Zq7SecretWord99"), std::string::npos) << text;
  EXPECT_EQ(text.find(StreamToHexStr(hex)), std::string::npos) << text;
  EXPECT_NE(text.find("<redacted>"), std::string::npos) << text;
}

TEST_F(ReportingSession, LiveEventFramesFromTheDeviceReachTheClient) {
  using familytest::Cat;
  using familytest::D;
  // Two whole records and a third cut short, in one frame, then a dump.
  const Bytes live = stacktest::Frame(
      0x0021, Cat({D(0x101), {0x01, 0x02, 0xA1, 0xA2}, D(0x102), {0x02, 0x00}, D(0x103), {0x01, 0x08, 0xFF}}));
  const Bytes dump = stacktest::Frame(0x000C, {0x02, 0x01, 0x09, 0x01, 0x33});
  sim::TTcpServer device([&](sim::TSocketLink& link) {
    link.Write(Cat({live, dump}).data(), live.size() + dump.size());
    uint8_t b[64];
    while (link.Read(b, sizeof b, 100) >= 0) {
    }
  });
  auto* connect = new TKvChannel_ConnectSocketMessage();
  connect->SetAddress("127.0.0.1");
  connect->SetPort(device.Port());
  ASSERT_EQ(Select(csConfigSelectStack_CorvaneNetwork), 0u);
  ASSERT_EQ(Code(Request(connect)), 0u);
  auto events = Event<TKvPID0021_Message_LiveEvents>();
  ASSERT_TRUE(events);
  ASSERT_EQ(events->Events().Count(), 2);
  EXPECT_EQ(events->Events().Item(0)->EventID(), 0x101u);
  EXPECT_EQ(Bytes(events->Events().Item(0)->ItemData().Memory(),
                  events->Events().Item(0)->ItemData().Memory() + events->Events().Item(0)->ItemData().Size()),
            (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(events->Events().Item(1)->BankID(), 2);
  EXPECT_EQ(events->Events().Item(1)->ItemData().Size(), 0);
  auto diag = Event<TKvPID000C_DumpMessage>();
  ASSERT_TRUE(diag);
  EXPECT_EQ(diag->Source(), 9);
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
}

// The GSM modem on a pty, in text mode, as the client sets it up.
struct TGsmLine {
  explicit TGsmLine(int com) : pty(com), modem(pty) {}
  sim::TPtyPort pty;
  sim::TGsmModem modem;
};

TEST_F(ReportingSession, AnSMSGoesOutOnlyOnTheModemsPrompt) {
  constexpr int kCom = 211;
  TGsmLine gsm(kCom);
  auto* connect = new TKvChannel_ConnectGPRSModemMessage();
  connect->SetSerialPort(kCom);
  connect->SetBaudRate(115200);
  ASSERT_EQ(Code(Request(connect)), 0u);
  auto* textMode = new TKvChannel_ModemConfigureMessage();
  textMode->SetConfigurationString("AT+CMGF=1");
  EXPECT_EQ(Code(Request(textMode)), 0x05000400u);
  auto* data = new TKvChannel_ModemConfigureMessage();
  data->SetConfigurationString("DUMMY");
  ASSERT_EQ(Code(Request(data)), 0u);
  ASSERT_EQ(Select(csConfigSelectStack_SMS), 0u);
  ASSERT_TRUE(dynamic_cast<TKvSMSChannelFilter*>(pm->Stack()->ChannelFilter()));

  auto* sms = new TKvPID0011_SMSMessage();
  sms->SetRemotePhoneNumber("+15550100");
  Put(sms->Data(), Text("H6.alarm\x1A zone 3"));
  EXPECT_FALSE(Failed(Code(Request(sms))));
  ASSERT_TRUE(WaitUntil([&] { return gsm.modem.Messages().size() == 1; }));
  EXPECT_EQ(gsm.modem.Messages()[0].Number, "+15550100");
  EXPECT_EQ(gsm.modem.Messages()[0].Text, "H6.alarm zone 3");
  EXPECT_EQ(gsm.modem.LastTextBytes(), "H6.alarm zone 3\x1A");
  // The modem's "+CMGS:" report has the stored message deleted.
  ASSERT_TRUE(WaitUntil([&] { return gsm.modem.Commands().size() == 3; }));
  EXPECT_EQ(gsm.modem.Commands(),
            (std::vector<std::string>{"AT+CMGF=1", "AT+CMGS=\"+15550100\"", "AT+CMGD = 1"}));

  // A number with more than dial characters never reaches the modem.
  auto* injected = new TKvPID0011_SMSMessage();
  injected->SetRemotePhoneNumber("1\"\r\nAT+CMGD=1,4\r\n");
  Put(injected->Data(), Text("x"));
  EXPECT_EQ(Code(Request(injected)), E_CN_PACK_FAIL);

  // A received report comes with its sender's number.
  const std::string incoming = "\r\n+CMT: \"+15551234\",,\"26/12/27,10:00:00+00\"\r\nH6.report 1\r\n";
  gsm.pty.Write(reinterpret_cast<const uint8_t*>(incoming.data()), incoming.size());
  auto received = Event<TKvPID0011_SMSMessage>();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->RemotePhoneNumber(), "+15551234");
  EXPECT_EQ(Data(received->Data()), Text("H6.report 1"));
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
}

TEST_F(ReportingSession, WithoutThePromptTheTextStaysBack) {
  constexpr int kCom = 212;
  TGsmLine gsm(kCom);
  gsm.modem.Refuse("AT+CMGS");
  auto* connect = new TKvChannel_ConnectGPRSModemMessage();
  connect->SetSerialPort(kCom);
  connect->SetBaudRate(115200);
  ASSERT_EQ(Code(Request(connect)), 0u);
  auto* data = new TKvChannel_ModemConfigureMessage();
  data->SetConfigurationString("DUMMY");
  ASSERT_EQ(Code(Request(data)), 0u);
  ASSERT_EQ(Select(csConfigSelectStack_SMS), 0u);
  auto* sms = new TKvPID0011_SMSMessage();
  sms->SetRemotePhoneNumber("5550100");
  Put(sms->Data(), Text("never"));
  EXPECT_FALSE(Failed(Code(Request(sms))));
  ASSERT_TRUE(WaitUntil([&] { return gsm.modem.Commands().size() == 1; }));
  // A second message: had the first text gone out, it would be ahead of this command.
  auto* next = new TKvPID0011_SMSMessage();
  next->SetRemotePhoneNumber("5550101");
  Put(next->Data(), Text("later"));
  EXPECT_FALSE(Failed(Code(Request(next))));
  ASSERT_TRUE(WaitUntil([&] { return gsm.modem.Commands().size() == 2; }));
  EXPECT_EQ(gsm.modem.Commands(), (std::vector<std::string>{"AT+CMGS=\"5550100\"", "AT+CMGS=\"5550101\""}));
  EXPECT_TRUE(gsm.modem.Messages().empty());
  EXPECT_EQ(gsm.modem.LastTextBytes(), "");
  auto* stack = dynamic_cast<TPID0011_SMS_Frame_Stack*>(pm->Stack());
  ASSERT_TRUE(stack);
  EXPECT_EQ(Data(stack->PendingSMS()), Text("later"));
  EXPECT_EQ(Code(Request(new TKvChannel_DisconnectMessage())), 0u);
}

}  // namespace
