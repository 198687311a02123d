// Mouse input through the window messages a mouse makes: clicks and click
// selection, the expand button, Ctrl toggles on release, the wheel and the
// vertical scroll messages.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/menus.h"
#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Fixture for the mouse tests: it hands messages straight to the tree through Perform, so most
// tests need no real pointer. Coordinates are client pixels with y growing downwards. Rows are 18
// pixels high, so Row(0) is 9 and Row(1) is 27, the middle of each row. By the tests' own hits, x
// = 8 on a parent row is the expand button, x = 5 on a leaf is indent and x = 40 is label.
class MouseTest : public TreeFixture {
 protected:
  // The base SetUp has to run first, because the lines after it already use the tree. The height
  // of 90 gives room for five rows of 18 pixels, and the handle is made up front so that messages
  // have a window to go to.
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 90);
    tree->HandleNeeded();
  }
  // The press carries MK_LBUTTON and the release does not, as Windows reports the buttons still
  // down after the event. Extra keys such as MK_CONTROL go with both messages.
  void Click(int32_t x, int32_t y, uint16_t keys = 0) {
    tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, y));
    tree->Perform(WM_LBUTTONUP, keys, MAKELPARAM(x, y));
  }
  // The label of the n-th row of a top-level node.
  static int32_t Row(int n) { return n * 18 + 9; }
  // The default is a drag with the left button held; hover tests must pass 0 for the keys.
  void Move(int32_t x, int32_t y, uint16_t keys = MK_LBUTTON) { tree->Perform(WM_MOUSEMOVE, keys, MAKELPARAM(x, y)); }
  // Adds to the options already set, so a second call with toSimpleDrawSelection keeps what the
  // first one switched on.
  void MultiSelect(TLTSelectionOptions extra = 0) {
    auto& o = tree->TreeOptions();
    o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect | extra);
  }
  // Appends top-level nodes and returns only those of this call. Keys start at 0 again each time,
  // so two calls give duplicate keys: tell nodes apart by pointer, not by key.
  std::vector<PLatticeNode> Nodes(int count) {
    std::vector<PLatticeNode> n;
    for (int i = 0; i < count; ++i) n.push_back(Add(nullptr, i));
    return n;
  }
};

// Records the edit requests of the edit timer.
class EditRecordingTree : public TLatticeStringTree {
 public:
  using TLatticeStringTree::TLatticeStringTree;
  // Counts the edit requests that reached DoEdit, whether from the timer or from the keyboard.
  int edits = 0;

 protected:
  // Does not call the base method, so no editor opens and the tree stays ready for the next click.
  void DoEdit() override { ++edits; }
};

TEST_F(MouseTest, ClickSelectsAndFocusesOneNode) {
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  Click(40, Row(0));
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_TRUE(tree->Selected(a));
  // A plain click replaces the selection, so the first node has to lose its mark as the second one
  // gains it.
  Click(40, Row(1));
  EXPECT_EQ(tree->FocusedNode(), b);
  EXPECT_FALSE(tree->Selected(a));
  EXPECT_TRUE(tree->Selected(b));
  EXPECT_FALSE(tree->HasState(tsLeftButtonDown));
}

// The focused and selected node is a different one from the node whose button is clicked;
// otherwise a click that wrongly moved the focus or selection could go unnoticed.
TEST_F(MouseTest, ExpandButtonTogglesWithoutChangingFocusOrSelection) {
  PLatticeNode parent = Add(nullptr, 1);
  Add(parent, 2);
  PLatticeNode other = Add(nullptr, 3);
  tree->SetFocusedNode(other);
  tree->SetSelected(other, true);
  THitInfo hit;
  // Confirms that x = 8 really is the button. If the indent or button size changes, the test stops
  // here instead of clicking on something else and failing in a confusing way.
  tree->GetHitTestInfoAt(8, Row(0), true, hit);
  ASSERT_TRUE(hit.HitPositions & hpOnButton);
  Click(8, Row(0));
  EXPECT_TRUE(tree->Expanded(parent));
  EXPECT_EQ(tree->FocusedNode(), other);
  EXPECT_TRUE(tree->Selected(other));
  EXPECT_EQ(tree->SelectedCount(), 1u);
  Click(8, Row(0));
  EXPECT_FALSE(tree->Expanded(parent));
}

