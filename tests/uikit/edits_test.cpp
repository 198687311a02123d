/*
 * Drives the plain edit, the combo list and the combo box through window messages, without a
 * visible form, and checks text, caret, list state and events after each step. Each test is one
 * running sequence: a step starts from the text, selection and index the previous one left, so
 * reordering steps changes the expected values. The last test needs no parent, as it only computes
 * colours.
 */
#include "uikit/edits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/winapi.h"

namespace {

using namespace platform::gui;
using uikit::TltEdit;
using uikit::TLTComboList;
using uikit::TLTCustomComboBox;

// Gives the controls a parent whose window handle already exists. Tests declare it before the
// control, so the control is destroyed first and the parent last.
struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 300, 200);
    parent->HandleNeeded();
  }
};

// Sends characters only, with no key-down messages. The cast keeps a char above 127 from being
// sign-extended into a huge key code.
void Type(TWinControl& c, const std::string& s) {
  for (char ch : s) c.Perform(WM_CHAR, static_cast<uint8_t>(ch), 0);
}

TEST(EditTest, TypingCaretAndChange) {
  Host host;
  TltEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  int changes = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  Type(edit, "abd");
  // The caret goes from 3 back to 2, so the "c" lands between "b" and "d".
  edit.Perform(WM_KEYDOWN, VK_LEFT, 0);
  Type(edit, "c");
  EXPECT_EQ(edit.Text(), "abcd");
  EXPECT_EQ(edit.SelStart(), 3);
  EXPECT_TRUE(edit.Modified());
  // Character 8 is Backspace and takes the "c"; Delete then takes the "d" right of the caret.
  edit.Perform(WM_CHAR, 8, 0);
  edit.Perform(WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(edit.Text(), "ab");
  edit.SelectAll();
  Type(edit, "z");
  EXPECT_EQ(edit.Text(), "z");
  // Four typed letters, Backspace, Delete and the "z" make 7: replacing the selection counts once,
  // moving the caret or selecting not at all.
  EXPECT_EQ(changes, 7);
  edit.SetReadOnly(true);
  Type(edit, "q");
  EXPECT_EQ(edit.Text(), "z");
}

TEST(ComboListTest, ButtonPartTogglesTheListReturnTakesAnItem) {
  Host host;
  TLTComboList combo(nullptr);
  combo.SetParent(host.parent.get());
  combo.SetBounds(10, 10, 150, 21);
  combo.Items() = {"Alpha", "Beta"};
  combo.SetAutoDropDown(false);
  combo.Perform(WM_LBUTTONUP, 0, MAKELPARAM(10, 5));
  EXPECT_FALSE(combo.ListShowing());
  // The control is 150 wide, so x 145 hits the button at its right end, while x 10 above was in
  // the text.
  combo.Perform(WM_LBUTTONUP, 0, MAKELPARAM(145, 5));
  EXPECT_TRUE(combo.ListShowing());
  combo.Perform(WM_LBUTTONUP, 0, MAKELPARAM(145, 5));
  EXPECT_FALSE(combo.ListShowing());
  combo.ShowList();
  Type(combo, "Beta");
  EXPECT_EQ(combo.List()->ItemIndex(), 1) << "incremental lookup";
  std::vector<char16_t> keys;
  combo.OnKeyPress = [&](TObject*, char16_t& k) { keys.push_back(k); };
  combo.Perform(WM_CHAR, 13, 0);
  EXPECT_EQ(keys, std::vector<char16_t>{13});
  EXPECT_FALSE(combo.ListShowing());
  EXPECT_EQ(combo.SelStart(), 0);
  EXPECT_TRUE(combo.TextChanged());
  TRect r;
  combo.SetEditRect(r);
  EXPECT_EQ(r, TRect(2, 1, 150 - combo.ButtonWidth() - 4, 22));
}

TEST(ComboBoxTest, ItemIndexStyleAndExit) {
  Host host;
  TLTCustomComboBox combo(nullptr);
  combo.SetParent(host.parent.get());
  combo.SetBounds(0, 0, 120, 21);
  combo.SetItemIndex(0);
  EXPECT_EQ(combo.ItemIndex(), -1) << "no items";
  combo.Items() = {"One", "Two", "Three"};
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), "Two");
  // With three items index 7 is out of range, and the earlier choice stays.
  combo.SetItemIndex(7);
  EXPECT_EQ(combo.ItemIndex(), 1);
  combo.SetStyle(2);
  EXPECT_TRUE(combo.ReadOnly());
  EXPECT_TRUE(combo.ListOnly());
  combo.SetStyle(0);
  combo.SelectAll();
  // "Thr" is only the start of an item, so leaving the field does not accept it.
  Type(combo, "Thr");
  combo.Perform(CM_EXIT, 0, 0);
  EXPECT_EQ(combo.Text(), "Two") << "the last accepted text comes back";
  int selects = 0;
  combo.OnSelect = [&](TObject*) { ++selects; };
  combo.SelectAll();
  Type(combo, "Three");
  combo.Perform(WM_CHAR, 13, 0);
  EXPECT_EQ(combo.ItemIndex(), 2);
  EXPECT_EQ(selects, 1);
  int closes = 0;
  combo.OnCloseUp = [&](TObject*) { ++closes; };
  combo.Perform(WM_LBUTTONUP, 0, MAKELPARAM(115, 5));
  EXPECT_TRUE(combo.DroppedDown());
  combo.Perform(CM_EXIT, 0, 0);
  EXPECT_FALSE(combo.DroppedDown());
  EXPECT_EQ(closes, 1);
}

TEST(ComboBoxTest, BorderHotColorLightensTheRgbValue) {
  TLTCustomComboBox combo(nullptr);
  TColor shadow = ColorToRGB(clBtnShadow);
  TColor hot = combo.BorderHotColor();
  for (int shift : {0, 8, 16}) {
    uint32_t a = (shadow >> shift) & 0xFF, b = (hot >> shift) & 0xFF;
    EXPECT_EQ(b, std::min<uint32_t>(255, a + 10));
  }
  // Each channel stops at 255 by itself: 0xFA + 10 would be 260 and must not carry into the next
  // one.
  EXPECT_EQ(uikit::LightenColor(0xFAFAFA, 10), 0xFFFFFFu);
  EXPECT_EQ(uikit::LightenColor(0x102030, 10), 0x1A2A3Au);
  EXPECT_EQ(uikit::LightenColor(clNone, 10), clNone);
}

}  // namespace
