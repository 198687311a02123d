/*
 * Checks the option groups, colours and scroll bar settings of TLatticeStringTree, both the values
 * they start with and what a write to them triggers. Each setter takes a whole mask, and several
 * setters also change other groups, clear the selection, recreate the window or register a drop
 * target, so the tests write one group and then read the others. Each test builds its own trees
 * with a null owner, so no state passes between tests. Tests about painting or window styles first
 * force a window handle, because those effects show only on a live window.
 */
#include <gtest/gtest.h>

#include "platform/gui/winapi.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

TEST(TreeOptionsTest, DefaultsAreTheNamedValues) {
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t values;
  } cases[] = {
      {"paint", DefaultPaintOptions,
       toFocusRectFitToEditor | toShowButtons | toShowDropmark | toShowRoot | toShowTreeLines | toThemeAware |
           toUseBlendedImages},
      {"animation", DefaultAnimationOptions, 0},
      {"auto", DefaultAutoOptions,
       toAutoDropExpand | toAutoScrollOnExpand | toAutoTristateTracking | toAutoDeleteMovedNodes |
           toAutoHideSearchBox | toAutoHideSearchResultsBoxOnEnter},
      {"selection", DefaultSelectionOptions, 0},
      {"misc", DefaultMiscOptions,
       toAcceptOLEDrop | toFullRepaintOnResize | toInitOnSave | toToggleOnDblClick | toWheelPanning |
           toNextEditableColOnEnter | toEndNodeToNextNodeOnEnter},
      {"string", DefaultStringOptions, toSaveCaptions | toAutoAcceptEditChange | toUseDefaultText},
  };
  // The row name is streamed so that a failure says which group differs.
  for (const Case& c : cases) EXPECT_EQ(c.mask, c.values) << c.name;
  // The literals fix the bit positions, which a comparison of names with names cannot do. For
  // example 0x0D has bits 0, 2 and 3 set, one for each of the three default string flags.
  // Renumbering a flag in these masks breaks the checks here even if the names still agree.
  EXPECT_EQ(DefaultPaintOptions, 0x000DB002u);
  EXPECT_EQ(DefaultAutoOptions, 0x00028A12u);
  EXPECT_EQ(DefaultMiscOptions, 0x0000C1A9u);
  EXPECT_EQ(DefaultStringOptions, 0x0Du);
  EXPECT_EQ(toUseInternalObjects, 1u << 16);
  EXPECT_EQ(toAutoSelectOnExpandedNode, 1u << 21);
  EXPECT_EQ(toCanEditOnRightClick, 1u << 12);
  EXPECT_EQ(toUseBlendedSelection, 1u << 20);

  TLatticeStringTree tree(nullptr);
  TStringTreeOptions& o = tree.TreeOptions();
  EXPECT_EQ(o.PaintOptions(), DefaultPaintOptions);
  EXPECT_EQ(o.AnimationOptions(), 0);
  EXPECT_EQ(o.AutoOptions(), DefaultAutoOptions);
  EXPECT_EQ(o.SelectionOptions(), 0);
  EXPECT_EQ(o.MiscOptions(), DefaultMiscOptions);
  EXPECT_EQ(o.StringOptions(), DefaultStringOptions);
  EXPECT_EQ(o.Owner(), &tree);
  // Going through the base class accessor must still yield the string tree's own options object,
  // so code that holds only a TBaseLatticeTree reference reaches the string options too.
  EXPECT_NE(dynamic_cast<TStringTreeOptions*>(&static_cast<TBaseLatticeTree&>(tree).TreeOptions()), nullptr);
}

TEST(TreeOptionsTest, HotFontsWinOverHotTrack) {
  TLatticeStringTree tree(nullptr);
  // With both hot flags in one write, the setter drops toHotTrack and keeps toHotFonts. The second
  // write replaces the mask with toHotTrack alone, and then it is kept.
  tree.TreeOptions().SetPaintOptions(DefaultPaintOptions | toHotFonts | toHotTrack);
  EXPECT_EQ(tree.TreeOptions().PaintOptions(), DefaultPaintOptions | toHotFonts);
  tree.TreeOptions().SetPaintOptions(DefaultPaintOptions | toHotTrack);
  EXPECT_EQ(tree.TreeOptions().PaintOptions(), DefaultPaintOptions | toHotTrack);
}

