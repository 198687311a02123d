#include "treeview/stringtree.h"

#include <cstring>

#include "platform/gui/controls.h"
#include "platform/text.h"
#include "treeview/resources.h"

namespace treeview {

using namespace platform::gui;

namespace {
uint32_t* CachedWidth(PLatticeNode node, uint32_t offset) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(node) + offset);
}

TBaseLatticeTree::TOptionsFactory StringOptionsFactory(const TBaseLatticeTree::TOptionsFactory& given) {
  if (given) return given;
  return [](TBaseLatticeTree* tree) { return std::make_unique<TStringTreeOptions>(tree); };
}

uint32_t AlignFlag(TAlignment a) {
  return a == TAlignment::taRightJustify ? DT_RIGHT : (a == TAlignment::taCenter ? DT_CENTER : 0);
}

constexpr uint32_t kMultiLineFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;  // 0xA810
constexpr uint32_t kSingleLineFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;                      // 0x824
}  // namespace

TCustomLatticeStringTree::TCustomLatticeStringTree(TComponent* owner, const TOptionsFactory& optionsFactory)
    : TBaseLatticeTree(owner, StringOptionsFactory(optionsFactory)) {
  auto* options = dynamic_cast<TCustomStringTreeOptions*>(&TBaseLatticeTree::TreeOptions());
  if (!options) throw ELatticeTreeError("A string tree needs string tree options.", 0);
  if (options->StringOptions() & toUseDefaultText) FDefaultText = u"Node Cell";
  FInternalDataOffset = AllocateInternalDataArea(sizeof(uint32_t));
  FPaintSetup = std::make_unique<TltEditorPaintSetup>();
  FPaintSetup->CellColor = Color();
  FPaintSetup->TextLayout = FEditorsTextLayout;
  FEditLinks.resize(1);
  UpdateFontMetrics();
  FScrollingPanel = std::make_unique<TScrollingPanel>(this);
  uikit::TltLabel* label = FScrollingPanel->PanelLabel();
  label->OnClick = [this](TObject*) {
    if (OnPanelClick) OnPanelClick(this);
  };
  label->OnDblClick = [this](TObject*) {
    if (OnPanelDblClick) OnPanelDblClick(this);
  };
  label->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    if (OnPanelMouseDown) OnPanelMouseDown(this, b, s, x, y);
  };
  label->OnMouseUp = [this](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    if (OnPanelMouseUp) OnPanelMouseUp(this, b, s, x, y);
  };
}

TCustomLatticeStringTree::~TCustomLatticeStringTree() {
  // The windows of running editors go first: an editor that keeps its text
  // when its window goes (toAutoAcceptEditChange) does so now.
  for (TEditLink* link : FEditLinks)
    if (link && !link->Ended() && link->EditControl()) link->EditControl()->DestroyHandle();
  // Running editors are dropped, never committed.
  for (TEditLink* link : FEditLinks)
    if (link && !link->Ended()) link->CancelEditing();
  FEditLinks.clear();
  FRetiredLinks.clear();
  FLinkStore.clear();
  StopSearches();
  FScrollingPanel.reset();
}

int32_t TCustomLatticeStringTree::VisiblePanelHeight() const {
  return FScrollingPanel && FScrollingPanel->PanelVisible() ? FScrollingPanel->PanelHeight() : 0;
}

void TCustomLatticeStringTree::PanelChanged() {
  UpdateScrollBars(true);
  LayoutScrollingPanel();
}

bool TCustomLatticeStringTree::IsFixedChild(const TControl* control) const {
  if (FScrollingPanel && control == FScrollingPanel->Panel()) return true;
  for (const auto& entry : FSearchStates) {
    const TColumnSearchState* state = entry.second.get();
    if (state && (control == state->Box.get() || control == state->List.get())) return true;
  }
  return false;
}

void TCustomLatticeStringTree::LayoutScrollingPanel() {
  if (FScrollingPanel) FScrollingPanel->UpdatePanelPosition(true, false);
}

void TCustomLatticeStringTree::DoStructureChange(PLatticeNode node, TChangeReason reason) {
  TBaseLatticeTree::DoStructureChange(node, reason);
  LayoutScrollingPanel();
}

void TCustomLatticeStringTree::DoChange(PLatticeNode node) {
  TBaseLatticeTree::DoChange(node);
  LayoutScrollingPanel();
}