// With automatic dragging, a Ctrl press on a selected node may be the start of dragging the whole
// selection. Deselecting it on the press would take the node out of its own drag, so the toggle
// waits for the release.
TEST_F(MouseTest, CtrlClickOnASelectedNodeTogglesOnReleaseOnly) {
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  tree->SetDragMode(TDragMode::dmAutomatic);
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  tree->SetSelected(a, true);
  tree->SetSelected(b, true);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_TRUE(tree->Selected(a)) << "a drag may still start";
  tree->Perform(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_FALSE(tree->Selected(a));
  EXPECT_TRUE(tree->Selected(b));
  // Without automatic dragging the toggle is at once.
  tree->SetDragMode(TDragMode::dmManual);
  // Node a was deselected by the release before, so this press selects it again at once. The
  // release that follows must not toggle a second time, hence the same check after it.
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_TRUE(tree->Selected(a));
  tree->Perform(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_TRUE(tree->Selected(a));
  EXPECT_EQ(tree->SelectedCount(), 2u);
}

// Hot tracking does extra work on each move, and the counter shows that this does not raise
// OnMouseMove twice.
TEST_F(MouseTest, OneMouseMoveEventPerMove) {
  Add(nullptr, 1);
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  int moves = 0;
  tree->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, Row(0)));
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(tree->HotNode(), tree->GetFirst()) << "hot tracking follows the label";
  // Row(3) is y = 63, while the only node covers y 0 to 17. The event still fires over empty
  // space, but the hot node is dropped.
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, Row(3)));
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(tree->HotNode(), nullptr);
}

// Sets the wheel line count for one scope. The setting is shared through Mouse() rather than owned
// by the tree, so leaving it changed would leak into later tests; the destructor restores it even
// when an assertion returns early.
class WheelLines {
 public:
  // The old value is read in the initialiser list, before the body overwrites it.
  explicit WheelLines(uint32_t lines) : FOld(Mouse()->WheelScrollLines()) { SetWheelScrollLines(lines); }
  ~WheelLines() { SetWheelScrollLines(FOld); }

 private:
  uint32_t FOld;
};

TEST_F(MouseTest, WheelScrollsLinesOrAPage) {
  for (int i = 0; i < 40; ++i) Add(nullptr, i);
  // Read from the tree rather than taken as 90, so that the expected offsets stay right if scroll
  // bars or borders take part of the height.
  int32_t client = tree->ClientHeight();
  {
    WheelLines page(WHEEL_PAGESCROLL);
    // The wheel delta sits in the high word and one notch is 120. A negative delta scrolls down,
    // and OffsetY becomes more negative the further down the view is.
    tree->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(tree->OffsetY(), -client) << "one notch, one client height";
  }
  {
    WheelLines three(3);
    // The opposite notch goes up three lines of 18 pixels, so the offset rises by 54 from where
    // the page scroll left it.
    tree->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(tree->OffsetY(), -client + 3 * 18);
  }
}

TEST_F(MouseTest, VerticalScrollMessagesAndBottomClamps) {
  for (int i = 0; i < 40; ++i) Add(nullptr, i);
  int32_t client = tree->ClientHeight();
  // The content is 40 * 18 = 720 pixels, so with a client height of 90 the lowest offset would be
  // 90 - 720 = -630. The last row then ends at the client's bottom, with no empty space below.
  tree->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(tree->OffsetY(), client - 40 * 18) << "clamped to the content";
  tree->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(tree->OffsetY(), 0);
  tree->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(tree->OffsetY(), -client);
  // A line step uses the scroll bar option's increment, not the row height, so the expected value
  // is read from the options.
  tree->Perform(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(tree->OffsetY(), -client + static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement()));
}


