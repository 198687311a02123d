/*
 * Checks the tree's node model: links between nodes, counts, heights, events, initialisation on
 * demand, walks and sorting. Most tests use the shared fixture, which adds nodes with integer keys
 * and logs structure changes in a list that tests clear before the step they examine. Tests on
 * data size, object ownership and moves between trees build trees of their own. Many expected
 * numbers rest on two rules: a node's total count includes itself, and a plain row is 18 pixels
 * high, with the hidden root counting as one node and one row. Walking with GetFirst and GetNext
 * also initialises nodes, so a walk can change what later checks see.
 */
#include <gtest/gtest.h>

#include "tree_helpers.h"

namespace treetest {
namespace {

using CR = TChangeReason;

TEST_F(TreeFixture, AddChildOnEmptyTree) {
  // The root counts itself, so an empty tree has a total of 1 and the first node makes it 2.
  EXPECT_EQ(tree->RootNode()->TotalCount, 1u);
  PLatticeNode n = tree->AddChild(nullptr, nullptr, true);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Index, 0u);
  EXPECT_EQ(n->AbsoluteIndex, 0u);
  EXPECT_EQ(n->AddLevel, 0u);
  EXPECT_EQ(n->TotalCount, 1u);
  EXPECT_EQ(tree->RootNode()->TotalCount, 2u);
  EXPECT_EQ(tree->RootNodeCount(), 1u);
  // Only the visible bit: a new node is not initialised yet, even when it is added with the last
  // argument true.
  EXPECT_EQ(n->States, vsVisible);
  EXPECT_EQ(n->Align, 50);
  EXPECT_EQ(n->NodeHeight, 18);
  // The root's sibling links point to itself; queries never hand it out.
  EXPECT_EQ(tree->RootNode()->NextSibling, tree->RootNode());
  EXPECT_EQ(tree->GetVisibleParent(n), nullptr);
  EXPECT_EQ(TBaseLatticeTree::TreeFromNode(n), tree.get());
  ASSERT_EQ(structure.size(), 1u);
  // For a top-level node the event gets nullptr as the parent, not the hidden root.
  EXPECT_EQ(structure[0], (StructureEvent{nullptr, CR::crChildAdded}));
}

TEST_F(TreeFixture, AbsoluteIndexAndAddLevel) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  PLatticeNode a2 = Add(a, 3);
  PLatticeNode b = Add(nullptr, 4);
  EXPECT_EQ(a->AbsoluteIndex, 0u);
  EXPECT_EQ(a1->AbsoluteIndex, 1u);
  EXPECT_EQ(a2->AbsoluteIndex, 2u);
  EXPECT_EQ(b->AbsoluteIndex, 3u);
  EXPECT_EQ(tree->ComputeAbsoluteIndex(b), 3u);
  // Two nested updates, so that AddLevel can be told apart from a simple flag: it holds the
  // nesting depth at the time of adding, here 2.
  tree->BeginUpdate();
  tree->BeginUpdate();
  PLatticeNode c = tree->AddChild(nullptr, nullptr, false);
  tree->EndUpdate();
  tree->EndUpdate();
  EXPECT_EQ(c->AddLevel, 2u);
  // In tree order c would be number 4. Inside an update the index is not worked out and stays 0,
  // so the field must not be relied on for such nodes.
  EXPECT_EQ(c->AbsoluteIndex, 0u);
}

// Nodes added into earlier parents count the nodes before them in tree order,
// as the walk from the front of the tree does.
TEST_F(TreeFixture, AbsoluteIndexOfNodesAddedAnywhere) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(nullptr, 2);
  PLatticeNode c = Add(nullptr, 3);
  Add(c, 4);
  // Then b's first child, a's first child, a deeper child, one more root.
  PLatticeNode b1 = Add(b, 5);
  // The nodes before it are a and b, hence 2.
  EXPECT_EQ(b1->AbsoluteIndex, 2u);
  PLatticeNode a1 = Add(a, 6);
  EXPECT_EQ(a1->AbsoluteIndex, 1u);
  PLatticeNode a11 = Add(a1, 7);
  EXPECT_EQ(a11->AbsoluteIndex, 2u);
  PLatticeNode d = Add(nullptr, 8);
  // Seven nodes come before d: a, a1, a11, b, b1, c and the child of c.
  EXPECT_EQ(d->AbsoluteIndex, 7u);
  for (PLatticeNode n : {b1, a1, a11, d})
    EXPECT_LE(n->AbsoluteIndex, tree->ComputeAbsoluteIndex(n)) << "later additions only move nodes down";
  // The stored index is the position at the time of adding. It still holds for d and a11, but b1
  // keeps 2 although a1 and a11 have since moved it to 4; ComputeAbsoluteIndex counts anew.
  EXPECT_EQ(tree->ComputeAbsoluteIndex(d), 7u);
  EXPECT_EQ(tree->ComputeAbsoluteIndex(a11), 2u);
}

