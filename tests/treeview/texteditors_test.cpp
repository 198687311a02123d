// The text cell editors in a real tree: loading, typing, the key tables,
// characters that never reach the text, cancelled keys, commits, the
// click-on-entry rules and the text kept when the tree goes.
#include "treeview/texteditors.h"

#include "editor_fixture.h"
#include "treeview/dateeditors.h"

namespace treetest {
namespace {

using TextEditors = EditEditorTest;

// Gives null when the control is not a TltEdit or the link has none, so a test running over
// several kinds should check the result before using it.
uikit::TltEdit* EditOf(TEditLink* link) { return dynamic_cast<uikit::TltEdit*>(link->EditControl()); }

TEST_F(TextEditors, EveryKindMakesItsOwnLinkAndControl) {
  const K kinds[] = {K::Rz_Edit,         K::Rz_MaskEdit,       K::Rz_ButtonEdit, K::Tms_EditButton,
                     K::Rz_DateTimeEdit, K::Rz_DateTimePicker, K::Rz_NumericEdit};
  for (K k : kinds) {
    TEditLink* link = Start({k}, u"x");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->EditorType(), k);
    ASSERT_NE(link->EditControl(), nullptr);
    // The control must be a child of the tree and visible as soon as the edit starts, without a
    // further call to show it.
    EXPECT_EQ(link->EditControl()->Parent(), tree.get());
    EXPECT_TRUE(link->EditControl()->Visible());
    // Ends the edit before the next kind starts, so each round examines a link made for its own
    // kind.
    ASSERT_TRUE(tree->CancelEditNode());
  }
  // The default editor of a cell is the edit.
  tree->OnGetExEditor = nullptr;
  // With both events gone nothing names an editor for the cell, and EditNode has to fall back on
  // its own choice.
  tree->OnGetExEditorCount = nullptr;
  EXPECT_TRUE(tree->EditNode(a, 0));
  EXPECT_NE(dynamic_cast<TLTRzEditLink*>(tree->EditLinks()[0]), nullptr);
}

TEST_F(TextEditors, TypedTextIsCommittedWhenTheTreeEndsTheEdit) {
  for (K k : {K::Rz_Edit, K::Rz_MaskEdit, K::Rz_ButtonEdit, K::Tms_EditButton}) {
    SCOPED_TRACE(static_cast<int>(k));
    // The list is shared by all rounds. Emptied here, it must hold exactly one entry after each
    // commit.
    newTexts.clear();
    TEditLink* link = Start({k}, u"Zone 1");
    ASSERT_NE(link, nullptr);
    uikit::TltEdit* edit = EditOf(link);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "Zone 1");
    // All 6 characters being selected is what makes the typing below replace the text; otherwise
    // "Hall" would be added to "Zone 1".
    EXPECT_EQ(edit->SelLength(), 6) << "loaded with all of it selected";
    Type(edit, u"Hall");
    EXPECT_EQ(edit->Text(), "Hall");
    Key(edit, VK_RETURN);  // a tree key: the tree ends the edit
    EXPECT_FALSE(tree->IsEditing());
    EXPECT_EQ(texts[a], u"Hall");
    EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Hall"});
  }
}

TEST_F(TextEditors, EscapeCancelsAndAnUnchangedTextWritesNothing) {
  TEditLink* link = Start({K::Rz_Edit}, u"Zone 1");
  Type(link->EditControl(), u"Hall");
  Key(link->EditControl(), VK_ESCAPE);
  EXPECT_FALSE(tree->IsEditing());
  EXPECT_EQ(texts[a], u"Zone 1");
  link = Start({K::Rz_Edit}, u"Zone 1");
  // Ending succeeds even though there is nothing to store: a text equal to the cell's is not
  // written and raises no new-text event.
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(cellWrites.empty());
  EXPECT_TRUE(newTexts.empty());
}

