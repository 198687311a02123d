// Text cell editors and the shared steps of the editor-control pattern.
#include "treeview/texteditors.h"

#include "platform/messages.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

// ---- The pattern -----------------------------------------------------------------------

namespace editorpattern {

// Dispatch sends WM_KEYDOWN here only when the control still has a link, so link is used without a
// null test. The tree may be missing: then no event is raised, and a key routed to the tree goes
// nowhere, because base runs only for the Control route.
void KeyDown(TWinControl* control, TEditLink* link, TltEditorType kind, const TCaretState& caret,
             platform::TMessage& m, const std::function<void(bool)>& lock,
             const std::function<void(platform::TMessage&)>& base) {
  link->SetKeyboardInUse(true);
  // CancelKey lives in the link and outlasts a single key, so it is cleared before the handler
  // runs. Otherwise one cancelled key would cancel the following ones too.
  link->CancelKey() = false;
  TShiftState shift = KeyDataToShiftState(m.LParam);
  auto key = static_cast<uint16_t>(m.WParam);
  // The class comes from the key as it arrived and the caret before the handler ran. A key the
  // handler puts in its place travels on in m.WParam but is not classed again.
  TKeyRoute route = ClassifyEditorKey(kind, key, shift, caret);
  TCustomLatticeStringTree* tree = link->Tree();
  if (tree) tree->DoExEditorKeyDown(control, link->RefIndex(), link->CancelKey(), shift, key);
  m.WParam = key;
  bool cancelled = link->CancelKey();
  // This runs for every key, with false as well, so the lock set by a cancelled key is lifted by
  // the next key that is not cancelled.
  lock(cancelled);
  route = RouteEditorKey(kind, route, cancelled);
  if (route == TKeyRoute::Tree && tree)
    tree->EditorKeyDown(m, link->RefIndex());
  else if (route == TKeyRoute::Control)
    base(m);
}

// A true result is only half of the rule: Dispatch also asks the control's DestroyTest before it
// writes the cell. The link is null once CM_RELEASE has been handled, so a released control writes
// nothing.
bool AcceptsOnDestroy(const TEditLink* link) {
  if (!link || link->Ended() || !link->Tree()) return false;
  auto* options = dynamic_cast<TCustomStringTreeOptions*>(&link->Tree()->TreeOptions());
  return options && (options->StringOptions() & toAutoAcceptEditChange);
}

// True implies a link that is not null, which lets the callers use FLink straight afterwards.
// KeyDown marks the link as in keyboard use, so from the first key on an entry no longer counts as
// a click.
bool MouseEntry(const TEditLink* link, bool rightPart) {
  if (!link || link->KeyboardInUse() || !link->Fresh()) return false;
  return rightPart ? link->MouseOverRightPart(22) : link->MouseOverEditor();
}

// The message is queued, so the control still exists when this returns; it deletes itself when
// CM_RELEASE is dispatched. Without a window handle there is nothing to post to and the call does
// nothing.
void PostRelease(TWinControl* control) {
  if (control && control->HandleAllocated()) platform::PostMessage(control->Handle(), CM_RELEASE, 0, 0);
}


bool DropsChar(TltEditorType kind, const platform::TMessage& m) {
  return !CharReachesControl(kind, static_cast<char16_t>(m.WParam));
}

}  // namespace editorpattern

// ---- Controls --------------------------------------------------------------------------

TLTRzEdit::TLTRzEdit(TLTRzEditLink* link) : TLinkedEditor(link) {}

// Dispatch calls this on CM_ENTER once EditorEntered agrees. Click is the linked override, so the
// tree also gets its click event for the mouse press that opened the editor.
void TLTRzEdit::EntryRule() {
  if (editorpattern::MouseEntry(FLink, false)) Click();
}

// True tells Dispatch that the character is finished with, whether it was dropped or passed on
// here. False, returned when there is no link or tree, lets Dispatch hand it to the kit control.
bool TLTRzEdit::CharMessage(platform::TMessage& m) {
  if (editorpattern::DropsChar(EditorKind(), m)) return true;
  if (!FLink || !FLink->Tree()) return false;
  auto key = static_cast<char16_t>(m.WParam);
  FLink->Tree()->DoExEditorKeyPress(this, FLink->RefIndex(), key, FLink->CancelKey());
  m.WParam = key;
  // The kit's Dispatch is named explicitly because the control's own would lead back into
  // CharMessage without end. A key of 0 or a set cancel flag swallows the character; the flag is
  // not cleared here, so a cancel left by the key-down counts as well.
  if (key != 0 && !FLink->CancelKey()) uikit::TRzEdit::Dispatch(m);
  return true;
}

