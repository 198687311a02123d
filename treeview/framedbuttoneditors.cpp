// Framed push button and menu button cell editors.
#include "treeview/framedbuttoneditors.h"

#include "platform/text.h"
#include "treeview/editorcontrols.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {

// Swallowed by the framed button.
constexpr platform::UINT kFramedButtonPrivate = 0x2421;

// Key-down of both buttons: the handler decides (its flag starts true)
// whether the key goes to the tree's editor keys or to the button's own
// key-down; Space then clicks the button.
template <class Button>
void ButtonKeyDown(Button* button, TEditLink* link, platform::TMessage& m,
                   const std::function<void(platform::TMessage&)>& base) {
  // The tree stays null for a missing link or for a link without a tree; the calls into the tree
  // below test it for that reason.
  TCustomLatticeStringTree* tree = link ? link->Tree() : nullptr;
  // Without a link there is no handler to ask, so the button handles the key alone and the Space
  // click below is not reached.
  if (!link) return base(m);
  link->SetKeyboardInUse(true);
  // The flag lives in the link, so it must be set again for each key; otherwise the answer given
  // for an earlier key would decide this one.
  link->CancelKey() = true;
  // A 16-bit local copy goes to the handler and is written back to the message afterwards, so both
  // routes below see the same key code.
  uint16_t key = static_cast<uint16_t>(m.WParam);
  if (tree) tree->DoExEditorKeyDown(button, link->RefIndex(), link->CancelKey(), KeyDataToShiftState(m.LParam), key);
  m.WParam = key;
  // True sends the key to the tree's editor keys and keeps it from the button; false does the
  // opposite. The two routes exclude each other.
  if (link->CancelKey()) {
    if (tree) tree->EditorKeyDown(m, link->RefIndex());
  } else {
    base(m);
  }
  // Tests the local copy, not the message, which the calls above may have altered. It runs after
  // either route, so Space clicks the button even when the key went to the tree.
  if (key == VK_SPACE) {
    // The click happens here, not again when the key comes up.
    button->CancelKeyPress();
    button->Click();
  }
}

}  // namespace

// ---- Controls --------------------------------------------------------------------------

TLTRzButton::TLTRzButton(TLTRzButtonLink* link) : TRzButton(nullptr), FLink(link), FButtonLink(link) {}

// The kit's own click runs first, then up to two tree events. The button-click event can clear
// doDefault and so hold back the general click event.
void TLTRzButton::Click() {
  TRzButton::Click();
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  if (!tree) return;
  bool doDefault = true;
  // While the link is fresh this event is skipped and doDefault stays true, so the general click
  // event is still raised.
  if (!FLink->Fresh()) tree->DoExEditorBtnClick(this, FLink->RefIndex(), doDefault);
  if (doDefault) tree->DoExEditorClick(this, FLink->RefIndex());
  if (FLink) FLink->SetTextLoaded(false);
}

// Messages that need the kit's handling go through base, which names TRzButton explicitly; a plain
// Dispatch call would come back into this override.
void TLTRzButton::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TRzButton::Dispatch(msg); };
  switch (m.Msg) {
    case WM_KEYDOWN: ButtonKeyDown(this, FLink, m, base); return;
    case CN_KEYDOWN:
    case kFramedButtonPrivate: return;
    // The kit handles the entry before it is reported, so handlers meet a button that has already
    // been entered.
    case CM_ENTER:
      base(m);
      if (ReportEditorEnter(this, FLink) && FLink->MouseOverEditor()) {
        // Only a handler that allows it clicks the button.
        bool allowed = false;
        // The flag starts false here, unlike doDefault in Click, so without a handler's consent a
        // mouse entry does not click.
        FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
        // Click raises the button-click event again when the link is not fresh, so a handler can
        // see it twice for one mouse entry: once as the question, once as the click.
        if (allowed) Click();
      }
      return;
    case CM_EXIT:
      base(m);
      if (FLink && FLink->Tree()) FLink->Tree()->RepaintEditedNode(FLink->Node());
      return;
    // The typed pointer is dropped before the control is handed over for release. The case returns
    // at once, with no base call and no member used afterwards.
    case CM_RELEASE:
      FButtonLink = nullptr;
      ReleaseEditorControl(this, FLink);
      return;
    default:
      // ForwardEditorMouse is given base and may run the kit's handling itself; base is called
      // here only when it returns false, so the kit does not get the message twice.
      if (!ForwardEditorMouse(this, FLink, m, base)) base(m);
      return;
  }
}