// Keys classed by the text-edit rule: a control key moves the caret, a tree
// key reaches the tree's key handling instead.
TEST_F(TextEditors, KeysGoToTheTreeOrTheTextByTheTable) {
  // One key press with the caret or selection placed in "1234". The flag tree says whether the
  // press must arrive at the tree's key handling.
  struct Case {
    uint16_t key;
    TShiftState shift;
    int32_t selStart, selLength;
    bool tree;
  };
  // Left leaves the text only from position 0 with nothing selected. Right leaves when the
  // selection ends at the last position: 0+4 and 4+0 go to the tree, 0+2 and 1+0 stay. Home, End
  // and Space stay in the text until Shift or Ctrl is held. Up, Next, Tab and Escape go to the
  // tree wherever the caret is.
  const Case cases[] = {
      {VK_LEFT, 0, 0, 0, true},   {VK_LEFT, 0, 0, 2, false},  {VK_LEFT, 0, 2, 0, false},
      {VK_RIGHT, 0, 0, 4, true},  {VK_RIGHT, 0, 4, 0, true},  {VK_RIGHT, 0, 1, 0, false},
      {VK_RIGHT, 0, 0, 2, false}, {VK_HOME, 0, 2, 0, false},  {VK_HOME, ssShift, 2, 0, true},
      {VK_END, 0, 2, 0, false},   {VK_END, ssCtrl, 2, 0, true}, {VK_UP, 0, 2, 0, true},
      {VK_NEXT, 0, 2, 0, true},   {VK_SPACE, 0, 2, 0, false}, {VK_SPACE, ssShift, 2, 0, true},
      {VK_TAB, 0, 2, 0, true},    {VK_ESCAPE, 0, 2, 0, true},
  };
  for (K k : {K::Rz_Edit, K::Rz_MaskEdit, K::Rz_ButtonEdit, K::Tms_EditButton, K::Rz_DateTimeEdit,
              K::Rz_NumericEdit}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(k) << " key " << c.key << " at " << c.selStart
                                      << "+" << c.selLength);
      TEditLink* link = Start({k}, u"1234");
      uikit::TltEdit* edit = EditOf(link);
      ASSERT_NE(edit, nullptr);
      // Set directly, so that the positions in the table refer to the same four characters
      // whatever a kind made of the loaded text.
      edit->SetText("1234");
      edit->SetSelStart(c.selStart);
      edit->SetSelLength(c.selLength);
      // Emptied right before the press, so an entry can only come from the key under test.
      treeKeys.clear();
      Key(edit, c.key, c.shift);
      EXPECT_EQ(!treeKeys.empty(), c.tree);
      // A key kept by the text must move the caret or change the selection. Space is left out
      // because Key sends no character, so nothing is typed and the caret stays.
      if (!c.tree && c.key != VK_SPACE) {
        EXPECT_TRUE(edit->SelStart() != c.selStart || edit->SelLength() != c.selLength);
      }
      // Some tree keys, Escape among them, have ended the edit already, so it is cancelled only if
      // it is still running.
      if (tree->IsEditing()) {
        ASSERT_TRUE(tree->CancelEditNode());
      }
    }
  }
}

TEST_F(TextEditors, LeftAtTheStartMovesToThePrecedingEditorOfTheCell) {
  Start({K::Rz_Edit, K::Rz_Edit}, u"ab");
  auto* second = EditOf(tree->EditLinks()[1]);
  // Left goes to the tree only from position 0 with nothing selected; with a selection it would
  // stay in the second edit.
  second->SetSelStart(0);
  Key(second, VK_LEFT);
  // The tree answers the key by moving from editor 1 to editor 0 of the same cell, and the edit
  // goes on instead of ending.
  EXPECT_EQ(tree->CurrentEditorIndex(), 0);
  EXPECT_TRUE(tree->IsEditing());
}

