// Keyboard handling through the window messages a keyboard makes: navigation,
// the Delete key with its question, incremental search and its time-out.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/menus.h"
#include "platform/gui/window.h"
#include "platform/gui/winapi.h"
#include "platform/messages.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Sends window messages straight to a small tree and checks the focus, selection, expansion,
// scroll offset and events that result. The key helper sends the key-down message, and the typing
// helpers add the character message themselves, because Perform hands a message to the control
// without a message loop to translate it. Each test first sets the options and handlers it needs,
// then presses keys and reads the tree's state back. Modifier keys are held by scoped objects, so
// a closing brace releases them before the next key. A derived fixture adds columns and editing
// for the keys that move between cells.
class KeyboardTest : public TreeFixture {
 protected:
  // The base set-up has to run first, since the lines after it use the tree. The bounds are kept
  // low on purpose for scrolling: the 30 nodes of the Ctrl+Home test must not fit into a height of
  // 90.
  void SetUp() override {
    TreeFixture::SetUp();
    tree->SetBounds(0, 0, 200, 90);
    tree->HandleNeeded();
  }
  void Key(uint16_t vk) { tree->Perform(WM_KEYDOWN, vk, 0); }
  // A letter: the key, then its character.
  void Type(char16_t c) {
    // The key code of a letter is its capital's code, so u'a' (97) is sent as 65. Other characters
    // pass unchanged, which gives the right key code for digits and capitals but not for
    // punctuation.
    Key(static_cast<uint16_t>(c >= u'a' && c <= u'z' ? c - 32 : c));
    tree->Perform(WM_CHAR, c, 0);
  }
  void Backspace() {
    Key(VK_BACK);
    tree->Perform(WM_CHAR, 8, 0);
  }
  // The key is the number of texts stored so far, so the first three nodes get 0, 1 and 2. The
  // text is stored under the node's pointer, which exists only after Add has returned.
  PLatticeNode AddText(const std::u16string& text) {
    PLatticeNode n = Add(nullptr, static_cast<int>(texts.size()));
    texts[n] = text;
    return n;
  }
};

TEST_F(KeyboardTest, IncrementalSearchRepeatsLettersAndKeepsOneCharacter) {
  PLatticeNode apple = AddText(u"apple"), avocado = AddText(u"avocado"), banana = AddText(u"banana");
  tree->SetIncrementalSearch(TLTIncrementalSearch::isAll);
  Type(u'a');
  EXPECT_EQ(tree->FocusedNode(), apple);
  EXPECT_TRUE(tree->Selected(apple));
  // The second "a" does not make the buffer "aa". The search goes on from the focused apple and
  // finds avocado, and the selection moves along with the focus.
  Type(u'a');
  EXPECT_EQ(tree->FocusedNode(), avocado) << "the repeated letter looks for the next node with it";
  EXPECT_EQ(tree->SearchBuffer(), u"a");
  EXPECT_FALSE(tree->Selected(apple));
  // The time-out ends the search.
  tree->Perform(platform::WM_TIMER, SearchTimer, 0);
  EXPECT_FALSE(tree->HasState(tsIncrementalSearching));
  EXPECT_EQ(tree->SearchBuffer(), u"");
  // This needs the buffer emptied by the time-out: an "a" left over would make the text "ab",
  // which none of the three nodes matches.
  Type(u'b');
  EXPECT_EQ(tree->FocusedNode(), banana);
  Backspace();
  EXPECT_EQ(tree->FocusedNode(), banana) << "a one-character text is not shortened";
  EXPECT_EQ(tree->SearchBuffer(), u"b");
  EXPECT_TRUE(tree->HasState(tsIncrementalSearching));
  // A text that grows keeps the node while it matches; no match keeps the old text.
  tree->Perform(platform::WM_TIMER, SearchTimer, 0);
  // The focus is on banana, the last node, so both matches for "a" lie above it and the search has
  // to wrap around.
  Type(u'a');
  Type(u'v');
  EXPECT_EQ(tree->FocusedNode(), avocado);
  // No node starts with "avx", so the x is dropped from the buffer as well. That is why the
  // Backspace below removes the v and leaves "a".
  Type(u'x');
  EXPECT_EQ(tree->FocusedNode(), avocado);
  EXPECT_EQ(tree->SearchBuffer(), u"av");
  Backspace();
  EXPECT_EQ(tree->SearchBuffer(), u"a");
}