TEST_F(MouseTest, ScrollIntoViewAndTheKeepScrollFlag) {
  std::vector<PLatticeNode> n;
  for (int i = 0; i < 40; ++i) n.push_back(Add(nullptr, i));
  int32_t client = tree->ClientHeight();
  // Row 20 is the 21st row and ends at 21 * 18 = 378. The view scrolls only as far as needed to
  // show that edge, so the offset is the client height minus 378.
  EXPECT_TRUE(tree->ScrollIntoView(n[20], false));
  EXPECT_EQ(tree->OffsetY(), client - 21 * 18) << "the row's bottom at the client's bottom";
  EXPECT_TRUE(tree->ScrollIntoView(n[0], false));
  EXPECT_EQ(tree->OffsetY(), 0);
  tree->SetKeepScrollPosition(true);
  // The result stays true although nothing moves: with the flag set, the return value does not
  // tell whether the view scrolled.
  EXPECT_TRUE(tree->ScrollIntoView(n[30], true));
  EXPECT_EQ(tree->OffsetY(), 0) << "keep scroll position: no scrolling";
  tree->SetKeepScrollPosition(false);
  EXPECT_FALSE(tree->ScrollIntoView(nullptr, false));
  // Collapsed ancestors are expanded.
  PLatticeNode child = Add(n[39], 100);
  // The child hangs below the last of 40 rows. Once its parent is expanded it is the 41st row, so
  // its bottom is at 41 * 18 = 738.
  EXPECT_TRUE(tree->ScrollIntoView(child, false));
  EXPECT_TRUE(tree->Expanded(n[39]));
  EXPECT_EQ(tree->OffsetY(), client - 41 * 18);
}

TEST_F(MouseTest, RubberBandBelowTheDragThresholdSelectsNothing) {
  MultiSelect();
  auto n = Nodes(4);
  int32_t threshold = Mouse()->DragThreshold();
  // In the indent of a leaf: not a label hit, so the band starts.
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, Row(0)));
  // The press only prepares a band. Drawing starts after the pointer has left the threshold area,
  // which keeps a shaky click from selecting anything.
  EXPECT_TRUE(tree->HasState(tsDrawSelPending));
  // Exactly the threshold on both axes: the limit itself still counts as inside, so the comparison
  // has to be a strict one.
  Move(5 + threshold, Row(0) + threshold);
  EXPECT_TRUE(tree->HasState(tsDrawSelPending)) << "still inside the threshold";
  EXPECT_EQ(tree->SelectedCount(), 0u);
  // A release while the band is still pending must clear that state, or the next move could start
  // a band with no button held.
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5 + threshold, Row(0) + threshold));
  EXPECT_FALSE(tree->HasState(tsDrawSelPending | tsDrawSelecting));
  EXPECT_EQ(tree->SelectedCount(), 0u);
}

TEST_F(MouseTest, RubberBandSelectsTheLabelsItTouchesAndShrinks) {
  MultiSelect();
  auto n = Nodes(4);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, Row(0)));
  // The band runs from y = 9 to y = 45. Row 2 covers 36 to 53 and is touched, while row 3 starts
  // at 54 and stays out.
  Move(40, Row(2));
  EXPECT_TRUE(tree->HasState(tsDrawSelecting));
  EXPECT_TRUE(tree->Selected(n[0]) && tree->Selected(n[1]) && tree->Selected(n[2]));
  EXPECT_FALSE(tree->Selected(n[3]));
  // Pulling back to y = 27 leaves row 2 outside. The selection follows the current band and does
  // not pile up what earlier moves touched.
  Move(40, Row(1));
  EXPECT_FALSE(tree->Selected(n[2])) << "the row left the band";
  EXPECT_EQ(tree->SelectedCount(), 2u);
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, Row(1)));
  EXPECT_EQ(tree->SelectedCount(), 2u);
  // A band inside the indent touches no label: nothing without the simple mode...
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, Row(0)));
  // x goes from 2 to 12 and stays left of the labels. The band crosses four rows but touches no
  // label, so nothing gets selected.
  Move(12, Row(3));
  EXPECT_EQ(tree->SelectedCount(), 0u) << "the click off the labels cleared the selection";
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(12, Row(3)));
  // ...and every row it crosses with it.
  MultiSelect(toSimpleDrawSelection);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, Row(0)));
  // The same movement as before, now with the simple mode on: only the vertical range counts, so
  // the rows from y = 9 to y = 63 are all taken.
  Move(12, Row(3));
  EXPECT_EQ(tree->SelectedCount(), 4u);
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(12, Row(3)));
}

