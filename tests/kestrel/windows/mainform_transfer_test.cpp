// The main window during and after a transfer, over the fake update library:
// the version and language-set questions with the boxes and answers the
// library gets, the stages on the progress window, the results in the
// product list, and the success, partial and failed endings with the step the
// window asks of itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kestrel/core/productfields.h"
#include "kestrel/core/transferresults.h"
#include "kestrel/core/versioncheck.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "mainform_fixture.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/fakes/fakeostrel.h"
#include "uikit/listviews.h"
#include "grab.h"
#include "platform/gui/window.h"

#include <QScrollBar>
#include <QTest>

namespace {

using namespace platform::gui;
using kestrel::TfrmProgress;
using kestrel::TKestrelForm;
using kestrel_test::PumpUntil;
using kestrel_test::TempFolder;
using kestreltest::TUser;

// Builds one selected, upgradable unit, owned by the caller, who moves it into a product list.
// Family 0xA1 and product 113 are the defaults that the form and the scripted file match see;
// tests that need another type overwrite them afterwards. The version goes to the first processor,
// not to the product itself.
std::unique_ptr<ostrel::TProductInfo> Keypad(const char* serial, std::array<uint8_t, 3> version = {1, 0, 0}) {
  auto p = std::make_unique<ostrel::TProductInfo>();
  p->Category = 4;
  p->CategoryName = "Keypads";
  p->FamilyCode = 0xA1;
  p->FamilyName = "Family";
  p->ProductCode = 113;
  p->ProductName = "KP113";
  p->SerialNumber = serial;
  p->Upgradable = 1;
  p->Selected = 1;
  ostrel::TProcessorInfo& cpu = kestrel::FirstProcessor(*p);
  cpu.VersionMajor = version[0];
  cpu.VersionMinor = version[1];
  cpu.VersionBuild = version[2];
  return p;
}

// Each test gets its own temporary folder holding the port map, the configuration path and copies
// of the two fake libraries, so that nothing carries over between tests. The tests drive the form
// by scripting the fake through Control and then letting it send notifications through Notify.
class MainFormTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary, closed at the end of the statement, so the map is complete on
    // disk before the variable names it.
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
    ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeOstrel"), Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(kestreltest::FakeLibrary("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    // A handle here means the copied fake was loaded. Control, Log and Count look up their
    // functions through this handle and cannot work without it.
    ASSERT_NE(Form->UpdateManager()->Handle(), nullptr);
  }
  void TearDown() override {
    // The form may be null: a failed assertion in SetUp returns before the form is created, and
    // TearDown still runs.
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
  template <class F>
  F Control(const char* name) {
    // F must be the exact function pointer type of the named control, because the name is all that
    // ties the two together.
    return fakeostrel::Control<F>(Form->UpdateManager()->Handle(), name);
  }
  std::string Log() { return fakeostrel::CallLog(Form->UpdateManager()->Handle()); }
  // Callers end the prefix with the opening parenthesis, so that "UpdateProg(" does not also count
  // "UpdateProgOnVersionResult(".
  int Count(const std::string& prefix) { return fakeostrel::CallCount(Form->UpdateManager()->Handle(), prefix); }
  // Gives the whole log line of the latest matching call, arguments included, or an empty string
  // if there was none.
  std::string Last(const std::string& prefix) {
    std::istringstream lines(Log());
    std::string last;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0) last = line;
    return last;
  }
  // Notifications the fake's worker sends as the library would.
  void Notify(std::vector<TFakeNotification> items) {
    auto delivered = Control<TFakeOstrelDelivered>("FakeOstrelDelivered");
    auto idle = Control<TFakeOstrelWaitDelivered>("FakeOstrelWaitDelivered");
    // The delivered count is compared with its value before this batch, so a test can call Notify
    // several times.
    const int32_t before = delivered();
    // The script is tied to the UpdateGetBaudCount call, so asking for the baud count on the next
    // line is only the trigger that sends the items.
    Control<TFakeOstrelScript>("FakeOstrelScript")("UpdateGetBaudCount", items.data(), int32_t(items.size()));
    Form->UpdateManager()->GetBaudCount();
    // Pumping keeps the window's messages served while the worker delivers. Waiting for both the
    // count and the idle state means the handlers' effects can be checked as soon as Notify
    // returns, and that pointers carried in the items need to live only until then.
    ASSERT_TRUE(PumpUntil([&] { return delivered() >= before + int32_t(items.size()) && idle(0); }));
  }
  // Connected over COM3 with these units of one keypad type listed, a
  // matching file in the list and the transfer started.
  void Started(std::vector<std::unique_ptr<ostrel::TProductInfo>> units) {
    Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
    char match[32];  // what the fake matches the file with: the first unit's codes
    // For the default keypad this writes "CUF F=A1 P=71", 113 being 0x71.
    std::snprintf(match, sizeof match, "CUF F=%02X P=%02X", units.front()->FamilyCode, units.front()->ProductCode);
    std::ofstream(Form->CUFFolder() + "keypad.cuf", std::ios::binary) << match;
    // The scan is scripted from the first unit while the vector still owns it; the loop below
    // moves the units out and leaves null pointers behind.
    kestreltest::ScriptScanFinds(Form, *units.front());
    Form->ConnectionPages->SetActivePage(Form->TabSerial);
    Form->Config()->LastCom = 3;
    ASSERT_TRUE(kestreltest::ClickConnect(Form));
    ostrel::TProductInfoList list;
    for (auto& u : units) list.Add(std::move(u));
    Form->FillProductTree(list);
    // The file list is filled in the background after the tree is, so the selected file can be
    // checked only once the list is no longer busy.
    ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); }));
    ASSERT_EQ(Form->BoxSelectFirmware->Text(), "keypad.cuf");
    Form->btnStartTransferClick();
    // Exactly one start call proves that the click was accepted. A failed assertion here leaves
    // only this helper, not the test that called it.
    ASSERT_EQ(Count("UpdateProg("), 1);
    ASSERT_TRUE(Form->ProgressForm()->Visible());
  }
  // The transfer's results as the library reports them at the end.
  void Results(std::vector<std::pair<const char*, uint8_t>> units) {
    ostrel::TProductInfoList results;
    for (auto& [serial, result] : units) {
      auto p = Keypad(serial);
      p->Result = result;
      results.Add(std::move(p));
    }
    // The first argument is the result list of the ending; the second, null here, is the version
    // list that the version question uses.
    Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(&results, nullptr);
  }
  std::vector<std::string> ResultColumn() {
    std::vector<std::string> out;
    // Rows are read from top to bottom as shown. Subitems leave out the first column, so subitem 3
    // is column 4, the one captioned "Result".
    for (int32_t i = 0; i < Form->vstProducts->Items().Count(); ++i)
      out.push_back(Form->vstProducts->Items()[i]->SubItems().at(3));
    return out;
  }

  TempFolder Folder;
  // Declared before Scope, which takes its address, and therefore destroyed after it.
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
};

