// TBaseLatticeTree: construction and destruction, the published properties,
// window creation, loading, the event dispatchers and the window messages
// the tree answers outside input, painting and editing.
#include "treeview/basetree.h"
#include "treeview/dragdrop.h"
#include "treeview/dragimage.h"
#include "treeview/panning.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "platform/wintimer.h"
#include "treeview/resources.h"

namespace treeview {

void WorkerAddRef();
void WorkerRelease();

using namespace platform::gui;
using platform::LRESULT;
using platform::TMessage;

namespace {
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  int64_t p = a * b;
  int64_t r = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int32_t>(r);
}
}  // namespace


// ---- Life cycle ------------------------------------------------------------------

TBaseLatticeTree::TBaseLatticeTree(TComponent* owner, const TOptionsFactory& optionsFactory)
    : TCustomControl(owner) {
  FStringManager = std::make_unique<uikit::TStringManager>();
  InitializeGlobalStructures();
  FCheckImages = SharedCheckImages(FCheckImageKind);
  WorkerAddRef();
  FHasWorkerReference = true;
  SetControlStyle((ControlStyle() & ~csSetCaption) | csCaptureMouse | csOpaque | csDisplayDragImage |
                  csDoubleClicks | csClickEvents);
  AllocateInternalDataArea(0);
  FRoot->Parent = reinterpret_cast<PLatticeNode>(this);
  FRoot->States = vsInitialized | vsExpanded | vsHasChildren | vsVisible;
  FRoot->TotalCount = 1;
  FRoot->NodeHeight = static_cast<uint16_t>(FDefaultNodeHeight);
  FRoot->TotalHeight = FRoot->NodeHeight;
  FRoot->Align = 50;
  SetBounds(Left(), Top(), 200, 100);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  FScrollBarOptions = std::make_unique<TScrollBarOptions>(this);
  FPlusBM = std::make_unique<TBitmap>();
  FMinusBM = std::make_unique<TBitmap>();
  FHeader = std::make_unique<TLTHeader>(this);
  SetDoubleBuffered(false);
  for (TChangeLink* link : {&FImageChangeLink, &FImages1ChangeLink, &FStateChangeLink, &FCustomCheckChangeLink})
    link->OnChange = [this](TObject*) { ImageListChange(); };
  FBackground = std::make_unique<TBitmap>();
  FColors = std::make_unique<TLTColors>(this);
  FHotFonts = std::make_unique<TLTHotFonts>(this);
  RegisterTreeFormats();
  FReferenceToken = RegisterLiveTree(this);
  FDragImage = std::make_unique<TLTDragImage>(this);
  FDragImage->SetFade(true);
  FDragImage->SetPreBlendBias(0);
  FDragImage->SetPostBlendBias(0);
  FDragImage->SetTransparency(200);
  FClipboardFormats = std::make_unique<TClipboardFormats>(this);
  FOptions = optionsFactory ? optionsFactory(this) : std::make_unique<TCustomLatticeTreeOptions>(this);
  if (!FOptions) FOptions = std::make_unique<TCustomLatticeTreeOptions>(this);
}

TBaseLatticeTree::~TBaseLatticeTree() {
  FStringManager.reset();
  FObjectList.clear();
  // A running edit is dropped without events.
  if (FEditLink) {
    if (HasState(tsEditing)) FEditLink->CancelEditing();
    FEditLink.reset();
  }
  // No events and no questions from here on.
  FStates |= tsDestroyPending;
  Destroying();
  FOptions->FMiscOptions &= ~toReadOnly;
  InterruptValidation();
  if (FHasWorkerReference) {
    FHasWorkerReference = false;
    WorkerRelease();
  }
  StopWheelPanning();
  CancelEditNode();
  Clear();
  FClipboardFormats.reset();
  // Data objects and references of this tree find it no longer.
  UnregisterLiveTree(FReferenceToken);
  if (FDragManager) FDragManager->Detach();
  // Timers first, then the window: nothing started by the tree outlives it.
  for (platform::UINT_PTR id = ExpandTimer; id <= SearchTimer; ++id) StopTimer(id);
  SetImages(nullptr);
  SetImages1(nullptr);
  SetStateImages(nullptr);
  SetCustomCheckImages(nullptr);
  DestroyHandle();
  FreeNodeMemory(FRoot);
  FRoot = nullptr;
}

// ---- Dispatchers -----------------------------------------------------------------

void TBaseLatticeTree::DoGetNodeDataSize(int32_t& size) {
  size = static_cast<int32_t>(sizeof(void*));
  if (OnGetNodeDataSize) OnGetNodeDataSize(this, size);
}

void TBaseLatticeTree::DoInitNode(PLatticeNode parent, PLatticeNode node, TLatticeNodeInitStates& initStates) {
  if (OnInitNode) OnInitNode(this, parent, node, initStates);
}

void TBaseLatticeTree::DoInitChildren(PLatticeNode node, uint32_t& childCount) {
  if (OnInitChildren) OnInitChildren(this, node, childCount);
}

void TBaseLatticeTree::DoReset(PLatticeNode node) {
  if (OnResetNode) OnResetNode(this, node);
}

void TBaseLatticeTree::DoMeasureItem(TCanvas* canvas, PLatticeNode node, int32_t& nodeHeight) {
  if (OnMeasureItem) OnMeasureItem(this, canvas, node, nodeHeight);
}

void TBaseLatticeTree::DoBeforeFreeNode(PLatticeNode node) {
  if ((node->States & (vsInitialized | vsOwnsObject)) && OnBeforeFreeNode) OnBeforeFreeNode(this, node);
}

void TBaseLatticeTree::DoFreeNode(PLatticeNode node) {
  if (node == FHotNode) FHotNode = nullptr;
  // Pending notifications never hand out a freed node.
  if (node == FDropTargetNode) FDropTargetNode = nullptr;
  if (node == FLastChangedNode) FLastChangedNode = nullptr;
  if (node == FLastStructureChangeNode) FLastStructureChangeNode = nullptr;
  if (node == FCheckNode) {
    FCheckNode = nullptr;
    FStates &= ~(tsKeyCheckPending | tsMouseCheckPending);
  }
  try {
    if ((node->States & (vsInitialized | vsOwnsObject)) && OnFreeNode) OnFreeNode(this, node);
  } catch (...) {
    FreeNodeMemory(node);
    throw;
  }
  FreeNodeMemory(node);
}

void TBaseLatticeTree::DoStructureChange(PLatticeNode node, TChangeReason reason) {
  StopTimer(StructureChangeTimer);
  if (OnStructureChange) OnStructureChange(this, node, reason);
  DoStateChange(0, tsStructureChangePending);
  FLastStructureChangeNode = nullptr;
  FLastStructureChangeReason = TChangeReason::crIgnore;
}

void TBaseLatticeTree::DoChange(PLatticeNode node) {
  StopTimer(ChangeTimer);
  if (OnChange) OnChange(this, node);
  DoStateChange(0, tsChangePending);
  FLastChangedNode = nullptr;
}

