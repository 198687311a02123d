// The tree's events in order: a recorder writes one line per event, so that
// each test states the exact sequence a user action or call raises.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;
using Lines = std::vector<std::string>;

// Nodes 1 and 2 are roots and node 3 is a child of 2. Every handler appends to the same log, so
// the order between different events can be compared and not only their number.
class EventsTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 120);
    tree->HandleNeeded();
    a = Add(nullptr, 1);
    b = Add(nullptr, 2);
    c = Add(b, 3);
    // Comes last so that adding the nodes leaves nothing in the log.
    Record();
  }
  std::string Name(PLatticeNode n) { return n ? std::to_string(Key(n)) : "nil"; }
  void Record() {
    tree->OnFocusChanging = [this](TBaseLatticeTree*, PLatticeNode o, PLatticeNode n, TColumnIndex oc,
                                   TColumnIndex nc, bool& allowed) {
      // The line reads old node > new node, then old column > new column; -1 is the column while
      // the tree has none. It is logged before the answer is given, so a refused question still
      // shows up.
      log.push_back("changing " + Name(o) + ">" + Name(n) + " " + std::to_string(oc) + ">" + std::to_string(nc));
      allowed = allowFocus;
    };
    tree->OnFocusChanged = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex col) {
      log.push_back("changed " + Name(n) + " " + std::to_string(col));
    };
    tree->OnFocusChangedEx = [this](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, bool nodeChanged,
                                    bool columnChanged) {
      // Only the flags that are set add a word, so "changedEx 1 column" also states that the node
      // did not change.
      log.push_back("changedEx " + Name(n) + (nodeChanged ? " node" : "") + (columnChanged ? " column" : ""));
    };
    tree->OnChange = [this](TBaseLatticeTree*, PLatticeNode n) { log.push_back("change " + Name(n)); };
    tree->OnExpanding = [this](TBaseLatticeTree*, PLatticeNode n, bool& allowed) {
      log.push_back("expanding " + Name(n));
      // One flag answers both expanding and collapsing.
      allowed = allowToggle;
    };
    tree->OnExpanded = [this](TBaseLatticeTree*, PLatticeNode n) { log.push_back("expanded " + Name(n)); };
    tree->OnCollapsing = [this](TBaseLatticeTree*, PLatticeNode n, bool& allowed) {
      log.push_back("collapsing " + Name(n));
      allowed = allowToggle;
    };
    tree->OnCollapsed = [this](TBaseLatticeTree*, PLatticeNode n) { log.push_back("collapsed " + Name(n)); };
  }
  // Sends a whole click. In these tests y = 9 hits node 1 and y = 27 hits node 2; x = 40 is on the
  // node itself and x = 8 on the expand button.
  void Click(int32_t x, int32_t y) {
    tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  PLatticeNode a = nullptr, b = nullptr, c = nullptr;
  Lines log;
  bool allowFocus = true, allowToggle = true;
};

TEST_F(EventsTest, FocusChangesAskThenReport) {
  tree->SetFocusedNode(a);
  EXPECT_EQ(log, (Lines{"changing nil>1 -1>-1", "changed 1 -1", "changedEx 1 node"}));
  log.clear();
  tree->SetFocusedNode(a);
  EXPECT_TRUE(log.empty()) << "the focused node again: nothing";
  allowFocus = false;
  tree->SetFocusedNode(b);
  EXPECT_EQ(log, (Lines{"changing 1>2 -1>-1"}));
  EXPECT_EQ(tree->FocusedNode(), a);
  // The state that guards a running focus change must be taken back on a refusal too, or it would
  // stay set after the call.
  EXPECT_FALSE(tree->HasState(tsFocusIsChanging));
}

TEST_F(EventsTest, ColumnFocusReportsTheColumnFlag) {
  for (int i = 0; i < 2; ++i) tree->Header().Columns().Add()->SetWidth(80);
  tree->SetFocusedNode(a);
  // Focusing the node writes its own lines, which are not the subject here.
  log.clear();
  tree->SetFocusedColumn(1);
  // The old column is 0 and not -1: with columns present, focusing the node has already given the
  // focus a column.
  EXPECT_EQ(log, (Lines{"changing 1>1 0>1", "changed 1 1", "changedEx 1 column"}));
  log.clear();
  allowFocus = false;
  tree->SetFocusedColumn(0);
  EXPECT_EQ(log, (Lines{"changing 1>1 1>0"}));
  EXPECT_EQ(tree->FocusedColumn(), 1);
}

TEST_F(EventsTest, AClickAsksOnceFocusesSelectsAndReports) {
  Click(40, 9);
  // For a click the selection event falls between the question and the two reports, whereas
  // SetFocusedNode alone raises no change event.
  EXPECT_EQ(log, (Lines{"changing nil>1 -1>-1", "change 1", "changed 1 -1", "changedEx 1 node"}));
  log.clear();
  Click(40, 27);
  // The selection is reset before the focus question, then the new node is selected.
  EXPECT_EQ(log, (Lines{"change nil", "changing 1>2 -1>-1", "change 2", "changed 2 -1", "changedEx 2 node"}));
  log.clear();
  allowFocus = false;
  Click(40, 9);
  // A refusal keeps the focus.
  EXPECT_EQ(log, (Lines{"change nil", "changing 2>1 -1>-1"}));
  EXPECT_EQ(tree->FocusedNode(), b);
}