// Takes serial numbers rather than finished units because the elements of an initializer list are
// const, and a unique_ptr cannot be moved out of one.
std::vector<std::unique_ptr<ostrel::TProductInfo>> Units(std::initializer_list<const char*> serials) {
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  for (const char* s : serials) units.push_back(Keypad(s));
  return units;
}

TEST_F(MainFormTransfer, TheVersionQuestionsBoxesAndTheAnswersTheLibraryGets) {
  Started(Units({"00000001"}));
  ostrel::TProductInfoList version;
  version.Add(Keypad("00000001", {1, 0, 0}));  // the file's version (0.00.000) is older
  Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(nullptr, &version);

  // Hidden by hand, so that the checks can tell whether the answer shows it again: No leaves it
  // hidden, Yes brings it back.
  Form->ProgressForm()->Hide();
  // The answer has to be queued before Notify, since the box opens and closes while the
  // notification is being handled. No reaches the library as 1 and Yes as 0, and only Yes is
  // followed by UpdateProgOnVersionReturn.
  Dialogs.AnswerBox(IDNO);
  Notify({{6032, 0, 0, 0}});
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::VersionPromptText(kestrel::TVersionPromptId::Older));
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Warning");
  EXPECT_EQ(Dialogs.Boxes[0].Flags, uint32_t(MB_YESNO | MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL));
  EXPECT_EQ(Last("UpdateProgOnVersionResult("), "UpdateProgOnVersionResult(1)");
  EXPECT_EQ(Count("UpdateProgOnVersionReturn("), 0);
  EXPECT_FALSE(Form->ProgressForm()->Visible());

  // Yes goes on and shows the progress window again, centred on the main window.
  Dialogs.AnswerBox(IDYES);
  Notify({{6032, 0, 0, 0}});
  EXPECT_EQ(Last("UpdateProgOnVersionResult("), "UpdateProgOnVersionResult(0)");
  EXPECT_EQ(Count("UpdateProgOnVersionReturn("), 1);
  TfrmProgress* progress = Form->ProgressForm();
  EXPECT_TRUE(progress->Visible());
  EXPECT_EQ(progress->Left(), Form->Left() + Form->Width() / 2 - progress->Width() / 2);

  // A refused file: an OK box and cancel.
  version.Clear();
  // Keeps the default version 1.00.000, which is below the minimum for this family and product.
  auto old = Keypad("00000001");
  old->FamilyCode = 0xAE;
  old->ProductCode = 68;  // wants at least 2.04.000
  version.Add(std::move(old));
  Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(nullptr, &version);
  Notify({{6032, 0, 0, 0}});
  // The boxes add up over the test: No, Yes and now the refusal, hence index 2.
  ASSERT_EQ(Dialogs.Boxes.size(), 3u);
  EXPECT_EQ(Dialogs.Boxes[2].Text, "Selected firmware does not match current product.    ");
  EXPECT_EQ(Dialogs.Boxes[2].Flags, uint32_t(MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SYSTEMMODAL));
  EXPECT_EQ(Last("UpdateProgOnVersionResult("), "UpdateProgOnVersionResult(1)");
}

