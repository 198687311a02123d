// The call-back, location, COM-port and recorder dialogs on their forms, and
// the main window's parts that drive them over the fake libraries: the
// public address asked over HTTPS and confirmed, the "Direct" call-back,
// the connector problems, the sound recorder started and waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "formhelpers.h"
#include "grab.h"
#include "kestrel/core/callback.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/windows/addproductform.h"
#include "kestrel/windows/callbackforms.h"
#include "kestrel/windows/mainform.h"
#include "platform/debug.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "sim/netserver.h"
#include "sim/peers.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakequillon.h"

namespace {

using namespace platform::gui;
using namespace kestrel;
using kestrel_test::TempFolder;

using kestreltest::Owned;
using kestreltest::PumpUntil;

std::string Reply(const std::string& type, const std::string& ip, const std::string& port, const std::string& site,
                  const std::string& mac) {
  return "corvaneip!ip=" + ip + "&type=" + type + "&portne=" + port + "&sitename=" + site + "&mac=" + mac + "&";
}

// ---- the dialogs ----

TEST(LocateDialog, ListsOneRowOfThreeCountsAndSortsByPortBothWays) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Owned<TfrmLocateIPModules> form;
  int refreshes = 0;
  std::string chosen;
  form->OnRefresh = [&](const std::string& text) {
    EXPECT_EQ(text, "");
    ++refreshes;
  };
  form->OnModuleChosen = [&](const std::string& text) { chosen = text; };
  form->Show();
  EXPECT_EQ(refreshes, 1) << "the search starts on show";
  EXPECT_EQ(form->StatusLabel()->Caption(), "Detecting...");
  EXPECT_FALSE(form->RefreshButton()->Enabled());
  EXPECT_FALSE(form->CountLabel()->Visible());

  form->IPModuleLocateCompleted("corvaneip?" + Reply("NF34", "10.0.0.2", "1", "A", "01") +
                                Reply("NK730", "10.0.0.9", "10001", "Shop", "00 1A 2B") +
                                Reply("NF53", "10.0.0.4", "3", "C", "03"));
  ASSERT_EQ(form->List()->Items().Count(), 1);
  EXPECT_EQ(form->List()->Items()[0]->Caption(), "Shop");
  EXPECT_EQ(form->List()->Items()[0]->SubItems(), (std::vector<std::string>{"10.0.0.9", "10001", "00:1A:2B"}));
  EXPECT_EQ(form->StatusLabel()->Caption(), "Select");
  EXPECT_EQ(form->CountLabel()->Caption(), "Detected: 1 modules");
  EXPECT_TRUE(form->CountLabel()->Visible());
  EXPECT_TRUE(form->RefreshButton()->Enabled());
  EXPECT_TRUE(form->List()->Items()[0]->Selected());

  form->IPModuleLocateCompleted(Reply("NK730", "10.0.0.5", "20", "b", "") + Reply("NK730", "10.0.0.6", "10", "a", "") +
                                Reply("NK730", "10.0.0.7", "30", "c", ""));
  auto ports = [&] {
    std::string p;
    for (int32_t i = 0; i < form->List()->Items().Count(); ++i) p += form->List()->Items()[i]->SubItems()[1] + ";";
    return p;
  };
  form->ColumnClick(2);
  EXPECT_EQ(ports(), "10;20;30;");
  form->ColumnClick(2);
  EXPECT_EQ(ports(), "30;20;10;");
  kestreltest::ExpectLooksAsBefore(*form.Form, "locate_modules");

  form->List()->SetSelected(form->List()->Items()[1]);
  form->OkClick();
  EXPECT_EQ(chosen, "10.0.0.5:20");
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST(LocateDialog, OkWithoutASelectionAsksAndAnEmptyListClosesWithoutAChoice) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Owned<TfrmLocateIPModules> form;
  int chosen = 0;
  form->OnModuleChosen = [&](const std::string&) { ++chosen; };
  form->Show();
  form->IPModuleLocateCompleted(Reply("NK730", "10.0.0.5", "20", "b", ""));
  form->List()->SetSelected(nullptr);
  form->OkClick();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "You must select a module to connect to.    ");
  EXPECT_TRUE(form->Visible()) << "the dialog stays";
  form->Search();  // "&Refresh" empties the list; nothing is found
  form->IPModuleLocateCompleted("");
  EXPECT_EQ(form->StatusLabel()->Caption(), "Not detected");
  EXPECT_EQ(form->CountLabel()->Caption(), "Detected: 0 modules");
  form->OkClick();
  EXPECT_EQ(chosen, 0);
  EXPECT_FALSE(form->Visible());
}

