// The node model of TBaseLatticeTree: node records, initialisation on
// demand, counts and heights, structure changes, sorting, selection,
// traversal, update batches and change notification.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gui/forms.h"
#include "platform/sysutils.h"
#include "platform/text.h"
#include "treeview/basetree.h"
#include "treeview/dragdrop.h"

namespace treeview {

namespace {

// The root is the one node that is its own next sibling, as AllocateInternalDataArea links it; an
// ordinary last sibling has a null NextSibling. The test needs no tree instance, so it also works
// on nodes of another tree.
bool IsTreeRoot(PLatticeNode n) { return n && n->NextSibling == n; }

// Node blocks come from calloc, so the lowest address bit is free. InternalRemoveFromSelection
// sets it on an entry of FSelection to mean "removed, not yet packed". A marked pointer must not
// be dereferenced.
constexpr uintptr_t kMark = 1;
bool IsMarked(PLatticeNode p) { return (reinterpret_cast<uintptr_t>(p) & kMark) != 0; }
PLatticeNode Marked(PLatticeNode p) { return reinterpret_cast<PLatticeNode>(reinterpret_cast<uintptr_t>(p) | kMark); }
// The sort order of FSelection. A marked entry is its address plus one, which still lies before
// the next node's address, so marking keeps the array sorted.
bool AddressLess(PLatticeNode a, PLatticeNode b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Totals are stored as 32-bit unsigned values but adjusted in signed 64 bits. A sum of -3 becomes
// 0 and 0x100000005 becomes 0xFFFFFFFF, instead of wrapping round.
uint32_t ClampU32(int64_t v) {
  if (v < 0) return 0;
  if (v > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

// Keeps the update count raised for a scope (the private increments that
// defer work without update events).
class TPrivateUpdate {
 public:
  explicit TPrivateUpdate(uint32_t& count) : FCount(count) { ++FCount; }
  ~TPrivateUpdate() {
    // The count is unsigned, so the test keeps it from wrapping to a huge value if something
    // inside the scope has already brought it down to zero.
    if (FCount > 0) --FCount;
  }
  TPrivateUpdate(const TPrivateUpdate&) = delete;
  TPrivateUpdate& operator=(const TPrivateUpdate&) = delete;

 private:
  // Refers to the tree's own counter, so the guard has to end before the tree does.
  uint32_t& FCount;
};

}  // namespace

// ---- Node records -------------------------------------------------------------

TBaseLatticeTree* TBaseLatticeTree::TreeFromNode(PLatticeNode node) {
  if (!node) return nullptr;
  while (!IsTreeRoot(node)) node = node->Parent;
  // The root's Parent field holds the tree object, not a node. This is why walks up the Parent
  // links must test for the root before they step on.
  return reinterpret_cast<TBaseLatticeTree*>(node->Parent);
}

// One zeroed block holds the record, then the internal data area, then the user data; GetNodeData
// relies on this layout. Zeroing leaves the links null and the node without vsInitialized, so it
// still has to go through InitNode.
PLatticeNode TBaseLatticeTree::MakeNewNode() {
  // A size of -1 means the size is still unknown, and it is asked for when a node is first made.
  // An answer below -1 is stored as -1: such a node gets no user bytes, and the question comes
  // again with the next node.
  if (FNodeDataSize == -1 && !Designing()) {
    int32_t size = static_cast<int32_t>(sizeof(void*));
    DoGetNodeDataSize(size);
    FNodeDataSize = std::max(-1, size);
  }
  size_t userSize = Designing() ? 0 : static_cast<size_t>(std::max(0, FNodeDataSize));
  size_t total = sizeof(TLatticeNode) + FTotalInternalDataSize + userSize;
  auto* node = static_cast<PLatticeNode>(std::calloc(1, total));
  if (!node) throw platform::EOutOfMemory("Out of memory");
  node->TotalCount = 1;
  // The field has 16 bits, so a default height of 70000 is cut to 65535 rather than wrapped.
  node->NodeHeight = static_cast<uint16_t>(std::min<uint32_t>(FDefaultNodeHeight, 0xFFFF));
  node->TotalHeight = node->NodeHeight;
  node->States = vsVisible;
  node->Align = 50;
  return node;
}

// Counterpart of the calloc in MakeNewNode. It does no unlinking and calls no handler, so counts,
// links and selection must be settled before.
void TBaseLatticeTree::FreeNodeMemory(PLatticeNode node) { std::free(node); }

// The root yields null because its block is allocated without user bytes. A size of 0 or the still
// unknown -1 yields null as well, so callers have to check the size or the result before writing.
void* TBaseLatticeTree::GetNodeData(PLatticeNode node) const {
  if (!node || node == FRoot || FNodeDataSize <= 0) return nullptr;
  return reinterpret_cast<uint8_t*>(node) + sizeof(TLatticeNode) + FTotalInternalDataSize;
}

// Reserves a slice in the block of future nodes and returns its offset from the start of the node.
// The size is rounded up to whole pointers: with 8-byte pointers 5 becomes 8, and 8 stays 8.
uint32_t TBaseLatticeTree::AllocateInternalDataArea(uint32_t size) {
  // Existing blocks cannot grow in place, and GetNodeData computes its address from the current
  // total, so with nodes present their user data would be looked for in the wrong place.
  if (FRoot && FRoot->ChildCount > 0)
    throw ELatticeTreeError("The internal data area can only be reserved before any node exists.", 0);
  // Taken before the total grows. It is therefore both the start of the new slice and the old size
  // of the root block, which is the number of bytes copied further down.
  uint32_t offset = static_cast<uint32_t>(sizeof(TLatticeNode)) + FTotalInternalDataSize;
  constexpr uint32_t align = sizeof(void*);
  FTotalInternalDataSize += (size + align - 1) / align * align;
  // Regrow the root; its new bytes are zero.
  size_t total = sizeof(TLatticeNode) + FTotalInternalDataSize;
  auto* root = static_cast<PLatticeNode>(std::calloc(1, total));
  if (!root) throw platform::EOutOfMemory("Out of memory");
  if (FRoot) {
    std::memcpy(root, FRoot, sizeof(TLatticeNode) + (offset - sizeof(TLatticeNode)));
    FreeNodeMemory(FRoot);
  }
  // The copied sibling links still point at the old block, which has just been freed. They must
  // point at the new one, or IsTreeRoot would no longer recognise the root.
  root->PrevSibling = root->NextSibling = root;
  FRoot = root;
  return offset;
}

// ---- Initialisation ---------------------------------------------------------------

void TBaseLatticeTree::InitNode(PLatticeNode node) {
  if (!node || IsRoot(node)) return;
  // Set before the handler runs, so code called from the handler already sees the node as
  // initialised.
  node->States |= vsInitialized;
  TLatticeNodeInitStates init = 0;
  // Handlers do not get to see the internal root: a top-level node is announced with a null
  // parent.
  DoInitNode(IsRoot(node->Parent) ? nullptr : node->Parent, node, init);
  // Has to come before the selection step. InternalAddToSelection refuses disabled nodes when it
  // is not forced, so a node reported as both disabled and selected ends up unselected.
  if (init & ivsDisabled) node->States |= vsDisabled;
  if (init & ivsHasChildren) node->States |= vsHasChildren;
  if (init & ivsSelected) InternalAddToSelection(TNodeArray{node}, false);
  if (init & ivsMultiline) node->States |= vsMultiline;
  bool expanded = (node->States & vsExpanded) != 0;
  bool wanted = (init & ivsExpanded) != 0;
  // Differs in two ways. A node that should be expanded is toggled, which creates its children. A
  // node that is expanded already, as on a repeated initialisation, but is not asked to be, stays
  // expanded and only has its child count asked again.
  if (expanded != wanted) {
    if (wanted)
      ToggleExpanded(node);
    else if (node->States & vsHasChildren)
      InitChildren(node);
  }
  // Reads the flags after the handler's answer was applied, so a node disabled just above gets no
  // check box type.
  bool check = (FOptions->MiscOptions() & toCheckSupport) && !(node->States & (vsNoCheckBox | vsDisabled));
  node->CheckType = check ? 2 : 0;
}

// Asks for the number of children and brings the node to it. The handler starts from the present
// count, so leaving the value alone keeps the children as they are. The root is turned away, since
// its count is set through SetChildCount.
void TBaseLatticeTree::InitChildren(PLatticeNode node) {
  if (!node || IsRoot(node) || !(node->States & vsHasChildren)) return;
  uint32_t count = node->ChildCount;
  DoInitChildren(node, count);
  if (count > 0) {
    SetChildCount(node, count);
  } else {
    // DeleteChildren returns early for a node without children and would leave the flag as it is,
    // so the flag is cleared here separately. Without it, later calls for this node return at
    // once.
    DeleteChildren(node, false);
    node->States &= ~vsHasChildren;
  }
}

void TBaseLatticeTree::ReinitNode(PLatticeNode node, bool recursive) {
  if (node && !IsRoot(node)) {
    // Dropping vsHeightMeasured makes the next height query measure again. The expanded and
    // has-children flags stay, so the node keeps its place and its children while InitNode asks
    // the handlers once more.
    node->States &= ~(vsChecking | vsCutOrCopy | vsDeleting | vsHeightMeasured);
    DoReinitNode(node);
    InitNode(node);
  }
  // With a null node nothing is done above, but a recursive call still goes on from the root and
  // so covers the top-level nodes and what lies below them.
  if (recursive) ReinitChildren(node, true);
}

void TBaseLatticeTree::ReinitChildren(PLatticeNode node, bool recursive) {
  PLatticeNode n = node ? node : FRoot;
  // Does nothing for the root; its existing children are simply walked.
  InitChildren(n);
  for (PLatticeNode c = n->FirstChild; c;) {
    PLatticeNode next = c->NextSibling;
    ReinitNode(c, recursive);
    c = next;
  }
}

void TBaseLatticeTree::ResetNode(PLatticeNode node) {
  CancelEditNode();
  // Resetting nothing or the root means emptying the tree, not resetting one record.
  if (!node || IsRoot(node)) {
    Clear();
    return;
  }
  DoReset(node);
  DeleteChildren(node, false);
  // Puts the record back to the state before its first initialisation, so that the next access
  // that initialises nodes asks the handlers again. The visible and selected flags are not
  // touched.
  node->States &= ~(vsInitialized | vsChecking | vsCutOrCopy | vsDeleting | vsExpanded | vsHasChildren |
                    vsHeightMeasured);
  InvalidateNode(node);
}

// ---- Counts and heights -----------------------------------------------------------

void TBaseLatticeTree::AdjustTotalCount(PLatticeNode node, int64_t value, bool relative) {
  if (!node) return;
  // An absolute value is turned into a difference, because the ancestors can only be corrected by
  // a difference. With a total of 5 and a value of 1, the node and its ancestors each lose 4.
  int64_t delta = relative ? value : value - static_cast<int64_t>(node->TotalCount);
  if (delta == 0) return;
  // The root is corrected too and then ends the loop; its Parent is the tree object and must not
  // be followed.
  for (PLatticeNode n = node;; n = n->Parent) {
    n->TotalCount = ClampU32(static_cast<int64_t>(n->TotalCount) + delta);
    if (IsTreeRoot(n)) break;
  }
}

void TBaseLatticeTree::AdjustTotalHeight(PLatticeNode node, int64_t value, bool relative) {
  if (!node) return;
  // The node's own total changes in any case, but the difference climbs only while the node is
  // visible and its parent expanded. If a child in a collapsed parent grows from 18 to 30, the
  // child's total rises by 12 and the parent's stays.
  int64_t delta = relative ? value : value - static_cast<int64_t>(node->TotalHeight);
  if (delta == 0) return;
  PLatticeNode n = node;
  n->TotalHeight = ClampU32(static_cast<int64_t>(n->TotalHeight) + delta);
  while (!IsTreeRoot(n) && (n->States & vsVisible) && (n->Parent->States & vsExpanded)) {
    n = n->Parent;
    n->TotalHeight = ClampU32(static_cast<int64_t>(n->TotalHeight) + delta);
  }
}

uint32_t TBaseLatticeTree::VisibleChildCount(PLatticeNode node) const {
  PLatticeNode n = node ? node : FRoot;
  // Counts the visible nodes below at any depth, without the node itself, going down through
  // expanded nodes only. With one child that is expanded over two leaves and one hidden child, the
  // result is 3. Whether the node itself is shown is not checked; callers combine this with
  // IsNodeFullyVisible.
  if (!(n->States & vsExpanded)) return 0;
  uint32_t count = 0;
  for (PLatticeNode c = n->FirstChild; c; c = c->NextSibling)
    if (c->States & vsVisible) count += 1 + VisibleChildCount(c);
  return count;
}

void TBaseLatticeTree::DetermineHiddenChildrenFlag(PLatticeNode node) {
  if (!node || IsRoot(node)) return;
  // A node without children must not carry the flag, since "all children hidden" would then be
  // true of an empty list.
  if (node->ChildCount == 0 || !node->FirstChild) {
    node->States &= ~vsAllChildrenHidden;
    return;
  }
  bool anyVisible = false;
  for (PLatticeNode c = node->FirstChild; c && !anyVisible; c = c->NextSibling) anyVisible = (c->States & vsVisible);
  if (anyVisible)
    node->States &= ~vsAllChildrenHidden;
  else
    node->States |= vsAllChildrenHidden;
}

// One pass over the existing nodes without initialising new ones. EndUpdate runs it once for a
// batch that asked for it through tsUpdateHiddenChildrenNeeded.
void TBaseLatticeTree::DetermineHiddenChildrenFlagAllNodes() {
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) DetermineHiddenChildrenFlag(n);
}

uint32_t TBaseLatticeTree::NodeHeight(PLatticeNode node) {
  if (!node || IsRoot(node)) return 0;
  // Measuring may change the stored height through SetNodeHeight, so the field is read after it.
  // Without a window handle the handler is given no canvas.
  if (FOptions->MiscOptions() & toVariableNodeHeight)
    MeasureItemHeight(HandleAllocated() ? &Canvas() : nullptr, node);
  return node->NodeHeight;
}

void TBaseLatticeTree::SetNodeHeight(PLatticeNode node, uint32_t value) {
  if (!node || IsRoot(node) || (FOptions->MiscOptions() & toReadOnly)) return;
  value = std::min<uint32_t>(value, 0xFFFF);
  if (value == node->NodeHeight) return;
  InterruptValidation();
  // Signed on purpose: going from 18 to 10 gives -8, which unsigned arithmetic would turn into a
  // huge value.
  int64_t diff = static_cast<int64_t>(value) - node->NodeHeight;
  node->NodeHeight = static_cast<uint16_t>(value);
  // Passed as a difference so that the share of the expanded children in TotalHeight is kept.
  AdjustTotalHeight(node, diff, true);
  // A node that is not shown moves no other row. Inside an update batch the cache is merely
  // marked, and EndUpdate does the refresh.
  if (FullyVisible(node)) {
    MarkCacheForValidation();
    if (FUpdateCount == 0) {
      InvalidateCache();
      InvalidateToBottom(node);
      UpdateScrollBars(true);
    }
  }
}

void TBaseLatticeTree::MeasureItemHeight(TCanvas* canvas, PLatticeNode node) {
  if (!node || IsRoot(node) || (node->States & vsHeightMeasured)) return;
  // Set before the handler runs, so a handler that asks for this node's height gets the present
  // value instead of entering the measurement again. ReinitNode and ResetNode clear the flag to
  // allow a new measurement.
  node->States |= vsHeightMeasured;
  int32_t height = node->NodeHeight;
  DoMeasureItem(canvas, node, height);
  if (height != node->NodeHeight) {
    // A measured height is not a structure change: it applies to read-only trees too.
    TLTMiscOptions misc = FOptions->FMiscOptions;
    FOptions->FMiscOptions &= ~toReadOnly;
    try {
      SetNodeHeight(node, static_cast<uint32_t>(std::max(0, height)));
    } catch (...) {
      // The read-only option has to come back on the failure path too, or the tree would stay
      // writable.
      FOptions->FMiscOptions = misc;
      throw;
    }
    FOptions->FMiscOptions = misc;
  }
}

// "Fully visible" concerns flags, not the scroll position: the node has vsVisible and its
// ancestors below the root are visible and expanded. The node's own expanded state plays no part.
// The root counts as visible.
bool TBaseLatticeTree::IsNodeFullyVisible(PLatticeNode node) const {
  if (!node) return false;
  if (IsRoot(node)) return true;
  if (!(node->States & vsVisible)) return false;
  for (PLatticeNode p = node->Parent; !IsRoot(p); p = p->Parent)
    if ((p->States & (vsExpanded | vsVisible)) != (vsExpanded | vsVisible)) return false;
  return true;
}

bool TBaseLatticeTree::FullyVisible(PLatticeNode node) const { return IsNodeFullyVisible(node); }

// Top-level nodes have level 0. The root test used here does not depend on this tree, so a node of
// another tree gets its proper level.
uint32_t TBaseLatticeTree::GetNodeLevel(PLatticeNode node) const {
  if (!node || IsTreeRoot(node)) return 0;
  uint32_t level = 0;
  for (PLatticeNode p = node->Parent; !IsTreeRoot(p); p = p->Parent) ++level;
  return level;
}

// True for an ancestor at any distance, the root included. A node is not its own parent.
bool TBaseLatticeTree::HasAsParent(PLatticeNode node, PLatticeNode potentialParent) const {
  if (!node || !potentialParent || node == potentialParent || IsTreeRoot(node)) return false;
  for (PLatticeNode p = node->Parent;; p = p->Parent) {
    if (p == potentialParent) return true;
    if (IsTreeRoot(p)) return false;
  }
}

int32_t TBaseLatticeTree::CompareNodePositions(PLatticeNode node1, PLatticeNode node2) const {
  if (node1 == node2 || !node1 || !node2) return 0;
  // The ancestor cases are settled first: a parent comes before its descendants. After that,
  // climbing to a common level cannot end with both pointers on the same node.
  if (HasAsParent(node1, node2)) return 1;
  if (HasAsParent(node2, node1)) return -1;
  uint32_t l1 = GetNodeLevel(node1), l2 = GetNodeLevel(node2);
  while (l1 > l2) {
    node1 = node1->Parent;
    --l1;
  }
  while (l2 > l1) {
    node2 = node2->Parent;
    --l2;
  }
  // Both nodes now have the same level and climb together until they are siblings, whose order
  // then decides for the original pair.
  while (node1->Parent != node2->Parent) {
    node1 = node1->Parent;
    node2 = node2->Parent;
  }
  // The sign is what counts: siblings 2 and 5 give -3. The comparison depends on Index following
  // the sibling order, which is why structure changes and SortChain renumber.
  return static_cast<int32_t>(static_cast<int64_t>(node1->Index) - static_cast<int64_t>(node2->Index));
}

uint32_t TBaseLatticeTree::AbsoluteIndexOfNewNode(PLatticeNode node) {
  // The nodes before it are all nodes but itself and those after it; the
  // nodes after it are the next siblings (with their subtrees) of it and of
  // its ancestors. A tree built in order has none, so this stays constant
  // however large the tree grows.
  // As the walk from the front does, the node before it on each level is
  // initialised (a tree built in order has all the earlier ones initialised
  // already by the additions before).
  for (PLatticeNode n = node; n && !IsRoot(n); n = n->Parent)
    if (n->PrevSibling) EnsureInitialized(n->PrevSibling);
  uint32_t following = 0;
  for (PLatticeNode n = node; n && !IsRoot(n); n = n->Parent)
    for (PLatticeNode s = n->NextSibling; s; s = s->NextSibling) {
      // Initialising a sibling can create children below it, so it has to happen before its
      // TotalCount is read.
      EnsureInitialized(s);
      following += s->TotalCount;
    }
  // The 1 taken off is the root, which counts itself. Take A with children A1 and the new A2,
  // followed by B with one child: the root total is 6, A2 counts 1 and B's subtree 2, so the
  // result is 6 - 1 - 1 - 2 = 2, after A and A1.
  return FRoot->TotalCount - 1 - node->TotalCount - following;
}

uint32_t TBaseLatticeTree::ComputeAbsoluteIndex(PLatticeNode node) {
  // Steps back through the previous siblings, adding whole subtrees, and up to the parent, adding
  // one for it. For A2 below A, with A1 before it, this gives 1 for A1 and 1 for A, so 2. Null and
  // the root give 0.
  uint32_t result = 0;
  PLatticeNode n = node;
  while (n && !IsRoot(n)) {
    // The nodes whose counts are read are initialised first; the node itself is not.
    if (n->PrevSibling) {
      n = n->PrevSibling;
      EnsureInitialized(n);
      result += n->TotalCount;
    } else {
      n = n->Parent;
      if (!IsRoot(n)) ++result;
    }
  }
  return result;
}

// ---- Structure ----------------------------------------------------------------------

PLatticeNode TBaseLatticeTree::AddChild(PLatticeNode parent, TObject* userObject, bool storeAbsoluteIndex) {
  if (FOptions->MiscOptions() & toReadOnly) return nullptr;
  CancelEditNode();
  PLatticeNode p = parent ? parent : FRoot;
  EnsureInitialized(p);
  {
    // With the count raised, SetChildCount neither sorts nor repaints, and its structure change
    // stays pending. That work is done once further down, when no outer batch is open.
    TPrivateUpdate inc(FUpdateCount);
    SetChildCount(p, p->ChildCount + 1);
  }
  p->States &= ~vsAllChildrenHidden;
  // SetChildCount appends, so the new node is the last child at this moment. It has to be fetched
  // before the sort below, which may move it elsewhere.
  PLatticeNode result = p->LastChild;
  bool dataTooSmall = false;
  if (userObject) {
    // By now a node has been made, so the data size has been asked for. The data area must be able
    // to hold a pointer; the error is raised at the end, after the tree is consistent again.
    if (FNodeDataSize < static_cast<int32_t>(sizeof(void*))) {
      dataTooSmall = true;
    } else {
      *static_cast<TObject**>(GetNodeData(result)) = userObject;
      result->UserObject = userObject;
      // Records that the data area holds the pointer as well, so ClearAndFreeObjects knows that it
      // has to clear that copy.
      result->States |= vsOwnsObject;
    }
  }
  if (FUpdateCount == 0) {
    InvalidateCache();
    // The change recorded under the raised count is sent now. Calling with the same node and
    // reason keeps the reason crChildAdded if nothing else was pending.
    if (HasState(tsStructureChangePending)) StructureChanged(IsRoot(p) ? nullptr : p, TChangeReason::crChildAdded);
    if ((FOptions->AutoOptions() & toAutoSort) && FHeader->SortColumn() >= NoColumn)
      Sort(p, FHeader->SortColumn(), FHeader->SortDirection(), true);
    InvalidateToBottom(p);
    UpdateScrollBars(true);
  }
  result->AddLevel = FUpdateCount;
  // Worked out after the sort, so it gives the final position at this time. Later changes do not
  // update the stored value.
  if (storeAbsoluteIndex) result->AbsoluteIndex = AbsoluteIndexOfNewNode(result);
  // The empty node stays added; the notifications above are not left pending.
  if (dataTooSmall) throw ELatticeTreeError(SCannotSetUserData, hcTFCannotSetUserData);
  return result;
}

void TBaseLatticeTree::SetChildCount(PLatticeNode node, uint32_t newCount) {
  if (FOptions->MiscOptions() & toReadOnly) return;
  PLatticeNode n = node ? node : FRoot;
  if (newCount == 0) {
    DeleteChildren(n, false);
    return;
  }
  if (newCount == n->ChildCount) return;
  InterruptValidation();
  // Shrinking removes from the end, so the kept children need no new index. DeleteNode lowers
  // ChildCount step by step, which ends the loop.
  if (newCount < n->ChildCount) {
    while (n->ChildCount > newCount && n->LastChild) DeleteNode(n->LastChild, true);
  } else {
    // New nodes are linked first and booked together, so adding 1000 children corrects the
    // ancestors once and not 1000 times.
    uint32_t added = 0;
    int64_t heights = 0;
    // Books the nodes linked so far, also when making a node fails.
    auto commit = [&] {
      if (added == 0) return;
      // A collapsed parent does not include its children's heights. New nodes are visible leaves,
      // so under a shown and expanded parent each one adds exactly 1 to FVisibleCount.
      if (n->States & vsExpanded) {
        AdjustTotalHeight(n, heights, true);
        if (IsNodeFullyVisible(n)) FVisibleCount += added;
      }
      AdjustTotalCount(n, added, true);
      n->ChildCount += added;
      n->States &= ~vsAllChildrenHidden;
      added = 0;
      heights = 0;
    };
    n->States |= vsHasChildren;
    uint32_t toAdd = newCount - n->ChildCount;
    try {
      for (uint32_t i = 0; i < toAdd; ++i) {
        PLatticeNode child = MakeNewNode();
        // ChildCount is raised only in commit, so the nodes linked in this run are added here:
        // with 3 children and 2 more to come, the new indexes are 3 and 4.
        child->Index = n->ChildCount + added;
        child->Parent = n;
        child->PrevSibling = n->LastChild;
        if (n->LastChild)
          n->LastChild->NextSibling = child;
        else
          n->FirstChild = child;
        n->LastChild = child;
        heights += child->NodeHeight;
        ++added;
      }
    } catch (...) {
      commit();
      throw;
    }
    commit();
    // Inside a batch the sort is left to EndUpdate, which sorts the whole tree.
    if (FUpdateCount == 0 && (FOptions->AutoOptions() & toAutoSort) && FHeader->SortColumn() >= NoColumn)
      Sort(n, FHeader->SortColumn(), FHeader->SortDirection(), true);
    MarkCacheForValidation();
  }
  if (FUpdateCount == 0) {
    InvalidateCache();
    UpdateScrollBars(true);
    RepaintTree();
  }
  StructureChanged(IsRoot(n) ? nullptr : n, TChangeReason::crChildAdded);
}

void TBaseLatticeTree::InternalConnectNode(PLatticeNode node, PLatticeNode destination, TLTNodeAttachMode mode,
                                           TBaseLatticeTree* targetTree) {
  // The receiving tree has to do the work itself, because its own root, visible count and totals
  // are the ones that change.
  if (targetTree && targetTree != this) {
    targetTree->InternalConnectNode(node, destination, mode, targetTree);
    return;
  }
  if (!node) return;
  if (!destination) destination = FRoot;
  // The root has no siblings, so "before" it becomes its first child and "after" it its last
  // child.
  if (IsTreeRoot(destination)) {
    if (mode == TLTNodeAttachMode::amInsertBefore) mode = TLTNodeAttachMode::amAddChildFirst;
    if (mode == TLTNodeAttachMode::amInsertAfter) mode = TLTNodeAttachMode::amAddChildLast;
  }
  PLatticeNode parent = nullptr;
  switch (mode) {
    case TLTNodeAttachMode::amNoWhere: break;
    case TLTNodeAttachMode::amInsertBefore: {
      node->PrevSibling = destination->PrevSibling;
      destination->PrevSibling = node;
      node->NextSibling = destination;
      node->Parent = destination->Parent;
      // The node takes over the index of its destination, and the destination and its followers
      // move up by one. Before the second of 0, 1, 2 the node gets 1, and the others become 2 and
      // 3.
      node->Index = destination->Index;
      if (node->PrevSibling)
        node->PrevSibling->NextSibling = node;
      else
        node->Parent->FirstChild = node;
      for (PLatticeNode r = destination; r; r = r->NextSibling) ++r->Index;
      parent = node->Parent;
      break;
    }
    case TLTNodeAttachMode::amInsertAfter: {
      node->NextSibling = destination->NextSibling;
      destination->NextSibling = node;
      node->PrevSibling = destination;
      node->Parent = destination->Parent;
      if (node->NextSibling)
        node->NextSibling->PrevSibling = node;
      else
        node->Parent->LastChild = node;
      // Starts with the destination's index because the loop below begins at the node itself and
      // raises it too. After index 1 of 0, 1, 2 the node ends up with 2 and the old last one with
      // 3.
      node->Index = destination->Index;
      for (PLatticeNode r = node; r; r = r->NextSibling) ++r->Index;
      parent = node->Parent;
      break;
    }
    case TLTNodeAttachMode::amAddChildFirst: {
      node->NextSibling = destination->FirstChild;
      if (destination->FirstChild)
        destination->FirstChild->PrevSibling = node;
      else
        destination->LastChild = node;
      destination->FirstChild = node;
      node->PrevSibling = nullptr;
      node->Parent = destination;
      // The whole sibling chain is numbered anew from 0, since each later child moves by one
      // place.
      uint32_t i = 0;
      for (PLatticeNode r = node; r; r = r->NextSibling) r->Index = i++;
      parent = destination;
      break;
    }
    case TLTNodeAttachMode::amAddChildLast: {
      node->PrevSibling = destination->LastChild;
      if (destination->LastChild) {
        destination->LastChild->NextSibling = node;
        node->Index = destination->LastChild->Index + 1;
      } else {
        destination->FirstChild = node;
        node->Index = 0;
      }
      destination->LastChild = node;
      node->NextSibling = nullptr;
      node->Parent = destination;
      parent = destination;
      break;
    }
  }
  // With amNoWhere the parent stays null, so nothing is linked or counted.
  if (parent) {
    ++parent->ChildCount;
    parent->States |= vsHasChildren;
    // The node arrives with its whole subtree, so its complete total is added to the parent and
    // the ancestors.
    AdjustTotalCount(parent, node->TotalCount, true);
    // Hidden nodes do not count in their parent's height.
    if ((parent->States & vsExpanded) && (node->States & vsVisible)) AdjustTotalHeight(parent, node->TotalHeight, true);
    // The subtree may arrive expanded, so its visible descendants count as well as the node
    // itself.
    if (IsNodeFullyVisible(node)) FVisibleCount += VisibleChildCount(node) + 1;
  }
  // A node may still carry such flags from its former place. A left-over vsDeleting would make
  // InternalDisconnectNode skip the unlinking the next time.
  node->States &= ~(vsChecking | vsCutOrCopy | vsDeleting | vsClearing);
  if (parent && !IsRoot(parent)) {
    // A visible child settles the question for the parent. A hidden one changes the flag only when
    // it is the single child, because next to others it does not alter whether those are hidden.
    if (node->States & vsVisible)
      parent->States &= ~vsAllChildrenHidden;
    else if (parent->ChildCount == 1)
      parent->States |= vsAllChildrenHidden;
  }
}

void TBaseLatticeTree::InternalDisconnectNode(PLatticeNode node, bool keepFocus, bool reindex) {
  if (!node || IsRoot(node)) return;
  bool wasChanging = HasState(tsFocusIsChanging);
  FStates |= tsFocusIsChanging;
  bool focusMoved = false;
  // Callers that only move the node pass keepFocus, so the focus travels with it. Otherwise focus
  // is given up before the node leaves the tree, while its links are still intact.
  if (node == FFocusedNode && !keepFocus) {
    DoFocusNode(nullptr, false);
    FFocusNodeChanged = true;
    FFocusColumnChanged = false;
    DoFocusChange(FFocusedNode, FFocusedColumn);
    focusMoved = true;
  }
  // The flag is taken back here only if this call set it and no focus change was reported.
  if (!focusMoved && !wasChanging) FStates &= ~tsFocusIsChanging;
  if (node == FRangeAnchor) ResetRangeAnchor();
  PLatticeNode parent = node->Parent;
  // DeleteChildren sets this flag after taking over the unlinking and the totals for the whole
  // group. For such a node just the focus and the range anchor needed care here.
  if (node->States & vsDeleting) return;
  node->States &= ~vsChecking;
  // These three values depend on the parent's flags and on the node's place in the tree, so they
  // are taken before the lines below clear vsExpanded and change the links.
  bool wasExpanded = (parent->States & vsExpanded) != 0;
  bool fullyVisible = IsNodeFullyVisible(node);
  uint32_t visible = fullyVisible ? VisibleChildCount(node) + 1 : 0;
  if (parent->ChildCount > 0) --parent->ChildCount;
  if (parent->ChildCount == 0) {
    // A parent that loses its last child cannot stay expanded, while the root keeps that flag,
    // because VisibleChildCount on the root depends on it.
    parent->States &= ~(vsHasChildren | vsAllChildrenHidden);
    if (!IsRoot(parent)) parent->States &= ~vsExpanded;
  }
  AdjustTotalCount(parent, -static_cast<int64_t>(node->TotalCount), true);
  if (wasExpanded && (node->States & vsVisible))
    AdjustTotalHeight(parent, -static_cast<int64_t>(node->TotalHeight), true);
  // Limited to the present count, so the unsigned value cannot fall below zero.
  FVisibleCount -= std::min(FVisibleCount, visible);
  if (node->PrevSibling)
    node->PrevSibling->NextSibling = node->NextSibling;
  else
    parent->FirstChild = node->NextSibling;
  if (node->NextSibling) {
    node->NextSibling->PrevSibling = node->PrevSibling;
    // Closes the gap: if node 2 leaves, 3 and 4 become 2 and 3. A caller that takes away a run of
    // siblings can leave this out. The removed node keeps its own Parent and sibling links.
    if (reindex) {
      uint32_t i = node->Index;
      for (PLatticeNode r = node->NextSibling; r; r = r->NextSibling) r->Index = i++;
    }
  } else {
    parent->LastChild = node->PrevSibling;
  }
  if (!IsRoot(parent) && !(parent->States & vsClearing)) DetermineHiddenChildrenFlag(parent);
}

// The order matters: report, leave the selection, delete the children, unlink, then free. The
// steps before the freeing still need the node's links, and handlers are still given an existing
// node.
void TBaseLatticeTree::DeleteNode(PLatticeNode node, bool reindex) {
  if (!node || IsRoot(node) || (FOptions->MiscOptions() & toReadOnly)) return;
  InterruptValidation();
  // Kept aside because the parent is still needed after the node has been passed to DoFreeNode.
  PLatticeNode parent = node->Parent;
  // When the parent is being cleared, DeleteChildren sends one report for the group and settles
  // the flags and the display, so this call leaves them out.
  bool parentClearing = (parent->States & vsClearing) != 0;
  if (!parentClearing) {
    if (IsRoot(parent)) {
      StructureChanged(nullptr, TChangeReason::crChildDeleted);
      // Only the last top-level node makes the tree empty.
      if (parent->ChildCount == 1) StructureChanged(nullptr, TChangeReason::crLastNodeDeleted);
    } else {
      StructureChanged(parent, TChangeReason::crChildDeleted);
    }
  }
  // Updating the scroll bars may shift the view. The comparison at the end then decides whether a
  // full repaint is needed.
  int32_t oldX = FOffsetX, oldY = FOffsetY;
  if (node->States & vsSelected) {
    // In a batch the entry is just marked and no selection change is reported here. The marked
    // entry may outlive the node until PackSelection drops it; up to then it is compared as an
    // address and not followed.
    if (FUpdateCount > 0) {
      InternalRemoveFromSelection(node);
    } else {
      // In synchronous mode Change calls its handler at once and starts no timer, so the report
      // comes while the node still exists. The mode is left again only if it was entered here.
      bool synch = HasState(tsSynchMode);
      if (!synch) DoStateChange(tsSynchMode);
      try {
        RemoveFromSelection(node);
      } catch (...) {
        if (!synch) DoStateChange(0, tsSynchMode);
        throw;
      }
      if (!synch) DoStateChange(0, tsSynchMode);
    }
    InvalidateToBottom(parent);
  }
  if (HasState(tsHint)) {
    platform::gui::Application()->CancelHint();
    DoStateChange(0, tsHint);
  }
  // Descendants go first, while their parent is still linked and the visible count can be worked
  // out correctly.
  DeleteChildren(node, false);
  InternalDisconnectNode(node, false, reindex);
  // This handler still finds UserObject set; the pointer is cleared right after it.
  DoBeforeFreeNode(node);
  node->UserObject = nullptr;  // dropped, not freed
  DoFreeNode(node);
  if (!parentClearing) {
    DetermineHiddenChildrenFlag(parent);
    MarkCacheForValidation();
    if (FUpdateCount == 0) {
      InvalidateCache();
      UpdateScrollBars(true);
      if (oldX != FOffsetX || oldY != FOffsetY) RepaintTree();
    }
  }
  DoNodeDeleted();
}

void TBaseLatticeTree::DeleteChildren(PLatticeNode node, bool resetHasChildren) {
  PLatticeNode n = node ? node : FRoot;
  if (n->ChildCount == 0 || (FOptions->MiscOptions() & toReadOnly)) return;
  int32_t oldX = FOffsetX, oldY = FOffsetY;
  {
    // The nested DeleteNode calls see an open batch: they mark selection entries instead of
    // erasing them and skip the cache and the scroll bars. This is done once below.
    TPrivateUpdate inc(FUpdateCount);
    InterruptValidation();
    // Has to be worked out before vsExpanded is cleared at the end. It says whether the children
    // are part of FVisibleCount.
    bool parentVisible = IsRoot(n) || (IsNodeFullyVisible(n) && (n->States & vsExpanded));
    n->States |= vsClearing;
    try {
      for (PLatticeNode child = n->LastChild; child;) {
        PLatticeNode prev = child->PrevSibling;
        // Takes off the child alone. Its visible descendants are taken off by the nested
        // DeleteChildren call that DeleteNode makes for it.
        if (parentVisible && (child->States & vsVisible) && FVisibleCount > 0) --FVisibleCount;
        // With this flag InternalDisconnectNode returns before it touches links and totals, so the
        // child is cut out of the chain here. Going from last to first, that means just moving
        // LastChild back.
        child->States |= vsDeleting;
        if (prev) prev->NextSibling = nullptr;
        n->LastChild = prev;  // the chain stays whole should a handler fail
        if (!prev) n->FirstChild = nullptr;
        DeleteNode(child, true);
        child = prev;
      }
    } catch (...) {
      n->States &= ~vsClearing;
      // ChildCount is not lowered while the loop runs, so after a failure the children still
      // linked are counted afresh.
      uint32_t count = 0;
      for (PLatticeNode c = n->FirstChild; c; c = c->NextSibling) ++count;
      n->ChildCount = count;
      throw;
    }
    n->States &= ~vsClearing;
    // Keeping the flag leaves the node marked as having children, so InitChildren can be asked to
    // create them again. Clear passes true and drops it.
    if (resetHasChildren) n->States &= ~vsHasChildren;
    if (!IsRoot(n)) n->States &= ~vsExpanded;
    n->ChildCount = 0;
    // The totals are set directly where nothing has to climb: the root has no ancestors, and for a
    // node being deleted itself the enclosing call resets the totals above.
    if (IsRoot(n) || (n->States & vsDeleting)) {
      n->TotalHeight = n->NodeHeight;
      n->TotalCount = 1;
    } else {
      // Here the ancestors must learn of the loss: a node whose total falls from 4 to 1 takes 3
      // from each of them. If the node was collapsed, its height difference is 0.
      AdjustTotalHeight(n, n->NodeHeight, false);
      AdjustTotalCount(n, 1, false);
    }
    n->FirstChild = n->LastChild = nullptr;
  }
  MarkCacheForValidation();
  if (FUpdateCount == 0) {
    // Drops the marked entries of the deleted nodes. Inside a batch EndUpdate does this.
    PackSelection();
    InvalidateCache();
    UpdateScrollBars(true);
    if (oldX == FOffsetX && oldY == FOffsetY)
      InvalidateToBottom(n);
    else
      RepaintTree();
  }
  // A node removed together with its parent's other children reports nothing itself.
  if (!(n->States & vsDeleting)) {
    StructureChanged(IsRoot(n) ? nullptr : n, TChangeReason::crChildDeleted);
    if (FRoot->ChildCount == 0) StructureChanged(IsRoot(n) ? nullptr : n, TChangeReason::crLastNodeDeleted);
  }
}

void TBaseLatticeTree::Clear() {
  // A read-only tree refuses to be cleared, except during its destruction, when the nodes must go
  // in any case.
  if ((FOptions->MiscOptions() & toReadOnly) && !HasState(tsDestroyPending)) return;
  // While this state is set, DeleteNodeWithQuery starts with a refusal as its default answer.
  DoStateChange(tsClearing);
  BeginUpdate();
  try {
    InterruptValidation();
    CancelEditNode();
    if (HasState(tsCutPending | tsCopyPending)) {
      // The clipboard holds nodes that go now: it is emptied when the data is this tree's.
      platform::gui::PDataObject data;
      if (platform::gui::OleGetClipboard(data) == platform::S_OK)
        if (auto* own = dynamic_cast<TLTDataObject*>(data.get()); own && own->Owner() == this) {
          // Gives up the local reference before the clipboard is emptied, so this variable does
          // not keep the data object alive.
          data.reset();
          DoStateChange(tsClipboardFlushing);
          platform::gui::OleSetClipboard(nullptr);
          DoStateChange(0, tsClipboardFlushing);
        }
      CancelCutOrCopy();
      DoStateChange(0, tsCutPending | tsCopyPending);
    }
    // Selection and focus are emptied before the nodes go. Otherwise DeleteNode would handle
    // selected nodes one by one, and InternalDisconnectNode would report a focus change halfway
    // through.
    ClearSelection();
    FFocusedNode = nullptr;
    FFocusedColumn = NoColumn;
    FHotNode = nullptr;
    DeleteChildren(FRoot, true);
    FVisibleCount = 0;
    FOffsetX = FOffsetY = 0;
  } catch (...) {
    EndUpdate();
    DoStateChange(0, tsClearing);
    throw;
  }
  EndUpdate();
  DoStateChange(0, tsClearing);
}

void TBaseLatticeTree::ClearAndFreeObjects(bool freeObjects) {
  if (freeObjects) {
    // The objects have to be freed here, because DeleteNode drops UserObject without freeing it.
    for (PLatticeNode n = GetFirst(); n; n = GetNext(n)) {
      TObject* user = n->UserObject;
      TObject* extra = n->ExtraObject;
      // The pointers are cleared before the delete, so code run by a destructor cannot reach a
      // dying object through the node.
      n->UserObject = nullptr;
      n->ExtraObject = nullptr;
      if ((n->States & vsOwnsObject) && FNodeDataSize >= static_cast<int32_t>(sizeof(void*)))
        *static_cast<TObject**>(GetNodeData(n)) = nullptr;
      delete user;
      // One object may stand in both fields and must then be deleted just once.
      if (extra != user) delete extra;
    }
  }
  Clear();
}

bool TBaseLatticeTree::DeleteNodeWithQuery(PLatticeNode node, bool reindex) {
  // The handler starts with "yes" unless the tree is being cleared, and can change the answer.
  // During destruction it is not asked and the node goes.
  bool allow = !HasState(tsClearing);
  if (!HasState(tsDestroyPending))
    DoDeletingNode(node, reindex, allow);
  else
    allow = true;
  if (allow) DeleteNode(node, reindex);
  return allow;
}

void TBaseLatticeTree::MoveTo(PLatticeNode source, PLatticeNode target, TLTNodeAttachMode mode, bool childrenOnly) {
  using M = TLTNodeAttachMode;
  if (mode == M::amNoWhere || !source || IsRoot(source) || (FOptions->MiscOptions() & toReadOnly)) return;
  bool insertMode = mode == M::amInsertBefore || mode == M::amInsertAfter;
  // Moving a node onto itself makes sense in one case: its children are placed before or after it
  // as siblings.
  if (source == target && !(childrenOnly && insertMode)) return;
  if (TreeFromNode(source) != this) throw ELatticeTreeError("The node to move does not belong to this tree.", 0);
  TBaseLatticeTree* targetTree = this;
  // Without a target the node goes to the top of this tree, as the first child of the root.
  if (!target) {
    target = FRoot;
    mode = M::amAddChildFirst;
  } else {
    targetTree = TreeFromNode(target);
  }
  if (IsTreeRoot(target)) {
    if (mode == M::amInsertBefore) mode = M::amAddChildFirst;
    if (mode == M::amInsertAfter) mode = M::amAddChildLast;
  }
  // The handler sees null in place of a root and can refuse the move. No link has been changed at
  // this point.
  bool allowed = DoNodeMoving(source, IsTreeRoot(target) ? nullptr : target);
  if (targetTree == this) {
    // Hanging a node below its own descendant would cut the subtree off from the root and close it
    // into a ring.
    if (allowed && HasAsParent(target, source)) throw ELatticeTreeError(SWrongMoveError, hcTFWrongMoveError);
    if (allowed) {
      InterruptValidation();
      if (childrenOnly) {
        // The children keep their order whatever the mode: the ones placed
        // in front of the target go last to first, the others first to last.
        bool backwards = mode == M::amInsertAfter || mode == M::amAddChildFirst;
        // Example for the order: to place 1, 2, 3 after T, 3 goes first (T 3), then 2 (T 2 3),
        // then 1 (T 1 2 3). Going forwards would leave them reversed.
        for (PLatticeNode c = backwards ? source->LastChild : source->FirstChild; c;) {
          // Read before the child is linked to its new place, which overwrites both sibling links.
          PLatticeNode next = backwards ? c->PrevSibling : c->NextSibling;
          // Focus stays with the child. Renumbering the rest is left out because the remaining
          // siblings leave as well.
          InternalDisconnectNode(c, true, false);
          InternalConnectNode(c, target, mode, this);
          DoNodeMoved(c);
          c = next;
        }
      } else {
        InternalDisconnectNode(source, true, true);
        InternalConnectNode(source, target, mode, this);
        DoNodeMoved(source);
      }
    }
  } else if (allowed) {
    MoveToOtherTree(source, targetTree, target, mode, childrenOnly);
  }
  MarkCacheForValidation();
  if (FUpdateCount == 0 && allowed) {
    InvalidateCache();
    UpdateScrollBars(true);
    RepaintTree();
    if (targetTree != this) targetTree->RepaintTree();
    LayoutScrollingPanel();
  }
  // A source moved whole into another tree is gone: the root is reported.
  StructureChanged(targetTree != this && allowed && !childrenOnly ? nullptr : source, TChangeReason::crNodeMoved);
}

// ---- Expanding and collapsing ------------------------------------------------------

void TBaseLatticeTree::ToggleExpanded(PLatticeNode node) {
  // A node on its way out must not be toggled, since its chain is already being taken apart.
  if (!node || IsRoot(node) || (node->States & vsDeleting)) return;
  bool toggled = false;
  bool animated = (FOptions->AnimationOptions() & toAnimatedToggle) && FUpdateCount == 0 && HandleAllocated();
  if (node->States & vsExpanded) {
    // The handler can refuse to collapse; the node then stays exactly as it was.
    if (DoCollapsing(node)) {
      if (animated && !HasState(tsCollapsing)) {
        TRect row = GetDisplayRect(node, NoColumn, false);
        if (!row.IsEmpty() && row.Bottom < ClientHeight()) {
          platform::gui::Application()->CancelHint();
          Update();
          int64_t below = static_cast<int64_t>(node->TotalHeight) - node->NodeHeight;
          // Limited by the room under the row: with 180 pixels of children, a client height of 100
          // and a row ending at 40, the limit is 61, so 61 steps are made.
          int64_t steps = std::min<int64_t>(below, ClientHeight() - row.Bottom + 1);
          if (steps > 0) AnimateToggle(TRect(0, row.Bottom, ClientWidth(), ClientHeight()), false, steps);
        }
      }
      InterruptValidation();
      bool fullyVisible = IsNodeFullyVisible(node);
      // Counted before vsExpanded is cleared, because VisibleChildCount gives 0 for a collapsed
      // node.
      uint32_t visible = fullyVisible ? VisibleChildCount(node) : 0;
      // A collapsed node is as high as its own row, and the difference is taken from the ancestors
      // that include it.
      AdjustTotalHeight(node, node->NodeHeight, false);
      FVisibleCount -= std::min(FVisibleCount, visible);
      node->States &= ~vsExpanded;
      toggled = true;
      DoCollapsed(node);
      if ((FOptions->AutoOptions() & toAutoFreeOnCollapse) && node->ChildCount > 0) {
        DeleteChildren(node, false);
        // The children are gone but can be created again: InitChildren turns away nodes without
        // this flag.
        node->States |= vsHasChildren;
      }
    }
  } else if (DoExpanding(node)) {
    EnsureInitialized(node);
    EnsureChildren(node);
    // Tested once more because initialising the node above may already have expanded it, when its
    // init handler asked for that. Toggling it further would book the heights twice.
    if (node->ChildCount > 0 && !(node->States & vsExpanded)) {
      InterruptValidation();
      // The sum of the visible children's totals. A collapsed child brings just its own row: rows
      // of 18 and 18 and a hidden one of 18 give 36.
      int64_t heights = 0;
      for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling)
        if (c->States & vsVisible) heights += c->TotalHeight;
      // Animation needs a row below that can be pushed down. FullExpand sets tsExpanding and so
      // suppresses it for its many toggles.
      if (animated && !HasState(tsExpanding | tsPainting) && GetNextVisibleNoInit(node)) {
        TRect row = GetDisplayRect(node, NoColumn, false);
        if (!row.IsEmpty() && row.Top >= 0 && row.Top < ClientHeight()) {
          platform::gui::Application()->CancelHint();
          Update();
          if (row.Bottom < ClientHeight()) {
            int64_t steps = std::min<int64_t>(ClientHeight() - row.Bottom + 1, heights);
            if (steps > 0) AnimateToggle(TRect(0, row.Bottom, ClientWidth(), ClientHeight()), true, steps);
          }
        }
      }
      // Must be set before the counting below, since VisibleChildCount reads it and would give 0
      // otherwise.
      node->States |= vsExpanded;
      AdjustTotalHeight(node, heights, true);
      if (IsNodeFullyVisible(node)) FVisibleCount += VisibleChildCount(node);
      toggled = true;
      DoExpanded(node);
    }
  }
  if (toggled) {
    MarkCacheForValidation();
    if (FUpdateCount == 0) {
      InvalidateCache();
      UpdateScrollBars(true);
      if ((FOptions->AutoOptions() & toAutoScrollOnExpand) && (node->States & vsExpanded) && HandleAllocated()) {
        // If the subtree is higher than the window, the view is shifted by the row's top so that
        // the node itself comes to the upper edge. Otherwise bringing the last visible child into
        // view is enough.
        if (ClientHeight() < static_cast<int32_t>(node->TotalHeight)) {
          TRect row = GetDisplayRect(node, NoColumn, false);
          if (!row.IsEmpty() || row.Height() > 0) DoSetOffsetXY({FOffsetX, FOffsetY - row.Top}, suoAll);
        } else if (PLatticeNode last = GetLastVisibleChildNoInit(node)) {
          ScrollIntoView(last, (FOptions->SelectionOptions() & toCenterScrollIntoView) != 0, false);
        }
      }
      InvalidateToBottom(node);
    }
  }
}

void TBaseLatticeTree::SetExpanded(PLatticeNode node, bool value) {
  // Toggles only on a real difference. The expanding or collapsing handler may still refuse, so
  // callers that depend on the state have to read it afterwards.
  if (node && !IsRoot(node) && Expanded(node) != value) ToggleExpanded(node);
}

void TBaseLatticeTree::FullCollapse(PLatticeNode node) {
  // The root counts itself, so a total below 2 means that the tree has no nodes.
  if (FRoot->TotalCount < 2) return;
  if (node == FRoot) node = nullptr;
  DoStateChange(tsCollapsing);
  BeginUpdate();
  try {
    // Runs backwards, so nodes below are collapsed before those above. This also lets
    // toAutoFreeOnCollapse delete children during the walk, because those have already been
    // passed.
    for (PLatticeNode run = GetLastVisibleNoInit(node); run && run != node; run = GetPreviousNoInit(run))
      if ((run->States & (vsExpanded | vsHasChildren)) == (vsExpanded | vsHasChildren)) ToggleExpanded(run);
    // The loop stops before the start node, which is collapsed last, after its descendants.
    if (node && (node->States & (vsExpanded | vsHasChildren)) == (vsExpanded | vsHasChildren)) ToggleExpanded(node);
  } catch (...) {
    EndUpdate();
    DoStateChange(0, tsCollapsing);
    throw;
  }
  EndUpdate();
  DoStateChange(0, tsCollapsing);
}

void TBaseLatticeTree::FullExpand(PLatticeNode node) {
  if (FRoot->TotalCount < 2) return;
  if (node == FRoot) node = nullptr;
  // The first node behind the subtree ends the walk; null means running to the end of the tree. It
  // is found by links alone and initialises nothing.
  PLatticeNode stop = node ? NextAfterSubtree(node) : nullptr;
  DoStateChange(tsExpanding);
  BeginUpdate();
  try {
    PLatticeNode run = node ? node : GetFirst();
    EnsureInitialized(run);
    while (run && run != stop) {
      // Leaves have nothing to expand.
      if (!(run->States & vsExpanded) && (run->States & vsHasChildren)) ToggleExpanded(run);
      // Read after the toggle, so children created by the expansion are visited and expanded too.
      run = GetNext(run);
    }
  } catch (...) {
    EndUpdate();
    DoStateChange(0, tsExpanding);
    throw;
  }
  EndUpdate();
  DoStateChange(0, tsExpanding);
}

// ---- Sorting ----------------------------------------------------------------------------

std::string DigitSortFilter(const std::string& text, int32_t width) {
  // Everything except NUL, digits, letters, the grave accent and 127..255 separates words.
  static const uikit::TCharSet separators = [] {
    // Starts with the full set and takes out the word characters. The set is built once, on the
    // first call.
    uikit::TCharSet s;
    s.set();
    s.reset(0);
    for (int c = '0'; c <= '9'; ++c) s.reset(c);
    for (int c = 'A'; c <= 'Z'; ++c) s.reset(c);
    for (int c = 'a'; c <= 'z'; ++c) s.reset(c);
    s.reset('`');
    for (int c = 127; c <= 255; ++c) s.reset(c);
    return s;
  }();
  const uikit::TStringManager& sm = uikit::StringManager();
  std::string first = sm.FirstWord(text, separators);
  std::string last = sm.LastWord(text, separators);
  // Texts that do not end in a number are compared as they are.
  if (!sm.IsAllDigits(last)) return text;
  // Zeros in front make text order equal number order: with width 4, "Item 7" becomes "Item 0007"
  // and so sorts before "Item 0010".
  std::string padded = sm.PadLeft(last, width, '0');
  // If the first word is a number too, the padded last word alone is the key; "3 of 12" with width
  // 4 gives "0012".
  if (sm.IsAllDigits(first)) return padded;
  std::string result = text;
  // The position counts from 1, hence the minus one on erasing. The padded number goes to the end,
  // even if a separator followed it: "(Item 7)" becomes "(Item )0007".
  int32_t pos = sm.LastPos(last, result);
  if (pos > 0) result.erase(static_cast<size_t>(pos - 1), last.size());
  return result + padded;
}

std::u16string TBaseLatticeTree::CellTextForSort(PLatticeNode node, TColumnIndex column, bool& isStringTree) {
  std::u16string text;
  isStringTree = GetCellText(node, column, text);
  return text;
}

int32_t TBaseLatticeTree::DoCompare(PLatticeNode node1, PLatticeNode node2, TColumnIndex column) {
  // An invalid column leaves 0, which counts as equal, so SortChain keeps the present order.
  int32_t result = 0;
  TLatticeTreeColumns& columns = FHeader->Columns();
  bool validColumn = column >= 0 && column < columns.Count();
  bool autoSorting = (FOptions->AutoOptions() & toAutoSorting) != 0;
  bool columnAutoSorts = validColumn && (columns.Items(column)->Options() & coAutoSortingAllowed);
  if (validColumn && autoSorting && columnAutoSorts) {
    // The sorting handler gets this member by reference. If it clears it, the result it set is
    // returned and the text compare is skipped; as long as it stays false, further compares on
    // this path give 0.
    if (FSortingAllowed) {
      bool isStringTree = false;
      std::u16string text1 = CellTextForSort(node1, column, isStringTree);
      std::u16string text2;
      if (isStringTree) {
        text2 = CellTextForSort(node2, column, isStringTree);
        DoSortingNodes(node1, node2, column, result, text1, text2, FSortingAllowed);
      }
      if (FSortingAllowed) {
        std::string a = platform::Utf16ToCp1252(text1), b = platform::Utf16ToCp1252(text2);
        if ((FOptions->AutoOptions() & toAutoDigitSortFilter) &&
            (columns.Items(column)->Options() & coAutoDigitSortFilter)) {
          int32_t width = columns.Items(column)->SortingDigitCount();
          a = DigitSortFilter(a, width);
          b = DigitSortFilter(b, width);
        }
        result = platform::CompareText(a, b);
      }
    }
  }
  // The other path: without automatic sorting for the tree or for this column, the compare event
  // decides.
  if (validColumn && (!autoSorting || !columnAutoSorts)) result = DoCompareNodesEvent(node1, node2, column);
  return result;
}

PLatticeNode TBaseLatticeTree::SortChain(PLatticeNode first, uint32_t count, TColumnIndex column,
                                         TSortDirection direction) {
  // Merge sort of the sibling chain, first half count div 2, second half the
  // rest; equal nodes keep their order. The chain is only relinked at the end,
  // so a failing compare leaves it as it was.
  std::vector<PLatticeNode> items;
  items.reserve(count);
  // Collects the chain into an array so that halves can be addressed by position. The links stay
  // untouched until the sort has ended.
  for (PLatticeNode n = first; n && items.size() < count; n = n->NextSibling) items.push_back(n);
  std::vector<PLatticeNode> buffer(items.size());
  bool ascending = direction == TSortDirection::sdAscending;
  // Sorts n entries from lo on. Five entries split into 2 and 3, and the 3 into 1 and 2; ranges of
  // less than two are already in order.
  std::function<void(size_t, size_t)> sortRange = [&](size_t lo, size_t n) {
    if (n < 2) return;
    size_t half = n / 2;
    sortRange(lo, half);
    sortRange(lo + half, n - half);
    size_t i = lo, j = lo + half, end = lo + n, k = lo;
    while (i < lo + half && j < end) {
      int32_t c = DoCompare(items[i], items[j], column);
      // The second half goes first only on a strict difference. On 0 the first half wins in either
      // direction, which keeps equal nodes in their order.
      bool takeSecond = ascending ? c > 0 : c < 0;
      buffer[k++] = takeSecond ? items[j++] : items[i++];
    }
    while (i < lo + half) buffer[k++] = items[i++];
    while (j < end) buffer[k++] = items[j++];
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(lo), buffer.begin() + static_cast<std::ptrdiff_t>(end),
              items.begin() + static_cast<std::ptrdiff_t>(lo));
  };
  sortRange(0, items.size());
  // Index is renewed with the links, since CompareNodePositions orders siblings by it. LastChild
  // is left to the caller, who gets the new first node.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->PrevSibling = i == 0 ? nullptr : items[i - 1];
    items[i]->NextSibling = i + 1 == items.size() ? nullptr : items[i + 1];
    items[i]->Index = static_cast<uint32_t>(i);
  }
  return items.empty() ? nullptr : items.front();
}

