// Check box, radio button and push button cell editors.
#include "treeview/buttoneditors.h"

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/editorcontrols.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

namespace {

// Selects where the shared handler differs: a radio button reports a change on every key down, a
// push button leaves WM_KEYUP to the kit, and a check box commits its caption on leaving.
enum class Member { CheckBox, Radio, Button };

// The messages the three controls handle alike; base runs the kit's own
// handling. Returns false for a message left to the caller.
template <typename Control>
bool HandleEditorMessage(Control* control, TEditLink* link, Member member, platform::TMessage& m,
                         const std::function<void(platform::TMessage&)>& base) {
  // Everything below tests tree before using link, because a non-null tree implies a non-null
  // link. Only WM_KEYDOWN touches the link earlier, and it tests it separately.
  TCustomLatticeStringTree* tree = link ? link->Tree() : nullptr;
  int32_t ref = link ? link->RefIndex() : 0;
  switch (m.Msg) {
    case WM_KEYDOWN: {
      // The comma expression runs the kit's handling and then reports the message as handled, so
      // the caller does not run it a second time.
      if (!link) return base(m), true;
      link->SetKeyboardInUse(true);
      // CancelKey gives access to a flag kept in the link, so a cancel left from an earlier key
      // must be cleared before the handler is asked about this one.
      link->CancelKey() = false;
      if (!tree) return true;
      if (member == Member::Radio) tree->DoExEditorChanged(control, ref);
      uint16_t key = static_cast<uint16_t>(m.WParam);
      tree->DoExEditorKeyDown(control, ref, link->CancelKey(), KeyDataToShiftState(m.LParam), key);
      // The handler may have replaced the key, and EditorKeyDown reads it from the message. The
      // kit's own WM_KEYDOWN handling is not run on this path: an uncancelled key goes to the tree
      // instead.
      m.WParam = key;
      if (!link->CancelKey()) tree->EditorKeyDown(m, ref);
      return true;
    }
    case WM_KEYUP: {
      // Returning false makes the caller pass the message to the kit.
      if (member == Member::Button) return false;
      base(m);
      if (!tree) return true;
      bool doDefault = true;
      uint16_t key = static_cast<uint16_t>(m.WParam);
      // The kit has already seen the original key here. A replacement made by the handler affects
      // only the WM_KEYUP performed on the tree, and clearing doDefault withholds that one.
      tree->DoExEditorKeyUp(control, ref, doDefault, KeyDataToShiftState(m.LParam), key);
      if (doDefault) tree->Perform(WM_KEYUP, key, m.LParam);
      return true;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return ForwardEditorMouse(control, link, m, base);
    case CM_EXIT:
      // The kit finishes its focus change first, so the repaint and the committed caption reflect
      // the state after it.
      base(m);
      if (!tree) return true;
      tree->RepaintEditedNode(link->Node());
      // A check box reports its caption at every loss of focus.
      if constexpr (std::is_base_of_v<uikit::TltCheckBox, Control>)
        if (member == Member::CheckBox) link->CommitText(control->TextCaption());
      return true;
    default: return false;
  }
}

// Enter: the platform's handling, the node repainted and the enter event;
// true when the mouse went down on a fresh editor without keyboard use.
bool EnterEditor(TWinControl* control, TEditLink* link) {
  // The enter report runs in every case. The mouse test follows only when the report returned
  // true, so the link is not read here otherwise.
  return ReportEditorEnter(control, link) && link->MouseOverEditor();
}

}  // namespace

// ---- Controls --------------------------------------------------------------------------

TVCCheckBox::TVCCheckBox(TVCCheckBoxLink* link) : TltCheckBox(nullptr), FLink(link), FCheckLink(link) {}

// The change event precedes the repaint, so whatever the handler alters in the node is included in
// the repaint. After release FLink is null and only the kit's part runs.
void TVCCheckBox::DoChange() {
  TltCheckBox::DoChange();
  if (FLink && FLink->Tree()) {
    FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
    FLink->Tree()->RepaintEditedNode(FLink->Node());
  }
}

void TVCCheckBox::DoClick() {
  TltCheckBox::DoClick();
  if (FLink && FLink->Tree()) {
    FLink->Tree()->DoExEditorClick(this, FLink->RefIndex());
    // Besides the editor event, a check box click also raises the tree's own OnClick, which the
    // radio button and push button do not do.
    TCustomLatticeStringTree* tree = FLink->Tree();
    if (tree->OnClick) tree->OnClick(tree);
  }
}

void TVCCheckBox::Dispatch(platform::TMessage& m) {
  // The qualified call runs the kit's version of Dispatch. An unqualified call would be virtual
  // and come straight back into this method.
  auto base = [this](platform::TMessage& msg) { TltCheckBox::Dispatch(msg); };
  if (m.Msg == CM_ENTER) {
    base(m);
    // The result is dropped on purpose of the flow here: entering with the mouse does not by
    // itself click a check box, whereas the radio button and push button act on it.
    EnterEditor(this, FLink);
    return;
  }
  if (m.Msg == CM_RELEASE) {
    // The link is kept in a local while the members are cleared, so a CM_EXIT handled during Hide
    // finds no link and commits no caption. ControlGone must come before delete, and nothing may
    // use the object afterwards.
    TEditLink* link = FLink;
    FLink = nullptr;
    FCheckLink = nullptr;
    Hide();
    if (link) link->ControlGone();
    delete this;
    return;
  }
  // The kit's handling runs here only for messages the helper declined. For the others the helper
  // has already decided whether to run it.
  if (!HandleEditorMessage(this, FLink, Member::CheckBox, m, base)) base(m);
}

TVCRadioButton::TVCRadioButton(TVCRadioButtonLink* link) : TltRadioButton(nullptr), FLink(link), FRadioLink(link) {}

void TVCRadioButton::DoChange() {
  TltRadioButton::DoChange();
  if (FLink && FLink->Tree()) {
    FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
    FLink->Tree()->RepaintEditedNode(FLink->Node());
  }
}

void TVCRadioButton::DoClick() {
  TltRadioButton::DoClick();
  if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorClick(this, FLink->RefIndex());
}

// Entering, releasing and the shared messages are split as for the check box, with one difference:
// the mouse press that opens the editor also selects the button.
void TVCRadioButton::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TltRadioButton::Dispatch(msg); };
  if (m.Msg == CM_ENTER) {
    base(m);
    // DoClick runs the kit's click and then the click event, so one press both opens the editor
    // and operates it.
    if (EnterEditor(this, FLink)) DoClick();
    return;
  }
  if (m.Msg == CM_RELEASE) {
    TEditLink* link = FLink;
    // Cleared before Hide, so that hiding cannot send events through a link that is being let go.
    FLink = nullptr;
    FRadioLink = nullptr;
    Hide();
    if (link) link->ControlGone();
    delete this;
    return;
  }
  if (!HandleEditorMessage(this, FLink, Member::Radio, m, base)) base(m);
}

