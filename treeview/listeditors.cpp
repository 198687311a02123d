// The list cell editors.
#include "treeview/listeditors.h"

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/editorcontrols.h"
#include "treeview/stringtree.h"
#include "uikit/strings.h"

namespace treeview {

using namespace platform::gui;
using platform::Cp1252ToUtf16;
using platform::Utf16ToCp1252;
using platform::WM_DESTROY;

namespace {

TCustomLatticeStringTree* TreeOf(TEditLink* link) { return link ? link->Tree() : nullptr; }

TCaretState Caret(const uikit::TltEdit& edit) {
  return {edit.SelStart(), edit.SelLength(), static_cast<int32_t>(edit.Text().size())};
}

// Text empty once blanks and control characters are gone from both ends.
bool Blank(const std::string& text) {
  return uikit::StringManager().TrimChars(text, uikit::CharRange(0, 32)).empty();
}

bool SameLook(TFont& a, TFont& b) { return a.Style() == b.Style() && a.Color() == b.Color() && a.Name() == b.Name(); }

// The mouse messages that report to the tree after the control's own handling.
void MouseEvents(TWinControl* control, TEditLink* link, const platform::TMessage& m) {
  TCustomLatticeStringTree* tree = TreeOf(link);
  if (!tree) return;
  TShiftState shift = KeysToShiftState(static_cast<uint16_t>(m.WParam));
  int32_t x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  switch (m.Msg) {
    case WM_LBUTTONDOWN: tree->DoExEditorMouseDown(control, link->RefIndex(), TMouseButton::mbLeft, shift, x, y); break;
    case WM_LBUTTONUP: tree->DoExEditorMouseUp(control, link->RefIndex(), TMouseButton::mbLeft, shift, x, y); break;
    case WM_MOUSEMOVE: tree->DoExEditorMouseMove(control, link->RefIndex(), shift, x, y); break;
    default: break;
  }
}

// The window goes while the edit is open: a text the user changed is kept
// when the tree asks for it.
void AutoAccept(TEditLink* link, bool modified, const std::u16string& text) {
  TCustomLatticeStringTree* tree = TreeOf(link);
  if (!tree || link->Ended() || !modified) return;
  if (!(tree->TreeOptions().StringOptions() & toAutoAcceptEditChange)) return;
  tree->SetCellText(link->Node(), link->Column(), text);
}

// A key-down of the combo kinds. `state` reads the list state, `open` drops
// the list, `toControl` runs the control's own key handling.
template <class State, class Open, class Close, class ToControl>
void ComboKeyDown(TWinControl* control, TEditLink* link, TltEditorType kind, const TCaretState& caret,
                  platform::TMessage& m, State state, Open open, Close close, ToControl toControl) {
  if (!link) return;  // no link: every key dropped
  link->SetKeyboardInUse(true);
  link->CancelKey() = false;
  auto key = static_cast<uint16_t>(m.WParam);
  TShiftState shift = KeyDataToShiftState(m.LParam);
  TKeyRoute route = ClassifyEditorKey(kind, key, shift, caret, state());
  if (route == TKeyRoute::OpenList) {
    open();
    route = ClassifyEditorKey(kind, key, shift, caret, state());
  }
  TCustomLatticeStringTree* tree = link->Tree();
  if (!tree) return;
  bool wasOpen = state().DroppedDown;
  tree->DoExEditorKeyDown(control, link->RefIndex(), link->CancelKey(), shift, key);
  m.WParam = key;
  switch (RouteEditorKey(kind, route, link->CancelKey())) {
    case TKeyRoute::Tree:
      tree->EditorKeyDown(m, link->RefIndex());
      m.WParam = 0;
      break;
    case TKeyRoute::Control:
      if (wasOpen && key == VK_ESCAPE)
        close();
      else
        toControl(m);
      break;
    default: break;
  }
}

// Frees a control on its release message; the link forgets it.
template <class Control>
void ReleaseControl(Control* control, TListEditLink*& refLink, TListEditLink*& link) {
  TEditLink* owner = link;
  refLink = link = nullptr;
  control->Hide();
  if (owner) owner->ControlGone();
  delete control;
}

// The styles that load the text into the edit part, and that leave the item index.
bool DropDownStyle(const TLTRzComboBox* c) { return c->Style() == uikit::TComboStyle::csDropDown; }
bool SimpleStyle(const TLTRzComboBox* c) { return c->Style() == uikit::TComboStyle::csSimple; }
bool DropDownStyle(const TVCComboBox* c) { return c->Style() == 1; }
bool SimpleStyle(const TVCComboBox* c) { return c->Style() == 0; }

}  // namespace

template <class Combo>
void TListEditLink::UpdateComboText(Combo* c, std::u16string& text) {
  if (TextLoaded() && !(FListClosed && c && Blank(c->Text()))) return;
  if (!c) return;
  TEditLink::UpdateText(text);
  {
    TLinkSetsText own(*this);
    std::string t = Utf16ToCp1252(text);
    if (DropDownStyle(c)) {
      c->SetText(t);
      c->SelectAll();
    }
    FListClosed = false;
    if (SimpleStyle(c)) return;
    int32_t i = c->IndexOf(t);
    if (i >= 0) c->SetItemIndex(i);
  }
  if (c->DropRule().Load(Fresh(), c->DroppedDown())) c->SetDroppedDown(true);
}

template <class Combo>
bool TListEditLink::ComboText(const Combo* c, std::u16string& text) {
  if (!c) return false;
  text = Cp1252ToUtf16(c->Text());
  return true;
}

template <class Combo>
bool TListEditLink::PaintComboText(Combo* c, TFont& font, bool keepSameLook) {
  bool allowed = TEditLink::PaintText(font);
  if (!c) return false;
  if (!allowed) {
    TLinkSetsText own(*this);
    c->SetText({});
    return false;
  }
  if (c->DroppedDown() || (keepSameLook && SameLook(font, c->Font()))) return true;
  ContrastFont(font, c->Color());
  c->Font().Assign(font);
  return true;
}

template <class Combo>
void TListEditLink::SetComboBounds(Combo* c, const TRect& r) {
  if (FEnded || !c) return;
  TRect a = AdjustRect(r.Left, r.Top, r.Right, r.Bottom);
  if (a != c->BoundsRect()) c->SetBoundsRect(a);
}

// ---- Shared link behaviour -----------------------------------------------------------------

void TListEditLink::ListClosedUp() {
  FListClosed = true;
  if (FClosingQuietly || !FTree) return;
  FTree->DoExEditorChanged(FEditControl, FRefIndex);
}

bool TListEditLink::FinishEditing() {
  if (FEnded) return false;
  FClosingQuietly = true;
  CloseList();
  FClosingQuietly = false;
  if (!StopEditing()) return false;
  std::u16string text;
  // Only a change the link did not make itself is written back.
  if (FUserChanged && ControlText(text) && TextChanged(text)) CommitText(text);
  ReleaseResources();
  return true;
}

bool TListEditLink::CancelEditing() {
  if (FEnded) return false;
  FClosingQuietly = true;
  CloseList();
  FClosingQuietly = false;
  return TEditLink::CancelEditing();
}

// ---- Framed combo box ----------------------------------------------------------------------

TLTRzComboBox::TLTRzComboBox(TLTRzComboBoxLink* link) : TRzComboBox(nullptr), FRefLink(link), FLink(link) {
  SetShowHint(false);
  SetParentShowHint(false);
  SetAutoDropDown(false);
}

void TLTRzComboBox::Click() {
  TRzComboBox::Click();
  if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TLTRzComboBox::Change() {
  TRzComboBox::Change();
  if (FLink) FLink->NoteChange();
}

void TLTRzComboBox::DropDown() {
  if (Font().Color() != clWindowText) Font().SetColor(clWindowText);
  TRzComboBox::DropDown();
  if (Style() != uikit::TComboStyle::csDropDown)
    if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TLTRzComboBox::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TRzComboBox::Dispatch(msg); };
  auto state = [this] {
    TListState s;
    s.DroppedDown = DroppedDown();
    s.Style = Style();
    return s;
  };
  switch (m.Msg) {
    case WM_KEYDOWN:
      ComboKeyDown(this, FLink, TltEditorType::Rz_ComboBox, Caret(*this), m, state,
                   [this] { SetDroppedDown(true); }, [this] { SetDroppedDown(false); }, base);
      return;
    case WM_CHAR:
      if (CharReachesControl(TltEditorType::Rz_ComboBox, static_cast<char16_t>(m.WParam), state())) base(m);
      return;
    case WM_GETDLGCODE:
      base(m);
      m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
      return;
    case WM_MOUSEMOVE:
      if (!FLink) return base(m);
      FLink->SetKeyboardInUse(false);
      MouseEvents(this, FLink, m);
      return;
    case CM_ENTER: {
      base(m);
      if (!EditorEntered(this, FLink)) {
        FDropRule.Enter(true, false, false, [] { return false; });
        return;
      }
      FDropRule.Enter(FLink->KeyboardInUse(), FLink->MouseOverRightPart(22), FLink->Fresh(), [this] {
        bool allowed = true;
        FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
        return allowed;
      });
      return;
    }
    case CM_EXIT:
      base(m);
      ReportEditorExit(FLink);
      return;
    case CM_RELEASE: ReleaseControl(this, FRefLink, FLink); return;
    case WM_DESTROY:
      if (FLink) AutoAccept(FLink, Modified(), Cp1252ToUtf16(Text()));
      base(m);
      return;
    default: base(m);
  }
}

TLTRzComboBoxLink::TLTRzComboBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TListEditLink(tree, keyboardInUse, refIndex) {
  auto* combo = new TLTRzComboBox(this);
  combo->SetVisible(false);
  combo->SetStyle(uikit::TComboStyle::csOwnerDrawVariable);
  combo->SetFrameColor(clBtnFace);
  combo->SetFrameStyle(1);
  combo->SetFrameVisible(true);
  combo->SetAutoSize(false);
  combo->SetParentColor(false);
  combo->SetParentFont(false);
  combo->SetShowHint(false);
  combo->SetAllowEdit(false);
  combo->SetAutoDropDown(false);
  SetEditControl(combo);
}

bool TLTRzComboBoxLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    TLTRzComboBox* c = Control();
    c->Font().Assign(FTree->Font());
    c->SetBeepOnInvalidKey(false);
    c->OnCloseUp = [this](TObject*) { ListClosedUp(); };
    c->OnChange = [](TObject*) {};
    FTree->DoExEditorPrepare(c, FRefIndex);
    c->SetStyle(uikit::TComboStyle::csOwnerDrawVariable);
  }
  return result;
}

