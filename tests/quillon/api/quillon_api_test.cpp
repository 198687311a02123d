// A host of the panel communication library: loads libQuillon.so by its path,
// binds every exported function by name, checks the defaults for numbers that
// name no instance, the instance table, and a session over the pty panel
// simulator through the exports alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "quillon/core/comm_steps.h"
#include "quillon/core/exports/quillonapi.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_ipmodule.h"
#include "quillon/core/kv_modem.h"
#include "sim/hayes_modem.h"
#include "sim/ip_module.h"
#include "sim/legacy_panel.h"
#include "sim/panel.h"
#include "sim/peers.h"
#include "sim/pty.h"

using namespace quillon;

struct TServedKlxPanel;

namespace {

struct TQuillonLib {
#define QUILLON_FIELD(name) decltype(&::name) name = nullptr;
  QUILLON_EXPORTED_FUNCTIONS(QUILLON_FIELD)
#undef QUILLON_FIELD
  platform::HMODULE Module = 0;
  std::vector<std::string> Missing;

  bool Load() {
    Module = platform::LoadLibrary(QUILLON_LIBRARY_PATH);
    if (!Module) return false;
#define QUILLON_BIND(name)                                                               \
  name = reinterpret_cast<decltype(&::name)>(platform::GetProcAddress(Module, #name)); \
  if (!name) Missing.push_back(#name);
    QUILLON_EXPORTED_FUNCTIONS(QUILLON_BIND)
#undef QUILLON_BIND
    return Missing.empty();
  }
  void Unload() {
    if (Module) platform::FreeLibrary(Module);
    Module = 0;
  }
};

struct TPost {
  platform::UINT Msg;
  platform::WPARAM W;
  platform::LPARAM L;
};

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

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::EnsureMessageQueue();
    ASSERT_TRUE(L.Load()) << (L.Missing.empty() ? "not loaded" : L.Missing.front());
    FOwner = platform::CreateWindow("QuillonApiOwner", "", [this](platform::HWND w, platform::UINT m,
                                                                  platform::WPARAM wp, platform::LPARAM lp) {
      if (m >= platform::WM_USER + 400) {
        Posts.push_back({m, wp, lp});
        if (OnPost) OnPost(TPost{m, wp, lp});
      }
      return platform::DefWindowProc(w, m, wp, lp);
    });
  }
  void TearDown() override {
    L.Unload();
    platform::DestroyWindow(FOwner);
  }
  int Count(platform::UINT m, platform::WPARAM w) {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m && p.W == w; }));
  }
  int Count(platform::UINT m) {
    return int(std::count_if(Posts.begin(), Posts.end(), [&](const TPost& p) { return p.Msg == m; }));
  }
  // Creates instance 1 on the serial port COMcom with the given further
  // parameter lines.
  void SerialInstance(int com, int baud, std::initializer_list<std::string> extra) {
    ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
    platform::TStringList lines;
    lines.Add("ConnectType=1");
    lines.Add("SerialPort=" + std::to_string(com));
    lines.Add("BaudRate=" + std::to_string(baud));
    for (const std::string& e : extra) lines.Add(e);
    lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
    L.Quillon_SetConnectionParams(1, &lines);
  }
  // Calls every function that takes an instance number with `no`, checking
  // each default; returns how many were called.
  int CallAll(uint8_t no);
  // Starts the panel and logs instance 1 on to it (panel ID 1234, PC
  // password 5678) until the host hears the log-on confirmed.
  void LogOn(TServedKlxPanel& served);

  TQuillonLib L;
  platform::HWND FOwner = 0;
  std::vector<TPost> Posts;
  // The host's own handling of a notice, as its window procedure runs it.
  std::function<void(const TPost&)> OnPost;
};

