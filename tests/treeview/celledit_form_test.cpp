// The default cell edit of a string tree with internal objects, opened on a
// shown form the ways a user opens it: F2, a slow second click on the label
// and EditNode; and the column-1 combo reached with Enter and opened by F2.
// Each editor shows the cell's text when it appears.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <map>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "treeview/listeditors.h"
#include "treeview/stringtree.h"
#include "treeview/texteditors.h"

namespace treetest {
namespace {

using namespace treeview;
using namespace platform::gui;

class CellEditFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(40, 40, 300, 150);
    tree = new TLatticeStringTree(form);
    tree->SetParent(form);
    tree->SetAlign(TAlign::alClient);
    for (const char16_t* caption : {u"Name", u"Kind"}) {
      TLatticeTreeColumn* c = tree->Header().Columns().Add();
      c->SetText(caption);
      c->SetWidth(130);
      c->SetOptions(c->Options() & ~coShowSearchBtn);
    }
    tree->Header().SetOptions(tree->Header().Options() | hoVisible);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toEditable | toUseInternalObjects | toNextEditableColOnEnter);
    tree->OnGetText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& t) {
      t = Cell(n, c);
    };
    tree->OnNewText = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, const std::u16string& t) {
      Cell(n, c) = t;
      ++writes;
    };
    // Column 1 edits with a combo box; column 0 asks for nothing and gets the default edit.
    tree->OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, TltEditorType& k, int32_t,
                             TltEditorPaintSetup*, bool&) {
      if (c == 1) k = TltEditorType::vc_ComboBox;
    };
    tree->OnExEditorPrepare = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor, int32_t, bool) {
      if (auto* box = dynamic_cast<uikit::TLTCustomComboBox*>(editor)) box->Items() = {"Beta", "Delta"};
    };
    first = tree->AddChild(nullptr);
    second = tree->AddChild(nullptr);
    Cell(first, 0) = u"Alpha";
    Cell(first, 1) = u"Beta";
    Cell(second, 0) = u"Gamma";
    Cell(second, 1) = u"Delta";
    form->Show();
    Settle();
  }
  void TearDown() override {
    form->Free();
    Application()->ProcessMessages();
  }
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
  }
  QWidget* TreeWidget() { return FindWindowData(tree->Handle())->widget; }
  // A point on a node's label in column 0, in window coordinates of the tree.
  QPoint LabelPoint(PLatticeNode n) {
    TRect r = tree->GetDisplayRect(n, 0, true);
    TRect h = tree->HeaderRect();
    return QPoint(h.Left + r.Left + 3, h.Bottom + (r.Top + r.Bottom) / 2);
  }
  void Click(PLatticeNode n) {
    QTest::mouseClick(TreeWidget(), Qt::LeftButton, Qt::NoModifier, LabelPoint(n));
    Settle();
  }
  void Press(Qt::Key key) {
    QTest::keyClick(TreeWidget(), key);
    Settle();
  }
  // A key where the keyboard sends it: to the widget with the focus, or to
  // the active window when none has it.
  void Type(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) target = FindWindowData(form->Handle())->widget;
    QTest::keyClick(target, key);
    Settle();
  }
  std::u16string& Cell(PLatticeNode n, TColumnIndex c) { return texts[{n, c}]; }
  TLTRzEditLink* Edit() {
    if (tree->EditLinks().empty()) return nullptr;
    return dynamic_cast<TLTRzEditLink*>(tree->EditLinks()[0]);
  }
  // The default edit is up with the text, all of it selected, and has the focus.
  void ExpectEditShows(const std::u16string& text) {
    ASSERT_TRUE(tree->IsEditing());
    TLTRzEditLink* link = Edit();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Editor()->WideText(), text);
    EXPECT_EQ(link->Editor()->SelStart(), 0);
    EXPECT_EQ(link->Editor()->SelLength(), static_cast<int32_t>(text.size()));
    EXPECT_TRUE(link->EditorFocused());
  }

  TForm* form = nullptr;
  TLatticeStringTree* tree = nullptr;
  PLatticeNode first = nullptr;
  PLatticeNode second = nullptr;
  std::map<std::pair<PLatticeNode, TColumnIndex>, std::u16string> texts;
  int writes = 0;
};

TEST_F(CellEditFormTest, F2OpensTheEditWithTheTextSelectedAndEnterKeepsIt) {
  Click(first);
  ASSERT_EQ(tree->FocusedNode(), first);
  ASSERT_FALSE(tree->IsEditing());
  Press(Qt::Key_F2);
  ExpectEditShows(u"Alpha");
  Press(Qt::Key_Return);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(Cell(first, 0), u"Alpha");
  EXPECT_EQ(writes, 0) << "an untouched edit writes nothing back";
  // Enter went on to the next editable column; F2 there opens its combo box with that cell's text.
  ASSERT_EQ(tree->FocusedColumn(), 1);
  Press(Qt::Key_F2);
  ASSERT_TRUE(tree->IsEditing());
  ASSERT_FALSE(tree->EditLinks().empty());
  auto* combo = dynamic_cast<TVCComboBoxLink*>(tree->EditLinks()[0]);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Control()->Text(), "Beta");
  Press(Qt::Key_Return);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(Cell(first, 1), u"Beta");
  EXPECT_EQ(writes, 0);
}