TEST(CallBackDialog, ShowsTheWholeSMSAndItsTimeWraps) {
  Owned<TLocalIPForm> form;
  form->SetAddress("1.2.3.4");
  form->SetPort(10000);
  form->SetSMSText("pw");
  EXPECT_EQ(form->SMSText(), "Ppw.A1.2.3.4.P10000");
  EXPECT_EQ(form->SMSField()->Text(), "Ppw.A1.2.3.4.P10000");
  form->WaitingMode = true;
  form->Show();
  EXPECT_TRUE(form->Timer()->Enabled());
  EXPECT_EQ(form->Timer()->Interval(), 1000u);
  // The ticks below are the test's own.
  form->Timer()->SetEnabled(false);
  EXPECT_TRUE(form->CancelButton()->Visible());
  EXPECT_EQ(form->CancelButton()->Left(), 336);
  EXPECT_FALSE(form->OkButton()->Visible());
  EXPECT_EQ(form->ElapsedLabel()->Caption(), "Elapsed time : 00:00");
  form->SetMessage(kWaitingForCallBackText);
  kestreltest::ExpectLooksAsBefore(*form.Form, "waiting_for_callback");
  for (int i = 0; i < 75; ++i) form->TimerTick();
  EXPECT_EQ(form->ElapsedLabel()->Caption(), "Elapsed time : 01:15");
  for (int i = 75; i < 3600; ++i) form->TimerTick();
  EXPECT_EQ(form->ElapsedLabel()->Caption(), "Elapsed time : 00:00");
  form->Timer()->SetEnabled(true);
  form->Close();
  EXPECT_FALSE(form->Timer()->Enabled()) << "the close stops the timer";
}

TEST(CallBackDialog, DirectHidesTheSMSAndCancelTellsTheOwner) {
  Owned<TLocalIPForm> form;
  kestreltest::TCancelCounter owner;
  form->WaitingMode = true;
  form->SetHideSMS(true);
  form->NotifyWindow = owner.Window;
  form->Show();
  EXPECT_FALSE(form->SMSField()->Visible());
  EXPECT_FALSE(form->SendLabel()->Visible());
  EXPECT_FALSE(form->CaseLabel()->Visible());
  form->CancelClick();
  EXPECT_FALSE(form->Visible());
  ASSERT_TRUE(PumpUntil([&] { return owner.Count == 1; }));
  EXPECT_EQ(owner.WParam, 0u);
}

TEST(CallBackDialog, WithoutTheWaitOnlyOkAndTheInstructionShow) {
  Owned<TLocalIPForm> form;
  form->Show();
  EXPECT_TRUE(form->OkButton()->Visible());
  EXPECT_EQ(form->OkButton()->Left(), 336);
  EXPECT_FALSE(form->CancelButton()->Visible());
  EXPECT_EQ(form->MessageLabel()->Caption(), "Then wait for module to send its SMS message.");
  EXPECT_FALSE(form->Timer()->Enabled());
}

TEST(ComPortDialog, ProgressAndCancelTellTheOwnerToStopOpening) {
  Owned<TOpenComPortForm> form;
  kestreltest::TCancelCounter owner;
  form->NotifyWindow = owner.Window;
  form->Show();
  form->SetProgress(3, 10);
  EXPECT_EQ(form->Progress()->Position(), 3);
  kestreltest::ExpectLooksAsBefore(*form.Form, "com_port");
  form->CancelClick();
  ASSERT_TRUE(PumpUntil([&] { return owner.Count == 1; }));
  EXPECT_EQ(owner.WParam, 1u);
}

TEST(RecorderWait, ClosesOnlyWhenTheRecorderHasEnded) {
  Owned<TRecorderWaitForm> form;
  form->Show();
  kestreltest::ExpectLooksAsBefore(*form.Form, "recorder_wait");
  form->Close();
  EXPECT_TRUE(form->Visible()) << "the user cannot end the wait";
  platform::PostMessage(form->Handle(), TRecorderWaitForm::WM_RECORDER_ENDED, 3, 0);
  ASSERT_TRUE(PumpUntil([&] { return !form->Visible(); }));
  EXPECT_EQ(form->ExitCode(), 3);
}