TLTRzMaskEdit::TLTRzMaskEdit(TLTRzMaskEditLink* link) : TLinkedEditor(link) {}

void TLTRzMaskEdit::EntryRule() {
  if (editorpattern::MouseEntry(FLink, false)) Click();
}

// Characters that are not dropped return false and reach the kit control through Dispatch; this
// kind raises no key-press event on the tree.
bool TLTRzMaskEdit::CharMessage(platform::TMessage& m) { return editorpattern::DropsChar(EditorKind(), m); }

TLTRzButtonEdit::TLTRzButtonEdit(TLTRzButtonEditLink* link) : TLinkedEditor(link) {}

// A click on the right part that opens the editor counts as a press of its button. The tree is
// asked first, and OnButtonClick runs only if allowed is still true afterwards.
void TLTRzButtonEdit::EntryRule() {
  if (!editorpattern::MouseEntry(FLink, true)) return;
  bool allowed = true;
  FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
  if (allowed && OnButtonClick) OnButtonClick(this);
}

void TLTRzButtonEdit::ButtonClick() {
  uikit::TRzButtonEdit::ButtonClick();
  // The link is tested after the kit's click, whose handlers may have changed it. A fresh link is
  // left out because EntryRule does the reporting for the click that enters the editor.
  if (FLink && FLink->Tree() && !FLink->Fresh()) {
    bool allowed = true;
    FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
  }
}

TLTTmsEditButton::TLTTmsEditButton(TLTTmsEditButtonLink* link) : TLinkedEditor(link) {}

void TLTTmsEditButton::EntryRule() {
  if (!editorpattern::MouseEntry(FLink, true)) return;
  bool allowed = true;
  FLink->Tree()->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
}

// ---- Links -----------------------------------------------------------------------------

TLTRzEditLink::TLTRzEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  // The control's constructor merely stores the link pointer, so it does not touch a link that is
  // still being built.
  Adopt(new TLTRzEdit(this));
}

bool TLTRzEditLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  // The base step raises the prepare event and recreates the window. Hooking OnChange after it
  // keeps changes made there out of this handler, and replaces any OnChange assigned during that
  // event.
  bool result = TTextEditLinkBase::PrepareEditing(tree, node, column);
  // The edit reports its changes through the link.
  if (result && Editor())
    Editor()->OnChange = [this](TObject*) {
      if (Tree() && Editor()) Tree()->DoExEditorChanged(Editor(), RefIndex());
    };
  return result;
}

void TLTRzEditLink::UpdateText(std::u16string& text) {
  // Once the text is loaded, a further call must leave alone what the user has typed, and the text
  // rectangle with it.
  if (TextLoaded() || !Editor()) return;
  TTextEditLinkBase::UpdateText(text);
  // The text starts the tree's editor text margin to the right.
  TRect r = Editor()->ClientRect();
  // With a client area from 0 to 100 and a margin of 4, the text rectangle runs from 4 to 100. The
  // control gets the same margin below, so both agree on where the text starts.
  if (Tree()) r.Left += Tree()->TextMargin_ExEditor();
  TextRect() = r;
  if (Tree()) Editor()->SetTextMargin(Tree()->TextMargin_ExEditor());
}

void TLTRzEditLink::ReleaseResources() {
  TTextEditLinkBase::ReleaseResources();
  editorpattern::PostRelease(Editor());
}

TLTRzMaskEditLink::TLTRzMaskEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  // No OnChange hook is needed for this kind: the control reports through its Changed override.
  Adopt(new TLTRzMaskEdit(this));
}

TLTRzButtonEditLink::TLTRzButtonEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  Adopt(new TLTRzButtonEdit(this));
}

TLTTmsEditButtonLink::TLTTmsEditButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex)
    : TTextEditLinkBase(tree, keyboardInUse, refIndex) {
  Adopt(new TLTTmsEditButton(this));
}

// ---- Registration ----------------------------------------------------------------------

void RegisterTextEditors() {
  // Each factory is registered under the kind that its link returns from EditorType, and the two
  // must stay in step. The bitmap argument is not used by the text kinds.
  RegisterEditLinkClass(TltEditorType::Rz_Edit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzEditLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_MaskEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzMaskEditLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Rz_ButtonEdit, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTRzButtonEditLink>(t, kb, ref);
  });
  RegisterEditLinkClass(TltEditorType::Tms_EditButton, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap*) {
    return std::make_unique<TLTTmsEditButtonLink>(t, kb, ref);
  });
}

}  // namespace treeview
