// The communication library binding as the update manager's panel binding:
// a scan over the fake update library whose panel log-on goes through the
// binding into the fake panel library, which posts the panel's answers from
// its worker thread; the settings the manager hands over, the module data
// read back, and the log-ons that never get the panel's answer.
#include "kestrel/core/quillonpanellink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/core/quillonreference.h"
#include "managerfixture.h"
#include "quillon/core/kv_messages.h"
#include "platform/clock.h"
#include "sim/legacy_panel.h"
#include "sim/panel.h"
#include "sim/pty.h"
#include "tests/kestrel/core/quillonfixture.h"

namespace kestrel::test {
namespace {

using kestrel_test::Control;
using kestrel_test::Fake;
using kestrel_test::TPanelStatus;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

// A 68-byte container entry with its serial number and module text.
std::vector<uint8_t> ContainerEntry(const std::string& serial, const std::string& text) {
  std::vector<uint8_t> e(68, 0);
  e[1] = uint8_t(serial.size());
  std::copy(serial.begin(), serial.end(), e.begin() + 2);
  e[10] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), e.begin() + 11);
  return e;
}

// A 17-byte module record of a serial number and firmware version.
std::vector<uint8_t> ModuleRecord(uint32_t serial, std::array<uint8_t, 3> version) {
  std::vector<uint8_t> r(17, 0);
  for (int i = 0; i < 4; ++i) r[2 + size_t(i)] = uint8_t(serial >> (24 - 8 * i));
  std::copy(version.begin(), version.end(), r.begin() + 11);
  return r;
}

// The update manager over the fake update library, its panel binding the
// communication library binding over the fake panel library.
class PanelLink : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    platform::EnsureMessageQueue();
    ASSERT_TRUE(platform::CopyFile(LibraryFile(), Folder.Str() + "libQuillon.so", false));
    Ref = std::make_unique<TQuillonReference>(Folder.Str());
    ASSERT_TRUE(Ref->Load());
    M.Host.EnableProgressCancel = [this](bool enabled) { CancelEnabled.push_back(enabled); };
    M.SetGen(&Ref->PanelLink());
    if (LibraryFile() == Fake("FakeQuillon")) QuillonControl<TFakeQuillonClearLog>("FakeQuillonClearLog")();
  }
  virtual std::string LibraryFile() const { return Fake("FakeQuillon"); }
  void TearDown() override {
    M.SetGen(nullptr);
    Ref.reset();
  }
  template <class F>
  F QuillonControl(const char* name) {
    return kestrel_test::Control<F>(*Ref, name);
  }
  std::string QuillonLog() {
    auto log = QuillonControl<TFakeQuillonCallLog>("FakeQuillonCallLog");
    std::string text(size_t(log(nullptr, 0)), '\0');
    log(text.data(), int32_t(text.size()));
    return text;
  }
  bool QuillonCalled(const std::string& prefix) { return ("\n" + QuillonLog()).find("\n" + prefix) != std::string::npos; }
  std::string LastParams() {
    auto last = QuillonControl<TFakeQuillonLastParams>("FakeQuillonLastParams");
    std::string text(size_t(last(nullptr, 0)), '\0');
    last(text.data(), int32_t(text.size()));
    return text;
  }
  void SetText(const char* name, const std::string& text) {
    QuillonControl<TFakeQuillonSetText>("FakeQuillonSetText")(name, text.c_str());
  }
  void SetResult(const char* name, int32_t value) {
    QuillonControl<TFakeQuillonSetResult>("FakeQuillonSetResult")(name, value);
  }
  // Posted by the panel library's worker thread, handled on this thread.
  void PanelPosts(std::vector<TFakeNotification> items) {
    for (TFakeNotification& n : items) n.Posted = 1;
    QuillonControl<TFakeQuillonPost>("FakeQuillonPost")(items.data(), int32_t(items.size()));
    ASSERT_TRUE(QuillonControl<TFakeQuillonWaitDelivered>("FakeQuillonWaitDelivered")(5000));
    platform::ProcessMessages();
  }
  // A panel that needs a log-on with the type-2 codes.
  static std::unique_ptr<ostrel::TProductInfo> LoggedOnPanel(uint8_t id = 109) {
    auto p = Product(0xA1, id, {2, 0, 0}, "00112233");
    NeedsPanelLogOn(*p) = 1;
    LoginType(*p) = 2;
    return p;
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < M.ProductList().Count(); ++i)
      out.push_back(M.ProductList().GetProductInfo(i)->SerialNumber.str());
    return out;
  }
  TQuillonPanelLink& Link() { return static_cast<TQuillonPanelLink&>(Ref->PanelLink()); }

  kestrel_test::TempFolder Folder;
  std::unique_ptr<TQuillonReference> Ref;
  std::vector<bool> CancelEnabled;
};