// ---- the main window over the fake libraries ----

std::string Fake(const std::string& variant) { return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so"; }

class MainCallBack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(Fake("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    ASSERT_TRUE(Dialogs.Boxes.empty());
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
  std::string OstrelCalls() {
    auto log = platform::GetProc<TFakeOstrelCallLog>(Form->UpdateManager()->Handle(), "FakeOstrelCallLog");
    std::string text(size_t(log(nullptr, 0)), '\0');
    log(text.data(), int32_t(text.size()));
    return text;
  }
  std::string QuillonCalls() {
    auto log = platform::GetProc<TFakeQuillonCallLog>(Form->Quillon()->Module(), "FakeQuillonCallLog");
    std::string text(size_t(log(nullptr, 0)), '\0');
    log(text.data(), int32_t(text.size()));
    return text;
  }

  TempFolder Folder;
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
};

TEST_F(MainCallBack, DirectAsksThePublicAddressOverHttpsConfirmsItAndSetsUpTheListenerWithType8ThenType4) {
  sim::THttpsServer echo;
  ASSERT_TRUE(echo.Running());
  echo.SetAnswer("/echoip.aspx", "CallerAddress: 198.51.100.23\r\nCallerPort: 80\r\n");
  Form->PublicAddressSettings.Address = "https://localhost:" + std::to_string(echo.Port()) + "/echoip.aspx";
  Form->PublicAddressSettings.CaFile = echo.CaFile();
  Form->rbGPRSCallBack->SetChecked(true);
  Form->rgInitiateCallBackWith->SetItemIndex(1);
  Form->CallBackDirect = true;
  Form->IPControl->AddAddress("10.1.2.3:3064");
  Form->IPControl->SetItemIndex(0);
  Form->edGPRSCallBack->SetText("10000");
  Form->edGPRSSoftPwd->SetText("pw");
  Dialogs.AnswerBox(IDYES);
  Form->btnSearchGPRSClick();
  EXPECT_EQ(OstrelCalls().find("InitAutomaticGPRSCallback"), std::string::npos) << "nothing before the answer";
  ASSERT_TRUE(PumpUntil([&] { return !Dialogs.Boxes.empty(); }));
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Confirm");
  EXPECT_NE(Dialogs.Boxes[0].Text.find("198.51.100.23"), std::string::npos) << "the user sees the address";
  EXPECT_EQ(Form->PublicAddress, "198.51.100.23");
  const std::string calls = OstrelCalls();
  EXPECT_NE(calls.find("InitAutomaticGPRSCallback(8,198.51.100.23,10000,10.1.2.3,3064)"), std::string::npos)
      << calls;
  EXPECT_EQ(Form->UpdateManager()->ComParameters().Medium, 4);
  EXPECT_EQ(Form->ConnectionKind(), 4);
  EXPECT_EQ(Form->ConnectionKindText(), "GPRS Call Back");
  TLocalIPForm* dialog = Form->LocalIPForm();
  EXPECT_TRUE(dialog->Visible());
  EXPECT_FALSE(dialog->SMSField()->Visible()) << "Direct: no SMS to send";
  EXPECT_EQ(dialog->SMSText(), "Ppw.A198.51.100.23.P10000");
  const std::string quillon = QuillonCalls();
  EXPECT_NE(quillon.find("Quillon_EXEnableIPCallback"), std::string::npos) << quillon;
  EXPECT_NE(quillon.find("Quillon_EXChannelSetReadProc"), std::string::npos);
  // The binding's wait report shows the waiting text.
  Form->OnLookupIPCallBackWaiting();
  EXPECT_EQ(dialog->MessageLabel()->Caption(), kWaitingForCallBackText);
  dialog->Close();
}

TEST_F(MainCallBack, AnAddressTheUserDoesNotConfirmIsNotSentAndAFailedQueryIsReported) {
  sim::THttpsServer echo;
  echo.SetAnswer("/echoip.aspx", "CallerAddress: 198.51.100.23\r\n");
  Form->PublicAddressSettings.Address = "https://localhost:" + std::to_string(echo.Port()) + "/echoip.aspx";
  Form->PublicAddressSettings.CaFile = echo.CaFile();
  Form->rbGPRSCallBack->SetChecked(true);
  Form->CallBackDirect = true;
  Dialogs.AnswerBox(IDNO);
  Form->btnSearchGPRSClick();
  ASSERT_TRUE(PumpUntil([&] { return !Dialogs.Boxes.empty(); }));
  EXPECT_EQ(OstrelCalls().find("InitAutomaticGPRSCallback"), std::string::npos);
  EXPECT_EQ(QuillonCalls().find("Quillon_EXEnableIPCallback"), std::string::npos);
  EXPECT_FALSE(Form->LocalIPForm()->Visible());

  // Waiting for the SMS call-back without the module's address: no listener
  // could take the call, so the user is told instead of waiting.
  Form->CallBackDirect = false;
  Dialogs.AnswerBox(IDYES);
  Form->btnSearchGPRSClick();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() == 3; }));
  EXPECT_EQ(Dialogs.Boxes[2].Text, kModuleAddressNeededText);
  EXPECT_FALSE(Form->LocalIPForm()->Visible());
  EXPECT_EQ(QuillonCalls().find("Quillon_EXEnableIPCallback"), std::string::npos);
  Dialogs.Boxes.resize(1);

  // A certificate no trusted root signed: the failure box, nothing else.
  Form->PublicAddressSettings.CaFile = echo.OtherCaFile();
  Form->btnSearchGPRSClick();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() == 2; }));
  EXPECT_EQ(Dialogs.Boxes[1].Text, "Unable to retrieve address and port from DNS");
  EXPECT_EQ(Dialogs.Boxes[1].Caption, "Error");
  EXPECT_NE(Dialogs.Boxes[1].Flags & MB_TOPMOST, 0u);
}