TEST(TreeOptionsTest, InternalObjectsBringTheirCompanionsEvenWhileLoading) {
  // A fresh tree is used for each state, so the loading pass cannot inherit flags from the first
  // one.
  for (bool loading : {false, true}) {
    TLatticeStringTree tree(nullptr);
    if (loading) tree.BeginLoad();
    TStringTreeOptions& o = tree.TreeOptions();
    // This single flag spreads over three groups: it adds four more misc flags, three selection
    // flags and one paint flag.
    o.SetMiscOptions(toUseInternalObjects);
    EXPECT_EQ(o.SelectionOptions(), toExtendedFocus | toFullRowSelect | toMultiSelect) << loading;
    EXPECT_EQ(o.MiscOptions(),
              toUseInternalObjects | toEditable | toFullRepaintOnResize | toGridExtensions | toVariableNodeHeight)
        << loading;
    EXPECT_TRUE(o.PaintOptions() & toFocusRectFitToEditor);
    o.SetMiscOptions(toAcceptOLEDrop);
    // The flag is gone although DefaultPaintOptions contains it: leaving internal objects clears
    // it instead of going back to the default.
    EXPECT_FALSE(o.PaintOptions() & toFocusRectFitToEditor) << loading;
    if (loading) tree.EndLoad();
  }
}

TEST(TreeOptionsTest, AnimationDurationSwitchesTheAnimatedToggle) {
  TLatticeStringTree tree(nullptr);
  EXPECT_EQ(tree.AnimationDuration(), 200u);
  // The duration drives the flag in both directions: 0 removes toAnimatedToggle and a nonzero
  // value such as 50 sets it. A new tree has a duration of 200 with the flag off, so the two are
  // linked only when the duration is written.
  tree.SetAnimationDuration(0);
  EXPECT_FALSE(tree.TreeOptions().AnimationOptions() & toAnimatedToggle);
  tree.SetAnimationDuration(50);
  EXPECT_TRUE(tree.TreeOptions().AnimationOptions() & toAnimatedToggle);
}

// Switching multi-selection on or off, or adding a level or sibling constraint, empties the
// selection. Removing a constraint or adding an unrelated flag such as toFullRowSelect keeps it.
TEST(TreeOptionsTest, SelectionOptionChangesThatClearTheSelection) {
  struct Case {
    TLTSelectionOptions from, to;
    bool clears;
  } cases[] = {
      {toMultiSelect, 0, true},
      {0, toMultiSelect, true},
      {toMultiSelect, toMultiSelect | toLevelSelectConstraint, true},
      {toMultiSelect, toMultiSelect | toSiblingSelectConstraint, true},
      {toMultiSelect | toLevelSelectConstraint, toMultiSelect, false},
      {toMultiSelect, toMultiSelect | toFullRowSelect, false},
  };
  for (const Case& c : cases) {
    TLatticeStringTree tree(nullptr);
    tree.TreeOptions().SetSelectionOptions(c.from);
    PLatticeNode n = tree.AddChild(nullptr);
    // The node is selected between the two option writes, so a count of zero afterwards can come
    // only from the second write.
    tree.AddToSelection(n);
    tree.TreeOptions().SetSelectionOptions(c.to);
    EXPECT_EQ(tree.SelectedCount() == 0, c.clears) << c.from << " -> " << c.to;
  }
}

TEST(TreeOptionsTest, WithoutExtendedFocusTheFocusedColumnIsTheMainColumn) {
  TLatticeStringTree tree(nullptr);
  for (int i = 0; i < 3; ++i) tree.Header().Columns().Add();
  tree.TreeOptions().SetSelectionOptions(toExtendedFocus);
  tree.SetFocusedColumn(2);
  // Main column 1 differs from both the focused column 2 and the first column 0, so a result of 1
  // shows that the focus moved to the main column.
  tree.Header().SetMainColumn(1);
  tree.TreeOptions().SetSelectionOptions(toMultiSelect);
  EXPECT_EQ(tree.FocusedColumn(), 1);
}

TEST(TreeOptionsTest, CopyingRunsTheAccessorsOfTheDestination) {
  TLatticeStringTree a(nullptr), b(nullptr);
  a.TreeOptions().SetStringOptions(toShowStaticText);
  a.TreeOptions().SetMiscOptions(toUseInternalObjects);
  a.TreeOptions().SetAutoOptions(toAutoSort);
  b.SetTreeOptions(a.TreeOptions());
  EXPECT_EQ(b.TreeOptions().StringOptions(), toShowStaticText);
  EXPECT_EQ(b.TreeOptions().MiscOptions(), a.TreeOptions().MiscOptions());
  // The selection flags were never set directly on either tree; they came from
  // toUseInternalObjects and must match after the copy as well.
  EXPECT_EQ(b.TreeOptions().SelectionOptions(), a.TreeOptions().SelectionOptions());
  EXPECT_EQ(b.TreeOptions().AutoOptions(), toAutoSort);
}