TEST_F(PanelLink, APanelLogOnReadsTheContainerAndTheModuleRecordsThroughTheBinding) {
  std::vector<uint8_t> container = ContainerEntry("0A0B0C0D", "Keypad");
  const std::vector<uint8_t> empty = ContainerEntry("FFFFFFFF", "");
  container.insert(container.end(), empty.begin(), empty.end());
  SetText("Container", Hex(container));
  ScanFinds(0, *LoggedOnPanel());

  // The log-on: the scan's port and speed and the panel session's delays go
  // with the parameters, whose window handle is the binding's.
  ASSERT_TRUE(QuillonCalled("Quillon_ConfigureModemAndDial(1,S001/4719/4719,"));
  platform::TStringList params;
  params.SetText(LastParams());
  EXPECT_EQ(params.Values("ConnectType"), "1");
  EXPECT_EQ(params.Values("SerialPort"), "5");
  EXPECT_EQ(params.Values("BaudRate"), "57600");
  EXPECT_EQ(params.Values("PanelFailedCmdDelay"), "8000");
  EXPECT_EQ(params.Values("ModulesFailedCmdDelay"), "2000");
  EXPECT_EQ(params.Values("KeepAliveDelay"), "-1");
  EXPECT_EQ(params.Values("PanelNbRetries"), "5");
  EXPECT_EQ(params.Values("ReferenceHandle"), std::to_string(int64_t(Ref->Handle())));
  EXPECT_EQ(Ref->ExpectedSerialNo, "00112233");
  EXPECT_TRUE(Link().LogOnPending());
  EXPECT_TRUE(Events.empty());

  // The panel accepts the codes: the container's modules are listed and the
  // module records asked for.
  PanelPosts({{quillon::WM_ValidPCPOrUserCode, 4, 0, 1}});
  EXPECT_FALSE(Link().LogOnPending());
  EXPECT_EQ(Ref->PanelType(), 4);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"00112233", "0A0B0C0D"}));
  EXPECT_TRUE(QuillonCalled("Quillon_TransferRecords(1,1000,3,8,0,8,99988)"));
  EXPECT_TRUE(Events.empty());

  std::vector<uint8_t> records = ModuleRecord(0x01020304, {1, 2, 3});
  const std::vector<uint8_t> blank = ModuleRecord(0, {0, 0, 0});
  records.insert(records.end(), blank.begin(), blank.end());
  SetText("Records", Hex(records));
  PanelPosts({{quillon::WM_TransferRecordsCompleted, 1000, 0, 1}});
  EXPECT_EQ(Listed(), (std::vector<std::string>{"00112233", "0A0B0C0D", "01020304"}));
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});
  EXPECT_TRUE(QuillonCalled("Quillon_HangUp(1)"));
  // The hang-up that follows our own disconnect is no failed log-on.
  PanelPosts({{quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_TRUE(Failures.empty());
}

TEST_F(PanelLink, RefusalsReachTheManagerAsTheirFailureCodes) {
  struct Case {
    platform::WPARAM Code;  // of WM_Quillon_Msg
    uint8_t Failure;
  };
  for (const Case c : {Case{105, 44}, Case{104, 45}, Case{118, 45}, Case{121, 154}, Case{103, 3}}) {
    Failures.clear();
    CancelEnabled.clear();
    QuillonControl<TFakeQuillonClearLog>("FakeQuillonClearLog")();
    ScanFinds(0, *LoggedOnPanel());
    PanelPosts({{quillon::WM_Quillon_Msg, c.Code, 0, 1}});
    EXPECT_EQ(Failures, std::vector<uint8_t>{c.Failure}) << c.Code;
    EXPECT_TRUE(QuillonCalled("Quillon_HangUp(1)")) << c.Code;
    EXPECT_EQ(CancelEnabled.back(), true) << c.Code;
    PanelPosts({{quillon::WM_HangUp, 0, 0, 1}});
    EXPECT_EQ(Failures.size(), 1u) << c.Code;
  }
}

// Each of these would leave the scan waiting for an answer that never comes.
TEST_F(PanelLink, ALogOnWithoutThePanelsAnswerEndsTheScanWithItsFailure) {
  // The library does not start the dial.
  SetResult("Quillon_ConfigureModemAndDial", 0);
  ScanFinds(0, *LoggedOnPanel());
  EXPECT_EQ(Failures, std::vector<uint8_t>{kLogOnWithoutAnswer});
  EXPECT_EQ(CancelEnabled.back(), true);
  EXPECT_FALSE(Link().LogOnPending());

  // The session ends before the panel answered the codes.
  SetResult("Quillon_ConfigureModemAndDial", 1);
  Failures.clear();
  ScanFinds(0, *LoggedOnPanel());
  EXPECT_TRUE(Failures.empty());
  PanelPosts({{quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_EQ(Failures, std::vector<uint8_t>{kLogOnWithoutAnswer});

  // A call-back log-on the library refuses.
  Failures.clear();
  SetResult("Quillon_EXPanelLogon", int32_t(platform::E_FAIL));
  ScanFinds(4, *LoggedOnPanel());
  EXPECT_TRUE(QuillonCalled("Quillon_EXPanelLogon(1,4719,4719)"));
  EXPECT_EQ(Failures, std::vector<uint8_t>{kLogOnWithoutAnswer});
}

TEST_F(PanelLink, AHangUpAfterADisconnectIsNoFailedLogOn) {
  ScanFinds(0, *LoggedOnPanel());
  ASSERT_TRUE(Link().LogOnPending());
  M.Stop();
  EXPECT_TRUE(QuillonCalled("Quillon_HangUp(1)"));
  PanelPosts({{quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_TRUE(Failures.empty());
}

TEST_F(PanelLink, ARecordsTransferTheLibraryDoesNotQueueFailsTheScan) {
  SetResult("Quillon_TransferRecords", 1);
  ScanFinds(0, *LoggedOnPanel());
  PanelPosts({{quillon::WM_ValidPCPOrUserCode, 4, 0, 1}});
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanFailure"});
  EXPECT_TRUE(QuillonCalled("Quillon_HangUp(1)"));
}

TEST_F(PanelLink, SettingsRoundTripAndAnUnchangedModuleTypeStays) {
  TKvConnectParams& p = Ref->KvConnectParams();
  p.ModuleType = quillon::TKvModuleType::mtInvalid;
  p.ConnectType = quillon::TKvConnectType::ctSocket;
  TPanelConnectSettings s = Link().GetConnectSettings();
  EXPECT_FALSE(s.SerialConnect);
  EXPECT_FALSE(s.CellularModule);
  s.TurnServerAddr = "turn.example";
  s.TurnServerPort = 3479;
  s.IPAddress = "10.1.2.3";
  s.IPPort = 10005;
  Link().SetConnectSettings(s);
  EXPECT_EQ(p.ModuleType, quillon::TKvModuleType::mtInvalid);
  EXPECT_EQ(p.TurnServerAddr.str(), "turn.example");
  EXPECT_EQ(p.TurnServerPort, 3479);
  EXPECT_EQ(p.IPAddress, "10.1.2.3");
  EXPECT_EQ(p.IPPort, 10005);
  s.CellularModule = true;
  s.SerialConnect = true;
  Link().SetConnectSettings(s);
  EXPECT_EQ(p.ModuleType, quillon::TKvModuleType::mtVRG730);
  EXPECT_EQ(p.ConnectType, quillon::TKvConnectType::ctSerial);
  EXPECT_TRUE(Link().GetConnectSettings().CellularModule);
}

TEST_F(PanelLink, ThePassThroughChannelAndTheCalledBackModule) {
  Link().SendPassThrough({1, 2, 3}, 1);
  EXPECT_TRUE(QuillonCalled("Quillon_EXChannelSend(1,"));
  const std::string log = QuillonLog();
  EXPECT_NE(log.find(",0,1)\n"), std::string::npos) << log;
  Link().ClosePassThrough();
  EXPECT_TRUE(QuillonCalled("Quillon_EXChannelClose(1)"));

  // The module's call-back and the lost channel reach the manager.
  int scans = 0;
  std::string address;
  M.Host.ModuleCalledBack = [&](const std::string& a, int32_t) {
    address = a;
    ++scans;
  };
  SetText("RemoteIPAddress", "192.0.2.5");
  PanelPosts({{quillon::WM_IPCallBackAccepted, 1, 0, 1}});
  EXPECT_EQ(scans, 1);
  EXPECT_TRUE(QuillonCalled("Quillon_GetRemoteIPAddress(1)"));
  QuillonControl<TFakeQuillonClearLog>("FakeQuillonClearLog")();
  PanelPosts({{quillon::WM_IPModuleDisconnected, 0, 0, 1}});
  EXPECT_TRUE(QuillonCalled("Quillon_EXChannelClose(1)"));
}

TEST_F(PanelLink, WithoutAListenerTheBindingsEventsAreFree) {
  EXPECT_TRUE(bool(Ref->OnValidUserCode));
  M.SetGen(nullptr);
  EXPECT_FALSE(bool(Ref->OnValidUserCode));
  EXPECT_FALSE(bool(Ref->OnPanelHangUpCompleted));
  PanelPosts({{quillon::WM_ValidPCPOrUserCode, 41, 0, 1}, {quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_EQ(Ref->PanelType(), 41);
  EXPECT_TRUE(Events.empty());
  EXPECT_TRUE(Failures.empty());
}

// The real panel library and the panel simulators on a pty: the scan's panel
// log-on goes out on the scan's port, and the panel's confirmation, its
// refusal or its silence reach the manager as the library reports them.
class RealPanelLink : public PanelLink {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Folder.Path / "Ini");
    std::ofstream(Folder.Path / "Ini" / "COM.ini") << "[COM]\nConnectType=1\nSerialPort=1\nBaudRate=19200\n";
    PanelLink::SetUp();
  }
  std::string LibraryFile() const override { return QUILLON_LIBRARY_PATH; }
  void StartScan() {
    Product = LoggedOnPanel();
    SetScan(Product.get(), nullptr, 64);
    M.ComParameters().Medium = 0;
    Deliver("UpdateScan", {{6026, 0, 0, 0}}, [&] { EXPECT_EQ(M.Scan(true, nullptr), 2); });
    EXPECT_EQ(Ref->KvConnectParams().SerialPort, 64);
    EXPECT_EQ(Ref->KvConnectParams().PanelFailedCmdDelay, 8000);
  }
  std::unique_ptr<ostrel::TProductInfo> Product;
};

// A KLX 538 panel on the legacy serial protocol serving COM64, with the
// account presets' panel ID and PC password (4719) unless a test says else.
struct TServedPanel : sim::TServedLegacyPanel {
  TServedPanel() : sim::TServedLegacyPanel(Pty) {
    Panel.SkipWakeUp = true;
    Panel.PravikProductID = 5;
    Panel.PanelId = {0x47, 0x19};
    Panel.Password = {0x47, 0x19};
    Panel.ConfirmationLength = 6;
  }
  ~TServedPanel() { Stop(); }
  sim::TPtyPort Pty{64};
};

TEST_F(RealPanelLink, AScansPanelLogOnOverTheRealLibraryListsTheModulesOfThePanel) {
  TServedPanel served;
  served.Panel.Records[8] = {ModuleRecord(0x01020304, {1, 2, 3})};
  served.Start();
  StartScan();

  ASSERT_TRUE(PumpUntil([&] { return !Events.empty(); })) << "the scan still waits for the log-on";
  EXPECT_EQ(Events, std::vector<std::string>{"OnScanSuccess"});
  EXPECT_TRUE(Failures.empty());
  EXPECT_EQ(Ref->PanelType(), 5);
  // The panel, then its module from the records (the other seven slots are empty).
  EXPECT_EQ(Listed(), (std::vector<std::string>{"00112233", "01020304"}));

  // The manager's disconnect ends the session with the terminate frame.
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates >= 1; }));
  EXPECT_EQ(served.Panel.WakeUpBytes, 37);
  EXPECT_EQ(served.Panel.Connections, 1);
  EXPECT_EQ(served.Panel.Logins, 1);
  // The log-on is the panel's connection answer with the PC password in bytes 10 and 11.
  const std::vector<sim::Bytes> logOn = served.Commands(0x01);
  ASSERT_EQ(logOn.size(), 1u);
  EXPECT_EQ(logOn[0][8], 0x47);
  EXPECT_EQ(logOn[0][9], 0x19);
  EXPECT_EQ(logOn[0][10], 0x47);
  EXPECT_EQ(logOn[0][11], 0x19);
  // One upload of a module record (type 8) for each of the eight asked for.
  const std::vector<sim::Bytes> uploads = served.Commands(0xC8);
  ASSERT_EQ(uploads.size(), 8u);
  for (size_t i = 0; i < uploads.size(); ++i) {
    EXPECT_EQ(uploads[i][3], 3) << i;
    EXPECT_EQ(uploads[i][5], 8) << i;
    EXPECT_EQ(uploads[i][6] << 8 | uploads[i][7], int(i)) << i;
    EXPECT_EQ(uploads[i][9], 1) << i;
  }
  ASSERT_TRUE(PumpUntil([&] { return Ref->Status() == TPanelStatus::ps_Disconnected; }));
  EXPECT_TRUE(Failures.empty());
}

TEST_F(RealPanelLink, APanelThatRefusesTheCodesEndsTheScanWithTheRefusalsFailure) {
  struct Case {
    const char* Name;
    std::array<uint8_t, 2> PanelId, Password;
    uint8_t Failure;  // the manager's code for the library's refusal
    int Logins;       // log-ons that reached the panel
  };
  for (const Case c : {Case{"wrong PC password", {0x47, 0x19}, {0x12, 0x34}, 45, 1},
                       Case{"another panel", {0x12, 0x34}, {0x47, 0x19}, 44, 0}}) {
    SCOPED_TRACE(c.Name);
    Events.clear();
    Failures.clear();
    CancelEnabled.clear();
    {
      TServedPanel served;
      served.Panel.PanelId = c.PanelId;
      served.Panel.Password = c.Password;
      served.Start();
      StartScan();
      ASSERT_TRUE(PumpUntil([&] { return !Failures.empty(); })) << "the scan still waits for the log-on";
      EXPECT_EQ(Failures, std::vector<uint8_t>{c.Failure});
      EXPECT_EQ(Events, std::vector<std::string>{"OnFailure(" + std::to_string(c.Failure) + ")"});
      ASSERT_FALSE(CancelEnabled.empty());
      EXPECT_TRUE(CancelEnabled.back());
      ASSERT_TRUE(PumpUntil([&] { return Ref->Status() == TPanelStatus::ps_Disconnected; }));
      EXPECT_EQ(served.Panel.Logins, c.Logins);
      EXPECT_TRUE(served.Commands(0xC8).empty());
    }
    // The session's end is no second failure.
    platform::ProcessMessages();
    EXPECT_EQ(Failures.size(), 1u);
  }
}

// A panel that never answers the log-on: the library gives the direct log-on
// up, hangs up, and the scan ends with the log-on's failure instead of waiting.
TEST_F(RealPanelLink, APanelThatNeverAnswersEndsTheScanWithTheLogOnsFailure) {
  sim::TPtyPort pty(64);
  sim::TPanelSim panel(pty, true);
  // The library's answer waits run on the test clock.
  platform::SetTimeScale(20);
  struct TRestore {
    ~TRestore() { platform::SetTimeScale(1); }
  } restore;
  StartScan();

  // The log-on reaches the panel: the wake-up bytes, then the initialisation command.
  ASSERT_TRUE(PumpUntil([&] { return !panel.Frames().empty(); }));
  const sim::TPanelFrame first = panel.Frames()[0];
  EXPECT_EQ(first.WakeUpBytes, 37);
  ASSERT_EQ(first.Data.size(), sim::TPanelSim::FrameSize);
  EXPECT_EQ(first.Data[0], 0x5F);
  EXPECT_EQ(first.Data[1], 0x20);

  ASSERT_TRUE(PumpUntil([&] { return !Failures.empty(); })) << "the scan still waits for the log-on";
  EXPECT_EQ(Failures, std::vector<uint8_t>{kLogOnWithoutAnswer});
  EXPECT_TRUE(Events == std::vector<std::string>{"OnFailure(86)"});
  ASSERT_FALSE(CancelEnabled.empty());
  EXPECT_TRUE(CancelEnabled.back());
  EXPECT_FALSE(Link().LogOnPending());
  EXPECT_EQ(Ref->Status(), TPanelStatus::ps_Disconnected);
}

}  // namespace
}  // namespace kestrel::test
