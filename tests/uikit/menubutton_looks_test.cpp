// The menu button on a form: its hot look under the mouse and its down look
// while pressed, the caption's raised, recessed and shadow styles.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>

#include "platform/gui/forms.h"
#include "platform/gui/window.h"
#include "tests/golden_image.h"
#include "uikit/framedbuttons.h"

namespace {

using namespace platform::gui;
using uikit::TRzMenuButton;
using uikit::TRzMenuButtonState;

// Shows a real form, since the hot and down looks depend on mouse events reaching the widgets
// behind the controls. Tests address the buttons by index: 0 to 2 differ only in caption and
// place, while 3 to 5 each set a text style.
class MenuButtonLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    form = CreateForm<TForm>(nullptr);
    form->SetBounds(60, 60, 2 * 110 + 12, 3 * 30 + 12);
    const char* captions[] = {"Normal", "Hot", "Down", "Raised", "Recessed", "Shadow"};
    for (int i = 0; i < 6; ++i) {
      auto* b = new TRzMenuButton(form);
      b->SetParent(form);
      // Two columns and three rows: button 3 falls in column 1, row 1 and so starts at (116, 34).
      b->SetBounds(4 + (i % 2) * 112, 4 + (i / 2) * 30, 108, 26);
      b->SetCaption(captions[i]);
      b->Look().HotTrack = true;
      b->Look().HotTrackColorType = 1;
      b->Look().HotTrackColor = TColor(0x00D08040);
      b->Look().DefaultColor = TColor(0x00EEEEEE);
      b->Look().DownColor = TColor(0x00D8D8D8);
      // A focus rectangle would make a picture depend on which button holds the focus.
      b->SetShowFocusRect(false);
      buttons.push_back(b);
    }
    buttons[3]->Look().TextStyle = 1;
    buttons[3]->Look().TextHighlightColor = clWhite;
    buttons[3]->Look().TextShadowColor = clGray;
    buttons[4]->Look().TextStyle = 2;
    buttons[4]->Look().TextHighlightColor = clWhite;
    buttons[4]->Look().TextShadowColor = clGray;
    buttons[5]->Look().TextStyle = 3;
    buttons[5]->Look().TextShadowDepth = 2;
    buttons[5]->Look().TextShadowColor = TColor(0x00A0A0A0);
    // Leaves one button without a hot look, for the check that the mouse then changes nothing.
    buttons[5]->Look().HotTrack = false;
    form->Show();
    Settle();
  }
  void TearDown() override {
    // The form owns the buttons, so freeing it is enough and the pointers in buttons are not
    // deleted here.
    form->Free();
    Application()->ProcessMessages();
  }
  // Handling one message can post another, such as a repaint after a state change, so the queue is
  // run a few times.
  static void Settle() {
    for (int i = 0; i < 3; ++i) Application()->ProcessMessages();
  }
  QWidget* Widget(TWinControl* c) { return FindWindowData(c->Handle())->widget; }
  // One fixed format makes the pictures comparable, because QImage treats images of different
  // formats as unequal.
  QImage Picture(TWinControl* c) { return Widget(c)->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  TForm* form = nullptr;
  std::vector<TRzMenuButton*> buttons;
};

TEST_F(MenuButtonLooks, HotUnderTheMouseAndDownWhilePressed) {
  QImage normal = Picture(buttons[1]);
  QTest::mouseMove(Widget(buttons[1]), QPoint(30, 12));
  Settle();
  EXPECT_EQ(buttons[1]->State(), TRzMenuButtonState::Hot);
  EXPECT_NE(Picture(buttons[1]), normal) << "the hot look differs from the normal one";
  QTest::mouseMove(Widget(buttons[0]), QPoint(30, 12));
  Settle();
  EXPECT_EQ(buttons[1]->State(), TRzMenuButtonState::Normal) << "left: normal again";
  EXPECT_EQ(Picture(buttons[1]), normal);

  // Without HotTrack the mouse changes nothing.
  QImage shadow = Picture(buttons[5]);
  QTest::mouseMove(Widget(buttons[5]), QPoint(30, 12));
  Settle();
  EXPECT_EQ(buttons[5]->State(), TRzMenuButtonState::Normal);
  EXPECT_EQ(Picture(buttons[5]), shadow);

  // Hot over the second button, the third held down.
  QTest::mouseMove(Widget(buttons[1]), QPoint(30, 12));
  Settle();
  // The press goes straight to the third button without a mouse move, so the second stays hot and
  // one picture holds both looks.
  QTest::mousePress(Widget(buttons[2]), Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  Settle();
  EXPECT_EQ(buttons[2]->State(), TRzMenuButtonState::Down);
  QImage grabbed = Widget(form)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The golden comparison takes a TBitmap, so the grab is copied pixel by pixel, with alpha forced
  // to opaque.
  TBitmap image(grabbed.width(), grabbed.height());
  for (int y = 0; y < grabbed.height(); ++y)
    for (int x = 0; x < grabbed.width(); ++x) image.ScanLine(y)[x] = grabbed.pixel(x, y) | 0xFF000000u;
  goldentest::ExpectGoldenIn(image, "menu_button_looks", UIKIT_GOLDEN_DIR, UIKIT_RENDER_DIR);
  QTest::mouseRelease(Widget(buttons[2]), Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  Settle();
  EXPECT_NE(buttons[2]->State(), TRzMenuButtonState::Down);
}

TEST_F(MenuButtonLooks, AVisibleFrameGoesRoundTheFace) {
  QImage plain = Picture(buttons[0]);
  buttons[0]->SetFrameColor(clRed);
  buttons[0]->SetFrameVisible(true);
  Settle();
  QImage framed = Picture(buttons[0]);
  // TColor keeps red in the low byte, a QImage pixel above green and blue, so clRed is read back
  // as 0xFF0000. The mask drops alpha.
  EXPECT_EQ(framed.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(framed.pixel(framed.width() - 1, framed.height() / 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(plain.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
