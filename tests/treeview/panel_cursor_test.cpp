// The scrolling panel's placement and properties, the column cursor, the
// editor hint zones, the body heights, the parent-change bracket and the
// content snapshot.
#include "platform/gui/winapi.h"
#include "tests/treeview/tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Drives a tree through property setters, synthetic mouse messages and node changes, and checks
// the geometry, cursors, states and snapshot that result. PanelTest gives the fixture's tree fixed
// bounds and a window handle; CursorTest runs that set-up first and adds two columns and two rows.
// Mouse input for the label and the tree goes through Pos, which packs x into the low and y into
// the high 16 bits. The expected positions rest on rows 18 pixels high and a strip that starts out
// 20 pixels high.
platform::LPARAM Pos(int x, int y) {
  // Masking to 16 bits before the shift keeps a negative x out of the half that holds y: Pos(-1,
  // 5) gives 0x0005FFFF.
  return static_cast<platform::LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

class PanelTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 124);
    tree->HandleNeeded();
  }
  // Reads the rectangle anew on each call, so an expectation after a change sees the panel's
  // current place.
  TRect Strip() { return tree->ScrollingPanel().Panel()->BoundsRect(); }
};

TEST_F(PanelTest, StripSitsUnderShortRowsAndFollowsThem) {
  for (int i = 0; i < 3; ++i) Add(nullptr, i);
  TScrollingPanel& panel = tree->ScrollingPanel();
  EXPECT_EQ(panel.PanelCaption(), u"Add item...");
  EXPECT_FALSE(panel.PanelVisible());
  // The strip has its height even while it is hidden.
  EXPECT_EQ(Strip().Height(), 20);
  panel.SetPanelVisible(true);
  EXPECT_TRUE(panel.Panel()->Visible());
  // Three rows of 18 end at 54, and 20 pixels more reach 74. The fourth row then pushes the top to
  // 4 * 18 = 72 without any call on the panel.
  EXPECT_EQ(Strip(), TRect(0, 54, tree->ClientWidth(), 74));
  Add(nullptr, 3);
  EXPECT_EQ(Strip().Top, 72);
}

TEST_F(PanelTest, StripGoesToTheBottomWhenRowsOverflow) {
  // Twenty rows need 360 pixels, far more than the 124 the tree is high, so the strip can't follow
  // the last row.
  for (int i = 0; i < 20; ++i) Add(nullptr, i);
  tree->ScrollingPanel().SetPanelVisible(true);
  int32_t h = tree->ClientHeight();
  EXPECT_EQ(Strip(), TRect(0, h - 20, tree->ClientWidth(), h));
  EXPECT_EQ(tree->RangeY(), 20 * 18 + 20) << "the last row can scroll above the strip";
  EXPECT_EQ(tree->BodyHeight(), h - 20);
  // A strip of height 0 adds nothing to the range, which falls from 380 back to the 360 pixels of
  // the rows.
  tree->ScrollingPanel().SetPanelHeight(0);
  EXPECT_EQ(Strip().Height(), 0);
  EXPECT_EQ(tree->RangeY(), 20 * 18);
}

TEST_F(PanelTest, StripWidthIsTheVisibleColumnsWidth) {
  auto& cols = tree->Header().Columns();
  cols.Add()->SetWidth(60);
  cols.Add()->SetWidth(50);
  TLatticeTreeColumn* hidden = cols.Add();
  hidden->SetWidth(30);
  // Clearing coVisible takes the third column's 30 pixels out of the sum, leaving 60 + 50 = 110.
  hidden->SetOptions(hidden->Options() & ~coVisible);
  Add(nullptr, 1);
  tree->ScrollingPanel().SetPanelVisible(true);
  EXPECT_EQ(Strip().Width(), 110);
}

TEST_F(PanelTest, CaptionPositionsAndPicture) {
  TScrollingPanel& panel = tree->ScrollingPanel();
  // The property hands back the raw -5; the limit applies only where the label is placed.
  panel.SetPanelCaptionPosX(-5);
  EXPECT_EQ(panel.PanelCaptionPosX(), -5);
  EXPECT_GE(panel.PanelLabel()->Left(), 0) << "never placed at a negative position";
  TBitmap picture(16, 12);
  // Setting a picture replaces the caption position set before: x becomes 20, four more than the
  // picture's width. y is the picture's height less the label's, 12 - 15 = -3, so this property
  // may be negative too.
  panel.Panel()->SetPicture(&picture);
  EXPECT_EQ(panel.PanelCaptionPosX(), 20);
  EXPECT_EQ(panel.PanelLabel()->Left(), 20);
  EXPECT_EQ(panel.PanelLabel()->Height(), 15);
  EXPECT_EQ(panel.PanelCaptionPosY(), 12 - 15);
}