TEST_F(MainCallBack, ConnectorProblem21ReportsFailure77AndCode23Nothing) {
  Form->OnSerialConnectorProblem(0, 21);
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, GetFailureText(77));
  Form->OnSerialConnectorProblem(0, 23);
  EXPECT_EQ(Dialogs.Boxes.size(), 1u);
  // In multi-serial mode the slot's manager takes it.
  TUpdateManager slot;
  int slotFailures = 0;
  slot.OnFailure = [&](const ostrel::TResultParameters& r, ostrel::TProductInfoList*) {
    EXPECT_EQ(r.Result, 72);
    ++slotFailures;
  };
  Form->SlotManagerOf = [&](platform::HWND sender) { return sender == platform::HWND(7) ? &slot : nullptr; };
  Form->OnSerialConnectorProblem(platform::HWND(7), 16);
  EXPECT_EQ(slotFailures, 1);
  EXPECT_EQ(Dialogs.Boxes.size(), 1u);
}

TEST_F(MainCallBack, TheSoundRecorderRunsFromTheProgramFolderWhileTheWindowWorksThenTheListIsRefreshed) {
  // The fake recorder notes where it runs and its arguments, then waits for
  // a file that only a message handled meanwhile writes.
  const std::string recorder = Folder.Str() + "CorvaneSoundRecorder";
  std::ofstream(recorder) << "#!/bin/sh\npwd > recorder.where\necho \"$#\" > recorder.args\n"
                             "while [ ! -e recorder.go ]; do sleep 0.02; done\nexit 0\n";
  chmod(recorder.c_str(), 0700);
  int refreshed = 0;
  Form->SelectedIsVoiceModule = [] { return true; };
  Form->OnSelectNodeFirmware = [&] { ++refreshed; };
  // Once the recorder is up, a message posted to the window is handled
  // during the wait (the window is not frozen) and lets the recorder end.
  bool handledDuringWait = false;
  const platform::HWND helper = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg != platform::WM_USER + 7) return;
    if (!platform::FileExists(Folder.Str() + "recorder.where")) {
      platform::PostMessage(platform::HWND(m.LParam), m.Msg, 0, m.LParam);
      return;
    }
    handledDuringWait = refreshed == 0;
    std::ofstream(Folder.Str() + "recorder.go") << "go\n";
  });
  platform::PostMessage(helper, platform::WM_USER + 7, 0, platform::LPARAM(helper));
  const auto before = std::filesystem::current_path();
  Form->btnVoiceIDClick();
  EXPECT_TRUE(handledDuringWait);
  EXPECT_EQ(refreshed, 1);
  std::ifstream where(Folder.Str() + "recorder.where");
  std::string folder;
  std::getline(where, folder);
  EXPECT_EQ(folder + "/", Folder.Str()) << "started in the program's folder";
  std::ifstream args(Folder.Str() + "recorder.args");
  std::string count;
  std::getline(args, count);
  EXPECT_EQ(count, "0");
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_TRUE(Dialogs.Boxes.empty());
  platform::DeallocateHWnd(helper);
}

