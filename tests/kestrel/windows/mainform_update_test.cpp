// The program's main job from its window, as a user does it, with the real
// update and panel libraries and the LCD keypad (2.2 boot loader) simulated
// on a pty mapped to COM3: choose the port, connect, pick the keypad and the
// update file, answer the version question, transfer. A clean run leaves the
// image in the keypad's flash with the stages shown and "Success" in the
// list; replies corrupted until the retries run out end with the library's
// failure text; Cancel during the blocks ends as stopped.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grab.h"
#include "layout.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/progress.h"
#include "kestrel/core/versioncheck.h"
#include "kestrel/core/multiserial.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/progressform.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/messages.h"
#include "sim/portmap.h"
#include "mainform_fixture.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "treeview/stringtree.h"
#include "uikit/listviews.h"

namespace {

using namespace platform::gui;
using kestrel::TfrmProgress;
using kestrel::TKestrelForm;
using kestrel_test::PumpUntil;
using kestrel_test::TempFolder;
using kestreltest::TUser;

constexpr int kCom = 3;
constexpr const char* kSucceeded = "Transfer completed successfully !    ";

// The user's answers to the boxes, by their text; every box is recorded, and
// a test may look at the windows while one is open.
class TUserAnswers : public TScriptedDialogs {
 public:
  int32_t MessageBox(const TMessageBoxRequest& request) override {
    Boxes.push_back(request);
    if (WhileOpen) WhileOpen(request);
    for (const auto& [text, answer] : Answers)
      if (request.Text == text) return answer;
    return DefaultButton(request.Flags);
  }
  std::vector<std::pair<std::string, int32_t>> Answers;
  std::function<void(const TMessageBoxRequest&)> WhileOpen;
  std::string Texts() const {
    std::string all;
    for (const TMessageBoxRequest& b : Boxes) all += "[" + b.Caption + "] " + b.Text + "\n";
    return all;
  }
  bool Shown(const std::string& text) const {
    for (const TMessageBoxRequest& b : Boxes)
      if (b.Text == text) return true;
    return false;
  }
};

void Key(TWinControl* control, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(control->WindowData()->widget, key, modifiers);
  Application()->ProcessMessages();
}

class MainFormUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldSink = platform::SetDebugSink([](std::string_view) {});
    // The simulator's port map: COM3 is the keypad's pty.
    setenv("KESTREL_PORT_MAP", sim::TPortMap::Instance().FileName().c_str(), 1);
    Rig = std::make_unique<ostrel::test::TKeypadRig>(kCom);
    ASSERT_TRUE(platform::CopyFile(OSTREL_LIBRARY_PATH, Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(QUILLON_LIBRARY_PATH, Folder.Str() + "libQuillon.so", false));
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->Show();
    Form->FormActivate();
    Application()->ProcessMessages();
    ASSERT_NE(Form->UpdateManager()->Handle(), nullptr);
  }
  void TearDown() override {
    if (Rig) Rig->Resume();
    if (Form) Form->Free();
    Application()->ProcessMessages();
    Rig.reset();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
    platform::SetDebugSink(FOldSink);
  }