TEST_F(KeyboardTest, IncrementalSearchEndsAfterItsTimeOut) {
  platform::TTimeScaleGuard fast(1000);
  AddText(u"apple");
  tree->SetIncrementalSearch(TLTIncrementalSearch::isAll);
  tree->SetIncrementalSearchTimeout(1000);
  Type(u'a');
  ASSERT_TRUE(tree->HasState(tsIncrementalSearching));
  // The timer message is delivered only while messages are processed, so the loop has to pump them
  // and not just sleep. The limit of 5000 rounds turns a timer that never fires into a failed
  // check instead of a hang.
  for (int i = 0; i < 5000 && tree->HasState(tsIncrementalSearching); ++i) {
    platform::Sleep(10);
    platform::ProcessMessages();
  }
  EXPECT_FALSE(tree->HasState(tsIncrementalSearching));
  EXPECT_EQ(tree->SearchBuffer(), u"");
  EXPECT_EQ(tree->LastSearchHit(), nullptr);
  // isNone: characters do nothing.
  tree->SetIncrementalSearch(TLTIncrementalSearch::isNone);
  // The search above selected apple. Without clearing it the count below would be 1 whether or not
  // the character was ignored.
  tree->ClearSelection();
  Type(u'a');
  EXPECT_EQ(tree->SelectedCount(), 0u);
}

TEST_F(KeyboardTest, DeleteKeyWithoutHandlerDeletesTheSelection) {
  auto& misc = tree->TreeOptions();
  // The flags are added to the current set, so the options already on stay on.
  misc.SetMiscOptions(misc.MiscOptions() | toUseInternalObjects | toDeleteOnDelKey);
  misc.SetSelectionOptions(misc.SelectionOptions() | toMultiSelect);
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  Add(nullptr, 3);
  tree->SetSelected(a, true);
  tree->SetSelected(b, true);
  TScriptedDialogs dialogs;
  // The scope is declared after the dialogs object and so is destroyed before it, which keeps the
  // installed pointer valid for the whole scope.
  TDialogServiceScope scope(&dialogs);
  Key(VK_DELETE);
  EXPECT_EQ(ChildKeys(), std::vector<int>{3});
  EXPECT_TRUE(dialogs.Boxes.empty()) << "no question without a handler asking for it";
}

TEST_F(KeyboardTest, DeleteQuestionNoKeepsTheNodes) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects | toDeleteOnDelKey);
  PLatticeNode a = Add(nullptr, 1);
  Add(nullptr, 2);
  tree->SetSelected(a, true);
  // The handler finds the permission already true and changes only the request for a question. It
  // leaves both strings alone, so the box shows the default caption and text checked below.
  tree->OnDeleteSelectedNodes = [](TBaseLatticeTree*, const TNodeArray& nodes, uint16_t key, bool& allow,
                                   bool& useDialog, std::u16string&, std::u16string&) {
    EXPECT_EQ(nodes.size(), 1u);
    EXPECT_EQ(key, VK_DELETE);
    EXPECT_TRUE(allow);
    useDialog = true;
  };
  TScriptedDialogs dialogs;
  TDialogServiceScope scope(&dialogs);
  // The answer must be queued before the key, because the box is asked and answered inside the key
  // message.
  dialogs.AnswerBox(IDNO);
  Key(VK_DELETE);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 2}));
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Caption, "Deletion");
  EXPECT_EQ(dialogs.Boxes[0].Text, "Delete selected Item(s)?");
  // The low byte of the flags holds the button set and the icon, here 0x04 | 0x20 = 0x24. Masking
  // leaves flags in higher bits, such as the default button, out of the comparison.
  EXPECT_EQ(dialogs.Boxes[0].Flags & 0xFF, MB_YESNO | MB_ICONQUESTION);
  // While editing Delete does nothing; without internal objects it starts no deletion.
  tree->OnDeleteSelectedNodes = nullptr;
  // The first argument holds the states to enter and the second those to leave, so the call after
  // the key undoes this one.
  tree->DoStateChange(tsEditing);
  Key(VK_DELETE);
  tree->DoStateChange(0, tsEditing);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 2}));
  o.SetMiscOptions(o.MiscOptions() & ~toUseInternalObjects);
  Key(VK_DELETE);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{1, 2}));
  // Node 1 is still selected. Its deletion below shows that the earlier keys were stopped by the
  // editing state and the missing option, not by a lost selection.
  o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
  dialogs.AnswerBox(IDYES);
  Key(VK_DELETE);
  EXPECT_EQ(ChildKeys(), (std::vector<int>{2}));
}