void TBaseLatticeTree::DoUpdating(TLTUpdateState state) {
  if (OnUpdating) OnUpdating(this, state);
}

bool TBaseLatticeTree::DoNodeMoving(PLatticeNode node, PLatticeNode target) {
  bool allowed = true;
  if (OnNodeMoving) OnNodeMoving(this, node, target, allowed);
  return allowed;
}

void TBaseLatticeTree::DoNodeMoved(PLatticeNode node) {
  if (OnNodeMoved) OnNodeMoved(this, node);
}

void TBaseLatticeTree::DoNodeDeleted() {
  if (OnNodeDeleted && !HasState(tsDestroyPending)) OnNodeDeleted(this);
}

void TBaseLatticeTree::DoDeletingNode(PLatticeNode node, bool& reindex, bool& allowDelete) {
  if (OnDeletingNode) OnDeletingNode(this, node, reindex, allowDelete);
}

void TBaseLatticeTree::DoSortingNodes(PLatticeNode node1, PLatticeNode node2, TColumnIndex column, int32_t& result,
                                      std::u16string& text1, std::u16string& text2, bool& sortingAllowed) {
  if (OnSortingNodes) OnSortingNodes(this, node1, node2, column, result, text1, text2, sortingAllowed);
}

int32_t TBaseLatticeTree::DoCompareNodesEvent(PLatticeNode node1, PLatticeNode node2, TColumnIndex column) {
  int32_t result = 0;
  if (OnCompareNodes) OnCompareNodes(this, node1, node2, column, result);
  return result;
}

bool TBaseLatticeTree::DoFocusChanging(PLatticeNode oldNode, PLatticeNode newNode, TColumnIndex oldColumn,
                                       TColumnIndex newColumn) {
  bool allowed = true;
  if (OnFocusChanging) OnFocusChanging(this, oldNode, newNode, oldColumn, newColumn, allowed);
  FFocusNodeChanged = oldNode != newNode;
  FFocusColumnChanged = oldColumn != newColumn;
  FEditorsOneShot = true;
  return allowed;
}

void TBaseLatticeTree::DoFocusNode(PLatticeNode node, bool ask) {
  if (HasState(tsEditing) && !EndEditNode()) return;
  if (node && IsRoot(node)) node = nullptr;
  if (node != FFocusedNode && (!ask || DoFocusChanging(FFocusedNode, node, FFocusedColumn, FFocusedColumn))) {
    PLatticeNode old = FFocusedNode;
    if (old) {
      if ((FOptions->AutoOptions() & toAutoExpand) && node && node->Parent == old->Parent &&
          (old->States & vsExpanded))
        ToggleExpanded(old);
      else
        InvalidateNode(old);
    }
    FFocusedNode = node;
  }
  if (FFocusedNode) {
    if (FHeader->UseColumns() && FFocusedColumn < 0) FFocusedColumn = 0;
    if ((FOptions->AutoOptions() & toAutoExpand) && !(FFocusedNode->States & vsExpanded))
      ToggleExpanded(FFocusedNode);
    InvalidateNode(FFocusedNode);
    if (FUpdateCount == 0) {
      bool buttons = HasState(tsLeftButtonDown | tsMiddleButtonDown | tsRightButtonDown);
      ScrollIntoView(FFocusedNode, (FOptions->SelectionOptions() & toCenterScrollIntoView) && !buttons,
                     !(FOptions->AutoOptions() & toDisableAutoscrollOnFocus));
    }
  }
  if (SelectedCount() == 0) ResetRangeAnchor();
}

void TBaseLatticeTree::DoFocusChange(PLatticeNode node, TColumnIndex column) {
  FStates &= ~tsFocusIsChanging;
  if (OnFocusChanged) OnFocusChanged(this, node, column);
  if (OnFocusChangedEx) OnFocusChangedEx(this, node, column, FFocusNodeChanged, FFocusColumnChanged);
}

bool TBaseLatticeTree::DoExpanding(PLatticeNode node) {
  bool allowed = true;
  if (OnExpanding) OnExpanding(this, node, allowed);
  return allowed;
}

bool TBaseLatticeTree::DoCollapsing(PLatticeNode node) {
  bool allowed = true;
  if (OnCollapsing) OnCollapsing(this, node, allowed);
  return allowed;
}

void TBaseLatticeTree::DoExpanded(PLatticeNode node) {
  TLTAutoOptions autoOpts = FOptions->AutoOptions();
  if ((autoOpts & toAutoFocusOnExpandedNode) && node != FFocusedNode) SetFocusedNode(node);
  if ((autoOpts & toAutoSelectOnExpandedNode) && FFocusedNode && !Selected(FFocusedNode) &&
      !(FOptions->PaintOptions() & (toAlwaysHideSelection | toHideSelection))) {
    ClearSelection();
    SetSelected(FFocusedNode, true);
  }
  if (OnExpanded) OnExpanded(this, node);
}

void TBaseLatticeTree::DoCollapsed(PLatticeNode node) {
  TLTAutoOptions autoOpts = FOptions->AutoOptions();
  if ((autoOpts & toAutoFocusOnCollapsedNode) && node != FFocusedNode) SetFocusedNode(node);
  if ((autoOpts & toAutoSelectOnCollapsedNode) && FFocusedNode && !Selected(FFocusedNode) &&
      !(FOptions->PaintOptions() & (toAlwaysHideSelection | toHideSelection))) {
    ClearSelection();
    SetSelected(FFocusedNode, true);
  }
  if (OnCollapsed) OnCollapsed(this, node);
}

void TBaseLatticeTree::DoGetImageIndex(PLatticeNode node, TLTImageKind kind, TLTImageType imageType,
                                       TColumnIndex column, bool& ghosted, int32_t& index) {
  if (OnGetImageIndex) OnGetImageIndex(this, node, kind, imageType, column, ghosted, index);
}

bool TBaseLatticeTree::GetCellText(PLatticeNode, TColumnIndex, std::u16string& text) {
  text.clear();
  return false;
}

// ---- Hooks ---------------------------------------------------------------------------

void TBaseLatticeTree::UpdateScrollBars(bool doRepaint) {
  UpdateRanges();
  if (!HandleAllocated() || HasState(tsDestroyPending)) return;
  UpdateScrollBar(SB_HORZ, doRepaint);
  UpdateScrollBar(SB_VERT, doRepaint);
}