  // The serial page, COM3 chosen from the port list, Connect; the keypad
  // found and listed.
  void Connect() {
    Form->ConnectionPages->SetActivePage(Form->TabSerial);
    Application()->ProcessMessages();
    Form->BoxSerialPort->SetFocus();
    Key(Form->BoxSerialPort, Qt::Key_Down, Qt::AltModifier);  // the list drops
    for (int i = 0; i < kCom; ++i) Key(Form->BoxSerialPort, Qt::Key_Down);
    Key(Form->BoxSerialPort, Qt::Key_Return);
    ASSERT_EQ(Form->BoxSerialPort->ItemIndex(), kCom);
    ASSERT_EQ(Form->Config()->LastCom, kCom);
    TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return Form->Connected(); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); }));
  }
  // The keypad's node, and an update file of it chosen through "Browse...",
  // of the version the keypad has (so the version question is asked).
  void PickKeypadAndFile() {
    kestrel::TProductTree::TItem* keypad = nullptr;
    for (kestrel::TProductTree::TItem* item : Form->ProductTree().ProductItems())
      if (item->Node->FamilyCode == 0xA1 && item->Node->ProductCode == 113) keypad = item;
    ASSERT_NE(keypad, nullptr);
    Form->vstDevices->SetFocusedNode(Form->NodeOf(keypad));
    Application()->ProcessMessages();
    ASSERT_EQ(Form->vstProducts->Items().Count(), 1);
    const ostrel::TProcessorInfo& cpu = kestrel::FirstProcessor(*keypad->FirstProduct());
    ASSERT_TRUE(ostrel::test::WriteKeypadFile(
        File, ostrel::TVersion(cpu.VersionMajor, cpu.VersionMinor, cpu.VersionBuild)));
    Dialogs.AnswerFile(File);
    TUser::Click(Form->FButtonBrowse, TPoint(10, 10));
    ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); }));
    ASSERT_EQ(Form->BoxSelectFirmware->Text(), "keypad.cuf");
    ASSERT_TRUE(Form->btnStartTransfer->Enabled());
  }
  // Start Transfer; Yes to the same-version question.
  void Transfer() {
    Dialogs.Answers.push_back({kestrel::VersionPromptText(kestrel::TVersionPromptId::Same), IDYES});
    // What the progress window shows at each stage, as the library reports it.
    kestrel::TUpdateManager& um = *Form->UpdateManager();
    Watch(um.OnProgFormat);
    Watch(um.OnProgValidateProgramming);
    auto programming = um.OnProgProgramming;
    um.OnProgProgramming = [this, programming](int32_t step) {
      programming(step);
      Details.push_back(Form->ProgressForm()->DetailLabel()->Caption());
    };
    auto initialize = um.OnProgInitialize;
    um.OnProgInitialize = [this, initialize](int32_t total) {
      initialize(total);
      Steps.push_back(Form->ProgressForm()->Steps().CurrentStep());
    };
    TUser::Click(Form->btnStartTransfer, TPoint(10, 10));
    ASSERT_TRUE(Form->ProgressForm()->Visible());
  }
  template <class F>
  void Watch(F& event) {
    auto old = event;
    event = [this, old](auto... args) {
      old(args...);
      Steps.push_back(Form->ProgressForm()->Steps().CurrentStep());
    };
  }
  std::string ResultText() { return Form->vstProducts->Items()[0]->SubItems().at(3); }
  // A keypad of a serial number of wide letters and digits in place of the fixture's.
  void KeypadOfSerial(std::array<uint8_t, 4> serial) {
    Rig.reset();
    Rig = std::make_unique<ostrel::test::TKeypadRig>(kCom, serial);
  }
  // The window at a size, and a list of it checked at that size: no text of
  // the list is cut, and scrolled sideways to its end (Right on the focused
  // list) a column's texts read whole from the column's left edge to their own
  // right ends. The list goes back to its start afterwards.
  void ExpectColumnReadsWholeScrolled(TListView& list, int32_t column, int32_t width, int32_t height,
                                      const char* golden) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Form->SetBounds(Form->Left(), Form->Top(), width, height);
    Application()->ProcessMessages();
    EXPECT_EQ(kestreltest::CutListTexts(list), std::vector<std::string>{});
    int32_t left = 0;  // the column's left edge among the columns
    for (int32_t i = 0; i < column; ++i) left += list.Column(i).Width;
    int32_t textRight = left;
    for (int32_t row = 0; row < list.Items().Count(); ++row)
      textRight = std::max(textRight, left + 6 + kestreltest::TextWidthIn(&list, list.Items()[row]->SubItems().at(
                                                                                     size_t(column - 1))));
    TUser::Click(&list, TPoint(60, list.HeaderHeight() + list.RowHeight() / 2));
    ASSERT_TRUE(list.Focused());
    for (int i = 0; i < 100 && list.HorzPos() + list.ClientWidth() < list.ColumnsWidth(); ++i) Key(&list, Qt::Key_Right);
    EXPECT_LE(textRight - list.HorzPos(), list.ClientWidth()) << "the texts read whole";
    EXPECT_GE(left - list.HorzPos(), 0) << "from the column's left edge";
    if (golden) kestreltest::ExpectLooksAsBefore(list, golden);
    for (int i = 0; i < 100 && list.HorzPos() > 0; ++i) Key(&list, Qt::Key_Left);
    EXPECT_EQ(list.HorzPos(), 0);
  }

  platform::TDebugSink FOldSink;
  TempFolder Folder;
  const std::string File = Folder.Str() + "keypad.cuf";
  TUserAnswers Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  std::unique_ptr<ostrel::test::TKeypadRig> Rig;
  TKestrelForm* Form = nullptr;
  std::vector<uint8_t> Steps;
  std::vector<std::string> Details;
  // The erase and write waits and the reply time-outs, ten times faster.
  platform::TTimeScaleGuard FScale{10};
};

