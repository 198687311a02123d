// The main window's connect, product tree, update-file list and transfer
// start over the fake update library in a program folder of the test's own:
// a scripted scan from the Connect button, the tree and list texts, the
// failure display, the file list matched by the library (the fake reads each
// file), adding a chosen file, and the refusals of Start Transfer.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "grab.h"
#include "kestrel/core/failuretext.h"
#include "kestrel/core/messages.h"
#include "kestrel/core/productfields.h"
#include "kestrel/core/transferchecks.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/gui/actnlist.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/hints.h"
#include "platform/gui/window.h"
#include "platform/messages.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/windows/mainform_fixture.h"
#include "tests/kestrel/windows/panellogon.h"
#include "treeview/stringtree.h"
#include "uikit/listviews.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel::TProductTree;
using kestrel_test::PumpUntil;
using kestrel_test::TempFolder;

using kestrel_test::ReadFile;
std::string Fake(const std::string& variant) { return kestrel_test::FakeLibrary(variant); }

// A unit as a scan lists it.
std::unique_ptr<ostrel::TProductInfo> Unit(uint8_t category, const char* categoryName, uint8_t family,
                                           uint8_t product, const char* name, const char* serial,
                                           std::array<uint8_t, 3> version = {1, 0, 0}) {
  auto p = std::make_unique<ostrel::TProductInfo>();
  p->Category = category;
  p->CategoryName = categoryName;
  p->FamilyCode = family;
  // The family name follows from the code alone: 0xA3 becomes "Cellular" and any other value
  // "Family". Row captions show it in brackets, as in "KELB5   (Cellular)" and "KP113   (Family)".
  p->FamilyName = family == 0xA3 ? "Cellular" : "Family";
  p->ProductCode = product;
  p->ProductName = name;
  p->SerialNumber = serial;
  p->Upgradable = 1;
  // FirstProcessor gives a reference into the product, so these writes set the unit's own version.
  // The default {1, 0, 0} appears in the list as "1.00.000".
  ostrel::TProcessorInfo& cpu = kestrel::FirstProcessor(*p);
  cpu.VersionMajor = version[0];
  cpu.VersionMinor = version[1];
  cpu.VersionBuild = version[2];
  return p;
}

// The form fixture's user clicks (QTest mouse clicks at client points).
struct TUser : guitest::FormTest {
  using FormTest::Click;
  void TestBody() override {}
};