void TBaseLatticeTree::Sort(PLatticeNode node, TColumnIndex column, TSortDirection direction, bool doInit) {
  InterruptValidation();
  if (HasState(tsEditPending)) {
    StopTimer(EditTimer);
    DoStateChange(0, tsEditPending);
  }
  // A running edit that refuses to end blocks the sort, because the edited node might change its
  // place.
  if (HasState(tsEditing) && !EndEditNode()) return;
  PLatticeNode n = node ? node : FRoot;
  if (!(n->States & vsHasChildren)) return;
  if (doInit) {
    // For the root this call has no effect; its children exist only when set through the child
    // count.
    if (n->ChildCount == 0) InitChildren(n);
    // Nodes are initialised before the sort, so this does not first happen in the middle of
    // comparing.
    for (PLatticeNode c = n->FirstChild; c; c = c->NextSibling) EnsureInitialized(c);
  }
  if (n->ChildCount > 1) {
    // Assigned only when SortChain returns, so a failing compare leaves FirstChild and LastChild
    // as they were.
    n->FirstChild = SortChain(n->FirstChild, n->ChildCount, column, direction);
    PLatticeNode last = n->FirstChild;
    while (last && last->NextSibling) last = last->NextSibling;
    n->LastChild = last;
    MarkCacheForValidation();
  }
  if (FUpdateCount == 0) {
    InvalidateCache();
    RepaintTree();
  }
}