void TBaseLatticeTree::UpdateScrollBar(int32_t bar, bool doRepaint) {
  if (!HandleAllocated() || HasState(tsDestroyPending)) return;
  UpdateRanges();
  bool horz = bar == SB_HORZ;
  TScrollStyle style = FScrollBarOptions->ScrollBars();
  bool wanted = style == TScrollStyle::ssBoth || style == (horz ? TScrollStyle::ssHorizontal : TScrollStyle::ssVertical);
  auto reapply = [&](int32_t offset) {
    DoSetOffsetXY(horz ? TPoint{offset, FOffsetY} : TPoint{FOffsetX, offset}, suoAll);
  };
  if (!wanted) {
    ShowScrollBar(Handle(), bar, false);
    reapply(horz ? FOffsetX : FOffsetY);
    return;
  }
  int32_t range = horz ? FRangeX : FRangeY;
  int32_t client = horz ? ClientWidth() : ClientHeight();
  bool always = FScrollBarOptions->AlwaysVisible();
  SCROLLINFO si{};
  si.fMask = SIF_ALL;
  if (client < range || always) {
    si.nMin = 0;
    si.nMax = range;
    si.nPos = -(horz ? FOffsetX : FOffsetY);
    si.nPage = static_cast<uint32_t>(std::max(0, client + 1));
    if (always) si.fMask |= SIF_DISABLENOSCROLL;
    ShowScrollBar(Handle(), bar, true);
    SetScrollInfo(Handle(), bar, si, doRepaint);
  } else {
    SetScrollInfo(Handle(), bar, si, false);
    ShowScrollBar(Handle(), bar, false);
  }
  if (HandleAllocated()) reapply(-GetScrollPos(Handle(), bar));
}

void TBaseLatticeTree::RebuildSharedCheckImages() { RebuildCheckImageLists(); }


void TBaseLatticeTree::AdjustPaintCellRect(TLTPaintInfo&, TColumnIndex&) {}

void TBaseLatticeTree::UpdateHeaderRect() {
  FHeaderRect = TRect();
  if (!HandleAllocated() || !(FHeader->Options() & hoVisible)) return;
  // The header sits in the frame, right above the client area.
  TRect window;
  GetWindowRect(Handle(), window);
  TPoint origin{0, 0};
  platform::gui::ClientToScreen(Handle(), origin);
  int32_t x = origin.X - window.Left, y = origin.Y - window.Top;
  FHeaderRect = TRect(x, y - static_cast<int32_t>(FHeader->Height()), x + ClientWidth(), y);
}

void TBaseLatticeTree::PrintNonClient(TCanvas& dc) {
  if (!HandleAllocated()) return;
  TRect r(0, 0, Width(), Height());
  auto style = static_cast<uint32_t>(GetWindowLong(Handle(), GWL_STYLE));
  auto exStyle = static_cast<uint32_t>(GetWindowLong(Handle(), GWL_EXSTYLE));
  // The window's own edge, as its frame paints it.
  if (exStyle & WS_EX_CLIENTEDGE) DrawEdge(dc, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if ((style & WS_BORDER) && (style & WS_CHILD)) FrameRect(dc, r, clWindowFrame);
  PaintBorder(dc);
  if (FHeader->Options() & hoVisible) {
    UpdateHeaderRect();
    if (!FHeaderRect.IsEmpty()) FHeader->Columns().PaintHeader(dc, FHeaderRect, FOffsetX);
  }
}

void TBaseLatticeTree::StopHeaderTimers() {
  StopTimer(ScrollTimer);
  StopTimer(EditTimer);
  DoStateChange(0, tsScrolling | tsScrollPending | tsEditPending);
}

void TBaseLatticeTree::DoColumnResize(TColumnIndex column) {
  if (!IsLive()) return;
  // Multi-line nodes are measured again for the new width.
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->States & vsMultiline) n->States &= ~vsHeightMeasured;
  UpdateScrollBars(true);
  RepaintTree();
  // The header shows the new widths too (it lies outside the client area).
  FHeader->Invalidate(nullptr);
  if (FHeader->States() & hsResizePending) UpdateWindow(Handle());
  if (OnColumnResize) OnColumnResize(FHeader.get(), column);
  UpdateEditors();
  LayoutScrollingPanel();
}

void TBaseLatticeTree::DoScroll(int32_t deltaX, int32_t deltaY) {
  if (FOptions->MiscOptions() & toUseInternalObjects) {
    if (HasState(tsEditing)) EndEditNode();
    if (!Focused() && CanFocus()) SetFocus();
  }
  if (OnScroll) OnScroll(this, deltaX, deltaY);
}

void TBaseLatticeTree::DoHeaderClick(TColumnIndex column, TMouseButton button, TShiftState shift, int32_t x,
                                     int32_t y) {
  TLatticeTreeColumns& columns = FHeader->Columns();
  if (columns.IsValidColumn(column) && (columns[column]->Options() & coAutoSortingAllowed)) {
    TSortDirection direction = FHeader->SortDirection();
    bool searchHit = false;
    if (button == TMouseButton::mbLeft) {
      TRect b = columns[column]->SearchButtonRect();
      TRect h = HeaderRect();
      // x, y are header coordinates; the button rectangle is in header paint coordinates.
      TPoint p{x + h.Left, y + h.Top};
      searchHit = !b.IsEmpty() && p.X >= b.Left && p.X < b.Right && p.Y >= b.Top && p.Y < b.Bottom;
    }
    FSortingAllowed = (FOptions->AutoOptions() & toAutoSorting) && !searchHit;
    bool allowed = FSortingAllowed;
    if (OnHeaderClickEx) OnHeaderClickEx(FHeader.get(), column, button, shift, x, y, searchHit, allowed);
    FSortingAllowed = allowed;
    if (allowed) {
      bool autoDirection = (FOptions->AutoOptions() & toAutoSortDirection) != 0;
      if (autoDirection)
        direction = direction == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                             : TSortDirection::sdAscending;
      if (OnSortingPrepare) OnSortingPrepare(FHeader.get(), column, button, shift, x, y, direction, allowed);
      FSortingAllowed = allowed;
      if (allowed) {
        DoStateChange(tsAutoSorting);
        if (FHeader->SortColumn() != column) {
          FHeader->SetSortColumn(column);
          if (!autoDirection) {
            direction = TSortDirection::sdAscending;
            FHeader->SetSortDirection(direction);
          }
        }
        if (direction != FHeader->SortDirection() && autoDirection) FHeader->SetSortDirection(direction);
      }
    }
  }
  if (!HasState(tsAutoSorting) && OnHeaderClick) OnHeaderClick(FHeader.get(), column, button, shift, x, y);
  DoStateChange(0, tsAutoSorting);
}

bool TBaseLatticeTree::ColumnIsEmpty(PLatticeNode node, TColumnIndex column) {
  bool empty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, node, column, empty);
  return empty;
}

int32_t TBaseLatticeTree::DoIncrementalSearch(PLatticeNode node, const std::u16string& text) {
  int32_t result = 0;
  if (OnIncrementalSearch) OnIncrementalSearch(this, node, text, result);
  return result;
}

std::u16string TBaseLatticeTree::DoGetNodeHint(PLatticeNode, TColumnIndex) { return platform::Utf8ToUtf16(Hint()); }

