// Setting a look property of a control: a change repaints it.
#pragma once

#include "platform/gui/controls.h"

namespace uikit {

template <class T>
void SetRepainting(platform::gui::TControl& control, T& field, T value) {
  if (value == field) return;
  field = value;
  control.Invalidate();
}

}  // namespace uikit