TEST_F(MouseTest, CtrlRubberBandTogglesTheRowsItCrosses) {
  MultiSelect(toSimpleDrawSelection);
  auto n = Nodes(3);
  tree->SetSelected(n[0], true);
  {
    // Ctrl is given both as a held key and as MK_CONTROL in the messages, so the two sources
    // agree. The block ends the hold before the checks.
    KeyHeld ctrl(VK_CONTROL);
    tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(2, Row(0)));
    Move(12, Row(1), MK_LBUTTON | MK_CONTROL);
    tree->Perform(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(12, Row(1)));
  }
  // The band from y = 9 to 27 crosses rows 0 and 1: the selected row 0 goes off, row 1 goes on,
  // and row 2 keeps its state.
  EXPECT_FALSE(tree->Selected(n[0]));
  EXPECT_TRUE(tree->Selected(n[1]));
  EXPECT_FALSE(tree->Selected(n[2]));
}

TEST_F(MouseTest, AutomaticDragWaitsForTheThreshold) {
  tree->SetDragMode(TDragMode::dmAutomatic);
  auto n = Nodes(3);
  int32_t threshold = Mouse()->DragThreshold();
  int started = 0, ended = 0;
  bool draggingInside = false;
  // The handler reads the state while the drag runs, since tsOLEDragging is gone again by the time
  // the move message returns.
  tree->OnStartDrag = [&](TBaseLatticeTree* t) {
    ++started;
    draggingInside = t->HasState(tsOLEDragging);
  };
  tree->OnEndDrag = [&](TBaseLatticeTree*) { ++ended; };
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, Row(1)));
  EXPECT_TRUE(tree->HasState(tsOLEDragPending));
  // A move of exactly the threshold keeps the drag pending; one more pixel starts it.
  Move(40 + threshold, Row(1));
  EXPECT_TRUE(tree->HasState(tsOLEDragPending)) << "inside the threshold square";
  EXPECT_EQ(started, 0);
  // Leaving the square runs the drag; no button is held, so it ends at once.
  Move(40 + threshold + 1, Row(1));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(draggingInside);
  EXPECT_FALSE(tree->HasState(tsOLEDragPending | tsOLEDragging));
  // The late release arrives after the drag is over and must not bring back either drag state.
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40 + threshold + 1, Row(1)));
  EXPECT_FALSE(tree->HasState(tsOLEDragging | tsOLEDragPending));
  // Without automatic dragging nothing waits.
  tree->SetDragMode(TDragMode::dmManual);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, Row(2)));
  EXPECT_FALSE(tree->HasState(tsOLEDragPending));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, Row(2)));
}

// Builds its own tree instead of using the fixture, because DoEdit has to be replaced. An edit by
// mouse takes two clicks: the first focuses the label, and the second, on the label now focused,
// asks OnEditing and arms the timer.
TEST(MouseEditTimerTest, ReleaseOnTheFocusedLabelArmsTheEditTimer) {
  EditRecordingTree tree(nullptr);
  tree.SetBounds(0, 0, 200, 90);
  tree.HandleNeeded();
  // The column is 150 pixels wide, so the click at x = 40 falls into column 0, the column expected
  // in the recorded request.
  tree.Header().Columns().Add()->SetWidth(150);
  tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() | toEditable);
  PLatticeNode a = tree.AddChild(nullptr);
  std::vector<std::pair<PLatticeNode, TColumnIndex>> asked;
  bool allow = true;
  // Records each question and passes on the answer held in allow, so the test can switch between
  // consent and refusal without a new handler.
  tree.OnEditing = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, bool& allowed) {
    asked.emplace_back(n, c);
    EXPECT_TRUE(allowed) << "the tree's own answer comes in";
    allowed = allow;
  };
  tree.SetFocus();
  auto click = [&] {
    tree.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 9));
    tree.Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, 9));
  };
  click();  // focuses and selects
  EXPECT_FALSE(tree.HasState(tsEditPending));
  EXPECT_TRUE(asked.empty());
  click();  // on the focused, selected label
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(a, TColumnIndex{0}));
  EXPECT_TRUE(tree.HasState(tsEditPending));
  // The timer message is sent by hand, so the test does not wait for the real delay.
  tree.Perform(platform::WM_TIMER, EditTimer, 0);
  EXPECT_EQ(tree.edits, 1);
  EXPECT_FALSE(tree.HasState(tsEditPending));
  tree.Perform(WM_KEYDOWN, VK_F1 + 1, 0);  // F2 edits the focused cell at once
  EXPECT_EQ(tree.edits, 2);
  EXPECT_EQ(tree.EditColumn(), 0);
  allow = false;
  click();
  EXPECT_FALSE(tree.HasState(tsEditPending)) << "OnEditing refused";
  // Read-only: the tree's own answer is false.
  allow = true;
  tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() | toReadOnly);
  // Starts as true, so a false value afterwards proves both that the handler was called and that
  // the tree offered false.
  bool incoming = true;
  tree.OnEditing = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool& allowed) { incoming = allowed; };
  EXPECT_FALSE(tree.CanEditCell(a, 0));
  EXPECT_FALSE(incoming);
}

