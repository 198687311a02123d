// The tree on a shown form, as the programs use it: four columns, three
// levels, check boxes and a visible header, driven with Qt's input helpers.
// The images are grabbed from the form, header and scroll bars included.
#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <filesystem>
#include <map>
#include <string>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "golden.h"
#include "treeview/dragimage.h"
#include "treeview/resources.h"
#include "treeview/stringtree.h"

namespace treetest {
namespace {

using namespace treeview;
using namespace platform::gui;

// Holds one form with one tree on it, and the helpers to drive them. A test calls Build, may set
// options, and then calls Show; after input sent to the widgets it calls Settle or Grab before it
// reads results that depend on messages. Mouse points are in window coordinates of the tree, so
// rectangles measured from the rows have to be moved down by the header.
class FormTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(40, 40, 300, 150);
    tree = new TLatticeStringTree(form);
    tree->SetParent(form);
    tree->SetAlign(TAlign::alClient);
    tree->SetNodeDataSize(sizeof(int));
    const char16_t* captions[] = {u"Name", u"Type", u"Serial", u"State"};
    // The four columns add up to 110 + 60 + 60 + 50 = 280 pixels, less than the form's 300, so
    // tests that want a horizontal bar widen a column or narrow the form.
    const int widths[] = {110, 60, 60, 50};
    for (int i = 0; i < 4; ++i) {
      TLatticeTreeColumn* c = tree->Header().Columns().Add();
      c->SetText(captions[i]);
      c->SetWidth(widths[i]);
      c->SetOptions(c->Options() & ~coShowSearchBtn);
    }
    auto& h = tree->Header();
    h.SetOptions(h.Options() | hoVisible | hoShowSortGlyphs | hoHotTrack | hoColumnResize);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toCheckSupport | toEditable);
    // Key 3 in column 2 gives "N3 sn"; column 0 and negative indexes get no suffix. The table has
    // four entries, so a fifth column would need one more. Nothing is captured and the tree comes
    // in as t, so other trees can take over the handler with a plain assignment.
    tree->OnGetText = [](TBaseLatticeTree* t, PLatticeNode n, TColumnIndex c, TLSTTextType, std::u16string& s) {
      std::string name = "N" + std::to_string(*t->GetNodeData<int>(n));
      static const char* suffix[] = {"", " type", " sn", " ok"};
      if (c > 0) name += suffix[c];
      s.assign(name.begin(), name.end());
    };
  }
  // The form was passed to the tree as its owner, so freeing the form frees the tree too. The
  // messages left over are served before the next test starts.
  void TearDown() override {
    form->Free();
    Application()->ProcessMessages();
  }
  // Roots with children and grandchildren, all expanded, numbered in order.
  void Build(int roots, int children, int grandchildren) {
    // Numbering runs in preorder: Build(2, 1, 1) gives root 1, child 2, grandchild 3, then root 4
    // and so on, six rows in total. A node is expanded after its children are in place.
    int key = 0;
    auto add = [&](PLatticeNode parent) {
      PLatticeNode n = tree->AddChild(parent);
      *tree->GetNodeData<int>(n) = ++key;
      tree->SetCheckType(n, 1);
      return n;
    };
    for (int r = 0; r < roots; ++r) {
      PLatticeNode root = add(nullptr);
      for (int c = 0; c < children; ++c) {
        PLatticeNode child = add(root);
        for (int g = 0; g < grandchildren; ++g) add(child);
        tree->SetExpanded(child, true);
      }
      tree->SetExpanded(root, true);
    }
  }
  void Show() {
    form->Show();
    Settle();
  }
  // Serving a message can post new ones, such as a repaint after a scroll, so one round may not be
  // enough. The count of rounds is fixed; this does not wait for timers.
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
  }
  // Looked up on each call instead of being kept, because a tree can recreate its window and a
  // stored widget pointer could then be stale.
  QWidget* TreeWidget() { return FindWindowData(tree->Handle())->widget; }
  QScrollBar* Bar(int bar) { return FindWindowData(tree->Handle())->bars[bar].widget; }
  QImage Grab() {
    Settle();
    return FindWindowData(form->Handle())->widget->grab().toImage();
  }
  // A point of the header row, in window coordinates of the tree.
  QPoint HeaderPoint(int32_t x) {
    // x counts from the left edge of the first column while the tree is not scrolled sideways:
    // with the default widths, 110 + 30 is 30 pixels into the second column, and 110 is the border
    // between the first two.
    TRect h = tree->HeaderRect();
    return QPoint(h.Left + x, (h.Top + h.Bottom) / 2);
  }
  SCROLLINFO Info(int bar) {
    SCROLLINFO si{};
    si.fMask = SIF_ALL;
    GetScrollInfo(tree->Handle(), bar, si);
    return si;
  }
  bool BarShown(int bar) {
    auto style = static_cast<uint32_t>(GetWindowLong(tree->Handle(), GWL_STYLE));
    bool styled = (style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
    // The window style and the Qt widget keep the bar's state separately. Each call checks that
    // they agree, so asking for a bar is a test in itself; the style is what is returned.
    EXPECT_EQ(styled, Bar(bar)->isVisible()) << bar;
    return styled;
  }
  QRect BarPart(int bar, QStyle::SubControl part) {
    QScrollBar* sb = Bar(bar);
    QStyleOptionSlider opt;
    // QScrollBar's own initStyleOption is protected, so the option is filled from the public
    // getters. The style works out the arrows, the track and the thumb from these values; a wrong
    // range or page would place the thumb elsewhere and the clicks would miss.
    opt.initFrom(sb);
    opt.subControls = QStyle::SC_All;
    opt.orientation = sb->orientation();
    opt.minimum = sb->minimum();
    opt.maximum = sb->maximum();
    opt.sliderPosition = sb->sliderPosition();
    opt.sliderValue = sb->value();
    opt.singleStep = sb->singleStep();
    opt.pageStep = sb->pageStep();
    opt.upsideDown = false;
    if (sb->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    return sb->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, sb);
  }
  void ClickBar(int bar, QStyle::SubControl part) {
    // Worked out anew for each click, since the page areas are the track on either side of the
    // thumb and change size when it moves.
    QPoint p = BarPart(bar, part).center();
    QTest::mouseClick(Bar(bar), Qt::LeftButton, Qt::NoModifier, p);
    Settle();
  }

  TForm* form = nullptr;
  TLatticeStringTree* tree = nullptr;
};