TEST_F(PanelTest, PropertiesReachTheCaptionAndAssignCopiesThem) {
  TScrollingPanel& panel = tree->ScrollingPanel();
  uikit::TltLabel* label = panel.PanelLabel();
  EXPECT_EQ(label->FontColor(), TColor(0xFF0000));
  panel.SetPanelFontHoverColor(0x00FF00);
  // The hover colour counts only between the enter and leave messages; afterwards the label falls
  // back to its font colour.
  label->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_EQ(label->CurrentColor(), TColor(0x00FF00));
  label->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(label->CurrentColor(), TColor(0xFF0000));
  TFont font;
  font.SetColor(0x123456);
  panel.SetPanelFont(font);
  EXPECT_EQ(label->FontColor(), TColor(0x123456));
  panel.SetPanelCaption(u"More");
  EXPECT_EQ(label->Caption(), u"More");

  TLatticeStringTree other(nullptr);
  // The target has its own panel and label, so the font colour is read from that label to show
  // that Assign reaches it and does not stop at the stored properties.
  other.ScrollingPanel().Assign(panel);
  EXPECT_EQ(other.ScrollingPanel().PanelCaption(), u"More");
  EXPECT_EQ(other.ScrollingPanel().PanelFontHoverColor(), TColor(0x00FF00));
  EXPECT_EQ(other.ScrollingPanel().PanelLabel()->FontColor(), TColor(0x123456));
}

TEST_F(PanelTest, CaptionClickReachesTheTreesEvent) {
  TBaseLatticeTree* sender = nullptr;
  int clicks = 0;
  tree->OnPanelClick = [&](TBaseLatticeTree* s) {
    sender = s;
    ++clicks;
  };
  uikit::TltLabel* label = tree->ScrollingPanel().PanelLabel();
  // Press and release at the same point inside the label make exactly one click, and the handler
  // receives the tree, not the panel or the label, as sender.
  label->Perform(WM_LBUTTONDOWN, MK_LBUTTON, Pos(2, 2));
  label->Perform(WM_LBUTTONUP, 0, Pos(2, 2));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, tree.get());
}

// ---- Column cursor and editor zones -------------------------------------------------------

class CursorTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    auto& cols = tree->Header().Columns();
    cols.Add()->SetWidth(100);
    TLatticeTreeColumn* own = cols.Add();
    own->SetWidth(60);
    // Without coParentCursor the column's own cursor counts. Column 0 covers x 0 to 99 and follows
    // the tree's crCross; column 1 covers 100 to 159 and shows crHelp.
    own->SetOptions(own->Options() & ~coParentCursor);
    own->SetCursor(crHelp);
    tree->SetCursor(crCross);
    Add(nullptr, 1);
    Add(nullptr, 2);
  }
  void Move(int x, int y) { tree->Perform(WM_MOUSEMOVE, 0, Pos(x, y)); }
};

TEST_F(CursorTest, ColumnCursorAndTheEvent) {
  Move(10, 5);
  EXPECT_EQ(tree->HoverColumn(), 0);
  EXPECT_EQ(tree->BodyCursor(), crCross) << "coParentCursor: the tree's cursor";
  Move(120, 5);
  EXPECT_EQ(tree->HoverColumn(), 1);
  EXPECT_EQ(tree->BodyCursor(), crHelp);
  // x = 170 has to lie beyond the columns' 160 pixels yet inside the client area, or the next case
  // would test something else.
  ASSERT_GT(tree->ClientWidth(), 170);
  Move(170, 5);
  EXPECT_EQ(tree->HoverColumn(), InvalidColumn);
  EXPECT_EQ(tree->BodyCursor(), crCross) << "outside the columns, inside the client area";
  Move(tree->ClientWidth() + 5, 5);
  EXPECT_EQ(tree->BodyCursor(), crDefault) << "outside the client area";
  // The cursor arrives already chosen and the handler may replace it; for column 1 it leaves it
  // alone, so crHelp stays.
  tree->OnGetCursorEx = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, TCursor& cursor, const TPoint&) {
    if (c == 0) cursor = crHandPoint;
  };
  Move(120, 5);
  EXPECT_EQ(tree->BodyCursor(), crHelp);
  Move(10, 5);
  EXPECT_EQ(tree->BodyCursor(), crHandPoint);
}