TEST_F(MouseTest, RightClickSelectsRaisesOnRightClickAndWalksForAPopupMenu) {
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toRightClickSelect);
  PLatticeNode parent = Add(nullptr, 1);
  PLatticeNode child = Add(parent, 2);
  // The parent must be open, or Row(1) would not hold the child.
  tree->SetExpanded(parent, true);
  TPopupMenu menu(nullptr);
  int popups = 0;
  menu.OnPopup = [&](TObject*) { ++popups; };
  std::vector<PLatticeNode> asked;
  bool stopAtNode = false;
  // Only the parent supplies a menu. For the child m stays unset, which makes the tree go on to
  // the parent, unless askParent is cleared first.
  tree->OnGetPopupMenu = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const TPoint&, bool& askParent,
                             TPopupMenu*& m) {
    asked.push_back(n);
    if (stopAtNode) askParent = false;
    if (n == parent) m = &menu;
  };
  std::vector<THitInfo> rightClicks;
  TPoint screen;
  tree->OnRightClick = [&](TBaseLatticeTree*, int16_t x, int16_t y, const THitInfo& hit) {
    rightClicks.push_back(hit);
    screen = TPoint{x, y};
  };
  // Focus, selection and OnRightClick all belong to the press; the popup menu is looked up on the
  // release.
  tree->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, Row(1)));
  EXPECT_EQ(tree->FocusedNode(), child);
  EXPECT_TRUE(tree->Selected(child));
  ASSERT_EQ(rightClicks.size(), 1u);
  EXPECT_EQ(rightClicks[0].HitNode, child);
  EXPECT_EQ(screen, tree->ClientToScreen(TPoint{60, Row(1)}));
  asked.clear();
  tree->Perform(WM_RBUTTONUP, 0, MAKELPARAM(60, Row(1)));
  EXPECT_EQ(asked, (std::vector<PLatticeNode>{child, parent})) << "the child, then its parent";
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(menu.PopupComponent(), tree.get());
  EXPECT_EQ(menu.PopupPoint(), tree->ClientToScreen(TPoint{60, Row(1)}));
  EXPECT_TRUE(tree->HasState(tsPopupMenuShown));
  EXPECT_FALSE(tree->HasState(tsRightButtonDown));
  // AskParent false stops the walk at the node.
  stopAtNode = true;
  asked.clear();
  // The walk now ends at the child, which has no menu, so the popup count stays at 1.
  tree->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, Row(1)));
  tree->Perform(WM_RBUTTONUP, 0, MAKELPARAM(60, Row(1)));
  EXPECT_EQ(asked.back(), child);
  EXPECT_EQ(popups, 1);
  // Below the nodes: asked once with no node.
  asked.clear();
  // Two visible rows end at y = 36, so y = 80 is empty space. The single entry shows that no walk
  // takes place without a node.
  tree->Perform(WM_RBUTTONUP, 0, MAKELPARAM(60, 80));
  EXPECT_EQ(asked, (std::vector<PLatticeNode>{nullptr}));
}

