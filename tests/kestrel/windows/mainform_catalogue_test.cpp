// The main window's panel binding, catalogue and web thread, offscreen over
// the fake libraries in a program folder of the test's own: a scan's panel
// log-on reaches the panel library through the window's wiring; "Get Latest
// Files..." runs the catalogue against the local FTP test server named in the
// settings file and its messages come back through the window (with the
// repost); the web thread's messages reach the downgrade flow; a close ends
// both threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/quillonpanellink.h"
#include "kestrel/core/updatefile.h"
#include "kestrel/core/upgradeserver.h"
#include "kestrel/windows/downgradeforms.h"
#include "kestrel/windows/ftpselect.h"
#include "kestrel/windows/mainform.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/inifiles.h"
#include "platform/messages.h"
#include "quillon/core/kv_messages.h"
#include "sim/ftpserver.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/windows/mainform_fixture.h"
#include "tests/kestrel/windows/panellogon.h"
#include "tests/kestrel/fakes/fakequillon.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel_test::PumpUntil;
using kestrel_test::TempFolder;

std::string Fake(const std::string& variant) { return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so"; }

const char* kPrograms =
    "[Program]\nName=Kestrel.exe\nVersion=1.0.0\nPath=prog\nFile1=Kestrel.exe\n"
    "[Engine]\nName=Ostrel.dll\nVersion=1.0.0\nPath=prog\nFile1=Ostrel.dll\n"
    "[Utility]\nName=Tallowin.exe\nVersion=1.0.0\nPath=prog\nFile1=Tallowin.exe\n";

class MainFormCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server.Running());
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    // The upgrade server is the local one.
    platform::TMemIniFile ini(Folder.Str() + "Kestrel.Config");
    ini.WriteString(std::string(kestrel::kUpgradeServerSection), std::string(kestrel::kUpgradeHostKey), "127.0.0.1");
    ini.WriteInteger(std::string(kestrel::kUpgradeServerSection), std::string(kestrel::kUpgradePortKey), Server.Port());
    ini.UpdateFile();
    ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(Fake("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    Form->OnCloseProgress = [this] { ++ProgressClosed; };
    // The installed programs are the catalogue's versions.
    Versions.MainVersion = Versions.EngineVersion = Versions.UtilityVersion = ostrel::TVersion(1, 0, 0);
    Form->DataModel = &Versions;
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
  // The next serial scan on this port and rate finds the product.
  void ScriptScan(const ostrel::TProductInfo& product, uint32_t port, uint32_t baud) {
    kestrel::TUpdateManager& m = *Form->UpdateManager();
    ostrel::TScanResult result;
    result.Port = port;
    result.BaudRate = baud;
    platform::GetProc<TFakeOstrelSetScan>(m.Handle(), "FakeOstrelSetScan")(&result, &product, nullptr);
    const TFakeNotification scanDone{6026, 0, 0, 0};
    platform::GetProc<TFakeOstrelScript>(m.Handle(), "FakeOstrelScript")("UpdateScan", &scanDone, 1);
    m.ComParameters().Medium = 0;
  }
  // A scan that finds one keypad (family A1, product 31): the tree selects it
  // and its update files are listed.
  void ScanFindsKeypad() {
    kestrel::TUpdateManager& m = *Form->UpdateManager();
    ostrel::TProductInfo keypad;
    keypad.SerialNumber = "00000001";
    keypad.Category = 2;
    keypad.FamilyCode = 0xA1;
    keypad.ProductCode = 31;
    keypad.ProductName = "Keypad";
    keypad.Upgradable = 1;
    ScriptScan(keypad, 3, 57600);
    platform::GetProc<TFakeOstrelMatchByContent>(m.Handle(), "FakeOstrelMatchByContent")(1);
    ASSERT_EQ(m.Scan(true, nullptr), 2);
    ASSERT_TRUE(PumpUntil([&] { return Form->SelectedItem() && !Form->FileListBusy(); }));
  }
  std::vector<std::string> FileList() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Form->BoxSelectFirmware->Items().Count(); ++i)
      out.push_back(Form->BoxSelectFirmware->Items().Strings(i));
    return out;
  }
  bool WaitForBoxes(size_t n) {
    return PumpUntil([&] { return Dialogs.Boxes.size() >= n; }, 30000);
  }

  sim::TFtpServer Server;
  TempFolder Folder;
  platform::TTimeScaleGuard Scale{10};
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  kestrel::TfrmDataModel Versions{kestrel::TVersionFiles{"none", "none", "none"}};
  TKestrelForm* Form = nullptr;
  int ProgressClosed = 0;
};