// Enter ends an edit and the tree keeps the keyboard, as after Escape and
// Tab: Down and F2, typed at once where the keys go, move to the next row and
// edit its cell without a click first.
TEST_F(CellEditFormTest, AfterEnterEndsAnEditDownAndF2WorkWithoutAClick) {
  const std::pair<Qt::Key, const char*> endings[] = {
      {Qt::Key_Return, "Enter"}, {Qt::Key_Escape, "Escape"}, {Qt::Key_Tab, "Tab"}};
  for (const auto& [ending, name] : endings) {
    SCOPED_TRACE(name);
    tree->SetFocusedColumn(0);
    Click(first);
    ASSERT_EQ(tree->FocusedNode(), first);
    Type(Qt::Key_F2);
    ExpectEditShows(u"Alpha");
    Type(ending);
    ASSERT_FALSE(tree->IsEditing());
    EXPECT_TRUE(tree->Focused()) << "the tree has the keyboard";
    const TColumnIndex column = tree->FocusedColumn();
    Type(Qt::Key_Down);
    EXPECT_EQ(tree->FocusedNode(), second) << "Down moved on";
    Type(Qt::Key_F2);
    EXPECT_TRUE(tree->IsEditing()) << "F2 edits the cell";
    EXPECT_EQ(tree->FocusedColumn(), column);
    Type(Qt::Key_Escape);
    ASSERT_FALSE(tree->IsEditing());
  }
}

TEST_F(CellEditFormTest, ASlowSecondClickOpensTheEditWithTheTextSelected) {
  platform::TTimeScaleGuard fast(100);
  tree->SetEditDelay(50);
  Click(second);
  ASSERT_EQ(tree->FocusedNode(), second);
  ASSERT_FALSE(tree->IsEditing());
  Click(second);  // arms the edit timer
  // The timer is armed (or, on a slow machine, has fired already): the wait below ends with its edit.
  ASSERT_TRUE(tree->HasState(tsEditPending) || tree->IsEditing());
  for (int i = 0; i < 1000 && !tree->IsEditing(); ++i) Application()->HandleMessage();
  ExpectEditShows(u"Gamma");
  // Typing replaces the selected text; Enter writes it back.
  QTest::keyClicks(TreeWidget(), "Z");
  Press(Qt::Key_Return);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(Cell(second, 0), u"Z");
  EXPECT_EQ(writes, 1);
}

TEST_F(CellEditFormTest, EditNodeOpensTheEditWithTheTextSelected) {
  Click(first);
  // Also on a column that is not the focused one.
  for (TColumnIndex column : {0, 1}) {
    tree->SetFocusedColumn(0);
    tree->OnGetExEditor = nullptr;  // the default edit in both columns
    ASSERT_TRUE(tree->EditNode(second, column)) << column;
    Settle();
    ExpectEditShows(column == 0 ? u"Gamma" : u"Delta");
    Press(Qt::Key_Return);
    EXPECT_FALSE(tree->IsEditing()) << column;
  }
  EXPECT_EQ(Cell(second, 0), u"Gamma");
  EXPECT_EQ(Cell(second, 1), u"Delta");
  EXPECT_EQ(writes, 0);
}

// The count event filters the columns: a cell it answers 0 for paints no
// editor picture; the others paint theirs.
TEST_F(CellEditFormTest, EditorPicturesOnlyInTheColumnsTheCountLetsThrough) {
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, uint32_t& n) { n = c == 1 ? 1 : 0; };
  tree->OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t,
                           TltEditorPaintSetup*, bool&) { k = TltEditorType::vc_CheckBox; };
  std::map<TColumnIndex, int> painted;
  tree->OnPaintExEditor = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, TCanvas*, TltEditorPaintSetup*,
                              TltEditorType&, int32_t, std::u16string&, bool&) { ++painted[c]; };
  tree->Invalidate();
  Settle();
  EXPECT_EQ(painted.count(0), 0u) << "no pictures where the count is 0";
  EXPECT_EQ(painted[1], 2) << "one picture per row in column 1";
  // Asked directly, a count of 0 still makes one place.
  TBitmap bm(200, 20);
  painted.clear();
  tree->PaintCellEditors(bm.Canvas(), first, 0, TRect(0, 0, 130, 18));
  EXPECT_EQ(painted[0], 1);
}

}  // namespace
}  // namespace treetest
