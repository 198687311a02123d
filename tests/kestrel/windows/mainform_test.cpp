// The main window over the fake libraries in a program folder of the test's
// own: its start, the close question and the close message, the site list,
// the stored window state, the self-update helper's arguments, the port
// lists, what each connection page puts into the connection parameters, and
// the pages' pictures.
#include "kestrel/windows/mainform.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "grab.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/windows/logindialogs.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/messages.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/windows/mainform_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel_test::TempFolder;

using kestrel_test::ReadFile;
std::string Fake(const std::string& variant) { return kestrel_test::FakeLibrary(variant); }

class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // No serial device is mapped: every COM port is absent.
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), SettingsFile(), false};
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
  std::string SettingsFile() const { return Folder.Str() + "Kestrel.Config"; }
  void InstallLibraries(bool quillon = true) {
    ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    if (quillon) ASSERT_TRUE(platform::CopyFile(Fake("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
  }
  // Settings written before the window starts.
  template <class F>
  void Settings(F change) {
    kestrel::TConfig config(SettingsFile(), kestrel::TConfigDefaults());
    config.Load();
    change(config);
    config.Save();
  }
  std::unique_ptr<kestrel::TConfig> Stored() const {
    auto config = std::make_unique<kestrel::TConfig>(SettingsFile(), kestrel::TConfigDefaults());
    config->Load();
    return config;
  }
  void Start() {
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
  }
  // The form is closed by the test: nothing to free twice.
  void Closed() {
    Form->Free();
    Form = nullptr;
    Application()->ProcessMessages();
  }

  TempFolder Folder;
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
};

TEST_F(MainForm, StartMakesTheFoldersAndAMissingPanelLibraryShowsItsFailure) {
  InstallLibraries(false);
  Start();
  for (const char* name : {"CUF", "AUDIO", "Utility"}) EXPECT_TRUE(fs::is_directory(Folder.Path / name)) << name;
  EXPECT_EQ(Form->CUFFolder(), Folder.Str() + "CUF/");
  EXPECT_EQ(Form->Caption(), "Kestrel Corvane Upgrade Software");
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::GetFailureText(14));
  EXPECT_NE(Form->UpdateManager()->Handle(), nullptr) << "the update library is bound on activation";
  EXPECT_FALSE(Form->Creating());
}

TEST_F(MainForm, CloseAsksAndTheCloseMessageWithOneDoesNot) {
  InstallLibraries();
  Start();
  ASSERT_TRUE(Dialogs.Boxes.empty());
  Dialogs.AnswerBox(IDNO);
  Form->Close();
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Are you sure you want to exit ?");
  EXPECT_EQ(Dialogs.Boxes[0].Flags & 0xF, uint32_t(MB_YESNO));
  EXPECT_FALSE(fs::exists(Folder.Path / "Sites.ini")) << "No keeps the window running";

  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  EXPECT_EQ(Dialogs.Boxes.size(), 1u) << "no second question";
  EXPECT_TRUE(fs::exists(Folder.Path / "Sites.ini")) << "the close ran";

  // A plain close message asks again.
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 0, 0);
  EXPECT_EQ(Dialogs.Boxes.size(), 2u);
}

TEST_F(MainForm, SitesAreWrittenWithCrLfIncludingATypedOne) {
  InstallLibraries();
  std::ofstream(Folder.Str() + "Sites.ini") << "North\nsouth\n";
  Settings([](kestrel::TConfig& c) { c.IPSite = "SOUTH"; });
  Start();
  ASSERT_EQ(Form->BoxSiteID->Items().Count(), 2);
  EXPECT_EQ(Form->BoxSiteID->ItemIndex(), 1) << "compared without regard to case";
  Form->BoxSiteID->SetText("east");
  Form->BoxSiteID->OnExit(Form->BoxSiteID);
  Form->BoxSiteID->SetText("NORTH");
  Form->BoxSiteID->OnExit(Form->BoxSiteID);
  EXPECT_EQ(Form->BoxSiteID->Items().Count(), 3) << "a site already listed is not added again";
  Form->BoxSiteID->SetText("west");  // typed, never left
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  EXPECT_EQ(ReadFile(Folder.Str() + "Sites.ini"), "North\r\nsouth\r\neast\r\nwest\r\n");
  EXPECT_EQ(Stored()->IPSite, "west");
}