TEST_F(MainFormUpdate, AWholeUpdateFromTheWindow) {
  Connect();
  PickKeypadAndFile();
  // The list at the success message, before the window scans again.
  bool pictured = false;
  Dialogs.WhileOpen = [&](const TMessageBoxRequest& box) {
    if (box.Text != kSucceeded || pictured) return;
    pictured = true;
    EXPECT_EQ(Form->vstProducts->Column(4).Caption, "Result");
    EXPECT_EQ(ResultText(), "Success");
    kestreltest::ExpectLooksAsBefore(*Form->vstProducts, "main_transfer_result");
  };
  Rig->PauseAtBlock(1);
  Transfer();

  // Mid-transfer: the keypad holds the second block's reply (not for long:
  // the library sends a block again after its reply time-out).
  ASSERT_TRUE(PumpUntil([&] { return Rig->WaitPaused(0); }, 60000));
  TfrmProgress* progress = Form->ProgressForm();
  TBitmap midTransfer(progress->ClientWidth(), progress->ClientHeight());
  {
    // While the window is looked at, the library's block retries (four
    // replies of 1 s) run on the real clock: at the fixture's faster clock
    // they last 0.4 s, less than a loaded machine may take to paint and grab.
    platform::TTimeScaleGuard realTime(1);
    ASSERT_TRUE(PumpUntil([&] { return progress->DetailLabel()->Caption() == "Processing block 1 of 3"; }))
        << progress->DetailLabel()->Caption() << " " << testing::PrintToString(Details) << testing::PrintToString(Steps);
    EXPECT_EQ(progress->ProgressBar()->Position(), 33);
    progress->Repaint();
    Application()->ProcessMessages();
    guitest::GrabClient(progress, progress, midTransfer);
    Rig->Resume();
  }
  treetest::ExpectGolden(midTransfer, "progress_transfer");

  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Shown(kSucceeded); }, 60000)) << Dialogs.Texts();
  EXPECT_TRUE(Dialogs.Shown(kestrel::VersionPromptText(kestrel::TVersionPromptId::Same)));
  EXPECT_TRUE(pictured);
  Steps.erase(std::unique(Steps.begin(), Steps.end()), Steps.end());
  EXPECT_EQ(Steps, (std::vector<uint8_t>{4, 5, 6})) << "formatting, transferring, validating";
  EXPECT_NE(std::find(Details.begin(), Details.end(), "Processing block 3 of 3"), Details.end());
  ASSERT_EQ(Rig->FlashSize(), 768u);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(Rig->FlashAt(i), ostrel::test::ImageByte(int32_t(i))) << i;
  // Afterwards the window scans the keypad again.
  ASSERT_TRUE(PumpUntil([&] { return Form->Connected() && Form->vstProducts->Items().Count() == 1; }, 60000));
}