int Api::CallAll(uint8_t no) {
  int calls = 0;
  auto call = [&](bool ok, const char* name) {
    ++calls;
    EXPECT_TRUE(ok) << name << " with " << int(no);
  };
  platform::TStringList lines;
  platform::TMemoryStream stream;
  platform::TList list;
  QuillonShortString text("abc");
  TAccountRecord account;
  TKvTransferRecordInfo info;
  info.RecordType = TKvTransferRecordTypes::recUserRecord;
  info.RecordCount = 4;
  uint8_t buffer[64] = {};
  int32_t three[3] = {7, 7, 7};
  TQuillonBytes8 eight{};
  std::string address = "x";
  int32_t port = 9;

  call(!L.Quillon_Create(no, nullptr, nullptr, nullptr, 0, &text), "Create");
  call(!L.Quillon_Destroy(no), "Destroy");
  L.Quillon_SetOwnerHandle(no, FOwner), call(true, "SetOwnerHandle");
  L.Quillon_SetModuleApplication(no, nullptr), call(true, "SetModuleApplication");
  L.Quillon_SetConnectionParams(no, &lines), call(true, "SetConnectionParams");
  L.Quillon_GetConnectionParams(no, &lines), call(lines.Count() == 0, "GetConnectionParams");
  L.Quillon_SetAccountRecord(no, &account, buffer), call(true, "SetAccountRecord");
  L.Quillon_SetAccountInfo(no, &account), call(true, "SetAccountInfo");
  L.Quillon_SetDateTimePtr(no, nullptr), call(true, "SetDateTimePtr");
  L.Quillon_SetLocalChangeBlockCounters(no, buffer), call(true, "SetLocalChangeBlockCounters");
  call(L.Quillon_SetAutoMode(no, 1), "SetAutoMode");
  L.Quillon_SetFailedCommandsParams(no, 1, 2, 3, 4), call(true, "SetFailedCommandsParams");
  call(!L.Quillon_SetCanReadBusEvents(no, 1), "SetCanReadBusEvents");
  L.Quillon_RegisterAccessCardsFromDoor(no, 3), call(true, "RegisterAccessCardsFromDoor");
  call(L.Quillon_EnableCommunicationLog(no, 0, nullptr), "EnableCommunicationLog");
  L.Quillon_DbgTxt(no, &text), call(true, "DbgTxt");
  L.Quillon_ForceProcessMessages(no, nullptr), call(true, "ForceProcessMessages");
  call(!L.Quillon_ConfigureModemAndDial(no, &account, buffer, nullptr, 0, &text, buffer, 0, 0), "ConfigureModemAndDial");
  call(!L.Quillon_SetInWaitForCallMode(no, nullptr, nullptr, &account, buffer, buffer), "SetInWaitForCallMode");
  call(!L.Quillon_Connect(no), "Connect");
  L.Quillon_Disconnect(no), call(true, "Disconnect");
  call(!L.Quillon_HangUp(no), "HangUp");
  L.Quillon_ModemTest(no, &text), call(true, "ModemTest");
  call(L.Quillon_GetCommunicationStep(no) == 1, "GetCommunicationStep");
  QuillonShortString out("keep");
  L.Quillon_GetCommunicationStepString(no, &out), call(out.str() == "keep", "GetCommunicationStepString");
  L.Quillon_GetCurrentATCommandString(no, &out), call(out.str() == "keep", "GetCurrentATCommandString");
  call(L.Quillon_GetModemSpeed(no) == 15, "GetModemSpeed");
  L.Quillon_ModemSpeedOptimization(no), call(true, "ModemSpeedOptimization");
  call(!L.Quillon_IsDirectPortCommunication(no), "IsDirectPortCommunication");
  call(L.Quillon_GetManualAnsweringMachineOverrideTime(no) == 0, "GetManualAnsweringMachineOverrideTime");
  std::fill(std::begin(buffer), std::end(buffer), 0xAA);
  L.Quillon_GetCommunicationInfo(no, buffer), call(buffer[0] == 0xAA, "GetCommunicationInfo");
  call(L.Quillon_GetStatusString(no, 1) == nullptr, "GetStatusString");
  call(L.Quillon_GetStatusStringEx(no, 1, &stream) == 0 && stream.Size() == 0, "GetStatusStringEx");
  call(!L.Quillon_UploadDownloadLock(no), "UploadDownloadLock");
  call(!L.Quillon_UploadDownloadUnlock(no), "UploadDownloadUnlock");
  L.Quillon_GetPanelSerialNo(no, &out, 8), call(out.str() == "keep", "GetPanelSerialNo");
  L.Quillon_SetPanelTime(no, 1), call(true, "SetPanelTime");
  L.Quillon_SetSamePanelTime(no), call(true, "SetSamePanelTime");
  {
    const platform::TDateTime before = platform::Now();
    const platform::TDateTime t = L.Quillon_EUGetDateTime(no);
    call(t >= before - 1.0 / 86400 && t <= platform::Now() + 1.0 / 86400, "EUGetDateTime");
  }
  L.Quillon_CancelOperations(no, 1), call(true, "CancelOperations");
  L.Quillon_CancelOperationsBlock(no, 1, 2), call(true, "CancelOperationsBlock");
  L.Quillon_MonitoringArming(no, eight), call(true, "MonitoringArming");
  L.Quillon_MonitoringBypass(no, 1), call(true, "MonitoringBypass");
  L.Quillon_MonitoringPGM(no, 1, 2, 3, 4, 5, 6, 7), call(true, "MonitoringPGM");
  L.Quillon_RegisterIPReceiver(no, 1), call(true, "RegisterIPReceiver");
  L.Quillon_MonitoringScenario(no, 1, 2, 3, 4, 5), call(true, "MonitoringScenario");
  L.Quillon_Multiple_PGM_Activation(no, eight, 1, 2, 3), call(true, "Multiple_PGM_Activation");
  L.Quillon_Monitoring_GetPGM_Status_On_SIQ2(no, 1, 2, 3), call(true, "Monitoring_GetPGM_Status_On_SIQ2");
  L.Quillon_GetScenarioBlockCounters(no, 1, 2, 3), call(true, "GetScenarioBlockCounters");
  L.Quillon_UploadEventList(no, buffer, 1, 2), call(true, "UploadEventList");
  L.Quillon_DownloadLCDMessage(no, 1, 2, 3, &text, 4, 5, 6), call(true, "DownloadLCDMessage");
  L.Quillon_UnlockSystem(no, 1, 2), call(true, "UnlockSystem");
  call(L.Quillon_TransferRecords(no, &info) == -1, "TransferRecords");
  call(L.Quillon_GetTransferedRecords(no, 0, &stream) == -1, "GetTransferedRecords");
  call(L.Quillon_EUCommandQueue(no, nullptr) == -1, "EUCommandQueue");
  L.Quillon_EUCommand(no, &list), call(true, "EUCommand");
  call(L.Quillon_EUCommandTask(no, &list, 3) == 0, "EUCommandTask");
  {
    const TEUOperationStatus s = L.Quillon_EUGetOperationsStatus(no);
    const TEUOperationStatusEx x = L.Quillon_EUGetOperationsStatusEx(no);
    const TEUOperationStatus t = L.Quillon_EUCommandTaskStatus(no, 3);
    call(s.Operation == 0 && s.ClientDateTime == 0, "EUGetOperationsStatus");
    call(x.Operation == 0 && x.ClientNbBytesTotal == 0, "EUGetOperationsStatusEx");
    call(t.Operation == 0 && t.ClientListNbSteps == 0, "EUCommandTaskStatus");
  }
  call(!L.Quillon_RemoveModules(no), "RemoveModules");
  call(!L.Quillon_PanelReset(no), "PanelReset");
  call(!L.Quillon_ScanModules(no), "ScanModules");
  L.Quillon_UpdateModule(no), call(true, "UpdateModule");
  L.Quillon_GetBusEventArray(no, 0, buffer), call(buffer[0] == 0xAA, "GetBusEventArray");
  L.Quillon_GetHlvTs_SystemOptions(no, three), call(three[0] == 7, "GetHlvTs_SystemOptions");
  L.Quillon_GetPanelChangedBlockCounters(no, 1), call(true, "GetPanelChangedBlockCounters");
  L.Quillon_ForceUploadChangedBlockCounters(no), call(true, "ForceUploadChangedBlockCounters");
  L.Quillon_GetModulesNames(no, 1), call(true, "GetModulesNames");
  L.Quillon_GetModulesSerialNos(no, 1, 2), call(true, "GetModulesSerialNos");
  L.Quillon_EventsUploadStart(no, 1), call(true, "EventsUploadStart");
  L.Quillon_InterruptEventUploading(no), call(true, "InterruptEventUploading");
  L.Quillon_HLV_GetModuleStatus(no), call(true, "HLV_GetModuleStatus");
  L.Quillon_HLV_PrepareModuleToReceiveDataInFlash(no, 1, 2, 3, 4, 5, 6), call(true, "HLV_Prepare...");
  L.Quillon_LocateModule(no, nullptr, 1, &text, 1), call(true, "LocateModule");
  L.Quillon_LocateGlyphonModule(no, nullptr, 1), call(true, "LocateGlyphonModule");
  L.Quillon_DirectConnectOnGlyphon(no, 0), call(true, "DirectConnectOnGlyphon");
  L.Quillon_DirectConnectOnGlyphonEx(no, 0, 1, 9600), call(true, "DirectConnectOnGlyphonEx");
  call(L.Quillon_GetZoneSignalStrength_TQ7K(no, buffer) == 0, "GetZoneSignalStrength_TQ7K");
  call(L.Quillon_GetPGMSignalStrength_TQ7K(no, buffer) == 0, "GetPGMSignalStrength_TQ7K");
  call(L.Quillon_GetRepeaterSignalStrength_TQ7K(no, buffer) == 0, "GetRepeaterSignalStrength_TQ7K");
  call(L.Quillon_GetKeypadSignalStrength_TQ7K(no, buffer) == 0, "GetKeypadSignalStrength_TQ7K");
  L.Quillon_LocateIPModules(no), call(true, "LocateIPModules");
  call(L.Quillon_LocateIPModulesResults(no) == nullptr, "LocateIPModulesResults");
  L.Quillon_GetIPModuleConnectionInfo(no, &lines), call(lines.Count() == 0, "GetIPModuleConnectionInfo");
  L.Quillon_LocatePrivateIPAddressFromDNS(no, "h", "/p", 80), call(true, "LocatePrivateIPAddressFromDNS");
  L.Quillon_GetPrivateIPAddress(no, &address, &port), call(address == "x" && port == 9, "GetPrivateIPAddress");
  L.Quillon_GetRemoteIPAddress(no, &address, &port), call(address == "x" && port == 9, "GetRemoteIPAddress");
  L.Quillon_GetIPModuleWebUserCode(no, &out, 8), call(out.str() == "keep", "GetIPModuleWebUserCode");
  call(L.Quillon_AnswerWebPageRequest(no, 0) == 0, "AnswerWebPageRequest");
  L.Quillon_GetIPModuleInfo(no, buffer), call(buffer[0] == 0xAA, "GetIPModuleInfo");
  call(L.Quillon_SendSMS(no, &text, &text) == 0, "SendSMS");
  call(L.Quillon_EXConfigureQuillon(no, buffer) == 0, "EXConfigureQuillon");
  call(L.Quillon_EXChannelOpen(no) == 0, "EXChannelOpen");
  call(L.Quillon_EXChannelClose(no) == 0, "EXChannelClose");
  call(L.Quillon_EXChannelSetReadProc(no, nullptr) == 0, "EXChannelSetReadProc");
  call(L.Quillon_EXChannelSend(no, &stream, 0, 0) == 0, "EXChannelSend");
  call(L.Quillon_EXEnableIPCallback(no, 1) == 0, "EXEnableIPCallback");
  call(L.Quillon_EXPanelLogon(no, &text, &text) == 0, "EXPanelLogon");
  call(L.Quillon_EXPanelLogoff(no) == 0, "EXPanelLogoff");
  call(L.Quillon_EXInetLogon(no, "x", 1) == 0, "EXInetLogon");
  call(L.Quillon_EXInetLogoff(no) == 0, "EXInetLogoff");
  call(L.Quillon_EXInetSetBaudrate(no, 1) == 0, "EXInetSetBaudrate");
  call(L.Quillon_EXInetSetKeepAlive(no, 1, 2, &stream) == 0, "EXInetSetKeepAlive");
  call(L.Quillon_EXInetReset(no, &text) == 0, "EXInetReset");
  call(L.Quillon_EXInetBootLoader(no, &stream) == 0, "EXInetBootLoader");
  return calls;
}

}  // namespace

TEST_F(Api, TheLibraryExportsExactlyItsFunctions) {
  std::set<std::string> expected;
#define QUILLON_NAME(name) expected.insert(#name);
  QUILLON_EXPORTED_FUNCTIONS(QUILLON_NAME)
#undef QUILLON_NAME
  EXPECT_EQ(expected.size(), 107u);
  FILE* nm = popen("nm -D --defined-only " QUILLON_LIBRARY_PATH, "r");
  ASSERT_NE(nm, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, nm)) {
    std::string text(line);
    std::string name = text.substr(text.find_last_of(' ') + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) exported.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  EXPECT_EQ(exported, expected);
}

TEST_F(Api, NumbersThatNameNoInstanceGiveDefaults) {
  // One instance that must stay untouched.
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  L.Quillon_SetOwnerHandle(1, FOwner);
  platform::TStringList before;
  L.Quillon_GetConnectionParams(1, &before);
  for (uint8_t no : {uint8_t(0), uint8_t(33), uint8_t(255)}) {
    SCOPED_TRACE(int(no));
    // All but GetNextQuillonNo take the number.
    EXPECT_EQ(CallAll(no), 106);
  }
  platform::TStringList after;
  L.Quillon_GetConnectionParams(1, &after);
  EXPECT_EQ(after.Text(), before.Text());
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), 1);
  EXPECT_EQ(L.Quillon_GetNextQuillonNo(), 2);
  // An existing instance without a communicator: the forwarding defaults.
  TKvTransferRecordInfo info;
  EXPECT_EQ(L.Quillon_TransferRecords(1, &info), -1);
  EXPECT_EQ(L.Quillon_EUCommandQueue(1, nullptr), -1);
  EXPECT_EQ(L.Quillon_GetZoneSignalStrength_TQ7K(1, nullptr), 0);
  EXPECT_TRUE(L.Quillon_Destroy(1));
  platform::ProcessMessages();
  EXPECT_EQ(Count(WM_QuillonDestroyed), 1);
}