void TCustomLatticeStringTree::SetDefaultText(const std::u16string& value) {
  if (value == FDefaultText) return;
  FDefaultText = value;
  if (!Loading()) RepaintTree();
}

uint32_t TCustomLatticeStringTree::CachedTextWidth(PLatticeNode node) const {
  if (!node || node == RootNode()) return 0;
  return *CachedWidth(node, FInternalDataOffset);
}

void TCustomLatticeStringTree::GetText(PLatticeNode node, TColumnIndex column, std::u16string& text) {
  if (node && node != RootNode() && !(node->States & vsInitialized)) InitNode(node);
  text = (TreeOptions().StringOptions() & toUseDefaultText) ? FDefaultText : std::u16string();
  DoGetText(node, column, TLSTTextType::ttNormal, text);
  if (OnExEditorGetText) OnExEditorGetText(this, node, column, nullptr, 0, text);
  if (node != FocusedNode() || column != FocusedColumn()) return;
  FeedLiveLinks(node, column, text);
}

void TCustomLatticeStringTree::LoadEditorTexts(PLatticeNode node, TColumnIndex column) {
  if (!node || node == RootNode()) return;
  std::u16string text;
  GetText(node, column, text);  // the focused cell's links take it there
  // An edit opened on a column other than the focused one.
  if (node != FocusedNode() || column != FocusedColumn()) FeedLiveLinks(node, column, text);
}

