// Number and time spin cell editors.
#include "treeview/spineditors.h"

#include "platform/text.h"
#include "treeview/editorcontrols.h"
#include "treeview/editorrules.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {

// The spin edits' own size adjustment, swallowed by both editors.
constexpr platform::UINT kAutoAdjust = 0xB7D5;

std::u16string ControlText16(const uikit::TltEdit* edit) { return platform::Cp1252ToUtf16(edit->Text()); }

// The text reads as a value of the kind in the control's formats.
bool ReadsAsValue(TValueKind kind, const std::u16string& text, const platform::TFormatSettings& formats) {
  TEditorValue value(kind, formats);
  return value.UserSetText(text);
}

// What both controls do alike with keys, characters, the dialog code, the
// destruction of the window, the mouse and the release. False for a
// message left to the caller.
template <class Control>
bool HandleSpinMessage(Control* control, TEditLink*& link, TltEditorType kind, TValueKind valueKind,
                       platform::TMessage& m, const std::function<void(platform::TMessage&)>& base) {
  TCustomLatticeStringTree* tree = link ? link->Tree() : nullptr;
  switch (m.Msg) {
    case WM_KEYDOWN: {
      if (!link) return base(m), true;
      link->SetKeyboardInUse(true);
      link->CancelKey() = false;
      uint16_t key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      TCaretState caret{control->SelStart(), control->SelLength(), static_cast<int32_t>(control->Text().size())};
      TKeyRoute route = ClassifyEditorKey(kind, key, shift, caret);
      if (tree) tree->DoExEditorKeyDown(control, link->RefIndex(), link->CancelKey(), shift, key);
      m.WParam = key;
      // A cancelled key also stops typing until the next key-down.
      control->SetAllowKeyEdit(!link->CancelKey());
      route = RouteEditorKey(kind, route, link->CancelKey());
      if (route == TKeyRoute::Tree) {
        if (tree) tree->EditorKeyDown(m, link->RefIndex());
      } else if (route == TKeyRoute::Control) {
        base(m);
      }
      return true;
    }
    case WM_CHAR:
      if (CharReachesControl(kind, static_cast<char16_t>(m.WParam))) base(m);
      return true;
    case WM_GETDLGCODE:
      base(m);
      m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
      return true;
    case platform::WM_DESTROY:
      // A window that goes while its edit runs gives the cell a changed text.
      if (tree && !link->Ended() && (tree->TreeOptions().StringOptions() & toAutoAcceptEditChange) &&
          control->Modified() && ReadsAsValue(valueKind, ControlText16(control), control->Formats()))
        tree->SetCellText(link->Node(), link->Column(), ControlText16(control));
      base(m);
      return true;
    case kAutoAdjust: return true;
    case CM_RELEASE: ReleaseEditorControl(control, link); return true;
    default: return ForwardEditorMouse(control, link, m, base);
  }
}

// Focus in, after the control's own handling: a fresh editor that the mouse
// entered on its buttons asks OnExEditorBtnClick, then clicks.
template <class Control>
void SpinEnter(Control* control, TEditLink* link) {
  if (!ReportEditorEnter(control, link) || !link->MouseOverRightPart(22)) return;
  bool allowed = true;
  link->Tree()->DoExEditorBtnClick(control, link->RefIndex(), allowed);
  if (allowed) control->Click();
}

template <class Control>
void SpinPrepare(Control* control, TEditLink& link, TCustomLatticeStringTree* tree) {
  control->Font().Assign(tree->Font());
  control->SetFrameColor(link.FrameColor());
  control->SetFrameStyle(link.FrameStyle());
  control->SetFrameVisible(link.FrameVisible());
  control->SetAlignment(link.Alignment());
}

}  // namespace

// ---- Number control --------------------------------------------------------------------

TLTRzSpinEdit::TLTRzSpinEdit(TLTRzSpinEditLink* link) : TRzSpinEdit(nullptr), FLink(link), FSpinLink(link) {}

