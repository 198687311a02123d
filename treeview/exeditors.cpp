// The typed editors of the string tree: the editor list of the focused cell
// built from the events, showing, finishing and placing its links, the
// dispatchers the editor controls report through, and the queries that
// paint the editors of the other cells.
#include <algorithm>

#include "platform/gui/dialogs.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {
}  // namespace

// Marks an editor event as running on the tree for its lifetime.
struct TEditorEventScope {
  explicit TEditorEventScope(TCustomLatticeStringTree* t) : tree(t) { ++tree->FEditorEventDepth; }
  ~TEditorEventScope() {
    if (--tree->FEditorEventDepth == 0 && tree->FFreeDeferred) {
      tree->FFreeDeferred = false;
      tree->PostFreeLinks();
    }
  }
  TCustomLatticeStringTree* tree;
};

namespace {
bool AllZero(const TRect& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

bool IsBitButton(TltEditorType kind) {
  return kind == TltEditorType::Rz_BitButton || kind == TltEditorType::png_BitButton;
}
}  // namespace

// ---- The list and its links ---------------------------------------------------------------

TEditLink* TCustomLatticeStringTree::SetEditLink(int32_t refIndex, std::unique_ptr<TEditLink> link) {
  if (refIndex < 0) return nullptr;
  auto index = static_cast<size_t>(refIndex);
  if (index >= FEditLinks.size()) FEditLinks.resize(index + 1);
  if (FEditLinks[index]) RetirePlace(index);
  TEditLink* raw = link.get();
  if (raw) FLinkStore.push_back(std::move(link));
  FEditLinks[index] = raw;
  return raw;
}

void TCustomLatticeStringTree::RetirePlace(size_t index) {
  TEditLink* link = FEditLinks[index];
  FEditLinks[index] = nullptr;
  if (!link) return;
  FRetiredLinks.push_back(link);
  // Freed from the message loop: the link's control may be inside one of
  // its own handlers now.
  PostFreeLinks();
}

void TCustomLatticeStringTree::PostFreeLinks() {
  if (!FFreePosted && HandleAllocated() && !IsDestroying()) {
    FFreePosted = true;
    platform::PostMessage(Handle(), WM_FREEEDITLINKS, 0, 0);
  }
}

void TCustomLatticeStringTree::FreeRetiredLinks() {
  FFreePosted = false;
  if (FEditorEventDepth > 0) {
    FFreeDeferred = true;
    return;
  }
  std::vector<TEditLink*> retired;
  retired.swap(FRetiredLinks);
  for (TEditLink* link : retired) {
    if (std::find(FEditLinks.begin(), FEditLinks.end(), link) != FEditLinks.end()) continue;
    auto it = std::find_if(FLinkStore.begin(), FLinkStore.end(), [link](const auto& p) { return p.get() == link; });
    if (it != FLinkStore.end()) FLinkStore.erase(it);
  }
}

void TCustomLatticeStringTree::CreateEditLink(TltEditorType kind, int32_t refIndex, TBitmap* picture) {
  if (refIndex < 0 || refIndex >= static_cast<int32_t>(FEditLinks.size())) return;
  const TEditLinkFactory& factory = EditLinkClass(kind);
  if (!factory) return;
  std::unique_ptr<TEditLink> link =
      factory(this, HasState(tsKeyboardInUse), refIndex, IsBitButton(kind) ? picture : nullptr);
  if (link) SetEditLink(refIndex, std::move(link));
}

bool TCustomLatticeStringTree::HasEditors() const {
  for (TEditLink* link : FEditLinks)
    if (link) return true;
  return false;
}

void TCustomLatticeStringTree::FillEditorPlace(PLatticeNode node, TColumnIndex column, int32_t refIndex,
                                               TltEditorSetup& setup) {
  bool allowed = true;
  TltEditorType kind = TltEditorType::lt_None;
  auto index = static_cast<size_t>(refIndex);
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects)) {
    AppMessageBox(0, "",
                  "To create an internal object, 'toUseInternalObects' must be set in '...TreeOptions.MiscOptions'",
                  MB_ICONWARNING | MB_OK);
  } else {
    if (OnGetExEditor) OnGetExEditor(this, node, column, kind, refIndex, FPaintSetup.get(), allowed);
    if (OnCreateExEditor) OnCreateExEditor(this, node, column, &setup, kind, refIndex);
    if (kind == TltEditorType::vc_CheckBox) FPaintSetup->CheckState = FPaintSetup->Checked ? 1 : 0;
    if (index >= FEditLinks.size()) return;
    TEditLink* held = FEditLinks[index];
    if (allowed && kind != TltEditorType::lt_None && kind != TltEditorType::lt_Default) {
      if (!held)
        CreateEditLink(kind, refIndex, FPaintSetup->Picture);
      else if (!held->CheckActive())
        held->ShowEditor();
    } else if (held) {
      held->FinishEditing();
    }
  }
  if (kind == TltEditorType::lt_Default && !HasEditors()) CreateEditLink(TltEditorType::Rz_Edit, refIndex, nullptr);
}