TEST_F(KeyboardTest, DeleteSelectedItemsReportsAnyRefusal) {
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2), c = Add(nullptr, 3);
  for (PLatticeNode n : {a, b, c}) tree->SetSelected(n, true);
  // The last node goes first; refusing it must not read as success.
  tree->OnDeletingNode = [&](TBaseLatticeTree*, PLatticeNode n, bool&, bool& allow) { allow = n != c; };
  // Node 3 is refused first, then 2 and 1 are deleted. The result must stay false although the
  // later deletions succeed, so one refusal does not stop the rest.
  EXPECT_FALSE(tree->DeleteSelectedItems(VK_DELETE, false, u"", u""));
  EXPECT_EQ(ChildKeys(), std::vector<int>{3});
  tree->OnDeletingNode = nullptr;
  EXPECT_TRUE(tree->DeleteSelectedItems(VK_DELETE, false, u"", u""));
  EXPECT_TRUE(ChildKeys().empty());
  EXPECT_TRUE(tree->DeleteSelectedItems(VK_DELETE, false, u"", u"")) << "nothing selected";
  // The update count must be back at zero after refused, successful and empty deletions alike; a
  // leftover count would leave the tree in update mode.
  EXPECT_EQ(tree->UpdateCount(), 0u);
}

TEST_F(KeyboardTest, ArrowsHomeEndAndShiftRanges) {
  auto& o = tree->TreeOptions();
  o.SetSelectionOptions(o.SelectionOptions() | toMultiSelect);
  std::vector<PLatticeNode> n;
  for (int i = 0; i < 4; ++i) n.push_back(Add(nullptr, i));
  Key(VK_DOWN);
  EXPECT_EQ(tree->FocusedNode(), n[0]) << "nothing focused: the first visible node";
  Key(VK_DOWN);
  EXPECT_EQ(tree->FocusedNode(), n[1]);
  EXPECT_TRUE(tree->Selected(n[1]));
  EXPECT_FALSE(tree->Selected(n[0]));
  Key(VK_END);
  EXPECT_EQ(tree->FocusedNode(), n[3]);
  {
    KeyHeld shift(VK_SHIFT);
    // End without Shift left the last node focused and the range starts there, so Home selects
    // from node 3 up to node 0, four nodes.
    Key(VK_HOME);
  }
  EXPECT_EQ(tree->FocusedNode(), n[0]);
  EXPECT_EQ(tree->SelectedCount(), 4u) << "Shift+Home selects the range";
  // Shift is released by now. The focus cannot go higher, yet the key still reduces the selection
  // from four nodes to the focused one.
  Key(VK_UP);
  EXPECT_EQ(tree->FocusedNode(), n[0]);
  EXPECT_EQ(tree->SelectedCount(), 1u);
  // OnKeyAction may take a key.
  tree->OnKeyAction = [](TBaseLatticeTree*, uint16_t& key, TShiftState&, bool& doDefault) {
    // Down gets false and is swallowed; otherwise the focus would move from n[0] to n[1].
    doDefault = key != VK_DOWN;
  };
  Key(VK_DOWN);
  EXPECT_EQ(tree->FocusedNode(), n[0]);
}