// The keypad unplugged while the success box is up: the window's rescan of
// COM3 finds no port there, and says so ("no valid communication port"),
// not that another program holds it.
TEST_F(MainFormUpdate, AKeypadUnpluggedAfterTheSuccessEndsTheRescanWithNoValidPort) {
  Connect();
  PickKeypadAndFile();
  Dialogs.WhileOpen = [&](const TMessageBoxRequest& box) {
    if (box.Text == kSucceeded) Rig->Unplug();
  };
  Transfer();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Shown(kSucceeded); }, 60000)) << Dialogs.Texts();
  const size_t atSuccess = Dialogs.Boxes.size();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Boxes.size() > atSuccess; }, 60000)) << Dialogs.Texts();
  const TMessageBoxRequest& failure = Dialogs.Boxes[atSuccess];
  EXPECT_EQ(failure.Text, kestrel::GetFailureText(20)) << Dialogs.Texts();
  EXPECT_FALSE(Dialogs.Shown(kestrel::GetFailureText(18))) << Dialogs.Texts();
}

// The rescan after a success starts once the window has answered the
// success (the update library's thread that reported it goes on): an event
// queued on the window thread while the success box is up is served before
// the rescan starts, and the success is not left to the library's time-out.
TEST_F(MainFormUpdate, TheRescanAfterASuccessStartsAfterTheWindowHasAnsweredIt) {
  Connect();
  PickKeypadAndFile();
  std::mutex lock;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    order.push_back(what);
  };
  const platform::TDebugSink quiet = platform::SetDebugSink([&](std::string_view line) {
    if (line.find("TUpdateManager.Scan") != std::string_view::npos) note("rescan");
  });
  constexpr platform::UINT kMarker = platform::WM_USER + 77;
  const platform::HWND marker = platform::AllocateHWnd([&](platform::TMessage& m) {
    if (m.Msg == kMarker) note("event");
  });
  Dialogs.WhileOpen = [&](const TMessageBoxRequest& box) {
    if (box.Text == kSucceeded) platform::PostMessage(marker, kMarker, 0, 0);
  };
  Transfer();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Shown(kSucceeded); }, 60000)) << Dialogs.Texts();
  ASSERT_TRUE(PumpUntil([&] { return Form->Connected() && Form->vstProducts->Items().Count() == 1; }, 60000));
  platform::SetDebugSink(quiet);
  platform::DeallocateHWnd(marker);
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(order, (std::vector<std::string>{"event", "rescan"})) << "the window served its queue first";
}

