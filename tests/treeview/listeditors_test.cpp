// The list cell editors in a real tree: loading the cell text, choosing
// from the list through the controls' mouse and key messages, what the cell
// holds after finishing or cancelling, the drop-down on a click on the
// button part, the keys of open and closed lists, and the check list.
#include "treeview/listeditors.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "platform/text.h"

namespace treetest {
namespace {

class ListEditorsTest : public CellEditorTest {
 protected:
  void SetUp() override {
    CellEditorTest::SetUp();
    // The programs fill the items when the editor is prepared.
    tree->OnExEditorPrepare = [this](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject* editor, int32_t, bool) {
      if (auto* rz = dynamic_cast<uikit::TRzComboBox*>(editor)) rz->Items() = items;
      if (auto* list = dynamic_cast<uikit::TLTComboList*>(editor)) list->Items() = items;
      if (auto* box = dynamic_cast<uikit::TLTCustomComboBox*>(editor)) box->Items() = items;
      if (auto* check = dynamic_cast<uikit::TCheckListEdit*>(editor))
        check->SetItems({u"Mon", u"Tue", u"Wed", u"Thu"});
      ++prepared;
    };
  }
  // Clicks the list's item (the list box lies under the control).
  void ClickItem(uikit::TltListBox* list, int32_t index) {
    ASSERT_TRUE(list->Visible());
    Click(list, 5, index * list->ItemHeight() + 2);
  }
  std::vector<std::string> items{"1.0", "1.2", "2.0"};
  int prepared = 0;
};

TEST_F(ListEditorsTest, KindsAreRegisteredWithTheirLinks) {
  for (K k : {K::Rz_ComboBox, K::vc_ComboList, K::vc_ComboBox, K::Tms_CheckListEdit}) {
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->EditorType(), k);
    EXPECT_NE(dynamic_cast<TListEditLink*>(link), nullptr);
    EXPECT_TRUE(link->EditControl()->Visible());
    ASSERT_TRUE(tree->CancelEditNode());
  }
  EXPECT_EQ(prepared, 4);
}

TEST_F(ListEditorsTest, RaizeComboChoosesCommitsAndCancels) {
  texts[a] = u"1.2";
  auto* link = dynamic_cast<TLTRzComboBoxLink*>(Start({K::Rz_ComboBox}));
  ASSERT_NE(link, nullptr);
  TLTRzComboBox* combo = link->Control();
  EXPECT_EQ(combo->Style(), uikit::TComboStyle::csOwnerDrawVariable);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), "1.2");
  EXPECT_FALSE(combo->DroppedDown());
  Record();
  // A click on the control drops its list (a click event: the list is not editable).
  Click(combo, combo->Width() - 5, 5);
  ASSERT_TRUE(combo->DroppedDown());
  ClickItem(combo->List(), 2);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), "2.0");
  EXPECT_TRUE(link->ListClosed());
  EXPECT_EQ(order, (std::vector<std::string>{"click", "click", "changed"}));
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"2.0");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"2.0"});

  link = dynamic_cast<TLTRzComboBoxLink*>(Start({K::Rz_ComboBox}));
  ASSERT_NE(link, nullptr);
  Click(link->Control(), 5, 5);
  ClickItem(link->Control()->List(), 0);
  ASSERT_TRUE(tree->CancelEditNode());
  EXPECT_EQ(texts[a], u"2.0");
  EXPECT_EQ(newTexts.size(), 1u);
}

TEST_F(ListEditorsTest, AnUnchangedComboWritesNothingEvenForATextNotAmongItsItems) {
  for (K k : {K::Rz_ComboBox, K::vc_ComboBox, K::vc_ComboList, K::Tms_CheckListEdit}) {
    for (std::u16string cell : {u"1.0", u"9.9"}) {
      texts[a] = cell;
      TEditLink* link = Start({k});
      ASSERT_NE(link, nullptr);
      ASSERT_TRUE(tree->EndEditNode());
      EXPECT_EQ(texts[a], cell) << static_cast<int>(k);
      EXPECT_TRUE(newTexts.empty()) << static_cast<int>(k);
    }
  }
}

