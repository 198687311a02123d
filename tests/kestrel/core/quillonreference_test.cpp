// The communication library binding against the fake library's variants
// (copied into a program folder of the test's own as libQuillon.so): the load
// and its settings file, what is handed over, the messages posted from the
// library's worker thread and the events they become, the parameter
// read-back, and the presets.
#include "kestrel/core/quillonreference.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestrel/core/libraryfiles.h"
#include "kestrel/panelmodels/klxpanel.h"
#include "platform/debug.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/sysutils.h"
#include "quillon/core/kv_messages.h"
#include "quillon/core/kv_scrambler.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/core/quillonfixture.h"
#include "tests/kestrel/fakes/fakequillon.h"

namespace {

namespace fs = std::filesystem;
using kestrel::TInvalidLogin;
using kestrel::TPanelStatus;
using kestrel::TQuillonReference;
using kestrel_test::Control;
using kestrel_test::Fake;
using kestrel_test::QuillonBinding;
using kestrel_test::ReadFile;
using kestrel_test::TempFolder;

uint32_t Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::string LoadError(TQuillonReference& ref, const std::string& file) {
  try {
    ref.LoadQuillonLibrary(file);
  } catch (const platform::Exception& e) {
    return e.what();
  }
  return std::string();
}

TEST_F(QuillonBinding, TheLoadCreatesTheSettingsFileOwnerOnlyAndTheInstance) {
  Load();
  const std::string ini = Folder.Str() + "Ini/COM.ini";
  ASSERT_TRUE(platform::FileExists(ini));
  EXPECT_EQ(Mode(ini), 0600u);
  EXPECT_EQ(Ref->BoundCount(), kestrel::kQuillonBoundFunctionCount);
  EXPECT_EQ(Ref->LibraryPath(), Folder.Str() + "libQuillon.so");
  EXPECT_EQ(CallLog(),
            "Quillon_Create(1,null,Modem,null,57600,)\n"
            "Quillon_EnableCommunicationLog(1,0,)\n"
            "Quillon_SetConnectionParams(1)\n");
  // Loaded already: nothing is loaded, read or created again.
  fs::remove(ini);
  EXPECT_TRUE(Ref->Load());
  EXPECT_FALSE(platform::FileExists(ini));
  EXPECT_EQ(CallLog().size(), std::string("Quillon_Create(1,null,Modem,null,57600,)\n"
                                          "Quillon_EnableCommunicationLog(1,0,)\n"
                                          "Quillon_SetConnectionParams(1)\n")
                                  .size());
}

TEST_F(QuillonBinding, AnOlderSettingsFileIsMadeOwnerOnly) {
  WriteSettings("[COM]\nConnectType=1\n");
  fs::permissions(Folder.Path / "Ini" / "COM.ini", fs::perms(0644));
  Load();
  EXPECT_EQ(Mode(Folder.Str() + "Ini/COM.ini"), 0600u);
  EXPECT_EQ(Settings(), "[COM]\nConnectType=1\n");
}

TEST_F(QuillonBinding, AMissingFileIsNamedWithoutItsFolder) {
  Install("FakeQuillon");
  Make();
  EXPECT_EQ(LoadError(*Ref, "Quillon3.dll"), "LoadQuillonLibrary: \"libQuillon3.so\" not found");
  EXPECT_FALSE(Ref->Loaded());
  EXPECT_FALSE(platform::DirectoryExists(Folder.Str() + "Ini"));
}

TEST_F(QuillonBinding, ANumberedCopyIsAnInstanceOfItsOwn) {
  Install("FakeQuillon");
  kestrel::MakeNumberedLibraryCopy(Folder.Str(), kestrel::kQuillonLibraryName, 2);
  Make();
  ASSERT_TRUE(Ref->Load());
  TQuillonReference slot(Folder.Str());
  ASSERT_TRUE(slot.LoadQuillonLibrary("Quillon2.dll"));
  EXPECT_EQ(slot.LibraryPath(), Folder.Str() + "libQuillon2.so");
  EXPECT_EQ(Control<TFakeOstrelCounter>(*Ref, "FakeQuillonCounter")(), 1);
  EXPECT_EQ(Control<TFakeOstrelCounter>(slot, "FakeQuillonCounter")(), 1);
  EXPECT_EQ(Control<TFakeOstrelCounter>(*Ref, "FakeQuillonCounter")(), 2);
}

TEST_F(QuillonBinding, AFileThatCannotBeLoadedGivesFalse) {
  std::ofstream(Folder.Path / "libQuillon.so") << "not a library";
  Make();
  EXPECT_FALSE(Ref->Load());
  EXPECT_FALSE(Ref->Loaded());
  EXPECT_EQ(Ref->BoundCount(), 0);
}

TEST_F(QuillonBinding, MissingFunctionsRaiseOrStayQuiet) {
  Load("FakeQuillonNoHangUp");
  EXPECT_EQ(Ref->BoundCount(), kestrel::kQuillonBoundFunctionCount - 2);
  try {
    Ref->Hangup();
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Hangup: \"libQuillon.so\" not found");
  }
  platform::TMemoryStream stream;
  EXPECT_EQ(Ref->GetTransferedRecords(1, &stream), 0);
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(QuillonBinding, WithoutTheParameterHandOverTheLoadFails) {
  Install("FakeQuillonNoParams");
  Make();
  EXPECT_EQ(LoadError(*Ref, kestrel::kQuillonLibraryName), "LoadQuillonLibrary: QuillonCreate Failed");
  // The library stays loaded; the status went to disconnected before the failure.
  EXPECT_TRUE(Ref->Loaded());
  EXPECT_EQ(Statuses, std::vector<TPanelStatus>{TPanelStatus::ps_Disconnected});
}

TEST_F(QuillonBinding, TheAddressesTravelWithTheParametersAndTheRecordsTyped) {
  Load();
  platform::TStringList list;
  list.SetText(LastParams());
  auto address = [](const void* p) { return std::to_string(int64_t(reinterpret_cast<uintptr_t>(p))); };
  EXPECT_EQ(list.Values("ReferenceHandle"), std::to_string(int64_t(Ref->Handle())));
  EXPECT_EQ(list.Values("ModemSetupPtr"), address(Ref->ModemSetup()));
  EXPECT_EQ(list.Values("AccountRecordPtr"), address(&Ref->AccountRecord()));
  EXPECT_EQ(list.Values("SerialNoContainerPtr"), address(Ref->SerialNoContainer()));
  EXPECT_EQ(list.Values("PravikDateTimePtr"), address(Ref->DateTime()));
  EXPECT_EQ(list.Values("BlockChangeCountersPtr"), address(Ref->BlockChangeCounters()));
  EXPECT_EQ(list.Values("EndUserVersion"), "True");
  ClearLog();
  EXPECT_TRUE(Ref->Dial("123456", "98765"));
  EXPECT_EQ(CallLog(),
            "Quillon_SetConnectionParams(1)\n"
            "Quillon_ConfigureModemAndDial(1,S001/1234/9876,obj,obj,0,000000,obj,0,0)\n");
}

TEST_F(QuillonBinding, TheRecordsArePreset) {
  Install("FakeQuillon");
  Make();
  const quillon::TAccountRecord& a = Ref->AccountRecord();
  EXPECT_EQ(a.Name(), "S001");
  EXPECT_EQ(a.AccountNo(), 1);
  EXPECT_EQ(a.PhoneNumber(), "00001");
  EXPECT_EQ(a.PanelIDText(), "4719");
  EXPECT_EQ(a.PCPasswordText(), "4719");
  EXPECT_EQ(a.ModemSpeedCode(), 10);
  EXPECT_EQ(a.Text717(), "+00:00");
  EXPECT_EQ(a.AnsweringMachineWord(), 89u);
  EXPECT_EQ(Ref->Status(), TPanelStatus::ps_Disconnected);
  EXPECT_EQ(Ref->PanelType(), 4);
  EXPECT_EQ(Ref->PanelModel(), nullptr);
  ASSERT_TRUE(Ref->Load());
  const quillon::TModemSetupRecord modem(const_cast<uint8_t*>(Ref->ModemSetup()));
  EXPECT_EQ(modem.ModemName(), "Modem");
  EXPECT_EQ(modem.AnswerText(quillon::TModemSetupRecord::aNoAnswer), "NO ANSWER");
  EXPECT_EQ(modem.InitString(0), "&F0 &H0 &I0 &K0 &N1");
  EXPECT_EQ(modem.InitString(4), "&C0 &D2");
}

TEST_F(QuillonBinding, ThePresetsAreSettings) {
  Install("FakeQuillon");
  kestrel::TQuillonPresets presets;
  presets.DialUserCode = "135790";
  presets.PanelID = "1111";
  presets.PCPassword = "2222";
  Make(presets);
  EXPECT_EQ(Ref->AccountRecord().PanelIDText(), "1111");
  EXPECT_EQ(Ref->AccountRecord().PCPasswordText(), "2222");
  ASSERT_TRUE(Ref->Load());
  ClearLog();
  Ref->ConfigureModemAndDial("7", "8", true, true);
  EXPECT_EQ(CallLog(), "Quillon_ConfigureModemAndDial(1,S001/7/8,obj,obj,0,135790,obj,1,1)\n");
}

TEST_F(QuillonBinding, ValidCodeMessagesCreateTheModelOfTheProductCode) {
  Load();
  struct Case {
    platform::WPARAM Code;
    uint8_t Type;
    const char* Model;
  };
  auto kind = [](kestrel::THalvardPanel_Ts* m) -> std::string {
    if (!m) return "none";
    if (dynamic_cast<kestrel::THalvardPanel_KLX538*>(m)) return "KLX538";
    if (dynamic_cast<kestrel::THalvardPanel_KLX72*>(m)) return "KLX72";
    if (dynamic_cast<kestrel::THalvardPanel_KLX*>(m)) return "KLX";
    return "Ts";
  };
  const std::vector<Case> cases = {{41, 41, "KLX538"}, {0, 0, "KLX"},    {3, 3, "KLX72"}, {2, 2, "Ts"},
                                   {5, 5, "KLX538"},   {7, 7, "KLX538"}, {4, 4, "KLX"},   {0x129, 0x29, "KLX538"},
                                   {9, 9, "KLX"}};
  std::vector<std::pair<int32_t, uint8_t>> valid;
  Ref->OnValidUserCode = [&](TQuillonReference* sender, int32_t user, uint8_t product) {
    EXPECT_EQ(sender, Ref.get());
    valid.emplace_back(user, product);
  };
  for (const Case& c : cases) {
    valid.clear();
    Statuses.clear();
    Ref->FileImage()[10] = 0x55;
    Post({{quillon::WM_ValidPCPOrUserCode, c.Code, 12, 1}});
    EXPECT_EQ(kind(Ref->PanelModel()), c.Model) << c.Code;
    EXPECT_EQ(Ref->PanelType(), c.Type);
    EXPECT_EQ(valid, (std::vector<std::pair<int32_t, uint8_t>>{{12, c.Type}}));
    EXPECT_EQ(Statuses, std::vector<TPanelStatus>{TPanelStatus::ps_Connecting});
    EXPECT_EQ(Ref->FileImage()[10], 0) << "the images start empty";
    ASSERT_NE(Ref->PanelModel(), nullptr);
    EXPECT_EQ(Ref->PanelModel()->Eeprom(), Ref->Eeprom());
  }
}

TEST_F(QuillonBinding, ADialScriptLogsOn) {
  Load();
  const TFakeNotification script[] = {{quillon::WM_ConnectionStatus, 4, 0, 1},
                                      {quillon::WM_ValidPCPOrUserCode, 41, 3, 1}};
  Control<TFakeQuillonScript>(*Ref, "FakeQuillonScript")("Quillon_ConfigureModemAndDial", script, 2);
  std::vector<kestrel::TConnectionStateValues> steps;
  Ref->OnConnectionStatus = [&](TQuillonReference*, kestrel::TConnectionStateValues v) { steps.push_back(v); };
  int32_t user = -1;
  Ref->OnValidUserCode = [&](TQuillonReference*, int32_t u, uint8_t) { user = u; };
  ASSERT_TRUE(Ref->Dial("1234", "5678"));
  Deliver();
  EXPECT_EQ(steps, std::vector<kestrel::TConnectionStateValues>{kestrel::TConnectionStateValues::csCONNECT_LOGON_PANEL});
  EXPECT_EQ(user, 3);
  EXPECT_EQ(Ref->Status(), TPanelStatus::ps_Connecting);
}

TEST_F(QuillonBinding, LibraryMessagesBecomeRefusedLogOns) {
  Load();
  std::vector<TInvalidLogin> refused;
  Ref->OnInvalidUserCode = [&](TQuillonReference*, TInvalidLogin t) { refused.push_back(t); };
  Post({{quillon::WM_Quillon_Msg, 104, 0, 1},
        {quillon::WM_Quillon_Msg, 106, 0, 1},
        {quillon::WM_Quillon_Msg, 103, 0, 1},
        {quillon::WM_Quillon_Msg, 105, 0, 1},
        {quillon::WM_Quillon_Msg, 101, 0, 1},
        {quillon::WM_Quillon_Msg, 118, 0, 1},
        {quillon::WM_Quillon_Msg, 121, 0, 1},
        {quillon::WM_InvalidUserCode, 2, 0, 1}});
  EXPECT_EQ(refused, (std::vector<TInvalidLogin>{TInvalidLogin::il_InvalidPCPwd, TInvalidLogin::il_VersionNotSupported,
                                                 TInvalidLogin::il_InvalidPanelID,
                                                 TInvalidLogin::il_NotConfirmationReceived,
                                                 TInvalidLogin::il_PCSoftAlreadyConnected,
                                                 TInvalidLogin::il_InvalidUsercode}));
}

TEST_F(QuillonBinding, UnderSerialAutoDetectionTheHangUpReportsTheLastConnectorProblem) {
  WriteSettings("[COM]\nConnectType=1\nSerialAutoDetect=1\n");
  Load();
  ASSERT_TRUE(Ref->KvConnectParams().SerialAutoDetect);
  std::vector<platform::WPARAM> problems;
  int hangUps = 0;
  Ref->OnSerialConnectorProblem = [&](TQuillonReference*, platform::TMessage& m) {
    EXPECT_EQ(m.Msg, quillon::WM_SerialConnectorProblem);
    problems.push_back(m.WParam);
  };
  Ref->OnPanelHangUpCompleted = [&](TQuillonReference*, platform::TMessage&) { ++hangUps; };
  Post({{quillon::WM_SerialConnectorProblem, 16, 0, 1}, {quillon::WM_SerialConnectorProblem, 17, 0, 1}});
  EXPECT_TRUE(problems.empty());
  Post({{quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_EQ(problems, std::vector<platform::WPARAM>{17});
  EXPECT_EQ(hangUps, 0);
  EXPECT_TRUE(Statuses.empty());
  EXPECT_EQ(Ref->Status(), TPanelStatus::ps_Disconnected);
  // Nothing held any more: the next hang-up is one.
  Post({{quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_EQ(problems.size(), 1u);
  EXPECT_EQ(hangUps, 1);
  EXPECT_EQ(Statuses, std::vector<TPanelStatus>{TPanelStatus::ps_Disconnected});
}

TEST_F(QuillonBinding, WithoutAutoDetectionAConnectorProblemIsReportedAtOnce) {
  Load();
  std::vector<platform::WPARAM> problems;
  Ref->OnSerialConnectorProblem = [&](TQuillonReference*, platform::TMessage& m) { problems.push_back(m.WParam); };
  int hangUps = 0;
  Ref->OnPanelHangUpCompleted = [&](TQuillonReference*, platform::TMessage&) { ++hangUps; };
  Post({{quillon::WM_SerialConnectorProblem, 32, 0, 1}, {quillon::WM_HangUp, 0, 0, 1}});
  EXPECT_EQ(problems, std::vector<platform::WPARAM>{32});
  EXPECT_EQ(hangUps, 1);
}

TEST_F(QuillonBinding, MessagesBecomeTheirEvents) {
  Load();
  using Member = kestrel::TQuillonMessageNotify TQuillonReference::*;
  struct Case {
    platform::UINT Msg;
    Member Event;
  };
  const std::vector<Case> cases = {
      {quillon::WM_HalvardFinishedUploadSerialNo, &TQuillonReference::OnUpdateSerialNo},
      {quillon::WM_EventsUploadFinished, &TQuillonReference::OnEventsUploadFinished},
      {quillon::WM_PanelIncomingByteSignal, &TQuillonReference::OnIncomingByteSignal},
      {quillon::WM_PanelOutcomingByteSignal, &TQuillonReference::OnOutcomingByteSignal},
      {quillon::WM_UploadDownloadFinished, &TQuillonReference::OnUploadDownloadFinished},
      {quillon::WM_MonitoringString, &TQuillonReference::OnMonitoringString},
      {quillon::WM_EndUserOperationCompleted, &TQuillonReference::OnEndUserOperationCompleted},
      {quillon::WM_BusEventReceived, &TQuillonReference::OnBusEventReceived},
      {quillon::WM_BlockChangeCounter, &TQuillonReference::OnBlockChangeCounter},
      {quillon::WM_EventsUploadForm, &TQuillonReference::OnEventsUploadForm},
      {quillon::WM_UpdateEventsUploadForm, &TQuillonReference::OnUpdateEventsUploadForm},
      {quillon::WM_EventsCloseForm, &TQuillonReference::OnEventsCloseForm},
      {quillon::WM_EUGetOperationsStatus, &TQuillonReference::OnGetOperationsStatus},
      {quillon::WM_CanProgramModuleFlash, &TQuillonReference::OnCanProgramModuleFlash},
      {quillon::WM_ConnectionChangeCounter, &TQuillonReference::OnGetBlockCounters},
      {quillon::WM_IPModuleLocateDNSCompleted, &TQuillonReference::OnIPModuleLocateDNSCompleted},
      {quillon::WM_IPModuleLocateCompleted, &TQuillonReference::OnIPModuleLocateCompleted},
      {quillon::WM_PrivateIPAddressLookupCompleted, &TQuillonReference::OnLookupIPAddressCompleted},
      {quillon::WM_IPCallBackWaiting, &TQuillonReference::OnLookupIPCallBackWaiting},
      {quillon::WM_IPCallBackAccepted, &TQuillonReference::OnLookupIPCallBackCompleted},
      {quillon::WM_IPModuleDisconnected, &TQuillonReference::OnIPCDisconnect},
      {quillon::WM_NotRespondingTimeOut, &TQuillonReference::OnNotRespondingTimeOut},
      {quillon::WM_HangUp, &TQuillonReference::OnPanelHangUpCompleted},
  };
  std::vector<platform::UINT> seen;
  for (const Case& c : cases) {
    (Ref.get()->*c.Event) = [&, c](TQuillonReference* sender, platform::TMessage& m) {
      EXPECT_EQ(sender, Ref.get());
      EXPECT_EQ(m.WParam, 5u);
      EXPECT_EQ(m.LParam, 6);
      seen.push_back(m.Msg);
    };
  }
  std::vector<TFakeNotification> posts;
  std::vector<platform::UINT> expected;
  for (const Case& c : cases) {
    posts.push_back({c.Msg, 5, 6, 1});
    expected.push_back(c.Msg);
  }
  Post(posts);
  EXPECT_EQ(seen, expected);
  // Both the time-out and the hang-up leave the panel disconnected.
  EXPECT_EQ(Statuses, (std::vector<TPanelStatus>{TPanelStatus::ps_Disconnected, TPanelStatus::ps_Disconnected}));
  // Without handlers nothing happens.
  for (const Case& c : cases) (Ref.get()->*c.Event) = nullptr;
  Post(posts);
  EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(QuillonBinding, MessagesWithTheirOwnParameters) {
  Load();
  std::vector<std::string> seen;
  Ref->OnIPModuleWebPageRequest = [&](TQuillonReference*, int32_t code) { seen.push_back("page " + std::to_string(code)); };
  Ref->OnMonitoringStringEx = [&](TQuillonReference*, int32_t i) { seen.push_back("index " + std::to_string(i)); };
  Ref->OnConnectionStatus = [&](TQuillonReference*, kestrel::TConnectionStateValues v) {
    seen.push_back("step " + std::to_string(int(v)));
  };
  Ref->OnTransferRecordsCompleted = [&](TQuillonReference*, int32_t task, bool ok) {
    seen.push_back("task " + std::to_string(task) + (ok ? " ok" : " failed"));
  };
  Ref->OnIPModuleAlreadyConnected = [&](TQuillonReference*, const std::string& label) { seen.push_back(label); };
  static const char kLabel[] = "Front desk";
  Post({{quillon::WM_IPModuleWebPageRequest, 3, 0, 1},
        {quillon::WM_MonitoringStringEx, 9, 0, 1},
        {quillon::WM_ConnectionStatus, 0x105, 0, 1},
        {quillon::WM_TransferRecordsCompleted, 1000, 1, 1},
        {quillon::WM_TransferRecordsCompleted, 1001, 0x100, 1},
        {quillon::WM_IPModuleAlreadyConnected, platform::WPARAM(reinterpret_cast<uintptr_t>(kLabel)), 0, 1},
        {quillon::WM_IPModuleAlreadyConnected, 0, 0, 1}});
  EXPECT_EQ(seen, (std::vector<std::string>{"page 3", "index 9", "step 5", "task 1000 ok", "task 1001 failed",
                                            "Front desk", ""}));
}

TEST_F(QuillonBinding, APanelDetectedChecksItsSerialNumber) {
  Load();
  std::vector<std::pair<std::string, uint8_t>> wrong;
  Ref->OnWrongPanelSN = [&](TQuillonReference*, const std::string& sn, uint8_t product) { wrong.emplace_back(sn, product); };
  SetText("SerialNo", "0A1B2C3D");
  Post({{quillon::WM_PanelDetected, 0x203, 5, 1}});
  EXPECT_EQ(wrong, (std::vector<std::pair<std::string, uint8_t>>{{"0A1B2C3D", 3}}));
  EXPECT_EQ(Ref->PanelModel(), nullptr);
  Ref->ExpectedSerialNo = "0A1B2C3D";
  Post({{quillon::WM_PanelDetected, 0x203, 0x103, 1}});
  EXPECT_EQ(wrong.size(), 1u);
  EXPECT_NE(dynamic_cast<kestrel::THalvardPanel_KLX72*>(Ref->PanelModel()), nullptr);
  EXPECT_NE(CallLog().find("Quillon_GetPanelSerialNo(1,255)"), std::string::npos);
}

class ReadBack : public QuillonBinding {
 protected:
  void SetUp() override {
    QuillonBinding::SetUp();
    WriteSettings("[COM]\nConnectType=1\n");
    Load();
    Ref->OnUpdateSerialNo = [this](TQuillonReference*, platform::TMessage&) { ++Uploads; };
    Before = Settings();
  }
  int Uploads = 0;
  std::string Before;
};

TEST_F(ReadBack, TheFileIsWrittenOnlyAfterAChangeAndTheUpload) {
  SetText("ReadBack", "IPAddress=10.1.2.3\nIPPassword=ipSecret7\nDNSUserName=dnsUser7\nDNSPassword=dnsSecret7");
  Post({{quillon::WM_ConnectionParamsChanged, 1, 0, 1}});
  EXPECT_TRUE(Ref->ParamsChanged());
  EXPECT_EQ(Settings(), Before);
  Post({{quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  EXPECT_FALSE(Ref->ParamsChanged());
  EXPECT_EQ(Uploads, 1);
  EXPECT_EQ(Ref->KvConnectParams().IPAddress, "10.1.2.3");
  const std::string file = Settings();
  EXPECT_NE(file.find("IPAddress=10.1.2.3"), std::string::npos) << file;
  // The file format stays: the IP password scrambled, the DNS values as they are.
  EXPECT_NE(file.find("IPPassword=" + quillon::ScramblePassword("ipSecret7")), std::string::npos) << file;
  EXPECT_EQ(file.find("ipSecret7"), std::string::npos);
  EXPECT_NE(file.find("DNSPassword=dnsSecret7"), std::string::npos);
  // No address and no window handle is ever kept.
  EXPECT_EQ(file.find("Ptr"), std::string::npos) << file;
  EXPECT_EQ(file.find("ReferenceHandle"), std::string::npos) << file;
  EXPECT_EQ(Mode(Folder.Str() + "Ini/COM.ini"), 0600u);
  platform::TMemIniFile ini(Folder.Str() + "Ini/COM.ini");
  EXPECT_EQ(ini.ReadString("Serial", "PanelNbRetries", "-"), "3");
  // The flag is spent: the next upload reads nothing back.
  SetText("ReadBack", "IPAddress=10.9.9.9");
  Post({{quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  EXPECT_EQ(Uploads, 2);
  EXPECT_EQ(Settings(), file);
}

TEST_F(ReadBack, AnUploadWithoutAChangeWritesNothing) {
  SetText("ReadBack", "IPAddress=10.1.2.3");
  Post({{quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  EXPECT_EQ(Uploads, 1);
  EXPECT_EQ(Settings(), Before);
  EXPECT_EQ(CallLog().find("Quillon_GetConnectionParams"), std::string::npos);
}

TEST_F(ReadBack, AnEmptyListChangesNothing) {
  SetText("ReadBack", "-");
  Ref->KvConnectParams().IPAddress = "192.168.0.9";
  Post({{quillon::WM_ConnectionParamsChanged, 1, 0, 1}, {quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  EXPECT_NE(CallLog().find("Quillon_GetConnectionParams(1)"), std::string::npos);
  EXPECT_EQ(Ref->KvConnectParams().IPAddress, "192.168.0.9");
  EXPECT_EQ(Settings(), Before);
  EXPECT_FALSE(Ref->ParamsChanged());
}

TEST_F(ReadBack, AListWithOtherAddressesIsRefused) {
  const std::string address = Ref->KvConnectParams().IPAddress;
  ASSERT_NE(address, "6.6.6.6");
  for (const char* key : {"ModemSetupPtr", "AccountRecordPtr", "SerialNoContainerPtr", "PravikDateTimePtr",
                          "BlockChangeCountersPtr", "ReferenceHandle"}) {
    SetText("ReadBack", std::string("IPAddress=6.6.6.6\n") + key + "=4096");
    Post({{quillon::WM_ConnectionParamsChanged, 1, 0, 1}, {quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
    EXPECT_EQ(Ref->KvConnectParams().IPAddress, address) << key;
    EXPECT_EQ(Settings(), Before) << key;
  }
  // A number that is no number is refused too.
  SetText("ReadBack", "IPAddress=6.6.6.6\nModemSetupPtr=x");
  Post({{quillon::WM_ConnectionParamsChanged, 1, 0, 1}, {quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  EXPECT_EQ(Ref->KvConnectParams().IPAddress, address);
  EXPECT_EQ(Settings(), Before);
  EXPECT_EQ(Uploads, 7);
}

TEST_F(QuillonBinding, TheSettingsFileGivesNoAddresses) {
  WriteSettings(
      "[COM]\nConnectType=2\nIPAddress=10.0.0.5\nIPPassword=" + quillon::ScramblePassword("pw") +
      "\nModemSetupPtr=777\nReferenceHandle=5\nAccountRecordPtr=9\n[Socket]\nPanelNbRetries=9\n");
  Load();
  const quillon::TKvConnectParams& p = Ref->KvConnectParams();
  EXPECT_EQ(p.ConnectType, quillon::TKvConnectType::ctSocket);
  EXPECT_EQ(p.IPAddress, "10.0.0.5");
  EXPECT_EQ(p.IPPassword, "pw");
  EXPECT_EQ(p.PanelNbRetries, 9);
  platform::TStringList list;
  list.SetText(LastParams());
  EXPECT_EQ(list.Values("ModemSetupPtr"), std::to_string(int64_t(reinterpret_cast<uintptr_t>(Ref->ModemSetup()))));
  EXPECT_EQ(list.Values("ReferenceHandle"), std::to_string(int64_t(Ref->Handle())));
  EXPECT_EQ(list.Values("AccountRecordPtr"),
            std::to_string(int64_t(reinterpret_cast<uintptr_t>(&Ref->AccountRecord()))));
}

TEST_F(QuillonBinding, AMissingTypeSectionTakesTheTypesDefaultsAndTheComKeys) {
  WriteSettings("[COM]\nConnectType=2\nPanelNbRetries=8\n");
  Load();
  const quillon::TKvConnectParams& p = Ref->KvConnectParams();
  EXPECT_EQ(p.PanelNbRetries, 8);
  EXPECT_EQ(p.ModulesNbRetries, 5);
  EXPECT_EQ(p.KeepAliveDelay, 20000);
  EXPECT_EQ(p.ChangeBlockCounterDelay, 100);
  // KeepAliveType is read from "COM" with the default 1.
  EXPECT_EQ(p.KeepAliveType, quillon::TKvKeepAliveType::kaThread);
}

TEST_F(QuillonBinding, AnInstanceTheLibraryRefusesRaises) {
  Load();
  Control<TFakeQuillonSetResult>(*Ref, "FakeQuillonSetResult")("Quillon_Create", 0);
  try {
    Ref->QuillonCreate("second");
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "QuillonCreate: \"libQuillon.so\" not found");
  }
}

TEST_F(QuillonBinding, WithoutTheSettingsFileTheLogIsLeftAlone) {
  Load();
  fs::remove(Folder.Path / "Ini" / "COM.ini");
  ClearLog();
  Ref->EnableCommunicationLog();
  EXPECT_EQ(CallLog(), "");
}

TEST_F(QuillonBinding, ABadNumberInTheSettingsFileIsAClearError) {
  WriteSettings("[COM]\nConnectType=1\nSerialPort=abc\n");
  Install("FakeQuillon");
  Make();
  EXPECT_EQ(LoadError(*Ref, kestrel::kQuillonLibraryName), "'abc' is not a valid integer value");
  EXPECT_EQ(Settings(), "[COM]\nConnectType=1\nSerialPort=abc\n");
}

TEST_F(QuillonBinding, TheLogSectionIsPassedOn) {
  WriteSettings("[LOG]\nEnabled=1\nLinesInFile=500\nMaxFiles=3\n");
  Load();
  EXPECT_NE(CallLog().find("Quillon_EnableCommunicationLog(1,1,Enabled=1;LinesInFile=500;MaxFiles=3)\n"),
            std::string::npos)
      << CallLog();
  ClearLog();
  Ref->EnableCommunicationLog();
  EXPECT_EQ(CallLog(), "Quillon_EnableCommunicationLog(1,1,Enabled=1;LinesInFile=500;MaxFiles=3)\n");
}

TEST_F(QuillonBinding, CredentialsNeverReachTheDebugOutput) {
  std::string debug;
  auto previous = platform::SetDebugSink([&](std::string_view line) {
    debug += line;
    debug += '\n';
  });
  WriteSettings("[COM]\nConnectType=1\nDNSUserName=dnsUser42\nDNSPassword=dnsPass42\nIPPassword=" +
                quillon::ScramblePassword("ipPass42") + "\n");
  Load();
  Ref->SetConnectionParams("userPass42");
  SetText("ReadBack", "IPAddress=1.2.3.4");
  Post({{quillon::WM_ConnectionParamsChanged, 1, 0, 1}, {quillon::WM_HalvardFinishedUploadSerialNo, 0, 0, 1}});
  platform::SetDebugSink(previous);
  EXPECT_NE(debug.find("SetConnectionParams"), std::string::npos);
  EXPECT_NE(debug.find("GetConnectionParams"), std::string::npos);
  for (const char* secret : {"dnsUser42", "dnsPass42", "ipPass42", "userPass42"})
    EXPECT_EQ(debug.find(secret), std::string::npos) << secret;
  // The library still gets them.
  EXPECT_NE(LastParams().find("DNSPassword=dnsPass42"), std::string::npos);
  EXPECT_NE(LastParams().find("UserPassword=userPass42"), std::string::npos);
}

TEST(QuillonRedaction, CredentialValuesAreMasked) {
  platform::TStringList lines;
  lines.SetText("IPPassword=a\nDNSPassword=b\nDNSUserName=c\nUserPassword=d\nIPAddress=e\nSomePassword=f\nDNSServer=g\n"
                "IPPassword=\n");
  EXPECT_EQ(kestrel::RedactedParamText(lines),
            "IPPassword=****\nDNSPassword=****\nDNSUserName=****\nUserPassword=****\nIPAddress=e\n"
            "SomePassword=****\nDNSServer=g\nIPPassword=\n");
}

TEST_F(QuillonBinding, PassThroughLogOnAndCallBack) {
  WriteSettings("[COM]\nConnectType=2\nIPCallBack=1\n");
  Load();
  ClearLog();
  EXPECT_EQ(Ref->EXPanelLogon("123456", "abcdef", true, true), 0);
  EXPECT_EQ(CallLog(),
            "Quillon_SetConnectionParams(1)\nQuillon_SetConnectionParams(1)\nQuillon_EXChannelOpen(1)\n"
            "Quillon_EXPanelLogon(1,1234,abcd)\n");
  EXPECT_EQ(Ref->AccountRecord().PanelIDText(), "1234");
  Control<TFakeQuillonSetResult>(*Ref, "FakeQuillonSetResult")("Quillon_EXPanelLogon", 5);
  ClearLog();
  EXPECT_EQ(Ref->EXPanelLogon("1", "2", false, false), 5);
  EXPECT_EQ(CallLog(), "Quillon_EXPanelLogon(1,1,2)\n");
  ClearLog();
  Ref->EnableIPCallBack();
  EXPECT_EQ(CallLog(), "Quillon_SetConnectionParams(1)\nQuillon_EXEnableIPCallback(1,1)\n");
  Ref->KvConnectParams().ConnectType = quillon::TKvConnectType::ctSerial;
  ClearLog();
  Ref->EnableIPCallBack();
  EXPECT_EQ(CallLog(), "");
}

TEST_F(QuillonBinding, AddressesAndRecords) {
  Load();
  SetText("PrivateIPAddress", "203.0.113.77");
  Control<TFakeQuillonSetResult>(*Ref, "FakeQuillonSetResult")("Quillon_GetPrivateIPAddress", 8080);
  int32_t port = 0;
  EXPECT_EQ(Ref->GetPrivateIPAddress(6, port), "203.0.");
  EXPECT_EQ(port, 8080);
  quillon::TKvTransferRecordInfo info;
  info.TaskID = 1000;
  Control<TFakeQuillonSetResult>(*Ref, "FakeQuillonSetResult")("Quillon_TransferRecords", 1000);
  EXPECT_EQ(Ref->TransferRecords(info), 1000);
  ClearLog();
  Ref->LocatePrivateIPAddressFromDNS("echo.example", "/echoip.aspx", 80);
  EXPECT_EQ(CallLog(), "Quillon_LocatePrivateIPAddressFromDNS(1,echo.example,/echoip.aspx,80)\n");
}

TEST_F(QuillonBinding, UnloadDestroysTheInstanceAndFreesTheLibrary) {
  Load();
  EXPECT_EQ(Control<TFakeOstrelCounter>(*Ref, "FakeQuillonCounter")(), 1);
  Ref->UnloadQuillonLibrary();
  EXPECT_FALSE(Ref->Loaded());
  EXPECT_EQ(Ref->BoundCount(), 0);
  // Loaded again, the library starts from fresh globals.
  ASSERT_TRUE(Ref->Load());
  EXPECT_EQ(Control<TFakeOstrelCounter>(*Ref, "FakeQuillonCounter")(), 1);
  EXPECT_EQ(CallLog().rfind("Quillon_Create", 0), 0u);
}

}  // namespace