// Each test gets its own program folder, scripted dialogs and, once it calls Start, a form over
// copies of the fake libraries. The helpers below read Form without a check, so Start has to come
// first. TearDown frees the form while the members still exist; after that Scope, which points at
// Dialogs, is destroyed before Dialogs because it is declared later.
class MainFormProducts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(Folder.Str() + "ports.map") << "# none\n";
    // The variable and the form options belong to the whole process, so they are set before Start
    // creates a form and put back in TearDown. Otherwise a later test would see paths into this
    // test's folder.
    setenv("KESTREL_PORT_MAP", (Folder.Str() + "ports.map").c_str(), 1);
    kestrel::KestrelFormOptions() = {Folder.Str(), Folder.Str(), Folder.Str() + "Kestrel.Config", false};
  }
  void TearDown() override {
    // Form is still null when a test ends before Start has created it. The message loop runs once
    // more after Free and before the options are reset, so work still queued meets this test's
    // options.
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    unsetenv("KESTREL_PORT_MAP");
  }
  // The libraries are copied under the names libOstrel.so and libQuillon.so into the folder that
  // the form options name, and this must happen before the form is created and activated. The
  // function returns void because the ASSERT macros need that.
  void Start(const std::string& ostrel = Fake("FakeOstrel")) {
    ASSERT_TRUE(platform::CopyFile(ostrel, Folder.Str() + "libOstrel.so", false));
    ASSERT_TRUE(platform::CopyFile(Fake("FakeQuillon"), Folder.Str() + "libQuillon.so", false));
    Form = CreateForm<TKestrelForm>(nullptr);
    Form->FormActivate();
    // A handle here means that the update library was loaded. Control, Log and Count all go
    // through it.
    ASSERT_NE(Form->UpdateManager()->Handle(), nullptr);
  }
  // Looks up one of the fake's control functions in the library the form itself uses, so a script
  // set here governs the form's own calls. F has to be the function type that belongs to the name;
  // callers invoke the result at once, as in Control<TFakeOstrelScript>("FakeOstrelScript")(...).
  template <class F>
  F Control(const char* name) {
    return fakeostrel::Control<F>(Form->UpdateManager()->Handle(), name);
  }
  std::string Log() { return fakeostrel::CallLog(Form->UpdateManager()->Handle()); }
  // The text is the start of a logged call. An open bracket at its end closes the name:
  // "UpdateStop(" does not count "UpdateStopComPortOpening(", while "UpdateProductMatch" without a
  // bracket takes in every call whose name begins that way.
  int Count(const std::string& prefix) { return fakeostrel::CallCount(Form->UpdateManager()->Handle(), prefix); }
  // A scan over the serial page on COM3 (or the GPRS page by address) that finds this product.
  void ScanFinds(const ostrel::TProductInfo& product, bool gprs = false) {
    // The answer is scripted before the click, because it serves the next scan and ClickConnect
    // starts that scan at once.
    kestreltest::ScriptScanFinds(Form, product);
    if (gprs) {
      Form->ConnectionPages->SetActivePage(Form->TabGPRS);
      Form->rbGPRSIPAdress->SetChecked(true);
      // The click handler is called directly, so the page's reaction to the choice runs without a
      // mouse click.
      Form->rbGPRSIPAdress->OnClick(Form->rbGPRSIPAdress);
      ASSERT_TRUE(Form->IPControl->AddAddress("10.1.2.3:5000"));
    } else {
      Form->ConnectionPages->SetActivePage(Form->TabSerial);
      // The port agrees with the scripted result, which names port 3 at 57600 baud; the tree's
      // root then reads "Via COM3 at 57600 baud".
      Form->Config()->LastCom = 3;
    }
    // ClickConnect waits for the connected state, so this helper suits scans that end connected. A
    // log-on dialog raised by the scan must have its answer prepared beforehand.
    ASSERT_TRUE(kestreltest::ClickConnect(Form));
  }
  // The tree's texts in tree order, each indented by its level.
  std::vector<std::string> TreeTexts() {
    std::vector<std::string> out;
    // The root is not among Items(), so it is added separately and first.
    if (TProductTree::TItem* root = Form->ProductTree().Root()) out.push_back(root->Text);
    for (TProductTree::TItem* item : Form->ProductTree().Items()) {
      std::string indent;
      // Each step up the Parent chain adds two spaces, and the root counts as a step. A category
      // directly under the root is indented by two, and a type such as "[001] - KP113" under that
      // category by four.
      for (TProductTree::TItem* p = item->Parent; p; p = p->Parent) indent += "  ";
      out.push_back(indent + item->Text);
    }
    return out;
  }
  // Compares the whole text, including the count in brackets, so a type's name changes as units
  // join it: "[001] - KP113" is no longer found once a second unit makes it "[002] - KP113". The
  // root is not searched, and an unknown text gives null, which Select reports as a failure.
  TProductTree::TItem* ItemNamed(const std::string& text) {
    for (TProductTree::TItem* item : Form->ProductTree().Items())
      if (item->Text == text) return item;
    return nullptr;
  }
  void Select(TProductTree::TItem* item) {
    ASSERT_NE(item, nullptr);
    Form->vstDevices->SetFocusedNode(Form->NodeOf(item));
    // Work queued by the change of focus runs here, before the test looks at the product rows or
    // the file list.
    Application()->ProcessMessages();
  }
  // The file list is filled while messages are processed, not within the call that asks for it.
  // Anything that refills the list must be followed by this wait before FileList or the selected
  // file is read.
  void WaitForFileList() { ASSERT_TRUE(PumpUntil([&] { return !Form->FileListBusy(); })); }
  std::vector<std::string> FileList() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Form->BoxSelectFirmware->Items().Count(); ++i)
      out.push_back(Form->BoxSelectFirmware->Items()[i]);
    return out;
  }
  // Writes into the form's own CUF folder, so it needs a started form. The form is not told about
  // the file: it shows up at the next listing, which a connect, a selection or ListFirmwareFiles
  // brings about.
  std::string CufFile(const std::string& name, const std::string& content) {
    const std::string path = Form->CUFFolder() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The connected window with a tree of these units (the scan found the first).
  void ConnectedWith(std::vector<std::unique_ptr<ostrel::TProductInfo>> units, bool gprs = false) {
    // The scan reads the first unit before the loop below moves the units into the list, after
    // which the vector holds null pointers. The vector must hold at least one unit.
    ScanFinds(*units.front(), gprs);
    ostrel::TProductInfoList list;
    for (auto& u : units) list.Add(std::move(u));
    // The first unit arrives twice, once from the scan and once from this list, but the tree takes
    // a serial number once, so its type still counts it as one.
    Form->FillProductTree(list);
    WaitForFileList();
  }

  TempFolder Folder;
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
};

