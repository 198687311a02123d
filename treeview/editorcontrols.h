// What the editor controls of the cell editor families do alike: the state
// of a new control, the mouse messages reported to the tree, the focus-in
// report, the component messages of the Raize-style controls, and the
// font that stands out against the control.
#pragma once

#include <functional>

#include "platform/gui/controls.h"
#include "platform/gui/winapi.h"
#include "treeview/editors.h"
#include "treeview/stringtree.h"

namespace treeview {

// Notification messages reflected to a control (CN_BASE + the message).
inline constexpr platform::UINT CN_BASE = 0xBC00;
inline constexpr platform::UINT CN_KEYDOWN = CN_BASE + platform::gui::WM_KEYDOWN;
inline constexpr platform::UINT CN_COMMAND = CN_BASE + platform::gui::WM_COMMAND;
// The edit's update notification (in the high word of CN_COMMAND's WParam).
inline constexpr uint16_t EN_UPDATE = 0x0400;

// Hidden, no hints, no parent yet.
inline void NewEditorControl(platform::gui::TWinControl* control) {
  control->SetShowHint(false);
  control->SetParentShowHint(false);
  control->SetVisible(false);
}

// WM_MOUSEMOVE clears the keyboard use; the three mouse messages run the
// control's own handling (base), then the tree's editor mouse event. False
// for any other message.
inline bool ForwardEditorMouse(platform::gui::TObject* control, TEditLink* link, platform::TMessage& m,
                               const std::function<void(platform::TMessage&)>& base) {
  using namespace platform::gui;
  if (m.Msg != WM_MOUSEMOVE && m.Msg != WM_LBUTTONDOWN && m.Msg != WM_LBUTTONUP) return false;
  if (m.Msg == WM_MOUSEMOVE && link) link->SetKeyboardInUse(false);
  base(m);
  TCustomLatticeStringTree* tree = link ? link->Tree() : nullptr;
  if (!tree) return true;
  TShiftState shift = KeysToShiftState(static_cast<uint16_t>(m.WParam));
  int32_t x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  int32_t ref = link->RefIndex();
  if (m.Msg == WM_MOUSEMOVE)
    tree->DoExEditorMouseMove(control, ref, shift, x, y);
  else if (m.Msg == WM_LBUTTONDOWN)
    tree->DoExEditorMouseDown(control, ref, TMouseButton::mbLeft, shift, x, y);
  else
    tree->DoExEditorMouseUp(control, ref, TMouseButton::mbLeft, shift, x, y);
  return true;
}

// Focus in, after the control's own handling: the node repainted and the
// enter event; true when the link has a tree.
inline bool EditorEntered(platform::gui::TObject* control, TEditLink* link) {
  TCustomLatticeStringTree* tree = link ? link->Tree() : nullptr;
  if (!tree) return false;
  tree->RepaintEditedNode(link->Node());
  tree->DoExEditorEnter(control, link->Node(), link->RefIndex(), link->Column());
  return true;
}

// The same; true when the tree is there, no key was used and the link is fresh.
inline bool ReportEditorEnter(platform::gui::TObject* control, TEditLink* link) {
  return EditorEntered(control, link) && !link->KeyboardInUse() && link->Fresh();
}

// Focus out: the node repainted.
inline void ReportEditorExit(TEditLink* link) {
  if (link && link->Tree()) link->Tree()->RepaintEditedNode(link->Node());
}

// The font colour against the control's own: white text becomes black, any other white.
inline void ContrastFont(platform::gui::TFont& font, platform::gui::TColor background) {
  using namespace platform::gui;
  if (ColorToRGB(font.Color()) == ColorToRGB(background))
    font.SetColor(ColorToRGB(font.Color()) == 0xFFFFFF ? clBlack : clWhite);
}

// The paint font on the control; a refused text is drawn in the control's
// own colour, so it does not show.
template <class Control>
void TakePaintFont(Control* control, platform::gui::TFont& font, bool allowed) {
  if (!allowed) font.SetColor(control->Color());
  control->Font().Assign(font);
}

// The link's frame colour and visibility on the control.
template <class Control>
void TakeEditorFrame(Control* control, const TEditLink& link) {
  control->SetFrameColor(link.FrameColor());
  control->SetFrameVisible(link.FrameVisible());
}

// The tree's font and the link's frame, then the application's prepare event.
template <class Control>
void PrepareFramedControl(Control* control, const TEditLink& link) {
  control->Font().Assign(link.Tree()->Font());
  TakeEditorFrame(control, link);
  link.Tree()->DoExEditorPrepare(control, link.RefIndex());
}

// A link whose control draws the frame itself: the frame settings reach it.
template <class Control>
class TFramedControlLink : public TEditLink {
 public:
  using TEditLink::TEditLink;
  void SetFrameColor(platform::gui::TColor value) override {
    TEditLink::SetFrameColor(value);
    if (auto* c = FramedControl()) c->SetFrameColor(value);
  }
  void SetFrameVisible(bool value) override {
    TEditLink::SetFrameVisible(value);
    if (auto* c = FramedControl()) c->SetFrameVisible(value);
  }
  void SetFrameStyle(uint8_t value) override {
    TEditLink::SetFrameStyle(value);
    if (auto* c = FramedControl()) c->SetFrameStyle(value);
  }

 private:
  Control* FramedControl() const { return static_cast<Control*>(EditControl()); }
};

// CM_RELEASE: hidden, the link forgets the control, the control goes.
template <class Control>
void ReleaseEditorControl(Control* control, TEditLink*& link) {
  TEditLink* owner = link;
  link = nullptr;
  control->Hide();
  if (owner) owner->ControlGone();
  delete control;
}

}  // namespace treeview