void TLTRzComboBoxLink::UpdateText(std::u16string& text) { UpdateComboText(Control(), text); }

bool TLTRzComboBoxLink::ControlText(std::u16string& text) const { return ComboText(Control(), text); }

void TLTRzComboBoxLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TLTRzComboBoxLink::PaintText(TFont& font) { return PaintComboText(Control(), font, true); }

void TLTRzComboBoxLink::SetEditorBounds(const TRect& r) { SetComboBounds(Control(), r); }

void TLTRzComboBoxLink::SetFrameColor(TColor value) {
  TEditLink::SetFrameColor(value);
  if (Control() && Control()->FrameColor() != value) Control()->SetFrameColor(value);
}

void TLTRzComboBoxLink::SetFrameVisible(bool value) {
  TEditLink::SetFrameVisible(value);
  if (Control() && Control()->FrameVisible() != value) Control()->SetFrameVisible(value);
}

void TLTRzComboBoxLink::SetFrameStyle(uint8_t value) {
  TEditLink::SetFrameStyle(value);
  if (Control() && Control()->FrameStyle() != value) Control()->SetFrameStyle(value);
}

void TLTRzComboBoxLink::ForwardMessage(platform::TMessage& m) {
  if (Control()) Control()->WindowProc(m);
}

void TLTRzComboBoxLink::CloseList() {
  if (Control()) Control()->SetDroppedDown(false);
}