TEST_F(MainFormUpdate, ClicksOnTheGreyedStartTransferDuringTheTransferDoNothing) {
  Connect();
  PickKeypadAndFile();
  Rig->PauseAtBlock(1);
  Transfer();
  ASSERT_TRUE(PumpUntil([&] { return Rig->WaitPaused(0); }, 60000));
  ASSERT_FALSE(Form->btnStartTransfer->Enabled());
  // The user clicks the grey button, twice, then double-clicks it.
  TUser::Click(Form->btnStartTransfer, TPoint(10, 10));
  TUser::Click(Form->btnStartTransfer, TPoint(30, 12));
  QTest::mouseDClick(Form->btnStartTransfer->WindowData()->widget, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  Application()->ProcessMessages();
  Key(Form->btnStartTransfer, Qt::Key_Space);
  Rig->Resume();
  ASSERT_TRUE(PumpUntil([&] { return Dialogs.Shown(kSucceeded); }, 60000)) << Dialogs.Texts();
  int questions = 0, successes = 0;
  for (const TMessageBoxRequest& b : Dialogs.Boxes) {
    if (b.Text == kestrel::VersionPromptText(kestrel::TVersionPromptId::Same)) ++questions;
    if (b.Text == kSucceeded) ++successes;
  }
  EXPECT_EQ(questions, 1) << "no second transfer was started\n" << Dialogs.Texts();
  EXPECT_EQ(successes, 1);
  ASSERT_EQ(Rig->FlashSize(), 768u);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(Rig->FlashAt(i), ostrel::test::ImageByte(int32_t(i))) << i;
}

TEST_F(MainFormUpdate, CorruptedRepliesEndWithTheLibrarysFailureText) {
  Connect();
  PickKeypadAndFile();
  Rig->Fault(0x11, sim::TBootFault::Corrupt, 1000);
  Transfer();
  int code = -1;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const TMessageBoxRequest& b : Dialogs.Boxes)
          for (int c = 3; c < 256 && code < 0; ++c)
            if (c != 6 && b.Caption == "Warning" && b.Text == kestrel::GetFailureText(uint8_t(c))) code = c;
        return code >= 0;
      },
      60000));
  EXPECT_EQ(code, 42) << "the programming failure the library reports";
  EXPECT_FALSE(Form->ProgressForm()->Visible());
  EXPECT_EQ(Form->vstProducts->Column(4).Caption, "Result");
  EXPECT_EQ(ResultText().rfind("Unable to update (code: ", 0), 0u) << ResultText();
  EXPECT_FALSE(Dialogs.Shown(kSucceeded));
}

TEST_F(MainFormUpdate, CancelDuringTheBlocksEndsAsStopped) {
  Connect();
  PickKeypadAndFile();
  Rig->PauseAtBlock(1);
  Transfer();
  ASSERT_TRUE(PumpUntil([&] { return Rig->WaitPaused(0); }, 60000));
  Dialogs.Answers.push_back({"Cancel current process ?", IDYES});
  Dialogs.Answers.push_back({"Remaining delay, do you wish to wait?\r\n(Press CANCEL to continue ongoing update)", IDNO});
  TUser::Click(Form->ProgressForm()->CancelButton(), TPoint(10, 10));
  Rig->Resume();
  ASSERT_TRUE(PumpUntil([&] { return ResultText() == "Stopped"; }, 60000)) << Dialogs.Texts();
  EXPECT_TRUE(Dialogs.Shown("Cancel current process ?") ||
              Dialogs.Shown("Remaining delay, do you wish to wait?\r\n(Press CANCEL to continue ongoing update)"));
  EXPECT_FALSE(Form->ProgressForm()->Visible());
  EXPECT_EQ(Form->vstProducts->Column(4).Caption, "Result");
  EXPECT_TRUE(Form->btnStartTransfer->Enabled());
  EXPECT_FALSE(Dialogs.Shown(kSucceeded));
  EXPECT_LT(Rig->FlashSize(), 768u);
}

// The keypad refuses every block, as the keypad of try-keypad.sh
// --check-failure does: the transfer ends through the failure notice, not
// through "Transfer failed.", and at the window's first-run size and at its
// smallest the product list cuts none of its texts (the 8-character serial
// among them); the result reads whole once the list is scrolled to it.
TEST_F(MainFormUpdate, AFailedKeypadsResultAndSerialReadWholeAtTheFirstRunAndTheSmallestSize) {
  KeypadOfSerial({0xD0, 0xB8, 0xC3, 0xDA});
  Connect();
  PickKeypadAndFile();
  ASSERT_EQ(Form->vstProducts->Items()[0]->SubItems().at(1), "D0B8C3DA");
  Rig->Fault(0x11, sim::TBootFault::Refuse, 1000);
  Transfer();
  ASSERT_TRUE(PumpUntil([&] { return ResultText().rfind("Unable to update (code: ", 0) == 0; }, 60000))
      << Dialogs.Texts();
  EXPECT_EQ(ResultText(), "Unable to update (code: 3)");
  EXPECT_FALSE(Dialogs.Shown("Transfer failed.    ")) << Dialogs.Texts();
  EXPECT_EQ(Form->vstProducts->Column(4).Caption, "Result");
  ExpectColumnReadsWholeScrolled(*Form->vstProducts, 4, 760, 560, "main_products_failure_notice_scrolled");
  ExpectColumnReadsWholeScrolled(*Form->vstProducts, 4, 700, 500, nullptr);
}