TEST_F(MainForm, ClosingMaximisedStoresTheStateAndKeepsThePosition) {
  InstallLibraries();
  Settings([](kestrel::TConfig& c) {
    c.WindowTop = 11;
    c.WindowLeft = 22;
    c.WindowWidth = 733;
    c.WindowHeight = 544;
  });
  Start();
  Form->SetWindowState(TWindowState::wsMaximized);
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  platform::TMemIniFile ini(SettingsFile());
  auto key = [&](const char* name) { return ini.ReadInteger(kestrel::kConfigSection, name, -1); };
  EXPECT_EQ(key("Window_State"), 2);
  EXPECT_EQ(key("Window_Top"), 11);
  EXPECT_EQ(key("Window_Left"), 22);
  EXPECT_EQ(key("Window_Width"), 733);
  EXPECT_EQ(key("Window_Height"), 544);
  EXPECT_EQ(key("IP_List2_Count"), 0) << "an empty address is not a recent one";
}

// A pipe named Kestrel.Config is no settings file: the window starts at once
// with the defaults, as for an unreadable file, and closing leaves the pipe.
TEST_F(MainForm, APipeAsTheSettingsFileStartsWithTheDefaults) {
  InstallLibraries();
  ASSERT_EQ(::mkfifo(SettingsFile().c_str(), 0600), 0);
  // Should the start wait on the pipe, a writer that comes and goes after a
  // while lets it go on, so that the test fails instead of hanging.
  std::mutex m;
  std::condition_variable cv;
  bool started = false, rescued = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    while (!started && !rescued)
      if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; })) {
        rescued = true;
        lock.unlock();
        for (int i = 0; i < 4; ++i) {
          const int fd = ::open(SettingsFile().c_str(), O_WRONLY);
          if (fd >= 0) ::close(fd);
        }
        lock.lock();
      }
  });
  Start();
  {
    std::lock_guard<std::mutex> lock(m);
    started = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_FALSE(rescued) << "the start waited on the pipe";
  EXPECT_EQ(Form->Config()->ConnectionType, 0);
  EXPECT_EQ(Form->Config()->IPPassword, "vintrel");
  EXPECT_EQ(Form->Config()->MSPorts.Size(), 4u);
  EXPECT_EQ(Form->ConnectionPages->ActivePageIndex(), 0);
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  struct stat st {};
  ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
}

TEST_F(MainForm, SelfUpdateStartsTheHelperWithItsArguments) {
  InstallLibraries();
  Start();
  const std::string record = Folder.Str() + "argv.txt";
  const std::string helper = Folder.Str() + "Utility/Tallowin";
  std::ofstream(helper) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > '" << record << ".part'\n"
                        << "mv '" << record << ".part' '" << record << "'\n";
  ::chmod(helper.c_str(), 0700);
  Form->RestartFlag = true;
  Form->DownloadedFiles = {Folder.Str() + "Utility/kestrel", Folder.Str() + "Utility/libOstrel.so"};
  Form->StartSelfUpdate();
  ASSERT_TRUE(kestrel_test::PumpUntil([&] { return fs::exists(record); }, 10000));
  EXPECT_EQ(ReadFile(record), "<" + std::to_string(Form->Handle()) + "><True><Kestrel.exe><Ostrel.dll>");
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MainForm, AMissingHelperShowsItsError) {
  InstallLibraries();
  Start();
  Form->StartSelfUpdate();
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text.rfind("Unable to start upgrade utility program.\n\r\n\r", 0), 0u)
      << Dialogs.Boxes[0].Text;
  EXPECT_GT(Dialogs.Boxes[0].Text.size(), std::string("Unable to start upgrade utility program.\n\r\n\r").size());
}

