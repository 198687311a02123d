// The text cell editors (edit, mask edit, button edit and the other pack's
// edit with a button) and the pattern every edit-like editor control
// follows: it reports focus, keys, characters, mouse, clicks and changes to
// the tree through its link, releases itself on CM_RELEASE and, when its
// window goes while the edit still runs, gives its text to the cell.
#pragma once

#include <string>
#include <type_traits>

#include "platform/gui/winapi.h"
#include "treeview/editorcontrols.h"
#include "treeview/editorrules.h"
#include "treeview/editors.h"
#include "treeview/stringtree.h"
#include "uikit/rzedits.h"

namespace treeview {

// Shared steps of the pattern (texteditors.cpp).
namespace editorpattern {
// Key-down: the link goes into keyboard use, the key is classed for the kind,
// OnExEditorKeyDown may change or cancel it, lock receives the cancel flag,
// and the key goes to the tree's editor navigation, to base, or nowhere.
void KeyDown(platform::gui::TWinControl* control, TEditLink* link, TltEditorType kind, const TCaretState& caret,
             platform::TMessage& m, const std::function<void(bool)>& lock,
             const std::function<void(platform::TMessage&)>& base);
// The destroy rule's common part: a running edit of a tree that accepts
// edit changes.
bool AcceptsOnDestroy(const TEditLink* link);
// The click-on-entry conditions: a fresh link, no keyboard use, the mouse
// over the control (or its right 22 pixels).
bool MouseEntry(const TEditLink* link, bool rightPart);
// Posts CM_RELEASE to a control that has a window.
void PostRelease(platform::gui::TWinControl* control);
// A typed character the kind keeps from its control (Tab, Escape).
bool DropsChar(TltEditorType kind, const platform::TMessage& m);
}  // namespace editorpattern

// An editor control: a kit control with its link (the reference the control
// keeps and the one it calls through, both cleared on release).
template <class Base>
class TLinkedEditor : public Base {
 public:
  explicit TLinkedEditor(TEditLink* link) : Base(nullptr), FRefLink(link), FLink(link) {
    this->SetShowHint(false);
    this->SetParentShowHint(false);
  }
  TEditLink* Link() const { return FLink; }
  // Recreates the window; the destroy rule does not run for it.
  void RecreateWindow() {
    FRecreating = true;
    this->RecreateWnd();
    FRecreating = false;
  }

  void Dispatch(platform::TMessage& m) override {
    using namespace platform::gui;
    auto base = [this](platform::TMessage& msg) { Base::Dispatch(msg); };
    switch (m.Msg) {
      case CM_ENTER:
        EnterBase(m);
        if (EditorEntered(this, FLink)) EntryRule();
        return;
      case CM_EXIT:
        ExitBase(m);
        ReportEditorExit(FLink);
        return;
      case CM_RELEASE: {
        TEditLink* link = FLink;
        this->Hide();
        FRefLink = nullptr;
        FLink = nullptr;
        if (link) link->ControlGone();
        delete this;
        return;
      }
      case platform::WM_DESTROY:
        if (!FRecreating && editorpattern::AcceptsOnDestroy(FLink) && DestroyTest())
          FLink->Tree()->SetCellText(FLink->Node(), FLink->Column(), AcceptText());
        Base::Dispatch(m);
        return;
      case WM_KEYDOWN:
        if (!FLink) return Base::Dispatch(m);
        editorpattern::KeyDown(this, FLink, EditorKind(), Caret(), m, [this](bool c) { KeyLock(c); }, base);
        return;
      case WM_CHAR:
        if (!CharMessage(m)) Base::Dispatch(m);
        return;
      case WM_GETDLGCODE:
        Base::Dispatch(m);
        if (WantsAllKeys()) m.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
        return;
      case uikit::CN_COMMAND:
      case uikit::CM_AUTOADJUST:
        if (!IgnoresEditNotifications()) Base::Dispatch(m);
        return;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        if (!ForwardEditorMouse(this, FLink, m, base)) Base::Dispatch(m);
        return;
      default: Base::Dispatch(m); return;
    }
  }

