// The framed combo box, the check-list edit and the two bit buttons on their
// own: their lists, item choice notifications, keys and clicks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/winapi.h"
#include "uikit/bitbuttons.h"
#include "uikit/checklistedit.h"
#include "uikit/rzcombobox.h"

namespace {

using namespace platform::gui;
using uikit::TComboStyle;

// A parent whose window already exists. Declare it before the controls put into it: locals are
// destroyed in reverse order, so the controls go before their parent.
struct Host {
  std::unique_ptr<TCustomControl> parent = std::make_unique<TCustomControl>(nullptr);
  Host() {
    parent->SetBounds(0, 0, 300, 200);
    parent->HandleNeeded();
  }
};

// Press and release at the same client point, which the controls take as one click; only the press
// reports the left button as held.
void Click(TControl& c, int32_t x, int32_t y) {
  c.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  c.Perform(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

TEST(RzComboBoxTest, TheButtonPartOrAListOnlyStyleDropsTheList) {
  Host host;
  uikit::TRzComboBox combo(nullptr);
  combo.SetParent(host.parent.get());
  combo.Items() = {"one", "two"};
  int drops = 0, closes = 0;
  combo.OnDropDown = [&](TObject*) { ++drops; };
  combo.OnCloseUp = [&](TObject*) { ++closes; };
  Click(combo, 5, 5);  // text part of an editable combo
  EXPECT_FALSE(combo.DroppedDown());
  // Four pixels in from the right edge hits the button part, which opens the list and, clicked
  // again, closes it.
  Click(combo, combo.Width() - 4, 5);
  EXPECT_TRUE(combo.DroppedDown());
  EXPECT_EQ(combo.List()->Count(), 2);
  EXPECT_EQ(combo.List()->Top(), combo.Top() + combo.Height()) << "under the control";
  Click(combo, combo.Width() - 4, 5);
  EXPECT_FALSE(combo.DroppedDown());
  // This style has no text to edit, so the click at (5, 5) that did nothing before now opens the
  // list.
  combo.SetStyle(TComboStyle::csDropDownList);
  Click(combo, 5, 5);
  EXPECT_TRUE(combo.DroppedDown());
  // One opening by the button and one by the text part make two; the single close came from the
  // second button click.
  EXPECT_EQ(drops, 2);
  EXPECT_EQ(closes, 1);
  combo.SetStyle(TComboStyle::csSimple);
  // Closed first, so that the next call is a real request to open.
  combo.SetDroppedDown(false);
  combo.SetDroppedDown(true);
  EXPECT_FALSE(combo.DroppedDown()) << "a simple combo has no drop-down";
}

TEST(RzComboBoxTest, AChosenItemClicksChangesAndClosesTheProgramsChoiceDoesNot) {
  Host host;
  uikit::TRzComboBox combo(nullptr);
  combo.SetParent(host.parent.get());
  combo.SetStyle(TComboStyle::csOwnerDrawVariable);
  combo.Items() = {"red", "green", "blue"};
  std::vector<std::string> order;
  combo.OnClick = [&](TObject*) { order.push_back("click"); };
  combo.OnChange = [&](TObject*) { order.push_back("change"); };
  combo.OnCloseUp = [&](TObject*) { order.push_back("closeup"); };
  combo.SetItemIndex(1);
  EXPECT_EQ(combo.Text(), "green");
  EXPECT_FALSE(combo.Modified());
  // Forgets whatever the program's own choice recorded, so that the comparison below covers the
  // user's click alone.
  order.clear();
  Click(combo, 5, 5);
  ASSERT_TRUE(combo.DroppedDown());
  // Two full rows plus 2 pixels lands in the third row, index 2, which is blue.
  Click(*combo.List(), 5, 2 * combo.List()->ItemHeight() + 2);
  EXPECT_EQ(combo.Text(), "blue");
  EXPECT_EQ(combo.ItemIndex(), 2);
  EXPECT_TRUE(combo.Modified());
  EXPECT_EQ(order, (std::vector<std::string>{"click", "change", "closeup"}));
  // Keys of an open list move the choice; a character picks by its first letter.
  combo.SetDroppedDown(true);
  combo.Perform(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(combo.Text(), "green");
  combo.Perform(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(combo.DroppedDown());
  // The list is closed now, so the letter changes the choice directly.
  combo.Perform(WM_CHAR, 'r', 0);
  EXPECT_EQ(combo.Text(), "red");
  // Valid indexes are 0 to 2; 7 is not clamped to the last item but leaves none chosen.
  combo.SetItemIndex(7);
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(combo.Text(), "") << "a list-only combo shows no text without an item";
}

TEST(RzComboBoxTest, AnEditableComboTakesTypingUnlessEditingIsOff) {
  Host host;
  uikit::TRzComboBox combo(nullptr);
  combo.SetParent(host.parent.get());
  combo.Perform(WM_CHAR, 'a', 0);
  EXPECT_EQ(combo.Text(), "a");
  combo.SetAllowEdit(false);
  combo.Perform(WM_CHAR, 'b', 0);
  EXPECT_EQ(combo.Text(), "a");
}

TEST(CheckListEditTest, TextAndChecksFollowEachOther) {
  Host host;
  uikit::TCheckListEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetItems({u"Mon", u"Tue", u"Wed"});
  // Names are matched without the blanks around the comma and whatever their order, while the text
  // itself stays untouched.
  edit.SetCheckText(u"Wed , Mon");
  EXPECT_EQ(edit.CheckText(), u"Wed , Mon") << "shown as given";
  EXPECT_TRUE(edit.Checked(0));
  EXPECT_FALSE(edit.Checked(1));
  EXPECT_TRUE(edit.Checked(2));
  EXPECT_FALSE(edit.Modified());
  // A toggle rebuilds the text from the checks in item order, so the given order and its blanks
  // are lost.
  edit.Toggle(1);
  EXPECT_EQ(edit.CheckText(), u"Mon,Tue,Wed");
  EXPECT_TRUE(edit.Modified());
  edit.Perform(WM_CHAR, 'x', 0);
  EXPECT_EQ(edit.CheckText(), u"Mon,Tue,Wed") << "typing does not edit the text";
  std::u16string text = u"Tue";
  bool loaded = false;
  // The string is both input and output: the plain text goes in and a bracketed form comes back.
  // The edit keeps the plain form, and the earlier checks are replaced.
  edit.LoadCellText(text, loaded);
  EXPECT_EQ(text, u"[Tue]");
  EXPECT_EQ(edit.CheckText(), u"Tue");
  EXPECT_FALSE(edit.Checked(0));
}

TEST(CheckListEditTest, ItsListOpensClosesAndToggles) {
  Host host;
  uikit::TCheckListEdit edit(nullptr);
  edit.SetParent(host.parent.get());
  edit.SetItems({u"A", u"B"});
  edit.Perform(WM_KEYDOWN, VK_DOWN, 0);
  ASSERT_TRUE(edit.DroppedDown());
  EXPECT_EQ(edit.List()->ItemIndex(), -1) << "opening chooses nothing";
  // With the list open, Down moves from no item to index 0, and Space toggles that item.
  edit.Perform(WM_KEYDOWN, VK_DOWN, 0);
  edit.Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(edit.CheckText(), u"A");
  // One row height plus 3 pixels is inside the second row, index 1.
  Click(*edit.List(), 5, edit.List()->ItemHeight() + 3);
  EXPECT_EQ(edit.CheckText(), u"A,B");
  edit.Perform(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(edit.DroppedDown());
  Click(edit, edit.Width() - 4, 5);
  EXPECT_TRUE(edit.DroppedDown());
  // CM_EXIT tells a control that the focus is leaving it; an open list must not stay behind.
  edit.Perform(CM_EXIT, 0, 0);
  EXPECT_FALSE(edit.DroppedDown());
}

// One body for both button classes. Button needs a constructor taking an owner, and SetParent,
// OnClick, Perform and Down.
template <class Button>
void ExpectClicks() {
  Host host;
  Button button(nullptr);
  button.SetParent(host.parent.get());
  int clicks = 0;
  button.OnClick = [&](TObject*) { ++clicks; };
  Click(button, 5, 5);
  EXPECT_EQ(clicks, 1);
  button.Perform(WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_TRUE(button.Down());
  button.Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 2);
  button.Perform(WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(clicks, 2) << "a release without its press";
}

TEST(BitButtonTest, MouseAndSpaceClick) {
  ExpectClicks<uikit::TRzBitBtn>();
  ExpectClicks<uikit::TPngBitBtn>();
}

TEST(BitButtonTest, PicturesAreCopiesAndEmptyOnesNone) {
  TBitmap glyph(8, 8);
  uikit::TRzBitBtn rz(nullptr);
  rz.SetGlyph(&glyph);
  ASSERT_NE(rz.Glyph(), nullptr);
  // A different address with the same width shows a copy: the caller's bitmap stays the caller's
  // and may go away or change.
  EXPECT_NE(rz.Glyph(), &glyph);
  EXPECT_EQ(rz.Glyph()->Width(), 8);
  TBitmap empty;
  // A bitmap without pixels is not stored; it clears the earlier glyph, as a null pointer does for
  // the other button below.
  rz.SetGlyph(&empty);
  EXPECT_EQ(rz.Glyph(), nullptr);
  uikit::TPngBitBtn png(nullptr);
  png.SetPngImage(&glyph);
  ASSERT_NE(png.PngImage(), nullptr);
  png.SetPngImage(nullptr);
  EXPECT_EQ(png.PngImage(), nullptr);
}

}  // namespace