void TCustomLatticeStringTree::BuildEditorList(PLatticeNode node, TColumnIndex column) {
  TLTPaintOptions paint = TreeOptions().PaintOptions();
  TltEditorSetup editorSetup;
  editorSetup.HideFocusRect = (paint & toHideFocusRectIfEditing) != 0;
  editorSetup.ShowEditors = true;
  editorSetup.FocusRectFitToEditor = (paint & toFocusRectFitToEditor) != 0;
  TltEditorSetup placeSetup;
  uint32_t count = 1;
  if (OnGetExEditorCount) OnGetExEditorCount(this, node, column, count);
  if (OnGetExEditorSetup) OnGetExEditorSetup(this, node, column, nullptr);
  if (OnBeforeCreateExEditor) OnBeforeCreateExEditor(this, node, column, &editorSetup, count);
  if (count == 0) count = 1;
  // Growing keeps every link already placed; the new places start empty.
  if (FEditLinks.size() < count) FEditLinks.resize(count);
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    if (FEditLinks[i]) continue;
    placeSetup.Assign(editorSetup);
    FillEditorPlace(node, column, static_cast<int32_t>(i), placeSetup);
  }
  if (!FEditLinks.empty() && !HasEditors()) CreateEditLink(TltEditorType::Rz_Edit, 0, nullptr);
  if (OnBeforeCreateExEditor && (FEditLinks.empty() || !FEditLinks[0])) {
    // Nothing of the failed list stays behind to block the next edit.
    ClearEditorList();
    throw ELatticeTreeError("Edit link must not be nil.", 2000);
  }
}

bool TCustomLatticeStringTree::PrepareEditors(PLatticeNode node, TColumnIndex column) {
  bool any = false;
  for (size_t i = 0; i < FEditLinks.size(); ++i)
    if (FEditLinks[i] && FEditLinks[i]->PrepareEditing(this, node, column)) any = true;
  return any;
}

bool TCustomLatticeStringTree::ActivateEditor(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(FEditLinks.size())) return false;
  TEditLink* link = FEditLinks[static_cast<size_t>(index)];
  if (!link) return false;
  FCurrentEditorIndex = index;
  link->FocusEditor();
  return true;
}

bool TCustomLatticeStringTree::ShowEditors() {
  bool any = false;
  for (size_t i = 0; i < FEditLinks.size(); ++i)
    if (FEditLinks[i] && FEditLinks[i]->ShowEditor()) any = true;
  int32_t first = -1, last = -1;
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    if (!FEditLinks[i]) continue;
    if (first < 0) first = static_cast<int32_t>(i);
    last = static_cast<int32_t>(i);
  }
  if (first < 0) return any;
  switch (LastEditorNavigationKey()) {
    case 3: ActivateEditor(last); break;
    case 5:
    case 6: {
      int32_t current = FCurrentEditorIndex;
      if (current >= 0 && current < static_cast<int32_t>(FEditLinks.size()) && FEditLinks[static_cast<size_t>(current)]) {
        if (!FEditLinks[static_cast<size_t>(current)]->EditorFocused()) ActivateEditor(current);
      } else {
        ActivateEditor(first);
      }
      break;
    }
    default: ActivateEditor(first); break;
  }
  return any;
}

bool TCustomLatticeStringTree::FinishEditors() {
  bool any = false;
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    TEditLink* link = FEditLinks[i];
    if (!link) continue;
    // A link that already ended (a refusal while painting finished it) counts as finished.
    if (link->Ended() || link->FinishEditing()) {
      if (i < FEditLinks.size() && FEditLinks[i] == link) RetirePlace(i);
      any = true;
    }
  }
  return any;
}

bool TCustomLatticeStringTree::CancelEditors() {
  bool any = false;
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    TEditLink* link = FEditLinks[i];
    if (!link) continue;
    if (link->Ended() || link->CancelEditing()) {
      if (i < FEditLinks.size() && FEditLinks[i] == link) RetirePlace(i);
      any = true;
    }
  }
  return any;
}

