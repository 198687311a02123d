// Mouse input of the tree: the button messages with click selection, the
// expand button and check boxes, the draw (rubber-band) selection, the right
// and middle buttons with the pop-up menu and wheel panning, the drag start
// threshold, hot tracking, the cursor, the mouse wheel, the scroll messages
// and automatic scrolling near the edges.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "treeview/basetree.h"
#include "treeview/cursors.h"
#include "treeview/panning.h"

namespace treeview {

using namespace platform::gui;

namespace {
// The values are single bits so that FScrollDirections can hold a diagonal: left and up together
// give 1 | 2 = 3.
constexpr uint8_t sdLeft = 1, sdUp = 2, sdRight = 4, sdDown = 8;

// The draw-selection band keeps its starting corner in Left/Top and the moving corner in
// Right/Bottom, so dragging up or left gives a reversed rectangle. (50, 80, 20, 10) becomes (20,
// 10, 50, 80), which size and overlap tests can use.
TRect Ordered(const TRect& r) {
  return TRect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom));
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: a row from 0
// to 10 and a band from 10 to 20 give false.
bool Overlaps(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// Keeps tsFocusIsChanging for the length of one mouse-down handling.
struct FocusChangeScope {
  TLatticeTreeStates& states;
  // The destructor clears the flag on whichever return HandleMouseDown takes, and also when a
  // handler throws.
  ~FocusChangeScope() { states &= ~tsFocusIsChanging; }
};
}  // namespace

// The pending states count as well, so the tree leaves the button messages alone before a header
// drag or resize has really begun.
bool TBaseLatticeTree::HeaderBusy() const {
  return (FHeader->States() & (hsDragging | hsDragPending | hsResizing | hsResizePending)) != 0;
}

// Runs on the state as it was before the press and leaves undecided actions behind as pending
// flags: clear, toggle, edit, check, band and drag. HandleMouseUp settles them on release, and
// MouseMove turns the band and the drag into real ones once the mouse has gone far enough.
void TBaseLatticeTree::HandleMouseDown(const THitInfo& hit, TShiftState keys, TPoint p) {
  FStates |= tsFocusIsChanging;
  FocusChangeScope scope{FStates};
  // A press during panning just ends the panning; it neither selects nor focuses.
  if (WheelPanning()) {
    StopWheelPanning();
    return;
  }
  // An earlier click may still have the edit timer running; a second press has to stop it, or the
  // editor would open in the middle of this click.
  StopTimer(EditTimer);
  DoStateChange(0, tsEditPending);
  // An editor that refuses to close swallows the press, so focus and selection stay with the
  // edited node.
  if (HasState(tsEditing) && !EndEditNode()) return;
  if (!Focused() && CanFocus()) SetFocus();
  // Kept for HandleMouseUp, which reports a column click when the release falls in the same
  // column.
  FClickColumn = hit.HitColumn;
  bool onLabel = (hit.HitPositions & (hpOnLabel | hpOnImage)) != 0;
  TLTSelectionOptions sel = FOptions->SelectionOptions();
  TLTMiscOptions misc = FOptions->MiscOptions();
  bool grid = (misc & toGridExtensions) != 0;
  bool rowSelect = (sel & toFullRowSelect) || grid;
  // The focused column moves when the label or image is hit or whole rows are selectable. Without
  // toExtendedFocus the click goes to the main column, whichever column lies under the mouse.
  TColumnIndex newColumn = FFocusedColumn;
  if ((onLabel || rowSelect) && hit.HitColumn != FFocusedColumn && FHeader->UseColumns())
    newColumn = (sel & toExtendedFocus) ? hit.HitColumn : FHeader->MainColumn();
  bool alt = (keys & ssAlt) != 0;
  TShiftState shift = keys & (ssShift | ssCtrl);
  // Alt makes both labelHit and cellHit false. An Alt press therefore skips the focus change below
  // and, with multiple selection, can start a band on top of a label.
  bool labelHit = !alt && onLabel;
  // A press in the row but beside label and image counts as a hit on the node when whole rows are
  // selectable; button and check box are handled apart.
  bool cellHit = !alt && !labelHit && hit.HitNode && !(hit.HitPositions & (hpOnButton | hpOnCheckBox)) && rowSelect;
  bool anyHit = labelHit || cellHit;
  bool multi = (sel & toMultiSelect) != 0;
  bool noModifiers = shift == 0;
  bool nodeSelected = anyHit && hit.HitNode && (hit.HitNode->States & vsSelected);
  bool fullRowDrag = (misc & toFullRowDrag) != 0;
  bool dragAllowed = (DragMode() == TDragMode::dmAutomatic || HasState(tsOLEDragPending | tsOLEDragging)) &&
                     (!cellHit || fullRowDrag);
  // In manual mode the OnDragAllowed handler decides; without a handler the answer stays no.
  if (hit.HitNode && !dragAllowed && DragMode() == TDragMode::dmManual) {
    bool allowed = false;
    if (OnDragAllowed) OnDragAllowed(this, hit.HitNode, hit.HitColumn, allowed);
    dragAllowed = allowed && !cellHit;
  }
  // The expand button returns before the selection code, so expanding or collapsing by mouse
  // leaves selection and focus to ToggleExpanded.
  if (hit.HitNode && (hit.HitPositions & hpOnButton) && (hit.HitNode->States & vsHasChildren)) {
    ToggleExpanded(hit.HitNode);
    return;
  }
  if (hit.HitNode && (hit.HitPositions & hpOnCheckBox)) {
    // The check box is merely pressed here; HandleMouseUp completes or cancels it through
    // ReleaseCheck.
    PressCheck(hit.HitNode, tsMouseCheckPending);
    return;
  }
  // A new selection begins when no modifier is held or nothing is selected yet, and its level is
  // noted then. A press on empty space takes the level of the last visible node.
  if (FRoot->ChildCount > 0 && (noModifiers || SelectedCount() == 0)) {
    PLatticeNode levelNode = hit.HitNode ? hit.HitNode : GetLastVisibleNoInit();
    if (levelNode) FLastSelectionLevel = static_cast<int32_t>(GetNodeLevel(levelNode));
  }
  // The selected nodes may be about to be dragged, so clearing the others must wait. HandleMouseUp
  // does it if no drag came of the press.
  if (multi && noModifiers && labelHit && dragAllowed && nodeSelected) DoStateChange(tsClearPending);
  // True when neither a drag nor a pop-up menu needs the present selection. For a right press
  // without FPopupMenu this asks OnGetPopupMenu, so that handler can run on the press, before a
  // menu is to be opened.
  bool noPopup = !dragAllowed && !(HasState(tsRightButtonDown) &&
                                   (FPopupMenu || DoGetPopupMenu(hit.HitNode, hit.HitColumn, p)));
  // The old selection goes in two cases: a plain press beside the nodes, or a hit on a node that
  // is unselected or whose selection is not needed for a drag or menu. Without multiple selection
  // the modifiers do not protect it.
  if ((!anyHit && !fullRowDrag && multi && noModifiers) ||
      (anyHit && (!nodeSelected || noPopup) && (noModifiers || !multi))) {
    bool mainColumn = !FHeader->UseColumns() || hit.HitColumn == FHeader->MainColumn();
    if (hit.HitNode && (nodeSelected || (alt && mainColumn))) {
      bool several = SelectedCount() > 1;
      // When the clicked node is already the sole selected one, nothing is cleared and added
      // again, which spares needless selection changes.
      if (several || !(hit.HitNode->States & vsSelected)) {
        ClearSelection();
        AddToSelection(hit.HitNode);
      }
      if (several) RepaintTree();
    } else {
      ClearSelection();
    }
  }
  // This has to run before the focus block below selects the node: a first click finds it
  // unselected and merely selects it, and a later click on the same column asks for the editor.
  if (Focused() && hit.HitNode && ((hit.HitPositions & hpOnLabel) || (grid && (hit.HitPositions & hpOnRow))) &&
      (hit.HitNode->States & vsSelected) && newColumn == FFocusedColumn && noModifiers)
    DoStateChange(tsEditPending);
  // A press that is not on a label may become a band. The capture keeps the mouse moves coming
  // when the mouse leaves the window.
  if (!(sel & toDisableDrawSelection) && !labelHit && !fullRowDrag && multi) {
    if (HandleAllocated()) SetCapture(Handle());
    DoStateChange(tsDrawSelPending);
    // The modifiers of the press decide how the band selects, so pressing or letting go of Ctrl
    // during the drag changes nothing.
    FDrawSelShiftState = shift;
    // The band is kept in content coordinates so that it stays on its nodes while the tree
    // scrolls. With FOffsetY = -100 a press at client y 30 is stored as 130.
    TPoint c{p.X - FOffsetX, p.Y - FOffsetY};
    FNewSelRect = TRect(c.X, c.Y, c.X, c.Y);
    // The empty rectangle tells HandleDrawSelection that no node has been covered yet.
    FLastSelRect = TRect();
    // On empty space the press is finished; on a row cell it goes on to focus and select the node
    // as well.
    if (!cellHit) return;
  }
  // MouseMove measures the drag threshold from this point. Wheel panning uses the same field for
  // its origin.
  FPanStart = p;
  // A refusal by DoFocusChanging skips the whole block, so the node is then neither focused nor
  // added to the selection.
  if (anyHit && DoFocusChanging(FFocusedNode, hit.HitNode, FFocusedColumn, newColumn)) {
    if (newColumn != FFocusedColumn) {
      FFocusedColumn = newColumn;
      RepaintTree();
    }
    if (DragKind() == TDragKind::dkDock) {
      StopTimer(ScrollTimer);
      DoStateChange(0, tsScrollPending | tsScrolling);
    }
    DoFocusNode(hit.HitNode, false);
    // A plain click moves the anchor and selects the node, Ctrl+Shift adds the range from the
    // anchor to what is selected, Ctrl toggles one node, and Shift replaces the selection by the
    // range.
    if (!multi || noModifiers) {
      if (noModifiers) FRangeAnchor = hit.HitNode;
      if (!(hit.HitNode->States & vsSelected)) AddToSelection(hit.HitNode);
    } else if ((shift & (ssCtrl | ssShift)) == (ssCtrl | ssShift)) {
      AddToSelectionRange(FRangeAnchor, hit.HitNode, true);
      RepaintTree();
    } else if (shift & ssCtrl) {
      if (!(sel & toSiblingSelectConstraint)) FRangeAnchor = hit.HitNode;
      // Toggling at once would deselect a node that the user is about to drag with Ctrl held.
      if (dragAllowed)
        DoStateChange(tsToggleFocusedSelection);  // the toggle waits for the release
      else
        SetSelected(hit.HitNode, !(hit.HitNode->States & vsSelected));
    } else {
      // Shift without an earlier anchor selects from the first node on.
      if (!FRangeAnchor) FRangeAnchor = GetFirstChild(nullptr);
      ClearSelection();
      AddToSelectionRange(FRangeAnchor, hit.HitNode, true);
      RepaintTree();
    }
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
  // The drag waits for the mouse to leave the drag threshold.
  if (dragAllowed && HasState(tsLeftButtonDown | tsRightButtonDown | tsMiddleButtonDown))
    DoStateChange(FDragType == TLTDragType::dtOLE ? tsOLEDragPending : tsVCLDragPending);
  if (FOptions->MiscOptions() & toUseInternalObjects) FocusEditorAtMouse();
}

// Settles the pending flags left by HandleMouseDown. The deferred clear comes before the deferred
// toggle, and the edit and check flags are dealt with after the common reset, which leaves them
// out.
void TBaseLatticeTree::HandleMouseUp(const THitInfo& hit, TShiftState keys) {
  ReleaseCapture();
  // A platform drag that never left the drag threshold was a plain click.
  if (HasState(tsVCLDragPending)) DoStateChange(0, tsVCLDragPending);
  if (HasState(tsDrawSelPending | tsDrawSelecting)) {
    // The deferred toggle is dropped together with the band; otherwise the release would toggle
    // the focused node on top of what the band selected.
    DoStateChange(0, tsDrawSelPending | tsDrawSelecting | tsToggleFocusedSelection);
    RepaintTree();
  }
  // No drag came of the press, so the postponed clearing happens now and leaves at most the
  // focused node selected.
  if (HasState(tsClearPending)) {
    bool focusedSelected = FFocusedNode && (FFocusedNode->States & vsSelected);
    ClearSelection();
    if (focusedSelected) AddToSelection(FFocusedNode);
  }
  // Letting go over another node cancels the deferred Ctrl toggle.
  if (HasState(tsToggleFocusedSelection) && hit.HitNode && hit.HitNode == FFocusedNode) {
    SetSelected(FFocusedNode, !(FFocusedNode->States & vsSelected));
    InvalidateNode(FFocusedNode);
  }
  DoStateChange(0, tsClearPending | tsDrawSelPending | tsOLEDragging | tsOLEDragPending | tsScrolling |
                       tsScrollPending | tsToggleFocusedSelection);
  StopTimer(ScrollTimer);
  if (HasState(tsMouseCheckPending)) {
    DoStateChange(0, tsMouseCheckPending);
    // The argument is true when the mouse is still over the row of the pressed node; moving away
    // before the release passes false.
    ReleaseCheck(hit.HitNode && hit.HitNode == FCheckNode && (hit.HitPositions & hpOnRow));
  }
  if (FHeader->Columns().IsValidColumn(FClickColumn) && FClickColumn == hit.HitColumn)
    DoColumnClick(FClickColumn, keys);
  if (HasState(tsEditPending)) {
    if (hit.HitNode && hit.HitNode == FFocusedNode && (hit.HitPositions & hpOnRow) &&
        CanEditCell(hit.HitNode, hit.HitColumn)) {
      FEditColumn = FFocusedColumn;
      // The delay gives a second press time to stop the timer. tsEditPending stays set meanwhile.
      StartTimer(EditTimer, FEditDelay);
    } else {
      DoStateChange(0, tsEditPending);
    }
  }
}


// ---- Draw selection ----------------------------------------------------------------

bool TBaseLatticeTree::UpdateDrawSelection(TPoint client) {
  // The free corner follows the mouse but stays within the content, or within the window if that
  // is larger. With FOffsetY = -200 and a range of 1000, client y 50 gives 250 and client y 900
  // gives 1000.
  int32_t x = std::clamp(client.X - FOffsetX, 0, std::max(ClientWidth(), FRangeX));
  int32_t y = std::clamp(client.Y - FOffsetY, 0, std::max(ClientHeight(), FRangeY));
  // False tells the callers that the band is unchanged, so they can skip selecting and painting.
  if (x == FNewSelRect.Right && y == FNewSelRect.Bottom) return false;
  FNewSelRect.Right = x;
  FNewSelRect.Bottom = y;
  return true;
}

// Compares the old band with the new one and touches the nodes that entered or left it; nodes with
// the same standing in both keep their state. The callers must store the new band in FLastSelRect
// afterwards, or the next call would handle the same nodes twice.
bool TBaseLatticeTree::HandleDrawSelection(const TRect& oldBand, const TRect& newBand) {
  if (FRoot->TotalCount <= 2 || !HasState(tsDrawSelecting)) return false;
  TRect oldR = Ordered(oldBand), newR = Ordered(newBand);
  bool simple = (FOptions->SelectionOptions() & toSimpleDrawSelection) != 0;
  TColumnIndex main = FHeader->MainColumn();
  // A row outside both bands cannot change, so the walk covers just the height that the two span
  // together.
  int32_t top = std::min(oldR.Top, newR.Top), bottom = std::max(oldR.Bottom, newR.Bottom);
  int32_t nodeTop = 0;
  PLatticeNode run = GetNodeAt(0, top, false, nodeTop);
  bool ctrl = (FDrawSelShiftState & ssCtrl) != 0;
  // Nodes to be selected are collected during the walk and added in one call at the end.
  TNodeArray add;
  bool changed = false;
  while (run && nodeTop <= bottom) {
    int32_t height = static_cast<int32_t>(NodeHeight(run));
    TRect box;
    if (simple) {
      box = TRect(0, nodeTop, std::max(ClientWidth(), FRangeX), nodeTop + height);
    } else {
      // The label's rectangle in content coordinates.
      box = GetDisplayRect(run, FHeader->UseColumns() ? main : NoColumn, true, true);
      // Only the horizontal sides need the scroll offset taken off; the vertical ones come from
      // the walk itself.
      box = TRect(box.Left - FOffsetX, nodeTop, box.Right - FOffsetX, nodeTop + height);
    }
    bool inOld = !oldR.IsEmpty() && Overlaps(box, oldR);
    bool inNew = !newR.IsEmpty() && Overlaps(box, newR);
    if (simple) {
      // Only the rows count: a band of no width still touches the rows it crosses.
      inOld = !(oldBand == TRect()) && box.Top <= oldR.Bottom && oldR.Top < box.Bottom;
      // A band that ends exactly on a row's top edge counts: with Bottom = 40 it meets a row from
      // 40 to 60.
      inNew = box.Top <= newR.Bottom && newR.Top < box.Bottom;
    }
    if (inOld != inNew) {
      bool selected = (run->States & vsSelected) != 0;
      // With Ctrl a node is toggled on entering the band and again on leaving it, so shrinking the
      // band gives it back its former state.
      if (ctrl) {
        if (selected)
          InternalRemoveFromSelection(run);
        else
          add.push_back(run);
        changed = true;
      } else if (inNew && !selected) {
        add.push_back(run);
        changed = true;
      } else if (!inNew && selected) {
        InternalRemoveFromSelection(run);
        changed = true;
      }
    }
    nodeTop += height;
    run = GetNextVisible(run);
  }
  if (changed) {
    // The removals made during the walk are packed before the collected nodes go in, and Change is
    // raised once for the whole pass rather than per node.
    PackSelection();
    if (!add.empty()) InternalAddToSelection(add, false);
    Change(nullptr);
  }
  return changed;
}

// ---- Mouse moves, hot tracking, leaving, the cursor --------------------------------------

void TBaseLatticeTree::DoHotChange(PLatticeNode oldNode, PLatticeNode newNode) {
  if (OnHotChange) OnHotChange(this, oldNode, newNode);
}

// MouseMove calls this twice per move. The first pass serves toHotTrack, the second toHotFonts;
// with check support alone both run, and the second normally finds the hot node already set and
// returns.
void TBaseLatticeTree::HotPass(int32_t x, int32_t y, bool first) {
  TLTPaintOptions paint = FOptions->PaintOptions();
  bool checks = (FOptions->MiscOptions() & toCheckSupport) != 0;
  bool acts = first ? ((paint & toHotTrack) || checks) && !(paint & toHotFonts)
                    : ((paint & toHotFonts) || checks) && !(paint & toHotTrack);
  if (!acts) return;
  THitInfo hit;
  GetHitTestInfoAt(x, y, true, hit);
  PLatticeNode hot = nullptr;
  if (hit.HitNode &&
      ((hit.HitPositions & (hpOnLabel | hpOnCheckBox)) || (FOptions->SelectionOptions() & toFullRowSelect)))
    hot = hit.HitNode;
  if (hot == FHotNode) return;
  // The event comes before FHotNode is changed, so a handler still finds the old node in the tree.
  // Both nodes are then repainted.
  DoHotChange(FHotNode, hot);
  if (FHotNode) InvalidateNode(FHotNode);
  FHotNode = hot;
  if (hot) InvalidateNode(hot);
}

void TBaseLatticeTree::EditorMouseMove(TShiftState shift, int32_t x, int32_t y) {
  // The flags hold for a single move: MouseMove clears them through its record object when it
  // ends.
  FEditorMoveHot = FEditorMoveKeep = true;
  MouseMove(shift, x, y);
}

// The states are tried in order of precedence: a pending band, a platform drag and a drag that
// starts here each end the handling early. What is left goes on to automatic scrolling, hot
// tracking or the growing band.
void TBaseLatticeTree::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  FStates &= ~tsKeyboardInUse;
  TPoint p{x, y};
  // Last: the point is recorded unless an editor passed the move on.
  struct TRecord {
    TBaseLatticeTree* tree;
    TPoint p;
    ~TRecord() {
      if (!tree->FEditorMoveKeep) {
        tree->FLastMousePos = p;
        tree->FMouseMotion.Update(p.X, p.Y);
      }
      // Being in a destructor, the reset also happens on the early returns, so an editor's flags
      // cannot leak into the next ordinary move.
      tree->FEditorMoveHot = tree->FEditorMoveKeep = false;
    }
  } record{this, p};
  if (HasState(tsDrawSelPending)) {
    if (UpdateDrawSelection(p)) {
      RepaintTree();
      LayoutScrollingPanel();
      TRect band = Ordered(FNewSelRect);
      int32_t threshold = Mouse()->DragThreshold();
      // The band becomes a real selection once one side exceeds the threshold: with a threshold of
      // 4, a side of 4 is still pending and 5 starts it.
      if (band.Width() > threshold || band.Height() > threshold) {
        // The clearing postponed by the press is done now, before the band adds nodes; left
        // pending, it would wipe out the band's selection on release.
        if (HasState(tsClearPending)) {
          DoStateChange(0, tsClearPending);
          ClearSelection();
        }
        DoStateChange(tsDrawSelecting, tsDrawSelPending);
        if (FHeader->UseColumns()) FFocusedColumn = FHeader->MainColumn();
        if (HandleDrawSelection(FLastSelRect, FNewSelRect)) RepaintTree();
        FLastSelRect = FNewSelRect;
      }
    }
    return;
  }
  // Moving this far while panning drops tsWheelScrolling, and HandleMiddleButton reads its absence
  // on release as a held drag that ends with the button.
  if (HasState(tsWheelPanning) && HasState(tsWheelScrolling)) {
    int32_t threshold = Mouse()->DragThreshold();
    if (std::abs(x - FPanStart.X) >= threshold || std::abs(y - FPanStart.Y) >= threshold)
      DoStateChange(0, tsWheelScrolling);
  }
  // A running platform drag takes the moves for itself, with the modifiers translated to the MK_
  // flags.
  if (FPlatformDragSource) {
    PlatformDragMoveTo(p, ((shift & ssShift) ? MK_SHIFT : 0u) | ((shift & ssCtrl) ? MK_CONTROL : 0u));
    return;
  }
  if (HasState(tsOLEDragPending | tsVCLDragPending)) {
    int32_t threshold = Mouse()->DragThreshold();
    if (std::abs(x - FPanStart.X) > threshold || std::abs(y - FPanStart.Y) > threshold) {
      DoDragging(p);
      return;
    }
  }
  if (CanAutoScroll()) {
    DetermineScrollDirections(p);
    if (!WheelPanning()) {
      if (FScrollDirections) {
        // The timer is started just once per approach to an edge. Restarting it on further moves
        // would keep pushing the first scroll step back.
        if (!HasState(tsScrolling | tsScrollPending)) {
          DoStateChange(tsScrollPending);
          StartTimer(ScrollTimer, FAutoScrollDelay);
        }
      } else if (HasState(tsScrolling | tsScrollPending)) {
        StopTimer(ScrollTimer);
        DoStateChange(0, tsScrolling | tsScrollPending);
      }
    }
  }
  if (WheelPanning()) UpdatePanningCursor(p);
  if (!HasState(tsDrawSelecting)) {
    TLTPaintOptions paint = FOptions->PaintOptions();
    if (!(FEditorMoveHot && (paint & toHotTrack))) HotPass(x, y, true);
    if (!(FEditorMoveHot && (paint & toHotFonts))) HotPass(x, y, false);
    // One OnMouseMove per move.
    TCustomControl::MouseMove(shift, x, y);
  } else if (!HasState(tsScrolling) && UpdateDrawSelection(p)) {
    // While tsScrolling is set this branch is skipped, because ScrollTimerTick then moves the band
    // after scrolling.
    if (HandleDrawSelection(FLastSelRect, FNewSelRect)) RepaintTree();
    FLastSelRect = FNewSelRect;
    RepaintTree();
    LayoutScrollingPanel();
  }
}

void TBaseLatticeTree::HandleMouseLeave() {
  Application()->HideHint();
  DoStateChange(0, tsHint);
  // Panning goes on outside the window, so its timer has to keep running.
  if (!WheelPanning()) {
    StopTimer(ScrollTimer);
    DoStateChange(0, tsScrolling | tsScrollPending);
  }
  if (FHotNode) {
    PLatticeNode old = FHotNode;
    DoHotChange(old, nullptr);
    InvalidateNode(old);
    FHotNode = nullptr;
  }
}

void TBaseLatticeTree::DoGetCursor(TCursor& cursor) {
  if (OnGetCursor) OnGetCursor(this, cursor);
}

bool TBaseLatticeTree::HandleSetCursor(platform::TMessage& m) {
  // Returning false leaves the message to other handling, for instance when it concerns a
  // different window than the tree's.
  if (!HandleAllocated() || static_cast<platform::HWND>(m.WParam) != Handle() || Designing()) return false;
  // The message is answered here, otherwise the tree's normal cursor would replace the panning
  // cursor.
  if (WheelPanning()) {
    MessageBeep(0);
    m.Result = 1;
    return true;
  }
  // A cursor set for the whole screen, such as an hourglass, takes precedence over the tree's own.
  if (Screen()->Cursor() != crDefault) return false;
  TCursor cursor = ((FOptions->PaintOptions() & toHotTrack) && FHotNode) ? FHotCursor : Cursor();
  DoGetCursor(cursor);
  if (cursor != Cursor()) SetCursor(cursor);
  Screen()->ApplyCursor(Handle(), cursor);
  m.Result = 1;
  return true;
}

// ---- Right and middle buttons, the pop-up menu ---------------------------------------------

platform::gui::TPopupMenu* TBaseLatticeTree::DoGetPopupMenu(PLatticeNode node, TColumnIndex column, TPoint p) {
  TPopupMenu* menu = nullptr;
  if (!OnGetPopupMenu) return nullptr;
  // The loop below asks for the node and then for its parents until the handler supplies a menu or
  // clears this flag. Outside the nodes it is asked once, with a null node and NoColumn.
  bool askParent = true;
  if (!node || IsRoot(node)) {
    OnGetPopupMenu(this, nullptr, NoColumn, p, askParent, menu);
    return menu;
  }
  for (PLatticeNode run = node; run && !IsRoot(run) && !menu && askParent; run = run->Parent)
    OnGetPopupMenu(this, run, column, p, askParent, menu);
  return menu;
}

void TBaseLatticeTree::OpenPopupMenu(PLatticeNode node, TColumnIndex column, TPoint client) {
  TPopupMenu* menu = DoGetPopupMenu(node, column, client);
  if (!menu) return;
  DoStateChange(tsPopupMenuShown);
  // The release just handled may have started the edit timer, and the editor must not open while
  // the menu is up.
  StopTimer(EditTimer);
  menu->SetPopupComponent(this);
  TPoint screen = ClientToScreen(client);
  menu->Popup(screen.X, screen.Y);
}

void TBaseLatticeTree::HandleRightButton(platform::TMessage& m, bool down) {
  TPoint p = SmallPointToPoint(m.LParam);
  TShiftState keys = KeysToShiftState(static_cast<uint16_t>(m.WParam));
  // Windows mouse messages carry Shift and Ctrl in their key flags but not Alt, so Alt is read
  // from the keyboard state, where a negative result means pressed.
  if (GetKeyState(VK_MENU) < 0) keys |= ssAlt;
  bool select = (FOptions->SelectionOptions() & toRightClickSelect) != 0;
  if (down) {
    // Set before HandleMouseDown, which reads this flag for its pop-up and drag decisions.
    DoStateChange(tsRightButtonDown);
    if (HeaderBusy()) return;
    THitInfo hit;
    // The hit is taken before the inherited handling, whose event handlers could change the tree.
    GetHitTestInfoAt(p.X, p.Y, true, hit);
    TCustomControl::Dispatch(m);
    if (!select) return;
    if (!(FOptions->SelectionOptions() & toCanEditOnRightClick)) DoStateChange(tsRightClicking);
    HandleMouseDown(hit, keys, p);
    if (OnRightClick) {
      TPoint screen = ClientToScreen(p);
      OnRightClick(this, static_cast<int16_t>(screen.X), static_cast<int16_t>(screen.Y), hit);
    }
    return;
  }
  // The flags go before the header check, so a release over a busy header does not leave them set.
  DoStateChange(0, tsRightButtonDown | tsPopupMenuShown);
  if (HeaderBusy()) return;
  THitInfo hit;
  GetHitTestInfoAt(p.X, p.Y, true, hit);
  Application()->CancelHint();
  // With a menu of its own the tree drops the band before Dispatch, so no half-finished band stays
  // behind a menu.
  if (HasState(tsDrawSelPending | tsDrawSelecting) && FPopupMenu) {
    DoStateChange(0, tsDrawSelPending | tsDrawSelecting);
    RepaintTree();
  }
  TCustomControl::Dispatch(m);
  if (select) HandleMouseUp(hit, keys);
  if (!FPopupMenu) OpenPopupMenu(hit.HitNode, hit.HitColumn, p);
}

void TBaseLatticeTree::HandleMiddleButton(platform::TMessage& m, bool down) {
  TPoint p = SmallPointToPoint(m.LParam);
  TShiftState keys = KeysToShiftState(static_cast<uint16_t>(m.WParam));
  if (GetKeyState(VK_MENU) < 0) keys |= ssAlt;
  bool select = (FOptions->SelectionOptions() & toMiddleClickSelect) != 0;
  if (down) {
    DoStateChange(tsMiddleButtonDown);
    if (HeaderBusy()) return;
    THitInfo hit;
    GetHitTestInfoAt(p.X, p.Y, true, hit);
    TCustomControl::Dispatch(m);
    // Panning starts only if the content is larger than the window in some direction; otherwise
    // the press can select.
    if ((FOptions->MiscOptions() & toWheelPanning) && !WheelPanning() &&
        (FRangeX > ClientWidth() || FRangeY > ClientHeight())) {
      StartWheelPanning(p);
      return;
    }
    StopWheelPanning();
    if (select) HandleMouseDown(hit, keys, p);
    return;
  }
  DoStateChange(0, tsMiddleButtonDown);
  if (HeaderBusy()) return;
  if (WheelPanning()) {
    // tsWheelScrolling still being set means the mouse has hardly moved since the press. Without
    // it the button was held and dragged, and the release ends the panning.
    if (HasState(tsWheelScrolling))
      DoStateChange(0, tsWheelPanning);  // click mode: panning goes on until the next click
    else
      StopWheelPanning();
    return;
  }
  THitInfo hit;
  GetHitTestInfoAt(p.X, p.Y, true, hit);
  TCustomControl::Dispatch(m);
  if (select) HandleMouseUp(hit, keys);
}

// ---- Wheel panning and automatic scrolling -----------------------------------------------

void TBaseLatticeTree::StartWheelPanning(TPoint position) {
  StopTimer(ScrollTimer);
  // Both flags start set. Either a move past the threshold clears tsWheelScrolling, or the release
  // clears tsWheelPanning.
  DoStateChange(tsWheelPanning | tsWheelScrolling);
  FPanStart = position;
  bool wide = FRangeX > ClientWidth(), tall = FRangeY > ClientHeight();
  FPanningCursor = wide && tall ? "LT_MOVEALL" : (wide ? "LT_MOVEEW" : "LT_MOVENS");
  if (HandleAllocated()) {
    FPanningWindow = std::make_unique<TPanningWindow>(this, FPanningCursor);
    FPanningWindow->ShowAt(ClientToScreen(position));
  }
  ShowPanningCursor();
  if (!Focused() && CanFocus()) SetFocus();
  if (HandleAllocated()) SetCapture(Handle());
  // Panning scrolls from the first tick, without the tsScrollPending delay of automatic scrolling
  // near the edges.
  StartTimer(ScrollTimer, 20);
}

TWinControl* TBaseLatticeTree::PanningWindow() const { return FPanningWindow.get(); }

void TBaseLatticeTree::StopWheelPanning() {
  // Makes the call harmless when no panning runs, so the press and wheel handlers can call it
  // without asking first.
  if (!WheelPanning()) return;
  StopTimer(ScrollTimer);
  ReleaseCapture();
  DoStateChange(0, tsWheelPanning | tsWheelScrolling);
  FPanningWindow.reset();
  // With a null name ShowPanningCursor does nothing, so it cannot bring the panning cursor back
  // after the stop.
  FPanningCursor = nullptr;
  FPanningCursorShown = nullptr;
  FPanningCursorPicture.reset();
  FScrollDirections = 0;
  // The tree's own cursor again.
  if (HandleAllocated()) Screen()->ApplyCursor(Handle(), Cursor());
}

void TBaseLatticeTree::ShowPanningCursor() {
  if (!FPanningCursor) return;
  // The picture is loaded again only when the name differs from the one shown, since this is
  // called on each move while panning.
  if (!FPanningCursorPicture || !FPanningCursorShown || std::strcmp(FPanningCursorShown, FPanningCursor) != 0) {
    FPanningCursorPicture = LoadResourceCursor(FPanningCursor);
    FPanningCursorShown = FPanningCursor;
  }
  if (!FPanningCursorPicture) return;
  // Over the tree, which has the mouse captured, and over the panning window under it at first.
  if (HandleAllocated())
    Screen()->ApplyCursorPicture(Handle(), *FPanningCursorPicture, kCursorHotSpot, kCursorHotSpot);
  if (FPanningWindow && FPanningWindow->HandleAllocated())
    Screen()->ApplyCursorPicture(FPanningWindow->Handle(), *FPanningCursorPicture, kCursorHotSpot, kCursorHotSpot);
}

void TBaseLatticeTree::UpdatePanningCursor(TPoint p) {
  bool wide = FRangeX > ClientWidth(), tall = FRangeY > ClientHeight();
  int32_t dx = p.X - FPanStart.X, dy = p.Y - FPanStart.Y;
  if (std::abs(dx) > 7 || std::abs(dy) > 7) {
    if (wide && tall) {
      static const char* const names[3][3] = {{"LT_MOVENW", "LT_MOVEW", "LT_MOVESW"},
                                              {"LT_MOVEN", "LT_MOVEALL", "LT_MOVES"},
                                              {"LT_MOVENE", "LT_MOVEE", "LT_MOVESE"}};
      // The table is indexed by column first, then row. dx = 20 and dy = -3 give column 2 and row
      // 1, which is LT_MOVEE.
      int col = dx < -8 ? 0 : (dx > 8 ? 2 : 1);
      int row = dy < -8 ? 0 : (dy > 8 ? 2 : 1);
      FPanningCursor = names[col][row];
    } else if (wide) {
      FPanningCursor = dx < 0 ? "LT_MOVEW" : "LT_MOVEE";
    } else {
      FPanningCursor = dy < 0 ? "LT_MOVEN" : "LT_MOVES";
    }
  } else {
    FPanningCursor = wide && tall ? "LT_MOVEALL" : (wide ? "LT_MOVEEW" : "LT_MOVENS");
  }
  ShowPanningCursor();
}

// The option governs scrolling near the edges; panning works without it. One of the band, drag or
// panning states is needed too, so a plain move near an edge scrolls nothing.
bool TBaseLatticeTree::CanAutoScroll() const {
  bool allowed = WheelPanning() || (FOptions->AutoOptions() & toAutoScroll);
  return allowed && !HeaderBusy() &&
         HasState(tsDrawSelPending | tsDrawSelecting | tsOLEDragging | tsVCLDragging | tsWheelPanning |
                  tsWheelScrolling);
}

void TBaseLatticeTree::DetermineScrollDirections(TPoint p) {
  uint8_t d = 0;
  if (WheelPanning()) {
    // Within 8 pixels of the starting point panning stands still.
    if (p.X < FPanStart.X - 8) d |= sdLeft;
    if (p.X > FPanStart.X + 8) d |= sdRight;
    if (p.Y < FPanStart.Y - 8) d |= sdUp;
    if (p.Y > FPanStart.Y + 8) d |= sdDown;
  } else {
    // Near the edges the active zone is one default node high, and a direction counts only while
    // content remains there. With height 300, node height 18, offset -100 and range 500, y = 290
    // is past 282 and 400 > 300, so it scrolls down.
    auto edge = static_cast<int32_t>(FDefaultNodeHeight);
    if (p.X < edge && FOffsetX != 0) d |= sdLeft;
    if (FOffsetX + FRangeX > ClientWidth() && p.X > ClientWidth() - edge) d |= sdRight;
    if (p.Y < edge && FOffsetY != 0) d |= sdUp;
    if (FOffsetY + FRangeY > ClientHeight() && p.Y > ClientHeight() - edge) d |= sdDown;
  }
  FScrollDirections = d;
}

void TBaseLatticeTree::ScrollTimerTick() {
  // The first tick ends the starting delay: the timer now runs at the shorter or longer repeat
  // interval and the state becomes tsScrolling.
  if (HasState(tsScrollPending)) {
    Application()->CancelHint();
    StartTimer(ScrollTimer, FAutoScrollInterval);
    DoStateChange(tsScrolling, tsScrollPending);
  }
  TPoint cursor = ScreenToClient(Mouse()->CursorPos());
  bool panning = WheelPanning();
  bool drawing = HasState(tsDrawSelecting);
  // The mouse may be at rest, so panning works out its directions from the present cursor position
  // on each tick.
  if (panning) DetermineScrollDirections(cursor);
  TRect client = ClientRect();
  bool inside = cursor.X >= client.Left && cursor.X < client.Right && cursor.Y >= client.Top &&
                cursor.Y < client.Bottom;
  int32_t dx = 0, dy = 0;
  // A band and panning keep scrolling with the cursor outside the window; a drag scrolls only
  // while it is inside.
  if (inside || drawing || panning) {
    auto vInc = static_cast<int32_t>(FScrollBarOptions->VerticalIncrement());
    auto hInc = static_cast<int32_t>(FScrollBarOptions->HorizontalIncrement());
    int32_t visibleHeight = ClientHeight();
    // Panning goes faster the further the mouse is from the start. From 100 to 130 downwards gives
    // 100 - 130 + 8 = -22, and a negative step moves the content up.
    if (FScrollDirections & sdUp) dy = panning ? FPanStart.Y - cursor.Y - 8 : std::min(vInc, visibleHeight);
    if (FScrollDirections & sdDown) dy = panning ? FPanStart.Y - cursor.Y + 8 : -std::min(vInc, visibleHeight);
    // Outside the window a band scrolls sideways faster with distance: 5 pixels beyond the left
    // edge with an increment of 20 give a step of 100.
    if (FScrollDirections & sdLeft)
      dx = panning ? FPanStart.X - cursor.X - 8 : (inside ? hInc : std::max(1, -cursor.X) * hInc);
    if (FScrollDirections & sdRight)
      dx = panning ? FPanStart.X - cursor.X + 8
                   : (inside ? -hInc : -std::max(1, cursor.X - ClientWidth()) * hInc);
  }
  if (dx != 0 || dy != 0) {
    DoSetOffsetXY({FOffsetX + dx, FOffsetY + dy}, suoAll);
    // After scrolling, the same cursor position lies over other content, so the band grows even if
    // the mouse did not move.
    if (drawing && UpdateDrawSelection(cursor)) {
      TRect band;
      UnionRect(band, Ordered(FLastSelRect), Ordered(FNewSelRect));
      if (HandleDrawSelection(FLastSelRect, FNewSelRect)) RepaintTree();
      FLastSelRect = FNewSelRect;
      // The band's frame moved with the scrolled pixels: it is painted again
      // where it was and where it is now (client coordinates).
      OffsetRect(band, FOffsetX, FOffsetY);
      // One pixel more on each side takes in the band's frame.
      InflateRect(band, 1, 1);
      InvalidateRect(Handle(), &band, false);
    }
  }
  // A direction ends at its edge.
  if (FOffsetY == 0) FScrollDirections &= ~sdUp;
  if (FOffsetY + FRangeY <= ClientHeight()) FScrollDirections &= ~sdDown;
  if (FOffsetX == 0) FScrollDirections &= ~sdLeft;
  if (FOffsetX + FRangeX <= ClientWidth()) FScrollDirections &= ~sdRight;
  LayoutScrollingPanel();
  // Panning keeps its timer even without a direction, because the mouse can leave the neutral zone
  // again.
  if (FScrollDirections == 0 && !panning) {
    StopTimer(ScrollTimer);
    DoStateChange(0, tsScrolling | tsScrollPending);
  }
}

bool TBaseLatticeTree::HandleMouseWheel(TShiftState shift, int32_t wheelDelta) {
  StopWheelPanning();
  // 120 is one notch of the wheel; devices with finer steps give fractions.
  double factor = wheelDelta / 120.0;
  uint32_t lines = Mouse()->WheelScrollLines();
  int32_t contentHeight = static_cast<int32_t>(FRoot->TotalHeight) - static_cast<int32_t>(FRoot->NodeHeight);
  // The wheel scrolls sideways when the content fits the height or Shift is held.
  if (contentHeight <= ClientHeight() || (shift & ssShift)) {
    int32_t direction = UseRightToLeftAlignment() ? -1 : 1;
    // WHEEL_PAGESCROLL is a marker with a huge value, so it must not be multiplied as a line
    // count; sideways it counts as one line.
    double amount = (shift & ssCtrl) ? (ClientWidth() - static_cast<int32_t>(FIndent)) * factor
                                     : (lines == WHEEL_PAGESCROLL ? 1.0 : lines) * factor * FIndent;
    DoSetOffsetXY({FOffsetX + direction * static_cast<int32_t>(amount), FOffsetY}, suoAll);
  } else {
    // With 3 lines, one notch towards the user (-120) and a node height of 18, the offset changes
    // by 3 * -1 * 18 = -54, which moves down the tree.
    double amount = ((shift & ssCtrl) || lines == WHEEL_PAGESCROLL) ? ClientHeight() * factor
                                                                     : lines * factor * FDefaultNodeHeight;
    DoSetOffsetXY({FOffsetX, FOffsetY + static_cast<int32_t>(amount)}, suoAll);
  }
  return true;
}

// ---- Scroll messages -------------------------------------------------------------------

void TBaseLatticeTree::HandleVScroll(uint16_t code) {
  // The offset is the negative scroll position: 0 is the top, and moving down makes it smaller.
  int32_t y = FOffsetY;
  int32_t page = ClientHeight();
  switch (code) {
    case SB_LINEUP: y += static_cast<int32_t>(FScrollBarOptions->VerticalIncrement()); break;
    case SB_LINEDOWN: y -= static_cast<int32_t>(FScrollBarOptions->VerticalIncrement()); break;
    case SB_PAGEUP: y += page; break;
    case SB_PAGEDOWN: y -= page; break;
    case SB_TOP: y = 0; break;
    case SB_BOTTOM: y = -static_cast<int32_t>(FRoot->TotalHeight); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      DoStateChange(tsThumbTracking);
      SCROLLINFO si{};
      // The scroll message itself carries just 16 bits of position, too few for a tall tree, so
      // the full track position is fetched.
      si.fMask = SIF_TRACKPOS;
      if (HandleAllocated()) GetScrollInfo(Handle(), SB_VERT, si);
      y = -si.nTrackPos;
      break;
    }
    case SB_ENDSCROLL:
      // tsThumbTracking lasts from the first thumb message to this one, and the scroll bar is
      // brought up to date after it is cleared.
      DoStateChange(0, tsThumbTracking);
      UpdateScrollBars(true);
      LayoutScrollingPanel();
      return;
    default: return;
  }
  DoSetOffsetXY({FOffsetX, y}, suoAll);
  LayoutScrollingPanel();
}

