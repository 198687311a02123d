// The kit's picture panel and hot-spot label (the tree's scrolling panel is
// made of them).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls.h"

namespace uikit {

using platform::gui::TColor;
using platform::gui::TComponent;

// A panel with an optional picture; with AutoSize a new picture lays the
// panel out through the layout hook.
class TltImagePanel : public platform::gui::TCustomControl {
 public:
  explicit TltImagePanel(TComponent* owner);
  platform::gui::TBitmap& Picture() { return *FPicture; }
  bool HasPicture() const { return !FPicture->Empty(); }
  // Copies the picture (nullptr empties it) and, with AutoSize, runs the hook.
  void SetPicture(const platform::gui::TBitmap* picture);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { FTransparent = value; }
  bool AcceptsControls() const { return FAcceptsControls; }
  void SetAcceptsControls(bool value) { FAcceptsControls = value; }
  platform::gui::TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(platform::gui::TAlignment value) { FAlignment = value; }
  // Called when the picture lays out the panel.
  std::function<void()> OnPictureLayout;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<platform::gui::TBitmap> FPicture;
  bool FAutoSize = false;
  bool FTransparent = false;
  bool FAcceptsControls = true;
  platform::gui::TAlignment FAlignment = platform::gui::TAlignment::taCenter;
};

// A transparent label whose caption changes colour while the mouse is over
// it (FontHoverColor) and while the left button is down on it (FontDownColor).
class TltLabel : public platform::gui::TGraphicControl {
 public:
  explicit TltLabel(TComponent* owner);
  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(const std::u16string& value);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor value);
  TColor FontHoverColor() const { return FFontHoverColor; }
  void SetFontHoverColor(TColor value) { FFontHoverColor = value; }
  TColor FontDownColor() const { return FFontDownColor; }
  void SetFontDownColor(TColor value) { FFontDownColor = value; }
  bool HotSpot() const { return FHotSpot; }
  void SetHotSpot(bool value) { FHotSpot = value; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { FTransparent = value; }
  platform::gui::TTextLayout Layout() const { return FLayout; }
  void SetLayout(platform::gui::TTextLayout value) { FLayout = value; }
  // The colour the caption is drawn in now.
  TColor CurrentColor() const { return FCurrent; }
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Paint() override;
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x, int32_t y) override;

 private:
  std::u16string FCaption;
  TColor FFontColor;
  TColor FFontHoverColor;
  TColor FFontDownColor;
  TColor FCurrent;
  bool FHotSpot = true;
  bool FTransparent = true;
  bool FInside = false;
  platform::gui::TTextLayout FLayout = platform::gui::TTextLayout::tlTop;
};

}  // namespace uikit