TEST_F(ListEditorsTest, ATextNotAmongTheItemsLeavesTheSelection) {
  texts[a] = u"9.9";
  auto* link = dynamic_cast<TVCComboBoxLink*>(Start({K::vc_ComboBox}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->ItemIndex(), -1);
  ASSERT_TRUE(tree->CancelEditNode());
  // An editable combo box still shows it.
  tree->PaintSetup().EditFrameStyle = 1;
  link = dynamic_cast<TVCComboBoxLink*>(Start({K::vc_ComboBox}));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Control()->Text(), "9.9");
  EXPECT_EQ(link->Control()->ItemIndex(), -1);
  EXPECT_EQ(link->Control()->SelLength(), 3) << "all of it selected";
}

// Focus by a click on the right 22 pixels of the cell where the editor
// appears: the button question, and its answer drops the list at the text
// load that follows.
TEST_F(ListEditorsTest, AClickOnTheButtonPartDropsTheListAtTheNextLoad) {
  struct Case {
    K kind;
    int32_t fromRight;
    bool allow;
    bool asked;
    bool drops;
  };
  for (Case c : {Case{K::Rz_ComboBox, 5, true, true, true}, Case{K::Rz_ComboBox, 5, false, true, false},
                 Case{K::Rz_ComboBox, 40, true, false, false}, Case{K::vc_ComboBox, 5, true, true, true},
                 Case{K::vc_ComboBox, 5, false, true, false}, Case{K::vc_ComboBox, 30, true, false, false},
                 Case{K::vc_ComboList, 5, true, true, true}, Case{K::vc_ComboList, 5, false, true, false},
                 Case{K::vc_ComboList, 40, true, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.fromRight * 2 + c.allow);
    texts[a] = u"1.0";
    Record();
    order.clear();
    allowButton = c.allow;
    // The editor takes the cell's area: the mouse is where the user clicked.
    TRect cell = tree->GetDisplayRect(a, 0, false);
    Kinds({c.kind});
    tree->SetFocusedNode(a);
    tree->SetFocusedColumn(0);
    MoveOverTree({cell.Right - 2 - c.fromRight, cell.Top + cell.Height() / 2});
    ASSERT_TRUE(tree->EditNode(a, 0));
    TEditLink* link = tree->EditLinks()[0];
    ASSERT_TRUE(link->EditorFocused()) << "focused through the form";
    EXPECT_EQ(std::count(order.begin(), order.end(), "button"), c.asked ? 1 : 0);
    Load();
    bool dropped = false;
    if (auto* rz = dynamic_cast<TLTRzComboBoxLink*>(link)) dropped = rz->Control()->DroppedDown();
    if (auto* box = dynamic_cast<TVCComboBoxLink*>(link)) dropped = box->Control()->DroppedDown();
    if (auto* list = dynamic_cast<TVCComboListLink*>(link)) dropped = list->Control()->ListShowing();
    EXPECT_EQ(dropped, c.drops);
    Load();  // a second load drops nothing more
    ASSERT_TRUE(tree->CancelEditNode());
    if (auto* list = dynamic_cast<TVCComboListLink*>(link)) {
      EXPECT_FALSE(list->Control()->ListShowing());
    }
  }
}

// The whole road with the mouse: a click focuses the row, a second click on
// its right end starts the edit (edit timer), the editor appears under the
// mouse, takes the focus and drops its list when the cell is painted.
TEST_F(ListEditorsTest, TwoClicksOnTheRightEndOfTheCellEditWithTheListOpen) {
  texts[a] = u"1.2";
  Kinds({K::Rz_ComboBox});
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toGridExtensions);
  tree->SetEditDelay(10);
  int asked = 0;
  tree->OnExEditorBtnClick = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, bool&) { ++asked; };
  TRect cell = tree->GetDisplayRect(a, 0, false);
  TPoint p(cell.Right - 8, cell.Top + cell.Height() / 2);
  for (int click = 0; click < 2; ++click) {
    MoveOverTree(p);
    tree->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.X, p.Y));
    tree->Perform(WM_LBUTTONUP, 0, MAKELPARAM(p.X, p.Y));
  }
  for (int i = 0; i < 5000 && !tree->IsEditing(); ++i) {
    platform::Sleep(1);
    Application()->ProcessMessages();
  }
  ASSERT_TRUE(tree->IsEditing());
  Load();
  auto* link = dynamic_cast<TLTRzComboBoxLink*>(tree->EditLinks()[0]);
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->EditorFocused());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(link->Control()->DroppedDown());
  EXPECT_EQ(link->Control()->ItemIndex(), 1);
  ClickItem(link->Control()->List(), 0);
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"1.0");
}