void TBaseLatticeTree::SortTreeLevel(PLatticeNode node, TColumnIndex column, TSortDirection direction,
                                     bool doInit) {
  Sort(node, column, direction, doInit);
  // The node must not be null here, although Sort itself accepts null; SortTree therefore starts
  // with the root.
  for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling) {
    if (doInit) EnsureInitialized(c);
    // Without doInit, uninitialised nodes are passed over and their children keep their order.
    if (c->States & vsInitialized) SortTreeLevel(c, column, direction, doInit);
  }
}

void TBaseLatticeTree::SortTree(TColumnIndex column, TSortDirection direction, bool doInit) {
  {
    // Holds back the repaint that Sort would otherwise do for each level.
    TPrivateUpdate inc(FUpdateCount);
    try {
      if (column >= NoColumn) SortTreeLevel(FRoot, column, direction, doInit);
    } catch (...) {
      // A count of 1 means that just this scope holds it. It is lowered for the refresh, so that
      // this runs as outside a batch, and raised again so that the guard's own decrement still
      // balances.
      if (FUpdateCount == 1) {
        --FUpdateCount;
        InvalidateCache();
        RepaintTree();
        ++FUpdateCount;
      }
      throw;
    }
    MarkCacheForValidation();
  }
  if (FUpdateCount == 0) {
    InvalidateCache();
    RepaintTree();
  }
}