void TCustomLatticeStringTree::ClearEditorList() {
  for (size_t i = 0; i < FEditLinks.size(); ++i) RetirePlace(i);
  FEditLinks.resize(1);
  TBaseLatticeTree::ClearEditorList();
}

void TCustomLatticeStringTree::PlaceInternalEditors(const TRect& r) {
  PLatticeNode node = FocusedNode();
  TColumnIndex column = FocusedColumn();
  TLatticeTreeColumns& columns = Header().Columns();
  int32_t colWidth = columns.IsValidColumn(column) ? columns[column]->Width() : ClientWidth();
  int32_t nodeHeight = node ? static_cast<int32_t>(NodeHeight(node)) : 0;
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    TEditLink* link = FEditLinks[i];
    if (!link) continue;
    int32_t margin = 0, top = 0, height = 0, width = 0;
    auto ref = static_cast<int32_t>(i);
    if (OnGetExEditorSizing)
      OnGetExEditorSizing(this, node, column, link->EditorType(), colWidth, nodeHeight, ref, margin, top, height, width);
    if (OnSizingExEditor)
      OnSizingExEditor(this, node, column, link->EditorType(), colWidth, nodeHeight, ref, margin, top, height, width);
    link->SetSizing(margin, top, height, width);
    link->SetEditorBounds(r);
  }
}

TRect TCustomLatticeStringTree::GetEditorArea(PLatticeNode node, TColumnIndex column, const TRect& cell) {
  TRect r = cell;
  TLTMiscOptions misc = TreeOptions().MiscOptions();
  TLTPaintOptions paint = TreeOptions().PaintOptions();
  TLatticeTreeColumns& columns = Header().Columns();
  bool hasColumn = column >= 0 && Header().UseColumns() && columns.IsValidColumn(column);
  TBiDiMode bidi = hasColumn ? columns[column]->BiDiMode() : BiDiMode();
  bool rtl = bidi != TBiDiMode::bdLeftToRight;
  if (misc & toUseInternalObjects) {
    r.Left += 1;
    r.Top += 1;
    r.Right -= 1;
    bool mainColumn = !Header().UseColumns() || column == Header().MainColumn();
    int32_t shift = Margin();
    if (mainColumn) {
      if (misc & toCheckSupport) shift += 18;
      if (paint & toShowRoot) shift += static_cast<int32_t>(Indent());
      if (node) shift += static_cast<int32_t>(GetNodeLevel(node) * Indent());
    }
    if (rtl)
      r.Right -= shift;
    else
      r.Left += shift;
    if (!(paint & toShowHorzGridLines)) r.Bottom -= 1;
    if (!(paint & toShowVertGridLines)) r.Right -= 1;
  } else {
    int32_t left = 0, right = 0;
    if (columns.GetColumnBounds(EditColumn(), left, right)) {
      r.Left = left;
      r.Right = right;
    }
  }
  if (paint & toShowHorzGridLines) r.Bottom -= (IsEditing() && node == EditedNode() && column == EditedColumn()) ? 2 : 1;
  return r;
}

void TCustomLatticeStringTree::FocusEditorAtMouse() {
  if (!HasEditors()) return;
  FPaintSetup->MouseX = LastMousePos().X;
  FPaintSetup->MouseY = LastMousePos().Y;
  for (TEditLink* link : FEditLinks) {
    if (!link || !link->MouseOverEditor()) continue;
    if (!link->EditorFocused()) link->FocusEditor();
    return;
  }
}

void TCustomLatticeStringTree::ApplyLinkFrameChanges() {
  for (TEditLink* link : FEditLinks)
    if (link && link->RestylePending()) link->ApplyFrameChanges();
}

// ---- Dispatchers ----------------------------------------------------------------------------

void TCustomLatticeStringTree::DoExEditorKeyDown(TObject* editor, int32_t refIndex, bool& cancelKey,
                                                 TShiftState shift, uint16_t& key) {
  TEditorEventScope scope(this);
  EnterKeyboardInUse();
  if (editor && OnExEditorKeyDown)
    OnExEditorKeyDown(this, FocusedNode(), FocusedColumn(), editor, refIndex, key, shift, cancelKey);
}

void TCustomLatticeStringTree::DoExEditorKeyPress(TObject* editor, int32_t refIndex, char16_t& key, bool& cancelKey) {
  TEditorEventScope scope(this);
  EnterKeyboardInUse();
  if (editor && OnExEditorKeyPress)
    OnExEditorKeyPress(this, FocusedNode(), FocusedColumn(), editor, refIndex, key, cancelKey);
}

