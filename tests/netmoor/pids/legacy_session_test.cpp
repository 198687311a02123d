// Legacy panel sessions through the panel manager against the legacy panel
// simulator: over a pty on the serial channel (the 37-byte stack: identify,
// connect, log-in, disconnect, a damaged command sent again; the detection
// stack finding a changed device the second time) and over the Hayes modem
// simulator on the modem channel (the panel's greeting answered with the
// probe at once; the modem form of the log-in).
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "netmoor/core/channel_filters.h"
#include "netmoor/core/channel_messages.h"
#include "netmoor/core/channel_modem.h"
#include "netmoor/core/config_messages.h"
#include "netmoor/core/result_codes.h"
#include "netmoor/pids/families.h"
#include "netmoor/pids/pid0004.h"
#include "netmoor/pids/pid0004_autodetect.h"
#include "netmoor/pids/pid0004_pravik.h"
#include "netmoor/pids/pid0004_rkt3.h"
#include "netmoor/pids/pid0004_variable.h"
#include "netmoor/stack/autodetect.h"
#include "netmoor/stack/cms_stack.h"
#include "netmoor/stack/panel_manager.h"
#include "platform/hresult.h"
#include "platform/sync.h"
#include "sim/hayes_modem.h"
#include "sim/legacy_panel.h"
#include "sim/pty.h"
#include "manager_rig.h"

using namespace netmoor;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWait = 15000;

Bytes Get(TKvMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.Size()); }

template <class M>
std::unique_ptr<M> Ask() {
  auto m = std::make_unique<M>();
  m->SetFlowOptions(FlowOpt(moExpectAck));
  m->SetRetryTimeout(3000);
  return m;
}

class LegacySession : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMessageFamilies();
    pm = std::make_unique<TKvPanelManager>();
  }
  // The manager and the simulators go before the pty they use.
  void TearDown() override {
    pm.reset();
    panel.Stop();
    if (server.joinable()) server.join();
    modem.reset();
    pty.reset();
  }
  sim::TPtyPort& Pty(int com) {
    pty = std::make_unique<sim::TPtyPort>(com);
    return *pty;
  }
  sim::THayesModem& Modem(int com) {
    modem = std::make_unique<sim::THayesModem>(Pty(com));
    return *modem;
  }

  // Pushes the request and waits for it to come back.
  template <class M>
  std::unique_ptr<M> Run(std::unique_ptr<M> m) {
    const uint32_t number = m->MsgNumber();
    EXPECT_EQ(pm->Push(m.release()), 0u);
    std::unique_ptr<TKvCustomMessage> r = managertest::AwaitReply(*pm, number, kWait);
    auto* typed = dynamic_cast<M*>(r.get());
    if (typed) r.release();
    return std::unique_ptr<M>(typed);
  }
  static uint32_t Code(const std::unique_ptr<TKvCustomMessage>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  template <class M>
  static uint32_t Code(const std::unique_ptr<M>& m) {
    return m ? static_cast<uint32_t>(m->ResultCode()) : 0xFFFFFFFFu;
  }
  // The next object of the event queue that is an M.
  template <class M>
  std::unique_ptr<M> Event() {
    for (;;) {
      if (platform::WaitForSingleObject(pm->QueueEvents().Handle(), kWait) != platform::WAIT_OBJECT_0) return nullptr;
      std::unique_ptr<TKvPersistent> o(pm->QueueEvents().Pop());
      if (auto* m = dynamic_cast<M*>(o.get())) {
        o.release();
        return std::unique_ptr<M>(m);
      }
    }
  }
  uint32_t Select(TKvConfigSelectStackTypes type, uint32_t channelType) {
    auto s = std::make_unique<TKvConfigSelectStackMessage>();
    s->SetStackType(type);
    s->SetChannelType(channelType);
    s->SetStackOverNK730(false);
    return Code(Run(std::move(s)));
  }
  uint32_t ConnectSerial(int com) {
    auto c = std::make_unique<TKvChannel_ConnectSerialMessage>();
    c->SetSerialPort(com);
    c->SetBaudRate(9600);
    return Code(Run(std::move(c)));
  }
  uint32_t Configure(const std::string& panelId, const std::string& password, const Bytes& stored = {}) {
    auto c = std::make_unique<TKvPID0004_ConfigureConnectionParams>();
    c->SetPanelId(panelId);
    c->SetPCPassword(password);
    if (!stored.empty()) c->Data().WriteBuffer(stored.data(), static_cast<int32_t>(stored.size()));
    return Code(Run(std::move(c)));
  }
  void Serve(sim::TLink& link) {
    server = std::thread([this, &link] { panel.Serve(link); });
  }
  // Serves the panel on the pty of COM`com` and opens a 37-byte session there.
  void OpenSerial37(int com, const std::string& panelId = "1234", const std::string& password = "5678") {
    Serve(Pty(com));
    ASSERT_EQ(Select(csConfigSelectStack_Pravik_37, ctChannelSerial), 0u);
    ASSERT_EQ(ConnectSerial(com), 0u);
    EXPECT_EQ(Configure(panelId, password), 0u);
  }

  // A modem channel on the pty of the modem simulator, dialled up; the
  // manager owns it.
  TKvChannelModem* DialUp(int com) {
    auto channel = TKvChannel::Make<TKvChannelModem>();
    TKvChannelModem* raw = channel.get();
    raw->SetSerialPort(com);
    raw->SetBaudRate(9600);
    raw->OnModemCommands = [this](TKvChannelModem&, uint32_t code, const std::string&) {
      std::lock_guard g(lock);
      modemCodes.push_back(code);
      changed.notify_all();
    };
    EXPECT_TRUE(raw->Connect());
    EXPECT_FALSE(raw->WaitForConnect(kWait));
    pm->SetChannel(std::move(channel));
    auto dial = std::make_unique<TKvChannel_ModemDialMessage>();
    dial->SetPanelPhoneNumber("5550100");
    EXPECT_EQ(raw->Dial(dial.get()), 0);
    std::unique_lock g(lock);
    EXPECT_TRUE(changed.wait_for(g, std::chrono::milliseconds(kWait), [&] {
      for (uint32_t c : modemCodes)
        if (c == S_CN_RESULT_MODEM_DIAL_CONNECT) return true;
      return false;
    }));
    return raw;
  }

  std::unique_ptr<sim::TPtyPort> pty;
  std::unique_ptr<sim::THayesModem> modem;
  std::unique_ptr<TKvPanelManager> pm;
  sim::TLegacyPanel panel;
  std::thread server;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> modemCodes;
};

}  // namespace