TEST_F(MainFormTransfer, TheLanguageSetQuestion) {
  Started(Units({"00000001"}));
  // The notification carries the addresses of these sets, so they must outlive its delivery. It
  // also means that a later change to productSet.Code is seen by the next notification.
  ostrel::TLanguageSet productSet, fileSet, emptySet;
  productSet.Code = 3;
  fileSet.Code = 7;
  fileSet.SetCount(2);
  fileSet.GetSelection(0)->Name = "English";
  auto sets = [&](ostrel::TLanguageSet& file) {
    return std::vector<TFakeNotification>{
        {6145, platform::WPARAM(&productSet), platform::LPARAM(&file), 0}};
  };

  // An empty file set: nothing to program, so the answer is cancel, at once.
  Notify(sets(emptySet));
  EXPECT_TRUE(Dialogs.Boxes.empty());
  // Asserted before the last line is cut: with no such call the line would be empty, and size() -
  // 3 would wrap round and make substr throw.
  ASSERT_EQ(Count("UpdateProgOnLanguageSetResult("), 1);
  // Only the final argument is compared, the answer: 1 cancels and 0 goes on.
  EXPECT_EQ(Last("UpdateProgOnLanguageSetResult(").substr(Last("UpdateProgOnLanguageSetResult(").size() - 3), ",1)");

  // Another set number: the question; Yes goes on.
  Dialogs.AnswerBox(IDYES);
  Notify(sets(fileSet));
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::LanguageSetQuestion(3, 7));
  EXPECT_EQ(Last("UpdateProgOnLanguageSetResult(").substr(Last("UpdateProgOnLanguageSetResult(").size() - 3), ",0)");

  // The same number: the language choice, with "All" first; Cancel stops.
  productSet.Code = 7;
  std::string first;
  // Stands in for the language dialog. The file set's own first entry is "English", so reading
  // "All+" shows that the window put a selected "All" in front before asking; returning false is
  // the user's Cancel.
  Form->ChooseLanguages = [&](ostrel::TLanguageSet& set) {
    first = set.GetSelection(0)->Name.str() + (set.GetSelection(0)->Selected ? "+" : "-");
    return false;
  };
  Notify(sets(fileSet));
  EXPECT_EQ(first, "All+");
  // Still the one box from before: equal set numbers skip the question.
  EXPECT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Last("UpdateProgOnLanguageSetResult(").substr(Last("UpdateProgOnLanguageSetResult(").size() - 3), ",1)");
}

