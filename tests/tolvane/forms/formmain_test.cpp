// The converter's window offscreen, driven as a user would: a product chosen
// from the list, a source file picked by a double click on its part, the
// scrambler chosen from the pop-up menu, Convert pressed, the window closed;
// message boxes and file dialogs answered through the dialog seam.
#include "tolvane/forms/formmain.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/gui/dialogs.h"
#include "platform/gui/form_fixture.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "tests/golden_image.h"
#include "tolvane/variants.h"

namespace {

using namespace platform::gui;
using tolvane::TFormMain;

class MainWindow : public guitest::FormTest {
 protected:
  void SetUp() override {
    guitest::FormTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("tolvane_win_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir + "/home");
    const char* home = std::getenv("HOME");
    FHome = home ? home : "";
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    main = CreateForm<TFormMain>(nullptr);
    main->SetBounds(0, 0, 760, 600);
    main->Show();
    Application()->ProcessMessages();
  }
  void TearDown() override {
    if (main) main->Free();
    Application()->ProcessMessages();
    ::setenv("HOME", FHome.c_str(), 1);
    std::filesystem::remove_all(dir);
    guitest::FormTest::TearDown();
  }
  // Chooses an entry as the user does: the entry before it, then Down.
  void Choose(const std::string& name) {
    const int32_t at = main->FComboProducts->Items().IndexOf(name);
    ASSERT_GE(at, 1) << name;
    main->FComboProducts->SetItemIndex(at - 1);
    main->FComboProducts->SetFocus();
    QTest::keyClick(Widget(main->FComboProducts), Qt::Key_Down);
    Application()->ProcessMessages();
    ASSERT_EQ(main->FComboProducts->ItemIndex(), at);
  }
  // An NF53 image with its structure descriptor (area 0x8002400-0x800FBFF).
  std::string MakeHex() {
    std::vector<char> image(0x800FC00 - 0x8002400);
    std::mt19937 rng(4);
    for (auto& b : image) b = char(rng());
    const std::string bin = dir + "/fw.bin", hex = dir + "/fw.hex";
    std::ofstream(bin, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    EXPECT_EQ(std::system(("srec_cat " + bin + " -binary -offset 0x8002400 -o " + hex + " -intel").c_str()), 0);
    return hex;
  }
  void RowDoubleClick(int32_t row) {
    treeview::TLatticeStringTree* tree = main->FvstListStructure;
    // Client coordinates start below the header.
    const int32_t y = int32_t(row * tree->DefaultNodeHeight() + tree->DefaultNodeHeight() / 2);
    const TPoint p(200, y);
    QTest::mouseClick(Widget(tree), Qt::LeftButton, Qt::NoModifier, WidgetPoint(tree, p));
    QTest::mouseDClick(Widget(tree), Qt::LeftButton, Qt::NoModifier, WidgetPoint(tree, p));
    Application()->ProcessMessages();
  }
  TFormMain* main = nullptr;
  std::string dir, FHome;
};

TEST_F(MainWindow, ChoosingAProductShowsItsPartsAndLabels) {
  EXPECT_EQ(main->FComboProducts->Items().Count(), 148);
  EXPECT_FALSE(main->FButtonConvert->Enabled());
  Choose("FAW9D");
  EXPECT_EQ(main->FLabelFamilyID->Text(), "0xA7") << "the product's own family";
  Choose("QD9");
  EXPECT_TRUE(main->FButtonConvert->Enabled());
  EXPECT_EQ(main->FGroupProduct->Text(), "Product - ACCESSORIES (Multipurpose Touch Screen)");
  EXPECT_EQ(main->FvstListStructure->RootNodeCount(), 3u);
  EXPECT_EQ(main->FLabelID->Text(), "0x56");
}

TEST_F(MainWindow, ASourceFileByDoubleClickThenAScramblerAndConvert) {
  const std::string hex = MakeHex();
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("NF53");
  ASSERT_EQ(main->FvstListStructure->RootNodeCount(), 1u);
  dialogs.AnswerFile(hex);
  RowDoubleClick(0);
  ASSERT_TRUE(main->FvstListStructure->FocusedNode()) << "the click focused the part";
  ASSERT_EQ(dialogs.FileRequests.size(), 1u);
  EXPECT_EQ(dialogs.FileRequests[0].Title, "Browse For Source File");
  EXPECT_EQ(main->FEditOutputFileName->Text(), dir + "/fw.cuf");
  // The processor is marked (its part offers scrambling): choose Original.
  main->PopupItems().Items(1)->Items(0)->Click();
  EXPECT_EQ(main->Converter().Product->FParts.GetPart(0)->FEncryption, 1);
  // Convert, from the keyboard: the button focused, Space.
  main->FButtonConvert->SetFocus();
  QTest::keyClick(Widget(main->FButtonConvert), Qt::Key_Space);
  Application()->ProcessMessages();
  ASSERT_FALSE(dialogs.Boxes.empty());
  EXPECT_EQ(dialogs.Boxes.back().Text, "Mission accomplished !    ");
  EXPECT_TRUE(std::filesystem::exists(dir + "/fw.cuf"));
}

TEST_F(MainWindow, ClosingAsksAndSavesTheChoices) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("NF53");
  main->FEditOutputFileName->SetText("/out/nf53.cuf");
  dialogs.AnswerBox(IDNO);
  main->Close();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "Are you sure you want to exit ?    ");
  EXPECT_TRUE(main->Visible()) << "No keeps the window open";
  dialogs.AnswerBox(IDYES);
  main->Close();
  Application()->ProcessMessages();
  tolvane::TSetup setup;
  auto product = tolvane::CreateProductClass("TNF53_Hlv");
  EXPECT_EQ(setup.LoadProduct(*product), "/out/nf53.cuf");
}

TEST_F(MainWindow, GoldenImageWithALoadedProductTree) {
  Choose("QD9");
  main->TolvaneStatus->Panel(0).Text = "/opt/tolvane/";  // not the build's own folder
  main->TolvaneStatus->Invalidate();
  main->FvstListStructure->SetFocus();
  Application()->ProcessMessages();
  TBitmap image(main->ClientWidth(), main->ClientHeight());
  guitest::GrabClient(main, main, image);
  goldentest::ExpectGoldenIn(image, "tolvane_window", TOLVANE_GOLDEN_DIR, TOLVANE_RENDER_DIR);
}

}  // namespace
