// The pop-up menu's windows driven by mouse and keys, a focus asked for in
// OnShow, and the drop-down list's type-ahead; on a shown form, as a user.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "platform/gui/menus.h"
#include "platform/gui/stdctrls.h"
#include "tests/golden_image.h"

using namespace platform::gui;

namespace {

// Drives a pop-up menu, form focus and a drop-down list with simulated mouse and key input, and
// checks what a user would see. The menu's handlers append words to the log that comes with the
// fixture, so comparing the log with an expected list proves which handlers ran, in what order,
// and that no other logging handler did. The menu tests open the menu through PopupAt and pick
// items with ClickItem, which needs the menu to be showing. The last two tests build their own
// controls, and the focus test its own form.
class PopupMenuTest : public guitest::FormTest {
 protected:
  // The base SetUp runs first because the menu and button are built on its form. The tests address
  // items by position, counting the separator and the hidden one: 0 Open, 1 More (0 First, 1
  // Second), 2 separator, 3 Disabled, 4 Hidden, 5 Close. An item inserted in the middle shifts the
  // numbers in the tests below.
  void SetUp() override {
    guitest::FormTest::SetUp();
    menu = new TPopupMenu(form);
    TMenuItem& items = menu->Items();
    items.Add("Open")->OnClick = [this](TObject*) { log.push_back("open"); };
    TMenuItem* more = items.Add("More");
    more->Add("First")->OnClick = [this](TObject*) { log.push_back("first"); };
    more->Add("Second")->OnClick = [this](TObject*) { log.push_back("second"); };
    items.Add("-");
    TMenuItem* off = items.Add("Disabled");
    off->SetEnabled(false);
    // The handler is there so that a disabled item run by mistake would leave a word in the log.
    off->OnClick = [this](TObject*) { log.push_back("disabled"); };
    items.Add("Hidden")->SetVisible(false);
    items.Add("Close")->OnClick = [this](TObject*) { log.push_back("close"); };
    menu->OnPopup = [this](TObject*) { log.push_back("popup"); };
    menu->OnClose = [this](TObject*) { log.push_back("closed"); };
    button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(300, 220, 80, 25);
    button->OnClick = [this](TObject*) { log.push_back("button"); };
    ShowForm();
  }
  // Clicks the middle of an item's rectangle, given in the coordinates of that level's own window
  // and mapped to widget coordinates. The ASSERT leaves this helper alone, so after a missing
  // window the calling test still carries on with its next line.
  void ClickItem(int32_t level, int32_t index, Qt::MouseButton b = Qt::LeftButton) {
    TWinControl* w = menu->LevelWindow(level);
    ASSERT_TRUE(w);
    const TRect r = menu->ItemRect(level, index);
    const QPoint at = WidgetPoint(w, TPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    QTest::mouseMove(Widget(w), at);
    QTest::mouseClick(Widget(w), b, Qt::NoModifier, at);
    Application()->ProcessMessages();
  }
  // Popup takes screen coordinates, so the point in the form is converted first.
  void PopupAt(TPoint client) {
    const TPoint s = form->ClientToScreen(client);
    menu->Popup(s.X, s.Y);
    Application()->ProcessMessages();
  }
  TPopupMenu* menu = nullptr;
  TButton* button = nullptr;
};

TEST_F(PopupMenuTest, ShowsItsVisibleItemsAtThePointAndASubMenuBesideItsItem) {
  PopupAt(TPoint(20, 30));
  ASSERT_TRUE(menu->Showing());
  ASSERT_EQ(menu->LevelCount(), 1);
  TRect wr;
  GetWindowRect(menu->LevelWindow(0)->Handle(), wr);
  EXPECT_EQ(wr.TopLeft(), form->ClientToScreen(TPoint(20, 30)));
  EXPECT_TRUE(menu->ItemRect(0, 4).IsEmpty()) << "a hidden item takes no room";
  // Item 5 begins where item 3 ends, which holds because the hidden item 4 between them has no
  // height.
  EXPECT_EQ(menu->ItemRect(0, 5).Top, menu->ItemRect(0, 3).Bottom);
  EXPECT_LT(menu->ItemRect(0, 2).Height(), menu->ItemRect(0, 0).Height()) << "a separator is a thin line";
  // The mouse over "More" opens its sub-menu to the right.
  const TRect more = menu->ItemRect(0, 1);
  // Two pixels below the item's top edge is enough to be on "More"; no button is pressed.
  QTest::mouseMove(Widget(menu->LevelWindow(0)), WidgetPoint(menu->LevelWindow(0), TPoint(10, more.Top + 2)));
  Application()->ProcessMessages();
  ASSERT_EQ(menu->LevelCount(), 2);
  TRect sub;
  GetWindowRect(menu->LevelWindow(1)->Handle(), sub);
  // The sub-menu may overlap its parent's right edge by up to two pixels.
  EXPECT_GE(sub.Left, wr.Right - 2);
  EXPECT_EQ(menu->SelectedIndex(0), 1);
  ClickItem(1, 1);
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "closed", "second"})) << "the item runs after the menu closed";

  // A golden image of the menu with its sub-menu open, the first item there
  // selected; "Open" and "Second" checked, so that the check mark shows on an
  // item's own ground and beside a selected one.
  menu->Items().Items(0)->SetChecked(true);
  menu->Items().Items(1)->Items(1)->SetChecked(true);
  PopupAt(TPoint(20, 30));
  // With nothing selected, the first Down reaches item 0 and the second "More"; Right then opens
  // the sub-menu, which the level count below confirms.
  QTest::keyClick(Widget(form), Qt::Key_Down);
  QTest::keyClick(Widget(form), Qt::Key_Down);
  QTest::keyClick(Widget(form), Qt::Key_Right);
  Application()->ProcessMessages();
  ASSERT_EQ(menu->LevelCount(), 2);
  TRect a, b;
  GetWindowRect(menu->LevelWindow(0)->Handle(), a);
  GetWindowRect(menu->LevelWindow(1)->Handle(), b);
  // The image reaches from the left edge of level 0 to the right edge of level 1, and from the top
  // of level 0 down to the lower of the two bottoms.
  TBitmap image(b.Right - a.Left, std::max(a.Bottom, b.Bottom) - a.Top);
  // The two windows need not fill the rectangle, so the rest gets a fixed colour; otherwise the
  // comparison would depend on what the bitmap held before.
  image.Canvas().Brush().SetColor(clWhite);
  image.Canvas().FillRect(TRect(0, 0, image.Width(), image.Height()));
  // Level 1 is copied last, so where the windows overlap the sub-menu covers its parent.
  for (int32_t level = 0; level < 2; ++level) {
    TWinControl* w = menu->LevelWindow(level);
    TRect r;
    GetWindowRect(w->Handle(), r);
    // The window's canvas starts at the outer corner, the same corner GetWindowRect reports, so
    // copying from 0, 0 keeps the border in the picture. It is released in the same round.
    TCanvas* dc = GetWindowDC(w->Handle());
    BitBlt(image.Canvas(), r.Left - a.Left, r.Top - a.Top, r.Width(), r.Height(), dc, 0, 0, SRCCOPY);
    ReleaseDC(w->Handle(), dc);
  }
  goldentest::ExpectGoldenIn(image, "popupmenu", GUI_GOLDEN_DIR, GUI_RENDER_DIR);
  menu->CloseMenu();
}