TEST(NodeDataSizeTest, UserObjectNeedsRoomForAPointer) {
  TLatticeStringTree tree(nullptr);
  tree.SetNodeDataSize(0);
  TObject object;
  // Caught by hand because EXPECT_THROW could not check the help context and the message. FAIL
  // turns a missing exception into a failure.
  try {
    tree.AddChild(nullptr, &object);
    FAIL() << "no error";
  } catch (const ELatticeTreeError& e) {
    EXPECT_EQ(e.HelpContext(), 2008);
    EXPECT_STREQ(e.what(), "Cannot set initial user data because there is not enough user data space allocated.");
  }
  // The empty node has been added all the same.
  ASSERT_EQ(tree.RootNodeCount(), 1u);
  EXPECT_EQ(tree.GetFirst()->UserObject, nullptr);
  // The exception must not leave a structure change waiting, although the node was added.
  EXPECT_FALSE(tree.HasState(tsStructureChangePending));
  EXPECT_EQ(tree.GetNodeData(tree.GetFirst()), nullptr);
}

TEST(NodeDataSizeTest, DefaultAsksAndTakesThePointerSize) {
  TLatticeStringTree tree(nullptr);
  // The value -1 means that the size is still undecided; adding the first node settles it.
  EXPECT_EQ(tree.NodeDataSize(), -1);
  TObject object;
  PLatticeNode n = tree.AddChild(nullptr, &object);
  EXPECT_EQ(tree.NodeDataSize(), static_cast<int32_t>(sizeof(void*)));
  EXPECT_EQ(n->UserObject, &object);
  EXPECT_EQ(*tree.GetNodeData<TObject*>(n), &object);
  // A node that gets an object on creation is marked as its owner.
  EXPECT_TRUE(n->States & vsOwnsObject);
  // The root has no user data, and asking for it gives nullptr, just as asking for a null node
  // does.
  EXPECT_EQ(tree.GetNodeData(tree.RootNode()), nullptr);
  EXPECT_EQ(tree.GetNodeData(nullptr), nullptr);
}

TEST(NodeDataSizeTest, TheEventAnswersTheSize) {
  TLatticeStringTree tree(nullptr);
  int asked = 0;
  tree.OnGetNodeDataSize = [&](TBaseLatticeTree*, int32_t& size) {
    // The handler receives the pointer size as the default and may replace it.
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(void*)));
    ++asked;
    size = 64;
  };
  PLatticeNode n = tree.AddChild(nullptr);
  tree.AddChild(nullptr);
  // Two nodes were added but the question came once: the answer is kept, and with it the layout of
  // all later nodes.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tree.NodeDataSize(), 64);
  auto* data = static_cast<uint8_t*>(tree.GetNodeData(n));
  // New user data is filled with zeros over the full 64 bytes.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(data[i], 0) << i;
}

TEST_F(TreeFixture, SetChildCountShrinksByDeletingTheLastChildren) {
  PLatticeNode parent = Add(nullptr, 0);
  structure.clear();
  // Three children added in one call raise one event, not three.
  tree->SetChildCount(parent, 3);
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{parent, CR::crChildAdded}}));
  EXPECT_EQ(parent->ChildCount, 3u);
  EXPECT_TRUE(parent->States & vsHasChildren);
  PLatticeNode first = parent->FirstChild;
  int freed = 0;
  tree->OnFreeNode = [&](TBaseLatticeTree*, PLatticeNode) { ++freed; };
  // Children made by a count are not initialised, and the free event is raised only for
  // initialised nodes. Without this loop the counter would stay at 0.
  for (PLatticeNode c = parent->FirstChild; c; c = c->NextSibling) tree->InitNode(c);
  structure.clear();
  tree->SetChildCount(parent, 1);
  // Shrinking from 3 to 1 reports one deletion for each removed child and then a closing
  // crChildAdded, even though nothing was added. Handlers must not read that last reason as
  // growth.
  EXPECT_EQ(structure, (std::vector<StructureEvent>{
                           {parent, CR::crChildDeleted}, {parent, CR::crChildDeleted}, {parent, CR::crChildAdded}}));
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(parent->ChildCount, 1u);
  // Children are removed from the end, so the first one survives with its address unchanged.
  EXPECT_EQ(parent->FirstChild, first);
  EXPECT_EQ(parent->LastChild, first);
  EXPECT_EQ(parent->TotalCount, 2u);
  // The root, the parent and the one remaining child.
  EXPECT_EQ(tree->RootNode()->TotalCount, 3u);
  tree->SetChildCount(parent, 0);
  EXPECT_EQ(parent->ChildCount, 0u);
  EXPECT_EQ(parent->FirstChild, nullptr);
}