TEST_F(MainCallBack, AMissingRecorderDoesNothingAndOneThatCannotStartIsReported) {
  int refreshed = 0;
  Form->SelectedIsVoiceModule = [] { return true; };
  Form->OnSelectNodeFirmware = [&] { ++refreshed; };
  Form->btnVoiceIDClick();
  EXPECT_TRUE(Dialogs.Boxes.empty());
  EXPECT_EQ(refreshed, 0);
  std::ofstream(Folder.Str() + "CorvaneSoundRecorder") << "not a program\n";  // not executable
  Form->btnVoiceIDClick();
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Error starting CorvaneSoundRecorder.exe!");
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "IP Communication");
  EXPECT_EQ(refreshed, 1) << "the list is refreshed after a failed start too";
}

TEST_F(MainCallBack, TheLocationDialogAsksTheUpdateLibraryAndTakesItsAnswer) {
  int shown = 0;
  Form->ShowDialogModal = [&](TForm& form) -> TModalResult {
    ++shown;
    auto* dialog = dynamic_cast<TfrmLocateIPModules*>(&form);
    EXPECT_NE(dialog, nullptr);
    EXPECT_EQ(Form->LocateDialog(), dialog);
    form.Show();
    EXPECT_NE(OstrelCalls().find("UpdateLocateIPModules"), std::string::npos);
    Form->UpdateManager()->LocateIPModuleList = u"corvaneip!ip=10.0.0.8&type=NK730&portne=10001&sitename=S&";
    platform::TMessage m;
    Form->UpdateManager()->OnIPModuleLocateCompleted(m);
    EXPECT_EQ(dialog->List()->Items().Count(), 1);
    form.Hide();
    return mrCancel;
  };
  Form->btnSearchIPClick();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Form->LocateDialog(), nullptr);
  // Connected: the button disconnects instead.
  int disconnects = 0;
  Form->DisconnectEnabled = [] { return true; };
  Form->OnDisconnect = [&] { ++disconnects; };
  Form->btnSearchIPClick();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(disconnects, 1);
}

TEST_F(MainCallBack, OpeningTheComPortShowsTheDialogOnceAndMovesItsBar) {
  int shown = 0;
  TOpenComPortForm* dialog = Form->OpenComPortForm();
  Form->ShowDialogModal = [&](TForm& form) -> TModalResult {
    ++shown;
    form.Show();
    ostrel::TOpenComPort report;
    report.Value1 = 1;
    report.Value2 = 40;
    Form->OnOpenSerialPort(report);  // a second progress report while it is open
    EXPECT_EQ(dialog->Progress()->Position(), 30);
    report.Value1 = 2;
    Form->OnOpenSerialPort(report);
    EXPECT_FALSE(dialog->Visible());
    return mrOk;
  };
  ostrel::TOpenComPort report;
  report.Value1 = 0;
  report.Value2 = 100;
  Form->OnOpenSerialPort(report);
  report.Value1 = 1;
  report.Value2 = 10;
  Form->OnOpenSerialPort(report);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(dialog->NotifyWindow, Form->Handle());
}

}  // namespace

