// The date, time and numeric cell editors in a real tree under two locales:
// what a cell holds after it was opened and finished unchanged, typed or
// picked values written back in the locale's formats, Min/Max, the picker's
// keys, the calendar on entry and the numeric edit's release.
#include "treeview/dateeditors.h"

#include "editor_fixture.h"
#include "platform/datetime.h"

namespace treetest {
namespace {

using DateEditors = EditEditorTest;
using uikit::TltDateTimePicker;
using uikit::TRzDateTimeEdit;

// Sets the date edit's or picker's type when the editor is prepared.
void TimeKinds(TLatticeStringTree& tree, bool time) {
  // The flag is captured by value because the handler outlives this call. A numeric edit matches
  // neither cast and passes through untouched, so tests can call this before opening an editor of
  // another kind. It has to run before the editor opens, since the type is set while the editor is
  // prepared.
  tree.OnExEditorPrepare = [time](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor, int32_t, bool) {
    if (auto* e = dynamic_cast<TRzDateTimeEdit*>(editor)) e->SetEditType(time ? TRzDateTimeEdit::etTime : TRzDateTimeEdit::etDate);
    if (auto* p = dynamic_cast<TltDateTimePicker*>(editor))
      p->SetKind(time ? TltDateTimePicker::dtkTime : TltDateTimePicker::dtkDate);
  };
}

// Covers empty cells and texts that are no value of their kind, such as "soon" or "abc". An editor
// that wrote back its own default, say a current date or a zero, would show up as a changed text
// or as an entry in one of the two logs.
TEST_F(DateEditors, CellsOpenedAndFinishedUnchangedKeepTheirText) {
  struct Case {
    K kind;
    bool time;
    const char16_t* cell;
  };
  const Case cases[] = {
      {K::Rz_DateTimeEdit, false, u""},  {K::Rz_DateTimeEdit, false, u"soon"}, {K::Rz_DateTimeEdit, true, u""},
      {K::Rz_DateTimePicker, false, u""}, {K::Rz_DateTimePicker, true, u""},  {K::Rz_DateTimePicker, false, u"x"},
      {K::Rz_NumericEdit, false, u""},   {K::Rz_NumericEdit, false, u"abc"},
  };
  for (const char* loc : {"en_US.UTF-8", "de_DE.UTF-8"}) {
    Locale(loc);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << loc << " kind " << static_cast<int>(c.kind) << " time " << c.time);
      TimeKinds(*tree, c.time);
      ASSERT_NE(Start({c.kind}, c.cell), nullptr);
      ASSERT_TRUE(tree->EndEditNode());
      EXPECT_EQ(texts[a], c.cell);
      // The logs are not cleared between cases, so one unwanted write also fails the cases after
      // it; the first trace reported is the one to look at.
      EXPECT_TRUE(cellWrites.empty());
      EXPECT_TRUE(newTexts.empty());
    }
  }
}

// "1.5" and "1,5" must both load as 1.5 under their own locale, and "42" covers a number without a
// separator.
TEST_F(DateEditors, ADecimalCellFinishedUnchangedIsNotWritten) {
  struct Case {
    const char* locale;
    const char16_t* cell;
    double value;
  };
  for (Case c : {Case{"en_US.UTF-8", u"1.5", 1.5}, Case{"de_DE.UTF-8", u"1,5", 1.5}, Case{"en_US.UTF-8", u"42", 42}}) {
    Locale(c.locale);
    auto* link = Open<TLTRzNumericEditLink>(K::Rz_NumericEdit, c.cell);
    ASSERT_NE(link, nullptr);
    // Exact comparison works here because 1.5 and 42 have exact binary representations; a case
    // such as 0.1 would depend on how the text is parsed.
    EXPECT_EQ(link->Editor()->Value(), c.value) << c.locale;
    ASSERT_TRUE(tree->EndEditNode());
    EXPECT_EQ(texts[a], c.cell);
    EXPECT_TRUE(cellWrites.empty());
  }
}