TEST_F(KeyboardTest, LeftCollapsesRightExpandsAndNumpadKeys) {
  PLatticeNode parent = Add(nullptr, 1);
  PLatticeNode child = Add(parent, 2);
  // The grandchild gives the child something to expand, so the multiply key can be seen to open
  // every level and not just the focused node.
  Add(child, 3);
  tree->SetFocusedNode(parent);
  Key(VK_RIGHT);
  EXPECT_TRUE(tree->Expanded(parent));
  Key(VK_RIGHT);
  EXPECT_EQ(tree->FocusedNode(), child);
  Key(VK_LEFT);
  EXPECT_EQ(tree->FocusedNode(), parent) << "a collapsed child: Left goes to the parent";
  Key(VK_LEFT);
  EXPECT_FALSE(tree->Expanded(parent));
  Key(VK_MULTIPLY);
  EXPECT_TRUE(tree->Expanded(parent));
  EXPECT_TRUE(tree->Expanded(child));
  Key(VK_DIVIDE);
  EXPECT_FALSE(tree->Expanded(parent));
  Key(VK_ADD);
  EXPECT_TRUE(tree->Expanded(parent));
  Key(VK_SUBTRACT);
  EXPECT_FALSE(tree->Expanded(parent));
}

TEST_F(KeyboardTest, CtrlHomeScrollsWithoutMovingTheFocus) {
  for (int i = 0; i < 30; ++i) Add(nullptr, i);
  PLatticeNode last = tree->GetLast();
  tree->SetFocusedNode(last);
  // The offset is 0 at the top and negative once scrolled down. Without this check, Ctrl+Home
  // could pass without having scrolled anything.
  ASSERT_LT(tree->OffsetY(), 0) << "focusing scrolled the last node into view";
  {
    KeyHeld ctrl(VK_CONTROL);
    Key(VK_HOME);
  }
  EXPECT_EQ(tree->OffsetY(), 0);
  EXPECT_EQ(tree->FocusedNode(), last);
  {
    KeyHeld ctrl(VK_CONTROL);
    Key(VK_END);
  }
  EXPECT_LT(tree->OffsetY(), 0);
  EXPECT_EQ(tree->FocusedNode(), last);
}

TEST_F(KeyboardTest, FocusLossEndsTheSearch) {
  AddText(u"apple");
  tree->SetIncrementalSearch(TLTIncrementalSearch::isAll);
  Type(u'a');
  ASSERT_TRUE(tree->HasState(tsIncrementalSearching));
  tree->Perform(WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(tree->HasState(tsIncrementalSearching));
  EXPECT_EQ(tree->SearchBuffer(), u"");
  // The search is started again so that the cancel message is tested on a running search, not on
  // one that the focus loss has already ended.
  Type(u'a');
  tree->Perform(WM_CANCELMODE, 0, 0);
  EXPECT_FALSE(tree->HasState(tsIncrementalSearching));
}


TEST_F(KeyboardTest, NumericPadCharactersTypedOnTheMainKeys) {
  PLatticeNode parent = Add(nullptr, 1);
  Add(parent, 2);
  tree->SetFocusedNode(parent);
  {
    KeyHeld shift(VK_SHIFT);
    Key(VK_OEM_PLUS);  // "+"
  }
  EXPECT_TRUE(tree->Expanded(parent));
  Key(VK_OEM_MINUS);  // "-"
  EXPECT_FALSE(tree->Expanded(parent));
  {
    KeyHeld shift(VK_SHIFT);
    // The key code is the same for "8" and "*"; the held Shift decides. Without it the same key
    // below goes to the search.
    Key('8');  // "*": full expand
  }
  EXPECT_TRUE(tree->Expanded(parent));
  Key(VK_OEM_2);  // "/": full collapse
  EXPECT_FALSE(tree->Expanded(parent));
  Key('8');  // a plain digit goes to the search
  // Just the key-down is sent here, with no character after it, so the search is pending and not
  // yet running.
  EXPECT_TRUE(tree->HasState(tsIncrementalSearchPending));
}

TEST_F(KeyboardTest, ContextMenuKeyOpensTheFocusedCellsMenu) {
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  TPopupMenu menu(nullptr);
  int popups = 0;
  menu.OnPopup = [&](TObject*) { ++popups; };
  std::vector<PLatticeNode> asked;
  tree->OnGetPopupMenu = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex, const TPoint&, bool&, TPopupMenu*& m) {
    asked.push_back(n);
    m = &menu;
  };
  Key(VK_APPS);
  EXPECT_TRUE(asked.empty()) << "no focused node";
  tree->SetFocusedNode(b);
  Key(VK_APPS);
  EXPECT_EQ(asked, (std::vector<PLatticeNode>{b}));
  EXPECT_EQ(popups, 1);
  TRect cell = tree->GetDisplayRect(b, NoColumn, false);
  // The popup point is in screen coordinates and the cell rectangle in client coordinates, so one
  // must be converted before they are compared.
  TPoint at = tree->ScreenToClient(menu.PopupPoint());
  EXPECT_EQ(at.Y, (cell.Top + cell.Bottom) / 2) << "the vertical middle of the cell";
  (void)a;
}

