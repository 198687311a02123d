// Mouse input of the tree: left-button clicks with click selection, the
// expand button, Ctrl toggles on release, hot tracking, the mouse wheel and
// the vertical scroll messages.
#include <algorithm>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/basetree.h"

namespace treeview {

using namespace platform::gui;

void TBaseLatticeTree::HandleMouseDown(const THitInfo& hit, TShiftState keys) {
  FStates |= tsFocusIsChanging;
  StopTimer(EditTimer);
  DoStateChange(0, tsEditPending);
  if (HasState(tsEditing) && !EndEditNode()) return;
  if (!Focused() && CanFocus()) SetFocus();
  bool onLabel = (hit.HitPositions & (hpOnLabel | hpOnImage)) != 0;
  TLTSelectionOptions sel = FOptions->SelectionOptions();
  bool rowSelect = (sel & toFullRowSelect) || (FOptions->MiscOptions() & toGridExtensions);
  TColumnIndex newColumn = FFocusedColumn;
  if ((onLabel || rowSelect) && hit.HitColumn != FFocusedColumn && FHeader->UseColumns())
    newColumn = (sel & toExtendedFocus) ? hit.HitColumn : FHeader->MainColumn();
  bool alt = (keys & ssAlt) != 0;
  TShiftState shift = keys & (ssShift | ssCtrl);
  bool labelHit = !alt && onLabel;
  bool cellHit = !alt && !labelHit && hit.HitNode && !(hit.HitPositions & (hpOnButton | hpOnCheckBox)) &&
                 rowSelect;
  bool anyHit = labelHit || cellHit;
  bool multi = (sel & toMultiSelect) != 0;
  bool noModifiers = shift == 0;
  bool nodeSelected = anyHit && hit.HitNode && (hit.HitNode->States & vsSelected);
  bool dragAllowed = DragMode() == TDragMode::dmAutomatic && (!cellHit || (FOptions->MiscOptions() & toFullRowDrag));
  if (hit.HitNode && (hit.HitPositions & hpOnButton) && (hit.HitNode->States & vsHasChildren)) {
    ToggleExpanded(hit.HitNode);
    return;
  }
  if (hit.HitPositions & hpOnCheckBox) return;  // check clicks belong to the check states
  if (FRoot->ChildCount > 0 && (noModifiers || SelectedCount() == 0))
    FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(hit.HitNode ? hit.HitNode : GetLastVisibleNoInit()));
  if (multi && noModifiers && labelHit && dragAllowed && nodeSelected) DoStateChange(tsClearPending);
  bool noPopup = !dragAllowed;
  if ((!anyHit && multi && noModifiers && !(FOptions->MiscOptions() & toFullRowDrag)) ||
      (anyHit && (!nodeSelected || noPopup) && (noModifiers || !multi))) {
    if (nodeSelected) {
      TNodeArray keep{hit.HitNode};
      if (SelectedCount() > 1) {
        ClearSelection();
        AddToSelection(hit.HitNode);
        RepaintTree();
      }
    } else {
      ClearSelection();
    }
  }
  if (anyHit && DoFocusChanging(FFocusedNode, hit.HitNode, FFocusedColumn, newColumn)) {
    if (newColumn != FFocusedColumn) {
      FFocusedColumn = newColumn;
      RepaintTree();
    }
    PLatticeNode before = FFocusedNode;
    DoFocusNode(hit.HitNode, false);
    if (!multi || noModifiers) {
      if (noModifiers) FRangeAnchor = hit.HitNode;
      if (!(hit.HitNode->States & vsSelected)) AddToSelection(hit.HitNode);
    } else if ((shift & (ssCtrl | ssShift)) == (ssCtrl | ssShift)) {
      AddToSelectionRange(FRangeAnchor, hit.HitNode, true);
      RepaintTree();
    } else if (shift & ssCtrl) {
      if (!(sel & toSiblingSelectConstraint)) FRangeAnchor = hit.HitNode;
      if (dragAllowed)
        DoStateChange(tsToggleFocusedSelection);  // the toggle waits for the release
      else
        SetSelected(hit.HitNode, !(hit.HitNode->States & vsSelected));
    } else {
      if (!FRangeAnchor) FRangeAnchor = GetFirstChild(nullptr);
      ClearSelection();
      AddToSelectionRange(FRangeAnchor, hit.HitNode, true);
      RepaintTree();
    }
    (void)before;
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
  FStates &= ~tsFocusIsChanging;
}

void TBaseLatticeTree::HandleMouseUp(const THitInfo& hit) {
  ReleaseCapture();
  if (HasState(tsVCLDragPending)) return;
  if (HasState(tsDrawSelPending | tsDrawSelecting)) {
    DoStateChange(0, tsDrawSelPending | tsDrawSelecting | tsToggleFocusedSelection);
    RepaintTree();
  }
  if (HasState(tsClearPending)) {
    bool focusedSelected = FFocusedNode && (FFocusedNode->States & vsSelected);
    ClearSelection();
    if (focusedSelected) AddToSelection(FFocusedNode);
  }
  if (HasState(tsToggleFocusedSelection) && hit.HitNode && hit.HitNode == FFocusedNode) {
    SetSelected(FFocusedNode, !(FFocusedNode->States & vsSelected));
    InvalidateNode(FFocusedNode);
  }
  DoStateChange(0, tsClearPending | tsDrawSelPending | tsOLEDragging | tsOLEDragPending | tsScrolling |
                       tsScrollPending | tsToggleFocusedSelection);
  StopTimer(ScrollTimer);
}

void TBaseLatticeTree::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  FStates &= ~tsKeyboardInUse;
  TLTPaintOptions paint = FOptions->PaintOptions();
  if (!HasState(tsDrawSelPending | tsDrawSelecting) && (paint & (toHotTrack | toHotFonts))) {
    THitInfo hit;
    GetHitTestInfoAt(x, y, true, hit);
    PLatticeNode hot = nullptr;
    if (hit.HitNode && ((hit.HitPositions & (hpOnLabel | hpOnCheckBox)) ||
                        (FOptions->SelectionOptions() & toFullRowSelect)))
      hot = hit.HitNode;
    if (hot != FHotNode) {
      if (FHotNode) InvalidateNode(FHotNode);
      FHotNode = hot;
      if (hot) InvalidateNode(hot);
    }
  }
  // One OnMouseMove per move.
  TCustomControl::MouseMove(shift, x, y);
}

