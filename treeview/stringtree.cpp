#include "treeview/stringtree.h"

#include <cstring>

#include "platform/gui/controls.h"
#include "treeview/resources.h"

namespace treeview {

using namespace platform::gui;

namespace {
uint32_t* CachedWidth(TBaseLatticeTree* tree, PLatticeNode node, uint32_t offset) {
  (void)tree;
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(node) + offset);
}
}  // namespace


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
  if (node && node != RootNode()) *CachedWidth(this, node, InternalDataOffset()) = 0;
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

// ---- Text widths and painting -------------------------------------------------------------


bool TCustomLatticeStringTree::DoPaintText(PLatticeNode node, TCanvas& canvas, TColumnIndex column,
                                           TLSTTextType textType) {
  TLatticeTreeColumns& columns = Header().Columns();
  if (columns.IsValidColumn(column) && !(columns[column]->Options() & coEnabled)) canvas.Font().SetColor(clGray);
  bool allowed = !(TreeOptions().PaintOptions() & toHideText);
  if (OnPaintText) OnPaintText(this, &canvas, node, column, textType, allowed);
  return allowed;
}

int32_t TCustomLatticeStringTree::MeasureTextWidth(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                                   const std::u16string& text) {
  int32_t width = 2 * TextMargin();
  if (text.empty()) return width;
  canvas.Font().Assign(Font());
  DoPaintText(node, canvas, column, TLSTTextType::ttNormal);
  TSize size;
  GetTextExtentPoint32(canvas, text, size);
  return width + size.cx;
}

// Measuring asks for the text without initialising the node.
std::u16string TCustomLatticeStringTree::TextNoInit(PLatticeNode node, TColumnIndex column) {
  std::u16string text = (TreeOptions().StringOptions() & toUseDefaultText) ? FDefaultText : std::u16string();
  DoGetText(node, column, TLSTTextType::ttNormal, text);
  return text;
}

int32_t TCustomLatticeStringTree::DoGetNodeWidth(PLatticeNode node, TColumnIndex column, TCanvas* canvas) {
  if (!node || node == RootNode()) return 0;
  TLatticeTreeColumns& columns = Header().Columns();
  if ((node->States & vsMultiline) && columns.IsValidColumn(column)) return columns[column]->Width();
  TCanvas measure;
  TCanvas& c = canvas ? *canvas : measure;
  // Measuring must not change what the caller's canvas paints with.
  platform::gui::TFont saved;
  saved.Assign(c.Font());
  bool main = !Header().UseColumns() || column == Header().MainColumn() || column < 0;
  int32_t width = 0;
  if (main) {
    uint32_t* cached = CachedWidth(this, node, InternalDataOffset());
    if (*cached == 0) {
      std::u16string text = TextNoInit(node, column);
      *cached = static_cast<uint32_t>(MeasureTextWidth(c, node, column, text));
    }
    width = static_cast<int32_t>(*cached);
  } else {
    std::u16string text = TextNoInit(node, column);
    width = MeasureTextWidth(c, node, column, text);
  }
  c.Font().Assign(saved);
  return width;
}

void TCustomLatticeStringTree::DoPaintNode(TLTPaintInfo& pi) {
  std::u16string text;
  GetText(pi.Node, pi.Column, text);
  if (text.empty()) return;
  TCanvas& c = *pi.Canvas;
  c.Font().Assign(Font());
  PLatticeNode node = pi.Node;
  bool selected = (node->States & vsSelected) != 0;
  if ((pi.PaintOptions & ipSelection) &&
      (pi.Column == FocusedColumn() || (TreeOptions().SelectionOptions() & toFullRowSelect))) {
    if (node == DropTargetNode()) {
      if (DropMode() == TDropMode::dmOnNode || selected) c.Font().SetColor(clHighlightText);
    } else if (selected && (Focused() || (TreeOptions().PaintOptions() & toPopupMode))) {
      c.Font().SetColor(clHighlightText);
    }
  }
  TRect r = pi.ContentRect;
  r.Left += TextMargin();
  r.Right -= TextMargin();
  bool allowed = DoPaintText(node, c, pi.Column, TLSTTextType::ttNormal);
  if ((node->States & vsDisabled) || !Enabled()) {
    TDisabledLST_FontColors& d = HotFonts().DisabledLST_FontColors();
    bool focusedNode = node == FocusedNode();
    bool focusedCell = focusedNode && pi.Column == FocusedColumn();
    if (selected && !focusedNode)
      c.Font().SetColor(d.SelectedNodeColor());
    else if (focusedCell)
      c.Font().SetColor(d.FocusedCellColor());
    else if (focusedNode)
      c.Font().SetColor(d.FocusedNodeColor());
    else
      c.Font().SetColor(d.FontColor());
  }
  // vsNoCheckBox concerns check boxes and navigation only: the text is drawn.
  if (!allowed) return;
  bool rtl = pi.BidiMode != platform::gui::TBiDiMode::bdLeftToRight;
  uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  if (node->States & vsMultiline) format = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
  if (rtl) format |= DT_RTLREADING;
  auto alignFlag = [](platform::gui::TAlignment a) -> uint32_t {
    return a == platform::gui::TAlignment::taRightJustify ? DT_RIGHT
                                                          : (a == platform::gui::TAlignment::taCenter ? DT_CENTER : 0);
  };
  if (!(node->States & vsMultiline) && r.Width() < pi.NodeWidth - 2 * TextMargin()) {
    text = ShortenString(c, text, r.Width(), rtl);
    if (pi.Alignment == platform::gui::TAlignment::taRightJustify) format |= DT_RIGHT;
  } else {
    format |= alignFlag(pi.Alignment);
  }
  c.SetBkMode(TRANSPARENT);
  DrawText(c, std::u16string_view(text), r, format);
}

void TCustomLatticeStringTree::ClearWidthCache() {
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) *CachedWidth(this, n, InternalDataOffset()) = 0;
}

void TCustomLatticeStringTree::Dispatch(platform::TMessage& m) {
  TBaseLatticeTree::Dispatch(m);
  if (m.Msg == platform::gui::CM_FONTCHANGED) ClearWidthCache();
}

TLatticeStringTree::TLatticeStringTree(TComponent* owner)
    : TCustomLatticeStringTree(owner,
                               [](TBaseLatticeTree* tree) { return std::make_unique<TStringTreeOptions>(tree); }) {}

}  // namespace treeview
