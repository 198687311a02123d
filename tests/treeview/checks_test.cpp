// Check states: the state a click gives, tri-state tracking of children and
// parents, radio exclusion, push buttons, the pictures of each state, and the
// Space key and mouse clicks that hold a box down until release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;
using Lines = std::vector<std::string>;
using CS = TCheckState;

// Each test starts with check support and tri-state tracking switched on, and with handlers that
// write the check events to log, so a test can compare the exact order in which nodes are asked
// and told.
class ChecksTest : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 160);
    tree->HandleNeeded();
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toCheckSupport);
    o.SetAutoOptions(o.AutoOptions() | toAutoTristateTracking);
    // The request is logged before the refusal is decided, so a refused node still leaves its
    // checking line and has no checked line after it. The number is the requested state: 0
    // unchecked, 2 checked, 4 mixed.
    tree->OnChecking = [this](TBaseLatticeTree*, PLatticeNode n, CS& s, bool& allowed) {
      log.push_back("checking " + std::to_string(Key(n)) + " " + std::to_string(static_cast<int>(s)));
      if (Key(n) == refuse) allowed = false;
    };
    tree->OnChecked = [this](TBaseLatticeTree*, PLatticeNode n) { log.push_back("checked " + std::to_string(Key(n))); };
  }
  // The type numbers are those the tests name: 1 is a tri-state box, 2 a plain check box, 3 a
  // radio button, 4 a push button, and 0 shows no check picture.
  PLatticeNode Node(PLatticeNode parent, int key, uint8_t type) {
    PLatticeNode n = Add(parent, key);
    tree->InitNode(n);
    tree->SetCheckType(n, type);
    return n;
  }
  // The x of the check box of a top-level node's row.
  int32_t BoxX(int32_t y) {
    // Probing pixel by pixel keeps the tests free of indent and margin sizes. The first hit is the
    // left edge of the box and 2 more pixels land inside it, so an edge at 20 gives 22.
    for (int32_t x = 0; x < 100; ++x) {
      THitInfo hit;
      tree->GetHitTestInfoAt(x, y, true, hit);
      if (hit.HitPositions & hpOnCheckBox) return x + 2;
    }
    ADD_FAILURE() << "no check box on the row";
    return 0;
  }
  Lines log;
  int refuse = -1;
};

TEST_F(ChecksTest, NextCheckStateByType) {
  // A plain or tri-state box toggles, and mixed goes to checked. A radio button stays checked when
  // clicked again, a push button ends unchecked from either state, and types 0 and 5 give mixed.
  struct Row {
    uint8_t type;
    CS from, to;
  } rows[] = {{1, CS::csUncheckedNormal, CS::csCheckedNormal}, {1, CS::csCheckedNormal, CS::csUncheckedNormal},
              {1, CS::csMixedNormal, CS::csCheckedNormal},     {2, CS::csCheckedNormal, CS::csUncheckedNormal},
              {2, CS::csUncheckedNormal, CS::csCheckedNormal}, {3, CS::csCheckedNormal, CS::csCheckedNormal},
              {3, CS::csUncheckedNormal, CS::csCheckedNormal}, {4, CS::csCheckedNormal, CS::csUncheckedNormal},
              {4, CS::csUncheckedNormal, CS::csUncheckedNormal}, {0, CS::csUncheckedNormal, CS::csMixedNormal},
              {5, CS::csCheckedNormal, CS::csMixedNormal}};
  for (const Row& r : rows)
    EXPECT_EQ(tree->NextCheckState(r.type, r.from), r.to) << "type " << int(r.type) << " from " << int(r.from);
}