// ---- Selection --------------------------------------------------------------------------

bool TBaseLatticeTree::FindNodeInSelection(PLatticeNode node, int32_t& index, int32_t lowBound,
                                           int32_t highBound) const {
  // Negative bounds stand for the whole array. In an empty array the loop does not run, and the
  // result is index 0 and false.
  int32_t lo = lowBound < 0 ? 0 : lowBound;
  int32_t hi = highBound < 0 ? static_cast<int32_t>(FSelectionUsed) - 1 : highBound;
  bool found = false;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    PLatticeNode e = FSelection[static_cast<size_t>(mid)];
    if (AddressLess(e, node)) {
      lo = mid + 1;
    } else {
      // The search goes on to the left after a hit, so index ends at the first entry not less than
      // the node. Among 0x10, 0x20, 0x30, searching 0x20 gives 1 and true, and 0x28 gives 2 and
      // false. A marked entry differs from its node and is not found.
      hi = mid - 1;
      if (e == node) found = true;
    }
  }
  index = lo;
  return found;
}

// Returns whether anything new was entered. It fires no change event; AddToSelection does that.
bool TBaseLatticeTree::InternalAddToSelection(const TNodeArray& newItems, bool forceInsert) {
  TNodeArray items;
  items.reserve(newItems.size());
  for (PLatticeNode n : newItems)
    if (n && !IsRoot(n)) items.push_back(n);
  if (items.empty()) return false;
  TLTSelectionOptions sel = FOptions->SelectionOptions();
  if (!forceInsert) {
    // After a reset the level is -1, and the first node of the list then sets the level that the
    // others must have.
    if ((sel & toLevelSelectConstraint) && FLastSelectionLevel < 0)
      FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(items[0]));
    if ((sel & toSiblingSelectConstraint) && !FRangeAnchor) FRangeAnchor = items[0];
    TNodeArray accepted;
    for (PLatticeNode n : items) {
      // Besides the two constraints, nodes already selected are refused. As the flag is set within
      // the loop, a node listed twice is refused the second time.
      bool refuse = (n->States & (vsSelected | vsDisabled)) ||
                    ((sel & toLevelSelectConstraint) &&
                     static_cast<int32_t>(GetNodeLevel(n)) != FLastSelectionLevel) ||
                    ((sel & toSiblingSelectConstraint) && FRangeAnchor && n->Parent != FRangeAnchor->Parent);
      if (refuse) continue;
      n->States |= vsSelected;
      accepted.push_back(n);
    }
    items.swap(accepted);
  } else {
    // A forced insert ignores the constraints and the disabled flag. Repeats are removed below,
    // after sorting.
    for (PLatticeNode n : items) n->States |= vsSelected;
  }
  std::sort(items.begin(), items.end(), AddressLess);
  items.erase(std::unique(items.begin(), items.end()), items.end());
  // A node already in the array (forced inserts) is not added twice.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [this](PLatticeNode n) {
                               int32_t i;
                               return FindNodeInSelection(n, i);
                             }),
              items.end());
  if (items.empty()) return false;
  TNodeArray merged;
  merged.reserve(FSelectionUsed + items.size());
  // Merging two sorted lists keeps FSelection sorted in one pass. Marked entries are carried along
  // and their number stays valid.
  std::merge(FSelection.begin(), FSelection.begin() + FSelectionUsed, items.begin(), items.end(),
             std::back_inserter(merged), AddressLess);
  FSelection.swap(merged);
  FSelectionUsed = static_cast<uint32_t>(FSelection.size());
  return true;
}

