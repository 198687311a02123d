// The main window's multi-serial list over four slots on copies of the fake
// libraries: the scan through the connect hook fills the list, the transfer
// hook starts the checked rows, a slot's log-in dialog opens without waiting.
#include "kestrel/windows/multiserialpage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "grab.h"
#include "layout.h"
#include "platform/gui/window.h"
#include "uikit/listviews.h"

#include <QScrollBar>
#include <QWheelEvent>
#include "kestrel/windows/logindialogs.h"
#include "kestrel/windows/mainform.h"
#include "ostrel/api/notifications.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/messages.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakeostrel.h"
#include "tests/kestrel/fakes/fakequillon.h"
#include "kestrel/core/multiupdatemng.h"
#include "quillon/core/kv_messages.h"

namespace {

using namespace platform::gui;
using kestrel::TKestrelForm;

std::string Fake(const std::string& variant) { return std::string(FAKE_OSTREL_DIR) + "/lib" + variant + ".so"; }

bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::MsgWaitForMultipleObjects(0, nullptr, false, 20, platform::QS_ALLINPUT);
    Application()->ProcessMessages();
  }
  return true;
}

std::string CallLog(platform::HMODULE handle) {
  auto log = platform::GetProc<TFakeOstrelCallLog>(handle, "FakeOstrelCallLog");
  std::string text(size_t(log(nullptr, 0)), '\0');
  log(text.data(), int32_t(text.size()));
  return text;
}