void TLTRzSpinEdit::Change() {
  TRzSpinEdit::Change();
  if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
}

void TLTRzSpinEdit::ButtonClick(uikit::TSpinButton button) {
  TRzSpinEdit::ButtonClick(button);
  if (!FLink || !FLink->Tree()) return;
  FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
  // A later reload of the cell text keeps the spun value.
  if (FLink) FLink->SetTextLoaded(true);
}

void TLTRzSpinEdit::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TRzSpinEdit::Dispatch(msg); };
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  switch (m.Msg) {
    case WM_KEYUP:
      base(m);
      if (tree) tree->DoExEditorChanged(this, FLink->RefIndex());
      return;
    case CM_TEXTCHANGED:
      if (tree) tree->DoExEditorChanged(this, FLink->RefIndex());
      return;
    case CN_COMMAND: return;
    case CM_ENTER:
      base(m);
      SpinEnter(this, FLink);
      return;
    case CM_EXIT:
      // The spin edit's own exit handling (and OnExit) does not run.
      if (tree) tree->RepaintEditedNode(FLink->Node());
      return;
    case CM_RELEASE: FSpinLink = nullptr; break;
    default: break;
  }
  if (!HandleSpinMessage(this, FLink, TltEditorType::Rz_SpinEdit, TValueKind::Number, m, base)) base(m);
}

// ---- Time control ----------------------------------------------------------------------

TLTRzTimeSpinEdit::TLTRzTimeSpinEdit(TLTRzTimeSpinEditLink* link)
    : TRzTimeSpinEdit(nullptr), FLink(link), FTimeLink(link) {}

void TLTRzTimeSpinEdit::Change() {
  TRzTimeSpinEdit::Change();
  if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
}

void TLTRzTimeSpinEdit::Click() {
  TRzTimeSpinEdit::Click();
  if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorClick(this, FLink->RefIndex());
}

void TLTRzTimeSpinEdit::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TRzTimeSpinEdit::Dispatch(msg); };
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  switch (m.Msg) {
    case CM_TEXTCHANGED: return;
    case CN_COMMAND:
      if (tree && HIWORD(m.WParam) == EN_UPDATE) tree->DoExEditorChanged(this, FLink->RefIndex());
      return;
    case CM_ENTER:
      // The loaded time stays: taking the focus never empties the text.
      base(m);
      SpinEnter(this, FLink);
      return;
    case CM_EXIT:
      base(m);
      if (tree) tree->RepaintEditedNode(FLink->Node());
      return;
    case CM_RELEASE: FTimeLink = nullptr; break;
    default: break;
  }
  if (!HandleSpinMessage(this, FLink, TltEditorType::Rz_TimeSpinEdit, TValueKind::Time, m, base)) base(m);
}

// ---- Shared link settings ----------------------------------------------------------------

namespace {
template <class Control>
void NewSpinControl(Control* control) {
  NewEditorControl(control);
  control->SetReadOnly(false);
  control->SetParentFont(false);
  control->SetAllowKeyEdit(true);
  control->SetAllowArrowKeyEdit(false);
  control->SetBeepOnReturn(false);
}
}  // namespace

// ---- Number link -----------------------------------------------------------------------

TLTRzSpinEditLink::TLTRzSpinEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TFramedControlLink(tree, keyboardInUse, refIndex) {
  auto* edit = new TLTRzSpinEdit(this);
  NewSpinControl(edit);
  SetEditControl(edit);
}

bool TLTRzSpinEditLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    SpinPrepare(Control(), *this, FTree);
    FTree->DoExEditorPrepare(Control(), FRefIndex);
    Control()->RecreateWnd();
    Control()->HandleNeeded();
  }
  return result;
}

void TLTRzSpinEditLink::LoadText(const std::u16string& text) {
  // An empty cell text leaves the control's own text (and value).
  if (!text.empty()) Control()->SetText(platform::Utf16ToCp1252(text));
}

