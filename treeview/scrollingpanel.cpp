// The scrolling panel: its strip, caption and placement.
#include "treeview/scrollingpanel.h"

#include "treeview/stringtree.h"

namespace treeview {

using namespace platform::gui;

TScrollingPanel::TScrollingPanel(TCustomLatticeStringTree* tree) : FTree(tree), FColor(tree->Color()) {
  FFont.SetName("Arial");
  FFont.SetSize(9);
  FFont.SetStyle(fsBold | fsUnderline);
  FFont.SetColor(0xFF0000);
  FPanel = std::make_unique<uikit::TltImagePanel>(nullptr);
  FPanel->SetAcceptsControls(false);
  FPanel->SetAlign(TAlign::alNone);
  FPanel->SetAlignment(TAlignment::taLeftJustify);
  FPanel->SetTransparent(false);
  FPanel->SetColor(FColor);
  FPanel->SetVisible(false);
  FPanel->SetParent(tree);
  FPanel->SetBounds(0, 0, tree->Width(), FHeight);
  FPanel->SetAutoSize(true);
  FPanel->OnPictureLayout = [this] { PictureLayout(); };
  FPanel->Font().Assign(FFont);

  FSpacer = std::make_unique<uikit::TltLabel>(nullptr);
  FSpacer->SetParent(FPanel.get());
  FSpacer->SetHotSpot(false);
  FSpacer->SetTransparent(true);
  FSpacer->SetAlign(TAlign::alLeft);
  FSpacer->SetWidth(FMargin);

  FLabel = std::make_unique<uikit::TltLabel>(nullptr);
  FLabel->SetParent(FPanel.get());
  FLabel->SetLayout(TTextLayout::tlCenter);
  FLabel->SetAlign(TAlign::alLeft);
  FLabel->SetCaption(FCaption);
  FLabel->SetTransparent(true);
  FLabel->Font().Assign(FFont);
  FLabel->SetFontColor(FFont.Color());
  FLabel->SetFontHoverColor(FHoverColor);
  FLabel->SetFontDownColor(FDownColor);
  FLabel->SetHotSpot(FHotSpot);
  FLabel->SetCursor(FCursor);
  FPanel->SetCursor(tree->Cursor());
  FPanel->SetVisible(FVisible);
}

TScrollingPanel::~TScrollingPanel() {
  FLabel.reset();
  FSpacer.reset();
  FPanel.reset();
}

void TScrollingPanel::Assign(const TScrollingPanel& s) {
  SetPanelCaption(s.FCaption);
  SetPanelFont(s.FFont);
  SetPanelColor(s.FColor);
  SetPanelHeight(s.FHeight);
  SetPanelMargin(s.FMargin);
  SetPanelVisible(s.FVisible);
  SetPanelFontHoverColor(s.FHoverColor);
  SetPanelFontDownColor(s.FDownColor);
  SetPanelHotSpot(s.FHotSpot);
  SetPanelCursor(s.FCursor);
  FPanel->SetCursor(s.FPanel->Cursor());
}

void TScrollingPanel::SetPanelCaption(const std::u16string& value) {
  if (value == FCaption) return;
  FCaption = value;
  FLabel->SetCaption(value);
}

void TScrollingPanel::SetPanelCaptionPosX(int32_t value) {
  FCaptionPosX = value;
  FLabel->SetLeft(value < 0 ? 0 : value);
}

void TScrollingPanel::SetPanelCaptionPosY(int32_t value) {
  FCaptionPosY = value;
  FLabel->SetTop(value < 0 ? 0 : value);
}

void TScrollingPanel::SetPanelFont(const TFont& value) {
  FFont.Assign(value);
  FPanel->Font().Assign(value);
  FLabel->Font().Assign(value);
  FLabel->SetFontColor(value.Color());
}

void TScrollingPanel::SetPanelColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  FPanel->SetColor(value);
}

void TScrollingPanel::SetPanelHeight(int32_t value) {
  if (value == FHeight) return;
  FHeight = value;
  FPanel->SetHeight(value);
  UpdatePanelPosition(true, false);
  FTree->PanelChanged();
}

void TScrollingPanel::SetPanelMargin(int32_t value) {
  if (value == FMargin) return;
  FMargin = value;
  FSpacer->SetWidth(value);
}

void TScrollingPanel::SetPanelVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  FPanel->SetVisible(value);
  UpdatePanelPosition(value, !value);
  FTree->PanelChanged();
  if (!FTree->Loading() && FTree->HandleAllocated()) FTree->RecreateWindow();
}

void TScrollingPanel::SetPanelFontHoverColor(TColor value) {
  if (value == FHoverColor) return;
  FHoverColor = value;
  FLabel->SetFontHoverColor(value);
}

void TScrollingPanel::SetPanelFontDownColor(TColor value) {
  if (value == FDownColor) return;
  FDownColor = value;
  FLabel->SetFontDownColor(value);
}

void TScrollingPanel::SetPanelHotSpot(bool value) {
  if (value == FHotSpot) return;
  FHotSpot = value;
  FLabel->SetHotSpot(value);
}

void TScrollingPanel::SetPanelCursor(TCursor value) {
  if (value == FCursor) return;
  FCursor = value;
  FLabel->SetCursor(value);
}

TRect TScrollingPanel::CalcPanelRect() {
  int32_t width = 0;
  TLTHeader& header = FTree->Header();
  if (header.UseColumns())
    for (TLatticeTreeColumn* c : header.Columns().ShownColumnsByPosition()) width += c->Width();
  if (width <= 0) width = FTree->ClientWidth();
  if (!FVisible) return TRect(0, 0, width, 0);
  const int32_t clientHeight = FTree->ClientHeight();
  // Rows that reach into the strip's bottom place push it to the bottom.
  if (FTree->GetNodeAt(10, clientHeight - FHeight + 2)) return TRect(0, clientHeight - FHeight, width, clientHeight);
  int32_t top = 0;
  if (PLatticeNode last = FTree->GetLastVisibleNoInit()) top = FTree->GetDisplayRect(last, NoColumn, false, true).Bottom;
  return TRect(0, top, width, top + FHeight);
}

void TScrollingPanel::UpdatePanelPosition(bool bringToFront, bool boundsOnly) {
  if (!FLabel->Visible()) return;
  if (FTree->Designing()) {
    FPanel->SetBoundsRect(CalcPanelRect());
    FPanel->BringToFront();
  } else if (boundsOnly) {
    FPanel->SetBoundsRect(CalcPanelRect());
  } else if (FVisible) {
    FLabel->SetVisible(false);
    if (bringToFront) {
      FPanel->SetBoundsRect(CalcPanelRect());
      FPanel->BringToFront();
      FPanel->Invalidate();
    }
    FLabel->SetVisible(true);
  }
  FPanel->Invalidate();
}

void TScrollingPanel::PictureLayout() {
  if (!FPanel->HasPicture()) return;
  FLabel->SetAlign(TAlign::alNone);
  FLabel->SetHeight(15);
  if (FCaptionPosX < 0) FCaptionPosX = FPanel->Picture().Width() + 4;
  if (FCaptionPosY < 0) FCaptionPosY = FPanel->Picture().Height() - FLabel->Height();
  FLabel->SetLeft(FCaptionPosX);
  FLabel->SetTop(FCaptionPosY);
}

}  // namespace treeview