TEST_F(PopupMenuTest, KeysMoveOpenChooseAndClose) {
  // Return and Space would click a focused button, so a key that slipped past the menu would put
  // "button" in the log.
  button->SetFocus();
  PopupAt(TPoint(20, 30));
  EXPECT_EQ(menu->SelectedIndex(0), -1) << "nothing selected at first";
  // Up goes from -1 to 5, then to 3 and then to 1. Item 3 is a stop although it is disabled: such
  // an item can be selected but not chosen.
  QTest::keyClick(Widget(form), Qt::Key_Up);
  EXPECT_EQ(menu->SelectedIndex(0), 5) << "Up from nothing: the last item";
  QTest::keyClick(Widget(form), Qt::Key_Up);
  EXPECT_EQ(menu->SelectedIndex(0), 3) << "past the hidden item";
  QTest::keyClick(Widget(form), Qt::Key_Up);
  EXPECT_EQ(menu->SelectedIndex(0), 1) << "past the separator";
  QTest::keyClick(Widget(form), Qt::Key_Return);
  ASSERT_EQ(menu->LevelCount(), 2) << "Return opens a sub-menu";
  EXPECT_EQ(menu->SelectedIndex(1), 0);
  QTest::keyClick(Widget(form), Qt::Key_Left);
  EXPECT_EQ(menu->LevelCount(), 1);
  // "More" is still selected after Left, so Right opens its sub-menu again for Escape to close.
  QTest::keyClick(Widget(form), Qt::Key_Right);
  QTest::keyClick(Widget(form), Qt::Key_Escape);
  EXPECT_EQ(menu->LevelCount(), 1) << "Escape closes the sub-menu first";
  QTest::keyClick(Widget(form), Qt::Key_D);
  EXPECT_EQ(menu->SelectedIndex(0), 3) << "a letter selects the item it starts";
  QTest::keyClick(Widget(form), Qt::Key_Return);
  EXPECT_TRUE(menu->Showing()) << "a disabled item is not chosen";
  // C selects "Close", the one item starting with it, and Space chooses it just as Return would.
  QTest::keyClick(Widget(form), Qt::Key_C);
  QTest::keyClick(Widget(form), Qt::Key_Space);
  Application()->ProcessMessages();
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "closed", "close"}))
      << "the keys went to the menu, not to the focused button";
  log.clear();
  PopupAt(TPoint(20, 30));
  QTest::keyClick(Widget(form), Qt::Key_Escape);
  Application()->ProcessMessages();
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "closed"})) << "Escape closes without a choice";
}

