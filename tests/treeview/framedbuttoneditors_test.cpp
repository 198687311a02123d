/*
 * Drives the framed button and the menu button as cell editors, from the start of an edit to its
 * commit or cancellation. A test sets texts or the set-up first, starts the editor, then sends
 * messages to its control or clicks it directly, and finally looks at the click count, the
 * questions put to the handlers and what was written to the cell. The counters and texts live in
 * the fixture, so loops over several editors reset the count and cancel each edit before the next
 * one starts.
 */
#include "treeview/framedbuttoneditors.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace treetest {
namespace {

using K = TltEditorType;

class FramedButtonEditorsTest : public EditorFixture {};

TEST_F(FramedButtonEditorsTest, KindsAreRegistered) {
  for (K k : {K::Rz_Button, K::Rz_MenuButton}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->EditorType(), k);
    EXPECT_FALSE(link->EditControl()->ShowHint());
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

// Space clicks the framed and the menu button once after the key-down
// handling, whichever way the handler sends the key; the push button of the
// kit is covered by its own test (Space goes to the tree there).
TEST_F(FramedButtonEditorsTest, SpaceClicksOnceAfterTheKeyDownHandling) {
  struct Case {
    K kind;
    bool ownKeyDown;  // the handler leaves the key to the button's own key-down
  };
  for (Case c : {Case{K::Rz_Button, false}, Case{K::Rz_Button, true}, Case{K::Rz_MenuButton, false},
                 Case{K::Rz_MenuButton, true}}) {
    // Names the failing case by one number: the tens come from the kind, the last digit is 1 when
    // the button handles the key itself.
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.ownKeyDown);
    TEditLink* link = Start({c.kind});
    ASSERT_NE(link, nullptr);
    clicks = 0;
    CountEvents();
    int keys = 0;
    // The handler refers to locals of this loop round, which is why it is removed before the round
    // ends.
    tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                                  TShiftState, bool& flag) {
      ++keys;
      EXPECT_TRUE(flag) << "the flag starts true";
      // Clearing the flag sends the key down the other path. The expected count stays 1 for both,
      // so a click made by both paths would show up as 2.
      if (c.ownKeyDown) flag = false;
    };
    TWinControl* control = link->EditControl();
    control->Perform(WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(clicks, 1);
    control->Perform(WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(clicks, 1) << "no second click when Space comes up";
    EXPECT_TRUE(link->KeyboardInUse());
    control->Perform(WM_KEYDOWN, 'A', 0);
    EXPECT_EQ(clicks, 1) << "other keys do not click";
    tree->OnExEditorKeyDown = nullptr;
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(FramedButtonEditorsTest, MouseEntryClicksTheFramedButtonOnlyWhenAllowedTheMenuButtonAlways) {
  struct Case {
    K kind;
    int allow;  // -1 no handler, 0 handler leaves it, 1 handler allows
    int clicks;
  };
  for (Case c : {Case{K::Rz_Button, -1, 0}, Case{K::Rz_Button, 0, 0}, Case{K::Rz_Button, 1, 1},
                 Case{K::Rz_MenuButton, -1, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + c.allow);
    TEditLink* link = Start({c.kind});
    ASSERT_NE(link, nullptr);
    clicks = 0;
    CountEvents();
    int asked = 0;
    // Drops the handler of the previous round, whose captured locals no longer exist. With allow
    // at -1 none is put in its place.
    tree->OnExEditorBtnClick = nullptr;
    if (c.allow >= 0)
      tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& ok) {
        ++asked;
        EXPECT_FALSE(ok) << "Allowed starts false";
        if (c.allow == 1) ok = true;
      };
    int dropped = 0;
    // The cast gives null for the framed button, so only the menu button gets its popup counted.
    if (auto* menu = dynamic_cast<TLTRzMenuButton*>(link->EditControl()))
      menu->DropDownMenu()->OnPopup = [&](TObject*) { ++dropped; };
    MouseOver(link->EditControl());
    // Together with the pointer over the control this makes the entry count as one by mouse.
    link->SetKeyboardInUse(false);
    link->EditControl()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(clicks, c.clicks);
    if (c.kind == K::Rz_MenuButton) {
      EXPECT_EQ(dropped, 1) << "the click drops the menu";
      EXPECT_EQ(asked, 0) << "no button-click event";
    }
    // The pointer has not moved, so the keyboard flag alone makes the difference to the first
    // entry.
    link->SetKeyboardInUse(true);
    link->EditControl()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(clicks, c.clicks) << "an entry by keyboard does not click";
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(FramedButtonEditorsTest, FramedButtonClickAsksTheHandlerOnlyOnceNotFresh) {
  auto* link = dynamic_cast<TLTRzButtonLink*>(Start({K::Rz_Button}));
  ASSERT_NE(link, nullptr);
  CountEvents();
  int asked = 0;
  tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& ok) {
    ++asked;
    ok = false;
  };
  // Holds right after the start of the edit. The click below depends on it, since a fresh button
  // does not consult the handler.
  ASSERT_TRUE(link->Fresh());
  link->Control()->Click();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(clicks, 1) << "a fresh button clicks without asking";
  // Called by hand, so the test ends the fresh period without waiting for the timer.
  link->TimerTick();  // the 100 ms are over
  // Set beforehand so that the check at the end can tell that the click cleared it, even though
  // the handler refused the default action.
  link->SetTextLoaded(true);
  link->Control()->Click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(clicks, 1) << "the handler cleared DoDefault";
  EXPECT_FALSE(link->TextLoaded());
}

TEST_F(FramedButtonEditorsTest, FramedButtonShowsAndCommitsTheCellText) {
  texts[a] = u"Run";
  auto* link = dynamic_cast<TLTRzButtonLink*>(Start({K::Rz_Button}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->Caption(), "Run");
  // The first round ends with the caption as loaded and must write nothing. Only the second, with
  // a changed caption, reaches the cell, so newTexts holds exactly one entry.
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(cellWrites.empty()) << "unchanged";
  link = dynamic_cast<TLTRzButtonLink*>(Start({K::Rz_Button}));
  ASSERT_NE(link, nullptr);
  link->Control()->SetCaption("Stop");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"Stop");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Stop"});
}

TEST_F(FramedButtonEditorsTest, MenuButtonShowsTheSetUpCaptionAndNeverWritesItIntoTheCell) {
  texts[a] = u"cell text";
  // Has to be in place before Start, as the editor takes its caption from here and not from the
  // cell.
  setup = [](TltEditorPaintSetup& s) { s.MenuButton.Caption = "Actions"; };
  auto* link = dynamic_cast<TLTRzMenuButtonLink*>(Start({K::Rz_MenuButton}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->Caption(), "Actions");
  EXPECT_EQ(link->InitialText(), u"Actions");
  // Asking for the cell's text during the edit makes the editor load again. The cell still holds
  // "cell text", which must not replace the caption.
  std::u16string shown = tree->Text(a, 0);
  EXPECT_EQ(link->Control()->Caption(), "Actions") << "a reload takes the caption again";
  (void)shown;
  link->Control()->Click();  // clicking reloads on the next text query
  (void)tree->Text(a, 0);
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"cell text");
  EXPECT_TRUE(cellWrites.empty());
  EXPECT_TRUE(newTexts.empty());
}

TEST_F(FramedButtonEditorsTest, MenuButtonTakesTheLookOfTheSetUp) {
  setup = [](TltEditorPaintSetup& s) {
    s.MenuButton.Caption = "Menu";
    s.MenuButton.ShowArrow = false;
    s.MenuButton.DefaultColor = 0x123456;
    s.MenuButton.Margin = 5;
    s.MenuButton.ImageIndex = 3;
    s.MenuButton.Font.SetSize(14);
  };
  auto* link = dynamic_cast<TLTRzMenuButtonLink*>(Start({K::Rz_MenuButton}));
  ASSERT_NE(link, nullptr);
  TLTRzMenuButton* b = link->Control();
  EXPECT_FALSE(b->Look().ShowArrow);
  EXPECT_EQ(b->Look().DefaultColor, 0x123456u);
  EXPECT_EQ(b->Look().Margin, 5);
  EXPECT_EQ(b->ImageIndex(), 3);
  // The group index, the raised state and the missing focus rectangle are not given in the set-up
  // above, so they hold without being asked for.
  EXPECT_EQ(b->GroupIndex(), 2);
  EXPECT_FALSE(b->Down());
  EXPECT_FALSE(b->ShowFocusRect());
  EXPECT_EQ(b->Font().Size(), 14);
  // A default font is passed in, and the button must still have size 14 from the set-up
  // afterwards.
  TFont f;
  EXPECT_TRUE(link->PaintText(f)) << "with a set-up the editor paints its own font";
  EXPECT_EQ(b->Font().Size(), 14);
}

TEST_F(FramedButtonEditorsTest, MenuButtonSitsOnePixelShorterThanTheCell) {
  for (K k : {K::Rz_Button, K::Rz_MenuButton}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    link->SetEditorBounds(TRect(10, 20, 110, 40));
    // The rectangle is left, top, right, bottom: from 20 to 40 the framed button fills all 20
    // pixels, while the menu button ends at 39.
    EXPECT_EQ(link->EditControl()->BoundsRect(), TRect(10, 20, 110, k == K::Rz_MenuButton ? 39 : 40));
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

}  // namespace
}  // namespace treetest