TEST_F(MainFormTransfer, TheStagesOnTheProgressWindow) {
  Started(Units({"00000001"}));
  TfrmProgress* progress = Form->ProgressForm();
  EXPECT_EQ(progress->Steps().CurrentStep(), 3);  // "Connecting"
  // Blocks before any total: no division, no "of".
  Notify({{6042, 3, 0, 0}});
  EXPECT_EQ(progress->DetailLabel()->Caption(), "Processing block 3");
  EXPECT_EQ(progress->ProgressBar()->Position(), 0);
  Notify({{6035, 0, 0, 0}});
  EXPECT_EQ(progress->Steps().CurrentStep(), 4);  // "Formatting"
  // Sets the total to 8, so block 2 below gives 2 * 100 / 8 = 25 on the bar.
  Notify({{6040, 8, 0, 0}});
  EXPECT_EQ(progress->Steps().CurrentStep(), 5);  // "Transferring"
  EXPECT_TRUE(progress->ProgressBar()->Visible());
  Notify({{6042, 2, 0, 0}});
  EXPECT_EQ(progress->DetailLabel()->Caption(), "Processing block 2 of 8");
  EXPECT_EQ(progress->ProgressBar()->Position(), 25);
  // A zero total must replace the earlier 8; otherwise the next block would read "1 of 8".
  Notify({{6041, 0, 0, 0}});  // a part with no blocks
  Notify({{6042, 1, 0, 0}});
  EXPECT_EQ(progress->DetailLabel()->Caption(), "Processing block 1");
  Notify({{6043, 0, 0, 0}});
  EXPECT_EQ(progress->Steps().CurrentStep(), 6);  // "Validating"
  EXPECT_FALSE(progress->ProgressBar()->Visible());
  Notify({{6524, 0, 30, 0}});
  EXPECT_EQ(progress->DescriptionLabel()->Caption(), "Delay remaining time: 30 second(s)");
}

TEST_F(MainFormTransfer, AStoppedTransferShowsStoppedAndAllowsAnotherStart) {
  Started(Units({"00000001"}));
  // Result 6 is listed as "Stopped", and this ending opens no box.
  Results({{"00000001", 6}});
  Notify({{6047, 0, 0, 0}});
  EXPECT_FALSE(Form->ProgressForm()->Visible());
  EXPECT_EQ(Form->vstProducts->Column(4).Caption, "Result");
  EXPECT_EQ(ResultColumn(), std::vector<std::string>{"Stopped"});
  EXPECT_TRUE(Form->btnStartTransfer->Enabled());
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MainFormTransfer, ASuccessRescansTheConnection) {
  Started(Units({"00000001"}));
  Form->UpdateManager()->LoginID = "1234";
  Results({{"00000001", 2}});
  // Connecting has already scanned, so the check is made against this count rather than against
  // zero.
  const int scans = Count("UpdateScan(");
  Notify({{6046, 0, 0, 0}});
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Transfer completed successfully !    ");
  EXPECT_EQ(Dialogs.Boxes[0].Caption, "Message");
  EXPECT_EQ(Dialogs.Boxes[0].Flags, uint32_t(MB_OK | MB_ICONINFORMATION | MB_TOPMOST | MB_SETFOREGROUND));
  EXPECT_EQ(Count("UpdateScan("), scans + 1) << "step 0: the connection is scanned again";
}

TEST_F(MainFormTransfer, OneOfTwoUnitsFailedIsAPartialSuccess) {
  Started(Units({"00000001", "00000002"}));
  Results({{"00000001", 2}, {"00000002", 41}});
  const int scans = Count("UpdateScan(");
  Notify({{6046, 0, 0, 0}});
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::kTransferPartialText);
  // The mask keeps only the button bits, so the icon and the window flags are left unchecked here.
  EXPECT_EQ(Dialogs.Boxes[0].Flags & MB_TYPEMASK, uint32_t(MB_OK));
  EXPECT_EQ(ResultColumn(), (std::vector<std::string>{"Success", "Unable to update (code: 41)"}));
  EXPECT_EQ(Count("UpdateScan("), scans);
}

