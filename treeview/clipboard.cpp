// The tree's side of drag and drop and of the clipboard: starting a drag,
// the drop target's handlers, the proposed effect, copy, cut and paste, the
// rendering of "Lattice Tree Data" and the insertion of received nodes.

#include <algorithm>
#include <cstring>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/thread.h"
#include "treeview/dragdrop.h"
#include "treeview/dragimage.h"

namespace treeview {

using namespace platform::gui;
using platform::E_FAIL;
using platform::E_UNEXPECTED;
using platform::HRESULT;
using platform::S_OK;

namespace {

// Bits of FScrollDirections. Directions combine, so a point near the top left corner can give sdUp
// | sdLeft = 3, and HandleDragOver then tests each bit on its own.
constexpr uint8_t sdLeft = 1, sdUp = 2, sdRight = 4, sdDown = 8;

// Turns the key flags of a drag call into the shift state that ProposeDropEffect and the event
// handlers work with. The mouse button bits are dropped here.
TShiftState KeyStateToShift(uint32_t keyState) {
  TShiftState s = 0;
  if (keyState & MK_SHIFT) s |= ssShift;
  if (keyState & MK_CONTROL) s |= ssCtrl;
  if (keyState & 0x20) s |= ssAlt;
  return s;
}

// Describes the tree's own format for a query or a request. tymed is a set: passing TYMED_HGLOBAL
// | TYMED_ISTREAM lets the data's owner choose, so the caller must look at the medium it gets
// back.
FORMATETC TreeDataFormat(uint32_t tymed) {
  FORMATETC f;
  f.cfFormat = CF_TREEDATA();
  f.tymed = tymed;
  return f;
}

}  // namespace

// An empty FDragOperations does not forbid dragging: it stands for no restriction and yields copy,
// move and link together.
uint32_t TBaseLatticeTree::AllowedDropEffects() const {
  if (FDragOperations == 0) return DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  uint32_t e = 0;
  if (FDragOperations & doCopy) e |= DROPEFFECT_COPY;
  if (FDragOperations & doMove) e |= DROPEFFECT_MOVE;
  if (FDragOperations & doLink) e |= DROPEFFECT_LINK;
  return e;
}

// Creates the manager on first use, so callers need no null check of their own. The event gets the
// first chance to fill FDragManager, and the default one is made only if it is still empty
// afterwards.
TLTDragManager& TBaseLatticeTree::DragManager() {
  if (!FDragManager) {
    if (OnCreateDragManager) OnCreateDragManager(this, FDragManager);
    if (!FDragManager) FDragManager = std::make_shared<TLTDragManager>(this);
  }
  return *FDragManager;
}

void TBaseLatticeTree::RegisterDropTarget() {
  if (FDropTargetRegistered || !HandleAllocated()) return;
  // The flag records real success: after a failed registration it stays false, so a later call
  // tries again and RevokeDropTarget has nothing to undo.
  FDropTargetRegistered = platform::gui::RegisterDragDrop(Handle(), &DragManager()) == S_OK;
}

// The flag is cleared even when the window handle is gone, so that RegisterDropTarget registers
// the next window instead of returning early.
void TBaseLatticeTree::RevokeDropTarget() {
  if (FDropTargetRegistered && HandleAllocated()) platform::gui::RevokeDragDrop(Handle());
  FDropTargetRegistered = false;
}

// ---- Starting a drag ----------------------------------------------------------------------------

void TBaseLatticeTree::BeginDrag(bool immediate, int32_t threshold) {
  if (FDragType == TLTDragType::dtVCL) {
    // The platform has no in-process drag objects of its own: the drag stays pending.
    DoStateChange(tsVCLDragPending);
    return;
  }
  // A second request while an OLE drag is pending or running would start a nested drag, so it is
  // ignored.
  if (HasState(tsOLEDragging | tsOLEDragPending)) return;
  // A negative threshold means the mouse's own setting; zero is a real value and is kept as given.
  FDragThreshold = threshold < 0 ? Mouse()->DragThreshold() : threshold;
  if (immediate)
    StartOLEDrag(FPanStart);
  else
    DoStateChange(tsOLEDragPending);
}

// Carries a pending drag on. For dtVCL the first call turns the pending state into a running drag
// and later calls only move it; for OLE the call passes control to StartOLEDrag, which returns
// when the drag is over.
void TBaseLatticeTree::DoDragging(TPoint p) {
  if (FDragType == TLTDragType::dtVCL) {
    if (HasState(tsVCLDragPending)) {
      DoStateChange(tsVCLDragging, tsVCLDragPending | tsClearPending | tsEditPending);
      if (FHotNode) {
        InvalidateNode(FHotNode);
        FHotNode = nullptr;
      }
      FPlatformDragSource = true;
      if (OnStartDrag) OnStartDrag(this);
      if (HandleAllocated()) {
        SetCapture(Handle());
        // Outstanding painting is finished before the picture is built and shown, so that the
        // picture does not come to lie over stale pixels.
        UpdateWindow(Handle());
        BuildDragImage(FPanStart, nullptr);
        FDragImage->ShowDragImage();
      }
    }
    if (FPlatformDragSource) PlatformDragMoveTo(p, 0);
    return;
  }
  if (HasState(tsOLEDragPending)) StartOLEDrag(FPanStart);
}

// ---- The platform drag ------------------------------------------------------------------------

namespace {

// The tree whose window lies under a screen point, or nullptr. The drag
// picture lets the mouse through, so this is the window under it on
// whichever form of the program lies there.
TBaseLatticeTree* TreeAt(TPoint screen) {
  // Climbs from the control under the point through its parents, so a point over a control that
  // sits inside a tree still finds that tree. The nearest tree wins when trees are nested.
  for (TWinControl* c = platform::gui::FindControl(platform::gui::WindowFromPoint(screen)); c; c = c->Parent())
    if (auto* tree = dynamic_cast<TBaseLatticeTree*>(c)) return tree;
  return nullptr;
}

}  // namespace

// Runs on the source tree and plays the part of the drag loop. When the pointer crosses from tree
// A to tree B, A gets dsDragLeave, then B gets dsDragEnter and directly after it dsDragMove. Over
// no tree at all, only the leave is sent.
void TBaseLatticeTree::PlatformDragMoveTo(TPoint client, uint32_t keyState) {
  TPoint screen = ClientToScreen(client);
  TBaseLatticeTree* target = TreeAt(screen);
  if (target != FPlatformDragTarget) {
    if (FPlatformDragTarget) FPlatformDragTarget->PlatformDragOver(this, TDragState::dsDragLeave, screen, keyState);
    FPlatformDragTarget = target;
    if (target) target->PlatformDragOver(this, TDragState::dsDragEnter, screen, keyState);
  }
  if (target) target->PlatformDragOver(this, TDragState::dsDragMove, screen, keyState);
}

// Ends the drag by a drop or a cancel. Clearing FPlatformDragSource first makes a nested or
// repeated call return at once, so the target gets one ending and OnEndDrag fires once.
void TBaseLatticeTree::EndPlatformDrag(TPoint client, uint32_t keyState, bool drop) {
  if (!FPlatformDragSource) return;
  FPlatformDragSource = false;
  TPoint screen = ClientToScreen(client);
  // One more move at the release point brings the target's node, mode and FPlatformDropEffect up
  // to date, since the decision below rests on them.
  if (drop) PlatformDragMoveTo(client, keyState);
  TBaseLatticeTree* target = FPlatformDragTarget;
  // Forgotten before the target is called, so that nothing run by its handlers can still reach it
  // through this field.
  FPlatformDragTarget = nullptr;
  if (target) {
    // An effect of 0 means that the target refused the last position. It then gets a leave, which
    // also removes its drop mark, and no drop.
    if (drop && target->FPlatformDropEffect != 0)
      target->PlatformDragDrop(this, screen, keyState);
    else
      target->PlatformDragOver(this, TDragState::dsDragLeave, screen, keyState);
  }
  FDragImage->EndDrag();
  if (OnEndDrag) OnEndDrag(this);
  FinishPlatformDrag();
}

// Repaints part of this tree while the source's drag picture may lie over it. What is under the
// picture goes into its back image and the remainder goes straight to the screen, so the picture
// does not flicker.
void TBaseLatticeTree::RepaintUnderDragImage(TBaseLatticeTree* source, TRect r, bool reshow, bool withNonClient) {
  if (!source || !HandleAllocated()) return;
  TRect client = ClientRect();
  // Cuts r down to the client area. If nothing is left, the call goes on only when the frame was
  // asked for.
  r = TRect(std::max(r.Left, client.Left), std::max(r.Top, client.Top), std::min(r.Right, client.Right),
            std::min(r.Bottom, client.Bottom));
  bool inside = r.Right > r.Left && r.Bottom > r.Top;
  if (!inside && !withNonClient) return;
  source->DragImage().RecaptureBackground(this, inside ? r : TRect(), withNonClient, reshow);
  // The frame and the rest of r are painted on the screen at once; what lies
  // under the picture was painted into its back image.
  if (withNonClient)
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  if (!inside) return;
  TRect image = source->DragImage().GetDragImageRect();
  TPoint origin = ClientToScreen(TPoint(0, 0));
  // The picture's rectangle is in screen coordinates and is moved into client ones: with the
  // client origin at (480, 250), a left top of (500, 300) becomes (20, 50).
  image = TRect(image.Left - origin.X, image.Top - origin.Y, image.Right - origin.X, image.Bottom - origin.Y);
  TRegion region(r);
  if (!image.IsEmpty()) {
    TRegion whole(r);
    // Takes the picture's area out of the region to paint. With r = (0, 0, 100, 100) and the
    // picture at (50, 0, 150, 100), the strip (0, 0, 50, 100) remains.
    CombineRgn(region, whole, TRegion(image), RGN_DIFF);
  }
  RedrawWindow(Handle(), nullptr, &region, RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
}

void TBaseLatticeTree::FinishPlatformDrag() {
  DoStateChange(0, tsUserDragObject | tsVCLDragging | tsVCLDragPending);
}

// The target's side of the platform drag. It reuses HandleDragOver, the handler of the OLE drag,
// and keeps the outcome in FPlatformDropTarget and FPlatformDropEffect for the drop that may
// follow.
uint32_t TBaseLatticeTree::PlatformDragOver(TBaseLatticeTree* source, TDragState state, TPoint screen,
                                            uint32_t keyState) {
  if (state == TDragState::dsDragEnter) DoStateChange(tsVCLDragging);
  // When the pointer leaves the source tree itself the drag still goes on, so its dragging state
  // stays until FinishPlatformDrag clears it.
  if (state == TDragState::dsDragLeave && source != this) DoStateChange(0, tsVCLDragging);
  if (state == TDragState::dsDragMove) {
    TPoint client = ScreenToClient(screen);
    if (CanAutoScroll()) DetermineScrollDirections(client);
  }
  // Link is not on offer here, so Ctrl+Shift finds no effect to pick and the default of
  // ProposeDropEffect remains.
  uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  HandleDragOver(source, keyState, state, screen, effect);
  FPlatformDropTarget = FDropTargetNode;
  // The scroll bit only tells that the tree scrolled. Left in, it would make a refused position
  // look like an accepted one to EndPlatformDrag, which tests for 0.
  FPlatformDropEffect = state == TDragState::dsDragLeave ? 0 : effect & ~DROPEFFECT_SCROLL;
  // HandleDragOver sets a drop node by hit test for the leave as well, so the mark has to be
  // removed after that call.
  if (state == TDragState::dsDragLeave && FDropTargetNode) {
    InvalidateNode(FDropTargetNode);
    FDropTargetNode = nullptr;
  }
  return FPlatformDropEffect;
}

uint32_t TBaseLatticeTree::PlatformDragDrop(TBaseLatticeTree* source, TPoint screen, uint32_t keyState) {
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  // Puts back the node recorded by the last drag over, so that a handler reading the drop target
  // finds the one that matches FDropMode and the effect.
  FDropTargetNode = FPlatformDropTarget;
  uint32_t effect = FPlatformDropEffect;
  // There is no data object in a platform drag: the handler gets nullptr and an empty format list
  // and has to take the nodes from the source tree.
  if (OnDragDrop)
    OnDragDrop(this, source, nullptr, TFormatArray(), KeyStateToShift(keyState), ScreenToClient(screen), effect,
               FDropMode);
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  FDropTargetNode = nullptr;
  FPlatformDropTarget = nullptr;
  FPlatformDropEffect = 0;
  if (source != this) DoStateChange(0, tsVCLDragging);
  return effect;
}

// Runs a whole OLE drag and returns when it has ended. Everything that must be undone sits in
// finish, which runs after a normal end as well as after an exception.
void TBaseLatticeTree::StartOLEDrag(TPoint hotSpot) {
  CancelEditNode();
  if (FHotNode) {
    InvalidateNode(FHotNode);
    FHotNode = nullptr;
  }
  // The dragged nodes are the selected ones, so a focused node outside the selection is added
  // first; otherwise the drag could leave without it.
  if (FFocusedNode && !Selected(FFocusedNode)) {
    AddToSelection(FFocusedNode);
    InvalidateNode(FFocusedNode);
  }
  if (HandleAllocated()) UpdateWindow(Handle());
  // The selection is captured before the drag, because handlers may change it meanwhile.
  // InsertOLEData takes its nodes from this list as long as tsOLEDragging is set.
  FDragSelection = GetSortedSelection(true);
  DoStateChange(tsOLEDragging, tsClearPending | tsOLEDragPending);
  if (OnStartDrag) OnStartDrag(this);
  // Starts as none, so that finish deletes nothing when an exception comes before the drag has set
  // an effect.
  uint32_t effect = DROPEFFECT_NONE;
  auto finish = [&] {
    if (OnEndDrag) OnEndDrag(this);
    // The drag loop took the button release: the tree gets it now.
    if (HandleAllocated()) {
      TPoint p = ScreenToClient(Mouse()->CursorPos());
      UINT msg = HasState(tsRightButtonDown) ? WM_RBUTTONUP : HasState(tsMiddleButtonDown) ? WM_MBUTTONUP : WM_LBUTTONUP;
      // Sent only if the tree still counts a button as held; a release it has already seen is not
      // repeated.
      if (HasState(tsLeftButtonDown | tsRightButtonDown | tsMiddleButtonDown))
        platform::SendMessage(Handle(), msg, 0, PointToLParam(p));
    }
    if (effect == DROPEFFECT_MOVE && (FOptions->MiscOptions() & toAutoDeleteMovedNodes)) {
      BeginUpdate();
      // Nodes a drop moved into another tree are gone already.
      for (PLatticeNode n : FDragSelection)
        if (IsNodeOfTree(n)) DeleteNode(n, true);
      EndUpdate();
    }
    FDragImage->EndDrag();
    DoStateChange(0, tsOLEDragging);
    // Cleared last: the deletion above still needs the list, and so does an optimized insert while
    // the dragging state is set.
    FDragSelection.clear();
  };
  try {
    PDataObject data = DragManager().GetDataObject();
    BuildDragImage(hotSpot, data);
    FDropMode = TDropMode::dmOnNode;
    platform::gui::DoDragDrop(data, &DragManager(), AllowedDropEffects(), effect);
    DragManager().ForceDragLeave();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Paints the selected nodes around the hot spot into a bitmap and hands it to the drag image.
// Nothing is prepared for diNoImage or for an empty size.
void TBaseLatticeTree::BuildDragImage(TPoint hotSpot, const PDataObject& dataObject) {
  if (FDragImageKind == TLTDragImageKind::diNoImage) return;
  // Client coordinates become tree coordinates by subtracting the offsets, which are zero or
  // negative: at FOffsetX = -50, a hot spot at x = 10 lies at tree x = 60.
  TPoint c(hotSpot.X - FOffsetX, hotSpot.Y - FOffsetY);
  TRect r(c.X - FDragWidth / 2, c.Y - FDragHeight / 2, c.X + FDragWidth / 2, c.Y + FDragHeight / 2);
  // Painting starts at 0, as there is nothing left of or above the tree, and target moves the
  // result by what was cut off. With the centre at x = 60 and FDragWidth = 200, r runs from -40 to
  // 160, window starts at 0 and target.X is 40.
  TRect window(std::max(r.Left, 0), std::max(r.Top, 0), r.Right, r.Bottom);
  TPoint target(r.Left < 0 ? -r.Left : 0, r.Top < 0 ? -r.Top : 0);
  if (r.Width() <= 0 || r.Height() <= 0) return;
  TBitmap picture(r.Width(), r.Height());
  picture.SetPixelFormat(TPixelFormat::pf32bit);
  picture.Canvas().Brush().SetColor(Color());
  picture.Canvas().FillRect(TRect(0, 0, r.Width(), r.Height()));
  TLTInternalPaintOptions options = ipSelection | ipSelectedOnly;
  if (FDragImageKind == TLTDragImageKind::diMainColumnOnly) options |= ipMainColumnOnly;
  PaintTree(picture.Canvas(), window, target, options, TPixelFormat::pf32bit);
  TPoint imagePos = ClientToScreen(TPoint(r.Left + FOffsetX, r.Top + FOffsetY));
  // The bitmap was filled with the tree's colour, and the same colour is now the key, so the
  // unpainted background can be told from the nodes.
  FDragImage->SetColorKey(Color());
  FDragImage->PrepareDrag(picture, imagePos, ClientToScreen(hotSpot), dataObject);
}

// ---- The drop target -----------------------------------------------------------------------------

uint32_t TBaseLatticeTree::ProposeDropEffect(TObject* source, TShiftState shift, uint32_t allowed, TPoint) {
  // Chooses one effect out of the allowed set. Within one tree move comes first; from another tree
  // or another program (source is nullptr) copy does. If neither default is allowed, the whole set
  // stays.
  uint32_t result = allowed;
  if (source == this && (allowed & DROPEFFECT_MOVE))
    result = DROPEFFECT_MOVE;
  else if (source != this && (allowed & DROPEFFECT_COPY))
    result = DROPEFFECT_COPY;
  bool ctrl = shift & ssCtrl, sh = shift & ssShift, alt = shift & ssAlt;
  // A key can only choose what is allowed. With copy and move allowed in the same tree the result
  // is move; Ctrl makes it copy, while Ctrl+Shift asks for link, finds it missing and leaves move.
  auto pick = [&](uint32_t e) {
    if (allowed & e) result = e;
  };
  if (ctrl && sh)
    pick(DROPEFFECT_LINK);
  else if (ctrl)
    pick(DROPEFFECT_COPY);
  else if (sh)
    pick(DROPEFFECT_MOVE);
  else if (alt)
    pick(DROPEFFECT_LINK);
  return result;
}

// effect comes in as the set the source allows and goes out as the proposed effect, or none if
// OnDragOver does not accept. Without a handler accept stays false, so a drop is refused.
HRESULT TBaseLatticeTree::HandleDragEnter(uint32_t keyState, TPoint pt, uint32_t& effect) {
  try {
    FAutoScrollStart = 0;
    TShiftState shift = KeyStateToShift(keyState);
    pt = ScreenToClient(pt);
    TBaseLatticeTree* source = DragManager().DragSource();
    effect = ProposeDropEffect(source, shift, effect, pt);
    if (source) source->DragImage().ShowDragImage();
    bool accept = false;
    if (OnDragOver) OnDragOver(this, source, shift, TDragState::dsDragEnter, pt, FDropMode, effect, accept);
    if (accept) {
      THitInfo hit;
      GetHitTestInfoAt(pt.X, pt.Y, true, hit);
      if (hit.HitNode) {
        FDropTargetNode = hit.HitNode;
        TRect r = GetDisplayRect(hit.HitNode, FHeader->MainColumn(), false);
        if (hit.HitPositions & hpOnLabel)
          FDropMode = TDropMode::dmOnNode;
        else
          FDropMode = pt.Y < (r.Top + r.Bottom) / 2 ? TDropMode::dmAbove : TDropMode::dmBelow;
      } else {
        FDropMode = TDropMode::dmNowhere;
      }
    } else {
      effect = DROPEFFECT_NONE;
    }
    return S_OK;
  } catch (...) {
    // Exceptions end here and become a result code, so that an event handler's error does not
    // unwind through the drag loop that called.
    return E_UNEXPECTED;
  }
}

HRESULT TBaseLatticeTree::HandleDragOver(TObject* source, uint32_t keyState, TDragState state, TPoint pt,
                                         uint32_t& effect) {
  try {
    pt = ScreenToClient(pt);
    // Automatic scrolling at the edges.
    DetermineScrollDirections(pt);
    int32_t dx = 0, dy = 0;
    // A step is never taller than the window, so no rows are jumped over: with an increment of 500
    // and a client height of 300 the step is 300.
    int32_t vStep = std::min<int32_t>(static_cast<int32_t>(FScrollBarOptions->VerticalIncrement()), ClientHeight());
    int32_t hStep = static_cast<int32_t>(FScrollBarOptions->HorizontalIncrement());
    uint8_t d = FScrollDirections;
    if ((d & sdUp) && FOffsetY != 0) dy = vStep;
    // The end of the range is reached when this sum equals FRangeY: 300 high at FOffsetY = -700
    // gives 300 + 700 = 1000, and with a range of 1000 there is no further step.
    if ((d & sdDown) && ClientHeight() - FOffsetY != FRangeY) dy = -vStep;
    if ((d & sdLeft) && FOffsetX != 0) dx = hStep;
    if ((d & sdRight) && ClientWidth() - FOffsetX != FRangeX) dx = -hStep;
    bool scrolled = false;
    if (dx || dy) {
      int32_t oldX = FOffsetX, oldY = FOffsetY;
      DoSetOffsetXY(TPoint(FOffsetX + dx, FOffsetY + dy), suoAll);
      // Compares the real offsets, because the requested step may not have been carried out in
      // full.
      scrolled = oldX != FOffsetX || oldY != FOffsetY;
    }
    TShiftState shift = KeyStateToShift(keyState);
    THitInfo hit;
    GetHitTestInfoAt(pt.X, pt.Y, true, hit);
    PLatticeNode node = hit.HitNode;
    bool onLabelOrImage = (hit.HitPositions & (hpOnLabel | hpOnImage | hpOnStateImage)) != 0;
    // In report mode a row counts as a target only over the label or an image of the main column.
    // Elsewhere the drop goes nowhere, as over empty space.
    if ((FOptions->MiscOptions() & toReportMode) && !(onLabelOrImage && hit.HitColumn == FHeader->MainColumn()))
      node = nullptr;
    TDropMode mode = TDropMode::dmNowhere;
    if (node) {
      TRect r = GetDisplayRect(node, NoColumn, false);
      // With drop marks shown, a point beside the label is decided by the row's middle: in a row
      // from 40 to 60, y = 47 gives above and y = 50 gives below. Without drop marks it is on the
      // node.
      if (!onLabelOrImage && (FOptions->PaintOptions() & toShowDropmark))
        mode = pt.Y < (r.Top + r.Bottom) / 2 ? TDropMode::dmAbove : TDropMode::dmBelow;
      else
        mode = TDropMode::dmOnNode;
    }
    if (node != FDropTargetNode || mode != FDropMode) {
      FDropMode = mode;
      if (node != FDropTargetNode) {
        // The expand timer restarts when the node changes and not on every move, so resting on a
        // node with children lets the delay run out.
        StopTimer(ExpandTimer);
        if (FDropTargetNode) InvalidateNode(FDropTargetNode);
        FDropTargetNode = node;
        if (FFocusedColumn == NoColumn) FFocusedColumn = FHeader->MainColumn();
        if (node && (FOptions->AutoOptions() & toAutoDropExpand) && (node->States & vsHasChildren))
          StartTimer(ExpandTimer, FAutoExpandDelay);
      }
      if (node) InvalidateNode(node);
    }
    auto* sourceTree = dynamic_cast<TBaseLatticeTree*>(source);
    TRect pending;
    if (HandleAllocated() && sourceTree && sourceTree->DragImage().Visible()) {
      // If the picture is about to move, it is not shown again after the repaint, because DragTo
      // below puts it in its new place anyway.
      bool willMove = sourceTree->DragImage().WillMove(ClientToScreen(pt));
      // Scrolled: the header moved with the columns, so the frame is painted
      // into the picture's background too.
      if (scrolled)
        RepaintUnderDragImage(sourceTree, ClientRect(), !willMove, true);
      else if (GetUpdateRect(Handle(), &pending, false))
        RepaintUnderDragImage(sourceTree, pending, !willMove);
    }
    // The tree is painted before the picture moves, so what the picture uncovers is already up to
    // date.
    if (HandleAllocated()) UpdateWindow(Handle());
    if (sourceTree) {
      TPoint screen = ClientToScreen(pt);
      if (sourceTree->DragImage().WillMove(screen)) sourceTree->DragImage().DragTo(screen, false);
    }
    effect = ProposeDropEffect(source, shift, effect, pt);
    bool accept = false;
    if (OnDragOver) OnDragOver(this, source, shift, state, pt, FDropMode, effect, accept);
    if (!accept) effect = DROPEFFECT_NONE;
    // Added even after a refusal, so a result other than 0 does not mean accepted; callers mask
    // this bit out before they decide.
    if (scrolled) effect |= DROPEFFECT_SCROLL;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Also the cleanup after a cancelled drag. The picture is hidden before the old drop node is
// repainted, and OnDragOver is told with no source and an empty shift state; its answer is not
// used.
void TBaseLatticeTree::HandleDragLeave() {
  StopTimer(ExpandTimer);
  if (TBaseLatticeTree* source = DragManager().DragSource()) source->DragImage().HideDragImage();
  if (FDropTargetNode) {
    InvalidateNode(FDropTargetNode);
    FDropTargetNode = nullptr;
  }
  if (HandleAllocated()) UpdateWindow(Handle());
  uint32_t effect = 0;
  bool accept = false;
  if (OnDragOver) OnDragOver(this, nullptr, 0, TDragState::dsDragLeave, TPoint(0, 0), FDropMode, effect, accept);
}

HRESULT TBaseLatticeTree::HandleDrop(const PDataObject& dataObject, uint32_t keyState, TPoint pt, uint32_t& effect) {
  StopTimer(ExpandTimer);
  StopTimer(ScrollTimer);
  DoStateChange(0, tsScrolling | tsScrollPending);
  // Removes the drop mark on every way out, including the early returns and an exception from
  // OnDragDrop.
  struct TClearTarget {
    TBaseLatticeTree* Tree;
    ~TClearTarget() {
      if (Tree->FDropTargetNode) {
        Tree->InvalidateNode(Tree->FDropTargetNode);
        Tree->FDropTargetNode = nullptr;
      }
    }
  } clear{this};
  TBaseLatticeTree* source = DragManager().DragSource();
  // Repeats the move at the drop point, so that node, mode and effect belong to the place of the
  // release and the handler can still refuse.
  HRESULT result = HandleDragOver(source, keyState, TDragState::dsDragMove, pt, effect);
  // A refused drop that scrolled on the way carries only the scroll bit, hence the mask.
  if (result != S_OK || (effect & ~DROPEFFECT_SCROLL) == 0) return E_FAIL;
  TShiftState shift = KeyStateToShift(keyState);
  TPoint client = ScreenToClient(pt);
  TFormatArray formats;
  std::shared_ptr<IEnumFORMATETC> e;
  if (!dataObject || dataObject->EnumFormatEtc(DATADIR_GET, e) != S_OK || !e || e->Reset() != S_OK)
    return E_UNEXPECTED;
  FORMATETC f;
  uint32_t got = 0;
  while (e->Next(1, &f, &got) == S_OK && got == 1) formats.push_back(f.cfFormat);
  if (OnDragDrop) {
    try {
      OnDragDrop(this, source, dataObject, formats, shift, client, effect, FDropMode);
    } catch (...) {
      throw;
    }
  }
  return S_OK;
}

// ---- The clipboard ---------------------------------------------------------------------------------

void TBaseLatticeTree::CopyToClipboard() {
  // The nodes are marked only after the clipboard has accepted the data, so a failure leaves marks
  // and state as they were. The marks matter later: RenderData with forClipboard collects the
  // nodes by GetCutCopyNodes and not by the selection.
  if (SelectedCount() == 0) return;
  auto data = std::make_shared<TLTDataObject>(this, true);
  if (OleSetClipboard(data) != S_OK) return;
  MarkCutCopyNodes();
  DoStateChange(tsCopyPending);
  Invalidate();
}

// Nothing is deleted here. The nodes stay, marked, until a paste moves them or DeleteCutNodes
// removes them; a read-only tree therefore does not cut.
void TBaseLatticeTree::CutToClipboard() {
  if (SelectedCount() == 0 || (FOptions->MiscOptions() & toReadOnly)) return;
  auto data = std::make_shared<TLTDataObject>(this, true);
  if (OleSetClipboard(data) != S_OK) return;
  MarkCutCopyNodes();
  DoStateChange(tsCutPending, tsCopyPending);
  Invalidate();
}

void TBaseLatticeTree::CancelCutOrCopy() {
  if (!HasState(tsCutPending | tsCopyPending)) return;
  for (PLatticeNode n = FRoot->FirstChild; n; n = NextInTreeNoInit(n)) n->States &= ~vsCutOrCopy;
  DoStateChange(0, tsCutPending | tsCopyPending);
  if (HandleAllocated()) Invalidate();
}

void TBaseLatticeTree::DeleteCutNodes() {
  if (!HasState(tsCutPending)) return;
  BeginUpdate();
  PLatticeNode n = FRoot->FirstChild;
  while (n) {
    if (n->States & vsCutOrCopy) {
      // The successor is taken before the deletion and lies beyond the whole subtree, as the
      // children go with their node and the walk must not continue from one of them.
      PLatticeNode next = NextAfterSubtree(n);
      DeleteNode(n, true);
      n = next;
    } else {
      n = NextInTreeNoInit(n);
    }
  }
  EndUpdate();
  DoStateChange(0, tsCutPending);
}

bool TBaseLatticeTree::PasteFromClipboard() {
  if (FOptions->MiscOptions() & toReadOnly) return false;
  PDataObject data;
  if (OleGetClipboard(data) != S_OK || !data) throw ELatticeTreeError(SClipboardFailed, hcTFClipboardFailed);
  TBaseLatticeTree* source = GetSourceTree(data);
  // Nodes cut from a tree of this process are moved directly; copied nodes and data from elsewhere
  // are read from the stream format.
  bool result = InsertOLEData(source, data, FFocusedNode, FDefaultPasteMode, source && source->HasState(tsCutPending));
  if (source == this)
    DoStateChange(0, tsCutPending);
  else if (source)
    source->DeleteCutNodes();
  return result;
}

// Returns nullptr for data without a tree reference, from another process or from a tree that is
// gone; callers then treat it as foreign data.
TBaseLatticeTree* TBaseLatticeTree::GetSourceTree(const PDataObject& dataObject) {
  if (!dataObject) return nullptr;
  FORMATETC f;
  f.cfFormat = CF_TREEREFERENCE();
  STGMEDIUM m;
  if (dataObject->GetData(f, m) != S_OK) return nullptr;
  TBaseLatticeTree* result = nullptr;
  // Only a block of the exact size, made by this process, names a tree, and
  // only one that is alive: no address from outside is ever used.
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal && GlobalSize(m.hGlobal) == 12) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(m.hGlobal));
    uint32_t pid = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    uint64_t token;
    // Copied bytewise, since four bytes into the block the token need not be aligned for a 64-bit
    // read.
    std::memcpy(&token, p + 4, sizeof(token));
    GlobalUnlock(m.hGlobal);
    if (pid == platform::GetCurrentProcessId() && token != 0) result = LiveTree(token);
  }
  ReleaseStgMedium(m);
  return result;
}

bool TBaseLatticeTree::InsertOLEData(TBaseLatticeTree* source, const PDataObject& dataObject, PLatticeNode target,
                                     TLTNodeAttachMode mode, bool optimized) {
  using M = TLTNodeAttachMode;
  if (!dataObject) return false;
  FORMATETC query = TreeDataFormat(TYMED_HGLOBAL | TYMED_ISTREAM);
  bool result = dataObject->QueryGetData(query) == S_OK;
  // In a read-only tree the result only tells whether the format is present; nothing is inserted.
  if (!result || (FOptions->MiscOptions() & toReadOnly)) return result;
  // Nodes connected nowhere would belong to no tree: such a paste is refused.
  if (mode == M::amNoWhere) return false;
  if (target && !IsNodeOfTree(target)) target = nullptr;
  BeginUpdate();
  // Pairs with BeginUpdate on all the return paths below and when an exception passes.
  struct TEnd {
    TBaseLatticeTree* Tree;
    ~TEnd() { Tree->EndUpdate(); }
  } end{this};
  result = false;
  // Before or after needs a sibling. Without a target the nodes become first or last children of
  // the root instead.
  if (!target) {
    if (mode == M::amInsertBefore) mode = M::amAddChildFirst;
    if (mode == M::amInsertAfter) mode = M::amAddChildLast;
  }
  if (optimized && source) {
    TNodeArray nodes = source->HasState(tsOLEDragging) ? source->FDragSelection : source->GetCutCopyNodes(true);
    // These modes put each node directly next to the target, so the last must go first: placing C,
    // B, A after T gives T, A, B, C.
    if (!(mode == M::amInsertBefore || mode == M::amAddChildLast)) std::reverse(nodes.begin(), nodes.end());
    for (PLatticeNode n : nodes) {
      if (!source->IsNodeOfTree(n)) continue;
      // A node cannot be moved next to or below itself, so the target and its ancestors are left
      // out and the other nodes still move.
      if (target && (n == target || HasAsParent(target, n))) continue;
      source->MoveTo(n, target ? target : (source == this ? nullptr : RootNode()), mode, false);
    }
    return true;
  }
  TChangeReason reason = source == this ? TChangeReason::crNodeCopied : TChangeReason::crNodeAdded;
  STGMEDIUM medium;
  std::unique_ptr<platform::TStream> owned;
  platform::TStream* stream = nullptr;
  if (dataObject->GetData(TreeDataFormat(TYMED_ISTREAM | TYMED_HGLOBAL), medium) != S_OK) return false;
  void* locked = nullptr;
  if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
    stream = medium.pstm.get();
  } else if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
    // The first 32 bits count the bytes that follow; a count beyond the block is refused.
    size_t size = GlobalSize(medium.hGlobal);
    locked = GlobalLock(medium.hGlobal);
    const auto* p = static_cast<const uint8_t*>(locked);
    // The size is tested first: for a block of under 4 bytes, size - 4 would wrap around to a huge
    // number and the count would seem to fit.
    uint32_t count = size >= 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
    if (size >= 4 && count <= size - 4) {
      owned = std::make_unique<TOLEMemoryStream>(p + 4, count);
      stream = owned.get();
    }
  }
  std::vector<PLatticeNode> added;
  bool failed = stream == nullptr;
  if (stream) {
    try {
      while (stream->Position() < stream->Size()) {
        PLatticeNode node = MakeNewNode();
        InternalConnectNode(node, target ? target : FRoot, mode, this);
        // Noted before reading, so that a node whose data breaks off halfway is also removed by
        // the handler below.
        added.push_back(node);
        AddFromStream(*stream, StreamVersion, node);
        bool allowed = true;
        if (OnNodeCopying) OnNodeCopying(this, node, target, allowed);
        if (allowed) {
          if (OnNodeCopied) OnNodeCopied(this, node);
        } else {
          // A node refused by the event leaves the list before it is deleted, so the rollback does
          // not meet it again.
          added.pop_back();
          DeleteNode(node, true);
          node = nullptr;
        }
        StructureChanged(node, reason);
      }
    } catch (const platform::Exception&) {
      // Data that does not read as nodes inserts nothing.
      failed = true;
      for (auto it = added.rbegin(); it != added.rend(); ++it)
        if (IsNodeOfTree(*it)) DeleteNode(*it, true);
    }
  }
  // The stream reads from the locked block and so has to go before the block is unlocked and
  // released.
  owned.reset();
  if (locked) GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(medium);
  return !failed;
}

HRESULT TBaseLatticeTree::RenderData(const FORMATETC& format, STGMEDIUM& medium, bool forClipboard) {
  medium = STGMEDIUM{};
  if (format.cfFormat == CF_TREEDATA() && (format.tymed & (TYMED_ISTREAM | TYMED_HGLOBAL))) {
    // For the clipboard the marked nodes are written, so a selection changed since the copy does
    // not alter what is pasted; a drag uses the current selection.
    TNodeArray nodes = forClipboard ? GetCutCopyNodes(true) : GetSortedSelection(true);
    if (format.tymed & TYMED_ISTREAM) {
      auto stream = std::make_shared<platform::TMemoryStream>();
      for (PLatticeNode n : nodes) WriteNodeAnchored(*stream, n);
      stream->SetPosition(0);
      medium.tymed = TYMED_ISTREAM;
      medium.pstm = stream;
      return S_OK;
    }
    platform::TMemoryStream stream;
    for (PLatticeNode n : nodes) WriteNodeAnchored(stream, n);
    // The length must fit in 32 bits together with its own 4 bytes. An empty result is a failure
    // too.
    if (stream.Size() == 0 || stream.Size() > UINT32_MAX - 4) return E_FAIL;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, static_cast<size_t>(stream.Size()) + 4);
    auto* p = static_cast<uint8_t*>(GlobalLock(medium.hGlobal));
    auto count = static_cast<uint32_t>(stream.Size());
    // The length goes first, lowest byte first: 300 bytes of data start with 44, 1, 0, 0 in a
    // block of 304. InsertOLEData needs it because a global block can be larger than what was
    // asked for.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(count >> (8 * i));
    std::memcpy(p + 4, stream.Memory(), count);
    GlobalUnlock(medium.hGlobal);
    return S_OK;
  }
  HRESULT result = E_FAIL;
  if (OnRenderOLEData) OnRenderOLEData(this, format, medium, forClipboard, result);
  return result;
}

void TBaseLatticeTree::ListNativeFormats(TFormatEtcArray& formats) {
  formats = FClipboardFormats->Count() == 0 ? TFormatEtcArray{} : FormatsForTree(this, FClipboardFormats.get());
  if (OnGetUserClipboardFormats) OnGetUserClipboardFormats(this, formats);
}

}  // namespace treeview