TEST_F(LegacySession, SerialSessionOverAPty) {
  constexpr int kCom = 141;
  panel.ConfirmationLength = 37;
  ASSERT_NO_FATAL_FAILURE(OpenSerial37(kCom));
  ASSERT_NE(dynamic_cast<TPID0004_Pravik37*>(pm->Stack()), nullptr);

  auto identify = Run(Ask<TKvPID0004_PanelIdentifyMessage>());
  ASSERT_TRUE(identify);
  EXPECT_EQ(Code(identify), S_PID0004_OK);
  EXPECT_EQ(identify->PanelDescriptor().SerialNo(), "1234ABCD");
  EXPECT_EQ(identify->PanelDescriptor().FamilyID(), 171);

  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InitiateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InstallerLoginMessage>())), S_PID0004_OK);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_TerminateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(panel.Identifies.load(), 1);
  EXPECT_EQ(panel.Connections.load(), 1);
  EXPECT_EQ(panel.Logins.load(), 1);
  EXPECT_EQ(panel.Terminates.load(), 1);
  EXPECT_EQ(panel.BadChecksums.load(), 0);
}

TEST_F(LegacySession, RefusalsOverAPty) {
  constexpr int kCom = 142;
  panel.ConfirmationLength = 5;
  panel.FamilyID = 150;
  ASSERT_NO_FATAL_FAILURE(OpenSerial37(kCom, "4321", "0000"));

  // The panel reports a damaged command once: it goes again and succeeds.
  panel.FailNext(112);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_PanelIdentifyMessage>())), S_PID0004_OK);
  {
    std::lock_guard g(panel.Lock);
    EXPECT_EQ(panel.Commands.size(), 2u);
  }
  EXPECT_EQ(panel.Identifies.load(), 1);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InitiateConnectionMessage>())), E_PID0004_ERROR_AUTHFAIL_PNLID);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InstallerLoginMessage>())), E_PID0004_ERROR_AUTHFAIL_PCPSWD);
  auto shortCode = Ask<TKvPID0004_EndUserLoginMessage>();
  shortCode->SetPCUserCode("12345");
  EXPECT_EQ(Code(Run(std::move(shortCode))), E_PID0004_ERROR_USERCODE_LENGTH);
  EXPECT_EQ(panel.Logins.load(), 1);
}