TEST_F(FormTreeTest, BarsStayHiddenWhileEverythingFits) {
  Build(2, 1, 1);
  Show();
  EXPECT_FALSE(BarShown(SB_VERT));
  EXPECT_FALSE(BarShown(SB_HORZ));
  EXPECT_LE(tree->RangeY(), tree->ClientHeight());
  ExpectGoldenImage(Grab(), "form_tree_fits");
}

TEST_F(FormTreeTest, BarsCarryRangePageAndPosition) {
  Build(4, 2, 2);
  // 200 + 60 + 60 + 50 = 370 pixels are wider than the form, and 4 * (1 + 2 + 4) = 28 rows are
  // higher, so both bars appear.
  tree->Header().Columns()[0]->SetWidth(200);
  Show();
  ASSERT_TRUE(BarShown(SB_VERT));
  ASSERT_TRUE(BarShown(SB_HORZ));
  SCROLLINFO v = Info(SB_VERT), h = Info(SB_HORZ);
  EXPECT_EQ(v.nMin, 0);
  EXPECT_EQ(v.nMax, tree->RangeY());
  // A bar's last position is nMax - nPage + 1. With a range of 500 and a client height of 100, a
  // page of 101 gives 400, which is just where the last row meets the lower edge; a page of 100
  // would allow one pixel too many.
  EXPECT_EQ(v.nPage, static_cast<uint32_t>(tree->ClientHeight() + 1));
  EXPECT_EQ(v.nPos, 0);
  EXPECT_EQ(h.nMax, tree->RangeX());
  EXPECT_EQ(h.nMax, 200 + 60 + 60 + 50);
  EXPECT_EQ(h.nPage, static_cast<uint32_t>(tree->ClientWidth() + 1));
  // Keyboard scrolling moves the thumbs with the offsets.
  tree->SetOffsetXY({-40, -50});
  // Offsets are the negative of bar positions: rows moved up by 50 mean an offset of -50 and a
  // thumb at 50. The Qt bar has to follow too, not just the stored scroll info.
  EXPECT_EQ(Info(SB_VERT).nPos, 50);
  EXPECT_EQ(Info(SB_HORZ).nPos, 40);
  EXPECT_EQ(Bar(SB_VERT)->value(), 50);
  ExpectGoldenImage(Grab(), "form_tree_scrolled");
  // Collapsing until everything fits hides the bars again.
  tree->Header().Columns()[0]->SetWidth(100);
  // 100 + 60 + 60 + 50 = 270 pixels and four root rows fit again. The old offsets must go back to
  // 0, or the content would stay shifted with no bar left to bring it back.
  tree->FullCollapse();
  Settle();
  EXPECT_FALSE(BarShown(SB_VERT));
  EXPECT_FALSE(BarShown(SB_HORZ));
  EXPECT_EQ(tree->OffsetY(), 0);
  EXPECT_EQ(tree->OffsetX(), 0);
}

TEST_F(FormTreeTest, ArrowsTrackClicksAndThumbDragScroll) {
  Build(6, 2, 2);
  Show();
  ASSERT_TRUE(BarShown(SB_VERT));
  const auto step = static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement());
  ClickBar(SB_VERT, QStyle::SC_ScrollBarAddLine);
  EXPECT_EQ(tree->OffsetY(), -step);
  ClickBar(SB_VERT, QStyle::SC_ScrollBarSubLine);
  EXPECT_EQ(tree->OffsetY(), 0);
  ClickBar(SB_VERT, QStyle::SC_ScrollBarAddPage);
  EXPECT_EQ(tree->OffsetY(), -tree->ClientHeight());
  EXPECT_EQ(Info(SB_VERT).nPos, tree->ClientHeight());
  // Dragging the thumb to the end of the track shows the last row.
  QScrollBar* sb = Bar(SB_VERT);
  QPoint thumb = BarPart(SB_VERT, QStyle::SC_ScrollBarSlider).center();
  QTest::mousePress(sb, Qt::LeftButton, Qt::NoModifier, thumb);
  // 40 pixels beyond the end of the bar, so the thumb runs into the limit whatever its size is.
  QTest::mouseMove(sb, QPoint(thumb.x(), sb->height() + 40));
  QTest::mouseRelease(sb, Qt::LeftButton, Qt::NoModifier, QPoint(thumb.x(), sb->height() + 40));
  Settle();
  // The lowest offset there is: with a client height of 100 and rows of 500 pixels it is -400, and
  // the last row ends at the lower edge.
  EXPECT_EQ(tree->OffsetY(), tree->ClientHeight() - tree->RangeY());
  EXPECT_FALSE(tree->HasState(tsThumbTracking));
  EXPECT_EQ(Info(SB_VERT).nPos, -tree->OffsetY());
}

