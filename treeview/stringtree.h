// The string tree: cells show text that the application supplies through
// OnGetText (with DefaultText before it); TLatticeStringTree is the class the
// programs' windows place.
#pragma once

#include <functional>
#include <string>

#include "treeview/basetree.h"

namespace treeview {

class TCustomLatticeStringTree;

using TLSTGetTextEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                            TLSTTextType TextType, std::u16string& CellText)>;
using TLSTPaintTextEvent = std::function<void(TBaseLatticeTree* Sender, TCanvas* TargetCanvas, PLatticeNode Node,
                                              TColumnIndex Column, TLSTTextType TextType, bool& Allowed)>;
using TLSTNewTextEvent = std::function<void(TBaseLatticeTree* Sender, PLatticeNode Node, TColumnIndex Column,
                                            const std::u16string& NewText)>;

class TCustomLatticeStringTree : public TBaseLatticeTree {
 public:
  explicit TCustomLatticeStringTree(TComponent* owner, const TOptionsFactory& optionsFactory = {});
  ~TCustomLatticeStringTree() override;

  TCustomStringTreeOptions& TreeOptions() {
    return static_cast<TCustomStringTreeOptions&>(TBaseLatticeTree::TreeOptions());
  }
  const std::u16string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::u16string& value);
  platform::gui::TTextLayout EditorsTextLayout() const { return FEditorsTextLayout; }
  void SetEditorsTextLayout(platform::gui::TTextLayout value) { FEditorsTextLayout = value; }

  // The text of a cell: DefaultText (with toUseDefaultText), then OnGetText.
  void GetText(PLatticeNode node, TColumnIndex column, std::u16string& text);
  std::u16string Text(PLatticeNode node, TColumnIndex column) {
    std::u16string t;
    GetText(node, column, t);
    return t;
  }
  // OnNewText, then the node is repainted.
  void SetCellText(PLatticeNode node, TColumnIndex column, const std::u16string& text);
  // Offset of the string tree's per-node area (the cached text width).
  uint32_t InternalDataOffset() const { return FInternalDataOffset; }

  TLSTGetTextEvent OnGetText;
  TLSTNewTextEvent OnNewText;
  TLSTPaintTextEvent OnPaintText;

  // 2 x TextMargin plus the pixel width of the text in the tree font.
  int32_t MeasureTextWidth(TCanvas& canvas, PLatticeNode node, TColumnIndex column, const std::u16string& text);
  int32_t DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas = nullptr) override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void DoPaintNode(TLTPaintInfo& paintInfo) override;
  // Grey for a disabled column; false with toHideText or when OnPaintText refuses.
  virtual bool DoPaintText(PLatticeNode node, TCanvas& canvas, TColumnIndex column, TLSTTextType textType);
  virtual void DoGetText(PLatticeNode node, TColumnIndex column, TLSTTextType textType, std::u16string& text);
  virtual void DoNewText(PLatticeNode node, TColumnIndex column, const std::u16string& text);
  bool GetCellText(PLatticeNode node, TColumnIndex column, std::u16string& text) override;

 private:
  void ClearWidthCache();
  std::u16string TextNoInit(PLatticeNode node, TColumnIndex column);
  std::u16string FDefaultText;
  platform::gui::TTextLayout FEditorsTextLayout = platform::gui::TTextLayout::tlTop;
  uint32_t FInternalDataOffset = 0;
};

class TLatticeStringTree : public TCustomLatticeStringTree {
 public:
  explicit TLatticeStringTree(TComponent* owner);
  TStringTreeOptions& TreeOptions() { return static_cast<TStringTreeOptions&>(TBaseLatticeTree::TreeOptions()); }
  void SetTreeOptions(const TStringTreeOptions& value) { value.AssignTo(TreeOptions()); }
};

}  // namespace treeview