namespace {

TEST_F(MainCallBack, CtrlAltAsDialogAddsItsProductsToTheTreeAndACancelAddsNothing) {
  auto setResult = platform::GetProc<TFakeOstrelSetResult>(Form->UpdateManager()->Handle(), "FakeOstrelSetResult");
  setResult("UpdateAddProduct", 1);
  ASSERT_TRUE(bool(Form->OnAddProducts));
  auto listed = [&] {
    int n = 0;
    for (kestrel::TProductTree::TItem* item : Form->ProductTree().Items())
      if (item->FirstProduct() && item->FirstProduct()->SerialNumber.str() == "3A01F2C4") ++n;
    return n;
  };
  for (const TModalResult answer : {TModalResult(mrCancel), TModalResult(mrOk)}) {
    Form->ShowDialogModal = [&](TForm& form) -> TModalResult {
      auto* dialog = dynamic_cast<TAddProductForm*>(&form);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return mrCancel;
      dialog->SerialField()->SetText("3A01F2C4");
      dialog->AddClick();
      dialog->BusBox()->SetItemIndex(2);
      return answer;
    };
    Form->OnAddProducts();
    EXPECT_EQ(listed(), answer == mrOk ? 1 : 0) << answer;
  }
}

TEST_F(MainCallBack, AddProductsFillsEachRowThroughTheUpdateLibraryAndHandsTheListOverWithItsBus) {
  auto setResult = platform::GetProc<TFakeOstrelSetResult>(Form->UpdateManager()->Handle(), "FakeOstrelSetResult");
  auto* form = new TAddProductForm(Form, Form->UpdateManager());
  form->Show();
  EXPECT_EQ(form->BootField()->Text(), "2.05.000");
  EXPECT_EQ(form->BusBox()->Items()[form->BusBox()->ItemIndex()], "No Bus");
  // An empty serial number is reported before the boot version is looked at.
  form->BootField()->SetText("");
  form->AddClick();
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Invalid serial number value.    ");
  form->SerialField()->SetText("3A01F2C4");
  form->AddClick();
  ASSERT_EQ(Dialogs.Boxes.size(), 2u);
  EXPECT_EQ(Dialogs.Boxes[1].Text, "Invalid boot version value.    ");
  // The library declines: no row.
  form->BootField()->SetText("2.05.000");
  form->AddClick();
  EXPECT_EQ(form->Products()->Items().Count(), 0);
  setResult("UpdateAddProduct", 1);
  form->AddClick();
  form->BootField()->SetText("2.x5.000");
  form->AddClick();  // no version: silently nothing
  ASSERT_EQ(form->Products()->Items().Count(), 1);
  EXPECT_EQ(form->Products()->Items()[0]->Caption(), "3A01F2C4");
  EXPECT_EQ(form->Products()->Items()[0]->SubItems()[0], "2.05.000");
  EXPECT_NE(OstrelCalls().find("UpdateAddProduct(obj,3A01F2C4)"), std::string::npos);
  kestreltest::ExpectLooksAsBefore(*form, "add_products");

  form->OkClick();
  ASSERT_EQ(Dialogs.Boxes.size(), 3u);
  EXPECT_EQ(Dialogs.Boxes[2].Text, "You must select a bus where your new modules are connected.    ");
  EXPECT_TRUE(form->Visible());
  form->BusBox()->SetItemIndex(2);
  form->OkClick();
  ostrel::TProductInfoList list;
  form->GetProducts(list);
  ASSERT_EQ(list.Count(), 1);
  const ostrel::TProductInfo& p = *list.GetProductInfo(0);
  EXPECT_EQ(p.SerialNumber.str(), "3A01F2C4");
  EXPECT_EQ(p.SerialFormat, 1);
  EXPECT_EQ(p.ProductName.str(), "New Product");
  EXPECT_EQ(p.ModuleText.str(), "New Modules");
  EXPECT_EQ(p.BusKind, 2);
  EXPECT_EQ(p.BusName.str(), "Bus Access");
  ASSERT_GE(p.Processors.Count(), 1);
  EXPECT_EQ(p.Processors.GetProcessorInfo(0)->VersionMajor, 2);
  EXPECT_EQ(p.Processors.GetProcessorInfo(0)->VersionMinor, 5);

  // Delete asks first.
  form->Products()->SetSelected(form->Products()->Items()[0]);
  Dialogs.AnswerBox(IDNO);
  form->DeleteClick();
  EXPECT_EQ(form->Products()->Items().Count(), 1);
  Dialogs.AnswerBox(IDYES);
  form->DeleteClick();
  EXPECT_EQ(form->Products()->Items().Count(), 0);
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Are you sure you want to remove product from list?    ");
  form->Free();
}

}  // namespace