TEST_F(FormTreeTest, HorizontalScrollMovesTheHeaderWithTheColumns) {
  Build(2, 1, 1);
  tree->Header().Columns()[0]->SetWidth(220);
  Show();
  ASSERT_TRUE(BarShown(SB_HORZ));
  ClickBar(SB_HORZ, QStyle::SC_ScrollBarAddPage);
  ASSERT_LT(tree->OffsetX(), 0);
  ExpectGoldenImage(Grab(), "form_tree_hscrolled");
}

TEST_F(FormTreeTest, HiddenPanelLeavesTheFirstRowVisible) {
  Build(1, 1, 1);
  Show();
  EXPECT_FALSE(tree->ScrollingPanel().PanelVisible());
  TWinControl* strip = tree->ScrollingPanel().Panel();
  // The hidden panel exists as a control with a window, so both the control's flag and the Qt
  // widget are checked: a widget left visible would cover the first row.
  ASSERT_NE(strip, nullptr);
  EXPECT_FALSE(strip->Showing());
  EXPECT_FALSE(FindWindowData(strip->Handle())->widget->isVisible());
  tree->ScrollingPanel().SetPanelVisible(true);
  Settle();
  strip = tree->ScrollingPanel().Panel();
  EXPECT_TRUE(FindWindowData(strip->Handle())->widget->isVisible());
  // Shown, the strip lies under the last of the three rows, not over row 0.
  EXPECT_EQ(strip->Top(), 3 * static_cast<int32_t>(tree->DefaultNodeHeight()));
}

TEST_F(FormTreeTest, SortGlyphAppearsAfterSetSortColumnAndHeaderClick) {
  Build(3, 1, 0);
  // A click on the current sort column flips the direction; a click on another one moves the sort
  // there and keeps the direction. The test clicks column 1 while column 0 is sorted, so the glyph
  // moves without turning.
  tree->OnHeaderClick = [this](TLTHeader* h, TColumnIndex c, TMouseButton, TShiftState, int32_t, int32_t) {
    if (h->SortColumn() == c)
      h->SetSortDirection(h->SortDirection() == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                                           : TSortDirection::sdAscending);
    h->SetSortColumn(c);
  };
  Show();
  QImage before = Grab();
  tree->Header().SetSortColumn(0);
  QImage sorted = Grab();
  EXPECT_NE(before, sorted) << "the header did not repaint after SetSortColumn";
  // A click on the second caption moves the glyph there.
  QTest::mouseClick(TreeWidget(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(110 + 30));
  Settle();
  EXPECT_EQ(tree->Header().SortColumn(), 1);
  ExpectGoldenImage(Grab(), "form_tree_sorted");
}

TEST_F(FormTreeTest, HeaderShowsTheHotLookUnderTheMouse) {
  Build(2, 1, 0);
  Show();
  QImage cold = Grab();
  QTest::mouseMove(TreeWidget(), HeaderPoint(110 + 30));
  Settle();
  QImage hot = Grab();
  EXPECT_NE(cold, hot) << "no hot look";
  ExpectGoldenImage(hot, "form_tree_hot_header");
}

TEST_F(FormTreeTest, ColumnResizeKeepsHeaderAndBodyAligned) {
  Build(2, 1, 1);
  Show();
  // Dragging the border at 110 by -30 leaves the first column 80 wide. The golden image is shared
  // with the test that sets 80 from the program, so both ways must give the same picture.
  QPoint border = HeaderPoint(110);
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, border);
  QTest::mouseMove(TreeWidget(), border + QPoint(-30, 0));
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, border + QPoint(-30, 0));
  Settle();
  EXPECT_EQ(tree->Header().Columns()[0]->Width(), 80);
  ExpectGoldenImage(Grab(), "form_tree_resized");
}