// Counts drop-target registrations; can pretend to be at design time.
class CountingTree : public TLatticeStringTree {
 public:
  // Design mode is set in the constructor, before a window exists, so it already holds when the
  // handle is created.
  explicit CountingTree(bool designing) : TLatticeStringTree(nullptr) { SetDesigning(designing); }
  int registered = 0, revoked = 0;

 protected:
  void RegisterDropTarget() override {
    // Counts the call and then forwards it, so DropTargetRegistered() still reports the state kept
    // by the base class.
    ++registered;
    TLatticeStringTree::RegisterDropTarget();
  }
  void RevokeDropTarget() override {
    ++revoked;
    TLatticeStringTree::RevokeDropTarget();
  }
};

TEST(TreeOptionsTest, DropTargetFollowsAcceptOLEDropOnALiveTree) {
  CountingTree tree(false);
  tree.TreeOptions().SetMiscOptions(toFullRepaintOnResize);  // not live yet: nothing happens
  EXPECT_EQ(tree.registered, 0);
  tree.HandleNeeded();
  EXPECT_EQ(tree.registered, 0);
  // toFullRepaintOnResize stays in each mask because changing it recreates the window. That leaves
  // toAcceptOLEDrop as the only difference between the writes.
  tree.TreeOptions().SetMiscOptions(toFullRepaintOnResize | toAcceptOLEDrop);
  EXPECT_EQ(tree.registered, 1);
  EXPECT_TRUE(tree.DropTargetRegistered());
  tree.TreeOptions().SetMiscOptions(toFullRepaintOnResize);
  EXPECT_EQ(tree.revoked, 1);
  EXPECT_EQ(tree.registered, 1);
  EXPECT_FALSE(tree.DropTargetRegistered());

  CountingTree designing(true);
  // The default misc options include toAcceptOLEDrop, so creating the handle is covered here too:
  // at design time neither that nor the later toggling may register or revoke.
  designing.HandleNeeded();
  designing.TreeOptions().SetMiscOptions(toAcceptOLEDrop | toFullRepaintOnResize | toCheckSupport);
  designing.TreeOptions().SetMiscOptions(toFullRepaintOnResize);
  EXPECT_EQ(designing.registered, 0);
  EXPECT_EQ(designing.revoked, 0);
}

TEST(TreeOptionsTest, FullRepaintOnResizeRecreatesTheWindowWithItsClassStyle) {
  TLatticeStringTree tree(nullptr);
  platform::HWND first = tree.Handle();
  tree.TreeOptions().SetMiscOptions(tree.TreeOptions().MiscOptions() & ~toFullRepaintOnResize);
  // Asked before Handle() is called again, so it sees the state that the option write itself left
  // behind.
  EXPECT_TRUE(tree.HandleAllocated());
  EXPECT_NE(tree.Handle(), first);
}

bool UpdatePending(TBaseLatticeTree& tree) {
  TRect r;
  // Passing false leaves the background unerased, and the call does not validate the window, so
  // asking does not change the answer. The result is nonzero when an update region is pending; the
  // rectangle itself is not used.
  return GetUpdateRect(tree.Handle(), &r, false);
}

TEST(TreeOptionsTest, UnchangedWritesDoNotRepaint) {
  TLatticeStringTree tree(nullptr);
  tree.HandleNeeded();
  // A null rectangle validates the whole client area, which discards the painting still due from
  // creating the window. Without it the first check would report that instead of the writes below.
  ValidateRect(tree.Handle(), nullptr);
  tree.TreeOptions().SetPaintOptions(tree.TreeOptions().PaintOptions());
  tree.TreeOptions().SetAutoOptions(tree.TreeOptions().AutoOptions() | toAutoSort);  // no immediate effect
  tree.Colors().SetHotColor(tree.Colors().HotColor());
  EXPECT_FALSE(UpdatePending(tree));
  tree.Colors().SetHotColor(clRed);
  EXPECT_TRUE(UpdatePending(tree));
  // Cleared again so that the next check depends on the paint option alone.
  ValidateRect(tree.Handle(), nullptr);
  tree.TreeOptions().SetPaintOptions(tree.TreeOptions().PaintOptions() | toShowHorzGridLines);
  EXPECT_TRUE(UpdatePending(tree));
}