TEST_F(EventsTest, SelectionChangesWithAndWithoutTheDelay) {
  auto& o = tree->TreeOptions();
  // Without multiple selection the second SetSelected could not simply add to the first.
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  tree->SetSelected(a, true);
  tree->SetSelected(b, true);
  EXPECT_EQ(log, (Lines{"change 1", "change 2"}));
  log.clear();
  tree->SetSelected(a, true);
  EXPECT_TRUE(log.empty()) << "no change, no event";
  // Nodes 1 and 2 are selected already, so only the child, node 3, is new. That is why the event
  // names it and not nil.
  tree->SelectAll(false);
  EXPECT_EQ(log, (Lines{"change 3"})) << "one node added: reported with it";
  log.clear();
  tree->ClearSelection();
  EXPECT_EQ(log, (Lines{"change nil"}));
  log.clear();
  // From here on a selection change only sets tsChangePending and waits for the timer. The two
  // changes below collapse into a single event.
  tree->SetChangeDelay(100);
  tree->SetSelected(a, true);
  tree->SetSelected(b, true);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(tree->HasState(tsChangePending));
  // Delivers the timer message by hand, so the test neither waits for the 100 of the delay nor
  // depends on the speed of the machine.
  tree->Perform(platform::WM_TIMER, ChangeTimer, 0);
  EXPECT_EQ(log, (Lines{"change 2"})) << "once, for the last node changed";
  EXPECT_FALSE(tree->HasState(tsChangePending));
}

TEST_F(EventsTest, ExpandingAndCollapsingWithTheAutoOptions) {
  tree->ToggleExpanded(b);
  EXPECT_EQ(log, (Lines{"expanding 2", "expanded 2"}));
  log.clear();
  tree->ToggleExpanded(b);
  EXPECT_EQ(log, (Lines{"collapsing 2", "collapsed 2"}));
  log.clear();
  allowToggle = false;
  tree->ToggleExpanded(b);
  // A refused question ends the matter: no "expanded" line, and the node stays closed.
  EXPECT_EQ(log, (Lines{"expanding 2"}));
  EXPECT_FALSE(tree->Expanded(b));
  log.clear();
  allowToggle = true;
  // The auto-focus and auto-select options act before the event.
  auto& o = tree->TreeOptions();
  o.SetAutoOptions(o.AutoOptions() | toAutoFocusOnExpandedNode | toAutoSelectOnExpandedNode);
  tree->ToggleExpanded(b);
  // Focus and selection are both finished between the question and the report, so an OnExpanded
  // handler already sees node 2 focused and selected.
  EXPECT_EQ(log, (Lines{"expanding 2", "changing nil>2 -1>-1", "changed 2 -1", "changedEx 2 node", "change 2",
                        "expanded 2"}));
  log.clear();
  // A click on the expand button toggles without focus or selection events.
  Click(8, 27);
  EXPECT_EQ(log, (Lines{"collapsing 2", "collapsed 2"}));
  // Leaves have nothing to expand.
  log.clear();
  tree->ToggleExpanded(a);
  // The question is raised even for a leaf, so a handler must not assume that the node has
  // children; no "expanded" line follows.
  EXPECT_EQ(log, (Lines{"expanding 1"}));
}

TEST_F(EventsTest, EditingPermissionStartsWithTheTreesOwnAnswer) {
  tree->Header().Columns().Add()->SetWidth(80);
  tree->Header().Columns().Add()->SetWidth(80);
  // Collects the value the handler receives, which is the answer of the tree before the
  // application has its say.
  std::vector<bool> incoming;
  std::optional<bool> answer;  // unset: the handler keeps the tree's answer
  tree->OnEditing = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, bool& allowed) {
    incoming.push_back(allowed);
    if (answer) allowed = *answer;
  };
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() & ~toEditable);
  EXPECT_FALSE(tree->CanEditCell(a, 0)) << "toEditable is off";
  o.SetMiscOptions(o.MiscOptions() | toEditable);
  EXPECT_TRUE(tree->CanEditCell(a, 1));
  EXPECT_FALSE(tree->CanEditCell(a, 2)) << "no such column";
  EXPECT_FALSE(tree->CanEditCell(nullptr, 0));
  answer = false;
  EXPECT_FALSE(tree->CanEditCell(a, 0)) << "the handler refuses";
  answer = true;
  // The tree now proposes false, and the handler, still answering true, overrides it. The handler
  // has the last word in both directions.
  o.SetMiscOptions(o.MiscOptions() | toReadOnly);
  EXPECT_TRUE(tree->CanEditCell(a, 0)) << "the handler may allow what the tree would not";
  o.SetMiscOptions(o.MiscOptions() & ~toReadOnly);
  // One entry for each call so far: option off, allowed, no such column, no node, allowed but then
  // refused by the handler, and read-only but then allowed by it. The event is raised even for a
  // missing column or a null node.
  EXPECT_EQ(incoming, (std::vector<bool>{false, true, false, false, true, false}));
  answer.reset();
  incoming.clear();
  tree->SetEnabled(false);
  EXPECT_FALSE(tree->CanEditCell(a, 0)) << "a disabled tree edits nothing";
  tree->SetEnabled(true);
  // The answer was reset, so the handler left the proposed false as it was and the refusal is the
  // tree's own.
  EXPECT_EQ(incoming, (std::vector<bool>{false}));
}

