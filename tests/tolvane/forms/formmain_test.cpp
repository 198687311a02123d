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
#include <functional>
#include <random>
#include <string>

#include "ostrel/firmware/cuf.h"
#include "ostrel/firmware/formats_fixtures.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/menus.h"
#include "platform/gui/form_fixture.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "tests/golden_image.h"
#include "tests/layout_check.h"
#include "tolvane/cypher.h"
#include "tolvane/forms/pictures.h"
#include "tolvane/structure.h"
#include "treeview/hintwindow.h"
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
    main->SetBounds(0, 0, 760, 600 + tolvane::kBannerHeight);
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
  // An NF53 image whose structure descriptor names the whole area as the
  // application, with key bytes 0x5C and 0xA3.
  std::string MakeStructuredHex() {
    image.assign(0x800FC00 - 0x8002400, 0);
    std::mt19937 rng(5);
    for (auto& b : image) b = uint8_t(rng());
    uint8_t* st = image.data() + (0x800FBE0 - 0x8002400);
    const uint8_t structure[16] = {0x31, 0x5C, 0xA3, 1, 2, 7, 0x00, 0x24, 0x00, 0x08, 0xFF, 0xFB, 0x00, 0x08, 0, 0};
    std::copy(std::begin(structure), std::end(structure), st);
    const std::string bin = dir + "/st.bin", hex = dir + "/st.hex";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    EXPECT_EQ(std::system(("srec_cat " + bin + " -binary -offset 0x8002400 -o " + hex + " -intel").c_str()), 0);
    return hex;
  }
  // Image k (0 or 1) of QD9's processor (area 0xFFFC0000-0xFFFF7FFF, the
  // structure at 0xFFFF7FE0), naming its own application range and key bytes;
  // application, when given, gets the bytes of that range.
  static constexpr uint8_t kKeypadKeys[2][2] = {{0x11, 0x22}, {0x33, 0x44}};
  std::string MakeKeypadHex(int k, std::vector<uint8_t>* application = nullptr) {
    const uint32_t base = 0xFFFC0000;
    const uint32_t starts[2] = {0xFFFC0000, 0xFFFD0000}, ends[2] = {0xFFFC0FFF, 0xFFFD3FFF};
    std::vector<uint8_t> area(0x38000);
    std::mt19937 rng(20 + k);
    for (auto& b : area) b = uint8_t(rng());
    uint8_t* st = area.data() + (0xFFFF7FE0 - base);
    const uint8_t head[6] = {0x58, kKeypadKeys[k][0], kKeypadKeys[k][1], uint8_t(1 + k), 0, 0};
    std::copy(std::begin(head), std::end(head), st);
    for (int i = 0; i < 4; ++i) st[6 + i] = uint8_t(starts[k] >> (8 * i)), st[10 + i] = uint8_t(ends[k] >> (8 * i));
    if (application) application->assign(area.begin() + (starts[k] - base), area.begin() + (ends[k] - base) + 1);
    const std::string bin = dir + "/qd" + std::to_string(k) + ".bin";
    const std::string hex = dir + "/qd" + std::to_string(k) + ".hex";
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(area.data()), std::streamsize(area.size()));
    EXPECT_EQ(std::system(("srec_cat " + bin + " -binary -offset 0xFFFC0000 -o " + hex + " -intel").c_str()), 0);
    return hex;
  }
  TPoint RowPoint(int32_t row) {
    treeview::TLatticeStringTree* tree = main->FvstListStructure;
    return TPoint(200, int32_t(row * tree->DefaultNodeHeight() + tree->DefaultNodeHeight() / 2));
  }
  void RowRightClick(int32_t row) {
    treeview::TLatticeStringTree* tree = main->FvstListStructure;
    QTest::mouseClick(Widget(tree), Qt::RightButton, Qt::NoModifier, WidgetPoint(tree, RowPoint(row)));
    Application()->ProcessMessages();
  }
  void TreeKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Widget(main->FvstListStructure), key, mods);
    Application()->ProcessMessages();
  }
  // Moves the mouse onto an item of a shown menu level and clicks it.
  void ClickMenuItem(int32_t level, const std::string& caption) {
    TPopupMenu* menu = main->FPopup;
    ASSERT_GT(menu->LevelCount(), level) << caption;
    TMenuItem* items = menu->LevelItems(level);
    int32_t index = -1;
    for (int32_t i = 0; i < items->Count(); ++i)
      if (items->Items(i)->Caption() == caption) index = i;
    ASSERT_GE(index, 0) << caption;
    const TRect r = menu->ItemRect(level, index);
    TWinControl* w = menu->LevelWindow(level);
    const QPoint at = WidgetPoint(w, TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseMove(Widget(w), at);
    QTest::mouseClick(Widget(w), Qt::LeftButton, Qt::NoModifier, at);
    Application()->ProcessMessages();
  }
  ostrel::TPart& Part(int32_t i) { return *main->Converter().Product->FParts.GetPart(i); }
  treeview::PLatticeNode NodeAt(int32_t row) { return main->NodeOfPart(row); }
  int32_t PartIndexOf(treeview::PLatticeNode node) { return main->PartIndex(node); }
  std::vector<uint8_t> image;

  // Convert from the keyboard (the button focused, Space); the text of the
  // last box it showed, "" for none.
  std::string ConvertFromTheKeyboard(TScriptedDialogs& dialogs) {
    dialogs.Boxes.clear();
    main->FButtonConvert->SetFocus();
    QTest::keyClick(Widget(main->FButtonConvert), Qt::Key_Space);
    Application()->ProcessMessages();
    return dialogs.Boxes.empty() ? std::string() : dialogs.Boxes.back().Text;
  }
  void RowClick(int32_t row) {
    treeview::TLatticeStringTree* tree = main->FvstListStructure;
    QTest::mouseClick(Widget(tree), Qt::LeftButton, Qt::NoModifier, WidgetPoint(tree, RowPoint(row)));
    Application()->ProcessMessages();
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

// The road by the mouse: a right click on the part opens the tree's menu
// (the part selected first), "Encryption" then "Extended"; Convert pressed;
// the file read back is scrambled with Extended.
TEST_F(MainWindow, RightClickExtendedAndConvertWritesAnExtendedScrambledFile) {
  const std::string hex = MakeStructuredHex();
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("NF53");
  dialogs.AnswerFile(hex);
  RowDoubleClick(0);
  ASSERT_EQ(Part(0).FFileName, hex);
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  tree->SetFocusedNode(nullptr);
  tree->ClearSelection();

  RowRightClick(0);
  ASSERT_TRUE(main->FPopup->Showing()) << "the right click opened the menu";
  EXPECT_EQ(tree->FocusedNode(), tree->GetFirst()) << "the part was selected first";
  EXPECT_EQ(main->FPopup->PopupPoint(), tree->ClientToScreen(RowPoint(0))) << "at the mouse";
  EXPECT_FALSE(main->FPopup->LevelItems(0)->Items(1)->Items(1)->Checked());
  ClickMenuItem(0, "Encryption");
  ASSERT_EQ(main->FPopup->LevelCount(), 2) << "the sub-menu beside its item";
  ClickMenuItem(1, "Extended");
  EXPECT_FALSE(main->FPopup->Showing());
  EXPECT_EQ(Part(0).FEncryption, 2);

  // The menu shows the part's scrambler checked the next time.
  RowRightClick(0);
  ASSERT_TRUE(main->FPopup->Showing());
  EXPECT_TRUE(main->FPopup->LevelItems(0)->Items(1)->Items(1)->Checked());
  TreeKey(Qt::Key_Escape);
  ASSERT_FALSE(main->FPopup->Showing());

  // The processor is marked (its box ticked) as the product starts.
  ASSERT_EQ(tree->CheckState(tree->GetFirst()), treeview::TCheckState::csCheckedNormal);
  ASSERT_TRUE(main->Converter().Checked[0]);
  main->FButtonConvert->SetFocus();
  QTest::keyClick(Widget(main->FButtonConvert), Qt::Key_Space);
  Application()->ProcessMessages();
  ASSERT_FALSE(dialogs.Boxes.empty());
  EXPECT_EQ(dialogs.Boxes.back().Text, "Mission accomplished !    ");

  const std::string written = main->FEditOutputFileName->Text();
  ostrel::TFileCUF cuf;
  auto product = tolvane::CreateProductClass("TNF53_Hlv");
  ASSERT_TRUE(cuf.ReadFile(written, *product));
  EXPECT_EQ(product->FParts.GetPart(0)->FEncryptionID, 87) << "the Extended scrambler's id";
  const ostrel::TSDHeaderArea* area = cuf.Directory.GetHeaderPart(0)->GetHeaderArea(0);
  std::ifstream in(written, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_LE(size_t(area->DataPosition) + area->DataSize, file.size());
  std::vector<uint8_t> block(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize);
  ASSERT_TRUE(tolvane::TCypherCEFex(0x5C, 0xA3).Unscramble(block.data(), std::ptrdiff_t(block.size())));
  EXPECT_TRUE(block == image) << "the image, scrambled with Extended";
}

// A keypad's boot-update entry converts in the window: its two processor
// parts get their files by double click and their scramblers from the menu,
// both are ticked, Convert is pressed; the file reads back with
// both parts, each scrambled with its own scrambler.
TEST_F(MainWindow, AKeypadBootUpdateConvertsBothItsProcessorParts) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("QD9 Boot Update");
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  ASSERT_EQ(tree->RootNodeCount(), 2u);
  // QD9's processor area 0xFFFC0000-0xFFFF7FFF, the structure at 0xFFFF7FE0;
  // each image names its own application range and key bytes.
  std::vector<uint8_t> images[2];
  std::string hex[2];
  for (int k = 0; k < 2; ++k) hex[k] = MakeKeypadHex(k, &images[k]);
  const char* scramblers[2] = {"Original", "Extended"};
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    dialogs.AnswerFile(hex[row]);
    RowDoubleClick(row);
    ASSERT_EQ(Part(row).FFileName, hex[row]) << (dialogs.Boxes.empty() ? "" : dialogs.Boxes.back().Text);
    RowRightClick(row);
    ASSERT_TRUE(main->FPopup->Showing());
    ClickMenuItem(0, "Encryption");
    ClickMenuItem(1, scramblers[row]);
    EXPECT_EQ(Part(row).FEncryption, row + 1);
    // A processor part is marked (its box ticked) as the product starts.
    EXPECT_EQ(tree->CheckState(NodeAt(row)), treeview::TCheckState::csCheckedNormal);
  }
  main->FButtonConvert->SetFocus();
  QTest::keyClick(Widget(main->FButtonConvert), Qt::Key_Space);
  Application()->ProcessMessages();
  std::string said;
  for (const auto& box : dialogs.Boxes) said += box.Text + " | ";
  ASSERT_FALSE(dialogs.Boxes.empty());
  EXPECT_EQ(dialogs.Boxes.back().Text, "Mission accomplished !    ") << said;
  EXPECT_EQ(said.find("CSK"), std::string::npos) << said;

  const std::string written = main->FEditOutputFileName->Text();
  ostrel::TFileCUF cuf;
  auto product = tolvane::CreateProductClass("TQD9");
  ASSERT_TRUE(cuf.ReadFile(written, *product)) << written;
  ASSERT_EQ(product->FParts.Count(), 2);
  std::ifstream in(written, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(product->FParts.GetPart(k)->FEncryptionID, k == 0 ? 59 : 87);
    const ostrel::TSDHeaderArea* area = cuf.Directory.GetHeaderPart(k)->GetHeaderArea(0);
    ASSERT_EQ(area->DataSize, images[k].size());
    ASSERT_LE(size_t(area->DataPosition) + area->DataSize, file.size());
    std::vector<uint8_t> block(file.begin() + area->DataPosition, file.begin() + area->DataPosition + area->DataSize);
    if (k == 0)
      ASSERT_TRUE(tolvane::TCypherCEF(kKeypadKeys[k][0], kKeypadKeys[k][1]).Unscramble(block.data(), std::ptrdiff_t(block.size())));
    else
      ASSERT_TRUE(tolvane::TCypherCEFex(kKeypadKeys[k][0], kKeypadKeys[k][1]).Unscramble(block.data(), std::ptrdiff_t(block.size())));
    EXPECT_TRUE(block == images[k]) << "the part's own image";
  }
}

// The keyboard's road: the menu key opens the menu at the focused part and
// Escape closes it with nothing changed; Shift+F10 opens it, Down, Right,
// Down and Return choose "Remove current", which empties the part.
TEST_F(MainWindow, MenuKeyEscapeAndShiftF10RemoveCurrent) {
  const std::string hex = MakeStructuredHex();
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("NF53");
  dialogs.AnswerFile(hex);
  RowDoubleClick(0);
  ASSERT_EQ(Part(0).FFileName, hex);
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  tree->SetFocus();
  const uint8_t scrambler = Part(0).FEncryption;

  TreeKey(Qt::Key_Menu);
  ASSERT_TRUE(main->FPopup->Showing()) << "the menu key opened the menu";
  const TPoint at = tree->ScreenToClient(main->FPopup->PopupPoint());
  const TRect row = tree->GetDisplayRect(tree->GetFirst(), treeview::NoColumn, false);
  EXPECT_TRUE(row.Contains(at)) << "at the focused part: " << at.X << "," << at.Y;
  TreeKey(Qt::Key_Down);
  TreeKey(Qt::Key_Escape);
  EXPECT_FALSE(main->FPopup->Showing()) << "Escape closed it";
  EXPECT_EQ(Part(0).FFileName, hex);
  EXPECT_EQ(Part(0).FEncryption, scrambler);
  EXPECT_TRUE(dialogs.Boxes.empty());

  TreeKey(Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(main->FPopup->Showing()) << "Shift+F10 opened the menu";
  TreeKey(Qt::Key_Down);
  EXPECT_EQ(main->FPopup->SelectedIndex(0), 0);
  TreeKey(Qt::Key_Right);
  ASSERT_EQ(main->FPopup->LevelCount(), 2);
  EXPECT_EQ(main->FPopup->SelectedIndex(1), 0) << "\"Select new\" first";
  TreeKey(Qt::Key_Down);
  TreeKey(Qt::Key_Return);
  EXPECT_FALSE(main->FPopup->Showing());
  EXPECT_TRUE(Part(0).FFileName.empty()) << "\"Remove current\" cleared the file";
  EXPECT_EQ(Part(0).GetArea(0)->Empty, 1) << "and emptied the part's area";
  EXPECT_EQ(main->FEditOutputFileName->Text(), "") << "the first part's removal empties the output name";
  EXPECT_TRUE(dialogs.FileRequests.size() == 1) << "no file dialog came up";
}

// After Convert the part that was focused stays focused: the Menu key opens
// the menu at that part with its items enabled as for it. The touch keypads
// convert through another product object and back (their tree is rebuilt
// twice), the others keep their tree as it is.
TEST_F(MainWindow, ConvertKeepsTheFocusedPartForTheMenuKey) {
  using namespace ostrel::test::fixtures;
  struct Case {
    const char* Entry;
    int32_t Row;          // the part focused before Convert
    bool Scrambled;       // it offers a scrambler (a processor)
  } cases[] = {{"NF53", 0, true}, {"QD9", 1, false}, {"QD9", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Entry) + " row " + std::to_string(c.Row));
    TScriptedDialogs dialogs;
    TDialogServiceScope scope(&dialogs);
    Choose(c.Entry);
    treeview::TLatticeStringTree* tree = main->FvstListStructure;
    std::vector<std::string> files;
    if (std::string(c.Entry) == "QD9") {
      // QD9's processor: "Firmware" 0xFFFC0000-0xFFFF7FFF with its structure
      // at 0xFFFF7FE0 naming the whole area, and "Firmware2" 0x60000-0x61FFF;
      // the CSK file and the Mini CSK file.
      std::vector<uint8_t> a(0x38000), b(0x2000);
      std::mt19937 rng(9);
      for (auto& x : a) x = uint8_t(rng());
      for (auto& x : b) x = uint8_t(rng());
      uint8_t* st = a.data() + (0xFFFF7FE0 - 0xFFFC0000);
      const uint8_t structure[14] = {0x31, 0x11, 0x22, 2, 0x10, 6, 0x00, 0x00, 0xFC, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF};
      std::copy(std::begin(structure), std::end(structure), st);
      std::ofstream(dir + "/a.bin", std::ios::binary).write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
      std::ofstream(dir + "/b.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
      ASSERT_EQ(std::system(("srec_cat " + dir + "/a.bin -binary -offset 0xFFFC0000 " + dir +
                             "/b.bin -binary -offset 0x60000 -o " + dir + "/qd9.hex -intel")
                                .c_str()),
                0);
      const std::string csk = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, 7)}}}}, true);
      std::ofstream(dir + "/main.csk", std::ios::binary).write(csk.data(), std::streamsize(csk.size()));
      const std::string mini = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x06, 8)}}}}, true);
      std::ofstream(dir + "/mini.csk", std::ios::binary).write(mini.data(), std::streamsize(mini.size()));
      files = {dir + "/qd9.hex", dir + "/main.csk", dir + "/mini.csk"};
    } else {
      files = {MakeStructuredHex()};
    }
    for (size_t row = 0; row < files.size(); ++row) {
      dialogs.AnswerFile(files[row]);
      RowDoubleClick(int32_t(row));
      ASSERT_EQ(Part(int32_t(row)).FFileName, files[row]) << (dialogs.Boxes.empty() ? "" : dialogs.Boxes.back().Text);
    }
    // The processor's scrambler from its menu.
    RowRightClick(0);
    ClickMenuItem(0, "Encryption");
    ClickMenuItem(1, "Original");
    ASSERT_EQ(Part(0).FEncryption, 1);
    // The part focused by a click on its row.
    Click(tree, RowPoint(c.Row));
    ASSERT_EQ(PartIndexOf(tree->FocusedNode()), c.Row);
    ASSERT_EQ(ConvertFromTheKeyboard(dialogs), "Mission accomplished !    ");
    ASSERT_TRUE(std::filesystem::exists(main->FEditOutputFileName->Text()));

    // Back to the tree as from the keyboard (Shift+Tab from Convert would
    // take a few steps): the focused part is the one focused before.
    tree->SetFocus();
    Application()->ProcessMessages();
    ASSERT_EQ(PartIndexOf(tree->FocusedNode()), c.Row) << "the part focused before Convert";
    EXPECT_TRUE(tree->Selected(tree->FocusedNode())) << "and selected";
    TreeKey(Qt::Key_Menu);
    ASSERT_TRUE(main->FPopup->Showing()) << "the menu key opened the menu";
    const TPoint at = tree->ScreenToClient(main->FPopup->PopupPoint());
    const TRect row = tree->GetDisplayRect(tree->FocusedNode(), treeview::NoColumn, false);
    EXPECT_TRUE(row.Contains(at)) << "at the focused part: " << at.X << "," << at.Y;
    TMenuItem* items = main->FPopup->LevelItems(0);
    EXPECT_TRUE(items->Items(0)->Enabled()) << "\"Source file name\" for the focused part";
    EXPECT_EQ(items->Items(1)->Enabled(), c.Scrambled) << "\"Encryption\" only for a processor";
    TreeKey(Qt::Key_Escape);
    ASSERT_FALSE(main->FPopup->Showing());
    EXPECT_TRUE(dialogs.Boxes.back().Text == "Mission accomplished !    ") << dialogs.Boxes.back().Text;
  }
}

