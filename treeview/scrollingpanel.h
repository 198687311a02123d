// The scrolling panel of a tree: a strip, normally hidden, right under the
// last visible row (or at the bottom of the client area when the rows fill
// it) with a clickable caption.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/graphics.h"
#include "treeview/types.h"
#include "uikit/panels.h"

namespace treeview {

class TCustomLatticeStringTree;

class TScrollingPanel : public TObject {
 public:
  explicit TScrollingPanel(TCustomLatticeStringTree* tree);
  ~TScrollingPanel() override;

  uikit::TltImagePanel* Panel() const { return FPanel.get(); }
  uikit::TltLabel* PanelLabel() const { return FLabel.get(); }
  // Through the write accessors, in the order of the properties.
  void Assign(const TScrollingPanel& source);

  const std::u16string& PanelCaption() const { return FCaption; }
  void SetPanelCaption(const std::u16string& value);
  int32_t PanelCaptionPosX() const { return FCaptionPosX; }
  int32_t PanelCaptionPosY() const { return FCaptionPosY; }
  // Stored as given; the caption is placed at 0 for a negative value.
  void SetPanelCaptionPosX(int32_t value);
  void SetPanelCaptionPosY(int32_t value);
  const platform::gui::TFont& PanelFont() const { return FFont; }
  // Copied into the strip and the caption, whose normal colour follows it.
  void SetPanelFont(const platform::gui::TFont& value);
  platform::gui::TColor PanelColor() const { return FColor; }
  void SetPanelColor(platform::gui::TColor value);
  int32_t PanelHeight() const { return FHeight; }
  void SetPanelHeight(int32_t value);
  int32_t PanelMargin() const { return FMargin; }
  void SetPanelMargin(int32_t value);
  bool PanelVisible() const { return FVisible; }
  void SetPanelVisible(bool value);
  platform::gui::TColor PanelFontHoverColor() const { return FHoverColor; }
  void SetPanelFontHoverColor(platform::gui::TColor value);
  platform::gui::TColor PanelFontDownColor() const { return FDownColor; }
  void SetPanelFontDownColor(platform::gui::TColor value);
  bool PanelHotSpot() const { return FHotSpot; }
  void SetPanelHotSpot(bool value);
  platform::gui::TCursor PanelCursor() const { return FCursor; }
  void SetPanelCursor(platform::gui::TCursor value);

  // The strip's rectangle in the tree's client coordinates.
  platform::gui::TRect CalcPanelRect();
  void UpdatePanelPosition(bool bringToFront, bool boundsOnly);
  // The strip's picture laid it out: the caption moves beside the picture.
  void PictureLayout();

 private:
  TCustomLatticeStringTree* FTree;
  std::unique_ptr<uikit::TltImagePanel> FPanel;
  std::unique_ptr<uikit::TltLabel> FSpacer;
  std::unique_ptr<uikit::TltLabel> FLabel;
  std::u16string FCaption = u"Add item...";
  int32_t FCaptionPosX = -1, FCaptionPosY = -1;
  platform::gui::TFont FFont;
  platform::gui::TColor FColor;
  int32_t FHeight = 20;
  int32_t FMargin = 4;
  bool FVisible = false;
  platform::gui::TColor FHoverColor = platform::gui::clHotLight;
  platform::gui::TColor FDownColor = 0xFF0000;
  bool FHotSpot = true;
  platform::gui::TCursor FCursor = platform::gui::crHandPoint;
};

}  // namespace treeview
