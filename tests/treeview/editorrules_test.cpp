/*
 * Checks the decisions behind the typed cell editors as plain functions and small objects, without
 * a window or a message loop. For keys, ClassifyEditorKey picks a route from the kind, key, shift
 * state, caret and list state, RouteEditorKey adjusts that route by a flag, and two character
 * filters decide what may end up in the text. For values, a TEditorValue is loaded from the cell,
 * changed by the user and then committed, and an unchanged value writes nothing. The last tests
 * cover when a combo opens its list on focus and how a check list turns cell text into checks and
 * back.
 */
#include "treeview/editorrules.h"

#include <gtest/gtest.h>

#include "platform/gui/winapi.h"

using namespace treeview;
using namespace platform::gui;
using R = TKeyRoute;
using K = TltEditorType;

namespace {

// The three numbers work as selection start, selected length and text length: in kStartSel, {0, 2,
// 5} selects the first two of five characters.
const TCaretState kMid{2, 0, 5};      // caret inside, nothing selected
const TCaretState kStart{0, 0, 5};    // caret at 0
const TCaretState kStartSel{0, 2, 5}; // part selected from 0
const TCaretState kAll{0, 5, 5};      // whole text selected
const TCaretState kEnd{5, 0, 5};      // caret after the last character

// One table row: the first five members are the arguments of ClassifyEditorKey in their order, and
// route is the expected answer.
struct KeyCase {
  K kind;
  uint16_t key;
  TShiftState shift;
  TCaretState caret;
  TListState list;
  R route;
};

const TListState kClosed{};
// The first member says that the list is dropped down; the others keep their defaults.
const TListState kOpen{true};

}  // namespace

// Eight kinds share one set of rules. Keys that move between cells go to the tree, while caret
// keys stay in the control as long as the caret or selection gives them something to do.
TEST(EditorKeys, TextEditKindsTable) {
  for (K kind : {K::Rz_Edit, K::Rz_MaskEdit, K::Rz_ButtonEdit, K::Tms_EditButton, K::Rz_DateTimeEdit,
                 K::Rz_NumericEdit, K::Rz_SpinEdit, K::Rz_TimeSpinEdit}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Built inside the loop because each row carries the kind. Left goes to the tree for {0, 0, 5}
    // but stays for {0, 2, 5}, where text is selected. Right goes to the tree when start plus
    // selected length reaches the text length: 0 + 5 and 5 + 0 do, 0 + 2 and 2 + 0 do not. Shift
    // or Ctrl sends Space, Home and End to the tree in the rows below, but Ctrl+Delete stays with
    // the text.
    const KeyCase cases[] = {
        {kind, VK_TAB, 0, kMid, kClosed, R::Tree},       {kind, VK_RETURN, 0, kMid, kClosed, R::Tree},
        {kind, VK_ESCAPE, 0, kMid, kClosed, R::Tree},    {kind, VK_PRIOR, 0, kMid, kClosed, R::Tree},
        {kind, VK_NEXT, 0, kMid, kClosed, R::Tree},      {kind, VK_UP, 0, kMid, kClosed, R::Tree},
        {kind, VK_DOWN, 0, kMid, kClosed, R::Tree},      {kind, VK_SPACE, 0, kMid, kClosed, R::Control},
        {kind, VK_SPACE, ssShift, kMid, kClosed, R::Tree}, {kind, VK_HOME, 0, kMid, kClosed, R::Control},
        {kind, VK_HOME, ssCtrl, kMid, kClosed, R::Tree}, {kind, VK_END, 0, kMid, kClosed, R::Control},
        {kind, VK_END, ssShift, kMid, kClosed, R::Tree}, {kind, VK_LEFT, 0, kStart, kClosed, R::Tree},
        {kind, VK_LEFT, 0, kStartSel, kClosed, R::Control}, {kind, VK_LEFT, 0, kMid, kClosed, R::Control},
        {kind, VK_RIGHT, 0, kAll, kClosed, R::Tree},     {kind, VK_RIGHT, 0, kEnd, kClosed, R::Tree},
        {kind, VK_RIGHT, 0, kMid, kClosed, R::Control},  {kind, VK_RIGHT, 0, kStartSel, kClosed, R::Control},
        {kind, 'A', 0, kMid, kClosed, R::Control},       {kind, VK_DELETE, ssCtrl, kMid, kClosed, R::Control},
    };
    for (const auto& c : cases)
      EXPECT_EQ(ClassifyEditorKey(c.kind, c.key, c.shift, c.caret, c.list), c.route) << "key " << c.key;
  }
}