// A width given by the program shows in the header as in the body, as after
// the user's drag.
TEST_F(FormTreeTest, ColumnWidthSetByTheProgramRepaintsTheHeader) {
  Build(2, 1, 1);
  Show();
  (void)Grab();
  // The grab above has already painted the header at the old width, so a header that is not
  // repainted would show up in the image.
  tree->Header().Columns()[0]->SetWidth(80);
  ExpectGoldenImage(Grab(), "form_tree_resized");
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// Each editor kind edits a cell twice in a row; the form must never hold on
// to an editor that is gone.
class FormTreeEditTest : public FormTreeTest, public ::testing::WithParamInterface<TltEditorType> {};

TEST_P(FormTreeEditTest, SecondEditAfterTheFirstEditorWasFreed) {
  Build(2, 1, 0);
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
  const TltEditorType kind = GetParam();
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& c) { c = 1; };
  tree->OnGetExEditor = [kind](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t,
                               TltEditorPaintSetup*, bool&) { k = kind; };
  Show();
  tree->SetFocus();
  PLatticeNode node = tree->GetFirst();
  // The second round edits the same cell again. If the form or the tree still pointed to the
  // editor freed in the first round, this is where it would be used.
  for (int round = 0; round < 2; ++round) {
    tree->SetFocusedNode(node);
    tree->SetFocusedColumn(1);
    ASSERT_TRUE(tree->EditNode(node, 1)) << round;
    (void)tree->Text(node, 1);
    tree->Repaint();
    Settle();
    ASSERT_FALSE(tree->EditLinks().empty()) << round;
    // The editor has the focus, so the form holds it as its active control.
    ASSERT_NE(form->ActiveControl(), tree) << round;
    tree->EndEditNode();
    Settle();
    // The editor is gone: the form forgot it (the tree took the focus back or nothing has it).
    TWinControl* active = form->ActiveControl();
    // Just the addresses are compared, so a stale pointer fails the test without being followed.
    EXPECT_TRUE(active == nullptr || active == tree) << round;
    tree->SetFocus();
    Settle();
  }
  EXPECT_EQ(form->ActiveControl(), tree);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FormTreeEditTest,
                         ::testing::Values(TltEditorType::lt_DefaultEdit, TltEditorType::vc_CheckBox,
                                           TltEditorType::vc_ComboBox));

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// Check-box pictures cover the cell they stand in: the cell text shows once,
// as the picture's caption, in the cells painted and in the one edited.
TEST_F(FormTreeTest, CheckBoxEditorsShowTheCellTextOnce) {
  Build(2, 1, 0);
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
  // Column 1 alone has an editor. The edited cell of the first row and the painted cells of the
  // other rows stand in one picture, so both ways of drawing the check box are compared.
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, uint32_t& n) { n = c == 1 ? 1 : 0; };
  tree->OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t,
                               TltEditorPaintSetup*, bool&) { k = TltEditorType::vc_CheckBox; };
  Show();
  tree->SetFocus();
  PLatticeNode node = tree->GetFirst();
  tree->SetFocusedNode(node);
  tree->SetFocusedColumn(1);
  tree->EditNode(node, 1);
  (void)tree->Text(node, 1);
  tree->Repaint();
  Settle();
  ExpectGoldenImage(Grab(), "form_tree_check_editors");
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// The waiting and the running states of both kinds of drag in one mask. After a release none of
// them may be left, or a later mouse move could go on with the drag.
constexpr TLatticeTreeStates kDragStates = tsVCLDragPending | tsVCLDragging | tsOLEDragPending | tsOLEDragging;

// A point on a node's label, in window coordinates of the tree.
QPoint LabelPoint(TLatticeStringTree* t, PLatticeNode n) {
  // The display rectangle counts from the top of the rows, below the header, so the header's lower
  // edge is added. 3 pixels in from the left keep the point on the text of column 0.
  TRect r = t->GetDisplayRect(n, 0, true);
  TRect h = t->HeaderRect();
  return QPoint(h.Left + r.Left + 3, h.Bottom + (r.Top + r.Bottom) / 2);
}

TEST_F(FormTreeTest, PlatformDragClickAndReleaseIsAPlainClick) {
  Build(3, 0, 0);
  tree->SetDragType(TLTDragType::dtVCL);
  tree->SetDragMode(TDragMode::dmAutomatic);
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  Show();
  tree->SetFocus();
  PLatticeNode first = tree->GetFirst(), second = tree->GetNext(first);
  tree->SetSelected(first, true);
  // With both nodes selected, a press on one may be the start of a drag of both, so the selection
  // cannot be reduced until the button comes up without a move.
  tree->SetSelected(second, true);
  // A click on one of two selected nodes selects it alone, on the release.
  QTest::mouseClick(TreeWidget(), Qt::LeftButton, Qt::NoModifier, LabelPoint(tree, first));
  Settle();
  EXPECT_FALSE(tree->HasState(kDragStates));
  EXPECT_EQ(tree->SelectedCount(), 1u);
  EXPECT_TRUE(tree->Selected(first));
  // A later move without a button starts nothing.
  QTest::mouseMove(TreeWidget(), LabelPoint(tree, second) + QPoint(20, 0));
  Settle();
  EXPECT_FALSE(tree->HasState(kDragStates));
}

TEST_F(FormTreeTest, ManualDragModeAsksOnDragAllowed) {
  Build(3, 0, 0);
  tree->SetDragType(TLTDragType::dtVCL);
  tree->SetDragMode(TDragMode::dmManual);
  Show();
  PLatticeNode first = tree->GetFirst(), second = tree->GetNext(first);
  std::vector<PLatticeNode> asked;
  tree->OnDragAllowed = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, bool& allowed) {
    asked.push_back(n);
    allowed = n == second;
  };
  int started = 0;
  tree->OnStartDrag = [&](TBaseLatticeTree*) { ++started; };
  // The same press, move of 12 pixels and release is done on both nodes, so the answer of
  // OnDragAllowed is what sets them apart. It is asked once per press, for the node pressed.
  for (PLatticeNode n : {first, second}) {
    QPoint at = LabelPoint(tree, n);
    QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(TreeWidget(), at + QPoint(0, 12));
    QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, at + QPoint(0, 12));
    Settle();
    EXPECT_FALSE(tree->HasState(kDragStates));
  }
  EXPECT_EQ(asked, (std::vector<PLatticeNode>{first, second}));
  EXPECT_EQ(started, 1) << "only the allowed node starts a drag";
}

