// The editing flow through the application's edit link: starting with
// EditNode, F2 and the edit timer, ending, cancelling, placing and the
// refusals that keep an edit running.
#include <gtest/gtest.h>

#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Records the calls of the tree; the answers are set by the test.
struct RecordingLink : ILTEditLink {
  // Every answer starts as true, so a link left alone lets an edit start, finish and cancel; a
  // test turns one flag off to get a refusal from that step alone.
  bool prepare = true, show = true, finish = true, cancel = true;
  int prepared = 0, shown = 0, finished = 0, cancelled = 0, placed = 0;
  PLatticeNode node = nullptr;
  TColumnIndex column = NoColumn;
  TRect bounds;
  bool PrepareEditing(TBaseLatticeTree*, PLatticeNode n, TColumnIndex c) override {
    ++prepared;
    node = n;
    column = c;
    return prepare;
  }
  // The comma operator counts the call first and then yields the answer, so a refused call is
  // counted too.
  bool ShowEditor() override { return ++shown, show; }
  bool FinishEditing() override { return ++finished, finish; }
  bool CancelEditing() override { return ++cancelled, cancel; }
  void SetEditorBounds(TRect r) override {
    ++placed;
    bounds = r;
  }
};

// Two root nodes in a tree with two columns. The handlers only record: created and edited hold
// node and column pairs, cancelledColumns holds columns alone because OnEditCancelled passes no
// node.
class EditingTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // The width of 300 holds both columns (120 + 100 = 220), so neither cell needs scrolling to be
    // seen.
    tree->SetBounds(0, 0, 300, 120);
    tree->HandleNeeded();
    tree->Header().Columns().Add()->SetWidth(120);
    tree->Header().Columns().Add()->SetWidth(100);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions((o.MiscOptions() | toEditable) & ~toUseInternalObjects);
    a = Add(nullptr, 1);
    b = Add(nullptr, 2);
    // Each SetUp makes a new link with its counters at zero. The three record vectors are not
    // cleared here, so a test that calls SetUp again keeps what they already hold.
    link = std::make_shared<RecordingLink>();
    tree->OnCreateEditor = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c, PLTEditLink& l) {
      created.emplace_back(n, c);
      // Copies the shared pointer: while the edit runs the tree owns the link together with the
      // fixture.
      l = link;
    };
    tree->OnEdited = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c) { edited.emplace_back(n, c); };
    tree->OnEditCancelled = [this](TBaseLatticeTree*, TColumnIndex c) { cancelledColumns.push_back(c); };
  }
  PLatticeNode a = nullptr, b = nullptr;
  std::shared_ptr<RecordingLink> link;
  std::vector<std::pair<PLatticeNode, TColumnIndex>> created, edited;
  std::vector<TColumnIndex> cancelledColumns;
};

TEST_F(EditingTest, EditNodeStartsAndEndEditNodeCommits) {
  // With no edit running both calls answer true: there is nothing that could refuse.
  EXPECT_TRUE(tree->EndEditNode()) << "idle";
  EXPECT_TRUE(tree->CancelEditNode()) << "idle";
  ASSERT_TRUE(tree->EditNode(b, 1));
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_EQ(tree->FocusedNode(), b);
  EXPECT_EQ(tree->EditColumn(), 1);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], std::make_pair(b, TColumnIndex{1}));
  EXPECT_EQ(link->node, b);
  EXPECT_EQ(link->column, 1);
  EXPECT_EQ(link->shown, 1);
  EXPECT_EQ(link->placed, 1);
  EXPECT_EQ(link->bounds, tree->GetDisplayRect(b, 1, true, true));
  // A second request while editing changes nothing.
  EXPECT_TRUE(tree->EditNode(a, 0));
  // The true above means that an edit is running, not that the requested cell is the one being
  // edited; the only editor made is still the one for b, column 1.
  EXPECT_EQ(created.size(), 1u);
  EXPECT_EQ(tree->FocusedNode(), b);
  // A refused finish keeps the edit running.
  link->finish = false;
  EXPECT_FALSE(tree->EndEditNode());
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_TRUE(edited.empty());
  link->finish = true;
  EXPECT_TRUE(tree->EndEditNode());
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(tree->EditLink(), nullptr) << "released";
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], std::make_pair(b, TColumnIndex{1}));
  // Only the fixture's own pointer is left, so the tree keeps no hidden reference after the
  // commit.
  EXPECT_EQ(link.use_count(), 1);
}