TEST(ColorsTest, DefaultsByIndex) {
  TLatticeStringTree tree(nullptr);
  const TColor expected[16] = {clBtnShadow, clHighlight, clHighlight,  clHighlight, clBtnFace, clBtnShadow,
                               clBtnFace,   clBtnFace,   clWindowText, clHighlight, clBtnFace, clHighlight,
                               clHighlight, clHighlight, clBtnShadow,  0x000000FF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tree.Colors().GetColor(i), expected[i]) << i;
  EXPECT_EQ(tree.Colors().SelectionRectangleBorderColorHighlight(), 0x000000FF);
  EXPECT_EQ(tree.Colors().DisabledColor(), static_cast<TColor>(0xFF000010));
  // Valid indices run from 0 to 15; one past the end and a negative index both throw, for reading
  // and for writing.
  EXPECT_THROW(tree.Colors().GetColor(16), ELatticeTreeError);
  EXPECT_THROW(tree.Colors().SetColor(-1, clRed), ELatticeTreeError);
}

TEST(ColorsTest, CopyingInsideABatchDoesNotRepaint) {
  TLatticeStringTree a(nullptr), b(nullptr);
  a.Colors().SetGridLineColor(clRed);
  b.HandleNeeded();
  ValidateRect(b.Handle(), nullptr);
  b.BeginUpdate();
  b.SetColors(a.Colors());
  // Inside the batch the new colour is stored at once, as the next check shows, and only the
  // repaint is held back.
  EXPECT_FALSE(UpdatePending(b));
  EXPECT_EQ(b.Colors().GridLineColor(), clRed);
  b.EndUpdate();
  ValidateRect(b.Handle(), nullptr);
  // b already holds clRed from the first copy, so a different colour is needed to make the second
  // copy a real change.
  a.Colors().SetGridLineColor(clBlue);
  b.SetColors(a.Colors());
  EXPECT_TRUE(UpdatePending(b));
}

TEST(ScrollBarOptionsTest, DefaultsAndCopy) {
  TLatticeStringTree tree(nullptr);
  TScrollBarOptions& s = tree.ScrollBarOptions();
  EXPECT_FALSE(s.AlwaysVisible());
  EXPECT_EQ(s.ScrollBars(), TScrollStyle::ssBoth);
  EXPECT_EQ(s.ScrollBarStyle(), TScrollBarStyle::sbmRegular);
  EXPECT_EQ(s.HorizontalIncrement(), 20);
  EXPECT_EQ(s.VerticalIncrement(), 20);
  // Increments are clamped to a range instead of being rejected: 0 becomes 1 and 60000 becomes
  // 10000.
  s.SetVerticalIncrement(0);
  EXPECT_EQ(s.VerticalIncrement(), 1);
  s.SetHorizontalIncrement(60000);
  EXPECT_EQ(s.HorizontalIncrement(), 10000);
  TLatticeStringTree other(nullptr);
  other.ScrollBarOptions().SetScrollBars(TScrollStyle::ssVertical);
  other.ScrollBarOptions().SetAlwaysVisible(true);
  s.Assign(other.ScrollBarOptions());
  EXPECT_EQ(s.ScrollBars(), TScrollStyle::ssVertical);
  EXPECT_TRUE(s.AlwaysVisible());
  // Assign also copies settings the source never changed, so the clamped 1 is replaced by the
  // default 20 of the other tree.
  EXPECT_EQ(s.VerticalIncrement(), 20);
}

TEST(ScrollBarOptionsTest, TheBarsOfTheWindowFollowTheSetting) {
  TLatticeStringTree tree(nullptr);
  // Content beyond the client both ways, so every bar the setting allows is needed.
  tree.SetBounds(0, 0, 120, 80);
  tree.Header().Columns().Add()->SetWidth(400);
  tree.Header().SetOptions(tree.Header().Options() | hoVisible);
  tree.SetRootNodeCount(50);
  // The handle is fetched on each call, so the style is read from the current window even if a
  // setting has replaced it.
  auto style = [&] { return static_cast<uint32_t>(GetWindowLong(tree.Handle(), GWL_STYLE)); };
  EXPECT_EQ(style() & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);
  tree.ScrollBarOptions().SetScrollBars(TScrollStyle::ssVertical);
  EXPECT_EQ(style() & (WS_HSCROLL | WS_VSCROLL), WS_VSCROLL);
  tree.ScrollBarOptions().SetScrollBars(TScrollStyle::ssNone);
  EXPECT_EQ(style() & (WS_HSCROLL | WS_VSCROLL), 0u);
}

}  // namespace
}  // namespace treetest
