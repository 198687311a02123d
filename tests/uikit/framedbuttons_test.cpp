/*
 * Sends window messages to a push button and a menu button and reads back their state, click
 * counts and painted pixels. Perform has done its work when it returns, so each check follows its
 * message directly. Where a parent is needed, a Host is declared before the button, so the button
 * is destroyed first and the parent does not free a stack object.
 */
#include "uikit/framedbuttons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"

namespace {

using namespace platform::gui;
using uikit::TRzButton;
using uikit::TRzMenuButton;

struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 300, 200);
    parent->HandleNeeded();
  }
};

TEST(FramedButtonTest, SpaceClicksWhenReleasedReturnAtOnce) {
  TRzButton b(nullptr);
  int clicks = 0;
  b.OnClick = [&](TObject*) { ++clicks; };
  b.Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(b.Pressed());
  EXPECT_EQ(clicks, 0);
  b.Perform(WM_KEYDOWN, VK_SPACE, 0);  // auto-repeat
  b.Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b.Pressed());
  b.Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 1) << "a release without a press";
  b.Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(clicks, 2);
  b.Perform(WM_KEYDOWN, VK_SPACE, 0);
  // Cancelling disarms the press, so the key-up that follows has nothing to complete, just like
  // the stray release above.
  b.CancelKeyPress();
  b.Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 2) << "a cancelled press";
  b.SetEnabled(false);
  b.Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(clicks, 2) << "disabled";
}

TEST(FramedButtonTest, MouseClickFiresOnClick) {
  Host host;
  TRzButton b(nullptr);
  b.SetParent(host.parent.get());
  int clicks = 0;
  b.OnClick = [&](TObject*) { ++clicks; };
  b.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_TRUE(b.Pressed());
  b.Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(b.Pressed());
  EXPECT_EQ(clicks, 1);
}

TEST(MenuButtonTest, ClickDropsTheMenuBelowThenFiresOnClick) {
  Host host;
  TRzMenuButton b(nullptr);
  b.SetParent(host.parent.get());
  b.SetBounds(10, 20, 90, 24);
  TPopupMenu drop(nullptr), context(nullptr);
  b.SetDropDownMenu(&drop);
  b.SetPopupMenu(&context);
  std::vector<std::string> order;
  drop.OnPopup = [&](TObject*) { order.push_back("drop"); };
  context.OnPopup = [&](TObject*) { order.push_back("context"); };
  b.OnClick = [&](TObject*) { order.push_back("click"); };
  b.Click();
  EXPECT_EQ(order, (std::vector<std::string>{"drop", "click"}));
  // The button is 24 high, so client point (0, 24) lies just under its lower left corner.
  EXPECT_EQ(drop.PopupPoint(), b.ClientToScreen(TPoint(0, 24)));
  EXPECT_EQ(drop.PopupComponent(), &b);
  // WM_CONTEXTMENU carries screen coordinates, so this point is used as it stands, without
  // ClientToScreen.
  b.Perform(WM_CONTEXTMENU, 0, MAKELPARAM(50, 60));
  EXPECT_EQ(order.back(), "context");
  EXPECT_EQ(context.PopupPoint(), TPoint(50, 60));
}

TEST(MenuButtonTest, PaintsItsCaptionAndArrow) {
  Host host;
  TRzMenuButton b(nullptr);
  b.SetParent(host.parent.get());
  b.SetBounds(0, 0, 90, 24);
  b.SetCaption("Menu");
  b.Look().DefaultColor = 0x00FFFF;
  TBitmap bm(90, 24);
  // The canvas address travels as a number in wParam; the cast to TCanvas* comes first so that the
  // number is the address of a TCanvas.
  b.Perform(WM_PAINT, reinterpret_cast<WPARAM>(static_cast<TCanvas*>(&bm.Canvas())), 0);
  int face = 0, dark = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 90; ++x) {
      TColor c = bm.Canvas().Pixel(x, y);
      if (c == 0x00FFFF) ++face;
      // Red is the low byte of a colour, so the yellow face (FF, FF, 00) fails this test and is
      // not counted as dark.
      if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) ++dark;
    }
  EXPECT_GT(face, 1000) << "the face in the default colour";
  EXPECT_GT(dark, 20) << "caption and arrow";
}

}  // namespace