// Both menus are made without an owner and belong to the unique_ptr members. They start empty and
// are attached at once, so the kit has a menu object for either use.
TLTRzMenuButton::TLTRzMenuButton(TLTRzMenuButtonLink* link)
    : TRzMenuButton(nullptr),
      FLink(link),
      FMenuLink(link),
      FDropDown(std::make_unique<TPopupMenu>(nullptr)),
      FContext(std::make_unique<TPopupMenu>(nullptr)) {
  SetDropDownMenu(FDropDown.get());
  SetPopupMenu(FContext.get());
}

// Members are destroyed before the base class, so without these two calls the kit's destructor
// would run while still holding pointers to menus that are already gone.
TLTRzMenuButton::~TLTRzMenuButton() {
  SetDropDownMenu(nullptr);
  SetPopupMenu(nullptr);
}

// Posting instead of deleting lets the handler now running return first; CM_RELEASE then comes
// back through Dispatch. Without a window handle nothing is posted.
void TLTRzMenuButton::Release() {
  if (HandleAllocated()) platform::PostMessage(Handle(), CM_RELEASE, 0, 0);
}

// Look fields are written straight through the reference, which tells the control nothing; the
// single LookChanged at the end covers them all. It must therefore stay after the last assignment.
void TLTRzMenuButton::ApplyMenuSetup(const TltMenuButtonPaintSetup* setup) {
  if (!setup) return;
  uikit::TRzMenuButtonLook& look = Look();
  look.Alignment = setup->Alignment;
  look.AlignmentVertical = setup->AlignmentVertical;
  SetCaption(setup->Caption);
  SetDown(false);
  look.DownColor = setup->DownColor;
  look.ShowArrow = setup->ShowArrow;
  look.DefaultColor = setup->DefaultColor;
  look.DisabledIndex = setup->DisabledIndex;
  SetEnabled(setup->Enabled);
  look.Flat = setup->Flat;
  // The raised state above and this group index are fixed here and do not come from the set-up.
  SetGroupIndex(2);
  look.HotTrack = setup->HotTrack;
  look.HotTrackColor = setup->HotTrackColor;
  look.HotTrackColorType = setup->HotTrackColorType;
  look.Images = setup->Images;
  look.ImageIndex = setup->ImageIndex;
  look.Layout = setup->Layout;
  look.Margin = setup->Margin;
  look.TextShadowDepth = setup->TextShadowDepth;
  look.TextStyle = setup->TextStyle;
  look.TextHighlightColor = setup->TextHighlightColor;
  look.TextShadowColor = setup->TextShadowColor;
  look.ShowDownPattern = setup->ShowDownPattern;
  look.Spacing = setup->Spacing;
  look.LightTextStyle = setup->LightTextStyle;
  Font().Assign(setup->Font);
  LookChanged();
}

// There is no button-click event here and so no way to veto: the general click event follows the
// kit's click whenever the link has a tree.
void TLTRzMenuButton::Click() {
  TRzMenuButton::Click();
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  if (!tree) return;
  tree->DoExEditorClick(this, FLink->RefIndex());
  if (FLink) FLink->SetTextLoaded(false);
}

void TLTRzMenuButton::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TRzMenuButton::Dispatch(msg); };
  switch (m.Msg) {
    case WM_KEYDOWN: ButtonKeyDown(this, FLink, m, base); return;
    case CN_KEYDOWN:
    case platform::WM_DESTROY: return;
    case CM_ENTER:
      base(m);
      // A mouse entry clicks the menu button directly.
      if (ReportEditorEnter(this, FLink) && FLink->MouseOverEditor()) Click();
      return;
    case CM_EXIT:
      base(m);
      if (FLink && FLink->Tree()) FLink->Tree()->RepaintEditedNode(FLink->Node());
      return;
    case CM_RELEASE:
      FMenuLink = nullptr;
      ReleaseEditorControl(this, FLink);
      return;
    default:
      if (!ForwardEditorMouse(this, FLink, m, base)) base(m);
      return;
  }
}