TEST_F(Api, TableNumbersAreReused) {
  for (int n = 1; n <= 32; ++n) {
    ASSERT_EQ(L.Quillon_GetNextQuillonNo(), n);
    ASSERT_TRUE(L.Quillon_Create(uint8_t(n), nullptr, nullptr, nullptr, 0, nullptr));
  }
  EXPECT_EQ(L.Quillon_GetNextQuillonNo(), 0);
  EXPECT_FALSE(L.Quillon_Create(7, nullptr, nullptr, nullptr, 0, nullptr));  // taken
  EXPECT_FALSE(L.Quillon_Create(0, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_FALSE(L.Quillon_Create(33, nullptr, nullptr, nullptr, 0, nullptr));
  EXPECT_TRUE(L.Quillon_Destroy(5));
  EXPECT_FALSE(L.Quillon_Destroy(5));
  EXPECT_EQ(L.Quillon_GetNextQuillonNo(), 5);
  EXPECT_TRUE(L.Quillon_Destroy(9));
  EXPECT_EQ(L.Quillon_GetNextQuillonNo(), 5);
  // The rest go with the library.
}

// A KLX 538 panel on the legacy serial protocol serving COMcom, with the
// panel ID 1234 and the PC password 5678.
struct TServedKlxPanel : sim::TServedLegacyPanel {
  explicit TServedKlxPanel(int com) : sim::TServedLegacyPanel(Pty), Pty(com) {
    Panel.SkipWakeUp = true;
    Panel.PravikProductID = 5;
    Panel.ConfirmationLength = 6;
  }
  ~TServedKlxPanel() { Stop(); }
  sim::TPtyPort Pty;
  TAccountRecord Account;  // the host's record of the panel, kept by address
};

// Instance 1 on COMcom for the account's panel ID and PC password texts.
void StartSession(TQuillonLib& l, platform::HWND owner, int com, TAccountRecord& account, const char* panelId,
                  const char* password) {
  ASSERT_TRUE(l.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines;
  lines.Add("ConnectType=1");
  lines.Add("SerialPort=" + std::to_string(com));
  lines.Add("BaudRate=19200");
  lines.Add("PanelFailedCmdDelay=20000");
  // The installer's session: a panel of another ID is refused.
  lines.Add("EndUserVersion=False");
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(owner)));
  l.Quillon_SetConnectionParams(1, &lines);
  account.SetShortString(TAccountRecord::PanelIDTextOffset, 4, panelId);
  account.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, password);
  account.Data[TAccountRecord::ModemSpeedOffset] = 7;
  l.Quillon_SetAccountRecord(1, &account, nullptr);
  EXPECT_TRUE(l.Quillon_IsDirectPortCommunication(1));
  EXPECT_EQ(l.Quillon_GetModemSpeed(1), 7);
  ASSERT_TRUE(l.Quillon_Connect(1));
}

void Api::LogOn(TServedKlxPanel& served) {
  served.Start();
  StartSession(L, FOwner, served.Pty.ComNumber(), served.Account, "1234", "5678");
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_ValidPCPOrUserCode) > 0; }));
}

// The whole session with a KLX panel: wake-up and init frame, the panel's
// connection answer, the log-on with the PC password, its confirmation
// reported to the host, a records upload, and the terminate frame at the
// hang-up.
TEST_F(Api, SessionOverThePanelSimulator) {
  TServedKlxPanel served(62);
  served.Panel.Records[8] = {sim::Bytes(17, 0x11), sim::Bytes(17, 0x22)};
  served.Start();
  TAccountRecord account;
  StartSession(L, FOwner, 62, account, "1234", "5678");
  EXPECT_FALSE(L.Quillon_Connect(1));  // the port is open
  QuillonShortString step;
  L.Quillon_GetCommunicationStepString(1, &step);
  EXPECT_FALSE(step.empty());

  // Confirmed: the product code for the host's panel model, no user number.
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_ValidPCPOrUserCode) > 0; }));
  const auto valid = std::find_if(Posts.begin(), Posts.end(), [](const TPost& p) { return p.Msg == WM_ValidPCPOrUserCode; });
  EXPECT_EQ(valid->W, 5u);
  EXPECT_EQ(valid->L, 0);
  EXPECT_GT(Count(WM_ConnectionStatus, 4), 0);
  EXPECT_EQ(Count(WM_ConnectionStatus, 5), 1);
  EXPECT_EQ(Count(WM_InvalidUserCode) + Count(WM_Quillon_Msg, 104) + Count(WM_Quillon_Msg, 118), 0);
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::Idle_1));
  EXPECT_EQ(served.Panel.WakeUpBytes, 37);
  EXPECT_EQ(served.Panel.Connections, 1);
  const std::vector<sim::Bytes> logOn = served.Commands(0x01);
  ASSERT_EQ(logOn.size(), 1u);
  EXPECT_EQ(logOn[0][10], 0x56);
  EXPECT_EQ(logOn[0][11], 0x78);

  // Three module records (type 8) from the first: a frame each, each record
  // of 17 bytes as the panel sends it; the third slot is empty.
  TKvTransferRecordInfo info;
  info.TaskID = 1000;
  info.Operation = TKvTransferRecordOperations::rcdRecordUpload;
  info.RecordType = TKvTransferRecordTypes(8);
  info.FirstRecord = 0;
  info.RecordCount = 3;
  info.ClientCmdSpecifier = 99988;
  EXPECT_EQ(L.Quillon_TransferRecords(1, &info), 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted) > 0; }));
  EXPECT_EQ(Count(WM_TransferRecordsCompleted, 1000), 1);
  const auto done = std::find_if(Posts.begin(), Posts.end(), [](const TPost& p) { return p.Msg == WM_TransferRecordsCompleted; });
  EXPECT_EQ(done->L, 0);
  EXPECT_EQ(served.Commands(0xC8).size(), 3u);
  platform::TMemoryStream records;
  L.Quillon_GetTransferedRecords(1, 1, &records);
  ASSERT_EQ(records.Size(), 3 * 17);
  const auto* bytes = static_cast<const uint8_t*>(records.Memory());
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[17], 0x22);
  EXPECT_EQ(bytes[34], 0xFF);

  ASSERT_TRUE(L.Quillon_HangUp(1));
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return L.Quillon_GetCommunicationStep(1) == 1; }));
  // The session's end fails no task that had completed.
  EXPECT_EQ(Count(WM_TransferRecordsCompleted), 1);
  ASSERT_TRUE(L.Quillon_Destroy(1));
  platform::ProcessMessages();
  EXPECT_EQ(Count(WM_QuillonDestroyed), 1);
}

// Handles the host's messages one at a time, as a message loop does, until
// cond holds after one of them: nothing is handled past the one that made it
// true.
bool HandleOneByOneUntil(const std::function<bool()>& cond, int limitMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!platform::ProcessMessage()) platform::MsgWaitForMultipleObjects(0, nullptr, false, 10, platform::QS_ALLINPUT);
  }
  return true;
}

// Whether a call of one of the library's threads waits for this thread
// (blocks until one does, at most limitMs).
bool SentCallWaits(uint32_t limitMs = 10000) {
  return platform::MsgWaitForMultipleObjects(0, nullptr, false, limitMs, platform::QS_SENDMESSAGE) ==
         platform::WAIT_OBJECT_0;
}

// The panel ended and every byte the host wrote taken: the panel's thread
// stopped, and what it had not read yet fed to its model.
void DrainPanel(TServedKlxPanel& served) {
  served.Stop();
  sim::Bytes rest;
  uint8_t buffer[256];
  for (int n; (n = served.Pty.Read(buffer, sizeof buffer, 0)) > 0;) rest.insert(rest.end(), buffer, buffer + n);
  served.Panel.Feed(rest);
}

// The last hang-up phase asks the manager thread to close the port; the host
// destroys the instance before that request has been served, so that it is
// served inside the destroy's own disconnect, while that waits for the
// receiver thread: the port goes once, after the receiver has ended (a
// sanitizer build sees the receiver's reads of a freed port otherwise). The
// panel leaves the terminate frame unanswered, so the last phase comes from
// the terminate timer, one message of the host's loop.
TEST_F(Api, DestroyWhileTheHangUpsDisconnectIsPending) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Posts.clear();
    {
      TServedKlxPanel served(71);
      ASSERT_NO_FATAL_FAILURE(LogOn(served));
      served.Stop();
      ASSERT_TRUE(L.Quillon_HangUp(1));
      // The last phase frees the communicator (the panel was valid): the
      // instance then answers a records request with -1.
      TKvTransferRecordInfo info;
      ASSERT_TRUE(HandleOneByOneUntil([&] { return L.Quillon_TransferRecords(1, &info) == -1; }));
      ASSERT_TRUE(SentCallWaits());
      ASSERT_TRUE(L.Quillon_Destroy(1));
      DrainPanel(served);
      EXPECT_EQ(served.Panel.Terminates, 1);
    }
    platform::ProcessMessages();
    EXPECT_EQ(Count(WM_QuillonDestroyed), 1);
    // The port was not closed under the receiver, which would take it for
    // a pulled line.
    EXPECT_EQ(Count(WM_SerialConnectorProblem), 0);
    EXPECT_EQ(L.Quillon_GetNextQuillonNo(), 1);
  }
}