// A click outside the menu closes it and does nothing else; a part that is
// no processor offers no scrambler.
TEST_F(MainWindow, AClickOutsideClosesTheMenuAndANonProcessorHasNoScrambler) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("QD9");
  RowRightClick(1);
  ASSERT_TRUE(main->FPopup->Showing());
  EXPECT_EQ(main->FvstListStructure->FocusedNode()->Index, 1u);
  TMenuItem* encryption = main->FPopup->LevelItems(0)->Items(1);
  EXPECT_FALSE(encryption->Enabled()) << "the CSK part is not scrambled";
  EXPECT_TRUE(main->FPopup->LevelItems(0)->Items(0)->Enabled());
  ClickMenuItem(0, "Encryption");
  EXPECT_EQ(main->FPopup->LevelCount(), 1) << "a disabled item opens nothing";
  // The Convert button, clicked while the menu is shown: the click only closes it.
  guitest::FormTest::Click(main->FButtonConvert, TPoint(10, 10));
  EXPECT_FALSE(main->FPopup->Showing());
  EXPECT_TRUE(dialogs.Boxes.empty()) << "the click did not reach the button";
  guitest::FormTest::Click(main->FButtonConvert, TPoint(10, 10));
  EXPECT_FALSE(dialogs.Boxes.empty()) << "with the menu closed it does";
}