std::u16string TBaseLatticeTree::DoGetNodeToolTip(PLatticeNode, TColumnIndex) {
  return platform::Utf8ToUtf16(Hint());
}

bool TBaseLatticeTree::DoGetEditorHint(PLatticeNode, TColumnIndex, int32_t, TLSTTextType, std::u16string& text) {
  size_t first = 0, last = FHintExEditor.size();
  while (first < last && FHintExEditor[first] <= 32) ++first;
  while (last > first && FHintExEditor[last - 1] <= 32) --last;
  if (first < last) text = FHintExEditor;
  return true;
}

void TBaseLatticeTree::MainColumnChanged() {}

void TBaseLatticeTree::InvalidateNode(PLatticeNode node) {
  if (!node || !HandleAllocated() || FUpdateCount != 0) return;
  if (IsRoot(node)) {
    Invalidate();
    return;
  }
  // The node's row, across the whole width; nothing for a row out of view.
  TRect r = GetDisplayRect(node, NoColumn, false);
  if (!r.IsEmpty()) InvalidateRect(Handle(), &r, false);
}

void TBaseLatticeTree::InvalidateToBottom(PLatticeNode) {
  if (HandleAllocated() && FUpdateCount == 0) Invalidate();
}

void TBaseLatticeTree::InvalidateColumn(TColumnIndex column) {
  if (!HandleAllocated() || !FHeader->Columns().IsValidColumn(column)) return;
  const TLatticeTreeColumn* c = FHeader->Columns()[column];
  TRect r(c->Left() + FOffsetX, 0, c->Left() + c->Width() + FOffsetX, ClientHeight());
  InvalidateRect(Handle(), &r, false);
}

void TBaseLatticeTree::RepaintNode(PLatticeNode node) {
  if (!node || node == FRoot || !HandleAllocated()) return;
  TRect r = GetDisplayRect(node, NoColumn, false);
  if (r.IsEmpty()) return;
  RedrawWindow(Handle(), &r, nullptr, RDW_INVALIDATE | RDW_VALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_UPDATENOW);
}

void TBaseLatticeTree::RepaintTree() {
  if (HandleAllocated()) Invalidate();
}

bool TBaseLatticeTree::StartTimer(platform::UINT_PTR id, uint32_t ms) {
  if (HasState(tsDestroyPending)) return false;
  if (!HandleAllocated()) {
    if (!Parent()) return false;
    HandleNeeded();
  }
  return platform::SetTimer(Handle(), id, ms) != 0;
}

void TBaseLatticeTree::StopTimer(platform::UINT_PTR id) {
  if (HandleAllocated()) platform::KillTimer(Handle(), id);
}

void TBaseLatticeTree::ImageListChange() {
  if (!HasState(tsDestroyPending)) RepaintTree();
}

// ---- Properties ---------------------------------------------------------------------------

void TBaseLatticeTree::SetBackground(const TBitmap& value) {
  FBackground->Assign(value);
  RepaintTree();
}

void TBaseLatticeTree::SetAlignment(TAlignment value) {
  if (value == FAlignment) return;
  FAlignment = value;
  TLatticeTreeColumns& columns = FHeader->Columns();
  for (TColumnIndex i = 0; i < columns.Count(); ++i) columns.Items(i)->ParentAlignmentChanged(value);
  if (!Loading()) RepaintTree();
}

void TBaseLatticeTree::SetAnimationDuration(uint32_t value) {
  FAnimationDuration = value;
  if (value != 0)
    FOptions->FAnimationOptions |= toAnimatedToggle;
  else
    FOptions->FAnimationOptions &= ~toAnimatedToggle;
}

void TBaseLatticeTree::SetBackgroundOffset(int32_t index, int32_t value) {
  int32_t& field = index == 0 ? FBackgroundOffsetX : FBackgroundOffsetY;
  if (field == value) return;
  field = value;
  RepaintTree();
}

void TBaseLatticeTree::SetBorderStyle(TBorderStyle value) {
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  RecreateWnd();
}

void TBaseLatticeTree::SetButtonFillMode(TLTButtonFillMode value) {
  if (value == FButtonFillMode) return;
  FButtonFillMode = value;
  if (!Loading()) {
    PrepareBitmaps(true, false);
    RepaintTree();
  }
}

void TBaseLatticeTree::SetButtonStyle(TLTButtonStyle value) {
  if (value == FButtonStyle) return;
  FButtonStyle = value;
  if (!Loading()) {
    PrepareBitmaps(true, false);
    RepaintTree();
  }
}

void TBaseLatticeTree::SetCheckImageKind(TCheckImageKind value) {
  if (value == FCheckImageKind) return;
  FCheckImageKind = value;
  FCheckImages = value == TCheckImageKind::ckCustom ? FCustomCheckImages : SharedCheckImages(value);
  if (HandleAllocated() && FUpdateCount == 0 && !Loading()) {
    InvalidateRect(Handle(), nullptr, false);
    LayoutScrollingPanel();
  }
}

void TBaseLatticeTree::SetCustomCheckImages(TImageList* value) {
  if (value == FCustomCheckImages) return;
  if (FCustomCheckImages) {
    if (FCheckImages == FCustomCheckImages) FCheckImages = nullptr;
    FCustomCheckImages->RemoveFreeNotification(this);
  }
  FCustomCheckImages = value;
  if (value) {
    value->RegisterChanges(&FCustomCheckChangeLink);
    value->FreeNotification(this);
  }
  if (FCheckImageKind == TCheckImageKind::ckCustom) FCheckImages = value;
  if (!Loading() && !HasState(tsDestroyPending)) RepaintTree();
}

void TBaseLatticeTree::SetImageList(TImageList*& field, TChangeLink& link, TImageList* value, bool needWindow) {
  if (value == field) return;
  if (field) {
    field->UnRegisterChanges(&link);
    field->RemoveFreeNotification(this);
  }
  field = value;
  if (value) {
    value->RegisterChanges(&link);
    value->FreeNotification(this);
  }
  if (!Loading() && !HasState(tsDestroyPending) && (!needWindow || HandleAllocated())) RepaintTree();
}

void TBaseLatticeTree::SetImages(TImageList* value) { SetImageList(FImages, FImageChangeLink, value, false); }

void TBaseLatticeTree::SetImages1(TImageList* value) { SetImageList(FImages1, FImages1ChangeLink, value, false); }

void TBaseLatticeTree::SetStateImages(TImageList* value) { SetImageList(FStateImages, FStateChangeLink, value, true); }

