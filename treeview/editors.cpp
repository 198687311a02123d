/*
 * Supplies defaults and copying for the paint settings of cell editors, runs the life of an edit
 * link that places one control over a tree cell, and maps editor kinds to link factories.
 * PrepareEditing binds a link to its tree, node and column, ShowEditor reveals the control, and
 * UpdateText loads the cell text once per showing. Finishing and cancelling both pass through
 * StopEditing, whose FEnded flag lets only one of them take effect. After that the link releases
 * its timer and canvas but keeps the control until its destructor.
 */
#include "treeview/editors.h"

#include <array>

#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

void TltMenuButtonPaintSetup::Reset() {
  Alignment = TAlignment::taLeftJustify;
  AlignmentVertical = 1;
  Caption.clear();
  DownColor = 0xEEEEEE;
  DefaultColor = 0xEEEEEE;
  DisabledIndex = -1;
  Enabled = true;
  Flat = false;
  Font.SetName("Arial");
  Font.SetSize(9);
  HotTrack = true;
  HotTrackColor = clBtnShadow;
  HotTrackColorType = 1;
  Images = nullptr;
  ImageIndex = -1;
  Layout = 0;
  Margin = 0;
  TextShadowDepth = 0;
  TextStyle = 0;
  TextHighlightColor = static_cast<TColor>(0xFF000014);
  TextShadowColor = clBtnShadow;
  ShowDownPattern = false;
  ShowArrow = true;
  Spacing = 4;
  LightTextStyle = false;
}

void TltMenuButtonPaintSetup::Assign(const TltMenuButtonPaintSetup& s) {
  if (&s == this) return;
  Alignment = s.Alignment;
  AlignmentVertical = s.AlignmentVertical;
  Caption = s.Caption;
  DownColor = s.DownColor;
  DefaultColor = s.DefaultColor;
  DisabledIndex = s.DisabledIndex;
  Enabled = s.Enabled;
  Flat = s.Flat;
  Font.Assign(s.Font);
  HotTrack = s.HotTrack;
  HotTrackColor = s.HotTrackColor;
  HotTrackColorType = s.HotTrackColorType;
  // Both setups then refer to the same images.
  Images = s.Images;
  ImageIndex = s.ImageIndex;
  Layout = s.Layout;
  Margin = s.Margin;
  TextShadowDepth = s.TextShadowDepth;
  TextStyle = s.TextStyle;
  TextHighlightColor = s.TextHighlightColor;
  TextShadowColor = s.TextShadowColor;
  ShowDownPattern = s.ShowDownPattern;
  ShowArrow = s.ShowArrow;
  Spacing = s.Spacing;
  LightTextStyle = s.LightTextStyle;
}

void TltEditorPaintSetup::Reset() {
  CheckState = -1;
  RightToLeft = false;
  Checked = false;
  OutlineColor = platform::gui::clNone;
  OutlineWidth = 1;
  CellColor = platform::gui::clWindow;
  EditFrameStyle = 4;
  TextLayout = platform::gui::TTextLayout::tlCenter;
  Enabled = true;
  FrameVisible = true;
  FrameColor = platform::gui::clBtnFace;
  ShowFocusRect = false;
  FocusRectFitToEditor = true;
  Alignment = platform::gui::TAlignment::taLeftJustify;
  Text.clear();
  MouseX = MouseY = 0;
  Percent = 50;
  PercentTextPosition = 0;
  UseSystemTimeFormat = true;
  CellRect = platform::gui::TRect();
  WideTextOutput = false;
  FontName = "Arial";
  FontStyle = 0;
  FontSize = 8;
  MenuButton.Reset();
  // These three fields are set directly and the format is built once afterwards, giving "hh:mm
  // AMPM".
  FTimeKind = 2;
  FAmPmMode = 1;
  FShowSeconds = false;
  BuildTimeFormat();
}

// The target keeps its own CheckState, mouse position, percent settings, WideTextOutput and time
// format, none of which is copied.
void TltEditorPaintSetup::Assign(const TltEditorPaintSetup& s) {
  if (&s == this) return;
  RightToLeft = s.RightToLeft;
  Checked = s.Checked;
  OutlineColor = s.OutlineColor;
  OutlineWidth = s.OutlineWidth;
  CellColor = s.CellColor;
  EditFrameStyle = s.EditFrameStyle;
  TextLayout = s.TextLayout;
  Enabled = s.Enabled;
  FrameVisible = s.FrameVisible;
  FrameColor = s.FrameColor;
  ShowFocusRect = s.ShowFocusRect;
  FocusRectFitToEditor = s.FocusRectFitToEditor;
  Alignment = s.Alignment;
  Text = s.Text;
  UseSystemTimeFormat = s.UseSystemTimeFormat;
  CellRect = s.CellRect;
  FontName = s.FontName;
  FontStyle = s.FontStyle;
  FontSize = s.FontSize;
  MenuButton.Assign(s.MenuButton);
}