TEST_F(MainFormProducts, AScanFromConnectFillsTheTreeAndTheList) {
  Start();
  auto keypad = Unit(4, "Keypads", 0xA1, 113, "KP113", "00123456");
  ScanFinds(*keypad);
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Refresh");
  EXPECT_TRUE(Form->btnDisconnect->Enabled());
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"Via COM3 at 57600 baud", "  Keypads", "    [001] - KP113"}));
  EXPECT_EQ(Count("UpdateScan("), 1);
  EXPECT_EQ(Form->ScanPort, 3u);
  EXPECT_EQ(Form->UpdateManager()->ComParameters().BaudRate, 57600) << "the scan's rate";
  ASSERT_EQ(Form->vstProducts->Items().Count(), 1) << "the first product node is selected";
  TListItem* row = Form->vstProducts->Items()[0];
  EXPECT_EQ(row->Caption(), "KP113   (Family)");
  // The caption is column 0 and the sub-items follow it: version, serial number, a third text and
  // the status. Sub-item 3 is therefore column 4, which the column width test measures.
  EXPECT_EQ(row->SubItems(), (std::vector<std::string>{"1.00.000", "00123456", "none", "OK"}));
  EXPECT_TRUE(row->Checked());

  // More units: a second of the same type, the same serial again, a voice
  // module in a sub-group of its own category.
  ostrel::TProductInfoList more;
  more.Add(Unit(4, "Keypads", 0xA1, 113, "KP113", "00999999"));
  auto voice = Unit(11, "Accessories", 0xA3, 22, "KELB5", "00000022");
  // The bus fields put a further level between category and type: "Accessories", then "Bus
  // Access", then "[001] - KELB5". The keypads have none and hang directly under their category.
  voice->BusKind = 2;
  voice->BusName = "Bus Access";
  more.Add(std::move(voice));
  // FillProductTree adds to the tree that is already there. The scanned 00123456 and the new
  // 00999999 make "[002] - KP113", and the count stays at 2 when the next call brings 00999999
  // again in a list of its own.
  Form->FillProductTree(more);
  ostrel::TProductInfoList again;
  again.Add(Unit(4, "Keypads", 0xA1, 113, "KP113", "00999999"));
  Form->FillProductTree(again);
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"Via COM3 at 57600 baud", "  Keypads", "    [002] - KP113",
                                                   "  Accessories", "    Bus Access", "      [001] - KELB5"}));
  ASSERT_EQ(ItemNamed("[002] - KP113")->Node->Products->Count(), 2) << "a serial number once";

  // The codes' display (Ctrl+Alt+C) on the voice module's row.
  Select(ItemNamed("[001] - KELB5"));
  ASSERT_EQ(Form->vstProducts->Items().Count(), 1);
  Form->ToggleCodeDisplay();
  // The codes are shown in hexadecimal: product 22 reads P=16.
  EXPECT_EQ(Form->vstProducts->Items()[0]->Caption(), "KELB5   (Cellular) (F=A3 P=16)");
  EXPECT_EQ(Form->lblStep3->Caption(), "Step 3: Select Firmware or Audio File");

  // Disconnect goes back to the unconnected state.
  TUser::Click(Form->btnDisconnect, TPoint(10, 10));
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Connect");
  EXPECT_EQ(Form->ProductTree().Root(), nullptr);
  EXPECT_EQ(Form->vstProducts->Items().Count(), 0);
  EXPECT_FALSE(Form->btnStartTransfer->Enabled());
}

// The connected state is the data module's: the three actions of the
// "Connection" category follow it, and the Connect button's hint names the
// window's connection kind.
TEST_F(MainFormProducts, TheDataModulesConnectedDrivesTheConnectionActionsAndTheConnectHintNamesTheKind) {
  Start();
  kestrel::TfrmDataModel data(kestrel::TVersionFiles{"none", "none", "none"});
  // The form keeps a plain pointer to this local object, and TearDown frees the form after the
  // test body has ended. The pointer is therefore cleared on the last line, while the object still
  // exists.
  Form->DataModel = &data;
  Form->Show();
  Application()->ProcessMessages();
  for (TAction* a : {Form->actConnect, Form->actRefreshList, Form->actDisconnect}) EXPECT_EQ(a->Category(), "Connection");
  EXPECT_EQ(Form->btnConnectRefresh->Action(), Form->actConnect);
  EXPECT_TRUE(Form->actConnect->Enabled());
  EXPECT_FALSE(Form->actDisconnect->Enabled());
  EXPECT_FALSE(Form->btnDisconnect->Enabled());

  // Resting on Connect, the hint names the kind of the visible page's connection.
  auto hintOver = [&](TButton* button) {
    // An earlier hint is cancelled first, so the text read below belongs to this button. The
    // position is given in screen coordinates, hence the conversion from the button's own point.
    Application()->CancelHint();
    Application()->ActivateHintFor(button, button->ClientToScreen(TPoint(10, 10)));
    return Application()->HintShowing() ? Application()->HintWindow()->Caption() : std::string("(none)");
  };
  EXPECT_EQ(hintOver(Form->btnConnectRefresh), "Connection Type: Serial");
  const TRect tab = Form->ConnectionPages->TabRect(1);
  // The click lands in the middle of the second tab, computed from its rectangle, so the page
  // changes the way it does for a user.
  TUser::Click(Form->ConnectionPages, TPoint((tab.Left + tab.Right) / 2, (tab.Top + tab.Bottom) / 2));
  ASSERT_EQ(Form->ConnectionPages->ActivePageIndex(), 1);
  EXPECT_EQ(hintOver(Form->btnConnectRefresh), "Connection Type: Domain Name Server (DNS)");
  Application()->CancelHint();

  auto keypad = Unit(4, "Keypads", 0xA1, 113, "KP113", "00123456");
  // ScanFinds turns back to the serial page itself, so the DNS page chosen above has no effect on
  // this connect.
  ScanFinds(*keypad);
  EXPECT_TRUE(data.Connected) << "the scan's success sets the module's flag";
  EXPECT_EQ(Form->btnConnectRefresh->Action(), Form->actRefreshList);
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Refresh");
  EXPECT_EQ(Form->btnConnectRefresh->Hint(), "Refresh product list");
  EXPECT_TRUE(Form->actRefreshList->Enabled());
  EXPECT_FALSE(Form->actConnect->Enabled());
  EXPECT_TRUE(Form->btnDisconnect->Enabled());
  // The module's flag is what the actions read: cleared elsewhere, they follow at idle time.
  data.Connected = false;
  // Runs the idle-time update of the actions now, so the test need not wait for the application to
  // become idle.
  Form->ConnectionActions->UpdateActions();
  EXPECT_FALSE(Form->btnDisconnect->Enabled());
  // Clearing the flag directly does not swap the button's action. It still carries actRefreshList,
  // now disabled; the Disconnect click further down is what brings actConnect back.
  EXPECT_FALSE(Form->btnConnectRefresh->Enabled()) << "Refresh without a connection";
  data.Connected = true;
  Form->ConnectionActions->UpdateActions();
  EXPECT_TRUE(Form->btnDisconnect->Enabled());
  TUser::Click(Form->btnDisconnect, TPoint(10, 10));
  EXPECT_FALSE(data.Connected);
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->btnConnectRefresh->Action(), Form->actConnect);
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Connect");
  EXPECT_TRUE(Form->btnConnectRefresh->Enabled());
  EXPECT_FALSE(Form->btnDisconnect->Enabled());
  Form->DataModel = nullptr;
}