void TCustomLatticeStringTree::DoExEditorKeyUp(TObject* editor, int32_t refIndex, bool& doDefault, TShiftState shift,
                                               uint16_t& key) {
  TEditorEventScope scope(this);
  if (OnExEditorKeyUp) OnExEditorKeyUp(this, FocusedNode(), FocusedColumn(), editor, refIndex, key, shift, doDefault);
}

void TCustomLatticeStringTree::DoExEditorClick(TObject* editor, int32_t refIndex) {
  TEditorEventScope scope(this);
  FCurrentEditorIndex = refIndex;
  if (OnExEditorClick) OnExEditorClick(this, FocusedNode(), FocusedColumn(), editor, refIndex);
}

void TCustomLatticeStringTree::DoExEditorBtnClick(TObject* editor, int32_t refIndex, bool& allowed) {
  TEditorEventScope scope(this);
  FCurrentEditorIndex = refIndex;
  if (OnExEditorBtnClick) OnExEditorBtnClick(this, FocusedNode(), FocusedColumn(), editor, refIndex, allowed);
}

void TCustomLatticeStringTree::DoExEditorChanged(TObject* editor, int32_t refIndex) {
  TEditorEventScope scope(this);
  if (HasState(tsEditorsFocusIsChanging)) return;
  if (OnExEditorChanged) OnExEditorChanged(this, FocusedNode(), FocusedColumn(), editor, refIndex);
  DoExEditorUpdating(editor);
}

void TCustomLatticeStringTree::DoExEditorUpdating(TObject* editor) {
  TEditorEventScope scope(this);
  if (HasState(tsEditorsFocusIsChanging) || !OnExEditorUpdating) return;
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    TEditLink* link = FEditLinks[i];
    if (!link || !link->EditControl() || link->EditControl() == editor) continue;
    OnExEditorUpdating(this, FocusedNode(), FocusedColumn(), link->EditControl(), link->RefIndex());
  }
}

void TCustomLatticeStringTree::DoExEditorEnter(TObject* editor, PLatticeNode node, int32_t refIndex,
                                               TColumnIndex column) {
  TEditorEventScope scope(this);
  if (OnExEditorEnter) OnExEditorEnter(this, node, column, editor, refIndex);
}

void TCustomLatticeStringTree::DoExEditorPrepare(TObject* editor, int32_t refIndex) {
  TEditorEventScope scope(this);
  if (refIndex >= 0 && refIndex < static_cast<int32_t>(FEditLinks.size())) {
    TEditLink* link = FEditLinks[static_cast<size_t>(refIndex)];
    if (link && link->EditorType() == TltEditorType::Rz_MenuButton) link->ApplyMenuButtonLook(FPaintSetup->MenuButton);
  }
  if (OnExEditorPrepare)
    OnExEditorPrepare(this, FocusedNode(), FocusedColumn(), editor, refIndex, HasState(tsKeyboardInUse));
}

namespace {
// An editor-local point in the tree's client coordinates.
TPoint EditorToTree(TWinControl* tree, TObject* editor, int32_t x, int32_t y) {
  auto* control = dynamic_cast<TControl*>(editor);
  if (!control) return {x, y};
  if (control->Parent() == tree) return {control->Left() + x, control->Top() + y};
  return tree->ScreenToClient(control->ClientToScreen({x, y}));
}
}  // namespace

void TCustomLatticeStringTree::DoExEditorMouseMove(TObject* editor, int32_t refIndex, TShiftState shift, int32_t x,
                                                   int32_t y) {
  TEditorEventScope scope(this);
  if (OnExEditorMouseMove) OnExEditorMouseMove(this, FocusedNode(), FocusedColumn(), editor, refIndex, shift, x, y);
  TPoint p = EditorToTree(this, editor, x, y);
  EditorMouseMove(shift, p.X, p.Y);
}

void TCustomLatticeStringTree::DoExEditorMouseDown(TObject* editor, int32_t refIndex, TMouseButton button,
                                                   TShiftState shift, int32_t x, int32_t y) {
  TEditorEventScope scope(this);
  if (OnExEditorMouseDown)
    OnExEditorMouseDown(this, FocusedNode(), FocusedColumn(), editor, refIndex, button, shift, x, y);
  TPoint p = EditorToTree(this, editor, x, y);
  EditorMouseDown(button, shift, p.X, p.Y);
}

