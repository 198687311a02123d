// The picture of a shown form: its client area with every shown child window
// copied in place, compared with the golden images of the Kestrel windows.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"
#include "treeview/golden.h"

namespace kestreltest {

using namespace platform::gui;

inline void GrabInto(TWinControl* root, TWinControl* c, TBitmap& out) {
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
      GrabInto(root, w, out);
}

inline void ExpectLooksAsBefore(TWinControl& control, const std::string& name) {
  Application()->ProcessMessages();
  control.Repaint();
  Application()->ProcessMessages();
  TBitmap image(control.ClientWidth(), control.ClientHeight());
  GrabInto(&control, &control, image);
  treetest::ExpectGolden(image, name);
}

}  // namespace kestreltest