// The pop-up menu acts on the part it was opened for: with the menu open on
// the first part, a right click on the third closes it, selects that part
// and opens the menu for it, and "Remove current" empties that part alone.
// A double click while the menu is open only closes it: no file dialog.
TEST_F(MainWindow, ARightClickOnAnotherPartWhileTheMenuIsOpenActsOnThatPart) {
  using namespace ostrel::test::fixtures;
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  // QD9: the processor, the CSK card and the "Mini" CSK card.
  Choose("QD9");
  ASSERT_EQ(main->FvstListStructure->RootNodeCount(), 3u);
  const std::string hex = dir + "/qd9.hex", csk = dir + "/mini.csk";
  {
    // "Firmware" 0xFFFC0000-0xFFFF7FFF and "Firmware2" 0x60000-0x61FFF.
    std::mt19937 rng(9);
    for (const auto& [name, size] : {std::pair<const char*, size_t>{"/a.bin", 0x38000}, {"/b.bin", 0x2000}}) {
      std::vector<char> image(size);
      for (auto& b : image) b = char(rng());
      std::ofstream(dir + name, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    }
    ASSERT_EQ(std::system(("srec_cat " + dir + "/a.bin -binary -offset 0xFFFC0000 " + dir +
                           "/b.bin -binary -offset 0x60000 -o " + hex + " -intel")
                              .c_str()),
              0);
    const std::string bytes = CskFile({{"VS", {{"00", CskVersionRecord(0x12, 0x05, 7)}}}}, true);
    std::ofstream(csk, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  dialogs.AnswerFile(hex);
  RowDoubleClick(0);
  dialogs.AnswerFile(csk);
  RowDoubleClick(2);
  ASSERT_EQ(Part(0).FFileName, hex);
  ASSERT_EQ(Part(2).FFileName, csk);
  ASSERT_EQ(Part(2).GetArea(0)->Empty, 0);
  const std::string output = main->FEditOutputFileName->Text();
  ASSERT_EQ(output, dir + "/qd9.cuf");
  ASSERT_TRUE(dialogs.Boxes.empty()) << dialogs.Boxes.front().Text;
  treeview::TLatticeStringTree* tree = main->FvstListStructure;

  // The menu opens to the right of the mouse and below it: the third part is
  // clicked left of it.
  RowRightClick(0);
  ASSERT_TRUE(main->FPopup->Showing());
  ASSERT_EQ(tree->FocusedNode()->Index, 0u);
  const TPoint third(RowPoint(2).X - 100, RowPoint(2).Y);
  QTest::mouseClick(Widget(tree), Qt::RightButton, Qt::NoModifier, WidgetPoint(tree, third));
  Application()->ProcessMessages();
  ASSERT_TRUE(main->FPopup->Showing()) << "the menu opened again, for the part clicked";
  EXPECT_EQ(tree->FocusedNode()->Index, 2u) << "the right click selected the part";
  EXPECT_TRUE(tree->Selected(tree->FocusedNode()));
  EXPECT_EQ(main->FPopup->PopupPoint(), tree->ClientToScreen(third)) << "at the mouse";
  ClickMenuItem(0, "Source file name");
  ClickMenuItem(1, "Remove current");
  EXPECT_FALSE(main->FPopup->Showing());
  EXPECT_TRUE(Part(2).FFileName.empty()) << "the clicked part lost its file";
  EXPECT_EQ(Part(2).GetArea(0)->Empty, 1) << "and its content";
  EXPECT_EQ(Part(0).FFileName, hex) << "the first part keeps its file";
  EXPECT_EQ(Part(0).GetArea(0)->Empty, 0);
  EXPECT_EQ(main->FEditOutputFileName->Text(), output) << "and the output name stays";

  // A double click on the third part while the menu is open for the first.
  const size_t requests = dialogs.FileRequests.size();
  RowRightClick(0);
  ASSERT_TRUE(main->FPopup->Showing());
  ASSERT_EQ(tree->FocusedNode()->Index, 0u);
  const QPoint at = WidgetPoint(tree, third);
  QTest::mousePress(Widget(tree), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(Widget(tree), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(Widget(tree), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(Widget(tree), Qt::LeftButton, Qt::NoModifier, at);
  Application()->ProcessMessages();
  EXPECT_FALSE(main->FPopup->Showing());
  EXPECT_EQ(dialogs.FileRequests.size(), requests) << "no file dialog came up";
  EXPECT_EQ(tree->FocusedNode()->Index, 0u) << "the clicks reached nothing";
  EXPECT_EQ(Part(0).FFileName, hex);
  EXPECT_TRUE(dialogs.Boxes.empty()) << dialogs.Boxes.front().Text;
}

// Started as the program starts (the form created, shown, the event loop
// run): the product list has the focus, so typing a product's name chooses it.
TEST_F(MainWindow, TypingAProductNameRightAfterStartSelectsIt) {
  main->Free();
  main = nullptr;
  Application()->ProcessMessages();
  main = CreateForm<TFormMain>(nullptr);
  main->Show();
  Application()->ProcessMessages();
  EXPECT_TRUE(main->FComboProducts->Focused()) << "the product list has the focus";
  QTest::keyClicks(Widget(main), "NF53");
  Application()->ProcessMessages();
  EXPECT_EQ(main->FComboProducts->Text(), "NF53");
  ASSERT_TRUE(main->Converter().Product) << "the entry was chosen";
  EXPECT_STREQ(main->Converter().Product->ClassName(), "TNF53_Hlv");
}

// The icon strip at the left of the source-name column: its hint says to
// click it, and a click there opens the file dialog for the part clicked.
TEST_F(MainWindow, TheIconStripsHintAndClickOpenTheFileDialog) {
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  Choose("NF53");
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  const int32_t strip = main->ColumnsWidth(2);
  const auto hintAt = [&](TPoint p) {
    MoveMouse(tree, p);
    Application()->CancelHint();
    Application()->ActivateHintFor(tree, tree->ClientToScreen(p));
    auto* window = dynamic_cast<treeview::TLatticeTreeHintWindow*>(Application()->HintWindow());
    std::string text = window && Application()->HintShowing() ? platform::Utf16ToUtf8(window->HintData().Text) : "";
    Application()->CancelHint();
    return text;
  };
  const int32_t y = RowPoint(0).Y;
  EXPECT_EQ(hintAt(TPoint(strip + 8, y)), "Click the Icon to add a file!");
  EXPECT_EQ(hintAt(TPoint(strip + 30, y)), "Double click to add a file!") << "right of the strip";

  // A click on the strip opens the dialog; the file chosen there is the part's.
  const std::string hex = MakeStructuredHex();
  dialogs.AnswerFile(hex);
  MoveMouse(tree, TPoint(strip + 8, y));
  Click(tree, TPoint(strip + 8, y));
  ASSERT_EQ(dialogs.FileRequests.size(), 1u) << "the click on the strip opened the file dialog";
  EXPECT_EQ(dialogs.FileRequests[0].Title, "Browse For Source File");
  EXPECT_EQ(Part(0).FFileName, hex);
  // A click beside the strip opens nothing.
  MoveMouse(tree, TPoint(strip + 30, y));
  Click(tree, TPoint(strip + 30, y));
  EXPECT_EQ(dialogs.FileRequests.size(), 1u);
}

// The window in its bands: at its minimum size and at 1280x900 no visible
// control overlaps a sibling or leaves its parent, no caption is cut (the
// groups', the buttons', the labels', the structure tree's column titles and
// its cells), the tree's columns fit the tree, and the room a larger window
// gives goes to the structure tree, the edit and the lists with the buttons
// at the right edge. A smaller size than the minimum is not taken.
TEST_F(MainWindow, TheWindowLaysOutAtItsMinimumAndLarge) {
  Choose("QD9");
  main->TolvaneStatus->Panel(0).Text = "/opt/tolvane/";  // not the build's own folder
  main->TolvaneStatus->Invalidate();
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  main->SetBounds(0, 0, 640, 480);
  Application()->ProcessMessages();
  const int32_t minWidth = main->Width(), minHeight = main->Height();
  EXPECT_GT(minWidth, 640) << "640x480 would cut the window";
  EXPECT_GT(minHeight, 480);
  EXPECT_EQ(minWidth, main->MinWidth());
  EXPECT_EQ(minHeight, main->MinHeight());
  ASSERT_LE(minWidth, 1280);
  ASSERT_LE(minHeight, 900);

  struct Size {
    int32_t Width, Height;
    const char* Golden;
  } sizes[] = {{minWidth, minHeight, "tolvane_window_min"}, {1280, 900, "tolvane_window_large"}};
  int32_t treeWidth[2] = {}, treeHeight[2] = {};
  for (size_t k = 0; k < 2; ++k) {
    const Size& size = sizes[k];
    SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height));
    main->SetBounds(0, 0, size.Width, size.Height);
    Application()->ProcessMessages();
    ASSERT_EQ(main->Width(), size.Width);
    ASSERT_EQ(main->Height(), size.Height);
    std::vector<std::string> problems = layouttest::LayoutProblems(*main);
    // The groups' captions.
    for (TGroupBox* group : {main->FGroupProduct, main->FGroupStructure})
      if (layouttest::TextWidthIn(group, group->Caption()) + 16 > group->Width())
        problems.push_back(layouttest::ControlName(group) + ": caption cut");
    // The tree's column titles and cells, and its columns inside it.
    auto& columns = tree->Header().Columns();
    int32_t all = 0;
    for (int32_t c = 0; c < int32_t(columns.Count()); ++c) {
      const auto* column = columns[c];
      all += column->Width();
      TBitmap scratch(1, 1);
      scratch.Canvas().Font().Assign(tree->Header().Font());
      const std::string title = platform::Utf16ToUtf8(column->Text());
      if (scratch.Canvas().TextWidth(title) + 12 > column->Width())
        problems.push_back("the title \"" + title + "\" is cut (" + std::to_string(column->Width()) + " wide)");
      if (tree->GetMaxColumnWidth(c) > column->Width())
        problems.push_back("a cell of \"" + title + "\" is cut (" + std::to_string(tree->GetMaxColumnWidth(c)) +
                           " needed, " + std::to_string(column->Width()) + " wide)");
    }
    if (all > tree->ClientWidth())
      problems.push_back("the columns (" + std::to_string(all) + ") are wider than the tree (" +
                         std::to_string(tree->ClientWidth()) + ")");
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
    treeWidth[k] = tree->Width();
    treeHeight[k] = tree->Height();
    // The buttons at the right keep to the window's right edge.
    for (TButton* button : {main->FButtonExit, main->FButtonConvert, main->FButtonVersions, main->FButtonBrowse,
                            main->FFileAddButton}) {
      const TPoint at = button->ClientToScreen(TPoint(button->Width(), 0));
      const int32_t right = main->ClientWidth() - main->ScreenToClient(at).X;
      EXPECT_GE(right, 8) << button->Caption();
      EXPECT_LE(right, 32) << button->Caption() << " stays at the right edge";
    }
    EXPECT_EQ(main->FImageBanner->Width(), main->ClientWidth());
    EXPECT_EQ(main->FImageBanner->Picture().Width(), main->ClientWidth()) << "the banner drawn as wide";
    EXPECT_EQ(main->TolvaneStatus->Top() + main->TolvaneStatus->Height(), main->ClientHeight());
    main->FvstListStructure->SetFocus();
    Application()->ProcessMessages();
    main->Repaint();
    Application()->ProcessMessages();
    TBitmap image(main->ClientWidth(), main->ClientHeight());
    guitest::GrabClient(main, main, image);
    goldentest::ExpectGoldenIn(image, size.Golden, TOLVANE_GOLDEN_DIR, TOLVANE_RENDER_DIR);
  }
  EXPECT_EQ(treeWidth[1] - treeWidth[0], 1280 - minWidth) << "the tree takes the width";
  EXPECT_EQ(treeHeight[1] - treeHeight[0], 900 - minHeight) << "and the height";
}

// Every product's part and area names show in full in their columns, at the
// minimum size (where long names let the tree scroll sideways) and at
// 1280x900, where all the columns fit the tree.
TEST_F(MainWindow, EveryProductsPartsShowInFull) {
  treeview::TLatticeStringTree* tree = main->FvstListStructure;
  std::vector<std::string> problems;
  const int32_t count = main->FComboProducts->Items().Count();
  for (const TPoint size : {TPoint(1, 1), TPoint(1280, 900)}) {
    main->SetBounds(0, 0, size.X, size.Y);
    Application()->ProcessMessages();
    const std::string at = std::to_string(main->Width()) + "x" + std::to_string(main->Height());
    // Through the list from the keyboard: Home, then Down to its end.
    main->FComboProducts->SetFocus();
    for (int32_t item = 0; item < count; ++item) {
      QTest::keyClick(Widget(main->FComboProducts), item == 0 ? Qt::Key_Home : Qt::Key_Down);
      Application()->ProcessMessages();
      ASSERT_EQ(main->FComboProducts->ItemIndex(), item);
      auto& columns = tree->Header().Columns();
      const std::string name = main->FComboProducts->Text() + " at " + at;
      for (int32_t c : {tolvane::scDevice, tolvane::scUsedFor})
        if (tree->GetMaxColumnWidth(c) > columns[c]->Width())
          problems.push_back(name + ": column " + std::to_string(c) + " cut");
      if (size.X == 1280 && main->ColumnsWidth(tolvane::scColumnCount) > tree->ClientWidth())
        problems.push_back(name + ": the columns are wider than the tree");
    }
  }
  EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
}

// What the user types into "File name" is the output: giving the parts their
// files and moving between the parts leave it as typed, Convert writes it
// (and not the name made from the first part's file), and the product's
// settings hold it, saved when another product is chosen and at the close.
TEST_F(MainWindow, ATypedOutputNameIsWrittenAndSaved) {
  struct TCase {
    const char* Entry;
    const char* Class;
    std::vector<std::string> Files;
    std::string Typed, Made;  // the name typed; the one the first file would give
  };
  const std::vector<TCase> cases = {
      {"NF53", "TNF53_Hlv", {MakeHex()}, dir + "/typed.cuf", dir + "/fw.cuf"},
      {"QD9 Boot Update", "TQD9BootUpdate", {MakeKeypadHex(0), MakeKeypadHex(1)}, dir + "/typed-qd9.cuf",
       dir + "/qd0.cuf"}};
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    Choose(c.Entry);
    ASSERT_EQ(main->FvstListStructure->RootNodeCount(), c.Files.size());
    ASSERT_EQ(main->FEditOutputFileName->Text(), "");
    main->FEditOutputFileName->SetFocus();
    QTest::keyClicks(Widget(main->FEditOutputFileName), QString::fromStdString(c.Typed));
    Application()->ProcessMessages();
    for (int32_t row = 0; row < int32_t(c.Files.size()); ++row) {
      dialogs.AnswerFile(c.Files[size_t(row)]);
      RowDoubleClick(row);
      ASSERT_EQ(Part(row).FFileName, c.Files[size_t(row)]);
      EXPECT_EQ(main->FEditOutputFileName->Text(), c.Typed) << "a file for part " << row << " keeps the name";
      main->PopupItems().Items(1)->Items(0)->Click();  // the Original scrambler
    }
    for (int32_t row = 0; row < int32_t(c.Files.size()); ++row) {
      RowClick(row);
      EXPECT_EQ(main->FEditOutputFileName->Text(), c.Typed) << "a click on part " << row << " keeps the name";
    }
    EXPECT_EQ(ConvertFromTheKeyboard(dialogs), "Mission accomplished !    ");
    EXPECT_TRUE(std::filesystem::exists(c.Typed)) << "the typed name is written";
    EXPECT_FALSE(std::filesystem::exists(c.Made)) << "and no other";
    EXPECT_EQ(main->FEditOutputFileName->Text(), c.Typed);
  }
  dialogs.AnswerBox(IDYES);
  main->Close();
  Application()->ProcessMessages();
  tolvane::TSetup setup;
  for (const TCase& c : cases) {
    auto product = tolvane::CreateProductClass(c.Class);
    ASSERT_TRUE(product) << c.Class;
    EXPECT_EQ(setup.LoadProduct(*product), c.Typed) << c.Entry;
  }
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