TEST(EditorKeys, PickerComboAndCheckListTables) {
  TListState ownerDraw{false, TComboStyle::csOwnerDrawVariable};
  TListState dropDown{false, TComboStyle::csDropDown};
  // Both kit combo states use csDropDown, so the third member alone tells the list-only one (2)
  // from the editable one (1).
  TListState vcListOnly{false, TComboStyle::csDropDown, 2};
  TListState vcEditable{false, TComboStyle::csDropDown, 1};
  // The fourth member marks the text as read-only. With the caret in the middle, Right then goes
  // to the tree instead of the control.
  TListState readOnly{false, TComboStyle::csDropDown, 1, true};
  // The same key can take three routes in one kind. For Rz_ComboBox with the caret at 0, Left goes
  // to the tree while the list is closed and is dropped while it is open; with the caret in the
  // middle of an editable text it stays in the control. Escape on an open list differs by kind:
  // both combo boxes keep it, vc_ComboList drops it.
  const KeyCase cases[] = {
      {K::Rz_DateTimePicker, VK_LEFT, 0, kMid, kClosed, R::Tree},
      {K::Rz_DateTimePicker, VK_RIGHT, 0, kMid, kClosed, R::Tree},
      {K::Rz_DateTimePicker, VK_HOME, 0, kMid, kClosed, R::Control},
      {K::Rz_DateTimePicker, VK_HOME, ssShift, kMid, kClosed, R::Tree},
      {K::Rz_DateTimePicker, '5', 0, kMid, kClosed, R::Control},
      // Raize combo
      {K::Rz_ComboBox, VK_SPACE, 0, kMid, ownerDraw, R::OpenList},
      {K::Rz_ComboBox, VK_SPACE, 0, kMid, dropDown, R::Tree},
      {K::Rz_ComboBox, VK_LEFT, 0, kMid, ownerDraw, R::Tree},
      {K::Rz_ComboBox, VK_LEFT, 0, kMid, dropDown, R::Control},
      {K::Rz_ComboBox, VK_LEFT, 0, kStart, dropDown, R::Tree},
      {K::Rz_ComboBox, VK_RIGHT, 0, kAll, dropDown, R::Tree},
      {K::Rz_ComboBox, VK_HOME, 0, kMid, dropDown, R::Tree},
      {K::Rz_ComboBox, VK_HOME, 0, kMid, ownerDraw, R::Control},
      {K::Rz_ComboBox, VK_HOME, ssCtrl, kMid, ownerDraw, R::Tree},
      {K::Rz_ComboBox, VK_UP, 0, kMid, kOpen, R::Control},
      {K::Rz_ComboBox, VK_ESCAPE, 0, kMid, kOpen, R::Control},
      {K::Rz_ComboBox, VK_TAB, 0, kMid, kOpen, R::Dropped},
      {K::Rz_ComboBox, VK_RETURN, 0, kMid, kOpen, R::Dropped},
      {K::Rz_ComboBox, VK_LEFT, 0, kStart, kOpen, R::Dropped},
      // kit combo list
      {K::vc_ComboList, VK_SPACE, 0, kMid, kClosed, R::Tree},
      {K::vc_ComboList, VK_END, 0, kMid, kClosed, R::Control},
      {K::vc_ComboList, VK_RIGHT, 0, kMid, readOnly, R::Tree},
      {K::vc_ComboList, VK_RIGHT, 0, kMid, kClosed, R::Control},
      {K::vc_ComboList, VK_DOWN, 0, kMid, kOpen, R::Control},
      {K::vc_ComboList, VK_ESCAPE, 0, kMid, kOpen, R::Dropped},
      // kit combo box
      {K::vc_ComboBox, VK_SPACE, 0, kMid, vcListOnly, R::OpenList},
      {K::vc_ComboBox, VK_LEFT, 0, kMid, vcListOnly, R::Tree},
      {K::vc_ComboBox, VK_LEFT, 0, kMid, vcEditable, R::Control},
      {K::vc_ComboBox, VK_NEXT, 0, kMid, vcEditable, R::Tree},
      {K::vc_ComboBox, VK_NEXT, 0, kMid, vcListOnly, R::Control},
      {K::vc_ComboBox, VK_ESCAPE, 0, kMid, TListState{true, TComboStyle::csDropDown, 1}, R::Control},
      // check list
      {K::Tms_CheckListEdit, VK_LEFT, 0, kMid, kClosed, R::Tree},
      {K::Tms_CheckListEdit, VK_SPACE, 0, kMid, kClosed, R::Tree},
      {K::Tms_CheckListEdit, VK_HOME, 0, kMid, kClosed, R::Control},
      {K::Tms_CheckListEdit, VK_HOME, ssShift, kMid, kClosed, R::Tree},
      {K::Tms_CheckListEdit, VK_TAB, 0, kMid, kOpen, R::Control},
      // bit buttons and kinds without a control
      {K::Rz_BitButton, VK_SPACE, 0, kMid, kClosed, R::Tree},
      {K::png_BitButton, 'A', 0, kMid, kClosed, R::Tree},
      {K::vc_PercentBar, VK_TAB, 0, kMid, kClosed, R::Dropped},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyEditorKey(c.kind, c.key, c.shift, c.caret, c.list), c.route)
        << "kind " << static_cast<int>(c.kind) << " key " << c.key;
}