// The written text is formatted from the parsed value, not copied from the edit: "1.2.2025" typed
// into an empty German cell comes back as "01.02.2025".
TEST_F(DateEditors, TypedValuesAreWrittenInTheLocalesFormats) {
  struct Case {
    const char* locale;
    K kind;
    bool time;
    const char16_t* cell;
    const char16_t* typed;
    const char16_t* written;
  };
  const Case cases[] = {
      {"en_US.UTF-8", K::Rz_DateTimeEdit, false, u"03/07/2024", u"12/31/1999", u"12/31/1999"},
      {"de_DE.UTF-8", K::Rz_DateTimeEdit, false, u"07.03.2024", u"31.12.1999", u"31.12.1999"},
      {"de_DE.UTF-8", K::Rz_DateTimeEdit, false, u"", u"1.2.2025", u"01.02.2025"},
      {"en_US.UTF-8", K::Rz_DateTimeEdit, true, u"02:05:09 PM", u"11:30:00 AM", u"11:30:00 AM"},
      {"de_DE.UTF-8", K::Rz_DateTimeEdit, true, u"14:05:09", u"23:59:59", u"23:59:59"},
      {"en_US.UTF-8", K::Rz_NumericEdit, false, u"1.5", u"2.25", u"2.25"},
      {"de_DE.UTF-8", K::Rz_NumericEdit, false, u"1,5", u"2,25", u"2,25"},
      {"de_DE.UTF-8", K::Rz_NumericEdit, false, u"", u"-7", u"-7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << static_cast<int>(c.kind));
    Locale(c.locale);
    // Cleared for each row, since the last check of the loop expects exactly one write from this
    // row.
    cellWrites.clear();
    TimeKinds(*tree, c.time);
    TEditLink* link = Start({c.kind}, c.cell);
    ASSERT_NE(link, nullptr);
    auto* edit = dynamic_cast<uikit::TltEdit*>(link->EditControl());
    // Selecting all makes the first typed character replace the loaded text; otherwise the new
    // value would be mixed into the old one.
    edit->SelectAll();
    Type(edit, c.typed);
    // Return goes to the edit instead of calling EndEditNode, so the row also covers the key's way
    // to finishing the edit.
    Key(edit, VK_RETURN);
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(texts[a], c.written);
    EXPECT_EQ(cellWrites.size(), 1u);
  }
}

// Day 32 and month 13 are both out of range. The edit still ends with success, and the cell keeps
// its old date.
TEST_F(DateEditors, TextThatIsNoDateIsNotWritten) {
  Locale("de_DE.UTF-8");
  TEditLink* link = Start({K::Rz_DateTimeEdit}, u"07.03.2024");
  auto* edit = dynamic_cast<uikit::TltEdit*>(link->EditControl());
  edit->SelectAll();
  Type(edit, u"32.13.2024");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"07.03.2024");
  EXPECT_TRUE(cellWrites.empty());
}

// The limits are inclusive: 10 is written, while 11 and -1 leave the cell at "5". "9,5" shows that
// a fraction inside the range passes.
TEST_F(DateEditors, NumbersOutsideMinMaxAreRefused) {
  Locale("de_DE.UTF-8");
  tree->OnExEditorPrepare = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor, int32_t, bool) {
    auto* e = dynamic_cast<uikit::TRzNumericEdit*>(editor);
    e->SetMin(0);
    e->SetMax(10);
    e->SetCheckRange(true);
  };
  struct Case {
    const char16_t* typed;
    const char16_t* cell;
  };
  // Each pass loads "5" anew, so a refused number is seen as "5" and nothing carries over from the
  // pass before.
  for (Case c : {Case{u"11", u"5"}, Case{u"-1", u"5"}, Case{u"9,5", u"9,5"}, Case{u"10", u"10"}}) {
    auto* link = Open<TLTRzNumericEditLink>(K::Rz_NumericEdit, u"5");
    link->Editor()->SelectAll();
    Type(link->Editor(), c.typed);
    // Leaving the editor does not take the focus back, whatever the value.
    link->Editor()->Perform(CM_EXIT, 0, 0);
    ASSERT_TRUE(tree->EndEditNode());
    // The message narrows the first two characters, so each typed string needs at least two; "9,5"
    // is reported as "9,".
    EXPECT_EQ(texts[a], c.cell) << "typed " << std::string(c.typed, c.typed + 2);
  }
}

TEST_F(DateEditors, TheNumericEditDropsEscapeAndFiltersItsCharacters) {
  Locale("en_US.UTF-8");
  auto* link = Open<TLTRzNumericEditLink>(K::Rz_NumericEdit, u"");
  auto* e = link->Editor();
  e->SelectAll();
  std::u16string seen;
  // Records what gets as far as the key press event, which tells a character dropped before it
  // (Escape) from one filtered out afterwards (Tab).
  e->OnKeyPress = [&](TObject*, char16_t& k) { seen += k; };
  // The literal is split because a hex escape takes all hex digits that follow: "\x1b1a" would be
  // read as one character. Of the input, 1, the first point, 5 and 2 remain, giving "1.52".
  Type(e, u"\x1b" u"1a.5\t.2");
  EXPECT_EQ(e->Text(), "1.52") << "letters, a second separator, Tab and Escape stay out";
  EXPECT_NE(seen.find(u'\t'), std::u16string::npos) << "Tab reaches the control's own handling";
  EXPECT_EQ(seen.find(u'\x1b'), std::u16string::npos) << "Escape never does";
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"1.52");
  // The control releases itself by message.
  EXPECT_NE(link->EditControl(), nullptr);
  // The edit has ended but its control lives until the queue runs. Neither e nor link is used
  // after this line; the loop searches the tree's children instead.
  Application()->ProcessMessages();
  for (int i = 0; i < tree->ControlCount(); ++i) EXPECT_EQ(dynamic_cast<TLTRzNumericEdit*>(tree->Controls(i)), nullptr);
}