// A sorted list shows every unit its own result.
TEST_F(MainFormTransfer, ResultsFollowTheUnitsNotTheRowOrder) {
  Started(Units({"00000001", "00000002"}));
  // Turns the rows round while the results still arrive in the order 1, 2. Results written by row
  // index would put "Success" on the top row, which belongs to unit 2.
  Form->vstProducts->SortBy(2, true);  // by serial number, descending
  ASSERT_EQ(Form->vstProducts->Items()[0]->SubItems().at(1), "00000002");
  Results({{"00000001", 2}, {"00000002", 41}});
  Notify({{6046, 0, 0, 0}});
  EXPECT_EQ(ResultColumn(), (std::vector<std::string>{"Unable to update (code: 41)", "Success"}));
}

TEST_F(MainFormTransfer, NothingSucceededFailsAndWidensTheResultColumn) {
  Started(Units({"00000001"}));
  Results({{"00000001", 41}});
  // Taken before the ending, because the column may only grow: it becomes the text width plus 30,
  // or keeps this width if that is larger.
  const int32_t width = Form->vstProducts->Column(4).Width;
  Notify({{6046, 0, 0, 0}});
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Transfer failed.    ");
  EXPECT_EQ(Dialogs.Boxes[0].Flags, uint32_t(MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND));
  EXPECT_FALSE(Form->BoxSelectFirmware->Enabled());
  EXPECT_FALSE(Form->FButtonBrowse->Enabled());
  EXPECT_FALSE(Form->btnStartTransfer->Enabled());
  const int32_t text = Form->vstProducts->Canvas().TextWidth("Unable to update (code: 41)");
  EXPECT_EQ(Form->vstProducts->Column(4).Width, std::max(width, text + 30));
}

// A failed unit's result widens its column past the list's right edge, at
// the window's first-run size and at its smallest: the list scrolls sideways
// (the arrow keys here) and at its end the result reads whole.
TEST_F(MainFormTransfer, AFailedUnitsResultReadsWholeOnceTheListIsScrolledSideways) {
  Started(Units({"00000001"}));
  Results({{"00000001", 3}});
  Notify({{6046, 0, 0, 0}});
  const std::string text = "Unable to update (code: 3)";
  ASSERT_EQ(ResultColumn(), std::vector<std::string>{text});
  uikit::TCorvaneListView* list = Form->vstProducts;
  QWidget* window = FindWindowData(Form->Handle())->widget;
  QScrollBar* bar = FindWindowData(list->Handle())->bars[SB_HORZ].widget;
  struct TSize {
    int32_t Width, Height;
    const char* Golden;
  };
  for (const TSize& size : {TSize{760, 560, "main_products_failed_scrolled"}, TSize{700, 500, nullptr}}) {
    SCOPED_TRACE(size.Width);
    Form->SetBounds(Form->Left(), Form->Top(), size.Width, size.Height);
    Application()->ProcessMessages();
    int32_t left = 0;  // the result column's left edge among the columns
    for (int32_t i = 0; i < 4; ++i) left += list->Column(i).Width;
    // The canvas must measure with the list's own font, or the computed right end would not be
    // that of the painted text.
    list->Canvas().Font().Assign(list->Font());
    const int32_t textRight = left + 6 + list->Canvas().TextWidth(text);
    // Guards the test itself: if the result already fitted, scrolling would prove nothing.
    ASSERT_GT(textRight - list->HorzPos(), list->ClientWidth()) << "the result is cut where the list ends";
    ASSERT_TRUE(bar->isVisible());
    // A click in the middle of the first row gives the list the focus, which the arrow keys need.
    kestreltest::TUser::Click(list, TPoint(60, list->HeaderHeight() + list->RowHeight() / 2));
    ASSERT_TRUE(list->Focused());
    // The limit of 100 presses makes a list that does not scroll fail the checks below instead of
    // looping for ever.
    for (int i = 0; i < 100 && list->HorzPos() + list->ClientWidth() < list->ColumnsWidth(); ++i) {
      QTest::keyClick(window, Qt::Key_Right);
      Application()->ProcessMessages();
    }
    EXPECT_LE(textRight - list->HorzPos(), list->ClientWidth()) << "the result reads whole";
    EXPECT_GE(left - list->HorzPos(), 0) << "from the column's left edge";
    EXPECT_EQ(bar->value(), list->HorzPos());
    if (size.Golden) kestreltest::ExpectLooksAsBefore(*list, size.Golden);
    QTest::keyClick(window, Qt::Key_Home);
    // Back to the start, so that the next size begins from an unscrolled list.
    for (int i = 0; i < 100 && list->HorzPos() > 0; ++i) QTest::keyClick(window, Qt::Key_Left);
    Application()->ProcessMessages();
    EXPECT_EQ(list->HorzPos(), 0);
  }
}

}  // namespace