// Compares two nodes while counting which of the two events was used, since the result alone would
// not always show how it came about.
class CompareTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    column = tree->Header().Columns().Add();
    // The numbers 2 and 10 sort one way as numbers and the other way as text, so the sign of the
    // result shows which comparison ran.
    x = Add(nullptr, 2);
    y = Add(nullptr, 10);
    tree->OnCompareNodes = [this](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t& r) {
      ++compares;
      // A result of 7 marks an answer that came from this handler.
      r = 7;
    };
    tree->OnSortingNodes = [this](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t&,
                                  std::u16string& t1, std::u16string& t2, bool& allowed) {
      // Narrows each UTF-16 unit to a char, which keeps the text intact only because the node
      // texts are plain ASCII.
      sortings.push_back(std::string(t1.begin(), t1.end()) + "|" + std::string(t2.begin(), t2.end()));
      allowed = sortingAllowed;
    };
  }
  TLatticeTreeColumn* column = nullptr;
  PLatticeNode x = nullptr, y = nullptr;
  int compares = 0;
  std::vector<std::string> sortings;
  bool sortingAllowed = true;
};

TEST_F(CompareTest, RulesOfTheAutomaticTextSorting) {
  auto& o = tree->TreeOptions();
  // Without automatic sorting only OnCompareNodes decides.
  EXPECT_EQ(tree->DoCompare(x, y, 0), 7);
  EXPECT_EQ(compares, 1);
  EXPECT_TRUE(sortings.empty());
  // toAutoSorting on a column without coAutoSortingAllowed: still OnCompareNodes only.
  o.SetAutoOptions(o.AutoOptions() | toAutoSorting);
  EXPECT_EQ(tree->DoCompare(x, y, 0), 7);
  EXPECT_EQ(compares, 2);
  // With it and no header click since: neither event, result 0.
  column->SetOptions(column->Options() | coAutoSortingAllowed);
  // Puts the tree in the state before a header click. Although automatic sorting is on for tree
  // and column, DoCompare then returns 0 without raising an event.
  tree->SetSortingAllowed(false);
  EXPECT_EQ(tree->DoCompare(x, y, 0), 0);
  EXPECT_EQ(compares, 2);
  EXPECT_TRUE(sortings.empty());
  // After a header click: the texts go to OnSortingNodes, then compare as text.
  tree->DoHeaderClick(0, TMouseButton::mbLeft, 0, 5, 5);
  ASSERT_TRUE(tree->SortingAllowed());
  // The texts differ first at the digit after the blank, where 2 is greater than 1; by number the
  // result would be negative.
  EXPECT_GT(tree->DoCompare(x, y, 0), 0) << "\"Item 2\" after \"Item 10\" as text";
  EXPECT_EQ(sortings, (std::vector<std::string>{"Item 2|Item 10"}));
  EXPECT_EQ(compares, 2);
  // OnSortingNodes may switch the sorting off: result 0 from then on.
  sortingAllowed = false;
  EXPECT_EQ(tree->DoCompare(x, y, 0), 0);
  // The refusal lasts: it clears SortingAllowed on the tree and does not apply to this one pair
  // only.
  EXPECT_FALSE(tree->SortingAllowed());
  // An invalid column compares nothing.
  EXPECT_EQ(tree->DoCompare(x, y, 5), 0);
  EXPECT_EQ(compares, 2);
}

TEST(BaseTreeCompareTest, ABaseTreeComparesOnlyThroughOnCompareNodes) {
  TBaseLatticeTree tree(nullptr);
  // Add runs before the argument is evaluated, as C++17 orders a call, so column 0 exists by the
  // time its options are read.
  tree.Header().Columns().Add()->SetOptions(tree.Header().Columns()[0]->Options() | coAutoSortingAllowed);
  tree.TreeOptions().SetAutoOptions(tree.TreeOptions().AutoOptions() | toAutoSorting);
  // Opens the automatic sorting directly, without a header click, so the 0 below cannot come from
  // sorting being switched off.
  tree.SetSortingAllowed(true);
  PLatticeNode p = tree.AddChild(nullptr), q = tree.AddChild(nullptr);
  EXPECT_EQ(tree.DoCompare(p, q, 0), 0) << "no texts: the automatic text sorting gives 0";
  int32_t searched = -1;
  // A result of 0 means a match here, so without a search handler the search accepts the node
  // whatever the text is.
  EXPECT_EQ(tree.DoIncrementalSearch(p, u"x"), 0) << "unassigned: every node matches";
  (void)searched;
}

}  // namespace
}  // namespace treetest