TEST_F(FormTreeTest, PlatformDragDropsOnAnotherTreeOfTheForm) {
  tree->SetAlign(TAlign::alLeft);
  tree->SetWidth(150);
  auto* other = new TLatticeStringTree(form);
  other->SetParent(form);
  other->SetAlign(TAlign::alClient);
  other->SetNodeDataSize(sizeof(int));
  other->OnGetText = tree->OnGetText;
  Build(3, 0, 0);
  // Keys 10 to 12 differ from the 1 to 3 in the source tree. The text handler could be copied as
  // it is, since it reads the tree from its argument.
  for (int i = 0; i < 3; ++i) *other->GetNodeData<int>(other->AddChild(nullptr)) = 10 + i;
  tree->SetDragType(TLTDragType::dtVCL);
  tree->SetDragMode(TDragMode::dmAutomatic);
  std::vector<std::string> log;
  tree->OnStartDrag = [&](TBaseLatticeTree*) { log.push_back("start"); };
  tree->OnEndDrag = [&](TBaseLatticeTree*) { log.push_back("end"); };
  TObject* dropSource = nullptr;
  PLatticeNode dropNode = nullptr;
  other->OnDragOver = [&](TBaseLatticeTree*, TObject* source, TShiftState, TDragState, TPoint, TDropMode,
                          uint32_t&, bool& accept) { accept = source == tree; };
  other->OnDragDrop = [&](TBaseLatticeTree* s, TObject* source, const PDataObject& data, const TFormatArray&,
                          TShiftState, TPoint, uint32_t&, TDropMode) {
    log.push_back("drop");
    // This kind of drag hands over the source object itself; there is no data object as in an OLE
    // drag.
    EXPECT_EQ(data, nullptr);
    dropSource = source;
    // Read inside the handler, because the target node is reset once the drag has ended, as the
    // last check shows.
    dropNode = s->DropTargetNode();
  };
  Show();
  PLatticeNode target = other->GetNext(other->GetFirst());
  QPoint from = LabelPoint(tree, tree->GetFirst());
  // The target's label in the source's window coordinates.
  QPoint to = TreeWidget()->mapFromGlobal(FindWindowData(other->Handle())->widget->mapToGlobal(LabelPoint(other, target)));
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, from);
  // The first short move turns the press into a drag; the next one carries it to the target. Both
  // are sent to the source tree's widget, so the target has to be found from the position.
  QTest::mouseMove(TreeWidget(), from + QPoint(10, 0));
  EXPECT_TRUE(tree->HasState(tsVCLDragging));
  EXPECT_TRUE(tree->DragImage().Visible()) << "the dragged node's picture follows the mouse";
  QTest::mouseMove(TreeWidget(), to);
  EXPECT_EQ(tree->PlatformDragTarget(), other);
  EXPECT_TRUE(other->HasState(tsVCLDragging));
  // The target repaints under the picture at once, nothing left pending.
  int painted = 0;
  other->OnAfterItemPaint = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode, const TRect&) { ++painted; };
  other->Invalidate();
  // No messages are served between the invalidation and the checks, so the painting counted here
  // happened inside the call. The empty update rectangle then shows that the area was validated
  // and no second paint is due.
  other->RepaintUnderDragImage(tree, other->ClientRect(), true);
  EXPECT_GT(painted, 0);
  TRect left;
  EXPECT_FALSE(GetUpdateRect(other->Handle(), &left, false));
  EXPECT_TRUE(tree->DragImage().Visible());
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, to);
  Settle();
  EXPECT_FALSE(tree->DragImage().Visible());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "drop", "end"}));
  EXPECT_EQ(dropSource, tree);
  EXPECT_EQ(dropNode, target);
  EXPECT_FALSE(tree->HasState(kDragStates));
  EXPECT_FALSE(other->HasState(kDragStates));
  EXPECT_EQ(other->DropTargetNode(), nullptr);
}

