// A form painted as it is on the screen, for the golden images.
#pragma once

#include <memory>

#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace kestrel_test {

using namespace platform::gui;

// A form as it is on the screen: its colour and its labels, then each
// windowed control at its place.
inline std::unique_ptr<TBitmap> PaintForm(TCustomForm& form) {
  auto image = std::make_unique<TBitmap>();
  image->SetSize(form.ClientWidth(), form.ClientHeight());
  FillRect(image->Canvas(), TRect(0, 0, image->Width(), image->Height()), form.Color());
  form.PaintControls(image->Canvas(), nullptr);
  for (int32_t i = 0; i < form.ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(form.Controls(i));
    if (!child || !child->Visible()) continue;
    TBitmap part;
    part.SetSize(child->Width(), child->Height());
    child->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&part.Canvas()), 0);
    image->Canvas().CopyRect(child->BoundsRect(), part.Canvas(), TRect(0, 0, child->Width(), child->Height()));
  }
  return image;
}

}  // namespace kestrel_test
