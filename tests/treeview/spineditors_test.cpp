#include "treeview/spineditors.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "platform/localeformats.h"
#include "platform/text.h"

namespace treetest {
namespace {

using K = TltEditorType;

platform::TFormatSettings Formats(const char* name) {
  bool found = false;
  auto fs = platform::LocaleFormatSettings(name, &found);
  if (!found) ADD_FAILURE() << name << " is not installed";
  return fs;
}

class SpinEditorsTest : public EditorFixture {
 protected:
  // Each spin control gets the formats (and a start value) while it is prepared.
  void PrepareWith(const platform::TFormatSettings& fs, double startValue = 0) {
    tree->OnExEditorPrepare = [fs, startValue](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor,
                                               int32_t, bool) {
      if (auto* n = dynamic_cast<uikit::TRzSpinEdit*>(editor)) {
        n->SetFormats(fs);
        n->SetValue(startValue);
      }
      if (auto* t = dynamic_cast<uikit::TRzTimeSpinEdit*>(editor)) t->SetFormats(fs);
    };
  }
  TLTRzSpinEditLink* StartNumber(const std::u16string& cell) {
    texts[a] = cell;
    return dynamic_cast<TLTRzSpinEditLink*>(Start({K::Rz_SpinEdit}));
  }
  TLTRzTimeSpinEditLink* StartTime(const std::u16string& cell) {
    texts[a] = cell;
    return dynamic_cast<TLTRzTimeSpinEditLink*>(Start({K::Rz_TimeSpinEdit}));
  }
  void Type(TWinControl* c, const std::u16string& s) {
    for (char16_t ch : s) c->Perform(WM_CHAR, ch, 0);
  }
};

TEST_F(SpinEditorsTest, KindsAreRegisteredWithTheirSettings) {
  for (K k : {K::Rz_SpinEdit, K::Rz_TimeSpinEdit}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->EditorType(), k);
    auto* spin = dynamic_cast<uikit::TRzCustomSpinEdit*>(link->EditControl());
    ASSERT_NE(spin, nullptr);
    EXPECT_TRUE(spin->AllowKeyEdit());
    EXPECT_FALSE(spin->AllowArrowKeyEdit());
    EXPECT_FALSE(spin->BeepOnReturn());
    EXPECT_FALSE(spin->ReadOnly());
    EXPECT_FALSE(spin->ParentFont());
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

// Loading: an empty cell keeps the control's own value, a text that is not a
// number gives 0, numbers read in the control's locale.
TEST_F(SpinEditorsTest, NumberLoadsByTheCellTextInTheLocale) {
  struct Case {
    const char* locale;
    std::u16string cell;
    double value;
  };
  const Case cases[] = {
      {"en_US.UTF-8", u"", 7},     {"en_US.UTF-8", u"abc", 0},  {"en_US.UTF-8", u"12", 12},
      {"en_US.UTF-8", u"1.5", 1.5}, {"en_US.UTF-8", u"1,5", 0}, {"de_DE.UTF-8", u"1,5", 1.5},
      {"de_DE.UTF-8", u"1.5", 0},  {"de_DE.UTF-8", u"", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " '" + platform::Utf16ToUtf8(c.cell) + "'");
    PrepareWith(Formats(c.locale), 7);
    TLTRzSpinEditLink* link = StartNumber(c.cell);
    ASSERT_NE(link, nullptr);
    EXPECT_DOUBLE_EQ(link->Control()->Value(), c.value);
    EXPECT_EQ(link->Control()->Text(), platform::FloatToStr(c.value, Formats(c.locale)));
    EXPECT_EQ(link->Control()->SelLength(), static_cast<int32_t>(link->Control()->Text().size())) << "selected";
    ASSERT_TRUE(tree->EndEditNode());
    EXPECT_TRUE(cellWrites.empty()) << "finished unchanged: the cell keeps its text";
    EXPECT_EQ(texts[a], c.cell);
  }
}

TEST_F(SpinEditorsTest, NumberCommitsWhatTheUserTypedOrSpun) {
  PrepareWith(Formats("de_DE.UTF-8"));
  TLTRzSpinEditLink* link = StartNumber(u"2");
  ASSERT_NE(link, nullptr);
  Type(link->Control(), u"3,25");  // replaces the selected text
  EXPECT_DOUBLE_EQ(link->Control()->Value(), 3.25);
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"3,25");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"3,25"});