// Two keypads on the multi-serial page, each on its own copy of the
// libraries, the second refusing every block: after the scan and the
// transfer the list shows the first one's success and the second one's
// failure whole, at the window's first-run size and at its smallest.
TEST_F(MainFormUpdate, TheMultiSerialListShowsOneKeypadsSuccessAndTheOthersFailureWhole) {
  // Both keypads are plugged in before the program starts.
  constexpr int kSecondCom = 4;
  TearDown();
  Form = nullptr;
  ostrel::test::TKeypadRig second(kSecondCom, {0xBD, 0xCD, 0x0D, 0xB8});
  second.Fault(0x11, sim::TBootFault::Refuse, 1000);
  SetUp();
  struct TCopies {
    explicit TCopies(const std::string& folder) { kestrel::TMultiSerialPage::CopyFolderOverride() = folder; }
    ~TCopies() { kestrel::TMultiSerialPage::CopyFolderOverride().clear(); }
  } copies(Folder.Str() + "Libraries");
  ASSERT_TRUE(ostrel::test::WriteKeypadFile(Form->CUFFolder() + "keypad.cuf"));
  Form->SetBounds(Form->Left(), Form->Top(), 760, 560);
  Form->ConnectionPages->SetActivePage(Form->TabMulti);
  Application()->ProcessMessages();
  TUser::Click(Form->rdMSManual, TPoint(4, 8));
  ASSERT_TRUE(Form->rdMSManual->Checked());
  // COM3 and COM4 from the first two port lists, as in the serial page's list.
  const int ports[] = {kCom, kSecondCom};
  for (int slot = 0; slot < 2; ++slot) {
    TComboBox* box = Form->cbMSPort[slot];
    ASSERT_TRUE(box->Enabled());
    box->SetFocus();
    Key(box, Qt::Key_Down, Qt::AltModifier);
    Key(box, Qt::Key_Home);
    for (int i = 0; i < ports[slot]; ++i) Key(box, Qt::Key_Down);
    Key(box, Qt::Key_Return);
    ASSERT_EQ(box->ItemIndex(), ports[slot]);
  }
  for (int slot = 2; slot < 4; ++slot) ASSERT_EQ(Form->cbMSPort[slot]->ItemIndex(), 0);
  TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
  uikit::TCorvaneListView* list = Form->MultiSerial->plvMS;
  ASSERT_TRUE(PumpUntil([&] { return list->Items().Count() == 2 && Form->StartTransferEnabled; }, 120000))
      << Dialogs.Texts();
  ASSERT_EQ(Form->BoxSelectFirmware->Text(), "keypad.cuf");
  TUser::Click(Form->btnStartTransfer, TPoint(10, 10));
  auto status = [&](int32_t row) { return list->Items()[row]->SubItems().at(size_t(kestrel::mcStatus - 1)); };
  ASSERT_TRUE(PumpUntil(
      [&] {
        return status(0) == kestrel::kSlotCompletedText && status(1).rfind("Unable to update (code: ", 0) == 0;
      },
      240000))
      << status(0) << " / " << status(1) << "\n" << Dialogs.Texts();
  EXPECT_EQ(list->Items()[0]->Caption(), std::to_string(kCom));
  EXPECT_EQ(status(1), "Unable to update (code: 3)");
  ExpectColumnReadsWholeScrolled(*list, kestrel::mcStatus, 760, 560, "main_multiserial_results_scrolled");
  ExpectColumnReadsWholeScrolled(*list, kestrel::mcStatus, 700, 500, nullptr);
}

}  // namespace