TEST_F(MouseTest, DoubleClickDoesNotToggle) {
  PLatticeNode parent = Add(nullptr, 1);
  Add(parent, 2);
  int doubles = 0;
  tree->OnDblClick = [&](TObject*) { ++doubles; };
  Click(40, Row(0));
  // Windows sends a double click as down, up, double click, up. Click supplied the first two, and
  // the release below completes the sequence.
  tree->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, Row(0)));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, Row(0)));
  EXPECT_EQ(doubles, 1);
  EXPECT_FALSE(tree->Expanded(parent));
  EXPECT_FALSE(tree->HasState(tsLeftButtonDown));
}

TEST_F(MouseTest, MiddleClickPanningNeedsContentBeyondTheClient) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toWheelPanning);
  Nodes(2);
  // Two rows take 36 pixels and fit into the client, so there is nothing to pan.
  tree->Perform(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 40));
  EXPECT_FALSE(tree->HasState(tsWheelPanning | tsWheelScrolling)) << "the content fits";
  tree->Perform(WM_MBUTTONUP, 0, MAKELPARAM(50, 40));
  // With these there are 22 rows, 396 pixels in all, more than the client can show.
  Nodes(20);
  tree->Perform(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(50, 40));
  EXPECT_TRUE(tree->HasState(tsWheelPanning) && tree->HasState(tsWheelScrolling));
  EXPECT_EQ(tree->PanStart(), (TPoint{50, 40}));
  EXPECT_STREQ(tree->PanningCursorName(), "LT_MOVENS");
  // Released without moving: panning goes on until the next click.
  tree->Perform(WM_MBUTTONUP, 0, MAKELPARAM(50, 40));
  // The two states part here: tsWheelPanning lasts while the button is down, tsWheelScrolling
  // until the mode ends.
  EXPECT_FALSE(tree->HasState(tsWheelPanning));
  EXPECT_TRUE(tree->HasState(tsWheelScrolling));
  // 30 pixels below the start at y = 40 and with no button held, because the mode now follows the
  // bare pointer.
  Move(50, 70, 0);
  EXPECT_STREQ(tree->PanningCursorName(), "LT_MOVES");
  EXPECT_EQ(tree->ScrollDirections(), 8) << "down: more than 8 pixels below the start";
  // A left click ends it and does nothing else.
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, Row(0)));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, Row(0)));
  EXPECT_FALSE(tree->HasState(tsWheelPanning | tsWheelScrolling));
  // The click hit the label of row 0, which would normally focus it; no focus shows that the click
  // was used up by ending the mode.
  EXPECT_EQ(tree->FocusedNode(), nullptr);
  EXPECT_EQ(tree->PanningCursorName(), nullptr);
}

TEST_F(MouseTest, DrawSelectionNearTheBottomScrollsOnTheTimer) {
  MultiSelect();
  auto& o = tree->TreeOptions();
  o.SetAutoOptions(o.AutoOptions() | toAutoScroll);
  auto n = Nodes(20);
  int32_t bottom = tree->ClientHeight() - 2;
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, Row(0)));
  Move(12, bottom - 1);  // the band starts
  // The second move is made with the band already active, and it is this one that arms the scroll
  // timer.
  Move(12, bottom);
  EXPECT_TRUE(tree->HasState(tsDrawSelecting));
  EXPECT_EQ(tree->ScrollDirections(), 8);
  EXPECT_TRUE(tree->HasState(tsScrollPending));
  TPoint cursor = tree->ClientToScreen(TPoint{12, bottom});
  // A timer message carries no position, so the real cursor is put where the last move was, in
  // screen coordinates.
  SetCursorPos(cursor.X, cursor.Y);
  tree->Perform(platform::WM_TIMER, ScrollTimer, 0);
  EXPECT_TRUE(tree->HasState(tsScrolling));
  EXPECT_FALSE(tree->HasState(tsScrollPending));
  // One tick scrolls one vertical increment, downwards and therefore negative.
  EXPECT_EQ(tree->OffsetY(), -static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement()));
  // Moving away from the edge stops it.
  Move(12, 30);
  EXPECT_FALSE(tree->HasState(tsScrolling | tsScrollPending));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(12, 30));
}