// ---- Combo list -----------------------------------------------------------------------------

TVCComboList::TVCComboList(TVCComboListLink* link) : TLTComboList(link->Owner()), FRefLink(link), FLink(link) {
  SetShowHint(false);
  SetParentShowHint(false);
  SetAutoDropDown(true);
  SetAutoDropDownWidth(false);
}

void TVCComboList::Click() {
  TLTComboList::Click();
  if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TVCComboList::Change() {
  TLTComboList::Change();
  if (!FLink) return;
  FLink->NoteChange();
  if (FLink->Tree()) FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
}

void TVCComboList::DoSelect(TObject* sender, int32_t index) {
  TLTComboList::DoSelect(sender, index);
  SetModified(true);
  if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TVCComboList::SetEditRect(TRect& r) {
  TLTComboList::SetEditRect(r);
  if (HasBorder() || (ComponentState() & csDesigning)) return;
  r.Top -= 1;
  r.Left -= 1;
  SetEditRectangle(r);
}

void TVCComboList::KeyDown(uint16_t& key, TShiftState shift) {
  // Up and Down of an open list move its selection and take the item's text.
  if ((key == VK_UP || key == VK_DOWN) && ListShowing() && !Items().empty()) {
    int32_t i = List()->ItemIndex() + (key == VK_DOWN ? 1 : -1);
    i = std::clamp<int32_t>(i, 0, static_cast<int32_t>(Items().size()) - 1);
    List()->SetItemIndex(i);
    SetModified(true);
    SetText(Items()[static_cast<size_t>(i)]);
    SelectAll();
    return;
  }
  TLTComboList::KeyDown(key, shift);
}

void TVCComboList::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TLTComboList::Dispatch(msg); };
  switch (m.Msg) {
    case WM_KEYDOWN: {
      if (!FLink) return;
      FLink->SetKeyboardInUse(true);
      FLink->CancelKey() = false;
      auto key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      TListState s;
      s.DroppedDown = ListShowing();
      s.ReadOnly = ReadOnly();
      TKeyRoute route = ClassifyEditorKey(TltEditorType::vc_ComboList, key, shift, Caret(*this), s);
      TCustomLatticeStringTree* tree = FLink->Tree();
      if (!tree) return;
      tree->DoExEditorKeyDown(this, FLink->RefIndex(), FLink->CancelKey(), shift, key);
      m.WParam = key;
      switch (RouteEditorKey(TltEditorType::vc_ComboList, route, FLink->CancelKey())) {
        case TKeyRoute::Tree:
          tree->EditorKeyDown(m, FLink->RefIndex());
          m.WParam = 0;
          break;
        case TKeyRoute::Control: base(m); break;
        default: break;
      }
      return;
    }
    case WM_GETDLGCODE:
      base(m);
      m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
      return;
    case WM_MOUSEMOVE:
      base(m);
      if (!FLink) return;
      FLink->SetKeyboardInUse(false);
      MouseEvents(this, FLink, m);
      return;
    case CM_ENTER: {
      base(m);
      if (!EditorEntered(this, FLink)) return;
      if (FLink->KeyboardInUse() || !FLink->MouseOverRightPart(22) || !FLink->Fresh()) return;
      TCustomLatticeStringTree* tree = FLink->Tree();
      tree->RepaintEditedNode(FLink->Node());
      bool allowed = true;
      tree->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
      if (allowed) ShowList(true);
      return;
    }
    case CM_EXIT:
      base(m);
      ReportEditorExit(FLink);
      return;
    case CM_RELEASE: ReleaseControl(this, FRefLink, FLink); return;
    case WM_DESTROY:
      if (FLink) AutoAccept(FLink, Modified(), Cp1252ToUtf16(Text()));
      base(m);
      return;
    default: base(m);  // characters, button down and up: the list's own handling only
  }
}

