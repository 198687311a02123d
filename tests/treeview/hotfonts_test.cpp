// Hot-font colour and style sets.
#include <gtest/gtest.h>

#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Checks where the hot-font colour and style sets get their values: from the tree's font and fixed
// defaults at construction, and later only through setters or assignment. Sets of different kinds
// are handled through their common type, which gives access to the values by index.
TEST(HotFontsTest, ConstructedValues) {
  TLatticeStringTree t(nullptr);
  TLTHotFonts& h = t.HotFonts();
  TColor font = t.Font().Color();
  for (TDisabledLST_FontColors* set :
       {static_cast<TDisabledLST_FontColors*>(&h.FocusedLST_FontColors()),
        static_cast<TDisabledLST_FontColors*>(&h.UnFocusedLST_FontColors())}) {
    EXPECT_EQ(set->FontColor(), font);
    EXPECT_EQ(set->TrackColor(), font);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(set->GetByIndex(i), clHighlightText) << i;
  }
  TDisabledLST_FontColors& d = h.DisabledLST_FontColors();
  EXPECT_EQ(d.FontColor(), clGrayText);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(d.GetByIndex(i), clInactiveCaptionText) << i;
  EXPECT_EQ(d.TrackColor(), clGrayText);
  // Unlike the colours, the styles take nothing but FontStyle from the font; indexes 1 to 7 start
  // at 0 in all three sets, the disabled one included.
  for (TDisabledLST_FontStyles* set :
       {static_cast<TDisabledLST_FontStyles*>(&h.FocusedLST_FontStyles()),
        static_cast<TDisabledLST_FontStyles*>(&h.UnFocusedLST_FontStyles()),
        static_cast<TDisabledLST_FontStyles*>(&h.DisabledLST_FontStyles())}) {
    EXPECT_EQ(set->FontStyle(), t.Font().Style());
    for (int i = 1; i < 8; ++i) EXPECT_EQ(set->GetByIndex(i), 0) << i;
  }
  EXPECT_EQ(h.EditingLST_FontColors().FontColor(), font);
  EXPECT_EQ(h.EditingLST_FontStyles().FontStyle(), t.Font().Style());
}

TEST(HotFontsTest, ValuesAreTakenOnceFromTheFont) {
  TLatticeStringTree t(nullptr);
  TColor before = t.HotFonts().FocusedLST_FontColors().FontColor();
  t.Font().SetColor(clRed);
  t.Font().SetStyle(fsBold);
  EXPECT_EQ(t.HotFonts().FocusedLST_FontColors().FontColor(), before);
  // The sets keep what the font had at construction. Setting fsBold afterwards changes the font
  // alone, so FontStyle is still 0.
  EXPECT_EQ(t.HotFonts().FocusedLST_FontStyles().FontStyle(), 0);
  TLatticeStringTree bold(nullptr);
  bold.Font().SetStyle(fsBold);
  EXPECT_EQ(bold.HotFonts().FocusedLST_FontStyles().FontStyle(), 0) << "constructed before the change";
}

TEST(HotFontsTest, AssignCopiesAllEightValuesAndWholeObjectsSetBySet) {
  TLatticeStringTree a(nullptr), b(nullptr);
  // From a disabled set into a focused one: the unpublished values come along.
  a.HotFonts().FocusedLST_FontColors().Assign(a.HotFonts().DisabledLST_FontColors());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(a.HotFonts().FocusedLST_FontColors().GetByIndex(i), a.HotFonts().DisabledLST_FontColors().GetByIndex(i));
  // Each change goes into a different set, so a copy that skipped a set or mixed two up would show
  // in the checks on b.
  a.HotFonts().UnFocusedLST_FontStyles().SetTrackStyle(fsUnderline);
  a.HotFonts().EditingLST_FontColors().SetFontColor(clBlue);
  a.HotFonts().DisabledLST_FontColors().SetSelectedNodeTrackColor(clMaroon);
  b.SetHotFonts(a.HotFonts());
  EXPECT_EQ(b.HotFonts().UnFocusedLST_FontStyles().TrackStyle(), fsUnderline);
  EXPECT_EQ(b.HotFonts().EditingLST_FontColors().FontColor(), clBlue);
  EXPECT_EQ(b.HotFonts().DisabledLST_FontColors().SelectedNodeTrackColor(), clMaroon);
  // The value has come two steps: the disabled set's clGrayText went into a's focused set through
  // Assign, and from there into b with the whole object.
  EXPECT_EQ(b.HotFonts().FocusedLST_FontColors().FontColor(), clGrayText);
}

}  // namespace
}  // namespace treetest
