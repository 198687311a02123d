// The picture of a shown form: its client area with every shown child window
// copied in place, compared with the golden images of the Kestrel windows.
#pragma once

#include "platform/gui/controls.h"
#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/winapi.h"
#include "tests/platform/gui/form_fixture.h"
#include "treeview/golden.h"

namespace kestreltest {

using namespace platform::gui;

inline void ExpectLooksAsBefore(TWinControl& control, const std::string& name) {
  Application()->ProcessMessages();
  control.Repaint();
  Application()->ProcessMessages();
  TBitmap image(control.ClientWidth(), control.ClientHeight());
  guitest::GrabClient(&control, &control, image);
  treetest::ExpectGolden(image, name);
}

}  // namespace kestreltest