void TBaseLatticeTree::HandleHScroll(uint16_t code) {
  // Works like the vertical case: x is zero or negative, and scrolling right makes it smaller.
  int32_t x = FOffsetX;
  auto inc = static_cast<int32_t>(FScrollBarOptions->HorizontalIncrement());
  switch (code) {
    case SB_LINELEFT: x += inc; break;
    case SB_LINERIGHT: x -= inc; break;
    case SB_PAGELEFT: x += ClientWidth(); break;
    case SB_PAGERIGHT: x -= ClientWidth(); break;
    case SB_LEFT: x = 0; break;
    case SB_RIGHT: x = -FRangeX; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      DoStateChange(tsThumbTracking);
      SCROLLINFO si{};
      si.fMask = SIF_TRACKPOS;
      if (HandleAllocated()) GetScrollInfo(Handle(), SB_HORZ, si);
      x = -si.nTrackPos;
      break;
    }
    case SB_ENDSCROLL:
      DoStateChange(0, tsThumbTracking);
      UpdateScrollBars(false);
      return;
    default: return;
  }
  DoSetOffsetXY({x, FOffsetY}, suoAll);
}

// ---- Column clicks, editing permission ------------------------------------------------------

void TBaseLatticeTree::DoColumnClick(TColumnIndex column, TShiftState shift) {
  if (OnColumnClick) OnColumnClick(this, column, shift);
}