TEST_F(ChecksTest, CheckingATriStateParentChecksEveryChild) {
  PLatticeNode p = Node(nullptr, 1, 1);
  PLatticeNode c[3] = {Node(p, 11, 2), Node(p, 12, 2), Node(p, 13, 2)};
  tree->SetCheckState(p, CS::csCheckedNormal);
  // The parent is asked first and told last; in between, each child is asked and told before the
  // next one is asked.
  EXPECT_EQ(log, (Lines{"checking 1 2", "checking 11 2", "checked 11", "checking 12 2", "checked 12",
                        "checking 13 2", "checked 13", "checked 1"}));
  for (PLatticeNode n : c) EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csCheckedNormal);
  EXPECT_FALSE(tree->HasState(tsCheckPropagation));
  EXPECT_FALSE(p->States & vsChecking);
  // One refusing child leaves the parent mixed.
  log.clear();
  refuse = 12;
  // The refusal of 12 does not stop the loop: 11 and 13 are cleared, 12 keeps its check, and the
  // parent, asked to become unchecked, ends mixed because its children now differ.
  tree->SetCheckState(p, CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(c[0]), CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(c[1]), CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(c[2]), CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csMixedNormal);
}

TEST_F(ChecksTest, AParentFollowsItsChildren) {
  PLatticeNode p = Node(nullptr, 1, 1);
  PLatticeNode c1 = Node(p, 11, 2), c2 = Node(p, 12, 2);
  tree->SetCheckState(c1, CS::csCheckedNormal);
  // The parent's pair of events nests inside the child's: the child is asked, the parent is asked
  // for 4 (mixed) and told, and the child is told last.
  EXPECT_EQ(log, (Lines{"checking 11 2", "checking 1 4", "checked 1", "checked 11"}));
  EXPECT_EQ(tree->CheckState(p), CS::csMixedNormal) << "one of two checked";
  tree->SetCheckState(c2, CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csCheckedNormal) << "two of two checked";
  tree->SetCheckState(c1, CS::csUncheckedNormal);
  tree->SetCheckState(c2, CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csUncheckedNormal);
  // A parent that refuses keeps its state; the child's change stays, unreported.
  log.clear();
  refuse = 1;
  tree->SetCheckState(c1, CS::csCheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 11 2", "checking 1 4"}));
  EXPECT_EQ(tree->CheckState(c1), CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csUncheckedNormal);
  // Without tri-state tracking nothing follows.
  refuse = -1;
  auto& o = tree->TreeOptions();
  o.SetAutoOptions(o.AutoOptions() & ~toAutoTristateTracking);
  // c1 is still checked from the step before, so both children are checked now. With tracking on
  // the parent would become checked; without it, it stays unchecked.
  tree->SetCheckState(c2, CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(p), CS::csUncheckedNormal);
}

TEST_F(ChecksTest, EachAncestorIsAskedAndToldOnce) {
  // Four tri-state levels over a check box.
  PLatticeNode levels[4];
  PLatticeNode parent = nullptr;
  // levels[0] has key 1 and is top-level, levels[3] has key 4 and holds the leaf. Each level has
  // one child, so a single check makes every level fully checked instead of mixed.
  for (int i = 0; i < 4; ++i) parent = levels[i] = Node(parent, i + 1, 1);
  PLatticeNode leaf = Node(parent, 9, 2);
  tree->SetCheckState(leaf, CS::csCheckedNormal);
  // The questions climb from the leaf to the root and the notifications come back down, so no node
  // is told before all its ancestors have agreed.
  EXPECT_EQ(log, (Lines{"checking 9 2", "checking 4 2", "checking 3 2", "checking 2 2", "checking 1 2", "checked 1",
                        "checked 2", "checked 3", "checked 4", "checked 9"}));
  for (PLatticeNode n : levels) EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  // A refusal two levels up stops the walk there and reaches the leaf's answer.
  log.clear();
  refuse = 2;
  // Key 2 is levels[1]. Key 1 is not asked after the refusal, levels[2] has taken the new state,
  // and no checked line appears, not even for the leaf.
  tree->SetCheckState(leaf, CS::csUncheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 9 0", "checking 4 0", "checking 3 0", "checking 2 0"}));
  EXPECT_EQ(tree->CheckState(levels[1]), CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(levels[2]), CS::csUncheckedNormal);
}

TEST_F(ChecksTest, ARadioButtonClearsItsSiblingsWithoutEvents) {
  PLatticeNode r[3] = {Node(nullptr, 1, 3), Node(nullptr, 2, 3), Node(nullptr, 3, 3)};
  PLatticeNode box = Node(nullptr, 4, 2);
  tree->SetCheckState(box, CS::csCheckedNormal);
  tree->SetCheckState(r[0], CS::csCheckedNormal);
  log.clear();
  tree->SetCheckState(r[1], CS::csCheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 2 2", "checked 2"}));
  EXPECT_EQ(tree->CheckState(r[0]), CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(r[1]), CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(r[2]), CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(box), CS::csCheckedNormal) << "only radio buttons are siblings in the group";
}

TEST_F(ChecksTest, PicturesOfEveryTypeAndState) {
  PLatticeNode n = Node(nullptr, 1, 2);
  PLatticeNode other = Node(nullptr, 2, 2);
  // A pressed box looks the same whether hot or not, and disabled wins over pressed. A push button
  // uses one set of pictures for checked and unchecked, and mixed has the same set, 17 to 20, for
  // the types listed with it.
  struct Row {
    uint8_t type;
    CS state;
    int32_t normal, hot, disabled;
  } rows[] = {
      {2, CS::csUncheckedNormal, 9, 10, 12},  {2, CS::csUncheckedPressed, 11, 11, 12},
      {1, CS::csCheckedNormal, 13, 14, 16},   {2, CS::csCheckedPressed, 15, 15, 16},
      {3, CS::csUncheckedNormal, 1, 2, 4},    {3, CS::csUncheckedPressed, 3, 3, 4},
      {3, CS::csCheckedNormal, 5, 6, 8},      {3, CS::csCheckedPressed, 7, 7, 8},
      {4, CS::csUncheckedNormal, 21, 22, 24}, {4, CS::csCheckedNormal, 21, 22, 24},
      {4, CS::csCheckedPressed, 23, 23, 24},  {1, CS::csMixedNormal, 17, 18, 20},
      {3, CS::csMixedPressed, 19, 19, 20},    {4, CS::csMixedNormal, 17, 18, 20},
  };
  for (const Row& r : rows) {
    // The fields are written directly, so no event, propagation or radio exclusion takes part, and
    // pressed states can be set up without a key or mouse button.
    n->CheckType = r.type;
    n->CheckState = r.state;
    n->States &= ~vsDisabled;
    tree->SetHotNode(other);
    EXPECT_EQ(tree->GetCheckImage(n), r.normal) << int(r.type) << "/" << int(r.state);
    tree->SetHotNode(n);
    EXPECT_EQ(tree->GetCheckImage(n), r.hot) << int(r.type) << "/" << int(r.state) << " hot";
    // n is still the hot node here, so this also shows that disabled wins over hot.
    n->States |= vsDisabled;
    EXPECT_EQ(tree->GetCheckImage(n), r.disabled) << int(r.type) << "/" << int(r.state) << " disabled";
  }
  n->States &= ~vsDisabled;
  tree->SetHotNode(nullptr);
  n->CheckType = 2;
  n->CheckState = CS::csUncheckedNormal;
  tree->SetEnabled(false);
  EXPECT_EQ(tree->GetCheckImage(n), 12) << "a disabled tree shows the disabled picture";
  tree->SetEnabled(true);
  n->CheckType = 0;
  EXPECT_EQ(tree->GetCheckImage(n), -1);
}

TEST_F(ChecksTest, SpaceHoldsTheBoxUntilReleased) {
  PLatticeNode n = Node(nullptr, 1, 2);
  tree->SetFocusedNode(n);
  tree->Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(log, (Lines{"checking 1 2"}));
  EXPECT_TRUE(tree->HasState(tsKeyCheckPending));
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedPressed);
  EXPECT_EQ(tree->PendingCheckNode(), n);
  tree->Perform(WM_KEYDOWN, VK_SPACE, 0);  // the key repeats: nothing more
  EXPECT_EQ(log.size(), 1u);
  tree->Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 1 2", "checked 1"})) << "asked once, on the press";
  EXPECT_FALSE(tree->HasState(tsKeyCheckPending));
  EXPECT_EQ(tree->PendingCheckNode(), nullptr);
  // Another key before the release abandons the check.
  log.clear();
  tree->Perform(WM_KEYDOWN, VK_SPACE, 0);
  // The press had asked for 0 (unchecked). Home drops that request, so the box returns from
  // pressed to checked, and the later release of Space finds nothing to apply.
  tree->Perform(WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  EXPECT_FALSE(tree->HasState(tsKeyCheckPending));
  tree->Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 1 0"}));
}

TEST_F(ChecksTest, DisabledAndReadOnlyNodesDoNotReact) {
  PLatticeNode n = Node(nullptr, 1, 2);
  tree->SetFocusedNode(n);
  n->States |= vsDisabled;
  tree->Perform(WM_KEYDOWN, VK_SPACE, 0);
  tree->Perform(WM_KEYUP, VK_SPACE, 0);
  // BoxX records a failure when it finds no box, so this also requires the hit test to report the
  // box of a disabled node.
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(BoxX(9), 9));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(BoxX(9), 9));
  tree->SetCheckState(n, CS::csCheckedNormal);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedNormal);
  n->States &= ~vsDisabled;
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toReadOnly);
  tree->Perform(WM_KEYDOWN, VK_SPACE, 0);
  tree->Perform(WM_KEYUP, VK_SPACE, 0);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(BoxX(9), 9));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(BoxX(9), 9));
  tree->SetCheckState(n, CS::csCheckedNormal);
  EXPECT_TRUE(log.empty()) << "read-only: OnChecking is not raised";
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedNormal);
}

