// The main window over the real update library: Connect on the serial page,
// clicked as a user would, scans the keypad simulator on a pseudo-terminal and
// the tree shows the keypad.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "grab.h"
#include "kestrel/windows/mainform.h"
#include "kestrel/windows/progressform.h"
#include "ostrel/api/keypad_rig.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "sim/identify_device.h"
#include "sim/portmap.h"
#include "sim/pty.h"
#include "tests/kestrel/core/binding_helpers.h"
#include "treeview/stringtree.h"
#include "uikit/listviews.h"

namespace {

using namespace platform::gui;
using kestrel::TKestrelForm;
using kestrel::TProductTree;

struct TUser : guitest::FormTest {
  using FormTest::Click;
  void TestBody() override {}
};

TEST(MainFormDevice, ConnectScansTheKeypadAndTheTreeShowsIt) {
  constexpr int kCom = 87;
  // Identify answers must come within 250 ms of virtual time.
  platform::TTimeScaleGuard scale{10};
  platform::TDebugSink oldSink = platform::SetDebugSink([](std::string_view) {});
  kestrel_test::TempFolder folder;
  TScriptedDialogs dialogs;
  TDialogServiceScope scope{&dialogs};
  {
    sim::TPtyPort pty(kCom);
    // Another test of this process may have pointed the variable elsewhere.
    setenv("KESTREL_PORT_MAP", sim::TPortMap::Instance().FileName().c_str(), 1);
    sim::TIdentifyDevice device(ostrel::test::ScannedKeypad(), 57600);
    device.Start(pty);
    // The real libraries from the build, the data and settings in the test's folder.
    kestrel::KestrelFormOptions() = {platform::ExtractFilePath(OSTREL_LIBRARY_PATH), folder.Str(),
                                     folder.Str() + "Kestrel.Config", false};
    auto* form = CreateForm<TKestrelForm>(nullptr);
    form->FormActivate();
    ASSERT_NE(form->UpdateManager()->Handle(), nullptr);
    form->Show();
    Application()->ProcessMessages();
    form->ConnectionPages->SetActivePage(form->TabSerial);
    form->Config()->LastCom = kCom;
    form->Config()->LastBaud = 0;
    TUser::Click(form->btnConnectRefresh, TPoint(10, 10));
    EXPECT_TRUE(kestrel_test::PumpUntil([&] { return form->Connected() || !dialogs.Boxes.empty(); }, 60000));
    device.Stop();
    for (const auto& box : dialogs.Boxes) ADD_FAILURE() << box.Caption << ": " << box.Text;
    ASSERT_TRUE(form->Connected());
    ASSERT_NE(form->ProductTree().Root(), nullptr);
    EXPECT_EQ(form->ProductTree().Root()->Text, "Via COM87 at 57600 baud");
    const std::vector<TProductTree::TItem*> types = form->ProductTree().ProductItems();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0]->FirstProduct()->FamilyCode, 0xA1);
    EXPECT_EQ(types[0]->FirstProduct()->ProductCode, 113);
    EXPECT_EQ(types[0]->Text.rfind("[001] - ", 0), 0u) << types[0]->Text;
    ASSERT_EQ(form->vstProducts->Items().Count(), 1);
    EXPECT_EQ(form->vstProducts->Items()[0]->SubItems()[0], "3.01.004");
    EXPECT_EQ(form->vstProducts->Items()[0]->SubItems()[1], "00123456");
    EXPECT_FALSE(form->ProgressForm()->Visible()) << "the scan's progress window closed";
    kestreltest::ExpectLooksAsBefore(*form->vstDevices, "main_tree_keypad");
    form->UpdateManager()->Stop();
    form->Free();
    Application()->ProcessMessages();
  }
  kestrel::KestrelFormOptions() = {};
  unsetenv("KESTREL_PORT_MAP");
  platform::SetDebugSink(oldSink);
}

}  // namespace
