#include "treeview/stringtree.h"

namespace treeview {

namespace {
TBaseLatticeTree::TOptionsFactory StringOptionsFactory(const TBaseLatticeTree::TOptionsFactory& given) {
  if (given) return given;
  return [](TBaseLatticeTree* tree) { return std::make_unique<TStringTreeOptions>(tree); };
}
}  // namespace

TCustomLatticeStringTree::TCustomLatticeStringTree(TComponent* owner, const TOptionsFactory& optionsFactory)
    : TBaseLatticeTree(owner, StringOptionsFactory(optionsFactory)) {
  auto* options = dynamic_cast<TCustomStringTreeOptions*>(&TBaseLatticeTree::TreeOptions());
  if (!options) throw ELatticeTreeError("A string tree needs string tree options.", 0);
  if (options->StringOptions() & toUseDefaultText) FDefaultText = u"Node Cell";
  FInternalDataOffset = AllocateInternalDataArea(sizeof(uint32_t));
}

TCustomLatticeStringTree::~TCustomLatticeStringTree() = default;

void TCustomLatticeStringTree::SetDefaultText(const std::u16string& value) {
  if (value == FDefaultText) return;
  FDefaultText = value;
  if (!Loading()) RepaintTree();
}

void TCustomLatticeStringTree::GetText(PLatticeNode node, TColumnIndex column, std::u16string& text) {
  if (node && node != RootNode() && !(node->States & vsInitialized)) InitNode(node);
  text = (TreeOptions().StringOptions() & toUseDefaultText) ? FDefaultText : std::u16string();
  DoGetText(node, column, TLSTTextType::ttNormal, text);
}

void TCustomLatticeStringTree::SetCellText(PLatticeNode node, TColumnIndex column, const std::u16string& text) {
  DoNewText(node, column, text);
  InvalidateNode(node);
}

void TCustomLatticeStringTree::DoGetText(PLatticeNode node, TColumnIndex column, TLSTTextType textType,
                                         std::u16string& text) {
  if (OnGetText) OnGetText(this, node, column, textType, text);
}

void TCustomLatticeStringTree::DoNewText(PLatticeNode node, TColumnIndex column, const std::u16string& text) {
  if (OnNewText) OnNewText(this, node, column, text);
}

bool TCustomLatticeStringTree::GetCellText(PLatticeNode node, TColumnIndex column, std::u16string& text) {
  GetText(node, column, text);
  return true;
}

TLatticeStringTree::TLatticeStringTree(TComponent* owner)
    : TCustomLatticeStringTree(owner,
                               [](TBaseLatticeTree* tree) { return std::make_unique<TStringTreeOptions>(tree); }) {}

}  // namespace treeview