TEST_F(LegacySession, DetectionOverAPtySeesTheNewDevice) {
  constexpr int kCom = 143;
  sim::TPtyPort& pty = Pty(kCom);
  Serve(pty);
  ASSERT_EQ(Select(csConfigSelectStack_Detect, ctChannelSerial), 0u);
  ASSERT_NE(dynamic_cast<TPIDXXX_Stack_AutoDetect*>(pm->Stack()), nullptr);
  ASSERT_EQ(ConnectSerial(kCom), 0u);
  auto first = Run(Ask<TKvDetectCorvaneDevice>());
  ASSERT_TRUE(first);
  EXPECT_EQ(Code(first), 0u);
  const Bytes a = Get(first->Data());
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ((Bytes{a[0], a[1], a[12], a[13], a[14], a[15]}), (Bytes{0x72, 0xFF, 0x12, 0x34, 0xAB, 0xCD}));

  {
    std::lock_guard g(panel.Lock);
    panel.Serial = {0x55, 0x66, 0x77, 0x88};
    panel.FamilyID = 161;
  }
  auto second = Run(Ask<TKvDetectCorvaneDevice>());
  ASSERT_TRUE(second);
  const Bytes b = Get(second->Data());
  ASSERT_EQ(b.size(), 37u);
  EXPECT_EQ((Bytes{b[6], b[12], b[13], b[14], b[15]}), (Bytes{161, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(panel.Probes.load(), 2);
}

TEST_F(LegacySession, ModemDetectionAnswersTheGreeting) {
  constexpr int kCom = 144;
  sim::THayesModem& modem = Modem(kCom);
  panel.OverModem = true;
  modem.SetRemote([this](const Bytes& d) { return panel.Feed(d); });
  modem.SetGreeting([] { return sim::TLegacyPanel::Greeting(); });
  ASSERT_EQ(Select(csConfigSelectStack_DetectModem, ctChannelModem), 0u);
  ASSERT_NE(dynamic_cast<TPIDXXX_Stack_AutoDetectModem*>(pm->Stack()), nullptr);
  auto login = std::make_unique<TKvPID0004_InitiateAutoDetectModemConnectionMessage>();
  login->SetPanelId("1234");
  EXPECT_EQ(Code(Run(std::move(login))), 0u);
  // A connection request is no configuration of this stack.
  EXPECT_EQ(Configure("1234", "5678"), E_CN_INVALID_MESSAGE);

  DialUp(kCom);
  // No request is in flight: the greeting alone makes the probe go.
  auto detect = Event<TKvDetectCorvaneDevice>();
  ASSERT_TRUE(detect);
  EXPECT_EQ(detect->ResultCode(), 0);
  const Bytes a = Get(detect->Data());
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ(a[0], panel.ConnectionByte);
  EXPECT_EQ(a[4], 9);
  Bytes probe(37, 0);
  probe[0] = probe[36] = 0x72;
  EXPECT_EQ(modem.Data(), probe);
  EXPECT_EQ(panel.Probes.load(), 1);
}

TEST_F(LegacySession, AModemDetectionRequestEndsWithTheDetectionTheGreetingBrings) {
  constexpr int kCom = 148;
  sim::THayesModem& modem = Modem(kCom);
  panel.OverModem = true;
  modem.SetRemote([this](const Bytes& d) { return panel.Feed(d); });
  modem.SetGreeting([] { return sim::TLegacyPanel::Greeting(); });
  ASSERT_EQ(Select(csConfigSelectStack_DetectModem, ctChannelModem), 0u);
  auto login = std::make_unique<TKvPID0004_InitiateAutoDetectModemConnectionMessage>();
  login->SetPanelId("1234");
  EXPECT_EQ(Code(Run(std::move(login))), 0u);
  // Asked before the line is up: nothing goes, the request waits for the panel.
  auto ask = Ask<TKvDetectCorvaneDevice>();
  const uint32_t number = ask->MsgNumber();
  ASSERT_EQ(pm->Push(ask.release()), 0u);
  DialUp(kCom);
  auto reply = managertest::AwaitReply(*pm, number, kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(Code(reply), 0u);
  auto* detect = dynamic_cast<TKvDetectCorvaneDevice*>(reply.get());
  ASSERT_NE(detect, nullptr);
  const Bytes a = Get(detect->Data());
  ASSERT_EQ(a.size(), 37u);
  EXPECT_EQ(a[0], panel.ConnectionByte);
  EXPECT_EQ(panel.Probes.load(), 1);
}

TEST_F(LegacySession, ModemLoginGivesTheMarkerCode) {
  constexpr int kCom = 145;
  sim::THayesModem& modem = Modem(kCom);
  panel.OverModem = true;
  panel.ConfirmationLength = 5;
  modem.SetRemote([this](const Bytes& d) { return panel.Feed(d); });
  ASSERT_EQ(Select(csConfigSelectStack_Pravik_37, ctChannelModem), 0u);
  auto* stack = dynamic_cast<TPID0004_Pravik37*>(pm->Stack());
  ASSERT_NE(stack, nullptr);
  EXPECT_TRUE(stack->OverModem());
  EXPECT_EQ(pm->SessionTimeOut, 30000u);
  EXPECT_TRUE(pm->KeepSessionAlive);
  // The connection answer a detection gave, stored for the log-in.
  Bytes stored(37, 0);
  stored[0] = panel.ConnectionByte;
  stored[4] = 9;
  stored[8] = 0x12;
  stored[9] = 0x34;
  stored[36] = sim::TLegacyPanel::Crc8(stored.data(), 36);
  EXPECT_EQ(Configure("1234", "5678", stored), 0u);
  EXPECT_EQ(stack->Session().LoginConfirmationLength(), 5);
  EXPECT_EQ(stack->Session().PanelDescriptor().PnlPanelID(), "1234");

  DialUp(kCom);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_InstallerLoginMessage>())), S_PID0004_LOGIN_MARKER);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_TerminateConnectionMessage>())), S_PID0004_OK);
  EXPECT_EQ(panel.Logins.load(), 1);
  EXPECT_EQ(panel.Terminates.load(), 1);
  EXPECT_EQ(panel.BadChecksums.load(), 0);
}