TEST_F(DateEditors, ThePickerSendsItsArrowsToTheTreeAndTakesDigits) {
  Locale("de_DE.UTF-8");
  auto* link = Open<TLTRzDateTimePickerLink>(K::Rz_DateTimePicker, u"07.03.2024");
  auto* p = link->Editor();
  EXPECT_EQ(p->Text(), "07.03.2024");
  for (uint16_t k : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT}) {
    treeKeys.clear();
    Key(p, k);
    EXPECT_EQ(treeKeys.size(), 1u) << k;
    // An arrow that reaches the tree may end the edit. The cell is then opened again with the same
    // date, and both pointers are renewed, as the old ones belong to the finished edit.
    if (!tree->IsEditing()) link = Open<TLTRzDateTimePickerLink>(K::Rz_DateTimePicker, u"07.03.2024"), p = link->Editor();
  }
  EXPECT_EQ(p->Text(), "07.03.2024") << "no arrow spun a field";
  EXPECT_FALSE(p->UserChanged());
  treeKeys.clear();
  Key(p, VK_HOME);  // Home without Shift or Ctrl is the picker's: the first field
  EXPECT_TRUE(treeKeys.empty());
  // No key is sent between the two numbers: the second digit completes the day and moves on to the
  // month. The year is left at 2024.
  Type(p, u"31");  // day
  Type(p, u"12");  // month
  EXPECT_EQ(p->Text(), "31.12.2024");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"31.12.2024");
}

TEST_F(DateEditors, APickedTimeIsWrittenInTheLongTimeFormat) {
  Locale("en_US.UTF-8");
  TimeKinds(*tree, true);
  auto* link = Open<TLTRzDateTimePickerLink>(K::Rz_DateTimePicker, u"");
  auto* p = link->Editor();
  Key(p, VK_HOME);
  // Four digits fill two fields, 09 and 45. The seconds and the AM mark are not typed and come
  // from the value the picker started with.
  Type(p, u"0945");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"09:45:00 AM");
}

TEST_F(DateEditors, AClickOnTheRight22PixelsOpensTheCalendarUnlessRefused) {
  Locale("en_US.UTF-8");
  for (bool refuse : {false, true}) {
    auto* link = Open<TLTRzDateTimeEditLink>(K::Rz_DateTimeEdit, u"03/07/2024");
    // The handler refers to the loop's variable, so it is removed at the end of each pass before
    // that variable goes.
    tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& allowed) {
      allowed = !refuse;
    };
    auto* e = link->Editor();
    // Entering the edit looks at the tree's last mouse position and at whether the keyboard was
    // used, so both are set before CM_ENTER. Ten pixels from the right edge lies within the 22.
    MouseAt(e, e->Width() - 10, e->Height() / 2);
    link->SetKeyboardInUse(false);
    e->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(e->DroppedDown(), !refuse);
    if (!refuse) {
      // The calendar shows the cell's date; the next day is picked.
      ASSERT_NE(e->Calendar(), nullptr);
      EXPECT_EQ(e->Calendar()->Date(), platform::EncodeDate(2024, 3, 7));
      // Right moves from 7 to 8 March and Return picks that day and closes the calendar; the cell
      // is checked after the edit has ended.
      e->Calendar()->Perform(WM_KEYDOWN, VK_RIGHT, 0);
      e->Calendar()->Perform(WM_KEYDOWN, VK_RETURN, 0);
      EXPECT_FALSE(e->DroppedDown());
      ASSERT_TRUE(tree->EndEditNode());
      EXPECT_EQ(texts[a], u"03/08/2024");
    } else {
      ASSERT_TRUE(tree->EndEditNode());
      EXPECT_EQ(texts[a], u"03/07/2024");
    }
    tree->OnExEditorBtnClick = nullptr;
  }
}

TEST_F(DateEditors, AGoingTreeKeepsOnlyValuesTheUserChanged) {
  Locale("de_DE.UTF-8");
  // An untouched picker over an empty cell writes nothing.
  Start({K::Rz_DateTimePicker}, u"");
  // The tree is destroyed with the editor still open; there is no EndEditNode that could have
  // written the value.
  tree.reset();
  EXPECT_TRUE(cellWrites.empty());
  // A typed number is kept.
  MakeTree();
  auto* link = Open<TLTRzNumericEditLink>(K::Rz_NumericEdit, u"1,5");
  link->Editor()->SelectAll();
  Type(link->Editor(), u"2,5");
  // The log belongs to the fixture, so the write made during the tree's destruction can still be
  // read afterwards.
  tree.reset();
  EXPECT_EQ(cellWrites, std::vector<std::u16string>{u"2,5"});
}

}  // namespace
}  // namespace treetest