void TBaseLatticeTree::AddToSelection(PLatticeNode node) {
  if (InternalAddToSelection(TNodeArray{node}, false)) Change(node);
}

void TBaseLatticeTree::AddToSelection(const TNodeArray& items, bool forceInsert) {
  // With several nodes the report names none. What counts is the list passed in, not how many of
  // it were accepted.
  if (InternalAddToSelection(items, forceInsert)) Change(items.size() == 1 ? items[0] : nullptr);
}

void TBaseLatticeTree::InternalRemoveFromSelection(PLatticeNode node) {
  int32_t index;
  if (!node || !FindNodeInSelection(node, index)) return;
  node->States &= ~vsSelected;
  // The slot is marked instead of erased, so many removals do not move the array each time.
  // PackSelection must follow before the entries are used as nodes again.
  FSelection[static_cast<size_t>(index)] = Marked(node);
  ++FSelectionMarked;
}

void TBaseLatticeTree::PackSelection() {
  if (FSelectionMarked == 0) return;
  // Removes the marked entries in one pass and keeps the rest in order, so the binary search stays
  // valid.
  auto end = std::remove_if(FSelection.begin(), FSelection.begin() + FSelectionUsed, IsMarked);
  FSelectionUsed = static_cast<uint32_t>(end - FSelection.begin());
  FSelection.resize(FSelectionUsed);
  FSelectionMarked = 0;
}