TEST_F(MainFormProducts, OnlyAClickOnARowsCheckBoxChangesTheUnitsSelectedFlag) {
  Start();
  auto keypad = Unit(4, "Keypads", 0xA1, 113, "KP113", "00123456");
  ScanFinds(*keypad);
  ASSERT_EQ(Form->vstProducts->Items().Count(), 1);
  auto* unit = static_cast<ostrel::TProductInfo*>(Form->vstProducts->Items()[0]->Data());
  // The row points at the very unit the tree holds, so the flag read through this pointer is the
  // one that the clicks change.
  ASSERT_EQ(unit, Form->SelectedItem()->FirstProduct());
  // The middle of the first row, just below the header. At this height x = 10 hits the check box
  // and x = 120 lies to the right of it.
  const int32_t y = Form->vstProducts->HeaderHeight() + Form->vstProducts->RowHeight() / 2;
  TUser::Click(Form->vstProducts, TPoint(120, y));
  EXPECT_EQ(unit->Selected, 1) << "a click beside the check box";
  TUser::Click(Form->vstProducts, TPoint(10, y));
  EXPECT_FALSE(Form->vstProducts->Items()[0]->Checked());
  EXPECT_EQ(unit->Selected, 0);
  TUser::Click(Form->vstProducts, TPoint(10, y));
  EXPECT_EQ(unit->Selected, 1);
  // The call changes both the unit's flag and the row's check mark, and the two must agree.
  Form->SelectAllProducts(false);
  EXPECT_EQ(unit->Selected, 0);
  EXPECT_FALSE(Form->vstProducts->Items()[0]->Checked());
}