TEST_F(KeyboardTest, F1AsksTheNodesThenTheControlsForAHelpContext) {
  PLatticeNode parent = Add(nullptr, 1);
  PLatticeNode child = Add(parent, 2);
  tree->SetExpanded(parent, true);
  tree->SetFocusedNode(child);
  std::vector<int32_t> shown;
  Application()->OnHelp = [&](uint16_t command, intptr_t data, bool&) {
    EXPECT_EQ(command, HELP_CONTEXT);
    shown.push_back(static_cast<int32_t>(data));
    return true;
  };
  std::vector<PLatticeNode> asked;
  tree->OnGetHelpContext = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex column, int32_t& context) {
    EXPECT_EQ(column, 0);
    asked.push_back(n);
    // The child leaves the context untouched, so the question moves up to its parent, whose 42 is
    // the value passed to the help handler.
    if (n == parent) context = 42;
  };
  Key(VK_F1);
  EXPECT_EQ(asked, (std::vector<PLatticeNode>{child, parent}));
  tree->OnGetHelpContext = nullptr;
  Key(VK_F1);  // nothing answers: no help
  tree->SetHelpContext(7);
  Key(VK_F1);
  // Three presses give two entries: 42 from the parent node, nothing from the second press, and 7
  // from the control itself.
  EXPECT_EQ(shown, (std::vector<int32_t>{42, 7}));
  // The application object outlives this test, while the handler refers to a local vector, so it
  // must be removed before the test ends.
  Application()->OnHelp = nullptr;
}

// Adds three columns, 0 to 2, and two nodes to an editable tree, so that keys can move between
// cells as well as between nodes.
class CellKeysTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    for (int i = 0; i < 3; ++i) tree->Header().Columns().Add()->SetWidth(60);
    auto& o = tree->TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects | toEditable);
    a = Add(nullptr, 1);
    b = Add(nullptr, 2);
  }
  PLatticeNode a = nullptr, b = nullptr;
};

TEST_F(CellKeysTest, TabWithoutAnEditLeavesTheTreeAndKeepsTheFocus) {
  tree->SetFocusedNode(a);
  tree->SetFocusedColumn(1);
  int exits = 0;
  tree->OnExit = [&](TObject*) { ++exits; };
  Key(VK_TAB);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_EQ(tree->FocusedColumn(), 1);
  // The tree records the kind of the last navigation key as a number: 8 after Tab here, and in the
  // tests below 7 after Enter, 6 after Down and 5 after Up.
  EXPECT_EQ(tree->LastEditorNavigationKey(), 8);
}