void TBaseLatticeTree::SetDefaultNodeHeight(uint32_t value) {
  if (value == 0) value = (FOptions->MiscOptions() & toUseInternalObjects) ? 24 : 18;
  value = std::min<uint32_t>(value, 0xFFFF);
  if (value == FDefaultNodeHeight) return;
  DoStateChange(tsNeedScale);
  int64_t diff = static_cast<int64_t>(value) - static_cast<int64_t>(FDefaultNodeHeight);
  FRoot->TotalHeight = static_cast<uint32_t>(std::max<int64_t>(0, FRoot->TotalHeight + diff));
  FRoot->NodeHeight = static_cast<uint16_t>(std::clamp<int64_t>(FRoot->NodeHeight + diff, 0, 0xFFFF));
  FDefaultNodeHeight = value;
  InvalidateCache();
  if (FUpdateCount == 0 && HandleAllocated() && !Loading()) {
    UpdateScrollBars(true);
    RepaintTree();
  }
}

void TBaseLatticeTree::SetIncrementalSearch(TLTIncrementalSearch value) {
  if (value == FIncrementalSearch) return;
  FIncrementalSearch = value;
  if (value == TLTIncrementalSearch::isNone) {
    StopTimer(SearchTimer);
    FSearchBuffer.clear();
  }
}

void TBaseLatticeTree::SetIndent(uint32_t value) {
  if (value == FIndent) return;
  FIndent = value;
  if (!Loading() && FUpdateCount == 0 && HandleAllocated()) {
    UpdateScrollBars(true);
    RepaintTree();
  }
}

void TBaseLatticeTree::SetLineMode(TLTLineMode value) {
  if (value == FLineMode) return;
  FLineMode = value;
  if (HandleAllocated() && !Loading()) RepaintTree();
}

void TBaseLatticeTree::SetLineStyle(TLTLineStyle value) {
  if (value == FLineStyle) return;
  FLineStyle = value;
  if (!Loading()) {
    PrepareBitmaps(false, true);
    RepaintTree();
  }
}

void TBaseLatticeTree::SetMargin(int32_t value) {
  if (value == FMargin) return;
  FMargin = value;
  if (HandleAllocated() && !Loading()) RepaintTree();
}

void TBaseLatticeTree::SetNodeAlignment(TLTNodeAlignment value) {
  if (value == FNodeAlignment) return;
  FNodeAlignment = value;
  if (HandleAllocated() && !(ComponentState() & csReading)) RepaintTree();
}

void TBaseLatticeTree::SetNodeDataSize(int32_t value) {
  if (value < -1) value = -1;
  if (value == FNodeDataSize) return;
  FNodeDataSize = value;
  if (Loading() || Designing()) return;
  // Every node is made again with the new size, read-only or not: nodes of
  // the old size must not stay behind.
  uint32_t count = FRoot->ChildCount;
  TLTMiscOptions misc = FOptions->FMiscOptions;
  FOptions->FMiscOptions &= ~toReadOnly;
  try {
    Clear();
    SetRootNodeCount(count);
  } catch (...) {
    FOptions->FMiscOptions = misc;
    throw;
  }
  FOptions->FMiscOptions = misc;
}

uint32_t TBaseLatticeTree::RootNodeCount() const {
  return HasState(tsNeedRootCountUpdate) ? FPendingRootCount : FRoot->ChildCount;
}

void TBaseLatticeTree::SetRootNodeCount(uint32_t value) {
  if (Loading()) {
    FPendingRootCount = value;
    DoStateChange(tsNeedRootCountUpdate);
    return;
  }
  if (value == FRoot->ChildCount) return;
  BeginUpdate();
  try {
    InterruptValidation();
    SetChildCount(nullptr, value);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBaseLatticeTree::SetSelectionCurveRadius(uint32_t value) {
  if (value == FSelectionCurveRadius) return;
  FSelectionCurveRadius = value;
  if (HandleAllocated() && !Loading()) RepaintTree();
}

void TBaseLatticeTree::SetTextMargin(int32_t value) {
  if (value == FTextMargin) return;
  FTextMargin = value;
  if (!Loading()) RepaintTree();
}

void TBaseLatticeTree::ApplyThemeState() {
  if (ThemeServicesEnabled() && (FOptions->PaintOptions() & toThemeAware))
    DoStateChange(tsUseThemes);
  else
    DoStateChange(0, tsUseThemes);
}

// ---- Window and loading -------------------------------------------------------------------

void TBaseLatticeTree::CreateParams(TCreateParams& params) {
  TCustomControl::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  switch (FScrollBarOptions->ScrollBars()) {
    case TScrollStyle::ssNone: break;
    case TScrollStyle::ssHorizontal: params.Style |= WS_HSCROLL; break;
    case TScrollStyle::ssVertical: params.Style |= WS_VSCROLL; break;
    case TScrollStyle::ssBoth: params.Style |= WS_HSCROLL | WS_VSCROLL; break;
  }
  if (FOptions->MiscOptions() & toFullRepaintOnResize)
    params.WindowClassStyle |= CS_HREDRAW | CS_VREDRAW;
  else
    params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
  if (FBorderStyle != TBorderStyle::bsSingle) {
    params.Style &= ~WS_BORDER;
    params.ExStyle &= ~WS_EX_CLIENTEDGE;
  } else if (Ctl3D()) {
    params.Style &= ~WS_BORDER;
    params.ExStyle |= WS_EX_CLIENTEDGE;
  } else {
    params.Style |= WS_BORDER;
  }
  if (BiDiMode() != TBiDiMode::bdLeftToRight) params.ExStyle |= WS_EX_LEFTSCROLLBAR;
  params.WinClassName = "TLatticeTree";
}

void TBaseLatticeTree::CreateWnd() {
  DoStateChange(tsWindowCreating);
  try {
    TCustomControl::CreateWnd();
  } catch (...) {
    DoStateChange(0, tsWindowCreating);
    throw;
  }
  DoStateChange(0, tsWindowCreating);
  FWorkerWindow.store(Handle());
  ApplyThemeState();
  TScrollBarStyle barStyle = FScrollBarOptions->ScrollBarStyle();
  if (barStyle != TScrollBarStyle::sbmRegular) {
    int32_t mode = barStyle == TScrollBarStyle::sbmFlat ? FSB_FLAT_MODE : FSB_ENCARTA_MODE;
    InitializeFlatSB(Handle());
    FlatSB_SetScrollProp(Handle(), WSB_PROP_VSTYLE, mode, false);
    FlatSB_SetScrollProp(Handle(), WSB_PROP_HSTYLE, mode, false);
  }
  PrepareBitmaps(true, true);
  if (!Designing() && (FOptions->MiscOptions() & toAcceptOLEDrop)) RegisterDropTarget();
  UpdateScrollBars(true);
  UpdateHeaderRect();
  // Notifications that waited on the old window's timers wait on the new one.
  if (FUpdateCount == 0 && FChangeDelay > 0) {
    if (HasState(tsChangePending)) platform::SetTimer(Handle(), ChangeTimer, FChangeDelay);
    if (HasState(tsStructureChangePending)) platform::SetTimer(Handle(), StructureChangeTimer, FChangeDelay);
  }
}

void TBaseLatticeTree::Loaded() {
  TCustomControl::Loaded();
  FHeader->Columns().FixPositions();
  if (HasState(tsNeedRootCountUpdate)) {
    uint32_t count = FPendingRootCount;
    DoStateChange(0, tsNeedRootCountUpdate);
    FPendingRootCount = 0;
    if (count != 0) {
      TLTMiscOptions misc = FOptions->FMiscOptions;
      FOptions->FMiscOptions &= ~toReadOnly;
      try {
        SetChildCount(nullptr, 0);
        BeginUpdate();
        try {
          SetChildCount(nullptr, count);
        } catch (...) {
          EndUpdate();
          throw;
        }
        EndUpdate();
      } catch (...) {
        FOptions->FMiscOptions = misc;
        throw;
      }
      FOptions->FMiscOptions = misc;
    }
  }
  UpdateHeaderRect();
  LayoutScrollingPanel();
}

void TBaseLatticeTree::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation != TOperation::opRemove || !component) return;
  // The list is being destroyed (and has let go of its change links): only forget it.
  bool repaint = false;
  if (component == FHeader->PopupMenu()) FHeader->SetPopupMenu(nullptr);
  if (component == FPopupMenu) FPopupMenu = nullptr;
  if (component == FImages) {
    FImages = nullptr;
    repaint = true;
  }
  if (component == FImages1) {
    FImages1 = nullptr;
    repaint = true;
  }
  if (component == FStateImages) {
    FStateImages = nullptr;
    repaint = true;
  }
  if (component == FCustomCheckImages) {
    if (FCheckImages == FCustomCheckImages) FCheckImages = nullptr;
    FCustomCheckImages = nullptr;
    FCheckImageKind = TCheckImageKind::ckLightCheck;
    FCheckImages = nullptr;
    repaint = true;
  }
  if (repaint && !HasState(tsDestroyPending)) RepaintTree();
}