TEST_F(ListEditorsTest, FocusFromTheKeyboardOrAfterTheFirstMomentDropsNothing) {
  for (bool keyboard : {true, false}) {
    Record();
    MoveOverTree({10, 5});
    auto* link = dynamic_cast<TLTRzComboBoxLink*>(Start({K::Rz_ComboBox}));
    ASSERT_NE(link, nullptr);
    order.clear();
    TLTRzComboBox* combo = link->Control();
    MoveOverTree(At(combo, combo->Width() - 6, 5));
    link->SetKeyboardInUse(keyboard);
    if (!keyboard) Age(link);
    combo->Perform(CM_ENTER, 0, 0);
    Load();
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(combo->DroppedDown());
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ListEditorsTest, KeysOfAnOpenListStayInTheEditorEscapeClosesIt) {
  auto* link = dynamic_cast<TLTRzComboBoxLink*>(Start({K::Rz_ComboBox, K::Rz_ComboBox}));
  ASSERT_NE(link, nullptr);
  TLTRzComboBox* combo = link->Control();
  int keys = 0;
  tree->OnExEditorKeyDown = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                                TShiftState, bool&) { ++keys; };
  // Space opens an owner-drawn combo's list (and is then dropped).
  tree->SetLastEditorNavigationKey(0);
  Key(combo, VK_SPACE);
  ASSERT_TRUE(combo->DroppedDown());
  for (uint16_t k : {VK_TAB, VK_RETURN, VK_LEFT, VK_RIGHT, VK_PRIOR, VK_HOME}) Key(combo, k);
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_EQ(tree->LastEditorNavigationKey(), 0) << "nothing reached the tree";
  EXPECT_TRUE(link->EditorFocused());
  // Down moves in the list.
  Key(combo, VK_DOWN);
  EXPECT_EQ(combo->ItemIndex(), 0);
  Key(combo, VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_TRUE(tree->IsEditing()) << "Escape kept the editor";
  EXPECT_EQ(keys, 9);
  // Closed: Tab goes to the tree, which moves on to the cell's next editor.
  Key(combo, VK_TAB);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 8);
  EXPECT_TRUE(tree->EditLinks()[1]->EditorFocused());
  // A cancelled key goes nowhere.
  tree->OnExEditorKeyDown = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, uint16_t&,
                               TShiftState, bool& cancel) { cancel = true; };
  tree->SetLastEditorNavigationKey(0);
  Key(combo, VK_TAB);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 0);
}

