// The framed push button (a caption on a raised face, an optional frame in
// its frame colour) and the menu button built on it, which drops its menu
// below itself when clicked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/menus.h"

namespace uikit {

using platform::gui::TAlignment;
using platform::gui::TColor;
using platform::gui::TComponent;
using platform::gui::TRect;

class TRzButton : public platform::gui::TCustomControl {
 public:
  explicit TRzButton(TComponent* owner);

  TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(TColor value);
  bool FrameVisible() const { return FFrameVisible; }
  void SetFrameVisible(bool value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value) { FAutoSize = value; }
  bool ShowFocusRect() const { return FShowFocusRect; }
  void SetShowFocusRect(bool value);
  // Pressed by the mouse or by Space.
  bool Pressed() const { return FPressed; }
  // Forgets a Space that was pressed on the button, so its release does not click.
  void CancelKeyPress();
  // OnClick.
  void Click() override;
  void Dispatch(platform::TMessage& message) override;

 protected:
  void Paint() override;
  // The face, the caption and the focus rectangle; the menu button adds its arrow.
  virtual void PaintFace(platform::gui::TCanvas& canvas, const TRect& face);
  void MouseDown(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
                 int32_t y) override;
  void MouseUp(platform::gui::TMouseButton button, platform::gui::TShiftState shift, int32_t x,
               int32_t y) override;

 private:
  TColor FFrameColor;
  bool FFrameVisible = false;
  bool FAutoSize = false;
  bool FShowFocusRect = true;
  bool FPressed = false;
  bool FSpacePressed = false;
};

// The look of a menu button.
struct TRzMenuButtonLook {
  TAlignment Alignment = TAlignment::taCenter;
  uint8_t AlignmentVertical = 1;  // 0 top, 1 centre, 2 bottom
  TColor DownColor = platform::gui::clBtnFace;
  TColor DefaultColor = platform::gui::clBtnFace;
  bool ShowArrow = true;
  int32_t DisabledIndex = -1;
  bool Flat = false;
  bool HotTrack = false;
  TColor HotTrackColor = platform::gui::clHighlight;
  uint8_t HotTrackColorType = 0;
  platform::gui::TImageList* Images = nullptr;  // not owned
  int32_t ImageIndex = -1;
  uint8_t Layout = 0;  // 0 glyph left, 1 right, 2 top, 3 bottom
  int32_t Margin = -1;
  int32_t TextShadowDepth = 0;
  uint8_t TextStyle = 0;  // 0 normal, 1 raised, 2 recessed, 3 shadow
  TColor TextHighlightColor = platform::gui::clBtnHighlight;
  TColor TextShadowColor = platform::gui::clBtnShadow;
  bool ShowDownPattern = false;
  int32_t Spacing = 4;
  bool LightTextStyle = false;
};

// The three looks of a menu button's face.
enum class TRzMenuButtonState : uint8_t { Normal, Hot, Down };

// Colours darker or lighter by amount in each channel (clamped).
TColor DarkerColor(TColor color, int32_t amount);
TColor LighterColor(TColor color, int32_t amount);

// The menu button's face as the control and the tree's painted cells show
// it: drawn off screen at rect's size and copied to rect. The border by the
// look's HotTrack and Flat and the state; in the down state the face in
// DownColor (with ShowDownPattern a checker of it and silver); glyph and
// caption placed by Layout, Spacing and Margin, the caption in TextStyle 1
// (raised) or 2 (recessed) with highlight and shadow copies (one of them with
// LightTextStyle) or 3 (shadow TextShadowDepth away), embossed when disabled;
// the arrow 10 pixels from the right edge with ShowArrow.
void PaintMenuButtonFace(platform::gui::TCanvas& canvas, const TRect& rect, const TRzMenuButtonLook& look,
                         const std::u16string& caption, const platform::gui::TFont& font, bool enabled,
                         TRzMenuButtonState state);

class TRzMenuButton : public TRzButton {
 public:
  explicit TRzMenuButton(TComponent* owner);

  TRzMenuButtonLook& Look() { return FLook; }
  // Repaints after a change of the look.
  void LookChanged() { Invalidate(); }
  bool Down() const { return FDown; }
  void SetDown(bool value);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t value) { FGroupIndex = value; }
  int32_t ImageIndex() const { return FLook.ImageIndex; }
  void SetImageIndex(int32_t value);
  // The menu dropped below the button on a click, and the context menu (not owned).
  platform::gui::TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
  void SetDropDownMenu(platform::gui::TPopupMenu* menu) { FDropDownMenu = menu; }
  platform::gui::TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(platform::gui::TPopupMenu* menu) { FPopupMenu = menu; }
  // Drops the menu at the button's bottom-left corner, then OnClick.
  void Click() override;
  void Dispatch(platform::TMessage& message) override;
  // Normal, hot while the mouse is over it (with HotTrack), down while
  // pressed or Down.
  TRzMenuButtonState State() const;

 protected:
  void Paint() override;
  void PaintFace(platform::gui::TCanvas& canvas, const TRect& face) override;

 private:
  TRzMenuButtonLook FLook;
  bool FDown = false;
  bool FMouseInside = false;
  int32_t FGroupIndex = 0;
  platform::gui::TPopupMenu* FDropDownMenu = nullptr;
  platform::gui::TPopupMenu* FPopupMenu = nullptr;
};

}  // namespace uikit