TEST_F(MainForm, ASavedPortThatIsGoneSelectsAutomaticAndStoresZero) {
  InstallLibraries();
  Settings([](kestrel::TConfig& c) {
    c.LastCom = 5;
    c.MSModeAuto = false;
    c.MSPorts.SetPort(2, 7);
  });
  Start();
  EXPECT_EQ(Form->BoxSerialPort->Items().Count(), 257);
  EXPECT_EQ(Form->BoxSerialPort->Items()[0], "Automatic");
  EXPECT_EQ(Form->BoxSerialPort->ItemIndex(), 0);
  EXPECT_EQ(Form->Config()->LastCom, 0);
  EXPECT_EQ(Form->cbMSPort[2]->ItemIndex(), 0);
  EXPECT_EQ(Form->Config()->MSPorts.GetPort(2), 0);
  // Choosing an absent port is refused and the previous choice comes back.
  Form->BoxSerialPort->OnDropDown(Form->BoxSerialPort);
  Form->BoxSerialPort->SetItemIndex(3);
  Form->BoxSerialPort->OnChange(Form->BoxSerialPort);
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Selected port does not exist.    ");
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Error");
  EXPECT_EQ(Form->BoxSerialPort->ItemIndex(), 0);
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  EXPECT_EQ(Stored()->LastCom, 0);
}

TEST_F(MainForm, AMultiSerialPortCountOtherThanFourIsStoredAsFour) {
  InstallLibraries();
  Settings([](kestrel::TConfig& c) {
    c.MSPorts.SetSize(9);
    c.MSModeAuto = false;
  });
  ASSERT_EQ(Stored()->MSPorts.Size(), 9u);
  Start();
  EXPECT_EQ(Form->Config()->MSPorts.Size(), 4u);
  platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
  EXPECT_EQ(Stored()->MSPorts.Size(), 4u);
}