TEST_F(TreeFixture, DeletingTopLevelNodesReportsLastNodeOnlyForTheLastOne) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(nullptr, 2);
  structure.clear();
  int deleted = 0;
  tree->OnNodeDeleted = [&](TBaseLatticeTree*) { ++deleted; };
  tree->DeleteNode(a);
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{nullptr, CR::crChildDeleted}}));
  // Later siblings are renumbered at once, so b moves from index 1 to 0.
  EXPECT_EQ(b->Index, 0u);
  structure.clear();
  tree->DeleteNode(b);
  EXPECT_EQ(structure,
            (std::vector<StructureEvent>{{nullptr, CR::crChildDeleted}, {nullptr, CR::crLastNodeDeleted}}));
  // OnNodeDeleted comes once for each deleted node, unlike the extra structure event for the last
  // one.
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(tree->RootNode()->TotalCount, 1u);
  // nullptr and the root are not nodes to delete.
  tree->DeleteNode(nullptr);
  tree->DeleteNode(tree->RootNode());
  EXPECT_EQ(deleted, 2);
}

TEST_F(TreeFixture, DeleteChildrenOfTheRootReportsLastNodeWhenEmpty) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  Add(nullptr, 3);
  structure.clear();
  // Deleting the children also clears the expanded flag, so the node does not stay open with
  // nothing below it.
  tree->DeleteChildren(a);
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{a, CR::crChildDeleted}}));
  EXPECT_FALSE(a->States & vsExpanded);
  EXPECT_EQ(a->TotalCount, 1u);
  structure.clear();
  // A null node stands for the root here, so the two top-level nodes go in one batch with a single
  // crChildDeleted.
  tree->DeleteChildren(nullptr);
  EXPECT_EQ(structure,
            (std::vector<StructureEvent>{{nullptr, CR::crChildDeleted}, {nullptr, CR::crLastNodeDeleted}}));
  EXPECT_EQ(tree->RootNode()->TotalCount, 1u);
  // The root keeps its own row in the total height, so an empty tree is one default height tall,
  // not 0.
  EXPECT_EQ(tree->RootNode()->TotalHeight, tree->DefaultNodeHeight());
}

TEST_F(TreeFixture, ClearFreesEveryInitialisedNodeInOneBatch) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  Add(a, 3);
  Add(nullptr, 4);
  tree->AddChild(nullptr);
  // The body is empty on purpose: GetNext initialises the nodes it passes, which makes the five
  // nodes so far count for the free event.
  for (PLatticeNode n = tree->GetFirst(); n; n = tree->GetNext(n)) {
  }
  tree->AddChild(nullptr);  // never initialised: no free event
  std::vector<TLTUpdateState> updates;
  tree->OnUpdating = [&](TBaseLatticeTree*, TLTUpdateState s) { updates.push_back(s); };
  int freed = 0;
  tree->OnFreeNode = [&](TBaseLatticeTree*, PLatticeNode) { ++freed; };
  structure.clear();
  tree->Clear();
  EXPECT_EQ(freed, 5);
  EXPECT_EQ(tree->RootNodeCount(), 0u);
  EXPECT_EQ(tree->VisibleCount(), 0u);
  // The whole deletion is wrapped in one update, and the single changes are folded into one
  // crAccumulated event.
  EXPECT_EQ(updates, (std::vector<TLTUpdateState>{TLTUpdateState::usBegin, TLTUpdateState::usEnd}));
  ASSERT_EQ(structure.size(), 1u);
  EXPECT_EQ(structure[0].reason, CR::crAccumulated);
  EXPECT_FALSE(tree->HasState(tsClearing));
}

TEST_F(TreeFixture, ClearAndFreeObjectsFreesTheUserObjects) {
  // Reports its own destruction through a reference, so the count can still be read after the
  // object is gone.
  struct Counted : TObject {
    explicit Counted(int& c) : count(c) {}
    ~Counted() override { ++count; }
    int& count;
  };
  int gone = 0;
  TLatticeStringTree t(nullptr);
  PLatticeNode n = t.AddChild(nullptr, new Counted(gone));
  // A node can carry a second object besides its user object, and both have to be freed.
  n->ExtraObject = new Counted(gone);
  t.AddChild(n, new Counted(gone));
  t.ClearAndFreeObjects(true);
  // Two objects from n and one from its child. A higher count would mean that an object was freed
  // twice.
  EXPECT_EQ(gone, 3);
  EXPECT_EQ(t.RootNodeCount(), 0u);
}

TEST_F(TreeFixture, ReadOnlyIgnoresStructureChanges) {
  PLatticeNode a = Add(nullptr, 1);
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toReadOnly);
  structure.clear();
  // In read-only mode the result is nullptr, so callers have to check it before they use the node.
  EXPECT_EQ(tree->AddChild(nullptr), nullptr);
  tree->SetChildCount(a, 4);
  tree->DeleteNode(a);
  tree->DeleteChildren(nullptr);
  tree->Clear();
  tree->MoveTo(a, nullptr, TLTNodeAttachMode::amAddChildLast, false);
  tree->SetNodeHeight(a, 40);
  EXPECT_EQ(tree->RootNodeCount(), 1u);
  EXPECT_EQ(a->ChildCount, 0u);
  EXPECT_EQ(a->NodeHeight, 18);
  // The refused calls are silent as well: not one structure event is raised.
  EXPECT_TRUE(structure.empty());
}

