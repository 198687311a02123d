// The main window's multi-serial page end to end over copies of the fake
// libraries, offscreen: the Connect button's automatic scan of two present
// ports (ptys) on the main update manager, the scan's end in the product tree
// (one root without text holding the first row's products) and the update-file
// list (the file of the last start chosen again), then the window's Start
// Transfer button starting both slots.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "kestrel/windows/mainform.h"
#include "kestrel/windows/multiserialpage.h"
#include "kestrel/windows/progressform.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "sim/portmap.h"
#include "sim/pty.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "tests/kestrel/fakes/fakelog.h"
#include "tests/kestrel/windows/mainform_fixture.h"
#include "treeview/stringtree.h"

namespace {

using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel_test::PumpUntil;

constexpr int kFirstPort = 61, kSecondPort = 62;

std::unique_ptr<ostrel::TProductInfo> Keypad(const char* serial, uint8_t product) {
  auto p = std::make_unique<ostrel::TProductInfo>();
  p->Category = 2;
  p->FamilyCode = 0xA1;
  p->ProductCode = product;
  p->ProductName = "Keypad";
  p->FamilyName = "LCD";
  p->SerialNumber = serial;
  p->Upgradable = 1;
  return p;
}

class MainFormMultiSerial : public ::testing::Test {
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
    Page = Form->MultiSerial.get();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Application()->ProcessMessages();
    kestrel::KestrelFormOptions() = {};
    kestrel::TMultiSerialPage::CopyFolderOverride().clear();
  }
  platform::HMODULE Main() { return Form->UpdateManager()->Handle(); }
  // The two ports find these products.
  void Attach(const ostrel::TProductInfo& first, const ostrel::TProductInfo& second) {
    const int32_t ports[] = {kFirstPort, kSecondPort};
    const ostrel::TProductInfo* found[] = {&first, &second};
    fakeostrel::Control<TFakeOstrelSetMultiScan>(Main(), "FakeOstrelSetMultiScan")(ports, nullptr, found, 2);
  }
  // Connect on the multi-serial page in automatic mode.
  void ConnectAutomatically() {
    Form->Config()->MSModeAuto = true;
    Form->ShowMultiSerialSettings();
    Form->ConnectionPages->SetActivePage(Form->TabMulti);
    Form->Show();
    Application()->ProcessMessages();
    kestreltest::TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
  }
  void CufFile(const std::string& name, const std::string& content) {
    std::ofstream(Form->CUFFolder() + name) << content;
  }

  kestrel_test::TempFolder Folder;
  sim::TPtyPort First{kFirstPort}, Second{kSecondPort};
  TScriptedDialogs Dialogs;
  TDialogServiceScope Scope{&Dialogs};
  TKestrelForm* Form = nullptr;
  kestrel::TMultiSerialPage* Page = nullptr;
};

// The first Connect on the page makes the slots' library copies: the user
// sees "Creating Libraries..." and the hourglass meanwhile, and both go once
// the copies are in place.
TEST_F(MainFormMultiSerial, TheLibraryCopiesAreMadeUnderTheCreatingLibrariesWindowAndTheHourglass) {
  Attach(*Keypad("00000001", 31), *Keypad("00000002", 81));
  Screen()->SetCursor(crDefault);
  std::vector<std::string> seen;  // what was on screen at each of the two debug lines
  platform::TDebugSink previous = platform::SetDebugSink([&](std::string_view line) {
    if (line.find("TKestrelForm.PrepareMultiSerial") == std::string_view::npos) return;
    std::string what(line.substr(line.find("] ") + 2));
    bool window = false;
    for (int32_t i = 0; i < Screen()->FormCount(); ++i) {
      TCustomForm* f = Screen()->Forms(i);
      if (f->Visible() && f->Caption() == kestrel::kCreatingLibrariesText) window = true;
    }
    what += window ? " | window" : " | no window";
    what += Screen()->Cursor() == crHourGlass ? " | hourglass" : " | arrow";
    what += platform::FileExists(Folder.Str() + "Libraries/libOstrel4.so") ? " | copies" : " | no copies";
    seen.push_back(what);
  });
  struct TRestore {
    platform::TDebugSink& Previous;
    ~TRestore() { platform::SetDebugSink(Previous); }
  } restore{previous};
  ConnectAutomatically();
  ASSERT_TRUE(PumpUntil([&] { return Page->plvMS->Items().Count() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "TKestrelForm.PrepareMultiSerial: creating the library copies | no window | arrow | no copies",
                      "TKestrelForm.PrepareMultiSerial: copying the libraries completed | window | hourglass | copies"}));
  for (int32_t i = 0; i < Screen()->FormCount(); ++i)
    EXPECT_NE(Screen()->Forms(i)->Caption(), kestrel::kCreatingLibrariesText) << "the window is gone";
  // A second Connect finds the copies made: no window again.
  seen.clear();
  Form->actDisconnectExecute();
  Attach(*Keypad("00000001", 31), *Keypad("00000002", 81));
  // (The automatic scan ended in manual mode with the found ports: the slots scan them.)
  auto scans = [&] {
    int n = fakeostrel::CallCount(Main(), "UpdateScan");
    for (int32_t i = 0; i < Page->Slots()->Count(); ++i)
      n += fakeostrel::CallCount(Page->Slots()->GetProduct(i)->Manager->Handle(), "UpdateScan");
    return n;
  };
  const int before = scans();
  kestreltest::TUser::Click(Form->btnConnectRefresh, TPoint(10, 10));
  ASSERT_TRUE(PumpUntil([&] { return scans() > before; }));
  EXPECT_TRUE(seen.empty());
}

