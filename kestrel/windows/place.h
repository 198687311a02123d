// Making a control of a window: created with its owner, put on its parent
// at its place.
#pragma once

#include <cstdint>

#include "platform/gui/controls.h"

namespace kestrel {

template <class T>
T* Place(platform::gui::TComponent* owner, platform::gui::TWinControl* parent, int32_t left, int32_t top,
         int32_t width, int32_t height) {
  auto* control = new T(owner);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

}  // namespace kestrel
