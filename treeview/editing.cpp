// The editing flow: starting, placing, ending and cancelling a cell edit,
// through the application's edit link or the tree's internal editors.
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/basetree.h"

namespace treeview {

using namespace platform;
using namespace platform::gui;

namespace {
// Both kinds of edit leave these states in the same call that enters tsEditing, so a drag, a
// selection rectangle or a scroll that was pending or running is not carried on under the editor.
constexpr TLatticeTreeStates EditStartLeaves = tsClearPending | tsDrawSelPending | tsDrawSelecting |
                                               tsMouseCheckPending | tsOLEDragging | tsOLEDragPending | tsScrolling |
                                               tsScrollPending | tsToggleFocusedSelection;
constexpr UINT EditorsPlaceMessage = 0x81F5, EditCellMessage = 0x81F7, CancelEditMessage = 0x81F8,
               EndEditMessage = 0x81F9;
}  // namespace

void TBaseLatticeTree::DoCreateEditor(PLatticeNode node, TColumnIndex column, PLTEditLink& link) {
  link = nullptr;
  if (OnCreateEditor) OnCreateEditor(this, node, column, link);
}

// The result tells whether the tree is in tsEditing afterwards, not whether this call started the
// edit. While another cell is being edited the call returns true and leaves that edit where it is.
bool TBaseLatticeTree::EditNode(PLatticeNode node, TColumnIndex column) {
  TLatticeTreeColumn* col = FHeader->Columns().Items(column);  // throws for a bad index
  bool allowed = true;
  if (HasState(tsRightClicking)) allowed = (FOptions->SelectionOptions() & toCanEditOnRightClick) != 0;
  if (!(col->Options() & coEnabled)) allowed = false;
  if (allowed) allowed = CanEditCell(node, column);
  bool result = false;
  if (allowed) {
    if (!HasState(tsEditing) && !(FOptions->MiscOptions() & toReadOnly)) {
      // BeginCellEdit takes its node from FFocusedNode and its column from FEditColumn, so both
      // are set before it runs. The focus is tested again because it may have ended up null.
      if (node != FFocusedNode) SetFocusedNode(node);
      if (FFocusedNode) {
        FEditColumn = column;
        if (!(FFocusedNode->States & vsInitialized)) InitNode(FFocusedNode);
        BeginCellEdit();
        result = HasState(tsEditing);
      }
    } else {
      result = HasState(tsEditing);
    }
  }
  // Each attempt uses up the right-click flag, allowed or not, so it cannot bar a later edit that
  // has nothing to do with the click.
  FStates &= ~tsRightClicking;
  return result;
}

// Starts the edit of FEditColumn in the focused node, through the edit link or the internal
// editors. It returns nothing: tsEditing is entered before the editor is prepared and taken back
// if a step fails, so callers read that state for the outcome.
void TBaseLatticeTree::BeginCellEdit() {
  if (!Visible()) return;
  FStates |= tsEditorsFocusIsChanging;
  Application()->CancelHint();
  StopTimer(ScrollTimer);
  StopTimer(EditTimer);
  DoStateChange(0, tsEditPending);
  PLatticeNode node = FFocusedNode;
  if (!node || (node->States & vsDisabled) || (FOptions->MiscOptions() & toReadOnly)) return;
  bool center = (FOptions->SelectionOptions() & toCenterScrollIntoView) != 0;
  if (!(FOptions->MiscOptions() & toUseInternalObjects)) {
    // A link still held belongs to a running edit and is not replaced.
    if (FEditLink) return;
    PLTEditLink link;
    DoCreateEditor(node, FEditColumn, link);
    if (!link) return;
    FEditLink = link;
    // tsEditing has to be set before PlaceEditors, which serves the link only in that state. The
    // scroll also comes first, because the bounds are taken from where the cell is displayed.
    DoStateChange(tsEditing, EditStartLeaves);
    ScrollIntoView(node, center, true);
    if (FEditLink->PrepareEditing(this, node, FEditColumn)) {
      PlaceEditors();
      if (!FEditLink->ShowEditor()) DoStateChange(0, tsEditing);
    } else {
      DoStateChange(0, tsEditing);
    }
    // A failed start must drop the link, or the test for a held link above would refuse each later
    // edit.
    if (!HasState(tsEditing)) FEditLink = nullptr;
    return;
  }
  if (HasEditors()) return;
  BuildEditorList(node, FEditColumn);
  // The cell offers no editors: an edit still marked as running is ended instead of staying
  // without a control.
  if (!HasEditors()) {
    if (HasState(tsEditing)) EndCellEdit();
    return;
  }
  DoStateChange(tsEditing, EditStartLeaves);
  ScrollIntoView(node, center, true);
  if (PrepareEditors(node, FEditColumn)) {
    PlaceEditors();
    if (ShowEditors()) {
      FStates |= tsInternalObjectExist;
      // The edited cell is not painted with its text, so the editors are
      // given it here rather than by the next paint.
      LoadEditorTexts(node, FEditColumn);
    } else {
      DoStateChange(0, tsEditing | tsInternalObjectExist);
    }
  } else {
    DoStateChange(0, tsEditing | tsInternalObjectExist);
  }
  if (HasState(tsEditing)) {
    FEditedNode = node;
    FEditedColumn = FEditColumn;
  } else {
    ClearEditorList();
  }
}

// Resets only the flag and the record of the edited cell; the editor controls themselves are not
// touched here.
void TBaseLatticeTree::ClearEditorList() {
  FStates &= ~tsInternalObjectExist;
  FEditedNode = nullptr;
  FEditedColumn = NoColumn;
}

// A running link edit gets one rectangle through SetEditorBounds. In the other cases the cell's
// rectangle is worked out here and handed to the internal editors.
void TBaseLatticeTree::PlaceEditors() {
  bool internal = (FOptions->MiscOptions() & toUseInternalObjects) != 0;
  if (HasState(tsEditing) && !internal) {
    if (!FEditLink || !FFocusedNode) return;
    TRect r = GetDisplayRect(FFocusedNode, FEditColumn, true, !(FFocusedNode->States & vsMultiline));
    if (FOptions->MiscOptions() & toGridExtensions) {
      TAlignment alignment = Alignment();
      TBiDiMode bidi = BiDiMode();
      if (FHeader->Columns().IsValidColumn(FEditColumn)) {
        alignment = FHeader->Columns()[FEditColumn]->Alignment();
        bidi = FHeader->Columns()[FEditColumn]->BiDiMode();
      }
      if (bidi != TBiDiMode::bdLeftToRight) {
        if (alignment == TAlignment::taLeftJustify)
          alignment = TAlignment::taRightJustify;
        else if (alignment == TAlignment::taRightJustify)
          alignment = TAlignment::taLeftJustify;
      }
      int32_t left = 0, right = 0;
      if (FHeader->Columns().GetColumnBounds(FEditColumn, left, right)) {
        // The edge where the text starts stays and the opposite one is stretched to the column's
        // bound. With a column from 100 to 200 and a text from 110 to 150, left alignment gives
        // 110 to 200; right or centred gives 100 to 150.
        if (alignment == TAlignment::taLeftJustify)
          r.Right = right;
        else
          r.Left = left;
      }
    }
    // The last pixel row stays free for the horizontal grid line.
    if (FOptions->PaintOptions() & toShowHorzGridLines) --r.Bottom;
    FEditLink->SetEditorBounds(r);
    return;
  }
  if (!FFocusedNode) return;
  TRect cell;
  if (FEditColumn == -2 || !FHeader->UseColumns() || !FHeader->Columns().IsValidColumn(FEditColumn)) {
    cell.Left = 0;
    cell.Right = Width() - 4;
  } else {
    TLatticeTreeColumn* col = FHeader->Columns()[FEditColumn];
    cell.Left = col->Left();
    cell.Right = col->Left() + col->Width();
    if (FOptions->PaintOptions() & toShowVertGridLines) --cell.Right;
  }
  // The top is the scroll offset plus the heights of the visible nodes before the focused one.
  // With an offset of -10 and three nodes of 18 before it, the top is 44. The walk grows with the
  // number of visible nodes.
  int32_t top = OffsetY();
  PLatticeNode last = GetLastVisible();
  for (PLatticeNode run = GetFirstVisible(); run && run != FFocusedNode; run = GetNextVisible(run)) {
    top += static_cast<int32_t>(NodeHeight(run));
    if (run == last) break;
  }
  cell.Top = top;
  cell.Bottom = top + static_cast<int32_t>(NodeHeight(FFocusedNode));
  PlaceInternalEditors(GetEditorArea(FFocusedNode, FEditColumn, cell));
}

bool TBaseLatticeTree::EndCellEdit() {
  if (!Visible()) return false;
  // The keyboard in the tree or one of its editors stays in the tree when
  // the edit ends: the editor that had it goes away.
  TWinControl* focused = FindControl(GetFocus());
  const bool keyboardHere = focused && (focused == this || ContainsControl(focused));
  bool result;
  if (FOptions->MiscOptions() & toUseInternalObjects)
    result = HasState(tsEditing) && FinishEditors();
  else
    result = HasState(tsEditing) && FEditLink && FEditLink->FinishEditing();
  // When the editor refuses to finish, the edit goes on with its link and controls; only the
  // pending flag is cleared below.
  if (result) {
    // The state and the link are cleared before OnEdited, so the handler already finds the tree
    // outside the edit.
    DoStateChange(0, tsEditing | tsInternalObjectExist);
    if (FOptions->MiscOptions() & toUseInternalObjects)
      ClearEditorList();
    else
      FEditLink = nullptr;
    if (keyboardHere && !Focused() && CanFocus()) SetFocus();
    if (OnEdited) OnEdited(this, FFocusedNode, FEditColumn);
  }
  DoStateChange(0, tsEditPending);
  return result;
}

bool TBaseLatticeTree::CancelCellEdit() {
  StopTimer(EditTimer);
  DoStateChange(0, tsEditPending);
  bool result;
  // For the internal editors a cancel counts only when none of them is left afterwards.
  if (FOptions->MiscOptions() & toUseInternalObjects)
    result = HasState(tsEditing) && CancelEditors() && !HasEditors();
  else
    result = HasState(tsEditing) && FEditLink && FEditLink->CancelEditing();
  if (!result) return false;
  DoStateChange(0, tsEditing | tsInternalObjectExist);
  if (OnEditCancelled) OnEditCancelled(this, FEditColumn);
  // The link or the cell record is let go after OnEditCancelled, unlike in EndCellEdit, so it
  // still exists while the handler runs. A tree being destroyed leaves both alone.
  if (!IsDestroying()) {
    if (FOptions->MiscOptions() & toUseInternalObjects)
      ClearEditorList();
    else
      FEditLink = nullptr;
  }
  return true;
}

// True also when there was nothing to end, so false means that the edit could not be ended.
bool TBaseLatticeTree::EndEditNode() {
  if (!HasState(tsEditing | tsEditPending)) return true;
  return EndCellEdit();
}

bool TBaseLatticeTree::CancelEditNode() {
  if (HandleAllocated() && HasState(tsEditing | tsEditPending)) return CancelCellEdit();
  return true;
}

bool TBaseLatticeTree::HandleEditMessage(TMessage& m) {
  switch (m.Msg) {
    case EditorsPlaceMessage: PlaceEditors(); return true;
    // The message carries the node in WParam and the column in LParam. The right-click flag is
    // judged and cleared here, so EditNode does not judge it a second time.
    case EditCellMessage: {
      bool allowed = true;
      if (HasState(tsRightClicking)) {
        allowed = (FOptions->SelectionOptions() & toCanEditOnRightClick) != 0;
        FStates &= ~tsRightClicking;
      }
      if (allowed) EditNode(reinterpret_cast<PLatticeNode>(m.WParam), static_cast<TColumnIndex>(m.LParam));
      return true;
    }
    case CancelEditMessage: CancelEditNode(); return true;
    case EndEditMessage: EndEditNode(); return true;
    default: return false;
  }
}

}  // namespace treeview