TEST_F(MainFormMultiSerial, AnAutomaticScanEndsInTheTreeAndTheFileListAndTheStartButtonStartsTheSlots) {
  // Two keypads of one kind (31 and 81 count as one) on the two present ports.
  Attach(*Keypad("00000001", 31), *Keypad("00000002", 81));
  // The list offers the files the library matches to the first row's keypad.
  fakeostrel::Control<TFakeOstrelMatchByContent>(Main(), "FakeOstrelMatchByContent")(1);
  CufFile("a_keypad.cuf", "CUF F=A1 P=1F");
  CufFile("b_other.cuf", "CUF F=A1 P=63");
  CufFile("c_keypad.cuf", "CUF F=A1 P=1F");
  // The file the last multi-serial start used is chosen again (not the last one).
  Form->FileTextAtStart = "a_keypad.cuf";

  ConnectAutomatically();
  // The scan of the first port runs under the progress window's detecting step.
  const kestrel::TProgressSteps& steps = Form->ProgressForm()->Steps();
  EXPECT_NE(steps.Row(1), nullptr);
  EXPECT_EQ(steps.Rows().size(), 1u);
  EXPECT_EQ(steps.CurrentStep(), 1);

  TListItems& rows = Page->plvMS->Items();
  ASSERT_TRUE(PumpUntil([&] { return Form->BoxSelectFirmware->Items().Count() > 0 && !Form->FileListBusy(); }));
  ASSERT_EQ(rows.Count(), 2);
  EXPECT_EQ(rows.Item(0)->Caption(), std::to_string(kFirstPort));
  EXPECT_EQ(rows.Item(1)->Caption(), std::to_string(kSecondPort));
  EXPECT_FALSE(Form->ProgressForm()->Visible());
  EXPECT_TRUE(Form->rdMSManual->Checked());

  // One root without text, selected, holding a copy of the first row's products.
  kestrel::TProductTree::TItem* root = Form->ProductTree().Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text, "");
  EXPECT_TRUE(Form->ProductTree().Items().empty());
  EXPECT_EQ(Form->SelectedItem(), root);
  ASSERT_NE(root->FirstProduct(), nullptr);
  EXPECT_EQ(root->FirstProduct()->SerialNumber.str(), "00000001");
  EXPECT_NE(root->FirstProduct(), Page->Slots()->GetProduct(0)->Products.GetProductInfo(0));
  EXPECT_EQ(root->Node->Products->Count(), 1);
  // The button reads Refresh, but neither it nor Disconnect acts.
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Refresh");
  EXPECT_FALSE(Form->btnConnectRefresh->Enabled());
  EXPECT_FALSE(Form->btnDisconnect->Enabled());
  EXPECT_FALSE(Form->Connected());
  EXPECT_FALSE(Form->NothingListed);
  EXPECT_EQ(Form->ListedFamilyCode, 0xA1);
  EXPECT_EQ(Form->ListedProductCode, 31);
  // The matching files, the remembered one selected.
  ASSERT_EQ(Form->BoxSelectFirmware->Items().Count(), 2);
  EXPECT_EQ(Form->BoxSelectFirmware->Text(), "a_keypad.cuf");
  EXPECT_TRUE(Form->btnStartTransfer->Enabled());

  // The window's Start Transfer button starts both slots with that file.
  Form->BoxSelectFirmware->SetItemIndex(1);
  kestreltest::TUser::Click(Form->btnStartTransfer, TPoint(10, 10));
  for (int32_t slot = 0; slot < 2; ++slot) {
    const std::string log = fakeostrel::CallLog(Page->Slots()->GetProduct(slot)->Handle());
    EXPECT_NE(log.find("UpdateProg("), std::string::npos) << slot;
    EXPECT_NE(log.find(Form->CUFFolder() + "c_keypad.cuf"), std::string::npos) << log;
  }
  EXPECT_EQ(fakeostrel::CallCount(Page->Slots()->GetProduct(2)->Handle(), "UpdateProg("), 0);
  EXPECT_EQ(rows.Item(0)->SubItems()[kestrel::mcStatus - 1], kestrel::kSlotConnectingText);
  EXPECT_EQ(rows.Item(1)->SubItems()[kestrel::mcStatus - 1], kestrel::kSlotConnectingText);
  EXPECT_EQ(Form->FileTextAtStart, "c_keypad.cuf");
  EXPECT_FALSE(Form->btnStartTransfer->Enabled());
}

TEST_F(MainFormMultiSerial, ProductsOfTwoKindsLeaveTheTreeAndTheListEmpty) {
  Attach(*Keypad("00000001", 31), *Keypad("00000002", 32));
  ConnectAutomatically();
  ASSERT_TRUE(PumpUntil([&] { return !Dialogs.Boxes.empty(); }));
  EXPECT_EQ(Dialogs.Boxes[0].Text, kestrel::kNotSameKindText);
  EXPECT_EQ(Page->plvMS->Items().Count(), 0);
  EXPECT_EQ(Form->ProductTree().Root(), nullptr);
  EXPECT_EQ(Form->BoxSelectFirmware->Items().Count(), 0);
  EXPECT_FALSE(Form->ProgressForm()->Visible());
  // The connect action is there again.
  EXPECT_EQ(Form->btnConnectRefresh->Caption(), "Connect");
  EXPECT_TRUE(Form->btnConnectRefresh->Enabled());
}

}  // namespace