TVCComboListLink::TVCComboListLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TListEditLink(tree, keyboardInUse, refIndex) {
  auto* combo = new TVCComboList(this);
  combo->SetVisible(false);
  SetEditControl(combo);
}

bool TVCComboListLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->Font().Assign(FTree->Font());
    FTree->DoExEditorPrepare(Control(), FRefIndex);
    Control()->PrepareList();
  }
  return result;
}

void TVCComboListLink::LoadText(const std::u16string& text) {
  TLinkSetsText own(*this);
  Control()->SetText(Utf16ToCp1252(text));
  Control()->SelectAll();
}

bool TVCComboListLink::ControlText(std::u16string& text) const { return ComboText(Control(), text); }

bool TVCComboListLink::PaintText(TFont&) { return true; }

void TVCComboListLink::ForwardMessage(platform::TMessage& m) {
  if (Control()) Control()->WindowProc(m);
}

void TVCComboListLink::CloseList() {
  if (Control()) Control()->HideList();
}

// ---- Combo box ------------------------------------------------------------------------------

TVCComboBox::TVCComboBox(TVCComboBoxLink* link)
    : TLTCustomComboBox(link->Owner()), FRefLink(link), FLink(link) {
  SetShowHint(false);
  SetParentShowHint(false);
  SetAutoItemHeight(false);
  SetAppearanceStyle(vbsBtnGray);
  SetAutoDropDown(false);
  // An item the user picks counts as a change of the text.
  OnSelect = [this](TObject*) { SetModified(true); };
}