TEST_F(TreeFixture, MoveBelowOwnDescendantRaises) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  PLatticeNode a11 = Add(a1, 3);
  try {
    // The target a11 lies below a through a1. Carrying out the move would cut the branch off from
    // the root and close it into a ring.
    tree->MoveTo(a, a11, TLTNodeAttachMode::amAddChildLast, false);
    FAIL() << "no error";
  } catch (const ELatticeTreeError& e) {
    EXPECT_EQ(e.HelpContext(), 2001);
    EXPECT_STREQ(e.what(), "Target node cannot be a child node of the node to be moved.");
  }
  // The check comes before any relinking, so the chain and the total of 1 + 3 are as they were.
  EXPECT_EQ(a11->Parent, a1);
  EXPECT_EQ(tree->RootNode()->TotalCount, 4u);
}

TEST_F(TreeFixture, MoveToKeepsCountsAndIndexes) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode b = Add(nullptr, 2);
  PLatticeNode c = Add(nullptr, 3);
  Add(c, 31);
  Add(c, 32);
  std::vector<PLatticeNode> moved;
  tree->OnNodeMoved = [&](TBaseLatticeTree*, PLatticeNode n) { moved.push_back(n); };
  structure.clear();
  // A nullptr target adds the node as the root's first child.
  tree->MoveTo(c, nullptr, TLTNodeAttachMode::amInsertAfter, false);
  // With no target the attach mode is not followed: amInsertAfter still puts the node first among
  // the top-level nodes.
  EXPECT_EQ(ChildKeys(), (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(ChildIndexes(), (std::vector<uint32_t>{0, 1, 2}));
  // One event for c alone; the two children that travel with it are not reported.
  EXPECT_EQ(moved, (std::vector<PLatticeNode>{c}));
  EXPECT_EQ(structure, (std::vector<StructureEvent>{{c, CR::crNodeMoved}}));
  // Into another node, which gets children.
  tree->MoveTo(c, a, TLTNodeAttachMode::amAddChildLast, false);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 2}));
  EXPECT_EQ(c->Parent, a);
  EXPECT_TRUE(a->States & vsHasChildren);
  // a, c and the two children of c make 4. The root's total of 6 does not change, since nodes only
  // moved within the tree.
  EXPECT_EQ(a->TotalCount, 4u);
  EXPECT_EQ(tree->RootNode()->TotalCount, 6u);
  // Children only, before b.
  tree->MoveTo(c, b, TLTNodeAttachMode::amInsertBefore, true);
  // Only the children 31 and 32 go before b. Node c stays under a and loses its children flag, so
  // no expand button is left behind.
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 31, 32, 2}));
  EXPECT_EQ(ChildIndexes(), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c->ChildCount, 0u);
  EXPECT_FALSE(c->States & vsHasChildren);
  EXPECT_EQ(tree->RootNode()->TotalCount, 6u);
  // A refusing handler stops the move.
  tree->OnNodeMoving = [](TBaseLatticeTree*, PLatticeNode, PLatticeNode, bool& allowed) { allowed = false; };
  // The handler clears the allowed flag, so the order below is the one from before the call.
  tree->MoveTo(b, nullptr, TLTNodeAttachMode::amAddChildFirst, false);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 31, 32, 2}));
}

TEST_F(TreeFixture, MoveIntoAnotherTreeGoesThroughTheStream) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  TLatticeStringTree other(nullptr);
  PLatticeNode t = other.AddChild(nullptr);
  // The tree of the target node decides where the branch goes; the method is still called on the
  // source tree.
  tree->MoveTo(a, t, TLTNodeAttachMode::amAddChildLast, false);
  EXPECT_EQ(tree->RootNodeCount(), 0u);
  EXPECT_EQ(other.RootNodeCount(), 1u);
  // t, the moved node and its child. TotalCount() leaves out the hidden root, unlike the
  // TotalCount field of the root node.
  EXPECT_EQ(other.TotalCount(), 3u);
}

// ---- Initialisation on demand ------------------------------------------------------

TEST_F(TreeFixture, NodesAreInitialisedAndGetChildrenOnDemand) {
  int inits = 0, childInits = 0;
  // Builds keys from the position: the second child of node 1 gets 1 * 10 + 1 + 1 = 12. This works
  // only because a parent is initialised before its children. Only top-level nodes announce
  // children, so the tree ends at the second level.
  tree->OnInitNode = [&](TBaseLatticeTree*, PLatticeNode parent, PLatticeNode n, TLatticeNodeInitStates& s) {
    ++inits;
    Key(n) = parent ? Key(parent) * 10 + static_cast<int>(n->Index) + 1 : static_cast<int>(n->Index) + 1;
    if (!parent) s |= ivsHasChildren;
  };
  tree->OnInitChildren = [&](TBaseLatticeTree*, PLatticeNode, uint32_t& count) {
    ++childInits;
    count = 2;
  };
  tree->SetRootNodeCount(2);
  // Setting the count creates the nodes without a single event; initialisation waits until
  // something touches them.
  EXPECT_EQ(inits, 0);
  EXPECT_EQ(tree->RootNode()->TotalCount, 3u);
  std::vector<int> order;
  // The walk goes into collapsed nodes too, and that is what asks for their children and
  // initialises them.
  for (PLatticeNode n = tree->GetFirst(); n; n = tree->GetNext(n)) order.push_back(Key(n));
  EXPECT_EQ(order, (std::vector<int>{1, 11, 12, 2, 21, 22}));
  // Two top-level nodes and two children for each. Each node is initialised once, however often it
  // is visited later.
  EXPECT_EQ(inits, 6);
  EXPECT_EQ(childInits, 2);
  // Collapsed nodes keep their children out of the visible walk.
  EXPECT_EQ(tree->VisibleCount(), 2u);
  std::vector<int> visible;
  for (PLatticeNode n = tree->GetFirstVisible(); n; n = tree->GetNextVisible(n)) visible.push_back(Key(n));
  EXPECT_EQ(visible, (std::vector<int>{1, 2}));
}

