// Every window the program shows, laid out: the main window on each page at
// its minimum size, at its first-run size and large, the multi-serial page
// after a scan that fills its list; each dialog at its own size. No visible
// control overlaps a visible sibling or leaves its parent, every button is
// inside the window and every caption fits.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/progressform.h"
#include "grab.h"
#include "layout.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/messages.h"
#include "sim/portmap.h"
#include "sim/pty.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/windows/mainform_fixture.h"
#include "treeview/stringtree.h"
#include "uikit/listviews.h"

namespace {

using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel_test::PumpUntil;

constexpr int kFirstPort = 63, kSecondPort = 64;

std::unique_ptr<ostrel::TProductInfo> Keypad(const char* serial) {
  auto p = std::make_unique<ostrel::TProductInfo>();
  p->Category = 2;
  p->FamilyCode = 0xA1;
  p->ProductCode = 31;
  p->ProductName = "Keypad";
  p->FamilyName = "LCD";
  p->SerialNumber = serial;
  p->Upgradable = 1;
  return p;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += "  " + line + "\n";
  return all;
}

class MainWindowLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESTREL_PORT_MAP", sim::TPortMap::Instance().FileName().c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    kestrel::TMultiSerialPage::CopyFolderOverride() = Folder.Str() + "Libraries";
    ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    ASSERT_NE(Form->UpdateManager()->Handle(), nullptr);
    Form->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    kestrel::TMultiSerialPage::CopyFolderOverride().clear();
  }
  // The multi-serial page's automatic scan finds a keypad on each of two ports.
  void ScanMultiSerial() {
    const int32_t ports[] = {kFirstPort, kSecondPort};
    auto first = Keypad("00000001"), second = Keypad("00000002");
    const ostrel::TProductInfo* found[] = {first.get(), second.get()};
    fakeostrel::Control<TFakeOstrelSetMultiScan>(Form->UpdateManager()->Handle(), "FakeOstrelSetMultiScan")(
        ports, nullptr, found, 2);
    Form->Config()->MSModeAuto = true;
    Form->ShowMultiSerialSettings();
    kestreltest::TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return Form->MultiSerial->plvMS->Items().Count() == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); }));
  }
  void ShowPage(int32_t index) {
    TTabSheet* page = Form->ConnectionPages->Pages(index);
    if (Form->ConnectionPages->ActivePage() == page) return;
    const TRect tab = Form->ConnectionPages->TabRect(index);
    kestreltest::TUser::Click(Form->ConnectionPages, TPoint((tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
    ASSERT_EQ(Form->ConnectionPages->ActivePage(), page);
  }

  kestrel_test::TempFolder Folder;
  sim::TPtyPort First{kFirstPort}, Second{kSecondPort};
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
};

TEST_F(MainWindowLayout, EveryPageAtTheMinimumAtTheFirstRunSizeAndLarge) {
  struct Page {
    const char* name;
    int32_t index;
    std::function<void()> before;
    const char* golden;  // the picture of the whole window at the minimum and large
  };
  const std::vector<Page> pages = {
      {"Serial", 0, nullptr, "window_serial"},
      {"Internet, by serial number", 1, [&] { Form->rbIPAdress->SetChecked(true); }, nullptr},
      {"Internet, by site", 1, [&] { Form->rbSiteID->SetChecked(true); }, "window_internet"},
      {"GPRS, by address", 2, [&] { Form->rbGPRSIPAdress->SetChecked(true); }, "window_gprs"},
      {"GPRS, call-back", 2, [&] { Form->rbGPRSCallBack->SetChecked(true); }, "window_gprs_callback"},
      {"Multi-Serial after a scan", 3, [&] { ScanMultiSerial(); }, "window_multiserial"},
  };
  const TPoint sizes[] = {{700, 500}, {760, 560}, {1280, 900}};
  for (const Page& page : pages) {
    ShowPage(page.index);
    if (page.before) page.before();
    Application()->ProcessMessages();
    for (const TPoint& size : sizes) {
      Form->SetBounds(0, 0, size.X, size.Y);
      Application()->ProcessMessages();
      SCOPED_TRACE(std::string(page.name) + " at " + std::to_string(size.X) + "x" + std::to_string(size.Y));
      ASSERT_EQ(Form->Width(), size.X);
      ASSERT_EQ(Form->Height(), size.Y);
      const std::vector<std::string> problems = kestreltest::LayoutProblems(*Form);
      EXPECT_TRUE(problems.empty()) << Join(problems);
      if (page.golden && size.X != 760)
        kestreltest::ExpectLooksAsBefore(*Form, std::string(page.golden) + (size.X == 700 ? "_min" : "_large"));
    }
  }
  EXPECT_TRUE(Form->MultiSerial->plvMS->Showing()) << "the multi-serial list is shown on its page";
}

// ---- the window as a user meets it ------------------------------------------------------

struct TMouseUser : guitest::FormTest {
  using FormTest::Click;
  using FormTest::MoveMouse;
  void TestBody() override {}
};

void Key(TWinControl* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(target->WindowData()->widget, key, modifiers);
  Application()->ProcessMessages();
}

std::unique_ptr<ostrel::TProductInfo> ScannedKeypad() {
  auto p = Keypad("00000042");
  p->CategoryName = "Keypads";
  return p;
}

TEST_F(MainWindowLayout, AfterAScanTheShortcutsWorkWithoutAClick) {
  const platform::HMODULE fake = Form->UpdateManager()->Handle();
  Form->ConnectionPages->SetActivePage(Form->TabSerial);
  Form->Config()->LastCom = 3;
  kestreltest::ScriptScanFinds(Form, *ScannedKeypad());
  ASSERT_TRUE(kestreltest::ClickConnect(Form));
  // The scan's progress window came and went; the main window is the active one.
  ASSERT_TRUE(PumpUntil([&] { return !Form->ProgressForm()->Visible(); }));
  Application()->ProcessMessages();
  EXPECT_EQ(Screen()->ActiveForm(), Form);
  const int scans = fakeostrel::CallCount(fake, "UpdateScan(");
  kestreltest::ScriptScanFinds(Form, *ScannedKeypad());
  Key(Form, Qt::Key_F5);
  EXPECT_EQ(fakeostrel::CallCount(fake, "UpdateScan("), scans + 1) << "F5 refreshes";
  ASSERT_TRUE(PumpUntil([&] { return Form->Connected() && !Form->ProgressForm()->Visible(); }));
  Application()->ProcessMessages();
  // Ctrl+Alt+C shows the family and product codes in the list.
  ASSERT_GT(Form->vstProducts->Items().Count(), 0);
  Key(Form, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(Form->CodeDisplay);
  EXPECT_NE(Form->vstProducts->Items()[0]->Caption().find("(F=A1 P=1F)"), std::string::npos)
      << Form->vstProducts->Items()[0]->Caption();
}

TEST_F(MainWindowLayout, TheMultiSerialPageShownHiddenAndShownAgainLeavesTheSerialPageClean) {
  ShowPage(3);
  ScanMultiSerial();
  // The greyed Refresh starts no scan.
  ASSERT_FALSE(Form->btnConnectRefresh->Enabled());
  const std::string calls = fakeostrel::CallLog(Form->UpdateManager()->Handle());
  kestreltest::TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
  QTest::mouseDClick(Form->btnConnectRefresh->WindowData()->widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  Application()->ProcessMessages();
  EXPECT_EQ(fakeostrel::CallLog(Form->UpdateManager()->Handle()), calls);
  EXPECT_EQ(Form->MultiSerial->plvMS->Items().Count(), 2);
  EXPECT_EQ(Form->pnlTop->Height(), kestrel::kTopBandMultiSerialHeight);
  EXPECT_TRUE(Form->MultiSerial->plvMS->Showing());
  EXPECT_FALSE(Form->btnSelectAllProducts->Visible());
  EXPECT_FALSE(Form->btnUnselectAllProducts->Visible());
  // The band below moved with the top band.
  EXPECT_EQ(Form->pnlDevices->Top(), kestrel::kTopBandMultiSerialHeight);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShowPage(0);
    EXPECT_EQ(Form->pnlTop->Height(), kestrel::kTopBandHeight);
    EXPECT_EQ(Form->pnlDevices->Top(), kestrel::kTopBandHeight);
    EXPECT_FALSE(Form->MultiSerial->plvMS->Showing());
    EXPECT_EQ(Form->MultiSerial->plvMS->Items().Count(), 0) << "the page change empties the list";
    EXPECT_TRUE(Form->btnSelectAllProducts->Showing());
    EXPECT_TRUE(Form->btnUnselectAllProducts->Showing());
    EXPECT_TRUE(Form->BoxSerialPort->Showing());
    const std::vector<std::string> problems = kestreltest::LayoutProblems(*Form);
    EXPECT_TRUE(problems.empty()) << Join(problems);
    ShowPage(3);
    EXPECT_EQ(Form->pnlTop->Height(), kestrel::kTopBandMultiSerialHeight);
    EXPECT_TRUE(Form->MultiSerial->plvMS->Showing());
  }
  ShowPage(0);
  kestreltest::ExpectLooksAsBefore(*Form, "window_serial_after_multiserial");
}

TEST_F(MainWindowLayout, TheStepsAreCaptionedAndAboutOpensTheAboutBox) {
  EXPECT_EQ(Form->lblStep1->Caption(), "Step 1: Select Communication Settings");
  EXPECT_EQ(Form->lblStep2->Caption(), "Step 2: Select Device(s)");
  EXPECT_EQ(Form->lblStep3->Caption(), "Step 3: Select Firmware");
  EXPECT_EQ(Form->lblStep4->Caption(), "Step 4: Transfer");
  EXPECT_EQ(Form->lblAboutKestrel->Caption(), "About...");
  // The product list's titles are readable in full.
  for (int32_t i = 0; i < Form->vstProducts->ColumnCount(); ++i) {
    const auto& column = Form->vstProducts->Column(i);
    EXPECT_GE(column.Width, kestreltest::TextWidthIn(Form->vstProducts, column.Caption) + 12) << column.Caption;
  }
  kestrel::TfrmDataModel model;
  Form->DataModel = &model;
  Form->SetFocus();
  Application()->ProcessMessages();
  int shown = 0;
  TCustomForm* box = nullptr;
  Form->ShowDialogModal = [&](TForm& dialog) -> TModalResult {
    ++shown;
    box = &dialog;
    EXPECT_EQ(dialog.Caption(), "About");
    // Shown modally: Escape closes it.
    QTimer::singleShot(0, [&] {
      Key(&dialog, Qt::Key_Escape);
      if (dialog.ModalResult() == mrNone) {
        ADD_FAILURE() << "Escape left the About box open";
        dialog.SetModalResult(mrAbort);
      }
    });
    return dialog.ShowModal();
  };
  TLabel* about = Form->lblAboutKestrel;
  const TPoint at(about->Left() + 4, about->Top() + 4);
  TMouseUser::MoveMouse(Form->pnlTop, at);
  EXPECT_EQ(about->Font().Color(), clBlue) << "the caption turns blue under the mouse";
  kestreltest::TUser::Click(Form->pnlTop, at);
  EXPECT_EQ(shown, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->Visible());
  EXPECT_EQ(about->Font().Color(), clWindowText);
  Form->DataModel = nullptr;
}

TEST_F(MainWindowLayout, TabGoesThroughTheSteps) {
  ShowPage(0);
  Form->BoxSerialPort->SetFocus();
  Application()->ProcessMessages();
  // The order the controls of the steps take the focus in.
  std::vector<TWinControl*> expected = {Form->BoxSerialPort, Form->BoxSerialBaudRate, Form->btnConnectRefresh,
                                        Form->vstDevices,    Form->vstProducts,       Form->btnSelectAllProducts,
                                        Form->btnUnselectAllProducts, Form->btnGetFromCorvaneWebSite,
                                        Form->btnVoiceID,    Form->FButtonExit};
  std::vector<TWinControl*> visited;
  for (int i = 0; i < 40 && visited.size() < 40; ++i) {
    Key(Form, Qt::Key_Tab);
    TWinControl* focused = FindControl(GetFocus());
    if (std::find(expected.begin(), expected.end(), focused) != expected.end() &&
        std::find(visited.begin(), visited.end(), focused) == visited.end())
      visited.push_back(focused);
    if (focused == Form->BoxSerialPort) break;
  }
  expected.erase(expected.begin());
  expected.push_back(Form->BoxSerialPort);
  EXPECT_EQ(visited, expected);
}

TEST(MainWindowPlacement, TheWindowComesBackWhereItWasAndMaximised) {
  kestrel_test::TempFolder folder;
  ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeOstrel"), folder.Str() + "libOstrel.so", false));
  ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeQuillon"), folder.Str() + "libQuillon.so", false));
  kestrel::KestrelFormOptions() = {folder.Str(), folder.Str(), folder.Str() + "Kestrel.Config", false};
  TScriptedDialogs dialogs;
  TDialogServiceScope scope{&dialogs};
  for (int32_t state : {0, 2}) {
    SCOPED_TRACE(state);
    {
      kestrel::TConfig config(folder.Str() + "Kestrel.Config", kestrel::TConfigDefaults());
      config.Load();
      config.WindowState = state;
      config.WindowLeft = 20;
      config.WindowTop = 30;
      config.WindowWidth = 720;
      config.WindowHeight = 540;
      config.Save();
    }
    auto* form = CreateForm<TKestrelForm>(nullptr);
    EXPECT_EQ(form->NormalBounds(), TRect(20, 30, 740, 570));
    EXPECT_EQ(form->WindowState(), state == 2 ? TWindowState::wsMaximized : TWindowState::wsNormal);
    form->Show();
    Application()->ProcessMessages();
    platform::SendMessage(form->Handle(), platform::WM_CLOSE, 1, 0);
    form->Free();
    Application()->ProcessMessages();
  }
  kestrel::KestrelFormOptions() = {};
}

}  // namespace