TEST_F(ChecksTest, ABoxClickAppliesOnReleaseOverTheRowOnly) {
  PLatticeNode n = Node(nullptr, 1, 2);
  PLatticeNode other = Node(nullptr, 2, 2);
  int32_t x = BoxX(9);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 9));
  EXPECT_TRUE(tree->HasState(tsMouseCheckPending));
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedPressed);
  EXPECT_EQ(tree->FocusedNode(), nullptr) << "a box click does not focus";
  // The release row differs from the pressed row, so the click is dropped: the box leaves its
  // pressed form, OnChecked is not raised and the other node is not touched.
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, 27));  // over the other node
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedNormal);
  EXPECT_EQ(tree->CheckState(other), CS::csUncheckedNormal);
  EXPECT_FALSE(tree->HasState(tsMouseCheckPending));
  EXPECT_EQ(log, (Lines{"checking 1 2"}));
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 9));
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(150, 9));  // anywhere on the row
  EXPECT_EQ(tree->CheckState(n), CS::csCheckedNormal);
  EXPECT_EQ(log, (Lines{"checking 1 2", "checking 1 2", "checked 1"}));
  // A push button goes back to unchecked on each click.
  tree->SetCheckType(n, 4);
  tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 9));
  EXPECT_EQ(tree->GetCheckImage(n), 23) << "pressed";
  tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, 9));
  EXPECT_EQ(tree->CheckState(n), CS::csUncheckedNormal);
  // The mouse messages may have made n the hot node, which would give 22 instead of 21.
  tree->SetHotNode(nullptr);
  EXPECT_EQ(tree->GetCheckImage(n), 21);
}

TEST_F(ChecksTest, OnCheckingMayChangeTheState) {
  PLatticeNode n = Node(nullptr, 1, 2);
  // This handler replaces the fixture's logging one. The state is passed by reference, and what
  // the handler leaves there is stored in place of the requested checked state.
  tree->OnChecking = [](TBaseLatticeTree*, PLatticeNode, CS& s, bool&) { s = CS::csMixedNormal; };
  tree->SetCheckState(n, CS::csCheckedNormal);
  EXPECT_EQ(tree->CheckState(n), CS::csMixedNormal);
}

}  // namespace
}  // namespace treetest
