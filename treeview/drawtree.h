// The draw tree: cells without texts of their own; the owner paints each
// node through OnDrawCell and tells its width and hint size.
#pragma once

#include <functional>

#include "treeview/basetree.h"

namespace treeview {

using TLTDrawCellEvent = std::function<void(TBaseLatticeTree* Sender, TLTPaintInfo& PaintInfo)>;
using TLTMeasureCellWidthEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas,
                                                    PLatticeNode Node, TColumnIndex Column, int32_t& NodeWidth)>;
using TLTMeasureHintEvent =
    std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column, TRect& R)>;
using TLTDrawCellHintEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* HintCanvas, PLatticeNode Node,
                                                const TRect& R, TColumnIndex Column)>;

class TCustomLatticeDrawTree : public TBaseLatticeTree {
 public:
  explicit TCustomLatticeDrawTree(TComponent* owner, const TOptionsFactory& optionsFactory = {})
      : TBaseLatticeTree(owner, optionsFactory) {}

  // 2 x TextMargin, then OnMeasureCellWidth (the tree's canvas when none is given).
  int32_t DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas = nullptr) override;
  // The size of a node's hint: r comes preset with the hint rectangle; the
  // hint is shown only when it is not empty afterwards.
  virtual void DoGetHintSize(PLatticeNode node, TColumnIndex column, TRect& r);
  // Paints a node's hint into the hint window's canvas.
  void DoDrawHint(TCanvas* canvas, PLatticeNode node, TRect r, TColumnIndex column);

  TLTDrawCellEvent OnDrawCell;
  TLTMeasureCellWidthEvent OnMeasureCellWidth;
  TLTMeasureHintEvent OnMeasureHint;
  TLTDrawCellHintEvent OnDrawCellHint;

 protected:
  void DoPaintNode(TLTPaintInfo& paintInfo) override;
};

}  // namespace treeview
