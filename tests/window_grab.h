// The picture of a shown window for the golden images: its client area with
// every shown child window copied in place.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"

namespace goldentest {

inline void GrabClient(platform::gui::TWinControl* root, platform::gui::TWinControl* c,
                       platform::gui::TBitmap& out) {
  using namespace platform::gui;
  TRect wr;
  GetWindowRect(c->Handle(), wr);
  TPoint at = root->ScreenToClient(wr.TopLeft());
  TCanvas* dc = c == root ? GetDC(c->Handle()) : GetWindowDC(c->Handle());
  TRect size = wr;
  if (c == root) {
    at = TPoint(0, 0);
    size = root->ClientRect();
  }
  BitBlt(out.Canvas(), at.X, at.Y, size.Width(), size.Height(), dc, 0, 0, SRCCOPY);
  ReleaseDC(c->Handle(), dc);
  for (int32_t i = 0; i < c->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(c->Controls(i)); w && w->Showing() && w->HandleAllocated())
      GrabClient(root, w, out);
}

}  // namespace goldentest
