// The draw tree: owner-drawn cells, measured widths and hint sizes.
#include <gtest/gtest.h>

#include "platform/gui/graphics.h"
#include "treeview/drawtree.h"

namespace treetest {
namespace {

using namespace treeview;
using platform::gui::TBitmap;

// With no measuring handler, a node's width is just the two text margins, 2 * 6 = 12.
TEST(DrawTree, WithoutHandlersRowsAreEmptyAndNodesTwoMarginsWide) {
  TCustomLatticeDrawTree tree(nullptr);
  tree.SetRootNodeCount(3);
  tree.SetTextMargin(6);
  tree.TreeOptions().SetPaintOptions(0);  // no lines, buttons or focus
  for (PLatticeNode n = tree.GetFirst(); n; n = tree.GetNext(n)) EXPECT_EQ(tree.DoGetNodeWidth(n, NoColumn), 12);
  TBitmap bm(100, 60);
  tree.PaintTree(bm.Canvas(), TRect(0, 0, 100, 60), TPoint{0, 0}, ipBackground);
  // Only the background: every pixel in the tree colour.
  uint32_t first = bm.ScanLine(0)[0];
  // ASSERT stops at the first differing pixel instead of reporting up to 6000 of them.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(bm.ScanLine(y)[x], first) << x << "," << y;
}

TEST(DrawTree, OwnerPaintsEachNodeAndMeasuresIt) {
  TCustomLatticeDrawTree tree(nullptr);
  tree.SetRootNodeCount(3);
  std::vector<PLatticeNode> painted;
  // Without columns the handler runs once per node, which the count of three checks.
  tree.OnDrawCell = [&](TBaseLatticeTree*, TLTPaintInfo& pi) {
    painted.push_back(pi.Node);
    pi.Canvas->Brush().SetColor(platform::gui::clRed);
    pi.Canvas->FillRect(pi.ContentRect);
  };
  tree.OnMeasureCellWidth = [](TBaseLatticeTree*, TCanvas*, PLatticeNode n, TColumnIndex, int32_t& w) {
    // The width comes in with the margins already in it, so the handler adds to it. The last node
    // has index 2 and ends 20 pixels wider than the margins.
    w += static_cast<int32_t>(n->Index) * 10;
  };
  TBitmap bm(100, 60);
  tree.PaintTree(bm.Canvas(), TRect(0, 0, 100, 60), TPoint{0, 0}, ipBackground);
  EXPECT_EQ(painted.size(), 3u);
  // The mask drops the top byte, which is not part of the colour; red is 0xFF0000 in pixel words.
  EXPECT_EQ(bm.ScanLine(9)[50] & 0xFFFFFF, 0xFF0000u) << "the owner's red cell";
  EXPECT_EQ(tree.DoGetNodeWidth(tree.GetLast(), NoColumn), 2 * tree.TextMargin() + 20);
}

// Without a handler the given rectangle stays as it was; with one, its result is taken over even
// when empty.
TEST(DrawTree, HintSizeAndHintDrawing) {
  TCustomLatticeDrawTree tree(nullptr);
  tree.SetRootNodeCount(1);
  PLatticeNode n = tree.GetFirst();
  TRect r(0, 0, 50, 20);
  tree.DoGetHintSize(n, NoColumn, r);
  EXPECT_EQ(r, TRect(0, 0, 50, 20));
  tree.OnMeasureHint = [](TBaseLatticeTree*, PLatticeNode, TColumnIndex, TRect& rr) { rr = TRect(); };
  tree.DoGetHintSize(n, NoColumn, r);
  EXPECT_TRUE(r.IsEmpty());
  // Starts empty, so the comparison at the end also fails if the handler was never called.
  TRect drawn;
  tree.OnDrawCellHint = [&](TBaseLatticeTree*, TCanvas*, PLatticeNode node, const TRect& rr, TColumnIndex) {
    EXPECT_EQ(node, n);
    drawn = rr;
  };
  TBitmap bm(10, 10);
  tree.DoDrawHint(&bm.Canvas(), n, TRect(1, 2, 3, 4), NoColumn);
  EXPECT_EQ(drawn, TRect(1, 2, 3, 4));
}

}  // namespace
}  // namespace treetest