void TBaseLatticeTree::DoColumnDblClick(TColumnIndex column, TShiftState shift) {
  if (OnColumnDblClick) OnColumnDblClick(this, column, shift);
}

bool TBaseLatticeTree::CanEditCell(PLatticeNode node, TColumnIndex column) {
  bool allowed = (FOptions->MiscOptions() & toEditable) && Enabled() && !(FOptions->MiscOptions() & toReadOnly) &&
                 HasRoomBelowFirstRow() && column >= 0 && column < FHeader->Columns().Count() &&
                 node && !IsRoot(node);
  // The handler is asked even when the options already forbid editing, and it receives that
  // verdict in allowed.
  if (OnEditing) OnEditing(this, node, column, allowed);
  // Checked after the handler, so a column being resized blocks the editor whatever the handler
  // said.
  if (FHeader->States() & (hsResizing | hsResizePending)) allowed = false;
  return allowed;
}

bool TBaseLatticeTree::DoBeforeScrollingX(int32_t offsetX, const TRect& colRect, int32_t colWidth,
                                          int32_t& newOffset) {
  // Without a handler scrolling is accepted and newOffset stays as the caller set it.
  bool accept = true;
  if (OnBeforeScrollingX) OnBeforeScrollingX(this, offsetX, colRect, colWidth, newOffset, accept);
  return accept;
}