TEST_F(MainFormProducts, TheConnectSequencesStepsAndTheColumnFit) {
  Start();
  auto keypad = Unit(4, "Keypads", 0xA1, 113, "KP113", "00123456");
  ScanFinds(*keypad);
  // Step 0 scans the link again (no new connection), with the progress window.
  TFakeNotification scanned{6026, 0, 0, 0};
  // A script serves one scan, so the notification is set again for the second one. The product
  // that ScanFinds gave to the fake is not set again.
  Control<TFakeOstrelScript>("FakeOstrelScript")("UpdateScan", &scanned, 1);
  // SendMessage returns after the handler has run, so the second scan is already in the log on the
  // next line. The scan's answer comes through the message loop, hence the wait for the root.
  platform::SendMessage(Form->Handle(), kestrel::WM_KESTREL_STEP, 0, 0);
  EXPECT_EQ(Count("UpdateScan("), 2);
  EXPECT_EQ(Form->UpdateManager()->ComParameters().ScanByte, 0);
  ASSERT_TRUE(PumpUntil([&] { return Form->ProductTree().Root() != nullptr; }));
  // Step 3 goes back to the unconnected state.
  platform::SendMessage(Form->Handle(), kestrel::WM_KESTREL_STEP, 0, 3);
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->ProductTree().Root(), nullptr);
  // 6424 with 1 widens the Status column to its texts, never below its first width.
  ScanFinds(*keypad);
  const int32_t first = Form->vstProducts->Column(4).Width;
  Form->vstProducts->Items()[0]->SubItems()[3] = std::string(80, 'W');
  platform::SendMessage(Form->Handle(), 6424, 0, 0);
  // The long text is already in the row, yet the width must not move: the last argument carries
  // the code, and here it is 0.
  EXPECT_EQ(Form->vstProducts->Column(4).Width, first) << "only code 1 fits";
  platform::SendMessage(Form->Handle(), 6424, 0, 1);
  EXPECT_GT(Form->vstProducts->Column(4).Width, first + 100);
  Form->vstProducts->Items()[0]->SubItems()[3] = "OK";
  platform::SendMessage(Form->Handle(), 6424, 0, 1);
  // With the short text back, the column shrinks again but stops at the width it had at first.
  EXPECT_EQ(Form->vstProducts->Column(4).Width, first);
  // 6224 stops the scan or transfer and drops the link.
  platform::SendMessage(Form->Handle(), kestrel::WM_KESTREL_CANCEL, 0, 0);
  EXPECT_EQ(Count("UpdateStop("), 1);
  // The third argument chooses the call: 0 above led to UpdateStop, 1 leads to
  // UpdateStopComPortOpening.
  platform::SendMessage(Form->Handle(), kestrel::WM_KESTREL_CANCEL, 1, 0);
  EXPECT_EQ(Count("UpdateStopComPortOpening("), 1);
}