namespace {

TEST_F(MainCallBack, OverPlainHttpTheEchoPageIsAskedPlainlyAndWithIPAddressTheSMSIsShownModallyThenTheCallBackGoesOff) {
  auto post = platform::GetProc<TFakeQuillonPost>(Form->Quillon()->Module(), "FakeQuillonPost");
  auto setText = platform::GetProc<TFakeQuillonSetText>(Form->Quillon()->Module(), "FakeQuillonSetText");
  // The password is on the user's screen only: no debug line carries it.
  std::string debugLines;
  platform::TDebugSink previousSink = platform::SetDebugSink([&](std::string_view line) {
    debugLines.append(line);
    debugLines += '\n';
  });
  struct TRestoreSink {
    platform::TDebugSink& Previous;
    ~TRestoreSink() { platform::SetDebugSink(Previous); }
  } restoreSink{previousSink};
  // A plain web server on loopback whose echo page names the address alone.
  sim::THttpsServer echo(true);
  ASSERT_TRUE(echo.Running());
  echo.SetAnswer("/echoip.aspx", "CallerAddress: 203.0.113.9\r\n");
  Form->PublicAddressSettings.Address = "http://127.0.0.1:" + std::to_string(echo.Port()) + "/echoip.aspx";
  Form->rbGPRSIPAdress->SetChecked(true);
  Form->edGPRSCallBack->SetText("10000");
  Form->edGPRSSoftPwd->SetText("secret");
  int shown = 0;
  std::string sms = "Psecret.A203.0.113.9.P10000";
  Form->ShowDialogModal = [&](TForm& form) -> TModalResult {
    ++shown;
    auto* dialog = dynamic_cast<TLocalIPForm*>(&form);
    EXPECT_NE(dialog, nullptr);
    EXPECT_FALSE(form.Visible()) << "a shown form cannot be made modal";
    EXPECT_FALSE(dialog->WaitingMode);
    EXPECT_EQ(dialog->SMSText(), sms);
    // The user types what the field shows into a phone: the whole text, read-only.
    EXPECT_EQ(dialog->SMSField()->Text(), sms);
    EXPECT_EQ(dialog->SMSField()->PasswordChar(), 0);
    EXPECT_TRUE(dialog->SMSField()->ReadOnly());
    return mrOk;
  };
  Dialogs.AnswerBox(IDYES);
  Form->LocalIPForm()->Show();  // an earlier wait still on screen
  Form->btnSearchGPRSClick();
  EXPECT_TRUE(Form->Quillon()->KvConnectParams().IPCallBack);
  EXPECT_EQ(Screen()->Cursor(), crHourGlass);
  ASSERT_TRUE(PumpUntil([&] { return shown == 1; }));
  EXPECT_EQ(echo.Requests(), (std::vector<std::string>{"/echoip.aspx"}));
  EXPECT_EQ(QuillonCalls().find("Quillon_LocatePrivateIPAddressFromDNS"), std::string::npos)
      << "the panel library's look-up wants a port and checked https";
  EXPECT_EQ(Form->PublicAddress, "203.0.113.9");
  EXPECT_EQ(debugLines.find("secret"), std::string::npos) << debugLines;
  EXPECT_FALSE(Form->Quillon()->KvConnectParams().IPCallBack);
  EXPECT_EQ(QuillonCalls().find("Quillon_EXEnableIPCallback"), std::string::npos);
  EXPECT_EQ(Screen()->Cursor(), crDefault);

  // A page that answers nothing: the box, and the hourglass gone.
  echo.SetSilent("/echoip.aspx");
  Form->btnSearchGPRSClick();
  EXPECT_EQ(Screen()->Cursor(), crHourGlass);
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() == 2; }));
  EXPECT_EQ(Dialogs.Boxes[1].Text, "Unable to retrieve address and port from DNS");
  EXPECT_EQ(Screen()->Cursor(), crDefault);

  // The panel library's own look-up answer still reaches the window.
  setText("PrivateIPAddress", "203.0.113.10");
  sms = "Psecret.A203.0.113.10.P10000";
  Dialogs.AnswerBox(IDYES);
  const TFakeNotification done{quillon::WM_PrivateIPAddressLookupCompleted, 1, 0, 1};
  post(&done, 1);
  ASSERT_TRUE(PumpUntil([&] { return shown == 2; }));
  EXPECT_EQ(Form->PublicAddress, "203.0.113.10");
  const TFakeNotification failed{quillon::WM_PrivateIPAddressLookupCompleted, 0, 0, 1};
  post(&failed, 1);
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() == 4; }));
  EXPECT_EQ(Dialogs.Boxes[3].Text, "Unable to retrieve address and port from DNS");
}