// Two hang-ups in a row: the second finds the first under way and sends
// nothing; one terminate frame reaches the panel whether the session is
// let end or destroyed at once.
TEST_F(Api, ASecondHangUpSendsNoSecondTerminate) {
  for (const bool destroyAtOnce : {false, true}) {
    SCOPED_TRACE(destroyAtOnce ? "destroyed at once" : "hang-up let end");
    Posts.clear();
    {
      TServedKlxPanel served(72);
      ASSERT_NO_FATAL_FAILURE(LogOn(served));
      ASSERT_TRUE(L.Quillon_HangUp(1));
      ASSERT_TRUE(L.Quillon_HangUp(1));
      if (!destroyAtOnce) {
        TKvTransferRecordInfo info;
        ASSERT_TRUE(PumpUntil([&] { return L.Quillon_TransferRecords(1, &info) == -1; }));
        EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
        EXPECT_TRUE(L.Quillon_HangUp(1));  // over: a hang-up of an idle instance
      }
      ASSERT_TRUE(L.Quillon_Destroy(1));
      DrainPanel(served);
      EXPECT_EQ(served.Commands(0x70).size(), 1u);
      EXPECT_EQ(served.Panel.Terminates, 1);
    }
    platform::ProcessMessages();
  }
}

// On a direct line a hang-up, then at once a wait for the panel's next
// call: the wait is taken once the hang-up has ended, so the panel gets the
// hang-up's one terminate frame, and the wait then holds past the hang-up's
// watchdog (on the test clock).
TEST_F(Api, AWaitForTheNextCallRightAfterADirectHangUp) {
  TServedKlxPanel served(77);
  ASSERT_NO_FATAL_FAILURE(LogOn(served));
  ASSERT_TRUE(L.Quillon_HangUp(1));
  EXPECT_TRUE(L.Quillon_SetInWaitForCallMode(1, nullptr, nullptr, &served.Account, nullptr, nullptr));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::WaitingForCall_1));
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
  {
    platform::TTimeScaleGuard fast(50);
    const uint32_t start = platform::GetTickCount();
    PumpUntil([&] { return platform::TicksElapsed(start, 15000); });
  }
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::WaitingForCall_1));
  ASSERT_TRUE(L.Quillon_Destroy(1));
  DrainPanel(served);
  EXPECT_EQ(served.Commands(0x70).size(), 1u);
  EXPECT_EQ(served.Panel.Terminates, 1);
}

// A record transfer that fails (the panel refuses the record, or its answer
// has no room for a whole one), then the host's hang-up at once: inside its
// handling of the failure's notice, or right after it. The hang-up sends the
// panel its terminate frame, once, and the session ends.
TEST_F(Api, AHangUpAtOnceAfterAFailedTransferSendsOneTerminate) {
  struct Case {
    const char* Name;
    uint8_t Type;
    bool Refused;  // the panel's error answer to the record's frame
    bool Nested;   // the hang-up inside the host's handling of the notice
  };
  for (const Case c : {Case{"a refused record, hang-up while the notice is handled", 8, true, true},
                       Case{"a refused record, hang-up after the notice", 8, true, false},
                       Case{"no room for the record, hang-up while the notice is handled", 5, false, true},
                       Case{"no room for the record, hang-up after the notice", 5, false, false}}) {
    SCOPED_TRACE(c.Name);
    Posts.clear();
    {
      TServedKlxPanel served(75);
      ASSERT_NO_FATAL_FAILURE(LogOn(served));
      if (c.Refused) served.Panel.FailNext(0);
      const auto failed = [](const TPost& p) { return p.Msg == WM_TransferRecordsCompleted && p.W == 2100 && p.L == 1; };
      int hangUps = 0;
      if (c.Nested)
        OnPost = [&](const TPost& p) {
          if (failed(p) && hangUps++ == 0) EXPECT_TRUE(L.Quillon_HangUp(1));
        };
      TKvTransferRecordInfo upload;
      upload.TaskID = 2100;
      upload.Operation = TKvTransferRecordOperations::rcdRecordUpload;
      upload.RecordType = TKvTransferRecordTypes(c.Type);
      upload.RecordCount = 2;
      EXPECT_EQ(L.Quillon_TransferRecords(1, &upload), 0);
      ASSERT_TRUE(PumpUntil([&] { return std::any_of(Posts.begin(), Posts.end(), failed); }));
      if (!c.Nested && hangUps++ == 0) EXPECT_TRUE(L.Quillon_HangUp(1));
      OnPost = nullptr;
      EXPECT_EQ(hangUps, 1);
      // The last phase frees the communicator (the panel was valid).
      TKvTransferRecordInfo info;
      ASSERT_TRUE(PumpUntil([&] { return L.Quillon_TransferRecords(1, &info) == -1; }));
      EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
      ASSERT_TRUE(L.Quillon_Destroy(1));
      DrainPanel(served);
      EXPECT_EQ(served.Commands(0x70).size(), 1u);
      EXPECT_EQ(served.Panel.Terminates, 1);
    }
    platform::ProcessMessages();
  }
}

// Records downloaded to the panel through the exports: one record-transfer
// frame a record (action 4, the record's bytes from byte 10, a longer block
// for records that pass byte 35), each sent once and the task completed once
// the panel has answered each, whether it answers with the 37-byte block or
// with an answer as long as what it carries (c0 00 0b for a download); the
// panel holds them: an upload gives each back whole, or fails when the
// panel's answer has no room for a whole record (a user record in the
// 37-byte block), never a cut record.
TEST_F(Api, RecordsDownloadedReachThePanel) {
  struct Case {
    const char* Name;
    uint8_t Type;
    int Size;      // bytes of a record in the host's data
    size_t Block;  // length of each frame on the line
    bool Sized;    // the panel's record-transfer answers as long as they need
    bool UploadFits;  // its upload answer holds a whole record
  };
  constexpr int kRecords = 6;
  for (const Case c : {Case{"door records, 37-byte answers", 7, 21, 37, false, true},
                       Case{"door records, sized answers", 7, 21, 37, true, true},
                       Case{"user records, 37-byte answers", 5, 30, 41, false, false},
                       Case{"user records, sized answers", 5, 30, 41, true, true}}) {
    SCOPED_TRACE(c.Name);
    Posts.clear();
    TServedKlxPanel served(73);
    served.Panel.SizedRecordAnswers = c.Sized;
    ASSERT_NO_FATAL_FAILURE(LogOn(served));

    TKvDownloadRecordInfo download;
    download.TaskID = 2001;
    download.Operation = TKvTransferRecordOperations::rcdRecordDownload;
    download.RecordType = TKvTransferRecordTypes(c.Type);
    download.FirstRecord = 2;
    download.RecordCount = kRecords;
    std::vector<uint8_t> data(size_t(kRecords * c.Size));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
    download.Data->WriteBuffer(data.data(), int32_t(data.size()));
    EXPECT_EQ(L.Quillon_TransferRecords(1, &download), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted) > 0; }));
    EXPECT_EQ(Count(WM_TransferRecordsCompleted, 2001), 1);
    const auto done = std::find_if(Posts.begin(), Posts.end(), [](const TPost& p) { return p.Msg == WM_TransferRecordsCompleted; });
    EXPECT_EQ(done->L, 0);
    EXPECT_EQ(Count(WM_EndUserOperationCompleted, 2001), 1);
    EXPECT_EQ(Count(WM_EndUserOperationFailed), 0);
    EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::Idle_1));

    const std::vector<sim::Bytes> frames = served.Commands(0xC8);
    ASSERT_EQ(frames.size(), size_t(kRecords));
    for (size_t r = 0; r < kRecords; ++r) {
      SCOPED_TRACE(r);
      const sim::Bytes& f = frames[r];
      ASSERT_EQ(f.size(), c.Block);
      EXPECT_EQ(size_t(f[1] << 8 | f[2]), c.Block);
      EXPECT_EQ(f[3], 4);
      EXPECT_EQ(f[5], c.Type);
      EXPECT_EQ(f[6] << 8 | f[7], int(2 + r));
      EXPECT_EQ(f[8] << 8 | f[9], 1);
      EXPECT_TRUE(std::equal(data.begin() + std::ptrdiff_t(r) * c.Size, data.begin() + std::ptrdiff_t(r + 1) * c.Size,
                             f.begin() + 10));
    }
    {
      std::lock_guard g(served.Panel.Lock);
      const std::vector<sim::Bytes>& held = served.Panel.Records[c.Type];
      ASSERT_EQ(held.size(), size_t(2 + kRecords));
      for (size_t r = 0; r < kRecords; ++r)
        EXPECT_EQ(held[2 + r], sim::Bytes(data.begin() + std::ptrdiff_t(r) * c.Size, data.begin() + std::ptrdiff_t(r + 1) * c.Size));
      EXPECT_EQ(served.Panel.BadChecksums, 0);
    }

    // Back from the panel.
    TKvTransferRecordInfo upload;
    upload.TaskID = 2002;
    upload.Operation = TKvTransferRecordOperations::rcdRecordUpload;
    upload.RecordType = TKvTransferRecordTypes(c.Type);
    upload.FirstRecord = 2;
    upload.RecordCount = kRecords;
    EXPECT_EQ(L.Quillon_TransferRecords(1, &upload), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted, 2002) > 0; }));
    const auto back = std::find_if(Posts.begin(), Posts.end(),
                                   [](const TPost& p) { return p.Msg == WM_TransferRecordsCompleted && p.W == 2002; });
    platform::TMemoryStream records;
    L.Quillon_GetTransferedRecords(1, 1, &records);
    if (c.UploadFits) {
      EXPECT_EQ(back->L, 0);
      EXPECT_EQ(Count(WM_EndUserOperationCompleted, 2002), 1);
      EXPECT_EQ(Count(WM_EndUserOperationFailed, 2002), 0);
      EXPECT_EQ(served.Commands(0xC8).size(), size_t(2 * kRecords));
      ASSERT_EQ(records.Size(), int64_t(data.size()));
      EXPECT_TRUE(std::equal(data.begin(), data.end(), static_cast<const uint8_t*>(records.Memory())));
    } else {
      // The first answer has no room for the record: the task fails at once,
      // with nothing of it given to the host.
      EXPECT_EQ(back->L, 1);
      EXPECT_EQ(Count(WM_EndUserOperationFailed, 2002), 1);
      EXPECT_EQ(Count(WM_EndUserOperationCompleted, 2002), 0);
      EXPECT_EQ(served.Commands(0xC8).size(), size_t(kRecords + 1));
      EXPECT_EQ(records.Size(), 0);
    }
    EXPECT_EQ(Count(WM_TransferRecordsCompleted, 2002), 1);
    EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::Idle_1));

    ASSERT_TRUE(L.Quillon_HangUp(1));
    ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
    ASSERT_TRUE(L.Quillon_Destroy(1));
    platform::ProcessMessages();
  }
}