// The last argument means different things by kind. For Rz_Edit, true cancels the key whatever its
// route was, and false leaves the route alone. For the two bit buttons it selects the route: a key
// classified as Tree stays Tree with true and becomes Control with false.
TEST(EditorKeys, CancelledKeysGoNowhereButBitButtonsPassOnAFlag) {
  EXPECT_EQ(RouteEditorKey(K::Rz_Edit, R::Tree, true), R::Dropped);
  EXPECT_EQ(RouteEditorKey(K::Rz_Edit, R::Control, true), R::Dropped);
  EXPECT_EQ(RouteEditorKey(K::Rz_Edit, R::Control, false), R::Control);
  EXPECT_EQ(RouteEditorKey(K::Rz_BitButton, R::Tree, true), R::Tree);
  EXPECT_EQ(RouteEditorKey(K::png_BitButton, R::Tree, false), R::Control);
}

// A character changes the text only if it passes both filters: CharReachesControl, which depends
// on the kind and the list, and CharEditsText, which looks at the character alone. The loop checks
// the pair, since either may do the stopping.
TEST(EditorKeys, TabAndEscapeNeverReachTheText) {
  for (K kind : {K::Rz_Edit, K::Rz_MaskEdit, K::Rz_ButtonEdit, K::Tms_EditButton, K::Rz_DateTimeEdit,
                 K::Rz_DateTimePicker, K::Rz_NumericEdit, K::Rz_ComboBox, K::vc_ComboBox, K::vc_ComboList,
                 K::Tms_CheckListEdit}) {
    for (char16_t ch : {u'\t', u'\x1b'})
      EXPECT_FALSE(CharReachesControl(kind, ch) && CharEditsText(ch)) << static_cast<int>(kind);
    EXPECT_TRUE(CharReachesControl(kind, u'x') && CharEditsText(u'x')) << static_cast<int>(kind);
  }
  EXPECT_FALSE(CharReachesControl(K::Rz_Edit, u'\t'));
  EXPECT_FALSE(CharReachesControl(K::Rz_MaskEdit, u'\x1b'));
  // Here the first filter lets the tab through, so only CharEditsText keeps it out of the text;
  // loosening that one would break this kind.
  EXPECT_TRUE(CharReachesControl(K::Rz_NumericEdit, u'\t'));  // its own handling ignores it
  EXPECT_FALSE(CharReachesControl(K::Rz_NumericEdit, u'\x1b'));
  EXPECT_FALSE(CharReachesControl(K::Rz_ComboBox, u'\r'));
  // An open list changes the answer: Return now reaches the combo box. For vc_ComboBox the open
  // list also shuts out ordinary characters such as x, which pass while it is closed.
  EXPECT_TRUE(CharReachesControl(K::Rz_ComboBox, u'\r', kOpen));
  EXPECT_FALSE(CharReachesControl(K::vc_ComboBox, u'x', kOpen));
  EXPECT_TRUE(CharReachesControl(K::vc_ComboBox, u'\r', kOpen));
}

// ---- Values -------------------------------------------------------------------------

namespace {
// ADD_FAILURE does not stop the test and, unlike the ASSERT macros, may be used in a function that
// returns a value. A locale that is not installed therefore fails the test, which still runs on
// with the settings it got.
platform::TFormatSettings Fmt(const char* name) {
  bool found = false;
  auto fs = platform::LocaleFormatSettings(name, &found);
  if (!found) ADD_FAILURE() << name << " is not installed";
  return fs;
}
}  // namespace