TVCButton::TVCButton(TVCButtonLink* link) : TltButton(nullptr), FLink(link), FButtonLink(link) {}

// The kit's click comes first, then the event. The button-click question is not asked here but in
// the CM_ENTER branch, before Click is called.
void TVCButton::Click() {
  TltButton::Click();
  if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorClick(this, FLink->RefIndex());
}

void TVCButton::Dispatch(platform::TMessage& m) {
  auto base = [this](platform::TMessage& msg) { TltButton::Dispatch(msg); };
  if (m.Msg == CM_ENTER) {
    base(m);
    if (EnterEditor(this, FLink)) {
      // Starts as true, so a handler that leaves it untouched lets the click through.
      bool allowed = true;
      FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
      if (allowed) Click();
    }
    return;
  }
  if (m.Msg == CM_RELEASE) {
    TEditLink* link = FLink;
    // As with the other two controls, the link must be detached before hiding and informed before
    // the object deletes itself.
    FLink = nullptr;
    FButtonLink = nullptr;
    Hide();
    if (link) link->ControlGone();
    delete this;
    return;
  }
  if (!HandleEditorMessage(this, FLink, Member::Button, m, base)) base(m);
}

// ---- Check box link --------------------------------------------------------------------

TVCCheckBoxLink::TVCCheckBoxLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TEditLink(tree, keyboardInUse, refIndex) {
  // The control is created without an owner and destroys itself on CM_RELEASE, so it must come
  // from new and must not be deleted by the link as well.
  auto* box = new TVCCheckBox(this);
  NewEditorControl(box);
  box->SetAutoSize(false);
  box->SetWantSpecialKeys(true);
  box->SetWantReturnInSpcKeys(true);
  box->SetShowOutline(false);
  SetEditControl(box);
}