// Has to run after a change to the kind, the AM/PM mode or the seconds flag, as FTimeFormat is
// derived from all three. Kind 2 with seconds and mode 1 gives "hh:mm:ss AMPM"; kind 0 ignores the
// seconds flag.
void TltEditorPaintSetup::BuildTimeFormat() {
  switch (FTimeKind) {
    case 0: FTimeFormat = "H'h'mm"; break;
    case 1: FTimeFormat = FShowSeconds ? "HH:mm:ss" : "HH:mm"; break;
    default: FTimeFormat = FShowSeconds ? "hh:mm:ss" : "hh:mm"; break;
  }
  if (FAmPmMode == 1 && FTimeKind == 2) FTimeFormat += " AMPM";
}

void TltEditorPaintSetup::SetTimeKind(uint8_t kind) {
  // Stored first because SetAmPmMode checks its argument against the current kind and would
  // otherwise refuse the new mode.
  FTimeKind = kind;
  SetAmPmMode(kind == 2 ? 1 : 2);
  BuildTimeFormat();
}

void TltEditorPaintSetup::SetAmPmMode(uint8_t value) {
  bool twelveHour = FTimeKind == 2;
  // Modes 0 and 1 fit only kind 2, higher modes only the other kinds; a mismatch is ignored. For
  // example, mode 0 under kind 1 changes nothing, while under kind 2 it removes the AMPM suffix.
  if ((value <= 1) != twelveHour) return;
  FAmPmMode = value;
  BuildTimeFormat();
}

void TltEditorPaintSetup::SetShowSeconds(bool value) {
  FShowSeconds = value;
  // Going through SetTimeKind also sets the AM/PM mode back to the kind's default, so a caller who
  // wants mode 0 sets it after this call.
  SetTimeKind(FTimeKind);
}

// ---- Links --------------------------------------------------------------------------------

TEditLink::TEditLink(TBaseLatticeTree* owner, bool keyboardInUse, int32_t refIndex)
    : FOwner(owner), FRefIndex(refIndex), FKeyboardInUse(keyboardInUse) {
  // The link counts as fresh until the first tick, about 100 ms after construction. The handler
  // captures this, which works because the link owns the timer.
  FTimer = std::make_unique<platform::TTimer>();
  FTimer->SetInterval(100);
  FTimer->OnTimer = [this](platform::TTimer*) { TimerTick(); };
  FTimer->SetEnabled(true);
}

TEditLink::~TEditLink() {
  FControlActive = false;
  // The canvas was built on the control, so it goes before the control is deleted.
  FCanvas.reset();
  delete FEditControl;
}

// The link takes ownership, since its destructor deletes the control. The control stays hidden
// until ShowEditor.
void TEditLink::SetEditControl(TWinControl* control) {
  FEditControl = control;
  if (!control) return;
  control->SetVisible(false);
  FCanvas = std::make_unique<TControlCanvas>(control);
}

void TEditLink::SetFrameColor(TColor value) {
  // Only marks the change; ApplyFrameChanges repaints later, so several setter calls cost one
  // repaint. Returning to the old value does not clear the mark.
  if (value != FFrameColor) FRestylePending = true;
  FFrameColor = value;
}

void TEditLink::SetFrameVisible(bool value) {
  if (value != FFrameVisible) FRestylePending = true;
  FFrameVisible = value;
}

void TEditLink::SetFrameStyle(uint8_t value) {
  if (value != FFrameStyle) FRestylePending = true;
  FFrameStyle = value;
}

void TEditLink::ReleaseResources() {
  FTimer.reset();
  FCanvas.reset();
}

void TEditLink::TimerTick() {
  FFresh = false;
  // Makes the timer fire once. It is disabled and not destroyed, because this code runs inside the
  // timer's own handler.
  if (FTimer) FTimer->SetEnabled(false);
}

bool TEditLink::ShowEditor() {
  // Makes the next UpdateText load the control again.
  FTextLoaded = false;
  if (FEnded) return false;
  if (!FEditControl) return true;
  if (!FEditControl->Enabled()) FEditControl->SetEnabled(true);
  if (!FEditControl->Visible()) FEditControl->Show();
  return true;
}