  link = StartNumber(u"4");
  ASSERT_NE(link, nullptr);
  CountEvents();
  link->Control()->ButtonClick(uikit::TSpinButton::sbUp);
  EXPECT_GT(changed, 0) << "the spin reports a change";
  EXPECT_TRUE(link->TextLoaded());
  (void)tree->Text(a, 0);  // a reload keeps the spun value
  EXPECT_EQ(link->Control()->Text(), "5");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"5");

  link = StartNumber(u"5");
  ASSERT_NE(link, nullptr);
  Type(link->Control(), u"-");  // not a number: nothing is written
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"5");
}

TEST_F(SpinEditorsTest, KeysGoToTheTreeByTheTextTableAndNeverSpin) {
  PrepareWith(Formats("en_US.UTF-8"));
  texts[a] = u"123";
  Start({K::Rz_SpinEdit, K::Rz_SpinEdit});
  ASSERT_EQ(tree->EditLinks().size(), 2u);
  auto* second = static_cast<TLTRzSpinEditLink*>(tree->EditLinks()[1]);
  TLTRzSpinEdit* c = second->Control();
  int32_t before = tree->CurrentEditorIndex();
  c->SetSelStart(2);
  c->Perform(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(c->SelStart(), 1) << "the caret moves inside the text";
  EXPECT_EQ(tree->CurrentEditorIndex(), before);
  c->Perform(WM_KEYDOWN, VK_UP, 0);
  c->Perform(WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_DOUBLE_EQ(c->Value(), 123) << "Up and Down are tree keys";
  c->SetSelStart(0);
  c->Perform(WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(tree->CurrentEditorIndex(), 0) << "Left at 0 moves to the preceding editor";
  EXPECT_TRUE(second->KeyboardInUse());
  // Tab and Escape never reach the text.
  c->SelectAll();
  Type(c, u"\t\x1b");
  EXPECT_EQ(c->Text(), "123");
  ASSERT_TRUE(tree->CancelEditNode());
}

TEST_F(SpinEditorsTest, ACancelledKeyStopsTypingUntilTheNextKeyDown) {
  PrepareWith(Formats("en_US.UTF-8"));
  TLTRzSpinEditLink* link = StartNumber(u"1");
  ASSERT_NE(link, nullptr);
  bool cancel = true;
  tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                                TShiftState, bool& cancelKey) { cancelKey = cancel; };
  TLTRzSpinEdit* c = link->Control();
  c->Perform(WM_KEYDOWN, '9', 0);
  EXPECT_FALSE(c->AllowKeyEdit());
  Type(c, u"9");
  EXPECT_EQ(c->Text(), "1");
  cancel = false;
  c->Perform(WM_KEYDOWN, '9', 0);
  Type(c, u"9");
  EXPECT_EQ(c->Text(), "9");
  ASSERT_TRUE(tree->CancelEditNode());
}

TEST_F(SpinEditorsTest, LeavingRunsOnlyTheTimeEditorsOwnExit) {
  for (K k : {K::Rz_SpinEdit, K::Rz_TimeSpinEdit}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    int exits = 0;
    link->EditControl()->OnExit = [&](TObject*) { ++exits; };
    link->EditControl()->Perform(CM_EXIT, 0, 0);
    EXPECT_EQ(exits, k == K::Rz_TimeSpinEdit ? 1 : 0);
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(SpinEditorsTest, MouseEntryOnTheButtonsAsksTheButtonClickEvent) {
  for (K k : {K::Rz_SpinEdit, K::Rz_TimeSpinEdit}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    clicks = 0;
    CountEvents();
    int asked = 0;
    tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool& ok) {
      EXPECT_TRUE(ok);
      ++asked;
    };
    MouseOver(link->EditControl(), 40);  // outside the right 22 pixels
    link->SetKeyboardInUse(false);
    link->EditControl()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(asked, 0);
    MouseOver(link->EditControl(), 10);
    link->SetKeyboardInUse(false);
    link->EditControl()->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(clicks, k == K::Rz_TimeSpinEdit ? 1 : 0) << "the number editor swallows its click";
    tree->OnExEditorBtnClick = nullptr;
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(SpinEditorsTest, TimeKeepsItsLoadedValueWhenItTakesTheFocus) {
  PrepareWith(Formats("en_US.UTF-8"));
  TLTRzTimeSpinEditLink* link = StartTime(u"10:30");
  ASSERT_NE(link, nullptr);
  TLTRzTimeSpinEdit* c = link->Control();
  EXPECT_DOUBLE_EQ(c->Value(), platform::EncodeTime(10, 30, 0, 0));
  tree->SetFocus();
  link->FocusEditor();
  c->Perform(CM_ENTER, 0, 0);
  c->Perform(CM_EXIT, 0, 0);
  c->Perform(CM_ENTER, 0, 0);
  EXPECT_EQ(c->Text(), "10:30");
  EXPECT_DOUBLE_EQ(c->Value(), platform::EncodeTime(10, 30, 0, 0));
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(cellWrites.empty()) << "nothing changed, nothing written";
  EXPECT_EQ(texts[a], u"10:30");
}

TEST_F(SpinEditorsTest, TimeCommitsASpunValueInTheLongTimeFormat) {
  auto fs = Formats("de_DE.UTF-8");
  PrepareWith(fs);
  setup = [](TltEditorPaintSetup& s) {
    s.UseSystemTimeFormat = false;
    s.SetTimeKind(1);  // 24 hours
    s.SetShowSeconds(false);
  };
  TLTRzTimeSpinEditLink* link = StartTime(u"23:59");
  ASSERT_NE(link, nullptr);
  TLTRzTimeSpinEdit* c = link->Control();
  EXPECT_EQ(c->TimeDisplay(), uikit::TTimeDisplay::td24Hour);
  EXPECT_FALSE(c->ShowSeconds());
  c->SetSelStart(4);  // in the minutes
  c->ButtonClick(uikit::TSpinButton::sbUp);
  EXPECT_EQ(c->Text(), "00:00") << "round midnight";
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], platform::Utf8ToUtf16(platform::TimeToStr(0, fs)));
  EXPECT_EQ(newTexts.size(), 1u);
}

TEST_F(SpinEditorsTest, TimeDisplayFollowsTheSetUpUnlessTheSystemFormatIsUsed) {
  struct Case {
    bool system;
    uint8_t kind;
    uikit::TTimeDisplay display;
  };
  for (Case c : {Case{false, 2, uikit::TTimeDisplay::td12Hour}, Case{false, 1, uikit::TTimeDisplay::td24Hour},
                 Case{false, 0, uikit::TTimeDisplay::td24Hour}}) {
    setup = [c](TltEditorPaintSetup& s) {
      s.UseSystemTimeFormat = c.system;
      s.SetTimeKind(c.kind);
      s.SetShowSeconds(true);
    };
    TLTRzTimeSpinEditLink* link = StartTime(u"");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Control()->TimeDisplay(), c.display) << int(c.kind);
    EXPECT_TRUE(link->Control()->ShowSeconds());
    ASSERT_TRUE(tree->CancelEditNode());
  }
  // The system format leaves the control's own display.
  setup = [](TltEditorPaintSetup& s) { s.UseSystemTimeFormat = true; s.SetTimeKind(2); };
  TLTRzTimeSpinEditLink* link = StartTime(u"");
  ASSERT_NE(link, nullptr);
  uikit::TRzTimeSpinEdit plain(nullptr);
  EXPECT_EQ(link->Control()->TimeDisplay(), plain.TimeDisplay());
  ASSERT_TRUE(tree->CancelEditNode());
}

TEST_F(SpinEditorsTest, DestroyingAModifiedWindowAcceptsTheTextWhenAsked) {
  for (bool accept : {false, true}) {
    PrepareWith(Formats("en_US.UTF-8"));
    auto& o = tree->TreeOptions();
    o.SetStringOptions(accept ? (o.StringOptions() | toAutoAcceptEditChange)
                              : (o.StringOptions() & ~toAutoAcceptEditChange));
    TLTRzSpinEditLink* link = StartNumber(u"1");
    ASSERT_NE(link, nullptr);
    Type(link->Control(), u"42");
    link->Control()->DestroyHandle();
    EXPECT_EQ(texts[a], accept ? u"42" : u"1");
    EXPECT_TRUE(newTexts.empty()) << "no new-text event";
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(SpinEditorsTest, RefusedPaintingEmptiesTheNumberText) {
  TLTRzSpinEditLink* link = StartNumber(u"8");
  ASSERT_NE(link, nullptr);
  tree->OnExEditorPaintText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, TFont&,
                                 bool& allowed) { allowed = false; };
  TFont f;
  EXPECT_FALSE(link->PaintText(f));
  EXPECT_EQ(link->Control()->Text(), "");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"8") << "an emptied picture is not a change";
}

TEST_F(SpinEditorsTest, AReleasedControlLeavesItsLinkWithoutIt) {
  for (K k : {K::Rz_SpinEdit, K::Rz_TimeSpinEdit, K::Rz_Button, K::Rz_MenuButton}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    link->EditControl()->Perform(CM_RELEASE, 0, 0);
    EXPECT_EQ(link->EditControl(), nullptr) << int(k);
    EXPECT_TRUE(tree->EndEditNode()) << "finishing without a control writes nothing";
    EXPECT_TRUE(cellWrites.empty());
  }
}

}  // namespace
}  // namespace treetest