TEST_F(TreeFixture, InitStatesApply) {
  tree->TreeOptions().SetMiscOptions(tree->TreeOptions().MiscOptions() | toCheckSupport);
  tree->OnInitNode = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode n, TLatticeNodeInitStates& s) {
    // Each of the first three nodes gets its own set of init states; the others only ask for a
    // check type.
    switch (n->Index) {
      case 0: s = ivsDisabled; break;
      case 1: s = ivsSelected | ivsMultiline; break;
      case 2: s = ivsHasChildren | ivsExpanded; break;
      default: n->CheckType = 5; break;
    }
  };
  tree->OnInitChildren = [](TBaseLatticeTree*, PLatticeNode, uint32_t& count) { count = 3; };
  tree->SetRootNodeCount(5);
  // Stepping from sibling to sibling initialises the five nodes, so the loop needs no body.
  for (PLatticeNode n = tree->GetFirst(); n; n = tree->GetNextSibling(n)) {
  }
  PLatticeNode n0 = tree->GetFirstNoInit();
  PLatticeNode n1 = n0->NextSibling, n2 = n1->NextSibling, n3 = n2->NextSibling, n4 = n3->NextSibling;
  EXPECT_TRUE(n0->States & vsDisabled);
  EXPECT_EQ(n0->CheckType, 0);  // disabled: no check box
  EXPECT_TRUE(n1->States & vsSelected);
  EXPECT_TRUE(n1->States & vsMultiline);
  EXPECT_EQ(tree->SelectedCount(), 1u);
  EXPECT_TRUE(n2->States & vsExpanded);
  EXPECT_EQ(n2->ChildCount, 3u);
  // The node's own row and its three children: 4 * 18 = 72. Being expanded during initialisation
  // counts the same as being expanded later.
  EXPECT_EQ(n2->TotalHeight, 4u * 18u);
  EXPECT_EQ(n3->CheckType, 2);  // the tree's answer wins over the handler's
  // A node marked vsNoCheckBox before its initialisation gets none.
  n4->States |= vsNoCheckBox;
  tree->InitNode(n4);
  EXPECT_EQ(n4->CheckType, 0);
  // Five top-level rows and the three children of the expanded one.
  EXPECT_EQ(tree->VisibleCount(), 8u);
}

TEST_F(TreeFixture, ResetNodeTakesANodeBackToUninitialised) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  tree->InitNode(a);
  int resets = 0;
  tree->OnResetNode = [&](TBaseLatticeTree*, PLatticeNode) { ++resets; };
  // Resetting drops the children and clears both flags, so the node will be asked about again when
  // it is next touched.
  tree->ResetNode(a);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(a->ChildCount, 0u);
  EXPECT_FALSE(a->States & (vsInitialized | vsHasChildren));
  // A null node resets the whole tree, which removes the top-level nodes as well.
  tree->ResetNode(nullptr);
  EXPECT_EQ(tree->RootNodeCount(), 0u);
}

// ---- Counts, heights, expanding ---------------------------------------------------------

TEST_F(TreeFixture, ExpandCollapseKeepsHeightsAndVisibleCount) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  Add(a1, 3);
  Add(a, 4);
  Add(nullptr, 5);
  const uint32_t h = 18;
  EXPECT_EQ(tree->VisibleCount(), 2u);
  EXPECT_EQ(tree->RootNode()->TotalHeight, 3 * h);  // root row + two collapsed rows
  tree->ToggleExpanded(a);
  EXPECT_EQ(tree->VisibleCount(), 4u);
  // a, a1 and the node with key 4. The child of a1 does not count yet, as a1 is still collapsed.
  EXPECT_EQ(a->TotalHeight, 3 * h);
  tree->SetExpanded(a1, true);
  EXPECT_EQ(tree->VisibleCount(), 5u);
  EXPECT_EQ(tree->RootNode()->TotalHeight, 6 * h);
  tree->SetNodeHeight(a1, 30);
  // The change from 18 to 30 adds 12 pixels, and the difference is passed up to a and on to the
  // root.
  EXPECT_EQ(a->TotalHeight, 4 * h + 12);
  EXPECT_EQ(tree->RootNode()->TotalHeight, 6 * h + 12);
  // Collapsing takes the whole branch off the root's height, including the extra 12 pixels of a1.
  tree->SetExpanded(a, false);
  EXPECT_EQ(tree->VisibleCount(), 2u);
  EXPECT_EQ(tree->RootNode()->TotalHeight, 3 * h);
  EXPECT_TRUE(a1->States & vsExpanded);  // stays expanded inside the collapsed node
  EXPECT_FALSE(tree->FullyVisible(a1));
  tree->FullExpand();
  EXPECT_EQ(tree->VisibleCount(), 5u);
  // Unlike collapsing a alone, this also clears the expanded flag of the nodes inside.
  tree->FullCollapse();
  EXPECT_EQ(tree->VisibleCount(), 2u);
  EXPECT_FALSE(a1->States & vsExpanded);
  EXPECT_EQ(tree->RootNode()->TotalHeight, 3 * h);
}