// Two record uploads in one session: the host takes the first upload's
// records, then uploads again, and gets exactly the records of the second,
// byte for byte, with nothing left of the first (neither its bytes nor
// zeros where they were), also for a task of two commands; an upload that
// the host does not take before the next is gone too, and a second take of
// the same upload still gives as many bytes as the first, all zero.
TEST_F(Api, ASecondRecordUploadGivesItsOwnRecordsAlone) {
  TServedKlxPanel served(78);
  ASSERT_NO_FATAL_FAILURE(LogOn(served));
  constexpr uint8_t kType = 7;  // door records, 21 bytes
  constexpr int kSize = 21;
  int32_t task = 2200;
  const auto upload = [&](uint16_t first, int32_t count) {
    TKvTransferRecordInfo info;
    info.TaskID = ++task;
    info.Operation = TKvTransferRecordOperations::rcdRecordUpload;
    info.RecordType = TKvTransferRecordTypes(kType);
    info.FirstRecord = first;
    info.RecordCount = count;
    EXPECT_EQ(L.Quillon_TransferRecords(1, &info), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted, platform::WPARAM(task)) > 0; }));
    const auto done = std::find_if(Posts.begin(), Posts.end(), [&](const TPost& p) {
      return p.Msg == WM_TransferRecordsCompleted && p.W == platform::WPARAM(task);
    });
    EXPECT_EQ(done->L, 0);
  };
  const auto expected = [](uint16_t first, int count) {
    sim::Bytes out;
    for (int r = 0; r < count; ++r)
      for (int j = 0; j < kSize; ++j) out.push_back(sim::TLegacyPanel::RecordByte(kType, uint16_t(first + r), j));
    return out;
  };
  const auto taken = [&] {
    platform::TMemoryStream records;
    L.Quillon_GetTransferedRecords(1, 1, &records);
    const auto* at = static_cast<const uint8_t*>(records.Memory());
    return sim::Bytes(at, at + records.Size());
  };

  ASSERT_NO_FATAL_FAILURE(upload(2, 3));
  EXPECT_EQ(taken(), expected(2, 3));
  EXPECT_EQ(taken(), sim::Bytes(size_t(3 * kSize), 0));
  ASSERT_NO_FATAL_FAILURE(upload(10, 2));
  EXPECT_EQ(taken(), expected(10, 2));
  // More records than one command carries (23 door records): the task's
  // second command adds to what its first stored.
  ASSERT_NO_FATAL_FAILURE(upload(20, 30));
  EXPECT_EQ(taken(), expected(20, 30));
  ASSERT_NO_FATAL_FAILURE(upload(60, 4));
  ASSERT_NO_FATAL_FAILURE(upload(5, 1));
  EXPECT_EQ(taken(), expected(5, 1));

  ASSERT_TRUE(L.Quillon_HangUp(1));
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
  ASSERT_TRUE(L.Quillon_Destroy(1));
  platform::ProcessMessages();
}

// A download whose records are not all in the host's data (none given, or
// a short stream) is refused before anything is sent: the task fails at
// once and the session goes on.
TEST_F(Api, ADownloadWithoutItsBytesIsRefusedAtOnce) {
  TServedKlxPanel served(74);
  ASSERT_NO_FATAL_FAILURE(LogOn(served));
  TKvTransferRecordInfo bare;
  TKvDownloadRecordInfo shortData;
  const std::vector<uint8_t> some(21 * 30 - 5, 0x33);  // 30 door records but five bytes: two commands
  shortData.Data->WriteBuffer(some.data(), int32_t(some.size()));
  struct Case {
    const char* Name;
    TKvTransferRecordInfo* Info;
    int32_t Count;
  };
  int32_t task = 3000;
  for (const Case c : {Case{"no data", &bare, 2}, Case{"short data", &shortData, 30}}) {
    SCOPED_TRACE(c.Name);
    ++task;
    c.Info->TaskID = task;
    c.Info->Operation = TKvTransferRecordOperations::rcdRecordDownload;
    c.Info->RecordType = TKvTransferRecordTypes::recDoorRecord;
    c.Info->RecordCount = c.Count;
    Posts.clear();
    EXPECT_EQ(L.Quillon_TransferRecords(1, c.Info), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted) > 0; }, 5000));
    const auto done = std::find_if(Posts.begin(), Posts.end(), [](const TPost& p) { return p.Msg == WM_TransferRecordsCompleted; });
    EXPECT_EQ(done->W, platform::WPARAM(task));
    EXPECT_EQ(done->L, 1);
    EXPECT_EQ(Count(WM_EndUserOperationFailed, platform::WPARAM(task)), 1);
    EXPECT_EQ(Count(WM_EndUserOperationCompleted, platform::WPARAM(task)), 0);
    EXPECT_TRUE(served.Commands(0xC8).empty());
  }
  // The session goes on: an upload still works.
  TKvTransferRecordInfo upload;
  upload.TaskID = 3100;
  upload.Operation = TKvTransferRecordOperations::rcdRecordUpload;
  upload.RecordType = TKvTransferRecordTypes::recDoorRecord;
  upload.RecordCount = 1;
  EXPECT_EQ(L.Quillon_TransferRecords(1, &upload), 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted, 3100) > 0; }));
  EXPECT_EQ(served.Commands(0xC8).size(), 1u);
  ASSERT_TRUE(L.Quillon_HangUp(1));
  ASSERT_TRUE(PumpUntil([&] { return served.Panel.Terminates > 0; }));
  ASSERT_TRUE(L.Quillon_Destroy(1));
}

// The panel's refusals reach the host as the messages its host binding maps
// to a refusal, and the session is hung up; the password never goes to a
// panel of another ID.
TEST_F(Api, ARefusedLogOnIsReportedAndHungUp) {
  struct Case {
    const char* Name;
    const char* PanelId;
    const char* Password;
    uint8_t FailCode;  // the panel's error answer to the log-on, 0 none
    platform::UINT Msg;
    platform::WPARAM W;
    int LogOns;
  };
  for (const Case c : {Case{"another panel", "4321", "5678", 0, WM_Quillon_Msg, 105, 0},
                       Case{"wrong PC password", "1234", "4321", 0, WM_Quillon_Msg, 104, 1},
                       Case{"already connected", "1234", "5678", 17, WM_Quillon_Msg, 121, 1}}) {
    SCOPED_TRACE(c.Name);
    Posts.clear();
    {
      TServedKlxPanel served(63);
      served.Panel.LogInRefusal = c.FailCode;
      served.Start();
      TAccountRecord account;
      StartSession(L, FOwner, 63, account, c.PanelId, c.Password);
      ASSERT_TRUE(PumpUntil([&] { return Count(c.Msg, c.W) > 0; }));
      ASSERT_TRUE(PumpUntil([&] { return Count(WM_PanelHangUpReceived) > 0; }));
      ASSERT_TRUE(PumpUntil([&] { return L.Quillon_GetCommunicationStep(1) == 1; }));
      EXPECT_EQ(Count(WM_ValidPCPOrUserCode), 0);
      EXPECT_EQ(int(served.Commands(0x01).size()), c.LogOns);
    }
    ASSERT_TRUE(L.Quillon_Destroy(1));
    platform::ProcessMessages();
  }
}

