// Helpers of the program's windows: making a control at its place, and the
// hidden Ctrl+Alt shortcuts some windows answer while they are active.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/winapi.h"

namespace kestrel {

template <class T>
T* Place(platform::gui::TComponent* owner, platform::gui::TWinControl* parent, int32_t left, int32_t top,
         int32_t width, int32_t height) {
  auto* control = new T(owner);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

// A label with its caption (one line high unless told otherwise).
inline platform::gui::TLabel* PlaceText(platform::gui::TComponent* owner, platform::gui::TWinControl* parent,
                                        const std::string& caption, int32_t left, int32_t top, int32_t width,
                                        int32_t height = 17) {
  auto* label = Place<platform::gui::TLabel>(owner, parent, left, top, width, height);
  label->SetCaption(caption);
  return label;
}

// A push button with its caption, of the dialogs' usual size unless told otherwise.
inline platform::gui::TButton* PlaceButton(platform::gui::TComponent* owner, platform::gui::TWinControl* parent,
                                           const std::string& caption, int32_t left, int32_t top,
                                           int32_t width = 80, int32_t height = 27) {
  auto* button = Place<platform::gui::TButton>(owner, parent, left, top, width, height);
  button->SetCaption(caption);
  return button;
}

// A key-down of the letter with Ctrl and Alt held, while the form is shown and active.
inline bool IsCtrlAltShortCut(const platform::gui::TCustomForm& form, const platform::MSG& msg, uint16_t letter) {
  using namespace platform::gui;
  return form.Visible() && form.Active() && msg.wParam == letter && GetKeyState(VK_CONTROL) < 0 &&
         GetKeyState(VK_MENU) < 0;
}

}  // namespace kestrel