void TBaseLatticeTree::RemoveFromSelection(PLatticeNode node) {
  if (!node || !(node->States & vsSelected)) return;
  // Cleared even if the array has no entry for the node, so flag and array agree afterwards.
  node->States &= ~vsSelected;
  int32_t index;
  if (FindNodeInSelection(node, index)) {
    FSelection.erase(FSelection.begin() + index);
    --FSelectionUsed;
  }
  if (SelectedCount() == 0) ResetRangeAnchor();
  Change(node);
}

void TBaseLatticeTree::InternalClearSelection() {
  // Has to come first: the loop below follows the entries, and a marked one is no valid address
  // and may belong to a freed node.
  PackSelection();
  for (uint32_t i = FSelectionUsed; i > 0; --i) FSelection[i - 1]->States &= ~vsSelected;
  FSelectionUsed = 0;
  FSelectionMarked = 0;
  ResetRangeAnchor();
  // Swapping with an empty array also releases the memory, which clear() need not do.
  TNodeArray().swap(FSelection);
}

void TBaseLatticeTree::ClearSelection() {
  if (SelectedCount() == 0 || HasState(tsDestroyPending)) return;
  if (FUpdateCount == 0 && HandleAllocated() && FVisibleCount > 0) RepaintTree();
  InternalClearSelection();
  Change(nullptr);
}

void TBaseLatticeTree::ResetRangeAnchor() {
  // The focused node becomes the new anchor, or none if there is no focus. The level of -1 lets
  // the next selection set a new one.
  FRangeAnchor = FFocusedNode;
  FLastSelectionLevel = -1;
}

void TBaseLatticeTree::AddToSelectionRange(PLatticeNode startNode, PLatticeNode endNode, bool addOnly) {
  if (!endNode || IsRoot(endNode)) return;
  if (!startNode || IsRoot(startNode)) {
    // A missing start means the beginning of the tree. A start that is not shown is replaced by
    // the visible node before it.
    startNode = FRoot->FirstChild;
  } else if (!IsNodeFullyVisible(startNode)) {
    startNode = GetPreviousVisible(startNode);
    if (!startNode) startNode = FRoot->FirstChild;
  }
  if (!startNode) return;
  // The walk goes forwards only, so the ends are swapped if they were given the other way round.
  if (CompareNodePositions(startNode, endNode) > 0) std::swap(startNode, endNode);
  // Remembered because clearing the selection resets the anchor to the focused node. It is put
  // back at the end if it is still selected.
  PLatticeNode anchor = FRangeAnchor;
  if (!addOnly) InternalClearSelection();
  FTempNodeCache.clear();
  // The position test ends the walk even when the end node is not shown, since GetNextVisible
  // would then skip it.
  for (PLatticeNode n = startNode; n && CompareNodePositions(n, endNode) <= 0; n = GetNextVisible(n)) {
    FTempNodeCache.push_back(n);
    if (n == endNode) break;
  }
  TNodeArray list;
  // The cache is emptied into a local list before the change event, so code run by that event can
  // use the cache again.
  list.swap(FTempNodeCache);
  AddToSelection(list, false);
  if (anchor && Selected(anchor)) FRangeAnchor = anchor;
}

void TBaseLatticeTree::ToggleSelectionRange(PLatticeNode startNode, PLatticeNode endNode) {
  if (!endNode || IsRoot(endNode)) return;
  if (!startNode || IsRoot(startNode)) {
    startNode = FRoot->FirstChild;
  } else if (!IsNodeFullyVisible(startNode)) {
    startNode = GetPreviousVisible(startNode);
    if (!startNode) startNode = FRoot->FirstChild;
  }
  // A range of one node has nothing between its ends, so it is left alone.
  if (!startNode || startNode == endNode) return;
  if (CompareNodePositions(startNode, endNode) > 0) std::swap(startNode, endNode);
  FTempNodeCache.clear();
  // Selected nodes are marked as removed at once, while the others are collected and added
  // together at the end.
  auto toggle = [this](PLatticeNode n) {
    if (n->States & vsSelected)
      InternalRemoveFromSelection(n);
    else
      FTempNodeCache.push_back(n);
  };
  PLatticeNode anchor = FRangeAnchor;
  // An end is toggled only if it lies beyond the anchor. For rows 2 to 6 with the anchor on 2, row
  // 2 stays and rows 3 to 6 change. Without an anchor both ends stay.
  if (anchor && CompareNodePositions(startNode, anchor) < 0) toggle(startNode);
  for (PLatticeNode n = GetNextVisible(startNode); n && n != endNode && CompareNodePositions(n, endNode) < 0;
       n = GetNextVisible(n))
    toggle(n);
  if (anchor && CompareNodePositions(endNode, anchor) > 0) toggle(endNode);
  PackSelection();
  // The anchor stays selected, even when the toggling has just taken it out.
  if (anchor && !(anchor->States & vsSelected)) FTempNodeCache.push_back(anchor);
  TNodeArray list;
  list.swap(FTempNodeCache);
  // No change event is fired here, so reporting is up to the caller.
  InternalAddToSelection(list, false);
}