// ---- Framed button link ----------------------------------------------------------------

TLTRzButtonLink::TLTRzButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TEditLink(tree, keyboardInUse, refIndex) {
  auto* button = new TLTRzButton(this);
  NewEditorControl(button);
  // The button's size has to follow the cell, so it must not fit itself to its caption.
  button->SetAutoSize(false);
  SetEditControl(button);
}

// The base decides whether editing may start. On a refusal the control is left as it was and false
// goes back to the caller.
bool TLTRzButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    PrepareFramedControl(Control(), *this);
  }
  return result;
}

// The control holds Windows-1252 text, so characters outside that code page do not survive the way
// through LoadText and ControlText.
void TLTRzButtonLink::LoadText(const std::u16string& text) { Control()->SetText(platform::Utf16ToCp1252(text)); }

// False means there is no control to read, and text is left unchanged.
bool TLTRzButtonLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = platform::Cp1252ToUtf16(Control()->Text());
  return true;
}

// The base runs first, so the brush colour taken for the control is the one the canvas holds after
// its painting step.
void TLTRzButtonLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

// The base's answer is passed on both to TakePaintFont and to the caller; without a control the
// result is false whatever the base said.
bool TLTRzButtonLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return false;
  TakePaintFont(Control(), font, allowed);
  return allowed;
}

// ---- Menu button link ------------------------------------------------------------------

TLTRzMenuButtonLink::TLTRzMenuButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TEditLink(tree, keyboardInUse, refIndex) {
  auto* button = new TLTRzMenuButton(this);
  NewEditorControl(button);
  button->SetAutoSize(false);
  button->SetShowFocusRect(false);
  SetEditControl(button);
}

bool TLTRzMenuButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    // The tree applies the set-up's menu-button look first.
    PrepareFramedControl(Control(), *this);
  }
  return result;
}

void TLTRzMenuButtonLink::ApplyMenuButtonLook(const TltMenuButtonPaintSetup& look) {
  if (Control()) Control()->ApplyMenuSetup(&look);
}

// Takes the place of loading the cell's text: the caption goes into the control and back out
// through text. Without a set-up the caption already in the control is used.
void TLTRzMenuButtonLink::UpdateText(std::u16string& text) {
  if (!Control() || !FTree) return;
  TltEditorPaintSetup* setup = FTree->DoGetExEditorPaintSetup(FRefIndex);
  if (setup) Control()->SetText(setup->MenuButton.Caption);
  text = platform::Cp1252ToUtf16(Control()->Text());
  // The caption is what the editor holds: finishing it unchanged writes nothing.
  FInitialText = text;
  // Marks the text as loaded. Click clears this mark again after its events.
  FTextLoaded = true;
}

bool TLTRzMenuButtonLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = platform::Cp1252ToUtf16(Control()->Text());
  return true;
}

// Bounds that arrive after editing has ended, or without a control, are ignored. One pixel row is
// left free below the button: an adjusted bottom of 20 becomes 19.
void TLTRzMenuButtonLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Control()) return;
  TRect a = AdjustRect(r.Left, r.Top, r.Right, r.Bottom);
  a.Bottom -= 1;
  Control()->SetBoundsRect(a);
}

void TLTRzMenuButtonLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

// Image and font are taken from the set-up, so the font passed in is neither read nor changed and
// the base is not asked. False means there was no control, tree or set-up.
bool TLTRzMenuButtonLink::PaintText(TFont& font) {
  if (!Control() || !FTree) return false;
  TltEditorPaintSetup* setup = FTree->DoGetExEditorPaintSetup(FRefIndex);
  if (!setup) return false;
  Control()->SetImageIndex(setup->MenuButton.ImageIndex);
  Control()->Font().Assign(setup->MenuButton.Font);
  (void)font;
  return true;
}

// ---- Registration ----------------------------------------------------------------------

void RegisterFramedButtonEditors() {
  // Each factory call makes a new link, which makes its own button in its constructor. The bitmap
  // argument is not used by either kind.
  RegisterEditLinkClass(TltEditorType::Rz_Button, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzButtonLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_MenuButton, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzMenuButtonLink>(t, kb, ref);
  });
}

}  // namespace treeview