// Nothing is set up unless the base accepts the edit. The window is recreated first, so the frame,
// alignment and prepare event all apply to the new window.
bool TVCCheckBoxLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->RecreateWnd();
    Control()->HandleNeeded();
    TakeEditorFrame(Control(), *this);
    Control()->SetShowFocusRect(false);
    Control()->SetHorzAlignment(FTree->PaintSetup().Alignment);
    // Raised last, which lets a handler override the settings made above.
    FTree->DoExEditorPrepare(Control(), FRefIndex);
  }
  return result;
}

void TVCCheckBoxLink::LoadText(const std::u16string& text) { Control()->SetTextCaption(text); }

// False means there is no control to read, and text is then left unchanged.
bool TVCCheckBoxLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = Control()->TextCaption();
  return true;
}

void TVCCheckBoxLink::SetEditorBounds(const TRect& r) {
  // An editor that has finished must not be moved by a late layout call.
  if (FEnded || !Control()) return;
  Control()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
}

void TVCCheckBoxLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  // The colour set here is what PaintText later reads for its contrast, so Painting has to come
  // first.
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TVCCheckBoxLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return false;
  if (allowed) {
    // The font is adjusted against the box's current colour before being copied. As it is passed
    // by reference, the caller sees the adjusted font too.
    ContrastFont(font, Control()->Color());
    Control()->Font().Assign(font);
  } else {
    // When painting the text is refused the caption is emptied, so ControlText returns an empty
    // string until text is loaded again.
    Control()->SetTextCaption({});
  }
  return allowed;
}

// The value goes to the link and, if there is a control, straight to it, so an editor that is
// already open changes as well.
void TVCCheckBoxLink::SetFrameColor(TColor value) {
  TEditLink::SetFrameColor(value);
  if (Control()) Control()->SetFrameColor(value);
}

void TVCCheckBoxLink::SetFrameVisible(bool value) {
  TEditLink::SetFrameVisible(value);
  if (Control()) Control()->SetFrameVisible(value);
}

void TVCCheckBoxLink::ForwardMessage(platform::TMessage& message) {
  // Going through WindowProc gives the control the message as if it had arrived at its own window,
  // including the Dispatch override above.
  if (Control()) Control()->WindowProc(message);
}

// ---- Radio button link -----------------------------------------------------------------

TVCRadioButtonLink::TVCRadioButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TEditLink(tree, keyboardInUse, refIndex) {
  auto* radio = new TVCRadioButton(this);
  NewEditorControl(radio);
  radio->SetAutoSize(false);
  radio->SetWantSpecialKeys(true);
  radio->SetWantReturnInSpcKeys(true);
  SetEditControl(radio);
}

// The window is again recreated before the settings. Unlike the check box, the radio button takes
// the tree's font here and leaves its alignment alone.
bool TVCRadioButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->RecreateWnd();
    Control()->HandleNeeded();
    Control()->Font().Assign(FTree->Font());
    TakeEditorFrame(Control(), *this);
    Control()->SetShowFocusRect(false);
    FTree->DoExEditorPrepare(Control(), FRefIndex);
  }
  return result;
}

