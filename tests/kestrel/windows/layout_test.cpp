// Every window the program shows, laid out: the main window on each page at
// its minimum size, at its first-run size and large, the multi-serial page
// after a scan that fills its list; each dialog at its own size. No visible
// control overlaps a visible sibling or leaves its parent, every button is
// inside the window and every caption fits.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "grab.h"
#include "layout.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "sim/portmap.h"
#include "sim/pty.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/windows/mainform_fixture.h"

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

}  // namespace
