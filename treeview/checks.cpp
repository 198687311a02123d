// Check boxes, radio buttons and push buttons of the nodes: the state a
// click gives, the asking and reporting dispatchers, tri-state tracking of
// children and parents, radio exclusion, the pressed forms while a box is
// held down, and the picture of each state.
#include "treeview/basetree.h"

namespace treeview {

namespace {
using CS = TCheckState;

// Types 1 and 2 are the check boxes that count towards a parent's state. Only a type 1 node passes
// its state down to children or takes it from them. Radio buttons (3) and push buttons (4) stay
// out of it.
bool TracksTriState(uint8_t type) { return type == 1 || type == 2; }

// Applying it twice gives the same result as once. Both mixed forms fall to the default.
CS PressedForm(CS s) {
  switch (s) {
    case CS::csUncheckedNormal:
    case CS::csUncheckedPressed: return CS::csUncheckedPressed;
    case CS::csCheckedNormal:
    case CS::csCheckedPressed: return CS::csCheckedPressed;
    default: return CS::csMixedPressed;
  }
}

// Undoes PressedForm: unchecked goes to pressed and back to unchecked, and likewise for checked
// and mixed.
CS NormalForm(CS s) {
  switch (s) {
    case CS::csUncheckedNormal:
    case CS::csUncheckedPressed: return CS::csUncheckedNormal;
    case CS::csCheckedNormal:
    case CS::csCheckedPressed: return CS::csCheckedNormal;
    default: return CS::csMixedNormal;
  }
}
}  // namespace

// Expects a normal form. A mixed box becomes checked, since only csCheckedNormal leads to
// unchecked; csCheckedPressed would therefore give checked again. A radio button can only be
// switched on by a click, and a push button always returns to unchecked.
TCheckState TBaseLatticeTree::NextCheckState(uint8_t checkType, TCheckState state) {
  switch (checkType) {
    case 1:
    case 2: return state == CS::csCheckedNormal ? CS::csUncheckedNormal : CS::csCheckedNormal;
    case 3: return CS::csCheckedNormal;
    case 4: return CS::csUncheckedNormal;
    default: return CS::csMixedNormal;
  }
}

// Asks before a change. A read-only tree refuses without raising the event, and a handler may
// replace newState as well as refuse it.
bool TBaseLatticeTree::DoChecking(PLatticeNode node, TCheckState& newState) {
  if (FOptions->MiscOptions() & toReadOnly) return false;
  bool allowed = true;
  if (OnChecking) OnChecking(this, node, newState, allowed);
  return allowed;
}

// OnChecked is raised only if the whole application succeeded, including the walk up through the
// parents.
bool TBaseLatticeTree::DoCheckClick(PLatticeNode node, TCheckState newState) {
  if (!ApplyCheckState(node, newState)) return false;
  if (OnChecked) OnChecked(this, node);
  return true;
}

void TBaseLatticeTree::ChangeCheckState(PLatticeNode node, TCheckState value) {
  // An unchanged state ends here without events, which also stops the walk between parent and
  // children from repeating itself.
  if (!node || IsRoot(node) || node->CheckState == value || (node->States & vsDisabled)) return;
  if (!DoChecking(node, value)) return;
  DoCheckClick(node, value);
}

void TBaseLatticeTree::SetCheckType(PLatticeNode node, uint8_t value) {
  if (!node || IsRoot(node) || node->CheckType == value) return;
  node->CheckType = value;
  // A state from the old type may mean nothing for the new one, so it starts over. No events are
  // raised and the parent is not recomputed.
  node->CheckState = CS::csUncheckedNormal;
  InvalidateNode(node);
}

bool TBaseLatticeTree::ApplyCheckState(PLatticeNode node, TCheckState value) {
  // vsChecking marks a node whose change is under way. It blocks re-entry, and children changed
  // from here see it on their parent and do not try to update it in turn.
  if (!node || IsRoot(node) || (node->States & vsChecking)) return false;
  node->States |= vsChecking;
  EnsureInitialized(node);
  // Only the outermost call sets the propagation state and clears it again; nested calls for
  // children and parents leave it alone.
  bool entered = !HasState(tsCheckPropagation);
  if (entered) DoStateChange(tsCheckPropagation);
  bool tristate = (FOptions->AutoOptions() & toAutoTristateTracking) != 0;
  bool result = true;
  auto finish = [&] {
    node->States &= ~vsChecking;
    if (entered) DoStateChange(0, tsCheckPropagation);
  };
  try {
    if (node->CheckType == 1 && tristate && (value == CS::csCheckedNormal || value == CS::csUncheckedNormal)) {
      // Children not created yet must exist before they can receive the state.
      EnsureChildren(node);
      if (node->ChildCount > 0) {
        for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling)
          if (TracksTriState(c->CheckType)) ChangeCheckState(c, value);
        // A child may have refused, so the node's state is read back from its children. If three
        // children are to be checked and one stays unchecked, the node becomes mixed.
        bool anyMixed = false, anyChecked = false, anyUnchecked = false;
        for (PLatticeNode c = node->FirstChild; c; c = c->NextSibling) {
          if (!TracksTriState(c->CheckType)) continue;
          anyMixed |= c->CheckState == CS::csMixedNormal;
          anyChecked |= c->CheckState == CS::csCheckedNormal;
          anyUnchecked |= c->CheckState == CS::csUncheckedNormal;
        }
        if (anyMixed)
          value = CS::csMixedNormal;
        else if (anyChecked)
          value = anyUnchecked ? CS::csMixedNormal : CS::csCheckedNormal;
      }
    }
    if (node->CheckType == 3 && value == CS::csCheckedNormal) {
      // Radio exclusion: the siblings are cleared without events.
      for (PLatticeNode c = node->Parent->FirstChild; c; c = c->NextSibling)
        if (c->CheckType == 3) c->CheckState = CS::csUncheckedNormal;
      // The siblings were changed without being invalidated one by one. The loop also cleared this
      // node, so its own state has to be assigned afterwards.
      RepaintTree();
    }
    // Written before the parent is visited, so a parent passing its state down finds this node
    // already at that value and skips it. A refusal further up does not take it back.
    node->CheckState = value;
    PLatticeNode parent = node->Parent;
    EnsureInitialized(parent);
    if (tristate && TracksTriState(node->CheckType) && !IsRoot(parent) &&
        !(parent->States & (vsChecking | vsDisabled)) && parent->CheckType == 1)
      result = ParentFollows(node, value);
  } catch (...) {
    // Without this a throwing handler would leave vsChecking set, and the node would turn down
    // every later change.
    finish();
    throw;
  }
  InvalidateNode(node);
  finish();
  return result;
}