void TBaseLatticeTree::ChangeScale(int32_t m, int32_t d) {
  TCustomControl::ChangeScale(m, d);
  if (m != d && (FOptions->AutoOptions() & toAutoChangeScale) && (!Loading() || HasState(tsNeedScale)))
    SetDefaultNodeHeight(static_cast<uint32_t>(std::max(1, MulDiv(FDefaultNodeHeight, m, d))));
}

void TBaseLatticeTree::WndProc(TMessage& m) {
  // A header drag or sizing sees every message first; otherwise the header
  // may take the message.
  if (FHeader->States() & (hsDragging | hsDragPending | hsResizing | hsResizePending)) {
    if (FHeader->HandleMessage(m)) return;
  } else if (m.Msg != WM_SIZE && FHeader->HandleMessage(m)) {
    return;
  }
  switch (m.Msg) {
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      if (!Focused() && CanFocus()) SetFocus();
      break;
    default: break;
  }
  TCustomControl::WndProc(m);
}

// ---- Messages -----------------------------------------------------------------------------

LRESULT TBaseLatticeTree::HandleGetNextItem(platform::WPARAM code, PLatticeNode node) {
  auto result = [](PLatticeNode n) { return reinterpret_cast<LRESULT>(n); };
  if (node && IsRoot(node)) node = nullptr;
  switch (code) {
    case TVGN_ROOT: return result(GetFirst());
    case TVGN_NEXT: return node ? result(GetNextSibling(node)) : 0;
    case TVGN_PREVIOUS: return node ? result(GetPreviousSibling(node)) : 0;
    case TVGN_PARENT: return node && !IsRoot(node->Parent) ? result(node->Parent) : 0;
    case TVGN_CHILD: return node ? result(GetFirstChild(node)) : 0;
    case TVGN_FIRSTVISIBLE: return result(GetFirstVisible());
    case TVGN_NEXTVISIBLE: return node ? result(GetNextVisible(node)) : 0;
    case TVGN_PREVIOUSVISIBLE: return node ? result(GetPreviousVisible(node)) : 0;
    case TVGN_DROPHILITE: return result(FDropTargetNode);
    case TVGN_CARET: return result(FFocusedNode);
    case TVGN_LASTVISIBLE: return result(GetLastVisible(nullptr));
    default: return 0;
  }
}