TEST(EditorValues, EmptyOrUnconvertibleCellsFinishedUnchangedWriteNothing) {
  for (const char* loc : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    SCOPED_TRACE(loc);
    for (TValueKind kind : {TValueKind::Date, TValueKind::Time, TValueKind::Number}) {
      for (const char16_t* cell : {u"", u"abc"}) {
        TEditorValue v(kind, Fmt(loc));
        v.Load(cell);
        // Zero merely stands in for a cell that could not be read. Converted tells it from a real
        // 0; without that difference, leaving the editor could replace "abc" with a formatted
        // zero.
        EXPECT_EQ(v.Value(), 0);
        EXPECT_FALSE(v.Converted());
        // The marker text shows that a commit returning false leaves the output string untouched.
        std::u16string out = u"untouched";
        EXPECT_FALSE(v.CommitText(cell, out));
        EXPECT_EQ(out, u"untouched");
      }
    }
  }
}

TEST(EditorValues, NumericDecimalsInTheLocale) {
  struct Case {
    const char* locale;
    const char16_t* cell;
    double value;
    const char16_t* typed;
    const char16_t* committed;
  };
  // The committed text is formatted from the value and not copied from the input: "1e3" typed in
  // the German locale becomes 1000 and is written as "1000". Decimals use the separator of the
  // locale both ways, so "1,5" loads as 1.5.
  const Case cases[] = {
      {"en_US.UTF-8", u"1.5", 1.5, u"2.25", u"2.25"},
      {"de_DE.UTF-8", u"1,5", 1.5, u"2,25", u"2,25"},
      {"en_US.UTF-8", u"42", 42, u"-3", u"-3"},
      {"de_DE.UTF-8", u"42", 42, u"1e3", u"1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TEditorValue v(TValueKind::Number, Fmt(c.locale));
    v.Load(c.cell);
    EXPECT_TRUE(v.Converted());
    // Exact comparison works because 1.5 and 42 have exact binary forms.
    EXPECT_EQ(v.Value(), c.value);
    EXPECT_EQ(v.Text(), c.cell);
    std::u16string out;
    EXPECT_FALSE(v.CommitText(c.cell, out));  // unchanged: nothing written
    // Text that is not a number is refused and the last good value stays, so a failed entry cannot
    // damage the cell.
    EXPECT_FALSE(v.UserSetText(u"abc"));
    EXPECT_EQ(v.Value(), c.value);
    ASSERT_TRUE(v.UserSetText(c.typed));
    ASSERT_TRUE(v.CommitText(c.cell, out));
    EXPECT_EQ(out, c.committed);
    // Typed back to the loaded value: no write.
    ASSERT_TRUE(v.UserSetText(c.cell));
    // The comparison is with the cell, not with the last commit; out still holds the earlier
    // result and only the returned false counts.
    EXPECT_FALSE(v.CommitText(c.cell, out));
  }
  // The other locale's separator is not a number here.
  TEditorValue de(TValueKind::Number, Fmt("de_DE.UTF-8"));
  EXPECT_FALSE(de.UserSetText(u"2.5"));
}

TEST(EditorValues, OutOfRangeNumbersAreRefused) {
  TEditorValue v(TValueKind::Number, Fmt("en_US.UTF-8"));
  // The last argument switches the range check on; the limits alone do not refuse anything, as the
  // end of the test shows.
  v.SetRange(0, 10, true);
  v.Load(u"5");
  std::u16string out;
  for (const char16_t* typed : {u"11", u"-0.5"}) {
    // UserSetText accepts a number outside the range, since it is a valid number. InRange and
    // CommitText are what hold it back, so a caller must look at the result of the commit.
    ASSERT_TRUE(v.UserSetText(typed));
    EXPECT_FALSE(v.InRange());
    EXPECT_FALSE(v.CommitText(u"5", out));
  }
  // The upper limit itself is inside the range.
  ASSERT_TRUE(v.UserSetText(u"10"));
  ASSERT_TRUE(v.CommitText(u"5", out));
  EXPECT_EQ(out, u"10");
  v.SetRange(0, 10, false);  // no range check
  ASSERT_TRUE(v.UserSetText(u"11"));
  EXPECT_TRUE(v.CommitText(u"5", out));
}

TEST(EditorValues, DateAndTimeTextsInBothLocales) {
  struct Case {
    const char* locale;
    TValueKind kind;
    const char16_t* cell;
    const char16_t* typed;
  };
  const Case cases[] = {
      {"en_US.UTF-8", TValueKind::Date, u"03/07/2024", u"12/31/1999"},
      {"de_DE.UTF-8", TValueKind::Date, u"07.03.2024", u"31.12.1999"},
      {"en_US.UTF-8", TValueKind::Time, u"02:05:09 PM", u"11:30:00 AM"},
      {"de_DE.UTF-8", TValueKind::Time, u"14:05:09", u"23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TEditorValue v(c.kind, Fmt(c.locale));
    v.Load(c.cell);
    ASSERT_TRUE(v.Converted());
    // The loaded value must format back to the very text of the cell, leading zeros included. If
    // it did not, leaving the editor unchanged could rewrite the cell.
    EXPECT_EQ(v.Text(), c.cell);
    std::u16string out;
    EXPECT_FALSE(v.CommitText(c.cell, out));
    ASSERT_TRUE(v.UserSetText(c.typed));
    ASSERT_TRUE(v.CommitText(c.cell, out));
    EXPECT_EQ(out, c.typed);
  }
  // A picked date in an empty cell is written.
  TEditorValue d(TValueKind::Date, Fmt("de_DE.UTF-8"));
  d.Load(u"");
  // A picked value skips the text parsing. The empty cell left the value at 0 and unconverted, so
  // the date counts as a change and 7 March 2024 is written day first.
  d.UserSetValue(platform::EncodeDate(2024, 3, 7));
  std::u16string out;
  ASSERT_TRUE(d.CommitText(u"", out));
  EXPECT_EQ(out, u"07.03.2024");
}

// ---- Lists --------------------------------------------------------------------------

TEST(ComboDrop, AClickOnTheRight22PixelsOpensTheList) {
  // With the right edge at 250 the part starts after 250 - 22 = 228, so x counts from 229 to 249
  // and both 228 and 250 are outside.
  const TRect bounds{100, 20, 250, 40};
  struct Case {
    TPoint mouse;
    bool keyboard, fresh, allowed, drops;
  };
  const Case cases[] = {
      {{240, 30}, false, true, true, true},    // button part
      {{229, 30}, false, true, true, true},    // just inside the 22 pixels
      {{228, 30}, false, true, true, false},   // text part
      {{250, 30}, false, true, true, false},   // on the right edge: outside
      {{240, 30}, true, true, true, false},    // focus came from the keyboard
      {{240, 30}, false, false, true, false},  // editor no longer fresh
      {{240, 30}, false, true, false, false},  // OnExEditorBtnClick refused
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mouse.X);
    TComboDropRule rule;
    int asked = 0;
    // Enter decides on focus-in and Load acts on it later. The callback is the application's
    // chance to refuse the drop.
    rule.Enter(c.keyboard, PointInRightPart(bounds, c.mouse, 22), c.fresh, [&] {
      ++asked;
      return c.allowed;
    });
    EXPECT_EQ(rule.Load(c.fresh, false), c.drops);
    EXPECT_FALSE(rule.Load(c.fresh, false));  // once only
    // At most once, not exactly once: the rule need not ask when the mouse, the keyboard or the
    // freshness already rules out a drop.
    EXPECT_LE(asked, 1);
  }
  TComboDropRule rule;
  rule.Enter(false, true, true, [] { return true; });
  EXPECT_FALSE(rule.Load(true, true));  // already dropped down
  // A focus-in away from the button part must leave no drop request behind from the one before.
  rule.Enter(false, false, true, [] { return true; });
  EXPECT_FALSE(rule.DropOnLoad());  // cleared on every focus-in
}

TEST(CheckList, TextChecksNamedItemsAndIsBracketedOnFirstLoad) {
  TCheckListText list({u"Mon", u"Tue", u"Wed", u"Thu"});
  // The blank after the first comma is ignored when names are matched, and Sun is not in the list,
  // so it checks nothing.
  std::u16string text = u"Tue, Thu,Sun";
  bool loaded = false;
  list.LoadCellText(text, loaded);
  EXPECT_TRUE(loaded);
  // The cell text keeps its own spelling, unknown name included, inside the brackets. Text() is
  // instead rebuilt from the checked items, which is why Sun and the blank are missing there.
  EXPECT_EQ(text, u"[Tue, Thu,Sun]");
  EXPECT_FALSE(list.Checked(0));
  EXPECT_TRUE(list.Checked(1));
  EXPECT_FALSE(list.Checked(2));
  EXPECT_TRUE(list.Checked(3));
  EXPECT_EQ(list.Text(), u"Tue,Thu");
  std::u16string later = u"Mon";
  // The flag is now true, so this call changes neither the text passed in nor the checks; a caller
  // has to reset it to load a new cell.
  list.LoadCellText(later, loaded);
  EXPECT_EQ(later, u"Mon");
  EXPECT_EQ(list.Text(), u"Tue,Thu");
  // Names come out in list order, not in the order they were checked: Mon goes in front.
  list.SetChecked(0, true);
  EXPECT_EQ(list.Text(), u"Mon,Tue,Thu");
  // Setting an empty text clears the checks that were there.
  list.SetText(u"");
  EXPECT_EQ(list.Text(), u"");
}
