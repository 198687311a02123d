// A form painted as it is on the screen, for the golden images.
#pragma once

#include <memory>

#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace kestrel_test {

using namespace platform::gui;

// The windowed children of a container painted at their places (and theirs
// in turn, for the containers among them: groups, panels, pages).
inline void PaintChildren(TWinControl& parent, TCanvas& canvas, TPoint origin) {
  for (int32_t i = 0; i < parent.ControlCount(); ++i) {
    auto* child = dynamic_cast<TWinControl*>(parent.Controls(i));
    if (!child || !child->Visible()) continue;
    TBitmap part;
    part.SetSize(child->Width(), child->Height());
    child->Perform(WM_PAINT, reinterpret_cast<WPARAM>(&part.Canvas()), 0);
    if (child->ControlStyle() & csAcceptsControls) PaintChildren(*child, part.Canvas(), TPoint(0, 0));
    TRect at = child->BoundsRect();
    OffsetRect(at, origin.X, origin.Y);
    canvas.CopyRect(at, part.Canvas(), TRect(0, 0, child->Width(), child->Height()));
  }
}

// A form as it is on the screen: its colour and its labels, then each
// windowed control at its place.
inline std::unique_ptr<TBitmap> PaintForm(TCustomForm& form) {
  auto image = std::make_unique<TBitmap>();
  image->SetSize(form.ClientWidth(), form.ClientHeight());
  FillRect(image->Canvas(), TRect(0, 0, image->Width(), image->Height()), form.Color());
  form.PaintControls(image->Canvas(), nullptr);
  PaintChildren(form, image->Canvas(), TPoint(0, 0));
  return image;
}

}  // namespace kestrel_test
