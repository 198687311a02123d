// The bit-button cell editors.
#include "treeview/bitbuttoneditors.h"

#include "platform/gui/winapi.h"
#include "platform/text.h"
#include "treeview/editorrules.h"
#include "treeview/editorcontrols.h"
#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

// ---- Controls -------------------------------------------------------------------------------

template <class Base>
TLTBitButton<Base>::TLTBitButton(TBitButtonLink* link) : Base(nullptr), FRefLink(link), FLink(link) {
  this->SetShowHint(false);
  this->SetParentShowHint(false);
}

// Returns the link as its base type. The result is null once CM_RELEASE has been handled.
template <class Base>
TEditLink* TLTBitButton<Base>::Link() const {
  return FLink;
}

// Click is reached from the kit, from a space key and from the CM_ENTER branch of Dispatch. That
// last path runs while the link is still fresh and has already asked the button-click question
// itself, so skipping the question here for a fresh link keeps it from being asked twice for one
// press.
template <class Base>
void TLTBitButton<Base>::Click() {
  Base::Click();
  bool allowed = true;
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  // A null tree also covers a null link, so every FLink use below depends on this test.
  if (!tree) return;
  // The button-click question only once the link's first 100 ms are over.
  if (!FLink->Fresh()) tree->DoExEditorBtnClick(this, FLink->RefIndex(), allowed);
  if (allowed) tree->DoExEditorClick(this, FLink->RefIndex());
}

// Tree and reference index are read before the kit's own handling runs. Since tree is non-null
// only when FLink was, the tree tests below also guard the link.
template <class Base>
void TLTBitButton<Base>::Dispatch(platform::TMessage& m) {
  TCustomLatticeStringTree* tree = FLink ? FLink->Tree() : nullptr;
  int32_t ref = FLink ? FLink->RefIndex() : 0;
  switch (m.Msg) {
    case CM_ENTER: {
      Base::Dispatch(m);
      if (!tree) return;
      tree->RepaintEditedNode(FLink->Node());
      tree->DoExEditorEnter(this, FLink->Node(), ref, FLink->Column());
      // Only a mouse press that has just opened the editor goes on to count as a press of the
      // button. Keyboard use, an older link or a mouse elsewhere ends the handling after the enter
      // event.
      if (FLink->KeyboardInUse() || !FLink->Fresh() || !FLink->MouseOverEditor()) return;
      bool allowed = true;
      tree->DoExEditorBtnClick(this, ref, allowed);
      if (allowed) Click();
      return;
    }
    case CM_EXIT:
      Base::Dispatch(m);
      if (HandlesExit() && tree) tree->RepaintEditedNode(FLink->Node());
      return;
    case WM_KEYDOWN: {
      // Without a link the button behaves as a plain kit button.
      if (!FLink) return Base::Dispatch(m);
      FLink->SetKeyboardInUse(true);
      auto key = static_cast<uint16_t>(m.WParam);
      TShiftState shift = KeyDataToShiftState(m.LParam);
      if (!tree) return;
      // The pass flag arrives in the place of CancelKey.
      bool pass = true;
      // Both pass and key go by reference, so the handler can stop the key or replace it. The key
      // is written back to the message before routing, so tree or control receives the
      // replacement.
      tree->DoExEditorKeyDown(this, ref, pass, shift, key);
      m.WParam = key;
      TKeyRoute route = RouteEditorKey(FLink->EditorType(), ClassifyEditorKey(FLink->EditorType(), key, shift, {}), pass);
      // The control route calls TWinControl directly and so skips the kit button's own WM_KEYDOWN
      // handling.
      if (route == TKeyRoute::Tree)
        tree->EditorKeyDown(m, ref);
      else
        TWinControl::Dispatch(m);
      // This tests the key as the handler left it: a space changed into another key no longer
      // clicks, and another key changed into a space does.
      if (key == VK_SPACE) Click();
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      // Mouse movement ends keyboard use, which the CM_ENTER branch reads when deciding whether
      // entering counts as a press.
      if (m.Msg == WM_MOUSEMOVE && FLink) FLink->SetKeyboardInUse(false);
      Base::Dispatch(m);
      if (!tree) return;
      TShiftState shift = KeysToShiftState(static_cast<uint16_t>(m.WParam));
      // The coordinates are signed 16-bit halves of LParam. With the mouse captured and moved left
      // of the button, a low word of 0xFFFB gives x = -5, not 65531.
      int32_t x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
      if (m.Msg == WM_LBUTTONDOWN)
        tree->DoExEditorMouseDown(this, ref, TMouseButton::mbLeft, shift, x, y);
      else if (m.Msg == WM_LBUTTONUP)
        tree->DoExEditorMouseUp(this, ref, TMouseButton::mbLeft, shift, x, y);
      else
        tree->DoExEditorMouseMove(this, ref, shift, x, y);
      return;
    }
    case CM_RELEASE: {
      // Both pointers are cleared before Hide, so a message handled while hiding finds no link and
      // reports nothing. The local copy is still needed to tell the link its control is gone, and
      // delete comes last because no member may be touched after it.
      TEditLink* link = FLink;
      FRefLink = FLink = nullptr;
      this->Hide();
      if (link) link->ControlGone();
      delete this;
      return;
    }
    case CN_KEYDOWN: return;  // no dialog-key handling of the button's own
    default: Base::Dispatch(m);
  }
}