void TCustomLatticeStringTree::DoExEditorMouseUp(TObject* editor, int32_t refIndex, TMouseButton button,
                                                 TShiftState shift, int32_t x, int32_t y) {
  TEditorEventScope scope(this);
  if (OnExEditorMouseUp) OnExEditorMouseUp(this, FocusedNode(), FocusedColumn(), editor, refIndex, button, shift, x, y);
  TPoint p = EditorToTree(this, editor, x, y);
  EditorMouseUp(button, shift, p.X, p.Y);
}

void TCustomLatticeStringTree::DoExEditorNewText(TObject* editor, int32_t refIndex, const std::u16string& text) {
  TEditorEventScope scope(this);
  if (OnExEditorNewText) OnExEditorNewText(this, FocusedNode(), FocusedColumn(), editor, refIndex, text);
}

void TCustomLatticeStringTree::DoExEditorPainting(TObject* editor, int32_t refIndex, TCanvas*& canvas) {
  TEditorEventScope scope(this);
  if (OnExEditorPainting) OnExEditorPainting(this, FocusedNode(), FocusedColumn(), canvas, editor, refIndex);
}

TltEditorPaintSetup* TCustomLatticeStringTree::DoGetExEditorPaintSetup(int32_t refIndex) {
  TEditorEventScope scope(this);
  TltEditorType kind = TltEditorType::lt_None;
  bool allowed = true;
  if (OnGetExEditor) OnGetExEditor(this, FocusedNode(), FocusedColumn(), kind, refIndex, FPaintSetup.get(), allowed);
  return FPaintSetup.get();
}

void TCustomLatticeStringTree::DoExEditorFocusChanged(PLatticeNode node, TColumnIndex column, bool nodeChanged,
                                                      bool columnChanged) {
  TEditorEventScope scope(this);
  if (OnExEditorFocusChanged && node) {
    for (size_t i = 0; i < FEditLinks.size(); ++i) {
      TEditLink* link = FEditLinks[i];
      if (link && link->EditControl())
        OnExEditorFocusChanged(this, node, column, nodeChanged, columnChanged, link->EditControl(), link->RefIndex());
    }
  }
  if (TakeEditorsOneShot()) return;
  if (node) InvalidateNode(node);
}

// ---- Painting the editors of a cell -------------------------------------------------------------

void TCustomLatticeStringTree::PaintEditorsOfCell(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                                  const TRect& cellRect) {
  TRect fitted = PaintCellEditors(canvas, node, column, cellRect, true);
  TLTPaintOptions paint = TreeOptions().PaintOptions();
  TEditLink* active = nullptr;
  for (TEditLink* link : FEditLinks)
    if (link && link->EditorFocused()) active = link;
  if (Focused() || active) {
    // The focus rectangle round the editors of the focused cell.
    if ((paint & toFocusRectFitToEditor) && !IsEditing() && IsFocusedCell(node, column) &&
        FPaintSetup->ShowFocusRect && !(paint & toHideFocusRect) && !AllZero(fitted))
      PaintSelectionRectangle(canvas, 0, fitted, fitted);
    // While editing: round the active editor (or the whole cell).
    if (IsEditing() && IsFocusedCell(node, column) && !(paint & toHideFocusRectIfEditing)) {
      if (!active && FCurrentEditorIndex >= 0 && FCurrentEditorIndex < static_cast<int32_t>(FEditLinks.size()))
        active = FEditLinks[static_cast<size_t>(FCurrentEditorIndex)];
      TRect r = cellRect;
      if (active && (paint & toFocusRectFitToEditor) && active->EditControl()) {
        // Editor bounds are client coordinates; the row's are content ones.
        r.Left = active->EditorLeft() - OffsetX();
        r.Right = active->EditorRight() - OffsetX();
      }
      PaintSelectionRectangle(canvas, 0, r, r);
    }
  }
  if (IsFocusedCell(node, column) && HasLiveEditors(node, column)) {
    canvas.Brush().SetColor(FPaintSetup->CellColor);
    for (TEditLink* link : FEditLinks)
      if (link) link->Painting(canvas);
  }
}

