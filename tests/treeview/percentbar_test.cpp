// The percent bar at its two ends, against reference pictures.
#include <gtest/gtest.h>

#include "golden.h"
#include "tree_helpers.h"

namespace treetest {
namespace {

using namespace platform::gui;

// Paints one row holding a percent bar at 0 and at 100 percent into a bitmap, using a new tree for
// each value, and compares each result with its own reference picture.
TEST(PercentBarGolden, EmptyAndFull) {
  for (int percent : {0, 100}) {
    TLatticeStringTree tree(nullptr);
    tree.SetBounds(0, 0, 120, 40);
    tree.HandleNeeded();
    tree.Header().Columns().Add()->SetWidth(120);
    auto& o = tree.TreeOptions();
    o.SetMiscOptions(o.MiscOptions() | toUseInternalObjects);
    o.SetPaintOptions(o.PaintOptions() | toHideText);
    tree.OnGetText = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TLSTTextType, std::u16string& t) { t.clear(); };
    tree.OnGetExEditor = [percent](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TltEditorType& k, int32_t,
                                   TltEditorPaintSetup* s, bool&) {
      k = TltEditorType::vc_PercentBar;
      // The editor type is set in any case, but the setup pointer may be null and is filled only
      // when present.
      if (s) {
        s->Percent = percent;
        s->PercentTextPosition = 2;
      }
    };
    tree.AddChild(nullptr);
    TBitmap bm(120, 18);
    // The fuchsia ground makes pixels that the tree leaves unpainted stand out in the picture.
    bm.Canvas().Brush().SetColor(clFuchsia);
    bm.Canvas().FillRect(TRect(0, 0, 120, 18));
    tree.PaintTree(bm.Canvas(), TRect(0, 0, 120, 18), TPoint{0, 0}, ipBackground | ipColumnColor);
    ExpectGolden(bm, "percent_bar_" + std::to_string(percent));
  }
}

}  // namespace
}  // namespace treetest