void TLTRzSpinEditLink::UpdateText(std::u16string& text) {
  if (FTextLoaded || !Control()) return;
  if (FTree) FTree->DoExEditorGetText(Control(), FRefIndex, text);
  FInitialText = text;
  FTextLoaded = true;
  LoadText(text);
  std::u16string chosen = text.empty() ? ControlText16(Control()) : text;
  TEditorValue value(TValueKind::Number, Control()->Formats());
  value.Load(chosen);
  Control()->SetValue(value.Value());
  Control()->SelectAll();
  Control()->SetModified(false);
}

bool TLTRzSpinEditLink::FinishEditing() {
  if (!StopEditing()) return false;
  if (Control()) {
    std::u16string text = ControlText16(Control());
    if (Control()->Modified() && ReadsAsValue(TValueKind::Number, text, Control()->Formats()) && TextChanged(text))
      CommitText(text);
  }
  ReleaseResources();
  return true;
}

void TLTRzSpinEditLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Control()) return;
  TRect a = AdjustRect(r.Left, r.Top, r.Right, r.Bottom);
  if (a != Control()->BoundsRect()) Control()->SetBoundsRect(a);
}

void TLTRzSpinEditLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TLTRzSpinEditLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return false;
  if (allowed)
    Control()->Font().Assign(font);
  else
    Control()->SetText({});
  return allowed;
}

// ---- Time link -------------------------------------------------------------------------

TLTRzTimeSpinEditLink::TLTRzTimeSpinEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TFramedControlLink(tree, keyboardInUse, refIndex) {
  auto* edit = new TLTRzTimeSpinEdit(this);
  NewSpinControl(edit);
  edit->SetShowSeconds(false);
  SetEditControl(edit);
}

bool TLTRzTimeSpinEditLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    SpinPrepare(Control(), *this, FTree);
    if (TltEditorPaintSetup* setup = FTree->DoGetExEditorPaintSetup(FRefIndex)) {
      if (!setup->UseSystemTimeFormat)
        Control()->SetTimeDisplay(setup->AmPmMode() <= 1 ? uikit::TTimeDisplay::td12Hour
                                                         : uikit::TTimeDisplay::td24Hour);
      Control()->SetShowSeconds(setup->ShowSeconds());
    }
    FTree->DoExEditorPrepare(Control(), FRefIndex);
    Control()->SetValue(0);
    Control()->RecreateWnd();
    Control()->HandleNeeded();
  }
  return result;
}

void TLTRzTimeSpinEditLink::LoadText(const std::u16string& text) {
  Control()->SetText(platform::Utf16ToCp1252(text));
}

void TLTRzTimeSpinEditLink::UpdateText(std::u16string& text) {
  if (FTextLoaded || !Control()) return;
  if (FTree) FTree->DoExEditorGetText(Control(), FRefIndex, text);
  FInitialText = text;
  FTextLoaded = true;
  LoadText(text);
  Control()->SelectAll();
  Control()->SetModified(false);
}

bool TLTRzTimeSpinEditLink::FinishEditing() {
  if (!StopEditing()) return false;
  if (Control() && Control()->Modified()) {
    std::u16string text = platform::Utf8ToUtf16(platform::TimeToStr(Control()->Value(), Control()->Formats()));
    if (TextChanged(text)) CommitText(text);
  }
  ReleaseResources();
  return true;
}

void TLTRzTimeSpinEditLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Control()) return;
  Control()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
}

void TLTRzTimeSpinEditLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TLTRzTimeSpinEditLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return allowed;
  TakePaintFont(Control(), font, allowed);
  return allowed;
}

// ---- Registration ----------------------------------------------------------------------

void RegisterSpinEditors() {
  RegisterEditLinkClass(TltEditorType::Rz_SpinEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzSpinEditLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_TimeSpinEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzTimeSpinEditLink>(t, kb, ref);
  });
}

}  // namespace treeview