// A panel that identifies itself but never confirms the log-on (this
// simulator echoes a block of the command's first byte): once the
// confirmation time is over the host hears it and the session is hung up.
TEST_F(Api, ALogOnNeverConfirmedIsReportedAndHungUp) {
  sim::TPtyPort pty(62);
  sim::TPanelSim panel(pty, false);
  platform::SetTimeScale(20);
  struct TRestore {
    ~TRestore() { platform::SetTimeScale(1); }
  } restore;
  TAccountRecord account;
  StartSession(L, FOwner, 62, account, "1234", "5678");
  ASSERT_TRUE(PumpUntil([&] { return panel.Frames().size() >= 2; }));
  EXPECT_EQ(panel.Frames()[0].Data[0], 0x5F);
  EXPECT_EQ(panel.Frames()[1].Data[10], 0x56);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_Quillon_Msg, 118) > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_PanelHangUpReceived) > 0; }));
  ASSERT_TRUE(PumpUntil([&] { return L.Quillon_GetCommunicationStep(1) == 1; }));
  EXPECT_EQ(Count(WM_ValidPCPOrUserCode), 0);
  ASSERT_TRUE(L.Quillon_Destroy(1));
}

// The serial device vanishes under a session (the pty's far end closed, as
// a USB adapter pulled out): the session ends with the hang-up and the
// problem report, the step goes off-line and the port can be opened again.
TEST_F(Api, PulledLineEndsTheSession) {
  auto pty = std::make_unique<sim::TPtyPort>(64);
  auto panel = std::make_unique<sim::TPanelSim>(*pty, true);
  const uint8_t no = 1;
  SerialInstance(64, 19200, {"PanelFailedCmdDelay=60000"});
  ASSERT_TRUE(L.Quillon_Connect(no));
  ASSERT_TRUE(PumpUntil([&] { return !panel->Frames().empty(); }));
  Posts.clear();
  panel.reset();
  pty->Close();
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem) > 0; }, 10000));
  const auto problem = std::find_if(Posts.begin(), Posts.end(), [](const TPost& p) { return p.Msg == WM_SerialConnectorProblem; });
  EXPECT_EQ(problem->W, 48u);
  EXPECT_NE(problem->L, 0);
  EXPECT_EQ(Count(WM_Quillon_Msg, 113), 1);
  EXPECT_GT(Count(WM_PanelHangUpReceived), 0);
  ASSERT_TRUE(PumpUntil([&] { return L.Quillon_GetCommunicationStep(no) == uint8_t(TCommunicationSteps::OffLine_1); }));
  // The port went with the line: a new device on the same number connects.
  pty.reset();
  pty = std::make_unique<sim::TPtyPort>(64);
  panel = std::make_unique<sim::TPanelSim>(*pty, true);
  EXPECT_TRUE(L.Quillon_Connect(no));
  EXPECT_TRUE(PumpUntil([&] { return !panel->Frames().empty(); }));
  EXPECT_TRUE(L.Quillon_Destroy(no));
}

namespace {

// The far end of a pass-through channel on a serial line: each 4-byte
// request is answered with a 37-byte panel frame (8-bit sum last) chosen by
// the request's first byte; answer 1 crosses the line in two pieces, 16 bytes
// and 21 bytes 25 ms later, as an adapter with a latency timer delivers it.
class TPassThroughPanel {
 public:
  explicit TPassThroughPanel(sim::TLink& link) : FLink(link), FThread([this] { Run(); }) {}
  ~TPassThroughPanel() {
    FStop = true;
    FThread.join();
  }
  static sim::Bytes Frame(uint8_t first, uint8_t second, uint8_t fill) {
    sim::Bytes f(37, fill);
    f[0] = first;
    f[1] = second;
    uint8_t sum = 0;
    for (int i = 0; i < 36; ++i) sum = uint8_t(sum + f[size_t(i)]);
    f[36] = sum;
    return f;
  }
  static sim::Bytes Answer(uint8_t request) {
    switch (request) {
      case 1: return Frame(0x21, 0x01, 0x11);
      case 2: return Frame(0x22, 0x02, 0x22);
      default: return Frame(0xE4, 0x00, 0x33);  // an answer whose first byte has the high nibble 0xE
    }
  }

 private:
  void Run() {
    sim::Bytes in;
    while (!FStop) {
      uint8_t b[64];
      const int n = FLink.Read(b, sizeof b, 20);
      if (n <= 0) continue;
      in.insert(in.end(), b, b + n);
      while (in.size() >= 4) {
        const uint8_t request = in[0];
        in.erase(in.begin(), in.begin() + 4);
        const sim::Bytes a = Answer(request);
        if (request == 1) {
          FLink.Write(a.data(), 16);
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
          FLink.Write(a.data() + 16, a.size() - 16);
        } else {
          FLink.Write(a);
        }
      }
    }
  }
  sim::TLink& FLink;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

std::vector<std::vector<uint8_t>> gPassThroughAnswers;

void PassThroughReadProc(uint8_t, platform::TStream* packet) {
  std::vector<uint8_t> bytes(size_t(packet->Size()));
  packet->SetPosition(0);
  if (!bytes.empty()) packet->ReadBuffer(bytes.data(), int64_t(bytes.size()));
  gPassThroughAnswers.push_back(bytes);
}

}  // namespace

// Each send over a serial pass-through channel is answered by one whole
// packet: an answer in two pieces comes as one, nothing of it reaches the
// next send, and an answer beginning with 0xE_ is no live event of the panel.
TEST_F(Api, PassThroughSendIsAnsweredByOneWholePacket) {
  sim::TPtyPort pty(65);
  TPassThroughPanel panel(pty);
  const uint8_t no = 1;
  SerialInstance(65, 19200, {});
  ASSERT_EQ(L.Quillon_EXChannelOpen(no), platform::S_OK);
  gPassThroughAnswers.clear();
  ASSERT_EQ(L.Quillon_EXChannelSetReadProc(no, &PassThroughReadProc), 0);
  for (uint8_t request : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
    SCOPED_TRACE(int(request));
    gPassThroughAnswers.clear();
    platform::TMemoryStream s;
    const uint8_t bytes[4] = {request, 0, 0, 0};
    s.WriteBuffer(bytes, 4);
    ASSERT_EQ(L.Quillon_EXChannelSend(no, &s, 0, 0), platform::S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !gPassThroughAnswers.empty(); }, 5000));
    PumpUntil([] { return false; }, 200);  // anything further would come now
    ASSERT_EQ(gPassThroughAnswers.size(), 1u);
    EXPECT_EQ(gPassThroughAnswers[0], TPassThroughPanel::Answer(request));
  }
  EXPECT_EQ(L.Quillon_EXChannelClose(no), platform::S_OK);
  EXPECT_TRUE(L.Quillon_Destroy(no));
}