void TVCComboBox::Click() {
  TLTCustomComboBox::Click();
  if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TVCComboBox::Change() {
  TLTCustomComboBox::Change();
  if (FLink) FLink->NoteChange();
}

void TVCComboBox::KeyDown(uint16_t& key, TShiftState shift) {
  // Up and Down of an open list move its selection.
  if ((key == VK_UP || key == VK_DOWN) && DroppedDown() && !Items().empty()) {
    int32_t i = ItemIndex() + (key == VK_DOWN ? 1 : -1);
    SetModified(true);
    SetItemIndex(std::clamp<int32_t>(i, 0, static_cast<int32_t>(Items().size()) - 1));
    return;
  }
  TLTCustomComboBox::KeyDown(key, shift);
}

void TVCComboBox::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TLTCustomComboBox::Dispatch(msg); };
  auto state = [this] {
    TListState s;
    s.DroppedDown = DroppedDown();
    s.ComboStyle = Style();
    return s;
  };
  switch (m.Msg) {
    case WM_KEYDOWN:
      ComboKeyDown(this, FLink, TltEditorType::vc_ComboBox, Caret(*this), m, state,
                   [this] { SetDroppedDown(true); }, [this] { SetDroppedDown(false); }, base);
      return;
    case WM_CHAR:
      if (CharReachesControl(TltEditorType::vc_ComboBox, static_cast<char16_t>(m.WParam), state())) {
        base(m);
      }
      return;
    case WM_GETDLGCODE:
      base(m);
      m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
      return;
    case WM_MOUSEMOVE:
      base(m);
      if (!FLink) return;
      FLink->SetKeyboardInUse(false);
      MouseEvents(this, FLink, m);
      return;
    case CM_ENTER: {
      base(m);
      if (!EditorEntered(this, FLink)) {
        FDropRule.Enter(true, false, false, [] { return false; });
        return;
      }
      FDropRule.Enter(FLink->KeyboardInUse(), FLink->MouseOverRightPart(ButtonWidth()), FLink->Fresh(), [this] {
        bool allowed = true;
        FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
        return allowed;
      });
      return;
    }
    case CM_EXIT:
      base(m);
      ReportEditorExit(FLink);
      return;
    case CM_RELEASE: ReleaseControl(this, FRefLink, FLink); return;
    case WM_DESTROY:
      if (FLink) AutoAccept(FLink, Modified(), Cp1252ToUtf16(Text()));
      base(m);
      return;
    default: base(m);
  }
}

TVCComboBoxLink::TVCComboBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TListEditLink(tree, keyboardInUse, refIndex) {
  auto* combo = new TVCComboBox(this);
  combo->SetVisible(false);
  combo->SetStyle(3);
  SetFrameColor(clBtnFace);
  SetFrameStyle(1);
  SetFrameVisible(true);
  combo->SetAppearanceStyle(vbsBtnGray);
  combo->SetParentColor(false);
  combo->SetParentFont(false);
  combo->SetShowHint(false);
  combo->SetAutoDropDown(false);
  SetEditControl(combo);
}

bool TVCComboBoxLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    TVCComboBox* c = Control();
    c->RedrawFrame();
    c->Font().Assign(FTree->Font());
    c->OnCloseUp = [this](TObject*) { ListClosedUp(); };
    c->OnChange = [this](TObject*) {
      if (FTree) FTree->DoExEditorChanged(FEditControl, FRefIndex);
    };
    FTree->DoExEditorPrepare(c, FRefIndex);
    const TltEditorPaintSetup& setup = FTree->PaintSetup();
    c->SetStyle(setup.EditFrameStyle);
    c->SetBorderColor(setup.FrameColor);
    // The hot border is the frame colour a little lighter (as RGB, system colours resolved).
    c->SetBorderHotColor(uikit::LightenColor(setup.FrameColor, 10));
  }
  return result;
}

void TVCComboBoxLink::UpdateText(std::u16string& text) { UpdateComboText(Control(), text); }

bool TVCComboBoxLink::ControlText(std::u16string& text) const { return ComboText(Control(), text); }

void TVCComboBoxLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TVCComboBoxLink::PaintText(TFont& font) { return PaintComboText(Control(), font, false); }

void TVCComboBoxLink::SetEditorBounds(const TRect& r) { SetComboBounds(Control(), r); }

void TVCComboBoxLink::ForwardMessage(platform::TMessage& m) {
  if (Control()) Control()->WindowProc(m);
}

void TVCComboBoxLink::CloseList() {
  if (Control()) Control()->SetDroppedDown(false);
}

// ---- Check-list edit ------------------------------------------------------------------------

TLTTmsCheckListEdit::TLTTmsCheckListEdit(TLTTmsCheckListEditLink* link)
    : TCheckListEdit(nullptr), FRefLink(link), FLink(link) {
  SetShowHint(false);
  SetParentShowHint(false);
}