TEST_F(CellKeysTest, EnterMovesToTheNextEditableColumnAndWrapsToTheNextNode) {
  auto& o = tree->TreeOptions();
  o.SetMiscOptions(o.MiscOptions() | toNextEditableColOnEnter | toEndNodeToNextNodeOnEnter);
  bool refuseMiddle = true;
  tree->OnEditing = [&](TBaseLatticeTree*, PLatticeNode, TColumnIndex c, bool& allowed) {
    // The flag is captured by reference, so clearing it later opens column 1 without a new
    // handler.
    if (refuseMiddle && c == 1) allowed = false;
  };
  tree->SetFocusedNode(a);
  tree->SetFocusedColumn(0);
  Key(VK_RETURN);
  EXPECT_EQ(tree->FocusedColumn(), 2) << "column 1 cannot be edited";
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 7);
  Key(VK_RETURN);
  EXPECT_EQ(tree->FocusedNode(), b) << "past the last editable column: the next node";
  EXPECT_EQ(tree->FocusedColumn(), 0);
  refuseMiddle = false;
  // From column 0 of the second node Enter now stops at column 1, which it skipped on the first
  // node.
  Key(VK_RETURN);
  EXPECT_EQ(tree->FocusedColumn(), 1);
  // Without the option Enter does nothing.
  o.SetMiscOptions(o.MiscOptions() & ~toNextEditableColOnEnter);
  // The option to go on to the next node is still set, but it moves nothing without the one just
  // removed.
  Key(VK_RETURN);
  EXPECT_EQ(tree->FocusedColumn(), 1);
  EXPECT_EQ(tree->FocusedNode(), b);
}

TEST_F(CellKeysTest, ArrowsMoveBetweenNodesAndRecordTheKeyKind) {
  tree->SetFocusedNode(a);
  Key(VK_DOWN);
  EXPECT_EQ(tree->FocusedNode(), b);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 6);
  Key(VK_DOWN);
  EXPECT_EQ(tree->FocusedNode(), b) << "the last node stays";
  Key(VK_UP);
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_EQ(tree->LastEditorNavigationKey(), 5);
  EXPECT_TRUE(tree->Selected(a));
  EXPECT_FALSE(tree->Selected(b));
  tree->SetFocusedColumn(1);
  // With a column focused here, End and Home move across the columns of the node. Ctrl+End below
  // goes to the last node instead.
  Key(VK_END);
  EXPECT_EQ(tree->FocusedColumn(), 2);
  Key(VK_HOME);
  EXPECT_EQ(tree->FocusedColumn(), 0);
  {
    KeyHeld ctrl(VK_CONTROL);
    Key(VK_END);
  }
  EXPECT_EQ(tree->FocusedNode(), b);
}

TEST_F(KeyboardTest, TabWalksTheColumnsWithExtendedFocus) {
  for (int i = 0; i < 2; ++i) tree->Header().Columns().Add()->SetWidth(60);
  auto& o = tree->TreeOptions();
  // Extended focus is what makes Tab walk the cells here; in the cell test without it, Tab leaves
  // the tree.
  o.SetSelectionOptions(o.SelectionOptions() | toExtendedFocus);
  PLatticeNode a = Add(nullptr, 1), b = Add(nullptr, 2);
  tree->SetFocusedNode(a);
  tree->SetFocusedColumn(0);
  std::vector<std::pair<PLatticeNode, TColumnIndex>> changed;
  tree->OnFocusChanged = [&](TBaseLatticeTree*, PLatticeNode n, TColumnIndex c) { changed.emplace_back(n, c); };
  Key(VK_TAB);
  EXPECT_EQ(tree->FocusedColumn(), 1);
  Key(VK_TAB);
  EXPECT_EQ(tree->FocusedNode(), b) << "past the last column: the next node's first column";
  EXPECT_EQ(tree->FocusedColumn(), 0);
  {
    KeyHeld shift(VK_SHIFT);
    // Going back from column 0 of the second node leads to the last column of the first, which is
    // 1 as there are two columns.
    Key(VK_TAB);
  }
  EXPECT_EQ(tree->FocusedNode(), a);
  EXPECT_EQ(tree->FocusedColumn(), 1);
  // Calling back() on an empty vector is undefined, so the test must stop here if no change was
  // reported.
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.back(), std::make_pair(a, TColumnIndex{1}));
}
}  // namespace
}  // namespace treetest
