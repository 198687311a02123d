/*
 * Drives the check box, radio button and push button with window messages and setters, then
 * compares check marks painted into bitmaps. Controls that need a parent sit in a Host, which is
 * declared before them so that it is destroyed after them. The check box acts when a key is
 * released and the push button when it is pressed, so the tests send different messages to each.
 * State changes are observed through OnChange and OnClick, with counters or a list that records
 * their order.
 */
#include "uikit/buttons.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/forms.h"
#include "platform/gui/winapi.h"

namespace {

using namespace platform::gui;
using uikit::TltButton;
using uikit::TltCheckBox;
using uikit::TltRadioButton;

struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 300, 200);
    // Forces the window to be created at once, so that children can take the focus and handle
    // messages without a form.
    parent->HandleNeeded();
  }
};

TEST(CheckBoxTest, DefaultsOfTheKit) {
  TltCheckBox box(nullptr);
  EXPECT_EQ(box.Width(), 93);
  EXPECT_EQ(box.Height(), 17);
  EXPECT_TRUE(box.AutoSize());
  EXPECT_EQ(box.FrameColor(), clHighlight);
  EXPECT_FALSE(box.FrameVisible());
  EXPECT_TRUE(box.TabStop());
  EXPECT_FALSE(box.WantSpecialKeys());
  EXPECT_EQ(box.OutlineColor(), clNone);
  EXPECT_EQ(box.HighlightColor(), 255u);
}

TEST(CheckBoxTest, CheckedFiresChangeOnlyWhenChangedAndNotWhileGrayed) {
  TltCheckBox box(nullptr);
  int changes = 0;
  box.OnChange = [&](TObject*) { ++changes; };
  box.SetChecked(true);
  box.SetChecked(true);
  EXPECT_EQ(changes, 1);
  // While the box is grayed SetChecked does nothing: it stays checked and the counter stays at 1.
  box.SetGrayed(true);
  box.SetChecked(false);
  EXPECT_TRUE(box.Checked());
  EXPECT_EQ(changes, 1);
}

TEST(CheckBoxTest, ClickTogglesThenFiresClickAfterChange) {
  Host host;
  TltCheckBox box(nullptr);
  box.SetParent(host.parent.get());
  std::vector<std::string> order;
  box.OnChange = [&](TObject*) { order.push_back("change"); };
  box.OnClick = [&](TObject*) { order.push_back("click"); };
  // Press and release at the same point inside the box make one click. The state is already new
  // when OnChange runs, and OnClick comes last.
  box.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  box.Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(box.Checked());
  EXPECT_EQ(order, (std::vector<std::string>{"change", "click"}));
}

// special switches on both WantSpecialKeys and WantReturnInSpcKeys, so the table does not show the
// effect of either alone. Space works without them, Return needs them, and 'A' is ignored even
// with them.
struct KeyCase {
  uint16_t key;
  bool special;
  bool focused;
  bool toggles;
};

TEST(CheckBoxTest, KeyUpClicksOnlyTheFocusedBoxForAcceptedKeys) {
  const KeyCase cases[] = {
      {VK_SPACE, false, true, true},   {VK_SPACE, false, false, false}, {VK_RETURN, false, true, false},
      {VK_RETURN, true, true, true},   {'A', true, true, false},
  };
  for (const KeyCase& c : cases) {
    // A new box for each case starts unchecked and unfocused, so Checked afterwards tells whether
    // this key toggled it.
    Host host;
    TltCheckBox box(nullptr);
    box.SetParent(host.parent.get());
    box.SetWantSpecialKeys(c.special);
    box.SetWantReturnInSpcKeys(c.special);
    if (c.focused) box.SetFocus();
    // Only the release is sent, with no key press before it; the release alone is enough to toggle
    // the box.
    box.Perform(WM_KEYUP, c.key, 0);
    EXPECT_EQ(box.Checked(), c.toggles) << c.key << " " << c.special << " " << c.focused;
  }
}

TEST(RadioButtonTest, CheckingUnchecksTheSameGroupOnly) {
  Host host;
  TltRadioButton a(nullptr), b(nullptr), other(nullptr);
  for (TltRadioButton* r : {&a, &b, &other}) r->SetParent(host.parent.get());
  // a and b keep the default group. other has the same parent but a different group, so checking a
  // must not clear it.
  other.SetGroupIndex(1);
  // b is checked first, so that checking a has a mark to remove.
  b.SetChecked(true);
  other.SetChecked(true);
  a.SetChecked(true);
  EXPECT_TRUE(a.Checked());
  EXPECT_FALSE(b.Checked());
  EXPECT_TRUE(other.Checked());
}

TEST(RadioButtonTest, WithoutParentOnlyItself) {
  TltRadioButton a(nullptr);
  int changes = 0;
  a.OnChange = [&](TObject*) { ++changes; };
  // Without a parent there are no siblings to go through; the button must still become checked and
  // report the change once.
  a.SetChecked(true);
  EXPECT_EQ(changes, 1);
}

TEST(ButtonTest, DefaultsSpaceAndMouseClick) {
  Host host;
  TltButton button(nullptr);
  EXPECT_EQ(button.Width(), 80);
  EXPECT_EQ(button.Height(), 27);
  EXPECT_EQ(button.Spacing(), 4);
  EXPECT_EQ(button.Color(), clBtnFace);
  button.SetParent(host.parent.get());
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  // The button clicks on the press of Space and needs no release. Return, sent below, leaves the
  // count at 1.
  button.Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(button.Focused()) << "the click takes the focus";
  button.Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(clicks, 1);
  button.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(button.Down());
  button.Perform(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(clicks, 2);
  button.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  // x = 200 is beyond the width of 80, so the press is dropped without a click.
  button.Perform(WM_LBUTTONUP, 0, MAKELPARAM(200, 10));  // released outside
  EXPECT_EQ(clicks, 2);
}

TEST(ButtonPictureTest, CheckedAndUncheckedDiffer) {
  TBitmap a(60, 17), b(60, 17);
  uikit::TButtonPicture p;
  p.Background = clWhite;
  p.FrameColor = clBlack;
  uikit::PaintCheckBox(a.Canvas(), p, TRect(0, 0, 60, 17));
  // The same description is reused with only Checked changed, so any differing pixel belongs to
  // the mark.
  p.Checked = true;
  uikit::PaintCheckBox(b.Canvas(), p, TRect(0, 0, 60, 17));
  int differing = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 60; ++x) differing += a.ScanLine(y)[x] != b.ScanLine(y)[x];
  // The threshold only asks for a visible mark among the 1020 pixels and does not fix its exact
  // shape.
  EXPECT_GT(differing, 10);
  // The mark stays inside the glyph.
  for (int y = 0; y < 17; ++y)
    for (int x = uikit::CheckGlyphSize + 2; x < 60; ++x) EXPECT_EQ(a.ScanLine(y)[x], b.ScanLine(y)[x]);
}

}  // namespace