// Numbers the call-back port and the polling mode cannot hold are refused
// (the field keeps its value) instead of being cut to their low bits.
TEST_F(Api, OutOfRangeCallBackPortAndPollModeAreRefused) {
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  struct TCase {
    const char* Port;
    const char* Poll;
    const char* ExpectPort;
    const char* ExpectPoll;
  };
  for (const TCase& c : {TCase{"65616", "258", "10001", "0"}, TCase{"-1", "-254", "10001", "0"},
                         TCase{"0", "256", "10001", "0"}, TCase{"65535", "2", "65535", "2"},
                         TCase{"1", "255", "1", "255"}}) {
    SCOPED_TRACE(std::string(c.Port) + " " + c.Poll);
    platform::TStringList lines;
    lines.Add("ConnectType=2");
    lines.Add(std::string("IPCallBackPort=") + c.Port);
    lines.Add(std::string("PollPanel=") + c.Poll);
    L.Quillon_SetConnectionParams(1, &lines);
    platform::TStringList back;
    L.Quillon_GetConnectionParams(1, &back);
    EXPECT_EQ(back.Values("IPCallBackPort"), c.ExpectPort);
    EXPECT_EQ(back.Values("PollPanel"), c.ExpectPoll);
  }
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

namespace {

// An IP module with a panel behind it that answers the module's panel
// detection (0x72) and the init command (0x5F) with a KLX init string.
struct TModuleWithPanel {
  sim::TIPModuleSim Module;
  TModuleWithPanel() {
    Module.Password = "modpw77";
    Module.Panel = [](const sim::Bytes& request, int) -> sim::Bytes {
      if (request.size() == 37 && request[0] == 0x72) return sim::TPanelSim::KlxIdentifyAnswer();
      if (request.size() == 37 && request[0] == 0x5F) return sim::TPanelSim::InitString(5, 0x1234, false);
      return {};
    };
    Module.Start();
  }
  platform::TStringList Lines(platform::HWND owner) {
    platform::TStringList lines;
    lines.Add("ConnectType=2");
    lines.Add("IPAddress=127.0.0.1");
    lines.Add("IPPort=" + std::to_string(Module.Port()));
    lines.Add("IPPassword=modpw77");
    lines.Add("IPCmdTimeOut=5000");
    lines.Add("UseIPAddress=True");
    lines.Add("ReferenceHandle=" + std::to_string(int64_t(owner)));
    return lines;
  }
};

}  // namespace

// A module that answers the acquire from its bootloader (error 22) fails the
// connect, and the same instance connects anew afterwards.
TEST_F(Api, ModuleInBootModeAtAcquireFailsTheConnect) {
  TModuleWithPanel m;
  m.Module.BootModeAnswerTo = IPC_Acquire;
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines = m.Lines(FOwner);
  L.Quillon_SetConnectionParams(1, &lines);
  EXPECT_FALSE(L.Quillon_Connect(1));
  EXPECT_EQ(m.Module.Connections(), 1);
  EXPECT_TRUE(L.Quillon_Connect(1));
  EXPECT_EQ(m.Module.Connections(), 2);
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// A refused log-on (the module's boot-mode frame) leaves no connection: the
// next Connect on the same instance opens a new one and logs on.
TEST_F(Api, ConnectAgainAfterARefusedLogOn) {
  TModuleWithPanel m;
  m.Module.QueueFault(sim::TModuleFault::Refuse);
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines = m.Lines(FOwner);
  L.Quillon_SetConnectionParams(1, &lines);
  EXPECT_FALSE(L.Quillon_Connect(1));
  EXPECT_TRUE(L.Quillon_Connect(1));
  EXPECT_EQ(m.Module.Connections(), 2);
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// A serial panel that never answers the direct log-on: after the tries the
// port is closed, so the next Connect opens it again.
TEST_F(Api, FailedDirectConnectClosesThePort) {
  sim::TPtyPort pty(66);
  sim::TPanelSim panel(pty, true);
  SerialInstance(66, 9600, {"PanelFailedCmdDelay=150", "DirectConnectNbTries=2"});
  ASSERT_TRUE(L.Quillon_Connect(1));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem, 0) > 0; }, 15000));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
  EXPECT_TRUE(L.Quillon_Connect(1));
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

namespace {

// A modem session through the exports: the instance dials the Hayes modem
// simulator, whose far side greets with `greeting` once the call is up.
struct TModemSession {
  sim::TPtyPort Pty;
  sim::THayesModem Modem;
  std::array<uint8_t, TModemSetupRecord::Size> Setup{};
  TAccountRecord Account;
  explicit TModemSession(int com) : Pty(com), Modem(Pty, 100) {
    Modem.StayAfterSemicolon(true);
    TModemSetupRecord r(Setup.data());
    r.FillDefaults();
    r.SetInt(TModemSetupRecord::CommandTimeoutOffset, 1500);
    Account.SetShortString(TAccountRecord::PhoneNumberOffset, 32, "5551234");
    Account.SetShortString(TAccountRecord::PanelIDTextOffset, 4, "1234");
  }
  bool Start(TQuillonLib& l, platform::HWND owner, int com, int failedCmdDelay) {
    if (!l.Quillon_Create(1, nullptr, Setup.data(), nullptr, 0, nullptr)) return false;
    platform::TStringList lines;
    lines.Add("ConnectType=0");
    lines.Add("SerialPort=" + std::to_string(com));
    lines.Add("BaudRate=57600");
    lines.Add("PanelFailedCmdDelay=" + std::to_string(failedCmdDelay));
    lines.Add("DirectConnectNbTries=2");
    lines.Add("ReferenceHandle=" + std::to_string(int64_t(owner)));
    l.Quillon_SetConnectionParams(1, &lines);
    QuillonShortString password("");
    return l.Quillon_ConfigureModemAndDial(1, &Account, nullptr, nullptr, 0, &password, nullptr, 0, 1);
  }
  bool HungUp() {
    const std::vector<std::string> c = Modem.Commands();
    return !Modem.Online() && !c.empty() && c.back() == "ATH";
  }
};

}  // namespace

// The panel on the modem line identifies as a product this library has no
// family for: the session is ended through the modem (escape, then ATH)
// with the product reported, not by closing the port under the call.
TEST_F(Api, ModemSessionWithoutAFamilyHangsUpThroughTheModem) {
  TModemSession s(67);
  s.Modem.SetGreeting([] {
    sim::Bytes b{0xFF, 0xFF};
    const sim::Bytes init = sim::TPanelSim::InitString(0, 0x1234, true);  // a Halvard panel
    b.insert(b.end(), init.begin(), init.end());
    return b;
  });
  ASSERT_TRUE(s.Start(L, FOwner, 67, 20000));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem, 64) > 0; }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return s.HungUp(); }, 10000));
  // ATH taken as a command: the escape had brought the modem back first.
  EXPECT_EQ(s.Modem.Commands(), (std::vector<std::string>{"ATDT5551234;", "ATA", "ATH"}));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// After CONNECT the far side never identifies: the wait is bounded by the
// log-on's tries, then the problem is reported and the call hung up.
TEST_F(Api, ModemPanelThatNeverIdentifiesIsHungUp) {
  TModemSession s(68);
  ASSERT_TRUE(s.Start(L, FOwner, 68, 300));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::Connected_1));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SerialConnectorProblem, 0) > 0; }, 10000));
  ASSERT_TRUE(PumpUntil([&] { return s.HungUp(); }, 10000));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

namespace {

// A KLX 538 panel behind the far modem: it speaks first once the call is up
// (FF FF and its connection answer) and checks every frame's CRC-8 over all
// bytes but the last, as a panel on a modem line does.
struct TKlxModemSession : TModemSession {
  explicit TKlxModemSession(int com) : TModemSession(com) {
    Panel.OverModem = true;
    Panel.PravikProductID = 5;
    Panel.ConfirmationLength = 6;
    Account.SetShortString(TAccountRecord::PCPasswordTextOffset, 4, "5678");
    Modem.SetGreeting([this] { return Panel.ConnectionGreeting(); });
    Modem.SetRemote([this](const sim::Bytes& data) { return Panel.Feed(data); });
  }
  ~TKlxModemSession() {
    Modem.SetRemote(nullptr);
    Modem.SetGreeting(nullptr);
    // What the modem's thread fed the panel is over before the panel goes
    // (a session that ends without the modem's hang-up leaves nothing else
    // between the two).
    std::lock_guard g(Panel.Lock);
  }
  // Whether the host sent a 37-byte frame that starts with `first` and ends
  // in the CRC-8 of the 36 bytes before it.
  bool SentFrame(uint8_t first) {
    const sim::Bytes data = Modem.Data();
    for (size_t i = 0; i + 37 <= data.size(); ++i)
      if (data[i] == first && sim::TLegacyPanel::Crc8(data.data() + i, 36) == data[i + 36]) return true;
    return false;
  }
  sim::TLegacyPanel Panel;
};

}  // namespace