TEST_F(LegacySession, StackSelectionBuildsTheNewStacks) {
  ASSERT_EQ(Select(csConfigSelectStack_CSMControl, ctChannelSocket), 0u);
  EXPECT_NE(dynamic_cast<TPIDXXX_Stack_CMSControl*>(pm->Stack()), nullptr);
  EXPECT_NE(dynamic_cast<TKvPID002AChannelFilter*>(pm->Stack()->ChannelFilter()), nullptr);
  ASSERT_EQ(Select(csConfigSelectStack_Detect, ctChannelSerial), 0u);
  EXPECT_NE(dynamic_cast<TKvAutoDetectChannelFilter*>(pm->Stack()->ChannelFilter()), nullptr);
  ASSERT_EQ(Select(csConfigSelectStack_DetectModem, ctChannelModem), 0u);
  EXPECT_NE(dynamic_cast<TKvAutoDetectModemChannelFilter*>(pm->Stack()->ChannelFilter()), nullptr);
  // Without a stack that takes them, the legacy parameters are refused.
  EXPECT_EQ(Configure("1234", "5678"), E_CN_INVALID_MESSAGE);
  ASSERT_EQ(Select(csConfigSelectStack_Pravik_37, ctChannelSerial), 0u);
  auto* legacy = dynamic_cast<TPID0004_Pravik37*>(pm->Stack());
  ASSERT_NE(legacy, nullptr);
  EXPECT_FALSE(legacy->OverModem());
  EXPECT_EQ(pm->SessionTimeOut, 90000u);
  EXPECT_EQ(Configure("1234", "5678"), 0u);
  EXPECT_EQ(legacy->Session().PanelDescriptor().PCPassword(), "5678");
  // The memory key's stack and the variable-length legacy stack.
  ASSERT_EQ(Select(csConfigSelectStack_RKT3, ctChannelSerial), 0u);
  EXPECT_NE(dynamic_cast<TPIDXXX_Stack_RKT3*>(pm->Stack()), nullptr);
  EXPECT_NE(dynamic_cast<TKvPID0004ChannelFilter*>(pm->Stack()->ChannelFilter()), nullptr);
  ASSERT_EQ(Select(csConfigSelectStack_Pravik_Variable, ctChannelSerial), 0u);
  auto* variable = dynamic_cast<TPID0004_PravikVariable*>(pm->Stack());
  ASSERT_NE(variable, nullptr);
  EXPECT_FALSE(variable->OverModem());
  EXPECT_EQ(Configure("1 0 ", "5678"), 0u);
  EXPECT_EQ(variable->Session().PanelDescriptor().PanelId(), "1 0 ");
}

namespace {

template <class M>
std::unique_ptr<M> Block(uint32_t start, const Bytes& data = {}) {
  auto m = Ask<M>();
  m->SetBlockStart(start);
  if (!data.empty()) m->Data().WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  return m;
}

Bytes Pattern(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + 3 * i);
  return b;
}

}  // namespace