// Computes the parent's state from its tracked children. Two of three checked gives mixed and
// three of three gives checked. A single mixed child with none checked gives 0 < count, so mixed
// again.
bool TBaseLatticeTree::ParentFollows(PLatticeNode node, TCheckState newState) {
  PLatticeNode parent = node->Parent;
  uint32_t count = 0, checked = 0;
  bool mixed = false;
  for (PLatticeNode c = parent->FirstChild; c; c = c->NextSibling) {
    if (!TracksTriState(c->CheckType)) continue;
    CS s = c == node ? newState : c->CheckState;
    ++count;
    // A sibling being held down still counts as checked.
    if (s == CS::csCheckedNormal || s == CS::csCheckedPressed) ++checked;
    if (s == CS::csMixedNormal) mixed = true;
  }
  CS state = CS::csUncheckedNormal;
  if (checked > 0 || mixed) state = checked < count ? CS::csMixedNormal : CS::csCheckedNormal;
  if (!DoChecking(parent, state)) return false;
  // The parent's own application carries the walk further up, once; its
  // answer (false when an ancestor refused) is the node's.
  bool result = DoCheckClick(parent, state);
  EnsureInitialized(parent->Parent);
  return result;
}

void TBaseLatticeTree::PressCheck(PLatticeNode node, TLatticeTreeStates pendingState) {
  // Only one press, by key or mouse, can be pending at a time.
  if (HasState(tsKeyCheckPending | tsMouseCheckPending) || (node->States & vsDisabled)) return;
  // Must be computed before the node takes its pressed form below, because NextCheckState
  // recognises only the normal checked state. The question is asked now, and ReleaseCheck applies
  // the stored answer without asking again.
  CS next = NextCheckState(node->CheckType, node->CheckState);
  if (!DoChecking(node, next)) return;
  DoStateChange(pendingState);
  FCheckNode = node;
  FPendingCheckState = next;
  node->CheckState = PressedForm(node->CheckState);
  InvalidateNode(node);
}

void TBaseLatticeTree::ReleaseCheck(bool apply) {
  PLatticeNode node = FCheckNode;
  // Forgotten first, so a second release finds no node and does nothing. The pending tree state
  // set by PressCheck is not changed here.
  FCheckNode = nullptr;
  if (!node) return;
  if (apply) {
    // From the pressed form, so that the click always applies.
    node->CheckState = NormalForm(node->CheckState);
    DoCheckClick(node, FPendingCheckState);
  } else {
    // A cancelled press only restores the look from before it, with no event.
    node->CheckState = NormalForm(node->CheckState);
  }
  InvalidateNode(node);
}

int32_t TBaseLatticeTree::GetCheckImage(PLatticeNode node) {
  // Pictures: 1-8 radio button, 9-16 check box, 17-20 mixed, 21-24 button;
  // each group as normal, hot, pressed, disabled.
  if (!node || node->CheckType == 0 || node->CheckType > 4) return -1;
  // The result is a group base plus an offset: a checked box under the mouse gives 13 + 1 = 14, a
  // checked radio button held down 5 + 2 = 7. A null node, type 0 or a type above 4 has already
  // returned -1.
  CS s = node->CheckState;
  bool checked = s == CS::csCheckedNormal || s == CS::csCheckedPressed;
  bool mixed = s == CS::csMixedNormal || s == CS::csMixedPressed;
  bool pressed = s == CS::csUncheckedPressed || s == CS::csCheckedPressed || s == CS::csMixedPressed;
  int32_t base = 0;
  // Mixed is tested first and so takes precedence over the node's type.
  if (mixed)
    base = 17;
  else if (node->CheckType == 3)
    base = checked ? 5 : 1;
  else if (node->CheckType == 4)
    base = 21;
  else
    base = checked ? 13 : 9;
  // Order decides when several apply: disabled wins over pressed, and pressed over hot. A disabled
  // tree makes every box look disabled.
  if ((node->States & vsDisabled) || !Enabled()) return base + 3;
  if (pressed) return base + 2;
  if (node == FHotNode) return base + 1;
  return base;
}

}  // namespace treeview