bool TEditLink::StopEditing() {
  if (FEnded) return false;
  // Set before Hide, so that a call arriving here while the control is being hidden returns false
  // and the edit is not ended twice.
  FEnded = true;
  try {
    if (FEditControl) FEditControl->Hide();
  } catch (...) {
    // When hiding fails the edit counts as still running, so it can be ended again.
    FEnded = false;
    throw;
  }
  FControlActive = false;
  return true;
}

bool TEditLink::CancelEditing() {
  if (!StopEditing()) return false;
  ReleaseResources();
  return true;
}

// The text is read after the control is hidden but before resources are released. True means that
// editing ended, not that the cell was written.
bool TEditLink::FinishEditing() {
  if (!StopEditing()) return false;
  std::u16string text;
  if (ControlText(text) && TextChanged(text)) CommitText(text);
  ReleaseResources();
  return true;
}

void TEditLink::CommitText(const std::u16string& text) {
  if (!FTree) return;
  // For this kind only the event is raised; the cell text is not written here.
  if (EditorType() == TltEditorType::vc_CheckBox) {
    FTree->DoExEditorNewText(FEditControl, FRefIndex, text);
    return;
  }
  // Skips both the write and the event when the cell already holds this text. Otherwise the write
  // comes first, so the event handler finds the new text in the cell.
  if (FTree->Text(FNode, FColumn) == text) return;
  FTree->SetCellText(FNode, FColumn, text);
  FTree->DoExEditorNewText(FEditControl, FRefIndex, text);
}

bool TEditLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  auto* stringTree = dynamic_cast<TCustomLatticeStringTree*>(tree);
  if (!stringTree) return false;
  // Leaves FTree unset, so a link without a control later skips the tree events that test it.
  if (!FEditControl) return true;
  FTree = stringTree;
  FNode = node;
  FColumn = column;
  if (!FEditControl->Parent()) FEditControl->SetParent(stringTree);
  // The frame fields are written directly, because the setters would mark a restyle as pending.
  FFrameColor = stringTree->PaintSetup().FrameColor;
  FFrameVisible = stringTree->PaintSetup().FrameVisible;
  FFrameStyle = 1;
  // The tree's settings serve as fallback when the column is negative or not valid.
  TBiDiMode bidi = stringTree->BiDiMode();
  TAlignment alignment = stringTree->Alignment();
  TLatticeTreeColumns& columns = stringTree->Header().Columns();
  if (column >= 0 && columns.IsValidColumn(column)) {
    bidi = columns[column]->BiDiMode();
    alignment = columns[column]->Alignment();
  }
  FEditControl->SetBiDiMode(bidi);
  // Left and right swap for the other reading directions, so a left-aligned column becomes
  // right-aligned; centred text stays centred.
  if (bidi != TBiDiMode::bdLeftToRight) {
    if (alignment == TAlignment::taLeftJustify)
      alignment = TAlignment::taRightJustify;
    else if (alignment == TAlignment::taRightJustify)
      alignment = TAlignment::taLeftJustify;
  }
  FAlignment = alignment;
  return true;
}

// A width or height of 0 means up to the cell's edge. For a cell from 10 to 110 across with margin
// 4, width 50 gives 14 to 64, and width 0 gives 14 to 110. A fixed size is not clipped to the
// cell.
TRect TEditLink::AdjustRect(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
  TRect r;
  r.Left = left + FMargin;
  r.Top = top + FTopOffset;
  r.Right = FWidth > 0 ? left + FMargin + FWidth : right;
  r.Bottom = FHeight > 0 ? top + FTopOffset + FHeight : bottom;
  return r;
}

void TEditLink::SetSizing(int32_t margin, int32_t topOffset, int32_t height, int32_t width) {
  FMargin = margin;
  FTopOffset = topOffset;
  FHeight = height;
  FWidth = width;
}

void TEditLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !FEditControl) return;
  FEditControl->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
}

bool TEditLink::EditorFocused() const { return FEditControl && FEditControl->Focused(); }

TRect TEditLink::GetEditorBounds(const TRect& given) const {
  return FEditControl ? FEditControl->BoundsRect() : given;
}