TEST_F(TreeFixture, ExpandingEventsCanRefuse) {
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  std::vector<std::string> seen;
  tree->OnExpanding = [&](TBaseLatticeTree*, PLatticeNode, bool& allowed) {
    seen.push_back("expanding");
    // The entry is pushed before the size is tested: the first call sees 1 and refuses, the second
    // sees 2 and allows.
    allowed = seen.size() > 1;
  };
  tree->OnExpanded = [&](TBaseLatticeTree*, PLatticeNode) { seen.push_back("expanded"); };
  tree->ToggleExpanded(a);
  EXPECT_FALSE(tree->Expanded(a));
  tree->ToggleExpanded(a);
  EXPECT_TRUE(tree->Expanded(a));
  // A refused attempt leaves no "expanded" entry, so OnExpanded can be trusted to mean that the
  // node did open.
  EXPECT_EQ(seen, (std::vector<std::string>{"expanding", "expanding", "expanded"}));
}

TEST_F(TreeFixture, AutoFreeOnCollapseDropsChildrenButKeepsTheButton) {
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoFreeOnCollapse);
  PLatticeNode a = Add(nullptr, 1);
  Add(a, 2);
  tree->ToggleExpanded(a);
  // The second toggle collapses the node, and that is the moment its children are freed.
  tree->ToggleExpanded(a);
  EXPECT_EQ(a->ChildCount, 0u);
  // The flag is now set with no child behind it. Code must therefore not take vsHasChildren as
  // proof that FirstChild exists.
  EXPECT_TRUE(a->States & vsHasChildren);
  EXPECT_EQ(tree->RootNode()->TotalCount, 2u);
}

TEST_F(TreeFixture, LevelsPositionsAndAncestors) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  PLatticeNode a11 = Add(a1, 3);
  PLatticeNode b = Add(nullptr, 4);
  EXPECT_EQ(tree->GetNodeLevel(a), 0u);
  EXPECT_EQ(tree->GetNodeLevel(a11), 2u);
  EXPECT_EQ(tree->GetNodeLevel(nullptr), 0u);
  EXPECT_TRUE(tree->HasAsParent(a11, a));
  // A node does not count as its own parent.
  EXPECT_FALSE(tree->HasAsParent(a, a));
  EXPECT_FALSE(tree->HasAsParent(a, a11));
  EXPECT_FALSE(tree->HasAsParent(nullptr, a));
  EXPECT_EQ(tree->CompareNodePositions(a, a), 0);
  // An ancestor comes before its descendants, so comparing a11 with a gives 1 and the reverse
  // gives -1.
  EXPECT_EQ(tree->CompareNodePositions(a11, a), 1);
  EXPECT_EQ(tree->CompareNodePositions(a, a11), -1);
  EXPECT_LT(tree->CompareNodePositions(a11, b), 0);
  EXPECT_GT(tree->CompareNodePositions(b, a1), 0);
}