TNodeArray TBaseLatticeTree::SortedNodes(TNodeArray list, bool trimOverlapped, TLatticeNodeStates flag) const {
  std::sort(list.begin(), list.end(),
            [this](PLatticeNode a, PLatticeNode b) { return CompareNodePositions(a, b) < 0; });
  if (trimOverlapped) {
    // A node is dropped if an ancestor at any depth carries the flag, because that ancestor
    // already stands for its subtree. With A and its child A1 selected, A alone remains. The flag
    // decides, not whether the ancestor is in the list.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this, flag](PLatticeNode n) {
                                for (PLatticeNode p = n->Parent; !IsRoot(p); p = p->Parent)
                                  if (p->States & flag) return true;
                                return false;
                              }),
               list.end());
  }
  return list;
}

TNodeArray TBaseLatticeTree::GetSortedSelection(bool trimOverlapped) {
  TNodeArray list;
  // FSelection is in address order and may hold marked entries, so those are skipped and the rest
  // is brought into tree order.
  for (uint32_t i = 0; i < FSelectionUsed; ++i)
    if (!IsMarked(FSelection[i])) list.push_back(FSelection[i]);
  return SortedNodes(std::move(list), trimOverlapped, vsSelected);
}

TNodeArray TBaseLatticeTree::GetCutCopyNodes(bool trimOverlapped) {
  TNodeArray list;
  // Cut or copied nodes are recorded by their flag alone, so the whole tree is searched.
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->States & vsCutOrCopy) list.push_back(n);
  return SortedNodes(std::move(list), trimOverlapped, vsCutOrCopy);
}

void TBaseLatticeTree::MarkCutCopyNodes() {
  // Uses the trimmed list: a selected node below another selected node gets no flag of its own.
  for (PLatticeNode n : GetSortedSelection(true))
    if (!(n->States & vsDisabled)) n->States |= vsCutOrCopy;
}

// ---- Focus -------------------------------------------------------------------------------

void TBaseLatticeTree::SetFocusedNode(PLatticeNode node) {
  if (!Enabled()) return;
  if (node && IsRoot(node)) node = nullptr;
  bool was = node == FFocusedNode;
  bool wasChanging = HasState(tsFocusIsChanging);
  FStates |= tsFocusIsChanging;
  DoFocusNode(node, true);
  // DoFocusNode may leave the focus where it was, so the result is checked before a change is
  // reported. If nothing moved, the changing state is taken back, unless it was set before this
  // call.
  if (node == FFocusedNode && !was)
    DoFocusChange(FFocusedNode, FFocusedColumn);
  else if (!wasChanging)
    FStates &= ~tsFocusIsChanging;
}

void TBaseLatticeTree::SetFocusedColumn(TColumnIndex column) {
  if (column == FFocusedColumn) return;
  // The handler is asked before any state is changed, so a refusal leaves nothing to undo.
  if (!DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, column)) return;
  FStates |= tsFocusIsChanging;
  CancelEditNode();
  FFocusedColumn = column;
  if (FFocusedNode) {
    ScrollIntoView(FFocusedNode, (FOptions->SelectionOptions() & toCenterScrollIntoView) != 0,
                   !(FOptions->AutoOptions() & toDisableAutoscrollOnFocus));
    InvalidateNode(FFocusedNode);
  }
  DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseLatticeTree::SetSelected(PLatticeNode node, bool value) {
  if (!node || IsRoot(node) || Selected(node) == value || !Enabled()) return;
  if (value) {
    // The first selected node becomes the range anchor. Without multiple selection the former one
    // is cleared before the new node is added.
    if (SelectedCount() == 0)
      FRangeAnchor = node;
    else if (!(FOptions->SelectionOptions() & toMultiSelect))
      ClearSelection();
    AddToSelection(node);
    TLatticeTreeColumns& columns = FHeader->Columns();
    TColumnIndex main = FHeader->MainColumn();
    auto visible = [&columns](TColumnIndex c) {
      return columns.IsValidColumn(c) && (columns.Items(c)->Options() & coVisible);
    };
    // If the focused column is unset or hidden, the focus goes to the main column or, if that is
    // hidden too, to the first visible one. The field is set directly, without a focus change
    // event.
    if (main >= 0 && (FFocusedColumn < 0 || !visible(FFocusedColumn))) {
      if (visible(main)) {
        FFocusedColumn = main;
      } else {
        for (TColumnIndex c = 0; c < columns.Count(); ++c)
          if (visible(c)) {
            FFocusedColumn = c;
            break;
          }
      }
    }
    // ClearSelection above resets the anchor to the focused node, which may be null.
    if (!FRangeAnchor) FRangeAnchor = node;
  } else {
    RemoveFromSelection(node);
    if (SelectedCount() == 0) ResetRangeAnchor();
  }
  if (IsNodeFullyVisible(node)) InvalidateNode(node);
}

void TBaseLatticeTree::SelectAll(bool visibleOnly) {
  if (!(FOptions->SelectionOptions() & toMultiSelect)) return;
  TNodeArray list;
  // Both walks initialise nodes as they go, so selecting everything also creates children that did
  // not exist yet. The nodes are collected first and added in one step with one report.
  for (PLatticeNode n = visibleOnly ? GetFirstVisible() : GetFirst(); n;
       n = visibleOnly ? GetNextVisible(n) : GetNext(n))
    if (!(n->States & vsSelected)) list.push_back(n);
  if (list.empty()) return;
  AddToSelection(list, false);
  RepaintTree();
}

// ---- Traversal ----------------------------------------------------------------------------

PLatticeNode TBaseLatticeTree::NextInTreeNoInit(PLatticeNode node) const {
  // The root gives null instead of its first child, so a walk has to begin with one of the
  // functions for the first node.
  if (!node || IsRoot(node)) return nullptr;
  if (node->FirstChild) return node->FirstChild;
  return NextAfterSubtree(node);
}

PLatticeNode TBaseLatticeTree::NextAfterSubtree(PLatticeNode node) const {
  // The root test is essential here: the root is its own next sibling and would otherwise be
  // returned as a node.
  for (PLatticeNode n = node; n && !IsRoot(n); n = n->Parent)
    if (n->NextSibling) return n->NextSibling;
  return nullptr;
}