TEST_F(MainForm, PrepareFillsTheConnectionParameters) {
  InstallLibraries();
  Start();
  ostrel::TComParameters& p = Form->UpdateManager()->ComParameters();
  Form->Config()->LastCom = 3;
  Form->Config()->LastBaud = 57600;
  ASSERT_TRUE(Form->PrepareSerial());
  EXPECT_EQ(p.Port, 3);
  EXPECT_EQ(p.BaudRate, 57600);
  EXPECT_EQ(p.DataBits, 8);
  EXPECT_EQ(p.StopBits, 0);
  EXPECT_EQ(p.Parity, 'N');
  EXPECT_EQ(p.SoftwareFlow, 0);
  EXPECT_EQ(p.HardwareFlow, 0);
  EXPECT_EQ(p.Option3, 1);

  // Internet, by panel serial number.
  Form->ConnectionPages->SetActivePage(Form->TabInternet);
  Form->rbIPAdress->SetChecked(true);
  Form->rbIPAdress->OnClick(Form->rbIPAdress);
  Form->edtPanelSerialNo->SetText("   ");
  EXPECT_FALSE(Form->PrepareInternet());
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Invalid panel SN entered.");
  Form->edtPanelSerialNo->SetText("0012345");
  Form->edInternetPassword->SetText("pw");
  ASSERT_TRUE(Form->PrepareInternet());
  EXPECT_EQ(p.Timeout, 15000);
  EXPECT_EQ(p.AddressMode, 2);
  EXPECT_EQ(p.UseSiteID, 0);
  EXPECT_EQ(std::string(p.PanelSerial), "0012345");
  EXPECT_EQ(std::string(p.Password), "pw");
  EXPECT_EQ(Form->Config()->IPPassword, "pw");

  // GPRS by address.
  Form->ConnectionPages->SetActivePage(Form->TabGPRS);
  Form->rbGPRSIPAdress->SetChecked(true);
  Form->rbGPRSIPAdress->OnClick(Form->rbGPRSIPAdress);
  EXPECT_FALSE(Form->PrepareGPRSAddress());
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Invalid IP address entered.    ");
  ASSERT_TRUE(Form->IPControl->AddAddress("10.1.2.3:5000"));
  Form->edGPRSSoftPwd->SetText("gp");
  ASSERT_TRUE(Form->PrepareGPRSAddress());
  EXPECT_EQ(p.Timeout, 45000);
  EXPECT_EQ(p.Port, 5000);
  EXPECT_EQ(std::string(p.ModuleAddress.Text), "10.1.2.3");
  EXPECT_EQ(std::string(p.Password), "gp");

  // GPRS call-back over UDP.
  Form->rbGPRSCallBack->SetChecked(true);
  Form->rbGPRSCallBack->OnClick(Form->rbGPRSCallBack);
  EXPECT_EQ(Form->GetConnectionKind(), 4);
  Form->edGPRSCallBack->SetText("6001");
  Form->chkUDP_TQ8436->SetChecked(true);
  ASSERT_TRUE(Form->PrepareGPRSCallBack());
  EXPECT_EQ(p.Medium, 7);
  EXPECT_EQ(Form->ConnectionKind(), 7);
  EXPECT_EQ(p.Port, 6001);
  EXPECT_TRUE(Form->WaitingForUDPCallBack);
  Form->chkUDP_TQ8436->SetChecked(false);
  EXPECT_FALSE(Form->PrepareGPRSCallBack()) << "without UDP the call-back wait starts, no scan";

  // Multi-serial, manual mode without a port.
  Form->ConnectionPages->SetActivePage(Form->TabMulti);
  Form->rdMSManual->SetChecked(true);
  Form->rdMSManual->OnClick(Form->rdMSManual);
  const size_t before = Dialogs.Boxes.size();
  EXPECT_FALSE(Form->PrepareMultiSerial());
  ASSERT_EQ(Dialogs.Boxes.size(), before + 1);
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Automatic scan is not allowed in manual mode.    ");
  EXPECT_EQ(Dialogs.Boxes.back().Caption, "Error");
  EXPECT_TRUE(Form->MSPortGroup->Enabled());
}

void Key(TWinControl* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(target->WindowData()->widget, key, modifiers);
  Application()->ProcessMessages();
}

