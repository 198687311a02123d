// Mouse input through the window messages a mouse makes: clicks and click
// selection, the expand button, Ctrl toggles on release, the wheel and the
// vertical scroll messages.
#include <gtest/gtest.h>

#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

class MouseTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 90);
    tree->HandleNeeded();
  }
  void Click(int32_t x, int32_t y, uint16_t keys = 0) {
    tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, y));
    tree->Perform(WM_LBUTTONUP, keys, MAKELPARAM(x, y));
  }
  // The label of the n-th row of a top-level node.
  static int32_t Row(int n) { return n * 18 + 9; }
};

TEST_F(MouseTest, ClickSelectsAndFocusesOneNode) {
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  Click(40, Row(0));
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_TRUE(tree->Selected(a));
  Click(40, Row(1));
  EXPECT_EQ(tree->FocusedNode(), b);
  EXPECT_FALSE(tree->Selected(a));
  EXPECT_TRUE(tree->Selected(b));
  EXPECT_FALSE(tree->HasState(tsLeftButtonDown));
}

TEST_F(MouseTest, ExpandButtonTogglesWithoutChangingFocusOrSelection) {
  PLatticeNode parent = Add(nullptr, 1);
  Add(parent, 2);
  PLatticeNode other = Add(nullptr, 3);
  tree->SetFocusedNode(other);
  tree->SetSelected(other, true);
  THitInfo hit;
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
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_TRUE(tree->Selected(a));
  tree->Perform(WM_LBUTTONUP, MK_CONTROL, MAKELPARAM(40, Row(0)));
  EXPECT_TRUE(tree->Selected(a));
  EXPECT_EQ(tree->SelectedCount(), 2u);
}

TEST_F(MouseTest, OneMouseMoveEventPerMove) {
  Add(nullptr, 1);
  auto& o = tree->TreeOptions();
  o.SetPaintOptions(o.PaintOptions() | toHotTrack);
  int moves = 0;
  tree->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, Row(0)));
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(tree->HotNode(), tree->GetFirst()) << "hot tracking follows the label";
  tree->Perform(WM_MOUSEMOVE, 0, MAKELPARAM(40, Row(3)));
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(tree->HotNode(), nullptr);
}

class WheelLines {
 public:
  explicit WheelLines(uint32_t lines) : FOld(Mouse()->WheelScrollLines()) { SetWheelScrollLines(lines); }
  ~WheelLines() { SetWheelScrollLines(FOld); }

 private:
  uint32_t FOld;
};

TEST_F(MouseTest, WheelScrollsLinesOrAPage) {
  for (int i = 0; i < 40; ++i) Add(nullptr, i);
  int32_t client = tree->ClientHeight();
  {
    WheelLines page(WHEEL_PAGESCROLL);
    tree->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(tree->OffsetY(), -client) << "one notch, one client height";
  }
  {
    WheelLines three(3);
    tree->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(tree->OffsetY(), -client + 3 * 18);
  }
}

TEST_F(MouseTest, VerticalScrollMessagesAndBottomClamps) {
  for (int i = 0; i < 40; ++i) Add(nullptr, i);
  int32_t client = tree->ClientHeight();
  tree->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(tree->OffsetY(), client - 40 * 18) << "clamped to the content";
  tree->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(tree->OffsetY(), 0);
  tree->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(tree->OffsetY(), -client);
  tree->Perform(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(tree->OffsetY(), -client + static_cast<int32_t>(tree->ScrollBarOptions().VerticalIncrement()));
}


TEST_F(MouseTest, ScrollIntoViewAndTheKeepScrollFlag) {
  std::vector<PLatticeNode> n;
  for (int i = 0; i < 40; ++i) n.push_back(Add(nullptr, i));
  int32_t client = tree->ClientHeight();
  EXPECT_TRUE(tree->ScrollIntoView(n[20], false));
  EXPECT_EQ(tree->OffsetY(), client - 21 * 18) << "the row's bottom at the client's bottom";
  EXPECT_TRUE(tree->ScrollIntoView(n[0], false));
  EXPECT_EQ(tree->OffsetY(), 0);
  tree->SetKeepScrollPosition(true);
  EXPECT_TRUE(tree->ScrollIntoView(n[30], true));
  EXPECT_EQ(tree->OffsetY(), 0) << "keep scroll position: no scrolling";
  tree->SetKeepScrollPosition(false);
  EXPECT_FALSE(tree->ScrollIntoView(nullptr, false));
  // Collapsed ancestors are expanded.
  PLatticeNode child = Add(n[39], 100);
  EXPECT_TRUE(tree->ScrollIntoView(child, false));
  EXPECT_TRUE(tree->Expanded(n[39]));
  EXPECT_EQ(tree->OffsetY(), client - 41 * 18);
}
}  // namespace
}  // namespace treetest