TEST_F(LegacySession, FixedBlockCommandsOverAPty) {
  constexpr int kCom = 236;
  for (size_t i = 0; i < 32; ++i) panel.Memory[0x0400 + i] = static_cast<uint8_t>(0x90 + i);
  ASSERT_NO_FATAL_FAILURE(OpenSerial37(kCom));

  auto time = Ask<TKvPID0004_SetPanelTimeMessage>();
  time->SetYear(2016);
  time->SetMonth(2);
  time->SetDay(29);
  time->SetHour(23);
  time->SetMinute(59);
  EXPECT_EQ(Code(Run(std::move(time))), S_PID0004_OK);

  auto read = Run(Block<TKvPID0004_ReadCPProgrammingMessage>(0x0400));
  ASSERT_TRUE(read);
  EXPECT_EQ(Code(read), S_PID0004_OK);
  EXPECT_EQ(Get(read->Data()), Bytes(panel.Memory.begin() + 0x400, panel.Memory.begin() + 0x420));

  // A write, read back; a 65-byte write never goes out.
  const Bytes data = Pattern(0x21, 64);
  EXPECT_EQ(Code(Run(Block<TKvPID0004_WriteCPProgrammingMessage>(0x0500, data))), S_PID0004_OK);
  auto back = Run(Block<TKvPID0004_ReadCPProgrammingMessage>(0x0520));
  ASSERT_TRUE(back);
  EXPECT_EQ(Get(back->Data()), Bytes(data.begin() + 32, data.end()));
  size_t sent;
  {
    std::lock_guard g(panel.Lock);
    sent = panel.Commands.size();
  }
  EXPECT_EQ(Code(Run(Block<TKvPID0004_WriteCPProgrammingMessage>(0x0500, Pattern(0, 65)))),
            E_PID0004_ERROR_WRITEEXCEEDEDBLOCKSIZE);

  auto pointer = Ask<TKvPID0004_SaveEventPointerMessage>();
  pointer->SetNextEventNo(0x0A0B);
  EXPECT_EQ(Code(Run(std::move(pointer))), S_PID0004_OK);

  auto upload = Ask<TKvPID0004_RecordTransferMessage>();
  upload->SetAction(3);
  upload->SetRecordType(1);
  upload->SetRecordNo(4);
  upload->SetRecordCount(3);
  auto records = Run(std::move(upload));
  ASSERT_TRUE(records);
  EXPECT_EQ(Code(records), S_PID0004_OK);
  const Bytes r = Get(records->Data());
  ASSERT_EQ(r.size(), 26u);
  EXPECT_EQ(r[8], sim::TLegacyPanel::RecordByte(1, 5, 0));

  auto download = Ask<TKvPID0004_RecordTransferMessage>();
  download->SetAction(4);
  download->SetRecordType(5);
  download->SetRecordCount(1);
  const Bytes record = Pattern(0x30, 30);
  download->Data().WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
  EXPECT_EQ(Code(Run(std::move(download))), S_PID0004_OK);

  auto special = Ask<TKvPID0004_SpecialAction>();
  special->SetAction(1);
  special->SetBusAddress(11);
  EXPECT_EQ(Code(Run(std::move(special))), S_PID0004_OK);
  auto area = Ask<TKvPID0004_TQLWAreaControlMessage>();
  area->SetCommand(3);
  area->SetArea(2);
  EXPECT_EQ(Code(Run(std::move(area))), 0u);

  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.Time.Year, 2016);
  EXPECT_EQ(panel.Time.Day, 29);
  EXPECT_EQ(panel.EventPointer, 0x0A0B);
  ASSERT_EQ(panel.Downloads.size(), 1u);
  EXPECT_EQ(panel.Downloads[0], record);
  ASSERT_EQ(panel.Specials.size(), 1u);
  EXPECT_EQ(panel.Specials[0].Mask, 0x0800);
  // The refused write is not among what came: the pointer, the records, the special action and the area did.
  EXPECT_EQ(panel.Commands.size(), sent + 5);
  EXPECT_EQ(panel.BadChecksums.load(), 0);
}