TEST_F(ListEditorsTest, LeftAndRightLeaveTheEditOnlyAtItsEnds) {
  texts[a] = u"1.0";
  ASSERT_NE(Start({K::vc_ComboList, K::vc_ComboList, K::vc_ComboList}), nullptr);
  auto* link = dynamic_cast<TVCComboListLink*>(tree->EditLinks()[1]);
  ASSERT_NE(link, nullptr);
  TVCComboList* combo = link->Control();
  ASSERT_EQ(combo->SelLength(), 3) << "loaded with all of it selected";
  tree->SetLastEditorNavigationKey(0);
  Key(combo, VK_LEFT);  // collapses the selection at its start
  EXPECT_EQ(tree->LastEditorNavigationKey(), 0);
  EXPECT_EQ(combo->SelStart(), 0);
  Key(combo, VK_LEFT);  // at 0 with nothing selected: the tree, back to the previous editor
  EXPECT_EQ(tree->LastEditorNavigationKey(), 3);
  EXPECT_TRUE(tree->EditLinks()[0]->EditorFocused());
  combo->SetSelStart(1);
  tree->SetLastEditorNavigationKey(0);
  Key(combo, VK_RIGHT);  // inside the text: the edit's
  EXPECT_EQ(combo->SelStart(), 2);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 0);
  combo->SelectAll();
  Key(combo, VK_RIGHT);  // all of it selected: the tree, on to the next editor
  EXPECT_EQ(tree->LastEditorNavigationKey(), 4);
  EXPECT_TRUE(tree->EditLinks()[2]->EditorFocused());
}

TEST_F(ListEditorsTest, TabAndEscapeNeverReachTheText) {
  texts[a] = u"1.0";
  for (K k : {K::vc_ComboList, K::vc_ComboBox, K::Rz_ComboBox, K::Tms_CheckListEdit}) {
    tree->PaintSetup().EditFrameStyle = 1;  // editable combo box
    TEditLink* link = Start({k});
    ASSERT_NE(link, nullptr);
    auto* edit = dynamic_cast<uikit::TltEdit*>(link->EditControl());
    ASSERT_NE(edit, nullptr);
    std::string before = edit->Text();
    for (char16_t ch : {u'\t', u'\x1b'}) Char(edit, ch);
    EXPECT_EQ(edit->Text(), before) << static_cast<int>(k);
    if (k != K::Rz_ComboBox && k != K::Tms_CheckListEdit) {
      edit->SetSelStart(static_cast<int32_t>(before.size()));
      Char(edit, u'5');
      EXPECT_EQ(edit->Text(), before + "5") << "other characters do";
    }
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ListEditorsTest, ComboListChoosesFromItsListAndCommits) {
  texts[a] = u"1.0";
  auto* link = dynamic_cast<TVCComboListLink*>(Start({K::vc_ComboList}));
  ASSERT_NE(link, nullptr);
  TVCComboList* combo = link->Control();
  EXPECT_TRUE(combo->AutoDropDown());
  EXPECT_FALSE(combo->AutoDropDownWidth());
  Record();
  // A button release toggles the list (auto drop-down: anywhere).
  Click(combo, 10, 5);
  ASSERT_TRUE(combo->ListShowing());
  // With the list showing Escape's key-down is dropped; its character hides the list.
  Key(combo, VK_ESCAPE);
  EXPECT_TRUE(combo->ListShowing());
  EXPECT_TRUE(tree->IsEditing());
  Char(combo, u'\x1b');
  EXPECT_FALSE(combo->ListShowing());
  Click(combo, 10, 5);
  order.clear();
  ClickItem(combo->List(), 1);
  EXPECT_EQ(combo->Text(), "1.2");
  EXPECT_EQ(order, (std::vector<std::string>{"changed", "click"}));
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"1.2");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"1.2"});
}

TEST_F(ListEditorsTest, ComboBoxChoosesCommitsAndLightensItsHotBorder) {
  texts[a] = u"1.0";
  tree->PaintSetup().FrameColor = clBtnFace;
  auto* link = dynamic_cast<TVCComboBoxLink*>(Start({K::vc_ComboBox}));
  ASSERT_NE(link, nullptr);
  TVCComboBox* combo = link->Control();
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(combo->BorderColor(), clBtnFace);
  // The hot border: the frame's RGB value ten steps lighter per channel, not the colour code plus 10.
  TColor rgb = ColorToRGB(clBtnFace), hot = combo->BorderHotColor();
  for (int shift : {0, 8, 16})
    EXPECT_EQ((hot >> shift) & 0xFF, std::min<uint32_t>(255, ((rgb >> shift) & 0xFF) + 10)) << shift;
  EXPECT_NE(hot, clBtnFace + 10);
  Record();
  Click(combo, combo->Width() - 4, 5);
  ASSERT_TRUE(combo->DroppedDown());
  order.clear();
  ClickItem(combo->List(), 2);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_TRUE(link->ListClosed());
  EXPECT_EQ(combo->Text(), "2.0");
  EXPECT_NE(std::find(order.begin(), order.end(), "changed"), order.end());
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"2.0");
}