PLatticeNode TBaseLatticeTree::NextInTree(PLatticeNode node, bool init) {
  if (!node || IsRoot(node)) return nullptr;
  // The children have to exist before the step is taken, or the walk would pass over those not
  // created yet.
  if (init) EnsureChildren(node);
  PLatticeNode r = NextInTreeNoInit(node);
  if (init) EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetFirst() {
  PLatticeNode r = FRoot->FirstChild;
  EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetFirstNoInit() const { return FRoot->FirstChild; }

PLatticeNode TBaseLatticeTree::GetFirstChild(PLatticeNode node) {
  // Null stands for the root here, as in the other functions that look for a child.
  PLatticeNode n = node ? node : FRoot;
  EnsureInitialized(n);
  EnsureChildren(n);
  PLatticeNode r = n->FirstChild;
  EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetFirstInitialized() const {
  PLatticeNode n = GetFirstNoInit();
  while (n && !(n->States & vsInitialized)) n = NextInTreeNoInit(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetNextInitialized(PLatticeNode node) const {
  PLatticeNode n = NextInTreeNoInit(node);
  while (n && !(n->States & vsInitialized)) n = NextInTreeNoInit(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetFirstSelected() {
  if (SelectedCount() == 0) return nullptr;
  // Searches in tree order, because FSelection is ordered by address and cannot tell which node
  // comes first. Nodes are not initialised on the way, only the one found.
  PLatticeNode n = GetFirstNoInit();
  while (n && !(n->States & vsSelected)) n = NextInTreeNoInit(n);
  EnsureInitialized(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetNextSelected(PLatticeNode node) {
  if (SelectedCount() == 0) return nullptr;
  PLatticeNode n = NextInTreeNoInit(node);
  while (n && !(n->States & vsSelected)) n = NextInTreeNoInit(n);
  EnsureInitialized(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetFirstCutCopy() {
  // Without a pending cut or copy the search through the tree is saved.
  if (!HasState(tsCutPending | tsCopyPending)) return nullptr;
  PLatticeNode n = GetFirstNoInit();
  while (n && !(n->States & vsCutOrCopy)) n = NextInTreeNoInit(n);
  EnsureInitialized(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetNextCutCopy(PLatticeNode node) {
  if (!HasState(tsCutPending | tsCopyPending)) return nullptr;
  PLatticeNode n = NextInTreeNoInit(node);
  while (n && !(n->States & vsCutOrCopy)) n = NextInTreeNoInit(n);
  EnsureInitialized(n);
  return n;
}

PLatticeNode TBaseLatticeTree::VisibleParentOf(PLatticeNode node) const {
  // Finds the nearest ancestor that is shown, or the root if there is none. That ancestor may
  // itself be collapsed, a case the visible walks tell apart.
  if (!node || IsRoot(node)) return FRoot;
  PLatticeNode p = node->Parent;
  while (!IsRoot(p) && !IsNodeFullyVisible(p)) p = p->Parent;
  return p;
}

PLatticeNode TBaseLatticeTree::GetVisibleParent(PLatticeNode node) const {
  PLatticeNode p = VisibleParentOf(node);
  return IsRoot(p) ? nullptr : p;
}

PLatticeNode TBaseLatticeTree::FirstVisibleChildOf(PLatticeNode node, bool init) {
  // A collapsed node shows no child. Whether the node itself is shown is left to the caller.
  if (!IsRoot(node) && !(node->States & vsExpanded)) return nullptr;
  if (init) EnsureChildren(node);
  PLatticeNode c = node->FirstChild;
  while (c && !(c->States & vsVisible)) c = c->NextSibling;
  if (init) EnsureInitialized(c);
  return c;
}

PLatticeNode TBaseLatticeTree::NextVisibleAfterSubtree(PLatticeNode node, bool init) {
  // Looks for a visible sibling after the node, then after its parent, and so on. The hidden
  // siblings are passed over with their subtrees.
  for (PLatticeNode n = node; n && !IsRoot(n); n = n->Parent) {
    PLatticeNode s = n->NextSibling;
    while (s && !(s->States & vsVisible)) s = s->NextSibling;
    if (s) {
      if (init) EnsureInitialized(s);
      return s;
    }
  }
  return nullptr;
}

PLatticeNode TBaseLatticeTree::NextVisibleWalk(PLatticeNode node, bool init) {
  if (!node || IsRoot(node)) return nullptr;
  if (!IsNodeFullyVisible(node)) {
    // Go on after the part of the tree that hides the start node.
    PLatticeNode p = VisibleParentOf(node);
    // If the shown ancestor is expanded, its child on the way down is the hidden one, and the walk
    // goes on after that child. If it is collapsed, the walk goes on after the ancestor itself.
    if (IsRoot(p) || (p->States & vsExpanded)) {
      PLatticeNode c = node;
      while (c->Parent != p) c = c->Parent;
      return NextVisibleAfterSubtree(c, init);
    }
    return NextVisibleAfterSubtree(p, init);
  }
  if (PLatticeNode c = FirstVisibleChildOf(node, init)) return c;
  return NextVisibleAfterSubtree(node, init);
}

PLatticeNode TBaseLatticeTree::LastVisibleBelow(PLatticeNode node, bool init) {
  PLatticeNode r = node;
  // Follows the last visible child down as long as nodes are expanded. A node without a visible
  // child is its own answer, while the root gives null.
  for (;;) {
    if (!IsRoot(r) && !(r->States & vsExpanded)) break;
    if (init) EnsureChildren(r);
    PLatticeNode c = r->LastChild;
    while (c && !(c->States & vsVisible)) c = c->PrevSibling;
    if (!c) break;
    if (init) EnsureInitialized(c);
    r = c;
  }
  return IsRoot(r) ? nullptr : r;
}

PLatticeNode TBaseLatticeTree::PreviousVisibleWalk(PLatticeNode node, bool init) {
  if (!node || IsRoot(node)) return nullptr;
  PLatticeNode c = node;
  if (!IsNodeFullyVisible(node)) {
    PLatticeNode p = VisibleParentOf(node);
    // What lies inside a collapsed node has that node as its visible predecessor.
    if (!IsRoot(p) && !(p->States & vsExpanded)) return p;
    while (c->Parent != p) c = c->Parent;
  }
  PLatticeNode s = c->PrevSibling;
  while (s && !(s->States & vsVisible)) s = s->PrevSibling;
  // The row before is the lowest one shown under the previous visible sibling. Without such a
  // sibling it is the parent.
  if (s) {
    if (init) EnsureInitialized(s);
    return LastVisibleBelow(s, init);
  }
  return IsRoot(c->Parent) ? nullptr : c->Parent;
}

PLatticeNode TBaseLatticeTree::GetFirstVisible() { return FirstVisibleChildOf(FRoot, true); }

PLatticeNode TBaseLatticeTree::GetFirstVisibleNoInit() const {
  PLatticeNode c = FRoot->FirstChild;
  while (c && !(c->States & vsVisible)) c = c->NextSibling;
  return c;
}

PLatticeNode TBaseLatticeTree::GetNextVisible(PLatticeNode node) { return NextVisibleWalk(node, true); }

PLatticeNode TBaseLatticeTree::GetNextVisibleNoInit(PLatticeNode node) const {
  // The cast is possible because with init false the walk only reads the tree.
  return const_cast<TBaseLatticeTree*>(this)->NextVisibleWalk(node, false);
}

PLatticeNode TBaseLatticeTree::GetFirstVisibleChild(PLatticeNode node) {
  PLatticeNode n = node ? node : FRoot;
  // Unlike FirstVisibleChildOf this does not ask for an expanded node, so the child of a collapsed
  // node is returned as well.
  EnsureChildren(n);
  PLatticeNode c = n->FirstChild;
  while (c && !(c->States & vsVisible)) c = c->NextSibling;
  EnsureInitialized(c);
  return c;
}

PLatticeNode TBaseLatticeTree::GetNextVisibleSibling(PLatticeNode node) {
  if (!node || IsRoot(node)) return nullptr;
  PLatticeNode s = node->NextSibling;
  while (s && !(s->States & vsVisible)) s = s->NextSibling;
  EnsureInitialized(s);
  return s;
}

PLatticeNode TBaseLatticeTree::GetLast(PLatticeNode node) {
  PLatticeNode n = node ? node : FRoot;
  for (;;) {
    // Children are created before going down, so this can initialise a long chain of nodes. A node
    // without children is returned itself.
    EnsureChildren(n);
    if (!n->LastChild) break;
    n = n->LastChild;
    EnsureInitialized(n);
  }
  return IsRoot(n) ? nullptr : n;
}

PLatticeNode TBaseLatticeTree::GetLastNoInit(PLatticeNode node) const {
  PLatticeNode n = node ? node : FRoot;
  while (n->LastChild) n = n->LastChild;
  return IsRoot(n) ? nullptr : n;
}

PLatticeNode TBaseLatticeTree::GetLastChild(PLatticeNode node) {
  PLatticeNode n = node ? node : FRoot;
  EnsureInitialized(n);
  EnsureChildren(n);
  PLatticeNode r = n->LastChild;
  EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetLastChildNoInit(PLatticeNode node) const { return (node ? node : FRoot)->LastChild; }

PLatticeNode TBaseLatticeTree::GetLastVisible(PLatticeNode node) {
  PLatticeNode n = node ? node : FRoot;
  // For a node that is not shown, nothing below it is shown either.
  if (!IsNodeFullyVisible(n)) return nullptr;
  return LastVisibleBelow(n, true);
}

PLatticeNode TBaseLatticeTree::GetLastVisibleNoInit(PLatticeNode node) const {
  PLatticeNode n = node ? node : FRoot;
  if (!IsNodeFullyVisible(n)) return nullptr;
  return const_cast<TBaseLatticeTree*>(this)->LastVisibleBelow(n, false);
}

PLatticeNode TBaseLatticeTree::GetLastVisibleChild(PLatticeNode node) {
  PLatticeNode n = node ? node : FRoot;
  // Asks for a shown and expanded node, so the child returned is really on display;
  // GetFirstVisibleChild is less strict.
  if (!IsRoot(n) && (!(n->States & vsExpanded) || !IsNodeFullyVisible(n))) return nullptr;
  EnsureChildren(n);
  PLatticeNode c = n->LastChild;
  while (c && !(c->States & vsVisible)) c = c->PrevSibling;
  EnsureInitialized(c);
  return c;
}

PLatticeNode TBaseLatticeTree::GetLastVisibleChildNoInit(PLatticeNode node) const {
  PLatticeNode n = node ? node : FRoot;
  if (!IsRoot(n) && (!(n->States & vsExpanded) || !IsNodeFullyVisible(n))) return nullptr;
  PLatticeNode c = n->LastChild;
  while (c && !(c->States & vsVisible)) c = c->PrevSibling;
  return c;
}

PLatticeNode TBaseLatticeTree::GetNext(PLatticeNode node) { return NextInTree(node, true); }

PLatticeNode TBaseLatticeTree::GetNextNoInit(PLatticeNode node) const { return NextInTreeNoInit(node); }

PLatticeNode TBaseLatticeTree::GetNextSibling(PLatticeNode node) {
  if (!node || IsRoot(node)) return nullptr;
  PLatticeNode r = node->NextSibling;
  EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetPreviousSibling(PLatticeNode node) {
  if (!node || IsRoot(node)) return nullptr;
  PLatticeNode r = node->PrevSibling;
  EnsureInitialized(r);
  return r;
}

PLatticeNode TBaseLatticeTree::GetPrevious(PLatticeNode node) {
  if (!node || IsRoot(node)) return nullptr;
  if (PLatticeNode s = node->PrevSibling) {
    EnsureInitialized(s);
    // The node before is the last one in the subtree of the previous sibling, or that sibling
    // itself when it has no children.
    return GetLast(s);
  }
  return IsRoot(node->Parent) ? nullptr : node->Parent;
}

PLatticeNode TBaseLatticeTree::GetPreviousNoInit(PLatticeNode node) const {
  if (!node || IsRoot(node)) return nullptr;
  if (PLatticeNode s = node->PrevSibling) return GetLastNoInit(s);
  return IsRoot(node->Parent) ? nullptr : node->Parent;
}

PLatticeNode TBaseLatticeTree::GetPreviousVisible(PLatticeNode node) { return PreviousVisibleWalk(node, true); }

PLatticeNode TBaseLatticeTree::GetPreviousVisibleNoInit(PLatticeNode node) const {
  return const_cast<TBaseLatticeTree*>(this)->PreviousVisibleWalk(node, false);
}

PLatticeNode TBaseLatticeTree::GetPreviousVisibleSibling(PLatticeNode node) {
  PLatticeNode s = GetPreviousVisibleSiblingNoInit(node);
  EnsureInitialized(s);
  return s;
}

PLatticeNode TBaseLatticeTree::GetPreviousVisibleSiblingNoInit(PLatticeNode node) const {
  if (!node || IsRoot(node)) return nullptr;
  PLatticeNode s = node->PrevSibling;
  while (s && !(s->States & vsVisible)) s = s->PrevSibling;
  return s;
}

PLatticeNode TBaseLatticeTree::NextNavigable(PLatticeNode node, bool forward) {
  // The given node is tested first, so callers pass the first candidate and not the node they come
  // from.
  PLatticeNode n = node;
  while (n && (n->States & (vsNavigationSkip | vsNoCheckBox))) n = forward ? GetNextVisible(n) : GetPreviousVisible(n);
  return n;
}

PLatticeNode TBaseLatticeTree::GetFirstVisibleNavigable() { return NextNavigable(GetFirstVisible(), true); }

PLatticeNode TBaseLatticeTree::GetNextVisibleNavigable(PLatticeNode node) {
  return NextNavigable(GetNextVisible(node), true);
}

PLatticeNode TBaseLatticeTree::GetPreviousVisibleNavigable(PLatticeNode node) {
  return NextNavigable(GetPreviousVisible(node), false);
}

PLatticeNode TBaseLatticeTree::GetLastVisibleNavigable() { return NextNavigable(GetLastVisible(nullptr), false); }

// ---- Update batches and notification -----------------------------------------------------

void TBaseLatticeTree::BeginUpdate() {
  if (HasState(tsDestroyPending)) return;
  // Just the outermost call reports the beginning, while nested ones report an update. Each call
  // needs its EndUpdate, also when an exception leaves the block, as Clear and FullExpand show.
  DoUpdating(FUpdateCount == 0 ? TLTUpdateState::usBegin : TLTUpdateState::usUpdate);
  ++FUpdateCount;
  DoStateChange(tsUpdating);
}

void TBaseLatticeTree::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (HasState(tsDestroyPending)) return;
  // The batch is settled when the last level closes, and only if BeginUpdate had opened it. The
  // private raises of the count do not set this state.
  if (FUpdateCount == 0 && HasState(tsUpdating)) {
    // The flags are put right before the cache is rebuilt and the handlers run.
    if (HasState(tsUpdateHiddenChildrenNeeded)) {
      DetermineHiddenChildrenFlagAllNodes();
      DoStateChange(0, tsUpdateHiddenChildrenNeeded);
    }
    DoStateChange(0, tsUpdating);
    // Packed before the handlers are called, so they do not meet entries of nodes deleted during
    // the batch.
    PackSelection();
    InvalidateCache();
    if (HandleAllocated()) UpdateScrollBars(false);
    // However many changes the batch made, one structure change and one selection change are
    // reported, with the node recorded last.
    if (HasState(tsStructureChangePending)) DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
    if (HasState(tsChangePending)) DoChange(FLastChangedNode);
    // Sorting inside the batch was skipped, so the whole tree is sorted now, before the single
    // repaint.
    if (FOptions->AutoOptions() & toAutoSort) SortTree(FHeader->SortColumn(), FHeader->SortDirection(), true);
    RepaintTree();
  }
  DoUpdating(FUpdateCount == 0 ? TLTUpdateState::usEnd : TLTUpdateState::usUpdate);
}

void TBaseLatticeTree::StructureChanged(PLatticeNode node, TChangeReason reason) {
  if (HasState(tsDestroyPending)) return;
  if (node && IsRoot(node)) node = nullptr;
  if (HasState(tsStructureChangePending)) {
    // The waiting timer is stopped and started again below, so a quick series of changes leads to
    // one report after the last of them.
    StopTimer(StructureChangeTimer);
    // The same change recorded twice stays what it is; different ones accumulate.
    bool same = node == FLastStructureChangeNode && reason == FLastStructureChangeReason;
    // An added child at A followed by a deleted one at B is reported as crAccumulated with node B.
    // The reason crIgnore does not change what is already recorded.
    if (reason != TChangeReason::crIgnore && !same) FLastStructureChangeReason = TChangeReason::crAccumulated;
  } else {
    DoStateChange(tsStructureChangePending);
    FLastStructureChangeReason = reason;
  }
  FLastStructureChangeNode = node;
  // Inside a batch the change stays recorded until EndUpdate or a later call sends it.
  if (FUpdateCount > 0) return;
  // Sent at once without a delay, in synchronous mode, or when the timer cannot be started, so
  // that the report is not lost.
  if (FChangeDelay == 0 || HasState(tsSynchMode) || !StartTimer(StructureChangeTimer, FChangeDelay))
    DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason);
}

void TBaseLatticeTree::Change(PLatticeNode node) {
  if (HasState(tsDestroyPending)) return;
  if (!HasState(tsChangePending)) DoStateChange(tsChangePending);
  // Only the last node is kept; earlier ones of a waiting series are not reported separately.
  FLastChangedNode = node;
  if (FUpdateCount > 0) return;
  if (FChangeDelay == 0 || HasState(tsSynchMode) || !StartTimer(ChangeTimer, FChangeDelay)) DoChange(node);
}

void TBaseLatticeTree::DoStateChange(TLatticeTreeStates enter, TLatticeTreeStates leave) {
  // The bits that really change: those to enter that are not set yet and those to leave that are
  // set. Entering tsUpdating a second time gives 0 and fires no event.
  TLatticeTreeStates actual = (enter & ~FStates) | (FStates & leave);
  // Fired before FStates is written, so a handler that reads the state still sees the old one. A
  // bit named in both sets ends up cleared.
  if (actual && !(FStates & tsDestroyPending) && OnStateChange) OnStateChange(this, enter, leave);
  FStates = (FStates | enter) & ~leave;
}

}  // namespace treeview