TEST_F(TreeFixture, TraversalTable) {
  PLatticeNode a = Add(nullptr, 1);
  PLatticeNode a1 = Add(a, 2);
  PLatticeNode a2 = Add(a, 3);
  PLatticeNode b = Add(nullptr, 4);
  PLatticeNode b1 = Add(b, 5);
  // Only a is opened; b stays collapsed, so b1 exists but is not visible. The visible walks and
  // the full walks give different answers because of this.
  tree->ToggleExpanded(a);
  EXPECT_EQ(tree->GetLast(), b1);
  EXPECT_EQ(tree->GetLastNoInit(a), a2);
  EXPECT_EQ(tree->GetLastChild(nullptr), b);
  EXPECT_EQ(tree->GetLastVisible(), b);  // b is collapsed
  EXPECT_EQ(tree->GetLastVisibleChild(a), a2);
  EXPECT_EQ(tree->GetLastVisibleChild(b), nullptr);
  // The node before b is not its sibling a but the last node inside a's branch.
  EXPECT_EQ(tree->GetPrevious(b), a2);
  EXPECT_EQ(tree->GetPrevious(a1), a);
  EXPECT_EQ(tree->GetPrevious(a), nullptr);
  EXPECT_EQ(tree->GetPreviousVisible(b), a2);
  EXPECT_EQ(tree->GetNextVisible(a2), b);
  // From a node inside a collapsed parent the walks continue around it.
  EXPECT_EQ(tree->GetNextVisible(b1), nullptr);
  // b1 itself cannot be seen, so going back from it ends at its collapsed parent.
  EXPECT_EQ(tree->GetPreviousVisible(b1), b);
  EXPECT_EQ(tree->GetVisibleParent(b1), b);
  // A hidden node is skipped, and the walks around it go on from it.
  a1->States &= ~vsVisible;
  // The flag was changed directly on the node, which leaves out the tree's own bookkeeping. That
  // is enough here, since only the walks are looked at.
  EXPECT_EQ(tree->GetFirstVisibleChild(a), a2);
  EXPECT_EQ(tree->GetNextVisible(a), a2);
  EXPECT_EQ(tree->GetNextVisible(a1), a2);
  EXPECT_EQ(tree->GetPreviousVisible(a1), a);
  EXPECT_EQ(tree->GetPreviousVisibleSibling(a2), nullptr);
  // Put back, so the navigation checks below see a1 skipped because of its own mark only.
  a1->States |= vsVisible;
  // Navigation skips marked nodes.
  a1->States |= vsNavigationSkip;
  EXPECT_EQ(tree->GetNextVisibleNavigable(a), a2);
  EXPECT_EQ(tree->GetPreviousVisibleNavigable(a2), a);
  EXPECT_EQ(tree->GetFirstVisibleNavigable(), a);
  EXPECT_EQ(tree->GetLastVisibleNavigable(), b);
  // Initialised nodes.
  for (PLatticeNode n : {a, a1, a2, b, b1}) n->States &= ~vsInitialized;
  tree->InitNode(a2);
  tree->InitNode(b1);
  // The parents a and b are still uninitialised: the walk passes over them and finds initialised
  // nodes below.
  EXPECT_EQ(tree->GetFirstInitialized(), a2);
  EXPECT_EQ(tree->GetNextInitialized(a2), b1);
  EXPECT_EQ(tree->GetNextInitialized(b1), nullptr);
}

// ---- Sorting --------------------------------------------------------------------------

class SortFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    // Sorting needs a real column, as NoColumn turns it off.
    tree->Header().Columns().Add();
    tree->OnCompareNodes = [this](TBaseLatticeTree*, PLatticeNode a, PLatticeNode b, TColumnIndex, int32_t& r) {
      r = Key(a) / 10 - Key(b) / 10;  // the tens decide, so 11, 12, 13 are equal
    };
    // Added out of order and with ties in the tens, so both the sorting and the order of equal
    // keys can be seen.
    for (int k : {21, 11, 31, 12, 22, 13}) Add(nullptr, k);
  }
};

TEST_F(SortFixture, SortIsStableInBothDirections) {
  structure.clear();
  tree->Sort(nullptr, 0, TSortDirection::sdAscending);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{11, 12, 13, 21, 22, 31}));
  EXPECT_EQ(ChildIndexes(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  tree->Sort(nullptr, 0, TSortDirection::sdDescending);
  // Not the mirror of the ascending result: 21 still comes before 22 and 11 before 12 and 13.
  // Equal nodes keep their order in either direction.
  EXPECT_EQ(ChildKeys(), (std::vector<int>{31, 21, 22, 11, 12, 13}));
  EXPECT_EQ(tree->GetLastChild(nullptr), tree->RootNode()->LastChild);
  EXPECT_EQ(Key(tree->RootNode()->LastChild), 13);
  // Sorting relinks the sibling chain, so both ends are checked: an old link left there would make
  // a walk run on or turn into a ring.
  EXPECT_EQ(tree->RootNode()->LastChild->NextSibling, nullptr);
  EXPECT_EQ(tree->RootNode()->FirstChild->PrevSibling, nullptr);
  EXPECT_TRUE(structure.empty());  // sorting reports no structure change
}

TEST_F(SortFixture, ColumnMinusOneKeepsTheOrder) {
  int compares = 0;
  tree->OnCompareNodes = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t&) { ++compares; };
  tree->Sort(nullptr, NoColumn, TSortDirection::sdAscending);
  tree->SortTree(NoColumn, TSortDirection::sdDescending);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{21, 11, 31, 12, 22, 13}));
  // The compare event is not even asked when the column is NoColumn.
  EXPECT_EQ(compares, 0);
}

TEST_F(SortFixture, SortTreeSortsEveryInitialisedLevel) {
  // The first node is the one with key 21. Its children have the tens 5, 4 and 6, so their order
  // shows that the lower level is sorted too.
  PLatticeNode parent = tree->GetFirst();
  for (int k : {52, 41, 63}) Add(parent, k);
  tree->SortTree(0, TSortDirection::sdAscending);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{11, 12, 13, 21, 22, 31}));
  EXPECT_EQ(ChildKeys(parent), (std::vector<int>{41, 52, 63}));
}