TEST_F(TextEditors, TabAndEscapeCharactersNeverReachTheText) {
  for (K k : {K::Rz_Edit, K::Rz_MaskEdit, K::Rz_DateTimeEdit, K::Rz_NumericEdit}) {
    TEditLink* link = Start({k}, u"12");
    uikit::TltEdit* edit = EditOf(link);
    // Puts the caret behind "12", so the 3 typed later gives "123" and not a replacement of the
    // loaded text.
    edit->SetSelStart(2);
    std::vector<char16_t> pressed;
    tree->OnExEditorKeyPress = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, char16_t& ch,
                                   bool&) { pressed.push_back(ch); };
    // Sends the two as characters, not as key presses. They must be dropped before the key-press
    // event, so neither the text nor the list of pressed characters changes.
    Type(edit, u"\t\x1b");
    EXPECT_EQ(edit->Text(), "12") << static_cast<int>(k);
    EXPECT_TRUE(pressed.empty());
    // An ordinary character afterwards shows that only the two characters were dropped and the
    // edit still accepts input.
    Type(edit, u"3");
    EXPECT_EQ(edit->Text(), "123");
    EXPECT_EQ(pressed.size(), k == K::Rz_Edit ? 1u : 0u) << "only the edit reports typed characters";
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(TextEditors, ACancelledKeyGoesNowhereAndLocksTheText) {
  for (K k : {K::Rz_Edit, K::Tms_EditButton}) {
    TEditLink* link = Start({k}, u"abc");
    uikit::TltEdit* edit = EditOf(link);
    // Position 1 leaves room to the left, so a Left key that got through to the edit would show as
    // a move to 0.
    edit->SetSelStart(1);
    bool cancel = true;
    // Reads the local cancel by reference, so the test can switch from refusing keys to accepting
    // them without a new handler.
    tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                                  TShiftState, bool& cancelKey) { cancelKey = cancel; };
    treeKeys.clear();
    Key(edit, VK_LEFT);
    EXPECT_EQ(edit->SelStart(), 1) << "not handled by the edit";
    EXPECT_TRUE(treeKeys.empty()) << "nor by the tree";
    Key(edit, 'X');
    // The character arrives separately from the cancelled key press, so the refusal has to be
    // remembered until then.
    Type(edit, u"X");
    EXPECT_EQ(edit->Text(), "abc") << "typing is locked";
    // In this kind the lock can be seen from outside, as the control's read-only state.
    if (k == K::Tms_EditButton) {
      EXPECT_TRUE(edit->ReadOnly());
    }
    cancel = false;
    Key(edit, 'X');
    Type(edit, u"X");
    // The X lands between a and b, which also shows that the caret never left position 1.
    EXPECT_EQ(edit->Text(), "aXbc") << "a later key that is not cancelled unlocks";
    ASSERT_TRUE(tree->CancelEditNode());
    // The handler refers to this round's cancel, so it is removed before that variable goes out of
    // scope.
    tree->OnExEditorKeyDown = nullptr;
  }
}