TEST_F(MainFormProducts, TheMultiSerialPageHandsConnectAndStartToItsHooks) {
  Start();
  int scans = 0, starts = 0;
  Form->OnMultiSerialScan = [&] { ++scans; };
  Form->OnMultiSerialStart = [&] {
    ++starts;
    return true;
  };
  Form->ConnectionPages->SetActivePage(Form->TabMulti);
  Form->rdMSAuto->SetChecked(true);
  Form->rdMSAuto->OnClick(Form->rdMSAuto);
  Form->actConnectExecute();
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(Count("UpdateScan("), 0) << "no single-product scan";
  Form->btnStartTransferClick();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(Count("UpdateProg("), 0);
  // No product or file is selected here, yet no refusal box appears: on this page the start goes
  // to the hook and not through the checks of a single transfer.
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

using kestrel_test::AnswerLogin;

TEST_F(MainFormProducts, APanelLogOnAsksForTheCodesAndACancelDisconnects) {
  Start();
  auto panel = Unit(1, "Control panels", 0xAD, 5, "KLX", "00000100");
  panel->IsPanel = 1;
  kestrel::NeedsPanelLogOn(*panel) = 1;
  kestrel::LoginType(*panel) = 2;
  bool seen = false;
  kestrel_test::PanelAcceptsLogOn(Form);
  // The answer is prepared before the scan, because the log-on dialog opens while ScanFinds is
  // still waiting for the connected state.
  AnswerLogin(Form, mrOk, &seen);
  ScanFinds(*panel);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(Form->Connected());

  // A refresh keeps the log-on; a new connection asks again.
  Form->actDisconnectExecute();
  seen = false;
  // -1 means that the dialog was not reached. The callback stores how many closing calls were
  // logged up to the log-on, so a higher count afterwards comes from the cancel and not from the
  // earlier disconnect.
  int closes = -1;
  AnswerLogin(Form, mrCancel, &seen, [&] { closes = Count("UpdateCloseConnectionCN("); });
  TFakeNotification scanned{6026, 0, 0, 0};
  Control<TFakeOstrelScript>("FakeOstrelScript")("UpdateScan", &scanned, 1);
  // The connect action runs directly, since ScanFinds would insist on a connected window and this
  // attempt ends disconnected.
  Form->actConnectExecute();
  ASSERT_TRUE(PumpUntil([&] { return seen; }));
  Application()->ProcessMessages();
  EXPECT_FALSE(Form->Connected());
  EXPECT_EQ(Form->ProductTree().Root(), nullptr);
  ASSERT_GE(closes, 0);
  EXPECT_GT(Count("UpdateCloseConnectionCN("), closes) << "the cancel drops the link";
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

TEST_F(MainFormProducts, FailuresShowTheirBoxByCode) {
  Start();
  ASSERT_TRUE(Dialogs.Boxes.empty());
  struct TCase {
    uint8_t Code;
    const char* Caption;  // null: nothing shown
  };
  // Codes 71 and 78 must add no box. Each of the others must add exactly one, with the caption
  // given here and the text GetFailureText returns for the code.
  for (const TCase& c : {TCase{71, nullptr}, TCase{78, nullptr}, TCase{8, "Message"}, TCase{60, "Message"},
                         TCase{3, "Warning"}}) {
    const size_t before = Dialogs.Boxes.size();
    Form->UpdateManager()->Fail(c.Code);
    if (!c.Caption) {
      EXPECT_EQ(Dialogs.Boxes.size(), before) << int(c.Code);
      continue;
    }
    ASSERT_EQ(Dialogs.Boxes.size(), before + 1) << int(c.Code);
    EXPECT_EQ(Dialogs.Boxes.back().Caption, c.Caption);
    EXPECT_EQ(Dialogs.Boxes.back().Text, kestrel::GetFailureText(c.Code));
  }
  // 25 asks whether to look for the product on the web site; Yes hands its codes to the catalogue.
  Dialogs.AnswerBox(IDYES);
  Form->UpdateManager()->Fail(25);
  EXPECT_EQ(Dialogs.Boxes.back().Caption, "Confirm");
  EXPECT_EQ(Dialogs.Boxes.back().Text.rfind("Unknown product.\n\r\n\r", 0), 0u);
  // The low four bits of the flags hold the button set; the icon and other flags lie above them
  // and are masked out.
  EXPECT_EQ(Dialogs.Boxes.back().Flags & 0xF, uint32_t(MB_YESNO));
  EXPECT_FALSE(Form->NothingListed);
}

TEST_F(MainFormProducts, TheFileListHoldsOnlyMatchingFilesAndSelectsTheLastName) {
  Start();
  // With this switch the fake decides by what a file contains, so the texts written below
  // determine which files match. Their codes are hexadecimal: P=71 stands for product 0x71.
  Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
  CufFile("b_other.cuf", "CUF F=A1 P=99");
  CufFile("a_keypad.cuf", "CUF F=A1 P=71");
  CufFile("c_keypad.CUF", "CUF F=A1 P=71 and the rest");
  CufFile("d_keypad.cef", "CEF F=A1 P=71");
  CufFile("e_cuf_named_cef.cef", "CUF F=A1 P=71");
  CufFile("notes.txt", "CUF F=A1 P=71");
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  units.push_back(Unit(4, "Keypads", 0xA1, 0x71, "KP71", "00000001"));
  ConnectedWith(std::move(units));
  // Both extension and content count. notes.txt has matching content but the wrong extension,
  // e_cuf_named_cef.cef has CUF content under a .cef name, and b_other.cuf names another product.
  // The extension's case does not matter, so c_keypad.CUF stays.
  EXPECT_EQ(FileList(), (std::vector<std::string>{"a_keypad.cuf", "c_keypad.CUF", "d_keypad.cef"}));
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "d_keypad.cef");
  EXPECT_TRUE(Form->btnStartTransfer->Enabled());
  EXPECT_EQ(Form->ListedFiles().back().Path, Form->CUFFolder() + "d_keypad.cef") << "absolute paths";

  // The same product again: every answer comes from the cache.
  const int asked = Count("UpdateProductMatch");
  Form->ListFirmwareFiles("");
  WaitForFileList();
  EXPECT_EQ(Count("UpdateProductMatch"), asked);
  EXPECT_EQ(FileList().size(), 3u);
  // A file that changes is asked about again.
  CufFile("b_other.cuf", "CUF F=A1 P=71 now a keypad's");
  Form->ListFirmwareFiles("");
  WaitForFileList();
  EXPECT_GT(Count("UpdateProductMatch"), asked);
  EXPECT_EQ(FileList().size(), 4u);
}

TEST_F(MainFormProducts, AddingAFileCopiesItAndNeverWritesAFileOverItself) {
  Start();
  Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
  const std::string inCUF = CufFile("keypad.cuf", "CUF F=A1 P=71 original");
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  units.push_back(Unit(4, "Keypads", 0xA1, 0x71, "KP71", "00000001"));
  ConnectedWith(std::move(units));
  const std::string cwd = fs::current_path().string();

  // No match.
  fs::create_directories(Folder.Path / "chosen");
  const std::string other = (Folder.Path / "chosen" / "other.cuf").string();
  std::ofstream(other) << "CUF F=A1 P=99";
  // The second argument is the filter index of the file dialog; a successful add remembers it in
  // CUFFilterIndex, as the call with 2 further down shows.
  Form->AddUpdateFile(other, 1);
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes.back().Text, "Selected file does not match current product.    ");
  EXPECT_FALSE(fs::exists(Form->CUFFolder() + "other.cuf"));

  // The file of the folder itself, by its own path, a relative path with "..", and a link.
  fs::create_symlink(inCUF, Folder.Path / "chosen" / "keypad.cuf");
  const std::string relative = fs::relative(fs::path(Form->CUFFolder()) / ".." / "CUF" / "keypad.cuf").string();
  // Three spellings of one file: its absolute path, a path relative to the working folder, and a
  // symbolic link in another folder. The target has to be recognised as the same file each time,
  // since copying a file onto itself could destroy its content.
  for (const std::string& path : {inCUF, relative, (Folder.Path / "chosen" / "keypad.cuf").string()}) {
    const size_t before = Dialogs.Boxes.size();
    Dialogs.AnswerBox(IDYES);
    Form->AddUpdateFile(path, 1);
    // Two boxes per path: the overwrite question, answered with Yes, and then the refusal. Even a
    // Yes must leave the content as it was.
    ASSERT_EQ(Dialogs.Boxes.size(), before + 2) << path;
    EXPECT_EQ(Dialogs.Boxes[before].Text, "Selected file already exist.   Overwrite ?    ");
    EXPECT_EQ(Dialogs.Boxes[before].Caption, "Warning");
    EXPECT_EQ(Dialogs.Boxes.back().Text, "Cannot write selected file over itself.    ");
    EXPECT_EQ(ReadFile(inCUF), "CUF F=A1 P=71 original") << path;
  }
  EXPECT_EQ(fs::current_path().string(), cwd) << "the working folder never changes";

  // Another file of the same name: No keeps the old one, Yes replaces it and selects it.
  const std::string newer = (Folder.Path / "chosen" / "newer" / "keypad.cuf").string();
  fs::create_directories(fs::path(newer).parent_path());
  std::ofstream(newer) << "CUF F=A1 P=71 newer";
  Dialogs.AnswerBox(IDNO);
  Form->AddUpdateFile(newer, 2);
  EXPECT_EQ(ReadFile(inCUF), "CUF F=A1 P=71 original");
  Dialogs.AnswerBox(IDYES);
  Form->AddUpdateFile(newer, 2);
  EXPECT_EQ(ReadFile(inCUF), "CUF F=A1 P=71 newer");
  EXPECT_EQ(Form->CUFFilterIndex, 2);
  EXPECT_EQ(Form->Config()->LastDir, fs::path(newer).parent_path().string() + "/");
  WaitForFileList();
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "keypad.cuf");

  // A new file is copied in and selected; no partial file stays behind.
  const std::string fresh = (Folder.Path / "chosen" / "a_fresh.cuf").string();
  std::ofstream(fresh) << "CUF F=A1 P=71 fresh";
  const size_t boxes = Dialogs.Boxes.size();
  Form->AddUpdateFile(fresh, 1);
  EXPECT_EQ(Dialogs.Boxes.size(), boxes) << "no question for a new file";
  WaitForFileList();
  EXPECT_EQ(FileList(), (std::vector<std::string>{"a_fresh.cuf", "keypad.cuf"}));
  // a_fresh.cuf comes first in the list, so it is selected by its name as the file just added and
  // not for being the last entry.
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "a_fresh.cuf");
  for (const auto& entry : fs::directory_iterator(Form->CUFFolder()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(MainFormProducts, BrowsingWithoutAProductOpensNoDialog) {
  Start();
  Form->FButtonBrowseClick();
  EXPECT_TRUE(Dialogs.FileRequests.empty());
}

TEST_F(MainFormProducts, BrowseOffersTheProductsFiltersAndAddsByExtension) {
  Start();
  Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  units.push_back(Unit(4, "Keypads", 0xA1, 0x71, "KP71", "00000001"));
  units.push_back(Unit(11, "Accessories", 0xA3, 22, "KELB5", "00000022"));
  ConnectedWith(std::move(units));
  fs::create_directories(Folder.Path / "chosen");
  const std::string cuf = (Folder.Path / "chosen" / "kp.cuf").string();
  std::ofstream(cuf) << "CUF F=A1 P=71";
  const std::string wav = (Folder.Path / "chosen" / "voice.WAV").string();
  std::ofstream(wav) << "RIFF";
  const std::string txt = (Folder.Path / "chosen" / "notes.txt").string();
  std::ofstream(txt) << "CUF F=A1 P=71";

  Dialogs.AnswerFile(cuf, 1);
  Form->FButtonBrowseClick();
  ASSERT_EQ(Dialogs.FileRequests.size(), 1u);
  EXPECT_EQ(Dialogs.FileRequests[0].Title, "Add CUF/CEF File To List");
  EXPECT_EQ(Dialogs.FileRequests[0].Filter.find("WAV"), std::string::npos);
  EXPECT_EQ(ReadFile(Form->CUFFolder() + "kp.cuf"), "CUF F=A1 P=71");
  // A WAV through "All Files" goes to the audio folder, whatever the product.
  Dialogs.AnswerFile(wav, 4);
  // The extension decides where the file goes: the keypad is still selected, yet the WAV lands in
  // the audio folder. The filter index 4 is kept in AudioFilterIndex, and the voice module's
  // dialog opens with it at the end of this test.
  Form->FButtonBrowseClick();
  EXPECT_EQ(ReadFile(Form->AudioFolder() + "voice.WAV"), "RIFF");
  EXPECT_EQ(Form->AudioFilterIndex, 4);
  // Any other extension adds nothing.
  Dialogs.AnswerFile(txt, 4);
  Form->FButtonBrowseClick();
  EXPECT_FALSE(fs::exists(Form->CUFFolder() + "notes.txt"));
  EXPECT_FALSE(fs::exists(Form->AudioFolder() + "notes.txt"));
  EXPECT_EQ(Dialogs.FileRequests[2].InitialDir, Folder.Str() + "chosen/") << "the last folder chosen";

  // The voice module's dialog offers the audio files, and its list shows them.
  Select(ItemNamed("[001] - KELB5"));
  WaitForFileList();
  EXPECT_EQ(FileList(), std::vector<std::string>{"voice.WAV"});
  // A cancelled dialog is still recorded in FileRequests, so its title, filter and index can be
  // checked without adding a file.
  Dialogs.CancelFile();
  Form->FButtonBrowseClick();
  EXPECT_EQ(Dialogs.FileRequests.back().Title, "Add CUF/CEF/WAV/BIN File To List");
  EXPECT_NE(Dialogs.FileRequests.back().Filter.find("(*.wav)|*.WAV"), std::string::npos);
  EXPECT_EQ(Dialogs.FileRequests.back().FilterIndex, 4) << "the audio dialog's remembered index";
}

TEST_F(MainFormProducts, StartTransferRefusesWhatTheChecksRefuse) {
  Start();
  Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
  CufFile("panel.cuf", "CUF F=AD P=05");
  auto panel = Unit(1, "Control panels", 0xAD, 5, "KLX", "00000100", {2, 0x10, 6});
  panel->IsPanel = 1;
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  units.push_back(std::move(panel));
  units.push_back(Unit(6, "Communicators", 0xA3, kestrel::kVRG834, "VRG834", "00000834", {1, 1, 0}));
  ConnectedWith(std::move(units));
  ASSERT_EQ(Form->SelectedItem()->Text, "[001] - KLX");
  ASSERT_EQ(Form->BoxSelectFirmware->Text(), "panel.cuf");

  // A VRG834 at 1.01.000 in the tree refuses a panel update.
  Form->btnStartTransferClick();
  // The selected unit is the panel, and the refusal comes from another unit in the tree: the
  // VRG834 with version {1, 1, 0}.
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes.back().Text, kestrel::kCellularVersionText);
  EXPECT_EQ(Count("UpdateProg("), 0);

  // At 1.02.000 it goes on: the library is asked and the progress window shows.
  kestrel::FirstProcessor(*ItemNamed("[001] - VRG834")->FirstProduct()).VersionMinor = 2;
  Form->btnStartTransferClick();
  EXPECT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Count("UpdateProg("), 1);
  EXPECT_NE(Log().find(Form->CUFFolder() + "panel.cuf"), std::string::npos);
  ASSERT_NE(Form->ProgressForm(), nullptr);
  EXPECT_TRUE(Form->ProgressForm()->Visible());
  EXPECT_EQ(Form->ReselectFamilyCode, 0xAD);
  Form->CloseProgressForm();

  // A result byte other than 2 is a failure: no progress window for it.
  Control<TFakeOstrelSetResult>("FakeOstrelSetResult")("UpdateProg", 3);
  // The window is hidden before the start, so if it is visible afterwards, this start must have
  // shown it.
  Form->ProgressForm()->Hide();
  Form->btnStartTransferClick();
  EXPECT_EQ(Count("UpdateProg("), 2);
  EXPECT_FALSE(Form->ProgressForm()->Visible()) << "a failed start shows no progress";

  // No unit checked.
  Form->SelectAllProducts(false);
  const size_t before = Dialogs.Boxes.size();
  Form->btnStartTransferClick();
  ASSERT_EQ(Dialogs.Boxes.size(), before + 1);
  EXPECT_EQ(Dialogs.Boxes.back().Text, kestrel::kNoUnitCheckedText);
  // The count is unchanged, so the refusal came before the library was asked.
  EXPECT_EQ(Count("UpdateProg("), 2);
}

TEST_F(MainFormProducts, CellularModulesOnTheGprsPageNeedTheCallBack) {
  Start();
  Control<TFakeOstrelMatchByContent>("FakeOstrelMatchByContent")(1);
  CufFile("vrg461.cuf", "CUF F=A3 P=48");
  std::vector<std::unique_ptr<ostrel::TProductInfo>> units;
  units.push_back(Unit(6, "Communicators", 0xA3, kestrel::kVRG461, "VRG461", "00000072"));
  ConnectedWith(std::move(units), true);
  EXPECT_EQ(Form->ProductTree().Root()->Text, "Via TCP/IP");
  // The list offers a matching file, so neither a missing file nor a wrong one can be the cause of
  // the refusal that follows.
  ASSERT_EQ(Form->BoxSelectFirmware->Text(), "vrg461.cuf");
  Form->btnStartTransferClick();
  ASSERT_FALSE(Dialogs.Boxes.empty());
  EXPECT_EQ(Dialogs.Boxes.back().Text, kestrel::kCallBackOnlyText);
  EXPECT_EQ(Count("UpdateProg("), 0);
}

}  // namespace