TEST_F(CursorTest, EditorHintZones) {
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toUseInternalObjects);
  tree->SetShowHint(true);
  // The handler captures this by reference, so the test can change the count later without
  // installing a new handler.
  uint32_t editors = 2;
  tree->OnGetExEditorCount = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, uint32_t& count) { count = editors; };
  tree->OnGetExEditorSizing = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType, int32_t, int32_t,
                                 int32_t ref, int32_t& margin, int32_t&, int32_t&, int32_t& width) {
    // Editor 0 covers x 0 to 40 and editor 1 covers 50 to 90. The gap between them belongs to no
    // zone, which is why x = 45 gives -1.
    margin = ref * 50;
    width = 40;
  };
  ASSERT_TRUE(tree->SuppressEditorHint());
  Move(10, 5);
  EXPECT_EQ(tree->EditorHintsShown(), 0) << "the first move only clears the suppression";
  EXPECT_FALSE(tree->SuppressEditorHint());
  Move(12, 5);
  EXPECT_EQ(tree->EditorHintsShown(), 1);
  // Still inside zone 0, so the hint already shown is not counted again.
  Move(14, 5);
  EXPECT_EQ(tree->EditorHintsShown(), 1);
  Move(60, 5);
  EXPECT_EQ(tree->EditorHintsShown(), 2) << "another zone shows its hint at once";
  EXPECT_EQ(tree->HintedZoneIndex(), 1);
  ASSERT_EQ(tree->EditorZones().size(), 2u);
  EXPECT_EQ(tree->EditorZones()[1].Left, 50);
  EXPECT_EQ(tree->EditorZones()[1].Right, 90);
  EXPECT_EQ(tree->EditorZoneAt(TPoint{60, 5}), 1);
  EXPECT_EQ(tree->EditorZoneAt(TPoint{45, 5}), -1);
  // One editor: no hint at all.
  editors = 1;
  // These moves cross both former zones, so an unchanged total of 2 means that none of them raised
  // a hint.
  Move(10, 5);
  Move(12, 5);
  Move(60, 5);
  EXPECT_EQ(tree->EditorHintsShown(), 2);
}

TEST_F(CursorTest, BodyHeightsAndLastNode) {
  int32_t h = tree->ClientHeight();
  // With neither the header nor the panel shown, nothing is taken off the client height.
  EXPECT_EQ(tree->BodyHeight(), h);
  tree->Header().SetOptions(tree->Header().Options() | hoVisible);
  EXPECT_EQ(tree->VisibleBodyHeight(), tree->ClientHeight() - static_cast<int32_t>(tree->Header().Height()));
  EXPECT_TRUE(tree->HasRoomBelowFirstRow());
  EXPECT_TRUE(tree->IsLastNode(tree->GetLast()));
  EXPECT_FALSE(tree->IsLastNode(tree->GetFirst()));
  EXPECT_FALSE(tree->IsLastNode(nullptr));
  // The band of a row wider than the columns' shown width is limited to it.
  TRect band = tree->SelectionBandFitToColumns(TRect(0, 0, 190, 18));
  EXPECT_EQ(band.Right, tree->Header().Columns().ShownWidthMinusOne());
  EXPECT_EQ(band.Left, static_cast<int32_t>(tree->Indent()));
}

TEST_F(CursorTest, ParentChangeRunsInsideItsState) {
  TForm form(nullptr);
  std::vector<std::pair<bool, bool>> seen;
  tree->OnStateChange = [&](TBaseLatticeTree*, TLatticeTreeStates enter, TLatticeTreeStates leave) {
    // Other state changes reach this handler as well; only those that touch tsParentChanging are
    // recorded, as an (entered, left) pair.
    if ((enter | leave) & tsParentChanging) seen.push_back({(enter & tsParentChanging) != 0, (leave & tsParentChanging) != 0});
  };
  tree->SetParent(&form);
  // This is the second parent change, and it also detaches the tree from the form, a local that is
  // destroyed before the fixture's tree. Each change must enter the state and leave it before the
  // next begins, hence four pairs.
  tree->SetParent(nullptr);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, false}, {false, true}}));
  EXPECT_FALSE(tree->HasState(tsParentChanging));
}

TEST_F(CursorTest, SnapshotTakesExactCounts) {
  tree->Header().Columns()[0]->SetText(u"First");
  tree->Header().Columns()[1]->SetTag(7);
  PLatticeNode third = Add(nullptr, 3);
  tree->SetSelected(third, true);
  TltTreeSnapshot snapshot;
  tree->TakeSnapshot(&snapshot);
  ASSERT_EQ(snapshot.Cells.size(), 3u);
  // Cells is indexed by row, then by column. Node facts are repeated in each cell of a row, so the
  // selection of the third node also shows in its second column.
  ASSERT_EQ(snapshot.Cells[2].size(), 2u);
  EXPECT_EQ(snapshot.ColumnTexts, (std::vector<std::string>{"First", ""}));
  EXPECT_EQ(snapshot.Cells[2][0].CellText, u"Item 3");
  EXPECT_EQ(snapshot.Cells[2][0].ColumnText, u"First");
  EXPECT_EQ(snapshot.Cells[2][1].ColumnTag, 7);
  EXPECT_TRUE(snapshot.Cells[2][1].NodeSelected);
  EXPECT_TRUE(snapshot.Cells[0][0].NodeVisible);
  EXPECT_TRUE(snapshot.Cells[0][0].ColumnVisible);
  tree->DeleteNode(third);
  tree->Header().Columns().Delete(1);
  // The same snapshot object is filled again, so its sizes must shrink from three rows and two
  // columns to two and one.
  tree->TakeSnapshot(&snapshot);
  EXPECT_EQ(snapshot.Cells.size(), 2u) << "no stale row of the earlier snapshot";
  EXPECT_EQ(snapshot.Cells[0].size(), 1u);
  EXPECT_EQ(snapshot.ColumnTexts.size(), 1u);
  // A null target is accepted; the call only has to return.
  tree->TakeSnapshot(nullptr);
}

}  // namespace
}  // namespace treetest