void TBaseLatticeTree::HandleGetItem(TVITEMA& item) {
  PLatticeNode node = item.hItem;
  auto image = [&](TLTImageKind kind) {
    bool ghosted = false;
    int32_t index = -1;
    DoGetImageIndex(node, kind, TLTImageType::itNormal, NoColumn, ghosted, index);
    DoGetImageIndex(node, kind, TLTImageType::itNormal1, NoColumn, ghosted, index);
    return index;
  };
  if (item.mask & TVIF_CHILDREN) item.cChildren = static_cast<int32_t>(node->ChildCount);
  if (item.mask & TVIF_IMAGE) item.iImage = image(TLTImageKind::ikNormal);
  if (item.mask & TVIF_SELECTEDIMAGE) item.iSelectedImage = image(TLTImageKind::ikSelected);
  if (item.mask & TVIF_STATE) {
    item.stateMask = 0xFF2F;
    uint32_t state = 0;
    if (node == FFocusedNode) state |= TVIS_FOCUSED;
    if (node->States & vsSelected) state |= TVIS_SELECTED;
    if (node->States & vsCutOrCopy) state |= TVIS_CUT;
    if (node == FDropTargetNode) state |= TVIS_DROPHILITED;
    if (node->States & vsExpanded) state |= TVIS_EXPANDED;
    state |= (static_cast<uint32_t>(image(TLTImageKind::ikState) + 1) << 12) & TVIS_STATEIMAGEMASK;
    state |= (static_cast<uint32_t>(image(TLTImageKind::ikOverlay) + 1) << 8) & TVIS_OVERLAYMASK;
    item.state = state;
  }
  if ((item.mask & TVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
    std::u16string text;
    GetCellText(node, NoColumn, text);
    std::string ansi = platform::Utf16ToCp1252(text);
    size_t n = std::min(ansi.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::memcpy(item.pszText, ansi.data(), n);
    item.pszText[n] = '\0';
  }
}

void TBaseLatticeTree::HandleTimer(platform::UINT_PTR id) {
  switch (id) {
    case ChangeTimer: DoChange(FLastChangedNode); break;
    case StructureChangeTimer: DoStructureChange(FLastStructureChangeNode, FLastStructureChangeReason); break;
    case SearchTimer:
      DoStateChange(0, tsIncrementalSearching);
      EndIncrementalSearch();
      break;
    case EditTimer:
      StopTimer(EditTimer);
      DoStateChange(0, tsEditPending);
      if (HasState(tsRightClicking)) {
        bool allowed = (FOptions->SelectionOptions() & toCanEditOnRightClick) != 0;
        DoStateChange(0, tsRightClicking);
        if (allowed) DoEdit();
      } else {
        DoEdit();
      }
      break;
    case ScrollTimer: ScrollTimerTick(); break;
    case ExpandTimer:
      StopTimer(ExpandTimer);
      if (FDropTargetNode && (FDropTargetNode->States & vsHasChildren) && !(FDropTargetNode->States & vsExpanded)) {
        ToggleExpanded(FDropTargetNode);
        UpdateWindow(Handle());
      }
      break;
    default: StopTimer(id); break;  // timers of parts not present here
  }
}

void TBaseLatticeTree::Dispatch(TMessage& m) {
  if (HandleEditMessage(m)) return;
  switch (m.Msg) {
    case WM_KEYDOWN: HandleKeyDown(m); return;
    case WM_LBUTTONDOWN: {
      DoStateChange(tsLeftButtonDown);
      TCustomControl::Dispatch(m);
      THitInfo hit;
      TPoint p = SmallPointToPoint(m.LParam);
      GetHitTestInfoAt(p.X, p.Y, true, hit);
      TShiftState keys = KeysToShiftState(static_cast<uint16_t>(m.WParam));
      if (GetKeyState(VK_MENU) < 0) keys |= ssAlt;
      HandleMouseDown(hit, keys, p);
      return;
    }
    case WM_LBUTTONUP: {
      THitInfo hit;
      TPoint p = SmallPointToPoint(m.LParam);
      EndPlatformDrag(p, static_cast<uint32_t>(m.WParam), true);
      GetHitTestInfoAt(p.X, p.Y, true, hit);
      HandleMouseUp(hit, KeysToShiftState(static_cast<uint16_t>(m.WParam)));
      DoStateChange(0, tsLeftButtonDown);
      TCustomControl::Dispatch(m);
      return;
    }
    case WM_LBUTTONDBLCLK:
      // A double click raises OnDblClick only; it expands nothing.
      DoStateChange(tsLeftButtonDown);
      TCustomControl::Dispatch(m);
      return;
    case WM_RBUTTONDOWN: HandleRightButton(m, true); return;
    case WM_RBUTTONUP: HandleRightButton(m, false); return;
    case WM_MBUTTONDOWN: HandleMiddleButton(m, true); return;
    case WM_MBUTTONUP: HandleMiddleButton(m, false); return;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      DoStateChange(m.Msg == WM_RBUTTONDBLCLK ? tsRightButtonDown : tsMiddleButtonDown);
      if (HeaderBusy()) return;
      TCustomControl::Dispatch(m);
      return;
    case WM_CONTEXTMENU:
      DoStateChange(0, tsClearPending | tsEditPending | tsOLEDragPending | tsVCLDragPending);
      if (HasState(tsPopupMenuShown)) return;
      TCustomControl::Dispatch(m);
      if (m.Result == 0 && FPopupMenu) {
        // From the keyboard (no point): at the focused cell, as the menu key's own road.
        TPoint p = m.LParam == -1 ? ClientToScreen(FFocusedNode ? FocusedCellPoint() : TPoint{0, 0})
                                  : SmallPointToPoint(m.LParam);
        FPopupMenu->SetPopupComponent(this);
        FPopupMenu->Popup(p.X, p.Y);
        m.Result = 1;
      }
      return;
    case WM_PAINT: {
      // The update region's parts, read before the paint takes it.
      FPaintRects.clear();
      TRegion region;
      if (m.WParam == 0 && HandleAllocated() && GetUpdateRgn(Handle(), region, false) == COMPLEXREGION)
        FPaintRects = region.Rects();
      try {
        TCustomControl::Dispatch(m);
      } catch (...) {
        FPaintRects.clear();
        throw;
      }
      FPaintRects.clear();
      return;
    }
    case CM_MOUSELEAVE:
      HandleMouseLeave();
      TCustomControl::Dispatch(m);
      return;
    case WM_SETCURSOR:
      if (!HandleSetCursor(m)) TCustomControl::Dispatch(m);
      return;
    case WM_HSCROLL:
      HandleHScroll(LOWORD(static_cast<uintptr_t>(m.WParam)));
      m.Result = 0;
      return;
    case WM_KEYUP:
      TCustomControl::Dispatch(m);
      if (m.WParam == VK_SPACE && HasState(tsKeyCheckPending)) {
        DoStateChange(0, tsKeyCheckPending);
        ReleaseCheck(FCheckNode && FCheckNode == FFocusedNode);
      }
      return;
    case CM_MOUSEWHEEL: {
      TCustomControl::Dispatch(m);
      if (m.Result != 0) return;
      auto shift = static_cast<TShiftState>(LOWORD(static_cast<uintptr_t>(m.WParam)));
      auto delta = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(m.WParam)));
      m.Result = HandleMouseWheel(shift, delta) ? 1 : 0;
      return;
    }
    case WM_VSCROLL:
      HandleVScroll(LOWORD(static_cast<uintptr_t>(m.WParam)));
      m.Result = 0;
      return;
    case WM_CHAR:
      if (HasState(tsIncrementalSearchPending)) {
        IncrementalSearchCharacter(static_cast<char16_t>(m.WParam));
        DoStateChange(0, tsIncrementalSearchPending);
      }
      TCustomControl::Dispatch(m);
      return;
    case WM_SETFOCUS:
      TCustomControl::Dispatch(m);
      if (SelectedCount() > 0 || !(FOptions->PaintOptions() & toGhostedIfUnfocused)) RepaintTree();
      return;
    case WM_KILLFOCUS:
      TCustomControl::Dispatch(m);
      StopWheelPanning();
      for (platform::UINT_PTR id : {ExpandTimer, EditTimer, HeaderTimer, ScrollTimer}) StopTimer(id);
      EndIncrementalSearch();
      DoStateChange(0, tsEditPending | tsIncrementalSearching | tsLeftButtonDown | tsMiddleButtonDown |
                           tsRightButtonDown | tsOLEDragPending | tsVCLDragPending | tsScrolling | tsScrollPending);
      if (SelectedCount() > 0 || !(FOptions->PaintOptions() & toGhostedIfUnfocused))
        RepaintTree();
      else
        InvalidateNode(FFocusedNode);
      return;
    case WM_CANCELMODE:
      EndPlatformDrag(ScreenToClient(Mouse()->CursorPos()), 0, false);
      for (platform::UINT_PTR id : {ExpandTimer, EditTimer, HeaderTimer, ScrollTimer}) StopTimer(id);
      EndIncrementalSearch();
      DoStateChange(0, tsClearPending | tsDrawSelPending | tsDrawSelecting | tsEditPending | tsIncrementalSearching |
                           tsOLEDragPending | tsVCLDragPending);
      TCustomControl::Dispatch(m);
      return;
    case WM_GETDLGCODE:
      m.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (FWantTabs ? DLGC_WANTTAB : 0);
      return;
    case WM_ERASEBKGND: m.Result = 1; return;
    case WM_ENABLE:
      TCustomControl::Dispatch(m);
      if (HandleAllocated())
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
      return;
    case WM_NCCALCSIZE:
      TCustomControl::Dispatch(m);
      if (m.LParam && (FHeader->Options() & hoVisible)) {
        TRect& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam)->rgrc[0];
        r.Top = std::min(r.Bottom, r.Top + static_cast<int32_t>(FHeader->Height()));
      }
      return;
    case WM_NCHITTEST:
      TCustomControl::Dispatch(m);
      if (!Designing() && (FHeader->Options() & hoVisible) && HandleAllocated()) {
        TPoint p = ScreenToClient(SmallPointToPoint(m.LParam));
        if (p.Y < 0 && p.Y >= -static_cast<int32_t>(FHeader->Height()) && p.X >= 0 && p.X < ClientWidth())
          m.Result = HTBORDER;
      }
      return;
    case WM_SIZE:
      TCustomControl::Dispatch(m);
      if (HandleAllocated() && !HasState(tsSizing | tsWindowCreating) && ClientHeight() > 0) {
        DoStateChange(tsSizing);
        try {
          UpdateHeaderRect();
          FHeader->HandleMessage(m);
          FHeader->SpringColumns();
          UpdateScrollBars(true);
          if (HasState(tsEditing) && !FHeader->UseColumns()) UpdateEditors();
        } catch (...) {
          DoStateChange(0, tsSizing);
          throw;
        }
        DoStateChange(0, tsSizing);
      }
      LayoutScrollingPanel();
      return;
    case WM_THEMECHANGED:
      TCustomControl::Dispatch(m);
      ApplyThemeState();
      if (HandleAllocated()) RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_VALIDATE | RDW_FRAME);
      return;
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
      TCustomControl::Dispatch(m);
      if (!Loading()) {
        PrepareBitmaps(true, false);
        RepaintTree();
      }
      return;
    case CM_CTL3DCHANGED:
      TCustomControl::Dispatch(m);
      if (FBorderStyle == TBorderStyle::bsSingle) RecreateWnd();
      return;
    case CM_ENABLEDCHANGED:
      TCustomControl::Dispatch(m);
      if (Designing() && HandleAllocated())
        RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_NOERASE | RDW_NOCHILDREN | RDW_FRAME);
      return;
    case CM_SYSCOLORCHANGE: {
      RebuildSharedCheckImages();
      TMessage sys = m;
      sys.Msg = WM_SYSCOLORCHANGE;
      DefaultHandler(sys);
      m.Result = sys.Result;
      return;
    }
    case CM_AUTOADJUST: m.Result = 1; return;
    case WM_NCPAINT: {
      TCustomControl::Dispatch(m);
      if (HandleAllocated()) {
        if (TCanvas* dc = GetWindowDC(Handle())) {
          PaintBorder(*dc);
          if (FHeader->Options() & hoVisible) {
            UpdateHeaderRect();
            if (!FHeaderRect.IsEmpty()) FHeader->Columns().PaintHeader(*dc, FHeaderRect, FOffsetX);
          }
          ReleaseDC(Handle(), dc);
        }
      }
      return;
    }
    case WM_PRINT:
      if (auto* dc = reinterpret_cast<TCanvas*>(m.WParam); dc && HandleAllocated()) {
        if (m.LParam & PRF_NONCLIENT) PrintNonClient(*dc);
        if (m.LParam & PRF_CLIENT) {
          TPoint origin = ClientToScreen(TPoint(0, 0));
          TRect window;
          GetWindowRect(Handle(), window);
          TPoint at(origin.X - window.Left, origin.Y - window.Top);
          PaintTree(*dc, TRect(-FOffsetX, -FOffsetY, ClientWidth() - FOffsetX, ClientHeight() - FOffsetY), at,
                    ipBackground | ipColumnColor | ipFocusRect | ipSelection | ipDropMark | ipGridLines);
        }
      }
      m.Result = 0;
      return;
    case WM_UPDATEEDITORS: UpdateEditors(); return;
    case WM_TOGGLESELECTIONRANGE: {
      auto* first = reinterpret_cast<PLatticeNode>(m.WParam);
      auto* second = reinterpret_cast<PLatticeNode>(m.LParam);
      if (IsNodeOfTree(first) && IsNodeOfTree(second)) {
        ToggleSelectionRange(first, second);
        SetSelected(second, true);
      }
      return;
    }
    case TVM_GETNEXTITEM: {
      auto* node = reinterpret_cast<PLatticeNode>(m.LParam);
      m.Result = (!node || node == FRoot || IsNodeOfTree(node)) ? HandleGetNextItem(m.WParam, node) : 0;
      return;
    }
    case TVM_GETITEMRECT: {
      // In: the node in the first pointer-sized field; out: the rectangle.
      auto* rect = reinterpret_cast<TRect*>(m.LParam);
      m.Result = 0;
      if (!rect) return;
      PLatticeNode node = nullptr;
      std::memcpy(&node, rect, sizeof(node));
      if (!IsNodeOfTree(node)) return;
      TRect r = GetDisplayRect(node, NoColumn, m.WParam != 0);
      if (r.IsEmpty()) return;
      *rect = r;
      m.Result = 1;
      return;
    }
    case TVM_GETITEMA: {
      auto* item = reinterpret_cast<TVITEMA*>(m.LParam);
      m.Result = 0;
      if (item && (item->mask & TVIF_HANDLE) && IsNodeOfTree(item->hItem)) {
        HandleGetItem(*item);
        m.Result = 1;
      }
      return;
    }
    case platform::WM_TIMER: HandleTimer(m.WParam); return;
    case WM_COPY: CopyToClipboard(); return;
    case WM_CUT: CutToClipboard(); return;
    case WM_PASTE: PasteFromClipboard(); return;
    case CM_HINTSHOW: m.Result = HandleHintShow(*reinterpret_cast<platform::gui::THintInfo*>(m.LParam)); return;
    case CM_HINTSHOWPAUSE: {
      auto* pause = reinterpret_cast<int32_t*>(m.LParam);
      if (pause) HandleHintShowPause(*pause);
      return;
    }
    case WM_CHANGESTATE: {
      // Bits 0..3 of each byte: stop validation, use cache, validating, validation needed.
      auto states = [](uintptr_t bits) {
        TLatticeTreeStates s = 0;
        if (bits & 1) s |= tsStopValidation;
        if (bits & 2) s |= tsUseCache;
        if (bits & 4) s |= tsValidating;
        if (bits & 8) s |= tsValidationNeeded;
        return s;
      };
      DoStateChange(states(m.WParam), states(static_cast<uintptr_t>(m.LParam)));
      return;
    }
    case platform::WM_NCDESTROY:
      InterruptValidation();
      FWorkerWindow.store(0);
      StopTimer(ChangeTimer);
      StopTimer(StructureChangeTimer);
      if (!Designing() && FDropTargetRegistered) RevokeDropTarget();
      TCustomControl::Dispatch(m);
      return;
    default: TCustomControl::Dispatch(m); return;
  }
}

}  // namespace treeview