TEST_F(ListEditorsTest, ABlankTextAfterTheListClosedGetsTheCellTextBack) {
  texts[a] = u"1.2";
  tree->PaintSetup().EditFrameStyle = 1;
  auto* link = dynamic_cast<TVCComboBoxLink*>(Start({K::vc_ComboBox}));
  ASSERT_NE(link, nullptr);
  TVCComboBox* combo = link->Control();
  combo->SetDroppedDown(true);
  combo->SetText(" \t");
  combo->SetDroppedDown(false);
  ASSERT_TRUE(link->ListClosed());
  Load();
  EXPECT_EQ(combo->Text(), "1.2");
  EXPECT_FALSE(link->ListClosed());
  combo->SetText("");
  Load();  // the list did not close since: the text stays blank
  EXPECT_EQ(combo->Text(), "");
}

TEST_F(ListEditorsTest, RefusedPaintTextShowsNoTextAndCombosNeverTakeTheBackground) {
  texts[a] = u"1.0";
  auto* link = dynamic_cast<TVCComboBoxLink*>(Start({K::vc_ComboBox}));
  ASSERT_NE(link, nullptr);
  TVCComboBox* combo = link->Control();
  combo->SetColor(clWhite);
  struct Case {
    TColor font;
    TColor shown;
  };
  for (Case c : {Case{clWhite, clBlack}, Case{clRed, clRed}}) {
    TFont font;
    font.SetColor(c.font);
    EXPECT_TRUE(link->PaintText(font));
    EXPECT_EQ(combo->Font().Color(), c.shown);
  }
  combo->SetColor(clRed);
  TFont red;
  red.SetColor(clRed);
  link->PaintText(red);
  EXPECT_EQ(combo->Font().Color(), clWhite);
  tree->OnExEditorPaintText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TObject*, int32_t, TFont&,
                                 bool& allowed) { allowed = false; };
  TFont any;
  EXPECT_FALSE(link->PaintText(any));
  EXPECT_EQ(combo->Text(), "");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_EQ(texts[a], u"1.0") << "the hidden text is not a change";
}

TEST_F(ListEditorsTest, CheckListTextInAndOut) {
  texts[a] = u"Tue, Thu";
  auto* link = dynamic_cast<TLTTmsCheckListEditLink*>(Start({K::Tms_CheckListEdit}));
  ASSERT_NE(link, nullptr);
  TLTTmsCheckListEdit* edit = link->Control();
  EXPECT_EQ(edit->CheckText(), u"Tue, Thu");
  std::vector<bool> checked;
  for (size_t i = 0; i < 4; ++i) checked.push_back(edit->Checked(i));
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, true}));
  // Later loads leave the caller's text and the checks alone.
  std::u16string later = u"Mon";
  link->UpdateText(later);
  EXPECT_EQ(later, u"Mon");
  EXPECT_FALSE(edit->Checked(0));
  // Space opens the list; a click on an item toggles it.
  Key(edit, VK_SPACE);
  ASSERT_TRUE(edit->DroppedDown());
  Click(edit->List(), 5, 2);
  EXPECT_TRUE(edit->Checked(0));
  EXPECT_EQ(edit->CheckText(), u"Mon,Tue,Thu");
  ASSERT_TRUE(tree->EndEditNode());
  EXPECT_FALSE(edit->DroppedDown());
  EXPECT_EQ(texts[a], u"Mon,Tue,Thu");
  EXPECT_EQ(newTexts, std::vector<std::u16string>{u"Mon,Tue,Thu"});
}