 protected:
  virtual TltEditorType EditorKind() const = 0;
  virtual TCaretState Caret() const { return {}; }
  // The key edit lock after OnExEditorKeyDown.
  virtual void KeyLock(bool) {}
  // The click-on-entry rule of the member.
  virtual void EntryRule() {}
  // WM_CHAR; true when handled here.
  virtual bool CharMessage(platform::TMessage&) { return false; }
  // The member's own test of the destroy rule and the text it writes.
  virtual bool DestroyTest() const = 0;
  virtual std::u16string AcceptText() const = 0;
  // CN_COMMAND and the auto-adjust message are dropped.
  virtual bool IgnoresEditNotifications() const { return false; }
  virtual bool WantsAllKeys() const { return false; }
  virtual void EnterBase(platform::TMessage& m) { Base::Dispatch(m); }
  virtual void ExitBase(platform::TMessage& m) { Base::Dispatch(m); }
  void Click() override {
    Base::Click();
    if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorClick(this, FLink->RefIndex());
  }
  // The control's change notification reported to the tree.
  void ReportChange() {
    if (FLink && FLink->Tree()) FLink->Tree()->DoExEditorChanged(this, FLink->RefIndex());
  }
  TCaretState EditCaret(const uikit::TltEdit& edit) const {
    return {edit.SelStart(), edit.SelLength(), static_cast<int32_t>(edit.Text().size())};
  }

  TEditLink* FRefLink;
  TEditLink* FLink;

 private:
  bool FRecreating = false;
};

class TLTRzEditLink;
class TLTRzMaskEditLink;
class TLTRzButtonEditLink;
class TLTTmsEditButtonLink;

class TLTRzEdit : public TLinkedEditor<uikit::TRzEdit> {
 public:
  explicit TLTRzEdit(TLTRzEditLink* link);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_Edit; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetAllowKeyEdit(!cancelled); }
  void EntryRule() override;
  bool CharMessage(platform::TMessage& m) override;
  bool DestroyTest() const override { return Modified(); }
  std::u16string AcceptText() const override { return WideText(); }
  bool WantsAllKeys() const override { return true; }
};

class TLTRzMaskEdit : public TLinkedEditor<uikit::TRzMaskEdit> {
 public:
  explicit TLTRzMaskEdit(TLTRzMaskEditLink* link);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_MaskEdit; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetAllowKeyEdit(!cancelled); }
  void EntryRule() override;
  bool CharMessage(platform::TMessage& m) override;
  bool DestroyTest() const override { return Modified(); }
  std::u16string AcceptText() const override { return WideText(); }
  bool IgnoresEditNotifications() const override { return true; }
  bool WantsAllKeys() const override { return true; }
  void Changed() override { ReportChange(); }
};

class TLTRzButtonEdit : public TLinkedEditor<uikit::TRzButtonEdit> {
 public:
  explicit TLTRzButtonEdit(TLTRzButtonEditLink* link);
  void ButtonClick() override;

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Rz_ButtonEdit; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetAllowKeyEdit(!cancelled); }
  void EntryRule() override;
  bool DestroyTest() const override { return Modified(); }
  std::u16string AcceptText() const override { return WideText(); }
  void Changed() override { ReportChange(); }
};

class TLTTmsEditButton : public TLinkedEditor<uikit::TEditBtn> {
 public:
  explicit TLTTmsEditButton(TLTTmsEditButtonLink* link);

 protected:
  TltEditorType EditorKind() const override { return TltEditorType::Tms_EditButton; }
  TCaretState Caret() const override { return EditCaret(*this); }
  void KeyLock(bool cancelled) override { SetReadOnly(cancelled); }
  void EntryRule() override;
  bool DestroyTest() const override { return Modified(); }
  std::u16string AcceptText() const override { return WideText(); }
  void Change() override {
    uikit::TEditBtn::Change();
    ReportChange();
  }
};