TEST_F(MainFormCatalogue, AScansPanelLogOnGoesThroughTheWindowsPanelBinding) {
  kestrel::TUpdateManager& m = *Form->UpdateManager();
  ASSERT_NE(m.Handle(), nullptr);
  EXPECT_EQ(m.Gen(), &Form->Quillon()->PanelLink());
  EXPECT_EQ(m.OwnerHandle, Form->Handle());

  ostrel::TProductInfo panel;
  panel.SerialNumber = "00112233";
  panel.FamilyCode = 0xA1;
  panel.ProductCode = 109;
  kestrel::FirstProcessor(panel).VersionMajor = 2;
  kestrel::NeedsPanelLogOn(panel) = 1;
  kestrel::LoginType(panel) = 2;
  ScriptScan(panel, 7, 38400);
  bool asked = false;
  kestrel_test::AnswerLogin(Form, mrOk, &asked);
  ASSERT_EQ(m.Scan(true, nullptr), 2);

  const platform::HMODULE quillon = Form->Quillon()->Module();
  auto log = [&] {
    auto read = platform::GetProc<TFakeQuillonCallLog>(quillon, "FakeQuillonCallLog");
    std::string text(size_t(read(nullptr, 0)), '\0');
    read(text.data(), int32_t(text.size()));
    return text;
  };
  ASSERT_TRUE(PumpUntil([&] { return log().find("Quillon_ConfigureModemAndDial(1,S001/4719/4719,") != std::string::npos; }));
  EXPECT_EQ(Form->Quillon()->KvConnectParams().SerialPort, 7);
  EXPECT_EQ(Form->Quillon()->KvConnectParams().BaudRate, 38400);

  // The panel library ends the session without an answer: the window shows the failure.
  const TFakeNotification hangUp{quillon::WM_HangUp, 0, 0, 1};
  platform::GetProc<TFakeQuillonPost>(quillon, "FakeQuillonPost")(&hangUp, 1);
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::GetFailureText(kestrel::kLogOnWithoutAnswer));
}

TEST_F(MainFormCatalogue, TheCatalogueComesBackThroughTheWindowAndItsRepost) {
  Server.Put(kestrel::kCatalogueFileName,
             std::string(kPrograms) + "[P]\nFamily=0x1F\nID=0x02\nName=Panel\nVersion=1.0.0\nLanguage=en\n"
                                      "Path=fw\nFile1=p10en.cuf\n");
  std::ofstream(Folder.Str() + "CUF/p10en.cuf") << "here";
  Form->GetLatestFiles();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::kUpToDateText);
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Message");
  EXPECT_EQ(ProgressClosed, 1);
  EXPECT_TRUE(platform::FileExists(Folder.Str() + kestrel::kCatalogueFileName));
}

TEST_F(MainFormCatalogue, AFailedCatalogueShowsItsTextThroughTheWindow) {
  Form->GetLatestFiles();  // no catalogue on the server
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Unable to retrieve source from www.corvane.com.    ");
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Error");
  EXPECT_EQ(Form->CatalogueFlow()->LastFailure(), kestrel::kCatalogSourceFailed);
  EXPECT_EQ(ProgressClosed, 1);
}

TEST_F(MainFormCatalogue, TheWebThreadsJobsReachTheDowngradeFlow) {
  kestrel::TWeb* web = Form->Web();
  ASSERT_NE(web, nullptr);
  ASSERT_NE(Form->DowngradeFlow(), nullptr);
  EXPECT_FALSE(Form->DowngradeFlow()->ProcessForm().Visible());
  // A connect to a closed port on this machine: the job's start shows the
  // task list, its end comes back with the time-out status.
  web->OpenSocket();
  web->Connect("127.0.0.1", "1", 1, 2);
  ASSERT_TRUE(PumpUntil([&] { return web->Status() == 4; }));
  ASSERT_TRUE(PumpUntil([&] { return Form->DowngradeFlow()->ProcessForm().Visible(); }));
  web->CloseSocket();
}