TEST_F(TextEditors, OnlyTheEditAndTheButtonEditsReportTypedChanges) {
  struct Case {
    K kind;
    bool reports;
  };
  for (Case c : {Case{K::Rz_Edit, true}, Case{K::Rz_MaskEdit, false}, Case{K::Rz_ButtonEdit, true},
                 Case{K::Tms_EditButton, true}, Case{K::Rz_DateTimeEdit, false}}) {
    TEditLink* link = Start({c.kind}, u"a");
    int changed = 0;
    // Set after Start, so changes made while the text is loaded are not counted.
    tree->OnExEditorChanged = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++changed; };
    Type(link->EditControl(), u"b");
    // Tests only whether the event fired, so the number of events per typed character is left
    // open.
    EXPECT_EQ(changed > 0, c.reports) << static_cast<int>(c.kind);
    tree->OnExEditorChanged = nullptr;
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(TextEditors, ButtonPartOnEntryFiresTheButtonClickTextPartDoesNot) {
  for (K k : {K::Rz_ButtonEdit, K::Tms_EditButton}) {
    for (bool onButton : {true, false}) {
      TEditLink* link = Start({k}, u"a");
      TWinControl* c = link->EditControl();
      int btnClicks = 0, ownClicks = 0;
      tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool&) {
        ++btnClicks;
      };
      // This kind also has a click event of its own, which must fire besides the tree's. For the
      // other kind the cast gives null and ownClicks is not checked.
      if (auto* b = dynamic_cast<uikit::TRzButtonEdit*>(c)) b->OnButtonClick = [&](TObject*) { ++ownClicks; };
      // 5 pixels from the right edge lies on the button, 10 from the left lies in the text.
      MouseAt(c, onButton ? c->Width() - 5 : 10, c->Height() / 2);
      // Entry counts as a mouse click only while the keyboard is not in use, so the flag is
      // cleared before the control is entered.
      link->SetKeyboardInUse(false);
      // Sends the enter notification by hand. No mouse button message is involved: the click is
      // worked out from the mouse position.
      c->Perform(CM_ENTER, 0, 0);
      EXPECT_EQ(btnClicks, onButton ? 1 : 0);
      if (k == K::Rz_ButtonEdit) {
        EXPECT_EQ(ownClicks, onButton ? 1 : 0);
      }
      tree->OnExEditorBtnClick = nullptr;
      ASSERT_TRUE(tree->CancelEditNode());
    }
  }
}