// The links: each creates its control, prepares, places, paints and
// finishes it. Only the edit's link lets its control go when it releases
// its resources (by CM_RELEASE, so that no handler of the control is still
// running when it goes).
template <class Control>
class TTextEditLinkBase : public TEditLink {
 public:
  using TEditLink::TEditLink;
  Control* Editor() const { return static_cast<Control*>(EditControl()); }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override {
    if (!TextLoaded()) TEditLink::UpdateText(text);
  }
  void Painting(platform::gui::TCanvas& canvas) override {
    TEditLink::Painting(canvas);
    if (Editor()) Editor()->SetColor(canvas.Brush().Color());
  }
  bool PaintText(platform::gui::TFont& font) override {
    bool allowed = TEditLink::PaintText(font);
    if (!Editor()) return allowed;
    TakePaintFont(Editor(), font, allowed);
    return allowed;
  }
  void SetEditorBounds(const platform::gui::TRect& r) override {
    if (Ended() || !Editor()) return;
    Editor()->SetBoundsRect(AdjustRect(r.Left, r.Top, r.Right, r.Bottom));
  }
  void SetFrameColor(platform::gui::TColor value) override;
  void SetFrameVisible(bool value) override;
  void SetFrameStyle(uint8_t value) override;

 protected:
  // The new control, set up as every text kind's: hidden, editable, sized by
  // the link, with its own font.
  void Adopt(Control* control);
  void LoadText(const std::u16string& text) override {
    Editor()->SetWideText(text);
    Editor()->SelectAll();
    Editor()->SetModified(false);
  }
  bool ControlText(std::u16string& text) const override {
    if (!Editor()) return false;
    text = Editor()->WideText();
    return true;
  }
};

template <class Control>
bool TTextEditLinkBase<Control>::PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) {
  bool result = TEditLink::PrepareEditing(tree, node, column);
  if (!result || !Editor()) return result;
  Editor()->Font().Assign(Tree()->Font());
  constexpr bool framed = std::is_base_of_v<uikit::TRzEdit, Control>;
  if constexpr (framed) {
    Editor()->SetFrameColor(FrameColor());
    Editor()->SetFrameStyle(FrameStyle());
    Editor()->SetFrameVisible(FrameVisible());
    Editor()->SetAlignment(Alignment());
  }
  Tree()->DoExEditorPrepare(Editor(), RefIndex());
  if (framed) Editor()->RecreateWindow();
  Editor()->HandleNeeded();
  return result;
}

template <class Control>
void TTextEditLinkBase<Control>::SetFrameColor(platform::gui::TColor value) {
  TEditLink::SetFrameColor(value);
  if constexpr (std::is_base_of_v<uikit::TRzEdit, Control>)
    if (Editor()) Editor()->SetFrameColor(value);
}

template <class Control>
void TTextEditLinkBase<Control>::SetFrameVisible(bool value) {
  TEditLink::SetFrameVisible(value);
  if constexpr (std::is_base_of_v<uikit::TRzEdit, Control>)
    if (Editor()) Editor()->SetFrameVisible(value);
}

template <class Control>
void TTextEditLinkBase<Control>::SetFrameStyle(uint8_t value) {
  TEditLink::SetFrameStyle(value);
  if constexpr (std::is_base_of_v<uikit::TRzEdit, Control>)
    if (Editor()) Editor()->SetFrameStyle(value);
}

template <class Control>
void TTextEditLinkBase<Control>::Adopt(Control* control) {
  SetEditControl(control);
  control->SetVisible(false);
  control->SetReadOnly(false);
  if constexpr (std::is_base_of_v<uikit::TRzEdit, Control>) control->SetAutoSize(false);
  control->SetParentFont(false);
}

class TLTRzEditLink : public TTextEditLinkBase<TLTRzEdit> {
 public:
  TLTRzEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Rz_Edit; }
  bool PrepareEditing(TBaseLatticeTree* tree, PLatticeNode node, TColumnIndex column) override;
  void UpdateText(std::u16string& text) override;
  void ReleaseResources() override;
};

class TLTRzMaskEditLink : public TTextEditLinkBase<TLTRzMaskEdit> {
 public:
  TLTRzMaskEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Rz_MaskEdit; }
};

class TLTRzButtonEditLink : public TTextEditLinkBase<TLTRzButtonEdit> {
 public:
  TLTRzButtonEditLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Rz_ButtonEdit; }
};

class TLTTmsEditButtonLink : public TTextEditLinkBase<TLTTmsEditButton> {
 public:
  TLTTmsEditButtonLink(TBaseLatticeTree* tree, bool keyboardInUse, int32_t refIndex);
  TltEditorType EditorType() const override { return TltEditorType::Tms_EditButton; }
};

}  // namespace treeview