TEST_F(MainCallBack, TheLibrarysOwnAddressOpensTheWaitAndAWaitDuringATransferLeavesItsMessage) {
  Form->edGPRSCallBack->SetText("3062");
  Form->edGPRSSoftPwd->SetText("pw");
  Form->OnPublicIPAddressRetrieved("");
  EXPECT_FALSE(Form->LocalIPForm()->Visible());
  Form->OnPublicIPAddressRetrieved("198.51.100.4");
  TLocalIPForm* dialog = Form->LocalIPForm();
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(dialog->MessageLabel()->Caption(), kWaitingForCallBackText) << "not cleared on show";
  EXPECT_EQ(dialog->SMSText(), "Ppw.A198.51.100.4.P3062");
  EXPECT_EQ(Form->UpdateManager()->ComParameters().CallbackAddress.Text.str(), "198.51.100.4");
  EXPECT_EQ(Form->UpdateManager()->ComParameters().CallbackPort, 3062);
  dialog->SetMessage("other");
  Form->OnProgWaitForCallBack();
  EXPECT_TRUE(Form->WaitingForModuleCallBack);
  Form->OnLookupIPCallBackWaiting();
  EXPECT_EQ(dialog->MessageLabel()->Caption(), "other");
  dialog->Close();
}

TEST_F(MainCallBack, ModuleListEventsAndTheClosedSocket) {
  int closes = 0, resets = 0;
  Form->OnCloseProgress = [&] { ++closes; };
  Form->OnResetConnection = [&] { ++resets; };
  Form->OnModuleListRetreivalSuccess();
  Form->OnModuleListRetreivalFailure();
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(resets, 0);
  Form->OnModuleListRetreivalStopped();
  EXPECT_EQ(closes, 3);
  EXPECT_EQ(resets, 1);
  bool cancelled = true;
  Dialogs.AnswerBox(IDYES);
  Form->OnModuleListRetreivalContinue(cancelled);
  EXPECT_FALSE(cancelled);
  Dialogs.AnswerBox(IDNO);
  Form->OnModuleListRetreivalContinue(cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kModuleBusyText);
  Form->OnSocketClosed();
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Transfer Interrupted, Socket Closed.    ");
  EXPECT_EQ(Dialogs.Boxes.back().Caption, "Message");
  EXPECT_EQ(Dialogs.Boxes.back().Flags & MB_TOPMOST, 0u);
}

}  // namespace

namespace {

// A plain echo page that names the caller without a length and keeps the
// connection open (the look-up service's way): the window takes the address
// as soon as the reply pauses, and asks the user to confirm it; a page
// that answers otherwise than 200 the same way is refused with the text.
TEST_F(MainCallBack, OverPlainHttpAReplyWithoutALengthOnAConnectionKeptOpenIsTakenAtOnce) {
  std::atomic<bool> found{true};
  sim::TTcpServer page([&](sim::TSocketLink& link) {
    std::string request;
    uint8_t buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = link.Read(buffer, sizeof buffer, 20000);
      if (n <= 0) return;
      request.append(reinterpret_cast<const char*>(buffer), size_t(n));
    }
    const std::string reply = std::string("HTTP/1.1 ") + (found ? "200 OK" : "404 Not Found") +
                              "\r\nContent-Type: text/plain\r\n\r\nCallerAddress: 203.0.113.9\r\n";
    link.Write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    while (link.Read(buffer, sizeof buffer, 60000) >= 0) {
    }  // held until the window closes it
  });
  Form->PublicAddressSettings.Address = "http://127.0.0.1:" + page.PortText() + "/echoip.aspx";
  Form->rbGPRSIPAdress->SetChecked(true);
  Form->edGPRSCallBack->SetText("10000");
  Form->edGPRSSoftPwd->SetText("secret");
  int shown = 0;
  Form->ShowDialogModal = [&](TForm&) -> TModalResult {
    ++shown;
    return mrOk;
  };
  Dialogs.AnswerBox(IDYES);
  Form->btnSearchGPRSClick();
  ASSERT_TRUE(PumpUntil([&] { return !Dialogs.Boxes.empty(); }));
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Confirm") << Dialogs.Boxes[0].Text;
  ASSERT_TRUE(PumpUntil([&] { return shown == 1; }));
  EXPECT_EQ(Form->PublicAddress, "203.0.113.9");

  found = false;
  Form->btnSearchGPRSClick();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() == 2; }));
  EXPECT_EQ(Dialogs.Boxes[1].Text, "Unable to retrieve address and port from DNS");
  EXPECT_EQ(shown, 1);
}

}  // namespace