class MultiSerialPage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    kestrel::TMultiSerialPage::CopyFolderOverride() = Folder.Str() + "Libraries";
    ASSERT_TRUE(platform::CopyFile(Fake("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(Fake("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    Page = Form->MultiSerial.get();
    Page->MakeSlots();
    ASSERT_NE(Page->Slots(), nullptr);
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    kestrel::TMultiSerialPage::CopyFolderOverride().clear();
    unsetenv("KESTREL_PORT_MAP");
  }
  platform::HMODULE SlotHandle(int32_t i) { return Page->Slots()->GetProduct(i)->Handle(); }
  // Slot i finds a keypad on port 21 + i.
  void AttachKeypads() {
    for (int32_t i = 0; i < 4; ++i) {
      auto p = std::make_unique<ostrel::TProductInfo>();
      p->FamilyCode = 0xA1;
      p->ProductCode = 31;
      p->ProductName = "Keypad";
      p->FamilyName = "LCD";
      p->SerialNumber = ("0000000" + std::to_string(i)).c_str();
      p->Processors.GetProcessorInfo(0)->VersionMajor = 2;
      p->Processors.GetProcessorInfo(0)->VersionMinor = 16;
      p->Processors.GetProcessorInfo(0)->VersionBuild = 6;
      const int32_t port = 21 + i;
      const ostrel::TProductInfo* list[] = {p.get()};
      platform::GetProc<TFakeOstrelSetMultiScan>(SlotHandle(i), "FakeOstrelSetMultiScan")(&port, nullptr, list, 1);
      Form->cbMSPort[i]->SetItemIndex(port);
    }
    Form->Config()->MSModeAuto = false;
  }

  kestrel_test::TempFolder Folder;
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
  kestrel::TMultiSerialPage* Page = nullptr;
};

// A keypad whose transfer fails: its result stands in the Status column, off
// the list's right edge with "Bootloader Ver" until the list is scrolled
// there with Shift and the wheel. The Status column is as wide as the
// result needs (its text + 30, never less than its first 140 pixels): no text
// of the list is cut, and scrolled to its end the result reads whole.
TEST_F(MultiSerialPage, AFailedKeypadsResultReadsWholeOnceTheListIsScrolledSideways) {
  AttachKeypads();
  platform::GetProc<TFakeOstrelMatchByContent>(Form->UpdateManager()->Handle(), "FakeOstrelMatchByContent")(1);
  std::ofstream(Form->CUFFolder() + "keypad.cuf") << "CUF F=A1 P=1F";
  Form->OnMultiSerialScan();
  TListItems& rows = Page->plvMS->Items();
  ASSERT_TRUE(PumpUntil([&] { return rows.Count() == 4 && Form->StartTransferEnabled; }));
  platform::GetProc<TFakeOstrelSetResult>(SlotHandle(1), "FakeOstrelSetResult")("UpdateProg", 3);
  Form->cbMSBaud->Items().Clear();
  Form->cbMSBaud->Items().Add("115200");
  Form->cbMSBaud->SetItemIndex(0);
  ASSERT_TRUE(Form->OnMultiSerialStart());
  const std::string text = "Unable to update (code: 3)";
  ASSERT_EQ(rows.Item(1)->SubItems()[kestrel::mcStatus - 1], text);

  Form->ConnectionPages->SetActivePage(Form->TabMulti);
  Form->Show();
  Application()->ProcessMessages();
  uikit::TCorvaneListView* list = Page->plvMS;
  QScrollBar* bar = FindWindowData(list->Handle())->bars[SB_HORZ].widget;
  ASSERT_TRUE(bar->isVisible());
  int32_t bootLeft = 0;  // the left edges of "Bootloader Ver" and "Status" among the columns
  for (int32_t i = 0; i < kestrel::mcBootloader; ++i) bootLeft += list->Column(i).Width;
  const int32_t statusLeft = bootLeft + list->Column(kestrel::mcBootloader).Width;
  const int32_t statusRight = statusLeft + list->Column(kestrel::mcStatus).Width;
  ASSERT_GT(statusLeft, list->ClientWidth()) << "the result column starts beyond the list's right edge";
  QWidget* widget = FindWindowData(list->Handle())->widget;
  const QRect client = FindWindowData(list->Handle())->ClientRectInWindow();
  const QPoint at = client.center();
  for (int i = 0; i < 40 && list->HorzPos() + list->ClientWidth() < list->ColumnsWidth(); ++i) {
    QWheelEvent e(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &e);
    Application()->ProcessMessages();
  }
  EXPECT_GE(bootLeft - list->HorzPos(), 0) << "Bootloader Ver shows from its left edge";
  EXPECT_EQ(statusRight - list->HorzPos(), list->ClientWidth()) << "the result column shows to its right edge";
  EXPECT_EQ(list->Column(kestrel::mcStatus).Width, std::max(140, kestreltest::TextWidthIn(list, text) + 30));
  EXPECT_EQ(kestreltest::CutListTexts(*list), std::vector<std::string>{});
  EXPECT_LE(statusLeft + 6 + kestreltest::TextWidthIn(list, text) - list->HorzPos(), list->ClientWidth())
      << "the result reads whole";
  kestreltest::ExpectLooksAsBefore(*list, "main_multiserial_failed_scrolled");
}

TEST_F(MultiSerialPage, TheConnectHookFillsTheListAndTheStartHookStartsTheCheckedRows) {
  ASSERT_TRUE(Form->OnMultiSerialScan);
  ASSERT_TRUE(Form->OnMultiSerialStart);
  AttachKeypads();
  // The scan's end lists the update files of the keypads' kind.
  platform::GetProc<TFakeOstrelMatchByContent>(Form->UpdateManager()->Handle(), "FakeOstrelMatchByContent")(1);
  std::ofstream(Form->CUFFolder() + "keypad.cuf") << "CUF F=A1 P=1F";
  Form->OnMultiSerialScan();
  TListItems& rows = Page->plvMS->Items();
  ASSERT_TRUE(PumpUntil([&] { return rows.Count() == 4 && Form->StartTransferEnabled; }));
  EXPECT_EQ(rows.Item(0)->Caption(), "21");
  EXPECT_EQ(rows.Item(3)->Caption(), "24");
  EXPECT_EQ(rows.Item(0)->SubItems()[kestrel::mcFirmware - 1], "2.10.006");
  EXPECT_EQ(Form->Config()->MSPorts.GetPort(2), 23);
  EXPECT_TRUE(Form->ProductTreeHasNodes);
  // The list as it shows on its page.
  Form->ConnectionPages->SetActivePage(Form->TabMulti);
  Form->Show();
  kestreltest::ExpectLooksAsBefore(*Page->plvMS, "main_multiserial_list");

  // Two of four checked: two transfers, the others are not processed.
  rows.Item(1)->SetChecked(false);
  rows.Item(2)->SetChecked(false);
  TFakeNotification ask{ostrel::WM_PROG_LOGIN, 0, 0, 0};
  platform::GetProc<TFakeOstrelScript>(SlotHandle(3), "FakeOstrelScript")("UpdateProg", &ask, 1);
  Form->cbMSBaud->Items().Clear();
  Form->cbMSBaud->Items().Add("115200");
  Form->cbMSBaud->SetItemIndex(0);
  EXPECT_EQ(Page->SelectedUpdateFile(), Form->CUFFolder() + "keypad.cuf");
  ASSERT_TRUE(Form->OnMultiSerialStart());
  int progs = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const std::string log = CallLog(SlotHandle(i));
    for (size_t at = log.find("UpdateProg("); at != std::string::npos; at = log.find("UpdateProg(", at + 1)) ++progs;
  }
  EXPECT_EQ(progs, 2);
  EXPECT_EQ(rows.Item(0)->SubItems()[kestrel::mcStatus - 1], kestrel::kSlotConnectingText);
  EXPECT_EQ(rows.Item(1)->SubItems()[kestrel::mcStatus - 1], kestrel::kSlotNotProcessedText);
  EXPECT_EQ(rows.Item(2)->SubItems()[kestrel::mcStatus - 1], kestrel::kSlotNotProcessedText);
  EXPECT_EQ(Page->Slots()->GetProduct(0)->Manager->ComParameters().ProgBaudRate, 115200u);
  EXPECT_FALSE(Form->StartTransferEnabled);

  // The fourth slot's library asks for its log-in: its dialog opens and the others go on.
  ASSERT_TRUE(PumpUntil([&] { return Page->LoginForm(3)->Visible(); }));
  EXPECT_EQ(Page->LoginForm(3)->SerialCaption(), u"Serial #: 00000003");
  EXPECT_FALSE(Page->LoginForm(0)->Visible());
}

}  // namespace

namespace {

// A connector problem posted by one slot's panel library fails that slot's
// update manager only.
TEST_F(MultiSerialPage, ASlotsConnectorProblemFailsThatSlotsManager) {
  std::vector<int> failures(4, 0);
  for (int32_t i = 0; i < 4; ++i) {
    kestrel::TUpdateManager& m = *Page->Slots()->GetProduct(i)->Manager;
    auto before = m.OnFailure;
    m.OnFailure = [&failures, i, before](const ostrel::TResultParameters& r, ostrel::TProductInfoList* list) {
      EXPECT_EQ(r.Result, 72);
      ++failures[size_t(i)];
      if (before) before(r, list);
    };
  }
  const TFakeNotification problem{quillon::WM_SerialConnectorProblem, 16, 0, 1};
  platform::GetProc<TFakeQuillonPost>(Page->Slots()->GetProduct(1)->Gen->Module(), "FakeQuillonPost")(&problem, 1);
  ASSERT_TRUE(kestrel_test::PumpUntil([&] { return failures[1] > 0; }, 5000));
  EXPECT_EQ(failures, (std::vector<int>{0, 1, 0, 0}));
}

}  // namespace