// A modem session to a KLX panel: the log-on is confirmed, records are
// uploaded and the call is hung up through the modem; every frame of each
// kind carries the modem line's CRC-8 over all bytes but the last, and
// each answer of the panel (confirmation, record, error answer) is taken.
TEST_F(Api, ModemSessionToAKlxPanelLogsOn) {
  TKlxModemSession s(69);
  {
    std::lock_guard g(s.Panel.Lock);
    s.Panel.Records[8] = {sim::Bytes(17, 0x31), sim::Bytes(17, 0x42)};
  }
  ASSERT_TRUE(s.Start(L, FOwner, 69, 20000));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_ValidPCPOrUserCode) + Count(WM_Quillon_Msg, 118) > 0; }, 15000));
  EXPECT_EQ(Count(WM_ValidPCPOrUserCode), 1);
  EXPECT_EQ(Count(WM_Quillon_Msg, 118), 0);
  EXPECT_EQ(s.Panel.Logins, 1);

  TKvTransferRecordInfo info;
  info.TaskID = 1001;
  info.Operation = TKvTransferRecordOperations::rcdRecordUpload;
  info.RecordType = TKvTransferRecordTypes(8);
  info.FirstRecord = 0;
  info.RecordCount = 2;
  EXPECT_EQ(L.Quillon_TransferRecords(1, &info), 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_TransferRecordsCompleted) > 0; }, 15000));
  platform::TMemoryStream records;
  L.Quillon_GetTransferedRecords(1, 1, &records);
  ASSERT_EQ(records.Size(), 2 * 17);
  EXPECT_EQ(static_cast<const uint8_t*>(records.Memory())[17], 0x42);
  EXPECT_EQ(s.Panel.BadChecksums, 0);

  ASSERT_TRUE(L.Quillon_HangUp(1));
  ASSERT_TRUE(PumpUntil([&] { return s.HungUp(); }, 15000));
  struct Kind {
    const char* Name;
    uint8_t First;
  };
  for (const Kind k : {Kind{"log-on", 0x01}, Kind{"record upload", 0xC8}}) {
    SCOPED_TRACE(k.Name);
    EXPECT_TRUE(s.SentFrame(k.First));
  }
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// Over a modem the hang-up sends the panel no terminate frame: the call is
// hung up through the modem. A host that hangs up and at once waits for the
// panel's next call is accepted, and the wait holds past the hang-up's
// watchdog (on the test clock): the next ring is answered.
TEST_F(Api, WaitingForTheNextCallRightAfterAModemHangUp) {
  TKlxModemSession s(76);
  TModemSetupRecord(s.Setup.data()).SetInt(TModemSetupRecord::RingsBeforeAnsweringOffset, 1);
  ASSERT_TRUE(s.Start(L, FOwner, 76, 20000));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_ValidPCPOrUserCode) > 0; }, 15000));
  ASSERT_TRUE(L.Quillon_HangUp(1));
  EXPECT_TRUE(L.Quillon_SetInWaitForCallMode(1, nullptr, nullptr, &s.Account, nullptr, nullptr));
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::WaitingForCall_1));
  const std::vector<std::string> hungUp = s.Modem.Commands();
  EXPECT_NE(std::find(hungUp.begin(), hungUp.end(), "ATH"), hungUp.end());
  EXPECT_FALSE(s.Modem.Online());
  EXPECT_EQ(s.Panel.Terminates, 0);
  EXPECT_FALSE(s.SentFrame(0x70));
  {
    // Well past the hang-up's watchdog of 10 s.
    platform::TTimeScaleGuard fast(50);
    const uint32_t start = platform::GetTickCount();
    PumpUntil([&] { return platform::TicksElapsed(start, 15000); });
  }
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::WaitingForCall_1));
  const size_t before = s.Modem.Commands().size();
  s.Modem.Ring(1);
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::string> c = s.Modem.Commands();
    return c.size() > before && c.back() == "ATA";
  }, 10000));
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// Over a modem the hang-up's last phases run inside the communicator's own
// hang-up, and the modem's escape waits for the line's silence there. The
// panel sends a live event meanwhile (it reaches the host while the hang-up
// waits): the instance lets its communicator go with those bytes, and the
// hang-up still running on it carries on safely (a sanitizer build sees a
// freed communicator used otherwise). The hang-up ends with the instance
// offline, without its communicator, and no terminate frame is sent.
TEST_F(Api, APanelsBytesDuringAModemHangUpLeaveItsCommunicatorWhole) {
  TKlxModemSession s(79);
  ASSERT_TRUE(s.Start(L, FOwner, 79, 20000));
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_ValidPCPOrUserCode) > 0; }, 15000));
  int sent = 0;
  OnPost = [&](const TPost& p) {
    if (p.Msg != WM_PanelHangUpReceived || sent++ > 0) return;
    const sim::Bytes event = s.Panel.LiveEvent(1, 7, 0x5A);
    s.Modem.Send(std::string(event.begin(), event.end()));
  };
  ASSERT_TRUE(L.Quillon_HangUp(1));
  OnPost = nullptr;
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
  TKvTransferRecordInfo info;
  EXPECT_EQ(L.Quillon_TransferRecords(1, &info), -1);
  platform::ProcessMessages();
  EXPECT_EQ(L.Quillon_GetCommunicationStep(1), uint8_t(TCommunicationSteps::OffLine_1));
  EXPECT_EQ(s.Panel.Terminates, 0);
  EXPECT_TRUE(L.Quillon_Destroy(1));
}

// The panel's error answer to the log-on over a modem line is read with the
// line's CRC-8: the host hears the refusal itself, not a missing confirmation.
TEST_F(Api, ModemKlxRefusalsAreReported) {
  struct Case {
    uint8_t Code;
    platform::WPARAM W;
  };
  for (const Case c : {Case{17, 121}, Case{18, 104}}) {
    SCOPED_TRACE(int(c.Code));
    Posts.clear();
    {
      TKlxModemSession s(70);
      {
        std::lock_guard g(s.Panel.Lock);
        s.Panel.LogInRefusal = c.Code;
      }
      ASSERT_TRUE(s.Start(L, FOwner, 70, 20000));
      ASSERT_TRUE(PumpUntil([&] { return Count(WM_Quillon_Msg, c.W) + Count(WM_Quillon_Msg, 118) > 0; }, 15000));
      EXPECT_EQ(Count(WM_Quillon_Msg, c.W), 1);
      EXPECT_EQ(Count(WM_Quillon_Msg, 118), 0);
      EXPECT_EQ(s.Panel.BadChecksums, 0);
      ASSERT_TRUE(PumpUntil([&] { return s.HungUp(); }, 15000));
    }
    ASSERT_TRUE(L.Quillon_Destroy(1));
    platform::ProcessMessages();
  }
}

// Destroying an instance logged on to a module, with no message pumped
// afterwards: the module hears the log-off before the connection goes.
TEST_F(Api, DestroyingAConnectedInstanceLogsOffFirst) {
  TModuleWithPanel m;
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines = m.Lines(FOwner);
  lines.Add("ManualConnectionSequence=True");
  L.Quillon_SetConnectionParams(1, &lines);
  ASSERT_TRUE(L.Quillon_Connect(1));
  const size_t heard = m.Module.Frames().size();
  EXPECT_TRUE(L.Quillon_Destroy(1));
  ASSERT_TRUE(m.Module.WaitFrames(heard + 1, 3000));
  std::vector<uint8_t> after;
  const std::vector<sim::TModuleFrame> frames = m.Module.Frames();
  for (size_t i = heard; i < frames.size(); ++i) after.push_back(frames[i].Command());
  EXPECT_NE(std::find_if(after.begin(), after.end(), [](uint8_t c) { return c == IPC_Release || c == IPC_Disconnect; }),
            after.end());
}

// Destroying an instance that holds the module (acquired at the log-on):
// the module hears the release and, once it has acknowledged it, the
// log-off, both before the connection goes.
TEST_F(Api, DestroyingAConnectedInstanceReleasesThenLogsOff) {
  TModuleWithPanel m;
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines = m.Lines(FOwner);
  lines.Add("ManualConnectionSequence=True");
  L.Quillon_SetConnectionParams(1, &lines);
  ASSERT_TRUE(L.Quillon_Connect(1));
  const size_t heard = m.Module.Frames().size();
  std::vector<uint8_t> before;
  for (const sim::TModuleFrame& f : m.Module.Frames()) before.push_back(f.Command());
  ASSERT_NE(std::find(before.begin(), before.end(), uint8_t(IPC_Acquire)), before.end());
  EXPECT_TRUE(L.Quillon_Destroy(1));
  ASSERT_TRUE(m.Module.WaitFrames(heard + 2, 5000));
  std::vector<uint8_t> after;
  const std::vector<sim::TModuleFrame> frames = m.Module.Frames();
  for (size_t i = heard; i < frames.size(); ++i) after.push_back(frames[i].Command());
  const auto release = std::find(after.begin(), after.end(), uint8_t(IPC_Release));
  ASSERT_NE(release, after.end());
  EXPECT_NE(std::find(release, after.end(), uint8_t(IPC_Disconnect)), after.end());
}

// Modules whose answers to the location probe take several datagrams each
// (32 bytes at a time, the two modules' pieces interleaved): each module is
// one line of the result, its text whole.
TEST_F(Api, BroadcastLocationJoinsEachModulesDatagrams) {
  const uint16_t port = sim::FreeLoopbackPort();
  const std::string a = "NK730 10.0.0.2 serial 30010203 firmware 3.4 hardware 5.6 site North";
  const std::string b = "VRG730 10.0.0.3 serial 30040506 firmware 1.2 hardware 2.0 site South";
  sim::TBroadcastModules modules(port, "corvaneip?", {{"127.0.0.2", a, 32}, {"127.0.0.3", b, 32}});
  ASSERT_TRUE(modules.Running());
  ASSERT_TRUE(L.Quillon_Create(1, nullptr, nullptr, nullptr, 0, nullptr));
  platform::TStringList lines;
  lines.Add("ConnectType=2");
  lines.Add("IPBroadCastAddress=127.0.0.2");
  lines.Add("IPBroadCastPort=" + std::to_string(port));
  lines.Add("IPBroadCastString=corvaneip?");
  lines.Add("ReferenceHandle=" + std::to_string(int64_t(FOwner)));
  L.Quillon_SetConnectionParams(1, &lines);
  L.Quillon_LocateIPModules(1);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_IPModuleLocateCompleted) > 0; }, 10000));
  EXPECT_EQ(Count(WM_IPModuleLocateCompleted, 1), 1);
  platform::TStringList* found = L.Quillon_LocateIPModulesResults(1);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->Strings(0), a);
  EXPECT_EQ(found->Strings(1), b);
  EXPECT_TRUE(L.Quillon_Destroy(1));
}