int32_t TEditLink::EditorLeft() const { return FEditControl ? FEditControl->Left() : 0; }
int32_t TEditLink::EditorRight() const { return FEditControl ? FEditControl->Left() + FEditControl->Width() : 0; }
int32_t TEditLink::EditorTop() const { return FEditControl ? FEditControl->Top() : 0; }
int32_t TEditLink::EditorBottom() const { return FEditControl ? FEditControl->Top() + FEditControl->Height() : 0; }
int32_t TEditLink::EditorHeight() const { return FEditControl ? FEditControl->Height() : 0; }
int32_t TEditLink::EditorWidth() const { return FEditControl ? FEditControl->Width() : 0; }

void TEditLink::Painting(TCanvas& canvas) {
  if (!FTree) return;
  TCanvas* c = &canvas;
  FTree->DoExEditorPainting(FEditControl, FRefIndex, c);
}

bool TEditLink::ApplyFrameChanges() {
  if (FEnded || !FRestylePending) return false;
  if (FEditControl) FEditControl->Invalidate();
  FRestylePending = false;
  return true;
}

void TEditLink::FocusEditor() {
  // Focus is requested only when the control can take it, yet the tree's focus event below is
  // raised either way.
  if (FEditControl && FEditControl->Visible() && FEditControl->Enabled() && FEditControl->CanFocus())
    FEditControl->SetFocus();
  if (FTree)
    FTree->DoExEditorFocusChanged(FNode, FColumn, FTree->FocusNodeChanged(), FTree->FocusColumnChanged());
}

bool TEditLink::CheckActive() {
  FControlActive = FEditControl && FEditControl->Visible() && FEditControl->Enabled();
  return FControlActive;
}

// The mouse position is compared directly with the control's place in its parent, so both must use
// the same coordinates. Edges do not count: Left 10 and Width 100 accept X from 11 to 109.
bool TEditLink::MouseOverEditor() const {
  if (!FEditControl || !FOwner) return false;
  TPoint p = FOwner->LastMousePos();
  return p.X > EditorLeft() && p.X < EditorRight() && p.Y > EditorTop() && p.Y < EditorBottom();
}

bool TEditLink::MouseOverRightPart(int32_t width) const {
  if (!FEditControl || !FOwner) return false;
  TPoint p = FOwner->LastMousePos();
  return p.X > EditorRight() - width && p.X < EditorRight() && p.Y > EditorTop() && p.Y < EditorBottom();
}

void TEditLink::UpdateText(std::u16string& text) {
  if (!FEditControl) return;
  if (FTree) FTree->DoExEditorGetText(FEditControl, FRefIndex, text);
  // Later calls still let the handler change `text`, but leave the control alone, so what the user
  // has typed is not overwritten.
  if (FTextLoaded) return;
  FInitialText = text;
  LoadText(text);
  // Set last, so that a load that throws is tried again on the next call.
  FTextLoaded = true;
}

bool TEditLink::PaintText(platform::gui::TFont& font) {
  bool allowed = true;
  if (FTree) FTree->DoExEditorPaintText(FEditControl, FRefIndex, allowed, font);
  return allowed;
}

// ---- Link classes by kind ---------------------------------------------------------------------

namespace {
std::array<TEditLinkFactory, 25>& LinkClasses() {
  // Created on first call, so registration does not depend on the initialization order of other
  // static objects.
  static std::array<TEditLinkFactory, 25> classes;
  return classes;
}
// The editor families of the tree register their kinds once, before the first use.
void RegisterStandardKinds() {
  static bool done = false;
  if (done) return;
  // Set before the calls, because a family that registers through RegisterEditLinkClass comes back
  // into this function and would otherwise recurse without end.
  done = true;
  RegisterButtonEditors();
  RegisterFramedButtonEditors();
  RegisterSpinEditors();
  RegisterTextEditors();
  RegisterDateEditors();
  RegisterListEditors();
  RegisterBitButtonEditors();
}
}  // namespace

void RegisterEditLinkClass(TltEditorType kind, TEditLinkFactory factory) {
  // The standard kinds go in first, so the caller's factory replaces a standard one and is not
  // overwritten later. The kind indexes the table directly and must lie from 0 to 24.
  RegisterStandardKinds();
  LinkClasses()[static_cast<size_t>(kind)] = std::move(factory);
}

const TEditLinkFactory& EditLinkClass(TltEditorType kind) {
  RegisterStandardKinds();
  // Static, because the function returns a reference that has to outlive the call. Callers get
  // this empty factory for a kind beyond the table, and a default-constructed one for a kind
  // without registration.
  static const TEditLinkFactory none;
  auto index = static_cast<size_t>(kind);
  return index < LinkClasses().size() ? LinkClasses()[index] : none;
}

}  // namespace treeview