TEST_F(TextEditors, MouseEntryClicksTheEditOnlyWithoutKeyboardUse) {
  for (bool keyboard : {false, true}) {
    TEditLink* link = Start({K::Rz_Edit}, u"a");
    int clicks = 0;
    tree->OnExEditorClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t) { ++clicks; };
    TWinControl* c = link->EditControl();
    MouseAt(c, 10, c->Height() / 2);
    // The mouse is over the edit in both rounds, so this flag alone decides whether entering
    // counts as a click.
    link->SetKeyboardInUse(keyboard);
    c->Perform(CM_ENTER, 0, 0);
    EXPECT_EQ(clicks, keyboard ? 0 : 1);
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

// A link outside the tree's list: only the edit and the numeric edit let
// their control go when the edit ends, by CM_RELEASE from the message loop.
TEST_F(TextEditors, TheEditAndTheNumericEditReleaseTheirControlsAfterTheEdit) {
  auto& factory = EditLinkClass(K::Rz_Edit);
  ASSERT_TRUE(factory);
  for (K k : {K::Rz_Edit, K::Rz_NumericEdit, K::Rz_MaskEdit, K::Rz_DateTimeEdit, K::Rz_DateTimePicker}) {
    // The factory returns a link owned by the test, so its control can still be examined after
    // FinishEditing.
    std::unique_ptr<TEditLink> link = EditLinkClass(k)(tree.get(), false, 0, nullptr);
    ASSERT_TRUE(link->PrepareEditing(tree.get(), a, 0));
    ASSERT_TRUE(link->FinishEditing());
    bool releases = k == K::Rz_Edit || k == K::Rz_NumericEdit;
    EXPECT_NE(link->EditControl(), nullptr) << "not at once";
    // The release is a posted message, so the control outlives FinishEditing and goes only when
    // messages are processed. A control whose own handler ends the edit is thus not destroyed
    // while that handler runs.
    Application()->ProcessMessages();
    EXPECT_EQ(link->EditControl() == nullptr, releases) << static_cast<int>(k);
  }
}

TEST_F(TextEditors, AGoingTreeKeepsTheTextOfAModifiedEditWhenItAcceptsEditChanges) {
  struct Case {
    K kind;
    bool accept;
    bool modify;
    bool written;
  };
  // The text is written only if the option is on and the edit was modified. The last two cases
  // take away one condition each.
  for (Case c : {Case{K::Rz_Edit, true, true, true}, Case{K::Rz_MaskEdit, true, true, true},
                 Case{K::Tms_EditButton, true, true, true}, Case{K::Rz_Edit, false, true, false},
                 Case{K::Rz_Edit, true, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Each round destroys its tree, so the next needs a new one, with the option set before the
    // edit starts.
    MakeTree();
    auto& o = static_cast<TStringTreeOptions&>(tree->TreeOptions());
    TLTStringOptions s = o.StringOptions();
    o.SetStringOptions(c.accept ? (s | toAutoAcceptEditChange) : (s & ~toAutoAcceptEditChange));
    TEditLink* link = Start({c.kind}, u"Zone");
    if (c.modify) {
      // With the caret at the end, "Zone" becomes "Zones" and the backspace makes it "Zone" again.
      EditOf(link)->SetSelStart(4);
      Type(link->EditControl(), u"s");
      // Typed back: the edit is modified, its text equals the cell's.
      Type(link->EditControl(), u"\b");
    }
    // Discards earlier writes, so the count covers only what the tree's destruction writes.
    cellWrites.clear();
    tree.reset();
    // The modified state decides here, not a comparison of texts: "Zone" is written although the
    // cell already holds it, unlike in an ordinary EndEditNode.
    EXPECT_EQ(cellWrites.size(), c.written ? 1u : 0u);
    if (c.written) {
      EXPECT_EQ(cellWrites[0], u"Zone");
    }
  }
}

}  // namespace
}  // namespace treetest

namespace treetest {
namespace {

TEST_F(TextEditors, PaintingFramesAndTheTextMarginReachTheControl) {
  // Set before any edit starts, so every link below is created under this margin.
  tree->SetTextMargin_ExEditor(5);
  struct Case {
    K kind;
    bool framed;
  };
  for (Case c : {Case{K::Rz_Edit, true}, Case{K::Rz_MaskEdit, true}, Case{K::Rz_ButtonEdit, true},
                 Case{K::Tms_EditButton, false}, Case{K::Rz_DateTimeEdit, true}, Case{K::Rz_NumericEdit, true},
                 Case{K::Rz_DateTimePicker, true}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TEditLink* link = Start({c.kind}, u"1");
    TWinControl* control = link->EditControl();
    TBitmap bmp;
    bmp.SetSize(10, 10);
    // The bitmap only lends a canvas. Painting takes the cell colour from its brush and gives it
    // to the control.
    bmp.Canvas().Brush().SetColor(0x123456);
    link->Painting(bmp.Canvas());
    EXPECT_EQ(control->Color(), 0x123456) << "the cell colour";
    bool allowed = false;
    // Decides through the local allowed whether the text may be shown. The parameter a hides the
    // fixture's node of that name.
    tree->OnExEditorPaintText = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, TFont&, bool& a) {
      a = allowed;
    };
    TFont font;
    font.SetColor(clBlack);
    // On a refusal the text gets the colour that Painting gave the control, so it vanishes into
    // the background. Painting therefore has to run before PaintText.
    EXPECT_FALSE(link->PaintText(font));
    EXPECT_EQ(control->Font().Color(), 0x123456) << "a text not allowed is drawn in the control's colour";
    allowed = true;
    font.SetColor(clRed);
    EXPECT_TRUE(link->PaintText(font));
    EXPECT_EQ(control->Font().Color(), clRed);
    tree->OnExEditorPaintText = nullptr;
    link->SetFrameColor(0x00FF00);
    link->SetFrameVisible(true);
    // Stays clNone when the control is of neither type below, which is how a kind without a
    // readable frame colour meets framed = false.
    TColor frame = clNone;
    if (auto* e = dynamic_cast<uikit::TRzEdit*>(control)) frame = e->FrameColor();
    if (auto* p = dynamic_cast<uikit::TRzDateTimePicker*>(control)) frame = p->FrameColor();
    EXPECT_EQ(frame == 0x00FF00, c.framed);
    if (c.kind == K::Rz_Edit) {
      // The left edge of the text area equals the margin of 5 set at the start.
      EXPECT_EQ(link->TextRect().Left, 5);
    }
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

}  // namespace
}  // namespace treetest