// ---- Animation ------------------------------------------------------------------------------

void TBaseLatticeTree::Animate(uint32_t steps, uint32_t duration,
                               const std::function<bool(uint32_t, uint32_t)>& callback) {
  // A nested call or a zero duration does nothing at all, not even the closing callback.
  if (HasState(tsInAnimation) || duration == 0) return;
  DoStateChange(tsInAnimation);
  try {
    auto rounded = [](double v) {
      // Halves go to the even neighbour.
      double f = std::floor(v);
      double diff = v - f;
      auto n = static_cast<uint32_t>(f);
      // 2.5 stays 2 and 3.5 becomes 4.
      if (diff > 0.5 || (diff == 0.5 && (n % 2) == 1)) ++n;
      return n;
    };
    // The animation aims at about one step per millisecond. 300 steps in 200 ms give 1.5, rounded
    // to 2, hence 150 rounds; the minimum of 1 prevents a division by zero.
    uint32_t stepSize = std::max<uint32_t>(1, rounded(static_cast<double>(steps) / duration));
    uint32_t remaining = steps / stepSize;
    uint32_t left = duration;
    bool first = true;
    while (remaining > 0 && left > 0 && !Application()->Terminated()) {
      uint32_t done = first ? 0 : steps - remaining;
      first = false;
      uint32_t start = platform::GetTickCount();
      if (!callback(done, stepSize)) break;
      uint32_t slice = left / remaining;
      uint32_t spent = platform::TicksSince(start);
      if (spent < slice) platform::Sleep(slice - spent);
      // Measured again because Sleep can take longer than asked; the real time is what comes off
      // the remaining duration.
      spent = platform::TicksSince(start);
      left = spent >= left ? 0 : left - spent;
      remaining = left == 0 ? 0 : remaining - 1;
      // With less than a millisecond per round left, the steps grow instead. 100 ms for 150 rounds
      // of size 2 raises the size to 3 and leaves 33 rounds.
      while (remaining > 0 && left / remaining == 0) {
        ++stepSize;
        remaining = left / stepSize;
      }
    }
    // A step size of 0 marks the end; AnimateToggle ignores it. It is also sent when the callback
    // stopped the loop early.
    if (!Application()->Terminated()) callback(0, 0);
  } catch (...) {
    // The state is reset before the exception goes on, otherwise later animations would be
    // refused.
    DoStateChange(0, tsInAnimation | tsCancelHintAnimation);
    throw;
  }
  DoStateChange(0, tsInAnimation | tsCancelHintAnimation);
}

