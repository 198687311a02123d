// Helpers of the program's windows: making a control at its place, and the
// hidden Ctrl+Alt shortcuts some windows answer while they are active.
#pragma once

#include <cstdint>

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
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

// A key-down of the letter with Ctrl and Alt held, while the form is shown and active.
inline bool IsCtrlAltShortCut(const platform::gui::TCustomForm& form, const platform::MSG& msg, uint16_t letter) {
  using namespace platform::gui;
  return form.Visible() && form.Active() && msg.wParam == letter && GetKeyState(VK_CONTROL) < 0 &&
         GetKeyState(VK_MENU) < 0;
}

}  // namespace kestrel
