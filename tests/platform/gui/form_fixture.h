// A form shown off-screen with helpers that drive its controls as a user
// would: QTest mouse clicks at client points and keys to the focused control.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/graphics.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"

namespace guitest {

using namespace platform::gui;

// The form's client area with every shown child window copied in place.
inline void GrabClient(TWinControl* root, TWinControl* c, TBitmap& out) {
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

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(100, 100, 420, 300);
  }
  void TearDown() override {
    if (form) form->Free();
    form = nullptr;
    Application()->ProcessMessages();
  }
  void ShowForm() {
    form->Show();
    Application()->ProcessMessages();
  }
  static QWidget* Widget(TWinControl* c) { return FindWindowData(c->Handle())->widget; }
  // A client point of a control in its widget's coordinates.
  static QPoint WidgetPoint(TWinControl* c, TPoint client) {
    QRect cr = FindWindowData(c->Handle())->ClientRectInWindow();
    return QPoint(client.X + cr.x(), client.Y + cr.y());
  }
  // A left click at a client point (the cursor moves there first).
  static void Click(TWinControl* c, TPoint client) {
    TPoint s = c->ClientToScreen(client);
    SetCursorPos(s.X, s.Y);
    QTest::mouseClick(Widget(c), Qt::LeftButton, Qt::NoModifier, WidgetPoint(c, client));
    Application()->ProcessMessages();
  }
  static void MoveMouse(TWinControl* c, TPoint client) {
    TPoint s = c->ClientToScreen(client);
    SetCursorPos(s.X, s.Y);
    QTest::mouseMove(Widget(c), WidgetPoint(c, client));
    Application()->ProcessMessages();
  }
  // Keys go to the focused control, whichever widget receives them.
  void Type(const std::string& text) {
    QTest::keyClicks(Widget(form), QString::fromLatin1(text.c_str()));
    Application()->ProcessMessages();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Widget(form), key, mods);
    Application()->ProcessMessages();
  }
  TForm* form = nullptr;
  std::vector<std::string> log;
};

}  // namespace guitest