TEST_F(ListEditorsTest, CheckListFirstLoadBracketsTheCallersText) {
  Kinds({K::Tms_CheckListEdit});
  TLTTmsCheckListEditLink link(tree.get(), false, 0);
  ASSERT_TRUE(link.PrepareEditing(tree.get(), a, 0));
  std::u16string text = u"Wed";
  link.UpdateText(text);
  EXPECT_EQ(text, u"[Wed]");
  EXPECT_TRUE(link.Control()->Checked(2));
  EXPECT_EQ(link.InitialText(), u"Wed");
  std::u16string again = u"Thu";
  link.UpdateText(again);
  EXPECT_EQ(again, u"Thu");
  link.CancelEditing();
}

TEST_F(ListEditorsTest, CheckListKeys) {
  auto* link = dynamic_cast<TLTTmsCheckListEditLink*>(Start({K::Tms_CheckListEdit, K::Tms_CheckListEdit}));
  ASSERT_NE(link, nullptr);
  TLTTmsCheckListEdit* edit = link->Control();
  int treeKeys = 0;
  tree->OnKeyDown = [&](TObject*, uint16_t&, TShiftState) { ++treeKeys; };
  // Space opens the list; while it is open every key is the edit's.
  Key(edit, VK_SPACE);
  ASSERT_TRUE(edit->DroppedDown());
  Key(edit, VK_TAB);
  Key(edit, VK_DOWN);
  EXPECT_EQ(edit->List()->ItemIndex(), 0);
  Key(edit, VK_SPACE);  // moves on and toggles
  EXPECT_EQ(edit->List()->ItemIndex(), 1);
  EXPECT_TRUE(edit->Checked(1));
  EXPECT_FALSE(edit->Checked(0));
  Key(edit, VK_ESCAPE);
  EXPECT_FALSE(edit->DroppedDown());
  EXPECT_EQ(treeKeys, 0);
  EXPECT_TRUE(tree->IsEditing());
  // Closed: Tab is a tree key for the tree's own key handling, not the editor navigation.
  Key(edit, VK_TAB);
  EXPECT_EQ(treeKeys, 1);
  // (the editor navigation would have focused the cell's second editor)
  bool second = tree->EditLinks().size() > 1 && tree->EditLinks()[1] && tree->EditLinks()[1]->EditorFocused();
  EXPECT_FALSE(second);
}

TEST_F(ListEditorsTest, ADestroyedWindowKeepsAChangedTextWhenTheTreeAsksForIt) {
  for (bool option : {false, true}) {
    texts[a] = u"1.0";
    auto& o = tree->TreeOptions();
    TLTStringOptions s = o.StringOptions();
    o.SetStringOptions(option ? (s | toAutoAcceptEditChange) : (s & ~toAutoAcceptEditChange));
    auto* link = dynamic_cast<TVCComboListLink*>(Start({K::vc_ComboList}));
    ASSERT_NE(link, nullptr);
    link->Control()->SetSelStart(3);
    Char(link->Control(), u'5');
    link->Control()->DestroyHandle();
    EXPECT_EQ(texts[a], option ? u"1.05" : u"1.0");
    EXPECT_TRUE(newTexts.empty()) << "no new-text event";
    ASSERT_TRUE(tree->CancelEditNode());
  }
}

TEST_F(ListEditorsTest, TheReleaseMessageFreesTheControlAndTheLinkForgetsIt) {
  TEditLink* link = Start({K::Rz_ComboBox});
  ASSERT_NE(link, nullptr);
  link->EditControl()->Perform(CM_RELEASE, 0, 0);
  EXPECT_EQ(link->EditControl(), nullptr);
  EXPECT_TRUE(tree->EndEditNode());
  EXPECT_TRUE(newTexts.empty());
}

}  // namespace
}  // namespace treetest
