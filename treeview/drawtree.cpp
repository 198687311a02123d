// The draw tree.
#include "treeview/drawtree.h"

namespace treeview {

// Without a canvas from the caller the tree's own is used, but only once the window handle exists;
// before that the handler gets null. With no handler the width stays at both margins, so a margin
// of 4 gives 8.
int32_t TCustomLatticeDrawTree::DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas) {
  int32_t width = 2 * TextMargin();
  if (!canvas && HandleAllocated()) canvas = &Canvas();
  if (OnMeasureCellWidth) OnMeasureCellWidth(this, canvas, node, column, width);
  return width;
}

void TCustomLatticeDrawTree::DoGetHintSize(PLatticeNode node, TColumnIndex column, TRect& r) {
  if (OnMeasureHint) OnMeasureHint(this, node, column, r);
}

void TCustomLatticeDrawTree::DoDrawHint(TCanvas* canvas, PLatticeNode node, TRect r, TColumnIndex column) {
  if (OnDrawCellHint) OnDrawCellHint(this, canvas, node, r, column);
}

void TCustomLatticeDrawTree::DoPaintNode(TLTPaintInfo& paintInfo) {
  if (OnDrawCell) OnDrawCell(this, paintInfo);
}

}  // namespace treeview