TEST_F(MainForm, ShortcutsActOnlyWhileActive) {
  InstallLibraries();
  Start();
  int connects = 0, transfers = 0, adds = 0, codes = 0;
  Form->OnConnectAction = [&] { ++connects; };
  Form->OnStartTransfer = [&] { ++transfers; };
  Form->OnAddProducts = [&] { ++adds; };
  Form->OnToggleCodes = [&] { ++codes; };
  platform::MSG f5{};
  f5.message = WM_KEYDOWN;
  f5.wParam = 116;
  Form->ApplicationMessage(f5);
  EXPECT_EQ(connects, 0) << "not active";
  Form->Show();
  Form->SetFocus();
  Application()->ProcessMessages();
  ASSERT_TRUE(Form->Active());
  Key(Form, Qt::Key_F5);
  EXPECT_EQ(connects, 1);
  Key(Form, Qt::Key_F9);
  EXPECT_EQ(transfers, 0) << "the button is disabled";
  Form->StartTransferEnabled = true;
  Key(Form, Qt::Key_F9);
  EXPECT_EQ(transfers, 1);
  Key(Form, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(adds, 0) << "the tree has no node";
  Form->ProductTreeHasNodes = true;
  Key(Form, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(adds, 1);
  Key(Form, Qt::Key_A);
  EXPECT_EQ(adds, 1) << "the letter alone does nothing";
  Form->ProductTreeEnabled = true;
  Key(Form, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(codes, 1);
}

TEST_F(MainForm, TheConnectionPagesLookAsBefore) {
  InstallLibraries();
  Settings([](kestrel::TConfig& c) {
    c.PanelSN = "0012345";
    c.ConnectionIPType = 1;
    c.ConnectionGPRSType = 3;
  });
  Start();
  Form->Show();
  Application()->ProcessMessages();
  const char* names[] = {"main_serial", "main_internet", "main_gprs", "main_multiserial"};
  for (int32_t i = 0; i < 4; ++i) {
    Form->ConnectionPages->SetActivePageIndex(i);
    kestreltest::ExpectLooksAsBefore(*Form->ConnectionPages, names[i]);
  }
}

// The network log-in question (6624) that the update library's worker sends
// while a GPRS connection starts: the dialog offers the settings' GPRS
// password; the user types another over it and presses Enter; that one is
// answered, and the close writes it to the settings file. Cancel answers
// the library and keeps the setting.
TEST_F(MainForm, TheNetworkLogInQuestionOffersTheGprsPasswordAndKeepsWhatTheUserTyped) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "answered");
    InstallLibraries();
    Settings([](kestrel::TConfig& c) { c.GPRSPassword = "modpw"; });
    Start();
    const platform::HMODULE fake = Form->UpdateManager()->Handle();
    ASSERT_NE(fake, nullptr);
    const TFakeNotification question{6624, 0, 0, 1};
    fakeostrel::Control<TFakeOstrelScript>(fake, "FakeOstrelScript")("UpdateScan", &question, 1);
    fakeostrel::Control<TFakeOstrelClearLog>(fake, "FakeOstrelClearLog")();

    Form->ConnectionPages->SetActivePage(Form->TabGPRS);
    Form->rbGPRSIPAdress->SetChecked(true);
    Form->rbGPRSIPAdress->OnClick(Form->rbGPRSIPAdress);
    ASSERT_TRUE(Form->IPControl->AddAddress("10.1.2.3:5000"));
    EXPECT_EQ(Form->edGPRSSoftPwd->Text(), "modpw");

    // The dialog as the user meets it: the offered password read, the
    // field emptied and the new one typed, then Enter (or Escape).
    std::string offeredId, offered;
    bool shown = false;
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
      for (int32_t i = 0; i < Form->ComponentCount(); ++i) {
        auto* dialog = dynamic_cast<kestrel::TLogin*>(Form->Components(i));
        if (!dialog || !dialog->Visible()) continue;
        timer->stop();
        timer->deleteLater();
        shown = true;
        offeredId = dialog->GetID();
        offered = dialog->GetPassword();
        QWidget* field = dialog->PasswordEdit()->WindowData()->widget;
        QTest::keyClick(field, Qt::Key_End);
        for (int k = 0; k < 20; ++k) QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, "typedpw");
        QTest::keyClick(field, cancel ? Qt::Key_Escape : Qt::Key_Return);
        return;
      }
    });
    timer->start();
    kestreltest::TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
    ASSERT_TRUE(kestrel_test::PumpUntil(
        [&] { return fakeostrel::CallCount(fake, "UpdateProgOnLoginResult(") == 1; }))
        << fakeostrel::CallLog(fake);
    EXPECT_TRUE(shown);
    EXPECT_EQ(offeredId, "admin");
    EXPECT_EQ(offered, "modpw") << "the settings' GPRS password is offered";
    const std::string log = fakeostrel::CallLog(fake);
    if (cancel) {
      EXPECT_NE(log.find("UpdateProgOnLoginResult(admin,modpw,1)"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find("UpdateProgOnLoginResult(admin,typedpw,0)"), std::string::npos) << log;
      EXPECT_EQ(Form->edGPRSSoftPwd->Text(), "typedpw") << "the page shows the stored password";
    }

    platform::SendMessage(Form->Handle(), platform::WM_CLOSE, 1, 0);
    Closed();
    EXPECT_EQ(Stored()->GPRSPassword, cancel ? "modpw" : "typedpw") << "the settings file read back";
    platform::DeleteFile(SettingsFile());
  }
}

}  // namespace