void TCustomLatticeStringTree::FeedLiveLinks(PLatticeNode node, TColumnIndex column, const std::u16string& text) {
  for (size_t i = 0; i < FEditLinks.size(); ++i) {
    TEditLink* link = LiveLink(node, column, static_cast<int32_t>(i));
    if (!link) continue;
    // Each editor gets the cell text; what it makes of it stays its own.
    std::u16string editorText = text;
    if (OnExEditorGetText) OnExEditorGetText(this, node, column, link->EditControl(), static_cast<int32_t>(i), editorText);
    link->UpdateText(editorText);
  }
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

// ---- Text events ----------------------------------------------------------------------

bool TCustomLatticeStringTree::DoPaintText(PLatticeNode node, TCanvas& canvas, TColumnIndex column,
                                           TLSTTextType textType) {
  TLatticeTreeColumns& columns = Header().Columns();
  if (columns.IsValidColumn(column) && !(columns[column]->Options() & coEnabled)) canvas.Font().SetColor(clGray);
  bool allowed = !(TreeOptions().PaintOptions() & toHideText);
  if (OnPaintText) OnPaintText(this, &canvas, node, column, textType, allowed);
  FTextAllowed = allowed;
  return allowed;
}

void TCustomLatticeStringTree::DoPaintTextFormat(PLatticeNode node, TCanvas& canvas, TRect& r, uint32_t& drawFormat,
                                                 TLSTTextType textType, TColumnIndex column) {
  if (OnPaintTextFormat) OnPaintTextFormat(this, &canvas, node, column, textType, drawFormat, r);
}

void TCustomLatticeStringTree::DoPaintTextWideChar(PLatticeNode node, TCanvas& canvas, bool& useWideChar,
                                                   TLSTTextType textType, TColumnIndex column) {
  if (OnPaintTextWideChar) OnPaintTextWideChar(this, &canvas, node, column, textType, useWideChar);
}

void TCustomLatticeStringTree::DoGetFontValues(PLatticeNode node, TCanvas& canvas, int32_t& size, uint8_t& charSet,
                                               std::string& name, TLSTTextType textType, TColumnIndex column) {
  if (OnGetFontValues) OnGetFontValues(this, &canvas, node, column, textType, name, charSet, size);
}

std::u16string TCustomLatticeStringTree::DoShortenString(TCanvas& canvas, PLatticeNode node, TColumnIndex column,
                                                         const std::u16string& s, int32_t width, bool rightToLeft,
                                                         int32_t ellipsisWidth) {
  std::u16string result;
  bool done = false;
  if (OnShortenString) OnShortenString(this, &canvas, node, column, s, width, rightToLeft, result, done);
  if (done) return result;
  return ShortenString(canvas, s, width, rightToLeft, ellipsisWidth);
}

// ---- Widths and heights -----------------------------------------------------------------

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
  TFont saved;
  saved.Assign(c.Font());
  bool main = !Header().UseColumns() || column == Header().MainColumn() || column < 0;
  int32_t width = 0;
  if (main) {
    uint32_t* cached = CachedWidth(node, InternalDataOffset());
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

int32_t TCustomLatticeStringTree::MeasureNodeHeight(TCanvas& canvas, PLatticeNode node, TColumnIndex column) {
  if (!node || node == RootNode()) return 0;
  if (!(node->States & vsMultiline)) return static_cast<int32_t>(node->NodeHeight);
  std::u16string text;
  GetText(node, column, text);
  TLTPaintInfo pi;
  pi.Canvas = &canvas;
  pi.Node = node;
  pi.Column = column;
  pi.CellRect = GetDisplayRect(node, column, false, true);
  pi.ContentRect = pi.CellRect;
  uint32_t format = DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX;
  TLatticeTreeColumns& columns = Header().Columns();
  bool valid = columns.IsValidColumn(column);
  pi.BidiMode = valid ? columns[column]->BiDiMode() : BiDiMode();
  pi.Alignment = valid ? columns[column]->Alignment() : Alignment();
  if (pi.BidiMode != TBiDiMode::bdLeftToRight) {
    if (pi.Alignment == TAlignment::taLeftJustify)
      pi.Alignment = TAlignment::taRightJustify;
    else if (pi.Alignment == TAlignment::taRightJustify)
      pi.Alignment = TAlignment::taLeftJustify;
    format |= DT_RTLREADING | DT_RIGHT;
  }
  TColumnIndex next = valid ? columns.GetNextVisibleColumn(column) : InvalidColumn;
  AdjustPaintCellRect(pi, next);
  TRect r = pi.CellRect;
  TFont saved;
  saved.Assign(canvas.Font());
  canvas.Font().Assign(Font());
  ApplyFontValues(pi, TLSTTextType::ttNormal);
  PaintTextOut(pi, TLSTTextType::ttNormal, text, r, format);
  canvas.Font().Assign(saved);
  return r.Bottom - r.Top;
}

// ---- Painting ------------------------------------------------------------------------------

PLatticeNode TCustomLatticeStringTree::EditorsNode() const {
  for (const auto& link : FEditLinks)
    if (link) return link->Node();
  return nullptr;
}

TColumnIndex TCustomLatticeStringTree::EditorsColumn() const {
  for (const auto& link : FEditLinks)
    if (link) return link->Column();
  return NoColumn;
}

TEditLink* TCustomLatticeStringTree::LiveLink(PLatticeNode node, TColumnIndex column, int32_t refIndex) const {
  if (refIndex < 0 || refIndex >= static_cast<int32_t>(FEditLinks.size())) return nullptr;
  TEditLink* link = FEditLinks[static_cast<size_t>(refIndex)];
  if (!link || !node || link->Node() != node || link->Column() != column) return nullptr;
  return link;
}

bool TCustomLatticeStringTree::HasLiveEditors(PLatticeNode node, TColumnIndex column) const {
  for (size_t i = 0; i < FEditLinks.size(); ++i)
    if (LiveLink(node, column, static_cast<int32_t>(i))) return true;
  return false;
}

void TCustomLatticeStringTree::LinksPaintText(TFont& font) {
  for (auto& link : FEditLinks)
    if (link) link->PaintText(font);
}

void TCustomLatticeStringTree::PrepareTextFont(TLTPaintInfo& pi) {
  TCanvas& c = *pi.Canvas;
  PLatticeNode node = pi.Node;
  TLTPaintOptions paint = TreeOptions().PaintOptions();
  c.Font().Assign(Font());
  if ((paint & toHotTrack) && node == HotNode()) {
    c.Font().SetStyle(c.Font().Style() | fsUnderline);
    c.Font().SetColor(Colors().HotColor());
  }
  bool selected = (node->States & vsSelected) != 0;
  if ((pi.PaintOptions & ipSelection) &&
      (pi.Column == FocusedColumn() || (TreeOptions().SelectionOptions() & toFullRowSelect))) {
    if (node == DropTargetNode()) {
      if (DropMode() == TDropMode::dmOnNode || selected) c.Font().SetColor(clHighlightText);
    } else if (selected && (Focused() || (paint & toPopupMode))) {
      c.Font().SetColor(clHighlightText);
    }
  }
  if (!(paint & toHotFonts)) {
    LinksPaintText(c.Font());
    return;
  }
  TLTHotFonts& hot = HotFonts();
  TDisabledLST_FontColors* colors = &hot.DisabledLST_FontColors();
  TDisabledLST_FontStyles* styles = &hot.DisabledLST_FontStyles();
  if (Enabled()) {
    if (Focused()) {
      colors = &hot.FocusedLST_FontColors();
      styles = &hot.FocusedLST_FontStyles();
    } else {
      colors = &hot.UnFocusedLST_FontColors();
      styles = &hot.UnFocusedLST_FontStyles();
    }
  }
  bool focusedNode = node == FocusedNode();
  bool focusedColumn = pi.Column == FocusedColumn();
  if (node == HotNode()) {
    if (!(node->States & vsDisabled) && Enabled()) {
      if (!selected)
        c.Font().SetColor(colors->TrackColor());
      else if (!focusedNode)
        c.Font().SetColor(colors->SelectedNodeTrackColor());
      else if (focusedColumn)
        c.Font().SetColor(colors->FocusedCellTrackColor());
      else
        c.Font().SetColor(colors->FocusedNodeTrackColor());
      if (selected && !focusedNode)
        c.Font().SetStyle(styles->SelectedNodeTrackStyle());
      else if (focusedNode && focusedColumn)
        c.Font().SetStyle(styles->FocusedCellTrackStyle());
      else if (focusedNode)
        c.Font().SetStyle(styles->FocusedNodeTrackStyle());
      else
        c.Font().SetStyle(styles->TrackStyle());
    }
  } else if (selected) {
    if (!focusedNode) {
      c.Font().SetColor(colors->SelectedNodeColor());
      c.Font().SetStyle(styles->SelectedNodeStyle());
    } else if (!focusedColumn) {
      c.Font().SetColor(colors->FocusedNodeColor());
      c.Font().SetStyle(styles->FocusedNodeStyle());
    } else {
      c.Font().SetColor(colors->FocusedCellColor());
      c.Font().SetStyle(styles->FocusedCellStyle());
    }
  } else {
    if (node->States & vsDisabled) {
      colors = &hot.DisabledLST_FontColors();
      styles = &hot.DisabledLST_FontStyles();
    }
    c.Font().SetColor(colors->FontColor());
    c.Font().SetStyle(styles->FontStyle());
  }
  TFont saved;
  saved.Assign(c.Font());
  PLatticeNode editorsNode = EditorsNode();
  if (editorsNode && node == editorsNode) {
    c.Font().SetColor(hot.EditingLST_FontColors().FontColor());
    c.Font().SetStyle(hot.EditingLST_FontStyles().FontStyle());
    LinksPaintText(c.Font());
    c.Font().Assign(saved);
  } else if (editorsNode != FocusedNode() && EditorsColumn() != FocusedColumn()) {
    LinksPaintText(c.Font());
  }
}

void TCustomLatticeStringTree::ApplyDisabledColour(TLTPaintInfo& pi) {
  PLatticeNode node = pi.Node;
  if (!(node->States & vsDisabled) && Enabled()) return;
  TDisabledLST_FontColors& d = HotFonts().DisabledLST_FontColors();
  bool selected = (node->States & vsSelected) != 0;
  bool focusedNode = node == FocusedNode();
  bool focusedCell = focusedNode && pi.Column == FocusedColumn();
  TFont& f = pi.Canvas->Font();
  if (selected && !focusedNode)
    f.SetColor(d.SelectedNodeColor());
  else if (focusedCell)
    f.SetColor(d.FocusedCellColor());
  else if (focusedNode)
    f.SetColor(d.FocusedNodeColor());
  else
    f.SetColor(d.FontColor());
}

void TCustomLatticeStringTree::ApplyFontValues(TLTPaintInfo& pi, TLSTTextType textType) {
  TCanvas& c = *pi.Canvas;
  int32_t size = c.Font().Size();
  uint8_t charSet = c.Font().Charset();
  std::string name = c.Font().Name();
  DoGetFontValues(pi.Node, c, size, charSet, name, textType, pi.Column);
  if (name != c.Font().Name()) c.Font().SetName(name);
  if (charSet != c.Font().Charset()) c.Font().SetCharset(charSet);
  if (size != c.Font().Size()) c.Font().SetSize(size);
}

void TCustomLatticeStringTree::PaintTextOut(TLTPaintInfo& pi, TLSTTextType textType, const std::u16string& text,
                                            TRect& r, uint32_t format) {
  TCanvas& c = *pi.Canvas;
  bool useWideChar = false;
  DoPaintTextWideChar(pi.Node, c, useWideChar, textType, pi.Column);
  if (useWideChar) {
    DrawTextW(c, std::u16string_view(text), r, format);
  } else {
    // The 8-bit path: what the system code page cannot show is lost.
    std::u16string narrowed = platform::Cp1252ToUtf16(platform::Utf16ToCp1252(text));
    DrawText(c, std::u16string_view(narrowed), r, format);
  }
}

void TCustomLatticeStringTree::DrawCellText(TLTPaintInfo& pi, std::u16string text) {
  FTextAllowed = true;
  PrepareTextFont(pi);
  TCanvas& c = *pi.Canvas;
  PLatticeNode node = pi.Node;
  TRect r = pi.ContentRect;
  uint32_t format = 0;
  bool rtl = pi.BidiMode != TBiDiMode::bdLeftToRight;
  r.Left += TextMargin();
  r.Right -= TextMargin();
  if (node->States & vsMultiline) {
    DoPaintText(node, c, pi.Column, TLSTTextType::ttNormal);
    DoPaintTextFormat(node, c, r, format, TLSTTextType::ttNormal, pi.Column);
    if (format == 0) {
      format = AlignFlag(pi.Alignment) | kMultiLineFormat;
      if (rtl) format |= DT_RTLREADING;
    }
    ApplyDisabledColour(pi);
  } else {
    int32_t ellipsisWidth = FEllipsisWidth;
    TFont before;
    before.Assign(c.Font());
    DoPaintText(node, c, pi.Column, TLSTTextType::ttNormal);
    DoPaintTextFormat(node, c, r, format, TLSTTextType::ttNormal, pi.Column);
    bool ownFormat = format != 0;
    if (!ownFormat) {
      format = kSingleLineFormat;
      if (rtl) format |= DT_RTLREADING;
    }
    ApplyFontValues(pi, TLSTTextType::ttNormal);
    bool fontChanged = !before.SameAs(c.Font()) || before.Color() != c.Font().Color();
    if (fontChanged) {
      ellipsisWidth = 0;
      pi.NodeWidth = c.TextWidth(std::u16string_view(text)) + 2 * TextMargin();
    }
    ApplyDisabledColour(pi);
    if (!ownFormat) {
      if (pi.Column < 0) {
        format |= AlignFlag(pi.Alignment);
      } else if (r.Right - r.Left < pi.NodeWidth - 2 * TextMargin()) {
        text = DoShortenString(c, node, pi.Column, text, r.Right - r.Left, rtl, ellipsisWidth);
        if (pi.Alignment == TAlignment::taRightJustify) format |= DT_RIGHT;
      } else {
        format |= AlignFlag(pi.Alignment);
      }
    }
  }
  // vsNoCheckBox concerns check boxes and navigation only: the text is drawn.
  if (!FTextAllowed) return;
  c.SetBkMode(TRANSPARENT);
  PaintTextOut(pi, TLSTTextType::ttNormal, text, r, format);
}

void TCustomLatticeStringTree::DrawStaticText(TLTPaintInfo& pi) {
  PLatticeNode node = pi.Node;
  if (Alignment() == TAlignment::taCenter || (node->States & vsMultiline) ||
      !(TreeOptions().StringOptions() & toShowStaticText))
    return;
  std::u16string text;
  DoGetText(node, pi.Column, TLSTTextType::ttStatic, text);
  if (text.empty()) return;
  TCanvas& c = *pi.Canvas;
  c.Font().Assign(Font());
  if (TreeOptions().SelectionOptions() & toFullRowSelect) {
    bool selected = (node->States & vsSelected) != 0;
    bool highlight = node == DropTargetNode()
                         ? (DropMode() == TDropMode::dmOnNode || selected)
                         : (selected && (Focused() || (TreeOptions().PaintOptions() & toPopupMode)));
    c.Font().SetColor(highlight ? clHighlightText : Font().Color());
  }
  DoPaintText(node, c, pi.Column, TLSTTextType::ttStatic);
  ApplyDisabledColour(pi);
  TRect r = pi.ContentRect;
  if (pi.Alignment == TAlignment::taRightJustify)
    r.Right = pi.ContentRect.Right - pi.NodeWidth - TextMargin();
  else
    r.Left = pi.ContentRect.Left + pi.NodeWidth + TextMargin();
  bool allowed = true;
  if (OnPaintStaticText) OnPaintStaticText(this, &c, node, pi.Column, text, r, allowed);
  if (!allowed || !FTextAllowed) return;
  uint32_t format = 0;
  DoPaintTextFormat(node, c, r, format, TLSTTextType::ttStatic, pi.Column);
  if (format == 0) format = kSingleLineFormat;
  c.SetBkMode(TRANSPARENT);
  ApplyFontValues(pi, TLSTTextType::ttStatic);
  PaintTextOut(pi, TLSTTextType::ttStatic, text, r, format);
}

void TCustomLatticeStringTree::DoPaintNode(TLTPaintInfo& pi) {
  std::u16string text;
  GetText(pi.Node, pi.Column, text);
  if (!text.empty()) DrawCellText(pi, text);
  DrawStaticText(pi);
}

void TCustomLatticeStringTree::AdjustPaintCellRect(TLTPaintInfo& pi, TColumnIndex& next) {
  TLatticeTreeColumns& columns = Header().Columns();
  if (!(TreeOptions().AutoOptions() & toAutoSpanColumns) || !Header().UseColumns() ||
      !columns.IsValidColumn(pi.Column) || columns[pi.Column]->BiDiMode() != TBiDiMode::bdLeftToRight) {
    TBaseLatticeTree::AdjustPaintCellRect(pi, next);
    return;
  }
  while (next >= 0 && columns.IsValidColumn(next) && ColumnIsEmpty(pi.Node, next) &&
         columns[next]->BiDiMode() == TBiDiMode::bdLeftToRight) {
    pi.CellRect.Right += columns[next]->Width();
    next = columns.GetNextVisibleColumn(next);
  }
}

void TCustomLatticeStringTree::InvalidateNode(PLatticeNode node) {
  if (node && node != RootNode()) {
    *CachedWidth(node, InternalDataOffset()) = 0;
    node->States &= ~vsHeightMeasured;
  }
  TBaseLatticeTree::InvalidateNode(node);
  if (HasEditors()) ApplyLinkFrameChanges();
}

void TCustomLatticeStringTree::DoReinitNode(PLatticeNode node) {
  if (node && node != RootNode()) {
    *CachedWidth(node, InternalDataOffset()) = 0;
    node->States &= ~vsHeightMeasured;
  }
}

void TCustomLatticeStringTree::MainColumnChanged() {
  TBaseLatticeTree::MainColumnChanged();
  ClearWidthCache();
}

void TCustomLatticeStringTree::GetTextInfo(PLatticeNode node, TColumnIndex column, TFont& font, TRect& r,
                                           std::u16string& text) {
  r = TRect();
  text.clear();
  font.Assign(Font());
  if (!node || node == RootNode()) return;
  TCanvas& c = Canvas();
  c.Font().Assign(Font());
  TFont before;
  before.Assign(c.Font());
  TLTPaintInfo pi;
  pi.Canvas = &c;
  pi.Node = node;
  pi.Column = column;
  DoPaintText(node, c, column, TLSTTextType::ttNormal);
  int32_t height = FTextHeight;
  if (!before.SameAs(c.Font()) || before.Color() != c.Font().Color()) {
    font.Assign(c.Font());
    height = c.TextMetrics().tmHeight;
  }
  GetText(node, column, text);
  r = GetDisplayRect(node, column, !(node->States & vsMultiline), true);
  if (TreeOptions().PaintOptions() & toShowHorzGridLines) r.Bottom -= 1;
  int32_t centre = (r.Top + r.Bottom) / 2;
  r.Top = centre - height / 2;
  r.Bottom = r.Top + height;
  if (TreeOptions().MiscOptions() & toUseInternalObjects) r.Left -= 1;
}

void TCustomLatticeStringTree::ClearWidthCache() {
  for (PLatticeNode n = GetFirstNoInit(); n; n = GetNextNoInit(n)) *CachedWidth(n, InternalDataOffset()) = 0;
}

void TCustomLatticeStringTree::UpdateFontMetrics() {
  TBitmap memory(1, 1);
  TCanvas& c = memory.Canvas();
  c.Font().Assign(Font());
  FTextHeight = c.TextMetrics().tmHeight;
  FEllipsisWidth = c.TextWidth(std::u16string_view(u"..."));
}

void TCustomLatticeStringTree::Dispatch(platform::TMessage& m) {
  if (HandleSearchMessage(m)) return;
  if (m.Msg == WM_FREEEDITLINKS) {
    FreeRetiredLinks();
    return;
  }
  TBaseLatticeTree::Dispatch(m);
  if (m.Msg == platform::gui::WM_MOUSEMOVE) {
    UpdateHotButtonMarks();
    HandleMouseMoveExtras(m);
  }
  if (m.Msg == platform::gui::WM_SIZE) LayoutScrollingPanel();
  if (m.Msg == platform::gui::CM_FONTCHANGED) {
    UpdateFontMetrics();
    ClearWidthCache();
  }
}

// ---- Typed editors ----------------------------------------------------------------------

uint32_t TCustomLatticeStringTree::GetExEditorCount(PLatticeNode node, TColumnIndex column) {
  if (node && node != RootNode() && !(node->States & vsInitialized)) InitNode(node);
  if (OnGetExEditorCount) {
    uint32_t count = 0;
    OnGetExEditorCount(this, node, column, count);
    if (count != 0) return count;
  }
  if (!OnGetExEditor) return 0;
  TltEditorType type = TltEditorType::lt_None;
  bool allowed = true;
  TltEditorPaintSetup fresh;
  OnGetExEditor(this, node, column, type, 0, &fresh, allowed);
  return allowed && type != TltEditorType::lt_None ? 1 : 0;
}

void TCustomLatticeStringTree::GetExEditorTypes(PLatticeNode node, TColumnIndex column,
                                                std::vector<TltEditorType>& types) {
  uint32_t count = GetExEditorCount(node, column);
  types.assign(count, TltEditorType::lt_None);
  TltEditorType type = TltEditorType::lt_None;
  bool allowed = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (OnGetExEditor) OnGetExEditor(this, node, column, type, static_cast<int32_t>(i), FPaintSetup.get(), allowed);
    types[i] = allowed ? type : TltEditorType::lt_None;
  }
}

void TCustomLatticeStringTree::GetExEditorValues(PLatticeNode node, TColumnIndex column,
                                                 std::vector<int32_t>& values) {
  uint32_t count = GetExEditorCount(node, column);
  values.assign(count, -1);
  for (uint32_t i = 0; i < count; ++i) {
    TltEditorType type = TltEditorType::lt_None;
    bool allowed = true;
    if (OnGetExEditor) OnGetExEditor(this, node, column, type, static_cast<int32_t>(i), FPaintSetup.get(), allowed);
    values[i] = FPaintSetup->CheckState;
  }
  // Without the set-up event every entry would take the last place's value.
  if (!OnGetExEditorSetup) return;
  for (uint32_t i = 0; i < count; ++i) {
    OnGetExEditorSetup(this, node, column, FPaintSetup.get());
    values[i] = FPaintSetup->CheckState;
  }
}

void TCustomLatticeStringTree::GetExEditorTexts(PLatticeNode node, TColumnIndex column,
                                                std::vector<std::u16string>& texts) {
  std::u16string text;
  GetText(node, column, text);
  uint32_t count = GetExEditorCount(node, column);
  texts.assign(count, std::u16string());
  if (!OnExEditorGetText) return;
  for (uint32_t i = 0; i < count; ++i) {
    TEditLink* link = LiveLink(node, column, static_cast<int32_t>(i));
    std::u16string t = text;
    OnExEditorGetText(this, node, column, link ? link->EditControl() : nullptr, static_cast<int32_t>(i), t);
    texts[i] = t;
  }
}

void TCustomLatticeStringTree::DoExEditorGetText(TObject* editor, int32_t refIndex, std::u16string& text) {
  if (OnExEditorGetText) OnExEditorGetText(this, FocusedNode(), FocusedColumn(), editor, refIndex, text);
}

void TCustomLatticeStringTree::DoExEditorPaintText(TObject* editor, int32_t refIndex, bool& allowed, TFont& font) {
  if (OnExEditorPaintText) OnExEditorPaintText(this, FocusedNode(), FocusedColumn(), editor, refIndex, font, allowed);
}

// ---- Hints, spans and search --------------------------------------------------------------

std::u16string TCustomLatticeStringTree::DoGetNodeHint(PLatticeNode node, TColumnIndex column) {
  std::u16string text = TBaseLatticeTree::DoGetNodeHint(node, column);
  if (OnGetHint) OnGetHint(this, node, column, TLSTTextType::ttNormal, text);
  return text;
}

std::u16string TCustomLatticeStringTree::DoGetNodeToolTip(PLatticeNode node, TColumnIndex column) {
  return Text(node, column);
}

bool TCustomLatticeStringTree::DoGetEditorHint(PLatticeNode node, TColumnIndex column, int32_t refIndex,
                                               TLSTTextType textType, std::u16string& text) {
  TBaseLatticeTree::DoGetEditorHint(node, column, refIndex, textType, text);
  bool allowed = true;
  if (OnExEditorGetHint) OnExEditorGetHint(this, node, column, refIndex, TLSTTextType::ttNormal, text, allowed);
  return allowed;
}

bool TCustomLatticeStringTree::ColumnIsEmpty(PLatticeNode node, TColumnIndex column) {
  std::u16string text;
  GetText(node, column, text);
  return text.empty() && TBaseLatticeTree::ColumnIsEmpty(node, column);
}

int32_t TCustomLatticeStringTree::DoIncrementalSearch(PLatticeNode node, const std::u16string& text) {
  if (OnIncrementalSearch) return TBaseLatticeTree::DoIncrementalSearch(node, text);
  std::u16string cell;
  GetText(node, FocusedColumn(), cell);
  return cell.compare(0, text.size(), text) == 0 && cell.size() >= text.size() ? 0 : 1;
}

// ---- Streaming ------------------------------------------------------------------------------

void TCustomLatticeStringTree::WriteCaptionChunk(platform::TStream& stream, PLatticeNode node) {
  if (!(TreeOptions().StringOptions() & toSaveCaptions) || !node || node == RootNode() ||
      !(node->States & vsInitialized))
    return;
  std::u16string text;
  GetText(node, Header().MainColumn(), text);
  if (text.empty()) return;
  int32_t header[2] = {CaptionChunk, static_cast<int32_t>(2 * text.size())};
  stream.WriteBuffer(header, sizeof(header));
  stream.WriteBuffer(text.data(), header[1]);
}

void TCustomLatticeStringTree::WriteNode(platform::TStream& stream, PLatticeNode node) {
  TBaseLatticeTree::WriteNode(stream, node);
  WriteCaptionChunk(stream, node);
}

bool TCustomLatticeStringTree::ReadChunk(platform::TStream& stream, int32_t version, PLatticeNode node,
                                         int32_t chunkType, int32_t chunkSize) {
  if (chunkType != CaptionChunk) return TBaseLatticeTree::ReadChunk(stream, version, node, chunkType, chunkSize);
  // A lying length must not read past the stream; half a character is corrupt data.
  if (chunkSize < 0 || chunkSize > stream.Size() - stream.Position())
    throw ELatticeTreeError(SStreamTooSmall, hcTFStreamTooSmall);
  if (chunkSize % 2) throw ELatticeTreeError(SCorruptStream2, hcTFCorruptStream2);
  std::u16string text(static_cast<size_t>(chunkSize / 2), u'\0');
  if (!text.empty()) stream.ReadBuffer(text.data(), static_cast<int32_t>(2 * text.size()));
  SetCellText(node, Header().MainColumn(), text);
  return true;
}

bool TCustomLatticeStringTree::DefaultTextStored() const {
  bool internal = (const_cast<TCustomLatticeStringTree*>(this)->TreeOptions().MiscOptions() & toUseInternalObjects) != 0;
  return FDefaultText != (internal ? u"Node Cell" : u"Node");
}

void TCustomLatticeStringTree::ReadOldStringOptions(const std::vector<int32_t>& oldValues) {
  TLTStringOptions options = 0;
  for (int32_t v : oldValues) {
    if (v == 0) options |= toSaveCaptions;
    if (v == 1) options |= toShowStaticText;
  }
  TreeOptions().SetStringOptions(options);
}

void TCustomLatticeStringTree::WriteExtraProperties(platform::TWriter& writer) const {
  if (!DefaultTextStored()) return;
  writer.WriteStr("WideDefaultText");
  writer.WriteWideString(FDefaultText);
}

bool TCustomLatticeStringTree::ReadExtraProperty(platform::TReader& reader, const std::string& name) {
  if (name == "WideDefaultText") {
    // An ANSI value of an older form is widened.
    FDefaultText = reader.ReadWideString();
    return true;
  }
  if (name == "StringOptions") {
    std::vector<int32_t> values;
    for (const std::string& v : reader.ReadSet()) {
      if (v == "soSaveCaptions") values.push_back(0);
      if (v == "soShowStaticText") values.push_back(1);
    }
    ReadOldStringOptions(values);
    return true;
  }
  return false;
}

TLatticeStringTree::TLatticeStringTree(TComponent* owner)
    : TCustomLatticeStringTree(owner,
                               [](TBaseLatticeTree* tree) { return std::make_unique<TStringTreeOptions>(tree); }) {}

}  // namespace treeview