namespace {

// What follows the success box: the window scans again (as the same or as a
// new connection), resets, or disconnects and connects for a panel of family
// 0xAD; each posted, so that it runs after the success handler has returned.
TEST_F(MainFormTransfer, TheStepAfterASuccess) {
  struct TCase {
    const char* Name;
    const char* LoginID;
    uint8_t Family, Product;
    bool PanelAD;
    int Scans;     // further scans
    int ScanByte;  // 1: as a new connection (-1: not looked at)
    bool Disconnects;
  };
  // An empty login makes the rescan count as a new connection, a set one as the same connection.
  // The 0xA3 unit ends disconnected without a scan, and the panel flag adds a disconnection before
  // the scan.
  for (const TCase& c : {TCase{"rescan", "1234", 0xA1, 113, false, 1, 0, false},
                         TCase{"as new", "", 0xA1, 113, false, 1, 1, false},
                         TCase{"reset", "1234", 0xA3, 130, false, 0, -1, true},
                         TCase{"reconnect", "1234", 0xA1, 113, true, 1, -1, true}}) {
    SCOPED_TRACE(c.Name);
    // The framework has already run SetUp once, so every case, the first included, starts by
    // taking the old form down. Clearing Form keeps a failed SetUp from leaving a freed pointer to
    // the last TearDown.
    TearDown();
    Form = nullptr;
    // Dialogs belongs to the fixture object and outlives the manual SetUp, so its boxes have to be
    // cleared by hand.
    Dialogs.Boxes.clear();
    SetUp();
    auto unit = Keypad("00000001");
    unit->FamilyCode = c.Family;
    unit->ProductCode = c.Product;
    std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
    units.push_back(std::move(unit));
    Started(std::move(units));
    Form->PanelFamilyAD = c.PanelAD;
    Form->UpdateManager()->LoginID = c.LoginID;
    Form->UpdateManager()->LoginPS = c.LoginID;
    ostrel::TProductInfoList results;
    // Built here rather than by Results, which knows only the default family and product, while
    // the reset case needs 0xA3 and 130.
    auto done = Keypad("00000001");
    done->FamilyCode = c.Family;
    done->ProductCode = c.Product;
    done->Result = 2;
    results.Add(std::move(done));
    Control<TFakeOstrelSetLists>("FakeOstrelSetLists")(&results, nullptr);
    const int scans = Count("UpdateScan("), closes = Count("UpdateCloseConnectionCN(");
    // The step is posted: the success handler has returned (the library's
    // thread has its answer) before any of it runs.
    int scansInHandler = -1, closesInHandler = -1;
    auto handler = Form->UpdateManager()->OnProgSuccess;
    // Wraps the form's own handler and counts right after it returns. The starting value -1
    // matches no real count, so a handler that never ran fails the checks as well.
    Form->UpdateManager()->OnProgSuccess = [&](ostrel::TProductInfoList& list) {
      handler(list);
      scansInHandler = Count("UpdateScan(");
      closesInHandler = Count("UpdateCloseConnectionCN(");
    };
    Notify({{6046, 0, 0, 0}});
    EXPECT_EQ(scansInHandler, scans) << "no scan inside the success handler";
    EXPECT_EQ(closesInHandler, closes) << "no disconnection inside the success handler";
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::kTransferSucceededText);
    EXPECT_EQ(Count("UpdateScan("), scans + c.Scans);
    if (c.ScanByte >= 0) EXPECT_EQ(Form->UpdateManager()->ComParameters().ScanByte, c.ScanByte);
    // Compares whether any disconnection took place, not how many.
    EXPECT_EQ(Count("UpdateCloseConnectionCN(") > closes, c.Disconnects);
    if (c.Scans == 0) EXPECT_FALSE(Form->Connected());
  }
}

}  // namespace