TEST_F(MouseTest, HorizontalScrollMessages) {
  tree->Header().Columns().Add()->SetWidth(300);
  tree->Header().Columns().Add()->SetWidth(300);
  Nodes(2);
  int32_t client = tree->ClientWidth();
  tree->Perform(WM_HSCROLL, SB_RIGHT, 0);
  // The two columns are 600 pixels wide together; with a client width of 200 the offset would stop
  // at 200 - 600 = -400.
  EXPECT_EQ(tree->OffsetX(), client - 600) << "clamped to the columns";
  tree->Perform(WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(tree->OffsetX(), 0);
  tree->Perform(WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(tree->OffsetX(), -static_cast<int32_t>(tree->ScrollBarOptions().HorizontalIncrement()));
  tree->Perform(WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(tree->OffsetX(), -static_cast<int32_t>(tree->ScrollBarOptions().HorizontalIncrement()) - client);
  // One page and one line to the left undo the two steps to the right exactly, which brings the
  // offset back to 0.
  tree->Perform(WM_HSCROLL, SB_PAGELEFT, 0);
  tree->Perform(WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_EQ(tree->OffsetX(), 0);
}

TEST_F(MouseTest, HotChangesAndLeavingTheControl) {
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  auto n = Nodes(2);
  std::vector<std::pair<PLatticeNode, PLatticeNode>> changes;
  tree->OnHotChange = [&](TBaseLatticeTree*, PLatticeNode a, PLatticeNode b) { changes.emplace_back(a, b); };
  Move(40, Row(0), 0);
  // Still the same row, so no change is recorded: four inputs give three events.
  Move(41, Row(0), 0);
  Move(40, Row(1), 0);
  tree->Perform(CM_MOUSELEAVE, 0, 0);
  using P = std::pair<PLatticeNode, PLatticeNode>;
  EXPECT_EQ(changes, (std::vector<P>{{nullptr, n[0]}, {n[0], n[1]}, {n[1], nullptr}}));
  EXPECT_EQ(tree->HotNode(), nullptr);
  tree->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(changes.size(), 3u) << "no hot node, no event";
  // Hot fonts (which switch hot tracking off) track the hot node too.
  o.SetPaintOptions(o.PaintOptions() | toHotFonts);
  // The rest proves something about hot fonts only if hot tracking is really off, so the test
  // stops here otherwise.
  ASSERT_FALSE(o.PaintOptions() & toHotTrack);
  Move(40, Row(0), 0);
  EXPECT_EQ(tree->HotNode(), n[0]);
  EXPECT_EQ(changes.back(), (P{nullptr, n[0]}));
}

TEST_F(MouseTest, CursorFollowsTheHotNodeAndOnGetCursor) {
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  tree->SetHotCursor(crHandPoint);
  Nodes(2);
  // WM_SETCURSOR names the window in its first parameter and the hit area in the second. A result
  // of 1 means that the tree has set the cursor itself.
  auto setCursor = [&] { return tree->Perform(WM_SETCURSOR, static_cast<platform::WPARAM>(tree->Handle()), HTCLIENT); };
  EXPECT_EQ(setCursor(), 1);
  EXPECT_EQ(tree->Cursor(), crDefault);
  Move(40, Row(0), 0);
  EXPECT_EQ(setCursor(), 1);
  EXPECT_EQ(tree->Cursor(), crHandPoint);
  // The handler gets the cursor by reference and has the last word, even over the hot cursor of a
  // hovered node.
  tree->OnGetCursor = [](TBaseLatticeTree*, TCursor& c) { c = crCross; };
  setCursor();
  EXPECT_EQ(tree->Cursor(), crCross);
}

TEST_F(MouseTest, ColumnClickOnReleaseOverThePressedColumn) {
  tree->Header().Columns().Add()->SetWidth(100);
  tree->Header().Columns().Add()->SetWidth(100);
  Nodes(2);
  std::vector<TColumnIndex> clicks;
  tree->OnColumnClick = [&](TBaseLatticeTree*, TColumnIndex c, TShiftState) { clicks.push_back(c); };
  // Column 0 covers x 0 to 99 and column 1 covers 100 to 199. This complete click at 150 gives the
  // one expected entry; the press at 150 released at 40 adds none.
  Click(150, Row(0));
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, Row(0)));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, Row(0)));
  EXPECT_EQ(clicks, (std::vector<TColumnIndex>{1})) << "released over another column: no click";
}