void TLTTmsCheckListEdit::Click() {
  TCheckListEdit::Click();
  if (TCustomLatticeStringTree* tree = TreeOf(FLink)) tree->DoExEditorClick(this, FLink->RefIndex());
}

void TLTTmsCheckListEdit::Change() {
  TCheckListEdit::Change();
  if (!FLink) return;
  FLink->NoteChange();
  if (FLink->Tree()) FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
}

// The key-down hook: the basic windowed control's, not the edit's.
void TLTTmsCheckListEdit::KeyDown(uint16_t& key, TShiftState shift) { TWinControl::KeyDown(key, shift); }

void TLTTmsCheckListEdit::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TCheckListEdit::Dispatch(msg); };
  switch (m.Msg) {
    case WM_KEYDOWN: {
      if (!FLink) return base(m);
      FLink->CancelKey() = false;
      auto key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      if (key == VK_SPACE) {
        // Space opens the check list or moves on in it, as Down does.
        m.WParam = VK_DOWN;
        base(m);
        m.WParam = key;
        Repaint();
      }
      TListState s;
      s.DroppedDown = DroppedDown();
      TKeyRoute route = ClassifyEditorKey(TltEditorType::Tms_CheckListEdit, key, shift, Caret(*this), s);
      TCustomLatticeStringTree* tree = FLink->Tree();
      if (!tree) return;
      tree->DoExEditorKeyDown(this, FLink->RefIndex(), FLink->CancelKey(), shift, key);
      m.WParam = key;
      switch (RouteEditorKey(TltEditorType::Tms_CheckListEdit, route, FLink->CancelKey())) {
        case TKeyRoute::Tree: tree->Perform(WM_KEYDOWN, key, m.LParam); break;
        case TKeyRoute::Control: base(m); break;
        default: break;
      }
      return;
    }
    case WM_SYSKEYDOWN:
    case CN_COMMAND: return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      base(m);
      MouseEvents(this, FLink, m);
      return;
    case WM_MOUSEMOVE:
      if (FLink) FLink->SetKeyboardInUse(false);
      base(m);
      MouseEvents(this, FLink, m);
      return;
    case CM_ENTER:
      base(m);
      if (!EditorEntered(this, FLink)) return;
      if (FLink->MouseOverEditor() && !FLink->KeyboardInUse() && FLink->Fresh()) Click();
      return;
    case CM_EXIT:
      base(m);
      ReportEditorExit(FLink);
      return;
    case CM_RELEASE: ReleaseControl(this, FRefLink, FLink); return;
    case WM_DESTROY:
      if (FLink) AutoAccept(FLink, Modified(), CheckText());
      base(m);
      return;
    default: base(m);
  }
}

TLTTmsCheckListEditLink::TLTTmsCheckListEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TListEditLink(tree, keyboardInUse, refIndex) {
  auto* edit = new TLTTmsCheckListEdit(this);
  edit->SetVisible(false);
  edit->SetAutoSize(false);
  edit->SetParentColor(false);
  edit->SetParentFont(false);
  edit->SetShowHint(false);
  SetEditControl(edit);
}

bool TLTTmsCheckListEditLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->Font().Assign(FTree->Font());
    FTree->DoExEditorPrepare(Control(), FRefIndex);
    Control()->RecreateWnd();
    Control()->HandleNeeded();
  }
  return result;
}

void TLTTmsCheckListEditLink::UpdateText(std::u16string& text) {
  if (TextLoaded() || !Control()) return;
  TEditLink::UpdateText(text);
  // The control checks the items the text names; the caller gets "[text]".
  TLinkSetsText own(*this);
  bool loaded = false;
  Control()->LoadCellText(text, loaded);
}

bool TLTTmsCheckListEditLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = Control()->CheckText();
  return true;
}

void TLTTmsCheckListEditLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TLTTmsCheckListEditLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return allowed;
  TakePaintFont(Control(), font, allowed);
  return allowed;
}

void TLTTmsCheckListEditLink::CloseList() {
  if (Control()) Control()->SetDroppedDown(false);
}

// ---- Registration ---------------------------------------------------------------------------

void RegisterListEditors() {
  RegisterEditLinkClass(TltEditorType::Rz_ComboBox, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzComboBoxLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::vc_ComboList, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TVCComboListLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::vc_ComboBox, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TVCComboBoxLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Tms_CheckListEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTTmsCheckListEditLink>(t, kb, ref);
  });
}

}  // namespace treeview