TEST_F(LegacySession, FixedBlockCommandsOverAModem) {
  constexpr int kCom = 237;
  sim::THayesModem& modem = Modem(kCom);
  panel.OverModem = true;
  panel.ConfirmationLength = 5;
  for (size_t i = 0; i < 32; ++i) panel.Memory[0x0600 + i] = static_cast<uint8_t>(0x10 + i);
  modem.SetRemote([this](const Bytes& d) { return panel.Feed(d); });
  ASSERT_EQ(Select(csConfigSelectStack_Pravik_37, ctChannelModem), 0u);
  EXPECT_EQ(Configure("1234", "5678"), 0u);
  DialUp(kCom);

  // The event pointer goes whole: its last byte is not the checksum's.
  auto pointer = Ask<TKvPID0004_SaveEventPointerMessage>();
  pointer->SetNextEventNo(0x1234);
  EXPECT_EQ(Code(Run(std::move(pointer))), S_PID0004_OK);
  auto time = Ask<TKvPID0004_SetPanelTimeMessage>();
  time->SetYear(2016);
  EXPECT_EQ(Code(Run(std::move(time))), S_PID0004_OK);
  auto read = Run(Block<TKvPID0004_ReadCPProgrammingMessage>(0x0600));
  ASSERT_TRUE(read);
  EXPECT_EQ(Code(read), S_PID0004_OK);
  EXPECT_EQ(Get(read->Data()), Bytes(panel.Memory.begin() + 0x600, panel.Memory.begin() + 0x620));
  const Bytes data = Pattern(0x05, 40);
  EXPECT_EQ(Code(Run(Block<TKvPID0004_WriteCPProgrammingMessage>(0x0700, data))), S_PID0004_OK);
  auto download = Ask<TKvPID0004_RecordTransferMessage>();
  download->SetAction(4);
  download->SetRecordType(6);
  download->SetRecordCount(1);
  const Bytes record = Pattern(0x50, 26);
  download->Data().WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
  EXPECT_EQ(Code(Run(std::move(download))), S_PID0004_OK);
  EXPECT_EQ(Code(Run(Ask<TKvPID0004_TerminateConnectionMessage>())), S_PID0004_OK);

  std::lock_guard g(panel.Lock);
  EXPECT_EQ(panel.EventPointer, 0x1234);
  EXPECT_EQ(panel.Time.Year, 2016);
  EXPECT_EQ(Bytes(panel.Memory.begin() + 0x700, panel.Memory.begin() + 0x728), data);
  ASSERT_EQ(panel.Downloads.size(), 1u);
  EXPECT_EQ(panel.Downloads[0], record);
  EXPECT_EQ(panel.BadChecksums.load(), 0);
}

TEST_F(LegacySession, BatchWriteReadsThePanelsBytesFirst) {
  constexpr int kCom = 238;
  for (size_t i = 0; i < 32; ++i) panel.Memory[0x0800 + i] = static_cast<uint8_t>(0xE0 + i);
  ASSERT_NO_FATAL_FAILURE(OpenSerial37(kCom));

  auto batch = Ask<TKvBatchMessage>();
  batch->SetTag(7);
  auto write = Block<TKvPID0004_WriteCPProgrammingMessage>(0x0800, {1, 2, 3, 4});
  write->SetFlowOptions(FlowOpt(moExpectAck) | FlowOpt(moPreemptiveRead));
  // Bytes 0 and 2 keep what the panel holds.
  const Bytes mask = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  write->DataMask().WriteBuffer(mask.data(), static_cast<int32_t>(mask.size()));
  write->SetDataMaskSize(16);
  batch->InList().Add(std::move(write));
  batch->InList().Add(Block<TKvPID0004_ReadCPProgrammingMessage>(0x0800));
  auto done = Run(std::move(batch));
  ASSERT_TRUE(done);
  EXPECT_EQ(Code(done), S_PID0004_OK);
  ASSERT_EQ(done->OutList().Count(), 2);
  auto* back = dynamic_cast<TKvPID0004_ReadCPProgrammingMessage*>(done->OutList().Messages(1));
  ASSERT_NE(back, nullptr);
  const Bytes got = Get(back->Data());
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ((Bytes{got[0], got[1], got[2], got[3], got[4]}), (Bytes{0xE0, 2, 0xE2, 4, 0xE4}));
  // Two progress notices, one per item.
  auto first = Event<TKvPID0004_Progress>();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Tag(), 7);
  EXPECT_TRUE(Event<TKvPID0004_Progress>());
  std::lock_guard g(panel.Lock);
  // Read, write, read.
  ASSERT_EQ(panel.Commands.size(), 3u);
  EXPECT_EQ(panel.Commands[0][0], 0x50);
  EXPECT_EQ(panel.Commands[1][0], 0x60);
}