TEST_F(MouseTest, AnimatedToggleRunsTheAnimationOnTheTestClock) {
  auto& o = tree->TreeOptions();
  o.SetAnimationOptions(o.AnimationOptions() | toAnimatedToggle);
  tree->SetAnimationDuration(40);
  PLatticeNode parent = Add(nullptr, 1);
  for (int i = 0; i < 3; ++i) Add(parent, 10 + i);
  Add(nullptr, 2);
  std::vector<std::pair<TLatticeTreeStates, TLatticeTreeStates>> states;
  tree->OnStateChange = [&](TBaseLatticeTree*, TLatticeTreeStates enter, TLatticeTreeStates leave) {
    // Other state changes happen during a toggle as well. Both sides are masked, so that only the
    // animation bit is compared.
    if ((enter | leave) & tsInAnimation) states.emplace_back(enter & tsInAnimation, leave & tsInAnimation);
  };
  tree->ToggleExpanded(parent);
  EXPECT_TRUE(tree->Expanded(parent));
  tree->ToggleExpanded(parent);
  EXPECT_FALSE(tree->Expanded(parent));
  using P = std::pair<TLatticeTreeStates, TLatticeTreeStates>;
  // Each toggle enters the state once and leaves it once, in that order, and neither is still
  // animating when the next begins.
  EXPECT_EQ(states, (std::vector<P>{{tsInAnimation, 0}, {0, tsInAnimation}, {tsInAnimation, 0}, {0, tsInAnimation}}));
  // Duration 0 switches the animation off.
  states.clear();
  tree->SetAnimationDuration(0);
  tree->ToggleExpanded(parent);
  EXPECT_TRUE(states.empty());
}

// The driver's time runs out only after its duration: 20 s for 10000 steps
// of 2 ms, of which the test takes two before its third call ends the
// animation, so a stalled machine still sees every step the callback asks for.
TEST_F(MouseTest, AnimationDriverStepsAndEndsWithAClosingCall) {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  tree->Animate(10000, 20000, [&](uint32_t done, uint32_t size) {
    calls.emplace_back(done, size);
    // The third call finds three entries and returns false, which ends the animation.
    return calls.size() < 3;
  });
  using P = std::pair<uint32_t, uint32_t>;
  // The pairs are steps done and step size. The size is 1 because each step has its 2 ms. The
  // closing {0, 0} also comes after an early stop, so a callback can always clean up there.
  EXPECT_EQ(calls, (std::vector<P>{{0, 1}, {1, 1}, {2, 1}, {0, 0}}))
      << "three steps, the third ends it, then the closing call";
  EXPECT_FALSE(tree->HasState(tsInAnimation));
  calls.clear();
  // With a duration of 0 even the closing call is left out, so a callback cannot count on being
  // called at all.
  tree->Animate(10, 0, [&](uint32_t d, uint32_t s) {
    calls.emplace_back(d, s);
    return true;
  });
  EXPECT_TRUE(calls.empty()) << "no duration, no animation";
}

// A step that takes longer than the whole duration ends the animation with
// the closing call, however many steps were left (on the test clock: 30 ms
// of a 20 ms animation).
TEST_F(MouseTest, AnimationDriverEndsWhenAStepOutlastsTheDuration) {
  platform::TTimeScaleGuard fast(1000);
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  tree->Animate(10, 20, [&](uint32_t done, uint32_t size) {
    calls.emplace_back(done, size);
    platform::Sleep(30);
    return true;
  });
  using P = std::pair<uint32_t, uint32_t>;
  // The first step sleeps 30 ms of a 20 ms duration, so the nine remaining steps are dropped. The
  // callback still returns true; time alone ends the run.
  EXPECT_EQ(calls, (std::vector<P>{{0, 1}, {0, 0}}));
  EXPECT_FALSE(tree->HasState(tsInAnimation));
}
}  // namespace
}  // namespace treetest