TEST_F(EditingTest, CancelReportsOnlyTheColumn) {
  ASSERT_TRUE(tree->EditNode(a, 1));
  // A refused cancel must leave the edit running, just as a refused finish does.
  link->cancel = false;
  EXPECT_FALSE(tree->CancelEditNode());
  EXPECT_TRUE(tree->IsEditing());
  link->cancel = true;
  EXPECT_TRUE(tree->CancelEditNode());
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(cancelledColumns, std::vector<TColumnIndex>{1});
  EXPECT_TRUE(edited.empty());
  // Escape cancels a running edit.
  ASSERT_TRUE(tree->EditNode(a, 0));
  tree->Perform(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(cancelledColumns.size(), 2u);
  // A column change and a new node cancel as well.
  ASSERT_TRUE(tree->EditNode(a, 0));
  // The edit runs in column 0, so moving to 1 is a real change of column. The event reports the
  // column that was edited, not the new one.
  tree->SetFocusedColumn(1);
  EXPECT_FALSE(tree->IsEditing());
  ASSERT_TRUE(tree->EditNode(a, 1));
  Add(nullptr, 3);
  EXPECT_FALSE(tree->IsEditing());
  // In order: the direct cancel in column 1, Escape in 0, the column change while editing 0, and
  // the added node while editing 1. None of them counts as a commit.
  EXPECT_EQ(cancelledColumns, (std::vector<TColumnIndex>{1, 0, 0, 1}));
  EXPECT_TRUE(edited.empty());
}

TEST_F(EditingTest, RefusedStarts) {
  struct Case {
    const char* name;
    // The tree and the link come in as arguments because the table is built once while the link is
    // replaced for each case; a captured pointer would refer to an old one.
    std::function<void(TLatticeStringTree&, RecordingLink&)> setup;
  };
  const Case cases[] = {
      {"column without coEnabled",
       [](TLatticeStringTree& t, RecordingLink&) {
         auto* c = t.Header().Columns()[1];
         c->SetOptions(c->Options() & ~coEnabled);
       }},
      {"read-only",
       [](TLatticeStringTree& t, RecordingLink&) {
         auto& o = t.TreeOptions();
         o.SetMiscOptions(o.MiscOptions() | toReadOnly);
       }},
      {"OnEditing refuses",
       [](TLatticeStringTree& t, RecordingLink&) {
         t.OnEditing = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool& allowed) { allowed = false; };
       }},
      {"no link", [](TLatticeStringTree& t, RecordingLink&) { t.OnCreateEditor = nullptr; }},
      {"link does not prepare", [](TLatticeStringTree&, RecordingLink& l) { l.prepare = false; }},
      {"link does not show", [](TLatticeStringTree&, RecordingLink& l) { l.show = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs on top of the call gtest makes before the test body, so that each case has a new link
    // and the handlers assigned again. It must come before c.setup, which changes the current tree
    // and link.
    SetUp();
    c.setup(*tree, *link);
    tree->SetFocusedNode(a);
    EXPECT_FALSE(tree->EditNode(b, 1));
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(tree->EditLink(), nullptr);
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(cancelledColumns.empty());
    // The last two cases refuse after the link was handed over; even then the tree must drop it
    // without asking it to finish or cancel an edit that never began.
    EXPECT_EQ(link->finished + link->cancelled, 0);
  }
}

TEST_F(EditingTest, BadColumnThrowsAndNoColumnsNeverEdit) {
  // The tree has columns 0 and 1 only. A column out of range is an error of the caller and throws,
  // unlike the refusals above, which return false.
  EXPECT_THROW(tree->EditNode(a, 5), ELatticeTreeError);
  tree->Header().Columns().Clear();
  EXPECT_FALSE(tree->CanEditCell(a, 0));
  EXPECT_FALSE(tree->CanEditCell(a, NoColumn));
}

TEST_F(EditingTest, RightClickEditsOnlyWithItsOption) {
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    SetUp();
    auto& o = tree->TreeOptions();
    // Sets or clears the bit explicitly, so neither pass depends on the default of the option.
    o.SetSelectionOptions(option ? (o.SelectionOptions() | toCanEditOnRightClick)
                                 : (o.SelectionOptions() & ~toCanEditOnRightClick));
    // Stands in for a real right click by setting the state directly. EditNode has to clear it
    // even when it refuses, or the state would outlast the click.
    tree->DoStateChange(tsRightClicking);
    EXPECT_EQ(tree->EditNode(a, 0), option);
    EXPECT_FALSE(tree->HasState(tsRightClicking)) << "cleared either way";
    EXPECT_EQ(tree->IsEditing(), option);
  }
}

TEST_F(EditingTest, TimerF2AndMessagesDriveTheEdit) {
  tree->SetFocusedNode(a);
  tree->SetFocusedColumn(1);
  // The virtual-key codes of the function keys are consecutive, so one above VK_F1 is F2.
  tree->Perform(WM_KEYDOWN, VK_F1 + 1, 0);  // F2
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_EQ(created.back(), std::make_pair(a, TColumnIndex{1}));
  tree->Perform(0x81F9, 0, 0);  // end
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(edited.size(), 1u);
  // The node travels as a pointer in WPARAM. Column 1 was focused before, yet the later cancel
  // reports column 0, so the message chooses the column itself.
  tree->Perform(0x81F7, reinterpret_cast<platform::WPARAM>(b), 0);  // edit b, column 0
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_EQ(tree->FocusedNode(), b);
  // Remembers the count so far, because the check is about one more placement and not about a
  // total.
  int placed = link->placed;
  tree->Perform(0x81F5, 0, 0);  // place again
  EXPECT_EQ(link->placed, placed + 1);
  tree->Perform(0x81F8, 0, 0);  // cancel
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(cancelledColumns, std::vector<TColumnIndex>{0});
  // The edit timer starts the edit of the focused cell.
  tree->Perform(platform::WM_TIMER, EditTimer, 0);
  EXPECT_TRUE(tree->IsEditing());
}

TEST_F(EditingTest, PressOnTheTreeEndsTheEditAndARefusalStopsIt) {
  ASSERT_TRUE(tree->EditNode(a, 0));
  link->finish = false;
  // The point (40, 27) lies in the row of b. While the link refuses to finish, the whole press is
  // swallowed and the focus stays on a.
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 27));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, 27));
  EXPECT_TRUE(tree->IsEditing());
  EXPECT_EQ(tree->FocusedNode(), a) << "the press did not happen";
  link->finish = true;
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 27));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(40, 27));
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(tree->FocusedNode(), b);
  // One press both commits and moves the focus. The refused attempt before it reported nothing,
  // hence a single entry.
  EXPECT_EQ(edited.size(), 1u);
}

TEST_F(EditingTest, GridExtensionsWidenTheEditorToTheColumnEdge) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toGridExtensions);
  ASSERT_TRUE(tree->EditNode(a, 1));
  int32_t left = 0, right = 0;
  ASSERT_TRUE(tree->Header().Columns().GetColumnBounds(1, left, right));
  // Only the right side is stretched to the column bounds; the left side stays where the display
  // rectangle of the cell begins.
  EXPECT_EQ(link->bounds.Right, right);
  EXPECT_EQ(link->bounds.Left, tree->GetDisplayRect(a, 1, true, true).Left);
}

}  // namespace
}  // namespace treetest
