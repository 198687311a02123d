/*
 * Drives the tree through its events and checks when structure and selection changes are reported
 * and what the selection holds afterwards. The lists structure and changes record the reports, and
 * several tests clear them before the step they measure. An open update batch holds reports back
 * until its last EndUpdate; a change delay holds them for a time, but needs a window for its
 * timer, so the delay tests create the window first and then run the message loop. The later
 * selection tests share one small expanded tree of five nodes.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/messages.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using CR = TChangeReason;
using platform::gui::Application;

// The condition stays false, so RunUntil ends on the time limit and serves timers and messages
// until virtualMs have gone by.
void Pump(uint32_t virtualMs) {
  Application()->RunUntil([] { return false; }, virtualMs);
}

// ---- Update batches ---------------------------------------------------------------------

TEST_F(TreeFixture, ABatchDefersEventsToEndUpdate) {
  std::vector<TLTUpdateState> updates;
  tree->OnUpdating = [&](TBaseLatticeTree*, TLTUpdateState s) { updates.push_back(s); };
  tree->BeginUpdate();
  // Nested batches are counted: with two BeginUpdate calls the first EndUpdate brings the count
  // from 2 to 1 and reports nothing, and the second brings it to 0 and delivers what was gathered.
  tree->BeginUpdate();
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(nullptr, 2);
  tree->AddToSelection(a);
  tree->AddToSelection(b);
  tree->EndUpdate();
  EXPECT_TRUE(structure.empty());
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(tree->HasState(tsUpdating));
  tree->EndUpdate();
  // Both nodes went under the same parent for the same reason, so the two additions merge into one
  // event that keeps its reason. The two selections merge as well, and the last node selected
  // stands for them.
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{nullptr, CR::crChildAdded}}));
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{b}));
  EXPECT_FALSE(tree->HasState(tsUpdating | tsChangePending | tsStructureChangePending));
  using U = TLTUpdateState;
  EXPECT_EQ(updates, (std::vector<U>{U::usBegin, U::usUpdate, U::usUpdate, U::usEnd}));
  // An unmatched EndUpdate keeps the count at 0 and delivers nothing again.
  tree->EndUpdate();
  EXPECT_EQ(tree->UpdateCount(), 0u);
  EXPECT_EQ(structure.size(), 1u);
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(TreeFixture, DifferentChangesInABatchAccumulate) {
  PLatticeNode a = Add(nullptr, 1);
  structure.clear();
  tree->BeginUpdate();
  Add(a, 2);
  tree->DeleteNode(a);
  tree->EndUpdate();
  ASSERT_EQ(structure.size(), 1u);
  // An addition and a deletion have no common reason, so the one event says crAccumulated, unlike
  // two additions to one parent, which stay crChildAdded.
  EXPECT_EQ(structure[0].reason, CR::crAccumulated);
}

TEST_F(TreeFixture, StateChangesAreReportedOnlyWhenSomethingChanges) {
  std::vector<std::pair<TLatticeTreeStates, TLatticeTreeStates>> seen;
  tree->OnStateChange = [&](TBaseLatticeTree*, TLatticeTreeStates enter, TLatticeTreeStates leave) {
    seen.push_back({enter, leave});
  };
  tree->DoStateChange(tsHint);
  tree->DoStateChange(tsHint);
  tree->DoStateChange(0, tsHint);
  tree->DoStateChange(0, tsHint);
  EXPECT_EQ(seen, (std::vector<std::pair<TLatticeTreeStates, TLatticeTreeStates>>{{tsHint, 0}, {0, tsHint}}));
}

// ---- Change delay -------------------------------------------------------------------------

TEST_F(TreeFixture, ThreeSelectionChangesWithinTheDelayGiveOneChange) {
  platform::TTimeScaleGuard scale(10);
  // The delay runs on a timer that needs the tree's window. Without this call the changes would
  // come at once, as WithoutAWindowToTimeOnChangesAreReportedAtOnce shows.
  tree->HandleNeeded();
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2), c = Add(nullptr, 3);
  tree->SetChangeDelay(1000);
  changes.clear();
  tree->AddToSelection(a);
  tree->AddToSelection(b);
  Pump(500);
  tree->AddToSelection(c);  // restarts the delay
  // 1100 ms have passed since a was selected but 600 since c, so with a delay of 1000 an event
  // here would mean that the last selection had not restarted the timer.
  Pump(600);
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(tree->HasState(tsChangePending));
  EXPECT_TRUE(Application()->RunUntil([&] { return !changes.empty(); }, 3000));
  Pump(1500);
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{c}));
  EXPECT_FALSE(tree->HasState(tsChangePending));
}

TEST_F(TreeFixture, StructureChangesWithinTheDelayAccumulate) {
  platform::TTimeScaleGuard scale(10);
  tree->HandleNeeded();
  tree->SetChangeDelay(300);
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  EXPECT_TRUE(structure.empty());
  EXPECT_TRUE(Application()->RunUntil([&] { return !structure.empty(); }, 3000));
  Pump(600);
  // Both changes are additions, but under different parents, first the root and then a, so they do
  // not merge as crChildAdded. The event carries the later parent.
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{a, CR::crAccumulated}}));
}

TEST_F(TreeFixture, WithoutAWindowToTimeOnChangesAreReportedAtOnce) {
  tree->SetChangeDelay(1000);
  PLatticeNode a = Add(nullptr, 1);
  tree->AddToSelection(a);
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{a}));
  EXPECT_EQ(structure.size(), 1u);
  EXPECT_FALSE(tree->HandleAllocated());
}

TEST_F(TreeFixture, DeletingASelectedNodeReportsTheChangeAtOnce) {
  platform::TTimeScaleGuard scale(10);
  tree->HandleNeeded();
  PLatticeNode a = Add(nullptr, 1);
  Add(nullptr, 2);
  tree->SetChangeDelay(1000);
  tree->AddToSelection(a);
  // Lets the delayed selection event arrive first. No loop runs between the deletion and the next
  // check, so the second event has to be raised inside DeleteNode although the delay is still
  // 1000.
  Pump(1500);
  ASSERT_EQ(changes.size(), 1u);
  tree->DeleteNode(a);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(tree->HasState(tsSynchMode));
  EXPECT_EQ(tree->SelectedCount(), 0u);
}

TEST_F(TreeFixture, ARecreatedWindowKeepsThePendingChange) {
  platform::TTimeScaleGuard scale(10);
  tree->HandleNeeded();
  PLatticeNode a = Add(nullptr, 1);
  tree->SetChangeDelay(200);
  tree->AddToSelection(a);
  tree->ScrollBarOptions().SetScrollBars(TScrollStyle::ssNone);  // recreates the window
  EXPECT_TRUE(Application()->RunUntil([&] { return !changes.empty(); }, 3000));
}

TEST(TreeLifeTest, DestroyingWithRunningTimersIsSafe) {
  platform::TTimeScaleGuard scale(10);
  int events = 0;
  auto* tree = new TLatticeStringTree(nullptr);
  tree->HandleNeeded();
  tree->SetChangeDelay(100);
  tree->OnChange = [&](TBaseLatticeTree*, PLatticeNode) { ++events; };
  tree->OnStructureChange = [&](TBaseLatticeTree*, PLatticeNode, TChangeReason) { ++events; };
  int freed = 0;
  tree->OnFreeNode = [&](TBaseLatticeTree*, PLatticeNode) { ++freed; };
  PLatticeNode n = tree->AddChild(nullptr);
  tree->InitNode(n);
  tree->AddToSelection(n);
  ASSERT_TRUE(tree->HasState(tsChangePending | tsStructureChangePending));
  platform::HWND wnd = tree->Handle();
  delete tree;
  EXPECT_FALSE(platform::IsWindow(wnd));
  // Four times the delay: a timer that outlived the tree would fire here. The handlers capture
  // locals of this test, which are still alive, so a late call would be counted.
  Pump(400);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(freed, 1);  // the application still frees its node data
}

// ---- Selection ---------------------------------------------------------------------------

class SelectionFixture : public TreeFixture {
 protected:
  // Builds a with children a1 and a2, then b and c, and expands a so that the visible order is a,
  // a1, a2, b, c, which the range tests depend on. Events from the building are cleared last.
  void SetUp() override {
    TreeFixture::SetUp();
    a = Add(nullptr, 1);
    a1 = Add(a, 11);
    a2 = Add(a, 12);
    b = Add(nullptr, 2);
    c = Add(nullptr, 3);
    tree->ToggleExpanded(a);
    tree->TreeOptions().SetSelectionOptions(toMultiSelect);
    changes.clear();
  }
  // Owned by the tree. After a test deletes a node its pointer here dangles and must not be
  // followed.
  PLatticeNode a, a1, a2, b, c;
};

TEST_F(SelectionFixture, AddAndRemoveKeepBitAndArrayInStep) {
  tree->AddToSelection(c);
  tree->AddToSelection(a1);
  tree->AddToSelection(a1);  // already selected: refused, no change
  EXPECT_EQ(tree->SelectedCount(), 2u);
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{c, a1}));
  int32_t index;
  EXPECT_TRUE(tree->FindNodeInSelection(a1, index));
  EXPECT_FALSE(tree->FindNodeInSelection(b, index));
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a1, c}));
  EXPECT_EQ(tree->GetFirstSelected(), a1);
  EXPECT_EQ(tree->GetNextSelected(a1), c);
  EXPECT_EQ(tree->GetNextSelected(c), nullptr);
  tree->RemoveFromSelection(c);
  EXPECT_FALSE(c->States & vsSelected);
  EXPECT_EQ(tree->SelectedCount(), 1u);
  tree->ClearSelection();
  EXPECT_EQ(tree->SelectedCount(), 0u);
  EXPECT_FALSE(a1->States & vsSelected);
  EXPECT_EQ(changes.back(), nullptr);
}

TEST_F(SelectionFixture, DisabledNodesAndConstraintsAreRefused) {
  b->States |= vsDisabled;
  tree->AddToSelection(b);
  EXPECT_EQ(tree->SelectedCount(), 0u);
  tree->TreeOptions().SetSelectionOptions(toMultiSelect | toLevelSelectConstraint);
  // a sets the level to 0; a1 on level 1 is refused and c on level 0 is taken.
  tree->AddToSelection(TNodeArray{a, a1, c}, false);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a, c}));
  tree->TreeOptions().SetSelectionOptions(toMultiSelect | toSiblingSelectConstraint);  // clears the selection
  EXPECT_EQ(tree->SelectedCount(), 0u);
  // a1 fixes the parent; a2 shares it, while c hangs under the root and is refused.
  tree->AddToSelection(TNodeArray{a1, a2, c}, false);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a1, a2}));
  // Forced inserts skip the checks but never duplicate entries.
  tree->AddToSelection(TNodeArray{c, a1, c}, true);
  EXPECT_EQ(tree->SelectedCount(), 3u);
}

TEST_F(SelectionFixture, SortedSelectionCanTrimDescendants) {
  tree->AddToSelection(TNodeArray{c, a2, a}, false);
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{nullptr}));
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a, a2, c}));
  EXPECT_EQ(tree->GetSortedSelection(true), (TNodeArray{a, c}));
  tree->MarkCutCopyNodes();
  EXPECT_TRUE(a->States & vsCutOrCopy);
  EXPECT_FALSE(a2->States & vsCutOrCopy);
  EXPECT_EQ(tree->GetFirstCutCopy(), nullptr);  // only while a cut or copy is pending
  tree->DoStateChange(tsCopyPending);
  EXPECT_EQ(tree->GetFirstCutCopy(), a);
  EXPECT_EQ(tree->GetNextCutCopy(a), c);
  EXPECT_EQ(tree->GetCutCopyNodes(false), (TNodeArray{a, c}));
}

TEST_F(SelectionFixture, DeletingInABatchMarksAndPacksTheArray) {
  tree->AddToSelection(TNodeArray{a1, b, c}, false);
  tree->BeginUpdate();
  tree->DeleteNode(b);
  // The batch is still open, yet b is already missing from the count and the list. Adding a2
  // before EndUpdate mixes an insertion with the removal, and the sorted order has to survive
  // both.
  EXPECT_EQ(tree->SelectedCount(), 2u);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a1, c}));
  tree->AddToSelection(a2);
  tree->EndUpdate();
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a1, a2, c}));
  tree->DeleteChildren(a);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{c}));
}

TEST_F(SelectionFixture, RangesFollowTheVisibleNodes) {
  tree->AddToSelectionRange(a1, c, false);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a1, a2, b, c}));
  EXPECT_EQ(changes, (std::vector<PLatticeNode>{nullptr}));
  // c was selected by the first range and is gone after this one, so a range replaces the
  // selection instead of adding to it.
  tree->AddToSelectionRange(b, a, false);  // ends in either order
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a, a1, a2, b}));
  // Toggling between the anchor and an end flips the nodes strictly between
  // them and the far end.
  tree->ClearSelection();
  tree->SetSelected(a, true);
  ASSERT_EQ(tree->RangeAnchor(), a);
  tree->AddToSelection(a2);
  // Starting from a and a2 selected: a1 goes on, a2 goes off, b as the far end goes on, and the
  // anchor a is left alone.
  tree->ToggleSelectionRange(a, b);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{a, a1, b}));
}

TEST_F(SelectionFixture, SetSelectedWithoutMultiSelectKeepsOne) {
  tree->TreeOptions().SetSelectionOptions(0);
  tree->SetSelected(a1, true);
  tree->SetSelected(c, true);
  EXPECT_EQ(tree->GetSortedSelection(false), (TNodeArray{c}));
  tree->SetSelected(c, false);
  EXPECT_EQ(tree->SelectedCount(), 0u);
  tree->TreeOptions().SetSelectionOptions(toMultiSelect);
  tree->SelectAll(true);
  EXPECT_EQ(tree->SelectedCount(), 5u);
}

TEST_F(SelectionFixture, FocusFollowsTheProtocol) {
  std::vector<std::string> seen;
  tree->OnFocusChanging = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode n, TColumnIndex, TColumnIndex,
                              bool& allowed) {
    seen.push_back("changing");
    allowed = n != b;
  };
  tree->OnFocusChanged = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex) { seen.push_back("changed"); };
  tree->SetFocusedNode(a1);
  EXPECT_EQ(tree->FocusedNode(), a1);
  EXPECT_FALSE(tree->FocusWillChange());
  tree->SetFocusedNode(b);  // refused
  EXPECT_EQ(tree->FocusedNode(), a1);
  EXPECT_FALSE(tree->FocusWillChange());
  // The refused move to b asks but does not report: the last "changing" has no "changed" after it.
  EXPECT_EQ(seen, (std::vector<std::string>{"changing", "changed", "changing"}));
  // Deleting the focused node focuses nothing and says so.
  seen.clear();
  tree->DeleteNode(a1);
  EXPECT_EQ(tree->FocusedNode(), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"changed"}));
  EXPECT_FALSE(tree->FocusWillChange());
}

}  // namespace
}  // namespace treetest