TEST_F(PopupMenuTest, AClickOutsideClosesTheMenuAndGoesNoFurther) {
  PopupAt(TPoint(20, 30));
  ClickItem(0, 3);
  EXPECT_TRUE(menu->Showing()) << "a click on a disabled item keeps the menu";
  ClickItem(0, 2);
  EXPECT_TRUE(menu->Showing()) << "so does a click on the separator";
  Click(button, TPoint(10, 10));
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(log, (std::vector<std::string>{"popup", "closed"})) << "the button did not get the click";
  // The same click at the same place now arrives, which shows that the open menu had held back the
  // first one.
  Click(button, TPoint(10, 10));
  EXPECT_EQ(log.back(), "button");
  // A menu without visible items raises OnPopup and shows nothing.
  TPopupMenu empty(nullptr);
  int popups = 0;
  empty.OnPopup = [&](TObject*) { ++popups; };
  empty.Popup(10, 10);
  EXPECT_EQ(popups, 1);
  EXPECT_FALSE(empty.Showing());
  // Asked again while shown, a menu stays as it is; freed, it lets the input go.
  auto* other = new TPopupMenu(nullptr);
  other->Items().Add("Only");
  other->Popup(10, 10);
  // The second call must not move the menu: its corner is still at 10, 10 and not at 40, 40.
  other->Popup(40, 40);
  TRect r;
  GetWindowRect(other->LevelWindow(0)->Handle(), r);
  EXPECT_EQ(r.TopLeft(), TPoint(10, 10));
  // Deleted while still showing, without CloseMenu, to check that the destructor alone gives the
  // mouse back.
  delete other;
  Application()->ProcessMessages();
  Click(button, TPoint(10, 10));
  // One "button" comes from the click after the menu closed, the other from the click after the
  // delete.
  EXPECT_EQ(std::count(log.begin(), log.end(), "button"), 2);
}