TEST_F(SortFixture, AFailingCompareLeavesTheChainWhole) {
  tree->OnCompareNodes = [](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t&) {
    throw std::runtime_error("compare failed");
  };
  EXPECT_THROW(tree->SortTree(0, TSortDirection::sdAscending), std::runtime_error);
  // The exception comes out of the first comparison, and the siblings still stand as they were
  // added.
  EXPECT_EQ(ChildKeys(), (std::vector<int>{21, 11, 31, 12, 22, 13}));
  // The update begun for the sort is ended even when the compare event throws; otherwise the tree
  // would stay locked.
  EXPECT_EQ(tree->UpdateCount(), 0u);
}

TEST_F(TreeFixture, AutomaticTextSortingWithTheDigitFilter) {
  TLatticeTreeColumn* column = tree->Header().Columns().Add();
  column->SetOptions(column->Options() | coAutoSortingAllowed);
  column->SetSortingDigitCount(3);
  for (const char16_t* t : {u"Zone 12", u"zone 7", u"Zone 100", u"Area"}) texts[tree->AddChild(nullptr)] = t;
  // Reads the texts in sibling order. The walk checks what the user would see, not the keys of the
  // fixture.
  auto order = [this] {
    std::vector<std::u16string> v;
    for (PLatticeNode n = tree->GetFirst(); n; n = tree->GetNextSibling(n)) v.push_back(tree->Text(n, 0));
    return v;
  };
  int compareEvents = 0;
  tree->OnCompareNodes = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t&) {
    ++compareEvents;
  };
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoSorting);
  // No header click yet: nothing is compared.
  tree->Sort(nullptr, 0, TSortDirection::sdAscending);
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Zone 12", u"zone 7", u"Zone 100", u"Area"}));
  // Takes the place of the header click. Until then the sort call above left the order alone.
  tree->SetSortingAllowed(true);
  tree->Sort(nullptr, 0, TSortDirection::sdAscending);
  // Plain text order without regard to case: at the first differing digit 100 comes before 12, and
  // 7 comes after both.
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Area", u"Zone 100", u"Zone 12", u"zone 7"}));
  tree->TreeOptions().SetAutoOptions(tree->TreeOptions().AutoOptions() | toAutoDigitSortFilter);
  column->SetOptions(column->Options() | coAutoDigitSortFilter);
  tree->Sort(nullptr, 0, TSortDirection::sdAscending);
  // With numbers padded to three digits the texts compare as 007, 012 and 100, which gives the
  // numeric order.
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Area", u"zone 7", u"Zone 12", u"Zone 100"}));
  EXPECT_EQ(compareEvents, 0);
  // A handler that answers false stops the text sorting for the rest of the sort.
  int sortingEvents = 0;
  tree->OnSortingNodes = [&](TBaseLatticeTree*, PLatticeNode, PLatticeNode, TColumnIndex, int32_t&,
                             std::u16string&, std::u16string&, bool& allowed) {
    ++sortingEvents;
    allowed = false;
  };
  tree->Sort(nullptr, 0, TSortDirection::sdDescending);
  // One refusal is enough: the handler is not asked about the remaining pairs.
  EXPECT_EQ(sortingEvents, 1);
  // The refusal outlives the call. Later automatic text sorts would do nothing until
  // SetSortingAllowed(true) is called again.
  EXPECT_FALSE(tree->SortingAllowed());
  // The order is still the ascending one although a descending sort was asked for.
  EXPECT_EQ(order(), (std::vector<std::u16string>{u"Area", u"zone 7", u"Zone 12", u"Zone 100"}));
  // A column without automatic sorting asks the compare event.
  column->SetOptions(column->Options() & ~coAutoSortingAllowed);
  tree->Sort(nullptr, 0, TSortDirection::sdAscending);
  // The compare event is used although SortingAllowed is still false, so that switch only governs
  // automatic text sorting.
  EXPECT_GT(compareEvents, 0);
}

// One row of the table below: the input, the number of digits to pad to, and the expected text.
struct FilterCase {
  const char* text;
  int32_t width;
  const char* expected;
};

TEST(DigitSortFilterTest, Table) {
  const FilterCase cases[] = {
      {"12", 4, "0012"},         {"Zone 7", 3, "Zone 007"}, {"A7B", 3, "A7B"},      {"7 and 12", 3, "012"},
      {"Item 9", 5, "Item 00009"}, {"Item 10", 5, "Item 00010"}, {"9a", 5, "9a"},   {"12345", 3, "12345"},
      {"", 3, ""},               {"Zone 7.", 3, "Zone .007"}, {"x_7", 2, "x_07"},   {"a`7", 3, "a`7"},
  };
  // Digits at the end are filled with zeros up to the width, so "Zone 7" with 3 becomes "Zone
  // 007". Digits followed by a letter, as in "9a", stay as they are, and a number longer than the
  // width, as "12345" with 3, is not cut. The input is printed on failure to show which row broke.
  for (const FilterCase& c : cases) EXPECT_EQ(DigitSortFilter(c.text, c.width), c.expected) << c.text;
}

}  // namespace
}  // namespace treetest