TEST_F(FormTreeTest, InvalidateColumnAndRepaintNodeTouchTheirAreaOnly) {
  Build(3, 0, 0);
  Show();
  TRect u;
  tree->InvalidateColumn(1);
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &u, false));
  // Column 1 spans 110 to 110 + 60 = 170, in client coordinates, where 0 is the top of the rows
  // and not of the header.
  EXPECT_EQ(u, TRect(110, 0, 170, tree->ClientHeight()));
  tree->InvalidateColumn(7);  // no such column: nothing more
  ASSERT_TRUE(GetUpdateRect(tree->Handle(), &u, false));
  EXPECT_EQ(u, TRect(110, 0, 170, tree->ClientHeight()));
  // Works off the update region of the column, so that the paint count and the empty region below
  // tell about RepaintNode alone.
  Settle();
  // RepaintNode paints at once, also inside an update batch.
  int paints = 0;
  tree->OnAfterItemPaint = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode, const TRect&) { ++paints; };
  tree->BeginUpdate();
  tree->RepaintNode(tree->GetNext(tree->GetFirst()));
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(GetUpdateRect(tree->Handle(), &u, false));
  tree->RepaintNode(nullptr);
  EXPECT_EQ(paints, 1);
  tree->EndUpdate();
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(FormTreeTest, RightClickInTheHeaderPopsUpItsMenu) {
  Build(2, 0, 0);
  auto* menu = new TPopupMenu(form);
  tree->Header().SetPopupMenu(menu);
  int shown = 0;
  menu->OnPopup = [&](TObject*) { ++shown; };
  Show();
  QPoint at = HeaderPoint(40);
  QTest::mouseClick(TreeWidget(), Qt::RightButton, Qt::NoModifier, at);
  Settle();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(menu->PopupComponent(), tree);
  QPoint global = TreeWidget()->mapToGlobal(at);
  EXPECT_EQ(menu->PopupPoint(), (TPoint{global.x(), global.y()}));
  // A right click on the rows is not the header's.
  QTest::mouseClick(TreeWidget(), Qt::RightButton, Qt::NoModifier, LabelPoint(tree, tree->GetFirst()));
  Settle();
  EXPECT_EQ(shown, 1);
  // The menu freed, the header forgets it.
  delete menu;
  // The second click below would reach a freed menu if the header still kept its pointer.
  EXPECT_EQ(tree->Header().PopupMenu(), nullptr);
  QTest::mouseClick(TreeWidget(), Qt::RightButton, Qt::NoModifier, at);
  Settle();
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(FormTreeTest, ColumnDragShowsATranslucentPictureOfTheColumn) {
  Build(2, 0, 0);
  tree->Header().SetOptions(tree->Header().Options() | hoDrag);
  Show();
  // From 30 pixels into the first column to x = 210, which lies in the third column, 170 to 230.
  QPoint from = HeaderPoint(30), to = HeaderPoint(110 + 60 + 40);
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(TreeWidget(), from + QPoint(12, 0));
  QTest::mouseMove(TreeWidget(), to);
  TLTDragImage& image = tree->Header().ColumnDragImage();
  ASSERT_TRUE(image.Visible());
  ASSERT_NE(image.DragImage(), nullptr);
  EXPECT_EQ(image.DragImage()->Width(), 110 + tree->HeaderRect().Left);
  EXPECT_EQ(image.DragImage()->Height(), static_cast<int32_t>(tree->Header().Height()));
  // The picture is the dragged column's cell: "Name" in the caption colour.
  ExpectGoldenImage(QImage(FindWindowData(image.Window()->Handle())->widget->grab().toImage()), "form_tree_column_drag");
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, to);
  Settle();
  EXPECT_FALSE(image.Visible());
  EXPECT_EQ(image.DragImage(), nullptr);
  // The index of a column stays and its position changes, so Columns()[0] is still the dragged
  // column. Dropped on the third one, it ends up behind the second, at a position above 1.
  EXPECT_GT(tree->Header().Columns()[0]->Position(), 1u) << "the column moved";
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

// The pixels of a tree's window as the form shows it.
QImage TreeImage(TBaseLatticeTree* t) { return FindWindowData(t->Handle())->widget->grab().toImage(); }

TEST_F(FormTreeTest, ShadedButtonsHaveTheirOwnPictures) {
  Build(2, 1, 0);
  tree->SetExpanded(tree->GetFirst(), false);
  Show();
  // The button of the first (collapsed) node, in the tree's window.
  TRect cell = tree->GetDisplayRect(tree->GetFirst(), 0, false);
  TRect h = tree->HeaderRect();
  auto buttonPixels = [&] {
    Settle();
    QImage image = TreeImage(tree);
    std::vector<QRgb> pixels;
    // A block of 16 by 18 pixels from the left end of the cell, which holds the button. The top
    // byte is alpha and is masked out, so colours alone are compared.
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 16; ++x) pixels.push_back(image.pixel(h.Left + cell.Left + x, h.Bottom + cell.Top + y) & 0xFFFFFF);
    return pixels;
  };
  tree->SetButtonFillMode(TLTButtonFillMode::fmWindowColor);
  std::vector<QRgb> window = buttonPixels();
  tree->SetButtonFillMode(TLTButtonFillMode::fmShaded);
  std::vector<QRgb> shaded = buttonPixels();
  EXPECT_NE(shaded, window) << "fmShaded is not drawn as fmWindowColor";
  // A click on the button still expands, and the minus picture follows.
  QTest::mouseClick(TreeWidget(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(h.Left + cell.Left + 8, h.Bottom + (cell.Top + cell.Bottom) / 2));
  Settle();
  EXPECT_TRUE(tree->Expanded(tree->GetFirst()));
  EXPECT_NE(buttonPixels(), shaded) << "expanded: the minus picture";
  ExpectGoldenImage(Grab(), "form_tree_shaded_buttons");
}

TEST_F(FormTreeTest, NamedCheckImageListsArePicturesOfTheirOwn) {
  // Each named kind has its own look: the checked box differs between any two.
  const TCheckImageKind kinds[] = {TCheckImageKind::ckLightCheck, TCheckImageKind::ckDarkCheck,
                                   TCheckImageKind::ckLightTick,  TCheckImageKind::ckDarkTick,
                                   TCheckImageKind::ckFlat,       TCheckImageKind::ckXP};
  std::vector<QImage> checked;
  for (TCheckImageKind k : kinds) {
    TImageList* list = treeview::SharedCheckImages(k);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 25);
    TBitmap b;
    list->GetBitmap(13, b);
    // A 32-bit format without alpha, so images compare by colour alone. The list they come from is
    // shared and is not freed here.
    QImage image(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) image.setPixel(x, y, b.ScanLine(y)[x]);
    checked.push_back(image);
  }
  for (size_t i = 0; i < checked.size(); ++i)
    for (size_t j = i + 1; j < checked.size(); ++j) EXPECT_NE(checked[i], checked[j]) << i << " " << j;

  // On a form: one tree per kind with every kind of box, the first row
  // checked by a click and the mouse resting over the second row.
  form->SetBounds(40, 40, 6 * 58 + 12, 184);
  // Takes the fixture's tree off the form, where it would fill the whole client area. It still has
  // the form as its owner and is freed with it.
  tree->SetParent(nullptr);
  struct Row {
    uint8_t type;
    TCheckState state;
    bool disabled;
  } rows[] = {{2, TCheckState::csUncheckedNormal, false}, {2, TCheckState::csUncheckedNormal, false},
              {2, TCheckState::csCheckedNormal, false},   {2, TCheckState::csMixedNormal, false},
              {3, TCheckState::csUncheckedNormal, false}, {3, TCheckState::csCheckedNormal, false},
              {4, TCheckState::csUncheckedNormal, false}, {2, TCheckState::csCheckedNormal, true},
              {3, TCheckState::csUncheckedNormal, true}};
  std::vector<TLatticeStringTree*> trees;
  for (size_t k = 0; k < 6; ++k) {
    auto* t = new TLatticeStringTree(form);
    t->SetParent(form);
    // A step of 58 with a width of 56 leaves 2 pixels between trees; the sixth one ends at 4 + 290
    // + 56 = 350, inside the form. The height is nine rows of 18 and a border of 2 above and
    // below.
    t->SetBounds(4 + static_cast<int32_t>(k) * 58, 4, 56, 9 * 18 + 4);
    t->SetCheckImageKind(kinds[k]);
    t->SetIndent(0);
    auto& o = t->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toCheckSupport);
    o.SetPaintOptions((o.PaintOptions() | toHotTrack) & ~(toShowRoot | toShowTreeLines | toShowButtons));
    o.SetSelectionOptions(o.SelectionOptions());
    t->OnGetText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TLSTTextType, std::u16string& s) { s.clear(); };
    for (size_t i = 0; i < std::size(rows); ++i) t->AddChild(nullptr);
    trees.push_back(t);
  }
  Show();
  // The types after the nodes were initialised (which gives every node a box).
  for (TLatticeStringTree* t : trees) {
    PLatticeNode n = t->GetFirst();
    for (const Row& r : rows) {
      t->SetCheckType(n, r.type);
      t->SetCheckState(n, r.state);
      if (r.disabled) n->States |= vsDisabled;
      n = t->GetNext(n);
    }
  }
  Settle();
  int32_t boxX = 0;
  for (TLatticeStringTree* t : trees) {
    QWidget* w = FindWindowData(t->Handle())->widget;
    TRect first = t->GetDisplayRect(t->GetFirst(), NoColumn, false);
    int32_t y = (first.Top + first.Bottom) / 2, x = 0;
    // Looks for the box by hit test instead of working out its place: the first x that answers
    // hpOnCheckBox is its left edge.
    for (THitInfo hit; x < 40; ++x) {
      t->GetHitTestInfoAt(x + 6, y, true, hit);
      if (hit.HitPositions & hpOnCheckBox) break;
    }
    ASSERT_LT(x, 40) << "a box on the first row";
    // The window's border: client (x, y) is window (x + 2, y + 2).
    QPoint box(x + 6 + 2, y + 2);
    boxX = box.x();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, box);
    Settle();
    EXPECT_EQ(t->CheckState(t->GetFirst()), TCheckState::csCheckedNormal);
  }
  TLatticeStringTree* hot = trees[0];
  TRect second = hot->GetDisplayRect(hot->GetNext(hot->GetFirst()), NoColumn, false);
  QTest::mouseMove(FindWindowData(hot->Handle())->widget, QPoint(boxX, (second.Top + second.Bottom) / 2 + 2));
  Settle();
  EXPECT_EQ(hot->HotNode(), hot->GetNext(hot->GetFirst()));
  ExpectGoldenImage(Grab(), "form_tree_check_kinds");
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(FormTreeTest, PlatformDragFindsATreeOfAnotherFormUnderThePicture) {
  Build(3, 0, 0);
  tree->SetDragType(TLTDragType::dtVCL);
  tree->SetDragMode(TDragMode::dmAutomatic);
  TForm* second = CreateForm<TForm>(nullptr);
  second->SetBounds(400, 40, 220, 150);
  auto* other = new TLatticeStringTree(second);
  other->SetParent(second);
  other->SetAlign(TAlign::alClient);
  other->SetNodeDataSize(sizeof(int));
  other->OnGetText = tree->OnGetText;
  for (int i = 0; i < 3; ++i) *other->GetNodeData<int>(other->AddChild(nullptr)) = 10 + i;
  other->OnDragOver = [&](TBaseLatticeTree*, TObject* source, TShiftState, TDragState, TPoint, TDropMode, uint32_t&,
                          bool& accept) { accept = source == tree; };
  PLatticeNode dropNode = nullptr;
  other->OnDragDrop = [&](TBaseLatticeTree* s, TObject*, const PDataObject&, const TFormatArray&, TShiftState, TPoint,
                          uint32_t&, TDropMode) { dropNode = s->DropTargetNode(); };
  Show();
  second->Show();
  Settle();
  PLatticeNode target = other->GetNext(other->GetFirst());
  QWidget* otherWidget = FindWindowData(other->Handle())->widget;
  QPoint from = LabelPoint(tree, tree->GetFirst());
  QPoint to = TreeWidget()->mapFromGlobal(otherWidget->mapToGlobal(LabelPoint(other, target)));
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(TreeWidget(), from + QPoint(10, 0));
  ASSERT_TRUE(tree->DragImage().Visible());
  QTest::mouseMove(TreeWidget(), to);
  QPoint global = TreeWidget()->mapToGlobal(to);
  // The picture is a window of its own under the mouse. A plain search for the window at this
  // point would find it first, so the tree has to look beneath it to reach the target.
  ASSERT_TRUE(tree->DragImage().GetDragImageRect().Contains(TPoint(global.x(), global.y())))
      << "the picture lies under the mouse";
  EXPECT_EQ(tree->PlatformDragTarget(), other) << "the tree of the other form is found under the picture";
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, to);
  Settle();
  EXPECT_EQ(dropNode, target);
  EXPECT_FALSE(tree->HasState(kDragStates));
  // No owner was given, and TearDown frees the fixture's form alone, so this one is freed here,
  // together with other. The drag is over by then.
  second->Free();
  Application()->ProcessMessages();
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(FormTreeTest, DragImageShowsTheHeaderScrolledUnderIt) {
  // 200 pixels are narrower than the 280 of the columns, so there is something to scroll. The
  // large picture set below reaches up from the first row over the header.
  form->SetBounds(40, 40, 200, 150);
  Build(3, 0, 0);
  tree->SetDragType(TLTDragType::dtVCL);
  tree->SetDragMode(TDragMode::dmAutomatic);
  tree->SetDragWidth(120);
  tree->SetDragHeight(80);
  Show();
  ASSERT_EQ(tree->OffsetX(), 0);
  QPoint from = LabelPoint(tree, tree->GetFirst());
  QTest::mousePress(TreeWidget(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(TreeWidget(), from + QPoint(10, 0));
  TLTDragImage& image = tree->DragImage();
  ASSERT_TRUE(image.Visible());
  // Near the right edge of the rows the tree scrolls to the right, header and all.
  TRect h = tree->HeaderRect();
  QPoint edge(h.Left + tree->ClientWidth() - 6, from.y());
  QTest::mouseMove(TreeWidget(), edge);
  Settle();
  int32_t scrolled = tree->OffsetX();
  ASSERT_LT(scrolled, 0) << "the drag scrolled the columns";
  // One pixel further: the picture keeps what it covers and the tree scrolls
  // again under it.
  edge += QPoint(1, 0);
  QTest::mouseMove(TreeWidget(), edge);
  Settle();
  ASSERT_LT(tree->OffsetX(), scrolled);
  ASSERT_TRUE(image.Visible());
  // Under the picture the back image holds the header as the tree shows it now.
  QImage shown = TreeWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  TRect frame;
  GetWindowRect(tree->Handle(), frame);
  TRect pic = image.GetDragImageRect();
  int compared = 0, differing = 0;
  // Walks the overlap of the picture and the header in screen coordinates. Each image has its own
  // origin: with pic.Left 100 and frame.Left 40, x = 130 is column 30 of the back image and column
  // 90 of the window's picture.
  for (int y = std::max(pic.Top, frame.Top + h.Top); y < std::min(pic.Bottom, frame.Top + h.Bottom); ++y)
    for (int x = std::max(pic.Left, frame.Left + h.Left); x < std::min(pic.Right, frame.Left + h.Right); ++x) {
      ++compared;
      uint32_t under = image.BackImage()->ScanLine(y - pic.Top)[x - pic.Left] & 0xFFFFFF;
      if (under != (shown.pixel(x - frame.Left, y - frame.Top) & 0xFFFFFF)) ++differing;
    }
  // Without this, a picture that missed the header would pass with 0 differences out of 0.
  EXPECT_GT(compared, 1000) << "the picture covers part of the header";
  EXPECT_EQ(differing, 0) << "the header under the picture is the scrolled one";
  ExpectGoldenImage(QImage(FindWindowData(image.Window()->Handle())->widget->grab().toImage()),
                    "form_tree_drag_image_header");
  QTest::mouseRelease(TreeWidget(), Qt::LeftButton, Qt::NoModifier, edge);
  Settle();
  EXPECT_FALSE(image.Visible());
  EXPECT_FALSE(tree->HasState(kDragStates));
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(FormTreeTest, ComboPictureButtonIsHotOnlyUnderTheMouse) {
  Build(3, 0, 0);
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  tree->OnGetExEditorCount = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, uint32_t& n) { n = c == 1 ? 1 : 0; };
  tree->OnGetExEditor = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, TltEditorType& k, int32_t,
                           TltEditorPaintSetup*, bool&) { k = c == 1 ? TltEditorType::vc_ComboBox : TltEditorType::lt_None; };
  Show();
  PLatticeNode row = tree->GetNext(tree->GetFirst());
  TRect cell = tree->GetDisplayRect(row, 1, false);
  TRect h = tree->HeaderRect();
  // The cell's picture in window coordinates of the tree.
  auto cellPixels = [&] {
    Settle();
    QImage image = TreeImage(tree);
    std::vector<QRgb> pixels;
    for (int y = cell.Top; y < cell.Bottom; ++y)
      for (int x = cell.Left; x < cell.Right; ++x) pixels.push_back(image.pixel(h.Left + x, h.Bottom + y) & 0xFFFFFF);
    return pixels;
  };
  int y = h.Bottom + (cell.Top + cell.Bottom) / 2;
  // The mouse on the row's first cell: the row is hot, its combo button is not.
  QTest::mouseMove(TreeWidget(), QPoint(h.Left + 40, y));
  // The row is hot at all three mouse positions, so the look of a hot row cannot explain a change
  // in the pixels; what differs is the button.
  ASSERT_EQ(tree->HotNode(), row);
  std::vector<QRgb> normal = cellPixels();
  // Over the button at the cell's right end: the button takes its hot look.
  QTest::mouseMove(TreeWidget(), QPoint(h.Left + cell.Right - 8, y));
  ASSERT_EQ(tree->HotNode(), row);
  EXPECT_NE(cellPixels(), normal) << "the button under the mouse is hot";
  // Back on the same row, off the button: painted normal again.
  QTest::mouseMove(TreeWidget(), QPoint(h.Left + 40, y));
  ASSERT_EQ(tree->HotNode(), row);
  // Equal to the first picture pixel by pixel: leaving the button must repaint the cell even
  // though the hot node is unchanged.
  EXPECT_EQ(cellPixels(), normal) << "the hot mark went with the mouse";
}

}  // namespace
}  // namespace treetest