void TVCRadioButtonLink::LoadText(const std::u16string& text) { Control()->SetTextCaption(text); }

bool TVCRadioButtonLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = Control()->TextCaption();
  return true;
}

void TVCRadioButtonLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Control()) return;
  Control()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
}

void TVCRadioButtonLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TVCRadioButtonLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return false;
  // The shared helper receives the refusal too, so it is called whether or not the text may be
  // painted.
  TakePaintFont(Control(), font, allowed);
  return allowed;
}

void TVCRadioButtonLink::SetFrameColor(TColor value) {
  TEditLink::SetFrameColor(value);
  if (Control()) Control()->SetFrameColor(value);
}

void TVCRadioButtonLink::SetFrameVisible(bool value) {
  TEditLink::SetFrameVisible(value);
  if (Control()) Control()->SetFrameVisible(value);
}

// ---- Push button link ------------------------------------------------------------------

TVCButtonLink::TVCButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TEditLink(tree, keyboardInUse, refIndex) {
  auto* button = new TVCButton(this);
  NewEditorControl(button);
  button->SetEnabled(true);
  button->SetAutoSize(false);
  SetEditControl(button);
}

// The order differs from the other two links: the face settings and the prepare event come first
// and the window is recreated afterwards. A handler should therefore not keep a window handle
// obtained during the event.
bool TVCButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->Font().Assign(FTree->Font());
    Control()->SetFaceColor(FFrameColor);
    // Face style 1 stands for a visible frame and 0 for a hidden one. SetFrameVisible uses the
    // same mapping and the two have to agree.
    Control()->SetFaceStyle(FFrameVisible ? 1 : 0);
    FTree->DoExEditorPrepare(Control(), FRefIndex);
    Control()->RecreateWnd();
    Control()->HandleNeeded();
  }
  return result;
}

void TVCButtonLink::LoadText(const std::u16string& text) {
  // Captions are stored in Windows-1252, so characters outside that code page do not come back
  // unchanged from ControlText.
  Control()->SetButtonCaption(platform::Utf16ToCp1252(text));
}

bool TVCButtonLink::ControlText(std::u16string& text) const {
  if (!Control()) return false;
  text = platform::Cp1252ToUtf16(Control()->Caption());
  return true;
}

void TVCButtonLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Control()) return;
  TRect a = AdjustRect(r.Left, r.Top, r.Right, r.Bottom);
  // The button sits one pixel inside the adjusted cell on every side: 10, 5, 90, 25 becomes 11, 6,
  // 89, 24, so 80 by 20 shrinks to 78 by 18.
  InflateRect(a, -1, -1);
  Control()->SetBoundsRect(a);
}

void TVCButtonLink::Painting(TCanvas& canvas) {
  TEditLink::Painting(canvas);
  if (Control()) Control()->SetColor(canvas.Brush().Color());
}

bool TVCButtonLink::PaintText(TFont& font) {
  bool allowed = TEditLink::PaintText(font);
  if (!Control()) return false;
  TakePaintFont(Control(), font, allowed);
  return allowed;
}

void TVCButtonLink::SetFrameColor(TColor value) {
  TEditLink::SetFrameColor(value);
  // A push button shows the frame colour as its face colour.
  if (Control()) Control()->SetFaceColor(value);
}

void TVCButtonLink::SetFrameVisible(bool value) {
  TEditLink::SetFrameVisible(value);
  if (Control()) Control()->SetFaceStyle(value ? 1 : 0);
}

// ---- Registration ----------------------------------------------------------------------

void RegisterButtonEditors() {
  // The factory signature carries a picture for editors that show one. These three ignore it. The
  // type used as key must match what the link's EditorType returns.
  RegisterEditLinkClass(TltEditorType::vc_CheckBox, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TVCCheckBoxLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::vc_RadioButton, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TVCRadioButtonLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::vc_Button, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TVCButtonLink>(t, kb, ref);
  });
}

}  // namespace treeview