TRect TCustomLatticeStringTree::PaintCellEditors(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                                 const TRect& cellRect, bool countFilters) {
  if (!(TreeOptions().MiscOptions() & toUseInternalObjects) || HasState(tsDestroyPending)) return {};
  FPaintSetup->Reset();
  FPaintSetup->TextLayout = FEditorsTextLayout;
  TltEditorPaintSetup scratch;
  scratch.TextLayout = FEditorsTextLayout;
  uint32_t count = 1;
  if (OnGetExEditorCount) OnGetExEditorCount(this, node, column, count);
  if (OnBeforePaintExEditor) OnBeforePaintExEditor(this, node, column, &scratch, count);
  // The count starts at 1: a 0 is the application's answer that the cell has no editors.
  if (count == 0 && countFilters) return {};
  if (count == 0) count = 1;
  // Each place is at least a pixel wide: more places than the cell has pixels paint nothing more.
  count = std::min<uint32_t>(count, static_cast<uint32_t>(std::max(1, cellRect.Width())));
  std::u16string cellText;
  TLatticeTreeColumns& columns = Header().Columns();
  bool textFromCell = Header().UseColumns() && columns.IsValidColumn(column) && Header().MainColumn() >= 0;
  if (textFromCell) cellText = TextNoInit(node, column);
  TRect last;
  for (uint32_t i = 0; i < count; ++i) {
    FPaintSetup->Assign(scratch);
    PaintEditorPlace(canvas, node, column, cellRect, static_cast<int32_t>(i), textFromCell ? cellText : scratch.Text,
                     last);
  }
  if (count > 1 || AllZero(last)) {
    TRect r = cellRect;
    if (!AllZero(last)) r.Left = last.Left;
    return r;
  }
  return last;
}

void TCustomLatticeStringTree::PaintEditorPlace(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                                const TRect& cellRect, int32_t refIndex,
                                                const std::u16string& cellText, TRect& placeRect) {
  bool allowed = true;
  TltEditorType kind = TltEditorType::lt_None;
  std::u16string text = cellText;
  // The cell's background colour.
  TLatticeTreeColumns& columns = Header().Columns();
  if (node->States & vsSelected)
    canvas.Brush().SetColor(IsFocusedCell(node, column) && IsEditing() ? Color() : SelectionBrushColor());
  else if (Header().UseColumns() && column >= 0 && columns.IsValidColumn(column))
    canvas.Brush().SetColor(columns[column]->Color());
  else
    canvas.Brush().SetColor(Color());
  FPaintSetup->FrameVisible = true;
  FPaintSetup->FrameColor = clBtnFace;
  FPaintSetup->Alignment = TAlignment::taLeftJustify;
  FPaintSetup->ShowFocusRect = IsFocusedCell(node, column) && Focused();
  TRect area = GetEditorArea(node, column, cellRect);
  int32_t margin = 0, top = 0, height = area.Height(), width = area.Width();
  int32_t colWidth = columns.IsValidColumn(column) ? columns[column]->Width() : ClientWidth();
  auto nodeHeight = static_cast<int32_t>(NodeHeight(node));
  if (OnGetExEditor) OnGetExEditor(this, node, column, kind, refIndex, FPaintSetup.get(), allowed);
  if (OnGetExEditorSizing)
    OnGetExEditorSizing(this, node, column, kind, colWidth, nodeHeight, refIndex, margin, top, height, width);
  if (OnGetExEditorSetup) OnGetExEditorSetup(this, node, column, FPaintSetup.get());
  if (OnExEditorGetText) OnExEditorGetText(this, node, column, nullptr, refIndex, text);
  FPaintSetup->CellRect = cellRect;
  if (OnPaintExEditor) OnPaintExEditor(this, node, column, &canvas, FPaintSetup.get(), kind, refIndex, text, allowed);
  if (OnPaintSizingExEditor)
    OnPaintSizingExEditor(this, node, column, kind, colWidth, nodeHeight, refIndex, margin, top, height, width);
  FPaintSetup->Text = text;
  placeRect = TRect(area.Left + margin, area.Top + top, width > 0 ? area.Left + margin + width : area.Right,
                    height > 0 ? area.Top + top + height : area.Bottom);
  if (!allowed) {
    TEditLink* link = IsFocusedCell(node, column) ? LiveLink(node, column, refIndex) : nullptr;
    if (link && link->CheckActive()) link->FinishEditing();
    return;
  }
  if (kind == TltEditorType::lt_Default) kind = TltEditorType::Rz_Edit;
  if (kind == TltEditorType::Rz_MenuButton) {
    const std::string& caption = FPaintSetup->MenuButton.Caption;
    text.assign(caption.begin(), caption.end());
  }
  if (IsFocusedCell(node, column) && IsEditing()) return;
  DrawCellEditor(canvas, node, column, kind, text, placeRect, cellRect);
}

}  // namespace treeview