void TBaseLatticeTree::AnimateToggle(const TRect& area, bool expand, int64_t steps) {
  Animate(static_cast<uint32_t>(steps), FAnimationDuration, [&](uint32_t done, uint32_t stepSize) {
    // Without a window there is nothing to scroll, but true lets the animation run its course.
    if (stepSize == 0 || !HandleAllocated()) return true;
    auto step = static_cast<int32_t>(stepSize);
    // Passing the area as both scroll and clip rectangle keeps the pixels outside it untouched.
    ScrollWindow(Handle(), 0, expand ? step : -step, &area, &area);
    // The band is filled on the first round alone. Expanding an area with top 40 by a step of 2
    // fills rows 40 up to 43.
    if (done == 0) {
      // The uncovered band, one pixel higher than the step.
      TRect band = expand ? TRect(area.Left, area.Top, area.Right, area.Top + step + 1)
                          : TRect(area.Left, area.Bottom - step - 1, area.Right, area.Bottom);
      if (TCanvas* dc = GetDC(Handle())) {
        TLatticeTreeColumns& columns = FHeader->Columns();
        dc->Brush().SetStyle(TBrushStyle::bsSolid);
        if (FHeader->UseColumns()) {
          int32_t left = FOffsetX;
          // The band is filled column by column in the column colours, starting at the scrolled
          // left edge and stopping at the right edge of the window.
          for (TColumnIndex c = columns.GetFirstVisibleColumn(); c >= 0 && left < ClientWidth();
               c = columns.GetNextVisibleColumn(c)) {
            TLatticeTreeColumn* column = columns[c];
            dc->Brush().SetColor((column->Options() & coParentColor) ? Color() : column->Color());
            dc->FillRect(TRect(left, band.Top, left + column->Width(), band.Bottom));
            left += column->Width();
          }
        } else {
          dc->Brush().SetColor(Color());
          dc->FillRect(band);
        }
        ReleaseDC(Handle(), dc);
      }
    }
    return true;
  });
}

}  // namespace treeview