// The click that closes a menu goes no further: neither its release nor a
// double click made of it reaches the control under the mouse; a right click
// outside closes the menu and then is the control's own right click.
TEST_F(PopupMenuTest, TheClickThatClosesTheMenuReachesNothingButARightClickGoesOn) {
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(20, 220, 120, 24);
  std::vector<std::string> mouse;
  // Builds a handler that writes one word group per event; a double right press would give "double
  // down right". The text pointer is captured by value because the parameter is gone once record
  // returns, while the vector outlives the handlers' use here.
  auto record = [&](const char* what) {
    return [&mouse, what](TObject*, TMouseButton b, TShiftState shift, int32_t, int32_t) {
      mouse.push_back(std::string((shift & ssDouble) ? "double " : "") + what +
                      (b == TMouseButton::mbRight ? " right" : " left"));
    };
  };
  edit->OnMouseDown = record("down");
  edit->OnMouseUp = record("up");
  Application()->ProcessMessages();
  QWidget* w = Widget(edit);
  const QPoint at = WidgetPoint(edit, TPoint(30, 10));
  const auto settle = [] { Application()->ProcessMessages(); };

  // A click, press and release.
  PopupAt(TPoint(20, 30));
  // Press and release are sent apart so that the menu is already closed when the release comes;
  // that release must still not reach the edit.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  EXPECT_FALSE(menu->Showing());
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  // The message is evaluated on failure alone, when the vector has an entry, so front() is not
  // called on an empty one.
  EXPECT_TRUE(mouse.empty()) << mouse.front();

  // A double click: press, release, double click, release.
  PopupAt(TPoint(20, 30));
  // Messages are processed after the whole sequence, so the double click follows the closing press
  // with no settling between.
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  EXPECT_FALSE(menu->Showing());
  EXPECT_TRUE(mouse.empty()) << mouse.front();
  // The next click is the control's again.
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
  settle();
  EXPECT_EQ(mouse, (std::vector<std::string>{"down left", "up left"}));
  mouse.clear();

  // A right click outside: the menu closes, the control gets the click.
  PopupAt(TPoint(20, 30));
  QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, at);
  settle();
  EXPECT_FALSE(menu->Showing());
  EXPECT_EQ(mouse, (std::vector<std::string>{"down right", "up right"}));
  // One closing for each of the three times the menu was opened above.
  EXPECT_EQ(std::count(log.begin(), log.end(), "closed"), 3);
}

// A control focused in OnShow, before the window is shown, has the focus
// once it is; so has one focused there only when the form is showing.
TEST(FormFocus, AFocusAskedForInOnShowHoldsOnceTheWindowIsShown) {
  // The first round sets the focus unconditionally, the second just when Showing() is already true
  // inside OnShow.
  for (bool guarded : {false, true}) {
    SCOPED_TRACE(guarded);
    auto* f = CreateForm<TForm>(nullptr);
    f->SetBounds(50, 50, 300, 200);
    // A second candidate for the focus, so that the other edit cannot end up focused merely by
    // being the sole control.
    auto* first = new TEdit(f);
    first->SetParent(f);
    first->SetBounds(10, 10, 100, 22);
    auto* second = new TEdit(f);
    second->SetParent(f);
    second->SetBounds(10, 40, 100, 22);
    // Starts false, so the check below also fails if OnShow never runs.
    bool showingInOnShow = false;
    f->OnShow = [&](TObject*) {
      showingInOnShow = f->Showing();
      if (!guarded || f->Showing()) second->SetFocus();
    };
    f->Show();
    Application()->ProcessMessages();
    EXPECT_TRUE(showingInOnShow) << "the form counts as showing while OnShow runs";
    EXPECT_TRUE(second->Focused());
    EXPECT_EQ(f->ActiveControl(), second);
    f->Free();
    Application()->ProcessMessages();
  }
}

class ComboTypeAhead : public guitest::FormTest {};

// "NF5" fits NF53 alone. After the focus has left and returned, "n" searches onward from NF53 and
// finds NK374; another "n" passes ZE97M, wraps round and stops at NF34. Lower-case letters match
// the upper-case items.
TEST_F(ComboTypeAhead, LettersTypedTogetherSpellTheStartOfAnItem) {
  auto* combo = new TComboBox(form);
  combo->SetParent(form);
  combo->SetStyle(TComboBoxStyle::csDropDownList);
  combo->SetBounds(10, 10, 150, 22);
  for (const char* s : {"FAW6D", "NF34", "NF53", "NK374", "ZE97M"}) combo->Items().Add(s);
  auto* next = new TEdit(form);
  next->SetParent(form);
  next->SetBounds(10, 40, 150, 22);
  ShowForm();
  combo->SetFocus();
  Type("NF5");
  EXPECT_EQ(combo->Text(), "NF53");
  Key(Qt::Key_Tab);
  // Has to hold before going on: without the focus leaving, the next "n" would be added to "NF5"
  // instead of starting a new word.
  ASSERT_TRUE(next->Focused());
  combo->SetFocus();
  Type("n");
  EXPECT_EQ(combo->Text(), "NK374") << "a new word after the focus left: the next item with the letter";
  Type("n");
  EXPECT_EQ(combo->Text(), "NF34") << "the same letter again moves on";
  Type("x");
  EXPECT_EQ(combo->Text(), "NF34") << "nothing starts so: the selection stays";
}

}  // namespace