// The template bodies live in this source file, so each platform button used as Base needs its own
// instantiation here.
template class TLTBitButton<uikit::TRzBitBtn>;
template class TLTBitButton<uikit::TPngBitBtn>;

TLTRzBitButton::TLTRzBitButton(TLTRzBitButtonLink* link) : TLTBitButton(link) {}
TLTPngBitButton::TLTPngBitButton(TLTPngBitButtonLink* link) : TLTBitButton(link) {}

// ---- Links ----------------------------------------------------------------------------------

TBitButtonLink::TBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex, const TBitmap* picture)
    : TEditLink(tree, keyboardInUse, refIndex) {
  // Without a picture FPicture stays null, and both PrepareEditing methods then leave the button's
  // image alone.
  if (picture) {
    FPicture = std::make_unique<TBitmap>();
    FPicture->Assign(*picture);
  }
}

void TBitButtonLink::ReleaseResources() {
  FPicture.reset();
  TEditLink::ReleaseResources();
}

void TBitButtonLink::UpdateText(std::u16string& text) {
  // The caption follows the cell text at every load.
  TEditLink::UpdateText(text);
  // The caption is held in Windows-1252 and ControlText converts it back. A euro sign survives the
  // round trip, a Greek omega cannot.
  if (Button()) Button()->SetCaption(platform::Utf16ToCp1252(text));
}

bool TBitButtonLink::ControlText(std::u16string& text) const {
  if (!Button()) return false;
  text = platform::Cp1252ToUtf16(Button()->Caption());
  return true;
}

void TBitButtonLink::Painting(TCanvas& canvas) {
  if (Button()) Button()->SetColor(canvas.Brush().Color());
}

bool TBitButtonLink::PaintText(TFont& font) {
  if (!Button()) return false;
  bool allowed = TEditLink::PaintText(font);
  TakePaintFont(Button(), font, allowed);
  return allowed;
}

void TBitButtonLink::SetEditorBounds(const TRect& r) {
  if (FEnded || !Button()) return;
  // The bottom edge is cut before AdjustRect sees it: a cell from 0 to 20 is passed on as 0 to 19.
  // Once editing has ended, new bounds are ignored.
  Button()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom - 1));
}

TLTRzBitButtonLink::TLTRzBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex,
                                       const TBitmap* picture)
    : TBitButtonLink(tree, keyboardInUse, refIndex, picture) {
  auto* button = new TLTRzBitButton(this);
  button->SetVisible(false);
  button->SetAutoSize(false);
  SetEditControl(button);
}

bool TLTRzBitButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    PrepareFramedControl(Control(), *this);
    // Any picture given is set as the glyph here, while the PNG link also requires it to be
    // non-empty.
    if (FPicture) Control()->SetGlyph(FPicture.get());
  }
  return result;
}

TLTPngBitButtonLink::TLTPngBitButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex,
                                         const TBitmap* picture)
    : TBitButtonLink(tree, keyboardInUse, refIndex, picture) {
  auto* button = new TLTPngBitButton(this);
  button->SetVisible(false);
  button->SetAutoSize(false);
  SetEditControl(button);
}

bool TLTPngBitButtonLink::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (result && Control()) {
    Control()->Font().Assign(FTree->Font());
    if (FPicture && !FPicture->Empty()) Control()->SetPngImage(FPicture.get());
    // The prepare event comes last, so a handler sees the tree's font and the picture in place and
    // can override them.
    FTree->DoExEditorPrepare(Control(), FRefIndex);
  }
  return result;
}

// ---- Registration ---------------------------------------------------------------------------

void RegisterBitButtonEditors() {
  RegisterEditLinkClass(TltEditorType::Rz_BitButton, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap* p) {
    return std::make_unique<TLTRzBitButtonLink>(t, kb, ref, p);
  });
  RegisterEditLinkClass(TltEditorType::png_BitButton, [](TBaseLatticeTree* t, bool kb, int32_t ref, TBitmap* p) {
    return std::make_unique<TLTPngBitButtonLink>(t, kb, ref, p);
  });
}

}  // namespace treeview