TEST_F(MainFormCatalogue, TheCloseEndsBothThreads) {
  Form->GetLatestFiles();
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  EXPECT_EQ(Form->UpgradeFTP(), nullptr);
  EXPECT_EQ(Form->Web(), nullptr);
  EXPECT_EQ(Form->CatalogueFlow(), nullptr);
  // What the catalogue thread sent or posted before it ended changes nothing.
  Application()->ProcessMessages();
  Form->GetLatestFiles();
  platform::TMessage m{kestrel::WM_CATALOG_READY, 0, 2, 0};
  Form->Dispatch(m);
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MainFormCatalogue, TheFocusMessageListsTheSelectedProductsFilesAndFocusesTheCatalogue) {
  // Without a product it does nothing.
  platform::SendMessage(Form->Handle(), kestrel::WM_CATALOG_FOCUS, 0, 0);
  EXPECT_TRUE(Form->CatalogueFlow()->WholeLibrary());
  EXPECT_FALSE(Form->BoxSelectFirmware->Enabled());

  ScanFindsKeypad();
  EXPECT_TRUE(Form->CatalogueFlow()->WholeLibrary());
  EXPECT_TRUE(FileList().empty());
  // A file that came in since is listed by the refill; the choice has no preselection, so the last is chosen.
  std::ofstream(Form->CUFFolder() + "a.cuf") << "CUF F=A1 P=1F";
  std::ofstream(Form->CUFFolder() + "b.cuf") << "CUF F=A1 P=1F";
  std::ofstream(Form->CUFFolder() + "other.cuf") << "CUF F=A1 P=20";
  Form->EnableFirmwareChoice(false);
  platform::SendMessage(Form->Handle(), kestrel::WM_CATALOG_FOCUS, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); }));
  EXPECT_EQ(FileList(), (std::vector<std::string>{"a.cuf", "b.cuf"}));
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "b.cuf");
  EXPECT_TRUE(Form->BoxSelectFirmware->Enabled());
  EXPECT_TRUE(Form->FButtonBrowse->Enabled());
  EXPECT_FALSE(Form->CatalogueFlow()->WholeLibrary());

  // A new connection offers the whole library again.
  Form->actConnectExecute();
  EXPECT_TRUE(Form->CatalogueFlow()->WholeLibrary());
}

TEST_F(MainFormCatalogue, TheButtonFetchesTheFocusedProductsFileAndItsEndRefillsTheList) {
  Server.Put(kestrel::kCatalogueFileName,
             std::string(kPrograms) + "[K]\nFamily=0xA1\nID=0x1F\nName=Keypad\nVersion=1.0.0\nLanguage=en\n"
                                      "Path=fw\nFile1=k10en.cuf\n");
  Server.Put("fw/k10en.cuf", kestrel_test::UpdateFile());
  ScanFindsKeypad();
  std::ofstream(Form->CUFFolder() + "z.cuf") << "CUF F=A1 P=1F";
  platform::SendMessage(Form->Handle(), kestrel::WM_CATALOG_FOCUS, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy() && FileList().size() == 1; }));
  // Every update file matches the keypad from now on (the downloaded one is a real container).
  platform::GetProc<TFakeOstrelMatchByContent>(Form->UpdateManager()->Handle(), "FakeOstrelMatchByContent")(0);
  platform::GetProc<TFakeOstrelSetResult>(Form->UpdateManager()->Handle(), "FakeOstrelSetResult")(
      "UpdateProductMatchCUF", 1);
  int shown = 0;
  Form->CatalogueFlow()->ShowSelect = [&](kestrel::TFTPSelect& d) {
    ++shown;
    // The focused product's row is the one checked: Download closes the dialog.
    d.DownloadButton()->OnClick(d.DownloadButton());
    return static_cast<int32_t>(d.ModalResult());
  };

  Form->OnCloseProgress = [this] {
    ++ProgressClosed;
    Form->CloseProgressForm();
  };
  ASSERT_TRUE(Form->btnGetFromCorvaneWebSite->Enabled());
  EXPECT_EQ(Form->btnGetFromCorvaneWebSite->Caption(), "Get Latest Files...");
  Form->Show();
  Application()->ProcessMessages();
  // The server holds its banner back, so the catalogue thread stays at the
  // log-in while the window is looked at.
  Server.Pause();
  kestreltest::TUser::Click(Form->btnGetFromCorvaneWebSite, TPoint(10, 10));
  // The progress window connects with the web site.
  EXPECT_TRUE(Form->ProgressForm()->Visible());
  EXPECT_EQ(Form->ProgressForm()->Steps().CurrentStep(), 8);
  Server.Resume();
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::kDownloadedText);
  EXPECT_TRUE(platform::FileExists(Form->CUFFolder() + "k10en.cuf"));
  ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy() && FileList().size() == 2; }));
  EXPECT_EQ(FileList(), (std::vector<std::string>{"k10en.cuf", "z.cuf"}));
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "k10en.cuf");
  EXPECT_FALSE(Form->ProgressForm()->Visible());
}

}  // namespace