bool TBaseLatticeTree::HandleMouseWheel(TShiftState shift, int32_t wheelDelta) {
  StopWheelPanning();
  double factor = wheelDelta / 120.0;
  uint32_t lines = Mouse()->WheelScrollLines();
  int32_t contentHeight = static_cast<int32_t>(FRoot->TotalHeight) - static_cast<int32_t>(FRoot->NodeHeight);
  if (contentHeight <= ClientHeight() || (shift & ssShift)) {
    int32_t direction = UseRightToLeftAlignment() ? -1 : 1;
    double amount = (shift & ssCtrl) ? (ClientWidth() - static_cast<int32_t>(FIndent)) * factor
                                     : (lines == WHEEL_PAGESCROLL ? 1.0 : lines) * factor * FIndent;
    DoSetOffsetXY({FOffsetX + direction * static_cast<int32_t>(amount), FOffsetY}, suoAll);
  } else {
    double amount = ((shift & ssCtrl) || lines == WHEEL_PAGESCROLL) ? ClientHeight() * factor
                                                                     : lines * factor * FDefaultNodeHeight;
    DoSetOffsetXY({FOffsetX, FOffsetY + static_cast<int32_t>(amount)}, suoAll);
  }
  return true;
}

void TBaseLatticeTree::HandleVScroll(uint16_t code) {
  int32_t y = FOffsetY;
  int32_t page = ClientHeight();
  switch (code) {
    case SB_LINEUP: y += static_cast<int32_t>(FScrollBarOptions->VerticalIncrement()); break;
    case SB_LINEDOWN: y -= static_cast<int32_t>(FScrollBarOptions->VerticalIncrement()); break;
    case SB_PAGEUP: y += page; break;
    case SB_PAGEDOWN: y -= page; break;
    case SB_TOP: y = 0; break;
    case SB_BOTTOM: y = -static_cast<int32_t>(FRoot->TotalHeight); break;
    case SB_ENDSCROLL:
      DoStateChange(0, tsThumbTracking);
      UpdateScrollBars(true);
      LayoutScrollingPanel();
      return;
    default: return;
  }
  DoSetOffsetXY({FOffsetX, y}, suoAll);
  LayoutScrollingPanel();
}

}  // namespace treeview
